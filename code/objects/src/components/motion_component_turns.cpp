// The motion component's turns (axis turns, look-at, timed orientation) and its ground sticking.
#include <cmath>

#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/motion_component.h"
#include "objects/composite/composite_object_manager.h"
#include "render/scene/model.h"

namespace Obj
{

namespace MotionComponentDetail
{
namespace
{

constexpr float kDegrees = 0.017453292f;
// The flag of Obj_LookAtPos that turns about Y at once.
constexpr uint32_t kSnapLookFlag = 0xF16FB852;
// The flag of Obj_StickToGround that puts the object on the ground in the same call.
constexpr uint32_t kApplyAtOnceFlag = 0xADA61834;

// The ground correction's tuning globals with their defaults (0 or missing: the default).
struct SGroundTuning
{
	uint32_t global;
	float fallback;
};
// With the default of 0 the acceleration adds nothing: a rise then runs on the minimum climb
// speeds alone, and a drop needs this global to be set in order to gain speed.
constexpr SGroundTuning kGroundAcceleration{0x6DFCF63D, 0.0f};
constexpr SGroundTuning kSmallClimbSpeed{0xD455AAAF, 300.0f};
constexpr SGroundTuning kLargeClimbSpeed{0xF3EECD9E, 400.0f};
constexpr SGroundTuning kSmallClimbHeight{0x815C143E, 5.0f};
constexpr SGroundTuning kLargeClimbHeight{0xA6E7730F, 15.0f};
constexpr SGroundTuning kFlatRiseSpeed{0xBDA0167C, 32.0f};

float Tuning(const SGroundTuning& tuning)
{
	const float value = Script::GetFloat(tuning.global);
	return value != 0.0f ? value : tuning.fallback;
}

float& Axis(Mth::Vector& v, int axis) { return v[axis]; }

// Signed magnitude: |v|, negated when `negative`.
float Signed(float v, bool negative) { return negative ? -std::fabs(v) : std::fabs(v); }

} // namespace
} // namespace MotionComponentDetail

using MotionComponentDetail::Axis;

// ---- Axis turns

void CMotionComponent::FollowSigns(int axis)
{
	// StepAxis adds speed and acceleration as signed values, so they must point towards the
	// target. For a target of -90 degrees a speed of 45 becomes -45; a target of 0 counts as
	// positive.
	const bool negative = Axis(m_turnTarget, axis) < 0.0f;
	Axis(m_turnTopSpeed, axis) = MotionComponentDetail::Signed(Axis(m_turnTopSpeed, axis), negative);
	Axis(m_turnSpeed, axis) = MotionComponentDetail::Signed(Axis(m_turnSpeed, axis), negative);
	Axis(m_turnAcceleration, axis) = MotionComponentDetail::Signed(Axis(m_turnAcceleration, axis), negative);
	Axis(m_turnDeceleration, axis) = MotionComponentDetail::Signed(Axis(m_turnDeceleration, axis), negative);
}

void CMotionComponent::RotAxis(Script::CStruct* params, int callAxis)
{
	using MotionComponentDetail::kDegrees;
	const bool exportAxes = params != nullptr && params->ContainsFlag(kExportAxesFlag);
	// In the exported data's axes a turn about Y is one about Z and the other way round.
	int axis = callAxis;
	// From here on `axis` is the game's axis and picks the bits and vector elements, while
	// callAxis only tells what the script asked for.
	if (exportAxes && callAxis == 1)
		axis = 2;
	else if (exportAxes && callAxis == 2)
		axis = 1;
	const uint32_t bit = kStateTurnX << axis;
	const uint32_t endless = kModeEndlessX << axis;
	// A look-at uses the same per-axis fields, so a new turn ends it on all three axes. Turns
	// begun by RotAxis itself on other axes go on.
	if ((m_state & kStateLookAt) != 0)
		m_state &= ~(kStateTurns | kStateLookAt);
	Axis(m_turnTarget, axis) = 0.0f;
	Axis(m_turnAcceleration, axis) = 0.0f;
	Axis(m_turnDeceleration, axis) = 0.0f;
	float value = 0.0f;
	if (params != nullptr && params->GetFloat("angle"_crc, &value))
	{
		float angle = value * kDegrees;
		// The turn about X changes its sense between the two sets of axes, so its sign is flipped;
		// the other two only trade places.
		if (exportAxes && callAxis == 0)
			angle = -angle;
		Axis(m_turnTarget, axis) = angle;
		m_mode &= ~endless;
		Axis(m_turned, axis) = 0.0f;
		Axis(m_turnSpeed, axis) = 0.0f;
		// An angle of 0 stops the turn on this axis and leaves early. Going on would make a target
		// of 0 count as an endless turn.
		if (angle == 0.0f)
		{
			m_state &= ~bit;
			return;
		}
	}
	float speed = 0.0f;
	const bool hasSpeed = params != nullptr && params->GetFloat("speed"_crc, &speed);
	// Deceleration is looked at first, and an acceleration in the same call is then ignored.
	// "speed" becomes the limit to fall to here and the limit to rise to below; only with neither
	// does it set the running speed directly.
	if (params != nullptr && params->GetFloat("deceleration"_crc, &value))
	{
		Axis(m_turnDeceleration, axis) = value * kDegrees;
		if (hasSpeed)
			Axis(m_turnTopSpeed, axis) = speed * kDegrees;
	}
	else if (params != nullptr && params->GetFloat("acceleration"_crc, &value))
	{
		Axis(m_turnAcceleration, axis) = value * kDegrees;
		if (hasSpeed)
			Axis(m_turnTopSpeed, axis) = speed * kDegrees;
		// A turn already running speeds up from its present speed; only a new one starts from
		// rest.
		if ((m_state & bit) == 0)
			Axis(m_turnSpeed, axis) = 0.0f;
	}
	else if (hasSpeed)
		Axis(m_turnSpeed, axis) = speed * kDegrees;
	// No target and no deceleration means turning until told otherwise. With a deceleration the
	// flag is left as it was, so an endless turn can be slowed down without being given a target.
	if (Axis(m_turnTarget, axis) == 0.0f && Axis(m_turnDeceleration, axis) == 0.0f)
		m_mode |= endless;
	// Endless turns keep the signs the script gave, which is how a negative speed turns the other
	// way.
	if ((m_mode & endless) == 0)
		FollowSigns(axis);
	m_state |= bit;
}

bool CMotionComponent::StepAxis(int axis)
{
	CCompositeObject* object = GetObject();
	const bool endless = (m_mode & (kModeEndlessX << axis)) != 0;
	float speed = Axis(m_turnSpeed, axis);
	const float top = Axis(m_turnTopSpeed, axis);
	const float acceleration = Axis(m_turnAcceleration, axis);
	const float deceleration = Axis(m_turnDeceleration, axis);
	if (acceleration != 0.0f)
	{
		// The limit applies only when speed and top speed have the same sign. A turn at -5 with a
		// top of 3 may therefore accelerate through 0 before it is capped.
		speed += m_frameTime * acceleration;
		// A top speed of 0 does not limit an accelerating turn.
		if (top != 0.0f && std::fabs(speed) > std::fabs(top) && (speed > 0.0f) == (top > 0.0f))
			speed = top;
	}
	if (deceleration != 0.0f)
	{
		// If this frame's cut is more than what is left above the top speed, the slowdown is over.
		// At speed 10 with top 0, a deceleration of 30 over 0.5 s cuts 15, so the turn ends. With
		// another top speed it goes on at the speed it had reached.
		if (std::fabs(m_frameTime * deceleration) > std::fabs(speed) - std::fabs(top))
		{
			Axis(m_turnDeceleration, axis) = 0.0f;
			return top == 0.0f;
		}
		speed -= m_frameTime * deceleration;
	}
	float step = m_frameTime * speed;
	bool done = false;
	if (!endless)
	{
		const float target = Axis(m_turnTarget, axis);
		const float turned = Axis(m_turned, axis);
		const float next = turned + step;
		// The target is passed when it lies on the other side after the step. Target 90, turned
		// 80, step 15: next is 95, so the step is cut by 5 to 10. A negative turn that lands
		// exactly on its target ends one step later, with a step of 0.
		if ((target > turned) != (target > next))
		{
			step -= next - target;
			done = true;
		}
		Axis(m_turned, axis) = done ? target : next;
	}
	Axis(m_turnSpeed, axis) = speed;
	Mth::Matrix turn;
	Mth::CreateRotateAxisMatrix(turn, axis, step);
	Mth::Matrix matrix = object->GetMatrix();
	// The position row is saved and put back so that a turn changes only the orientation.
	const Mth::Vector translation = matrix[Mth::POS];
	matrix = turn * matrix;
	matrix[Mth::POS] = translation;
	// Each step multiplies the matrix again, and the small errors would slowly skew or scale the
	// axes without this.
	matrix.OrthoNormalize(axis);
	object->SetMatrix(matrix);
	return done;
}

// ---- Look-at and orientation

void CMotionComponent::LookAtPos(Script::CStruct* params)
{
	using MotionComponentDetail::kDegrees;
	CCompositeObject* object = GetObject();
	if (object == nullptr || params == nullptr)
		return;
	Mth::Vector point(0.0f, 0.0f, 0.0f, 1.0f);
	params->GetVector(0, &point);
	if (params->ContainsFlag(kExportAxesFlag))
		point = Vyn::SwapExportAxes(point);
	float threshold = 0.0f;
	params->GetFloat("angleThreshold"_crc, &threshold);
	Mth::Matrix matrix = object->GetMatrix();
	const Mth::Vector d = point - object->GetPos();
	if (params->ContainsFlag(MotionComponentDetail::kSnapLookFlag))
	{
		// The snap turns the matrix in this call and starts no state, so there is nothing to wait
		// for afterwards. An angle within the threshold changes nothing.
		const float angle = Mth::SignedAngleAboutAxis(matrix, d, Mth::UP, Mth::AT);
		if (std::fabs(angle) > threshold)
		{
			Mth::Matrix turn;
			Mth::CreateRotateYMatrix(turn, angle);
			const Mth::Vector translation = matrix[Mth::POS];
			matrix = turn * matrix;
			matrix[Mth::POS] = translation;
			object->SetMatrix(matrix);
		}
		return;
	}
	// The first look-at clears all running and endless turns. One that follows while the state is
	// still set leaves the turns of axes it doesn't name running.
	if ((m_state & kStateLookAt) == 0)
	{
		m_mode &= ~(kModeEndlessX | (kModeEndlessX << 1) | (kModeEndlessX << 2));
		m_state = (m_state & ~(kStateTurns | kStateLookAt)) | kStateLookAt;
	}
	float time = 0.0f;
	params->GetFloat("time"_crc, &time);
	int32_t speed = 360;
	int32_t acceleration = 0;
	// The default 2 is the bit of Y alone. These three are read only when no time is given, so a
	// timed look-at turns about Y.
	int32_t lockAxis = 2;
	if (time == 0.0f)
	{
		params->GetInteger("speed"_crc, &speed);
		params->GetInteger("acceleration"_crc, &acceleration);
		params->GetInteger("lockAxis"_crc, &lockAxis);
	}
	for (int axis = 0; axis < 3; ++axis)
	{
		// The bits are 1 for X, 2 for Y and 4 for Z, so 3 turns about X and Y. Each angle is
		// measured from the same starting matrix, not from the result of the axis before.
		if ((lockAxis & (1 << axis)) == 0)
			continue;
		Axis(m_turned, axis) = 0.0f;
		// A turn about Z leaves the AT direction where it is, so the angle there has to be
		// measured from UP.
		const int reference = axis == 2 ? Mth::UP : Mth::AT;
		const float target = Mth::SignedAngleAboutAxis(matrix, d, axis, reference);
		Axis(m_turnTarget, axis) = target;
		if (!(std::fabs(target) > threshold))
			continue;
		m_state |= kStateTurnX << axis;
		if (time == 0.0f)
		{
			Axis(m_turnAcceleration, axis) = static_cast<float>(acceleration) * kDegrees;
			if (acceleration == 0)
				Axis(m_turnSpeed, axis) = static_cast<float>(speed) * kDegrees;
			else
			{
				// An accelerating look-at starts from rest, and StepAxis reads the top speed of 0
				// as no limit.
				Axis(m_turnSpeed, axis) = 0.0f;
				Axis(m_turnTopSpeed, axis) = 0.0f;
			}
			FollowSigns(axis);
		}
		else
		{
			Axis(m_turnAcceleration, axis) = 0.0f;
			// The target is signed, so the speed comes out with the right direction and
			// FollowSigns isn't needed: 1.5 radians in 3 seconds give 0.5 per second.
			Axis(m_turnSpeed, axis) = target / time;
		}
	}
}

void CMotionComponent::Rotate(Script::CStruct* params)
{
	using MotionComponentDetail::kDegrees;
	CCompositeObject* object = GetObject();
	if (object == nullptr || params == nullptr)
		return;
	Mth::Vector angles;
	Mth::Matrix target = object->GetMatrix();
	const Mth::Vector translation = target[Mth::POS];
	// "Relative" wins when both are given; with neither, nothing changes.
	const bool relative = params->GetVector("Relative"_crc, &angles);
	if (!relative && !params->GetVector("absolute"_crc, &angles))
		return;
	if (params->ContainsFlag(kExportAxesFlag))
	{
		angles.z = -angles.z;
		angles = Vyn::SwapExportAxes(angles);
	}
	angles *= kDegrees;
	if (relative)
	{
		for (int axis = 0; axis < 3; ++axis)
		{
			if (angles[axis] == 0.0f)
				continue;
			Mth::Matrix turn;
			Mth::CreateRotateAxisMatrix(turn, axis, angles[axis]);
			// The turns are applied in the order X, Y, Z, each on the result of the one before.
			// Another order would give another orientation for the same angles.
			target = turn * target;
		}
	}
	else
		target.SetEulerRotation(angles.x, angles.y, angles.z);
	target[Mth::POS] = translation;
	m_orientationTime = 0.0f;
	params->GetFloat("time"_crc, &m_orientationTime);
	m_orientationElapsed = 0.0f;
	if (m_orientationTime == 0.0f)
	{
		object->SetMatrix(target);
		return;
	}
	if (!m_orientation)
		m_orientation = std::make_unique<CMatrixMorph>();
	// The blend starts from the object's matrix as it is now. The morph object is made once and
	// reused by later calls.
	m_orientation->Set(object->GetMatrix(), target);
	m_state |= kStateTimedOrientation;
}

void CMotionComponent::StepTimedOrientation()
{
	CCompositeObject* object = GetObject();
	m_orientationElapsed += m_frameTime;
	float t = 1.0f;
	// The final step keeps t at 1, so the object lands exactly on the end orientation however the
	// frames fall. With a time of 2, after 0.5 s t is 0.25.
	if (m_orientationTime == 0.0f || m_orientationElapsed >= m_orientationTime)
		m_state &= ~kStateTimedOrientation;
	else
		t = m_orientationElapsed / m_orientationTime;
	if (!m_orientation)
		return;
	Mth::Matrix matrix;
	m_orientation->Blend(matrix, t);
	// The position is the object's present one, not that of the start, so it can move while it
	// turns.
	matrix[Mth::POS] = object->GetMatrix()[Mth::POS];
	object->SetMatrix(matrix);
}

// ---- Ground sticking

bool CMotionComponent::StickToGroundMember(Script::CStruct* params)
{
	if (params != nullptr)
	{
		// A distance missing from the call keeps its earlier value.
		params->GetFloat("distAbove"_crc, &m_distAbove);
		params->GetFloat("distBelow"_crc, &m_distBelow);
	}
	m_applyHeightAtOnce = params != nullptr && params->ContainsFlag(MotionComponentDetail::kApplyAtOnceFlag);
	if (params != nullptr && params->ContainsFlag("off"_crc))
	{
		m_mode &= ~kModeGroundStick;
		return true;
	}
	m_mode |= kModeGroundStick;
	// With both distances 0 the test line has no length, so no test is made. The mode is on all
	// the same. Otherwise the answer is true whether or not ground was hit.
	if (m_distAbove == 0.0f && m_distBelow == 0.0f)
		return false;
	StickToGround(m_applyHeightAtOnce, 3);
	return true;
}

bool CMotionComponent::StickToGround(bool apply, uint32_t mask)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return false;
	const Mth::Vector pos = object->GetPos();
	// An object that hasn't moved, owes no height and has ground under it needs no new test. This
	// returns false too, so false doesn't by itself mean that no ground is there.
	if (pos == m_lastGroundTestPos && m_pendingHeight == 0.0f && m_lastGroundName != kNoGroundName)
	{
		m_lastGroundTestPos = pos;
		return false;
	}
	Mth::Matrix matrix = object->GetMatrix();
	Mth::Vector right = Mth::CrossProduct(matrix[Mth::UP], matrix[Mth::AT]);
	right.Normalize();
	right.w = 0.0f;
	matrix[Mth::RIGHT] = right;
	object->SetMatrix(matrix);
	// The absolute values let a script give either distance with any sign. At height 100 with 10
	// above and 50 below, the line runs from 110 down to 50.
	const Mth::Vector start(pos.x, pos.y + std::fabs(m_distAbove), pos.z, pos.w);
	const Mth::Vector end(pos.x, pos.y - std::fabs(m_distBelow), pos.z, pos.w);
	SFeelerHit hit;
	const CCompositeObjectManager* manager = object->GetComponentManager();
	const bool found = manager != nullptr && manager->Services().feelers.GetCollisionHit(start, end, &hit);
	// Bit 1 of the mask permits going up and bit 2 going down, so the 3 passed by the callers here
	// permits both. A difference of 0 is never allowed, which sends it to the branch that clears
	// the pending height.
	auto allowed = [mask](float d) { return (d > 0.0f && (mask & 1) != 0) || (d < 0.0f && (mask & 2) != 0); };
	if (found)
	{
		m_groundNormal = hit.normal;
		m_terrainType = hit.terrain;
		m_lastGroundName = hit.name;
		const float d = hit.point.y - pos.y;
		// Ground at 103 under an object at 100 leaves 3 pending. Unless `apply` is set,
		// StepGroundCorrection works it off over the coming frames.
		if (allowed(d))
			m_pendingHeight = d;
		else
		{
			m_verticalSpeed = 0.0f;
			m_pendingHeight = 0.0f;
		}
		if (apply && allowed(m_pendingHeight))
		{
			Mth::Vector placed = pos;
			placed.y += m_pendingHeight;
			object->SetPos(placed);
			m_verticalSpeed = 0.0f;
			m_pendingHeight = 0.0f;
		}
	}
	else
	{
		// Forgetting the ground also defeats the early return above, so the test is repeated even
		// while the object stands still.
		m_lastGroundName = kNoGroundName;
		m_verticalSpeed = 0.0f;
		m_pendingHeight = 0.0f;
	}
	// Read again from the object, because the branch above may have placed it at a new height.
	m_lastGroundTestPos = object->GetPos();
	return found;
}

