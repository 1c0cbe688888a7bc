// Busses and DSP effects of the sound system on the no-sound output with a virtual clock: the effect table, buss
// defaults, the tree and its walk, volumes and pitches at once and faded, the 8-deep undo stack, locks, voice
// limits, mixer groups of busses with effects, delayed releases, ramps and the effect records.
#include <cmath>

#include "borrowed.h"
#include "buss_rig.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"

namespace BussTests
{

using BussTest::Id;
using BussTest::Rig;
using Sfx::CBuss;
using Sfx::CBussParams;

TEST(EffectTable, HoldsTheSeventeenTypesInOrder)
{
	struct Row
	{
		const char* name;
		int32_t libraryType;
		std::vector<const char*> params;
	};
	const Row rows[] = {
	    {"Mixer", 1, {}},
	    {"Oscillator", 2, {"OSCILLATOR", "RATE"}},
	    {"Lowpass", 3, {"CUTOFF", "RESONANCE"}},
	    {"Itlowpass", 4, {"CUTOFF", "RESONANCE"}},
	    {"Highpass", 5, {"CUTOFF", "RESONANCE"}},
	    {"Echo", 6, {"DELAY", "DECAYRATIO", "MAXCHANNELS", "DRYMIX", "WETMIX"}},
	    {"Flange", 7, {"DRYMIX", "WETMIX", "DEPTH", "RATE"}},
	    {"Distortion", 8, {"LEVEL"}},
	    {"Normalize", 9, {"FADETIME", "THRESHHOLD", "MAXAMP"}},
	    {"Parameq", 10, {"CENTER", "BANDWIDTH", "GAIN"}},
	    {"Pitchshift", 11, {"PITCH", "FFTSIZE", "OVERLAP", "MAXCHANNELS"}},
	    {"Chorus", 12, {"DRYMIX", "WETMIX1", "WETMIX2", "WETMIX3", "DELAY", "RATE", "DEPTH", "FEEDBACK"}},
	    {"Reverb", 13, {"ROOMSIZE", "DAMP", "WETMIX", "DRYMIX", "WIDTH", "MODE"}},
	    {"SfxReverb",
	     18,
	     {"DRYLEVEL", "ROOM", "ROOMHF", "ROOMROLLOFFFACTOR", "DECAYTIME", "DECAYHFRATIO", "REFLECTIONSLEVEL",
	      "REFLECTIONSDELAY", "REVERBLEVEL", "REVERBDELAY", "DIFFUSION", "DENSITY", "HFREFERENCE"}},
	    {"Itecho", 16, {"WETDRYMIX", "FEEDBACK", "LEFTDELAY", "RIGHTDELAY", "PANDELAY"}},
	    {"Compressor", 17, {"THRESHOLD", "ATTACK", "RELEASE", "GAINMAKEUP"}},
	    {"FastPitchshift", 11, {"PITCH", "MAXCHANNELS"}},
	};
	const std::span<const Sfx::SEffectType> types = Sfx::GetEffectTypes();
	// The loop below indexes rows by the table's size, so a wrong count has to end the test here,
	// before it could read past the array.
	ASSERT_EQ(types.size(), std::size(rows));
	for (size_t i = 0; i < types.size(); ++i)
	{
		SCOPED_TRACE(rows[i].name);
		EXPECT_STREQ(types[i].name, rows[i].name);
		EXPECT_EQ(types[i].libraryType, rows[i].libraryType);
		EXPECT_EQ(types[i].nameChecksum, Id(rows[i].name));
		// The index is the row's place in the table, not the library type: SfxReverb sits at index
		// 13 with library type 18. Pitchshift and FastPitchshift share library type 11, so just
		// the name tells them apart.
		EXPECT_EQ(Sfx::FindEffectType(Id(rows[i].name)), static_cast<int>(i));
		// A mismatch ends the test, because the loop below uses the table's count to index the
		// expected names.
		ASSERT_EQ(types[i].paramCount, static_cast<int>(rows[i].params.size()));
		for (int p = 0; p < types[i].paramCount; ++p)
		{
			EXPECT_STREQ(types[i].params[p], rows[i].params[p]);
			EXPECT_EQ(types[i].paramChecksums[p], Id(rows[i].params[p]));
		}
		// Every type has a unit in our mixer, with at least the parameters the table names.
		auto unit = Mix::CreateDsp(types[i].dsp);
		ASSERT_NE(unit, nullptr);
		EXPECT_GE(unit->GetParameterCount(), types[i].paramCount);
	}
	// An unknown name gives -1, which can't be mistaken for Mixer at index 0.
	EXPECT_EQ(Sfx::FindEffectType(Id("Wobble")), -1);
}

TEST(Busses, StartWithTheirDefaults)
{
	// The settings struct is checked on its own first, then a buss made from it, since the live
	// volume and pitch are separate fields on the buss.
	const CBussParams params;
	EXPECT_EQ(params.maxInstances, 512);
	EXPECT_EQ(params.priority, 50);
	EXPECT_EQ(params.stealMode, Sfx::BussStealMode::kIgnore);
	EXPECT_FLOAT_EQ(params.volume, 1.0f);
	EXPECT_FLOAT_EQ(params.pitch, 1.0f);
	EXPECT_EQ(params.ownsGroup, 0);
	EXPECT_EQ(params.effects, nullptr);

	Rig rig;
	CBuss* buss = rig.Make("master");
	ASSERT_NE(buss, nullptr);
	EXPECT_EQ(buss->name, Id("master"));
	EXPECT_TRUE(buss->leaf);
	EXPECT_EQ(buss->depth, 0);
	EXPECT_FALSE(buss->locked);
	EXPECT_EQ(buss->subtreeVoices, 0);
	EXPECT_EQ(buss->voices, nullptr);
	EXPECT_FLOAT_EQ(buss->ownVolume, 1.0f);
	EXPECT_FLOAT_EQ(buss->effectiveVolume, 1.0f);
	EXPECT_FLOAT_EQ(buss->ownPitch, 1.0f);
	EXPECT_FLOAT_EQ(buss->effectivePitch, 1.0f);
	EXPECT_EQ(buss->params.ownsGroup, 0) << "a group comes only with effects";
	EXPECT_EQ(rig.Busses().FindBuss(Id("master")), buss);
	// Making a child changes the parent too: the pointer taken before still refers to the same
	// record, and its leaf flag is now cleared.
	rig.Make("music", "master");
	EXPECT_FALSE(buss->leaf) << "a child was added";
}

TEST(Busses, TreeKeepsCreationOrderAndWalksParentsFirst)
{
	Rig rig;
	rig.Make("master");
	rig.Make("music", "master");
	rig.Make("sfx", "master");
	rig.Make("song", "music");
	rig.Make("menu", "music");
	rig.Make("menu_click", "menu");
	rig.Make("ui", "music"); // after the children music has already
	rig.Make("overlay");     // a second top-level buss
	std::vector<uint32_t> walk;
	// FindBussChild is the step of a depth-first walk: it goes to the first child, else to the
	// next sibling, else up to the next sibling of an ancestor. After menu_click it climbs to ui,
	// then sfx. With no root given it goes on into the next top-level buss, here overlay.
	for (CBuss* b = rig.Busses().GetFirstBuss(); b != nullptr; b = Sfx::CBussSystem::FindBussChild(b, nullptr))
		walk.push_back(b->name);
	const std::vector<uint32_t> expected = {Id("master"),     Id("music"), Id("song"), Id("menu"),
	                                        Id("menu_click"), Id("ui"),    Id("sfx"),  Id("overlay")};
	EXPECT_EQ(walk, expected);

	// A walk of a subtree stops at its end.
	CBuss* music = rig.Busses().FindBuss(Id("music"));
	std::vector<uint32_t> subtree;
	for (CBuss* b = music; b != nullptr; b = Sfx::CBussSystem::FindBussChild(b, music))
		subtree.push_back(b->name);
	// Entries 1 to 5 are music, song, menu, menu_click and ui. The walk rooted at music has to end
	// there, although sfx follows in the full walk.
	EXPECT_EQ(subtree, std::vector<uint32_t>(expected.begin() + 1, expected.begin() + 6));
	// A leaf that is its own root ends the walk at once. Stepping on to its sibling menu would
	// leave the subtree.
	EXPECT_EQ(Sfx::CBussSystem::FindBussChild(rig.Busses().FindBuss(Id("song")), rig.Busses().FindBuss(Id("song"))),
	          nullptr);
}

TEST(Busses, RefuseWhatDoesNotFit)
{
	// The second argument is the number of buss records. Six go to the chain below, which leaves
	// two for the end of the test.
	Rig rig(4, 8);
	LogTest::CLogCapture log;
	const char* chain[] = {"l1", "l2", "l3", "l4", "l5", "l6"};
	for (int i = 0; i < 6; ++i)
		ASSERT_NE(rig.Make(chain[i], i > 0 ? chain[i - 1] : nullptr), nullptr) << chain[i];
	struct Case
	{
		const char* what;
		const char* name;
		const char* parent;
		const char* message;
	};
	const Case cases[] = {
	    {"a seventh level", "l7", "l6", "at most 6 levels deep"},
	    {"a name made already", "l3", nullptr, "is made already"},
	    {"an unknown parent", "x", "nobody", "is not a buss"},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(rig.Make(c.name, c.parent), nullptr) << c.what;
		// One log collects the output of every case, so each case looks for a text of its own.
		EXPECT_TRUE(log.Contains(c.message)) << c.what;
	}
	// The three refused calls must not have used up a record: 6 in the chain plus a and b make
	// exactly 8. A leaked record would make one of these two fail.
	EXPECT_NE(rig.Make("a"), nullptr);
	EXPECT_NE(rig.Make("b"), nullptr);
	EXPECT_EQ(rig.Make("c"), nullptr) << "all 8 records are taken";
	EXPECT_TRUE(log.Contains("all 8 busses are taken"));
	EXPECT_EQ(rig.Busses().GetCount(), 8);
}

// A buss asked for again as it stands is there already, without a word; asked for elsewhere in the tree or with
// other settings it stays as it was, and the line says so.
TEST(Busses, MakingABussAgain)
{
	Rig rig;
	Sfx::CBuss* music = rig.Make("music");
	ASSERT_NE(music, nullptr);
	ASSERT_NE(rig.Make("song", "music"), nullptr);
	// Changed since it was made: asking for it as it was made is still the same buss.
	ASSERT_TRUE(rig.Busses().SetBussVolume(Id("song"), 0.5f, 0.0f));
	// The priority is written straight into the live settings. The first case below still counts
	// as the same request, so the comparison is with the settings the buss was made with, not with
	// the present ones.
	rig.Busses().FindBuss(Id("song"))->params.priority = 80;
	Sfx::CBussParams louder;
	louder.volume = 2.0f;
	struct Case
	{
		const char* what;
		const char* parent;
		Sfx::CBussParams params;
		bool said;
	};
	const Case cases[] = {
	    {"the same parent and settings", "music", {}, false},
	    {"another parent", nullptr, {}, true},
	    {"other settings", "music", louder, true},
	};
	for (const Case& c : cases)
	{
		// Each case gets a fresh capture, because two of them expect the same text and the first
		// expects none. A shared log would carry the line over.
		LogTest::CLogCapture log;
		Sfx::CBuss* again = rig.Make("song", c.parent, c.params);
		// A matching request returns the existing buss, while a conflicting one returns null, so a
		// caller can't take the old buss for the one it asked for.
		EXPECT_EQ(again, c.said ? nullptr : rig.Busses().FindBuss(Id("song"))) << c.what;
		EXPECT_EQ(log.Contains("is made already"), c.said) << c.what << ": " << log.Text();
		EXPECT_EQ(rig.Busses().GetCount(), 2) << c.what;
		// Not even the matching request puts the priority back to its default of 50.
		EXPECT_EQ(rig.Busses().FindBuss(Id("song"))->params.priority, 80) << c.what << ": kept as it stands";
	}
}

TEST(Busses, AtOnceChangesReachDescendantsAndTheirVoices)
{
	Rig rig;
	rig.Make("master");
	rig.Make("music", "master");
	rig.Make("song", "music");
	const uint32_t handle = rig.Play("song_demo", "song");
	ASSERT_NE(handle, 0u);
	rig.Frame();
	const std::string channel = Rig::Hex(rig.Channel(handle));
	// The channel's handle is part of the text searched for in the recorded mixer calls below, so
	// a voice without a channel would make those checks meaningless.
	ASSERT_NE(rig.Channel(handle), 0u);

	ASSERT_TRUE(rig.Busses().SetBussVolume(Id("master"), 0.5f, 0.0f));
	ASSERT_TRUE(rig.Busses().SetBussVolume(Id("music"), 0.5f, 0.0f));
	EXPECT_FLOAT_EQ(rig.Busses().GetBussVolume(Id("music")), 0.5f);
	// The effective volume is the product down the tree: 0.5 on master times 0.5 on music is 0.25.
	// The song buss keeps its own 1.0 and so also comes out at 0.25.
	EXPECT_FLOAT_EQ(rig.Busses().GetBussEffectiveVolume(Id("music")), 0.25f);
	EXPECT_FLOAT_EQ(rig.Busses().GetBussEffectiveVolume(Id("song")), 0.25f);
	EXPECT_EQ(rig.Last("SetVolume(" + channel), "SetVolume(" + channel + ", 0.25) -> 0") << "the voice re-applies";

	ASSERT_TRUE(rig.Busses().SetBussPitch(Id("music"), 2.0f, 0.0f));
	EXPECT_FLOAT_EQ(rig.Busses().GetBussEffectivePitch(Id("song")), 2.0f);
	// The pitch multiplies the playing rate: a factor of 2 gives 16000, so song_demo runs at 8000
	// when unpitched.
	EXPECT_EQ(rig.Last("SetFrequency(" + channel), "SetFrequency(" + channel + ", 16000) -> 0");

	struct Limit
	{
		bool pitch;
		float asked;
		float kept;
	};
	// Values out of range are clamped, not refused: volume to between 0 and 4, pitch to at most
	// 16. The getters return the clamped value.
	for (const Limit& c : {Limit{false, 5.0f, 4.0f}, Limit{true, 20.0f, 16.0f}, Limit{false, -1.0f, 0.0f}})
	{
		if (c.pitch)
			rig.Busses().SetBussPitch(Id("song"), c.asked, 0.0f);
		else
			rig.Busses().SetBussVolume(Id("song"), c.asked, 0.0f);
		EXPECT_FLOAT_EQ(c.pitch ? rig.Busses().GetBussPitch(Id("song")) : rig.Busses().GetBussVolume(Id("song")),
		                c.kept)
		    << c.asked;
	}
	EXPECT_FALSE(rig.Busses().SetBussVolume(Id("nobody"), 0.5f, 0.0f));
	// An unknown buss reads as volume 0, which looks the same as a silent one. The setter's false
	// result is what tells them apart.
	EXPECT_FLOAT_EQ(rig.Busses().GetBussVolume(Id("nobody")), 0.0f);
}

TEST(Busses, TimedFadesMoveLinearlyOnlyWhileAVoicePlaysBelow)
{
	Rig rig;
	rig.Make("master");
	rig.Make("music", "master");
	// This buss gets the same fade as music but no voice, which makes it the control for the rule
	// that a fade needs a voice below it to move.
	rig.Make("idle", "master");
	ASSERT_NE(rig.Play("song_demo", "music"), 0u);
	rig.Frame();
	rig.Busses().SetBussVolume(Id("music"), 0.0f, 1.0f);
	rig.Busses().SetBussVolume(Id("idle"), 0.0f, 1.0f);
	rig.Busses().SetBussPitch(Id("music"), 2.0f, 0.5f);
	EXPECT_FLOAT_EQ(rig.Busses().GetBussVolume(Id("music")), 1.0f) << "a timed change starts from where it was";
	// A frame updates at the present time and then moves the clock on. After 25 frames the clock
	// stands at +250 ms but the last update ran at +240 ms, so an extra frame of zero length is
	// needed to see the values at +250.
	for (int i = 0; i < 25; ++i)
		rig.Frame(10);
	rig.Frame(0); // the fade step at +250 ms
	// A quarter of the one-second fade from 1 to 0 leaves 0.75. The pitch fade takes half a
	// second, so it is halfway from 1 to 2 at the same moment.
	EXPECT_NEAR(rig.Busses().GetBussVolume(Id("music")), 0.75f, 1e-4f);
	EXPECT_NEAR(rig.Busses().GetBussPitch(Id("music")), 1.5f, 1e-4f);
	EXPECT_FLOAT_EQ(rig.Busses().GetBussVolume(Id("idle")), 1.0f) << "no voice plays on it";
	// The first of these updates runs at +250 ms and the last at +1040 ms, past the ends of both
	// fades. The values must then stand exactly on their targets.
	for (int i = 0; i < 80; ++i)
		rig.Frame(10);
	EXPECT_FLOAT_EQ(rig.Busses().GetBussVolume(Id("music")), 0.0f);
	EXPECT_FLOAT_EQ(rig.Busses().GetBussPitch(Id("music")), 2.0f);
	EXPECT_FLOAT_EQ(rig.Busses().GetBussEffectiveVolume(Id("music")), 0.0f);
}

TEST(Busses, UndoStackHoldsEightEntries)
{
	Rig rig;
	rig.Make("master");
	CBuss* master = rig.Busses().FindBuss(Id("master"));
	// Each round saves different values, volume 0.1 to 0.9 and pitch 1.1 to 1.9, so a pop shows
	// which push it came from. The ninth push finds the stack full, and the depth stays at 8.
	for (int i = 1; i <= 9; ++i)
	{
		rig.Busses().SetBussVolume(Id("master"), 0.1f * i, 0.0f);
		rig.Busses().SetBussPitch(Id("master"), 1.0f + 0.1f * i, 0.0f);
		rig.Busses().PushBussParams(nullptr);
		EXPECT_EQ(master->depth, std::min(i, 8)) << "push " << i;
	}
	// A value that was never pushed makes the first pop visible: the target must fall from 2.0 to
	// the 0.8 of the eighth push.
	rig.Busses().SetBussVolume(Id("master"), 2.0f, 0.0f);
	// Pops restore the eighth push first (the ninth was ignored), then the ones before it.
	for (int i = 8; i >= 1; --i)
	{
		rig.Busses().PopBussParams(nullptr);
		// The targets are compared, not the live values, because a pop may start a fade and then
		// the live value arrives later.
		EXPECT_NEAR(master->volumeTarget, 0.1f * i, 1e-6f) << "pop to " << i;
		EXPECT_NEAR(master->pitchTarget, 1.0f + 0.1f * i, 1e-6f);
		EXPECT_EQ(master->depth, i - 1);
	}
	rig.Busses().PopBussParams(nullptr);
	EXPECT_NEAR(master->volumeTarget, 0.1f, 1e-6f) << "an empty stack pops nothing";

	// A pop fades from the present volume to the saved one, over the given time or the saved fade time; the
	// saved fade time is restored either way, and the next push saves it again.
	struct Case
	{
		// The expected fade is the length of the fade the pop starts, in milliseconds. The
		// restored time is what the buss holds afterwards as its own fade time. The two differ
		// when the pop brings its own time.
		const char* what;
		bool pushTime;
		bool popTime;
		uint32_t fade;
		uint32_t restoredTime;
	};
	for (const Case& c : {Case{"saved fade time", false, false, 300, 300}, Case{"push time", true, false, 700, 700},
	                      Case{"pop time", false, true, 900, 300}})
	{
		SCOPED_TRACE(c.what);
		// The 0.3 seconds are kept on the buss as 300 ms. No frame runs in this test, so the
		// volume has not started to move when the push comes: what the push saves is the target of
		// 0.5.
		rig.Busses().SetBussVolume(Id("master"), 0.5f, 0.3f);
		const int32_t pushMs = 700;
		// A time given to the push is stored in place of the buss's own 300 ms. That is why both
		// expected values are 700 in that case.
		rig.Busses().PushBussParams(c.pushTime ? &pushMs : nullptr);
		// Setting 1.0 at once gives the pop a known starting point and ends the fade begun above.
		rig.Busses().SetBussVolume(Id("master"), 1.0f, 0.0f);
		const int32_t popMs = 900;
		// A time given to the pop rules this one fade and is not kept: the fade lasts 900 ms, yet
		// the buss gets its saved 300 ms back.
		rig.Busses().PopBussParams(c.popTime ? &popMs : nullptr);
		EXPECT_FLOAT_EQ(master->volumeTarget, 0.5f);
		EXPECT_FLOAT_EQ(master->volumeFrom, 1.0f);
		EXPECT_EQ(master->volumeFadeStart, rig.clock.ms);
		EXPECT_EQ(master->volumeFadeEnd, rig.clock.ms + c.fade);
		EXPECT_EQ(master->volumeFadeTime, c.restoredTime);
		rig.Busses().PushBussParams(nullptr);
		// Slot 0 is the right one because the stack was empty when the case began and the pop
		// above emptied it again.
		EXPECT_EQ(master->stackVolumeTime[0], c.restoredTime);
		// This pop leaves the stack empty, as the next case needs it for its look at slot 0.
		rig.Busses().PopBussParams(nullptr);
	}
}

TEST(Busses, LockedBussesIgnoreChanges)
{
	Rig rig;
	rig.Make("master");
	CBuss* master = rig.Busses().FindBuss(Id("master"));
	// One entry goes on the stack before the lock, so that the pop case has something to refuse.
	// With a depth of 1, a push that got through would show as 2 and a pop as 0.
	rig.Busses().PushBussParams(nullptr);
	ASSERT_TRUE(rig.Busses().LockBuss(Id("master"), true));
	struct Case
	{
		const char* what;
		// A plain function pointer is enough, because the lambdas below capture nothing and get
		// the buss system as an argument.
		void (*change)(Sfx::CBussSystem&);
	};
	const Case cases[] = {
	    {"volume", [](Sfx::CBussSystem& b) { b.SetBussVolume(Id("master"), 0.3f, 0.0f); }},
	    {"pitch", [](Sfx::CBussSystem& b) { b.SetBussPitch(Id("master"), 3.0f, 0.0f); }},
	    {"timed volume", [](Sfx::CBussSystem& b) { b.SetBussVolume(Id("master"), 0.3f, 1.0f); }},
	    {"push", [](Sfx::CBussSystem& b) { b.PushBussParams(nullptr); }},
	    {"pop", [](Sfx::CBussSystem& b) { b.PopBussParams(nullptr); }},
	};
	for (const Case& c : cases)
	{
		c.change(rig.Busses());
		EXPECT_FLOAT_EQ(master->ownVolume, 1.0f) << c.what;
		// A timed change would leave the live volume at 1.0 for now, so the target is what shows
		// whether the lock stopped it.
		EXPECT_FLOAT_EQ(master->volumeTarget, 1.0f) << c.what;
		EXPECT_FLOAT_EQ(master->ownPitch, 1.0f) << c.what;
		EXPECT_EQ(master->depth, 1) << c.what;
	}
	// The refused changes are not kept for later: after unlocking, the volume follows the next
	// call made.
	ASSERT_TRUE(rig.Busses().LockBuss(Id("master"), false));
	rig.Busses().SetBussVolume(Id("master"), 0.3f, 0.0f);
	EXPECT_FLOAT_EQ(master->ownVolume, 0.3f);
	EXPECT_FALSE(rig.Busses().LockBuss(Id("nobody"), true));
}

TEST(Busses, VoiceLimitsFollowTheStealMode)
{
	struct Case
	{
		const char* what;
		int32_t mode;
		bool limitOnParent;
		bool secondPlays;
		bool firstStopped;
		float firstAt = 0.0f; // distances from the listener
		float secondAt = 0.0f;
	};
	// With the furthest mode a playing voice gives way if it is strictly farther away than the new
	// sound. At 20 against 10 it is stopped, while at 10 against 10 or 5 against 10 the new sound
	// is refused.
	const Case cases[] = {
	    {"ignore", Sfx::BussStealMode::kIgnore, false, false, false},
	    {"oldest", Sfx::BussStealMode::kOldest, false, true, true},
	    {"furthest: the playing voice is farther", Sfx::BussStealMode::kFurthest, false, true, true, 20.0f, 10.0f},
	    {"furthest: a tie is not farther", Sfx::BussStealMode::kFurthest, false, false, false, 10.0f, 10.0f},
	    {"furthest: the new sound is farther", Sfx::BussStealMode::kFurthest, false, false, false, 5.0f, 10.0f},
	    {"furthest on the parent", Sfx::BussStealMode::kFurthest, true, true, true, 20.0f, 10.0f},
	    {"the parent's limit counts its subtree", Sfx::BussStealMode::kOldest, true, true, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		CBussParams limited;
		limited.maxInstances = 1;
		limited.stealMode = c.mode;
		// Both sounds play on crowd in every case. When the limit sits on sfx, crowd has its
		// default of 512, so the outcome can come from nothing but a check further up the tree.
		rig.Make("sfx", nullptr, c.limitOnParent ? limited : CBussParams{});
		rig.Make("crowd", "sfx", c.limitOnParent ? CBussParams{} : limited);
		const uint32_t first = rig.Play("song_demo", "crowd", c.firstAt);
		ASSERT_NE(first, 0u);
		rig.Frame();
		const uint32_t second = rig.Play("crowd_demo", "crowd", c.secondAt);
		// A refused play returns handle 0.
		EXPECT_EQ(second != 0, c.secondPlays);
		const Sfx::CVoice* voice = rig.Voice(first);
		ASSERT_NE(voice, nullptr);
		// A victim is just marked as stopped while the new sound starts. Its record can still be
		// found by handle until the next update, which is why the pointer is valid here.
		EXPECT_EQ((voice->flags & Sfx::VoiceState::kStopped) != 0, c.firstStopped);
		rig.Frame();
		// The count is 1 either way: the second sound was refused, or it took over and the update
		// has retired the first.
		EXPECT_EQ(rig.Busses().FindBuss(Id("sfx"))->subtreeVoices, 1)
		    << "a stopped victim leaves its buss at the next update";
	}
}

TEST(Busses, VoicesTakeTheBussPriorityAndDefaultBuss)
{
	Rig rig;
	CBussParams loud;
	loud.priority = 70;
	// This is the sole buss in the rig, so a voice that asks for "nobody" can end up here just by
	// way of the fallback.
	rig.Make("default", nullptr, loud);
	const uint32_t handle = rig.Play("song_demo", "nobody");
	ASSERT_NE(handle, 0u);
	const Sfx::CVoice* voice = rig.Voice(handle);
	EXPECT_EQ(voice->buss, rig.Busses().FindBuss(Id("default"))) << "an unknown buss name plays on \"default\"";
	// The play call sets no priority, so 70 must come from the buss and not from the default of
	// 50.
	EXPECT_EQ(voice->params.priority, 70);
	EXPECT_EQ(rig.Busses().FindBuss(Id("default"))->subtreeVoices, 1);
	rig.sound.StopSound(handle);
	// The stop alone does not take the voice out of the buss's list and count. That happens in the
	// update.
	rig.Frame();
	EXPECT_EQ(rig.Busses().FindBuss(Id("default"))->subtreeVoices, 0) << "a retired voice leaves its buss";
	EXPECT_EQ(rig.Busses().FindBuss(Id("default"))->voices, nullptr);
}

// Declared ahead of its definition because the next test already builds an effect with it.
Sfx::CEffectDesc Desc(const char* type, const char* name, std::initializer_list<std::pair<int, float>> params);

TEST(Busses, SoundEntriesPlayOnTheirBussToo)
{
	Rig rig;
	rig.Make("master");
	CBussParams limited;
	limited.maxInstances = 1;
	rig.Make("ui", "master", limited);
	rig.Busses().SetBussVolume(Id("master"), 0.5f, 0.0f);
	// An effect gives ui a mixer group of its own, so the check on the start group below has a
	// particular handle to look for.
	ASSERT_TRUE(rig.Busses().CreateBussEffects(*rig.Busses().FindBuss(Id("ui")),
	                                           rig.Effects().CreateEffect(Desc("Distortion", "grit", {}), 0)));
	const Tools::SubSoundRecipe recipe{"click", Tools::SubSoundCoding::Pcm16, 8000, 1, 0.5f, 880.0f};
	// The rate and channel count repeat those of the recipe and must agree with them, or the
	// header would misdescribe the samples.
	const std::vector<uint8_t> wav = Tools::MakeWavPcm16(Tools::SynthesiseTone(recipe), 8000, 1);
	Sfx::CSoundEntryDesc desc;
	// The description holds a pointer into wav, so wav must still exist when the entry is added.
	desc.data = wav.data();
	desc.length = static_cast<uint32_t>(wav.size());
	ASSERT_TRUE(rig.sound.AddSoundEntry(Id("click"), desc));

	const uint32_t handle = rig.Play("click", "ui");
	ASSERT_NE(handle, 0u);
	const Sfx::CVoice* voice = rig.Voice(handle);
	EXPECT_EQ(voice->buss, rig.Busses().FindBuss(Id("ui")));
	// The channel is read with no frame in between: a sound entry has it as soon as the play call
	// returns.
	const std::string channel = Rig::Hex(voice->channel);
	// The group is an argument in the middle of the recorded call. Searching with the commas on
	// both sides keeps the handle from matching part of a longer number.
	EXPECT_NE(rig.Last("PlaySound").find(", " + Rig::Hex(rig.Busses().FindBuss(Id("ui"))->group) + ", "),
	          std::string::npos)
	    << "it starts in the buss's group";
	// Only master was turned down, and ui keeps its own 1.0, so the channel gets 1.0 times 0.5.
	EXPECT_EQ(rig.Last("SetVolume(" + channel), "SetVolume(" + channel + ", 0.5) -> 0");
	// The buss has a limit of 1 and the default steal mode, which refuses the new sound and leaves
	// the playing one alone.
	EXPECT_EQ(rig.Play("click", "ui"), 0u) << "the buss's voice limit holds for entries too";
}

TEST(Busses, PauseAndStopReachTheSubtree)
{
	Rig rig;
	rig.Make("master");
	rig.Make("music", "master");
	rig.Make("sfx", "master");
	const uint32_t song = rig.Play("song_demo", "music");
	const uint32_t crowd = rig.Play("crowd_demo", "sfx");
	rig.Frame();
	ASSERT_TRUE(rig.Busses().PauseSoundsByBuss(Id("master"), true));
	EXPECT_NE(rig.Voice(song)->flags & Sfx::VoiceState::kPaused, 0u);
	EXPECT_NE(rig.Voice(crowd)->flags & Sfx::VoiceState::kPaused, 0u);
	// Pausing marks each voice, not the buss. Resuming music therefore frees the song although the
	// pause was made on master, and the crowd stays paused.
	ASSERT_TRUE(rig.Busses().PauseSoundsByBuss(Id("music"), false));
	EXPECT_EQ(rig.Voice(song)->flags & Sfx::VoiceState::kPaused, 0u);
	EXPECT_NE(rig.Voice(crowd)->flags & Sfx::VoiceState::kPaused, 0u);
	// The crowd is still paused here, so this also shows that a paused voice can be stopped and
	// retired.
	ASSERT_TRUE(rig.Busses().StopSoundsByBuss(Id("sfx")));
	rig.Frame();
	EXPECT_EQ(rig.Voice(crowd), nullptr);
	EXPECT_NE(rig.Voice(song), nullptr);
	EXPECT_FALSE(rig.Busses().StopSoundsByBuss(Id("nobody")));
}

// Builds a description from a type name and pairs of parameter index and value. The index is the
// position in the type's row of the effect table, so 0 for Echo is DELAY and 2 for Reverb is
// WETMIX. Parameters not listed stay unset.
Sfx::CEffectDesc Desc(const char* type, const char* name, std::initializer_list<std::pair<int, float>> params)
{
	Sfx::CEffectDesc desc;
	desc.type = Sfx::FindEffectType(Id(type));
	desc.name = Id(name);
	for (const auto& [index, value] : params)
		desc.Set(index, value);
	return desc;
}

TEST(BussEffects, AGroupComesWithTheFirstEffectAndGoesWithTheLast)
{
	Rig rig;
	rig.Make("master");
	rig.Make("sfx", "master");
	rig.Make("crowd", "sfx");
	rig.Make("music_frontend", "master");
	CBuss* sfx = rig.Busses().FindBuss(Id("sfx"));
	CBuss* frontend = rig.Busses().FindBuss(Id("music_frontend"));
	EXPECT_EQ(frontend->params.ownsGroup, 1) << "music_frontend has a group from the start";
	// This voice starts before sfx has a group, so it must be moved when the group appears.
	const uint32_t crowd = rig.Play("crowd_demo", "crowd");
	rig.Frame();
	const std::string channel = Rig::Hex(rig.Channel(crowd));

	Sfx::CSoundEffect* echo = rig.Effects().CreateEffect(Desc("Echo", "hall", {{0, 100.0f}}), Id("sfx"));
	Sfx::CSoundEffect* lowpass = rig.Effects().CreateEffect(Desc("Lowpass", "muffle", {}), Id("sfx"));
	// The caller links the chain itself and hands over the head. The buss takes the whole chain
	// from there.
	echo->next = lowpass;
	ASSERT_TRUE(rig.Busses().CreateBussEffects(*sfx, echo));
	EXPECT_EQ(sfx->params.ownsGroup, 1);
	ASSERT_NE(sfx->group, 0u);
	EXPECT_EQ(sfx->params.effects, echo);
	EXPECT_EQ(echo->next, lowpass) << "the chain keeps its order on the buss";
	float delay = 0.0f;
	ASSERT_NE(echo->dsp, nullptr);
	echo->dsp->GetParameter(0, delay);
	EXPECT_FLOAT_EQ(delay, 100.0f) << "the unit got its stored parameters";
	EXPECT_EQ(rig.Last("SetChannelGroup(" + channel),
	          "SetChannelGroup(" + channel + ", " + Rig::Hex(sfx->group) + ") -> 0")
	    << "a voice playing below moves into the new group";
	// The crowd buss owns no group, so the lookup climbs to the nearest ancestor that does.
	EXPECT_EQ(rig.Busses().GroupFor(rig.Busses().FindBuss(Id("crowd"))), sfx->group);

	// A new voice below starts in the group.
	const uint32_t song = rig.Play("song_demo", "crowd");
	rig.Frame();
	EXPECT_NE(rig.Last("PlaySound").find(", " + Rig::Hex(sfx->group) + ", "), std::string::npos)
	    << rig.Last("PlaySound");
	(void)song;

	// Removing the head first checks that the rest of the chain stays on the buss.
	ASSERT_TRUE(rig.Busses().DestroyBussEffect(*sfx, echo));
	EXPECT_EQ(sfx->params.ownsGroup, 1) << "one effect is left";
	// The handle is copied now, because the buss gives up its group together with the last effect.
	const Mix::GroupHandle group = sfx->group;
	ASSERT_TRUE(rig.Busses().DestroyBussEffect(*sfx, lowpass));
	EXPECT_EQ(sfx->params.ownsGroup, 0);
	EXPECT_EQ(rig.Last("ReleaseGroup"), "ReleaseGroup(" + Rig::Hex(group) + ") -> 0");
	// Neither sfx nor master owns a group now, so the lookup ends at the mixer's master group.
	EXPECT_EQ(rig.Busses().GroupFor(sfx), rig.mixer.GetMasterGroup());
	EXPECT_FALSE(rig.Busses().DestroyBussEffect(*sfx, lowpass)) << "no longer on the buss";

	// music_frontend keeps its group when its last effect goes.
	Sfx::CSoundEffect* own = rig.Effects().CreateEffect(Desc("Reverb", "room", {}), Id("music_frontend"));
	ASSERT_TRUE(rig.Busses().CreateBussEffects(*frontend, own));
	ASSERT_TRUE(rig.Busses().DestroyBussEffect(*frontend, own));
	EXPECT_EQ(frontend->params.ownsGroup, 1);
	EXPECT_NE(frontend->group, 0u);
}

TEST(BussEffects, ReleasesWaitTheirDelay)
{
	Rig rig;
	rig.Make("master");
	CBuss* master = rig.Busses().FindBuss(Id("master"));
	Sfx::CSoundEffect* effect = rig.Effects().CreateEffect(Desc("Distortion", "fuzz", {}), Id("master"));
	ASSERT_TRUE(rig.Busses().CreateBussEffects(*master, effect));
	// Counted while the effect is in use, so getting its record back shows as exactly one more.
	const int free = rig.Effects().GetFreeCount();
	// The id is copied because the record is on its way back to the pool once the effect is
	// destroyed.
	const uint32_t id = effect->id;
	ASSERT_TRUE(rig.Busses().DestroyBussEffect(*master, effect));
	EXPECT_EQ(rig.Effects().Find(id), nullptr) << "out of the table at once";
	EXPECT_EQ(rig.Effects().GetPendingReleaseCount(), 1);
	// Each frame updates first and moves the clock afterwards. Lengths of 5, 4, 1 and 1 therefore
	// give updates at 0, 5, 9 and 10 ms, and just the last one reaches the default delay of 10 ms.
	rig.Frame(5); // the update at +0 ms
	rig.Frame(4); // +5 ms
	EXPECT_EQ(rig.Effects().GetPendingReleaseCount(), 1);
	rig.Frame(1); // +9 ms
	rig.Frame(1); // +10 ms: the first update at or after the delay
	EXPECT_EQ(rig.Effects().GetPendingReleaseCount(), 0);
	EXPECT_EQ(rig.Effects().GetFreeCount(), free + 1);
}

TEST(BussEffects, AnEffectOnABussChangesWhatIsHeard)
{
	// Keeps the largest absolute sample it has heard since its peak was last set to zero, so the
	// peak must be cleared by hand between measurements.
	struct Tap final : Mix::IAudioMixTap
	{
		void OnMixed(std::span<const float> frames, int) override { peak = std::max(peak, Peak(frames)); }
		static float Peak(std::span<const float> frames)
		{
			float most = 0.0f;
			for (float f : frames)
				most = std::max(most, std::fabs(f));
			return most;
		}
		float peak = 0.0f;
	};
	Rig rig;
	rig.Make("master");
	const uint32_t song = rig.Play("song_demo", "master");
	ASSERT_NE(song, 0u);
	rig.Frame();
	Tap tap;
	// The tap lives on the stack, so the mixer gets a handle that does not own it.
	rig.mixer.SetMixTap(TestSupport::Borrowed(tap));
	rig.Frame(100);
	const float plain = tap.peak;
	// Near silence would make the comparison below worthless, since three times nothing is still
	// nothing.
	ASSERT_GT(plain, 0.05f);
	// Threefold gain on the song's 440 Hz tone.
	Sfx::CSoundEffect* lift =
	    rig.Effects().CreateEffect(Desc("Parameq", "lift", {{0, 440.0f}, {1, 1.0f}, {2, 3.0f}}), Id("master"));
	ASSERT_TRUE(rig.Busses().CreateBussEffects(*rig.Busses().FindBuss(Id("master")), lift));
	// The peak of this frame is thrown away by the reset below, so the filter's start does not
	// count in the measurement.
	rig.Frame(100);
	tap.peak = 0.0f;
	rig.Frame(100);
	// The tolerance accepts a gain between 2.6 and 3.4, enough to tell the filter's effect from an
	// unchanged level.
	EXPECT_NEAR(tap.peak, plain * 3.0f, plain * 0.4f);
	// The tap is declared after the rig and so is destroyed before it. Without this line the mixer
	// would be left with a pointer to a dead object.
	rig.mixer.SetMixTap(nullptr);
}

TEST(Effects, ParsedFromStructures)
{
	struct Case
	{
		const char* what;
		void (*fill)(Script::CStruct&);
		bool parses;
		const char* type = "";
		uint32_t name = 0;
		int delay = 0;
		std::vector<std::pair<int, float>> params = {};
	};
	const Case cases[] = {
	    {"an echo with two parameters",
	     [](Script::CStruct& s)
	     {
		     s.AddChecksum(Id("effect"), Id("Echo"));
		     // The key is in lower case while the table says DELAY. The two still match, so
		     // checksums ignore case.
		     s.AddFloat(Id("delay"), 250.0f);
		     // An integer is accepted for a parameter and stored as a float. WETMIX is the fifth
		     // name in Echo's row, hence index 4 in the expected list.
		     s.AddInteger(Id("wetmix"), 1);
		     s.AddChecksum(Id("name"), Id("hall"));
	     },
	     true,
	     "Echo",
	     Id("hall"),
	     10,
	     {{0, 250.0f}, {4, 1.0f}}},
	    {"a release delay and no name",
	     [](Script::CStruct& s)
	     {
		     s.AddChecksum(Id("effect"), Id("Lowpass"));
		     // The release delay has a key of its own, apart from an effect parameter such as
		     // Echo's delay. Without that key the delay is 10 ms.
		     s.AddInteger(Sfx::kEffectReleaseDelayKey, 40);
	     },
	     true,
	     "Lowpass",
	     Id("none"),
	     40,
	     {}},
	    {"keys of other types are not read",
	     [](Script::CStruct& s)
	     {
		     s.AddChecksum(Id("effect"), Id("Distortion"));
		     // Cutoff is a parameter of other types such as Lowpass. Distortion knows just its
		     // level, so one parameter is expected.
		     s.AddFloat(Id("cutoff"), 100.0f);
		     s.AddFloat(Id("level"), 0.7f);
	     },
	     true,
	     "Distortion",
	     Id("none"),
	     10,
	     {{0, 0.7f}}},
	    {"an unknown type", [](Script::CStruct& s) { s.AddChecksum(Id("effect"), Id("Wobble")); }, false},
	    {"no type", [](Script::CStruct& s) { s.AddFloat(Id("delay"), 250.0f); }, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Script::CStruct params;
		c.fill(params);
		Sfx::CEffectDesc desc;
		ASSERT_EQ(Sfx::ParseEffect(desc, params), c.parses);
		if (!c.parses)
			continue;
		EXPECT_EQ(desc.type, Sfx::FindEffectType(Id(c.type)));
		EXPECT_EQ(desc.name, c.name);
		EXPECT_EQ(desc.releaseDelay, c.delay);
		ASSERT_EQ(desc.paramCount, static_cast<int>(c.params.size()));
		for (const auto& [index, value] : c.params)
		{
			// A missing parameter ends the test here, before the next line would follow a null
			// pointer.
			ASSERT_NE(desc.Find(index), nullptr) << index;
			EXPECT_FLOAT_EQ(desc.Find(index)->value, value);
		}
	}
}

TEST(Effects, ChainsEndAtTheFirstMissingOrBadEntry)
{
	Rig rig;
	Script::CStruct params;
	// The chain is read by key: effect, then effect2, effect3 and so on. The entry in effect4 is a
	// good one, put there to show that reading does not skip past the bad effect3.
	for (const auto& [key, type] : {std::pair{"effect", "Echo"}, std::pair{"effect2", "Reverb"},
	                                std::pair{"effect3", "Wobble"}, std::pair{"effect4", "Chorus"}})
	{
		Script::CStruct entry;
		entry.AddChecksum(Id("effect"), Id(type));
		params.AddStructure(Id(key), &entry);
	}
	Sfx::CSoundEffect* chain = rig.Effects().ParseEffectChain(params, Id("owner"));
	ASSERT_NE(chain, nullptr);
	ASSERT_NE(chain->next, nullptr);
	EXPECT_EQ(chain->next->next, nullptr) << "effect3 names no type: the chain ends there";
	EXPECT_EQ(chain->desc.type, Sfx::FindEffectType(Id("Echo")));
	EXPECT_EQ(chain->next->desc.type, Sfx::FindEffectType(Id("Reverb")));
	EXPECT_EQ(chain->desc.owner, Id("owner"));
	EXPECT_NE(chain->id, chain->next->id);
	EXPECT_EQ(rig.Effects().Find(chain->id), chain);
}

TEST(Effects, TheEffectPoolRefusesWhenEmpty)
{
	// The third argument is the number of effect records, so the fourth request below finds none
	// left.
	Rig rig(4, 4, 3);
	LogTest::CLogCapture log;
	std::vector<uint32_t> ids;
	for (int i = 0; i < 3; ++i)
	{
		Sfx::CSoundEffect* effect = rig.Effects().CreateEffect(Desc("Mixer", "m", {}), 0);
		ASSERT_NE(effect, nullptr);
		ids.push_back(effect->id);
	}
	EXPECT_EQ(rig.Effects().CreateEffect(Desc("Mixer", "m", {}), 0), nullptr);
	EXPECT_TRUE(log.Contains("no free effect record"));
	// Sorting first is needed because std::unique finds equal ids only when they are neighbours.
	std::sort(ids.begin(), ids.end());
	EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "ids are unique";
}

TEST(Effects, RampsMoveParametersToTheirTargets)
{
	Rig rig;
	rig.Make("master");
	CBuss* master = rig.Busses().FindBuss(Id("master"));
	// The wet level is set to 0 and so starts from a stored value. The damping is left unset on
	// purpose, to make its ramp start from the unit itself.
	Sfx::CSoundEffect* room = rig.Effects().CreateEffect(Desc("Reverb", "room", {{2, 0.0f}}), Id("master"));
	ASSERT_TRUE(rig.Busses().CreateBussEffects(*master, room));
	const auto unit = [room](int index)
	{
		// The starting -1 lies outside the values tested, so a read that fails to fill it in would
		// show.
		float value = -1.0f;
		room->dsp->GetParameter(index, value);
		return value;
	};
	// Wet to 1 over one second; the damping (never set on this effect) from where its unit stands, 0.5.
	rig.Effects().RampEffects(Desc("Reverb", "room", {{2, 1.0f}, {1, 0.9f}}), 1.0f, rig.clock.ms);
	// One call makes one ramp, although it moves two parameters.
	EXPECT_EQ(rig.Effects().GetRampCount(), 1);
	EXPECT_FLOAT_EQ(unit(2), 0.0f);
	EXPECT_FLOAT_EQ(unit(1), 0.5f);
	// As with the volume fades, 50 frames bring the clock to +500 ms, and the frame of zero length
	// then runs the update at that time.
	for (int i = 0; i < 50; ++i)
		rig.Frame(10);
	rig.Frame(0); // the ramp step at +500 ms
	// Halfway through, the wet level has gone from 0 to 0.5 and the damping from 0.5 to 0.7 on its
	// way to 0.9.
	EXPECT_NEAR(unit(2), 0.5f, 1e-4f);
	EXPECT_NEAR(unit(1), 0.7f, 1e-4f);
	// A new ramp of the same name takes over the wet level (now at once); the damping ramp goes on.
	rig.Effects().RampEffects(Desc("Reverb", "room", {{2, 0.2f}}), 0.0f, rig.clock.ms);
	EXPECT_FLOAT_EQ(unit(2), 0.2f);
	EXPECT_EQ(rig.Effects().GetRampCount(), 1) << "the instant ramp is done at once";
	// These updates run from +500 to +1090 ms, past the end of the first ramp at +1000.
	for (int i = 0; i < 60; ++i)
		rig.Frame(10);
	EXPECT_FLOAT_EQ(unit(1), 0.9f);
	// The older ramp was heading for a wet level of 1. It must have let go of that parameter, or
	// it would have overwritten 0.2 by now.
	EXPECT_FLOAT_EQ(unit(2), 0.2f);
	EXPECT_EQ(rig.Effects().GetRampCount(), 0) << "ended ramps are deleted";
	// A ramp updates the stored description along with the unit, so the two do not drift apart.
	EXPECT_FLOAT_EQ(room->desc.Find(2)->value, 0.2f);
}

TEST(Effects, VoiceChainsPlayOnTheChannelAndGoWithTheVoice)
{
	Rig rig;
	Sfx::CSoundParams params;
	params.effects = rig.Effects().CreateEffect(Desc("Highpass", "thin", {}), 0);
	// The play call takes over the chain even when it fails. The caller must not use that chain
	// again, so a new one is made for the next play.
	ASSERT_EQ(rig.sound.PlayWithParams(Id("no_such_stream"), params), 0u);
	EXPECT_EQ(rig.Effects().GetPendingReleaseCount(), 1) << "a play that fails releases the chain";

	params.effects = rig.Effects().CreateEffect(Desc("Highpass", "thin", {}), 0);
	const uint32_t handle = rig.sound.PlayWithParams(Id("song_demo"), params);
	ASSERT_NE(handle, 0u);
	rig.Frame();
	const std::string channel = Rig::Hex(rig.Channel(handle));
	EXPECT_EQ(rig.Last("AddChannelEffect"), "AddChannelEffect(" + channel + ") -> 0");
	rig.sound.StopSound(handle);
	// The first update retires the stopped voice and queues its chain for release. The next one
	// runs 20 ms later, beyond the 10 ms delay, and hands the record back.
	rig.Frame(20);
	rig.Frame(20);
	EXPECT_EQ(rig.Effects().GetPendingReleaseCount(), 0);
	// Comparing with the pool's full capacity catches a leak from either play, the failed one
	// included.
	EXPECT_EQ(rig.Effects().GetFreeCount(), rig.Effects().GetCapacity()) << "both chains came back to the pool";
}

} // namespace BussTests
