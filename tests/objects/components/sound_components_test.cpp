// The sound and stream components over a recording sound service: slots filled, purged, stopped by name and by
// handle; voices following their object; the stream's four voices and its no-repeat time; and which voices stop with
// their object, whether it is killed or destroyed, and which play on.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "component_world.h"
#include "core/log_once.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "objects/components/anim_tree_component.h"
#include "objects/components/fam_component.h"
#include "objects/components/sound_components.h"

namespace SoundComponentsTests
{

using ComponentWorld::CWorld;
using ComponentWorld::Name;

// Voices by handle: what they play, whether they still play, where they were last placed.
class CFakeSounds final : public Obj::IObjectSounds
{
public:
	// The entry outlives the sound: stopping only clears `playing`, so a test can still read what
	// an ended voice was given.
	struct SVoice
	{
		uint32_t name = 0;
		bool playing = true;
		bool paused = false;
		float volume = 1.0f;
		float pitch = 1.0f;
		float loudness = 0.0f;
		Obj::SObjectSoundPlay play;
		Obj::SObjectSoundPlace place;
	};

	// Both outputs are written even when the answer is false, so a caller has to go by the answer.
	bool GetListener(const Mth::Vector&, Mth::Matrix* matrix, Mth::Vector* position) override
	{
		*matrix = Mth::Matrix();
		*position = listener;
		return hasListener;
	}
	// Handles count up from 1, since `last` is raised before use; that keeps 0 free to mean that
	// no voice was started.
	uint32_t Play(uint32_t name, const Obj::SObjectSoundPlay& play, const Obj::SObjectSoundPlace& place) override
	{
		if (refuse)
			return 0;
		// The starting percentages stay in `play`, while the voice's own volume and pitch begin at
		// 1. Later changes write only the latter, so a test can tell a start value from an
		// adjustment.
		voices[++last] = SVoice{name, true, play.startPaused, 1.0f, 1.0f, 0.0f, play, place};
		// The parameters belong to the caller, often a local structure of a test that is gone
		// before the voice is. The pointer is dropped so that it cannot dangle.
		voices[last].play.params = nullptr;
		return last;
	}
	bool StartPreloaded(uint32_t handle, const Obj::SObjectSoundPlay&, const Obj::SObjectSoundPlace&) override
	{
		// Any known handle will do, even one whose voice has ended. The FAM test relies on this
		// when it starts the same voice again.
		return voices.count(handle) != 0;
	}
	// The count comes first because indexing a map with an unknown handle would add an entry, and
	// the tests count entries.
	bool IsPlaying(uint32_t handle) override { return voices.count(handle) != 0 && voices[handle].playing; }
	float GetLoudness(uint32_t handle) override { return IsPlaying(handle) ? voices[handle].loudness : 0.0f; }
	bool Stop(uint32_t handle) override
	{
		// The answer is the state before the stop, so a second stop of the same voice gives false.
		const bool was = IsPlaying(handle);
		if (was)
			voices[handle].playing = false;
		return was;
	}
	bool Pause(uint32_t handle, bool pause) override
	{
		return Set(handle, [&](SVoice& v) { v.paused = pause; });
	}
	bool SetVolume(uint32_t handle, float volume) override
	{
		return Set(handle, [&](SVoice& v) { v.volume = volume; });
	}
	bool SetPitch(uint32_t handle, float pitch) override
	{
		return Set(handle, [&](SVoice& v) { v.pitch = pitch; });
	}
	bool Place(uint32_t handle, const Obj::SObjectSoundPlace& place) override
	{
		return Set(handle, [&](SVoice& v) { v.place = place; });
	}
	// Links are not recorded; the answer only says whether the voice plays.
	bool AddStreamLink(uint32_t handle, uint32_t) override { return IsPlaying(handle); }
	bool RemoveStreamLink(uint32_t handle, uint32_t) override { return IsPlaying(handle); }
	bool ChooseStreamFromSet(const Script::CStruct*, Script::CStruct* out) override
	{
		// The set is ignored: the choice is a fixed unnamed name, which the stream test looks for
		// in the voice it started.
		out->AddChecksum(0, Name("chosen"));
		return true;
	}

