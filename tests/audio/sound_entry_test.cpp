// Sound entries on the mixer over a no-sound output with a virtual clock: a sound asset registered through the
// asset owner plays, stops when its asset dies and keeps the asset until its voices end; fades move with the
// clock; bad sound data is refused with nothing held; Ogg Vorbis decodes whole and as a bank's stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "assets/ass_man.h"
#include "assets/asset.h"
#include "assets/null_services.h"
#include "audio/sfx.h"
#include "audio/sound_assets.h"
#include "audio/stream_sets.h"
#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "log_capture.h"
#include "mixer/audio_mixer.h"
#include "mixer/sound_decode.h"
#include "sound_bank_writer.h"
#include "sound_fakes.h"

namespace SoundEntryTests
{

using SoundTest::BankFile;
using SoundTest::ManualClock;
using SoundTest::NoConfig;
using SoundTest::NoScripts;

uint32_t Id(const char* name) { return Crc::GenerateChecksumValue(name); }

// Serves bank files from memory under their full names and ignores the second argument. A name
// that is not in the map gives a null pointer, the answer for a file that cannot be opened.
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

// The output runs at 8000 Hz, the same rate at which the test sounds are made.
Host::CNullAudioDevice::Settings Machine()
{
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = 1;
	settings.sampleRate = 8000;
	return settings;
}

std::vector<uint8_t> Sound(Tools::SubSoundCoding coding, float seconds, int channels = 1)
{
	return Tools::MakeSubSoundPayload({"sound", coding, 8000, channels, seconds, 440.0f});
}

// Sound data, clock and output are all driven by hand. With `start` false the system is left as it
// was constructed, for the test of an owner whose sound system is not running.
struct Rig
{
	explicit Rig(int entries = 4, bool start = true)
	    : device(Machine()), mixer(device),
	      sound({.mixer = mixer, .config = config, .scripts = scripts, .clock = clock, .streamSetFiles = files})
	{
		Sfx::SEngineSoundParams params;
		params.numSoundInstances = 4;
		params.maxSoundEntries = entries;
		if (start)
		{
			EXPECT_TRUE(sound.Init(params));
		}
	}
	// One frame: the sound system's update, then `seconds` of output.
	void Frame(double seconds)
	{
		// The update comes before the output moves on, so what happens during this frame's output
		// is noticed only by the next update. Tests that need the latest state call Update once
		// more.
		sound.Update();
		device.Advance(seconds);
		// The sound system's clock and the device's are separate and must move by the same amount,
		// or fades and playback would drift apart.
		clock.ms += static_cast<uint32_t>(seconds * 1000.0);
		++clock.frames;
	}
	// The description only points at `data`, and the entry is later told apart by that same
	// pointer, so callers keep the vector alive and unchanged while they use the entry.
	bool Add(const char* name, const std::vector<uint8_t>& data, bool looping = false, uint32_t flags = 0)
	{
		Sfx::CSoundEntryDesc desc;
		desc.data = data.data();
		desc.length = static_cast<uint32_t>(data.size());
		desc.looping = looping;
		desc.flags = flags;
		return sound.AddSoundEntry(Id(name), desc);
	}

