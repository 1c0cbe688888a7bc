// A model drawn on the OpenGL device through its render instance: our amp prop, built from its glTF by our scene
// tool as a rigid model file and loaded as a model geometry with our material library, is placed by the instance's
// world matrix one metre to the right and listed as a viewport's query would find it. Seen from the front at the
// amp's middle height, the middle of the picture is the grille in its vertex colour shaded by the light from the
// front, and where the amp would stand without its matrix is the clear colour. Skip where no OpenGL context can be
// made.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gltf_scene.h"
#include "render/platform/bvs_query.h"
#include "render/scene/instance_lists.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "scene_build.h"
#include "scene_draw_gl.h"

namespace ModelDrawGlTests
{

using namespace GlDeviceFixture;

class ModelOnGl : public SceneDrawGl
{
protected:
	void TearDown() override
	{
		// Everything that holds device resources goes before the device.
		m_instance.reset();
		ReleaseDrawing();
	}

	std::unique_ptr<Vyn::CRenderInstance> m_instance;
};

TEST_F(ModelOnGl, TheAmpDrawsLitWhereItsInstancePlacesIt)
{
	constexpr uint32_t kSize = 32;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::string why;
	std::vector<uint8_t> modelFile;
	ASSERT_TRUE(BuildGltfModel(ZUB_PROP_GLTF, modelFile, why)) << why;
	ASSERT_TRUE(StartDrawing(kSize, why)) << why;
	ASSERT_TRUE(LoadModel(modelFile, why)) << why;
	ASSERT_FALSE(m_geometry->GetMeshList().empty());

	// One metre to the right of the model's origin.
	Mth::Matrix world;
	world.Ident();
	world[3] = Mth::Vector(1.0f, 0.0f, 0.0f, 1.0f);
	m_instance = std::make_unique<Vyn::CRenderInstance>(m_geometry->GetMeshList(), m_geometry->GetBox(), world, 0,
	                                                    nullptr, 0, nullptr);
	Vyn::sBvsListEntry found{static_cast<Vyn::IBvsInstance*>(m_instance.get()), nullptr};

	// In front of the placed amp, 3 m out at its middle height.
	Vyn::CRenderCore::SCameraSetup setup;
	setup.position = Mth::Vector(1.0f, 0.6f, 3.0f, 1.0f);
	setup.fieldOfView = 60.0f;
	const std::vector<Rgba> pixels =
	    DrawFrame(setup, kSize,
	              [&](DrawingSink& sink)
	              { EXPECT_EQ(m_instanceLists->ListInto(sink, 0xFF, &found), m_geometry->GetMeshList().size()); });
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();

	// Rows come top first. The grille (0.30 grey) shows shaded to about 0.7 on its front face; the amp's own
	// origin, a metre to the left, and the corners are the clear colour.
	const SPixelWant expected[] = {
	    {"the grille", kSize / 2, kSize / 2, {54, 54, 54, 255}},
	    {"the unplaced origin", 5, kSize / 2, kBlack},
	    {"above the amp", kSize / 2, 1, kBlack},
	};
	ExpectPixels(pixels, kSize, expected, 8);
}

} // namespace ModelDrawGlTests
