// An object's sound through the sound system: the positional levels of its voice as the object moves about the
// listener, against the values of the five-speaker panner and the linear dropoff worked out by hand; the start's
// volume and pitch as the voice takes them; and the voice stopped when its object dies, or played on when started to,
// to its end or until a script stops it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "audio/object_sounds.h"
#include "audio/sound_loudness.h"
#include "audio/sound_panning.h"
#include "audio/sound_script_functions.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "mixer/audio_mixer.h"
#include "objects/components/sound_components.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "sound_bank_writer.h"
#include "sound_fakes.h"

namespace ObjectSoundsTests
{

using namespace Crc::literals;

// One camera at the origin looking along -z (the identity matrix: right x, up y, at z).
class COneCamera final : public Sfx::ISoundCameras
{
public:
	bool GetClosestCameraDistance(const Mth::Vector& position, float& distance) override
	{
		distance = position.Length();
		return true;
	}
	bool GetClosestListener(const Mth::Vector&, Mth::Matrix* matrix, Mth::Vector* at) override
	{
		*matrix = Mth::Matrix();
		*at = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		return true;
	}
};

struct SRig
{
	SRig()
	{
		Host::CNullAudioDevice::Settings settings;
		settings.driverCount = 1;
		settings.driverMode = Mix::SpeakerMode::FivePointOne;
		settings.sampleRate = 8000;
		device = std::make_unique<Host::CNullAudioDevice>(settings);
		mixer = std::make_unique<Mix::CAudioMixer>(*device);
		system = std::make_unique<Sfx::CSoundSystem>(
		    Sfx::SSoundServices{.mixer = *mixer, .config = config, .scripts = scripts, .clock = clock});
		Sfx::SEngineSoundParams params;
		params.numSoundInstances = 4;
		params.maxSoundEntries = 4;
		params.maxSoundEffects = 4;
		EXPECT_TRUE(system->Init(params));
		sound = Tools::MakeSubSoundPayload({"hum", Tools::SubSoundCoding::Pcm16, 8000, 1, 0.25f, 440.0f});
		Sfx::CSoundEntryDesc desc;
		desc.data = sound.data();
		desc.length = static_cast<uint32_t>(sound.size());
		desc.frequency = 0.0f;
		desc.looping = true;
		EXPECT_TRUE(system->AddSoundEntry("hum"_crc, desc));
		clap = Tools::MakeSubSoundPayload({"clap", Tools::SubSoundCoding::Pcm16, 8000, 1, 0.25f, 880.0f});
		desc.data = clap.data();
		desc.length = static_cast<uint32_t>(clap.size());
		desc.looping = false;
		EXPECT_TRUE(system->AddSoundEntry("clap"_crc, desc));
		manager.RegisterComponent(Obj::kSoundComponentType, &Obj::CSoundComponent::Create, nullptr, "Sound");
		object = new Obj::CCompositeObject(&manager);
		component = static_cast<Obj::CSoundComponent*>(Obj::CSoundComponent::Create());
		object->AddComponent(component);
	}
	~SRig() { delete object; }

	Obj::CStreamComponent* AddStream()
	{
		manager.RegisterComponent(Obj::kStreamComponentType, &Obj::CStreamComponent::Create, nullptr, "Stream");
		auto* stream = static_cast<Obj::CStreamComponent*>(Obj::CStreamComponent::Create());
		object->AddComponent(stream);
		return stream;
	}

	// A tenth of a second played and the sound system's frame update.
	void Advance()
	{
		device->Advance(0.1);
		clock.ms += 100;
		system->Update();
	}

	// The positional levels of the voice as the sound system now holds it (false: out of range).
	bool Levels(uint32_t handle, Sfx::CVolume& out)
	{
		Sfx::CSoundParams params;
		EXPECT_TRUE(system->GetSoundParams(handle, params));
		out = Sfx::CVolume{};
		out.SetType(2);
		return Sfx::ComputePositionalLevels(&out, params, 0.0f);
	}

