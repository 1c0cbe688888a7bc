// The rigid-body and constraint components in a physics world of their own: a hull body that falls onto a floor and
// rests there with its object, the contact scripts and their parameters, the member functions, the tiers, a structure
// without a shape, an object that dies in its own contact script while the world steps, and lamps hung on constraints
// whose limits hold for 600 frames, among them our venue's hanging lamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "../../physics/physics_fakes.h"
#include "component_world.h"
#include "gel/physics/scene_collision.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "objects/components/constraint_component.h"
#include "objects/components/rigid_body_component.h"
#include "objects/level/level_objects.h"

namespace RigidBodyComponentTests
{

using ComponentWorld::CWorld;
using ComponentWorld::Name;
using Obj::CRigidBodyComponent;

// What the contact scripts saw, one entry per run.
struct SContactSeen
{
	uint32_t self = 0;
	uint32_t other = 0;
	Mth::Vector pos;
	bool character = false;
};

std::vector<SContactSeen>& Seen()
{
	static std::vector<SContactSeen> seen;
	return seen;
}

bool TextOutput(Script::CStruct* params, Script::CScript*)
{
	SContactSeen seen;
	params->GetChecksum(Name("objid1"), &seen.self);
	params->GetChecksum(Name("objid2"), &seen.other);
	params->GetVector(Name("pos"), &seen.pos);
	uint32_t flag = 0;
	seen.character = params->GetChecksum(Name("skaterCollision"), &flag) && flag == Name("true");
	Seen().push_back(seen);
	return true;
}

constexpr const char* kLevel = R"(
#0x735A20BA = [ ]
z_t_NodeArray = [ ]
script on_hit
  TextOutput <...>
endscript
script on_hit_die
  TextOutput <...>
  Die
endscript
)";

constexpr uint32_t kFloorOwner = 0x0F100Au;

// A component world with a physics world and a fixed floor (its top at height 0, owner kFloorOwner).
struct SPhysicsWorld
{
	SPhysicsWorld() : world(kLevel)
	{
		const Script::SFunctionRow rows[] = {{"TextOutput", TextOutput}};
		world.nodes.AddRows(rows);
		// "Die" reaches the object's by-name operation, as the program registers it.
		world.nodes.table.AddMemberFunction(Name("Die"), Script::kNoMemberEntry);
		world.physics.manager = &physics.manager;
		floor = PhysicsFakes::MakeBox({0.0f, -5.0f, 0.0f}, 5.0f, Host::PhysicsMotion::Fixed, 2);
		floor->userData = kFloorOwner;
		physics.World().AddBody(*floor, true);
		world.Frame(1.0f / 60.0f);
		Seen().clear();
	}
	~SPhysicsWorld() { physics.World().RemoveBody(*floor); }

	// A cube of 0.5 m (its hull points) named `name` at `pos`, with `extra` added to its structure.
	Obj::CCompositeObject* MakeCube(const char* name, const Mth::Vector& pos, void (*extra)(Script::CStruct&) = nullptr)
	{
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name(name));
		params.AddVector(Name("pos"), pos);
		Script::CArray points;
		points.SetSizeAndType(8, Script::ESymbolType::Vector);
		for (uint32_t i = 0; i < 8; ++i)
		{
			points.SetVector(
			    i, new Script::CVector((i & 1) ? 0.25f : -0.25f, (i & 2) ? 0.25f : -0.25f, (i & 4) ? 0.25f : -0.25f));
		}
		params.AddArray(Name("contacts"), &points);
		params.AddFloat(Name("mass"), 2.0f);
		if (extra != nullptr)
			extra(params);
		Script::CArray components;
		CameraTest::SetComponents(components, {Obj::kRigidBodyComponentType});
		Obj::CCompositeObject* object = world.manager.CreateCompositeObject(&components, &params, true);
		return object;
	}

	// One frame: the world's steps (contacts handed out at their end), then the objects' updates.
	void Frame()
	{
		physics.manager.Step();
		for (Obj::CCompositeObject* object : live)
			object->Update();
		world.manager.FlushDeadObjects();
	}

	// The world manager outlives the objects whose bodies are in it.
	PhysicsFakes::SWorld physics;
	CWorld world;
	Host::PhysicsRef<Host::PhysicsBody> floor;
	std::vector<Obj::CCompositeObject*> live;
};

// A script of an empty line and "endscript", whose parameters receive the member functions' results.
class CHolder : public Script::CScript
{
public:
	CHolder()
	{
		static const uint8_t kTokens[] = {1, 36};
		EXPECT_TRUE(SetScriptCopy(Name("holder"), kTokens, nullptr, nullptr));
	}
};

// Calls a member function through the component's member table, as a script does: its answer.
bool Member(CRigidBodyComponent& component, const char* name, Script::CStruct* params, Script::CScript* script)
{
	for (const Script::SMemberEntry& entry : CRigidBodyComponent::MemberTable())
	{
		if (entry.method == Name(name))
			return component.CallMemberFunctionEntry(entry, params, script) == 1;
	}
	ADD_FAILURE() << name << " is not in the table";
	return false;
}

CRigidBodyComponent* RigidBody(Obj::CCompositeObject* object)
{
	return CWorld::Get<CRigidBodyComponent>(object, Obj::kRigidBodyComponentType);
}

TEST(RigidBodyComponent, ACubeFallsOntoTheFloorAndItsObjectRestsWithIt)
{
	SPhysicsWorld w;
	Obj::CCompositeObject* cube =
	    w.MakeCube("stand", Mth::Vector(1.0f, 2.0f, -1.0f, 1.0f),
	               [](Script::CStruct& p) { p.AddChecksum(Name("contact_script"), Name("on_hit")); });
	CRigidBodyComponent* body = RigidBody(cube);
	ASSERT_NE(body, nullptr);
	ASSERT_NE(body->GetBody(), nullptr);
	EXPECT_EQ(body->GetContactScripts(), (std::vector<uint32_t>{Name("on_hit"), Obj::kDefaultContactScript}));
	EXPECT_EQ(body->GetBody()->GetFilterInfo(), Obj::kRigidBodyStandardLayer);
	w.live = {cube};
	for (int i = 0; i < 150; ++i)
		w.Frame();
	// Half the cube and the hull's rounding above the floor, where it started across, at rest.
	EXPECT_NEAR(cube->GetPos().y, 0.3f, 0.02f);
	EXPECT_NEAR(cube->GetPos().x, 1.0f, 0.2f);
	EXPECT_NEAR(cube->GetPos().z, -1.0f, 0.2f);
	EXPECT_NEAR(cube->GetVel().y, 0.0f, 0.05f);
	EXPECT_EQ(cube->GetDisplayMatrix()[Mth::UP].y, cube->GetMatrix()[Mth::UP].y);
	// The landing ran the contact script with this side first.
	ASSERT_FALSE(Seen().empty());
	EXPECT_EQ(Seen().front().self, Name("stand"));
	EXPECT_EQ(Seen().front().other, kFloorOwner);
	EXPECT_NEAR(Seen().front().pos.y, 0.0f, 0.1f);
	EXPECT_FALSE(Seen().front().character);
}