	// Counts the voices still playing, as ended ones stay in the map.
	int Playing() const
	{
		int count = 0;
		for (const auto& [handle, voice] : voices)
			count += voice.playing ? 1 : 0;
		return count;
	}

	std::map<uint32_t, SVoice> voices;
	uint32_t last = 0;
	bool hasListener = true;
	bool refuse = false;
	Mth::Vector listener{0.0f, 0.0f, 0.0f, 1.0f};

private:
	// The shared path of the four setters: an ended or unknown voice is left alone and answers
	// false, and no entry is added for it.
	template <typename F> bool Set(uint32_t handle, F change)
	{
		if (!IsPlaying(handle))
			return false;
		change(voices[handle]);
		return true;
	}
};

// The component world's services with the fake sounds, and a manager over them.
struct SSoundWorld
{
	// The body runs once all members are built, so the manager declared last is ready for the
	// registration.
	SSoundWorld() { EXPECT_TRUE(Obj::RegisterAllComponents(manager)); }

	Obj::CCompositeObject* Make(uint32_t type) { return Make({type}); }
	Obj::CCompositeObject* Make(std::initializer_list<uint32_t> types)
	{
		Script::CArray components;
		// Turns the list of types into the component array that the manager creates objects from.
		CameraTest::SetComponents(components, types);
		Script::CStruct params;
		return manager.CreateCompositeObject(&components, &params, true);
	}

