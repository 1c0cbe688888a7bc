// Ragdoll data and ragdoll instances.
//
// A ragdoll asset's file is ours ("ZRAG", little-endian), read through the core's byte reader:
//   u32 magic "ZRAG", u32 version 1, u32 body count (1 to kMaxRagdollBodies), u32 constraint count (0 to
//   kMaxRagdollConstraints), then the bodies, then the constraints.
//   body        u32 bone name checksum (not 0, each once), u8 shape (0 box, 1 sphere), 3 bytes 0, f32 x3 half extents
//               (a sphere's radius in the first), f32 mass (> 0), f32 x3 position, f32 x4 rotation (a unit quaternion)
//   constraint  u8 kind (0 ball and socket, 1 hinge), 3 bytes 0, u32 body A, u32 body B (two different bodies of the
//               file), f32 x3 pivot (world point of the file's pose), f32 x3 axis (a hinge's; not zero)
// The file ends with the last constraint; one that breaks any rule (a count past its limit, a file that ends early or
// runs on, a size, mass or rotation out of range) is refused whole with the first fault.
//
// The data is the template: its bodies in the file's pose, in bone order (the skeleton: bone i is body i). An instance
// (CreateInstance) is a new set of dynamic bodies and constraints placed at a position: each body at that position plus
// its own, its shape named after its bone (the shape's user word is the bone's checksum), with the quality type asked
// for, on the collision layer of its body group (16 + k, or 24 + k for the second set; a bone in no group gets the
// filter word 0xFFFFFFFF). The instance belongs to its caller, who adds it to a world and takes it out. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "host/physics.h"

namespace Phys
{

inline constexpr uint32_t kRagdollMagic = 0x4741525A; // "ZRAG" read little-endian
inline constexpr uint32_t kRagdollVersion = 1;
inline constexpr uint32_t kMaxRagdollBodies = 64;
inline constexpr uint32_t kMaxRagdollConstraints = 128;
// The first layer of the first and of the second set of body groups.
inline constexpr uint32_t kRagdollGroupLayer = 16;
inline constexpr uint32_t kRagdollSecondSetLayer = 24;

enum class ERagdollShape : uint8_t
{
	Box = 0,
	Sphere = 1,
};

struct SRagdollBodyDesc
{
	uint32_t bone = 0;
	ERagdollShape shape = ERagdollShape::Box;
	Host::PhysicsVector halfExtents; // a sphere's radius in x
	float mass = 1.0f;
	Host::PhysicsVector position;
	Host::PhysicsRotation rotation;
};

struct SRagdollConstraintDesc
{
	Host::PhysicsConstraintKind kind = Host::PhysicsConstraintKind::BallAndSocket;
	uint32_t bodyA = 0;
	uint32_t bodyB = 0;
	Host::PhysicsVector pivot;
	Host::PhysicsVector axis{1.0f, 0.0f, 0.0f};
};

// The file of a ragdoll; empty when the description breaks a rule the reader would refuse it by.
std::vector<uint8_t> WriteRagdollFile(std::span<const SRagdollBodyDesc> bodies,
                                      std::span<const SRagdollConstraintDesc> constraints);

// One ragdoll in the world: its bodies in bone order and its constraints.
struct SRagdollInstance
{
	std::vector<Host::PhysicsRef<Host::PhysicsBody>> bodies;
	std::vector<Host::PhysicsRef<Host::PhysicsConstraint>> constraints;

	// Adds every body, then every constraint; false, adding nothing, when one is in a world already.
	bool AddToWorld(Host::PhysicsWorld& world);
	void RemoveFromWorld(Host::PhysicsWorld& world);
};

// The body groups of an instance: group k lists its bones' checksums.
using RagdollBoneGroups = std::vector<std::vector<uint32_t>>;

class CRagdollData
{
public:
	// The data of a file; null, with `error` set, when it is refused.
	static std::unique_ptr<CRagdollData> Load(std::span<const uint8_t> bytes, Core::SImageError& error);

	uint32_t GetBoneCount() const { return static_cast<uint32_t>(m_bodies.size()); }
	std::span<const SRagdollBodyDesc> GetBodies() const { return m_bodies; }
	std::span<const SRagdollConstraintDesc> GetConstraints() const { return m_constraints; }

	// A new instance at `position` whose bodies have the quality type `quality`; `groups` null puts every bone in no
	// group. Empty (no bodies) when a body or constraint cannot be made.
	SRagdollInstance CreateInstance(const Host::PhysicsVector& position, const RagdollBoneGroups* groups,
	                                Host::PhysicsQuality quality, bool secondSet) const;
	// The index of the body of that bone; -1 when none.
	int FindBody(uint32_t bone) const;

private:
	std::vector<SRagdollBodyDesc> m_bodies;
	std::vector<SRagdollConstraintDesc> m_constraints;
};

// Checks constraint `index` of an instance made from `data`: the two ends of its pivot (the file's pivot carried by
// each body) should meet. When they are more than `maxError` apart, the moving body of the two (body B, else body A
// when B is keyframed or fixed) is moved `fixup` of the gap towards the other end, and the answer is true; otherwise
// (ends within `maxError`, both bodies unmoving, or an index past the instance's constraints) nothing moves and the
// answer is false. The ragdoll node runs it over the constraints after a frame's step, so a joint that the solver
// left pulled apart closes before the pose is read back.
bool CheckAndFixConstraint(const CRagdollData& data, SRagdollInstance& instance, size_t index, float maxError,
                           float fixup);

// Compares the first 10 characters of `candidate` with "0x%x" of the name checksum of `name`; 0 when they are equal
// (strncmp's answer otherwise).
int BoneNameMatches(const char* name, const char* candidate);

} // namespace Phys
