#include "objects/components/constraint_component.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "core/log.h"
#include "core/log_once.h"
#include "gel/physics/physics_manager.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/rigid_body_component.h"
#include "objects/composite/composite_object_manager.h"

namespace Obj
{

namespace ConstraintComponentDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kConstraintType = 0x62FF9F54;
constexpr uint32_t kFirstObject = 0xE8B3ADB0;
constexpr uint32_t kSecondObject = 0xE6916D23;
constexpr uint32_t kUseWorldSpace = 0x155F0048;
constexpr uint32_t kPivotPos = 0xB04FADCF;
constexpr uint32_t kAxis = 0x7AF07905;
constexpr uint32_t kTwistAxis = 0xEB8A237A;
constexpr uint32_t kPlaneAxis = 0xD1926829;
constexpr uint32_t kFirstBodyPivot = 0xCFBB58E3;
constexpr uint32_t kFirstBodyAxis = 0xD3795529;
constexpr uint32_t kFirstBodyTwistAxis = 0xD92DBB6C;
constexpr uint32_t kFirstBodyPlaneAxis = 0x208825A1;
constexpr uint32_t kFirstBodyAxisPerp = 0x135BECE3;
constexpr uint32_t kSecondBodyAxis = 0x129F44EF;
constexpr uint32_t kSecondBodyAxisPerp = 0xE2258B7F;
constexpr uint32_t kSecondBodyTwistAxis = 0x20651A64;
constexpr uint32_t kSecondBodyPlaneAxis = 0x5ED8968C;
constexpr uint32_t kPrismaticMin = 0xE14C10F8;
constexpr uint32_t kPrismaticMax = 0xB0B5ABA5;
constexpr uint32_t kHingeMin = 0x963541AA;
constexpr uint32_t kHingeMax = 0x83BE9558;
constexpr uint32_t kTwistMin = 0xD95E8D80;
constexpr uint32_t kTwistMax = 0xFEE5EAB1;
constexpr uint32_t kConeLimit = 0xE8214018;
constexpr uint32_t kPrismaticFriction = 0x85FDED7F;
constexpr uint32_t kHingeFriction = 0x9DC8B19A;
constexpr uint32_t kRagdollFriction = 0x265CBF6E;
constexpr uint32_t kPlaneMin = 0x2B069585;
constexpr uint32_t kPlaneMax = 0x0CBDF2B4;
constexpr uint32_t kBreakable = 0x4D8B132B;
constexpr uint32_t kBreakThreshold = 0x5F27C429;
constexpr uint32_t kMalleable = 0xF630025E;
constexpr uint32_t kStrength = 0x29461E27;
constexpr uint32_t kSecondBodyPivot = 0x3EC53F7F;
constexpr uint32_t kSpringLength = 0x73EEB990;

constexpr uint32_t kBallAndSocket = 0x1E8EC684;
constexpr uint32_t kPrismatic = 0x45FCCB2A;
constexpr uint32_t kLimitedHinge = 0x6AAF9C8E;
constexpr uint32_t kHinge = 0x839C027A;
constexpr uint32_t kRagdoll = 0x8B5D73B0;
constexpr uint32_t kSpring = 0x94C1EB96;

// A prismatic constraint's travel when the structure gives no limit.
constexpr float kFreeTravel = 1000.0f;
// The share of its pull a malleable constraint keeps when the structure names no strength.
constexpr float kMalleableStrength = 0.5f;

Host::PhysicsVector Rotate(const Host::PhysicsRotation& q, const Host::PhysicsVector& v)
{
	// v + 2 w (q x v) + 2 q x (q x v)
	const float cx = q.y * v.z - q.z * v.y;
	const float cy = q.z * v.x - q.x * v.z;
	const float cz = q.x * v.y - q.y * v.x;
	const float dx = q.y * cz - q.z * cy;
	const float dy = q.z * cx - q.x * cz;
	const float dz = q.x * cy - q.y * cx;
	return {v.x + 2.0f * (q.w * cx + dx), v.y + 2.0f * (q.w * cy + dy), v.z + 2.0f * (q.w * cz + dz)};
}

bool IsTrue(const Script::CStruct* params, uint32_t key)
{
	uint32_t value = 0;
	return params->GetChecksum(key, &value) && value == "true"_crc;
}

// A vector of the structure, zero when it has none.
Host::PhysicsVector Vector(const Script::CStruct& params, uint32_t key)
{
	Mth::Vector v(0.0f, 0.0f, 0.0f, 0.0f);
	params.GetVector(key, &v);
	return {v.x, v.y, v.z};
}

// A point given in a body's own space, placed where the body is now.
Host::PhysicsVector Place(const Host::PhysicsBody& body, const Host::PhysicsVector& v)
{
	const Host::PhysicsVector turned = Rotate(body.GetRotation(), v);
	const Host::PhysicsVector at = body.GetPosition();
	return {at.x + turned.x, at.y + turned.y, at.z + turned.z};
}

// The keys of one body's side in its own space: its pivot, its axis (the twist axis of a ragdoll joint) and the axis
// across it (the perpendicular axis, or the ragdoll's plane axis).
struct SSideKeys
{
	uint32_t pivot;
	uint32_t axis;
	uint32_t across;
};

constexpr SSideKeys kFirstSide{kFirstBodyPivot, kFirstBodyAxis, kFirstBodyAxisPerp};
constexpr SSideKeys kSecondSide{kSecondBodyPivot, kSecondBodyAxis, kSecondBodyAxisPerp};
constexpr SSideKeys kFirstRagdollSide{kFirstBodyPivot, kFirstBodyTwistAxis, kFirstBodyPlaneAxis};
constexpr SSideKeys kSecondRagdollSide{kSecondBodyPivot, kSecondBodyTwistAxis, kSecondBodyPlaneAxis};

// One body's side of the joint in world space, from its own-space keys.
Host::PhysicsJointSide BodySide(const Script::CStruct& params, const Host::PhysicsBody& body, const SSideKeys& keys)
{
	return {Place(body, Vector(params, keys.pivot)), Rotate(body.GetRotation(), Vector(params, keys.axis)),
	        Rotate(body.GetRotation(), Vector(params, keys.across))};
}

// The joint's two sides: in world space one side for both bodies, from the world-space keys; otherwise each body's
// own side.
struct SSides
{
	Host::PhysicsJointSide a;
	Host::PhysicsJointSide b;
};

SSides Sides(const Script::CStruct& params, bool world, bool ragdoll, const Host::PhysicsBody& a,
             const Host::PhysicsBody& b)
{
	if (world)
	{
		const Host::PhysicsJointSide side{Vector(params, kPivotPos), Vector(params, ragdoll ? kTwistAxis : kAxis),
		                                  ragdoll ? Vector(params, kPlaneAxis) : Host::PhysicsVector{}};
		return {side, side};
	}
	return {BodySide(params, a, ragdoll ? kFirstRagdollSide : kFirstSide),
	        BodySide(params, b, ragdoll ? kSecondRagdollSide : kSecondSide)};
}

float FloatOr(const Script::CStruct& params, uint32_t key, float fallback)
{
	float value = fallback;
	params.GetFloat(key, &value);
	return std::isfinite(value) ? value : fallback;
}

Host::PhysicsConstraint* Build(uint32_t type, const Script::CStruct& params, bool world, Host::PhysicsBody& a,
                               Host::PhysicsBody& b)
{
	const SSides sides = Sides(params, world, type == kRagdoll, a, b);
	switch (type)
	{
	case kBallAndSocket:
		return Host::CreateBallAndSocketBetween(a, b, sides.a, sides.b);
	case kHinge:
		return Host::CreateHingeBetween(a, b, sides.a, sides.b);
	case kLimitedHinge:
	{
		// The range is the given one mirrored.
		const float lower = -FloatOr(params, kHingeMax, std::numbers::pi_v<float>);
		const float upper = -FloatOr(params, kHingeMin, -std::numbers::pi_v<float>);
		return Host::CreateLimitedHingeBetween(a, b, sides.a, sides.b, lower, upper);
	}
	case kPrismatic:
		return Host::CreatePrismaticBetween(a, b, sides.a, sides.b, FloatOr(params, kPrismaticMin, -kFreeTravel),
		                                    FloatOr(params, kPrismaticMax, kFreeTravel));
	case kRagdoll:
	{
		const float twist = std::max(std::fabs(FloatOr(params, kTwistMin, std::numbers::pi_v<float>)),
		                             std::fabs(FloatOr(params, kTwistMax, std::numbers::pi_v<float>)));
		return Host::CreateRagdollJointBetween(a, b, sides.a, sides.b,
		                                       FloatOr(params, kConeLimit, std::numbers::pi_v<float>), twist);
	}
	default:
		return nullptr;
	}
}

// A stiff spring between the two bodies' pivots. In world space the pivots are world points and the rest length is
// their distance now; in the bodies' own spaces each pivot is carried by its body and the structure must give the
// rest length. Null when it does not, or when the values make no spring.
Host::PhysicsConstraint* BuildSpring(const Script::CStruct& params, bool world, Host::PhysicsBody& a,
                                     Host::PhysicsBody& b)
{
	Host::PhysicsVector pivotA = Vector(params, kFirstBodyPivot);
	Host::PhysicsVector pivotB = Vector(params, kSecondBodyPivot);
	float rest = 0.0f;
	if (world)
	{
		const float dx = pivotB.x - pivotA.x;
		const float dy = pivotB.y - pivotA.y;
		const float dz = pivotB.z - pivotA.z;
		rest = std::sqrt(dx * dx + dy * dy + dz * dz);
	}
	else
	{
		if (!params.GetFloat(kSpringLength, &rest))
			return nullptr;
		pivotA = Place(a, pivotA);
		pivotB = Place(b, pivotB);
	}
	return Host::CreateStiffSpring(a, b, pivotA, pivotB, rest);
}

// The friction key of a type, or 0 for a type without friction.
uint32_t FrictionKey(uint32_t type)
{
	switch (type)
	{
	case kPrismatic:
		return kPrismaticFriction;
	case kLimitedHinge:
		return kHingeFriction;
	case kRagdoll:
		return kRagdollFriction;
	default:
		return 0;
	}
}

// The friction and the ragdoll's plane limits, each only when given. A plane limit given alone leaves the other side
// open (a quarter turn); limits that are not finite or in the wrong order are refused (said in the log), and the cone
// alone bounds the joint.
void SetLimits(uint32_t type, const Script::CStruct& params, Host::PhysicsConstraint& constraint, uint32_t owner)
{
	float friction = 0.0f;
	if (const uint32_t key = FrictionKey(type);
	    key != 0 && params.GetFloat(key, &friction) && !constraint.SetFriction(friction))
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "constraint of object %08X: friction %g is not a force or torque of at least 0, none", owner,
		          static_cast<double>(friction));
	if (type != kRagdoll)
		return;
	float lower = -std::numbers::pi_v<float> / 2.0f;
	float upper = std::numbers::pi_v<float> / 2.0f;
	const bool hasLower = params.GetFloat(kPlaneMin, &lower);
	const bool hasUpper = params.GetFloat(kPlaneMax, &upper);
	if ((hasLower || hasUpper) && !constraint.SetPlaneLimits(lower, upper))
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "constraint of object %08X: plane limits %g to %g are not in order, none", owner,
		          static_cast<double>(lower), static_cast<double>(upper));
}

} // namespace
} // namespace ConstraintComponentDetail

