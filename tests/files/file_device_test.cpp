/*
 * Checks how a file device turns names into paths and how it queues, runs and reports requests, on
 * top of a shared fixture that supplies the device, its folders and a recording layer for file
 * calls. A queued call returns 0 at once, and its outcome arrives through a hook block into a
 * CompletionLog once Update or Drain runs. Calls in synchronous mode give their result on return.
 * The buffers and logs handed to a queued call must therefore outlive the Drain that completes it.
 * Several tests end by comparing the free record and request counts with the full pools, so a
 * leaked slot shows up as a failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_device_fixture.h"

namespace FileDeviceTests
{

using namespace FileDeviceTest;
using File::DeviceRequestKind;
using File::FileStatus;
using File::PathError;

// Pins the prefix numbers: 0 for a name without a prefix or a null name, 1, 2 and 4 for the known
// ones, 10 for an unknown one. Letter case does not matter, but the backslash after the colon
// does: "cache:\data\a" gives 2 while "cache:/data/a" gives 10. The prefix is also found in
// mid-name, so "pak\game:\x" gives 1 here, although BuildPath refuses that same name with
// UnknownPrefix.
TEST(FileDevicePrefix, Table)
{
	const struct
	{
		const char* text;
		int prefix;
	} cases[] = {
	    {"cache:\\data\\a", 2},  {"x:", 10},   {"abc", 0},           {"GAME:\\x", 1},       {"Cont:\\toc.dat", 4},
	    {"d:\\temp\\a.txt", 10}, {nullptr, 0}, {"pak\\game:\\x", 1}, {"cache:/data/a", 10},
	};
	for (const auto& c : cases)
		EXPECT_EQ(File::GetDevicePrefix(c.text), c.prefix) << (c.text ? c.text : "(null)");
}

// Adds nothing to DeviceFixture; googletest names a suite after its fixture class, so this keeps
// the path tests in a group of their own.
class FileDevicePath : public DeviceFixture
{
};

// In an accepted name, slashes become backslashes, letters become lower case and one leading
// separator is dropped, while the root keeps its own case: "S001.D" ends as "s001.d" below
// "Slot}{One". A component is refused as a parent folder if it is exactly "..", even when the
// result would stay inside the root, as in "pak\..". "..." and "..x" are ordinary names.
TEST_F(FileDevicePath, BuildsPathsInsideTheirRoot)
{
	const std::string install = Internal(m_install) + "\\";
	const std::string data = install + "data\\";
	const std::string cache = Internal(m_temp) + "\\data\\";
	const std::string content = Internal(m_visible) + "\\Save\\Slot}{One\\";
	// The content locations have no root until a folder is mounted, so this must come before the
	// table runs.
	ASSERT_TRUE(m_device->SetContentPath((m_visible + "/Save/Slot}{One").c_str()));
	// Too long for the output buffer, so it must be refused with TooLong instead of being cut
	// short.
	const std::string longName(300, 'a');

	const struct
	{
		// A device prefix in the name overrides this value: kCache with "GAME:\x" resolves below
		// the install folder. Without a prefix, kInstall leads to the data folder, just as
		// kGameData does.
		uint32_t location;
		const char* name;
		PathError error;
		std::string path;
	} cases[] = {
	    {File::Location::kGameData, "Pak/Songs.pak.xen", PathError::None, data + "pak\\songs.pak.xen"},
	    {File::Location::kGameData, "\\data\\x.dat", PathError::None, data + "x.dat"},
	    {File::Location::kGameData, "DATA\\X", PathError::None, data + "x"},
	    // Only "data\" is the data folder's prefix; "data/" is a sub-folder.
	    {File::Location::kGameData, "data/x", PathError::None, data + "data\\x"},
	    {File::Location::kInstall, "x", PathError::None, data + "x"},
	    {File::Location::kCache, "a.txt", PathError::None, cache + "a.txt"},
	    {File::Location::kSaveContent, "toc.dat", PathError::None, content + "toc.dat"},
	    {File::Location::kDownloadContent, "S001.D", PathError::None, content + "s001.d"},
	    {File::Location::kGameData, "", PathError::None, data},
	    {File::Location::kGameData, "folder\\", PathError::None, data + "folder\\"},
	    {File::Location::kGameData, "/etc/passwd", PathError::None, data + "etc\\passwd"},
	    {File::Location::kGameData, "...\\..x", PathError::None, data + "...\\..x"},
	    // Device prefixes name their own root.
	    {File::Location::kCache, "GAME:\\x", PathError::None, install + "x"},
	    {File::Location::kGameData, "cache:\\data\\a", PathError::None, cache + "a"},
	    {File::Location::kGameData, "cont:\\toc.dat", PathError::None, content + "toc.dat"},
	    // Escapes and foreign roots are refused.
	    {File::Location::kGameData, "D:\\Temp\\A.TXT", PathError::UnknownPrefix, ""},
	    {File::Location::kGameData, "x:", PathError::UnknownPrefix, ""},
	    {File::Location::kGameData, "pak\\game:\\x", PathError::UnknownPrefix, ""},
	    {File::Location::kGameData, "..\\x", PathError::ParentFolder, ""},
	    {File::Location::kGameData, "a/../../x", PathError::ParentFolder, ""},
	    {File::Location::kGameData, "data\\..\\..\\x", PathError::ParentFolder, ""},
	    {File::Location::kGameData, "game:\\..\\etc", PathError::ParentFolder, ""},
	    {File::Location::kGameData, "pak\\..", PathError::ParentFolder, ""},
	    {File::Location::kGameData, "a\\\\b", PathError::EmptyComponent, ""},
	    {File::Location::kGameData, "\\\\server\\share", PathError::EmptyComponent, ""},
	    {File::Location::kGameData, "//etc/passwd", PathError::EmptyComponent, ""},
	    {File::Location::kGameData, "cache:\\\\x", PathError::EmptyComponent, ""},
	    {0x500, "x", PathError::NoRoot, ""},
	    {0xF00, "x", PathError::NoRoot, ""},
	    {File::Location::kGameData, longName.c_str(), PathError::TooLong, ""},
	    {File::Location::kGameData, nullptr, PathError::NullName, ""},
	};
	for (const auto& c : cases)
	{
		char output[File::kPathLength];
		// The filler makes an untouched buffer visible: a refused name has to reset the output
		// too, or the string comparison below fails on leftover letters.
		std::memset(output, 'z', sizeof output);
		const char* name = c.name != nullptr ? c.name : "(null)";
		EXPECT_EQ(m_device->BuildPath(c.location, c.name, output, sizeof output), c.error)
		    << name << " at " << c.location;
		EXPECT_EQ(std::string(output), c.path) << name << " at " << c.location;
	}
}

// A root can be absent for one device and present for another, so this builds a second device from
// changed folders instead of altering the fixture's. The same NoRoot answer is expected whether
// the root is chosen by location or by a prefix in the name.
TEST_F(FileDevicePath, RootsThatAreMissingRefuseNames)
{
	File::DeviceFolders folders = Folders();
	folders.temp = "";
	File::CFileDevice device(*m_faults, folders);
	char output[File::kPathLength];
	EXPECT_EQ(device.BuildPath(File::Location::kCache, "a", output, sizeof output), PathError::NoRoot);
	EXPECT_EQ(device.BuildPath(File::Location::kGameData, "cache:\\a", output, sizeof output), PathError::NoRoot);
	// Nothing is mounted: the content locations have no folder.
	EXPECT_EQ(device.BuildPath(File::Location::kSaveContent, "a", output, sizeof output), PathError::NoRoot);
	EXPECT_EQ(device.BuildPath(File::Location::kGameData, "cont:\\a", output, sizeof output), PathError::NoRoot);
	// Game data does have a root here, so the small size is what fails. The output must then hold
	// an empty string, not the first characters of the path.
	EXPECT_EQ(device.BuildPath(File::Location::kGameData, "a", output, 8), PathError::TooLong);
	EXPECT_STREQ(output, "");
}

// Covers the root table, the rules for the data folder's name, moving a path between roots and the
// name kept with an open file. The steps share one device, so the data folder stays "Media" from
// the successful SetDataFolder on.
TEST_F(FileDevicePath, RootsAndNames)
{
	EXPECT_EQ(std::string(m_device->GetRoot(0)), Internal(m_install) + "\\");
	EXPECT_EQ(std::string(m_device->GetRoot(3)), Internal(m_visible) + "\\Save\\");
	EXPECT_EQ(std::string(m_device->GetRoot(4)), Internal(m_hidden) + "\\Download\\");
	// Unlike the roots above it, this entry is relative: the data folder's name with its closing
	// separator.
	EXPECT_STREQ(m_device->GetRoot(5), "data\\");

	// A data folder must be a relative name without a parent component. Unlike the names given to
	// BuildPath, an accepted one keeps its letter case.
	EXPECT_FALSE(m_device->SetDataFolder("..\\x"));
	EXPECT_FALSE(m_device->SetDataFolder("\\abs"));
	EXPECT_TRUE(m_device->SetDataFolder("Media"));
	char output[File::kPathLength];
	EXPECT_EQ(m_device->BuildPath(File::Location::kGameData, "a", output, sizeof output), PathError::None);
	EXPECT_EQ(std::string(output), Internal(m_install) + "\\Media\\a");

	char path[File::kPathLength];
	std::snprintf(path, sizeof path, "%s", (Internal(m_temp) + "\\data\\pak\\a.pak").c_str());
	// Rewrites the buffer in place by exchanging the temp root for the install root. The rest of
	// the path is kept, so the result still says "data" although the data folder is now "Media".
	// The second call returns false because the path no longer starts at the temp root.
	EXPECT_TRUE(m_device->RebaseToGameData(path, sizeof path));
	EXPECT_EQ(std::string(path), Internal(m_install) + "\\data\\pak\\a.pak");
	EXPECT_FALSE(m_device->RebaseToGameData(path, sizeof path));

	WriteFile(GameData("pak/a.pak"), Pattern(10));
	File::CFileHandle* file = OpenAsync("pak/a.pak");
	ASSERT_NE(file, nullptr);
	// The name has its separators converted and carries no root.
	EXPECT_STREQ(m_device->GetRelativeName(file), "pak\\a.pak");
	m_device->Close(file, nullptr);
	Drain();
}

class FileDeviceQueue : public DeviceFixture
{
};

TEST_F(FileDeviceQueue, SynchronousOpenOfMissingFileLeavesTheFreeStack)
{
	// Taken before the open, so a record kept by the failed open would show as a count one lower.
	const int free = m_device->GetFreeRecordCount();
	// The flags ORed into the location select the mode. With 0x31 the open is finished on return,
	// so a missing file can be reported as null. With 1 the caller gets a record first and learns
	// the outcome later.
	EXPECT_EQ(m_device->Open("missing.dat", File::Location::kGameData | 0x31, nullptr), nullptr);
	EXPECT_EQ(m_device->GetFreeRecordCount(), free);
	EXPECT_EQ(m_device->GetFreeRequestCount(), 192u);
	// A refused name opens nothing either.
	EXPECT_EQ(m_device->Open("..\\escape", File::Location::kGameData | 0x31, nullptr), nullptr);
	EXPECT_EQ(m_device->GetFreeRecordCount(), free);
}

// A queued open hands out a record before the file has been looked for, so a missing file appears
// first as result 2 in the open's completion. Requests already queued behind it complete with -1,
// in the order they were made, while the close still succeeds and releases the record.
TEST_F(FileDeviceQueue, RequestsOnAFailedFileReturnMinusOne)
{
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	File::CFileHandle* file = m_device->Open("missing.dat", File::Location::kGameData | 1, &hook);
	ASSERT_NE(file, nullptr);
	uint8_t buffer[16];
	m_device->Read(file, buffer, sizeof buffer, &hook);
	m_device->Seek(file, 0, 4, &hook);
	m_device->Write(file, buffer, sizeof buffer, &hook);
	m_device->Tell(file, &hook);
	m_device->Close(file, &hook);
	Drain();

	const std::vector<std::pair<DeviceRequestKind, int64_t>> expected = {
	    {DeviceRequestKind::Open, 2},   {DeviceRequestKind::Read, -1}, {DeviceRequestKind::Seek, -1},
	    {DeviceRequestKind::Write, -1}, {DeviceRequestKind::Tell, -1}, {DeviceRequestKind::Close, 0},
	};
	ASSERT_EQ(log.completions.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
	{
		EXPECT_EQ(log.completions[i].kind, expected[i].first) << i;
		EXPECT_EQ(log.completions[i].result, expected[i].second) << i;
	}
	// The close carries no file: the record went back to the free stack.
	EXPECT_EQ(log.completions.back().file, nullptr);
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount);
	EXPECT_EQ(m_device->GetFreeRequestCount(), 192u);
	// Only the open reached the system.
	EXPECT_TRUE(m_faults->GetCalls(Host::FileCall::StartRead).empty());
	EXPECT_TRUE(m_faults->GetCalls(Host::FileCall::Seek).empty());
}

// Reads on different files do not overlap: the second file waits until the first is finished.
// Requests that work on a path instead of an open file may overtake them, so the folder submitted
// last completes first.
TEST_F(FileDeviceQueue, OneFileAtATimeInSubmissionOrder)
{
	const Bytes first = Pattern(10000, 1);
	const Bytes second = Pattern(3000, 2);
	WriteFile(GameData("one.dat"), first);
	WriteFile(GameData("two.dat"), second);
	File::CFileHandle* one = OpenAsync("one.dat");
	File::CFileHandle* two = OpenAsync("two.dat");
	ASSERT_NE(one, nullptr);
	ASSERT_NE(two, nullptr);
	// Keeps the first read unfinished after one Update, which is what lets the test see the folder
	// request complete alone.
	m_faults->SetPendingPolls(2);
	// Drops the calls made by the two opens, so the scan further down sees the reads' own
	// activity.
	m_faults->ClearCalls();

	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	Bytes a(first.size()), b(second.size());
	m_device->Read(one, a.data(), static_cast<uint32_t>(a.size()), &hook);
	m_device->Read(two, b.data(), static_cast<uint32_t>(b.size()), &hook);
	// A path request does not wait behind the transfers.
	const int64_t made = m_device->CreateDirectory("made", &hook, false, File::Location::kGameData);
	// Zero means the request was accepted; its real result comes with the completion.
	EXPECT_EQ(made, 0);

	m_device->Update();
	ASSERT_EQ(log.completions.size(), 1u);
	EXPECT_EQ(log.completions[0].kind, DeviceRequestKind::CreateDirectory);
	EXPECT_TRUE(std::filesystem::is_directory(GameData("made")));

	Drain();
	ASSERT_EQ(log.completions.size(), 3u);
	EXPECT_EQ(log.completions[1].file, one);
	EXPECT_EQ(log.completions[1].result, 10000);
	EXPECT_EQ(log.completions[2].file, two);
	EXPECT_EQ(log.completions[2].result, 3000);
	EXPECT_EQ(a, first);
	EXPECT_EQ(b, second);

	// The second file's first transfer started only after the first file's
	// last poll had finished it.
	const auto& calls = m_faults->GetCalls();
	// The call log's size stands for "not found yet", as no index can reach it. The loop then
	// keeps the last poll of the first file and the first read start of the second.
	size_t lastOfOne = 0, firstOfTwo = calls.size();
	for (size_t i = 0; i < calls.size(); ++i)
	{
		bool isOne = calls[i].path.find("one.dat") != std::string::npos;
		if (isOne && calls[i].call == Host::FileCall::PollTransfer)
			lastOfOne = i;
		if (!isOne && calls[i].call == Host::FileCall::StartRead && firstOfTwo == calls.size())
			firstOfTwo = i;
	}
	EXPECT_LT(lastOfOne, firstOfTwo);
}

// Requests on one file keep their order even when an earlier one is still running. The trace is:
// read 4096 bytes, seek to 100, read 2048 bytes from there, then tell. Tell answers 100 and not
// 2148, so a read leaves the reported position where the seek put it.
TEST_F(FileDeviceQueue, DeferralKeepsTheOrderOfOneFile)
{
	WriteFile(GameData("a.dat"), Pattern(8192));
	File::CFileHandle* file = OpenAsync("a.dat");
	ASSERT_NE(file, nullptr);
	// Leaves the first read running after the single Update below, so the later submissions meet a
	// busy file.
	m_faults->SetPendingPolls(1);
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	Bytes buffer(8192);
	m_device->Read(file, buffer.data(), 4096, &hook);
	m_device->Seek(file, 0, 100, &hook);
	m_device->Read(file, buffer.data() + 4096, 2048, &hook);
	m_device->Tell(file, &hook);
	m_device->Update(); // starts the first read
	// Submitted while the read is running: it queues behind the others.
	m_device->Size(file, true, nullptr);
	m_device->Seek(file, 0, 0, &hook);
	Drain();

	const std::vector<std::pair<DeviceRequestKind, int64_t>> expected = {
	    {DeviceRequestKind::Read, 4096}, {DeviceRequestKind::Seek, 100}, {DeviceRequestKind::Read, 2048},
	    {DeviceRequestKind::Tell, 100},  {DeviceRequestKind::Seek, 0},
	};
	ASSERT_EQ(log.completions.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
	{
		EXPECT_EQ(log.completions[i].kind, expected[i].first) << i;
		EXPECT_EQ(log.completions[i].result, expected[i].second) << i;
	}
	// The second read started at the position the seek set.
	auto reads = m_faults->GetCalls(Host::FileCall::StartRead);
	ASSERT_EQ(reads.size(), 2u);
	EXPECT_EQ(reads[1].offset, 100u);
	const Bytes content = Pattern(8192);
	// The second read filled bytes 4096 to 6143 of the buffer, which must match the 2048 file
	// bytes from 100 to 2147.
	EXPECT_EQ(Bytes(buffer.begin() + 4096, buffer.begin() + 6144),
	          Bytes(content.begin() + 100, content.begin() + 2148));
	m_device->Close(file, nullptr);
	Drain();
}

TEST_F(FileDeviceQueue, SizeAnswersAtOnceAfterTheOpen)
{
	// The reported size is rounded up: 20000 bytes written are answered as 20480.
	WriteFile(GameData("s.dat"), Pattern(20000));
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	File::CFileHandle* file = m_device->Open("s.dat", File::Location::kGameData | 1, nullptr);
	ASSERT_NE(file, nullptr);
	// Before the open ran the size is queued.
	EXPECT_EQ(m_device->Size(file, false, &hook), 0);
	EXPECT_TRUE(log.completions.empty());
	Drain();
	ASSERT_EQ(log.completions.size(), 1u);
	EXPECT_EQ(log.completions[0].result, 20480);
	// Now it runs on the caller's thread.
	EXPECT_EQ(m_device->Size(file, false, &hook), 20480);
	EXPECT_EQ(m_device->Size(file, true, &hook), 2);
	// The log grew from one entry to three with no Update or Drain in between, so both calls ran
	// the hook before returning.
	EXPECT_EQ(log.completions.size(), 3u);
	EXPECT_EQ(m_device->SizeByName("s.dat", File::Location::kGameData), 20480);
	EXPECT_EQ(m_device->SizeByName("nope.dat", File::Location::kGameData), 0);
	m_device->Close(file, nullptr);
	Drain();

	// A record whose open found nothing answers 0 without a request.
	File::CFileHandle* missing = OpenAsync("nope.dat");
	ASSERT_NE(missing, nullptr);
	EXPECT_EQ(m_device->Size(missing, false, &hook), 0);
	// Still three, because this answer was given without calling the hook.
	EXPECT_EQ(log.completions.size(), 3u);
	m_device->Close(missing, nullptr);
	Drain();
}

// Uses up the records first and the requests second. A refused call must have no effect: no
// completion, no file removed and no record released.
TEST_F(FileDeviceQueue, LimitsAreRefusedCleanly)
{
	WriteFile(GameData("x.dat"), Pattern(100));
	// 32 records, then no more.
	std::vector<File::CFileHandle*> files;
	for (int i = 0; i < File::kFileRecordCount; ++i)
		files.push_back(m_device->Open("x.dat", File::Location::kGameData | 1, nullptr));
	EXPECT_EQ(m_device->Open("x.dat", File::Location::kGameData | 1, nullptr), nullptr);
	// Lets the queued opens finish and give back their request slots; otherwise the count of 192
	// below would come out short.
	Drain();

	// 192 requests, then every submission fails without a hook.
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	int queued = 0;
	// Tell returns 0 while slots remain. The bound of 1000 ends the loop if the device never
	// refuses.
	while (m_device->Tell(files[0], &hook) == 0 && queued < 1000)
		++queued;
	EXPECT_EQ(queued, 192);
	// As this close was refused, files[1] is still open, and the loop at the end can close it
	// normally.
	EXPECT_EQ(m_device->Close(files[1], &hook), -1);
	// Even a delete that should run at once needs a request slot, so it fails here and the file
	// stays.
	EXPECT_EQ(m_device->Delete("x.dat", &hook, true, File::Location::kGameData), -1);
	EXPECT_TRUE(std::filesystem::exists(GameData("x.dat")));
	Drain();
	EXPECT_EQ(log.completions.size(), 192u);
	for (File::CFileHandle* file : files)
		m_device->Close(file, nullptr);
	Drain();
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount);
	EXPECT_EQ(m_device->GetFreeRequestCount(), 192u);
}

// A stale handle is still accepted for queueing, and the request fails with -1 when it runs. The
// second close therefore returns no record, which keeps the same record from being handed out
// twice.
TEST_F(FileDeviceQueue, ClosedRecordsRefuseRequests)
{
	WriteFile(GameData("x.dat"), Pattern(100));
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	File::CFileHandle* file = OpenAsync("x.dat");
	ASSERT_NE(file, nullptr);
	m_device->Close(file, &hook);
	m_device->Close(file, &hook);
	Drain();
	ASSERT_EQ(log.completions.size(), 2u);
	EXPECT_EQ(log.completions[0].result, 0);
	EXPECT_EQ(log.completions[1].result, -1);
	// The record is on the free stack once.
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount);

	File::CFileHandle* sync = m_device->Open("x.dat", File::Location::kGameData | 0x31, nullptr);
	ASSERT_NE(sync, nullptr);
	EXPECT_EQ(m_device->Close(sync, nullptr), 0);
	// The closed record is no longer synchronous: its requests fail in the
	// next pass.
	uint8_t buffer[4];
	m_device->Read(sync, buffer, 4, &hook);
	m_device->Close(sync, &hook);
	Drain();
	ASSERT_EQ(log.completions.size(), 4u);
	EXPECT_EQ(log.completions[2].result, -1);
	EXPECT_EQ(log.completions[3].result, -1);
	File::CFileHandle stranger{};
	// This handle is not one of the device's own records, so it is refused at submission instead
	// of in a later pass.
	EXPECT_EQ(m_device->Read(&stranger, buffer, 4, &hook), -1);
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount);
	EXPECT_EQ(m_device->GetFreeRequestCount(), 192u);
}

// The exit path stops the device: a read queued before still runs to its end, while every new open and request
// (synchronous or queued, a file or a path request) is refused.
TEST_F(FileDeviceQueue, AStoppedDeviceFinishesQueuedWorkAndRefusesNewWork)
{
	const Bytes pattern = Pattern(100);
	WriteFile(GameData("x.dat"), pattern);
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	File::CFileHandle* file = OpenAsync("x.dat");
	ASSERT_NE(file, nullptr);
	// Separate buffers for the read accepted before the stop and the one refused after it.
	uint8_t before[4] = {};
	uint8_t after[4] = {};
	EXPECT_EQ(m_device->Read(file, before, 4, &hook), 0);
	m_device->StopNewRequests();
	EXPECT_EQ(m_device->Open("x.dat", File::Location::kGameData | 1, nullptr), nullptr);
	EXPECT_EQ(m_device->Open("x.dat", File::Location::kGameData | 0x31, nullptr), nullptr);
	EXPECT_EQ(m_device->Read(file, after, 4, &hook), -1);
	EXPECT_EQ(m_device->Delete("x.dat", &hook, true, File::Location::kGameData), -1);
	EXPECT_EQ(m_device->CreateDirectory("made", &hook, false, File::Location::kGameData), -1);
	Drain();
	// The refused calls returned -1 directly and left no completion, so the log holds just the
	// earlier read.
	ASSERT_EQ(log.completions.size(), 1u);
	EXPECT_EQ(log.completions[0].kind, DeviceRequestKind::Read);
	EXPECT_EQ(log.completions[0].result, 4);
	EXPECT_EQ(Bytes(before, before + 4), Bytes(pattern.begin(), pattern.begin() + 4));
	EXPECT_TRUE(std::filesystem::exists(GameData("x.dat")));
	EXPECT_FALSE(std::filesystem::exists(GameData("made")));
}

// The flag after the hook selects the mode: true runs the request before returning, false queues
// it. The steps build on each other, since the folders made first are the ones emptied and removed
// later.
TEST_F(FileDeviceQueue, FoldersAndDeletes)
{
	// Missing parents are made first.
	EXPECT_EQ(m_device->CreateDirectory("Save\\A\\B", nullptr, true, File::Location::kGameData), 0);
	EXPECT_TRUE(std::filesystem::is_directory(GameData("save/a/b")));
	EXPECT_EQ(m_device->GetLastStatus(), FileStatus::Idle);
	// Creating a folder that exists already counts as success.
	EXPECT_EQ(m_device->CreateDirectory("save\\a\\b", nullptr, true, File::Location::kGameData), 0);
	// A name that leaves the data folder gives 1 and sets NotFound, and nothing may appear beside
	// the data folder.
	EXPECT_EQ(m_device->CreateDirectory("..\\out", nullptr, true, File::Location::kGameData), 1);
	EXPECT_EQ(m_device->GetLastStatus(), FileStatus::NotFound);
	EXPECT_FALSE(std::filesystem::exists(m_top / "install" / "out"));

	WriteFile(GameData("save/a/f.dat"), Pattern(10));
	EXPECT_TRUE(m_device->Exists("save\\a\\f.dat", File::Location::kGameData));
	// A folder counts as existing too. This variant also records its outcome as the last status,
	// Idle when found and NotFound when not.
	EXPECT_TRUE(m_device->ExistsSetStatus("save\\a", File::Location::kGameData));
	EXPECT_EQ(m_device->GetLastStatus(), FileStatus::Idle);
	EXPECT_FALSE(m_device->ExistsSetStatus("save\\nothing", File::Location::kGameData));
	EXPECT_EQ(m_device->GetLastStatus(), FileStatus::NotFound);
	EXPECT_FALSE(m_device->Exists("..\\install", File::Location::kGameData));

	// The order of the rows matters. "save\a" is refused with 5 while it holds f.dat and b, then
	// each of those is removed once with 0 and once more with 2. That leaves the folder empty for
	// the queued removal further down.
	const struct
	{
		const char* what;
		bool folder;
		const char* name;
		int64_t result;
	} cases[] = {
	    {"folder not empty", true, "save\\a", 5},   {"file", false, "save\\a\\f.dat", 0},
	    {"file again", false, "save\\a\\f.dat", 2}, {"empty folder", true, "save\\a\\b", 0},
	    {"missing folder", true, "save\\a\\b", 2},  {"refused name", false, "..\\data\\x", 2},
	};
	for (const auto& c : cases)
	{
		int64_t result = c.folder ? m_device->RemoveDirectory(c.name, nullptr, true, File::Location::kGameData)
		                          : m_device->Delete(c.name, nullptr, true, File::Location::kGameData);
		EXPECT_EQ(result, c.result) << c.what;
	}

	// Queued path requests run in the next pass and report through the hook.
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	EXPECT_EQ(m_device->RemoveDirectory("save\\a", &hook, false, File::Location::kGameData), 0);
	// The 0 above meant queued, so nothing is reported until the next Update.
	EXPECT_TRUE(log.completions.empty());
	m_device->Update();
	ASSERT_EQ(log.completions.size(), 1u);
	EXPECT_EQ(log.completions[0].result, 0);
	EXPECT_FALSE(std::filesystem::exists(GameData("save/a")));

	uint64_t created = 0, written = 0;
	WriteFile(GameData("t.dat"), Pattern(1));
	EXPECT_EQ(m_device->GetAttributes("t.dat", created, written, File::Location::kGameData), 0);
	// The limit is 134774 days, from 1601 to 1970, at 864000000000 ticks of 100 nanoseconds a day.
	EXPECT_GT(written, 116444736000000000u); // after 1970
	EXPECT_EQ(m_device->GetAttributes("none.dat", created, written, File::Location::kGameData), 1);
	EXPECT_NE(m_device->GetFreeSpace(Internal(m_install).c_str()), 0);
	EXPECT_EQ(m_device->GetFreeSpace("\\no\\such\\folder"), 0);
	// Starts non-empty so that the check below proves the call cleared it.
	char label[32] = "x";
	EXPECT_EQ(m_device->GetVolumeName(label, sizeof label, File::Location::kGameData), 1);
	EXPECT_STREQ(label, "");
}

// Reaches one file both through its location and through the "cont:" prefix, which wins over the
// game data location passed with it.
TEST_F(FileDeviceQueue, ContentLocationsResolveInTheMountedFolder)
{
	EXPECT_FALSE(m_device->IsCacheAvailable());
	WriteFile(m_top / "visible" / "Save" / "Slot}{One" / "toc.dat", Pattern(5));
	ASSERT_TRUE(m_device->SetContentPath((m_visible + "/Save/Slot}{One").c_str()));
	EXPECT_TRUE(m_device->Exists("toc.dat", File::Location::kSaveContent));
	EXPECT_TRUE(m_device->Exists("cont:\\toc.dat", File::Location::kGameData));
	ASSERT_TRUE(m_device->SetContentPath(""));
	// The file is still on disk, but the name no longer leads to it: content names follow the
	// folder mounted at the time of the call.
	EXPECT_FALSE(m_device->Exists("toc.dat", File::Location::kSaveContent));
}

} // namespace FileDeviceTests
