// Two applications of one network manager on a simulated network: a server that accepts connections and a client
// that connects to it. Step() moves the clock, runs one network pass and the applications' per-frame tasks.
#pragma once

#include <cstring>
#include <vector>

#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "sim_network.h"

namespace NetTestSupport
{

inline constexpr uint8_t kGameMsg = 100;
inline constexpr uint8_t kGameStream = 153;

// What a game handler saw.
struct SReceived
{
	std::vector<std::vector<uint8_t>> messages;
	std::vector<uint32_t> flags;

	static int Handler(Net::MsgRecord& record)
	{
		SReceived& self = *static_cast<SReceived*>(record.data);
		self.messages.emplace_back(record.payload, record.payload + record.length);
		self.flags.push_back(record.flags);
		return Net::kResultContinue;
	}
};

struct SRig
{
	// `voice`: the session layer's voice channel the manager is made with (none, as on this platform).
	explicit SRig(Host::ISocketLayer& sockets, Host::NetFamily family = Host::NetFamily::V4,
	              Net::IVoiceChannel* voice = nullptr)
	    : manager(Net::SNetServices{.clock = clock, .sockets = sockets, .voice = voice})
	{
		Net::SAppParams serverParams;
		serverParams.kind = Net::AppKind::Server;
		serverParams.name = "server";
		serverParams.connectionLimit = 20;
		serverParams.local = Host::LoopbackAddress(family, 0);
		serverParams.flags = Net::kAppAcceptConnections | Net::kAppLagProbes;
		server = manager.CreateApp(serverParams);
		Net::SAppParams clientParams;
		clientParams.kind = Net::AppKind::Client;
		clientParams.name = "client";
		clientParams.local = Host::LoopbackAddress(family, 0);
		clientParams.flags = Net::kAppLagProbes;
		client = manager.CreateApp(clientParams);
		if (server == nullptr || client == nullptr)
			return;
		server->AddHandler(kGameMsg, &SReceived::Handler, 0, &atServer, 128);
		server->AddHandler(kGameStream, &SReceived::Handler, 0, &streamsAtServer, 128);
		client->AddHandler(kGameMsg, &SReceived::Handler, 0, &atClient, 128);
		toServer = client->GetConnection(server->GetLocalAddress(), Net::kConnRemote, false);
		// The connection request: bytes 16 to 23 are the sender's session address.
		uint8_t request[24] = {};
		request[16] = 0x5a;
		Net::MsgDesc desc;
		desc.identifier = Net::kMsgConnectRequest;
		desc.length = sizeof request;
		desc.data = request;
		desc.queue = Net::kQueueImportant;
		toServer->Queue(desc);
	}

	void Step(uint32_t ms = 50)
	{
		clock.Advance(ms);
		manager.RunNetPass();
		server->RunTasks();
		client->RunTasks();
		manager.Update();
	}

	static bool SendSequenced(Net::App& app, int handle, const std::vector<uint8_t>& payload, uint8_t channel = 0)
	{
		Net::MsgDesc desc;
		desc.identifier = kGameMsg;
		desc.length = static_cast<uint16_t>(payload.size());
		desc.data = payload.data();
		desc.queue = Net::kQueueSequenced;
		desc.channel = channel;
		Net::Conn* conn = app.FindConnectionByHandle(handle);
		return conn != nullptr && conn->Queue(desc);
	}

	Net::Conn* ServerSideOfClient() const { return server->FindConnection(client->GetLocalAddress()); }

	CTestClock clock;
	Net::Manager manager;
	Net::App* server = nullptr;
	Net::App* client = nullptr;
	Net::Conn* toServer = nullptr;
	SReceived atServer;
	SReceived atClient;
	SReceived streamsAtServer;
};

inline std::vector<uint8_t> Numbered(int index, size_t size = 8)
{
	std::vector<uint8_t> bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<uint8_t>(index * 31 + static_cast<int>(i));
	return bytes;
}

} // namespace NetTestSupport
