// The entry's network transport (entry_steps_network.cpp).
#pragma once

#include <memory>

#include "core/timer.h"
#include "entry_step.h"
#include "gel/net/net_manager.h"
#include "host/net_sockets.h"

namespace App
{

// Starts the network thread (the first pass; it runs while the entry lives).
bool StartNetThread(EntryContext& context);
// Makes the network manager of the pass over the environment's socket layer (the POSIX sockets when it names none)
// and the frame timer's clock, and hands it to the thread.
bool CreateNetManager(EntryContext& context);
// Takes the manager from the thread and drops it.
bool ReleaseNetManager(EntryContext& context);

// The transport's clock: the frame timer's milliseconds since start, which any thread may read.
class CNetClock final : public Net::IClock
{
public:
	explicit CNetClock(const Sys::CFrameTimer& timer) : m_timer(timer) {}
	uint32_t GetTimeMs() const override { return static_cast<uint32_t>(m_timer.GetTimeMs()); }

private:
	const Sys::CFrameTimer& m_timer;
};

// Network (code/Gel/Net): the entry's part of the context. The thread is declared after what its passes read, so it
// stops first when the entry goes; the manager of a pass is made after the script cache and released before it.
// No game-network manager is built yet, so the manager stands idle: it has no applications.
struct SNetworkContext
{
	explicit SNetworkContext(const Sys::CFrameTimer& timer) : clock(timer) {}

	CNetClock clock;
	Host::CPosixSocketLayer posixSockets;
	std::unique_ptr<Net::Manager> manager;
	Net::CNetThread thread;
};

} // namespace App
