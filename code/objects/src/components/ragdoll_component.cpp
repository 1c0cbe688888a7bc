/*
 * Ties an object's animated skeleton to a main and an optional second set of physics bodies.
 * InitFromStructure reads names and flags; the bodies are built then, or when SetState leaves the
 * empty state, in the order skeleton, bodies, mappers. DriveFromPose sends an animation pose to
 * the bodies, and ReadPose brings the bodies back as a pose; both work through the shared scratch
 * poses m_animPose and m_ragdollPose. Update moves the object or its bones after the ragdoll and
 * advances the motor blends. Contacts reach OnContact through the collector that CreateInstance
 * hooks to the bodies.
 */
#include "objects/components/ragdoll_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "anim/pose.h"
#include "assets/ass_man.h"
#include "core/assert.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/rigid_body.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/composite_object_manager.h"
#include "render/scene/skeleton.h"

namespace Obj
{

namespace RagdollComponentDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kInitializeEmpty = 0xA86C5E9F;
constexpr uint32_t kSkeletonName = 0x09794932;
constexpr uint32_t kRagdollName = 0x41DD4038;
constexpr uint32_t kSecondRagdoll = 0x75BDED6C;
constexpr uint32_t kSimulatedBones = 0xA0DC0274;
constexpr uint32_t kFrameScript = 0x13770005;
constexpr uint32_t kCollisionGroup = 0xB8BC580E;
constexpr uint32_t kCollisionGroupsGlobal = 0x2E0CB1D9;
constexpr uint32_t kMainQuality = 0xB5F423C2;
constexpr uint32_t kMainPriority = 0xE76AD21A;
constexpr uint32_t kSecondQuality = 0xE2E02C72;
constexpr uint32_t kSecondPriority = 0xB07EDDAA;

Host::PhysicsVector ToHost(const Mth::Vector& v) { return {v.x, v.y, v.z}; }

// The quality type an instance's quality flag gives its bodies: critical (4) when set, moving (3) when not.
Host::PhysicsQuality BodyQuality(bool flag)
{
	return flag ? Host::PhysicsQuality::Critical : Host::PhysicsQuality::Moving;
}
Mth::Vector ToMth(const Host::PhysicsVector& v, float w) { return {v.x, v.y, v.z, w}; }

// The ragdoll data an asset holds; null for another kind of asset or none.
const Phys::CRagdollData* DataOf(const Ass::CAssetHandle& asset)
{
	// The asset's type is tested before the cast, because the cast itself checks nothing.
	const Ass::CAsset* held = asset.GetAsset();
	if (held == nullptr || held->GetType() != Ass::AssetType::kRagdoll)
		return nullptr;
	return static_cast<const Phys::CRagdollData*>(asset.GetData());
}

// A collision-group table: an array of arrays of bone names.
Phys::RagdollBoneGroups GroupsOf(const Script::CArray& table)
{
	Phys::RagdollBoneGroups groups;
	for (uint32_t k = 0; k < table.GetSize(); ++k)
	{
		// The group is added before its entry is tested, so an entry that is not an array of names
		// becomes an empty group and the later groups keep the index they have in the table.
		std::vector<uint32_t>& group = groups.emplace_back();
		const Script::CArray* names = table.GetType() == Script::ESymbolType::Array ? table.GetArray(k) : nullptr;
		if (names == nullptr || names->GetType() != Script::ESymbolType::Name)
			continue;
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			group.push_back(names->GetChecksum(i).GetValue());
	}
	return groups;
}

// The names of an array of names; empty for another array.
std::vector<uint32_t> NamesOf(const Script::CArray* names)
{
	std::vector<uint32_t> out;
	if (names == nullptr || names->GetType() != Script::ESymbolType::Name)
		return out;
	for (uint32_t i = 0; i < names->GetSize(); ++i)
		out.push_back(names->GetChecksum(i).GetValue());
	return out;
}

Host::PhysicsVector Add(const Host::PhysicsVector& a, const Host::PhysicsVector& b)
{
	return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Host::PhysicsVector Scale(const Host::PhysicsVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length(const Host::PhysicsVector& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The object's display matrix: rotation rows and the position plus its display offset.
Mth::Matrix DisplayOf(const CCompositeObject& object)
{
	Mth::Matrix m;
	object.GetDisplayMatrix(m);
	return m;
}

// A translation by `offset`.
Mth::Matrix Placed(const Mth::Vector& offset)
{
	Mth::Matrix m;
	m[Mth::POS] = Mth::Vector(offset.x, offset.y, offset.z, 1.0f);
	return m;
}

// In these states the animation leads: Update does not move the object after the bodies, and it
// stops keyframed bodies that got no pose.
bool IsAnimatedState(uint32_t state)
{
	return state == Anm::kRagdollStateAnimated || state == Anm::kRagdollStateAnimatedActive ||
	       state == Anm::kRagdollStateBlended;
}

} // namespace
} // namespace RagdollComponentDetail

bool RagdollBoneEditAllowed()
{
	// An undefined global allows the edit; a defined one allows it only with the value 1.
	return Script::ResolveSymbol(kRagdollBoneEditGlobal) == nullptr || Script::GetInteger(kRagdollBoneEditGlobal) == 1;
}

// -1 marks a free slot. IsSimulatedBone stops at the first negative entry, so the list has to be
// filled from the front without gaps.
CRagdollComponent::CRagdollComponent()
{
	m_simulated.fill(-1);
	m_simulatedSource.fill(-1);
}

// DestroyRagdoll takes the collector off the bodies but does not delete it, so StopContacts is
// needed in both cases. An empty component has no bodies, skeleton or mappers to give back.
CRagdollComponent::~CRagdollComponent()
{
	if (m_state != Anm::kRagdollStateEmpty)
	{
		DestroyRagdoll();
		FreeAnimSkeleton();
		ReleaseMappers();
	}
	StopContacts();
}

// Gives the physics manager only when its world exists, so callers use GetWorld() without a test
// of their own. A component without an object or a component manager gets null as well.
Phys::Manager* CRagdollComponent::Physics() const
{
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	Phys::Manager* physics = manager != nullptr ? manager->Services().physics.GetPhysicsManager() : nullptr;
	if (physics == nullptr || physics->GetWorld() == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "ragdolls of objects",
		                     "the physics world is not made");
		return nullptr;
	}
	return physics;
}

Ass::CAssMan* CRagdollComponent::Assets() const
{
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return manager != nullptr ? manager->Services().assets : nullptr;
}

// Returns the held ragdoll data, or fetches it by name and keeps the handle, although the method
// is const. An asset that loads only after set-up is thus found by a later call. A handle to
// another kind of asset is released again, so the next call looks afresh; a name of 0 gives null.
const Phys::CRagdollData* CRagdollComponent::HoldAsset(const SInstance& instance) const
{
	using namespace RagdollComponentDetail;
	if (const Phys::CRagdollData* data = DataOf(instance.asset))
		return data;
	Ass::CAssMan* assets = Assets();
	if (assets == nullptr || instance.assetName == 0)
		return nullptr;
	instance.asset = assets->GetAsset(instance.assetName);
	const Phys::CRagdollData* data = DataOf(instance.asset);
	if (data == nullptr)
		instance.asset.Release();
	return data;
}

float CRagdollComponent::FrameLength() const
{
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return (manager != nullptr ? manager->Services().frameTimer : Sys::FrameTimer()).GetFrameDelta();
}

// ---- Set-up

void CRagdollComponent::InitFromStructure(Script::CStruct* params)
{
	using namespace RagdollComponentDetail;
	// Without the flag in `params` the component starts empty: names, groups and bones are only
	// noted, and SetState builds the ragdoll when it leaves the empty state.
	bool initializeEmpty = true;
	GetBooleanParam(params, kInitializeEmpty, &initializeEmpty);
	uint32_t name = 0;
	if (params != nullptr && params->GetChecksum(kSkeletonName, &name))
		m_skeletonName = name;
	if (params != nullptr && params->GetChecksum(kRagdollName, &name))
	{
		// The old handle has to go first: HoldAsset returns the data it already holds before it
		// looks at the name, so the old ragdoll would otherwise stay.
		m_main.asset.Release();
		m_main.assetName = name;
		HoldAsset(m_main);
	}
	if (params != nullptr && params->GetChecksum(kSecondRagdoll, &name))
	{
		m_second.asset.Release();
		m_second.assetName = name;
		HoldAsset(m_second);
	}
	if (params != nullptr)
		params->GetChecksum(kFrameScript, &m_frameScript);
	Script::CArray* groups = nullptr;
	// The object's own table comes first, then the global one. With neither, m_hasGroups is not
	// set here, and while it is false CreateInstance passes no groups.
	if (params == nullptr || !params->GetArray(kCollisionGroup, &groups) || groups == nullptr)
		groups = Script::GetArray(kCollisionGroupsGlobal);
	if (groups != nullptr)
	{
		m_groups = GroupsOf(*groups);
		m_hasGroups = true;
	}
	GetBooleanParam(params, kMainQuality, &m_mainQuality);
	GetBooleanParam(params, kMainPriority, &m_mainPriority);
	GetBooleanParam(params, kSecondQuality, &m_secondQuality);
	GetBooleanParam(params, kSecondPriority, &m_secondPriority);
	Script::CArray* simulated = nullptr;
	if (params != nullptr)
		params->GetArray(kSimulatedBones, &simulated);

	if (initializeEmpty)
	{
		SetState(Anm::kRagdollStateEmpty);
		// The bones named now are simulated once the ragdoll is built.
		AddSimulatedBones(simulated);
		return;
	}
	// The mappers come last because each is made from the skeleton and a ragdoll that has bodies.
	BuildAnimSkeleton();
	CreateRagdoll(false);
	AddSimulatedBones(simulated);
	CreateMappers();
}

void CRagdollComponent::BuildAnimSkeleton()
{
	// Drops the old mappers too, since they were made from the old skeleton. A caller that wants
	// them back has to run CreateMappers afterwards.
	FreeAnimSkeleton();
	Ass::CAssMan* assets = Assets();
	if (assets == nullptr || m_skeletonName == 0)
		return;
	Ass::CAssetHandle asset = assets->GetAsset(m_skeletonName);
	const Ass::CAsset* held = asset.GetAsset();
	if (held == nullptr || held->GetType() != Ass::AssetType::kSkeleton || asset.GetData() == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "ragdoll of object %08X: no skeleton %08X is loaded: its bones do not follow the ragdoll",
		          GetObject() != nullptr ? GetObject()->GetId() : 0u, m_skeletonName);
		return;
	}
	const auto& data = *static_cast<const Gfx::CSkeletonData*>(asset.GetData());
	m_animSkeleton = std::make_unique<Phys::CAnimSkeleton>(data);
	// The handle is kept beside the skeleton made from its data, and FreeAnimSkeleton releases it
	// after that skeleton.
	m_skeletonAsset = asset;
	m_boneLimits.assign(static_cast<size_t>(data.GetBoneCount()) * 7, 0);
}

