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

#include "../../host/gl_device_fixture.h"
#include "gltf_scene.h"
#include "render/platform/bvs_query.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render/scene/instance_lists.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "scene_build.h"

namespace ModelDrawGlTests
{

using namespace GlDeviceFixture;

// Draws what is listed at once in the material pass, as the node lists' draw half would.
struct DrawingSink final : Vyn::ISceneMeshSink
{
	bool AddMesh(Vyn::IListMesh& mesh, Vyn::IListMaterial& material) override
	{
		mesh.Draw(material, 0);
		return true;
	}
};

class ModelOnGl : public GlDevice
{
protected:
	void TearDown() override
	{
		// Everything that holds device resources goes before the device.
		m_instance.reset();
		m_geometry.reset();
		m_lists.reset();
		m_draw.reset();
		m_binder.reset();
		m_queries.reset();
		m_rig.reset();
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<VynXenon::COcclusionQueries> m_queries;
	VynXenon::CTextureSetPool m_pool;
	std::unique_ptr<Vyn::CMaterialBinder> m_binder;
	std::unique_ptr<VynXenon::CMeshDraw> m_draw;
	std::unique_ptr<Vyn::CInstanceLists> m_lists;
	std::unique_ptr<Vyn::CXboxMesh> m_geometry;
	std::unique_ptr<Vyn::CRenderInstance> m_instance;
};

TEST_F(ModelOnGl, TheAmpDrawsLitWhereItsInstancePlacesIt)
{
	constexpr uint32_t kSize = 32;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::string why;
	SceneTool::SScene amp;
	ASSERT_TRUE(SceneTool::ReadGltfScene(ZUB_PROP_GLTF, amp, why)) << why;
	std::vector<uint8_t> modelFile;
	ASSERT_TRUE(SceneTool::BuildModelFile(amp, modelFile, why)) << why;

	m_rig = std::make_unique<TestSupport::BuiltinShaderRig>(*m_device, TestSupport::ScreenCaps(kSize, kSize));
	m_rig->core.SetDeviceStateDefaults();
	std::vector<uint8_t> library;
	ASSERT_TRUE(TestSupport::ReadLibrary(library)) << ZUB_MATERIAL_LIBRARY;
	ASSERT_TRUE(m_rig->library.LoadImage(library, why)) << why;
	m_rig->builtins.InitBuiltinShaders();
	m_queries = std::make_unique<VynXenon::COcclusionQueries>(*m_device);
	m_binder = std::make_unique<Vyn::CMaterialBinder>(m_rig->passes, m_pool);
	m_draw = std::make_unique<VynXenon::CMeshDraw>(VynXenon::SMeshDrawServices{
	    .core = m_rig->core, .binder = *m_binder, .builtins = m_rig->builtins, .queries = *m_queries});
	m_lists = std::make_unique<Vyn::CInstanceLists>(
	    Vyn::SSceneListServices{.core = m_rig->core, .binder = *m_binder, .draw = *m_draw});

	VynXenon::CNullMeshLightSets lightSets;
	Vyn::CLibraryEffects effects(m_rig->library);
	const Vyn::SSceneServices services{{*m_device, *m_queries, lightSets}, m_rig->formats, effects};
	Core::SImageError error;
	m_geometry = Vyn::CXboxMesh::Load(0x1234, modelFile, {}, services, 0, error);
	ASSERT_NE(m_geometry, nullptr) << error.Describe();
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
	m_rig->core.SetDrawCameraTransforms(setup);
	m_rig->core.SetDrawViewport(0, 0, kSize, kSize, 0, 1);
	m_device->BeginScene();
	m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
	DrawingSink sink;
	EXPECT_EQ(m_lists->ListInto(sink, 0xFF, &found), m_geometry->GetMeshList().size());
	m_device->EndScene();
	const SurfaceHandle back = m_device->GetBackBuffer();
	const std::vector<Rgba> pixels = Read(back, kSize, kSize);
	m_device->Release(back);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();

	// Rows come top first. The grille (0.30 grey) shows shaded to about 0.7 on its front face; the amp's own
	// origin, a metre to the left, and the corners are the clear colour.
	const auto at = [&](uint32_t x, uint32_t y) { return pixels[y * kSize + x]; };
	const struct
	{
		const char* what;
		uint32_t x, y;
		Rgba want;
	} expected[] = {
	    {"the grille", kSize / 2, kSize / 2, {54, 54, 54, 255}},
	    {"the unplaced origin", 5, kSize / 2, kBlack},
	    {"above the amp", kSize / 2, 1, kBlack},
	};
	for (const auto& e : expected)
		EXPECT_TRUE(Near(at(e.x, e.y), e.want, 8)) << e.what << ": " << Show(at(e.x, e.y));
}

} // namespace ModelDrawGlTests
