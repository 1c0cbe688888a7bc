// The input manager's pads: device records to masks and analogue bytes,
// pad-level replay and record, handler stacks and the button-name table.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "input/input_manager.h"
#include "input/sio_device.h"

namespace PadReadTests
{

using namespace Crc::literals;

using Inp::PadState;

// A device of the given kind with nothing pressed and centred sticks.
SIO::Device MakeDevice(SIO::DeviceKind kind)
{
	SIO::Device device(0, 0);
	device.kind = kind;
	device.present = true;
	// The order is right X, right Y, left X, left Y, with 128 as the centre of each axis.
	device.sticks = {128, 128, 128, 128};
	return device;
}

// One device on port 0 of a manager whose other three ports are empty. The manager keeps the
// device's address, so a test changes the device and then calls Read to see the result. A copied
// fixture's manager would still point at the first one's device.
struct PadFixture
{
	explicit PadFixture(SIO::DeviceKind kind) : device(MakeDevice(kind)), manager({&device, nullptr, nullptr, nullptr})
	{
	}

	// Runs one whole frame. The result refers to the manager's own pad state, so the next call
	// overwrites what an earlier one returned.
	PadState& Read()
	{
		manager.Update();
		return manager.GetPad(0)->GetState();
	}

	// Declared before the manager because members are built in this order and the manager is given
	// this device's address.
	SIO::Device device;
	Inp::Manager manager;
};

TEST(PadRead, StickBytesThroughTheDeadZone)
{
	struct Case
	{
		const char* name;
		std::array<uint8_t, 4> sticks;
		std::array<uint8_t, 4> expected;
		std::array<uint8_t, 4> raw;
	};
	// An axis stays when it is at least 50 from the centre: 178 and 78 stay, 177 and 79 go to 128.
	// The raw copy is decided per stick instead: if either axis is outside, both raw bytes are
	// kept, so 78 and 79 survive there together; otherwise both become 128.
	const Case cases[] = {
	    {"178 stays", {178, 128, 128, 128}, {178, 128, 128, 128}, {178, 128, 128, 128}},
	    {"177 centres", {177, 128, 128, 128}, {128, 128, 128, 128}, {128, 128, 128, 128}},
	    {"78 stays, 79 centres", {78, 79, 128, 128}, {78, 128, 128, 128}, {78, 79, 128, 128}},
	    {"a pair inside keeps raw centre", {140, 100, 128, 128}, {128, 128, 128, 128}, {128, 128, 128, 128}},
	    {"left pair, one outside", {128, 128, 200, 150}, {128, 128, 200, 128}, {128, 128, 200, 150}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		PadFixture pad(SIO::DeviceKind::Pad);
		pad.manager.SetStickAsDpad(false);
		pad.device.sticks = c.sticks;
		const PadState& state = pad.Read();
		for (int i = 0; i < 4; ++i)
		{
			EXPECT_EQ(state.analogue[i], c.expected[i]) << "byte " << i;
			EXPECT_EQ(state.analogue[Inp::kRawSticks + i], c.raw[i]) << "raw byte " << i;
		}
	}
}

TEST(PadRead, DirectionBitsAndAmounts)
{
	struct Case
	{
		const char* name;
		std::array<uint8_t, 4> sticks;
		uint32_t bits;
		int amountByte;
		uint8_t amount;
	};
	// A direction sets in at 76 from the centre: 204 - 128 and 128 - 52 are both 76, while 203 and
	// 53 reach 75 and set nothing. The amount is that distance, so it can be 128 towards 0 but at
	// most 127 towards 255.
	const Case cases[] = {
	    {"right X 203 sets nothing", {203, 128, 128, 128}, 0, 18, 0},
	    {"right X 204", {204, 128, 128, 128}, Inp::kRightStickRight, 18, 76},
	    {"right X 53 sets nothing", {53, 128, 128, 128}, 0, 19, 0},
	    {"right X 52", {52, 128, 128, 128}, Inp::kRightStickLeft, 19, 76},
	    {"right Y 0", {128, 0, 128, 128}, Inp::kRightStickUp, 20, 128},
	    {"right Y 255", {128, 255, 128, 128}, Inp::kRightStickDown, 21, 127},
	    {"left X 255", {128, 128, 255, 128}, Inp::kLeftStickRight, 22, 127},
	    {"left X 0", {128, 128, 0, 128}, Inp::kLeftStickLeft, 23, 128},
	    {"left Y 20", {128, 128, 128, 20}, Inp::kLeftStickUp, 24, 108},
	    {"left Y 240", {128, 128, 128, 240}, Inp::kLeftStickDown, 25, 112},
	};
	// The mask covers the eight bits from 18 to 25, leaving button and D-pad bits out of the
	// comparison.
	constexpr uint32_t kDirections = 0xFFu << 18;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		PadFixture pad(SIO::DeviceKind::Pad);
		pad.manager.SetStickAsDpad(false);
		pad.device.sticks = c.sticks;
		const PadState& state = pad.Read();
		EXPECT_EQ(state.held & kDirections, c.bits);
		EXPECT_EQ(state.analogue[c.amountByte], c.amount);
		// Direction bits join held only.
		EXPECT_EQ(state.current & kDirections, 0u);
		EXPECT_EQ(state.pressed & kDirections, 0u);
	}
}

TEST(PadRead, StickAsDpad)
{
	struct Case
	{
		const char* name;
		bool managerAllows;
		int padAllows;
		uint16_t dpadHeld; // record bits pressed
		uint8_t leftX, leftY;
		uint32_t dpadBits;
		int pressureByte;
		uint8_t pressure;
	};
	// The stick stands in for the D-pad only if both the manager and the pad state allow it and no
	// D-pad button is held. The pressure is the distance from the centre: 250 - 128 = 122 to the
	// right, 128 - 10 = 118 to the left.
	const Case cases[] = {
	    {"stick up", true, 1, 0, 128, 0, Inp::kUp, Inp::kPressureUp, 128},
	    {"stick right", true, 1, 0, 250, 128, Inp::kRight, Inp::kPressureRight, 122},
	    {"stick down-left", true, 1, 0, 10, 255, Inp::kDown | Inp::kLeft, Inp::kPressureLeft, 118},
	    {"D-pad held: stick adds nothing", true, 1, SIO::kRecordLeft, 128, 0, Inp::kLeft, Inp::kPressureUp, 0},
	    {"manager off", false, 1, 0, 128, 0, 0, Inp::kPressureUp, 0},
	    {"pad state off", true, 0, 0, 128, 0, 0, Inp::kPressureUp, 0},
	};
	constexpr uint32_t kDpad = Inp::kUp | Inp::kRight | Inp::kDown | Inp::kLeft;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		PadFixture pad(SIO::DeviceKind::Pad);
		pad.manager.SetStickAsDpad(c.managerAllows);
		// Set before the read, since the update looks at this switch while it turns the stick into
		// D-pad bits.
		pad.manager.GetPad(0)->GetState().allowStickAsDpad = c.padAllows;
		// Record bits are 0 while pressed, so the wanted buttons are inverted. The inversion is
		// done in int, hence the cast back to 16 bits.
		pad.device.buttons = static_cast<uint16_t>(0xFFFF & ~c.dpadHeld);
		pad.device.sticks = {128, 128, c.leftX, c.leftY};
		const PadState& state = pad.Read();
		EXPECT_EQ(state.held & kDpad, c.dpadBits);
		EXPECT_EQ(state.analogue[c.pressureByte], c.pressure);
		// The stick's directions join held but not current, which carries the device's own
		// buttons.
		EXPECT_EQ(state.current & kDpad, static_cast<uint32_t>(c.dpadHeld) & kDpad);
	}
}