// Goes backwards through the build: the mappers were made from the skeleton and the skeleton from
// the asset's data, so each goes before what it was made from.
void CRagdollComponent::FreeAnimSkeleton()
{
	m_main.mapper.reset();
	m_second.mapper.reset();
	m_animSkeleton.reset();
	m_skeletonAsset.Release();
	m_boneLimits.clear();
}

// Run this after the skeleton or the bodies are rebuilt. An instance without data or bodies gets
// no mapper; DriveInstance then skips it, and for the main one the pose readers return false.
void CRagdollComponent::CreateMappers()
{
	ReleaseMappers();
	if (!m_animSkeleton)
		return;
	for (SInstance* instance : {&m_main, &m_second})
	{
		const Phys::CRagdollData* data = RagdollComponentDetail::DataOf(instance->asset);
		if (data != nullptr && !instance->bodies.bodies.empty())
			instance->mapper = std::make_unique<Phys::CSkeletonMapper>(*m_animSkeleton, *data);
	}
}

void CRagdollComponent::ReleaseMappers()
{
	m_main.mapper.reset();
	m_second.mapper.reset();
}

// ---- The ragdoll in the world

bool CRagdollComponent::CreateInstance(SInstance& instance, bool quality, bool secondSet)
{
	using namespace RagdollComponentDetail;
	// Makes the bodies, adds them to the world and hooks them to the contact queue. The joints are
	// not added here: ApplyStateToBodies adds those of simulated bones. On false no body has
	// entered the world.
	const Phys::CRagdollData* data = HoldAsset(instance);
	CCompositeObject* object = GetObject();
	if (data == nullptr && object != nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "ragdoll of object %08X: no ragdoll %08X is loaded", object->GetId(), instance.assetName);
	Phys::Manager* physics = data != nullptr ? Physics() : nullptr;
	if (physics == nullptr || object == nullptr)
		return false;
	// The constraint priorities have no counterpart in this world: their flags are kept and not read.
	instance.bodies = data->CreateInstance(ToHost(object->GetPos()), m_hasGroups ? &m_groups : nullptr,
	                                       BodyQuality(quality), secondSet);
	if (instance.bodies.bodies.empty())
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "ragdoll of object %08X: its ragdoll's bodies cannot be made", object->GetId());
		return false;
	}
	const std::span<const Phys::SRagdollConstraintDesc> constraints = data->GetConstraints();
	// Maps each body to the first joint that has it as bodyB, or to -1. With joints 0-1 and 1-2
	// the three bodies get -1, 0 and 1. ApplyStateToBodies uses this to switch a bone's joint
	// together with its motion.
	instance.constraintOfBody.assign(instance.bodies.bodies.size(), -1);
	for (size_t c = 0; c < constraints.size(); ++c)
	{
		int& slot = instance.constraintOfBody[constraints[c].bodyB];
		if (slot < 0)
			slot = static_cast<int>(c);
	}
	Host::PhysicsWorld& world = *physics->GetWorld();
	for (const auto& body : instance.bodies.bodies)
	{
		body->userData = object->GetId();
		world.AddBody(*body, true);
	}
	if (m_queue == nullptr)
		m_queue = &physics->GetContactQueue();
	// One collector serves both instances and later rebuilds; it lives until StopContacts.
	if (!m_collector)
	{
		m_collector = std::make_unique<Phys::hkVynEntityContactCollector>(*m_queue);
		m_collector->callback = this;
		m_collector->unique = false;
	}
	for (const auto& body : instance.bodies.bodies)
		m_collector->AddToEntity(*body);
	return true;
}

