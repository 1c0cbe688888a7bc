// The guitar tracks' volume and the hit-note handlers: a miss fades the guitar out and a hit brings it back on the
// sound system (no-sound output, a clock moved by hand); the shared-part split of two players; what an update
// stores and leaves alone; the hit handler's volume, buttons and the `_Info` flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "audio/sfx.h"
#include "core/crc.h"
#include "game/rules/radura_volume.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "host/audio_device.h"
#include "mixer/audio_mixer.h"

namespace RaduraVolumeTests
{

using GameTest::StatusInteger;

constexpr uint32_t kTrack1 = 0xE02A5D12;
constexpr uint32_t kTrack2 = 0x79C83B13;

// A second of silence as a 16-bit mono WAV.
std::vector<uint8_t> SilentWav()
{
	constexpr uint32_t kRate = 8000;
	constexpr uint32_t kDataBytes = kRate * 2;
	std::vector<uint8_t> wav(44 + kDataBytes, 0);
	auto put32 = [&wav](size_t at, uint32_t v) { std::memcpy(&wav[at], &v, 4); };
	auto put16 = [&wav](size_t at, uint16_t v) { std::memcpy(&wav[at], &v, 2); };
	std::memcpy(&wav[0], "RIFF", 4);
	put32(4, 36 + kDataBytes);
	std::memcpy(&wav[8], "WAVEfmt ", 8);
	put32(16, 16);
	put16(20, 1);
	put16(22, 1);
	put32(24, kRate);
	put32(28, kRate * 2);
	put16(32, 2);
	put16(34, 16);
	std::memcpy(&wav[36], "data", 4);
	put32(40, kDataBytes);
	return wav;
}

class CManualClock final : public Sfx::ISoundClock
{
public:
	uint32_t GetTimeMs() override { return ms; }
	uint32_t GetPresentCount() override { return 0; }
	uint32_t ms = 1000;
};

class CNoConfig final : public Sfx::ISoundConfig
{
public:
	double GetNumber(const char*, double fallback) override { return fallback; }
};

class CNoScripts final : public Sfx::ISoundScripts
{
public:
	bool ScriptExists(uint32_t) override { return false; }
	void SpawnAndRun(uint32_t) override {}
};

// The sound system on the no-sound output.
struct SSoundRig
{
	SSoundRig()
	    : device(Settings()), mixer(device),
	      sound({.mixer = mixer, .config = config, .scripts = scripts, .clock = clock})
	{
		Sfx::SEngineSoundParams params;
		params.numSoundInstances = 4;
		params.maxSoundEntries = 4;
		EXPECT_TRUE(sound.Init(params));
	}
	static Host::CNullAudioDevice::Settings Settings()
	{
		Host::CNullAudioDevice::Settings settings;
		settings.driverCount = 1;
		settings.sampleRate = 8000;
		return settings;
	}
	// A looping voice of silence.
	uint32_t Play()
	{
		Sfx::CSoundEntryDesc desc;
		desc.data = wav.data();
		desc.length = static_cast<uint32_t>(wav.size());
		desc.looping = true;
		EXPECT_TRUE(sound.AddSoundEntry(Crc::GenerateChecksumValue("guitar"), desc));
		return sound.PlayWithParams(Crc::GenerateChecksumValue("guitar"), Sfx::CSoundParams{});
	}
	float LeftVolume(uint32_t voice)
	{
		sound.Update();
		Sfx::CSoundParams params;
		EXPECT_TRUE(sound.GetSoundParams(voice, params));
		return params.volume.levels[Sfx::Level::kFrontLeft];
	}

	std::vector<uint8_t> wav = SilentWav();
	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	CNoConfig config;
	CNoScripts scripts;
	CManualClock clock;
	Sfx::CSoundSystem sound;
};

// Track voices that record each fade.
class CFakeTrackSounds final : public Game::IGuitarTrackSounds
{
public:
	struct SFade
	{
		uint32_t sound;
		float left, right, seconds;
		// Volumes are percentages times 0.01: equal to a few parts in a million.
		bool operator==(const SFade& other) const
		{
			return sound == other.sound && std::fabs(left - other.left) < 1e-6f &&
			       std::fabs(right - other.right) < 1e-6f && seconds == other.seconds;
		}
	};
	bool GetVolume(uint32_t sound, float& left, float& right) override
	{
		const auto found = volumes.find(sound);
		if (found == volumes.end())
			return false;
		left = found->second.first;
		right = found->second.second;
		return true;
	}
	void SetVolumeOverTime(uint32_t sound, float left, float right, float seconds) override
	{
		fades.push_back({sound, left, right, seconds});
		volumes[sound] = {left, right};
	}