TEST(PadRead, XInputSticksSkipTheDeadZoneAndThePadSwitch)
{
	PadFixture pad(SIO::DeviceKind::Stick);
	// This kind of device has to turn its stick into the D-pad even with the pad's own switch off.
	pad.manager.GetPad(0)->GetState().allowStickAsDpad = 0;
	// Right X is 12 from the centre and left Y 28. On an ordinary pad both would be centred; here
	// 140 passes unchanged and 128 - 100 = 28 becomes the up pressure.
	pad.device.sticks = {140, 128, 128, 100};
	pad.device.rawTriggers = {9, 9};
	const PadState& state = pad.Read();
	EXPECT_EQ(state.analogue[Inp::kRightX], 140);
	EXPECT_EQ(state.held & Inp::kUp, Inp::kUp);
	EXPECT_EQ(state.analogue[Inp::kPressureUp], 28);
	EXPECT_EQ(state.analogue[Inp::kRawTriggers], 0);
}

TEST(PadRead, PressuresFromTheMask)
{
	struct Case
	{
		uint16_t record;
		uint32_t bit;
		int byte;
	};
	const Case cases[] = {
	    {SIO::kRecordL2, Inp::kL2, Inp::kPressureL2},
	    {SIO::kRecordR2, Inp::kR2, Inp::kPressureR2},
	    {SIO::kRecordL1, Inp::kL1, Inp::kPressureL1},
	    {SIO::kRecordR1, Inp::kR1, Inp::kPressureR1},
	    {SIO::kRecordTriangle, Inp::kTriangle, Inp::kPressureTriangle},
	    {SIO::kRecordCircle, Inp::kCircle, Inp::kPressureCircle},
	    {SIO::kRecordCross, Inp::kCross, Inp::kPressureCross},
	    {SIO::kRecordSquare, Inp::kSquare, Inp::kPressureSquare},
	    {SIO::kRecordSelect, Inp::kSelect, Inp::kPressureSelect},
	    {SIO::kRecordL3, Inp::kL3, Inp::kPressureL3},
	    {SIO::kRecordR3, Inp::kR3, Inp::kPressureR3},
	    {SIO::kRecordUp, Inp::kUp, Inp::kPressureUp},
	    {SIO::kRecordRight, Inp::kRight, Inp::kPressureRight},
	    {SIO::kRecordDown, Inp::kDown, Inp::kPressureDown},
	    {SIO::kRecordLeft, Inp::kLeft, Inp::kPressureLeft},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.byte);
		PadFixture pad(SIO::DeviceKind::Guitar);
		pad.device.buttons = static_cast<uint16_t>(0xFFFF & ~c.record);
		const PadState& state = pad.Read();
		// The whole mask is compared, so a record bit that also set a neighbour would show.
		EXPECT_EQ(state.current, c.bit);
		EXPECT_EQ(state.analogue[c.byte], 255);
		int others = 0;
		// Counts the other pressure bytes that are not 0, so a button that fills two of them fails
		// as well.
		for (int byte = Inp::kPressureRight; byte <= Inp::kPressureR3; ++byte)
			others += byte != c.byte && state.analogue[byte] != 0;
		EXPECT_EQ(others, 0);
	}
	// The extra-button byte: bits 16 and 17 with their pressures.
	PadFixture pad(SIO::DeviceKind::Pad);
	pad.device.extraButtons = 0x03;
	const PadState& state = pad.Read();
	EXPECT_EQ(state.current, Inp::kBlack | Inp::kWhite);
	EXPECT_EQ(state.analogue[Inp::kPressureBlack], 255);
	EXPECT_EQ(state.analogue[Inp::kPressureWhite], 255);
}

