/*
 * Drives the venue's lights from scripts: notes become events, events wake the current processor's
 * script, and snapshots set the parameters of the light objects. The performance and mood kept by
 * CLightShow pick an entry of the mapping, and that entry names the processor and the snapshots to
 * cycle through. An event note goes through ScriptBeginProcessBlock and ScriptPassEvent into the
 * processor's queue, from which Deliver answers the waiting script. ScriptInit empties the
 * processors and notes, so processors are set after it. The show must be active before a
 * performance or mood is set, as no processor is selected otherwise.
 */
#include "game/show/light_show.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/components/dynamic_light_component.h"
#include "objects/components/light_volume_component.h"
#include "objects/components/position_morph_component.h"
#include "objects/composite/composite_object_manager.h"

namespace LightShowDetail
{
namespace
{

using namespace Crc::literals;

// The event scripts of the processors run under this spawn id.
constexpr uint32_t kSpawnId = "LightShow"_crc;

// Globals the scripts define.
constexpr uint32_t kDefaultBlendTime = "LightShow_DefaultBlendTime"_crc;
constexpr uint32_t kColourOverrideBlend = "LightShow_ColorOverrideBlend"_crc;
// {performance = {name -> [{state flag}...]}, mood = {...}}: the node flags each performance and mood switches.
constexpr uint32_t kNodeFlagSets = 0x1A22A5E6;
// {fade_time, default_params, 0x6a916f33 = [snapshot names]}: the follow spots' settings.
constexpr uint32_t kSpotlightSettings = 0x47902CDD;
constexpr uint32_t kSpotlightSnapshots = 0x6A916F33;
// Colour name -> (r, g, b) in 0..255.
constexpr uint32_t kColourTable = 0xCDDF4515;

// Parameter keys.
constexpr uint32_t kExcluded = 0x62D683AF;
// Snapshot playing: the position morph of a lit light volume follows it too, and the snapshot counts as the kept one
// of a cycle.
constexpr uint32_t kFollow = 0xD6F41E9A;

// A light volume counts as lit above this density and colour length.
constexpr float kLitThreshold = 0.001f;

bool IsTrue(uint32_t value) { return value == "true"_crc; }

// A switch of the parameters: given as a flag or as `key = true`.
bool Switch(const Script::CStruct* params, uint32_t key)
{
	// Without the flag, the value under the key must be the name true; a missing key reads as 0
	// and counts as off.
	return params != nullptr && (params->ContainsFlag(key) || IsTrue(Script::Lib::ReadChecksum(params, key, 0)));
}

// The structure under `key` of `in`, or null.
Script::CStruct* SubStructure(const Script::CStruct* in, uint32_t key)
{
	Script::CStruct* out = nullptr;
	// Key 0 finds nothing. Callers rely on this, since an unset performance or mood is 0 and is
	// passed straight in as a key.
	return in != nullptr && key != 0 && in->GetStructure(key, &out) ? out : nullptr;
}

Script::CArray* SubArray(const Script::CStruct* in, uint32_t key)
{
	Script::CArray* out = nullptr;
	return in != nullptr && key != 0 && in->GetArray(key, &out) ? out : nullptr;
}

// Runs each script the array names, to its end, with `params`.
void RunScripts(const Script::CArray* scripts, const Script::CStruct& params)
{
	// Null is usual here, as a mapping need not have transitions for a kind of change.
	if (scripts == nullptr || scripts->GetType() != Script::ESymbolType::Name)
		return;
	for (uint32_t k = 0; k < scripts->GetSize(); ++k)
		Script::RunScript(scripts->GetChecksum(k).GetValue(), &params);
}

// The first component of the element that names the light's object: its key and the identifier.
bool ElementTarget(const Script::CStruct& element, uint32_t* key, uint32_t* id)
{
	// The search ends at the first component with either key. If its value is not a name, the
	// element is refused rather than searched further.
	for (const Script::CComponent* c = element.GetHead(); c != nullptr; c = c->next)
	{
		if (c->name != Game::CLightShow::kDynamicLightKey && c->name != Game::CLightShow::kLightVolumeKey)
			continue;
		uint32_t value = 0;
		if (!Script::GetComponentChecksum(c, &value))
			return false;
		*key = c->name;
		*id = value;
		return true;
	}
	return false;
}

// Both the density and the length of the colour must pass the threshold. Density 0.5 with colour
// (0.0005, 0.0005, 0.0005) has a length of about 0.00087 and is unlit; with (0, 0, 0.002) it is
// lit.
bool IsLit(const Obj::CLightVolumeParams& params)
{
	const auto& c = params.volumeColour;
	return params.density > kLitThreshold && std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) > kLitThreshold;
}

} // namespace
} // namespace LightShowDetail

