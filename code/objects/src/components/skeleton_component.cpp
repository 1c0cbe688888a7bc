// The skeleton component: the object's skeleton instance, bone level of detail, world bone queries, bone scaling and
// composite objects spawned at bones.
#include "objects/components/skeleton_component.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "assets/ass_man.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/model_component.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/instance_manager.h"
#include "objects/model/base_manager.h"
#include "render/scene/skeleton.h"

namespace Obj
{

namespace SkeletonComponentDetail
{
namespace
{

using Script::Lib::ENeed;

constexpr uint32_t kMaxLodKey = 0xBE22694E;
constexpr uint32_t kMinLodKey = 0x99990E7F;
constexpr uint32_t kCopySkeletonFrom = "copyskeletonfrom"_crc;
constexpr uint32_t kSkeletonName = "skeletonname"_crc;
constexpr uint32_t kNoHierarchicalScale = 0x7594231C;
constexpr uint32_t kBone = "bone"_crc;
constexpr uint32_t kActive = "active"_crc;
constexpr uint32_t kScale = "scale"_crc;
constexpr uint32_t kScaleAlone = 0x4CC196D1;
constexpr uint32_t kScaleOthers = 0xBA05E2DE;
constexpr uint32_t kForceUpdate = "force_update"_crc;
constexpr uint32_t kX = "x"_crc;
constexpr uint32_t kY = "y"_crc;
constexpr uint32_t kZ = "z"_crc;
constexpr uint32_t kBonePos = "bone_pos"_crc;
constexpr uint32_t kQuat = "quat"_crc;
constexpr uint32_t kParentBone = "parent_bone"_crc;
constexpr uint32_t kPos = "pos"_crc;
constexpr uint32_t kReturnVar = "return_var"_crc;
constexpr uint32_t kComponents = "components"_crc;
constexpr uint32_t kParams = "params"_crc;
constexpr uint32_t kVel = "vel"_crc;
constexpr uint32_t kRotVel = "rotvel"_crc;
constexpr uint32_t kOffset = "offset"_crc;
constexpr uint32_t kAdjustVel = "adjust_vel"_crc;
constexpr uint32_t kVelFactor = 0x8C6A6E08;
constexpr uint32_t kOrientation = "orientation"_crc;
// TextureSplat's keys.
constexpr uint32_t kForward = 0x186ED079;
constexpr uint32_t kSize = "size"_crc;
constexpr uint32_t kGrowthStartSize = 0x3786B657;
constexpr uint32_t kMaxAngle = 0x78AAF97F;
constexpr uint32_t kRadius = "radius"_crc;
constexpr uint32_t kLifetime = 0xC218CF77;
constexpr uint32_t kDistance = 0x12C62572;
constexpr uint32_t kBlendMode = 0xDD6BB3D5;
constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kMaterial = "material"_crc;
constexpr uint32_t kIgnoreFlags = 0x03CE6F2E;
constexpr uint32_t kEndPos = 0x09A7DC2E;
constexpr uint32_t kTrail = "trail"_crc;
constexpr uint32_t kStraightDown = 0x7EE6C892;
constexpr uint32_t kLeft = "left"_crc;
constexpr uint32_t kRight = "right"_crc;
constexpr uint32_t kAlignForward = "align_forward"_crc;
constexpr uint32_t kAlignWorld = "align_world"_crc;
// The global float a splat's start is lifted by along its direction.
constexpr uint32_t kSplatLift = 0xE507642D;
constexpr int32_t kSplatSeed = 0x53706C74;
constexpr uint32_t kDefaultBlend = "blend"_crc;
constexpr uint32_t kGameObj = 0x3B5737A6;

// The component's skeleton flags set by the bone-scale member.
constexpr uint32_t kCollapseAll = 0x08000000;
constexpr uint32_t kCollapseSubtrees = 0x04000000;
// Unlike the two flags above, this one is cleared, not set: InitFromStructure removes it when the
// structure carries kNoHierarchicalScale.
constexpr uint32_t kSkinPass = 0x02000000;

CSkeletonComponent* Self(void* target) { return MemberTarget<CSkeletonComponent>(target); }

// The direction v turned by the rotation rows of m (translation ignored); w = 0.
Mth::Vector Rotate(const Mth::Vector& v, const Mth::Matrix& m)
{
	// Vectors are rows here: (1,0,0) comes out as row 0 of the matrix, (0,1,0) as row 1. Scale in
	// the rows is carried into the result.
	Mth::Vector out = m[0] * v.x + m[1] * v.y + m[2] * v.z;
	out.w = 0.0f;
	return out;
}

// The inverse of a matrix by its adjugate: left as the adjugate when the determinant is exactly 1, the identity
// when it is below 1e-5 in size.
Mth::Matrix Inverse(const Mth::Matrix& m)
{
	Mth::Matrix out;
	const float determinant = m.Determinant();
	if (std::fabs(determinant) < 1e-5f)
		return out;
	// The inverse is the adjugate divided by the determinant, so a determinant of 2 scales it by
	// 0.5. For a pure rotation the determinant is 1 and the adjugate already is the inverse.
	out.Adjoint(m);
	if (determinant != 1.0f)
		for (int r = 0; r < 4; ++r)
			out[r] *= 1.0f / determinant;
	return out;
}

bool SetBoneActiveMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CSkeletonComponent* self = Self(target);
	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0, ENeed::Required);
	const int32_t active = Script::Lib::ReadInteger(params, kActive, 1, ENeed::Required);
	return self != nullptr && self->GetSkeleton() != nullptr && self->GetSkeleton()->SetBoneActive(bone, active != 0);
}

bool GetBoneScaleMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CSkeletonComponent* self = Self(target);
	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0, ENeed::Required);
	Mth::Vector scale;
	if (self == nullptr || self->GetSkeleton() == nullptr || !self->GetSkeleton()->GetBoneScale(bone, &scale))
		return false;
	Script::Lib::CResults(script).AddVector(kScale, Mth::Vector(scale.x, scale.y, scale.z, 0.0f));
	return true;
}

