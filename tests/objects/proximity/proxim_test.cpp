// Proximity nodes and triggers: a level of our own (a node array compiled from script text, with the collision
// shapes of its sectors) walked through by an object with a proximity-trigger component, the volumes' point
// tests, clusters, deferred activation, the actions and their faults, and the two proximity components.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../composite/composite_test_util.h"
#include "../nodes/node_test_util.h"
#include "assets/asset_services.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "log_capture.h"
#include "objects/level/node_array_assets.h"
#include "objects/model/object_tracker.h"
#include "objects/proximity/proxim.h"
#include "objects/proximity/proxim_object_component.h"
#include "objects/proximity/proxim_script_functions.h"
#include "objects/proximity/proxim_trigger.h"

namespace ProximTests
{

using CompositeTest::Name;
using Obj::EProximShape;
using Obj::SProximShape;

// The level array's name as a checksum. ParseLevel uses it both to register the array and to fetch
// it from the loaded script, so it has to match the first definition in kLevel.
constexpr uint32_t kArray = Name("z_t_NodeArray");

// Gives w = 1, which marks a point. The shape builders copy the whole vector into a transform's
// translation row, so the w given here becomes the w of that row.
Mth::Vector At(float x, float y, float z) { return {x, y, z, 1.0f}; }

// `half` is measured from the centre along the box's own axes, so a half of 2 makes a box 4 long.
// `yaw` is in radians about y.
SProximShape Box(Mth::Vector centre, Mth::Vector half, float yaw = 0.0f)
{
	SProximShape shape;
	shape.kind = EProximShape::Box;
	shape.transform.Ident();
	if (yaw != 0.0f)
		Mth::CreateRotateYMatrix(shape.transform, yaw);
	// The centre goes in after the rotation, so it stands whatever the rotation step writes to the
	// matrix.
	shape.transform[3] = centre;
	shape.halfExtents = half;
	return shape;
}

SProximShape Sphere(Mth::Vector centre, float radius)
{
	SProximShape shape;
	shape.kind = EProximShape::Sphere;
	shape.transform.Ident();
	shape.transform[3] = centre;
	shape.radius = radius;
	return shape;
}

// The two ends are world points and the transform stays identity, unlike the box and sphere, which
// keep their place in the transform. The volume made from this shape has flat ends: with ends at y
// 0 and 4 and radius 1, a point on the axis at y 4.5 is outside.
SProximShape Capsule(Mth::Vector a, Mth::Vector b, float radius)
{
	SProximShape shape;
	shape.kind = EProximShape::Capsule;
	shape.transform.Ident();
	shape.a = a;
	shape.b = b;
	shape.radius = radius;
	return shape;
}

// Sectors by name; with `anyName`, every other name is a unit box at the origin.
class CTestSectors final : public Obj::IProximSectors
{
public:
	bool GetSectorShapes(uint32_t name, std::vector<SProximShape>* out) override
	{
		if (const auto found = sectors.find(name); found != sectors.end())
		{
			*out = found->second;
			return true;
		}
		// An unknown name fails here and leaves `out` as it was; the managers then make no node or
		// emitter for it.
		if (!anyName)
			return false;
		*out = {Box(At(0, 0, 0), At(1, 1, 1))};
		return true;
	}
	// Keyed by name checksum. The proximity manager is given this object's address, so a test may
	// add shapes after the world is built, as long as it does so before creating the node that
	// needs them.
	std::map<uint32_t, std::vector<SProximShape>> sectors;
	bool anyName = false;
};

// What the proximity scripts reported, one line per run: the node, then the flags they were given.
std::vector<std::string>& Reports()
{
	// One list shared by every world, because TextOutput is a plain function with no world to
	// write to. The world's constructor and Frame empty it; a test that sets scripts off by
	// another route has to clear it first to see just the new lines.
	static std::vector<std::string> reports;
	return reports;
}

// Checksums can't be turned back into text, so this tries a fixed list of names. Anything else, 0
// included, gives "?"; a node with a new name needs an entry here before a test can tell it apart
// in the reports.
std::string NameOf(uint32_t checksum)
{
	for (const char* name : {"door", "pool", "visitor", "other", "crate", "hall"})
		if (Name(name) == checksum)
			return name;
	return "?";
}

// TextOutput <...>: "<node> [flags]", and "id=<visitor> type=<type>" checked against the visit.
bool TextOutput(Script::CStruct* params, Script::CScript*)
{
	// Zero stands for a parameter that was not passed, and NameOf prints it as "?". A run with
	// none of the three gives "? ?/?".
	uint32_t node = 0;
	uint32_t visitor = 0;
	uint32_t type = 0;
	params->GetChecksum(Name("proximnodename"), &node);
	params->GetChecksum(Name("ProximTriggerId"), &visitor);
	params->GetChecksum(Name("TriggerId"), &type);
	std::string line = NameOf(node) + " " + NameOf(visitor) + "/" + NameOf(type);
	// Flags are written in the order of this list, not in the order the script received them.
	// Expected lines must follow it, as in "inside created seen_inside".
	for (const char* flag : {"inside", "created", "destroyed", "seen_inside", "via_pool"})
		if (params->ContainsFlag(Name(flag)))
			line += std::string(" ") + flag;
	Reports().push_back(line);
	return true;
}

// The door, pool and hall cover three setups: a TriggerScript, a ProximActions table with a
// trigger list, and a node without CreatedAtStart. on_prox adds seen_inside when the Inside
// command succeeds, which lets a report show both the `inside` flag passed in and the command's
// own answer. The positions here are repeated by the sector shapes set in CProximWorld, and the
// two must be kept in step.
constexpr const char* kLevel = R"(
z_t_NodeArray = [
  { name = door class = ProximNode CreatedAtStart pos = (0.0, 0.0, 0.0) TriggerScript = on_prox type = visitor }
  { name = pool class = ProximNode CreatedAtStart pos = (10.0, 0.0, 0.0) type = #"default" triggers = [ other visitor ]
    ProximActions = { visitor = { action = RunScript params = { ProximScript = on_pool } } } }
  { name = hall class = ProximNode pos = (30.0, 0.0, 0.0) TriggerScript = on_prox type = visitor }
  { name = speaker class = EmitterObject CreatedAtStart pos = (0.0, 9.0, 0.0) }
]
visitor_parts = [ { component = ProximTrigger trigger_checksum = visitor } ]
crate_params = { name = crate pos = (-5.0, 0.0, 0.0) }
script on_prox
  GetProximNodeName
  if Inside
    TextOutput <...> seen_inside
  else
    TextOutput <...>
  endif
endscript
script on_pool
  GetProximNodeName
  TextOutput <...> via_pool
endscript
)";
// Volume mode: the level tests its volumes itself.
constexpr const char* kVolumeMode = "#0x31F67113 = 1\n";

