// The game's general script functions.
#include "game/general/game_functions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object.h"
#include "objects/nodes/node_access.h"
#include "render/scene/engine.h"

namespace Game
{
namespace GameFunctionsDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kPos = "pos"_crc;
constexpr uint32_t kLinks = "links"_crc;
constexpr uint32_t kLinksAlt = 0xBCEB479A;
constexpr uint32_t kPrefix = 0x6C4E7971;
constexpr uint32_t kExactPrefix = 0x80804991;
constexpr uint32_t kId = "id"_crc;
constexpr uint32_t kParams = "params"_crc;
constexpr uint32_t kObjId = "objID"_crc;
constexpr uint32_t kString = "string"_crc;
constexpr uint32_t kChecksum = "checksum"_crc;
constexpr uint32_t kValue = "value"_crc;
constexpr uint32_t kNum = "num"_crc;
constexpr uint32_t kPreferenceName = 0xA40ABAA7;
// A preference's text is kept to this many bytes.
constexpr size_t kPreferenceTextLimit = 255;
constexpr uint32_t kC1 = "c1"_crc;
constexpr uint32_t kC2 = "c2"_crc;
constexpr uint32_t kNone = "none"_crc;
constexpr uint32_t kEnterButton = 0xCF3ABB45;
constexpr uint32_t kKeepObjectOff = 0x01917DF2;
constexpr uint32_t kCasArtist = 0x2A648514;

// CreateParticleSystem: its keys, the fast kind's marks, the archetypes and creation priorities (script globals),
// and the scripts that make a system without a position.
constexpr uint32_t kParticleLocal = 0xD5928F25;
constexpr uint32_t kParticleParams = 0x96CE2EA5;
constexpr uint32_t kAttachName = 0x87FA53ED;
constexpr uint32_t kParticleType = "ParticleType"_crc;
constexpr uint32_t kFastParticleType = 0xEEA355B6;
constexpr uint32_t kClass = "class"_crc;
constexpr uint32_t kParticleObjectClass = "ParticleObject"_crc;
constexpr uint32_t kLightGroup = "LightGroup"_crc;
constexpr uint32_t kObjectType = "object_type"_crc;
constexpr uint32_t kParticleObjectType = "Particle"_crc;
constexpr uint32_t kScriptReference = "scriptreference"_crc;
constexpr uint32_t kFastArchetype = 0x13AE953B;
constexpr uint32_t kArchetype = 0x75BF4923;
constexpr uint32_t kLocalPriority = 0xE6FCFCCC;
constexpr uint32_t kPriority = 0xBBF2DDA6;
constexpr uint32_t kBone = "bone"_crc;
constexpr uint32_t kBoneAlt = 0x09DDC404;
constexpr uint32_t kFastObjId = 0x249A2FF7;
constexpr uint32_t kFastTarget = 0x31E6ECFB;
constexpr uint32_t kFastTargetParams = 0xA2A96532;
constexpr uint32_t kFastEmitter = 0xA7F6519E;
constexpr uint32_t kSpawnScript = 0x47DD9E09;
constexpr uint32_t kFastSpawnScript = 0x357AD30B;
constexpr size_t kCheatMinLength = 6;
constexpr size_t kCheatBuffer = 128;
// Twenty digits that pad a short cheat text in CheatCodeValues. They are part of the computation:
// another fill changes the values of texts shorter than twenty bytes.
constexpr char kCheatFill[] = "12345678901234567890";

// The UTF-8 form of a wide text, cut at a character boundary so that it fits `limit` bytes.
std::string ToUtf8(const char16_t* text, size_t limit)
{
	std::string out;
	for (const char16_t* c = text; *c != 0; ++c)
	{
		uint32_t code = *c;
		// Looking one unit ahead stays inside the text, because the current unit is not the zero
		// and so the next is at worst the zero itself.
		if (code >= 0xD800 && code < 0xDC00 && c[1] >= 0xDC00 && c[1] < 0xE000)
		{
			// The reverse of the surrogate split: 0xD83D and 0xDE00 give 0x3D << 10 = 0xF400, plus
			// 0x200 and 0x10000, which is U+1F600. The extra step then skips the second half of
			// the pair.
			code = 0x10000 + ((code - 0xD800) << 10) + (c[1] - 0xDC00);
			++c;
		}
		char bytes[4];
		size_t n = 0;
		if (code < 0x80)
			bytes[n++] = static_cast<char>(code);
		else if (code < 0x800)
		{
			bytes[n++] = static_cast<char>(0xC0 | (code >> 6));
			bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
		}
		else if (code < 0x10000)
		{
			bytes[n++] = static_cast<char>(0xE0 | (code >> 12));
			bytes[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
			bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
		}
		else
		{
			bytes[n++] = static_cast<char>(0xF0 | (code >> 18));
			bytes[n++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
			bytes[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
			bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
		}
		// The length is tested for the whole character before any of its bytes is added. With a
		// limit of 255 and 254 bytes written, a two-byte character ends the text at 254; shorter
		// characters after it are not tried.
		if (out.size() + n > limit)
			break;
		out.append(bytes, n);
	}
	return out;
}

// Counts 16-bit units up to the zero, so a surrogate pair counts as two. The text must end in a
// zero.
size_t WideLength(const char16_t* text)
{
	size_t n = 0;
	while (text[n] != 0)
		++n;
	return n;
}

// Nothing to do on this system.
bool Nothing(Script::CStruct*, Script::CScript*) { return true; }
// For script questions whose answer is no here, where Nothing would claim a yes.
bool Never(Script::CStruct*, Script::CScript*) { return false; }

// The network game exists only while a game-network manager runs (a pass of the entry); outside one it is not
// started.
void NotStarted(const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "game network", reason);
}

} // namespace
} // namespace GameFunctionsDetail

// ---- No network game running

bool CNoNetworkSession::StartServer()
{
	// This session answers each request with a log line and a failure or an empty result, so the
	// script functions can call the network service without first testing whether a network game
	// exists.
	GameFunctionsDetail::NotStarted("no game server starts");
	return false;
}

bool CNoNetworkSession::JoinServer(uint32_t)
{
	GameFunctionsDetail::NotStarted("no game server is joined");
	return false;
}

void CNoNetworkSession::LeaveServer() { GameFunctionsDetail::NotStarted("there is no game to leave"); }

std::vector<uint32_t> CNoNetworkSession::PlayerObjects()
{
	// The empty list makes ForEachPlayer run no script and keeps SkatersAreReady false.
	GameFunctionsDetail::NotStarted("no network player exists");
	return {};
}

bool CNoNetworkSession::IsGameReady()
{
	GameFunctionsDetail::NotStarted("no network game is ready");
	return false;
}

bool CNoNetworkSession::GetPreference(uint32_t, uint32_t*, int32_t*)
{
	// The two output values are left alone. GetPreferenceChecksum and GetPreferenceValue set
	// theirs to 0 beforehand and hand that to the script.
	GameFunctionsDetail::NotStarted("no network preference exists");
	return false;
}

bool CNoNetworkSession::SetPreference(uint32_t, const std::string&, uint32_t, int32_t)
{
	GameFunctionsDetail::NotStarted("no network preference is kept");
	return false;
}

bool CNoNetworkSession::CheckSignIn()
{
	GameFunctionsDetail::NotStarted("nobody signs in");
	return false;
}

// ---- The cheat code

std::pair<uint32_t, uint32_t> CheatCodeValues(const std::string& text)
{
	using namespace GameFunctionsDetail;
	// The buffer keeps a zero after the text: at most 127 bytes of it are used.
	const std::string t = text.substr(0, kCheatBuffer - 1);
	// Zeroing the whole buffer matters for texts longer than the fill: the byte after the text is
	// then already the end of the string.
	char buffer[kCheatBuffer] = {};
	// Copies the twenty digits with their zero. The text then goes over the start without a zero
	// of its own, so "abcdef" leaves "abcdef78901234567890", and a text of twenty bytes or more
	// hides the fill completely.
	std::memcpy(buffer, kCheatFill, sizeof kCheatFill);
	std::memcpy(buffer, t.data(), t.size());
	uint32_t h = Crc::GenerateChecksumValue(buffer);
	uint32_t s = 0;
	for (int i = 0; i < CGameFunctions::kCheatRounds; ++i)
	{
		// The decimal and its zero go over the start of the buffer; the zero becomes 'X', so the string runs on into
		// what the buffer held after it.
		const int32_t number = static_cast<int32_t>(h + static_cast<uint32_t>(i));
		// The sum wraps at 32 bits and is printed as a signed number, so it may begin with a minus
		// and takes at most eleven characters. Over "abcdef78901234567890" the number 1234 leaves
		// "1234Xf78901234567890" once its zero has become 'X'.
		const int written = std::snprintf(buffer, kCheatBuffer, "%d", number);
		buffer[written] = 'X';
		for (const char* c = buffer; *c != 0; ++c)
			s += 1023u * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
		// The checksum of this round's buffer is the base of the next round's number, so the
		// rounds depend on each other and on their order.
		h = Crc::GenerateChecksumValue(buffer);
	}
	// The first value covers the text from one third of its length on: for nine bytes it starts at
	// index 3, for seven at index 2. The second covers the buffer as the last round left it. Both
	// are mixed with the same sum.
	const uint32_t v1 = s ^ Crc::GenerateChecksumValue(t.c_str() + t.size() / 3);
	const uint32_t v2 = s ^ Crc::GenerateChecksumValue(buffer);
	return {v1, v2};
}

// ---- Pause and slow motion

bool CGameFunctions::PauseGame(Script::CStruct*, Script::CScript* script)
{
	m_services.shell.SetAllSoundsPaused(true);
	// This has to precede the caller's release below; in the other order the switch would pause
	// the caller again.
	m_services.shell.SetGamePaused(true);
	// The pause switch pauses every spawned script, the caller among them: it goes on.
	if (script != nullptr && script->IsSpawned())
		Script::UnpauseSpawnedScript(script);
	return true;
}

bool CGameFunctions::UnPauseGame(Script::CStruct*, Script::CScript*)
{
	m_services.shell.SetAllSoundsPaused(false);
	m_services.shell.SetGamePaused(false);
	return true;
}

bool CGameFunctions::GameIsPaused(Script::CStruct*, Script::CScript* script)
{
	if (!m_services.shell.IsGamePaused())
		return false;
	// The name is added only while the game is paused, and a caller without a place for results
	// still gets the true answer.
	if (Script::CStruct* results = Script::Lib::CallerParams(script))
		results->AddChecksum(0, kPausedName);
	return true;
}

bool CGameFunctions::SetSlomo(Script::CStruct* params, Script::CScript*)
{
	const float factor = Script::Lib::UnnamedFloat(params).value_or(1.0f);
	// Written as a negated comparison so that a value that is not a number is refused too; a plain
	// test for less than zero would let it through. Zero is accepted, and a call without a factor
	// means 1.
	if (!(factor >= 0.0f))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "SetSlomo: %g is no slow-motion factor", factor);
		return false;
	}
	m_services.timer.SetSlomoPending(factor);
	return true;
}

