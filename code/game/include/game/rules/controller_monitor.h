// The controller monitor of the song frame: it watches the four controller slots and tells the scripts when a
// slot's kind (guitar or not) or left-handed flip changes, by running the script 0x9FC98B4C with {Flip, radura
// (1 for a guitar), controller}.
//
// Each frame, for every slot whose device is plugged in: guitar = a guitar device that is not the
// keyboard-and-mouse guitar; flip = with one player (the integer 0x2865367D not 1) `lefty_flip_p1` of the global
// tag `user_options` for the slot `primary_controller`, with two players `lefty_flip_p1` for player 1's
// `controller` and `lefty_flip_p2` for player 2's, else 0. A slot whose guitar or flip differs from what it last
// reported runs the script once. Both start at 0, so a plugged pad with no flip reports nothing, and a slot whose
// device is pulled keeps its last state: the change shows when a device of another kind comes back in it. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "game/rules/song_frame.h"
#include "gel/scripting/loading/script_functions.h"

namespace Inp
{
class Manager;
}

namespace Game
{

class CGlobalTags;

inline constexpr int kControllerSlots = 4;
inline constexpr uint32_t kControllerChangedScript = 0x9FC98B4C;

// What sits in a controller slot.
struct SControllerSlot
{
	bool pluggedIn = false;
	bool guitar = false;
	// The keyboard-and-mouse device (a guitar played on the keyboard).
	bool keyboard = false;
};

class IControllerSlots
{
public:
	virtual ~IControllerSlots() = default;
	virtual SControllerSlot Slot(int slot) = 0;
};

// The input manager's pads and their devices. `input` is the slot its owner keeps the input manager in (null while
// there is none: every slot empty); the slot outlives this object.
class CInputControllerSlots final : public IControllerSlots
{
public:
	explicit CInputControllerSlots(Inp::Manager* const& input) : m_input(input) {}

	SControllerSlot Slot(int slot) override;

private:
	Inp::Manager* const& m_input;
};

class CControllerMonitor final : public IControllerMonitor
{
public:
	CControllerMonitor(IControllerSlots& slots, CGlobalTags& tags) : m_slots(slots), m_tags(tags) {}

	void MonitorControllerStates(Script::CScript* caller) override;

	// The script function MonitorControllerStates (no parameters): the same check; true.
	bool ScriptMonitorControllerStates(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	IControllerSlots& m_slots;
	CGlobalTags& m_tags;
	std::array<int32_t, kControllerSlots> m_flip{};
	std::array<int32_t, kControllerSlots> m_guitar{};
};

} // namespace Game
