// In-game cameras played by a movie manager over an object system of their own: the camera object made from the
// script data's component list, its camera on the viewport, its script stepped once a frame, the viewport's camera
// given back when the camera ends or is killed, pausing, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../model/script_runner.h"
#include "object_viewports.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/movies/movie_manager.h"
#include "objects/system/igc_cam_details.h"
#include "objects/system/object_system.h"
#include "objects/system/system_movies.h"
#include "spawn_test_util.h"

namespace IgcCamDetailsTests
{

using ScriptTest::Name;
using Position = Obj::CMovieManager::EPosition;

// A camera script that runs for `frames` frames, calling Printf once a frame (the frames it has run), and an exit
// script that logs a line.
constexpr const char* kScripts = R"(
script #0x569E7B64 frames = 3
	n = 0
	begin
		if not (<n> < <frames>)
			break
		endif
		Printf
		Wait frames = 1
		n = (<n> + 1)
	repeat
endscript
script igc_done
	PrintStruct tag = exit
endscript
)";

// The parameters of a camera on viewport 0.
struct SPlay
{
	int32_t frames = 3;
	uint32_t exitScript = 0;
	float farClip = 0.0f;
	bool noPause = false;
};

class CPause final : public Obj::IMoviePause
{
public:
	bool IsGamePaused() override { return paused; }
	bool paused = false;
};

class CIgcWorld : public ObjTest::CScriptRunner<SpawnTest::CSpawnWorld>
{
public:
	// `components`: the camera objects' component list: a camera (1), none (0: no list) or an empty list (-1).
	explicit CIgcWorld(int components = 1, bool cameraScript = true)
	{
		objects = std::make_unique<Obj::CObjectSystem>(Obj::SObjectServices{nulls.view, nulls.physics, nulls.feelers,
		                                                                    nulls.lights, nulls.screenElements,
		                                                                    nulls.skeletons, views.cameras},
		                                               tracker);
		composites = objects->CreateCompositeObjects();
		composites->RegisterComponent(Obj::kCameraComponentType, &Obj::CCameraComponent::Create, nullptr, "Camera");
		views.manager.CreateViewport(0, 0, 0, nullptr);
		if (cameraScript)
			Load(kScripts);
		if (components != 0)
		{
			Script::CSymbolTableEntry* list = table.NewSymbol(Obj::kIgcCamComponentsGlobal);
			list->SetType(Script::ESymbolType::Array);
			list->value.array = CameraComponents(components > 0 ? 1 : 0);
		}
		SpawnTest::CSpawnWorld::Lines().clear();
		gameCamera = MakeCameraObject("game_cam");
		Obj::UseObjectCamera(gameCamera, Viewport(), false);
	}

	// An array of `count` camera component structures, the caller's.
	static Script::CArray* CameraComponents(uint32_t count)
	{
		auto* components = new Script::CArray;
		components->SetSizeAndType(count, Script::ESymbolType::Structure);
		for (uint32_t i = 0; i < count; ++i)
		{
			auto* camera = new Script::CStruct;
			camera->AddChecksum(Name("component"), Obj::kCameraComponentType);
			camera->AddFloat(Name("far_clip"), 90.0f);
			components->SetStructure(i, camera);
		}
		return components;
	}
	Obj::CCompositeObject* MakeCameraObject(const char* name)
	{
		std::unique_ptr<Script::CArray> components(CameraComponents(1));
		Script::CStruct params;
		params.AddChecksum(Name("name"), Name(name));
		return composites->CreateCompositeObject(components.get(), &params, true);
	}
	bool Play(const char* name, const SPlay& play = {})
	{
		Script::CStruct params;
		params.AddInteger(Name("Viewport"), 0);
		params.AddInteger(Name("frames"), play.frames);
		if (play.exitScript != 0)
			params.AddChecksum(Name("exitscript"), play.exitScript);
		if (play.farClip != 0.0f)
			params.AddFloat(Name("far_clip"), play.farClip);
		if (play.noPause)
			params.AddChecksum(0, Obj::kIgcCamNoPauseFlag);
		return manager->AddMovie(Name(name), &params, Obj::kIgcCameraType, Position::Back, 0);
	}
	// The objects alive.
	int ObjectCount()
	{
		int count = 0;
		composites->ForEachObject(
		    [](Obj::CObject* object, void* user) { *static_cast<int*>(user) += object->IsDead() ? 0 : 1; }, &count);
		return count;
	}
	static int FramesRun() { return ScriptTest::CallLog().printfCalls; }
	static int ExitsRun() { return static_cast<int>(SpawnTest::CSpawnWorld::Lines().size()); }
	Vyn::CViewport* Viewport() { return views.manager.FindViewport(0); }
	Gfx::Camera* GameCamera() { return Obj::GetCameraComponent(gameCamera)->GetCamera(); }
	Obj::CIGCCamDetails* Details(const char* name)
	{
		return dynamic_cast<Obj::CIGCCamDetails*>(manager->GetMovie(Name(name)));
	}