bool CGameFunctions::GetSlomo(Script::CStruct*, Script::CScript* script)
{
	Script::Lib::CResults(script).AddFloat(kSlomoKey, m_services.timer.GetSlomo());
	return true;
}

bool CGameFunctions::ProfileTasks(Script::CStruct* params, Script::CScript*)
{
	// Without a number one frame is asked for.
	m_services.shell.SetProfileFrames(Script::Lib::UnnamedInteger(params).value_or(1));
	return true;
}

bool CGameFunctions::SetGSIdleProcParams(Script::CStruct* params, Script::CScript*)
{
	int32_t count = 0;
	Mth::Vector floats;
	// The three floats come as one vector without a name, hence key 0. Nothing is handed to the
	// shell unless both the count and the vector are there, and the shell's own answer goes back
	// to the script.
	if (params == nullptr || !params->GetInteger(kIdleCountKey, &count) || !params->GetVector(0, &floats))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "SetGSIdleProcParams needs the integer 0x%08X and three floats as one unnamed vector", kIdleCountKey);
		return false;
	}
	return m_services.shell.SetIdleParams(count, floats.x, floats.y, floats.z);
}

// ---- Zones

bool CGameFunctions::SetSaveZoneNameToCurrent(Script::CStruct*, Script::CScript*)
{
	const std::string current = m_services.zones.CurrentZoneName();
	// The name is kept as a copy: a later change of zone does not show in GetSaveZoneName until
	// this function is called again. "none" takes the place of an empty name.
	m_saveZoneName = current.empty() ? "none" : current;
	return true;
}

