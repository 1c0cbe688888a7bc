/*
 * Checks the table that lists compressed files and the reads that go through it. The first tests
 * work on CCompressedToc in memory: TableImage lays out a table byte by byte, Attach accepts or
 * refuses it, and lookups, edits and Serialize run on the result. The CompressedReads tests put
 * stored bytes under compressed/ in the game data folder beside compress.toc.xen, call LoadTable,
 * and then use the ordinary File calls. The table file has to be written before LoadTable, and
 * LoadTable has to run before the first open that should see it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "async_file_fixture.h"
#include "codec/lzss.h"
#include "core/crc.h"
#include "core/mem_alloc.h"
#include "ctoc_builder.h"
#include "files/compressed_table.h"
#include "files/file_api.h"
#include "log_capture.h"

namespace CompressedTableTests
{

using namespace AsyncFileTest;
using File::CompressedEntry;
using File::TocError;

// Stores the value lowest byte first, so 0x12345678 becomes 78 56 34 12. The buffer grows with
// zeros when the four bytes do not fit, which lets TableImage append by writing at the current
// end, while a write inside the image leaves its length alone.
void PutLe32(Bytes& bytes, size_t at, uint32_t value)
{
	if (bytes.size() < at + 4)
		bytes.resize(at + 4);
	for (int i = 0; i < 4; ++i)
		bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Lays out a header followed by 16 bytes per entry: three entries at offset 32 give 32 + 3 * 16 =
// 80 bytes. Entries are written as given and without checks, so a test can ask for a contradictory
// table. The offset must be at least 12; below that the three header fields would push the entries
// past the place the header names.
Bytes TableImage(const std::vector<CompressedEntry>& entries, uint32_t offset = 32)
{
	Bytes image(offset, 0);
	PutLe32(image, 0, File::kCompressedTocMagic);
	PutLe32(image, 4, static_cast<uint32_t>(entries.size()));
	PutLe32(image, 8, offset);
	for (const CompressedEntry& entry : entries)
	{
		const size_t at = image.size();
		PutLe32(image, at, entry.checksum);
		PutLe32(image, at + 4, entry.size);
		PutLe32(image, at + 8, entry.storedSize);
		PutLe32(image, at + 12, static_cast<uint32_t>(entry.kind));
	}
	return image;
}

// 512 KB of zeros, then 512 KB of noise: LZSS squeezes the zeros so far that
// in-place output overtakes the stored noise.
Bytes ZerosThenNoise()
{
	Bytes data(512 * 1024, 0);
	const Bytes noise = Pattern(512 * 1024, 99);
	data.insert(data.end(), noise.begin(), noise.end());
	return data;
}

TEST(CompressedToc, ChecksImagesBeforeUse)
{
	// The last entry stores more than it decodes to, 2048 bytes for 10, and is still accepted: 10
	// bytes take a whole 2048-byte sector in the read buffer, and the stored bytes fit in that.
	const std::vector<CompressedEntry> good = {{5, 100, 50, 2}, {9, 4096, 4096, 0}, {200, 10, 2048, 3}};
	struct Case
	{
		const char* what;
		Bytes image;
		TocError error;
	};
	Bytes badMagic = TableImage(good);
	badMagic[0] = 'X';
	Bytes pastEnd = TableImage(good);
	// Four entries would end at 32 + 4 * 16 = 96, past the 80 bytes of the image.
	PutLe32(pastEnd, 4, 4);
	Bytes hugeCount = TableImage(good);
	// 0x10000000 entries of 16 bytes make exactly 2^32 bytes, which is 0 in 32-bit arithmetic, so
	// a check that multiplies in 32 bits would let this count through.
	PutLe32(hugeCount, 4, 0x10000000);
	Bytes offsetInHeader = TableImage(good);
	PutLe32(offsetInHeader, 8, 16);
	Bytes offsetPastEnd = TableImage(good);
	// Adding the 48 bytes of entries to this offset wraps to 0x20 in 32 bits, which would look
	// like a place inside the image.
	PutLe32(offsetPastEnd, 8, 0xFFFFFFF0);
	// The size cases sit at the limits: 100 bytes decode into a 2048-byte buffer, so 2049 stored
	// bytes are one too many, and 0xFFFFFFFF rounded up to a sector is 2^32, which 32 bits cannot
	// hold. Equal checksums count as unsorted, so a checksum names at most one entry.
	const Case cases[] = {
	    {"good", TableImage(good), TocError::None},
	    {"padded entry offset", TableImage(good, 48), TocError::None},
	    {"empty table", TableImage({}), TocError::None},
	    {"short", Bytes(31, 0), TocError::TooShort},
	    {"magic", badMagic, TocError::BadMagic},
	    {"count past end", pastEnd, TocError::EntriesPastEnd},
	    {"huge count", hugeCount, TocError::EntriesPastEnd},
	    {"offset in header", offsetInHeader, TocError::BadEntryOffset},
	    {"offset past end", offsetPastEnd, TocError::BadEntryOffset},
	    {"descending", TableImage({{9, 1, 1, 0}, {5, 1, 1, 0}}), TocError::NotSorted},
	    {"duplicate", TableImage({{5, 1, 1, 0}, {5, 1, 1, 0}}), TocError::NotSorted},
	    {"stored size differs", TableImage({{5, 100, 99, 0}}), TocError::BadEntrySizes},
	    {"stored bytes past the buffer", TableImage({{5, 100, 2049, 2}}), TocError::BadEntrySizes},
	    {"size does not round in 32 bits", TableImage({{5, 0xFFFFFFFF, 10, 3}}), TocError::BadEntrySizes},
	};
	for (const Case& c : cases)
	{
		File::CCompressedToc table;
		File::TocCheck check;
		EXPECT_EQ(table.Attach(c.image, &check), c.error == TocError::None) << c.what;
		EXPECT_EQ(check.error, c.error) << c.what;
		if (c.error != TocError::None)
		{
			EXPECT_EQ(table.GetCount(), 0u) << c.what;
		}
	}
}

TEST(CompressedToc, FindAddRemove)
{
	File::CCompressedToc table;
	ASSERT_TRUE(table.Attach(TableImage({{5, 1, 1, 0}, {9, 1, 1, 0}, {200, 1, 1, 0}})));
	EXPECT_EQ(table.Find(9), 1);
	EXPECT_EQ(table.Find(6), -1);
	EXPECT_EQ(table.Find(0xFFFFFFFF), -1);
	ASSERT_TRUE(table.Remove(9));
	ASSERT_EQ(table.GetCount(), 2u);
	// The entry after the removed one moves down, so an index found before Remove can name another
	// entry after it.
	EXPECT_EQ(table.GetEntry(0)->checksum, 5u);
	EXPECT_EQ(table.GetEntry(1)->checksum, 200u);
	EXPECT_EQ(table.GetEntry(2), nullptr);

	File::CCompressedToc built;
	built.Create(2);
	// The larger checksum goes in first, so the order found after Serialize cannot come from the
	// order of the calls. Read as signed, 0x80000000 would be negative and come before 3.
	EXPECT_TRUE(built.Add(0x80000000, 1, 1, 0));
	EXPECT_TRUE(built.Add(3, 1, 1, 0));
	// Both places are taken by now, so this succeeds because the entry is looked for before room
	// is needed.
	EXPECT_TRUE(built.Add(3, 7, 7, 0)) << "present: nothing changes";
	EXPECT_FALSE(built.Add(4, 1, 1, 0)) << "full, no grow step";
	built.SetGrowStep(4);
	EXPECT_TRUE(built.Add(4, 1, 1, 0));
	EXPECT_EQ(built.GetCapacity(), 6u);
	EXPECT_TRUE(built.AddByName("Pak/Qb.pak", 1, 1, 0));
	EXPECT_EQ(built.FindByName("pak\\qb.PAK"), built.Find(Crc::GenerateChecksumValue("pak\\qb.pak")));

	File::CCompressedToc reread;
	ASSERT_TRUE(reread.Attach(built.Serialize()));
	ASSERT_EQ(reread.GetCount(), 4u);
	EXPECT_EQ(reread.GetEntry(0)->checksum, 3u);
	// This is the last of four places. It holds because the checksum of the added name falls below
	// 0x80000000; a different name there could end up last and fail the check.
	EXPECT_EQ(reread.GetEntry(3)->checksum, 0x80000000u) << "sorted as unsigned";
}

// Stored bytes go to the end of the buffer that receives the decoded file, aligned down to 128
// bytes, so that decoding can run forward from the start of the same buffer.
TEST(CompressedToc, PlacementStaysInsideTheBuffer)
{
	alignas(128) static uint8_t buffer[8192 + 128];
	// 5000 rounds up to 6144; 6144 - 3000 = 3144, and the multiple of 128 below that is 3072. Kind
	// 0 needs no decoding and starts at the buffer itself.
	EXPECT_EQ(File::GetStoredPlacement({1, 5000, 3000, 2}, buffer), buffer + 3072);
	EXPECT_EQ(File::GetStoredPlacement({1, 5000, 5000, 0}, buffer), buffer);
	// Unaligned buffers: the rounding never goes below the buffer.
	for (size_t shift : {16u, 64u, 127u})
	{
		// With a shift of 16 the bytes would start at 16 + 2048 - 2040 = 24, which rounds down to
		// 0, before the buffer; the result has to be held at the start. With 127 the sum is 135
		// and rounds to 128, one byte inside.
		uint8_t* start = buffer + shift;
		uint8_t* placed = File::GetStoredPlacement({1, 2048, 2040, 3}, start);
		EXPECT_GE(placed, start) << shift;
		EXPECT_LE(placed + 2040, start + 2048) << shift;
	}
	EXPECT_EQ(File::GetStoredPlacement({1, 100, 4000, 2}, buffer), nullptr) << "not placeable";
}

// LzssMeasureOverlap is given the distance from the start of the output to the start of the
// stream. A result above zero means that decoding in place would write over stream bytes not yet
// read; with no overlap the position comes back as SIZE_MAX and must not be used as an index.
TEST(CompressedToc, OverlapMeasure)
{
	const Bytes data = ZerosThenNoise();
	Bytes stream(File::LzssEncodeBound(data.size()));
	const File::LzssResult encoded = File::LzssEncode(data.data(), data.size(), stream.data(), stream.size());
	ASSERT_TRUE(encoded.Succeeded());
	stream.resize(encoded.bytesWritten);
	// The subtraction below is unsigned and would wrap to a huge distance if the stream were
	// longer than the data.
	ASSERT_LE(stream.size(), data.size());
	size_t first = 0;
	EXPECT_GT(File::LzssMeasureOverlap(stream.data(), stream.size(), data.size() - stream.size(), first), 0u);
	EXPECT_LT(first, data.size());
	EXPECT_EQ(File::LzssMeasureOverlap(stream.data(), stream.size(), data.size(), first), 0u) << "past the output";
	EXPECT_EQ(first, SIZE_MAX);

	const Bytes noise = Pattern(10000, 4);
	Bytes noiseStream(File::LzssEncodeBound(noise.size()));
	const File::LzssResult noiseEncoded =
	    File::LzssEncode(noise.data(), noise.size(), noiseStream.data(), noiseStream.size());
	EXPECT_EQ(File::LzssMeasureOverlap(noiseStream.data(), noiseEncoded.bytesWritten, 0, first), 0u)
	    << "incompressible input is read faster than output is written";
}

class CompressedReads : public FileSystemFixture
{
protected:
	struct Source
	{
		std::string name;
		Bytes data;
		Ctoc::Kind kind;
	};

	// Builds the files and the table with the tool's builder, then loads it.
	void MakeTable(const std::vector<Source>& sources)
	{
		m_built.clear();
		for (const Source& source : sources)
		{
			Ctoc::BuiltFile built;
			std::string error;
			// A failed ASSERT returns from this helper alone; the calling test carries on, and
			// m_built then holds fewer entries than there are sources.
			ASSERT_TRUE(Ctoc::BuildFile(source.name, source.data, source.kind, built, error)) << error;
			m_built.push_back(built);
		}
		std::string error;
		ASSERT_TRUE(Ctoc::WriteTree((m_top / "install" / "data").string(), m_built, error)) << error;
		ASSERT_TRUE(LoadTable());
	}

	// Reads a listed file through a handle opened with `flags`.
	Bytes ReadListed(const std::string& name, uint32_t flags, int64_t& result)
	{
		File::CFileHandle* handle = File::Open(name.c_str(), flags, File::LocationArg::kGameData);
		EXPECT_NE(handle, nullptr);
		if (handle == nullptr)
			return {};
		const int64_t size = File::GetFileSize(handle);
		// The size is the decoded size rounded up to sectors. An empty file still gets one byte so
		// that data() has something to point to; the resize at the end takes it away again.
		Bytes buffer(std::max<size_t>(static_cast<size_t>(size), 1));
		m_recorder.deliveries.clear();
		// Ten bytes are asked for, yet callers expect the whole file in the buffer and the stored
		// size as the result: for a listed file the length does not limit the read.
		result = File::Read(handle, buffer.data(), 10, &Recorder::Callback, &m_recorder);
		if ((flags & File::OpenFlag::kSynchronous) == 0)
		{
			// A queued read has its result in the callback rather than in the return value. Frame
			// brings the delivery, and -2 stands for none having come, which keeps it apart from
			// the -1 of a failed read.
			Frame();
			EXPECT_EQ(m_recorder.deliveries.size(), 1u);
			result = m_recorder.deliveries.empty() ? -2 : m_recorder.deliveries[0].result;
		}
		File::Close(handle);
		Drain();
		buffer.resize(static_cast<size_t>(size));
		return buffer;
	}

	std::vector<Ctoc::BuiltFile> m_built;
};

TEST_F(CompressedReads, EveryKindReadsBackWhole)
{
	const Bytes text = []
	{
		std::string lines;
		for (int i = 0; i < 3000; ++i)
			lines += "line " + std::to_string(i % 97) + "\n";
		return Bytes(lines.begin(), lines.end());
	}();
	const std::vector<Source> sources = {
	    {"text.txt", text, Ctoc::Kind::Lzss},
	    {"pak\\zeros.bin", Bytes(100000, 0), Ctoc::Kind::Deflate},
	    {"noise.bin", Pattern(5000, 8), Ctoc::Kind::Stored},
	    {"mixed.bin", ZerosThenNoise(), Ctoc::Kind::Lzss},
	    {"empty.bin", {}, Ctoc::Kind::Lzss},
	};
	MakeTable(sources);
	ASSERT_EQ(m_built[0].entry.kind, 2);
	ASSERT_EQ(m_built[1].entry.kind, 3);
	ASSERT_EQ(m_built[2].entry.kind, 0);
	EXPECT_EQ(m_built[3].entry.kind, 3) << "the tool refuses LZSS that overtakes its input";
	EXPECT_FALSE(m_built[3].note.empty());

	for (const Source& source : sources)
	{
		EXPECT_TRUE(File::IsCompressed(source.name.c_str()));
		EXPECT_FALSE(std::filesystem::exists(GameData(source.name))) << "only the compressed form exists";
		EXPECT_TRUE(File::FileExists(source.name.c_str(), File::LocationArg::kGameData)) << source.name;
		EXPECT_EQ(File::GetFileSizeByName(source.name.c_str(), 0),
		          static_cast<int64_t>(File::RoundToSectors(source.data.size())));
		for (uint32_t flags : {File::OpenFlag::kSynchronous, 0u})
		{
			int64_t result = 0;
			Bytes read = ReadListed(source.name, flags, result);
			ASSERT_EQ(read.size(), File::RoundToSectors(source.data.size())) << source.name;
			// Bytes after the real end, up to the sector boundary, are cut off here and their
			// content is left unchecked.
			read.resize(source.data.size());
			EXPECT_TRUE(read == source.data) << source.name << " flags " << flags;
			EXPECT_EQ(result, File::GetStoredSize(source.name.c_str())) << source.name << " flags " << flags;
		}
		// Mapped, a listed file would give its stored (compressed) bytes: only a read decodes it.
		EXPECT_EQ(m_system->MapWhole(source.name.c_str(), File::LocationArg::kGameData), nullptr) << source.name;
		Bytes whole;
		if (!source.data.empty())
		{
			EXPECT_TRUE(m_system->ReadWhole(source.name.c_str(), File::LocationArg::kGameData, whole)) << source.name;
			EXPECT_TRUE(whole == source.data) << source.name;
		}
	}

	void* loaded = nullptr;
	ASSERT_EQ(File::LoadFile("text.txt", &loaded, File::OpenFlag::kSynchronous, File::LocationArg::kGameData), 0);
	EXPECT_EQ(std::memcmp(loaded, text.data(), text.size()), 0);
	Mem::AlignedFree(loaded);

	char platformName[64];
	EXPECT_STREQ(File::GetPlatformName(platformName, sizeof platformName, "text.txt"), "Compressed\\text.txt");
	EXPECT_STREQ(File::GetPlatformName(platformName, sizeof platformName, "plain.txt"), "plain.txt");
	uint8_t* position = nullptr;
	alignas(128) static uint8_t buffer[8];
	EXPECT_EQ(File::GetStoredPosition("plain.txt", buffer, &position), 0u);
	EXPECT_EQ(position, buffer);
}

TEST_F(CompressedReads, ReaderDecodesOvertakingLzssFromACopy)
{
	// An LZSS entry the tool would not make: in place, the output overtakes
	// the stored bytes.
	const Bytes data = ZerosThenNoise();
	Bytes stream(File::LzssEncodeBound(data.size()));
	stream.resize(File::LzssEncode(data.data(), data.size(), stream.data(), stream.size()).bytesWritten);
	WriteFile(GameData("compressed/mixed.bin"), stream);
	File::CCompressedToc table;
	table.Create(1);
	table.AddByName("mixed.bin", static_cast<uint32_t>(data.size()), static_cast<uint32_t>(stream.size()), 2);
	WriteFile(GameData("compressed/compress.toc.xen"), table.Serialize());
	ASSERT_TRUE(LoadTable());

	for (uint32_t flags : {File::OpenFlag::kSynchronous, 0u})
	{
		int64_t result = 0;
		Bytes read = ReadListed("mixed.bin", flags, result);
		EXPECT_EQ(result, static_cast<int64_t>(stream.size()));
		read.resize(data.size());
		EXPECT_TRUE(read == data) << flags;
	}
}

TEST_F(CompressedReads, DamagedDataFailsTheRead)
{
	MakeTable({{"a.txt", Bytes(20000, 'a'), Ctoc::Kind::Deflate},
	           {"b.txt", Bytes(20000, 'b'), Ctoc::Kind::Lzss},
	           {"c.txt", Pattern(3000, 2), Ctoc::Kind::Stored}});
	// Garbage in the DEFLATE stream, a truncated LZSS file, a short stored
	// file.
	Bytes a = ReadFile(GameData("compressed/a.txt"));
	// In a raw DEFLATE stream a first byte of 0xFF selects block type 3, which the format
	// reserves, so decoding cannot get past it.
	a[0] = 0xFF;
	WriteFile(GameData("compressed/a.txt"), a);
	Bytes b = ReadFile(GameData("compressed/b.txt"));
	b.resize(b.size() / 2);
	WriteFile(GameData("compressed/b.txt"), b);
	WriteFile(GameData("compressed/c.txt"), Pattern(1000, 2));
	for (const char* name : {"a.txt", "b.txt", "c.txt"})
		for (uint32_t flags : {File::OpenFlag::kSynchronous, 0u})
		{
			int64_t result = 0;
			ReadListed(name, flags, result);
			EXPECT_EQ(result, -1) << name << " flags " << flags;
		}
	void* loaded = nullptr;
	EXPECT_EQ(File::LoadFile("a.txt", &loaded, File::OpenFlag::kSynchronous, File::LocationArg::kGameData), -1);
	EXPECT_EQ(loaded, nullptr);
}

TEST_F(CompressedReads, EntriesDeclaringMoreThanTheirStoredBytesDecodeToAreRefusedUnread)
{
	// 17 stored bytes of longest LZSS pairs decode to 144 spaces: the most any 17 bytes can give.
	Bytes longest = {0x00};
	// One zero flag byte marks eight pairs of two bytes: 1 + 8 * 2 = 17 stored bytes, and 8 * 18 =
	// 144 decoded ones.
	for (int i = 0; i < 8; ++i)
		longest.insert(longest.end(), {0x00, 0xFF});
	struct Case
	{
		const char* name;
		int32_t kind;
		Bytes stored;
		uint32_t declared;
		const char* refusal; // empty: the entry is believable and reads back
	};
	// 144 and 145 stand on both sides of the limit for 17 bytes. For kind 3 the limit is 1032
	// times the stored size, so 10 bytes give 10320. The declared 0xFFFFF000 is a whole number of
	// sectors, so it passes the rounding check when the table is attached and is refused at the
	// open.
	const Case cases[] = {
	    {"edge.bin", 2, longest, 144, ""},
	    {"lzss.bin", 2, longest, 145,
	     "\"lzss.bin\" refused: its table entry declares 145 bytes, but 17 stored bytes of kind 2 decode to at most "
	     "144"},
	    {"deflate.bin", 3, Bytes(10, 0), 0xFFFFF000u,
	     "\"deflate.bin\" refused: its table entry declares 4294963200 bytes, but 10 stored bytes of kind 3 decode to "
	     "at most 10320"},
	    {"unknown.bin", 7, Bytes(16, 0), 16,
	     "\"unknown.bin\" refused: its table entry declares 16 bytes, but 16 stored bytes of kind 7 decode to at most "
	     "0"},
	};
	File::CCompressedToc table;
	table.Create(std::size(cases));
	for (const Case& c : cases)
	{
		WriteFile(GameData(std::string("compressed/") + c.name), c.stored);
		table.AddByName(c.name, c.declared, static_cast<uint32_t>(c.stored.size()), c.kind);
	}
	WriteFile(GameData("compressed/compress.toc.xen"), table.Serialize());
	ASSERT_TRUE(LoadTable());

	for (const Case& c : cases)
	{
		LogTest::CLogCapture log;
		void* loaded = nullptr;
		const int64_t result =
		    File::LoadFile(c.name, &loaded, File::OpenFlag::kSynchronous, File::LocationArg::kGameData);
		int64_t size = 0;
		void* memory = File::LoadToMemory(c.name, &size, nullptr);
		if (c.refusal[0] == '\0')
		{
			ASSERT_EQ(result, 0) << c.name;
			EXPECT_EQ(std::memcmp(loaded, Bytes(144, ' ').data(), 144), 0);
			EXPECT_NE(memory, nullptr);
			Mem::AlignedFree(loaded);
			Mem::AlignedFree(memory);
			continue;
		}
		// Refused at the open: no buffer is sized by the entry, no read is made.
		EXPECT_EQ(result, -1) << c.name;
		EXPECT_EQ(loaded, nullptr) << c.name;
		EXPECT_EQ(memory, nullptr) << c.name;
		EXPECT_EQ(File::LoadFile(c.name, &loaded, 0, File::LocationArg::kGameData), -1) << c.name << " (queued load)";
		EXPECT_TRUE(log.Contains(std::string("File: ") + c.refusal + "\n")) << log.Text();
	}
}

TEST_F(CompressedReads, BadOrMissingTableMeansPlainFiles)
{
	WriteFile(GameData("plain.bin"), Pattern(10));
	EXPECT_FALSE(LoadTable()) << "no table file";
	File::CFileHandle* handle = File::Open("plain.bin", File::OpenFlag::kSynchronous | File::OpenFlag::kCompressed,
	                                       File::LocationArg::kGameData);
	ASSERT_NE(handle, nullptr);
	// Without a table the request for the compressed form is dropped and both flags are cleared,
	// so the handle is that of a plain file.
	EXPECT_EQ(handle->openFlags & (File::OpenFlag::kCompressed | File::OpenFlag::kDecompress), 0u);
	File::Close(handle);

	WriteFile(GameData("compressed/compress.toc.xen"), TableImage({{9, 1, 1, 0}, {5, 1, 1, 0}}));
	EXPECT_FALSE(LoadTable());
	EXPECT_EQ(m_system->GetCompressedToc().GetCount(), 0u);

	const uint32_t listed = Crc::GenerateChecksumValue("plain.bin");
	WriteFile(GameData("compressed/compress.toc.xen"), TableImage({{listed, 10, 10, 0}}));
	ASSERT_TRUE(LoadTable());
	EXPECT_TRUE(File::IsCompressed("PLAIN.BIN"));
	EXPECT_FALSE(File::FileExists("plain.bin", File::LocationArg::kGameData)) << "its compressed form is missing";
	EXPECT_TRUE(File::FileExistsSetStatus("plain.bin", File::LocationArg::kGameData)) << "the plain name";
	// The delete through the table finds no compressed file and returns 2. It must come before the
	// delete with kPlainName, which removes the plain one.
	EXPECT_EQ(File::DeleteFile("plain.bin", File::OpenFlag::kSynchronous, File::LocationArg::kGameData), 2);
	EXPECT_EQ(File::DeleteFile("plain.bin", File::OpenFlag::kSynchronous | File::OpenFlag::kPlainName,
	                           File::LocationArg::kGameData),
	          0);
}

TEST(CtocBuilder, RefusesNamesOutsideTheDataFolder)
{
	// Refused are the empty name, a dot or double dot as a part, a leading or trailing separator,
	// doubled separators and a drive letter.
	const struct
	{
		const char* name;
		bool safe;
	} cases[] = {{"a.bin", true},  {"pak\\a.bin", true}, {"pak/a.bin", true}, {"", false},
	             {"..\\a", false}, {"a/../b", false},    {"\\a", false},      {"/etc/passwd", false},
	             {"c:\\a", false}, {"a\\\\b", false},    {"a\\", false},      {".", false}};
	for (const auto& c : cases)
		EXPECT_EQ(Ctoc::IsSafeName(c.name), c.safe) << c.name;
}

} // namespace CompressedTableTests
