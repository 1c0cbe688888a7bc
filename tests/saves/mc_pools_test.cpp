// The save system's script-side pieces: temporary pools and their owner
// keys, the file-type table and folder descriptions read from scripts.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_pools.h"
#include "saves/mc_pools.h"
#include "saves/save_toc.h"

namespace McPoolsTests
{

using namespace Crc::literals;

// Gives each script pool the same count of 8; sizing the array by kScriptPoolCount keeps it in
// step with the pool list.
std::array<int, Script::kScriptPoolCount> SmallCounts()
{
	std::array<int, Script::kScriptPoolCount> counts{};
	counts.fill(8);
	return counts;
}

TEST(McPools, OwnerKeys)
{
	Script::CScriptPools pools(SmallCounts());
	// Declared after the pools it makes current, so it is destroyed before them; memcard, declared
	// later still, goes first of all.
	const Script::CScriptPools::CScope poolsScope(pools);
	Mc::CTemporaryPools memcard;
	memcard.SetCounts(4, 4, 4);
	EXPECT_FALSE(Mc::TemporaryPoolsExist());
	EXPECT_FALSE(Mc::SwitchToTempPoolsIfTheyExist());

	memcard.Push(0, 0);
	memcard.Push(0, 5);
	memcard.Push(0, 5); // a second push of a key changes nothing
	ASSERT_TRUE(Mc::TemporaryPoolsExist());
	EXPECT_EQ(Script::GetAlternatePool(Script::EScriptPool::Struct)->GetName(), std::string("Memcard CStruct"));
	// A true return does not mean the pools are gone: with keys 0 and 5 held, popping 0 succeeds
	// and leaves them up for key 5.
	EXPECT_TRUE(memcard.Pop(0));
	EXPECT_TRUE(Mc::TemporaryPoolsExist()) << "key 5 still holds them";
	EXPECT_TRUE(memcard.Pop(0)) << "a key not held: nothing";

	// From here a plain new of a script structure draws from the temporary pools, which Contains
	// confirms below.
	ASSERT_TRUE(Mc::SwitchToTempPoolsIfTheyExist());
	auto* structure = new Script::CStruct;
	EXPECT_TRUE(Script::GetAlternatePool(Script::EScriptPool::Struct)->Contains(structure));
	EXPECT_TRUE(Mc::SwitchToRegularPools());
	EXPECT_FALSE(memcard.Pop(5)) << "a structure of theirs is still in use";
	delete structure;
	// Key 5 is pushed again so that it is surely held whatever the refused Pop did with it; with
	// the structure deleted, the next Pop can take the pools down.
	memcard.Push(0, 5);
	EXPECT_TRUE(memcard.Pop(5));
	EXPECT_FALSE(Mc::TemporaryPoolsExist());
}

TEST(McPools, FileTypesAndFolderDescriptions)
{
	const uint32_t options = "options"_crc;
	const uint32_t career = "career"_crc;
	// Builds one script element of the table. Flags are stored as the checksum of the word "true"
	// or "false", not as integers, and a step of 0 leaves the writer step key out altogether,
	// which tests its default.
	auto type = [](uint32_t name, int size, int version, bool temp, bool raw, int step)
	{
		auto* element = new Script::CStruct;
		element->AddChecksum("name"_crc, name);
		element->AddInteger("fixed_size"_crc, size);
		element->AddInteger("version"_crc, version);
		element->AddChecksum("use_temp_pools"_crc, Crc::NameChecksum(temp ? "true" : "false"));
		element->AddChecksum("is_binary_file"_crc, Crc::NameChecksum(raw ? "true" : "false"));
		if (step != 0)
			element->AddInteger(Mc::kWriterStepKey, step);
		return element;
	};
	Script::CArray types;
	ASSERT_TRUE(types.SetSizeAndType(2, Script::ESymbolType::Structure));
	types.SetStructure(0, type(options, 2048, 3, false, true, 0));
	types.SetStructure(1, type(career, 90000, 12, true, false, 4096));
	Mc::CFileTypeTable table;
	// A leftover entry: if Build only appended, the count would be 3 instead of 2.
	table.Add(0x1234, {});
	table.Build(&types);
	EXPECT_EQ(table.GetCount(), 2u) << "emptied before the rebuild";
	const Mc::SFileTypeInfo* found = table.Find(career);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->fixedSize, 90000u);
	EXPECT_EQ(found->version, 12u);
	EXPECT_TRUE(found->useTempPools);
	EXPECT_FALSE(found->raw);
	EXPECT_EQ(found->writerStep, 4096u);
	// The options element was given no writer step, so the 0 read below is the default for an
	// absent key.
	found = table.Find(options);
	ASSERT_NE(found, nullptr);
	EXPECT_TRUE(found->raw);
	EXPECT_EQ(found->writerStep, 0u);

	auto reserve = [](uint32_t name, int slots)
	{
		auto* element = new Script::CStruct;
		element->AddChecksum("name"_crc, name);
		element->AddInteger("slots_reserve"_crc, slots);
		return element;
	};
	Script::CArray reserves;
	ASSERT_TRUE(reserves.SetSizeAndType(2, Script::ESymbolType::Structure));
	reserves.SetStructure(0, reserve(options, 1));
	reserves.SetStructure(1, reserve(career, 2));
	Script::CStruct description;
	// The nesting that ReadFolderDescription walks: the folder's name leads to its description,
	// whose "file_types" array holds one structure per reserve, in the order in which they come
	// out.
	description.AddArray("file_types"_crc, &reserves);
	Script::CStruct descriptions;
	const uint32_t band = "band_folder"_crc;
	descriptions.AddStructure(band, &description);

	std::vector<Mc::SReserve> out;
	ASSERT_TRUE(Mc::ReadFolderDescription(&descriptions, band, out));
	ASSERT_EQ(out.size(), 2u);
	EXPECT_EQ(out[1].fileType, career);
	EXPECT_EQ(out[1].slots, 2);
	// An unknown folder and a null set of descriptions both answer false; the contents of out are
	// not checked after either.
	EXPECT_FALSE(Mc::ReadFolderDescription(&descriptions, "missing"_crc, out));
	EXPECT_FALSE(Mc::ReadFolderDescription(nullptr, band, out));
}

} // namespace McPoolsTests