namespace CFuncs
{

using namespace Crc::literals;
using LightShowDetail::kSpawnId;

namespace
{

// The blocks of freed event waits kept for the next ones (a few, per thread): the light show's scripts wait anew
// after every event, and a wait then takes no allocation. Plain data, so that it can still be read while the thread's
// objects are destroyed (a wait freed after the thread's end began goes back to the heap).
struct SKeptEventWaits
{
	static constexpr int kKept = 8;
	void* blocks[kKept];
	int count;
	bool ended;
};
thread_local SKeptEventWaits tKeptEventWaits{};

// Frees the thread's kept blocks when the thread ends (the main thread: at exit).
struct SKeptEventWaitsEnd
{
	~SKeptEventWaitsEnd()
	{
		tKeptEventWaits.ended = true;
		while (tKeptEventWaits.count > 0)
			::operator delete(tKeptEventWaits.blocks[--tKeptEventWaits.count]);
	}
};
thread_local SKeptEventWaitsEnd tKeptEventWaitsEnd;

// A script's wait for the next queued event of the processor that it accepts; it ends at once when the processor
// goes.
class CEventWaitHandler final : public Script::CTransientWaitHandler<CLightShowEventProcessor>
{
public:
	CEventWaitHandler(CLightShowEventProcessor* processor, Script::CWaitHandlerList* list,
	                  const CLightShowEventProcessor::SEventParams& params)
	    : CTransientWaitHandler(processor, list), m_params(params)
	{
	}
	// Each check uses up the queue as far as the first accepted event, so events of other names
	// are gone afterwards, not kept for a later wait.
	bool Check() override { return GetObject()->Deliver(m_params); }

	static void* operator new(std::size_t size)
	{
		SKeptEventWaits& kept = tKeptEventWaits;
		// The size is not compared with the kept block. That holds because the class is final, so
		// every block that passes through here was allocated for this one type; deriving from it
		// would break the reuse.
		return kept.count > 0 ? kept.blocks[--kept.count] : ::operator new(size);
	}
	static void operator delete(void* block)
	{
		SKeptEventWaits& kept = tKeptEventWaits;
		if (block == nullptr)
			return;
		// With eight blocks kept, a ninth goes back to the heap. After the thread's end has begun
		// nothing may be kept, as the loop that frees the kept blocks has already run.
		if (kept.ended || kept.count == SKeptEventWaits::kKept)
		{
			::operator delete(block);
			return;
		}
		// The first block kept on a thread sets up the release of its kept blocks at the thread's end.
		[[maybe_unused]] const SKeptEventWaitsEnd* const end = &tKeptEventWaitsEnd;
		kept.blocks[kept.count++] = block;
	}

private:
	CLightShowEventProcessor::SEventParams m_params;
};

} // namespace

CLightShowEventProcessor::CLightShowEventProcessor(uint32_t name, uint32_t enter, uint32_t event, uint32_t exit)
    : m_name(name), m_enter(enter), m_event(event), m_exit(exit)
{
}

// Used when processors are replaced or the show goes away. The script is looked up first because
// it may have ended by itself, leaving a stale id in m_running.
CLightShowEventProcessor::~CLightShowEventProcessor()
{
	// The waits on the processor end with its wait list; its script goes without the exit script.
	if (m_running != 0 && Script::FindScriptById(m_running) != nullptr)
		Script::KillSpawnedScriptsWithId(kSpawnId);
}

// The enter script runs to its end before the event script is spawned, so the event script can
// build on what it set up. m_running stays 0 when there is no event script or the spawn gives
// none, and Stop then does nothing.
void CLightShowEventProcessor::Start()
{
	if (m_enter != 0)
		Script::RunScript(m_enter, nullptr);
	Script::CStruct none;
	Script::SSpawnOptions options;
	options.spawnId = kSpawnId;
	Script::CScript* script = m_event != 0 ? Script::SpawnScript(m_event, &none, options) : nullptr;
	m_running = script != nullptr ? script->GetUniqueId() : 0;
}

// A second call returns at once, so the exit script runs once for each start. It also runs when
// the event script has ended by itself, because m_running still holds its id.
void CLightShowEventProcessor::Stop()
{
	if (m_running == 0)
		return;
	// This kills by the spawn id that all processors share, not by the one script's id. It relies
	// on CLightShow stopping the current processor before it starts the next.
	Script::KillSpawnedScriptsWithId(kSpawnId);
	m_running = 0;
	if (m_exit != 0)
		Script::RunScript(m_exit, nullptr);
}

// Adds an event at the tail of the ring. m_count tells a full queue from an empty one, as head and
// tail alone could be equal in both cases. When the queue is full the new event is refused and the
// older ones stay.
bool CLightShowEventProcessor::Push(uint32_t event, const Script::CStruct* params)
{
	if (m_count >= kQueueCapacity)
		return false;
	SQueued& slot = m_queue[static_cast<size_t>(m_tail)];
	slot.event = event;
	// Each queued event has a structure of its own, because the caller hands in
	// m_currentEventParams, which the next event note overwrites. Null parameters leave the
	// structure empty.
	slot.params = std::make_unique<Script::CStruct>();
	if (params != nullptr)
		slot.params->CopyFrom(params);
	m_tail = (m_tail + 1) % kQueueSlots;
	++m_count;
	return true;
}

// Takes events off the head until one has a name the script waits for. Those passed over are
// dropped: with a, b, c queued and a wait for b, a is lost, b is delivered and c stays. An empty
// list of names accepts nothing and so empties the queue.
bool CLightShowEventProcessor::Deliver(SEventParams params)
{
	while (m_count > 0)
	{
		// The event is moved out and the head advanced before anything is written to the script,
		// so the queue is already consistent whichever way this round ends.
		SQueued queued = std::move(m_queue[static_cast<size_t>(m_head)]);
		m_head = (m_head + 1) % kQueueSlots;
		--m_count;
		bool accepted = false;
		for (const uint32_t name : params.names.Items())
			accepted = accepted || name == queued.event;
		if (!accepted)
			continue;
		Script::Lib::CResults results(params.script);
		results.AddChecksum("event"_crc, queued.event);
		// The event's own parameters are added beside its name. The event is used up and counts as
		// delivered even when the script has no structure to receive them.
		if (Script::CStruct* target = results.Target(); target != nullptr && queued.params != nullptr)
			target->AppendStructure(queued.params.get());
		return true;
	}
	return false;
}

// Returns false only without a script; true means that the event was delivered or that the wait
// was set up.
bool CLightShowEventProcessor::WaitForEvent(Script::CScript* script, std::span<const uint32_t> names)
{
	if (script == nullptr)
		return false;
	SEventParams params{script, {}};
	for (const uint32_t name : names)
		params.names.PushBack(name);
	// An event already in the queue is answered here, and the script goes on without a wait
	// handler.
	if (Deliver(params))
		return true;
	script->SetWaitHandler(Script::EWaitKind::Handler, new CEventWaitHandler(this, &m_waitList, params), nullptr);
	return true;
}

} // namespace CFuncs

