// The cinematic camera component: its structure, its member functions and the per-frame pose of the camera.
#include "objects/components/cinematic_camera_component.h"

#include <cmath>

#include "core/log.h"
#include "core/random.h"
#include "core/timer.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/camera_component.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/object_services.h"
#include "render/core/camera.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"

namespace Obj
{

namespace CinematicCameraComponentDetail
{
namespace
{

constexpr uint32_t kTrue = "TRUE"_crc;
constexpr uint32_t kViewportKey = "Viewport"_crc;
constexpr uint32_t kEnabledKey = "enabled"_crc;
constexpr uint32_t kTypeKey = "type"_crc;
constexpr uint32_t kAll = "all"_crc;
constexpr uint32_t kPosition = "position"_crc;
constexpr uint32_t kOrientation = "orientation"_crc;
constexpr uint32_t kAxisKey = "axis"_crc;
constexpr uint32_t kSpeedKey = "speed"_crc;
constexpr uint32_t kOffFlag = "off"_crc;
constexpr uint32_t kDriftEnabledKey = "driftenabled"_crc;
constexpr uint32_t kShakeEnabledKey = "shakeenabled"_crc;
constexpr float kDefaultScreenAspect = 16.0f / 9.0f;

// What a camera without a manager sees: no objects, no bones, a 16:9 screen.
class CNoCameraTargets final : public ICameraTargets
{
public:
	// With no objects to find, a state locked to one or looking at one gets no pose, while a state
	// in world space still does.
	bool FindTarget(uint32_t, SCameraTarget*) override { return false; }
	bool GetBoneMatrix(uint32_t, uint32_t, Mth::Matrix*) override { return false; }
	float GetScreenAspect() override { return kDefaultScreenAspect; }
};

using C = CCinematicCameraComponent;

// Each entry pairs the checksum of a script function name with the component type and the method
// it calls. The zero entry closes the list and is part of the span MemberTable returns.
constexpr Script::SMemberEntry kCinematicCameraMembers[] = {
    {"CCam_DoMorph"_crc, kCinematicCameraComponentType, CallMember<&C::DoMorph>},
    {"CCam_WaitMorph"_crc, kCinematicCameraComponentType, CallMember<&C::WaitMorph>},
    {"CCam_EndMorph"_crc, kCinematicCameraComponentType, CallMember<&C::EndMorph>},
    {"CCam_Restart"_crc, kCinematicCameraComponentType, CallMember<&C::Restart>},
    {"CCam_SplineMorph"_crc, kCinematicCameraComponentType, CallMember<&C::SplineMorph>},
    {"CCam_Orbit"_crc, kCinematicCameraComponentType, CallMember<&C::Orbit>},
    {"CCam_On"_crc, kCinematicCameraComponentType, CallMember<&C::On>},
    {"CCam_Off"_crc, kCinematicCameraComponentType, CallMember<&C::Off>},
    {"CCam_Pause"_crc, kCinematicCameraComponentType, CallMember<&C::Pause>},
    {"CCam_UnPause"_crc, kCinematicCameraComponentType, CallMember<&C::UnPause>},
    {"CCam_Freeze"_crc, kCinematicCameraComponentType, CallMember<&C::Freeze>},
    {"CCam_Pitch"_crc, kCinematicCameraComponentType, CallMember<&C::Pitch>},
    {"CCam_Yaw"_crc, kCinematicCameraComponentType, CallMember<&C::Yaw>},
    {"CCam_Roll"_crc, kCinematicCameraComponentType, CallMember<&C::Roll>},
    {"CCam_Pan"_crc, kCinematicCameraComponentType, CallMember<&C::Pan>},
    {"CCam_Zoom"_crc, kCinematicCameraComponentType, CallMember<&C::Zoom>},
    {"CCam_StopTransforms"_crc, kCinematicCameraComponentType, CallMember<&C::StopTransforms>},
    {"CCam_SetSmoothing"_crc, kCinematicCameraComponentType, CallMember<&C::SetSmoothing>},
    {"CCam_SetHandcamParams"_crc, kCinematicCameraComponentType, CallMember<&C::SetHandcamParams>},
    {"CCam_EnableHandcam"_crc, kCinematicCameraComponentType, CallMember<&C::EnableHandcam>},
    {"CCam_SetCollision"_crc, kCinematicCameraComponentType, CallMember<&C::SetCollision>},
    {0, 0, nullptr},
};

// Row 0 normalised; row 2 := normalise(row 0 x row 1); row 1 := row 2 x row 0; the rows' fourth components 0.
void Orthonormalise(Mth::Matrix& m)
{
	Mth::Vector right = m[0];
	right.w = 0.0f;
	right.Normalize();
	// Row 0 is the reference: row 1 only settles the plane, and is then replaced by one at exact
	// right angles.
	Mth::Vector at = Mth::CrossProduct(right, m[1]);
	at.w = 0.0f;
	at.Normalize();
	Mth::Vector up = Mth::CrossProduct(at, right);
	up.w = 0.0f;
	m[0] = right;
	m[1] = up;
	m[2] = at;
}

// The owner's pose with w = 1 and a clean translation row, as every update leaves it.
void SettleObject(CCompositeObject& object)
{
	Mth::Vector position = object.GetPos();
	position.w = 1.0f;
	object.SetPos(position);
	Mth::Matrix matrix = object.GetMatrix();
	matrix[3] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	object.SetMatrix(matrix);
}

// One value of the pose between the current and the target pose: blended when both poses set it, else the one
// that is set; `out` keeps what it holds when neither is.
template <typename T, typename TBlend>
void BlendWhereSet(bool fromSet, bool toSet, const T& from, const T& to, T& out, TBlend blend)
{
	// The blend is passed as a callable, so it runs only when both ends hold real values.
	if (fromSet && toSet)
		out = blend();
	else if (fromSet)
		out = from;
	else if (toSet)
		out = to;
}

} // namespace
} // namespace CinematicCameraComponentDetail

// ---- The component

const Sys::CFrameTimer& CCinematicCameraComponent::FrameTimer() const
{
	// Without an owner or a manager the process-wide timer is used.
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().frameTimer : Sys::FrameTimer();
}

CCinematicCameraComponent::CCinematicCameraComponent(Mth::CRandom& random) : m_handcam(random)
{
	m_current.Reset();
	m_target.Reset();
}

// The members go in reverse order of construction; the timers' wait lists release their scripts as they go.
CCinematicCameraComponent::~CCinematicCameraComponent() = default;

CBaseComponent* CCinematicCameraComponent::Create() { return new CCinematicCameraComponent(Mth::ProcessRandom()); }

std::span<const Script::SMemberEntry> CCinematicCameraComponent::MemberTable()
{
	return CinematicCameraComponentDetail::kCinematicCameraMembers;
}

// Covers the main blend, the spline and each rotation, pan and zoom slot, so that they share one
// clock setting. A new timed move has to be added here as well.
void CCinematicCameraComponent::SetAllRealTime(bool realTime)
{
	m_moveMorph.SetRealTime(realTime);
	m_spline.GetMorph().SetRealTime(realTime);
	for (CCameraTimedRotation& rotation : m_rotations)
		rotation.GetMorph().SetRealTime(realTime);
	for (CCameraTimedTranslation& translation : m_translations)
		translation.GetMorph().SetRealTime(realTime);
	m_zoom.GetMorph().SetRealTime(realTime);
}

void CCinematicCameraComponent::InitFromStructure(Script::CStruct* params)
{
	using namespace CinematicCameraComponentDetail;
	if (params != nullptr)
	{
		uint32_t viewport = 0;
		int32_t viewportIndex = 0;
		// The viewport can be named by checksum or given as a number; without either, the
		// identifier keeps its value.
		if (params->GetChecksum(kViewportKey, &viewport))
			m_viewportId = viewport;
		else if (params->GetInteger(kViewportKey, &viewportIndex))
			m_viewportId = static_cast<uint32_t>(viewportIndex);
		// One value serves the three flags, cleared only before the first: a flag that is absent reads the value
		// last found, so a structure with the real-time flag TRUE and no `enabled` is enabled.
		uint32_t value = 0;
		params->GetChecksum(kPauseWhenOffScreenKey, &value);
		m_pauseWhenOffScreen = value != kTrue;
		params->GetChecksum(kRealTimeKey, &value);
		SetAllRealTime(value == kTrue);
		params->GetChecksum(kEnabledKey, &value);
		m_enabled = value == kTrue;
	}
	else
	{
		m_pauseWhenOffScreen = true;
		SetAllRealTime(false);
		m_enabled = false;
	}
	m_paused = false;
	// The defaults come from script structures and are optional: where one is not defined, the
	// settings stay as constructed.
	if (const Script::CStruct* smoothing = Script::GetStructure(kDefaultSmoothingStructure))
		ReadSmoothing(*smoothing);
	if (const Script::CStruct* handcam = Script::GetStructure(kDefaultHandcamStructure))
	{
		if (!m_handcam.ReadFromStructure(*handcam))
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
			          "the default handcam structure lacks some entries: they keep their settings");
	}
}

