// The animation-tree component: the tree's life, its per-frame update and pose, and its member functions; and the
// animation-info and animation-preview components, whose named values active-value nodes read.
#include "objects/components/anim_tree_component.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "anim/anim_node_factory.h"
#include "anim/pose.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/fam_component.h"
#include "objects/components/model_component.h"
#include "objects/components/ragdoll_component.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/player.h"
#include "packages/cas_helpers.h"
#include "packages/cas_preloader.h"
#include "render/scene/skeleton.h"

namespace Obj
{

namespace AnimTreeComponentDetail
{
namespace
{

using Script::Lib::ENeed;

constexpr uint32_t kStructureKey = 0x5B8C6DC2;
constexpr uint32_t kDefaultCommandTarget = "DefaultCommandTarget"_crc;
constexpr uint32_t kNodeIds = 0xC050664C;
constexpr uint32_t kTreeOwnerMember = 0x956BA869;
constexpr uint32_t kAcceptedMember = 0x1CFC6FF8;
constexpr uint32_t kSampleMember = 0x17C2CE78;
constexpr uint32_t kDisplacementMember = 0x9E27C154;
constexpr uint32_t kPlayAnimMember = 0x4BF9501E;
constexpr uint32_t kStartBranch = 0x167F93A5;
constexpr uint32_t kDefaultPlayTree = 0x01DFE901;
constexpr uint32_t kMotionSourceType = 0x119E1C65;
constexpr uint32_t kPlainSourceKey = 0x1A3CDE1B;
constexpr uint32_t kPreviewValues = 0x28B39FD8;
constexpr uint32_t kPreviewSetValues = 0x31E7B8E1;
// The asset type (and preload key) of a model.
constexpr uint32_t kModelAssetType = 0x286A8D26;
constexpr uint32_t kInfoType = 0x5C8813FB;
constexpr uint32_t kInfoWalk = 0xEE9D468E;
constexpr uint32_t kInfoSetSource = 0x349D0A4D;
constexpr uint32_t kInfoClear = 0x1D9381FB;

// A name listed here also needs its case in CallMemberFunction, or the call falls through to the
// base class.
const Script::SMemberEntry kTreeMembers[] = {
    {"Anim_InitTree"_crc, kAnimTreeComponentType, nullptr},
    {"Anim_UninitTree"_crc, kAnimTreeComponentType, nullptr},
    {"Anim_Command"_crc, kAnimTreeComponentType, nullptr},
    {"Anim_UpdatePose"_crc, kAnimTreeComponentType, nullptr},
    {"Anim_Update"_crc, kAnimTreeComponentType, nullptr},
    {"Anim_Enable"_crc, kAnimTreeComponentType, nullptr},
    {kTreeOwnerMember, kAnimTreeComponentType, nullptr},
    {"Anim_PrintTree"_crc, kAnimTreeComponentType, nullptr},
    {"Anim_GetDefaultAnimName"_crc, kAnimTreeComponentType, nullptr},
    {"Anim_AnimNodeExists"_crc, kAnimTreeComponentType, nullptr},
    {"Anim_LoadAnims"_crc, kAnimTreeComponentType, nullptr},
    {kAcceptedMember, kAnimTreeComponentType, nullptr},
    {kSampleMember, kAnimTreeComponentType, nullptr},
    {kDisplacementMember, kAnimTreeComponentType, nullptr},
    {kPlayAnimMember, kAnimTreeComponentType, nullptr},
    {0, 0, nullptr},
};

const Script::SMemberEntry kPreviewMembers[] = {
    {kPreviewSetValues, kAnimPreviewComponentType, nullptr},
    {0, 0, nullptr},
};

const Script::SMemberEntry kInfoMembers[] = {
    {kInfoWalk, kAnimInfoComponentType, nullptr},
    {kInfoSetSource, kAnimInfoComponentType, nullptr},
    {kInfoClear, kAnimInfoComponentType, nullptr},
    {0, 0, nullptr},
};

// Null when the component has no object or the object has no manager. The callers treat that as
// the service being absent, so a component outside a managed object degrades instead of crashing.
const SObjectServices* ServicesOf(const CBaseComponent& component)
{
	const CCompositeObject* object = component.GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? &manager->Services() : nullptr;
}

// The animations a tree description names, looked up through its parameters: all loaded, or false at the first
// missing one.
bool AnimsLoaded(Anm::IAnimLibrary& library, const Anm::CNodeDesc& desc, int depth)
{
	// Two cases share this exit: a description nested too deeply counts as not loaded, while a
	// missing node at a permitted depth names no animation and so counts as loaded.
	if (depth > Anm::kMaxTreeDepth || desc.node == nullptr)
		return depth <= Anm::kMaxTreeDepth;
	uint32_t anim = 0;
	if (desc.GetChecksum("anim"_crc, &anim) && library.GetAnimAsset(anim, false) == nullptr)
		return false;
	for (const Script::CComponent* c = desc.node->GetHead(); c != nullptr; c = c->next)
	{
		if (c->GetType() == Script::ESymbolType::Structure && c->value.structure != nullptr)
		{
			// Nested descriptions are searched with the same tree parameters, so a name supplied
			// by the caller resolves at the deeper levels too. The depth limit also ends the walk
			// should a structure contain itself.
			if (!AnimsLoaded(library, {c->value.structure, desc.treeParams, desc.inherited}, depth + 1))
				return false;
		}
		else if (c->GetType() == Script::ESymbolType::Array && c->value.array != nullptr)
		{
			const Script::CArray* array = c->value.array;
			for (uint32_t i = 0; i < array->GetSize(); ++i)
				if (Script::CStruct* element = array->GetStructure(i))
					if (!AnimsLoaded(library, {element, desc.treeParams, desc.inherited}, depth + 1))
						return false;
		}
	}
	return true;
}

} // namespace
} // namespace AnimTreeComponentDetail

// ---- CAnimTreeComponent

// The object goes with its tags: the animation tag is left in them.
CAnimTreeComponent::~CAnimTreeComponent()
{
	// With the tag zeroed first, DestroyTree skips the removal of the animation tag from the
	// object.
	m_animTag = 0;
	DestroyTree();
}

std::span<const Script::SMemberEntry> CAnimTreeComponent::MemberTable()
{
	return AnimTreeComponentDetail::kTreeMembers;
}

Anm::IAnimLibrary* CAnimTreeComponent::Library() const
{
	const SObjectServices* services = AnimTreeComponentDetail::ServicesOf(*this);
	return services != nullptr ? services->animLibrary : nullptr;
}

// Callers get a usable reference in either case: without a pad service the shared null pads stand
// in.
Anm::IAnimPads& CAnimTreeComponent::GetPads()
{
	const SObjectServices* services = AnimTreeComponentDetail::ServicesOf(*this);
	return services != nullptr && services->animPads != nullptr ? *services->animPads : Anm::NullAnimPads();
}

// Without a cutscene pose service or an object the blend is 0, the same answer as for an object
// that no cutscene affects.
float CAnimTreeComponent::GetCutsceneBlend()
{
	const SObjectServices* services = AnimTreeComponentDetail::ServicesOf(*this);
	const CCompositeObject* object = GetObject();
	if (services == nullptr || services->cutscenePoses == nullptr || object == nullptr)
		return 0.0f;
	return services->cutscenePoses->GetBlend(object->GetId());
}

// Needs the skeleton as well as the service, since the pose is sampled for that skeleton's bones.
// When one of them is missing the result is false and the pose is left untouched.
bool CAnimTreeComponent::SampleCutscenePose(Anm::CPoseBuffer& pose)
{
	const SObjectServices* services = AnimTreeComponentDetail::ServicesOf(*this);
	const CCompositeObject* object = GetObject();
	const Gfx::CSkeletonData* skeleton = GetSkeletonData();
	if (services == nullptr || services->cutscenePoses == nullptr || object == nullptr || skeleton == nullptr)
		return false;
	return services->cutscenePoses->SamplePose(object->GetId(), *skeleton, pose);
}

Anm::IAnimRagdoll* CAnimTreeComponent::GetRagdoll()
{
	CCompositeObject* object = GetObject();
	return object != nullptr ? dynamic_cast<Anm::IAnimRagdoll*>(object->GetComponent(kRagdollComponentTypeId))
	                         : nullptr;
}

Anm::CPosePass* CAnimTreeComponent::Pass() const
{
	const SObjectServices* services = AnimTreeComponentDetail::ServicesOf(*this);
	return services != nullptr ? services->posePass : nullptr;
}

// The object's model component; null without one, and while the object is being destroyed (its components go one
// by one then, and the model's values go with it).
CModelComponent* CAnimTreeComponent::Model() const
{
	CCompositeObject* object = GetObject();
	if (object == nullptr || (object->GetState() & CCompositeObject::kStateBeingDestroyed) != 0)
		return nullptr;
	return dynamic_cast<CModelComponent*>(object->GetComponent(kModelComponentType));
}

void CAnimTreeComponent::PublishTension(const float* values)
{
	if (CModelComponent* model = Model())
		model->SetTensionValues(values);
}

Anm::INetRagdollFeed* CAnimTreeComponent::GetNetRagdollFeed()
{
	// The feed is given the current real time before it is handed out, so what a node reads from
	// it is judged against this moment and not against the previous request.
	m_capturedPoses.SetNow(m_clock.RealTimeMs());
	return &m_capturedPoses;
}

void CAnimTreeComponent::PublishCapturedPose(const Anm::CPoseBuffer& pose)
{
	const Gfx::CSkeletonData* skeleton = GetSkeletonData();
	m_capturedPoses.Publish(pose, skeleton != nullptr ? static_cast<size_t>(skeleton->GetBoneCount()) : 0);
}

std::span<Anm::CPoseSnapshot> CAnimTreeComponent::GetPoseSnapshots()
{
	// Allocated on the first request, so objects whose trees take no snapshots do not pay for the
	// array. DestroyTree leaves it alone, so snapshots outlast a change of tree.
	if (!m_poseSnapshots)
		m_poseSnapshots = std::make_unique<std::array<Anm::CPoseSnapshot, kPoseSnapshotCount>>();
	return *m_poseSnapshots;
}

Anm::IVoiceLoudness* CAnimTreeComponent::FindVoiceLoudness()
{
	CCompositeObject* object = GetObject();
	return object != nullptr ? dynamic_cast<CFAMComponent*>(object->GetComponent(kFAMComponentType)) : nullptr;
}

// An object that is not a player answers 0, which cannot be told from a player whose index is 0.
int CAnimTreeComponent::GetObjectIndex() const
{
	const auto* player = dynamic_cast<const CPlayer*>(GetObject());
	return player != nullptr ? player->GetIndex() : 0;
}

bool CAnimTreeComponent::GetLocalNetPlayerPosition(Mth::Vector* out)
{
	const SObjectServices* services = AnimTreeComponentDetail::ServicesOf(*this);
	return services != nullptr && services->view.GetLocalNetPlayerPosition(out);
}

void CAnimTreeComponent::SetObjectPosition(const Mth::Vector& position)
{
	if (CCompositeObject* object = GetObject())
		object->SetPos(position);
}

void CAnimTreeComponent::SetSkeletonOverrideMatrix(const Mth::Matrix& matrix)
{
	if (CSkeletonComponent* skeleton = Skeleton(); skeleton != nullptr && skeleton->GetSkeleton() != nullptr)
		skeleton->GetSkeleton()->SetOverrideMatrix(matrix);
}

void CAnimTreeComponent::WithdrawTension(const float* values)
{
	if (CModelComponent* model = Model())
		model->ClearTensionValues(values);
}

// Uses the component cached by Finalize; before that it looks the component up on the object,
// without caching it, so the skeleton can be reached during initialization too.
CSkeletonComponent* CAnimTreeComponent::Skeleton() const
{
	CBaseComponent* component = m_skeletonComponent;
	if (component == nullptr && GetObject() != nullptr)
		component = GetObject()->GetComponent(kSkeletonComponentType);
	return dynamic_cast<CSkeletonComponent*>(component);
}

void CAnimTreeComponent::InitFromStructure(Script::CStruct* params)
{
	if (params == nullptr)
		return;
	params->GetChecksum(AnimTreeComponentDetail::kStructureKey, &m_structureKey);
	params->GetChecksum(AnimTreeComponentDetail::kDefaultCommandTarget, &m_defaultTarget);
}

void CAnimTreeComponent::Finalize()
{
	if (GetObject() != nullptr)
		m_skeletonComponent = GetObject()->GetComponent(kSkeletonComponentType);
}

void CAnimTreeComponent::OnObjectKilled() { DestroyTree(); }

// The root goes first, while the list of named nodes still stands, so a node that unregisters
// during its destruction still finds its entry. The tag is taken off the object if one is set, and
// the sync values are dropped so that the next tree starts from 0. Calling it without a tree is
// harmless.
void CAnimTreeComponent::DestroyTree()
{
	m_root.reset();
	m_namedNodes.clear();
	if (m_animTag != 0 && GetObject() != nullptr)
		Anm::ClearObjectAnimTag(*GetObject());
	m_animTag = 0;
	m_namedFloats.clear();
}

// The previous tag is taken off first, because tag sets share one key on the object. The new tag
// is remembered even when the table has no entry for it; the result says whether tags were really
// added.
bool CAnimTreeComponent::SetAnimTag(uint32_t tag)
{
	if (GetObject() == nullptr)
		return false;
	if (m_animTag != 0)
		Anm::ClearObjectAnimTag(*GetObject());
	m_animTag = tag;
	return Anm::SetObjectAnimTag(tag, *GetObject());
}

// Ignores a tag that is no longer the current one. If A was set and then replaced by B, a late
// ClearAnimTag(A) leaves B in place.
void CAnimTreeComponent::ClearAnimTag(uint32_t tag)
{
	if (tag == 0 || tag != m_animTag)
		return;
	if (GetObject() != nullptr)
		Anm::ClearObjectAnimTag(*GetObject());
	m_animTag = 0;
}

bool CAnimTreeComponent::InitTree(Script::CStruct* tree, Script::CStruct* params, std::span<const uint32_t> ids,
                                  const char* label, std::string* fault)
{
	DestroyTree();
	// The ids must be listed before the nodes are created: RegisterNamedNode fills existing
	// entries and adds none, so a node whose id is missing from `ids` cannot be reached by name or
	// by Command.
	for (uint32_t id : ids)
		m_namedNodes.emplace_back(id, nullptr);
	std::string why;
	if (Library() == nullptr)
		why = std::string(label) + ": animation is not available to this object";
	else if (tree == nullptr)
		why = std::string(label) + ": no tree structure";
	else
		m_root = Anm::CreateAnimNode(*this, {tree, params, nullptr}, label, &why);
	// Wakes the component on success and on refusal alike.
	Suspend(false);
	if (m_root != nullptr)
		return true;
	// A refused tree leaves no names behind, so a later Command finds no node and returns false.
	m_namedNodes.clear();
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "animation tree refused: %s", why.c_str());
	if (fault != nullptr)
		*fault = why;
	// The object keeps its bind pose.
	if (CSkeletonComponent* skeleton = Skeleton(); skeleton != nullptr && skeleton->GetSkeleton() != nullptr)
		skeleton->GetSkeleton()->UpdateMatrices();
	return false;
}