namespace Game
{

using namespace Crc::literals;
using CFuncs::CLightShowEventProcessor;
using Script::Lib::ENeed;

CLightShow::CLightShow(const SLightShowServices& services) : m_services(services) {}

// Destroying the processor maps destroys the processors, which kill their running script without
// running the exit script.
CLightShow::~CLightShow() = default;

// The shared processors are searched first, so a venue processor of the same name is never found
// while a shared one exists.
CLightShowEventProcessor* CLightShow::FindProcessor(uint32_t name) const
{
	if (name == 0)
		return nullptr;
	for (const ProcessorMap* map : {&m_shared, &m_venue})
		if (const auto found = map->find(name); found != map->end())
			return found->second.get();
	return nullptr;
}

// Looks up the mapping as mood, then performance, and falls back to the mood's default entry.
// While the mood is unset the result is null even if a performance is known. The pointer leads
// into m_mapping, so it must not be kept across a change of the mapping.
Script::CStruct* CLightShow::CurrentSnapshotParams() const
{
	using namespace LightShowDetail;
	const Script::CStruct* mood = SubStructure(&m_mapping, m_mood);
	if (mood == nullptr)
		return nullptr;
	if (Script::CStruct* performance = SubStructure(mood, m_performance))
		return performance;
	return SubStructure(mood, "default"_crc);
}

void CLightShow::StopCurrentProcessor()
{
	if (CLightShowEventProcessor* current = FindProcessor(m_currentProcessor))
		current->Stop();
	m_currentProcessor = 0;
}

// Switches to the processor that the current performance and mood name. When the name is the same
// the running script is left alone, so a change of mood within one processor does not restart it.
// An entry without a processor stops the old one and starts none.
void CLightShow::SelectProcessor()
{
	if (!m_active)
		return;
	const uint32_t name = Script::Lib::ReadChecksum(CurrentSnapshotParams(), "processor"_crc, 0);
	if (name == m_currentProcessor)
		return;
	StopCurrentProcessor();
	// The name is set before Start, so that scripts run from there already find this processor as
	// the current one.
	m_currentProcessor = name;
	if (CLightShowEventProcessor* next = FindProcessor(name))
		next->Start();
}

// Applies the entries in order, a later one overriding an earlier one. An entry without a name
// switches all flags, and one without a number switches off: {1} followed by {0 x} leaves
// everything on except x.
void CLightShow::ApplyNodeFlagArray(const Script::CArray* states)
{
	if (states == nullptr || states->GetType() != Script::ESymbolType::Structure)
		return;
	for (uint32_t k = 0; k < states->GetSize(); ++k)
	{
		const Script::CStruct* element = states->GetStructure(k);
		const bool on = Script::Lib::UnnamedInteger(element).value_or(0) != 0;
		const uint32_t flag = Script::Lib::UnnamedChecksum(element).value_or(0);
		for (SNodeFlag& nodeFlag : m_nodeFlags)
			if (flag == 0 || nodeFlag.name == flag)
				nodeFlag.on = on;
	}
}

// Rebuilds the flags from nothing: all off, then the performance's set, then the mood's set on
// top. A poor performance leaves the mood out. Without a performance the flags stay as they are.
void CLightShow::RefreshNodeFlags()
{
	using namespace LightShowDetail;
	if (m_performance == 0)
		return;
	for (SNodeFlag& flag : m_nodeFlags)
		flag.on = false;
	const Script::CStruct* sets = Script::GetStructure(kNodeFlagSets);
	ApplyNodeFlagArray(SubArray(SubStructure(sets, "performance"_crc), m_performance));
	if (m_performance != "poor"_crc)
		ApplyNodeFlagArray(SubArray(SubStructure(sets, "mood"_crc), m_mood));
	// Only the final states reach the venue, so a flag that the sets switch back and forth is sent
	// once.
	for (const SNodeFlag& flag : m_nodeFlags)
		m_services.venue.ChangeNodeFlag(flag.name, flag.on);
}

bool CLightShow::ReadProcessors(const Script::CArray* elements, ProcessorMap& into)
{
	// The old processors are destroyed first, even when the new list turns out empty or of the
	// wrong type. Callers must have forgotten the current processor before this if it is in the
	// map.
	into.clear();
	if (elements == nullptr || elements->GetSize() == 0)
		return true;
	if (elements->GetType() != Script::ESymbolType::Structure)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
		          "LightShow_SetProcessors: the processors are not structures; none made");
		return false;
	}
	for (uint32_t k = 0; k < elements->GetSize(); ++k)
	{
		const Script::CStruct* element = elements->GetStructure(k);
		const uint32_t name = Script::Lib::ReadChecksum(element, "name"_crc, 0, ENeed::Required);
		const uint32_t enter = Script::Lib::ReadChecksum(element, "ScrEnter"_crc, 0, ENeed::Required);
		const uint32_t event = Script::Lib::ReadChecksum(element, "ScrEvent"_crc, 0, ENeed::Required);
		const uint32_t exit = Script::Lib::ReadChecksum(element, "ScrExit"_crc, 0, ENeed::Required);
		// A processor without a name could never be chosen, and one without an event script never takes an event.
		if (name == 0 || event == 0)
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
			          "LightShow_SetProcessors: processor %u has no name or no ScrEvent; skipped", k);
			continue;
		}
		into.emplace(name, std::make_unique<CLightShowEventProcessor>(name, enter, event, exit));
	}
	return true;
}

