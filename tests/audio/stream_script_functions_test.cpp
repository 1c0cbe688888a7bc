// The sound and stream script functions over a started sound system with our demo bank in memory: what they hand
// the sound system (volume and pitch units, devices, ids and names, effect lists, cones and pans) and what they
// answer.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/sfx.h"
#include "audio/sound_effects.h"
#include "audio/sound_script_functions.h"
#include "audio/stream_sets.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "mixer/audio_mixer.h"
#include "sound_bank_writer.h"
#include "sound_fakes.h"

namespace StreamScriptFunctionsTests
{

using SoundTest::NoConfig;
using SoundTest::NoScripts;

using Crc::NameChecksum;
using namespace Crc::literals;

class BankFile final : public Sfx::IStreamFile
{
public:
	// Keeps a reference, not a copy, so the vector must outlive the open file.
	explicit BankFile(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
	int GetState() override { return 0; }
	void Seek(uint32_t position) override { m_position = position; }
	void Read(void* buffer, uint32_t size) override { ReadCounted(buffer, size); }
	uint32_t ReadCounted(void* buffer, uint32_t size) override
	{
		// Limits the copy to what is left, so the count returned can be smaller than the request:
		// with 100 bytes left, a request for 2048 copies 100 and moves the position by 100.
		const size_t have = m_position < m_bytes.size() ? std::min<size_t>(size, m_bytes.size() - m_position) : 0;
		std::copy_n(m_bytes.begin() + m_position, have, static_cast<uint8_t*>(buffer));
		m_position += static_cast<uint32_t>(have);
		return static_cast<uint32_t>(have);
	}

private:
	const std::vector<uint8_t>& m_bytes;
	size_t m_position = 0;
};

class BankFiles final : public Sfx::IStreamSetFiles
{
public:
	bool Exists(const char* name, uint32_t flags) override
	{
		// Remembers the flags of the latest query, which is how the device test sees what LoadFSB
		// turned its device name into.
		lastFlags = flags;
		return files.count(name) != 0;
	}
	std::unique_ptr<Sfx::IStreamFile> Open(const char* name, uint32_t) override
	{
		return std::make_unique<BankFile>(files.at(name));
	}
	std::map<std::string, std::vector<uint8_t>> files;
	uint32_t lastFlags = 0;
};

// A complete sound system for one test. The order of the members matters: they are built from top
// to bottom and destroyed in reverse, so the device, mixer and files exist before the sound system
// that uses them and go after it.
struct Rig
{
	explicit Rig(int effects = 0, int entries = 0)
	    : device(Settings()), mixer(device),
	      sound({.mixer = mixer, .config = config, .scripts = scripts, .streamSetFiles = files})
	{
		// A constructor cannot use the ASSERT macros, because they return on failure; hence
		// EXPECT, with the test carrying on after a failed set-up.
		Tools::SoundBank bank;
		std::string error;
		EXPECT_TRUE(Tools::BuildSoundBank({{"song_demo", Tools::SubSoundCoding::Pcm16, 8000, 2, 1.0f, 440.0f},
		                                   {"crowd_demo", Tools::SubSoundCoding::ImaAdpcm, 8000, 1, 1.0f, 220.0f}},
		                                  bank, error));
		files.files["demo.fsb.xen"] = bank.bank;
		files.files["demo.dat.xen"] = bank.index;
		Sfx::SEngineSoundParams params;
		params.numSoundInstances = 4;
		params.maxSoundEffects = effects;
		params.maxSoundEntries = entries;
		EXPECT_TRUE(sound.Init(params));
	}
	// Static because the initializer list calls it before any member exists.
	static Host::CNullAudioDevice::Settings Settings()
	{
		Host::CNullAudioDevice::Settings settings;
		settings.driverCount = 1;
		settings.sampleRate = 8000;
		return settings;
	}
	bool Call(const char* name, Script::CStruct* params) { return SoundTest::CallSoundFunction(sound, name, params); }
	// Loads the bank the way a script would. "nowait" is passed as a checksum without a key, the
	// form a bare flag takes in script parameters.
	bool Load()
	{
		Script::CStruct params;
		params.AddString("filename"_crc, "demo");
		params.AddInteger("numstreams"_crc, 2);
		params.AddChecksum(0, "nowait"_crc);
		return Call("LoadFSB", &params);
	}
	// Plays or asks about a stream by name, given without a key. The optional fill adds further
	// parameters; it is a plain function pointer, so a lambda passed here cannot capture anything.
	bool Play(const char* function, uint32_t name, void (*fill)(Script::CStruct&) = nullptr)
	{
		Script::CStruct params;
		params.AddChecksum(0, name);
		if (fill != nullptr)
			fill(params);
		return Call(function, &params);
	}

	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	NoConfig config;
	NoScripts scripts;
	BankFiles files;
	Sfx::CSoundSystem sound;
};

const uint32_t kSong = "song_demo"_crc;
const uint32_t kCrowd = "crowd_demo"_crc;

TEST(StreamScriptFunctions, VolumeAndPitchKeysReachTheVoice)
{
	struct Case
	{
		const char* what;
		void (*fill)(Script::CStruct&);
		float left;
		float right;
		float pitch;
	};
	// Percentages are divided by 100, and voll replaces vol for the left side alone, so the right
	// side keeps 0.5. Six decibels halve the level exactly: the usual 10^(-6/20) = 0.5012 would
	// miss the tolerance of 0.0001. Twelve semitones double the pitch; 60 would give 2^5 = 32 but
	// the result is held at 16, which 48 semitones already reach.
	const Case cases[] = {
	    {"defaults", nullptr, 1.0f, 1.0f, 1.0f},
	    {"vol 50 and voll 100",
	     [](Script::CStruct& p)
	     {
		     p.AddFloat("vol"_crc, 50.0f);
		     p.AddFloat("voll"_crc, 100.0f);
	     },
	     1.0f, 0.5f, 1.0f},
	    {"vol_db -6", [](Script::CStruct& p) { p.AddFloat("vol_db"_crc, -6.0f); }, 0.5f, 0.5f, 1.0f},
	    {"vol_db -100", [](Script::CStruct& p) { p.AddFloat("vol_db"_crc, -100.0f); }, 0.0f, 0.0f, 1.0f},
	    {"vol 500 plays at 4.0", [](Script::CStruct& p) { p.AddFloat("vol"_crc, 500.0f); }, 4.0f, 5.0f, 1.0f},
	    {"pitch_semitones 12", [](Script::CStruct& p) { p.AddFloat("pitch_semitones"_crc, 12.0f); }, 1.0f, 1.0f, 2.0f},
	    {"pitch_semitones 60", [](Script::CStruct& p) { p.AddFloat("pitch_semitones"_crc, 60.0f); }, 1.0f, 1.0f, 16.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A new rig for each case makes the stream the first voice, so its id is 1.
		Rig rig;
		ASSERT_TRUE(rig.Load());
		ASSERT_TRUE(rig.Play("PlayStream", kSong, c.fill));
		Sfx::CSoundParams params;
		ASSERT_TRUE(rig.sound.GetSoundParams(1, params));
		EXPECT_NEAR(params.volume.levels[0], c.left, 1e-4f);
		EXPECT_NEAR(params.volume.levels[1], c.right, 1e-4f);
		EXPECT_NEAR(params.pitch, c.pitch, 1e-3f);
	}
}

TEST(StreamScriptFunctions, PlayQueryAndStop)
{
	Rig rig;
	{
		// The inner block ends the log capture before the normal calls start. The parameters lack
		// a filename, which LoadFSB has to refuse.
		LogTest::CLogCapture log;
		Script::CStruct missing;
		missing.AddInteger("numstreams"_crc, 2);
		EXPECT_FALSE(rig.Call("LoadFSB", &missing));
	}
	ASSERT_TRUE(rig.Load());
	EXPECT_TRUE(rig.Play("StreamExists", kSong));
	EXPECT_FALSE(rig.Play("StreamExists", "nothing"_crc));
	EXPECT_FALSE(rig.Call("PlayStream", nullptr)) << "no stream name";
	EXPECT_TRUE(rig.Play("PlayStream", kSong));
	EXPECT_TRUE(rig.Play("PlaySound", kCrowd));
	EXPECT_TRUE(rig.Play("PlaySound", "nothing"_crc)) << "nothing started, still true";
	EXPECT_TRUE(rig.Play("IsStreamPlaying", kSong));
	EXPECT_TRUE(rig.Play("IsSoundPlaying", kCrowd));
	Script::CStruct id;
	// Ids are handed out in starting order: the song got 1 and the crowd stream 2.
	id.AddInteger(0, 2);
	EXPECT_TRUE(rig.Call("IsSoundPlayingByID", &id));
	// Links: the second of two linked streams is not removed, and the call still answers true.
	Script::CStruct link;
	link.AddInteger(0, 1);
	link.AddChecksum("add"_crc, kCrowd);
	EXPECT_TRUE(rig.Call("AddStream", &link));
	EXPECT_TRUE(rig.Call("RemoveStream", &link));
	EXPECT_TRUE(rig.Call("StopStream", nullptr)) << "every stream";
	rig.sound.Update();
	EXPECT_FALSE(rig.Play("IsStreamPlaying", kSong));
	EXPECT_FALSE(rig.Play("IsSoundPlaying", kCrowd));
	Script::CStruct unload;
	// The first set loaded takes slot 9, because the free slots are handed out from the last one
	// down. Once it is unloaded its streams are no longer known by name.
	unload.AddInteger("fsb_index"_crc, 9);
	EXPECT_TRUE(rig.Call("UnLoadFSB", &unload));
	EXPECT_FALSE(rig.Play("StreamExists", kSong));
}

// StopAudioStreams stops every stream, also one PlaySound started (no sound entry has its name), and leaves the
// sound entries' voices playing, as StopStream without a name or id does; StopAllSounds stops them all.
TEST(StreamScriptFunctions, StoppingTheStreamsLeavesTheSoundEntriesPlaying)
{
	struct Case
	{
		const char* function;
		bool entryPlaysOn;
	};
	const Case cases[] = {{"StopAudioStreams", true}, {"StopStream", true}, {"StopAllSounds", false}};
	// The entry points straight at these bytes, so they are made outside the loop and outlive each
	// rig.
	const std::vector<uint8_t> hit =
	    Tools::MakeSubSoundPayload({"hit_demo", Tools::SubSoundCoding::Pcm16, 8000, 1, 2.0f, 660.0f});
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.function);
		// No effects are needed, but there must be room for one sound entry, which the default of
		// 0 does not give.
		Rig rig(0, 1);
		ASSERT_TRUE(rig.Load());
		Sfx::CSoundEntryDesc entry;
		entry.data = hit.data();
		entry.length = static_cast<uint32_t>(hit.size());
		ASSERT_TRUE(rig.sound.AddSoundEntry("hit_demo"_crc, entry));
		ASSERT_TRUE(rig.Play("PlayStream", kSong));
		ASSERT_TRUE(rig.Play("PlaySound", kCrowd));
		ASSERT_TRUE(rig.Play("PlaySound", "hit_demo"_crc));
		rig.sound.Update();
		// The three sounds must be heard playing first; otherwise the checks after the stop could
		// pass because nothing had started.
		ASSERT_TRUE(rig.Play("IsStreamPlaying", kSong));
		ASSERT_TRUE(rig.Play("IsSoundPlaying", kCrowd));
		ASSERT_TRUE(rig.Play("IsSoundPlaying", "hit_demo"_crc));
		// An empty structure carries neither name nor id, so StopStream falls back to stopping the
		// streams as a whole.
		Script::CStruct none;
		EXPECT_TRUE(rig.Call(c.function, &none));
		rig.sound.Update();
		EXPECT_FALSE(rig.Play("IsStreamPlaying", kSong));
		EXPECT_FALSE(rig.Play("IsSoundPlaying", kCrowd));
		EXPECT_EQ(rig.Play("IsSoundPlaying", "hit_demo"_crc), c.entryPlaysOn);
	}
}

TEST(StreamScriptFunctions, LoadFsbDevices)
{
	struct Case
	{
		const char* device;
		uint32_t flags;
	};
	// The device changes one hexadecimal digit of the flags: hdd gives 2, save 3 and content 4,
	// while dvd, default and an unknown name give 1. The lower part stays 0x11 throughout.
	for (const Case c : {Case{"default", 0x111}, Case{"hdd", 0x211}, Case{"dvd", 0x111}, Case{"save", 0x311},
	                     Case{"content", 0x411}, Case{"other", 0x111}})
	{
		SCOPED_TRACE(c.device);
		Rig rig;
		Script::CStruct params;
		params.AddString("filename"_crc, "demo");
		params.AddInteger("numstreams"_crc, 1);
		params.AddChecksum("device"_crc, NameChecksum(c.device));
		EXPECT_TRUE(rig.Call("LoadFSB", &params));
		EXPECT_EQ(rig.files.lastFlags, c.flags);
	}
}

TEST(StreamScriptFunctions, PauseAndPreload)
{
	Rig rig;
	ASSERT_TRUE(rig.Load());
	Script::CStruct preload;
	preload.AddChecksum(0, kSong);
	EXPECT_TRUE(rig.Call("PreLoadStream", &preload));
	// The update gives the stream the chance to start by mistake; a position still at 0 afterwards
	// shows that preloading holds it until StartPreLoadedStream.
	rig.sound.Update();
	EXPECT_EQ(rig.sound.GetSoundPosition(1), 0u) << "held, not started";
	Script::CStruct id;
	id.AddInteger(0, 1);
	EXPECT_TRUE(rig.Call("PreLoadStreamDone", &id));
	EXPECT_TRUE(rig.Call("StartPreLoadedStream", &id));
	rig.sound.Update();
	// The test moves the device on itself, so playback has progressed by the time the position is
	// read, without waiting in real time.
	rig.device.Advance(0.2);
	EXPECT_GT(rig.sound.GetSoundPosition(1), 100u);
	Script::CStruct pause;
	// PauseSound takes the voice under "unique_id", unlike the preload functions above, which take
	// the id without a key.
	pause.AddInteger("unique_id"_crc, 1);
	EXPECT_TRUE(rig.Call("PauseSound", &pause));
	EXPECT_FALSE(rig.Call("PauseSound", &pause)) << "already paused";
	LogTest::CLogCapture log;
	EXPECT_FALSE(rig.Call("PauseSound", nullptr));
}

// {effect = Echo DELAY = 100} {effect2 = Distortion} and a low-pass cone {30 90 1000 Hz}, with pan1 at position 100.
void FillPlacement(Script::CStruct& p)
{
	Script::CStruct echo;
	echo.AddChecksum("effect"_crc, "Echo"_crc);
	echo.AddFloat("DELAY"_crc, 100.0f);
	p.AddStructure("effect"_crc, &echo);
	Script::CStruct distortion;
	distortion.AddChecksum("effect"_crc, "Distortion"_crc);
	p.AddStructure("effect2"_crc, &distortion);
	Script::CStruct cone;
	cone.AddFloat("insideangle"_crc, 30.0f);
	cone.AddFloat("outsideangle"_crc, 90.0f);
	cone.AddFloat("outsidelevel"_crc, 1000.0f);
	Script::CStruct cones;
	// The two keys are given as numbers: the outer one holds the cones by kind, and this inner one
	// is the low-pass cone, as its values turning up in lowpassCone confirm.
	cones.AddStructure(0x9F6B8E32, &cone);
	p.AddStructure(0x518030B4, &cones);
	p.AddFloat(0x1CE7C3F5, 100.0f);
}

// Follows the next links into a vector, so that the order and the length of a chain can be
// compared in one go. A null chain gives an empty vector.
std::vector<int> ChainTypes(const Sfx::CSoundEffect* chain)
{
	std::vector<int> types;
	for (; chain != nullptr; chain = chain->next)
		types.push_back(chain->desc.type);
	return types;
}

TEST(StreamScriptFunctions, PlaySoundTakesTheCallsEffectsConesAndPans)
{
	const int echo = Sfx::FindEffectType("Echo"_crc);
	const int distortion = Sfx::FindEffectType("Distortion"_crc);
	const int lowpass = Sfx::FindEffectType("Lowpass"_crc);
	// Leaves room for eight effect records. One call with FillPlacement needs three: echo,
	// distortion and the filter that the low-pass cone adds.
	Rig rig(8);
	ASSERT_TRUE(rig.Load());
	ASSERT_TRUE(rig.Play("PlaySound", kCrowd, FillPlacement));
	rig.sound.Update(); // the stream's channel starts
	Sfx::CSoundParams played;
	ASSERT_TRUE(rig.sound.GetSoundParams(1, played));
	EXPECT_EQ(ChainTypes(played.effects), (std::vector<int>{echo, distortion, lowpass}))
	    << "the call's list in order, then the low-pass cone's filter";
	ASSERT_NE(played.lowpass, nullptr);
	// The cone's filter is not a separate object: lowpass points into the same chain, at its third
	// element, so releasing the chain releases the filter as well.
	EXPECT_EQ(played.lowpass, played.effects->next->next);
	EXPECT_EQ(played.lowpass->desc.name, Sfx::kLowpassEffectName);
	ASSERT_NE(played.lowpass->dsp, nullptr);
	float cutoff = 0.0f;
	ASSERT_TRUE(played.lowpass->dsp->GetParameter(0, cutoff));
	EXPECT_EQ(cutoff, 22000.0f) << "a voice that is not positional keeps the filter open";
	EXPECT_EQ(played.coneFlags, Sfx::ConeFlags::kLowpass);
	EXPECT_EQ(played.lowpassCone.outside, 1000.0f);
	EXPECT_TRUE(played.panSet);
	// The two values are the sine and cosine of the angle: sin 30 = 0.5 and cos 30 = 0.866025.
	// Their squares add up to 1, so the power stays the same wherever the sound is placed.
	EXPECT_NEAR(played.pan1[0], 0.5f, 1e-5f) << "position 100 is 30 degrees";
	EXPECT_NEAR(played.pan1[1], 0.866025f, 1e-5f);

	// The same parameters go to the second voice, and none of the placement may reach it.
	ASSERT_TRUE(rig.Play("PlayStream", kSong, FillPlacement));
	ASSERT_TRUE(rig.sound.GetSoundParams(2, played));
	EXPECT_EQ(played.effects, nullptr) << "PlayStream takes no effect list";
	EXPECT_EQ(played.coneFlags, 0u);
	EXPECT_FALSE(played.panSet);

	// Chains that no voice takes are released: every record is free or on its way back.
	Sfx::CEffectSystem& effects = rig.sound.GetEffects();
	// Released records may wait before they are free again, so the two counts are added; looking
	// at the free count alone could report a leak that is just a delay. The records of the voice
	// still playing are in neither count.
	const int before = effects.GetFreeCount() + effects.GetPendingReleaseCount();
	ASSERT_TRUE(rig.Play("PlaySound", "nothing"_crc, FillPlacement));
	EXPECT_EQ(effects.GetFreeCount() + effects.GetPendingReleaseCount(), before) << "nothing started";
	// No voice has id 99, so the call fails after it was given effects, and the records built for
	// it must come back too.
	Script::CStruct gone;
	gone.AddInteger(0, 99);
	FillPlacement(gone);
	EXPECT_FALSE(rig.Call("StartPreLoadedStream", &gone));
	EXPECT_EQ(effects.GetFreeCount() + effects.GetPendingReleaseCount(), before) << "no such voice";
	rig.sound.StopAllSounds(false);
	// The update retires the stopped voice, and with its chain returned the two counts together
	// reach the full capacity.
	rig.sound.Update();
	EXPECT_EQ(effects.GetFreeCount() + effects.GetPendingReleaseCount(), effects.GetCapacity())
	    << "the retired voice gave its chain, filter included, back";
}

TEST(StreamScriptFunctions, StartingAPreloadedStreamWithEffectsReplacesItsChain)
{
	Rig rig(8);
	ASSERT_TRUE(rig.Load());
	// The preload names no effects, so whatever is in the chain later came with the start call.
	Script::CStruct preload;
	preload.AddChecksum(0, kSong);
	ASSERT_TRUE(rig.Call("PreLoadStream", &preload));
	Script::CStruct start;
	start.AddInteger(0, 1);
	// Adds the effects and the cone to the parameters that already carry the voice id under key 0.
	FillPlacement(start);
	ASSERT_TRUE(rig.Call("StartPreLoadedStream", &start));
	// The stream opens in the background: the frame update starts its channel.
	rig.sound.Update();
	Sfx::CSoundParams played;
	ASSERT_TRUE(rig.sound.GetSoundParams(1, played));
	EXPECT_EQ(ChainTypes(played.effects).size(), 3u) << "the call's two effects and the low-pass filter";
	EXPECT_NE(played.lowpass, nullptr);
	// A unit left without a channel would be in the list but change nothing in the sound, so the
	// walk covers the added filter as well as the two effects of the call.
	for (const Sfx::CSoundEffect* effect = played.effects; effect != nullptr; effect = effect->next)
		EXPECT_NE(effect->channel, 0u) << "every unit runs on the stream's channel";
}

} // namespace StreamScriptFunctionsTests
