// The listener's places against crowds: connections that have not signed in live briefly and give way to newcomers
// at the cap, the cap follows the descriptor limit, and a process out of descriptors closes newcomers instead of
// spinning on them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include "online_rig.h"

namespace limits_test
{

using namespace OnlineRig;

// True when the service closes the connection (cleanly or with a reset) within the time-out; it sends nothing
// unasked.
bool ClosedByService(int socket)
{
	pollfd wait = {socket, POLLIN, 0};
	if (::poll(&wait, 1, 10000) != 1)
		return false;
	char byte = 0;
	return ::recv(socket, &byte, 1, 0) <= 0;
}

constexpr uint32_t kFirst = 0x7f000001, kSecond = 0x7f000002, kThird = 0x7f000003;

TEST(OnlineListener, AConnectionThatHasNotSignedInLivesBrieflyHoweverBusy)
{
	// Requests answered 704 (no ticket) kept a connection for ever, 30 s at a time: a crowd held every place so.
	Online::SListenerSettings listening;
	listening.unsignedMs = 300;
	SRunningService running(FreshSqlite("unsigned_life"), listening);
	ASSERT_EQ(Call(running.Port(), AccountRequest(Op::CreateAccount, "player1", "secret1")).result, kResultOk);
	const int player = ConnectFrom(kFirst, running.Port());
	std::string ticket;
	ASSERT_EQ(Exchange(player, AccountRequest(Op::Login, "player1", "secret1"), &ticket), kResultOk);
	const int stranger = ConnectFrom(kSecond, running.Port());
	EXPECT_EQ(Exchange(stranger, TicketRequest(Op::ProfileExists, std::string(32, '0'))), kResultNoTicket);
	EXPECT_TRUE(ClosedByService(stranger)) << "closed long before the idle time-out";
	// The signed-in connection, older than the stranger's, is kept.
	EXPECT_EQ(Exchange(player, TicketRequest(Op::ProfileExists, ticket)), kResultOk);
	::close(stranger);
	::close(player);
}

TEST(OnlineListener, AtTheCapANewcomerTakesThePlaceOfAConnectionNotSignedIn)
{
	// Past the cap every newcomer was closed at once, so a crowd holding the places locked everyone out.
	Online::SListenerSettings listening;
	listening.maxConnections = 4;
	listening.perAddress = 4;
	SRunningService running(FreshSqlite("cap_room"), listening);
	const int player = ConnectFrom(kFirst, running.Port());
	std::string ticket;
	for (const char* name : {"player1", "player2"})
		ASSERT_EQ(Exchange(player, AccountRequest(Op::CreateAccount, name, "secret1")), kResultOk);
	ASSERT_EQ(Exchange(player, AccountRequest(Op::Login, "player1", "secret1"), &ticket), kResultOk);
	// A crowd from one address takes every other place and signs in nowhere.
	int crowd[3];
	for (int& socket : crowd)
		socket = ConnectFrom(kSecond, running.Port());
	// A newcomer from elsewhere gets in, in place of the crowd's oldest; the player keeps its place.
	const int newcomer = ConnectFrom(kThird, running.Port());
	EXPECT_EQ(Exchange(newcomer, AccountRequest(Op::Login, "player2", "secret1")), kResultOk);
	EXPECT_TRUE(ClosedByService(crowd[0]));
	// Once every place is signed in, a newcomer takes the place of a signed-in one that is idle: from the address
	// holding the most, the one idle the longest.
	for (int socket : {crowd[1], crowd[2]})
		EXPECT_EQ(Exchange(socket, AccountRequest(Op::Login, "player2", "secret1")), kResultOk);
	const int last = ConnectFrom(kThird, running.Port());
	EXPECT_EQ(Exchange(last, AccountRequest(Op::CreateAccount, "player3", "secret1")), kResultOk);
	EXPECT_TRUE(ClosedByService(crowd[1]));
	for (int socket : {player, crowd[2], newcomer})
		EXPECT_EQ(Exchange(socket, TicketRequest(Op::ProfileExists, ticket)), kResultOk);
	for (int socket : {player, crowd[0], crowd[1], crowd[2], newcomer, last})
		::close(socket);
}

// A ticket request answered on the socket, twice: the listener counts the first one's sign-in before it reads the
// second, so when this returns the connection counts as signed in (or, past its account's places, as not).
void SignInTwice(int socket, const std::string& ticket)
{
	for (int i = 0; i < 2; ++i)
		EXPECT_EQ(Exchange(socket, TicketRequest(Op::ProfileExists, ticket)), kResultOk);
}

// Makes an account (password "secret1") from the first address and signs it in there: its ticket.
std::string NewAccountTicket(SRunningService& running, const char* name)
{
	EXPECT_EQ(running.service.Handle(AccountRequest(Op::CreateAccount, name, "secret1"), kFirst).result, kResultOk);
	return running.service.Handle(AccountRequest(Op::Login, name, "secret1"), kFirst).ticket;
}

TEST(OnlineListener, AnAccountHoldsFewPlacesAndANewConnectionKeepsItsPlaceUntilItsFirstFrame)
{
	// One sign-in's ticket counted as signed in on any number of connections, so a crowd of one account held every
	// place as signed in: a player's idle connection went for the crowd's next newcomer, and a player's new connection,
	// the only one not signed in, went before its first frame was read.
	Online::SListenerSettings listening;
	listening.maxConnections = 4;
	listening.perAccount = 2;
	SRunningService running(FreshSqlite("account_places"), listening);
	auto ticketOf = [&](const char* name) { return NewAccountTicket(running, name); };
	const std::string player = ticketOf("player1");
	const std::string crowd = ticketOf("crowd01");
	ticketOf("player2");
	uint32_t next = kSecond;
	std::vector<int> sockets;
	auto crowdNewcomer = [&]
	{
		sockets.push_back(ConnectFrom(next++, running.Port()));
		return sockets.back();
	};
	const int idle = ConnectFrom(kFirst, running.Port());
	SignInTwice(idle, player);
	// The crowd's third connection is past its account's places; its later newcomers take the places of its own.
	for (int i = 0; i < 6; ++i)
		SignInTwice(crowdNewcomer(), crowd);
	EXPECT_EQ(Exchange(idle, TicketRequest(Op::ProfileExists, player)), kResultOk) << "the player's idle connection";
	// A player's new connection (from another address of the player's), not signed in yet, is not closed for the
	// crowd's next newcomer.
	const int fresh = ConnectFrom(0x7f0000ff, running.Port());
	crowdNewcomer();
	EXPECT_EQ(Exchange(fresh, AccountRequest(Op::Login, "player2", "secret1")), kResultOk);
	for (int socket : sockets)
		::close(socket);
	::close(fresh);
	::close(idle);
}

TEST(OnlineListener, ACrowdOfOneAccountOnManyAddressesLeavesRoomForAPlayersCalls)
{
	// An account signed in once kept every place over several addresses, reading a board now and then; each new
	// connection of a player was closed by the crowd's next newcomer before its request was read.
	constexpr int kRounds = 8;
	Online::SListenerSettings listening;
	listening.maxConnections = 24;
	listening.perAddress = 6;
	SRunningService running(FreshSqlite("account_crowd"), listening);
	auto ticketOf = [&](const char* name) { return NewAccountTicket(running, name); };
	const std::string player = ticketOf("player1");
	const std::string crowd = ticketOf("crowd01");
	SRequest read = TicketRequest(Op::ReadLeaderboard, player);
	read.board = 1;
	read.count = 5;
	std::vector<int> sockets;
	uint32_t next = 0x7f000100;
	for (int i = 0; i < 24; ++i)
	{
		sockets.push_back(ConnectFrom(next + i / 6, running.Port()));
		EXPECT_EQ(Exchange(sockets.back(), TicketRequest(Op::ProfileExists, crowd)), kResultOk);
	}
	next += 4;
	int served = 0;
	for (int round = 0; round < kRounds; ++round)
	{
		const int call = ConnectFrom(kFirst, running.Port());
		for (int i = 0; i < 6; ++i)
		{
			sockets.push_back(ConnectFrom(next++, running.Port()));
			Exchange(sockets.back(), TicketRequest(Op::ProfileExists, crowd));
		}
		served += Exchange(call, read) == kResultOk ? 1 : 0;
		::close(call);
	}
	EXPECT_EQ(served, kRounds);
	for (int socket : sockets)
		::close(socket);
}

TEST(OnlineListener, TheConnectionCapFollowsTheDescriptorLimit)
{
	// Raised to the hard limit where allowed: the soft limit is then the hard one, or as high as the system lets.
	const size_t raised = Online::RaiseDescriptorLimit();
	rlimit limit = {};
	ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
	EXPECT_EQ(raised, limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(limit.rlim_cur));

	// The cap is what the limit leaves (once held at 1,024 however high the limit), or the one given when lower.
	const struct
	{
		size_t limit;
		size_t asked;
		size_t low, high;
	} cases[] = {
	    {5000, 0, 4000, 5000 - Online::kSpareDescriptors - 1},
	    {5000, 100, 100, 100},
	    {200, 5000, 1, 200 - Online::kSpareDescriptors - 1},
	};
	for (const auto& entry : cases)
	{
		Online::SListenerSettings listening;
		listening.descriptorLimit = entry.limit;
		listening.maxConnections = entry.asked;
		SRunningService running(FreshSqlite("descriptor_cap"), listening);
		EXPECT_GE(running.listener.MaxConnections(), entry.low) << entry.limit << " " << entry.asked;
		EXPECT_LE(running.listener.MaxConnections(), entry.high) << entry.limit << " " << entry.asked;
	}

	// A limit that leaves no room is refused at the start, with the reason.
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("descriptor_none"));
	Online::COnlineService service(*store, TestSettings());
	Online::SListenerSettings listening;
	listening.descriptorLimit = 10;
	Online::CServiceListener listener(service, listening);
	std::string error;
	EXPECT_FALSE(listener.Start(kLoopback, 0, error));
	EXPECT_NE(error.find("descriptor limit"), std::string::npos) << error;
}

