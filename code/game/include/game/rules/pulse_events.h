// Pulse events: 3D models (the fret buttons' models) flash in a fret's colour when a note of that fret is hit and
// blend back to their own colour.
//
//   AddPulseEvent events amount time  for each fret colour checksum of `events` (hitnote_green ... hitnote_orange),
//                                     queues the calling script's object on that fret: its model's colour now is
//                                     the base, base x amount the pulse colour, `time` the blend back; switches the
//                                     model's colour modulation on
//   LaunchPulseEvent                  arms the green fret
//   ResetPulseEvents                  empties every queue and disarms every fret
//   RunQueuedPulseEvents              one step of every fret; the scripts call it once a frame
//
// Each fret has a queue of at most 256 entries and a counter: 0 idle, then 3 (armed) -> 2 -> 1 -> 0, one step per
// RunQueuedPulseEvents. At 3 each queued object not pulsing already takes the pulse colour at once and the integer
// tag 0xA34CF14F = the fret; at 1 the objects tagged with this fret start their blend back and lose the tag. An
// object pulsing for one fret keeps that fret's colour when another fires. Arming a fret that is not idle does
// nothing. An entry whose object has died is dropped (the queue's last entry takes its place) when its fret steps
// in the states 0, 1 and 3. A full queue takes no more entries; an object without a Model component queues nothing.
//
// Models are reached through IPulseModels (the program's over the Model component; the null object says it is not
// built). The note judging arms the hit frets through IPulseEvents. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "game/rules/frets.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/model/ref_counted.h"

namespace Obj
{
class CObject;
}

namespace Game
{

using SColour4 = std::array<float, 4>;

inline constexpr int kPulseQueueLength = 256;
inline constexpr uint32_t kPulseTag = 0xA34CF14F;
// The fret colour checksums of `events`, green to orange.
inline constexpr std::array<uint32_t, kFretCount> kPulseFretNames = {
    Crc::NameChecksum("hitnote_green"), Crc::NameChecksum("hitnote_red"), Crc::NameChecksum("hitnote_yellow"),
    Crc::NameChecksum("hitnote_blue"), Crc::NameChecksum("hitnote_orange")};

// The colour of an object's Model component.
class IPulseModels
{
public:
	virtual ~IPulseModels() = default;
	// Switches the model's colour modulation on and reads its current colour; false when the object has no model.
	virtual bool TakeModel(Obj::CObject& object, SColour4* colour) = 0;
	// The model's colour at once, also as the colour it remembers.
	virtual void SetColour(Obj::CObject& object, const SColour4& colour) = 0;
	// Starts the model's blend from its current colour to `colour` over `time`.
	virtual void BlendColour(Obj::CObject& object, const SColour4& colour, float time) = 0;
};

// What the note judging uses: arming a hit fret.
class IPulseEvents
{
public:
	virtual ~IPulseEvents() = default;
	// The fret's counter becomes 3 when it is 0; otherwise nothing.
	virtual void ArmPulseEvent(int fret) = 0;
};

struct SPulseEvent
{
	Obj::CObjectPtr object;
	SColour4 base{};
	SColour4 pulse{};
	float time = 0.0f;
};

struct SPulseQueue
{
	int length = 0;
	int counter = 0;
	std::array<SPulseEvent, kPulseQueueLength> entries{};
};

class CPulseEvents final : public IPulseEvents
{
public:
	explicit CPulseEvents(IPulseModels& models) : m_models(models) {}
	CPulseEvents(const CPulseEvents&) = delete;
	CPulseEvents& operator=(const CPulseEvents&) = delete;

	void ArmPulseEvent(int fret) override;
	// Queues `object` on the frets named by `events`; the number of entries added.
	int Add(Obj::CObject& object, std::span<const uint32_t> events, float amount, float time);
	void Reset();
	// One step of every fret.
	void Run();
	// True when entry `position` of the fret's queue still has its object; otherwise the last entry takes its
	// place, the queue shortens and the result is false (the caller looks at the same position again).
	bool ValidateEntry(int fret, int position);

	const SPulseQueue& Queue(int fret) const { return (*m_queues)[static_cast<size_t>(fret)]; }

	// ---- Script functions (Rows binds them)
	bool ScriptAddPulseEvent(Script::CStruct* params, Script::CScript* script);
	bool ScriptLaunchPulseEvent(Script::CStruct* params, Script::CScript* script);
	bool ScriptResetPulseEvents(Script::CStruct* params, Script::CScript* script);
	bool ScriptRunQueuedPulseEvents(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	IPulseModels& m_models;
	std::unique_ptr<std::array<SPulseQueue, kFretCount>> m_queues =
	    std::make_unique<std::array<SPulseQueue, kFretCount>>();
};

} // namespace Game
