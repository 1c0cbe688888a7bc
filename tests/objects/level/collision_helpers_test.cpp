// Collision pieces: which records name a sector across the scenes, and setting, clearing and testing flags on all
// of their entries.
#include <gtest/gtest.h>

#include "assets/asset.h"
#include "level_test_util.h"
#include "log_capture.h"
#include "objects/composite/null_services.h"
#include "objects/level/collision_helpers.h"

namespace CollisionHelpersTests
{

using LevelTest::Name;
using LevelTest::Pieces;

// The bit is 0x800: the rows below expect 0x1 to become 0x801 with it. They spell the values out,
// so a changed constant fails here.
constexpr uint32_t kInUse = Obj::kCollisionPieceInUse;

TEST(CollisionPieces, FindTakesTheFirstRecordOfEachTableNamingTheSector)
{
	LevelTest::CFakeScenes scenes;
	LevelTest::CFakeScene& a = scenes.AddScene("a");
	LevelTest::CFakeScene& b = scenes.AddScene("b");
	// "wall" sits in table 0 of both scenes and in table 1 of b alone. One lookup thus shows that
	// the first scene wins within a table and that the two tables are searched independently.
	a.pieces[0] = {Pieces("rock", 1), Pieces("wall", 2)};
	b.pieces[0] = {Pieces("wall", 3)};
	b.pieces[1] = {Pieces("tree", 1), Pieces("wall", 1)};
	// A record whose later entry names the sector is found too.
	Obj::SCollisionPieceRecord mixed = Pieces("gate", 1);
	mixed.entries.push_back({0, Name("arch"), 7});
	// This is the last change to the tables. The cases below take addresses of records, and a
	// later push_back could move them.
	b.pieces[1].push_back(mixed);

	struct SCase
	{
		const char* sector;
		bool found;
		const Obj::SCollisionPieceRecord* first;
		const Obj::SCollisionPieceRecord* second;
	};
	const SCase cases[] = {
	    {"wall", true, &a.pieces[0][1], &b.pieces[1][1]}, // the first scene's record wins in table 0
	    {"rock", true, &a.pieces[0][0], nullptr},         {"tree", true, nullptr, &b.pieces[1][0]},
	    {"arch", true, nullptr, &b.pieces[1][2]},         {"lake", false, nullptr, nullptr},
	};
	for (const SCase& c : cases)
	{
		// Both outputs start at a real record, so a lookup that leaves an output alone on a miss
		// fails. "tree", for example, must turn the first one into null.
		Obj::SCollisionPieceRecord* first = &a.pieces[0][0];
		Obj::SCollisionPieceRecord* second = &a.pieces[0][0];
		EXPECT_EQ(Obj::FindCollisionPieces(scenes, Name(c.sector), &first, &second), c.found) << c.sector;
		EXPECT_EQ(first, c.first) << c.sector;
		EXPECT_EQ(second, c.second) << c.sector;
	}
}

TEST(CollisionPieces, FlagsChangeEveryEntryAndAreSetOnlyWhenAllHaveThem)
{
	struct SCase
	{
		const char* title;
		bool hasFirst, hasSecond;
		uint32_t firstFlags, secondFlags;
		uint32_t mask;
		bool on;
		// The wanted flags count only for a record that is handed over; the other one must keep
		// what it started with.
		uint32_t wantFirst, wantSecond;
		bool allSet;
	};
	const SCase cases[] = {
	    {"set on both", true, true, 0x1, 0x0, kInUse, true, 0x801, 0x800, true},
	    {"clear keeps other bits", true, true, 0x805, 0x800, kInUse, false, 0x005, 0x000, false},
	    {"one record only", true, false, 0x2, 0, kInUse, true, 0x802, 0, true},
	    {"second record only", false, true, 0, 0x0, 0x3, true, 0, 0x3, true},
	    {"a mask of two bits", true, true, 0x1, 0x1, 0x3, true, 0x3, 0x3, true},
	};
	for (const SCase& c : cases)
	{
		Obj::SCollisionPieceRecord first = Pieces("s", 3, c.firstFlags);
		Obj::SCollisionPieceRecord second = Pieces("s", 2, c.secondFlags);
		// Null stands for a missing record, the form FindCollisionPieces gives when a table has no
		// match.
		Obj::SCollisionPieceRecord* a = c.hasFirst ? &first : nullptr;
		Obj::SCollisionPieceRecord* b = c.hasSecond ? &second : nullptr;
		Obj::SetCollisionPieceFlags(c.mask, c.on, a, b);
		for (const Obj::SCollisionPieceEntry& entry : first.entries)
			EXPECT_EQ(entry.flags, c.hasFirst ? c.wantFirst : c.firstFlags) << c.title;
		for (const Obj::SCollisionPieceEntry& entry : second.entries)
			EXPECT_EQ(entry.flags, c.hasSecond ? c.wantSecond : c.secondFlags) << c.title;
		// A missing record does not count against the answer: "one record only" is true with b
		// null. After clearing, 0x805 has become 0x005 and the answer is false.
		EXPECT_EQ(Obj::AreCollisionPieceFlagsSet(c.mask, a, b), c.allSet) << c.title;
	}

	// One entry without the bit makes the record's flags not set; no record at all is never "set".
	Obj::SCollisionPieceRecord partly = Pieces("s", 3, kInUse);
	// The entry changed is the middle one, so a test of just the first or the last entry would
	// wrongly pass.
	partly.entries[1].flags = 0;
	EXPECT_FALSE(Obj::AreCollisionPieceFlagsSet(kInUse, &partly, nullptr));
	EXPECT_FALSE(Obj::AreCollisionPieceFlagsSet(kInUse, nullptr, nullptr));
}

TEST(CollisionPieces, WithoutScenesOrPhysicsNothingIsFound)
{
	Obj::ILevelScenes* none = nullptr;
	Obj::SCollisionPieceRecord dummy;
	// As above, the outputs start non-null to show that they are cleared even when there are no
	// scenes to search.
	Obj::SCollisionPieceRecord* first = &dummy;
	Obj::SCollisionPieceRecord* second = &dummy;
	EXPECT_FALSE(Obj::FindCollisionPieces(none, Name("wall"), &first, &second));
	EXPECT_EQ(first, nullptr);
	EXPECT_EQ(second, nullptr);

	LevelTest::CFakeScenes scenes;
	// A match in table 1 alone is enough for a true answer through the pointer form too.
	scenes.AddScene("a").pieces[1] = {Pieces("wall", 2)};
	Obj::ILevelScenes* given = &scenes;
	EXPECT_TRUE(Obj::FindCollisionPieces(given, Name("wall"), &first, &second));
	EXPECT_EQ(second, &scenes.scenes[0]->pieces[1][0]);

	// Physics is not built: its null object finds nothing and says so once.
	Obj::CNullPhysics physics;
	// The capture has to exist before the calls, or their message would be missed.
	LogTest::CLogCapture log;
	EXPECT_EQ(physics.GetCollidableOfObject(Name("crate")), nullptr);
	Ass::CAssetHandle asset;
	EXPECT_FALSE(physics.GetCollisionShapeOfName(Name("wall"), asset));
	EXPECT_TRUE(log.Contains("physics: not built in this version")) << log.Text();
}

} // namespace CollisionHelpersTests