	// The device, mixer, clock and files are declared above `sound` because it is given them; it
	// is built last and destroyed first.
	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	NoConfig config;
	NoScripts scripts;
	ManualClock clock;
	BankFiles files;
	Sfx::CSoundSystem sound;
};

// An asset manager whose sound assets go to the rig's sound system through the owner.
struct AssetRig
{
	explicit AssetRig(Sfx::CSoundSystem& system) : owner(system)
	{
		// The owner takes the place of the sound service, and render, animation, physics, font and
		// node array assets go to null services. The manager is made in the body, when the symbol
		// table is already current.
		manager = std::make_unique<Ass::CAssMan>(
		    Ass::SAssetServices{Ass::NullRenderAssets(), Ass::NullAnimationAssets(), Ass::NullPhysicsAssets(),
		                        Ass::NullFontAssets(), owner, Ass::NullNodeArrayAssets(), Ass::ScriptVmAssets()});
	}
	// Members would otherwise go in reverse order, the table's scope first. Releasing the manager
	// here lets it drop its assets while the table is still current and the owner still exists.
	~AssetRig() { manager.reset(); }
	Script::CSymbolTable table;
	Sfx::CSoundAssetOwner owner;
	std::unique_ptr<Ass::CAssMan> manager;
	// Declared last: the table is current from the constructor's body on and stops being so before the other
	// members go.
	Script::CSymbolTable::CScope tableScope{table};
};

TEST(SoundEntry, AnAssetsSoundPlaysAndGoesWithItsAsset)
{
	struct Case
	{
		const char* what;
		bool removeEntries; // the EnableRemoveSoundEntry flag
	};
	// With removal on, unloading stops the voice and takes the entry away. With it off, the voice
	// plays to its end and the asset has to wait for it.
	for (const Case c : {Case{"removal on", true}, Case{"removal off", false}})
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		AssetRig assets(rig.sound);
		std::vector<uint8_t> click = Sound(Tools::SubSoundCoding::Pcm16, 0.5f);
		Ass::CAssetHandle handle = assets.manager->CreateAssetFromBuffer(
		    Id("click"), Ass::AssetType::kSound, 0, click.data(), static_cast<uint32_t>(click.size()));
		ASSERT_TRUE(handle);
		EXPECT_TRUE(rig.sound.IsSoundLoaded(Id("click")));
		EXPECT_EQ(rig.sound.GetEntryCount(), 1);
		const uint32_t voice = rig.sound.PlayWithParams(Id("click"), Sfx::CSoundParams{});
		ASSERT_EQ(voice, 1u);
		rig.Frame(0.2);
		// 200 ms of output have passed; asking for 150 leaves room for a small delay at the start.
		EXPECT_GE(rig.sound.GetSoundPosition(voice), 150u) << "the entry plays at once";

		rig.sound.EnableRemoveSoundEntry(c.removeEntries);
		assets.manager->UnloadAsset(handle);
		rig.Frame(0.05);
		EXPECT_EQ(rig.sound.IsSoundPlaying(voice), !c.removeEntries) << "a dying asset stops its voices";
		// With removal off this call starts a second voice, and the asset has to wait for that one
		// as well.
		EXPECT_EQ(rig.sound.PlayWithParams(Id("click"), Sfx::CSoundParams{}) != 0, !c.removeEntries)
		    << "and its entry no longer plays";
		assets.manager->ProcessDeadAssets();
		if (!c.removeEntries)
		{
			EXPECT_EQ(assets.manager->CountDyingAssets(), 1) << "kept while its voices play";
			// Four frames of 0.25 s make one second, enough for both half-second voices to finish.
			// Only then can the next ProcessDeadAssets let the asset go.
			for (int i = 0; i < 4; ++i)
				rig.Frame(0.25);
			assets.manager->ProcessDeadAssets();
		}
		EXPECT_EQ(assets.manager->CountDyingAssets(), 0);
		// With removal off the entry keeps its place in the pool even after the asset has gone.
		EXPECT_EQ(rig.sound.GetEntryCount(), c.removeEntries ? 0 : 1);
	}
}

// Until its sound system is started the owner reports sound off and makes no entries of the assets it is given.
TEST(SoundEntry, TheOwnerAnswersOnlyForAStartedSoundSystem)
{
	Rig rig(4, false);
	Sfx::CSoundAssetOwner owner(rig.sound);
	EXPECT_FALSE(owner.IsSoundSystemOn());
	std::vector<uint8_t> click = Sound(Tools::SubSoundCoding::Pcm16, 0.5f);
	// Handing over data before the start is no error; it simply leaves no entry behind.
	owner.RegisterSoundData(Id("click"),
	                        Ass::SSoundData{.data = click.data(), .size = static_cast<uint32_t>(click.size())});
	EXPECT_EQ(rig.sound.GetEntryCount(), 0);
	// Nothing was registered, so the data is not reported as in use and would not hold back its
	// asset.
	EXPECT_FALSE(owner.IsSoundDataInUse(Id("click"), click.data()));
}

