// The file system over POSIX calls.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "host/files.h"

namespace Host
{

// The switch has no default label, so a compiler can warn when an enumerator has no text here.
const char* GetFileErrorName(FileError error)
{
	switch (error)
	{
	case FileError::None:
		return "none";
	case FileError::FileNotFound:
		return "file not found";
	case FileError::PathNotFound:
		return "path not found";
	case FileError::NotReady:
		return "not ready";
	case FileError::DiskFull:
		return "disk full";
	case FileError::AlreadyExists:
		return "already exists";
	case FileError::InvalidName:
		return "invalid name";
	case FileError::AccessDenied:
		return "access denied";
	case FileError::InvalidHandle:
		return "invalid handle";
	case FileError::DeviceNotConnected:
		return "device not connected";
	case FileError::DeviceRemoved:
		return "device removed";
	case FileError::DeviceNotAvailable:
		return "device not available";
	case FileError::MediumChanged:
		return "medium changed";
	case FileError::EndOfFile:
		return "end of file";
	case FileError::IoPending:
		return "I/O pending";
	case FileError::IoIncomplete:
		return "I/O incomplete";
	case FileError::OperationAborted:
		return "operation aborted";
	case FileError::FileCorrupt:
		return "file corrupt";
	case FileError::DiskCorrupt:
		return "disk corrupt";
	case FileError::InvalidFunction:
		return "invalid function";
	case FileError::IoError:
		return "I/O error";
	case FileError::FileTooLarge:
		return "file too large";
	case FileError::NotEmpty:
		return "folder not empty";
	case FileError::Other:
		return "other error";
	}
	// Reached only by a value outside the listed enumerators, such as an integer cast to
	// FileError.
	return "unknown error";
}

// Several errno values share one answer, so the errno cannot be recovered from the result: EROFS
// and EISDIR both become AccessDenied. An unlisted value becomes Other and not None, so an unknown
// failure is never taken for success.
FileError FileErrorFromErrno(int error)
{
	switch (error)
	{
	case 0:
		return FileError::None;
	case ENOENT:
		return FileError::FileNotFound;
	case ENOTDIR:
	case ELOOP:
		return FileError::PathNotFound;
	case ENOSPC:
	case EDQUOT:
		return FileError::DiskFull;
	case EEXIST:
		return FileError::AlreadyExists;
	case ENAMETOOLONG:
	case EILSEQ:
		return FileError::InvalidName;
	case EACCES:
	case EPERM:
	case EROFS:
	case EISDIR:
	case ETXTBSY:
		return FileError::AccessDenied;
	case EBADF:
		return FileError::InvalidHandle;
	case ENXIO:
	case ENODEV:
		return FileError::DeviceNotConnected;
	case ESTALE:
		return FileError::DeviceRemoved;
	case ENOMEDIUM:
		return FileError::DeviceNotAvailable;
	case EMEDIUMTYPE:
		return FileError::MediumChanged;
	case ECANCELED:
		return FileError::OperationAborted;
	case EUCLEAN:
		return FileError::DiskCorrupt;
	case EBADMSG:
		return FileError::FileCorrupt;
	case ENOSYS:
	case EOPNOTSUPP:
	case ENOTTY:
		return FileError::InvalidFunction;
	case EIO:
		return FileError::IoError;
	case EFBIG:
	case EOVERFLOW:
		return FileError::FileTooLarge;
	case ENOTEMPTY:
		return FileError::NotEmpty;
	default:
		return FileError::Other;
	}
}

namespace
{

// Must run straight after the failed call, because any later library call, even a close, may
// overwrite errno.
FileError LastError() { return FileErrorFromErrno(errno); }

// Counts 100-nanosecond ticks from 1601. Unix time 0 with 250 nanoseconds gives 11644473600 *
// 10000000 + 2 = 116444736000000002; the remaining 50 nanoseconds are dropped.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds)
{
	// Seconds from 1601 to 1970.
	constexpr int64_t kEpochDifference = 11644473600;
	// A time before 1601 would go negative and wrap in the unsigned cast below, so it becomes 0.
	if (seconds < -kEpochDifference)
		return 0;
	return static_cast<uint64_t>(seconds + kEpochDifference) * 10000000u + nanoseconds / 100u;
}

// Reads or writes until `size` bytes moved, the end of the file or an
// error; the bytes moved before an error are kept in `moved`.
template <typename Call> FileError MoveAll(uint32_t size, uint32_t& moved, Call call)
{
	// Cleared first, so the count is right even when the first call fails or `size` is 0.
	moved = 0;
	while (moved < size)
	{
		// The callback gets the bytes already done and the bytes left. For a size of 100 where the
		// first call moves 60, the second is call(60, 40).
		ssize_t count = call(moved, size - moved);
		if (count < 0)
		{
			// A signal arrived before any byte moved, so the same request is made again.
			if (errno == EINTR)
				continue;
			return LastError();
		}
		// The end of the file is not an error here: the result is None with `moved` below `size`,
		// and callers that care must compare the two.
		if (count == 0)
			break;
		moved += static_cast<uint32_t>(count);
	}
	return FileError::None;
}

// Owns one mapping and unmaps it when destroyed. Copying is deleted because two views of the same
// mapping would unmap it twice. The mapping does not depend on the descriptor, which may be closed
// while the view lives.
class PosixFileView final : public IFileView
{
public:
	PosixFileView(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
	~PosixFileView() override { ::munmap(const_cast<uint8_t*>(m_bytes), m_size); }
	PosixFileView(const PosixFileView&) = delete;
	PosixFileView& operator=(const PosixFileView&) = delete;

	// The span points into the mapping and is valid only while this view exists.
	std::span<const uint8_t> Bytes() const override { return {m_bytes, m_size}; }

private:
	const uint8_t* m_bytes;
	size_t m_size;
};

// Keeps no state of its own: a file is a plain descriptor and the result of a transfer lives in
// the caller's FileTransfer, so one instance serves every caller.
class PosixFileSystem final : public IFileSystem
{
public:
	// On success the caller owns the descriptor and gives it back through Close; on every failure
	// `file` is kInvalidFile and nothing stays open.
	FileError Open(const char* path, const FileOpenOptions& options, int& file) override
	{
		file = kInvalidFile;
		if (path == nullptr || path[0] == '\0')
			return FileError::FileNotFound;
		// Keeps the descriptor from leaking into a program started with exec.
		int flags = O_CLOEXEC;
		switch (options.access)
		{
		case FileAccess::Read:
			flags |= O_RDONLY;
			break;
		case FileAccess::Write:
			flags |= O_WRONLY;
			break;
		case FileAccess::ReadWrite:
			flags |= O_RDWR;
			break;
		}
		// Any other disposition adds no flag, so a missing file then fails with FileNotFound.
		if (options.disposition == FileDisposition::CreateAlways)
			flags |= O_CREAT | O_TRUNC;
		else if (options.disposition == FileDisposition::OpenAlways)
			flags |= O_CREAT;

		// Opened without blocking: a FIFO (or a device) in place of a file would otherwise hold the open until a
		// peer came. The type is checked on the open descriptor, so nothing can be swapped in between, and only a
		// regular file is kept; blocking transfers are then turned back on.
		int descriptor;
		do
			descriptor = ::open(path, flags | O_NONBLOCK, 0666);
		while (descriptor < 0 && errno == EINTR);
		if (descriptor < 0)
			return LastError();

		struct stat info;
		// The refusal is held until the end of the checks so that one place closes the descriptor,
		// and so that errno is read before that close can change it.
		FileError refusal = FileError::None;
		if (::fstat(descriptor, &info) != 0)
			refusal = LastError();
		else if (!S_ISREG(info.st_mode))
			refusal = FileError::AccessDenied;
		else if (const int status = ::fcntl(descriptor, F_GETFL);
		         status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0)
			refusal = LastError();
		if (refusal != FileError::None)
		{
			::close(descriptor);
			return refusal;
		}
		// Only a read-ahead hint for the whole file (offset 0, length 0), so its result is
		// ignored.
		if (!options.positioned)
			::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
		file = descriptor;
		return FileError::None;
	}

