// The light show: turns the song's light-show note track and the crowd's performance into changes of the venue's
// lights. Scripts drive it through the LightShow_* functions, all members of one owner, CLightShow.
//
//   LightShow_Init 0x62d683af notes NodeFlags   resets the show: the exclusion list (objects that never take the
//                                               colour override), the note mappings {MidiNote, event|scr, params}
//                                               and the node flags it switches
//   LightShow_SetActive active                  on (`true`) or off; going off stops the processor and forgets
//                                               performance and mood
//   LightShow_SetMapping / AppendSnapshotParams the mapping (transitions, pyro_script, mood -> performance|default
//                                               -> {processor, snapshots, ...}) and the parameters appended to every
//                                               snapshot element; `clear` empties them
//   LightShow_SetParams performance mood        appends to the base parameters (VenueSnapshots, ...); a new
//                                               performance or mood runs its transition scripts, selects the
//                                               processor and switches the node flags
//   LightShow_SetProcessors shared venue        the event processors {name, ScrEnter, ScrEvent, ScrExit}
//   LightShow_BeginProcessBlock note / EndProcessBlock / PassEvent / WaitForNextEvent events
//                                               a light-show note's event goes to the current processor's queue,
//                                               whose waiting script takes the events it accepts
//   LightShow_PlaySnapshot / CycleNextSnapshot  applies a snapshot (VenueSnapshots[name]: one structure per light,
//                                               naming its object under 0x7ce4d954 (a dynamic light) or 0xec25a2d0
//                                               (a light volume)) to the objects' components
//   LightShow_SetTime / OverrideColor           the blend time every change takes, and the colour override (a tint
//                                               of the lights' end colours toward a colour of the colour table)
//   LightShow_EnableSpotlights / RefreshSpotlightOverrideParams   the light volumes' follow spots
//   LightShow_GetParams / GetPyroScript / Update                  queries
//
// The crowd meter calls LightShow_SetParams with the performance `poor`, `medium` or `good` at every crowd update;
// the scripts choose the mood. Missing keys read as 0 or empty; the functions that need the show active do nothing
// while it is not. The venue's objects and node flags are reached through ILightShowVenue (the composite-object
// manager and the node-flag table of the program; a test's own).
//
// Event processors: entering runs ScrEnter to its end and spawns ScrEvent under the spawn id `LightShow`; leaving
// kills that script and runs ScrExit to its end. A processor's queue holds at most 16 events (a 17th is dropped) and
// only takes events while a script waits on it; a waiting script takes the next event whose name it accepts and
// drops the others before it. Destroying a processor kills its script without ScrExit and ends the waits on it.
//
// Main thread only, inside script calls.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/small_vector.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/wait_handlers.h"

namespace Obj
{
class CCompositeObjectManager;
} // namespace Obj

namespace CFuncs
{

// One event processor of the light show and its queue of events.
class CLightShowEventProcessor
{
public:
	static constexpr int kQueueCapacity = 16;
	static constexpr int kQueueSlots = kQueueCapacity + 1;

	// How many event names a wait holds in place; a longer list goes to the heap.
	static constexpr size_t kWaitNamesInPlace = 16;

	// What a waiting script accepts: the script and the event names, the usual few held in place so that a wait
	// allocates none.
	struct SEventParams
	{
		Script::CScript* script = nullptr;
		Core::CSmallVector<uint32_t, kWaitNamesInPlace> names;
	};

	CLightShowEventProcessor(uint32_t name, uint32_t enter, uint32_t event, uint32_t exit);
	// Kills the running script (without the exit script) and ends the waits on the processor.
	~CLightShowEventProcessor();
	CLightShowEventProcessor(const CLightShowEventProcessor&) = delete;
	CLightShowEventProcessor& operator=(const CLightShowEventProcessor&) = delete;

	uint32_t Name() const { return m_name; }
	// Runs the enter script to its end and spawns the event script.
	void Start();
	// When running: kills the event script and runs the exit script to its end.
	void Stop();
	bool IsRunning() const { return m_running != 0; }

	// Queues a copy of the event; false (dropped) when 16 are queued.
	bool Push(uint32_t event, const Script::CStruct* params);
	int QueuedCount() const { return m_count; }
	int WaitingCount() const { return m_waitList.Count(); }
	// Hands the caller's script the next queued event it accepts (`event` and the event's parameters), dropping the
	// others before it; false when the queue runs out first.
	bool Deliver(SEventParams params);
	// Delivers at once, else makes the script wait until a poll delivers; false without a script.
	bool WaitForEvent(Script::CScript* script, std::span<const uint32_t> names);

private:
	struct SQueued
	{
		uint32_t event = 0;
		std::unique_ptr<Script::CStruct> params;
	};

	uint32_t m_name;
	uint32_t m_enter;
	uint32_t m_event;
	uint32_t m_exit;
	// The spawned event script's unique id; 0 when stopped.
	uint32_t m_running = 0;
	std::array<SQueued, kQueueSlots> m_queue;
	int m_head = 0;
	int m_tail = 0;
	int m_count = 0;
	Script::CWaitHandlerList m_waitList;
};

} // namespace CFuncs

