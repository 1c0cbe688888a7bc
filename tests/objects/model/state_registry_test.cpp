// State descriptions registered from compiled scripts: response sets, the ref/val split of response parameters,
// script states, condition results and replacement on re-registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/crc.h"
#include "interpreter_test_util.h"
#include "objects/model/state_registry.h"
#include "objects/model/state_script_functions.h"

namespace StateRegistryTests
{

uint32_t Id(const char* name) { return Crc::NameChecksum(name); }

// A script world whose state functions write into a registry the test can inspect. The functions
// keep a reference to that registry, so it is declared before them. By the time the constructor
// body hands them to the script side, both members exist.
class CStateWorld : public ScriptTest::CScriptWorld
{
public:
	CStateWorld()
	{
		EXPECT_TRUE(registry.AddScriptFunctions(fsm::StateScriptFunctionRows(), functions));
		// A function needs two entries to be callable from a script: one in the function registry,
		// and one in the symbol table that ties the name's checksum to the function's index there.
		for (const Script::SFunctionRow& row : fsm::StateScriptFunctionRows())
			table.AddScriptFunction(Id(row.name), *registry.Functions().FindIndex(Id(row.name)));
		// This script and the global below give the response parameters something to resolve:
		// state_helper is known as a script, and state_count is an integer worth 7.
		Load("script state_helper\nendscript\n");
		Script::CSymbolTableEntry* global = table.NewSymbol(Id("state_count"));
		global->SetType(Script::ESymbolType::Integer);
		global->value = Script::UValue::FromInteger(7);
	}

	// Runs `body` as a script to its end.
	void Run(const std::string& body)
	{
		// Every body gets its own script name, so a test can run several bodies in one world.
		const std::string name = "run" + std::to_string(m_runs++);
		Load("script " + name + "\n" + body + "\nendscript\n");
		Script::CScript script;
		// A failed assertion here leaves only this helper, and the calling test goes on.
		ASSERT_TRUE(script.SetScript(Id(name.c_str()), nullptr, nullptr));
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
	}

	// The registry the world's state functions fill.
	fsm::CStateRegistry states;
	fsm::CStateScriptFunctions functions{states};

private:
	int m_runs = 0;
};

// One state with two transitions. The first covers the cases of interest: a condition result that
// is neither true nor false, two responses sharing the set r1, "ref" and "val" parameters mixed in
// one list, and a response whose state is really a script. The second leaves out recur and the
// event list to show the defaults.
constexpr const char* kState = R"(
	RegisterState name = idle task = { name = idle_task params = { speed = 3 } } transitions = [
		{ recur = true events = [ hit miss ]
		  conditions = [ { name = is_ready } { name = is_busy result = false } { name = odd result = maybe } ]
		  responses = [
			{ condition = { name = c1 params = { x = 1 } } weight = 0.5 state = play replacement = r1
			  params = [ { name = from ref = origin } { name = level val = state_count } { name = no_name val = 4 }
			             { name = plain val = unknown_name } { name = helper val = state_helper } ] }
			{ state = stop replacement = r1 params = [ { name = only ref = origin } ] }
			{ state = state_helper replacement = r2 }
		  ] }
		{ responses = [ { state = idle replacement = r1 } ] }
	]
)";