bool CCinematicCameraComponent::HasRequiredComponents() const
{
	const CCompositeObject* object = GetObject();
	// The const_cast is there because the component lookup is not a const method; nothing is
	// changed through it.
	if (object != nullptr && const_cast<CCompositeObject*>(object)->GetComponent(kCameraComponentType) != nullptr)
		return true;
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
	          "object %08X has a CinematicCamera component but no Camera component",
	          object != nullptr ? object->GetId() : 0u);
	return false;
}

// Needs the owner and its camera component in place. The camera is looked up first because the
// capture at the end passes the pose on to it.
void CCinematicCameraComponent::Finalize()
{
	CCompositeObject* object = GetObject();
	m_cameraComponent = dynamic_cast<CCameraComponent*>(object->GetComponent(kCameraComponentType));
	if (CCompositeObjectManager* manager = object->GetComponentManager())
	{
		// The screen aspect is read on every pose, so a resized screen is seen at once.
		m_targets = std::make_unique<CObjectCameraTargets>(
		    *manager, manager->Services().skeletons,
		    [manager]
		    {
			    const Vyn::CViewportManager* viewports = manager->Services().cameras.Viewports();
			    const float aspect = viewports != nullptr ? viewports->GetScreenAspect() : 0.0f;
			    return aspect > 0.0f ? aspect : CinematicCameraComponentDetail::kDefaultScreenAspect;
		    });
	}
	// Both states start equal, so the first frames hold the captured view instead of blending from
	// somewhere else.
	CaptureFromViewport(m_current);
	m_target.Copy(m_current);
}