bool CGameFunctions::GetSaveZoneName(Script::CStruct*, Script::CScript* script)
{
	Script::Lib::CResults(script).AddString(kSaveZoneKey, m_saveZoneName.c_str());
	return true;
}

bool CGameFunctions::ZoneLoadedAndParsed(Script::CStruct* params, Script::CScript*)
{
	const std::optional<uint32_t> zone = Script::Lib::UnnamedChecksum(params);
	// A missing name is told apart from a zone that is not loaded: both answer false, but only the
	// first is logged.
	if (!zone)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "ZoneLoadedAndParsed needs a zone name");
		return false;
	}
	return m_services.zones.IsZoneLoadedAndParsed(*zone);
}

bool CGameFunctions::CleanupOrphanEntities(Script::CStruct*, Script::CScript*)
{
	m_services.objects.KillOrphanObjects();
	return true;
}

bool CGameFunctions::HideObjectByType(Script::CStruct* params, Script::CScript*)
{
	const uint32_t type = Script::Lib::ReadChecksum(params, "type"_crc, 0);
	// Type 0 stands for a missing "type" and touches nothing. The "Unhide" flag turns the same
	// call into one that shows the objects again.
	if (type != 0)
		m_services.objects.HideObjectsOfType(type, !Script::Lib::HasFlag(params, "Unhide"_crc));
	return true;
}

bool CGameFunctions::DestroyZoneEntities(Script::CStruct* params, Script::CScript*)
{
	uint32_t zone = 0;
	const char* text = nullptr;
	// The zone may come as a checksum or as text. The text is read only if the checksum key is
	// missing, and is then turned into a checksum itself.
	if (params == nullptr || !params->GetChecksum(kZoneNameKey, &zone))
	{
		if (params != nullptr && params->GetString(kZoneNameTextKey, &text) && text != nullptr)
			zone = Crc::GenerateChecksumValue(text);
	}
	if (zone == 0)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "DestroyZoneEntities needs a zone name");
		return true;
	}
	// A zone's nodes come in the node arrays of its own file and of its four companion files.
	static constexpr const char* kSuffixes[] = {"", "_sfx", "_gfx", "_lfx", "_mfx"};
	uint32_t nodeArrays[std::size(kSuffixes)];
	// Each suffix and then "_nodearray" are worked into the zone's checksum, so the zone's name is
	// not needed as text. The second round, for example, extends it by "_sfx" and then by
	// "_nodearray".
	for (size_t i = 0; i < std::size(kSuffixes); ++i)
		nodeArrays[i] = Crc::ExtendChecksum(Crc::ExtendChecksum(zone, kSuffixes[i]), "_nodearray");
	// The type constant narrows the call, so the node arrays alone do not decide what is
	// destroyed.
	m_services.objects.KillNodeArrayObjects(nodeArrays, kZoneEntityType);
	return true;
}

// ---- Waypoints

bool CGameFunctions::ResetWaypoints(Script::CStruct*, Script::CScript*)
{
	m_waypoints.Reset();
	return true;
}

bool CGameFunctions::DoesWaypointExist(Script::CStruct* params, Script::CScript*)
{
	return m_waypoints.Find(Script::Lib::ReadName(params, GameFunctionsDetail::kName)) != nullptr;
}

