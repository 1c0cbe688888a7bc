// Our scene collision files (gel/physics/scene_collision.h). For any bytes: nothing is read outside the input, a
// refusal names a position inside it, and an accepted file is a set of named sectors whose every triangle has a
// material of its own sector or of a collision piece (a name some piece entry names and no sector has), with at most
// two piece tables whose entries all name a sector. The sectors are then put
// in a world: a ray is cast down through each sector's first vertex, each sector is switched off and on again, and the
// collision is destroyed, which must leave the world empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>

#include "fuzz_target.h"
#include "gel/physics/collision_filter.h"
#include "gel/physics/scene_collision.h"

namespace FuzzTarget_scene_collision
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

class CQuietMessages final : public Host::IPhysicsMessages
{
public:
	void Report(std::string_view) override {}
};

// Every hit must be a body of the scene, and a triangle of it.
class CHitChecker final : public Host::IPhysicsRayCollector
{
public:
	explicit CHitChecker(const Phys::CSceneCollision& scene) : m_scene(scene) {}
	void AddHit(const Host::PhysicsRayHit& hit) override
	{
		Check(hit.fraction >= 0.0f && hit.fraction <= 1.0f);
		bool found = false;
		for (const std::unique_ptr<Phys::CSectorCollision>& sector : m_scene.Sectors())
		{
			if (sector->GetBody() != hit.body)
				continue;
			found = true;
			if (hit.hasChild)
				Check(sector->GetTriangleMaterial(hit.child.index) != nullptr);
		}
		Check(found);
	}

private:
	const Phys::CSceneCollision& m_scene;
};

std::unordered_set<uint32_t> PieceNamesOf(const Phys::CSceneCollision& scene)
{
	std::unordered_set<uint32_t> names;
	for (int table = 0; table < Vyn::kCollisionPieceTables; ++table)
		for (const Vyn::SCollisionPieceRecord& record : scene.Pieces(table))
			for (const Vyn::SCollisionPieceEntry& entry : record.entries)
				names.insert(entry.sectorName);
	return names;
}

} // namespace

ZUB_FUZZ_TARGET(scene_collision)
{
	Core::SImageError error;
	std::unique_ptr<Phys::CSceneCollision> scene =
	    Phys::CSceneCollision::Read(std::span<const uint8_t>(data, size), error);
	if (scene == nullptr)
	{
		Check(error.Failed() && error.at <= size);
		return 0;
	}
	const std::unordered_set<uint32_t> pieces = PieceNamesOf(*scene);
	for (const std::unique_ptr<Phys::CSectorCollision>& sector : scene->Sectors())
	{
		Check(sector->GetName() != 0 && scene->FindSector(sector->GetName()) == sector.get());
		const uint32_t triangles = sector->GetTriangleCount();
		for (uint32_t t = 0; t < triangles; ++t)
		{
			// A triangle is the sector's own or a piece's: a name some entry names and no sector has.
			const Phys::hkVynMeshMaterial* material = sector->GetTriangleMaterial(t);
			Check(material != nullptr &&
			      (material->nodeInfo == sector->GetName() ||
			       (scene->FindSector(material->nodeInfo) == nullptr && pieces.count(material->nodeInfo) != 0)));
		}
		Check(sector->GetTriangleMaterial(triangles) == nullptr);
		Vyn::SGeomBox box;
		Check(sector->GetBox(box) && box.minimum.x <= box.maximum.x);
	}

	// The piece tables: two at most, every entry naming a sector.
	for (int table = 0; table < 3; ++table)
	{
		for (const Vyn::SCollisionPieceRecord& record : scene->Pieces(table))
		{
			Check(table < 2 && record.entries.size() <= 0xFFFF);
			for (const Vyn::SCollisionPieceEntry& entry : record.entries)
				Check(entry.sectorName != 0);
		}
	}

	Phys::hkVynCollisionFilter filter;
	CQuietMessages messages;
	Host::PhysicsWorldSettings settings = Phys::CollisionWorldSettings(filter);
	const std::unique_ptr<Host::PhysicsWorld> world = Host::CreatePhysicsWorld(settings, messages);
	if (scene->AddToWorld(*world))
	{
		CHitChecker hits(*scene);
		for (const std::unique_ptr<Phys::CSectorCollision>& sector : scene->Sectors())
		{
			const auto& vertex = sector->GetMesh().GetMeshStorage(0).vertices[0];
			world->CastRay(
			    {{vertex[0], vertex[1] + 1.0f, vertex[2]}, {vertex[0], vertex[1] - 1.0f, vertex[2]}, true, 0, 5}, hits);
			sector->SetActive(false);
			Check(!sector->IsActive());
			sector->SetActive(true);
			Check(sector->IsActive());
		}
		world->Step(1.0f / 60.0f);
	}
	scene.reset();
	Check(world->GetStatistics().bodies == 0);
	return 0;
}

} // namespace FuzzTarget_scene_collision
