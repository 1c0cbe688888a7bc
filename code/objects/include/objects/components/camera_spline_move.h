// Camera spline moves: the cinematic camera flies through a list of keyframes, each a camera state with a time.
//
// While the move runs it overwrites the orientation, position and field of view of the camera's target state every
// update with the values of smooth curves through the keyframes; the camera then blends and applies its target as
// usual. One keyframe holds the camera there; two are blended (spherically for the orientation, linearly for the
// rest) by the eased progress, whatever their times; three or more are fitted once, at the start, with a clamped
// cubic B-spline per value (field of view, position) and the rotation-key spline for the orientation, all against
// the keyframe times. The whole path takes the last keyframe's time and is eased by `motion` (linear by default).
//
// InitFromStructure reads the keys of CCam_SplineMorph:
//   keyFrames   array of structures: camera-state keys and `time`, the seconds since the previous keyframe (default 0
//               for the first keyframe, 1 for the others)
//   total_time  when present, the keyframes are spread evenly over this many seconds
//   motion      easing of the whole path
// A path that cannot be flown is refused with a message and leaves the move inactive: no keyframes, or three or more
// whose times do not strictly increase (the fit needs distinct times). Only the keyframes' orientation, position and
// field of view reach the target state; its flags are left alone.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/bspline.h"
#include "core/math.h"
#include "core/rotation_keys.h"
#include "core/store.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/components/camera_state.h"
#include "objects/components/morph_timer.h"

namespace Obj
{

inline constexpr uint32_t kKeyFramesKey = "keyFrames"_crc;
inline constexpr uint32_t kTotalTimeKey = "total_time"_crc;

class CCameraSplineMove
{
public:
	struct SSplineKeyframe
	{
		// Seconds from the start of the path.
		float time = 0.0f;
		CCameraState state;
	};

	// The path's morph reads `clock`, which outlives the move.
	explicit CCameraSplineMove(const IObjectClock& clock) : m_morph(clock) {}
	CCameraSplineMove(const CCameraSplineMove&) = delete;
	CCameraSplineMove& operator=(const CCameraSplineMove&) = delete;

	// Reads the keyframes, fits the curves and starts the morph. The scripts that waited on the previous path are
	// released either way. False (logged), with the move inactive, when the path is refused.
	bool InitFromStructure(const Script::CStruct& params);
	// Fits the curves through three or more keyframes; false when their times do not strictly increase.
	bool BuildSplines();
	// Writes this update's point of the path into the target state; nothing while inactive. The move ends itself
	// (inactive) on the update whose morph is done, after writing the end of the path.
	void Update(CCameraState& target, bool paused);

	bool IsActive() const { return m_active; }
	CStandardMorphTimer& GetMorph() { return m_morph; }
	const CStandardMorphTimer& GetMorph() const { return m_morph; }
	std::span<const SSplineKeyframe> Keyframes() const { return {m_keyframes.GetData(), m_keyframes.GetSize()}; }

private:
	bool m_active = false;
	CStandardMorphTimer m_morph;
	Core::CStore<SSplineKeyframe> m_keyframes;
	Mth::CBSpline<float> m_fovSpline;
	Mth::CBSpline<Mth::Vector> m_positionSpline;
	// Every keyframe's orientation as a quaternion, with the keyframe times.
	Mth::CRotationKeys m_orientationKeys;
};

} // namespace Obj
