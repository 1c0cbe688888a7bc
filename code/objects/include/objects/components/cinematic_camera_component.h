// The cinematic camera component (type "CinematicCamera"): turns a composite object that also carries a camera
// component into a scripted film camera.
//
// Scripts move it between camera states (camera_state.h) with an eased blend (CCam_DoMorph), fly it along keyframe
// splines (CCam_SplineMorph, camera_spline_move.h), add timed pitch, yaw, roll, pan and zoom on top (camera_moves.h),
// let it orbit the object it is locked to, smooth its motion and shake it like a hand-held camera (camera_handcam.h),
// and stop it at walls. Each update computes the camera's field of view, position and orientation and writes them to
// the owner object (position and orientation, which the camera component copies into its camera) and to the
// camera's horizontal field of view.
//
// The camera component is required: an object that has a cinematic camera but no camera component is refused when
// it is finalized (HasRequiredComponents, logged) instead of being left to fail at its first update.
//
// Every morph timer of the component (the blend, the spline path and the seven timed moves) reads the clock of the
// object system's services and shares one real-time flag, set from the structure. Frame time comes from the frame
// timer of the object system's services unless the owner hands in its own (SetFrameTime); randomness for the handcam
// from the process's random source unless another is given.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/crc.h"
#include "core/math.h"
#include "core/timer.h"
#include "objects/components/camera_handcam.h"
#include "objects/components/camera_moves.h"
#include "objects/components/camera_spline_move.h"
#include "objects/components/camera_state.h"
#include "objects/components/camera_targets.h"
#include "objects/components/morph_timer.h"
#include "objects/composite/composite_object.h"

namespace Gfx
{
class Camera;
} // namespace Gfx

namespace Mth
{
class CRandom;
} // namespace Mth

namespace Obj
{

class CCameraComponent;

inline constexpr uint32_t kCinematicCameraComponentType = "CinematicCamera"_crc; // 0xea0eeafb

// Structure keys whose names exist only as checksums.
inline constexpr uint32_t kPauseWhenOffScreenKey = 0x919F2C20; // pause-when-off-screen := value is not TRUE
inline constexpr uint32_t kRealTimeKey = 0x7A53CCE0;           // real-time flag := value is TRUE
// The global structures that give every cinematic camera its default smoothing and handcam parameters.
inline constexpr uint32_t kDefaultSmoothingStructure = 0xEA7BEAEC;
inline constexpr uint32_t kDefaultHandcamStructure = 0xD8ABDEF3;

class CCinematicCameraComponent final : public TComponent<CCinematicCameraComponent, kCinematicCameraComponentType>
{
public:
	static constexpr int kRotationSlots = 3;
	static constexpr int kTranslationSlots = 3;

	// The handcam's oscillators take their starting phases from `random`, which outlives the component.
	explicit CCinematicCameraComponent(Mth::CRandom& random);
	~CCinematicCameraComponent() override;

	// The registry's create function (the process's random source) and the member table it registers.
	static CBaseComponent* Create();
	static std::span<const Script::SMemberEntry> MemberTable();

	// Viewport, pause-when-off-screen, real time and enabled (see the source for how absent keys read), then the
	// default smoothing and handcam from their global structures. The camera states and running moves are kept.
	void InitFromStructure(Script::CStruct* params) override;
	// False (logged) when the object has no camera component.
	bool HasRequiredComponents() const override;
	// Finds the camera component, captures the current state from the viewport named at initialisation and copies
	// it into the target state.
	void Finalize() override;
	// One frame of the camera: spline, timed moves, orbits, the blend of the two states, shake, smoothing, then the
	// pose is applied to the object and the camera (refused when the collision check sees a wall on the way).
	void Update() override;

	// Frame time read by the updates; both outlive the component.
	void SetFrameTime(const float& frameDelta, const int& frameRate)
	{
		m_frameDelta = &frameDelta;
		m_frameRate = &frameRate;
	}

