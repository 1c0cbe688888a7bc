// The controller and PC-port script functions over the test's PC devices and
// input manager, fed by a scripted backend.
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/controller_script_functions.h"
#include "app/radura.h"
#include "app/radura_controller_functions.h"
#include "app/task_manager.h"
#include "app/winport_script_functions.h"
#include "core/crc.h"
#include "game_host_recording.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "host/input_devices.h"
#include "input/input_manager.h"
#include "input/sio_manager.h"
#include "log_capture.h"
#include "recording_services.h"

namespace InputScriptFunctionsTests
{

using namespace Crc::literals;

// Calls script functions the way a script would, by looking up a row's name in a function table
// and passing a parameter struct, then checks the returned bool and any values written to the
// calling script's parameters. The fixture builds a device manager and a pad manager over a
// scripted host. A test loads input frames, runs them through devices and pads, and only then asks
// its questions, since plugged and pressed states come from those frames. Task, binding and guitar
// module tests add their own manager, caller script or module on top.
constexpr int kKeyboardDevice = 3;

// Stands in for what the devices need from the program. Clock and frame counter stay at 0, and
// settings live in a map, so a test can read back the exact text the devices saved.
class CServices final : public SIO::IDeviceServices
{
public:
	uint32_t GetFrameCounter() override { return 0; }
	uint64_t GetTimeMs() override { return 0; }
	int GetKeyboardMode() override { return 1; }
	std::string GetConfigString(const char* key, const char* fallback) override
	{
		// Looks up with find, since operator[] would insert an empty entry for an unknown key and
		// hide the fallback from later reads.
		auto found = config.find(key);
		return found != config.end() ? found->second : fallback;
	}
	void SetConfigString(const char* key, const char* value) override { config[key] = value; }
	// The two fixed names reveal only whether the caller asked for a mouse object or a key; the
	// object number is ignored.
	std::u16string GetObjectName(bool mouse, uint32_t) override { return mouse ? u"Button" : u"Key"; }

	std::map<std::string, std::string> config;
};

class InputScriptFunctions : public ::testing::Test
{
protected:
	// Devices come first because the pad manager is built from their pointers. The raw pointers
	// are what the script function objects see, so they are set along with the owners.
	void SetUp() override
	{
		ownedDevices = std::make_unique<SIO::Manager>(host, services, bindings);
		devices = ownedDevices.get();
		std::array<SIO::Device*, Inp::kPadCount> padDevices{};
		for (int pad = 0; pad < Inp::kPadCount; ++pad)
			padDevices[pad] = devices->GetDevice(pad);
		ownedPads = std::make_unique<Inp::Manager>(padDevices);
		pads = ownedPads.get();
	}

	// Runs in reverse order of SetUp: tasks stop while the managers still exist, then the pads go
	// before the devices they point to. Each raw pointer is cleared before its owner frees the
	// object.
	void TearDown() override
	{
		controllerFunctions.StopTasks();
		pads = nullptr;
		ownedPads.reset();
		devices = nullptr;
		ownedDevices.reset();
	}

	// Every frame of the table: the devices, then the pads.
	void RunFrames(int frames)
	{
		for (int i = 0; i < frames; ++i)
		{
			// Devices go first so that the pads read this frame's input and not the last one's.
			devices->UpdateDevices();
			pads->Update();
		}
	}

	// Member rows are called on `owner`.
	static bool Call(std::span<const Script::SFunctionRow> rows, const char* name, Script::CStruct* params,
	                 Script::CScript* script = nullptr, void* owner = nullptr)
	{
		for (const Script::SFunctionRow& row : rows)
		{
			// A member row needs an object and is bound to `owner`; a free function row is called
			// as it is and ignores `owner`.
			if (std::strcmp(row.name, name) == 0)
				return (row.function.IsMember() ? row.function.BoundTo(owner) : row.function)(params, script);
		}
		// An unknown name fails the test by itself. Returning false alone would satisfy an
		// EXPECT_FALSE and hide a misspelt or missing row.
		ADD_FAILURE() << name << " is not in the family";
		return false;
	}
	// The owner travels as a void pointer, so the table and the object passed here must belong to
	// the same class; the compiler can't catch a mismatch.
	bool Controller(const char* name, Script::CStruct* params, Script::CScript* script = nullptr)
	{
		return Call(App::ControllerScriptFunctionRows(), name, params, script, &controllerFunctions);
	}
	bool WinPort(const char* name, Script::CStruct* params, Script::CScript* script = nullptr)
	{
		return Call(App::CWinPortScriptFunctions::Rows(), name, params, script, &winPortFunctions);
	}

