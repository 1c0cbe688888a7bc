// Camera states: where a scripted camera wants to be, and how that becomes a world pose each frame.
//
// A state holds an optional position, orientation and horizontal field of view, each possibly relative to an object
// (and one of its bones) it is locked to, possibly looking at an object, bone or point, possibly orbiting the object
// it is locked to. The cinematic camera keeps two (the blend's start and end) and every spline keyframe one.
//
// Matrices are row-vector (p x M, rows right, up, at, pos). Camera objects use an axis convention in which rows 0 and
// 2 of an ordinary object's matrix are negated (FlipCameraAxes); a state's orientation is in the camera convention.
//
// A state reaches the objects it names through ICameraTargets, which the camera's owner fills: tests give it a map.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"

namespace Obj
{

class CCameraHandcam;

// Negates rows 0 and 2: between an ordinary object's matrix and the camera axis convention, either way.
void FlipCameraAxes(Mth::Matrix& matrix);

// A rotation whose row 2 is `direction` (normalised; a zero direction is left as it is), row 0 normalise(up x row 2),
// row 1 normalise(row 2 x row 0); translation row (0, 0, 0, 1), fourth components of rows 0 to 2 zero.
Mth::Matrix BuildLookMatrix(const Mth::Vector& direction, const Mth::Vector& up);

// What a camera state needs to know of an object it is locked to or looks at.
struct SCameraTarget
{
	Mth::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Matrix orientation;
	// The object carries a camera component: its matrix is in the camera axis convention.
	bool isCamera = false;
	// The object carries a model component, whose scale applies to offsets of its bones.
	bool hasModel = false;
	Mth::Vector modelScale{1.0f, 1.0f, 1.0f, 1.0f};
};

// The objects and the screen, as a camera state sees them. The camera's owner answers it over its object manager.
class ICameraTargets
{
public:
	virtual ~ICameraTargets() = default;
	// The live object with that identifier; false (nothing written) when there is none.
	virtual bool FindTarget(uint32_t id, SCameraTarget* out) = 0;
	// The matrix of bone `bone` of the object's skeleton as the skeleton gives it (no model scale); false when the
	// object has no skeleton or the skeleton no such bone.
	virtual bool GetBoneMatrix(uint32_t id, uint32_t bone, Mth::Matrix* out) = 0;
	// Width over height of the screen.
	virtual float GetScreenAspect() = 0;
};

class CCameraState
{
public:
	// Clears every flag, the lock and look-at identifiers and bones, the spin angle and the screen offset, and sets
	// the reset mark. Spin speed and axis keep their values.
	void Reset();
	// Copies the source's flags and the values whose flags are set, lock and look-at identifiers with their bones,
	// the spin axis, angle and speed when spin is on, the previous look-at matrix when the source looks at something,
	// and the screen offset. The reset mark is not copied.
	void CopySetParts(const CCameraState& source);
	// Copies everything.
	void Copy(const CCameraState& source) { *this = source; }

	// Reads the state keys (hfov/fov, lockto/locktobone, locktoworldorientation, pos, quat, facing, lookat/lookatbone,
	// lookatpos, screenoffset). Absent keys leave their values and flags alone.
	void ReadFromStructure(const Script::CStruct& params);

	// Stores the spin; the axis is normalised when its length is above 0.
	void SetSpin(bool on, float speed, const Mth::Vector& axis);
	// Advances the orbit angle by speed x frameDelta (seconds of game time), kept in [0, 2 pi]; a state that is not
	// locked stops spinning.
	void UpdateSpin(float frameDelta);

	// The world pose of the state. `anchor` (may be null) is the eye that look-at directions start from, else the
	// computed position; `handcam` (may be null) may drift a look-at orientation toward the previous one. Writes fov
	// only when the state has one; position and matrix when it has them. False, with nothing but fov written, when
	// an object the state is locked to or looks at does not exist.
	bool ComputePose(ICameraTargets& targets, const Mth::Vector* anchor, CCameraHandcam* handcam, float* fov,
	                 Mth::Vector* position, Mth::Matrix* matrix);

	// Resets the state and sets position, orientation and field of view from a captured camera or object.
	void Capture(const Mth::Vector& position, const Mth::Matrix& orientation, float fov);

	// True when the state is locked to an object other than the world.
	bool HasLockObject() const;

	bool resetMark = true;
	bool positionSet = false;
	Mth::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
	bool orientationSet = false;
	Mth::Matrix orientation;
	bool previousLookAtValid = false;
	Mth::Matrix previousLookAt;
	bool fovSet = false;
	float fov = 0.0f;
	bool lockSet = false;
	uint32_t lockObject = 0;
	uint32_t lockBone = 0;
	bool lookAtSet = false;
	uint32_t lookAtObject = 0;
	uint32_t lookAtBone = 0;
	bool lookAtPointSet = false;
	Mth::Vector lookAtPoint{0.0f, 0.0f, 0.0f, 1.0f};
	bool worldOrientation = false;
	bool spinOn = false;
	Mth::Vector spinAxis{0.0f, 1.0f, 0.0f, 0.0f};
	float spinAngle = 0.0f;
	float spinSpeed = 0.0f;
	float screenOffsetX = 0.0f;
	float screenOffsetY = 0.0f;
};

} // namespace Obj
