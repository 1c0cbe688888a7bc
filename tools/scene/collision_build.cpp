/*
 * Turns the sectors of a scene that ask for collision into the bytes of a collision file, in one
 * of two ways. BuildCollisionFile keeps the sectors as triangle lists, gathered by
 * CollisionSectors, and adds the name tables from CollisionPieces. BuildModelCollisionFile instead
 * makes one convex shape from each sector's points, a box where they allow it, and collects them
 * in a single mesh shape. Both take their material word from CollisionInfoOf and treat empty bytes
 * from the writer as a refusal.
 */
#include "collision_build.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/crc.h"
#include "gel/physics/collision_file.h"
#include "gel/physics/collision_filter.h"

namespace SceneTool
{
namespace CollisionBuildDetail
{
namespace
{

// Whether the vertices are the corners of their bounds: each sits on a corner, and every corner has one (a wedge's
// points sit on corners too).
bool OnBoundsCorners(const std::vector<Host::PhysicsVector>& points, const Host::PhysicsVector& low,
                     const Host::PhysicsVector& high)
{
	// One bit per corner, numbered 1 for high x, 2 for high y and 4 for high z: high x, low y,
	// high z is corner 5. Repeated points set the same bit again, so a box with separate vertices
	// for each face still passes, while a wedge leaves bits unset.
	uint32_t reached = 0;
	for (const Host::PhysicsVector& p : points)
	{
		// Exact comparison works because low and high were taken from these same points.
		const bool x = p.x == high.x, y = p.y == high.y, z = p.z == high.z;
		if ((!x && p.x != low.x) || (!y && p.y != low.y) || (!z && p.z != low.z))
			return false;
		reached |= 1u << ((x ? 1 : 0) | (y ? 2 : 0) | (z ? 4 : 0));
	}
	return reached == 0xFF;
}

} // namespace
} // namespace CollisionBuildDetail

// Flags sit in the low bits and the terrain word from bit 16 up: terrain 5 adds 0x50000. It is
// widened to 32 unsigned bits before the shift.
uint32_t CollisionInfoOf(const SMaterial& material)
{
	return (material.collidable ? Phys::kChildCollidable : 0u) | (material.noBodies ? Phys::kChildNoBodies : 0u) |
	       uint32_t{material.terrain} << 16;
}

std::vector<Phys::SSectorTriangles> CollisionSectors(const SScene& scene)
{
	std::vector<Phys::SSectorTriangles> sectors;
	for (const SSector& sector : scene.sectors)
	{
		if (!sector.collision)
			continue;
		Phys::SSectorTriangles out;
		out.name = sector.checksum;
		// The sector's own material list: scene materials in the order its triangles first use them.
		std::unordered_map<size_t, uint16_t> local;
		for (const SPrimitive& primitive : sector.primitives)
		{
			// Primitives that use scene materials 7, 2 and 7 get slots 0, 1 and 0. A material
			// already present keeps its slot, and only a new one is appended, which keeps slot
			// numbers and list positions equal.
			auto [slot, added] = local.try_emplace(primitive.material, static_cast<uint16_t>(out.materials.size()));
			if (added)
			{
				const SMaterial& material = scene.materials[primitive.material];
				out.materials.push_back({CollisionInfoOf(material), 0, material.friction});
			}
			// Indices count from each primitive's own first vertex, so they are moved by the
			// vertices already gathered: after 24 vertices, index 3 becomes 27.
			const auto first = static_cast<uint32_t>(out.vertices.size());
			for (const SVertex& vertex : primitive.vertices)
				out.vertices.push_back({vertex.position[0], vertex.position[1], vertex.position[2]});
			for (uint32_t index : primitive.indices)
				out.indices.push_back(first + index);
			// One entry per triangle, hence a third of the index count.
			out.materialIndices.insert(out.materialIndices.end(), primitive.indices.size() / 3, slot->second);
		}
		sectors.push_back(std::move(out));
	}
	return sectors;
}

Phys::SCollisionPieceTables CollisionPieces(const SScene& scene)
{
	Phys::SCollisionPieceTables pieces;
	for (size_t table = 0; table < kPieceTables; ++table)
	{
		for (const std::vector<std::string>& names : scene.pieceTables[table])
		{
			// A list without names still gives a record, so records keep the positions of their
			// lists in the table.
			Vyn::SCollisionPieceRecord record;
			for (const std::string& name : names)
			{
				// Each entry carries its own position within the record: 0, 1, 2 and so on.
				const auto data = static_cast<uint32_t>(record.entries.size());
				record.entries.push_back({0, Crc::NameChecksum(name), data});
			}
			pieces.tables[table].push_back(std::move(record));
		}
	}
	return pieces;
}

bool BuildCollisionFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error)
{
	const std::vector<Phys::SSectorTriangles> sectors = CollisionSectors(scene);
	out = Phys::WriteSceneCollisionFile(sectors, CollisionPieces(scene));
	if (out.empty())
	{
		error = "the collision writer refused the sectors (too many triangles or materials in one sector?)";
		return false;
	}
	return true;
}

