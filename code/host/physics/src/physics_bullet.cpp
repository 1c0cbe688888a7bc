// The physics world over Bullet 3, with its shapes and bodies (the joints are in physics_bullet_joints.cpp). Only
// these two files and the header they share include Bullet's headers (they compile slowly).
//
// How the engine's model maps onto Bullet's:
// - A world is a btDiscreteDynamicsWorld over a dynamic-tree broad phase and the sequential-impulse solver. Each
//   Step is one internal step of exactly the time asked (stepSimulation with no fixed sub-steps).
// - The collision tolerance is each body's contact-processing threshold: the solver takes the contact points whose
//   surfaces are that close.
// - The engine's filter is Bullet's overlap-filter callback (pairs), the world's collision pass (children of meshes:
//   points on a refused child are taken out of their manifold before the solver sees them) and the ray callback's
//   needsCollision / addSingleResult (rays).
// - A mesh with convex children is a compound shape: child 0 is the triangle mesh (when it has triangles), then the
//   children in order. Bullet names a point on a triangle by (part, triangle) and one on a compound child by (-1,
//   child), which gives the child keys back.
// - New contact points are those the world's collision pass has not seen: each is marked through its user word. The
//   pass only collects them; the listeners hear them once stepSimulation has returned, since a listener that removes
//   a body would free manifolds Bullet is still walking.
// - Velocity limits are applied after each step; keyframed bodies are kinematic objects that never sleep.
// - A body's centre of mass is the origin of its Bullet transform (Bullet turns a body about that origin). A body
//   whose centre lies elsewhere in its own frame gets its own copy of its shape moved by minus the centre: a convex
//   shape becomes a hull of its corner points (a box's inside its rounding, a sphere's one point) with the same
//   rounding, so it stays convex and can still be swept; a mesh or compound goes into a compound of one child. Its
//   Bullet transform is its frame moved to the centre, and the frame is what the engine reads and writes.
// - Quality types are Bullet's continuous collision: motion clamping by a swept sphere and predictive contacts,
//   on from a motion threshold that is a share of the body's thickness (none for a moving body).
// - Library reports (btIDebugDraw::reportErrorWarning, the world's only report path) go to IPhysicsMessages.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "host/physics.h"
#include "physics_bullet_shared.h"

namespace Host
{
namespace PhysicsBulletDetail
{

using PhysicsBulletShared::BulletConstraint;
using PhysicsBulletShared::FromBt;
using PhysicsBulletShared::IsFinite;
using PhysicsBulletShared::ToBt;

namespace
{

// Marks a contact point the collision pass has reported.
char gReportedMark = 0;

class BulletShape final : public PhysicsShape
{
public:
	BulletShape(PhysicsShapeKind kind, const IPhysicsShapeContainer* container) : PhysicsShape(kind, container) {}
	PhysicsConvexParameters& Parameters() { return m_parameters; }
	~BulletShape() override
	{
		// The compound refers to the mesh and the children: it goes first.
		compound.reset();
		mesh.reset();
		meshArray.reset();
		convex.reset();
	}

	btCollisionShape* Shape() const
	{
		if (compound != nullptr)
			return compound.get();
		if (mesh != nullptr)
			return mesh.get();
		return convex.get();
	}

	// The child a point or hit lies on, from Bullet's (part, index) pair; false when it is on no child.
	bool ChildAt(int part, int index, PhysicsChildKey& key) const
	{
		if (part >= 0)
		{
			if (mesh == nullptr || static_cast<size_t>(part) >= meshParts.size() || index < 0)
				return false;
			key = {PhysicsChildKey::Kind::Triangle, meshParts[static_cast<size_t>(part)], static_cast<uint32_t>(index)};
			return true;
		}
		if (compound == nullptr || index < 0)
			return false;
		size_t child = static_cast<size_t>(index);
		if (mesh != nullptr)
		{
			if (child == 0)
				return false;
			--child;
		}
		if (child >= childKeys.size())
			return false;
		key = childKeys[child];
		return true;
	}

	std::unique_ptr<btConvexShape> convex;
	std::unique_ptr<btTriangleIndexVertexArray> meshArray;
	std::unique_ptr<btBvhTriangleMeshShape> mesh;
	std::unique_ptr<btCompoundShape> compound;
	// The subpart of each part of the mesh (empty subparts are not given to Bullet).
	std::vector<uint32_t> meshParts;
	std::vector<PhysicsRef<PhysicsShape>> children;
	std::vector<PhysicsChildKey> childKeys;
};

BulletShape* AsBullet(PhysicsShape* shape) { return static_cast<BulletShape*>(shape); }

// A copy of a shape moved by minus `center`, for a body whose centre of mass is `center`. A convex shape stays
// convex: a hull of its corners (inside its rounding) with the same rounding.
std::unique_ptr<btCollisionShape> MovedShape(const BulletShape& shape, const btVector3& center)
{
	const PhysicsConvexParameters& parameters = shape.GetConvexParameters();
	auto hull = std::make_unique<btConvexHullShape>();
	switch (shape.GetKind())
	{
	case PhysicsShapeKind::Box:
	{
		const float rounding = shape.convex->getMargin();
		const btVector3 inner = ToBt(parameters.halfExtents) - btVector3(rounding, rounding, rounding);
		for (int corner = 0; corner < 8; ++corner)
		{
			const btVector3 sign((corner & 1) != 0 ? 1.0f : -1.0f, (corner & 2) != 0 ? 1.0f : -1.0f,
			                     (corner & 4) != 0 ? 1.0f : -1.0f);
			hull->addPoint(inner * sign - center, false);
		}
		hull->setMargin(rounding);
		break;
	}
	case PhysicsShapeKind::Sphere:
		hull->addPoint(-center, false);
		hull->setMargin(parameters.radius);
		break;
	case PhysicsShapeKind::ConvexVertices:
		for (const PhysicsVector& vertex : parameters.vertices)
			hull->addPoint(ToBt(vertex) - center, false);
		hull->setMargin(parameters.convexRadius);
		break;
	case PhysicsShapeKind::TriangleMesh:
	case PhysicsShapeKind::Compound:
	{
		// Bullet names a point on the inner shape's children as the inner shape does, so the child keys hold.
		auto compound = std::make_unique<btCompoundShape>(false, 1);
		compound->addChildShape(btTransform(btQuaternion::getIdentity(), -center), shape.Shape());
		return compound;
	}
	}
	hull->recalcLocalAabb();
	return hull;
}

class BulletWorld;

class BulletBody final : public PhysicsBody
{
public:
	BulletBody(const PhysicsBodySettings& settings, PhysicsRef<PhysicsShape> shape)
	    : m_shape(std::move(shape)), m_motion(settings.motion), m_filterInfo(settings.filterInfo),
	      m_maxLinear(settings.maxLinearVelocity), m_maxAngular(settings.maxAngularVelocity)
	{
		userData = settings.userData;
		m_settingsMass = settings.mass;
		m_quality = settings.quality;
		m_center = ToBt(settings.centerOfMass);
		btCollisionShape* collision = AsBullet(m_shape.Get())->Shape();
		if (!m_center.fuzzyZero())
		{
			m_moved = MovedShape(*AsBullet(m_shape.Get()), m_center);
			collision = m_moved.get();
		}
		btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, collision);
		info.m_startWorldTransform =
		    ToCenter(btTransform(ToBt(settings.rotation).normalized(), ToBt(settings.position)));
		info.m_linearSleepingThreshold = settings.sleepLinearVelocity;
		info.m_angularSleepingThreshold = settings.sleepAngularVelocity;
		info.m_friction = settings.friction;
		info.m_restitution = settings.restitution;
		info.m_linearDamping = settings.linearDamping;
		info.m_angularDamping = settings.angularDamping;
		m_body = std::make_unique<btRigidBody>(info);
		m_body->setUserPointer(this);
		ApplyQuality();
		ApplyMotion();
		m_body->setLinearVelocity(ToBt(settings.linearVelocity));
		m_body->setAngularVelocity(ToBt(settings.angularVelocity));
	}
	~BulletBody() override = default;

