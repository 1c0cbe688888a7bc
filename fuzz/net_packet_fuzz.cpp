// Datagrams of the network transport: the framing check, the message loop, every system handler (sequenced
// messages and their in-order delivery, acknowledgements, datagram numbers, compressed messages, pings) and the
// reassembly of streams. The input is a list of datagrams, each {u8 length, bytes}, received by a server from one
// sender that first made a proper connection request, then processed; the program must neither read nor write out of
// bounds (the sanitizers watch), nor hang.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz_target.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "host/net_sockets.h"

namespace FuzzTarget_net_packet
{

namespace
{

class CFixedClock final : public Net::IClock
{
public:
	uint32_t GetTimeMs() const override { return now; }
	uint32_t now = 100000;
};

// One socket: it answers the datagrams it was given and discards what is sent.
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
		sender = Host::LoopbackAddress(Host::NetFamily::V4, 7777);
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

int CountHandler(Net::MsgRecord& record)
{
	// Touch every byte the record claims, so an overstated length shows.
	uint32_t sum = 0;
	for (int i = 0; i < record.length; ++i)
		sum += record.payload[i];
	*static_cast<uint32_t*>(record.data) += sum;
	return Net::kResultContinue;
}

} // namespace

ZUB_FUZZ_TARGET(net_packet)
{
	CFixedClock clock;
	CFeedLayer layer;
	Net::Manager manager(Net::SNetServices{clock, layer});
	Net::SAppParams params;
	params.kind = Net::AppKind::Server;
	params.connectionLimit = 4;
	params.local = Host::LoopbackAddress(Host::NetFamily::V4, 6666);
	params.flags = Net::kAppAcceptConnections | Net::kAppLagProbes;
	Net::App* server = manager.CreateApp(params);
	if (server == nullptr)
		return 0;
	uint32_t sum = 0;
	for (int id = 20; id < 255; id += 20)
		server->AddHandler(id, &CountHandler, 0xff, &sum, 128);

	// The connection request, then the fuzzed datagrams, a few per pass.
	std::vector<uint8_t> request = {Net::kMsgConnectRequest, 24, 0};
	request.resize(3 + 24);
	layer.feed.push_back(request);
	manager.RunNetPass();
	server->RunTasks();
	size_t at = 0;
	while (at < size)
	{
		for (int i = 0; i < 3 && at < size; ++i)
		{
			const size_t length = data[at++];
			const size_t take = length < size - at ? length : size - at;
			layer.feed.emplace_back(data + at, data + at + take);
			at += take;
		}
		clock.now += 37;
		manager.RunNetPass();
		server->RunTasks();
	}
	return sum == 0xffffffffu ? 1 : 0;
}

} // namespace FuzzTarget_net_packet
