// The game's online layer over our service: the stored password's scrambling, the message of the day's text, the
// service's address setting, and the sign-in object, the message of the day and the profile token against the
// service on the loopback.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/crc.h"
#include "gamenet_rig.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "listener.h"
#include "service.h"
#include "sk/gamenet/online_services.h"
#include "sk/gamenet/online_stats.h"
#include "sql_store.h"

namespace online_services_test
{

using namespace Host::Online;

TEST(OnlineLayer, StoredPasswordsScrambleAndReadBack)
{
	for (const char* password : {"secret1", "a", "", "sixteen_chars_ab", "ABC-def.123"})
	{
		const std::string scrambled = Net::ScramblePassword(password);
		EXPECT_EQ(scrambled.size(), 68u) << password;
		EXPECT_EQ(Net::UnscramblePassword(scrambled), password);
	}
	// Only 16 characters are kept; a text of any length but 68 reads back as no password.
	EXPECT_EQ(Net::UnscramblePassword(Net::ScramblePassword("seventeen_chars_x")), "seventeen_chars_");
	const std::string scrambled = Net::ScramblePassword("secret1");
	EXPECT_EQ(Net::UnscramblePassword(scrambled.substr(0, 67)), "");
	EXPECT_EQ(Net::UnscramblePassword(scrambled + "0"), "");
	EXPECT_EQ(Net::UnscramblePassword(std::string(68, 'z')), "");
}

std::vector<uint8_t> Utf16(std::u16string_view text)
{
	std::vector<uint8_t> bytes;
	for (char16_t c : text)
	{
		bytes.push_back(static_cast<uint8_t>(c));
		bytes.push_back(static_cast<uint8_t>(c >> 8));
	}
	return bytes;
}

TEST(OnlineLayer, MessageOfTheDayTextsLoseTheMarkAndMendTheirLineEnds)
{
	const struct
	{
		std::u16string file;
		std::u16string text;
	} cases[] = {
	    {u"a\r\nb", u"a\nb"},
	    {u"a\rb", u"a\nb"},
	    {u"a\nb", u"ab"},
	    {u"a\n\nb", u"a\nb"},
	    {u"\xfeff"
	     u"hi",
	     u"hi"},
	    {std::u16string(u"ab\0cd", 5), u"ab"},
	    {u"\r", u"\n"},
	    {u"", u""},
	};
	for (const auto& entry : cases)
		EXPECT_EQ(Net::MotdText(Utf16(entry.file)), entry.text);
	// An odd last byte is no character; 2,048 characters at most.
	std::vector<uint8_t> odd = Utf16(u"ab");
	odd.push_back('c');
	EXPECT_EQ(Net::MotdText(odd), u"ab");
	EXPECT_EQ(Net::MotdText(Utf16(std::u16string(3000, u'x'))).size(), 2048u);
}

TEST(OnlineLayer, TheServiceAddressSetting)
{
	const struct
	{
		const char* text;
		bool ok;
		uint32_t address;
		uint16_t port;
	} cases[] = {
	    {"", true, 0x7f000001, 3074},
	    {"localhost", true, 0x7f000001, 3074},
	    {"10.0.0.2:4000", true, 0x0a000002, 4000},
	    {"10.0.0.2", true, 0x0a000002, 3074},
	    {"10.0.0.2:0", false, 0, 0},
	    {"10.0.0.2:70000", false, 0, 0},
	    {"example.com:3074", false, 0, 0},
	    {"1.2.3:5", false, 0, 0},
	};
	for (const auto& entry : cases)
	{
		const std::optional<Net::SOnlineAddress> parsed = Net::ParseOnlineAddress(entry.text);
		ASSERT_EQ(parsed.has_value(), entry.ok) << entry.text;
		if (parsed)
		{
			EXPECT_EQ(parsed->address, entry.address) << entry.text;
			EXPECT_EQ(parsed->port, entry.port) << entry.text;
		}
	}
}

// Our service on a free loopback port, over a fresh SQLite file.
struct SService
{
	// `now`: the service's clock, read on its workers (none: the system's).
	static Online::SServiceSettings Settings(const std::atomic<int64_t>* now)
	{
		Online::SServiceSettings settings;
		settings.hashRounds = 1000;
		if (now != nullptr)
			settings.clock = [now] { return now->load(); };
		return settings;
	}

	explicit SService(const std::string& name, const std::atomic<int64_t>* now = nullptr)
	    : store(Online::OpenStore(Fresh(name))), service(*store, Settings(now)), listener(service)
	{
		std::string error;
		EXPECT_TRUE(listener.Start(0x7f000001, 0, error)) << error;
	}
	// The folder of this process's stores, in memory where there is /dev/shm (the store syncs every write, which a
	// disk makes slow): the process's own, so that two runs of the suite at once do not remove each other's stores,
	// and gone when the process ends.
	static const std::filesystem::path& Base()
	{
		struct SBase
		{
			std::filesystem::path path;
			~SBase()
			{
				std::error_code ignored;
				std::filesystem::remove_all(path, ignored);
			}
		};
		static const SBase base{[]
		                        {
			                        std::error_code ignored;
			                        const std::string own = "zub-gamenet-online-" + std::to_string(::getuid()) + "-" +
			                                                std::to_string(::getpid());
			                        return std::filesystem::is_directory("/dev/shm", ignored)
			                                   ? std::filesystem::path("/dev/shm") / own
			                                   : std::filesystem::path(ZUB_ONLINE_TMP_DIR) / own;
		                        }()};
		return base.path;
	}
	static std::string Fresh(const std::string& name)
	{
		const std::filesystem::path folder = Base() / name;
		std::filesystem::remove_all(folder);
		std::filesystem::create_directories(folder);
		return "sqlite:" + (folder / "online.db").string();
	}
	std::string Setting() const { return "127.0.0.1:" + std::to_string(listener.Port()); }

	std::unique_ptr<Online::IStore> store;
	Online::COnlineService service;
	Online::CServiceListener listener;
};

// Polls the sign-in object until its task ends (the service answers within its client's time-out).
void RunTask(Net::ZenthraUtil& signIn)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	do
	{
		signIn.Update();
		std::this_thread::yield();
	} while (!signIn.IsFinished() && std::chrono::steady_clock::now() < deadline);
	ASSERT_TRUE(signIn.IsFinished());
}

