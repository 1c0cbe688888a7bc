// The input component over a recorded pad (frames of buttons and sticks the test plays): one trigger and one release
// event per press, debounced buttons, events off with the state still kept, held times; and the vibration component
// on a pad without rumble, whose motors' records run and stop all the same, and on pads with rumble, following the pad
// its object attaches to.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "component_world.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/input_components.h"
#include "objects/model/base_manager.h"

namespace InputComponentsTests
{

using ComponentWorld::CWorld;
using ComponentWorld::Name;
namespace Button = Obj::PadButton;

// A recorded pad 0: the frame the test sets; motors are recorded, and refused when the pad has no rumble.
class CRecordedPads final : public Obj::IObjectPads
{
public:
	int PadOfPlayer(int player) override { return player == 1 ? 0 : -1; }
	bool ReadPad(int pad, Obj::SObjectPad* out) override
	{
		if (pad != 0)
			return false;
		*out = frame;
		return true;
	}
	bool SetMotor(int pad, int motor, int percent) override
	{
		motors.push_back({pad * 10 + motor, percent});
		return rumble;
	}
	bool IsVibrationOff() override { return vibrationOff; }
	bool IsNetGameMenuUp() override { return menuUp; }

	Obj::SObjectPad frame;
	std::vector<std::pair<int, int>> motors; // {pad x 10 + motor, percent}
	bool rumble = false;
	bool vibrationOff = false;
	bool menuUp = false;
};

struct SPadWorld
{
	SPadWorld() { EXPECT_TRUE(Obj::RegisterAllComponents(manager)); }

	Obj::CCompositeObject* Make(std::initializer_list<uint32_t> types)
	{
		Script::CArray components;
		CameraTest::SetComponents(components, types);
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name("rocker"));
		params.AddInteger(Name("Player"), 1);
		return manager.CreateCompositeObject(&components, &params, true);
	}

	// An object with an input component that follows pad 0, not yet finalised.
	Obj::CCompositeObject* MakeOnPad()
	{
		Script::CArray components;
		CameraTest::SetComponents(components, {Obj::kInputComponentType});
		Script::CStruct params;
		params.AddInteger(Name("Controller"), 0);
		return manager.CreateCompositeObject(&components, &params, false);
	}

	// The events launched since the last call, by name.
	std::vector<std::string> Events()
	{
		std::vector<std::string> out;
		for (const auto& [type, target] : base.tracker.launched)
			for (const Obj::SInputButton& button : Obj::InputButtons())
			{
				if (type == button.trigger)
					out.push_back("trigger " + std::to_string(button.mask));
				if (type == button.release)
					out.push_back("release " + std::to_string(button.mask));
			}
		base.tracker.launched.clear();
		return out;
	}

	CWorld base{{}, false};
	CRecordedPads pads;
	Obj::SObjectServices services{.view = base.view,
	                              .physics = base.physics,
	                              .feelers = base.feelers,
	                              .lights = base.nulls.lights,
	                              .screenElements = base.nulls.screenElements,
	                              .skeletons = base.bones,
	                              .clock = base.clock,
	                              .frameTimer = base.timer,
	                              .pads = pads};
	Obj::CCompositeObjectManager manager{services, &base.tracker, &base.scope.schedule, &base.nodes.managers};
};

// Calls a member function of the input or vibration table on the object as a script does.
bool Dispatch(Obj::CCompositeObject* object, const char* name, Script::CStruct* params = nullptr)
{
	for (auto table : {Obj::CInputComponent::MemberTable(), Obj::CVibrationComponent::MemberTable()})
		for (const Script::SMemberEntry& entry : table)
			if (entry.method == Name(name))
				return Script::DispatchMemberFunction(entry, params, object, nullptr);
	ADD_FAILURE() << name << " is not in the tables";
	return false;
}

const std::string kUp = std::to_string(Button::kUp);
const std::string kX = std::to_string(Button::kX);

