// The physics world the engine simulates in, over Bullet 3 (no Bullet header outside this layer's sources).
//
// One `PhysicsWorld` holds rigid bodies and constraints and steps them by a time in seconds (gravity, contact
// tolerance and solver iterations come from `PhysicsWorldSettings`; a body of a higher quality type is kept from
// passing through others by continuous collision, see `PhysicsQuality`). Bodies are made from a construction record
// (`PhysicsBodySettings`: shape, mass, centre of mass, friction, restitution, damping, velocity limits, motion type,
// quality type, sleeping thresholds, filter information); shapes are boxes, spheres, convex vertex sets, triangle
// meshes over caller-owned arrays and lists of convex children. Who may touch whom is the engine's decision: the world
// asks its `IPhysicsFilter` for every pair the broad phase finds, for every child of a container a body touches, and
// for every body and child a ray meets. Rays are cast with a collector (`IPhysicsRayCollector`, called before the cast
// returns); new contact points of a body go to the listeners attached to it (`IPhysicsContactListener`), called
// at the end of `Step`, once the library has finished the step, so a listener may change the world (remove bodies,
// drop references, detach listeners); a body taken out of the world before its turn hears nothing more. Reports of the
// library (a body whose bounds overflowed and left the simulation, ...) go to the world's `IPhysicsMessages`.
//
// Lifetime: shapes, bodies and constraints are reference counted (`PhysicsReferenced`): a Create function answers an
// object with one reference, the caller's; a body holds its shape, a world holds the bodies and constraints added to
// it, a constraint holds its bodies. `RemoveReference` of the last reference frees the object. A triangle mesh reads
// the caller's arrays while it lives: they must outlive it and stay unchanged.
//
// Threads: a world and everything in it belong to one thread at a time; nothing here locks. Failures: a Create
// function with bad arguments (no shape, a non-positive size, indices outside the vertices) answers null; a body is
// in at most one world, and adding it twice, or removing one that is not there, is refused with false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace Host
{

struct PhysicsVector
{
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
};

// A unit quaternion.
struct PhysicsRotation
{
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
	float w = 1.0f;
};

// Whether a rotation is a finite quaternion of length about 1 (what the world takes; a zero quaternion turns
// nothing into NaN).
inline bool IsUnitRotation(const PhysicsRotation& q)
{
	const float length2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
	return length2 >= 0.99f && length2 <= 1.01f;
}

// An object counted by its owners.
class PhysicsReferenced
{
public:
	PhysicsReferenced() = default;
	PhysicsReferenced(const PhysicsReferenced&) = delete;
	PhysicsReferenced& operator=(const PhysicsReferenced&) = delete;

	void AddReference() { ++m_references; }
	// Frees the object with its last reference.
	void RemoveReference()
	{
		if (--m_references == 0)
			delete this;
	}
	int ReferenceCount() const { return m_references; }

protected:
	virtual ~PhysicsReferenced() = default;

private:
	int m_references = 1;
};

// Holds one reference: adopts the one a Create function answers, or adds one (Share).
template <typename T> class PhysicsRef
{
public:
	PhysicsRef() = default;
	explicit PhysicsRef(T* adopted) : m_object(adopted) {}
	static PhysicsRef Share(T* object)
	{
		if (object != nullptr)
			object->AddReference();
		return PhysicsRef(object);
	}
	PhysicsRef(const PhysicsRef& other) : m_object(other.m_object)
	{
		if (m_object != nullptr)
			m_object->AddReference();
	}
	PhysicsRef(PhysicsRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
	PhysicsRef& operator=(PhysicsRef other) noexcept
	{
		T* kept = m_object;
		m_object = other.m_object;
		other.m_object = kept;
		return *this;
	}
	~PhysicsRef()
	{
		if (m_object != nullptr)
			m_object->RemoveReference();
	}

	T* Get() const { return m_object; }
	T* operator->() const { return m_object; }
	T& operator*() const { return *m_object; }
	explicit operator bool() const { return m_object != nullptr; }
	// Gives the reference up to the caller.
	T* Release()
	{
		T* object = m_object;
		m_object = nullptr;
		return object;
	}

private:
	T* m_object = nullptr;
};

// Where a child of a container lies: a triangle of a triangle subpart, or a child shape of a shape subpart.
struct PhysicsChildKey
{
	enum class Kind : uint8_t
	{
		Triangle,
		Shape,
	};
	Kind kind = Kind::Triangle;
	uint32_t subpart = 0;
	uint32_t index = 0;

	bool operator==(const PhysicsChildKey&) const = default;
};

// What the engine keeps per child of a container shape (its information word, its material), asked by the filter
// and by the collectors. The container shape does not own it.
class IPhysicsShapeContainer
{
public:
	virtual ~IPhysicsShapeContainer() = default;
	// The child's information word (flags in the low 16 bits, terrain above).
	virtual uint32_t GetChildInfo(const PhysicsChildKey& key) const = 0;
};

enum class PhysicsShapeKind : uint8_t
{
	Box,
	Sphere,
	ConvexVertices,
	TriangleMesh, // triangle subparts, and shape subparts beside them
	Compound,     // convex children only: a shape with a volume, which a moving body may have
};

// What a convex shape was made from (box: halfExtents; sphere: radius; convex vertices: vertices), so that it can be
// written back.
struct PhysicsConvexParameters
{
	PhysicsVector halfExtents;
	float radius = 0.0f;
	float convexRadius = 0.0f;
	std::vector<PhysicsVector> vertices;
};

class PhysicsShape : public PhysicsReferenced
{
public:
	PhysicsShapeKind GetKind() const { return m_kind; }
	// Empty for a mesh.
	const PhysicsConvexParameters& GetConvexParameters() const { return m_parameters; }
	// The engine's word on the shape (an owner's id), 0 by default.
	uint64_t userData = 0;
	// The children's information of a mesh shape; null for the others.
	const IPhysicsShapeContainer* GetContainer() const { return m_container; }

protected:
	PhysicsShape(PhysicsShapeKind kind, const IPhysicsShapeContainer* container) : m_kind(kind), m_container(container)
	{
	}

	PhysicsConvexParameters m_parameters;

private:
	PhysicsShapeKind m_kind;
	const IPhysicsShapeContainer* m_container;
};

// The library's default rounding of convex shapes.
inline constexpr float kPhysicsConvexRadius = 0.05f;

PhysicsShape* CreateBoxShape(PhysicsVector halfExtents, float convexRadius = kPhysicsConvexRadius);
PhysicsShape* CreateSphereShape(float radius);
// The convex hull of the points.
PhysicsShape* CreateConvexVerticesShape(std::span<const PhysicsVector> vertices,
                                        float convexRadius = kPhysicsConvexRadius);

// Triangles over caller-owned arrays: triangle t reads its three indices at indexBase + t x indexStriding bytes (2 or
// 4 bytes each), and vertex i its x, y, z floats at vertexBase + i x vertexStriding bytes. An index striding of one
// index makes a strip.
struct PhysicsTriangleSubpart
{
	const void* vertexBase = nullptr;
	uint32_t vertexStriding = 0;
	uint32_t numVertices = 0;
	const void* indexBase = nullptr;
	uint32_t indexStriding = 0;
	bool indices16 = true;
	uint32_t numTriangles = 0;
};

// One convex child of a shape subpart, placed by a transform.
struct PhysicsShapeChild
{
	PhysicsShape* shape = nullptr;
	PhysicsVector translation;
	PhysicsRotation rotation;
	PhysicsChildKey key;
};

// The most triangle subparts with triangles a mesh may have, and the most triangles in one: the library names a
// triangle by its subpart and index packed into 10 and 21 bits.
inline constexpr uint32_t kPhysicsMaxMeshParts = 1u << 10;
inline constexpr uint32_t kPhysicsMaxPartTriangles = 1u << 21;

// A collision mesh: the triangle subparts (their vertices scaled by `scaling`) and the convex children of the shape
// subparts, each child reported under its key. `container` answers for the children (null: every child's
// information is 0). Null when there is no triangle and no child, an index lies outside its vertices, the triangles
// pass the limits above, or a child's rotation is not a unit quaternion.
PhysicsShape* CreateMeshShape(std::span<const PhysicsTriangleSubpart> triangles,
                              std::span<const PhysicsShapeChild> children, const IPhysicsShapeContainer* container,
                              PhysicsVector scaling = {1.0f, 1.0f, 1.0f});

// Convex children placed in one shape, each reported under its key (`container` answers for them, as for a mesh). A
// body that moves may have it: its mass properties are those of the children's volumes about the shape's origin.
// Null without children, or for a child that is missing, not convex, not finite or turned by a rotation that is not a
// unit quaternion.
PhysicsShape* CreateCompoundShape(std::span<const PhysicsShapeChild> children, const IPhysicsShapeContainer* container);

// The box around a shape in its own space (rounding included); false for a shape whose box is not finite.
bool GetShapeBounds(const PhysicsShape& shape, PhysicsVector& low, PhysicsVector& high);

class PhysicsBody;
class PhysicsConstraint;

// Motion types, numbered as the engine's data stores them.
enum class PhysicsMotion : uint8_t
{
	Dynamic = 1,
	SphereInertia = 2,
	StabilizedSphereInertia = 3,
	BoxInertia = 4,
	StabilizedBoxInertia = 5,
	Keyframed = 6, // moved by the game, pushes others, is not pushed
	Fixed = 7,     // never moves
	ThinBoxInertia = 8,
	Character = 9,
};

// Quality types, numbered as the engine's data stores them: how hard the world works to keep a fast body from passing
// through others in one step. A moving body is tested where each step leaves it; a critical or bullet body that moves
// further in a step than a share of its own thickness (half of it for a critical body, a quarter for a bullet) is
// swept along its path (as a sphere whose radius is a quarter of its thickness), stops where it would first touch, and
// is met by contacts ahead of it. Only a convex shape is swept.
enum class PhysicsQuality : uint8_t
{
	Moving = 3,
	Critical = 4,
	Bullet = 5,
};

struct PhysicsBodySettings
{
	PhysicsShape* shape = nullptr; // the body adds its own reference
	PhysicsMotion motion = PhysicsMotion::Dynamic;
	PhysicsVector position;
	PhysicsRotation rotation;
	PhysicsVector linearVelocity;
	PhysicsVector angularVelocity;
	float mass = 1.0f; // ignored for keyframed and fixed bodies
	float friction = 0.5f;
	float restitution = 0.4f;
	float linearDamping = 0.0f;
	float angularDamping = 0.05f;
	float maxLinearVelocity = 200.0f;
	float maxAngularVelocity = 200.0f;
	// The centre of mass in the body's own frame: the body turns about it, its linear velocity is that point's, and
	// its impulses count from it. The body's position stays its frame's origin.
	PhysicsVector centerOfMass;
	PhysicsQuality quality = PhysicsQuality::Moving;
	// The body falls asleep once it has moved slower than these (metres and radians a second) for two seconds.
	float sleepLinearVelocity = 0.8f;
	float sleepAngularVelocity = 1.0f;
	// The engine's collision filter information (layer and group, see IPhysicsFilter).
	uint32_t filterInfo = 0;
	uint64_t userData = 0;
};

// What the filter sees of a body.
struct PhysicsCollidable
{
	const PhysicsBody* body = nullptr;
	uint32_t filterInfo = 0;
};

// The engine's collision filter. The world asks it; it never changes the world.
class IPhysicsFilter
{
public:
	virtual ~IPhysicsFilter() = default;
	// Whether two bodies may touch (asked when their bounds start to overlap).
	virtual bool CollidablesCollide(const PhysicsCollidable& a, const PhysicsCollidable& b) const = 0;
	// Whether a body may touch one child of a container.
	virtual bool BodyCollidesWithChild(const PhysicsCollidable& body, const IPhysicsShapeContainer& container,
	                                   const PhysicsChildKey& key) const = 0;
	// Whether a ray with the filter information `rayFilterInfo` may hit a child of a container.
	virtual bool RayHitsChild(uint32_t rayFilterInfo, const IPhysicsShapeContainer& container,
	                          const PhysicsChildKey& key) const = 0;
	// Whether a ray of the layer `rayLayer` may hit a body.
	virtual bool RayHitsCollidable(uint32_t rayLayer, const PhysicsCollidable& body) const = 0;
};

// One hit of a ray.
struct PhysicsRayHit
{
	PhysicsBody* body = nullptr;
	float fraction = 1.0f; // along the ray, 0 at its start, 1 at its end
	PhysicsVector normal;  // world space
	// The shape hit and, when it is a child of a mesh, where.
	const PhysicsShape* shape = nullptr;
	bool hasChild = false;
	PhysicsChildKey child;
};

class IPhysicsRayCollector
{
public:
	virtual ~IPhysicsRayCollector() = default;
	// Called for each hit nearer than EarlyOutFraction; the cast goes on after it.
	virtual void AddHit(const PhysicsRayHit& hit) = 0;
	// Hits at or beyond this fraction are not reported (1 at the start).
	virtual float EarlyOutFraction() const { return 1.0f; }
};

struct PhysicsRayInput
{
	PhysicsVector from;
	PhysicsVector to;
	// Whether the children of meshes are filtered (RayHitsChild) with `filterInfo`.
	bool filterChildren = true;
	uint32_t filterInfo = 0;
	// The ray's collision layer, 0 to 31 (RayHitsCollidable).
	uint32_t layer = 0;
};

// A contact point that appeared between two bodies.
struct PhysicsContact
{
	PhysicsBody* bodyA = nullptr;
	PhysicsBody* bodyB = nullptr;
	PhysicsVector position; // on B
	PhysicsVector normal;   // from B towards A
	float distance = 0.0f;  // negative when the bodies overlap
	// The velocity of B's point minus A's, along the normal.
	float projectedVelocity = 0.0f;
	bool hasChildA = false;
	bool hasChildB = false;
	PhysicsChildKey childA;
	PhysicsChildKey childB;
};

class IPhysicsContactListener
{
public:
	virtual ~IPhysicsContactListener() = default;
	// A new contact point of a body the listener is attached to; the listened body is A or B.
	virtual void ContactAdded(const PhysicsContact& contact) = 0;
};

class PhysicsBody : public PhysicsReferenced
{
public:
	virtual PhysicsShape* GetShape() const = 0;
	virtual PhysicsMotion GetMotion() const = 0;
	// A body in a world takes its new motion there at once: one that starts to move falls and meets fixed bodies.
	virtual void SetMotion(PhysicsMotion motion) = 0;
	virtual uint32_t GetFilterInfo() const = 0;
	// Stores the information; a body in a world has its pairs filtered again.
	virtual void SetFilterInfo(uint32_t info) = 0;
	virtual bool IsInWorld() const = 0;

	virtual PhysicsVector GetPosition() const = 0;
	virtual PhysicsRotation GetRotation() const = 0;
	virtual void SetPosition(PhysicsVector position) = 0;
	virtual void SetRotation(PhysicsRotation rotation) = 0;
	virtual PhysicsVector GetLinearVelocity() const = 0;
	virtual PhysicsVector GetAngularVelocity() const = 0;
	virtual void SetLinearVelocity(PhysicsVector velocity) = 0;
	virtual void SetAngularVelocity(PhysicsVector velocity) = 0;
	virtual float GetMass() const = 0;
	// Where the centre of mass is now, in world space.
	virtual PhysicsVector GetCenterOfMass() const = 0;
	virtual PhysicsQuality GetQuality() const = 0;
	// The sleeping thresholds (metres and radians a second).
	virtual float GetSleepLinearVelocity() const = 0;
	virtual float GetSleepAngularVelocity() const = 0;

	// Activation: an inactive (sleeping) body is not simulated until something wakes it.
	virtual bool IsActive() const = 0;
	virtual void Activate() = 0;
	virtual void Deactivate() = 0;

	// Impulses (wake the body): at the centre of mass, at a world point, and about the centre.
	virtual void ApplyLinearImpulse(PhysicsVector impulse) = 0;
	virtual void ApplyPointImpulse(PhysicsVector impulse, PhysicsVector point) = 0;
	virtual void ApplyAngularImpulse(PhysicsVector impulse) = 0;

	// The constraints in the world that join this body to another, in the order they were added.
	virtual size_t GetConstraintCount() const = 0;
	virtual PhysicsConstraint* GetConstraint(size_t index) const = 0;

	// Listeners of new contact points; not owned, detached before they go.
	virtual void AttachContactListener(IPhysicsContactListener& listener) = 0;
	virtual void DetachContactListener(IPhysicsContactListener& listener) = 0;

	uint64_t userData = 0;
};

// Null without a shape, at a position or centre of mass that is not finite, with a rotation that is not a unit
// quaternion, a quality type not listed, sleeping thresholds that are not finite numbers of at least 0, or for a
// moving body of a mesh or without a mass.
PhysicsBody* CreateBody(const PhysicsBodySettings& settings);

enum class PhysicsConstraintKind : uint8_t
{
	BallAndSocket,
	Hinge,
	LimitedHinge,
	Prismatic,
	Ragdoll,
	StiffSpring,
};

class PhysicsConstraint : public PhysicsReferenced
{
public:
	virtual PhysicsConstraintKind GetKind() const = 0;
	virtual PhysicsBody* GetBodyA() const = 0;
	virtual PhysicsBody* GetBodyB() const = 0;
	virtual bool IsInWorld() const = 0;
	// Breaks the constraint (it stops holding, and stays in the world) once the impulse it applies in a step passes
	// `impulse`; unbreakable by default.
	virtual void SetBreakingThreshold(float impulse) = 0;
	virtual bool IsBroken() const = 0;
	// Weakens the constraint to `strength` (0 to 1) of its full pull: the solver applies that share of the impulse
	// it would need, so it sags under a load and holds nothing at 0. 1, the default, is full strength; values outside
	// are clamped, NaN is ignored. Only before the constraint is added to a world; later it changes a weakened one's
	// strength and leaves a full-strength one as it is.
	virtual void SetStrength(float strength) = 0;
	// Joint friction: the joint resists its free motion with at most `maximum`, a torque about the hinge's axis (hinge,
	// limited hinge), about every axis (ragdoll joint), or a force along the slide (prismatic); like a motor that
	// holds the bodies' relative speed at zero and can push no harder, it slows and stops motion that a smaller load
	// drives and gives way to a larger one. 0, the default, is none. False (nothing changed) for a ball and socket or
	// a stiff spring, or for a value that is not a finite number of at least 0.
	virtual bool SetFriction(float maximum) = 0;
	// A ragdoll joint's plane limits: the angle of b's twist axis out of the plane across a's plane axis (positive
	// towards the plane axis) is kept between `minAngle` and `maxAngle` (radians); by default only the cone bounds
	// it. False (nothing changed) for the other kinds, or for angles that are not finite or in the wrong order.
	virtual bool SetPlaneLimits(float minAngle, float maxAngle) = 0;
};

// Two bodies held at one world point.
PhysicsConstraint* CreateBallAndSocket(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot);
// Two bodies turning about one world axis through a world point.
PhysicsConstraint* CreateHinge(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot, PhysicsVector axis);
// A hinge whose turn of b against a (right-handed about the axis), from where they are now, stays between `minAngle`
// and `maxAngle` (radians).
PhysicsConstraint* CreateLimitedHinge(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot, PhysicsVector axis,
                                      float minAngle, float maxAngle);
// Two bodies that slide along one world axis through a world point without turning, b's travel from where it is now
// kept between `minDistance` and `maxDistance`.
PhysicsConstraint* CreatePrismatic(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot, PhysicsVector axis,
                                   float minDistance, float maxDistance);
// A joint of a limb: b turns about a world point within a cone of `coneAngle` about the twist axis, and twists about
// that axis within `twistAngle` either way; the plane axis (across the twist axis) fixes the joint's frame.
PhysicsConstraint* CreateRagdollJoint(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivot, PhysicsVector twistAxis,
                                      PhysicsVector planeAxis, float coneAngle, float twistAngle);
// Two bodies whose points `pivotA` and `pivotB` (world points, each carried by its own body) are kept `restLength`
// apart, free to turn and swing about each other.
PhysicsConstraint* CreateStiffSpring(PhysicsBody& a, PhysicsBody& b, PhysicsVector pivotA, PhysicsVector pivotB,
                                     float restLength);

// One body's side of a joint, in world space and carried by that body from now on: its point, its axis (the hinge or
// slide axis, or a ragdoll joint's twist axis) and an axis across it (the plane axis of a ragdoll joint; for the
// others it fixes where the turn is zero; zero: any square axis).
struct PhysicsJointSide
{
	PhysicsVector pivot;
	PhysicsVector axis;
	PhysicsVector across;
};
// The same joints between two sides that need not meet now: the joint brings b's point onto a's and lines b's axes up
// with a's, and the limits count from where the two sides' frames agree. The single-point forms above are these with
// one side given for both bodies.
PhysicsConstraint* CreateBallAndSocketBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                              const PhysicsJointSide& sideB);
PhysicsConstraint* CreateHingeBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                      const PhysicsJointSide& sideB);
PhysicsConstraint* CreateLimitedHingeBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                             const PhysicsJointSide& sideB, float minAngle, float maxAngle);
PhysicsConstraint* CreatePrismaticBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                          const PhysicsJointSide& sideB, float minDistance, float maxDistance);
PhysicsConstraint* CreateRagdollJointBetween(PhysicsBody& a, PhysicsBody& b, const PhysicsJointSide& sideA,
                                             const PhysicsJointSide& sideB, float coneAngle, float twistAngle);