	TestSupport::SObjectViewports views;
	Obj::CTracker tracker;
	Obj::SNullObjectServices nulls;
	std::unique_ptr<Obj::CObjectSystem> objects;
	Obj::CCompositeObjectManager* composites = nullptr;
	Obj::CCompositeObject* gameCamera = nullptr;
	CPause pause;
	Obj::CSystemMovies movies{objects, pause};
	std::unique_ptr<Obj::CMovieManager> manager =
	    std::make_unique<Obj::CMovieManager>(Obj::SMovieManagerServices{.details = movies, .world = movies});
};

TEST(IgcCamera, RunsItsScriptOnItsCameraObjectThenGivesTheViewportBack)
{
	CIgcWorld world;
	ASSERT_TRUE(world.Play("sweep", {.exitScript = Name("igc_done"), .farClip = 70.0f}));
	Obj::CIGCCamDetails* details = world.Details("sweep");
	ASSERT_NE(details, nullptr);
	Obj::CObject* cameraObject = details->GetCameraObject();
	ASSERT_NE(cameraObject, nullptr);
	// The viewport shows the camera object's camera from the moment the movie is added; the structure's camera keys
	// reach that camera.
	Gfx::Camera* camera = Obj::GetCameraComponent(cameraObject)->GetCamera();
	ASSERT_NE(camera, nullptr);
	EXPECT_EQ(details->GetCamera(), camera);
	EXPECT_EQ(world.Viewport()->GetCamera(), camera);
	EXPECT_FLOAT_EQ(camera->GetFarClip(), 70.0f);
	Script::CStruct info;
	ASSERT_TRUE(world.manager->GetParams(Name("sweep"), &info));
	uint32_t id = 0;
	EXPECT_TRUE(info.GetChecksum(Obj::kIgcCamObjectIdKey, &id));
	EXPECT_EQ(id, cameraObject->GetId());

	// One script step a frame: the script's three frames, then the frame that sees it end.
	for (int frame = 1; frame <= 3; ++frame)
	{
		EXPECT_TRUE(world.manager->Update());
		EXPECT_EQ(CIgcWorld::FramesRun(), frame);
		EXPECT_EQ(world.Viewport()->GetCamera(), camera);
	}
	EXPECT_TRUE(world.manager->Update()); // the script ends: finishing
	EXPECT_EQ(CIgcWorld::ExitsRun(), 0);
	EXPECT_FALSE(world.manager->Update()); // stopped, deleted, exit script run, viewport given back
	EXPECT_EQ(CIgcWorld::ExitsRun(), 1);
	EXPECT_TRUE(world.manager->IsFinished(Name("sweep")));
	EXPECT_EQ(world.Viewport()->GetCamera(), world.GameCamera());
	EXPECT_TRUE(cameraObject->IsDead());
}