TEST(RigidBodyComponent, MembersPushTheBodyAndReportAsTheyDo)
{
	SPhysicsWorld w;
	Obj::CCompositeObject* cube = w.MakeCube("crate", Mth::Vector(0.0f, 3.0f, 0.0f, 1.0f));
	CRigidBodyComponent* component = RigidBody(cube);
	ASSERT_NE(component, nullptr);
	Host::PhysicsBody* body = component->GetBody();
	ASSERT_NE(body, nullptr);
	auto call = [&](const char* name, void (*fill)(Script::CStruct&) = nullptr)
	{
		Script::CStruct params;
		if (fill != nullptr)
			fill(params);
		CHolder script;
		return Member(*component, name, &params, &script);
	};
	// Enabling an enabled body changes nothing; both report failure.
	EXPECT_FALSE(call("RigidBody_Enable"));
	EXPECT_EQ(body->GetMotion(), Host::PhysicsMotion::BoxInertia);
	EXPECT_FALSE(call("RigidBody_Disable"));
	EXPECT_EQ(body->GetMotion(), Host::PhysicsMotion::Keyframed);
	EXPECT_FALSE(component->IsEnabled());
	EXPECT_FALSE(call("RigidBody_Enable"));
	EXPECT_EQ(body->GetMotion(), Host::PhysicsMotion::BoxInertia);
	// A kick is a change of velocity whatever the mass; it reports failure too.
	EXPECT_FALSE(call("RigidBody_Kick", [](Script::CStruct& p) { p.AddVector(Name("vel"), 0.0f, 0.0f, 3.0f); }));
	EXPECT_NEAR(body->GetLinearVelocity().z, 3.0f, 1e-4f);
	EXPECT_TRUE(
	    call("RigidBody_SetLinearVelocity", [](Script::CStruct& p) { p.AddVector(Name("vel"), 1.0f, 0.0f, 0.0f); }));
	EXPECT_NEAR(body->GetLinearVelocity().x, 1.0f, 1e-4f);
	EXPECT_NEAR(body->GetLinearVelocity().z, 0.0f, 1e-4f);
	EXPECT_TRUE(call("RigidBody_Sleep"));
	EXPECT_FALSE(body->IsActive());
	EXPECT_TRUE(call("RigidBody_Wake"));
	EXPECT_TRUE(body->IsActive());
	EXPECT_FALSE(call("RigidBody_Reset"));
	EXPECT_TRUE(call("RigidBody_AddCallbackScripts",
	                 [](Script::CStruct& p) { p.AddChecksum(Name("activate_script"), Name("on_hit")); }));
	EXPECT_EQ(component->GetActivationScripts(), (std::vector<uint32_t>{Name("on_hit")}));
	// Without a sound type GetSoundType fails; with one it hands it back.
	EXPECT_FALSE(call("RigidBody_GetSoundType"));
	Obj::CCompositeObject* loud =
	    w.MakeCube("loud", Mth::Vector(4.0f, 3.0f, 0.0f, 1.0f),
	               [](Script::CStruct& p) { p.AddChecksum(Name("sound_type"), Name("metal")); });
	Script::CStruct params;
	CHolder script;
	ASSERT_TRUE(Member(*RigidBody(loud), "RigidBody_GetSoundType", &params, &script));
	uint32_t sound = 0;
	EXPECT_TRUE(script.GetParams()->GetChecksum(Name("sound_type"), &sound));
	EXPECT_EQ(sound, Name("metal"));
}

TEST(RigidBodyComponent, TiersChooseTheLayerAndAStructureWithoutAShapeMakesNoBody)
{
	SPhysicsWorld w;
	struct SCase
	{
		const char* tier;
		uint32_t layer;
	};
	const SCase cases[] = {
	    {"standard", Obj::kRigidBodyStandardLayer},
	    {"interactive", Obj::kRigidBodyInteractiveLayer},
	    {"effects", Obj::kRigidBodyEffectsLayer},
	    {"heavy", Obj::kRigidBodyStandardLayer},
	};
	float x = 0.0f;
	for (const SCase& row : cases)
	{
		static const char* tier = nullptr;
		tier = row.tier;
		Obj::CCompositeObject* cube = w.MakeCube(row.tier, Mth::Vector(x += 2.0f, 3.0f, 0.0f, 1.0f),
		                                         [](Script::CStruct& p) { p.AddChecksum(Name("tier"), Name(tier)); });
		ASSERT_NE(RigidBody(cube), nullptr) << row.tier;
		ASSERT_NE(RigidBody(cube)->GetBody(), nullptr) << row.tier;
		EXPECT_EQ(RigidBody(cube)->GetBody()->GetFilterInfo(), row.layer) << row.tier;
	}

	// No hull points and no model collision: the object stands without a body and says why.
	LogTest::CLogCapture log;
	Script::CStruct params;
	params.AddChecksum(Name("name"), Name("ghost"));
	Script::CArray components;
	CameraTest::SetComponents(components, {Obj::kRigidBodyComponentType});
	Obj::CCompositeObject* ghost = w.world.manager.CreateCompositeObject(&components, &params, true);
	ASSERT_NE(RigidBody(ghost), nullptr);
	EXPECT_EQ(RigidBody(ghost)->GetBody(), nullptr);
	EXPECT_TRUE(log.Contains("no shape"));
	Script::CStruct kick;
	kick.AddVector(Name("vel"), 0.0f, 1.0f, 0.0f);
	Script::CScript script;
	EXPECT_FALSE(Member(*RigidBody(ghost), "RigidBody_Kick", &kick, &script));

	// Without a physics world no object has a body: the world is not started, which is said once.
	CWorld bare;
	LogTest::CLogCapture bareLog;
	Script::CStruct named;
	named.AddChecksum(Name("name"), Name("bare"));
	Obj::CCompositeObject* alone = bare.manager.CreateCompositeObject(&components, &named, true);
	ASSERT_NE(RigidBody(alone), nullptr);
	EXPECT_EQ(RigidBody(alone)->GetBody(), nullptr);
	EXPECT_EQ(bareLog.Count("rigid bodies of objects: not started (the physics world is not made)"), 1)
	    << bareLog.Text();
}

// Models' collision by object id: the shapes the test gives.
class CModelShapes final : public Phys::IModelCollision
{
public:
	Host::PhysicsShape* GetModelCollisionShape(uint32_t model, Ass::CAssetHandle&) override
	{
		const auto found = shapes.find(model);
		return found != shapes.end() ? found->second : nullptr;
	}
	std::map<uint32_t, Host::PhysicsShape*> shapes;
};

