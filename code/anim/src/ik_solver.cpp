// Two-joint inverse kinematics over a pose of local bone transforms.
#include "anim/ik_solver.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Anm
{

namespace IkSolverDetail
{
namespace
{

// Lengths below this count as zero (bones, axes, the distance to the target).
constexpr float kTiny = 1e-6f;

Mth::Quat Product(const Mth::Quat& a, const Mth::Quat& b)
{
	return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
	        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Mth::Quat Conjugate(const Mth::Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

Mth::Quat Normalised(const Mth::Quat& q)
{
	const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
	if (!(length > kTiny) || !std::isfinite(length))
		return {};
	return {q.x / length, q.y / length, q.z / length, q.w / length};
}

Mth::Vector Direction(const Mth::Vector& v)
{
	const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	return length > kTiny ? Mth::Vector(v.x / length, v.y / length, v.z / length, 0.0f) : Mth::Vector();
}

float Length(const Mth::Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Mth::Vector Cross(const Mth::Vector& a, const Mth::Vector& b)
{
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float Dot(const Mth::Vector& a, const Mth::Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// `v` without its part along the unit `axis`.
Mth::Vector Flatten(const Mth::Vector& v, const Mth::Vector& axis) { return v - axis * Dot(v, axis); }

// The angle that turns `from` into `to` about the unit `axis`, both flattened onto the plane across it (-pi..pi).
float SignedAngle(const Mth::Vector& from, const Mth::Vector& to, const Mth::Vector& axis)
{
	const Mth::Vector a = Flatten(from, axis);
	const Mth::Vector b = Flatten(to, axis);
	return std::atan2(Dot(axis, Cross(a, b)), Dot(a, b));
}

// The bend: turns the second joint about the hinge so the first-joint-to-end distance becomes the reach.
void Bend(CIkPose& pose, const STwoJointIk& chain)
{
	const Mth::Vector a = pose.GetModelPosition(chain.firstJoint);
	const Mth::Vector b = pose.GetModelPosition(chain.secondJoint);
	const Mth::Vector c = pose.GetModelPosition(chain.endBone);
	const Mth::Vector upper = a - b;
	const Mth::Vector lower = c - b;
	const float l1 = Length(upper);
	const float l2 = Length(lower);
	if (l1 <= kTiny || l2 <= kTiny)
		return;

	// The hinge in model space; the bones' own plane when the given axis is zero or lies along a bone.
	Mth::Vector axis = Direction(TurnVector(pose.GetModelRotation(chain.secondJoint), chain.hingeAxis));
	const auto usable = [&](const Mth::Vector& h)
	{ return Length(h) > kTiny && Length(Flatten(upper, h)) > kTiny * l1 && Length(Flatten(lower, h)) > kTiny * l2; };
	if (!usable(axis))
		axis = Direction(Cross(lower, upper));
	if (!usable(axis))
		return; // straight or folded without a usable hinge: no plane to bend in

	const float reach = std::clamp(Length(chain.endTarget - a), std::fabs(l1 - l2), l1 + l2);
	float cosine = (l1 * l1 + l2 * l2 - reach * reach) / (2.0f * l1 * l2);
	cosine = std::clamp(cosine, -1.0f, 1.0f);
	// The hinge limits (limits given the wrong way round are taken swapped).
	float low = std::clamp(chain.cosMaxHingeAngle, -1.0f, 1.0f);
	float high = std::clamp(chain.cosMinHingeAngle, -1.0f, 1.0f);
	if (low > high)
		std::swap(low, high);
	const float wanted = std::acos(std::clamp(cosine, low, high));

	// The signed angle from the upper bone (towards the first joint) to the lower one about the hinge; a straight
	// chain bends towards the positive side.
	float current = SignedAngle(upper, lower, axis);
	if (current < -3.1415f)
		current = -current;
	const float target = current < 0.0f ? -wanted : wanted;
	const float turn = (target - current) * chain.secondJointGain;
	if (turn == 0.0f || !std::isfinite(turn))
		return;
	pose.SetModelRotation(chain.secondJoint,
	                      Product(AxisAngleRotation(axis, turn), pose.GetModelRotation(chain.secondJoint)));
}

// The swing: turns the first joint so the first-joint-to-end direction points at the target.
void Swing(CIkPose& pose, const STwoJointIk& chain)
{
	const Mth::Vector a = pose.GetModelPosition(chain.firstJoint);
	const Mth::Vector toEnd = pose.GetModelPosition(chain.endBone) - a;
	const Mth::Vector toTarget = chain.endTarget - a;
	if (Length(toEnd) <= kTiny || Length(toTarget) <= kTiny)
		return;
	Mth::Quat share;
	Mth::Slerp(share, Mth::Quat(), RotationBetween(toEnd, toTarget), chain.firstJointGain);
	pose.SetModelRotation(chain.firstJoint, Product(Normalised(share), pose.GetModelRotation(chain.firstJoint)));
}

bool Finite(const Mth::Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace
} // namespace IkSolverDetail

Mth::Vector TurnVector(const Mth::Quat& q, const Mth::Vector& v)
{
	using namespace IkSolverDetail;
	const Mth::Quat r = Product(Product(q, Mth::Quat(v.x, v.y, v.z, 0.0f)), Conjugate(q));
	return {r.x, r.y, r.z, 0.0f};
}

Mth::Quat AxisAngleRotation(const Mth::Vector& axis, float angle)
{
	const float s = std::sin(angle * 0.5f);
	return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

Mth::Quat RotationBetween(const Mth::Vector& from, const Mth::Vector& to)
{
	using namespace IkSolverDetail;
	const Mth::Vector u = Direction(from);
	const Mth::Vector v = Direction(to);
	if (Length(u) <= kTiny || Length(v) <= kTiny)
		return {};
	const float d = Dot(u, v);
	if (d < -1.0f + 1e-6f)
	{
		// Opposite: a half turn about any axis across them.
		Mth::Vector across = Cross(u, Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f));
		if (Length(across) <= 1e-3f)
			across = Cross(u, Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f));
		return AxisAngleRotation(Direction(across), 3.14159265f);
	}
	const Mth::Vector c = Cross(u, v);
	return Normalised(Mth::Quat(c.x, c.y, c.z, 1.0f + d));
}

bool CIkPose::Set(std::span<const SPhysicsTransform> local, const Gfx::CSkeletonData& skeleton, int boneCount)
{
	using namespace IkSolverDetail;
	if (boneCount < 0 || boneCount > skeleton.GetBoneCount() || boneCount > Gfx::kPoseSlots ||
	    local.size() < static_cast<size_t>(boneCount))
		return false;
	m_count = boneCount;
	for (int i = 0; i < boneCount; ++i)
	{
		m_local[Index(i)] = local[Index(i)];
		// A rotation of another length turns as its unit rotation, and a zero or broken one as none, as the
		// skeleton's own matrices take them.
		m_local[Index(i)].rotation = Normalised(m_local[Index(i)].rotation);
		// Parents come before their bones (the skeleton refuses other data); the root has none.
		const int parent = skeleton.GetParentIndex(i);
		m_parent[Index(i)] = i > 0 && parent >= 0 && parent < i ? parent : -1;
	}
	Rebuild();
	return true;
}

void CIkPose::Rebuild()
{
	using namespace IkSolverDetail;
	for (int i = 0; i < m_count; ++i)
	{
		const SPhysicsTransform& local = m_local[Index(i)];
		const int parent = m_parent[Index(i)];
		if (parent < 0)
		{
			m_modelRotation[Index(i)] = local.rotation;
			m_modelPosition[Index(i)] = {local.translation.x, local.translation.y, local.translation.z, 1.0f};
			continue;
		}
		const Mth::Quat& parentRotation = m_modelRotation[Index(parent)];
		m_modelRotation[Index(i)] = Product(parentRotation, local.rotation);
		Mth::Vector position = m_modelPosition[Index(parent)] + TurnVector(parentRotation, local.translation);
		position.w = 1.0f;
		m_modelPosition[Index(i)] = position;
	}
}

void CIkPose::SetModelRotation(int bone, const Mth::Quat& rotation)
{
	using namespace IkSolverDetail;
	if (bone < 0 || bone >= m_count)
		return;
	const int parent = m_parent[Index(bone)];
	const Mth::Quat wanted = Normalised(rotation);
	m_local[Index(bone)].rotation =
	    parent < 0 ? wanted : Normalised(Product(Conjugate(m_modelRotation[Index(parent)]), wanted));
	Rebuild();
}

bool SolveTwoJoints(CIkPose& pose, const STwoJointIk& chain)
{
	using namespace IkSolverDetail;
	const int n = pose.GetBoneCount();
	for (const int bone : {chain.firstJoint, chain.secondJoint, chain.endBone})
		if (bone < 0 || bone >= n)
			return false;
	if (!Finite(chain.endTarget) || !Finite(chain.hingeAxis) || !std::isfinite(chain.firstJointGain) ||
	    !std::isfinite(chain.secondJointGain))
		return false;
	Bend(pose, chain);
	Swing(pose, chain);
	return true;
}

} // namespace Anm
