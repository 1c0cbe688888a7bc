// The triangles of a scene mesh and the locks of its buffers.
#include "render/scene/mesh_triangles.h"

#include <cstring>

namespace Vyn
{

namespace
{
constexpr uint16_t kRestartIndex = 0x7FFF;
} // namespace

std::vector<SMeshTriangle> MeshTriangles(const uint16_t* indices, uint32_t count, uint32_t vertexCount,
                                         Host::PrimitiveType type)
{
	std::vector<SMeshTriangle> triangles;
	const auto add = [&](uint16_t a, uint16_t b, uint16_t c)
	{
		// A triangle touching the restart index or repeating a corner is dropped. The strip 0, 1,
		// 2, 0x7FFF, 3, 4, 5 therefore gives just (0, 1, 2) and (3, 4, 5).
		if (a == kRestartIndex || b == kRestartIndex || c == kRestartIndex || a == b || b == c || a == c)
			return;
		// Keeps the promise that each index returned is below vertexCount, so callers can address
		// vertices with it directly.
		if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
			return;
		triangles.push_back({{a, b, c}});
	};
	switch (type)
	{
	case Host::PrimitiveType::TriangleList:
		// A trailing part of a triangle is ignored: 7 indices give 2 triangles.
		for (uint32_t j = 0; j + 3 <= count; j += 3)
			add(indices[j], indices[j + 1], indices[j + 2]);
		break;
	case Host::PrimitiveType::TriangleFan:
		for (uint32_t j = 2; j < count; ++j)
			add(indices[0], indices[j - 1], indices[j]);
		break;
	case Host::PrimitiveType::TriangleStrip:
		for (uint32_t j = 2; j < count; ++j)
			add(indices[j - 2], indices[j - 1], indices[j]);
		break;
	default: // points and lines have no triangles
		break;
	}
	return triangles;
}

Mth::Vector MeshVertexPosition(const uint8_t* vertex)
{
	float xyz[3];
	// Copied bytewise, since the vertex pointer need not be aligned for floats; the position is
	// the first 12 bytes.
	std::memcpy(xyz, vertex, sizeof xyz);
	return {xyz[0], xyz[1], xyz[2], 1.0f};
}

// Either lock can come back null, so users have to test both pointers; the destructor unlocks just
// what was locked. The mesh is held by reference and must outlive this object.
CMeshLocks::CMeshLocks(Host::IGraphicsDevice& device, const VynXenon::sMesh& mesh) : m_device(device), m_mesh(mesh)
{
	m_vertices = VynXenon::LockVertexBuffer(device, {}, &mesh);
	m_indices = VynXenon::LockIndexBuffer(device, mesh.indexBuffer);
}

CMeshLocks::~CMeshLocks()
{
	if (m_vertices != nullptr)
		m_device.Unlock(m_mesh.vertexBuffers[0]);
	if (m_indices != nullptr)
		m_device.Unlock(m_mesh.indexBuffer);
}

} // namespace Vyn