void CAnimTreeComponent::Update()
{
	const SObjectServices* services = AnimTreeComponentDetail::ServicesOf(*this);
	// Without services the time step is 0, which UpdateTree takes as nothing to do.
	UpdateTree(services != nullptr ? services->models.FrameTime() : 0.0f);
}

void CAnimTreeComponent::UpdateTree(float dt)
{
	// A zero step leaves m_visible as it was and builds no pose, so the skeleton keeps its last
	// matrices.
	if (dt == 0.0f)
		return;
	const CCompositeObject* object = GetObject();
	// Disabling or hiding the object stops the drawing pose but not the tree: the root is still
	// updated, so its timers keep running and the animation is in the right place when the object
	// shows again.
	m_visible = m_enabled && (object == nullptr || !object->IsHidden());
	if (m_root != nullptr)
		m_root->Update(dt);
	// Motion-extracted sources move the object: their pose is built even while it is not worth drawing.
	if (m_visible || m_motionSources > 0)
		UpdatePose();
}

// Moves and turns the object by the two extra slots that follow the bones in the pose: slot n
// holds the movement, slot n + 1 the turn. With 50 bones these are slots 50 and 51, so a buffer
// with fewer than 52 weights is left unused. A weight of 0 skips its slot.
void CAnimTreeComponent::ApplyRootMotion(const Anm::CPoseBuffer& pose, int boneCount)
{
	CCompositeObject* object = GetObject();
	const auto n = static_cast<size_t>(boneCount);
	if (object == nullptr || n + 1 >= pose.boneWeights.size())
		return;
	// Rotates v as q * v * conjugate(q). The conjugate equals the inverse only for a unit
	// quaternion, so q has to be normalized.
	auto turnBy = [](const Mth::Quat& q, const Mth::Vector& v)
	{
		Mth::Quat r = q;
		r.Multiply(Mth::Quat(v.x, v.y, v.z, 0.0f));
		r.Multiply(Mth::Quat(-q.x, -q.y, -q.z, q.w));
		return Mth::Vector(r.x, r.y, r.z, 0.0f);
	};
	if (const float w = pose.boneWeights[n]; w != 0.0f)
	{
		Mth::Quat blend;
		// The weight scales both parts: at 0.5 the slot's rotation is taken half way from the
		// default quaternion, and a translation of (0, 0, 4) counts as (0, 0, 2) before it is
		// rotated.
		Mth::Slerp(blend, Mth::Quat(), pose.rotations[n], w);
		const Mth::Vector& t = pose.translations[n];
		const Mth::Vector local = turnBy(blend, Mth::Vector(t.x * w, t.y * w, t.z * w, 0.0f));
		const Mth::Matrix& m = object->GetMatrix();
		Mth::Vector pos = object->GetPos();
		// Local axes are the rows of the object's matrix. If row 2 is (1, 0, 0), a local movement
		// of 2 along z adds 2 to the world x. The move uses the matrix as it stands before the
		// turn below.
		for (int c = 0; c < 3; ++c)
			pos[c] += local.x * m[0][c] + local.y * m[1][c] + local.z * m[2][c];
		object->SetPos(pos);
	}
	if (const float w = pose.boneWeights[n + 1]; w != 0.0f)
	{
		Mth::Quat blend;
		Mth::Slerp(blend, Mth::Quat(), pose.rotations[n + 1], w);
		Mth::Matrix turn;
		blend.GetMatrix(turn);
		// Both matrices take the same turn, so the display matrix does not fall behind the
		// object's own.
		object->SetMatrix(turn * object->GetMatrix());
		object->SetDisplayMatrix(turn * object->GetDisplayMatrix());
	}
}