// The node world with the proximity functions, a composite-object manager that makes the two proximity
// components, a tracker, the test sectors and a proximity manager, which the world's managers hand to the components,
// for the world's length.
class CProximWorld : public NodeTest::CNodeWorld
{
public:
	// The default level ends with the volume-mode global. Passing kLevel alone gives phantom mode,
	// which also needs services with working physics if nodes are to be made.
	explicit CProximWorld(const std::string& level = std::string(kLevel) + kVolumeMode,
	                      const Obj::SObjectServices& services = Obj::NullObjectServices())
	    : proxim(services)
	{
		const Script::SFunctionRow record[] = {{"TextOutput", TextOutput}};
		AddRows(Obj::ProximScriptFunctionRows(), proxim);
		AddRows(record);
		LoadCompiled(level);
		// The object manager below is given the address of `managers`, so the proximity pointer is
		// filled in before an object can be made through it.
		managers.proximity = &proxim;
		objects = std::make_unique<Obj::CCompositeObjectManager>(services, &tracker, &scope.schedule, &managers);
		objects->RegisterComponent(Obj::kProximTriggerType, &Obj::CProximTriggerComponent::Create, nullptr);
		objects->RegisterComponent(Obj::kObjectProximityType, &Obj::CObjectProximityComponent::Create, nullptr);
		// These shapes are what visitors are tested against. The door covers -1 to 1 on each axis,
		// the pool is a ball of radius 2 about x = 10, and the hall covers x from 28 to 32, so
		// none of the three overlap.
		sectors.sectors[Name("door")] = {Box(At(0, 0, 0), At(1, 1, 1))};
		sectors.sectors[Name("pool")] = {Sphere(At(10, 0, 0), 2.0f)};
		sectors.sectors[Name("hall")] = {Box(At(30, 0, 0), At(2, 2, 2))};
		sectors.sectors[Name("speaker")] = {Sphere(At(0, 9, 0), 0.5f)};
		proxim.SetSectors(&sectors);
		proxim.Init();
		// Connects the parser to the proximity manager, so that parsing ProximNode and
		// EmitterObject nodes makes their records. It has to come before ParseLevel.
		Obj::RegisterProximNodeInterfaces(parser, proxim);
		// The list outlives each world, so lines left by an earlier test are dropped here.
		Reports().clear();
	}
	// Objects go first, while the proximity manager their components reach is still there. The
	// records are then cleared by hand because `sectors` is declared after `proxim` and is
	// therefore destroyed before it.
	~CProximWorld()
	{
		objects.reset();
		proxim.Clear();
	}

	// Parses the level's node array as the game does.
	void ParseLevel()
	{
		// A failed ASSERT returns from this function but not from the test that called it, so
		// callers check for the nodes they need themselves.
		ASSERT_TRUE(manager->AddNodeArray(kArray, true, 0x11, 0x22, false));
		ASSERT_TRUE(parser.QueueArray(Script::GetArray(kArray), 0, 0));
		// QueueArray only puts the array in line; ProcessPending does the work in portions.
		// Looping until the parser is idle means the records exist when ParseLevel returns.
		while (parser.IsBusy())
			parser.ProcessPending();
	}

	// Makes the object called crate, with a trigger of checksum `visitor`. It starts at x = -5,
	// outside the door's box and the pool's ball, so making it starts no visit.
	Obj::CCompositeObject* MakeVisitor()
	{
		return objects->CreateCompositeObject(Script::GetArray(Name("visitor_parts")),
		                                      Script::GetStructure(Name("crate_params")), true);
	}

	// One frame: the object's components, then the proximity update.
	std::vector<std::string> Frame(Obj::CCompositeObject* object, Mth::Vector pos)
	{
		// The position is set first so that both the trigger's update and the proximity update
		// work from it. The reports come back as a copy holding this frame's lines alone, which
		// later frames do not change.
		Reports().clear();
		object->SetPos(pos);
		object->Update();
		proxim.UpdateProxims();
		return Reports();
	}

	// The schedule and the tracker are declared before `objects`, which is given their addresses,
	// so they are destroyed after it.
	ScheduleTest::CScheduleScope scope;
	ObjTest::CMapTracker tracker;
	// The manager the components and node interfaces reach; it goes with the world.
	Obj::CProximManager proxim;
	std::unique_ptr<Obj::CCompositeObjectManager> objects;
	CTestSectors sectors;
};

using Lines = std::vector<std::string>;

// Drives one crate through the volumes frame by frame, then switches a node and the trigger
// directly, kills the crate and releases the array. Each part starts from the position and links
// the part before left behind, so steps cannot be reordered or removed alone.
TEST(Proximity, AVisitorPassesThroughTheLevelsVolumes)
{
	CProximWorld world;
	world.ParseLevel();
	ASSERT_NE(world.proxim.FindProximNode(Name("door")), nullptr);
	ASSERT_NE(world.proxim.FindProximNode(Name("hall")), nullptr) << "a node not created at start still has its record";
	Obj::CCompositeObject* crate = world.MakeVisitor();
	ASSERT_NE(crate, nullptr);

	struct SStep
	{
		const char* title;
		Mth::Vector pos;
		Lines reports;
	};
	// Traced by position: (0.5, 0.2, -0.3) is within 1 of the door's centre on each axis, and x =
	// 3 is past it. (11, 1, 0) lies about 1.41 from the pool's centre, under its radius of 2. At x
	// = 30 the crate stands in the middle of the hall's box, yet the one report is its leaving the
	// pool, since an inactive node makes no visit.
	const SStep steps[] = {
	    {"both wait their first update", At(-5, 0, 0), {}},
	    // The trigger switches on outside everything; the nodes switch on and tell it it is outside.
	    {"the nodes switch on", At(-5, 0, 0), {"door crate/visitor created", "pool crate/visitor created via_pool"}},
	    {"into the box", At(0.5f, 0.2f, -0.3f), {"door crate/visitor inside seen_inside"}},
	    {"still in the box", At(-0.5f, 0, 0), {}},
	    {"out of the box", At(3, 0, 0), {"door crate/visitor"}},
	    {"into the sphere (default type takes the node's triggers)",
	     At(11, 1, 0),
	     {"pool crate/visitor inside via_pool"}},
	    {"the hall is not switched on", At(30, 0, 0), {"pool crate/visitor via_pool"}},
	};
	for (const SStep& step : steps)
		EXPECT_EQ(world.Frame(crate, step.pos), step.reports) << step.title;
	EXPECT_FALSE(world.proxim.IsScriptInside()) << "only while an entering script runs";
	EXPECT_EQ(world.proxim.GetCurrentNode(), 0u);

	// Switching a node on with a visitor inside, and off again.
	Reports().clear();
	// The crate still stands at x = 30 from the last step, so switching the hall on finds it
	// inside at once. The script runs during this call, with no frame in between, and gets both
	// `inside` and `created`.
	EXPECT_TRUE(world.proxim.SetProximNodeActive(Name("hall"), true));
	EXPECT_EQ(Reports(), Lines{"hall crate/visitor inside created seen_inside"});
	Reports().clear();
	// Switching off also reports at once. `destroyed` comes without `inside`, and on_prox takes
	// its outside branch although the crate has not moved.
	EXPECT_TRUE(world.proxim.SetProximNodeActive(Name("hall"), false));
	EXPECT_EQ(Reports(), Lines{"hall crate/visitor destroyed"});
	EXPECT_FALSE(world.proxim.SetProximNodeActive(Name("nowhere"), true));

	// The trigger switched off inside the hall hears nothing (the hall is off); back on, inside the door, it enters.
	EXPECT_EQ(world.Frame(crate, At(0, 0, 0)), Lines{"door crate/visitor inside seen_inside"});
	auto* trigger = static_cast<Obj::CProximTriggerComponent*>(crate->GetComponent(Obj::kProximTriggerType));
	ASSERT_NE(trigger, nullptr);
	Reports().clear();
	// SetActive on a trigger past its countdown takes effect in the call itself: the node it was
	// in hears `destroyed` now, and `inside created` when it comes back on. The list is cleared by
	// hand around each call because Frame is not involved.
	trigger->SetActive(false);
	EXPECT_EQ(Reports(), Lines{"door crate/visitor destroyed"});
	Reports().clear();
	trigger->SetActive(true);
	EXPECT_EQ(Reports(), Lines{"door crate/visitor inside created seen_inside"});

	// Killing the visitor makes it leave; the node keeps no link to it.
	Reports().clear();
	crate->Kill();
	EXPECT_EQ(Reports(), Lines{"door crate/visitor destroyed"});
	// The node must drop its link when the visitor dies, or it would go on holding a visit by an
	// object that is gone.
	EXPECT_TRUE(world.proxim.FindProximNode(Name("door"))->GetLinks().empty());

	// The emitter was made active at parse time; unloading the node array takes every record of its nodes.
	ASSERT_NE(world.proxim.FindEmitterObject(Name("speaker")), nullptr);
	EXPECT_TRUE(world.proxim.FindEmitterObject(Name("speaker"))->IsActive());
	// The assets object is a temporary that lives to the end of this statement, long enough for
	// the one call. Releasing takes the hall's record too, although that node was never created at
	// start.
	NodeAr::CreateNodeArrayAssets(
	    {.nodeArrays = *world.manager, .parser = &world.parser, .proximity = &world.proxim, .objects = {}})
	    ->ReleaseNodes(Script::GetArray(kArray));
	EXPECT_TRUE(world.proxim.Nodes().empty());
	EXPECT_EQ(world.proxim.FindEmitterObject(Name("speaker")), nullptr);
}