// Sends one snapshot element to its light. Elements without a target, or whose object or component
// does not exist, are passed over in silence, so one snapshot can serve venues that lack some of
// the lights.
void CLightShow::ApplySnapshotElement(Obj::CCompositeObjectManager& objects, const Script::CStruct& element,
                                      bool followMorph, Script::CScript* script)
{
	using namespace LightShowDetail;
	uint32_t key = 0;
	uint32_t id = 0;
	if (!ElementTarget(element, &key, &id))
		return;
	// The cast gives null both for an id without an object and for an object of another type, so
	// one test covers the two.
	auto* object = dynamic_cast<Obj::CCompositeObject*>(objects.GetObjectByID(id));
	if (object == nullptr)
		return;
	Script::CStruct params;
	params.CopyFrom(&element);
	// The appended parameters go on after the element's own, into a local copy; the snapshot kept
	// in m_base is not changed.
	params.AppendStructure(&m_appendParams);
	// The result is handed on even when false, so the next snapshot lifts a tint that an earlier
	// one set. A new override therefore shows with the next snapshot, not at once.
	const bool tinted =
	    m_colourOverride && m_performance != 0 && m_performance != "poor"_crc && !m_excluded.contains(id);
	if (key == kDynamicLightKey)
	{
		auto* light = dynamic_cast<Obj::CDynamicLightComponent*>(object->GetComponent(Obj::kDynamicLightComponentType));
		if (light == nullptr)
			return;
		light->Tint().Set(tinted, m_overrideColour, m_overrideAmount);
		light->Change().SetFixedTime(m_blendEnable, m_blendTime);
		light->SetLightParams(&params, script);
		return;
	}
	auto* volume = dynamic_cast<Obj::CLightVolumeComponent*>(object->GetComponent(Obj::kLightVolumeComponentType));
	if (volume == nullptr)
		return;
	volume->Tint().Set(tinted, m_overrideColour, m_overrideAmount);
	volume->Change().SetFixedTime(m_blendEnable, m_blendTime);
	volume->SetParams(&params, script);
	if (!followMorph)
		return;
	// The volume's target values decide whether it is lit, not where a timed change stands now.
	Obj::CLightVolumeParams target = volume->GetCurrent();
	target.Read(params);
	auto* morph = dynamic_cast<Obj::CPositionMorphComponent*>(object->GetComponent(Obj::kPositionMorphComponentType));
	// An unlit volume is not given the snapshot's position, so only volumes that can be seen take
	// part in the move.
	if (morph != nullptr && IsLit(target))
	{
		morph->Change().SetFixedTime(m_blendEnable, m_blendTime);
		morph->SetParams(&params);
	}
}

