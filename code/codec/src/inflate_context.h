// The DEFLATE decoder's working state: one context per running inflation.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace File
{

// Huffman table entry. `bits` is how many stream bits the entry consumes in
// all, so one shift drops a code together with its extra bits. The low
// nibble of `op` is a bit count; its high nibble is the kind:
//   literal   (high bit set) `value` is the symbol (a literal byte or a
//             code-length symbol) and the low nibble its code length. The
//             next two bits count the literals: a root entry may carry a
//             second literal in `value`'s high byte, and then `bits` also
//             covers the second code.
//   base      (zero) `value` is a length or distance base; the extra bits
//             follow the code, which is the low nibble's count long
//   end       end of block
//   link      `value` is the sub-table's offset from the root table, which
//             is indexed by the low nibble's count of bits after the root
//             bits (`bits`)
//   invalid   no code maps here; the stream is invalid
// End, link and invalid share the "exceptional" bit.
// The fast decoding loop reads an entry as one little-endian 32-bit word
// (see EntryWord): `bits` in bits 0-7, `op` in 8-15, `value` in 16-31. A
// base entry's `op` is then its code length alone, so the extra bits are
// the word's bits [op, bits) of the stream.
struct HuffmanEntry
{
	uint8_t bits;
	uint8_t op;
	uint16_t value;
};
static_assert(sizeof(HuffmanEntry) == 4);

inline constexpr uint8_t kKindLiteral = 0x80;
inline constexpr uint8_t kKindLiteralPair = 0xA0;
inline constexpr uint8_t kKindBase = 0x00;
inline constexpr uint8_t kKindExceptional = 0x40;
inline constexpr uint8_t kKindInvalid = 0x40;
inline constexpr uint8_t kKindLink = 0x50;
inline constexpr uint8_t kKindEndOfBlock = 0x60;
inline constexpr uint8_t kCountMask = 0x0F;
// In the entry word.
inline constexpr uint32_t kWordLiteral = uint32_t{kKindLiteral} << 8;
inline constexpr uint32_t kWordExceptional = uint32_t{kKindExceptional} << 8;

// A single literal of code length `count`.
inline constexpr uint8_t kKindSingleLiteral = kKindLiteral | 0x10;

inline bool IsLiteral(HuffmanEntry entry) { return (entry.op & kKindLiteral) != 0; }
inline bool IsBase(HuffmanEntry entry) { return (entry.op & (kKindLiteral | kKindExceptional)) == 0; }
inline bool IsLink(HuffmanEntry entry) { return (entry.op & 0xF0) == kKindLink; }
inline bool IsEndOfBlock(HuffmanEntry entry) { return (entry.op & 0xF0) == kKindEndOfBlock; }
// The code length of a literal or base entry (of its first literal for a
// pair), or the index width of a link.
inline uint32_t EntryCount(HuffmanEntry entry) { return entry.op & kCountMask; }
inline bool IsLiteralPair(HuffmanEntry entry) { return (entry.op & 0xF0) == kKindLiteralPair; }

// The entry as one word, read with a single load on little-endian machines.
inline uint32_t EntryWord(const HuffmanEntry* entry)
{
	if constexpr (std::endian::native == std::endian::little)
	{
		uint32_t word;
		std::memcpy(&word, entry, sizeof word);
		return word;
	}
	else
	{
		return entry->bits | uint32_t{entry->op} << 8 | uint32_t{entry->value} << 16;
	}
}

// Stores an entry given as a word, with a single store on little-endian
// machines.
inline void StoreEntryWord(HuffmanEntry* entry, uint32_t word)
{
	if constexpr (std::endian::native == std::endian::little)
		std::memcpy(entry, &word, sizeof word);
	else
		*entry = HuffmanEntry{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
		                      static_cast<uint16_t>(word >> 16)};
}

// A bump allocator of table entries. Tables of one block are released
// together with FreeHuffmanTables once the block is decoded.
struct HuffmanArena
{
	HuffmanEntry* entries;
	size_t capacity;
	size_t used;
};

struct HuffmanTable
{
	const HuffmanEntry* root = nullptr;
	uint32_t rootBits = 0;
};

// Least-significant-bit-first bit reader over the stream bytes. Bits past the
// end of the input read as zeros and are counted in `overrun` (bytes), so the
// hot loop needs no end check; a decode that consumed any of them is a
// truncated stream (see Overran).
struct BitReader
{
	uint64_t buffer;
	uint32_t count;
	const uint8_t* input;
	size_t position;
	size_t size;
	size_t overrun;

	// Afterwards at least 56 bits are buffered: enough for a length code, its
	// extra bits, a distance code and its extra bits.
	inline void Refill()
	{
		if (size - position >= 8)
		{
			uint64_t word;
			std::memcpy(&word, input + position, 8);
			// Bits above `count` may already hold the next byte; OR-ing the
			// same byte into the same place again leaves them unchanged.
			buffer |= word << count;
			position += (63 - count) >> 3;
			count |= 56;
		}
		else
		{
			// By value, so the hot loop's reader never has its address taken.
			*this = RefilledSlowly(*this);
		}
	}

	static BitReader RefilledSlowly(BitReader bits);

	inline uint32_t Peek(uint32_t bits) const { return static_cast<uint32_t>(buffer & ((uint64_t{1} << bits) - 1)); }
	inline void Drop(uint32_t bits)
	{
		buffer >>= bits;
		count -= bits;
	}
	inline uint32_t Take(uint32_t bits)
	{
		uint32_t value = Peek(bits);
		Drop(bits);
		return value;
	}
	// Consumes a base entry's code and extra bits at once and returns its
	// base plus the extra bits.
	inline uint32_t TakeBase(HuffmanEntry entry)
	{
		uint32_t extra = static_cast<uint32_t>((buffer & ((uint64_t{1} << entry.bits) - 1)) >> (entry.op & kCountMask));
		Drop(entry.bits);
		return entry.value + extra;
	}

	// True when the decoder has consumed bits past the end of the input.
	// Padding bytes always sit at the top of the buffered bits.
	bool Overran() const { return overrun * 8 > count; }
};

inline constexpr size_t kInflateWindowSize = 0x10000;
inline constexpr size_t kInflateWindowMask = kInflateWindowSize - 1;
// The window is flushed to the destination in pieces of this size; the rest
// of the ring holds the 32 KB of history that distances may reach back to.
inline constexpr size_t kInflateFlushSize = 0x8000;
inline constexpr size_t kInflateSaveAreaSize = 0x12000;
// Enough for the largest literal/length table (11 root bits) and distance
// table (8 root bits) any code length set can make: a sub-table of depth d
// holds at least d + 1 codes, so past an 11-bit root (depth 4 at most) a
// code accounts for at most 16 / 5 sub-table entries and past an 8-bit root
// (depth 7) for at most 128 / 8. The 286 + 30 codes take at most 915 + 480
// entries beside the 2048 + 256 of the two roots.
inline constexpr size_t kInflateArenaEntries = 4096;
static_assert((1u << 11) + (1u << 8) + 286 * 16 / 5 + 30 * 128 / 8 <= kInflateArenaEntries);

// One pool block. Large (about 150 KB): never placed on a thread's stack.
struct CInflateContext
{
	BitReader bits;
	// Bytes decoded so far, and the part of them already copied to the
	// destination; the rest waits in the window.
	size_t produced;
	size_t outputCount;
	uint8_t* destination;
	size_t destinationSize;
	// Set while the unread input still lies in the caller's source and that
	// source overlaps the destination.
	bool overlap;
	// Set while the decoder writes straight into the destination, which then
	// holds the history; cleared for good when the window takes over near
	// the destination's end or for a stored block. `outputCount` keeps
	// counting the pieces the window would have flushed, so results do not
	// depend on the path taken.
	bool direct;
	// Heap copy of the unread input when it did not fit the save area.
	uint8_t* inputCopy;
	HuffmanArena arena;
	HuffmanEntry arenaStorage[kInflateArenaEntries];
	uint8_t saveArea[kInflateSaveAreaSize];
	uint8_t window[kInflateWindowSize];
};

// The locked pool of four contexts. Take never fails for lack of a pool
// block: past four concurrent inflations it allocates a context of its own
// (null only when memory is exhausted), and Give frees that one again.
CInflateContext* TakeInflateContext();
void GiveInflateContext(CInflateContext* context);

} // namespace File
