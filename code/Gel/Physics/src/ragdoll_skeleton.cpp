/*
 * Converts poses between an animation skeleton and a ragdoll whose bodies cover only some of its
 * bones. CAnimSkeleton works out local and model transforms for the bind pose, and CSkeletonMapper
 * pairs bones with bodies by checksum text and stores the fixed offset between each pair. Matrices
 * act on row vectors, so a product reads from left to right, child first and then parent. The
 * passes over bones go forward and need each parent to be stored before its children.
 */
#include "gel/physics/ragdoll_skeleton.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "gel/physics/ragdoll.h"
#include "render/scene/skeleton.h"

namespace Phys
{

Mth::Matrix TransformOf(const Host::PhysicsRotation& rotation, const Host::PhysicsVector& position)
{
	Mth::Matrix m;
	Mth::Quat(rotation.x, rotation.y, rotation.z, rotation.w).GetMatrix(m);
	m[Mth::POS] = Mth::Vector(position.x, position.y, position.z, 1.0f);
	return m;
}

// The position is cleared first so that only the rotation part is converted. A quaternion that
// cannot be normalised, with zero or non-finite length, gives the default rotation.
Host::PhysicsRotation RotationOf(const Mth::Matrix& transform)
{
	Mth::Matrix rotation = transform;
	rotation[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	const Mth::Quat q(rotation);
	const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
	if (!(length > 0.0f) || !std::isfinite(length))
		return {};
	return {q.x / length, q.y / length, q.z / length, q.w / length};
}

Mth::Matrix InverseOf(const Mth::Matrix& m)
{
	const float determinant = m.Determinant();
	Mth::Matrix inverse;
	// A nearly flat matrix, or one with a NaN determinant, gives a default-constructed matrix
	// instead of huge values. A uniform scale of 0.01 already falls here, as its determinant is
	// 0.000001.
	if (!(std::fabs(determinant) >= 1e-5f))
		return inverse;
	inverse.Adjoint(m);
	if (determinant != 1.0f)
	{
		for (int r = 0; r < 4; ++r)
			inverse[r] = inverse[r] * (1.0f / determinant);
	}
	return inverse;
}

Mth::Matrix PoseLocalMatrix(const Mth::Quat& poseRotation, const Mth::Vector& translation)
{
	Mth::Matrix m;
	Gfx::ConvertPhysicsRotation(poseRotation).GetMatrix(m);
	m[Mth::POS] = Mth::Vector(translation.x, translation.y, translation.z, 1.0f);
	return m;
}

// The reverse of PoseLocalMatrix. Both apply the same rotation conversion, so a round trip depends
// on that conversion undoing itself.
void PoseFromLocal(const Mth::Matrix& local, Mth::Quat* poseRotation, Mth::Vector* translation)
{
	const Host::PhysicsRotation q = RotationOf(local);
	*poseRotation = Gfx::ConvertPhysicsRotation(Mth::Quat(q.x, q.y, q.z, q.w));
	*translation = Mth::Vector(local[Mth::POS].x, local[Mth::POS].y, local[Mth::POS].z, 1.0f);
}

// The checksum is padded to eight digits, so 0xab12 is compared as 0x0000ab12, the same form
// CAnimSkeleton gives its bone names. A null name never matches.
bool MatchBoneName(const char* animBone, uint32_t ragdollBone)
{
	char text[kBoneNameText];
	std::snprintf(text, sizeof(text), "0x%08x", ragdollBone);
	return animBone != nullptr && std::strncmp(animBone, text, kBoneNameText) == 0;
}

CAnimSkeleton::CAnimSkeleton(const Gfx::CSkeletonData& data, bool lockTranslation)
{
	const int count = data.GetBoneCount();
	const Gfx::CSkeleton instance(data);
	// The data holds inverse bind matrices, so inverting them gives each bone's bind transform in
	// model space.
	std::vector<Mth::Matrix> bind(static_cast<size_t>(count));
	for (int j = 0; j < count; ++j)
		bind[static_cast<size_t>(j)] = InverseOf(data.GetInverseBind(j));
	m_bones.resize(static_cast<size_t>(count));
	const std::span<const Mth::Vector> translations = data.GetBindTranslations();
	for (int j = 0; j < count; ++j)
	{
		SBone& bone = m_bones[static_cast<size_t>(j)];
		bone.checksum = data.GetBoneName(j);
		std::snprintf(bone.name.data(), bone.name.size(), "0x%08x", bone.checksum);
		bone.lockTranslation = lockTranslation;
		// Bone 0 is taken as the root. Each later bone must name a parent that exists, because the
		// index is used directly below.
		bone.parent = j == 0 ? -1 : data.GetBoneIndex(data.GetParentName(j));
		Mth::Matrix local = bind[static_cast<size_t>(j)];
		// Model equals local times parent, so multiplying by the parent's inverse leaves the local
		// transform.
		if (j > 0)
			local = local * InverseOf(bind[static_cast<size_t>(bone.parent)]);
		const Mth::Vector& t = translations[static_cast<size_t>(j)];
		// The stored bind translation replaces the one that came out of the matrix product, so the
		// reference model built below follows the stored values.
		local[Mth::POS] = Mth::Vector(t.x, t.y, t.z, 1.0f);
		bone.local = local;
		instance.GetBoneScaleByIndex(j, &bone.scale);
	}
	std::vector<Mth::Matrix> locals(m_bones.size());
	for (size_t j = 0; j < m_bones.size(); ++j)
		locals[j] = m_bones[j].local;
	m_referenceModel.resize(m_bones.size());
	LocalToModel(locals, m_referenceModel);
}

void CAnimSkeleton::LocalToModel(std::span<const Mth::Matrix> local, std::span<Mth::Matrix> model) const
{
	for (size_t j = 0; j < m_bones.size() && j < local.size() && j < model.size(); ++j)
	{
		const int parent = m_bones[j].parent;
		// A parent stored after its bone (data that broke the rule) counts as no parent.
		model[j] =
		    parent < 0 || static_cast<size_t>(parent) >= j ? local[j] : local[j] * model[static_cast<size_t>(parent)];
	}
}

// The two spans must not share storage, since a parent's model matrix is read after its own local
// entry has been written.
void CAnimSkeleton::ModelToLocal(std::span<const Mth::Matrix> model, std::span<Mth::Matrix> local) const
{
	for (size_t j = 0; j < m_bones.size() && j < local.size() && j < model.size(); ++j)
	{
		const int parent = m_bones[j].parent;
		local[j] = parent < 0 || static_cast<size_t>(parent) >= j
		               ? model[j]
		               : model[j] * InverseOf(model[static_cast<size_t>(parent)]);
	}
}

CSkeletonMapper::CSkeletonMapper(const CAnimSkeleton& anim, const CRagdollData& ragdoll) : m_anim(anim)
{
	const std::span<const SRagdollBodyDesc> bodies = ragdoll.GetBodies();
	m_ragdollOf.assign(static_cast<size_t>(anim.GetBoneCount()), -1);
	m_animOf.assign(bodies.size(), -1);
	m_offset.resize(bodies.size());
	m_inverseOffset.resize(bodies.size());
	m_local.resize(static_cast<size_t>(anim.GetBoneCount()));
	for (size_t i = 0; i < bodies.size(); ++i)
	{
		for (int j = 0; j < anim.GetBoneCount(); ++j)
		{
			// An animation bone that already has a body is skipped, and the break stops at the
			// first match, so the pairs are one to one. Bodies without a match keep -1.
			if (m_ragdollOf[static_cast<size_t>(j)] < 0 && MatchBoneName(anim.GetBoneName(j), bodies[i].bone))
			{
				m_animOf[i] = j;
				m_ragdollOf[static_cast<size_t>(j)] = static_cast<int>(i);
				const Mth::Matrix body = TransformOf(bodies[i].rotation, bodies[i].position);
				// The offset is the body's pose as seen from its bone in the reference pose.
				// Offset times bone gives the body, and the inverse offset times body gives back
				// the bone.
				m_offset[i] = body * InverseOf(anim.GetReferenceModel()[static_cast<size_t>(j)]);
				m_inverseOffset[i] = InverseOf(m_offset[i]);
				++m_pairs;
				break;
			}
		}
	}
}

int CSkeletonMapper::GetRagdollBoneOf(int animBone) const
{
	return animBone >= 0 && static_cast<size_t>(animBone) < m_ragdollOf.size()
	           ? m_ragdollOf[static_cast<size_t>(animBone)]
	           : -1;
}

int CSkeletonMapper::GetAnimBoneOf(int ragdollBone) const
{
	return ragdollBone >= 0 && static_cast<size_t>(ragdollBone) < m_animOf.size()
	           ? m_animOf[static_cast<size_t>(ragdollBone)]
	           : -1;
}

void CSkeletonMapper::AnimToRagdoll(std::span<const Mth::Matrix> animModel, std::span<Mth::Matrix> ragdollPose) const
{
	for (size_t i = 0; i < m_animOf.size() && i < ragdollPose.size(); ++i)
	{
		const int j = m_animOf[i];
		// Bodies without a bone are not written, so the caller should fill the pose beforehand.
		if (j >= 0 && static_cast<size_t>(j) < animModel.size())
			ragdollPose[i] = m_offset[i] * animModel[static_cast<size_t>(j)];
	}
}

void CSkeletonMapper::RagdollToAnim(std::span<const Mth::Matrix> ragdollPose, std::span<Mth::Matrix> animModel) const
{
	const size_t count = static_cast<size_t>(m_anim.GetBoneCount());
	if (animModel.size() < count)
		return;
	ZUB_ASSERT_MSG(m_local.size() == count && m_ragdollOf.size() == count,
	               "the mapper's per-bone tables were sized for the skeleton it maps");
	// Locals are saved before the loop overwrites the model matrices they come from. They go into
	// a table held by the mapper, so one mapper must not run this on two threads at once.
	m_anim.ModelToLocal(animModel.first(count), m_local);
	for (size_t j = 0; j < count; ++j)
	{
		const int i = m_ragdollOf[j];
		const int parent = m_anim.GetParent(static_cast<int>(j));
		// Paired bones follow their bodies, and the others keep their animated local transform
		// under the updated parent. If bones 0 and 2 of a chain are paired, bone 1 moves with the
		// new bone 0. An unpaired root stays as it was.
		if (i >= 0 && static_cast<size_t>(i) < ragdollPose.size())
			animModel[j] = m_inverseOffset[static_cast<size_t>(i)] * ragdollPose[static_cast<size_t>(i)];
		else if (parent >= 0 && static_cast<size_t>(parent) < j)
			animModel[j] = m_local[j] * animModel[static_cast<size_t>(parent)];
	}
}

} // namespace Phys
