// The package format: file names and keys, entry conversion, the split rule and the whole-table check.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/asset.h"
#include "core/crc.h"
#include "packages/pak_format.h"
#include "packages/pak_man.h"
#include "packages/pak_signature.h"
#include "pak_test_util.h"

namespace PakFormatTests
{

using namespace Crc::literals;

using Bytes = std::vector<uint8_t>;
using PakTest::Entry;

TEST(PakNames, FlatteningLanguageSuffixAndBody)
{
	struct Case
	{
		const char* path;
		bool localized;
		const char* suffix;
		const char* expected;
	};
	const Case cases[] = {
	    {"pak/qb.pak", false, "", "pak/qb.pak.xen"},
	    {"pak/qb.pak", true, "_f", "pak/qb_f.pak.xen"},
	    {"zones/z_studio/z_studio.pak", false, "", "zones/z_studio.pak.xen"},
	    {"zones/z_a/z_a.pak", true, "_g", "zones/z_a_g.pak.xen"},
	    {"Zones\\Z_A\\Z_A.PAK", false, "", "zones\\z_a.pak.xen"},
	    {"cutscenes/intro/deep/intro.pak", false, "", "cutscenes/intro.pak.xen"},
	    {"missions/m1.pak", false, "", "missions/m1.pak.xen"},
	    {"other/dir/x.pak", false, "", "other/dir/x.pak.xen"},
	    {"zonesx/a/b.pak", false, "", "zonesx/a/b.pak.xen"},
	    {"Music/Song.dat", false, "", "Music/Song.dat.xen"},
	    {"pak/qb.pak", true, "", "pak/qb.pak.xen"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(PakMan::BuildPakFileName(c.path, c.localized, c.suffix, "xen"), c.expected) << c.path;

	EXPECT_EQ(PakMan::BodyFileName("pak/qb.pak.xen"), "pak/qb.pab.xen");
	EXPECT_EQ(PakMan::BodyFileName("zones/z_a.pak.pak.xen"), "zones/z_a.pab.pak.xen");
	EXPECT_EQ(PakMan::SignatureFileName("dlc/song1.pak.xen"), "dlc/song1.sig.xen");
	EXPECT_EQ(PakMan::PakKey("pak/qb.pak.xen"), Crc::GenerateChecksumValue("pak\\qb.pak.xen"));
}

TEST(PakNames, LocalizedNamesTakeTheLoadersLanguageSuffix)
{
	PakMan::CPakLoader loader;
	EXPECT_EQ(loader.GetPakFileName("pak/qb.pak", true), "pak/qb.pak.xen");
	loader.SetLanguageSuffixSource([] { return "_f"; });
	EXPECT_EQ(loader.GetPakFileName("pak/qb.pak", true), "pak/qb_f.pak.xen");
	EXPECT_EQ(loader.GetPakFileName("pak/qb.pak", false), "pak/qb.pak.xen");
	EXPECT_EQ(loader.GetPakKey("pak/qb.pak", true), Crc::GenerateChecksumValue("pak/qb_f.pak.xen"));
}

TEST(PakFormat, ExtensionsBecomeAssetTypes)
{
	struct Case
	{
		const char* extension;
		int type;
	};
	const Case cases[] = {
	    {".img", 2},  {".pimg", 2}, {".scn", 3},  {".tex", 4},      {".hkc", 5},      {".ska", 6},
	    {".fam", 6},  {".ske", 7},  {".skin", 8}, {".mdl", 8},      {".rag", 9},      {".mqb", 10},
	    {".nqb", 11}, {".qb", 12},  {".sqb", 12}, {".rnb_lvl", 13}, {".rnb_mdl", 13}, {".gap", 14},
	    {".nav", 15}, {".fnt", 16}, {".fnc", 17}, {".wav", 18},     {".table", 19},   {".shd", 0},
	    {".pfx", 0},  {".col", 0},  {".mcol", 0}, {".dbg", 0},      {".last", 0},     {".zzz", 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(PakMan::GetAssetTypeOfExtension(Crc::GenerateChecksumValue(c.extension)), c.type) << c.extension;
	EXPECT_EQ(PakMan::Ext::kImg, 0xDAD5E950u);
	EXPECT_EQ(PakMan::Ext::kTex, 0x8BFA5E8Eu);
	EXPECT_EQ(PakMan::Ext::kQb, 0xA7F505C4u);
	EXPECT_EQ(PakMan::Ext::kLast, 0x2CB3EF3Bu);
}

TEST(PakFormat, ConversionIsLazyAndHappensOnce)
{
	Bytes whole = PakTest::Whole({Entry(".tex", "a", Bytes(20, 1), 0x12345678)});
	PakMan::SPakImage image{whole.data(), whole.size()};
	std::string why;
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
	const PakMan::SPakEntry before = PakMan::ReadEntry(whole.data());
	EXPECT_FALSE(PakMan::IsEntryConverted(whole.data()));
	PakMan::ConvertEntry(whole.data());
	EXPECT_TRUE(PakMan::IsEntryConverted(whole.data()));
	const Bytes once(whole.begin(), whole.begin() + 32);
	PakMan::ConvertEntry(whole.data());
	EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 32), once);
	PakMan::SPakEntry after = PakMan::ReadEntry(whole.data());
	EXPECT_EQ(after.flags, before.flags | PakMan::kConvertedFlag);
	after.flags = before.flags;
	EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
	EXPECT_EQ(before.type, PakMan::Ext::kTex);
	EXPECT_EQ(before.dependency, 0x12345678u);
	// A converted table still checks (later walks of a raw package).
	EXPECT_TRUE(PakMan::CheckPakImage(image, false, &why)) << why;
}

TEST(PakFormat, SplitDataStartsAtTheBodyForTheHeaderSizeOffset)
{
	Bytes table;
	Bytes body;
	PakTest::Split({Entry(".tex", "a", Bytes(20, 7)), Entry(".tex", "b", Bytes(5, 9))}, &table, &body);
	PakMan::SPakImage image{table.data(), table.size(), body.data(), body.size(), 0, true};
	std::string why;
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
	EXPECT_EQ(image.headerSize, table.size());
	const PakMan::SPakEntry first = PakMan::ReadEntry(table.data());
	EXPECT_EQ(first.dataOffset, image.headerSize);
	EXPECT_EQ(PakMan::EntryData(image, 0, first), body.data());
	const PakMan::SPakEntry second = PakMan::ReadEntry(table.data() + 32);
	EXPECT_EQ(PakMan::EntryData(image, 1, second), body.data() + 32);
	EXPECT_EQ(PakMan::CountEntries(image), 2u);
}

TEST(PakFormat, MalformedTablesAreRefused)
{
	const Bytes good = PakTest::Whole({Entry(".tex", "a", Bytes(40, 1)), Entry(".qb", "b", Bytes(8, 2))});
	struct Case
	{
		const char* what;
		Bytes bytes;
	};
	auto with = [&](size_t offset, uint32_t value)
	{
		Bytes bytes = good;
		PakTest::PutBE(bytes, offset, value);
		return bytes;
	};
	const Case cases[] = {
	    {"shorter than one entry", Bytes(good.begin(), good.begin() + 20)},
	    {"truncated table", Bytes(good.begin(), good.begin() + 70)},
	    {"no end entry", with(64, ".tex"_crc)},
	    {"data beyond the file", with(8, 0x1000)},
	    {"data offset beyond the file", with(4, 0x7FFFFFF0)},
	    {"offset and size overflow", with(36, 0xFFFFFFE0)},
	    {"data over the table", with(4, 32)},
	    {"data inside the end entry", with(36, 32)},
	    {"stored converted mark", with(28, PakMan::kStoredConvertedBit)},
	    {"file cut inside the data", Bytes(good.begin(), good.end() - 4)},
	};
	for (const Case& c : cases)
	{
		Bytes bytes = c.bytes;
		PakMan::SPakImage image{bytes.data(), bytes.size()};
		std::string why;
		EXPECT_FALSE(PakMan::CheckPakImage(image, true, &why)) << c.what;
		EXPECT_FALSE(why.empty()) << c.what;
	}

	Bytes table;
	Bytes body;
	PakTest::Split({Entry(".tex", "a", Bytes(40, 1))}, &table, &body);
	Bytes shortBody(body.begin(), body.end() - 1);
	PakMan::SPakImage split{table.data(), table.size(), shortBody.data(), shortBody.size(), 0, true};
	std::string why;
	EXPECT_FALSE(PakMan::CheckPakImage(split, true, &why));
	PakTest::PutBE(table, 4, 16);
	PakMan::SPakImage header{table.data(), table.size(), body.data(), body.size(), 0, true};
	EXPECT_FALSE(PakMan::CheckPakImage(header, true, &why));
}

TEST(PakFormat, EntryDataNeedNotBeAligned)
{
	// The format puts no alignment on entry data: an entry that starts at an odd byte of the file is in range.
	Bytes bytes = PakTest::Whole({Entry(".tex", "a", Bytes(40, 1)), Entry(".qb", "b", Bytes(8, 2))});
	PakTest::PutBE(bytes, 4, 101);
	PakMan::SPakImage image{bytes.data(), bytes.size()};
	std::string why;
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
	EXPECT_EQ(PakMan::EntryData(image, 0, PakMan::ReadEntry(bytes.data())), bytes.data() + 101);
}

TEST(PakFormat, ExtentCountsTheTableAndTheFurthestData)
{
	Bytes whole = PakTest::Whole({Entry(".tex", "a", Bytes(40, 1)), Entry(".qb", "b", Bytes(8, 2))});
	PakMan::CPakExtent extent;
	size_t taken = 0;
	while (!extent.AddEntry(whole.data() + taken * PakMan::kEntrySize))
		++taken;
	EXPECT_EQ(taken, 2u) << "the end entry is the third";
	EXPECT_EQ(extent.TableEnd(), 96u);
	EXPECT_EQ(extent.FirstDataOffset(), 96u);
	EXPECT_EQ(extent.End(), whole.size()) << "the writer adds nothing after the last entry's data";
	// The first entry's data moved past the second's: the extent follows the furthest.
	PakTest::PutBE(whole, 4, 400);
	PakMan::CPakExtent moved;
	for (size_t i = 0; !moved.AddEntry(whole.data() + i * PakMan::kEntrySize); ++i)
	{
	}
	EXPECT_EQ(moved.End(), 440u);
}

TEST(PakFormat, EmptyPackageHoldsOnlyTheEndEntry)
{
	Bytes bytes = PakTest::Whole({});
	PakMan::SPakImage image{bytes.data(), bytes.size()};
	std::string why;
	EXPECT_TRUE(PakMan::CheckPakImage(image, true, &why)) << why;
	EXPECT_EQ(PakMan::CountEntries(image), 0u);
}

TEST(PakSignatureText, HexRoundTrip)
{
	std::vector<uint8_t> bytes;
	EXPECT_TRUE(PakMan::ParseHex("00ff10 Ab", &bytes));
	EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0xFF, 0x10, 0xAB}));
	EXPECT_EQ(PakMan::ToHex(bytes), "00ff10ab");
	for (const char* bad : {"", "0", "0g", "abc", "  "})
		EXPECT_FALSE(PakMan::ParseHex(bad, &bytes)) << bad;
}

} // namespace PakFormatTests