	SoundTest::ManualClock clock;
	SoundTest::NoConfig config;
	SoundTest::NoScripts scripts;
	std::unique_ptr<Host::CNullAudioDevice> device;
	std::unique_ptr<Mix::CAudioMixer> mixer;
	std::unique_ptr<Sfx::CSoundSystem> system;
	std::vector<uint8_t> sound; // "hum", looping
	std::vector<uint8_t> clap;  // a quarter of a second
	COneCamera camera;
	Sfx::CObjectSounds sounds{system, camera};
	Obj::SNullObjectServices nulls;
	Obj::SObjectServices services{.view = nulls.view,
	                              .physics = nulls.physics,
	                              .feelers = nulls.feelers,
	                              .lights = nulls.lights,
	                              .screenElements = nulls.screenElements,
	                              .skeletons = nulls.skeletons,
	                              .sounds = sounds};
	Obj::CCompositeObjectManager manager{services};
	Obj::CCompositeObject* object = nullptr;
	Obj::CSoundComponent* component = nullptr;
};

TEST(ObjectSounds, LevelsFollowTheObjectAroundTheListener)
{
	SRig rig;
	rig.object->SetPos(Mth::Vector(0.0f, 0.0f, -10.0f, 1.0f));
	Script::CStruct play;
	play.AddChecksum(0, "hum"_crc);
	play.AddFloat("dropoff"_crc, 40.0f);
	play.AddChecksum("dropoff_function"_crc, "linear"_crc);
	ASSERT_TRUE(rig.component->PlaySound(&play, nullptr));
	const uint32_t handle = rig.component->GetHandle(0);

	// Linear dropoff over 40: a = 1 - d / 40. Straight ahead the centre speaker takes it all; straight to the right
	// (90 degrees, two thirds of the way from the front right speaker at 30 to the rear right at 120) the two share
	// it as the square roots of their shares, 1/3 and 2/3 (the nearer speaker the larger).
	struct Step
	{
		const char* where;
		Mth::Vector pos;
		bool audible;
		float centre;
		float frontRight;
		float rearRight;
		float frontLeft;
		float rearLeft;
	};
	const float third = std::sqrt(1.0f / 3.0f);
	const float twoThirds = std::sqrt(2.0f / 3.0f);
	const Step steps[] = {
	    {"10 ahead", {0.0f, 0.0f, -10.0f, 1.0f}, true, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f},
	    {"10 to the right", {10.0f, 0.0f, 0.0f, 1.0f}, true, 0.0f, 0.75f * third, 0.75f * twoThirds, 0.0f, 0.0f},
	    // 270 degrees: a third of the way from the rear left speaker at 240 to the front left at 330.
	    {"20 to the left", {-20.0f, 0.0f, 0.0f, 1.0f}, true, 0.0f, 0.0f, 0.0f, 0.5f * third, 0.5f * twoThirds},
	    {"30 ahead", {0.0f, 0.0f, -30.0f, 1.0f}, true, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f},
	    {"50 ahead: out of range", {0.0f, 0.0f, -50.0f, 1.0f}, false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
	};
	for (const Step& step : steps)
	{
		SCOPED_TRACE(step.where);
		rig.object->SetPos(step.pos);
		rig.component->Update();
		Sfx::CVolume levels;
		ASSERT_EQ(rig.Levels(handle, levels), step.audible);
		if (!step.audible)
			continue;
		EXPECT_NEAR(levels.levels[Sfx::Level::kCentre], step.centre, 1e-4f);
		EXPECT_NEAR(levels.levels[Sfx::Level::kFrontRight], step.frontRight, 1e-4f);
		EXPECT_NEAR(levels.levels[Sfx::Level::kRearRight], step.rearRight, 1e-4f);
		EXPECT_NEAR(levels.levels[Sfx::Level::kFrontLeft], step.frontLeft, 1e-4f);
		EXPECT_NEAR(levels.levels[Sfx::Level::kRearLeft], step.rearLeft, 1e-4f);
	}
}

TEST(ObjectSounds, VolumeAndPitchOfTheStart)
{
	struct Case
	{
		const char* name;
		Obj::SObjectSoundPlay play;
		float volume;
		float pitch;
	};
	const auto with = [](float vol, float pitch, std::optional<float> db, std::optional<float> semitones)
	{
		Obj::SObjectSoundPlay play;
		play.volumePercent = vol;
		play.pitchPercent = pitch;
		play.volumeDecibels = db;
		play.pitchSemitones = semitones;
		return play;
	};
	const Case cases[] = {
	    {"percent", with(50.0f, 150.0f, {}, {}), 0.5f, 1.5f},
	    {"limits", with(500.0f, 2000.0f, {}, {}), 4.0f, 16.0f},
	    {"decibels and semitones win", with(10.0f, 10.0f, 6.0f, 12.0f), 2.0f, 2.0f},
	};
	for (const Case& c : cases)
	{
		const Sfx::CSoundParams params = Sfx::CObjectSounds::MakeParams(c.play, Obj::SObjectSoundPlace{});
		EXPECT_NEAR(params.volume.levels[0], c.volume, 1e-4f) << c.name;
		EXPECT_NEAR(params.pitch, c.pitch, 1e-4f) << c.name;
		EXPECT_NE(params.flags & Sfx::SoundFlags::kPositional, 0u) << c.name;
	}
}

TEST(ObjectSounds, TheVoiceStopsWithItsObject)
{
	SRig rig;
	Script::CStruct play;
	play.AddChecksum(0, "hum"_crc);
	ASSERT_TRUE(rig.component->PlaySound(&play, nullptr));
	const uint32_t handle = rig.component->GetHandle(0);
	EXPECT_TRUE(rig.system->IsSoundPlaying(handle));
	delete rig.object;
	rig.object = nullptr;
	rig.system->Update();
	EXPECT_FALSE(rig.system->IsSoundPlaying(handle));
}

// A sound started with the keep-playing flag plays on when its object goes: a sound that ends by itself ends (and
// leaves the sound system) then, one that loops without end plays on; a sound started without the flag stops.
TEST(ObjectSounds, AKeptVoicePlaysOnAfterItsObject)
{
	SRig rig;
	struct SStart
	{
		uint32_t name;
		bool keep;
		int32_t loops;
		bool playsOn;
	};
	const SStart starts[] = {
	    {"clap"_crc, true, 0, true},
	    {"clap"_crc, false, 0, false},
	    {"hum"_crc, true, 0, true},   // a looping sound without a loop count
	    {"clap"_crc, true, -1, true}, // a loop count of -1
	};
	for (const SStart& start : starts)
	{
		Script::CStruct play;
		if (start.keep)
			play.AddChecksum(0, 0x4C5D3645);
		play.AddChecksum(0, start.name); // the later of two unnamed names is the sound's
		play.AddInteger("num_loops"_crc, start.loops);
		ASSERT_TRUE(rig.component->PlaySound(&play, nullptr));
	}
	uint32_t handles[4] = {};
	for (int i = 0; i < 4; ++i)
		handles[i] = rig.component->GetHandle(i);
	delete rig.object;
	rig.object = nullptr;
	rig.system->Update();
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(rig.system->IsSoundPlaying(handles[i]), starts[i].playsOn) << i;
	// The quarter of a second played, the kept clap ends and the sound system lets it go; the looping ones go on.
	for (int frame = 0; frame < 10 && rig.system->IsSoundPlaying(handles[0]); ++frame)
		rig.Advance();
	EXPECT_FALSE(rig.system->IsSoundPlaying(handles[0]));
	EXPECT_EQ(std::as_const(*rig.system).FindVoice(handles[0]), nullptr) << "freed";
	EXPECT_TRUE(rig.system->IsSoundPlaying(handles[2]));
	EXPECT_TRUE(rig.system->IsSoundPlaying(handles[3]));
}

// A looping voice let go by its object's sound or stream component is the sound system's alone: it plays on past
// the object's death until a script stops it, and is freed then.
TEST(ObjectSounds, ALetGoLoopingVoiceIsStoppedByAScript)
{
	struct Case
	{
		const char* what;
		bool stream;
		void (*play)(Script::CStruct&);
		const char* stop;
		uint32_t stopName; // 0: the function takes no name
	};
	const Case cases[] = {
	    {"sound kept playing, StopSound by name", false,
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(0, 0x4C5D3645);
		     p.AddChecksum(0, "hum"_crc);
	     },
	     "StopSound", "hum"_crc},
	    {"sound kept playing with a loop count of -1, StopAllSounds", false,
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(0, 0x4C5D3645);
		     p.AddChecksum(0, "clap"_crc);
		     p.AddInteger("num_loops"_crc, -1);
	     },
	     "StopAllSounds", 0},
	    {"stream let go, StopStream by name", true, [](Script::CStruct& p) { p.AddChecksum(0, "hum"_crc); },
	     "StopStream", "hum"_crc},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		SRig rig;
		Script::CStruct play;
		c.play(play);
		uint32_t handle = 0;
		if (c.stream)
		{
			Obj::CStreamComponent* stream = rig.AddStream();
			ASSERT_TRUE(stream->PlayStream(&play, nullptr));
			ASSERT_EQ(stream->GetCount(), 1);
			handle = stream->GetHandle(0);
		}
		else
		{
			ASSERT_TRUE(rig.component->PlaySound(&play, nullptr));
			handle = rig.component->GetHandle(0);
		}
		delete rig.object;
		rig.object = nullptr;
		for (int frame = 0; frame < 5; ++frame) // longer than the clap: it loops
			rig.Advance();
		ASSERT_TRUE(rig.system->IsSoundPlaying(handle)) << "plays on past its object";

		Script::CStruct params;
		if (c.stopName != 0)
			params.AddChecksum(0, c.stopName);
		EXPECT_TRUE(SoundTest::CallSoundFunction(*rig.system, c.stop, &params));
		rig.Advance();
		EXPECT_FALSE(rig.system->IsSoundPlaying(handle));
		EXPECT_EQ(std::as_const(*rig.system).FindVoice(handle), nullptr) << "freed";
	}
}

