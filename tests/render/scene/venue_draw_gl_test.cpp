// Our venue drawn on the OpenGL device: the club's scene, built from its glTF by our scene tool and parsed with our
// material library, is listed like any loaded scene and each mesh draws itself through the mesh drawing. Seen from
// the audience at head height, the middle of the picture is the backdrop cloth in its shaded vertex colour and the
// lower edge the stage. Skip where no OpenGL context can be made.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gltf_scene.h"
#include "render/scene/scene.h"
#include "render/scene/scene_lists.h"
#include "scene_build.h"
#include "scene_draw_gl.h"

namespace VenueDrawGlTests
{

using namespace GlDeviceFixture;

class VenueOnGl : public SceneDrawGl
{
protected:
	void TearDown() override
	{
		// Everything that holds device resources goes before the device.
		m_scene.reset();
		m_lists.reset();
		ReleaseDrawing();
	}

	// Our venue's scene file, built from its glTF source by the scene tool.
	static void BuildVenue(std::vector<uint8_t>& sceneFile)
	{
		std::string why;
		SceneTool::SScene venue;
		ASSERT_TRUE(SceneTool::ReadGltfScene(ZUB_VENUE_GLTF, venue, why)) << why;
		ASSERT_TRUE(SceneTool::BuildSceneFile(venue, sceneFile, why)) << why;
	}

	// The scene of that file parsed and added to fresh scene lists (once drawing has started).
	void ListVenue(const std::vector<uint8_t>& sceneFile)
	{
		m_lists = std::make_unique<Vyn::CSceneLists>(ListServices());
		const Vyn::SSceneServices services = SceneServices();
		Core::SImageError error;
		m_scene = Vyn::CXboxScene::Parse(sceneFile, {}, services, error);
		ASSERT_NE(m_scene, nullptr) << error.Describe();
		m_lists->AddScene(*m_scene);
	}

	std::unique_ptr<Vyn::CSceneLists> m_lists;
	std::unique_ptr<Vyn::CXboxScene> m_scene;
};

TEST_F(VenueOnGl, TheClubDrawsItsBackdropAndStage)
{
	constexpr uint32_t kSize = 32;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::vector<uint8_t> sceneFile;
	ASSERT_NO_FATAL_FAILURE(BuildVenue(sceneFile));
	std::string why;
	ASSERT_TRUE(StartDrawing(kSize, why)) << why;
	ASSERT_NO_FATAL_FAILURE(ListVenue(sceneFile));

	// From the audience, 3.5 m up and 12 m out, looking at the stage.
	Vyn::CRenderCore::SCameraSetup setup;
	setup.position = Mth::Vector(0.0f, 3.5f, 12.0f, 1.0f);
	setup.fieldOfView = 60.0f;
	const std::vector<Rgba> pixels =
	    DrawFrame(setup, kSize, [&](DrawingSink& sink) { EXPECT_GT(m_lists->ListInto(sink, 0xFF), 0u); });
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();

	// Rows come top first. The backdrop cloth (0.12, 0.10, 0.30) and the stage's wood (0.55, 0.36, 0.20) show in
	// their vertex colours, shaded to about 0.7 on the faces seen from the front; above the backdrop is the club's
	// ceiling (0.13, 0.13, 0.15), its underside shaded to 0.45, where the clear colour would show through an open room.
	const SPixelWant expected[] = {
	    {"the ceiling above the backdrop", kSize / 2, 1, {15, 15, 17, 255}},
	    {"the backdrop", kSize / 2, kSize / 2, {21, 18, 54, 255}},
	    {"the stage", kSize / 2, kSize - 2, {98, 64, 36, 255}},
	};
	ExpectPixels(pixels, kSize, expected, 8);
}

// Lit by the club's key light (warm, straight down, reaching 7 m around a point 1 m in front of the stage's middle)
// over a dim ambient light: seen from above the audience, the stage's top is much brighter with the key light on
// than off, while the floor far out in the room, outside the key light's reach, looks the same either way.
TEST_F(VenueOnGl, TheKeyLightBrightensTheStageAndNothingOutsideItsRange)
{
	constexpr uint32_t kSize = 32;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::vector<uint8_t> sceneFile;
	ASSERT_NO_FATAL_FAILURE(BuildVenue(sceneFile));
	std::string why;
	ASSERT_TRUE(StartDrawing(kSize, why, false)) << why;
	ASSERT_NE(AddLight("Ambient", {0, 3, 4}, {0.25f, 0.25f, 0.25f}, 100.0f), nullptr);
	Vyn::CLight* key = AddLight("Directional", {0, 7, 1}, {1.0f, 0.8f, 0.6f}, 14.0f);
	ASSERT_NE(key, nullptr);
	ASSERT_NO_FATAL_FAILURE(ListVenue(sceneFile));

	// 7 m up (under the club's ceiling) and 12 m out, looking down at the stage's middle (30 degrees below the
	// horizon).
	Vyn::CRenderCore::SCameraSetup setup;
	setup.position = Mth::Vector(0.0f, 7.0f, 12.0f, 1.0f);
	setup.fieldOfView = 90.0f;
	const float pitch = std::atan2(7.0f, 12.0f);
	setup.orientation.Ident();
	setup.orientation[1] = Mth::Vector(0.0f, std::cos(pitch), -std::sin(pitch), 0.0f);
	setup.orientation[2] = Mth::Vector(0.0f, std::sin(pitch), std::cos(pitch), 0.0f);
	const auto draw = [&]
	{ return DrawFrame(setup, kSize, [&](DrawingSink& sink) { EXPECT_GT(m_lists->ListInto(sink, 0xFF), 0u); }); };
	const std::vector<Rgba> on = draw();
	m_lightFrames.frame = 2;
	m_lights.Enable(*key, false);
	const std::vector<Rgba> off = draw();
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();

	// Rows come top first: the stage's top in front of the riser, and the floor near the picture's lower edge.
	const Rgba stageOn = on[17 * kSize + kSize / 2], stageOff = off[17 * kSize + kSize / 2];
	const Rgba floorOn = on[27 * kSize + kSize / 2], floorOff = off[27 * kSize + kSize / 2];
	EXPECT_GT(stageOn.r, stageOff.r + 60) << Show(stageOn) << " against " << Show(stageOff);
	EXPECT_GT(stageOff.r, 0) << "the ambient light reaches the stage";
	EXPECT_TRUE(Near(floorOn, floorOff, 3)) << Show(floorOn) << " against " << Show(floorOff);
	EXPECT_GT(floorOff.r, 0) << "the floor is in the picture, lit by the ambient light";
}

} // namespace VenueDrawGlTests