TEST(PadRead, MasksFrameByFrame)
{
	PadFixture pad(SIO::DeviceKind::Pad);
	const uint16_t frames[] = {static_cast<uint16_t>(~SIO::kRecordCross), static_cast<uint16_t>(~SIO::kRecordCross),
	                           static_cast<uint16_t>(~SIO::kRecordCircle), 0xFFFF};
	struct Masks
	{
		uint32_t held, pressed, released, changed;
	};
	// Pressed and released hold the edges against the frame before, and changed joins the two. In
	// the third frame cross goes up as circle goes down, so each has its own edge and changed has
	// both.
	const Masks expected[] = {
	    {Inp::kCross, Inp::kCross, 0, Inp::kCross},
	    {Inp::kCross, 0, 0, 0},
	    {Inp::kCircle, Inp::kCircle, Inp::kCross, Inp::kCross | Inp::kCircle},
	    {0, 0, Inp::kCircle, Inp::kCircle},
	};
	for (size_t i = 0; i < std::size(frames); ++i)
	{
		SCOPED_TRACE(i);
		// The same fixture serves every frame, because the edges need the mask of the previous
		// read.
		pad.device.buttons = frames[i];
		const PadState& state = pad.Read();
		EXPECT_EQ(state.held, expected[i].held);
		EXPECT_EQ(state.pressed, expected[i].pressed);
		EXPECT_EQ(state.released, expected[i].released);
		EXPECT_EQ(state.changed, expected[i].changed);
	}
}

