// The cinematic camera component on objects made with a "Camera" component: its structure, the pose each update
// gives the object and the camera, its member answers, and scripts waiting on its moves.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../composite/composite_test_util.h"
#include "../model/script_runner.h"
#include "camera_test_util.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "object_viewports.h"
#include "objects/components/camera_component.h"
#include "objects/components/cinematic_camera_component.h"
#include "objects/composite/composite_members.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_members.h"
#include "objects/model/object_tracker.h"
#include "objects/system/composite_script_functions.h"
#include "objects/system/object_system.h"
#include "render/core/camera.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"
#include "spawn_test_util.h"

namespace CinematicCameraTests
{

using namespace Crc::literals;
using Obj::CCinematicCameraComponent;
using Obj::CCompositeObject;

// Flags reach the component as checksums, not as integers or booleans, so the structures below add
// this value with AddChecksum.
constexpr uint32_t kTrue = "TRUE"_crc;

// Answers the same for any two points: with `wall` set every line between positions is blocked,
// otherwise none is. A test can therefore refuse a move without building geometry.
class CFakeFeelers final : public Obj::ICollisionFeelers
{
public:
	bool GetCollision(const Mth::Vector&, const Mth::Vector&) override { return wall; }
	bool wall = false;
};

using SViewports = TestSupport::SObjectViewports;

// An object world whose composite objects may carry cameras and cinematic cameras, with viewport 0 on the screen.
struct SCameraWorld
{
	Obj::SNullObjectServices nulls;
	CFakeFeelers feelers;
	SViewports views;
	CameraTest::CTestClock clock;
	// Binds to the members declared above it, so it has to stay below them. `world` comes last
	// because it is built from these services and must be destroyed before them.
	Obj::SObjectServices services{nulls.view,      nulls.physics, feelers,      nulls.lights, nulls.screenElements,
	                              nulls.skeletons, views.cameras, nulls.models, clock};
	CompositeTest::CCompositeWorld world{true, services};
	// One update stands for one nominal frame at these values, which makes the smoothing results
	// in the tests exact halves.
	float frameDelta = 1.0f / 60.0f;
	int frameRate = 60;

	SCameraWorld()
	{
		world.manager.RegisterComponent(Obj::kCameraComponentType, &Obj::CCameraComponent::Create, nullptr, "Camera");
		world.manager.RegisterComponent(Obj::kCinematicCameraComponentType, &CCinematicCameraComponent::Create, nullptr,
		                                "CinematicCamera");
		// The off-screen test looks this viewport up by number 0 and would get nothing to attach a
		// camera to without it.
		views.manager.CreateViewport(0, 0, 0, nullptr);
	}

	// An object `id` with the given components; the cinematic camera's structure gets `cinematic`'s keys. Its
	// timers read this world's clock (through the services) and frame time.
	CCompositeObject* Make(const char* id, bool withCamera, const Script::CStruct& cinematic)
	{
		Script::CArray components;
		const uint32_t count = withCamera ? 2 : 1;
		components.SetSizeAndType(count, Script::ESymbolType::Structure);
		// A copy, so adding the component key leaves the caller's structure as it was and the
		// caller can pass it to Make again.
		auto* structure = new Script::CStruct(cinematic);
		structure->AddChecksum("component"_crc, Obj::kCinematicCameraComponentType);
		components.SetStructure(0, structure);
		if (withCamera)
		{
			auto* camera = new Script::CStruct;
			camera->AddChecksum("component"_crc, Obj::kCameraComponentType);
			// The Camera is listed after the cinematic camera, so the objects made here also show
			// that the cinematic camera does not need it to come first.
			components.SetStructure(1, camera);
		}
		Script::CStruct params;
		params.AddChecksum("name"_crc, Crc::NameChecksum(id));
		CCompositeObject* object = world.manager.CreateCompositeObject(&components, &params, true);
		// A refused creation gives a null object. Cinematic passes the null on, the frame time is
		// skipped, and the caller gets null back to check.
		if (CCinematicCameraComponent* cinematic = Cinematic(object))
			cinematic->SetFrameTime(frameDelta, frameRate);
		return object;
	}