// Builds the bone matrices from this object's tree, or from the tree of the object set as tree
// owner. Returns false when the skeleton, the pose pass, a root or the pose itself is missing, and
// otherwise whatever the skeleton reports.
bool CAnimTreeComponent::UpdatePose()
{
	CSkeletonComponent* skeletonComponent = Skeleton();
	Gfx::CSkeleton* skeleton = skeletonComponent != nullptr ? skeletonComponent->GetSkeleton() : nullptr;
	Anm::CPosePass* pass = Pass();
	if (skeleton == nullptr || pass == nullptr)
		return false;
	// Comes before the pose is built, because the nodes ask GetKeptBones which bones to sample and
	// this step brings that list up to date.
	skeletonComponent->UpdateBoneLOD();
	Anm::CBaseAnimNode* root = m_root.get();
	CAnimTreeComponent* owner = this;
	// The other object is looked up by id on each call instead of being held by pointer, so an
	// owner that has gone away is noticed. There is no fallback to this object's own tree: without
	// the owner or its component no pose is built.
	if (m_hasTreeOwner)
	{
		const CCompositeObject* object = GetObject();
		const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
		auto* other =
		    manager != nullptr ? dynamic_cast<CCompositeObject*>(manager->GetObjectByID(m_treeOwner)) : nullptr;
		owner =
		    other != nullptr ? dynamic_cast<CAnimTreeComponent*>(other->GetComponent(kAnimTreeComponentType)) : nullptr;
		root = owner != nullptr ? owner->m_root.get() : nullptr;
	}
	if (root == nullptr)
		return false;
	// The pose is built over this object's skeleton whichever tree supplies it.
	Anm::CPoseBuffer* pose = pass->BuildPose(*this, *root);
	bool built = false;
	if (pose != nullptr)
	{
		// Root motion and bone matrices both read the pose, so they come before EndJobPass. The
		// pass is ended even when BuildPose returned null; the early returns above leave before it
		// is used.
		ApplyRootMotion(*pose, pass->GetBoneCount());
		built = skeleton->BuildBoneMatrices(pose->rotations, pose->translations, nullptr);
	}
	pass->EndJobPass();
	return built;
}

