// Gfx::Camera: defaults, structure parameters, the member function and the
// field of view.
#include "render/core/camera.h"

#include <cmath>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"

namespace Gfx
{

namespace CameraDetail
{
namespace
{

// The constants the field of view has always been computed with (pi / 360,
// 360 / pi, pi / 180 and 180 / pi rounded to floats), kept so that the
// angles match to the last bit.
constexpr float kHalfDegreeToRadian = 0.008726646f;
constexpr float kRadianToDoubleDegree = 114.59155f;
constexpr float kDegreeToRadian = 0.017453292f;
constexpr float kRadianToDegree = 57.295776f;
// Screens wider than this get the wide-screen correction; 0.75 takes a 4:3
// screen to an aspect of 1.
constexpr float kWideScreenAspect = 1.34f;
constexpr float kFourThreeHeight = 0.75f;

constexpr uint32_t kNearClipKey = Crc::NameChecksum("near_clip");
constexpr uint32_t kFarClipKey = Crc::NameChecksum("far_clip");
constexpr float kDefaultNearClip = 0.1f;
constexpr float kDefaultFarClip = 400.0f;

} // namespace
} // namespace CameraDetail

Camera::Camera(const SScreenAngles& screen) : m_screen(screen), m_horizontalAngle(screen.baseScreenAngle)
{
	UpdateFov();
}

void Camera::InitFromStructure(const Script::CStruct* params)
{
	m_nearClip = CameraDetail::kDefaultNearClip;
	m_farClip = CameraDetail::kDefaultFarClip;
	if (params == nullptr)
		return;
	params->GetFloat(CameraDetail::kNearClipKey, &m_nearClip);
	params->GetFloat(CameraDetail::kFarClipKey, &m_farClip);
}

bool Camera::CallMemberFunction(uint32_t checksum, Script::CStruct* params, Script::CScript*)
{
	if (checksum != kChangeCameraFovChecksum)
		return false;
	// Without an angle the field of view stays as it is.
	float radians = 0.0f;
	if (params != nullptr && params->GetFloat(0, &radians))
		SetHorizontalAngle(radians * CameraDetail::kRadianToDegree);
	return true;
}

void Camera::SetHorizontalAngle(float degrees)
{
	m_horizontalAngle = degrees;
	UpdateFov();
}

void Camera::UpdateFov()
{
	using namespace CameraDetail;
	m_verticalAngle = std::atan(m_screen.fovScale * std::tan(m_horizontalAngle * kHalfDegreeToRadian) / m_aspect) *
	                  kRadianToDoubleDegree;
	float wideAngle = m_verticalAngle;
	const float screenAspect = m_screen.screenAspect;
	if (screenAspect > kWideScreenAspect)
		wideAngle = std::atan(std::tan(m_verticalAngle * kHalfDegreeToRadian) / (screenAspect * kFourThreeHeight)) *
		            kRadianToDoubleDegree;
	m_wideScreenFovScale =
	    std::tan(wideAngle * kHalfDegreeToRadian) / std::tan(m_screen.baseScreenAngle * 0.5f * kDegreeToRadian);
}

float Camera::GetVerticalFov()
{
	UpdateFov();
	return m_verticalAngle;
}

void Camera::Copy(const Camera& source)
{
	if (&source == this)
		return;
	m_position = source.m_position;
	m_transform = source.m_transform;
	m_horizontalAngle = source.m_horizontalAngle;
	m_verticalAngle = source.m_verticalAngle;
	m_wideScreenFovScale = source.m_wideScreenFovScale;
	m_nearClip = source.m_nearClip;
	m_farClip = source.m_farClip;
	m_aspect = source.m_aspect;
	m_tileCount = source.m_tileCount;
	m_tileIndex = source.m_tileIndex;
	m_projectionKind = source.m_projectionKind;
}

Vyn::SCameraView Camera::GetView()
{
	Vyn::SCameraView view;
	view.orientation = m_transform;
	view.orientation[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	view.position = m_position;
	view.verticalFov = GetVerticalFov();
	view.nearClip = m_nearClip;
	view.farClip = m_farClip;
	view.tileCount = m_tileCount;
	view.tileIndex = m_tileIndex;
	view.projectionKind = m_projectionKind;
	return view;
}

} // namespace Gfx