TEST(InputComponent, SeesTheRecordedPad)
{
	SPadWorld world;
	Obj::CCompositeObject* object = world.Make({Obj::kInputComponentType});
	auto* input = CWorld::Get<Obj::CInputComponent>(object, Obj::kInputComponentType);
	ASSERT_NE(input, nullptr);
	EXPECT_EQ(input->GetPad(), 0) << "player 1 plays on pad 0";
	auto frame = [&](uint32_t down, uint32_t ms = 16)
	{
		world.pads.frame.down = down;
		world.base.clock.nowMs += ms;
		object->Update();
		return world.Events();
	};
	using Lines = std::vector<std::string>;

	// Events off: the state still follows the pad.
	EXPECT_EQ(frame(Button::kUp), Lines{});
	EXPECT_TRUE(Dispatch(object, "UpPressed"));
	EXPECT_FALSE(Dispatch(object, "DownPressed"));
	EXPECT_EQ(frame(0), Lines{});
	EXPECT_FALSE(Dispatch(object, "UpPressed"));

	// Held for three frames: one trigger; released: one release.
	EXPECT_TRUE(Dispatch(object, "EnableInputEvents"));
	EXPECT_EQ(frame(Button::kUp | Button::kX), (Lines{"trigger " + kUp, "trigger " + kX}));
	EXPECT_EQ(frame(Button::kUp), (Lines{"release " + kX}));
	EXPECT_EQ(frame(Button::kUp), Lines{});
	EXPECT_EQ(frame(0), (Lines{"release " + kUp}));

	// Disabled input: no events and no state.
	EXPECT_TRUE(Dispatch(object, "DisablePlayerInput"));
	EXPECT_EQ(frame(Button::kUp), Lines{});
	EXPECT_FALSE(Dispatch(object, "UpPressed"));
	EXPECT_TRUE(Dispatch(object, "EnablePlayerInput"));
	EXPECT_EQ(frame(0), Lines{});

	// A menu up in a network game: no events, no state, and what was down is forgotten; once it goes, a held button
	// is a new press.
	EXPECT_EQ(frame(Button::kX), (Lines{"trigger " + kX}));
	world.pads.menuUp = true;
	EXPECT_EQ(frame(Button::kX | Button::kUp), Lines{});
	EXPECT_FALSE(Dispatch(object, "UpPressed"));
	EXPECT_EQ(input->GetCurrentMask(), 0u);
	world.pads.menuUp = false;
	EXPECT_EQ(frame(Button::kX), (Lines{"trigger " + kX}));
}

TEST(InputComponent, DebounceAndHeldTimes)
{
	SPadWorld world;
	Obj::CCompositeObject* object = world.Make({Obj::kInputComponentType});
	ASSERT_NE(object, nullptr);
	EXPECT_TRUE(Dispatch(object, "EnableInputEvents"));
	auto frame = [&](uint32_t down, uint32_t ms)
	{
		world.pads.frame.down = down;
		world.base.clock.nowMs += ms;
		object->Update();
		return world.Events();
	};
	using Lines = std::vector<std::string>;

	Script::CStruct debounce;
	debounce.AddChecksum(0, Name("up"));
	debounce.AddFloat(Name("Time"), 0.5f);
	EXPECT_TRUE(Dispatch(object, "Input_Debounce", &debounce));
	EXPECT_EQ(frame(Button::kUp, 100), Lines{}) << "debounced for 500 ms";
	EXPECT_FALSE(Dispatch(object, "UpPressed"));
	EXPECT_EQ(frame(Button::kUp, 399), Lines{});
	EXPECT_EQ(frame(Button::kUp, 1), (Lines{"trigger " + kUp})) << "500 ms on";

	// Held since this frame: 2 frames is 33 ms.
	auto held = [&](float amount, const char* unit)
	{
		Script::CStruct params;
		params.AddChecksum(Name("button"), Name("up"));
		params.AddFloat(0, amount);
		if (unit != nullptr)
			params.AddChecksum(0, Name(unit));
		return Dispatch(object, "HeldLongerThan", &params);
	};
	EXPECT_EQ(frame(Button::kUp, 33), Lines{});
	EXPECT_FALSE(held(2.0f, "frames")) << "33 ms is not longer than 33";
	EXPECT_EQ(frame(Button::kUp, 1), Lines{});
	EXPECT_TRUE(held(2.0f, "frames"));
	EXPECT_TRUE(held(30.0f, nullptr));
	EXPECT_FALSE(held(1.0f, "seconds"));
	EXPECT_EQ(frame(0, 16), (Lines{"release " + kUp}));
	EXPECT_FALSE(held(0.0f, nullptr)) << "not down";
}

