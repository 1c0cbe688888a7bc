// The triangles of a scene mesh as the device draws it, and the locks of its buffers, for the effects that read
// level geometry on the processor (shatter pieces, texture splats).
//
// A mesh's 16-bit indices are read as a list by threes, a strip by every three neighbours, or a fan from its first
// index; a triple with the restart index 0x7FFF, a repeated index or an index past the vertices is no triangle.
// (Strips with restart indices, fans and quads were made lists when the mesh was built; reading a list as a strip
// would add the triangles between its triangles.) Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math.h"
#include "host/graphics_device.h"
#include "render/platform/mesh.h"

namespace Vyn
{

struct SMeshTriangle
{
	uint16_t index[3];
};

std::vector<SMeshTriangle> MeshTriangles(const uint16_t* indices, uint32_t count, uint32_t vertexCount,
                                         Host::PrimitiveType type);

// The position (three floats at offset 0) of a vertex, w = 1.
Mth::Vector MeshVertexPosition(const uint8_t* vertex);

// Locks of one mesh's stream-0 vertex buffer and index buffer, undone when it goes.
class CMeshLocks
{
public:
	CMeshLocks(Host::IGraphicsDevice& device, const VynXenon::sMesh& mesh);
	~CMeshLocks();
	CMeshLocks(const CMeshLocks&) = delete;
	CMeshLocks& operator=(const CMeshLocks&) = delete;

	bool Held() const { return m_vertices != nullptr && m_indices != nullptr; }
	const uint8_t* Vertices() const { return m_vertices; }
	const uint16_t* Indices() const { return reinterpret_cast<const uint16_t*>(m_indices); }

private:
	Host::IGraphicsDevice& m_device;
	const VynXenon::sMesh& m_mesh;
	uint8_t* m_vertices = nullptr;
	uint8_t* m_indices = nullptr;
};

} // namespace Vyn