// A loopback port that refuses connections: bound, never listening, for as long as the object lives.
class CRefusingPort
{
public:
	CRefusingPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
	{
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		EXPECT_EQ(::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
		EXPECT_EQ(::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
		m_port = ntohs(address.sin_port);
	}
	~CRefusingPort() { ::close(m_socket); }
	CRefusingPort(const CRefusingPort&) = delete;
	CRefusingPort& operator=(const CRefusingPort&) = delete;
	uint16_t Port() const { return m_port; }

private:
	int m_socket;
	uint16_t m_port = 0;
};

TEST(OnlineLayer, AFailedCallTellsItsWholeReason)
{
	// A refused connection ends the call's thread at once, often before the call object is built: its reason must
	// still arrive whole (and nothing of it leak). Several calls at once give the thread every chance to win.
	const CRefusingPort refusing;
	const COnlineClient client(0x7f000001, refusing.Port());
	SRequest request;
	request.op = Op::ListFiles;
	request.ticket = std::string(32, 'a');
	request.fileName = "motd.txt";
	std::vector<std::unique_ptr<Net::COnlineCall>> calls;
	for (int i = 0; i < 16; ++i)
		calls.push_back(std::make_unique<Net::COnlineCall>(client, request));
	const std::string expected =
	    "cannot reach the online service at port " + std::to_string(refusing.Port()) + ": Connection refused";
	for (const auto& call : calls)
	{
		call->Wait();
		ASSERT_EQ(call->Poll(), Net::COnlineCall::EStatus::Failed);
		EXPECT_EQ(call->Error(), expected);
	}
}

TEST(OnlineLayer, StoppingTheNetworkSignsOut)
{
	SService online("sign_out");
	GameNetTestSupport::CMemoryPrefsStore config;
	config.texts["OnlineService"] = online.Setting();
	Net::ZenthraUtil signIn(config);
	signIn.StartNetwork();
	RunTask(signIn);
	signIn.BeginEntry(0);
	signIn.SetEntry(1, "player1");
	signIn.SetEntry(3, "secret1");
	signIn.SetEntry(4, "secret1");
	signIn.AccountRequest();
	RunTask(signIn);
	ASSERT_TRUE(signIn.IsSignedIn());
	const std::string ticket = signIn.GetTicket();
	SRequest exists;
	exists.op = Op::ProfileExists;
	exists.ticket = ticket;
	const COnlineClient client(0x7f000001, online.listener.Port());
	std::string error;
	EXPECT_EQ(client.Call(exists, error)->result, kResultOk) << error;
	signIn.StopNetwork();
	EXPECT_EQ(client.Call(exists, error)->result, kResultNoTicket) << error;
}

TEST(OnlineLayer, AServiceOffThisMachineIsReachedOnlyOverTls)
{
	// Without an authorities' file or a pinned certificate the network start refuses a service elsewhere (its
	// passwords and tickets would cross the network in clear); the loopback needs neither.
	const struct
	{
		const char* service;
		const char* pin;
		int status;
	} cases[] = {
	    {"192.168.1.20:3074", "", 2},
	    {"192.168.1.20:3074", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 1},
	    {"127.0.0.1:3074", "", 1},
	};
	for (const auto& entry : cases)
	{
		GameNetTestSupport::CMemoryPrefsStore config;
		config.texts["OnlineService"] = entry.service;
		config.texts["OnlineServicePin"] = entry.pin;
		Net::ZenthraUtil signIn(config);
		signIn.StartNetwork();
		RunTask(signIn);
		EXPECT_EQ(signIn.GetTaskStatus(), entry.status) << entry.service << " " << entry.pin;
	}
}

TEST(OnlineLayer, SignInCreatesAccountsLogsInAndChecksEntriesFirst)
{
	SService online("sign_in");
	GameNetTestSupport::CMemoryPrefsStore config;
	config.texts["OnlineService"] = online.Setting();
	config.texts["AutoLogin"] = "ON";
	Net::ZenthraUtil signIn(config);
	// An account request before the network start has no service.
	signIn.AccountRequest();
	EXPECT_EQ(signIn.GetLastError(), Net::ZenthraUtil::kErrorNoService);
	signIn.StartNetwork();
	RunTask(signIn);
	EXPECT_EQ(signIn.GetTaskStatus(), 1);
	EXPECT_TRUE(signIn.IsOnlineReady());

	// The entries are checked before any request.
	const struct
	{
		const char* name;
		const char* password;
		const char* confirm;
		int error;
	} refused[] = {{"short", "secret1", "secret1", 668},
	               {"player1", "secret1", "secret2", 666},
	               {"player1", "short", "short", 669}};
	for (const auto& entry : refused)
	{
		signIn.BeginEntry(0);
		signIn.SetEntry(1, entry.name);
		signIn.SetEntry(3, entry.password);
		signIn.SetEntry(4, entry.confirm);
		signIn.AccountRequest();
		EXPECT_EQ(signIn.GetTaskStatus(), 2) << entry.name;
		EXPECT_EQ(signIn.GetLastError(), entry.error) << entry.name;
	}

	// A new account logs in with its password at once; with AutoLogin on the password is kept scrambled.
	signIn.BeginEntry(0);
	signIn.SetEntry(1, "player1");
	signIn.SetEntry(3, "secret1");
	signIn.SetEntry(4, "secret1");
	signIn.AccountRequest();
	RunTask(signIn);
	EXPECT_EQ(signIn.GetTaskKind(), 4) << "the login that follows the creation";
	EXPECT_EQ(signIn.GetTaskStatus(), 1);
	EXPECT_TRUE(signIn.IsSignedIn());
	EXPECT_NE(signIn.GetUserId(), 0u);
	EXPECT_EQ(config.texts["Username"], "player1");
	EXPECT_EQ(Net::UnscramblePassword(config.texts["Password"]), "secret1");

	// A wrong password fails with the service's code; a change logs in again with the new one.
	signIn.BeginEntry(1);
	signIn.SetEntry(2, "secret9");
	signIn.AccountRequest();
	RunTask(signIn);
	EXPECT_EQ(signIn.GetTaskStatus(), 2);
	EXPECT_EQ(signIn.GetLastError(), kResultWrongLogin);
	signIn.BeginEntry(2);
	signIn.SetEntry(2, "secret1");
	signIn.SetEntry(3, "secret2");
	signIn.SetEntry(4, "secret2");
	signIn.AccountRequest();
	RunTask(signIn);
	EXPECT_EQ(signIn.GetTaskStatus(), 1);
	EXPECT_TRUE(signIn.IsSignedIn());
	EXPECT_EQ(Net::UnscramblePassword(config.texts["Password"]), "secret2");

	// A second object reads the stored account back; AutoLogin off stores no password.
	Net::ZenthraUtil again(config);
	EXPECT_EQ(again.GetUserName(), "player1");
	again.SetAutoLogin(1);
	EXPECT_EQ(config.texts["Password"], "");

	signIn.BeginEntry(4);
	signIn.SetEntry(2, "secret2");
	signIn.AccountRequest();
	RunTask(signIn);
	EXPECT_EQ(signIn.GetTaskStatus(), 1);
	EXPECT_FALSE(signIn.IsSignedIn());
	EXPECT_EQ(config.texts["Username"], "");
	signIn.StopAndReset();
	EXPECT_FALSE(signIn.IsOnlineReady());
}

// The scripts spawned with their message-of-the-day text.
class CSpawned final : public GameNet::IScriptRunner
{
public:
	void Run(uint32_t script, const Script::CStruct* params) override { Spawn(script, params); }
	void Spawn(uint32_t script, const Script::CStruct* params) override
	{
		const char16_t* text = nullptr;
		spawned.emplace_back(script, params != nullptr && params->GetLocalString(0x96dfa600, &text)
		                                 ? std::optional<std::u16string>(text)
		                                 : std::nullopt);
	}
	std::vector<std::pair<uint32_t, std::optional<std::u16string>>> spawned;
};

void RunMotd(Net::CMotD& motd)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	do
	{
		motd.Update();
		std::this_thread::yield();
	} while (motd.GetState() != 4 && motd.GetState() != 0 && std::chrono::steady_clock::now() < deadline);
}

TEST(OnlineLayer, MessageOfTheDayWaitsForTheSignInAndCallsBackWithTheNewestText)
{
	SService online("motd");
	online.service.PutFile("motd.txt", Utf16(u"old"));
	online.service.PutFile("motd.txt", Utf16(u"\xfeff"
	                                         u"New\r\nnews"));
	GameNetTestSupport::CMemoryPrefsStore config;
	config.texts["OnlineService"] = online.Setting();
	CSpawned scripts;
	Net::COnlineServices services(config, scripts, nullptr);
	std::unique_ptr<Net::CSessionObject> object = services.CreateMotD();
	Net::CMotD& motd = static_cast<Net::CMotD&>(*object);
	Script::CStruct params;
	params.AddChecksum(0x86068bd9, 0x1234);

	// Not online: the request waits.
	motd.Command(0x38c647cb, &params, nullptr);
	EXPECT_EQ(motd.GetState(), 0);
	Net::ZenthraUtil& signIn = services.SignIn();
	signIn.StartNetwork();
	RunTask(signIn);
	// Online but not signed in: still waiting, nothing spawned.
	motd.Update();
	EXPECT_TRUE(scripts.spawned.empty());
	signIn.BeginEntry(0);
	signIn.SetEntry(1, "player1");
	signIn.SetEntry(3, "secret1");
	signIn.SetEntry(4, "secret1");
	signIn.AccountRequest();
	RunTask(signIn);
	ASSERT_TRUE(signIn.IsSignedIn());
	RunMotd(motd);
	ASSERT_EQ(scripts.spawned.size(), 1u);
	EXPECT_EQ(scripts.spawned[0].first, 0x1234u);
	EXPECT_EQ(scripts.spawned[0].second, std::u16string(u"New\nnews"));

	// A text that does not exist calls back without a text.
	motd.Command(0x1b329db0, &params, nullptr);
	RunMotd(motd);
	ASSERT_EQ(scripts.spawned.size(), 2u);
	EXPECT_FALSE(scripts.spawned[1].second.has_value());

	// The profile token: none at first (an empty one is written), then what was written.
	std::string token;
	EXPECT_FALSE(services.ReadProfileToken(token));
	EXPECT_TRUE(services.ReadProfileToken(token));
	EXPECT_EQ(token, "");
	EXPECT_TRUE(services.WriteProfileToken("ABCD1234EFGH5678"));
	EXPECT_TRUE(services.ReadProfileToken(token));
	EXPECT_EQ(token, "ABCD1234EFGH5678");
}

using namespace Crc::literals;

TEST(OnlineSessions, CriteriaWordsMapToNumbersAndBack)
{
	const struct
	{
		uint32_t (*number)(uint32_t);
		uint32_t (*word)(uint32_t);
		uint32_t given;
		uint32_t expected;
		uint32_t writtenBack;
	} cases[] = {
	    {Net::GameModeNumber, Net::GameModeWord, "p2_coop"_crc, 0, "p2_coop"_crc},
	    {Net::GameModeNumber, Net::GameModeWord, "p2_faceoff"_crc, 3, "p2_faceoff"_crc},
	    {Net::GameModeNumber, Net::GameModeWord, "unknown"_crc, 2, "p2_pro_faceoff"_crc},
	    {Net::NumSongsNumber, Net::NumSongsWord, "num_7"_crc, 7, "num_7"_crc},
	    {Net::NumSongsNumber, Net::NumSongsWord, 0, 3, "num_3"_crc},
	    {Net::DifficultyNumber, Net::DifficultyWord, "expert"_crc, 3, "expert"_crc},
	    {Net::DifficultyNumber, Net::DifficultyWord, "silly"_crc, 1, "medium"_crc},
	};
	for (const auto& entry : cases)
	{
		EXPECT_EQ(entry.number(entry.given), entry.expected) << entry.given;
		EXPECT_EQ(entry.word(entry.expected), entry.writtenBack) << entry.given;
	}

	// A search: dont_care and absent keys leave a criterion open; a private key wins over every criterion.
	Script::CStruct criteria;
	criteria.AddChecksum("gamemode"_crc, "dont_care"_crc);
	criteria.AddChecksum("difficulty"_crc, "hard"_crc);
	const SQuery open = Net::BuildQuery(&criteria);
	EXPECT_EQ(open.kind, QueryKind::Public);
	EXPECT_EQ(open.gameMode, kAnyValue);
	EXPECT_EQ(open.numSongs, kAnyValue);
	EXPECT_EQ(open.difficulty, 2u);
	criteria.AddChecksum(0x02a261dc, 0x80001234);
	const SQuery hidden = Net::BuildQuery(&criteria);
	EXPECT_EQ(hidden.kind, QueryKind::Private);
	EXPECT_EQ(hidden.privateKey, 0x1234u);
	EXPECT_EQ(Net::BuildQuery(nullptr), SQuery{});

	// Connection-quality bars.
	const std::pair<float, int> bars[] = {{-1.0f, 0}, {0.5f, 0}, {0.0f, 10}, {0.01f, 10}, {0.25f, 5}, {0.49f, 1}};
	for (const auto& [latency, expected] : bars)
		EXPECT_EQ(Net::QualityBars(latency), expected) << latency;
}

// The scripts run and spawned, with their parameters.
class CRecorded final : public GameNet::IScriptRunner
{
public:
	void Run(uint32_t script, const Script::CStruct* params) override { Spawn(script, params); }
	void Spawn(uint32_t script, const Script::CStruct* params) override
	{
		calls.emplace_back(script, params != nullptr ? *params : Script::CStruct());
	}
	bool Ask(uint32_t script, const Script::CStruct* params) override
	{
		Run(script, params);
		return yes.contains(script);
	}
	bool RunForResult(uint32_t script, const Script::CStruct* params, Script::CStruct& result) override
	{
		Run(script, params);
		const auto answer = answers.find(script);
		if (answer == answers.end())
			return false;
		result.AppendStructure(&answer->second);
		return true;
	}
	const Script::CStruct* Find(uint32_t script) const
	{
		for (const auto& [name, params] : calls)
			if (name == script)
				return &params;
		return nullptr;
	}
	std::vector<std::pair<uint32_t, Script::CStruct>> calls;
	// What scripts asked for a result answer, and which scripts answer true.
	std::map<uint32_t, Script::CStruct> answers;
	std::set<uint32_t> yes;
};

// One player's online services, signed in to a new account; on a machine, they are its datagram path and take its
// probe answers while they live, as the entry's relays hand them on.
struct SPlayer
{
	SPlayer(const SService& online, const char* name, GameNetTestSupport::SMachine* machine = nullptr)
	    : services(config, scripts, nullptr, machine != nullptr ? &machine->manager : nullptr), m_machine(machine)
	{
		if (m_machine != nullptr)
		{
			std::lock_guard lock(m_machine->net.NetworkLock());
			m_machine->online.path = &services.Relay();
			m_machine->online.answers = &services.Quality();
		}
		config.texts["OnlineService"] = online.Setting();
		Net::ZenthraUtil& signIn = services.SignIn();
		signIn.StartNetwork();
		RunTask(signIn);
		signIn.BeginEntry(0);
		signIn.SetEntry(1, name);
		signIn.SetEntry(3, "secret1");
		signIn.SetEntry(4, "secret1");
		signIn.AccountRequest();
		RunTask(signIn);
		EXPECT_TRUE(signIn.IsSignedIn()) << name;
	}
	~SPlayer()
	{
		if (m_machine != nullptr)
		{
			std::lock_guard lock(m_machine->net.NetworkLock());
			m_machine->online = {};
		}
	}
	SPlayer(const SPlayer&) = delete;
	SPlayer& operator=(const SPlayer&) = delete;
	GameNetTestSupport::CMemoryPrefsStore config;
	CRecorded scripts;
	Net::COnlineServices services;

private:
	GameNetTestSupport::SMachine* m_machine;
};

// Runs a session's frames until its state is no longer `from` (each request ends within the client's time-out).
void RunSession(Net::CSession& session, int from)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (session.GetState() == from && std::chrono::steady_clock::now() < deadline)
	{
		session.Update();
		std::this_thread::yield();
	}
}

