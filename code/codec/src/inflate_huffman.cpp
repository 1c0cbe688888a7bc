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
constexpr uint32_t kMaxRootBits = 10;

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

HuffmanEntry MakeEntry(const HuffmanSymbols& symbols, uint32_t symbol, uint32_t bits)
{
	const auto codeBits = static_cast<uint8_t>(bits);
	if (symbol < symbols.simpleCount)
	{
		const uint8_t kind = symbol == 256 ? kKindEndOfBlock : kKindSingleLiteral;
		return HuffmanEntry{codeBits, static_cast<uint8_t>(kind | codeBits), static_cast<uint16_t>(symbol)};
	}
	if (symbol - symbols.simpleCount < symbols.baseCount)
	{
		const uint32_t index = symbol - symbols.simpleCount;
		return HuffmanEntry{static_cast<uint8_t>(codeBits + symbols.extra[index]),
		                    static_cast<uint8_t>(kKindBase | codeBits), symbols.base[index]};
	}
	return HuffmanEntry{codeBits, kKindInvalid, 0};
}

// Lets each root entry of a literal whose code leaves room in the root index
// for a whole second literal code decode both: the second is the entry the
// remaining index bits select. Slots go from the top down, so the entry read
// for the second literal is always still a single one.
void PairLiterals(HuffmanEntry* table, uint32_t root)
{
	for (uint32_t slot = 1u << root; slot-- > 0;)
	{
		const HuffmanEntry first = table[slot];
		if (!IsLiteral(first) || first.bits >= root)
			continue;
		const HuffmanEntry second = table[slot >> first.bits];
		if (!IsLiteral(second) || IsLiteralPair(second) || second.bits > root - first.bits)
			continue;
		table[slot] = HuffmanEntry{static_cast<uint8_t>(first.bits + second.bits),
		                           static_cast<uint8_t>(kKindLiteralPair | EntryCount(first)),
		                           static_cast<uint16_t>(first.value | second.value << 8)};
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
	// the two passes below write every slot of the root and sub-tables; only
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

	// Pass one: the depth of the sub-table under each root prefix is set by
	// the longest code that starts with that prefix.
	uint8_t subDepth[1u << kMaxRootBits] = {};
	uint32_t codes[kMaxCodeBits + 2];
	for (uint32_t length = 1; length <= kMaxCodeBits; ++length)
		codes[length] = nextCode[length];
	for (uint32_t i = 0; i < codeCount; ++i)
	{
		uint32_t length = lengths[sorted[i]];
		if (length <= root)
			continue;
		uint32_t reversed = ReverseBits(codes[length]++, length);
		uint32_t prefix = reversed & rootMask;
		if (subDepth[prefix] < length - root)
			subDepth[prefix] = static_cast<uint8_t>(length - root);
	}
	// Sub-tables are laid out in prefix order; most prefixes have none, so
	// the depths are scanned eight at a time.
	for (uint32_t prefix = 0; prefix < rootSize; ++prefix)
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

	// Pass two: every code fills each slot whose low bits are the code.
	for (uint32_t i = 0; i < codeCount; ++i)
	{
		uint32_t symbol = sorted[i];
		uint32_t length = lengths[symbol];
		uint32_t reversed = ReverseBits(nextCode[length]++, length);
		if (length <= root)
		{
			HuffmanEntry entry = MakeEntry(symbols, symbol, length);
			for (uint32_t slot = reversed; slot < rootSize; slot += 1u << length)
				table[slot] = entry;
		}
		else
		{
			const HuffmanEntry& link = table[reversed & rootMask];
			HuffmanEntry* sub = table + link.value;
			uint32_t subSize = 1u << EntryCount(link);
			uint32_t subLength = length - root;
			HuffmanEntry entry = MakeEntry(symbols, symbol, subLength);
			for (uint32_t slot = reversed >> root; slot < subSize; slot += 1u << subLength)
				sub[slot] = entry;
		}
	}

	if (pairLiterals)
		PairLiterals(table, root);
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
