// The engine's factories: models made over the model services (none without them), destroyed only when the engine
// made them; model meshes loaded by the scene manager (none without one, said once) and unloaded only when it loaded
// them; a destroy takes null; texture dictionaries are the texture owner's, and the sprite dictionary is made once.
// The engine's geoms are driven with a scene in model_instance_test.cpp.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "engine_rig.h"
#include "log_capture.h"
#include "render/scene/model.h"
#include "render/scene/null_services.h"
#include "render/scene/texture_system.h"

namespace EngineFactoriesTests
{

struct NoFiles final : Vyn::ITextureFiles
{
	bool ReadWhole(const char*, std::vector<uint8_t>& bytes) override
	{
		bytes.clear();
		return false;
	}
};

struct NoSources final : Vyn::IOverrideSources
{
	Vyn::CTexture* FindOverrideTexture(uint32_t, uint32_t) override { return nullptr; }
	Vyn::CViewport* FindViewport(uint32_t) override { return nullptr; }
	Host::TextureHandle GetViewportTexture(Vyn::CViewport&) override { return {}; }
};

TEST(EngineFactories, UnbuiltKindsAnswerNullAndSaySoOncePerKind)
{
	EngineRig::Rig rig;
	LogTest::CLogCapture log;
	for (int pass = 0; pass < 2; ++pass)
	{
		EXPECT_EQ(rig.engine.sCreateModel(pass == 0), nullptr);
		const uint8_t image[4] = {};
		EXPECT_EQ(rig.engine.sLoadMesh(7, image), nullptr);
	}
	EXPECT_EQ(log.Lines().size(), 2u);
	EXPECT_TRUE(log.Contains("models: not started"));
	EXPECT_TRUE(log.Contains("model meshes: not started"));

	EXPECT_TRUE(rig.engine.sDestroyModel(nullptr));
	EXPECT_TRUE(rig.engine.sDestroyGeom(nullptr));
	EXPECT_TRUE(rig.engine.sDestroyMesh(nullptr));
	EXPECT_TRUE(rig.engine.sUnloadMesh(nullptr));
}

TEST(EngineFactories, ModelsAreMadeOverTheModelServicesAndOnlyThoseAreDestroyed)
{
	Vyn::CNullModelGeomFactory geoms;
	Vyn::CNullModelAssets assets;
	Vyn::CNullModelGeometryInfo info;
	Vyn::CNullModelLightsTable lights;
	Vyn::CDictTextureReplacer textures;
	Vyn::CNullModelCollRefs collision;
	const Vyn::SEngineModelServices models{assets, info, lights, textures, collision};
	EngineRig::Rig rig;
	// An engine over the rig's parts, now with model services.
	const Vyn::SEngineServices services{.device = rig.made.device,
	                                    .frames = rig.frames,
	                                    .values = rig.values,
	                                    .sprites = rig.sprites,
	                                    .polys = rig.polys,
	                                    .clock = rig.clock,
	                                    .settings = rig.settings,
	                                    .fxMaterials = rig.fx,
	                                    .models = &models};
	Vyn::CEngine engine(services);

	Vyn::CModel* model = engine.sCreateModel(false);
	ASSERT_NE(model, nullptr);
	EXPECT_EQ(model->GetRenderMode(), Vyn::kRenderModeNone);
	EXPECT_EQ(model->GetBoundingSphere(), Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f)); // the platform model's answer
	Vyn::CModel* other = engine.sCreateModel(true);
	ASSERT_NE(other, nullptr);

	LogTest::CLogCapture log;
	// A model the engine did not make is refused, not deleted.
	const Vyn::SModelServices own{geoms, assets, info, lights, textures, collision};
	Vyn::CXboxModel foreign(own);
	EXPECT_FALSE(engine.sDestroyModel(&foreign));
	EXPECT_TRUE(log.Contains("not a model of this engine"));
	EXPECT_TRUE(engine.sDestroyModel(model));
	EXPECT_FALSE(engine.sDestroyModel(model));
	EXPECT_TRUE(engine.sDestroyModel(other));
}

TEST(EngineFactories, DictionariesAreTheTextureOwnersAndTheSpriteOneIsMadeOnce)
{
	// The texture owner is made first so that it outlives the engine's sprite dictionary.
	RenderTestSupport::MadeDevice device;
	NoFiles files;
	NoSources sources;
	Vyn::CTextureSystem textures(Vyn::STextureServices{device.made.device, files}, sources);
	EngineRig::Rig rig;

	std::unique_ptr<Vyn::CXboxTexDict> made = rig.engine.sCreateTexDict(textures, 0x1234u);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->GetName(), 0x1234u);

	EXPECT_EQ(rig.engine.sGetSpriteTexDict(), nullptr);
	ASSERT_TRUE(rig.engine.sCreateSpriteTexDict(textures));
	Vyn::CXboxTexDict* sprite = rig.engine.sGetSpriteTexDict();
	ASSERT_NE(sprite, nullptr);
	EXPECT_EQ(sprite->GetName(), Crc::NameChecksum("sprite"));
	ASSERT_TRUE(rig.engine.sCreateSpriteTexDict(textures));
	EXPECT_EQ(rig.engine.sGetSpriteTexDict(), sprite);
}

} // namespace EngineFactoriesTests
