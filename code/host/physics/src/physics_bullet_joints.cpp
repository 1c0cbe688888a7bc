// The joints over Bullet's constraints: ball and socket, hinges, the slider, the limb's joint and the stiff spring,
// each as the engine's constraint (PhysicsBulletShared::BulletConstraint), which the world adds and removes.
//
// - A joint side's frame is built in the world from its pivot, axis and across axis, then taken into its own body's
//   space, so each body keeps its side where it was when the joint was made.
// - Joint friction and a limb joint's plane limits are rows or motors of the joint's own (JointExtras).
// - A weakened constraint wraps the joint and scales the impulse of each of its solver rows.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <btBulletDynamicsCommon.h>

#include "host/physics.h"
#include "physics_bullet_shared.h"

namespace Host
{
namespace PhysicsBulletShared
{

// A constraint weakened to a share of its pull: the solver applies `strength` of the impulse each of the inner
// constraint's rows would need. The world sees only this one; the inner constraint is never added.
class MalleableConstraint final : public btTypedConstraint
{
public:
	MalleableConstraint(std::unique_ptr<btTypedConstraint> inner, btScalar strength)
	    : btTypedConstraint(CONTACT_CONSTRAINT_TYPE, inner->getRigidBodyA(), inner->getRigidBodyB()),
	      m_inner(std::move(inner)), m_strength(strength)
	{
		setBreakingImpulseThreshold(m_inner->getBreakingImpulseThreshold());
	}

	void SetStrength(btScalar strength) { m_strength = strength; }

	void buildJacobian() override { m_inner->buildJacobian(); }
	void setupSolverConstraint(btConstraintArray& ca, int solverBodyA, int solverBodyB, btScalar timeStep) override
	{
		m_inner->setupSolverConstraint(ca, solverBodyA, solverBodyB, timeStep);
	}
	void getInfo1(btConstraintInfo1* info) override
	{
		m_inner->getInfo1(info);
		// With no strength left the constraint holds nothing.
		if (m_strength <= 0)
			info->m_numConstraintRows = 0;
		m_rows = info->m_numConstraintRows;
	}
	void getInfo2(btConstraintInfo2* info) override
	{
		m_inner->getInfo2(info);
		// The solver aims each row at its position error plus the speed it must take away (scaled by the damping);
		// scaling both scales the impulse it applies.
		for (int row = 0; row < m_rows; ++row)
			info->m_constraintError[row * info->rowskip] *= m_strength;
		info->m_damping *= m_strength;
	}
	void setParam(int num, btScalar value, int axis) override { m_inner->setParam(num, value, axis); }
	btScalar getParam(int num, int axis) const override { return m_inner->getParam(num, axis); }

private:
	std::unique_ptr<btTypedConstraint> m_inner;
	btScalar m_strength;
	int m_rows = 0;
};

BulletConstraint::BulletConstraint(PhysicsConstraintKind kind, PhysicsBody& a, PhysicsBody& b,
                                   std::unique_ptr<btTypedConstraint> constraint, JointExtras* extras)
    : m_kind(kind), m_a(PhysicsRef<PhysicsBody>::Share(&a)), m_b(PhysicsRef<PhysicsBody>::Share(&b)),
      m_constraint(std::move(constraint)), m_extras(extras)
{
}

void BulletConstraint::SetStrength(float strength)
{
	if (std::isnan(strength))
		return;
	const btScalar share = std::clamp(strength, 0.0f, 1.0f);
	if (m_malleable != nullptr)
	{
		m_malleable->SetStrength(share);
		return;
	}
	// The world holds the constraint it was given: one already in it keeps its full strength.
	if (share >= 1.0f || world != nullptr)
		return;
	auto malleable = std::make_unique<MalleableConstraint>(std::move(m_constraint), share);
	m_malleable = malleable.get();
	m_constraint = std::move(malleable);
}

bool BulletConstraint::SetFriction(float maximum)
{
	if (m_extras == nullptr || !std::isfinite(maximum) || maximum < 0.0f)
		return false;
	m_extras->SetFriction(maximum);
	WakeBodies();
	return true;
}

bool BulletConstraint::SetPlaneLimits(float minAngle, float maxAngle)
{
	if (m_extras == nullptr || !std::isfinite(minAngle) || !std::isfinite(maxAngle) || minAngle > maxAngle ||
	    !m_extras->SetPlaneLimits(minAngle, maxAngle))
		return false;
	WakeBodies();
	return true;
}

} // namespace PhysicsBulletShared

namespace PhysicsBulletJointsDetail
{

using PhysicsBulletShared::IsFinite;
using PhysicsBulletShared::JointExtras;
using PhysicsBulletShared::ToBt;

namespace
{

// Keeps two body points a set distance apart: one solver row along the line between them. Its type is one that
// Bullet's debug drawing passes over, since it is none of Bullet's own classes.
class StiffSpringConstraint final : public btTypedConstraint
{
public:
	StiffSpringConstraint(btRigidBody& a, btRigidBody& b, const btVector3& localA, const btVector3& localB,
	                      btScalar rest)
	    : btTypedConstraint(CONTACT_CONSTRAINT_TYPE, a, b), m_localA(localA), m_localB(localB), m_rest(rest)
	{
	}