Gfx::Camera* CCinematicCameraComponent::GetCamera() const
{
	return m_cameraComponent != nullptr ? m_cameraComponent->GetCamera() : nullptr;
}

ICameraTargets& CCinematicCameraComponent::Targets()
{
	static CinematicCameraComponentDetail::CNoCameraTargets none;
	if (m_targets != nullptr)
		return *m_targets;
	return none;
}

float CCinematicCameraComponent::CameraFov() const
{
	const Gfx::Camera* camera = GetCamera();
	return camera != nullptr ? camera->GetHorizontalAngle() : 0.0f;
}

// Takes over the view now shown in the viewport: the state, this component's camera and the owner
// all get its pose. If no viewport camera is found, the state is left reset with no parts set.
void CCinematicCameraComponent::CaptureFromViewport(CCameraState& state)
{
	// Set before the early return, so the next pose is not smoothed even when nothing could be
	// captured.
	m_snap = true;
	state.Reset();
	CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object->GetComponentManager();
	Vyn::CViewportManager* viewports = manager != nullptr ? manager->Services().cameras.Viewports() : nullptr;
	const Vyn::CViewport* viewport = viewports != nullptr ? viewports->FindViewport(m_viewportId) : nullptr;
	Gfx::Camera* source = viewport != nullptr ? viewport->GetCamera() : nullptr;
	if (source == nullptr)
		return;
	const Mth::Vector position = source->GetPos();
	const Mth::Matrix orientation = source->GetMatrix();
	const float fov = source->GetHorizontalAngle();
	state.Capture(position, orientation, fov);
	// When the viewport already shows this component's own camera there is nothing to copy across.
	if (Gfx::Camera* camera = GetCamera(); camera != nullptr && camera != source)
	{
		camera->SetPos(position);
		camera->SetMatrix(orientation);
		camera->SetHorizontalAngle(fov);
	}
	object->SetPos(position);
	object->SetMatrix(orientation);
}

