/*
 * Exercises the file device over the game data, cache and plain error paths, checking both what
 * callers receive and which host calls are made. Asynchronous requests are queued and answered
 * through a hook into a completion log, so a test submits, drains, and only then looks at results.
 * Synchronous opens return their results directly and need no drain. The fault layer under the
 * device records the size and offset of transfers and can make chosen host calls fail or come up
 * short. Clearing its call list or its faults between steps keeps one step's records from leaking
 * into the next.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file_device_fixture.h"

namespace FileIoTests
{

using namespace FileDeviceTest;
using File::DeviceRequestKind;
using File::FileStatus;
using Host::FileCall;
using Host::FileError;

// Builds one injected fault, which by default hits every call of the given kind. The value of skip
// lets that many matching calls through first, so skip 1 makes the second piece of a split
// transfer fail. FileError::None with a byte limit is no failure but a short transfer: a limit of
// 1000 makes a 6000-byte read end with 1000.
Host::FileFault Fault(FileCall call, FileError error, uint32_t byteLimit = UINT32_MAX, uint32_t skip = 0,
                      uint32_t times = UINT32_MAX, const char* pathPart = "")
{
	Host::FileFault fault;
	fault.call = call;
	fault.error = error;
	fault.byteLimit = byteLimit;
	fault.skip = skip;
	fault.times = times;
	fault.pathPart = pathPart;
	return fault;
}

class FileIo : public DeviceFixture
{
protected:
	// Reads `size` bytes at the current position of an asynchronous record
	// and drives the passes until the read completes.
	int64_t ReadAsync(File::CFileHandle* file, uint8_t* buffer, uint32_t size)
	{
		// The log is local, so the drain below has to finish the request before this function
		// returns.
		CompletionLog log;
		File::DeviceHookBlock hook = log.Block();
		m_device->Read(file, buffer, size, &hook);
		Drain();
		// One request gives one completion, however many host transfers it was cut into.
		EXPECT_EQ(log.completions.size(), 1u);
		// The check above does not stop the test, so an empty log must not be indexed. The value
		// -2 stays distinct from -1, which is the device's own failure result.
		return log.completions.empty() ? -2 : log.completions[0].result;
	}

	// The write counterpart of ReadAsync. The result counts the caller's bytes without the sector
	// padding: a write of 5000 reports 5000 although 6144 bytes go to the file.
	int64_t WriteAsync(File::CFileHandle* file, const uint8_t* data, uint32_t size)
	{
		CompletionLog log;
		File::DeviceHookBlock hook = log.Block();
		m_device->Write(file, data, size, &hook);
		Drain();
		EXPECT_EQ(log.completions.size(), 1u);
		return log.completions.empty() ? -2 : log.completions[0].result;
	}

	// Lists the sizes of the recorded calls of one kind. Call ClearCalls first, or transfers from
	// earlier steps are counted too.
	std::vector<uint32_t> TransferSizes(FileCall call) const
	{
		std::vector<uint32_t> sizes;
		for (const auto& record : m_faults->GetCalls(call))
			sizes.push_back(record.size);
		return sizes;
	}

	// Closing an asynchronous record is itself a queued request, so the drain is what completes it
	// before the test opens the file again or looks at it on disk.
	void CloseAll(File::CFileHandle* file)
	{
		m_device->Close(file, nullptr);
		Drain();
	}
};

TEST_F(FileIo, ReadOf5000BytesGoesThroughTheSectorBuffer)
{
	const Bytes content = Pattern(10000);
	WriteFile(GameData("f.dat"), content);
	File::CFileHandle* file = OpenAsync("f.dat");
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(file->exactSize, 10000);
	// The size rounded up to whole sectors of 2048 bytes: 10000 needs five, which is 10240.
	EXPECT_EQ(file->roundedSize, 10240);
	m_faults->ClearCalls();

	// The 16 extra bytes are a guard that shows whether the padded last sector spills past the
	// requested size.
	Bytes buffer(5000 + 16, 0xEE);
	EXPECT_EQ(ReadAsync(file, buffer.data(), 5000), 5000);
	// 5000 is two whole sectors, 4096 bytes, plus 904. The remainder still costs a full sector
	// read of 2048.
	EXPECT_EQ(TransferSizes(FileCall::StartRead), (std::vector<uint32_t>{4096, 2048}));
	auto reads = m_faults->GetCalls(FileCall::StartRead);
	EXPECT_EQ(reads[1].offset, 4096u);
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5000), Bytes(content.begin(), content.begin() + 5000));
	// 904 bytes were copied out of the sector buffer, not 2048.
	EXPECT_EQ(Bytes(buffer.begin() + 5000, buffer.end()), Bytes(16, 0xEE));
	CloseAll(file);
}

TEST_F(FileIo, StreamReadsAreCutIntoCappedTransfers)
{
	const Bytes content = Pattern(400 * 1024);
	WriteFile(GameData("s.dat"), content);
	// The cap is 131072 bytes per transfer, so 300 KB, or 307200 bytes, becomes two full pieces
	// and 45056. A remainder below a sector follows as a separate 2048-byte read, and without the
	// cap all whole sectors go in one piece.
	const struct
	{
		const char* what;
		uint32_t access;
		uint32_t size;
		std::vector<uint32_t> transfers;
	} cases[] = {
	    {"300 KB stream", 1, 300 * 1024, {131072, 131072, 45056}},
	    {"300 KB + 100 stream", 1, 300 * 1024 + 100, {131072, 131072, 45056, 2048}},
	    {"300 KB + 100 without cap", 1 | File::Mode::kNoTransferCap, 300 * 1024 + 100, {307200, 2048}},
	    {"below a sector", 1, 10, {2048}},
	};
	for (const auto& c : cases)
	{
		File::CFileHandle* file = OpenAsync("s.dat", c.access);
		ASSERT_NE(file, nullptr) << c.what;
		m_faults->ClearCalls();
		Bytes buffer(c.size);
		EXPECT_EQ(ReadAsync(file, buffer.data(), c.size), c.size) << c.what;
		EXPECT_EQ(TransferSizes(FileCall::StartRead), c.transfers) << c.what;
		EXPECT_EQ(buffer, Bytes(content.begin(), content.begin() + c.size)) << c.what;
		CloseAll(file);
	}
}

TEST_F(FileIo, AsynchronousWritesPadTheLastSector)
{
	const Bytes data = Pattern(5000, 7);
	File::CFileHandle* file = OpenAsync("w.dat", 4);
	ASSERT_NE(file, nullptr);
	// Create-always is kept as open-always once the file exists.
	EXPECT_EQ(file->mode & File::Mode::kAccessMask, 6u);
	m_faults->ClearCalls();
	EXPECT_EQ(WriteAsync(file, data.data(), 5000), 5000);
	// The last 904 bytes are padded to a full sector, so 6144 bytes are written in total.
	EXPECT_EQ(TransferSizes(FileCall::StartWrite), (std::vector<uint32_t>{4096, 2048}));

	const Bytes small = Pattern(100, 9);
	// The position moved on by the padded size, so these 100 bytes land at 6144 and not at 5000.
	// Padded in turn, they end the file at 8192.
	EXPECT_EQ(WriteAsync(file, small.data(), 100), 100);
	CloseAll(file);

	Bytes written = ReadFile(GameData("w.dat"));
	ASSERT_EQ(written.size(), 8192u);
	EXPECT_EQ(Bytes(written.begin(), written.begin() + 5000), data);
	// The padding is zeros: 6144 - 5000 = 1144 bytes here, and 2048 - 100 = 1948 after the small
	// write.
	EXPECT_EQ(Bytes(written.begin() + 5000, written.begin() + 6144), Bytes(1144, 0));
	EXPECT_EQ(Bytes(written.begin() + 6144, written.begin() + 6244), small);
	EXPECT_EQ(Bytes(written.begin() + 6244, written.end()), Bytes(1948, 0));

	// Set-end-of-file trims at the system file pointer.
	file = OpenAsync("w.dat", 3);
	ASSERT_NE(file, nullptr);
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	// Both requests are queued before the drain and complete in order, so the end of the file is
	// set at the position the seek left. That makes the second completion the one for
	// SetEndOfFile.
	m_device->Seek(file, 0, 5000, &hook);
	m_device->SetEndOfFile(file, &hook);
	Drain();
	ASSERT_EQ(log.completions.size(), 2u);
	EXPECT_EQ(log.completions[1].result, 0);
	CloseAll(file);
	EXPECT_EQ(std::filesystem::file_size(GameData("w.dat")), 5000u);

	// Read access cannot set the end of the file.
	file = OpenAsync("w.dat", 1);
	m_device->SetEndOfFile(file, &hook);
	Drain();
	// The log still holds the two earlier completions, so the newest is at the back. Here 1 means
	// refused, where 0 above meant done.
	EXPECT_EQ(log.completions.back().result, 1);
	CloseAll(file);
}

TEST_F(FileIo, SynchronousTransfersMoveExactly)
{
	const Bytes data = Pattern(5000, 3);
	// The 0x10 bit makes the record synchronous, so calls take no hook and return their results at
	// once.
	File::CFileHandle* file = m_device->Open("sync.dat", File::Location::kGameData | 0x10 | 4, nullptr);
	ASSERT_NE(file, nullptr);
	// Synchronous writes are not padded: the position and the file size below are both exactly
	// 5000.
	EXPECT_EQ(m_device->Write(file, data.data(), 5000, nullptr), 5000);
	EXPECT_EQ(m_device->Tell(file, nullptr), 5000);
	EXPECT_EQ(m_device->Close(file, nullptr), 0);
	EXPECT_EQ(std::filesystem::file_size(GameData("sync.dat")), 5000u);

	file = m_device->Open("sync.dat", File::Location::kGameData | 0x31, nullptr);
	ASSERT_NE(file, nullptr);
	// With false the size comes back rounded to sectors: 5000 gives 6144.
	EXPECT_EQ(m_device->Size(file, false, nullptr), 6144);
	Bytes buffer(6000);
	EXPECT_EQ(m_device->Read(file, buffer.data(), 3000, nullptr), 3000);
	// Past the end: the bytes that were there.
	EXPECT_EQ(m_device->Read(file, buffer.data() + 3000, 3000, nullptr), 2000);
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5000), data);
	// Running into the end of the file is a short count and not an error, so the status stays
	// idle.
	EXPECT_EQ(file->status, FileStatus::Idle);
	EXPECT_EQ(m_device->Read(file, buffer.data(), 10, nullptr), 0);
	EXPECT_EQ(m_device->Seek(file, 0, 10, nullptr), 10);
	// ReadWhole takes no size and reads from the current position to the end, here 5000 - 10 =
	// 4990 bytes. The buffer must have room for all of that.
	EXPECT_EQ(m_device->ReadWhole(file, buffer.data(), nullptr), 4990);
	EXPECT_EQ(m_device->Close(file, nullptr), 0);
}

TEST_F(FileIo, AsynchronousReadsPastTheEndReportWhatMoved)
{
	const Bytes content = Pattern(3000);
	WriteFile(GameData("short.dat"), content);
	// The file has 3000 bytes. The first case asks for two whole sectors and gets only part of
	// them, while the second starts at 2900 and finds 100 bytes in its one sector. A start at or
	// past the end gives 0 and not a failure.
	const struct
	{
		const char* what;
		uint32_t start;
		uint32_t size;
		int64_t result;
	} cases[] = {
	    {"whole sectors then nothing", 0, 5000, 3000},
	    {"sector buffer only", 2900, 1000, 100},
	    {"at the end", 3000, 100, 0},
	    {"far past the end", 100000, 4096, 0},
	};
	for (const auto& c : cases)
	{
		File::CFileHandle* file = OpenAsync("short.dat");
		ASSERT_NE(file, nullptr);
		// The seek is only queued here. It is accepted even when the target lies beyond the end,
		// and the read then reports that nothing moved.
		m_device->Seek(file, 0, c.start, nullptr);
		Drain();
		Bytes buffer(c.size, 0xEE);
		EXPECT_EQ(ReadAsync(file, buffer.data(), c.size), c.result) << c.what;
		EXPECT_EQ(file->status, FileStatus::Idle) << c.what;
		const size_t moved = static_cast<size_t>(c.result);
		EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(moved)),
		          Bytes(content.begin() + c.start, content.begin() + c.start + static_cast<std::ptrdiff_t>(moved)))
		    << c.what;
		// Bytes beyond the reported count must keep their fill, so a short read leaves no stale
		// sector data in the caller's buffer.
		EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(moved), buffer.end()), Bytes(c.size - moved, 0xEE))
		    << c.what;
		CloseAll(file);
	}
}

TEST_F(FileIo, SeekTakesUnsignedOffsets)
{
	WriteFile(GameData("seek.dat"), Pattern(100));
	File::CFileHandle* file = m_device->Open("seek.dat", File::Location::kGameData | 0x31, nullptr);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(m_device->Seek(file, 0, 50, nullptr), 50);
	// The sum is cut to 32 bits: 50 + 0xFFFFFFFF is 0x100000031, which leaves 49. An offset of all
	// ones therefore steps back by one.
	EXPECT_EQ(m_device->Seek(file, 1, 0xFFFFFFFFu, nullptr), (50 + 0xFFFFFFFFll) & 0xFFFFFFFF);
	EXPECT_EQ(m_device->Seek(file, 0, 0, nullptr), 0);
	// From position 0 the same offset gives 4294967295. It must come back as a positive 64-bit
	// value and not as -1, which would read as a failure.
	EXPECT_EQ(m_device->Seek(file, 1, 0xFFFFFFFFu, nullptr), 0xFFFFFFFFll);
	EXPECT_EQ(m_device->Seek(file, 2, 0, nullptr), 100);
	EXPECT_EQ(file->status, FileStatus::Idle);
	// Only origins 0, 1 and 2 are valid. The result 0 is also what a seek to the start returns, so
	// the status is what tells the two apart.
	EXPECT_EQ(m_device->Seek(file, 3, 0, nullptr), 0);
	EXPECT_EQ(file->status, FileStatus::Error);
	m_device->Close(file, nullptr);

	// A write that would run past 4 GB is refused instead of wrapping round
	// to the start of the file.
	file = OpenAsync("seek.dat", 3);
	ASSERT_NE(file, nullptr);
	// Only 4096 bytes remain below 4 GB from here, so the 8192-byte write would end at
	// 0x100001000.
	m_device->Seek(file, 0, 0xFFFFF000u, nullptr);
	Drain();
	const Bytes data = Pattern(8192);
	EXPECT_EQ(WriteAsync(file, data.data(), 8192), -1);
	EXPECT_EQ(file->lastSystemError, FileError::FileTooLarge);
	CloseAll(file);
	// The refusal comes before any byte is written, so the file keeps its 100 bytes.
	EXPECT_EQ(std::filesystem::file_size(GameData("seek.dat")), 100u);
}

TEST_F(FileIo, TransfersWithoutABufferAreRefused)
{
	WriteFile(GameData("b.dat"), Pattern(100));
	File::CFileHandle* file = OpenAsync("b.dat", 3);
	ASSERT_NE(file, nullptr);
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	// A null buffer is refused at the call itself: -1 comes back at once, nothing is queued, and
	// the hook stays silent even after the drain. The record's status is untouched, so the file
	// remains usable.
	EXPECT_EQ(m_device->Read(file, nullptr, 10, &hook), -1);
	EXPECT_EQ(m_device->Write(file, nullptr, 10, &hook), -1);
	EXPECT_EQ(m_device->ReadWhole(file, nullptr, &hook), -1);
	Drain();
	EXPECT_TRUE(log.completions.empty());
	EXPECT_EQ(file->status, FileStatus::Idle);
	CloseAll(file);
}

TEST_F(FileIo, OpenModes)
{
	WriteFile(GameData("m.dat"), Pattern(4000));
	// All cases share one file, so the truncating one has to come last. Earlier it would leave 0
	// bytes for the others, which expect 4000.
	const struct
	{
		const char* what;
		uint32_t access;
		FileStatus status;
		int64_t size;
	} cases[] = {
	    {"read", 1, FileStatus::Idle, 4000},
	    {"read and write", 3, FileStatus::Idle, 4000},
	    {"open always keeps the file", 7, FileStatus::Idle, 4000},
	    {"create always truncates", 4, FileStatus::Idle, 0},
	};
	for (const auto& c : cases)
	{
		File::CFileHandle* file = OpenAsync("m.dat", c.access);
		ASSERT_NE(file, nullptr);
		EXPECT_EQ(file->status, c.status) << c.what;
		EXPECT_EQ(file->exactSize, c.size) << c.what;
		CloseAll(file);
	}
	// An asynchronous open hands back a record even when it fails, and the failure is in its
	// status. Access 2 does not create a missing file.
	EXPECT_EQ(OpenAsync("missing.dat", 2)->status, FileStatus::NotFound);
	EXPECT_FALSE(std::filesystem::exists(GameData("missing.dat")));
	// Access 6 may create the file itself but not the folders above it.
	File::CFileHandle* created = OpenAsync("new\\made.dat", 6);
	EXPECT_EQ(created->status, FileStatus::NotFound); // no parent folder
	// A folder is no file.
	std::filesystem::create_directories(GameData("folder"));
	File::CFileHandle* folder = OpenAsync("folder", 1);
	EXPECT_EQ(folder->status, FileStatus::Error);
	EXPECT_EQ(folder->lastSystemError, FileError::AccessDenied);
}

TEST_F(FileIo, SystemErrorsMapToStatuses)
{
	const Bytes content = Pattern(10000);
	WriteFile(GameData("e.dat"), content);
	enum class Op
	{
		Open,
		Read,
		Write,
	};
	// For the open cases the result is the hook's code: 2 for not found, 3 for disk full, 4 for a
	// removed device and 5 for other errors. For transfers it is the byte count, or -1 on failure.
	// The short transfers carry no error, so they keep the idle status and only the count shows
	// them.
	const struct
	{
		const char* what;
		Host::FileFault fault;
		bool synchronous;
		Op op;
		FileStatus status;
		int64_t result;
	} cases[] = {
	    {"ENOENT on open", Fault(FileCall::Open, Host::FileErrorFromErrno(ENOENT)), false, Op::Open,
	     FileStatus::NotFound, 2},
	    {"ENOTDIR on open", Fault(FileCall::Open, Host::FileErrorFromErrno(ENOTDIR)), false, Op::Open,
	     FileStatus::NotFound, 2},
	    {"ENOSPC on open", Fault(FileCall::Open, Host::FileErrorFromErrno(ENOSPC)), false, Op::Open,
	     FileStatus::DiskFull, 3},
	    {"ENOMEDIUM on open", Fault(FileCall::Open, Host::FileErrorFromErrno(ENOMEDIUM)), false, Op::Open,
	     FileStatus::DeviceRemoved, 4},
	    {"EACCES on open", Fault(FileCall::Open, Host::FileErrorFromErrno(EACCES)), false, Op::Open, FileStatus::Error,
	     5},
	    {"size query fails", Fault(FileCall::GetSize, FileError::IoError), false, Op::Open, FileStatus::Error, 5},
	    {"EIO starting a read", Fault(FileCall::StartRead, Host::FileErrorFromErrno(EIO)), false, Op::Read,
	     FileStatus::Error, -1},
	    {"EIO on the poll", Fault(FileCall::PollTransfer, Host::FileErrorFromErrno(EIO)), false, Op::Read,
	     FileStatus::Error, -1},
	    {"ENODEV on the poll", Fault(FileCall::PollTransfer, Host::FileErrorFromErrno(ENODEV)), false, Op::Read,
	     FileStatus::DeviceRemoved, -1},
	    {"EIO on the second piece", Fault(FileCall::StartRead, Host::FileErrorFromErrno(EIO), UINT32_MAX, 1), false,
	     Op::Read, FileStatus::Error, -1},
	    {"EIO on a synchronous read", Fault(FileCall::Read, Host::FileErrorFromErrno(EIO)), true, Op::Read,
	     FileStatus::Error, -1},
	    {"ENXIO on a synchronous read", Fault(FileCall::Read, Host::FileErrorFromErrno(ENXIO)), true, Op::Read,
	     FileStatus::DeviceRemoved, -1},
	    {"short asynchronous read", Fault(FileCall::StartRead, FileError::None, 1000), false, Op::Read,
	     FileStatus::Idle, 1000},
	    {"short synchronous read", Fault(FileCall::Read, FileError::None, 1000), true, Op::Read, FileStatus::Idle,
	     1000},
	    {"ENOSPC starting a write", Fault(FileCall::StartWrite, Host::FileErrorFromErrno(ENOSPC)), false, Op::Write,
	     FileStatus::DiskFull, -1},
	    {"ENOSPC on a write's poll", Fault(FileCall::PollTransfer, Host::FileErrorFromErrno(ENOSPC)), false, Op::Write,
	     FileStatus::DiskFull, -1},
	    {"ENOSPC on a synchronous write", Fault(FileCall::Write, Host::FileErrorFromErrno(ENOSPC)), true, Op::Write,
	     FileStatus::DiskFull, -1},
	    {"short synchronous write", Fault(FileCall::Write, FileError::None, 100), true, Op::Write, FileStatus::Idle,
	     100},
	};
	for (const auto& c : cases)
	{
		m_faults->ClearFaults();
		// The fault is in place before the open so that the open cases meet it. Faults on transfer
		// calls let the open through and wait for the read or write below.
		m_faults->AddFault(c.fault);
		const uint32_t mode = File::Location::kGameData | (c.op == Op::Write ? 3u : 1u) | (c.synchronous ? 0x10u : 0u);
		CompletionLog log;
		File::DeviceHookBlock hook = log.Block();
		File::CFileHandle* file = m_device->Open("e.dat", mode, &hook);
		Drain();
		if (c.op == Op::Open)
		{
			ASSERT_NE(file, nullptr) << c.what;
			EXPECT_EQ(file->status, c.status) << c.what;
			ASSERT_EQ(log.completions.size(), 1u) << c.what;
			EXPECT_EQ(log.completions[0].result, c.result) << c.what;
			EXPECT_EQ(file->exactSize, 0) << c.what;
		}
		else
		{
			ASSERT_NE(file, nullptr) << c.what;
			ASSERT_EQ(file->status, FileStatus::Idle) << c.what;
			// An asynchronous transfer of 6000 bytes takes two pieces, 4096 and a padded sector,
			// which gives the fault that skips one call something to hit. The result is then -1
			// although the first piece succeeded.
			Bytes buffer(6000);
			int64_t result;
			if (c.synchronous)
				result = c.op == Op::Read ? m_device->Read(file, buffer.data(), 6000, nullptr)
				                          : m_device->Write(file, buffer.data(), 6000, nullptr);
			else
				result =
				    c.op == Op::Read ? ReadAsync(file, buffer.data(), 6000) : WriteAsync(file, buffer.data(), 6000);
			EXPECT_EQ(result, c.result) << c.what;
			EXPECT_EQ(file->status, c.status) << c.what;
			// The stored system error and the status must agree: an error is kept exactly when the
			// status is not idle.
			EXPECT_EQ(file->lastSystemError == FileError::None, c.status == FileStatus::Idle) << c.what;
		}
		// Removed before the close, so that an injected error cannot disturb the release of the
		// record.
		m_faults->ClearFaults();
		m_device->Close(file, nullptr);
		Drain();
	}
	// Every record is back in the pool, including those whose open failed, so no error path loses
	// one.
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount);
}

TEST(FileErrorMapping, ErrnoAndStatusTables)
{
	// The last two columns are the mappings for opens and for other system errors. They differ
	// only for ENAMETOOLONG, which is a plain error on an open but a removed device in the general
	// mapping.
	const struct
	{
		int error;
		FileError category;
		FileStatus open;
		FileStatus remove;
	} cases[] = {
	    {ENOENT, FileError::FileNotFound, FileStatus::NotFound, FileStatus::NotFound},
	    {ENOTDIR, FileError::PathNotFound, FileStatus::NotFound, FileStatus::NotFound},
	    {ENOSPC, FileError::DiskFull, FileStatus::DiskFull, FileStatus::DiskFull},
	    {EDQUOT, FileError::DiskFull, FileStatus::DiskFull, FileStatus::DiskFull},
	    {ENAMETOOLONG, FileError::InvalidName, FileStatus::Error, FileStatus::DeviceRemoved},
	    {ENOMEDIUM, FileError::DeviceNotAvailable, FileStatus::DeviceRemoved, FileStatus::DeviceRemoved},
	    {ENODEV, FileError::DeviceNotConnected, FileStatus::DeviceRemoved, FileStatus::DeviceRemoved},
	    {EIO, FileError::IoError, FileStatus::Error, FileStatus::Error},
	    {EACCES, FileError::AccessDenied, FileStatus::Error, FileStatus::Error},
	    {ENOTEMPTY, FileError::NotEmpty, FileStatus::Error, FileStatus::Error},
	    {0, FileError::None, FileStatus::Idle, FileStatus::Idle},
	};
	for (const auto& c : cases)
	{
		FileError category = Host::FileErrorFromErrno(c.error);
		EXPECT_EQ(category, c.category) << c.error;
		EXPECT_EQ(File::MapOpenError(category), c.open) << c.error;
		EXPECT_EQ(File::MapSystemError(category), c.remove) << c.error;
	}
	// A pending transfer is not a failure, and no errno row above yields this category.
	EXPECT_EQ(File::MapSystemError(FileError::IoPending), FileStatus::InProgress);
}

TEST_F(FileIo, CancelStopsATransferBetweenPieces)
{
	const Bytes content = Pattern(400 * 1024);
	WriteFile(GameData("c.dat"), content);
	File::CFileHandle* file = OpenAsync("c.dat");
	ASSERT_NE(file, nullptr);
	// Keeps a started transfer pending for a poll, so that the cancel arrives while the first
	// piece is still under way.
	m_faults->SetPendingPolls(1);
	CompletionLog log;
	File::DeviceHookBlock hook = log.Block();
	Bytes buffer(400 * 1024);
	m_device->Read(file, buffer.data(), 400 * 1024, &hook);
	m_device->Update(); // the first piece starts
	m_device->Cancel(file, &hook);
	Drain();
	ASSERT_EQ(log.completions.size(), 2u);
	EXPECT_EQ(log.completions[0].kind, DeviceRequestKind::Read);
	// The piece in flight is finished and counted. 400 KB would take four pieces, three of 131072
	// and one of 16384, and the other three never start.
	EXPECT_EQ(log.completions[0].result, 131072);
	EXPECT_EQ(log.completions[1].kind, DeviceRequestKind::Cancel);
	EXPECT_EQ(log.completions[1].result, 0);
	// The flag has to drop once the cancel completes, or it would stop later requests on this file
	// as well.
	EXPECT_FALSE(file->cancelPending);
	EXPECT_EQ(file->status, FileStatus::Idle);
	EXPECT_EQ(m_faults->GetCalls(FileCall::StartRead).size(), 1u);

	// A cancel stops what was submitted before it on its file; what waited
	// behind another file's transfer completes without reaching the system.
	WriteFile(GameData("other.dat"), Pattern(100));
	File::CFileHandle* other = OpenAsync("other.dat");
	ASSERT_NE(other, nullptr);
	m_faults->ClearCalls();
	// This read goes first in the queue, so the seek on the other file is still waiting when its
	// cancel is submitted.
	m_device->Read(other, buffer.data(), 100, &hook);
	m_device->Seek(file, 0, 77, &hook);
	m_device->Cancel(file, &hook);
	// Submitted after the cancel, so it is not affected and reads its 100 bytes.
	m_device->Read(file, buffer.data(), 100, &hook);
	Drain();
	ASSERT_EQ(log.completions.size(), 6u);
	const std::vector<std::pair<DeviceRequestKind, int64_t>> expected = {
	    {DeviceRequestKind::Read, 100},
	    {DeviceRequestKind::Seek, 0},
	    {DeviceRequestKind::Cancel, 0},
	    {DeviceRequestKind::Read, 100},
	};
	for (size_t i = 0; i < expected.size(); ++i)
	{
		// The log already holds the two completions from the first half, hence the offset of 2.
		EXPECT_EQ(log.completions[2 + i].kind, expected[i].first) << i;
		EXPECT_EQ(log.completions[2 + i].result, expected[i].second) << i;
	}
	// The cancelled seek completed with 0 instead of 77, and the host never saw it.
	EXPECT_TRUE(m_faults->GetCalls(FileCall::Seek).empty());
	CloseAll(other);
	CloseAll(file);
}

TEST_F(FileIo, FailedCachedCopyFallsBackToGameData)
{
	// The two copies differ in content, so the bytes read show which file they came from.
	const Bytes game = Pattern(6000, 1);
	const Bytes cached = Pattern(6000, 2);
	WriteFile(GameData("pak/p.pak"), game);
	WriteFile(CacheData("pak/p.pak"), cached);
	std::vector<std::string> forgotten;
	m_device->SetCacheForgetHook([](const char* name, void* data)
	                             { static_cast<std::vector<std::string>*>(data)->push_back(name); },
	                             &forgotten);

	// The cached copy fails when its second piece is collected: the read
	// starts again at its first byte from the game data.
	m_faults->AddFault(Fault(FileCall::PollTransfer, FileError::IoError, UINT32_MAX, 1, 1, "/temp/data/"));
	File::CFileHandle* file = m_device->Open("pak\\p.pak", File::Location::kCache | 1, nullptr);
	Drain();
	ASSERT_NE(file, nullptr);
	Bytes buffer(6000);
	EXPECT_EQ(ReadAsync(file, buffer.data(), 6000), 6000);
	// All 6000 bytes are from the game data: the first 4096, already read from the cache, were
	// overwritten when the read started again.
	EXPECT_EQ(buffer, game);
	EXPECT_EQ(forgotten, (std::vector<std::string>{"pak\\p.pak"}));
	// The record now points at the game data file, so later reads on it no longer touch the cached
	// copy.
	EXPECT_EQ(std::string(file->path), Internal(m_install) + "\\data\\pak\\p.pak");
	CloseAll(file);

	// A piece that cannot start is read again from the game data at the
	// same position.
	m_faults->ClearFaults();
	m_faults->AddFault(Fault(FileCall::StartRead, FileError::IoError, UINT32_MAX, 1, 1, "/temp/data/"));
	file = m_device->Open("pak\\p.pak", File::Location::kCache | 1, nullptr);
	Drain();
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(ReadAsync(file, buffer.data(), 6000), 6000);
	// Unlike the failed poll above, a failed start keeps what was already read. The first 4096
	// bytes stay from the cache and the remaining 1904 come from the game data.
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4096), Bytes(cached.begin(), cached.begin() + 4096));
	EXPECT_EQ(Bytes(buffer.begin() + 4096, buffer.end()), Bytes(game.begin() + 4096, game.end()));
	EXPECT_EQ(forgotten.size(), 2u);
	CloseAll(file);

	// A cached copy that is gone opens the game data instead.
	std::filesystem::remove(CacheData("pak/p.pak"));
	file = m_device->Open("pak\\p.pak", File::Location::kCache | 0x31, nullptr);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(file->exactSize, 6000);
	// The hook also fires when the cached copy fails at the open, once for each fallback.
	EXPECT_EQ(forgotten.size(), 3u);
	m_device->Close(file, nullptr);

	// Files opened for writing never fall back.
	EXPECT_EQ(m_device->Open("pak\\q.pak", File::Location::kCache | 0x12, nullptr), nullptr);
	EXPECT_EQ(forgotten.size(), 3u);
}

} // namespace FileIoTests