// Undoes CreateInstance from the outside in: the collector leaves the bodies, the joints leave the
// world, and the bodies go last because the joints refer to them. A deferred call hands the bodies
// to the physics manager's removal queue; otherwise they leave the world here in one batch.
void CRagdollComponent::DestroyInstance(SInstance& instance, bool deferred)
{
	Phys::Manager* physics = instance.bodies.bodies.empty() ? nullptr : Physics();
	if (m_collector)
	{
		for (const auto& body : instance.bodies.bodies)
			m_collector->RemoveFromEntity(*body);
	}
	if (physics != nullptr)
	{
		Host::PhysicsWorld& world = *physics->GetWorld();
		for (const auto& constraint : instance.bodies.constraints)
		{
			if (constraint->IsInWorld())
				world.RemoveConstraint(*constraint);
		}
		instance.bodies.constraints.clear();
		if (deferred)
		{
			const uint32_t owner = GetObject() != nullptr ? GetObject()->GetId() : 0u;
			for (auto& body : instance.bodies.bodies)
			{
				if (!body->IsInWorld())
					continue;
				// A dying object's bodies touch nothing more while they wait for the removal.
				body->SetFilterInfo((body->GetFilterInfo() & ~Phys::kLayerMask) | 1u);
				// The queue gets the asset handle and the owner's id along with the body, because
				// this instance forgets its bodies right after.
				physics->QueueEntityRemove(body.Release(), instance.asset, owner);
			}
		}
		else
		{
			std::vector<Host::PhysicsBody*> bodies;
			for (const auto& body : instance.bodies.bodies)
				bodies.push_back(body.Get());
			world.RemoveBodies(bodies);
		}
	}
	// Reached without a physics world too. An empty body list is what the other methods take as
	// having no ragdoll, so it is emptied in each case.
	instance.bodies.constraints.clear();
	instance.bodies.bodies.clear();
	instance.constraintOfBody.clear();
}

// Builds the main ragdoll and, if one is named, the second. Old bodies must be destroyed first,
// since CreateInstance overwrites the lists. If the main one fails, the state is unset and the
// result false; a failure of the second does not change the result.
bool CRagdollComponent::CreateRagdoll(bool secondSet)
{
	m_boneMotors.clear();
	if (!CreateInstance(m_main, m_mainQuality, secondSet))
	{
		m_state = Anm::kRagdollStateUnset;
		return false;
	}
	if (m_second.assetName != 0)
		CreateInstance(m_second, m_secondQuality, secondSet);
	m_totalMass = 0.0f;
	m_animatedMass = 0.0f;
	const auto& bodies = m_main.bodies.bodies;
	m_bodyCount = static_cast<int>(bodies.size());
	// The masses as the data gives them: a keyframed body has none in the world.
	const auto descs = RagdollComponentDetail::DataOf(m_main.asset)->GetBodies();
	for (int i = 0; i < m_bodyCount; ++i)
	{
		// Bones that are not simulated count as animated mass. Masses of 10, 5 and 5 with only the
		// last bone simulated give a total of 20 and an animated mass of 15.
		const float mass = descs[static_cast<size_t>(i)].mass;
		m_totalMass += mass;
		if (!IsSimulatedBone(i))
			m_animatedMass += mass;
	}
	// SetState does nothing for the state already held. Of two different states in a row at least
	// one is a change, so ApplyStateToBodies is sure to treat the new bodies.
	SetState(Anm::kRagdollStateLimp);
	SetState(Anm::kRagdollStateAnimated);
	m_enabledMass = m_totalMass;
	m_enabled.fill(1);
	SMotorBlend initial;
	// Each bone starts at full strength. The records run parallel to the bodies, so record 0
	// belongs to the root body.
	initial.stiffness = 1.0f;
	initial.maxForce = 1.0f;
	m_boneMotors.assign(bodies.size(), initial);
	m_globalMotor = SMotorBlend{};
	ApplyMotorStrengths();
	return true;
}

// Removes the bodies but keeps the names, assets, skeleton and list of simulated bones, so
// CreateRagdoll can build the same ragdoll again. The mappers are left as they are; callers
// release or remake them. Update counts m_teleport down, so it stays above 0 for one more update
// and reaches 0 in the second.
void CRagdollComponent::DestroyRagdoll(bool deferred)
{
	m_boneMotors.clear();
	m_teleport = 2;
	DestroyInstance(m_main, deferred);
	DestroyInstance(m_second, deferred);
	m_bodyCount = 0;
	m_state = Anm::kRagdollStateUnset;
}

// m_queue is set only by CreateInstance, so it is null for a component that has built no ragdoll.
void CRagdollComponent::StopContacts()
{
	m_collector.reset();
	if (m_queue != nullptr)
		m_queue->RemoveTarget(*this);
	m_contacts.clear();
}

// Contacts stop first, so a dying object gets no more of them. The bodies go through the deferred
// removal, and the empty state set at the end leaves the destructor only the contacts to drop.
void CRagdollComponent::OnObjectKilled()
{
	StopContacts();
	if (m_state != Anm::kRagdollStateEmpty)
	{
		DestroyRagdoll(true);
		FreeAnimSkeleton();
		ReleaseMappers();
		m_state = Anm::kRagdollStateEmpty;
	}
}