// Killed mid-way by name, or aborted, the camera stops at once and the viewport shows the game's camera again; a
// camera object that dies ends the movie without another script step. Only the kill by name runs the exit script.
TEST(IgcCamera, EndingMidWayGivesTheViewportItsCameraBack)
{
	struct SCase
	{
		const char* title;
		void (*end)(CIgcWorld&);
		int32_t exitRan;
	};
	const SCase cases[] = {
	    {"killed by name", [](CIgcWorld& w) { w.manager->KillMovie(Name("sweep")); }, 1},
	    {"aborted", [](CIgcWorld& w) { w.manager->AbortAll(); }, 0},
	    {"camera object killed", [](CIgcWorld& w) { w.Details("sweep")->GetCameraObject()->Kill(); }, 1},
	};
	for (const SCase& row : cases)
	{
		SCOPED_TRACE(row.title);
		CIgcWorld world;
		ASSERT_TRUE(world.Play("sweep", {.frames = 100, .exitScript = Name("igc_done")}));
		world.manager->Update();
		world.manager->Update();
		ASSERT_EQ(CIgcWorld::FramesRun(), 2);
		ASSERT_NE(world.Viewport()->GetCamera(), world.GameCamera());
		row.end(world);
		world.manager->Update();
		world.manager->Update();
		EXPECT_FALSE(world.manager->HasMovies());
		EXPECT_EQ(CIgcWorld::FramesRun(), 2);
		EXPECT_EQ(world.Viewport()->GetCamera(), world.GameCamera());
		EXPECT_EQ(CIgcWorld::ExitsRun(), row.exitRan);
	}
}

// A script that put another camera on the viewport while the movie ran keeps it: the movie's end gives nothing back.
TEST(IgcCamera, ACameraAScriptChoseIsKept)
{
	CIgcWorld world;
	ASSERT_TRUE(world.Play("sweep", {.frames = 100}));
	world.manager->Update();
	Obj::CCompositeObject* other = world.MakeCameraObject("other_cam");
	Obj::UseObjectCamera(other, world.Viewport(), false);
	world.manager->KillMovie(Name("sweep"));
	world.manager->Update();
	EXPECT_EQ(world.Viewport()->GetCamera(), Obj::GetCameraComponent(other)->GetCamera());
}

TEST(IgcCamera, PausesWithTheGameUnlessToldNotTo)
{
	const std::pair<bool, int> cases[] = {{false, 1}, {true, 3}};
	for (const auto& [noPause, framesRun] : cases)
	{
		SCOPED_TRACE(noPause);
		CIgcWorld world;
		ASSERT_TRUE(world.Play("sweep", {.frames = 100, .noPause = noPause}));
		world.manager->Update();
		// A paused camera object is unpaused by the next step.
		auto* object = dynamic_cast<Obj::CCompositeObject*>(world.Details("sweep")->GetCameraObject());
		object->Pause(true);
		world.pause.paused = true;
		world.manager->Update();
		world.manager->Update();
		EXPECT_EQ(CIgcWorld::FramesRun(), framesRun);
		EXPECT_EQ(object->IsPaused(), framesRun == 1);
	}
}

TEST(IgcCamera, RefusesWhatTheScriptDataDoesNotHold)
{
	struct SCase
	{
		const char* title;
		int components;
		bool cameraScript;
	};
	const SCase cases[] = {
	    {"no component list", 0, true},
	    {"a component list without a camera", -1, true},
	    {"no camera script", 1, false},
	};
	for (const SCase& row : cases)
	{
		SCOPED_TRACE(row.title);
		CIgcWorld world(row.components, row.cameraScript);
		const int objectsBefore = world.ObjectCount();
		EXPECT_FALSE(world.Play("sweep", {.exitScript = Name("igc_done")}));
		EXPECT_FALSE(world.manager->HasMovies());
		EXPECT_EQ(world.Viewport()->GetCamera(), world.GameCamera());
		// Nothing is left behind: an object made is killed again.
		EXPECT_EQ(world.ObjectCount(), objectsBefore);
	}
}

} // namespace IgcCamDetailsTests
