// Composite objects from scripts: creation from compiled component arrays, the composite script functions, and
// the "CompositeObject" member functions against hand-computed results.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../composite/composite_test_util.h"
#include "../model/object_test_util.h"
#include "../model/script_runner.h"
#include "gel/scripting/values/array.h"
#include "log_capture.h"
#include "objects/composite/composite_members.h"
#include "objects/model/object_members.h"
#include "objects/model/object_tracker.h"
#include "objects/system/composite_script_functions.h"
#include "objects/system/object_system.h"
#include "spawn_test_util.h"

namespace CompositeScriptTests
{

using namespace CompositeTest;
using Obj::CCompositeObject;

using ObjTest::Captured;
using ObjTest::CaptureParams;

// A script world with the composite functions and member tables, a tracker, and the composite-object manager of an
// object system of its own (whose functions these are, over its own schedule) knowing the test component types, and
// the nodes "stage_node" and "other_node". The object "caller" stands on the node "stage_node".
class CCompositeScriptWorld : public ObjTest::CScriptRunner<SpawnTest::CSpawnWorld>
{
public:
	// Collisions and cameras come from `feelers` and `view` (null: the null ones).
	explicit CCompositeScriptWorld(Obj::ICollisionFeelers* feelers = nullptr, Obj::IViewServices* view = nullptr)
	    : objects(Obj::SObjectServices{view != nullptr ? *view : nulls.view, nulls.physics,
	                                   feelers != nullptr ? *feelers : nulls.feelers, nulls.lights,
	                                   nulls.screenElements, nulls.skeletons},
	              tracker)
	{
		// Dump is the tests' window into a running script: put at the end of a script body, it
		// copies that script's parameters into Captured(), where the test reads what earlier calls
		// in the same body left behind.
		const Script::SFunctionRow dump[] = {{"Dump", CaptureParams}};
		EXPECT_TRUE(registry.AddScriptFunctions(Obj::CompositeScriptFunctionRows(), objects.CompositeFunctions()));
		EXPECT_TRUE(registry.AddScriptFunctions(dump));
		// Registering a function gives it an index in the registry, but scripts look names up in
		// the symbol table. This loop joins the two, and the dereferenced FindIndex relies on the
		// registrations above having been done first.
		const std::span<const Script::SFunctionRow> families[] = {Obj::CompositeScriptFunctionRows(), dump};
		for (std::span<const Script::SFunctionRow> rows : families)
		{
			for (const Script::SFunctionRow& row : rows)
				table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
		}
		registry.RegisterMemberFunctions(Script::kObjectClassKey, Obj::ObjectMemberTable(), table);
		registry.RegisterMemberFunctions(Script::kCompositeObjectClassKey, Obj::CompositeObjectMemberTable(), table);
		// Known only by name: offered to the components.
		table.AddMemberFunction(kProbe, Script::kNoMemberEntry);
		// The component types have to be known to the manager before an object with components is
		// created. Ghost is registered without a create function, so it has a name for the log but
		// cannot be made.
		manager = objects.CreateCompositeObjects();
		manager->RegisterComponent(kAlpha, MakeAlpha, nullptr, "Alpha");
		manager->RegisterComponent(kBeta, MakeBeta, nullptr, "Beta");
		manager->RegisterComponent(kGhost, nullptr, nullptr, "Ghost");
		AddPlainNodes(table, objects, "z_t_NodeArray", {"stage_node", "other_node"});
		caller = manager->CreateEmptyCompositeObject();
		caller->SetID(Name("caller"));
		caller->SetNodeName(Name("stage_node"));
		// Captured() and Events() are shared by the worlds of this program, so they are emptied
		// last, once the setup above can no longer add to them. A test that builds a second world
		// loses what the first one captured.
		Captured().Clear();
		Events().clear();
	}

	// Wraps the condition around a Printf and returns the result of Run, which tells whether that
	// Printf was reached. A call that is refused therefore looks the same as a condition that is
	// false; tests that care about the difference also look at the log.
	bool Holds(const std::string& condition, Obj::CObject* object)
	{
		return Run("if " + condition + "\nPrintf\nendif", object);
	}