	// An enabled camera that runs whether or not a viewport shows it.
	CCompositeObject* MakeRunning(const char* id)
	{
		Script::CStruct cinematic;
		// TRUE under this key makes PausesWhenOffScreen() answer false. As the other flags are
		// absent they take the same TRUE, so the camera is also enabled and on real time.
		cinematic.AddChecksum(Obj::kPauseWhenOffScreenKey, kTrue);
		return Make(id, true, cinematic);
	}

	// Null for a null object as well as for an object without the component, so the result of Make
	// can go straight in and one check covers both.
	static CCinematicCameraComponent* Cinematic(CCompositeObject* object)
	{
		return object == nullptr
		           ? nullptr
		           : dynamic_cast<CCinematicCameraComponent*>(object->GetComponent(Obj::kCinematicCameraComponentType));
	}

	// Sets the time counted from the world's start, it does not advance it: At(0.5) puts the clock
	// at 1500 ms whatever it read before. Rounding keeps a product just under a whole millisecond
	// from losing one.
	void At(float seconds) { clock.nowMs = 1000 + static_cast<uint32_t>(std::lround(seconds * 1000.0f)); }
};

// A camera state on the x axis. Motion 0 and a negative time leave their keys out, and a state
// without a time is a jump; a time of 0 would still be written.
Script::CStruct State(float x, float fov, uint32_t motion = 0, float time = -1.0f)
{
	Script::CStruct state;
	state.AddVector("pos"_crc, x, 0.0f, 0.0f);
	state.AddFloat("fov"_crc, fov);
	if (motion != 0)
		state.AddChecksum("motion"_crc, motion);
	if (time >= 0.0f)
		state.AddFloat("time"_crc, time);
	return state;
}

TEST(CinematicCamera, ObjectWithoutACameraComponentIsRefused)
{
	SCameraWorld w;
	// Has to be in place before Make, because the message it looks for is logged while the object
	// is being created.
	LogTest::CLogCapture log;
	Script::CStruct cinematic;
	EXPECT_EQ(w.Make("lonely", false, cinematic), nullptr);
	EXPECT_EQ(w.world.manager.GetObjectByID("lonely"_crc), nullptr) << "nothing is left registered";
	EXPECT_TRUE(log.Contains("no Camera component"));

	// The same structure with a Camera beside it is accepted, so the refusal above came from the
	// missing component and not from the structure.
	CCompositeObject* object = w.Make("paired", true, cinematic);
	ASSERT_NE(object, nullptr);
	EXPECT_TRUE(object->IsFinalized());
	ASSERT_NE(SCameraWorld::Cinematic(object), nullptr);
	EXPECT_NE(SCameraWorld::Cinematic(object)->GetCamera(), nullptr);
}

TEST(CinematicCamera, StructureFlagsShareOneValue)
{
	struct SCase
	{
		const char* name;
		std::vector<std::pair<uint32_t, uint32_t>> keys;
		bool enabled, pauseOffScreen, realTime;
	};
	const uint32_t kFalse = "FALSE"_crc;
	// The expected values fit a reading order of off-screen key, real time, enabled, starting from
	// FALSE. With real time alone, the first is still FALSE, so the camera pauses off screen; real
	// time is TRUE and enabled inherits it. With `enabled` alone, the two read earlier stay FALSE.
	const SCase cases[] = {
	    {"nothing given", {}, false, true, false},
	    {"enabled", {{"enabled"_crc, kTrue}}, true, true, false},
	    // An absent flag reads the value found before it.
	    {"real time alone enables", {{Obj::kRealTimeKey, kTrue}}, true, true, true},
	    {"run off screen carries on", {{Obj::kPauseWhenOffScreenKey, kTrue}}, true, false, true},
	    {"each given",
	     {{Obj::kPauseWhenOffScreenKey, kFalse}, {Obj::kRealTimeKey, kTrue}, {"enabled"_crc, kFalse}},
	     false,
	     true,
	     true},
	};
	for (const SCase& test : cases)
	{
		// A new world for each case, so the identifier "cam" is free again and no flag carries
		// over.
		SCameraWorld w;
		Script::CStruct cinematic;
		for (const auto& [key, value] : test.keys)
			cinematic.AddChecksum(key, value);
		CCinematicCameraComponent* camera = SCameraWorld::Cinematic(w.Make("cam", true, cinematic));
		ASSERT_NE(camera, nullptr) << test.name;
		EXPECT_EQ(camera->IsEnabled(), test.enabled) << test.name;
		EXPECT_EQ(camera->PausesWhenOffScreen(), test.pauseOffScreen) << test.name;
		EXPECT_EQ(camera->IsRealTime(), test.realTime) << test.name;
		// The spline move has a morph with its own real-time flag, which must agree with the
		// component's or paths and blends would run on different clocks.
		EXPECT_EQ(camera->SplineMove().GetMorph().IsRealTime(), test.realTime) << test.name;
	}
}

TEST(CinematicCamera, UpdatePlacesTheCameraWhereTheBlendSays)
{
	// From x 0, fov 40 to x 10, fov 60 over 2 seconds; the object's position and the camera's field of view after
	// one update at each time.
	struct SCase
	{
		const char* name;
		uint32_t motion;
		float seconds;
		float x, fov;
	};
	// With u the share of the time gone by, the values fit u for linear, 3u^2 - 2u^3 for smooth,
	// u^2 for ease in and 1 - (1 - u)^2 for ease out. Smooth at u = 0.25 gives 0.15625, so x =
	// 1.5625 and fov = 40 + 20 * 0.15625 = 43.125. At 3 of 2 seconds the share stops at 1.
	const SCase cases[] = {
	    {"linear, half way", "linear"_crc, 1.0f, 5.0f, 50.0f},
	    {"smooth, a quarter in", "smooth"_crc, 0.5f, 1.5625f, 43.125f},
	    {"ease in, half way", "ease_in"_crc, 1.0f, 2.5f, 45.0f},
	    {"ease out, half way", "ease_out"_crc, 1.0f, 7.5f, 55.0f},
	    {"past the end", "linear"_crc, 3.0f, 10.0f, 60.0f},
	};
	for (const SCase& test : cases)
	{
		SCameraWorld w;
		CCompositeObject* object = w.MakeRunning("cam");
		CCinematicCameraComponent* camera = SCameraWorld::Cinematic(object);
		ASSERT_NE(camera, nullptr);
		Script::CStruct start = State(0.0f, 40.0f);
		// Fixes where the blend starts: the next morph runs from the state the camera holds at
		// that moment.
		ASSERT_TRUE(camera->DoMorph(&start, nullptr));
		EXPECT_FLOAT_EQ(object->GetPos().x, 0.0f) << "a morph of no time jumps at once";
		Script::CStruct end = State(10.0f, 60.0f, test.motion, 2.0f);
		ASSERT_TRUE(camera->DoMorph(&end, nullptr));
		// The clock has not moved since the blend began, so these seconds are also the blend's own
		// elapsed time.
		w.At(test.seconds);
		camera->Update();
		EXPECT_NEAR(object->GetPos().x, test.x, 1e-4f) << test.name;
		// The position is a point, so w must come out of the blend as 1 and not be scaled or
		// summed with the other components.
		EXPECT_FLOAT_EQ(object->GetPos().w, 1.0f) << test.name;
		EXPECT_NEAR(camera->GetCamera()->GetHorizontalAngle(), test.fov, 1e-3f) << test.name;
	}
}

TEST(CinematicCamera, OrientationBlendsBetweenFacings)
{
	SCameraWorld w;
	CCompositeObject* object = w.MakeRunning("cam");
	CCinematicCameraComponent* camera = SCameraWorld::Cinematic(object);
	ASSERT_NE(camera, nullptr);
	Script::CStruct start;
	start.AddVector("facing"_crc, 0.0f, 0.0f, 1.0f);
	ASSERT_TRUE(camera->DoMorph(&start, nullptr));
	Script::CStruct end;
	end.AddVector("facing"_crc, 1.0f, 0.0f, 0.0f);
	end.AddChecksum("motion"_crc, "linear"_crc);
	end.AddFloat("time"_crc, 1.0f);
	ASSERT_TRUE(camera->DoMorph(&end, nullptr));
	w.At(0.5f);
	camera->Update();
	// The camera axis convention negates row 2 (and row 0) of a facing's matrix.
	const Mth::Matrix& m = object->GetMatrix();
	// Half way from +z to +x the facing is (half, 0, half), and the negated row 2 is (-half, 0,
	// -half). Averaging the two matrices would give -0.5 instead, so this also checks that the row
	// keeps unit length.
	const float half = std::sqrt(0.5f);
	EXPECT_NEAR(m[2].x, -half, 1e-4f);
	EXPECT_NEAR(m[2].y, 0.0f, 1e-4f);
	EXPECT_NEAR(m[2].z, -half, 1e-4f);
	// Both facings are level, so the turn is about y alone and the up row must not tilt.
	EXPECT_NEAR(m[1].y, 1.0f, 1e-4f);
	// Neither state names a position, so the object stays at the origin.
	EXPECT_EQ(m[3], Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST(CinematicCamera, SplineMoveDrivesTheCameraWithoutSmoothing)
{
	SCameraWorld w;
	CCompositeObject* object = w.MakeRunning("cam");
	CCinematicCameraComponent* camera = SCameraWorld::Cinematic(object);
	ASSERT_NE(camera, nullptr);
	// Switched on before the path starts, so that the path's exact values below show the smoothing
	// being held back. With 0.5 under both keys, a smoothed update covers half of what is left.
	Script::CStruct smoothing;
	smoothing.AddChecksum("type"_crc, "all"_crc);
	smoothing.AddInteger("on"_crc, 1);
	smoothing.AddFloat(0x2762BECD, 0.5f);
	smoothing.AddFloat(0xB69FEEC6, 0.5f);
	ASSERT_TRUE(camera->SetSmoothing(&smoothing, nullptr));
	Script::CStruct start = State(0.0f, 40.0f);
	ASSERT_TRUE(camera->DoMorph(&start, nullptr));

	// x = t and fov = 40 + 10 t^2 through keys at 0, 1 and 2 seconds.
	Script::CArray frames;
	frames.SetSizeAndType(3, Script::ESymbolType::Structure);
	const float xs[] = {0.0f, 1.0f, 2.0f};
	const float fovs[] = {40.0f, 50.0f, 80.0f};
	// These states carry no time, and the keys then lie one second apart.
	for (uint32_t i = 0; i < 3; ++i)
		frames.SetStructure(i, new Script::CStruct(State(xs[i], fovs[i])));
	Script::CStruct path;
	path.AddArray(Obj::kKeyFramesKey, &frames);
	ASSERT_TRUE(camera->SplineMorph(&path, nullptr));
	// While the path flies the smoothing waits; on the update that ends the path it applies again (from x 1.5 and fov
	// 62.5, half way to the path's end).
	struct SCase
	{
		float seconds, x, fov;
	};
	// At 0.5 s the curve gives fov 40 + 10 * 0.25 = 42.5, where straight lines between the keys
	// would give 45. The last update aims at x 2 and fov 80 but is smoothed: (1.5 + 2) / 2 = 1.75
	// and (62.5 + 80) / 2 = 71.25.
	for (const SCase& test : {SCase{0.5f, 0.5f, 42.5f}, SCase{1.5f, 1.5f, 62.5f}, SCase{2.0f, 1.75f, 71.25f}})
	{
		w.At(test.seconds);
		camera->Update();
		EXPECT_NEAR(object->GetPos().x, test.x, 1e-4f) << test.seconds;
		EXPECT_NEAR(camera->GetCamera()->GetHorizontalAngle(), test.fov, 1e-3f) << test.seconds;
	}
	// The update at 2 seconds has ended the path, which is why it was already smoothed.
	EXPECT_FALSE(camera->SplineMove().IsActive());

	// Each nominal frame goes half way toward the new pose.
	Script::CStruct away = State(10.0f, 80.0f);
	// A jump places the camera within the call but is smoothed too: 1.75 + (10 - 1.75) / 2 =
	// 5.875. The update after it goes on to 5.875 + (10 - 5.875) / 2 = 7.9375.
	ASSERT_TRUE(camera->DoMorph(&away, nullptr));
	EXPECT_NEAR(object->GetPos().x, 5.875f, 1e-4f);
	camera->Update();
	EXPECT_NEAR(object->GetPos().x, 7.9375f, 1e-4f);
}

TEST(CinematicCamera, FramesThatCannotBePosedKeepThePose)
{
	// A state locked to an object that does not exist: the frame is skipped.
	{
		SCameraWorld w;
		CCompositeObject* object = w.MakeRunning("cam");
		CCinematicCameraComponent* camera = SCameraWorld::Cinematic(object);
		ASSERT_NE(camera, nullptr);
		Script::CStruct start = State(3.0f, 40.0f);
		ASSERT_TRUE(camera->DoMorph(&start, nullptr));
		Script::CStruct locked = State(9.0f, 70.0f);
		locked.AddChecksum("lockto"_crc, "nobody"_crc);
		// The call still answers true: it reports that the morph was taken, not that the camera
		// could be posed.
		ASSERT_TRUE(camera->DoMorph(&locked, nullptr));
		camera->Update();
		// Position and field of view are kept together. A skipped frame must not apply the new fov
		// of 70 while leaving the position behind.
		EXPECT_FLOAT_EQ(object->GetPos().x, 3.0f);
		EXPECT_FLOAT_EQ(camera->GetCamera()->GetHorizontalAngle(), 40.0f);
	}
	// A wall between the old and the new position: the pose is refused while the collision check is on.
	{
		SCameraWorld w;
		CCompositeObject* object = w.MakeRunning("cam");
		CCinematicCameraComponent* camera = SCameraWorld::Cinematic(object);
		ASSERT_NE(camera, nullptr);
		Script::CStruct start = State(3.0f, 40.0f);
		ASSERT_TRUE(camera->DoMorph(&start, nullptr));
		// Raised only after the start pose has landed, so that pose cannot be refused whatever the
		// collision check is set to at first.
		w.feelers.wall = true;
		Script::CStruct on;
		// The value goes in under key 0, as the angle for Yaw and the vector for Pan do in
		// MemberAnswers.
		on.AddChecksum(0, kTrue);
		ASSERT_TRUE(camera->SetCollision(&on, nullptr));
		EXPECT_TRUE(camera->GetCollisionCheck());
		Script::CStruct beyond = State(5.0f, 40.0f);
		ASSERT_TRUE(camera->DoMorph(&beyond, nullptr));
		// The wall blocks the way from 3 to 5, so the object stays, although the morph itself was
		// accepted.
		EXPECT_FLOAT_EQ(object->GetPos().x, 3.0f);
		Script::CStruct off;
		// A structure without the value turns the check off.
		ASSERT_TRUE(camera->SetCollision(&off, nullptr));
		// No new morph is needed: the refused state is still the target, so the first update
		// without the check reaches x 5.
		camera->Update();
		EXPECT_FLOAT_EQ(object->GetPos().x, 5.0f);
	}
}

TEST(CinematicCamera, OffScreenCameraStandsStillUntilShown)
{
	SCameraWorld w;
	Script::CStruct cinematic;
	// Given alone, this enables the camera and leaves it pausing off screen, unlike MakeRunning,
	// whose cameras run unseen.
	cinematic.AddChecksum("enabled"_crc, kTrue);
	CCompositeObject* object = w.Make("cam", true, cinematic);
	CCinematicCameraComponent* camera = SCameraWorld::Cinematic(object);
	ASSERT_NE(camera, nullptr);
	ASSERT_TRUE(camera->PausesWhenOffScreen());
	Script::CStruct start = State(0.0f, 40.0f);
	ASSERT_TRUE(camera->DoMorph(&start, nullptr));
	Script::CStruct end = State(10.0f, 40.0f, "linear"_crc, 2.0f);
	ASSERT_TRUE(camera->DoMorph(&end, nullptr));
	w.At(1.0f);
	camera->Update();
	EXPECT_FLOAT_EQ(object->GetPos().x, 0.0f) << "no viewport shows it";
	w.views.manager.FindViewport(0)->SetCamera(camera->GetCamera());
	w.At(1.5f);
	// Only the 0.5 s since the off-screen update counts: 10 * 0.5 / 2 = 2.5. Had the unseen second
	// counted as well, x would be 7.5.
	camera->Update();
	EXPECT_NEAR(object->GetPos().x, 2.5f, 1e-4f) << "the blend goes on from where it stood";
	// The world is destroyed before the viewports, so the viewport must let go of the camera here
	// or it would be left pointing at a destroyed one.
	w.views.manager.FindViewport(0)->SetCamera(nullptr);
}

TEST(CinematicCamera, MemberAnswers)
{
	SCameraWorld w;
	CCinematicCameraComponent* camera = SCameraWorld::Cinematic(w.MakeRunning("cam"));
	ASSERT_NE(camera, nullptr);
	Script::CStruct none;
	// The answers serve as conditions in scripts: pausing or unpausing answers false when the
	// camera is already in that state.
	EXPECT_FALSE(camera->UnPause(&none, nullptr)) << "not paused";
	EXPECT_TRUE(camera->Pause(&none, nullptr));
	EXPECT_FALSE(camera->Pause(&none, nullptr)) << "already paused";
	EXPECT_TRUE(camera->UnPause(&none, nullptr));

	Script::CStruct turn;
	turn.AddFloat(0, 30.0f);
	// The clock stands still in this test, so every move of 5 seconds is still running when the
	// later calls are made.
	turn.AddFloat("time"_crc, 5.0f);
	for (int slot = 0; slot < CCinematicCameraComponent::kRotationSlots; ++slot)
		EXPECT_TRUE(camera->Yaw(&turn, nullptr)) << slot;
	// With no slot free the call is refused; it does not replace a turn that is running.
	EXPECT_FALSE(camera->Yaw(&turn, nullptr)) << "all rotation slots are busy";
	for (int slot = 0; slot < CCinematicCameraComponent::kRotationSlots; ++slot)
	{
		EXPECT_TRUE(camera->Rotation(slot).IsActive()) << slot;
		// Yaw turns about the y axis, and each call has taken a slot of its own.
		EXPECT_EQ(camera->Rotation(slot).GetAxis().y, 1.0f) << slot;
	}
	EXPECT_TRUE(camera->Zoom(&turn, nullptr));
	// There is a single timed zoom, so a second call is refused at once, where rotations have
	// several slots to fill first.
	EXPECT_FALSE(camera->Zoom(&turn, nullptr)) << "the zoom is running";
	Script::CStruct pan;
	pan.AddVector(0, 1.0f, 0.0f, 0.0f);
	pan.AddFloat("time"_crc, 5.0f);
	EXPECT_TRUE(camera->Pan(&pan, nullptr));
	EXPECT_TRUE(camera->Translation(0).IsActive());
	// Ends rotations, translations and the zoom in one call; the checks below look at one of each
	// kind.
	EXPECT_TRUE(camera->StopTransforms(&none, nullptr));
	EXPECT_FALSE(camera->Rotation(0).IsActive());
	EXPECT_FALSE(camera->Translation(0).IsActive());
	EXPECT_FALSE(camera->TimedZoom().IsActive());

	Script::CStruct orbit;
	orbit.AddFloat("speed"_crc, 2.0f);
	EXPECT_TRUE(camera->Orbit(&orbit, nullptr));
	EXPECT_TRUE(camera->TargetState().spinOn);
	EXPECT_FLOAT_EQ(camera->TargetState().spinSpeed, 2.0f);
	// The speed is still in the structure, so this shows that "off" under key 0 wins over it.
	orbit.AddChecksum(0, "off"_crc);
	EXPECT_TRUE(camera->Orbit(&orbit, nullptr));
	EXPECT_FALSE(camera->TargetState().spinOn);

	Script::CStruct handcam;
	handcam.AddChecksum("shakeenabled"_crc, kTrue);
	// One call sets both flags. Leaving out a key therefore switches that part off and does not
	// keep its earlier setting.
	EXPECT_TRUE(camera->EnableHandcam(&handcam, nullptr));
	EXPECT_TRUE(camera->Handcam().shakeEnabled);
	EXPECT_FALSE(camera->Handcam().driftEnabled) << "a missing key counts as not TRUE";

	EXPECT_TRUE(camera->Off(&none, nullptr));
	EXPECT_FALSE(camera->IsEnabled());
	EXPECT_TRUE(camera->On(&none, nullptr));
	EXPECT_TRUE(camera->IsEnabled());

	Script::CStruct empty;
	EXPECT_FALSE(camera->SplineMorph(&empty, nullptr)) << "a path without keyframes";
}

TEST(CinematicCamera, WaitMorphBlocksUntilTheMoveEnds)
{
	// WaitMorph blocks a script by giving it a wait of the handler kind, which UpdateWait polls
	// and clears once the move is over.
	auto waiting = [](const Script::CScript& script)
	{ return script.GetWait().GetKind() == Script::EWaitKind::Handler; };
	SCameraWorld w;
	CCinematicCameraComponent* camera = SCameraWorld::Cinematic(w.MakeRunning("cam"));
	ASSERT_NE(camera, nullptr);
	Script::CStruct none;

	// A jump does not block.
	Script::CStruct jump = State(1.0f, 40.0f);
	ASSERT_TRUE(camera->DoMorph(&jump, nullptr));
	{
		// The jump was finished inside DoMorph, so there is no move left to wait for.
		Script::CScript script;
		camera->WaitMorph(&none, &script);
		EXPECT_FALSE(waiting(script));
	}
	// A script waits on the move from now: still waiting at `before` (polled twice), going on at its first poll
	// after the update at `end`.
	auto expectWaitEnds = [&](float before, float end, const char* stillWaitingWhy)
	{
		Script::CScript script;
		camera->WaitMorph(&none, &script);
		// A failed assertion leaves only this lambda; the test itself goes on with the next move.
		ASSERT_TRUE(waiting(script));
		w.At(before);
		camera->Update();
		script.UpdateWait();
		// The second poll shows that a poll finding the move unfinished leaves the wait in place.
		script.UpdateWait();
		EXPECT_TRUE(waiting(script)) << stillWaitingWhy;
		w.At(end);
		// The update has to come before the poll, because the wait ends on what the camera's last
		// update found, not on the clock itself.
		camera->Update();
		script.UpdateWait();
		EXPECT_FALSE(waiting(script));
	};
	// A blend: the script goes on at its first poll after the update that saw the end.
	Script::CStruct blend = State(5.0f, 40.0f, "linear"_crc, 1.0f);
	ASSERT_TRUE(camera->DoMorph(&blend, nullptr));
	expectWaitEnds(0.5f, 1.0f, "");
	// While a path flies, the wait is for the path, not for the blend.
	Script::CArray frames;
	frames.SetSizeAndType(2, Script::ESymbolType::Structure);
	frames.SetStructure(0, new Script::CStruct(State(0.0f, 40.0f)));
	// The path starts with the clock at 1 second and this key lies 2 seconds in, so it ends at 3.
	frames.SetStructure(1, new Script::CStruct(State(4.0f, 40.0f, 0, 2.0f)));
	Script::CStruct path;
	path.AddArray(Obj::kKeyFramesKey, &frames);
	ASSERT_TRUE(camera->SplineMorph(&path, nullptr));
	// The blend was already over at 1 second. A script still blocked at 2 must therefore be
	// waiting for the path.
	expectWaitEnds(2.0f, 3.0f, "the path has a second to go");
}

// Scripts reach the camera through its member table: an object made by CreateCompositeObject, moved and paused by
// the CCam_ calls of a script running on it.
class CScriptCameraWorld : public ObjTest::CScriptRunner<SpawnTest::CSpawnWorld>, public TestSupport::SCameraObjects
{
public:
	CScriptCameraWorld()
	{
		// Must come before the loop below, which looks each function up in the registry and uses
		// the index without checking that it was found.
		EXPECT_TRUE(registry.AddScriptFunctions(Obj::CompositeScriptFunctionRows(), objects.CompositeFunctions()));
		for (const Script::SFunctionRow& row : Obj::CompositeScriptFunctionRows())
			table.AddScriptFunction(SpawnTest::Name(row.name),
			                        *registry.Functions().FindIndex(SpawnTest::Name(row.name)));
		// Three member tables, each under its own class key; the camera's key is its component
		// type. Without the last one a script could not reach the CCam_ calls.
		registry.RegisterMemberFunctions(Script::kObjectClassKey, Obj::ObjectMemberTable(), table);
		registry.RegisterMemberFunctions(Script::kCompositeObjectClassKey, Obj::CompositeObjectMemberTable(), table);
		registry.RegisterMemberFunctions(Obj::kCinematicCameraComponentType, CCinematicCameraComponent::MemberTable(),
		                                 table);
		// Both component types are registered here, before any script runs, since the script under
		// test creates its object from them by name.
		manager = objects.CreateCompositeObjects();
		manager->RegisterComponent(Obj::kCameraComponentType, &Obj::CCameraComponent::Create, nullptr, "Camera");
		manager->RegisterComponent(Obj::kCinematicCameraComponentType, &CCinematicCameraComponent::Create, nullptr,
		                           "CinematicCamera");
		views.manager.CreateViewport(0, 0, 0, nullptr);
	}

	Obj::CCompositeObjectManager* manager = nullptr;
};

TEST(CinematicCamera, ScriptsMoveItThroughItsMemberTable)
{
	CScriptCameraWorld world;
	// Printf runs only if the call in the `if` answers true, and Run reports that, so the script's
	// condition becomes the test's result.
	EXPECT_TRUE(world.Run("if CreateCompositeObject components = [ { component = CinematicCamera enabled = TRUE "
	                      "#0x919F2C20 = TRUE } { component = Camera } ] params = { name = cine }\nPrintf\nendif"));
	auto* object = dynamic_cast<CCompositeObject*>(world.tracker.GetObject(SpawnTest::Name("cine")));
	ASSERT_NE(object, nullptr);
	CCinematicCameraComponent* camera = SCameraWorld::Cinematic(object);
	ASSERT_NE(camera, nullptr);

	// Run on the object itself, which is how the member call finds its camera. No time is given,
	// so the pose is there without an update.
	world.Run("CCam_DoMorph pos = (1.0, 2.0, 3.0) fov = 50.0", object);
	EXPECT_FLOAT_EQ(object->GetPos().x, 1.0f);
	EXPECT_FLOAT_EQ(object->GetPos().z, 3.0f);
	EXPECT_FLOAT_EQ(camera->GetCamera()->GetHorizontalAngle(), 50.0f);
	EXPECT_TRUE(world.Run("if CCam_Pause\nPrintf\nendif", object));
	// The same script again: the pause is still held from the first run, so the branch is not
	// taken.
	EXPECT_FALSE(world.Run("if CCam_Pause\nPrintf\nendif", object)) << "already paused: the call answers 0";
	EXPECT_TRUE(camera->IsPaused());
}

} // namespace CinematicCameraTests