bool CGameFunctions::GetWaypointPos(Script::CStruct* params, Script::CScript* script)
{
	// An unknown waypoint is no failure here: the script gets the origin and a true answer. A
	// script that must tell the two apart asks DoesWaypointExist first.
	const SWaypoint* waypoint = m_waypoints.Find(Script::Lib::ReadName(params, GameFunctionsDetail::kName));
	Script::Lib::CResults(script).AddVector(GameFunctionsDetail::kPos,
	                                        waypoint != nullptr ? waypoint->pos : Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	return true;
}

bool CGameFunctions::GetWaypointDir(Script::CStruct* params, Script::CScript* script)
{
	// As with the position, an unknown name still answers true; the direction is then one unit
	// along z.
	const SWaypoint* waypoint = m_waypoints.Find(Script::Lib::ReadName(params, GameFunctionsDetail::kName));
	Script::Lib::CResults(script).AddVector(kDirectionKey,
	                                        waypoint != nullptr ? waypoint->dir : Mth::Vector(0.0f, 0.0f, 1.0f, 1.0f));
	return true;
}

// ---- The network game

// The server's answer goes back to the script: with no network built, starting or joining fails rather than
// report a game that does not exist.
bool CGameFunctions::StartServer(Script::CStruct*, Script::CScript*) { return m_services.network.StartServer(); }

bool CGameFunctions::JoinServer(Script::CStruct* params, Script::CScript*)
{
	uint32_t server = 0;
	int32_t number = 0;
	// The server may be given under the same key as a checksum or as a plain integer. The integer
	// is tried only if there is no checksum; a negative one is carried over by its bits, so -1
	// becomes 0xFFFFFFFF. With neither the server is 0.
	if (params != nullptr && !params->GetChecksum(GameFunctionsDetail::kObjId, &server) &&
	    params->GetInteger(GameFunctionsDetail::kObjId, &number))
		server = static_cast<uint32_t>(number);
	return m_services.network.JoinServer(server);
}

bool CGameFunctions::LeaveServer(Script::CStruct*, Script::CScript*)
{
	m_services.network.LeaveServer();
	return true;
}

bool CGameFunctions::ForEachPlayer(Script::CStruct* params, Script::CScript*)
{
	const uint32_t name = Script::Lib::UnnamedChecksum(params).value_or(0);
	const Script::CStruct* playerParams = Script::Lib::ReadStructure(params, GameFunctionsDetail::kParams);
	// The loop runs over its own list of ids, and each object is looked up just before its script
	// runs. A script may therefore destroy another player's object: that id is then skipped.
	for (uint32_t id : m_services.network.PlayerObjects())
	{
		if (Obj::CObject* object = m_services.objects.GetObject(id))
			Script::RunScript(name, playerParams, object);
	}
	return true;
}

bool CGameFunctions::SkatersAreReady(Script::CStruct*, Script::CScript*)
{
	// The player list is asked for only once the game is ready; a ready game without players is
	// still not enough.
	return m_services.network.IsGameReady() && !m_services.network.PlayerObjects().empty();
}

bool CGameFunctions::GetPreferenceChecksum(Script::CStruct* params, Script::CScript* script)
{
	uint32_t checksum = 0;
	int32_t value = 0;
	// The network's answer is not passed on. If it has no such preference, the script sees the 0
	// set above, and a true result.
	m_services.network.GetPreference(Script::Lib::UnnamedChecksum(params).value_or(0), &checksum, &value);
	Script::Lib::CResults(script).AddChecksum(GameFunctionsDetail::kChecksum, checksum);
	return true;
}

bool CGameFunctions::GetPreferenceValue(Script::CStruct* params, Script::CScript* script)
{
	uint32_t checksum = 0;
	int32_t value = 0;
	// The same query as in GetPreferenceChecksum, of which only the number is reported here.
	m_services.network.GetPreference(Script::Lib::UnnamedChecksum(params).value_or(0), &checksum, &value);
	Script::Lib::CResults(script).AddInteger(GameFunctionsDetail::kValue, value);
	return true;
}

// The preference is named by the checksum of its name string (0xA40ABAA7); the network's answer goes back to the
// script, so with no network built nothing claims to be kept.
bool CGameFunctions::SetNetworkPreference(Script::CStruct* params, Script::CScript*)
{
	using namespace GameFunctionsDetail;
	const char* name = nullptr;
	// The name is the one required parameter. Text, checksum and number may each be missing and
	// then go out as an empty text or 0.
	if (params == nullptr || !params->GetString(kPreferenceName, &name) || name == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "SetNetworkPreference needs the preference's name");
		return false;
	}
	std::string text;
	const char16_t* wide = nullptr;
	if (params->GetLocalString(kString, &wide) && wide != nullptr)
		text = ToUtf8(wide, kPreferenceTextLimit);
	uint32_t checksum = 0;
	params->GetChecksum(kChecksum, &checksum);
	int32_t value = 0;
	params->GetInteger(kNum, &value);
	return m_services.network.SetPreference(Crc::GenerateChecksumValue(name), text, checksum, value);
}

bool CGameFunctions::CheckForSignIn(Script::CStruct*, Script::CScript*) { return m_services.network.CheckSignIn(); }

// ---- Objects

Obj::CObject* CGameFunctions::CallerObject(Script::CScript* script)
{
	// Null covers three cases: no script, a script without an object, and an object that is not a
	// CObject. Callers have to test for it.
	return script != nullptr ? dynamic_cast<Obj::CObject*>(script->GetObject()) : nullptr;
}

bool CGameFunctions::IsPlayer(Script::CStruct*, Script::CScript* script)
{
	const Obj::CObject* object = CallerObject(script);
	// The player is the object whose id is 0. A missing object must not pass for it, hence the
	// pointer test first.
	return object != nullptr && object->GetId() == 0;
}

bool CGameFunctions::ObjectIsPlayer(Script::CStruct* params, Script::CScript*)
{
	const Obj::CObject* object = m_services.objects.GetObject(Script::Lib::UnnamedChecksum(params).value_or(0));
	return object != nullptr && object->GetId() == 0;
}

