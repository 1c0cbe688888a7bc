#include "collision_build.h"

#include <unordered_map>

#include "core/crc.h"
#include "gel/physics/collision_filter.h"

namespace SceneTool
{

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
			auto [slot, added] = local.try_emplace(primitive.material, static_cast<uint16_t>(out.materials.size()));
			if (added)
			{
				const SMaterial& material = scene.materials[primitive.material];
				out.materials.push_back({CollisionInfoOf(material), 0, material.friction});
			}
			const auto first = static_cast<uint32_t>(out.vertices.size());
			for (const SVertex& vertex : primitive.vertices)
				out.vertices.push_back({vertex.position[0], vertex.position[1], vertex.position[2]});
			for (uint32_t index : primitive.indices)
				out.indices.push_back(first + index);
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
			Vyn::SCollisionPieceRecord record;
			for (const std::string& name : names)
			{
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

} // namespace SceneTool