	void Close(int file) override
	{
		// Not repeated on EINTR: Linux has released the descriptor by then, and a second close
		// could hit a file opened since under the same number.
		if (file >= 0)
			::close(file);
	}

	FileError GetSize(int file, uint64_t& size) override
	{
		size = 0;
		struct stat info;
		if (::fstat(file, &info) != 0)
			return LastError();
		size = static_cast<uint64_t>(info.st_size);
		return FileError::None;
	}

	FileError MapRead(int file, uint64_t size, std::unique_ptr<IFileView>& view) override
	{
		// An earlier view is dropped, and so unmapped, even when this call then fails.
		view.reset();
		struct stat info;
		if (::fstat(file, &info) != 0)
			return LastError();
		// mmap refuses a length of 0, and touching a page wholly past the end of the file raises
		// SIGBUS. For a file of 5000 bytes a size of 5001 is refused.
		if (size == 0 || size > static_cast<uint64_t>(info.st_size))
			return FileError::InvalidFunction;
		// Populated at once: one call maps every page rather than a fault per page later.
		void* bytes = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
		// mmap reports failure as MAP_FAILED, which is not a null pointer.
		if (bytes == MAP_FAILED)
			return LastError();
		view = std::make_unique<PosixFileView>(static_cast<const uint8_t*>(bytes), static_cast<size_t>(size));
		return FileError::None;
	}

