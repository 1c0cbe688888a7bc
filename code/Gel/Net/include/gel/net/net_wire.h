// Little-endian stores of the transport's and the game's wire formats: the one writer that every message builder
// of the network code uses, beside the core's byte reader (core/byte_reader.h) through which every received byte
// is read.
//
// The caller owns the buffer and has sized it for the message it builds (a datagram, a payload of fixed layout),
// so a store takes a position and checks it only in debug builds. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/assert.h"

namespace Net
{

inline void PutU16LE(std::span<uint8_t> out, size_t at, uint16_t value)
{
	ZUB_ASSERT(at + 2 <= out.size());
	out[at] = static_cast<uint8_t>(value);
	out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32LE(std::span<uint8_t> out, size_t at, uint32_t value)
{
	ZUB_ASSERT(at + 4 <= out.size());
	for (size_t i = 0; i < 4; ++i)
		out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutU64LE(std::span<uint8_t> out, size_t at, uint64_t value)
{
	PutU32LE(out, at, static_cast<uint32_t>(value));
	PutU32LE(out, at + 4, static_cast<uint32_t>(value >> 32));
}

} // namespace Net