	// ---- Member functions (the CCam_* table); false answers 0 to the calling script.
	bool DoMorph(Script::CStruct* params, Script::CScript* script);
	bool WaitMorph(Script::CStruct* params, Script::CScript* script);
	bool EndMorph(Script::CStruct* params, Script::CScript* script);
	bool Restart(Script::CStruct* params, Script::CScript* script);
	bool SplineMorph(Script::CStruct* params, Script::CScript* script);
	bool Orbit(Script::CStruct* params, Script::CScript* script);
	bool On(Script::CStruct* params, Script::CScript* script);
	bool Off(Script::CStruct* params, Script::CScript* script);
	bool Pause(Script::CStruct* params, Script::CScript* script);
	bool UnPause(Script::CStruct* params, Script::CScript* script);
	bool Freeze(Script::CStruct* params, Script::CScript* script);
	bool Pitch(Script::CStruct* params, Script::CScript* script);
	bool Yaw(Script::CStruct* params, Script::CScript* script);
	bool Roll(Script::CStruct* params, Script::CScript* script);
	bool Pan(Script::CStruct* params, Script::CScript* script);
	bool Zoom(Script::CStruct* params, Script::CScript* script);
	bool StopTransforms(Script::CStruct* params, Script::CScript* script);
	bool SetSmoothing(Script::CStruct* params, Script::CScript* script);
	bool SetHandcamParams(Script::CStruct* params, Script::CScript* script);
	bool EnableHandcam(Script::CStruct* params, Script::CScript* script);
	bool SetCollision(Script::CStruct* params, Script::CScript* script);

	// ---- State, for the owner and tests
	bool IsEnabled() const { return m_enabled; }
	bool IsPaused() const { return m_paused; }
	bool PausesWhenOffScreen() const { return m_pauseWhenOffScreen; }
	bool IsRealTime() const { return m_moveMorph.IsRealTime(); }
	uint32_t GetViewportId() const { return m_viewportId; }
	bool GetCollisionCheck() const { return m_collisionCheck; }
	CCameraState& CurrentState() { return m_current; }
	CCameraState& TargetState() { return m_target; }
	CStandardMorphTimer& MoveMorph() { return m_moveMorph; }
	CCameraSplineMove& SplineMove() { return m_spline; }
	const CCameraSmoothing& PositionSmoothing() const { return m_positionSmoothing; }
	const CCameraSmoothing& OrientationSmoothing() const { return m_orientationSmoothing; }
	CCameraHandcam& Handcam() { return m_handcam; }
	const CCameraTimedRotation& Rotation(int slot) const { return m_rotations[static_cast<size_t>(slot)]; }
	const CCameraTimedTranslation& Translation(int slot) const { return m_translations[static_cast<size_t>(slot)]; }
	const CCameraTimedZoom& TimedZoom() const { return m_zoom; }
	// The camera of the camera component (null before Finalize, or when it has none).
	Gfx::Camera* GetCamera() const;

private:
	// The frame timer of the services of the manager that holds the object (the program's without one).
	const Sys::CFrameTimer& FrameTimer() const;
	// A timed rotation about `axis` in the first free slot; false when all are busy.
	bool StartRotation(Script::CStruct* params, int32_t axis);
	void StopAllTransforms();
	// Captures the state from the viewport named by the viewport id (and moves the camera and the object there).
	void CaptureFromViewport(CCameraState& state);
	// Captures the state from the owner object's pose and the camera's field of view.
	void CaptureFromObject(CCameraState& state);
	void ReadSmoothing(const Script::CStruct& params);
	float CameraFov() const;
	void SetAllRealTime(bool realTime);
	ICameraTargets& Targets();

	bool m_pauseWhenOffScreen = false;
	bool m_paused = false;
	bool m_enabled = false;
	uint32_t m_viewportId = 0;
	// Every morph timer of the component reads the clock of its object system; made before them.
	CComponentClock m_clock{*this};
	CCameraState m_current;
	CCameraState m_target;
	CStandardMorphTimer m_moveMorph{m_clock};
	CCameraSplineMove m_spline{m_clock};
	bool m_snap = true;
	CCameraSmoothing m_positionSmoothing;
	CCameraSmoothing m_orientationSmoothing;
	CCameraHandcam m_handcam;
	bool m_collisionCheck = false;
	std::array<CCameraTimedRotation, kRotationSlots> m_rotations{
	    CCameraTimedRotation(m_clock), CCameraTimedRotation(m_clock), CCameraTimedRotation(m_clock)};
	std::array<CCameraTimedTranslation, kTranslationSlots> m_translations{
	    CCameraTimedTranslation(m_clock), CCameraTimedTranslation(m_clock), CCameraTimedTranslation(m_clock)};
	CCameraTimedZoom m_zoom{m_clock};
	CCameraComponent* m_cameraComponent = nullptr;
	// Null: the services' frame timer.
	const float* m_frameDelta = nullptr;
	const int* m_frameRate = nullptr;
	std::unique_ptr<CObjectCameraTargets> m_targets;
};

} // namespace Obj
