// The input and vibration components: an object's pad, read through the pads of the object's services
// (object_pads.h).
//
//   Input      attaches the object to a pad ("Player" or "Controller"); every frame it reads the pad, keeps the
//              buttons down and the sticks, and, while its events are enabled and input is not disabled, launches to
//              its object "trigger_<button>" when a button goes down and "release_<button>" when it comes up. A
//              button can be debounced for a time (Input_Debounce): its presses then neither send events nor count.
//              Member functions query the buttons, the sticks and how long a button has been held.
//   Vibration  runs the two motors of its object's pad (Vibrate), each at a strength for a time or until stopped;
//              it is made inactive and only the input component's attachment activates it. A pad that cannot vibrate
//              is said once by the host; the motors' records run all the same.
//
// The input component is also the pad the matrix manipulation component reads (small_components.h).
//
// The input component reads its pad in its own update rather than from a handler on the input manager's task stack:
// the objects lie below the input manager, and the pad's state this frame is all the handler read.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/crc.h"
#include "objects/components/small_components.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_pads.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kVibrationComponentType = "Vibration"_crc; // 0x404eb936

// One button of the event table: its bit, its two events and its name (0: it cannot be debounced).
struct SInputButton
{
	uint32_t mask;
	uint32_t trigger;
	uint32_t release;
	uint32_t name; // the button's name for Input_Debounce and HeldLongerThan (0: none)
};
std::span<const SInputButton> InputButtons();

class CVibrationComponent final : public TComponent<CVibrationComponent, kVibrationComponentType>
{
public:
	static constexpr uint32_t kUntilStopped = 0xFFFFFFFF;

	~CVibrationComponent() override;
	static std::span<const Script::SMemberEntry> MemberTable();

	void InitFromStructure(Script::CStruct*) override {}
	void Update() override;

	// The pad whose motors it runs (-1: none).
	void SetDevice(int pad);
	// Only a change acts: on, it resumes; off, it stops the motors and suspends itself.
	void SetActive(bool active);
	bool Vibrate(Script::CStruct* params);

	bool IsActive() const { return m_active; }
	bool IsRunning(int motor) const { return m_motors[static_cast<size_t>(motor)].running; }
	uint32_t GetDuration(int motor) const { return m_motors[static_cast<size_t>(motor)].duration; }

private:
	struct SMotor
	{
		bool running = false;
		uint32_t start = 0;
		uint32_t duration = 0;
	};
	IObjectPads& Pads() const;
	void SetMotor(int motor, int percent);
	void StopAll();

	bool m_active = false;
	std::array<SMotor, 2> m_motors{};
	int m_pad = -1;
};

class CInputComponent final : public TComponent<CInputComponent, kInputComponentType>, public IManipulationPad
{
public:
	static std::span<const Script::SMemberEntry> MemberTable();

	// "Player" or "Controller" (the pad), "buttonsettings" (the button map of this platform), flag 0xe20e54c5 (the
	// state is not kept).
	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;

	// Attaches the pad and tells the object's vibration component (which it activates) about it.
	void AttachToPad(int pad);
	// Blocks the button's presses for `seconds`; `clear` also forgets that it is down.
	void Debounce(uint32_t button, float seconds, bool clear);

	bool InputDebounce(Script::CStruct* params);
	bool DisablePlayerInput(Script::CStruct*);
	bool EnablePlayerInput(Script::CStruct*);
	bool DisableInput(Script::CStruct*);
	bool EnableInput(Script::CStruct*);
	bool IsInputDisabled(Script::CStruct*);
	template <uint32_t Mask> bool Pressed(Script::CStruct*) { return (m_state.down & Mask) != 0; }
	bool GetStickInfo(Script::CStruct* params, Script::CScript* script);
	bool HeldLongerThan(Script::CStruct* params);
	bool EnableInputEvents(Script::CStruct*);
	bool DisableInputEvents(Script::CStruct*);
	bool GetButtonId(Script::CStruct* params, Script::CScript* script);
	bool SteeringRight(Script::CStruct*);
	bool SteeringLeft(Script::CStruct*);

	// What the matrix manipulation reads: triangle toggles; the right stick's x turns about Z; the left stick moves
	// along forward (y) and right (x), the right stick's y along up; R2 and L2 held are full speed up and down.
	SManipulationPad ReadManipulationPad() override;
	void ClearTogglePress() override { m_togglePressed = false; }

	int GetPad() const { return m_pad; }
	uint32_t GetCurrentMask() const { return m_current; }
	const SObjectPad& GetState() const { return m_state; }

private:
	IObjectPads& Pads() const;
	uint32_t RealTime() const;
	bool Disabled() const { return m_playerInputDisabled || m_inputDisabled; }

	uint32_t m_previous = 0;
	uint32_t m_current = 0;
	SObjectPad m_state;
	bool m_stateActive = true;
	int m_pad = -1;
	bool m_playerInputDisabled = false;
	bool m_inputDisabled = false;
	bool m_eventsEnabled = false;
	uint32_t m_buttonMap = 0;
	// Per bit of the button masks: the debounce deadline and when the button went down (real time, ms).
	std::array<uint32_t, 32> m_debounce{};
	std::array<uint32_t, 32> m_downSince{};
	bool m_togglePressed = false;
};

} // namespace Obj
