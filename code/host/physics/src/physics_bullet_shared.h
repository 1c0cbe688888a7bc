// What the world's file (physics_bullet.cpp) and the joints' file (physics_bullet_joints.cpp) share: the conversions
// between the engine's vectors and Bullet's, a body's Bullet rigid body, and the engine's constraint over a Bullet
// constraint, which the joints' file makes and the world adds and removes.
#pragma once

#include <cmath>
#include <memory>

#include <btBulletDynamicsCommon.h>

#include "host/physics.h"

namespace Host
{
namespace PhysicsBulletShared
{

inline btVector3 ToBt(PhysicsVector v) { return btVector3(v.x, v.y, v.z); }
inline btQuaternion ToBt(PhysicsRotation q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline PhysicsVector FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline PhysicsRotation FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

inline bool IsFinite(PhysicsVector v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The Bullet rigid body of a body this library made.
btRigidBody& RigidBodyOf(PhysicsBody& body);

// What a joint takes beyond Bullet's own settings: joint friction, and a limb joint's plane limits.
class JointExtras
{
public:
	virtual void SetFriction(btScalar maximum) = 0;
	// False for a joint without plane limits.
	virtual bool SetPlaneLimits(btScalar, btScalar) { return false; }

protected:
	~JointExtras() = default;
};

class MalleableConstraint;

class BulletConstraint final : public PhysicsConstraint
{
public:
	// `extras`: the joint's own friction and limits, which `constraint` is (null: none).
	BulletConstraint(PhysicsConstraintKind kind, PhysicsBody& a, PhysicsBody& b,
	                 std::unique_ptr<btTypedConstraint> constraint, JointExtras* extras = nullptr);

	PhysicsConstraintKind GetKind() const override { return m_kind; }
	PhysicsBody* GetBodyA() const override { return m_a.Get(); }
	PhysicsBody* GetBodyB() const override { return m_b.Get(); }
	bool IsInWorld() const override { return world != nullptr; }
	void SetBreakingThreshold(float impulse) override
	{
		if (impulse >= 0.0f)
			m_constraint->setBreakingImpulseThreshold(impulse);
	}
	bool IsBroken() const override { return !m_constraint->isEnabled(); }
	void SetStrength(float strength) override;
	bool SetFriction(float maximum) override;
	bool SetPlaneLimits(float minAngle, float maxAngle) override;
	btTypedConstraint& Constraint() const { return *m_constraint; }

	// The world the constraint is in (null: none).
	PhysicsWorld* world = nullptr;

private:
	// A changed joint acts at once on bodies that were asleep.
	void WakeBodies()
	{
		m_constraint->getRigidBodyA().activate();
		m_constraint->getRigidBodyB().activate();
	}

	PhysicsConstraintKind m_kind;
	PhysicsRef<PhysicsBody> m_a;
	PhysicsRef<PhysicsBody> m_b;
	std::unique_ptr<btTypedConstraint> m_constraint;
	JointExtras* m_extras; // the joint inside m_constraint (or its malleable wrapper), when it has extras
	MalleableConstraint* m_malleable = nullptr; // m_constraint, once weakened
};

} // namespace PhysicsBulletShared
} // namespace Host