// (Each is null for a body and itself, a negative or not finite rest length, a point or axis that is not finite, a zero
// axis, or limits in the wrong order.)

// Reports of the library, as its text.
class IPhysicsMessages
{
public:
	virtual ~IPhysicsMessages() = default;
	virtual void Report(std::string_view text) = 0;
};

// What a body's collision shape looks like, in world space, for debug drawing: the edges of its convex pieces as
// Bullet's debug drawing gives them, and each triangle of a mesh with the child it is.
class IPhysicsShapeDrawer
{
public:
	virtual ~IPhysicsShapeDrawer() = default;
	// One edge of a convex piece (a box, a sphere's rings, a hull; a convex child of a mesh with its key).
	virtual void Line(const PhysicsVector& from, const PhysicsVector& to, bool hasChild,
	                  const PhysicsChildKey& child) = 0;
	virtual void Triangle(const PhysicsVector& a, const PhysicsVector& b, const PhysicsVector& c,
	                      const PhysicsChildKey& child) = 0;
};

struct PhysicsWorldSettings
{
	PhysicsVector gravity{0.0f, -9.8f, 0.0f};
	// Contact points are solved once the surfaces are this close.
	float collisionTolerance = 0.001f;
	int solverIterations = 4;
	// The filter every pair, child and ray goes through (not owned; it outlives the world); null lets everything
	// touch.
	const IPhysicsFilter* filter = nullptr;
};

