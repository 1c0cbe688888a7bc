/*
 * Decides which bodies, mesh children and rays may meet. Layer pairs live in a table with one
 * 32-bit mask per layer, which the enable and disable calls change and the body and ray tests look
 * up. The child tests leave the table alone and go by the info bits of the child.
 * CollisionWorldSettings fills the table if needed and puts the filter into the world's settings.
 */
#include "gel/physics/collision_filter.h"

#include <algorithm>

#include "core/log.h"
#include "core/log_once.h"

namespace Phys
{

bool hkVynCollisionFilter::EnableCollisionsBetween(uint32_t layerA, uint32_t layerB)
{
	// Guards the table rows and also keeps the shifts below 32, where they are defined.
	if (layerA >= kLayerCount || layerB >= kLayerCount)
		return false;
	// Both rows are set because the lookups read just one of them, so the answer must not depend
	// on the order of the pair.
	m_pairTable[layerA] |= 1u << layerB;
	m_pairTable[layerB] |= 1u << layerA;
	return true;
}

bool hkVynCollisionFilter::DisableCollisionsBetween(uint32_t layerA, uint32_t layerB)
{
	if (layerA >= kLayerCount || layerB >= kLayerCount)
		return false;
	m_pairTable[layerA] &= ~(1u << layerB);
	m_pairTable[layerB] &= ~(1u << layerA);
	return true;
}

void hkVynCollisionFilter::EnableInstalledPairs()
{
	constexpr uint32_t kEverything = 2;
	for (uint32_t layer = 0; layer < kLayerCount; ++layer)
		EnableCollisionsBetween(kEverything, layer);
	for (uint32_t a = 0; a < kLayerCount; ++a)
	{
		// Starting at a reads each pair once: bit 5 of row 3 counts, while bit 3 of row 5 is not
		// looked at.
		for (uint32_t b = a; b < kLayerCount; ++b)
		{
			if ((kInstalledPairMasks[a] >> b & 1u) != 0)
				EnableCollisionsBetween(a, b);
		}
	}
}

bool hkVynCollisionFilter::CollidablesCollide(const Host::PhysicsCollidable& a, const Host::PhysicsCollidable& b) const
{
	if ((m_pairTable[LayerOf(a.filterInfo)] >> LayerOf(b.filterInfo) & 1u) == 0)
		return false;
	const uint32_t group = GroupOf(a.filterInfo);
	// Two collidables of the same group do not collide, except in group 0, which stands for no
	// group.
	const bool groupResult = !(group != 0 && group == GroupOf(b.filterInfo));
	if (a.body == nullptr || b.body == nullptr)
		return groupResult;
	// Bodies joined by a constraint never touch: scan the shorter list (A's when both are as long).
	const Host::PhysicsBody* scanned = a.body;
	const Host::PhysicsBody* other = b.body;
	if (b.body->GetConstraintCount() < a.body->GetConstraintCount())
		std::swap(scanned, other);
	for (size_t i = 0; i < scanned->GetConstraintCount(); ++i)
	{
		const Host::PhysicsConstraint* constraint = scanned->GetConstraint(i);
		if (constraint != nullptr && (constraint->GetBodyA() == other || constraint->GetBodyB() == other))
			return false;
	}
	return groupResult;
}

bool hkVynCollisionFilter::BodyCollidesWithChild(const Host::PhysicsCollidable&,
                                                 const Host::IPhysicsShapeContainer& container,
                                                 const Host::PhysicsChildKey& key) const
{
	const uint32_t info = container.GetChildInfo(key);
	return (info & kChildCollidable) != 0 && (info & kChildNoBodies) == 0;
}

bool hkVynCollisionFilter::RayHitsChild(uint32_t rayFilterInfo, const Host::IPhysicsShapeContainer& container,
                                        const Host::PhysicsChildKey& key) const
{
	// The ray's low half lists bits that rule a child out, the high half bits of which one must be
	// present. For 0x00040001, a child with 4 is hit, while 5 and 2 are not.
	const uint32_t info = container.GetChildInfo(key) & 0xFFFF;
	const uint32_t exclude = rayFilterInfo & 0xFFFF;
	const uint32_t require = rayFilterInfo >> 16;
	if (exclude != 0 && (exclude & info) != 0)
		return false;
	if (require != 0 && (require & info) == 0)
		return false;
	return true;
}

bool hkVynCollisionFilter::RayHitsCollidable(uint32_t rayLayer, const Host::PhysicsCollidable& body) const
{
	// The table has 32 rows: a ray of another layer is refused instead of reading past it.
	if (rayLayer >= kLayerCount)
	{
		Core::LogOnce(Core::LogChannel::Zub, "physics ray layer", Core::LogLevel::Warning,
		              "physics: a ray of layer %u (not 0-31) hits nothing", rayLayer);
		return false;
	}
	return (m_pairTable[rayLayer] >> LayerOf(body.filterInfo) & 1u) != 0;
}

Host::PhysicsWorldSettings CollisionWorldSettings(hkVynCollisionFilter& filter)
{
	// EnableInstalledPairs fills row 2, so a zero there means it has not run. A filter with pairs
	// in that row keeps its table as it is.
	if (filter.GetPairMask(2) == 0)
		filter.EnableInstalledPairs();
	Host::PhysicsWorldSettings settings;
	// The settings hold a pointer, so the filter must outlive their use.
	settings.filter = &filter;
	return settings;
}

} // namespace Phys