// Searches from the back, as registering and unregistering do, so with a repeated id they agree on
// the last entry. Null means either an id that was not listed or one whose node does not exist at
// the moment.
Anm::CBaseAnimNode* CAnimTreeComponent::FindNamedNode(uint32_t id) const
{
	for (auto it = m_namedNodes.rbegin(); it != m_namedNodes.rend(); ++it)
		if (it->first == id)
			return it->second;
	return nullptr;
}

bool CAnimTreeComponent::Command(uint32_t target, uint32_t command, Script::CStruct* params, Script::CScript* script)
{
	Anm::CBaseAnimNode* node = FindNamedNode(target);
	if (node == nullptr)
		return false;
	// Stands in for missing parameters, so a node's handler is given a structure even when the
	// caller passed none.
	Script::CStruct empty;
	return node->CallMemberFunction(command, params != nullptr ? params : &empty, script);
}

// Packs the arguments into the two-level structure of a start-branch command: the outer one names
// the tree and its blend time, the nested "params" fills in that tree's timer, animation, speed
// and source type. Returns false when no live node is registered under `target`.
bool CAnimTreeComponent::PlayAnim(uint32_t anim, bool cycle, bool plainSource, uint32_t target, uint32_t timerId,
                                  uint32_t tree, float blendDuration, float speed)
{
	Script::CStruct command;
	command.AddChecksum("tree"_crc, tree);
	command.AddFloat("blendduration"_crc, blendDuration);
	auto* nested = new Script::CStruct;
	nested->AddChecksum("timer_type"_crc, cycle ? "cycle"_crc : "play"_crc);
	nested->AddChecksum("timer_id"_crc, timerId);
	nested->AddChecksum("anim_name"_crc, anim);
	nested->AddFloat("speed"_crc, speed);
	nested->AddChecksum("source_type"_crc, plainSource ? "source"_crc : AnimTreeComponentDetail::kMotionSourceType);
	command.AddStructurePointer("params"_crc, nested);
	return Command(target, AnimTreeComponentDetail::kStartBranch, &command, nullptr);
}

