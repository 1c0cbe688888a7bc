// Canonical Huffman decoding tables for the DEFLATE decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inflate_context.h"

namespace File
{

// What symbols decode to: symbols below `simpleCount` are literal entries
// (an end-of-block entry for symbol 256); symbol simpleCount + i takes
// base[i] with extra[i] extra bits while i < baseCount; any further symbol is
// invalid.
struct HuffmanSymbols
{
	uint32_t simpleCount;
	const uint16_t* base;
	const uint8_t* extra;
	uint32_t baseCount;
};

extern const HuffmanSymbols kCodeLengthSymbols;
extern const HuffmanSymbols kLiteralLengthSymbols;
extern const HuffmanSymbols kDistanceSymbols;

enum class HuffmanBuild : uint8_t
{
	Ok,
	// Fewer codes than the code space holds (not a single one-bit code).
	Incomplete,
	OverSubscribed,
	// The arena has no room left; valid code length sets never get here.
	NoRoom,
};

// Builds the table for `count` code lengths (each 0..15). The root level is
// indexed by `rootBits` bits, clipped to the shortest and longest code; longer
// codes go to one sub-table per root prefix. Unused slots decode as invalid.
// A code that uses no symbol at all gives a table of invalid entries. An
// incomplete code is refused unless it is a single one-bit code and
// `allowSingleCode` is set (a block may carry one distance code). With
// `pairLiterals`, root entries decode two literals where both codes fit the
// root index.
HuffmanBuild BuildHuffmanTable(HuffmanArena& arena, const uint8_t* lengths, uint32_t count,
                               const HuffmanSymbols& symbols, uint32_t rootBits, bool allowSingleCode,
                               bool pairLiterals, HuffmanTable& out);

// Releases every table built since `mark` (an earlier `used` value).
inline void FreeHuffmanTables(HuffmanArena& arena, size_t mark) { arena.used = mark; }

// The tables of the fixed-code block type, built once and shared read-only
// by all threads.
struct FixedHuffmanTables
{
	HuffmanTable literals;
	HuffmanTable distances;
};
const FixedHuffmanTables& GetFixedHuffmanTables();

} // namespace File