// Orphan sweeps: records whose level node is gone, or (emitters) whose node belongs to a given array.
TEST(Proximity, OrphanSweepsTakeTheRecordsOfGoneNodes)
{
	CProximWorld world;
	world.ParseLevel();
	// A record needs a sector shape to be made at all, so the stray gets one. It has no entry in
	// the node array, and that is what makes it an orphan.
	world.sectors.sectors[Name("stray")] = {Box(At(50, 0, 0), At(1, 1, 1))};
	ASSERT_NE(world.proxim.CreateProximNode(Name("stray"), true, nullptr), nullptr);
	ASSERT_NE(world.proxim.CreateEmitterObject(Name("stray"), true, nullptr), nullptr);
	world.proxim.DestroyOrphanProximNodes(world.manager);
	world.proxim.DestroyOrphanEmitters(world.manager);
	EXPECT_EQ(world.proxim.FindProximNode(Name("stray")), nullptr) << "no level node of that name";
	EXPECT_EQ(world.proxim.FindEmitterObject(Name("stray")), nullptr);
	// The door, the pool and the hall stay, since their level nodes are still in the array.
	EXPECT_EQ(world.proxim.Nodes().size(), 3u);
	ASSERT_NE(world.proxim.FindEmitterObject(Name("speaker")), nullptr);
	// With an array name the sweep has another rule: it takes emitters whose node belongs to that
	// array even though the array is still loaded. The speaker survived the plain sweep above and
	// goes now.
	world.proxim.DestroyOrphanEmitters(world.manager, kArray);
	EXPECT_EQ(world.proxim.FindEmitterObject(Name("speaker")), nullptr) << "its node belongs to that array";
	ASSERT_TRUE(world.manager->RemoveNodeArray(kArray));
	// With the array removed from the manager the three remaining nodes have no level node any
	// more, so the same call that spared them before now takes them.
	world.proxim.DestroyOrphanProximNodes(world.manager);
	EXPECT_TRUE(world.proxim.Nodes().empty());
}

// A new node waits two updates before it applies its active state. SetActive during the wait only
// stores a wish, and the last one stored replaces the starting value: a node started active with
// the wishes on, then off, ends up inactive.
TEST(Proximity, DeferredActivationTakesTheLastWish)
{
	struct SCase
	{
		const char* title;
		bool startActive;
		std::vector<bool> wishes; // SetActive calls during the deferral
		bool activeAfter;
	};
	const SCase cases[] = {
	    {"started active", true, {}, true},
	    {"started inactive", false, {}, false},
	    {"switched on while waiting", false, {true}, true},
	    {"on then off while waiting", true, {true, false}, false},
	};
	for (const SCase& c : cases)
	{
		// Each case has a world of its own and does not parse the level, so the door is the one
		// name that waits and the pending counts are exactly 1 and then 0.
		CProximWorld world;
		Obj::CProximNode* node = world.proxim.CreateProximNode(Name("door"), c.startActive, nullptr);
		ASSERT_NE(node, nullptr) << c.title;
		for (const bool wish : c.wishes)
			node->SetActive(wish);
		world.proxim.UpdateProxims();
		EXPECT_FALSE(node->IsActive()) << c.title << ": one update is not enough";
		EXPECT_EQ(world.proxim.PendingNames().size(), 1u) << c.title;
		world.proxim.UpdateProxims();
		EXPECT_EQ(node->IsActive(), c.activeAfter) << c.title;
		// The name leaves the pending list when the wait ends, also for a node that stays
		// inactive.
		EXPECT_TRUE(world.proxim.PendingNames().empty()) << c.title;
	}
}

TEST(Proximity, SwitchesSkipsAndScriptFunctions)
{
	CProximWorld world;
	world.proxim.CreateProximNode(Name("door"), true, nullptr);
	// Disabled: nothing advances; enabled with a skip count: that many updates pass first.
	world.proxim.Disable();
	// Two updates would have ended the node's wait had they counted. The defer count still being 2
	// shows that a disabled manager does not advance it.
	world.proxim.UpdateProxims();
	world.proxim.UpdateProxims();
	EXPECT_EQ(world.proxim.FindProximNode(Name("door"))->GetDeferCount(), 2);
	// The parameter is keyed by a raw checksum in place of a name. Its value of 1 becomes the skip
	// count read back below.
	const std::unique_ptr<Script::CStruct> skip = world.Params("#0x9E1F4C6C = 1");
	ASSERT_STREQ(Obj::ProximScriptFunctionRows()[3].name, "ProximEnable");
	EXPECT_TRUE(world.proxim.ProximEnable(skip.get(), nullptr));
	EXPECT_EQ(world.proxim.GetSkipCount(), 1);
	// This update uses up the skip and leaves the defer count at 2; the next one is the first to
	// count and brings it to 1.
	world.proxim.UpdateProxims();
	EXPECT_EQ(world.proxim.FindProximNode(Name("door"))->GetDeferCount(), 2);
	world.proxim.UpdateProxims();
	EXPECT_EQ(world.proxim.FindProximNode(Name("door"))->GetDeferCount(), 1);

	// Run from scripts: Inside fails outside an action, GetProximNodeName answers 0, ProximCleanup removes the nodes.
	world.Load("script probe\n if Inside\n TextOutput inside\n endif\n GetProximNodeName\n TextOutput <...>\n"
	           " ProximDisable\n ProximCleanup\nendscript\n");
	Reports().clear();
	Script::RunScript(Name("probe"), nullptr);
	// A single line proves two things: had Inside succeeded, its TextOutput would have added a
	// line before this one, and the question marks show that no node or visitor was known outside
	// an action.
	EXPECT_EQ(Reports(), Lines{"? ?/?"});
	EXPECT_FALSE(world.proxim.IsEnabled());
	EXPECT_TRUE(world.proxim.Nodes().empty());
	EXPECT_TRUE(world.proxim.PendingNames().empty());
}

