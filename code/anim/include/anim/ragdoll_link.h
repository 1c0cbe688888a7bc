// What the animation tree's ragdoll node asks of its object's ragdoll (filled by the ragdoll component of the objects
// library, which lies above this one; an object without one answers null through IAnimTreeOwner::GetRagdoll).
//
// Poses cross as local poses of the animation skeleton in pose-buffer form (rotations conjugated, see
// Gfx::ConvertPhysicsRotation). The ragdoll's states are the component's state checksums (kRagdoll... below). Main
// thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"

namespace Anm
{

struct CPoseBuffer;

// The ragdoll's states.
inline constexpr uint32_t kRagdollStateUnset = 0xCA431BA3;
inline constexpr uint32_t kRagdollStateEmpty = 0x9738C23B;
// Bodies keyframed to the animation; the animation is the output.
inline constexpr uint32_t kRagdollStateAnimated = 0x13F3D4B6;
// As kRagdollStateAnimated, and counted as active.
inline constexpr uint32_t kRagdollStateAnimatedActive = 0xFA4EFEDA;
// As kRagdollStateAnimated, the physics pose blended into the output by the blend level.
inline constexpr uint32_t kRagdollStateBlended = 0x1A2CBD7B;
// Bodies fall freely, the object follows the root body, the physics pose is the output.
inline constexpr uint32_t kRagdollStateLimp = 0x20FA4E83;
// As kRagdollStateLimp, the main ragdoll's motors on: the animation is their target, which they pull the bodies to.
inline constexpr uint32_t kRagdollStatePowered = 0xE760175F;

// How the animation's pose moves the ragdoll's bodies.
enum class ERagdollDrive : uint8_t
{
	// The bodies the ragdoll does not exclude (the keyframed ones) are moved to the pose over one frame.
	Keyframe,
	// Every body of the pose's bones is set at once where the pose has it, at rest (the object was just placed).
	Place,
	// The pose is set on the main ragdoll: its keyframed bodies are set at once, its simulated ones are the motors'
	// to pull there; a second ragdoll is keyframed.
	MotorTarget,
};

class IAnimRagdoll
{
public:
	virtual ~IAnimRagdoll() = default;
	virtual uint32_t GetRagdollState() const = 0;
	// The weight of the physics pose in the output (the blend level).
	virtual float GetPhysicsWeight() const = 0;
	// Whether the ragdoll asks for the pose to be set at once rather than reached over a frame (it was just placed).
	virtual bool WantsDirectPose() const = 0;
	// Moves the bodies after a local pose of the animation skeleton placed by the object's display matrix.
	virtual void DriveFromPose(const CPoseBuffer& pose, ERagdollDrive drive) = 0;
	// Runs the joints of the main ragdoll from the last to the first through the check that closes one pulled apart by
	// more than `maxError` (`fixup` of the gap), stopping at the first that it closed.
	virtual void FixConstraints(float maxError, float fixup) = 0;
	// How much of the physics pose an animation bone shows when the blend level is below 1 (times the level).
	virtual float GetBoneFactor(int animBone) const = 0;
	// Writes the ragdoll's pose into `pose`: the bones it reaches take it (bone weight 1), the others keep theirs.
	// False, `pose` untouched, without a ragdoll in the world.
	virtual bool ReadPose(CPoseBuffer& pose) = 0;
	// Places the bodies at once at a local pose of the animation skeleton taken in model space and moved by `offset`
	// (the object's own place not applied). False without a ragdoll in the world.
	virtual bool PlacePose(const CPoseBuffer& pose, const Mth::Vector& offset) = 0;
	// As ReadPose, the ragdoll's pose taken relative to `offset` instead of the object's place.
	virtual bool ReadPoseAt(CPoseBuffer& pose, const Mth::Vector& offset) = 0;
	// The animation bones whose physics pose replaces the animation in the animated states (the simulated bones),
	// ended by -1.
	virtual std::span<const int16_t> GetSimulatedAnimBones() const = 0;
	// Seven bytes per animation bone: byte 0 whether the bone's turn is limited, then the six allowed directions
	// (+x, -x, +y, -y, +z, -z); empty when there are none.
	virtual std::span<const uint8_t> GetBoneLimits() const = 0;
};

} // namespace Anm
