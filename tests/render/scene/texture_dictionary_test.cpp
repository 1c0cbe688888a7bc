// Texture dictionaries: images read into our own memory (counts and table bits checked against the image),
// textures that cannot be created left out, the name search with its factors and its "_auto32m0.png" retry,
// partial flushes, single images loaded, saved and loaded again, and the owner's dictionaries by name.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/tex_dict.h"
#include "render/scene/texture_script_functions.h"
#include "render/scene/texture_system.h"

namespace TextureDictionaryTests
{

using namespace RenderTestSupport;

// Builds dictionary and single-image files in memory, reads them through the texture classes, and
// compares what can be looked up with what the recording device still holds. The two can differ: a
// texture read as part of a dictionary's image leaves the lookup at once, but its device texture
// stays until the dictionary is destroyed, while an added one is freed when it is flushed. Most
// tests work on one CXboxTexDict over the services in Fixture. The last ones go through
// CTextureSystem, which finds dictionaries by name and counts their loads, and through the script
// function that asks it.
struct NoSources final : Vyn::IOverrideSources
{
	Vyn::CTexture* FindOverrideTexture(uint32_t, uint32_t) override { return nullptr; }
	Vyn::CViewport* FindViewport(uint32_t) override { return nullptr; }
	Host::TextureHandle GetViewportTexture(Vyn::CViewport&) override { return {}; }
};

// services is built from made and files, so it is declared after them. The tests create their
// dictionaries after the fixture, so these are destroyed while the device still exists.
struct Fixture
{
	RecordingDevice made;
	MemoryFiles files;
	Vyn::STextureServices services{made.device, files};
};

std::vector<uint8_t> Dictionary(const std::vector<ZubTex::STextureEntry>& entries)
{
	return ZubTex::WriteTexDict(entries);
}

// Writes value with its highest byte first, the order of the image's fields: PutU32(image, 20, 13)
// stores 00 00 00 0D in bytes 20 to 23. Nothing checks the range, so the image must reach at least
// to at + 4.
void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
	for (size_t i = 0; i < 4; ++i)
		image[at + i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

TEST(TexDict, ImageTexturesAreMadeThroughTheDevice)
{
	Fixture fixture;
	const uint32_t green = Crc::NameChecksum("gem_green");
	const uint32_t red = Crc::NameChecksum("gem_red");
	const std::vector<uint8_t> image = Dictionary({Entry(green, FlatDds(4, 4, 0xFF00FF00, Host::kFormatDXT1), 1),
	                                               Entry(red, FlatDds(8, 8, 0xFFFF0000, Host::kFormatA8R8G8B8), 0, 8)});
	std::string error;
	auto dictionary = Vyn::CXboxTexDict::CreateFromImage(fixture.services, 7, image, &error);
	ASSERT_NE(dictionary, nullptr) << error;
	EXPECT_EQ(dictionary->GetTextureCount(), 2u);
	EXPECT_EQ(dictionary->GetTableBits(), 2u);
	// The second entry is the one examined: its size and format differ from the first's, so a
	// mix-up of the two records would show.
	Vyn::CTexture* texture = dictionary->FindTexture(red);
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(texture->GetFlags() & Vyn::CTexture::kFlagInImage, Vyn::CTexture::kFlagInImage);
	EXPECT_EQ(texture->GetWidth(), 8u);
	ASSERT_TRUE(texture->GetDeviceTexture());
	EXPECT_EQ(fixture.made.device.GetTextureDesc(texture->GetDeviceTexture()).format, Host::kFormatA8R8G8B8);
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 2u);
	// Image textures are only taken out one by one; their device textures go with the dictionary.
	EXPECT_TRUE(dictionary->RemoveTexture(texture));
	EXPECT_EQ(dictionary->FindTexture(red), nullptr);
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 2u);
	dictionary.reset();
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 0u);
}

