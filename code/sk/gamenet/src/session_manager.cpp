// The session manager: NetSessionFunc's routing, the manager's own commands, the online account commands, the
// profile token and the voice subsystem's message 107.
#include "sk/gamenet/session_manager.h"

#include <algorithm>
#include <random>

#include "core/crc.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "sk/gamenet/common_manager.h"

namespace Net
{
namespace SessionManagerDetail
{
namespace
{

// These four are the checksummed keys under which a script's structure holds the command, the
// target object, the command's own parameters and, for one manager command, a scene name.
constexpr uint32_t kFunc = 0xbd09544c;
constexpr uint32_t kObj = 0xb9992b93;
constexpr uint32_t kParams = 0x7031f10c;
constexpr uint32_t kSceneName = 0xba7aeafd;

enum Target : uint32_t
{
	kTargetVoice = 0x1804a7c4,
	kTargetSession = 0x2fbb2a2b,
	kTargetMotD = 0x55f09a93,
	kTargetMatch = 0x85a43afa,
	kTargetStats = 0xa8b89855,
};

// Each byte becomes one UTF-16 unit, so no multi-byte sequence is decoded. The step through
// uint8_t matters where char is signed: byte 0xE9 must become 0x00E9, not the sign-extended
// 0xFFE9.
std::u16string Widen(const std::string& text)
{
	std::u16string wide;
	for (char c : text)
		wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
	return wide;
}

} // namespace
} // namespace SessionManagerDetail

const char* OnlineTaskName(int kind)
{
	// The order is the task kind's numbering, 0 to 8. A new name needs the upper bound in the
	// return below raised with it, or it reads as UNKNOWN.
	static const char* const kNames[] = {"IDLE",           "START_NETWORK",  "CHECK_DNS",
	                                     "CREATE_ACCOUNT", "LOGIN_ACCOUNT",  "CHANGE_ACCOUNT",
	                                     "RESET_ACCOUNT",  "DELETE_ACCOUNT", "STOP_NETWORK"};
	return kind >= 0 && kind <= 8 ? kNames[kind] : "UNKNOWN";
}

// ---- The session manager

CSessionManager::CSessionManager(GameNet::CCommonGameNetManager& gameNet, IOnlineServices& online,
                                 ISessionScenes& scenes)
    : m_gameNet(gameNet), m_online(online), m_scenes(scenes), m_tokenSeed(gameNet.Now())
{
}

// The slots go through UninitObject so that objects still held get their Shutdown before they are
// destroyed; letting the unique_ptrs free them would skip it.
CSessionManager::~CSessionManager()
{
	UninitObject(m_match);
	UninitObject(m_stats);
	UninitObject(m_motd);
}

// Unpacks a script call and passes it on. The command is required, but the target is not: without
// one it is 0, which RunCommand hands to the manager's own commands.
bool CSessionManager::NetSessionFunc(Script::CStruct* params, Script::CScript* script)
{
	using namespace SessionManagerDetail;
	const uint32_t command = Script::Lib::ReadChecksum(params, kFunc, 0, Script::Lib::ENeed::Required);
	const uint32_t target = Script::Lib::ReadChecksum(params, kObj, 0);
	Script::CStruct* commandParams = Script::Lib::ReadStructure(params, kParams);
	return RunCommand(target, command, commandParams, script);
}

bool CSessionManager::AcceptedGameInvite(Script::CStruct*, Script::CScript*) { return m_online.HasGameInvite(); }

bool CSessionManager::IsNetAllowed(Script::CStruct*, Script::CScript*) { return true; }

bool CSessionManager::RunCommand(uint32_t target, uint32_t command, Script::CStruct* params, Script::CScript* script)
{
	using namespace SessionManagerDetail;
	switch (target)
	{
	case kTargetVoice:
		// No voice channel on this platform.
		return false;
	case kTargetSession:
		return m_online.SessionCommand(command, params, script);
	case kTargetMotD:
		// The target objects exist only between their init and uninit commands, so a command sent
		// to an empty slot answers false and goes no further.
		return m_motd != nullptr && m_motd->Command(command, params, script);
	case kTargetMatch:
		return m_match != nullptr && m_match->Command(command, params, script);
	case kTargetStats:
		return m_stats != nullptr && m_stats->Command(command, params, script);
	default:
		return ManagerCommand(command, params, script);
	}
}

// Serves the match, stats and message slots alike: the member pointer says which factory of the
// online services fills the slot. A slot already filled answers true without a second Init.
bool CSessionManager::InitObject(std::unique_ptr<CSessionObject>& slot,
                                 std::unique_ptr<CSessionObject> (IOnlineServices::*make)())
{
	if (slot != nullptr)
		return true;
	slot = (m_online.*make)();
	// Without an object nothing was started: the answer says so.
	return slot != nullptr && slot->Init();
}

// Shutdown runs while the slot still owns the object. The slot is null afterwards, so a repeated
// call does nothing and a later InitObject makes a new object.
void CSessionManager::UninitObject(std::unique_ptr<CSessionObject>& slot)
{
	if (slot == nullptr)
		return;
	slot->Shutdown();
	slot.reset();
}

bool CSessionManager::ManagerCommand(uint32_t command, Script::CStruct* params, Script::CScript* script)
{
	switch (command)
	{
	case 0x14483c50:
		// voice_init: this platform's factory of voice channels answers none, so no channel is made and none is
		// started; as with any command with nothing to do, the answer is true.
		return true;
	case 0x1326b416: // voice_uninit
		return true;
	case 0x58e4aaf9: // match_init
		return InitObject(m_match, &IOnlineServices::CreateMatch);
	case 0x758fc96b:
		UninitObject(m_match);
		return true;
	case 0x78e773cb: // stats_init
		return InitObject(m_stats, &IOnlineServices::CreateStats);
	case 0x67f0d769:
		UninitObject(m_stats);
		return true;
	case 0x6b20e5b3: // motd_init
		return InitObject(m_motd, &IOnlineServices::CreateMotD);
	case 0x997a0121:
		UninitObject(m_motd);
		return true;
	// Answers only whether the match slot is filled; the object itself is not asked.
	case 0x3ccf364a: // match_started
		return m_match != nullptr;
	case 0x1ccf621a:
		return m_online.CurrentSessionPassive();
	case 0x4b0da1f6:
	{
		const std::string token = ProfileToken();
		Script::Lib::CResults(script).AddString(0xa0c85ec4, token.c_str());
		return true;
	}
	case 0x6a15b09b:
		SendVoiceSubsystem(Script::Lib::ReadChecksum(params, 0x50ce6651, 0, Script::Lib::ENeed::Required));
		return true;
	case 0x6b101381:
	{
		// The scene named by the string (required) is switched on; a name no loaded scene has switches nothing.
		const char* name =
		    Script::Lib::ReadString(params, SessionManagerDetail::kSceneName, nullptr, Script::Lib::ENeed::Required);
		// The name can still be null although it is marked as required, and a null must not reach
		// the checksum. The command answers true either way.
		if (name != nullptr)
			m_scenes.SwitchSceneOn(Crc::NameChecksum(name));
		return true;
	}
	case 0xf8d7c4f9:
		Script::Lib::CResults(script).AddInteger(0x99a30c62, m_gameNet.GetNumPlayers());
		return true;
	// Needs its own case: left to the default it would end in OnlineCommand, which answers true to
	// commands it doesn't know.
	case 0xfa4e5e5a:
		return false;
	default:
		return OnlineCommand(command, params, script);
	}
}

bool CSessionManager::OnlineCommand(uint32_t command, Script::CStruct* params, Script::CScript* script)
{
	Script::Lib::CResults results(script);
	// Turns a script's checksum into the number the online services expect. A missing key or a
	// value not in the table gives 0, the same as an entry that is listed with 0.
	const auto mapChecksum = [params](uint32_t key, std::initializer_list<std::pair<uint32_t, int>> table)
	{
		const uint32_t value = Script::Lib::ReadChecksum(params, key, 0);
		for (const auto& [checksum, mode] : table)
			if (checksum == value)
				return mode;
		return 0;
	};
	switch (command)
	{
	case 0x18a3aa6f:
		// A call without parameters or without this key stores 0, which also replaces the script
		// of an earlier call.
		m_completionScript = params != nullptr ? Script::Lib::ReadChecksum(params, 0x86068bd9, 0) : 0;
		m_online.StartNetwork(m_completionScript);
		return true;
	case 0x605c9c2e:
		m_online.AccountRequest();
		return true;
	case 0x8b0996c8:
		m_online.CommitEntries();
		return true;
	case 0xb3a02159:
		m_online.StopAndReset();
		return true;
	case 0x5e21d42e:
		return m_online.IsOnlineReady();
	case 0x61e3a218:
		return m_online.IsSignedIn();
	case 0xf319bb88:
		return m_online.HasStoredUserName();
	case 0x65d07030:
	{
		results.AddString(0xb0f2dde0, OnlineTaskName(m_online.GetTaskKind()));
		const int status = m_online.GetTaskStatus();
		// Any status other than 0 and 1 is reported as FAILED.
		results.AddString(0x65371351, status == 0 ? "PENDING" : status == 1 ? "DONE" : "FAILED");
		return true;
	}
	case 0x2efd514a:
	{
		// This value stands for each entry state without a case below, such as 0 or 3.
		uint32_t state = 0xdfc07b3c;
		switch (m_online.GetEntryState())
		{
		case 1:
			state = 0x38a928f5;
			break;
		case 2:
			state = 0xed87f6b1;
			break;
		case 4:
			state = 0xb94fe5dd;
			break;
		case 5:
			state = 0x2046b467;
			break;
		default:
			break;
		}
		results.AddChecksum(0x4f8999d1, state);
		return true;
	}
	case 0x2f430c1d:
		m_online.BeginEntry(mapChecksum(
		    0x5b0c5694,
		    {{0x417bf06e, 0}, {0x8c9e6942, 1}, {0x73cba348, 2}, {0xae12f041, 3}, {0x362e6cba, 4}, {0x044f479a, 5}}));
		return true;
	case 0x5e298962:
	{
		// These numbers are not those of the entry kinds above: 0x044f479a is 6 here but 5 there,
		// and 5 is not used here.
		const int field = mapChecksum(
		    0xa40abaa7, {{0x07a1f988, 1}, {0xca3db92a, 2}, {0xe3063d19, 3}, {0x7a0f6ca3, 4}, {0x044f479a, 6}});
		std::string before;
		std::string after;
		bool active = false;
		m_online.GetEntryText(field, before, after, active);
		// The min keeps resize from padding short text with zero bytes: 300 bytes are cut to 256,
		// while 10 stay 10.
		before.resize(std::min<size_t>(before.size(), 256));
		after.resize(std::min<size_t>(after.size(), 256));
		results.AddInteger(0xb4e103fd, active ? 1 : 0);
		results.AddLocalString(0x6c4e7971, SessionManagerDetail::Widen(before).c_str());
		results.AddLocalString(0x4a4f7821, SessionManagerDetail::Widen(after).c_str());
		return true;
	}
	case 0x93d9023f:
	{
		const std::string name = m_online.CommitMatchUserName();
		// The script gets a checksum, not the text. An empty name is replaced by a fixed marker,
		// so the result is present in both cases.
		results.AddChecksum(0x02a261dc, Crc::GenerateChecksumValue(name.empty() ? "&CantMatch&" : name.c_str()));
		return true;
	}
	case 0x78a6a4ee:
		m_online.SetAutoLogin(mapChecksum(0x81004140, {{0xb0bd2b96, 1}, {0x63683c2e, 2}, {0x188eac8c, 3}}));
		return true;
	case 0x828c9206:
	{
		// The reverse of the table in the command above: entries 1 to 3 must stay in step with it.
		// Entry 0 answers for modes outside that range.
		static constexpr uint32_t kModes[] = {0xb3525e1f, 0xb0bd2b96, 0x63683c2e, 0x188eac8c};
		const int mode = m_online.GetAutoLogin();
		results.AddChecksum(0x81004140, mode >= 1 && mode <= 3 ? kModes[mode] : kModes[0]);
		return true;
	}
	case 0xfd3d85d6:
		results.AddInteger(0x9a81bbd2, m_online.GetLastAccountError());
		return true;
	case 0x91f74e6c:
		m_online.DiscardGameInvite();
		return true;
	case 0x18177db7:
		ListRemotePlayers(script);
		return true;
	case 0xde5633c1:
		DropByReference(params, 4);
		return true;
	case 0xbb582632:
		DropByReference(params, 3);
		return true;
	default:
		return true;
	}
}

// Returns the stored token, or makes and stores one of 16 characters. Only the returned text has
// dashes; the stored one stays plain.
std::string CSessionManager::ProfileToken()
{
	std::string token;
	if (!m_online.ReadProfileToken(token) || token.empty())
	{
		// The seed is fixed in the constructor and the generator starts afresh here, so one
		// manager makes the same token each time it has to make one.
		std::mt19937 random(m_tokenSeed);
		// A failed read may have left text behind, which would otherwise come before the new
		// characters.
		token.clear();
		for (int i = 0; i < 16; ++i)
			token.push_back(random() % 2 == 0 ? static_cast<char>('A' + random() % 26)
			                                  : static_cast<char>('0' + random() % 10));
		m_online.WriteProfileToken(token);
	}
	std::string grouped;
	for (size_t i = 0; i < token.size(); ++i)
	{
		// A dash goes before characters 4, 8 and 12, so 16 characters become 19, as in
		// ABCD-EFGH-IJKL-MNOP.
		if (i > 0 && i % 4 == 0)
			grouped.push_back('-');
		grouped.push_back(token[i]);
	}
	return grouped;
}

// A player reference is the player's place in the list, from 1.
void CSessionManager::ListRemotePlayers(Script::CScript*)
{
	const auto& players = m_gameNet.Players();
	for (size_t i = 0; i < players.size(); ++i)
	{
		const GameNet::CCommonPlayerInfo& player = *players[i];
		// Skipped players still count in the numbering: with a local player first and two remote
		// ones after, the references are 2 and 3. DropByReference relies on this when it indexes
		// the full list.
		if (player.IsLocalPlayer())
			continue;
		Script::CStruct params;
		params.AddLocalString(0x03c6d1ca, player.GetName().c_str());
		params.AddChecksum(0x66190a20, static_cast<uint32_t>(i + 1));
		params.AddInteger(0x5e9d11b2, static_cast<int32_t>(player.GetObjectId()));
		params.AddInteger(0x381def28, 0);
		params.AddInteger(0x1804a7c4, 0);
		params.AddChecksum(0, 0x290ec9f7);
		if (!m_gameNet.OnServer())
			params.AddChecksum(0, 0x1d944426);
		m_gameNet.GetScripts().Run(0xf0b9e57b, &params);
	}
}

// Takes the reference that ListRemotePlayers gave out. It is a place and not an identity, so it
// holds only as long as the list is unchanged.
void CSessionManager::DropByReference(Script::CStruct* params, int reason)
{
	const uint32_t reference = Script::Lib::ReadChecksum(params, 0x66190a20, 0);
	const auto& players = m_gameNet.Players();
	// 0 means no reference was given. With three players 1 to 3 pass and 4 is ignored; without
	// this check the subtraction below would wrap or index past the end.
	if (reference == 0 || reference > players.size())
		return;
	GameNet::CCommonPlayerInfo& player = *players[reference - 1];
	// Both values are read before the drop, since the player's record may not outlive DropPlayer.
	const uint32_t object = player.GetObjectId();
	const bool observer = player.IsObserver();
	m_gameNet.DropPlayer(player, reason);
	if (!observer)
		m_gameNet.ReleasePlayerObject(object);
}

// Builds the message by hand: the subsystem in bytes 0 to 3, a time in bytes 4 to 7, a 1 in byte 8
// and zeros in the rest. Nothing is sent without a server or while it is being deleted.
void CSessionManager::SendVoiceSubsystem(uint32_t subsystem)
{
	Net::App* server = m_gameNet.GetServer();
	if (server == nullptr || server->IsDeleting())
		return;
	uint8_t message[Net::App::kSessionChannelSize] = {};
	const uint32_t time = m_gameNet.GetNetManager().GetNetworkTime() + 10000;
	for (int i = 0; i < 4; ++i)
	{
		// Shifting puts the lowest byte first whatever the machine's byte order: 0x11223344 is
		// laid out as 44 33 22 11.
		message[i] = static_cast<uint8_t>(subsystem >> (8 * i));
		message[4 + i] = static_cast<uint8_t>(time >> (8 * i));
	}
	message[8] = 1;
	Net::MsgDesc desc;
	desc.identifier = Net::kMsgSessionChannel;
	// The whole channel size is sent, not just the nine bytes set above, so the zero fill of the
	// array is part of the message.
	desc.length = sizeof message;
	desc.data = message;
	desc.queue = Net::kQueueSequenced;
	server->Send(Net::kTargetAll, desc);
}

std::span<const Script::SFunctionRow> CSessionManager::Rows()
{
	using M = CSessionManager;
	// Static because the returned span only points at the rows. The session commands need no rows
	// of their own, as scripts reach them through NetSessionFunc.
	static const Script::SFunctionRow rows[] = {
	    {"NetSessionFunc", Script::Member<&M::NetSessionFunc>()},
	    {"AcceptedGameInvite", Script::Member<&M::AcceptedGameInvite>()},
	    {"IsNetAllowed", Script::Member<&M::IsNetAllowed>()},
	};
	return rows;
}

} // namespace Net