	std::map<uint32_t, std::pair<float, float>> volumes;
	std::vector<SFade> fades;
};

class CVolumeWorld : public GameTest::CSongWorld
{
public:
	explicit CVolumeWorld(Game::IGuitarTrackSounds& sounds) : volume(sounds)
	{
		AddRows(Game::CRaduraVolume::Rows(), volume);
		AddRows(Game::HitNoteScriptFunctionRows());
		SetGlobal("current_num_players", "1");
		SetGlobal("player1_status", "{player = 1 text = \"p1\" radura_volume = 100 part = guitar}");
		SetGlobal("player2_status", "{player = 2 text = \"p2\" radura_volume = 100 part = guitar}");
		SetGlobalNamed(0x3974B1F4, "80");   // X1: a track alone on a shared part
		SetGlobalNamed(0xB2E1D8D8, "60.0"); // X2: each side while both play
		SetGlobalNamed(0xB85D527D, "0.1");  // in
		SetGlobalNamed(0x2A5FF8E7, "0.05"); // out
	}
	void SetRaduraVolume(const char* status, int32_t value)
	{
		Script::GetStructure(status)->AddInteger(Crc::GenerateChecksumValue("radura_volume"), value);
	}
	bool Update() { return Call("UpdateRaduraVolume", "").result; }

