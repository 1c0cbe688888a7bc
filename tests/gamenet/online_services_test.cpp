// The game's online layer over our service: the stored password's scrambling, the message of the day's text, the
// service's address setting, and the sign-in object, the message of the day and the profile token against the
// service on the loopback.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "gamenet_rig.h"
#include "gel/scripting/values/struct.h"
#include "service.h"
#include "sk/gamenet/online_services.h"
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
	explicit SService(const std::string& name)
	    : store(Online::OpenStore(Fresh(name))), service(*store, {1000}), listener(service)
	{
		std::string error;
		EXPECT_TRUE(listener.Start(0x7f000001, 0, error)) << error;
	}
	static std::string Fresh(const std::string& name)
	{
		// In memory where there is /dev/shm: the store syncs every write, which a disk makes slow.
		std::error_code ignored;
		const std::filesystem::path base =
		    std::filesystem::is_directory("/dev/shm", ignored)
		        ? std::filesystem::path("/dev/shm") / ("zub-gamenet-online-" + std::to_string(::getuid()))
		        : std::filesystem::path(ZUB_ONLINE_TMP_DIR);
		const std::filesystem::path folder = base / name;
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

} // namespace online_services_test