void RunSearch(Net::CMatch& match)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (match.GetState() != Net::CMatch::kIdle && std::chrono::steady_clock::now() < deadline)
	{
		match.Update();
		std::this_thread::yield();
	}
}

TEST(OnlineSessions, AHostAdvertisesAndASecondPlayerFindsAndJoinsIt)
{
	SService online("sessions");
	SPlayer host(online, "hostplayer");
	SPlayer guest(online, "guestplayer");

	// post_game makes the hosted session and advertises it; a second post_game does nothing.
	EXPECT_TRUE(host.services.SessionCommand("post_game"_crc, nullptr, nullptr));
	Net::CSession* hosted = host.services.Sessions().GetCurrent();
	ASSERT_NE(hosted, nullptr);
	EXPECT_EQ(hosted->GetFlags() & Net::CSession::kTemporary, 0);
	EXPECT_EQ(hosted->GetState(), Net::CSession::kCreating);
	RunSession(*hosted, Net::CSession::kCreating);
	RunSession(*hosted, Net::CSession::kJoining);
	EXPECT_EQ(hosted->GetState(), Net::CSession::kJoined);
	EXPECT_TRUE(host.services.SessionCommand("post_game"_crc, nullptr, nullptr));
	EXPECT_EQ(host.services.Sessions().Count(), 1u);
	EXPECT_TRUE(host.services.SessionCommand("has_active_session"_crc, nullptr, nullptr));

	// A search with criteria that do not fit finds nothing: the results' end runs with 0.
	std::unique_ptr<Net::CSessionObject> object = guest.services.CreateMatch();
	Net::CMatch& match = static_cast<Net::CMatch&>(*object);
	ASSERT_TRUE(match.Init());
	Script::CStruct criteria;
	criteria.AddChecksum("difficulty"_crc, "expert"_crc);
	match.Command("set_search_params"_crc, &criteria, nullptr);
	match.Command("start_server_list"_crc, nullptr, nullptr);
	RunSearch(match);
	const Script::CStruct* end = guest.scripts.Find("xboxlive_menu_optimatch_results_end"_crc);
	ASSERT_NE(end, nullptr);
	int32_t count = -1;
	EXPECT_TRUE(end->GetInteger("xboxlive_num_results"_crc, &count));
	EXPECT_EQ(count, 0);

	// The host's criteria (the defaults: medium) fit; the automatic join chooses the session.
	criteria.AddChecksum("difficulty"_crc, "medium"_crc);
	match.Command("set_search_params"_crc, &criteria, nullptr);
	Script::CStruct forced;
	forced.AddChecksum(0, "force_refresh"_crc);
	EXPECT_TRUE(match.Command("refresh_server_list"_crc, &forced, nullptr));
	EXPECT_FALSE(match.Command("refresh_server_list"_crc, nullptr, nullptr)) << "within 5 s of the last";
	RunSearch(match);
	ASSERT_EQ(guest.services.Sessions().Count(), 1u);
	Net::CSession& found = *guest.services.Sessions().Sessions().front();
	// Found is not joined: no current session takes the host's arbitration from a join acceptance.
	ASSERT_EQ(guest.services.Sessions().GetCurrent(), nullptr);
	uint8_t arbitrated = 9;
	uint64_t arbitration = 9;
	EXPECT_FALSE(guest.services.SetArbitration(1, 0x55));
	EXPECT_FALSE(guest.services.GetArbitration(arbitrated, arbitration));
	EXPECT_EQ(found.arbitrated, 0);
	EXPECT_EQ(found.arbitrationValue, 0u);
	EXPECT_EQ(found.hostName, u"hostplayer");
	EXPECT_EQ(found.numPlayers, 1);
	EXPECT_EQ(found.maxPlayers, 2);
	uint32_t word = 0;
	EXPECT_TRUE(found.Properties().GetChecksum("game_mode"_crc, &word));
	EXPECT_EQ(word, "p2_pro_faceoff"_crc);
	const Script::CStruct* chosen = guest.scripts.Find("net_chosen_join_server"_crc);
	ASSERT_NE(chosen, nullptr);
	int32_t id = 0;
	EXPECT_TRUE(chosen->GetInteger("id"_crc, &id));
	EXPECT_EQ(static_cast<uint32_t>(id), found.GetId());

	// A join the service refuses (a session it does not have) loses a session: a current one leaves and tells the
	// scripts, one no longer current only leaves the list.
	for (bool current : {true, false})
	{
		Host::Online::SFoundSession wrong{found.GetServiceSession() + 1000, found.Record()};
		Net::CSession* refused = guest.services.Sessions().CreateFromResult(wrong, 0);
		ASSERT_TRUE(guest.services.JoinOnlineSession(refused->GetId()));
		if (!current)
			guest.services.Sessions().SetCurrent(found.GetId());
		RunSession(*refused, Net::CSession::kJoining);
		ASSERT_EQ(refused->GetState(), Net::CSession::kLost);
		guest.scripts.calls.clear();
		refused->Update();
		EXPECT_EQ(guest.services.Sessions().Count(), 1u);
		EXPECT_EQ(guest.scripts.Find(0xd6f4da59) != nullptr, current);
	}

	// Joining the chosen session: current, no longer temporary, a member on the service.
	EXPECT_FALSE(guest.services.JoinOnlineSession(id + 100));
	ASSERT_TRUE(guest.services.JoinOnlineSession(id));
	EXPECT_EQ(guest.services.Sessions().GetCurrent(), &found);
	EXPECT_TRUE(guest.services.SetArbitration(0, 0x55));
	EXPECT_TRUE(guest.services.GetArbitration(arbitrated, arbitration));
	EXPECT_EQ(arbitration, 0x55u);
	EXPECT_EQ(found.arbitrationValue, 0x55u);
	EXPECT_EQ(guest.services.GetJoinFlag(), found.joinFlag);
	EXPECT_EQ(found.GetFlags() & Net::CSession::kTemporary, 0);
	RunSession(found, Net::CSession::kJoining);
	EXPECT_EQ(found.GetState(), Net::CSession::kJoined);
	EXPECT_EQ(found.Record().hostAddress, 0x7f000001u);
	found.Update();
	EXPECT_EQ(found.GetState(), Net::CSession::kPlaying);
	guest.services.Sessions().PurgeTemporary();
	EXPECT_EQ(guest.services.Sessions().Count(), 1u) << "a joined session is never purged";

	// The host leaves: its advertisement is deleted, and a new search finds nothing.
	const uint32_t before = host.services.Sessions().GetCurrent()->GetId();
	EXPECT_TRUE(host.services.SessionCommand(0x2053a36d, nullptr, nullptr));
	EXPECT_EQ(host.services.Sessions().Count(), 0u);
	EXPECT_TRUE(host.services.SessionCommand(0x2053a36d, nullptr, nullptr)) << "no current session";
	EXPECT_TRUE(guest.services.SessionCommand(0xd854c648, nullptr, nullptr));
	EXPECT_EQ(guest.services.Sessions().Count(), 0u);
	guest.scripts.calls.clear();
	match.Command(0x77b86025, nullptr, nullptr);
	EXPECT_FALSE(match.AutoJoin());
	match.Command("free_server_list"_crc, nullptr, nullptr);
	match.Command("start_server_list"_crc, nullptr, nullptr);
	RunSearch(match);
	EXPECT_EQ(guest.scripts.Find("xboxlive_menu_optimatch_results_item_add"_crc), nullptr);
	const Script::CStruct* listed = guest.scripts.Find(0x76779100);
	ASSERT_NE(listed, nullptr);
	EXPECT_TRUE(listed->GetInteger("xboxlive_num_results"_crc, &count));
	EXPECT_EQ(count, 0);

	// Session ids keep rising.
	host.services.SessionCommand("post_game"_crc, nullptr, nullptr);
	EXPECT_GT(host.services.Sessions().GetCurrent()->GetId(), before);
}

