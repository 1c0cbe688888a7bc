// The byte stream region data goes through, its file reads and writes, and the region file helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gel/regions/byte_stream.h"
#include "region_fakes.h"

namespace ByteStreamTests
{

namespace fs = std::filesystem;

// Exercises a byte stream over a buffer the caller provides, then the helpers for files on disk.
// One cursor serves reads and writes, while the size follows the highest byte written, and that
// size decides how much WriteFile puts in a file. ReadAll brings such a file back as raw bytes for
// comparison. The tests that touch the disk work in a folder of their own, while ReadFile is
// tested against an in-memory set of files.
std::string ReadAll(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own for each test, removed at the end.
class ByteStreamFiles : public ::testing::Test
{
protected:
	void SetUp() override
	{
		const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
		// The process id keeps two runs of the same test at one time apart; the test name keeps
		// tests within a run apart.
		m_folder = fs::temp_directory_path() / ("zub_byte_stream_" + std::to_string(::getpid()) + "_" + test->name());
		// A run that was killed skips TearDown, so a leftover folder under a reused process id is
		// cleared first.
		fs::remove_all(m_folder);
		fs::create_directories(m_folder);
	}
	void TearDown() override { fs::remove_all(m_folder); }

	fs::path m_folder;
};

TEST(ByteStream, CursorSizeAndRefusals)
{
	uint8_t buffer[8] = {};
	ss::CByteStream stream;
	stream.Init(buffer, sizeof buffer);
	const uint8_t abc[3] = {'a', 'b', 'c'};
	EXPECT_TRUE(stream.Write(abc, 3));
	EXPECT_TRUE(stream.Write(nullptr, 0)) << "nothing to write";
	EXPECT_EQ(stream.GetPosition(), 3u);
	EXPECT_EQ(stream.GetSize(), 3u);
	// Back to the start: a shorter write keeps the size at the highest position written.
	ASSERT_TRUE(stream.Seek(0));
	EXPECT_TRUE(stream.Write("x", 1));
	EXPECT_EQ(stream.GetSize(), 3u);
	EXPECT_EQ(std::memcmp(buffer, "xbc", 3), 0);
	char read[2] = {};
	// The read starts at 1, where the one-byte write left the cursor, so it takes bytes 1 and 2
	// and ends at 3.
	EXPECT_TRUE(stream.Read(read, 2));
	EXPECT_EQ(std::string(read, 2), "bc");
	EXPECT_EQ(stream.GetSize(), 3u) << "reading leaves the size";
	// Align: 3 → 4; on a multiple nothing moves; 0 is refused.
	EXPECT_TRUE(stream.Align(4));
	EXPECT_EQ(stream.GetPosition(), 4u);
	EXPECT_TRUE(stream.Align(4));
	EXPECT_EQ(stream.GetPosition(), 4u);
	EXPECT_FALSE(stream.Align(0));
	// Skip moves the cursor from 4 to 6 without writing, so the size is still 3 further down.
	EXPECT_TRUE(stream.Skip(2));
	EXPECT_EQ(stream.GetPosition(), 6u);
	// Nothing passes the capacity, and a refused step changes nothing.
	EXPECT_FALSE(stream.Write(abc, 3));
	EXPECT_FALSE(stream.Read(read, 3));
	EXPECT_FALSE(stream.Skip(3));
	EXPECT_FALSE(stream.Align(16));
	EXPECT_FALSE(stream.Seek(9));
	EXPECT_EQ(stream.GetPosition(), 6u);
	EXPECT_EQ(stream.GetSize(), 3u);
	// Two bytes from position 6 end exactly at 8. The size jumps from 3 to 8 and so takes in bytes
	// 3 to 5, which were passed over by Align and Skip.
	EXPECT_TRUE(stream.Write(abc, 2)) << "up to the capacity fits";
	EXPECT_EQ(stream.GetSize(), 8u);
	stream.Reset();
	EXPECT_EQ(stream.GetPosition(), 0u);
	EXPECT_EQ(stream.GetSize(), 0u);
}

TEST_F(ByteStreamFiles, WriteFileModes)
{
	uint8_t buffer[4] = {};
	ss::CByteStream stream;
	stream.Init(buffer, sizeof buffer);
	stream.Write("ab", 2);
	const fs::path binary = m_folder / "b.bin";
	EXPECT_TRUE(stream.WriteFile(binary.string(), ss::CByteStream::kWriteBinary));
	// Each call writes the two bytes of the stream's size, from the start of the buffer and not
	// from the cursor, which stands at 2. Writing the whole capacity would leave zero bytes
	// between the pairs.
	EXPECT_TRUE(stream.WriteFile(binary.string(), ss::CByteStream::kAppendBinary));
	EXPECT_EQ(ReadAll(binary), "abab");
	EXPECT_TRUE(stream.WriteFile(binary.string(), ss::CByteStream::kWriteText)) << "written anew";
	EXPECT_TRUE(stream.WriteFile(binary.string(), ss::CByteStream::kAppendText));
	EXPECT_EQ(ReadAll(binary), "abab");
	for (const int mode : {4, -1})
	{
		const fs::path other = m_folder / ("mode" + std::to_string(mode));
		// The mode has to be refused before the file is opened, or an empty file would be left
		// behind.
		EXPECT_FALSE(stream.WriteFile(other.string(), mode)) << mode;
		EXPECT_FALSE(fs::exists(other)) << mode;
	}
	EXPECT_FALSE(stream.WriteFile((m_folder / "missing/x").string(), ss::CByteStream::kWriteBinary));
}

TEST(ByteStream, ReadFileThroughTheRegionFiles)
{
	RegionTest::CFakeFiles files;
	files.files["fits"] = {1, 2, 3};
	files.files["large"] = std::vector<uint8_t>(5, 7);
	uint8_t buffer[4] = {};
	ss::CByteStream stream;
	stream.Init(buffer, sizeof buffer);
	// The return value is the stream's size after the call, so a failed read shows as an unchanged
	// size and not as 0.
	EXPECT_EQ(stream.ReadFile(files, "missing"), 0u) << "a fresh stream's size";
	EXPECT_EQ(stream.ReadFile(files, "fits"), 3u);
	EXPECT_EQ(buffer[2], 3);
	EXPECT_EQ(stream.ReadFile(files, "large"), 3u) << "larger than the buffer: not read, the old size";
	// Byte 3 is still 0: the file of sevens was turned away whole, not cut to the four bytes that
	// fit.
	EXPECT_EQ(buffer[3], 0);
	EXPECT_EQ(stream.ReadFile(files, "missing"), 3u);
}

TEST_F(ByteStreamFiles, ExistsAndDelete)
{
	const fs::path file = m_folder / "a.rgn.xen";
	// The temporary stream closes at the end of the statement, so the byte is written and the file
	// closed before it is looked up and deleted.
	std::ofstream(file) << "x";
	EXPECT_TRUE(ss::FileExists(file.string()));
	EXPECT_TRUE(ss::DeleteFileString(file.string()));
	EXPECT_FALSE(ss::FileExists(file.string()));
	EXPECT_TRUE(ss::DeleteFile(file.string().c_str())) << "nothing there is still done";
	EXPECT_FALSE(ss::FileExists(m_folder.string() + "/none"));
}

TEST(ByteStream, StripExtension)
{
	// A dot counts when it comes after the last separator, of either kind: "a.b/c" stays whole
	// because its dot belongs to the folder. One extension goes at a time, so ".rgn.xen" keeps
	// ".rgn".
	const struct
	{
		const char* path;
		const char* stripped;
	} cases[] = {
	    {"\\regions\\global\\custom\\dock.rgn.xen", "\\regions\\global\\custom\\dock.rgn"},
	    {"c:\\x\\y.z", "c:\\x\\y"},
	    {"a.b/c", "a.b/c"},
	    {"a.b\\c", "a.b\\c"},
	    {"plain", "plain"},
	    {"d.", "d"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(ss::StripExtension(c.path), c.stripped) << c.path;
}

} // namespace ByteStreamTests
