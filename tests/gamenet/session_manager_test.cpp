// NetSessionFunc's routing and commands, the profile token, the network preferences and their stored copies, and
// the network script functions.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/crc.h"
#include "gamenet_rig.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/vm/script.h"
#include "sk/gamenet/net_script_functions.h"
#include "sk/gamenet/preferences.h"
#include "sk/gamenet/session_manager.h"

namespace SessionManagerTests
{

using GameNetTestSupport::SNetwork;

// Session object that keeps a tally of what the manager does to it. It accepts any command, so a
// false answer to a command aimed at the match can only come from the manager's routing, not from
// the object.
class CCountingObject final : public Net::CSessionObject
{
public:
	bool Init() override
	{
		++inits;
		return true;
	}
	void Shutdown() override { ++shutdowns; }
	bool Command(uint32_t command, Script::CStruct*, Script::CScript*) override
	{
		commands.push_back(command);
		return true;
	}
	int inits = 0;
	int shutdowns = 0;
	std::vector<uint32_t> commands;
};

// An online service whose answers the test sets.
class CFakeOnline final : public Net::IOnlineServices
{
public:
	// Ownership passes to the caller and only a raw pointer stays behind in lastMatch, so that
	// pointer may be read only while the new owner still holds the object.
	std::unique_ptr<Net::CSessionObject> CreateMatch() override
	{
		++matchesMade;
		auto match = std::make_unique<CCountingObject>();
		lastMatch = match.get();
		return match;
	}
	// Returning null here is the failing case for the manager: the object could not be made, so
	// there is nothing to initialise and the init command has to answer false.
	std::unique_ptr<Net::CSessionObject> CreateStats() override { return nullptr; }
	std::unique_ptr<Net::CSessionObject> CreateMotD() override { return nullptr; }
	bool SessionCommand(uint32_t, Script::CStruct*, Script::CScript*) override { return true; }
	bool CurrentSessionPassive() override { return false; }
	bool HasGameInvite() override { return false; }
	void DiscardGameInvite() override {}
	void StartNetwork(uint32_t script) override { started = script; }
	void AccountRequest() override {}
	void CommitEntries() override {}
	void StopAndReset() override {}
	bool IsOnlineReady() override { return true; }
	bool IsSignedIn() override { return true; }
	bool HasStoredUserName() override { return false; }
	int GetTaskKind() override { return taskKind; }
	int GetTaskStatus() override { return taskStatus; }
	int GetEntryState() override { return entryState; }
	void BeginEntry(int mode) override { entryMode = mode; }
	void GetEntryText(int, std::string& before, std::string& after, bool& active) override
	{
		before = "ab";
		after = "c";
		active = true;
	}
	std::string CommitMatchUserName() override { return matchName; }
	void SetAutoLogin(int) override {}
	int GetAutoLogin() override { return 2; }
	int GetLastAccountError() override { return 0; }
	// An empty storedToken means nothing is stored: the answer is then false, which pushes the
	// session manager into making a token of its own.
	bool ReadProfileToken(std::string& token) override
	{
		token = storedToken;
		return !storedToken.empty();
	}
	// The written token is kept apart from storedToken. A test can therefore tell a write from a
	// read, and writing does not make a later read succeed.
	bool WriteProfileToken(const std::string& token) override
	{
		written = token;
		return true;
	}

	int matchesMade = 0;
	CCountingObject* lastMatch = nullptr;
	uint32_t started = 0;
	int taskKind = 0;
	int taskStatus = 0;
	int entryState = 0;
	// Starts at -1, a value no test expects, so a mode seen later must have come through
	// BeginEntry.
	int entryMode = -1;
	std::string matchName;
	std::string storedToken;
	std::string written;
};

// Loaded scenes by name checksum; the switched-on ones are recorded.
class CFakeScenes final : public Net::ISessionScenes
{
public:
	// Only a successful switch is recorded; a checksum missing from loaded leaves switchedOn
	// untouched and answers false.
	bool SwitchSceneOn(uint32_t name) override
	{
		if (std::find(loaded.begin(), loaded.end(), name) == loaded.end())
			return false;
		switchedOn.push_back(name);
		return true;
	}
	std::vector<uint32_t> loaded;
	std::vector<uint32_t> switchedOn;
};

// One network node with a session manager on top, and a script that receives the answers. Members
// are built in declaration order, so sessions has to stay below net, online and scenes, which its
// initialiser uses; it is also destroyed before them.
struct SSessions
{
	SNetwork net{1};
	CFakeOnline online;
	CFakeScenes scenes;
	Net::CSessionManager sessions{net[0].manager, online, scenes};
	Script::CScript caller;

