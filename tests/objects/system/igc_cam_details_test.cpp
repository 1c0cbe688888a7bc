// In-game cameras played by a movie manager over an object system of their own: the camera object made from the
// script data's component list, its camera on the viewport, its script stepped once a frame, the viewport's camera
// given back when the camera ends or is killed, pausing, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../model/script_runner.h"
#include "object_viewports.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/cutscenes/movie_manager.h"
#include "objects/system/igc_cam_details.h"
#include "objects/system/movie_script_functions.h"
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

// ---- The movie family over the world's manager (the camera movies) and a second one (the object movies)

class CManagers final : public Obj::IMovieManagers
{
public:
	CManagers(Obj::CMovieManager* camera, Obj::CMovieManager* object) : m_camera(camera), m_object(object) {}
	Obj::CMovieManager* CameraMovies() override { return m_camera; }
	Obj::CMovieManager* ObjectMovies() override { return m_object; }

private:
	Obj::CMovieManager* m_camera;
	Obj::CMovieManager* m_object;
};

// Scripts of the family's world: a restore script that logs, and a caller whose results the test reads.
constexpr const char* kFamilyScripts = R"(
script restore_skater_camera
	PrintStruct tag = restored
endscript
)";

class CFamilyWorld : public CIgcWorld
{
public:
	CFamilyWorld()
	{
		Load(kFamilyScripts);
		const auto rows = Obj::CMovieScriptFunctions::Rows();
		EXPECT_TRUE(registry.AddScriptFunctions(rows, functions));
		for (const Script::SFunctionRow& row : rows)
			table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
	}
	~CFamilyWorld() { registry.RemoveOwner(&functions); }

	// Runs `body` to its end; true when it called Printf; its locals afterwards in `locals`.
	bool RunFor(const std::string& body, Script::CStruct* locals = nullptr)
	{
		Load("script family_run\n" + body + "\nendscript\n");
		const int before = ScriptTest::CallLog().printfCalls;
		Script::CScript script;
		EXPECT_TRUE(script.SetScript(Name("family_run"), nullptr, nullptr));
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
		if (locals != nullptr)
			locals->AppendStructure(script.GetParams());
		return ScriptTest::CallLog().printfCalls != before;
	}
	Obj::CNullMovieDetailsFactory noKinds;
	Obj::CNullMovieWorld noWorld;
	Obj::CMovieManager objectMovies{{noKinds, noWorld}};
	CManagers managers{manager.get(), &objectMovies};
	Obj::CMovieScriptFunctions functions{managers, objects};
};

TEST(MovieFunctions, PlayIGCCamPlacesTheCameraByItsKeys)
{
	struct SCase
	{
		const char* keys;
		std::vector<const char*> order; // the first movies' names in play order
	};
	const SCase cases[] = {
	    {"", {"a", "b", "new"}},
	    {"interrupt_current", {"new", "a", "b"}},
	    {"insert_before = b", {"a", "new", "b"}},
	    {"insert_after = a", {"a", "new", "b"}},
	    // insert_after is read last and wins.
	    {"insert_before = a insert_after = b", {"a", "b", "new"}},
	};
	for (const SCase& row : cases)
	{
		SCOPED_TRACE(row.keys);
		CFamilyWorld world;
		EXPECT_FALSE(world.RunFor("if IsMovieQueued\nPrintf\nendif"));
		ASSERT_TRUE(world.RunFor("if PlayIGCCam name = a Viewport = 0 frames = 100\nPrintf\nendif"));
		ASSERT_TRUE(world.RunFor("if PlayIGCCam name = b Viewport = 0 frames = 100\nPrintf\nendif"));
		ASSERT_TRUE(world.RunFor(std::string("if PlayIGCCam name = new Viewport = 0 frames = 100 ") + row.keys +
		                         "\nPrintf\nendif"));
		EXPECT_TRUE(world.RunFor("if IsMovieQueued\nPrintf\nendif"));
		// Killing the first movie, one pass at a time, gives the play order.
		std::vector<std::string> order;
		while (world.manager->KillFirst())
		{
			for (const char* name : {"a", "b", "new"})
			{
				const Obj::CMovieDetails* movie = world.manager->GetMovie(Name(name));
				if (movie != nullptr && movie->GetState() == Obj::CMovieDetails::EState::Finishing)
					order.emplace_back(name);
			}
			world.manager->Update();
		}
		EXPECT_EQ(order, std::vector<std::string>(row.order.begin(), row.order.end()));
	}
}