void CLightShow::PlaySnapshot(uint32_t name, bool save, bool followMorph, Script::CScript* script)
{
	using namespace LightShowDetail;
	const Script::CArray* elements = SubArray(SubStructure(&m_base, "VenueSnapshots"_crc), name);
	if (elements == nullptr)
		return;
	// The name is recorded as soon as the snapshot is known to exist, even if the venue has no
	// objects to light. Scripts read it back through ScriptGetParams, which hands out m_base.
	if (save)
		m_base.AddChecksum("previous_snapshot"_crc, name);
	Obj::CCompositeObjectManager* objects = m_services.venue.Objects();
	if (objects == nullptr || elements->GetType() != Script::ESymbolType::Structure)
		return;
	for (uint32_t k = 0; k < elements->GetSize(); ++k)
		if (const Script::CStruct* element = elements->GetStructure(k))
			ApplySnapshotElement(*objects, *element, followMorph, script);
}

// ---- Script functions

bool CLightShow::ScriptInit(Script::CStruct* params, Script::CScript*)
{
	using namespace LightShowDetail;
	m_notes.clear();
	// The processors go (their scripts killed, no exit script); the current one is forgotten with them, so that a
	// processor made again under its name is started by the next selection.
	m_currentProcessor = 0;
	m_shared.clear();
	m_venue.clear();
	m_excluded.clear();
	m_cycleIndex = 0;
	m_lastKept = 0;
	m_lastCycled = 0;
	if (const Script::CArray* excluded = SubArray(params, kExcluded);
	    excluded != nullptr && excluded->GetType() == Script::ESymbolType::Name)
		for (uint32_t k = 0; k < excluded->GetSize(); ++k)
			m_excluded.insert(excluded->GetChecksum(k).GetValue());
	if (const Script::CArray* notes = SubArray(params, "notes"_crc);
	    notes != nullptr && notes->GetType() == Script::ESymbolType::Structure)
	{
		for (uint32_t k = 0; k < notes->GetSize(); ++k)
		{
			const Script::CStruct* note = notes->GetStructure(k);
			SNoteMapping mapping;
			// The event key wins when a note has both. For a script note, mapping.script makes
			// ScriptBeginProcessBlock hand the name back to the caller instead of keeping it as an
			// event.
			if (Script::Lib::Has(note, "event"_crc))
				mapping.name = Script::Lib::ReadChecksum(note, "event"_crc, 0);
			else if (Script::Lib::Has(note, "scr"_crc))
			{
				mapping.script = true;
				mapping.name = Script::Lib::ReadChecksum(note, "scr"_crc, 0);
			}
			else
			{
				// Neither an event nor a script: nothing could be done with the note.
				Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
				          "LightShow_Init: note mapping %u has neither event nor scr; skipped", k);
				continue;
			}
			if (const Script::CStruct* own = Script::Lib::ReadStructure(note, "params"_crc, ENeed::Required))
				mapping.params.CopyFrom(own);
			const int32_t midiNote = Script::Lib::ReadInteger(note, "MidiNote"_crc, 0, ENeed::Required);
			m_notes.emplace(midiNote, std::move(mapping));
		}
	}
	m_nodeFlags.clear();
	if (const Script::CArray* flags = SubArray(params, "NodeFlags"_crc);
	    flags != nullptr && flags->GetType() == Script::ESymbolType::Name)
		for (uint32_t k = 0; k < flags->GetSize(); ++k)
			m_nodeFlags.push_back({flags->GetChecksum(k).GetValue(), false});
	return true;
}

// Setting the state it already has changes nothing. A real change, on or off, forgets performance
// and mood, so that setting the same ones again counts as a change and selects the processor anew.
bool CLightShow::ScriptSetActive(Script::CStruct* params, Script::CScript*)
{
	using namespace LightShowDetail;
	const bool active = IsTrue(Script::Lib::ReadChecksum(params, "active"_crc, 0));
	if (active == m_active)
		return true;
	// This comes before m_active changes and lets the exit script of the processor run while the
	// show still counts as active.
	if (m_active)
		StopCurrentProcessor();
	m_active = active;
	m_performance = 0;
	m_mood = 0;
	m_cycleIndex = 0;
	m_lastKept = 0;
	m_lastCycled = 0;
	return true;
}

bool CLightShow::ScriptUpdate(Script::CStruct*, Script::CScript*) { return m_active; }

// Replaces the mapping as a whole; the clear flag or null parameters leave it empty. Snapshots and
// transitions follow the new mapping at their next use, but the processor is chosen again only
// when ScriptSetParams sees a new performance or mood.
bool CLightShow::ScriptSetMapping(Script::CStruct* params, Script::CScript*)
{
	m_mapping.Clear();
	if (params != nullptr && !params->ContainsFlag("clear"_crc))
		m_mapping.AppendStructure(params);
	return true;
}

// Replaces the extra parameters rather than adding to them. Lights already set keep their state;
// the next snapshot played takes the new ones.
bool CLightShow::ScriptAppendSnapshotParams(Script::CStruct* params, Script::CScript*)
{
	m_appendParams.Clear();
	if (params != nullptr && !params->ContainsFlag("clear"_crc))
		m_appendParams.AppendStructure(params);
	return true;
}