	SSessions()
	{
		// The script body is a lone end-of-file token, as the script is needed only to carry
		// parameters. The array is static so that the bytes outlive this constructor.
		static constexpr uint8_t kTokens[] = {static_cast<uint8_t>(Script::EToken::EndOfFile)};
		caller.SetScript(0x1234abcd, Script::TokenBytes(kTokens), nullptr, nullptr);
	}

	// Commands leave their results in the calling script's parameters. Clearing these first keeps
	// a result of an earlier command from passing for one of this command; ResultChecksum and
	// ResultString then read what was added.
	bool Run(uint32_t target, uint32_t command, Script::CStruct* params = nullptr)
	{
		caller.GetParams()->Clear();
		return sessions.RunCommand(target, command, params, &caller);
	}
	uint32_t ResultChecksum(uint32_t name) const
	{
		// Initialised so that an absent result compares unequal to the checksums the tests expect,
		// none of which is 0.
		uint32_t value = 0;
		caller.GetParams()->GetChecksum(name, &value);
		return value;
	}
	std::string ResultString(uint32_t name) const
	{
		// Starts as an empty string rather than null, because building a std::string from a null
		// pointer is undefined.
		const char* text = "";
		caller.GetParams()->GetString(name, &text);
		return text;
	}
};

// The steps build on each other: the same commands are sent before the match exists, while it
// exists and after it is gone, and the answers must follow that state.
TEST(SessionManager, ServiceObjectsAndRouting)
{
	SSessions s;
	constexpr uint32_t kMatch = 0x85a43afa;
	// Without a match the match's commands answer false.
	EXPECT_FALSE(s.Run(kMatch, 0x1234));
	// The same command is sent again once the match has been made and then answers true, so its
	// answer tells whether there is a match.
	EXPECT_FALSE(s.Run(0, 0x3ccf364a));
	EXPECT_TRUE(s.Run(0, 0x58e4aaf9));
	// A repeated init still answers true but reuses the existing object: matchesMade and inits
	// both stay at 1.
	EXPECT_TRUE(s.Run(0, 0x58e4aaf9));
	EXPECT_EQ(s.online.matchesMade, 1);
	EXPECT_EQ(s.online.lastMatch->inits, 1);
	EXPECT_TRUE(s.Run(0, 0x3ccf364a));
	EXPECT_TRUE(s.Run(kMatch, 0x1234));
	// Exactly one entry: the commands sent to target 0 were handled by the manager itself and not
	// passed on to the match.
	EXPECT_EQ(s.online.lastMatch->commands, std::vector<uint32_t>{0x1234});
	// Ends the match. From here on lastMatch must not be followed, as the manager no longer holds
	// the object it pointed to.
	EXPECT_TRUE(s.Run(0, 0x758fc96b));
	EXPECT_EQ(s.sessions.GetMatch(), nullptr);
	// A service the online layer cannot make: the init says no.
	EXPECT_FALSE(s.Run(0, 0x78e773cb));
	EXPECT_FALSE(s.Run(0x1804a7c4, 0x1234)) << "no voice channel";
	EXPECT_FALSE(s.Run(0, 0xfa4e5e5a));
	EXPECT_TRUE(s.Run(0, 0x0badf00d)) << "an unknown command does nothing";

	// Without a target parameter NetSessionFunc runs the manager's commands.
	s.net[0].manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal, u"Me"));
	// This call bypasses Run, so the command travels inside the structure under 0xbd09544c and the
	// caller's parameters have to be cleared by hand. The answer counts the one player just added.
	Script::CStruct params;
	params.AddChecksum(0xbd09544c, 0xf8d7c4f9);
	s.caller.GetParams()->Clear();
	EXPECT_TRUE(s.sessions.NetSessionFunc(&params, &s.caller));
	int32_t players = 0;
	EXPECT_TRUE(s.caller.GetParams()->GetInteger(0x99a30c62, &players));
	EXPECT_EQ(players, 1);
}

