// Our package tool's manifest and writer: what a manifest line becomes, the refusals, and the byte layout the
// loader reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "packages/pak_format.h"
#include "pak_manifest.h"
#include "pak_writer.h"

namespace PakToolTests
{

using Bytes = std::vector<uint8_t>;

// Gives each test a temporary folder of its own with two input files. Their sizes, 20 and 5 bytes,
// are what the layout test's offsets are worked out from, so changing them changes its expected
// numbers.
class PakTool : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// mkdtemp replaces the six X's in place, so it needs a writable string. Only after it
		// succeeds does pattern hold the real folder name.
		std::string pattern = (std::filesystem::temp_directory_path() / "zub-pak-XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		m_folder = pattern;
		Write("scripts/a.qb", Bytes(20, 0xA1));
		Write("sky.tex", Bytes(5, 0xB2));
	}
	void TearDown() override
	{
		// The error_code form keeps a failed removal from throwing out of the teardown.
		std::error_code ignored;
		std::filesystem::remove_all(m_folder, ignored);
	}

	void Write(const std::string& name, const Bytes& bytes)
	{
		std::filesystem::create_directories((m_folder / name).parent_path());
		std::ofstream out(m_folder / name, std::ios::binary);
		out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	// The label "test.manifest" stands in for a manifest path, and the refusals are expected to
	// begin with it and the line number.
	bool Read(const std::string& manifest, Pak::CPakWriter* writer, std::string* error)
	{
		return Pak::ReadManifest(manifest, m_folder, "test.manifest", writer, error);
	}

	std::filesystem::path m_folder;
};

TEST_F(PakTool, ManifestLinesBecomeEntriesInOrder)
{
	// Covers the forms a line may take: an extension with or without its dot, a name as text or as
	// a 0x checksum, "-" for a column left out, a trailing remark, and an entry with no file and
	// so no data.
	const std::string manifest = "# file extension name owner base dependency flags\n"
	                             "scripts/a.qb  .qb  scripts\\a.qb  -  -  -  0\n"
	                             "\n"
	                             "sky.tex tex 0x12345678 z_a z_a_base sky_list 0x8   # a texture\n"
	                             "- .table empty - - - 7\n";
	Pak::CPakWriter writer;
	std::string error;
	ASSERT_TRUE(Read(manifest, &writer, &error)) << error;
	const auto entries = writer.GetEntries();
	// Five lines give three entries, since the heading remark and the blank line make none.
	ASSERT_EQ(entries.size(), 3u);
	EXPECT_EQ(entries[0].type, Crc::NameChecksum(".qb"));
	EXPECT_EQ(entries[0].name, Crc::GenerateChecksumValue("scripts\\a.qb"));
	EXPECT_EQ(entries[0].data, Bytes(20, 0xA1));
	EXPECT_EQ(entries[1].type, Crc::NameChecksum(".tex"));
	EXPECT_EQ(entries[1].name, 0x12345678u);
	EXPECT_EQ(entries[1].ownerContext, Crc::NameChecksum("z_a"));
	EXPECT_EQ(entries[1].baseName, Crc::NameChecksum("z_a_base"));
	EXPECT_EQ(entries[1].dependency, Crc::NameChecksum("sky_list"));
	EXPECT_EQ(entries[1].flags, 8u);
	EXPECT_TRUE(entries[2].data.empty());
	EXPECT_EQ(entries[2].flags, 7u);
}

TEST_F(PakTool, BadLinesAreRefusedWithTheirLine)
{
	struct Case
	{
		const char* line;
		const char* expected;
	};
	// The first two rows have six and eight columns. 0x10100 shows that the converted mark is
	// found among other flag bits too, and 0x100000000 is one more than 32 bits can hold.
	const Case cases[] = {
	    {"sky.tex .tex sky - - -", "expected 7 columns"},
	    {"sky.tex .tex sky - - - 0 extra", "expected 7 columns"},
	    {"sky.tex .tex - - - - 0", "bad name"},
	    {"sky.tex .tex 0xZZ - - - 0", "bad name"},
	    {"sky.tex .tex sky - - - 0x10000", "already converted"},
	    {"sky.tex .tex sky - - - 0x10100", "already converted"},
	    {"sky.tex .tex sky - - - -1", "bad flags"},
	    {"sky.tex .tex sky - - - 0x100000000", "bad flags"},
	    {"missing.tex .tex sky - - - 0", "cannot read"},
	};
	for (const Case& c : cases)
	{
		Pak::CPakWriter writer;
		std::string error;
		EXPECT_FALSE(Read(std::string("# header\n") + c.line + "\n", &writer, &error)) << c.line;
		EXPECT_NE(error.find("test.manifest:2: "), std::string::npos) << error;
		EXPECT_NE(error.find(c.expected), std::string::npos) << error;
	}

	// Adds the marked entry straight to the writer, past the manifest's own refusal, to show that
	// Check catches the mark by itself.
	Pak::CPakWriter writer;
	Pak::SEntry entry;
	entry.type = Crc::NameChecksum(".tex");
	entry.flags = Pak::kConvertedMark;
	writer.Add(entry);
	std::string error;
	EXPECT_FALSE(writer.Check(&error));
	EXPECT_NE(error.find("0x00010000"), std::string::npos);
}

TEST_F(PakTool, WrittenPackagesAreByteExactAlignedAndEndWithTheLastEntry)
{
	Pak::CPakWriter writer;
	std::string error;
	ASSERT_TRUE(Read("scripts/a.qb .qb a - - - 0\nsky.tex .tex sky z_a - - 0x2\n", &writer, &error)) << error;
	ASSERT_TRUE(writer.Check(&error));
	// The first entry's data ends at 96 + 20 = 116, which rounds up to 128 for the second. Nothing
	// pads the end, so the size is 133.
	Bytes whole = writer.WriteWhole();
	// Table of three entries (96 bytes), data at 96 and 128 (16-aligned), 5 bytes of the second.
	ASSERT_EQ(whole.size(), 128u + 5u);
	const Bytes first(whole.begin(), whole.begin() + 32);
	const uint32_t qb = Crc::NameChecksum(".qb");
	const uint32_t name = Crc::NameChecksum("a");
	// Eight big-endian words: the type, the data offset 96, the data size 20, a zero, the name,
	// then three zeros. The zero words belong to the columns that the manifest line gave as "-" or
	// 0.
	const Bytes expected = {uint8_t(qb >> 24),
	                        uint8_t(qb >> 16),
	                        uint8_t(qb >> 8),
	                        uint8_t(qb),
	                        0,
	                        0,
	                        0,
	                        96,
	                        0,
	                        0,
	                        0,
	                        20,
	                        0,
	                        0,
	                        0,
	                        0,
	                        uint8_t(name >> 24),
	                        uint8_t(name >> 16),
	                        uint8_t(name >> 8),
	                        uint8_t(name),
	                        0,
	                        0,
	                        0,
	                        0,
	                        0,
	                        0,
	                        0,
	                        0,
	                        0,
	                        0,
	                        0,
	                        0};
	EXPECT_EQ(first, expected);

	PakMan::SPakImage image{whole.data(), whole.size()};
	ASSERT_TRUE(PakMan::CheckPakImage(image, true, &error)) << error;
	const PakMan::SPakEntry second = PakMan::ReadEntry(whole.data() + 32);
	EXPECT_EQ(second.ownerContext, Crc::NameChecksum("z_a"));
	EXPECT_EQ(second.flags, 2u);
	EXPECT_EQ(PakMan::EntryData(image, 1, second), whole.data() + 128);
	// No manifest line asked for this third entry: the writer adds it to end the table.
	EXPECT_EQ(PakMan::ReadEntry(whole.data() + 64).type, PakMan::Ext::kLast);

	Bytes table;
	Bytes body;
	// The same writer is used again, so WriteWhole must leave its entries intact. The split form
	// is the whole package cut at byte 96, where the table ends.
	writer.WriteSplit(&table, &body);
	EXPECT_EQ(table, Bytes(whole.begin(), whole.begin() + 96));
	EXPECT_EQ(body, Bytes(whole.begin() + 96, whole.end()));
}

} // namespace PakToolTests