// ---- States

bool CRagdollComponent::IsSimulatedBone(int ragdollBone) const
{
	for (int16_t bone : m_simulated)
	{
		if (bone < 0)
			return false;
		if (bone == ragdollBone)
			return true;
	}
	return false;
}

// Brings motion and joints in line with the list of simulated bones; the state itself is not read.
// A simulated bone moves by physics with its joint in the world, while another is keyframed with
// its joint taken out.
void CRagdollComponent::ApplyStateToBodies(SInstance& instance)
{
	Phys::Manager* physics = instance.bodies.bodies.empty() ? nullptr : Physics();
	if (physics == nullptr)
		return;
	Host::PhysicsWorld& world = *physics->GetWorld();
	for (size_t i = instance.bodies.bodies.size(); i-- > 0;)
	{
		Host::PhysicsBody& body = *instance.bodies.bodies[i];
		const bool simulated = IsSimulatedBone(static_cast<int>(i));
		const Host::PhysicsMotion motion =
		    simulated ? Host::PhysicsMotion::StabilizedSphereInertia : Host::PhysicsMotion::Keyframed;
		if (body.GetMotion() != motion)
		{
			body.SetMotion(motion);
			// Without this a body that turns keyframed would coast on at its last simulated speed.
			if (!simulated)
			{
				body.SetLinearVelocity({});
				body.SetAngularVelocity({});
			}
		}
		const int c = instance.constraintOfBody[i];
		if (c < 0)
			continue;
		Host::PhysicsConstraint& constraint = *instance.bodies.constraints[static_cast<size_t>(c)];
		if (simulated && !constraint.IsInWorld())
			world.AddConstraint(constraint);
		else if (!simulated && constraint.IsInWorld())
			world.RemoveConstraint(constraint);
	}
}

// Changes the state and does the building that goes with it: entering the empty state tears the
// ragdoll down, leaving it builds one. Any blend in progress ends, with the level back at 1.
// Asking for the current state changes nothing, not even a running blend.
void CRagdollComponent::SetState(uint32_t state)
{
	if (state == m_state)
		return;
	if (state == Anm::kRagdollStateEmpty && m_state != Anm::kRagdollStateUnset)
	{
		DestroyRagdoll();
		FreeAnimSkeleton();
		ReleaseMappers();
	}
	if (m_state == Anm::kRagdollStateEmpty && state != Anm::kRagdollStateEmpty)
	{
		// CreateRagdoll calls SetState itself. With the state still empty, that inner call would
		// come through this branch again and build a second time.
		m_state = Anm::kRagdollStateUnset;
		BuildAnimSkeleton();
		CreateRagdoll(false);
		CreateMappers();
	}
	m_state = state;
	m_blending = false;
	m_blendLevel = 1.0f;
	// The motors act in the powered state only (DriveFromPose with the animation as their target): switching them is
	// the state itself.
	switch (state)
	{
	case Anm::kRagdollStateAnimated:
	case Anm::kRagdollStateBlended:
	case Anm::kRagdollStateAnimatedActive:
	case Anm::kRagdollStateLimp:
	case Anm::kRagdollStatePowered:
		ApplyStateToBodies(m_main);
		ApplyStateToBodies(m_second);
		break;
	default:
		break;
	}
}

// ---- Motors

std::pair<float, float> CRagdollComponent::GetMotorStrength(size_t constraint) const
{
	// Record 0 is the root body's, so joint c uses record c + 1. The bone's strength is scaled by
	// the global one: stiffness 0.5 under a global 0.4 gives 0.2. A joint without a record gets no
	// strength.
	const size_t record = constraint + 1;
	if (record >= m_boneMotors.size())
		return {0.0f, 0.0f};
	return {m_boneMotors[record].stiffness * m_globalMotor.stiffness,
	        m_boneMotors[record].maxForce * m_globalMotor.maxForce};
}

void CRagdollComponent::ApplyMotorStrengths()
{
	// The strengths are read by the drive each frame (GetMotorStrength); the bodies they pull wake.
	for (size_t c = 0; c < m_main.bodies.constraints.size(); ++c)
	{
		if (Host::PhysicsBody* body = m_main.bodies.constraints[c]->GetBodyA(); body != nullptr && body->IsInWorld())
			body->Activate();
	}
}

// Starts a blend from the record's present values, so a new call in the middle of a blend goes on
// without a jump. With a duration of 0 the values are set at once. If they already match the
// target, no blend starts and no body is woken.
void CRagdollComponent::SetMotorBlend(SMotorBlend& record, float stiffness, float maxForce, float duration)
{
	record.targetStiffness = stiffness;
	record.targetMaxForce = maxForce;
	const bool same = stiffness == record.stiffness && maxForce == record.maxForce;
	if (same)
		duration = 0.0f;
	else if (duration == 0.0f)
	{
		record.stiffness = stiffness;
		record.maxForce = maxForce;
	}
	record.startStiffness = record.stiffness;
	record.startMaxForce = record.maxForce;
	record.t = 0.0f;
	record.duration = duration;
	if (duration == 0.0f && !same)
		ApplyMotorStrengths();
}

// ---- Per frame

