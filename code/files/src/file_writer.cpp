/*
 * Writes a buffer to a named file in a single open, write and close, returning the byte count, or
 * -1 on failure; a short write counts as failure.
 */
#include "files/file_writer.h"

#include "core/log.h"
#include "files/file_api.h"

namespace File
{

int64_t WriteWholeFile(const char* name, const void* data, uint32_t elementSize, uint32_t count, bool append)
{
	// Widening before the multiply stops 65536 * 65536 from wrapping to 0 and slipping past the
	// UINT32_MAX check.
	const uint64_t total = uint64_t{elementSize} * count;
	if (name == nullptr || (data == nullptr && total != 0) || total > UINT32_MAX)
		return -1;
	const uint32_t flags =
	    OpenFlag::kSynchronous | OpenFlag::kStream | OpenFlag::kCreate | (append ? OpenFlag::kWrite : 0u);
	CFileHandle* handle = Open(name, flags, LocationArg::kGameData);
	if (handle == nullptr)
		return -1;
	int64_t written = -1;
	// A failed seek leaves written at -1, so the handle still gets closed.
	if (handle->status == FileStatus::Idle && (!append || Seek(handle, 2, 0) >= 0))
		written = Write(handle, data, static_cast<uint32_t>(total));
	Close(handle);
	if (written != static_cast<int64_t>(total))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "\"%s\": %lld of %llu bytes written", name,
		          static_cast<long long>(written), static_cast<unsigned long long>(total));
		return -1;
	}
	return written;
}

} // namespace File