TEST(Proximity, VolumesTestPointsAndFindClosestPoints)
{
	const float quarter = 3.14159265f / 4.0f;
	// The box reaches 2 along its own x and 1 along y and z, and is turned by 45 degrees, so a
	// test that ignored the rotation would get the cases below wrong.
	const Obj::SProximVolume box = Obj::MakeProximVolume(Box(At(0, 0, 0), At(2, 1, 1), quarter));
	Mth::Matrix turn;
	Mth::CreateRotateYMatrix(turn, quarter);
	// Gives the point `distance` along one of the box's turned axes, taken from the rotation
	// matrix itself, so the cases do not depend on which way a positive yaw turns. A scaled axis
	// is a direction, hence w is put back to 1.
	const auto along = [&turn](int axis, float distance)
	{
		Mth::Vector p = turn[axis] * distance;
		p.w = 1.0f;
		return p;
	};
	const Obj::SProximVolume sphere = Obj::MakeProximVolume(Sphere(At(5, 0, 0), 1.0f));
	const Obj::SProximVolume capsule = Obj::MakeProximVolume(Capsule(At(0, 0, 10), At(0, 4, 10), 1.0f));
	struct SCase
	{
		const char* title;
		const Obj::SProximVolume& volume;
		Mth::Vector point;
		bool inside;
	};
	// Points just past a limit show which test rejects them. World x 1.8 is about 1.27 along each
	// turned axis, within the long half of 2 but past the short half of 1. The sphere's (5.8, 0.8,
	// 0) is within 1 of the centre on each axis yet about 1.13 away, and the cylinder's (0.8, 2,
	// 10.8) is the same distance from its axis.
	const SCase cases[] = {
	    {"box: centre", box, At(0, 0, 0), true},
	    // The long axis (x, 2 either way) turned by 45 degrees about y; the short one (z) 1 either way.
	    {"box: along its turned long axis", box, along(0, 1.8f), true},
	    {"box: along its turned short axis", box, along(2, 0.9f), true},
	    {"box: past its short half-width", box, along(2, 1.1f), false},
	    {"box: along world x, outside the turned box", box, At(1.8f, 0, 0), false},
	    {"box: above", box, At(0, 1.2f, 0), false},
	    {"sphere: near the surface", sphere, At(5.9f, 0, 0), true},
	    {"sphere: in its bounds, outside the ball", sphere, At(5.8f, 0.8f, 0), false},
	    {"cylinder: on the axis", capsule, At(0, 2, 10), true},
	    {"cylinder: beside the axis", capsule, At(0.9f, 3.9f, 10), true},
	    {"cylinder: past the end cap", capsule, At(0, 4.5f, 10), false},
	    {"cylinder: too far out", capsule, At(0.8f, 2, 10.8f), false},
	};
	for (const SCase& c : cases)
		EXPECT_EQ(c.volume.Contains(c.point), c.inside) << c.title;

	struct SClosest
	{
		const char* title;
		const Obj::SProximVolume& volume;
		Mth::Vector point;
		Mth::Vector closest;
	};
	// A point outside is pulled to the nearest surface point. From x = 8 the sphere about x = 5
	// with radius 1 gives x = 6; beside the cylinder, x = 3 is pulled in to the radius of 1 and
	// keeps its height; beyond its end, y = 9 is held at 4. The box's turn about y does not affect
	// a point straight above it.
	const SClosest closest[] = {
	    {"sphere: outside", sphere, At(8, 0, 0), At(6, 0, 0)},
	    {"sphere: inside is itself", sphere, At(5.5f, 0, 0), At(5.5f, 0, 0)},
	    {"cylinder: beyond the end", capsule, At(0, 9, 10), At(0, 4, 10)},
	    {"cylinder: to the side", capsule, At(3, 1, 10), At(1, 1, 10)},
	    {"box: above the centre", box, At(0, 5, 0), At(0, 1, 0)},
	};
	for (const SClosest& c : closest)
	{
		const Mth::Vector got = c.volume.ClosestPoint(c.point);
		EXPECT_NEAR(got.x, c.closest.x, 1e-4f) << c.title;
		EXPECT_NEAR(got.y, c.closest.y, 1e-4f) << c.title;
		EXPECT_NEAR(got.z, c.closest.z, 1e-4f) << c.title;
	}
}

TEST(Proximity, ClustersHoldNodesWithinAHundredUnits)
{
	CProximWorld world;
	// The half width of 1 counts towards the cluster's size: a starts at -1 and b ends at 61,
	// which gives the 62 used below.
	world.sectors.sectors[Name("a")] = {Box(At(0, 0, 0), At(1, 1, 1))};
	world.sectors.sectors[Name("b")] = {Box(At(60, 0, 60), At(1, 1, 1))};
	world.sectors.sectors[Name("c")] = {Box(At(71, 0, 0), At(1, 1, 1))};
	world.sectors.sectors[Name("far")] = {Box(At(500, 0, 0), At(1, 1, 1))};
	for (const char* name : {"a", "b", "c", "far"})
		ASSERT_NE(world.proxim.CreateProximNode(Name(name), true, nullptr), nullptr) << name;
	// a and b: a diagonal of 62 x 62 is within 100; c stretches it to 73 x 62 (96) and joins too; far does not.
	ASSERT_EQ(world.proxim.Clusters().size(), 2u);
	// The newest cluster stands at the front of the list: far was created last and needed one of
	// its own, so the older cluster of three is at the back.
	EXPECT_EQ(world.proxim.Clusters().back()->members.size(), 3u);
	EXPECT_EQ(world.proxim.Clusters().front()->members.size(), 1u);
	EXPECT_TRUE(world.proxim.DestroyProximNode(Name("far")));
	EXPECT_EQ(world.proxim.Clusters().size(), 1u) << "a cluster goes with its last member";
	EXPECT_FALSE(world.proxim.DestroyProximNode(Name("far")));
	EXPECT_EQ(world.proxim.FindProximNode(Name("b"))->GetName(), Name("b"));
}