	void getInfo1(btConstraintInfo1* info) override
	{
		info->m_numConstraintRows = 1;
		info->nub = 5;
	}
	void getInfo2(btConstraintInfo2* info) override
	{
		const btVector3 ra = m_rbA.getCenterOfMassTransform().getBasis() * m_localA;
		const btVector3 rb = m_rbB.getCenterOfMassTransform().getBasis() * m_localB;
		const btVector3 apart = (m_rbB.getCenterOfMassPosition() + rb) - (m_rbA.getCenterOfMassPosition() + ra);
		const btScalar length = apart.length();
		// Two points on top of each other give no direction: any one serves to push them to the rest length.
		const btVector3 n = length > SIMD_EPSILON ? apart / length : btVector3(1, 0, 0);
		const btVector3 angularA = ra.cross(n);
		const btVector3 angularB = rb.cross(n);
		for (int i = 0; i < 3; ++i)
		{
			info->m_J1linearAxis[i] = n[i];
			info->m_J1angularAxis[i] = angularA[i];
			info->m_J2linearAxis[i] = -n[i];
			info->m_J2angularAxis[i] = -angularB[i];
		}
		// Moving a towards b along n shortens the distance, so a positive error (too long) asks for that.
		info->m_constraintError[0] = info->fps * (m_erp >= 0 ? m_erp : info->erp) * (length - m_rest);
		if (m_cfm >= 0)
			info->cfm[0] = m_cfm;
	}
	void setParam(int num, btScalar value, int) override
	{
		if (num == BT_CONSTRAINT_ERP || num == BT_CONSTRAINT_STOP_ERP)
			m_erp = value;
		else if (num == BT_CONSTRAINT_CFM || num == BT_CONSTRAINT_STOP_CFM)
			m_cfm = value;
	}
	btScalar getParam(int num, int) const override
	{
		return num == BT_CONSTRAINT_ERP || num == BT_CONSTRAINT_STOP_ERP ? m_erp : m_cfm;
	}

private:
	btVector3 m_localA;
	btVector3 m_localB;
	btScalar m_rest;
	btScalar m_erp = -1; // negative: the world's
	btScalar m_cfm = -1;
};

// A hinge with joint friction: its angular motor, held at zero speed, may push with at most the friction torque over
// each step, so it slows and stops a swing that no other torque keeps going.
class FrictionHinge final : public btHingeConstraint, public JointExtras
{
public:
	using btHingeConstraint::btHingeConstraint;

	void SetFriction(btScalar torque) override
	{
		m_friction = torque;
		enableAngularMotor(torque > 0, 0, 0);
	}
	void getInfo2(btConstraintInfo2* info) override
	{
		setMaxMotorImpulse(m_friction / info->fps);
		btHingeConstraint::getInfo2(info);
	}

private:
	btScalar m_friction = 0;
};

// A slider with joint friction: its linear motor takes a force and holds the slide's speed at zero with at most that.
class FrictionSlider final : public btSliderConstraint, public JointExtras
{
public:
	using btSliderConstraint::btSliderConstraint;

	void SetFriction(btScalar force) override
	{
		setPoweredLinMotor(force > 0);
		setTargetLinMotorVelocity(0);
		setMaxLinMotorForce(force);
	}
};

// A limb's joint: Bullet's cone and twist limits, plus two things of its own. Plane limits: the angle of b's twist
// axis out of the plane across a's plane axis (positive towards the plane axis) stays within [min, max]: one solver
// row per side, which lets the angle move up to its limit within the step and pushes it back once past (so a fast
// swing stops at the limit, not a step beyond it). Joint friction: three angular rows, one per world axis, that hold
// the bodies' relative turning at zero with at most the friction torque over the step.
class RagdollJointConstraint final : public btConeTwistConstraint, public JointExtras
{
public:
	using btConeTwistConstraint::btConeTwistConstraint;

