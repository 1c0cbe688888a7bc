// The sound system's start-up and frame update (Sfx::CSoundSystem), over the audio library (Host::IAudioSystem).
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
// The process-wide sound system is one object of this class, installed by the program (SetSoundSystem); tests
// make their own over a null device. Main thread only, except the stream file callbacks (see stream_file.h).
#pragma once

#include <cstdint>
#include <memory>

#include "audio/stream_file.h"
#include "host/audio.h"

namespace Sfx
{

inline constexpr uint32_t kDiscErrorScript = 0xAF3050DF;
inline constexpr int kDefaultDspBufferCount = 5;
inline constexpr int32_t kMaxMpegCodecs = 65;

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

// A voice as start-up leaves it: no handle, no flags, no sound entry; free voices are chained.
struct CVoice
{
	uint32_t handle = 0;
	uint32_t flags = 0;
	void* entry = nullptr;
	CVoice* nextFree = nullptr;
};

// A sound-entry record as start-up leaves it: chained into the free list.
struct CSoundEntry
{
	CSoundEntry* next = nullptr;
};

class CSoundSystem
{
public:
	CSoundSystem(Host::IAudioSystem& system, ISoundConfig& config, ISoundScripts& scripts);
	~CSoundSystem();
	CSoundSystem(const CSoundSystem&) = delete;
	CSoundSystem& operator=(const CSoundSystem&) = delete;

	// Starts (or, on a later pass, restarts) the sound system. False, with a message, when a pool could not be had.
	bool Init(const SEngineSoundParams& params);
	void Update();
	void LockDSP();
	void UnlockDSP();
	// Holds or releases every sound through the master group.
	void PauseAllSounds(bool pause);

	bool IsStarted() const { return m_started; }
	Host::SpeakerMode GetSpeakerMode() const { return m_speakerMode; }
	// 2 for a 5.1 or 7.1 speaker mode, else 0.
	int GetSurroundFlag() const { return m_surround; }
	Host::IAudioSystem& GetAudioSystem() { return m_system; }
	CStreamSetSlots& GetStreamSets() { return m_streamSets; }
	CDiscErrorFlags& GetDiscError() { return m_discError; }

	int GetVoiceCount() const { return m_voiceCount; }
	// The next free voice (the last of the pool first); null when none is free.
	CVoice* TakeVoice();
	int GetEntryCapacity() const { return m_entryCapacity; }
	int GetEntryCount() const { return m_entryCount; }
	// The next free sound-entry record; null when none is free.
	CSoundEntry* TakeEntry();

private:
	void StartLibrary(const SEngineSoundParams& params);
	bool MakePools(const SEngineSoundParams& params);

	Host::IAudioSystem& m_system;
	ISoundConfig& m_config;
	ISoundScripts& m_scripts;
	bool m_started = false;
	bool m_libraryOpen = false;
	Host::SpeakerMode m_speakerMode = Host::SpeakerMode::Stereo;
	int m_surround = 0;
	CStreamSetSlots m_streamSets;
	CDiscErrorFlags m_discError;
	SStreamFileContext m_fileContext;
	std::unique_ptr<CVoice[]> m_voices;
	int m_voiceCount = 0;
	CVoice* m_freeVoices = nullptr;
	std::unique_ptr<CSoundEntry[]> m_entries;
	CSoundEntry* m_freeEntries = nullptr;
	int m_entryCount = 0;
	int m_entryCapacity = 0;
};

// The process-wide sound system: null until the program installs one.
CSoundSystem* GetSoundSystem();
void SetSoundSystem(CSoundSystem* system);

} // namespace Sfx