// A found session that is full: the automatic join drops it; a chosen one is reported full to the scripts.
TEST(OnlineSessions, AFullSessionIsNotJoined)
{
	SService online("full");
	SPlayer guest(online, "guestplayer");
	std::unique_ptr<Net::CSessionObject> object = guest.services.CreateMatch();
	Net::CMatch& match = static_cast<Net::CMatch&>(*object);
	match.Init();
	Host::Online::SFoundSession full;
	full.session = 7;
	full.record.players = 2;
	full.record.openSlots = 0;
	for (bool autoJoin : {false, true})
	{
		Net::CSession* session = guest.services.Sessions().CreateFromResult(full, 0);
		session->numPlayers = 2;
		session->maxPlayers = 2;
		Script::CStruct flags;
		if (autoJoin)
			flags.AddChecksum(0, 0x147adfdc);
		match.Command(0x77b86025, &flags, nullptr);
		EXPECT_FALSE(match.TryJoin(*session));
		EXPECT_EQ(guest.services.Sessions().Count(), autoJoin ? 0u : 1u);
		EXPECT_EQ(guest.scripts.Find(0x92528e98) != nullptr, true);
		guest.services.Sessions().PurgeTemporary();
	}
	EXPECT_EQ(guest.scripts.Find("net_chosen_join_server"_crc), nullptr);
}

// The host advertises and the guest finds and joins it by matchmaking (with `criteria`, when given); the guest's
// found session, or null when the search found none.
Net::CSession* HostAndJoin(SPlayer& host, SPlayer& guest, const Script::CStruct* criteria = nullptr)
{
	host.services.SessionCommand("post_game"_crc, nullptr, nullptr);
	Net::CSession* hosted = host.services.Sessions().GetCurrent();
	EXPECT_NE(hosted, nullptr);
	if (hosted == nullptr)
		return nullptr;
	RunSession(*hosted, Net::CSession::kCreating);
	RunSession(*hosted, Net::CSession::kJoining);
	EXPECT_EQ(hosted->GetState(), Net::CSession::kJoined);
	std::unique_ptr<Net::CSessionObject> object = guest.services.CreateMatch();
	Net::CMatch& match = static_cast<Net::CMatch&>(*object);
	match.Init();
	if (criteria != nullptr)
		match.Command("set_search_params"_crc, const_cast<Script::CStruct*>(criteria), nullptr);
	match.Command("start_server_list"_crc, nullptr, nullptr);
	RunSearch(match);
	if (guest.services.Sessions().Count() == 0)
		return nullptr;
	Net::CSession& found = *guest.services.Sessions().Sessions().front();
	EXPECT_TRUE(guest.services.JoinOnlineSession(found.GetId()));
	RunSession(found, Net::CSession::kJoining);
	EXPECT_EQ(found.GetState(), Net::CSession::kJoined);
	return &found;
}

