// What the network transport takes from the rest of the program: its clock and its socket layer, both injectable
// so that tests drive time and the network themselves.
#pragma once

#include <cstdint>
#include <functional>

namespace Host
{
class ISocketLayer;
}

namespace Tsk
{
class Stack;
}

namespace Net
{

class IDatagramPath;
class IVoiceChannel;

// Milliseconds of a monotonic clock (wrapping at 32 bits). Read from the main and the network thread.
class IClock
{
public:
	virtual ~IClock() = default;
	virtual uint32_t GetTimeMs() const = 0;
};

struct SNetServices
{
	const IClock& clock;
	Host::ISocketLayer& sockets;
	// The stack the per-frame tasks join (the manager's and each application's); none: the owner runs them itself
	// (Net::Manager::Update, Net::App::RunTasks).
	Tsk::Stack* tasks = nullptr;
	// Waits the given milliseconds on the calling thread (App::Flush leaves the network thread time to send); none:
	// the thread sleeps.
	std::function<void(uint32_t ms)> sleep = nullptr;
	// The path of the datagrams of applications without a socket (the entry's relay to the online session); read by
	// the network thread under the network lock, so whatever stands behind it changes under that lock. None: such
	// datagrams are not sent.
	IDatagramPath* datagramPath = nullptr;
	// The session layer's voice channel that message 107 reaches. This platform has none (its factory of voice
	// channels answers null), so the entry leaves it empty and the message changes nothing.
	IVoiceChannel* voice = nullptr;
};

} // namespace Net
