/*
 * Gives a composite object a body in the physics world, built from its script structure.
 * InitFromStructure checks the values, then BuildBody picks a shape, creates the body in a holder
 * and attaches a contact collector. After that Update syncs object and body and runs scripts when
 * the body falls asleep or wakes, while contact records come through the physics manager's queue
 * to OnContact, which runs the contact scripts. Script members act on the same body and skip it
 * when there is none. The queue refers to the component itself, so StopContacts must run before it
 * is destroyed.
 */
#include "objects/components/rigid_body_component.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <span>

#include "core/log.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "gel/physics/physics_manager.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"

namespace Obj
{

namespace RigidBodyComponentDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kActivateScript = 0x89CBFC55;
constexpr uint32_t kDeactivateScript = 0xD4022E5F;
constexpr uint32_t kContactScript = 0x73EC4F44;
constexpr uint32_t kLinearDamping = 0x54FE4D85;
constexpr uint32_t kAngularDamping = 0xB41C16C4;
constexpr uint32_t kMaxLinearVel = 0xF7D47064;
constexpr uint32_t kMaxAngularVel = 0x382031D8;
constexpr uint32_t kTier = 0xDB616875;
// This and kEffects are values the kTier key may hold, not keys themselves. The standard tier
// needs no constant here because TierLayer treats any other value as standard.
constexpr uint32_t kInteractive = 0xC4A072C8;
constexpr uint32_t kEffects = 0xB7F4C355;
constexpr uint32_t kContacts = 0xCCBFEA8C;
constexpr uint32_t kContactsScaling = 0x01D7CFA5;
constexpr uint32_t kSoundType = 0x3954D248;
constexpr uint32_t kCenterOfMass = 0x737612C6;
constexpr uint32_t kQualityLevel = 0x71BBFBDF;
// Shared by Kick, SetLinearVelocity and SetAngularVelocity, so the same key means a linear or an
// angular velocity depending on the member called.
constexpr uint32_t kVel = 0x0C4C809E;
constexpr uint32_t kObjId1 = 0x17BF8EAF;
constexpr uint32_t kObjId2 = 0x8EB6DF15;
constexpr uint32_t kTerrain1 = 0xC08DE501;
constexpr uint32_t kTerrain2 = 0x5984B4BB;
constexpr uint32_t kProjectedVelocity = 0xAD6E651F;
constexpr uint32_t kSkaterCollision = 0x663A1996;
// Replaces the restitution that a fresh PhysicsBodySettings carries; the structure's own value,
// when finite, replaces this in turn.
constexpr float kDefaultRestitution = 0.1f;
constexpr float kHullConvexRadius = 0.05f;
// Level 2 maps to the critical quality in QualityOf, so a body without a quality level gets that
// and not the world's default.
constexpr int kDefaultQualityLevel = 2;

// The body falls asleep once it moves less than 0.07 units and turns less than 0.1 radians in a fifth of a second
// (the world's only window of rest is the time a body stays below its sleeping velocities).
constexpr float kRestPeriod = 0.2f;
constexpr float kRestTranslation = 0.07f;
constexpr float kRestRotation = 0.1f;

// The bones of the character's ragdoll: a contact with one of them (or with nothing) is a contact with the character.
constexpr std::array<uint32_t, 17> kCharacterBones = {
    0x63540A6D, 0x897B494B, 0xE9BEEDF4, 0x5A0E0860, 0xDDEC28AF, 0x1ADDB5F1, 0xE0D28892, 0x9BBB8DDD, 0x61B4B0BE,
    0x82B37CBC, 0x78BC41DF, 0x2703ED42, 0xDD0CD021, 0x1AE90707, 0xE0E63A64, 0x61A5FA04, 0x9BAAC767,
};

Host::PhysicsVector ToHost(const Mth::Vector& v) { return {v.x, v.y, v.z}; }

// What the synchronisation reads and writes of the component's object.
class CBodyObject final : public Phys::IRigidBodyObject
{
public:
	// Holds a reference, so it must not outlive the object. Update makes a new one on the stack
	// for each sync, with the frame length of that moment.
	CBodyObject(CCompositeObject& object, float frameLength) : m_object(object), m_frameLength(frameLength) {}
	Mth::Vector GetPosition() const override { return m_object.GetPos(); }
	const Mth::Matrix& GetMatrix() const override { return m_object.GetMatrix(); }
	void SetPosition(const Mth::Vector& position) override { m_object.SetPos(position); }
	void SetMatrix(const Mth::Matrix& matrix) override { m_object.SetMatrix(matrix); }
	void SetVelocity(const Mth::Vector& velocity) override { m_object.SetVelocity(velocity); }
	float GetFrameLength() const override { return m_frameLength; }

private:
	CCompositeObject& m_object;
	float m_frameLength;
};

// A member that does nothing and reports failure.
bool Fail(void*, Script::CStruct*, Script::CScript*) { return false; }

// Maps script names to members; names without readable text stand as plain checksums. Names bound
// to Fail are still found, but the calling script gets false and nothing happens. Two names lead
// to PositionalImpulse. The closing row of zeros is part of the span that MemberTable returns.
constexpr Script::SMemberEntry kRigidBodyMembers[] = {
    {"RigidBody_IgnoreSkater"_crc, kRigidBodyComponentType, Fail},
    {"RigidBody_Wake"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::Wake>},
    {"RigidBody_Sleep"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::Sleep>},
    {"RigidBody_Kick"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::Kick>},
    {"RigidBody_LinearImpulse"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::LinearImpulse>},
    {0xCC5B1A08, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::AngularImpulse>},
    {"RigidBody_PositionalImpulse"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::PositionalImpulse>},
    {0xCCF32408, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::PositionalImpulse>},
    {"RigidBody_Disable"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::Disable>},
    {"RigidBody_Enable"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::Enable>},
    {"RigidBody_Reset"_crc, kRigidBodyComponentType, Fail},
    {"RigidBody_DisablePlayerCollision"_crc, kRigidBodyComponentType, Fail},
    {"RigidBody_EnablePlayerCollision"_crc, kRigidBodyComponentType, Fail},
    {"RigidBody_DisableTerrainCollision"_crc, kRigidBodyComponentType, Fail},
    {"RigidBody_EnableTerrainCollision"_crc, kRigidBodyComponentType, Fail},
    {"RigidBody_SetScripts"_crc, kRigidBodyComponentType, Fail},
    {"RigidBody_AddCallbackScripts"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::AddCallbackScripts>},
    {0x3991F5C9, kRigidBodyComponentType, Fail},
    {0xD4A0946B, kRigidBodyComponentType, Fail},
    {0x949BE8A9, kRigidBodyComponentType, Fail},
    {0xAA4E42CE, kRigidBodyComponentType, Fail},
    {"RigidBody_DeactivateConstraint"_crc, kRigidBodyComponentType, Fail},
    {"RigidBody_SetLinearVelocity"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::SetLinearVelocity>},
    {"RigidBody_SetAngularVelocity"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::SetAngularVelocity>},
    {"RigidBody_GetSoundType"_crc, kRigidBodyComponentType, CallMember<&CRigidBodyComponent::GetSoundType>},
    {0, 0, nullptr},
};

// Writes to out only for a value that is present and finite, so the caller's default survives a
// missing or NaN entry. BuildBody relies on this to keep the defaults of the settings.
void ReadFloat(const Script::CStruct* params, uint32_t key, float* out)
{
	float value = 0.0f;
	if (params->GetFloat(key, &value) && std::isfinite(value))
		*out = value;
}

// The quality type of a quality level: 0 and 1 a moving body, 2 a critical one, 3 a bullet; any other level keeps
// the world's default.
Host::PhysicsQuality QualityOf(int level, Host::PhysicsQuality fallback)
{
	switch (level)
	{
	case 0:
	case 1:
		return Host::PhysicsQuality::Moving;
	case 2:
		return Host::PhysicsQuality::Critical;
	case 3:
		return Host::PhysicsQuality::Bullet;
	default:
		return fallback;
	}
}

// An unknown tier, 0 included, falls to the standard layer and is not reported.
uint32_t TierLayer(uint32_t tier)
{
	switch (tier)
	{
	case kInteractive:
		return kRigidBodyInteractiveLayer;
	case kEffects:
		return kRigidBodyEffectsLayer;
	default:
		return kRigidBodyStandardLayer;
	}
}

// What is wrong with the body's values in the structure, or null when nothing is: a "mass" that is not a positive
// number; "contacts" that are not an array of at least four finite points spanning a volume (at their scale); a
// "contacts_scaling" that is not finite or flattens an axis.
const char* BadBodyData(const Script::CStruct& params)
{
	// BuildBody takes the mass, the centre and the hull points on trust after this check: it
	// divides by the number of points and multiplies by the scale without testing either again.
	float mass = 0.0f;
	// Presence is tested apart from the value: a structure without a mass passes and keeps the
	// default, while one whose mass is 0, negative or not a number is refused. ReadFloat alone
	// would quietly keep the default in the NaN case.
	if (params.HasComponentNamed("mass"_crc) &&
	    !(params.GetFloat("mass"_crc, &mass) && std::isfinite(mass) && mass > 0.0f))
		return "its mass is not a positive number";
	Mth::Vector center;
	if (params.HasComponentNamed(kCenterOfMass) &&
	    !(params.GetVector(kCenterOfMass, &center) && std::isfinite(center.x) && std::isfinite(center.y) &&
	      std::isfinite(center.z)))
		return "its centre of mass (center_of_mass) is not a finite vector";
	// Without hull points the shape comes from the object's model, so there is nothing more to
	// check; a scale on its own is not looked at.
	if (!params.HasComponentNamed(kContacts))
		return nullptr;
	Script::CArray* points = nullptr;
	if (!params.GetArray(kContacts, &points) || points == nullptr)
		return "its hull points (contacts) are not an array";
	Mth::Vector scale(1.0f, 1.0f, 1.0f, 1.0f);
	if (params.HasComponentNamed(kContactsScaling) && !params.GetVector(kContactsScaling, &scale))
		return "its hull scale (contacts_scaling) is not a vector";
	// Only x, y and z matter; w is ignored. A negative scale passes, since it mirrors the hull
	// without flattening it.
	for (int axis = 0; axis < 3; ++axis)
	{
		if (!std::isfinite(scale[axis]) || scale[axis] == 0.0f)
			return "its hull scale (contacts_scaling) is not finite or flattens an axis";
	}
	// Four points are the fewest that can enclose a volume, as a tetrahedron does.
	if (points->GetSize() < 4)
		return "its hull has fewer than four points";
	float low[3] = {0.0f, 0.0f, 0.0f};
	float high[3] = {0.0f, 0.0f, 0.0f};
	for (uint32_t i = 0; i < points->GetSize(); ++i)
	{
		// The type of the whole array is tested before an element is read as a vector, so an array
		// of another type is refused at its first element.
		const Script::CVector* point =
		    points->GetType() == Script::ESymbolType::Vector ? points->GetVector(i) : nullptr;
		if (point == nullptr)
			return "one of its hull points is not a vector";
		const float p[3] = {point->x, point->y, point->z};
		for (int axis = 0; axis < 3; ++axis)
		{
			if (!std::isfinite(p[axis]))
				return "one of its hull points is not finite";
			// The first point sets both bounds, because the zeros they start with are not
			// measurements. Points with x from 5 to 6 must give 5 and 6, not 0 and 6.
			low[axis] = i == 0 ? p[axis] : std::min(low[axis], p[axis]);
			high[axis] = i == 0 ? p[axis] : std::max(high[axis], p[axis]);
		}
	}
	// Compares the extents along the axes before scaling, which is enough here because a zero
	// scale was refused above. Four points that all have z = 3 give low and high of 3 and are
	// refused.
	for (int axis = 0; axis < 3; ++axis)
	{
		if (!(high[axis] > low[axis]))
			return "its hull points span no volume";
	}
	return nullptr;
}

// Whether a body of the shape may move by itself: a triangle mesh has no volume.
bool CanMove(const Host::PhysicsShape& shape) { return shape.GetKind() != Host::PhysicsShapeKind::TriangleMesh; }

// The body of the component of the object with that id, when it is a live composite object with a rigid body.
CRigidBodyComponent* ComponentOf(const CCompositeObjectManager& manager, uint64_t id)
{
	// Owner ids are 64 bits wide in a contact record, object ids 32, hence the cast. The
	// dynamic_cast turns an unknown id or an object of another class into null, and a dead object
	// counts as having no body, so its scripts stay silent.
	auto* object = dynamic_cast<CCompositeObject*>(manager.GetObjectByID(static_cast<uint32_t>(id)));
	if (object == nullptr || object->IsDead())
		return nullptr;
	return dynamic_cast<CRigidBodyComponent*>(object->GetComponent(kRigidBodyComponentType));
}

} // namespace
} // namespace RigidBodyComponentDetail

