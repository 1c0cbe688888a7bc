// The node script functions, called as scripts call them: distances, node look-ups, node flags, parsing, and the
// placement and distances of composite objects.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "../composite/composite_test_util.h"
#include "../nodes/node_test_util.h"
#include "log_capture.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/node_script_functions.h"
#include "objects/system/object_system.h"

namespace NodeScriptFunctionsTests
{

using NodeTest::Name;

// The node rows bound to an object system of the world's own, whose node arrays are the ones the world loads.
struct CFunctionWorld : NodeTest::CNodeWorld
{
	// The members of the base world and the object system below are already built when this body
	// runs. The order inside matters: the node arrays must exist before the world's `managers` can
	// point at them, and the functions must be registered before the script table can ask for
	// their indices.
	CFunctionWorld()
	{
		manager = objects.CreateNodeArrays();
		managers.nodeArrays = manager;
		objects.UseNodeParser(&parser);
		EXPECT_TRUE(registry.AddScriptFunctions(NodeAr::NodeScriptFunctionRows(), objects.NodeFunctions()));
		// A script call needs both halves: the registry holds the functions, and the table ties
		// each row's script name to its index there. The index is dereferenced unchecked, so this
		// loop relies on the registration above having entered the same rows.
		for (const Script::SFunctionRow& row : NodeAr::NodeScriptFunctionRows())
			table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
	}

	// Members are initialised in declaration order and destroyed in reverse. `objects` is built
	// from Services(), so the services have to stand ahead of it to be ready in time and to
	// outlive it.
	Obj::SNullObjectServices nullServices;
	// The system finds objects in it; its managers go before it.
	Obj::CTracker tracker;
	Obj::CObjectSystem objects{nullServices.Services(), tracker};
};

// A function world with composite objects: the system's manager, made with the world's tracker.
struct CObjectWorld : CFunctionWorld
{
	// The base constructor has already bound the node functions at this point, so they must look
	// for the composite manager when they are called and not when they are bound. Tests that want
	// the manager to be absent use CFunctionWorld directly.
	CObjectWorld() { composites = objects.CreateCompositeObjects(); }

	// A composite object of that name standing at `pos` with the orientation `matrix`.
	Obj::CCompositeObject* Add(const char* name, const Mth::Vector& pos, const Mth::Matrix& matrix)
	{
		Obj::CCompositeObject* object = composites->CreateEmptyCompositeObject();
		object->SetID(Name(name));
		object->SetPos(pos);
		object->SetMatrix(matrix);
		// The display matrix is held apart from the object's matrix. Both start out equal here; a
		// test that needs them to differ sets the display matrix again afterwards.
		object->SetDisplayMatrix(matrix);
		return object;
	}

