// The sound system's script functions: LockDSP and UnLockDSP bracket changes that must reach the mixer together
// (a batch of the calling script's, closed by the sound system if the script ends or is killed with it open; the
// device never waits for it; UnLockDSP without a LockDSP answers false); EnableUserMusic does nothing (the
// player's own music is a console service this platform does not have). Before the sound system is started
// LockDSP and UnLockDSP answer false and say once that it is not started.
//
// The rows are members of the sound system (CSoundSystem::RunScriptFunction): the program registers them with its
// one system as their owner (Script::AddScriptFunctions(SoundScriptFunctionRows(), system)), a test with its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/math.h"
#include "gel/scripting/loading/script_functions.h"

namespace Obj
{
class CCompositeObject;
class CObjectSystem;
} // namespace Obj

namespace Sfx
{

class CSoundSystem;

std::span<const Script::SFunctionRow> SoundScriptFunctionRows();

// Among the sound rows: the functions that play, stop, pause and query voices and load and unload stream sets
// (PlaySound, PlayStream, LoadFSB and their kin). They parse volume in percent or decibels and pitch in percent or
// semitones; without a started sound system they answer as for a sound that is not there (no voice, false,
// uniqueid 0, fsb_index -1).
std::span<const Script::SFunctionRow> StreamScriptFunctionRows();

// Among the sound rows: the removal flag of sound assets (EnableRemoveSoundEntry), the stream-name table and the
// stream choice (PreprocessStreamSets, PlayStreamFromSet) and the terrain sound of a moving object
// (TerrainSoundCalculatePitchAndVolFast).
std::span<const Script::SFunctionRow> SoundChoiceScriptFunctionRows();

// Among the sound rows: the sound event functions (AddSoundEventData, RequestNewSoundEvent, SoundEventFast,
// StopSoundEvent, IsSoundEventPlaying, AddSoundEventScript, RemoveSoundEventScript). Events come from the script
// data: "<event>_struct" holds an event's settings, "<event>_container" its sounds and curves.
std::span<const Script::SFunctionRow> SoundEventScriptFunctionRows();

// The composite objects that sound events name (SoundEventFast's `object`), by identifier
// (SSoundServices::objects); null when there is no such object. Without objects (null_services.h) every name is
// missing, which is said once.
class ISoundObjects
{
public:
	virtual ~ISoundObjects() = default;
	virtual const Obj::CCompositeObject* FindObject(uint32_t id) = 0;
};

// The composite objects of the object system in a slot (the program's pass's; none while the slot is empty or the
// system holds no composite objects). The slot outlives this object.
class CObjectSystemSoundObjects final : public ISoundObjects
{
public:
	explicit CObjectSystemSoundObjects(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	const Obj::CCompositeObject* FindObject(uint32_t id) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

// Where "stop_furthest" requests learn how far their object is from the closest camera (SSoundServices::cameras).
// Without cameras (null_services.h) every object counts as at the camera (distance 0), which is said once.
class ISoundCameras
{
public:
	virtual ~ISoundCameras() = default;
	// False when there is no camera.
	virtual bool GetClosestCameraDistance(const Mth::Vector& position, float& distance) = 0;
	// The matrix and position of the closest camera, which objects' voices are heard by; false when there is none.
	virtual bool GetClosestListener(const Mth::Vector& position, Mth::Matrix* matrix, Mth::Vector* at) = 0;
};

// The draws of the sound event functions: which sound of a container, and the "randomvol" and "randompitch" values
// of the chosen sound. Next gives a value in 0..n-1 for n > 0 and 0 otherwise; a draw is taken either way.
class ISoundEventRandom
{
public:
	virtual ~ISoundEventRandom() = default;
	virtual int Next(int n) = 0;
};
// The sound system's draws (SSoundServices::eventRandom) default to random stream 1 of the core (Mth::Rnd), whose
// sequence replays depend on.

// PlaySound on `sound`: plays the structure's unnamed sound with its play parameters, adding "uniqueid" to the
// calling script's parameters. What PlayStreamFromSet ends with.
bool PlaySoundFromParams(CSoundSystem& sound, Script::CStruct* params, Script::CScript* script);

// Among the sound rows: the buss functions (CreateBussSystem, SetSoundBussParams, CreateSoundBussEffects and their
// kin). Before the sound system is started they answer false and say so once; SetSfxReverb and SetSfxDropoff answer
// false always (this platform has no global reverb or drop-off setting).
std::span<const Script::SFunctionRow> BussScriptFunctionRows();

} // namespace Sfx
