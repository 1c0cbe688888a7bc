// The controller monitor: a slot's kind or left-handed flip reported once per change, a pulled controller keeping
// its state until a device of another kind comes back, the keyboard guitar counted as no guitar, and the flip by
// one- and two-player rules.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "core/crc.h"
#include "game/career/global_tags.h"
#include "game/rules/controller_monitor.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"

namespace ControllerMonitorTests
{

class CFakeSlots final : public Game::IControllerSlots
{
public:
	Game::SControllerSlot Slot(int slot) override { return slots[static_cast<size_t>(slot)]; }
	std::array<Game::SControllerSlot, Game::kControllerSlots> slots{};
};

constexpr Game::SControllerSlot kNone{};
constexpr Game::SControllerSlot kGuitar{.pluggedIn = true, .guitar = true};
constexpr Game::SControllerSlot kPad{.pluggedIn = true};
constexpr Game::SControllerSlot kKeyboardGuitar{.pluggedIn = true, .guitar = true, .keyboard = true};

class CMonitorWorld : public GameTest::CSongWorld
{
public:
	CMonitorWorld() : monitor(slots, tags)
	{
		AddRows(Game::CControllerMonitor::Rows(), monitor);
		SetGlobal("reports", "\"\"");
		SetGlobal("primary_controller", "0");
		SetGlobal("player1_status", "{controller = 0}");
		SetGlobal("player2_status", "{controller = 1}");
		// Each report appends "<controller>:<radura><Flip> " to `reports`.
		Load("script #0x9FC98B4C\n"
		     "  FormatText textname = line \"%c:%r%f \" c = <controller> r = <radura> f = <Flip>\n"
		     "  FormatText textname = all \"%a%b\" a = $reports b = <line>\n"
		     "  Change reports = <all>\n"
		     "endscript\n");
	}
	// One frame's check; the reports it made.
	std::string Frame()
	{
		SetGlobal("reports", "\"\"");
		EXPECT_TRUE(Call("MonitorControllerStates", "").result);
		return Script::GetString("reports");
	}
	void SetFlips(int32_t p1, int32_t p2)
	{
		Script::CStruct options;
		options.AddInteger(Crc::GenerateChecksumValue("lefty_flip_p1"), p1);
		options.AddInteger(Crc::GenerateChecksumValue("lefty_flip_p2"), p2);
		tags.Replace(Crc::GenerateChecksumValue("user_options"), options);
	}

	CFakeSlots slots;
	Game::CGlobalTags tags;
	Game::CControllerMonitor monitor;
};

TEST(ControllerMonitorTest, ReportsEachChangeOnce)
{
	CMonitorWorld world;
	struct SFrame
	{
		const char* what;
		std::array<Game::SControllerSlot, 4> slots;
		std::string reports;
	};
	const SFrame frames[] = {
	    {"nothing plugged in", {kNone, kNone, kNone, kNone}, ""},
	    {"a guitar in slot 0 and a pad in slot 1", {kGuitar, kPad, kNone, kNone}, "0:10 "},
	    {"nothing changed", {kGuitar, kPad, kNone, kNone}, ""},
	    {"the keyboard guitar is no guitar", {kGuitar, kPad, kNone, kKeyboardGuitar}, ""},
	    {"the guitar is pulled: its slot keeps its state", {kNone, kPad, kNone, kKeyboardGuitar}, ""},
	    {"a pad comes back in its place", {kPad, kPad, kNone, kKeyboardGuitar}, "0:00 "},
	    {"a guitar comes back", {kGuitar, kPad, kNone, kKeyboardGuitar}, "0:10 "},
	};
	for (const SFrame& frame : frames)
	{
		world.slots.slots = frame.slots;
		EXPECT_EQ(world.Frame(), frame.reports) << frame.what;
	}
}

TEST(ControllerMonitorTest, FlipFollowsThePlayers)
{
	CMonitorWorld world;
	world.slots.slots = {kGuitar, kGuitar, kGuitar, kNone};
	EXPECT_EQ(world.Frame(), "0:10 1:10 2:10 ");

	// One player: only the primary controller flips.
	world.SetFlips(1, 1);
	EXPECT_EQ(world.Frame(), "0:11 ");
	world.SetGlobal("primary_controller", "2");
	EXPECT_EQ(world.Frame(), "0:10 2:11 ");

	// Two players: each player's controller by that player's flip.
	world.SetGlobalNamed(0x2865367D, "1");
	world.SetFlips(0, 1);
	EXPECT_EQ(world.Frame(), "1:11 2:10 ");
}

} // namespace ControllerMonitorTests