// The results are written even when the bone is not found. They then hold the object's own
// position, which GetBoneWorldPosition falls back to, and the return value is false.
bool GetBonePositionMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CSkeletonComponent* self = Self(target);
	if (self == nullptr)
		return false;
	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0, ENeed::Required);
	Mth::Vector at;
	const bool found = self->GetBoneWorldPositionByName(bone, &at);
	Script::Lib::CResults results(script);
	results.AddFloat(kX, at.x);
	results.AddFloat(kY, at.y);
	results.AddFloat(kZ, at.z);
	return found;
}

// Gives the position as the skeleton holds it, without the object's placement or the model's
// scale, both of which GetBonePositionMember includes.
bool GetBoneModelPositionMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CSkeletonComponent* self = Self(target);
	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0, ENeed::Required);
	Mth::Vector at;
	if (self == nullptr || self->GetSkeleton() == nullptr || !self->GetSkeleton()->GetBoneVector(bone, Mth::POS, &at))
		return false;
	Script::Lib::CResults(script).AddVector(kBonePos, at);
	return true;
}

bool GetBoneQuatMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CSkeletonComponent* self = Self(target);
	if (self == nullptr)
		return false;
	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0, ENeed::Required);
	Mth::Quat quat;
	// For an unknown bone this yields the object's own orientation, which is still handed to the
	// script together with a result of false.
	const bool found = self->GetBoneWorldQuat(bone, &quat);
	Script::Lib::CResults(script).AddQuaternion(kQuat, quat);
	return found;
}

bool GetBoneParentMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CSkeletonComponent* self = Self(target);
	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0, ENeed::Required);
	if (self == nullptr || self->GetSkeleton() == nullptr)
		return false;
	const int index = self->GetSkeleton()->GetBoneIndex(bone);
	if (index < 0)
		return false;
	// The name of the parent may be 0 and is still reported as success.
	// CComponentSkeletons::GetParentBoneName treats the same case as a failure.
	Script::Lib::CResults(script).AddChecksum(kParentBone, self->GetSkeleton()->GetData()->GetParentName(index));
	return true;
}

bool TextureSplatMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CSkeletonComponent* self = Self(target);
	return self != nullptr && self->TextureSplatMember(params);
}

bool BoneOffsetPositionMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	CSkeletonComponent* self = Self(target);
	if (self == nullptr)
		return false;
	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0, ENeed::Required);
	const Mth::Vector pos = Script::Lib::ReadVector(params, kPos, Mth::Vector(0, 0, 0, 0), ENeed::Required);
	const uint32_t name = Script::Lib::ReadChecksum(params, kReturnVar, 0, ENeed::Required);
	// The script chooses the name under which the result is returned; without one there is nowhere
	// to put it.
	if (name == 0)
		return false;
	Mth::Vector at;
	Mth::Vector axes[3];
	bool found = self->GetBoneWorldPositionByName(bone, &at);
	for (int axis = 0; axis < 3; ++axis)
		found = self->GetBoneWorldAxisByName(bone, axis, &axes[axis]) && found;
	if (!found)
		return false;
	// Walks from the bone along its world axes: a bone at (10,0,0) whose z axis points along
	// (0,1,0), with pos (0,0,2), gives (10,2,0). The model's scale is in the bone's position but
	// not in the offset.
	Mth::Vector result = at + axes[0] * pos.x + axes[1] * pos.y + axes[2] * pos.z;
	result.w = 1.0f;
	Script::Lib::CResults(script).AddVector(name, result);
	return true;
}

bool GetSkeletonNameMember(void* target, Script::CStruct*, Script::CScript* script)
{
	CSkeletonComponent* self = Self(target);
	if (self == nullptr || self->GetSkeleton() == nullptr)
		return false;
	Script::Lib::CResults(script).AddChecksum(kSkeletonName, self->GetSkeleton()->GetSkeletonName());
	return true;
}

