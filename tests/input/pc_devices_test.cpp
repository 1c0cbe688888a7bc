// The PC input devices: probing and detection, the XInput and keyboard
// reads, control capture, bindings and their saved copy, actuators.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/input_devices.h"
#include "input/keyboard_entry.h"
#include "input/sio_manager.h"

namespace PcDevicesTests
{

// The value a case stores in a key's or mouse button's byte to hold it down: the high bit set,
// with zero meaning released.
constexpr uint8_t kDown = 0x80;
// Keyboard codes of the keys the cases press.
constexpr uint8_t kKeyA = 0x1E;
constexpr uint8_t kKeyZ = 0x2C;
constexpr uint8_t kKeyEscape = 0x01;
constexpr uint8_t kKeyRight = 0xCD;
constexpr uint8_t kKeyRightAlt = 0xB8;
constexpr uint8_t kKeyV = 0x2F;
// Device indices 0 to 2 are the controller ports, so the keyboard guitar comes after them as index
// 3.
constexpr int kKeyboardDevice = 3;

// One frame of the scripted backend, read as often as asked, and counts of
// the asks; the keyboard can be taken away.
class CFrameInput final : public Host::IInputDevices
{
public:
	bool ReadPort(int port, Host::PadPort& out) override
	{
		// Counted before the port is checked, so a refused ask is counted too; ProbeTiming depends
		// on seeing asks of empty ports.
		++portReads[port];
		// Clearing the result first means a refused read hands back a blank port, not the caller's
		// earlier data.
		out = Host::PadPort{};
		if (port < 0 || port >= Host::kPortCount || !frame.ports[port].connected)
			return false;
		out = frame.ports[port];
		return true;
	}
	bool ReadKeyboard(Host::KeyboardState& out) override
	{
		++keyboardReads;
		// The keys are handed over even when the keyboard is taken away; only the false result
		// reports the loss.
		out = frame.keys;
		return keyboardPresent;
	}
	bool ReadMouse(Host::MouseState& out) override
	{
		out = frame.mouse;
		return true;
	}
	void EnableControllers(bool) override {}
	void Unacquire() override { ++unacquires; }
	void Advance() override { ++advances; }

	// Stays as the case left it from one frame to the next, so a key set down remains held until
	// the case clears it.
	Host::InputFrame frame;
	bool keyboardPresent = true;
	// Indexing a port that was not asked yet adds it with a count of 0, so the cases can compare
	// counts without a lookup first.
	std::map<int, int> portReads;
	int keyboardReads = 0;
	int unacquires = 0;
	int advances = 0;
};

// Scripted services whose values change only by hand, except that Devices::Run moves the frame
// counter. The millisecond clock stands still unless a case sets it.
class CFakeServices final : public SIO::IDeviceServices
{
public:
	uint32_t GetFrameCounter() override { return frame; }
	uint64_t GetTimeMs() override { return ms; }
	int GetKeyboardMode() override { return mode; }
	std::string GetConfigString(const char* key, const char* fallback) override
	{
		auto found = config.find(key);
		// The fallback is used only when the key is missing, so a stored empty string comes back
		// as empty. The fallback must not be null, because a std::string is built from it.
		return found != config.end() ? found->second : fallback;
	}
	void SetConfigString(const char* key, const char* value) override
	{
		config[key] = value;
		// Counts every write, even one that stores the same text again, so an unchanged count
		// shows that nothing was saved at all.
		++saves;
	}
	// Puts the arguments into the name, so a case can tell which device and offset the manager
	// asked for: mouse true with offset 12 gives "mouse 12".
	std::u16string GetObjectName(bool mouse, uint32_t offset) override
	{
		std::u16string name = mouse ? u"mouse " : u"key ";
		for (char c : std::to_string(offset))
			name += static_cast<char16_t>(c);
		return name;
	}

	uint32_t frame = 0;
	uint64_t ms = 1000;
	int mode = 1;
	std::map<std::string, std::string> config;
	int saves = 0;
};

// One complete set of fakes, bindings and manager. Each table case builds its own, so no probe
// state, held key or binding leaks from one case into the next.
struct Devices
{
	Devices() : manager(input, services, bindings) {}

	// Runs the manager's task `frames` times, the frame counter moving on.
	void Run(int frames = 1)
	{
		for (int i = 0; i < frames; ++i)
		{
			manager.UpdateDevices();
			// Moved on after the update, so the first task run sees frame 0, and a case that sets
			// the counter to 30 and calls Run gets an update at exactly 30.
			++services.frame;
		}
	}

	// Plugs a controller into a port and runs it to its first read.
	void Connect(int port, uint8_t subType = 1)
	{
		input.frame.ports[port].connected = true;
		input.frame.ports[port].subType = subType;
		// Three frames are detection, waiting and the first read. This works on a fresh fixture,
		// where the first frame asks every device; a port already found absent would be asked only
		// at its own phase.
		Run(3);
	}