	Host::CScriptedInput host;
	CServices services;
	SIO::CBindingTable bindings;
	AppTest::Recorder rec;
	// Built before SetUp fills `devices` and `pads` and before a test sets `tasks`. The tests
	// therefore depend on this object seeing the variables themselves, not the values they had at
	// construction.
	App::CControllerScriptFunctions controllerFunctions{rec.services, devices, pads, tasks};
	App::CWinPortScriptFunctions winPortFunctions{devices};
	SIO::Manager* devices = nullptr;
	Inp::Manager* pads = nullptr;
	// Stays null unless a test supplies a task manager, so TearDown's StopTasks also runs without
	// one.
	Tsk::Manager* tasks = nullptr;
	// The owners are declared after the host, services and bindings they use, so they are
	// destroyed before them even if TearDown did not reset them.
	std::unique_ptr<SIO::Manager> ownedDevices;
	std::unique_ptr<Inp::Manager> ownedPads;
};

TEST_F(InputScriptFunctions, BindFrontEndToController)
{
	// Slot 1 holds controller 2 beforehand, so giving controller 2 to slot 0 has to take it away
	// from slot 1, which ends with controller 0.
	pads->SetPadOwner(1, 2);
	Script::CStruct params;
	params.AddInteger("controller"_crc, 2);
	params.AddInteger("front_end_pad"_crc, 0);
	// Taken before the call so the check is on the difference, one change for the whole swap,
	// whatever the count was at the start.
	const uint32_t changes = pads->GetFrontEndBindingChanges();
	EXPECT_TRUE(Controller("BindFrontEndToController", &params));
	EXPECT_EQ(pads->GetPadOwner(0), 2);
	EXPECT_EQ(pads->GetPadOwner(1), 0);
	EXPECT_EQ(pads->GetFrontEndBindingChanges(), changes + 1);

	Script::CStruct outside;
	outside.AddInteger("controller"_crc, 1);
	outside.AddInteger("front_end_pad"_crc, 9);
	// The answer is true even though slot 9 is refused, so the return value does not tell whether
	// a binding was made.
	EXPECT_TRUE(Controller("BindFrontEndToController", &outside));
	EXPECT_EQ(pads->GetPadOwner(0), 2) << "a slot outside the four changes nothing";
}

TEST_F(InputScriptFunctions, PressedMadeAndDebounced)
{
	Host::InputFrame cross;
	cross.ports[0].connected = true;
	cross.ports[0].buttons = Host::kPadA;
	// Four identical frames: three for the first checks and one more to show that a held button
	// stays pressed but is no longer newly made.
	host.Load({cross, cross, cross, cross});
	RunFrames(3);

	Script::CStruct x;
	x.AddChecksum(0, "x"_crc);
	Script::CStruct xOnTwo;
	xOnTwo.AddChecksum(0, "x"_crc);
	// The unnamed integer picks the controller, counted from 0, so 1 is the second one, which is
	// not connected here.
	xOnTwo.AddInteger(0, 1);
	Script::CStruct circle;
	circle.AddChecksum(0, "circle"_crc);
	EXPECT_TRUE(Controller("ControllerPressed", &x));
	EXPECT_TRUE(Controller("ControllerMake", &x));
	EXPECT_FALSE(Controller("ControllerPressed", &xOnTwo)) << "only the controller asked about";
	EXPECT_FALSE(Controller("ControllerPressed", &circle));
	EXPECT_TRUE(Controller("PadsPluggedIn", nullptr));

	RunFrames(1);
	EXPECT_TRUE(Controller("ControllerPressed", &x));
	EXPECT_FALSE(Controller("ControllerMake", &x)) << "pressed in an earlier frame";

	Script::CStruct debounce;
	debounce.AddChecksum(0, "x"_crc);
	debounce.AddFloat("time"_crc, 0.5f);
	EXPECT_TRUE(Controller("ControllerDebounce", &debounce));
	EXPECT_FALSE(Controller("ControllerPressed", &x)) << "held, but within its debounce time";
	// The button is still held in the same frame, so its return to pressed shows that only the
	// debounce was hiding it.
	controllerFunctions.ClearDebounce();
	EXPECT_TRUE(Controller("ControllerPressed", &x));
}

// The second-controller watch: asking twice makes one task, which runs each frame the script of one controller or
// of both plugged in, until it is stopped.
TEST_F(InputScriptFunctions, SecondControllerWatch)
{
	Tsk::Manager manager(rec.services);
	tasks = &manager;
	Host::InputFrame both;
	both.ports[0].connected = true;
	both.ports[1].connected = true;
	host.Load({both, both});

	EXPECT_TRUE(Controller("SpawnSecondControllerCheck", nullptr));
	EXPECT_TRUE(Controller("SpawnSecondControllerCheck", nullptr));
	ASSERT_NE(manager.GetStack1().GetCurrentList(), nullptr);
	EXPECT_EQ(manager.GetStack1().GetCurrentList()->CountTasks(), 1);

	// No device is plugged in before the devices' first frames.
	rec.log.clear();
	// Run before any input frame, so this pass logs the one-controller script; after two frames
	// the next pass logs the script for both.
	manager.GetStack1().Process();
	RunFrames(2);
	manager.GetStack1().Process();
	EXPECT_EQ(rec.log, (AppTest::Log{"script " + AppTest::Hex(App::kOneControllerScript),
	                                 "script " + AppTest::Hex(App::kBothControllersScript)}));

	EXPECT_TRUE(Controller("StopSecondControllerCheck", nullptr));
	EXPECT_EQ(manager.GetStack1().GetCurrentList()->CountTasks(), 0);
	manager.GetStack1().Process();
	// The log still has the two earlier entries, so the pass after the stop started no script.
	EXPECT_EQ(rec.log.size(), 2u);
	// The manager is a local that dies with the test body, while TearDown calls StopTasks
	// afterwards, so the fixture must not keep pointing at it.
	tasks = nullptr;
}

TEST_F(InputScriptFunctions, PcPortDevicesAndBindings)
{
	Host::InputFrame frame;
	host.Load({frame, frame, frame});
	RunFrames(2);

	// A caller whose parameters take the results: a script of one empty
	// line (end of line, end of script).
	static constexpr uint8_t kTokens[] = {1, 36};
	Script::CScript script;
	ASSERT_TRUE(script.SetScript("caller"_crc, kTokens, nullptr, nullptr));
	ASSERT_NE(script.GetParams(), nullptr);
	Script::CStruct keyboard;
	keyboard.AddInteger("DeviceNum"_crc, kKeyboardDevice);
	keyboard.AddInteger("ActionNum"_crc, 0);
	EXPECT_TRUE(WinPort("WinPortSioIsKeyboard", &keyboard));
	EXPECT_FALSE(WinPort("WinPortSioIsDirectInputGamepad", &keyboard));
	ASSERT_TRUE(WinPort("WinPortSioGetControlBinding", &keyboard, &script));
	int32_t control = 0;
	EXPECT_TRUE(script.GetParams()->GetInteger("ControlNum"_crc, &control));
	EXPECT_EQ(control, 328);

	Script::CStruct bind;
	bind.AddInteger("DeviceNum"_crc, kKeyboardDevice);
	bind.AddInteger("ActionNum"_crc, 0);
	bind.AddInteger("ControlNum"_crc, 343);
	EXPECT_TRUE(WinPort("WinPortSioSetControlBinding", &bind));
	// The whole binding list is saved as text, with a space after every number including the last.
	// Action 0 is the first number, now 343 where the query above gave 328.
	EXPECT_EQ(services.config[SIO::BindingsKey()], "343 221 340 328 267 402 999 219 235 400 401 999 310 ");

	Script::CStruct outside;
	outside.AddInteger("DeviceNum"_crc, 4);
	EXPECT_FALSE(WinPort("WinPortSioGetControlBinding", &outside, &script)) << "no fifth device";
	EXPECT_FALSE(WinPort("WinPortSioIsKeyboard", &outside));

	Script::CStruct name;
	name.AddInteger("DeviceNum"_crc, kKeyboardDevice);
	// Control 400 belongs to the keyboard device yet is named through the mouse branch of
	// GetObjectName, which is why "Button" is expected and not "Key".
	name.AddInteger("ControlNum"_crc, 400);
	EXPECT_TRUE(WinPort("WinPortSioGetControlName", &name, &script));
	const char16_t* text = nullptr;
	ASSERT_TRUE(script.GetParams()->GetLocalString("ControlName"_crc, &text));
	EXPECT_EQ(std::u16string(text), u"Button");
	Script::CStruct padName;
	padName.AddInteger("DeviceNum"_crc, 0);
	padName.AddInteger("ControlNum"_crc, 500);
	EXPECT_FALSE(WinPort("WinPortSioGetControlName", &padName, &script));
	// The failed call still writes a name, so the pointer is fetched again; the one read earlier
	// belongs to the previous result.
	ASSERT_TRUE(script.GetParams()->GetLocalString("ControlName"_crc, &text));
	EXPECT_EQ(std::u16string(text), u"???");

	EXPECT_FALSE(WinPort("WinPortSioGetDevicePress", nullptr, &script));
	EXPECT_TRUE(script.GetParams()->GetInteger("DeviceNum"_crc, &control));
	// With nothing pressed the call answers false but still writes -1. `control` held 328 until
	// then, so a result that was never written would show.
	EXPECT_EQ(control, -1);
}

// The guitar game's queries: a guitar in pad 0, a gamepad in pad 1, pad 2 empty and the keyboard in pad 3, which
// plays as a guitar; controllers 4 and 5 are the bot players' and count as guitars with resting sticks.
TEST_F(InputScriptFunctions, GuitarControllerQueries)
{
	Host::InputFrame frame;
	frame.ports[0].connected = true;
	// Only this value sets port 0 apart as a guitar; port 1 is connected with the default and
	// counts as a plain gamepad.
	frame.ports[0].subType = 7;
	frame.ports[0].buttons = Host::kPadA;
	frame.ports[1].connected = true;
	host.Load({frame, frame, frame, frame});
	RunFrames(3);
	Mdl::Radura* guitar = nullptr;
	// Built while `guitar` is null. The EnableInput checks at the end assign it later and expect
	// this object to notice.
	App::CRaduraControllerFunctions radura(controllerFunctions, guitar);
	static constexpr uint8_t kTokens[] = {1, 36};
	Script::CScript script;
	ASSERT_TRUE(script.SetScript("caller"_crc, kTokens, nullptr, nullptr));
	// All calls share one caller script, so results gather in the same parameters, and a later
	// call can overwrite a key such as "controller".
	const auto call = [&](const char* name, Script::CStruct* params)
	{ return Call(App::CRaduraControllerFunctions::Rows(), name, params, &script, &radura); };

	const struct
	{
		int32_t controller;
		bool guitar;
	} guitars[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, true}, {5, true}, {-1, false}};
	for (const auto& c : guitars)
	{
		Script::CStruct params;
		params.AddInteger("controller"_crc, c.controller);
		EXPECT_EQ(call("IsRaduraController", &params), c.guitar) << c.controller;
	}
	Script::CStruct none;
	EXPECT_FALSE(call("IsRaduraController", &none)) << "no controller named";