// The owner holds position and orientation, but the field of view lives only in the camera.
void CCinematicCameraComponent::CaptureFromObject(CCameraState& state)
{
	m_snap = true;
	const CCompositeObject* object = GetObject();
	state.Capture(object->GetPos(), object->GetMatrix(), CameraFov());
}

// Stops the timed moves where they are. The main blend and the spline are not touched.
void CCinematicCameraComponent::StopAllTransforms()
{
	for (CCameraTimedRotation& rotation : m_rotations)
		rotation.Stop();
	for (CCameraTimedTranslation& translation : m_translations)
		translation.Stop();
	m_zoom.Stop();
}

void CCinematicCameraComponent::ReadSmoothing(const Script::CStruct& params)
{
	using namespace CinematicCameraComponentDetail;
	// Without a recognised type neither set of smoothing values is changed.
	uint32_t type = 0;
	params.GetChecksum(kTypeKey, &type);
	if (type == kAll || type == kPosition)
		m_positionSmoothing.ReadFromStructure(params);
	if (type == kAll || type == kOrientation)
		m_orientationSmoothing.ReadFromStructure(params);
}

// ---- The frame

void CCinematicCameraComponent::Update()
{
	// A frame runs in a fixed order. The spline and the timed moves change the target state, both
	// states are turned into poses, and the poses are blended by the main morph. Shake, smoothing
	// and the collision test follow, and the result goes to the owner and its camera. While
	// disabled, none of this happens, and the timers stand still as well.
	if (!m_enabled)
		return;
	CCompositeObject* object = GetObject();
	Gfx::Camera* camera = GetCamera();
	bool paused = m_paused;
	if (!paused && m_pauseWhenOffScreen)
	{
		const CCompositeObjectManager* manager = object->GetComponentManager();
		const Vyn::CViewportManager* viewports = manager != nullptr ? manager->Services().cameras.Viewports() : nullptr;
		// A missing viewport manager or camera counts as off screen.
		paused = viewports == nullptr || camera == nullptr || !viewports->IsCameraUsed(camera);
	}
	const float frameDelta = m_frameDelta != nullptr ? *m_frameDelta : FrameTimer().GetFrameDelta();
	ICameraTargets& targets = Targets();

	// The spline goes first because it overwrites the target's pose; the moves after it add their
	// steps on top.
	m_spline.Update(m_target, paused);
	for (int slot = 0; slot < kRotationSlots; ++slot)
	{
		m_rotations[static_cast<size_t>(slot)].Update(m_target, paused, targets);
		m_translations[static_cast<size_t>(slot)].Update(m_target, paused, targets);
	}
	m_zoom.Update(m_target, paused, targets);
	// The spins advance by frame time alone; the pause flag holds back the morphs and does not
	// reach them.
	m_current.UpdateSpin(frameDelta);
	m_target.UpdateSpin(frameDelta);

	// Read before the camera is written below, so this is the angle of the previous frame, from
	// which smoothing starts. The handcam needs it now because computing the poses may already
	// apply drift.
	const float cameraFov = CameraFov();
	m_handcam.Advance(cameraFov, frameDelta);

	// While the blend runs, look-at directions start from where the camera is now.
	const Mth::Vector objectPosition = object->GetPos();
	const Mth::Vector* anchor = m_moveMorph.IsDone() ? nullptr : &objectPosition;
	// A state without a field of view leaves its variable alone, so both begin with the camera's
	// present angle.
	float fovFrom = cameraFov;
	float fovTo = cameraFov;
	Mth::Vector positionFrom;
	Mth::Vector positionTo;
	Mth::Matrix orientationFrom;
	Mth::Matrix orientationTo;
	// If an object that a state depends on is missing, the camera stays where it is and the main
	// blend does not advance, so it resumes once the object can be found.
	const bool posed = m_current.ComputePose(targets, anchor, &m_handcam, &fovFrom, &positionFrom, &orientationFrom) &&
	                   m_target.ComputePose(targets, anchor, &m_handcam, &fovTo, &positionTo, &orientationTo);
	if (posed)
	{
		const float progress = m_moveMorph.Update(paused);
		using CinematicCameraComponentDetail::BlendWhereSet;
		float fov = cameraFov;
		BlendWhereSet(m_current.fovSet, m_target.fovSet, fovFrom, fovTo, fov,
		              [&] { return fovFrom + (fovTo - fovFrom) * progress; });
		Mth::Vector position(0.0f, 0.0f, 0.0f, 1.0f);
		BlendWhereSet(m_current.positionSet, m_target.positionSet, positionFrom, positionTo, position,
		              [&] { return positionFrom + (positionTo - positionFrom) * progress; });
		Mth::Matrix orientation;
		BlendWhereSet(m_current.orientationSet, m_target.orientationSet, orientationFrom, orientationTo, orientation,
		              [&]
		              {
			              Mth::Matrix between;
			              MatrixSlerp(between, orientationFrom, orientationTo, progress);
			              return between;
		              });

		// The shake goes onto the blended pose before smoothing, so smoothing damps the shake too.
		m_handcam.Apply(orientation, position);

		// Smoothing would drag the view away from a spline's path, and after a snap or a reset it
		// would glide from a pose that no longer matters.
		if (!m_spline.IsActive() && !m_snap && !m_current.resetMark && !m_target.resetMark)
		{
			const float frameRate =
			    static_cast<float>(m_frameRate != nullptr ? *m_frameRate : FrameTimer().GetFrameRateSetting());
			if (m_positionSmoothing.on)
			{
				const float factor = m_positionSmoothing.GetFactor(progress, frameDelta, frameRate);
				// Moves only part of the way from the last position: from 10 towards 20 with a
				// factor of 0.3 gives 13.
				position = objectPosition + (position - objectPosition) * factor;
			}
			if (m_orientationSmoothing.on)
			{
				const float factor = m_orientationSmoothing.GetFactor(progress, frameDelta, frameRate);
				// The field of view has no smoothing of its own and follows the orientation's
				// factor.
				fov = cameraFov + (fov - cameraFov) * factor;
				Mth::Matrix smoothed;
				MatrixSlerp(smoothed, object->GetMatrix(), orientation, factor);
				orientation = smoothed;
			}
		}

		// Blending and shaking let rounding errors into the rows; they are put right before the
		// matrix is stored, since the next frame's smoothing starts from it.
		CinematicCameraComponentDetail::Orthonormalise(orientation);
		bool apply = true;
		if (m_collisionCheck)
		{
			const CCompositeObjectManager* manager = object->GetComponentManager();
			// Tests the way from the old position to the new one. A hit drops the whole pose,
			// angle and orientation included, and not just the movement.
			apply = manager == nullptr || !manager->Services().feelers.GetCameraCollision(objectPosition, position);
		}
		if (apply)
		{
			if (camera != nullptr)
				camera->SetHorizontalAngle(fov);
			object->SetPos(position);
			object->SetMatrix(orientation);
		}
		// Cleared only once a pose was worked out, so a snap asked for while an object is missing
		// still holds when it is found.
		m_snap = false;
		m_current.resetMark = false;
		m_target.resetMark = false;
	}
	// Runs even when no pose was computed or applied.
	CinematicCameraComponentDetail::SettleObject(*object);
}

