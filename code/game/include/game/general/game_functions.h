// The game's general script functions, outside the note highway: pause and slow motion, waypoints, the network game's
// server and players, object queries and script flags, the cheat-code entry and the debug switches. They are members
// of CGameFunctions, which the program makes once with the services below.
//
//   PauseGame / UnPauseGame      every sound paused (resumed) and the front end's pause switch set (cleared); the
//                                calling script keeps running although spawned scripts are paused
//   GameIsPaused                 false when not paused, else adds the name 0x3BA1FDB9
//   SetSlomo <f> / GetSlomo      the slow-motion factor (default 1; it takes effect at the end of the frame) /
//                                adds float 0xB88A3F78 = the factor in use
//   ProfileTasks <n>             task profiling over n frames (default 1)
//   SetGSIdleProcParams 0x78F39ECC = <n> (<f>, <f>, <f>)   the front end's idle tuning values: the integer and the
//                                three floats of the unnamed vector, all required (a structure keeps one unnamed
//                                number only, so the floats travel together); false when one is missing
//   SetSaveZoneNameToCurrent     the current zone's name becomes the saved-zone name ("none" without a zone)
//   GetSaveZoneName              adds the string 0x20F4889D = the saved-zone name ("none" at first)
//   ZoneLoadedAndParsed <name>   the zone is loaded in the zone packages' slot and its nodes are parsed
//   CleanupOrphanEntities        kills the objects whose node has gone with its zone's node array
//   HideObjectByType type = <name> [Unhide]   hides (with Unhide: shows) every composite object of that type that is
//                                not being destroyed; true
//   DestroyZoneEntities zone_name = <name> (or 0xB69DFDF1 = "<text>")   kills the objects of type 0xCD340D6C made
//                                for nodes of the zone's node arrays: the zone's own and those of the zone name
//                                extended by "_sfx", "_gfx", "_lfx" and "_mfx" (permanent ones kept); true
//   ResetWaypoints, DoesWaypointExist name, GetWaypointPos name (adds `pos`, 0 0 0 when absent),
//   GetWaypointDir name (adds 0x455485EF, 0 0 1 when absent)
//   IsPlayer / ObjectIsPlayer <name>   the calling script's object (the named object) exists with identifier 0
//   IsObjectDestructing          the calling script's object is a composite object being destroyed
//   GetEnterButtonAssignment     adds 0xCF3ABB45 = none
//   SendFlag / ClearFlag / QueryFlag <flag>   bit (flag & 31) of the script flags of the object `name`, or of every
//                                object of a node prefix (0x6C4E7971); the flag is a bit index or a name; nothing with
//                                `links`/0xBCEB479A; true when some object was set, cleared, or has the bit
//   SpawnSound <script> id params   spawns the script on the calling script's object (its object reference dropped
//                                with flag 0x01917DF2), a plain spawn without an object
//   TryCheatString string        runs the acceptance and matching entry's scripts of the global array 0xE2525F8B, or
//                                the rejection script; false always
//   CasArtist                    the global 0x2A648514 is a structure
//   SetLeakCheck, LaunchScriptDebugger, Enable/DisableScriptDisassembly, IsCapsLockOn   debug switches
//   ToggleLOD                    switches the level between its detailed scenes and their low-detail variants (each
//                                sector's "<name>_lod.scn" with the objects of "<name>_lod_NodeArray"), starting from
//                                the detailed level, and the models' distance level of detail off or back on; says
//                                which; false while there are no level scenes (ILevelOfDetail)
//   LaunchPanelMessage and the other console and presence calls: nothing, true; IsObserving: false
//
// The network game's functions (StartServer, JoinServer, LeaveServer, ForEachPlayer, SkatersAreReady,
// GetPreferenceChecksum, GetPreferenceValue, SetNetworkPreference, CheckForSignIn) go to INetworkSession (the
// preferences, starting, joining, leaving and the players are the game's network manager's, sign-in the online
// services'); the particle systems (CreateParticleSystem_Fast,
// CreateParticleSystem) make particle objects with their flexible particle systems; Debounce hands its button, "time"
// and "clear" to every input component (IGameObjects). The rows of what waits name what they wait for. Main thread
// only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "game/general/waypoints.h"
#include "gel/scripting/loading/script_functions.h"