std::span<const Script::SMemberEntry> CRigidBodyComponent::MemberTable()
{
	return RigidBodyComponentDetail::kRigidBodyMembers;
}

CRigidBodyComponent::~CRigidBodyComponent()
{
	// The collector goes first, while the body it was added to still exists; resetting the holder
	// first would pull that body from under it. Clearing the queue keeps it from calling a
	// destroyed component.
	StopContacts();
	m_holder.reset();
}

// Walks from the object to its manager, the services and the physics manager, and gives null
// (logged) if any link or the world is missing. A result that is not null therefore also proves
// that GetObject is not null, which BuildBody depends on.
Phys::Manager* CRigidBodyComponent::Physics() const
{
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	Phys::Manager* physics = manager != nullptr ? manager->Services().physics.GetPhysicsManager() : nullptr;
	if (physics == nullptr || physics->GetWorld() == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "rigid bodies of objects",
		                     "the physics world is not made");
		return nullptr;
	}
	return physics;
}

void CRigidBodyComponent::InitFromStructure(Script::CStruct* params)
{
	using namespace RigidBodyComponentDetail;
	// Null parameters are allowed: the body is then built with default settings, and its shape can
	// come only from the model.
	if (params != nullptr)
	{
		uint32_t name = 0;
		if (params->GetChecksum(kActivateScript, &name))
			m_activateScripts.push_back(name);
		if (params->GetChecksum(kDeactivateScript, &name))
			m_deactivateScripts.push_back(name);
		if (params->GetChecksum(kContactScript, &name))
			m_contactScripts.push_back(name);
		// The default is set before the read and stands when the structure has no tier. The sound
		// type below works the same way, with 0 meaning none.
		m_tier = "standard"_crc;
		params->GetChecksum(kTier, &m_tier);
		m_soundType = 0;
		params->GetChecksum(kSoundType, &m_soundType);
		// Checked before the physics world is asked for, so a bad structure refuses the object
		// even where no body could be made. The early return also skips the default contact
		// script.
		if (const char* fault = BadBodyData(*params))
		{
			// Bad values make no body and refuse the object: a prop that cannot fall is not made half-way.
			m_refused = true;
			const CCompositeObject* object = GetObject();
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "rigid body of object %08X refused: %s",
			          object != nullptr ? object->GetId() : 0u, fault);
			return;
		}
	}
	// The test of m_holder keeps a second call from building a second body.
	if (Phys::Manager* physics = Physics(); physics != nullptr && !m_holder)
		BuildBody(params, *physics);
	// Goes in last, so it runs after the structure's own contact script, but before scripts added
	// later through AddCallbackScripts. It is added even when no body was made.
	m_contactScripts.push_back(kDefaultContactScript);
}

