// The sound system's start-up and frame update (Sfx::CSoundSystem), over the mixer (Mix::CAudioMixer).
//
// Start-up configures the library from the engine parameters and the configuration store: the no-sound output
// when the machine has no sound driver, driver 0's speaker mode (stereo once when the output refuses it), the DSP
// buffer and stream buffer sizes ("Sound.DspBufferLength", "Sound.DspNumBuffers" with 5 by default,
// "Sound.StreamBufferSize"; values truncated), the stream file callbacks with 2048-byte alignment; then it makes
// the stream-set slots and the voice and sound-entry pools. A pool that cannot be had stops the start-up with a
// message; the system then stays stopped and answers every call with its failure value.
//
// The frame update runs the library's update and, once a read failed on a watched stream set, the disc-error
// script (0xAF3050DF) when the scripts define it.
//
// The program makes one sound system with the services it uses (sound_services.h) and registers the sound script
// functions (sound_script_functions.h) with it as their owner; tests make their own over a null device. Main thread
// only, except the stream file callbacks (see stream_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "audio/sound_events.h"
#include "audio/sound_services.h"
#include "audio/stream_choice.h"
#include "audio/stream_file.h"
#include "core/math.h"
#include "gel/scripting/vm/script.h"
#include "mixer/audio.h"
#include "mixer/audio_mixer.h"

namespace Script
{
class CStruct;
}

namespace Sfx
{

struct CBuss;
struct CSoundEffect;
class CBussSystem;
class CSoundSystem;
class CEffectSystem;
class CLoudnessTap;

inline constexpr uint32_t kDiscErrorScript = 0xAF3050DF;
inline constexpr int kDefaultDspBufferCount = 5;
inline constexpr int32_t kMaxMpegCodecs = 65;
inline constexpr uint32_t kStreamSetWaitLimitMs = 10000;
inline constexpr uint32_t kStreamStealGraceMs = 500;
inline constexpr uint32_t kVoiceStealFrames = 360;

// The seven sound values of the engine parameter block, in block order.
struct SEngineSoundParams
{
	int32_t numSoundInstances = 0; // channels of the library and voices
	int32_t reserved = 0;          // key 0x13F3447F: not used by the sound system
	int32_t maxStreams = 0;        // not used by the sound system
	int32_t maxSoundEntries = 0;
	int32_t maxSoundBusses = 0;
	int32_t maxSoundEffects = 0;
	int32_t soundMemorySize = 0; // not used by the sound system
};

class ISoundConfig
{
public:
	virtual ~ISoundConfig() = default;
	// The stored number, or `fallback` when the key is absent.
	virtual double GetNumber(const char* key, double fallback) = 0;
};

// The scripts the sound system runs.
class ISoundScripts
{
public:
	virtual ~ISoundScripts() = default;
	virtual bool ScriptExists(uint32_t name) = 0;
	// Spawns the script with no parameters and runs its first update at once.
	virtual void SpawnAndRun(uint32_t name) = 0;
};

// The script interpreter's spawned scripts.
class CSpawnedSoundScripts final : public ISoundScripts
{
public:
	bool ScriptExists(uint32_t name) override;
	void SpawnAndRun(uint32_t name) override;
};

// The clocks the sound system reads: milliseconds and presented frames.
class ISoundClock
{
public:
	virtual ~ISoundClock() = default;
	virtual uint32_t GetTimeMs() = 0;
	virtual uint32_t GetPresentCount() = 0;
};

// The process's timer.
class CSystemSoundClock final : public ISoundClock
{
public:
	uint32_t GetTimeMs() override;
	uint32_t GetPresentCount() override;
};

// Where stream sets are opened: the file layer (CDeviceStreamSetFiles, stream_sets.h) or a test's own files.
// `flags` is the file layer's open mode word (its location in bits 8 to 11).
class IStreamSetFiles
{
public:
	virtual ~IStreamSetFiles() = default;
	virtual bool Exists(const char* name, uint32_t flags) = 0;
	// Null when the file cannot be opened.
	virtual std::unique_ptr<IStreamFile> Open(const char* name, uint32_t flags) = 0;
};

// One stream of a set's index: the five big-endian words of its entry, swapped.
struct CStreamIndexEntry
{
	uint32_t id = 0;
	uint32_t subSound = 0;
	uint32_t reserved1 = 0;
	uint32_t frequency = 0; // the playback frequency of the last start
	uint32_t reserved2 = 0;
};

inline constexpr float kMaxVolume = 4.0f;
inline constexpr float kMaxPitch = 16.0f;
inline constexpr int kDefaultBussPriority = 50;

// Level order of a type-2 volume: front left, front right, rear left, rear right, centre, low-frequency, unused,
// unused. Types 0 and 1 use only the first two (left, right); type 1 encodes rear sources by phase inversion.
namespace Level
{
inline constexpr int kFrontLeft = 0;
inline constexpr int kFrontRight = 1;
inline constexpr int kRearLeft = 2;
inline constexpr int kRearRight = 3;
inline constexpr int kCentre = 4;
inline constexpr int kLowFrequency = 5;
inline constexpr int kCount = 8;
} // namespace Level

// A volume block: linear gains, 1 unity. `type` 2 uses all eight levels as speaker levels; any other type only
// the first two (left, right), type 1 with rear phase inversion. The operations touch only the used levels.
struct CVolume
{
	float levels[Level::kCount] = {};
	int type = 0;