namespace NodeAr
{
class CNodeArrayManager;
} // namespace NodeAr

namespace Obj
{
class CObject;
}

namespace Script
{
class CArray;
}

namespace Sys
{
class CFrameTimer;
}

namespace Game
{

// What the general functions change of the program around the game.
class IGameShell
{
public:
	virtual ~IGameShell() = default;
	// The front end's pause switch (spawned scripts, objects, the game clock, screen elements).
	virtual void SetGamePaused(bool paused) = 0;
	virtual bool IsGamePaused() = 0;
	// Every sound paused, or resumed.
	virtual void SetAllSoundsPaused(bool paused) = 0;
	virtual void SetProfileFrames(int frames) = 0;
	virtual bool IsCapsLockOn() = 0;
	// The front end's four idle tuning values; false when there is no front end to keep them.
	virtual bool SetIdleParams(int count, float first, float second, float third) = 0;
};

// The objects scripts name, by identifier.
class IGameObjects
{
public:
	virtual ~IGameObjects() = default;
	virtual Obj::CObject* GetObject(uint32_t id) = 0;
	// Kills the objects made for nodes that no loaded node array holds any more (permanent ones stay).
	virtual void KillOrphanObjects() = 0;
	// Kills the objects of the type made for nodes of the named node arrays (permanent ones stay).
	virtual void KillNodeArrayObjects(std::span<const uint32_t> nodeArrays, uint32_t type) = 0;
	// Hides (or shows) the composite objects of the type that are not being destroyed.
	virtual void HideObjectsOfType(uint32_t type, bool hide) = 0;
	// Debounces the button for `seconds` on every input component (`clear`: it also no longer counts as down).
	virtual void DebounceInputComponents(uint32_t button, float seconds, bool clear) = 0;
	// The loaded node arrays the level's nodes are found in; null when there are none.
	virtual NodeAr::CNodeArrayManager* NodeArrays() = 0;
	// A new finalized composite object with a component per structure of `components` and `params` applied, at
	// the creation priority; null (said) when it could not be made.
	virtual Obj::CObject* CreateCompositeObject(const Script::CArray& components, Script::CStruct& params,
	                                            int32_t priority) = 0;
};

// The level's zone packages (the package manager's map "zones").
class IGameZones
{
public:
	virtual ~IGameZones() = default;
	// The name of the current zone; empty when there is none.
	virtual std::string CurrentZoneName() = 0;
	// The zone package slot exists with a current zone, and the zone of that name is loaded and its nodes parsed.
	virtual bool IsZoneLoadedAndParsed(uint32_t zone) = 0;
};

// The level's level of detail, which ToggleLOD switches: the low-detail variant scenes of the loaded scenes' sectors
// (with the objects of their variant node arrays) and the models' distance level of detail.
class ILevelOfDetail
{
public:
	virtual ~ILevelOfDetail() = default;
	// Shows the low-detail variants of the loaded scenes' sectors (`variant`) or their detailed level; the number of
	// sectors that have a variant.
	virtual int ShowSceneLevelOfDetail(bool variant) = 0;
	// The models' distance level of detail: whether it is on (false when there are no objects) and switching it.
	virtual bool IsModelLevelOfDetailOn() = 0;
	virtual void SetModelLevelOfDetail(bool on) = 0;
};

// The network game's session: its server, the player list and the preferences.
class INetworkSession : public INetworkConnected
{
public:
	virtual bool StartServer() = 0;
	virtual bool JoinServer(uint32_t server) = 0;
	virtual void LeaveServer() = 0;
	// The identifiers of the players' objects.
	virtual std::vector<uint32_t> PlayerObjects() = 0;
	virtual bool IsGameReady() = 0;
	virtual bool GetPreference(uint32_t name, uint32_t* checksum, int32_t* value) = 0;
	// Stores a preference under its name: its text (UTF-8), its checksum and its value.
	virtual bool SetPreference(uint32_t name, const std::string& text, uint32_t checksum, int32_t value) = 0;
	virtual bool CheckSignIn() = 0;
};

// The session while no game-network manager runs (between the entry's passes, and in runs without a network): no
// game is connected or ready, no server starts or is joined, no player or preference exists; "game network: not
// started" is said once.
class CNoNetworkSession final : public INetworkSession
{
public:
	bool IsNetGameConnected() override { return false; }
	bool StartServer() override;
	bool JoinServer(uint32_t server) override;
	void LeaveServer() override;
	std::vector<uint32_t> PlayerObjects() override;
	bool IsGameReady() override;
	bool GetPreference(uint32_t name, uint32_t* checksum, int32_t* value) override;
	bool SetPreference(uint32_t name, const std::string& text, uint32_t checksum, int32_t value) override;
	bool CheckSignIn() override;
};

struct SGameFunctionServices
{
	IGameShell& shell;
	// The clock whose slow-motion factor SetSlomo sets.
	Sys::CFrameTimer& timer;
	IGameObjects& objects;
	INetworkSession& network;
	IGameZones& zones;
};

// The two values TryCheatString compares with each entry's `c1` and `c2`.
std::pair<uint32_t, uint32_t> CheatCodeValues(const std::string& text);

class CGameFunctions
{
public:
	static constexpr uint32_t kPausedName = 0x3BA1FDB9;
	static constexpr uint32_t kSlomoKey = 0xB88A3F78;
	static constexpr uint32_t kDirectionKey = 0x455485EF;
	static constexpr uint32_t kIdleCountKey = 0x78F39ECC;
	static constexpr uint32_t kSaveZoneKey = 0x20F4889D;
	static constexpr uint32_t kCheatRejected = 0x323D63FF;
	static constexpr uint32_t kCheatAccepted = 0xB95B735C;
	static constexpr uint32_t kCheatTable = 0xE2525F8B;
	static constexpr uint32_t kCheatScript = 0x20AF4CC1;
	static constexpr int kCheatRounds = 100000;
	static constexpr uint32_t kZoneNameKey = 0x3324405C;
	static constexpr uint32_t kZoneNameTextKey = 0xB69DFDF1;
	static constexpr uint32_t kZoneEntityType = 0xCD340D6C;

