// The projection set-up of the sun's two shadow maps. The view depth is split into two cascades: map 0 covers the
// view from the camera to a first distance, map 1 continues to a second one. For a map, the set-up derives a light
// view and a light projection from the camera, the shadow direction and the parameters of `Vyn::CShadowSettings`:
// by default a light-space perspective warp of the cascade's slice of the view volume (close shadows get more
// texels than far ones), else an orthographic fit or a fixed perspective light, as the scripts choose.
//
// Matrices follow the row convention of core/math.h (p x M). Depths in view space are negative. Nothing here
// touches a device: the results are the matrices and shader constants the two frame halves install.
#pragma once

#include <cstdint>

#include "core/math.h"
#include "render/core/engine_globals.h"
#include "render/core/shadow_settings.h"
#include "render/core/transforms.h"

namespace Vyn
{

class CEffectPassState;

struct SShadowFit
{
	Mth::Matrix lightView;
	Mth::Matrix lightProjection;
	// Whether the fit wrote the map's window record (a fixed perspective light leaves it as it was).
	bool recordWritten = false;
	SShadowMapRecord record;
	// The slice centre of the orthographic fit when it follows the camera.
	bool hasCentre = false;
	Mth::Vector centre;
};

// The fixed perspective light: from the parameters' position along `direction`, a frustum of the half-angle.
void ComputeFixedShadowProjection(Mth::Matrix& lightView, Mth::Matrix& lightProjection, const Mth::Vector& direction,
                                  float halfAngle, const SShadowMapParams& params);

// The warped fit of the slice between the normalised depths zStart and zEnd of the camera's view volume, given the
// inverse camera projection and the camera's world matrix; falls back to an orthographic fit when the view is
// nearly parallel to the light.
void ComputeWarpedShadowProjection(const Mth::Matrix& inverseProjection, const Mth::Matrix& cameraWorld,
                                   Mth::Matrix& lightView, Mth::Matrix& lightProjection, const Mth::Vector& direction,
                                   float zStart, float zEnd, uint32_t map, const SShadowMapParams& params);

// Chooses and computes the fit of map 0 or 1 for the camera's view and projection. Only x, y and z of the direction
// count (it is a direction, whatever its fourth component).
SShadowFit ComputeShadowFit(const SShadowMapParams& params, const Mth::Vector& direction, const Mth::Matrix& cameraView,
                            const Mth::Matrix& cameraProjection, uint32_t map);

// The end depths (negative, view space) of a map's slice, and its normalised depths through the projection.
struct SShadowSlice
{
	float startDepth = 0.0f;
	float endDepth = 0.0f;
	float zStart = 0.0f;
	float zEnd = 0.0f;
};
SShadowSlice ComputeShadowSlice(const SShadowMapParams& params, const Mth::Vector& direction,
                                const Mth::Matrix& cameraView, const Mth::Matrix& cameraProjection, uint32_t map);

// What the set-up installs for one shadow map.
struct SShadowInstall
{
	Mth::Matrix lightView;
	Mth::Matrix lightProjection;
	// Camera view space to the map's clip space.
	Mth::Matrix shadowMatrix;
	// Vertex constant c140: the negated shadow direction.
	Mth::Vector lightVector;
	// Vertex constant c141 and pixel constant c139: near-blend pair, map-1 end minus the far blend, map-1 end.
	Mth::Vector fadeConstant;
	SShadowMapRecord record;
};

// The set-up of map `map` of the viewport in `viewportSlot`: the fit, the record stored in the settings and, with
// the build half's map 0 following the camera, the slice centre written back as the "target".
SShadowInstall SetupShadowMapTransforms(CShadowSettings& settings, const Mth::Matrix& cameraView,
                                        const Mth::Matrix& cameraProjection, bool drawHalf, uint32_t map,
                                        uint32_t viewportSlot);

// Installs the map's transforms on a block: world identity, the light view and the light projection.
void InstallShadowMapTransforms(EngineGlobals& block, const SShadowInstall& install, BlockCopy copy);

// The draw half's installation of map 0 or 1 (another map does nothing): for map 0 the light vector in vertex c140,
// the fade constant in vertex c141 and pixel c139 and the shadow matrix in vertex c144-c147, the vector and matrix
// also kept in the effect passes' redirect (140 and 1026) for the passes that bind them by name; for map 1 its
// shadow matrix in vertex c148-c151. Then the map's transforms on the draw copy, for drawing the map.
void UploadShadowMapConstants(CEffectPassState& passes, const SShadowInstall& install, uint32_t map);

} // namespace Vyn
