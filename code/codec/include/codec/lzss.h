// LZSS coder for compressed data files, script payloads and compressed fonts.
//
// Stream format: groups of one flag byte followed by up to 8 items, flag bits
// taken from the least significant upwards. A set bit is a literal byte; a
// clear bit is a two-byte pair b0, b1 naming ring position
// b0 | (b1 & 0xF0) << 4 and length (b1 & 0x0F) + 3. The decoder's history is
// a 4096-byte ring that starts as spaces, with the first output byte going to
// ring position 4078; a pair copies byte by byte, so it may overlap its own
// output. A stream carries no length of its own: it ends with its stored bytes.
//
// The decoders keep no state between calls and may run on any thread. The
// encoder takes its work tables (about 30 KB) from the bottom-up heap for
// the length of one call, so calls on different threads do not interfere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace File
{

inline constexpr size_t kLzssRingSize = 4096;
inline constexpr size_t kLzssMaxMatch = 18;
inline constexpr size_t kLzssMinMatch = 3;

// The most bytes `storedSize` stored bytes can decode to. A whole group (a
// flag byte and 8 pairs, 17 bytes) gives at most 8 longest matches, 144
// bytes (about 8.5 times its size); a group cut short by the end of the
// stream gives a longest match per whole pair and a literal for an odd byte.
constexpr uint64_t LzssMaxDecodedSize(uint64_t storedSize)
{
	constexpr uint64_t kGroupInput = 1 + 8 * 2;
	constexpr uint64_t kGroupOutput = 8 * kLzssMaxMatch;
	const uint64_t rest = storedSize % kGroupInput;
	const uint64_t itemBytes = rest == 0 ? 0 : rest - 1;
	return storedSize / kGroupInput * kGroupOutput + itemBytes / 2 * kLzssMaxMatch + itemBytes % 2;
}

enum class LzssStatus : uint8_t
{
	Ok,
	// The stored bytes ended after the first byte of a pair.
	Truncated,
	// Decoding: the stream decodes to more bytes than the destination holds.
	// Encoding: the encoded stream does not fit the destination.
	OutputOverflow,
	// An exact decode whose stream ended before the destination was full.
	ShortOutput,
	// No memory for the encoder's work tables or for moving unread input
	// out of the way of in-place output.
	OutOfMemory,
	// A null buffer with a non-zero size.
	InvalidArguments,
};

// Success is `status == Ok`; only then are the first `bytesWritten` bytes of
// the destination the complete result. On failure `bytesWritten` tells how
// much of the destination holds partial output; nothing past it was written.
// `bytesRead` is the number of source bytes consumed (decoding), or the whole
// source after a successful encoding and 0 after a failed one.
struct LzssResult
{
	size_t bytesWritten = 0;
	size_t bytesRead = 0;
	LzssStatus status = LzssStatus::InvalidArguments;

	bool Succeeded() const { return status == LzssStatus::Ok; }
};

// Decodes `storedSize` bytes at `source` into `destination`, writing at most
// `destinationSize` bytes; it never reads past the stored bytes. A stream
// that ends on an item boundary is complete (a trailing flag byte with no
// items is allowed). A pair that would not fit the destination is not
// written at all.
//
// The source may lie inside the destination, as when a compressed file is
// read into the tail of the buffer it decompresses into: before output would
// overwrite input not yet read, the unread rest is copied aside.
LzssResult LzssDecode(const void* source, size_t storedSize, void* destination, size_t destinationSize);

// As LzssDecode, and succeeds only when the stream decodes to exactly
// `rawSize` bytes: fewer gives ShortOutput, more gives OutputOverflow. This is
// the form for payloads whose raw length is recorded beside them.
LzssResult LzssDecodeExact(const void* source, size_t storedSize, void* destination, size_t rawSize);

// Bytes a destination needs to hold the encoding of `sourceSize` bytes
// whatever they are: incompressible data costs one flag byte per 8 literals.
constexpr size_t LzssEncodeBound(size_t sourceSize) { return sourceSize + sourceSize / 8 + 16; }

// Encodes `sourceSize` bytes with the binary-tree match search of the
// classic scheme: the longest match of 3 to 18 bytes in the ring's history,
// the first one found winning among equally long ones. An empty source writes
// nothing and succeeds. A destination of LzssEncodeBound(sourceSize) bytes
// always suffices; with a smaller one the result may be OutputOverflow, with
// every complete group that fitted written.
LzssResult LzssEncode(const void* source, size_t sourceSize, void* destination, size_t destinationSize);

const char* GetLzssStatusName(LzssStatus status);

} // namespace File
