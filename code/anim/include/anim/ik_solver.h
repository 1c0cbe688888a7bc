// Two-joint inverse kinematics over a skeleton pose: an arm or a leg (first joint, second joint, end bone) bent at
// its second joint about a hinge axis and swung at its first joint so that the end bone reaches a target point.
//
// `Anm::CIkPose` holds a pose as local bone transforms (the physics layer's convention: rotations as the rotation
// they perform, v' = q v conj(q)) over a skeleton's parent table, and answers model-space rotations and positions
// (model = parent x local), rebuilt after every change. Writing a model-space rotation changes the bone's local one,
// so its children follow.
//
// `Anm::SolveTwoJoints`: with lengths L1 (first to second joint) and L2 (second joint to end bone), the reach d is the
// target's distance from the first joint clamped to [|L1 - L2|, L1 + L2] (a target out of reach stretches the chain
// towards it). The hinge angle is the angle at the second joint between the two bones (180 degrees straight, 0
// folded); its cosine for reach d is (L1^2 + L2^2 - d^2) / (2 L1 L2), held between the cosines of the maximum and
// minimum hinge angles. The second joint turns about the hinge axis (given in its own frame; the bones' own plane
// when the axis is zero or along a bone) by that change times the second gain, then the first joint turns the
// first-joint-to-end direction towards the target by the first gain (a share of the shortest turn). A zero-length
// bone skips the bend, a target on the first joint skips the swing; the pose stays finite for any input that is.
//
// Any thread; no shared state.
#pragma once

#include <array>
#include <span>

#include "anim/anim_source.h"
#include "core/math.h"

namespace Anm
{

class CIkPose
{
public:
	// The first `boneCount` transforms with the skeleton's parents (at most the pose buffer's slots); false when the
	// skeleton holds fewer bones than that. Rotations are taken normalised, a zero or non-finite one as none.
	bool Set(std::span<const SPhysicsTransform> local, const Gfx::CSkeletonData& skeleton, int boneCount);
	int GetBoneCount() const { return m_count; }
	std::span<const SPhysicsTransform> GetLocal() const { return {m_local.data(), static_cast<size_t>(m_count)}; }

	const Mth::Quat& GetModelRotation(int bone) const { return m_modelRotation[Index(bone)]; }
	const Mth::Vector& GetModelPosition(int bone) const { return m_modelPosition[Index(bone)]; }
	// Sets the bone's model-space rotation (its children follow).
	void SetModelRotation(int bone, const Mth::Quat& rotation);

private:
	static size_t Index(int bone) { return static_cast<size_t>(bone); }
	void Rebuild();

	std::array<SPhysicsTransform, Gfx::kPoseSlots> m_local{};
	std::array<int, Gfx::kPoseSlots> m_parent{};
	std::array<Mth::Quat, Gfx::kPoseSlots> m_modelRotation{};
	std::array<Mth::Vector, Gfx::kPoseSlots> m_modelPosition{};
	int m_count = 0;
};

struct STwoJointIk
{
	int firstJoint = 0;
	int secondJoint = 0;
	int endBone = 0;
	// In the second joint's own frame.
	Mth::Vector hingeAxis{0.0f, 1.0f, 0.0f, 1.0f};
	float cosMaxHingeAngle = -1.0f;
	float cosMinHingeAngle = 1.0f;
	float firstJointGain = 1.0f;
	float secondJointGain = 1.0f;
	// In model space.
	Mth::Vector endTarget{0.0f, 0.0f, 0.0f, 1.0f};
};

// False (the pose unchanged) when a bone index lies outside the pose.
bool SolveTwoJoints(CIkPose& pose, const STwoJointIk& chain);

// v turned by q: q x (v, 0) x conj(q) (w of the result 0).
Mth::Vector TurnVector(const Mth::Quat& q, const Mth::Vector& v);
// The rotation by `angle` radians about the unit axis.
Mth::Quat AxisAngleRotation(const Mth::Vector& axis, float angle);
// The shortest rotation that turns the direction of `from` into that of `to`; the identity when either is zero.
Mth::Quat RotationBetween(const Mth::Vector& from, const Mth::Vector& to);

} // namespace Anm
