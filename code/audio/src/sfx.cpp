// Start-up and frame update of the sound system.
#include "audio/sfx.h"

#include "audio/busses.h"
#include "audio/sound_effects.h"
#include "audio/stream_sets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/log.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace Sfx
{

namespace
{

// Configuration values are truncated toward zero; what lies outside the type (or is no number) takes its nearest
// end, never undefined behaviour.
uint32_t TruncateUnsigned(double value)
{
	// Written as a negated test so that NaN, for which every ordered comparison is false, also
	// gives 0.
	if (!(value > 0.0))
		return 0;
	// Converting a double outside the target range is undefined, so the limit is tested first: 5e9
	// gives 4294967295, while 2.9 simply truncates to 2.
	if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
		return std::numeric_limits<uint32_t>::max();
	return static_cast<uint32_t>(value);
}

int32_t TruncateSigned(double value)
{
	// NaN would fail both range tests below and reach the cast, so it is caught first.
	if (std::isnan(value))
		return 0;
	if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
		return std::numeric_limits<int32_t>::min();
	if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
		return std::numeric_limits<int32_t>::max();
	return static_cast<int32_t>(value);
}

// Only logs; the start-up steps that use it carry on after a failure.
void Report(Mix::AudioResult result, const char* call)
{
	if (result != Mix::AudioResult::Ok)
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "%s: %s (%d)", call,
		          Mix::GetAudioResultName(result), static_cast<int>(result));
}

} // namespace

bool CSpawnedSoundScripts::ScriptExists(uint32_t name) { return Script::ScriptExists(name); }

void CSpawnedSoundScripts::SpawnAndRun(uint32_t name)
{
	// The first update runs at once, within this call. A script that finishes in it is deleted
	// here; one that does not stays spawned.
	Script::CScript* spawned = Script::SpawnScript(name, nullptr);
	if (spawned != nullptr && spawned->Update() == Script::EUpdateResult::Finished)
		Script::DeleteSpawnedScript(spawned);
}

ISoundClock& SystemSoundClock()
{
	static CSystemSoundClock clock;
	return clock;
}

// The clock callback captures nothing and gets the system back through its user pointer, reading
// m_clock at each call.
CSoundSystem::CSoundSystem(const SSoundServices& services)
    : m_services(services), m_system(services.mixer), m_config(services.config), m_scripts(services.scripts),
      m_clock(&services.clock), m_files(&services.streamSetFiles),
      m_events([](void* user) { return static_cast<CSoundSystem*>(user)->m_clock->GetTimeMs(); }, this, this)
{
	// The stream file callbacks reach these members through raw pointers, so the system must stay
	// at one address while the mixer uses them.
	m_fileContext.sets = &m_streamSets;
	m_fileContext.discError = &m_discError;
}

CSoundSystem::~CSoundSystem()
{
	if (m_libraryOpen)
		m_system.Close();
}

// Output, speaker mode, DSP buffer and advanced settings are chosen before the mixer's Init; file
// callbacks and stream buffer size follow it. Init may be tried up to three times: as configured,
// in stereo, and with no output.
void CSoundSystem::StartLibrary(const SEngineSoundParams& params)
{
	// A later pass starts the library afresh.
	if (m_libraryOpen)
	{
		m_system.Close();
		m_libraryOpen = false;
		m_batches.clear(); // the mixer's Close ended them
	}
	if (m_system.GetNumDrivers() < 1)
	{
		m_system.SetOutput(Mix::AudioOutput::NoSound);
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Info, "no sound device: the game runs without sound");
	}
	m_speakerMode = m_system.GetDriverSpeakerMode(0);
	m_system.SetSpeakerMode(m_speakerMode);

	uint32_t length = 0;
	int count = 0;
	m_system.GetDspBufferSize(length, count);
	// Without a configured value the length stays what the mixer reported, but the buffer count
	// falls back to kDefaultDspBufferCount, not to the reported count.
	length = TruncateUnsigned(m_config.GetNumber("Sound.DspBufferLength", static_cast<double>(length)));
	count = TruncateSigned(m_config.GetNumber("Sound.DspNumBuffers", static_cast<double>(kDefaultDspBufferCount)));
	Report(m_system.SetDspBufferSize(length, count), "the DSP buffer size");

	Mix::AdvancedSettings advanced;
	advanced.maxMpegCodecs = kMaxMpegCodecs;
	m_system.SetAdvancedSettings(advanced);

	Mix::AudioResult result = m_system.Init(params.numSoundInstances);
	if (result == Mix::AudioResult::OutputCreateBuffer)
	{
		m_system.SetSpeakerMode(Mix::SpeakerMode::Stereo);
		m_speakerMode = Mix::SpeakerMode::Stereo;
		result = m_system.Init(params.numSoundInstances);
	}
	// An output that will not open even in stereo leaves the game silent rather than without a sound system.
	if (result != Mix::AudioResult::Ok && m_system.GetOutput() != Mix::AudioOutput::NoSound)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "the sound output could not be opened (%s): the game runs without sound",
		          Mix::GetAudioResultName(result));
		m_system.SetOutput(Mix::AudioOutput::NoSound);
		result = m_system.Init(params.numSoundInstances);
	}
	Report(result, "the audio library's start");
	// Only an opened library is closed later, by the destructor or by the next pass.
	m_libraryOpen = result == Mix::AudioResult::Ok;

	m_system.SetFileSystem(MakeStreamFileCallbacks(m_fileContext), kStreamBlockAlign);

	uint32_t size = 0;
	Mix::StreamBufferUnit unit = Mix::StreamBufferUnit::RawBytes;
	m_system.GetStreamBufferSize(size, unit);
	size = TruncateUnsigned(m_config.GetNumber("Sound.StreamBufferSize", static_cast<double>(size)));
	Report(m_system.SetStreamBufferSize(size, unit), "the stream buffer size");

	// Worked out after the fallback above, so a 5.1 device that had to be opened in stereo gives 0
	// and not 2.
	m_surround =
	    m_speakerMode == Mix::SpeakerMode::FivePointOne || m_speakerMode == Mix::SpeakerMode::SevenPointOne ? 2 : 0;
}