// Fills the settings, finds a shape, creates the body, then attaches the contact collector. A
// return on the way leaves m_holder empty, and the other methods then treat the component as
// having no body.
void CRigidBodyComponent::BuildBody(Script::CStruct* params, Phys::Manager& physics)
{
	using namespace RigidBodyComponentDetail;
	// Dereferenced without a test: the caller gets here only with a manager from Physics, which
	// needs the object.
	CCompositeObject& object = *GetObject();
	Host::PhysicsBodySettings settings;
	settings.position = ToHost(object.GetPos());
	const Mth::Matrix& matrix = object.GetMatrix();
	const Mth::Vector rows[3] = {matrix[0], matrix[1], matrix[2]};
	settings.rotation = Phys::RotationRowsToQuat(rows);
	// A matrix that yields no unit quaternion, for example one with scale in it, is replaced by
	// the default rotation so that the body can still be created.
	if (!Host::IsUnitRotation(settings.rotation))
		settings.rotation = {};
	settings.restitution = kDefaultRestitution;
	if (params != nullptr)
	{
		ReadFloat(params, "mass"_crc, &settings.mass);
		ReadFloat(params, "restitution"_crc, &settings.restitution);
		ReadFloat(params, "friction"_crc, &settings.friction);
		ReadFloat(params, kLinearDamping, &settings.linearDamping);
		ReadFloat(params, kAngularDamping, &settings.angularDamping);
		ReadFloat(params, kMaxLinearVel, &settings.maxLinearVelocity);
		ReadFloat(params, kMaxAngularVel, &settings.maxAngularVelocity);
		// Counts only for a shape taken from the model. The hull branch below overwrites it with
		// the average of the points.
		Mth::Vector center;
		if (params->GetVector(kCenterOfMass, &center))
			settings.centerOfMass = ToHost(center);
	}
	// The rest distances become speeds: 0.07 / 0.2 = 0.35 units a second, and 0.1 / 0.2 = 0.5
	// radians a second.
	settings.sleepLinearVelocity = kRestTranslation / kRestPeriod;
	settings.sleepAngularVelocity = kRestRotation / kRestPeriod;
	int quality = kDefaultQualityLevel;
	if (params != nullptr)
		params->GetInteger(kQualityLevel, &quality);
	settings.quality = QualityOf(quality, settings.quality);
	settings.motion = Host::PhysicsMotion::BoxInertia;
	settings.filterInfo = TierLayer(m_tier);

	Ass::CAssetHandle asset;
	// Declared outside the branch because settings.shape takes only the pointer that Get returns.
	// The reference has to stay alive until Create has used the shape; the asset handle above
	// likewise lasts until it is passed on.
	Host::PhysicsRef<Host::PhysicsShape> hull;
	Script::CArray* points = nullptr;
	if (params != nullptr && params->GetArray(kContacts, &points) && points != nullptr)
	{
		Mth::Vector scale(1.0f, 1.0f, 1.0f, 1.0f);
		params->GetVector(kContactsScaling, &scale);
		std::vector<Host::PhysicsVector> scaled;
		Host::PhysicsVector sum;
		for (uint32_t i = 0; i < points->GetSize(); ++i)
		{
			if (const Script::CVector* point = points->GetVector(i))
			{
				scaled.push_back({point->x * scale.x, point->y * scale.y, point->z * scale.z});
				sum = {sum.x + scaled.back().x, sum.y + scaled.back().y, sum.z + scaled.back().z};
			}
		}
		// The hull's centre of mass is the average of its points.
		const float count = static_cast<float>(scaled.size());
		// BadBodyData guarantees at least four points, so count is not zero. Points (0,0,0),
		// (2,0,0), (0,2,0) and (0,0,2) at scale (1,1,3) sum to (2,2,6), which gives a centre of
		// (0.5, 0.5, 1.5).
		settings.centerOfMass = {sum.x / count, sum.y / count, sum.z / count};
		hull = Host::PhysicsRef<Host::PhysicsShape>(Host::CreateConvexVerticesShape(scaled, kHullConvexRadius));
		settings.shape = hull.Get();
	}
	else
	{
		const CCompositeObjectManager* manager = object.GetComponentManager();
		Phys::IModelCollision* models = manager != nullptr ? manager->Services().physics.GetModelCollision() : nullptr;
		if (models != nullptr)
			settings.shape = Phys::CreateCollisionShape(*models, object.GetId(), params, asset);
	}
	// Reached with null when the hull could not be made, when there is no model collision service,
	// or when the model gave no shape. The object lives on without a body.
	if (settings.shape == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "rigid body of object %08X: no shape (no hull points and no collision for its model), no body",
		          object.GetId());
		return;
	}
	if (!CanMove(*settings.shape))
	{
		// A triangle mesh has no volume to fall with: the body follows its object, and stays so.
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "rigid body of object %08X: its model's collision is a triangle mesh, which cannot fall; the body "
		          "follows its object",
		          object.GetId());
		settings.motion = Host::PhysicsMotion::Keyframed;
		// Keeps the flag in step with the keyframed motion. Enable tests the shape through
		// CanMove, so a script cannot turn such a body loose later.
		m_enabled = false;
	}
	// Kept in a local until Create succeeds, so that m_holder is set only for a body that was
	// really made.
	auto holder = std::make_unique<Phys::CRigidBodyHolder>(physics);
	Host::PhysicsBody* body = holder->Create(object.GetId(), settings, asset, true);
	if (body == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "rigid body of object %08X: the structure's values make no body", object.GetId());
		return;
	}
	m_holder = std::move(holder);
	// Remembered for StopContacts, which has to take this component out of the same queue later.
	m_queue = &physics.GetContactQueue();
	m_collector = std::make_unique<Phys::hkVynEntityContactCollector>(*m_queue);
	m_collector->callback = this;
	m_collector->unique = true;
	// Attached after the callback is set, so the collector already knows its target when the first
	// contact arrives.
	m_collector->AddToEntity(*body);
	// Starts from the body's present state, so the first Update does not mistake the initial state
	// for a change and run scripts for it.
	m_wasActive = body->IsActive();
}

