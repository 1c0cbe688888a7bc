// Node commands on level nodes: SetLightGroup gives a "LevelGeometry" node's sector the group (other classes, unknown
// nodes, nodes without a sector and calls without a group are refused, and the `links` selection does nothing); the
// other commands show, hide, colour, create, kill, test, move and script nodes by their class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../level/level_test_util.h"
#include "../nodes/node_test_util.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "objects/composite/null_services.h"
#include "objects/model/object.h"
#include "objects/model/object_tracker.h"
#include "objects/nodes/node_access.h"
#include "objects/system/level_node_functions.h"
#include "objects/system/object_system.h"

namespace LevelNodeFunctionsTests
{

using LevelTest::Name;

// Calls the node commands directly on a function object placed over fake scenes and a small
// compiled node array. A command finds its node by name, and the node's class then decides whether
// it acts on a scene sector, on a tracked object or through the node parser. Effects are observed
// as short event texts, cleared before each table row, next to the command's own answer. The first
// test works without an object system; the second supplies one, with a parser whose create and
// destroy requests are recorded.
constexpr const char* kNodes = R"(
z_t_NodeArray = [
  { name = stage class = LevelGeometry }
  { name = unplaced class = LevelGeometry }
  { name = amp class = GameObject }
]
)";

// The level objects of a test: the node world's arrays, and the objects and parser of the test's system (none
// without one).
class CTestLevelObjects final : public Obj::ILevelNodeObjects
{
public:
	CTestLevelObjects(NodeTest::CNodeWorld& nodes, const Obj::CObjectSystem* system) : m_nodes(nodes), m_system(system)
	{
	}
	Obj::CObject* FindObject(uint32_t id) const override
	{
		// Without a system the lookup finds nothing, and the parser and composite-object accessors
		// below answer null in the same way.
		return m_system != nullptr ? m_system->FindObject(id) : nullptr;
	}
	NodeAr::CNodeArrayParser* NodeParser() const override
	{
		return m_system != nullptr ? m_system->NodeParser() : nullptr;
	}
	Obj::CCompositeObjectManager* CompositeObjects() const override
	{
		return m_system != nullptr ? m_system->CompositeObjects() : nullptr;
	}
	// Comes from the node world and not from the system, so nodes can be looked up even when there
	// is no system.
	NodeAr::CNodeArrayManager* NodeArrays() const override { return m_nodes.manager; }

private:
	NodeTest::CNodeWorld& m_nodes;
	const Obj::CObjectSystem* m_system;
};

TEST(LevelNodeFunctions, SetLightGroupGivesALevelGeometrySectorItsGroup)
{
	NodeTest::CNodeWorld nodes;
	nodes.LoadCompiled(kNodes);
	ASSERT_TRUE(nodes.manager->AddNodeArray(Name("z_t_NodeArray"), true, 0, 0, false));
	LevelTest::CFakeScenes scenes;
	LevelTest::CFakeScene& scene = scenes.AddScene("a");
	scene.AddSector("stage");
	// "amp" gets a sector although it is a GameObject, so its refusal below can only come from its
	// class. "unplaced" gets none, which tests the opposite case: the right class without a
	// sector.
	scene.AddSector("amp");
	const CTestLevelObjects noObjects(nodes, nullptr);
	Obj::CLevelNodeFunctions functions(scenes, noObjects);
	// The fake sector logs the group as hexadecimal text, so the expected event is built with the
	// same helper.
	const std::string warm = LevelTest::CFakeSector::Hex(Name("warm"));

	struct SCase
	{
		const char* title;
		const char* node;
		bool withGroup;
		bool links;
		bool answer;
		std::string events;
	};
	// Answer and events are checked separately because they can differ: the `links` row answers
	// true and yet leaves the sector untouched.
	const SCase cases[] = {
	    {"a level geometry node's sector", "stage", true, false, true, "a:stage.light=" + warm},
	    {"not level geometry", "amp", true, false, false, ""},
	    {"no sector of that name", "unplaced", true, false, false, ""},
	    {"no such node", "nowhere", true, false, false, ""},
	    {"no group given", "stage", false, false, false, ""},
	    {"the links selection does nothing", "stage", true, true, true, ""},
	};
	for (const SCase& c : cases)
	{
		scenes.events.clear();
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name(c.node));
		if (c.withGroup)
			params.AddChecksum(Obj::kNodeLightGroupKey, Name("warm"));
		// A checksum under the name 0 is how a bare word such as `links` appears in a parameter
		// structure.
		if (c.links)
			params.AddChecksum(0, Name("links"));
		LogTest::CLogCapture log;
		EXPECT_EQ(functions.SetLightGroup(&params, nullptr), c.answer) << c.title;
		EXPECT_EQ(LevelTest::Joined(scenes.events), c.events) << c.title;
	}
}

