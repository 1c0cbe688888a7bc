// The shatter piece builder: a sector geometry's meshes cut into the pieces of shatter instances.
//
// For each mesh (in the geometry's order) its 16-bit indices are read as the device draws them (a list, a strip or a
// fan; a triple with the restart index 0x7FFF or a repeated index is no triangle), the pieces each triangle will give
// are counted, one
// instance is made for them, and the triangles are cut until no piece is larger than the settings' area (finer near
// the settings' origin when it lies away from (0, 0, 0)). Every piece starts at its triangle's centroid (times the
// piece scale), flies away from the blast point (the mesh's centre less spread x force) at |force| (more by up to
// variance), turns by a small random rotation every frame, shows half of the texture square when the mesh has
// texture coordinates, and keeps its corners' colours.
//
// Bounded: a mesh whose stride is outside 12 to 128 bytes, or that cannot be locked, stays whole (said once); the
// pieces of a mesh are at most what its 131,072-byte piece buffer holds; an index past the mesh's vertices makes
// no triangle. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/math.h"

namespace Host
{
class IGraphicsDevice;
} // namespace Host

namespace VynXenon
{
struct sMesh;
} // namespace VynXenon

namespace Vyn
{

class CGeom;
class CShatterInstances;

// Cuts every mesh of `geometry` (a scene sector's) with the instances' current settings; `random` answers 0 to 32767
// and is drawn r1 to r6 for every piece. The number of instances made.
int BuildShatterPieces(const CGeom& geometry, CShatterInstances& instances, Host::IGraphicsDevice& device,
                       const std::function<int()>& random);

// Hands every triangle of the geometry's meshes (read as above, positions placed by the geometry's orientation) to
// `triangle`, for each mesh that `wants` accepts, given with its bounding sphere (x, y, z, radius, placed likewise).
// A mesh whose vertices are not 12 to 128 bytes or pass its buffer, or that cannot be locked, gives none.
void VisitGeomTriangles(
    const CGeom& geometry, Host::IGraphicsDevice& device,
    const std::function<bool(const VynXenon::sMesh& mesh, const Mth::Vector& sphere)>& wants,
    const std::function<void(const Mth::Vector&, const Mth::Vector&, const Mth::Vector&)>& triangle);

} // namespace Vyn