TEST(TexDict, TexturesThatCannotBeCreatedAreAbsent)
{
	Fixture fixture;
	std::vector<uint8_t> broken = FlatDds(4, 4, 0xFF00FF00, Host::kFormatDXT1);
	// Spoils the first byte of the DDS signature. The record around it stays valid, so one texture
	// is refused and counted while the dictionary and its other texture are still made.
	broken[0] = 'X';
	const std::vector<uint8_t> image =
	    Dictionary({Entry(1, broken, 1), Entry(2, FlatDds(4, 4, 0xFF00FF00, Host::kFormatDXT1), 1)});
	auto dictionary = Vyn::CXboxTexDict::CreateFromImage(fixture.services, 7, image);
	ASSERT_NE(dictionary, nullptr);
	EXPECT_EQ(dictionary->FindTexture(1), nullptr);
	EXPECT_NE(dictionary->FindTexture(2), nullptr);
	EXPECT_EQ(dictionary->GetRefusedCount(), 1u);
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 1u);
	// An empty texture the device refuses is not added.
	EXPECT_EQ(dictionary->AddEmpty(3, 9000, 4, Host::kFormatA8R8G8B8, false), nullptr);
	EXPECT_EQ(dictionary->FindTexture(3), nullptr);
}

TEST(TexDict, RecordsSharingImageDataCannotMultiplyTheTextureBytes)
{
	// One 64 x 64 DXT1 file (2 KiB) made into A8R8G8B8 textures (16 KiB each) and 39 small ones; then every
	// record is pointed at the big file.
	std::vector<ZubTex::STextureEntry> entries{Entry(1, FlatDds(64, 64, 0xFF00FF00, Host::kFormatDXT1), 0, 64)};
	for (uint32_t name = 2; name <= 40; ++name)
		entries.push_back(Entry(name, FlatDds(4, 4, 0xFF0000FF, Host::kFormatDXT1)));
	const std::vector<uint8_t> apart = Dictionary(entries);
	std::vector<uint8_t> shared = apart;
	constexpr size_t kFirstRecord = 28;
	// Copies the data offset and length, 8 bytes at position 28 of a record, from the first record
	// over those of the other 39. Records are 40 bytes long and start at byte 28, so for record 1
	// bytes 56 to 63 go to 96 to 103. Names and the rest of the records stay as they were.
	for (size_t record = 1; record < entries.size(); ++record)
		std::copy_n(shared.begin() + kFirstRecord + 28, 8, shared.begin() + kFirstRecord + record * 40 + 28);

	Fixture fixture;
	auto whole = Vyn::CXboxTexDict::CreateFromImage(fixture.services, 7, apart);
	ASSERT_NE(whole, nullptr);
	EXPECT_EQ(whole->GetRefusedCount(), 0u) << "records of their own stay within the budget";
	// Must go before the second dictionary is made: the live count taken below stands for that
	// dictionary alone.
	whole.reset();

	auto dictionary = Vyn::CXboxTexDict::CreateFromImage(fixture.services, 7, shared);
	ASSERT_NE(dictionary, nullptr);
	const size_t made = fixture.made.device.GetLiveResourceCount();
	EXPECT_GE(made, 1u);
	// A texture made from the big file takes 64 * 64 * 4 = 16,384 bytes, so all 40 would take
	// 655,360 from an image that holds the file once. The limit scales with the image's size,
	// kTexDictGrowth times its bytes.
	EXPECT_LE(made * 64 * 64 * 4, Vyn::kTexDictGrowth * shared.size());
	// A record is either made or counted as refused, so the two add up to 40. Running out of
	// budget does not fail the dictionary: the first texture is still found.
	EXPECT_EQ(dictionary->GetRefusedCount(), entries.size() - made);
	EXPECT_EQ(dictionary->GetLastResult(), VynXenon::ETextureResult::OverBudget);
	EXPECT_NE(dictionary->FindTexture(1), nullptr);
}

// breakImage is a plain function pointer, so the lambdas in the table cannot capture anything;
// they work out their values from the image they are given.
struct CorruptCase
{
	const char* name;
	void (*breakImage)(std::vector<uint8_t>& image);
};

