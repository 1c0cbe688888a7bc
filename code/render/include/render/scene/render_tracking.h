// Render tracking of models and scene sectors: the tracking operation on each geometry (its meshes' visibility
// queries, which the draw answers with the pixels the mesh covered, a frame late), with the material index a
// material name has among the geometry's materials. The script functions find the targets (render/core's
// IRenderTrackingTargets); these helpers do the rest. Main thread only.
#pragma once

#include <cstdint>

#include "render/core/bvs_script_functions.h"

namespace Vyn
{

class CGeom;
class CModel;

// The most material names a geometry lists for tracking.
inline constexpr uint32_t kTrackedMaterialNames = 64;

// Runs `op` on `geom`: with `material` (non-zero) at the index of that name among the geometry's materials, false
// (nothing done) when the geometry does not use it; without it at index -1 (every mesh). A count adds into `count`.
bool TrackGeom(CGeom& geom, uint32_t material, ERenderTrackingOp op, int& count);
// TrackGeom on each geometry of the model; false when the model has none or none of them takes part.
bool TrackModel(const CModel& model, uint32_t material, ERenderTrackingOp op, int& count);

} // namespace Vyn
