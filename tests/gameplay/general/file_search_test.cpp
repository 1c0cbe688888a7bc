// The scripts' file wildcard search: matches in a small data folder read back one at a time, and patterns from
// scripts that would reach outside the data folder refused before any folder is read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "async_file_fixture.h"
#include "game/general/file_search.h"
#include "gel/scripting/values/struct.h"
#include "lib_fixture.h"
#include "log_capture.h"

namespace FileSearchTests
{

using LibTest::Name;

constexpr uint32_t kPattern = 0x06B2E84A;
constexpr uint32_t kBaseName = 0x86D1E649;
constexpr uint32_t kFileValue = 0x6A174CF6;

// A finder that records the patterns it was asked for and finds nothing.
class CRecordingFinder final : public Game::IFileFinder
{
public:
	void Find(const std::string& pattern, std::vector<Game::SFoundFile>&) override { asked.push_back(pattern); }
	std::vector<std::string> asked;
};

struct SFile
{
	std::u16string path;
	std::u16string base;
	int32_t value;
};

class WildcardSearch : public AsyncFileTest::FileSystemFixture, public LibTest::CLibWorld
{
protected:
	void SetUp() override
	{
		FileSystemFixture::SetUp();
		WriteFile(GameData("songs/alpha.q"), AsyncFileTest::Pattern(3));
		WriteFile(GameData("songs/beta.notes.txt"), AsyncFileTest::Pattern(5));
		WriteFile(GameData("songs/deep/gamma.q"), AsyncFileTest::Pattern(7));
		WriteFile(GameData("top.q"), AsyncFileTest::Pattern(11));
		AddRows(Game::CFileSearch::Rows(), search);
	}
	void TearDown() override
	{
		registry.RemoveOwner(&search);
		FileSystemFixture::TearDown();
	}

	bool Start(const char* pattern)
	{
		Script::CStruct params;
		params.AddString(kPattern, pattern);
		return CallWith("StartWildcardSearch", &params).result;
	}

	// Every file the search has left, read back.
	std::vector<SFile> ReadAll()
	{
		std::vector<SFile> files;
		while (true)
		{
			const LibTest::SCallResult call = Call("GetWildcardFile", "");
			if (!call.result)
				return files;
			const char16_t* path = nullptr;
			const char16_t* base = nullptr;
			int32_t value = -1;
			EXPECT_TRUE(call.locals.GetLocalString(Name("filename"), &path));
			EXPECT_TRUE(call.locals.GetLocalString(kBaseName, &base));
			EXPECT_TRUE(call.locals.GetInteger(kFileValue, &value));
			files.push_back({path != nullptr ? path : u"", base != nullptr ? base : u"", value});
		}
	}

	Game::CDataFolderFinder finder;
	Game::CFileSearch search{finder};
};

TEST_F(WildcardSearch, ListsTheMatchingFilesOfOneFolderAndAppendsASecondSearch)
{
	ASSERT_TRUE(Start("songs\\*"));
	const std::vector<SFile> songs = ReadAll();
	ASSERT_EQ(songs.size(), 2u) << "the folder 'deep' is no file and is not walked into";
	EXPECT_EQ(songs[0].path, u"songs/alpha.q");
	EXPECT_EQ(songs[0].base, u"alpha");
	EXPECT_EQ(songs[0].value, 3);
	EXPECT_EQ(songs[1].path, u"songs/beta.notes.txt");
	EXPECT_EQ(songs[1].base, u"beta") << "the base name stops at the first dot";
	EXPECT_FALSE(Call("GetWildcardFile", "").result);

	// A second search appends and starts again from the first file; the end empties the list.
	ASSERT_TRUE(Start("*.Q"));
	const std::vector<SFile> again = ReadAll();
	ASSERT_EQ(again.size(), 3u);
	EXPECT_EQ(again[2].path, u"top.q");
	EXPECT_EQ(again[2].value, 11);
	ASSERT_TRUE(Start("songs/deep/*.q"));
	EXPECT_EQ(search.Remaining(), 4u);
	EXPECT_TRUE(Call("EndWildcardSearch", "").result);
	EXPECT_EQ(search.Remaining(), 0u);
	EXPECT_FALSE(Call("GetWildcardFile", "").result);

	// A folder that does not exist matches nothing.
	EXPECT_TRUE(Start("nowhere/*"));
	EXPECT_EQ(search.Remaining(), 0u);
}

TEST(WildcardPatterns, AreCheckedBeforeAnyFolderIsRead)
{
	const struct
	{
		const char* pattern;
		std::optional<std::string> safe;
	} cases[] = {
	    {"songs\\*.q", "songs/*.q"},
	    {"a/b-c/x_?.txt", "a/b-c/x_?.txt"},
	    {"*", "*"},
	    {"..\\*", std::nullopt},
	    {"songs/../../etc/*", std::nullopt},
	    {"/etc/*", std::nullopt},
	    {"\\\\server\\share\\*", std::nullopt},
	    {"game:\\*", std::nullopt},
	    {"C:/*", std::nullopt},
	    {"./*", std::nullopt},
	    {"songs//*", std::nullopt},
	    {"songs/", std::nullopt},
	    {"so*gs/*.q", std::nullopt},
	    {"songs/a b.q", std::nullopt},
	    {"", std::nullopt},
	    {"~/x", std::nullopt},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Game::SafeSearchPattern(c.pattern), c.safe) << c.pattern;
	EXPECT_EQ(Game::SafeSearchPattern(std::string(256, 'a')), std::string(256, 'a'));
	EXPECT_EQ(Game::SafeSearchPattern(std::string(257, 'a')), std::nullopt);

	// Through the script function: a refused pattern is false with a line and reaches no finder; a search without
	// a pattern is false.
	LibTest::CLibWorld world;
	CRecordingFinder recording;
	Game::CFileSearch search(recording);
	world.AddRows(Game::CFileSearch::Rows(), search);
	LogTest::CLogCapture log;
	Script::CStruct outside;
	outside.AddString(kPattern, "..\\..\\*");
	EXPECT_FALSE(world.CallWith("StartWildcardSearch", &outside).result);
	EXPECT_TRUE(log.Contains("StartWildcardSearch: pattern '..\\..\\*' refused")) << log.Text();
	EXPECT_FALSE(world.Call("StartWildcardSearch", "").result);
	Script::CStruct wide;
	wide.AddLocalString(kPattern, u"songs/\u012E\u012E/*");
	EXPECT_FALSE(world.CallWith("StartWildcardSearch", &wide).result) << "a wide pattern is not cut to its low bytes";
	EXPECT_TRUE(recording.asked.empty());
	Script::CStruct fine;
	fine.AddLocalString(kPattern, u"songs\\*.q");
	EXPECT_TRUE(world.CallWith("StartWildcardSearch", &fine).result);
	EXPECT_EQ(recording.asked, std::vector<std::string>{"songs/*.q"});
	world.registry.RemoveOwner(&search);
}

} // namespace FileSearchTests