void CMotionComponent::StepGroundCorrection()
{
	using namespace MotionComponentDetail;
	CCompositeObject* object = GetObject();
	// The pending height is what is still owed, positive for a rise and negative for a drop. Each
	// frame moves the object by a part of it and takes that part off.
	const float h = m_pendingHeight;
	if (h == 0.0f)
	{
		m_verticalSpeed = 0.0f;
		return;
	}
	const float gravity = Tuning(kGroundAcceleration);
	const float a = h > 0.0f ? gravity : -gravity;
	// Speed left from the other direction is dropped, so an object that was falling doesn't first
	// have to brake before it climbs.
	if ((a > 0.0f) != (m_verticalSpeed > 0.0f))
		m_verticalSpeed = 0.0f;
	if (h > 0.0f)
	{
		float minimum = Tuning(kFlatRiseSpeed);
		// On ground tilted beyond this limit the climb speed depends on the height owed. With the
		// defaults, 5 or less gives 300, 15 or more gives 400, and 10 gives 300 + 5 / 10 * 100 =
		// 350.
		if (0.9961947f > m_groundNormal.y)
		{
			const float smallHeight = Tuning(kSmallClimbHeight);
			const float largeHeight = Tuning(kLargeClimbHeight);
			const float smallSpeed = Tuning(kSmallClimbSpeed);
			const float largeSpeed = Tuning(kLargeClimbSpeed);
			if (h < smallHeight)
				minimum = smallSpeed;
			else if (h > largeHeight)
				minimum = largeSpeed;
			else
				minimum = smallSpeed + (h - smallHeight) / (largeHeight - smallHeight) * (largeSpeed - smallSpeed);
		}
		m_verticalSpeed = std::max(m_verticalSpeed, minimum);
	}
	// Distance under constant acceleration: from rest, -100 over 0.1 s gives a step of -0.5 and
	// leaves a speed of -10 for the next frame.
	float step = (m_frameTime * a * 0.5f + m_verticalSpeed) * m_frameTime;
	m_verticalSpeed += m_frameTime * a;
	// A step beyond the ground is cut to the height owed, so the object neither rises above the
	// ground nor sinks through it, and the pending height becomes exactly 0.
	if ((h > 0.0f && step > h) || (h < 0.0f && step < h))
	{
		m_verticalSpeed = 0.0f;
		step = h;
	}
	Mth::Vector pos = object->GetPos();
	pos.y += step;
	object->SetPos(pos);
	m_pendingHeight -= step;
}

} // namespace Obj