	btRigidBody& Body() const { return *m_body; }
	BulletWorld* world = nullptr;
	std::vector<PhysicsConstraint*> constraints;
	std::vector<IPhysicsContactListener*> listeners;

	PhysicsShape* GetShape() const override { return m_shape.Get(); }
	PhysicsMotion GetMotion() const override { return m_motion; }
	void SetMotion(PhysicsMotion motion) override;
	uint32_t GetFilterInfo() const override { return m_filterInfo; }
	void SetFilterInfo(uint32_t info) override;
	bool IsInWorld() const override { return world != nullptr; }

	// The body's own frame: its Bullet transform moved back from the centre of mass.
	btTransform Frame() const
	{
		btTransform frame = m_body->getWorldTransform();
		frame.setOrigin(frame.getOrigin() - frame.getBasis() * m_center);
		return frame;
	}
	// The Bullet transform of the body whose frame is `frame`.
	btTransform ToCenter(btTransform frame) const
	{
		frame.setOrigin(frame.getOrigin() + frame.getBasis() * m_center);
		return frame;
	}

	PhysicsVector GetPosition() const override { return FromBt(Frame().getOrigin()); }
	PhysicsRotation GetRotation() const override { return FromBt(m_body->getWorldTransform().getRotation()); }
	void SetPosition(PhysicsVector position) override
	{
		btTransform frame = Frame();
		frame.setOrigin(ToBt(position));
		Place(ToCenter(frame));
	}
	// Turns the body about its frame's origin, which stays where it is.
	void SetRotation(PhysicsRotation rotation) override
	{
		btTransform frame = Frame();
		frame.setRotation(ToBt(rotation).normalized());
		Place(ToCenter(frame));
	}
	PhysicsVector GetLinearVelocity() const override { return FromBt(m_body->getLinearVelocity()); }
	PhysicsVector GetAngularVelocity() const override { return FromBt(m_body->getAngularVelocity()); }
	void SetLinearVelocity(PhysicsVector velocity) override
	{
		m_body->setLinearVelocity(ToBt(velocity));
		m_body->activate();
	}
	void SetAngularVelocity(PhysicsVector velocity) override
	{
		m_body->setAngularVelocity(ToBt(velocity));
		m_body->activate();
	}
	float GetMass() const override { return m_body->getInvMass() > 0.0f ? 1.0f / m_body->getInvMass() : 0.0f; }
	PhysicsVector GetCenterOfMass() const override { return FromBt(m_body->getCenterOfMassPosition()); }
	PhysicsQuality GetQuality() const override { return m_quality; }
	float GetSleepLinearVelocity() const override { return m_body->getLinearSleepingThreshold(); }
	float GetSleepAngularVelocity() const override { return m_body->getAngularSleepingThreshold(); }

	bool IsActive() const override { return m_body->isActive(); }
	void Activate() override { m_body->activate(true); }
	void Deactivate() override
	{
		if (m_motion != PhysicsMotion::Keyframed)
			m_body->forceActivationState(ISLAND_SLEEPING);
	}

	void ApplyLinearImpulse(PhysicsVector impulse) override
	{
		m_body->activate();
		m_body->applyCentralImpulse(ToBt(impulse));
	}
	void ApplyPointImpulse(PhysicsVector impulse, PhysicsVector point) override
	{
		m_body->activate();
		m_body->applyImpulse(ToBt(impulse), ToBt(point) - m_body->getCenterOfMassPosition());
	}
	void ApplyAngularImpulse(PhysicsVector impulse) override
	{
		m_body->activate();
		m_body->applyTorqueImpulse(ToBt(impulse));
	}

	size_t GetConstraintCount() const override { return constraints.size(); }
	PhysicsConstraint* GetConstraint(size_t index) const override
	{
		return index < constraints.size() ? constraints[index] : nullptr;
	}

	void AttachContactListener(IPhysicsContactListener& listener) override
	{
		if (std::find(listeners.begin(), listeners.end(), &listener) == listeners.end())
			listeners.push_back(&listener);
	}
	void DetachContactListener(IPhysicsContactListener& listener) override
	{
		listeners.erase(std::remove(listeners.begin(), listeners.end(), &listener), listeners.end());
	}

