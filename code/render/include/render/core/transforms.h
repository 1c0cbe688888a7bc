// The arithmetic of the render globals' transforms, on a block the caller
// names: the one matrix inverse of the render core, setting a matrix by
// transform type with its derived products, the view and projections of a
// camera, and the culling record of a view-projection. The render core's
// owner (render_core.h) applies these to its build and draw copies; they
// touch no device, so any thread may call them on a block it owns.
#pragma once

#include <cstdint>

#include "core/math.h"
#include "render/core/engine_globals.h"

namespace Vyn
{

// The inverse every matrix of the render core uses: the adjugate over the
// determinant; with a determinant of exactly 1 the adjugate unscaled, and with
// one below 1e-5 in magnitude the identity.
Mth::Matrix InvertMatrix(const Mth::Matrix& m);

// Which copy a set writes: the draw copy also refreshes the inverse
// projection's fourth column.
enum class BlockCopy
{
	Build,
	Draw,
};

// Stores `m` as the transform of `type` and recomputes what depends on it:
// world -> world-view, world-view-projection; view -> those, view-projection
// and the inverse view; projection -> world-view-projection, view-projection
// and the inverse projection; a texture matrix derives nothing. Other types
// are ignored.
void SetBlockTransform(EngineGlobals& block, uint32_t type, const Mth::Matrix& m, BlockCopy copy);

// The view matrix of a camera at `position` with the orientation's rows
// right, up, at: their transpose in the upper 3 x 3 and minus the position
// projected on them in the translation row.
Mth::Matrix MakeViewMatrix(const Mth::Matrix& orientation, const Mth::Vector& position);

// The perspective window of the vertical angle `angle` (degrees): 2 near
// tan(angle / 2) high and that times `aspect` wide, cut into tileCount x tileCount tiles of which the
// one of `tileIndex` (column index / count, row index mod count) is kept,
// widened on the right and the top by 5 % of the whole window when there is
// more than one. A tile count below 1 counts as 1.
Mth::Matrix MakePerspectiveProjection(float angle, float aspect, float nearPlane, float farPlane, int32_t tileCount,
                                      int32_t tileIndex);

// The orthographic projection of kind-2 cameras: screenWidth / 1000 wide
// and that over `aspect` high.
Mth::Matrix MakeOrthographicProjection(float screenWidth, float aspect, float nearPlane, float farPlane);

// A camera's view and perspective projection (always kind 1), from its
// vertical field of view, clip planes and tiles; touches no block.
void ComputeCameraMatrices(Mth::Matrix& view, Mth::Matrix& projection, const SCameraView& camera, float aspect);

// The culling record of the block's view-projection: the eight corners of
// the clip volume (depth 0 to 1) taken back to world space, the six planes
// through them, and the viewport's values.
void BuildViewFrustum(const EngineGlobals& block, const SViewportView& viewport, CViewFrustum& frustum);

} // namespace Vyn
