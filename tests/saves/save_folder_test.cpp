// Save folders on disk: a commit cut short by a kill -9 at every step leaves
// the previous save or the new one loadable, never a mix; corrupt files are
// refused.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "file_device_fixture.h"
#include "saves/save_folder.h"

namespace SaveFolderTests
{

using FileDeviceTest::Bytes;
using FileDeviceTest::DeviceFixture;

constexpr uint32_t kSlotType = 0x11110000; // fixed-size, reserved slots
constexpr uint32_t kLooseType = 0x22220000;

Mc::CFileTypeTable Types()
{
	Mc::CFileTypeTable types;
	// Build writes the same versions, 1 and 4, into its records, and its data of 700 and about
	// 3000 bytes stays below the sizes 2048 and 65536 given here.
	types.Add(kSlotType, {2048, 1, false, true, 0});
	types.Add(kLooseType, {65536, 4, false, true, 0});
	return types;
}

// Build and LoadedGeneration work as a pair: the generation is the value of the data bytes and
// also sets the loose file's length, so files of two different saves cannot pass for one.
class SaveFolders : public DeviceFixture
{
protected:
	// A save of one generation: a reserved slot and a loose record, their
	// data telling the generation.
	static void Build(const Mc::CFileTypeTable& types, uint8_t generation, Mc::STable& table,
	                  std::vector<Mc::SPendingFile>& files)
	{
		const Mc::SReserve reserves[] = {{kSlotType, 1}};
		Mc::InitToc(table, 0xF01DE5C0, reserves, 1000);
		files.clear();
		const Mc::STimeStamp time{};
		// The single reserve takes record 0, so the slot's record needs no search.
		Mc::SRecord& slot = table.records[0];
		slot.version = 1;
		Mc::SetRecordName(slot, "Options");
		Mc::SPendingFile first{0, {}};
		ASSERT_TRUE(Mc::FinishRecordData(slot, *types.Find(kSlotType), Bytes(700, generation), time, first.bytes));
		files.push_back(first);
		// A last argument of 1 lets FindRecord give a record for a name not yet in the table;
		// LoadedGeneration passes 0 and gets a negative index when there is none. The pending file
		// below names record 1, so this must be the first record after the reserve.
		Mc::SRecord& loose = table.records[Mc::FindRecord(table, "Career", kLooseType, 1)];
		loose.fileType = kLooseType;
		loose.version = 4;
		Mc::SetRecordName(loose, "Career");
		Mc::SPendingFile second{1, {}};
		ASSERT_TRUE(Mc::FinishRecordData(loose, *types.Find(kLooseType), Bytes(3000 + generation, generation), time,
		                                 second.bytes));
		files.push_back(second);
	}

	// The generation the folder holds: both records must agree.
	int LoadedGeneration(const Mc::CFileTypeTable& types)
	{
		// A new folder object for each call, so the answer comes from the disk and not from what a
		// commit left in memory. Each negative result marks the check that failed.
		Mc::CSaveFolder folder(*m_device, types);
		if (!folder.Mount("Band"))
			return -1;
		Mc::STable table;
		if (folder.LoadToc(table) != Mc::TocError::None)
			return -2;
		Bytes slot;
		Bytes loose;
		if (!folder.ReadRecordData(table, 0, slot) || slot.size() != 700)
			return -3;
		// Saved as "Career" and looked up as "career": names match without regard to case.
		const int career = Mc::FindRecord(table, "career", kLooseType, 0);
		if (career < 0 || !folder.ReadRecordData(table, career, loose))
			return -4;
		// For generation 2 the loose data must be 3002 bytes starting with 2. A slot of 1 beside
		// it expects 3001 bytes, so the mix gives -5.
		if (loose.size() != 3000u + slot[0] || loose[0] != slot[0])
			return -5;
		return slot[0];
	}

	std::filesystem::path Folder() const { return std::filesystem::path(m_visible) / "Save" / "Band}{Band"; }
};

TEST_F(SaveFolders, KillDuringCommitLeavesOneWholeSave)
{
	const Mc::CFileTypeTable types = Types();
	Mc::STable table;
	std::vector<Mc::SPendingFile> files;
	// Steps: 0 start, 1 and 2 after each pending file, 3 after the table
	// (the commit), 4 and 5 after each rename.
	for (int killAt = 0; killAt <= 5; ++killAt)
	{
		{
			// Each round commits generation 1 again, because a round killed at step 3 or later
			// leaves generation 2 behind.
			Mc::CSaveFolder folder(*m_device, types);
			ASSERT_TRUE(folder.Mount("Band"));
			Build(types, 1, table, files);
			ASSERT_TRUE(folder.Commit(table, files));
		}
		ASSERT_EQ(LoadedGeneration(types), 1);

		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0)
		{
			// The child opens a device of its own over the same folders. It leaves only by the
			// signal or by _exit, so the fixture's destructors and the test runner's exit work do
			// not run twice.
			File::CFileDevice device(Host::SystemFileSystem(), Folders());
			Mc::CSaveFolder folder(device, types);
			if (!folder.Mount("Band"))
				_exit(2);
			folder.SetStepHook(
			    [](int step, void* user)
			    {
				    // SIGKILL cannot be caught, so nothing is flushed or tidied up after the
				    // chosen step.
				    if (step == *static_cast<int*>(user))
					    raise(SIGKILL);
			    },
			    &killAt);
			Mc::STable next;
			std::vector<Mc::SPendingFile> nextFiles;
			Build(types, 2, next, nextFiles);
			folder.Commit(next, nextFiles);
			_exit(3);
		}
		int status = 0;
		ASSERT_EQ(waitpid(child, &status, 0), child);
		// Exit codes 2 and 3 mean that the mount failed or the step was never reached; either
		// fails here, so a round without a kill cannot pass.
		ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << killAt;

		// At step 3 the new table is in place but neither data file has been renamed, and the load
		// must still give generation 2, from the pending ".n" files. Before that step the old
		// table stands and its files must be untouched.
		EXPECT_EQ(LoadedGeneration(types), killAt < 3 ? 1 : 2) << "killed at step " << killAt;
		for (const auto& entry : std::filesystem::directory_iterator(Folder()))
			EXPECT_NE(entry.path().extension(), ".n") << "left after loading: " << entry.path();
	}
}