// Without hull points the body is built over the collision of the object's model: pieces with a volume fall and rest
// on the floor; a triangle mesh cannot fall, so its body follows its object and RigidBody_Enable leaves it so.
TEST(RigidBodyComponent, WithoutHullPointsTheModelsOwnCollisionMakesTheBody)
{
	SPhysicsWorld w;
	// A foot and a pole, the origin at the middle (as our mic stand's collision).
	Host::PhysicsRef<Host::PhysicsShape> foot(Host::CreateBoxShape({0.2f, 0.02f, 0.2f}));
	Host::PhysicsRef<Host::PhysicsShape> pole(Host::CreateBoxShape({0.025f, 0.76f, 0.025f}));
	const Host::PhysicsShapeChild pieces[] = {{foot.Get(), {0.0f, -0.76f, 0.0f}, {}, {}},
	                                          {pole.Get(), {0.0f, 0.02f, 0.0f}, {}, {}}};
	Host::PhysicsRef<Host::PhysicsShape> stand(Host::CreateCompoundShape(pieces, nullptr));
	PhysicsFakes::SFloor plate(1.0f);
	Phys::hkVynStorageExtendedMeshShape mesh(0.0f, 12);
	mesh.AddTrianglesSubpart(plate.Subpart(nullptr));
	CModelShapes models;
	models.shapes[Name("stand")] = stand.Get();
	models.shapes[Name("plate")] = mesh.GetHostShape();
	w.world.physics.models = &models;

	const auto make = [&](const char* name, float x)
	{
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name(name));
		params.AddVector(Name("pos"), Mth::Vector(x, 2.0f, 0.0f, 1.0f));
		params.AddFloat(Name("mass"), 4.0f);
		Script::CArray components;
		CameraTest::SetComponents(components, {Obj::kRigidBodyComponentType});
		return w.world.manager.CreateCompositeObject(&components, &params, true);
	};
	Obj::CCompositeObject* standing = make("stand", 0.0f);
	LogTest::CLogCapture log;
	Obj::CCompositeObject* plated = make("plate", 3.0f);
	ASSERT_NE(RigidBody(standing), nullptr);
	ASSERT_NE(RigidBody(standing)->GetBody(), nullptr);
	EXPECT_EQ(RigidBody(standing)->GetBody()->GetShape(), stand.Get());
	ASSERT_NE(RigidBody(plated), nullptr);
	ASSERT_NE(RigidBody(plated)->GetBody(), nullptr);
	EXPECT_EQ(RigidBody(plated)->GetBody()->GetMotion(), Host::PhysicsMotion::Keyframed);
	EXPECT_FALSE(RigidBody(plated)->IsEnabled());
	EXPECT_TRUE(log.Contains("triangle mesh"));
	Script::CScript script;
	Script::CStruct none;
	Member(*RigidBody(plated), "RigidBody_Enable", &none, &script);
	EXPECT_EQ(RigidBody(plated)->GetBody()->GetMotion(), Host::PhysicsMotion::Keyframed);
	EXPECT_FALSE(RigidBody(plated)->IsEnabled());

	w.live = {standing, plated};
	for (int i = 0; i < 150; ++i)
		w.Frame();
	EXPECT_NEAR(standing->GetPos().y, 0.78f, 0.03f) << "the stand rests on its foot";
	EXPECT_NEAR(standing->GetMatrix()[Mth::UP].y, 1.0f, 0.01f) << "upright";
	EXPECT_FLOAT_EQ(plated->GetPos().y, 2.0f) << "the plate stays where its object is";
}

// The hull points of a box of half extents `h` about the origin.
void AddBoxPoints(Script::CStruct& params, float hx, float hy, float hz)
{
	Script::CArray points;
	points.SetSizeAndType(8, Script::ESymbolType::Vector);
	for (uint32_t i = 0; i < 8; ++i)
		points.SetVector(i, new Script::CVector((i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz));
	params.AddArray(Name("contacts"), &points);
}

// The body's centre of mass is its hull's middle, else the structure's center_of_mass; the object keeps its own
// position. The quality level chooses the quality type; every body gets the same sleeping thresholds.
TEST(RigidBodyComponent, CentreOfMassQualityAndSleepingThresholdsComeFromTheStructure)
{
	SPhysicsWorld w;
	// A hull off its origin: the average of its points, (0.5, 0, 0), is its centre, whatever center_of_mass says.
	Obj::CCompositeObject* hull = w.MakeCube("hull", Mth::Vector(0.0f, 3.0f, 0.0f, 1.0f),
	                                         [](Script::CStruct& p)
	                                         {
		                                         p.AddVector(Name("contacts_scaling"), 1.0f, 1.0f, 1.0f);
		                                         p.AddVector(Name("center_of_mass"), 0.0f, -1.0f, 0.0f);
	                                         });
	ASSERT_NE(RigidBody(hull), nullptr);
	Host::PhysicsBody* body = RigidBody(hull)->GetBody();
	ASSERT_NE(body, nullptr);
	EXPECT_NEAR(body->GetCenterOfMass().y, 3.0f, 1e-5f) << "a hull about its origin is centred there";

	Script::CStruct offset;
	offset.AddChecksum(Name("name"), Name("offset"));
	offset.AddVector(Name("pos"), Mth::Vector(4.0f, 3.0f, 0.0f, 1.0f));
	offset.AddVector(Name("center_of_mass"), 0.0f, -1.0f, 0.0f);
	Script::CArray points;
	points.SetSizeAndType(8, Script::ESymbolType::Vector);
	for (uint32_t i = 0; i < 8; ++i)
		points.SetVector(
		    i, new Script::CVector((i & 1) ? 1.0f : 0.0f, (i & 2) ? 0.25f : -0.25f, (i & 4) ? 0.25f : -0.25f));
	offset.AddArray(Name("contacts"), &points);
	offset.AddVector(Name("contacts_scaling"), 2.0f, 1.0f, 1.0f);
	Script::CArray components;
	CameraTest::SetComponents(components, {Obj::kRigidBodyComponentType});
	Obj::CCompositeObject* shifted = w.world.manager.CreateCompositeObject(&components, &offset, true);
	ASSERT_NE(RigidBody(shifted), nullptr);
	body = RigidBody(shifted)->GetBody();
	ASSERT_NE(body, nullptr);
	EXPECT_NEAR(body->GetCenterOfMass().x, 5.0f, 1e-5f) << "the middle of its scaled points";
	EXPECT_NEAR(body->GetCenterOfMass().y, 3.0f, 1e-5f);
	EXPECT_NEAR(body->GetPosition().x, 4.0f, 1e-5f);

	// Over a model's collision center_of_mass counts, in the object's own frame: a pole tilted by 20 degrees topples
	// about its foot, but one heavy at its foot stands up again.
	Host::PhysicsRef<Host::PhysicsShape> pole(Host::CreateBoxShape({0.1f, 0.75f, 0.1f}));
	CModelShapes models;
	models.shapes[Name("even")] = pole.Get();
	models.shapes[Name("heavy")] = pole.Get();
	w.world.physics.models = &models;
	const auto make = [&](const char* name, float x, bool heavy)
	{
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name(name));
		params.AddVector(Name("pos"), Mth::Vector(x, 0.75f, 0.0f, 1.0f));
		if (heavy)
			params.AddVector(Name("center_of_mass"), 0.0f, -0.6f, 0.0f);
		return w.world.manager.CreateCompositeObject(&components, &params, true);
	};
	Obj::CCompositeObject* even = make("even", -4.0f, false);
	Obj::CCompositeObject* heavy = make("heavy", -2.0f, true);
	ASSERT_NE(RigidBody(heavy), nullptr);
	body = RigidBody(heavy)->GetBody();
	ASSERT_NE(body, nullptr);
	EXPECT_NEAR(body->GetCenterOfMass().y, 0.15f, 1e-5f);
	EXPECT_NEAR(body->GetPosition().y, 0.75f, 1e-5f);
	EXPECT_NEAR(body->GetSleepLinearVelocity(), 0.35f, 1e-5f);
	EXPECT_NEAR(body->GetSleepAngularVelocity(), 0.5f, 1e-5f);
	ASSERT_NE(RigidBody(even), nullptr);
	ASSERT_NE(RigidBody(even)->GetBody(), nullptr);
	const float half = 10.0f * 3.14159265f / 180.0f;
	for (Obj::CCompositeObject* object : {even, heavy})
		RigidBody(object)->GetBody()->SetRotation({0.0f, 0.0f, std::sin(half), std::cos(half)});
	w.live = {even, heavy};
	for (int i = 0; i < 150; ++i)
		w.Frame();
	EXPECT_LT(even->GetMatrix()[Mth::UP].y, 0.5f) << "the even pole topples";
	EXPECT_GT(heavy->GetMatrix()[Mth::UP].y, 0.99f) << "the heavy-footed one stands up";
	EXPECT_NEAR(heavy->GetPos().y, 0.75f, 0.03f) << "its object is where its frame is";

	struct SQuality
	{
		int level; // -1: none given
		Host::PhysicsQuality quality;
	};
	const SQuality qualities[] = {
	    {-1, Host::PhysicsQuality::Critical}, {0, Host::PhysicsQuality::Moving}, {1, Host::PhysicsQuality::Moving},
	    {2, Host::PhysicsQuality::Critical},  {3, Host::PhysicsQuality::Bullet}, {7, Host::PhysicsQuality::Moving},
	};
	float x = 10.0f;
	for (const SQuality& row : qualities)
	{
		static int level = 0;
		level = row.level;
		Obj::CCompositeObject* cube = w.MakeCube("quality", Mth::Vector(x += 2.0f, 3.0f, 0.0f, 1.0f),
		                                         [](Script::CStruct& p)
		                                         {
			                                         if (level >= 0)
				                                         p.AddInteger(Name("quality_level"), level);
		                                         });
		ASSERT_NE(RigidBody(cube), nullptr) << row.level;
		ASSERT_NE(RigidBody(cube)->GetBody(), nullptr) << row.level;
		EXPECT_EQ(RigidBody(cube)->GetBody()->GetQuality(), row.quality) << row.level;
	}
}

