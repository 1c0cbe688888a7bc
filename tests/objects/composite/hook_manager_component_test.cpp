// The object-hook manager component: its hook list taken from the object's node-array component when it is
// initialised (again on every initialisation), an empty list without one, its one update, and its place in the
// component registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "composite_test_util.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "objects/components/component_registry.h"
#include "objects/composite/hook_manager_component.h"

namespace HookManagerComponentTests
{

using CompositeTest::Name;

// The node-array component as the hook manager sees it: it hands over the array it is given.
class CFakeNodeArrayComponent final : public Obj::CBaseComponent, public Obj::INodeArraySource
{
public:
	CFakeNodeArrayComponent() : CBaseComponent(Obj::kNodeArrayComponentType) {}
	void Update() override {}
	void InitFromStructure(Script::CStruct*) override {}
	Script::CArray* GetNodeArray() const override { return array; }

	static Script::CArray* array;
};
Script::CArray* CFakeNodeArrayComponent::array = nullptr;

Obj::CBaseComponent* MakeNodeArray() { return new CFakeNodeArrayComponent; }

// An array of `count` nodes; those at `hooks` are "ObjectHook" nodes at (index, 0, 0), the others "GameObject".
void FillNodes(Script::CArray& array, uint32_t count, const std::vector<uint32_t>& hooks)
{
	ASSERT_TRUE(array.SetSizeAndType(count, Script::ESymbolType::Structure));
	for (uint32_t i = 0; i < count; ++i)
	{
		auto* node = new Script::CStruct;
		const bool hook = std::find(hooks.begin(), hooks.end(), i) != hooks.end();
		node->AddChecksum(Name("class"), Name(hook ? "ObjectHook" : "GameObject"));
		node->AddVector(Name("pos"), static_cast<float>(i), 0.0f, 0.0f);
		array.SetStructure(i, node);
	}
}

std::vector<uint16_t> HookIndices(const Obj::CObjectHookList* list)
{
	std::vector<uint16_t> indices;
	for (const Obj::CObjectHook* hook = list != nullptr ? list->GetHooks() : nullptr; hook != nullptr;
	     hook = hook->next)
	{
		EXPECT_EQ(hook->position[0], static_cast<float>(hook->nodeIndex));
		indices.push_back(hook->nodeIndex);
	}
	return indices;
}

struct SComponents
{
	Script::CArray array;
	explicit SComponents(bool withNodeArray)
	{
		std::vector<const char*> types;
		if (withNodeArray)
			types.push_back("NodeArray");
		types.push_back("ObjectHookManager");
		EXPECT_TRUE(array.SetSizeAndType(static_cast<uint32_t>(types.size()), Script::ESymbolType::Structure));
		for (uint32_t i = 0; i < types.size(); ++i)
		{
			auto* structure = new Script::CStruct;
			structure->AddChecksum(Name("component"), Name(types[i]));
			array.SetStructure(i, structure);
		}
	}
};

Obj::CObjectHookManagerComponent* HookManagerOf(Obj::CCompositeObject* object)
{
	return static_cast<Obj::CObjectHookManagerComponent*>(object->GetComponent(Obj::kObjectHookManagerComponentType));
}

TEST(ObjectHookManager, BuildsTheListFromTheObjectsNodeArray)
{
	CompositeTest::CCompositeWorld world;
	world.manager.RegisterComponent(Obj::kNodeArrayComponentType, MakeNodeArray, nullptr, "NodeArray");
	world.manager.RegisterComponent(Obj::kObjectHookManagerComponentType, &Obj::CObjectHookManagerComponent::Create,
	                                nullptr, "ObjectHookManager");
	Script::CArray nodes;
	FillNodes(nodes, 11, {9, 5, 2});
	Script::CArray other;
	FillNodes(other, 4, {0, 3});
	CFakeNodeArrayComponent::array = &nodes;

	SComponents components(true);
	Obj::CCompositeObject* object = world.manager.CreateCompositeObject(&components.array, nullptr, true);
	ASSERT_NE(object, nullptr);
	Obj::CObjectHookManagerComponent* hooks = HookManagerOf(object);
	ASSERT_NE(hooks, nullptr);
	ASSERT_NE(hooks->GetHookList(), nullptr);
	EXPECT_EQ(HookIndices(hooks->GetHookList()), (std::vector<uint16_t>{9, 5, 2}));
	EXPECT_EQ(hooks->GetHookList()->GetNodeArray(), &nodes);

	// A second initialisation replaces the list: the hooks are not doubled, and a new array is taken.
	hooks->InitFromStructure(nullptr);
	EXPECT_EQ(HookIndices(hooks->GetHookList()), (std::vector<uint16_t>{9, 5, 2}));
	CFakeNodeArrayComponent::array = &other;
	hooks->InitFromStructure(nullptr);
	EXPECT_EQ(HookIndices(hooks->GetHookList()), (std::vector<uint16_t>{3, 0}));
	CFakeNodeArrayComponent::array = nullptr;
	hooks->InitFromStructure(nullptr);
	EXPECT_TRUE(HookIndices(hooks->GetHookList()).empty());

	// Its update runs once: it suspends itself.
	EXPECT_FALSE(hooks->IsSuspended());
	hooks->Update();
	EXPECT_TRUE(hooks->IsSuspended());
}

TEST(ObjectHookManager, WithoutANodeArrayComponentTheListIsEmpty)
{
	CompositeTest::CCompositeWorld world;
	world.manager.RegisterComponent(Obj::kObjectHookManagerComponentType, &Obj::CObjectHookManagerComponent::Create,
	                                nullptr, "ObjectHookManager");
	// A component of the node-array type that offers no array counts as none.
	world.manager.RegisterComponent(Obj::kNodeArrayComponentType, CompositeTest::MakeAlpha, nullptr, "NodeArray");
	for (const bool withNodeArray : {false, true})
	{
		LogTest::CLogCapture log;
		SComponents components(withNodeArray);
		Obj::CCompositeObject* object = world.manager.CreateCompositeObject(&components.array, nullptr, true);
		ASSERT_NE(object, nullptr) << withNodeArray;
		Obj::CObjectHookManagerComponent* hooks = HookManagerOf(object);
		ASSERT_NE(hooks, nullptr) << withNodeArray;
		ASSERT_NE(hooks->GetHookList(), nullptr) << withNodeArray;
		EXPECT_EQ(hooks->GetHookList()->GetHooks(), nullptr) << withNodeArray;
		EXPECT_TRUE(log.Contains("needs a node-array component")) << withNodeArray;
	}
}

TEST(ObjectHookManager, TheRegistryMakesIt)
{
	Obj::CCompositeObjectManager manager;
	ASSERT_TRUE(Obj::RegisterAllComponents(manager));
	Obj::CBaseComponent* component = manager.CreateComponent(Obj::kObjectHookManagerComponentType);
	EXPECT_NE(dynamic_cast<Obj::CObjectHookManagerComponent*>(component), nullptr);
	delete component;
}

} // namespace HookManagerComponentTests
