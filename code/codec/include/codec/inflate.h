// Raw DEFLATE (RFC 1951) decoder for compressed data files.
//
// The stream has no zlib or gzip wrapper and no checksum. One call inflates a
// whole stream from a source buffer into a destination buffer, and the
// source may lie inside the destination: compressed files are read into the
// tail of the buffer they decompress into, and the decoder moves the unread
// rest of its input aside before its output reaches it.
//
// Any thread may call Inflate. Decoder contexts come from a locked pool of
// four; a fifth concurrent call gets a context of its own from the heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace File
{

enum class InflateStatus : uint8_t
{
	Ok,
	// A stored block whose length check fails, an invalid code, a bad code
	// length sequence, a distance before the start of the output.
	InvalidData,
	// Block type 3, or code lengths that over-subscribe the code space.
	InvalidBlock,
	// The stream ended before its last block did.
	Truncated,
	// The stream inflates to more bytes than the destination holds.
	OutputTooLarge,
	// No memory for a context or for a copy of the input.
	OutOfMemory,
	// A null buffer with a non-zero size.
	InvalidArguments,
};

// Success is `status == Ok`; only then are `bytesWritten` bytes at the start
// of the destination the decoded data. On failure `bytesWritten` tells how
// much of the destination holds partial output, counted in whole 32 KB
// pieces. Either way the decoder may have used the rest of the destination
// as scratch room.
struct InflateResult
{
	size_t bytesWritten = 0;
	InflateStatus status = InflateStatus::InvalidArguments;

	bool Succeeded() const { return status == InflateStatus::Ok; }
};

// Inflates `storedSize` bytes at `source` into `destination`, writing at most
// `destinationSize` bytes. Nothing outside the source range is read and
// nothing past the destination's end is written, whatever the stream holds.
InflateResult Inflate(const void* source, size_t storedSize, void* destination, size_t destinationSize);

const char* GetInflateStatusName(InflateStatus status);

// Every length/distance pair costs at least two bits of stream (a code of
// each kind is at least one bit long) and copies at most 258 bytes, so a
// stored byte inflates to at most 4 x 258 = 1032 bytes; literals and stored
// blocks give far less.
inline constexpr uint64_t kInflateMaxRatio = 1032;

// The most bytes `storedSize` bytes of stream can inflate to.
constexpr uint64_t InflateMaxDecodedSize(uint64_t storedSize) { return storedSize * kInflateMaxRatio; }

} // namespace File