// Values no body can be made of refuse the object: it is not made, nothing enters the world, the log says why.
TEST(RigidBodyComponent, BadBodyValuesRefuseTheObject)
{
	struct SCase
	{
		const char* title;
		void (*fill)(Script::CStruct&);
		const char* says;
	};
	const SCase cases[] = {
	    {"a mass of 0",
	     [](Script::CStruct& p)
	     {
		     AddBoxPoints(p, 0.2f, 0.2f, 0.2f);
		     p.AddFloat(Name("mass"), 0.0f);
	     },
	     "mass"},
	    {"a negative mass",
	     [](Script::CStruct& p)
	     {
		     AddBoxPoints(p, 0.2f, 0.2f, 0.2f);
		     p.AddFloat(Name("mass"), -2.0f);
	     },
	     "mass"},
	    {"a mass that is no number",
	     [](Script::CStruct& p)
	     {
		     AddBoxPoints(p, 0.2f, 0.2f, 0.2f);
		     p.AddFloat(Name("mass"), std::nanf(""));
	     },
	     "mass"},
	    {"a flat hull", [](Script::CStruct& p) { AddBoxPoints(p, 0.2f, 0.0f, 0.2f); }, "span no volume"},
	    {"three hull points",
	     [](Script::CStruct& p)
	     {
		     Script::CArray points;
		     points.SetSizeAndType(3, Script::ESymbolType::Vector);
		     for (uint32_t i = 0; i < 3; ++i)
			     points.SetVector(i, new Script::CVector(static_cast<float>(i), 1.0f - static_cast<float>(i), 0.5f));
		     p.AddArray(Name("contacts"), &points);
	     },
	     "fewer than four"},
	    {"a hull point at infinity",
	     [](Script::CStruct& p)
	     {
		     Script::CArray points;
		     points.SetSizeAndType(4, Script::ESymbolType::Vector);
		     points.SetVector(0, new Script::CVector(0.0f, 0.0f, 0.0f));
		     points.SetVector(1, new Script::CVector(1.0f, 0.0f, 0.0f));
		     points.SetVector(2, new Script::CVector(0.0f, 1.0f, 0.0f));
		     points.SetVector(3, new Script::CVector(0.0f, 0.0f, std::numeric_limits<float>::infinity()));
		     p.AddArray(Name("contacts"), &points);
	     },
	     "not finite"},
	    {"hull points that are numbers",
	     [](Script::CStruct& p)
	     {
		     Script::CArray points;
		     points.SetSizeAndType(4, Script::ESymbolType::Float);
		     p.AddArray(Name("contacts"), &points);
	     },
	     "not a vector"},
	    {"hull points that are no array", [](Script::CStruct& p) { p.AddInteger(Name("contacts"), 8); },
	     "not an array"},
	    {"a centre of mass that is not finite",
	     [](Script::CStruct& p)
	     {
		     AddBoxPoints(p, 0.2f, 0.2f, 0.2f);
		     p.AddVector(Name("center_of_mass"), std::numeric_limits<float>::infinity(), 0.0f, 0.0f);
	     },
	     "centre of mass"},
	    {"a scale that flattens an axis",
	     [](Script::CStruct& p)
	     {
		     AddBoxPoints(p, 0.2f, 0.2f, 0.2f);
		     p.AddVector(Name("contacts_scaling"), 1.0f, 0.0f, 1.0f);
	     },
	     "flattens"},
	};
	SPhysicsWorld w;
	const uint32_t before = w.physics.World().GetStatistics().bodies;
	for (const SCase& row : cases)
	{
		LogTest::CLogCapture log;
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name("bad"));
		params.AddVector(Name("pos"), Mth::Vector(0.0f, 2.0f, 0.0f, 1.0f));
		row.fill(params);
		Script::CArray components;
		CameraTest::SetComponents(components, {Obj::kRigidBodyComponentType});
		EXPECT_EQ(w.world.manager.CreateCompositeObject(&components, &params, true), nullptr) << row.title;
		w.world.manager.FlushDeadObjects();
		EXPECT_EQ(w.world.manager.GetObjectByID(Name("bad")), nullptr) << row.title;
		EXPECT_EQ(w.physics.World().GetStatistics().bodies, before) << row.title;
		EXPECT_TRUE(log.Contains("refused")) << row.title;
		EXPECT_TRUE(log.Contains(row.says)) << row.title;
	}
}

// A level's game-object node with the flag RigidBody becomes a body from its own values and falls onto the floor; its
// model follows it. Values no body can be made of leave the node without an object; without the flag it stays put.
TEST(RigidBodyComponent, ALevelNodeWithRigidBodyValuesIsABody)
{
	SPhysicsWorld w;
	auto node = [](const char* name, bool flag, float mass)
	{
		auto* n = new Script::CStruct;
		n->AddChecksum(Name("name"), Name(name));
		n->AddChecksum(Name("class"), Name("GameObject"));
		n->AddVector(Name("pos"), Mth::Vector(1.0f, 2.0f, 0.0f, 1.0f));
		if (flag)
			n->AddChecksum(0, Name("RigidBody"));
		n->AddFloat(Name("mass"), mass);
		AddBoxPoints(*n, 0.25f, 0.25f, 0.25f);
		return std::unique_ptr<Script::CStruct>(n);
	};
	Obj::CCompositeObject* stand = Obj::CreateGameObject(node("stand", true, 2.0f).get(), &w.world.manager);
	ASSERT_NE(stand, nullptr);
	ASSERT_NE(RigidBody(stand), nullptr);
	ASSERT_NE(RigidBody(stand)->GetBody(), nullptr);
	EXPECT_EQ(RigidBody(stand)->GetBody()->GetMass(), 2.0f);
	w.live = {stand};
	for (int i = 0; i < 150; ++i)
		w.Frame();
	EXPECT_NEAR(stand->GetPos().y, 0.3f, 0.02f) << "at rest on the floor";

	LogTest::CLogCapture log;
	EXPECT_EQ(Obj::CreateGameObject(node("weightless", true, 0.0f).get(), &w.world.manager), nullptr);
	EXPECT_TRUE(log.Contains("refused"));
	w.world.manager.FlushDeadObjects();
	EXPECT_EQ(w.world.manager.GetObjectByID(Name("weightless")), nullptr);

	Obj::CCompositeObject* fixed = Obj::CreateGameObject(node("fixed", false, 2.0f).get(), &w.world.manager);
	ASSERT_NE(fixed, nullptr);
	EXPECT_EQ(RigidBody(fixed), nullptr);
}

