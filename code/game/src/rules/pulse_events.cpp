/*
 * Makes models flash on demand: each fret has a queue of objects with their normal and flash
 * colours. Add fills the queues, ArmPulseEvent starts a fret's counter, and Run moves a started
 * counter one step per call, colouring the objects on the first step and blending them back on the
 * third. The kPulseTag tag records which fret coloured an object, so one queued under several
 * frets is driven by one at a time.
 */
#include "game/rules/pulse_events.h"

#include <vector>

#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/object.h"

namespace Game
{
namespace PulseEventsDetail
{
namespace
{

using namespace Crc::literals;

constexpr int kArmed = 3;

Obj::CObject* Alive(const Obj::CObjectPtr& reference)
{
	auto* object = reference.GetAs<Obj::CObject>();
	return object != nullptr && (object->GetFlags() & Obj::CObject::kFlagDead) == 0 ? object : nullptr;
}

} // namespace
} // namespace PulseEventsDetail

void CPulseEvents::ArmPulseEvent(int fret)
{
	if (fret < 0 || fret >= static_cast<int>(kFretCount))
		return;
	SPulseQueue& queue = (*m_queues)[static_cast<size_t>(fret)];
	// A pulse already in progress is left to finish; arming again before the counter is back at 0
	// has no effect.
	if (queue.counter == 0)
		queue.counter = PulseEventsDetail::kArmed;
}

int CPulseEvents::Add(Obj::CObject& object, std::span<const uint32_t> events, float amount, float time)
{
	SColour4 base{};
	if (!m_models.TakeModel(object, &base))
		return 0;
	SColour4 pulse{};
	for (size_t c = 0; c < pulse.size(); ++c)
		pulse[c] = base[c] * amount;
	int added = 0;
	for (const uint32_t name : events)
	{
		size_t fret = 0;
		while (fret < kFretCount && kPulseFretNames[fret] != name)
			++fret;
		if (fret == kFretCount)
			continue;
		SPulseQueue& queue = (*m_queues)[fret];
		// An unknown name or a full queue drops only that one event; the others are still tried,
		// and the return value counts the entries made. A name given twice takes two slots if
		// there is room.
		if (queue.length >= kPulseQueueLength)
			continue;
		SPulseEvent& entry = queue.entries[static_cast<size_t>(queue.length++)];
		entry.object.Assign(&object);
		entry.base = base;
		entry.pulse = pulse;
		entry.time = time;
		++added;
	}
	if (added > 0)
	{
		// A new entry starts from the object's own colour: no fret's pulse is marked on it.
		object.SetIntegerTag(kPulseTag, 0);
		// The tag must be gone, not just 0: 0 is a valid fret, and Run will not colour an object
		// that carries the tag.
		object.RemoveTag(kPulseTag);
	}
	return added;
}

void CPulseEvents::Reset()
{
	for (SPulseQueue& queue : *m_queues)
	{
		for (int k = 0; k < queue.length; ++k)
			queue.entries[static_cast<size_t>(k)].object.Release();
		queue.length = 0;
		queue.counter = 0;
	}
}

// Drops a dead entry by moving the last one into its place, so queue order is not kept. With three
// entries and a dead one at 0, entry 2 moves to 0 and the length becomes 2. On false the caller
// must test the same position again, since the moved entry may be dead too.
bool CPulseEvents::ValidateEntry(int fret, int position)
{
	SPulseQueue& queue = (*m_queues)[static_cast<size_t>(fret)];
	SPulseEvent& entry = queue.entries[static_cast<size_t>(position)];
	if (PulseEventsDetail::Alive(entry.object) != nullptr)
		return true;
	SPulseEvent& last = queue.entries[static_cast<size_t>(--queue.length)];
	if (&last != &entry)
	{
		entry.object = last.object;
		entry.base = last.base;
		entry.pulse = last.pulse;
		entry.time = last.time;
	}
	last.object.Release();
	return false;
}

void CPulseEvents::Run()
{
	using PulseEventsDetail::Alive;
	for (int fret = 0; fret < static_cast<int>(kFretCount); ++fret)
	{
		SPulseQueue& queue = (*m_queues)[static_cast<size_t>(fret)];
		switch (queue.counter)
		{
		// An idle queue is walked too, only to drop entries whose objects have died.
		case 0:
		case PulseEventsDetail::kArmed:
		case 1:
			for (int k = 0; k < queue.length;)
			{
				if (!ValidateEntry(fret, k))
					continue;
				SPulseEvent& entry = queue.entries[static_cast<size_t>(k++)];
				Obj::CObject& object = *Alive(entry.object);
				if (queue.counter == PulseEventsDetail::kArmed)
				{
					Script::CStruct* tags = object.Tags();
					if (tags != nullptr && tags->HasComponentNamed(kPulseTag))
						continue;
					m_models.SetColour(object, entry.pulse);
					object.SetIntegerTag(kPulseTag, fret);
				}
				else if (queue.counter == 1)
				{
					// Only the fret that coloured the object fades it back; the end of another
					// fret's pulse must not cut it short.
					int32_t pulsing = -1;
					if (!object.GetIntegerTag(kPulseTag, &pulsing) || pulsing != fret)
						continue;
					m_models.BlendColour(object, entry.base, entry.time);
					object.RemoveTag(kPulseTag);
				}
			}
			if (queue.counter > 0)
				queue.counter = queue.counter == PulseEventsDetail::kArmed ? 2 : 0;
			break;
		// A waiting step that holds the flash for one more call: the counter goes from 3 to 2, 1
		// and 0 over three calls to Run.
		case 2:
			queue.counter = 1;
			break;
		default:
			break;
		}
	}
}

bool CPulseEvents::ScriptAddPulseEvent(Script::CStruct* params, Script::CScript* script)
{
	using namespace PulseEventsDetail;
	const Script::CArray* events = Script::Lib::ReadArray(params, "events"_crc, Script::Lib::ENeed::Required);
	if (events == nullptr)
		return true;
	const float amount = Script::Lib::ReadFloat(params, "amount"_crc, 0.0f, Script::Lib::ENeed::Required);
	const float time = Script::Lib::ReadFloat(params, "time"_crc, 0.0f, Script::Lib::ENeed::Required);
	// The object is the one the calling script runs on. With none, or with an array that does not
	// hold names, nothing is queued and the call still returns true.
	auto* object = script != nullptr ? dynamic_cast<Obj::CObject*>(script->GetObject()) : nullptr;
	if (object == nullptr || events->GetType() != Script::ESymbolType::Name)
		return true;
	std::vector<uint32_t> names;
	for (uint32_t k = 0; k < events->GetSize(); ++k)
		names.push_back(static_cast<uint32_t>(events->GetChecksum(k)));
	Add(*object, names, amount, time);
	return true;
}

bool CPulseEvents::ScriptLaunchPulseEvent(Script::CStruct*, Script::CScript*)
{
	ArmPulseEvent(0);
	return true;
}

bool CPulseEvents::ScriptResetPulseEvents(Script::CStruct*, Script::CScript*)
{
	Reset();
	return true;
}

bool CPulseEvents::ScriptRunQueuedPulseEvents(Script::CStruct*, Script::CScript*)
{
	Run();
	return true;
}

std::span<const Script::SFunctionRow> CPulseEvents::Rows()
{
	static const Script::SFunctionRow rows[] = {
	    {"AddPulseEvent", Script::Member<&CPulseEvents::ScriptAddPulseEvent>(), "model component"},
	    {"LaunchPulseEvent", Script::Member<&CPulseEvents::ScriptLaunchPulseEvent>()},
	    {"ResetPulseEvents", Script::Member<&CPulseEvents::ScriptResetPulseEvents>()},
	    {"RunQueuedPulseEvents", Script::Member<&CPulseEvents::ScriptRunQueuedPulseEvents>(), "model component"},
	};
	return rows;
}

} // namespace Game
