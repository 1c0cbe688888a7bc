// The script data the build made from data/: the engine parameters the engine start reads, and the packages whose
// scripts the front end runs every frame.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "pak_writer.h"

namespace BuiltDataTests
{

// A file that can't be opened is recorded as a test failure but does not stop the test, and the
// result is then empty. Callers therefore have to check the size before they index into the bytes.
std::vector<uint8_t> ReadData(const std::string& name)
{
	std::ifstream file(std::string(ZUB_DATA_DIR) + "/" + name, std::ios::binary);
	EXPECT_TRUE(file.good()) << name;
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Reads a big-endian word, so the bytes 00 00 00 20 give 32. There is no bounds check: offset + 3
// must lie inside the bytes.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
{
	return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
	       uint32_t(bytes[offset + 3]);
}

struct CBuiltData : testing::Test
{
	// The order of these members matters: the loader is built on the table, and each scope is
	// built on the object declared just before it.
	Script::CSymbolTable table;
	Script::CSymbolTable::CScope tableScope{table};
	Script::CQbLoader loader{table};
	Script::CQbLoader::CScope loaderScope{loader};
	// Holds the bytes of each linked file until the test ends. When the outer vector grows, the
	// inner vectors are moved and keep their buffers, so bytes handed to the loader earlier stay
	// at the same address.
	std::vector<std::vector<uint8_t>> images;

	// The ".xen"-less name's checksum is the file name scripts are linked under.
	void Link(const char* name, std::vector<uint8_t> bytes)
	{
		images.push_back(std::move(bytes));
		Script::SQbError error;
		EXPECT_NE(loader.LoadFromBuffer(Crc::GenerateChecksumValue(name), images.back(), 0, name, &error), nullptr)
		    << Script::FormatQbError(name, error);
	}

	// The "Xenon" entry of a parameter list.
	Script::CStruct* XenonEntry(uint32_t list)
	{
		// A list that is not found ends the loop at once, and null entries are passed over. Both a
		// missing list and a list without the platform give null, which the caller has to check.
		Script::CArray* array = Script::GetArray(list);
		for (uint32_t i = 0; array != nullptr && i < array->GetSize(); ++i)
		{
			Script::CStruct* entry = array->GetStructure(i);
			uint32_t platform = 0;
			if (entry != nullptr && entry->GetChecksum(Crc::GenerateChecksumValue("platform"), &platform) &&
			    platform == Crc::GenerateChecksumValue("Xenon"))
				return entry;
		}
		return nullptr;
	}
};

TEST_F(CBuiltData, EngineParametersHoldEveryKeyTheEngineStartReads)
{
	Link("scripts\\engine\\engine_params.qb", ReadData("scripts/engine/engine_params.qb.xen"));
	Script::CStruct* base = XenonEntry(0x08123851);
	Script::CStruct* display = XenonEntry(0xAFB711D4);
	ASSERT_NE(base, nullptr);
	ASSERT_NE(display, nullptr);

	const uint32_t integers[] = {0x8A15165C, 0x517643F3, 0xE50BACCF, 0x85B997F8, 0x4F90C3E4, 0x13F3447F,
	                             0x64F3DF41, 0x5896FB30, 0x30F61FB6, 0x3D65745F, 0x77D944BB, 0xC1B85902,
	                             0x80F1090C, 0xE5554469, 0x91FB0E74, 0x08146F0C, 0x2066994C, 0xD79C5CC8,
	                             0x569A2EF8, 0x49836821, 0xF23E8081, 0x37D88C82, 0x009EC87A};
	for (uint32_t key : integers)
	{
		int32_t value = -1;
		// A missing key fails here, while a key that is present with a negative value fails only
		// the range check below.
		EXPECT_TRUE(base->GetInteger(key, &value)) << std::hex << key;
		EXPECT_GE(value, 0) << std::hex << key;
	}
	int32_t voices = 0;
	// The result is ignored because this key is among those checked above. Zero passed that loop
	// but is refused here.
	base->GetInteger(0x4F90C3E4, &voices);
	EXPECT_GT(voices, 0) << "the sound system needs voices";
	float value = 0;
	// The two floats only have to be present; their values are not compared.
	EXPECT_TRUE(base->GetFloat(0x4B642ED1, &value));
	EXPECT_TRUE(base->GetFloat(0x5CA62F8F, &value));
	EXPECT_TRUE(base->GetBoolean(0x3C57F851));

	Script::CArray* jobs = nullptr;
	Script::CArray* table8 = nullptr;
	ASSERT_TRUE(base->GetArray(0xF24857EA, &jobs));
	ASSERT_TRUE(base->GetArray(0x1681F9C1, &table8));
	// These are upper limits only, so an empty array passes.
	EXPECT_LE(jobs->GetSize(), 8u);
	EXPECT_LE(table8->GetSize(), 6u);

	float width = 0;
	float height = 0;
	EXPECT_TRUE(display->GetFloat(0x8F371665, &width));
	EXPECT_TRUE(display->GetFloat(0xB1458F5F, &height));
	EXPECT_GT(width, 0.0f);
	EXPECT_GT(height, 0.0f);
}

TEST_F(CBuiltData, QbPackageCarriesTheFrameScripts)
{
	const std::vector<uint8_t> pakTable = ReadData("pak/qb.pak.xen");
	const std::vector<uint8_t> body = ReadData("pak/qb.pab.xen");
	ASSERT_GE(pakTable.size(), 32u);
	const uint32_t headerSize = Word(pakTable, 4);
	EXPECT_EQ(headerSize, pakTable.size());
	size_t entry = 0;
	for (; Word(pakTable, entry) != Pak::kTypeLast; entry += 32)
	{
		// Checked before the step to the next entry, so a table that lacks its last-type entry
		// fails here instead of being walked past its end.
		ASSERT_LT(entry + 32, pakTable.size());
		if (Word(pakTable, entry) != Pak::kTypeQb)
			continue;
		// An entry's offset counts from the entry itself, as if the body followed the table
		// directly. With a table of 96 bytes, the entry at 32 with offset 164 starts at 32 + 164 -
		// 96 = 100 in the body.
		const size_t at = entry + Word(pakTable, entry + 4) - headerSize;
		const size_t size = Word(pakTable, entry + 8);
		ASSERT_LE(at + size, body.size());
		images.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(at),
		                    body.begin() + static_cast<std::ptrdiff_t>(at + size));
		EXPECT_NE(loader.LoadFromBuffer(Word(pakTable, entry + 16), images.back()), nullptr) << entry;
	}
	const Script::CSymbolTableEntry* before = Script::FindSymbol(Crc::GenerateChecksumValue("script_callback_script"));
	const Script::CSymbolTableEntry* after = Script::FindSymbol(0xEF54EC55);
	ASSERT_NE(before, nullptr);
	ASSERT_NE(after, nullptr);
	EXPECT_EQ(before->GetType(), Script::ESymbolType::Script);
	EXPECT_EQ(after->GetType(), Script::ESymbolType::Script);
	EXPECT_EQ(before->source, Crc::GenerateChecksumValue("scripts\\engine\\frame.qb"));
}

TEST_F(CBuiltData, DebugPackageIsEmpty)
{
	const std::vector<uint8_t> pakTable = ReadData("pak/dbgq.pak.xen");
	ASSERT_EQ(pakTable.size(), 32u);
	EXPECT_EQ(Word(pakTable, 0), Pak::kTypeLast);
	// ReadData also gives empty bytes for a file it can't open, but it reports that as a failure
	// itself, so a missing body does not pass as an empty one.
	EXPECT_TRUE(ReadData("pak/dbgq.pab.xen").empty());
}

} // namespace BuiltDataTests