// ---- Member functions

bool CCinematicCameraComponent::DoMorph(Script::CStruct* params, Script::CScript*)
{
	StopAllTransforms();
	// Has to come before the new parameters are read: the old target becomes the start of the
	// blend, and only then does the target take its new values. Parts the script leaves out stay
	// as they were in the target.
	m_current.CopySetParts(m_target);
	if (params != nullptr)
		m_target.ReadFromStructure(*params);
	m_moveMorph.SetMode(CStandardMorphTimer::kSmooth);
	m_moveMorph.StartFromStructure(params);
	if (m_moveMorph.GetDuration() == 0)
	{
		// A jump shows in this frame: the object's components update now. Its own script is not run again, since
		// it may be the caller.
		CCompositeObject* object = GetObject();
		for (CBaseComponent* component = object->GetFirstComponent(); component != nullptr;
		     component = component->GetNextInObject())
		{
			if (!component->IsSuspended())
				component->Update();
			// A component's update can kill the owner, and the rest are then not updated.
			if (object->IsDead())
				break;
		}
	}
	return true;
}

bool CCinematicCameraComponent::WaitMorph(Script::CStruct*, Script::CScript* script)
{
	// A running spline is waited on in preference to the main blend.
	if (m_spline.IsActive())
		m_spline.GetMorph().WaitUntilDone(script);
	else
		m_moveMorph.WaitUntilDone(script);
	return true;
}