// Records the nodes the parser asks it to create and destroy.
class CRecordingObjects final : public NodeAr::CNodeInterface
{
public:
	// Success is reported without making anything, so a Create command's answer shows that the
	// request got through the parser.
	bool Create(Script::CStruct* node, const NodeAr::CNodeInfo&) override
	{
		log.push_back("create " + LevelTest::CFakeSector::Hex(NodeAr::GetNodeName(node)));
		return true;
	}
	// Leaves the tracked object alone, which is why "amp" still exists for the rows that follow
	// its kill.
	bool Destroy(Script::CStruct*, uint32_t name, uint32_t) override
	{
		log.push_back("destroy " + LevelTest::CFakeSector::Hex(name));
		return true;
	}
	std::vector<std::string> log;
};

TEST(LevelNodeFunctions, CommandsActByTheNodesClass)
{
	NodeTest::CNodeWorld nodes;
	// Each node stands for a different outcome: "stage" has a sector, "unplaced" has none, "amp"
	// has a tracked object, "ghost" has a class with an interface but no object, and "start" has a
	// class for which no interface is registered.
	nodes.LoadCompiled(R"(
z_t_NodeArray = [
  { name = stage class = LevelGeometry pos = (0.0, 0.0, 0.0) }
  { name = unplaced class = LevelGeometry }
  { name = amp class = GameObject pos = (1.0, 0.0, 0.0) }
  { name = ghost class = GameObject }
  { name = start class = Restart pos = (0.0, 0.0, 1.0) }
]
)");
	ASSERT_TRUE(nodes.manager->AddNodeArray(Name("z_t_NodeArray"), true, 0, 0, false));
	CRecordingObjects objects;
	nodes.parser.RegisterInterface(Name("GameObject"), &objects);
	LevelTest::CFakeScenes scenes;
	// The reference is kept so that the sector can be made active after the table; until then the
	// rows expect it to be inactive.
	LevelTest::CFakeSector& stage = scenes.AddScene("a").AddSector("stage");
	Obj::CTracker tracker;
	// A plain object on the stack, tracked under its node's name so that commands can find it by
	// id.
	Obj::CObject amp;
	amp.SetID(Name("amp"));
	tracker.AddObject(amp);
	// The objects and the parser of an object system of the test's own.
	Obj::SNullObjectServices nulls;
	const auto system = std::make_unique<Obj::CObjectSystem>(nulls.Services(), tracker);
	// The system is given the node world's parser, the one on which the recording interface was
	// registered, so Create and Kill requests reach `objects`.
	system->UseNodeParser(&nodes.parser);
	const CTestLevelObjects levelObjects(nodes, system.get());
	Obj::CLevelNodeFunctions functions(scenes, levelObjects);
	using Function = bool (Obj::CLevelNodeFunctions::*)(Script::CStruct*, Script::CScript*);
	// The scripts pass 1056816, which is 0x102030. The sector is expected to receive it with the
	// first and last bytes exchanged, 0x302010, and with 80 in place of the first two characters
	// of the hexadecimal text.
	const std::string amber = "80" + LevelTest::CFakeSector::Hex(0x302010).substr(2);

	struct SCase
	{
		const char* title;
		Function function;
		const char* args;
		bool answer;
		std::string events;
	};
	// Rows share the sector and the object, so order counts: "amp" must be hidden before showing
	// it is a change. A colour without a mesh key reaches the sector with -1, otherwise with the
	// given mesh. A missing shatter area stays 0.00, while 0.5 is raised to 1.29 and 7 is kept.
	// Shattering "amp" still logs the area, because that setup comes before the refusal. Moving
	// "start" answers false even though its node moves.
	const SCase cases[] = {
	    {"a sector hidden", &Obj::CLevelNodeFunctions::Invisible, "name = stage", true, "a:stage.visible=0"},
	    {"a sector shown", &Obj::CLevelNodeFunctions::Visible, "name = stage", true, "a:stage.visible=1"},
	    {"an object hidden", &Obj::CLevelNodeFunctions::Invisible, "name = amp", true, "amp hidden"},
	    {"an object shown", &Obj::CLevelNodeFunctions::Visible, "name = amp", true, "amp shown"},
	    {"a class that is not shown", &Obj::CLevelNodeFunctions::Visible, "name = start", false, ""},
	    {"no sector", &Obj::CLevelNodeFunctions::Visible, "name = unplaced", false, ""},
	    {"no node", &Obj::CLevelNodeFunctions::Visible, "name = nowhere", false, ""},
	    {"links do nothing", &Obj::CLevelNodeFunctions::Invisible, "name = stage links", true, ""},
	    {"an inactive sector", &Obj::CLevelNodeFunctions::IsAlive, "name = stage", false, ""},
	    {"an object", &Obj::CLevelNodeFunctions::IsAlive, "name = amp", true, ""},
	    {"no object", &Obj::CLevelNodeFunctions::IsAlive, "name = ghost", false, ""},
	    {"a sector coloured", &Obj::CLevelNodeFunctions::SetObjectColor, "name = stage color = 1056816", true,
	     "a:stage.color=" + amber + ",-1"},
	    {"one mesh coloured", &Obj::CLevelNodeFunctions::SetObjectColor, "name = stage color = 1056816 #0x93C8FC47 = 2",
	     true, "a:stage.color=" + amber + ",2"},
	    {"no colour given", &Obj::CLevelNodeFunctions::SetObjectColor, "name = stage", false, ""},
	    {"a game object is not coloured", &Obj::CLevelNodeFunctions::SetObjectColor, "name = amp color = 1", false, ""},
	    {"shattering sets up, shows, then shatters the sector", &Obj::CLevelNodeFunctions::Shatter, "name = stage",
	     true, "shatter area=0.00 a:stage.visible=1 a:stage.shatter"},
	    {"a small area is raised to the least", &Obj::CLevelNodeFunctions::Shatter, "name = stage area = 0.5", true,
	     "shatter area=1.29 a:stage.visible=1 a:stage.shatter"},
	    {"a larger area is kept", &Obj::CLevelNodeFunctions::Shatter, "name = stage area = 7", true,
	     "shatter area=7.00 a:stage.visible=1 a:stage.shatter"},
	    {"an object is not shattered", &Obj::CLevelNodeFunctions::Shatter, "name = amp", false, "shatter area=0.00"},
	    {"created through the parser", &Obj::CLevelNodeFunctions::Create, "name = ghost", true,
	     "create " + LevelTest::CFakeSector::Hex(Name("ghost"))},
	    {"killed through the parser", &Obj::CLevelNodeFunctions::Kill, "name = amp", true,
	     "destroy " + LevelTest::CFakeSector::Hex(Name("amp"))},
	    {"a class without an interface", &Obj::CLevelNodeFunctions::Create, "name = start", false, ""},
	    {"an object exists", &Obj::CLevelNodeFunctions::IsCreated, "amp", true, ""},
	    {"an inactive sector is not created", &Obj::CLevelNodeFunctions::IsCreated, "stage", false, ""},
	    {"no script to call", &Obj::CLevelNodeFunctions::CallScriptOnNode, "name = stage", false, ""},
	    {"a game object moved", &Obj::CLevelNodeFunctions::MoveNode, "name = amp pos = (5.0, 0.0, 0.0)", true, ""},
	    {"a restart moves but is no placed thing", &Obj::CLevelNodeFunctions::MoveNode,
	     "name = start pos = (0.0, 0.0, 4.0)", false, ""},
	    {"no position given", &Obj::CLevelNodeFunctions::MoveNode, "name = amp", false, ""},
	};
	for (const SCase& c : cases)
	{
		scenes.events.clear();
		objects.log.clear();
		// The object writes no events of its own, so its invisible flag is compared before and
		// after the call, and an event is added only when it changed.
		const bool hidden = (amp.GetFlags() & Obj::CObject::kFlagInvisible) != 0;
		const std::unique_ptr<Script::CStruct> params = nodes.Params(c.args);
		LogTest::CLogCapture log;
		EXPECT_EQ((functions.*c.function)(params.get(), nullptr), c.answer) << c.title;
		// Sector events come first, then parser requests, then the visibility change; expected
		// texts must follow this order.
		std::vector<std::string> events = scenes.events;
		events.insert(events.end(), objects.log.begin(), objects.log.end());
		const bool nowHidden = (amp.GetFlags() & Obj::CObject::kFlagInvisible) != 0;
		if (nowHidden != hidden)
			events.push_back(nowHidden ? "amp hidden" : "amp shown");
		EXPECT_EQ(LevelTest::Joined(events), c.events) << c.title;
	}
	// Activity alone decides the answer for a sector: the same query was false in the table while
	// the sector was inactive.
	stage.active = true;
	EXPECT_TRUE(functions.IsAlive(nodes.Params("name = stage").get(), nullptr)) << "an active sector";
	Mth::Vector moved;
	// Reads the position back from the node array, which shows that MoveNode changed the node
	// itself. The later row without a position has left the 5.0 in place.
	ASSERT_TRUE(NodeAr::GetNodePosition(nodes.manager, Name("amp"), &moved));
	EXPECT_FLOAT_EQ(moved[0], 5.0f);
	// `amp` is declared after the tracker and so is destroyed before it; it is taken out first so
	// that the tracker does not keep an object that is gone.
	tracker.RemoveObject(amp, Obj::kNoObjectId, false);
}

} // namespace LevelNodeFunctionsTests
