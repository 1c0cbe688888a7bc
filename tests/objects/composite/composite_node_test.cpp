// Composite objects placed on loaded nodes: the node name, asset context and placement taken from the creation
// parameters, and the distance to a node.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "../nodes/node_test_util.h"
#include "composite_test_util.h"
#include "gel/scripting/loading/symbol_table.h"
#include "objects/composite/composite_members.h"

namespace CompositeNodeTests
{

using CompositeTest::Name;

constexpr uint32_t kArray = Name("z_t_NodeArray");
constexpr uint32_t kPackage = 0x11;

TEST(CompositeNodes, CreationParametersNameTheNodeAndItsPackage)
{
	NodeTest::CNodeWorld nodes;
	nodes.LoadCompiled("z_t_NodeArray = [\n"
	                   "  { name = stage pos = (1.0, 2.0, 3.0) angles = (0.0, 0.0, 0.0) }\n"
	                   "  { name = wing pos = (4.0, 6.0, 3.0) }\n"
	                   "]\n");
	// The array is added for package 0x11, and that value comes back as the asset context of an
	// object that finds its node here and gives no context itself.
	ASSERT_TRUE(nodes.manager->AddNodeArray(kArray, true, kPackage, 0x22, false));

	struct SCase
	{
		const char* title;
		const char* params;
		uint32_t node;
		uint32_t context;
	};
	// #0xA7F6519E is the key of the node parameter. When it is present the name is not tried, even
	// if the parameter names no node: the third case ends without a node although stage is one.
	const SCase cases[] = {
	    {"a name that is a node", "name = stage", Name("stage"), kPackage},
	    {"the node parameter wins", "name = crate #0xA7F6519E = wing", Name("wing"), kPackage},
	    {"a node parameter that is no node names none", "name = stage #0xA7F6519E = nowhere", 0, 0},
	    {"an asset context given wins", "name = stage assetcontext = #0x99", Name("stage"), 0x99},
	    {"no node", "name = crate", 0, 0},
	};
	// Each case becomes a structure of its own, for example params0 = { name = stage }, so one
	// load serves them all.
	std::string source;
	for (size_t i = 0; i < std::size(cases); ++i)
		source += "params" + std::to_string(i) + " = { " + cases[i].params + " }\n";
	nodes.LoadCompiled(source, "levels\\z_t\\z_t_params.qb");
	for (size_t i = 0; i < std::size(cases); ++i)
	{
		const SCase& c = cases[i];
		// A new schedule and manager for each case keep objects of the same name, such as the two
		// called crate, apart.
		ScheduleTest::CScheduleScope scope;
		Obj::CCompositeObjectManager manager(Obj::NullObjectServices(), nullptr, &scope.schedule, &nodes.managers);
		Script::CStruct* params = Script::GetStructure(("params" + std::to_string(i)).c_str());
		ASSERT_NE(params, nullptr) << c.title;
		Obj::CCompositeObject* object = manager.CreateCompositeObject(nullptr, params, true);
		ASSERT_NE(object, nullptr) << c.title;
		EXPECT_EQ(object->GetNodeName(), c.node) << c.title;
		EXPECT_EQ(object->GetAssetContext(), c.context) << c.title;
	}

	// The distance to a node, through the member table.
	ScheduleTest::CScheduleScope scope;
	Obj::CCompositeObjectManager manager(Obj::NullObjectServices(), nullptr, &scope.schedule, &nodes.managers);
	Obj::CCompositeObject* object = manager.CreateEmptyCompositeObject();
	// The object stands where stage is, so the offset to wing at (4, 6, 3) is (3, 4, 0) and the
	// distance is 5.
	object->SetPos(Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f));
	const Script::SMemberEntry* distance = nullptr;
	// The loop leaves null if no entry matches, which the assertion below catches before the
	// handler is called.
	for (const Script::SMemberEntry& entry : Obj::CompositeObjectMemberTable())
		distance = entry.method == Name("Obj_GetDistToNode") ? &entry : distance;
	ASSERT_NE(distance, nullptr);
	// A script whose parameters receive the result.
	nodes.Load("script holder\nendscript\n");
	// The handler writes its result as "dist" into the parameters of the calling script, so the
	// script needs a parameter structure before the call.
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("holder"), nullptr, nullptr));
	ASSERT_NE(script.GetParams(), nullptr);
	Script::CStruct call;
	call.AddChecksum(0, Name("wing"));
	EXPECT_TRUE(distance->handler(static_cast<Obj::CObject*>(object), &call, &script));
	float dist = 0.0f;
	EXPECT_TRUE(script.GetParams()->GetFloat(Name("dist"), &dist));
	EXPECT_FLOAT_EQ(dist, 5.0f);
	// For a name that is no node the member answers false.
	Script::CStruct nowhere;
	nowhere.AddChecksum(0, Name("nowhere"));
	EXPECT_FALSE(distance->handler(static_cast<Obj::CObject*>(object), &nowhere, &script));
}

} // namespace CompositeNodeTests
