// The asset types: what each hands to its owner, the data they parse themselves, their file names, and loads of
// their own files through the file system.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "assets/asset_parse.h"
#include "assets/asset_types.h"
#include "async_file_fixture.h"
#include "codec/lzss.h"
#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "qb_writer.h"

namespace AssetTypesTests
{

using namespace Crc::literals;

using Bytes = std::vector<uint8_t>;
using namespace Ass::AssetType;

// The name before `::` is looked up among namespaces and types only, so the body still reaches the
// Crc namespace although this function has the same name.
uint32_t Crc(const char* text) { return Crc::GenerateChecksumValue(text); }

// Gap files, checksum tables and the size word of a compressed font are built with this:
// 0x12345678 becomes 78 56 34 12.
void PutLE32(Bytes& bytes, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Animation headers use the opposite byte order to the other data here: 0x01020304 becomes 01 02
// 03 04.
void PutBE32(Bytes& bytes, uint32_t value)
{
	for (int i = 3; i >= 0; --i)
		bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A gap file: version, 4 spare bytes, record count, then records with names of `characterSize` bytes per letter.
Bytes Gap(uint32_t version, std::vector<std::string> names)
{
	Bytes bytes;
	PutLE32(bytes, version);
	PutLE32(bytes, 0);
	// The count takes two bytes, low byte first, at positions 8 and 9, so the header is 10 bytes
	// long. Tests that damage the count write to byte 8.
	bytes.push_back(static_cast<uint8_t>(names.size()));
	bytes.push_back(static_cast<uint8_t>(names.size() >> 8));
	for (const std::string& name : names)
	{
		// Three words and a length byte put 13 bytes in front of each name. The word values are
		// arbitrary, as the tests look only at the counts and sizes.
		PutLE32(bytes, 0xAAAAAAAA);
		PutLE32(bytes, 1);
		PutLE32(bytes, 2);
		// The length counts letters, not bytes, and has a single byte, so names must stay below
		// 256 letters. At version 3 "abc" stores a length of 3 followed by 6 bytes.
		bytes.push_back(static_cast<uint8_t>(name.size()));
		for (char c : name)
		{
			bytes.push_back(static_cast<uint8_t>(c));
			if (version >= 3)
				bytes.push_back(0);
		}
	}
	return bytes;
}

// An animation: 8 reserved bytes, word 8, five offsets, then `body` bytes.
Bytes Anim(std::vector<uint32_t> offsets, size_t body = 32)
{
	// With the five offsets the tests pass, the header is 8 + 4 + 5 * 4 = 32 bytes. The body
	// therefore starts at offset 32, and the default body makes 64 bytes in all.
	Bytes bytes(8, 0xEE);
	PutBE32(bytes, 0x01020304);
	for (uint32_t offset : offsets)
		PutBE32(bytes, offset);
	bytes.resize(bytes.size() + body, 0);
	return bytes;
}

class AssetTypes : public AssetTest::ManagerFixture
{
};

TEST(AssetParse, ChecksumTableTakesOneLittleEndianWordPerFourBytes)
{
	// Two whole words and two bytes left over; the leftover bytes must not become a third entry.
	const Bytes ten = {0x01, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF};
	EXPECT_EQ(Ass::ParseCrcTable(ten), (std::vector<uint32_t>{1u, 0x12345678u}));
	EXPECT_TRUE(Ass::ParseCrcTable({}).empty());
	EXPECT_TRUE(Ass::ParseCrcTable(Bytes(3, 1)).empty());
}

TEST(AssetParse, GapRecordsAreWalkedWithinTheData)
{
	Ass::SGapSummary summary;
	Ass::SParseError error;
	// The sizes add up to 10 + (13 + 4) + (13 + 0) + (13 + 5) = 58 bytes, and the walk must
	// account for all of them. The empty name checks that a record may end right after its length
	// byte.
	const Bytes narrow = Gap(2, {"kick", "", "grind"});
	ASSERT_TRUE(Ass::WalkGapRecords(narrow, &summary, &error)) << error.reason;
	EXPECT_EQ(summary.recordCount, 3);
	EXPECT_EQ(summary.bytesUsed, narrow.size());
	// The same letters take twice the room at version 3: 10 + 13 + 8 = 31 bytes.
	const Bytes wide = Gap(3, {"kick"});
	ASSERT_TRUE(Ass::WalkGapRecords(wide, &summary, &error));
	EXPECT_EQ(summary.bytesUsed, wide.size());

	struct Case
	{
		const char* what;
		Bytes bytes;
	};
	Bytes countTooHigh = Gap(2, {"a"});
	// The low byte of the count now promises two records where the data ends after one.
	countTooHigh[8] = 2;
	Bytes nameTooLong = Gap(3, {"abc"});
	// This drops only the second byte of the last letter, so a walker that took the length as
	// bytes would wrongly accept the name.
	nameTooLong.pop_back();
	Bytes cutRecord = Gap(2, {"a"});
	// Only 6 of the record's 12 bytes of words remain after the 10-byte header.
	cutRecord.resize(16);
	const Case bad[] = {
	    {"empty", {}},
	    {"short header", Bytes(9, 0)},
	    {"record count beyond the data", countTooHigh},
	    {"name past the end", nameTooLong},
	    {"record cut in its words", cutRecord},
	};
	for (const Case& c : bad)
	{
		// The summary is optional: null is passed for it, and the reason must still be filled in.
		EXPECT_FALSE(Ass::WalkGapRecords(c.bytes, nullptr, &error)) << c.what;
		EXPECT_FALSE(error.reason.empty()) << c.what;
	}
}

TEST(AssetParse, AnimationHeaderOffsetsAreCheckedAgainstTheData)
{
	Ass::SAnimHeader header;
	Ass::SParseError error;
	// The valid limits in 64 bytes of data: 32 is the first byte after the header and 63 the last
	// byte there is. 0xFFFFFFFF marks an absent part and is exempt from the range check.
	const Bytes good = Anim({32, 0xFFFFFFFF, 40, 63, 0xFFFFFFFF});
	ASSERT_TRUE(Ass::ParseAnimHeader(good, &header, &error)) << error.reason;
	EXPECT_EQ(header.word8, 0x01020304u);
	EXPECT_TRUE(header.present[0]);
	EXPECT_FALSE(header.present[1]);
	EXPECT_EQ(header.offsets[3], 63u);
	EXPECT_FALSE(header.present[4]);

	// One byte short of the 32-byte header.
	EXPECT_FALSE(Ass::ParseAnimHeader(Bytes(31, 0), &header, &error));
	// An offset of 64 equals the data size and so is already outside. The error gives the position
	// of the offending word: 8 reserved bytes, word 8 and the first offset come before it, 8 + 4 +
	// 4 = 16.
	EXPECT_FALSE(Ass::ParseAnimHeader(Anim({32, 64, 0, 0, 0}), &header, &error));
	EXPECT_EQ(error.offset, 16u);
	// Without a body the data ends with the header, and the last offset lies far beyond it.
	EXPECT_FALSE(Ass::ParseAnimHeader(Anim({0, 0, 0, 0, 0x7FFFFFFF}, 0), &header, &error));
}

TEST(AssetFileNames, ImagesSkinsScenesAndCollision)
{
	struct Case
	{
		std::string built;
		const char* expected;
	};
	// For images the flag puts the name under "images/", where a leading "../" cancels that folder
	// again. Skins are lowercased and get ".mdl" only when they have no extension. The net flag
	// changes the file name of a scene or collision file but not its folder.
	const Case cases[] = {
	    {Ass::CImageAsset::BuildFileName("x", true), "images/x.img.xen"},
	    {Ass::CImageAsset::BuildFileName("../ui/x", true), "ui/x.img.xen"},
	    {Ass::CImageAsset::BuildFileName("x", false), "x.img.xen"},
	    {Ass::CImageAsset::BuildFileName("../ui/x", false), "../ui/x.img.xen"},
	    {Ass::CSkinAsset::BuildFileName("guy.skin"), "guy.skin.xen"},
	    {Ass::CSkinAsset::BuildFileName("guy.mdl"), "guy.mdl.xen"},
	    {Ass::CSkinAsset::BuildFileName("Chars/Guy.SKIN"), "chars/guy.skin.xen"},
	    {Ass::CSkinAsset::BuildFileName("guy"), "guy.mdl.xen"},
	    {Ass::CSceneAsset::BuildFileName("z_a", false), "levels\\z_a\\z_a.scn.xen"},
	    {Ass::CSceneAsset::BuildFileName("z_a", true), "levels\\z_a\\z_a_net.scn.xen"},
	    {Ass::CHavokCollAsset::BuildFileName("z_a", true), "levels\\z_a\\z_a_net.hkc.xen"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.built, c.expected);
}

TEST_F(AssetTypes, ChecksumTableAssetKeepsItsList)
{
	Bytes data = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00};
	Ass::CAssetHandle handle = Manager().CreateAssetFromBuffer(1, kCrcTable, 0, data.data(), 10);
	ASSERT_TRUE(handle);
	// The data of this type is the parsed table object, not the caller's buffer, hence the cast.
	const auto* table = static_cast<const Ass::CCrcTable*>(handle.GetData());
	EXPECT_EQ(table->GetChecksums(), (std::vector<uint32_t>{1u, 2u}));
}

TEST_F(AssetTypes, MalformedGapAndAnimationDataAreRefused)
{
	Bytes gap = Gap(3, {"long name"});
	// The name needs 9 * 2 = 18 bytes and only 15 are left, so creation must give an empty handle.
	gap.resize(gap.size() - 3);
	EXPECT_TRUE(Manager().CreateAssetFromBuffer(1, kGap, 0, gap.data(), static_cast<uint32_t>(gap.size())).IsEmpty());
	Bytes goodGap = Gap(3, {"name"});
	Ass::CAssetHandle gapHandle =
	    Manager().CreateAssetFromBuffer(2, kGap, 0, goodGap.data(), static_cast<uint32_t>(goodGap.size()));
	ASSERT_TRUE(gapHandle);
	// A gap asset hands out the caller's buffer itself, so the buffer has to outlive the use of
	// the handle.
	EXPECT_EQ(gapHandle.GetData(), goodGap.data());

	Bytes anim = Anim({32, 200, 0, 0, 0});
	EXPECT_TRUE(Manager().CreateAssetFromBuffer(3, kAnimation, 0, anim.data(), 64).IsEmpty());
	// The bad offset, 200 in 64 bytes, is caught before the animation owner is called, so it has
	// recorded no header.
	EXPECT_TRUE(m_animation.headers.empty());

	Bytes good = Anim({32, 0xFFFFFFFF, 33, 34, 35});
	Ass::CAssetHandle animHandle = Manager().CreateAssetFromBuffer(4, kAnimation, 0, good.data(), 64);
	ASSERT_TRUE(animHandle);
	ASSERT_EQ(m_animation.headers.size(), 1u);
	EXPECT_FALSE(m_animation.headers[0].present[1]);
	// The reserved bytes and the stored header are left as they were.
	EXPECT_EQ(good[0], 0xEE);
	// Bytes 12 to 15 hold the first offset, 32, still in big-endian order: parsing must not swap
	// it in place.
	EXPECT_EQ(good[12], 0x00);
	EXPECT_EQ(good[15], 32);
	Manager().UnloadAsset(animHandle);
	EXPECT_EQ(m_animation.destroyed, 1);
	// Neither the refused loads nor the finished ones may keep a load context from the pool.
	EXPECT_EQ(Manager().GetLoadContextPool().CountInUse(), 0);
}

TEST_F(AssetTypes, ScriptAssetLinksItsSymbolsAndUnlinksThem)
{
	const Bytes image = Qb::WriteImage(std::vector<Qb::SRecord>{
	    {Crc("pak_value"), Crc("scripts\\a.qb"), Qb::SValue::Integer(42)},
	});
	// The load takes a writable buffer, so it gets a copy and `image` stays intact for the
	// truncated case below.
	Bytes data = image;
	Ass::CAssetHandle handle = Manager().CreateAssetFromBuffer(Crc("scripts\\a.qb"), kScript, 0, data.data(),
	                                                           static_cast<uint32_t>(data.size()));
	ASSERT_TRUE(handle);
	EXPECT_EQ(Script::GetInteger("pak_value"), 42);
	Manager().UnloadAsset(handle);
	// An integer whose symbol is gone reads as 0, which shows that the unload took the symbol out.
	EXPECT_EQ(Script::GetInteger("pak_value"), 0);
	EXPECT_EQ(m_scripts.killed, (std::vector<uint32_t>{Crc("scripts\\a.qb")}));

	Bytes bad = image;
	bad.resize(bad.size() / 2);
	EXPECT_TRUE(
	    Manager()
	        .CreateAssetFromBuffer(Crc("scripts\\b.qb"), kScript, 0, bad.data(), static_cast<uint32_t>(bad.size()))
	        .IsEmpty());
}

TEST_F(AssetTypes, NodeArrayAssetRegistersItsArrayAndReleasesItsNodes)
{
	const uint32_t baseName = Crc("z_test");
	// The array's name is worked out from the checksum of the base name alone. The asset gets only
	// `baseName` through the context and must arrive at the same checksum to find its array.
	const uint32_t arrayName = Crc::ExtendChecksum(baseName, "_nodearray");
	Qb::SValue node = Qb::SValue::Structure({{Crc("class"), Qb::SValue::Name(Crc("ProximNode"))}});
	Bytes data = Qb::WriteImage(std::vector<Qb::SRecord>{
	    {arrayName, Crc("z_test.nqb"), Qb::SValue::Array(Qb::EType::Structure, {node, node})},
	});
	Ass::SLoadContext context;
	context.nodeArray.baseName = baseName;
	context.nodeArray.ownerContext = 0x77;
	Ass::CAssetHandle handle = Manager().CreateAssetFromBuffer(Crc("z_test.nqb"), kLevelNodeArray, 0, data.data(),
	                                                           static_cast<uint32_t>(data.size()), &context);
	ASSERT_TRUE(handle);
	auto* asset = static_cast<Ass::CNodeArrayAsset*>(handle.GetAsset());
	EXPECT_EQ(asset->GetType(), kLevelNodeArray);
	EXPECT_EQ(asset->GetNodeArrayName(), arrayName);
	ASSERT_NE(asset->GetNodeArray(), nullptr);
	EXPECT_EQ(asset->GetNodeArray()->GetSize(), 2u);
	EXPECT_EQ(m_nodeArrays.levelAsset, asset);
	Manager().UnloadAsset(handle);
	// The order matters: the nodes are released while the array that describes them is still
	// registered, and orphans are dealt with last.
	EXPECT_EQ(m_nodeArrays.calls, (std::vector<std::string>{"add level", "release nodes", "remove", "orphans"}));
	EXPECT_EQ(Script::GetArray(arrayName), nullptr);
}

TEST_F(AssetTypes, ScenesAndSkinsGetTheirTextureDictionaryList)
{
	Bytes texData(16, 0);
	Bytes crcData;
	PutLE32(crcData, Crc("extra_a"));
	PutLE32(crcData, Crc("missing"));
	Ass::CAssetHandle table = Manager().CreateAssetFromBuffer(Crc("list"), kCrcTable, 0, crcData.data(), 8);
	Ass::CAssetHandle extra = Manager().CreateAssetFromBuffer(Crc("extra_a"), kTexDict, 0, texData.data(), 16);
	Ass::CAssetHandle global = Manager().CreateAssetFromBuffer(Ass::kGlobalTexDict, kTexDict, 0, texData.data(), 16);
	// The third argument links assets by name: this dictionary refers to the checksum table
	// "list", and the scene below refers to this dictionary.
	Ass::CAssetHandle own = Manager().CreateAssetFromBuffer(Crc("own"), kTexDict, Crc("list"), texData.data(), 16);
	ASSERT_TRUE(table && extra && global && own);

	Bytes sceneData(16, 0);
	Ass::CAssetHandle scene = Manager().CreateAssetFromBuffer(Crc("z_a"), kScene, Crc("own"), sceneData.data(), 16);
	ASSERT_TRUE(scene);
	const auto* made = static_cast<const AssetTest::SFakeObject*>(scene.GetData());
	EXPECT_EQ(made->name, Crc("z_a"));
	// The order is the scene's own dictionary, those of its table, the global one, then a closing
	// null. "missing" was never created, so its place holds a null in the middle of the list.
	EXPECT_EQ(made->texDicts, (std::vector<void*>{own.GetData(), extra.GetData(), nullptr, global.GetData(), nullptr}));

	Manager().UnloadAsset(scene);
	EXPECT_EQ(m_render.calls.back(), "unload scene");
	EXPECT_NE(std::find(m_render.calls.begin(), m_render.calls.end(), "scene off"), m_render.calls.end());
}

TEST_F(AssetTypes, TextureDictionaryListIsBounded)
{
	Bytes texData(16, 0);
	Bytes crcData;
	// None of these 40 dictionaries exists; the table is there only to ask for more entries than
	// the list can hold.
	for (int i = 0; i < 40; ++i)
		PutLE32(crcData, 0x1000u + i);
	Ass::CAssetHandle table = Manager().CreateAssetFromBuffer(Crc("list"), kCrcTable, 0, crcData.data(),
	                                                          static_cast<uint32_t>(crcData.size()));
	Ass::CAssetHandle own = Manager().CreateAssetFromBuffer(Crc("own"), kTexDict, Crc("list"), texData.data(), 16);
	Ass::CAssetHandle skin = Manager().CreateAssetFromBuffer(Crc("guy.skin"), kSkin, Crc("own"), texData.data(), 16);
	ASSERT_TRUE(skin);
	const auto* mesh = static_cast<const AssetTest::SFakeObject*>(skin.GetData());
	EXPECT_EQ(mesh->texDicts.size(), size_t(Ass::kTexDictListCapacity));
	// The closing null must survive the cut, as the reader of a full list relies on it too.
	EXPECT_EQ(mesh->texDicts.back(), nullptr);
}

TEST_F(AssetTypes, CompressedFontDecodesWithinTheDestination)
{
	const std::string font(300, 'F');
	// The encoder needs room for its worst case, so the buffer is larger than the result and only
	// `bytesWritten` bytes are copied into the asset data.
	Bytes stored(File::LzssEncodeBound(font.size()));
	const File::LzssResult encoded = File::LzssEncode(font.data(), font.size(), stored.data(), stored.size());
	ASSERT_TRUE(encoded.Succeeded());
	Bytes data;
	PutLE32(data, static_cast<uint32_t>(font.size()));
	data.insert(data.end(), stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(encoded.bytesWritten));

	Ass::CAssetHandle handle =
	    Manager().CreateAssetFromBuffer(1, kCompressedFont, 0, data.data(), static_cast<uint32_t>(data.size()));
	ASSERT_TRUE(handle);
	auto* asset = static_cast<Ass::CCompressedFontAsset*>(handle.GetAsset());
	EXPECT_EQ(asset->GetUnpackedSize(), font.size());

	Bytes small(100);
	// 100 bytes cannot take the 300 of the font, so the call answers null and the font owner is
	// never reached.
	EXPECT_EQ(asset->Decompress(small.data(), small.size()), nullptr);
	EXPECT_TRUE(m_fonts.loaded.empty());
	Bytes room(400, 0);
	EXPECT_EQ(asset->Decompress(room.data(), room.size()), &m_fonts.font);
	ASSERT_EQ(m_fonts.loaded.size(), 1u);
	// The owner receives just the 300 decoded bytes, not the whole 400-byte destination.
	EXPECT_EQ(std::string(m_fonts.loaded[0].begin(), m_fonts.loaded[0].end()), font);

	// A size word that overstates the stream is refused, not decoded past it.
	data[0] = 0xFF;
	// The size word goes from 300 (2C 01 00 00) to 65535 (FF FF 00 00). The destination below has
	// 65536 bytes, so a lack of room cannot be the reason for the refusal.
	data[1] = 0xFF;
	Ass::CAssetHandle lying =
	    Manager().CreateAssetFromBuffer(2, kCompressedFont, 0, data.data(), static_cast<uint32_t>(data.size()));
	Bytes big(0x10000, 0);
	EXPECT_EQ(static_cast<Ass::CCompressedFontAsset*>(lying.GetAsset())->Decompress(big.data(), big.size()), nullptr);
	// Three bytes cannot hold the size word, so this one fails at creation and not at Decompress.
	EXPECT_TRUE(Manager().CreateAssetFromBuffer(3, kCompressedFont, 0, data.data(), 3).IsEmpty());
}

TEST_F(AssetTypes, SoundStaysWhileTheSoundSystemPlaysIt)
{
	Bytes data(32, 0);
	Ass::CAssetHandle handle = Manager().CreateAssetFromBuffer(1, kSound, 0, data.data(), 32);
	ASSERT_TRUE(handle);
	EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"register", "loaded"}));
	m_sound.inUse = true;
	// Unloading a sound that is in use only moves it to the dying assets. Each ProcessDeadAssets
	// call asks again, and the asset goes once the sound system has let go of it.
	Manager().UnloadAsset(handle);
	Manager().ProcessDeadAssets();
	EXPECT_EQ(Manager().CountDyingAssets(), 1);
	m_sound.inUse = false;
	Manager().ProcessDeadAssets();
	EXPECT_EQ(Manager().CountDyingAssets(), 0);
	// The sound is stopped before its data is reported unloaded, and its registration goes last.
	EXPECT_EQ(m_sound.calls, (std::vector<std::string>{"register", "loaded", "stop", "unloaded", "unregister"}));

