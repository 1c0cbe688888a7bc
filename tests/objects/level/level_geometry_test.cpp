// Level geometry: setting a node's sector up while parsing, showing it or a clone of its master, hiding it, the
// fall-back on collision pieces, and the occluder class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gel/scripting/values/struct.h"
#include "level_test_util.h"
#include "log_capture.h"
#include "objects/level/level_geometry.h"

namespace LevelGeometryTests
{

using LevelTest::CFakeSector;
using LevelTest::Joined;
using LevelTest::Name;
using LevelTest::Pieces;

// The fakes write names into their events as checksums in hex, so expected texts need the same
// form.
std::string Hex(const char* name) { return CFakeSector::Hex(Name(name)); }
const std::string kDefaultLight = CFakeSector::Hex(LevelTest::CFakeScenes::kDefaultLight);

// Builds the digest that Parse and Create take beside the node itself. A master name of 0 means
// that the node has no master and stands for a sector of its own.
NodeAr::CNodeInfo Info(const char* name, bool createdAtStart, const char* master = nullptr)
{
	NodeAr::CNodeInfo info;
	info.name = Name(name);
	info.masterName = master != nullptr ? Name(master) : 0;
	info.classId = Name("LevelGeometry");
	info.createdAtStart = createdAtStart;
	return info;
}

TEST(LevelGeometry, ParseSetsTheSectorUp)
{
	struct SCase
	{
		const char* title;
		bool createdAtStart;
		// Adds the row's values to the node before Parse sees it. A plain function pointer is
		// enough because the lambdas capture nothing.
		void (*fill)(Script::CStruct& node);
		// The full list of events in order, so a step too many, a missing one or a swapped pair
		// fails the row.
		std::string events;
	};
	const std::string s = "a:rock.";
	const SCase cases[] = {
	    {"created at start: shown with collision", true, [](Script::CStruct&) {},
	     s + "active=1 " + s + "collision=1 " + s + "light=" + kDefaultLight},
	    {"not created at start: hidden", false, [](Script::CStruct&) {},
	     s + "active=0 " + s + "collision=0 " + s + "light=" + kDefaultLight},
	    {"an occluder not created at start has its mesh switched off", false,
	     [](Script::CStruct& n) { n.AddChecksum(0, Name("Occluder")); },
	     s + "active=0 " + s + "collision=0 " + s + "occluder=1 mesh " + Hex("rock") + "=0 " + s +
	         "light=" + kDefaultLight},
	    {"an occluder created at start keeps its mesh", true,
	     [](Script::CStruct& n) { n.AddChecksum(0, Name("Occluder")); },
	     s + "active=1 " + s + "collision=1 " + s + "occluder=1 " + s + "light=" + kDefaultLight},
	    {"terrain and light group", true,
	     [](Script::CStruct& n)
	     {
		     n.AddChecksum(Obj::kSectorTerrainKey, Name("grass"));
		     n.AddChecksum(Name("LightGroup"), Name("warm"));
	     },
	     s + "active=1 " + s + "collision=1 " + s + "terrain=" + Hex("grass") + " " + s + "light=" + Hex("warm")},
	    {"terrain Stage is left for Create", true,
	     [](Script::CStruct& n) { n.AddChecksum(Obj::kSectorTerrainKey, Name("Stage")); },
	     s + "active=1 " + s + "collision=1 " + s + "light=" + kDefaultLight},
	    {"terrain 0xDE7A971B is ignored", true,
	     [](Script::CStruct& n) { n.AddChecksum(Obj::kSectorTerrainKey, 0xDE7A971B); },
	     s + "active=1 " + s + "collision=1 " + s + "light=" + kDefaultLight},
	    {"terrain 0x51404A70 applies the look, alpha clamped", true,
	     [](Script::CStruct& n)
	     {
		     // The look has two values above the range: 300 in the vector and 400 in the integer
		     // both arrive as 255, while 10 and 20 pass unchanged. The node names no blend, and
		     // the event still carries the checksum of "blend".
		     n.AddChecksum(Obj::kSectorTerrainKey, 0x51404A70);
		     n.AddFloat(0x88E4D286, 0.5f);
		     n.AddVector(0x5999FB1E, 10.0f, 20.0f, 300.0f);
		     n.AddInteger(0x27A4DBE7, 400);
		     n.AddFloat(0x1DF32087, 2.0f);
	     },
	     s + "active=1 " + s + "collision=1 " + s + "terrain=51404A70 " + s + "look=0.500000,10,20,255,255," +
	         Hex("blend") + ",2.000000 " + s + "light=" + kDefaultLight},
	};
	for (const SCase& c : cases)
	{
		// Fresh scenes for each row keep the events of one row out of the next. They are declared
		// before the interface, which holds a pointer to them.
		LevelTest::CFakeScenes scenes;
		scenes.AddScene("a").AddSector("rock");
		Obj::CLevelGeometryNodeInterface geometry(&scenes);
		Script::CStruct node;
		node.AddChecksum(Name("name"), Name("rock"));
		c.fill(node);
		geometry.Parse(&node, Info("rock", c.createdAtStart), 0);
		EXPECT_EQ(Joined(scenes.events), c.events) << c.title;
	}
}

TEST(LevelGeometry, CreateMakesTheCloneOnceInEveryScene)
{
	LevelTest::CFakeScenes scenes;
	LevelTest::CFakeScene& a = scenes.AddScene("a");
	LevelTest::CFakeScene& b = scenes.AddScene("b");
	scenes.AddScene("c"); // no master here: no clone
	a.AddSector("rock");
	b.AddSector("rock");
	Obj::CLevelGeometryNodeInterface geometry(&scenes);
	Script::CStruct node;
	node.AddChecksum(Name("name"), Name("rock_2"));
	node.AddChecksum(Name("MasterName"), Name("rock"));
	node.AddVector(Name("pos"), 1.0f, 2.0f, 3.0f);
	node.AddVector(Name("angles"), 0.0f, 1.5f, 0.0f);
	node.AddVector(Name("scale"), 2.0f, 2.0f, 2.0f);
	// 0x5 is binary 0101, so options 0 and 2 are switched on and 1 and 3 are switched off
	// explicitly.
	node.AddInteger(Obj::kSectorOptionsKey, 0x5);
	node.AddChecksum(Name("LightGroup"), Name("cold"));
	// The node is not created at start, yet Create must show the clone: the flag matters while
	// parsing, not here.
	const NodeAr::CNodeInfo info = Info("rock_2", false, "rock");

	// Builds the events expected from one scene. The master is hidden first, then the clone is
	// shown, lit and placed. Rotation and scale appear only for a fresh clone; position and
	// options are sent on every Create.
	const auto shown = [&](const char* scene, bool fresh)
	{
		const std::string c = std::string(scene) + ":clone.";
		std::string text = std::string(scene) + ":rock.active=0 " + c + "active=1 " + c + "collision=1 " + c +
		                   "light=" + Hex("cold") + " ";
		if (fresh)
			text += c + "rotate=0,1.5,0 " + c + "scale=2,2,2 ";
		return text + c + "pos=1,2,3 " + c + "option0=1 " + c + "option1=0 " + c + "option2=1 " + c + "option3=0 " + c +
		       "refresh";
	};
	ASSERT_TRUE(geometry.Create(&node, info));
	// Scene a is finished before b begins, and in each the clone is made before the master is
	// hidden.
	EXPECT_EQ(Joined(scenes.events), "a:clone rock " + shown("a", true) + " b:clone rock " + shown("b", true));
	EXPECT_NE(a.Find("rock_2"), nullptr);
	EXPECT_NE(b.Find("rock_2"), nullptr);
	EXPECT_EQ(scenes.scenes[2]->sectors.size(), 0u);

	// Later: the clones are only shown again, their rotation and scale untouched.
	scenes.events.clear();
	// Hidden by hand, so that the check of its active state below proves that the second Create
	// shows it again.
	a.Find("rock_2")->SetActive(false);
	// Hiding the clone leaves an event of its own, which must not mix with those of the second
	// Create.
	scenes.events.clear();
	ASSERT_TRUE(geometry.Create(&node, info));
	EXPECT_EQ(Joined(scenes.events), shown("a", false) + " " + shown("b", false));
	// The master and one clone: a second clone would make this 3.
	EXPECT_EQ(a.sectors.size(), 2u);
	EXPECT_TRUE(a.Find("rock_2")->active);
	EXPECT_FALSE(a.Find("rock")->active);

	// Destroy hides the clone by its own name; the master stays hidden.
	scenes.events.clear();
	// Destroy works by the name it is given. It hides the clone in each scene that has it, then
	// switches the mesh of that name off once, with no scene named in the event.
	EXPECT_TRUE(geometry.Destroy(&node, Name("rock_2"), 0));
	EXPECT_EQ(Joined(scenes.events), "a:clone.active=0 a:clone.collision=0 b:clone.active=0 b:clone.collision=0 "
	                                 "mesh " +
	                                     Hex("rock_2") + "=0");
}

TEST(LevelGeometry, CloneNodesAndRefusals)
{
	// A clone node created at start gets its clone while the array is parsed.
	{
		LevelTest::CFakeScenes scenes;
		scenes.AddScene("a").AddSector("rock");
		Obj::CLevelGeometryNodeInterface geometry(&scenes);
		Script::CStruct node;
		// The node is empty: the master and the start flag come from the digest alone.
		geometry.Parse(&node, Info("rock_2", true, "rock"), 0);
		EXPECT_NE(scenes.scenes[0]->Find("rock_2"), nullptr);
	}
	// A scene that refuses the clone leaves the master as it was.
	{
		LevelTest::CFakeScenes scenes;
		LevelTest::CFakeScene& a = scenes.AddScene("a");
		// Set through the field rather than SetActive. The state must be known before Create,
		// because a successful clone would hide the master.
		a.AddSector("rock").active = true;
		a.refuseClones = true;
		Obj::CLevelGeometryNodeInterface geometry(&scenes);
		Script::CStruct node;
		LogTest::CLogCapture log;
		geometry.Create(&node, Info("rock_2", false, "rock"));
		// Hiding the master must wait until the clone exists. Otherwise a refusal would leave
		// neither of them visible.
		EXPECT_TRUE(a.Find("rock")->active);
		EXPECT_TRUE(log.Contains("could not clone its master"));
	}
	// Without a master, Create shows the sector and applies the terrain Stage.
	{
		LevelTest::CFakeScenes scenes;
		scenes.AddScene("a").AddSector("floor");
		Obj::CLevelGeometryNodeInterface geometry(&scenes);
		Script::CStruct node;
		// The counterpart of the Parse row in which the terrain Stage leaves no event: here it
		// must be applied.
		node.AddChecksum(Obj::kSectorTerrainKey, Name("Stage"));
		EXPECT_TRUE(geometry.Create(&node, Info("floor", false)));
		// The terrain comes after the sector is shown. There is no light event, since Create
		// without a master leaves the light group that Parse has set.
		EXPECT_EQ(Joined(scenes.events), "a:floor.active=1 a:floor.collision=1 a:floor.terrain=" + Hex("Stage"));
	}
}

TEST(LevelGeometry, WithoutASectorTheCollisionPiecesFollow)
{
	struct SCase
	{
		const char* title;
		int operation; // 0 parse, 1 create, 2 destroy
		bool createdAtStart;
		// Bits other than 0x800 are set in most rows to show that they survive: destroying takes
		// 0x802 to 0x2, and parsing takes 0x1 to 0x801.
		uint32_t before;
		uint32_t after;
		bool result;
	};
	const SCase cases[] = {
	    {"parse, created at start: in use", 0, true, 0x1, 0x801, true},
	    {"parse, not created at start: not in use", 0, false, 0x801, 0x1, true},
	    {"create: in use", 1, false, 0x0, 0x800, true},
	    {"destroy: not in use", 2, false, 0x802, 0x2, true},
	};
	for (const SCase& c : cases)
	{
		LevelTest::CFakeScenes scenes;
		LevelTest::CFakeScene& a = scenes.AddScene("a");
		// The scene gets no sector at all, which sends the interface to the collision pieces.
		// "gate" is in both tables, and "other" starts with the same flags to show that a
		// neighbouring record is left alone.
		a.pieces[0] = {Pieces("gate", 2, c.before)};
		a.pieces[1] = {Pieces("gate", 1, c.before), Pieces("other", 1, c.before)};
		Obj::CLevelGeometryNodeInterface geometry(&scenes);
		Script::CStruct node;
		// Parse's outcome shows only in the flags, so its rows keep this true.
		bool result = true;
		if (c.operation == 0)
			geometry.Parse(&node, Info("gate", c.createdAtStart), 0);
		else if (c.operation == 1)
			result = geometry.Create(&node, Info("gate", c.createdAtStart));
		else
			result = geometry.Destroy(&node, Name("gate"), 0);
		EXPECT_EQ(result, c.result) << c.title;
		for (const auto& table : a.pieces)
			for (const Obj::SCollisionPieceRecord& record : table)
				for (const Obj::SCollisionPieceEntry& entry : record.entries)
					EXPECT_EQ(entry.flags, entry.sectorName == Name("gate") ? c.after : c.before) << c.title;
	}

	// No sector and no pieces: nothing happens, and Create reports it.
	LevelTest::CFakeScenes scenes;
	scenes.AddScene("a");
	Obj::CLevelGeometryNodeInterface geometry(&scenes);
	Script::CStruct node;
	// Being created at start does not help: with neither a sector nor pieces there is nothing to
	// show.
	EXPECT_FALSE(geometry.Create(&node, Info("nowhere", true)));
	EXPECT_TRUE(scenes.events.empty());
}

TEST(LevelGeometry, WithoutScenesNothingIsAvailable)
{
	// Made without an argument, both interfaces have no scenes and must refuse each call instead
	// of reaching through a null pointer.
	Obj::CLevelGeometryNodeInterface geometry;
	Obj::COccluderNodeInterface occluder;
	Script::CStruct node;
	LogTest::CLogCapture log;
	geometry.Parse(&node, Info("rock", true), 0);
	EXPECT_FALSE(geometry.Create(&node, Info("rock", true)));
	EXPECT_FALSE(geometry.Destroy(&node, Name("rock"), 0));
	EXPECT_FALSE(occluder.Create(&node, Info("wall", true)));
	EXPECT_FALSE(occluder.Destroy(&node, Name("wall"), 0));
	// The message names the class, the operation and the reason, so a log tells which node command
	// was dropped.
	EXPECT_TRUE(log.Contains("LevelGeometry Create: not started (no scenes are loaded)"));
	EXPECT_TRUE(log.Contains("Occluder Destroy: not started"));

	// The same interfaces made with scenes use them.
	LevelTest::CFakeScenes scenes;
	scenes.AddScene("a").AddSector("rock");
	Obj::CLevelGeometryNodeInterface geometryWithScenes(&scenes);
	Obj::COccluderNodeInterface occluderWithScenes(&scenes);
	EXPECT_TRUE(geometryWithScenes.Create(&node, Info("rock", false)));
	// No scene holds a sector called "wall", yet both occluder calls succeed. The occluder class
	// works on the scenes as a whole by name, where level geometry needs a sector or collision
	// pieces.
	EXPECT_TRUE(occluderWithScenes.Create(&node, Info("wall", true)));
	EXPECT_TRUE(occluderWithScenes.Destroy(&node, Name("wall"), 0));
	EXPECT_EQ(Joined(scenes.events), "a:rock.active=1 a:rock.collision=1 occluder added mesh " + Hex("wall") + "=0");
}

} // namespace LevelGeometryTests