	SIO::Device& Keyboard() { return *manager.GetDevice(kKeyboardDevice); }
	// Dereferenced without a check, as in Keyboard(), so the index has to be one that has a row.
	SIO::BindingRow& Row(int device) { return *bindings.GetRow(device); }

	CFrameInput input;
	CFakeServices services;
	SIO::CBindingTable bindings;
	// Declared last because members are constructed in declaration order: the fakes and the table
	// must exist before they are passed to the manager, and they are destroyed after it.
	SIO::Manager manager;
};

TEST(PcDevices, FourDevicesInPortOrder)
{
	Devices d;
	for (int index = 0; index < SIO::kDeviceCount; ++index)
	{
		SIO::Device* device = d.manager.GetDevice(index);
		ASSERT_NE(device, nullptr);
		EXPECT_EQ(device->GetPort(), index);
		// The phases 0, 30, 60 and 90 spread the asking of absent devices over the 120-frame
		// cycle, so no two of them fall in the same frame.
		EXPECT_EQ(device->GetProbePhase(), index * 30);
		// The three controllers use their port number as XInput user; the keyboard has none, which
		// is -1.
		EXPECT_EQ(device->GetXInputUser(), index < 3 ? index : -1);
		EXPECT_EQ(device->state, SIO::DeviceState::Probing);
		EXPECT_EQ(d.manager.GetDeviceAt(index, 0), device);
	}
	EXPECT_EQ(d.manager.GetDevice(4), nullptr);
	// Each port has a device in slot 0 only, so slot 1 of a valid port gives null just as index 4
	// does.
	EXPECT_EQ(d.manager.GetDeviceAt(1, 1), nullptr);
	EXPECT_TRUE(d.manager.IsKeyboard(kKeyboardDevice));
	EXPECT_FALSE(d.manager.IsKeyboard(0));
	EXPECT_FALSE(d.manager.IsDirectInputGamepad(0));
	d.manager.UnacquireDevices();
	EXPECT_EQ(d.input.unacquires, 1);
	d.Run();
	EXPECT_EQ(d.input.advances, 1) << "the task moves the backend on once per frame";
}

// An absent device is asked again only when the frame counter modulo 120
// equals its phase.
TEST(PcDevices, ProbeTiming)
{
	struct Case
	{
		int device;
		uint32_t frame;
		bool asked;
	};
	// Device 1 has phase 30: frame 150 is asked because 150 % 120 = 30, while frames 0 and 31 are
	// not. Device 3 has phase 90, so 210 % 120 = 90 is asked.
	const Case cases[] = {
	    {0, 120, true}, {0, 121, false}, {0, 240, true}, {1, 30, true}, {1, 150, true}, {1, 31, false},
	    {1, 0, false},  {2, 60, true},   {2, 90, false}, {3, 90, true}, {3, 210, true}, {3, 60, false},
	};
	for (const Case& c : cases)
	{
		Devices d;
		d.input.keyboardPresent = false;
		// The first update asks all four devices whatever their phase and leaves them Absent,
		// which is the state the timing rule applies to.
		d.Run();
		SIO::Device& device = *d.manager.GetDevice(c.device);
		ASSERT_EQ(device.probeStatus, SIO::ProbeStatus::Absent) << c.device;
		// Keyboard asks are counted apart from port asks, so the counter has to be chosen by
		// device.
		const int before = c.device == kKeyboardDevice ? d.input.keyboardReads : d.input.portReads[c.device];
		d.services.frame = c.frame;
		d.manager.UpdateDevices();
		const int after = c.device == kKeyboardDevice ? d.input.keyboardReads : d.input.portReads[c.device];
		// Compares for a change and not for exactly one more, so the case fixes when a device is
		// asked, not how many reads an ask takes.
		EXPECT_EQ(after != before, c.asked) << "device " << c.device << " frame " << c.frame;
		EXPECT_FALSE(device.IsPluggedIn());
	}
}

TEST(PcDevices, AControllerIsDetectedWaitsAndReadsAndIsLostAgain)
{
	Devices d;
	// Runs once with the port empty, so that device 1 is Absent and has to wait for its phase.
	d.Run();
	d.input.frame.ports[1].connected = true;
	d.input.frame.ports[1].subType = 7;
	d.input.frame.ports[1].buttons = Host::kPadA;
	// 30 is device 1's phase, so the next update is the one that finds the controller.
	d.services.frame = 30;
	d.Run();
	SIO::Device& device = *d.manager.GetDevice(1);
	EXPECT_TRUE(device.IsPluggedIn());
	EXPECT_EQ(device.state, SIO::DeviceState::Waiting);
	EXPECT_FALSE(device.present) << "not read in the frame it was detected";
	d.Run();
	EXPECT_EQ(device.state, SIO::DeviceState::Reading);
	EXPECT_FALSE(device.present);
	d.Run();
	EXPECT_TRUE(device.present);
	EXPECT_EQ(device.typeByte, 8 << 4);
	// Record buttons are active low: a held button is a cleared bit, so only Cross is down here,
	// from the pad's A. The cast is needed because ~ works on int and would leave high bits set.
	EXPECT_EQ(device.buttons, static_cast<uint16_t>(~SIO::kRecordCross));
	EXPECT_EQ(device.motorCount, 2);
	EXPECT_EQ(device.flags, SIO::kFlagActuators | SIO::kFlagDetected);

	d.input.frame.ports[1].connected = false;
	// The loss shows in the very next frame, since a device in Reading is read each frame and does
	// not wait for its phase.
	d.Run();
	EXPECT_FALSE(device.present);
	EXPECT_FALSE(device.IsPluggedIn());
	EXPECT_EQ(device.state, SIO::DeviceState::Probing);
	EXPECT_EQ(device.probeStatus, SIO::ProbeStatus::Absent);
}

TEST(PcDevices, KindFromTheControllerSubType)
{
	struct Case
	{
		uint8_t subType;
		SIO::DeviceKind kind;
	};
	// Subtype 6 is expected to be a Pad and only 7 a Guitar, so treating the two alike would fail
	// here.
	const Case cases[] = {{7, SIO::DeviceKind::Guitar}, {6, SIO::DeviceKind::Pad},   {1, SIO::DeviceKind::Pad},
	                      {2, SIO::DeviceKind::Wheel},  {3, SIO::DeviceKind::Stick}, {4, SIO::DeviceKind::Stick}};
	for (const Case& c : cases)
	{
		Devices d;
		d.Connect(0, c.subType);
		// Printed as an int because a uint8_t would be streamed as a character.
		EXPECT_EQ(d.manager.GetDevice(0)->kind, c.kind) << int(c.subType);
	}
}

// The XInput read through the manager: thumbs to bytes, triggers past 30.
TEST(PcDevices, XInputConversions)
{
	struct Case
	{
		const char* what;
		int16_t thumbRX;
		int16_t thumbRY;
		uint8_t rightTrigger;
		uint8_t stickX;
		uint8_t stickY;
		bool r2;
		uint8_t pressureR2;
	};
	// Thumb X maps -32768, 0 and 32767 to 0, 127 and 255, while Y runs the other way, so 32767
	// gives 0. A trigger at 30 still counts as released, with pressure 1; at 31 R2 goes down and
	// the pressure is the trigger's own value.
	const Case cases[] = {
	    {"thumb at -32768 and trigger at 30", -32768, 0, 30, 0, 127, false, 1},
	    {"thumb at 32767 and trigger at 31", 32767, 32767, 31, 255, 0, true, 31},
	    {"centred, trigger full", 0, -32768, 255, 127, 255, true, 255},
	};
	for (const Case& c : cases)
	{
		Devices d;
		d.Connect(0);
		d.input.frame.ports[0].thumbRX = c.thumbRX;
		d.input.frame.ports[0].thumbRY = c.thumbRY;
		d.input.frame.ports[0].rightTrigger = c.rightTrigger;
		d.Run();
		const SIO::Device& device = *d.manager.GetDevice(0);
		EXPECT_EQ(device.sticks[0], c.stickX) << c.what;
		EXPECT_EQ(device.sticks[1], c.stickY) << c.what;
		// Active low, so a zero R2 bit means held.
		EXPECT_EQ((device.buttons & SIO::kRecordR2) == 0, c.r2) << c.what;
		EXPECT_EQ(device.pressures[11], c.pressureR2) << c.what;
	}
}

TEST(PcDevices, KeyboardCaptureOrder)
{
	struct Case
	{
		const char* what;
		std::vector<uint8_t> keys;
		std::vector<int> mouseButtons;
		int32_t mouseX;
		int action;
		int expected;
	};
	// Keys capture as 200 to 343, mouse buttons as 400 plus the button number and sideways
	// movement as 408. ESCAPE and RIGHT are skipped without ending the search, so ESCAPE held with
	// mouse button 0 still gives 400. Actions 6 and 11 are the ones whose entries are 999 in the
	// first default set, and 14 lies past the row's last action, 12.
	const Case cases[] = {
	    {"the lower code wins", {kKeyZ, kKeyA}, {}, 0, 0, 210},
	    {"ESCAPE is never captured", {kKeyEscape}, {}, 0, 0, -1},
	    {"ESCAPE with mouse button 0", {kKeyEscape}, {0}, 0, 0, 400},
	    {"keys before mouse buttons", {kKeyZ}, {0}, 0, 0, 343},
	    {"RIGHT is never captured", {kKeyRight}, {}, 0, 0, -1},
	    {"mouse button 7", {}, {7}, 0, 1, 407},
	    {"mouse movement for any action", {}, {}, 5, SIO::kAnyAction, 408},
	    {"mouse movement for one action", {}, {}, 5, 0, -1},
	    {"action 6 captures nothing", {kKeyA}, {}, 0, 6, -1},
	    {"action 11 captures nothing", {kKeyA}, {}, 0, 11, -1},
	    {"action 14 captures nothing", {kKeyA}, {}, 0, 14, -1},
	};
	for (const Case& c : cases)
	{
		Devices d;
		for (uint8_t key : c.keys)
			d.input.frame.keys[key] = kDown;
		for (int button : c.mouseButtons)
			d.input.frame.mouse.buttons[static_cast<size_t>(button)] = kDown;
		d.input.frame.mouse.x = c.mouseX;
		// Asked without a single Run, so the capture has to read the keyboard and mouse itself and
		// must not depend on the device having been detected.
		EXPECT_EQ(d.manager.GetControlPress(kKeyboardDevice, c.action), c.expected) << c.what;
	}
}

TEST(PcDevices, ControllerCapture)
{
	struct Case
	{
		const char* what;
		uint8_t subType;
		Host::PadPort port;
		int action;
		int expected;
	};
	auto port = [](uint16_t buttons, uint8_t rightTrigger, int16_t thumbLX, int16_t thumbRX)
	{
		Host::PadPort p;
		p.buttons = buttons;
		p.rightTrigger = rightTrigger;
		p.thumbLX = thumbLX;
		p.thumbRX = thumbRX;
		return p;
	};
	// The limits are tried on both sides: a trigger needs more than 30 and the left stick more
	// than 7849 in either direction. A guitar's whammy rests at -32768, not at the centre, so it
	// is measured from there: -24576 is 8192 away and too little, -24575 is 8193 away and gives
	// 516.
	const Case cases[] = {
	    {"X before A", 1, port(Host::kPadA | Host::kPadX, 0, 0, 0), 0, 500},
	    {"left shoulder last", 1, port(Host::kPadLeftShoulder, 0, 0, 0), 0, 511},
	    {"thumb buttons never", 1, port(Host::kPadLeftThumb, 0, 0, 0), SIO::kAnyAction, -1},
	    {"action 5 never", 1, port(Host::kPadA, 0, 0, 0), 5, -1},
	    {"trigger 30 is rest", 1, port(0, 30, 0, 0), SIO::kAnyAction, -1},
	    {"trigger 31", 1, port(0, 31, 0, 0), SIO::kAnyAction, 512},
	    {"buttons only for action 0", 1, port(0, 31, 0, 0), 0, -1},
	    {"analogue only for action 11", 1, port(Host::kPadA, 31, 0, 0), 11, 512},
	    {"stick inside", 1, port(0, 0, 7849, 0), SIO::kAnyAction, -1},
	    {"stick outside", 1, port(0, 0, -7850, 0), SIO::kAnyAction, 514},
	    {"whammy at rest", 7, port(0, 0, 0, -32768), SIO::kAnyAction, -1},
	    {"whammy short of -24575", 7, port(0, 0, 0, -24576), 12, -1},
	    {"whammy pressed", 7, port(0, 0, 0, -24575), 12, 516},
	    {"guitar triggers not analogue", 7, port(0, 255, 0, -32768), 12, -1},
	};
	for (const Case& c : cases)
	{
		Devices d;
		d.Connect(0, c.subType);
		// The case's port replaces the one Connect filled in, so connected and subType must be set
		// again or the read would fail or show another controller.
		Host::PadPort state = c.port;
		state.connected = true;
		state.subType = c.subType;
		d.input.frame.ports[0] = state;
		// No Run comes between setting the port and asking, so the press has to come from a fresh
		// read, not from the device's last record.
		EXPECT_EQ(d.manager.GetControlPress(0, c.action), c.expected) << c.what;
	}
	Devices none;
	EXPECT_EQ(none.manager.GetControlPress(0, 0), -1) << "nothing on the port";
	EXPECT_EQ(none.manager.GetControlPress(7, 0), -1) << "no such device";
}

TEST(PcDevices, DevicePress)
{
	struct Case
	{
		const char* what;
		uint16_t padButtons;
		bool keyHeld;
		int32_t mouseX;
		int expected;
	};
	// The controller is looked at before the keyboard: with a key held as well, B still cancels
	// and A still picks device 0. Mouse movement counts in the negative direction too.
	const Case cases[] = {
	    {"nothing", 0, false, 0, -1},
	    {"B on the pad cancels before the keyboard", Host::kPadB, true, 0, SIO::kDevicePressCancel},
	    {"BACK cancels", Host::kPadBack, false, 0, SIO::kDevicePressCancel},
	    {"A picks the pad", Host::kPadA, true, 0, 0},
	    {"a key picks the keyboard", 0, true, 0, kKeyboardDevice},
	    {"moving the mouse picks the keyboard", 0, false, -3, kKeyboardDevice},
	};
	for (const Case& c : cases)
	{
		Devices d;
		d.Connect(0);
		d.input.frame.ports[0].buttons = c.padButtons;
		if (c.keyHeld)
			d.input.frame.keys[kKeyA] = kDown;
		d.input.frame.mouse.x = c.mouseX;
		EXPECT_EQ(d.manager.GetDevicePress(), c.expected) << c.what;
	}
}

TEST(PcDevices, BindingsSwapRestoreAndSave)
{
	Devices d;
	d.Run();
	EXPECT_EQ(d.Row(kKeyboardDevice), SIO::kDefaultBindings1) << "a new keyboard row gets the first set";
	// Thirteen numbers in action order, each followed by a space, the last one included.
	EXPECT_EQ(SIO::FormatBindingRow(SIO::kDefaultBindings1), "328 221 340 343 267 402 999 219 235 400 401 999 310 ");

	// Z (343) to action 0 moves action 0's V (328) to action 3.
	d.manager.SetControlBinding(kKeyboardDevice, 0, 343);
	EXPECT_EQ(d.Row(kKeyboardDevice)[0], 343);
	EXPECT_EQ(d.Row(kKeyboardDevice)[3], 328);
	// The whole row is saved with each change, not just the entry that was set, so the text shows
	// both sides of the swap.
	EXPECT_EQ(d.services.config[SIO::BindingsKey()], "343 221 340 328 267 402 999 219 235 400 401 999 310 ");
	d.manager.SetControlBinding(kKeyboardDevice, 0, 343);
	EXPECT_EQ(d.Row(kKeyboardDevice)[0], 343);
	EXPECT_EQ(d.Row(kKeyboardDevice)[3], 328) << "binding the value already there changes nothing";
	EXPECT_EQ(d.manager.GetControlBinding(kKeyboardDevice, 3), 328);
	// Actions run from 0 to 12 and devices from 0 to 3, so 13 and 4 are the first values past the
	// end and give an empty optional.
	EXPECT_FALSE(d.manager.GetControlBinding(kKeyboardDevice, 13).has_value());
	EXPECT_FALSE(d.manager.GetControlBinding(4, 0).has_value());

	// -2 and -1 are commands, not control codes: they restore the second or first default set for
	// the whole row, whatever action is passed, as the call with action 5 shows.
	d.manager.SetControlBinding(kKeyboardDevice, 0, -2);
	EXPECT_EQ(d.Row(kKeyboardDevice), SIO::kDefaultBindings2);
	d.manager.SetControlBinding(kKeyboardDevice, 5, -1);
	EXPECT_EQ(d.Row(kKeyboardDevice), SIO::kDefaultBindings1);

	// Restoring on a controller changes and saves nothing.
	const int saves = d.services.saves;
	// A copy, not a reference; otherwise the comparison below would check the row against itself.
	const SIO::BindingRow controllerRow = d.Row(0);
	d.manager.SetControlBinding(0, 0, -1);
	d.manager.SetControlBinding(0, 0, -2);
	EXPECT_EQ(d.Row(0), controllerRow);
	EXPECT_EQ(d.services.saves, saves);

	// Codes that would index past the keyboard or mouse state are refused.
	for (int bad : {-3, 199, 344, 411, 999999})
	{
		// The bad codes sit just outside what is accepted: -3 is below the two restore commands,
		// 199 and 344 surround the key codes, and 411 follows the last mouse code, 410.
		d.manager.SetControlBinding(kKeyboardDevice, 0, bad);
		EXPECT_EQ(d.Row(kKeyboardDevice)[0], 328) << bad;
	}
	// There is no device 9; the call only has to return without touching a row.
	d.manager.SetControlBinding(9, 0, 343);
}

// A saved row is read into the row integer by integer, in action order:
// reading stops at the first entry that is not an integer, which keeps its
// value with every entry after it. A row still not set up after loading gets
// the first default set. Codes that are no control are kept and never down,
// even with every key and mouse button held.
TEST(PcDevices, SavedBindingsAreReadInOrder)
{
	// A fresh row holds this marker in its first twelve entries and 0 in the last, which is why
	// the partly read rows below end in 0.
	constexpr int32_t kNotSetUp = 998;
	struct Case
	{
		const char* what;
		const char* saved; // null: nothing saved
		SIO::BindingRow expected;
	};
	const SIO::BindingRow custom = {210, 218, 221, 227, 232, 318, 999, 219, 235, 401, 400, 999, 408};
	const SIO::BindingRow shortRow = {210,       218,       221,       kNotSetUp, kNotSetUp, kNotSetUp, kNotSetUp,
	                                  kNotSetUp, kNotSetUp, kNotSetUp, kNotSetUp, kNotSetUp, 0};
	SIO::BindingRow cutAtWord = custom;
	// "up" stands at entry 2, so entries 0 and 1 are read and the rest keep their starting values,
	// although valid numbers follow the word.
	for (size_t i = 2; i < 12; ++i)
		cutAtWord[i] = kNotSetUp;
	cutAtWord[12] = 0;
	// A partly read row is kept with its markers and is not completed from the defaults. The
	// defaults replace it only when nothing was read, as when the first number does not fit an
	// entry, or when the saved text is itself the untouched row.
	const Case cases[] = {
	    {"nothing saved", nullptr, SIO::kDefaultBindings1},
	    {"a valid row", "210 218 221 227 232 318 999 219 235 401 400 999 408 ", custom},
	    {"without the last space", "210 218 221 227 232 318 999 219 235 401 400 999 408", custom},
	    {"other white space and signs", "\t210  +218\n221 227 232 318 999 219 235 401 400 999 408", custom},
	    {"short", "210 218 221", shortRow},
	    {"cut at a word", "210 218 up 227 232 318 999 219 235 401 400 999 408 ", cutAtWord},
	    {"a key code past the table",
	     "210 344 221 227 232 318 999 219 235 401 400 999 408 ",
	     {210, 344, 221, 227, 232, 318, 999, 219, 235, 401, 400, 999, 408}},
	    {"negative",
	     "210 -1 221 227 232 318 999 219 235 401 400 999 408 ",
	     {210, -1, 221, 227, 232, 318, 999, 219, 235, 401, 400, 999, 408}},
	    {"a controller code",
	     "210 500 221 227 232 318 999 219 235 401 400 999 408 ",
	     {210, 500, 221, 227, 232, 318, 999, 219, 235, 401, 400, 999, 408}},
	    {"too large for an entry", "99999999999 218 221 227 232 318 999 219 235 401 400 999 408 ",
	     SIO::kDefaultBindings1},
	    {"not numbers", "the quick brown fox", SIO::kDefaultBindings1},
	    {"the not-set-up marker", "998 998 998 998 998 998 998 998 998 998 998 998 0 ", SIO::kDefaultBindings1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Devices d;
		if (c.saved != nullptr)
			d.services.config[SIO::BindingsKey()] = c.saved;
		// The keyboard is set up but not yet read after two frames, so the Run after the keys are
		// held makes its first read.
		d.Run(2);
		EXPECT_EQ(d.Row(kKeyboardDevice), c.expected);

		// Holding every key and mouse button plays the red fret (action 1,
		// which no fixed key plays) only when its entry is a key or button.
		d.input.frame.keys.fill(kDown);
		d.input.frame.mouse.buttons.fill(kDown);
		d.Run();
		const int32_t red = c.expected[1];
		// Codes from 408 are movement, not buttons, and 344, -1 and 500 name no key or mouse
		// button. The row with 218 at entry 1 must therefore play the fret, and the row with 344
		// there must not.
		const bool control = (red >= 200 && red <= 343) || (red >= 400 && red <= 407);
		EXPECT_EQ((static_cast<uint16_t>(~d.Keyboard().buttons) & SIO::kRecordCircle) != 0, control);
	}
	// The literal pins the key under which rows are stored; with another key, rows saved before
	// would no longer be found.
	EXPECT_STREQ(SIO::BindingsKey(), "6f1d2b61d5a011cfbfc7444553540000");
}

TEST(PcDevices, ControlNames)
{
	Devices d;
	struct Case
	{
		int device;
		int code;
		bool found;
		std::u16string name;
	};
	// Keys are looked up by key code: 210 is A, 0x1E, so offset 30. Mouse controls use byte
	// offsets in the DirectInput mouse state, where three 4-byte axes come before the buttons: 408
	// is offset 0, 410 is offset 8 and button 0, code 400, is offset 12.
	const Case cases[] = {
	    {kKeyboardDevice, 210, true, u"key 30"},
	    {kKeyboardDevice, 343, true, u"key 44"},
	    {kKeyboardDevice, 400, true, u"mouse 12"},
	    {kKeyboardDevice, 407, true, u"mouse 19"},
	    {kKeyboardDevice, 408, true, u"mouse 0"},
	    {kKeyboardDevice, 410, true, u"mouse 8"},
	    {kKeyboardDevice, 411, false, u""},
	    {kKeyboardDevice, 199, false, u""},
	    {kKeyboardDevice, 500, false, u""},
	    {0, 210, false, u""},
	    {5, 210, false, u""},
	};
	for (const Case& c : cases)
	{
		// Starts empty for each case, so a failed lookup must also leave no text behind.
		std::u16string name;
		EXPECT_EQ(d.manager.GetControlName(c.device, c.code, name), c.found) << c.code;
		EXPECT_EQ(name, c.name) << c.code;
	}
}

TEST(PcDevices, KeyboardGuitarModes)
{
	struct Case
	{
		const char* what;
		int mode;
		uint8_t key;
		uint16_t pressed;
	};
	// ESCAPE is also bound to action 8 in the default set (code 235), and the mode decides whether
	// it comes out as Start or Select.
	const Case cases[] = {
	    {"RIGHT in mode 1", 1, kKeyRight, SIO::kRecordRight},
	    {"RIGHT in mode 0", 0, kKeyRight, SIO::kRecordRight},
	    {"RIGHT does nothing in mode 2", 2, kKeyRight, 0},
	    {"ESCAPE is Start in mode 0", 0, kKeyEscape, SIO::kRecordStart},
	    {"ESCAPE is Select in mode 1", 1, kKeyEscape, SIO::kRecordSelect},
	    {"ESCAPE (action 8) is Start in mode 2", 2, kKeyEscape, SIO::kRecordStart},
	    {"V is the green fret", 1, kKeyV, SIO::kRecordCross},
	};
	for (const Case& c : cases)
	{
		Devices d;
		d.services.mode = c.mode;
		d.Run(2);
		d.input.frame.keys[c.key] = kDown;
		d.Run();
		const SIO::Device& guitar = d.Keyboard();
		EXPECT_TRUE(guitar.present) << c.what;
		EXPECT_EQ(guitar.kind, SIO::DeviceKind::Guitar);
		// Compares all sixteen bits, so a second button going down with the expected one fails as
		// well.
		EXPECT_EQ(static_cast<uint16_t>(~guitar.buttons), c.pressed) << c.what;
		EXPECT_EQ(guitar.sticks[1], 255) << "tilt released";
		EXPECT_EQ(guitar.sticks[2], 127);
	}
}

// The whammy key ramps while held; the mouse's movement takes over when it
// is read in the frame.
TEST(PcDevices, Whammy)
{
	Devices d;
	d.Run(2);
	struct Step
	{
		const char* what;
		uint64_t ms;
		bool key;
		int32_t mouseX;
		uint8_t whammy;
	};
	// The steps build on each other, so their order matters. A held key adds 75 for each stage of
	// the ramp and stops at 255. With 16 ms since the last read, mouse movement of 50 counts as
	// rest and -55 gives 125; the same movement with no time passed gives 0.
	const Step steps[] = {
	    {"the first frame of a hold", 1000, true, 0, 75},
	    {"50 ms", 1050, true, 0, 150},
	    {"119 ms", 1119, true, 0, 225},
	    {"200 ms", 1200, true, 0, 255},
	    {"released", 1216, false, 0, 0},
	    {"held again starts over", 1232, true, 0, 75},
	    {"the mouse at -55", 1248, false, -55, 125},
	    {"a second read in the same millisecond", 1248, false, -55, 0},
	    {"the mouse at 130", 1264, false, 130, 255},
	    {"the mouse at -50", 1280, false, -50, 0},
	};
	for (const Step& step : steps)
	{
		// Run moves only the frame counter, so the time the ramp is measured by has to be set
		// here.
		d.services.ms = step.ms;
		d.input.frame.keys[kKeyRightAlt] = step.key ? kDown : 0;
		d.input.frame.mouse.x = step.mouseX;
		d.Run();
		EXPECT_EQ(d.Keyboard().sticks[0], step.whammy) << step.what;
	}
}

TEST(PcDevices, TextEntryHoldsTheKeyboardGuitar)
{
	Devices d;
	d.Run(2);
	d.input.frame.keys[kKeyV] = kDown;
	d.Run();
	ASSERT_EQ(d.Keyboard().buttons, static_cast<uint16_t>(~SIO::kRecordCross));
	{
		struct Handler final : Kbd::KeyboardStringHandler
		{
			using KeyboardStringHandler::KeyboardStringHandler;
			void OnFinished(int) override {}
		} handler(d.manager.GetKeyboardEntry());
		Kbd::TextField field(&Kbd::PrintableFilter, "", 8, false);
		// From here a text field has the keyboard, and the guitar must not turn typing into notes.
		handler.AddField(&field);
		// V is let go while the field is active, so a guitar that was still being read would show
		// it released.
		d.input.frame.keys[kKeyV] = 0;
		d.Run();
		EXPECT_EQ(d.Keyboard().buttons, static_cast<uint16_t>(~SIO::kRecordCross)) << "keeps its last record";
		// Removed while both objects still exist; the field is declared after the handler and so
		// is destroyed before it.
		handler.RemoveField(&field);
	}
	d.Run();
	// All bits set means nothing is held: with the field gone, the next frame reads the keyboard
	// again and sees V released.
	EXPECT_EQ(d.Keyboard().buttons, 0xFFFF);
}

TEST(PcDevices, LostKeyboard)
{
	Devices d;
	d.Run(3);
	ASSERT_TRUE(d.Keyboard().present);
	d.input.keyboardPresent = false;
	// One failed read is enough to drop the device back to Probing.
	d.Run();
	EXPECT_FALSE(d.Keyboard().present);
	EXPECT_EQ(d.Keyboard().state, SIO::DeviceState::Probing);
	EXPECT_EQ(d.Keyboard().probeStatus, SIO::ProbeStatus::Absent);
}

TEST(PcDevices, Actuators)
{
	Devices d;
	d.Connect(0);
	SIO::Device& device = *d.manager.GetDevice(0);
	device.ActivateActuator(0, 50);
	device.ActivateActuator(1, 100);
	device.ActivateActuator(2, 100);
	// Strength is a percentage scaled to 0 to 255 and rounded down: 50 * 255 / 100 = 127.5 gives
	// 127.
	EXPECT_EQ(device.motorLevels[0], 127);
	EXPECT_EQ(device.motorLevels[1], 255);
	EXPECT_EQ(device.motorLevels[2], 0) << "only the device's two motors";

	d.manager.PauseActuators();
	d.manager.PauseActuators();
	EXPECT_EQ(device.motorLevels[0], 0);
	d.manager.ResumeActuators();
	EXPECT_EQ(device.motorLevels[0], 0) << "a pause nested twice needs two resumes";
	d.manager.ResumeActuators();
	// The last resume brings back the level from before the pause, with no new ActivateActuator
	// call.
	EXPECT_EQ(device.motorLevels[0], 127);

	// The result is the number of motors switched off, which is why the second call returns 0.
	EXPECT_EQ(device.DisableActuators(), 2);
	EXPECT_EQ(device.motorLevels[0], 0);
	// Written past the methods as a marker: a second disable or a refused activation that still
	// touched the motor would overwrite the 9.
	device.motorLevels[0] = 9;
	EXPECT_EQ(device.DisableActuators(), 0) << "already disabled";
	EXPECT_EQ(device.motorLevels[0], 9) << "and nothing changes";
	device.ActivateActuator(0, 100);
	EXPECT_EQ(device.motorLevels[0], 9) << "disabled";
	device.EnableActuators();
	// Stopping clears the level but, unlike disabling, leaves the actuators enabled.
	device.StopActuators();
	EXPECT_EQ(device.motorLevels[0], 0);
	EXPECT_FALSE(device.actuatorsDisabled);
}

TEST(PcDevices, KeyboardModeNumber)
{
	struct Case
	{
		bool focusPause;
		int32_t pauseAll;
		bool paused;
		int32_t pausedSetting;
		int mode;
	};
	// With neither focusPause nor pauseAll set, the mode is 1, paused or not. Either of them gives
	// 2 while not paused. With focusPause set and the game paused, pausedSetting decides: 1 gives
	// mode 0, and 0 gives mode 1.
	const Case cases[] = {
	    {false, 0, false, 0, 1}, {false, 0, true, 1, 1}, {true, 0, false, 0, 2},
	    {false, 1, false, 0, 2}, {true, 0, true, 1, 0},  {true, 0, true, 0, 1},
	};
	for (const Case& c : cases)
		EXPECT_EQ(SIO::KeyboardModeNumber(c.focusPause, c.pauseAll, c.paused, c.pausedSetting), c.mode)
		    << c.focusPause << c.pauseAll << c.paused << c.pausedSetting;
}

TEST(PcDevices, KeyTable)
{
	struct Case
	{
		int code;
		const char* name;
		uint8_t keyCode;
	};
	// Control codes follow the table's name order, not the key codes: ESCAPE has key code 0x01 but
	// control code 235. Codes 200 and 343 are the ends of the table; 199 and 344 give key code 0
	// and a null name.
	const Case cases[] = {{200, "0", 0x0B},   {210, "A", 0x1E},      {235, "ESCAPE", 0x01}, {237, "F1", 0x3B},
	                      {251, "F15", 0x66}, {267, "LSHIFT", 0x2A}, {310, "RMENU", 0xB8},  {327, "UP", 0xC8},
	                      {343, "Z", 0x2C},   {199, nullptr, 0},     {344, nullptr, 0}};
	for (const Case& c : cases)
	{
		EXPECT_EQ(SIO::KeyCodeOfControl(c.code), c.keyCode) << c.code;
		if (c.name == nullptr)
			EXPECT_EQ(SIO::KeyNameOfControl(c.code), nullptr);
		else
			EXPECT_STREQ(SIO::KeyNameOfControl(c.code), c.name);
	}
}

} // namespace PcDevicesTests