CConstraintComponent::~CConstraintComponent() { Remove(); }

void CConstraintComponent::Remove()
{
	if (m_constraint && m_physics != nullptr && m_physics->GetWorld() != nullptr && m_constraint->IsInWorld())
		m_physics->GetWorld()->RemoveConstraint(*m_constraint);
	m_constraint = {};
}

Host::PhysicsBody* CConstraintComponent::FindBody(uint32_t id) const
{
	CCompositeObject* owner = GetObject();
	const CCompositeObjectManager* manager = owner != nullptr ? owner->GetComponentManager() : nullptr;
	CCompositeObject* object = owner;
	if (object != nullptr && object->GetId() != id)
		object = manager != nullptr ? dynamic_cast<CCompositeObject*>(manager->GetObjectByID(id)) : nullptr;
	const auto* rigidBody =
	    object != nullptr ? dynamic_cast<CRigidBodyComponent*>(object->GetComponent(kRigidBodyComponentType)) : nullptr;
	if (rigidBody != nullptr && rigidBody->GetBody() != nullptr)
		return rigidBody->GetBody();
	// A level object (or any name of the level) without a rigid body hangs by the level's own collision: the fixed
	// body of the scene sector of that name, which the physics service finds.
	return manager != nullptr ? manager->Services().physics.GetCollidableOfObject(id) : nullptr;
}