	Game::CRaduraVolume volume;
};

TEST(RaduraVolumeTest, GuitarFadesOutOnAMissAndBackOnAHit)
{
	SSoundRig rig;
	Game::CSoundSystemTrackSounds sounds(&rig.sound);
	CVolumeWorld world(sounds);
	const uint32_t voice = rig.Play();
	ASSERT_NE(voice, 0u);
	world.SetGlobalNamed(kTrack1, std::to_string(voice));
	world.SetGlobalNamed(kTrack2, "null");
	ASSERT_TRUE(world.Update());
	EXPECT_EQ(world.volume.LastTarget(0), 100);

	// A miss: the guitar goes out over 0.05 s.
	world.SetRaduraVolume("player1_status", 0);
	ASSERT_TRUE(world.Update());
	const uint32_t missed = rig.clock.ms;
	for (const auto& [at, expected] : std::vector<std::pair<uint32_t, float>>{{0, 1.0f}, {25, 0.5f}, {50, 0.0f}})
	{
		rig.clock.ms = missed + at;
		EXPECT_NEAR(rig.LeftVolume(voice), expected, 1e-4f) << at << " ms after the miss";
	}

	// A hit turns the player's guitar back on; the update brings it in over 0.1 s.
	EXPECT_TRUE(world.Call("RaduraEvent_HitNotes_CFunc", "player_status = player1_status pattern = 65536").result);
	EXPECT_EQ(StatusInteger("player1_status", "radura_volume"), 100);
	ASSERT_TRUE(world.Update());
	const uint32_t hit = rig.clock.ms;
	for (const auto& [at, expected] : std::vector<std::pair<uint32_t, float>>{{0, 0.0f}, {50, 0.5f}, {100, 1.0f}})
	{
		rig.clock.ms = hit + at;
		EXPECT_NEAR(rig.LeftVolume(voice), expected, 1e-4f) << at << " ms after the hit";
	}
}

TEST(RaduraVolumeTest, SharedPartSplitsWhileBothPlay)
{
	using Fade = CFakeTrackSounds::SFade;
	CFakeTrackSounds sounds;
	CVolumeWorld world(sounds);
	world.SetGlobal("current_num_players", "2");
	world.SetGlobalNamed(kTrack1, "11");
	world.SetGlobalNamed(kTrack2, "22");
	sounds.volumes = {{11, {0.0f, 0.0f}}, {22, {0.0f, 0.0f}}};
	struct SStep
	{
		const char* what;
		int32_t vol1, vol2;
		std::vector<Fade> fades;
	};
	const SStep steps[] = {
	    {"both come in: track 1 left, track 2 right", 100, 100, {{11, 0.6f, 0.0f, 0.1f}, {22, 0.0f, 0.6f, 0.1f}}},
	    {"player 2 misses: track 1 on both sides, track 2 out",
	     100,
	     0,
	     {{11, 0.8f, 0.8f, 0.05f}, {22, 0.0f, 0.0f, 0.05f}}},
	    {"player 2 hits again: the split comes back", 100, 100, {{11, 0.6f, 0.0f, 0.1f}, {22, 0.0f, 0.6f, 0.1f}}},
	    {"nothing changed: nothing set", 100, 100, {}},
	    {"player 1 misses: track 2 alone", 0, 100, {{11, 0.0f, 0.0f, 0.05f}, {22, 0.8f, 0.8f, 0.05f}}},
	};
	for (const SStep& step : steps)
	{
		SCOPED_TRACE(step.what);
		sounds.fades.clear();
		world.SetRaduraVolume("player1_status", step.vol1);
		world.SetRaduraVolume("player2_status", step.vol2);
		ASSERT_TRUE(world.Update());
		EXPECT_EQ(sounds.fades, step.fades);
		EXPECT_EQ(world.volume.LastTarget(0), step.vol1);
		EXPECT_EQ(world.volume.LastTarget(1), step.vol2);
	}
}

TEST(RaduraVolumeTest, TargetsAndTheirSources)
{
	using Fade = CFakeTrackSounds::SFade;
	CFakeTrackSounds sounds;
	CVolumeWorld world(sounds);
	world.SetGlobalNamed(kTrack1, "11");
	world.SetGlobalNamed(kTrack2, "null");
	sounds.volumes = {{11, {1.0f, 1.0f}}};

	// One player: a stored last target of 100 with the track heard is no change, but the targets are stored.
	EXPECT_TRUE(world.Call("SetLastRaduraVolume", "player = 1 last_radura_volume = 100").result);
	ASSERT_TRUE(world.Update());
	EXPECT_TRUE(sounds.fades.empty());
	EXPECT_EQ(world.volume.LastTarget(1), 0) << "one player drives track 2 with 0";

	// The switch 0x52BD41F4 takes both targets from 0x9304A165: the track goes out.
	world.SetGlobalNamed(0x52BD41F4, "1");
	world.SetGlobalNamed(0x9304A165, "0");
	ASSERT_TRUE(world.Update());
	EXPECT_EQ(sounds.fades, (std::vector<Fade>{{11, 0.0f, 0.0f, 0.05f}}));

	// The override 0x55E302C6 forces both players on before the targets are read.
	world.SetGlobalNamed(0x52BD41F4, "0");
	world.SetGlobalNamed(0x55E302C6, "on");
	world.SetRaduraVolume("player1_status", 0);
	world.SetRaduraVolume("player2_status", 0);
	sounds.fades.clear();
	ASSERT_TRUE(world.Update());
	EXPECT_EQ(StatusInteger("player1_status", "radura_volume"), 100);
	EXPECT_EQ(StatusInteger("player2_status", "radura_volume"), 100);
	EXPECT_EQ(sounds.fades, (std::vector<Fade>{{11, 1.0f, 1.0f, 0.1f}})) << "from silence: the fade in";

	for (const char* args : {"player = 1", "last_radura_volume = 100", "player = 3 last_radura_volume = 100"})
		EXPECT_FALSE(world.Call("SetLastRaduraVolume", args).result) << args;
}

TEST(RaduraVolumeTest, HitHandlers)
{
	CFakeTrackSounds sounds;
	CVolumeWorld world(sounds);
	world.SetGlobal("gem_colors", "[green red yellow blue orange]");
	world.SetGlobal("button_up_pixel_arrayp1", "[0.0 0.0 0.0 0.0 0.0]");
	world.SetGlobalNamed(0xBDA1D29B, "8.0");

	// The struck frets' buttons jump to the press value.
	world.SetRaduraVolume("player1_status", 0);
	EXPECT_TRUE(
	    world.Call("RaduraEvent_HitNotes_CFunc", "player_status = player1_status pattern = 65552 whammy_length = 300.0")
	        .result);
	const Script::CArray* offsets = Script::GetArray("button_up_pixel_arrayp1");
	ASSERT_NE(offsets, nullptr);
	for (uint32_t fret = 0; fret < 5; ++fret)
		EXPECT_EQ(offsets->GetFloat(fret), fret == 0 || fret == 3 ? 8.0f : 0.0f) << fret;

	// The other machine owns player 2's guitar in a network game; a status without the key is not given one.
	world.SetGlobal("is_network_game", "1");
	world.SetRaduraVolume("player2_status", 0);
	EXPECT_FALSE(world.Call("RaduraEvent_HitNotes_CFunc", "player_status = player2_status pattern = 1").result);
	EXPECT_EQ(StatusInteger("player2_status", "radura_volume"), 0);
	world.SetGlobal("player3_status", "{player = 1 text = \"p1\"}");
	EXPECT_FALSE(world.Call("RaduraEvent_HitNotes_CFunc", "player_status = player3_status pattern = 1").result);
	EXPECT_EQ(StatusInteger("player3_status", "radura_volume"), -12345);

	// handle_hit_note_CFunc: `playing_missed_note` goes from true to false, any other value stays.
	world.SetGlobal("crowd_member_Info", "{playing_missed_note = true}");
	world.SetGlobal("other_member_Info", "{playing_missed_note = maybe}");
	auto flag = [](const char* structure)
	{
		uint32_t value = 0;
		Script::GetStructure(structure)->GetChecksum(Crc::GenerateChecksumValue("playing_missed_note"), &value);
		return value;
	};
	EXPECT_TRUE(world.Call("handle_hit_note_CFunc", "", "objID = crowd_member").result);
	EXPECT_EQ(flag("crowd_member_Info"), Crc::GenerateChecksumValue("false"));
	EXPECT_TRUE(world.Call("handle_hit_note_CFunc", "", "objID = other_member").result);
	EXPECT_EQ(flag("other_member_Info"), Crc::GenerateChecksumValue("maybe"));
	EXPECT_TRUE(world.Call("handle_hit_note_CFunc", "", "objID = nobody").result);
}

} // namespace RaduraVolumeTests