bool SetScriptedBonesMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CSkeletonComponent* self = Self(target);
	// The list names the bones to leave out. An empty array is valid and keeps all bones, while a
	// missing one fails.
	const Script::CArray* names = Script::Lib::UnnamedArray(params);
	if (self == nullptr || names == nullptr)
		return false;
	std::vector<uint32_t> excluded(names->GetSize());
	for (uint32_t i = 0; i < names->GetSize(); ++i)
		excluded[i] = names->GetChecksum(i).GetValue();
	self->SetScriptedBones(excluded);
	return true;
}

bool SwitchSkeletonDataMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CSkeletonComponent* self = Self(target);
	const uint32_t name = Script::Lib::ReadChecksum(params, kSkeletonName, 0, ENeed::Required);
	return self != nullptr && self->SwitchSkeletonData(name);
}

// Free functions take an untyped target and resolve it through Self, while CallMember wraps
// methods of the class itself. The closing row of zeros is included in the span that MemberTable
// returns.
constexpr Script::SMemberEntry kMembers[] = {
    {"Obj_SetBoneActive"_crc, kSkeletonComponentType, SetBoneActiveMember},
    {"Obj_SetBoneScale"_crc, kSkeletonComponentType, CallMember<&CSkeletonComponent::SetBoneScaleMember>},
    {"Obj_GetBoneScale"_crc, kSkeletonComponentType, GetBoneScaleMember},
    {"Obj_GetBonePosition"_crc, kSkeletonComponentType, GetBonePositionMember},
    {0xE3DC4090, kSkeletonComponentType, GetBoneModelPositionMember},
    {"Obj_GetBoneQuat"_crc, kSkeletonComponentType, GetBoneQuatMember},
    {"Obj_GetBoneParent"_crc, kSkeletonComponentType, GetBoneParentMember},
    {"TextureSplat"_crc, kSkeletonComponentType, TextureSplatMember},
    {"Skeleton_SpawnCompositeObject"_crc, kSkeletonComponentType,
     CallMember<&CSkeletonComponent::SpawnCompositeObjectMember>},
    {0x7757F7F9, kSkeletonComponentType, BoneOffsetPositionMember},
    {"Skeleton_GetSkeletonName"_crc, kSkeletonComponentType, GetSkeletonNameMember},
    {0x731281D5, kSkeletonComponentType, SetScriptedBonesMember},
    {"Skeleton_SwitchSkeletonData"_crc, kSkeletonComponentType, SwitchSkeletonDataMember},
    {0x204AB493, kSkeletonComponentType, AcceptMember},
    {0, 0, nullptr},
};

// The skeleton asset of that name from the asset manager of the component's object's services, waiting for its load;
// empty (logged) when there is none.
Ass::CAssetHandle SkeletonAsset(const CBaseComponent& component, uint32_t name)
{
	const CCompositeObject* owner = component.GetObject();
	const CCompositeObjectManager* manager = owner != nullptr ? owner->GetComponentManager() : nullptr;
	Ass::CAssMan* assets = manager != nullptr ? manager->Services().assets : nullptr;
	Ass::CAssetHandle handle = assets != nullptr ? assets->GetAsset(name) : Ass::CAssetHandle();
	// One message covers every cause: no owner, no manager, no asset service or no such asset.
	// Callers find out by testing GetData on the handle.
	if (handle.GetData() == nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "skeleton asset %08X is not loaded", name);
	return handle;
}

} // namespace
} // namespace SkeletonComponentDetail

// The seed is fixed, so each component starts the same random sequence and its splats scatter
// alike from run to run, given the same calls.
CSkeletonComponent::CSkeletonComponent() { m_splatRandom.Seed(SkeletonComponentDetail::kSplatSeed); }

