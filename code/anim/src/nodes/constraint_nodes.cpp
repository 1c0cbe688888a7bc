// The constraint-bone node: after its child's pose is finished, secondary bones (a split forearm, a twist bone) are
// set to their bind rotation turned by a share of a target bone's rotation.
#include <algorithm>
#include <cmath>

#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace ConstraintNodesDetail
{
namespace
{

// InitFromStruct turns a global array of structures into a fixed table of entries, with bone names
// already resolved to skeleton indices. QueueJobs queues the child and then this node's own step,
// so PostProcess works on the pose the child wrote. PostProcess takes the entries in array order
// and writes each result into the same buffer, so an entry whose target was set by an earlier
// entry reads the new rotation.
constexpr int kMaxEntries = 20;
constexpr uint32_t kKindSplitAncestors = 0xF9F7D50A;

// The kind decides which rotation is derived from the target before a share of it is taken.
enum class EKind : uint8_t
{
	None = 0,
	Split = 1,
	SplitThroughAncestors = 2,
	Twist = 3,
	TwistChild = 4,
};

struct SEntry
{
	EKind kind = EKind::None;
	int bone = 0;
	int target = 0;
	float amount = 0.0f;
};

// The left factor is passed by value because the member Multiply changes its own object.
Mth::Quat Multiply(Mth::Quat a, const Mth::Quat& b) { return a.Multiply(b); }
// This equals the inverse only for unit quaternions.
Mth::Quat Conjugate(const Mth::Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Z-Y-X Euler angles: about x, about y, about z.
void ToEuler(const Mth::Quat& q, float angles[3])
{
	const float x = q.x;
	const float y = q.y;
	const float z = q.z;
	const float w = q.w;
	angles[0] = std::atan2(2.0f * (w * x + y * z), w * w - x * x - y * y + z * z);
	// Rounding can push the product slightly past 1, where asin would return NaN; the clamp
	// prevents that.
	angles[1] = std::asin(std::clamp(2.0f * (w * y - x * z), -1.0f, 1.0f));
	angles[2] = std::atan2(2.0f * (w * z + x * y), w * w + x * x - y * y - z * z);
}

// The inverse of ToEuler, built from half angles in the same order. With two angles at 0 it
// reduces to a turn about one axis.
Mth::Quat FromEuler(const float angles[3])
{
	const float cx = std::cos(angles[0] * 0.5f);
	const float sx = std::sin(angles[0] * 0.5f);
	const float cy = std::cos(angles[1] * 0.5f);
	const float sy = std::sin(angles[1] * 0.5f);
	const float cz = std::cos(angles[2] * 0.5f);
	const float sz = std::sin(angles[2] * 0.5f);
	return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
	        cx * cy * cz + sx * sy * sz};
}

// One Euler angle of q kept, the others 0.
Mth::Quat KeepOneAngle(const Mth::Quat& q, int keep)
{
	// Keeping angle 0 of (0.5, 0.2, 0.1) leaves (0.5, 0, 0), which gives the quaternion (0.2474,
	// 0, 0, 0.9689).
	float angles[3];
	ToEuler(q, angles);
	for (int i = 0; i < 3; ++i)
		if (i != keep)
			angles[i] = 0.0f;
	return FromEuler(angles);
}

// The skeleton's index of a bone name; -1 when it holds no bone of that name.
int BoneIndex(const Gfx::CSkeletonData& skeleton, uint32_t name)
{
	const int index = skeleton.GetBoneIndex(name);
	// The index found counts only if the bone there really bears the name. The bone count is
	// tested first, so an empty skeleton is not asked for a name.
	return skeleton.GetBoneCount() > 0 && skeleton.GetBoneName(index) == name ? index : -1;
}

class CConstraintBonesAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x665ED54D; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		uint32_t name = 0;
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		if (!desc.GetChecksum("ConstraintBones"_crc, &name))
		{
			SetFault("a ConstraintBones node without its ConstraintBones array name");
			return;
		}
		const Script::CArray* entries = GetOwner().FindGlobalArray(name);
		if (entries == nullptr || skeleton == nullptr)
		{
			SetFault(FormatText("a ConstraintBones node names array 0x%08X, which does not exist", name));
			return;
		}
		// m_entries has a fixed size, so a longer array is refused whole rather than cut short: 20
		// entries pass, 21 do not.
		if (entries->GetSize() > kMaxEntries)
		{
			SetFault(FormatText("a ConstraintBones array of %u entries holds more than %d", entries->GetSize(),
			                    kMaxEntries));
			return;
		}
		for (uint32_t i = 0; i < entries->GetSize(); ++i)
		{
			const Script::CStruct* element = entries->GetStructure(i);
			uint32_t kind = 0;
			uint32_t bone = 0;
			uint32_t target = 0;
			SEntry entry;
			if (element == nullptr || !element->GetChecksum("bone"_crc, &bone) ||
			    !element->GetChecksum("target"_crc, &target))
			{
				SetFault(FormatText("ConstraintBones entry %u names no bone and target", i));
				return;
			}
			element->GetChecksum("type"_crc, &kind);
			element->GetFloat("amount"_crc, &entry.amount);
			// An unknown type becomes None; the entry is still stored, but PostProcess skips it.
			entry.kind = kind == "Split"_crc           ? EKind::Split
			             : kind == kKindSplitAncestors ? EKind::SplitThroughAncestors
			             : kind == "twist"_crc         ? EKind::Twist
			             : kind == "twistchild"_crc    ? EKind::TwistChild
			                                           : EKind::None;
			entry.bone = BoneIndex(*skeleton, bone);
			entry.target = BoneIndex(*skeleton, target);
			// PostProcess indexes the pose and bind arrays with both values unchecked, so
			// unresolved names must be stopped here.
			if (entry.bone < 0 || entry.target < 0)
			{
				SetFault(FormatText("ConstraintBones entry %u names a bone the skeleton does not hold", i));
				return;
			}
			// m_count only grows, so InitFromStruct must run just once per node. Entries stored
			// before a faulty one stay in the table.
			m_entries[m_count++] = entry;
		}
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		pass.QueueCustomSimpleUnary(pose, this, 1);
	}
	void PostProcess(CPoseBuffer& buffer) override
	{
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		if (skeleton == nullptr)
			return;
		const auto bind = skeleton->GetBindRotations();
		for (int i = 0; i < m_count; ++i)
		{
			const SEntry& entry = m_entries[i];
			const Mth::Quat r = buffer.rotations[static_cast<size_t>(entry.target)];
			Mth::Quat x;
			float amount = entry.amount;
			switch (entry.kind)
			{
			case EKind::Split:
				x = r;
				break;
			case EKind::SplitThroughAncestors:
			{
				x = r;
				// The target's ancestors up to the bone's parent (the root ends the walk), then a half turn about y.
				const int stop = skeleton->GetParentIndex(entry.bone);
				int a = skeleton->GetParentIndex(entry.target);
				// The step limit ends the walk even if the parent links never reach the stop bone
				// or the root.
				for (int step = 0; step < skeleton->GetBoneCount() && a != stop; ++step)
				{
					// Each ancestor multiplies from the left, which carries the target's rotation
					// up into the frame of the bone's parent. For a bone under 2 and a target 5
					// under 4 under 2, only bone 4 is multiplied in.
					x = Multiply(buffer.rotations[static_cast<size_t>(a)], x);
					if (a == 0)
						break;
					a = skeleton->GetParentIndex(a);
				}
				x = Multiply(Mth::Quat(0.0f, 1.0f, 0.0f, std::cos(1.5707964f)), x);
				break;
			}
			case EKind::Twist:
				// Taking off the target's bind rotation leaves what the animation added, and of
				// that only the angle about x is kept.
				x = KeepOneAngle(Multiply(r, Conjugate(bind[static_cast<size_t>(entry.target)])), 0);
				// The share is taken with the opposite sign: an amount of 0.5 reaches Slerp as
				// -0.5.
				amount = -amount;
				break;
			case EKind::TwistChild:
			{
				const Mth::Vector& t = buffer.translations[static_cast<size_t>(entry.target)];
				const float length = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
				// A target with no offset gives zeros instead of a division by 0, and the choice
				// below then falls on x.
				const float d[3] = {length > 0.0f ? t.x / length : 0.0f, length > 0.0f ? t.y / length : 0.0f,
				                    length > 0.0f ? t.z / length : 0.0f};
				// Picks the axis with the largest component, the earlier one on a tie: an offset
				// of (3, 4, 0) becomes (0.6, 0.8, 0) and keeps the angle about y.
				const int keep = d[0] >= d[1] && d[0] >= d[2] ? 0 : d[1] >= d[0] && d[1] >= d[2] ? 1 : 2;
				x = KeepOneAngle(r, keep);
				break;
			}
			case EKind::None:
				// Leaves the loop step before the write below, so the bone keeps the rotation from
				// the child's pose.
				continue;
			}
			Mth::Quat share;
			Mth::Slerp(share, Mth::Quat(), x, amount);
			// Replaces the bone's animated rotation rather than adding to it: an amount of 0 puts
			// the bone at its bind rotation, and 0.5 with a target turned 80 degrees adds 40.
			buffer.rotations[static_cast<size_t>(entry.bone)] = Multiply(bind[static_cast<size_t>(entry.bone)], share);
		}
	}

private:
	SEntry m_entries[kMaxEntries];
	int m_count = 0;
};

} // namespace
} // namespace ConstraintNodesDetail

CBaseAnimNode* CreateConstraintBones(IAnimTreeOwner& owner)
{
	return new ConstraintNodesDetail::CConstraintBonesAnimNode(owner);
}

} // namespace Anm::Nodes