void CRagdollComponent::Update()
{
	using namespace RagdollComponentDetail;
	CCompositeObject* object = GetObject();
	const float dt = FrameLength();
	if (m_state != Anm::kRagdollStateEmpty && object != nullptr && !object->IsDead())
	{
		if (m_blending)
		{
			// When the level has fallen to 0, SetState hands the ragdoll back to the animation.
			// SetState also puts the level back to 1.
			m_blendLevel += m_blendRate * dt;
			if (m_blendLevel <= 0.0f)
			{
				m_blending = false;
				SetState(Anm::kRagdollStateAnimated);
			}
		}
		const auto& bodies = m_main.bodies.bodies;
		if (!bodies.empty())
		{
			auto* skeleton = static_cast<CSkeletonComponent*>(object->GetComponent(kSkeletonComponentType));
			Mth::Vector p = object->GetPos();
			if (skeleton != nullptr)
				skeleton->GetBoneWorldPosition(2, &p);
			// t is where the first body is and p where the skeleton puts the matching point, or
			// the object's position without a skeleton. The blended state shifts the bones by t -
			// p; the states led by physics move the object instead.
			const Mth::Vector t = ToMth(bodies[0]->GetPosition(), 1.0f);
			if (IsAnimatedState(m_state) && !m_driven)
			{
				// Keyframed bodies that the animation no longer drives stop where they are.
				for (const auto& body : bodies)
				{
					if (body->GetMotion() == Host::PhysicsMotion::Keyframed)
					{
						body->SetLinearVelocity({});
						body->SetAngularVelocity({});
					}
				}
			}
			if (m_state == Anm::kRagdollStateBlended)
			{
				Gfx::CSkeleton* instance = skeleton != nullptr ? skeleton->GetSkeleton() : nullptr;
				if (instance != nullptr)
				{
					const Mth::Matrix display = DisplayOf(*object);
					Mth::Vector shift = t - p;
					shift.w = 0.0f;
					// Into the model's frame: the display rows are orthonormal, so the transpose turns back.
					const Mth::Vector local(Mth::DotProduct(shift, display[0]), Mth::DotProduct(shift, display[1]),
					                        Mth::DotProduct(shift, display[2]), 1.0f - p.w);
					for (int i = 2; i < instance->GetBoneCount(); ++i)
					{
						Mth::Matrix m = instance->GetMatrices()[static_cast<size_t>(i)];
						m[Mth::POS] = m[Mth::POS] + local;
						instance->SetBoneMatrixByIndex(i, m);
					}
				}
			}
			else if (!IsAnimatedState(m_state) && m_state != Anm::kRagdollStateUnset)
			{
				// Moves the object so that p lands on the body. With the body at x = 12, p at 10
				// and the object at 9, the object goes to 12 - (10 - 9) = 11.
				object->SetPos(t - (p - object->GetPos()));
				object->SetVelocity(ToMth(bodies[0]->GetLinearVelocity(), 0.0f));
				// Runs after the move, so the script finds the object at its new position and
				// velocity.
				if (m_frameScript != 0)
					Script::RunScript(m_frameScript, nullptr, object);
			}
		}
		// The bones' motor blends, then the global one.
		bool advanced = false;
		const auto advance = [&](SMotorBlend& record)
		{
			// A duration of 0 marks a record with no blend running.
			if (record.duration == 0.0f)
				return;
			advanced = true;
			// t is the share of the blend that has passed. Going from 1 to 0 over 2 seconds, a
			// frame of 0.5 gives t = 0.25 and a strength of 0.75. At the end the target is copied,
			// so the last value is exact.
			record.t += dt / record.duration;
			if (record.t >= 1.0f)
			{
				record.stiffness = record.targetStiffness;
				record.maxForce = record.targetMaxForce;
				record.duration = 0.0f;
			}
			else
			{
				record.stiffness = record.startStiffness + (record.targetStiffness - record.startStiffness) * record.t;
				record.maxForce = record.startMaxForce + (record.targetMaxForce - record.startMaxForce) * record.t;
			}
		};
		for (SMotorBlend& bone : m_boneMotors)
			advance(bone);
		advance(m_globalMotor);
		if (advanced)
			ApplyMotorStrengths();
	}
	// DriveFromPose has to set this again before the next Update. Otherwise keyframed bodies in an
	// animated state are stopped, as they would drift on with the velocity of the last drive.
	m_driven = false;
	if (m_teleport > 0)
		--m_teleport;
}

// ---- Poses

bool CRagdollComponent::AnimWorldPose(const Anm::CPoseBuffer& pose)
{
	using namespace RagdollComponentDetail;
	const CCompositeObject* object = GetObject();
	return object != nullptr && AnimPoseAt(pose, DisplayOf(*object));
}

// Turns the local bone transforms of `pose` into model space and then places them by `place`. The
// result stays in m_animPose, where the callers pick it up. A pose with fewer bones than the
// skeleton is refused; extra bones are ignored.
bool CRagdollComponent::AnimPoseAt(const Anm::CPoseBuffer& pose, const Mth::Matrix& place)
{
	if (!m_animSkeleton)
		return false;
	const size_t count = static_cast<size_t>(m_animSkeleton->GetBoneCount());
	if (count > pose.rotations.size())
		return false;
	m_localPose.resize(count);
	for (size_t j = 0; j < count; ++j)
		m_localPose[j] = Phys::PoseLocalMatrix(pose.rotations[j], pose.translations[j]);
	m_animPose.resize(count);
	m_animSkeleton->LocalToModel(m_localPose, m_animPose);
	for (Mth::Matrix& m : m_animPose)
		m = m * place;
	return true;
}

void CRagdollComponent::DriveInstance(SInstance& instance, float frameLength, Anm::ERagdollDrive drive)
{
	using namespace RagdollComponentDetail;
	const auto& bodies = instance.bodies.bodies;
	if (!instance.mapper || bodies.empty())
		return;
	// The mapper starts from where the bodies are now. Bodies without an animation bone are passed
	// over below, so they are not driven.
	m_ragdollPose.resize(bodies.size());
	for (size_t i = 0; i < bodies.size(); ++i)
		m_ragdollPose[i] = Phys::TransformOf(bodies[i]->GetRotation(), bodies[i]->GetPosition());
	instance.mapper->AnimToRagdoll(m_animPose, m_ragdollPose);
	// Motors act only in the powered state (they are off in every other).
	const bool motors = drive == Anm::ERagdollDrive::MotorTarget && m_state == Anm::kRagdollStatePowered;
	for (size_t i = 0; i < bodies.size(); ++i)
	{
		if (instance.mapper->GetAnimBoneOf(static_cast<int>(i)) < 0)
			continue;
		Host::PhysicsBody& body = *bodies[i];
		const Host::PhysicsVector target = ToHost(m_ragdollPose[i][Mth::POS]);
		const Host::PhysicsRotation turn = Phys::RotationOf(m_ragdollPose[i]);
		const bool keyframed = body.GetMotion() == Host::PhysicsMotion::Keyframed;
		if (&instance == &m_main && i == 0)
			m_rootTarget = Mth::Vector(target.x, target.y, target.z, 1.0f);
		// A Place drive sets each mapped body straight to the pose. Keyframed bodies are also set
		// directly under a MotorTarget drive, or when there is no frame length to divide by. In
		// the remaining cases keyframed bodies get a velocity, and simulated ones move only by
		// motors.
		const bool place = drive == Anm::ERagdollDrive::Place ||
		                   (keyframed && (drive == Anm::ERagdollDrive::MotorTarget || !(frameLength > 0.0f)));
		if (place)
		{
			// The pose at once: the bodies are placed, not moved.
			body.SetPosition(target);
			body.SetRotation(turn);
			body.SetLinearVelocity({});
			body.SetAngularVelocity({});
			continue;
		}
		// The simulated bodies are the physics': only motors move them.
		if (!(frameLength > 0.0f) || (!keyframed && !motors))
			continue;
		const Host::PhysicsVector at = body.GetPosition();
		// The velocity that covers the gap in exactly one frame: 0.5 away with a frame of 0.02
		// gives 25.
		const Host::PhysicsVector reach =
		    Scale({target.x - at.x, target.y - at.y, target.z - at.z}, 1.0f / frameLength);
		const Host::PhysicsVector spin = Phys::TurnVelocity(body.GetRotation(), turn, frameLength);
		body.Activate();
		if (keyframed)
		{
			body.SetLinearVelocity(reach);
			body.SetAngularVelocity(spin);
			continue;
		}
		// A motor: the velocity moves towards the one that reaches the target by its stiffness, no faster than its
		// maximum force allows.
		const std::pair<float, float> motor =
		    i == 0 ? std::pair<float, float>{m_globalMotor.stiffness, m_globalMotor.maxForce} : GetMotorStrength(i - 1);
		// Above 1 the correction would go past the velocity that reaches the target.
		const float stiffness = std::clamp(motor.first, 0.0f, 1.0f);
		// The largest change of speed that the force allows in this frame. A force of 100 over
		// 0.02 on a mass of 4 gives 0.5. The lower bound on the mass keeps a massless body from
		// dividing by 0.
		const float most = motor.second * frameLength / std::max(body.GetMass(), 1e-3f);
		const Host::PhysicsVector v = body.GetLinearVelocity();
		Host::PhysicsVector dv = Scale({reach.x - v.x, reach.y - v.y, reach.z - v.z}, stiffness);
		const float length = Length(dv);
		// Shortens the change but keeps its direction.
		if (length > most)
			dv = Scale(dv, most / length);
		body.SetLinearVelocity(Add(v, dv));
		// The spin is corrected by stiffness alone; the maximum force limits only the linear part.
		const Host::PhysicsVector w = body.GetAngularVelocity();
		body.SetAngularVelocity(Add(w, Scale({spin.x - w.x, spin.y - w.y, spin.z - w.z}, stiffness)));
	}
}