// Turns the script's values into a splat request: its look first, then the line from start to end
// along which it is cast. It depends on no component; position, orientation and random source come
// from the caller. The random source advances by one draw per call, and by two more when a radius
// is given.
Vyn::SSplatParams MakeTextureSplatParams(const Script::CStruct* params, const Mth::Vector& start,
                                         const Mth::Matrix& orientation, float lift, uint32_t bone,
                                         Mth::CRandom& random)
{
	using namespace SkeletonComponentDetail;
	using Script::Lib::HasFlag;
	using Script::Lib::ReadFloat;
	// A draw from 0 to 32767 maps to the range 0 to 1 with both ends included; 16384 gives about
	// 0.5.
	const auto unit = [&random] { return static_cast<float>(random.Rnd(32768)) / 32767.0f; };
	Vyn::SSplatParams out;
	out.size = ReadFloat(params, kSize, 1.0f);
	// Defaults to the size just read, so a splat without this key starts at its full size. The
	// size therefore has to be read first.
	out.growthStartSize = ReadFloat(params, kGrowthStartSize, out.size);
	// Scripts give degrees and the request holds radians: 180 becomes about 3.1416.
	out.maxAngle = ReadFloat(params, kMaxAngle, 180.0f) * 0.017453292f;
	out.life = ReadFloat(params, kLifetime, 5.0f);
	const float radius = ReadFloat(params, kRadius, 0.0f);
	const float distance = ReadFloat(params, kDistance, 3.0f);
	out.blendName = Script::Lib::ReadChecksum(params, kBlendMode, kDefaultBlend);
	out.material = Script::Lib::ReadChecksum(params, kName, 0);
	// The material may come under either key. kName wins, and kMaterial is tried only when the
	// first gives 0.
	if (out.material == 0)
		out.material = Script::Lib::ReadChecksum(params, kMaterial, 0);
	// Each name stands for a global integer in the script system, and their bits are combined:
	// values 1 and 4 give 5. An array of anything other than names adds nothing.
	if (const Script::CArray* names = Script::Lib::ReadArray(params, kIgnoreFlags))
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			if (names->GetType() == Script::ESymbolType::Name)
				out.flags |= static_cast<uint32_t>(Script::GetInteger(names->GetChecksum(i).GetValue()));
	// Without the trail flag the key is 0, as it also is for a trail that names no bone.
	out.key = HasFlag(params, kTrail) ? bone : 0;

	// A random angle within a full turn, drawn before the align flags are looked at. The draw is
	// spent even when they replace it, so the flags do not shift the later random values.
	out.rotation = unit() * 6.2831855f;
	if (HasFlag(params, kAlignForward))
	{
		const Mth::Vector& f = orientation.GetAt();
		// The clamp guards acos against a z that rounding has pushed just past 1, which would give
		// NaN. acos loses the side, so the sign of x restores it: a forward of (-1,0,0) gives
		// -1.57, and (1,0,0) gives 1.57.
		const float angle = std::acos(std::clamp(f.z, -1.0f, 1.0f));
		out.rotation = f.x < 0.0f ? -angle : angle;
	}
	else if (HasFlag(params, kAlignWorld))
		out.rotation = 0.0f;

	// This direction points away from the surface, because the cast below runs against it. Up by
	// default thus casts downward, and kLeft uses the right axis to cast to the left. With both
	// flags set, kLeft wins.
	Mth::Vector direction = orientation.GetUp();
	if (HasFlag(params, kLeft))
		direction = orientation.GetRight();
	else if (HasFlag(params, kRight))
		direction = -orientation.GetRight();
	direction.w = 0.0f;
	out.start = start;
	out.start.w = 1.0f;
	Mth::Vector endPos = Script::Lib::ReadVector(params, kEndPos, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	// Clearing w gives the default a length of zero, which the test below reads as no end given.
	// An end at exactly (0,0,0) therefore counts as absent too.
	endPos.w = 0.0f;
	if (HasFlag(params, kStraightDown))
	{
		// Straight down means along the world's y axis, however the object is turned: a start at y
		// = 1 with distance 3 ends at y = -2. The end is taken before the start is lifted, and the
		// lift here is a fixed 0.025 in place of the global one.
		out.end = out.start - Mth::Vector(0.0f, distance, 0.0f, 0.0f);
		out.start += direction * 0.025f;
	}
	else if (endPos.Length() > 0.0f)
	{
		// A given end is used as it stands: neither the distance nor the lift applies.
		out.end = endPos;
	}
	else
	{
		// The end is measured from the start before the lift, so lifting lengthens the line. With
		// up (0,1,0), start y = 1, distance 3 and lift 0.5, it runs from y = 1.5 to y = -2.
		out.end = out.start - direction * distance;
		out.start += direction * lift;
	}
	// Scatters the end alone, so the line tilts while its start stays put. The two offsets are
	// drawn separately from -radius to radius, which covers a square along the right and forward
	// axes, not a circle.
	if (radius > 0.0f)
	{
		Mth::Vector across = orientation.GetRight() * ((unit() * 2.0f - 1.0f) * radius);
		across += orientation.GetAt() * ((unit() * 2.0f - 1.0f) * radius);
		across.w = 0.0f;
		out.end += across;
	}
	// Needed because a given end had its w cleared above.
	out.end.w = 1.0f;
	return out;
}

bool CSkeletonComponent::TextureSplatMember(Script::CStruct* params)
{
	using namespace SkeletonComponentDetail;
	const CCompositeObject* owner = GetObject();
	const CCompositeObjectManager* manager = owner != nullptr ? owner->GetComponentManager() : nullptr;
	Vyn::ISplatRequests* splats = manager != nullptr ? manager->Services().splats : nullptr;
	if (splats == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "texture splats",
		                     "TextureSplat makes no splat");
		return false;
	}
	const Mth::Matrix& orientation = owner->GetMatrix();
	Mth::Vector start = owner->GetPos();
	// A bone replaces the object's position as the start, and kForward then has no effect. The
	// orientation remains the object's in both cases, so the bone's own rotation does not steer
	// the cast.
	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0);
	if (bone != 0)
	{
		if (!GetBoneWorldPositionByName(bone, &start))
			return false; // no splat at a bone the skeleton lacks
	}
	else if (Script::Lib::Has(params, kForward))
		start += orientation.GetAt() * Script::Lib::ReadFloat(params, kForward, 0.0f);
	return splats->CreateTextureSplat(
	    MakeTextureSplatParams(params, start, orientation, Script::GetFloat(kSplatLift), bone, m_splatRandom));
}

CSkeletonComponent::~CSkeletonComponent() = default;

std::span<const Script::SMemberEntry> CSkeletonComponent::MemberTable() { return SkeletonComponentDetail::kMembers; }

