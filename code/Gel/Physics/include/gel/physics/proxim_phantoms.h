// Phys::CProximPhantoms: the physics side of proximity's phantom mode. Each proximity node has a phantom: a fixed
// body over a copy of its sector's collision mesh (so it outlives the sector), kept out of the world's collisions; each
// proximity trigger a small sphere that follows its object. After the frame's steps Update asks the world which
// triggers overlap which phantoms (Host::PhysicsWorld::BodiesTouch) and reports, against the last Update, every overlap
// that began and every one that ended, in order: the ends first, then the begins, each by trigger then node in the
// order they were added. A phantom or trigger that goes ends its overlaps in the next report. The proximity manager
// consumes the reports on the main thread (objects/proximity/proxim.h). ClosestPoint answers the point of a node's
// phantom nearest to an object's trigger (within kClosestPointReach), which sound sources are heard from. Main thread
// only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "gel/physics/storage_mesh_shape.h"
#include "host/physics.h"

namespace Phys
{

class Manager;

// A trigger's sphere when its object asks for no size.
inline constexpr float kDefaultTriggerRadius = 0.1f;
// How far from a trigger the closest point of a phantom is looked for.
inline constexpr float kClosestPointReach = 1000.0f;

struct SProximReport
{
	uint32_t object = 0; // the trigger's object
	uint32_t node = 0;   // the proximity node
	bool begin = false;  // an overlap began (else it ended)

	bool operator==(const SProximReport&) const = default;
};

class CProximPhantoms
{
public:
	explicit CProximPhantoms(Manager& physics) : m_physics(physics) {}

	// The node's phantom over a copy of `mesh`, placed at `position` turned by `rotation`; false when it cannot be made
	// (a node that has one keeps it).
	bool AddNode(uint32_t node, const hkVynStorageExtendedMeshShape& mesh, Host::PhysicsVector position,
	             Host::PhysicsRotation rotation = {});
	void RemoveNode(uint32_t node);
	bool HasNode(uint32_t node) const { return m_nodes.contains(node); }

	// The object's trigger sphere, made or resized to `radius` (0: kDefaultTriggerRadius); false for a negative size.
	bool SizeTrigger(uint32_t object, float radius);
	void MoveTrigger(uint32_t object, Host::PhysicsVector position);
	void RemoveTrigger(uint32_t object);
	bool HasTrigger(uint32_t object) const { return m_triggers.contains(object); }

	// The point of the node's phantom nearest to the object's trigger sphere; false when either is missing, there is no
	// world, or they lie more than kClosestPointReach apart.
	bool ClosestPoint(uint32_t node, uint32_t object, Host::PhysicsVector* out) const;

	// Appends the overlaps that began or ended since the last Update.
	void Update(std::vector<SProximReport>& out);

private:
	struct SPhantom
	{
		std::unique_ptr<hkVynStorageExtendedMeshShape> mesh;
		Host::PhysicsRef<Host::PhysicsBody> body; // reads the mesh: declared after it
	};

	Manager& m_physics;
	std::map<uint32_t, SPhantom> m_nodes;
	std::map<uint32_t, Host::PhysicsRef<Host::PhysicsBody>> m_triggers;
	std::set<std::pair<uint32_t, uint32_t>> m_overlaps; // {object, node}
};

} // namespace Phys