TEST(RigidBodyComponent, AnObjectThatDiesInItsContactScriptHearsNoMoreAndItsBodyLeaves)
{
	SPhysicsWorld w;
	Obj::CCompositeObject* cube =
	    w.MakeCube("glass", Mth::Vector(0.0f, 0.4f, 0.0f, 1.0f),
	               [](Script::CStruct& p) { p.AddChecksum(Name("contact_script"), Name("on_hit_die")); });
	ASSERT_NE(RigidBody(cube), nullptr);
	EXPECT_EQ(w.physics.World().GetStatistics().bodies, 2u);
	// The first contacts run the script, which kills the object at once; the rest of the queue and the later steps
	// reach nothing.
	for (int i = 0; i < 60 && Seen().empty(); ++i)
		w.physics.manager.Step();
	ASSERT_EQ(Seen().size(), 1u);
	EXPECT_TRUE(cube->IsDead());
	EXPECT_EQ(w.physics.manager.GetContactQueue().Count(), 0u);
	for (int i = 0; i < 30; ++i)
		w.physics.manager.Step();
	EXPECT_EQ(Seen().size(), 1u);
	// The dead object is destroyed with its component: its body leaves the world.
	w.world.manager.FlushDeadObjects();
	EXPECT_EQ(w.physics.World().GetStatistics().bodies, 1u);
	w.physics.manager.Step();
	EXPECT_EQ(Seen().size(), 1u);
}

// A lamp of 0.2 m hung 0.6 m beside a fixed anchor at height 5 by a constraint that `fill` describes; the lamp's most
// drop below the anchor, as an angle, over 60 frames (the swing reaches its limit within them; the host world's
// tests hold joint limits over 600 steps).
struct SLamp
{
	explicit SLamp(SPhysicsWorld& w, void (*fill)(Script::CStruct&), const char* joint = "joint") : w(w)
	{
		anchor = w.MakeCube("anchor", Mth::Vector(0.0f, 5.0f, 0.0f, 1.0f));
		Script::CStruct none;
		Script::CScript script;
		Member(*RigidBody(anchor), "RigidBody_Disable", &none, &script);
		lamp = w.MakeCube("lamp", Mth::Vector(0.6f, 5.0f, 0.0f, 1.0f));
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name(joint));
		fill(params);
		uint32_t named = 0;
		if (!params.GetChecksum(0xE8B3ADB0, &named))
			params.AddChecksum(0xE8B3ADB0, Name("anchor"));
		if (!params.GetChecksum(0xE6916D23, &named))
			params.AddChecksum(0xE6916D23, Name("lamp"));
		Script::CArray components;
		CameraTest::SetComponents(components, {Obj::kConstraintComponentType});
		holder = w.world.manager.CreateCompositeObject(&components, &params, true);
		w.live = {anchor, lamp};
	}
	Obj::CConstraintComponent* Constraint() const
	{
		return CWorld::Get<Obj::CConstraintComponent>(holder, Obj::kConstraintComponentType);
	}
	float Swing()
	{
		float most = 0.0f;
		for (int i = 0; i < 60; ++i)
		{
			w.Frame();
			most = std::max(most, std::atan2(5.0f - lamp->GetPos().y, lamp->GetPos().x));
		}
		return most;
	}

	SPhysicsWorld& w;
	Obj::CCompositeObject* anchor = nullptr;
	Obj::CCompositeObject* lamp = nullptr;
	Obj::CCompositeObject* holder = nullptr;
};

void WorldHinge(Script::CStruct& p)
{
	p.AddChecksum(Name("use_world_space"), Name("true"));
	p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
	p.AddVector(Name("axis"), 0.0f, 0.0f, 1.0f);
}

TEST(ConstraintComponent, ALampSwingsWithinItsHingesMirroredRange)
{
	struct SCase
	{
		const char* title;
		void (*fill)(Script::CStruct&);
		float drop; // the most the lamp swings down
	};
	const SCase cases[] = {
	    {"-0.5 and 1.0 give -1.0 to 0.5",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("limited_hinge"));
		     WorldHinge(p);
		     p.AddFloat(Name("hinge_min_angular_limit"), -0.5f);
		     p.AddFloat(0x83BE9558, 1.0f);
	     },
	     1.0f},
	    {"in the anchor's own space",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("limited_hinge"));
		     p.AddVector(Name("first_body_pivot_pos"), 0.0f, 0.0f, 0.0f);
		     p.AddVector(Name("first_body_axis"), 0.0f, 0.0f, 1.0f);
		     p.AddVector(Name("second_body_pivot_pos"), -0.6f, 0.0f, 0.0f);
		     p.AddVector(Name("second_body_axis"), 0.0f, 0.0f, 1.0f);
		     p.AddFloat(Name("hinge_min_angular_limit"), -0.4f);
		     p.AddFloat(0x83BE9558, 0.4f);
	     },
	     0.4f},
	    {"a ragdoll cone",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("ragdoll"));
		     p.AddChecksum(Name("use_world_space"), Name("true"));
		     p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
		     p.AddVector(Name("twist_axis"), 1.0f, 0.0f, 0.0f);
		     p.AddVector(Name("plane_axis"), 0.0f, 0.0f, 1.0f);
		     p.AddFloat(0xE8214018, 0.5f);
		     p.AddFloat(Name("ragdoll_max_twist_limit"), 0.1f);
	     },
	     0.5f},
	};
	for (const SCase& row : cases)
	{
		SPhysicsWorld w;
		SLamp lamp(w, row.fill);
		ASSERT_NE(lamp.Constraint(), nullptr) << row.title;
		ASSERT_NE(lamp.Constraint()->GetConstraint(), nullptr) << row.title;
		EXPECT_TRUE(lamp.Constraint()->GetConstraint()->IsInWorld()) << row.title;
		EXPECT_NEAR(lamp.Swing(), row.drop, 0.08f) << row.title;
	}
}

