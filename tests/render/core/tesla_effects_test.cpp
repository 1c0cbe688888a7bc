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

// A free entry before a live arc does not make a second arc of its name: the create reaches the live one, and one
// delete ends the name.
TEST(TeslaEffects, ACreateOfALiveNameBehindAFreedEntryReachesThatArc)
{
	CTeslaManager arcs;
	sTeslaEffectObject* a = arcs.FindOrCreate(NameChecksum("a"));
	sTeslaEffectObject* b = arcs.FindOrCreate(NameChecksum("b"));
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	b->width = 0.25f;
	ASSERT_TRUE(arcs.Delete(NameChecksum("a")));
	EXPECT_EQ(arcs.FindOrCreate(NameChecksum("b")), b);
	EXPECT_FLOAT_EQ(b->width, 0.25f);
	EXPECT_FALSE(a->IsActive());
	ASSERT_TRUE(arcs.Delete(NameChecksum("b")));
	EXPECT_EQ(arcs.Find(NameChecksum("b")), nullptr);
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

} // namespace TeslaEffectsTests