	Obj::CCompositeObjectManager* composites = nullptr;
};

Mth::Matrix Identity()
{
	Mth::Matrix matrix;
	return matrix.Ident();
}

// The angle is in radians, so a quarter turn is pi / 2. Scripts may give the same turn as 90 with
// the `degrees` flag.
Mth::Matrix RotateX(float angle)
{
	Mth::Matrix matrix;
	return Mth::CreateRotateXMatrix(matrix, angle);
}

// Radians again. The expected positions below rely on the direction of the turn: a quarter turn
// about z carries (1, 0, 0) to (0, 1, 0).
Mth::Matrix RotateZ(float angle)
{
	Mth::Matrix matrix;
	return Mth::CreateRotateZMatrix(matrix, angle);
}

// Leaves w out, so a result passes whatever its w holds. The tolerance is needed because the sine
// and cosine of a float pi / 2 are not exactly 1 and 0.
void ExpectNear(const Mth::Vector& actual, const Mth::Vector& expected, const std::string& context)
{
	EXPECT_NEAR(actual.x, expected.x, 1e-4f) << context;
	EXPECT_NEAR(actual.y, expected.y, 1e-4f) << context;
	EXPECT_NEAR(actual.z, expected.z, 1e-4f) << context;
}

// Compares the full four by four matrix, w included. An object placed at (1, 2, 3) with Identity()
// expected must therefore keep its position in GetPos() and leave none of it in the matrix.
void ExpectNear(const Mth::Matrix& actual, const Mth::Matrix& expected, const std::string& context)
{
	for (int row = 0; row < 4; ++row)
	{
		ExpectNear(actual[row], expected[row], context + " row " + std::to_string(row));
		EXPECT_NEAR(actual[row].w, expected[row].w, 1e-4f) << context << " row " << row;
	}
}

TEST(NodeScriptFunctions, DistancesOfPositions)
{
	CFunctionWorld world;
	struct Case
	{
		const char* function;
		const char* args;
		bool result;
		float distance;
	};
	// The distances come from 3-4-5 triangles. In the GetDistanceXZ row the heights 7 and -2
	// differ by 9 and must not count: sqrt(9 + 16) = 5, where the full distance would be about
	// 10.3. The last two rows name an object in a world that has no composite manager, so the call
	// fails.
	const Case cases[] = {
	    {"GetDistance", "posa = (0.0, 0.0, 0.0) posb = (3.0, 0.0, 4.0)", true, 5.0f},
	    {"GetDistance", "posa = (1.0, 2.0, 3.0) posb = (1.0, 2.0, 3.0)", true, 0.0f},
	    {"GetDistanceXZ", "posa = (0.0, 7.0, 0.0) posb = (3.0, -2.0, 4.0)", true, 5.0f},
	    {"GetDistance", "objecta = someone posb = (3.0, 0.0, 4.0)", false, 0.0f},
	    {"GetDistanceXZ", "posa = (0.0, 0.0, 0.0) objectb = someone", false, 0.0f},
	};
	for (const Case& c : cases)
	{
		const LibTest::SCallResult call = world.Call(c.function, c.args);
		EXPECT_EQ(call.result, c.result) << c.function << " " << c.args;
		float distance = -1.0f;
		// Success and the stored value go together: a failed call must leave no float under this
		// key in the caller's locals, so a script cannot mistake a leftover for an answer.
		EXPECT_EQ(call.locals.GetFloat(0xB1167AE4, &distance), c.result) << c.args;
		if (c.result)
		{
			EXPECT_FLOAT_EQ(distance, c.distance) << c.args;
		}
	}
}

TEST(NodeScriptFunctions, NodeLookUps)
{
	CFunctionWorld world;
	// AddNodeArray() takes the name of a global, so the global has to be set first. `door` carries
	// a Profile and `plain` does not, which gives GetNodeProfileInfo one node to succeed on and
	// one to fail on.
	world.SetGlobal("arr", "[{name = door class = GameObject Profile = {kind = wooden}} {name = plain}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("arr"), true, 0, 0, false));
	struct Case
	{
		const char* function;
		const char* args;
		bool result;
		const char* addedKey; // a key the call adds, or null
	};
	// GetNodeProfileInfo adds the fields of the Profile themselves to the locals, hence the key
	// `kind` and not the name of the structure around it. The last two rows pass no arguments and
	// come from no node's script, so there is no name to give.
	const Case cases[] = {
	    {"IsInNodeArray", "door", true, nullptr},
	    {"IsInNodeArray", "window", false, nullptr},
	    {"GetNode", "door", true, "node"},
	    {"GetNode", "window", false, nullptr},
	    {"GetNodeProfileInfo", "node = door", true, "kind"},
	    {"GetNodeProfileInfo", "node = plain", false, nullptr},
	    {"GetNodeName", "", false, nullptr},
	    {"GetTriggerNodeName", "", false, nullptr},
	};
	for (const Case& c : cases)
	{
		const LibTest::SCallResult call = world.Call(c.function, c.args);
		EXPECT_EQ(call.result, c.result) << c.function << " " << c.args;
		if (c.addedKey != nullptr)
		{
			EXPECT_TRUE(call.locals.HasComponentNamed(Name(c.addedKey))) << c.function;
		}
	}
	Script::CStruct* node = nullptr;
	// HasComponentNamed() above tells nothing about the type, so this checks that `node` is a
	// structure. The call result is a temporary that is gone after this statement, so the pointer
	// is not read later.
	ASSERT_TRUE(world.Call("GetNode", "door").locals.GetStructure(Name("node"), &node));
}

TEST(NodeScriptFunctions, NodeFlagsFromScripts)
{
	CFunctionWorld world;
	struct Step
	{
		const char* function;
		const char* args;
		bool result;
	};
	// The steps share one world and each builds on those before it. A flag created without a value
	// is unset, and `fan 1` is created set. GetNodeFlag takes several names: `unknown fan` is true
	// through fan, while `unknown lamp` is false because lamp is still unset. Under the lock,
	// `ChangeNodeFlag lamp 0` still answers true but lamp stays set; once the lock is off, the
	// next change clears it.
	const Step steps[] = {
	    {"NodeFlagExists", "lamp", false},      {"CreateNodeFlag", "lamp", true},
	    {"NodeFlagExists", "lamp", true},       {"GetNodeFlag", "lamp", false},
	    {"CreateNodeFlag", "fan 1", true},      {"GetNodeFlag", "unknown fan", true},
	    {"GetNodeFlag", "unknown lamp", false}, {"ChangeNodeFlag", "lamp 1", true},
	    {"GetNodeFlag", "lamp", true},          {"AreNodeFlagsLocked", "", false},
	    {"SetNodeFlagLock", "", true},          {"AreNodeFlagsLocked", "", true},
	    {"ChangeNodeFlag", "lamp 0", true},     {"GetNodeFlag", "lamp", true},
	    {"SetNodeFlagLock", "off", true},       {"ChangeNodeFlag", "lamp 0 queue = 2", true},
	    {"GetNodeFlag", "lamp", false},         {"DumpNodeFlags", "", true},
	};
	for (const Step& step : steps)
		EXPECT_EQ(world.Call(step.function, step.args).result, step.result) << step.function << " " << step.args;
}

// Flag changes from scripts run the commands of the nodes that watch the flag: a node reacts when its other
// condition is a set flag or it names none, and never when its other condition names a flag that does not exist.
TEST(NodeScriptFunctions, FlagChangesFromScriptsRunTheWatchingNodesCommands)
{
	using Command = std::pair<uint32_t, int>;
	struct Case
	{
		const char* what;
		const char* otherFlag; // the node's second condition ("" for none)
		// The node's name and the command number, in the order run. The test sets lamp to 1 and
		// then back to 0; a node that reacts is expected to have run command 0 and then command 1.
		std::vector<Command> ran;
	};
	const uint32_t node = Name("door");
	const Case cases[] = {
	    {"the other condition set", "fan", {{node, 0}, {node, 1}}},
	    {"no other condition", "", {{node, 0}, {node, 1}}},
	    {"the other condition unset", "heater", {}},
	    {"the other condition names no flag", "never_created", {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::vector<Command> ran; // outlives the world, whose flag table calls the runner
		CFunctionWorld world;
		// The runner stands in for the code that would carry out a command: it notes the request
		// and reports success, so the test sees what the flag table asks for without any node
		// being created or killed.
		world.flags.SetCommandRunner(
		    [&ran](uint32_t name, int command)
		    {
			    ran.push_back({name, command});
			    return true;
		    });
		// lamp starts unset so that setting it to 1 below is a real change. fan and heater supply
		// a set and an unset second condition, and `never_created` is deliberately given no flag.
		EXPECT_TRUE(world.Call("CreateNodeFlag", "lamp 0").result);
		EXPECT_TRUE(world.Call("CreateNodeFlag", "fan 1").result);
		EXPECT_TRUE(world.Call("CreateNodeFlag", "heater 0").result);
		// The watches the parser leaves for the node {name = door, <key A> = lamp, <key B> = other}.
		Script::CStruct door;
		door.AddChecksum(Name("name"), node);
		door.AddChecksum(NodeAr::kConditionKeyA, Name("lamp"));
		// With no second condition the key is left out altogether. Adding it with an empty name
		// would make a condition on some flag, which is a different case.
		if (*c.otherFlag != 0)
			door.AddChecksum(NodeAr::kConditionKeyB, Name(c.otherFlag));
		world.flags.AddWatches(world.flags.ReadNodeInfo(&door));
		EXPECT_TRUE(world.Call("ChangeNodeFlag", "lamp 1").result);
		EXPECT_TRUE(world.Call("ChangeNodeFlag", "lamp 0").result);
		EXPECT_EQ(ran, c.ran);
	}
}

TEST(NodeScriptFunctions, ParsingFromScriptsAndWhatIsNotAvailable)
{
	CFunctionWorld world;
	world.SetGlobal("arr", "[{name = a class = GameObject} {name = b class = GameObject}]");
	ASSERT_TRUE(world.manager->AddNodeArray(Name("arr"), true, 0, 0, false));
	EXPECT_FALSE(world.Call("ParseNodeArray", "array_name = missing").result);
	// These steps depend on their order. `queue` accepts the array but leaves the work waiting, so
	// NodeArrayBusy is true; `multi` answers false with that work outstanding; `block` works
	// through it before returning, after which nothing is busy.
	EXPECT_TRUE(world.Call("ParseNodeArray", "queue array_name = arr").result);
	EXPECT_TRUE(world.Call("NodeArrayBusy", "").result);
	EXPECT_FALSE(world.Call("ParseNodeArray", "multi").result);
	EXPECT_TRUE(world.Call("ParseNodeArray", "block").result);
	EXPECT_FALSE(world.Call("NodeArrayBusy", "").result);
	EXPECT_TRUE(world.Call("ParseNodeArray", "array_name = arr").result);
	EXPECT_FALSE(world.Call("CreateFromStructure", "name = c class = GameObject").result) << "no interface";
	EXPECT_FALSE(world.Call("ReLoadNodeArray", "").result) << "nothing was loaded";

	// The capture opens just before the first call that needs the missing manager. Since the
	// message comes once, an earlier call of such a function in this world would use it up and put
	// its own name in it.
	LogTest::CLogCapture log;
	EXPECT_FALSE(world.Call("Orient", "object = a").result);
	EXPECT_FALSE(world.Call("TransformLocalToWorld", "object = a local_offset = (1.0, 0.0, 0.0)").result);
	EXPECT_FALSE(world.Call("GetDistance", "objecta = a posb = (0.0, 0.0, 0.0)").result);
	// Said once, for the first function that found no manager.
	EXPECT_TRUE(log.Contains("the composite-object manager: not started (Orient)")) << log.Text();
}

TEST(NodeScriptFunctions, DistancesOfCompositeObjects)
{
	CObjectWorld world;
	world.Add("box", Mth::Vector(3.0f, 7.0f, 4.0f, 1.0f), Identity());
	world.Add("crate", Mth::Vector(0.0f, -2.0f, 0.0f, 1.0f), Identity());
	struct Case
	{
		const char* function;
		const char* args;
		bool result;
		float distance;
	};
	// box and crate differ by (3, 9, 4): sqrt(9 + 16) = 5 without the height and sqrt(106), about
	// 10.3, with it. In the row giving both posa and objecta, (0, -2, 5) to crate is 5; had box
	// been used the result would be 10.3. An unknown name fails even though the manager exists.
	const Case cases[] = {
	    {"GetDistanceXZ", "objecta = box objectb = crate", true, 5.0f},
	    {"GetDistance", "objecta = box posb = (3.0, 7.0, 0.0)", true, 4.0f},
	    {"GetDistance", "posa = (3.0, 7.0, 4.0) objectb = box", true, 0.0f},
	    {"GetDistance", "objecta = crate objectb = box", true, std::sqrt(9.0f + 81.0f + 16.0f)},
	    // A position wins over an object named beside it.
	    {"GetDistance", "posa = (0.0, -2.0, 5.0) objecta = box objectb = crate", true, 5.0f},
	    {"GetDistance", "objecta = nobody posb = (0.0, 0.0, 0.0)", false, 0.0f},
	    {"GetDistanceXZ", "objecta = box objectb = nobody", false, 0.0f},
	};
	for (const Case& c : cases)
	{
		const LibTest::SCallResult call = world.Call(c.function, c.args);
		EXPECT_EQ(call.result, c.result) << c.function << " " << c.args;
		float distance = -1.0f;
		EXPECT_EQ(call.locals.GetFloat(0xB1167AE4, &distance), c.result) << c.args;
		if (c.result)
		{
			EXPECT_NEAR(distance, c.distance, 1e-4f) << c.args;
		}
	}
}

// Without the bone (no skeleton component here) the answer is false with the object's own position; without the
// object it is false with zeros.
TEST(NodeScriptFunctions, BonePositionFallsBackToTheObjectThenToZero)
{
	CObjectWorld world;
	world.Add("box", Mth::Vector(3.0f, 7.0f, 4.0f, 1.0f), Identity());
	const struct
	{
		const char* args;
		Mth::Vector at;
	} cases[] = {
	    {"id = box bone = bone_pelvis", Mth::Vector(3.0f, 7.0f, 4.0f, 1.0f)},
	    {"id = nobody bone = bone_pelvis", Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f)},
	};
	for (const auto& c : cases)
	{
		const LibTest::SCallResult call = world.Call("GetBonePosition", c.args);
		EXPECT_FALSE(call.result) << c.args;
		// The components start at -1, which neither case expects, so one that the call failed to
		// write would show up. The values must be there although the call itself answers false.
		Mth::Vector at(-1.0f, -1.0f, -1.0f, 1.0f);
		EXPECT_TRUE(call.locals.GetFloat(Name("x"), &at.x)) << c.args;
		EXPECT_TRUE(call.locals.GetFloat(Name("y"), &at.y)) << c.args;
		EXPECT_TRUE(call.locals.GetFloat(Name("z"), &at.z)) << c.args;
		ExpectNear(at, c.at, c.args);
	}
}

TEST(NodeScriptFunctions, OrientPlacesACompositeObjectInItsBaseFrame)
{
	CObjectWorld world;
	world.SetGlobal("arr", "[{name = spot position = (0.0, 5.0, 0.0)}]");
	ASSERT_TRUE(world.composites != nullptr);
	ASSERT_TRUE(world.manager->AddNodeArray(Name("arr"), true, 0, 0, false));
	// The starting position and the 0.3 turn match none of the expected results, so an Orient call
	// that left either untouched could not pass.
	Obj::CCompositeObject* box = world.Add("box", Mth::Vector(9.0f, 9.0f, 9.0f, 1.0f), RotateZ(0.3f));
	world.Add("base", Mth::Vector(10.0f, 0.0f, 0.0f, 1.0f), RotateZ(std::numbers::pi_v<float> / 2.0f));
	const float quarter = std::numbers::pi_v<float> / 2.0f;
	struct Case
	{
		const char* args;
		Mth::Vector pos;
		Mth::Matrix matrix;
	};
	// An offset is turned by the base frame and then added to its position: (1, 0, 0) becomes (0,
	// 1, 0) under the quarter turn, giving (10, 1, 0). Angles combine with the object's own turn
	// on the left and the frame's on the right; swapping the factors gives another matrix. Without
	// a base, the world's origin and axes serve as the frame.
	const Case cases[] = {
	    {"object = box", Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), Identity()},
	    {"object = box offset = (1.0, 2.0, 3.0)", Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f), Identity()},
	    {"object = box angles = (90.0, 0.0, 0.0) degrees", Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), RotateX(quarter)},
	    {"object = box angles = (1.5707963, 0.0, 0.0)", Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), RotateX(quarter)},
	    // The other object's frame: turned a quarter about z, standing at (10, 0, 0).
	    {"object = box relativeto = base offset = (1.0, 0.0, 0.0)", Mth::Vector(10.0f, 1.0f, 0.0f, 1.0f),
	     RotateZ(quarter)},
	    {"object = box relativeto = base angles = (90.0, 0.0, 0.0) degrees", Mth::Vector(10.0f, 0.0f, 0.0f, 1.0f),
	     RotateX(quarter) * RotateZ(quarter)},
	    // A node's frame: its position, with z turned round as every node position is.
	    {"object = box relativetonode = spot offset = (0.0, 0.0, 2.0)", Mth::Vector(0.0f, 5.0f, 2.0f, 1.0f),
	     Identity()},
	};
	for (const Case& c : cases)
	{
		// Orient replaces the placement and does not add to it. Resetting both values keeps a case
		// from passing on what the case before it left behind.
		box->SetPos(Mth::Vector(9.0f, 9.0f, 9.0f, 1.0f));
		box->SetMatrix(RotateZ(0.3f));
		ASSERT_TRUE(world.Call("Orient", c.args).result) << c.args;
		ExpectNear(box->GetPos(), c.pos, c.args);
		ExpectNear(box->GetMatrix(), c.matrix, c.args);
		// Orient has to write the display matrix along with the object's own, or
		// TransformLocalToWorld would go on using the old orientation.
		ExpectNear(box->GetDisplayMatrix(), c.matrix, c.args);
	}

	// A bone needs the skeleton of the other object, which this version does not build: the bone is left out.
	LogTest::CLogCapture log;
	ASSERT_TRUE(world.Call("Orient", "object = box relativeto = base bone = hand").result);
	// A missing bone does not fail the call, unlike a missing object in the two checks below. With
	// no offset given, box lands exactly on base.
	ExpectNear(box->GetPos(), Mth::Vector(10.0f, 0.0f, 0.0f, 1.0f), "bone");
	EXPECT_TRUE(log.Contains("skeletons: not built in this version")) << log.Text();

	EXPECT_FALSE(world.Call("Orient", "object = nobody").result);
	EXPECT_FALSE(world.Call("Orient", "object = box relativeto = nobody").result);
}

