// The render globals: the per-frame values that drawing reads (the world,
// view and projection matrices with the products and inverses derived from
// them, the camera copies, the texture matrices, the viewport record, the
// near and far distances) in one plain block, `Vyn::EngineGlobals`.
//
// The program keeps three copies of the block: the build copy that the build
// half of a frame writes, the hand-over copy it publishes at its end, and the
// draw copy that the draw half takes and changes while it draws. The copies
// are made whole (the block is trivially copyable); who copies, and under
// which lock, is the frame's business, not the block's.
//
// Also here: the transform types by which a matrix is set, the culling record
// filled from a view-projection, and the two records through which the
// transforms read a camera and a viewport (what those objects hand over, so
// that the transforms need neither class).
//
// Matrices follow the row-vector convention: a point is a row vector times
// the matrix, rows right, up, at, position; A x B applies A first.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/math.h"
#include "host/graphics_device.h"

namespace Vyn
{

// The transform types, numbered as the graphics API numbers its transform
// states. Any other value sets nothing.
enum TransformType : uint32_t
{
	kTransformView = 2,
	kTransformProjection = 3,
	kTransformTexture0 = 16, // texture 0 to 7: 16 to 23
	kTransformTexture7 = 23,
	kTransformWorld = 256,
};
inline constexpr uint32_t kTextureMatrixCount = 8;

// The fog of the viewport being drawn: whether it is on, its colour (red,
// green and blue over 255, alpha over 128 kept at most 1) and the three
// terms -start, -end and -1 / (end - start). Off, only `on` is written.
struct SFogConstants
{
	uint32_t on = 0;
	Mth::Vector colour{0.0f, 0.0f, 0.0f, 0.0f};
	Mth::Vector terms{0.0f, 0.0f, 0.0f, 0.0f};
};

struct EngineGlobals
{
	// Transform section. Every matrix starts as the identity.
	Mth::Matrix world;
	Mth::Matrix worldView;           // world x view
	Mth::Matrix worldViewProjection; // world x view x projection
	Mth::Matrix view;
	Mth::Matrix viewProjection; // view x projection
	Mth::Matrix projection;
	Mth::Matrix inverseView;
	Mth::Matrix inverseProjection;
	// The projection as the last camera set-up made it (after zoom), kept when
	// the projection is later replaced (a shadow set-up, for instance).
	Mth::Matrix cameraProjection;
	Mth::Matrix cameraViewProjection;
	Mth::Matrix cameraView;
	Mth::Vector cameraPosition{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Matrix texture[kTextureMatrixCount];

	// Draw copy only: the fourth column of the inverse projection ([0][3],
	// [1][3], [2][3], [3][3]), refreshed whenever the draw projection is set.
	Mth::Vector inverseProjectionColumn{0.0f, 0.0f, 0.0f, 1.0f};
	// The viewport as last given to the device (draw copy).
	Host::Viewport viewport;
	float nearPlane = 0.0f;
	float farPlane = 0.0f;
	// The far distance of the engine's start-up parameters, set once when the
	// device is made.
	float startupFar = 0.0f;
	// The field of view of the last camera set-up, in degrees.
	float fieldOfView = 0.0f;
	// The screen in pixels, which the orthographic projection is sized by.
	float screenWidth = 0.0f;
	float screenHeight = 0.0f;
	// 2 / screen width and 2 / screen height: one pixel in clip units.
	float pixelScaleX = 0.0f;
	float pixelScaleY = 0.0f;

	// Frame section. The world-bounds matrix as the draw half last gave it
	// to the shaders (draw copy).
	Mth::Matrix worldBounds;
	// The render frame number: one more at every build of a frame.
	uint32_t frameNumber = 0;
	// The fog of the viewport being drawn (draw copy): the viewport's own when
	// it has its fog on, else the world's.
	SFogConstants fog;
	// The world's distance fog as the engine's fog settings give it, written
	// by every build and carried to the draw copy with the frame, and the sky
	// fog's colour (set once the scripts give one).
	SFogConstants worldFog;
	Mth::Vector skyFogColour{0.0f, 0.0f, 0.0f, 0.0f};
	// The scripts' wireframe mode as the build found it (not 0: the world's
	// viewports draw their meshes as edges).
	int32_t wireframeMode = 0;
};
static_assert(std::is_trivially_copyable_v<EngineGlobals>, "the copies of the block are made whole");

// What the transforms read of a camera: its orientation (rows right, up, at),
// its position, its vertical field of view in degrees, its clip planes, its
// projection tiles (count per axis, index of the tile it draws) and its
// projection kind (1 perspective, 2 orthographic; another leaves the
// projection as it was). The defaults are a new camera's.
struct SCameraView
{
	Mth::Matrix orientation;
	Mth::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
	float verticalFov = 60.0f;
	float nearClip = 0.1f;
	float farClip = 400.0f;
	int32_t tileCount = 1;
	int32_t tileIndex = 0;
	int32_t projectionKind = 1;
};

// The viewport flags the transforms read.
inline constexpr uint32_t kViewportMainView = 0x8;
inline constexpr uint32_t kViewportChild = 0x40;

// What the transforms read of a viewport: its camera, its aspect ratio (width
// over height of its rectangle), its flags and its value for the culling
// record.
struct SViewportView
{
	SCameraView camera;
	float aspectRatio = 1.0f;
	uint32_t flags = 0;
	int32_t value = 0;
};

// The culling record of one viewport, filled from the build copy.
struct CViewFrustum
{
	// The order of the planes.
	enum Plane : int
	{
		kNear,
		kFar,
		kLeft,
		kRight,
		kTop,
		kBottom,
		kPlaneCount
	};

	Mth::Matrix view;                // the camera view copy
	Mth::Vector corners[8];          // world space, w = 1: near (-1,-1) (1,-1) (1,1) (-1,1), then far
	Mth::Vector planes[kPlaneCount]; // normal x, y, z; w = normal . a point of the plane
	Mth::Vector cameraPosition;
	int32_t shadowMapViewport = 0; // -1 for a child viewport (flag 0x40)
	float nearPlane = 0.0f;
	float farPlane = 0.0f;
	int32_t viewportValue = 0;
	int32_t mainView = 0; // 1 with flag 0x8
};

} // namespace Vyn