// The scene-switch command switches on the loaded scene its string names (by the name's checksum); a name no
// loaded scene has switches nothing. Either way the command answers true.
TEST(SessionManager, SceneSwitch)
{
	SSessions s;
	constexpr uint32_t kSceneSwitch = 0x6b101381;
	s.scenes.loaded = {Crc::NameChecksum("zub_arena"), Crc::NameChecksum("zub_arena_sky")};
	// The second case differs from the loaded name only in letter case and must still match, since
	// name checksums ignore case. The last shows that a miss leaves the list empty.
	const struct
	{
		const char* name;
		std::vector<uint32_t> switchedOn;
	} cases[] = {
	    {"zub_arena_sky", {Crc::NameChecksum("zub_arena_sky")}},
	    {"ZUB_Arena", {Crc::NameChecksum("zub_arena")}},
	    {"no_such_scene", {}},
	};
	for (const auto& entry : cases)
	{
		// Each case must see only its own switching, otherwise the scene from the case before
		// would still be listed.
		s.scenes.switchedOn.clear();
		Script::CStruct params;
		params.AddString(0xba7aeafd, entry.name);
		EXPECT_TRUE(s.Run(0, kSceneSwitch, &params)) << entry.name;
		EXPECT_EQ(s.scenes.switchedOn, entry.switchedOn) << entry.name;
	}
}

// This platform makes no voice channel: its commands start nothing, and the voice subsystem's message 107 goes from
// the server to every connection and changes nothing where it arrives.
TEST(SessionManager, NoVoiceChannelOnThisPlatform)
{
	// Two nodes are needed here, a host and a guest, so the manager is built by hand instead of
	// through SSessions, which has a single node.
	SNetwork net(2);
	CFakeOnline online;
	CFakeScenes scenes;
	Net::CSessionManager sessions(net[0].manager, online, scenes);
	Script::CStruct voice;
	voice.AddChecksum(0x50ce6651, Net::App::kVoiceSubsystem);
	const struct
	{
		uint32_t target;
		uint32_t command;
		bool answer;
	} commands[] = {
	    {0, 0x14483c50, true}, // voice_init: the platform makes no channel, so nothing starts
	    {0, 0x1326b416, true}, // voice_uninit: nothing to end
	    {0x1804a7c4, 0x1234, false},
	    {0, 0x6a15b09b, true}, // without a server nothing is sent
	};
	// The caller is null because only the true or false answer matters. This loop has to run
	// before the server is started below, as its last entry expects that nothing can be sent yet.
	for (const auto& entry : commands)
		EXPECT_EQ(sessions.RunCommand(entry.target, entry.command, &voice, nullptr), entry.answer) << entry.command;

	GameNet::CCommonGameNetManager& host = net[0].manager;
	GameNet::CCommonGameNetManager& guest = net[1].manager;
	// Bring the host up fully before the guest tries to join: mode, server, host player, then open
	// joins. Only a guest that has completed its join can receive the message.
	host.SetNetworkMode(1);
	host.SetServerMode(true);
	Net::App* server = host.StartServer(false);
	ASSERT_NE(server, nullptr);
	host.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal | GameNet::kPlayerHost, u"Host"));
	host.SetJoinsOpen(1);
	guest.SetNetworkMode(1);
	ASSERT_NE(guest.CreateClient(false, false, 0), nullptr);
	guest.JoinServer(GameNetTestSupport::ServerAddress(*server), 0);
	ASSERT_TRUE(net.StepUntil([&] { return guest.IsJoinComplete(); }, 60));
	// Collects a copy of each payload that reaches the guest. The listener captures nothing and
	// finds this vector through record.data, which is the pointer given to AddHandler.
	std::vector<std::vector<uint8_t>> heard;
	const auto listen = [](Net::MsgRecord& record)
	{
		static_cast<std::vector<std::vector<uint8_t>>*>(record.data)
		    ->emplace_back(record.payload, record.payload + record.length);
		// Continue leaves the message free to go on to further handlers, so listening does not
		// alter how it is processed.
		return static_cast<int>(Net::kResultContinue);
	};
	// After the transport's own handler, which finds no voice channel and lets the message go on.
	guest.GetClient(0)->AddHandler(Net::kMsgSessionChannel, listen, 255, &heard, 0);
	// Taken right before the command with no network step between, because the message carries the
	// server's network time plus 10000 and the bytes are compared exactly.
	const uint32_t time = net[0].net.GetNetworkTime() + 10000;
	EXPECT_TRUE(sessions.RunCommand(0, 0x6a15b09b, &voice, nullptr));
	ASSERT_TRUE(net.StepUntil([&] { return !heard.empty(); }, 30));
	// Twelve bytes, three 32-bit values with the low byte first: 0x1804a7c4, the target the voice
	// commands use, then the time, then 1. At network time 500 the time would be 10500, or 0x2904,
	// sent as 04 29 00 00.
	EXPECT_EQ(heard.front(),
	          (std::vector<uint8_t>{0xc4, 0xa7, 0x04, 0x18, static_cast<uint8_t>(time), static_cast<uint8_t>(time >> 8),
	                                static_cast<uint8_t>(time >> 16), static_cast<uint8_t>(time >> 24), 1, 0, 0, 0}));
	// The message was taken as valid: the guest counted no drop, and receiving it did not create a
	// voice channel.
	EXPECT_EQ(guest.GetClient(0)->GetDroppedCount(), 0u);
	EXPECT_EQ(net[1].net.GetVoiceChannel(), nullptr);
}