	// The order of these members matters: the services are filled from the world and the sounds,
	// and the manager from the services. Destruction runs backwards, so the manager goes first,
	// while the sounds its components may still call exist.
	CWorld base{{}, false};
	CFakeSounds sounds;
	// Everything but the sounds comes from the component world. Designated initializers must keep
	// the order in which the structure declares its members.
	Obj::SObjectServices services{.view = base.view,
	                              .physics = base.physics,
	                              .feelers = base.feelers,
	                              .lights = base.nulls.lights,
	                              .screenElements = base.nulls.screenElements,
	                              .skeletons = base.bones,
	                              .clock = base.clock,
	                              .frameTimer = base.timer,
	                              .sounds = sounds};
	Obj::CCompositeObjectManager manager{services, &base.tracker, &base.scope.schedule, &base.nodes.managers};
};

// A script with a parameter structure, for the results member functions add.
class CHolder : public Script::CScript
{
public:
	CHolder()
	{
		static const uint8_t kTokens[] = {1, 36};
		// A non-fatal check, because GoogleTest's fatal assertions return from the function and
		// cannot be used in a constructor.
		EXPECT_TRUE(SetScriptCopy(Name("holder"), kTokens, nullptr, nullptr));
	}
};

// Calls a member function of the two tables on the object as a script does.
bool Dispatch(Obj::CCompositeObject* object, uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	// The name is taken as a checksum, so functions known only by number can be called too. The
	// first entry that matches answers.
	for (auto table :
	     {Obj::CSoundComponent::MemberTable(), Obj::CStreamComponent::MemberTable(), Obj::CFAMComponent::MemberTable()})
		for (const Script::SMemberEntry& entry : table)
			if (entry.method == name)
				return Script::DispatchMemberFunction(entry, params, object, script);
	// A name found in no table fails the test instead of only answering false; otherwise a
	// misspelt name would pass as an expected refusal.
	ADD_FAILURE() << "not in the tables";
	return false;
}

// The same with the parameters `fill` writes; the script gets the results.
bool Call(Obj::CCompositeObject* object, const char* name, void (*fill)(Script::CStruct&),
          Script::CScript* script = nullptr)
{
	// Without `fill` the function gets an empty structure, not a null one. The structure lives for
	// this call only; results that must outlast it go to the script's own parameters.
	Script::CStruct params;
	if (fill != nullptr)
		fill(params);
	return Dispatch(object, Name(name), &params, script);
}

// Fills three slots (two "hum", one "buzz"), adjusts by name, then empties them by handle and by
// name. The count falls from 3 to 2 to 0.
TEST(SoundComponent, StartsAdjustsAndStopsByNameOrHandle)
{
	SSoundWorld world;
	Obj::CCompositeObject* object = world.Make(Obj::kSoundComponentType);
	ASSERT_NE(object, nullptr);
	auto* sound = CWorld::Get<Obj::CSoundComponent>(object, Obj::kSoundComponentType);
	ASSERT_NE(sound, nullptr);

	CHolder script;
	EXPECT_FALSE(Call(object, "Obj_PlaySound", nullptr)) << "no sound name";
	ASSERT_TRUE(Call(
	    object, "Obj_PlaySound",
	    [](Script::CStruct& p)
	    {
		    p.AddChecksum(0, Name("hum"));
		    p.AddFloat(Name("vol"), 500.0f);
		    p.AddFloat(Name("PITCH"), 50.0f);
		    p.AddFloat(Name("dropoff"), 40.0f);
	    },
	    &script));
	uint32_t first = 0;
	// The start hands back the voice's handle in the script's parameters. The fake counts up by
	// one, so the next two voices are first + 1 and first + 2.
	ASSERT_TRUE(script.GetParams()->GetChecksum(Name("uniqueid"), &first));
	// The percentages reach the service as the script gave them: 500 is neither scaled nor capped
	// at 100.
	EXPECT_EQ(world.sounds.voices[first].play.volumePercent, 500.0f);
	EXPECT_EQ(world.sounds.voices[first].play.pitchPercent, 50.0f);
	EXPECT_EQ(world.sounds.voices[first].play.dropoff, 40.0f);
	ASSERT_TRUE(Call(object, "Obj_PlaySound", [](Script::CStruct& p) { p.AddChecksum(0, Name("hum")); }));
	ASSERT_TRUE(Call(object, "Obj_PlaySound", [](Script::CStruct& p) { p.AddChecksum(0, Name("buzz")); }));
	EXPECT_EQ(sound->GetCount(), 3);

	// Adjusting by name reaches both "hum" voices, as factors.
	EXPECT_TRUE(Call(object, "Obj_AdjustSound",
	                 [](Script::CStruct& p)
	                 {
		                 p.AddChecksum(0, Name("hum"));
		                 p.AddFloat(Name("volumepercent"), 50.0f);
		                 p.AddFloat(Name("pitchpercent"), 200.0f);
	                 }));
	// 50 percent becomes the factor 0.5 and 200 percent becomes 2. Volume is read on the first
	// "hum" and pitch on the second, to show that both were reached; the "buzz" keeps its 1.
	EXPECT_EQ(world.sounds.voices[first].volume, 0.5f);
	EXPECT_EQ(world.sounds.voices[first + 1].pitch, 2.0f);
	EXPECT_EQ(world.sounds.voices[first + 2].volume, 1.0f);

	// Stopping by handle stops one slot; by name every slot of that name; unknown names answer false.
	Script::CStruct byHandle;
	// This is the "buzz" voice. The handle is known only at run time, and `Call` takes a plain
	// function pointer, which a capturing lambda cannot become; hence the structure filled by
	// hand.
	byHandle.AddChecksum(Name("uniqueid"), first + 2);
	EXPECT_TRUE(Dispatch(object, Name("Obj_StopSound"), &byHandle, nullptr));
	EXPECT_EQ(sound->GetCount(), 2);
	EXPECT_TRUE(Call(object, "Obj_IsSoundPlaying", [](Script::CStruct& p) { p.AddChecksum(0, Name("hum")); }));
	// One call ends both remaining voices, in the slots and in the service.
	EXPECT_TRUE(Call(object, "Obj_StopSound", [](Script::CStruct& p) { p.AddChecksum(0, Name("hum")); }));
	EXPECT_EQ(sound->GetCount(), 0);
	EXPECT_EQ(world.sounds.Playing(), 0);
	// The same name again: with no slot left to match, stopping answers false.
	EXPECT_FALSE(Call(object, "Obj_StopSound", [](Script::CStruct& p) { p.AddChecksum(0, Name("hum")); }));
	EXPECT_FALSE(Call(object, "Obj_IsSoundPlaying", [](Script::CStruct& p) { p.AddChecksum(0, Name("hum")); }));
}

TEST(SoundComponent, RefusesWithoutListenerWhilePausedAndWhenFull)
{
	SSoundWorld world;
	Obj::CCompositeObject* object = world.Make(Obj::kSoundComponentType);
	auto* sound = CWorld::Get<Obj::CSoundComponent>(object, Obj::kSoundComponentType);
	ASSERT_NE(sound, nullptr);
	auto play = [](Script::CStruct& p) { p.AddChecksum(0, Name("hum")); };

	world.sounds.hasListener = false;
	EXPECT_FALSE(Call(object, "Obj_PlaySound", play)) << "no camera";
	world.sounds.hasListener = true;
	object->Pause(true);
	EXPECT_FALSE(Call(object, "Obj_PlaySound", play)) << "paused object";
	object->Pause(false);
	// Neither refusal left a slot filled.
	EXPECT_EQ(sound->GetCount(), 0);

	for (int i = 0; i < Obj::CSoundComponent::kMaxSounds; ++i)
		ASSERT_TRUE(Call(object, "Obj_PlaySound", play));
	EXPECT_FALSE(Call(object, "Obj_PlaySound", play)) << "the 31st while all 30 play";
	// A voice in the middle ends, and no update comes before the next start. The start itself must
	// therefore free the ended slot, and the count is then back at 30.
	world.sounds.voices[sound->GetHandle(4)].playing = false;
	EXPECT_TRUE(Call(object, "Obj_PlaySound", play)) << "the 31st once one has ended";
	EXPECT_EQ(sound->GetCount(), Obj::CSoundComponent::kMaxSounds);
}

TEST(SoundComponent, VoicesFollowTheirObject)
{
	SSoundWorld world;
	Obj::CCompositeObject* object = world.Make(Obj::kSoundComponentType);
	object->SetPos(Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f));
	ASSERT_TRUE(Call(object, "Obj_PlaySound", [](Script::CStruct& p) { p.AddChecksum(0, Name("hum")); }));
	const uint32_t handle = world.sounds.last;
	// The voice is placed as it starts, before any update.
	EXPECT_EQ(world.sounds.voices[handle].place.sourcePosition.x, 1.0f);