// The collector is dropped before the target is removed, so it cannot queue a new record for this
// component in between. Runs twice when a killed object is later destroyed; the second call finds
// no collector and just repeats the removal.
void CRigidBodyComponent::StopContacts()
{
	m_collector.reset();
	if (m_queue != nullptr)
		m_queue->RemoveTarget(*this);
}

void CRigidBodyComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (!m_holder || object == nullptr)
		return;
	const CCompositeObjectManager* manager = object->GetComponentManager();
	const float frameLength = (manager != nullptr ? manager->Services().frameTimer : Sys::FrameTimer()).GetFrameDelta();
	RigidBodyComponentDetail::CBodyObject view(*object, frameLength);
	m_holder->SyncWithObject(view);
	// Copied after the sync, so the displayed orientation is the one the sync may just have
	// written to the object.
	object->SetDisplayMatrix(object->GetMatrix());
	// The world tells no activation: a change is seen here, once per change.
	if (Host::PhysicsBody* body = GetBody(); body != nullptr && !object->IsDead())
	{
		const bool active = body->IsActive();
		if (active != m_wasActive)
		{
			// Stored before the scripts run, since they may themselves wake or sleep the body. If
			// an activate script puts it to sleep, the next Update sees a difference from true and
			// runs the deactivate scripts.
			m_wasActive = active;
			RunScripts(active ? m_activateScripts : m_deactivateScripts, nullptr);
		}
	}
}