	explicit CGameFunctions(const SGameFunctionServices& services) : m_services(services) {}

	static std::span<const Script::SFunctionRow> Rows();

	CWaypointTable& Waypoints() { return m_waypoints; }
	// The level's level of detail while the level's scenes exist (null: none, ToggleLOD then says so and fails); a new
	// one starts with the detailed level shown. It must outlive its use here.
	void UseLevelOfDetail(ILevelOfDetail* levelOfDetail)
	{
		m_levelOfDetail = levelOfDetail;
		m_lowDetailShown = false;
	}
	// The script-disassembly switch scripts set and clear.
	bool ScriptDisassembly() const { return m_disassembly; }

	// ---- Pause and slow motion
	bool PauseGame(Script::CStruct* params, Script::CScript* script);
	bool UnPauseGame(Script::CStruct* params, Script::CScript* script);
	bool GameIsPaused(Script::CStruct* params, Script::CScript* script);
	bool SetSlomo(Script::CStruct* params, Script::CScript* script);
	bool GetSlomo(Script::CStruct* params, Script::CScript* script);
	bool ProfileTasks(Script::CStruct* params, Script::CScript* script);
	bool SetGSIdleProcParams(Script::CStruct* params, Script::CScript* script);

	// ---- Zones
	bool SetSaveZoneNameToCurrent(Script::CStruct* params, Script::CScript* script);
	bool GetSaveZoneName(Script::CStruct* params, Script::CScript* script);
	bool ZoneLoadedAndParsed(Script::CStruct* params, Script::CScript* script);
	bool CleanupOrphanEntities(Script::CStruct* params, Script::CScript* script);
	bool DestroyZoneEntities(Script::CStruct* params, Script::CScript* script);
	bool HideObjectByType(Script::CStruct* params, Script::CScript* script);

