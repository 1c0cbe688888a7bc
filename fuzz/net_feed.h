// What the network fuzz targets share: a fixed clock and a socket layer whose one socket answers the datagrams it
// was given (all from one sender at 127.0.0.1:7777) and discards what is sent, and a server that listens on it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/net/net_services.h"
#include "host/net_sockets.h"

namespace FuzzNet
{

inline Host::SNetAddress SenderAddress() { return Host::LoopbackAddress(Host::NetFamily::V4, 7777); }

class CFixedClock final : public Net::IClock
{
public:
	uint32_t GetTimeMs() const override { return now; }
	uint32_t now = 100000;
};

class CFeedSocket final : public Host::IDatagramSocket
{
public:
	explicit CFeedSocket(std::deque<std::vector<uint8_t>>& feed) : m_feed(feed) {}
	int Receive(uint8_t* buffer, int capacity, Host::SNetAddress& sender) override
	{
		if (m_feed.empty())
			return Host::kNothingWaiting;
		const std::vector<uint8_t> datagram = std::move(m_feed.front());
		m_feed.pop_front();
		sender = SenderAddress();
		const int length = static_cast<int>(datagram.size()) < capacity ? static_cast<int>(datagram.size()) : capacity;
		for (int i = 0; i < length; ++i)
			buffer[i] = datagram[static_cast<size_t>(i)];
		return length;
	}
	bool Send(const uint8_t*, int, const Host::SNetAddress&) override { return true; }
	bool Reopen() override { return true; }
	Host::SNetAddress LocalAddress() const override { return Host::LoopbackAddress(Host::NetFamily::V4, 6666); }

private:
	std::deque<std::vector<uint8_t>>& m_feed;
};

class CFeedLayer final : public Host::ISocketLayer
{
public:
	bool StartUp() override { return true; }
	bool ShutDown() override { return true; }
	std::unique_ptr<Host::IDatagramSocket> Open(const Host::SNetAddress&) override
	{
		return std::make_unique<CFeedSocket>(feed);
	}
	std::deque<std::vector<uint8_t>> feed;
};

// A handler that touches every byte a record claims, so that an overstated length shows; it adds them up in the
// uint32_t its data points to.
inline int TouchEveryByte(Net::MsgRecord& record)
{
	uint32_t sum = 0;
	for (int i = 0; i < record.length; ++i)
		sum += record.payload[i];
	*static_cast<uint32_t*>(record.data) += sum;
	return Net::kResultContinue;
}

// A server application of its own manager on the feed, to which the sender has made a proper connection request.
// Pass() moves the clock and runs one network pass and the server's tasks.
struct SFeedServer
{
	SFeedServer() : manager(Net::SNetServices{clock, layer})
	{
		Net::SAppParams params;
		params.kind = Net::AppKind::Server;
		params.connectionLimit = 4;
		params.local = Host::LoopbackAddress(Host::NetFamily::V4, 6666);
		params.flags = Net::kAppAcceptConnections | Net::kAppLagProbes;
		server = manager.CreateApp(params);
		if (server == nullptr)
			return;
		std::vector<uint8_t> request = {Net::kMsgConnectRequest, 24, 0};
		request.resize(3 + 24);
		layer.feed.push_back(request);
		Pass();
	}

	void Pass()
	{
		clock.now += 37;
		manager.RunNetPass();
		server->RunTasks();
	}

	CFixedClock clock;
	CFeedLayer layer;
	Net::Manager manager;
	Net::App* server = nullptr;
};

} // namespace FuzzNet