	m_soundOwner = &Ass::NullSoundAssets();
	// The manager is made anew so that it uses the null sound owner, with which creating a sound
	// gives an empty handle.
	MakeManager();
	EXPECT_TRUE(Manager().CreateAssetFromBuffer(2, kSound, 0, data.data(), 32).IsEmpty());
}

TEST_F(AssetTypes, RailNodesTakeTheLevelFlagAndRenderTypesStampWhenTheyDie)
{
	Script::CStruct extra;
	// A name of 0 adds the checksum without a name, which is how flags are passed in the extra
	// parameters.
	extra.AddChecksum(0, "LEVEL"_crc);
	Bytes data(8, 0);
	Ass::CAssetHandle rail = Manager().CreateAssetFromBuffer(1, kRailNode, 0, data.data(), 8, nullptr, &extra);
	ASSERT_TRUE(rail);
	EXPECT_TRUE(static_cast<Ass::CRailNodeAsset*>(rail.GetAsset())->IsLevel());

	Ass::CAssetHandle image = Manager().CreateAssetFromBuffer(2, kImage, 0, data.data(), 8);
	// The second handle still reaches the asset after the unload, so the stamp it was given can be
	// read.
	Ass::CAssetHandle keep = image;
	Manager().UnloadAsset(image);
	EXPECT_EQ(static_cast<Ass::CImageAsset*>(keep.GetAsset())->GetPresentStamp(), 7u);
}