TEST(Proximity, NodesWithoutASectorOrInPhantomModeAreNotMade)
{
	{
		CProximWorld world;
		// The default world is in volume mode and has sectors, so the one thing wrong here is that
		// no sector has this name.
		EXPECT_EQ(world.proxim.CreateProximNode(Name("nosector"), true, nullptr), nullptr);
		EXPECT_EQ(world.proxim.CreateEmitterObject(Name("nosector"), true, nullptr), nullptr);
		Obj::CProximManager bare;
		LogTest::CLogCapture log;
		// This manager never got SetSectors, which is a different failure from an unknown name and
		// logs its own message.
		EXPECT_EQ(bare.CreateProximNode(Name("door"), true, nullptr), nullptr);
		EXPECT_TRUE(log.Contains("no scene sectors are available"));
	}
	// Without the volume-mode global the level is in phantom mode, which needs physics.
	CProximWorld world(kLevel);
	LogTest::CLogCapture log;
	// The door and the pool do have sector shapes, so here the refusal comes from the mode
	// together with services that provide no physics.
	EXPECT_EQ(world.proxim.CreateProximNode(Name("door"), true, nullptr), nullptr);
	EXPECT_EQ(world.proxim.CreateEmitterObject(Name("pool"), true, nullptr), nullptr);
	EXPECT_TRUE(log.Contains("physics phantoms of proximity nodes: not built in this version"));
	Obj::CProximTriggerComponent trigger;
	trigger.InitFromStructure(nullptr);
	EXPECT_TRUE(log.Contains("physics bodies of proximity triggers: not built in this version"));
}

// Phantom mode: the physics service keeps the nodes' phantoms and the triggers' bodies and reports their overlaps,
// which the update turns into visits.
class CPhantomPhysics final : public Obj::IObjectPhysics
{
public:
	Host::PhysicsBody* GetCollidableOfObject(uint32_t) override { return nullptr; }
	Host::PhysicsRef<Host::PhysicsShape> GetCollisionShapeOfName(uint32_t, Ass::CAssetHandle&) override { return {}; }
	// Stands in for the physics world by accepting each request and writing it down by name. Adds,
	// sizes and drops share one list, so a test can also check the order between nodes and
	// triggers.
	bool AddProximPhantom(uint32_t node) override
	{
		calls.push_back("phantom " + NameOf(node));
		return true;
	}
	bool SizeTriggerBody(uint32_t object, float) override
	{
		calls.push_back("size " + NameOf(object));
		return true;
	}
	void MoveTriggerBody(uint32_t, const Mth::Vector& position) override { moved = position; }
	void RemoveTriggerBody(uint32_t object) override { calls.push_back("drop body " + NameOf(object)); }
	void RemoveProximPhantom(uint32_t node) override { calls.push_back("drop phantom " + NameOf(node)); }
	// Hands the queued overlaps over once and empties the queue. Without the clear, a begin set
	// for one frame would be reported again in the next.
	void TakeProximOverlaps(std::vector<SProximOverlap>& out) override
	{
		out.insert(out.end(), overlaps.begin(), overlaps.end());
		overlaps.clear();
	}
	// Answers for the one pair a test has set up and fails for others without touching `out`,
	// which is what makes a node fall back on its own position.
	bool GetPhantomClosestPoint(uint32_t node, uint32_t object, Mth::Vector* out) override
	{
		if (node != closestNode || object != closestObject)
			return false;
		*out = closest;
		return true;
	}

	std::vector<std::string> calls;
	std::vector<SProximOverlap> overlaps;
	Mth::Vector moved;
	uint32_t closestNode = 0;
	uint32_t closestObject = 0;
	Mth::Vector closest;
};

TEST(Proximity, PhantomModeTurnsTheReportedOverlapsIntoVisits)
{
	// The physics and the null services are declared before the world that is given them, so they
	// are still alive while its destructor clears nodes and objects.
	CPhantomPhysics physics;
	Obj::SNullObjectServices nulls;
	const Obj::SObjectServices services{nulls.view,
	                                    physics,
	                                    nulls.feelers,
	                                    nulls.lights,
	                                    nulls.screenElements,
	                                    nulls.skeletons,
	                                    nulls.cameras,
	                                    nulls.models,
	                                    Obj::LibraryObjectClock(),
	                                    nulls.dynamicLights,
	                                    nulls.lightVolumes};
	CProximWorld world(kLevel, services);
	world.ParseLevel();
	ASSERT_NE(world.proxim.FindProximNode(Name("door")), nullptr);
	// Looks for the call anywhere in the list, because parsing makes other nodes besides the door
	// and their order is not the point here.
	EXPECT_NE(std::find(physics.calls.begin(), physics.calls.end(), "phantom door"), physics.calls.end());
	Obj::CCompositeObject* crate = world.MakeVisitor();
	ASSERT_NE(crate, nullptr);
	EXPECT_NE(std::find(physics.calls.begin(), physics.calls.end(), "size crate"), physics.calls.end());
	// Two frames let the nodes and the trigger finish their wait, so the steps below start with
	// both switched on.
	world.Frame(crate, At(-5, 0, 0));
	world.Frame(crate, At(-5, 0, 0));

	struct SStep
	{
		const char* title;
		std::vector<Obj::IObjectPhysics::SProximOverlap> overlaps;
		Lines reports;
	};
	const uint32_t crateId = Name("crate");
	// Each overlap names the object, the node and whether it begins. The crate stands at x = 0.5,
	// within the door's box, in every step, yet it enters and leaves as the service says: in
	// phantom mode the reported overlaps decide, not the position. Later steps rely on the link
	// the earlier ones made or ended.
	const SStep steps[] = {
	    {"an overlap begins", {{crateId, Name("door"), true}}, {"door crate/visitor inside seen_inside"}},
	    {"a second begin of the same pair is no new visit", {{crateId, Name("door"), true}}, {}},
	    {"it ends", {{crateId, Name("door"), false}}, {"door crate/visitor"}},
	    {"an end without a begin is nothing", {{crateId, Name("door"), false}}, {}},
	    {"an emitter is no proximity node", {{crateId, Name("speaker"), true}}, {}},
	    {"an unknown object", {{Name("ghost"), Name("door"), true}}, {}},
	};
	for (const SStep& step : steps)
	{
		physics.overlaps = step.overlaps;
		EXPECT_EQ(world.Frame(crate, At(0.5f, 0, 0)), step.reports) << step.title;
	}
	EXPECT_EQ(physics.moved, At(0.5f, 0, 0)) << "the trigger's body follows its object";

	// The closest point of a node is its phantom's to the object's trigger; the node's position when the service
	// finds none.
	const Obj::CProximNode* door = world.proxim.FindProximNode(Name("door"));
	physics.closestNode = Name("door");
	physics.closestObject = crateId;
	physics.closest = At(1, 2, 3);
	// The service knows the pair of door and crate, so its point is passed on unchanged. For the
	// ghost it fails and the node's position is returned, not the point that was asked about.
	EXPECT_EQ(door->GetClosestPoint(crateId, At(9, 9, 9)), At(1, 2, 3));
	EXPECT_EQ(door->GetClosestPoint(Name("ghost"), At(9, 9, 9)), door->GetPos());

	// A destroyed node drops its phantom; a killed visitor its body.
	physics.calls.clear();
	EXPECT_TRUE(world.proxim.DestroyProximNode(Name("door")));
	crate->Kill();
	// Compared as a whole list after a clear, so a body or phantom dropped twice, or in the other
	// order, would fail.
	EXPECT_EQ(physics.calls, (Lines{"drop phantom door", "drop body crate"}));
}

