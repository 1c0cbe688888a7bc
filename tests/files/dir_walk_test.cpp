/*
 * Exercises three services on top of the file system: directory walks with their wildcard
 * matching, the debug log, and a file cache that stays switched off. The walk tests share a small
 * tree made in SetUp and hand a Walked record to the walker, whose callback notes the entries and
 * can end the walk. The log tests follow text from Write through the buffer to the file that Close
 * leaves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "async_file_fixture.h"
#include "files/debug_log.h"
#include "files/dir_walk.h"
#include "files/file_cache.h"

namespace DirWalkTests
{

using namespace AsyncFileTest;
using File::WalkFlag::kReportFolders;

// The callback returns 0 to stop and 1 to go on. It stops once stopAfter names have been recorded;
// the default of -1 equals no count, so the walk runs to its end.
struct Walked
{
	std::vector<std::string> names;
	std::vector<uint32_t> flags;
	int stopAfter = -1;

	static int Callback(const File::DirectoryEntry& entry, void* user)
	{
		auto* walked = static_cast<Walked*>(user);
		walked->names.push_back(entry.name);
		walked->flags.push_back(entry.flags);
		return static_cast<int>(walked->names.size()) == walked->stopAfter ? 0 : 1;
	}
};

class DirectoryWalk : public FileSystemFixture
{
protected:
	void SetUp() override
	{
		// The expected lists in the walk tests are exact, order included, so one more file in this
		// tree changes several of them.
		FileSystemFixture::SetUp();
		WriteFile(GameData("top.txt"), Pattern(3));
		WriteFile(GameData("sub/inner.txt"), Pattern(5));
	}
};

TEST_F(DirectoryWalk, NormalAndDeepFirstOrder)
{
	// Deep first puts a folder after its contents, plain order before them. kReportFolders matters
	// when the walk recurses; without recursion the folder is reported even with flags 0, as the
	// last case shows.
	const struct
	{
		bool deepFirst;
		uint32_t flags;
		bool recurse;
		std::vector<std::string> names;
	} cases[] = {
	    {false, kReportFolders, true, {"sub", "sub\\inner.txt", "top.txt"}},
	    {true, kReportFolders, true, {"sub\\inner.txt", "sub", "top.txt"}},
	    {false, 0, true, {"sub\\inner.txt", "top.txt"}},
	    {true, 0, true, {"sub\\inner.txt", "top.txt"}},
	    {false, 0, false, {"sub", "top.txt"}},
	};
	for (const auto& c : cases)
	{
		Walked walked;
		const int result = c.deepFirst ? File::WalkDirectoryDeepFirst("\\*", c.flags, c.recurse, &Walked::Callback,
		                                                              &walked, File::LocationArg::kGameData)
		                               : File::WalkDirectory("\\*", c.flags, c.recurse, &Walked::Callback, &walked,
		                                                     File::LocationArg::kGameData);
		EXPECT_EQ(result, 1);
		EXPECT_EQ(walked.names, c.names) << "deep " << c.deepFirst << " flags " << c.flags << " recurse " << c.recurse;
	}
	Walked walked;
	File::WalkDirectory("*", kReportFolders, true, &Walked::Callback, &walked, File::LocationArg::kGameData);
	ASSERT_EQ(walked.flags.size(), 3u);
	EXPECT_EQ(walked.flags[0] & File::EntryFlag::kFolder, File::EntryFlag::kFolder);
	EXPECT_EQ(walked.flags[1] & File::EntryFlag::kNormal, File::EntryFlag::kNormal);
}

TEST_F(DirectoryWalk, StopsAndMatches)
{
	Walked first;
	first.stopAfter = 1;
	EXPECT_EQ(File::WalkDirectory("\\*", kReportFolders, true, &Walked::Callback, &first, 0), 0);
	EXPECT_EQ(first.names.size(), 1u);

	Walked inner;
	inner.stopAfter = 1;
	// A stop inside sub also ends the walk of the folder above it: top.txt is not visited.
	EXPECT_EQ(File::WalkDirectory("\\*", 0, true, &Walked::Callback, &inner, 0), 0) << "stopped inside a folder";
	EXPECT_EQ(inner.names, std::vector<std::string>{"sub\\inner.txt"});

	Walked text;
	EXPECT_EQ(File::WalkDirectory("sub/*.TXT", 0, false, &Walked::Callback, &text, 0), 1);
	EXPECT_EQ(text.names, std::vector<std::string>{"sub\\inner.txt"});

	Walked none;
	// The return value says whether the callback stopped the walk, not whether anything matched,
	// so a missing folder gives 1 too.
	EXPECT_EQ(File::WalkDirectory("*.pak", 0, true, &Walked::Callback, &none, 0), 1);
	EXPECT_EQ(File::WalkDirectory("missing\\*", 0, true, &Walked::Callback, &none, 0), 1);
	EXPECT_TRUE(none.names.empty());
}

TEST_F(DirectoryWalk, StaysInsideTheRoot)
{
	std::filesystem::create_directories(m_top / "outside");
	WriteFile(m_top / "outside" / "secret.txt", Pattern(1));
	std::filesystem::create_directory_symlink(m_top / "outside", GameData("link"));
	Walked walked;
	// Patterns that leave the root act like a walk without entries: the result is 1 and the
	// callback is not called.
	for (const char* pattern : {"..\\*", "..\\..\\*", "c:\\*", "\\\\server\\*"})
		EXPECT_EQ(File::WalkDirectory(pattern, 0, true, &Walked::Callback, &walked, 0), 1) << pattern;
	EXPECT_TRUE(walked.names.empty());
	File::WalkDirectory("*", kReportFolders, true, &Walked::Callback, &walked, 0);
	EXPECT_EQ(walked.names, (std::vector<std::string>{"link", "sub", "sub\\inner.txt", "top.txt"}))
	    << "a link is reported, never walked into";
}

TEST(DirectoryWalkPattern, Matches)
{
	// The pattern *.* also takes a name without a dot, letters match in either case, and an empty
	// pattern does not match a name. s*e*.d fails on s001.d because no e follows the s.
	const struct
	{
		const char* pattern;
		const char* name;
		bool match;
	} cases[] = {
	    {"*", "a.txt", true},     {"*.*", "noext", true}, {"*.txt", "A.TXT", true}, {"*.txt", "a.txt.bak", false},
	    {"a?c", "abc", true},     {"a?c", "ac", false},   {"*b*", "abc", true},     {"s*e*.d", "s001.d", false},
	    {"s*.d", "s001.d", true}, {"", "a", false}};
	for (const auto& c : cases)
		EXPECT_EQ(File::MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class DebugLog : public FileSystemFixture
{
protected:
	void TearDown() override
	{
		// The log is a member and outlives this call, so it is closed here, before the base class
		// takes its own setup down.
		m_log.SetReleaseFlag(false);
		m_log.Close();
		FileSystemFixture::TearDown();
	}
	File::CDebugLog m_log;
};

TEST_F(DebugLog, ReleaseFlagKeepsItQuiet)
{
	// The flag is not touched in this test, so a new log starts out quiet: Open fails and Write
	// buffers nothing.
	EXPECT_FALSE(m_log.Open("log.txt"));
	m_log.Write("text\n");
	EXPECT_EQ(m_log.GetBufferedLength(), 0u);
	EXPECT_FALSE(std::filesystem::exists(GameData("log.txt")));
}

TEST_F(DebugLog, WritesLinesAsCrLf)
{
	m_log.SetReleaseFlag(false);
	ASSERT_TRUE(m_log.Open("log.txt"));
	m_log.Write("one\ntwo\n");
	EXPECT_EQ(m_log.GetBufferedLength(), 10u) << "two bytes more than the text";
	const std::string longLine(1500, 'x');
	m_log.Write(longLine.c_str());
	m_log.Write(longLine.c_str());
	m_log.Close();
	const Bytes written = ReadFile(GameData("log.txt"));
	// Ten bytes come from the first write, then 1024 of the 1500 from each long one: 2058 in all.
	EXPECT_EQ(written.size(), 10u + 2 * 1024) << "one write appends at most 1024 characters";
	EXPECT_EQ(std::string(written.begin(), written.begin() + 10), "one\r\ntwo\r\n");
}

TEST_F(DebugLog, PathStaysInsideItsRoot)
{
	m_log.SetReleaseFlag(false);
	for (const char* name : {"..\\..\\escape.txt", "D:\\x.txt", "/tmp/x.txt", "a\\\\b.txt"})
		EXPECT_FALSE(m_log.Open(name)) << name;
	EXPECT_TRUE(m_log.Open("cache:\\log.txt"));
	m_log.Close();
	EXPECT_TRUE(std::filesystem::exists(m_top / "temp" / "log.txt"));
}

TEST_F(DirectoryWalk, FileCacheEndsDisabled)
{
	File::InitFileCache(1024, 2048, 0, false, "NoVer");
	const File::CFileCache& cache = m_system->GetFileCache();
	EXPECT_TRUE(cache.IsInitialised());
	EXPECT_FALSE(cache.IsActive());
	EXPECT_TRUE(cache.IsPaused());
	EXPECT_EQ(cache.GetState(), File::CFileCache::kStateWaiting);
	EXPECT_FALSE(m_device->IsCacheAvailable());
	EXPECT_FALSE(File::IsFileCachingEnabled());
	EXPECT_FALSE(File::CacheFile("top.txt", 2));
	EXPECT_EQ(File::GetFileCacheQueueLength(), 0);
	EXPECT_EQ(File::IsFileCached("top.txt"), 0);
	File::SetFileCachingEnabled(true);
	File::SetFileCacheTracking(true);
	EXPECT_FALSE(File::IsFileCachingEnabled()) << "setters do nothing on an inactive cache";
	EXPECT_FALSE(File::IsFileCacheBusy());
	EXPECT_TRUE(File::IsFileCacheFinished());
	File::WaitForFileCache();
	// This call passes true where the first passed false, and the open below still goes to game
	// data.
	File::InitFileCache(1024, 2048, 0, true, "NoVer"); // once only
	File::CFileHandle* handle = File::Open("top.txt", File::OpenFlag::kSynchronous, File::LocationArg::kGameData);
	ASSERT_NE(handle, nullptr);
	EXPECT_EQ(handle->mode & File::Mode::kRootMask, File::Location::kGameData) << "opens never use the cache";
	File::Close(handle);
}

} // namespace DirWalkTests
