// The controller state: button records, normalised sticks, angles, holds,
// the stick magnitude and the analogue settings record.
#include <cmath>
#include <cstdint>
#include <numbers>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "input/controller_state.h"
#include "input/input_manager.h"

namespace ControllerStateTests
{

constexpr float kPi = std::numbers::pi_v<float>;

// The two times move independently. Game time stamps presses and releases; real time is what
// button locks and stick holds are measured against. Both stand still until a test changes them.
class FakeClock final : public Inp::IInputClock
{
public:
	uint32_t GameTimeMs() override { return game; }
	uint64_t RealTimeMs() override { return real; }

	uint32_t game = 1000;
	uint64_t real = 5000;
};

// A default state already has centred sticks and nothing pressed, so each test sets only the bytes
// it is about.
Inp::PadState RestingPad() { return Inp::PadState(); }

TEST(StickMagnitude, Values)
{
	EXPECT_FLOAT_EQ(Inp::GetStickMagnitude(127, 0), 1.0f);
	// Positive offsets are divided by 127 and scaled by 1.0526316: 64 / 127 * 1.0526316 = 0.5305.
	// The scale makes the result reach 1 shortly before the end of the travel, and it is capped
	// there.
	EXPECT_NEAR(Inp::GetStickMagnitude(64, 0), 0.5305f, 1e-4f);
	// Negative offsets are divided by 128 instead, because a stick byte has one more step below
	// its centre than above it.
	EXPECT_NEAR(Inp::GetStickMagnitude(-64, 0), 64.0f / 128.0f * 1.0526316f, 1e-6f);
	EXPECT_FLOAT_EQ(Inp::GetStickMagnitude(0, 0), 0.0f);
	EXPECT_FLOAT_EQ(Inp::GetStickMagnitude(-128, -128), 1.0f);
}

TEST(ControllerState, NormalisedSticks)
{
	struct Case
	{
		uint8_t byte;
		float value;
	};
	// The 77 steps beyond the dead zone are spread over 0 to 1: 179 gives (179 - 178) / 77 and 255
	// gives 77 / 77. Below the centre, 77 gives (77 - 78) / 77 and 1 gives -77 / 77. Byte 0 would
	// come to -78 / 77 and is capped at -1.
	const Case cases[] = {
	    {128, 0.0f},
	    {179, 1.0f / 77},
	    {255, 1.0f},
	    {0, -1.0f},
	    {77, -1.0f / 77},
	    {1, -77.0f / 77},
	    // A byte inside the dead zone (a stick the pad did not dead-zone)
	    // rests at 0 instead of reading as a push the other way.
	    {150, 0.0f},
	    {100, 0.0f},
	};
	for (const Case& c : cases)
		EXPECT_FLOAT_EQ(Inp::CControllerState::NormaliseStick(c.byte), c.value) << int(c.byte);
}

TEST(ControllerState, DpadAngles)
{
	struct Case
	{
		bool up, down, left, right;
		float angle;
	};
	// Angles run from 0 at up, positive to the right and negative to the left. When opposite
	// directions are held together, down wins over up and right over left: up, down and left give
	// the down-left angle, -3/4 pi.
	const Case cases[] = {
	    {true, false, false, false, 0.0f},       {false, true, false, false, kPi},
	    {true, true, false, false, kPi},         {false, false, true, false, -kPi / 2},
	    {true, false, true, false, -kPi / 4},    {false, true, true, false, -3 * kPi / 4},
	    {true, true, true, false, -3 * kPi / 4}, {false, false, false, true, kPi / 2},
	    {true, false, false, true, kPi / 4},     {false, true, false, true, 3 * kPi / 4},
	    {true, true, false, true, 3 * kPi / 4},  {false, false, true, true, kPi / 2},
	    {true, false, true, true, kPi / 4},      {false, true, true, true, 3 * kPi / 4},
	    {true, true, true, true, 3 * kPi / 4},
	};
	for (const Case& c : cases)
	{
		FakeClock clock;
		Inp::CControllerState controller(clock);
		Inp::PadState pad = RestingPad();
		pad.analogue[Inp::kPressureUp] = c.up ? 1 : 0;
		// The four amounts differ on purpose: any non-zero amount counts as held, and its size
		// must bend neither the angle nor the magnitude.
		pad.analogue[Inp::kPressureDown] = c.down ? 200 : 0;
		pad.analogue[Inp::kPressureLeft] = c.left ? 255 : 0;
		pad.analogue[Inp::kPressureRight] = c.right ? 9 : 0;
		controller.Update(&pad);
		EXPECT_FLOAT_EQ(controller.GetLeftAngle(), c.angle) << c.up << c.down << c.left << c.right;
		// The D-pad has no travel to measure, so it stands for a full push of 127.
		EXPECT_FLOAT_EQ(controller.GetLeftMagnitude(), 127.0f);
	}
	// With the D-pad angle off, or nothing held: 0 and 0.
	FakeClock clock;
	Inp::CControllerState controller(clock);
	controller.SetDpadAngle(false);
	Inp::PadState pad = RestingPad();
	pad.analogue[Inp::kPressureUp] = 255;
	pad.analogue[Inp::kPressureRight] = 255;
	controller.Update(&pad);
	EXPECT_EQ(controller.GetLeftAngle(), 0.0f);
	EXPECT_EQ(controller.GetLeftMagnitude(), 0.0f);
}

TEST(ControllerState, StickAnglesFromTheRawSticks)
{
	FakeClock clock;
	Inp::CControllerState controller(clock);
	Inp::PadState pad = RestingPad();
	// Raw bytes become offsets from 128: 228 gives 100 to the right, and 28 below gives -100,
	// which is up because Y grows downwards.
	pad.analogue[Inp::kRawSticks + 0] = 228; // right stick pushed right
	pad.analogue[Inp::kRawSticks + 3] = 28;  // left stick pushed up
	pad.analogue[Inp::kPressureDown] = 255;  // ignored: the stick moves
	controller.Update(&pad);
	EXPECT_FLOAT_EQ(controller.GetRightAngle(), kPi / 2);
	EXPECT_FLOAT_EQ(controller.GetRightMagnitude(), 100.0f);
	EXPECT_FLOAT_EQ(controller.GetLeftAngle(), 0.0f);
	EXPECT_FLOAT_EQ(controller.GetLeftMagnitude(), 100.0f);
	EXPECT_FLOAT_EQ(controller.GetRawSticks()[Inp::CControllerState::kLeftY], -100.0f);
}

TEST(ControllerState, ButtonSources)
{
	struct Case
	{
		const char* button;
		int analogue; // -1: held bit
		uint32_t held;
	};
	// Each row ties a button name to its one source, either a byte of the analogue block or a bit
	// of the held mask. Bytes 18 to 25 are the stick direction amounts that the pad read fills in.
	const Case cases[] = {
	    {"up", Inp::kPressureUp, 0},
	    {"down", Inp::kPressureDown, 0},
	    {"left", Inp::kPressureLeft, 0},
	    {"right", Inp::kPressureRight, 0},
	    {"square", Inp::kPressureSquare, 0},
	    {"circle", Inp::kPressureCircle, 0},
	    {"x", Inp::kPressureCross, 0},
	    {"triangle", Inp::kPressureTriangle, 0},
	    {"black", Inp::kPressureBlack, 0},
	    {"white", Inp::kPressureWhite, 0},
	    {"l1", Inp::kPressureL1, 0},
	    {"r1", Inp::kPressureR1, 0},
	    {"l2", Inp::kPressureL2, 0},
	    {"r2", Inp::kPressureR2, 0},
	    {"l3", -1, Inp::kL3},
	    {"r3", -1, Inp::kR3},
	    {"select", -1, Inp::kSelect},
	    {"rightstick_up", 20, 0},
	    {"rightstick_down", 21, 0},
	    {"rightstick_left", 19, 0},
	    {"rightstick_right", 18, 0},
	    {"leftstick_up", 24, 0},
	    {"leftstick_down", 25, 0},
	    {"leftstick_left", 23, 0},
	    {"leftstick_right", 22, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.button);
		FakeClock clock;
		Inp::CControllerState controller(clock);
		Inp::PadState pad = RestingPad();
		if (c.analogue >= 0)
			pad.analogue[c.analogue] = 1; // any non-zero source presses
		pad.held = c.held;
		controller.Update(&pad);
		const uint32_t name = Crc::NameChecksum(c.button);
		// An unknown name yields null, hence the check before the record is used.
		Inp::CButtonRecord* record = controller.GetButton(name);
		ASSERT_NE(record, nullptr);
		EXPECT_TRUE(record->IsPressed());
		// The source byte was 1, but the record holds full pressure: the amount is not passed
		// through.
		EXPECT_EQ(record->GetValue(), 255);
		EXPECT_TRUE(record->HasPressedEvent());
		EXPECT_EQ(record->GetPressTime(), clock.game);
	}
}

TEST(ControllerState, StartOnlyWhenEnabled)
{
	FakeClock clock;
	Inp::CControllerState controller(clock);
	Inp::PadState pad = RestingPad();
	pad.held = Inp::kStart;
	// The record is looked up once and read after both updates, so updating must keep the record
	// in place.
	Inp::CButtonRecord* start = controller.GetButton(Crc::NameChecksum("start"));
	controller.Update(&pad);
	EXPECT_FALSE(start->IsPressed());
	// Start is ignored until this is set, even while the pad reports it held.
	controller.SetStartEnabled(true);
	controller.Update(&pad);
	EXPECT_TRUE(start->IsPressed());
}

TEST(ControllerState, PadStickAsDpadIsCopied)
{
	FakeClock clock;
	Inp::CControllerState controller(clock);
	Inp::PadState pad = RestingPad();
	// This setting travels the other way: Update writes it into the pad state, where the next pad
	// read finds it.
	controller.SetPadStickAsDpad(false);
	controller.Update(&pad);
	EXPECT_EQ(pad.allowStickAsDpad, 0);
	controller.SetPadStickAsDpad(true);
	controller.Update(&pad);
	EXPECT_EQ(pad.allowStickAsDpad, 1);
	// A controller may have no pad, so a null state has to be accepted.
	controller.Update(nullptr);
}

TEST(ButtonRecord, PressReleaseAndLock)
{
	FakeClock clock;
	Inp::CButtonRecord record;
	// The press threshold lies between 64 and 65: 65 presses, and 64 below counts as a release.
	record.Update(65, clock);
	EXPECT_TRUE(record.IsPressed());
	EXPECT_TRUE(record.HasPressedEvent());
	clock.game = 1300;
	EXPECT_EQ(record.TimeSincePress(clock), 300u);
	// Events are cleared by hand here, so that the check after the locked press can only see an
	// event raised by that press.
	record.ClearPressedEvent();
	record.Update(64, clock);
	EXPECT_FALSE(record.IsPressed());
	EXPECT_TRUE(record.HasReleasedEvent());
	EXPECT_EQ(record.GetReleaseTime(), 1300u);
	record.ClearReleasedEvent();

	// A press during the lock is dropped, value included.
	record.SetLockUntil(6000.0f);
	// Real time is 5000, before the lock's end at 6000. The stored value therefore stays at the 64
	// of the last release.
	record.Update(255, clock);
	EXPECT_FALSE(record.IsPressed());
	EXPECT_EQ(record.GetValue(), 64);
	EXPECT_FALSE(record.HasPressedEvent());
	// A release clears the lock; the next press counts.
	record.Update(0, clock);
	// The lock is gone although real time has not reached 6000, so a locked button has to be let
	// go before it can press again.
	EXPECT_EQ(record.GetLockUntil(), 0.0f);
	record.Update(255, clock);
	EXPECT_TRUE(record.IsPressed());

	// Once real time has passed the lock, a press clears it and counts.
	Inp::CButtonRecord locked;
	locked.SetLockUntil(4999.0f);
	locked.Update(255, clock);
	EXPECT_TRUE(locked.IsPressed());
	EXPECT_EQ(locked.GetLockUntil(), 0.0f);

	// SetPressed: a release edge raises the event but keeps the release time.
	Inp::CButtonRecord flag;
	flag.SetPressed(true, clock);
	EXPECT_TRUE(flag.HasPressedEvent());
	clock.game = 2000;
	flag.SetPressed(false, clock);
	EXPECT_TRUE(flag.HasReleasedEvent());
	// Game time is 2000 by now, but only Update stamps a release.
	EXPECT_EQ(flag.GetReleaseTime(), 0u);
}

TEST(ControllerState, ResetKeepsBlackAndWhite)
{
	FakeClock clock;
	Inp::CControllerState controller(clock);
	Inp::PadState pad = RestingPad();
	pad.analogue[Inp::kPressureBlack] = 255;
	pad.analogue[Inp::kPressureCross] = 255;
	pad.analogue[Inp::kRawSticks] = 255;
	controller.Update(&pad);
	// Reset lets go of x through a release edge, so its event is raised as for a real release, and
	// it zeroes the sticks. Black was pressed in the same way and must survive.
	controller.Reset();
	Inp::CButtonRecord* x = controller.GetButton(Crc::NameChecksum("x"));
	EXPECT_FALSE(x->IsPressed());
	EXPECT_TRUE(x->HasReleasedEvent());
	EXPECT_TRUE(controller.GetButton(Crc::NameChecksum("black"))->IsPressed());
	EXPECT_EQ(controller.GetRightMagnitude(), 0.0f);
	EXPECT_EQ(controller.GetRawSticks()[0], 0.0f);
	// The motion block's records are found and stay released.
	Inp::CButtonRecord* motion = controller.GetButton(0xC9EF9394);
	ASSERT_NE(motion, nullptr);
	EXPECT_FALSE(motion->IsPressed());
	EXPECT_EQ(controller.GetButton(Crc::NameChecksum("nothing")), nullptr);
}

TEST(ControllerState, Holds)
{
	struct Case
	{
		const char* name;
		uint8_t leftY; // raw left-stick Y byte
		uint64_t real; // now
		bool upKept, downKept;
	};
	// The deadline of 9000 is in real time. A hold survives an update only if that time has not
	// passed and the left stick still points its way.
	const Case cases[] = {
	    {"stick up keeps the up hold", 28, 5000, true, false},
	    {"stick down keeps the down hold", 228, 5000, false, true},
	    {"deadline passed", 28, 9001, false, false},
	    {"stick at rest", 128, 5000, false, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		FakeClock clock;
		clock.real = c.real;
		Inp::CControllerState controller(clock);
		controller.SetDpadAngle(false);
		// Both holds start out alike, so what is left after one update shows which of them Update
		// dropped. A value of 0 means no hold.
		controller.SetUpHold(9000);
		controller.SetDownHold(9000);
		Inp::PadState pad = RestingPad();
		pad.analogue[Inp::kRawSticks + 3] = c.leftY;
		controller.Update(&pad);
		EXPECT_EQ(controller.GetUpHold() != 0, c.upKept);
		EXPECT_EQ(controller.GetDownHold() != 0, c.downKept);
	}
}

TEST(ControllerSettings, ReadsFlagsAndScale)
{
	// Without the global structures: defaults, and the scale from missing
	// thresholds (all 0, so K1 equals K2 and the scale is K4 = 0).
	Inp::CControllerSettings settings;
	EXPECT_EQ(settings.flags, (std::array<bool, 3>{false, false, false}));
	EXPECT_EQ(settings.scale, 1.0f);

	Script::CStruct source;
	source.AddChecksum(0x9AB681D7, Crc::NameChecksum("true"));
	source.AddChecksum(0x87F8E771, Crc::NameChecksum("false"));
	// The source does not mention this flag, so it must still be true after Read: absent names
	// leave a flag as it was.
	settings.flags[2] = true;
	settings.Read(source);
	EXPECT_EQ(settings.flags, (std::array<bool, 3>{true, false, true}));
	EXPECT_EQ(settings.scale, 1.0f);

	// The scale is worked out only when this entry is present. Without it the scale stays at 1, as
	// checked above; with it the missing thresholds bring it to 0.
	source.AddInteger(0x31BC71E3, 50);
	settings.Read(source);
	EXPECT_EQ(settings.scale, 0.0f);
}

} // namespace ControllerStateTests
