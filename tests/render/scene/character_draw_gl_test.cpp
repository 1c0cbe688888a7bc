// Our guitarist drawn on the OpenGL device: its model file and skeleton file, built from its glTF by our scene tool,
// are loaded as a model geometry and a skeleton; a render instance over the model is skinned by the skeleton's
// matrices into the skinning buffer and drawn from it as a viewport's query would find it. Seen from the front at
// chest height, the middle of the picture is the shirt in its vertex colour; with every bone moved a metre to the
// right the middle is the clear colour and the shirt is where the bones took it. Skip where no OpenGL context can
// be made.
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
#include "render/scene/scene.h"
#include "render/scene/skeleton.h"
#include "render/scene/skinning.h"
#include "scene_build.h"
#include "scene_draw_gl.h"
#include "skeleton_build.h"

namespace CharacterDrawGlTests
{

using namespace GlDeviceFixture;

class CharacterOnGl : public SceneDrawGl
{
protected:
	void TearDown() override
	{
		// Everything that holds device resources goes before the device.
		m_instance.reset();
		ReleaseModel();
		m_skinning.reset();
		ReleaseDrawing();
	}

	std::unique_ptr<Vyn::CSkinningBuffer> m_skinning;
	std::unique_ptr<Vyn::CRenderInstance> m_instance;
};

TEST_F(CharacterOnGl, TheGuitaristDrawsWhereItsBonesPutIt)
{
	constexpr uint32_t kSize = 32;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::string why;
	SceneTool::SScene source;
	ASSERT_TRUE(SceneTool::ReadGltfScene(ZUB_GUITARIST_GLTF, source, why)) << why;
	std::vector<uint8_t> modelFile;
	std::vector<uint8_t> skeletonFile;
	ASSERT_TRUE(SceneTool::BuildModelFile(source, modelFile, why)) << why;
	ASSERT_TRUE(SceneTool::BuildSkeletonFile(source.bones, skeletonFile, why)) << why;
	Gfx::CSkeletonData data;
	Core::SImageError error;
	ASSERT_TRUE(data.Load(skeletonFile, false, error)) << error.Describe();
	Gfx::CSkeleton skeleton(data);

	ASSERT_TRUE(StartDrawing(kSize, why)) << why;
	m_skinning = std::make_unique<Vyn::CSkinningBuffer>(*m_device);
	ASSERT_TRUE(LoadModel(modelFile, why, m_skinning.get())) << why;
	m_instance = std::make_unique<Vyn::CRenderInstance>(m_geometry->GetMeshList(), m_geometry->GetBox(), Mth::Matrix(),
	                                                    static_cast<uint32_t>(skeleton.GetBoneCount()),
	                                                    skeleton.GetMatrices().data(), 0, nullptr);
	ASSERT_TRUE(m_instance->IsSkinned());
	Vyn::sBvsListEntry found{static_cast<Vyn::IBvsInstance*>(m_instance.get()), nullptr};

	// In front of the guitarist, 3 m out at its chest's height.
	Vyn::CRenderCore::SCameraSetup setup;
	setup.position = Mth::Vector(0.0f, 1.35f, 3.0f, 1.0f);
	setup.fieldOfView = 60.0f;
	const auto draw = [&]
	{
		// A frame of its own: an instance is skinned once a frame.
		++m_rig->core.Build().frameNumber;
		const Vyn::sBvsListEntry* const lists[] = {&found};
		m_instanceLists->SkinFound(lists);
		return DrawFrame(setup, kSize,
		                 [&](DrawingSink& sink) { EXPECT_EQ(m_instanceLists->ListInto(sink, 0xFF, &found), 1u); });
	};
	// The shirt (0.15, 0.15, 0.18) lit from the front (0.7).
	const Rgba shirt{27, 27, 32, 255};
	const auto at = [&](const std::vector<Rgba>& pixels, uint32_t x, uint32_t y) { return pixels[y * kSize + x]; };

	const std::vector<Rgba> bind = draw();
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
	EXPECT_TRUE(Near(at(bind, kSize / 2, kSize / 2), shirt, 8)) << Show(at(bind, kSize / 2, kSize / 2));
	EXPECT_TRUE(Near(at(bind, 2, kSize / 2), kBlack, 8)) << Show(at(bind, 2, kSize / 2));

	// Every skinning matrix moves a metre to the right (about 9 pixels at 3 m with a 60-degree view).
	for (int bone = 0; bone < skeleton.GetBoneCount(); ++bone)
	{
		Mth::Matrix moved;
		moved[3] = Mth::Vector(1.0f, 0.0f, 0.0f, 1.0f);
		skeleton.SetBoneMatrixByIndex(bone, moved);
	}
	const std::vector<Rgba> movedPixels = draw();
	EXPECT_TRUE(Near(at(movedPixels, kSize / 2, kSize / 2), kBlack, 8)) << Show(at(movedPixels, kSize / 2, kSize / 2));
	EXPECT_TRUE(Near(at(movedPixels, kSize / 2 + 9, kSize / 2), shirt, 8))
	    << Show(at(movedPixels, kSize / 2 + 9, kSize / 2));
}

} // namespace CharacterDrawGlTests