	// Holds the velocities to the body's limits.
	void ClampVelocities()
	{
		const btVector3 linear = m_body->getLinearVelocity();
		if (m_maxLinear > 0.0f && linear.length2() > m_maxLinear * m_maxLinear)
			m_body->setLinearVelocity(linear * (m_maxLinear / linear.length()));
		const btVector3 angular = m_body->getAngularVelocity();
		if (m_maxAngular > 0.0f && angular.length2() > m_maxAngular * m_maxAngular)
			m_body->setAngularVelocity(angular * (m_maxAngular / angular.length()));
	}

	void SetTolerance(float tolerance) { m_body->setContactProcessingThreshold(tolerance); }

	// Places a keyframed body where its velocities take it in `seconds`.
	void MoveKeyframed(float seconds)
	{
		const btTransform current = m_body->getWorldTransform();
		btTransform next;
		btTransformUtil::integrateTransform(current, m_body->getLinearVelocity(), m_body->getAngularVelocity(), seconds,
		                                    next);
		m_body->setInterpolationWorldTransform(current);
		m_body->setWorldTransform(next);
	}

	// Continuous collision of the quality type: from a share of the thickness of the shape (its smallest extent).
	void ApplyQuality()
	{
		if (m_quality == PhysicsQuality::Moving)
			return;
		btVector3 low;
		btVector3 high;
		AsBullet(m_shape.Get())->Shape()->getAabb(btTransform::getIdentity(), low, high);
		const btVector3 size = high - low;
		const float thickness = std::min({size.x(), size.y(), size.z()});
		m_body->setCcdMotionThreshold(thickness * (m_quality == PhysicsQuality::Bullet ? 0.25f : 0.5f));
		m_body->setCcdSweptSphereRadius(thickness * 0.25f);
	}

	// Mass, inertia and the object flags of the motion type. The inertia is that of the engine's shape about its own
	// origin (Bullet's estimate), whatever centre of mass the body has.
	void ApplyMotion()
	{
		btCollisionShape* shape = AsBullet(m_shape.Get())->Shape();
		int flags = m_body->getCollisionFlags() &
		            ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
		float mass = 0.0f;
		btVector3 inertia(0.0f, 0.0f, 0.0f);
		switch (m_motion)
		{
		case PhysicsMotion::Keyframed:
			flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
			break;
		case PhysicsMotion::Fixed:
			flags |= btCollisionObject::CF_STATIC_OBJECT;
			break;
		default:
			mass = m_settingsMass > 0.0f ? m_settingsMass : 1.0f;
			shape->calculateLocalInertia(mass, inertia);
			if (m_motion == PhysicsMotion::SphereInertia || m_motion == PhysicsMotion::StabilizedSphereInertia)
			{
				const float largest = std::max({inertia.x(), inertia.y(), inertia.z()});
				inertia.setValue(largest, largest, largest);
			}
			break;
		}
		m_body->setCollisionFlags(flags);
		m_body->setMassProps(mass, inertia);
		m_body->updateInertiaTensor();
		if (m_motion == PhysicsMotion::Keyframed)
			m_body->setActivationState(DISABLE_DEACTIVATION);
		else if (m_body->getActivationState() == DISABLE_DEACTIVATION)
			m_body->forceActivationState(ACTIVE_TAG);
		if (mass == 0.0f)
		{
			m_body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
			m_body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
		}
	}

private:
	void Place(const btTransform& transform);

	PhysicsRef<PhysicsShape> m_shape;
	// The body's own copy of its shape moved by minus its centre of mass (null when the centre is the origin).
	std::unique_ptr<btCollisionShape> m_moved;
	btVector3 m_center{0.0f, 0.0f, 0.0f};
	PhysicsQuality m_quality = PhysicsQuality::Moving;
	std::unique_ptr<btRigidBody> m_body;
	PhysicsMotion m_motion;
	uint32_t m_filterInfo;
	float m_settingsMass = 1.0f;
	float m_maxLinear;
	float m_maxAngular;
};

BulletBody* AsBullet(PhysicsBody* body) { return static_cast<BulletBody*>(body); }
const BulletBody* BodyOf(const btCollisionObject* object)
{
	return object != nullptr ? static_cast<const BulletBody*>(object->getUserPointer()) : nullptr;
}

// Library reports go to the world's messages; nothing is drawn.
class ReportSink final : public btIDebugDraw
{
public:
	explicit ReportSink(IPhysicsMessages& messages) : m_messages(messages) {}
	void drawLine(const btVector3&, const btVector3&, const btVector3&) override {}
	void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
	void reportErrorWarning(const char* text) override { m_messages.Report(text != nullptr ? text : ""); }
	void draw3dText(const btVector3&, const char*) override {}
	void setDebugMode(int) override {}
	int getDebugMode() const override { return DBG_NoDebug; }

private:
	IPhysicsMessages& m_messages;
};

PhysicsCollidable CollidableOf(const btCollisionObject* object)
{
	const BulletBody* body = BodyOf(object);
	return body != nullptr ? PhysicsCollidable{body, body->GetFilterInfo()} : PhysicsCollidable{};
}

// Pairs go through the engine's filter.
class PairFilter final : public btOverlapFilterCallback
{
public:
	bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
	{
		if (filter == nullptr)
			return true;
		const auto* a = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
		const auto* b = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
		return filter->CollidablesCollide(CollidableOf(a), CollidableOf(b));
	}

	const IPhysicsFilter* filter = nullptr;
};

// The dynamics world with the engine's pass over each step's new contact points.
class FilteredDynamicsWorld final : public btDiscreteDynamicsWorld
{
public:
	FilteredDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
	                      btCollisionConfiguration* configuration)
	    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration)
	{
	}

	void performDiscreteCollisionDetection() override
	{
		btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
		btDispatcher* dispatcher = getDispatcher();
		const int count = dispatcher->getNumManifolds();
		for (int m = 0; m < count; ++m)
			PassManifold(*dispatcher->getManifoldByIndexInternal(m));
	}