TEST(PadRead, AbsentDeviceLeavesThePadAlone)
{
	PadFixture pad(SIO::DeviceKind::Pad);
	pad.device.buttons = static_cast<uint16_t>(~SIO::kRecordStart);
	pad.Read();
	// With the device gone the read changes nothing, so even the pressed edge of the earlier frame
	// remains. The buttons are let go as well, to show that they are not looked at.
	pad.device.present = false;
	pad.device.buttons = 0xFFFF;
	const PadState& state = pad.Read();
	EXPECT_EQ(state.held, Inp::kStart);
	EXPECT_EQ(state.pressed, Inp::kStart);
}

// Gets one entry per handler call, so an index is a frame number as long as the handler runs once
// per update.
struct Recorder
{
	std::vector<uint32_t> held;
	std::vector<uint32_t> pressed;
	std::vector<uint32_t> released;
	std::vector<uint32_t> current;
};

void RecordPad(const Inp::Handler<Recorder>& handler)
{
	const PadState& state = *handler.GetState();
	handler.GetData().held.push_back(state.held);
	handler.GetData().pressed.push_back(state.pressed);
	handler.GetData().released.push_back(state.released);
	handler.GetData().current.push_back(state.current);
}

// Buttons and sticks over several frames, recorded at pad level, then played
// back on a pad with no device: the handlers see the same masks frame by
// frame.
TEST(PadReplay, RecordedEntriesReproduceTheMasks)
{
	struct Frame
	{
		uint16_t record;
		std::array<uint8_t, 4> sticks;
	};
	// Some frames push a stick far enough to set direction bits in held, so held and current
	// differ in the live run.
	const Frame frames[] = {
	    {static_cast<uint16_t>(~SIO::kRecordCross), {128, 128, 128, 128}},
	    {static_cast<uint16_t>(~(SIO::kRecordCross | SIO::kRecordL1)), {250, 128, 128, 0}},
	    {0xFFFF, {128, 128, 30, 128}},
	    {static_cast<uint16_t>(~SIO::kRecordStart), {128, 10, 128, 128}},
	};
	constexpr size_t kFrames = std::size(frames);

	PadFixture live(SIO::DeviceKind::Guitar);
	Recorder seenLive;
	Inp::Handler<Recorder> liveHandler(&RecordPad, seenLive);
	ASSERT_TRUE(live.manager.AddHandler(0, liveHandler));
	// The filler differs from the 1 that begins a written entry, so the check below proves that
	// every slot was reached.
	std::vector<uint8_t> slots(kFrames * Inp::kReplayEntrySize, 0xEE);
	// The size is in bytes. The manager writes into this memory during later updates, so the
	// vector must neither be resized nor go away while the run lasts.
	ASSERT_TRUE(live.manager.SetRecordBuffer(0, slots.data(), static_cast<int>(slots.size())));
	std::vector<std::array<uint8_t, Inp::kAnalogueCount>> liveAnalogue;
	for (const Frame& frame : frames)
	{
		live.device.buttons = frame.record;
		live.device.sticks = frame.sticks;
		// The analogue block is copied, since the next read overwrites the state.
		liveAnalogue.push_back(live.Read().analogue);
	}
	// The record run ends by itself at its end.
	live.Read();
	EXPECT_FALSE(live.manager.GetPad(0)->IsRecording());
	for (size_t i = 0; i < kFrames; ++i)
		EXPECT_EQ(slots[i * Inp::kReplayEntrySize], 1);

	// No port has a device, so whatever the handler sees here must come from the recorded entries.
	Inp::Manager replay({nullptr, nullptr, nullptr, nullptr});
	Recorder seenReplay;
	Inp::Handler<Recorder> replayHandler(&RecordPad, seenReplay);
	ASSERT_TRUE(replay.AddHandler(0, replayHandler));
	ASSERT_TRUE(replay.SetReplayBuffer(0, slots.data(), static_cast<int>(slots.size())));
	for (size_t i = 0; i < kFrames; ++i)
	{
		replay.Update();
		EXPECT_EQ(replay.GetPad(0)->GetState().analogue, liveAnalogue[i]) << "frame " << i;
	}
	// The run ends at the next read.
	EXPECT_TRUE(replay.GetPad(0)->IsReplaying());
	replay.Update();
	EXPECT_FALSE(replay.GetPad(0)->IsReplaying());
	// One more update ran than there were entries. The count shows that the handler is not called
	// for a pad that had neither an entry nor a device to read.
	ASSERT_EQ(seenReplay.held.size(), kFrames);
	for (size_t i = 0; i < kFrames; ++i)
	{
		SCOPED_TRACE(i);
		// The entries keep the current mask: the stick bits, which live only
		// in held, are not replayed.
		EXPECT_EQ(seenReplay.current[i], seenLive.current[i]);
		EXPECT_EQ(seenReplay.held[i], seenLive.current[i]);
		EXPECT_EQ(seenReplay.pressed[i], seenLive.pressed[i]);
		EXPECT_EQ(seenReplay.released[i], seenLive.released[i]);
	}
}

