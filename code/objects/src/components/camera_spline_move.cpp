// Camera spline moves: reading the keyframes, fitting the curves through them and flying the target state along.
#include "objects/components/camera_spline_move.h"

#include <cmath>
#include <vector>

#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Obj
{

namespace CameraSplineMoveDetail
{
namespace
{

constexpr uint32_t kKeyframeTimeKey = "time"_crc;

void LogRefused(const char* why)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "CCam_SplineMorph refused: %s", why);
}

} // namespace
} // namespace CameraSplineMoveDetail

// Reads the keyframes, settles their times, fits curves when there are more than two and starts
// the morph. m_active is set as the last step, so a refusal at any point leaves Update with
// nothing to do.
bool CCameraSplineMove::InitFromStructure(const Script::CStruct& params)
{
	using namespace CameraSplineMoveDetail;
	// Whatever comes of this call, the previous path is over: the scripts that waited on it go on (a refused path
	// would otherwise leave them waiting on a morph that no update advances).
	m_active = false;
	m_morph.WaitList().DetachAll();
	Script::CArray* frames = nullptr;
	const uint32_t count = params.GetArray(kKeyFramesKey, &frames) ? frames->GetSize() : 0;
	if (count == 0)
	{
		LogRefused("it has no keyFrames");
		return false;
	}
	if (!m_keyframes.Resize(count))
	{
		LogRefused("no memory for its keyframes");
		return false;
	}
	float totalTime = 0.0f;
	const bool spread = params.GetFloat(kTotalTimeKey, &totalTime);
	float total = 0.0f;
	for (uint32_t i = 0; i < count; ++i)
	{
		SSplineKeyframe& keyframe = m_keyframes[i];
		keyframe.state.Reset();
		const Script::CStruct* element = frames->GetStructure(i);
		// Times in the script are gaps from the previous keyframe, by default 0 for the first and
		// 1 for the others. Gaps of 0, 1 and 2 give keyframe times 0, 1 and 3.
		float time = i == 0 ? 0.0f : 1.0f;
		if (element != nullptr)
		{
			keyframe.state.ReadFromStructure(*element);
			element->GetFloat(kKeyframeTimeKey, &time);
		}
		total += time;
		keyframe.time = total;
		// A total time overrides the keyframes' own gaps and spaces them evenly: five keyframes
		// over 8 land on 0, 2, 4, 6 and 8. A single keyframe is kept out of the division by count
		// - 1.
		if (spread)
		{
			keyframe.time = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) * totalTime : 0.0f;
		}
	}
	if (spread)
		total = totalTime;

	if (!m_orientationKeys.Resize(count))
	{
		LogRefused("no memory for its orientation keys");
		return false;
	}
	// The rotation keys are needed for short paths too, because Update reads them directly for one
	// or two keyframes.
	for (uint32_t i = 0; i < count; ++i)
	{
		const Mth::Quat q(m_keyframes[i].state.orientation);
		m_orientationKeys.SetRotation(static_cast<int>(i), q.x, q.y, q.z, q.w);
		m_orientationKeys.SetTime(static_cast<int>(i), m_keyframes[i].time);
	}
	m_orientationKeys.Finalize();
	// Paths of one or two keyframes need no curve, so their times are not tested.
	if (count > 2 && !BuildSplines())
	{
		LogRefused("the times of its keyframes do not strictly increase");
		return false;
	}

	// The path's easing and length go through a structure so that `motion` reads as every morph reads it.
	Script::CStruct timing;
	uint32_t motion = kMotionLinear;
	params.GetChecksum(kMotionKey, &motion);
	timing.AddChecksum(kMotionKey, motion);
	timing.AddFloat(kMotionTimeKey, total);
	m_morph.StartFromStructure(&timing);
	m_active = true;
	return true;
}

// Both curves are fitted over the same times, so one value of t gives a matching position and
// field of view. A refusal by either fails the path.
bool CCameraSplineMove::BuildSplines()
{
	const uint32_t count = m_keyframes.GetSize();
	std::vector<float> times(count);
	std::vector<float> fovs(count);
	std::vector<Mth::Vector> positions(count);
	for (uint32_t i = 0; i < count; ++i)
	{
		times[i] = m_keyframes[i].time;
		fovs[i] = m_keyframes[i].state.fov;
		positions[i] = m_keyframes[i].state.position;
	}
	return m_fovSpline.Fit(times, fovs) && m_positionSpline.Fit(times, positions);
}

// Writes the absolute pose of the path into the target, replacing what was there. The target's set
// flags are left alone, so they decide whether the values are used when the pose is computed.
void CCameraSplineMove::Update(CCameraState& target, bool paused)
{
	if (!m_active)
		return;
	const float progress = m_morph.Update(paused);
	const uint32_t count = m_keyframes.GetSize();
	Mth::Quat orientation;
	if (count == 1)
	{
		orientation = m_orientationKeys.GetRotations()[0];
		target.position = m_keyframes[0].state.position;
		target.fov = m_keyframes[0].state.fov;
	}
	else if (count == 2)
	{
		const CCameraState& from = m_keyframes[0].state;
		const CCameraState& to = m_keyframes[1].state;
		// Two keyframes are joined directly: a slerp for the rotation and straight lines for
		// position and field of view.
		Mth::Slerp(orientation, m_orientationKeys.GetRotations()[0], m_orientationKeys.GetRotations()[1], progress);
		target.position = from.position + (to.position - from.position) * progress;
		target.fov = from.fov + (to.fov - from.fov) * progress;
	}
	else
	{
		const float first = m_keyframes[0].time;
		// The curves take keyframe time, not progress. The first keyframe may have a time of its
		// own: with 2 for the first and 10 for the last, progress 0.25 gives t = 4.
		const float t = first + (m_keyframes[count - 1].time - first) * progress;
		orientation = m_orientationKeys.Evaluate(progress);
		target.position = m_positionSpline.Evaluate(t);
		target.fov = m_fovSpline.Evaluate(t);
	}
	orientation.GetMatrix(target.orientation);
	// Cleared only after the pose is written, so the end of the path is reached before the move
	// stops.
	if (m_morph.IsDone())
		m_active = false;
}

} // namespace Obj