// The highest descriptor this process has open.
int HighestDescriptor()
{
	int highest = 2;
	DIR* folder = ::opendir("/proc/self/fd");
	if (folder == nullptr)
		return 1024;
	while (const dirent* entry = ::readdir(folder))
		highest = std::max(highest, std::atoi(entry->d_name));
	::closedir(folder);
	return highest;
}

TEST(OnlineListener, WithoutDescriptorsANewcomerIsClosedAtOnce)
{
	// With no descriptor left the newcomer stayed in the backlog, the listener woke for it again and again (a core
	// spent) and the client waited for a place.
	SRunningService running(FreshSqlite("no_descriptors"));
	const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	ASSERT_GE(client, 0);
	rlimit before = {};
	ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
	rlimit low = before;
	low.rlim_cur = static_cast<rlim_t>(HighestDescriptor() + 16);
	ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
	std::vector<int> filler;
	for (int i = 0; i < 1024; ++i)
	{
		const int taken = ::dup(client);
		if (taken < 0)
			break;
		filler.push_back(taken);
	}
	EXPECT_LT(filler.size(), 1024u) << "the lowered limit was reached";
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_port = htons(running.Port());
	address.sin_addr.s_addr = htonl(kLoopback);
	const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
	pollfd wait = {client, POLLIN, 0};
	const bool answered = connected && ::poll(&wait, 1, 5000) == 1;
	for (int taken : filler)
		::close(taken);
	::setrlimit(RLIMIT_NOFILE, &before);
	EXPECT_TRUE(connected);
	EXPECT_TRUE(answered) << "the newcomer was left waiting";
	char byte = 0;
	EXPECT_LE(::read(client, &byte, 1), 0) << "closed, nothing sent";
	::close(client);
	// Descriptors free again: the listener takes newcomers as before.
	EXPECT_EQ(Call(running.Port(), AccountRequest(Op::CreateAccount, "player1", "secret1")).result, kResultOk);
}

} // namespace limits_test