bool BuildModelCollisionFile(const SScene& scene, std::vector<uint8_t>& out, std::string& error)
{
	using namespace CollisionBuildDetail;
	Phys::hkVynStorageExtendedMeshShape shape(0.0f, 12);
	for (const SSector& sector : scene.sectors)
	{
		// Skipping sectors without primitives also keeps the front() calls below valid.
		if (!sector.collision || sector.primitives.empty())
			continue;
		std::vector<Host::PhysicsVector> points;
		for (const SPrimitive& primitive : sector.primitives)
			for (const SVertex& vertex : primitive.vertices)
				points.push_back({vertex.position[0], vertex.position[1], vertex.position[2]});
		// The bounds start from a real point rather than from zero, which would wrongly pull the
		// origin into them.
		Host::PhysicsVector low = points.empty() ? Host::PhysicsVector{} : points.front();
		Host::PhysicsVector high = low;
		for (const Host::PhysicsVector& p : points)
		{
			low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
			high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
		}
		if (points.size() < 4 || !(high.x > low.x && high.y > low.y && high.z > low.z))
		{
			error = "node " + sector.name + " makes no convex shape (fewer than four points, or no volume)";
			return false;
		}
		Phys::SShapesSubpart subpart;
		Host::PhysicsRef<Host::PhysicsShape> child;
		// A box is made around the origin and needs an offset to its place; a hull is built from
		// the points where they stand and needs none. Bounds of 2 to 6 in x give a half size of 2
		// and an offset of 4.
		if (OnBoundsCorners(points, low, high))
		{
			const Host::PhysicsVector half{(high.x - low.x) * 0.5f, (high.y - low.y) * 0.5f, (high.z - low.z) * 0.5f};
			// Rounded by a quarter of the thinnest side at most: a box rounded through its middle is flat inside, and
			// rays and contacts pass through it.
			const float rounding = std::min(Host::kPhysicsConvexRadius, 0.25f * std::min({half.x, half.y, half.z}));
			child = Host::PhysicsRef<Host::PhysicsShape>(Host::CreateBoxShape(half, rounding));
			subpart.offsetSet = true;
			subpart.offset = {(high.x + low.x) * 0.5f, (high.y + low.y) * 0.5f, (high.z + low.z) * 0.5f};
		}
		else
			child = Host::PhysicsRef<Host::PhysicsShape>(Host::CreateConvexVerticesShape(points, 0.0f));
		if (!child)
		{
			error = "node " + sector.name + " makes no convex shape";
			return false;
		}
		// The subpart only points to these locals, so they have to live until it has been added to
		// the shape.
		Host::PhysicsShape* const children[] = {child.Get()};
		const uint8_t materialIndex = 0;
		// The sector becomes one child with one material, so its first primitive's material stands
		// for the whole of it.
		const Phys::hkVynMeshMaterial material{CollisionInfoOf(scene.materials[sector.primitives.front().material]), 0,
		                                       scene.materials[sector.primitives.front().material].friction};
		subpart.childShapes = children;
		subpart.materialIndexBase = &materialIndex;
		subpart.materialBase = &material;
		shape.AddShapesSubpart(subpart);
	}
	// Reached without subparts when every sector was skipped.
	if (shape.GetShapesSubparts().empty())
	{
		error = "no node of the model asks for collision";
		return false;
	}
	out = Phys::WriteCollisionFile(shape);
	if (out.empty())
	{
		error = "the collision writer refused the model's shapes";
		return false;
	}
	return true;
}

} // namespace SceneTool
