/*
 * Turns a controller into script events and a button and stick state for a composite object, and
 * runs the pad's two vibration motors. CInputComponent::Update reads the pad, launches trigger and
 * release events from the change between m_previous and m_current, then stores m_state, which the
 * held, stick and steering queries and ReadManipulationPad use. Events and state have separate
 * switches, so either can be off while the other works. AttachToPad hands its pad on to the
 * object's vibration component. Debounce and held times run on the real clock, vibration on game
 * time.
 */
#include "objects/components/input_components.h"

#include <cmath>
#include <new>

#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/tracker.h"

namespace Obj
{

namespace InputComponentsDetail
{
namespace
{

using namespace PadButton;

// Each row holds the mask, the event for going down, the event for coming up, and the name scripts
// use. A name of 0 marks a button that launches events but cannot be found by FindButton, and so
// cannot be debounced or asked for by name.
constexpr SInputButton kButtons[] = {
    {kUp, "trigger_up"_crc, "release_up"_crc, "up"_crc},
    {kDown, "trigger_down"_crc, "release_down"_crc, "down"_crc},
    {kLeft, "trigger_left"_crc, "release_left"_crc, "left"_crc},
    {kRight, "trigger_right"_crc, "release_right"_crc, "right"_crc},
    {kCircle, "trigger_circle"_crc, "release_circle"_crc, "circle"_crc},
    {kSquare, "trigger_square"_crc, "release_square"_crc, "square"_crc},
    {kTriangle, "trigger_triangle"_crc, "release_triangle"_crc, "triangle"_crc},
    {kX, "trigger_x"_crc, "release_x"_crc, "x"_crc},
    {kL1, "trigger_l1"_crc, "release_l1"_crc, "l1"_crc},
    {kL2, "trigger_l2"_crc, "release_l2"_crc, "l2"_crc},
    {kL3, "trigger_l3"_crc, "release_l3"_crc, "l3"_crc},
    {kR1, "trigger_r1"_crc, "release_r1"_crc, "r1"_crc},
    {kR2, "trigger_r2"_crc, "release_r2"_crc, "r2"_crc},
    {kR3, "trigger_r3"_crc, "release_r3"_crc, "r3"_crc},
    {kBlack, "trigger_black"_crc, "release_black"_crc, 0},
    {kWhite, "trigger_white"_crc, "release_white"_crc, 0},
    {kSelect, "trigger_select"_crc, "release_select"_crc, "select"_crc},
    {kZ, "trigger_z"_crc, "release_z"_crc, 0},
    {kRightStickUp, "trigger_rightstick_up"_crc, "release_rightstick_up"_crc, "rightstick_up"_crc},
    {kRightStickDown, "trigger_rightstick_down"_crc, "release_rightstick_down"_crc, "rightstick_down"_crc},
    {kRightStickLeft, "trigger_rightstick_left"_crc, "release_rightstick_left"_crc, "rightstick_left"_crc},
    {kRightStickRight, "trigger_rightstick_right"_crc, "release_rightstick_right"_crc, "rightstick_right"_crc},
    {kLeftStickUp, "trigger_leftstick_up"_crc, "release_leftstick_up"_crc, "leftstick_up"_crc},
    {kLeftStickDown, "trigger_leftstick_down"_crc, "release_leftstick_down"_crc, "leftstick_down"_crc},
    {kLeftStickLeft, "trigger_leftstick_left"_crc, "release_leftstick_left"_crc, "leftstick_left"_crc},
    {kLeftStickRight, "trigger_leftstick_right"_crc, "release_leftstick_right"_crc, "leftstick_right"_crc},
};

// The bit number of a one-bit mask.
int BitOf(uint32_t mask)
{
	// For example 0x10 gives 4. The limit of 31 ends the loop for a mask of 0, which gives 31, and
	// keeps the shift within the width of the type.
	int bit = 0;
	while (bit < 31 && (mask >> bit) != 1u)
		++bit;
	return bit;
}

const SInputButton* FindButton(uint32_t name)
{
	// Unnamed rows are skipped, so a lookup of 0 finds nothing instead of the first button without
	// a name.
	for (const SInputButton& button : kButtons)
		if (button.name != 0 && button.name == name)
			return &button;
	return nullptr;
}

constexpr uint32_t kNoState = 0xE20E54C5;
// While this script global is non-zero, select held is a shift: the pad shows select alone, its sticks at rest.
constexpr uint32_t kSelectShift = "select_shift"_crc;
constexpr uint32_t kSteeringLimits = 0x8EAD9B0C;

constexpr Script::SMemberEntry kInputMembers[] = {
    {"Input_Debounce"_crc, kInputComponentType, CallMember<&CInputComponent::InputDebounce>},
    {"DisablePlayerInput"_crc, kInputComponentType, CallMember<&CInputComponent::DisablePlayerInput>},
    {"EnablePlayerInput"_crc, kInputComponentType, CallMember<&CInputComponent::EnablePlayerInput>},
    {0x6DF51774, kInputComponentType, CallMember<&CInputComponent::DisableInput>},
    {0x31C6454F, kInputComponentType, CallMember<&CInputComponent::EnableInput>},
    {0x0660746A, kInputComponentType, CallMember<&CInputComponent::IsInputDisabled>},
    {"LeftPressed"_crc, kInputComponentType, CallMember<&CInputComponent::Pressed<kLeft>>},
    {"RightPressed"_crc, kInputComponentType, CallMember<&CInputComponent::Pressed<kRight>>},
    {"UpPressed"_crc, kInputComponentType, CallMember<&CInputComponent::Pressed<kUp>>},
    {"DownPressed"_crc, kInputComponentType, CallMember<&CInputComponent::Pressed<kDown>>},
    {"LeftStickLeftPressed"_crc, kInputComponentType, CallMember<&CInputComponent::Pressed<kLeftStickLeft>>},
    {"LeftStickRightPressed"_crc, kInputComponentType, CallMember<&CInputComponent::Pressed<kLeftStickRight>>},
    {"LeftStickUpPressed"_crc, kInputComponentType, CallMember<&CInputComponent::Pressed<kLeftStickUp>>},
    {"LeftStickDownPressed"_crc, kInputComponentType, CallMember<&CInputComponent::Pressed<kLeftStickDown>>},
    {0xB2A022DE, kInputComponentType, CallMember<&CInputComponent::GetStickInfo>},
    {"HeldLongerThan"_crc, kInputComponentType, CallMember<&CInputComponent::HeldLongerThan>},
    {"EnableInputEvents"_crc, kInputComponentType, CallMember<&CInputComponent::EnableInputEvents>},
    {"DisableInputEvents"_crc, kInputComponentType, CallMember<&CInputComponent::DisableInputEvents>},
    {"Input_GetButtonId"_crc, kInputComponentType, CallMember<&CInputComponent::GetButtonId>},
    {0x1856030B, kInputComponentType, CallMember<&CInputComponent::SteeringRight>},
    {0x722BB2B0, kInputComponentType, CallMember<&CInputComponent::SteeringLeft>},
    {0, 0, nullptr},
};

constexpr Script::SMemberEntry kVibrationMembers[] = {
    {"Vibrate"_crc, kVibrationComponentType, CallMember<&CVibrationComponent::Vibrate>},
    {0, 0, nullptr},
};

// Falls back to the null services when the component has no object or the object no manager, so
// Pads and RealTime need no test of their own.
const SObjectServices& ServicesOf(const CBaseComponent& component)
{
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services() : NullObjectServices();
}

} // namespace
} // namespace InputComponentsDetail

std::span<const SInputButton> InputButtons() { return InputComponentsDetail::kButtons; }

// ---- Vibration

std::span<const Script::SMemberEntry> CVibrationComponent::MemberTable()
{
	return InputComponentsDetail::kVibrationMembers;
}

CVibrationComponent::~CVibrationComponent()
{
	// The motors run until told to stop, so they are shut off before the component that would time
	// them goes away. A negative m_pad means no pad.
	if (m_pad >= 0)
	{
		SetMotor(1, 0);
		SetMotor(0, 0);
	}
}

IObjectPads& CVibrationComponent::Pads() const { return InputComponentsDetail::ServicesOf(*this).pads; }

void CVibrationComponent::SetMotor(int motor, int percent)
{
	if (m_pad >= 0)
		Pads().SetMotor(m_pad, motor, percent);
}

void CVibrationComponent::StopAll()
{
	// The run flags are cleared too, or Update would later stop a motor that is already still.
	SetMotor(0, 0);
	SetMotor(1, 0);
	for (SMotor& motor : m_motors)
		motor.running = false;
}

void CVibrationComponent::SetDevice(int pad)
{
	// This must happen before m_pad changes, because SetMotor writes to the pad in m_pad; the
	// other way round, the old pad would go on shaking.
	if (pad != m_pad)
		StopAll();
	m_pad = pad;
}

void CVibrationComponent::SetActive(bool active)
{
	if (active == m_active)
		return;
	m_active = active;
	if (active)
		CBaseComponent::Suspend(false);
	else
	{
		// Once suspended, the component cannot count on Update to end a timed run, so both motors
		// are stopped right here.
		CBaseComponent::Suspend(true);
		StopAll();
	}
}

bool CVibrationComponent::Vibrate(Script::CStruct* params)
{
	const bool off = params != nullptr && params->ContainsFlag("off"_crc);
	const CCompositeObject* object = GetObject();
	// A request to stop passes even while vibration is switched off or the object is paused, so
	// running motors can still be ended. An inactive component ignores it, since SetActive has
	// stopped them already.
	if (!m_active || (!off && (Pads().IsVibrationOff() || (object != nullptr && object->IsPaused()))))
		return true;
	int32_t actuator = 0;
	float percent = 0.0f;
	float duration = -1.0f;
	if (params != nullptr)
	{
		params->GetInteger("actuator"_crc, &actuator);
		params->GetFloat("percent"_crc, &percent);
		params->GetFloat("duration"_crc, &duration);
	}
	// The number is used as an index into m_motors below, so it is checked first.
	if (actuator != 0 && actuator != 1)
		return true; // only two motors
	// A strength of zero counts as a stop, and it stops both motors, not just the one named.
	if (off || percent == 0.0f)
	{
		StopAll();
		return true;
	}
	SetMotor(actuator, static_cast<int>(percent));
	SMotor& motor = m_motors[static_cast<size_t>(actuator)];
	// Seconds become milliseconds, so 0.5 gives 500. The default of -1, like any negative
	// duration, lets the motor run until something stops it.
	motor.duration = duration >= 0.0f ? static_cast<uint32_t>(duration * 1000.0f) : kUntilStopped;
	motor.running = true;
	motor.start = ComponentGameTime(*this);
	return true;
}

void CVibrationComponent::Update()
{
	if (!m_active)
	{
		CBaseComponent::Suspend(true);
		return;
	}
	const uint32_t now = ComponentGameTime(*this);
	for (int index : {1, 0})
	{
		SMotor& motor = m_motors[static_cast<size_t>(index)];
		// The unsigned difference stays right when the clock wraps: a start of 0xFFFFFF00 and a
		// now of 0x100 give 0x200, or 512 ms. Comparing end times would not.
		if (motor.running && now - motor.start >= motor.duration)
		{
			SetMotor(index, 0);
			motor.running = false;
		}
	}
}

// ---- Input

std::span<const Script::SMemberEntry> CInputComponent::MemberTable() { return InputComponentsDetail::kInputMembers; }

IObjectPads& CInputComponent::Pads() const { return InputComponentsDetail::ServicesOf(*this).pads; }

uint32_t CInputComponent::RealTime() const { return InputComponentsDetail::ServicesOf(*this).clock.RealTimeMs(); }

void CInputComponent::InitFromStructure(Script::CStruct* params)
{
	if (params == nullptr)
		return;
	int32_t value = 0;
	// A player number is translated to a pad by the pad service, while a controller number is used
	// as the pad itself and read only when no player is given. With neither, the pad stays as it
	// was.
	if (params->GetInteger("Player"_crc, &value))
		AttachToPad(Pads().PadOfPlayer(value));
	else if (params->GetInteger("Controller"_crc, &value))
		AttachToPad(value);
	Script::CStruct* settings = nullptr;
	// This stores only the name of a script structure; GetButtonId looks the structure up each
	// time it is asked.
	if (params->GetStructure("buttonsettings"_crc, &settings) && settings != nullptr)
		settings->GetChecksum("PS3"_crc, &m_buttonMap);
	// With the flag set, Update keeps m_state at rest, so held and steering queries answer false,
	// while events still go out.
	m_stateActive = !params->ContainsFlag(InputComponentsDetail::kNoState);
}

void CInputComponent::AttachToPad(int pad)
{
	m_pad = pad;
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	// The vibration component is optional. SetDevice comes first so the old pad is silenced and
	// the new one known before the component is activated; a negative pad turns it off.
	if (auto* vibration = dynamic_cast<CVibrationComponent*>(object->GetComponent(kVibrationComponentType)))
	{
		vibration->SetDevice(pad);
		vibration->SetActive(pad >= 0);
	}
}

void CInputComponent::Debounce(uint32_t button, float seconds, bool clear)
{
	const SInputButton* found = InputComponentsDetail::FindButton(button);
	if (found == nullptr)
		return;
	const int bit = InputComponentsDetail::BitOf(found->mask);
	// Holds the time at which the button counts again: 0.5 seconds at time 5000 gives 5500. A
	// second call replaces the first, even with an earlier end.
	m_debounce[static_cast<size_t>(bit)] = RealTime() + static_cast<uint32_t>(seconds * 1000.0f);
	// Clearing makes the button read as up at once; otherwise it stays down in m_state until the
	// next Update.
	if (clear)
	{
		m_state.down &= ~found->mask;
		m_current &= ~found->mask;
	}
}

void CInputComponent::Update()
{
	CCompositeObject* object = GetObject();
	// A paused object keeps its last state and m_current, so a button held right through the pause
	// launches no second trigger afterwards.
	if (object == nullptr || object->IsPaused())
		return;
	SObjectPad pad;
	// No pad, or a failed read, counts as all buttons up: those that were down launch their
	// release events, if events are on, and the state goes to rest.
	const bool read = m_pad >= 0 && Pads().ReadPad(m_pad, &pad);
	if (read && (pad.down & PadButton::kSelect) != 0 && Script::GetInteger(InputComponentsDetail::kSelectShift) != 0)
	{
		pad = {};
		pad.down = PadButton::kSelect;
	}
	const uint32_t now = RealTime();
	const auto debounced = [&](const SInputButton& button)
	{ return button.name != 0 && now < m_debounce[static_cast<size_t>(InputComponentsDetail::BitOf(button.mask))]; };

	// Events, while enabled and input is not disabled: each button that went down or came up since the last frame,
	// unless it is debounced. A menu up in a network game blocks them too, and forgets what was down, so the game
	// under it sees nothing of the pad.
	m_previous = m_current;
	m_current = 0;
	const bool menuUp = Pads().IsNetGameMenuUp();
	const CCompositeObjectManager* manager = object->GetComponentManager();
	ITracker* tracker = manager != nullptr ? manager->Tracker() : nullptr;
	if (m_eventsEnabled && !Disabled() && !menuUp)
		for (const SInputButton& button : InputComponentsDetail::kButtons)
		{
			// A debounced button is left out of m_current too. It launches no release, and if it
			// is still held when its time runs out, it counts as newly pressed and launches a
			// trigger.
			if (debounced(button))
				continue;
			const bool was = (m_previous & button.mask) != 0;
			if (read && (pad.down & button.mask) != 0)
			{
				if (!was && tracker != nullptr)
					tracker->LaunchEvent(button.trigger, object->GetId(), object->GetId(), nullptr, false, 0.0f, false);
				m_current |= button.mask;
			}
			else if (was && tracker != nullptr)
				tracker->LaunchEvent(button.release, object->GetId(), object->GetId(), nullptr, false, 0.0f, false);
		}

	// The state: cleared while input is disabled or the state is not kept; debounced buttons are not down. Each
	// button that goes down starts its held time.
	SObjectPad state;
	// The switch for events is not tested here, so the state is kept up to date even while events
	// are off.
	if (read && !Disabled() && !menuUp && m_stateActive)
	{
		state = pad;
		for (const SInputButton& button : InputComponentsDetail::kButtons)
			if (debounced(button))
				state.down &= ~button.mask;
	}
	// Newly pressed means down now but not in the last state: 0x1 before and 0x5 now give 0x4. It
	// has to be worked out before m_state is replaced at the end.
	const uint32_t pressed = state.down & ~m_state.down;
	if ((pressed & PadButton::kTriangle) != 0)
		m_togglePressed = true;
	// Only the moment of going down is noted, so a button that stays held keeps its first time and
	// HeldLongerThan can measure from it.
	for (int bit = 0; bit < 32; ++bit)
		if ((pressed >> bit) & 1u)
			m_downSince[static_cast<size_t>(bit)] = now;
	m_state = state;
}

SManipulationPad CInputComponent::ReadManipulationPad()
{
	// Built from m_state alone, so disabled input and debounced buttons show here as well. The
	// sticks pass through unscaled; R2 and L2 become 255 while held and 0 otherwise, with nothing
	// between.
	SManipulationPad out;
	out.togglePressed = m_togglePressed;
	out.a0 = m_state.rightX;
	out.a4 = m_state.leftY;
	out.a5 = m_state.leftX;
	out.a6 = m_state.rightY;
	out.q1 = (m_state.down & PadButton::kR2) != 0 ? 255.0f : 0.0f;
	out.q2 = (m_state.down & PadButton::kL2) != 0 ? 255.0f : 0.0f;
	return out;
}

bool CInputComponent::InputDebounce(Script::CStruct* params)
{
	uint32_t button = 0;
	if (params == nullptr || !params->GetChecksum(0, &button))
		return true;
	// The defaults hold when the script names only a button: ignored for one second, without
	// clearing its present state.
	float seconds = 1.0f;
	int32_t clear = 0;
	params->GetFloat("Time"_crc, &seconds);
	params->GetInteger("Clear"_crc, &clear);
	Debounce(button, seconds, clear != 0);
	return true;
}

bool CInputComponent::DisablePlayerInput(Script::CStruct*)
{
	// This flag is separate from the one DisableInput sets, so enabling either kind does not undo
	// the other.
	m_playerInputDisabled = true;
	return true;
}

bool CInputComponent::EnablePlayerInput(Script::CStruct*)
{
	m_playerInputDisabled = false;
	return true;
}

bool CInputComponent::DisableInput(Script::CStruct*)
{
	m_inputDisabled = true;
	return true;
}

bool CInputComponent::EnableInput(Script::CStruct*)
{
	m_inputDisabled = false;
	return true;
}

bool CInputComponent::IsInputDisabled(Script::CStruct*) { return Disabled(); }

bool CInputComponent::GetStickInfo(Script::CStruct*, Script::CScript* script)
{
	// The answers are written into the calling script's own parameters; without a script there is
	// nowhere to put them.
	Script::CStruct* out = script != nullptr ? script->GetParams() : nullptr;
	if (out == nullptr)
		return true;
	constexpr float kDegrees = 57.295776f;
	const auto add = [out](const char* side, float x, float y)
	{
		const std::string name(side);
		// With x passed before y, the angle is measured from the positive y axis towards positive
		// x: x = 1 and y = 0 give 90 degrees.
		out->AddFloat(Crc::NameChecksum(name + "stickangle"), std::atan2(x, y) * kDegrees);
		// A stick pushed into a corner can exceed a length of 1, so the magnitude is capped: x = y
		// = 1 would give about 1.41 and is reported as 1.
		out->AddFloat(Crc::NameChecksum(name + "stickmagnitude"), std::fmin(1.0f, std::sqrt(x * x + y * y)));
	};
	add("left", m_state.leftX, m_state.leftY);
	add("right", m_state.rightX, m_state.rightY);
	return true;
}

bool CInputComponent::HeldLongerThan(Script::CStruct* params)
{
	uint32_t button = 0;
	float amount = 0.0f;
	// The button may be given by key or as an unnamed value. Without one the answer is false.
	if (params == nullptr || (!params->GetChecksum("button"_crc, &button) && !params->GetChecksum(0, &button)))
		return false;
	int32_t whole = 0;
	// The amount may be written as a float or as a whole number, so both are tried; a call with
	// neither answers false.
	if (!params->GetFloat(0, &amount))
	{
		if (!params->GetInteger(0, &whole))
			return false;
		amount = static_cast<float>(whole);
	}
	// Without a unit the amount is taken as milliseconds. Two seconds give 2000, and frames count
	// at 60 to the second, so 30 frames come to about 500.
	if (params->ContainsFlag("seconds"_crc) || params->ContainsFlag("Second"_crc))
		amount *= 1000.0f;
	else if (params->ContainsFlag("frames"_crc) || params->ContainsFlag("Frame"_crc))
		amount *= 16.666666f;
	const SInputButton* found = InputComponentsDetail::FindButton(button);
	// This test comes first because m_downSince keeps the time of the last press even after the
	// button is up.
	if (found == nullptr || (m_state.down & found->mask) == 0)
		return false;
	const size_t bit = static_cast<size_t>(InputComponentsDetail::BitOf(found->mask));
	// The comparison is strict, so a button held for exactly the amount does not count yet. The
	// unsigned difference also holds across a wrap of the clock.
	return RealTime() - m_downSince[bit] > static_cast<uint32_t>(amount);
}

bool CInputComponent::EnableInputEvents(Script::CStruct*)
{
	m_eventsEnabled = true;
	return true;
}

bool CInputComponent::DisableInputEvents(Script::CStruct*)
{
	m_eventsEnabled = false;
	return true;
}

bool CInputComponent::GetButtonId(Script::CStruct* params, Script::CScript* script)
{
	uint32_t button = 0;
	if (params == nullptr || !params->GetChecksum(0, &button))
		return false;
	// The identifier starts as the button itself, which is the answer when no map is set or the
	// named structure is not found.
	uint32_t id = button;
	if (m_buttonMap != 0)
		if (const Script::CStruct* map = Script::GetStructure(m_buttonMap))
			map->GetChecksum(button, &id);
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddChecksum("buttonid"_crc, id);
	return true;
}

namespace InputComponentsDetail
{
namespace
{
float SteeringLimit(uint32_t key)
{
	// Without the limits structure the limit is 0, and the slightest steering to a side then
	// counts.
	float limit = 0.0f;
	if (const Script::CStruct* limits = Script::GetStructure(kSteeringLimits))
		limits->GetFloat(key, &limit);
	return limit;
}
} // namespace
} // namespace InputComponentsDetail

bool CInputComponent::SteeringRight(Script::CStruct*)
{
	// The limit itself does not count as steering, and a component with no pad answers false.
	return m_pad >= 0 && InputComponentsDetail::SteeringLimit(0x967F8DC3) < m_state.steering;
}

bool CInputComponent::SteeringLeft(Script::CStruct*)
{
	// The limit is negated for this side: with a limit of 0.25, the steering has to be below
	// -0.25.
	return m_pad >= 0 && m_state.steering < -InputComponentsDetail::SteeringLimit(0x041ED1F7);
}

} // namespace Obj