TEST(ConstraintComponent, LimitsHoldAtEveryFrameOf600)
{
	// Gravity keeps the lamp pressed against its joint's limit for 600 frames; at no frame may it pass the limit by
	// more than the tolerance, and it must reach it (a joint that held it higher would hide a wrong range).
	struct SCase
	{
		const char* title;
		void (*fill)(Script::CStruct&);
		bool slides; // the drop is a distance along the slider, else the angle below the anchor
		float limit;
	};
	const SCase cases[] = {
	    {"limited hinge, its range mirrored",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("limited_hinge"));
		     WorldHinge(p);
		     p.AddFloat(Name("hinge_min_angular_limit"), -0.2f);
		     p.AddFloat(0x83BE9558, 0.7f);
	     },
	     false, 0.7f},
	    {"prismatic",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("prismatic"));
		     p.AddChecksum(Name("use_world_space"), Name("true"));
		     p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
		     p.AddVector(Name("axis"), 0.0f, 1.0f, 0.0f);
		     p.AddFloat(0xE14C10F8, -0.4f);
		     p.AddFloat(0xB0B5ABA5, 0.4f);
	     },
	     true, 0.4f},
	    {"ragdoll cone",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("ragdoll"));
		     p.AddChecksum(Name("use_world_space"), Name("true"));
		     p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
		     p.AddVector(Name("twist_axis"), 1.0f, 0.0f, 0.0f);
		     p.AddVector(Name("plane_axis"), 0.0f, 0.0f, 1.0f);
		     p.AddFloat(0xE8214018, 0.3f);
		     p.AddFloat(Name("ragdoll_max_twist_limit"), 0.1f);
	     },
	     false, 0.3f},
	};
	constexpr float kTolerance = 0.06f;
	for (const SCase& row : cases)
	{
		SPhysicsWorld w;
		SLamp lamp(w, row.fill);
		ASSERT_NE(lamp.Constraint()->GetConstraint(), nullptr) << row.title;
		float most = 0.0f;
		int passedAt = -1;
		for (int i = 0; i < 600; ++i)
		{
			w.Frame();
			const Mth::Vector& at = lamp.lamp->GetPos();
			const float drop = row.slides ? 5.0f - at.y : std::atan2(5.0f - at.y, at.x);
			most = std::max(most, drop);
			if (passedAt < 0 && drop > row.limit + kTolerance)
				passedAt = i;
		}
		EXPECT_EQ(passedAt, -1) << row.title << ": passed its limit at this frame";
		EXPECT_GE(most, row.limit - kTolerance) << row.title << ": it hangs at its limit";
		EXPECT_FALSE(lamp.Constraint()->GetConstraint()->IsBroken()) << row.title;
		EXPECT_TRUE(lamp.Constraint()->GetConstraint()->IsInWorld()) << row.title;
	}
}

void RagdollUp(Script::CStruct& p)
{
	// The lamp's twist axis level and across a plane whose axis is up: swinging down lowers it out of the plane.
	p.AddChecksum(Name("constraint_type"), Name("ragdoll"));
	p.AddChecksum(Name("use_world_space"), Name("true"));
	p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
	p.AddVector(Name("twist_axis"), 1.0f, 0.0f, 0.0f);
	p.AddVector(Name("plane_axis"), 0.0f, 1.0f, 0.0f);
	p.AddFloat(0xE8214018, 0.8f);
	p.AddFloat(Name("ragdoll_max_twist_limit"), 0.1f);
}

TEST(ConstraintComponent, FrictionsAndTheRagdollsPlaneLimitsReachTheJoint)
{
	// The lamp (2 kg, 0.6 m out) weighs 11.8 N m about the pivot and 19.6 N along a slide: a greater friction holds it
	// where it is, a smaller one lets it swing.
	struct SCase
	{
		const char* title;
		void (*fill)(Script::CStruct&);
		bool slides;
		float lowest; // bounds of the most the lamp goes down over 120 frames
		float highest;
	};
	const SCase cases[] = {
	    {"limited hinge, friction above the load",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("limited_hinge"));
		     WorldHinge(p);
		     p.AddFloat(Name("hinge_max_friction_torque"), 30.0f);
	     },
	     false, 0.0f, 0.02f},
	    {"limited hinge, friction below the load",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("limited_hinge"));
		     WorldHinge(p);
		     p.AddFloat(Name("hinge_min_angular_limit"), -1.0f);
		     p.AddFloat(0x83BE9558, 1.0f);
		     p.AddFloat(Name("hinge_max_friction_torque"), 5.0f);
	     },
	     false, 0.5f, 1.06f},
	    {"prismatic, friction above the load",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("prismatic"));
		     p.AddChecksum(Name("use_world_space"), Name("true"));
		     p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
		     p.AddVector(Name("axis"), 0.0f, 1.0f, 0.0f);
		     p.AddFloat(0xE14C10F8, -0.4f);
		     p.AddFloat(0xB0B5ABA5, 0.4f);
		     p.AddFloat(Name("prismatic_max_friction_force"), 40.0f);
	     },
	     true, 0.0f, 0.02f},
	    {"ragdoll, friction above the load",
	     [](Script::CStruct& p)
	     {
		     RagdollUp(p);
		     p.AddFloat(Name("ragdoll_max_friction_torque"), 30.0f);
	     },
	     false, 0.0f, 0.02f},
	    {"ragdoll, the cone alone", RagdollUp, false, 0.74f, 0.9f},
	    {"ragdoll, its lower plane limit",
	     [](Script::CStruct& p)
	     {
		     RagdollUp(p);
		     p.AddFloat(Name("ragdoll_min_plane_limit"), -0.3f);
		     p.AddFloat(Name("ragdoll_max_plane_limit"), 0.5f);
	     },
	     false, 0.24f, 0.36f},
	    {"ragdoll, only the upper plane limit: the lower side is open",
	     [](Script::CStruct& p)
	     {
		     RagdollUp(p);
		     p.AddFloat(Name("ragdoll_max_plane_limit"), 0.5f);
	     },
	     false, 0.74f, 0.9f},
	    {"ragdoll, plane limits out of order are refused",
	     [](Script::CStruct& p)
	     {
		     RagdollUp(p);
		     p.AddFloat(Name("ragdoll_min_plane_limit"), 0.5f);
		     p.AddFloat(Name("ragdoll_max_plane_limit"), -0.5f);
	     },
	     false, 0.74f, 0.9f},
	};
	for (const SCase& row : cases)
	{
		SPhysicsWorld w;
		SLamp lamp(w, row.fill);
		ASSERT_NE(lamp.Constraint()->GetConstraint(), nullptr) << row.title;
		float most = 0.0f;
		for (int i = 0; i < 120; ++i)
		{
			w.Frame();
			const Mth::Vector& at = lamp.lamp->GetPos();
			most = std::max(most, row.slides ? 5.0f - at.y : std::atan2(5.0f - at.y, at.x));
		}
		EXPECT_GE(most, row.lowest) << row.title;
		EXPECT_LE(most, row.highest) << row.title;
	}
}

