// The network manager and the network thread.
//
// The manager owns the socket layer's start-up, the table of live network applications (each with its socket, when
// it has one) and the network lock: the outer lock of the transport, held by the network thread for a whole pass
// and by every main-thread entry point of an application. It keeps the clock offset that clients take from their
// server, so that the network time (clock + offset) is the server's.
//
// The network thread (Net::CNetThread, "NetThreadUpdate") runs passes over the manager it is attached to, one every
// 8 ms: each application's socket is read into its connections, and, at most every 100 ms unless a send was
// requested, the streams are pumped and every connection builds and sends its datagrams; then dead connections are
// swept. Received messages are dispatched on the main thread by each application's process task. Tests call
// Manager::RunNetPass themselves instead of running the thread, with a clock they move.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/task.h"
#include "core/thread.h"
#include "gel/net/net_app.h"
#include "gel/net/net_services.h"

namespace Net
{

// The path of the datagrams of applications without a socket of their own (the online session's relay). Called by
// the network thread under the network lock: it only takes the bytes and returns.
class IDatagramPath
{
public:
	virtual ~IDatagramPath() = default;
	virtual bool SendDatagram(const Host::SNetAddress& to, const uint8_t* data, int length) = 0;
};

class Manager
{
public:
	static constexpr uint32_t kSendInterval = 100;

	explicit Manager(const SNetServices& services);
	// Deletes every application (and its connections) and shuts the socket layer down. Detach it from the network
	// thread first.
	~Manager();
	Manager(const Manager&) = delete;
	Manager& operator=(const Manager&) = delete;

	// Makes an application (main thread); its socket, when it wants one, is opened on its local address. Null when
	// the socket cannot be opened.
	App* CreateApp(const SAppParams& params);
	// The application leaves the network thread's walk at once and is deleted by the next Update.
	void DestroyLater(App& app);

	// The per-frame task (main thread): deletes the applications marked for deletion.
	void Update();
	// One pass of the network thread.
	void RunNetPass();
	// Sends through the application's socket, or the datagram path for an application without one (network thread,
	// or main thread under the network lock); false without either or when the system refused.
	bool SendDatagram(App& app, const Host::SNetAddress& to, const uint8_t* data, int length);
	// A datagram that came by the path for a socketless application (main thread): handed to the application's
	// connection for that address, made when there is none or it is dead. A connection made for it stays connected
	// when it takes the bytes; when it refuses them the application's foreign-datagram callback gets them and the
	// connection is left pending. At most kDatagramSize bytes are read. False when nothing took the bytes.
	bool DeliverPathDatagram(App& app, const Host::SNetAddress& from, const uint8_t* data, int length);
	// The next pass sends without waiting for the interval.
	void RequestSend() { m_sendRequested.store(true); }
	// Whether a send was asked for since the last pass that sent.
	bool IsSendRequested() const { return m_sendRequested.load(); }
	// Waits `ms` milliseconds on the calling thread through the services' sleep.
	void Sleep(uint32_t ms) const;

	std::recursive_mutex& NetworkLock() { return m_networkLock; }
	const IClock& GetClock() const { return m_services.clock; }
	Tsk::Stack* GetTaskStack() const { return m_services.tasks; }
	std::atomic<int32_t>& ClockOffset() { return m_clockOffset; }
	int32_t GetClockOffset() const { return m_clockOffset.load(); }
	// The clock plus the offset taken from the server.
	uint32_t GetNetworkTime() const;
	uint32_t GetBudget() const { return m_budget; }
	bool StackStarted() const { return m_stackStarted; }

	// Network-setup answers of the platform.
	bool IsOnline() const { return m_online; }
	bool SetOffline()
	{
		m_online = false;
		return true;
	}
	bool IsCableDisconnected() const { return false; }
	bool TestNetSetup();
	bool NeedsNetSetupTest() const;
	int GetConnectionState() const { return m_connectionState; }
	// The platform stack's report of its connection (0 connected on the LAN, 1 connected by modem, 2 dialling, 3
	// and 4 disconnecting, 5 disconnected, 6 cancelled, 7 failed, 8 waiting to retry, 9 closed). The POSIX stack has
	// no dial-up and stays at 0; the read-outs above it accept every state.
	void SetConnectionState(int state) { m_connectionState = state; }
	// The kind of connection (0 LAN, 1 modem, 3 none) and a modem's rate in bits per second: always a LAN here.
	int GetConnectionType() const { return 0; }
	uint32_t GetConnectionRate() const { return 0; }
	// Asks the stack to connect again after a failed connection: this platform's stack is on the LAN at once.
	void RequestConnect() { m_connectionState = 0; }
	// The local address text: empty in connection state 3.
	std::string GetAddressText() const;

	int CountApps() const;

	// The session layer's voice channel that message 107 reaches (none: the message changes nothing).
	IVoiceChannel* GetVoiceChannel() const { return m_services.voice; }

private:
	struct SAppEntry
	{
		std::unique_ptr<App> app;
		std::unique_ptr<Host::IDatagramSocket> socket;
	};

	SNetServices m_services;
	bool m_stackStarted = false;
	bool m_online = false;
	bool m_needsTest = false;
	bool m_setupFailed = false;
	bool m_setupFlag = false;
	int m_connectionState = 0;
	std::string m_addressText = "<Unknown>";
	uint32_t m_budget = App::kDefaultBudget;
	std::recursive_mutex m_networkLock;
	// Keyed by the order of creation, so passes walk the applications in a fixed order.
	std::map<uint64_t, SAppEntry> m_apps;
	uint64_t m_nextAppKey = 0;
	std::atomic<int32_t> m_clockOffset = 0;
	std::atomic<bool> m_sendRequested = false;
	uint32_t m_nextSend = 0;
	bool m_sentOnce = false;
	std::unique_ptr<Tsk::Task<Manager>> m_task;
};

// The network thread. Started once and stopped by its owner's destructor; it runs passes over the manager attached
// to it (none: passes do nothing).
class CNetThread
{
public:
	static constexpr uint32_t kDefaultPeriod = 8;

	explicit CNetThread(uint32_t periodMs = kDefaultPeriod) : m_period(periodMs) {}
	~CNetThread() { Stop(); }
	CNetThread(const CNetThread&) = delete;
	CNetThread& operator=(const CNetThread&) = delete;

	// Nothing when it runs already; false when the system refused the thread.
	bool Start();
	// Asks the thread to end and waits for it.
	void Stop();
	bool IsRunning() const { return m_handle != nullptr; }
	// Attach and detach wait for a pass that is running to end.
	void Attach(Manager* manager);
	void Detach(Manager* manager);
	uint64_t GetPassCount() const;
	// Waits until the thread has made `count` passes in all (main thread; for tests and shut-down).
	void WaitForPasses(uint64_t count);

private:
	static uint32_t ThreadEntry(void* param);
	void Loop();

	uint32_t m_period;
	mutable std::mutex m_mutex;
	std::condition_variable m_wake;
	std::condition_variable m_passed;
	Manager* m_manager = nullptr;
	bool m_stop = false;
	uint64_t m_passes = 0;
	Sys::ThreadHandle m_handle = nullptr;
};

} // namespace Net
