// The engine's factories: what is not built (models, geoms, model meshes) answers null and says so once per kind,
// and a destroy takes null but refuses what it cannot have made; texture dictionaries are the texture owner's, and
// the sprite dictionary is made once.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "engine_rig.h"
#include "log_capture.h"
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
		EXPECT_EQ(rig.engine.sCreateGeom(pass == 0), nullptr);
		const uint8_t image[4] = {};
		EXPECT_EQ(rig.engine.sLoadMesh(7, image), nullptr);
	}
	EXPECT_EQ(log.Lines().size(), 3u);
	EXPECT_TRUE(log.Contains("models: not built in this version"));
	EXPECT_TRUE(log.Contains("geometry: not built in this version"));
	EXPECT_TRUE(log.Contains("model meshes: not built in this version"));

	EXPECT_TRUE(rig.engine.sDestroyModel(nullptr));
	EXPECT_TRUE(rig.engine.sDestroyGeom(nullptr));
	EXPECT_TRUE(rig.engine.sDestroyMesh(nullptr));
	EXPECT_TRUE(rig.engine.sUnloadMesh(nullptr));
	// Nothing of these kinds can exist, so anything else is a caller's mistake and is not deleted.
	int notAModel = 0;
	EXPECT_FALSE(rig.engine.sDestroyModel(reinterpret_cast<Vyn::CModel*>(&notAModel)));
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