// Our hanging lamp (data/scripts/game/objects.q), made from its own structures and pushed as a song's start pushes
// it: it sways to both sides of its mount, and its hinge holds it within 0.35 rad at every frame.
TEST(ConstraintComponent, OurHangingLampSwaysWithinItsHinge)
{
	const std::filesystem::path objects =
	    std::filesystem::path(ZUB_PROP_GLTF).parent_path().parent_path().parent_path() / "scripts/game/objects.q";
	std::ifstream file(objects);
	ASSERT_TRUE(file.good()) << objects;
	const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	SPhysicsWorld w;
	w.world.nodes.LoadCompiled(source, "scripts\\game\\objects.qb");
	const auto make = [&](const std::string& what) -> Obj::CCompositeObject*
	{
		Script::CArray* components = Script::GetArray(Name((what + "_components").c_str()));
		Script::CStruct* params = Script::GetStructure(Name((what + "_params").c_str()));
		EXPECT_NE(components, nullptr) << what;
		EXPECT_NE(params, nullptr) << what;
		return components != nullptr && params != nullptr
		           ? w.world.manager.CreateCompositeObject(components, params, true)
		           : nullptr;
	};
	Obj::CCompositeObject* mount = make("zub_lamp_mount");
	ASSERT_NE(mount, nullptr);
	Script::CStruct none;
	CHolder script;
	Member(*RigidBody(mount), "RigidBody_Disable", &none, &script);
	Obj::CCompositeObject* lamp = make("zub_lamp");
	ASSERT_NE(lamp, nullptr);
	Obj::CCompositeObject* chain = make("zub_lamp_chain");
	ASSERT_NE(chain, nullptr);
	const auto* constraint = CWorld::Get<Obj::CConstraintComponent>(chain, Obj::kConstraintComponentType);
	ASSERT_NE(constraint, nullptr);
	ASSERT_NE(constraint->GetConstraint(), nullptr);
	w.live = {mount, lamp};
	const Mth::Vector pivot = mount->GetPos();
	Script::CStruct push;
	push.AddVector(Name("impulse"), 3.0f, 0.0f,
	               0.0f); // zub_hanging_lamp_sway's push, which would swing it 0.6 rad free
	Member(*RigidBody(lamp), "RigidBody_LinearImpulse", &push, &script);
	float left = 0.0f;
	float right = 0.0f;
	int passedAt = -1;
	for (int i = 0; i < 600; ++i)
	{
		w.Frame();
		const Mth::Vector& at = lamp->GetPos();
		const float angle = std::atan2(at.x - pivot.x, pivot.y - at.y);
		left = std::min(left, angle);
		right = std::max(right, angle);
		if (passedAt < 0 && std::fabs(angle) > 0.35f + 0.05f)
			passedAt = i;
	}
	EXPECT_EQ(passedAt, -1) << "the lamp swung past its hinge's limit at this frame";
	EXPECT_GT(right, 0.3f) << "the push swings it out to its limit";
	EXPECT_LT(left, -0.1f) << "it swings back past its mount";
	// Still hanging below its mount, not fallen.
	EXPECT_NEAR(lamp->GetPos().y, pivot.y - 0.6f, 0.1f);
	EXPECT_FALSE(constraint->GetConstraint()->IsBroken());
}

TEST(ConstraintComponent, InTheBodiesOwnSpacesTheSecondBodysSideIsBroughtOntoTheFirsts)
{
	// The anchor's side is at its centre; the lamp's side is its own point and axes, which do not meet the anchor's
	// now: the joint pulls the lamp's point onto the anchor's centre (the lamp then hangs that far from it) and turns
	// the lamp so that its axis lies along the anchor's.
	struct SCase
	{
		const char* title;
		void (*fill)(Script::CStruct&);
		float reach;      // the lamp's distance from the anchor once it hangs
		bool turnsXOntoZ; // the lamp's own x axis ends along the world's z axis
	};
	const SCase cases[] = {
	    {"ball and socket, the lamp's pivot 1 m to its side",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("ball_and_socket"));
		     p.AddVector(Name("first_body_pivot_pos"), 0.0f, 0.0f, 0.0f);
		     p.AddVector(Name("second_body_pivot_pos"), -1.0f, 0.0f, 0.0f);
	     },
	     1.0f, false},
	    {"hinge, the lamp's axis its own x",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("hinge"));
		     p.AddVector(Name("first_body_pivot_pos"), 0.0f, 0.0f, 0.0f);
		     p.AddVector(Name("first_body_axis"), 0.0f, 0.0f, 1.0f);
		     p.AddVector(Name("second_body_pivot_pos"), 0.0f, 0.0f, -0.6f);
		     p.AddVector(Name("second_body_axis"), 1.0f, 0.0f, 0.0f);
	     },
	     0.6f, true},
	    {"ragdoll, the lamp's pivot 0.9 m to its side",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("ragdoll"));
		     p.AddVector(Name("first_body_pivot_pos"), 0.0f, 0.0f, 0.0f);
		     p.AddVector(Name("first_body_twist_axis"), 1.0f, 0.0f, 0.0f);
		     p.AddVector(Name("first_body_plane_axis_perp"), 0.0f, 0.0f, 1.0f);
		     p.AddVector(Name("second_body_pivot_pos"), -0.9f, 0.0f, 0.0f);
		     p.AddVector(Name("second_body_twist_axis"), 1.0f, 0.0f, 0.0f);
		     p.AddVector(Name("second_body_plane_axis_perp"), 0.0f, 0.0f, 1.0f);
	     },
	     0.9f, false},
	};
	for (const SCase& row : cases)
	{
		SPhysicsWorld w;
		SLamp lamp(w, row.fill);
		ASSERT_NE(lamp.Constraint()->GetConstraint(), nullptr) << row.title;
		for (int i = 0; i < 180; ++i)
			w.Frame();
		const Mth::Vector& at = lamp.lamp->GetPos();
		EXPECT_NEAR(std::hypot(at.x, at.y - 5.0f, at.z), row.reach, 0.05f) << row.title;
		if (row.turnsXOntoZ)
		{
			EXPECT_GT(std::fabs(lamp.lamp->GetMatrix()[0].z), 0.95f) << row.title;
		}
	}
}

TEST(ConstraintComponent, ABallJointHoldsUntilItBreaksAndGoesWithItsComponent)
{
	SPhysicsWorld w;
	SLamp lamp(w,
	           [](Script::CStruct& p)
	           {
		           p.AddChecksum(Name("constraint_type"), Name("ball_and_socket"));
		           p.AddChecksum(Name("use_world_space"), Name("true"));
		           p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
	           });
	ASSERT_NE(lamp.Constraint()->GetConstraint(), nullptr);
	// It swings as a pendulum, 0.6 m from the pivot all the way.
	float lowest = 5.0f;
	for (int i = 0; i < 60; ++i)
	{
		w.Frame();
		const Mth::Vector& at = lamp.lamp->GetPos();
		EXPECT_NEAR(std::hypot(at.x, at.y - 5.0f, at.z), 0.6f, 0.05f) << "frame " << i;
		lowest = std::min(lowest, at.y);
	}
	EXPECT_NEAR(lowest, 4.4f, 0.05f);
	// The component's death takes the constraint out of the world: the lamp falls to the floor.
	Host::PhysicsRef<Host::PhysicsConstraint> kept =
	    Host::PhysicsRef<Host::PhysicsConstraint>::Share(lamp.Constraint()->GetConstraint());
	lamp.holder->Kill();
	w.world.manager.FlushDeadObjects();
	EXPECT_FALSE(kept->IsInWorld());
	for (int i = 0; i < 100; ++i)
		w.Frame();
	EXPECT_NEAR(lamp.lamp->GetPos().y, 0.3f, 0.05f);

	// A breakable joint with a low threshold lets go at once.
	SPhysicsWorld weak;
	SLamp brittle(weak,
	              [](Script::CStruct& p)
	              {
		              p.AddChecksum(Name("constraint_type"), Name("ball_and_socket"));
		              p.AddChecksum(Name("use_world_space"), Name("true"));
		              p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
		              p.AddChecksum(Name("breakable"), Name("true"));
		              p.AddFloat(Name("break_threshold"), 0.01f);
	              });
	for (int i = 0; i < 60; ++i)
		weak.Frame();
	EXPECT_TRUE(brittle.Constraint()->GetConstraint()->IsBroken());
	EXPECT_LT(brittle.lamp->GetPos().y, 4.0f);
}