	// 8 for type 2, else 2.
	int UsedCount() const { return type == 2 ? Level::kCount : 2; }
	void SetType(int newType) { type = newType; }
	// Every used level = `value`; above kMaxVolume it is stored as kMaxVolume.
	void SetAll(float value);
	// Every used level times percent x 0.01.
	void ScaleByPercent(float percent);
	void ScaleByFactor(float factor);
	// The largest absolute used level.
	float MaxLevel() const;
	// Every used level = from x (1 - t) + to x t.
	void Interpolate(const CVolume& from, const CVolume& to, float t);
	// Every used level is 0.
	bool IsSilent() const;
	// Copies `type` and the levels that type uses; the others keep their values.
	void Assign(const CVolume& other);
};

// Play parameter flags.
namespace SoundFlags
{
inline constexpr uint32_t kPositional = 0x1;      // placed by sourcePosition against the listener
inline constexpr uint32_t kReferencePoint = 0x10; // the dropoff distance is measured through referencePoint
inline constexpr uint32_t kNoPhaseInversion = 0x20;
} // namespace SoundFlags

// Cone flags: which of the two cones shape a positional voice.
namespace ConeFlags
{
inline constexpr uint32_t kVolume = 0x1;
inline constexpr uint32_t kLowpass = 0x2;
} // namespace ConeFlags

// A cone: full effect inside `insideAngle` degrees of the source's facing, `outside` beyond `outsideAngle`,
// interpolated between. The volume cone's `outside` is a gain; the low-pass cone's is a cutoff in Hz.
struct CSoundCone
{
	float insideAngle = 0.0f;
	float outsideAngle = 0.0f;
	float outside = 0.0f;
};

// Play parameters.
struct CSoundParams
{
	CVolume volume{{1.0f, 1.0f}, 0}; // the sound's own; a positional voice's is type 2
	float pitch = 1.0f;
	int32_t loopCount = 0; // -1 loops forever
	int32_t priority = -1; // -1 takes the buss's default priority
	bool hold = false;     // a stream is prepared, not started, when ready
	uint32_t startPaused = 0;
	uint32_t deferStart = 0;
	uint32_t buss = 0;
	uint32_t soundEvent = 0;
	// Pans of a mono sound or the left channel (pan1) and of the right channel (pan2), x right and y front, each
	// in [-1, 1]; heard only on an output with more than two speakers (sound_panning.h).
	float pan1[2] = {0.0f, 0.0f};
	float pan2[2] = {0.0f, 0.0f};
	bool panSet = false;
	// Positional sound (sound_panning.h).
	uint32_t flags = 0;            // SoundFlags bits
	float dropoffDistance = 25.0f; // 0 takes kDefaultDropoffDistance (the same 25)
	int32_t dropoffFunction = 0;   // 0 "standard", 1 "linear", 2 "exponential", 3 "inv_exponential"
	uint32_t coneFlags = 0;        // ConeFlags bits
	CSoundCone volumeCone;
	CSoundCone lowpassCone;
	float doppler = 0.0f;       // speed of sound for the doppler factor; 0 is no doppler
	Mth::Matrix listenerMatrix; // rows: right, up, at (the listener looks along -at)
	// Positions are points (w = 1); velocities and the facing are directions (w = 0).
	Mth::Vector listenerPosition{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector listenerVelocity;
	Mth::Vector sourcePosition{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector orientation; // the source's facing, for the cones
	Mth::Vector sourceVelocity;
	Mth::Vector referencePoint{0.0f, 0.0f, 0.0f, 1.0f};

	// True sets SoundFlags::kPositional and makes `volume` type 2; false clears the flag and makes it type 0.
	void SetPositional(bool positional);
	void SetSourcePosition(float x, float y, float z, float w);
	void SetListener(const Mth::Matrix& matrix, const Mth::Vector& position);
	void SetReferencePoint(float x, float y, float z, float w);
	// The matrix's rotation axis; its angle is dropped.
	void SetOrientationFromMatrix(const Mth::Matrix& matrix);
	// The cones of the sub-structure "cones": "volumecone" (outside level in percent) and "lowpasscone" (outside
	// value a cutoff in Hz). Missing keys leave the fields as they were.
	void ParseCones(const Script::CStruct& params);
	// The cones, then `effects` = the chain of the structure's effect list ("effect", "effect2", ...) made in the
	// started system's effect pool with `owner` (the sound or buss name). A chain the parameters already held is
	// released first, so a second parse loses no record.
	void ParseConesAndEffects(const Script::CStruct& params, CSoundSystem& system, uint32_t owner);
	// The pans: the "pan1"/"pan2" position form or the per-coordinate keys with their random forms; every written
	// coordinate is clamped to [-1, 1]. True when a pan is set afterwards.
	bool ParseFromStruct(const Script::CStruct& params);
	// Fades: volume and pitch move from `fadeFrom...` to `target...` between fadeStart and fadeEnd (ms of the
	// sound clock); fadeStart 0 is no fade. A voice starts with both ends at its own values.
	CVolume targetVolume{{1.0f, 1.0f}, 0};
	CVolume fadeFromVolume{{1.0f, 1.0f}, 0};
	uint32_t fadeEnd = 0;
	uint32_t fadeStart = 0;
	float targetPitch = 1.0f;
	float fadeFromPitch = 1.0f;
	CSoundEffect* effects = nullptr; // a DSP effect chain; it passes to the voice that plays with these parameters
	// The voice's low-pass effect, the last record of `effects`: made by the play path when the low-pass cone is
	// on, its cutoff follows the cone at every update. Only a voice's own parameters hold one.
	CSoundEffect* lowpass = nullptr;
};

struct CStreamSet;

// One stream of a set that a voice plays: which stream, who holds it, and the sub-sound opened for it.
struct CStreamRecord
{
	int32_t priority = 0;
	uint32_t flags = 0; // bit 0 would keep the record from being taken; nothing sets it
	uint32_t startFrame = 0;
	uint32_t takenAt = 0;
	bool inUse = false;
	CStreamIndexEntry* entry = nullptr;
	bool started = false;
	bool subSoundReady = false;
	Mix::SoundHandle subSound = 0;
	CStreamSet* set = nullptr;
	int index = 0; // within the set; its file record is the set's file record of the same index
};

inline constexpr int kMaxStreamLinks = 8;

namespace VoiceState
{
inline constexpr uint32_t kPlaying = 0x20;
inline constexpr uint32_t kPaused = 0x40;
inline constexpr uint32_t kStopped = 0x80;
} // namespace VoiceState

struct CSoundEntry;

// A voice: one playing instance of a sound entry or a stream, addressed by its handle.
struct CVoice
{
	uint32_t handle = 0;
	uint32_t flags = 0;           // VoiceState bits
	CSoundEntry* entry = nullptr; // the sound entry it plays; null for a stream
	CVoice* nextFree = nullptr;
	CSoundParams params;
	uint32_t id = 0;
	CStreamIndexEntry* streamEntry = nullptr;
	CStreamRecord* streamRecord = nullptr;
	Mix::ChannelHandle channel = 0;
	uint32_t startFrame = 0;
	uint32_t startTime = 0;
	uint32_t pausedStart = 0;
	uint32_t pauseTime = 0;
	uint32_t links[kMaxStreamLinks] = {};
	int linkIndex = 0;
	int linkCount = 0;
	int loopsLeft = 0;
	bool dirty = false; // pans changed since the speaker levels were last made
	// The buss it plays on, its effective volume and pitch as the voice last took them, and the buss's voice list.
	CBuss* buss = nullptr;
	float bussVolume = 1.0f;
	float bussPitch = 1.0f;
	CVoice* bussNext = nullptr;
};

namespace EntryFlags
{
inline constexpr uint32_t kNotPlayable = 0x4;
inline constexpr uint32_t kLooping = 0x8;
} // namespace EntryFlags

// A short sound played from memory: one registered sound asset, decoded once into the library's own copy.
struct CSoundEntry
{
	uint32_t id = 0;
	uint32_t flags = 0; // EntryFlags bits
	float pitchFactor = 1.0f;
	float volumeFactor = 1.0f;
	float frequency = 0.0f; // the playback frequency of the last start
	int channels = 1;       // of the decoded sound
	bool enabled = false;
	const void* data = nullptr; // the asset's bytes: the entry's identity beside its id, never read after Add
	Mix::SoundHandle sound = 0;
	CSoundEntry* next = nullptr;  // free list or loaded list
	CSoundEntry* chain = nullptr; // the next entry with the same id
};

// What a sound asset hands over for its entry. `frequency` 0 keeps the file's own.
struct CSoundEntryDesc
{
	const void* data = nullptr;
	uint32_t length = 0;
	float frequency = 48000.0f;
	bool looping = false;
	uint32_t flags = 0;
	float volumeFactor = 1.0f;
	float pitchFactor = 1.0f;
	float dropoffDistance = 25.0f; // kept for the positional sound that reads it
};

// The five defaults of sound events (sound_script_functions.h), read from the script globals by the first event
// function that needs them and kept by the sound system.
struct SSoundEventDefaults
{
	int32_t priority = 0;
	uint32_t buss = 0;
	float noRepeatFor = 0.0f;
	uint32_t instanceManagement = 0;
	int32_t instanceLimit = 0;
};

class CSoundSystem final : private ISoundEventVoices
{
public:
	explicit CSoundSystem(const SSoundServices& services);
	~CSoundSystem();
	CSoundSystem(const CSoundSystem&) = delete;
	CSoundSystem& operator=(const CSoundSystem&) = delete;

	// The running sound events (sound_events.h), stepped by Update after the voices. Voices started with a
	// `soundEvent` id link to that event, and unlink when they are retired.
	CSoundEvents& GetSoundEvents() { return m_events; }

	// Starts (or, on a later pass, restarts) the sound system. False, with a message, when a pool could not be had.
	bool Init(const SEngineSoundParams& params);
	// Closes the mixer batches of scripts that went (see LockDSP), then runs the frame's sound work.
	void Update();
	// A batch of the mixer's changes (Mix::CAudioMixer::LockDsp), for a script or, with `owner` null, for the
	// engine's code. Batches nest. A script's batch is never left open: when the script ends or is killed, the
	// next Update (or LockDSP / UnlockDSP) closes what it left open, with a warning. The device's thread never
	// waits for a batch. UnlockDSP answers false, with a warning, when the owner has no batch open.
	void LockDSP(Script::CScript* owner);
	bool UnlockDSP(Script::CScript* owner);
	// The batches open, for every owner.
	int GetOpenBatchCount() const;
	// Holds or releases every sound through the master group.
	void PauseAllSounds(bool pause);
	// The busses and DSP effects (busses.h, sound_effects.h): made by Init; use only once it succeeded.
	CBussSystem& GetBusses() { return *m_busses; }
	CEffectSystem& GetEffects() { return *m_effects; }
	// The sound clock's milliseconds.
	uint32_t NowMs() { return m_clock->GetTimeMs(); }

	bool IsStarted() const { return m_started; }
	Mix::SpeakerMode GetSpeakerMode() const { return m_speakerMode; }
	// 2 for a 5.1 or 7.1 speaker mode, else 0.
	int GetSurroundFlag() const { return m_surround; }
	Mix::CAudioMixer& GetAudioSystem() { return m_system; }
	CStreamSetSlots& GetStreamSets() { return m_streamSets; }
	CDiscErrorFlags& GetDiscError() { return m_discError; }

	int GetVoiceCount() const { return m_voiceCount; }
	// The next free voice (the last of the pool first); null when none is free.
	CVoice* TakeVoice();
	int GetEntryCapacity() const { return m_entryCapacity; }
	int GetEntryCount() const { return m_entryCount; }
	// The next free sound-entry record; null when none is free.
	CSoundEntry* TakeEntry();

	// ---- What the script functions use (sound_script_functions.h): the services they reach through the system,
	// the stream-name table, and the removal flag of sound assets (sound_assets.h; starts set).
	ISoundCameras& GetCameras() { return m_services.cameras; }
	ISoundObjects& GetObjects() { return m_services.objects; }
	ISongStreamWatcher& GetSongStreamWatcher() { return m_services.songStream; }
	ISoundEventRandom& GetEventRandom() { return m_services.eventRandom; }
	IStreamChoiceRandom& GetStreamChoiceRandom() { return m_services.streamChoiceRandom; }
	StreamNameTest GetStreamNameTest() const { return m_services.streamNameTest; }
	CStreamNameTable& GetStreamNames() { return m_streamNames; }
	std::optional<SSoundEventDefaults>& GetEventDefaults() { return m_eventDefaults; }
	void EnableRemoveSoundEntry(bool enable) { m_removeSoundEntries = enable; }
	bool IsRemoveSoundEntryEnabled() const { return m_removeSoundEntries; }

	// A sound script function as a member of this system, for the rows of sound_script_functions.h: `Function`
	// runs with this system as its first argument.
	template <bool (*Function)(CSoundSystem&, Script::CStruct*, Script::CScript*)>
	bool RunScriptFunction(Script::CStruct* params, Script::CScript* script)
	{
		return Function(*this, params, script);
	}

	// ---- Stream sets (stream_sets.cpp). `name` has no extensions; "<name>.fsb.xen" is the bank and
	// "<name>.dat.xen" its index. `key` is accepted for callers that pass one: our banks are not encrypted, and the
	// key is neither used nor logged. `device` is the file layer's device code. -1 when the set cannot be loaded
	// (everything taken for it is released). The first load that takes a slot reads "Sound.StreamDecodeBufferSize"
	// (truncated; 0, the default, leaves the stream buffer size in charge; at most Mix::kMaxDecodeBufferFrames) and
	// every stream of every set decodes that many frames ahead from then on.
	int LoadStreamSet(const char* name, int recordCount, const char* key, int device);
	// Loads and waits until every record is open, polling every few milliseconds for at most
	// kStreamSetWaitLimitMs; a set that failed to open, or did not open in time, is unloaded: -1.
	int LoadStreamSetAndWait(const char* name, int recordCount, const char* key, int device);
	void UnloadStreamSet(int index);
	bool AreStreamSetsOpen();
	bool IsStreamSetChecked(int index) const;
	bool IsStreamSetFailed(int index) const;
	CStreamIndexEntry* FindStream(uint32_t id, CStreamSet** set = nullptr);
	bool StreamExists(uint32_t id) { return FindStream(id) != nullptr; }
	CStreamRecord* AcquireStreamRecord(CStreamSet& set, const CStreamIndexEntry& entry, const CSoundParams& params);
	bool IsStreamRecordReady(CStreamRecord& record);
	// A record whose sub-sound failed to open (the mixer opens it in the background): says so with the reason and
	// answers true, so that the frame update stops the voice waiting for it.
	bool HasSubSoundFailed(CStreamRecord& record);

	// ---- Voices (voices.cpp). Handles count up from 1 and are never reused; 0 is "nothing started".
	uint32_t PlayWithParams(uint32_t id, const CSoundParams& params);
	uint32_t PlayWithDefaultParams(uint32_t id, int priority, uint32_t soundEvent);
	bool PauseSound(uint32_t handle, bool pause);
	bool StopSound(uint32_t handle);
	bool IsSoundPlaying(uint32_t handle) const;
	// Every voice started with the id; true when there was one.
	bool StopAllInstances(uint32_t id);
	bool PauseAllInstances(uint32_t id, bool pause);
	bool IsAnyInstancePlaying(uint32_t id) const;
	void StopAllSounds(bool onlyStreams);
	void SetAllSoundsPaused(bool onlyPositional, bool pause, bool channelLevel);
	// The voice's volume, target volume and fade-start volume become `volume` with its type (type 1 asks for rear
	// phase inversion); its first level is limited to kMaxVolume. Applied at once.
	bool SetSoundVolume(uint32_t handle, const CVolume& volume);
	// The same with the voice's own volume type and these left and right levels.
	bool SetSoundVolume(uint32_t handle, float left, float right);
	bool SetSoundPitch(uint32_t handle, float pitch);
	// Fades from the voice's present volume (pitch) to the given one over `seconds` of the sound clock; the left
	// volume is limited to kMaxVolume and the pitch to kMaxPitch. One timer serves both fades.
	bool SetSoundVolumeOverTime(uint32_t handle, float left, float right, float seconds);
	bool SetSoundPitchOverTime(uint32_t handle, float pitch, float seconds);
	// Pan coordinate 0 pan1 x, 1 pan1 y, 2 pan2 x, 3 pan2 y; the value is clamped to [-1, 1]. Heard from the next
	// frame update, on an output with more than two speakers.
	bool SetSoundPan(uint32_t handle, int coordinate, float value);
	bool GetSoundParams(uint32_t handle, CSoundParams& out) const;
	// Positional parameters of a playing voice (sound_panning.h); heard from the next frame update.
	bool SetSoundPositions(uint32_t handle, const Mth::Matrix& listenerMatrix, const Mth::Vector& listenerPosition,
	                       const Mth::Vector& sourcePosition);
	bool SetSoundMotion(uint32_t handle, const Mth::Matrix& listenerMatrix, const Mth::Vector& listenerPosition,
	                    const Mth::Vector& listenerVelocity, const Mth::Matrix& orientation,
	                    const Mth::Vector& sourcePosition, const Mth::Vector& sourceVelocity);
	bool SetSoundReferencePoint(uint32_t handle, float x, float y, float z, float w);
	// Milliseconds into the playing stream; 0 without such a voice or before its channel runs.
	uint32_t GetSoundPosition(uint32_t handle);
	bool IsPreloadDone(uint32_t handle);
	bool IsSoundStreamReady(uint32_t handle);
	// Starts a held stream voice with `params`, keeping its priority. A chain in `params.effects` replaces the
	// voice's own (which is released); false, with the chain released, when there is no such stream voice.
	bool StartPreloadedStream(uint32_t handle, const CSoundParams& params);
	bool SetSoundSeekPosition(uint32_t handle, uint32_t milliseconds);
	bool IsSoundSeekDone(uint32_t handle);
	bool AddStreamLink(uint32_t handle, uint32_t id);
	bool RemoveStreamLink(uint32_t handle, uint32_t id);
	const CVoice* FindVoice(uint32_t handle) const;
	// How loud a playing voice is: the largest absolute sample among the last kLoudnessFrames frames its channel
	// played (after its volume and effects; a frame's largest over its speakers). The first request puts a listening
	// effect on the voice's channel and answers 0; so does a voice that is not playing or has no channel yet.
	float GetSoundLoudness(uint32_t handle);
	// The handles of every voice started with the id, in start order.
	std::vector<uint32_t> GetHandlesOf(uint32_t id) const;

	// ---- Sound entries (sound_entries.cpp). Add decodes the data once (WAV or Ogg Vorbis); false, with a
	// message, when the pool is full, the system is stopped or the data is no sound we decode. A second entry
	// with an id goes second in its chain; plays take the first enabled one. `data` null matches any entry.
	bool AddSoundEntry(uint32_t id, const CSoundEntryDesc& desc);
	// Stops the voices that play the entry, then frees it.
	bool RemoveSoundEntry(uint32_t id, const void* data);
	// The previous enabled value (false when there is no such entry).
	bool EnableSoundEntry(uint32_t id, bool enabled, const void* data);
	// Runs the voice update first, so voices that ended no longer count.
	bool IsSoundEntryInUse(uint32_t id, const void* data);
	// An enabled entry with the id, or a stream of a loaded set.
	bool IsSoundLoaded(uint32_t id);

private:
	friend class CBussSystem;
	void StartLibrary(const SEngineSoundParams& params);
	bool MakePools(const SEngineSoundParams& params);

	// Closes the batches whose script ended or was freed.
	void CloseBatchesOfScriptsGone();

	struct SBatchOwner
	{
		bool scripted = false;
		Script::CScriptRef script; // null once the script is freed
		int depth = 0;
	};

	SSoundServices m_services;
	Mix::CAudioMixer& m_system;
	std::vector<SBatchOwner> m_batches;
	ISoundConfig& m_config;
	ISoundScripts& m_scripts;
	bool m_started = false;
	bool m_libraryOpen = false;
	Mix::SpeakerMode m_speakerMode = Mix::SpeakerMode::Stereo;
	int m_surround = 0;
	CStreamSetSlots m_streamSets;
	std::optional<uint32_t> m_streamDecodeBufferSize; // read at the first stream-set load, kept from then on
	CDiscErrorFlags m_discError;
	SStreamFileContext m_fileContext;
	std::unique_ptr<CVoice[]> m_voices;
	int m_voiceCount = 0;
	CVoice* m_freeVoices = nullptr;
	std::unique_ptr<CSoundEntry[]> m_entries;
	CSoundEntry* m_freeEntries = nullptr;
	CSoundEntry* m_loadedEntries = nullptr;
	std::unordered_map<uint32_t, CSoundEntry*> m_entryTable; // id to the first entry of its chain
	int m_entryCount = 0;
	int m_entryCapacity = 0;

	// Stream sets and voices.
	CVoice* FindVoice(uint32_t handle);
	CVoice* TakeOrStealVoice(int priority);
	void StopVoice(CVoice& voice);
	void ReleaseRecord(CVoice& voice);
	void RetireVoice(CVoice& voice);
	void UpdateVoices();
	bool RequestSubSound(CStreamRecord& record);
	void StartStreamChannel(CVoice& voice);
	// Puts the voice's effects on its channel: first the low-pass effect of its low-pass cone when it has none
	// yet, then the units of every record of its chain that runs nowhere yet.
	void AttachVoiceEffects(CVoice& voice);
	// Effective volume and pitch of the voice sent as speaker levels and frequency (sound_panning.h).
	void ApplyVolumeAndPitch(CVoice& voice);
	void StopEventVoice(uint32_t handle) override;
	void SetEventVoiceVolume(uint32_t handle, float volume) override;
	void SetEventVoicePan(uint32_t handle, int coordinate, float value) override;
	CSoundEntry* FindEntry(uint32_t id, const void* data) const;
	CSoundEntry* FindPlayableEntry(uint32_t id) const;
	uint32_t PlayEntry(CSoundEntry& entry, uint32_t id, const CSoundParams& params, CBuss* buss);
	void StepFade(CVoice& voice, uint32_t now);
	void FreeStreamSet(CStreamSet& set);
	static void OnChannelEnd(Mix::ChannelHandle channel, void* user);

	// The listening effects of GetSoundLoudness, by voice handle and the channel each is on (dropped with their
	// voices).
	struct SLoudnessTap
	{
		uint32_t handle = 0;
		Mix::ChannelHandle channel = 0;
		std::shared_ptr<CLoudnessTap> tap;
	};
	std::vector<SLoudnessTap> m_loudnessTaps;

	ISoundClock* m_clock;
	IStreamSetFiles* m_files;
	CStreamNameTable m_streamNames;
	bool m_removeSoundEntries = true;
	std::optional<SSoundEventDefaults> m_eventDefaults;
	std::unique_ptr<CStreamSet[]> m_sets;
	std::vector<CVoice*> m_activeVoices; // started and not yet retired, in start order
	uint32_t m_handleCounter = 0;
	std::unique_ptr<CBussSystem> m_busses;
	std::unique_ptr<CEffectSystem> m_effects;
	CSoundEvents m_events;
};

} // namespace Sfx
