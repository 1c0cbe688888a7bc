// Small components of composite objects, each one per-frame rule:
//
//   WaitAndDie               kills its object after a lifetime on the game clock ("lifetime" seconds, or a random
//                            time between "min_lifetime" and "max_lifetime"), or as soon as the object "wait_obj" no
//                            longer exists; WaitAndDie_Disable and WaitAndDie_Enable pause and resume the countdown
//   Hover                    bobs its object up and down on a sine wave (Obj_Hover amp, freq; "off" puts it back)
//   SetDisplayMatrix         copies the object's orientation into its display matrix
//   CutsceneUpdate           sets the display matrix from the matrix the cutscene code hands it (never suspended)
//   DisplayOrientationDebug  draws the object's axes with the debug line drawer, which draws nothing in this game
//   MatrixManipulation       a viewer tool: the pad of the object's input component moves or turns the object with
//                            its sticks, a button toggling between the two and showing the mode in a panel message
//   MovableContact           the slot for the moving object this object stands on, dropped on teleport
//
// The matrix manipulation reads its pad through the object's input component (type "Input", input_components.h),
// which answers as an IManipulationPad; an object without one says so once and does nothing.
//
// The hover's period is kept at 1 ms or more, so a frequency above 1000 cannot divide by zero. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "core/math.h"
#include "objects/composite/composite_object.h"
#include "objects/model/ref_counted.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kWaitAndDieComponentType = "WaitAndDie"_crc;                           // 0x03ac8065
inline constexpr uint32_t kHoverComponentType = "Hover"_crc;                                     // 0x0527482b
inline constexpr uint32_t kSetDisplayMatrixComponentType = "SetDisplayMatrix"_crc;               // 0x1bbf844d
inline constexpr uint32_t kCutsceneUpdateComponentType = "CutsceneUpdate"_crc;                   // 0x208353ac
inline constexpr uint32_t kDisplayOrientationDebugComponentType = "DisplayOrientationDebug"_crc; // 0x62ae2346
inline constexpr uint32_t kMatrixManipulationComponentType = "MatrixManipulation"_crc;           // 0x252fc4d6
inline constexpr uint32_t kMovableContactComponentType = "MovableContact"_crc;                   // 0x408d2aa9
inline constexpr uint32_t kInputComponentType = "Input"_crc;

// The game clock of a component's object services, in milliseconds.
uint32_t ComponentGameTime(const CBaseComponent& component);

class CWaitAndDieComponent final : public TComponent<CWaitAndDieComponent, kWaitAndDieComponentType>
{
public:
	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	bool IsEnabled() const { return m_enabled; }
	uint32_t GetLifetime() const { return m_lifetime; }
	uint32_t GetRemaining() const { return m_remaining; }

private:
	bool m_enabled = true;
	uint32_t m_lifetime = 0;
	uint32_t m_stamp = 0;
	uint32_t m_remaining = 0;
	uint32_t m_waitObject = 0;
};

class CHoverComponent final : public TComponent<CHoverComponent, kHoverComponentType>
{
public:
	static std::span<const Script::SMemberEntry> MemberTable();

	// The hover starts only through Obj_Hover.
	void InitFromStructure(Script::CStruct*) override {}
	void Update() override;

	void Hover(Script::CStruct* params);

	bool IsActive() const { return m_active; }
	uint32_t GetPeriod() const { return m_period; }
	float GetDisplacement() const { return m_displacement; }

private:
	float m_amplitude = 0.0f;
	float m_displacement = 0.0f;
	uint32_t m_period = 0;
	bool m_active = false;
};

class CSetDisplayMatrixComponent final : public TComponent<CSetDisplayMatrixComponent, kSetDisplayMatrixComponentType>
{
public:
	void InitFromStructure(Script::CStruct*) override {}
	void Update() override;
};

class CCutsceneUpdateComponent final : public TComponent<CCutsceneUpdateComponent, kCutsceneUpdateComponentType>
{
public:
	void InitFromStructure(Script::CStruct*) override {}
	void Update() override;
	// Suspending the object leaves this component running.
	void Suspend(bool) override {}

	void SetMatrix(const Mth::Matrix& matrix) { m_matrix = matrix; }

private:
	Mth::Matrix m_matrix;
};

class CDisplayOrientationDebugComponent final
    : public TComponent<CDisplayOrientationDebugComponent, kDisplayOrientationDebugComponentType>
{
public:
	void InitFromStructure(Script::CStruct*) override {}
	// The debug line drawer draws nothing in this game: there is nothing to do.
	void Update() override {}
};

// What the matrix manipulation reads of its object's input component.
struct SManipulationPad
{
	bool togglePressed = false; // the toggle button went down since the press was last cleared
	float a0 = 0.0f;            // turn about Z
	float a4 = 0.0f;            // move along forward
	float a5 = 0.0f;            // turn about Y, move along right
	float a6 = 0.0f;            // turn about X, move along up
	float q1 = 0.0f;            // pressure 0..255: faster
	float q2 = 0.0f;            // pressure 0..255: slower
};

class IManipulationPad
{
public:
	virtual ~IManipulationPad() = default;
	virtual SManipulationPad ReadManipulationPad() = 0;
	virtual void ClearTogglePress() = 0;
};

class CMatrixManipulationComponent final
    : public TComponent<CMatrixManipulationComponent, kMatrixManipulationComponentType>
{
public:
	enum EMode : uint32_t
	{
		kTurn = 0,
		kMove = 1,
	};

	// "pad" (integer, 0 when absent).
	void InitFromStructure(Script::CStruct* params) override;
	// Finds the object's input component; the mode becomes move.
	void Finalize() override;
	void Update() override;

	// One step with the pad's values over `dt` seconds.
	void Manipulate(IManipulationPad& pad, float dt);
	uint32_t GetMode() const { return m_mode; }
	int32_t GetPad() const { return m_pad; }

private:
	int32_t m_pad = 0;
	IManipulationPad* m_input = nullptr;
	uint32_t m_mode = kTurn;
};

class CMovableContactComponent final : public TComponent<CMovableContactComponent, kMovableContactComponentType>
{
public:
	void InitFromStructure(Script::CStruct*) override {}
	// Nothing to do each frame: it suspends itself.
	void Update() override { CBaseComponent::Suspend(true); }
	// Drops the contact: its object becomes the last contact, stamped with the game time.
	void Teleport() override;

	// The object this one stands on (null: none).
	void SetContact(CCompositeObject* contact);
	CCompositeObject* GetContact() const;
	const CCompositeObject* GetLastContact() const { return m_lastContact; }
	uint32_t GetDropStamp() const { return m_dropStamp; }

private:
	CObjectPtr m_contact;
	const CCompositeObject* m_lastContact = nullptr;
	uint32_t m_dropStamp = 0;
};

} // namespace Obj