// The game's clock in the refresh test.
uint32_t g_gameNow = 1000;
uint32_t GameNow() { return g_gameNow; }

TEST(OnlineSessions, AHostedSessionIsRefreshedWhileItsHostRunsAndEndsWhenItGoesSilent)
{
	// A host that crashed left its session listed for good; a running host keeps its session past the service's
	// bound for a silent one by advertising it again.
	std::atomic<int64_t> now = 0;
	SService online("refresh", &now);
	SPlayer host(online, "hostplayer");
	SPlayer searcher(online, "searcher");
	host.services.SessionServices().now = &GameNow;
	host.services.SessionCommand("post_game"_crc, nullptr, nullptr);
	Net::CSession* hosted = host.services.Sessions().GetCurrent();
	ASSERT_NE(hosted, nullptr);
	RunSession(*hosted, Net::CSession::kCreating);
	RunSession(*hosted, Net::CSession::kJoining);
	ASSERT_EQ(hosted->GetState(), Net::CSession::kJoined);
	const auto found = [&]
	{
		std::unique_ptr<Net::CSessionObject> object = searcher.services.CreateMatch();
		Net::CMatch& match = static_cast<Net::CMatch&>(*object);
		match.Init();
		match.Command("start_server_list"_crc, nullptr, nullptr);
		RunSearch(match);
		const bool any = searcher.services.Sessions().Count() != 0;
		searcher.services.Sessions().PurgeTemporary();
		return any;
	};
	// Two minutes of frames, a second apart on both clocks: the advertisement each refresh sends ends before the
	// next frame.
	for (int second = 0; second < 120; ++second)
	{
		now += 1000;
		g_gameNow += 1000;
		hosted->Update();
		if (std::unique_ptr<Net::COnlineCall>& call = host.services.Sessions().AdvertiseCall())
			call->Wait();
	}
	EXPECT_TRUE(found()) << "refreshed every " << Net::CSession::kRefreshMs << " ms";
	// The host stops (it crashed): past the service's bound its session is gone.
	now += 60'001;
	EXPECT_FALSE(found());
}

TEST(OnlineSessions, TheHostsGameOptionsAreItsSessionsCriteria)
{
	SService online("criteria");
	SPlayer host(online, "hostplayer");
	SPlayer guest(online, "guestplayer");
	Script::CStruct options;
	options.AddChecksum("difficulty"_crc, "hard"_crc);
	options.AddChecksum("gamemode"_crc, "p2_battle"_crc);
	options.AddChecksum("num_songs"_crc, "num_5"_crc);
	host.scripts.answers[0xa977e5bb] = options;

	// A search for other options finds nothing; one for the host's finds it with those criteria.
	Script::CStruct other;
	other.AddChecksum("difficulty"_crc, "easy"_crc);
	EXPECT_EQ(HostAndJoin(host, guest, &other), nullptr);
	host.services.SessionCommand(0x2053a36d, nullptr, nullptr);
	Script::CStruct same;
	same.AddChecksum("difficulty"_crc, "hard"_crc);
	same.AddChecksum("gamemode"_crc, "p2_battle"_crc);
	Net::CSession* found = HostAndJoin(host, guest, &same);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->Record().difficulty, 2u);
	EXPECT_EQ(found->Record().gameMode, 1u);
	EXPECT_EQ(found->Record().numSongs, 5u);
	uint32_t word = 0;
	EXPECT_TRUE(found->Properties().GetChecksum("game_mode"_crc, &word));
	EXPECT_EQ(word, "p2_battle"_crc);
}

// The clock of the statistics' write limit.
uint32_t g_statsNow = 1000;
uint32_t StatsNow() { return g_statsNow; }

void RunStats(Net::CStats& stats)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	do
	{
		stats.Update();
		std::this_thread::yield();
	} while (stats.GetState() != Net::CStats::kIdle && std::chrono::steady_clock::now() < deadline);
	EXPECT_EQ(stats.GetState(), Net::CStats::kIdle);
}

// The leaderboard keys of the tests: board n is the name "board_n".
std::vector<uint32_t> Boards()
{
	std::vector<uint32_t> boards;
	for (int n = 1; n <= 40; ++n)
		boards.push_back(Crc::NameChecksum("board_" + std::to_string(n)));
	return boards;
}

// The texts of each row a leaderboard read called back with.
struct SPage
{
	int32_t offset = -1;
	uint32_t key = 0;
	std::vector<std::vector<std::u16string>> rows;
	std::vector<uint64_t> players;
	// The read was not answered (or was refused): told apart from a board with no rows.
	bool failed = false;
};

std::optional<SPage> ReadPage(Net::CStats& stats, CRecorded& scripts, uint32_t key, uint32_t filter = 0,
                              std::optional<int32_t> offset = std::nullopt, int32_t rows = 10)
{
	scripts.calls.clear();
	Script::CStruct params;
	params.AddChecksum("leaderboard_id"_crc, key);
	params.AddChecksum("callback"_crc, 0xcafe);
	params.AddInteger("num_rows"_crc, rows);
	if (filter != 0)
		params.AddChecksum(0x2fc92d01, filter);
	if (offset)
		params.AddInteger("offset"_crc, *offset);
	EXPECT_TRUE(stats.Command("get_stats"_crc, &params, nullptr));
	RunStats(stats);
	const Script::CStruct* result = scripts.Find(0xcafe);
	if (result == nullptr)
		return std::nullopt;
	SPage page;
	result->GetInteger("offset"_crc, &page.offset);
	result->GetChecksum("leaderboard_id"_crc, &page.key);
	int32_t failed = 0;
	page.failed = result->GetInteger("failed"_crc, &failed) && failed == 1;
	Script::CArray* data = nullptr;
	EXPECT_TRUE(result->GetArray("leaderboard_data"_crc, &data));
	for (uint32_t i = 0; data != nullptr && i < data->GetSize(); ++i)
	{
		const Script::CStruct* row = data->GetStructure(i);
		Script::CArray* texts = nullptr;
		Script::CArray* xuid = nullptr;
		EXPECT_TRUE(row->GetArray("data"_crc, &texts));
		EXPECT_TRUE(row->GetArray("player_xuid"_crc, &xuid));
		std::vector<std::u16string>& line = page.rows.emplace_back();
		for (uint32_t t = 0; t < texts->GetSize(); ++t)
			line.emplace_back(texts->GetLocalString(t));
		page.players.push_back(static_cast<uint32_t>(xuid->GetInteger(0)) |
		                       (static_cast<uint64_t>(static_cast<uint32_t>(xuid->GetInteger(1))) << 32));
	}
	return page;
}

Script::CStruct WriteStats(uint32_t key, int32_t score, bool final = true)
{
	Script::CStruct params;
	params.AddChecksum("leaderboard_id"_crc, key);
	params.AddInteger("score"_crc, score);
	if (!final)
		params.AddChecksum(0, 0x01265677);
	return params;
}