namespace Game
{

// The venue the light show lights: its objects and its node flags.
class ILightShowVenue
{
public:
	virtual ~ILightShowVenue() = default;
	// The composite-object manager that holds the venue's lights and light volumes; null while there is none.
	virtual Obj::CCompositeObjectManager* Objects() = 0;
	// Switches a node flag of the level, its node commands queued for the idle work; nothing for an unknown flag or
	// while there is no node-flag table.
	virtual void ChangeNodeFlag(uint32_t flag, bool on) = 0;
};

struct SLightShowServices
{
	ILightShowVenue& venue;
};

class CLightShow
{
public:
	// The key of a snapshot element that names a dynamic light's object, and a light volume's.
	static constexpr uint32_t kDynamicLightKey = 0x7CE4D954;
	static constexpr uint32_t kLightVolumeKey = 0xEC25A2D0;

	explicit CLightShow(const SLightShowServices& services);
	~CLightShow();
	CLightShow(const CLightShow&) = delete;
	CLightShow& operator=(const CLightShow&) = delete;

	// ---- State, for the program and tests
	bool IsActive() const { return m_active; }
	uint32_t Performance() const { return m_performance; }
	uint32_t Mood() const { return m_mood; }
	uint32_t CurrentProcessor() const { return m_currentProcessor; }
	// The processor of that name (shared first, then venue), or null.
	CFuncs::CLightShowEventProcessor* FindProcessor(uint32_t name) const;
	// The mapping's snapshot parameters for the current mood and performance (else the mood's `default`), or null.
	Script::CStruct* CurrentSnapshotParams() const;
	const Script::CStruct& BaseParams() const { return m_base; }
	int NoteMappingCount() const { return static_cast<int>(m_notes.size()); }

	// ---- Script functions (Rows binds them)
	bool ScriptInit(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetActive(Script::CStruct* params, Script::CScript* script);
	bool ScriptUpdate(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetMapping(Script::CStruct* params, Script::CScript* script);
	bool ScriptAppendSnapshotParams(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetParams(Script::CStruct* params, Script::CScript* script);
	bool ScriptGetParams(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetProcessors(Script::CStruct* params, Script::CScript* script);
	bool ScriptBeginProcessBlock(Script::CStruct* params, Script::CScript* script);
	bool ScriptEndProcessBlock(Script::CStruct* params, Script::CScript* script);
	bool ScriptPassEvent(Script::CStruct* params, Script::CScript* script);
	bool ScriptWaitForNextEvent(Script::CStruct* params, Script::CScript* script);
	bool ScriptPlaySnapshot(Script::CStruct* params, Script::CScript* script);
	bool ScriptCycleNextSnapshot(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetTime(Script::CStruct* params, Script::CScript* script);
	bool ScriptOverrideColor(Script::CStruct* params, Script::CScript* script);
	bool ScriptGetPyroScript(Script::CStruct* params, Script::CScript* script);
	bool ScriptEnableSpotlights(Script::CStruct* params, Script::CScript* script);
	bool ScriptRefreshSpotlightOverrideParams(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	struct SNoteMapping
	{
		bool script = false; // kind 1: a script to run; kind 0: an event for the processor
		uint32_t name = 0;
		Script::CStruct params;
	};
	using ProcessorMap = std::multimap<uint32_t, std::unique_ptr<CFuncs::CLightShowEventProcessor>>;

	void SelectProcessor();
	void StopCurrentProcessor();
	void RefreshNodeFlags();
	void ApplyNodeFlagArray(const Script::CArray* states);
	bool ReadProcessors(const Script::CArray* elements, ProcessorMap& into);
	void PlaySnapshot(uint32_t name, bool save, bool followMorph, Script::CScript* script);
	void ApplySnapshotElement(Obj::CCompositeObjectManager& objects, const Script::CStruct& element, bool followMorph,
	                          Script::CScript* script);

	SLightShowServices m_services;
	bool m_active = false;
	bool m_inBlock = false;
	bool m_colourOverride = false;
	bool m_blendEnable = false;
	float m_blendTime = 0.0f;
	float m_overrideAmount = 0.75f;
	std::array<float, 4> m_overrideColour{1.0f, 1.0f, 1.0f, 1.0f};
	Script::CStruct m_base;
	Script::CStruct m_appendParams;
	Script::CStruct m_mapping;
	uint32_t m_cycleIndex = 0;
	uint32_t m_lastKept = 0;
	uint32_t m_lastCycled = 0;
	uint32_t m_performance = 0;
	uint32_t m_mood = 0;
	uint32_t m_currentProcessor = 0;
	uint32_t m_currentEvent = 0;
	Script::CStruct m_currentEventParams;
	// MIDI note -> mapping; a lookup finds the first stored of a note.
	std::multimap<int32_t, SNoteMapping> m_notes;
	ProcessorMap m_shared;
	ProcessorMap m_venue;
	std::unordered_set<uint32_t> m_excluded;
	struct SNodeFlag
	{
		uint32_t name = 0;
		bool on = false;
	};
	std::vector<SNodeFlag> m_nodeFlags;
};

} // namespace Game