TEST(SessionManager, OnlineCommandAnswers)
{
	SSessions s;
	struct STask
	{
		int kind;
		int status;
		const char* name;
		const char* state;
	};
	// Kind and status are turned into text separately. Kind 9 has no name of its own and falls
	// back to UNKNOWN, while statuses 0, 1 and 2 give PENDING, DONE and FAILED.
	const STask tasks[] = {{0, 0, "IDLE", "PENDING"}, {8, 1, "STOP_NETWORK", "DONE"}, {9, 2, "UNKNOWN", "FAILED"}};
	for (const STask& t : tasks)
	{
		s.online.taskKind = t.kind;
		s.online.taskStatus = t.status;
		EXPECT_TRUE(s.Run(0, 0x65d07030));
		EXPECT_EQ(s.ResultString(0xb0f2dde0), t.name);
		EXPECT_EQ(s.ResultString(0x65371351), t.state);
	}
	// States 0 and 3 share one answer, so a script cannot tell them apart; the other four each
	// have their own checksum.
	const std::pair<int, uint32_t> states[] = {{1, 0x38a928f5}, {2, 0xed87f6b1}, {3, 0xdfc07b3c},
	                                           {0, 0xdfc07b3c}, {4, 0xb94fe5dd}, {5, 0x2046b467}};
	for (const auto& [state, checksum] : states)
	{
		s.online.entryState = state;
		s.Run(0, 0x2efd514a);
		EXPECT_EQ(s.ResultChecksum(0x4f8999d1), checksum) << state;
	}
	// matchName is still empty here, and an empty name is reported as the checksum of a fixed
	// marker text. With a name set, the checksum of that name comes back instead.
	s.Run(0, 0x93d9023f);
	EXPECT_EQ(s.ResultChecksum(0x02a261dc), Crc::GenerateChecksumValue("&CantMatch&"));
	s.online.matchName = "zubber";
	s.Run(0, 0x93d9023f);
	EXPECT_EQ(s.ResultChecksum(0x02a261dc), Crc::GenerateChecksumValue("zubber"));
	// The fake's GetAutoLogin always says 2, and the command turns that number into a checksum for
	// the script.
	s.Run(0, 0x828c9206);
	EXPECT_EQ(s.ResultChecksum(0x81004140), 0x63683c2eu);
	Script::CStruct entry;
	// The script names the entry mode by checksum and the manager translates it to a number, here
	// 5, before calling BeginEntry.
	entry.AddChecksum(0x5b0c5694, 0x044f479a);
	s.Run(0, 0x2f430c1d, &entry);
	EXPECT_EQ(s.online.entryMode, 5);
	Script::CStruct start;
	// The script checksum is handed to StartNetwork unchanged, so any number will do for the test.
	start.AddChecksum(0x86068bd9, 0x777);
	s.Run(0, 0x18a3aa6f, &start);
	EXPECT_EQ(s.online.started, 0x777u);
}