// The level is not parsed, so the pool's name has a sector but no proximity node. That lets the
// test show that an emitter of this name is found only through the emitter calls and joins no
// cluster.
TEST(Proximity, EmittersKeepTheirVolumeApartFromTheNodes)
{
	CProximWorld world;
	Obj::CEmitterObject* emitter = world.proxim.CreateEmitterObject(Name("pool"), false, nullptr);
	ASSERT_NE(emitter, nullptr);
	EXPECT_EQ(world.proxim.FindEmitterObject(Name("pool")), emitter);
	EXPECT_TRUE(world.proxim.IsEmitterObject(emitter));
	EXPECT_EQ(world.proxim.FindProximNode(Name("pool")), nullptr);
	EXPECT_TRUE(world.proxim.Clusters().empty());
	EXPECT_FALSE(emitter->IsActive());
	// No update runs between this call and the check, so an emitter switches at once, where a new
	// proximity node would wait.
	EXPECT_TRUE(world.proxim.SetEmitterActive(Name("pool"), true));
	EXPECT_TRUE(emitter->IsActive());
	// The point is straight above the pool's centre, 5 up, so the nearest point of a ball of
	// radius 2 is at y = 2.
	const Mth::Vector near = emitter->GetClosestPoint(0, At(10, 5, 0));
	EXPECT_NEAR(near.y, 2.0f, 1e-4f);
	EXPECT_TRUE(world.proxim.DestroyEmitterObject(Name("pool")));
	EXPECT_FALSE(world.proxim.DestroyEmitterObject(Name("pool")));
	EXPECT_FALSE(world.proxim.SetEmitterActive(Name("pool"), true));
}

// The faults: capacities, a missing action, and a node destroyed by its own action.
TEST(Proximity, CapacitiesAreChecked)
{
	CProximWorld world;
	// Hundreds of made-up names follow, and each needs a sector shape or its node would be refused
	// for that reason and not for the limit.
	world.sectors.anyName = true;
	// A skip count keeps every update from advancing, so the names pile up to the limit.
	world.proxim.Enable(100000);
	for (int i = 0; i < Obj::kMaxPendingNames; ++i)
	{
		ASSERT_NE(world.proxim.CreateProximNode(Name(("n" + std::to_string(i)).c_str()), true, nullptr), nullptr) << i;
	}
	LogTest::CLogCapture log;
	EXPECT_EQ(world.proxim.CreateProximNode(Name("one_more"), true, nullptr), nullptr);
	EXPECT_TRUE(log.Contains("800 nodes already wait"));
	EXPECT_EQ(world.proxim.PendingNames().size(), static_cast<size_t>(Obj::kMaxPendingNames));

	// At most 51 pending nodes switch on per update once they have waited.
	world.proxim.Enable(0);
	world.proxim.UpdateProxims();
	world.proxim.UpdateProxims();
	// The first update only counts the wait down. In the second the nodes are all due, but 51 are
	// taken, which leaves 749 of the 800 in line.
	EXPECT_EQ(world.proxim.PendingNames().size(), static_cast<size_t>(Obj::kMaxPendingNames - 51));

	// Nine trigger types per node, eight checksums per trigger.
	world.LoadCompiled("many = { type = [ t1 t2 t3 t4 t5 t6 t7 t8 t9 t10 ] }\n"
	                   "trigger_many = { trigger_checksum = [ t1 t2 t3 t4 t5 t6 t7 t8 t9 ] }\n",
	                   "levels\\z_t\\many.qb");
	// This creation depends on the updates above: while the pending list was full, a new node
	// would have been refused. The ten types then lose their last entry, so t9 ends the kept list.
	Obj::CProximNode* node = world.proxim.CreateProximNode(Name("many"), true, Script::GetStructure(Name("many")));
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->GetTriggerTypes().size(), 9u);
	EXPECT_EQ(node->GetTriggerTypes().back(), Name("t9"));
	EXPECT_TRUE(log.Contains("lists 10 trigger types; only the first 9 are kept"));
	Obj::CProximTriggerComponent trigger;
	trigger.InitFromStructure(Script::GetStructure(Name("trigger_many")));
	// Nine checksums were listed and eight are held; the trigger keeps what fits and does not
	// reject the whole list. Adding one more by hand fails in the same way.
	EXPECT_EQ(trigger.GetChecksums().size(), 8u);
	EXPECT_FALSE(trigger.AddChecksum(Name("t10")));
	EXPECT_TRUE(log.Contains("holds 8 trigger checksums already"));
}

TEST(Proximity, AMissingActionIsNoAction)
{
	// Three ways to have nothing to run: gap_node has an entry for `other` but none for the
	// crate's `visitor`, bare_node has parameters without an action, and strange_node names an
	// action that does not exist.
	const std::string level = std::string(kLevel) + kVolumeMode + R"(
gap_node = { type = [ other visitor ] ProximActions = { other = { action = RunScript } } }
bare_node = { type = visitor ProximActions = { visitor = { params = { ProximScript = on_pool } } } }
strange_node = { type = visitor ProximActions = { visitor = { action = DanceAround } } }
)";
	CProximWorld world(level);
	for (const char* name : {"gap_node", "bare_node", "strange_node"})
	{
		world.sectors.sectors[Name(name)] = {Box(At(0, 0, 0), At(1, 1, 1))};
		ASSERT_NE(world.proxim.CreateProximNode(Name(name), true, Script::GetStructure(Name(name))), nullptr);
	}
	Obj::CCompositeObject* crate = world.MakeVisitor();
	LogTest::CLogCapture log;
	// Two frames pass while the nodes and the trigger wait, and by the third they are on with the
	// crate inside each box. None of the frames may report anything.
	for (int frame = 0; frame < 3; ++frame)
		EXPECT_EQ(world.Frame(crate, At(0, 0, 0)), Lines{}) << frame;
	EXPECT_TRUE(log.Contains("has no action for trigger type"));
	// The visit is still recorded when its action is missing, so entering and leaving stay paired
	// for that visitor.
	EXPECT_EQ(world.proxim.FindProximNode(Name("gap_node"))->GetLinks().size(), 1u);
}