	void SetFriction(btScalar torque) override { m_friction = torque; }
	bool SetPlaneLimits(btScalar minAngle, btScalar maxAngle) override
	{
		m_planeLimited = true;
		m_planeMin = minAngle;
		m_planeMax = maxAngle;
		return true;
	}

	void getInfo1(btConstraintInfo1* info) override
	{
		btConeTwistConstraint::getInfo1(info);
		m_coneRows = info->m_numConstraintRows;
		m_planeRows = 0;
		if (m_planeLimited)
		{
			const btVector3 twistB =
			    (m_rbB.getCenterOfMassTransform().getBasis() * getBFrame().getBasis()).getColumn(0);
			const btVector3 planeA =
			    (m_rbA.getCenterOfMassTransform().getBasis() * getAFrame().getBasis()).getColumn(1);
			const btVector3 across = twistB.cross(planeA);
			const btScalar length = across.length();
			// Along the plane axis itself the angle has no direction to turn in; the cone decides.
			if (length > SIMD_EPSILON)
			{
				m_planeRaise = across / length;
				m_planeAngle = btAsin(btClamped(twistB.dot(planeA), btScalar(-1), btScalar(1)));
				m_planeRows = 2;
			}
		}
		info->m_numConstraintRows += m_planeRows + (m_friction > 0 ? 3 : 0);
	}
	void getInfo2(btConstraintInfo2* info) override
	{
		btConeTwistConstraint::getInfo2(info);
		int row = m_coneRows;
		for (int side = 0; side < m_planeRows; ++side)
		{
			// J v is the rate at which the angle grows: b's turn about the raise axis less a's. The lower side may
			// only push the angle up, the upper only down.
			const bool lower = side == 0;
			const btScalar gap = lower ? m_planeMin - m_planeAngle : m_planeMax - m_planeAngle;
			const bool past = lower ? gap > 0 : gap < 0;
			const int at = row++ * info->rowskip;
			for (int i = 0; i < 3; ++i)
			{
				info->m_J1angularAxis[at + i] = -m_planeRaise[i];
				info->m_J2angularAxis[at + i] = m_planeRaise[i];
			}
			info->m_constraintError[at] = info->fps * (past ? info->erp : btScalar(1)) * gap;
			info->m_lowerLimit[at] = lower ? 0 : -SIMD_INFINITY;
			info->m_upperLimit[at] = lower ? SIMD_INFINITY : 0;
		}
		if (m_friction > 0)
		{
			const btScalar most = m_friction / info->fps;
			for (int axis = 0; axis < 3; ++axis)
			{
				const int at = row++ * info->rowskip;
				info->m_J1angularAxis[at + axis] = 1;
				info->m_J2angularAxis[at + axis] = -1;
				info->m_constraintError[at] = 0;
				info->m_lowerLimit[at] = -most;
				info->m_upperLimit[at] = most;
			}
		}
	}

private:
	btScalar m_friction = 0;
	bool m_planeLimited = false;
	btScalar m_planeMin = 0;
	btScalar m_planeMax = 0;
	int m_coneRows = 0;
	int m_planeRows = 0;
	btScalar m_planeAngle = 0;
	btVector3 m_planeRaise{0, 0, 0};
};

// A world frame at `pivot` whose x axis is `axis` and whose y axis is `across` made square to it (any square axis when
// `across` is zero or along `axis`).
btTransform WorldFrame(const btVector3& pivot, const btVector3& axis, btVector3 across)
{
	const btVector3 x = axis.normalized();
	across -= x * x.dot(across);
	btVector3 y;
	btVector3 z;
	if (across.length2() < 1e-12f)
		btPlaneSpace1(x, y, z);
	else
	{
		y = across.normalized();
		z = x.cross(y);
	}
	btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
	return btTransform(basis, pivot);
}

// A side with a point, a non-zero axis and an across axis, all finite.
bool ValidSide(const PhysicsJointSide& side)
{
	return IsFinite(side.pivot) && IsFinite(side.axis) && IsFinite(side.across) && ToBt(side.axis).length2() >= 1e-12f;
}

bool ValidJoint(const PhysicsBody& a, const PhysicsBody& b, const PhysicsJointSide& sideA,
                const PhysicsJointSide& sideB)
{
	return &a != &b && ValidSide(sideA) && ValidSide(sideB);
}

// Each side's frame in its own body's space.
struct SFrames
{
	btTransform inA;
	btTransform inB;
};

SFrames BodyFrames(btRigidBody& bodyA, btRigidBody& bodyB, const PhysicsJointSide& sideA, const PhysicsJointSide& sideB,
                   const btMatrix3x3& turn = btMatrix3x3::getIdentity())
{
	btTransform frameA = WorldFrame(ToBt(sideA.pivot), ToBt(sideA.axis), ToBt(sideA.across));
	btTransform frameB = WorldFrame(ToBt(sideB.pivot), ToBt(sideB.axis), ToBt(sideB.across));
	frameA.setBasis(frameA.getBasis() * turn);
	frameB.setBasis(frameB.getBasis() * turn);
	return {bodyA.getWorldTransform().inverse() * frameA, bodyB.getWorldTransform().inverse() * frameB};
}

PhysicsJointSide OneSide(PhysicsVector pivot, PhysicsVector axis, PhysicsVector across = {})
{
	return {pivot, axis, across};
}

// Hands a Bullet joint that carries its own friction and motors to the engine's constraint, which keeps both.
template <class Joint>
PhysicsConstraint* WithExtras(PhysicsConstraintKind kind, PhysicsBody& a, PhysicsBody& b, std::unique_ptr<Joint> joint)
{
	JointExtras* extras = joint.get();
	return new PhysicsBulletShared::BulletConstraint(kind, a, b, std::move(joint), extras);
}

} // namespace
} // namespace PhysicsBulletJointsDetail

using PhysicsBulletJointsDetail::BodyFrames;
using PhysicsBulletJointsDetail::FrictionHinge;
using PhysicsBulletJointsDetail::FrictionSlider;
using PhysicsBulletJointsDetail::OneSide;
using PhysicsBulletJointsDetail::RagdollJointConstraint;
using PhysicsBulletJointsDetail::SFrames;
using PhysicsBulletJointsDetail::StiffSpringConstraint;
using PhysicsBulletJointsDetail::ValidJoint;
using PhysicsBulletJointsDetail::WithExtras;
using PhysicsBulletShared::BulletConstraint;
using PhysicsBulletShared::IsFinite;
using PhysicsBulletShared::RigidBodyOf;
using PhysicsBulletShared::ToBt;

PhysicsConstraint* CreateBallAndSocketBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                              const PhysicsJointSide& sideB)
{
	if (&a == &b || !IsFinite(sideA.pivot) || !IsFinite(sideB.pivot))
		return nullptr;
	btRigidBody& bodyA = RigidBodyOf(a);
	btRigidBody& bodyB = RigidBodyOf(b);
	auto constraint =
	    std::make_unique<btPoint2PointConstraint>(bodyA, bodyB, bodyA.getWorldTransform().inverse() * ToBt(sideA.pivot),
	                                              bodyB.getWorldTransform().inverse() * ToBt(sideB.pivot));
	return new BulletConstraint(PhysicsConstraintKind::BallAndSocket, a, b, std::move(constraint));
}