// AnimWorldPose fills m_animPose once and both instances are driven from it. If it fails, m_driven
// stays unset, and Update treats the bodies as not driven.
void CRagdollComponent::DriveFromPose(const Anm::CPoseBuffer& pose, Anm::ERagdollDrive drive)
{
	if (m_main.bodies.bodies.empty() || !AnimWorldPose(pose))
		return;
	const float frameLength = FrameLength();
	DriveInstance(m_main, frameLength, drive);
	// The motors of the second ragdoll stay off: it is keyframed after the same pose.
	DriveInstance(m_second, frameLength,
	              drive == Anm::ERagdollDrive::MotorTarget ? Anm::ERagdollDrive::Keyframe : drive);
	m_driven = true;
}

void CRagdollComponent::FixConstraints(float maxError, float fixup)
{
	const Phys::CRagdollData* data = HoldAsset(m_main);
	if (data == nullptr)
		return;
	// Goes from the last joint to the first and ends at the first one for which
	// CheckAndFixConstraint returns true.
	for (size_t c = m_main.bodies.constraints.size(); c-- > 0;)
	{
		// Only the joints in the world hold anything; the others join keyframed bodies.
		if (!m_main.bodies.constraints[c]->IsInWorld())
			continue;
		if (Phys::CheckAndFixConstraint(*data, m_main.bodies, c, maxError, fixup))
			break;
	}
}

// Gives the bone's own stiffness without the global factor. An animation bone with no ragdoll body
// or no motor record gets 1.
float CRagdollComponent::GetBoneFactor(int animBone) const
{
	const int bone = m_main.mapper ? m_main.mapper->GetRagdollBoneOf(animBone) : -1;
	if (bone < 0 || static_cast<size_t>(bone) >= m_boneMotors.size())
		return 1.0f;
	return m_boneMotors[static_cast<size_t>(bone)].stiffness;
}

bool CRagdollComponent::ReadPose(Anm::CPoseBuffer& pose)
{
	using namespace RagdollComponentDetail;
	const CCompositeObject* object = GetObject();
	return object != nullptr && ReadPoseFrom(pose, DisplayOf(*object));
}

// Reads the pose relative to a plain translation, where ReadPose uses the object's display matrix
// with its rotation.
bool CRagdollComponent::ReadPoseAt(Anm::CPoseBuffer& pose, const Mth::Vector& offset)
{
	return ReadPoseFrom(pose, RagdollComponentDetail::Placed(offset));
}

// The pose is both input and output. It first fills the whole skeleton, so bones without a body
// have a place too; the mapper then lays the bodies over it. The way back to model space uses the
// inverse of the same `place`. Only bones that the ragdoll reaches are written, with weight 1.
bool CRagdollComponent::ReadPoseFrom(Anm::CPoseBuffer& pose, const Mth::Matrix& place)
{
	const auto& bodies = m_main.bodies.bodies;
	if (bodies.empty() || !m_main.mapper || !AnimPoseAt(pose, place))
		return false;
	m_ragdollPose.resize(bodies.size());
	for (size_t i = 0; i < bodies.size(); ++i)
		m_ragdollPose[i] = Phys::TransformOf(bodies[i]->GetRotation(), bodies[i]->GetPosition());
	m_main.mapper->RagdollToAnim(m_ragdollPose, m_animPose);
	const Mth::Matrix toModel = Phys::InverseOf(place);
	for (Mth::Matrix& m : m_animPose)
		m = m * toModel;
	// AnimPoseAt sized both scratch poses for the skeleton.
	ZUB_ASSERT(m_localPose.size() == m_animPose.size());
	m_animSkeleton->ModelToLocal(m_animPose, m_localPose);
	for (size_t j = 0; j < m_localPose.size(); ++j)
	{
		// The bones the ragdoll does not reach keep their own local transform.
		if (m_main.mapper->GetRagdollBoneOf(static_cast<int>(j)) < 0)
			continue;
		Phys::PoseFromLocal(m_localPose[j], &pose.rotations[j], &pose.translations[j]);
		pose.boneWeights[j] = 1.0f;
	}
	return true;
}

