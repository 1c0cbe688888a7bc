// Our UI textures' package as the data build made it (pak/zub_ui.pak): linked, each texture a sprite element names
// (the highway strip, a gem, a HUD frame, a streak light named by its checksum, and the stand-in "sprite_missing"
// that a sprite element shows when its own texture is not loaded) is an image asset under that name, handed to the
// render side as a texture record.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "core/crc.h"
#include "packages/pak_man.h"

namespace UiPackageTests
{

// The render side's image calls: each image's name and size; every other kind makes nothing.
struct CImageRender final : Ass::IRenderAssets
{
	void* CreateImage(void*, uint32_t size, uint32_t name) override
	{
		images[name] = size;
		return &images;
	}
	void ReleaseImage(void*) override {}
	void* CreateTexDict(uint32_t, void*, uint32_t, bool, bool, bool) override { return nullptr; }
	void ReleaseTexDict(void*) override {}
	void* LoadScene(uint32_t, void*, uint32_t, std::span<void* const>, const Ass::SSceneOptions&) override
	{
		return nullptr;
	}
	void UnloadScene(void*) override {}
	void SetSceneActive(void*, bool) override {}
	void AddSceneCollision(void*, void*, uint32_t, bool) override {}
	void* LoadMesh(uint32_t, void*, uint32_t, std::span<void* const>) override { return nullptr; }
	void UnloadMesh(void*) override {}
	void SetMeshSceneActive(void*, bool) override {}
	void AddMeshCollision(void*, void*, uint32_t) override {}
	uint64_t GetPresentCount() override { return 0; }

	std::map<uint32_t, uint32_t> images;
};

TEST(UiPackage, TheTexturesSpritesNameAreImageAssets)
{
	std::ifstream file(std::filesystem::path(ZUB_DATA_DIR) / "pak/zub_ui.pak.xen", std::ios::binary);
	ASSERT_TRUE(file) << "the build makes pak/zub_ui.pak.xen";
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

	CImageRender render; // outlives the manager, which releases the images
	AssetTest::SManagerRig rig;
	rig.m_renderOwner = &render;
	rig.MakeManager();
	PakMan::CPakLoader loader;
	loader.SetAssetManager(&rig.Manager());
	PakMan::SPakImage image{bytes.data(), bytes.size()};
	std::string why;
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
	EXPECT_GT(loader.LinkEntries(0, image, nullptr, nullptr, 0, 0, true), 0);

	const uint32_t names[] = {Crc::GenerateChecksumValue("highway"), Crc::GenerateChecksumValue("gem_green"),
	                          Crc::GenerateChecksumValue("hud_score_frame"), 0xb2f82657,
	                          Crc::GenerateChecksumValue("sprite_missing")};
	for (const uint32_t name : names)
	{
		SCOPED_TRACE(name);
		const Ass::CAsset* asset = rig.Manager().FindAsset(name);
		ASSERT_NE(asset, nullptr);
		EXPECT_EQ(asset->GetType(), Ass::AssetType::kImage);
		ASSERT_TRUE(render.images.contains(name));
		// One texture record and its DDS image: more than the 40-byte record.
		EXPECT_GT(render.images[name], 40u);
	}
}

} // namespace UiPackageTests