// Counters of a world, for the engine's statistics.
struct PhysicsWorldStatistics
{
	uint32_t bodies = 0;
	uint32_t activeBodies = 0;
	uint32_t constraints = 0;
	uint32_t contactManifolds = 0;
	uint32_t contactPoints = 0;
	uint32_t overlappingPairs = 0;
	uint32_t steps = 0;
};

class PhysicsWorld
{
public:
	virtual ~PhysicsWorld() = default;

	// The filter the world was made with (null: none).
	virtual const IPhysicsFilter* GetFilter() const = 0;

	// Adds a body (the world takes a reference); `activate` wakes it. False when it is in a world already.
	virtual bool AddBody(PhysicsBody& body, bool activate) = 0;
	// Takes a body out and drops the world's reference. False when it is not in this world.
	virtual bool RemoveBody(PhysicsBody& body) = 0;
	// Takes several bodies out at once (those not in this world are skipped); the number taken out.
	virtual size_t RemoveBodies(std::span<PhysicsBody* const> bodies) = 0;
	// Filters a body's pairs again after its filter information changed.
	virtual void UpdateFilter(PhysicsBody& body) = 0;

	virtual bool AddConstraint(PhysicsConstraint& constraint) = 0;
	virtual bool RemoveConstraint(PhysicsConstraint& constraint) = 0;

