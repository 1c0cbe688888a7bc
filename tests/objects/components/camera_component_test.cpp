// The camera component and the active-camera functions, from scripts: objects made with a "Camera" component, their
// member functions, their cameras put on viewports, and the viewports that outlive them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../composite/composite_test_util.h"
#include "../model/object_test_util.h"
#include "../model/script_runner.h"
#include "gel/scripting/values/array.h"
#include "object_viewports.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_members.h"
#include "objects/model/object_members.h"
#include "objects/model/object_tracker.h"
#include "objects/system/camera_script_functions.h"
#include "objects/system/composite_script_functions.h"
#include "objects/system/object_system.h"
#include "render/core/camera.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport_manager.h"
#include "spawn_test_util.h"

namespace CameraComponentTests
{

using CompositeTest::Name;
using Obj::CCameraComponent;
using Obj::CCompositeObject;

using ObjTest::Captured;
using ObjTest::CaptureParams;

// A script world with the composite and camera functions and the camera's member table, over an object system of
// its own whose cameras are made for the viewports 0 and 1 (the latter with one prepass viewport).
class CCameraWorld : public ObjTest::CScriptRunner<SpawnTest::CSpawnWorld>, public TestSupport::SCameraObjects
{
public:
	CCameraWorld()
	{
		const Script::SFunctionRow dump[] = {{"Dump", CaptureParams}};
		EXPECT_TRUE(registry.AddScriptFunctions(Obj::CompositeScriptFunctionRows(), objects.CompositeFunctions()));
		EXPECT_TRUE(registry.AddScriptFunctions(Obj::CameraScriptFunctionRows(), objects.CameraFunctions()));
		EXPECT_TRUE(registry.AddScriptFunctions(dump));
		const std::span<const Script::SFunctionRow> families[] = {Obj::CompositeScriptFunctionRows(),
		                                                          Obj::CameraScriptFunctionRows(), dump};
		for (std::span<const Script::SFunctionRow> rows : families)
			for (const Script::SFunctionRow& row : rows)
				table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
		registry.RegisterMemberFunctions(Script::kObjectClassKey, Obj::ObjectMemberTable(), table);
		registry.RegisterMemberFunctions(Script::kCompositeObjectClassKey, Obj::CompositeObjectMemberTable(), table);
		registry.RegisterMemberFunctions(Obj::kCameraComponentType, CCameraComponent::MemberTable(), table);
		manager = objects.CreateCompositeObjects();
		manager->RegisterComponent(Obj::kCameraComponentType, &CCameraComponent::Create, nullptr, "Camera");
		manager->RegisterComponent(CompositeTest::kAlpha, CompositeTest::MakeAlpha, nullptr, "Alpha");
		views.manager.CreateViewport(0, 0, 0, nullptr);
		views.manager.CreateViewport(1, 0, 1, nullptr);
		views.manager.AddPrepassViewport(1, 0);
		Captured().Clear();
	}

	// Makes an object `id` with a camera component at `pos`.
	CCompositeObject* MakeCamera(const char* id, const char* pos = "(0.0, 2.0, -10.0)")
	{
		EXPECT_TRUE(Run(std::string("if CreateCompositeObject components = [ { component = Camera far_clip = 250.0 } ]"
		                            " params = { name = ") +
		                id + " pos = " + pos + " }\nPrintf\nendif"));
		return Find(id);
	}
	CCompositeObject* Find(const char* id) { return dynamic_cast<CCompositeObject*>(tracker.GetObject(Name(id))); }
	static Gfx::Camera* CameraOf(CCompositeObject* object)
	{
		CCameraComponent* component = Obj::GetCameraComponent(object);
		return component != nullptr ? component->GetCamera() : nullptr;
	}
	Vyn::CViewport* Viewport(uint32_t id) { return views.manager.FindViewport(id); }

