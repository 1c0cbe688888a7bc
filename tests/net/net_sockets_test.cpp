// The transport over real loopback sockets (IPv4 and IPv6), and the network thread running passes beside the main
// thread.
#include <gtest/gtest.h>

#include "net_rig.h"

namespace NetSocketsTests
{

using NetTestSupport::Numbered;
using NetTestSupport::SRig;

// Loopback datagrams are queued at the receiver by the time the send returns, so every step of the rig finds what
// the previous one sent; the step cap only bounds a failing run.
TEST(NetSockets, ExchangeOverLoopback)
{
	for (Host::NetFamily family : {Host::NetFamily::V4, Host::NetFamily::V6})
	{
		SCOPED_TRACE(family == Host::NetFamily::V4 ? "IPv4" : "IPv6");
		Host::CPosixSocketLayer sockets;
		if (sockets.Open(Host::LoopbackAddress(family, 0)) == nullptr)
		{
			// A machine without this family's loopback (IPv6 turned off) has nothing to test.
			continue;
		}
		SRig rig(sockets, family);
		ASSERT_NE(rig.server, nullptr);
		ASSERT_NE(rig.client, nullptr);
		EXPECT_NE(rig.server->GetLocalAddress().port, 0);
		for (int i = 0; i < 10; ++i)
			ASSERT_TRUE(SRig::SendSequenced(*rig.client, rig.toServer->GetHandle(), Numbered(i)));
		std::vector<uint8_t> big(3000, 0x33);
		ASSERT_TRUE(rig.client->SendStreamToFirst(NetTestSupport::kGameStream, 3000, big.data(), "s", 0, true, false));
		for (int step = 0; step < 200 && (rig.atServer.messages.size() < 10 || rig.streamsAtServer.messages.empty());
		     ++step)
			rig.Step();
		ASSERT_EQ(rig.atServer.messages.size(), 10u);
		for (int i = 0; i < 10; ++i)
			EXPECT_EQ(rig.atServer.messages[static_cast<size_t>(i)], Numbered(i));
		ASSERT_EQ(rig.streamsAtServer.messages.size(), 1u);
		EXPECT_EQ(rig.streamsAtServer.messages[0], big);
	}
}

TEST(NetSockets, SocketLayerBasics)
{
	Host::CPosixSocketLayer sockets;
	auto a = sockets.Open(Host::LoopbackAddress(Host::NetFamily::V4, 0));
	auto b = sockets.Open(Host::LoopbackAddress(Host::NetFamily::V4, 0));
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	uint8_t buffer[16];
	Host::SNetAddress from;
	EXPECT_EQ(a->Receive(buffer, sizeof buffer, from), Host::kNothingWaiting);
	const uint8_t hello[3] = {1, 2, 3};
	ASSERT_TRUE(b->Send(hello, 3, a->LocalAddress()));
	EXPECT_EQ(a->Receive(buffer, sizeof buffer, from), 3);
	EXPECT_EQ(from, b->LocalAddress());
	// The same address twice is refused.
	EXPECT_EQ(sockets.Open(a->LocalAddress()), nullptr);
	// A datagram to a port nobody listens at any more: the host's refusal is reported once, naming the port, and
	// takes no datagram (what came meanwhile is still there).
	const Host::SNetAddress gone = b->LocalAddress();
	b.reset();
	ASSERT_TRUE(a->Send(hello, 3, gone));
	auto c = sockets.Open(Host::LoopbackAddress(Host::NetFamily::V4, 0));
	ASSERT_NE(c, nullptr);
	ASSERT_TRUE(c->Send(hello, 2, a->LocalAddress()));
	EXPECT_EQ(a->Receive(buffer, sizeof buffer, from), Host::kPeerRefused);
	EXPECT_EQ(from, gone);
	EXPECT_EQ(a->Receive(buffer, sizeof buffer, from), 2);
	EXPECT_EQ(from, c->LocalAddress());
	EXPECT_EQ(a->Receive(buffer, sizeof buffer, from), Host::kNothingWaiting);
}

// The network thread sends and receives while the main thread queues and processes: the lock keeps them apart.
TEST(NetThread, PassesBesideTheMainThread)
{
	NetTestSupport::CSimNetwork network(5, {0.1, 0.1, 0.1});
	SRig rig(network);
	Net::CNetThread thread(0);
	ASSERT_TRUE(thread.Start());
	thread.Attach(&rig.manager);
	for (int i = 0; i < 30; ++i)
		ASSERT_TRUE(SRig::SendSequenced(*rig.client, rig.toServer->GetHandle(), Numbered(i)));
	uint64_t passes = thread.GetPassCount();
	for (int frame = 0; frame < 3000 && rig.atServer.messages.size() < 30; ++frame)
	{
		// Each frame waits for one more pass of the thread, moves the clock, and runs the main thread's tasks.
		thread.WaitForPasses(++passes);
		rig.clock.Advance(50);
		rig.server->RunTasks();
		rig.client->RunTasks();
		rig.manager.Update();
	}
	thread.Detach(&rig.manager);
	thread.Stop();
	EXPECT_FALSE(thread.IsRunning());
	ASSERT_EQ(rig.atServer.messages.size(), 30u);
	for (int i = 0; i < 30; ++i)
		EXPECT_EQ(rig.atServer.messages[static_cast<size_t>(i)], Numbered(i));
}

// An application marked for deletion leaves the thread's walk at once and is deleted by the next per-frame update.
TEST(NetManager, DestroyLater)
{
	NetTestSupport::CSimNetwork network;
	SRig rig(network);
	EXPECT_EQ(rig.manager.CountApps(), 2);
	rig.manager.DestroyLater(*rig.client);
	EXPECT_TRUE(rig.client->IsDeleting());
	rig.manager.RunNetPass();
	EXPECT_EQ(rig.manager.CountApps(), 2);
	rig.manager.Update();
	EXPECT_EQ(rig.manager.CountApps(), 1);
	EXPECT_FALSE(rig.manager.IsOnline());
	EXPECT_TRUE(rig.manager.SetOffline());
	EXPECT_EQ(rig.manager.GetAddressText(), "<Unknown>");
}

} // namespace NetSocketsTests
