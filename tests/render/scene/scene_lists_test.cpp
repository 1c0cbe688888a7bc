// Loaded scenes listed into a viewport and drawn on the recording device: every drawable mesh of a scene that is on
// draws its indexed primitives; a sector switched off, a mesh the viewport does not see and a scene switched off
// draw nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "render/platform/material_bind.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/scene.h"
#include "render/scene/scene_lists.h"
#include "render_rig.h"
#include "scene_test_image.h"

namespace SceneListsTests
{

// Draws what is listed at once, as the node lists' draw half would.
struct DrawingSink final : Vyn::ISceneMeshSink
{
	bool AddMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial& material) override
	{
		mesh.Draw(material, 0);
		return true;
	}
};

struct ListsFixture : RenderTestSupport::MadeDevice, TestSupport::EffectPassRig
{
	ListsFixture() : EffectPassRig(made.device, TestSupport::Df24Caps(64, 48)), binder(passes, pool)
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		made.device.BeginScene();
		// The shaders a bound material would set: the scene's materials here have no effect.
		const uint8_t blob[] = {1, 2, 3, 4};
		made.device.SetVertexShader(made.device.CreateVertexShader(blob));
		made.device.SetPixelShader(made.device.CreatePixelShader(blob));
	}
	~ListsFixture()
	{
		made.device.EndScene();
		// Nothing the draws did was refused by the device.
		EXPECT_TRUE(made.messages.lines.empty()) << made.messages.lines.front();
	}

	std::unique_ptr<Vyn::CXboxScene> Parse()
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({0x1234});
		for (uint32_t name : {0x10u, 0x20u})
		{
			SceneTestImage::SSectorImage sector;
			sector.name = name;
			MeshTestImage::SMeshImage mesh;
			mesh.vertexWords = MeshTestImage::NumberedVertices(4);
			mesh.indices = {0, 1, 2, 3};
			sector.meshes = {mesh, mesh};
			desc.sectors.push_back(sector);
		}
		Core::SImageError error;
		auto scene = Vyn::CXboxScene::Parse(SceneTestImage::WriteSceneImage(desc), {}, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		return scene;
	}
	// The strips drawn since the last call.
	size_t Drawn()
	{
		const size_t count = made.device.GetEvents(Host::DeviceCall::DrawIndexed).size();
		made.device.ClearEvents();
		return count;
	}

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};
	Vyn::CSceneLists lists{{core, binder}};
	DrawingSink sink;
};

TEST(SceneLists, OnlyMeshesOfSectorsAndScenesThatAreOnAreDrawn)
{
	ListsFixture fixture;
	auto scene = fixture.Parse();
	ASSERT_NE(scene, nullptr);
	fixture.lists.AddScene(*scene);
	fixture.Drawn();

	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 4u);
	EXPECT_EQ(fixture.Drawn(), 4u);

	// A sector switched off: its two meshes are not drawn; on again, they are.
	scene->GetSector(0x20)->SetActive(false);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 2u);
	EXPECT_EQ(fixture.Drawn(), 2u);
	scene->GetSector(0x20)->SetActive(true);

	// A viewport that does not see the sector's meshes.
	scene->GetSector(0x10)->SetVisibility(0x2);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x1), 2u);
	EXPECT_EQ(fixture.Drawn(), 2u);

	// The whole scene switched off, then taken out of the lists.
	scene->SetActive(false);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 0u);
	scene->SetActive(true);
	fixture.lists.RemoveScene(*scene);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 0u);
	EXPECT_EQ(fixture.Drawn(), 0u);
}

TEST(SceneLists, AMeshDrawsItsStreamsAndIndices)
{
	ListsFixture fixture;
	auto scene = fixture.Parse();
	ASSERT_NE(scene, nullptr);
	fixture.lists.AddScene(*scene);
	scene->GetSector(0x20)->SetActive(false);
	auto* geom = static_cast<Vyn::CPlatGeom*>(scene->GetSector(0x10)->GetGeometry());
	geom->GetMeshes()[1]->flags &= ~VynXenon::kMeshOn;
	fixture.Drawn();
	ASSERT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 1u);
	const auto draws = fixture.made.device.GetEvents(Host::DeviceCall::DrawIndexed);
	ASSERT_EQ(draws.size(), 1u);
	// A strip of four indices: two triangles from index 0.
	EXPECT_EQ(draws[0].words[0], static_cast<uint32_t>(Host::PrimitiveType::TriangleStrip));
	EXPECT_EQ(draws[0].words[3], 2u);
	// The streams are let go after the draw.
	EXPECT_FALSE(fixture.made.device.GetStreamSource(0).buffer);
}

// A retired scene is not listed again, and goes (with its buffers) only once the frames that listed it are drawn.
TEST(SceneLists, ARetiredSceneLivesUntilItsFramesAreDrawn)
{
	ListsFixture fixture;
	auto scene = fixture.Parse();
	ASSERT_NE(scene, nullptr);
	fixture.lists.AddScene(*scene);
	EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 4u);
	const size_t live = fixture.made.device.GetLiveResourceCount();
	fixture.lists.Retire(std::move(scene));
	EXPECT_EQ(fixture.lists.GetSceneCount(), 0u);
	for (uint32_t frame = 1; frame < 3; ++frame)
	{
		++fixture.core.Build().frameNumber;
		EXPECT_EQ(fixture.lists.ListInto(fixture.sink, 0x3d), 0u);
		EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), live) << frame;
	}
	++fixture.core.Build().frameNumber;
	fixture.lists.ListInto(fixture.sink, 0x3d);
	EXPECT_LT(fixture.made.device.GetLiveResourceCount(), live);
}

} // namespace SceneListsTests
