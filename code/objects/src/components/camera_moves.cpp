/*
 * Runs timed changes on a camera state: a turn about an axis, a shift and a change of field of
 * view. The base class starts a morph timer from script parameters, and its Update hands the
 * latest step to the subclass's ApplyStep, which adds that share of the whole amount to the
 * target. Because the moves add rather than overwrite, several can work on one state together. The
 * subclass initialisers call the base's first and then read their own amount.
 */
#include "objects/components/camera_moves.h"

#include <algorithm>
#include <numbers>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/camera_state.h"
#include "objects/components/morph_timer.h"

namespace Obj
{

using namespace Crc::literals;

namespace CameraMovesDetail
{
namespace
{

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kMinFov = 5.0f;
constexpr float kMaxFov = 150.0f;

} // namespace
} // namespace CameraMovesDetail

// Scripts still waiting on this timer are let go before it is destroyed.
CCameraTimedMove::~CCameraTimedMove() { m_morph.WaitList().DetachAll(); }

void CCameraTimedMove::InitFromStructure(const Script::CStruct& params)
{
	m_active = true;
	m_morph.SetMode(CStandardMorphTimer::kSmooth);
	m_morph.StartFromStructure(&params);
	m_local = !params.ContainsFlag("world_space"_crc);
}

void CCameraTimedMove::Update(CCameraState& target, bool paused, ICameraTargets& targets)
{
	if (!m_active)
		return;
	// The timer has to advance first, since the step read below is the one it has just made.
	m_morph.Update(paused);
	// A move of no duration is done in one update, whatever the morph's own step says.
	const float step = m_morph.GetDuration() == 0 ? 1.0f : m_morph.GetLastStep();
	ApplyStep(target, step, targets);
	// Tested after the step is applied, so the last share of the move is not lost.
	if (m_morph.IsDone())
		m_active = false;
	target.orientation[3] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	target.position.w = 0.0f;
}

void CCameraTimedRotation::InitFromStructure(const Script::CStruct& params)
{
	CCameraTimedMove::InitFromStructure(params);
	m_axis = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	int32_t axis = 0;
	params.GetInteger("axis"_crc, &axis);
	// Only x, y and z are axes: another number turns about none.
	if (axis >= 0 && axis <= 2)
		m_axis[axis] = 1.0f;
	// The angle comes unnamed and in degrees: 90 is stored as about 1.571 radians, and a step of
	// 0.1 turns by 0.157.
	float degrees = 0.0f;
	params.GetFloat(0, &degrees);
	m_amount = degrees * CameraMovesDetail::kRadiansPerDegree;
}

void CCameraTimedRotation::ApplyStep(CCameraState& target, float step, ICameraTargets&)
{
	const float ax = m_axis.x * m_amount * step;
	const float ay = m_axis.y * m_amount * step;
	const float az = m_axis.z * m_amount * step;
	if (ax == 0.0f && ay == 0.0f && az == 0.0f)
		return;
	Mth::Matrix rx;
	Mth::Matrix ry;
	Mth::Matrix rz;
	Mth::CreateRotateXMatrix(rx, ax);
	Mth::CreateRotateYMatrix(ry, ay);
	Mth::CreateRotateZMatrix(rz, az);
	// At most one of the three angles is not zero, so the order of the factors makes no
	// difference.
	const Mth::Matrix rotation = rx * ry * rz;
	// From the left the turn is about the camera's own axes, from the right about the world's.
	target.orientation = m_local ? rotation * target.orientation : target.orientation * rotation;
}

void CCameraTimedTranslation::InitFromStructure(const Script::CStruct& params)
{
	CCameraTimedMove::InitFromStructure(params);
	Mth::Vector offset(0.0f, 0.0f, 0.0f, 1.0f);
	params.GetVector(0, &offset);
	offset.w = 1.0f;
	m_amount = offset.Length();
	// A zero offset has no direction to divide out.
	if (m_amount > 0.0f)
	{
		offset.x /= m_amount;
		offset.y /= m_amount;
		offset.z /= m_amount;
	}
	m_axis = offset;
}

void CCameraTimedTranslation::ApplyStep(CCameraState& target, float step, ICameraTargets& targets)
{
	// Pans follow the target's own axes whether or not world_space was given.
	Mth::Vector delta = target.orientation.Transform(m_axis * (m_amount * step));
	SCameraTarget lock;
	if (target.HasLockObject() && targets.FindTarget(target.lockObject, &lock) && lock.isCamera)
	{
		// ComputePose flips the x and z axes of a camera it is locked to, so the shift is mirrored
		// the same way.
		delta.x = -delta.x;
		delta.z = -delta.z;
	}
	target.position += delta;
}

void CCameraTimedZoom::InitFromStructure(const Script::CStruct& params)
{
	CCameraTimedMove::InitFromStructure(params);
	m_amount = 0.0f;
	params.GetFloat(0, &m_amount);
}

void CCameraTimedZoom::ApplyStep(CCameraState& target, float step, ICameraTargets&)
{
	// The limits apply at each step, not just at the end: from 140, a zoom of 40 stops at 150 and
	// the rest is dropped.
	target.fov = std::clamp(target.fov + m_amount * step, CameraMovesDetail::kMinFov, CameraMovesDetail::kMaxFov);
}

} // namespace Obj