// The sound events an object with a sound component asked for end when the object goes; others run on.
TEST(ObjectSounds, TheObjectsSoundEventsEndWithIt)
{
	SRig rig;
	rig.object->SetID(77);
	Sfx::CSoundEvents& events = rig.system->GetSoundEvents();
	const uint32_t mine = events.Request({"cheer"_crc, 0, 0, 0, 0.0f, 77});
	const uint32_t other = events.Request({"cheer"_crc, 0, 0, 0, 0.0f, 78});
	const uint32_t none = events.Request({"cheer"_crc, 0, 0, 0, 0.0f, 0});
	ASSERT_NE(mine, 0u);
	delete rig.object;
	rig.object = nullptr;
	EXPECT_EQ(events.Get(mine), nullptr);
	EXPECT_NE(events.Get(other), nullptr);
	EXPECT_NE(events.Get(none), nullptr);
}

// The listening effect keeps each frame's largest sample over its speakers for the last 1024 frames: a loud frame
// counts until 1024 quieter ones have followed it.
TEST(SoundLoudness, TheLargestSampleOfTheLastFramesCounts)
{
	const struct
	{
		const char* what;
		std::vector<float> frames; // stereo
		int quietAfter;            // frames of 0.1 played after them
		float loudness;
	} cases[] = {
	    {"nothing played", {}, 0, 0.0f},
	    {"the largest over both speakers, either sign", {0.2f, -0.7f, 0.5f, 0.1f}, 0, 0.7f},
	    {"still within the last frames", {0.9f, 0.0f}, 1023, 0.9f},
	    {"pushed out by later frames", {0.9f, 0.0f}, 1024, 0.1f},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		Sfx::CLoudnessTap tap;
		std::vector<float> frames = c.frames;
		tap.Process(frames.data(), static_cast<int>(frames.size() / 2), 2, 8000);
		EXPECT_EQ(frames, c.frames) << "the samples pass unchanged";
		std::vector<float> quiet(static_cast<size_t>(c.quietAfter) * 2, 0.1f);
		tap.Process(quiet.data(), c.quietAfter, 2, 8000);
		EXPECT_FLOAT_EQ(tap.GetLoudness(), c.loudness);
	}
}

// An object's voice as the sound system plays it: silent until the first request starts listening, loud once frames
// played, silent again when it stops.
TEST(ObjectSounds, AVoicesLoudnessIsWhatItsChannelPlayed)
{
	SRig rig;
	Script::CStruct play;
	play.AddChecksum(0, "hum"_crc);
	ASSERT_TRUE(rig.component->PlaySound(&play, nullptr));
	const uint32_t handle = rig.component->GetHandle(0);
	rig.system->Update();
	EXPECT_EQ(rig.sounds.GetLoudness(handle), 0.0f);
	rig.device->AdvanceFrames(2048);
	const float loud = rig.sounds.GetLoudness(handle);
	EXPECT_GT(loud, 0.01f);
	EXPECT_LE(loud, 1.0f);
	EXPECT_EQ(rig.sounds.GetLoudness(handle + 100), 0.0f) << "no such voice";
	EXPECT_TRUE(rig.sounds.Stop(handle));
	rig.system->Update();
	EXPECT_EQ(rig.sounds.GetLoudness(handle), 0.0f);
}

} // namespace ObjectSoundsTests
