// The entry's steps of the network transport: the thread is started once, the manager is made and released by each
// pass of the restart loop.
#include "entry_internal.h"
#include "entry_network.h"

namespace App
{

bool StartNetThread(EntryContext& context)
{
	return context.network.thread.Start() || FailStep(context, "the system refused the network thread");
}

bool CreateNetManager(EntryContext& context)
{
	SNetworkContext& network = context.network;
	if (network.manager != nullptr)
		return true;
	Tsk::Stack* stack = context.core.tasks != nullptr ? &context.core.tasks->GetStack1() : nullptr;
	Host::ISocketLayer& sockets =
	    context.environment.sockets != nullptr ? *context.environment.sockets : network.posixSockets;
	network.manager = std::make_unique<Net::Manager>(Net::SNetServices{network.clock, sockets, stack});
	network.thread.Attach(network.manager.get());
	return true;
}

bool ReleaseNetManager(EntryContext& context)
{
	SNetworkContext& network = context.network;
	if (network.manager == nullptr)
		return true;
	network.thread.Detach(network.manager.get());
	network.manager.reset();
	return true;
}

} // namespace App