// Points at the table of the object manager, which its components share, so a write through it
// changes the level of detail distances for them too. Null when the object has no manager.
std::array<float, CSkeletonComponent::kLodTableSize>* CSkeletonComponent::BoneLodDistances() const
{
	const CCompositeObject* owner = GetObject();
	CCompositeObjectManager* manager = owner != nullptr ? owner->GetComponentManager() : nullptr;
	return manager != nullptr ? &manager->BoneLodDistances() : nullptr;
}

// There is no work to do per frame, so an update merely suspends the component.
void CSkeletonComponent::Update() { Suspend(true); }

void CSkeletonComponent::InitFromStructure(Script::CStruct* params)
{
	namespace D = SkeletonComponentDetail;
	m_maxLod = Script::Lib::ReadInteger(params, D::kMaxLodKey, kLodHighest);
	m_minLod = Script::Lib::ReadInteger(params, D::kMinLodKey, 0);

	std::array<float, kLodTableSize>* table = BoneLodDistances();
	// Entry 1 at zero marks the shared table as not yet filled, so the first component with a
	// manager fills it and later ones skip the read.
	if (table != nullptr && (*table)[1] == 0.0f)
	{
		if (const Script::CArray* distances = Script::GetArray(kBoneLodDistancesArray))
			for (uint32_t i = 0; i < distances->GetSize() && i + 1 < kLodTableSize; ++i)
			{
				// Stored squared so that UpdateBoneLOD can compare without a square root: a
				// distance of 10 becomes 100. The array's first element goes to entry 1, and
				// elements beyond the table are dropped.
				const float d = distances->GetFloat(i);
				(*table)[i + 1] = d * d;
			}
	}

	uint32_t from = 0;
	if (params != nullptr && params->GetChecksum(D::kCopySkeletonFrom, &from))
	{
		// Dropped before the look-up, so a failed copy leaves the component without a skeleton and
		// not with the old one. The source object must already exist and have its skeleton.
		m_skeleton.reset();
		CCompositeObject* owner = GetObject();
		CBaseManager* manager = owner != nullptr ? owner->GetManager() : nullptr;
		auto* other = manager != nullptr ? dynamic_cast<CCompositeObject*>(manager->GetObjectByID(from)) : nullptr;
		auto* source =
		    other != nullptr ? dynamic_cast<CSkeletonComponent*>(other->GetComponent(kSkeletonComponentType)) : nullptr;
		if (source == nullptr || source->GetSkeleton() == nullptr)
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "copyskeletonfrom %08X: no such object with a skeleton; the component has no skeleton", from);
		else
			m_skeleton = std::make_unique<Gfx::CSkeleton>(*source->GetSkeleton());
		return;
	}

	m_skeleton.reset();
	const uint32_t name = Script::Lib::ReadChecksum(params, D::kSkeletonName, 0, Script::Lib::ENeed::Required);
	// A level object's skeleton is found among the assets of the object's package first, as its model is.
	const Script::CAssetContextScope context(GetObject() != nullptr ? GetObject()->GetAssetContext() : 0);
	// The look-up has to happen while the context above is in scope, or the object's own package
	// would not be searched first.
	const Ass::CAssetHandle asset = D::SkeletonAsset(*this, name);
	if (asset.GetData() != nullptr)
		m_skeleton = std::make_unique<Gfx::CSkeleton>(asset);
	if (m_skeleton != nullptr && Script::Lib::HasFlag(params, D::kNoHierarchicalScale))
		m_skeleton->SetFlags(m_skeleton->GetFlags() & ~D::kSkinPass);
	// Marks the kept-bone list as not yet worked out for the new skeleton, so the next
	// UpdateBoneLOD does not take it for current.
	m_lodLevel = kLodUnset;
}

void CSkeletonComponent::Finalize()
{
	CCompositeObject* owner = GetObject();
	// Kept as a plain pointer for UpdateBoneLOD, which treats null as an object that needs all its
	// bones. Has to run once the object's components are in place, as a missing one is not looked
	// for again.
	m_suspend = owner != nullptr ? owner->GetComponent(kSuspendComponentType) : nullptr;
}

// Takes the bone's position in the model, applies the model's scale, turns it by the object's
// matrix and adds the object's position. out is written in each case: for a bone that does not
// exist it gets the object's position and the result is false.
bool CSkeletonComponent::GetBoneWorldPosition(int bone, Mth::Vector* out) const
{
	Mth::Vector p(0.0f, 0.0f, 0.0f, 1.0f);
	const bool found = m_skeleton != nullptr && bone >= 0 && bone < m_skeleton->GetBoneCount();
	CCompositeObject* owner = GetObject();
	if (found)
	{
		m_skeleton->GetBoneVectorByIndex(bone, Mth::POS, &p);
		// The model is drawn at its scale, so its bones stand that much further out.
		const auto* model =
		    owner != nullptr ? dynamic_cast<const CModelComponent*>(owner->GetComponent(kModelComponentType)) : nullptr;
		if (model != nullptr && model->GetModel() != nullptr)
		{
			const Mth::Vector& scale = model->GetModel()->GetScale();
			// Scaled before the rotation, since the scale is along the model's own axes: a bone at
			// (0,1,0) under a scale of 2 stands at (0,2,0). That w is scaled too does no harm,
			// because it is set to 1 at the end.
			for (int i = 0; i < 4; ++i)
				p[i] *= scale[i];
		}
	}
	// Without an object there is no placement, so the position stays in model space.
	if (owner == nullptr)
	{
		*out = p;
		return found;
	}
	const Mth::Matrix& m = owner->GetMatrix();
	*out = owner->GetPos() + m[0] * p.x + m[1] * p.y + m[2] * p.z;
	out->w = 1.0f;
	return found;
}