bool CGameFunctions::IsObjectDestructing(Script::CStruct*, Script::CScript* script)
{
	// The cast of a null pointer gives null again, so a script without an object simply answers
	// false, as does an object that is not a composite one.
	const auto* object = dynamic_cast<const Obj::CCompositeObject*>(CallerObject(script));
	return object != nullptr && (object->GetState() & Obj::CCompositeObject::kStateBeingDestroyed) != 0;
}

bool CGameFunctions::GetEnterButtonAssignment(Script::CStruct*, Script::CScript* script)
{
	Script::Lib::CResults(script).AddChecksum(GameFunctionsDetail::kEnterButton, GameFunctionsDetail::kNone);
	return true;
}

// Applies one operation to one object. Set and Clear answer whether the object exists, Query
// whether the bit is set; for an unknown object all three answer false.
bool CGameFunctions::FlagOnObject(EFlagOp op, uint32_t id, uint32_t bit)
{
	Obj::CObject* object = m_services.objects.GetObject(id);
	if (object == nullptr)
		return false;
	// Keeps the shift below 32, where it is defined. Indices 0 to 31 pick their own bit and 33
	// picks bit 1. A flag given by name uses the low five bits of its checksum: 0x12345678 gives
	// bit 24. Names that agree in those bits therefore share a flag.
	const uint32_t mask = 1u << (bit & 31);
	switch (op)
	{
	case EFlagOp::Set:
		object->SetScriptFlags(object->GetScriptFlags() | mask);
		return true;
	case EFlagOp::Clear:
		object->SetScriptFlags(object->GetScriptFlags() & ~mask);
		return true;
	case EFlagOp::Query:
		return (object->GetScriptFlags() & mask) != 0;
	}
	return false;
}

// The common body of SendFlag, ClearFlag and QueryFlag: it finds the bit, then the object or
// objects, and leaves the change itself to FlagOnObject.
bool CGameFunctions::ObjectFlag(EFlagOp op, Script::CStruct* params)
{
	using namespace GameFunctionsDetail;
	if (params == nullptr)
		return false;
	if (params->ContainsFlag(kLinks) || params->ContainsFlag(kLinksAlt))
		return true;
	uint32_t bit = 0;
	// An integer is taken before a name. Both end up as one number, which FlagOnObject brings into
	// the range of a bit.
	if (const std::optional<int32_t> index = Script::Lib::UnnamedInteger(params))
		bit = static_cast<uint32_t>(*index);
	else if (const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params))
		bit = *name;
	else
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "an object script flag needs a bit index or a name");
		return false;
	}
	// A prefix addresses a group of objects, a plain name a single one. With the exact flag the
	// group is looked up by the prefix's checksum, otherwise by its text.
	const char* prefix = nullptr;
	if (params->GetString(kPrefix, &prefix) && prefix != nullptr)
	{
		// The prefix query answers a shared buffer: the names are copied before any object is touched.
		const std::span<const uint32_t> found =
		    params->ContainsFlag(kExactPrefix)
		        ? NodeAr::GetIndexedNodes(m_services.objects.NodeArrays(), Crc::GenerateChecksumValue(prefix))
		        : NodeAr::GetIndexedNodesOfText(m_services.objects.NodeArrays(), prefix);
		const std::vector<uint32_t> names(found.begin(), found.end());
		bool affected = false;
		// The call stands on the left of the || so that it runs for each name. The other way
		// round, the first success would keep the remaining objects from being touched. The answer
		// is true if at least one object gave true.
		for (uint32_t name : names)
			affected = FlagOnObject(op, name, bit) || affected;
		return affected;
	}
	return FlagOnObject(op, Script::Lib::ReadName(params, kName), bit);
}

bool CGameFunctions::SendFlag(Script::CStruct* params, Script::CScript*) { return ObjectFlag(EFlagOp::Set, params); }

bool CGameFunctions::ClearFlag(Script::CStruct* params, Script::CScript*) { return ObjectFlag(EFlagOp::Clear, params); }

bool CGameFunctions::QueryFlag(Script::CStruct* params, Script::CScript*) { return ObjectFlag(EFlagOp::Query, params); }

bool CGameFunctions::SpawnSound(Script::CStruct* params, Script::CScript* script)
{
	using namespace GameFunctionsDetail;
	const uint32_t name = Script::Lib::UnnamedChecksum(params).value_or(0);
	const Script::CStruct* spawnParams = Script::Lib::ReadStructure(params, kParams);
	const uint32_t callerId = script != nullptr ? script->GetSpawnId() : 0;
	// Without an "id" of its own the new script takes over the caller's spawn id, or 0 if there is
	// no caller, so scripts started by one another stay under a common id.
	const uint32_t spawnId = Script::Lib::ReadChecksum(params, kId, callerId);
	Obj::CObject* object = CallerObject(script);
	// With no object to carry it, the script is spawned on its own; otherwise the caller's object
	// spawns it and it is tied to that object.
	if (object == nullptr)
	{
		Script::SSpawnOptions options;
		options.spawnId = spawnId;
		Script::SpawnScript(name, spawnParams, options);
		return true;
	}
	Script::CScript* spawned = object->SpawnScript(name, spawnParams, spawnId, false);
	// The flag cuts the tie to the object after the spawn. The spawn may also have returned no
	// script, hence the null test.
	if (spawned != nullptr && Script::Lib::HasFlag(params, kKeepObjectOff))
		spawned->SetObject(nullptr);
	return true;
}

