// Our venue's left amp as the game brings it up: a composite object at the place the club's node array gives it,
// carrying a Model component whose "model" names the amp's model file. The component's model makes its geom over the
// amp's model geometry (built from its glTF by our scene tool and loaded with our material library), and the
// component's update hands the object's display matrix to the geom's render instance. Drawn on the OpenGL device from
// 3 m in front of the amp at its middle height, the middle of the picture is the grille lit from the front, and the
// place the amp would stand without the object's matrix stays the clear colour. Skip where no OpenGL context can be
// made.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../composite/composite_test_util.h"
#include "core/crc.h"
#include "gltf_scene.h"
#include "objects/components/model_component.h"
#include "objects/composite/null_services.h"
#include "render/platform/bvs_query.h"
#include "render/scene/geom.h"
#include "render/scene/instance_lists.h"
#include "render/scene/model.h"
#include "render/scene/model_geometry.h"
#include "render/scene/null_services.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "scene_build.h"
#include "scene_draw_gl.h"

namespace ModelComponentGlTests
{

using namespace GlDeviceFixture;
using CompositeTest::Name;

// The objects' models: platform models whose geoms draw through render instances, and one model file, the amp.
class CAmpModels final : public Obj::IObjectModels, public Vyn::IModelAssets
{
public:
	explicit CAmpModels(Vyn::CModelGeometry& amp) : m_amp(amp) {}
	Vyn::CModel* CreateModel() override { return new Vyn::CXboxModel(m_services); }
	void DestroyModel(Vyn::CModel* model) override { delete model; }
	float FrameTime() override { return 1.0f / 60.0f; }

	Vyn::CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle&) override
	{
		return name == Crc::GenerateChecksumValue("models\\z_club\\amp.mdl") ? &m_amp : nullptr;
	}
	void* GetResource(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	Vyn::CTexture* GetTexture(uint32_t, Ass::CAssetHandle&) override { return nullptr; }

private:
	Vyn::CModelGeometry& m_amp;
	Vyn::CModelGeoms m_geoms;
	Vyn::CModelGeometryInfo m_info;
	Vyn::CNullModelLightsTable m_lights;
	Vyn::CDictTextureReplacer m_textures;
	Vyn::CNullModelCollRefs m_collision;
	Vyn::SModelServices m_services{m_geoms, *this, m_info, m_lights, m_textures, m_collision};
};

class ModelComponentOnGl : public SceneDrawGl
{
protected:
	void TearDown() override
	{
		// Everything that holds device resources goes before the device: the objects (their models' geoms and
		// instances) first.
		m_world.reset();
		m_models.reset();
		ReleaseDrawing();
	}

	std::unique_ptr<CAmpModels> m_models;
	Obj::SNullObjectServices m_nulls;
	std::unique_ptr<CompositeTest::CCompositeWorld> m_world;
};

TEST_F(ModelComponentOnGl, TheVenueAmpDrawsLitAtItsPlaceThroughItsComponent)
{
	constexpr uint32_t kSize = 32;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::string why;
	std::vector<uint8_t> modelFile;
	ASSERT_TRUE(BuildGltfModel(ZUB_PROP_GLTF, modelFile, why)) << why;
	ASSERT_TRUE(StartDrawing(kSize, why)) << why;
	ASSERT_TRUE(LoadModel(modelFile, why)) << why;

	// The club's left amp: a GameObject at (-4, 0, -3) whose Model component loads "z_club\amp.mdl".
	m_models = std::make_unique<CAmpModels>(*m_geometry);
	Obj::SObjectServices nulls = m_nulls.Services();
	m_world = std::make_unique<CompositeTest::CCompositeWorld>(
	    true, Obj::SObjectServices{nulls.view, nulls.physics, nulls.feelers, nulls.lights, nulls.screenElements,
	                               nulls.skeletons, nulls.cameras, *m_models});
	m_world->manager.RegisterComponent(Obj::kModelComponentType, &Obj::CModelComponent::Create, nullptr, "Model");
	Obj::CCompositeObject* object = m_world->manager.CreateEmptyCompositeObject();
	object->SetPos(Mth::Vector(-4.0f, 0.0f, -3.0f, 1.0f));
	Script::CStruct structure;
	structure.AddChecksum(Name("component"), Obj::kModelComponentType);
	structure.AddString(Name("model"), "z_club\\amp.mdl");
	auto* component = static_cast<Obj::CModelComponent*>(object->CreateComponent(&structure, nullptr));
	ASSERT_NE(component, nullptr);
	object->Finalize();
	ASSERT_EQ(component->GetModel()->GetNumGeoms(), 1);
	component->Update();
	auto* geom = dynamic_cast<Vyn::CPlatGeom*>(component->GetModel()->GetGeomByIndex(0));
	ASSERT_NE(geom, nullptr);
	ASSERT_NE(geom->GetInstance(), nullptr);
	Vyn::sBvsListEntry found{static_cast<Vyn::IBvsInstance*>(geom->GetInstance()), nullptr};

	// In front of the placed amp, 3 m out at its middle height.
	Vyn::CRenderCore::SCameraSetup setup;
	setup.position = Mth::Vector(-4.0f, 0.6f, 0.0f, 1.0f);
	setup.fieldOfView = 60.0f;
	const std::vector<Rgba> pixels =
	    DrawFrame(setup, kSize,
	              [&](DrawingSink& sink)
	              { EXPECT_EQ(m_instanceLists->ListInto(sink, 0xFF, &found), m_geometry->GetMeshList().size()); });
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();

	// Rows come top first. The grille (0.30 grey) shows lit to about 0.7 of it on its front face; above the amp
	// and off to the side it is the clear colour.
	const SPixelWant expected[] = {
	    {"the grille", kSize / 2, kSize / 2, {54, 54, 54, 255}},
	    {"beside the amp", 1, kSize / 2, kBlack},
	    {"above the amp", kSize / 2, 1, kBlack},
	};
	ExpectPixels(pixels, kSize, expected, 8);
}

} // namespace ModelComponentGlTests