// Covers both sources of the token: one read back from storage, and one made and written when
// storage has none.
TEST(SessionManager, ProfileToken)
{
	SSessions s;
	s.online.storedToken = "ABCD1234EFGH5678";
	// Storage holds the 16 bare characters; the dashes are added only for display.
	EXPECT_EQ(s.sessions.ProfileToken(), "ABCD-1234-EFGH-5678");
	EXPECT_TRUE(s.online.written.empty()) << "a token read back is used as stored";
	s.online.storedToken.clear();
	// Fixing the seed makes the generated token the same on each run. It has to be set before
	// ProfileToken is called.
	s.sessions.SetTokenSeed(99);
	const std::string made = s.sessions.ProfileToken();
	// 16 characters in groups of four take 3 dashes, hence 19 shown against 16 written.
	ASSERT_EQ(made.size(), 19u);
	ASSERT_EQ(s.online.written.size(), 16u);
	for (size_t i = 0; i < made.size(); ++i)
	{
		// Each group plus its dash spans five places, so the dashes sit at indexes 4, 9 and 14.
		if (i % 5 == 4)
			EXPECT_EQ(made[i], '-');
		else
			EXPECT_TRUE((made[i] >= 'A' && made[i] <= 'Z') || (made[i] >= '0' && made[i] <= '9')) << made;
	}
	EXPECT_TRUE(s.Run(0, 0x4b0da1f6));
	EXPECT_EQ(s.ResultString(0xa0c85ec4).size(), 19u);
}

