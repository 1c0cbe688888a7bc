// Port devices from host controller ports, and the scripted and recording
// host backends.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "host/input_devices.h"
#include "input/sio_device.h"

namespace PortDevicesTests
{

// Checks how controller port state becomes device records, and how input frames travel through the
// scripted and recording backends. Two tests go straight to the sub-type mapping and to one
// device's conversion. The last chains the pieces: a script supplies frames, a recorder wraps it
// and passes the reads on, and the port devices pull from the recorder. What was recorded then
// feeds a second script, which must give the same buttons.
Host::PadPort Connected(uint8_t subType = 1)
{
	Host::PadPort port;
	port.connected = true;
	port.subType = subType;
	return port;
}

TEST(PortDevice, KindFromSubType)
{
	struct Case
	{
		uint8_t subType;
		SIO::DeviceKind kind;
	};
	// The mapping is not one to one: 3 and 4 both give Stick, and 6 gives Pad while 7 gives
	// Guitar.
	const Case cases[] = {{1, SIO::DeviceKind::Pad},   {2, SIO::DeviceKind::Wheel}, {3, SIO::DeviceKind::Stick},
	                      {4, SIO::DeviceKind::Stick}, {6, SIO::DeviceKind::Pad},   {7, SIO::DeviceKind::Guitar}};
	for (const Case& c : cases)
		EXPECT_EQ(SIO::KindOfSubType(c.subType), c.kind) << int(c.subType);
}

TEST(PortDevice, RecordFromPort)
{
	SIO::Device device(0, 0);
	Host::PadPort port = Connected(7);
	port.buttons = Host::kPadA | Host::kPadDpadUp;
	port.leftTrigger = 30;
	port.rightTrigger = 31;
	port.thumbLX = -32768;
	port.thumbLY = 32767;
	port.thumbRX = 32767;
	port.thumbRY = -32768;
	device.ReadPort(port);
	EXPECT_EQ(device.kind, SIO::DeviceKind::Guitar);
	EXPECT_TRUE(device.present);
	// Buttons are active low, so a pressed one is a cleared bit. A trigger at 31 presses R2, while
	// 30 leaves L2 unpressed.
	EXPECT_EQ(device.buttons, static_cast<uint16_t>(~(SIO::kRecordCross | SIO::kRecordUp | SIO::kRecordR2)));
	EXPECT_EQ(device.sticks, (std::array<uint8_t, 4>{255, 255, 0, 0}));
	// Right, Left, Up, Down, Triangle, Circle, Cross, Square, L1, R1, L2, R2.
	EXPECT_EQ(device.pressures, (std::array<uint8_t, 12>{0, 0, 255, 0, 1, 1, 255, 1, 1, 1, 1, 31}));
	EXPECT_EQ(device.extraButtons, 0x40);
	EXPECT_EQ(device.rawTriggers, (std::array<uint8_t, 2>{30, 31}));
	EXPECT_TRUE(device.anyButton);
	EXPECT_TRUE(device.startOrCross);
}

TEST(ScriptedInput, FramesDevicesAndRecording)
{
	Host::InputFrame first;
	first.ports[1] = Connected();
	first.ports[1].buttons = Host::kPadStart;
	first.keys[0x1C] = 0x80;
	Host::InputFrame second;
	second.mouse.x = -55;
	Host::CScriptedInput scripted({first, second});
	Host::CRecordingInput recording(scripted);
	SIO::CPortDevices devices(recording);

	devices.Update();
	EXPECT_FALSE(devices.GetDevice(0)->present);
	EXPECT_TRUE(devices.GetDevice(1)->present);
	EXPECT_EQ(devices.GetDevice(1)->buttons, static_cast<uint16_t>(~SIO::kRecordStart));
	EXPECT_EQ(devices.GetDevice(4), nullptr);

	Host::KeyboardState keys;
	Host::MouseState mouse;
	// The first update finished frame one, so these reads already see the second frame, whose
	// ports the next update takes.
	ASSERT_TRUE(recording.ReadKeyboard(keys));
	ASSERT_TRUE(recording.ReadMouse(mouse));
	EXPECT_EQ(mouse.x, -55);
	devices.Update();
	EXPECT_FALSE(devices.GetDevice(1)->present);
	EXPECT_EQ(devices.GetDevice(1)->kind, SIO::DeviceKind::None);

	// Past the table nothing is connected; the controller switch cuts the
	// ports off.
	devices.Update();
	// The index keeps counting past the two scripted frames.
	EXPECT_EQ(scripted.GetFrameIndex(), 3u);
	Host::CScriptedInput again({first});
	again.EnableControllers(false);
	Host::PadPort port;
	EXPECT_FALSE(again.ReadPort(1, port));
	again.EnableControllers(true);
	EXPECT_TRUE(again.ReadPort(1, port));
	EXPECT_FALSE(again.ReadPort(-1, port));

	// The recording plays back as the frames it saw.
	const std::vector<Host::InputFrame>& recorded = recording.GetFrames();
	ASSERT_EQ(recorded.size(), 3u);
	// Only the ports are compared, as this test reads no keyboard during the first frame.
	EXPECT_EQ(recorded[0].ports, first.ports);
	EXPECT_EQ(recorded[1].mouse, second.mouse);
	Host::CScriptedInput replay(recorded);
	SIO::CPortDevices replayed(replay);
	replayed.Update();
	EXPECT_EQ(replayed.GetDevice(1)->buttons, static_cast<uint16_t>(~SIO::kRecordStart));
}

} // namespace PortDevicesTests