// The file system base comes first, so it is constructed before the manager rig and destroyed
// after it.
class AssetFiles : public AsyncFileTest::FileSystemFixture, protected AssetTest::SManagerRig
{
};

TEST_F(AssetFiles, LoadAssetReadsItsOwnFileByExtensionAndName)
{
	WriteFile(GameData("foo.tex.xen"), Bytes(40, 3));
	Ass::CAssetHandle handle;
	// The name is given without ".xen", which the load adds; the type comes from the ".tex" part.
	Manager().LoadAsset(handle, "foo.tex");
	ASSERT_TRUE(handle);
	EXPECT_EQ(handle.GetAsset()->GetType(), kTexDict);
	EXPECT_EQ(handle.GetAsset()->GetName(), Crc("foo.tex"));
	EXPECT_NE(handle.GetAsset()->GetFileData(), nullptr);
	EXPECT_EQ(Manager().GetAsset(Crc("foo.tex")).GetAsset(), handle.GetAsset());

	// The file does exist, so the empty handle comes from a name that has no extension to tell the
	// type.
	WriteFile(GameData("foo.xen"), Bytes(40, 3));
	Ass::CAssetHandle none;
	Manager().LoadAsset(none, "foo");
	EXPECT_TRUE(none.IsEmpty());
	Manager().UnloadAsset(handle);
}

TEST_F(AssetFiles, SceneFromAFileIsNamedByItsPath)
{
	WriteFile(GameData("levels/z_a/z_a_net.scn.xen"), Bytes(64, 1));
	Script::CStruct extra;
	// This nameless flag makes the load pick the "_net" file.
	extra.AddChecksum(0, Ass::LoadFlag::kIsNet);
	Ass::CAssetHandle handle;
	Manager().LoadAsset(handle, "z_a", kScene, Crc("z_a"), 0, nullptr, &extra);
	ASSERT_TRUE(handle);
	// The scene takes the checksum of the built path, with its backslashes and "_net", and not the
	// "z_a" passed to LoadAsset. A scene made from a buffer, as in the dictionary test above,
	// keeps the name it was given.
	EXPECT_EQ(static_cast<Ass::CSceneAsset*>(handle.GetAsset())->GetSceneName(), Crc("levels\\z_a\\z_a_net.scn.xen"));
	EXPECT_EQ(static_cast<const AssetTest::SFakeObject*>(handle.GetData())->name, Crc("levels\\z_a\\z_a_net.scn.xen"));
}

} // namespace AssetTypesTests