// Sets the main ragdoll's mapped bodies onto the pose, whatever the state and whether they are
// keyframed or simulated. The second ragdoll is not touched, and m_driven is not set.
bool CRagdollComponent::PlacePose(const Anm::CPoseBuffer& pose, const Mth::Vector& offset)
{
	using namespace RagdollComponentDetail;
	const auto& bodies = m_main.bodies.bodies;
	if (bodies.empty() || !m_main.mapper || !AnimPoseAt(pose, Placed(offset)))
		return false;
	m_ragdollPose.resize(bodies.size());
	for (size_t i = 0; i < bodies.size(); ++i)
		m_ragdollPose[i] = Phys::TransformOf(bodies[i]->GetRotation(), bodies[i]->GetPosition());
	m_main.mapper->AnimToRagdoll(m_animPose, m_ragdollPose);
	for (size_t i = 0; i < bodies.size(); ++i)
	{
		if (m_main.mapper->GetAnimBoneOf(static_cast<int>(i)) < 0)
			continue;
		// Placed, not moved: the bodies carry no velocity from it.
		Host::PhysicsBody& body = *bodies[i];
		body.SetPosition(ToHost(m_ragdollPose[i][Mth::POS]));
		body.SetRotation(Phys::RotationOf(m_ragdollPose[i]));
		body.SetLinearVelocity({});
		body.SetAngularVelocity({});
	}
	return true;
}

// Unlike ReadPoseFrom, this starts from the skeleton's reference pose and writes each bone that
// both the skeleton and `pose` have. It works in local buffers, so the scratch poses stay as they
// are. A given root is taken off the body positions: root x = 10 and body x = 12 give 2.
bool CRagdollComponent::GetPoseForAnimation(Anm::CPoseBuffer& pose, const Mth::Vector* root) const
{
	const auto& bodies = m_main.bodies.bodies;
	if (bodies.empty() || !m_main.mapper || !m_animSkeleton)
		return false;
	Mth::Matrix toRoot;
	if (root != nullptr)
		toRoot[Mth::POS] = Mth::Vector(-root->x, -root->y, -root->z, 1.0f);
	std::vector<Mth::Matrix> ragdoll(bodies.size());
	for (size_t i = 0; i < bodies.size(); ++i)
		ragdoll[i] = Phys::TransformOf(bodies[i]->GetRotation(), bodies[i]->GetPosition()) * toRoot;
	const std::span<const Mth::Matrix> reference = m_animSkeleton->GetReferenceModel();
	std::vector<Mth::Matrix> model(reference.begin(), reference.end());
	m_main.mapper->RagdollToAnim(ragdoll, model);
	std::vector<Mth::Matrix> local(model.size());
	m_animSkeleton->ModelToLocal(model, local);
	for (size_t j = 0; j < local.size() && j < pose.rotations.size(); ++j)
	{
		Phys::PoseFromLocal(local[j], &pose.rotations[j], &pose.translations[j]);
		pose.boneWeights[j] = 1.0f;
	}
	return true;
}

// ---- Contacts

void CRagdollComponent::OnContact(Phys::SContactRecord& record, uint64_t, uint16_t)
{
	const CCompositeObject* object = GetObject();
	if (object == nullptr || object->IsDead())
		return;
	// The records of an earlier step give way to those of the new one.
	const Phys::Manager* physics = Physics();
	const double time = physics != nullptr ? physics->GetWorld()->GetTime() : 0.0;
	// The world's time tells one step from the next, so m_contacts holds the records of a single
	// step.
	if (time != m_contactTime)
	{
		m_contacts.clear();
		m_contactTime = time;
	}
	// Past the capacity further records are dropped, so the earliest of the step are kept.
	if (m_contacts.size() < kRagdollContactCapacity)
		m_contacts.push_back(record);
}

// ---- Operations for other subsystems

int CRagdollComponent::FindRagdollBone(uint32_t name) const
{
	// Searches the data and not the bodies, so it works before the ragdoll is built. -1 stands for
	// no data.
	const Phys::CRagdollData* data = HoldAsset(m_main);
	return data != nullptr ? data->FindBody(name) : -1;
}

// Changes the skeleton under a built ragdoll: the bodies stay, and only the skeleton and the
// mappers are remade. In the empty state the name is just kept for the later build, and a name of
// 0 changes nothing.
void CRagdollComponent::SetSkeleton(uint32_t skeleton)
{
	if (skeleton == 0)
		return;
	const bool built = m_state != Anm::kRagdollStateEmpty;
	if (built)
	{
		ReleaseMappers();
		FreeAnimSkeleton();
	}
	m_skeletonName = skeleton;
	if (built)
	{
		BuildAnimSkeleton();
		CreateMappers();
	}
}

// Swaps any of the ragdoll's parts; a null pointer or a skeleton of 0 keeps the present one. A
// built ragdoll is taken down before its asset changes and built again afterwards, while an empty
// component only stores the new parts.
void CRagdollComponent::ReplaceRagdoll(const Ass::CAssetHandle* asset, const Script::CArray* simulated,
                                       const Script::CArray* groups, uint32_t skeleton)
{
	const bool built = m_state != Anm::kRagdollStateEmpty;
	if (built)
	{
		ReleaseMappers();
		DestroyRagdoll();
		FreeAnimSkeleton();
	}
	if (skeleton != 0)
		m_skeletonName = skeleton;
	if (asset != nullptr)
	{
		m_main.asset = *asset;
		m_main.assetName = asset->GetAsset() != nullptr ? asset->GetAsset()->GetName() : 0;
	}
	if (groups != nullptr)
	{
		m_groups = RagdollComponentDetail::GroupsOf(*groups);
		m_hasGroups = true;
	}
	if (built)
	{
		BuildAnimSkeleton();
		CreateRagdoll(false);
		AddSimulatedBones(simulated);
		CreateMappers();
	}
	else
	{
		AddSimulatedBones(simulated);
	}
}

int CRagdollComponent::GetRagdollBoneCount() const
{
	const Phys::CRagdollData* data = HoldAsset(m_main);
	return data != nullptr ? static_cast<int>(data->GetBoneCount()) : 0;
}

int CRagdollComponent::RagdollBoneCountOf(const Ass::CAssetHandle& asset) const
{
	const Phys::CRagdollData* data = RagdollComponentDetail::DataOf(asset);
	return data != nullptr ? static_cast<int>(data->GetBoneCount()) : 0;
}

bool CRagdollComponent::SetUpRagdoll(const Ass::CAssetHandle& asset, const Script::CStruct* structure,
                                     const Script::CStruct* params, uint32_t skeleton)
{
	using namespace RagdollComponentDetail;
	// Tested before anything is taken down, so a handle to another kind of asset leaves the
	// present ragdoll standing.
	if (DataOf(asset) == nullptr)
		return false;
	Script::CArray* simulated = nullptr;
	if (structure != nullptr)
		structure->GetArray(kSimulatedBones, &simulated);
	Script::CArray* groups = nullptr;
	if (params != nullptr)
		params->GetArray(kCollisionGroup, &groups);
	ReplaceRagdoll(&asset, simulated, groups, skeleton);
	return true;
}

