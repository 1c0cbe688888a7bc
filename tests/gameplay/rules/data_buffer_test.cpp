/*
 * Checks a fixed-size byte buffer that scripts fill and read through one cursor, and the saving
 * and loading of its bytes as numbered files. A typical test allocates a buffer from a table, puts
 * words or text, then rewinds or loads and gets the values back in the same order. Rewind or Load
 * must come between the two, because puts and gets move the same cursor. File tests reach storage
 * through an interface, with either memory or a temporary folder on disk behind it. The last test
 * drives the same operations by name from script calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "game/rules/data_buffers.h"
#include "game/rules/player_input_script_functions.h"
#include "host/files.h"

namespace DataBufferTests
{

// Buffer files in memory: folders and files by name.
class CMemoryFiles final : public Game::IBufferFiles
{
public:
	bool Exists(const std::string& name) override { return folders.count(name) != 0 || files.count(name) != 0; }
	bool MakeFolder(const std::string& name) override
	{
		folders.insert(name);
		return true;
	}
	// Replaces the earlier content under that name and does not ask whether its folder was made; a
	// test that cares looks in folders itself.
	bool Save(const std::string& name, std::span<const uint8_t> bytes) override
	{
		files[name].assign(bytes.begin(), bytes.end());
		return true;
	}
	// Hands back at most limit bytes but reports the full stored size, so a caller can tell that a
	// file was cut: 3000 stored bytes with a limit of 1024 give 1024 bytes and a size of 3000. A
	// missing name leaves size as it was.
	std::optional<std::vector<uint8_t>> Load(const std::string& name, uint32_t limit, uint64_t& size) override
	{
		const auto found = files.find(name);
		if (found == files.end())
			return std::nullopt;
		size = found->second.size();
		return std::vector<uint8_t>(found->second.begin(),
		                            found->second.begin() + std::min<size_t>(limit, found->second.size()));
	}

	std::set<std::string> folders;
	std::map<std::string, std::vector<uint8_t>> files;
};

// A put or get of n bytes needs cursor + n strictly below the limit (the capacity for puts, the length for gets):
// the last n bytes before the limit are never used.
TEST(DataBuffer, PutsAndGetsStopShortOfTheLimit)
{
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(1, 1);
	ASSERT_NE(buffer, nullptr);
	// The word for i = 254 starts at 1016 and ends at 1020, still below the 1024 bytes that the
	// size argument 1 gives.
	for (uint32_t i = 0; i < 255; ++i)
		ASSERT_TRUE(buffer->PutWord(i * 3)) << i;
	EXPECT_EQ(buffer->GetCursor(), 1020u);
	EXPECT_FALSE(buffer->PutWord(0)) << "1020 + 4 is not below 1024";
	EXPECT_FALSE(buffer->PutFloat(0.0f));
	EXPECT_FALSE(buffer->PutText(u"abc", 4));
	EXPECT_EQ(buffer->GetCursor(), 1020u);
	EXPECT_TRUE(buffer->PutText(u"ab", 3)) << "1020 + 3 is below 1024";
	EXPECT_EQ(buffer->GetCursor(), 1023u);

	// Gets from a loaded file of `length` bytes: how many words come back, and whether a text field of `field`
	// bytes can be read at the start.
	struct SCase
	{
		uint32_t length;
		uint32_t words;
		uint32_t field;
		bool text;
	};
	// words is the largest k with 4 * k < length: 7 gives 1 because 4 < 7 but 8 is not, and 8 also
	// gives 1 because 8 < 8 fails. text is true just where field < length.
	const SCase cases[] = {
	    {1020, 254, 1019, true}, {1024, 255, 1024, false}, {8, 1, 8, false}, {7, 1, 6, true},
	    {5, 1, 4, true},         {4, 0, 4, false},         {3, 0, 2, true},
	};
	// A copy, because the loads below overwrite the buffer's own bytes. It holds the 1023 bytes up
	// to the cursor; the extra zero gives the 1024-byte case enough to point at.
	std::vector<uint8_t> written(buffer->Written().begin(), buffer->Written().end());
	written.push_back(0);
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.length);
		buffer->Load(std::span<const uint8_t>(written.data(), c.length));
		EXPECT_EQ(buffer->GetLength(), c.length);
		uint32_t word = 0;
		for (uint32_t i = 0; i < c.words; ++i)
		{
			ASSERT_TRUE(buffer->GetWord(word)) << i;
			EXPECT_EQ(word, i * 3);
		}
		EXPECT_FALSE(buffer->GetWord(word));
		float value = 0.0f;
		EXPECT_FALSE(buffer->GetFloat(value));
		EXPECT_EQ(buffer->GetCursor(), 4 * c.words) << "a refused get leaves the cursor";
		buffer->Rewind();
		std::u16string text;
		EXPECT_EQ(buffer->GetText(c.field, text), c.text);
	}
}

TEST(DataBuffer, WordsAreLittleEndianAndFloatsKeepTheirBits)
{
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(1, 1);
	ASSERT_TRUE(buffer->PutWord(0x11223344));
	ASSERT_TRUE(buffer->PutFloat(-2.5f));
	// -2.5f has the bits 0xC0200000, so lowest byte first it is stored as 00 00 20 C0.
	const std::vector<uint8_t> expected = {0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x20, 0xC0};
	EXPECT_EQ(std::vector<uint8_t>(buffer->Written().begin(), buffer->Written().end()), expected);
	// No Load happens here, and the float get ends at byte 8, exactly where the puts stopped. Both
	// gets are still expected to pass, so after puts alone the count of written bytes is not the
	// limit for reading.
	buffer->Rewind();
	uint32_t word = 0;
	float value = 0.0f;
	EXPECT_TRUE(buffer->GetWord(word));
	EXPECT_TRUE(buffer->GetFloat(value));
	EXPECT_EQ(word, 0x11223344u);
	EXPECT_EQ(value, -2.5f);
}

TEST(DataBuffer, TextFields)
{
	struct SCase
	{
		std::u16string text;
		uint32_t bytes;
		bool fits;
		std::vector<uint8_t> field;
	};
	// A field holds the letters and at least one zero: "abc" fills 4 bytes with its terminator,
	// while "abcd" would need 5 and is refused. Shorter text is padded with zeros to the full
	// field.
	const SCase cases[] = {
	    {u"ab", 4, true, {'a', 'b', 0, 0}},
	    {u"abc", 4, true, {'a', 'b', 'c', 0}},
	    {u"abcd", 4, false, {}},
	    {u"\u0141z", 3, true, {0x41, 'z', 0}}, // the low byte of a wide character
	    {u"", 1, true, {0}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.bytes);
		Game::CDataBufferTable table;
		Game::CDataBuffer* buffer = table.Allocate(1, 1);
		ASSERT_TRUE(buffer->PutWord(0xFFFFFFFF)); // the field starts after other data
		EXPECT_EQ(buffer->PutText(c.text, c.bytes), c.fits);
		if (!c.fits)
		{
			EXPECT_EQ(buffer->GetCursor(), 4u);
			continue;
		}
		EXPECT_EQ(std::vector<uint8_t>(buffer->Written().begin() + 4, buffer->Written().end()), c.field);
		// A word after the field: the last bytes of a loaded file are never read back.
		ASSERT_TRUE(buffer->PutWord(0));
		// Leaves out the leading word, so the field sits at byte 0 of the loaded data. The vector
		// is a temporary that ends with this statement while GetText reads afterwards, so Load has
		// to copy the bytes.
		buffer->Load(std::vector<uint8_t>(buffer->Written().begin() + 4, buffer->Written().end()));
		std::u16string back;
		EXPECT_TRUE(buffer->GetText(c.bytes, back));
		// Only the low byte of a character survives the trip: 0x0141 comes back as 0x41.
		std::u16string narrowed;
		for (char16_t ch : c.text)
			narrowed.push_back(static_cast<char16_t>(ch & 0xFF));
		EXPECT_EQ(back, narrowed);
	}
}

// Allocating a name already in use is no error; it takes another slot. One buffer and
// kMaxDataBuffers - 1 more under name 7 fill the table, so the next Allocate returns null. Find
// gives the earliest of the duplicates, which hides the later ones from a lookup by name.
TEST(DataBuffer, TableHoldsThirtyTwoAndFindsTheFirstOfAName)
{
	Game::CDataBufferTable table;
	Game::CDataBuffer* first = table.Allocate(7, 1);
	for (uint32_t i = 1; i < Game::kMaxDataBuffers; ++i)
		ASSERT_NE(table.Allocate(7, 2), nullptr) << i;
	EXPECT_EQ(table.Allocate(8, 1), nullptr);
	EXPECT_EQ(table.Find(7), first);
	EXPECT_EQ(table.Find(8), nullptr);
}

TEST(DataBuffer, LoadStopsAtTheCapacity)
{
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(1, 1);
	buffer->Load(std::vector<uint8_t>(3000, 0xAB));
	EXPECT_EQ(buffer->GetLength(), 1024u);
	EXPECT_EQ(buffer->GetCursor(), 0u);
}

TEST(BufferFiles, NamesFromScripts)
{
	struct SCase
	{
		const char* name;
		std::optional<std::string> safe;
	};
	// Backslashes become slashes, and the accepted names are relative paths of plain parts. A
	// parent step, a leading slash, a drive letter, an empty part (doubled or trailing separator),
	// a space or an empty name gives nullopt, not a repaired name.
	const SCase cases[] = {
	    {"buffers\\take000.rep", "buffers/take000.rep"},
	    {"buffers/take-1_a.rep", "buffers/take-1_a.rep"},
	    {"take.rep", "take.rep"},
	    {"..\\secret", std::nullopt},
	    {"buffers\\..\\..\\x", std::nullopt},
	    {"\\buffers\\x.rep", std::nullopt},
	    {"/etc/passwd", std::nullopt},
	    {"c:\\x.rep", std::nullopt},
	    {"buffers\\\\x.rep", std::nullopt},
	    {"buffers\\", std::nullopt},
	    {"a b.rep", std::nullopt},
	    {"", std::nullopt},
	};
	for (const SCase& c : cases)
		EXPECT_EQ(Game::SafeBufferFileName(c.name), c.safe) << c.name;

	// The number is padded to three digits, so 7 becomes 007 and 1000 no longer fits.
	EXPECT_EQ(Game::BufferFileName("take", 7), "buffers/take007.rep");
	EXPECT_EQ(Game::BufferFileName("a/b", 0), std::nullopt);
	EXPECT_EQ(Game::BufferFileName("..", 0), std::nullopt);
	EXPECT_EQ(Game::BufferFileName("take", 1000), std::nullopt);
}

TEST(BufferFiles, WritesTakeTheFirstFreeNumber)
{
	CMemoryFiles files;
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(1, 1);
	// Having no files is nullopt, not 0. The same answer comes later for "other", when the folder
	// exists but holds nothing of that name.
	EXPECT_EQ(Game::CountBufferFiles(files, "take"), std::nullopt);
	ASSERT_TRUE(buffer->PutWord(0xCAFEF00D));
	// Writing leaves the cursor alone: take000 to take002 hold the same 4 bytes, and the next put
	// continues at byte 4.
	for (int i = 0; i < 3; ++i)
		ASSERT_TRUE(Game::WriteBufferFile(files, *buffer, "take"));
	EXPECT_TRUE(files.folders.count("buffers"));
	EXPECT_EQ(Game::CountBufferFiles(files, "take"), 3);
	ASSERT_TRUE(buffer->PutWord(1));
	ASSERT_TRUE(Game::WriteBufferFile(files, *buffer, "take"));
	ASSERT_TRUE(files.files.count("buffers/take003.rep"));
	EXPECT_EQ(files.files["buffers/take003.rep"].size(), 8u); // bytes 0 .. cursor
	EXPECT_EQ(files.files["buffers/take000.rep"].size(), 4u);
	EXPECT_EQ(Game::CountBufferFiles(files, "take"), 4);
	EXPECT_EQ(Game::CountBufferFiles(files, "other"), std::nullopt);
	EXPECT_FALSE(Game::WriteBufferFile(files, *buffer, "../take"));
}

TEST(BufferFiles, ReadsAreRefusedForMissingFilesAndUnsafeNames)
{
	CMemoryFiles files;
	files.files["buffers/x000.rep"] = {1, 0, 0, 0, 2, 0, 0, 0};
	files.files["x"] = {9, 9, 9, 9};
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(1, 1);
	// Moves the cursor to 4, so a refused read that reset the buffer would show.
	ASSERT_TRUE(buffer->PutWord(5));
	EXPECT_FALSE(Game::ReadBufferFile(files, *buffer, "buffers\\missing000.rep"));
	EXPECT_EQ(buffer->GetCursor(), 4u); // unchanged
	EXPECT_FALSE(Game::ReadBufferFile(files, *buffer, "buffers\\..\\x"));
	EXPECT_TRUE(Game::ReadBufferFile(files, *buffer, "buffers\\x000.rep"));
	EXPECT_EQ(buffer->GetLength(), 8u);
	uint32_t word = 0;
	EXPECT_TRUE(buffer->GetWord(word));
	EXPECT_EQ(word, 1u);
}

TEST(BufferFiles, FolderFilesRoundTripOnDisk)
{
	// mkdtemp writes the unique suffix over the X's in place, so this must be a writable array and
	// not a pointer to a literal.
	char folder[] = "/tmp/zub_buffer_files_XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	Game::CFolderBufferFiles files(Host::SystemFileSystem(), folder);
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(1, 1);
	for (uint32_t i = 0; i < 10; ++i)
		ASSERT_TRUE(buffer->PutWord(i));
	ASSERT_TRUE(Game::WriteBufferFile(files, *buffer, "disk"));
	EXPECT_EQ(Game::CountBufferFiles(files, "disk"), 1);
	EXPECT_FALSE(files.Exists("buffers/disk000.rep.tmp"));
	Game::CDataBuffer* back = table.Allocate(2, 1);
	ASSERT_TRUE(Game::ReadBufferFile(files, *back, "buffers/disk000.rep"));
	EXPECT_EQ(back->GetLength(), 40u);
	uint32_t word = 0;
	// Ten words make 40 bytes. The ninth get ends at 36; a tenth would end at 40, which is not
	// below the length.
	for (uint32_t i = 0; i < 9; ++i)
	{
		ASSERT_TRUE(back->GetWord(word));
		EXPECT_EQ(word, i);
	}
	EXPECT_FALSE(back->GetWord(word)) << "the file's last word is never read";
	std::system((std::string("rm -rf ") + folder).c_str());
}

// What a save killed between writing its temporary file and renaming it leaves is removed when the buffer files
// are next counted or read, not only by the next write of that name.
TEST(BufferFiles, LeftoversOfAKilledSaveAreRemovedAtTheNextUse)
{
	char folder[] = "/tmp/zub_buffer_files_XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	const std::string buffers = std::string(folder) + "/buffers/";
	Game::CFolderBufferFiles files(Host::SystemFileSystem(), folder);
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(1, 1);
	ASSERT_TRUE(buffer->PutWord(7));
	// Also makes the buffers folder, which leave needs, since an ofstream creates no folders.
	ASSERT_TRUE(Game::WriteBufferFile(files, *buffer, "kill"));
	const auto leave = [](const std::string& path) { std::ofstream(path, std::ios::binary) << "half a save"; };
	leave(buffers + "kill000.rep.tmp");
	leave(buffers + "kill001.rep.tmp");
	leave(buffers + "other.txt.tmp"); // no save of ours leaves it
	EXPECT_EQ(Game::CountBufferFiles(files, "kill"), 1);
	EXPECT_FALSE(files.Exists("buffers/kill001.rep.tmp")) << "the next number's leftover";
	Game::CDataBuffer* back = table.Allocate(2, 1);
	ASSERT_TRUE(Game::ReadBufferFile(files, *back, "buffers/kill000.rep"));
	EXPECT_FALSE(files.Exists("buffers/kill000.rep.tmp")) << "the read file's leftover";
	EXPECT_TRUE(files.Exists("buffers/other.txt.tmp"));
	std::system((std::string("rm -rf ") + folder).c_str());
}

// The script functions over the world's table.
TEST(DataBufferScript, PutGetAndFiles)
{
	GameTest::CSongWorld world;
	world.AddRows(Game::PlayerInputScriptFunctionRows());
	CMemoryFiles files;
	world.bufferFiles.target = &files;
	EXPECT_FALSE(world.Call("DataBufferPutInt", "name = dbs_missing value = 1").result);
	// Without KB no buffer is made, and the name stays free for the next call.
	EXPECT_FALSE(world.Call("AllocateDataBuffer", "name = dbs_one").result);
	ASSERT_TRUE(world.Call("AllocateDataBuffer", "name = dbs_one KB = 1").result);
	EXPECT_TRUE(world.Call("DataBufferPutInt", "name = dbs_one value = -7").result);
	EXPECT_TRUE(world.Call("DataBufferPutFloat", "name = dbs_one value = 1.5").result);
	EXPECT_TRUE(world.Call("DataBufferPutChecksum", "name = dbs_one value = hello").result);
	// A filler word: the last 4 bytes of a file cannot be read back, so without it the checksum
	// before it would be out of reach.
	EXPECT_TRUE(world.Call("DataBufferPutInt", "name = dbs_one value = 9").result);
	EXPECT_FALSE(world.Call("DataBufferPutInt", "name = dbs_one").result);
	EXPECT_TRUE(world.Call("WriteDataBuffer", "name = dbs_one filename = 'dbs'").result);
	ASSERT_TRUE(files.files.count("buffers/dbs000.rep"));
	EXPECT_EQ(files.files["buffers/dbs000.rep"].size(), 16u);
	const LibTest::SCallResult count = world.Call("GetBufferFileCount", "filename = 'dbs'");
	EXPECT_TRUE(count.result);
	int32_t fileCount = 0;
	EXPECT_TRUE(count.locals.GetInteger(ScriptTest::Name("file_count"), &fileCount));
	EXPECT_EQ(fileCount, 1);

	EXPECT_FALSE(world.Call("ReadDataBuffer", "name = dbs_one filename = 'buffers/nothing.rep'").result);
	ASSERT_TRUE(world.Call("ReadDataBuffer", "name = dbs_one filename = 'buffers/dbs000.rep'").result);
	int32_t integer = 0;
	float number = 0.0f;
	uint32_t checksum = 0;
	// The gets must follow the order of the puts, as the file stores bare 4-byte values without
	// types or names.
	EXPECT_TRUE(world.Call("DataBufferGetInt", "name = dbs_one").locals.GetInteger(ScriptTest::Name("int"), &integer));
	EXPECT_TRUE(world.Call("DataBufferGetFloat", "name = dbs_one").locals.GetFloat(ScriptTest::Name("float"), &number));
	EXPECT_TRUE(world.Call("DataBufferGetChecksum", "name = dbs_one")
	                .locals.GetChecksum(ScriptTest::Name("checksum"), &checksum));
	EXPECT_EQ(integer, -7);
	EXPECT_EQ(number, 1.5f);
	EXPECT_EQ(checksum, ScriptTest::Name("hello"));
	EXPECT_FALSE(world.Call("DataBufferGetInt", "name = dbs_one").result) << "the file's last word is never read";
	// files is declared after world and destroyed before it, so the pointer is taken back here.
	// With the none target a write reports failure.
	world.bufferFiles.target = &world.bufferFiles.none;
	EXPECT_FALSE(world.Call("WriteDataBuffer", "name = dbs_one filename = 'dbs'").result);
}

} // namespace DataBufferTests