	const IPhysicsFilter* filter = nullptr;

private:
	// Takes out the points on children the filter refuses, then reports the points not seen before.
	void PassManifold(btPersistentManifold& manifold)
	{
		const btCollisionObject* objectA = manifold.getBody0();
		const btCollisionObject* objectB = manifold.getBody1();
		BulletBody* bodyA = const_cast<BulletBody*>(BodyOf(objectA));
		BulletBody* bodyB = const_cast<BulletBody*>(BodyOf(objectB));
		if (bodyA == nullptr || bodyB == nullptr)
			return;
		const BulletShape* shapeA = AsBullet(bodyA->GetShape());
		const BulletShape* shapeB = AsBullet(bodyB->GetShape());
		for (int i = manifold.getNumContacts() - 1; i >= 0; --i)
		{
			btManifoldPoint& point = manifold.getContactPoint(i);
			PhysicsContact contact;
			contact.hasChildA = shapeA->ChildAt(point.m_partId0, point.m_index0, contact.childA);
			contact.hasChildB = shapeB->ChildAt(point.m_partId1, point.m_index1, contact.childB);
			if (filter != nullptr &&
			    ((contact.hasChildA && shapeA->GetContainer() != nullptr &&
			      !filter->BodyCollidesWithChild(CollidableOf(objectB), *shapeA->GetContainer(), contact.childA)) ||
			     (contact.hasChildB && shapeB->GetContainer() != nullptr &&
			      !filter->BodyCollidesWithChild(CollidableOf(objectA), *shapeB->GetContainer(), contact.childB))))
			{
				manifold.removeContactPoint(i);
				continue;
			}
			if (point.m_userPersistentData != nullptr)
				continue;
			point.m_userPersistentData = &gReportedMark;
			if (bodyA->listeners.empty() && bodyB->listeners.empty())
				continue;
			contact.bodyA = bodyA;
			contact.bodyB = bodyB;
			contact.position = FromBt(point.getPositionWorldOnB());
			contact.normal = FromBt(point.m_normalWorldOnB);
			contact.distance = point.getDistance();
			const btVector3 velocityA = bodyA->Body().getVelocityInLocalPoint(point.getPositionWorldOnA() -
			                                                                  bodyA->Body().getCenterOfMassPosition());
			const btVector3 velocityB = bodyB->Body().getVelocityInLocalPoint(point.getPositionWorldOnB() -
			                                                                  bodyB->Body().getCenterOfMassPosition());
			contact.projectedVelocity = (velocityB - velocityA).dot(point.m_normalWorldOnB);
			// The bodies are held until the contact is told: a listener may drop their last references.
			pendingContacts.push_back(
			    {contact, PhysicsRef<PhysicsBody>::Share(bodyA), PhysicsRef<PhysicsBody>::Share(bodyB)});
		}
	}

public:
	struct SPendingContact
	{
		PhysicsContact contact;
		PhysicsRef<PhysicsBody> holdA;
		PhysicsRef<PhysicsBody> holdB;
	};
	// The new contact points of the step, in the order the pass found them.
	std::vector<SPendingContact> pendingContacts;
};

// Bullet's debug drawing of convex shapes, its lines handed to the engine's drawer.
class ShapeLines final : public btIDebugDraw
{
public:
	explicit ShapeLines(IPhysicsShapeDrawer& drawer) : m_drawer(drawer) {}
	void drawLine(const btVector3& from, const btVector3& to, const btVector3&) override
	{
		m_drawer.Line(FromBt(from), FromBt(to), hasChild, child);
	}
	void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
	void reportErrorWarning(const char*) override {}
	void draw3dText(const btVector3&, const char*) override {}
	void setDebugMode(int) override {}
	int getDebugMode() const override { return DBG_DrawWireframe; }

	bool hasChild = false;
	PhysicsChildKey child;

private:
	IPhysicsShapeDrawer& m_drawer;
};

// Each triangle of a mesh, in world space, with its child key.
class MeshTriangles final : public btTriangleCallback
{
public:
	MeshTriangles(IPhysicsShapeDrawer& drawer, const BulletShape& shape, const btTransform& place)
	    : m_drawer(drawer), m_shape(shape), m_place(place)
	{
	}
	void processTriangle(btVector3* triangle, int partId, int triangleIndex) override
	{
		PhysicsChildKey key;
		if (!m_shape.ChildAt(partId, triangleIndex, key))
			return;
		m_drawer.Triangle(FromBt(m_place * triangle[0]), FromBt(m_place * triangle[1]), FromBt(m_place * triangle[2]),
		                  key);
	}

private:
	IPhysicsShapeDrawer& m_drawer;
	const BulletShape& m_shape;
	btTransform m_place;
};

// A ray through the engine's filter into the engine's collector.
class RayCallback final : public btCollisionWorld::RayResultCallback
{
public:
	RayCallback(const PhysicsRayInput& input, const IPhysicsFilter* filter, IPhysicsRayCollector& collector)
	    : m_input(input), m_filter(filter), m_collector(collector)
	{
		m_closestHitFraction = std::min(1.0f, collector.EarlyOutFraction());
	}

	bool needsCollision(btBroadphaseProxy* proxy) const override
	{
		if (m_filter == nullptr)
			return true;
		const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
		return BodyOf(object) != nullptr && m_filter->RayHitsCollidable(m_input.layer, CollidableOf(object));
	}

	btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
	{
		BulletBody* body = const_cast<BulletBody*>(BodyOf(result.m_collisionObject));
		if (body == nullptr)
			return m_closestHitFraction;
		PhysicsRayHit hit;
		hit.body = body;
		hit.shape = body->GetShape();
		const BulletShape* shape = AsBullet(body->GetShape());
		if (result.m_localShapeInfo != nullptr)
			hit.hasChild = shape->ChildAt(result.m_localShapeInfo->m_shapePart,
			                              result.m_localShapeInfo->m_triangleIndex, hit.child);
		if (hit.hasChild && m_input.filterChildren && m_filter != nullptr && shape->GetContainer() != nullptr &&
		    !m_filter->RayHitsChild(m_input.filterInfo, *shape->GetContainer(), hit.child))
			return m_closestHitFraction;
		hit.fraction = result.m_hitFraction;
		const btVector3 normal =
		    normalInWorldSpace ? result.m_hitNormalLocal
		                       : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
		hit.normal = FromBt(normal);
		m_collisionObject = result.m_collisionObject;
		m_collector.AddHit(hit);
		m_closestHitFraction = std::min(1.0f, m_collector.EarlyOutFraction());
		return m_closestHitFraction;
	}

private:
	const PhysicsRayInput& m_input;
	const IPhysicsFilter* m_filter;
	IPhysicsRayCollector& m_collector;
};