void CRigidBodyComponent::RunScripts(const std::vector<uint32_t>& scripts, const Script::CStruct* params)
{
	// A script may add to the lists or kill the object: walk a copy, and stop once the object is dead. The copy of a
	// short list (every list of our data) lives on the stack, so that a contact's scripts allocate nothing.
	constexpr size_t kOnStack = 16;
	std::array<uint32_t, kOnStack> onStack{};
	std::vector<uint32_t> onHeap;
	// A view of whichever copy was filled: 16 names still fit on the stack, 17 go to the heap.
	// Both arrays live to the end of the function, so the view stays valid while scripts change
	// the member lists.
	std::span<const uint32_t> names;
	if (scripts.size() <= kOnStack)
	{
		std::copy(scripts.begin(), scripts.end(), onStack.begin());
		names = std::span<const uint32_t>(onStack.data(), scripts.size());
	}
	else
	{
		onHeap = scripts;
		names = onHeap;
	}
	for (uint32_t name : names)
	{
		CCompositeObject* object = GetObject();
		if (object == nullptr || object->IsDead())
			return;
		object->RunScript(name, 0, params);
	}
}

void CRigidBodyComponent::OnObjectKilled()
{
	// Replaces the low five bits of the filter value with 1 and keeps the rest: 0x47 becomes 0x41.
	// The body itself stays in the holder until the component is destroyed.
	if (Host::PhysicsBody* body = GetBody())
		body->SetFilterInfo((body->GetFilterInfo() & ~0x1Fu) | 1u);
	StopContacts();
}