bool CSkeletonComponent::GetBoneWorldPositionByName(uint32_t bone, Mth::Vector* out) const
{
	// An index of -1 fails the range check in GetBoneWorldPosition, which still fills out with the
	// fallback. The axis look-up by name works the same way.
	return GetBoneWorldPosition(m_skeleton != nullptr ? m_skeleton->GetBoneIndex(bone) : -1, out);
}

bool CSkeletonComponent::GetBoneWorldAxis(int bone, int axis, Mth::Vector* out) const
{
	// An axis outside 0 to 2 is read as 0, so 5 gives the x axis. This also keeps the write into
	// the row below within bounds.
	axis = axis < 0 || axis > 2 ? 0 : axis;
	Mth::Vector row(0.0f, 0.0f, 0.0f, 0.0f);
	row[axis] = 1.0f;
	const bool found = m_skeleton != nullptr && bone >= 0 && bone < m_skeleton->GetBoneCount();
	if (found)
		m_skeleton->GetBoneVectorByIndex(bone, axis, &row);
	// For a missing bone the row is still the plain unit axis, so the result is the object's own
	// axis. The model's scale is not applied, unlike for positions.
	const CCompositeObject* owner = GetObject();
	*out = owner != nullptr ? SkeletonComponentDetail::Rotate(row, owner->GetMatrix()) : row;
	return found;
}

bool CSkeletonComponent::GetBoneWorldAxisByName(uint32_t bone, int axis, Mth::Vector* out) const
{
	return GetBoneWorldAxis(m_skeleton != nullptr ? m_skeleton->GetBoneIndex(bone) : -1, axis, out);
}

bool CSkeletonComponent::GetBoneWorldQuat(uint32_t bone, Mth::Quat* out) const
{
	Mth::Matrix axes;
	bool any = false;
	for (int axis = 0; axis < 3; ++axis)
	{
		// The call comes before the || so that it runs for all three axes; otherwise the first
		// success would leave the other rows unfilled.
		any = GetBoneWorldAxisByName(bone, axis, &axes[axis]) || any;
		axes[axis].w = 0.0f;
	}
	*out = Mth::Quat(axes);
	return any;
}

// Keeps the bones whose own level does not exceed the given one, so a higher level means more
// bones. Three bones of levels 0, 1 and 2 at level 1 give the list 0, 1, 3, 4, where the last two
// are the entries n and n + 1 that follow the bones. The caller must have a skeleton.
void CSkeletonComponent::RebuildKeptBones(int32_t level)
{
	Gfx::CBoneIndexList& kept = m_skeleton->GetKeptBones();
	const int n = m_skeleton->GetBoneCount();
	kept.Clear();
	for (int bone = 0; bone < n; ++bone)
		if (level == kLodAllBones || m_skeleton->GetData()->GetLodLevel(bone) <= level)
			kept.Add(bone);
	kept.Add(n);
	kept.Add(n + 1);
}

void CSkeletonComponent::UpdateBoneLOD()
{
	// A list chosen by script is left alone until InitFromStructure sets up a skeleton asset again
	// or another call changes the level.
	if (m_skeleton == nullptr || m_lodLevel == kLodScripted)
		return;
	// m_lodLevel is not changed on this path, so the full list is rebuilt at each call.
	if (m_suspend == nullptr || m_lodLevel == kLodAllBones)
	{
		RebuildKeptBones(kLodAllBones);
		return;
	}
	int32_t end = m_maxLod < kLodHighest ? m_maxLod : kLodHighest;
	// Stays 0 when no camera is found, which exceeds no positive threshold and so gives the most
	// detailed level allowed.
	float distanceSqr = 0.0f;
	if (CCompositeObject* owner = GetObject())
	{
		CCompositeObjectManager* manager = owner->GetComponentManager();
		Mth::Vector camera;
		if (manager != nullptr && manager->Services().view.GetClosestCameraPosition(owner->GetPos(), &camera))
		{
			const Mth::Vector d = camera - owner->GetPos();
			distanceSqr = d.x * d.x + d.y * d.y + d.z * d.z;
		}
	}
	const std::array<float, kLodTableSize>* table = BoneLodDistances();
	// Climbs from the lowest level and stops at the first one whose distance is exceeded. With
	// levels 0 to 3 and distances of 30, 20 and 10, a camera 15 away has 225, which passes 900 and
	// 400 but exceeds 100 at level 3, so the result is 2. At 40 away, 1600 exceeds 900 at once and
	// leaves level 0.
	for (int32_t i = m_minLod + 1; table != nullptr && i <= end; ++i)
	{
		// The lowest level comes from the structure and may be negative or too large, so the index
		// is checked before the table is read.
		if (i >= 0 && static_cast<size_t>(i) < kLodTableSize && distanceSqr > (*table)[static_cast<size_t>(i)])
		{
			end = i - 1;
			break;
		}
	}
	// The list still fits the level, so it is not rebuilt.
	if (end == m_lodLevel)
		return;
	m_lodLevel = end;
	RebuildKeptBones(end);
}