// Stores the parameters, then handles a change of performance before one of mood. Keys that are
// missing or carry the current value run no transition scripts and start nothing.
bool CLightShow::ScriptSetParams(Script::CStruct* params, Script::CScript*)
{
	using namespace LightShowDetail;
	if (params != nullptr)
		m_base.AppendStructure(params);
	const Script::CStruct* transitions = SubStructure(&m_mapping, "transitions"_crc);
	bool changed = false;
	const struct
	{
		uint32_t key;
		uint32_t previousKey;
		uint32_t* current;
	} kinds[] = {{"performance"_crc, "PreviousPerformance"_crc, &m_performance},
	             {"mood"_crc, "PreviousMood"_crc, &m_mood}};
	for (const auto& kind : kinds)
	{
		if (!Script::Lib::Has(params, kind.key))
			continue;
		const uint32_t next = Script::Lib::ReadChecksum(params, kind.key, 0);
		if (next == *kind.current)
			continue;
		Script::CStruct change;
		change.AddChecksum(kind.key, next);
		change.AddChecksum(kind.previousKey, *kind.current);
		// The scripts get both values: going from poor to good gives performance = good and
		// PreviousPerformance = poor. The member is updated only after they have run, so until
		// then the show itself still answers with the old value.
		RunScripts(SubArray(transitions, kind.key), change);
		*kind.current = next;
		changed = true;
	}
	// This waits until both kinds are settled. When performance and mood change together, no
	// processor is started for the mixed state in between.
	if (changed)
	{
		SelectProcessor();
		RefreshNodeFlags();
	}
	return true;
}

// Adds the base parameters to the caller's and then the current snapshot entry after them. They
// are added even when the answer is false, which means that the show is inactive or has no entry
// for the mood.
bool CLightShow::ScriptGetParams(Script::CStruct*, Script::CScript* script)
{
	Script::CStruct* out = Script::Lib::CallerParams(script);
	const Script::CStruct* snapshot = CurrentSnapshotParams();
	if (out != nullptr)
	{
		out->AppendStructure(&m_base);
		if (snapshot != nullptr)
			out->AppendStructure(snapshot);
	}
	return snapshot != nullptr && m_active;
}

bool CLightShow::ScriptSetProcessors(Script::CStruct* params, Script::CScript*)
{
	using namespace LightShowDetail;
	// A destroyed processor's script goes with it (without its exit script). When the current one is among them it
	// is forgotten, so that the next selection starts the processor made under its name.
	const CLightShowEventProcessor* current = FindProcessor(m_currentProcessor);
	// Compares the processor itself, not its name, since both maps can hold the same name and only
	// one of the two is the current one.
	const auto holdsCurrent = [current](const ProcessorMap& map)
	{
		for (const auto& [name, processor] : map)
			if (processor.get() == current)
				return true;
		return false;
	};
	const bool shared = Script::Lib::Has(params, "shared"_crc);
	const bool venue = Script::Lib::Has(params, "venue"_crc);
	// The clear flag concerns the venue's processors alone and is ignored when a new venue list is
	// given.
	const bool clearVenue = !venue && params != nullptr && params->ContainsFlag("clear"_crc);
	// This has to be decided before the maps are rebuilt, because current points at an object that
	// the rebuilding destroys.
	if (current != nullptr && ((shared && holdsCurrent(m_shared)) || ((venue || clearVenue) && holdsCurrent(m_venue))))
		m_currentProcessor = 0;
	if (shared)
		ReadProcessors(SubArray(params, "shared"_crc), m_shared);
	if (venue)
		ReadProcessors(SubArray(params, "venue"_crc), m_venue);
	else if (clearVenue)
		m_venue.clear();
	return false;
}

// Looks the note up and tells the script how to handle it. An unknown note returns false and opens
// no block. An event note is remembered for ScriptPassEvent; a script note is returned by name
// with its parameters, for the caller to run.
bool CLightShow::ScriptBeginProcessBlock(Script::CStruct* params, Script::CScript* script)
{
	const int32_t note = Script::Lib::ReadInteger(params, "note"_crc, 0, ENeed::Required);
	const auto found = m_notes.find(note);
	if (found == m_notes.end())
		return false;
	const SNoteMapping& mapping = found->second;
	m_inBlock = true;
	Script::Lib::CResults results(script);
	if (!mapping.script)
	{
		m_currentEvent = mapping.name;
		m_currentEventParams.CopyFrom(&mapping.params);
		results.AddChecksum("process_mode"_crc, "event"_crc);
		return true;
	}
	results.AddChecksum("EventScr"_crc, mapping.name);
	results.AddStructure("EventParams"_crc, &mapping.params);
	results.AddChecksum("process_mode"_crc, "scr"_crc);
	return true;
}

bool CLightShow::ScriptEndProcessBlock(Script::CStruct*, Script::CScript*)
{
	m_inBlock = false;
	// Clearing the event is enough: its parameters stay behind, but ScriptPassEvent does nothing
	// while the event is 0.
	m_currentEvent = 0;
	return true;
}

