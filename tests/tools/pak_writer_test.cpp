// Package layout: 32-byte big-endian entries ending with ".last", data offsets counted from each entry as if the
// data followed the table, and the split rule that finds an entry's data in the body file.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/crc.h"
#include "pak_writer.h"

namespace PakWriterTests
{

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
{
	return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
	       uint32_t(bytes[offset + 3]);
}

TEST(PakWriter, ExtensionChecksumsAreTheEntryTypes)
{
	EXPECT_EQ(Pak::CPakWriter::TypeOfExtension(".qb"), Pak::kTypeQb);
	EXPECT_EQ(Pak::CPakWriter::TypeOfExtension(".last"), Pak::kTypeLast);
	EXPECT_EQ(Pak::CPakWriter::TypeOfExtension(".img"), 0xDAD5E950u);
	EXPECT_EQ(Pak::CPakWriter::TypeOfExtension(".tex"), 0x8BFA5E8Eu);
}

TEST(PakWriter, SplitPackagesFindEachEntrysDataInTheBody)
{
	Pak::CPakWriter writer;
	writer.AddScript("scripts\\game\\boot.qb", {1, 2, 3, 4, 5});
	Pak::SEntry other;
	other.type = Pak::CPakWriter::TypeOfExtension(".tex");
	other.name = 0x11111111;
	other.ownerContext = 0x22222222;
	other.baseName = 0x33333333;
	other.dependency = 0x44444444;
	other.flags = 0x5;
	other.data = std::vector<uint8_t>(20, 0xAB);
	writer.Add(other);
	writer.AddScript("scripts\\game\\empty.qb", {});

	std::vector<uint8_t> table;
	std::vector<uint8_t> body;
	writer.WriteSplit(&table, &body);
	ASSERT_EQ(table.size(), 4u * 32u);
	const uint32_t headerSize = Word(table, 4); // the first entry's data offset
	EXPECT_EQ(headerSize, table.size());

	struct SExpected
	{
		uint32_t type, name, size;
		std::vector<uint8_t> data;
	};
	const SExpected expected[] = {
	    {Pak::kTypeQb, Crc::GenerateChecksumValue("scripts\\game\\boot.qb"), 5, {1, 2, 3, 4, 5}},
	    {other.type, other.name, 20, other.data},
	    {Pak::kTypeQb, Crc::GenerateChecksumValue("scripts\\game\\empty.qb"), 0, {}},
	};
	for (size_t i = 0; i < 3; ++i)
	{
		const size_t entry = i * 32;
		EXPECT_EQ(Word(table, entry), expected[i].type) << i;
		EXPECT_EQ(Word(table, entry + 16), expected[i].name) << i;
		ASSERT_EQ(Word(table, entry + 8), expected[i].size) << i;
		// body + (entry - table) + data offset - header size
		const size_t at = entry + Word(table, entry + 4) - headerSize;
		EXPECT_EQ(at % Pak::kDataAlignment, 0u) << i;
		ASSERT_LE(at + expected[i].size, body.size()) << i;
		EXPECT_EQ(std::vector<uint8_t>(body.begin() + at, body.begin() + at + expected[i].size), expected[i].data);
		EXPECT_EQ(table[entry + 30] & 0x01, 0) << "the converted mark stays clear in stored files";
	}
	EXPECT_EQ(Word(table, 32 + 12), 0x22222222u);
	EXPECT_EQ(Word(table, 32 + 20), 0x33333333u);
	EXPECT_EQ(Word(table, 32 + 24), 0x44444444u);
	EXPECT_EQ(Word(table, 32 + 28), 0x5u);
	EXPECT_EQ(Word(table, 96), Pak::kTypeLast);

	// The whole form: the same table with the data behind it, each entry's data at entry + data offset.
	const std::vector<uint8_t> whole = writer.WriteWhole();
	ASSERT_EQ(whole.size(), table.size() + body.size());
	for (size_t i = 0; i < 3; ++i)
	{
		const size_t at = i * 32 + Word(whole, i * 32 + 4);
		EXPECT_EQ(std::vector<uint8_t>(whole.begin() + at, whole.begin() + at + expected[i].size), expected[i].data);
	}
}

TEST(PakWriter, AnEmptyPackageIsTheEndEntryAlone)
{
	Pak::CPakWriter writer;
	std::vector<uint8_t> table;
	std::vector<uint8_t> body;
	writer.WriteSplit(&table, &body);
	ASSERT_EQ(table.size(), 32u);
	EXPECT_EQ(Word(table, 0), Pak::kTypeLast);
	EXPECT_EQ(Word(table, 4), 32u) << "header size = table size";
	EXPECT_TRUE(body.empty());
}

} // namespace PakWriterTests
