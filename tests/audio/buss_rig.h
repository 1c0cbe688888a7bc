// A sound system for the buss and effect tests: the mixer on a no-sound output on a virtual clock, with its call
// log on (so tests read the volumes and groups the voices were given), a test clock, and our demo bank in memory,
// loaded as stream set "demo".
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/busses.h"
#include "audio/sfx.h"
#include "audio/sound_effects.h"
#include "core/crc.h"
#include "mixer/audio_mixer.h"
#include "sound_bank_writer.h"
#include "sound_fakes.h"

namespace BussTest
{

using Clock = SoundTest::ManualClock;
using SoundTest::NoConfig;
using SoundTest::NoScripts;

class BankFile final : public Sfx::IStreamFile
{
public:
	explicit BankFile(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
	int GetState() override { return m_state; }
	void Seek(uint32_t position) override
	{
		if (position > m_bytes.size())
			m_state = 5;
		m_position = position;
	}
	void Read(void* buffer, uint32_t size) override { ReadCounted(buffer, size); }
	uint32_t ReadCounted(void* buffer, uint32_t size) override
	{
		const size_t have = m_position < m_bytes.size() ? std::min<size_t>(size, m_bytes.size() - m_position) : 0;
		if (have == 0 && size > 0)
		{
			m_state = 5;
			return 0;
		}
		std::memcpy(buffer, m_bytes.data() + m_position, have);
		m_position += static_cast<uint32_t>(have);
		return static_cast<uint32_t>(have);
	}

private:
	const std::vector<uint8_t>& m_bytes;
	uint32_t m_position = 0;
	int m_state = 0;
};

class BankFiles final : public Sfx::IStreamSetFiles
{
public:
	bool Exists(const char* name, uint32_t) override { return files.count(name) != 0; }
	std::unique_ptr<Sfx::IStreamFile> Open(const char* name, uint32_t) override
	{
		auto found = files.find(name);
		return found != files.end() ? std::make_unique<BankFile>(found->second) : nullptr;
	}
	std::map<std::string, std::vector<uint8_t>> files;
};

inline uint32_t Id(const char* name) { return Crc::NameChecksum(name); }

struct Rig
{
	explicit Rig(int voices = 4, int busses = 16, int effects = 8)
	    : device(Settings()), mixer(device),
	      sound({.mixer = mixer, .config = config, .scripts = scripts, .clock = clock, .streamSetFiles = files})
	{
		mixer.SetCallLog(true);
		Tools::SoundBank bank;
		std::string error;
		EXPECT_TRUE(Tools::BuildSoundBank({{"song_demo", Tools::SubSoundCoding::Pcm16, 8000, 1, 2.0f, 440.0f},
		                                   {"crowd_demo", Tools::SubSoundCoding::Pcm16, 8000, 1, 2.0f, 220.0f}},
		                                  bank, error))
		    << error;
		files.files["demo.fsb.xen"] = bank.bank;
		files.files["demo.dat.xen"] = bank.index;
		Sfx::SEngineSoundParams params;
		params.numSoundInstances = voices;
		params.maxSoundEntries = 4;
		params.maxSoundBusses = busses;
		params.maxSoundEffects = effects;
		EXPECT_TRUE(sound.Init(params));
		EXPECT_GE(sound.LoadStreamSetAndWait("demo", 4, nullptr, 0), 0);
	}
	static Host::CNullAudioDevice::Settings Settings()
	{
		Host::CNullAudioDevice::Settings settings;
		settings.driverCount = 1;
		settings.sampleRate = 8000;
		return settings;
	}
	Sfx::CBussSystem& Busses() { return sound.GetBusses(); }
	Sfx::CEffectSystem& Effects() { return sound.GetEffects(); }
	Sfx::CBuss* Make(const char* name, const char* parent = nullptr, Sfx::CBussParams params = {})
	{
		return Busses().CreateBuss(parent != nullptr ? Id(parent) : 0, Id(name), params);
	}
	// `distance`: how far along x from the listener (at the origin) the sound is placed.
	uint32_t Play(const char* stream, const char* buss, float distance = 0.0f)
	{
		Sfx::CSoundParams params;
		params.buss = buss != nullptr ? Id(buss) : 0;
		params.sourcePosition = Mth::Vector(distance, 0.0f, 0.0f);
		return sound.PlayWithParams(Id(stream), params);
	}
	// One frame: the sound system's update, then `ms` of output and of the clock.
	void Frame(uint32_t ms = 10)
	{
		sound.Update();
		device.AdvanceFrames(static_cast<uint64_t>(ms) * 8);
		clock.ms += ms;
		++clock.frames;
	}
	// The last call of the mixer's log that begins with `prefix`, or "".
	std::string Last(const std::string& prefix) const
	{
		const std::vector<std::string> calls = mixer.GetCalls();
		for (auto it = calls.rbegin(); it != calls.rend(); ++it)
			if (it->rfind(prefix, 0) == 0)
				return *it;
		return "";
	}
	// The channel handle a voice plays on, as the call log writes it.
	static std::string Hex(uint32_t value)
	{
		char text[16];
		std::snprintf(text, sizeof text, "%08X", value);
		return text;
	}
	const Sfx::CVoice* Voice(uint32_t handle) const { return sound.FindVoice(handle); }
	Mix::ChannelHandle Channel(uint32_t handle) const
	{
		const Sfx::CVoice* voice = sound.FindVoice(handle);
		return voice != nullptr ? voice->channel : 0;
	}

	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	NoConfig config;
	NoScripts scripts;
	Clock clock;
	BankFiles files;
	Sfx::CSoundSystem sound;
};

} // namespace BussTest