	// ---- Waypoints
	bool ResetWaypoints(Script::CStruct* params, Script::CScript* script);
	bool DoesWaypointExist(Script::CStruct* params, Script::CScript* script);
	bool GetWaypointPos(Script::CStruct* params, Script::CScript* script);
	bool GetWaypointDir(Script::CStruct* params, Script::CScript* script);

	// ---- The network game
	bool StartServer(Script::CStruct* params, Script::CScript* script);
	bool JoinServer(Script::CStruct* params, Script::CScript* script);
	bool LeaveServer(Script::CStruct* params, Script::CScript* script);
	bool ForEachPlayer(Script::CStruct* params, Script::CScript* script);
	bool SkatersAreReady(Script::CStruct* params, Script::CScript* script);
	bool GetPreferenceChecksum(Script::CStruct* params, Script::CScript* script);
	bool GetPreferenceValue(Script::CStruct* params, Script::CScript* script);
	bool SetNetworkPreference(Script::CStruct* params, Script::CScript* script);
	bool CheckForSignIn(Script::CStruct* params, Script::CScript* script);

	// ---- Objects
	bool IsPlayer(Script::CStruct* params, Script::CScript* script);
	bool ObjectIsPlayer(Script::CStruct* params, Script::CScript* script);
	bool IsObjectDestructing(Script::CStruct* params, Script::CScript* script);
	bool GetEnterButtonAssignment(Script::CStruct* params, Script::CScript* script);
	bool SendFlag(Script::CStruct* params, Script::CScript* script);
	bool ClearFlag(Script::CStruct* params, Script::CScript* script);
	bool QueryFlag(Script::CStruct* params, Script::CScript* script);
	bool SpawnSound(Script::CStruct* params, Script::CScript* script);
	bool Debounce(Script::CStruct* params, Script::CScript* script);
	bool CreateParticleSystem(Script::CStruct* params, Script::CScript* script);

	// ---- Cheats, cutscenes and debug switches
	bool TryCheatString(Script::CStruct* params, Script::CScript* script);
	bool CasArtist(Script::CStruct* params, Script::CScript* script);
	bool SetLeakCheck(Script::CStruct* params, Script::CScript* script);
	bool LaunchScriptDebugger(Script::CStruct* params, Script::CScript* script);
	bool EnableScriptDisassembly(Script::CStruct* params, Script::CScript* script);
	bool DisableScriptDisassembly(Script::CStruct* params, Script::CScript* script);
	bool IsCapsLockOn(Script::CStruct* params, Script::CScript* script);
	bool ToggleLOD(Script::CStruct* params, Script::CScript* script);

private:
	enum class EFlagOp
	{
		Set,
		Clear,
		Query
	};
	bool ObjectFlag(EFlagOp op, Script::CStruct* params);
	bool FlagOnObject(EFlagOp op, uint32_t id, uint32_t bit);
	Obj::CObject* CallerObject(Script::CScript* script);

	SGameFunctionServices m_services;
	CWaypointTable m_waypoints;
	bool m_disassembly = false;
	ILevelOfDetail* m_levelOfDetail = nullptr;
	// ToggleLOD showed the scenes' low-detail variants last.
	bool m_lowDetailShown = false;
	bool m_debugger = false;
	std::string m_saveZoneName = "none";
};

} // namespace Game