// ---- Anm::IAnimTreeOwner

const Gfx::CSkeletonData* CAnimTreeComponent::GetSkeletonData() const
{
	const CSkeletonComponent* skeleton = Skeleton();
	return skeleton != nullptr && skeleton->GetSkeleton() != nullptr ? skeleton->GetSkeleton()->GetData() : nullptr;
}

const Gfx::CBoneIndexList* CAnimTreeComponent::GetKeptBones() const
{
	// Before its first level-of-detail step the skeleton keeps no list yet (a kept list always holds the two extra
	// slots): every bone is sampled then, as when a tree samples while it is built.
	const CSkeletonComponent* skeleton = Skeleton();
	const Gfx::CBoneIndexList* kept =
	    skeleton != nullptr && skeleton->GetSkeleton() != nullptr ? &skeleton->GetSkeleton()->GetKeptBones() : nullptr;
	return kept != nullptr && kept->count > 0 ? kept : nullptr;
}

Anm::IAnimLibrary& CAnimTreeComponent::GetAnimLibrary()
{
	// Trees are only built with a library (InitTree refuses them otherwise), and only their nodes ask.
	return *Library();
}

float CAnimTreeComponent::GetAnimDuration(uint32_t anim)
{
	Anm::IAnimLibrary* library = Library();
	Gfx::CBonedAnimFrameData* frames = library != nullptr ? library->GetAnimAsset(anim, false) : nullptr;
	// An animation that cannot be found counts as 1.0 long, which keeps a caller that divides by
	// the duration away from zero.
	return frames != nullptr ? frames->GetDuration() : 1.0f;
}

// An id that InitTree was not given is ignored. A second node with the same id takes the entry
// over from the first.
void CAnimTreeComponent::RegisterNamedNode(uint32_t id, Anm::CBaseAnimNode* node)
{
	for (auto it = m_namedNodes.rbegin(); it != m_namedNodes.rend(); ++it)
		if (it->first == id)
		{
			it->second = node;
			return;
		}
}

void CAnimTreeComponent::UnregisterNamedNode(uint32_t id, Anm::CBaseAnimNode* node)
{
	for (auto it = m_namedNodes.rbegin(); it != m_namedNodes.rend(); ++it)
		if (it->first == id)
		{
			// The entry is cleared just when it still points to this node. When a new branch has
			// registered the same id before the old one is destroyed, the old node's farewell must
			// not remove the new one. The entry itself stays, so the id can be registered again.
			if (it->second == node)
				it->second = nullptr;
			return;
		}
}

// A key that has not been set reads as 0, so callers cannot tell it from a stored 0.
float CAnimTreeComponent::GetSyncValue(uint32_t key)
{
	for (const auto& [name, value] : m_namedFloats)
		if (name == key)
			return value;
	return 0.0f;
}

void CAnimTreeComponent::SetSyncValue(uint32_t key, float value)
{
	for (auto& entry : m_namedFloats)
		if (entry.first == key)
		{
			entry.second = value;
			return;
		}
	m_namedFloats.emplace_back(key, value);
}

uint32_t CAnimTreeComponent::GetDefaultAnimName() const
{
	const Gfx::CSkeletonData* skeleton = GetSkeletonData();
	// Without a skeleton the suffix is applied to 0, so the result is then a name that belongs to
	// no particular skeleton.
	return Crc::ExtendChecksum(skeleton != nullptr ? skeleton->GetName() : 0u, "_default");
}

Anm::CActiveValueSource* CAnimTreeComponent::FindActiveValueSource(uint32_t name)
{
	auto* info = GetObject() != nullptr
	                 ? dynamic_cast<CAnimInfoComponent*>(GetObject()->GetComponent(kAnimInfoComponentType))
	                 : nullptr;
	Anm::CActiveValueSource* source = info != nullptr ? info->Find(name) : nullptr;
	// The built-in bearing is a fallback: a source of the same name in the object's animation-info
	// component takes precedence.
	if (source == nullptr && name == m_cameraBearing.GetName())
		source = &m_cameraBearing;
	return source;
}

uint32_t CAnimTreeComponent::CCameraBearingSource::GetName() const { return "camera_bearing"_crc; }

