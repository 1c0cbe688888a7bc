// A world for the tests of the components that move objects: loaded nodes compiled from script source, a frame
// timer whose game frame the test sets, a clock the test sets, collision feelers over a ground the test describes,
// and a composite-object manager over them that knows the component types of the registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

#include "../model/object_test_util.h"
#include "../model/schedule_test_util.h"
#include "../nodes/node_test_util.h"
#include "camera_test_util.h"
#include "core/math.h"
#include "core/timer.h"
#include "host/sys.h"
#include "objects/components/component_registry.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/view_services.h"

namespace ComponentWorld
{

using ScriptTest::Name;

// Flat ground at `height` under the segment's start, hit when the segment reaches it.
class CGroundFeelers final : public Obj::ICollisionFeelers
{
public:
	bool GetCollision(const Mth::Vector& start, const Mth::Vector& end) override
	{
		return GetCollisionHit(start, end, nullptr);
	}
	bool GetCollisionHit(const Mth::Vector& start, const Mth::Vector& end, Obj::SFeelerHit* out) override
	{
		++rays;
		if (!ground || height > start.y || height < end.y)
			return false;
		if (out != nullptr)
		{
			out->point = Mth::Vector(start.x, height, start.z, 1.0f);
			out->normal = normal;
			out->terrain = terrain;
			out->name = name;
		}
		return true;
	}

	bool ground = true;
	float height = 0.0f;
	Mth::Vector normal{0.0f, 1.0f, 0.0f, 0.0f};
	uint8_t terrain = 7;
	uint32_t name = 0x1234;
	int rays = 0;
};

// Bones of objects by identifier: a model-space matrix per {object, bone} and parents by name.
class CFakeBones final : public Obj::IObjectSkeletons
{
public:
	bool GetBoneMatrix(const Obj::CCompositeObject& object, uint32_t bone, Mth::Matrix* out) override
	{
		auto found = matrices.find({object.GetId(), bone});
		if (found == matrices.end())
			return false;
		*out = found->second;
		return true;
	}
	bool GetParentBoneName(const Obj::CCompositeObject&, uint32_t bone, uint32_t* out) override
	{
		auto found = parents.find(bone);
		if (found == parents.end())
			return false;
		*out = found->second;
		return true;
	}

	std::map<std::pair<uint32_t, uint32_t>, Mth::Matrix> matrices;
	std::map<uint32_t, uint32_t> parents;
};

// One camera where the test puts it (none while `hasCamera` is false); models are seen when `visible`.
class CFakeView final : public Obj::IViewServices
{
public:
	bool IsAvailable() const override { return true; }
	bool GetCurrentCameraPosition(Mth::Vector* out) override { return GetClosestCameraPosition({}, out); }
	bool GetCurrentCameraViewFactor(float* out) override
	{
		*out = 1.0f;
		return hasCamera;
	}
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector* out) override
	{
		if (hasCamera)
			*out = camera;
		return hasCamera;
	}
	bool IsModelVisible(Obj::CCompositeObject&) override { return visible; }
	int GetNumPlayers() override { return 1; }

	bool hasCamera = false;
	Mth::Vector camera{0.0f, 0.0f, 0.0f, 1.0f};
	bool visible = true;
};

// The physics service: the null one's answers, with the world manager, the models' collision and the level's
// collidables by name (the program's sector bodies) that the test gives.
class CTestPhysics final : public Obj::IObjectPhysics
{
public:
	explicit CTestPhysics(Obj::IObjectPhysics& fallback) : m_fallback(fallback) {}
	Host::PhysicsBody* GetCollidableOfObject(uint32_t id) override
	{
		const auto found = collidables.find(id);
		return found != collidables.end() ? found->second : m_fallback.GetCollidableOfObject(id);
	}
	Host::PhysicsRef<Host::PhysicsShape> GetCollisionShapeOfName(uint32_t name, Ass::CAssetHandle& asset) override
	{
		return m_fallback.GetCollisionShapeOfName(name, asset);
	}
	bool AddProximPhantom(uint32_t node) override { return m_fallback.AddProximPhantom(node); }
	bool SizeTriggerBody(uint32_t object, float radius) override { return m_fallback.SizeTriggerBody(object, radius); }
	Phys::Manager* GetPhysicsManager() override { return manager; }
	Phys::IModelCollision* GetModelCollision() override { return models; }