bool CCinematicCameraComponent::EndMorph(Script::CStruct*, Script::CScript*)
{
	m_moveMorph.Finish();
	return true;
}

bool CCinematicCameraComponent::Restart(Script::CStruct*, Script::CScript*)
{
	// The view jumps back to the start of the blend; the snap stops smoothing from turning that
	// jump into a glide.
	m_moveMorph.Restart();
	m_snap = true;
	return true;
}

bool CCinematicCameraComponent::SplineMorph(Script::CStruct* params, Script::CScript*)
{
	// A refused path reaches the script as false.
	return params != nullptr && m_spline.InitFromStructure(*params);
}

bool CCinematicCameraComponent::Orbit(Script::CStruct* params, Script::CScript*)
{
	using namespace CinematicCameraComponentDetail;
	const float speed = Script::Lib::ReadFloat(params, kSpeedKey, 1.0f);
	const Mth::Vector axis = Script::Lib::ReadVector(params, kAxisKey, Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f));
	// Only the target state spins, by default about the Y axis at speed 1. The spin lasts only
	// while that state has a lock.
	m_target.SetSpin(!Script::Lib::HasFlag(params, kOffFlag), speed, axis);
	return true;
}

bool CCinematicCameraComponent::On(Script::CStruct* params, Script::CScript* script)
{
	m_enabled = true;
	// Capturing the owner's present pose means the camera starts from where it stands and not from
	// a target left over from earlier.
	return Freeze(params, script);
}

bool CCinematicCameraComponent::Off(Script::CStruct*, Script::CScript*)
{
	m_enabled = false;
	return true;
}

bool CCinematicCameraComponent::Pause(Script::CStruct*, Script::CScript*)
{
	// Returns true only when this call did the pausing; a camera that was already paused gives
	// false. UnPause mirrors it.
	const bool was = m_paused;
	m_paused = true;
	return !was;
}