// The collision configuration's pools of contact manifolds and collision algorithms: Bullet's default of 4096 each
// touches megabytes of memory as the world is made (a noticeable share of the program's start-up), while a stage
// holds a few dozen bodies; past a pool's end Bullet takes what more it needs from the heap.
btDefaultCollisionConstructionInfo CollisionPools()
{
	constexpr int kPoolSize = 256;
	btDefaultCollisionConstructionInfo info;
	info.m_defaultMaxPersistentManifoldPoolSize = kPoolSize;
	info.m_defaultMaxCollisionAlgorithmPoolSize = kPoolSize;
	return info;
}

class BulletWorld final : public PhysicsWorld
{
public:
	BulletWorld(const PhysicsWorldSettings& settings, IPhysicsMessages& messages)
	    : m_settings(settings), m_reports(messages), m_configuration(CollisionPools()), m_dispatcher(&m_configuration),
	      m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_configuration), m_filter(settings.filter)
	{
		m_pairFilter.filter = m_filter;
		m_world.filter = m_filter;
		m_world.setGravity(ToBt(settings.gravity));
		m_world.getSolverInfo().m_numIterations = std::max(1, settings.solverIterations);
		m_world.setDebugDrawer(&m_reports);
		m_broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&m_pairFilter);
	}

	~BulletWorld() override
	{
		while (!m_constraints.empty())
			RemoveConstraint(*m_constraints.back());
		while (!m_bodies.empty())
			RemoveBody(*m_bodies.back());
	}

	const IPhysicsFilter* GetFilter() const override { return m_filter; }

	bool AddBody(PhysicsBody& body, bool activate) override
	{
		BulletBody& bullet = *AsBullet(&body);
		if (bullet.world != nullptr)
			return false;
		body.AddReference();
		bullet.world = this;
		bullet.SetTolerance(m_settings.collisionTolerance);
		m_bodies.push_back(&bullet);
		m_world.addRigidBody(&bullet.Body());
		if (activate)
			bullet.Body().activate(true);
		else if (body.GetMotion() != PhysicsMotion::Keyframed)
			bullet.Body().forceActivationState(ISLAND_SLEEPING);
		return true;
	}

	bool RemoveBody(PhysicsBody& body) override
	{
		BulletBody& bullet = *AsBullet(&body);
		if (bullet.world != this)
			return false;
		// Its constraints cannot stay in the world without it.
		while (!bullet.constraints.empty())
			RemoveConstraint(*bullet.constraints.back());
		m_world.removeRigidBody(&bullet.Body());
		m_bodies.erase(std::remove(m_bodies.begin(), m_bodies.end(), &bullet), m_bodies.end());
		bullet.world = nullptr;
		body.RemoveReference();
		return true;
	}

	size_t RemoveBodies(std::span<PhysicsBody* const> bodies) override
	{
		size_t removed = 0;
		for (PhysicsBody* body : bodies)
		{
			if (body != nullptr && RemoveBody(*body))
				++removed;
		}
		return removed;
	}

	void UpdateFilter(PhysicsBody& body) override
	{
		BulletBody& bullet = *AsBullet(&body);
		if (bullet.world == this)
			m_world.refreshBroadphaseProxy(&bullet.Body());
	}

	bool AddConstraint(PhysicsConstraint& constraint) override
	{
		auto& bullet = static_cast<BulletConstraint&>(constraint);
		BulletBody* a = AsBullet(bullet.GetBodyA());
		BulletBody* b = AsBullet(bullet.GetBodyB());
		if (bullet.world != nullptr || a->world != this || b->world != this)
			return false;
		constraint.AddReference();
		bullet.world = this;
		m_constraints.push_back(&bullet);
		a->constraints.push_back(&constraint);
		b->constraints.push_back(&constraint);
		// Whether the two still touch is the filter's question (joined bodies may be kept apart).
		m_world.addConstraint(&bullet.Constraint(), false);
		UpdateFilter(*a);
		UpdateFilter(*b);
		return true;
	}

	bool RemoveConstraint(PhysicsConstraint& constraint) override
	{
		auto& bullet = static_cast<BulletConstraint&>(constraint);
		if (bullet.world != this)
			return false;
		m_world.removeConstraint(&bullet.Constraint());
		for (PhysicsBody* body : {bullet.GetBodyA(), bullet.GetBodyB()})
		{
			std::vector<PhysicsConstraint*>& list = AsBullet(body)->constraints;
			list.erase(std::remove(list.begin(), list.end(), &constraint), list.end());
		}
		m_constraints.erase(std::remove(m_constraints.begin(), m_constraints.end(), &bullet), m_constraints.end());
		bullet.world = nullptr;
		UpdateFilter(*bullet.GetBodyA());
		UpdateFilter(*bullet.GetBodyB());
		constraint.RemoveReference();
		return true;
	}

	void Step(float seconds) override
	{
		if (!(seconds > 0.0f) || !std::isfinite(seconds))
			return;
		// Keyframed bodies move by their velocities; Bullet takes a kinematic body's velocity from how far it moved.
		for (BulletBody* body : m_bodies)
		{
			if (body->GetMotion() == PhysicsMotion::Keyframed)
				body->MoveKeyframed(seconds);
		}
		m_world.stepSimulation(seconds, 0);
		for (BulletBody* body : m_bodies)
			body->ClampVelocities();
		m_time += seconds;
		++m_steps;
		TellContacts();
	}
	double GetTime() const override { return m_time; }

	void CastRay(const PhysicsRayInput& input, IPhysicsRayCollector& collector) const override
	{
		if (!IsFinite(input.from) || !IsFinite(input.to))
			return;
		RayCallback callback(input, m_filter, collector);
		m_world.rayTest(ToBt(input.from), ToBt(input.to), callback);
	}

	bool BodiesTouch(const PhysicsBody& a, const PhysicsBody& b) const override
	{
		if (&a == &b)
			return false;
		struct Touch final : btCollisionWorld::ContactResultCallback
		{
			btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
			                         const btCollisionObjectWrapper*, int, int) override
			{
				if (point.getDistance() <= 0.0f)
					touched = true;
				return 0.0f;
			}
			bool touched = false;
		};
		Touch touch;
		auto& objectA = const_cast<btRigidBody&>(static_cast<const BulletBody&>(a).Body());
		auto& objectB = const_cast<btRigidBody&>(static_cast<const BulletBody&>(b).Body());
		m_world.contactPairTest(&objectA, &objectB, touch);
		return touch.touched;
	}

	bool ClosestPoints(const PhysicsBody& a, const PhysicsBody& b, float maxDistance, PhysicsVector* onA,
	                   float* distance) const override
	{
		if (&a == &b || !(maxDistance >= 0.0f) || !std::isfinite(maxDistance))
			return false;
		struct Closest final : btCollisionWorld::ContactResultCallback
		{
			btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* first, int, int,
			                         const btCollisionObjectWrapper*, int, int) override
			{
				const float d = point.getDistance();
				if (d <= m_closestDistanceThreshold && (!found || d < best))
				{
					found = true;
					best = d;
					// The pair may come in either order.
					on = first->getCollisionObject() == a ? point.getPositionWorldOnA() : point.getPositionWorldOnB();
				}
				return 0.0f;
			}
			const btCollisionObject* a = nullptr;
			bool found = false;
			float best = 0.0f;
			btVector3 on;
		};
		auto& objectA = const_cast<btRigidBody&>(static_cast<const BulletBody&>(a).Body());
		auto& objectB = const_cast<btRigidBody&>(static_cast<const BulletBody&>(b).Body());
		Closest closest;
		closest.a = &objectA;
		closest.m_closestDistanceThreshold = maxDistance;
		m_world.contactPairTest(&objectA, &objectB, closest);
		if (!closest.found)
			return false;
		if (onA != nullptr)
			*onA = {closest.on.x(), closest.on.y(), closest.on.z()};
		if (distance != nullptr)
			*distance = closest.best;
		return true;
	}

	std::vector<PhysicsBody*> GetBodies() const override
	{
		return std::vector<PhysicsBody*>(m_bodies.begin(), m_bodies.end());
	}

	void DrawBody(const PhysicsBody& body, IPhysicsShapeDrawer& drawer) const override
	{
		const BulletBody& bullet = static_cast<const BulletBody&>(body);
		if (bullet.world != this)
			return;
		const BulletShape& shape = *AsBullet(bullet.GetShape());
		const btTransform place = bullet.Frame();
		ShapeLines lines(drawer);
		m_world.setDebugDrawer(&lines);
		if (shape.mesh != nullptr)
		{
			MeshTriangles triangles(drawer, shape, place);
			const btVector3 large(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
			shape.mesh->processAllTriangles(&triangles, -large, large);
		}
		if (shape.compound != nullptr)
		{
			const int first = shape.mesh != nullptr ? 1 : 0;
			for (int i = first; i < shape.compound->getNumChildShapes(); ++i)
			{
				lines.hasChild = shape.ChildAt(-1, i, lines.child);
				m_world.debugDrawObject(place * shape.compound->getChildTransform(i), shape.compound->getChildShape(i),
				                        btVector3(1.0f, 1.0f, 1.0f));
			}
		}
		else if (shape.convex != nullptr)
			m_world.debugDrawObject(place, shape.convex.get(), btVector3(1.0f, 1.0f, 1.0f));
		m_world.setDebugDrawer(&m_reports);
	}

	PhysicsWorldStatistics GetStatistics() const override
	{
		PhysicsWorldStatistics statistics;
		statistics.bodies = static_cast<uint32_t>(m_bodies.size());
		for (const BulletBody* body : m_bodies)
		{
			if (body->IsActive())
				++statistics.activeBodies;
		}
		statistics.constraints = static_cast<uint32_t>(m_constraints.size());
		btDispatcher& dispatcher = *m_world.getDispatcher();
		statistics.contactManifolds = static_cast<uint32_t>(dispatcher.getNumManifolds());
		for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
			statistics.contactPoints +=
			    static_cast<uint32_t>(dispatcher.getManifoldByIndexInternal(m)->getNumContacts());
		statistics.overlappingPairs =
		    static_cast<uint32_t>(m_world.getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs());
		statistics.steps = m_steps;
		return statistics;
	}

	// A moved body's bounds follow it at once, so rays and new pairs see it where it is.
	void Moved(BulletBody& body) { m_world.updateSingleAabb(&body.Body()); }

	// Bullet sorts a body when it is added (the list of bodies it integrates, gravity, the broad-phase group and
	// mask of static bodies): a body whose motion type changed is taken out and added again. A body that starts
	// to move is awake or asleep as it was; one that was fixed (which Bullet keeps asleep) wakes.
	void ChangeMotion(BulletBody& body, PhysicsMotion previous)
	{
		btRigidBody& bullet = body.Body();
		const int activation = bullet.getActivationState();
		m_world.removeRigidBody(&bullet);
		body.ApplyMotion();
		m_world.addRigidBody(&bullet);
		if (body.GetMotion() == PhysicsMotion::Keyframed || body.GetMotion() == PhysicsMotion::Fixed)
			return;
		const bool awake =
		    previous == PhysicsMotion::Fixed || previous == PhysicsMotion::Keyframed || activation != ISLAND_SLEEPING;
		bullet.forceActivationState(awake ? ACTIVE_TAG : ISLAND_SLEEPING);
		if (awake)
			bullet.activate(true);
	}

private:
	// Tells the listeners of each body, A's then B's, the step's new contact points. A body that has left this world
	// and a listener that was detached meanwhile are skipped.
	void TellContacts()
	{
		// The two lists trade places, so that each keeps its room from step to step and a steady step allocates
		// nothing; the listeners are copied (a listener may detach itself) into storage kept the same way.
		m_telling.clear();
		m_telling.swap(m_world.pendingContacts);
		for (const FilteredDynamicsWorld::SPendingContact& pending : m_telling)
		{
			for (PhysicsBody* side : {pending.contact.bodyA, pending.contact.bodyB})
			{
				BulletBody& body = *AsBullet(side);
				m_tellingListeners.assign(body.listeners.begin(), body.listeners.end());
				for (IPhysicsContactListener* listener : m_tellingListeners)
				{
					if (body.world != this ||
					    std::find(body.listeners.begin(), body.listeners.end(), listener) == body.listeners.end())
						continue;
					listener->ContactAdded(pending.contact);
				}
			}
		}
	}

	PhysicsWorldSettings m_settings;
	mutable ReportSink m_reports;
	btDefaultCollisionConfiguration m_configuration;
	btCollisionDispatcher m_dispatcher;
	btDbvtBroadphase m_broadphase;
	btSequentialImpulseConstraintSolver m_solver;
	PairFilter m_pairFilter;
	mutable FilteredDynamicsWorld m_world;
	const IPhysicsFilter* const m_filter;
	std::vector<BulletBody*> m_bodies;
	std::vector<BulletConstraint*> m_constraints;
	// TellContacts' storage, kept between steps.
	std::vector<FilteredDynamicsWorld::SPendingContact> m_telling;
	std::vector<IPhysicsContactListener*> m_tellingListeners;
	double m_time = 0.0;
	uint32_t m_steps = 0;
};