bool CSoundSystem::MakePools(const SEngineSoundParams& params)
{
	// Everything is emptied before the checks, so a failed call leaves empty pools and free lists
	// rather than those of the previous pass.
	m_voices.reset();
	m_entries.reset();
	m_freeVoices = nullptr;
	m_freeEntries = nullptr;
	m_loadedEntries = nullptr;
	m_entryTable.clear();
	m_voiceCount = 0;
	m_entryCount = 0;
	m_entryCapacity = 0;
	if (params.numSoundInstances < 0 || params.maxSoundEntries < 0)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error,
		          "the sound system cannot start: %d voices and %d sound entries asked for", params.numSoundInstances,
		          params.maxSoundEntries);
		return false;
	}
	// The nothrow form gives null on lack of memory, which is reported as a failed start instead
	// of an exception.
	m_voices.reset(new (std::nothrow) CVoice[static_cast<size_t>(params.numSoundInstances)]);
	m_entries.reset(new (std::nothrow) CSoundEntry[static_cast<size_t>(params.maxSoundEntries)]);
	if (m_voices == nullptr || m_entries == nullptr)
	{
		m_voices.reset();
		m_entries.reset();
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error,
		          "the sound system cannot start: no memory for %d voices and %d sound entries",
		          params.numSoundInstances, params.maxSoundEntries);
		return false;
	}
	// Pushed from last to first, so entries are taken in index order: with three, 0, 1, 2. The
	// voices below are pushed the other way and come out 2, 1, 0.
	for (int i = params.maxSoundEntries - 1; i >= 0; --i)
	{
		m_entries[i].next = m_freeEntries;
		m_freeEntries = &m_entries[i];
	}
	m_entryCapacity = params.maxSoundEntries;
	// Every voice from the first to the last goes onto the free list, so the last is taken first.
	m_voiceCount = params.numSoundInstances;
	m_activeVoices.clear();
	// Room for every voice at once, so filling the list up to the voice count does not reallocate
	// it.
	m_activeVoices.reserve(static_cast<size_t>(m_voiceCount));
	if (m_sets == nullptr)
		m_sets = std::make_unique<CStreamSet[]>(kStreamSetSlotCount);
	// The slot array is kept between passes; each slot is reset and given its index again.
	for (int i = 0; i < kStreamSetSlotCount; ++i)
	{
		m_sets[i] = CStreamSet{};
		m_sets[i].index = i;
	}
	for (int i = 0; i < m_voiceCount; ++i)
	{
		CVoice& voice = m_voices[i];
		voice.handle = 0;
		voice.flags = 0;
		voice.entry = nullptr;
		voice.nextFree = m_freeVoices;
		m_freeVoices = &voice;
	}
	return true;
}

bool CSoundSystem::Init(const SEngineSoundParams& params)
{
	m_started = false;
	m_streamSets.Reset();
	m_discError.watch.store(false);
	m_discError.seen.store(false);
	// A library that fails to open does not end the start; m_started depends on the pools alone.
	StartLibrary(params);
	m_events.Init();
	// The busses and effects of a previous pass go with the voices that used them.
	m_busses.reset();
	m_effects.reset();
	m_started = MakePools(params);
	if (m_started)
	{
		m_effects = std::make_unique<CEffectSystem>(m_system, params.maxSoundEffects);
		m_busses = std::make_unique<CBussSystem>(*this, params.maxSoundBusses);
	}
	return m_started;
}