	// Null both when no object has the identifier and when the object that has it is not a
	// composite one, because the cast fails for a plain CObject.
	CCompositeObject* Find(const char* id) { return dynamic_cast<CCompositeObject*>(tracker.GetObject(Name(id))); }

	Obj::CTracker tracker;
	// Its composite-object manager goes with it, before the tracker.
	Obj::SNullObjectServices nulls;
	// Its initializer takes the null services and the tracker, so both must stay declared above
	// it: members are initialised in the order of declaration and destroyed in the reverse order.
	Obj::CObjectSystem objects;
	// Obtained from the object system in the constructor body, hence null until then; the system
	// keeps it and the world only points to it.
	Obj::CCompositeObjectManager* manager = nullptr;
	CCompositeObject* caller = nullptr;
};

// Two components of different types. Asked for Probe, the one labelled "a" passes the call on and
// "b" handles it, which the first test checks through the events.
constexpr const char* kTwoComponents = "components = [ { component = #0x90000001 label = \"a\" answer = 2 }"
                                       " { component = #0x10000002 label = \"b\" answer = 1 } ]";

TEST(CompositeScripts, ObjectsFromCompiledArraysAnswerMemberCallsThroughTheirComponents)
{
	CCompositeScriptWorld world;
	world.Load("script trig\nendscript\n");
	// The creating script runs on the caller, and the params name no node, so the new object takes
	// over "stage_node". The existence check follows in the same script, which means the object
	// must be findable as soon as the call returns.
	EXPECT_TRUE(world.Run(std::string("CreateCompositeObject ") + kTwoComponents +
	                          " params = { name = crate } triggerscript = trig\n"
	                          "if CompositeObjectExists crate\nPrintf\nendif",
	                      world.caller));
	CCompositeObject* crate = world.Find("crate");
	ASSERT_NE(crate, nullptr);
	EXPECT_TRUE(crate->IsFinalized());
	EXPECT_EQ(Labels(*crate), "a b");
	EXPECT_EQ(crate->GetNodeName(), Name("stage_node")) << "the caller's node";
	ASSERT_NE(crate->GetOwnScriptIfAny(), nullptr);
	EXPECT_TRUE(crate->GetOwnScriptIfAny()->RunsScript(Name("trig")));

	Events().clear();
	// Probe has no entry in a member table, only the marker for a name known to the symbol table,
	// so the call goes to the components in their order. Both record it, since the first does not
	// handle it.
	EXPECT_TRUE(world.Holds("Probe", crate)) << "the second component handles it";
	EXPECT_EQ(Joined(Events()), "probe:a probe:b");
	EXPECT_TRUE(world.Holds("Obj_HasComponent #0x10000002", crate));
	EXPECT_FALSE(world.Holds("Obj_HasComponent #0x30000003", crate));
	EXPECT_TRUE(world.Holds("IsFinalized", crate));
	EXPECT_FALSE(world.Holds("CompositeObjectExists name = nowhere", nullptr));

	// A plain object does not answer the composite table.
	LogTest::CLogCapture log;
	auto* plain = new Obj::CObject;
	plain->SetID(Name("plain"));
	world.manager->RegisterObject(*plain);
	// False alone could also mean an object that is not finalized yet, so the log line is what
	// shows that the call was refused because of the object's class.
	EXPECT_FALSE(world.Holds("IsFinalized", plain));
	EXPECT_TRUE(log.Contains("not composite"));
}

TEST(CompositeScripts, CreationLeavesTheCallersParamsAlone)
{
	CCompositeScriptWorld world;
	// The function is fetched from the registry and called directly rather than from script text,
	// so that the test keeps its own pointer to the params structure and can look at it after the
	// call.
	const std::optional<uint32_t> index = world.registry.Functions().FindIndex(Name("CreateCompositeObject"));
	ASSERT_TRUE(index.has_value());
	const Script::CFunction create = world.registry.GetFunction(*index);

	struct SCase
	{
		const char* title;
		const char* nodeGiven; // null: none
		uint32_t expectedNode;
	};
	const SCase cases[] = {
	    {"the caller's node is added to a copy", nullptr, Name("stage_node")},
	    {"a node given is kept", "other_node", Name("other_node")},
	    {"a node given that does not exist is stored as none", "no_such_node", 0},
	};
	for (const SCase& c : cases)
	{
		auto* shared = new Script::CStruct; // as a global structure named by reference
		shared->AddChecksum(Name("name"), Name("made"));
		if (c.nodeGiven != nullptr)
			shared->AddChecksum(Obj::kNodeNameParam, Name(c.nodeGiven));
		// Counted after the optional node name went in, so it is 1 in the first case and 2 in the
		// others. Had the caller's node been written into the shared structure, the first case
		// would come back as 2.
		const int before = shared->CountComponents();
		auto* components = new Script::CArray;
		components->SetSizeAndType(1, Script::ESymbolType::Structure);
		components->SetStructure(0, new Script::CStruct(Component(kAlpha, "a")));
		Script::CStruct call;
		call.AddArrayPointer(Name("components"), components);
		call.AddStructurePointer(Name("params"), shared);
		Script::CScript script;
		// The script's object is where the default node comes from; without it the first case
		// would have no caller to take "stage_node" from.
		script.SetObject(world.caller);
		EXPECT_TRUE(create(&call, &script)) << c.title;
		EXPECT_EQ(shared->CountComponents(), before) << c.title;
		CCompositeObject* made = world.Find("made");
		ASSERT_NE(made, nullptr) << c.title;
		EXPECT_EQ(made->GetNodeName(), c.expectedNode) << c.title;
		// Each round makes an object with the same identifier, so the previous one must be gone
		// first. Kill alone does not destroy it; that happens in the flush.
		made->Kill();
		world.manager->FlushDeadObjects();
		script.SetObject(nullptr);
	}

	// A component that cannot be made fails the call and leaves no object.
	LogTest::CLogCapture log;
	// The type is registered but has no create function, so this exercises a failure while the
	// object is being built and not an unknown type. The half-made object must not stay findable
	// under its name.
	EXPECT_FALSE(world.Run("CreateCompositeObject components = [ { component = #0x30000003 } ] params = { name = "
	                       "ghostly }\nif CompositeObjectExists ghostly\nPrintf\nendif"));
	EXPECT_EQ(world.Find("ghostly"), nullptr);
	EXPECT_TRUE(log.Contains("Ghost (30000003) cannot be made"));
}

TEST(CompositeScripts, UniqueIdentifiersAndRunningScriptsOnObjects)
{
	constexpr uint32_t k000 = 0x9AAB4B06;
	CCompositeScriptWorld world;
	struct SCase
	{
		const char* call;
		uint32_t expected;
	};
	// The cases share one world and run in this order. The first gets its preferred identifier
	// because nobody has it; the second and third both need a fresh one, and the two must differ.
	const SCase cases[] = {
	    {"GetUniqueCompositeObjectID preferredid = free_id", Name("free_id")},
	    {"GetUniqueCompositeObjectID preferredid = caller", k000}, // taken: a fresh one
	    {"GetUniqueCompositeObjectID", 0xEDAC7B90},
	};
	for (const SCase& c : cases)
	{
		world.Run(std::string(c.call) + "\nDump");
		uint32_t id = 0;
		EXPECT_TRUE(Captured().GetChecksum(Name("uniqueid"), &id)) << c.call;
		EXPECT_EQ(id, c.expected) << c.call;
	}

	// The calling script loses "uniqueid" whether or not the object exists.
	world.Load("script mark\nSetTags marked = 1\nendscript\n");
	// Dump stands after the endif so that it runs whichever way the condition goes. The identifier
	// is set at the start of the same script, so its absence at the end shows that
	// RunScriptOnObject removed it.
	EXPECT_FALSE(world.Run("GetUniqueCompositeObjectID\nif RunScriptOnObject id = nobody mark\nPrintf\nendif\nDump"));
	EXPECT_EQ(Captured().FindNamedComponent(Name("uniqueid")), nullptr);
	EXPECT_TRUE(world.Run("GetUniqueCompositeObjectID\nif RunScriptOnObject id = caller mark\nPrintf\nendif\nDump"));
	EXPECT_EQ(Captured().FindNamedComponent(Name("uniqueid")), nullptr);
	int32_t marked = 0;
	// Run was given no object here, so the tag on the caller shows that the script ran on the
	// object named by id.
	EXPECT_TRUE(world.caller->GetIntegerTag(Name("marked"), &marked));
}

TEST(CompositeScripts, PauseFlushAndComponentTypeCalls)
{
	CCompositeScriptWorld world;
	world.Run(std::string("CreateCompositeObject ") + kTwoComponents + " params = { name = one }");
	world.Run("CreateCompositeObject components = [ { component = #0x90000001 label = \"c\" }"
	          " { component = #0x90000001 label = \"d\" } ] params = { name = two }");
	CCompositeObject* one = world.Find("one");
	CCompositeObject* two = world.Find("two");
	ASSERT_NE(one, nullptr);
	ASSERT_NE(two, nullptr);

	// Pausing stops the objects and not their manager, which still reports itself as enabled.
	EXPECT_TRUE(world.Run("PauseObjects\nif IsCompositeObjectManagerEnabled\nPrintf\nendif"));
	EXPECT_TRUE(one->IsPaused());
	EXPECT_TRUE(two->IsPaused());
	world.Run("UnPauseObjects");
	EXPECT_FALSE(one->IsPaused());

	Events().clear();
	// Object "two" has two components of this type but only its newer one, "d", is probed. In
	// "one", "a" would pass Probe on to "b" in an ordinary member call; here "b" records nothing,
	// so the call goes to the component found and not through the object's list.
	world.Run("RunScriptOnComponentType component = #0x90000001 target = Probe");
	EXPECT_EQ(Joined(Events()), "probe:d probe:a") << "once per object, newest component first";

	// The events are cleared between the kill and the flush, so the two destructions recorded
	// below must come from the flush.
	two->Kill();
	Events().clear();
	world.Run("FlushDeadObjects");
	EXPECT_EQ(Joined(Events()), "destroyed:c destroyed:d");
	EXPECT_EQ(world.Find("two"), nullptr);
}

// Formats a captured vector for comparison as text, with "-" when there is none of that name.
// Adding 0.0f turns a negative zero into a positive one, which would otherwise print as "-0.00"
// and fail the comparison.
std::string Vec(const Script::CStruct& s, const char* name)
{
	Mth::Vector v;
	if (!s.GetVector(Name(name), &v))
		return "-";
	char text[64];
	std::snprintf(text, sizeof text, "(%.2f %.2f %.2f)", v.x + 0.0f, v.y + 0.0f, v.z + 0.0f);
	return text;
}

TEST(CompositeMembers, PositionAndOrientationAgainstHandComputedMatrices)
{
	struct SCase
	{
		const char* body;
		const char* key;
		const char* expected;
	};
	// With at along x and y up, left = up x at = (0, 0, -1).
	const SCase cases[] = {
	    {"Obj_SetOrientation dir = (2.0, 0.0, 0.0)\nObj_GetMatrix", "left", "(0.00 0.00 -1.00)"},
	    {"Obj_SetOrientation dir = (2.0, 0.0, 0.0)\nObj_GetMatrix", "up", "(0.00 1.00 0.00)"},
	    {"Obj_SetOrientation dir = (2.0, 0.0, 0.0)\nObj_GetMatrix", "at", "(1.00 0.00 0.00)"},
	    // Nearly vertical: the auxiliary axis is x, so left = x x at = (0, 0, 1) and up = at x left = (1, 0, 0).
	    {"Obj_SetOrientation dir = (0.0, 3.0, 0.0)\nObj_GetMatrix", "left", "(0.00 0.00 1.00)"},
	    {"Obj_SetOrientation dir = (0.0, 3.0, 0.0)\nObj_GetMatrix", "up", "(1.00 0.00 0.00)"},
	    {"Obj_SetOrientation dir = (2.0, 0.0, 0.0)\nObj_FlipMatrix\nObj_GetMatrix", "at", "(-1.00 0.00 0.00)"},
	    {"Obj_SetOrientation dir = (2.0, 0.0, 0.0)\nObj_FlipMatrix (1.0, 1.0, -1.0)\nObj_GetMatrix", "left",
	     "(0.00 0.00 1.00)"},
	    // left x 1 + up x 2 + at x 3 from (1, 1, 1).
	    {"Obj_SetPosition Position = (1.0, 1.0, 1.0)\nObj_SetOrientation dir = (2.0, 0.0, 0.0)\nMove x = 1 y = 2 "
	     "z = 3\nObj_GetPosition",
	     "pos", "(4.00 3.00 0.00)"},
	    {"Obj_SetVelocity vel = (3.0, 4.0, 0.0)\nObj_GetVelocity", "vel", "(3.00 4.00 0.00)"},
	};
	// A new world for each case keeps one orientation from carrying over into the next. The
	// direction has length 2 or 3 while the expected axes have length 1, so the cases also check
	// that it is normalised. For Move, (0, 0, -1) + (0, 2, 0) + (3, 0, 0) = (3, 2, -1), and from
	// (1, 1, 1) that leads to (4, 3, 0).
	for (const SCase& c : cases)
	{
		CCompositeScriptWorld world;
		world.Run(std::string(c.body) + "\nDump", world.caller);
		EXPECT_EQ(Vec(Captured(), c.key), c.expected) << c.body;
	}
}

// Records the segments it is asked about and hits every one.
class CRecordingFeelers final : public Obj::ICollisionFeelers
{
public:
	// Reporting a hit makes the script condition hold, so the test can tell that the services were
	// asked. The parameters hide the members of the same name, hence the explicit this.
	bool GetCollision(const Mth::Vector& start, const Mth::Vector& end) override
	{
		this->start = start;
		this->end = end;
		return true;
	}
	// Only the latest segment is kept, so it must be read before the next query.
	Mth::Vector start;
	Mth::Vector end;
};

// A current camera at (0, 0, 12) with a view factor of 2.
class CCameraAhead final : public Obj::IViewServices
{
public:
	bool IsAvailable() const override { return true; }
	bool GetCurrentCameraPosition(Mth::Vector* out) override
	{
		*out = Mth::Vector(0.0f, 0.0f, 12.0f, 1.0f);
		return true;
	}
	bool GetCurrentCameraViewFactor(float* out) override
	{
		*out = 2.0f;
		return true;
	}
	// The position asked about is ignored: with a single camera, the closest one is the current
	// one.
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector* out) override
	{
		return GetCurrentCameraPosition(out);
	}
	bool IsModelVisible(Obj::CCompositeObject&) override { return false; }
	int GetNumPlayers() override { return 1; }
};

