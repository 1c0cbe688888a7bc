// The proximity component: the registered trigger's capsule against the inner and outer radii, the enter and exit
// scripts with the trigger's identifier and the component's parameters, forcing the enter script again, inactivity
// for a time or until resumed, and the one trigger record of the program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../components/component_world.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/small_components.h"
#include "objects/proximity/proxim.h"
#include "objects/proximity/proximity_component.h"

namespace ProximityComponentTests
{

using ComponentWorld::CWorld;
using ComponentWorld::Name;

// What the scripts reported: "enter <trigger> <tag>" or "exit <trigger> <tag>".
std::vector<std::string>& Runs()
{
	static std::vector<std::string> runs;
	return runs;
}

bool Record(Script::CStruct* params, Script::CScript*)
{
	uint32_t trigger = 0;
	params->GetChecksum(Obj::kProximityTriggerIdKey, &trigger);
	const char* what = params->ContainsFlag(Name("entering")) ? "enter" : "exit";
	int tag = 0;
	params->GetInteger(Name("tag"), &tag);
	Runs().push_back(std::string(what) + (trigger == Name("walker") ? " walker" : " ?") + " " + std::to_string(tag));
	return true;
}

constexpr const char* kScripts = R"(
script on_enter
  TextOutput <...> entering
endscript
script on_exit
  TextOutput <...>
endscript
)";

// Calls a member function of the proximity table on the object as a script does.
bool Dispatch(Obj::CCompositeObject* object, uint32_t name, Script::CStruct* params)
{
	for (const Script::SMemberEntry& entry : Obj::CProximityComponent::MemberTable())
		if (entry.method == name)
			return Script::DispatchMemberFunction(entry, params, object, nullptr);
	ADD_FAILURE() << "not in the table";
	return false;
}

// A world whose components reach a proximity manager, with an owner at the origin and a walker object to register.
struct SProximityWorld
{
	SProximityWorld()
	{
		const Script::SFunctionRow rows[] = {{"TextOutput", Record}};
		world.nodes.AddRows(rows);
		world.nodes.LoadCompiled(kScripts);
		world.nodes.managers.proximity = &proxim;
		objects = std::make_unique<Obj::CCompositeObjectManager>(world.services, &world.tracker, &world.scope.schedule,
		                                                         &world.nodes.managers);
		EXPECT_TRUE(Obj::RegisterAllComponents(*objects));
		walker = Make("walker", {Obj::kHoverComponentType}, nullptr);
		Runs().clear();
	}
	~SProximityWorld() { objects.reset(); }

	Obj::CCompositeObject* Make(const char* name, std::initializer_list<uint32_t> types, Script::CStruct* extra)
	{
		Script::CArray components;
		CameraTest::SetComponents(components, types);
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name(name));
		if (extra != nullptr)
			params.AppendStructure(extra);
		return objects->CreateCompositeObject(&components, &params, true);
	}

	// An owner at the origin with a proximity component made from `params`, the walker registered as the trigger
	// with capsule height 2.
	Obj::CCompositeObject* Owner(Script::CStruct& params)
	{
		Obj::CCompositeObject* owner = Make("owner", {Obj::kProximityComponentType}, &params);
		Script::CStruct trigger;
		trigger.AddChecksum(0, Name("walker"));
		trigger.AddFloat(Name("capsuleHeight"), 2.0f);
		EXPECT_TRUE(Dispatch(owner, Name("Proximity_RegisterTriggerObject"), &trigger));
		return owner;
	}

	std::vector<std::string> Step(Obj::CCompositeObject* owner, float x, float y = 0.0f)
	{
		Runs().clear();
		walker->SetPos(Mth::Vector(x, y, 0.0f, 1.0f));
		Dispatch(owner, Name("Proximity_UpdateProximity"), nullptr);
		return Runs();
	}

	CWorld world{{}, false};
	Obj::CProximManager proxim{world.services};
	std::unique_ptr<Obj::CCompositeObjectManager> objects;
	Obj::CCompositeObject* walker = nullptr;
};

using Lines = std::vector<std::string>;