PhysicsConstraint* CreateBallAndSocket(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot)
{
	return CreateBallAndSocketBetween(a, b, OneSide(pivot, {}), OneSide(pivot, {}));
}

PhysicsConstraint* CreateHingeBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                      const PhysicsJointSide& sideB)
{
	if (!ValidJoint(a, b, sideA, sideB))
		return nullptr;
	btRigidBody& bodyA = RigidBodyOf(a);
	btRigidBody& bodyB = RigidBodyOf(b);
	auto constraint = std::make_unique<FrictionHinge>(
	    bodyA, bodyB, bodyA.getWorldTransform().inverse() * ToBt(sideA.pivot),
	    bodyB.getWorldTransform().inverse() * ToBt(sideB.pivot),
	    bodyA.getWorldTransform().getBasis().transpose() * ToBt(sideA.axis).normalized(),
	    bodyB.getWorldTransform().getBasis().transpose() * ToBt(sideB.axis).normalized());
	return WithExtras(PhysicsConstraintKind::Hinge, a, b, std::move(constraint));
}

PhysicsConstraint* CreateHinge(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot, PhysicsVector axis)
{
	return CreateHingeBetween(a, b, OneSide(pivot, axis), OneSide(pivot, axis));
}

PhysicsConstraint* CreateLimitedHingeBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                             const PhysicsJointSide& sideB, float minAngle, float maxAngle)
{
	if (!ValidJoint(a, b, sideA, sideB) || !std::isfinite(minAngle) || !std::isfinite(maxAngle) || minAngle > maxAngle)
		return nullptr;
	// The hinge turns about the frames' z axes.
	const SFrames frames =
	    BodyFrames(RigidBodyOf(a), RigidBodyOf(b), sideA, sideB, btMatrix3x3(0, 0, 1, 1, 0, 0, 0, 1, 0));
	auto constraint = std::make_unique<FrictionHinge>(RigidBodyOf(a), RigidBodyOf(b), frames.inA, frames.inB);
	// Bullet measures a's turn against b: b's turn is the mirror of it.
	constraint->setLimit(-maxAngle, -minAngle);
	return WithExtras(PhysicsConstraintKind::LimitedHinge, a, b, std::move(constraint));
}