void BulletBody::SetMotion(PhysicsMotion motion)
{
	if (motion == m_motion)
		return;
	const PhysicsMotion previous = m_motion;
	m_motion = motion;
	if (world != nullptr)
		world->ChangeMotion(*this, previous);
	else
		ApplyMotion();
}

void BulletBody::SetFilterInfo(uint32_t info)
{
	m_filterInfo = info;
	if (world != nullptr)
		world->UpdateFilter(*this);
}

void BulletBody::Place(const btTransform& transform)
{
	m_body->setWorldTransform(transform);
	m_body->setInterpolationWorldTransform(transform);
	m_body->activate();
	if (world != nullptr)
		world->Moved(*this);
}

bool ValidSubpart(const PhysicsTriangleSubpart& part)
{
	if (part.numTriangles == 0)
		return true;
	if (part.numTriangles > kPhysicsMaxPartTriangles)
		return false;
	const uint32_t indexSize = part.indices16 ? 2 : 4;
	if (part.vertexBase == nullptr || part.indexBase == nullptr || part.numVertices == 0 ||
	    part.vertexStriding < 3 * sizeof(float) || part.indexStriding < indexSize)
		return false;
	const auto* indices = static_cast<const uint8_t*>(part.indexBase);
	for (uint32_t t = 0; t < part.numTriangles; ++t)
	{
		for (uint32_t corner = 0; corner < 3; ++corner)
		{
			const uint8_t* at = indices + size_t{t} * part.indexStriding + size_t{corner} * indexSize;
			uint32_t index = 0;
			if (part.indices16)
			{
				uint16_t value = 0;
				std::memcpy(&value, at, sizeof(value));
				index = value;
			}
			else
				std::memcpy(&index, at, sizeof(index));
			if (index >= part.numVertices)
				return false;
		}
	}
	return true;
}