bool CGameFunctions::Debounce(Script::CStruct* params, Script::CScript*)
{
	uint32_t button = 0;
	// A call without a button does nothing and still answers true.
	if (params == nullptr || !params->GetChecksum(0, &button))
		return true;
	// These are the values used when "time" or "clear" is missing: one second, and no clearing.
	float seconds = 1.0f;
	int32_t clear = 0;
	params->GetFloat(Crc::NameChecksum("time"), &seconds);
	params->GetInteger(Crc::NameChecksum("clear"), &clear);
	m_services.objects.DebounceInputComponents(button, seconds, clear != 0);
	return true;
}

// The parameters are checked first, then one of two routes is taken. With a position, a composite
// object is built here from a script archetype. Without one, the parameters are collected and
// handed to a spawned script. The fast kind uses its own archetype and script on either route.
bool CGameFunctions::CreateParticleSystem(Script::CStruct* params, Script::CScript*)
{
	using namespace GameFunctionsDetail;
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(kName, &name))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "CreateParticleSystem needs a name");
		return false;
	}
	const bool local = params->ContainsFlag(kParticleLocal);
	Script::CStruct* particle = nullptr;
	params->GetStructure(kParticleParams, &particle);
	// No attachment is not an error: the name, whatever it is, is passed on along both routes.
	const uint32_t attach = Script::Lib::ReadName(params, kAttachName);
	uint32_t objectId = 0;
	const bool hasObjectId = params->GetChecksum(kObjId, &objectId);
	// Adding the object's id lets several objects each have a system of the same name. The sum
	// wraps at 32 bits: 0xFFFFFFF0 and 0x20 give 0x10. This sum, not the plain name, is what the
	// system is found under later.
	const uint32_t id = hasObjectId ? objectId + name : name;
	// A system that already exists is left as it is and the call answers false without a log line,
	// before anything has been made.
	if (m_services.objects.GetObject(id) != nullptr)
		return false;

	// The archetype's particle components make the system the structure describes: flexible or spline.
	if (particle == nullptr || (!Vyn::CEngine::CheckFlexibleParticleStructure(particle, nullptr) &&
	                            !Vyn::CEngine::CheckSplineParticleStructure(particle, nullptr)))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "CreateParticleSystem %08X: no flexible (\"emit_rate\") or spline (\"emitrate\") particle structure "
		          "given",
		          name);
		return false;
	}
	// Either mark is enough: the particle type or the class. The script name used for the call,
	// with or without "_Fast", plays no part.
	const bool fast = Script::Lib::ReadChecksum(particle, kParticleType, 0) == kFastParticleType ||
	                  Script::Lib::ReadChecksum(particle, kClass, 0) == kParticleObjectClass;

	Mth::Vector pos;
	// The presence of a position alone decides the route, so a position at the origin still counts
	// as one.
	if (params->GetVector(kPos, &pos))
	{
		// The archetype is looked up by name at each call, so it must be loaded as a script array
		// by then; otherwise the call fails before any object is made.
		Script::CArray* archetype = Script::GetArray(fast ? kFastArchetype : kArchetype);
		if (archetype == nullptr)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
			          "CreateParticleSystem %08X: the particle object archetype %08X is not an array", name,
			          fast ? kFastArchetype : kArchetype);
			return false;
		}
		Script::CStruct objectParams;
		objectParams.AddChecksum(kName, id);
		objectParams.AddChecksum(kAttachName, attach);
		objectParams.AddVector(kPos, pos);
		objectParams.AddChecksum(kObjectType, kParticleObjectType);
		// The fast kind is told the object id, which is 0 if none was given. The other kind gets a
		// light group, and only if the particle structure names one.
		if (fast)
			objectParams.AddChecksum(kObjId, objectId);
		else if (uint32_t group = 0; particle->GetChecksum(kLightGroup, &group))
			objectParams.AddChecksum(kLightGroup, group);
		// The archetype's particle components read the system from here.
		objectParams.AddStructure(kScriptReference, particle);
		const int32_t priority = Script::GetInteger(local ? kLocalPriority : kPriority);
		// On this route the answer reports whether the object was really created.
		return m_services.objects.CreateCompositeObject(*archetype, objectParams, priority) != nullptr;
	}

	// From here on there is no position. The same facts are packed for a script, mostly under the
	// keys they came in with.
	Script::CStruct spawnParams;
	spawnParams.AddStructure(kParticleParams, particle);
	spawnParams.AddChecksum(kName, id);
	// The key is left out entirely when no object was named, so the script can tell this from an
	// object id of 0.
	if (hasObjectId)
		spawnParams.AddChecksum(kObjId, objectId);
	// Both bone keys are optional and independent. A name of 0 counts as missing and its key is
	// not added.
	if (const uint32_t bone = Script::Lib::ReadName(params, kBone); bone != 0)
		spawnParams.AddChecksum(kBone, bone);
	if (const uint32_t bone = Script::Lib::ReadName(params, kBoneAlt); bone != 0)
		spawnParams.AddChecksum(kBoneAlt, bone);
	spawnParams.AddChecksum(kAttachName, attach);
	// What came in as a bare flag goes on as the number 1 or 0, so the script finds the key in
	// both cases.
	spawnParams.AddInteger(kParticleLocal, local ? 1 : 0);
	if (fast)
	{
		const uint32_t target = Script::Lib::ReadName(params, kFastTarget);
		const uint32_t emitter = Script::Lib::ReadName(params, kFastEmitter);
		// The ordinary kind gets by without these two names, but the fast script is not started
		// unless both are there.
		if (target == 0 || emitter == 0)
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
			          "CreateParticleSystem %08X: a fast system without a position needs %08X and %08X", name,
			          kFastTarget, kFastEmitter);
			return false;
		}
		spawnParams.AddChecksum(kFastObjId, objectId);
		spawnParams.AddChecksum(kFastTarget, target);
		if (const Script::CStruct* targetParams = Script::Lib::ReadStructure(params, kFastTargetParams))
			spawnParams.AddStructure(kFastTargetParams, targetParams);
		spawnParams.AddChecksum(kFastEmitter, emitter);
	}
	// The parameters live on this function's stack and are passed by address only for the spawn.
	Script::CScript* spawned = Script::SpawnScript(fast ? kFastSpawnScript : kSpawnScript, &spawnParams);
	// The new script gets an update within this call instead of waiting for the next turn of the
	// spawned scripts. The answer is true even if no script was spawned, unlike on the route with
	// a position.
	if (spawned != nullptr)
		spawned->Update();
	return true;
}