TEST(PadReplay, InvalidEntryReadsTheDeviceAndStays)
{
	PadFixture pad(SIO::DeviceKind::Pad);
	pad.device.buttons = static_cast<uint16_t>(~SIO::kRecordSquare);
	// The first entry is all zero and so is not marked as valid; the second is marked and holds
	// cross.
	std::array<uint8_t, 2 * Inp::kReplayEntrySize> entries{};
	entries[Inp::kReplayEntrySize] = 1;
	entries[Inp::kReplayEntrySize + 40] = static_cast<uint8_t>(Inp::kCross);
	ASSERT_TRUE(pad.manager.SetReplayBuffer(0, entries.data(), static_cast<int>(entries.size())));
	EXPECT_EQ(pad.Read().held, Inp::kSquare);
	// Still square and not cross: the run waits at the invalid entry instead of stepping over it.
	EXPECT_EQ(pad.Read().held, Inp::kSquare);
	EXPECT_TRUE(pad.manager.GetPad(0)->IsReplaying());
}

TEST(PadReplay, ReplayedFramesRecordNothing)
{
	PadFixture pad(SIO::DeviceKind::Pad);
	std::array<uint8_t, Inp::kReplayEntrySize> entry{};
	entry[0] = 1;
	entry[40] = static_cast<uint8_t>(Inp::kCross);
	std::array<uint8_t, 2 * Inp::kReplayEntrySize> slots{};
	ASSERT_TRUE(pad.manager.SetReplayBuffer(0, entry.data(), static_cast<int>(entry.size())));
	ASSERT_TRUE(pad.manager.SetRecordBuffer(0, slots.data(), static_cast<int>(slots.size())));
	// The device has nothing pressed, so cross can only come from the entry.
	EXPECT_EQ(pad.Read().held, Inp::kCross);
	// Recording was on during that frame, yet its slot is unused and still free for the first
	// frame read from the device.
	EXPECT_EQ(slots[0], 0);
	// Replay over: the device is read and the first slot gets it.
	pad.device.buttons = static_cast<uint16_t>(~SIO::kRecordStart);
	EXPECT_EQ(pad.Read().held, Inp::kStart);
	EXPECT_EQ(slots[0], 1);
	// An entry keeps the current mask from byte 40 on, lowest byte first.
	EXPECT_EQ(slots[40], static_cast<uint8_t>(Inp::kStart));
	EXPECT_EQ(slots[41], static_cast<uint8_t>(Inp::kStart >> 8));
}

TEST(PadReplay, CutShortEntryEndsTheRun)
{
	PadFixture pad(SIO::DeviceKind::Pad);
	// One whole entry and 10 bytes of a second. Filling with 1 marks both as valid, so only the
	// missing length can stop the second.
	std::vector<uint8_t> entries(Inp::kReplayEntrySize + 10, 1);
	ASSERT_TRUE(pad.manager.SetReplayBuffer(0, entries.data(), static_cast<int>(entries.size())));
	pad.Read();
	EXPECT_TRUE(pad.manager.GetPad(0)->IsReplaying());
	pad.device.buttons = static_cast<uint16_t>(~SIO::kRecordSquare);
	// The read that meets the cut entry ends the run and takes the device in the same frame, so no
	// frame is lost.
	EXPECT_EQ(pad.Read().held, Inp::kSquare);
	EXPECT_FALSE(pad.manager.GetPad(0)->IsReplaying());
	EXPECT_FALSE(pad.manager.SetReplayBuffer(4, entries.data(), 44));
	// A negative size is accepted but starts no run, whereas a port beyond the last one is
	// refused.
	EXPECT_TRUE(pad.manager.SetReplayBuffer(0, entries.data(), -5));
	EXPECT_FALSE(pad.manager.GetPad(0)->IsReplaying());
}

