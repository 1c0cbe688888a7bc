// Sound events on their own, with a manual clock and a recorder of what they do to voices: throttling by the
// interval (also after an event ended), instance limits in their three modes, links and the end of an event,
// curves with Bezier segments and the pools they return to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound_events.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"

namespace SoundEventsTests
{

using Crc::NameChecksum;

// Keeps the calls as text in the order they came, so one comparison checks the voice, the value
// and the order. std::to_string prints floats with six decimals: 0.5 is "0.500000".
struct Recorder final : Sfx::ISoundEventVoices
{
	void StopEventVoice(uint32_t handle) override { calls.push_back("stop " + std::to_string(handle)); }
	void SetEventVoiceVolume(uint32_t handle, float volume) override
	{
		calls.push_back("volume " + std::to_string(handle) + " " + std::to_string(volume));
	}
	void SetEventVoicePan(uint32_t handle, int coordinate, float value) override
	{
		calls.push_back("pan " + std::to_string(handle) + " " + std::to_string(coordinate) + " " +
		                std::to_string(value));
	}
	std::vector<std::string> calls;
};

// The events hold the addresses of `now` and `voices`, so a Rig must stay where it was built and
// not be copied or moved. Changing `now` is all it takes to move time on.
struct Rig
{
	Rig() : events([](void* user) { return *static_cast<uint32_t*>(user); }, &now, &voices) {}
	// With the defaults a request has no interval, mode or limit and belongs to no object. The
	// result is the event's id, or 0 when it was refused.
	uint32_t Request(const char* name, uint32_t interval = 0, const char* mode = nullptr, int limit = 0,
	                 float distance = 0.0f, uint32_t object = 0)
	{
		Sfx::CSoundEventRequest request;
		request.key = NameChecksum(name);
		request.interval = interval;
		// No mode is passed as 0 and not as the checksum of some text.
		request.mode = mode != nullptr ? NameChecksum(mode) : 0;
		request.maxInstances = limit;
		request.distance = distance;
		request.objectId = object;
		return events.Request(request);
	}
	uint32_t now = 1000;
	Recorder voices;
	Sfx::CSoundEvents events;
};

// The first event starts at 1000 with an interval of 500. At 1300 the second is refused, even when
// the first has ended and an update has run, because the start is remembered by name. At 1500 it
// is admitted: the bound itself counts as passed.
TEST(SoundEventThrottle, TheIntervalHoldsFromTheLatestStart)
{
	struct Case
	{
		const char* what;
		uint32_t gap;     // ms between the two requests
		bool endFirst;    // the first event ends before the second request
		bool updateFirst; // a frame update runs before the second request
		bool admitted;
	};
	const Case cases[] = {
	    {"300 ms later", 300, false, false, false},
	    {"300 ms later, the first already ended", 300, true, true, false},
	    {"just at the interval", 500, false, false, true},
	    {"after the interval, the first ended and forgotten", 600, true, true, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		const uint32_t first = rig.Request("footstep", 500);
		// Has to stop the test on failure, since Get(first) is dereferenced below.
		ASSERT_NE(first, 0u);
		rig.now += c.gap;
		if (c.endFirst)
			rig.events.End(*rig.events.Get(first));
		if (c.updateFirst)
			rig.events.Update();
		EXPECT_EQ(rig.Request("footstep", 500) != 0, c.admitted);
		EXPECT_NE(rig.Request("cheer", 500), 0u) << "other names are not throttled";
	}
}

// An ended event whose interval is still running keeps its record, as that is where the latest
// start is remembered. Such records count as used until an update releases them.
TEST(SoundEventThrottle, RememberedEventsReturnToThePoolOnceTheirIntervalPassed)
{
	Rig rig;
	const int free = rig.events.GetFreeEvents();
	rig.events.End(*rig.events.Get(rig.Request("footstep", 500)));
	rig.events.End(*rig.events.Get(rig.Request("click", 0)));
	EXPECT_EQ(rig.events.GetFreeEvents(), free - 1) << "only the one with an interval to keep is remembered";
	// Now 1500, equal to start plus interval. The record is still kept, although a new request
	// would already be admitted at this moment; only at 1501 does the update release it.
	rig.now += 500;
	rig.events.Update();
	EXPECT_EQ(rig.events.GetFreeEvents(), free - 1) << "kept while start + interval is not yet before now";
	EXPECT_EQ(rig.events.GetLatestStart(NameChecksum("footstep")), 1000u);
	rig.now += 1;
	rig.events.Update();
	EXPECT_EQ(rig.events.GetFreeEvents(), free);
	// 0 means that no start is remembered, which the clock's first value of 1000 can't be confused
	// with.
	EXPECT_EQ(rig.events.GetLatestStart(NameChecksum("footstep")), 0u);
}

// Two events start at 1000 and 1010 and fill the limit of 2; the third asks at 1020. With
// stop_furthest, a request at distance 7 displaces the event at 10, while one at 10 or 12 finds
// nothing further away and is refused.
TEST(SoundEventLimit, ThreeWaysOfMakingRoom)
{
	struct Case
	{
		const char* what;
		const char* mode;
		float distance; // of the third request; the running two are at 5 and 10
		bool admitted;
		int endedFirst; // 1 or 2: which running event ended; 0 none
	};
	const Case cases[] = {
	    {"stop_oldest ends the earliest", "stop_oldest", 0.0f, true, 1},
	    {"ignore refuses", "ignore", 0.0f, false, 0},
	    {"stop_furthest ends the one further away", "stop_furthest", 7.0f, true, 2},
	    {"stop_furthest: a tie is not further", "stop_furthest", 10.0f, false, 0},
	    {"stop_furthest: nothing further", "stop_furthest", 12.0f, false, 0},
	    {"any other mode does not limit", "loudest", 0.0f, true, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		const uint32_t first = rig.Request("crowd", 0, c.mode, 2, 5.0f);
		// Time moves between the requests so that one of them is clearly the oldest.
		rig.now += 10;
		const uint32_t second = rig.Request("crowd", 0, c.mode, 2, 10.0f);
		ASSERT_NE(first, 0u);
		ASSERT_NE(second, 0u);
		rig.now += 10;
		EXPECT_EQ(rig.Request("crowd", 0, c.mode, 2, c.distance) != 0, c.admitted);
		EXPECT_EQ(rig.events.Get(first) != nullptr, c.endedFirst != 1);
		EXPECT_EQ(rig.events.Get(second) != nullptr, c.endedFirst != 2);
	}
}

// The limit applies when the running count equals it. With none running, 0 equals 0 and refuses;
// with one running, 1 is not 0 and the request gets in. A count that has gone past its limit
// therefore holds nothing back.
TEST(SoundEventLimit, OnlyAnExactCountLimits)
{
	Rig rig;
	EXPECT_EQ(rig.Request("crowd", 0, "ignore", 0), 0u) << "a limit of 0 refuses while none runs";
	EXPECT_NE(rig.Request("crowd", 0, "ignore", 3), 0u);
	EXPECT_NE(rig.Request("crowd", 0, "ignore", 0), 0u) << "one runs: 1 is not the limit 0";
	EXPECT_EQ(rig.events.Count(NameChecksum("crowd")), 2);
}

// Ending and unlinking differ. Unlinking leaves the voice alone and ends the event once nothing is
// linked; ending the event stops each voice still linked.
TEST(SoundEventLinks, AnEventEndsWithItsLastLinkAndStopsWhatIsLinked)
{
	Rig rig;
	const uint32_t id = rig.Request("engine");
	rig.events.LinkVoice(id, 7);
	rig.events.LinkVoice(id, 8);
	// No event has this id. The call must have no effect, as a node taken here would belong to
	// nothing and never come back.
	rig.events.LinkVoice(id + 100, 9);
	EXPECT_EQ(rig.events.GetLinksInUse(), 2) << "a link to an unknown event takes no node";
	EXPECT_TRUE(rig.events.UnlinkVoice(id, 7));
	EXPECT_FALSE(rig.events.UnlinkVoice(id, 7)) << "already gone";
	EXPECT_NE(rig.events.Get(id), nullptr);
	EXPECT_TRUE(rig.events.UnlinkVoice(id, 8));
	EXPECT_EQ(rig.events.Get(id), nullptr) << "the last link went";
	EXPECT_EQ(rig.events.GetLinksInUse(), 0);
	EXPECT_TRUE(rig.voices.calls.empty()) << "unlinked voices are not stopped";

	const uint32_t other = rig.Request("engine");
	rig.events.LinkVoice(other, 3);
	rig.events.LinkVoice(other, 4);
	rig.events.EndAllOf(NameChecksum("engine"));
	EXPECT_EQ(rig.voices.calls, (std::vector<std::string>{"stop 4", "stop 3"})) << "newest link first";
	EXPECT_EQ(rig.events.GetLinksInUse(), 0);
}

// The events of object 42 are requested on both sides of one that belongs to object 7, so removing
// them must neither skip the second nor take the one between.
TEST(SoundEventLinks, AnObjectsEventsEndWithIt)
{
	Rig rig;
	const uint32_t a = rig.Request("a", 0, nullptr, 0, 0.0f, 42);
	const uint32_t b = rig.Request("b", 0, nullptr, 0, 0.0f, 7);
	const uint32_t c = rig.Request("c", 0, nullptr, 0, 0.0f, 42);
	rig.events.EndEventsOfObject(42);
	EXPECT_EQ(rig.events.Get(a), nullptr);
	EXPECT_NE(rig.events.Get(b), nullptr);
	EXPECT_EQ(rig.events.Get(c), nullptr);
}

// a and d are the end values, b and c the control values. Halfway through log_fast (0, 1, 1, 1)
// the weights are 0.125, 0.375, 0.375 and 0.125, so the value is 0.875.
TEST(SoundEventCurve, BezierSegmentsAndExtrapolation)
{
	struct Case
	{
		const char* what;
		float a, b, c, d, t, want;
	};
	const Case bezier[] = {
	    {"start", 2, 5, 7, 3, 0.0f, 2.0f},
	    {"end", 2, 5, 7, 3, 1.0f, 3.0f},
	    {"log_fast halfway", 0, 1, 1, 1, 0.5f, 0.875f},
	    {"log_slow halfway", 0, 0, 0, 1, 0.5f, 0.125f},
	    {"s-curve halfway", 0, 0, 1, 1, 0.5f, 0.5f},
	    {"s-curve a quarter in", 0, 0, 1, 1, 0.25f, 0.15625f},
	};
	for (const Case& c : bezier)
		EXPECT_NEAR(Sfx::BezierValue(c.a, c.b, c.c, c.d, c.t), c.want, 1e-6f) << c.what;

	struct Point
	{
		const char* what;
		float x;
		float want;
	};
	// A segment is start time, end time, start value, end value. The second falls from 1 to 0
	// between 2 and 3 and is built before the first, which points to it.
	Sfx::CSoundEventCurveSegment second{2.0f, 3.0f, 1.0f, 0.0f, Sfx::CurveFunction::Linear, nullptr};
	Sfx::CSoundEventCurveSegment first{0.0f, 1.0f, 0.0f, 1.0f, Sfx::CurveFunction::Linear, &second};
	Sfx::CSoundEventCurve curve;
	curve.first = &first;
	curve.last = &second;
	// The order of the points is part of the test, because the curve keeps its cursor between
	// calls. At 1.5 the cursor moves to the second segment, whose line gives 1 + 0.5 = 1.5. Going
	// back to 0.25 stays there and gives 1 + 1.75 = 2.75.
	const Point points[] = {
	    {"in the first segment", 0.25f, 0.25f},
	    {"between segments the next one extrapolates back", 1.5f, 1.5f},
	    {"in the second segment", 2.5f, 0.5f},
	    {"past the end: the last value", 4.0f, 0.0f},
	    {"the cursor does not move back: the second segment extrapolates", 0.25f, 2.75f},
	};
	for (const Point& p : points)
		EXPECT_NEAR(Sfx::CSoundEvents::Evaluate(curve, p.x), p.want, 1e-6f) << p.what;

	Sfx::CSoundEventCurveSegment wave{0.0f, 2.0f, 0.0f, 1.0f, Sfx::CurveFunction::Wave, nullptr};
	Sfx::CSoundEventCurve waveCurve;
	waveCurve.first = waveCurve.last = &wave;
	// 0.5 in a segment from 0 to 2 is a quarter of the way, hence t = 0.25.
	EXPECT_NEAR(Sfx::CSoundEvents::Evaluate(waveCurve, 0.5f), Sfx::BezierValue(0, 1, 0, 1, 0.25f), 1e-6f);
}

// sequences { Sequence1 { type = <type> seq1 { ... } seq2 { ... } } }
Script::CStruct Sequences(uint32_t type, std::vector<std::vector<float>> segments, const char* function = "linear")
{
	Script::CStruct sequence;
	sequence.AddChecksum(NameChecksum("type"), type);
	// Each row must hold four numbers: start time, end time, start value and end value. The
	// segments are named from 1, so row 0 becomes seq1.
	for (size_t i = 0; i < segments.size(); ++i)
	{
		Script::CStruct segment;
		segment.AddFloat(NameChecksum("starttime"), segments[i][0]);
		segment.AddFloat(NameChecksum("endtime"), segments[i][1]);
		segment.AddFloat(NameChecksum("startvalue"), segments[i][2]);
		segment.AddFloat(NameChecksum("endvalue"), segments[i][3]);
		segment.AddChecksum(NameChecksum("function"), NameChecksum(function));
		sequence.AddStructure(NameChecksum("seq" + std::to_string(i + 1)), &segment);
	}
	Script::CStruct sequences;
	sequences.AddStructure(NameChecksum("Sequence1"), &sequence);
	return sequences;
}

// Curve times are seconds from the event's start, so the segment from 0 to 1 is half done after
// 500 ms. The curve is a link of its own beside the voice, and the event outlives the voice until
// the curve is removed.
TEST(SoundEventCurve, ACurveDrivesTheVoicesAndEndsItsEvent)
{
	struct Case
	{
		const char* what;
		uint32_t type;
		const char* function;
		// The number after "pan 5" is the coordinate: 0 for pan1 x and 3 for pan2 y. An unknown
		// type makes no calls, yet its curve runs out and is removed like the others.
		std::vector<std::string> calls; // at 500 ms, at 1500 ms (past the end)
	};
	const Case cases[] = {
	    {"volume", NameChecksum("volume"), "linear", {"volume 5 0.500000", "volume 5 1.000000"}},
	    {"volume, log_fast", NameChecksum("volume"), "log_fast", {"volume 5 0.875000", "volume 5 1.000000"}},
	    {"pan2 y", 0xCC80415B, "linear", {"pan 5 3 0.500000", "pan 5 3 1.000000"}},
	    {"pan1 x", 0x90AA220E, "linear", {"pan 5 0 0.500000", "pan 5 0 1.000000"}},
	    {"an unknown type drives nothing", NameChecksum("colour"), "linear", {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		const uint32_t id = rig.Request("swell");
		rig.events.AddCurves(id, Sequences(c.type, {{0.0f, 1.0f, 0.0f, 1.0f}}, c.function));
		rig.events.LinkVoice(id, 5);
		rig.now += 500;
		rig.events.Update();
		// Now 1500 ms after the start, past the end at 1000 ms. This update applies the end value
		// and leaves the curve linked; its removal waits for the next update.
		rig.now += 1000;
		rig.events.Update();
		EXPECT_EQ(rig.voices.calls, c.calls) << "the step that passes the end still applies the final value";
		ASSERT_NE(rig.events.Get(id), nullptr);
		EXPECT_TRUE(rig.events.UnlinkVoice(id, 5));
		EXPECT_NE(rig.events.Get(id), nullptr) << "the finished curve is still linked";
		rig.now += 16;
		rig.events.Update();
		EXPECT_EQ(rig.events.Get(id), nullptr) << "the next step removes the curve, the event's last link";
		EXPECT_EQ(rig.events.GetFreeCurves(), Sfx::kSoundEventCurvePool);
		EXPECT_EQ(rig.events.GetFreeSegments(), Sfx::kSoundEventSegmentPool);
	}
}

// Eight rounds more than the pool has curves. If ending an event kept its curve, the later rounds
// would find none; instead, just one is out in every round.
TEST(SoundEventCurve, EndingEventsReturnTheirCurvesSoThePoolNeverRunsDry)
{
	Rig rig;
	const Script::CStruct sequences = Sequences(NameChecksum("volume"), {{0, 1, 0, 1}, {2, 3, 1, 0}});
	for (int i = 0; i < Sfx::kSoundEventCurvePool + 8; ++i)
	{
		const uint32_t id = rig.Request("swell");
		rig.events.AddCurves(id, sequences);
		ASSERT_EQ(rig.events.GetFreeCurves(), Sfx::kSoundEventCurvePool - 1) << "event " << i;
		rig.events.End(*rig.events.Get(id));
	}
	EXPECT_EQ(rig.events.GetFreeCurves(), Sfx::kSoundEventCurvePool);
	EXPECT_EQ(rig.events.GetFreeSegments(), Sfx::kSoundEventSegmentPool);
	EXPECT_EQ(rig.events.GetLinksInUse(), 0);
}

TEST(SoundEventPools, AFullPoolRefusesAndFreedRecordsComeBack)
{
	Rig rig;
	// Room for two events and one of everything else, so each kind of shortage can be reached with
	// a few calls.
	rig.events.Init(2, 1, 1, 1);
	const uint32_t a = rig.Request("a");
	const uint32_t b = rig.Request("b");
	EXPECT_NE(a, b);
	EXPECT_EQ(rig.Request("c"), 0u) << "no record left";
	rig.events.LinkVoice(a, 1);
	// The only link node went to the first event. This link is dropped without ending the second
	// event, which keeps running with nothing attached.
	rig.events.LinkVoice(b, 2);
	EXPECT_NE(rig.events.Get(b), nullptr);
	EXPECT_EQ(rig.events.GetLinksInUse(), 1) << "no link node left for the second";
	// Two segments are asked for where the pool has one, and there is no link node either.
	// Whatever was taken on the way has to be given back, or the free count below would be 0.
	rig.events.AddCurves(b, Sequences(NameChecksum("volume"), {{0, 1, 0, 1}, {1, 2, 1, 0}}));
	EXPECT_EQ(rig.events.GetFreeSegments(), 1) << "no link node: the curve went back whole";
	// The first event had no interval to remember, so its record is free at once and the next
	// request can use it without an update.
	rig.events.End(*rig.events.Get(a));
	EXPECT_NE(rig.Request("c"), 0u);
}

} // namespace SoundEventsTests