bool CLightShow::ScriptPassEvent(Script::CStruct*, Script::CScript*)
{
	if (!m_active)
		return false;
	CLightShowEventProcessor* current = FindProcessor(m_currentProcessor);
	// Outside a block of an event note there is no event to pass.
	if (current != nullptr && current->WaitingCount() > 0 && m_inBlock && m_currentEvent != 0)
		current->Push(m_currentEvent, &m_currentEventParams);
	return true;
}

bool CLightShow::ScriptWaitForNextEvent(Script::CStruct* params, Script::CScript* script)
{
	// An inactive show clears the script's wait, and the false answer tells the script that no
	// event will come.
	if (!m_active)
	{
		if (script != nullptr)
			script->ClearWait();
		return false;
	}
	CLightShowEventProcessor* current = FindProcessor(m_currentProcessor);
	if (current == nullptr)
		return false;
	// Read in place: the light show's script waits for every beat, and its few names take no allocation.
	Core::CSmallVector<uint32_t, CLightShowEventProcessor::kWaitNamesInPlace> names;
	if (const Script::CArray* events = Script::Lib::ReadArray(params, "events"_crc, ENeed::Required);
	    events != nullptr && events->GetType() == Script::ESymbolType::Name)
	{
		for (uint32_t k = 0; k < events->GetSize(); ++k)
			names.PushBack(events->GetChecksum(k).GetValue());
	}
	return current->WaitForEvent(script, names.Items());
}

// Needs an entry for the current mood even though the name is given directly; without one nothing
// is played, and the answer is still true.
bool CLightShow::ScriptPlaySnapshot(Script::CStruct* params, Script::CScript* script)
{
	using namespace LightShowDetail;
	if (!m_active || CurrentSnapshotParams() == nullptr)
		return true;
	const uint32_t name = Script::Lib::ReadChecksum(params, "name"_crc, 0, ENeed::Required);
	PlaySnapshot(name, Switch(params, "save"_crc), Switch(params, kFollow), script);
	return true;
}

bool CLightShow::ScriptCycleNextSnapshot(Script::CStruct* params, Script::CScript* script)
{
	using namespace LightShowDetail;
	if (!m_active)
		return true;
	const Script::CArray* snapshots = SubArray(CurrentSnapshotParams(), "snapshots"_crc);
	if (snapshots == nullptr || snapshots->GetSize() == 0 || snapshots->GetType() != Script::ESymbolType::Name)
		return true;
	const uint32_t count = snapshots->GetSize();
	const bool keep = Switch(params, kFollow);
	// The index is reduced here because the list may be shorter than at the last call, after a
	// change of mood or mapping.
	uint32_t index = m_cycleIndex % count;
	// A followed snapshot steps past the last kept and the last cycled one. With A, B, C, index 1,
	// B kept last and C cycled last, it goes from 1 to 2 to 0 and plays A. The second step needs
	// three names: with two it could lead back to the one just avoided.
	if (keep)
	{
		if (count > 1 && snapshots->GetChecksum(index).GetValue() == m_lastKept)
			index = (index + 1) % count;
		if (count > 2 && snapshots->GetChecksum(index).GetValue() == m_lastCycled)
			index = (index + 1) % count;
	}
	const uint32_t name = snapshots->GetChecksum(index).GetValue();
	PlaySnapshot(name, Switch(params, "save"_crc), keep, script);
	m_lastCycled = name;
	if (keep)
		m_lastKept = name;
	// This may equal the count; the next call wraps it, so after the last of three names 3 % 3
	// gives 0.
	m_cycleIndex = index + 1;
	return true;
}

bool CLightShow::ScriptSetTime(Script::CStruct* params, Script::CScript*)
{
	using namespace LightShowDetail;
	if (params == nullptr)
		return true;
	// The default is applied first, so a time given in the same call overrides it. Keys that are
	// missing leave their setting alone.
	if (params->ContainsFlag("default"_crc))
		m_blendTime = Script::GetFloat(kDefaultBlendTime);
	if (Script::Lib::Has(params, "enable"_crc))
		m_blendEnable = IsTrue(Script::Lib::ReadChecksum(params, "enable"_crc, 0));
	if (Script::Lib::Has(params, "time"_crc))
		m_blendTime = Script::Lib::ReadFloat(params, "time"_crc, m_blendTime);
	return true;
}

bool CLightShow::ScriptOverrideColor(Script::CStruct* params, Script::CScript*)
{
	using namespace LightShowDetail;
	// The amount is read on each call, so calling without a colour refreshes the strength and
	// leaves colour and switch as they were.
	m_overrideAmount = Script::GetFloat(kColourOverrideBlend);
	if (params != nullptr && params->ContainsFlag("off"_crc))
	{
		m_colourOverride = false;
		return true;
	}
	if (!Script::Lib::Has(params, "color"_crc))
		return true;
	const uint32_t colour = Script::Lib::ReadChecksum(params, "color"_crc, 0);
	Mth::Vector rgb;
	const Script::CStruct* table = Script::GetStructure(kColourTable);
	if (table == nullptr || !table->GetVector(colour, &rgb))
	{
		// An unknown colour keeps the override as it was rather than tinting toward black.
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
		          "LightShow_OverrideColor: colour %08X is not in the colour table; the override is unchanged", colour);
		return true;
	}
	m_colourOverride = true;
	// Brings the table's range to 0..1 with full alpha: (255, 128, 0) becomes about (1, 0.502, 0,
	// 1).
	m_overrideColour = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f};
	return true;
}