TEST_F(SaveFolders, HalfWrittenTemporaryFilesAreIgnoredAndRemovedAtTheLoad)
{
	const Mc::CFileTypeTable types = Types();
	Mc::STable table;
	std::vector<Mc::SPendingFile> files;
	{
		Mc::CSaveFolder folder(*m_device, types);
		ASSERT_TRUE(folder.Mount("Band"));
		Build(types, 5, table, files);
		ASSERT_TRUE(folder.Commit(table, files));
	}
	// What a process killed inside a file write leaves: a part of a
	// temporary file, or a pending file of the wrong size.
	WriteFile(Folder() / "toc.dat.tmp", FileDeviceTest::Pattern(5000));
	WriteFile(Folder() / "s000.n.tmp", FileDeviceTest::Pattern(10));
	WriteFile(Folder() / "s180.d.tmp", FileDeviceTest::Pattern(10));
	// Record 1 has 3005 bytes in the committed table, so this 100-byte pending file cannot be its
	// new data; the load must keep the existing file and drop this one.
	WriteFile(Folder() / "s001.n", Bytes(100, 9));
	// Not what a save leaves: kept.
	std::filesystem::create_directory(Folder() / "s002.n.tmp");
	WriteFile(Folder() / "notes.txt.tmp", Bytes(3, 1));
	// Loading is what does the cleaning, so the checks on the files have to come after it.
	EXPECT_EQ(LoadedGeneration(types), 5);
	EXPECT_FALSE(std::filesystem::exists(Folder() / "s001.n"));
	for (const char* removed : {"toc.dat.tmp", "s000.n.tmp", "s180.d.tmp"})
		EXPECT_FALSE(std::filesystem::exists(Folder() / removed)) << removed;
	EXPECT_TRUE(std::filesystem::is_directory(Folder() / "s002.n.tmp"));
	EXPECT_TRUE(std::filesystem::exists(Folder() / "notes.txt.tmp"));
}

TEST_F(SaveFolders, CorruptFilesAreRefused)
{
	const Mc::CFileTypeTable types = Types();
	Mc::STable table;
	std::vector<Mc::SPendingFile> files;
	Mc::CSaveFolder folder(*m_device, types);
	EXPECT_FALSE(folder.Mount("a/../../x"));
	// A name of 18 characters is too long; save_manager_test.cpp creates a folder whose name has
	// 17.
	EXPECT_FALSE(folder.Mount("EighteenCharacters"));
	ASSERT_TRUE(folder.Mount("Band"));
	Mc::STable loaded;
	// Mounting succeeds on a folder that has no save yet; the absence shows only when the table is
	// loaded.
	EXPECT_EQ(folder.LoadToc(loaded), Mc::TocError::Missing);
	Build(types, 3, table, files);
	ASSERT_TRUE(folder.Commit(table, files));
	const uint32_t remembered = table.crc;
	EXPECT_EQ(folder.LoadToc(loaded, &remembered), Mc::TocError::None);
	const uint32_t other = remembered + 1;
	// The file itself is sound here, so a table that differs from the remembered CRC gets an error
	// other than the one for damage.
	EXPECT_EQ(folder.LoadToc(loaded, &other), Mc::TocError::InvalidToc);

	Bytes data;
	Bytes slot = ReadFile(Folder() / "s000.d");
	// Inverting the byte surely changes it and keeps the file's length, so only the CRC can tell.
	slot[10] ^= 0xFF;
	WriteFile(Folder() / "s000.d", slot);
	EXPECT_FALSE(folder.ReadRecordData(table, 0, data)) << "CRC mismatch";
	WriteFile(Folder() / "s001.d", Bytes(20, 3));
	EXPECT_FALSE(folder.ReadRecordData(table, 1, data)) << "short file";
	EXPECT_FALSE(folder.ReadRecordData(table, 2, data)) << "a free record";
	EXPECT_FALSE(folder.ReadRecordData(table, 181, data));

	Bytes toc = ReadFile(Folder() / "toc.dat");
	toc.pop_back();
	WriteFile(Folder() / "toc.dat", toc);
	EXPECT_EQ(folder.LoadToc(loaded), Mc::TocError::WrongSize);
	// The length is right again, so the load gets past the size check. The flipped bit makes the
	// contents differ even if the byte taken off was a 0.
	toc.push_back(0);
	toc[200] ^= 1;
	WriteFile(Folder() / "toc.dat", toc);
	EXPECT_EQ(folder.LoadToc(loaded), Mc::TocError::BadCrc);
}

} // namespace SaveFolderTests