TEST(NetworkPreferences, RecordsAndStoredCopies)
{
	// Declared outside the inner block so that it outlives the first network and plays the part of
	// storage kept between two runs.
	GameNetTestSupport::CMemoryPrefsStore store;
	Script::CStruct defaults;
	Script::CStruct players;
	players.AddChecksum(Prefs::kChecksumMember, Crc::GenerateChecksumValue("num_2"));
	defaults.AddStructure(GameNet::CCommonGameNetManager::kPrefNumPlayers, &players);
	Script::CStruct slots;
	slots.AddInteger(Prefs::kValue, 0);
	defaults.AddStructure(GameNet::CCommonGameNetManager::kPrefPrivateSlots, &slots);
	{
		SNetwork net(1, &store);
		GameNet::CCommonGameNetManager& manager = net[0].manager;
		Prefs::Preferences& prefs = manager.GetPreferences();
		// The appended defaults create the records. SetPreference only changes records that exist,
		// so an unknown name is refused and stays unknown.
		prefs.AppendPreferences(&defaults);
		EXPECT_TRUE(prefs.LoadDefaults(0x12345678)) << "a global that does not exist";
		EXPECT_FALSE(prefs.SetPreference(0x0bad0bad, &slots));
		EXPECT_EQ(prefs.GetPreference(0x0bad0bad), nullptr) << "never made by a set";
		// A null structure is accepted for a preference that exists, unlike a set on an unknown
		// one.
		EXPECT_TRUE(prefs.SetPreference(GameNet::CCommonGameNetManager::kPrefPrivateSlots, nullptr));
		manager.SetMaxPlayers(6);
		manager.SetPrivateSlots(3);
		EXPECT_EQ(manager.GetMaxPlayers(), 6);
		// SetMaxPlayers works through the preference record, so the display text follows the new
		// number.
		EXPECT_EQ(prefs.GetPreferenceText(GameNet::CCommonGameNetManager::kPrefNumPlayers, Prefs::kUiString),
		          std::u16string(u"6 Players"));

		uint8_t bytes[512];
		// WritePreferences returns the number of bytes used, or 0 when they do not fit.
		// ReadPreferences answers null for a block that ends too early, even by a single byte.
		const int size = prefs.WritePreferences(bytes, sizeof bytes);
		ASSERT_GT(size, 0);
		Prefs::Preferences copy;
		ASSERT_NE(copy.ReadPreferences(bytes, bytes + size), nullptr);
		EXPECT_EQ(copy.GetPreferenceInt(GameNet::CCommonGameNetManager::kPrefPrivateSlots, Prefs::kValue), 3);
		EXPECT_EQ(copy.ReadPreferences(bytes, bytes + size - 1), nullptr) << "cut short";
		EXPECT_EQ(prefs.WritePreferences(bytes, 4), 0) << "too small a buffer";
	}
	// One stored text for each of the two preferences, however often each was set.
	EXPECT_EQ(store.texts.size(), 2u);

	// The next run starts from the defaults and takes the stored records over them; a broken copy is ignored.
	store.texts.at("Network.Pref.1cb2a6b0") = "zz";
	// The same store with a fresh manager. The defaults go in first so that the stored values can
	// replace them.
	SNetwork net(1, &store);
	GameNet::CCommonGameNetManager& manager = net[0].manager;
	manager.GetPreferences().AppendPreferences(&defaults);
	// Only the private slots count as loaded. They come back as the stored 3 instead of the
	// default 0, while the player limit, whose copy was spoilt, stays at the default num_2 and not
	// the 6 set earlier.
	EXPECT_EQ(manager.GetPreferences().LoadStored(store), 1);
	EXPECT_EQ(manager.GetPrivateSlots(), 3);
	EXPECT_EQ(manager.GetMaxPlayers(), 2);
}

TEST(NetScriptFunctions, SwitchesForward)
{
	SNetwork net(1);
	CFakeOnline online;
	CFakeScenes scenes;
	Net::CSessionManager sessions(net[0].manager, online, scenes);
	GameNet::CNetScriptFunctions functions(net[0].manager, sessions);
	GameNet::CCommonGameNetManager& manager = net[0].manager;

	Script::CStruct mode;
	// Name 0 is the unnamed parameter, the way a script passes a bare value. 2 selects internet
	// mode.
	mode.AddInteger(0, 2);
	EXPECT_TRUE(functions.SetNetworkMode(&mode, nullptr));
	EXPECT_TRUE(functions.InInternetMode(nullptr, nullptr));
	Script::CStruct three;
	three.AddInteger(0, 3);
	functions.SetNetworkMode(&three, nullptr);
	EXPECT_TRUE(manager.InInternetMode()) << "3 changes nothing";
	// Without parameters the server mode is switched on; turning it off takes the unnamed checksum
	// used below.
	functions.SetServerMode(nullptr, nullptr);
	EXPECT_TRUE(functions.OnServer(nullptr, nullptr));
	Script::CStruct off;
	off.AddChecksum(0, 0xd443a2bc);
	functions.SetServerMode(&off, nullptr);
	EXPECT_FALSE(functions.OnServer(nullptr, nullptr));

	Script::CStruct four;
	// The player count is passed as a checksum, not as an integer.
	four.AddChecksum(0, 0x1fa67c3d);
	EXPECT_TRUE(functions.NumPlayersAllowed(&four, nullptr));
	EXPECT_TRUE(functions.ObserversAllowed(nullptr, nullptr));
	EXPECT_FALSE(functions.IsPendingPlayer(nullptr, nullptr));
	EXPECT_FALSE(functions.GameIsOver(nullptr, nullptr));
	functions.MarkGameOver(nullptr, nullptr);
	EXPECT_TRUE(functions.GameIsOver(nullptr, nullptr));

	Script::CStruct setup;
	// The script to run is named by a parameter, and the node's script recorder shows that it ran
	// exactly once.
	setup.AddChecksum(0x2d8a8860, 0x5151);
	EXPECT_TRUE(functions.TestNetSetup(&setup, nullptr));
	EXPECT_EQ(net[0].scripts.Count(0x5151), 1);

	// The surveyor: a local player that is no observer may survey, once.
	EXPECT_FALSE(functions.EnterSurveyorMode(nullptr, nullptr));
	manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal, u"Me"));
	EXPECT_TRUE(functions.EnterSurveyorMode(nullptr, nullptr));
	EXPECT_TRUE(functions.IsSurveying(nullptr, nullptr));
	EXPECT_FALSE(functions.EnterSurveyorMode(nullptr, nullptr));
	EXPECT_TRUE(functions.ExitSurveyorMode(nullptr, nullptr));
	EXPECT_FALSE(functions.IsSurveying(nullptr, nullptr));
}