TEST(SoundEntry, LoopsChainsAndStopsFollowTheEntry)
{
	const std::vector<uint8_t> short_ = Sound(Tools::SubSoundCoding::Pcm16, 0.25f);
	const std::vector<uint8_t> other = Sound(Tools::SubSoundCoding::ImaAdpcm, 0.25f);
	struct Case
	{
		const char* what;
		bool looping;
		int loops;             // num_loops
		bool playingAfterHalf; // still playing after 0.5 s
	};
	// The sound lasts 0.25 s, so one pass is over at 0.5 s. `num_loops` counts the repeats after
	// the first pass: 2 gives three passes, or 0.75 s, which is still playing at that point.
	const Case cases[] = {
	    {"plays once", false, 0, false},
	    {"a looping entry loops without end", true, 0, true},
	    {"two loops play it three times", false, 2, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		ASSERT_TRUE(rig.Add("s", short_, c.looping));
		Sfx::CSoundParams params;
		params.loopCount = c.loops;
		const uint32_t voice = rig.sound.PlayWithParams(Id("s"), params);
		ASSERT_NE(voice, 0u);
		for (int i = 0; i < 5; ++i)
			rig.Frame(0.1);
		// Frame updates before it moves the output, so the end of a sound in the last 0.1 s is
		// seen only by this extra update.
		rig.sound.Update();
		EXPECT_EQ(rig.sound.IsSoundPlaying(voice), c.playingAfterHalf);
	}

	Rig rig;
	// Two entries may share a name. They are told apart by their data pointers, which the calls
	// below pass to pick one of them.
	ASSERT_TRUE(rig.Add("twice", short_));
	ASSERT_TRUE(rig.Add("twice", other));
	ASSERT_TRUE(rig.Add("never", short_, false, Sfx::EntryFlags::kNotPlayable));
	EXPECT_EQ(rig.sound.PlayWithParams(Id("never"), Sfx::CSoundParams{}), 0u);
	EXPECT_EQ(rig.sound.PlayWithParams(Id("nothing"), Sfx::CSoundParams{}), 0u);
	// The first entry of a name plays; while it is disabled the next one does; removed, the next one plays.
	EXPECT_TRUE(rig.sound.EnableSoundEntry(Id("twice"), false, short_.data()));
	const uint32_t stand_in = rig.sound.PlayWithParams(Id("twice"), Sfx::CSoundParams{});
	ASSERT_NE(stand_in, 0u);
	// Which of the two entries is playing cannot be seen from the voice, so it is found out by
	// asking whether each entry's data is in use.
	EXPECT_TRUE(rig.sound.IsSoundEntryInUse(Id("twice"), other.data()));
	EXPECT_FALSE(rig.sound.IsSoundEntryInUse(Id("twice"), short_.data()));
	ASSERT_TRUE(rig.sound.StopSound(stand_in));
	// The answer fits the entry's state before the call and is no sign of success: disabling an
	// enabled entry gave true, enabling a disabled one gives false.
	EXPECT_FALSE(rig.sound.EnableSoundEntry(Id("twice"), true, short_.data()));
	// Enabled again, the first entry takes precedence over the second as before.
	const uint32_t first = rig.sound.PlayWithParams(Id("twice"), Sfx::CSoundParams{});
	ASSERT_NE(first, 0u);
	EXPECT_TRUE(rig.sound.IsSoundEntryInUse(Id("twice"), short_.data()));
	EXPECT_FALSE(rig.sound.IsSoundEntryInUse(Id("twice"), other.data())) << "stopped voices are retired first";
	ASSERT_TRUE(rig.sound.RemoveSoundEntry(Id("twice"), short_.data()));
	// The update comes between the removal and the check so that the stop has taken effect when
	// the voice is asked about.
	rig.sound.Update();
	EXPECT_FALSE(rig.sound.IsSoundPlaying(first)) << "removing an entry stops its voices";
	const uint32_t second = rig.sound.PlayWithParams(Id("twice"), Sfx::CSoundParams{});
	ASSERT_NE(second, 0u);
	EXPECT_TRUE(rig.sound.IsSoundEntryInUse(Id("twice"), other.data()));
	// A disabled name with no other entry is silent.
	EXPECT_TRUE(rig.sound.EnableSoundEntry(Id("never"), false, nullptr));
	// A null data pointer in the call above picks the entry by its name alone, which is enough
	// when the name is used once.
	EXPECT_FALSE(rig.sound.IsSoundLoaded(Id("never")));
	// Stopping the streams spares entries; stopping everything does not.
	rig.sound.StopAllSounds(true);
	rig.sound.Update();
	EXPECT_TRUE(rig.sound.IsSoundPlaying(second));
	rig.sound.StopAllSounds(false);
	rig.sound.Update();
	EXPECT_FALSE(rig.sound.IsSoundPlaying(second));
	// Removing a name that has no entry is harmless and answers false.
	EXPECT_FALSE(rig.sound.RemoveSoundEntry(Id("nothing"), nullptr));
}

TEST(SoundEntry, BadDataIsRefusedWithNothingHeld)
{
	const std::vector<uint8_t> wav = Sound(Tools::SubSoundCoding::Pcm16, 0.1f);
	const std::vector<uint8_t> ogg = Sound(Tools::SubSoundCoding::OggVorbis, 0.1f);
	// `size` must not exceed the length of `bytes`, since the end iterator is formed without a
	// check.
	auto cut = [](const std::vector<uint8_t>& bytes, size_t size)
	{ return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); };
	// 36 bytes are the 12-byte RIFF header and the 24-byte format chunk. The cut at 30 bytes
	// further down therefore ends inside the format chunk.
	std::vector<uint8_t> noData = cut(wav, 36); // RIFF and "fmt ", no "data"
	std::vector<uint8_t> badFormat = wav;
	// The format chunk begins at byte 12 and its contents at byte 20, where the low byte of the
	// coding number lies.
	badFormat[20] = 0x77; // an unknown coding
	struct Case
	{
		const char* what;
		std::vector<uint8_t> bytes;
	};
	const Case cases[] = {
	    {"no bytes", {}},
	    {"noise", std::vector<uint8_t>(64, 0x5A)},
	    {"a WAV header cut short", cut(wav, 30)},
	    {"a WAV without samples", noData},
	    {"a WAV of an unknown coding", badFormat},
	    {"an Ogg stream cut after its first page", cut(ogg, 60)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		LogTest::CLogCapture log;
		EXPECT_FALSE(rig.Add("bad", c.bytes));
		// The text must appear for each kind of bad data, so a refusal is never silent.
		EXPECT_NE(log.Text().find("not added"), std::string::npos);
		EXPECT_EQ(rig.sound.GetEntryCount(), 0);
		EXPECT_FALSE(rig.sound.IsSoundLoaded(Id("bad")));
		EXPECT_EQ(rig.sound.PlayWithParams(Id("bad"), Sfx::CSoundParams{}), 0u);
		// Adding a proper sound to the same system straight after the refusal must still work.
		EXPECT_TRUE(rig.Add("good", wav)) << "the pool is whole";
	}
	// A full pool refuses with a message; a removed entry makes room again.
	Rig rig(2);
	LogTest::CLogCapture log;
	ASSERT_TRUE(rig.Add("a", wav));
	ASSERT_TRUE(rig.Add("b", wav));
	// The pool was made for two entries, and both are taken by now.
	EXPECT_FALSE(rig.Add("c", wav));
	EXPECT_NE(log.Text().find("sound entries are in use"), std::string::npos);
	// The freed place is usable at once, with no update in between.
	ASSERT_TRUE(rig.sound.RemoveSoundEntry(Id("a"), nullptr));
	EXPECT_TRUE(rig.Add("c", wav));
}

TEST(SoundFade, VolumeAndPitchMoveWithTheClock)
{
	struct Step
	{
		uint32_t at; // ms after the fade was set
		float volume;
		float pitch;
	};
	struct Case
	{
		const char* what;
		float volume; // the fade's target
		float pitch;  // the fade's target (0: no pitch fade)
		float seconds;
		std::vector<Step> steps;
	};
	// A fade is linear from the current value, which starts at 1.0. A target of 5.0 is limited
	// when the fade is set, not on arrival: halfway is 1 + (4 - 1) / 2 = 2.5, where an unlimited
	// target would give 3.0. Times after the end keep the final value.
	const Case cases[] = {
	    {"volume to silence over a second",
	     0.0f,
	     0.0f,
	     1.0f,
	     {{0, 1.0f, 1.0f}, {250, 0.75f, 1.0f}, {500, 0.5f, 1.0f}, {1000, 0.0f, 1.0f}, {1500, 0.0f, 1.0f}}},
	    {"pitch up an octave over half a second", 0.0f, 2.0f, 0.5f, {{250, 1.0f, 1.5f}, {500, 1.0f, 2.0f}}},
	    {"a fade of no time lands at once", 0.25f, 0.0f, 0.0f, {{0, 0.25f, 1.0f}}},
	    {"a volume above the limit fades to 4.0", 5.0f, 0.0f, 1.0f, {{500, 2.5f, 1.0f}, {1000, 4.0f, 1.0f}}},
	};
	const std::vector<uint8_t> tone = Sound(Tools::SubSoundCoding::Pcm16, 0.25f);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		ASSERT_TRUE(rig.Add("loop", tone, true));
		const uint32_t voice = rig.sound.PlayWithParams(Id("loop"), Sfx::CSoundParams{});
		ASSERT_NE(voice, 0u);
		// A pitch of zero in the table selects the volume fade, so each case moves one of the two
		// and the other must stay at 1.0.
		if (c.pitch > 0.0f)
			ASSERT_TRUE(rig.sound.SetSoundPitchOverTime(voice, c.pitch, c.seconds));
		else
			ASSERT_TRUE(rig.sound.SetSoundVolumeOverTime(voice, c.volume, c.volume, c.seconds));
		const uint32_t start = rig.clock.ms;
		for (const Step& step : c.steps)
		{
			// Set from the start time and not added up, so each step's `at` is independent of the
			// steps before it. The output does not move here; the fade depends on the clock alone.
			rig.clock.ms = start + step.at;
			rig.sound.Update();
			Sfx::CSoundParams params;
			ASSERT_TRUE(rig.sound.GetSoundParams(voice, params));
			EXPECT_NEAR(params.volume.levels[0], step.volume, 1e-4f) << step.at;
			EXPECT_NEAR(params.pitch, step.pitch, 1e-4f) << step.at;
		}
	}
	Rig rig;
	ASSERT_TRUE(rig.Add("loop", tone, true));
	EXPECT_FALSE(rig.sound.SetSoundVolumeOverTime(99, 0.0f, 0.0f, 1.0f)) << "no such voice";
	// A volume given at the start, or set at once, stays through the updates.
	Sfx::CSoundParams half;
	// Starts below the default of 1.0, so an update that put the default back would be noticed
	// after the next frame.
	half.volume.levels[0] = half.volume.levels[1] = 0.5f;
	const uint32_t voice = rig.sound.PlayWithParams(Id("loop"), half);
	rig.Frame(0.1);
	Sfx::CSoundParams params;
	ASSERT_TRUE(rig.sound.GetSoundParams(voice, params));
	EXPECT_FLOAT_EQ(params.volume.levels[0], 0.5f);
	ASSERT_TRUE(rig.sound.SetSoundVolume(voice, 0.3f, 0.2f));
	// The 2 chooses the second pan, `pan2`. The value -3.0 lies outside the range and is stored as
	// its lower end, -1.0.
	ASSERT_TRUE(rig.sound.SetSoundPan(voice, 2, -3.0f));
	rig.Frame(0.1);
	ASSERT_TRUE(rig.sound.GetSoundParams(voice, params));
	EXPECT_FLOAT_EQ(params.volume.levels[0], 0.3f);
	EXPECT_FLOAT_EQ(params.volume.levels[1], 0.2f);
	EXPECT_FLOAT_EQ(params.pan2[0], -1.0f) << "pans are clamped";
	EXPECT_TRUE(params.panSet);

	// A volume block keeps its type (1: rear phase inversion); its first level is limited, the others taken as given.
	struct SCase
	{
		int type;
		float levels[3];
		float expected[3];
	};
	// The limit applies to the first level only: 5.0 becomes kMaxVolume there, but stays 5.0 as
	// the second level of the last block.
	const SCase blocks[] = {
	    {1, {5.0f, 0.7f, 0.0f}, {Sfx::kMaxVolume, 0.7f, 0.0f}},
	    {2, {0.4f, 0.6f, 0.9f}, {0.4f, 0.6f, 0.9f}},
	    {0, {0.2f, 5.0f, 0.0f}, {0.2f, 5.0f, 0.0f}},
	};
	for (const SCase& c : blocks)
	{
		Sfx::CVolume volume;
		volume.type = c.type;
		std::copy(std::begin(c.levels), std::end(c.levels), volume.levels);
		ASSERT_TRUE(rig.sound.SetSoundVolume(voice, volume)) << c.type;
		ASSERT_TRUE(rig.sound.GetSoundParams(voice, params));
		EXPECT_EQ(params.volume.type, c.type);
		// The fade's target must take over the type as well, not just the current volume.
		EXPECT_EQ(params.targetVolume.type, c.type);
		// Only the levels that the type uses are compared, and the bound of 3 keeps the index
		// inside the arrays of the table.
		for (int i = 0; i < params.volume.UsedCount() && i < 3; ++i)
			EXPECT_FLOAT_EQ(params.volume.levels[i], c.expected[i]) << c.type << " " << i;
	}
	Sfx::CVolume any;
	EXPECT_FALSE(rig.sound.SetSoundVolume(999, any)) << "no such voice";
}

