// Image and texture-dictionary assets over the texture owner: dictionaries made from package bytes and released by
// reference, images made and released, refused bytes that make nothing, and the texture script functions working
// on real image assets.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "asset_fakes.h"
#include "assets/asset_services.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "render/platform/tex_dict.h"
#include "render/scene/texture_assets.h"
#include "render/scene/texture_script_functions.h"
#include "render/scene/texture_system.h"

namespace TextureAssetsTests
{

using Crc::NameChecksum;
using RenderTestSupport::Entry;
using RenderTestSupport::FlatDds;
using RenderTestSupport::PixelDds;

// Carries package bytes through the asset layer down to a recording device, and judges ownership
// by how many device resources are still live afterwards. Rig stacks the layers: device and
// in-memory files under the texture owner, the asset layer on top. Create calls return an untyped
// pointer, which is also what the matching release takes; the tests cast it back to look inside.
// FunctionRig puts the same stack behind an asset manager, so that script functions find textures
// by asset id instead of by pointer.
struct NoSources final : Vyn::IOverrideSources
{
	Vyn::CTexture* FindOverrideTexture(uint32_t, uint32_t) override { return nullptr; }
	Vyn::CViewport* FindViewport(uint32_t) override { return nullptr; }
	Host::TextureHandle GetViewportTexture(Vyn::CViewport&) override { return {}; }
};

// Member order matters: textures is built from made, files and sources, and assets from textures.
// Destruction runs in reverse, so the asset layer goes before the owner, and the owner before the
// device.
struct Rig
{
	RenderTestSupport::RecordingDevice made;
	RenderTestSupport::MemoryFiles files;
	NoSources sources;
	Vyn::CTextureSystem textures{{made.device, files}, sources};
	Vyn::CTextureAssets assets{textures, Ass::NullRenderAssets()};
};

std::vector<uint8_t> TwoTextureDictionary()
{
	return ZubTex::WriteTexDict(std::vector<ZubTex::STextureEntry>{
	    Entry(NameChecksum("sustain_lit"), FlatDds(4, 4, 0xFF00FF00, Host::kFormatDXT1), 1),
	    Entry(NameChecksum("sustain_dim"), FlatDds(4, 4, 0xFF004000, Host::kFormatDXT1), 1)});
}

// The entry's own name is 0: an image asset is named by the id given to CreateImage, as the
// "title" check shows. The 16 copies of pixel fill the 4 x 4 image.
std::vector<uint8_t> SingleImage(uint32_t pixel)
{
	return ZubTex::WriteSingleImage(Entry(0, PixelDds(4, 4, std::vector<uint32_t>(16, pixel))));
}

TEST(TextureAssets, DictionariesComeFromBytesAndGoWithTheirLastReference)
{
	Rig rig;
	EXPECT_TRUE(rig.assets.HasLoader("TexDict"));
	EXPECT_TRUE(rig.assets.HasLoader("Image"));
	EXPECT_FALSE(rig.assets.HasLoader("Scene"));

	std::vector<uint8_t> image = TwoTextureDictionary();
	void* made = rig.assets.CreateTexDict(NameChecksum("zub_ui"), image.data(), static_cast<uint32_t>(image.size()),
	                                      true, false, false);
	ASSERT_NE(made, nullptr);
	auto* dictionary = static_cast<Vyn::CTexDict*>(made);
	EXPECT_EQ(dictionary->GetName(), NameChecksum("zub_ui"));
	EXPECT_NE(dictionary->FindTexture(NameChecksum("sustain_lit")), nullptr);
	EXPECT_NE(dictionary->FindTexture(NameChecksum("sustain_dim")), nullptr);
	// One device texture for each of the two entries; this count is the baseline for the releases
	// below.
	EXPECT_EQ(rig.made.device.GetLiveResourceCount(), 2u);

	// A second holder keeps it through the first release; the last release deletes it and its device textures.
	dictionary->AddRef();
	rig.assets.ReleaseTexDict(made);
	EXPECT_EQ(rig.assets.GetDictionaryCount(), 1u);
	EXPECT_EQ(rig.made.device.GetLiveResourceCount(), 2u);
	rig.assets.ReleaseTexDict(made);
	EXPECT_EQ(rig.assets.GetDictionaryCount(), 0u);
	EXPECT_EQ(rig.made.device.GetLiveResourceCount(), 0u);
	// Releasing what is gone (or was never made here) changes nothing.
	rig.assets.ReleaseTexDict(made);
	rig.assets.ReleaseTexDict(nullptr);
}

TEST(TextureAssets, RefusedBytesMakeNothing)
{
	const std::vector<uint8_t> good = TwoTextureDictionary();
	std::vector<uint8_t> badCount = good;
	badCount[6] = 0xFF; // more records than the image holds
	// In order: no bytes, a cut at 20 bytes, before the records begin, the last 30 bytes missing,
	// and a full-length image with a false count.
	const std::vector<uint8_t> cases[] = {{},
	                                      std::vector<uint8_t>(good.begin(), good.begin() + 20),
	                                      std::vector<uint8_t>(good.begin(), good.end() - 30),
	                                      badCount};
	for (size_t i = 0; i < std::size(cases); ++i)
	{
		// A new rig and log for each case, so the zero counts and the log lines below cannot come
		// from an earlier case.
		Rig rig;
		std::vector<uint8_t> bytes = cases[i];
		LogTest::CLogCapture log;
		uint8_t none = 0;
		// data() of an empty vector may be null, and null is a separate case tested after the
		// loop. Pointing at a real byte makes this one "a valid address, size 0".
		void* data = bytes.empty() ? &none : bytes.data();
		EXPECT_EQ(rig.assets.CreateTexDict(7, data, static_cast<uint32_t>(bytes.size()), true, false, false), nullptr)
		    << i;
		// The same bytes go to the single-image reader too. Both calls come before the log checks,
		// which expect a refusal from each reader, carrying the id 7.
		EXPECT_EQ(rig.assets.CreateImage(data, static_cast<uint32_t>(bytes.size()), 7), nullptr) << i;
		EXPECT_TRUE(log.Contains("texture dictionary asset 0x00000007 refused")) << log.Text();
		EXPECT_TRUE(log.Contains("image asset 0x00000007")) << log.Text();
		EXPECT_EQ(rig.assets.GetDictionaryCount(), 0u);
		EXPECT_EQ(rig.assets.GetImageCount(), 0u);
		EXPECT_EQ(rig.made.device.GetLiveResourceCount(), 0u);
	}
	Rig rig;
	EXPECT_EQ(rig.assets.CreateTexDict(7, nullptr, 0, true, false, false), nullptr);
	EXPECT_EQ(rig.assets.CreateImage(nullptr, 0, 7), nullptr);
}

TEST(TextureAssets, ImagesAreKeptTexturesUntilReleased)
{
	Rig rig;
	std::vector<uint8_t> bytes = SingleImage(0xFF102030);
	void* made = rig.assets.CreateImage(bytes.data(), static_cast<uint32_t>(bytes.size()), NameChecksum("title"));
	ASSERT_NE(made, nullptr);
	auto* texture = static_cast<Vyn::CTexture*>(made);
	EXPECT_EQ(texture->GetName(), NameChecksum("title"));
	EXPECT_EQ(texture->GetWidth(), 4u);
	EXPECT_NE(texture->GetFlags() & Vyn::CTexture::kFlagKeep, 0u);
	// The texture has its own copy: the asset's bytes may go.
	bytes.assign(bytes.size(), 0);
	// The source bytes are zero by now, so reading 0xFF102030 back proves the pixels come from the
	// texture. The edit copy is made for this look and freed again before the release.
	ASSERT_TRUE(texture->MakeEditCopy());
	EXPECT_EQ(texture->GetPixels()[0], 0xFF102030u);
	texture->FreeEditCopy();
	EXPECT_EQ(rig.assets.GetImageCount(), 1u);
	rig.assets.ReleaseImage(made);
	EXPECT_EQ(rig.assets.GetImageCount(), 0u);
	EXPECT_EQ(rig.made.device.GetLiveResourceCount(), 0u);
}

// An asset manager whose render assets are ours, and the texture functions over it.
struct FunctionRig : AssetTest::SManagerRig
{
	FunctionRig()
	{
		// Set before MakeManager, so the manager is made with these render assets already in
		// place.
		m_renderOwner = &rig.assets;
		MakeManager();
		// functions was constructed while manager was still null, so it must look at this variable
		// when called instead of keeping the first value; the test below depends on that.
		manager = &Manager();
	}
	// The manager belongs to the base class, whose members are destroyed after rig. Without this
	// reset it would outlive the render assets it works on.
	~FunctionRig() { m_manager.reset(); }