// The queries and kills: started and finished, the viewport held, the parameters, the member call, and the kills
// of the current, every and a named movie (KillSkaterCamAnim restoring the game's camera by script once no movie
// holds viewport 0).
TEST(MovieFunctions, QueriesAndKills)
{
	CFamilyWorld world;
	EXPECT_FALSE(world.RunFor("if HasMovieStarted\nPrintf\nendif"));
	EXPECT_FALSE(world.RunFor("if KillObjectAnim current\nPrintf\nendif")); // no object movie
	EXPECT_TRUE(world.RunFor("if KillCamAnim current\nPrintf\nendif"));     // nothing to kill, still true
	EXPECT_TRUE(world.RunFor("if ObjectAnimFinished name = x\nPrintf\nendif"));
	ASSERT_TRUE(world.RunFor("if PlayIGCCam name = a Viewport = 0 frames = 100 skippable = 1\nPrintf\nendif"));
	EXPECT_FALSE(world.RunFor("if HasMovieStarted\nPrintf\nendif"));
	EXPECT_TRUE(world.RunFor("if ViewportUsedByMovieCamera viewport = 0\nPrintf\nendif"));
	EXPECT_FALSE(world.RunFor("if ViewportUsedByMovieCamera viewport = 1\nPrintf\nendif"));
	world.manager->Update();
	EXPECT_TRUE(world.RunFor("if HasMovieStarted\nPrintf\nendif"));
	EXPECT_FALSE(world.RunFor("if SkaterCamAnimFinished name = a\nPrintf\nendif"));
	EXPECT_FALSE(world.RunFor("if MovieMembFunc name = a func = nothing_here\nPrintf\nendif"));
	Script::CStruct locals;
	EXPECT_TRUE(world.RunFor("if GetSkaterCamAnimParams name = a\nPrintf\nendif", &locals));
	int32_t skippable = 0;
	uint32_t cameraObject = 0;
	EXPECT_TRUE(locals.GetInteger(Obj::kMovieSkippableKey, &skippable));
	EXPECT_EQ(skippable, 1);
	EXPECT_TRUE(locals.GetChecksum(Obj::kIgcCamObjectIdKey, &cameraObject));
	EXPECT_EQ(cameraObject, world.Details("a")->GetCameraObject()->GetId());

	// KillSkaterCamAnim current: the movie still holds viewport 0 until the manager's next pass, so no restore script
	// runs; that pass gives the viewport its camera back.
	SpawnTest::CSpawnWorld::Lines().clear();
	world.RunFor("KillSkaterCamAnim current");
	EXPECT_TRUE(SpawnTest::CSpawnWorld::Lines().empty());
	world.manager->Update();
	EXPECT_TRUE(world.RunFor("if SkaterCamAnimFinished name = a\nPrintf\nendif"));
	EXPECT_EQ(world.Viewport()->GetCamera(), world.GameCamera());

	// Two queued: killing the first leaves the second holding viewport 0 (no restore); all ends both.
	world.RunFor("PlayIGCCam name = b Viewport = 0 frames = 100\nPlayIGCCam name = c Viewport = 0");
	ASSERT_EQ(world.manager->MovieCount(), 2);
	world.manager->Update();
	world.manager->KillFirst();
	world.manager->Update();
	const size_t restores = SpawnTest::CSpawnWorld::Lines().size();
	world.RunFor("KillSkaterCamAnim name = b");
	EXPECT_TRUE(world.manager->HasMovies());
	EXPECT_EQ(SpawnTest::CSpawnWorld::Lines().size(), restores);
	world.RunFor("KillCamAnim all");
	EXPECT_FALSE(world.manager->HasMovies());
	EXPECT_EQ(world.Viewport()->GetCamera(), world.GameCamera());
	// With no movie on viewport 0 the restore script runs at once.
	world.RunFor("KillSkaterCamAnim all");
	EXPECT_EQ(SpawnTest::CSpawnWorld::Lines().size(), restores + 1);
}

// GetCamOffset: the current camera against the world, an object, and a look-at point; the field of view rounded.
TEST(MovieFunctions, GetCamOffsetExpressesTheCameraAgainstAnObject)
{
	CFamilyWorld world;
	Gfx::Camera* camera = world.GameCamera();
	camera->SetPos(Mth::Vector(1.0f, 2.0f, 10.0f, 1.0f));
	Obj::CCompositeObject* target = world.MakeCameraObject("target");
	target->SetPos(Mth::Vector(1.0f, 2.0f, 4.0f, 1.0f));
	struct SCase
	{
		float angle;
		float fov;
	};
	for (const SCase row : {SCase{59.5f, 59.0f}, SCase{59.6f, 60.0f}})
	{
		camera->SetHorizontalAngle(row.angle);
		Script::CStruct locals;
		ASSERT_TRUE(world.RunFor("if GetCamOffset\nPrintf\nendif", &locals));
		uint32_t lockTo = 0;
		float fov = 0.0f;
		Mth::Vector pos;
		EXPECT_TRUE(locals.GetChecksum(Name("lockto"), &lockTo));
		EXPECT_EQ(lockTo, Name("world"));
		EXPECT_FALSE(locals.HasComponentNamed(Name("locktobone")));
		EXPECT_TRUE(locals.GetVector(Name("pos"), &pos));
		EXPECT_FLOAT_EQ(pos[Mth::Z], 10.0f);
		EXPECT_TRUE(locals.GetFloat(Name("fov"), &fov));
		EXPECT_EQ(fov, row.fov);
	}
	// Against the object (unturned): the offset of the positions. Looking at it straight along the camera's forward
	// axis (-z) gives no screen offset.
	Script::CStruct locals;
	ASSERT_TRUE(world.RunFor("if GetCamOffset name = target lookat = target\nPrintf\nendif", &locals));
	Mth::Vector pos;
	EXPECT_TRUE(locals.GetVector(Name("pos"), &pos));
	EXPECT_NEAR(pos[Mth::X], 0.0f, 1e-5f);
	EXPECT_NEAR(pos[Mth::Z], 6.0f, 1e-5f);
	float offsetX = 1.0f;
	float offsetY = 1.0f;
	ASSERT_TRUE(locals.GetPair(Name("screenoffset"), &offsetX, &offsetY));
	EXPECT_NEAR(offsetX, 0.0f, 1e-5f);
	EXPECT_NEAR(offsetY, 0.0f, 1e-5f);
	// A name that is no object: false, nothing added.
	Script::CStruct none;
	EXPECT_FALSE(world.RunFor("if GetCamOffset name = nobody\nPrintf\nendif", &none));
	EXPECT_FALSE(none.HasComponentNamed(Name("pos")));

	EXPECT_TRUE(world.RunFor("if CamDistFromPosLessThan pos = (1.0, 2.0, 4.0) dist = 0.6\nPrintf\nendif"));
	EXPECT_FALSE(world.RunFor("if CamDistFromPosLessThan pos = (1.0, 2.0, 4.0) dist = 0.4\nPrintf\nendif"));
}

} // namespace IgcCamDetailsTests