	// Reads at the descriptor's own position and moves it on. Unlike StartRead, it reports the end
	// of the file as None with a short or zero `moved`.
	FileError Read(int file, void* buffer, uint32_t size, uint32_t& moved) override
	{
		auto* bytes = static_cast<uint8_t*>(buffer);
		return MoveAll(size, moved, [&](uint32_t done, uint32_t left) { return ::read(file, bytes + done, left); });
	}

	FileError Write(int file, const void* data, uint32_t size, uint32_t& moved) override
	{
		const auto* bytes = static_cast<const uint8_t*>(data);
		return MoveAll(size, moved, [&](uint32_t done, uint32_t left) { return ::write(file, bytes + done, left); });
	}

	// The whole transfer runs inside this call, and its outcome is kept in `transfer` for
	// PollTransfer. pread leaves the descriptor's position alone, so it does not disturb Read or
	// Seek.
	FileError StartRead(int file, uint64_t offset, void* buffer, uint32_t size, FileTransfer& transfer) override
	{
		auto* bytes = static_cast<uint8_t*>(buffer);
		transfer.requested = size;
		transfer.started = true;
		// Leaves room for the largest `size`, so that `offset + done` cannot exceed what a 64-bit
		// off_t holds.
		if (offset > static_cast<uint64_t>(LLONG_MAX - UINT32_MAX))
		{
			transfer.moved = 0;
			transfer.error = FileError::InvalidFunction;
			return transfer.error;
		}
		transfer.error = MoveAll(size, transfer.moved,
		                         [&](uint32_t done, uint32_t left)
		                         { return ::pread(file, bytes + done, left, static_cast<off_t>(offset + done)); });
		// Only a read that got nothing counts as the end. In a file of 100 bytes, 50 bytes from
		// offset 80 give None with 20 moved, while the same read from offset 100 gives EndOfFile.
		if (transfer.error == FileError::None && transfer.moved == 0 && size != 0)
			transfer.error = FileError::EndOfFile;
		return transfer.error;
	}

	// Runs to its end at once like StartRead, under the same offset limit, and leaves the
	// descriptor's position alone.
	FileError StartWrite(int file, uint64_t offset, const void* data, uint32_t size, FileTransfer& transfer) override
	{
		const auto* bytes = static_cast<const uint8_t*>(data);
		transfer.requested = size;
		transfer.started = true;
		if (offset > static_cast<uint64_t>(LLONG_MAX - UINT32_MAX))
		{
			transfer.moved = 0;
			transfer.error = FileError::InvalidFunction;
			return transfer.error;
		}
		transfer.error = MoveAll(size, transfer.moved,
		                         [&](uint32_t done, uint32_t left)
		                         { return ::pwrite(file, bytes + done, left, static_cast<off_t>(offset + done)); });
		return transfer.error;
	}