	Rig rig;
	Ass::CAssMan* manager = nullptr;
	Vyn::CTextureScriptFunctions functions{manager};
	Script::CScript script;
};

TEST(TextureAssets, TextureFunctionsWorkOnImageAssets)
{
	FunctionRig rig;
	std::vector<uint8_t> red = SingleImage(0xFFFF0000);
	std::vector<uint8_t> blue = SingleImage(0xFF0000FF);
	const uint32_t source = NameChecksum("red");
	const uint32_t destination = NameChecksum("blue");
	ASSERT_FALSE(
	    rig.Manager()
	        .CreateAssetFromBuffer(source, Ass::AssetType::kImage, 0, red.data(), static_cast<uint32_t>(red.size()))
	        .IsEmpty());
	ASSERT_FALSE(rig.Manager()
	                 .CreateAssetFromBuffer(destination, Ass::AssetType::kImage, 0, blue.data(),
	                                        static_cast<uint32_t>(blue.size()))
	                 .IsEmpty());

	Script::CStruct loaded;
	loaded.AddChecksum(NameChecksum("id"), destination);
	EXPECT_TRUE(rig.functions.IsTextureLoaded(&loaded, &rig.script));

	Script::CStruct replace;
	replace.AddChecksum(NameChecksum("src"), source);
	replace.AddChecksum(NameChecksum("dest"), destination);
	// The pixels of "red" go into the texture of "blue": its first pixel turns from 0xFF0000FF to
	// 0xFFFF0000, while the asset is still found under the destination id.
	EXPECT_TRUE(rig.functions.ReplaceTexture(&replace, &rig.script));
	auto* texture = static_cast<Vyn::CTexture*>(rig.Manager().FindAsset(destination)->GetData());
	ASSERT_TRUE(texture->MakeEditCopy());
	EXPECT_EQ(texture->GetPixels()[0], 0xFFFF0000u);
	texture->FreeEditCopy();

	Script::CStruct unload;
	// UnloadTexture gets its id under key 0, that is without a parameter name, where
	// IsTextureLoaded above was given one named "id".
	unload.AddChecksum(0, destination);
	EXPECT_TRUE(rig.functions.UnloadTexture(&unload, &rig.script));
	EXPECT_FALSE(rig.functions.IsTextureLoaded(&loaded, &rig.script));
}

} // namespace TextureAssetsTests
