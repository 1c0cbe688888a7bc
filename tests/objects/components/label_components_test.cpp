// The node-array component (the name of a model's node array, the array handed to the object-hook manager) and the
// floating label (its element made by script, then moved with its object; its text and expiry; its removal).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component_world.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/floating_label_component.h"
#include "objects/components/node_array_component.h"

namespace LabelComponentsTests
{

using ComponentWorld::CWorld;
using ComponentWorld::Name;

TEST(NodeArrayComponent, NamesTheModelsNodeArray)
{
	const std::pair<const char*, const char*> cases[] = {
	    {"venue\\stage.skin", "stage_nodearray"},
	    {"stage", "stage_nodearray"},
	    {"a.b\\stage.skin", "a_nodearray"},
	    {"venue/props/amp.mdl", "amp_nodearray"},
	};
	for (const auto& [model, name] : cases)
		EXPECT_EQ(Obj::CNodeArrayComponent::NodeArrayName(model), name) << model;
}

TEST(NodeArrayComponent, HandsTheLoadedArrayToTheHookManager)
{
	CWorld world("z_t_NodeArray = [ { name = hook1 class = ObjectHook pos = (1.0, 2.0, 3.0) } ]\n");
	struct Case
	{
		const char* model;
		bool found;
	};
	for (const Case& c : {Case{"levels\\z_t.skin", true}, Case{"other.skin", false}})
	{
		SCOPED_TRACE(c.model);
		Script::CStruct params;
		params.AddString(Name("model"), c.model);
		Obj::CCompositeObject* object =
		    world.Make({Obj::kNodeArrayComponentType, Obj::kObjectHookManagerComponentType}, &params);
		ASSERT_NE(object, nullptr);
		auto* nodes = CWorld::Get<Obj::CNodeArrayComponent>(object, Obj::kNodeArrayComponentType);
		ASSERT_NE(nodes, nullptr);
		EXPECT_EQ(nodes->GetNodeArray() != nullptr, c.found);
		if (c.found)
		{
			EXPECT_EQ(nodes->GetNodeArray(), world.nodes.manager->GetNodeArray(Name("z_t_NodeArray")));
		}
		auto* hooks = CWorld::Get<Obj::CObjectHookManagerComponent>(object, Obj::kObjectHookManagerComponentType);
		ASSERT_NE(hooks, nullptr);
		ASSERT_NE(hooks->GetHookList(), nullptr);

		// A refresh without a model keeps the array.
		Script::CStruct none;
		nodes->RefreshFromStructure(&none);
		EXPECT_EQ(nodes->GetNodeArray() != nullptr, c.found);
	}
}

// What the label scripts and an existing element were handed: "<what> id=<n> text=<text> y=<pos3d y>".
std::vector<std::string>& Calls()
{
	static std::vector<std::string> calls;
	return calls;
}

std::string Describe(const char* what, const Script::CStruct* params)
{
	uint32_t id = 0;
	params->GetChecksum(Name("id"), &id);
	std::string line = std::string(what) + " id=" + std::to_string(id);
	const char16_t* text = nullptr;
	if (params->GetLocalString(Name("text"), &text))
	{
		line += " text=";
		for (const char16_t* c = text; *c != 0; ++c)
			line += static_cast<char>(*c);
	}
	Mth::Vector at;
	if (params->GetVector(Name("pos3d"), &at))
		line += " at=" + std::to_string(static_cast<int>(at.x)) + "," + std::to_string(static_cast<int>(at.y));
	return line;
}

bool Record(Script::CStruct* params, Script::CScript*)
{
	uint32_t what = 0;
	params->GetChecksum(Name("what"), &what);
	Calls().push_back(Describe(what == Name("create") ? "create" : "remove", params));
	return true;
}

constexpr const char* kLabelScripts = R"(
script #0x6A060CF0
  TextOutput <...> what = create
endscript
script #0x2575B406
  TextOutput <...> what = remove
endscript
)";

// An element of the front end as the label finds it in the tracker: it records the properties it is given.
class CFakeElement final : public Obj::CObject
{
public:
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript*) override
	{
		if (name == Name("SetProps"))
			Calls().push_back(Describe("props", params));
		return true;
	}
};

TEST(FloatingLabel, FollowsItsObjectThenEmptiesAndGoes)
{
	CWorld world;
	const Script::SFunctionRow rows[] = {{"TextOutput", Record}};
	world.nodes.AddRows(rows);
	world.nodes.LoadCompiled(kLabelScripts);
	Calls().clear();

	Script::CStruct params;
	params.AddChecksum(Name("name"), 100u);
	params.AddLocalString(Name("String"), u"Roadie");
	params.AddInteger(Name("color"), 5);
	params.AddFloat(Name("y_offset"), 10.0f);
	params.AddFloat(Name("duration"), 2.0f);
	Obj::CCompositeObject* object = world.Make({Obj::kFloatingLabelComponentType}, &params);
	ASSERT_NE(object, nullptr);
	auto* label = CWorld::Get<Obj::CFloatingLabelComponent>(object, Obj::kFloatingLabelComponentType);
	ASSERT_NE(label, nullptr);
	const uint32_t id = 100u + Obj::kFloatingLabelComponentType;
	EXPECT_EQ(label->GetElementId(), id);
	const std::string tag = " id=" + std::to_string(id);
	const uint32_t start = world.clock.nowMs;

	// No element yet: the script makes it; then the element is moved with the object.
	object->SetPos(Mth::Vector(3.0f, 1.0f, 0.0f, 1.0f));
	object->Update();
	CFakeElement element;
	world.tracker.objects[id] = &element;
	object->SetPos(Mth::Vector(7.0f, 2.0f, 0.0f, 1.0f));
	object->Update();
	object->Hide(true);
	object->Update(); // hidden: nothing
	object->Hide(false);
	world.clock.nowMs = start + 2000;
	object->Update();
	EXPECT_EQ(Calls(), (std::vector<std::string>{"create" + tag + " text=\\c5Roadie at=3,11",
	                                             "props" + tag + " text=\\c5Roadie at=7,12",
	                                             "props" + tag + " text=\\c5 at=7,12"}));
	EXPECT_TRUE(label->GetText().empty());
	EXPECT_EQ(label->GetExpiry(), 0u);

	// Reinit with new text; a label given an element identifier shares that element.
	Script::CStruct reinit;
	reinit.AddLocalString(Name("String"), u"Hi");
	reinit.AddChecksum(Obj::kLabelElementIdKey, 42u);
	EXPECT_TRUE(object->CallMemberFunction(0xE357E3CB, &reinit, nullptr));
	EXPECT_EQ(label->GetElementId(), 42u);
	EXPECT_EQ(label->GetText(), u"Hi");

	Calls().clear();
	world.tracker.objects.erase(id);
	Obj::DestroyObject(object);
	EXPECT_EQ(Calls(), (std::vector<std::string>{"remove id=42"}));
}

} // namespace LabelComponentsTests