// A level object has no rigid body: a constraint that names it hangs from the level's collision of its name, the fixed
// body of its scene sector (here a ceiling of two triangles at height 5.5). When the level's collision goes first,
// the constraint leaves the world with the sector's body and the lamp falls.
TEST(ConstraintComponent, ALampHangsFromALevelObjectsSector)
{
	const uint32_t kCeiling = Name("ceiling");
	SPhysicsWorld w;
	Phys::SSectorTriangles ceiling;
	ceiling.name = kCeiling;
	ceiling.vertices = {{-1.0f, 5.5f, -1.0f}, {1.0f, 5.5f, -1.0f}, {-1.0f, 5.5f, 1.0f}, {1.0f, 5.5f, 1.0f}};
	ceiling.indices = {0, 2, 1, 1, 2, 3};
	ceiling.materialIndices = {0, 0};
	ceiling.materials = {{Phys::kChildCollidable, 0, 0.5f}};
	Core::SImageError error;
	std::unique_ptr<Phys::CSceneCollision> level =
	    Phys::CSceneCollision::Read(Phys::WriteSceneCollisionFile(std::span(&ceiling, 1)), error);
	ASSERT_NE(level, nullptr) << error.Describe();
	ASSERT_TRUE(level->AddToWorld(w.physics.World()));
	Host::PhysicsBody* sector = level->FindSector(kCeiling)->GetBody();
	w.world.physics.collidables[kCeiling] = sector;
	// The level object of that name, drawn from the sector but without a body of its own.
	Script::CStruct levelObject;
	levelObject.AddChecksum(Name("name"), kCeiling);
	Script::CArray none;
	ASSERT_NE(w.world.manager.CreateCompositeObject(&none, &levelObject, true), nullptr);

	SLamp lamp(w,
	           [](Script::CStruct& p)
	           {
		           p.AddChecksum(Name("constraint_type"), Name("ball_and_socket"));
		           p.AddChecksum(Name("use_world_space"), Name("true"));
		           p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
		           p.AddChecksum(0xE8B3ADB0, Name("ceiling"));
	           });
	ASSERT_NE(lamp.Constraint()->GetConstraint(), nullptr);
	EXPECT_EQ(lamp.Constraint()->GetConstraint()->GetBodyA(), sector);
	for (int i = 0; i < 60; ++i)
	{
		w.Frame();
		const Mth::Vector& at = lamp.lamp->GetPos();
		ASSERT_NEAR(std::hypot(at.x, at.y - 5.0f, at.z), 0.6f, 0.05f) << "frame " << i;
	}

	w.world.physics.collidables.clear();
	level.reset();
	EXPECT_FALSE(lamp.Constraint()->GetConstraint()->IsInWorld());
	for (int i = 0; i < 100; ++i)
		w.Frame();
	EXPECT_NEAR(lamp.lamp->GetPos().y, 0.3f, 0.05f) << "it fell to the floor";
}

TEST(ConstraintComponent, ASpringHoldsTheLampAtItsRestLength)
{
	struct SCase
	{
		const char* title;
		void (*fill)(Script::CStruct&);
		float rest; // between the centres
	};
	const SCase cases[] = {
	    {"in world space, the pivots' distance now",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("spring"));
		     p.AddChecksum(Name("use_world_space"), Name("true"));
		     p.AddVector(Name("first_body_pivot_pos"), 0.0f, 5.0f, 0.0f);
		     p.AddVector(Name("second_body_pivot_pos"), 0.6f, 5.0f, 0.0f);
		     p.AddFloat(Name("spring_length"), 3.0f); // not read in world space
	     },
	     0.6f},
	    {"in the bodies' own spaces, spring_length",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("spring"));
		     p.AddVector(Name("first_body_pivot_pos"), 0.0f, 0.0f, 0.0f);
		     p.AddVector(Name("second_body_pivot_pos"), 0.0f, 0.0f, 0.0f);
		     p.AddFloat(Name("spring_length"), 1.5f);
	     },
	     1.5f},
	};
	for (const SCase& row : cases)
	{
		SPhysicsWorld w;
		SLamp lamp(w, row.fill);
		ASSERT_NE(lamp.Constraint()->GetConstraint(), nullptr) << row.title;
		EXPECT_EQ(lamp.Constraint()->GetConstraint()->GetKind(), Host::PhysicsConstraintKind::StiffSpring);
		for (int i = 0; i < 300; ++i)
			w.Frame();
		const Mth::Vector& at = lamp.lamp->GetPos();
		EXPECT_NEAR(std::hypot(at.x, at.y - 5.0f, at.z), row.rest, 0.05f) << row.title;
	}
}

TEST(ConstraintComponent, AMalleableJointOfNoStrengthHoldsNothing)
{
	SPhysicsWorld w;
	SLamp lamp(w,
	           [](Script::CStruct& p)
	           {
		           p.AddChecksum(Name("constraint_type"), Name("ball_and_socket"));
		           p.AddChecksum(Name("use_world_space"), Name("true"));
		           p.AddVector(Name("pivot_pos"), 0.0f, 5.0f, 0.0f);
		           p.AddChecksum(Name("malleable"), Name("true"));
		           p.AddFloat(Name("strength"), 0.0f);
	           });
	ASSERT_NE(lamp.Constraint()->GetConstraint(), nullptr);
	for (int i = 0; i < 100; ++i)
		w.Frame();
	EXPECT_TRUE(lamp.Constraint()->GetConstraint()->IsInWorld());
	EXPECT_NEAR(lamp.lamp->GetPos().y, 0.3f, 0.05f) << "it fell to the floor";
}

TEST(ConstraintComponent, WhatMakesNoConstraint)
{
	struct SCase
	{
		const char* title;
		void (*fill)(Script::CStruct&);
		const char* said;
	};
	const SCase cases[] = {
	    {"a spring in the bodies' own spaces without its length",
	     [](Script::CStruct& p) { p.AddChecksum(Name("constraint_type"), Name("spring")); }, "makes no constraint"},
	    {"an unknown type", [](Script::CStruct& p) { p.AddChecksum(Name("constraint_type"), Name("rope")); },
	     "makes no constraint"},
	    {"an object without a body",
	     [](Script::CStruct& p)
	     {
		     p.AddChecksum(Name("constraint_type"), Name("ball_and_socket"));
		     p.AddChecksum(0xE6916D23, Name("nobody"));
	     },
	     "has no rigid body"},
	};
	for (const SCase& row : cases)
	{
		SPhysicsWorld w;
		LogTest::CLogCapture log;
		SLamp lamp(w, row.fill);
		ASSERT_NE(lamp.Constraint(), nullptr) << row.title;
		EXPECT_EQ(lamp.Constraint()->GetConstraint(), nullptr) << row.title;
		EXPECT_TRUE(log.Contains(row.said)) << row.title;
	}
}

} // namespace RigidBodyComponentTests