// Whether every child is a convex shape placed by a finite translation and a unit rotation.
bool ValidChildren(std::span<const PhysicsShapeChild> children)
{
	for (const PhysicsShapeChild& child : children)
	{
		if (child.shape == nullptr || child.shape->GetKind() == PhysicsShapeKind::TriangleMesh ||
		    child.shape->GetKind() == PhysicsShapeKind::Compound || !IsFinite(child.translation) ||
		    !IsUnitRotation(child.rotation))
			return false;
	}
	return true;
}

// Adds the children to the shape's compound (made here), after what it holds already.
void AddChildren(BulletShape& shape, std::span<const PhysicsShapeChild> children)
{
	shape.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(children.size()) + 1);
	shape.compound->setUserPointer(&shape);
	if (shape.mesh != nullptr)
		shape.compound->addChildShape(btTransform::getIdentity(), shape.mesh.get());
	for (const PhysicsShapeChild& child : children)
	{
		shape.children.push_back(PhysicsRef<PhysicsShape>::Share(child.shape));
		shape.childKeys.push_back(child.key);
		const btTransform place(ToBt(child.rotation).normalized(), ToBt(child.translation));
		shape.compound->addChildShape(place, AsBullet(child.shape)->Shape());
	}
}

} // namespace
} // namespace PhysicsBulletDetail

using PhysicsBulletDetail::AsBullet;
using PhysicsBulletDetail::BulletBody;
using PhysicsBulletDetail::BulletShape;
using PhysicsBulletDetail::BulletWorld;
using PhysicsBulletDetail::ValidChildren;
using PhysicsBulletDetail::ValidSubpart;
using PhysicsBulletShared::IsFinite;
using PhysicsBulletShared::ToBt;

PhysicsShape* CreateBoxShape(PhysicsVector halfExtents, float convexRadius)
{
	if (!(halfExtents.x > 0.0f && halfExtents.y > 0.0f && halfExtents.z > 0.0f) || !IsFinite(halfExtents) ||
	    !(convexRadius >= 0.0f))
		return nullptr;
	auto shape = std::make_unique<BulletShape>(PhysicsShapeKind::Box, nullptr);
	// Bullet's box keeps its rounding inside the half extents: the box is as large as asked.
	shape->convex = std::make_unique<btBoxShape>(ToBt(halfExtents));
	const float smallest = std::min({halfExtents.x, halfExtents.y, halfExtents.z});
	shape->convex->setMargin(std::min(convexRadius, smallest));
	shape->convex->setUserPointer(shape.get());
	shape->Parameters().halfExtents = halfExtents;
	shape->Parameters().convexRadius = convexRadius;
	return shape.release();
}

