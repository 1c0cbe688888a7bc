// The position morph component (type "PositionMorph"): moves and turns its object smoothly to a new position and
// orientation over a given time.
//
// PM_SetParams starts a morph from the object's present pose toward `pos` and `quat` (either may be left out: that
// part of the pose stays); each update writes the blended pose to the object's position, matrix and display matrix
// and teleports the object, so every component that follows its object (the dynamic light among them) is told that
// it moved. PM_WaitMorph blocks the calling script until the morph is over. The component sleeps (is suspended)
// whenever it has nothing to change; a morph wakes it, and its last update writes the exact end pose.
//
// Timing: the game clock of the object services, smooth unless `motion` names another ease; a time of 0 moves the
// object in the same call.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "core/math.h"
#include "objects/components/timed_change.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

inline constexpr uint32_t kPositionMorphComponentType = "PositionMorph"_crc; // 0x4ea42eac

class CPositionMorphComponent final : public TComponent<CPositionMorphComponent, kPositionMorphComponentType>
{
public:
	~CPositionMorphComponent() override;

	// The member table the registry registers under the component's type.
	static std::span<const Script::SMemberEntry> MemberTable();

	// Reads nothing: the component sleeps until a morph starts.
	void InitFromStructure(Script::CStruct* params) override;
	// One step of the morph; suspends the component once the morph is done.
	void Update() override;

	// The morph from the present pose to `pos` and `quat` (x, y, z of a unit quaternion) with `motion` and `time`.
	void SetParams(Script::CStruct* params);
	// Makes the script wait until the morph is done (the parameters are not read).
	void WaitMorph(Script::CStruct*, Script::CScript* script) { m_change.Morph().WaitUntilDone(script); }

	// The morph of the pose (its fixed time set by the light show).
	CTimedChange& Change() { return m_change; }
	bool IsMorphDone() const { return m_change.Morph().IsDone(); }
	const Mth::Vector& GetEndPosition() const { return m_endPos; }
	const Mth::Quat& GetEndOrientation() const { return m_endQuat; }

private:
	CTimedChange m_change{*this};
	Mth::Vector m_startPos{0.0f, 0.0f, 0.0f, 0.0f};
	Mth::Quat m_startQuat{0.0f, 0.0f, 0.0f, 0.0f};
	Mth::Vector m_endPos{0.0f, 0.0f, 0.0f, 0.0f};
	Mth::Quat m_endQuat{0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace Obj