	ASSERT_TRUE(call("GetActiveControllers", &none));
	Script::CArray* active = nullptr;
	ASSERT_TRUE(script.GetParams()->GetArray("active_controllers"_crc, &active));
	ASSERT_EQ(active->GetSize(), 4u);
	// One entry per pad, with the keyboard counted as plugged in. The bot controllers 4 and 5 have
	// no entry.
	const int32_t plugged[] = {1, 1, 0, 1};
	for (uint32_t i = 0; i < 4; ++i)
		EXPECT_EQ(active->GetInteger(i), plugged[i]) << i;

	Script::CStruct bot;
	bot.AddInteger("controller"_crc, 4);
	ASSERT_TRUE(call("RaduraGetAnalogueInfo", &bot));
	for (uint32_t key : {"leftx"_crc, "lefty"_crc, "rightx"_crc, "righty"_crc, "leftlength"_crc, "rightlength"_crc,
	                     "lefttrigger"_crc, "righttrigger"_crc, 0xDACFA0C3u, 0x051F8920u})
	{
		// Starts at -1 so that a key the call left unwritten cannot pass as a resting stick's 0.
		float value = -1.0f;
		EXPECT_TRUE(script.GetParams()->GetFloat(key, &value)) << std::hex << key;
		EXPECT_EQ(value, 0.0f) << std::hex << key;
	}
	float magnitude = 0.0f;
	EXPECT_TRUE(script.GetParams()->GetFloat(0x7B854432, &magnitude));
	EXPECT_EQ(magnitude, 90.0f);