TEST(OnlineStats, AMatchsScoresReachTheLeaderboardAndReadBackInPages)
{
	SService online("stats");
	SPlayer host(online, "hostplayer");
	SPlayer guest(online, "guestplayer");
	SPlayer outsider(online, "outsider");
	ASSERT_NE(HostAndJoin(host, guest), nullptr);
	std::optional<uint32_t> hostNext, guestNext, outsiderNext;
	Net::CStats hostStats(host.services.SessionServices(), host.services.Sessions(), Boards(), &StatsNow, hostNext);
	Net::CStats guestStats(guest.services.SessionServices(), guest.services.Sessions(), Boards(), &StatsNow, guestNext);
	Net::CStats outsiderStats(outsider.services.SessionServices(), outsider.services.Sessions(), Boards(), &StatsNow,
	                          outsiderNext);
	const uint32_t board2 = Crc::NameChecksum("board_2");

	// The host's score is written; a second final write within 20 s is dropped, a write that is not final is not.
	Script::CStruct first = WriteStats(board2, 500);
	EXPECT_TRUE(hostStats.Command("write_stats"_crc, &first, nullptr));
	RunStats(hostStats);
	EXPECT_EQ(host.services.Sessions().GetCurrent()->GetState(), Net::CSession::kPlaying) << "the final write ends";
	g_statsNow += 19999;
	Script::CStruct dropped = WriteStats(board2, 900);
	hostStats.Command("write_stats"_crc, &dropped, nullptr);
	RunStats(hostStats);
	std::optional<SPage> page = ReadPage(hostStats, host.scripts, board2);
	ASSERT_TRUE(page);
	ASSERT_EQ(page->rows.size(), 1u);
	EXPECT_EQ(page->rows[0], (std::vector<std::u16string>{u"1", u"hostplayer", u"500", u"0", u"0"}));
	EXPECT_EQ(page->players[0], host.services.SignIn().GetUserId());
	EXPECT_EQ(page->offset, 1);
	EXPECT_EQ(page->key, board2);
	Script::CStruct notFinal = WriteStats(board2, 700, false);
	hostStats.Command("write_stats"_crc, &notFinal, nullptr);
	RunStats(hostStats);
	EXPECT_FALSE(hostStats.IsFinal());

	// The guest's end-of-game statistics: its own entry is found past another player's; a board beyond the
	// table's goes to board 1, a write type it does not know keeps the one before.
	Script::CStruct end;
	{
		Script::CArray players;
		players.SetSizeAndType(2, Script::ESymbolType::Structure);
		const uint64_t ids[] = {host.services.SignIn().GetUserId(), guest.services.SignIn().GetUserId()};
		for (uint32_t p = 0; p < 2; ++p)
		{
			auto* player = new Script::CStruct;
			Script::CArray xuid;
			xuid.SetSizeAndType(2, Script::ESymbolType::Integer);
			xuid.SetInteger(0, static_cast<int32_t>(static_cast<uint32_t>(ids[p])));
			xuid.SetInteger(1, static_cast<int32_t>(ids[p] >> 32));
			player->AddArray("player_xuid"_crc, &xuid);
			Script::CArray boards;
			boards.SetSizeAndType(2, Script::ESymbolType::Structure);
			const uint32_t keys[] = {Crc::NameChecksum("board_35"), "not_a_board"_crc};
			for (uint32_t b = 0; b < 2; ++b)
			{
				auto* board = new Script::CStruct;
				board->AddChecksum("leaderboard_id"_crc, keys[b]);
				board->AddChecksum("write_type"_crc, b == 0 ? "max"_crc : "sideways"_crc);
				board->AddInteger("score"_crc, p == 0 ? 1 : 300 + static_cast<int32_t>(b));
				board->AddInteger("rating"_crc, 2);
				Script::CArray columns;
				columns.SetSizeAndType(2, Script::ESymbolType::Structure);
				for (uint32_t c = 0; c < 2; ++c)
				{
					auto* column = new Script::CStruct;
					column->AddInteger("score"_crc, static_cast<int32_t>(10 * (c + 1)));
					columns.SetStructure(c, column);
				}
				board->AddArray("columns"_crc, &columns);
				boards.SetStructure(b, board);
			}
			player->AddArray("leaderboards"_crc, &boards);
			players.SetStructure(p, player);
		}
		end.AddArray("player_list"_crc, &players);
	}
	EXPECT_TRUE(guestStats.Command(0x26b1a117, &end, nullptr));
	ASSERT_EQ(guestStats.LastRows().size(), 2u);
	EXPECT_EQ(guestStats.LastRows()[0].board, 35u);
	EXPECT_EQ(guestStats.LastRows()[1].board, 1u);
	EXPECT_EQ(guestStats.LastRows()[1].writeType, Net::CStats::kWriteMax);
	EXPECT_EQ(guestStats.LastRows()[0].columns, (std::array<int64_t, 3>{10, 20, 0}));
	RunStats(guestStats);
	// Boards from 33 on carry one more text after the name.
	page = ReadPage(guestStats, guest.scripts, Crc::NameChecksum("board_35"));
	ASSERT_TRUE(page);
	ASSERT_EQ(page->rows.size(), 1u);
	EXPECT_EQ(page->rows[0], (std::vector<std::u16string>{u"1", u"guestplayer", u"0", u"10", u"20", u"0"}));
	page = ReadPage(guestStats, guest.scripts, "not_a_board"_crc);
	ASSERT_TRUE(page);
	ASSERT_EQ(page->rows.size(), 1u);
	EXPECT_EQ(page->rows[0][1], u"guestplayer");

	// Pages: from a rank, around this player; friends make no request and no callback.
	Script::CStruct guestScore = WriteStats(board2, 800);
	guestStats.Command("write_stats"_crc, &guestScore, nullptr);
	RunStats(guestStats);
	const struct
	{
		uint32_t filter;
		std::optional<int32_t> offset;
		int32_t rows;
		std::vector<std::u16string> names;
		int32_t first;
	} pages[] = {
	    {0, std::nullopt, 10, {u"guestplayer", u"hostplayer"}, 1},
	    {0, 2, 10, {u"hostplayer"}, 2},
	    {0, 1, 1, {u"guestplayer"}, 1},
	    {"me"_crc, std::nullopt, 1, {u"guestplayer"}, 1},
	    {0, 3, 10, {}, 0},
	};
	for (const auto& entry : pages)
	{
		page = ReadPage(guestStats, guest.scripts, board2, entry.filter, entry.offset, entry.rows);
		ASSERT_TRUE(page);
		std::vector<std::u16string> names;
		for (const auto& row : page->rows)
			names.push_back(row[1]);
		EXPECT_EQ(names, entry.names) << entry.filter << " " << entry.offset.value_or(-1);
		EXPECT_EQ(page->offset, entry.first);
	}
	EXPECT_FALSE(ReadPage(guestStats, guest.scripts, board2, "friends"_crc));

	// A player who played no match posts nothing: the write ends at once and the board is unchanged.
	Script::CStruct sneaky = WriteStats(board2, 99999);
	outsiderStats.Command("write_stats"_crc, &sneaky, nullptr);
	RunStats(outsiderStats);
	page = ReadPage(outsiderStats, outsider.scripts, board2);
	ASSERT_TRUE(page);
	EXPECT_EQ(page->rows.size(), 2u);

	// Signed out, a read calls back at once with no rows and offset 0.
	outsider.services.SignIn().StopAndReset();
	page = ReadPage(outsiderStats, outsider.scripts, board2);
	ASSERT_TRUE(page);
	EXPECT_TRUE(page->rows.empty());
	EXPECT_EQ(page->offset, 0);
}

TEST(OnlineStats, AReadTheServiceDoesNotAnswerIsAFailureNotAnEmptyBoard)
{
	std::optional<SService> online(std::in_place, "stats_unanswered");
	SPlayer reader(*online, "readerone");
	std::optional<uint32_t> next;
	Net::CStats stats(reader.services.SessionServices(), reader.services.Sessions(), Boards(), &StatsNow, next);
	const uint32_t board = Crc::NameChecksum("board_3");

	// An empty board is an answer.
	std::optional<SPage> page = ReadPage(stats, reader.scripts, board);
	ASSERT_TRUE(page);
	EXPECT_TRUE(page->rows.empty());
	EXPECT_FALSE(page->failed);

	// With the service gone the read fails, and says so.
	online.reset();
	page = ReadPage(stats, reader.scripts, board);
	ASSERT_TRUE(page);
	EXPECT_TRUE(page->rows.empty());
	EXPECT_TRUE(page->failed);
	EXPECT_EQ(page->offset, 0);
}