// Reduces the list to bone 0 and the two entries after the last bone. This does not hold like a
// scripted list: UpdateBoneLOD may replace it as soon as it works out another level.
void CSkeletonComponent::SetRootBoneOnly()
{
	m_lodLevel = kLodRootOnly;
	if (m_skeleton == nullptr)
		return;
	Gfx::CBoneIndexList& kept = m_skeleton->GetKeptBones();
	const int n = m_skeleton->GetBoneCount();
	kept.Clear();
	kept.Add(0);
	kept.Add(n);
	kept.Add(n + 1);
}

// Keeps the bones whose names are not in the list. Only the named bones themselves drop out; their
// children stay unless named as well. Setting the scripted level stops UpdateBoneLOD from
// rebuilding the list.
void CSkeletonComponent::SetScriptedBones(std::span<const uint32_t> excluded)
{
	m_lodLevel = kLodScripted;
	if (m_skeleton == nullptr)
		return;
	Gfx::CBoneIndexList& kept = m_skeleton->GetKeptBones();
	kept.Clear();
	for (int bone = 0; bone < m_skeleton->GetBoneCount(); ++bone)
	{
		const uint32_t name = m_skeleton->GetData()->GetBoneName(bone);
		bool named = false;
		for (uint32_t other : excluded)
			named = named || other == name;
		if (!named)
			kept.Add(bone);
	}
}

bool CSkeletonComponent::SetBoneScaleMember(Script::CStruct* params)
{
	namespace D = SkeletonComponentDetail;
	const uint32_t bone = Script::Lib::ReadChecksum(params, D::kBone, 0, Script::Lib::ENeed::Required);
	const float value = Script::Lib::ReadFloat(params, D::kScale, 1.0f, Script::Lib::ENeed::Required);
	if (m_skeleton == nullptr)
		return false;
	const Mth::Vector scale(value, value, value, 0.0f);
	bool result = true;
	if (Script::Lib::HasFlag(params, D::kScaleOthers))
	{
		// Every bone outside the named bone's subtree; the named bone is looked up as the data does (0 when absent).
		const Gfx::CSkeletonData* data = m_skeleton->GetData();
		const int named = data->GetBoneIndex(bone);
		// Starts at 1, so bone 0 keeps its scale whatever bone is named.
		for (int i = 1; i < m_skeleton->GetBoneCount(); ++i)
			if (i != named && !data->IsAncestor(i, named))
				m_skeleton->SetBoneScaleByIndex(i, scale, true);
		m_skeleton->SetFlags(m_skeleton->GetFlags() | D::kCollapseAll);
	}
	else
	{
		// This path touches the named bone, and kScaleAlone switches off the third argument. The
		// branch above passes true there without looking at that flag.
		result = m_skeleton->SetBoneScale(bone, scale, !Script::Lib::HasFlag(params, D::kScaleAlone));
		if (Script::Lib::HasFlag(params, D::kForceUpdate))
			m_skeleton->SetFlags(m_skeleton->GetFlags() | D::kCollapseSubtrees);
	}
	// Comes last so that the update sees the scales and flags set above.
	if (Script::Lib::HasFlag(params, D::kForceUpdate))
		m_skeleton->UpdateMatrices();
	return result;
}

// Changes the data under the existing skeleton and keeps the CSkeleton object itself, so pointers
// from GetSkeleton stay valid. If the asset cannot be found, the old data remains and the result
// is false.
bool CSkeletonComponent::SwitchSkeletonData(uint32_t skeletonName)
{
	if (m_skeleton == nullptr)
		return false;
	const Ass::CAssetHandle asset = SkeletonComponentDetail::SkeletonAsset(*this, skeletonName);
	return asset.GetData() != nullptr && m_skeleton->SetSkeletonAsset(asset);
}