TEST(CompositeMembers, FeelersAndTheCameraDistanceAskTheManagersServices)
{
	{
		// Without cameras the test does not hold.
		CCompositeScriptWorld dark;
		// The limit of 1000 is generous on purpose: the condition can then fail only for want of a
		// camera and not because of the distance.
		EXPECT_FALSE(dark.Holds("#0x8DE5AEF9 dist = 1000.0", dark.caller));
	}
	// The world's services refer to these two objects, so they are declared before it and outlive
	// it.
	CRecordingFeelers feelers;
	CCameraAhead view;
	CCompositeScriptWorld world(&feelers, &view);
	Mth::Matrix identity;
	// With the identity matrix at the origin, offsets along the object's axes can be read directly
	// as world coordinates.
	world.caller->SetMatrix(identity.Ident());
	world.caller->SetPos(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	struct SCase
	{
		const char* condition;
		Mth::Vector start;
		Mth::Vector end;
	};
	// Up is y, ahead is z, left is x.
	const SCase feelerCases[] = {
	    {"Obj_GetCollision", Mth::Vector(0.0f, 1.0f, 0.0f), Mth::Vector(0.0f, 1.0f, 1.0f)},
	    {"Obj_GetCollision Height = 2.0 Length = 3.0 Down", Mth::Vector(0.0f, 2.0f, 0.0f),
	     Mth::Vector(0.0f, -1.0f, 0.0f)},
	    {"Obj_GetCollision distance = 1.0 #0x5AF4C4BA = 2.0 Length = 4.0 #0xDC7EE44A", Mth::Vector(2.0f, 1.0f, 1.0f),
	     Mth::Vector(6.0f, 1.0f, 1.0f)},
	};
	// By default the segment starts 1 up and runs 1 ahead. The second case starts 2 up and goes
	// down by 3, ending at y = -1. The third keeps the default height, starts 2 to the left and 1
	// ahead, and runs 4 to the left, from x = 2 to x = 6.
	for (const SCase& c : feelerCases)
	{
		EXPECT_TRUE(world.Holds(c.condition, world.caller)) << c.condition;
		EXPECT_NEAR(feelers.start.x, c.start.x, 1e-5f) << c.condition;
		EXPECT_NEAR(feelers.start.y, c.start.y, 1e-5f) << c.condition;
		EXPECT_NEAR(feelers.start.z, c.start.z, 1e-5f) << c.condition;
		EXPECT_NEAR(feelers.end.x, c.end.x, 1e-5f) << c.condition;
		EXPECT_NEAR(feelers.end.y, c.end.y, 1e-5f) << c.condition;
		EXPECT_NEAR(feelers.end.z, c.end.z, 1e-5f) << c.condition;
	}

	// The camera is 12 away: a twelfth of that times the factor 2 is 2.
	const std::pair<const char*, bool> cameraCases[] = {
	    {"#0x8DE5AEF9 dist = 2.5", true},
	    {"#0x8DE5AEF9 dist = 1.5", false},
	};
	// The given distance is an upper limit for the scaled value of 2: 2.5 lies above it and the
	// condition holds, 1.5 lies below and it does not.
	for (const auto& [condition, holds] : cameraCases)
		EXPECT_EQ(world.Holds(condition, world.caller), holds) << condition;
}

TEST(CompositeMembers, ConditionsAndResults)
{
	struct SCase
	{
		const char* setup;
		const char* condition;
		bool holds;
	};
	// The velocity (3, 4, 0) gives a speed of 5. SpeedEquals allows some tolerance: a difference
	// of 0.05 still counts as equal and 0.2 does not. Backwards depends on the velocity pointing
	// against the object's at axis.
	const SCase cases[] = {
	    {"Obj_SetVelocity vel = (3.0, 4.0, 0.0)", "SpeedEquals 5.05", true},
	    {"Obj_SetVelocity vel = (3.0, 4.0, 0.0)", "SpeedEquals 5.2", false},
	    {"Obj_SetVelocity vel = (3.0, 4.0, 0.0)", "SpeedGreaterThan 4.9", true},
	    {"Obj_SetVelocity vel = (3.0, 4.0, 0.0)", "SpeedLessThan 4.9", false},
	    {"Obj_SetVelocity vel = (0.0, 0.0, -1.0)", "Backwards", true}, // at is z at first
	    {"Obj_SetVelocity vel = (0.0, 0.0, 1.0)", "Backwards", false},
	    {"Hide", "IsHidden", true},
	    {"Hide\nUnhide", "IsHidden", false},
	    {"", "Obj_GetCollision", false},           // the null collision feelers hit nothing
	    {"", "Obj_GetDistToNode name = n", false}, // no such node
	};
	for (const SCase& c : cases)
	{
		// Setup and condition run as two separate scripts, so what links them is the state kept on
		// the caller. A fresh world per case keeps a velocity or a hidden flag from leaking into
		// the next.
		CCompositeScriptWorld world;
		world.Run(c.setup, world.caller);
		EXPECT_EQ(world.Holds(c.condition, world.caller), c.holds) << c.setup << " / " << c.condition;
	}

	CCompositeScriptWorld world;
	CCompositeObject* other = world.manager->CreateEmptyCompositeObject();
	other->SetID(Name("other"));
	other->SetPos(Mth::Vector(3.0f, 0.0f, 4.0f, 1.0f));
	// The four calls write their results into the same script's parameters under different names,
	// so one Dump at the end captures them together.
	world.Run("Obj_GetDistanceToObject other\nObj_GetOrientationToObject other\nObj_GetType\nGetSpeed\nDump",
	          world.caller);
	float value = 0.0f;
	EXPECT_TRUE(Captured().GetFloat(Name("ObjectDistance"), &value));
	EXPECT_FLOAT_EQ(value, 5.0f);
	// left is x: the direction (0.6, 0, 0.8) makes dot 0.6 and acos(0.6) - 90 degrees.
	EXPECT_TRUE(Captured().GetFloat(Name("dotprod"), &value));
	EXPECT_NEAR(value, 0.6f, 1e-5f);
	EXPECT_TRUE(Captured().GetFloat(Name("orientation"), &value));
	EXPECT_NEAR(value, -36.8699f, 1e-3f);
	uint32_t type = 0;
	EXPECT_TRUE(Captured().GetChecksum(Name("objType"), &type));
	EXPECT_EQ(type, Obj::kCompositeObjectType);
	// For an unknown object the distance is still written, as 0. The variable holds about -36.87
	// from the check above, so a value that was never written would not pass as 0.
	world.Run("Obj_GetDistanceToObject nobody\nDump", world.caller);
	EXPECT_TRUE(Captured().GetFloat(Name("ObjectDistance"), &value));
	EXPECT_EQ(value, 0.0f);
}

TEST(CompositeMembers, WideTextIsNarrowedToLatin1AndCutAt500Characters)
{
	struct SCase
	{
		std::u16string wide;
		std::string narrow;
	};
	// The limit counts characters after surrogate pairs are joined: 499 letters and two pairs make
	// 501 characters, so one "?" still fits and the second is cut. The literal with \xF3 is split
	// in two because a hex escape would otherwise take the following "d" as another digit.
	const SCase cases[] = {
	    {u"Zub 1.0", "Zub 1.0"},
	    {u"", ""},
	    {u"Caf\u00e9", "Caf\xE9"}, // Latin-1 keeps its value
	    {u"\u0141\u00f3d\u017a", "?\xF3"
	                             "d?"},                     // beyond Latin-1: no narrow form
	    {u"a\U0001F3B8b", "a?b"},                           // a surrogate pair is one character
	    {u"\u0141", "?"},                                   // not the 'A' of its low byte
	    {std::u16string(600, u'x'), std::string(500, 'x')}, // cut at 500
	    {std::u16string(499, u'x') + u"\U0001F3B8\U0001F3B8", std::string(499, 'x') + "?"},
	};
	for (const SCase& c : cases)
	{
		CCompositeScriptWorld world;
		// The wide text reaches the script as a parameter and is handed on as <wide>; Dump then
		// captures the parameter "string" in which the call leaves its result.
		world.Load("script narrow_it\n#0xC2404947 <wide>\nDump\nendscript\n");
		Script::CStruct args;
		args.AddLocalString(Name("wide"), c.wide.c_str());
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("narrow_it"), &args, world.caller));
		// The script has nothing to wait for, so a single update must run it to its end; only then
		// has Dump filled Captured().
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
		Script::UValue value;
		ASSERT_TRUE(Captured().GetValue(Name("string"), Script::ESymbolType::String, &value)) << c.narrow;
		EXPECT_EQ(std::string(value.string), c.narrow);
	}

	// Only a wide text is converted.
	CCompositeScriptWorld world;
	// A missing text and a text that is already narrow are both answered with false.
	EXPECT_FALSE(world.Holds("#0xC2404947", world.caller));
	EXPECT_FALSE(world.Holds("#0xC2404947 'narrow'", world.caller));
}

} // namespace CompositeScriptTests
