#include "inflate_huffman.h"

#include <cstring>

#include "codec/deflate_tables.h"

namespace File
{

namespace
{

using namespace DeflateTables;

constexpr uint32_t kMaxCodeBits = 15;
constexpr uint32_t kMaxSymbols = 288;
constexpr uint32_t kMaxRootBits = 11;

// The low `length` bits of `code` (1 to 15 bits) in reverse order.
uint32_t ReverseBits(uint32_t code, uint32_t length)
{
	uint32_t x = code & 0xFFFFu;
	x = ((x & 0x5555u) << 1) | ((x >> 1) & 0x5555u);
	x = ((x & 0x3333u) << 2) | ((x >> 2) & 0x3333u);
	x = ((x & 0x0F0Fu) << 4) | ((x >> 4) & 0x0F0Fu);
	x = ((x & 0x00FFu) << 8) | (x >> 8);
	return x >> (16 - length);
}

// The table entry, as a word, of `symbol` with a code `bits` long.
uint32_t MakeEntry(const HuffmanSymbols& symbols, uint32_t symbol, uint32_t bits)
{
	if (symbol < symbols.simpleCount)
	{
		const uint32_t kind = symbol == 256 ? kKindEndOfBlock : kKindSingleLiteral;
		return bits | (kind | bits) << 8 | symbol << 16;
	}
	if (symbol - symbols.simpleCount < symbols.baseCount)
	{
		const uint32_t index = symbol - symbols.simpleCount;
		return (bits + symbols.extra[index]) | (kKindBase | bits) << 8 | uint32_t{symbols.base[index]} << 16;
	}
	return bits | uint32_t{kKindInvalid} << 8;
}

// Lets each root entry of a literal whose code leaves room in the root index
// for a whole second literal code decode both: the second is the entry the
// remaining index bits select. Only literals no longer than the root bits
// less the shortest literal can pair, and only slots below 1 << that many
// bits are ever read as a second entry, so the work is the slots of those
// short literals rather than the whole table: a table of long literal codes
// (machine code, or text with long matches) has few or none. `sorted` holds
// the `rootCodes` codes no longer than the root index in canonical order,
// whose first codes per length are `firstCode`.
void PairLiterals(HuffmanEntry* table, uint32_t root, const uint16_t* sorted, uint32_t rootCodes,
                  const uint8_t* lengths, const uint32_t* firstCode)
{
	uint32_t shortest = 0;
	for (uint32_t i = 0; i < rootCodes && shortest == 0; ++i)
		if (sorted[i] < 256)
			shortest = lengths[sorted[i]];
	if (shortest == 0 || 2 * shortest > root)
		return;
	// The longest first literal that a second one still fits after.
	const uint32_t reach = root - shortest;
	// Second entries are read from a copy, as pairs overwrite slots in the
	// same range.
	HuffmanEntry seconds[1u << (kMaxRootBits - 1)];
	std::memcpy(seconds, table, (size_t{1} << reach) * sizeof *table);
	uint32_t code[kMaxCodeBits + 1];
	std::memcpy(code, firstCode, sizeof code);
	for (uint32_t i = 0; i < rootCodes; ++i)
	{
		const uint32_t symbol = sorted[i];
		const uint32_t length = lengths[symbol];
		if (length > reach)
			break;
		const uint32_t reversed = ReverseBits(code[length]++, length);
		if (symbol >= 256)
			continue;
		const uint32_t single = length | (uint32_t{kKindSingleLiteral} | length) << 8 | symbol << 16;
		const uint32_t pairBase = (uint32_t{kKindLiteralPair} | length) << 8 | symbol << 16;
		// Most seconds fit or most do not: no branch on each.
		for (uint32_t rest = 0; rest < 1u << (root - length); ++rest)
		{
			const uint32_t second = EntryWord(seconds + rest);
			const uint32_t secondBits = second & 0xFF;
			const uint32_t pairs = (second & kWordLiteral) != 0 && secondBits <= root - length;
			const uint32_t pair = pairBase | (length + secondBits) | (second >> 16 & 0xFF) << 24;
			StoreEntryWord(table + (reversed | rest << length), single ^ ((single ^ pair) & (0 - pairs)));
		}
	}
}

// `count` entries from the arena. They are set to invalid when `clear`;
// without it the caller fills every one.
HuffmanEntry* Allocate(HuffmanArena& arena, size_t count, bool clear)
{
	if (count > arena.capacity - arena.used)
		return nullptr;
	HuffmanEntry* entries = arena.entries + arena.used;
	arena.used += count;
	if (clear)
	{
		for (size_t i = 0; i < count; ++i)
			entries[i] = HuffmanEntry{0, kKindInvalid, 0};
	}
	return entries;
}

} // namespace

const HuffmanSymbols kCodeLengthSymbols{19, nullptr, nullptr, 0};
const HuffmanSymbols kLiteralLengthSymbols{257, kLengthBase, kLengthExtra, 29};
const HuffmanSymbols kDistanceSymbols{0, kDistanceBase, kDistanceExtra, 30};

HuffmanBuild BuildHuffmanTable(HuffmanArena& arena, const uint8_t* lengths, uint32_t count,
                               const HuffmanSymbols& symbols, uint32_t rootBits, bool allowSingleCode,
                               bool pairLiterals, HuffmanTable& out)
{
	uint32_t lengthCount[kMaxCodeBits + 1] = {};
	for (uint32_t symbol = 0; symbol < count; ++symbol)
		++lengthCount[lengths[symbol]];
	lengthCount[0] = 0;

	uint32_t longest = kMaxCodeBits;
	while (longest > 0 && lengthCount[longest] == 0)
		--longest;
	if (longest == 0)
	{
		// No symbol has a code: every lookup decodes as invalid.
		HuffmanEntry* root = Allocate(arena, 2, true);
		if (root == nullptr)
			return HuffmanBuild::NoRoom;
		out = HuffmanTable{root, 1};
		return HuffmanBuild::Ok;
	}
	uint32_t shortest = 1;
	while (lengthCount[shortest] == 0)
		++shortest;

	int32_t left = 1;
	for (uint32_t length = 1; length <= kMaxCodeBits; ++length)
	{
		left = (left << 1) - static_cast<int32_t>(lengthCount[length]);
		if (left < 0)
			return HuffmanBuild::OverSubscribed;
	}
	if (left > 0 && !(allowSingleCode && longest == 1))
		return HuffmanBuild::Incomplete;
	// In a complete code every bit string starts with exactly one code, so
	// the filling below writes every slot of the root and sub-tables; only
	// the single-code case leaves slots that must read as invalid.
	const bool clear = left > 0;

	uint32_t root = rootBits;
	if (root > longest)
		root = longest;
	if (root < shortest)
		root = shortest;
	if (root > kMaxRootBits)
		root = kMaxRootBits;
	const uint32_t rootSize = 1u << root;
	const uint32_t rootMask = rootSize - 1;

	// First code of each length, in canonical order.
	uint32_t nextCode[kMaxCodeBits + 2] = {};
	uint32_t code = 0;
	for (uint32_t length = 1; length <= kMaxCodeBits; ++length)
	{
		code = (code + lengthCount[length - 1]) << 1;
		nextCode[length] = code;
	}

	// Symbols sorted by code length, then by value: the canonical order.
	uint32_t offset[kMaxCodeBits + 2] = {};
	for (uint32_t length = 1; length <= kMaxCodeBits; ++length)
		offset[length + 1] = offset[length] + lengthCount[length];
	uint16_t sorted[kMaxSymbols];
	for (uint32_t symbol = 0; symbol < count; ++symbol)
		if (lengths[symbol] != 0)
			sorted[offset[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
	const uint32_t codeCount = offset[kMaxCodeBits];

	HuffmanEntry* table = Allocate(arena, rootSize, clear);
	if (table == nullptr)
		return HuffmanBuild::NoRoom;

	// The codes no longer than the root index come first in the canonical
	// order. They fill the root table by doubling: once every code up to a
	// length is placed, the table indexed by that many bits is complete, and
	// a copy of it above itself is the table one bit wider (each code fills
	// every slot whose low bits are the code), where the codes of the next
	// length then take their own slot. Slots that belong to longer codes may
	// copy stale entries along until those codes' own slots or the links
	// below overwrite them.
	uint32_t firstCode[kMaxCodeBits + 1];
	std::memcpy(firstCode, nextCode, sizeof firstCode);
	uint32_t rootCodes = 0;
	for (uint32_t filled = 1u << (shortest - 1), length = shortest; length <= root; ++length)
	{
		std::memcpy(table + filled, table, filled * sizeof *table);
		filled <<= 1;
		for (const uint32_t end = rootCodes + lengthCount[length]; rootCodes < end; ++rootCodes)
			StoreEntryWord(table + ReverseBits(nextCode[length]++, length),
			               MakeEntry(symbols, sorted[rootCodes], length));
	}

	// The longer codes. Pass one: the depth of the sub-table under each root
	// prefix is set by the longest code that starts with that prefix.
	uint8_t subDepth[1u << kMaxRootBits] = {};
	uint32_t codes[kMaxCodeBits + 2];
	for (uint32_t length = root + 1; length <= kMaxCodeBits; ++length)
		codes[length] = nextCode[length];
	for (uint32_t i = rootCodes; i < codeCount; ++i)
	{
		uint32_t length = lengths[sorted[i]];
		uint32_t reversed = ReverseBits(codes[length]++, length);
		uint32_t prefix = reversed & rootMask;
		if (subDepth[prefix] < length - root)
			subDepth[prefix] = static_cast<uint8_t>(length - root);
	}
	// Sub-tables are laid out in prefix order; most prefixes have none, so
	// the depths are scanned eight at a time.
	for (uint32_t prefix = 0; prefix < rootSize && rootCodes < codeCount; ++prefix)
	{
		if ((prefix & 7) == 0 && rootSize - prefix >= 8)
		{
			uint64_t eight;
			std::memcpy(&eight, subDepth + prefix, sizeof eight);
			if (eight == 0)
			{
				prefix += 7;
				continue;
			}
		}
		if (subDepth[prefix] == 0)
			continue;
		HuffmanEntry* sub = Allocate(arena, size_t{1} << subDepth[prefix], clear);
		if (sub == nullptr)
			return HuffmanBuild::NoRoom;
		table[prefix] = HuffmanEntry{static_cast<uint8_t>(root), static_cast<uint8_t>(kKindLink | subDepth[prefix]),
		                             static_cast<uint16_t>(sub - table)};
	}

	// Pass two: every longer code fills each slot of its sub-table whose low
	// bits are the code's bits after the root prefix.
	for (uint32_t i = rootCodes; i < codeCount; ++i)
	{
		uint32_t symbol = sorted[i];
		uint32_t length = lengths[symbol];
		uint32_t reversed = ReverseBits(nextCode[length]++, length);
		const HuffmanEntry& link = table[reversed & rootMask];
		HuffmanEntry* sub = table + link.value;
		uint32_t subSize = 1u << EntryCount(link);
		uint32_t subLength = length - root;
		const uint32_t entry = MakeEntry(symbols, symbol, subLength);
		for (uint32_t slot = reversed >> root; slot < subSize; slot += 1u << subLength)
			StoreEntryWord(sub + slot, entry);
	}

	if (pairLiterals)
		PairLiterals(table, root, sorted, rootCodes, lengths, firstCode);
	out = HuffmanTable{table, root};
	return HuffmanBuild::Ok;
}

const FixedHuffmanTables& GetFixedHuffmanTables()
{
	struct Storage
	{
		HuffmanEntry entries[1024];
		FixedHuffmanTables tables;

		Storage()
		{
			HuffmanArena arena{entries, sizeof entries / sizeof entries[0], 0};
			uint8_t lengths[288 + 32];
			for (uint32_t symbol = 0; symbol < 288; ++symbol)
				lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
			for (uint32_t symbol = 0; symbol < 32; ++symbol)
				lengths[288 + symbol] = 5;
			// Symbols 286, 287 and distances 30, 31 have codes but no
			// meaning: their entries decode as invalid.
			BuildHuffmanTable(arena, lengths, 288, kLiteralLengthSymbols, 9, false, true, tables.literals);
			BuildHuffmanTable(arena, lengths + 288, 32, kDistanceSymbols, 5, false, false, tables.distances);
		}
	};
	static const Storage storage;
	return storage.tables;
}

} // namespace File