bool CCinematicCameraComponent::UnPause(Script::CStruct*, Script::CScript*)
{
	const bool was = m_paused;
	m_paused = false;
	return was;
}

bool CCinematicCameraComponent::Freeze(Script::CStruct*, Script::CScript*)
{
	// Capture also drops lock, look-at and spin, so the view no longer follows any object. With
	// both states equal, the main blend yields the same pose whatever its progress.
	CaptureFromObject(m_target);
	m_current.Copy(m_target);
	StopAllTransforms();
	return true;
}

bool CCinematicCameraComponent::StartRotation(Script::CStruct* params, int32_t axis)
{
	// Takes the first idle slot. Turns can overlap while slots last; when all of them are busy
	// nothing starts and the script gets false.
	for (CCameraTimedRotation& rotation : m_rotations)
	{
		if (rotation.IsActive())
			continue;
		// The axis is added to a copy, so the caller's parameters stay as they were.
		Script::CStruct copy;
		if (params != nullptr)
			copy = *params;
		copy.AddInteger(CinematicCameraComponentDetail::kAxisKey, axis);
		rotation.InitFromStructure(copy);
		return true;
	}
	return false;
}

bool CCinematicCameraComponent::Pitch(Script::CStruct* params, Script::CScript*) { return StartRotation(params, 0); }

bool CCinematicCameraComponent::Yaw(Script::CStruct* params, Script::CScript*) { return StartRotation(params, 1); }

bool CCinematicCameraComponent::Roll(Script::CStruct* params, Script::CScript*) { return StartRotation(params, 2); }

bool CCinematicCameraComponent::Pan(Script::CStruct* params, Script::CScript*)
{
	// Uses the first idle slot, as the rotations do, and returns false when none is left.
	for (CCameraTimedTranslation& translation : m_translations)
	{
		if (translation.IsActive())
			continue;
		const Script::CStruct empty;
		translation.InitFromStructure(params != nullptr ? *params : empty);
		return true;
	}
	return false;
}

bool CCinematicCameraComponent::Zoom(Script::CStruct* params, Script::CScript*)
{
	// There is one zoom slot, and a running zoom is not replaced: it must end or be stopped first.
	if (m_zoom.IsActive())
		return false;
	const Script::CStruct empty;
	m_zoom.InitFromStructure(params != nullptr ? *params : empty);
	return true;
}

bool CCinematicCameraComponent::StopTransforms(Script::CStruct*, Script::CScript*)
{
	StopAllTransforms();
	return true;
}

bool CCinematicCameraComponent::SetSmoothing(Script::CStruct* params, Script::CScript*)
{
	if (params != nullptr)
		ReadSmoothing(*params);
	return true;
}

bool CCinematicCameraComponent::SetHandcamParams(Script::CStruct* params, Script::CScript*)
{
	// A missing structure is reported the same way as an incomplete one, and the call still
	// succeeds.
	if (params == nullptr || !m_handcam.ReadFromStructure(*params))
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "CCam_SetHandcamParams lacks some entries: they keep their settings");
	return true;
}

bool CCinematicCameraComponent::EnableHandcam(Script::CStruct* params, Script::CScript*)
{
	using namespace CinematicCameraComponentDetail;
	// Both switches are written on each call, so leaving one out turns it off.
	m_handcam.driftEnabled = Script::Lib::ReadChecksum(params, kDriftEnabledKey, 0) == kTrue;
	m_handcam.shakeEnabled = Script::Lib::ReadChecksum(params, kShakeEnabledKey, 0) == kTrue;
	return true;
}

bool CCinematicCameraComponent::SetCollision(Script::CStruct* params, Script::CScript*)
{
	const std::optional<uint32_t> value = Script::Lib::UnnamedChecksum(params);
	// Only an unnamed TRUE turns the test on; a call without a value turns it off.
	m_collisionCheck = value.has_value() && *value == CinematicCameraComponentDetail::kTrue;
	return true;
}

} // namespace Obj