	object->SetPos(Mth::Vector(-4.0f, 0.0f, 9.0f, 1.0f));
	object->SetVel(Mth::Vector(0.0f, 0.0f, 2.0f, 0.0f));
	world.sounds.listener = Mth::Vector(5.0f, 0.0f, 0.0f, 1.0f);
	// One update passes on the object's new position and velocity and the listener's new position
	// together.
	object->Update();
	const Obj::SObjectSoundPlace& place = world.sounds.voices[handle].place;
	ComponentWorld::ExpectAt(place.sourcePosition, Mth::Vector(-4.0f, 0.0f, 9.0f, 1.0f), "source");
	ComponentWorld::ExpectAt(place.sourceVelocity, Mth::Vector(0.0f, 0.0f, 2.0f, 0.0f), "velocity");
	ComponentWorld::ExpectAt(place.listenerPosition, world.sounds.listener, "listener");

	// An ended voice leaves its slot at the next update.
	world.sounds.voices[handle].playing = false;
	// Until this update the ended voice may still hold its slot; the update purges it.
	object->Update();
	EXPECT_EQ(CWorld::Get<Obj::CSoundComponent>(object, Obj::kSoundComponentType)->GetCount(), 0);
}

// As its object goes (killed, or destroyed without being killed) a component stops the voices started to stop with
// it: a sound unless started with the keep-playing flag, a stream only when started with 0xB5A36116 non-zero. The
// others play on. (The flag goes ahead of the sound's name: of two unnamed names the later is the one a structure
// gives.)
TEST(ObjectVoices, StopWithTheirObjectOrPlayOn)
{
	// Raw checksums: the first is passed as an unnamed flag, the second names an integer whose
	// value counts.
	constexpr uint32_t kKeepPlaying = 0x4C5D3645;
	constexpr uint32_t kStopWithComponent = 0xB5A36116;
	// The last two fields are opposites in each row, but check different things: what the
	// component says of its slot, and what the service still plays afterwards.
	struct Case
	{
		const char* name;
		uint32_t type;
		void (*play)(Script::CStruct&);
		bool stopsWithObject;
		bool playsOn;
	};
	const Case cases[] = {
	    {"sound", Obj::kSoundComponentType, [](Script::CStruct& p) { p.AddChecksum(0, Name("clap")); }, true, false},
	    {"sound, keep playing", Obj::kSoundComponentType,
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(0, kKeepPlaying);
		     p.AddChecksum(0, Name("clap"));
	     },
	     false, true},
	    {"stream", Obj::kStreamComponentType, [](Script::CStruct& p) { p.AddChecksum(0, Name("cheer")); }, false, true},
	    {"stream, stopped with the component", Obj::kStreamComponentType,
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(0, Name("cheer"));
		     p.AddInteger(kStopWithComponent, 1);
	     },
	     true, false},
	    {"stream, 0xB5A36116 zero", Obj::kStreamComponentType,
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(0, Name("cheer"));
		     // The parameter is present but zero, which must act as if it were absent.
		     p.AddInteger(kStopWithComponent, 0);
	     },
	     false, true},
	};
	// Five rows, each killed and destroyed, make ten runs. Each has a new world, so the one
	// playing voice is the one just started.
	for (const Case& c : cases)
		for (const bool killedFirst : {true, false})
		{
			SCOPED_TRACE(std::string(c.name) + (killedFirst ? ", killed" : ", destroyed"));
			SSoundWorld world;
			Obj::CCompositeObject* object = world.Make(c.type);
			ASSERT_NE(object, nullptr);
			const bool sound = c.type == Obj::kSoundComponentType;
			// The answer is not checked here; the count of playing voices on the next line shows
			// whether the start worked.
			Call(object, sound ? "Obj_PlaySound" : "Obj_PlayStream", c.play);
			ASSERT_EQ(world.sounds.Playing(), 1);
			const uint32_t handle = world.sounds.last;
			EXPECT_EQ(sound ? CWorld::Get<Obj::CSoundComponent>(object, c.type)->StopsWithObject(0)
			                : CWorld::Get<Obj::CStreamComponent>(object, c.type)->StopsWithObject(0),
			          c.stopsWithObject);
			if (killedFirst)
			{
				// Checked twice on this path: right after the kill, while the object still exists,
				// and again after the flush, so a voice meant to play on must outlast both.
				object->Kill();
				EXPECT_EQ(world.sounds.IsPlaying(handle), c.playsOn) << "as it is killed";
				world.manager.FlushDeadObjects();
			}
			else
				Obj::DestroyObject(object);
			EXPECT_EQ(world.sounds.IsPlaying(handle), c.playsOn);
		}
}