TEST(TexDict, CorruptImagesAreRefused)
{
	// Each case damages one thing in an otherwise good image. The positions used are: count at 6,
	// records offset at 8, object room at 12, table bits at 20, table room at 24, and in the first
	// record, which starts at 28, data offset at +28 and data length at +32. The offset 30 lies
	// inside the image but is no multiple of 4, so it tests alignment apart from range. The two
	// "room" cases point inside the image as well, but too near its end for what should follow.
	const CorruptCase cases[] = {
	    {"cut inside the header", [](std::vector<uint8_t>& i) { i.resize(20); }},
	    {"more textures than records", [](std::vector<uint8_t>& i) { i[6] = 0x40; }},
	    {"table bits past 12", [](std::vector<uint8_t>& i) { PutU32(i, 20, 13); }},
	    {"table room past the end",
	     [](std::vector<uint8_t>& i) { PutU32(i, 24, static_cast<uint32_t>(i.size() - 8)); }},
	    {"object room past the end",
	     [](std::vector<uint8_t>& i) { PutU32(i, 12, static_cast<uint32_t>(i.size() - 4)); }},
	    {"records offset past the end", [](std::vector<uint8_t>& i) { PutU32(i, 8, 0x7FFFFFF0); }},
	    {"records offset misaligned", [](std::vector<uint8_t>& i) { PutU32(i, 8, 30); }},
	    {"no records for a count", [](std::vector<uint8_t>& i) { PutU32(i, 8, 0xFFFFFFFF); }},
	    {"texture data past the end", [](std::vector<uint8_t>& i) { PutU32(i, 28 + 32, 0x10000); }},
	    {"texture data offset past the end", [](std::vector<uint8_t>& i) { PutU32(i, 28 + 28, 0x10000); }},
	};
	Fixture fixture;
	const std::vector<uint8_t> good = Dictionary({Entry(1, FlatDds(4, 4, 0xFF00FF00, Host::kFormatDXT1), 1),
	                                              Entry(2, FlatDds(4, 4, 0xFF0000FF, Host::kFormatDXT1), 1)});
	// The undamaged image must load, or the refusals below would prove nothing. The dictionary is
	// a temporary that dies with this statement, so it adds nothing to the final live count.
	ASSERT_NE(Vyn::CXboxTexDict::CreateFromImage(fixture.services, 7, good), nullptr);
	for (const CorruptCase& test : cases)
	{
		SCOPED_TRACE(test.name);
		std::vector<uint8_t> image = good;
		test.breakImage(image);
		std::string error;
		EXPECT_EQ(Vyn::CXboxTexDict::CreateFromImage(fixture.services, 7, image, &error), nullptr);
		EXPECT_FALSE(error.empty());
	}
	// A refusal leaves nothing on the device, also when only one of the two records was bad.
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 0u);
}

TEST(TexDict, NamesAreFoundThroughTheFactorsInOrder)
{
	Fixture fixture;
	// The products with this checksum wrap around in 32 bits. That does no harm here, as the
	// entry's name and the expected name are computed the same way.
	const uint32_t gem = Crc::NameChecksum("gem");
	const std::vector<uint8_t> dds = FlatDds(4, 4, 0xFF00FF00, Host::kFormatDXT1);
	// Only the x 24 entry: found after every smaller factor missed.
	auto only24 = Vyn::CXboxTexDict::CreateFromImage(fixture.services, 1, Dictionary({Entry(gem * 24, dds, 1)}));
	ASSERT_NE(only24, nullptr);
	Vyn::CTexture* found = only24->FindTextureByName("gem");
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->GetName(), gem * 24);
	// Entries under x 24 and x 12: the x 12 one comes first (order 1, 2, 3, 4, 6, 12, 8, 24), and x 8 after it.
	auto both = Vyn::CXboxTexDict::CreateFromImage(
	    fixture.services, 2, Dictionary({Entry(gem * 24, dds, 1), Entry(gem * 8, dds, 1), Entry(gem * 12, dds, 1)}));
	ASSERT_NE(both, nullptr);
	// The image lists the entries as 24, 8, 12, so the answer follows the order of the factors and
	// not that of the records. The capitals show that the name's checksum ignores case.
	EXPECT_EQ(both->FindTextureByName("GEM")->GetName(), gem * 12);
	// With exactly four characters this name gets no retry; it fails on the factors alone.
	EXPECT_EQ(both->FindTextureByName("gem5"), nullptr);
}

