// Electric arcs: the table's create/set/delete by name (a full table and bad parameters refused), the life
// countdown, and the jagged line drawn for an arc (fixed ends, bounded offsets, the same points for the same seed).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "render/core/tesla_effects.h"

namespace TeslaEffectsTests
{

using Crc::NameChecksum;
using Vyn::CTeslaManager;
using Vyn::sTeslaEffectObject;

Script::CStruct Named(const char* name)
{
	Script::CStruct params;
	params.AddChecksum(NameChecksum("name"), NameChecksum(name));
	return params;
}

TEST(TeslaEffects, CreateSetAndDeleteByName)
{
	CTeslaManager arcs;
	Script::CStruct create = Named("amps");
	create.AddVector(NameChecksum("start"), -4.0f, 1.0f, 3.0f);
	create.AddVector(NameChecksum("end"), 4.0f, 1.0f, 3.0f);
	create.AddFloat(NameChecksum("width"), 0.4f);
	create.AddVector(NameChecksum("Color"), 0.5f, 0.7f, 1.0f);
	ASSERT_TRUE(arcs.ScriptCreate(&create));
	const sTeslaEffectObject* arc = arcs.Find(NameChecksum("amps"));
	ASSERT_NE(arc, nullptr);
	EXPECT_FLOAT_EQ(arc->width, 0.4f);
	EXPECT_FLOAT_EQ(arc->speed, 0.5f); // not given: the default
	EXPECT_FLOAT_EQ(arc->direction.x, 1.0f);
	EXPECT_FLOAT_EQ(arc->direction.y, 0.0f);
	EXPECT_FLOAT_EQ(arc->colour.z, 1.0f);
	EXPECT_EQ(arc->blend, NameChecksum("add"));

	// A second create of a live name changes only what it gives.
	Script::CStruct again = Named("amps");
	again.AddFloat(NameChecksum("speed"), 2.0f);
	ASSERT_TRUE(arcs.ScriptCreate(&again));
	EXPECT_EQ(arcs.Find(NameChecksum("amps")), arc);
	EXPECT_FLOAT_EQ(arc->speed, 2.0f);
	EXPECT_FLOAT_EQ(arc->width, 0.4f);

	Script::CStruct set = Named("amps");
	set.AddVector(NameChecksum("end"), -4.0f, 5.0f, 3.0f);
	ASSERT_TRUE(arcs.ScriptSet(&set));
	EXPECT_FLOAT_EQ(arc->direction.x, 0.0f);
	EXPECT_FLOAT_EQ(arc->direction.y, 1.0f);
	EXPECT_FLOAT_EQ(arc->start.x, -4.0f); // kept

	Script::CStruct unknown = Named("nowhere");
	EXPECT_FALSE(arcs.ScriptSet(&unknown));
	EXPECT_FALSE(arcs.ScriptDelete(&unknown));
	Script::CStruct remove = Named("amps");
	EXPECT_TRUE(arcs.ScriptDelete(&remove));
	EXPECT_EQ(arcs.Find(NameChecksum("amps")), nullptr);
	EXPECT_FALSE(arcs.ScriptDelete(&remove));
	EXPECT_FALSE(arcs.ScriptSet(&remove));

	// A new arc in the freed entry starts from the defaults, not the deleted arc's values.
	ASSERT_TRUE(arcs.ScriptCreate(&remove));
	EXPECT_FLOAT_EQ(arcs.Find(NameChecksum("amps"))->width, 1.0f);
}

TEST(TeslaEffects, AFullTableRefusesANewName)
{
	CTeslaManager arcs;
	for (int i = 0; i < CTeslaManager::kEntries; ++i)
		ASSERT_NE(arcs.FindOrCreate(static_cast<uint32_t>(100 + i)), nullptr);
	LogTest::CLogCapture log;
	Script::CStruct extra = Named("one too many");
	EXPECT_FALSE(arcs.ScriptCreate(&extra));
	EXPECT_TRUE(log.Contains("all 30 arcs are in use"));
	// A live name is still found, and a freed entry is taken again.
	EXPECT_NE(arcs.FindOrCreate(105), nullptr);
	ASSERT_TRUE(arcs.Delete(110));
	EXPECT_TRUE(arcs.ScriptCreate(&extra));
}

TEST(TeslaEffects, BadParametersAreRefusedWithoutChange)
{
	struct SCase
	{
		const char* what;
		void (*add)(Script::CStruct&);
	};
	const SCase cases[] = {
	    {"a name where a number goes", [](Script::CStruct& p) { p.AddChecksum(NameChecksum("width"), 7); }},
	    {"an infinite width",
	     [](Script::CStruct& p) { p.AddFloat(NameChecksum("width"), std::numeric_limits<float>::infinity()); }},
	    {"a negative width", [](Script::CStruct& p) { p.AddFloat(NameChecksum("width"), -1.0f); }},
	    {"a not-a-number life",
	     [](Script::CStruct& p) { p.AddFloat(NameChecksum("time"), std::numeric_limits<float>::quiet_NaN()); }},
	    {"a number where a point goes", [](Script::CStruct& p) { p.AddFloat(NameChecksum("start"), 1.0f); }},
	    {"a point of infinities",
	     [](Script::CStruct& p) { p.AddVector(NameChecksum("end"), std::numeric_limits<float>::infinity(), 0, 0); }},
	    {"a number where the blend name goes", [](Script::CStruct& p) { p.AddFloat(0xdd6bb3d5, 1.0f); }},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CTeslaManager arcs;
		Script::CStruct good = Named("arc");
		ASSERT_TRUE(arcs.ScriptCreate(&good));
		LogTest::CLogCapture log;
		Script::CStruct bad = Named("arc");
		c.add(bad);
		EXPECT_FALSE(arcs.ScriptSet(&bad));
		EXPECT_FALSE(arcs.ScriptCreate(&bad));
		EXPECT_TRUE(log.Contains("refused"));
		const sTeslaEffectObject* arc = arcs.Find(NameChecksum("arc"));
		ASSERT_NE(arc, nullptr);
		EXPECT_FLOAT_EQ(arc->width, 1.0f);
		EXPECT_FLOAT_EQ(arc->life, -1.0f);
		EXPECT_FLOAT_EQ(arc->start.x, 1.0f);
		// A new name with the bad value takes no entry.
		Script::CStruct badNew = Named("other");
		c.add(badNew);
		EXPECT_FALSE(arcs.ScriptCreate(&badNew));
		EXPECT_EQ(arcs.Find(NameChecksum("other")), nullptr);
	}
}

TEST(TeslaEffects, LivesCountDownAndUnlimitedOnesStay)
{
	CTeslaManager arcs;
	arcs.FindOrCreate(1)->life = 1.0f;
	arcs.FindOrCreate(2); // -1: no limit
	arcs.Update(0.6f);
	ASSERT_NE(arcs.Find(1), nullptr);
	EXPECT_FLOAT_EQ(arcs.Find(1)->life, 0.4f);
	arcs.Update(0.6f);
	EXPECT_EQ(arcs.Find(1), nullptr);
	arcs.Update(100.0f);
	ASSERT_NE(arcs.Find(2), nullptr);
	EXPECT_FLOAT_EQ(arcs.Find(2)->life, -1.0f);
}

// The arc's line: its ends are the arc's points, every interior point is off the straight line by at most half the
// width and only across it (it keeps its share of the way along), and the same seed gives the same points.
TEST(TeslaEffects, ArcLineHasFixedEndsAndBoundedOffsets)
{
	struct SCase
	{
		const char* what;
		Mth::Vector start;
		Mth::Vector end;
		float width;
	};
	const SCase cases[] = {
	    {"level", {-4.0f, 1.0f, 3.0f, 1.0f}, {4.0f, 1.0f, 3.0f, 1.0f}, 0.5f},
	    {"upright", {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 6.0f, 0.0f, 1.0f}, 2.0f},
	    {"slanted", {1.0f, 2.0f, 3.0f, 1.0f}, {-2.0f, 5.0f, 7.0f, 1.0f}, 1.0f},
	    {"no width", {0.0f, 0.0f, 0.0f, 1.0f}, {3.0f, 0.0f, 0.0f, 1.0f}, 0.0f},
	    {"both ends at one point", {2.0f, 2.0f, 2.0f, 1.0f}, {2.0f, 2.0f, 2.0f, 1.0f}, 1.0f},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		sTeslaEffectObject arc;
		arc.Reset();
		arc.width = c.width;
		arc.UpdateDirection(c.start, c.end);
		Mth::CRandom random;
		random.Seed(1234);
		std::array<Mth::Vector, CTeslaManager::kArcSegments + 1> points;
		CTeslaManager::BuildArc(arc, random, points);
		EXPECT_FLOAT_EQ(points.front().x, c.start.x);
		EXPECT_FLOAT_EQ(points.front().z, c.start.z);
		EXPECT_FLOAT_EQ(points.back().x, c.end.x);
		EXPECT_FLOAT_EQ(points.back().y, c.end.y);
		bool moved = false;
		for (int i = 1; i < CTeslaManager::kArcSegments; ++i)
		{
			const float t = static_cast<float>(i) / CTeslaManager::kArcSegments;
			const Mth::Vector& p = points[static_cast<size_t>(i)];
			const float ox = p.x - (c.start.x + (c.end.x - c.start.x) * t);
			const float oy = p.y - (c.start.y + (c.end.y - c.start.y) * t);
			const float oz = p.z - (c.start.z + (c.end.z - c.start.z) * t);
			EXPECT_LE(std::sqrt(ox * ox + oy * oy + oz * oz), c.width * 0.5f + 1e-5f) << "point " << i;
			EXPECT_NEAR(ox * arc.direction.x + oy * arc.direction.y + oz * arc.direction.z, 0.0f, 1e-5f);
			moved = moved || std::fabs(ox) + std::fabs(oy) + std::fabs(oz) > 1e-4f;
		}
		EXPECT_EQ(moved, c.width > 0.0f) << "an arc with width is jagged, one without is straight";

		std::array<Mth::Vector, CTeslaManager::kArcSegments + 1> again;
		random.Seed(1234);
		CTeslaManager::BuildArc(arc, random, again);
		for (size_t i = 0; i < points.size(); ++i)
			EXPECT_EQ(points[i].y, again[i].y);
	}
}

// The frame's lines: segment pairs of every live arc in its colour; the same frame gives the same lines, the next
// frame other ones (the arc flickers), and a deleted arc gives none.
TEST(TeslaEffects, FrameLinesAreSegmentPairsRepeatedPerFrame)
{
	CTeslaManager arcs;
	Script::CStruct params = Named("amps");
	params.AddVector(NameChecksum("start"), -4.0f, 1.0f, 3.0f);
	params.AddVector(NameChecksum("end"), 4.0f, 1.0f, 3.0f);
	params.AddVector(NameChecksum("Color"), 1.0f, 0.5f, 0.0f);
	ASSERT_TRUE(arcs.ScriptCreate(&params));
	std::vector<Vyn::SPrimVertex> first;
	arcs.BuildLines(7, first);
	ASSERT_EQ(first.size(), static_cast<size_t>(2 * CTeslaManager::kArcSegments));
	EXPECT_EQ(first.front().colour, 0xFF0080FFu); // alpha, blue, green, red
	EXPECT_FLOAT_EQ(first.front().x, -4.0f);
	EXPECT_FLOAT_EQ(first.back().x, 4.0f);
	for (size_t i = 1; i + 1 < first.size(); i += 2)
		EXPECT_EQ(first[i].y, first[i + 1].y) << "the segments join";

	std::vector<Vyn::SPrimVertex> same;
	arcs.BuildLines(7, same);
	std::vector<Vyn::SPrimVertex> next;
	arcs.BuildLines(8, next);
	bool differs = false;
	for (size_t i = 0; i < first.size(); ++i)
	{
		EXPECT_EQ(first[i].z, same[i].z);
		differs = differs || first[i].y != next[i].y || first[i].z != next[i].z;
	}
	EXPECT_TRUE(differs);

	ASSERT_TRUE(arcs.Delete(NameChecksum("amps")));
	std::vector<Vyn::SPrimVertex> none;
	arcs.BuildLines(9, none);
	EXPECT_TRUE(none.empty());
}

// The strip spans half the arc's width at its ends and all of it from 0.2 to 0.8 of the way, linear between; the
// frame's lines keep each point within half the width times that share, so the ends flicker less.
TEST(TeslaEffects, TheStripNarrowsTowardsTheArcsEnds)
{
	Vyn::SArcStripAttributes strip;
	EXPECT_FLOAT_EQ(Vyn::ArcStripWidthShare(strip, 0.5f), 0.0f) << "a block of zeros spans nothing";
	Vyn::ResetArcStripAttributes(strip);
	struct SCase
	{
		float along;
		float share;
	};
	const SCase cases[] = {{-1.0f, 0.5f}, {0.0f, 0.5f},  {0.1f, 0.75f}, {0.2f, 1.0f}, {0.5f, 1.0f},
	                       {0.8f, 1.0f},  {0.9f, 0.75f}, {1.0f, 0.5f},  {2.0f, 0.5f}};
	for (const SCase& c : cases)
		EXPECT_NEAR(Vyn::ArcStripWidthShare(strip, c.along), c.share, 1e-5f) << c.along;

	CTeslaManager arcs;
	Script::CStruct params = Named("amps");
	params.AddVector(NameChecksum("start"), -6.0f, 0.0f, 0.0f);
	params.AddVector(NameChecksum("end"), 6.0f, 0.0f, 0.0f);
	params.AddFloat(NameChecksum("width"), 2.0f);
	ASSERT_TRUE(arcs.ScriptCreate(&params));
	for (uint32_t frame = 0; frame < 16; ++frame)
	{
		std::vector<Vyn::SPrimVertex> lines;
		arcs.BuildLines(frame, lines);
		ASSERT_FALSE(lines.empty());
		for (const Vyn::SPrimVertex& point : lines)
		{
			const float along = (point.x + 6.0f) / 12.0f;
			const float reach = std::sqrt(point.y * point.y + point.z * point.z);
			EXPECT_LE(reach, Vyn::ArcStripWidthShare(arcs.StripAttributes(), along) + 1e-4f) << frame << " " << along;
		}
	}
}

} // namespace TeslaEffectsTests