TEST(StreamComponent, HoldsFourVoicesAndStopsThemByNameHandleOrAll)
{
	SSoundWorld world;
	Obj::CCompositeObject* object = world.Make(Obj::kStreamComponentType);
	auto* stream = CWorld::Get<Obj::CStreamComponent>(object, Obj::kStreamComponentType);
	ASSERT_NE(stream, nullptr);
	// The first four starts take handles 1 to 4, with "b" in two slots; "d" finds no room.
	for (const char* name : {"a", "b", "b", "c", "d"})
	{
		Script::CStruct params;
		params.AddChecksum(0, Name(name));
		params.AddFloat(Name("vol"), 50.0f);
		// The fifth start answers true as well, so only the count and the missing voice 5 show
		// that it did nothing.
		EXPECT_TRUE(Dispatch(object, Name("Obj_PlayStream"), &params, nullptr));
	}
	EXPECT_EQ(stream->GetCount(), 4) << "the fifth start does nothing";
	EXPECT_EQ(world.sounds.voices[1].play.volumePercent, 50.0f);
	// Asked with `count`, since indexing would create the very entry that must not exist.
	EXPECT_EQ(world.sounds.voices.count(5), 0u);

	Script::CStruct link;
	// The held voice is given by handle as the unnamed value, and the stream to link to it under
	// "add".
	link.AddChecksum(0, stream->GetHandle(0));
	link.AddChecksum(Name("add"), Name("b"));
	EXPECT_TRUE(Dispatch(object, Name("Obj_AddStream"), &link, nullptr));
	Script::CStruct unknown;
	// The service handed out no such handle, so no slot can match.
	unknown.AddChecksum(0, 999u);
	unknown.AddChecksum(Name("add"), Name("b"));
	EXPECT_FALSE(Dispatch(object, Name("Obj_AddStream"), &unknown, nullptr)) << "not a held voice";

	// Both "b" slots go in one call, from 4 to 2, leaving "a" and "c".
	EXPECT_TRUE(Call(object, "Obj_StopStream", [](Script::CStruct& p) { p.AddChecksum(0, Name("b")); }));
	EXPECT_EQ(stream->GetCount(), 2);
	EXPECT_TRUE(Call(object, "Obj_IsStreamPlaying", [](Script::CStruct& p) { p.AddChecksum(0, Name("a")); }));
	EXPECT_FALSE(Call(object, "Obj_IsStreamPlaying", [](Script::CStruct& p) { p.AddChecksum(0, Name("b")); }));
	EXPECT_TRUE(Call(object, "Obj_StopStream", nullptr)) << "neither name nor id: all";
	EXPECT_EQ(stream->GetCount(), 0);
	// With nothing held, stopping all has nothing to stop and answers false.
	EXPECT_FALSE(Call(object, "Obj_StopStream", nullptr));
	EXPECT_EQ(world.sounds.Playing(), 0);

	// A stream chosen from a set plays like a named one.
	EXPECT_TRUE(Call(object, "Obj_PlayStreamFromSet", nullptr));
	EXPECT_EQ(world.sounds.voices[world.sounds.last].name, Name("chosen"));
}