// ---- Cheats, cutscenes and debug switches

bool CGameFunctions::TryCheatString(Script::CStruct* params, Script::CScript*)
{
	using namespace GameFunctionsDetail;
	std::string text;
	const char16_t* wide = nullptr;
	const char* narrow = nullptr;
	size_t length = 0;
	if (params != nullptr && params->GetLocalString(kString, &wide) && wide != nullptr)
	{
		// The length is counted in wide units, not in the bytes of the UTF-8 text. Five accented
		// letters make ten bytes but are still below the minimum of six.
		length = WideLength(wide);
		text = ToUtf8(wide, kCheatBuffer - 1);
	}
	else if (params != nullptr && params->GetString(kString, &narrow) && narrow != nullptr)
	{
		// The cut at 127 bytes matches what CheatCodeValues uses of a text, while the length below
		// is that of the whole text.
		text.assign(narrow, std::min(std::strlen(narrow), kCheatBuffer - 1));
		length = std::strlen(narrow);
	}
	// No text at all also ends here, with length 0, and is rejected in the same way as a short
	// one.
	if (length < kCheatMinLength)
	{
		Script::RunScript(kCheatRejected, nullptr);
		return false;
	}
	const auto [v1, v2] = CheatCodeValues(text);
	bool matched = false;
	const Script::CArray* table = Script::GetArray(kCheatTable);
	// A missing table counts as an empty one: no round is run and the code is rejected below.
	for (uint32_t i = 0; table != nullptr && i < table->GetSize(); ++i)
	{
		const Script::CStruct* entry = table->GetStructure(i);
		int32_t c1 = 0;
		int32_t c2 = 0;
		// Entries without a structure or without both numbers are skipped. The table holds signed
		// integers, so they are compared as unsigned bits: a stored -1 matches 0xFFFFFFFF. Both
		// numbers have to agree.
		if (entry == nullptr || !entry->GetInteger(kC1, &c1) || !entry->GetInteger(kC2, &c2) ||
		    static_cast<uint32_t>(c1) != v1 || static_cast<uint32_t>(c2) != v2)
			continue;
		// The loop goes on after a match, so several entries with the same pair of numbers all
		// take effect.
		matched = true;
		Script::RunScript(kCheatAccepted, nullptr);
		// The general acceptance script has already been started at this point; an entry without a
		// script of its own gets only that one.
		uint32_t cheat = 0;
		if (entry->GetChecksum(kCheatScript, &cheat))
			Script::RunScript(cheat, nullptr);
	}
	if (!matched)
		Script::RunScript(kCheatRejected, nullptr);
	// The answer is false after a match too. The outcome shows in which of the scripts was run,
	// not in the result.
	return false;
}

bool CGameFunctions::CasArtist(Script::CStruct*, Script::CScript*)
{
	// Only the presence of the script structure counts; its contents are not looked at.
	return Script::GetStructure(GameFunctionsDetail::kCasArtist) != nullptr;
}

// The leak check has no routine of its own on this system.
bool CGameFunctions::SetLeakCheck(Script::CStruct*, Script::CScript*) { return true; }

// Reports the stored switch and starts nothing itself.
bool CGameFunctions::LaunchScriptDebugger(Script::CStruct*, Script::CScript*) { return m_debugger; }

bool CGameFunctions::EnableScriptDisassembly(Script::CStruct*, Script::CScript*)
{
	m_disassembly = true;
	return true;
}

bool CGameFunctions::DisableScriptDisassembly(Script::CStruct*, Script::CScript*)
{
	m_disassembly = false;
	return true;
}

bool CGameFunctions::IsCapsLockOn(Script::CStruct*, Script::CScript*) { return m_services.shell.IsCapsLockOn(); }

bool CGameFunctions::ToggleLOD(Script::CStruct*, Script::CScript*)
{
	// Without a level of detail service nothing is switched, so the stored state cannot drift from
	// what is shown.
	if (m_levelOfDetail == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "the level's scenes", "ToggleLOD");
		return false;
	}
	// Two states are toggled in one call. The scenes' state is remembered here, while the models'
	// state is read back from the service and inverted. They are independent, so low-detail scenes
	// can go with either state of the models.
	m_lowDetailShown = !m_lowDetailShown;
	const int sectors = m_levelOfDetail->ShowSceneLevelOfDetail(m_lowDetailShown);
	const bool modelLod = !m_levelOfDetail->IsModelLevelOfDetailOn();
	m_levelOfDetail->SetModelLevelOfDetail(modelLod);
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
	          "level of detail: %s shown (%d sectors have a variant), models' distance level of detail %s",
	          m_lowDetailShown ? "low-detail variants" : "detailed scenes", sectors, modelLod ? "on" : "off");
	return true;
}