	for (int32_t player : {1, 2})
	{
		Script::CStruct params;
		params.AddInteger("player"_crc, player);
		ASSERT_TRUE(call("GetInputHandlerBotIndex", &params));
		int32_t handler = 0;
		EXPECT_TRUE(script.GetParams()->GetInteger("controller"_crc, &handler));
		// The bots follow the four pads: player 1 gets controller 4 and player 2 gets controller
		// 5.
		EXPECT_EQ(handler, player + 3);
	}

	Script::CStruct madeOnGuitar;
	madeOnGuitar.AddChecksum(0, "x"_crc);
	madeOnGuitar.AddInteger(0, 0);
	// Holds only because no frame has run since the third; one more would turn the new press into
	// a held one.
	EXPECT_TRUE(call("RaduraControllerMake", &madeOnGuitar));
	Script::CStruct madeOnBot;
	madeOnBot.AddChecksum(0, "x"_crc);
	madeOnBot.AddInteger(0, 4);
	EXPECT_FALSE(call("RaduraControllerMake", &madeOnBot));

	// EnableInput switches the guitar module's controller and answers false; without a module it says so.
	Script::CStruct off;
	off.AddInteger("controller"_crc, 1);
	off.AddChecksum(0, "off"_crc);
	{
		// The capture is confined to this block, so it ends before the module is created.
		LogTest::CLogCapture log;
		EXPECT_FALSE(call("EnableInput", &off));
		EXPECT_TRUE(log.Contains("the guitar module: not started (EnableInput)")) << log.Text();
	}
	AppTest::RecordingGameHost gameHost;
	Mdl::Radura* module = Mdl::Radura::Create(true, gameHost, nullptr, nullptr);
	ASSERT_NE(module, nullptr);
	guitar = module;
	// Input is switched on first so that the "off" call has something visible to change. Its
	// answer is false with or without a module, so only the module's state shows the effect.
	module->SetInputEnabled(1, true);
	EXPECT_FALSE(call("EnableInput", &off));
	EXPECT_FALSE(module->IsInputEnabled(1));
	Script::CStruct on;
	// Without the "off" flag the same function switches the controller's input on.
	on.AddInteger("controller"_crc, 1);
	EXPECT_FALSE(call("EnableInput", &on));
	EXPECT_TRUE(module->IsInputEnabled(1));
	// Released last, because `radura` reaches the module through `guitar` in the calls above.
	EXPECT_TRUE(Mdl::Radura::Release());
}

} // namespace InputScriptFunctionsTests