TEST(PadData, ClearButtonsAndResetAnalogues)
{
	Inp::Manager manager({nullptr, nullptr, nullptr, nullptr});
	Inp::CPadData& pad = *manager.GetPad(1);
	PadState& state = pad.GetState();
	state.held = state.pressed = state.released = Inp::kCross | Inp::kCircle;
	// Current is set too, to show that clearing leaves it alone: it stays at cross while the other
	// three masks lose it.
	state.current = Inp::kCross;
	pad.ClearButtons(Inp::kCross);
	EXPECT_EQ(state.held, Inp::kCircle);
	EXPECT_EQ(state.pressed, Inp::kCircle);
	EXPECT_EQ(state.released, Inp::kCircle);
	EXPECT_EQ(state.current, Inp::kCross);

	// A value that is neither 0 nor 128, so untouched bytes can be told from reset ones.
	state.analogue.fill(7);
	pad.ResetAnalogues(0xFFFFFFFFu);
	for (int i = 0; i < Inp::kAnalogueCount; ++i)
	{
		const bool stick = i < 4 || (i >= 30 && i < 34);
		// The mask has 32 bits, so bytes from 32 up keep their 7 even though 32 and 33 belong to
		// the raw sticks. Below that, stick bytes 0 to 3, 30 and 31 return to the centre and the
		// rest go to 0.
		EXPECT_EQ(state.analogue[i], i >= 32 ? 7 : stick ? 128 : 0) << "byte " << i;
	}
}

TEST(PadManager, OwnersHandlersAndActuators)
{
	SIO::Device device(0, 0);
	Inp::Manager manager({&device, nullptr, nullptr, nullptr});
	EXPECT_EQ(manager.GetPadOwner(0), 0);
	// A port without a device has no owner, and an index past the last port gets the same -1.
	EXPECT_EQ(manager.GetPadOwner(3), -1);
	EXPECT_EQ(manager.GetPadOwner(4), -1);
	EXPECT_TRUE(manager.GetStickAsDpad());
	EXPECT_EQ(manager.GetTask().GetPriority(), Inp::kManagerTaskPriority);

	Recorder seen;
	Inp::Handler<Recorder> handler(&RecordPad, seen);
	EXPECT_FALSE(manager.AddHandler(4, handler));
	ASSERT_TRUE(manager.AddHandler(2, handler));
	// Adding the handler is what ties it to its pad: it now knows the index and points at that
	// pad's live state.
	EXPECT_EQ(handler.GetPadIndex(), 2);
	EXPECT_EQ(handler.GetState(), &manager.GetPad(2)->GetState());
	// Port 2 has no device, so a handler has to expect null here.
	EXPECT_EQ(handler.GetDevice(), nullptr);

	EXPECT_TRUE(manager.AreActuatorsEnabled(0));
	EXPECT_FALSE(manager.AreActuatorsEnabled(1));
	manager.DisableActuators(0);
	EXPECT_FALSE(manager.AreActuatorsEnabled(0));
	EXPECT_EQ(device.DisableActuators(), 0);
	// Takes no port: it switches the motors back on for the manager's devices together.
	manager.EnableActuators();
	EXPECT_TRUE(manager.AreActuatorsEnabled(0));
}

TEST(ButtonNames, IndexAndName)
{
	struct Case
	{
		uint32_t name;
		int index;
	};
	// Index 0 means the name is unknown, so the names count from 1 and run up to 49.
	const Case cases[] = {
	    {"up"_crc, 1},      {"x"_crc, 11}, {"rightstick_up"_crc, 19}, {"leftstick_downright"_crc, 34},
	    {"start"_crc, 38},  {"z"_crc, 39}, {0x6AE9700F, 40},          {0xC9EF9394, 49},
	    {"nothing"_crc, 0}, {0, 0},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(Inp::GetButtonIndex(c.name), c.index) << std::hex << c.name;
		if (c.index == 0)
			continue;
		uint32_t name = 0;
		EXPECT_TRUE(Inp::GetButtonName(&name, c.index));
		EXPECT_EQ(name, c.name);
	}
	// Starts at 1 so that the 0 afterwards proves a failed lookup clears the output.
	uint32_t name = 1;
	EXPECT_FALSE(Inp::GetButtonName(&name, 50));
	EXPECT_EQ(name, 0u);
	EXPECT_FALSE(Inp::GetButtonName(&name, 0));
}

} // namespace PadReadTests