TEST(TexDict, TheAutoNameRetryIsOnlyForNamesLongerThanFour)
{
	Fixture fixture;
	const std::vector<uint8_t> dds = FlatDds(4, 4, 0xFF00FF00, Host::kFormatDXT1);
	// The retry drops the last four characters, whatever they are, and appends "_auto32m0.png":
	// "gem_green.dds" becomes "gem_green_auto32m0.png". This entry is stored under three times the
	// checksum, so it is found only if the retry goes through the factors too.
	const uint32_t retried = Crc::NameChecksum("gem_green_auto32m0.png");
	const uint32_t fiveRetry = Crc::NameChecksum("x_auto32m0.png");
	// What ".dds" or "abcd" would turn into if four characters were enough. It is in the
	// dictionary on purpose, so a wrong length check would find a texture instead of nothing.
	const uint32_t fourRetry = Crc::NameChecksum("_auto32m0.png");
	auto dictionary = Vyn::CXboxTexDict::CreateFromImage(
	    fixture.services, 1,
	    Dictionary({Entry(retried * 3, dds, 1), Entry(fiveRetry, dds, 1), Entry(fourRetry, dds, 1)}));
	ASSERT_NE(dictionary, nullptr);
	// A found value of 0 means that no texture is expected; the check below turns a null result
	// into 0 to match.
	struct Case
	{
		const char* name;
		uint32_t found;
	} cases[] = {
	    {"gem_green.dds", retried * 3}, // the extension replaced, then the factors again
	    {"gem_green.png", retried * 3},
	    {"x.dds", fiveRetry}, // five characters: all but the first replaced
	    {"abcd", 0},          // four: no retry, though "_auto32m0.png" is there
	    {".dds", 0},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		Vyn::CTexture* texture = dictionary->FindTextureByName(test.name);
		EXPECT_EQ(texture != nullptr ? texture->GetName() : 0u, test.found);
	}
}

TEST(TexDict, PartialFlushKeepsFlaggedTextures)
{
	Fixture fixture;
	auto dictionary = Vyn::CXboxTexDict::CreateFromImage(
	    fixture.services, 1, Dictionary({Entry(1, FlatDds(4, 4, 0xFF00FF00, Host::kFormatDXT1), 1)}));
	ASSERT_NE(dictionary, nullptr);
	// The last argument marks the texture as kept. Texture 2 gets the mark here and texture 1
	// through SetKeep; texture 3 has none and is the one to go.
	ASSERT_NE(dictionary->AddEmpty(2, 4, 4, Host::kFormatA8R8G8B8, true), nullptr);
	ASSERT_NE(dictionary->AddEmpty(3, 4, 4, Host::kFormatA8R8G8B8, false), nullptr);
	dictionary->FindTexture(1)->SetKeep(true);
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 3u);
	dictionary->Flush(false);
	EXPECT_NE(dictionary->FindTexture(1), nullptr);
	EXPECT_NE(dictionary->FindTexture(2), nullptr);
	EXPECT_EQ(dictionary->FindTexture(3), nullptr);
	// Texture 3 was added, not read from the image, so its device texture is freed by the flush
	// itself: 3 live resources become 2.
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 2u);
	// A full flush ignores the keep mark. It frees the device texture of 2 but only takes 1 out of
	// the lookup.
	dictionary->Flush(true);
	EXPECT_EQ(dictionary->GetTextureCount(), 0u);
	// The image texture's device texture stays until the dictionary goes.
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 1u);
}

// For 1, 2 and 3 textures the powers of two are 2, 4 and 8, at least twice the count. An empty
// dictionary gets 5 bits instead of the smallest table, and 100000, which would need 17 bits just
// to reach the count, stops at 12, the same limit the image check enforces.
TEST(TexDict, TableBitsGrowWithTheCount)
{
	EXPECT_EQ(Vyn::CTexDict::TableBits(0), 5u);
	EXPECT_EQ(Vyn::CTexDict::TableBits(1), 1u);
	EXPECT_EQ(Vyn::CTexDict::TableBits(2), 2u);
	EXPECT_EQ(Vyn::CTexDict::TableBits(3), 3u);
	EXPECT_EQ(Vyn::CTexDict::TableBits(100000), 12u);
}

