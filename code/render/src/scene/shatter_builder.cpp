/*
 * Breaks a geom's meshes into separate triangles that each get a position, a velocity and a spin,
 * and also hands a geom's placed triangles to a callback. For each usable mesh it locks the
 * buffers, predicts a piece count from triangle sizes, creates an instance of that capacity, cuts
 * the triangles through a vertex stack into a byte buffer, and fills the instance from that
 * buffer. The prediction has to come first because it sizes the instance; the real count replaces
 * it at the end. Random numbers are drawn in a fixed order, so one sequence gives one result.
 */
#include "render/scene/shatter_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/log_once.h"
#include "host/graphics_device.h"
#include "render/platform/mesh.h"
#include "render/platform/shatter.h"
#include "render/scene/geom.h"
#include "render/scene/mesh_triangles.h"

namespace Vyn
{
namespace ShatterBuilderDetail
{
namespace
{

constexpr size_t kPieceBufferBytes = 131072;
constexpr int32_t kImpactBudget = 512;

using STriangle = SMeshTriangle;

Mth::Vector PositionAt(const uint8_t* vertex) { return MeshVertexPosition(vertex); }

// 1 when q is at most the limit, else 4^k for the smallest k >= 1 with q x 0.0625^k at most the limit; never more
// than `most` (a NaN or huge q cannot count for ever).
uint64_t PredictedPieces(float q, float limit, uint64_t most)
{
	// Cutting a triangle into four equal parts quarters its area, so a squared area falls to a
	// sixteenth. With q = 40 and a limit of 1, q goes to 2.5 and then 0.156, giving 16; if `most`
	// is 10, the final min trims that to 10.
	uint64_t count = 1;
	while (q > limit && count < most)
	{
		q *= 0.0625f;
		count *= 4;
	}
	return std::min(count, most);
}

bool Shatterable(const VynXenon::sMesh& mesh)
{
	const uint32_t bytes = uint32_t{mesh.vertexCount} * mesh.stride;
	// The stride is checked before the callers divide by three strides, where zero would fail, and
	// before it reaches the vertex stack, which has its own maximum.
	if (mesh.stride < 12 || mesh.stride > VynXenon::CVertexStack::kMaxStride || bytes > mesh.vertexBufferSize)
	{
		Core::LogOnce(Core::LogChannel::Zub, "shatter stride", Core::LogLevel::Warning,
		              "Shatter: a mesh whose vertices are not 12 to 128 bytes, or pass its buffer, stays whole");
		return false;
	}
	return true;
}

// Fills one instance's pieces from the piece buffer's triangles.
void MakePieces(sShatterInstanceDetails& instance, std::span<const uint8_t> buffer, uint32_t stride,
                const VynXenon::sMesh& mesh, const SShatterParams& params, const std::function<int()>& random)
{
	const size_t triangleBytes = size_t{3} * stride;
	// A partial triangle at the end of the buffer does not count, and the capacity predicted
	// earlier is the upper bound, so no piece index passes it.
	const auto pieces = static_cast<uint32_t>(std::min<size_t>(buffer.size() / triangleBytes, instance.pieceCount));
	const Mth::Vector centre{mesh.boundingSphere[0], mesh.boundingSphere[1], mesh.boundingSphere[2], 1.0f};
	const float baseSpeed = params.force.Length();
	// The blast point lies behind the sphere's centre, against the force. A spread of 0 throws
	// pieces straight out from the centre; a larger one makes their directions more nearly
	// parallel to the force.
	const Mth::Vector blast = centre - params.force * params.spread;
	CXenonPrim& prim = *instance.prim;
	const bool primUv = params.material != 0;
	for (uint32_t piece = 0; piece < pieces; ++piece)
	{
		// The caller's buffer is a non-const vector, so the cast may be written through. New
		// texture coordinates go into these bytes and are read back below for the primitive.
		uint8_t* corners = const_cast<uint8_t*>(buffer.data()) + piece * triangleBytes;
		const Mth::Vector a = PositionAt(corners);
		const Mth::Vector b = PositionAt(corners + stride);
		const Mth::Vector c = PositionAt(corners + 2 * stride);
		Mth::Vector position = (a + b + c) * 0.33333334f * params.pieceScale;
		position.w = 1.0f;
		instance.positions[piece] = position;

		const float r1 = static_cast<float>(random());
		// A draw of 0 gives baseSpeed and 32767 gives baseSpeed x (1 + variance): 10 with a
		// variance of 0.5 reaches 15.
		const float speed = baseSpeed + baseSpeed * params.variance * r1 / 32767.0f;
		Mth::Vector d = position - blast;
		d.w = 0.0f;
		const float distance = d.Length();
		// A piece exactly on the blast point has no direction, so it keeps its zero vector instead
		// of dividing by zero.
		instance.velocities[piece] = distance > 0.0f ? d * (speed / distance) : d;

		// One draw per statement: the order of a call's arguments is the compiler's choice, and a replay must draw
		// the same pieces from every build.
		const float ax = 2.0f * static_cast<float>(random()) / 32767.0f - 1.0f;
		const float ay = 2.0f * static_cast<float>(random()) / 32767.0f - 1.0f;
		const float az = 2.0f * static_cast<float>(random()) / 32767.0f - 1.0f;
		Mth::Vector axis(ax, ay, az, 0.0f);
		const float angle = static_cast<float>(random()) / 32767.0f * 0.1f;
		instance.spins[piece].SetAxisRotation(axis, angle);

		// An offset of 0 means no texture coordinates, and both floats must end inside the vertex.
		// Only such meshes take a sixth draw per piece, so this test affects the random sequence.
		if (mesh.texCoordOffset != 0 && mesh.texCoordOffset + 8u <= stride)
		{
			// The two sets are the halves of the unit square on either side of its (0,0) to (1,1)
			// diagonal, so a piece shows half the texture whatever the mesh mapped there.
			static constexpr float kEven[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
			static constexpr float kOdd[3][2] = {{1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}};
			const auto& uv = (random() % 2 == 0) ? kEven : kOdd;
			for (int k = 0; k < 3; ++k)
				std::memcpy(corners + k * stride + mesh.texCoordOffset, uv[k], sizeof uv[k]);
		}
		const bool coloured = mesh.colourOffset != 0 && mesh.colourOffset + 4u <= stride;
		for (int k = 0; k < 3; ++k)
		{
			const uint8_t* vertex = corners + k * stride;
			const int index = static_cast<int>(3 * piece) + k;
			const Mth::Vector p = PositionAt(vertex);
			prim.SetPosition(index, p.x, p.y, p.z);
			uint32_t colour = 0x80808080u;
			if (coloured)
			{
				uint32_t stored = 0;
				std::memcpy(&stored, vertex + mesh.colourOffset, sizeof stored);
				instance.pieceColours[size_t{3} * piece + k] = stored;
				// The primitive takes the colour with its lowest and third bytes swapped, while
				// pieceColours keeps the stored word: 0x11223344 becomes 0x11443322.
				colour = (stored & 0xFF00FF00u) | (stored >> 16 & 0xFFu) | (stored & 0xFFu) << 16;
			}
			prim.SetColour(index, colour);
			if (primUv && mesh.texCoordOffset != 0 && mesh.texCoordOffset + 8u <= stride)
			{
				float uv[2];
				std::memcpy(uv, vertex + mesh.texCoordOffset, sizeof uv);
				prim.SetUV(index, uv[0], uv[1]);
			}
		}
	}
	// The predicted capacity gives way to the number really cut; pieces share no corners, so
	// vertices and indices are both three per piece.
	instance.pieceCount = pieces;
	prim.SetVertexCount(static_cast<int>(3 * pieces));
	prim.SetIndexCount(static_cast<int>(3 * pieces));
}

} // namespace
} // namespace ShatterBuilderDetail

// Returns the number of instances made, one per mesh that was cut, not the number of pieces.
int BuildShatterPieces(const CGeom& geometry, CShatterInstances& instances, Host::IGraphicsDevice& device,
                       const std::function<int()>& random)
{
	using namespace ShatterBuilderDetail;
	const CPlatGeom* plat = geometry.AsPlatGeom();
	if (plat == nullptr)
		return 0;
	const SShatterParams& params = instances.Params();
	// An origin more than 0.1 from local zero counts as an impact point and selects the random
	// cutting; otherwise the triangles are halved evenly.
	const bool finer = params.origin.LengthSqr() > 0.01f;
	auto stack = std::make_unique<VynXenon::CVertexStack>();
	std::vector<uint8_t> pieceBuffer(kPieceBufferBytes);
	int made = 0;
	for (const VynXenon::sMesh* mesh : plat->GetMeshes())
	{
		if (mesh == nullptr || mesh->indexCount < 3 || !Shatterable(*mesh))
			continue;
		const CMeshLocks locks(device, *mesh);
		if (!locks.Held())
			continue;
		const uint32_t stride = mesh->stride;
		const std::vector<STriangle> triangles =
		    MeshTriangles(locks.Indices(), mesh->indexCount, mesh->vertexCount, mesh->primitiveType);
		// The buffer's capacity in whole triangles: a stride of 32 gives 131072 / 96 = 1365.
		const uint64_t most = kPieceBufferBytes / (size_t{3} * stride);
		uint64_t count = 0;
		for (const STriangle& t : triangles)
		{
			const float q = VynXenon::ShatterTriangleSize(PositionAt(locks.Vertices() + t.index[0] * stride),
			                                              PositionAt(locks.Vertices() + t.index[1] * stride),
			                                              PositionAt(locks.Vertices() + t.index[2] * stride));
			count = std::min(most, count + PredictedPieces(q, params.areaSquared, most));
		}
		// Each triangle predicts at least one piece, so zero means the indices gave no triangles.
		if (count == 0)
			continue;
		if (finer)
			count = std::min(most, count + kImpactBudget);

		sShatterInstanceDetails& instance = instances.Create(static_cast<uint32_t>(count));
		// Clamped before narrowing, so 300 is stored as 255 and -5 as 0.
		instance.instanceValue = static_cast<uint16_t>(std::clamp(params.instanceValue, 0, 255));
		++made;

		// The triangles are worked last first, each cut depth first before the next: the order a stack holding
		// all of them would give, without ever holding more than one triangle's parts.
		const VynXenon::SShatterLayout layout{mesh->texCoordOffset, mesh->colourOffset};
		VynXenon::SShatterOutput out{.area = pieceBuffer, .cursor = 0, .remaining = kPieceBufferBytes};
		VynXenon::SShatterImpact impact{
		    .point = params.origin, .radiusSquared = params.radiusSquared, .budget = kImpactBudget};
		stack->Clear();
		stack->SetStride(stride);
		for (auto t = triangles.rbegin(); t != triangles.rend(); ++t)
		{
			for (const uint16_t index : t->index)
				stack->Push(locks.Vertices() + size_t{index} * stride);
			if (finer)
				while (VynXenon::SubdivideRandom(*stack, params.areaSquared, out, layout, impact, random))
					;
			else
				while (VynXenon::SubdivideHalves(*stack, out, layout, params.areaSquared))
					;
		}
		// Only the bytes up to the cursor belong to this mesh; what follows may be left from an
		// earlier one.
		MakePieces(instance, std::span<const uint8_t>(pieceBuffer.data(), out.cursor), stride, *mesh, params, random);
	}
	return made;
}

// `wants` is asked before any lock is taken, so a declined mesh costs none. It can also be asked
// about a mesh that the stride and size tests then skip.
void VisitGeomTriangles(const CGeom& geometry, Host::IGraphicsDevice& device,
                        const std::function<bool(const VynXenon::sMesh& mesh, const Mth::Vector& sphere)>& wants,
                        const std::function<void(const Mth::Vector&, const Mth::Vector&, const Mth::Vector&)>& triangle)
{
	using namespace ShatterBuilderDetail;
	const CPlatGeom* plat = geometry.AsPlatGeom();
	if (plat == nullptr)
		return;
	const Mth::Matrix m = geometry.GetOrientation();
	const auto place = [&m](const Mth::Vector& p) -> Mth::Vector
	{
		// Points are row vectors: rows 0 to 2 are the axes and row 3 the translation, so (1, 0, 0)
		// lands on row 0 plus row 3.
		return {m[0].x * p.x + m[1].x * p.y + m[2].x * p.z + m[3].x,
		        m[0].y * p.x + m[1].y * p.y + m[2].y * p.z + m[3].y,
		        m[0].z * p.x + m[1].z * p.y + m[2].z * p.z + m[3].z, 1.0f};
	};
	for (const VynXenon::sMesh* mesh : plat->GetMeshes())
	{
		if (mesh == nullptr || mesh->indexCount < 3)
			continue;
		Mth::Vector sphere = place({mesh->boundingSphere[0], mesh->boundingSphere[1], mesh->boundingSphere[2], 1.0f});
		// The radius is passed on as stored; the matrix moves only the centre.
		sphere.w = mesh->boundingSphere[3];
		const uint32_t bytes = uint32_t{mesh->vertexCount} * mesh->stride;
		if (!wants(*mesh, sphere) || mesh->stride < 12 || mesh->stride > VynXenon::CVertexStack::kMaxStride ||
		    bytes > mesh->vertexBufferSize)
			continue;
		const CMeshLocks locks(device, *mesh);
		if (!locks.Held())
			continue;
		const uint32_t stride = mesh->stride;
		for (const STriangle& t :
		     MeshTriangles(locks.Indices(), mesh->indexCount, mesh->vertexCount, mesh->primitiveType))
			triangle(place(PositionAt(locks.Vertices() + size_t{t.index[0]} * stride)),
			         place(PositionAt(locks.Vertices() + size_t{t.index[1]} * stride)),
			         place(PositionAt(locks.Vertices() + size_t{t.index[2]} * stride)));
	}
}

} // namespace Vyn
