// The network manager and the network thread.
#include "gel/net/net_manager.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/log.h"
#include "host/net_sockets.h"

namespace Net
{
namespace NetManagerDetail
{
namespace
{

using Lock = std::lock_guard<std::recursive_mutex>;

} // namespace
} // namespace NetManagerDetail

Manager::Manager(const SNetServices& services) : m_services(services)
{
	// Sockets are started before any app can exist, because CreateApp opens its sockets through
	// this same service.
	m_stackStarted = m_services.sockets.StartUp();
	m_task = std::make_unique<Tsk::Task<Manager>>(&Manager::Update, *this, 0);
	if (m_services.tasks != nullptr)
		m_services.tasks->AddTask(*m_task);
}

Manager::~Manager()
{
	// The task calls Update on this manager, so it goes before the map that Update walks.
	m_task.reset();
	{
		NetManagerDetail::Lock lock(m_networkLock);
		for (auto& [key, entry] : m_apps)
		{
			// Both calls run while the app and its socket still exist; the clear below destroys
			// them together.
			entry.app->RemoveTasks();
			entry.app->Shutdown();
		}
		m_apps.clear();
	}
	// This comes last because clearing the map has just destroyed the sockets that were still
	// open.
	m_services.sockets.ShutDown();
}

// The socket is opened before the app is built, so a failed open returns null with nothing to
// undo. The map owns the app: the returned pointer holds until Update erases it after
// DestroyLater, or until the manager is destroyed.
App* Manager::CreateApp(const SAppParams& params)
{
	std::unique_ptr<Host::IDatagramSocket> socket;
	const bool wantsSocket = !(params.flags & kAppNoSocket) && params.local.port != App::kNoSocketPort;
	if (wantsSocket)
	{
		socket = m_services.sockets.Open(params.local);
		if (socket == nullptr)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "network: cannot open a socket for \"%s\"",
			          params.name.c_str());
			return nullptr;
		}
	}
	auto app = std::make_unique<App>(*this, params);
	if (socket != nullptr)
		app->SetLocalAddress(socket->LocalAddress());
	App* made = app.get();
	NetManagerDetail::Lock lock(m_networkLock);
	m_apps.emplace(m_nextAppKey++, SAppEntry{std::move(app), std::move(socket)});
	return made;
}

// The entry stays in the map until Update erases it. A call made while RunNetPass is walking the
// map therefore leaves its iterator valid, and the recursive lock lets the same thread enter
// again.
void Manager::DestroyLater(App& app)
{
	NetManagerDetail::Lock lock(m_networkLock);
	app.MarkDeleting();
	app.RemoveTasks();
	app.Shutdown();
}

void Manager::Update()
{
	NetManagerDetail::Lock lock(m_networkLock);
	for (auto it = m_apps.begin(); it != m_apps.end();)
	{
		if (it->second.app->IsDeleting())
			it = m_apps.erase(it);
		else
			++it;
	}
}

void Manager::RunNetPass()
{
	const uint32_t now = m_services.clock.GetTimeMs();
	bool sent = false;
	{
		NetManagerDetail::Lock lock(m_networkLock);
		// The signed difference keeps the order right when the 32-bit clock wraps. With m_nextSend
		// at 5 and now at 0xFFFFFFFE the result is -7, so nothing is due; at 6 it is 1 and the
		// send runs.
		const bool sendDue = !m_sentOnce || static_cast<int32_t>(now - m_nextSend) > 0 || m_sendRequested.load();
		for (auto& [key, entry] : m_apps)
		{
			App& app = *entry.app;
			if (app.IsDeleting())
				continue;
			app.UpdateTime();
			if (entry.socket != nullptr)
				app.ReceivePass(*entry.socket);
			if (sendDue)
			{
				app.SendPass(true);
				sent = true;
			}
			app.Sweep();
		}
	}
	// After the first pass, a due send that found no live app leaves the deadline and the request
	// standing, so the next app to appear is served at once.
	if (sent || !m_sentOnce)
	{
		m_sentOnce = true;
		m_nextSend = now + kSendInterval;
		m_sendRequested.store(false);
	}
}