	// Advances the simulation by `seconds` in one step.
	virtual void Step(float seconds) = 0;
	// The simulated time so far.
	virtual double GetTime() const = 0;

	virtual void CastRay(const PhysicsRayInput& input, IPhysicsRayCollector& collector) const = 0;

	// Whether the shapes of two bodies overlap where the bodies are (a contact point at a distance of 0 or less); the
	// bodies need not be in the world, and the filter is not asked. False for a body and itself.
	virtual bool BodiesTouch(const PhysicsBody& a, const PhysicsBody& b) const = 0;

	// The closest points of the shapes of two bodies where the bodies are, when they lie at most `maxDistance` apart:
	// the point on a's surface nearest to b (`onA`) and their distance (negative when they overlap). False when they
	// lie further apart, for a body and itself, or for a mesh against a mesh. The bodies need not be in the world, and
	// the filter is not asked.
	virtual bool ClosestPoints(const PhysicsBody& a, const PhysicsBody& b, float maxDistance, PhysicsVector* onA,
	                           float* distance) const = 0;

	// The bodies in the world, in the order they were added.
	virtual std::vector<PhysicsBody*> GetBodies() const = 0;
	// Draws a body's shape where the body is (nothing for a body of another world).
	virtual void DrawBody(const PhysicsBody& body, IPhysicsShapeDrawer& drawer) const = 0;

	virtual PhysicsWorldStatistics GetStatistics() const = 0;
};

// A world whose library reports go to `messages` (which must outlive it).
std::unique_ptr<PhysicsWorld> CreatePhysicsWorld(const PhysicsWorldSettings& settings, IPhysicsMessages& messages);

} // namespace Host