// The switches read from the network preferences: each is true only while its preference's chosen option is the
// one it asks for (DeviceChosen: while the device type is anything but none).
TEST(NetScriptFunctions, PreferenceSwitches)
{
	using namespace Crc::literals;
	using Switch = bool (GameNet::CNetScriptFunctions::*)(Script::CStruct*, Script::CScript*);
	constexpr uint32_t kOn = 0xf81bc89b;
	// One row per switch. The member function pointer lets the same steps run on each of them.
	struct SCase
	{
		const char* what;
		Switch function;
		uint32_t preference;
		uint32_t asked; // the option that makes the switch true
	};
	const SCase cases[] = {
	    {"AutoDNS", &GameNet::CNetScriptFunctions::AutoDNS, "auto_dns"_crc, kOn},
	    {"UsingDefaultMasterServers", &GameNet::CNetScriptFunctions::UsingDefaultMasterServers, 0xe7a3cb08, kOn},
	    {"UsingDHCP", &GameNet::CNetScriptFunctions::UsingDHCP, 0xbb2eb924, "ip_dhcp"_crc},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Everything is built anew for each case, since the first check needs a manager that does
		// not have the preference yet.
		SNetwork net(1);
		CFakeOnline online;
		CFakeScenes scenes;
		Net::CSessionManager sessions(net[0].manager, online, scenes);
		GameNet::CNetScriptFunctions functions(net[0].manager, sessions);
		EXPECT_FALSE((functions.*c.function)(nullptr, nullptr)) << "no such preference";
		Script::CStruct record;
		record.AddChecksum(Prefs::kChecksumMember, c.asked);
		Script::CStruct prefs;
		prefs.AddStructure(c.preference, &record);
		net[0].manager.GetPreferences().AppendPreferences(&prefs);
		EXPECT_TRUE((functions.*c.function)(nullptr, nullptr));
		// The record is reused with another option. SetPreference can be used now because the
		// append above made the preference.
		record.AddChecksum(Prefs::kChecksumMember, "something_else"_crc);
		EXPECT_TRUE(net[0].manager.GetPreferences().SetPreference(c.preference, &record));
		EXPECT_FALSE((functions.*c.function)(nullptr, nullptr));
	}

	SNetwork net(1);
	CFakeOnline online;
	CFakeScenes scenes;
	Net::CSessionManager sessions(net[0].manager, online, scenes);
	GameNet::CNetScriptFunctions functions(net[0].manager, sessions);
	Script::CStruct device;
	// DeviceChosen works the other way round: it is false for this one option and true for
	// another, so both sides are checked.
	device.AddChecksum(Prefs::kChecksumMember, "device_none"_crc);
	Script::CStruct prefs;
	prefs.AddStructure("device_type"_crc, &device);
	net[0].manager.GetPreferences().AppendPreferences(&prefs);
	EXPECT_FALSE(functions.DeviceChosen(nullptr, nullptr));
	device.AddChecksum(Prefs::kChecksumMember, "device_broadband"_crc);
	EXPECT_TRUE(net[0].manager.GetPreferences().SetPreference("device_type"_crc, &device));
	EXPECT_TRUE(functions.DeviceChosen(nullptr, nullptr));
}