void CRigidBodyComponent::Suspend(bool suspend)
{
	// The body is touched only when the state changes, so repeating the same call does not put a
	// body back to sleep that something woke meanwhile. Resuming wakes the body even if it was
	// asleep before. The base class is told in both cases.
	if (suspend != m_suspended)
	{
		m_suspended = suspend;
		if (Host::PhysicsBody* body = GetBody())
		{
			if (suspend)
				body->Deactivate();
			else
				body->Activate();
		}
	}
	CBaseComponent::Suspend(suspend);
}

// Pushes the object's position and rotation into the body. Call it after moving the object by
// hand, so that body and object agree again.
void CRigidBodyComponent::Teleport()
{
	const CCompositeObject* object = GetObject();
	if (!m_holder || object == nullptr)
		return;
	const Mth::Matrix& matrix = object->GetMatrix();
	const Mth::Vector rows[3] = {matrix[0], matrix[1], matrix[2]};
	m_holder->SetTransform(object->GetPos(), rows);
}

// Arranges the record so that side A is a live object with a rigid body, then runs that
// component's contact scripts. That component need not be this one, which serves just to reach the
// manager. When both sides qualify, A is taken and B's scripts are not run here.
void CRigidBodyComponent::OnContact(Phys::SContactRecord& record, uint64_t, uint16_t)
{
	using namespace RigidBodyComponentDetail;
	const CCompositeObject* self = GetObject();
	const CCompositeObjectManager* manager = self != nullptr ? self->GetComponentManager() : nullptr;
	if (manager == nullptr)
		return;
	CRigidBodyComponent* component = ComponentOf(*manager, record.ownerA);
	if (component == nullptr)
	{
		component = ComponentOf(*manager, record.ownerB);
		if (component == nullptr)
			return;
		// From here on ownerA must be the component's own object, because the script parameters
		// below name it first. With the world as A (0) and the prop as B, the prop becomes A.
		Phys::SwapContactSides(record);
	}
	// Read after the possible swap; taken earlier it could be the component's own id.
	const uint32_t other = static_cast<uint32_t>(record.ownerB);
	Script::CStruct params;
	params.AddVector("pos"_crc, Mth::Vector(record.position.x, record.position.y, record.position.z, 1.0f));
	params.AddChecksum(kObjId1, static_cast<uint32_t>(record.ownerA));
	params.AddChecksum(kObjId2, other);
	params.AddInteger(kTerrain1, record.terrainA);
	params.AddInteger(kTerrain2, record.terrainB);
	// Scripts get the size of the speed without its sign: -3.5 arrives as 3.5.
	params.AddFloat(kProjectedVelocity, std::fabs(record.projectedVelocity));
	params.AddBoolean(kSkaterCollision, other == 0 || std::find(kCharacterBones.begin(), kCharacterBones.end(),
	                                                            other) != kCharacterBones.end());
	component->RunScripts(component->m_contactScripts, &params);
}