PhysicsShape* CreateSphereShape(float radius)
{
	if (!(radius > 0.0f) || !std::isfinite(radius))
		return nullptr;
	auto shape = std::make_unique<BulletShape>(PhysicsShapeKind::Sphere, nullptr);
	shape->convex = std::make_unique<btSphereShape>(radius);
	shape->convex->setUserPointer(shape.get());
	shape->Parameters().radius = radius;
	return shape.release();
}

PhysicsShape* CreateConvexVerticesShape(std::span<const PhysicsVector> vertices, float convexRadius)
{
	if (vertices.size() < 4 || !(convexRadius >= 0.0f))
		return nullptr;
	auto hull = std::make_unique<btConvexHullShape>();
	for (const PhysicsVector& vertex : vertices)
	{
		if (!IsFinite(vertex))
			return nullptr;
		hull->addPoint(ToBt(vertex), false);
	}
	// The cached box is measured with the margin the hull has then: the hull's own.
	hull->setMargin(convexRadius);
	hull->recalcLocalAabb();
	auto shape = std::make_unique<BulletShape>(PhysicsShapeKind::ConvexVertices, nullptr);
	shape->convex = std::move(hull);
	shape->convex->setUserPointer(shape.get());
	shape->Parameters().vertices.assign(vertices.begin(), vertices.end());
	shape->Parameters().convexRadius = convexRadius;
	return shape.release();
}

PhysicsShape* CreateMeshShape(std::span<const PhysicsTriangleSubpart> triangles,
                              std::span<const PhysicsShapeChild> children, const IPhysicsShapeContainer* container,
                              PhysicsVector scaling)
{
	if (!IsFinite(scaling))
		return nullptr;
	auto shape = std::make_unique<BulletShape>(PhysicsShapeKind::TriangleMesh, container);
	for (size_t i = 0; i < triangles.size(); ++i)
	{
		const PhysicsTriangleSubpart& part = triangles[i];
		if (!ValidSubpart(part))
			return nullptr;
		if (part.numTriangles == 0)
			continue;
		// Past this the library's packed (subpart, triangle) names would read the wrong subpart.
		if (shape->meshParts.size() == kPhysicsMaxMeshParts)
			return nullptr;
		if (shape->meshArray == nullptr)
			shape->meshArray = std::make_unique<btTriangleIndexVertexArray>();
		btIndexedMesh mesh;
		mesh.m_numTriangles = static_cast<int>(part.numTriangles);
		mesh.m_triangleIndexBase = static_cast<const unsigned char*>(part.indexBase);
		mesh.m_triangleIndexStride = static_cast<int>(part.indexStriding);
		mesh.m_numVertices = static_cast<int>(part.numVertices);
		mesh.m_vertexBase = static_cast<const unsigned char*>(part.vertexBase);
		mesh.m_vertexStride = static_cast<int>(part.vertexStriding);
		mesh.m_vertexType = PHY_FLOAT;
		shape->meshArray->addIndexedMesh(mesh, part.indices16 ? PHY_SHORT : PHY_INTEGER);
		shape->meshParts.push_back(static_cast<uint32_t>(i));
	}
	if (!ValidChildren(children))
		return nullptr;
	if (shape->meshArray == nullptr && children.empty())
		return nullptr;
	if (shape->meshArray != nullptr)
	{
		shape->mesh = std::make_unique<btBvhTriangleMeshShape>(shape->meshArray.get(), true);
		shape->mesh->setLocalScaling(ToBt(scaling));
		shape->mesh->setUserPointer(shape.get());
	}
	if (!children.empty())
		PhysicsBulletDetail::AddChildren(*shape, children);
	return shape.release();
}

PhysicsShape* CreateCompoundShape(std::span<const PhysicsShapeChild> children, const IPhysicsShapeContainer* container)
{
	if (children.empty() || !ValidChildren(children))
		return nullptr;
	auto shape = std::make_unique<BulletShape>(PhysicsShapeKind::Compound, container);
	PhysicsBulletDetail::AddChildren(*shape, children);
	return shape.release();
}

bool GetShapeBounds(const PhysicsShape& shape, PhysicsVector& low, PhysicsVector& high)
{
	btVector3 min;
	btVector3 max;
	static_cast<const BulletShape&>(shape).Shape()->getAabb(btTransform::getIdentity(), min, max);
	low = PhysicsBulletShared::FromBt(min);
	high = PhysicsBulletShared::FromBt(max);
	return IsFinite(low) && IsFinite(high);
}

PhysicsBody* CreateBody(const PhysicsBodySettings& settings)
{
	if (settings.shape == nullptr || !IsFinite(settings.position) || !IsUnitRotation(settings.rotation) ||
	    !IsFinite(settings.centerOfMass))
		return nullptr;
	if (settings.quality != PhysicsQuality::Moving && settings.quality != PhysicsQuality::Critical &&
	    settings.quality != PhysicsQuality::Bullet)
		return nullptr;
	const auto threshold = [](float value) { return value >= 0.0f && std::isfinite(value); };
	if (!threshold(settings.sleepLinearVelocity) || !threshold(settings.sleepAngularVelocity))
		return nullptr;
	// A triangle mesh has no volume: only a body that never moves by itself may have one.
	const bool moves = settings.motion != PhysicsMotion::Keyframed && settings.motion != PhysicsMotion::Fixed;
	if (moves && (settings.shape->GetKind() == PhysicsShapeKind::TriangleMesh || !(settings.mass > 0.0f)))
		return nullptr;
	return new BulletBody(settings, PhysicsRef<PhysicsShape>::Share(settings.shape));
}

btRigidBody& PhysicsBulletShared::RigidBodyOf(PhysicsBody& body) { return AsBullet(&body)->Body(); }

std::unique_ptr<PhysicsWorld> CreatePhysicsWorld(const PhysicsWorldSettings& settings, IPhysicsMessages& messages)
{
	return std::make_unique<BulletWorld>(settings, messages);
}

} // namespace Host
