// Our song's camera cuts (data/scripts/game/camera_cuts.q) as the song runs them: the venue's cameras are made as
// composite objects with Camera components, and each cut of the track puts its camera on the player's viewport
// (bg_viewport) at its song time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../our_scripts.h"
#include "../song_fixture.h"
#include "core/crc.h"
#include "core/random.h"
#include "game/show/camera_cuts.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "object_viewports.h"
#include "objects/components/camera_component.h"
#include "objects/composite/composite_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_members.h"
#include "objects/model/object_tracker.h"
#include "objects/system/camera_script_functions.h"
#include "objects/system/composite_script_functions.h"
#include "objects/system/object_system.h"
#include "render/core/camera.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport_manager.h"

namespace CameraCutTrackTests
{

using ScriptTest::Name;

// Records the in-game cameras the scripts play, by name.
struct SPlayedCameras
{
	bool PlayIGCCam(Script::CStruct* params, Script::CScript*)
	{
		uint32_t name = 0;
		params->GetChecksum(ScriptTest::Name("name"), &name);
		played.push_back(name);
		return true;
	}
	std::vector<uint32_t> played;
};
constexpr Script::SFunctionRow kPlayedCameraRows[] = {{"PlayIGCCam", Script::Member<&SPlayedCameras::PlayIGCCam>()}};

class CCutTrackWorld : public GameTest::CSongWorld, public TestSupport::SCameraObjects
{
public:
	CCutTrackWorld()
	{
		AddRows(Obj::CompositeScriptFunctionRows(), objects.CompositeFunctions());
		AddRows(Obj::CameraScriptFunctionRows(), objects.CameraFunctions());
		AddRows(Game::CCameraCuts::Rows(), cuts);
		AddRows(kPlayedCameraRows, igcCameras);
		registry.RegisterMemberFunctions(Script::kObjectClassKey, Obj::ObjectMemberTable(), table);
		registry.RegisterMemberFunctions(Script::kCompositeObjectClassKey, Obj::CompositeObjectMemberTable(), table);
		registry.RegisterMemberFunctions(Obj::kCameraComponentType, Obj::CCameraComponent::MemberTable(), table);
		manager = objects.CreateCompositeObjects();
		manager->RegisterComponent(Obj::kCameraComponentType, &Obj::CCameraComponent::Create, nullptr, "Camera");
		views.manager.CreateViewport(Crc::NameChecksum("bg_viewport"), 0, 0, nullptr);
		SetGlobal("camera_fov", "72.0");
		SetGlobal("song_state", "playing");
		content.Add("camera");
		content.Add("camera_cuts");
		content.Add("cameras_igc");
	}

	// The object whose camera the player's viewport shows, by name; "" when none.
	std::string Shown()
	{
		const Gfx::Camera* shown = views.manager.FindViewport(Crc::NameChecksum("bg_viewport"))->GetCamera();
		for (const char* name : {"zub_camera", "zub_cam_guitarist", "zub_cam_left", "zub_cam_side", "zub_cam_high"})
		{
			const Obj::CCameraComponent* component = Obj::GetCameraComponent(tracker.GetObject(Name(name)));
			if (shown != nullptr && component != nullptr && component->GetCamera() == shown)
				return name;
		}
		return "";
	}

	Obj::CCompositeObjectManager* manager = nullptr;
	Mth::CRandom random;
	Game::CCameraCuts cuts{random};
	SPlayedCameras igcCameras;
	GameTest::COurScripts content{table};
};

// The song's first cut, at its start, is the high shot; each cut switches the player's viewport to its camera on the
// first frame at or after its time, and not before. The sweep cut plays the stage sweep's in-game camera once, at its
// time, and leaves the shot before it on the viewport for the movie manager to give back.
TEST(CameraCutTrack, EachCutSwitchesTheActiveCameraAtItsSongTime)
{
	CCutTrackWorld world;
	Script::RunScript(Name("zub_venue_camera"), nullptr);
	ASSERT_EQ(world.Shown(), "zub_camera");
	CFuncs::ResetSongTimer(0.0);
	Script::SpawnScript(Name("zub_camera_cuts"), nullptr, {});

	struct SAt
	{
		double ms;
		const char* shown;
	};
	const SAt track[] = {
	    {0.0, "zub_cam_high"},          {7990.0, "zub_cam_high"},       {8000.0, "zub_cam_guitarist"},
	    {13990.0, "zub_cam_guitarist"}, {14010.0, "zub_cam_left"},      {20000.0, "zub_cam_side"},
	    {24000.0, "zub_cam_guitarist"}, {25000.0, "zub_cam_guitarist"}, {30000.0, "zub_cam_high"},
	    {36000.0, "zub_cam_high"},
	};
	for (const SAt& at : track)
	{
		CFuncs::ResetSongTimer(at.ms / 1000.0);
		Script::UpdateSpawnedScripts();
		EXPECT_EQ(world.Shown(), at.shown) << at.ms;
		EXPECT_EQ(world.igcCameras.played.size(), at.ms >= 25000.0 ? 1u : 0u) << at.ms;
	}
	ASSERT_EQ(world.igcCameras.played.size(), 1u);
	EXPECT_EQ(world.igcCameras.played[0], Name("zub_stage_sweep"));
	EXPECT_NE(world.tracker.GetObject(Name("zub_cam_side")), nullptr) << "the cameras were made";
}

} // namespace CameraCutTrackTests
