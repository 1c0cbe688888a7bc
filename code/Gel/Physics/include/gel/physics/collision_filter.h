// hkVynCollisionFilter: the one collision filter of the physics world. The world asks it, for every pair of bodies
// that may touch, every child of a mesh a body touches and every body and child a ray meets, whether the two may
// interact.
//
// It decides by 32 collision layers and a fixed table of layer pairs, by a system group, by constraints that join
// two bodies, and by the 16-bit flags each child of a mesh carries. A body's collision filter information is one
// 32-bit word: bits 0-4 the layer, bits 5-31 the system group (0 = none). A ray carries its layer apart, and its
// filter information is two 16-bit masks: the low half lists child flags that hide a child, the high half child
// flags of which a child must have one (0 = no requirement).
//
// CollisionWorldSettings fills the table (kInstalledPairMasks) and gives the settings of a world made with the
// filter; the table does not change afterwards. A ray whose layer lies outside 0-31 hits nothing (said once). The tests
// only read; any thread may ask while nothing changes the table.
#pragma once

#include <array>
#include <cstdint>

#include "host/physics.h"

namespace Phys
{

inline constexpr uint32_t kLayerCount = 32;
inline constexpr uint32_t kLayerMask = 0x1F;
inline constexpr uint32_t kGroupShift = 5;

// Child flags the filter reads: the child can be collided with; the child is kept out of collisions with bodies.
inline constexpr uint32_t kChildCollidable = 0x800;
inline constexpr uint32_t kChildNoBodies = 0x10;

// The pair table after installation: bit j of entry i is set when layers i and j collide.
inline constexpr std::array<uint32_t, kLayerCount> kInstalledPairMasks = {
    0x00000064, 0x00000004, 0xFFFFFFFF, 0x3F3F39E4, 0x3F3F11E4, 0x0000143D, 0x3F3F045D, 0x0000011C,
    0x3F3F119C, 0x00004004, 0x00000064, 0x0000000C, 0x0000813C, 0x0000000C, 0x00000204, 0x00001004,
    0x007E015C, 0x003D015C, 0x003B015C, 0x0037015C, 0x002F015C, 0x001F015C, 0x00010004, 0x00000004,
    0x7E00015C, 0x3D00015C, 0x3B00015C, 0x3700015C, 0x2F00015C, 0x1F00015C, 0x01000004, 0x00000004,
};

inline uint32_t LayerOf(uint32_t filterInfo) { return filterInfo & kLayerMask; }
inline uint32_t GroupOf(uint32_t filterInfo) { return filterInfo >> kGroupShift; }
inline uint32_t MakeFilterInfo(uint32_t layer, uint32_t group) { return (layer & kLayerMask) | group << kGroupShift; }

class hkVynCollisionFilter final : public Host::IPhysicsFilter
{
public:
	// An empty table: nothing collides until pairs are enabled.
	hkVynCollisionFilter() = default;

	// Set or clear both bits of a pair of layers; layers outside 0-31 are refused (false).
	bool EnableCollisionsBetween(uint32_t layerA, uint32_t layerB);
	bool DisableCollisionsBetween(uint32_t layerA, uint32_t layerB);
	// The mask of a layer (0 outside 0-31).
	uint32_t GetPairMask(uint32_t layer) const { return layer < kLayerCount ? m_pairTable[layer] : 0; }
	// Fills the table as installation leaves it: layer 2 with every layer, then the other pairs.
	void EnableInstalledPairs();

	// The four tests.
	bool CollidablesCollide(const Host::PhysicsCollidable& a, const Host::PhysicsCollidable& b) const override;
	bool BodyCollidesWithChild(const Host::PhysicsCollidable& body, const Host::IPhysicsShapeContainer& container,
	                           const Host::PhysicsChildKey& key) const override;
	bool RayHitsChild(uint32_t rayFilterInfo, const Host::IPhysicsShapeContainer& container,
	                  const Host::PhysicsChildKey& key) const override;
	bool RayHitsCollidable(uint32_t rayLayer, const Host::PhysicsCollidable& body) const override;

private:
	std::array<uint32_t, kLayerCount> m_pairTable{};
};

// Fills the filter's table (the first time) and gives the default world settings with the filter as the world's.
Host::PhysicsWorldSettings CollisionWorldSettings(hkVynCollisionFilter& filter);

} // namespace Phys
