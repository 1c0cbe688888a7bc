// The DEFLATE decoder's fast loop: literal/length and distance codes decoded
// straight into the destination while both the input and the output have
// ample room, so that no step inside it checks either end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inflate_context.h"

namespace File
{

// Input bytes the fast loop needs at the start of each step: a step refills
// at most twice, and a refill reads 8 bytes and advances at most 7.
inline constexpr size_t kFastLoopInput = 16;
// Output bytes a step may write past its start: two literal entries of two
// bytes each, then a match of 258 bytes stored in 16-byte pieces.
inline constexpr size_t kFastLoopOutput = 4 + 258 + 15;

// The bit reader's state as the fast loop takes and gives it back: the same
// buffer and count as BitReader's, and the input at its position.
struct FastLoopState
{
	uint64_t buffer;
	uint32_t count;
	const uint8_t* input;
	uint8_t* out;
};

struct FastLoopLimits
{
	const HuffmanEntry* literalRoot;
	const HuffmanEntry* distanceRoot;
	uint32_t literalBits;
	uint32_t distanceBits;
	// The start of the output, which distances may reach back to.
	const uint8_t* begin;
	// A step starts only below both ends: `inputEnd` kFastLoopInput bytes
	// before the input's end, `outEnd` kFastLoopOutput bytes before the
	// room the decoder may write into.
	const uint8_t* inputEnd;
	const uint8_t* outEnd;
};

enum class FastLoopStop : uint8_t
{
	// An end is reached; the state is at a symbol boundary.
	Limit,
	// The end-of-block code is consumed.
	EndOfBlock,
	// An invalid code, or a distance before the start of the output.
	InvalidData,
};

// Decodes symbols while a step may start. Takes the state with at least 56
// bits buffered, and on Limit gives it back so. Reads no input past the
// input's end: bits past it are never consumed here, so the caller's overrun
// count stays valid. Output at `out` and after is the same as the exact
// loop's; `out` is advanced past whole symbols only.
FastLoopStop RunFastLoop(FastLoopState& state, const FastLoopLimits& limits);

} // namespace File