std::span<const Script::SFunctionRow> CGameFunctions::Rows()
{
	using F = CGameFunctions;
	using GameFunctionsDetail::Never;
	using GameFunctionsDetail::Nothing;
	// The table is static because the returned span only points at it; it is built on the first
	// call and stays for the rest of the run. The two particle system names share one function,
	// which tells the kinds apart by the particle structure. The rows with Nothing give scripts a
	// true answer without any effect.
	static const Script::SFunctionRow rows[] = {
	    {"PauseGame", Script::Member<&F::PauseGame>()},
	    {"UnPauseGame", Script::Member<&F::UnPauseGame>()},
	    {"GameIsPaused", Script::Member<&F::GameIsPaused>()},
	    {"SetSlomo", Script::Member<&F::SetSlomo>()},
	    {"GetSlomo", Script::Member<&F::GetSlomo>()},
	    {"ProfileTasks", Script::Member<&F::ProfileTasks>()},
	    {"SetGSIdleProcParams", Script::Member<&F::SetGSIdleProcParams>()},
	    {"SetSaveZoneNameToCurrent", Script::Member<&F::SetSaveZoneNameToCurrent>()},
	    {"GetSaveZoneName", Script::Member<&F::GetSaveZoneName>()},
	    {"ZoneLoadedAndParsed", Script::Member<&F::ZoneLoadedAndParsed>()},
	    {"CleanupOrphanEntities", Script::Member<&F::CleanupOrphanEntities>()},
	    {"HideObjectByType", Script::Member<&F::HideObjectByType>()},
	    {"DestroyZoneEntities", Script::Member<&F::DestroyZoneEntities>()},
	    {"ResetWaypoints", Script::Member<&F::ResetWaypoints>()},
	    {"DoesWaypointExist", Script::Member<&F::DoesWaypointExist>()},
	    {"GetWaypointPos", Script::Member<&F::GetWaypointPos>()},
	    {"GetWaypointDir", Script::Member<&F::GetWaypointDir>()},
	    {"StartServer", Script::Member<&F::StartServer>()},
	    {"JoinServer", Script::Member<&F::JoinServer>()},
	    {"LeaveServer", Script::Member<&F::LeaveServer>()},
	    {"ForEachPlayer", Script::Member<&F::ForEachPlayer>()},
	    {"SkatersAreReady", Script::Member<&F::SkatersAreReady>()},
	    {"GetPreferenceChecksum", Script::Member<&F::GetPreferenceChecksum>()},
	    {"GetPreferenceValue", Script::Member<&F::GetPreferenceValue>()},
	    {"SetNetworkPreference", Script::Member<&F::SetNetworkPreference>()},
	    {"CheckForSignIn", Script::Member<&F::CheckForSignIn>()},
	    {"IsPlayer", Script::Member<&F::IsPlayer>()},
	    {"ObjectIsPlayer", Script::Member<&F::ObjectIsPlayer>()},
	    {"IsObjectDestructing", Script::Member<&F::IsObjectDestructing>()},
	    {"GetEnterButtonAssignment", Script::Member<&F::GetEnterButtonAssignment>()},
	    {"SendFlag", Script::Member<&F::SendFlag>()},
	    {"ClearFlag", Script::Member<&F::ClearFlag>()},
	    {"QueryFlag", Script::Member<&F::QueryFlag>()},
	    {"SpawnSound", Script::Member<&F::SpawnSound>()},
	    {"Debounce", Script::Member<&F::Debounce>()},
	    {"CreateParticleSystem_Fast", Script::Member<&F::CreateParticleSystem>()},
	    {"CreateParticleSystem", Script::Member<&F::CreateParticleSystem>()},
	    {"TryCheatString", Script::Member<&F::TryCheatString>()},
	    {"CasArtist", Script::Member<&F::CasArtist>()},
	    {"SetLeakCheck", Script::Member<&F::SetLeakCheck>()},
	    {"LaunchScriptDebugger", Script::Member<&F::LaunchScriptDebugger>()},
	    {"EnableScriptDisassembly", Script::Member<&F::EnableScriptDisassembly>()},
	    {"DisableScriptDisassembly", Script::Member<&F::DisableScriptDisassembly>()},
	    {"IsCapsLockOn", Script::Member<&F::IsCapsLockOn>()},
	    {"ToggleLOD", Script::Member<&F::ToggleLOD>()},
	    {"LaunchPanelMessage", Nothing},
	    {"LaunchLocalPanelMessage", Nothing},
	    {"KillMessages", Nothing},
	    {"ChangeLocalMessage", Nothing},
	    {"LaunchConsoleMessage", Nothing},
	    {"UseOnePadInFrontEnd", Nothing},
	    {"SetRichPresenceMode", Nothing},
	    {"WriteAchievements", Nothing},
	    {"PrintNodeArrayParsingStatus", Nothing},
	    {"PrintInteractNodeUsers", Nothing},
	    {"BroadcastOmnigon", Nothing},
	    {"ForceChangeObservingState", Nothing},
	    {"ChangeObserverMode", Nothing},
	    {"LastBroadcastedOmnigonWas", Nothing},
	    {"IsObserving", Never},
	};
	return rows;
}

} // namespace Game