float CAnimTreeComponent::CCameraBearingSource::ComputeValue()
{
	const CCompositeObject* object = m_owner.GetObject();
	const SObjectServices* services = AnimTreeComponentDetail::ServicesOf(m_owner);
	Mth::Vector camera;
	// No camera gives 0, the same value as a camera straight ahead.
	if (object == nullptr || services == nullptr || !services->view.GetCurrentCameraPosition(&camera))
		return 0.0f;
	// The camera's offset in the object's own frame: across is along its +x row, ahead along its +z row.
	const Mth::Vector& pos = object->GetPos();
	const Mth::Matrix& m = object->GetMatrix();
	const float d[3] = {camera[0] - pos[0], camera[1] - pos[1], camera[2] - pos[2]};
	const float across = d[0] * m[0][0] + d[1] * m[0][1] + d[2] * m[0][2];
	const float ahead = d[0] * m[2][0] + d[1] * m[2][1] + d[2] * m[2][2];
	// A camera exactly on the object's up axis has no bearing; 0 is returned for it.
	if (across == 0.0f && ahead == 0.0f)
		return 0.0f;
	// Degrees from -180 to 180: 0 straight ahead, 90 on the +x side, -90 on the other. With an
	// unrotated object and the camera offset by (3, 5, 3), across and ahead are both 3 and the
	// result is 45; the height plays no part.
	return std::atan2(across, ahead) * (180.0f / 3.14159265f);
}

uint64_t CAnimTreeComponent::GetFrameCount() const
{
	const SObjectServices* services = AnimTreeComponentDetail::ServicesOf(*this);
	return services != nullptr ? services->frameTimer.GetPresentCount() : 0;
}

Script::CStruct* CAnimTreeComponent::FindGlobalStructure(uint32_t name) { return Script::GetStructure(name); }

Script::CArray* CAnimTreeComponent::FindGlobalArray(uint32_t name) { return Script::GetArray(name); }

int32_t CAnimTreeComponent::GetGlobalInteger(uint32_t name) { return Script::GetInteger(name); }

// ---- Member functions

bool CAnimTreeComponent::InitTreeMember(Script::CStruct* params)
{
	Script::CStruct* tree = nullptr;
	uint32_t treeName = 0;
	std::string label = "animation tree";
	// "tree" may be a structure given in place or the name of a global one. A name is added to the
	// label in hexadecimal, so that a refusal in the log tells which tree was meant. If neither
	// yields a structure, InitTree refuses the null tree.
	if (params == nullptr || !params->GetStructure("tree"_crc, &tree))
	{
		if (params != nullptr && params->GetChecksum("tree"_crc, &treeName))
		{
			tree = Script::GetStructure(treeName);
			char text[32];
			std::snprintf(text, sizeof(text), " 0x%08X", treeName);
			label += text;
		}
	}
	std::vector<uint32_t> ids;
	if (const Script::CArray* array = Script::Lib::ReadArray(params, AnimTreeComponentDetail::kNodeIds))
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			ids.push_back(static_cast<uint32_t>(array->GetChecksum(i)));
	Script::CStruct* treeParams = Script::Lib::ReadStructure(params, "params"_crc);
	// Read before the tree is built, so the default target is changed even when the tree is then
	// refused.
	if (params != nullptr)
		params->GetChecksum(AnimTreeComponentDetail::kDefaultCommandTarget, &m_defaultTarget);
	return InitTree(tree, treeParams, ids, label.c_str());
}

bool CAnimTreeComponent::CommandMember(Script::CStruct* params, Script::CScript* script)
{
	// A call without "target" goes to the default target, which comes from the component's own
	// parameters or from the last Anim_InitTree that named one.
	const uint32_t target = Script::Lib::ReadChecksum(params, "target"_crc, m_defaultTarget);
	uint32_t command = 0;
	if (params == nullptr || !params->GetChecksum("command"_crc, &command, true))
		return false;
	return Command(target, command, Script::Lib::ReadStructure(params, "params"_crc), script);
}

bool CAnimTreeComponent::LoadAnimsMember(Script::CStruct* params)
{
	Script::CStruct* tree = Script::Lib::ReadStructure(params, "tree"_crc, Script::Lib::ENeed::Required);
	Anm::IAnimLibrary* library = Library();
	if (tree == nullptr || library == nullptr)
		return false;
	// Walks the description without building a tree, so a script can ask whether a tree's
	// animations are ready before it initializes one.
	return AnimTreeComponentDetail::AnimsLoaded(*library,
	                                            {tree, Script::Lib::ReadStructure(params, "params"_crc), nullptr}, 0);
}

bool CAnimTreeComponent::SampleMember(Script::CStruct* params)
{
	const std::optional<uint32_t> anim = Script::Lib::UnnamedChecksum(params);
	const std::optional<int32_t> count = Script::Lib::UnnamedInteger(params);
	Anm::IAnimLibrary* library = Library();
	if (!anim || !count || library == nullptr || GetSkeletonData() == nullptr)
		return false;
	Anm::CAnimSource source(*library);
	source.SetAnim(this, *anim);
	auto pose = std::make_unique<Anm::CPoseBuffer>();
	// The samples are thrown away; the call exercises the sampling alone. A count of zero or less
	// samples nothing and still succeeds.
	for (int32_t i = 0; i < *count; ++i)
		source.Sample(*pose, 0.0f);
	return true;
}

