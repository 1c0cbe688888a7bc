/*
 * Holds a camera state as a set of optional parts and turns it into a pose. Script parameters or a
 * captured pose fill the parts and raise their set flags, and ComputePose writes just the outputs
 * whose flags are up. Lock and look-at objects are kept as identifiers and resolved through
 * ICameraTargets on each call, so the pose follows them as they move. ComputePose also changes the
 * state: it remembers the last look-at view, from which the handcam drift of the next call starts.
 */
#include "objects/components/camera_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/camera_handcam.h"

namespace Obj
{

using namespace Crc::literals;

namespace CameraStateDetail
{
namespace
{

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr uint32_t kWorld = "world"_crc;
// The flag that keeps a `quat` or `facing` orientation as given, without turning it into the camera axis convention;
// scripts know it only by its checksum.
constexpr uint32_t kKeepAxesFlag = 0x11d0a1ceu;

// One part of a state: its set flag is copied, its value only when the source sets it.
template <typename T> void CopyPart(bool& set, T& value, bool sourceSet, const T& sourceValue)
{
	set = sourceSet;
	if (set)
		value = sourceValue;
}

// The rotation rows of a matrix, translation row (0, 0, 0, 1).
Mth::Matrix RotationOnly(const Mth::Matrix& matrix)
{
	Mth::Matrix out = matrix;
	out[3] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return out;
}

// The bone's matrix of the object, with its translation scaled by the object's model scale; identity for bone 0 or a
// bone the object's skeleton does not have.
Mth::Matrix GetBoneMatrix(ICameraTargets& targets, uint32_t id, const SCameraTarget& object, uint32_t bone)
{
	Mth::Matrix matrix;
	if (bone == 0 || !targets.GetBoneMatrix(id, bone, &matrix))
		return Mth::Matrix();
	if (object.hasModel)
	{
		matrix[3].x *= object.modelScale.x;
		matrix[3].y *= object.modelScale.y;
		matrix[3].z *= object.modelScale.z;
	}
	return matrix;
}

// The object's position plus the bone's offset turned by the object's orientation.
Mth::Vector GetBonePoint(const Mth::Matrix& boneMatrix, const SCameraTarget& object)
{
	Mth::Vector offset = boneMatrix[3];
	offset.w = 0.0f;
	Mth::Vector point = object.position + RotationOnly(object.orientation).Transform(offset);
	point.w = 1.0f;
	return point;
}

Mth::Vector AsDirection(Mth::Vector v)
{
	v.w = 0.0f;
	return v;
}

} // namespace
} // namespace CameraStateDetail

// Negating rows 0 and 2 is a half turn about row 1: handedness is kept, and a second flip undoes
// the first.
void FlipCameraAxes(Mth::Matrix& matrix)
{
	matrix[0] = -matrix[0];
	matrix[2] = -matrix[2];
}

// The given up vector is only a hint; the final one is rebuilt at right angles to the direction.
// Direction (0, 0, 1) with up (0, 1, 0) yields the identity. The two must not be parallel, since
// their cross product would then have no length.
Mth::Matrix BuildLookMatrix(const Mth::Vector& direction, const Mth::Vector& up)
{
	Mth::Matrix out;
	Mth::Vector at = direction;
	at.w = 0.0f;
	at.Normalize();
	Mth::Vector right = Mth::CrossProduct(up, at);
	right.Normalize();
	Mth::Vector realUp = Mth::CrossProduct(at, right);
	realUp.Normalize();
	out[0] = right;
	out[1] = realUp;
	out[2] = at;
	out[3] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return out;
}

// Lowers the flags but leaves the position, orientation and field of view at their old values,
// which stay unused until their flag is raised again. The reset mark keeps the component from
// smoothing the next pose.
void CCameraState::Reset()
{
	resetMark = true;
	positionSet = false;
	orientationSet = false;
	previousLookAtValid = false;
	fovSet = false;
	lockSet = false;
	lockObject = 0;
	lockBone = 0;
	lookAtSet = false;
	lookAtObject = 0;
	lookAtBone = 0;
	lookAtPointSet = false;
	worldOrientation = false;
	spinOn = false;
	spinAngle = 0.0f;
	screenOffsetX = 0.0f;
	screenOffsetY = 0.0f;
}

void CCameraState::CopySetParts(const CCameraState& source)
{
	using CameraStateDetail::CopyPart;
	CopyPart(fovSet, fov, source.fovSet, source.fov);
	CopyPart(positionSet, position, source.positionSet, source.position);
	CopyPart(orientationSet, orientation, source.orientationSet, source.orientation);
	CopyPart(lookAtPointSet, lookAtPoint, source.lookAtPointSet, source.lookAtPoint);
	lockSet = source.lockSet;
	lookAtSet = source.lookAtSet;
	spinOn = source.spinOn;
	worldOrientation = source.worldOrientation;
	lockObject = source.lockObject;
	lockBone = source.lockBone;
	lookAtObject = source.lookAtObject;
	lookAtBone = source.lookAtBone;
	// Tests this state's own flag, which has just been copied from the source.
	if (spinOn)
	{
		spinAxis = source.spinAxis;
		spinAngle = source.spinAngle;
		spinSpeed = source.spinSpeed;
	}
	// The remembered view is of use only to a state that looks at something.
	if (lookAtSet || lookAtPointSet)
	{
		previousLookAtValid = source.previousLookAtValid;
		previousLookAt = source.previousLookAt;
	}
	screenOffsetX = source.screenOffsetX;
	screenOffsetY = source.screenOffsetY;
}

void CCameraState::ReadFromStructure(const Script::CStruct& params)
{
	using namespace CameraStateDetail;
	// Bones do not carry over between calls: a lock or look-at kept from before falls back to the
	// object itself unless a bone is named again.
	lockBone = 0;
	lookAtBone = 0;

	if (params.GetFloat("hfov"_crc, &fov) || params.GetFloat("fov"_crc, &fov))
		fovSet = true;
	const bool keepAxes = params.ContainsFlag(kKeepAxesFlag);
	worldOrientation = params.ContainsFlag("locktoworldorientation"_crc);
	if (params.GetChecksum("lockto"_crc, &lockObject))
	{
		lockSet = true;
		params.GetChecksum("locktobone"_crc, &lockBone);
	}
	if (params.GetVector("pos"_crc, &position))
		positionSet = true;

	bool orientationGiven = false;
	Mth::Matrix given;
	Mth::Vector v;
	if (params.GetVector("quat"_crc, &v))
	{
		// Only x, y and z are given; w follows from unit length and is taken as not negative. For
		// x = 0.6 alone, s is 0.36 and w is 0.8. The clamp keeps the square root real for longer
		// input.
		const float s = std::clamp(v.x * v.x + v.y * v.y + v.z * v.z, 0.0f, 1.0f);
		Mth::Quat(v.x, v.y, v.z, std::sqrt(1.0f - s)).GetMatrix(given);
		orientationGiven = true;
	}
	else if (params.GetVector("facing"_crc, &v))
	{
		Mth::Vector direction = AsDirection(v);
		direction.Normalize();
		// Straight up or down, the Y axis is parallel to the direction and cannot serve as up, so
		// Z stands in.
		const bool vertical = std::fabs(direction.y - 1.0f) <= 1e-6f || std::fabs(direction.y + 1.0f) <= 1e-6f;
		given = BuildLookMatrix(direction, vertical ? Mth::Vector(0.0f, 0.0f, 1.0f) : Mth::Vector(0.0f, 1.0f, 0.0f));
		orientationGiven = true;
	}
	// An explicit orientation drops an earlier look-at. The look-at keys are read after this, so
	// one in the same structure still takes effect.
	if (orientationGiven)
	{
		if (!keepAxes)
			FlipCameraAxes(given);
		orientation = given;
		lookAtPointSet = false;
		lookAtSet = false;
		orientationSet = true;
	}

	uint32_t lookAt = 0;
	// Naming the world removes the look-at object. The object is looked at only while
	// orientationSet holds, as ComputePose works out views under that flag.
	if (params.GetChecksum("lookat"_crc, &lookAt))
	{
		if (lookAt == kWorld)
		{
			lookAtSet = false;
			lookAtObject = 0;
		}
		else
		{
			lookAtSet = true;
			lookAtObject = lookAt;
		}
		params.GetChecksum("lookatbone"_crc, &lookAtBone);
	}
	// With a look-at object this is an offset in that object's axes; without one it is a point in
	// the world.
	if (params.GetVector("lookatpos"_crc, &lookAtPoint))
	{
		lookAtPointSet = true;
		orientationSet = true;
	}
	params.GetPair("screenoffset"_crc, &screenOffsetX, &screenOffsetY);
}

// The angle reached so far is kept, so changing speed or axis does not jump back to the start. A
// zero axis is left as it is, having no direction to normalise.
void CCameraState::SetSpin(bool on, float speed, const Mth::Vector& axis)
{
	spinOn = on;
	spinSpeed = speed;
	spinAxis = CameraStateDetail::AsDirection(axis);
	if (spinAxis.Length() > 0.0f)
		spinAxis.Normalize();
}

void CCameraState::UpdateSpin(float frameDelta)
{
	// A spin turns the frame of the locked object, so without a lock it is switched off and stays
	// off until it is set again.
	if (!lockSet)
		spinOn = false;
	if (!spinOn)
		return;
	spinAngle += spinSpeed * frameDelta;
	if (!std::isfinite(spinAngle))
		spinAngle = 0.0f;
	else if (spinAngle < 0.0f || spinAngle > CameraStateDetail::kTwoPi)
	{
		spinAngle = std::fmod(spinAngle, CameraStateDetail::kTwoPi);
		if (spinAngle < 0.0f)
			spinAngle += CameraStateDetail::kTwoPi;
	}
}

// A lock to the world is stored like any other but counts as no object, so positions are then
// plain world positions.
bool CCameraState::HasLockObject() const { return lockSet && lockObject != CameraStateDetail::kWorld; }

// Returns false when a lock or look-at object cannot be found. The outputs should hold usable
// values beforehand: the field of view is read for the screen offset, and the position as the eye
// point, even when this state sets neither.
bool CCameraState::ComputePose(ICameraTargets& targets, const Mth::Vector* anchor, CCameraHandcam* handcam,
                               float* outFov, Mth::Vector* outPosition, Mth::Matrix* outMatrix)
{
	using namespace CameraStateDetail;
	if (fovSet)
		*outFov = fov;

	const bool locked = HasLockObject();
	SCameraTarget lock;
	SCameraTarget look;
	if (locked && !targets.FindTarget(lockObject, &lock))
		return false;
	if (lookAtSet && !targets.FindTarget(lookAtObject, &look))
		return false;

	Mth::Matrix frame;
	Mth::Matrix lockBoneMatrix;
	if (locked)
	{
		lockBoneMatrix = GetBoneMatrix(targets, lockObject, lock, lockBone);
		// In world orientation the frame stays the identity: the camera moves with the object but
		// does not turn with it.
		if (!worldOrientation)
		{
			frame = RotationOnly(lock.orientation);
			if (lock.isCamera)
				FlipCameraAxes(frame);
			// The bone's rotation goes on the left because it is expressed in the object's axes.
			frame = RotationOnly(lockBoneMatrix) * frame;
		}
		if (spinOn)
		{
			Mth::Matrix spin;
			spin.SetAxisRotation(spinAxis, spinAngle);
			frame = spin * frame;
		}
	}

	if (positionSet)
	{
		if (!locked)
			*outPosition = position;
		else
		{
			Mth::Vector offset = AsDirection(position);
			// An offset from a bone is scaled with the model, as the bone's own translation was.
			if (lockBone != 0 && lock.hasModel)
			{
				offset.x *= lock.modelScale.x;
				offset.y *= lock.modelScale.y;
				offset.z *= lock.modelScale.z;
			}
			Mth::Vector point = GetBonePoint(lockBoneMatrix, lock) + frame.Transform(offset);
			point.w = 1.0f;
			*outPosition = point;
		}
	}

	if (orientationSet)
	{
		Mth::Matrix m = orientation;
		if (locked)
			m = m * frame;
		if (lookAtSet || lookAtPointSet)
		{
			// Taken before the look-at replaces the matrix, so the roll of the given orientation
			// carries over into the new view.
			const Mth::Vector up = m[1];
			Mth::Vector target;
			if (lookAtSet)
			{
				target = GetBonePoint(GetBoneMatrix(targets, lookAtObject, look, lookAtBone), look);
				if (lookAtPointSet)
					target += RotationOnly(look.orientation).Transform(AsDirection(lookAtPoint));
			}
			else
				target = lookAtPoint;
			// The caller's anchor, when there is one, takes the place of the computed position as
			// the eye.
			const Mth::Vector eye = anchor != nullptr ? *anchor : *outPosition;
			Mth::Vector direction = AsDirection(target - eye);
			direction.Normalize();
			m = BuildLookMatrix(direction, up);
			FlipCameraAxes(m);
			if (previousLookAtValid && handcam != nullptr)
				handcam->ApplyDrift(previousLookAt, m);
			// The view is stored after the drift, so the next call lags from what was really used
			// and not from the ideal direction.
			previousLookAt = m;
			previousLookAtValid = true;
		}

		// The screen offset is in units of half the field of view; it turns the view even when it is zero.
		const float h = *outFov * std::numbers::pi_v<float> / 360.0f;
		float aspect = targets.GetScreenAspect();
		if (!(aspect > 0.0f) || !std::isfinite(aspect))
			aspect = 1.0f;
		const float v = h / aspect;
		Mth::Matrix turnY;
		Mth::Matrix turnX;
		Mth::CreateRotateYMatrix(turnY, h * screenOffsetX);
		Mth::CreateRotateXMatrix(turnX, v * screenOffsetY);
		*outMatrix = turnY * turnX * m;
	}
	return true;
}

// The reset comes first, so a lock, look-at or spin held before is dropped and the captured pose
// stands in world space.
void CCameraState::Capture(const Mth::Vector& capturedPosition, const Mth::Matrix& capturedOrientation,
                           float capturedFov)
{
	Reset();
	position = capturedPosition;
	orientation = capturedOrientation;
	fov = capturedFov;
	positionSet = true;
	orientationSet = true;
	fovSet = true;
}

} // namespace Obj
