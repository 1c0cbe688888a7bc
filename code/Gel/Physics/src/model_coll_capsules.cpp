// Collision capsules of a skinned model's bones, built from the script capsule array, and their hit tests.
#include "gel/physics/model_coll_capsules.h"

#include <algorithm>
#include <cmath>

#include "core/crc.h"
#include "core/math_contact.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Gfx
{
namespace ModelCollCapsulesDetail
{
namespace
{

constexpr uint32_t kBoneKey = Crc::NameChecksum("bone");
constexpr uint32_t kRadiusKey = Crc::NameChecksum("Radius");
constexpr uint32_t kOffsetKey = Crc::NameChecksum("Offset");
constexpr uint32_t kAnglesKey = Crc::NameChecksum("ANGLES");
constexpr uint32_t kLengthKey = Crc::NameChecksum("length");
constexpr float kDegreesToRadians = 0.017453292f;

// The inverse of a rotation-and-translation matrix.
Mth::Matrix RigidInverse(const Mth::Matrix& m)
{
	Mth::Matrix out;
	// The transpose inverts the 3x3 part only while its rows are unit length and perpendicular; a
	// scaled matrix would not be inverted by it.
	for (int r = 0; r < 3; ++r)
		out[r] = Mth::Vector(m[0][r], m[1][r], m[2][r], 0.0f);
	const Mth::Vector& p = m[3];
	out[3] = Mth::Vector(-Mth::DotProduct(p, m[0]), -Mth::DotProduct(p, m[1]), -Mth::DotProduct(p, m[2]), 1.0f);
	return out;
}

Mth::Matrix Identity()
{
	Mth::Matrix m;
	m.Ident();
	return m;
}

// The bone's model-space matrix: bind x current skinning.
Mth::Matrix BoneMatrix(const SCollSkeleton& skeleton, size_t bone)
{
	Mth::Matrix bind = RigidInverse(skeleton.inverseBind[bone]);
	if (bone < skeleton.skinning.size())
		return bind * skeleton.skinning[bone];
	return bind;
}

// A capsule has one radius, so uneven scaling uses the largest axis: (1, 2, 1.5) gives 2. A
// skeleton without scales gives 1.
float LargestScale(const SCollSkeleton& skeleton, size_t bone)
{
	if (bone >= skeleton.scales.size())
		return 1.0f;
	const Mth::Vector& s = skeleton.scales[bone];
	return std::max({s.x, s.y, s.z});
}

Mth::Vector Point(const Mth::Vector& v) { return {v.x, v.y, v.z, 1.0f}; }

// The bone's bind matrix turned by `degrees` about x, then y, then z (no turn when all three are 0).
Mth::Matrix TurnedBind(const Mth::Matrix& bind, const Mth::Vector& degrees)
{
	Mth::Matrix rotation = Identity();
	if (degrees.x != 0.0f || degrees.y != 0.0f || degrees.z != 0.0f)
	{
		Mth::Matrix turn;
		rotation *= Mth::CreateRotateXMatrix(turn, degrees.x * kDegreesToRadians);
		rotation *= Mth::CreateRotateYMatrix(turn, degrees.y * kDegreesToRadians);
		rotation *= Mth::CreateRotateZMatrix(turn, degrees.z * kDegreesToRadians);
	}
	rotation[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return bind * rotation;
}

// The extra margin is added after scaling: radius 2, scale 1.5 and extra 0.5 give 3.5. A scale of
// 0 or less leaves the radius as it is, giving 2.5.
float QueryRadius(float radius, float scale, float extra) { return (scale > 0.0f ? radius * scale : radius) + extra; }

} // namespace
} // namespace ModelCollCapsulesDetail

// One slot per bone, all null until Build fills them; a null slot means a bone without a capsule.
CModelCollCapsules::CModelCollCapsules(size_t count) : m_capsules(count) {}

CModelCollCapsules::~CModelCollCapsules() = default;

void CModelCollCapsules::Clear()
{
	m_capsules.clear();
	m_capsules.shrink_to_fit();
}

// The other methods index the skeleton's arrays by slot number, so the lengths must match the set.
// Skinning and scales may be left out as a whole, but not be partly filled.
bool CModelCollCapsules::Fits(const SCollSkeleton& skeleton) const
{
	size_t n = m_capsules.size();
	return skeleton.names.size() == n && skeleton.parents.size() == n && skeleton.inverseBind.size() == n &&
	       (skeleton.skinning.empty() || skeleton.skinning.size() == n) &&
	       (skeleton.scales.empty() || skeleton.scales.size() == n);
}

// Returns false only when the skeleton does not fit. A missing or unsuitable array counts as
// success and leaves the slots as they were.
bool CModelCollCapsules::Build(const SCollSkeleton& skeleton, const Script::CArray* capsules)
{
	using namespace ModelCollCapsulesDetail;
	if (!Fits(skeleton))
		return false;
	if (m_capsules.size() < 2 || capsules == nullptr || !Script::IsStructureType(capsules->GetType()))
		return true;
	for (size_t i = 1; i < m_capsules.size(); ++i)
	{
		// A repeated Build keeps the capsules that exist and fills only the empty slots.
		if (m_capsules[i] != nullptr)
			continue;
		const Mth::Matrix bind = RigidInverse(skeleton.inverseBind[i]);
		const int32_t parent = skeleton.parents[i];
		// A parent index that is negative or out of range puts the parent at the model origin.
		const Mth::Vector parentPos = parent >= 0 && static_cast<size_t>(parent) < m_capsules.size()
		                                  ? RigidInverse(skeleton.inverseBind[static_cast<size_t>(parent)])[Mth::POS]
		                                  : Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		const Mth::Vector bonePos = bind[Mth::POS];
		for (uint32_t s = 0; s < capsules->GetSize(); ++s)
		{
			const Script::CStruct* data = capsules->GetStructure(s);
			uint32_t bone = 0;
			if (data == nullptr || !data->GetChecksum(kBoneKey, &bone) || bone != skeleton.names[i])
				continue;
			auto capsule = std::make_unique<CModelCollCapsule>(bone);
			data->GetFloat(kRadiusKey, &capsule->m_radius);
			data->GetVector(kOffsetKey, &capsule->m_offset);
			capsule->m_offset.w = 0.0f;
			Mth::Vector angles;
			// With angles, end A lies the given length along the turned bone's AT axis; without
			// them it is the parent's bind position.
			if (data->GetVector(kAnglesKey, &angles))
			{
				float length = 0.0f;
				data->GetFloat(kLengthKey, &length);
				capsule->m_endA = bonePos + TurnedBind(bind, angles)[Mth::AT] * length;
			}
			else
				capsule->m_endA = parentPos;
			capsule->m_endB = bonePos;
			// A later structure for the same bone replaces the earlier one.
			m_capsules[i] = std::move(capsule);
		}
	}
	return true;
}

// Computes the capsule's ends for the current pose: a at the parent bone, b at the bone itself
// moved by its offset. A bone without a capsule still returns true, with radius 0, so a caller
// that needs a real capsule must check the radius.
bool CModelCollCapsules::BoneEnds(const SCollSkeleton& skeleton, size_t bone, const Mth::Matrix& world,
                                  SCapsuleShape& out) const
{
	using namespace ModelCollCapsulesDetail;
	if (!Fits(skeleton) || bone >= m_capsules.size())
		return false;
	const Mth::Matrix matrix = BoneMatrix(skeleton, bone);
	Mth::Vector bonePos = matrix[Mth::POS];
	const CModelCollCapsule* capsule = m_capsules[bone].get();
	if (capsule != nullptr && !(capsule->m_offset == Mth::Vector()))
	{
		const Mth::Vector& o = capsule->m_offset;
		// The offset is measured in the bone's own axes, so it turns with the bone.
		bonePos += matrix[0] * o.x + matrix[1] * o.y + matrix[2] * o.z;
	}
	const int32_t parent = skeleton.parents[bone];
	Mth::Vector parentPos(0.0f, 0.0f, 0.0f, 1.0f);
	if (parent >= 0 && static_cast<size_t>(parent) < m_capsules.size())
		parentPos = BoneMatrix(skeleton, static_cast<size_t>(parent))[Mth::POS];
	out.a = world.Transform(Point(parentPos));
	out.b = world.Transform(Point(bonePos));
	// The radius follows the bone's scale but not any scale in the world matrix.
	const float radius = capsule != nullptr ? capsule->m_radius * LargestScale(skeleton, bone) : 0.0f;
	out.radius = radius > 0.0f ? radius : 0.0f;
	return true;
}

SCapsuleShape CModelCollCapsules::GetBoneCapsule(const SCollSkeleton& skeleton, size_t boneIndex,
                                                 const Mth::Matrix& world) const
{
	SCapsuleShape shape;
	if (!BoneEnds(skeleton, boneIndex, world, shape))
		return {};
	return shape;
}

// With kAllCapsuleBones the capsule entered earliest along the segment wins; with a named bone
// only the first bone of that name is tested.
SCapsuleSegmentHit CModelCollCapsules::TestSegment(const Mth::Line& segment, const SCollSkeleton& skeleton,
                                                   const Mth::Matrix& world, uint32_t bone, float scale,
                                                   float extra) const
{
	using namespace ModelCollCapsulesDetail;
	SCapsuleSegmentHit best;
	if (!Fits(skeleton))
		return best;
	const Mth::Vector travel = segment.end - segment.start;
	const float length = std::sqrt(Mth::DotProduct(travel, travel));
	// The all-bones search passes clamp as true. A named bone keeps the raw entry parameter, which
	// is not limited to 0..1 here.
	auto test = [&](size_t i, bool clamp)
	{
		SCapsuleShape shape;
		// The radius is checked before the extra margin is added, so a margin cannot make a bone
		// without a capsule hittable.
		if (!BoneEnds(skeleton, i, world, shape) || shape.radius <= 0.0f)
			return;
		const float radius = QueryRadius(shape.radius, scale, extra);
		const Mth::Capsule capsule{shape.a, shape.b, radius};
		float tIn = 0.0f;
		float tOut = 0.0f;
		Mth::Vector contact;
		Mth::Vector normal;
		if (!Mth::CapsuleSegmentContact(capsule, segment, &tIn, clamp ? &tOut : nullptr, &contact, nullptr, &normal,
		                                nullptr))
			return;
		const float t = clamp ? std::clamp(tIn, 0.0f, 1.0f) : tIn;
		if (best.bone >= 0 && t >= best.parameter)
			return;
		best.bone = static_cast<int32_t>(i);
		best.parameter = t;
		// What is left of the radius after the travel to the entry point: radius 3, length 10 and
		// t 0.25 give 0.5, while t 0.5 gives -2.
		best.depth = radius - length * t;
		// The contact was found on the capsule widened by extra; this steps back along the normal
		// by that margin.
		best.contact = contact - normal * extra;
		best.normal = normal;
	};
	if (bone == kAllCapsuleBones)
	{
		for (size_t i = 0; i < m_capsules.size(); ++i)
		{
			if (m_capsules[i] != nullptr)
				test(i, true);
		}
		return best;
	}
	for (size_t i = 0; i < skeleton.names.size(); ++i)
	{
		if (skeleton.names[i] == bone)
		{
			test(i, false);
			break;
		}
	}
	return best;
}

// Two capsules meet when their axes come as close as the sum of their radii. Among all bones the
// deepest overlap wins.
SCapsuleHit CModelCollCapsules::TestCapsule(const SCapsuleShape& query, const SCollSkeleton& skeleton,
                                            const Mth::Matrix& world, uint32_t bone, float scale, float extra) const
{
	using namespace ModelCollCapsulesDetail;
	SCapsuleHit best;
	if (!Fits(skeleton))
		return best;
	const Mth::Line queryAxis{query.a, query.b};
	auto test = [&](size_t i)
	{
		SCapsuleShape shape;
		if (!BoneEnds(skeleton, i, world, shape) || shape.radius <= 0.0f)
			return;
		const float reach = QueryRadius(shape.radius, scale, extra) + query.radius;
		float s = 0.0f;
		const float distanceSqr = queryAxis.SquaredDistanceToLine(Mth::Line{shape.a, shape.b}, &s, nullptr);
		// Squares are compared so that a miss needs no square root. Exact touching passes with
		// depth 0; a reach of 3 and a squared distance of 4 give depth 1.
		if (distanceSqr > reach * reach)
			return;
		const float depth = reach - std::sqrt(distanceSqr);
		// The first of equal depths stays.
		if (best.bone >= 0 && depth <= best.depth)
			return;
		best.bone = static_cast<int32_t>(i);
		best.parameter = s;
		best.depth = depth;
	};
	for (size_t i = 0; i < m_capsules.size(); ++i)
	{
		if (bone == kAllCapsuleBones ? m_capsules[i] != nullptr : skeleton.names[i] == bone)
		{
			test(i);
			if (bone != kAllCapsuleBones)
				break;
		}
	}
	return best;
}

SCapsulePointHit CModelCollCapsules::TestPoint(const Mth::Vector& point, const SCollSkeleton& skeleton,
                                               const Mth::Matrix& world, uint32_t bone, float scale, float extra) const
{
	using namespace ModelCollCapsulesDetail;
	SCapsulePointHit hit;
	if (!Fits(skeleton))
		return hit;
	// Every bone's world ends once for the whole query.
	std::vector<SCapsuleShape> shapes(m_capsules.size());
	// The result can be ignored: Fits has passed and i is in range, so BoneEnds cannot fail.
	for (size_t i = 0; i < m_capsules.size(); ++i)
		BoneEnds(skeleton, i, world, shapes[i]);
	auto test = [&](size_t i, float radius)
	{
		const float reach = QueryRadius(radius, scale, extra);
		Mth::Vector offset;
		if (Mth::Line{shapes[i].a, shapes[i].b}.SquaredDistance(point, &offset) > reach * reach)
			return;
		// Each hit overwrites the one before, so a search over all bones ends with the highest
		// index in reach.
		hit.bone = static_cast<int32_t>(i);
		hit.offset = offset;
	};
	for (size_t i = 0; i < m_capsules.size(); ++i)
	{
		if (bone == kAllCapsuleBones)
		{
			if (m_capsules[i] != nullptr && shapes[i].radius > 0.0f)
				test(i, shapes[i].radius);
		}
		else if (skeleton.names[i] == bone)
		{
			// This path passes the stored radius, without the bone's scale. A bone without a
			// capsule is tested with radius 0, so only extra gives it reach.
			test(i, m_capsules[i] != nullptr ? m_capsules[i]->m_radius : 0.0f);
			break;
		}
	}
	return hit;
}

float CModelCollCapsules::GetBoneVolume(const SCollSkeleton& skeleton, const Mth::Matrix& world, uint32_t bone) const
{
	if (!Fits(skeleton))
		return 0.0f;
	for (size_t i = 0; i < m_capsules.size(); ++i)
	{
		if (skeleton.names[i] != bone)
			continue;
		SCapsuleShape shape;
		BoneEnds(skeleton, i, world, shape);
		const Mth::Vector axis = shape.b - shape.a;
		const float h = std::sqrt(Mth::DotProduct(axis, axis));
		const float r = shape.radius;
		// A cylinder plus the two round ends taken as one sphere, 4.1887903 being 4/3 pi: h 2 and
		// r 1 give 6.283 + 4.189 = 10.472. A bone without a capsule has r 0 and so volume 0.
		return h * r * r * 3.1415927f + r * r * r * 4.1887903f;
	}
	return 0.0f;
}

// Changes only the fields set in the edit, on the first capsule with that bone name. It returns
// false when there is none and never creates one.
bool CModelCollCapsules::EditCapsule(const SCollSkeleton& skeleton, uint32_t bone, const SCapsuleEdit& edit)
{
	using namespace ModelCollCapsulesDetail;
	if (!Fits(skeleton))
		return false;
	for (size_t i = 0; i < m_capsules.size(); ++i)
	{
		CModelCollCapsule* capsule = m_capsules[i].get();
		if (capsule == nullptr || capsule->m_bone != bone)
			continue;
		if (edit.radius)
			capsule->m_radius = *edit.radius;
		if (edit.offset)
			capsule->m_offset = Mth::Vector(edit.offset->x, edit.offset->y, edit.offset->z, 0.0f);
		if (edit.angles)
		{
			const Mth::Matrix turned = TurnedBind(RigidInverse(skeleton.inverseBind[i]), *edit.angles);
			capsule->m_endA = turned[Mth::POS] + turned[Mth::AT] * edit.length;
		}
		return true;
	}
	return false;
}

CModelCollCapsules* CCollCapsuleRegistry::Find(size_t boneCount) const
{
	auto it = m_sets.find(boneCount);
	return it != m_sets.end() ? it->second.get() : nullptr;
}

// Sets are shared by bone count alone: the first caller's skeleton and array build the set, and
// later callers with the same count get it as it is. Each call adds a reference that a Release
// must balance.
CModelCollCapsules& CCollCapsuleRegistry::Acquire(const SCollSkeleton& skeleton, const Script::CArray* capsules)
{
	const size_t count = skeleton.BoneCount();
	std::unique_ptr<CModelCollCapsules>& slot = m_sets[count];
	if (slot == nullptr)
	{
		slot = std::make_unique<CModelCollCapsules>(count);
		slot->Build(skeleton, capsules);
	}
	++slot->m_refCount;
	return *slot;
}

IModelCollCapsules* CCollCapsuleRegistry::Acquire(const SCollSkeleton& skeleton)
{
	return &Acquire(skeleton, Script::GetArray(kCollCapsulesArray));
}

// Dropping the last reference destroys the set, so pointers and references got from Acquire end
// with it. An unknown count does nothing.
void CCollCapsuleRegistry::Release(size_t boneCount)
{
	auto it = m_sets.find(boneCount);
	if (it == m_sets.end())
		return;
	if (--it->second->m_refCount <= 0)
		m_sets.erase(it);
}

bool CCollCapsuleRegistry::AddRef(IModelCollCapsules& set)
{
	auto it = FindSet(set);
	if (it == m_sets.end())
		return false;
	++it->second->m_refCount;
	return true;
}

void CCollCapsuleRegistry::Release(IModelCollCapsules& set)
{
	auto it = FindSet(set);
	// The key is passed by value, so it outlives the erase inside that call.
	if (it != m_sets.end())
		Release(it->first);
}

} // namespace Gfx