// With the script global "select_shift" set, select held hides every other button and the sticks from events and
// state alike; without the global, or without select, the pad is seen as it is.
TEST(InputComponent, SelectHeldIsAShiftWhenTheGlobalSaysSo)
{
	struct SCase
	{
		const char* what;
		int32_t shift; // -1: no such global
		uint32_t down;
		uint32_t seen;
		float stick;
	};
	const SCase cases[] = {
	    {"no global", -1, Button::kSelect | Button::kX, Button::kSelect | Button::kX, 0.5f},
	    {"global 0", 0, Button::kSelect | Button::kX, Button::kSelect | Button::kX, 0.5f},
	    {"global 1, select held", 1, Button::kSelect | Button::kX, Button::kSelect, 0.0f},
	    {"global 1, no select", 1, Button::kX, Button::kX, 0.5f},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		SPadWorld world;
		Script::CSymbolTable table;
		Script::CSymbolTable::CScope tableScope{table};
		if (c.shift >= 0)
		{
			Script::CSymbolTableEntry* global = table.NewSymbol(Name("select_shift"));
			global->SetType(Script::ESymbolType::Integer);
			global->value = Script::UValue::FromInteger(c.shift);
		}
		Obj::CCompositeObject* object = world.Make({Obj::kInputComponentType});
		auto* input = CWorld::Get<Obj::CInputComponent>(object, Obj::kInputComponentType);
		ASSERT_NE(input, nullptr);
		EXPECT_TRUE(Dispatch(object, "EnableInputEvents"));
		world.pads.frame.down = c.down;
		world.pads.frame.leftX = 0.5f;
		object->Update();
		EXPECT_EQ(input->GetCurrentMask(), c.seen);
		EXPECT_EQ(input->GetState().down, c.seen);
		EXPECT_EQ(input->GetState().leftX, c.stick);
		EXPECT_EQ(world.Events().size(), static_cast<size_t>(std::popcount(c.seen))) << "one trigger per button seen";
	}
}

// No structure adds a vibration component (the registry does not list it): code adds one to an object, and the
// object's input component hands it its pad and activates it when it attaches.
TEST(VibrationComponent, RunsAndStopsMotorsOnAPadWithoutRumble)
{
	SPadWorld world;
	Obj::CCompositeObject* object = world.MakeOnPad();
	ASSERT_NE(object, nullptr);
	auto* vibration = new Obj::CVibrationComponent;
	object->AddComponent(vibration);
	object->Finalize();
	EXPECT_FALSE(vibration->IsActive());

	Script::CStruct run;
	run.AddInteger(Name("actuator"), 1);
	run.AddFloat(Name("percent"), 50.0f);
	run.AddFloat(Name("duration"), 0.5f);
	EXPECT_TRUE(Dispatch(object, "Vibrate", &run));
	EXPECT_FALSE(vibration->IsRunning(1)) << "inactive: nothing happens";
	CWorld::Get<Obj::CInputComponent>(object, Obj::kInputComponentType)->AttachToPad(0);
	EXPECT_TRUE(vibration->IsActive());
	world.pads.motors.clear();

	// Motor 1 at 50 for 500 ms of game time: the pad is asked (and refuses: no rumble), the record runs its time.
	const uint32_t start = world.base.clock.nowMs;
	EXPECT_TRUE(Dispatch(object, "Vibrate", &run));
	EXPECT_TRUE(vibration->IsRunning(1));
	EXPECT_EQ(world.pads.motors, (std::vector<std::pair<int, int>>{{1, 50}}));
	world.base.clock.nowMs = start + 499;
	vibration->Update();
	EXPECT_TRUE(vibration->IsRunning(1));
	world.base.clock.nowMs = start + 500;
	vibration->Update();
	EXPECT_FALSE(vibration->IsRunning(1));
	EXPECT_EQ(world.pads.motors.back(), (std::pair<int, int>{1, 0}));

	// Motor 0 at 100 until "off"; a third motor is ignored; a paused object or the game-wide switch stops starts,
	// never "off".
	Script::CStruct forever;
	forever.AddFloat(Name("percent"), 100.0f);
	forever.AddInteger(Name("actuator"), 7);
	EXPECT_TRUE(Dispatch(object, "Vibrate", &forever));
	EXPECT_FALSE(vibration->IsRunning(0));
	Script::CStruct motor0;
	motor0.AddFloat(Name("percent"), 100.0f);
	world.pads.vibrationOff = true;
	EXPECT_TRUE(Dispatch(object, "Vibrate", &motor0));
	EXPECT_FALSE(vibration->IsRunning(0)) << "vibration switched off";
	world.pads.vibrationOff = false;
	EXPECT_TRUE(Dispatch(object, "Vibrate", &motor0));
	EXPECT_EQ(vibration->GetDuration(0), Obj::CVibrationComponent::kUntilStopped);
	world.base.clock.nowMs += 60000;
	vibration->Update();
	EXPECT_TRUE(vibration->IsRunning(0));
	object->Pause(true);
	Script::CStruct off;
	off.AddChecksum(0, Name("off"));
	EXPECT_TRUE(Dispatch(object, "Vibrate", &off));
	EXPECT_FALSE(vibration->IsRunning(0));
	EXPECT_EQ(world.pads.motors.back().second, 0);
}