void CSoundSystem::Update()
{
	// Done even when the system is not started, because LockDSP does not require a start either.
	CloseBatchesOfScriptsGone();
	if (!m_started)
		return;
	// m_started guarantees that the busses and effects exist, so neither pointer is tested.
	m_busses->UpdateFades(m_clock->GetTimeMs());
	m_system.Update();
	m_events.Update();
	UpdateVoices();
	m_effects->Update(m_clock->GetTimeMs());
	if (m_discError.seen.load())
	{
		// The watch goes off before the script runs, and the seen flag is cleared only after its
		// first update, so an error raised in between starts no second script. Nothing here turns
		// the watch on again.
		m_discError.watch.store(false);
		if (m_scripts.ScriptExists(kDiscErrorScript))
			m_scripts.SpawnAndRun(kDiscErrorScript);
		m_discError.seen.store(false);
	}
}

void CSoundSystem::LockDSP(Script::CScript* owner)
{
	CloseBatchesOfScriptsGone();
	// An empty script pointer has two meanings: a caller that is no script, or a script since
	// freed. The scripted flag tells them apart, so code never joins a dead script's batch.
	auto found = std::find_if(m_batches.begin(), m_batches.end(),
	                          [&](const SBatchOwner& batch)
	                          { return batch.scripted == (owner != nullptr) && batch.script.Get() == owner; });
	if (found == m_batches.end())
	{
		found = m_batches.emplace(m_batches.end());
		found->scripted = owner != nullptr;
		found->script.Set(owner);
	}
	// Locks of one owner nest: two calls give depth 2 and need two unlocks.
	++found->depth;
	m_system.LockDsp();
}

bool CSoundSystem::UnlockDSP(Script::CScript* owner)
{
	CloseBatchesOfScriptsGone();
	const auto found = std::find_if(m_batches.begin(), m_batches.end(),
	                                [&](const SBatchOwner& batch)
	                                { return batch.scripted == (owner != nullptr) && batch.script.Get() == owner; });
	// Returns before the mixer is touched, so an unmatched unlock cannot close another owner's
	// batch.
	if (found == m_batches.end())
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "UnLockDSP without a LockDSP of the same %s",
		          owner != nullptr ? "script" : "caller");
		return false;
	}
	if (--found->depth == 0)
		m_batches.erase(found);
	m_system.UnlockDsp();
	return true;
}

int CSoundSystem::GetOpenBatchCount() const
{
	// Counts open locks, not owners: depths of 2 and 1 give 3.
	int count = 0;
	for (const SBatchOwner& batch : m_batches)
		count += batch.depth;
	return count;
}

void CSoundSystem::CloseBatchesOfScriptsGone()
{
	for (auto at = m_batches.begin(); at != m_batches.end();)
	{
		const Script::CScript* script = at->script.Get();
		// Batches of callers that are no script are skipped, since nothing shows when such a
		// caller is gone; they stay until unlocked.
		if (!at->scripted || (script != nullptr && !script->IsFinished()))
		{
			++at;
			continue;
		}
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "LockDSP: a script %s with %d batch%s open; closed",
		          script != nullptr ? "ended" : "was freed", at->depth, at->depth == 1 ? "" : "es");
		// The mixer was locked once per level of depth, so it is unlocked as many times.
		for (int i = 0; i < at->depth; ++i)
			m_system.UnlockDsp();
		// erase returns the following element, so the loop has no step of its own.
		at = m_batches.erase(at);
	}
}

void CSoundSystem::PauseAllSounds(bool pause)
{
	// Acts on the master group, so the voices' own pause states are not changed here.
	if (m_started)
		m_system.SetGroupPaused(m_system.GetMasterGroup(), pause);
}

CVoice* CSoundSystem::TakeVoice()
{
	// Null when the pool is used up. The voice leaves the free list only; adding it to the active
	// list is left to the caller.
	CVoice* voice = m_freeVoices;
	if (voice != nullptr)
	{
		m_freeVoices = voice->nextFree;
		voice->nextFree = nullptr;
	}
	return voice;
}

CSoundEntry* CSoundSystem::TakeEntry()
{
	CSoundEntry* entry = m_freeEntries;
	if (entry != nullptr)
	{
		m_freeEntries = entry->next;
		entry->next = nullptr;
		// Counted only when an entry was really taken, so an exhausted pool leaves the count
		// right.
		++m_entryCount;
	}
	return entry;
}

} // namespace Sfx