TEST(ProximityComponent, EntersAndLeavesWithHysteresis)
{
	struct Case
	{
		const char* name;
		void (*params)(Script::CStruct&);
		std::vector<std::pair<float, Lines>> steps; // the walker's x, the scripts that ran
	};
	const Case cases[] = {
	    {"one radius",
	     [](Script::CStruct& p)
	     {
		     p.AddFloat(Name("radius"), 5.0f);
		     p.AddChecksum(Name("proximityScript"), Name("on_enter"));
		     Script::CStruct tag;
		     tag.AddInteger(Name("tag"), 7);
		     p.AddStructure(Name("proximityScriptParams"), &tag);
	     },
	     {{8.0f, {}}, {4.0f, {"enter walker 7"}}, {4.5f, {}}, {5.5f, {}}, {4.0f, {"enter walker 7"}}}},
	    {"inner 3, outer 6",
	     [](Script::CStruct& p)
	     {
		     p.AddFloat(Name("innerRadius"), 3.0f);
		     p.AddFloat(Name("outerRadius"), 6.0f);
		     p.AddChecksum(Name("enterProximityScript"), Name("on_enter"));
		     p.AddChecksum(Name("exitProximityScript"), Name("on_exit"));
	     },
	     {{4.0f, {}}, {3.0f, {"enter walker 0"}}, {5.9f, {}}, {6.1f, {"exit walker 0"}}, {4.0f, {}}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		SProximityWorld w;
		Script::CStruct params;
		c.params(params);
		Obj::CCompositeObject* owner = w.Owner(params);
		ASSERT_NE(owner, nullptr);
		for (const auto& [x, lines] : c.steps)
			EXPECT_EQ(w.Step(owner, x), lines) << "at x " << x;
	}
}

TEST(ProximityComponent, TheCapsuleRisesFromTheTrigger)
{
	SProximityWorld w;
	Script::CStruct params;
	params.AddFloat(Name("radius"), 1.6f);
	params.AddChecksum(Name("proximityScript"), Name("on_enter"));
	Obj::CCompositeObject* owner = w.Owner(params);
	// 1.5 above the owner: the axis starts there and goes up, so the owner is 1.5 from it.
	EXPECT_EQ(w.Step(owner, 0.0f, 1.5f), (Lines{"enter walker 0"}));
	auto* proximity = CWorld::Get<Obj::CProximityComponent>(owner, Obj::kProximityComponentType);
	ASSERT_NE(proximity, nullptr);
	EXPECT_TRUE(proximity->IsInside());
	// 1.5 below: the axis reaches down to the owner.
	EXPECT_EQ(w.Step(owner, 0.0f, -1.5f), (Lines{}));
	EXPECT_TRUE(proximity->IsInside());
}

TEST(ProximityComponent, ForcedEnterInactivityAndTheOneTrigger)
{
	SProximityWorld w;
	Script::CStruct params;
	params.AddFloat(Name("innerRadius"), 3.0f);
	params.AddFloat(Name("outerRadius"), 6.0f);
	params.AddChecksum(Name("enterProximityScript"), Name("on_enter"));
	params.AddChecksum(Name("exitProximityScript"), Name("on_exit"));
	Obj::CCompositeObject* owner = w.Owner(params);
	auto* proximity = CWorld::Get<Obj::CProximityComponent>(owner, Obj::kProximityComponentType);
	ASSERT_NE(proximity, nullptr);

	// Forcing the enter script runs it at the next check, even outside; another object's identifier is refused.
	Script::CStruct other;
	other.AddChecksum(0, Name("owner"));
	EXPECT_FALSE(Dispatch(owner, Name("Proximity_ForceEnterScriptAgain"), &other));
	Script::CStruct walker;
	walker.AddChecksum(0, Name("walker"));
	EXPECT_TRUE(Dispatch(owner, Name("Proximity_ForceEnterScriptAgain"), &walker));
	EXPECT_EQ(w.Step(owner, 20.0f), (Lines{"enter walker 0"}));
	EXPECT_EQ(w.Step(owner, 20.0f), (Lines{}));

	// Inactive without a delay: an inside trigger leaves at the next update, which then suspends the component.
	EXPECT_EQ(w.Step(owner, 1.0f), (Lines{"enter walker 0"}));
	Script::CStruct inactive;
	inactive.AddChecksum(0, Name("Inactive"));
	EXPECT_TRUE(Dispatch(owner, Name("Proximity_SetActive"), &inactive));
	Runs().clear();
	proximity->Update();
	EXPECT_EQ(Runs(), (Lines{"exit walker 0"}));
	EXPECT_TRUE(proximity->IsSuspended());

	// Inactive for 1.5 s: active again once the game time reaches it.
	inactive.AddFloat(Name("activationDelay"), 1.5f);
	EXPECT_TRUE(Dispatch(owner, Name("Proximity_SetActive"), &inactive));
	EXPECT_FALSE(proximity->IsSuspended());
	w.world.clock.nowMs += 1499;
	proximity->Update();
	EXPECT_FALSE(proximity->IsActive());
	w.world.clock.nowMs += 1;
	proximity->Update();
	EXPECT_TRUE(proximity->IsActive());

	// The program keeps one trigger: a second object is refused while the first lives, taken once it died.
	Obj::CCompositeObject* second = w.Make("second", {Obj::kHoverComponentType}, nullptr);
	ASSERT_NE(second, nullptr);
	Script::CStruct register2;
	register2.AddChecksum(0, Name("second"));
	register2.AddFloat(Name("capsuleHeight"), 1.0f);
	EXPECT_FALSE(Dispatch(owner, Name("Proximity_RegisterTriggerObject"), &register2));
	Obj::DestroyObject(w.walker);
	w.walker = nullptr;
	EXPECT_TRUE(Dispatch(owner, Name("Proximity_RegisterTriggerObject"), &register2));
}

} // namespace ProximityComponentTests