// A pad with rumble: the component drives the pad its input component attaches to. Moving to another pad stops the
// old pad's motors first, leaving the pads stops them and ignores Vibrate until a pad is attached again, and the
// component's end leaves the motors of its pad still (motor 1, then motor 0).
TEST(VibrationComponent, DrivesTheMotorsOfThePadItsObjectFollows)
{
	using Motors = std::vector<std::pair<int, int>>;
	SPadWorld world;
	world.pads.rumble = true;
	Obj::CCompositeObject* object = world.MakeOnPad();
	ASSERT_NE(object, nullptr);
	auto* vibration = new Obj::CVibrationComponent;
	object->AddComponent(vibration);
	object->Finalize();
	auto* input = CWorld::Get<Obj::CInputComponent>(object, Obj::kInputComponentType);
	input->AttachToPad(0);
	ASSERT_TRUE(vibration->IsActive());
	EXPECT_TRUE(world.pads.motors.empty()) << "no pad was driven before";

	Script::CStruct strong;
	strong.AddFloat(Name("percent"), 80.0f);
	Script::CStruct gentle;
	gentle.AddInteger(Name("actuator"), 1);
	gentle.AddFloat(Name("percent"), 40.0f);
	gentle.AddFloat(Name("duration"), 0.25f);
	EXPECT_TRUE(Dispatch(object, "Vibrate", &strong));
	EXPECT_TRUE(Dispatch(object, "Vibrate", &gentle));
	EXPECT_EQ(world.pads.motors, (Motors{{0, 80}, {1, 40}}));

	world.pads.motors.clear();
	input->AttachToPad(1);
	EXPECT_EQ(world.pads.motors, (Motors{{0, 0}, {1, 0}})) << "the old pad is stilled";
	EXPECT_FALSE(vibration->IsRunning(0));
	EXPECT_FALSE(vibration->IsRunning(1));
	EXPECT_TRUE(Dispatch(object, "Vibrate", &strong));
	EXPECT_EQ(world.pads.motors.back(), (std::pair<int, int>{10, 80})) << "the new pad runs";

	world.pads.motors.clear();
	input->AttachToPad(-1);
	EXPECT_FALSE(vibration->IsActive());
	EXPECT_FALSE(vibration->IsRunning(0));
	EXPECT_TRUE(Dispatch(object, "Vibrate", &strong));
	EXPECT_FALSE(vibration->IsRunning(0));
	EXPECT_EQ(world.pads.motors, (Motors{{10, 0}, {11, 0}})) << "only the stop of the pad it left";

	input->AttachToPad(0);
	EXPECT_TRUE(Dispatch(object, "Vibrate", &gentle));
	world.pads.motors.clear();
	Obj::DestroyObject(object);
	EXPECT_EQ(world.pads.motors, (Motors{{1, 0}, {0, 0}}));
}

} // namespace InputComponentsTests