// Builds a world placement from the bone and the object, puts it with the velocities into a copy
// of the script's parameters and creates an object from them. Returns false if the bone, the
// component list or the skeleton is missing, and otherwise whether an object was made.
bool CSkeletonComponent::SpawnCompositeObjectMember(Script::CStruct* params)
{
	namespace D = SkeletonComponentDetail;
	using Script::Lib::ENeed;
	const uint32_t bone = Script::Lib::ReadChecksum(params, D::kBone, 0, ENeed::Required);
	const Script::CArray* components = Script::Lib::ReadArray(params, D::kComponents, ENeed::Required);
	const Script::CStruct* spawnParams = Script::Lib::ReadStructure(params, D::kParams, ENeed::Required);
	Mth::Vector vel = Script::Lib::ReadVector(params, D::kVel, Mth::Vector(0, 0, 0, 0), ENeed::Required);
	const Mth::Vector rotVel = Script::Lib::ReadVector(params, D::kRotVel, Mth::Vector(0, 0, 0, 0), ENeed::Required);
	const Mth::Vector offset = Script::Lib::ReadVector(params, D::kOffset, Mth::Vector(0, 0, 0, 1));
	const float factor = Script::Lib::ReadFloat(params, D::kVelFactor, 1.0f);
	CCompositeObject* owner = GetObject();
	Mth::Matrix boneMatrix;
	if (owner == nullptr || components == nullptr || m_skeleton == nullptr ||
	    !m_skeleton->GetBoneMatrix(bone, &boneMatrix))
		return false;

	const Mth::Matrix& orientation = owner->GetMatrix();
	// The velocity is turned by the object's matrix further down. Applying the inverse first
	// cancels that, so with this flag a velocity of (0,0,5) is meant in world axes, however the
	// object is turned.
	if (Script::Lib::Has(params, D::kAdjustVel))
		vel = D::Inverse(orientation).Transform(vel);

	// Added to the bone's position in model space, before the object's placement, so the offset
	// runs along the object's axes and not the bone's.
	boneMatrix[3].x += offset.x;
	boneMatrix[3].y += offset.y;
	boneMatrix[3].z += offset.z;
	// A quarter turn about the bone's x axis: y becomes the former z, z the negated former y.
	const Mth::Vector up = boneMatrix[1];
	boneMatrix[1] = boneMatrix[2];
	boneMatrix[2] = up * -1.0f;
	Mth::Matrix placement = orientation;
	placement[3] = owner->GetPos();
	placement[3].w = 1.0f;
	// With row vectors the left matrix applies first: from the bone to the model, then from the
	// model to the world.
	const Mth::Matrix world = boneMatrix * placement;

	Mth::Quat turn(world);
	// A quaternion and its negative are the same rotation, but only x, y and z are passed on. With
	// w made non-negative it can be recovered from the unit length: (0, -0.6, 0, -0.8) becomes (0,
	// 0.6, 0, 0.8).
	if (turn.w < 0.0f)
		turn = Mth::Quat(-turn.x, -turn.y, -turn.z, -turn.w);
	Script::CStruct spawn;
	// The script's parameters go in first, and the computed placement and velocities are added
	// after them.
	spawn.AppendStructure(spawnParams);
	spawn.AddVector(D::kPos, Mth::Vector(world[3].x, world[3].y, world[3].z, 1.0f));
	spawn.AddVector(D::kOrientation, turn.x, turn.y, turn.z);
	// Adds a share of the owner's motion to the launch velocity: an unturned owner moving at
	// (10,0,0) with factor 0.5 and vel (0,3,0) gives (5,3,0).
	spawn.AddVector(D::kVel, owner->GetVel() * factor + D::Rotate(vel, orientation));
	spawn.AddVector(D::kRotVel, D::Rotate(rotVel, orientation));

	CCompositeObjectManager* manager = owner->GetComponentManager();
	CCompositeObjectInstanceManager* instances = manager != nullptr ? manager->Managers().instances : nullptr;
	// When the pool exists its answer is final: if it cannot supply an instance, no ordinary
	// object is created in its place.
	if (instances != nullptr && instances->FindPool(D::kGameObj) != nullptr)
		return instances->CreateInstance(components, &spawn, 0, D::kGameObj, true) != nullptr;
	return manager != nullptr && manager->CreateCompositeObject(components, &spawn, true) != nullptr;
}

bool CComponentSkeletons::GetBoneMatrix(const CCompositeObject& object, uint32_t bone, Mth::Matrix* out)
{
	// Finding a component does not change the object; the look-up is only declared on a mutable one.
	auto* component =
	    dynamic_cast<CSkeletonComponent*>(const_cast<CCompositeObject&>(object).GetComponent(kSkeletonComponentType));
	// The matrix comes straight from the skeleton; the object's placement and the model's scale
	// are not applied here.
	return component != nullptr && component->GetSkeleton() != nullptr &&
	       component->GetSkeleton()->GetBoneMatrix(bone, out);
}

bool CComponentSkeletons::GetParentBoneName(const CCompositeObject& object, uint32_t bone, uint32_t* out)
{
	auto* component =
	    dynamic_cast<CSkeletonComponent*>(const_cast<CCompositeObject&>(object).GetComponent(kSkeletonComponentType));
	const Gfx::CSkeleton* skeleton = component != nullptr ? component->GetSkeleton() : nullptr;
	const Gfx::CSkeletonData* data = skeleton != nullptr ? skeleton->GetData() : nullptr;
	const int index = skeleton != nullptr ? skeleton->GetBoneIndex(bone) : -1;
	// A parent name of 0 means the bone has no parent and counts as a failure, in which case out
	// is left untouched.
	if (data == nullptr || index < 0 || index >= skeleton->GetBoneCount() || data->GetParentName(index) == 0)
		return false;
	*out = data->GetParentName(index);
	return true;
}

} // namespace Obj
