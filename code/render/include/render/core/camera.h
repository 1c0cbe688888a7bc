// `Gfx::Camera`: what a viewport sees the world through. A position, an
// orientation quaternion and a 4 x 4 transform (rows right, up, at,
// position), the horizontal field of view with the vertical angle and the
// wide-screen scale derived from it, the clip planes, the aspect ratio and
// the tiling of the projection. The transforms (transforms.h) read it through
// the plain record `Vyn::SCameraView` that GetView fills.
//
// The field of view depends on three screen values that the viewports keep
// (the screen aspect, the base screen angle and the FOV scale): the camera is
// made with a reference to that record, which outlives it, and reads it each
// time it recomputes.
//
// The object part of a camera (its properties, its other member functions,
// its lifetime among the objects) is the object framework's: a camera
// handles its own structure parameters and its one member function and
// answers "not handled" for every other, so the framework's object wrapping it
// can take the call. Main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"
#include "render/core/engine_globals.h"

namespace Gfx
{

// The screen values the field of view reads: the width over height of the
// screen (0 until set), the base screen angle in degrees and the FOV scale
// that the screen angle makes of it.
struct SScreenAngles
{
	float screenAspect = 0.0f;
	float baseScreenAngle = 60.0f;
	float fovScale = 1.0f;
};

// The script name of the member function ChangeCameraFOV.
inline constexpr uint32_t kChangeCameraFovChecksum = Crc::NameChecksum("ChangeCameraFOV");

class Camera
{
public:
	// The defaults: no rotation, at the origin, the identity transform, the
	// base screen angle as the horizontal angle, clip planes 0.1 and 400,
	// aspect 1, one tile, perspective; the vertical angle and the
	// wide-screen scale computed at once.
	explicit Camera(const SScreenAngles& screen);

	// Structure parameters: near_clip and far_clip (0.1 and 400 when absent).
	void InitFromStructure(const Script::CStruct* params);
	// ChangeCameraFOV (one unnamed float, radians): the horizontal angle
	// becomes that angle in degrees and the field of view is recomputed;
	// true. Any other name: false, not handled here.
	bool CallMemberFunction(uint32_t checksum, Script::CStruct* params, Script::CScript* script);

	void SetPos(const Mth::Vector& position) { m_position = position; }
	const Mth::Vector& GetPos() const { return m_position; }
	void SetMatrix(const Mth::Matrix& transform) { m_transform = transform; }
	const Mth::Matrix& GetMatrix() const { return m_transform; }
	void SetOrientation(const Mth::Quat& orientation) { m_orientation = orientation; }
	const Mth::Quat& GetOrientation() const { return m_orientation; }

	// Degrees; recomputes the field of view.
	void SetHorizontalAngle(float degrees);
	float GetHorizontalAngle() const { return m_horizontalAngle; }
	// The vertical angle and the wide-screen scale from the horizontal angle,
	// the aspect and the screen values.
	void UpdateFov();
	// Recomputes as UpdateFov and answers the vertical angle in degrees.
	float GetVerticalFov();
	float GetWideScreenFovScale() const { return m_wideScreenFovScale; }

	void SetNearClip(float nearClip) { m_nearClip = nearClip; }
	float GetNearClip() const { return m_nearClip; }
	void SetFarClip(float farClip) { m_farClip = farClip; }
	float GetFarClip() const { return m_farClip; }
	// 4096 / (far - near), set for each frame by the node lists.
	void SetDepthScale(float scale) { m_depthScale = scale; }
	float GetDepthScale() const { return m_depthScale; }
	// Width over height of the camera's own image; does not recompute.
	void SetAspect(float aspect) { m_aspect = aspect; }
	float GetAspect() const { return m_aspect; }
	void SetTiles(int32_t count, int32_t index)
	{
		m_tileCount = count;
		m_tileIndex = index;
	}
	int32_t GetTileCount() const { return m_tileCount; }
	int32_t GetTileIndex() const { return m_tileIndex; }
	// 1 perspective; 2 for the copies that child viewports draw through.
	void SetProjectionKind(int32_t kind) { m_projectionKind = kind; }
	int32_t GetProjectionKind() const { return m_projectionKind; }

	// Takes the source's position, transform, angles, wide-screen scale,
	// clip planes, aspect, tiles and projection kind; keeps its own
	// orientation and depth scale. Copying a camera onto itself does nothing.
	void Copy(const Camera& source);

	// The record the transforms read: the transform's rows as orientation,
	// the position, the vertical angle (recomputed), clips, tiles and kind.
	Vyn::SCameraView GetView();

private:
	const SScreenAngles& m_screen;
	Mth::Quat m_orientation{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_position{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Matrix m_transform;
	float m_horizontalAngle;
	float m_verticalAngle = 0.0f;
	float m_wideScreenFovScale = 1.0f;
	float m_nearClip = 0.1f;
	float m_farClip = 400.0f;
	float m_depthScale = 0.0f;
	float m_aspect = 1.0f;
	int32_t m_tileCount = 1;
	int32_t m_tileIndex = 0;
	int32_t m_projectionKind = 1;
};

} // namespace Gfx