bool CAnimTreeComponent::DisplacementMember(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t anim = Script::Lib::ReadChecksum(params, "anim"_crc, 0, Script::Lib::ENeed::Required);
	Anm::IAnimLibrary* library = Library();
	if (anim == 0 || library == nullptr || GetSkeletonData() == nullptr)
		return false;
	Anm::CAnimSource source(*library);
	source.SetAnim(this, anim);
	auto start = std::make_unique<Anm::CPoseBuffer>();
	auto end = std::make_unique<Anm::CPoseBuffer>();
	source.Sample(*start, 0.0f);
	source.Sample(*end, 1.0f);
	// The straight-line distance between the first slot's translations at the two samples, not the
	// length of the path: from (0, 0, 0) to (3, 0, 4) gives 5, and a movement that returns to its
	// start gives 0. It reaches the caller through the script's results.
	const Mth::Vector a = start->translations[0];
	const Mth::Vector b = end->translations[0];
	const Mth::Vector d(b.x - a.x, b.y - a.y, b.z - a.z, 0.0f);
	Script::Lib::CResults(script).AddFloat("displacement"_crc, d.Length());
	return false;
}

bool CAnimTreeComponent::PlayAnimMember(Script::CStruct* params)
{
	uint32_t tree = AnimTreeComponentDetail::kDefaultPlayTree;
	if (params != nullptr)
		params->GetChecksum("tree"_crc, &tree);
	// The plain source is chosen when its key is given as 0; left out, the value is 1 and the
	// motion source is used. The other defaults address the node "body" with the timer
	// "bodytimer", blend over 0.2 and play at speed 1.
	return PlayAnim(Script::Lib::ReadChecksum(params, "anim"_crc, 0), Script::Lib::HasFlag(params, "cycle"_crc),
	                Script::Lib::ReadInteger(params, AnimTreeComponentDetail::kPlainSourceKey, 1) == 0,
	                Script::Lib::ReadChecksum(params, "target"_crc, "body"_crc),
	                Script::Lib::ReadChecksum(params, "timerid"_crc, "bodytimer"_crc), tree,
	                Script::Lib::ReadFloat(params, "blendduration"_crc, 0.2f),
	                Script::Lib::ReadFloat(params, "speed"_crc, 1.0f));
}

// Answers 1 for success and 0 for failure; names without a case here go to the base class.
int CAnimTreeComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	namespace D = AnimTreeComponentDetail;
	switch (name)
	{
	case "Anim_InitTree"_crc:
		return InitTreeMember(params) ? 1 : 0;
	case "Anim_UninitTree"_crc:
		if (m_root == nullptr)
			return 0;
		DestroyTree();
		return 1;
	case "Anim_Command"_crc:
		return CommandMember(params, script) ? 1 : 0;
	case "Anim_UpdatePose"_crc:
		// With "ifdisabled" the call does nothing while the component is enabled, since the
		// regular update builds the pose then.
		if (Script::Lib::HasFlag(params, "ifdisabled"_crc) && m_enabled)
			return 0;
		UpdatePose();
		return 1;
	case "Anim_Update"_crc:
		// A complete update by the current frame time, so it advances the tree in addition to the
		// regular per-frame update.
		Update();
		return 1;
	case "Anim_Enable"_crc:
		// Enabling is the default; the "off" flag disables.
		m_enabled = !Script::Lib::HasFlag(params, "off"_crc);
		return 1;
	case D::kTreeOwnerMember:
	{
		uint32_t object = 0;
		if (params == nullptr || !params->GetChecksum("object"_crc, &object, true))
			return 0;
		// From here on UpdatePose takes its pose from that object's tree, and none of these member
		// functions switches back. The id is not checked now, so the owner may be created later.
		// The component is woken because it may have no tree of its own to keep it running.
		m_treeOwner = object;
		m_hasTreeOwner = true;
		Suspend(false);
		return 1;
	}
	case "Anim_PrintTree"_crc:
	// Accepted without effect, so scripts that call them carry on.
	case D::kAcceptedMember:
		return 1;
	case "Anim_GetDefaultAnimName"_crc:
		Script::Lib::CResults(script).AddChecksum("DefaultAnimName"_crc, GetDefaultAnimName());
		return 1;
	case "Anim_AnimNodeExists"_crc:
		return FindNamedNode(Script::Lib::ReadChecksum(params, "id"_crc, 0, Script::Lib::ENeed::Required)) != nullptr
		           ? 1
		           : 0;
	case "Anim_LoadAnims"_crc:
		return LoadAnimsMember(params) ? 1 : 0;
	case D::kSampleMember:
		return SampleMember(params) ? 1 : 0;
	case D::kDisplacementMember:
		return DisplacementMember(params, script) ? 1 : 0;
	case D::kPlayAnimMember:
		return PlayAnimMember(params) ? 1 : 0;
	default:
		return CBaseComponent::CallMemberFunction(name, params, script);
	}
}

// ---- CAnimPreviewComponent

CAnimPreviewComponent::~CAnimPreviewComponent() = default;

std::span<const Script::SMemberEntry> CAnimPreviewComponent::MemberTable()
{
	return AnimTreeComponentDetail::kPreviewMembers;
}

