// Decompression of listed files: the dispatch by kind, the job the job queue
// runs, and the overlap measure that tells whether an LZSS stream can be
// decoded in place.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "codec/inflate.h"
#include "codec/lzss.h"
#include "core/job_queue.h"
#include "core/log.h"
#include "files/async_file_pool.h"
#include "files/compressed_table.h"

namespace File
{

namespace
{

// Holds everything a queued decode needs, because Decompress may return before the job runs.
// Decompress fills it by position, so a change in the order of these fields has to be matched by
// the braces there.
struct CDecompressRecord
{
	DecompressCallback callback;
	// Both `user` and `data` go back to the callback unread.
	void* user;
	void* data;
	int32_t kind;
	const void* source;
	uint32_t storedSize;
	void* destination;
	uint32_t size;
};

// The limit on decodes pending at one time. A ninth request, made while eight records are out,
// fails at once and does not wait.
constexpr int kDecompressRecordCount = 8;

// Set up once, on the first decompression, and kept for the process.
Mem::CLockedPool& RecordPool()
{
	// The pool is allocated and never deleted, so jobs that still run while static objects are
	// being destroyed can give their records back. The static initialiser runs once even when
	// several threads arrive together.
	static Mem::CLockedPool* pool = []
	{
		auto* created = new Mem::CLockedPool();
		created->Init(kDecompressRecordCount, sizeof(CDecompressRecord), 16, "decompression records");
		return created;
	}();
	return *pool;
}

// The offset of `source` after `destination` when the source starts inside
// the destination's range; SIZE_MAX otherwise (no in-place concern).
size_t SourceOffsetInDestination(const void* destination, size_t size, const void* source)
{
	// std::less orders pointers into unrelated buffers, which the built-in comparison does not
	// promise to do.
	std::less<const void*> before;
	const auto* start = static_cast<const uint8_t*>(destination);
	// The range is half open: a source exactly at destination + size lies outside it, and a size
	// of 0 contains nothing.
	if (before(source, start) || !before(source, start + size))
		return SIZE_MAX;
	return static_cast<size_t>(static_cast<const uint8_t*>(source) - start);
}

// Decodes straight into the destination unless the stored bytes lie inside it and the output would
// catch up with them.
bool DecodeLzss(const CDecompressRecord& record)
{
	const size_t inputOffset = SourceOffsetInDestination(record.destination, record.size, record.source);
	size_t firstOffset = SIZE_MAX;
	// The stream is measured only when the source starts inside the destination; the first test
	// also keeps SIZE_MAX from being used as an offset.
	const bool overlap =
	    inputOffset != SIZE_MAX && LzssMeasureOverlap(record.source, record.storedSize, inputOffset, firstOffset) != 0;
	LzssResult result;
	if (!overlap)
		result = LzssDecodeExact(record.source, record.storedSize, record.destination, record.size);
	else
	{
		// Decoding in place would overwrite stored bytes before they are
		// read: decode from a copy instead.
		auto* copy = new (std::nothrow) uint8_t[record.storedSize];
		// A failed allocation becomes a failed read here, so no exception leaves the job and the
		// callback still runs.
		if (copy == nullptr)
		{
			Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
			          "no memory to decode an LZSS file of %u stored bytes", record.storedSize);
			return false;
		}
		std::memcpy(copy, record.source, record.storedSize);
		result = LzssDecodeExact(copy, record.storedSize, record.destination, record.size);
		delete[] copy;
	}
	if (!result.Succeeded())
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "LZSS data of %u stored bytes did not decode to %u bytes: %s", record.storedSize, record.size,
		          GetLzssStatusName(result.status));
	return result.Succeeded();
}

bool DecodeDeflate(const CDecompressRecord& record)
{
	InflateResult result = Inflate(record.source, record.storedSize, record.destination, record.size);
	// A stream that ends cleanly but short is a failure too: the bytes written must equal the
	// listed size.
	if (result.Succeeded() && result.bytesWritten == record.size)
		return true;
	Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
	          "DEFLATE data of %u stored bytes did not inflate to %u bytes: %s (%zu written)", record.storedSize,
	          record.size, GetInflateStatusName(result.status), result.bytesWritten);
	return false;
}