TEST(Proximity, AnActionMayDestroyTheNodes)
{
	// `wipe` reports on each run and then removes the nodes, while `wipe_on_leave` does nothing
	// unless it gets `destroyed`. That difference lets the second pair of nodes switch on with the
	// crate inside and survive until one is destroyed.
	const std::string level = std::string(kLevel) + kVolumeMode + R"(
script wipe
  TextOutput <...>
  ProximCleanup
endscript
wipe_node = { type = visitor TriggerScript = wipe }
script wipe_on_leave
  if GotParam destroyed
    TextOutput <...>
    ProximCleanup
  endif
endscript
leave_node = { type = visitor TriggerScript = wipe_on_leave }
)";
	CProximWorld world(level);
	world.sectors.sectors[Name("wipe_node")] = {Box(At(0, 0, 0), At(1, 1, 1))};
	world.sectors.sectors[Name("other_node")] = {Box(At(0.5f, 0, 0), At(1, 1, 1))};
	ASSERT_NE(world.proxim.CreateProximNode(Name("wipe_node"), true, Script::GetStructure(Name("wipe_node"))), nullptr);
	ASSERT_NE(world.proxim.CreateProximNode(Name("other_node"), true, Script::GetStructure(Name("wipe_node"))),
	          nullptr);
	Obj::CCompositeObject* crate = world.MakeVisitor();
	world.Frame(crate, At(-5, 0, 0));
	// Both nodes are due in this frame. The first one's script removes the two of them while the
	// manager is still working through its pending names, so the second must not run: one report,
	// not two.
	EXPECT_EQ(world.Frame(crate, At(-5, 0, 0)).size(), 1u) << "the first node to switch on wipes them all";
	EXPECT_TRUE(world.proxim.Nodes().empty());
	EXPECT_TRUE(world.proxim.PendingNames().empty());
	EXPECT_EQ(world.Frame(crate, At(0, 0, 0)), Lines{});

	// Destroying a node tells its visitor, whose exit script destroys every node, that one included.
	ASSERT_NE(world.proxim.CreateProximNode(Name("wipe_node"), true, Script::GetStructure(Name("leave_node"))),
	          nullptr);
	ASSERT_NE(world.proxim.CreateProximNode(Name("other_node"), true, Script::GetStructure(Name("leave_node"))),
	          nullptr);
	// At the origin the crate is in both boxes, since the second covers x from -0.5 to 1.5. Two
	// frames end the wait and link it to both nodes.
	world.Frame(crate, At(0, 0, 0));
	world.Frame(crate, At(0, 0, 0));
	ASSERT_NE(world.proxim.FindProximNode(Name("other_node")), nullptr);
	ASSERT_TRUE(world.proxim.FindProximNode(Name("other_node"))->IsActive());
	Reports().clear();
	EXPECT_TRUE(world.proxim.DestroyProximNode(Name("wipe_node")));
	// Destroying wipe_node runs its leaving script, whose cleanup destroys other_node and so runs
	// the script a second time. The cleanups nested in these runs must not tell the crate again,
	// or there would be more than two lines.
	EXPECT_EQ(Reports().size(), 2u) << "the visitor leaves each node once";
	EXPECT_TRUE(world.proxim.Nodes().empty());
}

TEST(Proximity, ProximObjectNodesMakeAnObjectPerVisitor)
{
	const std::string level = std::string(kLevel) + kVolumeMode + R"(
spawner = { type = visitor ProximObject pos = (3.0, 4.0, 5.0) }
)";
	CProximWorld world(level);
	const uint32_t spawner = Name("spawner");
	// The volume sits at the origin while the node's `pos` is (3, 4, 5), so the test can tell
	// where the visit happens from where the object is made.
	world.sectors.sectors[spawner] = {Box(At(0, 0, 0), At(1, 1, 1))};
	ASSERT_NE(world.proxim.CreateProximNode(spawner, true, Script::GetStructure(spawner)), nullptr);
	Obj::CCompositeObject* crate = world.MakeVisitor();
	world.Frame(crate, At(-5, 0, 0));
	world.Frame(crate, At(-5, 0, 0));
	// The identifier is the 32-bit sum of the two checksums and wraps on overflow. The node is on
	// by now but the crate is outside, so nothing has been made.
	EXPECT_EQ(world.tracker.GetObject(Name("crate") + spawner), nullptr);
	world.Frame(crate, At(0, 0, 0));
	Obj::CObject* made = world.tracker.GetObject(Name("crate") + spawner);
	ASSERT_NE(made, nullptr) << "the visitor's identifier plus the node name";
	// z = 5 comes from the node's `pos`; the crate is at z = 0.
	EXPECT_EQ(static_cast<Obj::CCompositeObject*>(made)->GetPos().z, 5.0f);
	world.Frame(crate, At(5, 0, 0));
	// Leaving kills the made object. It is read through the pointer from before, so this check
	// relies on a killed object still being in memory when the frame returns.
	EXPECT_TRUE(made->IsDead());
}

TEST(ProximTrigger, ChecksumsCountdownAndMembers)
{
	CProximWorld world;
	world.LoadCompiled("plain = { }\nnamed = { trigger_checksum = visitor Inactive }\n", "levels\\z_t\\named.qb");
	struct SCase
	{
		const char* title;
		const char* params;
		uint32_t checksum;
		bool activeAfterTwo;
	};
	const SCase cases[] = {
	    {"by default the object's identifier", "plain", Name("crate"), true},
	    {"one checksum, made inactive", "named", Name("visitor"), false},
	};
	for (const SCase& c : cases)
	{
		// The object is put together by hand in the order the trigger needs: the identifier is set
		// and the component attached before InitFromStructure, because with no trigger_checksum
		// the object's identifier becomes the checksum.
		Obj::CCompositeObject* object = world.objects->CreateEmptyCompositeObject();
		object->SetID(Name("crate"));
		auto* trigger = new Obj::CProximTriggerComponent();
		object->AddComponent(trigger);
		trigger->InitFromStructure(Script::GetStructure(Name(c.params)));
		EXPECT_EQ(trigger->GetChecksums().size(), 1u) << c.title;
		EXPECT_EQ(trigger->GetChecksums()[0], c.checksum) << c.title;
		// Like a node, a trigger stays off through its first update and takes its wanted state on
		// the second. `Inactive` in the parameters sets that wanted state to off.
		trigger->Update();
		EXPECT_FALSE(trigger->IsActive()) << c.title;
		trigger->Update();
		EXPECT_EQ(trigger->IsActive(), c.activeAfterTwo) << c.title;
		// The next case uses the same identifier, so this object is removed before that one is
		// made.
		Obj::DestroyObject(object);
	}

	// This trigger has no owner. Its parameters name a checksum, so no object's identifier is
	// needed.
	Obj::CProximTriggerComponent trigger;
	trigger.InitFromStructure(Script::GetStructure(Name("named")));
	// Calls a member through the table's handler, so the tests also cover the entry's name and its
	// parameter reading. The parameter structure is a temporary that lives until the handler
	// returns. A name not in the table fails the test instead of passing as an ordinary false.
	const auto member = [&trigger, &world](uint32_t name, const char* args)
	{
		for (const Script::SMemberEntry& entry : Obj::CProximTriggerComponent::MemberTable())
			if (entry.method == name)
				return entry.handler(static_cast<Obj::CBaseComponent*>(&trigger), world.Params(args).get(), nullptr);
		ADD_FAILURE() << "no member " << std::hex << name;
		return false;
	};
	// A wish during the countdown is what applies when it ends.
	EXPECT_TRUE(member(Name("ProximTrigger_SetActive"), "Active = 1"));
	trigger.Update();
	trigger.Update();
	EXPECT_TRUE(trigger.IsActive());
	EXPECT_TRUE(member(Name("ProximTrigger_AddTriggerChecksum"), "bell"));
	EXPECT_TRUE(member(Name("ProximTrigger_AddTriggerChecksum"), "chime"));
	// A checksum is held once: adding it again returns false and leaves the list as it was, just
	// as removing one that is not there does.
	EXPECT_FALSE(member(Name("ProximTrigger_AddTriggerChecksum"), "chime"));
	EXPECT_TRUE(member(Name("ProximTrigger_RemoveTriggerChecksum"), "bell"));
	EXPECT_FALSE(member(Name("ProximTrigger_RemoveTriggerChecksum"), "bell"));
	const std::vector<uint32_t> left(trigger.GetChecksums().begin(), trigger.GetChecksums().end());
	EXPECT_EQ(left, (std::vector<uint32_t>{Name("visitor"), Name("chime")}))
	    << "the last takes the removed one's place";
	EXPECT_TRUE(member(Name("ProximTrigger_SetSize"), "2.0")) << "volume mode: no body";
}

