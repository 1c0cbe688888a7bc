// The render core's owner: the transforms of the render globals' build and
// draw copies, their start values and the device viewport.
#include <cmath>
#include <cstdint>
#include <limits>

#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/transforms.h"

namespace Vyn
{

namespace RenderGlobalsDetail
{
namespace
{

// Near and far of an explicit camera set-up made without a camera.
constexpr float kDefaultNear = 0.1f;
// The build and draw copies differ in this fallback; SetCameraTransformsOn is handed the one for
// its block.
constexpr float kBuildDefaultFar = 1540.0f;
constexpr float kDrawDefaultFar = 2540.0f;
// The far-depth flag's projection: depth lands at the far end of the range.
constexpr float kFarDepthScale = -0.999999f;
// Added to the scaled depth before the divide by w. Where w is -z, a point at z = -10 gets
// (9.99999 + 0.000001) / 10 = 0.9999991, just short of 1.
constexpr float kFarDepthOffset = 1e-6f;

// A viewport coordinate truncated toward zero; values below 0, not-a-number
// and those past the range become 0 or the largest value, never an undefined
// conversion.
uint32_t TruncateToPixels(float value)
{
	// Written as a negated comparison because every comparison with not-a-number is false; `value
	// <= 0.0f` would let it through.
	if (!(value > 0.0f))
		return 0;
	// The largest integer rounds up to 4294967296 as a float, so `>=` is needed: that value itself
	// no longer fits. The next float below, 4294967040, does.
	if (value >= static_cast<float>(std::numeric_limits<uint32_t>::max()))
		return std::numeric_limits<uint32_t>::max();
	return static_cast<uint32_t>(value);
}

} // namespace
} // namespace RenderGlobalsDetail

void CRenderCore::SetBuildTransform(uint32_t type, const Mth::Matrix& m)
{
	SetBlockTransform(m_services.build, type, m, BlockCopy::Build);
}

void CRenderCore::SetTransform(uint32_t type, const Mth::Matrix& m)
{
	SetBlockTransform(m_services.draw, type, m, BlockCopy::Draw);
}

// The reset must come first, as it wipes the whole draw copy, viewport included; the texture
// transforms, far plane and screen values are then filled in over it.
void CRenderCore::InitRenderGlobals(float startupFar)
{
	EngineGlobals& draw = m_services.draw;
	// Every matrix the identity, every other value its start value.
	draw = EngineGlobals();
	for (uint32_t type = kTransformTexture0; type <= kTransformTexture7; ++type)
		SetTransform(type, Mth::Matrix());
	draw.startupFar = startupFar;
	const CRenderValues& values = m_services.values;
	draw.screenWidth = values.GetScreenWidth();
	draw.screenHeight = values.GetScreenHeight();
	// Size of one pixel in a range two units wide: 1280 pixels give 0.0015625. A width of 0 gives
	// 0 instead of a division by zero.
	draw.pixelScaleX = draw.screenWidth > 0.0f ? 2.0f / draw.screenWidth : 0.0f;
	draw.pixelScaleY = draw.screenHeight > 0.0f ? 2.0f / draw.screenHeight : 0.0f;
}

// Fills the build copy from a viewport's camera. A projection kind other than 1 (perspective) or 2
// (orthographic) leaves the projection of the previous set-up in force.
void CRenderCore::SetViewportCameraTransforms(const SViewportView& viewport)
{
	EngineGlobals& build = m_services.build;
	const SCameraView& camera = viewport.camera;
	build.world = Mth::Matrix();
	build.view = MakeViewMatrix(camera.orientation, camera.position);
	build.nearPlane = camera.nearClip;
	build.farPlane = camera.farClip;
	build.fieldOfView = camera.verticalFov;
	if (camera.projectionKind == 1)
		build.projection = MakePerspectiveProjection(camera.verticalFov, viewport.aspectRatio, camera.nearClip,
		                                             camera.farClip, camera.tileCount, camera.tileIndex);
	else if (camera.projectionKind == 2)
		build.projection =
		    MakeOrthographicProjection(build.screenWidth, viewport.aspectRatio, camera.nearClip, camera.farClip);
	if (camera.projectionKind == 1 || camera.projectionKind == 2)
		build.cameraProjection = build.projection;
	build.worldView = build.world * build.view;
	build.worldViewProjection = build.worldView * build.projection;
	SetBuildTransform(kTransformView, build.view);
	SetBuildTransform(kTransformProjection, build.projection);
	// `viewProjection` is not computed in this function, so it is copied only after the view and
	// projection have gone through SetBuildTransform.
	build.cameraViewProjection = build.viewProjection;
	build.cameraView = build.view;
	build.cameraPosition = camera.position;
}

// Shared by the build and draw set-ups: `copy` must name the copy that `block` is. Unlike
// SetViewportCameraTransforms it also handles zoom and far depth.
void CRenderCore::SetCameraTransformsOn(EngineGlobals& block, BlockCopy copy, const SCameraSetup& setup,
                                        float defaultFar)
{
	block.world = Mth::Matrix();
	block.view = MakeViewMatrix(setup.orientation, setup.position);
	// The optional camera supplies only the clip planes; position, field of view and projection
	// kind come from the set-up itself.
	block.nearPlane = setup.camera != nullptr ? setup.camera->nearClip : RenderGlobalsDetail::kDefaultNear;
	block.farPlane = setup.camera != nullptr ? setup.camera->farClip : defaultFar;
	block.fieldOfView = setup.fieldOfView;
	if (setup.projectionKind == 1)
		block.projection = MakePerspectiveProjection(setup.fieldOfView, setup.aspect, block.nearPlane, block.farPlane,
		                                             setup.tileCount, setup.tileIndex);
	else if (setup.projectionKind == 2)
		block.projection = MakeOrthographicProjection(block.screenWidth, setup.aspect, block.nearPlane, block.farPlane);
	if (setup.projectionKind == 1 || setup.projectionKind == 2)
		block.cameraProjection = block.projection;
	if (setup.zoom != 1.0f)
	{
		// Starts as the identity, so only x and y are scaled: a zoom of 2 doubles both and halves
		// the visible extent. `fieldOfView` keeps the value without zoom.
		Mth::Matrix zoom;
		zoom[0][0] = setup.zoom;
		zoom[1][1] = setup.zoom;
		block.projection = block.projection * zoom;
		block.cameraProjection = block.projection;
	}
	// Comes after `cameraProjection` was stored, which so keeps its ordinary depth terms, and
	// before the products below, which must include the replaced ones.
	if (setup.farDepth)
	{
		block.projection[2][2] = RenderGlobalsDetail::kFarDepthScale;
		block.projection[3][2] = RenderGlobalsDetail::kFarDepthOffset;
	}
	block.worldView = block.world * block.view;
	block.worldViewProjection = block.worldView * block.projection;
	SetBlockTransform(block, kTransformView, block.view, copy);
	SetBlockTransform(block, kTransformProjection, block.projection, copy);
	block.cameraViewProjection = block.viewProjection;
	block.cameraView = block.view;
	block.cameraPosition = setup.position;
}

void CRenderCore::SetCameraTransforms(const SCameraSetup& setup)
{
	SetCameraTransformsOn(m_services.build, BlockCopy::Build, setup, RenderGlobalsDetail::kBuildDefaultFar);
}

void CRenderCore::SetDrawCameraTransforms(const SCameraSetup& setup)
{
	SetCameraTransformsOn(m_services.draw, BlockCopy::Draw, setup, RenderGlobalsDetail::kDrawDefaultFar);
}

// Reads the build copy as it stands, so the camera transforms must be set first.
void CRenderCore::BuildViewFrustum(const SViewportView& viewport, CViewFrustum& frustum) const
{
	Vyn::BuildViewFrustum(m_services.build, viewport, frustum);
}

// Each value is converted on its own: x = -10 with width 100 becomes x = 0, still 100 wide, and
// 12.9 becomes 12. The depth range passes unchanged.
void CRenderCore::SetDrawViewport(float x, float y, float width, float height, float minZ, float maxZ)
{
	using RenderGlobalsDetail::TruncateToPixels;
	Host::Viewport& viewport = m_services.draw.viewport;
	viewport.x = TruncateToPixels(x);
	viewport.y = TruncateToPixels(y);
	viewport.width = TruncateToPixels(width);
	viewport.height = TruncateToPixels(height);
	viewport.minZ = minZ;
	viewport.maxZ = maxZ;
	// The draw copy is filled first and then handed over, so it matches what the device was given.
	m_device.SetViewport(viewport);
}

// The buffer is created write-only, so its contents must not be read back.
Host::VertexBufferHandle CRenderCore::CreateVertexBuffer(uint32_t length)
{
	return m_device.CreateVertexBuffer(length, Host::kUsageWriteOnly, Host::Pool::Managed);
}

} // namespace Vyn