PhysicsConstraint* CreateLimitedHinge(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot, PhysicsVector axis,
                                      float minAngle, float maxAngle)
{
	return CreateLimitedHingeBetween(a, b, OneSide(pivot, axis), OneSide(pivot, axis), minAngle, maxAngle);
}

PhysicsConstraint* CreatePrismaticBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                          const PhysicsJointSide& sideB, float minDistance, float maxDistance)
{
	if (!ValidJoint(a, b, sideA, sideB) || !std::isfinite(minDistance) || !std::isfinite(maxDistance) ||
	    minDistance > maxDistance)
		return nullptr;
	// The slider moves along the frames' x axes.
	const SFrames frames = BodyFrames(RigidBodyOf(a), RigidBodyOf(b), sideA, sideB);
	auto constraint = std::make_unique<FrictionSlider>(RigidBodyOf(a), RigidBodyOf(b), frames.inA, frames.inB, true);
	constraint->setLowerLinLimit(minDistance);
	constraint->setUpperLinLimit(maxDistance);
	constraint->setLowerAngLimit(0.0f);
	constraint->setUpperAngLimit(0.0f);
	return WithExtras(PhysicsConstraintKind::Prismatic, a, b, std::move(constraint));
}

PhysicsConstraint* CreatePrismatic(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot, PhysicsVector axis,
                                   float minDistance, float maxDistance)
{
	return CreatePrismaticBetween(a, b, OneSide(pivot, axis), OneSide(pivot, axis), minDistance, maxDistance);
}

PhysicsConstraint* CreateRagdollJointBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                             const PhysicsJointSide& sideB, float coneAngle, float twistAngle)
{
	if (!ValidJoint(a, b, sideA, sideB) || !(coneAngle >= 0.0f) || !(twistAngle >= 0.0f) || !std::isfinite(coneAngle) ||
	    !std::isfinite(twistAngle))
		return nullptr;
	// The cone opens about the frames' x axes.
	const SFrames frames = BodyFrames(RigidBodyOf(a), RigidBodyOf(b), sideA, sideB);
	auto constraint = std::make_unique<RagdollJointConstraint>(RigidBodyOf(a), RigidBodyOf(b), frames.inA, frames.inB);
	constraint->setLimit(coneAngle, coneAngle, twistAngle);
	return WithExtras(PhysicsConstraintKind::Ragdoll, a, b, std::move(constraint));
}

PhysicsConstraint* CreateRagdollJoint(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot, PhysicsVector twistAxis,
                                      PhysicsVector planeAxis, float coneAngle, float twistAngle)
{
	return CreateRagdollJointBetween(a, b, OneSide(pivot, twistAxis, planeAxis), OneSide(pivot, twistAxis, planeAxis),
	                                 coneAngle, twistAngle);
}

PhysicsConstraint* CreateStiffSpring(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivotA, PhysicsVector pivotB,
                                     float restLength)
{
	if (&a == &b || !IsFinite(pivotA) || !IsFinite(pivotB) || !std::isfinite(restLength) || restLength < 0.0f)
		return nullptr;
	btRigidBody& bodyA = RigidBodyOf(a);
	btRigidBody& bodyB = RigidBodyOf(b);
	auto constraint =
	    std::make_unique<StiffSpringConstraint>(bodyA, bodyB, bodyA.getCenterOfMassTransform().inverse() * ToBt(pivotA),
	                                            bodyB.getCenterOfMassTransform().inverse() * ToBt(pivotB), restLength);
	return new BulletConstraint(PhysicsConstraintKind::StiffSpring, a, b, std::move(constraint));
}

} // namespace Host