// Reports true even when there is no body to wake; Sleep does the same.
bool CRigidBodyComponent::Wake(Script::CStruct*)
{
	if (Host::PhysicsBody* body = GetBody())
		body->Activate();
	return true;
}

bool CRigidBodyComponent::Sleep(Script::CStruct*)
{
	if (Host::PhysicsBody* body = GetBody())
		body->Deactivate();
	return true;
}

// Changes the velocity by vel whatever the mass, because the impulse is vel times mass: vel
// (0,2,0) on a mass of 5 gives an impulse of (0,10,0), which adds 2 to the speed. Returns false
// even when the kick was applied.
bool CRigidBodyComponent::Kick(Script::CStruct* params)
{
	Mth::Vector vel;
	Host::PhysicsBody* body = GetBody();
	if (body != nullptr && params != nullptr && params->GetVector(RigidBodyComponentDetail::kVel, &vel))
	{
		body->Activate();
		const float mass = body->GetMass();
		body->ApplyLinearImpulse({vel.x * mass, vel.y * mass, vel.z * mass});
	}
	return false;
}

// Common path of the impulse and velocity members: reads one vector, wakes the body and calls the
// given body method with it. Without a body, parameters or the vector it does nothing and tells no
// one, so the callers' return values carry no news of it.
void CRigidBodyComponent::ApplyVector(Script::CStruct* params, uint32_t key,
                                      void (Host::PhysicsBody::*apply)(Host::PhysicsVector))
{
	Mth::Vector vector;
	Host::PhysicsBody* body = GetBody();
	if (body != nullptr && params != nullptr && params->GetVector(key, &vector))
	{
		body->Activate();
		(body->*apply)(RigidBodyComponentDetail::ToHost(vector));
	}
}