TEST(OnlineStats, BoardsByKeyAndTheMatchResult)
{
	const std::vector<uint32_t> boards = Boards();
	EXPECT_EQ(Net::FindBoard(boards, Crc::NameChecksum("board_1")), 1u);
	EXPECT_EQ(Net::FindBoard(boards, Crc::NameChecksum("board_40")), 40u);
	EXPECT_EQ(Net::FindBoard(boards, "elsewhere"_crc), 1u);
	EXPECT_EQ(Net::FindBoard({}, "elsewhere"_crc), 1u);

	// A match result needs a started online session; a script answering true keeps it from being written.
	SService online("report");
	SPlayer host(online, "hostplayer");
	SPlayer guest(online, "guestplayer");
	std::optional<uint32_t> next;
	Net::CStats stats(host.services.SessionServices(), host.services.Sessions(), boards, &StatsNow, next);
	stats.AddScore(7, 40, 4);
	stats.AddScore(8, 30, 3);
	EXPECT_FALSE(stats.Command("report_stats"_crc, nullptr, nullptr)) << "no session";
	ASSERT_NE(HostAndJoin(host, guest), nullptr);
	Net::CSession* current = host.services.Sessions().GetCurrent();
	current->SetState(Net::CSession::kStarted);
	host.scripts.yes.insert(0x6009d534);
	EXPECT_TRUE(stats.Command("report_stats"_crc, nullptr, nullptr));
	EXPECT_TRUE(stats.LastRows().empty());
	host.scripts.yes.clear();
	EXPECT_TRUE(stats.Command("report_stats"_crc, nullptr, nullptr));
	ASSERT_EQ(stats.LastRows().size(), 1u);
	EXPECT_EQ(stats.LastRows()[0].score, 30) << "the lowest score";
	EXPECT_EQ(stats.LastRows()[0].rating, 1);
	EXPECT_EQ(stats.LastRows()[0].columns[0], 3);
	RunStats(stats);
	EXPECT_EQ(current->GetState(), Net::CSession::kPlaying);
}

// A reported match result: the server sends message 101 with the session's arbitrated byte to each player on another
// machine (not to its own); a client reporting sends nothing; without a started session nothing is sent.
TEST(OnlineStats, TheServerTellsThePlayersOnOtherMachinesOfTheMatchReport)
{
	GameNetTestSupport::SNetwork net(2);
	GameNet::CCommonGameNetManager& hostNet = net[0].manager;
	GameNet::CCommonGameNetManager& guestNet = net[1].manager;
	hostNet.SetNetworkMode(1);
	hostNet.SetServerMode(true);
	Net::App* server = hostNet.StartServer(false);
	ASSERT_NE(server, nullptr);
	hostNet.AddPlayer(
	    std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal | GameNet::kPlayerHost, u"Host"));
	hostNet.SetJoinsOpen(1);
	guestNet.SetNetworkMode(1);
	ASSERT_NE(guestNet.CreateClient(false, false, 0), nullptr);
	guestNet.JoinServer(GameNetTestSupport::ServerAddress(*server), 0);
	ASSERT_TRUE(net.StepUntil([&] { return guestNet.IsJoinComplete(); }, 60));
	ASSERT_EQ(hostNet.Players().size(), 2u);
	std::vector<std::vector<uint8_t>> heard;
	const auto listen = [](Net::MsgRecord& record)
	{
		static_cast<std::vector<std::vector<uint8_t>>*>(record.data)
		    ->emplace_back(record.payload, record.payload + record.length);
		return static_cast<int>(Net::kResultContinue);
	};
	guestNet.GetClient(0)->AddHandler(Net::kMsgMatchReport, listen, 255, &heard, 128);

	struct SSide
	{
		SSide(GameNetTestSupport::SMachine& machine)
		    : services(config, scripts, nullptr, &machine.manager),
		      stats(services.SessionServices(), services.Sessions(), Boards(), &StatsNow, next)
		{
		}
		GameNetTestSupport::CMemoryPrefsStore config;
		CRecorded scripts;
		Net::COnlineServices services;
		std::optional<uint32_t> next;
		Net::CStats stats;
	};
	SSide host(net[0]);
	SSide guest(net[1]);
	EXPECT_FALSE(host.stats.Command("report_stats"_crc, nullptr, nullptr));
	Net::CSession* hosted = host.services.Sessions().CreatePassive();
	hosted->arbitrated = 1;
	EXPECT_FALSE(host.stats.Command("report_stats"_crc, nullptr, nullptr)) << "the session has not started";
	hosted->SetState(Net::CSession::kStarted);
	EXPECT_TRUE(host.stats.Command("report_stats"_crc, nullptr, nullptr));
	EXPECT_TRUE(host.stats.LastRows().empty()) << "no scores were added";
	guest.services.Sessions().CreatePassive()->SetState(Net::CSession::kStarted);
	EXPECT_TRUE(guest.stats.Command("report_stats"_crc, nullptr, nullptr));
	ASSERT_TRUE(net.StepUntil([&] { return !heard.empty(); }, 30));
	for (int i = 0; i < 5; ++i)
		net.Step();
	EXPECT_EQ(heard, (std::vector<std::vector<uint8_t>>{{1}}));
}

// A probe's answer is outside input: only its exact size with a disabled byte of 0 or 1 is read.
TEST(OnlineQuality, ProbeAnswersAreCheckedBeforeTheyCount)
{
	uint8_t bytes[GameNet::kQualityAnswerSize];
	GameNet::EncodeQualityAnswer({0x01020304, false, 0x1122334455667788ull}, bytes);
	const std::optional<GameNet::SQualityAnswer> read = GameNet::ParseQualityAnswer(bytes, sizeof bytes);
	ASSERT_TRUE(read);
	EXPECT_EQ(read->token, 0x01020304u);
	EXPECT_FALSE(read->disabled);
	EXPECT_EQ(read->session, 0x1122334455667788ull);
	EXPECT_FALSE(GameNet::ParseQualityAnswer(bytes, sizeof bytes - 1));
	EXPECT_FALSE(GameNet::ParseQualityAnswer(bytes, sizeof bytes + 1));
	EXPECT_FALSE(GameNet::ParseQualityAnswer(nullptr, sizeof bytes));
	bytes[4] = 2;
	EXPECT_FALSE(GameNet::ParseQualityAnswer(bytes, sizeof bytes));
	bytes[4] = 1;
	EXPECT_TRUE(GameNet::ParseQualityAnswer(bytes, sizeof bytes)->disabled);
}

uint32_t g_matchNow = 1000;
uint32_t MatchNow() { return g_matchNow; }

// Two machines on the loopback with the test's clock: the host's game server answers the quality probes with the
// session it advertised; the other player's server list shows the measured latency as bars.
TEST(OnlineQuality, ProbesTimeTheRoundTripToAHostOverTheGamesMessages)
{
	SService online("quality");
	GameNetTestSupport::SNetwork net(2);
	GameNet::CCommonGameNetManager& hostNet = net[0].manager;
	hostNet.SetNetworkMode(1);
	hostNet.SetServerMode(true);
	ASSERT_NE(hostNet.StartServer(false), nullptr);
	SPlayer host(online, "hostplayer", &net[0]);
	SPlayer guest(online, "guestplayer", &net[1]);
	// The probes leave from the match client's own socket, as in a LAN game.
	net[1].manager.SetNetworkMode(1);
	host.services.SessionCommand("post_game"_crc, nullptr, nullptr);
	Net::CSession* hosted = host.services.Sessions().GetCurrent();
	ASSERT_NE(hosted, nullptr);
	RunSession(*hosted, Net::CSession::kCreating);
	EXPECT_EQ(hosted->Record().hostAddress, 0x7f000001u) << "the service is on the loopback";
	EXPECT_EQ(hosted->Record().hostPort, hostNet.GetServer()->GetLocalAddress().port);

	Net::CMatch match(guest.services.SessionServices(), guest.services.Sessions(), &MatchNow);
	match.Init();
	Script::CStruct manual;
	match.Command(0x77b86025, &manual, nullptr);
	match.Command("start_server_list"_crc, nullptr, nullptr);
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (match.GetState() == Net::CMatch::kSearching && std::chrono::steady_clock::now() < deadline)
	{
		match.Update();
		std::this_thread::yield();
	}
	ASSERT_EQ(match.GetState(), Net::CMatch::kMeasuring);
	match.Update();
	Net::QOSListener& quality = guest.services.Quality();
	ASSERT_EQ(quality.RecordCount(), 1u);
	ASSERT_EQ(guest.services.Sessions().Count(), 1u);
	const Net::CSession& found = *guest.services.Sessions().Sessions().front();
	ASSERT_NE(found.latency, nullptr);
	EXPECT_EQ(*found.latency, -2.0f) << "not answered yet";

	// Each answer's round trip on the machines' clock goes into the running average.
	ASSERT_TRUE(net.StepUntil([&] { return *found.latency > 0.0f; }, 20));
	const float first = *found.latency;
	EXPECT_GT(first, 0.0f);
	EXPECT_LT(first, 0.2f);
	for (int i = 0; i < 40; ++i)
		net.Step();
	EXPECT_GT(*found.latency, 0.0f);
	float seconds = -1.0f;
	EXPECT_TRUE(quality.ProbesRunning(&seconds));
	EXPECT_GT(seconds, 0.0f);

	// Within 2 s the list waits; then it is posted with the bars of the measured latency.
	match.Update();
	EXPECT_EQ(match.GetState(), Net::CMatch::kMeasuring);
	g_matchNow += 2001;
	guest.scripts.calls.clear();
	match.Update();
	EXPECT_EQ(match.GetState(), Net::CMatch::kIdle);
	EXPECT_EQ(quality.RecordCount(), 0u);
	const Script::CStruct* entry = guest.scripts.Find("xboxlive_menu_optimatch_results_item_add"_crc);
	ASSERT_NE(entry, nullptr);
	int32_t bars = -1;
	EXPECT_TRUE(entry->GetInteger("qos"_crc, &bars));
	EXPECT_EQ(bars, Net::QualityBars(*found.latency));
	EXPECT_GT(bars, 0);

	// A host that answers for no session (disabled), or for another than the one found, leaves the slot as it was.
	for (const std::optional<uint64_t>& answer : {std::optional<uint64_t>(), std::optional<uint64_t>(999)})
	{
		hostNet.SetProbeAnswer(answer);
		float slot = -2.0f;
		quality.AddProbe(found.Record().hostAddress, found.Record().hostPort, found.GetServiceSession(), found.GetKey(),
		                 &slot);
		quality.StartProbes();
		for (int i = 0; i < 10; ++i)
			net.Step();
		EXPECT_EQ(slot, -2.0f);
		quality.StopProbes();
	}

	// Signed out, no probe runs and the records go.
	quality.AddProbe(found.Record().hostAddress, found.Record().hostPort, 1, found.GetKey(), nullptr);
	guest.services.SignIn().StopAndReset();
	EXPECT_FALSE(quality.ProbesRunning(&seconds));
	EXPECT_EQ(seconds, 0.0f);
	EXPECT_EQ(quality.RecordCount(), 0u);
}

