// What the sound and stream components of objects ask of the sound system: positional voices that follow their
// object, heard by the camera closest to it. The sound system answers it (audio/object_sounds.h); until it does, the
// null sounds of NullObjectSounds() say once that there is no sound system and start nothing.
//
// Handles are the sound system's: 0 is "nothing started", a handle is never reused.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"

namespace Obj
{

// How a voice is to be started: volume and pitch in percent, or in decibels and semitones when those are given (the
// sound system turns them into factors, at most 4 and 16), the dropoff and its curve (the curve's name checksum, 0
// the standard one), the priority (-1 the buss's own), the loop count, the buss, whether it starts paused, and the
// call's own parameters for the sound system's pans, cones and effects (null: none).
struct SObjectSoundPlay
{
	float volumePercent = 100.0f;
	float pitchPercent = 100.0f;
	std::optional<float> volumeDecibels;
	std::optional<float> pitchSemitones;
	float dropoff = 0.0f; // 0: the sound system's default distance
	uint32_t dropoffFunction = 0;
	int32_t priority = -1;
	int32_t loops = 0;
	uint32_t buss = 0;
	bool startPaused = false;
	const Script::CStruct* params = nullptr;
};

// Where a voice is heard: the listener (its matrix, position and velocity) and the source (its position, velocity
// and orientation).
struct SObjectSoundPlace
{
	Mth::Matrix listenerMatrix;
	Mth::Vector listenerPosition{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector listenerVelocity;
	Mth::Vector sourcePosition{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector sourceVelocity;
	Mth::Matrix orientation;
	// The point the dropoff distance is measured from (a proximity node's nearest point), when there is one.
	std::optional<Mth::Vector> emitterPoint;
};

// The streams started lately, by name, each refused again until its time has run out: one table for the whole
// program, kept by the sound service. A full table (kSize live entries) leaves a name unrecorded.
class CStreamNoRepeat
{
public:
	static constexpr int kSize = 50;
	// True while the name's entry is live at `now` (ms of the game clock); entries that ran out are cleared.
	bool IsRecent(uint32_t name, uint32_t now);
	// Enters the name for `duration` ms from `now`; false when the table is full.
	bool Enter(uint32_t name, uint32_t now, uint32_t duration);

private:
	struct SEntry
	{
		uint32_t name = 0;
		uint32_t start = 0;
		uint32_t duration = 0;
	};
	SEntry m_entries[kSize];
};

class IObjectSounds
{
public:
	static constexpr int kLoudnessSamples = 1024;

	virtual ~IObjectSounds() = default;

	// The camera closest to `point` that sounds are heard by: its matrix and position. False when there is none.
	virtual bool GetListener(const Mth::Vector& point, Mth::Matrix* matrix, Mth::Vector* position) = 0;
	// Starts the sound or stream `name` as a positional voice; its handle, 0 when nothing started.
	virtual uint32_t Play(uint32_t name, const SObjectSoundPlay& play, const SObjectSoundPlace& place) = 0;
	// Starts the preloaded stream voice `handle` placed there; false when there is no such voice.
	virtual bool StartPreloaded(uint32_t handle, const SObjectSoundPlay& play, const SObjectSoundPlace& place) = 0;
	virtual bool IsPlaying(uint32_t handle) = 0;
	// How loud a playing voice is: the largest absolute sample among the last kLoudnessSamples it played (as heard,
	// after its volume); 0 when it does not play or has played nothing yet.
	virtual float GetLoudness(uint32_t handle) = 0;
	virtual bool Stop(uint32_t handle) = 0;
	virtual bool Pause(uint32_t handle, bool pause) = 0;
	// Volume on every speaker, and pitch, as factors.
	virtual bool SetVolume(uint32_t handle, float volume) = 0;
	virtual bool SetPitch(uint32_t handle, float pitch) = 0;
	// Moves a playing voice (heard from the sound system's next update).
	virtual bool Place(uint32_t handle, const SObjectSoundPlace& place) = 0;
	virtual bool AddStreamLink(uint32_t handle, uint32_t link) = 0;
	virtual bool RemoveStreamLink(uint32_t handle, uint32_t link) = 0;
	// Chooses a stream from the stream-set description `set`: `out` gets the stream's name as an unnamed name and its
	// play parameters. False when none is chosen.
	virtual bool ChooseStreamFromSet(const Script::CStruct* set, Script::CStruct* out) = 0;
	// Ends every sound event that the object requested: its sound and stream components ask for this as the object
	// goes. A sound service without sound events has none to end.
	virtual void EndSoundEventsOfObject(uint32_t /*objectId*/) {}

	CStreamNoRepeat& NoRepeat() { return m_noRepeat; }

private:
	CStreamNoRepeat m_noRepeat;
};

// The process's null sounds: no listener, nothing starts or plays (said once: "sound system").
IObjectSounds& NullObjectSounds();

} // namespace Obj