	Phys::Manager* manager = nullptr;
	Phys::IModelCollision* models = nullptr;
	std::map<uint32_t, Host::PhysicsBody*> collidables;

private:
	Obj::IObjectPhysics& m_fallback;
};

// The routes walking objects ask for: the test's when it sets `target`, else none (the null routes').
class CRouteRelay final : public Obj::IObjectRoutes
{
public:
	std::unique_ptr<Obj::CObjectRoute> FindRoute(uint32_t walker, const Mth::Vector& from, const Mth::Vector& to,
	                                             uint32_t targetNode) override
	{
		return (target != nullptr ? *target : Obj::NullObjectRoutes()).FindRoute(walker, from, to, targetNode);
	}

	Obj::IObjectRoutes* target = nullptr;
};

class CWorld
{
public:
	// `nodeSource` is script source of the node array z_t_NodeArray (empty: no nodes). Without `registry` the test
	// registers the component types itself.
	explicit CWorld(std::string_view nodeSource = {}, bool registry = true)
	{
		if (!nodeSource.empty())
		{
			nodes.LoadCompiled(nodeSource);
			EXPECT_TRUE(nodes.manager->AddNodeArray(Name("z_t_NodeArray"), true, 0, 0, false));
		}
		if (registry)
		{
			EXPECT_TRUE(Obj::RegisterAllComponents(manager));
		}
		Frame(0.5f);
	}

	// The game frame's length from now on.
	void Frame(float seconds) { timer.SetGameFrameLength(seconds); }

	// A finalized object named `name` (its identifier) with components of these types.
	Obj::CCompositeObject* MakeNamed(const char* name, std::initializer_list<uint32_t> types,
	                                 const Mth::Vector& pos = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f))
	{
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name(name));
		Obj::CCompositeObject* object = Make(types, &params);
		if (object != nullptr)
			object->SetPos(pos);
		return object;
	}

	// A finalized object with components of these types, made from `params` (may be null).
	Obj::CCompositeObject* Make(std::initializer_list<uint32_t> types, Script::CStruct* params = nullptr)
	{
		Script::CArray components;
		CameraTest::SetComponents(components, types);
		Script::CStruct empty;
		return manager.CreateCompositeObject(&components, params != nullptr ? params : &empty, true);
	}

	template <typename T> static T* Get(Obj::CCompositeObject* object, uint32_t type)
	{
		return object == nullptr ? nullptr : dynamic_cast<T*>(object->GetComponent(type));
	}

	NodeTest::CNodeWorld nodes;
	Host::ManualCounter counter{1000000, 0};
	Sys::CFrameTimer timer{counter};
	CameraTest::CTestClock clock;
	CGroundFeelers feelers;
	CFakeBones bones;
	CFakeView view;
	Obj::SNullObjectServices nulls;
	CTestPhysics physics{nulls.physics};
	CRouteRelay routes;
	Obj::SObjectServices services{view,
	                              physics,
	                              feelers,
	                              nulls.lights,
	                              nulls.screenElements,
	                              bones,
	                              nulls.cameras,
	                              nulls.models,
	                              clock,
	                              nulls.dynamicLights,
	                              nulls.lightVolumes,
	                              timer,
	                              Obj::NoObjectAssets(),
	                              nullptr,
	                              nullptr,
	                              Obj::NullObjectParticles(),
	                              nullptr,
	                              routes};
	ScheduleTest::CScheduleScope scope;
	ObjTest::CMapTracker tracker;
	Obj::CCompositeObjectManager manager{services, &tracker, &scope.schedule, &nodes.managers};
};

// x, y, z within a tolerance.
inline void ExpectAt(const Mth::Vector& actual, const Mth::Vector& expected, const char* what, float tolerance = 1e-4f)
{
	EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
	EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
	EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

} // namespace ComponentWorld