// The game's read-outs: the leaderboard value both ways, this user's id in two halves, the opponent's name.
TEST(NetScriptFunctions, GameReadOuts)
{
	using namespace Crc::literals;
	constexpr uint32_t kPacked = 0xdd3ff644;
	SSessions s;
	GameNetTestSupport::SMachine& node = s.net[0];
	// A separate manager is built to give it a known user id. The script functions read from this
	// one, not from the manager inside s.net[0], so players must be added here to be seen.
	GameNet::CCommonGameNetManager manager(GameNet::SGameNetServices{
	    node.net, node.scripts, node.host, nullptr, GameNetTestSupport::SMachine::Lan(), 0x1122334455667788ull});
	GameNet::CNetScriptFunctions functions(manager, s.sessions);
	const auto result = [&](uint32_t name)
	{
		// -1 survives when the lookup finds nothing, which is how the cases express a result that
		// was not added.
		int32_t value = -1;
		s.caller.GetParams()->GetInteger(name, &value);
		return value;
	};

	struct SCase
	{
		const char* what;
		std::vector<std::pair<uint32_t, int32_t>> args;
		std::vector<std::pair<uint32_t, int32_t>> results; // -1: not added
	};
	// Wins take the high 16 bits and losses are stored in the low 16 as 0xFFFF minus the count: 3
	// wins and 1 loss give 0x0003FFFE. Read as unsigned, more wins, or equal wins with fewer
	// losses, make a larger number. In the high-bit case the wins must come out as 0xFFFF, not
	// sign-extended to -1.
	const SCase cases[] = {
	    {"pack", {{"win"_crc, 3}, {"lose"_crc, 1}}, {{kPacked, 0x0003FFFE}}},
	    {"unpack", {{kPacked, 0x0003FFFE}}, {{"win"_crc, 3}, {"lose"_crc, 1}}},
	    {"unpack, high bit",
	     {{kPacked, static_cast<int32_t>(0xFFFF0000u)}},
	     {{"win"_crc, 0xFFFF}, {"lose"_crc, 0xFFFF}}},
	    {"the packed value wins", {{kPacked, 0x00020000}, {"win"_crc, 9}, {"lose"_crc, 9}}, {{"win"_crc, 2}}},
	    {"lose missing", {{"win"_crc, 3}}, {{kPacked, -1}}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		Script::CStruct args;
		for (const auto& [name, value] : c.args)
			args.AddInteger(name, value);
		s.caller.GetParams()->Clear();
		// Answers true even when a part is missing; a script notices that only by the absent
		// result.
		EXPECT_TRUE(functions.GetLeaderboardWinLoseValue(&args, &s.caller));
		for (const auto& [name, value] : c.results)
			EXPECT_EQ(result(name), value);
	}

	s.caller.GetParams()->Clear();
	functions.GetNetID(nullptr, &s.caller);
	// The low 32 bits come first and the high 32 bits second, because a script integer cannot hold
	// the whole 64-bit id.
	EXPECT_EQ(static_cast<uint32_t>(result("net_id_first"_crc)), 0x55667788u);
	EXPECT_EQ(static_cast<uint32_t>(result("net_id_second"_crc)), 0x11223344u);

	const auto opponent = [&]
	{
		s.caller.GetParams()->Clear();
		functions.GetOpponentGamertag(nullptr, &s.caller);
		const char16_t* name = nullptr;
		// The marker text separates a name that was never added from one added empty. With no
		// players the name is added but empty.
		return s.caller.GetParams()->GetLocalString("name"_crc, &name) ? std::u16string(name) : u"(none)";
	};
	EXPECT_EQ(opponent(), u"");
	manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerLocal, u"Me"));
	manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(GameNet::kPlayerObserver, u"Watcher"));
	manager.AddPlayer(std::make_unique<GameNet::CCommonPlayerInfo>(0, u"Rival"));
	// The local player is skipped and the first other player in order of joining is taken, so
	// Watcher comes before Rival.
	EXPECT_EQ(opponent(), u"Watcher") << "observers count";
}

} // namespace SessionManagerTests
