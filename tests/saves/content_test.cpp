// Content folders: names, paths, parsing, mounting, deleting, listing, and
// the fixed answers of the storage calls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "file_device_fixture.h"
#include "files/content.h"
#include "saves/content_walker.h"
#include "saves/save_folder.h"

namespace ContentTests
{

using FileDeviceTest::DeviceFixture;

// Checks content folders from their naming rules up to the storage calls that use them. A folder
// on disk is called name, then "}{", then display name, under a save or a download root; a
// CContentRecord holds those three parts, and the tests build theirs with Record, which zeroes the
// record first so that a long string is cut but still terminated. The name, parsing and status
// tests need no device. The ContentFolders tests run on the fixture's device and look at the disk
// through std::filesystem as an independent witness. File reads and writes act on the mounted
// folder, so a mount has to come first.
File::CContentRecord Record(const char* name, const char* display, File::ContentRoot root = File::ContentRoot::Save)
{
	File::CContentRecord record{};
	std::strncpy(record.name, name, sizeof record.name - 1);
	std::strncpy(record.displayName, display, sizeof record.displayName - 1);
	record.root = root;
	return record;
}

TEST(ContentNames, SafeCharacterSet)
{
	// A name becomes part of a path, so separators, "..", a leading dot, wildcards and control
	// characters are refused. "}{" is refused because it would move the split between name and
	// display name. The longest accepted name has 259 characters.
	const struct
	{
		std::string name;
		bool safe;
	} cases[] = {
	    {"save1", true},
	    {"My Save", true},
	    {"", false},
	    {"..", false},
	    {"a..b", false},
	    {".hidden", false},
	    {"a/b", false},
	    {"a\\b", false},
	    {"c:x", false},
	    {"a}{b", false},
	    {"tab\there", false},
	    {"\x7f", false},
	    {"a*", false},
	    {"a|b", false},
	    {std::string(259, 'x'), true},
	    {std::string(260, 'x'), false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(File::IsSafeContentName(c.name.c_str()), c.safe) << c.name;
	EXPECT_FALSE(File::IsSafeContentName(nullptr));
}

TEST(ContentNames, ParseFolder)
{
	// The root is matched without regard to case, as the second row shows. A well-formed folder
	// elsewhere counts as a download.
	const char* saveRoot = "/home/u/Data/Save/";
	// The split is at the first "}{", so "a}{b}{c" gives name "a" and display name "b}{c". A
	// closing slash of either kind is dropped, and an empty half on either side makes the parse
	// fail.
	const struct
	{
		const char* path;
		int result;
		const char* name;
		const char* display;
		File::ContentRoot root;
	} cases[] = {
	    {"/home/u/Data/Save/save1}{My Save/", 1, "save1", "My Save", File::ContentRoot::Save},
	    {"/HOME/u/data/SAVE/a}{b", 1, "a", "b", File::ContentRoot::Save},
	    {"/home/u/Other/Download/pack}{Pack One\\", 1, "pack", "Pack One", File::ContentRoot::Download},
	    {"/home/u/Data/Save/a}{b}{c", 1, "a", "b}{c", File::ContentRoot::Save},
	    {"/home/u/Data/Save/}{x", 0, "", "", File::ContentRoot::Save},
	    {"/home/u/Data/Save/x}{", 0, "", "", File::ContentRoot::Save},
	    {"/home/u/Data/Save/plain", 0, "", "", File::ContentRoot::Save},
	    {"", 0, "", "", File::ContentRoot::Save},
	};
	for (const auto& c : cases)
	{
		// Filled with old values on purpose: a failed parse must empty both strings and put the
		// root back to Save, not leave the previous record showing.
		File::CContentRecord record = Record("stale", "stale", File::ContentRoot::Download);
		EXPECT_EQ(File::ParseContentFolder(record, c.path, saveRoot), c.result) << c.path;
		EXPECT_STREQ(record.name, c.name) << c.path;
		EXPECT_STREQ(record.displayName, c.display) << c.path;
		EXPECT_EQ(record.root, c.root) << c.path;
	}
}

TEST(ContentStorage, FixedAnswersAndTranslators)
{
	EXPECT_EQ(File::StorageGetDevice(7), 7u);
	const struct
	{
		Host::FileError error;
		int status;
	} errors[] = {
	    {Host::FileError::None, 0},         {Host::FileError::FileNotFound, 5}, {Host::FileError::PathNotFound, 5},
	    {Host::FileError::AccessDenied, 1}, {Host::FileError::FileCorrupt, 1},  {Host::FileError::DiskFull, 2},
	    {Host::FileError::IoPending, 4},    {Host::FileError::IoIncomplete, 4}, {Host::FileError::IoError, 3},
	};
	for (const auto& c : errors)
		EXPECT_EQ(File::StorageMapSystemError(c.error), c.status) << Host::GetFileErrorName(c.error);
	// Pairs of result and expected status. The unlisted -1 falls to 1, the same status as result
	// 5.
	const int results[][2] = {{0, 0}, {1, 4}, {2, 5}, {3, 2}, {4, 3}, {5, 1}, {-1, 1}};
	for (const auto& r : results)
		EXPECT_EQ(File::StorageMapResult(r[0]), r[1]) << r[0];
}

class ContentFolders : public DeviceFixture
{
protected:
	std::filesystem::path SaveRoot() const { return std::filesystem::path(m_visible) / "Save"; }
};

TEST_F(ContentFolders, PathMountAndStorageCalls)
{
	const File::CContentRecord record = Record("save1", "My Save");
	char path[File::kPathLength];
	ASSERT_TRUE(File::BuildContentPath(*m_device, record, path, sizeof path));
	// Root 3 holds saves and root 4 downloads. The built path ends in a backslash, so a file name
	// can be added directly.
	EXPECT_EQ(std::string(path), m_device->GetRoot(3) + std::string("save1}{My Save\\"));
	const File::CContentRecord download = Record("pack", "Pack", File::ContentRoot::Download);
	ASSERT_TRUE(File::BuildContentPath(*m_device, download, path, sizeof path));
	EXPECT_EQ(std::string(path), m_device->GetRoot(4) + std::string("pack}{Pack\\"));

	// A null record is answered with status 5.
	EXPECT_EQ(File::CreateContentFolder(*m_device, nullptr), 5);
	EXPECT_EQ(File::CreateContentFolder(*m_device, &record), 0);
	EXPECT_TRUE(std::filesystem::is_directory(SaveRoot() / "save1}{My Save"));
	EXPECT_EQ(File::StorageMountContent(*m_device, record), 0) << "an existing folder mounts too";

	uint64_t free = 0;
	uint32_t word = 0;
	EXPECT_EQ(File::StorageBytesToBlocks(*m_device, 12345), 12345u);
	EXPECT_EQ(File::StorageGetFreeBytes(*m_device, free), 0);
	// The free space reported is this fixed figure, not a measurement of the disk.
	EXPECT_EQ(free, 0xFFFFFFFFu);
	EXPECT_EQ(File::StorageQueryContent(*m_device, "x", word), 0);
	EXPECT_EQ(word, 1u);
	// Cleared so that the 1 below must come from StorageGetResult and not from the query before
	// it.
	word = 0;
	EXPECT_EQ(File::StorageGetResult(*m_device, word), 0);
	EXPECT_EQ(word, 1u);

	const FileDeviceTest::Bytes data = FileDeviceTest::Pattern(3000);
	EXPECT_EQ(File::StorageWriteFile(*m_device, "s000.d", data.data(), 3000), 0);
	// Read by its full path on disk, which proves that the bare file name was resolved inside the
	// mounted folder.
	EXPECT_EQ(ReadFile(SaveRoot() / "save1}{My Save" / "s000.d"), data);
	FileDeviceTest::Bytes back(3000);
	EXPECT_EQ(File::StorageReadFile(*m_device, "s000.d", back.data(), 3000), 0);
	EXPECT_EQ(back, data);
	EXPECT_EQ(File::StorageReadFile(*m_device, "none.d", back.data(), 10), 5);

	EXPECT_EQ(File::StorageCloseContent(*m_device), 0);
	EXPECT_STREQ(m_device->GetContentPath(), "");
	// The file is still on disk; the read fails because closing emptied the content path.
	EXPECT_EQ(File::StorageReadFile(*m_device, "s000.d", back.data(), 10), 5) << "nothing mounted";
}

TEST_F(ContentFolders, FailedWriteKeepsTheOldFile)
{
	const File::CContentRecord record = Record("keep", "keep");
	ASSERT_EQ(File::StorageMountContent(*m_device, record), 0);
	// Old and new data differ in length and pattern, so a partly or wrongly replaced file cannot
	// pass for the old one.
	const FileDeviceTest::Bytes old = FileDeviceTest::Pattern(500, 1);
	ASSERT_EQ(File::StorageWriteFile(*m_device, "toc.dat", old.data(), 500), 0);
	const FileDeviceTest::Bytes fresh = FileDeviceTest::Pattern(800, 2);
	// Write errors go through the status table, so a full disk gives 2. Flush and rename failures
	// give 5 whatever their error, although IoError and AccessDenied would map to 3 and 1. The
	// second row reports no error but accepts only 100 of the 800 bytes, and the short count alone
	// must fail the call. UINT32_MAX sets no limit.
	const struct
	{
		Host::FileCall call;
		Host::FileError error;
		uint32_t byteLimit;
		int status;
	} faults[] = {
	    {Host::FileCall::Write, Host::FileError::DiskFull, UINT32_MAX, 2},
	    {Host::FileCall::Write, Host::FileError::None, 100, 2}, // a short write: the disk filled up
	    {Host::FileCall::Flush, Host::FileError::IoError, UINT32_MAX, 5},
	    {Host::FileCall::Rename, Host::FileError::AccessDenied, UINT32_MAX, 5},
	};
	for (const auto& f : faults)
	{
		Host::FileFault fault;
		fault.call = f.call;
		fault.error = f.error;
		fault.byteLimit = f.byteLimit;
		m_faults->AddFault(fault);
		EXPECT_EQ(File::StorageWriteFile(*m_device, "toc.dat", fresh.data(), 800), f.status)
		    << Host::GetFileCallName(f.call);
		// Faults are dropped before the next row, so that each row tests one failure by itself.
		m_faults->ClearFaults();
		EXPECT_EQ(ReadFile(SaveRoot() / "keep}{keep" / "toc.dat"), old) << Host::GetFileCallName(f.call);
		// New data goes to a .tmp file beside the target and takes its name only at the rename,
		// which is why the old file survives. The temporary must be gone after a failure too.
		EXPECT_FALSE(std::filesystem::exists(SaveRoot() / "keep}{keep" / "toc.dat.tmp"));
	}
}

TEST_F(ContentFolders, DeleteStaysInsideTheRoot)
{
	const File::CContentRecord record = Record("gone", "Gone");
	ASSERT_EQ(File::StorageMountContent(*m_device, record), 0);
	ASSERT_EQ(File::StorageWriteFile(*m_device, "s001.d", "abc", 3), 0);
	// A nested folder, so that deleting has to go down the tree and not only remove files.
	std::filesystem::create_directories(SaveRoot() / "gone}{Gone" / "inner");
	// A link inside points outside: deleting removes the link, not its target.
	std::filesystem::create_directories(m_top / "outside");
	WriteFile(m_top / "outside" / "keep.bin", FileDeviceTest::Pattern(4));
	std::filesystem::create_directory_symlink(m_top / "outside", SaveRoot() / "gone}{Gone" / "link");
	File::StorageCloseContent(*m_device);

	EXPECT_EQ(File::StorageDeleteContent(*m_device, record), 0);
	EXPECT_FALSE(std::filesystem::exists(SaveRoot() / "gone}{Gone"));
	EXPECT_TRUE(std::filesystem::exists(m_top / "outside" / "keep.bin"));
	EXPECT_EQ(File::StorageDeleteContent(*m_device, record), 0) << "already gone";

	// These names would climb out of the root or mean the root itself, so both deleting and
	// creating must refuse them with status 5.
	for (const char* name : {"..", "../..", "a/../..", ".", "x\\..\\.."})
	{
		const File::CContentRecord unsafe = Record(name, name);
		EXPECT_EQ(File::StorageDeleteContent(*m_device, unsafe), 5) << name;
		EXPECT_EQ(File::CreateContentFolder(*m_device, &unsafe), 5) << name;
	}
	EXPECT_TRUE(std::filesystem::exists(m_top / "outside" / "keep.bin"));
	EXPECT_TRUE(std::filesystem::exists(m_top / "install"));
}

TEST_F(ContentFolders, WalkerListsContentFoldersAndFiles)
{
	// Made in the order b, a, while the walk below must give a first: the listing is sorted and
	// does not follow creation. "}{x" has an empty name and "plain" no separator.
	for (const char* folder : {"b}{B", "a}{A", "plain", "}{x"})
		std::filesystem::create_directories(SaveRoot() / folder);
	// The name has the right form, but this is a file, so the folder walk must pass over it.
	WriteFile(SaveRoot() / "c}{file-not-folder", FileDeviceTest::Pattern(1));
	WriteFile(SaveRoot() / "a}{A" / "s000.d", FileDeviceTest::Pattern(10));
	WriteFile(SaveRoot() / "a}{A" / "toc.dat", FileDeviceTest::Pattern(20));
	std::filesystem::create_directories(SaveRoot() / "a}{A" / "sub");

	Mc::CContentWalker walker(*m_device);
	File::CContentRecord record;
	EXPECT_EQ(walker.NextFolder(record), -1) << "not started";
	// StartFolders only opens the listing and the first record comes from NextFolder, whereas
	// StartFiles below already returns the first entry.
	ASSERT_EQ(walker.StartFolders(false), 0);
	ASSERT_EQ(walker.NextFolder(record), 0);
	EXPECT_STREQ(record.name, "a");
	EXPECT_EQ(record.root, File::ContentRoot::Save);
	ASSERT_EQ(walker.NextFolder(record), 0);
	EXPECT_STREQ(record.displayName, "B");
	// Status 2 marks the end of a listing, while -1 means that no listing is open.
	EXPECT_EQ(walker.NextFolder(record), 2) << "plain, }{x and a file are skipped";
	EXPECT_EQ(walker.StartFolders(true), 2) << "nothing downloaded";

	File::DirectoryEntry entry;
	ASSERT_EQ(walker.StartFiles(Record("a", "A"), "*", entry), 0);
	EXPECT_STREQ(entry.name, "s000.d");
	EXPECT_EQ(entry.size, 10u);
	EXPECT_EQ(entry.flags, File::EntryFlag::kNormal);
	ASSERT_EQ(walker.NextFile(entry), 0);
	EXPECT_STREQ(entry.name, "toc.dat");
	EXPECT_EQ(walker.NextFile(entry), 2) << "the sub folder is skipped";
	// The folder exists but holds no files, so the start itself reports the end.
	EXPECT_EQ(walker.StartFiles(Record("b", "B"), "*", entry), 2);
	EXPECT_EQ(walker.Close(), 0);
	EXPECT_EQ(walker.NextFile(entry), -1);
}

// A save folder name has a tighter limit than a content name: 17 characters pass and 18 do not.
TEST_F(ContentFolders, SaveFolderNamesAndTheNinthFolder)
{
	const struct
	{
		std::string name;
		bool usable;
	} names[] = {
	    {"Band", true}, {std::string(17, 'n'), true}, {std::string(18, 'n'), false}, {"..", false}, {"a/b", false},
	    {"", false}};
	for (const auto& c : names)
		EXPECT_EQ(Mc::IsSaveFolderName(c.name.c_str()), c.usable) << c.name;

	for (int i = 0; i < 9; ++i)
	{
		const std::string name = "save" + std::to_string(i);
		std::filesystem::create_directories(SaveRoot() / (name + "}{" + name));
	}
	// Its halves differ, so it is no save folder. It would sort before "save0", so the check on
	// the first entry would catch it if it were listed.
	std::filesystem::create_directories(SaveRoot() / "other}{Different");
	const std::vector<std::string> listed = Mc::ListSaveFolders(*m_device);
	ASSERT_EQ(listed.size(), size_t(Mc::kMaxSaveFolders));
	EXPECT_EQ(listed.front(), "save0");
	// Nine folders qualify but the list stops at its cap, leaving out "save8", the last in order.
	EXPECT_EQ(listed.back(), "save7");
}

} // namespace ContentTests