TEST(Texture, SingleImagesLoadSaveAndLoadAgain)
{
	Fixture fixture;
	std::vector<uint32_t> pixels(16);
	// 16 different greys, from 0x000000 to 15 * 0x111111 = 0xFFFFFF. The product never reaches the
	// top byte, so alpha stays 0xFF and a swapped pixel would be noticed.
	for (size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x111111);
	ZubTex::STextureEntry entry = Entry(0, PixelDds(4, 4, pixels));
	fixture.files.files["images/hud/frame.img.xen"] = ZubTex::WriteSingleImage(entry);

	auto dictionary = std::make_unique<Vyn::CXboxTexDict>(1, fixture.services);
	// The name given is a path below "images/" without ".img.xen". The texture is named after its
	// last part alone, so "hud/frame" gives the checksum of "frame".
	Vyn::CTexture* loaded = dictionary->LoadTexture("hud/frame", true);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->GetName(), Crc::NameChecksum("frame"));
	EXPECT_EQ(dictionary->LoadTexture("hud/missing", true), nullptr);
	// The missing file was really asked for, under the full path made from the name; the null
	// result is a failed read and not an early refusal.
	EXPECT_EQ(fixture.files.reads.back(), "images/hud/missing.img.xen");

	// Saved into memory: a record and a DDS file, loaded back with the same pixels.
	std::vector<uint8_t> saved;
	ASSERT_TRUE(loaded->SaveToMemory(saved));
	EXPECT_EQ(loaded->GetSaveSize(), saved.size());
	// The 64 bytes are the 16 pixels at 4 bytes each, behind one record and one DDS header.
	EXPECT_EQ(saved.size(), VynXenon::kTextureRecordBytes + VynXenon::kDdsHeaderBytes + 64);
	Vyn::CTexture* again = dictionary->AddImageTexture(saved, 99, false);
	ASSERT_NE(again, nullptr);
	ASSERT_TRUE(again->MakeEditCopy());
	EXPECT_EQ(std::vector<uint32_t>(again->GetPixels(), again->GetPixels() + 16), pixels);

	// A DXT texture with a mip chain keeps its format and chain through save and load.
	std::vector<uint8_t> chain(VynXenon::DdsDataBytes({VynXenon::EDdsKind::Texture2D, 8, 8, 1, 4, Host::kFormatDXT5}));
	// The chain is 64 + 16 + 16 + 16 = 112 bytes: four DXT5 blocks for 8 x 8 and one for each
	// smaller level. That is below 256, so every byte differs and levels in the wrong order or
	// place would show.
	for (size_t i = 0; i < chain.size(); ++i)
		chain[i] = static_cast<uint8_t>(i);
	ZubTex::STextureEntry mips =
	    Entry(5, VynXenon::WriteDds({VynXenon::EDdsKind::Texture2D, 8, 8, 1, 4, Host::kFormatDXT5}, chain), 5, 8);
	mips.mipLevels = 4;
	Vyn::CTexture* dxt = dictionary->AddImageTexture(ZubTex::WriteSingleImage(mips), 5, false);
	ASSERT_NE(dxt, nullptr);
	// saved still holds the first texture's bytes. The comparison below works only if SaveToMemory
	// replaces the contents and does not append to them.
	ASSERT_TRUE(dxt->SaveToMemory(saved));
	Vyn::CTexture* dxtAgain = dictionary->AddImageTexture(saved, 6, false);
	ASSERT_NE(dxtAgain, nullptr);
	std::vector<uint8_t> resaved;
	ASSERT_TRUE(dxtAgain->SaveToMemory(resaved));
	// Skips the 40 bytes of the record and the 128 of the DDS header, leaving the 112 bytes of the
	// chain. They match exactly because the blocks are carried over as they are, without being
	// decoded and compressed again.
	EXPECT_EQ(std::vector<uint8_t>(resaved.begin() + 40 + 128, resaved.end()), chain);
	EXPECT_EQ(dxtAgain->GetMipCount(), 4u);
}