TEST(NodeScriptFunctions, TransformLocalToWorldUsesTheDisplayMatrix)
{
	CObjectWorld world;
	Mth::Matrix display = RotateZ(std::numbers::pi_v<float> / 2.0f);
	// The display matrix carries a translation of its own, while the object stands at the origin
	// with an identity matrix. The expected points can thus come only from the display matrix.
	display.GetPos() = Mth::Vector(10.0f, 20.0f, 30.0f, 1.0f);
	Obj::CCompositeObject* box = world.Add("box", Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), Identity());
	box->SetDisplayMatrix(display);
	struct Case
	{
		const char* args;
		bool result;
		Mth::Vector world;
	};
	// The offset is turned and then moved: (1, 0, 0) becomes (0, 1, 0) and, added to (10, 20, 30),
	// gives (10, 21, 30). An offset along z is not changed by a turn about z, so 30 + 2 = 32. A
	// missing local_offset counts as zero and yields the translation itself.
	const Case cases[] = {
	    {"object = box local_offset = (1.0, 0.0, 0.0)", true, Mth::Vector(10.0f, 21.0f, 30.0f, 1.0f)},
	    {"object = box local_offset = (0.0, 0.0, 2.0)", true, Mth::Vector(10.0f, 20.0f, 32.0f, 1.0f)},
	    {"object = box", true, Mth::Vector(10.0f, 20.0f, 30.0f, 1.0f)},
	    {"object = nobody local_offset = (1.0, 0.0, 0.0)", false, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f)},
	};
	for (const Case& c : cases)
	{
		const LibTest::SCallResult call = world.Call("TransformLocalToWorld", c.args);
		EXPECT_EQ(call.result, c.result) << c.args;
		Mth::Vector result;
		EXPECT_EQ(call.locals.GetVector(Name("world_offset"), &result), c.result) << c.args;
		if (c.result)
		{
			ExpectNear(result, c.world, c.args);
		}
	}
}