bool CLightShow::ScriptGetPyroScript(Script::CStruct*, Script::CScript* script)
{
	if (!Script::Lib::Has(&m_mapping, "pyro_script"_crc))
		return false;
	Script::Lib::CResults(script).AddChecksum("pyro_script"_crc,
	                                          Script::Lib::ReadChecksum(&m_mapping, "pyro_script"_crc, 0));
	return true;
}

bool CLightShow::ScriptEnableSpotlights(Script::CStruct* params, Script::CScript*)
{
	using namespace LightShowDetail;
	// The state is an unnamed name, true or anything else; leaving it out switches the spotlights
	// off.
	const bool on = IsTrue(Script::Lib::UnnamedChecksum(params).value_or(0));
	const float fade = Script::Lib::ReadFloat(Script::GetStructure(kSpotlightSettings), "fade_time"_crc, 0.0f);
	if (Obj::CCompositeObjectManager* objects = m_services.venue.Objects())
		Obj::CLightVolumeComponent::SetAllSpotlights(*objects, on, fade);
	return true;
}

// Switches all spotlights off without a fade, then tries the settings' snapshot names in order.
// The first one that SetSpotlightOverrides accepts ends the search with true. On false the
// spotlights have still been switched off, unless the venue had no objects.
bool CLightShow::ScriptRefreshSpotlightOverrideParams(Script::CStruct*, Script::CScript*)
{
	using namespace LightShowDetail;
	Obj::CCompositeObjectManager* objects = m_services.venue.Objects();
	if (objects == nullptr)
		return false;
	Obj::CLightVolumeComponent::SetAllSpotlights(*objects, false, 0.0f);
	const Script::CStruct* settings = Script::GetStructure(kSpotlightSettings);
	const Script::CArray* names = SubArray(settings, kSpotlightSnapshots);
	const Script::CStruct* snapshots = SubStructure(&m_base, "VenueSnapshots"_crc);
	if (names == nullptr || names->GetType() != Script::ESymbolType::Name)
		return false;
	const Script::CStruct* defaults = SubStructure(settings, "default_params"_crc);
	for (uint32_t k = 0; k < names->GetSize(); ++k)
	{
		const Script::CArray* overrides = SubArray(snapshots, names->GetChecksum(k).GetValue());
		if (overrides != nullptr && Obj::CLightVolumeComponent::SetSpotlightOverrides(*objects, overrides, defaults))
			return true;
	}
	return false;
}

std::span<const Script::SFunctionRow> CLightShow::Rows()
{
	// The names are what scripts call, so renaming one breaks the scripts that use it. The rows
	// are static because the span returned refers to them.
	static const Script::SFunctionRow rows[] = {
	    {"LightShow_Init", Script::Member<&CLightShow::ScriptInit>()},
	    {"LightShow_BeginProcessBlock", Script::Member<&CLightShow::ScriptBeginProcessBlock>()},
	    {"LightShow_EndProcessBlock", Script::Member<&CLightShow::ScriptEndProcessBlock>()},
	    {"LightShow_SetActive", Script::Member<&CLightShow::ScriptSetActive>()},
	    {"LightShow_SetProcessors", Script::Member<&CLightShow::ScriptSetProcessors>()},
	    {"LightShow_SetMapping", Script::Member<&CLightShow::ScriptSetMapping>()},
	    {"LightShow_SetParams", Script::Member<&CLightShow::ScriptSetParams>()},
	    {"LightShow_GetParams", Script::Member<&CLightShow::ScriptGetParams>()},
	    {"LightShow_Update", Script::Member<&CLightShow::ScriptUpdate>()},
	    {"LightShow_PassEvent", Script::Member<&CLightShow::ScriptPassEvent>()},
	    {"LightShow_WaitForNextEvent", Script::Member<&CLightShow::ScriptWaitForNextEvent>()},
	    {"LightShow_AppendSnapshotParams", Script::Member<&CLightShow::ScriptAppendSnapshotParams>()},
	    {"LightShow_OverrideColor", Script::Member<&CLightShow::ScriptOverrideColor>()},
	    {"LightShow_SetTime", Script::Member<&CLightShow::ScriptSetTime>()},
	    {"LightShow_GetPyroScript", Script::Member<&CLightShow::ScriptGetPyroScript>()},
	    {"LightShow_PlaySnapshot", Script::Member<&CLightShow::ScriptPlaySnapshot>()},
	    {"LightShow_CycleNextSnapshot", Script::Member<&CLightShow::ScriptCycleNextSnapshot>()},
	    {"LightShow_RefreshSpotlightOverrideParams",
	     Script::Member<&CLightShow::ScriptRefreshSpotlightOverrideParams>()},
	    {"LightShow_EnableSpotlights", Script::Member<&CLightShow::ScriptEnableSpotlights>()},
	};
	return rows;
}

} // namespace Game
