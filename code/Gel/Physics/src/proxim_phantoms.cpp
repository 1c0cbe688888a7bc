/*
 * Tracks which trigger spheres touch which node meshes and reports only the changes. Nodes become
 * fixed mesh bodies and objects become keyframed spheres, both kept in maps by id. This code does
 * not add those bodies to the world itself, but hands them in pairs to the world's touch and
 * closest-point queries. Update compares the pairs touching now with the set saved by the previous
 * Update, so removing a node or trigger shows up as an ended overlap at the next Update.
 */
#include "gel/physics/proxim_phantoms.h"

#include <cmath>

#include "gel/physics/physics_manager.h"

namespace Phys
{

bool CProximPhantoms::AddNode(uint32_t node, const hkVynStorageExtendedMeshShape& mesh, Host::PhysicsVector position,
                              Host::PhysicsRotation rotation)
{
	// A known node keeps its first mesh and pose and still counts as success. To change either,
	// call RemoveNode first.
	if (m_nodes.contains(node))
		return true;
	SExtendedMeshSource source;
	source.triangleRadius = mesh.GetTriangleRadius();
	source.numBitsForSubpartIndex = mesh.GetNumBitsForSubpartIndex();
	source.scaling = mesh.scaling;
	source.userData = mesh.userData;
	source.trianglesSubparts.assign(mesh.GetTrianglesSubparts().begin(), mesh.GetTrianglesSubparts().end());
	source.shapesSubparts.assign(mesh.GetShapesSubparts().begin(), mesh.GetShapesSubparts().end());
	SPhantom phantom;
	phantom.mesh = std::make_unique<hkVynStorageExtendedMeshShape>(source);
	Host::PhysicsShape* shape = phantom.mesh->GetHostShape();
	if (shape == nullptr)
		return false;
	Host::PhysicsBodySettings settings;
	settings.shape = shape;
	settings.motion = Host::PhysicsMotion::Fixed;
	settings.position = position;
	settings.rotation = rotation;
	settings.userData = node;
	phantom.body = Host::PhysicsRef<Host::PhysicsBody>(Host::CreateBody(settings));
	if (!phantom.body)
		return false;
	// The mesh sits behind a unique_ptr, so moving the phantom into the map leaves the mesh object
	// at the same address.
	m_nodes.emplace(node, std::move(phantom));
	return true;
}

void CProximPhantoms::RemoveNode(uint32_t node) { m_nodes.erase(node); }

bool CProximPhantoms::SizeTrigger(uint32_t object, float radius)
{
	// Written as a negated comparison so that NaN fails along with negative values; isfinite then
	// stops infinity.
	if (!(radius >= 0.0f) || !std::isfinite(radius))
		return false;
	if (radius == 0.0f)
		radius = kDefaultTriggerRadius;
	Host::PhysicsVector position;
	// Resizing builds a new body, so the old trigger's position is carried over. A new object
	// starts at the default position until MoveTrigger places it.
	if (const auto found = m_triggers.find(object); found != m_triggers.end())
		position = found->second->GetPosition();
	Host::PhysicsRef<Host::PhysicsShape> shape(Host::CreateSphereShape(radius));
	Host::PhysicsBodySettings settings;
	settings.shape = shape.Get();
	settings.motion = Host::PhysicsMotion::Keyframed;
	settings.position = position;
	settings.userData = object;
	Host::PhysicsRef<Host::PhysicsBody> body(Host::CreateBody(settings));
	// The old trigger is replaced only after this check, so a failed resize leaves it working.
	if (!body)
		return false;
	m_triggers.insert_or_assign(object, std::move(body));
	return true;
}

void CProximPhantoms::MoveTrigger(uint32_t object, Host::PhysicsVector position)
{
	if (const auto found = m_triggers.find(object); found != m_triggers.end())
		found->second->SetPosition(position);
}

void CProximPhantoms::RemoveTrigger(uint32_t object) { m_triggers.erase(object); }

bool CProximPhantoms::ClosestPoint(uint32_t node, uint32_t object, Host::PhysicsVector* out) const
{
	const Host::PhysicsWorld* world = m_physics.GetWorld();
	const auto phantom = m_nodes.find(node);
	const auto trigger = m_triggers.find(object);
	if (world == nullptr || phantom == m_nodes.end() || trigger == m_triggers.end())
		return false;
	return world->ClosestPoints(*phantom->second.body, *trigger->second, kClosestPointReach, out, nullptr);
}

void CProximPhantoms::Update(std::vector<SProximReport>& out)
{
	const Host::PhysicsWorld* world = m_physics.GetWorld();
	std::set<std::pair<uint32_t, uint32_t>> now;
	// Without a world the new set stays empty, and every saved overlap is then reported as ended.
	if (world != nullptr)
	{
		for (const auto& [object, trigger] : m_triggers)
		{
			for (const auto& [node, phantom] : m_nodes)
			{
				if (world->BodiesTouch(*trigger, *phantom.body))
					now.emplace(object, node);
			}
		}
	}
	// Ends are reported before beginnings. With (1,5) and (1,6) saved and (1,6) and (1,7) touching
	// now, the output is (1,5) false, then (1,7) true, and nothing for (1,6).
	for (const auto& [object, node] : m_overlaps)
	{
		if (!now.contains({object, node}))
			out.push_back({object, node, false});
	}
	for (const auto& [object, node] : now)
	{
		if (!m_overlaps.contains({object, node}))
			out.push_back({object, node, true});
	}
	m_overlaps = std::move(now);
}

} // namespace Phys