TEST(StreamComponent, NoRepeatTimeRefusesTheNameUntilItRunsOut)
{
	SSoundWorld world;
	Obj::CCompositeObject* object = world.Make(Obj::kStreamComponentType);
	auto* stream = CWorld::Get<Obj::CStreamComponent>(object, Obj::kStreamComponentType);
	ASSERT_NE(stream, nullptr);
	auto play = [](Script::CStruct& p)
	{
		p.AddChecksum(0, Name("cheer"));
		// The no-repeat time is in seconds: 2.5 refuses the name up to and including 2500 ms, and
		// 2501 is the first free millisecond.
		p.AddFloat(0x14021E42, 2.5f);
	};
	auto recent = [](Script::CStruct& p) { p.AddChecksum(0, Name("cheer")); };
	const uint32_t start = world.base.clock.nowMs;
	EXPECT_TRUE(Call(object, "Obj_PlayStream", play));
	ASSERT_EQ(stream->GetCount(), 1);
	world.sounds.voices[stream->GetHandle(0)].playing = false; // it ended: the name is still refused

	struct Step
	{
		uint32_t ms;
		bool recent;
	};
	for (const Step& step : {Step{1000, true}, Step{2500, true}, Step{2501, false}})
	{
		world.base.clock.nowMs = start + step.ms;
		// Null parameters must be answered with false at each step, even while the name is still
		// refused.
		EXPECT_EQ(Dispatch(object, 0x1A81FEA5, nullptr, nullptr), false) << "no name";
		Script::CStruct params;
		recent(params);
		EXPECT_EQ(Dispatch(object, 0x1A81FEA5, &params, nullptr), step.recent) << step.ms << " ms";
	}
	// The newest handle serves as a marker: it stays put if the start is refused and rises by one
	// if a voice is made.
	const uint32_t before = world.sounds.last;
	world.base.clock.nowMs = start + 2000;
	// The time had run out at the last step, so the clock is put back and the name entered anew.
	// The start comes at the moment of entry and must be refused.
	world.sounds.NoRepeat().Enter(Name("cheer"), world.base.clock.nowMs, 100);
	Call(object, "Obj_PlayStream", play);
	EXPECT_EQ(world.sounds.last, before) << "refused while recent";
	// 3000 ms after the entry, longer than both its own time and the 2.5 s the start asks for.
	world.base.clock.nowMs = start + 5000;
	Call(object, "Obj_PlayStream", play);
	EXPECT_EQ(world.sounds.last, before + 1);
}