// ---- Bone lists

void CRagdollComponent::SetBoneEnabled(uint32_t name, bool enable)
{
	if (!RagdollBoneEditAllowed())
		return;
	const Phys::CRagdollData* data = HoldAsset(m_main);
	if (data == nullptr)
		return;
	const auto bodies = data->GetBodies();
	const auto& instance = m_main.bodies.bodies;
	Phys::Manager* physics = instance.empty() ? nullptr : Physics();
	// The search does not stop at the first match, so bodies that share the bone name are switched
	// together.
	for (size_t i = 0; i < bodies.size() && i < static_cast<size_t>(kMaxRagdollBodies); ++i)
	{
		if (bodies[i].bone != name)
			continue;
		const float mass = bodies[i].mass;
		if (!enable)
		{
			if (physics != nullptr && i < instance.size())
				physics->SetCollisionFilterInfo(*instance[i], 0);
			// The mass changes only when the flag does. With 20 enabled, switching off a bone of
			// mass 5 twice gives 15, not 10.
			if (m_enabled[i] == 1)
				m_enabledMass -= mass;
		}
		else if (m_enabled[i] == 0)
		{
			m_enabledMass += mass;
		}
		m_enabled[i] = enable ? 1 : 0;
	}
}

void CRagdollComponent::AddSimulatedBone(uint32_t name)
{
	if (!RagdollBoneEditAllowed())
		return;
	CCompositeObject* object = GetObject();
	auto* skeleton =
	    object != nullptr ? static_cast<CSkeletonComponent*>(object->GetComponent(kSkeletonComponentType)) : nullptr;
	const Gfx::CSkeleton* instance = skeleton != nullptr ? skeleton->GetSkeleton() : nullptr;
	const int b = instance != nullptr ? instance->GetBoneIndex(name) : 0;
	size_t slot = 0;
	// Stops at the slot that already holds this bone, or else at the first free one. With sources
	// 4, 9, -1, bone 9 takes slot 1 again and bone 7 takes slot 2. A full list or a name the
	// ragdoll does not know ends the call below.
	while (slot < static_cast<size_t>(kMaxSimulatedBones) && m_simulatedSource[slot] != b &&
	       m_simulatedSource[slot] != -1)
		++slot;
	const int j = FindRagdollBone(name);
	if (j < 0 || slot >= static_cast<size_t>(kMaxSimulatedBones))
		return;
	m_simulated[slot] = static_cast<int16_t>(j);
	m_simulatedSource[slot] = static_cast<int16_t>(b);
	// Motion, joints and the animated mass follow the list, so existing bodies are made anew. If
	// that succeeds, CreateRagdoll leaves the ragdoll in the animated state, whatever it was in
	// before.
	if (!m_main.bodies.bodies.empty())
	{
		DestroyRagdoll();
		CreateRagdoll(false);
		CreateMappers();
	}
}

void CRagdollComponent::AddSimulatedBones(const Script::CArray* names)
{
	if (!RagdollBoneEditAllowed())
		return;
	// Each accepted name rebuilds a ragdoll that has bodies, so a long list costs one rebuild per
	// name.
	for (uint32_t name : RagdollComponentDetail::NamesOf(names))
		AddSimulatedBone(name);
}

// ---- Body operations

void CRagdollComponent::SetLinearVelocities(const Mth::Vector& v)
{
	// Gives the main ragdoll's bodies one common velocity, which ends their linear motion against
	// each other; their spin is kept.
	for (const auto& body : m_main.bodies.bodies)
	{
		body->Activate();
		body->SetLinearVelocity({v.x, v.y, v.z});
	}
}

void CRagdollComponent::SetRootVelocity(const Mth::Vector& v)
{
	const auto& bodies = m_main.bodies.bodies;
	if (bodies.empty())
		return;
	// Adds the same change to each body, so the limbs keep their motion against the root. A root
	// going from 2 to 5 takes a limb from 4 to 7. The root's velocity is read before the loop,
	// which changes it in the first pass.
	const Host::PhysicsVector root = bodies[0]->GetLinearVelocity();
	const Host::PhysicsVector delta{v.x - root.x, v.y - root.y, v.z - root.z};
	for (const auto& body : bodies)
	{
		body->Activate();
		body->SetLinearVelocity(RagdollComponentDetail::Add(body->GetLinearVelocity(), delta));
	}
}

// Shifts the positions only; velocities and rotations stay.
void CRagdollComponent::MoveBodies(const Mth::Vector& d)
{
	for (const auto& body : m_main.bodies.bodies)
		body->SetPosition(RagdollComponentDetail::Add(body->GetPosition(), {d.x, d.y, d.z}));
}

// Shifts the bodies by `offset` and then turns them about the object's display position.
// Velocities are turned along, so the ragdoll goes on moving in the same way relative to itself.
void CRagdollComponent::TransformBodies(const Mth::Vector& offset, const Mth::Matrix& rotation)
{
	const CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	Mth::Vector pivot = object->GetPos() + object->GetDisplayOffset();
	pivot.w = 1.0f;
	Mth::Matrix turn = rotation;
	// Only the rotation rows count; a translation in the given matrix is dropped.
	turn[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	for (const auto& body : m_main.bodies.bodies)
	{
		Mth::Matrix m = Phys::TransformOf(body->GetRotation(), body->GetPosition());
		// Brings the body into the pivot's frame. On one axis, a body at 12 with offset 1 and
		// pivot 10 stands at 3; a half turn makes it -3, and adding the pivot back gives 7.
		m[Mth::POS] = m[Mth::POS] + offset - pivot;
		m[Mth::POS].w = 1.0f;
		m = m * turn;
		m[Mth::POS] = m[Mth::POS] + pivot;
		body->SetRotation(Phys::RotationOf(m));
		body->SetPosition({m[Mth::POS].x, m[Mth::POS].y, m[Mth::POS].z});
		body->Activate();
		const Host::PhysicsVector v = body->GetLinearVelocity();
		const Host::PhysicsVector w = body->GetAngularVelocity();
		// With w = 0 the vector is turned as a direction, without any translation.
		const Mth::Vector vt = turn.Transform(Mth::Vector(v.x, v.y, v.z, 0.0f));
		const Mth::Vector wt = turn.Transform(Mth::Vector(w.x, w.y, w.z, 0.0f));
		body->SetLinearVelocity({vt.x, vt.y, vt.z});
		body->SetAngularVelocity({wt.x, wt.y, wt.z});
	}
}

} // namespace Obj