// An internet game's applications have no socket: the guest joins the host's game through the service's relay, each
// side's datagrams reaching the other as coming from the other member.
TEST(OnlineRelay, AnInternetGameJoinsThroughTheServicesRelay)
{
	SService online("relay");
	GameNetTestSupport::SNetwork net(2);
	GameNet::CCommonGameNetManager& hostNet = net[0].manager;
	GameNet::CCommonGameNetManager& guestNet = net[1].manager;
	hostNet.SetNetworkMode(2);
	hostNet.SetServerMode(true);
	ASSERT_NE(hostNet.StartServer(false), nullptr);
	hostNet.AddPlayer(
	    std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal | GameNet::kPlayerHost, u"Host"));
	hostNet.SetJoinsOpen(1);
	guestNet.SetNetworkMode(2);
	SPlayer host(online, "hostplayer", &net[0]);
	SPlayer guest(online, "guestplayer", &net[1]);
	Net::CSession* found = HostAndJoin(host, guest);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->HostUser(), host.services.SignIn().GetUserId());
	found->Update();
	ASSERT_NE(guestNet.GetClient(0), nullptr);

	// The join request goes out in the network pass of the frame the session was joined, before the relay has seen
	// that session: the relay carries it, the game's clock standing still (no resend can stand in for it).
	net.Step(0);
	const auto sent = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (guest.services.Relay().Relayed() == 0 && std::chrono::steady_clock::now() < sent)
	{
		guest.services.Update();
		std::this_thread::yield();
	}
	EXPECT_EQ(guest.services.Relay().Relayed(), 1u);
	EXPECT_EQ(guest.services.Relay().Dropped(), 0u);

	// The machines' clock moves no faster than the real one: a relay slowed by a busy machine must not run the host's
	// join window (a few seconds on that clock) out before the join arrives.
	const auto start = std::chrono::steady_clock::now();
	const auto deadline = start + std::chrono::seconds(10);
	uint32_t stepped = 0;
	while (guestNet.GetJoinState() != GameNet::kJoinJoined && std::chrono::steady_clock::now() < deadline)
	{
		const auto real =
		    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
		const uint32_t step = stepped < static_cast<uint32_t>(real.count()) ? 1u : 0u;
		stepped += step;
		net.Step(step);
		host.services.Update();
		guest.services.Update();
		std::this_thread::yield();
	}
	EXPECT_EQ(guestNet.GetJoinState(), GameNet::kJoinJoined);
	EXPECT_EQ(hostNet.Players().size(), 2u);
	EXPECT_GT(guest.services.Relay().Relayed(), 0u);
	EXPECT_GT(host.services.Relay().Delivered(), 0u);
	EXPECT_GT(guest.services.Relay().Delivered(), 0u);

	// Runs the guest's relay until its drop count rises (or the deadline passes).
	const auto dropsOne = [&]
	{
		const uint32_t before = guest.services.Relay().Dropped();
		const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (guest.services.Relay().Dropped() == before && std::chrono::steady_clock::now() < until)
		{
			guest.services.Update();
			std::this_thread::yield();
		}
		return guest.services.Relay().Dropped() == before + 1;
	};

	// A datagram for an address that is no member's is dropped, not sent; an empty one is refused.
	const uint8_t bytes[] = {1, 2, 3};
	EXPECT_TRUE(guest.services.Relay().SendDatagram(Host::Ipv4Address(0x0a000001, 9), bytes, sizeof bytes));
	EXPECT_TRUE(dropsOne());
	EXPECT_FALSE(guest.services.Relay().SendDatagram(Host::Ipv4Address(0x0a000001, 9), bytes, 0));

	// A joined player takes datagrams from the host only: a third member's is dropped. (The host opens a place for
	// the third first: the service admits no more members than the record's places.)
	SPlayer third(online, "thirdplayer");
	const COnlineClient client(0x7f000001, online.listener.Port());
	std::string error;
	SRequest widen;
	widen.op = Op::UpdateSession;
	widen.ticket = host.services.SignIn().GetTicket();
	widen.session = found->GetServiceSession();
	widen.record = found->Record();
	widen.record.openSlots = 2;
	ASSERT_EQ(client.Call(widen, error)->result, kResultOk) << error;
	SRequest join;
	join.op = Op::JoinSession;
	join.ticket = third.services.SignIn().GetTicket();
	join.session = found->GetServiceSession();
	const std::optional<SResponse> joined = client.Call(join, error);
	ASSERT_TRUE(joined && joined->result == kResultOk) << error;
	SRequest relay = join;
	relay.key = joined->key;
	relay.op = Op::RelaySend;
	relay.peer = guest.services.SignIn().GetUserId();
	relay.data = {9, 9, 9};
	ASSERT_EQ(client.Call(relay, error)->result, kResultOk) << error;
	EXPECT_TRUE(dropsOne());

	// The host ends its session as its song ends: what it sent just before (its leaving the game) still reaches the
	// guest, although the session no longer is.
	const GameNet::CCommonPlayerInfo* other = nullptr;
	for (const auto& player : hostNet.Players())
		if (!player->IsLocalPlayer() && player->GetConnection() != nullptr)
			other = player.get();
	ASSERT_NE(other, nullptr);
	const uint32_t taken = guest.services.Relay().Delivered() + guest.services.Relay().Dropped();
	const uint8_t last[] = {7, 7, 7};
	ASSERT_TRUE(host.services.Relay().SendDatagram(other->GetConnection()->GetAddress(), last, sizeof last));
	host.services.SessionCommand(0x2053a36d, nullptr, nullptr);
	EXPECT_EQ(host.services.Sessions().GetCurrent(), nullptr);
	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (guest.services.Relay().Delivered() + guest.services.Relay().Dropped() == taken &&
	       std::chrono::steady_clock::now() < until)
	{
		guest.services.Update();
		std::this_thread::yield();
	}
	EXPECT_EQ(guest.services.Relay().Delivered() + guest.services.Relay().Dropped(), taken + 1);
}

} // namespace online_services_test