	// Hands out the result once: `started` is cleared, so a second poll answers None with 0 bytes
	// even if the transfer had failed.
	FileError PollTransfer(int, FileTransfer& transfer, uint32_t& moved) override
	{
		if (!transfer.started)
		{
			moved = 0;
			return FileError::None;
		}
		transfer.started = false;
		moved = transfer.moved;
		return transfer.error;
	}

	// Transfers finish when they start, so there is never one to stop.
	FileError CancelTransfers(int file, FileTransfer&) override
	{
		// Only checks that the descriptor is open; a closed one gives InvalidHandle through EBADF.
		return ::fcntl(file, F_GETFD) < 0 ? LastError() : FileError::None;
	}

	FileError Seek(int file, int64_t offset, SeekOrigin origin, uint64_t& position) override
	{
		int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
		off_t result = ::lseek(file, static_cast<off_t>(offset), whence);
		if (result < 0)
		{
			// A failed seek leaves the file's real position as it was; the 0 is only the value
			// handed back.
			position = 0;
			return LastError();
		}
		position = static_cast<uint64_t>(result);
		return FileError::None;
	}

	FileError SetEndOfFile(int file) override
	{
		// A seek by 0 only asks for the position. The file is then cut there, or extended with
		// zeros when the position lies past its end.
		off_t position = ::lseek(file, 0, SEEK_CUR);
		if (position < 0)
			return LastError();
		int result;
		do
			result = ::ftruncate(file, position);
		while (result != 0 && errno == EINTR);
		return result == 0 ? FileError::None : LastError();
	}

	FileError DeleteFile(const char* path) override { return ::unlink(path) == 0 ? FileError::None : LastError(); }

	FileError CreateDirectory(const char* path) override
	{
		// Makes one level only: a missing parent gives FileNotFound and an existing name
		// AlreadyExists. The process umask narrows the mode.
		return ::mkdir(path, 0777) == 0 ? FileError::None : LastError();
	}

	FileError RemoveDirectory(const char* path) override { return ::rmdir(path) == 0 ? FileError::None : LastError(); }

	FileError Rename(const char* from, const char* to) override
	{
		// Replaces an existing target file in one step. A move to another file system fails with
		// EXDEV, which comes back as Other.
		return ::rename(from, to) == 0 ? FileError::None : LastError();
	}

	FileError Flush(int file) override { return ::fsync(file) == 0 ? FileError::None : LastError(); }

	FileError GetAttributes(const char* path, FileAttributes& attributes) override
	{
		attributes = {};
		struct statx info;
		// statx is used because struct stat carries no birth time. With flags 0 a symbolic link is
		// followed, so the attributes are those of its target.
		if (::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
			return LastError();
		attributes.isDirectory = S_ISDIR(info.stx_mode);
		attributes.size = info.stx_size;
		// Without a birth time the last status change is the nearest thing.
		const struct statx_timestamp& born = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
		attributes.creationTime = FileTimeFromUnix(born.tv_sec, born.tv_nsec);
		attributes.lastWriteTime = FileTimeFromUnix(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
		return FileError::None;
	}

	FileError GetFreeSpace(const char* path, uint64_t& bytes) override
	{
		bytes = 0;
		struct statvfs info;
		if (::statvfs(path, &info) != 0)
			return LastError();
		// f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks
		// of 4096 bytes give 4096000.
		bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
		return FileError::None;
	}
};

} // namespace

IFileSystem& SystemFileSystem()
{
	// Built on the first call, which the language makes safe across threads; callers borrow the
	// reference and never delete it.
	static PosixFileSystem system;
	return system;
}

} // namespace Host