// The FAM component listens to the preloaded stream it starts through the object's stream component: its loudness is
// the voice's while the voice plays, 0 after; without a stream component, a stream handle, or room for the voice it
// starts nothing (the missing component said once). The object's animation tree hands it to its FAM nodes.
TEST(FAMComponent, ListensToThePreloadedStreamItStartsThroughTheStreamComponent)
{
	SSoundWorld world;
	Obj::CCompositeObject* object =
	    world.Make({Obj::kStreamComponentType, Obj::kFAMComponentType, Obj::kAnimTreeComponentType});
	ASSERT_NE(object, nullptr);
	auto* stream = CWorld::Get<Obj::CStreamComponent>(object, Obj::kStreamComponentType);
	auto* fam = CWorld::Get<Obj::CFAMComponent>(object, Obj::kFAMComponentType);
	auto* tree = CWorld::Get<Obj::CAnimTreeComponent>(object, Obj::kAnimTreeComponentType);
	ASSERT_NE(stream, nullptr);
	ASSERT_NE(fam, nullptr);
	ASSERT_NE(tree, nullptr);
	// Compares pointers: the tree must find this very component as its source of loudness.
	EXPECT_EQ(tree->FindVoiceLoudness(), fam);
	EXPECT_EQ(fam->GetLoudness(), 0.0f);

	// A preloaded voice of the sound service (made the fake's way: a voice that has not been placed yet).
	const uint32_t speech = world.sounds.Play(Name("speech"), {}, {});
	EXPECT_FALSE(Call(object, "FAM_StartPreloadedStream", nullptr)) << "no uniqueid";
	// The same parameters, with the same voice, serve all the later starts in this test.
	Script::CStruct params;
	params.AddChecksum(Name("uniqueid"), speech);
	params.AddFloat(Name("vol"), 80.0f);
	ASSERT_TRUE(Dispatch(object, Name("FAM_StartPreloadedStream"), &params, nullptr));
	EXPECT_EQ(fam->GetVoice(), speech);
	ASSERT_EQ(stream->GetCount(), 1);
	EXPECT_EQ(stream->GetHandle(0), speech);
	// A preloaded voice comes by handle alone, so its slot has the name 0.
	EXPECT_EQ(stream->GetName(0), 0u);
	EXPECT_FALSE(stream->StopsWithObject(0)) << "the spoken voice is never stopped with the component";

	world.sounds.voices[speech].loudness = 0.6f;
	EXPECT_FLOAT_EQ(fam->GetLoudness(), 0.6f);
	// The loudness falls to 0 at once, without an update; the handle is let go only at the
	// component's next update.
	world.sounds.voices[speech].playing = false;
	EXPECT_EQ(fam->GetLoudness(), 0.0f);
	fam->Update();
	EXPECT_EQ(fam->GetVoice(), 0u);

	// The stream component holds four voices at most: a fifth start is refused and the FAM keeps none.
	stream->Update();
	// Fills all the slots, which the stream update just before has cleared of the ended speech
	// voice.
	for (int i = 0; i < Obj::CStreamComponent::kMaxStreams; ++i)
		ASSERT_TRUE(Call(object, "Obj_PlayStream", [](Script::CStruct& p) { p.AddChecksum(0, Name("crowd")); }));
	ASSERT_EQ(stream->GetCount(), Obj::CStreamComponent::kMaxStreams);
	// The fake would accept the ended handle, so the refusal comes from the full stream component.
	EXPECT_FALSE(Dispatch(object, Name("FAM_StartPreloadedStream"), &params, nullptr));
	EXPECT_EQ(fam->GetVoice(), 0u);

	// Without a stream component.
	Core::ResetLogOnce();
	// The capture is in place before the two starts. The reset ahead of it matters because a
	// message already said once would not be logged again, and the count would be 0.
	LogTest::CLogCapture log;
	Obj::CCompositeObject* mute = world.Make(Obj::kFAMComponentType);
	ASSERT_NE(mute, nullptr);
	EXPECT_FALSE(Dispatch(mute, Name("FAM_StartPreloadedStream"), &params, nullptr));
	// The second start is refused like the first but adds no message, so the count below stays at
	// 1.
	EXPECT_FALSE(Dispatch(mute, Name("FAM_StartPreloadedStream"), &params, nullptr));
	EXPECT_EQ(log.Count("has no Stream component"), 1);
}

} // namespace SoundComponentsTests
