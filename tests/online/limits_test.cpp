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

// A connection to the service from a loopback address of our choice (any of 127.0.0.0/8), so that one test can
// play several addresses.
int ConnectFrom(uint32_t source, uint16_t port)
{
	const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in local = {};
	local.sin_family = AF_INET;
	local.sin_addr.s_addr = htonl(source);
	EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(kLoopback);
	EXPECT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	return socket;
}

// The answer to one request on the socket; result 0 when the service closed it (or the exchange failed).
uint16_t Exchange(int socket, const SRequest& request, std::string* ticket = nullptr)
{
	const std::vector<uint8_t> body = EncodeRequest(request);
	if (!WriteFrame(socket, body, 5000))
		return 0;
	std::string error;
	const std::optional<std::vector<uint8_t>> frame = ReadFrame(socket, 5000, error);
	if (!frame)
		return 0;
	const std::optional<SResponse> response = ParseResponse(*frame, error);
	if (!response)
		return 0;
	if (ticket != nullptr)
		*ticket = response->ticket;
	return response->result;
}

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

TEST(OnlineListener, TheConnectionCapFollowsTheDescriptorLimit)
{
	// Raised to the hard limit where allowed: the soft limit is then the hard one, or as high as the system lets.
	const size_t raised = Online::RaiseDescriptorLimit();
	rlimit limit = {};
	ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
	EXPECT_EQ(raised, limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(limit.rlim_cur));

	Online::SListenerSettings listening;
	listening.descriptorLimit = 200;
	SRunningService running(FreshSqlite("descriptor_cap"), listening);
	EXPECT_GT(running.listener.MaxConnections(), 0u);
	EXPECT_LT(running.listener.MaxConnections(), 200u - Online::kSpareDescriptors);

	// A limit that leaves no room is refused at the start, with the reason.
	const std::unique_ptr<Online::IStore> store = Online::OpenStore(FreshSqlite("descriptor_none"));
	Online::COnlineService service(*store, TestSettings());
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