// Runs on the caller's thread or from the job queue. Each path through the switch reaches the
// release and the callback, so an unknown kind still reports failure and leaks no record.
void DecompressJob(Vyn::jqJob* job)
{
	auto* record = static_cast<CDecompressRecord*>(job->buffers[0].address);
	bool succeeded = false;
	switch (static_cast<CompressionKind>(record->kind))
	{
	case CompressionKind::Lzss:
		succeeded = DecodeLzss(*record);
		break;
	case CompressionKind::Deflate:
		succeeded = DecodeDeflate(*record);
		break;
	default:
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "compression kind %d is not one this reader knows; the read fails", record->kind);
		break;
	}
	// The fields are copied out so that the record is back in the pool before the callback runs. A
	// callback that starts another decompression can then use the slot; `record` must not be read
	// after Give.
	const CDecompressRecord copy = *record;
	RecordPool().Give(record);
	if (copy.callback != nullptr)
		copy.callback(copy.user, copy.data, succeeded);
}

// Kept at namespace scope because a job holds its address, which must outlive the call to
// Decompress.
const Vyn::jqJobDescriptor kDecompressJob = {&DecompressJob, "decompress_data_module"};

} // namespace

// Replays the stream's lengths without decoding. Returns the largest number of unread stored bytes
// that one write would cover, or 0 when decoding in place works; `firstOffset` gets the output
// offset where the first overrun starts, or SIZE_MAX.
size_t LzssMeasureOverlap(const void* stream, size_t storedSize, size_t inputOffset, size_t& firstOffset)
{
	firstOffset = SIZE_MAX;
	if (stream == nullptr || storedSize == 0)
		return 0;
	const auto* in = static_cast<const uint8_t*>(stream);
	size_t read = 0;    // stored bytes consumed
	size_t written = 0; // output bytes written
	size_t largest = 0;
	// Writing `count` output bytes: every one at or past the next unread
	// input byte (while unread input remains) overruns it.
	auto write = [&](size_t count)
	{
		if (read < storedSize)
		{
			const size_t inputPosition = inputOffset + read;
			// `count` must be at least 1, or this would wrap when nothing has been written yet.
			const size_t lastWrite = written + count - 1;
			// With inputOffset 0, read 3 and written 0, a write of 5 bytes ends at 4 and covers
			// bytes 3 and 4: largest becomes 4 - 3 + 1 = 2 and firstOffset 3.
			if (lastWrite >= inputPosition)
			{
				largest = std::max(largest, lastWrite - inputPosition + 1);
				if (firstOffset == SIZE_MAX)
					firstOffset = std::max(written, inputPosition);
			}
		}
		written += count;
	};
	while (read < storedSize)
	{
		// One flag byte describes up to eight items, lowest bit first: a set bit is one literal
		// byte, a clear bit a two-byte match.
		uint32_t flags = in[read++];
		for (int item = 0; item < 8 && read < storedSize; ++item, flags >>= 1)
		{
			if (flags & 1)
			{
				// The item's own bytes count as read before the write is measured, since a decoder
				// has fetched them by then.
				++read;
				write(1);
				continue;
			}
			// A single byte left over cannot hold a match, so the measure ends with what was found
			// so far.
			if (storedSize - read < 2)
				return largest;
			// Only the low four bits of the second byte matter here; the other bits do not change
			// how many bytes are written.
			const size_t length = (in[read + 1] & 0x0F) + kLzssMinMatch;
			read += 2;
			write(length);
		}
	}
	return largest;
}

// Reports the outcome through `callback`, which can run before this function returns: for stored
// data, when no record is free, and for an inline run. Otherwise both buffers must stay valid
// until the callback.
void Decompress(bool inlineRun, int32_t kind, void* destination, uint32_t size, const void* source, uint32_t storedSize,
                DecompressCallback callback, void* user, void* data)
{
	if (kind == static_cast<int32_t>(CompressionKind::Stored))
	{
		const bool fits = storedSize == size;
		// Source and destination may overlap, hence memmove; when they are the same address the
		// data is already in place.
		if (fits && destination != source && size != 0)
			std::memmove(destination, source, size);
		if (!fits)
			Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "stored data of %u bytes for a file of %u bytes",
			          storedSize, size);
		if (callback != nullptr)
			callback(user, data, fits);
		return;
	}
	auto* record = static_cast<CDecompressRecord*>(RecordPool().Take());
	if (record == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "all %d decompression records are in use; the read fails", kDecompressRecordCount);
		if (callback != nullptr)
			callback(user, data, false);
		return;
	}
	*record = {callback, user, data, kind, source, storedSize, destination, size};
	Vyn::jqJob job{};
	Vyn::jqJob::Init(job);
	job.descriptor = &kDecompressJob;
	// DecompressJob takes the record from buffer 0, so the two must agree on the slot.
	job.buffers[0].Set(job.buffers[0].GetKind(), sizeof(CDecompressRecord), record);
	// Both branches end in DecompressJob, which alone gives the record back.
	if (inlineRun)
		DecompressJob(&job);
	else
		Vyn::jqManager::SubmitJob(job);
}

} // namespace File