TEST(TexDict, MipCountsAreTheLevelsTheTextureWasMadeWith)
{
	// The record's mip byte: 0 takes all of the file's 4 levels, 2 caps them, 9 cannot add any.
	const std::pair<uint8_t, uint32_t> cases[] = {{0, 4}, {2, 2}, {4, 4}, {9, 4}};
	// Four levels are the whole chain for 8 x 8: 8, 4, 2 and 1. The data stays zero, as only the
	// number of levels is compared.
	const VynXenon::SDdsLayout layout{VynXenon::EDdsKind::Texture2D, 8, 8, 1, 4, Host::kFormatDXT1};
	const std::vector<uint8_t> dds = VynXenon::WriteDds(layout, std::vector<uint8_t>(VynXenon::DdsDataBytes(layout)));
	for (const auto& [recordLevels, made] : cases)
	{
		SCOPED_TRACE(static_cast<int>(recordLevels));
		Fixture fixture;
		ZubTex::STextureEntry entry = Entry(1, dds, 1, 8);
		entry.mipLevels = recordLevels;
		auto dictionary = Vyn::CXboxTexDict::CreateFromImage(fixture.services, 7, Dictionary({entry}));
		ASSERT_NE(dictionary, nullptr);
		ASSERT_NE(dictionary->FindTexture(1), nullptr);
		EXPECT_EQ(dictionary->FindTexture(1)->GetMipCount(), made) << "a texture in the dictionary's image";
		Vyn::CTexture* single = dictionary->AddImageTexture(ZubTex::WriteSingleImage(entry), 2, false);
		ASSERT_NE(single, nullptr);
		EXPECT_EQ(single->GetMipCount(), made) << "a single image";
		// Asks the device as well, so a count merely copied from the record, such as 9, could not
		// pass.
		EXPECT_EQ(fixture.made.device.GetTextureDesc(single->GetDeviceTexture()).levels, made);
	}
}

TEST(TexDict, ReplacementsKeepTheirSizeAndFormatAndOwnTheirTexture)
{
	Fixture fixture;
	fixture.files.files["images/blue.img.xen"] =
	    ZubTex::WriteSingleImage(Entry(0, FlatDds(4, 4, 0xFF0000FF, Host::kFormatA8R8G8B8)));
	// Same format as "screen" but 8 x 8 instead of 4 x 4, so the size alone is what gets it
	// refused.
	fixture.files.files["images/big.img.xen"] =
	    ZubTex::WriteSingleImage(Entry(0, FlatDds(8, 8, 0xFF0000FF, Host::kFormatA8R8G8B8), 0, 8));
	auto dictionary = Vyn::CXboxTexDict::CreateFromImage(
	    fixture.services, 1,
	    Dictionary({Entry(Crc::NameChecksum("screen"), FlatDds(4, 4, 0xFFFF0000, Host::kFormatA8R8G8B8))}));
	ASSERT_NE(dictionary, nullptr);
	Vyn::CTexture* screen = dictionary->FindTextureByName("screen");
	ASSERT_NE(screen, nullptr);
	EXPECT_FALSE(dictionary->ReplaceTextureFromFile("screen", "big"));
	EXPECT_FALSE(dictionary->ReplaceTextureFromFile("nothing", "blue"));
	// The texture object stays and its device texture is exchanged, so the screen pointer taken
	// earlier is still good below. One live resource afterwards means that the red texture was
	// released, and that the refused "big" left nothing behind.
	ASSERT_TRUE(dictionary->ReplaceTextureFromFile("screen", "blue"));
	// The loaded shell went; the texture it brought lives on in the dictionary's texture.
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 1u);
	std::vector<uint32_t> pixels;
	ASSERT_TRUE(VynXenon::ReadTopLevelPixels(fixture.made.device, screen->GetDeviceTexture(), pixels));
	EXPECT_EQ(pixels, std::vector<uint32_t>(16, 0xFF0000FF));
	// The exchanged texture did not come from the dictionary's image, yet it must go with the
	// dictionary like one that did.
	dictionary.reset();
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 0u);
}