TEST(StateRegistry, RegisterStateBuildsTheDescription)
{
	CStateWorld world;
	world.Run(kState);
	const fsm::CStateRegistry::Handle state = world.states.Find(Id("idle"));
	ASSERT_TRUE(state);
	EXPECT_EQ(state->task, Id("idle_task"));
	int32_t speed = 0;
	ASSERT_TRUE(state->taskParams);
	EXPECT_TRUE(state->taskParams.Get()->GetInteger(Id("speed"), &speed));
	EXPECT_EQ(speed, 3);
	ASSERT_EQ(state->transitions.size(), 2u);
	EXPECT_FALSE(state->transitions[1].recur);

	const fsm::CTransition& transition = state->transitions[0];
	EXPECT_TRUE(transition.recur);
	EXPECT_EQ(transition.events, (std::vector<uint32_t>{Id("hit"), Id("miss")}));

	const struct
	{
		const char* name;
		// Only "result = false" makes a condition expect false. A condition without a result, or
		// with another name such as "maybe", expects true.
		bool expected;
	} conditions[] = {{"is_ready", true}, {"is_busy", false}, {"odd", true}};
	ASSERT_EQ(transition.conditions.size(), std::size(conditions));
	for (size_t i = 0; i < std::size(conditions); ++i)
	{
		EXPECT_EQ(transition.conditions[i].name, Id(conditions[i].name)) << i;
		EXPECT_EQ(transition.conditions[i].expectedResult, conditions[i].expected) << conditions[i].name;
	}

	// Two responses share the set r1 in order; the third opens r2 after it.
	ASSERT_EQ(transition.responseSets.size(), 2u);
	EXPECT_EQ(transition.responseSets[0].id, Id("r1"));
	EXPECT_EQ(transition.responseSets[1].id, Id("r2"));
	ASSERT_EQ(transition.responseSets[0].responses.size(), 2u);
	const fsm::CResponse& play = transition.responseSets[0].responses[0];
	const fsm::CResponse& stop = transition.responseSets[0].responses[1];
	EXPECT_EQ(play.targetState, Id("play"));
	EXPECT_EQ(play.conditionName, Id("c1"));
	EXPECT_TRUE(play.conditionParams);
	EXPECT_FLOAT_EQ(play.weight, 0.5f);
	// The flag records that the script gave a weight, so a response without one can be told apart
	// from one whose weight was written out.
	EXPECT_EQ(play.flags & fsm::CResponse::kFlagWeightGiven, fsm::CResponse::kFlagWeightGiven);
	EXPECT_EQ(stop.targetState, Id("stop"));
	EXPECT_EQ(stop.flags & fsm::CResponse::kFlagWeightGiven, 0);
	EXPECT_FALSE(stop.params) << "no \"val\" entry: no params structure";
	ASSERT_EQ(stop.passTable.Passes().size(), 1u);
	EXPECT_EQ(stop.passTable.Passes()[0].name, Id("only"));

	// "ref" entries make the pass table, "val" entries the params, each in order.
	ASSERT_EQ(play.passTable.Passes().size(), 1u);
	EXPECT_EQ(play.passTable.Passes()[0].reference, Id("origin"));
	EXPECT_EQ(play.passTable.Passes()[0].name, Id("from"));
	ASSERT_TRUE(play.params);
	// The five parameters of this response split into one "ref" and four "val" entries. The four
	// are walked as a linked list and compared in order, and the null check after the loop makes
	// sure that no fifth value follows.
	const Script::CComponent* value = play.params.Get()->GetHead();
	const struct
	{
		uint32_t name;
		Script::ESymbolType type;
		uint32_t word;
	} values[] = {
	    {Id("level"), Script::ESymbolType::Integer, 7},                // a global integer gives its value
	    {0, Script::ESymbolType::Integer, 4},                          // "no_name" leaves the value unnamed
	    {Id("plain"), Script::ESymbolType::Name, Id("unknown_name")},  // no such global: the name stays
	    {Id("helper"), Script::ESymbolType::Name, Id("state_helper")}, // a script keeps its name
	};
	for (const auto& expected : values)
	{
		ASSERT_NE(value, nullptr);
		EXPECT_EQ(value->name, expected.name);
		EXPECT_EQ(value->GetType(), expected.type) << std::hex << expected.name;
		EXPECT_EQ(value->value.checksum, expected.word) << std::hex << expected.name;
		value = value->next;
	}
	EXPECT_EQ(value, nullptr);

	// A response to a script goes to the script state and passes the script on last.
	const fsm::CResponse& toScript = transition.responseSets[1].responses.at(0);
	// The target written in the script, state_helper, names a script and not a state. The response
	// is therefore redirected to the shared script state, and the script's name travels as a
	// parameter.
	EXPECT_EQ(toScript.targetState, fsm::kScriptState);
	ASSERT_TRUE(toScript.params);
	const Script::CComponent* passed = toScript.params.Get()->GetHead();
	ASSERT_NE(passed, nullptr);
	EXPECT_EQ(passed->name, fsm::kScriptParam);
	EXPECT_EQ(passed->value.checksum, Id("state_helper"));
}

TEST(StateRegistry, ReRegisteringReplacesAndUnregisterEmpties)
{
	CStateWorld world;
	world.Run("UnregisterAllStates"); // an empty registry stays empty
	EXPECT_EQ(world.states.Size(), 0u);
	world.Run("RegisterState name = walk task = { name = first }\nRegisterState name = run task = { name = jog }");
	// The handle is taken before walk is registered again, so the test can compare the replaced
	// description with the new one.
	const fsm::CStateRegistry::Handle old = world.states.Find(Id("walk"));
	world.Run("RegisterState name = walk task = { name = second }");
	// Replacing walk leaves two states, walk and run, rather than adding a third.
	EXPECT_EQ(world.states.Size(), 2u);
	EXPECT_EQ(world.states.Find(Id("walk"))->task, Id("second"));
	ASSERT_TRUE(old) << "a holder keeps the replaced description alive";
	EXPECT_EQ(old->task, Id("first"));
	world.Run("UnregisterAllStates");
	EXPECT_EQ(world.states.Size(), 0u);
	EXPECT_FALSE(world.states.Find(Id("run")));
}

// Registering copies the parameters, and copying a transition copies them once more. The caller's
// structure and transition are changed right after registration, and the registered state must
// still read x as 5.
TEST(StateRegistry, CopiesOwnTheirParameters)
{
	Script::CStruct params;
	params.AddInteger(Id("x"), 5);
	fsm::CTransition transition;
	transition.conditions.push_back({Id("c"), fsm::CParams(&params), true});
	fsm::CStateRegistry registry;
	registry.Register(Id("s"), Id("t"), &params, {transition});
	params.AddInteger(Id("x"), 6);
	transition.conditions.clear();

	const fsm::CStateRegistry::Handle state = registry.Find(Id("s"));
	ASSERT_TRUE(state);
	int32_t x = 0;
	EXPECT_TRUE(state->taskParams.Get()->GetInteger(Id("x"), &x));
	EXPECT_EQ(x, 5);
	const fsm::CTransition copy = state->transitions.at(0);
	// Different addresses show that the copy has its own structure and does not share the
	// registered one.
	ASSERT_NE(copy.conditions.at(0).params.Get(), state->transitions[0].conditions[0].params.Get());
	EXPECT_TRUE(copy.conditions[0].params.Get()->GetInteger(Id("x"), &x));
	EXPECT_EQ(x, 5);
}

// Calls the function directly instead of through a script, so that its return value can be
// checked. Parameters with a task but no name, and no parameters at all, must both give false and
// leave the registry empty.
TEST(StateRegistry, RegisterStateWithoutANameRegistersNothing)
{
	CStateWorld world;
	Script::CStruct params;
	params.AddChecksum(Id("task"), Id("t"));
	const std::optional<uint32_t> index = world.registry.Functions().FindIndex(Id("RegisterState"));
	ASSERT_TRUE(index);
	const Script::CFunction function = world.registry.GetFunction(*index);
	EXPECT_FALSE(function(&params, nullptr));
	EXPECT_FALSE(function(nullptr, nullptr));
	EXPECT_EQ(world.states.Size(), 0u);
}

} // namespace StateRegistryTests