// Removing a node array asks the dynamic lights to kill the level lights whose nodes are gone: by then the removed
// array's nodes are unknown, the other arrays' still known.
TEST(NodeScriptFunctions, RemovingANodeArrayKillsTheLevelLightsOfItsNodes)
{
	// Only KillLevelLights() records anything; the other methods are empty because the interface
	// demands them.
	class CRecordingLights final : public Obj::IObjectLights
	{
	public:
		Vyn::CLight* CreateLight(const Script::CStruct&, uint32_t, bool, const Mth::Vector&) override
		{
			return nullptr;
		}
		Vyn::CLight* FindLight(uint32_t) override { return nullptr; }
		void KillLight(Vyn::CLight&) override {}
		void SetLightValues(Vyn::CLight&, const float[4], float, float, float) override {}
		void SetKeyLightColor(const float[4]) override {}
		void KillLevelLights(const std::function<bool(uint32_t)>& nodeExists) override
		{
			// The predicate is asked during the call, since its answers depend on which arrays are
			// loaded at that moment. Each entry holds the answers for lamp_a and lamp_b.
			known.push_back({nodeExists(Name("lamp_a")), nodeExists(Name("lamp_b"))});
		}
		std::vector<std::pair<bool, bool>> known;
	};
	NodeTest::CNodeWorld world;
	CRecordingLights lights;
	Obj::SNullObjectServices nulls;
	Obj::CTracker tracker;
	// The recording lights take the last place, and the other services are null ones apart from
	// the clock. `lights`, `nulls` and `tracker` are declared first so that they outlive the
	// system built on them.
	Obj::CObjectSystem objects{Obj::SObjectServices{nulls.view, nulls.physics, nulls.feelers, nulls.lights,
	                                                nulls.screenElements, nulls.skeletons, nulls.cameras, nulls.models,
	                                                Obj::LibraryObjectClock(), lights},
	                           tracker};
	CompositeTest::AddPlainNodes(world.table, objects, "z_a_NodeArray", {"lamp_a"});
	CompositeTest::AddPlainNodes(world.table, objects, "z_b_NodeArray", {"lamp_b"});
	EXPECT_TRUE(lights.known.empty()) << "adding arrays kills nothing";
	ASSERT_TRUE(objects.NodeArrays()->RemoveNodeArray(Name("z_a_NodeArray")));
	// One removal gives exactly one request. The pair {false, true} shows that lamp_a was already
	// unknown when the lights were asked, while lamp_b was still known.
	EXPECT_EQ(lights.known, (std::vector<std::pair<bool, bool>>{{false, true}}));
	EXPECT_FALSE(objects.NodeArrays()->RemoveNodeArray(Name("z_a_NodeArray")));
	EXPECT_EQ(lights.known.size(), 1u) << "nothing was removed the second time";
}

} // namespace NodeScriptFunctionsTests