bool CRigidBodyComponent::LinearImpulse(Script::CStruct* params)
{
	ApplyVector(params, "impulse"_crc, &Host::PhysicsBody::ApplyLinearImpulse);
	return false;
}

bool CRigidBodyComponent::AngularImpulse(Script::CStruct* params)
{
	ApplyVector(params, "impulse"_crc, &Host::PhysicsBody::ApplyAngularImpulse);
	return false;
}

// Needs both the impulse and the point; if either is missing nothing is applied. The point is
// handed to the body as the script gave it, with no conversion here.
bool CRigidBodyComponent::PositionalImpulse(Script::CStruct* params)
{
	Mth::Vector impulse;
	Mth::Vector pos;
	Host::PhysicsBody* body = GetBody();
	if (body != nullptr && params != nullptr && params->GetVector("impulse"_crc, &impulse) &&
	    params->GetVector("pos"_crc, &pos))
	{
		body->Activate();
		body->ApplyPointImpulse(RigidBodyComponentDetail::ToHost(impulse), RigidBodyComponentDetail::ToHost(pos));
	}
	return false;
}

// The flag changes even without a body. A keyframed body follows its object in place of falling,
// and is woken so that the new motion takes hold.
bool CRigidBodyComponent::Disable(Script::CStruct*)
{
	if (m_enabled)
	{
		m_enabled = false;
		if (Host::PhysicsBody* body = GetBody())
		{
			body->SetMotion(Host::PhysicsMotion::Keyframed);
			body->Activate();
		}
	}
	return false;
}

bool CRigidBodyComponent::Enable(Script::CStruct*)
{
	Host::PhysicsBody* held = GetBody();
	// A missing body is no obstacle, since only the flag changes then. A triangle mesh is refused
	// and stays keyframed, as BuildBody set it up.
	if (!m_enabled && (held == nullptr || RigidBodyComponentDetail::CanMove(*held->GetShape())))
	{
		m_enabled = true;
		if (Host::PhysicsBody* body = GetBody())
		{
			body->SetMotion(Host::PhysicsMotion::BoxInertia);
			body->Activate();
		}
	}
	return false;
}

// Appends without looking for duplicates, so a name added twice runs twice. Called from a running
// callback, it does not affect that round, because RunScripts walks a copy.
bool CRigidBodyComponent::AddCallbackScripts(Script::CStruct* params)
{
	using namespace RigidBodyComponentDetail;
	uint32_t name = 0;
	if (params != nullptr && params->GetChecksum(kActivateScript, &name))
		m_activateScripts.push_back(name);
	if (params != nullptr && params->GetChecksum(kDeactivateScript, &name))
		m_deactivateScripts.push_back(name);
	if (params != nullptr && params->GetChecksum(kContactScript, &name))
		m_contactScripts.push_back(name);
	return true;
}

// Returns true whether or not a velocity was set, unlike the impulse members, which return false.
// SetAngularVelocity follows the same rule.
bool CRigidBodyComponent::SetLinearVelocity(Script::CStruct* params)
{
	ApplyVector(params, RigidBodyComponentDetail::kVel, &Host::PhysicsBody::SetLinearVelocity);
	return true;
}

bool CRigidBodyComponent::SetAngularVelocity(Script::CStruct* params)
{
	ApplyVector(params, RigidBodyComponentDetail::kVel, &Host::PhysicsBody::SetAngularVelocity);
	return true;
}

bool CRigidBodyComponent::GetSoundType(Script::CStruct*, Script::CScript* script)
{
	// 0 stands for no sound type and makes the member fail, so a script can branch on it.
	// Otherwise the value is written into the calling script's own parameters.
	if (m_soundType == 0)
		return false;
	if (script != nullptr && script->GetParams() != nullptr)
		script->GetParams()->AddChecksum(RigidBodyComponentDetail::kSoundType, m_soundType);
	return true;
}

} // namespace Obj