void CAnimPreviewComponent::InitFromStructure(Script::CStruct* params)
{
	// Initializing again destroys the earlier sources, so pointers to them must not be used
	// afterwards.
	m_sources.clear();
	if (const Script::CArray* names = Script::Lib::ReadArray(params, AnimTreeComponentDetail::kPreviewValues))
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			m_sources.push_back(
			    std::make_unique<Anm::CPreviewActiveValueSource>(static_cast<uint32_t>(names->GetChecksum(i))));
	const char* model = nullptr;
	if (params == nullptr || !params->GetString("preload_model"_crc, &model))
		return;
	CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	PakMan::CPakLoader* loader = manager != nullptr ? manager->Services().pakLoader : nullptr;
	// The preloader is made once and reused. A failed allocation yields null and ends in the same
	// branch below as a missing package loader.
	if (m_preloader == nullptr && loader != nullptr)
		m_preloader.reset(new (std::nothrow) Cas::CSyncAssetPreloader(*loader));
	if (m_preloader == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the package loader",
		                     "AnimPreview does not preload its model");
		return;
	}
	std::string path = model;
	Cas::MakeModelPath(model, path);
	// The cast to unsigned char is required: tolower is undefined for negative values, which a
	// plain char can hold.
	for (char& c : path)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	m_preloader->Preload(object->GetAssetContext(), AnimTreeComponentDetail::kModelAssetType, path.c_str(), nullptr, 0,
	                     Cas::kLoadOnly);
}

void CAnimPreviewComponent::OnObjectKilled()
{
	// The model drops its geometry before the preloaded asset is unloaded, so it does not refer to
	// an asset that is already gone.
	if (CCompositeObject* object = GetObject())
		if (auto* model = dynamic_cast<CModelComponent*>(object->GetComponent(kModelComponentType)))
			model->ClearGeoms();
	if (m_preloader != nullptr)
		m_preloader->UnloadByKey(0);
}

int CAnimPreviewComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	if (name != AnimTreeComponentDetail::kPreviewSetValues)
		return CBaseComponent::CallMemberFunction(name, params, script);
	// The sources pick their own values out of the parameters by name, so one call can set several
	// of them. Names that match no source are ignored, and the call succeeds even without
	// parameters.
	for (auto it = m_sources.rbegin(); it != m_sources.rend(); ++it)
		if (params != nullptr)
			params->GetFloat((*it)->GetName(), &(*it)->value);
	return 1;
}

// ---- CAnimInfoComponent

CAnimInfoComponent::~CAnimInfoComponent() = default;

std::span<const Script::SMemberEntry> CAnimInfoComponent::MemberTable()
{
	return AnimTreeComponentDetail::kInfoMembers;
}

void CAnimInfoComponent::Update()
{
	// Nothing needs updating until a source is set, so the component suspends itself;
	// kInfoSetSource wakes it.
	if (m_source == 0)
		Suspend(true);
}

void CAnimInfoComponent::InitFromStructure(Script::CStruct* params)
{
	BindSource(Script::Lib::ReadChecksum(params, AnimTreeComponentDetail::kInfoType, 0, Script::Lib::ENeed::Required));
}

// Binds the sources of the AnimPreview component on the same object. Other source types are turned
// down without a message.
bool CAnimInfoComponent::BindSource(uint32_t source)
{
	if (source != "preview"_crc || GetObject() == nullptr)
		return false;
	const auto* preview =
	    dynamic_cast<const CAnimPreviewComponent*>(GetObject()->GetComponent(kAnimPreviewComponentType));
	if (preview == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "AnimInfo: the preview source needs an AnimPreview component on the same object");
		return false;
	}
	// The preview component must have been initialized first, since its sources are read once
	// here. They stay owned by it and plain pointers are stored, so it has to outlive their use.
	const auto sources = preview->Sources();
	// Registered from the back while Find searches from the front: of two preview values with the
	// same name, the later one is found.
	for (auto it = sources.rbegin(); it != sources.rend(); ++it)
		Register((*it)->GetName(), it->get());
	return true;
}

Anm::CActiveValueSource* CAnimInfoComponent::Find(uint32_t name) const
{
	for (const auto& [key, source] : m_sources)
		if (key == name)
			return source;
	return nullptr;
}

void CAnimInfoComponent::Register(uint32_t name, Anm::CActiveValueSource* source)
{
	m_sources.emplace_back(name, source);
}

int CAnimInfoComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	switch (name)
	{
	case AnimTreeComponentDetail::kInfoWalk:
		return 1;
	case AnimTreeComponentDetail::kInfoSetSource:
		// A missing or zero source is stored as 0 and refused, and the next update then suspends
		// the component.
		m_source = Script::Lib::ReadChecksum(params, "source"_crc, 0, Script::Lib::ENeed::Required);
		if (m_source == 0)
			return 0;
		Suspend(false);
		return 1;
	case AnimTreeComponentDetail::kInfoClear:
		// The cached values go: every source is read afresh.
		for (const auto& entry : m_sources)
			entry.second->ClearCache();
		return 1;
	default:
		return CBaseComponent::CallMemberFunction(name, params, script);
	}
}

} // namespace Obj

namespace Anm
{

// Looks the entry up in the global tag table and appends its structure to the object's tags under
// a single key, so that ClearObjectAnimTag can remove the whole set at once. Without the table or
// the entry the object is left unchanged and the result is false.
bool SetObjectAnimTag(uint32_t entry, Obj::CObject& object)
{
	const Script::CStruct* table = Script::GetStructure(kAnimTagTable);
	Script::CStruct* set = nullptr;
	if (table == nullptr || !table->GetStructure(entry, &set) || set == nullptr)
		return false;
	Script::CStruct tags;
	tags.AddStructure(kAnimTagsKey, set);
	object.AppendTags(&tags);
	return true;
}

void ClearObjectAnimTag(Obj::CObject& object)
{
	// An object without tags, or without an animation tag set among them, is left as it is, so
	// clearing twice does no harm.
	if (Script::CStruct* tags = object.Tags())
	{
		Script::CStruct* set = nullptr;
		if (tags->GetStructure(kAnimTagsKey, &set))
			object.RemoveTag(kAnimTagsKey);
	}
}

} // namespace Anm