TEST(OggVorbis, DecodesWholeAndPlaysAsABankStream)
{
	struct Case
	{
		int channels;
		float seconds;
	};
	// Mono and stereo with different lengths, so a mix-up of samples and frames would show in the
	// length check.
	for (const Case c : {Case{1, 0.1f}, Case{2, 0.25f}})
	{
		SCOPED_TRACE(c.channels);
		const std::vector<uint8_t> ogg = Sound(Tools::SubSoundCoding::OggVorbis, c.seconds, c.channels);
		ASSERT_GE(ogg.size(), 4u);
		// Every Ogg page begins with these four characters, which shows that the payload really is
		// Ogg and not a WAV.
		EXPECT_EQ(std::string(ogg.begin(), ogg.begin() + 4), "OggS");
		Mix::SDecodedSound decoded;
		ASSERT_EQ(Mix::DecodeSoundFile(ogg, decoded), Mix::AudioResult::Ok);
		EXPECT_EQ(decoded.channels, c.channels);
		EXPECT_EQ(decoded.sampleRate, 8000);
		// Samples of all channels lie in one array, so the length in frames is the sample count
		// divided by the channels.
		const size_t frames = decoded.samples.size() / static_cast<size_t>(c.channels);
		// The decoder may keep the padding of the last Vorbis block (at most 1024 frames at this rate).
		EXPECT_GE(static_cast<double>(frames), c.seconds * 8000.0 - 1.0);
		// For 0.1 s the nominal length is 800 frames, and 799 to 1824 are accepted.
		EXPECT_LE(static_cast<double>(frames), c.seconds * 8000.0 + 1024.0);
		float peak = 0.0f;
		for (float sample : decoded.samples)
			peak = std::max(peak, std::fabs(sample));
		// Vorbis is lossy, so samples cannot be compared one by one. A peak above 0.2 rules out
		// silence.
		EXPECT_GT(peak, 0.2f) << "the tone survives the coding";
	}

	Rig rig;
	Tools::SoundBank bank;
	std::string error;
	ASSERT_TRUE(
	    Tools::BuildSoundBank({{"ogg_demo", Tools::SubSoundCoding::OggVorbis, 8000, 1, 1.0f, 330.0f}}, bank, error))
	    << error;
	// The set is loaded as "b", while the files are found under their full names. The samples and
	// the index are two separate files.
	rig.files.files["b.fsb.xen"] = bank.bank;
	rig.files.files["b.dat.xen"] = bank.index;
	// A negative result means the set could not be loaded.
	ASSERT_GE(rig.sound.LoadStreamSetAndWait("b", 1, nullptr, 256), 0);
	const uint32_t voice = rig.sound.PlayWithParams(Id("ogg_demo"), Sfx::CSoundParams{});
	ASSERT_NE(voice, 0u);
	rig.Frame(0.25);
	// A second frame, because a stream is fed by updates as it plays. Of the 500 ms of output only
	// 200 are asked for, which leaves room for a late start.
	rig.Frame(0.25);
	EXPECT_GE(rig.sound.GetSoundPosition(voice), 200u);
}

} // namespace SoundEntryTests