TEST(ObjectProximity, RadiiAreStoredSquared)
{
	CProximWorld world;
	Obj::CObjectProximityComponent component;
	const auto member = [&component, &world](const char* name, const char* args)
	{
		for (const Script::SMemberEntry& entry : Obj::CObjectProximityComponent::MemberTable())
			if (entry.method == Name(name))
				return entry.handler(static_cast<Obj::CBaseComponent*>(&component), world.Params(args).get(), nullptr);
		ADD_FAILURE() << "no member " << name;
		return false;
	};
	struct SCase
	{
		const char* member;
		const char* args;
		// A pointer to member lets one table cover the different radii and read back the field
		// each setter should have changed.
		float Obj::CObjectProximityComponent::*radius;
		float expected;
	};
	// The rows share one component and run in order. The empty call in the second row succeeds and
	// keeps the 9 from the first; the last row, with IfZero, keeps 4 because the attention radius
	// is no longer zero.
	const SCase cases[] = {
	    {"Obj_SetInnerRadius", "3.0", &Obj::CObjectProximityComponent::innerRadius, 9.0f},
	    {"Obj_SetInnerRadius", "", &Obj::CObjectProximityComponent::innerRadius, 9.0f},
	    {"Obj_SetOuterRadius", "4.0", &Obj::CObjectProximityComponent::outerRadius, 16.0f},
	    {"Obj_SetInnerAvoidRadius", "5.0", &Obj::CObjectProximityComponent::innerAvoidRadius, 25.0f},
	    {"Obj_SetOuterAvoidRadius", "6.0", &Obj::CObjectProximityComponent::outerAvoidRadius, 36.0f},
	    {"Obj_SetAttentionRadius", "2.0", &Obj::CObjectProximityComponent::attentionRadius, 4.0f},
	    {"Obj_SetAttentionRadius", "3.0 IfZero", &Obj::CObjectProximityComponent::attentionRadius, 4.0f},
	};
	for (const SCase& c : cases)
	{
		EXPECT_TRUE(member(c.member, c.args)) << c.member << " " << c.args;
		EXPECT_EQ(component.*c.radius, c.expected) << c.member << " " << c.args;
	}
	EXPECT_FALSE(member("Obj_ObjectInAttentionRadius", ""));
	// The two probes sit on either side of the limit: 129999 squared is 16,899,740,001 and fails,
	// 130000 squared is 16,900,000,000 and passes. The gap is far wider than a float's step at
	// that size, so rounding cannot blur it.
	EXPECT_TRUE(member("Obj_SetAttentionRadius", "129999.0"));
	EXPECT_FALSE(member("Obj_ObjectInAttentionRadius", ""));
	EXPECT_TRUE(member("Obj_SetAttentionRadius", "130000.0"));
	EXPECT_TRUE(member("Obj_ObjectInAttentionRadius", ""));
}

TEST(ObjectProximity, UpdateSendsTheRadiusEventsToItsOwner)
{
	class CRecorder final : public Obj::CEventListener
	{
	public:
		CRecorder() : CEventListener(kTargetedEvents) {}
		// Keeps the names in the order they arrive, and only for events aimed at the crate, so an
		// event sent to another target would show up as a missing line.
		void OnEvent(Obj::CEvent& event) override
		{
			for (const char* name : {"ObjectInRadius", "AnyObjectInRadius", "ObjectOutOfRadius", "ObjectInAvoidRadius",
			                         "ObjectOutOfAvoidRadius", "ObjectInAttentionRadius", "ObjectOutOfAttentionRadius"})
				if (Name(name) == event.GetType() && event.GetTarget() == Name("crate"))
					seen.push_back(name);
		}
		Lines seen;
	};
	struct SCase
	{
		const char* title;
		float Obj::CObjectProximityComponent::*radius;
		float squared;
		Lines events;
	};
	using C = Obj::CObjectProximityComponent;
	// The rows place each squared radius below, at or above this distance. The test makes no
	// second object, so the events follow from the radius and this constant.
	const float far = Obj::kObjectProximityDistanceSqr;
	// Inner radii send their events when they reach the distance, equality included; outer radii
	// send theirs when they fall short of it. The attention radius sends one of two events
	// depending on the side, and a radius of zero sends none.
	const SCase cases[] = {
	    {"no radius", &C::innerRadius, 0.0f, {}},
	    {"inner radius reaches the distance", &C::innerRadius, far, {"ObjectInRadius", "AnyObjectInRadius"}},
	    {"inner radius short of it", &C::innerRadius, 100.0f, {}},
	    {"outer radius within it", &C::outerRadius, 100.0f, {"ObjectOutOfRadius"}},
	    {"outer radius past it", &C::outerRadius, far * 2.0f, {}},
	    {"inner avoid radius reaches it", &C::innerAvoidRadius, far, {"ObjectInAvoidRadius"}},
	    {"outer avoid radius within it", &C::outerAvoidRadius, 25.0f, {"ObjectOutOfAvoidRadius"}},
	    {"attention radius short of it", &C::attentionRadius, 25.0f, {"ObjectOutOfAttentionRadius"}},
	    {"attention radius reaches it", &C::attentionRadius, far, {"ObjectInAttentionRadius"}},
	};
	ScheduleTest::CScheduleScope scope;
	// The manager and each recorder are given this same tracker, which is how the component's
	// events reach the recorder. It is declared outside the block so that it outlives the manager.
	Obj::CTracker tracker;
	{
		Obj::CCompositeObjectManager manager(Obj::NullObjectServices(), &tracker, &scope.schedule);
		for (const SCase& c : cases)
		{
			Obj::CCompositeObject* object = manager.CreateEmptyCompositeObject();
			object->SetID(Name("crate"));
			auto* component = new Obj::CObjectProximityComponent();
			object->AddComponent(component);
			// Written straight to the field, already squared, because the setters would square it
			// again.
			component->*c.radius = c.squared;
			// A new recorder for each case starts with an empty list, and it is registered before
			// the update so that no event is missed.
			CRecorder recorder;
			ASSERT_TRUE(recorder.Register(&tracker, nullptr));
			component->Update();
			EXPECT_EQ(recorder.seen, c.events) << c.title;
			Obj::DestroyObject(object);
		}
	}
}

} // namespace ProximTests