TEST(TextureSystem, DictionariesLoadByNameAndUnloadWithTheirReferences)
{
	Fixture fixture;
	NoSources sources;
	fixture.files.files["textures/zub_ui.tex.xen"] =
	    Dictionary({Entry(Crc::NameChecksum("spinner"), FlatDds(4, 4, 0xFFFFFFFF, Host::kFormatDXT1), 1)});
	fixture.files.files["textures/bad.tex.xen"] = {1, 2, 3};
	Vyn::CTextureSystem system(fixture.services, sources);
	ASSERT_NE(system.LoadTexDict("textures/zub_ui.tex"), nullptr);
	// Loading a name that is already loaded returns the same dictionary and adds a reference. With
	// the load above that makes two, which is why the first unload below succeeds but leaves the
	// count at 1.
	EXPECT_EQ(system.LoadTexDict("textures/zub_ui.tex"), system.FindTexDict(Crc::NameChecksum("textures/zub_ui.tex")));
	EXPECT_NE(system.FindTexture(Crc::NameChecksum("spinner")), nullptr);
	std::string error;
	EXPECT_EQ(system.LoadTexDict("textures/bad.tex", &error), nullptr);
	// The message names the file as it was looked for, with the ".xen" that the caller did not
	// write.
	EXPECT_NE(error.find("textures/bad.tex.xen"), std::string::npos) << error;
	EXPECT_EQ(system.LoadTexDict("textures/none.tex", &error), nullptr);
	// Neither the damaged file nor the missing one leaves an entry behind, and the second load of
	// the good one did not add another.
	EXPECT_EQ(system.GetLoadedCount(), 1u);
	EXPECT_TRUE(system.UnloadTexDict(Crc::NameChecksum("textures/zub_ui.tex")));
	EXPECT_EQ(system.GetLoadedCount(), 1u);
	EXPECT_TRUE(system.UnloadTexDict(Crc::NameChecksum("textures/zub_ui.tex")));
	EXPECT_EQ(system.GetLoadedCount(), 0u);
	// The references are used up, so a further unload reports false instead of counting below
	// zero.
	EXPECT_FALSE(system.UnloadTexDict(Crc::NameChecksum("textures/zub_ui.tex")));
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 0u);
}

// IsTextureInDictionary looks in the owner's dictionaries: a texture of a loaded dictionary is there, one of an
// unloaded dictionary is not; without an owner (or a name) the answer is false.
TEST(TextureSystem, IsTextureInDictionaryLooksInTheLoadedDictionaries)
{
	Fixture fixture;
	NoSources sources;
	fixture.files.files["textures/zub_ui.tex.xen"] =
	    Dictionary({Entry(Crc::NameChecksum("spinner"), FlatDds(4, 4, 0xFFFFFFFF, Host::kFormatDXT1), 1)});
	std::unique_ptr<Vyn::CTextureSystem> system;
	Ass::CAssMan* const noAssets = nullptr;
	// Built while system is still empty, yet the calls below see the owner assigned later. The
	// functions therefore look at this variable when called, and it has to live at least as long
	// as they do.
	Vyn::CTextureScriptFunctions functions(noAssets, Vyn::CTextureScriptFunctions::None<Vyn::CSceneManager>(), system);
	Script::CStruct spinner;
	spinner.AddChecksum(Crc::NameChecksum("texture"), Crc::NameChecksum("spinner"));
	EXPECT_FALSE(functions.IsTextureInDictionary(&spinner, nullptr)) << "no texture owner yet";

	system = std::make_unique<Vyn::CTextureSystem>(fixture.services, sources);
	// The owner exists now but has loaded nothing, a different way to reach false than having no
	// owner.
	EXPECT_FALSE(functions.IsTextureInDictionary(&spinner, nullptr));
	ASSERT_NE(system->LoadTexDict("textures/zub_ui.tex"), nullptr);
	EXPECT_TRUE(functions.IsTextureInDictionary(&spinner, nullptr));
	Script::CStruct other;
	other.AddChecksum(Crc::NameChecksum("texture"), Crc::NameChecksum("sustain_lit"));
	EXPECT_FALSE(functions.IsTextureInDictionary(&other, nullptr));
	// Carries no "texture" parameter. It is asked while a dictionary is loaded, so the false comes
	// from the missing name.
	Script::CStruct none;
	EXPECT_FALSE(functions.IsTextureInDictionary(&none, nullptr));
	EXPECT_TRUE(system->UnloadTexDict(Crc::NameChecksum("textures/zub_ui.tex")));
	EXPECT_FALSE(functions.IsTextureInDictionary(&spinner, nullptr));
	system.reset();
}

} // namespace TextureDictionaryTests
