// Rigid-body helpers: rotation rows to quaternions, the synchronisation of a body with its object, and release with
// and without an asset.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "assets/asset.h"
#include "core/crc.h"
#include "gel/physics/rigid_body.h"
#include "gel/scripting/values/struct.h"
#include "physics_fakes.h"

namespace RigidBodyTests
{

// Drives rigid bodies against small in-memory versions of a game object, an asset and a table of
// model shapes. A holder creates its body from settings, and SyncWithObject then carries the
// transform one way or the other: a body that starts keyframed follows the object, and one moved
// by the simulation hands its position and velocity to the object. Release takes the body out at
// once or through the manager's queue, depending on whether the holder has an asset. The tests
// hold references to the shapes for longer than the holders live, since the settings and the shape
// table carry bare pointers.
Mth::Matrix RotationAbout(const Mth::Vector& axis, float degrees)
{
	Mth::Matrix m;
	m.SetAxisRotation(axis, degrees * 3.14159265f / 180.0f);
	return m;
}

// Half turns are the hard cases: there w is 0, so a method that divides by w fails, and each of
// the three axes makes a different component the largest. At 170 degrees about x+z, w is small
// (cos 85 is about 0.087) and x and z are equally large.
TEST(RigidBody, RotationRowsGiveTheQuaternionOfTheSameTurn)
{
	struct SCase
	{
		const char* title;
		Mth::Vector axis;
		float degrees;
	};
	const SCase cases[] = {
	    {"identity", {0.0f, 1.0f, 0.0f, 0.0f}, 0.0f},      {"90 about y", {0.0f, 1.0f, 0.0f, 0.0f}, 90.0f},
	    {"180 about x", {1.0f, 0.0f, 0.0f, 0.0f}, 180.0f}, {"180 about y", {0.0f, 1.0f, 0.0f, 0.0f}, 180.0f},
	    {"180 about z", {0.0f, 0.0f, 1.0f, 0.0f}, 180.0f}, {"170 about x+z", {0.7071f, 0.0f, 0.7071f, 0.0f}, 170.0f},
	};
	for (const SCase& row : cases)
	{
		const Mth::Matrix m = RotationAbout(row.axis, row.degrees);
		const Mth::Vector rows[3] = {m[0], m[1], m[2]};
		const Host::PhysicsRotation q = Phys::RotationRowsToQuat(rows);
		// The turning formula below holds only for a unit quaternion, so the length is checked
		// first.
		EXPECT_TRUE(Host::IsUnitRotation(q)) << row.title;
		// The quaternion turns each basis vector onto its row.
		for (int i = 0; i < 3; ++i)
		{
			const Host::PhysicsVector basis{i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
			// Turns v by q as v + w * t + q x t, where t = 2 * (q x v). For q = (0, 0.7071, 0,
			// 0.7071) and v = (1, 0, 0), t is (0, 0, -1.4142), w * t gives z -1 and q x t takes
			// the 1 off x, leaving (0, 0, -1).
			const float tx = 2.0f * (q.y * basis.z - q.z * basis.y);
			const float ty = 2.0f * (q.z * basis.x - q.x * basis.z);
			const float tz = 2.0f * (q.x * basis.y - q.y * basis.x);
			const Mth::Vector turned(basis.x + q.w * tx + (q.y * tz - q.z * ty),
			                         basis.y + q.w * ty + (q.z * tx - q.x * tz),
			                         basis.z + q.w * tz + (q.x * ty - q.y * tx), 0.0f);
			EXPECT_NEAR(turned.x, rows[i].x, 1e-4f) << row.title << " row " << i;
			EXPECT_NEAR(turned.y, rows[i].y, 1e-4f) << row.title << " row " << i;
			EXPECT_NEAR(turned.z, rows[i].z, 1e-4f) << row.title << " row " << i;
		}
	}
}

// An object that simply stores what it is given, so a test can set the pose a body should follow
// or read back what a body wrote to it.
class CObject final : public Phys::IRigidBodyObject
{
public:
	Mth::Vector GetPosition() const override { return position; }
	const Mth::Matrix& GetMatrix() const override { return matrix; }
	void SetPosition(const Mth::Vector& p) override { position = p; }
	void SetMatrix(const Mth::Matrix& m) override { matrix = m; }
	void SetVelocity(const Mth::Vector& v) override { velocity = v; }
	float GetFrameLength() const override { return frameLength; }

	// The same point as the body's start in BoxSettings, so an object that is not moved sits
	// exactly on its body.
	Mth::Vector position{0.0f, 2.0f, 0.0f, 1.0f};
	Mth::Matrix matrix;
	Mth::Vector velocity;
	float frameLength = 1.0f / 60.0f;
};

// The settings take the shape as a bare pointer; each caller keeps its own reference to the shape
// while the body exists.
Host::PhysicsBodySettings BoxSettings(Host::PhysicsMotion motion, Host::PhysicsShape* shape)
{
	Host::PhysicsBodySettings settings;
	settings.shape = shape;
	settings.motion = motion;
	settings.position = {0.0f, 2.0f, 0.0f};
	settings.filterInfo = 2;
	return settings;
}

// Each row starts with a keyframed body at the object's old place, moves or turns the object, and
// synchronises once. The resting limit lies somewhere between 0.05 and 1 unit; the rows do not fix
// it more closely.
TEST(RigidBody, AFollowingBodyRestsFixedOnItsObjectOrIsKeyframedAfterIt)
{
	struct SCase
	{
		const char* title;
		Mth::Vector move;
		float turnDegrees;
		// The velocity that reaches the object is distance over time, so 1 unit in 1/60 second
		// needs 60 units a second. A frame of 0 gives no such velocity, and that row expects the
		// body to be placed directly.
		float frameLength;
		Host::PhysicsMotion after;
		// A body turns about its centre of mass, so the velocity must be that of the centre, not
		// of the origin. With the centre at (1, 0, 0.5), about 1.118 from the origin, a turn of 30
		// degrees would otherwise leave the origin about 2 * 1.118 * sin 15 = 0.58 off.
		Host::PhysicsVector center; // the body's centre of mass in its own frame
	};
	const Host::PhysicsVector origin;
	const SCase cases[] = {
	    {"standing still", {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f / 60.0f, Host::PhysicsMotion::Fixed, origin},
	    {"0.05 units counts as resting",
	     {0.05f, 0.0f, 0.0f, 0.0f},
	     0.0f,
	     1.0f / 60.0f,
	     Host::PhysicsMotion::Fixed,
	     origin},
	    {"a frame of 0 is resting", {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, Host::PhysicsMotion::Fixed, origin},
	    {"moving a unit", {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f / 60.0f, Host::PhysicsMotion::Keyframed, origin},
	    {"turning in place", {0.0f, 0.0f, 0.0f, 0.0f}, 30.0f, 1.0f / 60.0f, Host::PhysicsMotion::Keyframed, origin},
	    {"moving and turning about a centre off the origin",
	     {1.0f, 0.0f, 0.0f, 0.0f},
	     30.0f,
	     1.0f / 60.0f,
	     Host::PhysicsMotion::Keyframed,
	     {1.0f, 0.0f, 0.5f}},
	};
	for (const SCase& row : cases)
	{
		PhysicsFakes::SWorld world;
		Host::PhysicsRef<Host::PhysicsShape> shape(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
		Phys::CRigidBodyHolder holder(world.manager);
		Host::PhysicsBodySettings settings = BoxSettings(Host::PhysicsMotion::Keyframed, shape.Get());
		settings.centerOfMass = row.center;
		ASSERT_NE(holder.Create(0x42u, settings, {}, true), nullptr);
		// The first argument of Create comes back as the body's userData.
		EXPECT_EQ(holder.GetBody()->userData, 0x42u);
		CObject object;
		object.frameLength = row.frameLength;
		object.position += row.move;
		object.matrix = RotationAbout({0.0f, 1.0f, 0.0f, 0.0f}, row.turnDegrees);
		holder.SyncWithObject(object);
		Host::PhysicsBody& body = *holder.GetBody();
		EXPECT_EQ(body.GetMotion(), row.after) << row.title;
		// A resting body is put on its object at once, without a step, and has no speed left over.
		// This holds even for the small move of 0.05, which must not be ignored.
		if (row.after == Host::PhysicsMotion::Fixed)
		{
			EXPECT_NEAR(body.GetPosition().x, object.position.x, 1e-6f) << row.title;
			EXPECT_NEAR(body.GetLinearVelocity().x, 0.0f, 1e-6f) << row.title;
		}
		else
		{
			// One step takes it to the object.
			world.World().Step(row.frameLength);
			// The step used the same frame length as the synchronisation; a different one would
			// carry the body short of the object or past it.
			EXPECT_NEAR(body.GetPosition().x, object.position.x, 1e-3f) << row.title;
			EXPECT_NEAR(body.GetPosition().y, object.position.y, 1e-3f) << row.title;
			EXPECT_NEAR(body.GetPosition().z, object.position.z, 1e-3f) << row.title;
			const Mth::Vector rows[3] = {object.matrix[0], object.matrix[1], object.matrix[2]};
			const Host::PhysicsRotation want = Phys::RotationRowsToQuat(rows);
			const Host::PhysicsRotation got = body.GetRotation();
			// q and -q are the same turn, so the sign of the dot product is dropped. Its size is
			// the cosine of half the angle between the two: a body left unturned in the 30 degree
			// rows would give cos 15 = 0.966 and fail.
			EXPECT_NEAR(std::fabs(want.x * got.x + want.y * got.y + want.z * got.z + want.w * got.w), 1.0f, 1e-3f)
			    << row.title;
		}
	}
}

TEST(RigidBody, ADynamicBodyMovesItsObject)
{
	PhysicsFakes::SWorld world;
	Host::PhysicsRef<Host::PhysicsShape> shape(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	Phys::CRigidBodyHolder holder(world.manager);
	Host::PhysicsBodySettings settings = BoxSettings(Host::PhysicsMotion::BoxInertia, shape.Get());
	ASSERT_NE(holder.Create(1, settings, {}, true), nullptr);
	// The body falls for half a second before the first synchronisation, while the object is still
	// at height 2, so the object can only get lower by taking the body's position.
	world.World().Step(0.5f);
	CObject object;
	holder.SyncWithObject(object);
	EXPECT_NEAR(object.position.y, holder.GetBody()->GetPosition().y, 1e-6f);
	EXPECT_LT(object.position.y, 2.0f);
	EXPECT_LT(object.velocity.y, 0.0f);
	// A velocity is a direction, so its w is 0, unlike the 1 of a position.
	EXPECT_EQ(object.velocity.w, 0.0f);
}

// The least an asset needs to fill a handle. It is declared before the holder that refers to it
// and so outlives that holder.
class CTestAsset final : public Ass::CAsset
{
public:
	int GetType() const override { return Ass::AssetType::kCollision; }
};

TEST(RigidBody, ABodyWithAnAssetLeavesThroughTheRemovalQueue)
{
	PhysicsFakes::SWorld world;
	Host::PhysicsRef<Host::PhysicsShape> shape(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	CTestAsset asset;
	{
		// The empty handle passed to Create means no asset, and Release then removes the body
		// without any work by the manager.
		Phys::CRigidBodyHolder plain(world.manager);
		ASSERT_NE(plain.Create(1, BoxSettings(Host::PhysicsMotion::Fixed, shape.Get()), {}, true), nullptr);
		EXPECT_EQ(world.World().GetStatistics().bodies, 1u);
		plain.Release();
		EXPECT_EQ(world.World().GetStatistics().bodies, 0u) << "no asset: out at once";
	}
	Phys::CRigidBodyHolder held(world.manager);
	ASSERT_NE(held.Create(2, BoxSettings(Host::PhysicsMotion::Fixed, shape.Get()), Ass::CAssetHandle(&asset), true),
	          nullptr);
	ASSERT_EQ(held.GetAsset().GetAsset(), &asset);
	held.Release();
	// The holder lets go of the body at once, although the world keeps it until the queue is
	// processed.
	EXPECT_EQ(held.GetBody(), nullptr);
	EXPECT_EQ(world.World().GetStatistics().bodies, 1u) << "waits in the queue";
	EXPECT_EQ(world.manager.GetQueuedRemovalCount(), 1u);
	// Returns the number of bodies it took out, here the one queued by Release.
	EXPECT_EQ(world.manager.ProcessEntityRemoveQueue(0, 0), 1);
	EXPECT_EQ(world.World().GetStatistics().bodies, 0u);
}

// Models' collision: a shape per name checksum, each lookup recorded.
class CModelShapes final : public Phys::IModelCollision
{
public:
	Host::PhysicsShape* GetModelCollisionShape(uint32_t model, Ass::CAssetHandle&) override
	{
		// Recorded before the search, so a model without a shape is listed too.
		asked.push_back(model);
		const auto found = shapes.find(model);
		return found != shapes.end() ? found->second : nullptr;
	}
	std::map<uint32_t, Host::PhysicsShape*> shapes;
	std::vector<uint32_t> asked;
};

TEST(RigidBody, TheCollisionShapeOfTheModelOrOfTheModelTheStructureNames)
{
	using namespace Crc::literals;
	Host::PhysicsRef<Host::PhysicsShape> own(Host::CreateBoxShape({0.5f, 0.5f, 0.5f}));
	// A sphere beside the box: two different pointers, so the result shows whether the model or
	// the structure supplied the shape.
	Host::PhysicsRef<Host::PhysicsShape> named(Host::CreateSphereShape(0.5f));
	CModelShapes models;
	models.shapes["mic_stand"_crc] = own.Get();
	// The key a structure's "Props/Lamp" must lead to: a name with a path gets the models folder
	// in front. This row and the "Drum" row also show that capitals make no difference.
	models.shapes[Crc::GenerateChecksumValue("models\\props/lamp")] = named.Get();
	models.shapes["drum"_crc] = named.Get();
	struct SCase
	{
		const char* title;
		uint32_t model;
		// With 0 the row passes a null structure and its name is not used, so the name may be
		// null.
		uint32_t key; // 0: no structure
		const char* name;
		Host::PhysicsShape* shape;
	};
	// The first row's structure names "drum", which has the sphere; getting the box shows that the
	// model's own shape comes first. "chair" has no shape, so the other rows depend on the
	// structure.
	const SCase cases[] = {
	    {"the model's own, the structure not read", "mic_stand"_crc, "model"_crc, "drum", own.Get()},
	    {"the model the structure names", "chair"_crc, "model"_crc, "Drum", named.Get()},
	    {"under the other key", "chair"_crc, Phys::kCollisionModelKey, "drum", named.Get()},
	    {"a path goes under models", "chair"_crc, "model"_crc, "Props/Lamp", named.Get()},
	    {"none names nothing", "chair"_crc, "model"_crc, "None", nullptr},
	    {"an unknown name", "chair"_crc, "model"_crc, "table", nullptr},
	    {"no structure", "chair"_crc, 0, nullptr, nullptr},
	};
	for (const SCase& row : cases)
	{
		Script::CStruct params;
		if (row.key != 0)
			params.AddString(row.key, row.name);
		Ass::CAssetHandle asset;
		EXPECT_EQ(Phys::CreateCollisionShape(models, row.model, row.key != 0 ? &params : nullptr, asset), row.shape)
		    << row.title;
	}
	// "none" is not looked up.
	models.asked.clear();
	Script::CStruct none;
	none.AddString("model"_crc, "none");
	Ass::CAssetHandle asset;
	Phys::CreateCollisionShape(models, "chair"_crc, &none, asset);
	// Only the model itself was asked for. A name that is looked up, such as "drum", would add a
	// second entry.
	EXPECT_EQ(models.asked, (std::vector<uint32_t>{"chair"_crc}));
}

} // namespace RigidBodyTests