	Obj::CCompositeObjectManager* manager = nullptr;
};

TEST(CameraComponent, FollowsItsObjectAndAnswersItsMembers)
{
	CCameraWorld world;
	CCompositeObject* object = world.MakeCamera("cam");
	ASSERT_NE(object, nullptr);
	Gfx::Camera* camera = CCameraWorld::CameraOf(object);
	ASSERT_NE(camera, nullptr);
	// Made from the structure, placed at finalization.
	EXPECT_FLOAT_EQ(camera->GetFarClip(), 250.0f);
	EXPECT_FLOAT_EQ(camera->GetPos()[Mth::Y], 2.0f);
	EXPECT_FLOAT_EQ(camera->GetPos()[Mth::Z], -10.0f);

	// Each update the camera takes the object's place and orientation, and the display matrix the orientation.
	Mth::Matrix turned;
	Mth::CreateRotateYMatrix(turned, 3.1415927f);
	object->SetMatrix(turned);
	object->SetPos(Mth::Vector(1.0f, 3.0f, -8.0f, 1.0f));
	object->Update();
	EXPECT_FLOAT_EQ(camera->GetPos()[Mth::X], 1.0f);
	EXPECT_FLOAT_EQ(camera->GetMatrix()[Mth::AT][Mth::Z], turned[Mth::AT][Mth::Z]);
	EXPECT_FLOAT_EQ(object->GetDisplayMatrix()[Mth::RIGHT][Mth::X], turned[Mth::RIGHT][Mth::X]);

	// GetHFov after SetHFov 60 answers 60; SetHFov without hfov fails and changes nothing.
	world.Run("SetHFov hfov = 60.0\nGetHFov\nDump", object);
	float hfov = 0.0f;
	EXPECT_TRUE(Captured().GetFloat(Obj::kHFovKey, &hfov));
	EXPECT_FLOAT_EQ(hfov, 60.0f);
	EXPECT_FALSE(world.Run("if SetHFov\nPrintf\nendif", object));
	EXPECT_FLOAT_EQ(camera->GetHorizontalAngle(), 60.0f);

	// The projection tiling: res with subimage, res alone refused, a tile outside the count refused, none resets.
	struct Case
	{
		const char* params;
		bool handled;
		int32_t count;
		int32_t index;
	};
	const Case cases[] = {
	    {"res = 2 subimage = 3", true, 2, 3},  {"res = 3", false, 2, 3}, {"res = 2 subimage = 4", false, 2, 3},
	    {"res = 0 subimage = 0", false, 2, 3}, {"", true, 1, 0},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(world.Run(std::string("if #0xE8BC699B ") + c.params + "\nPrintf\nendif", object), c.handled)
		    << c.params;
		EXPECT_EQ(camera->GetTileCount(), c.count) << c.params;
		EXPECT_EQ(camera->GetTileIndex(), c.index) << c.params;
	}
}

TEST(CameraComponent, ScriptsPutObjectCamerasOnViewports)
{
	CCameraWorld world;
	CCompositeObject* first = world.MakeCamera("first");
	CCompositeObject* second = world.MakeCamera("second", "(5.0, 1.0, 0.0)");
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_TRUE(world.Run("if CreateCompositeObject components = [ { component = #0x90000001 label = \"p\" } ]"
	                      " params = { name = prop }\nPrintf\nendif"));

	// No camera yet: the current camera object is 0.
	world.Run("GetCurrentCameraObject\nDump");
	uint32_t camid = 1;
	EXPECT_TRUE(Captured().GetChecksum(Obj::kCurrentCameraIdKey, &camid));
	EXPECT_EQ(camid, 0u);

	// On viewport 0 by default, and viewport 1 by its id.
	EXPECT_TRUE(world.Run("if SetActiveCamera id = first\nPrintf\nendif"));
	EXPECT_EQ(world.Viewport(0)->GetCamera(), CCameraWorld::CameraOf(first));
	EXPECT_TRUE(world.Run("if SetActiveCamera id = second viewport = 1\nPrintf\nendif"));
	EXPECT_EQ(world.Viewport(1)->GetCamera(), CCameraWorld::CameraOf(second));
	world.Run("GetCurrentCameraObject\nDump");
	EXPECT_TRUE(Captured().GetChecksum(Obj::kCurrentCameraIdKey, &camid));
	EXPECT_EQ(camid, Name("first"));

	// No such object fails; an object without a camera, or an unknown viewport, succeeds and changes nothing.
	EXPECT_FALSE(world.Run("if SetActiveCamera id = nobody\nPrintf\nendif"));
	EXPECT_TRUE(world.Run("if SetActiveCamera id = prop\nPrintf\nendif"));
	EXPECT_TRUE(world.Run("if SetActiveCamera id = second viewport = 7\nPrintf\nendif"));
	EXPECT_EQ(world.Viewport(0)->GetCamera(), CCameraWorld::CameraOf(first));

	// A prepass viewport; its parent is needed.
	EXPECT_TRUE(world.Run("if SetPrepassViewportCamera id = first viewport = 1\nPrintf\nendif"));
	EXPECT_EQ(world.views.manager.GetPrepassViewport(1, 0)->GetCamera(), CCameraWorld::CameraOf(first));
	EXPECT_FALSE(world.Run("if SetPrepassViewportCamera id = first\nPrintf\nendif"));

	// With move, the object goes where the viewport's camera stood before it takes the viewport.
	EXPECT_TRUE(world.Run("if SetActiveCamera id = first viewport = 1 move\nPrintf\nendif"));
	EXPECT_EQ(world.Viewport(1)->GetCamera(), CCameraWorld::CameraOf(first));
	EXPECT_FLOAT_EQ(first->GetPos()[Mth::X], 5.0f);
	EXPECT_FLOAT_EQ(CCameraWorld::CameraOf(first)->GetPos()[Mth::X], 5.0f);
}

// An object's camera outlives the object while viewports show it: the first viewport keeps it, the others let it
// go, and it goes with the viewport that kept it.
TEST(CameraComponent, ViewportsKeepTheCameraOfADeadObject)
{
	CCameraWorld world;
	CCompositeObject* object = world.MakeCamera("cam");
	ASSERT_NE(object, nullptr);
	world.Run("SetActiveCamera id = cam viewport = 0\nSetActiveCamera id = cam viewport = 1\n"
	          "SetPrepassViewportCamera id = cam viewport = 1");
	const Gfx::Camera* camera = CCameraWorld::CameraOf(object);
	object->Kill();
	world.manager->FlushDeadObjects();
	ASSERT_EQ(world.Find("cam"), nullptr);

	Vyn::CViewport* kept = world.Viewport(0);
	EXPECT_EQ(kept->GetCamera(), camera);
	EXPECT_TRUE(kept->OwnsCamera());
	EXPECT_EQ(world.Viewport(1)->GetCamera(), nullptr);
	EXPECT_EQ(world.views.manager.GetPrepassViewport(1, 0)->GetCamera(), nullptr);
	// Still drawable: its values read as before.
	EXPECT_FLOAT_EQ(kept->GetCamera()->GetFarClip(), 250.0f);

	// A new camera on that viewport deletes the kept one.
	CCompositeObject* next = world.MakeCamera("next");
	ASSERT_NE(next, nullptr);
	world.Run("SetActiveCamera id = next");
	EXPECT_EQ(kept->GetCamera(), CCameraWorld::CameraOf(next));
	EXPECT_FALSE(kept->OwnsCamera());
}

// Without viewports a camera component has no camera: its members fail and no viewport changes.
TEST(CameraComponent, WithoutViewportsThereIsNoCamera)
{
	CompositeTest::CCompositeWorld world;
	world.manager.RegisterComponent(Obj::kCameraComponentType, &CCameraComponent::Create, nullptr, "Camera");
	CCompositeObject* object = world.manager.CreateEmptyCompositeObject();
	Script::CStruct structure;
	structure.AddChecksum(Name("component"), Obj::kCameraComponentType);
	ASSERT_NE(object->CreateComponent(&structure, nullptr), nullptr);
	object->Finalize();
	CCameraComponent* component = Obj::GetCameraComponent(object);
	ASSERT_NE(component, nullptr);
	EXPECT_EQ(component->GetCamera(), nullptr);
	Script::CStruct params;
	params.AddFloat(Obj::kHFovKey, 50.0f);
	EXPECT_FALSE(component->SetHFov(&params));
	EXPECT_FALSE(component->GetHFov(&params));
	object->Update();
	EXPECT_FALSE(Obj::UseObjectCamera(nullptr, nullptr, false));
	EXPECT_TRUE(Obj::UseObjectCamera(object, nullptr, false));
}

} // namespace CameraComponentTests
