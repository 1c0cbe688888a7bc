// The scripts' text dumps: the lines written as one file in the user folder's "dumps", the first free number for
// a dump without a name, a dump written whole or not at all when the disk fails, and names from scripts that
// would leave the folder refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game/general/text_dumps.h"
#include "game/rules/data_buffers.h"
#include "gel/scripting/values/struct.h"
#include "host/files.h"
#include "host/files_fault.h"
#include "lib_fixture.h"
#include "log_capture.h"

namespace TextDumpsTests
{

class TextDumps : public ::testing::Test, public LibTest::CLibWorld
{
protected:
	TextDumps()
	{
		char folder[] = "/tmp/zub_text_dumps_XXXXXX";
		EXPECT_NE(mkdtemp(folder), nullptr);
		m_folder = folder;
		m_files.emplace(m_faults, m_folder);
		m_dumps.emplace(*m_files);
		AddRows(Game::CTextDumps::Rows(), *m_dumps);
	}
	~TextDumps() override
	{
		registry.RemoveOwner(&*m_dumps);
		std::filesystem::remove_all(m_folder);
	}

	// The file's bytes, or "(none)".
	std::string Read(const std::string& name) const
	{
		std::ifstream file(m_folder + "/" + name, std::ios::binary);
		if (!file)
			return "(none)";
		return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
	}
	void Put(const std::string& name, const std::string& bytes) const
	{
		std::filesystem::create_directories(std::filesystem::path(m_folder + "/" + name).parent_path());
		std::ofstream(m_folder + "/" + name, std::ios::binary) << bytes;
	}

	bool End(const char16_t* name)
	{
		Script::CStruct params;
		params.AddLocalString(LibTest::Name("filename"), name);
		return CallWith("TextOutputEnd", &params).result;
	}

	Host::FaultFileSystem m_faults{Host::SystemFileSystem()};
	std::string m_folder;
	std::optional<Game::CFolderBufferFiles> m_files;
	std::optional<Game::CTextDumps> m_dumps;
};

TEST_F(TextDumps, NamedAndNumberedDumps)
{
	EXPECT_TRUE(Call("TextOutputStart", "").result);
	EXPECT_TRUE(Call("TextOutput", "text = 'one'").result);
	Script::CStruct wide;
	wide.AddLocalString(LibTest::Name("text"), u"two");
	EXPECT_TRUE(CallWith("TextOutput", &wide).result);
	EXPECT_TRUE(End(u"notes"));
	EXPECT_EQ(Read("dumps/notes.txt"), std::string("one\r\ntwo\r\n\0", 11)) << "the terminating zero is written too";
	EXPECT_FALSE(m_dumps->IsOpen());

	// A line without an open dump is a dump of its own, under the first free number.
	Put("dumps/TextDump_000.txt", "kept");
	EXPECT_TRUE(Call("TextOutput", "text = 'alone'").result);
	EXPECT_FALSE(m_dumps->IsOpen());
	EXPECT_EQ(Read("dumps/TextDump_000.txt"), "kept");
	EXPECT_EQ(Read("dumps/TextDump_001.txt"), std::string("alone\r\n\0", 8));
	EXPECT_TRUE(Call("TextOutputStart", "").result);
	EXPECT_TRUE(Call("TextOutputEnd", "").result);
	EXPECT_EQ(Read("dumps/TextDump_002.txt"), std::string("\0", 1));

	EXPECT_FALSE(Call("TextOutputEnd", "").result) << "no dump is open";
	for (const char* empty : {"DumpOpen", "DumpWrite", "DumpClose"})
		EXPECT_TRUE(Call(empty, "").result) << empty;
}

// A write that fails halfway leaves the file as it was and no temporary file; the dump is closed all the same.
TEST_F(TextDumps, AreWrittenWholeOrNotAtAll)
{
	Put("dumps/notes.txt", "the old notes");
	m_faults.AddFault({.call = Host::FileCall::Write,
	                   .error = Host::FileError::DiskFull,
	                   .skip = 0,
	                   .times = 1,
	                   .pathPart = "notes"});
	LogTest::CLogCapture log;
	EXPECT_TRUE(Call("TextOutputStart", "").result);
	EXPECT_TRUE(Call("TextOutput", "text = 'new notes'").result);
	EXPECT_FALSE(End(u"notes"));
	EXPECT_TRUE(log.Contains("TextOutputEnd: cannot write 'dumps/notes.txt' (disk full)")) << log.Text();
	EXPECT_EQ(Read("dumps/notes.txt"), "the old notes");
	EXPECT_EQ(Read(std::string("dumps/notes.txt") + Host::kReplacementSuffix), "(none)");
	EXPECT_FALSE(m_dumps->IsOpen());

	// A line that would take the dump past its size is left out and the dump stays open.
	EXPECT_TRUE(Call("TextOutputStart", "").result);
	Script::CStruct huge;
	huge.AddString(LibTest::Name("text"), std::string(Game::kDumpCapacity, 'x').c_str());
	EXPECT_FALSE(CallWith("TextOutput", &huge).result);
	EXPECT_TRUE(m_dumps->IsOpen());
	EXPECT_TRUE(Call("TextOutput", "text = 'fits'").result);
	EXPECT_TRUE(End(u"notes"));
	EXPECT_EQ(Read("dumps/notes.txt"), std::string("fits\r\n\0", 7));
}

// A script that dumps every frame into a disk that refuses it gets one line per file with the reason, not one a
// frame; once the file is written, a later failure is said again.
TEST_F(TextDumps, AFailedWriteIsSaidOncePerFileWithItsReason)
{
	const auto dump = [this](const char16_t* name)
	{
		EXPECT_TRUE(Call("TextOutputStart", "").result);
		EXPECT_TRUE(Call("TextOutput", "text = 'frame'").result);
		return End(name);
	};
	m_faults.AddFault(
	    {.call = Host::FileCall::Open, .error = Host::FileError::AccessDenied, .times = 3, .pathPart = "dumps"});
	LogTest::CLogCapture log;
	EXPECT_FALSE(dump(u"frames"));
	EXPECT_FALSE(dump(u"frames"));
	EXPECT_FALSE(dump(u"other"));
	EXPECT_EQ(log.Count("cannot write 'dumps/frames.txt' (access denied)"), 1) << log.Text();
	EXPECT_EQ(log.Count("cannot write 'dumps/other.txt' (access denied)"), 1) << log.Text();
	EXPECT_TRUE(dump(u"frames"));
	m_faults.AddFault(
	    {.call = Host::FileCall::Open, .error = Host::FileError::DiskFull, .times = 1, .pathPart = "dumps"});
	EXPECT_FALSE(dump(u"frames"));
	EXPECT_EQ(log.Count("cannot write 'dumps/frames.txt' (disk full)"), 1) << log.Text();
}

TEST_F(TextDumps, NamesThatLeaveTheFolderAreRefused)
{
	const char16_t* refused[] = {u"../escape", u"..",  u".",   u"a/b", u"a\\b",
	                             u"/tmp/abs",  u"C:x", u"a b", u"",    u"\u012E\u012E"};
	for (const char16_t* name : refused)
	{
		EXPECT_TRUE(Call("TextOutputStart", "").result);
		EXPECT_TRUE(Call("TextOutput", "text = 'x'").result);
		EXPECT_FALSE(End(name));
		EXPECT_FALSE(m_dumps->IsOpen());
	}
	EXPECT_FALSE(std::filesystem::exists(m_folder + "/escape.txt"));
	EXPECT_FALSE(std::filesystem::exists(m_folder + "/dumps")) << "nothing was written for a refused name";
}

} // namespace TextDumpsTests