bool Manager::SendDatagram(App& app, const Host::SNetAddress& to, const uint8_t* data, int length)
{
	NetManagerDetail::Lock lock(m_networkLock);
	for (auto& [key, entry] : m_apps)
		if (entry.app.get() == &app)
		{
			if (entry.socket != nullptr)
				return entry.socket->Send(data, length, to);
			// An app without its own socket sends through the shared datagram path, and the send
			// fails when there is none.
			return m_services.datagramPath != nullptr && m_services.datagramPath->SendDatagram(to, data, length);
		}
	return false;
}

bool Manager::DeliverPathDatagram(App& app, const Host::SNetAddress& from, const uint8_t* data, int length)
{
	NetManagerDetail::Lock lock(m_networkLock);
	length = std::min(length, kDatagramSize);
	if (length <= 0)
		return false;
	Conn* conn = app.FindConnection(from);
	if (conn != nullptr && !conn->IsDead())
		return conn->ReceiveRaw(data, length);
	// An unknown or dead sender gets an unconfirmed connection to try the bytes on. If that
	// refuses them, the foreign callback sees them and the connection is left pending.
	conn = app.GetConnection(from, kConnRemote | kConnUnconfirmed, false);
	if (conn == nullptr)
		return false;
	if (conn->ReceiveRaw(data, length))
		return true;
	if (const App::ForeignCallback foreign = app.GetForeignCallback())
		foreign(data, length, from);
	conn->MakePending();
	return false;
}

uint32_t Manager::GetNetworkTime() const
{
	// A negative offset works through unsigned wrap: 1000 ms with an offset of -20 gives 980.
	return m_services.clock.GetTimeMs() + static_cast<uint32_t>(m_clockOffset.load());
}

bool Manager::TestNetSetup()
{
	// Both platform checks answer yes on this platform.
	m_setupFlag = false;
	m_setupFailed = false;
	return true;
}

bool Manager::NeedsNetSetupTest() const { return !m_needsTest || m_setupFailed || m_setupFlag; }

std::string Manager::GetAddressText() const { return m_connectionState == 3 ? std::string() : m_addressText; }

int Manager::CountApps() const
{
	NetManagerDetail::Lock lock(const_cast<std::recursive_mutex&>(m_networkLock));
	// Apps marked for deletion still count until Update erases them.
	return static_cast<int>(m_apps.size());
}

// ---- The network thread

bool CNetThread::Start()
{
	if (m_handle != nullptr)
		return true;
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_stop = false;
	}
	return Sys::CreateThread("NetThreadUpdate", 16384, &CNetThread::ThreadEntry, this, 0, nullptr, &m_handle);
}

void CNetThread::Stop()
{
	if (m_handle == nullptr)
		return;
	{
		// Loop tests m_stop under this mutex, so setting it here cannot slip between its test and
		// its wait. The lock must be released before the join, since the thread needs it to leave
		// the wait.
		std::lock_guard<std::mutex> lock(m_mutex);
		m_stop = true;
	}
	m_wake.notify_all();
	Sys::WaitForThread(m_handle);
}

void CNetThread::Attach(Manager* manager)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_manager = manager;
}

// A manager that has already been replaced leaves its successor attached. Do not call this from
// inside a pass or while holding the network lock: the pass holds this non-recursive mutex and
// then takes the network lock.
void CNetThread::Detach(Manager* manager)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	if (m_manager == manager)
		m_manager = nullptr;
}

uint64_t CNetThread::GetPassCount() const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	return m_passes;
}

// The count is a running total, not a number of further passes: to wait for one more full pass,
// give GetPassCount() + 1.
void CNetThread::WaitForPasses(uint64_t count)
{
	std::unique_lock<std::mutex> lock(m_mutex);
	m_passed.wait(lock, [&] { return m_passes >= count || m_handle == nullptr; });
}

uint32_t CNetThread::ThreadEntry(void* param)
{
	static_cast<CNetThread*>(param)->Loop();
	return 0;
}

void CNetThread::Loop()
{
	std::unique_lock<std::mutex> lock(m_mutex);
	while (!m_stop)
	{
		// The pass runs under the thread's mutex, so Detach waits for it to end.
		if (m_manager != nullptr)
			m_manager->RunNetPass();
		++m_passes;
		m_passed.notify_all();
		// The wait releases the mutex, which gives Attach, Detach and Stop their chance to take it
		// between passes.
		m_wake.wait_for(lock, std::chrono::milliseconds(m_period), [&] { return m_stop; });
	}
}

void Manager::Sleep(uint32_t ms) const
{
	if (m_services.sleep)
		m_services.sleep(ms);
	else
		std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace Net