void CConstraintComponent::InitFromStructure(Script::CStruct* params)
{
	using namespace ConstraintComponentDetail;
	Remove();
	const CCompositeObject* object = GetObject();
	if (params == nullptr || object == nullptr)
		return;
	const CCompositeObjectManager* manager = object->GetComponentManager();
	m_physics = manager != nullptr ? manager->Services().physics.GetPhysicsManager() : nullptr;
	Host::PhysicsWorld* world = m_physics != nullptr ? m_physics->GetWorld() : nullptr;
	if (world == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "constraints of objects",
		                     "the physics world is not made");
		return;
	}
	uint32_t type = 0;
	uint32_t first = 0;
	uint32_t second = 0;
	params->GetChecksum(kConstraintType, &type);
	params->GetChecksum(kFirstObject, &first);
	params->GetChecksum(kSecondObject, &second);
	Host::PhysicsBody* a = FindBody(first);
	Host::PhysicsBody* b = FindBody(second);
	if (a == nullptr || b == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "constraint of object %08X: object %08X or %08X has no rigid body or level collision, no constraint",
		          object->GetId(), first, second);
		return;
	}
	const bool worldSpace = IsTrue(params, kUseWorldSpace);
	Host::PhysicsRef<Host::PhysicsConstraint> constraint(type == kSpring ? BuildSpring(*params, worldSpace, *a, *b)
	                                                                     : Build(type, *params, worldSpace, *a, *b));
	if (!constraint)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "constraint of object %08X: type %08X with these values makes no constraint", object->GetId(), type);
		return;
	}
	SetLimits(type, *params, *constraint, object->GetId());
	if (IsTrue(params, kBreakable))
	{
		float threshold = 0.0f;
		if (params->GetFloat(kBreakThreshold, &threshold) && std::isfinite(threshold))
			constraint->SetBreakingThreshold(threshold);
	}
	if (IsTrue(params, kMalleable))
		constraint->SetStrength(FloatOr(*params, kStrength, kMalleableStrength));
	if (!world->AddConstraint(*constraint))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "constraint of object %08X: its bodies are not both in the world, no constraint", object->GetId());
		return;
	}
	m_constraint = std::move(constraint);
}

} // namespace Obj
