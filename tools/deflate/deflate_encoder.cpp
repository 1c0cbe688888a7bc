#include "deflate_encoder.h"

#include <algorithm>
#include <array>
#include <functional>
#include <queue>
#include <utility>

#include "codec/deflate_tables.h"

namespace Deflate
{

namespace
{

using namespace File::DeflateTables;

constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kHashBits = 15;
constexpr uint32_t kEndOfBlock = 256;
constexpr size_t kMaxStoredLength = 65535;

// One LZ77 step: a literal (distance 0) or a match.
struct Symbol
{
	uint16_t lengthOrLiteral;
	uint16_t distance;
};

class BitWriter
{
public:
	explicit BitWriter(std::vector<uint8_t>& out) : m_out(out) {}

	void Put(uint32_t value, uint32_t bits)
	{
		m_buffer |= static_cast<uint64_t>(value) << m_count;
		m_count += bits;
		while (m_count >= 8)
		{
			m_out.push_back(static_cast<uint8_t>(m_buffer));
			m_buffer >>= 8;
			m_count -= 8;
		}
	}

	// Huffman codes go out most significant bit first.
	void PutCode(uint32_t code, uint32_t length)
	{
		uint32_t reversed = 0;
		for (uint32_t i = 0; i < length; ++i)
			reversed |= ((code >> i) & 1u) << (length - 1 - i);
		Put(reversed, length);
	}

	void AlignToByte()
	{
		if (m_count > 0)
			Put(0, 8 - m_count);
	}

	size_t BitPosition() const { return m_out.size() * 8 + m_count; }

private:
	std::vector<uint8_t>& m_out;
	uint64_t m_buffer = 0;
	uint32_t m_count = 0;
};

uint32_t LengthCode(uint32_t length)
{
	uint32_t code = 28;
	while (kLengthBase[code] > length)
		--code;
	return code;
}

uint32_t DistanceCode(uint32_t distance)
{
	uint32_t code = 29;
	while (kDistanceBase[code] > distance)
		--code;
	return code;
}

// Huffman code lengths no longer than `limit`. When the optimal tree is too
// deep the frequencies are flattened and the tree rebuilt; all-equal weights
// give a balanced tree, so this ends.
std::vector<uint8_t> BuildLengths(std::vector<uint32_t> frequency, uint32_t limit)
{
	const size_t count = frequency.size();
	std::vector<uint8_t> lengths(count, 0);
	for (;;)
	{
		using Node = std::pair<uint64_t, int32_t>;
		std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
		std::vector<int32_t> parent;
		for (size_t symbol = 0; symbol < count; ++symbol)
			if (frequency[symbol] != 0)
			{
				queue.push({frequency[symbol], static_cast<int32_t>(parent.size())});
				parent.push_back(-1);
			}
		if (parent.empty())
			return lengths;
		if (parent.size() == 1)
		{
			for (size_t symbol = 0; symbol < count; ++symbol)
				lengths[symbol] = frequency[symbol] != 0 ? 1 : 0;
			return lengths;
		}
		const size_t leaves = parent.size();
		while (queue.size() > 1)
		{
			Node a = queue.top();
			queue.pop();
			Node b = queue.top();
			queue.pop();
			int32_t node = static_cast<int32_t>(parent.size());
			parent.push_back(-1);
			parent[a.second] = node;
			parent[b.second] = node;
			queue.push({a.first + b.first, node});
		}
		std::vector<uint32_t> depth(parent.size(), 0);
		for (size_t node = parent.size() - 1; node-- > 0;)
			depth[node] = depth[parent[node]] + 1;
		uint32_t deepest = 0;
		for (size_t leaf = 0; leaf < leaves; ++leaf)
			deepest = std::max(deepest, depth[leaf]);
		if (deepest <= limit)
		{
			size_t leaf = 0;
			for (size_t symbol = 0; symbol < count; ++symbol)
				if (frequency[symbol] != 0)
					lengths[symbol] = static_cast<uint8_t>(depth[leaf++]);
			return lengths;
		}
		for (uint32_t& f : frequency)
			if (f != 0)
				f = (f + 1) / 2;
	}
}

std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths)
{
	uint32_t lengthCount[16] = {};
	for (uint8_t length : lengths)
		++lengthCount[length];
	lengthCount[0] = 0;
	uint32_t next[16] = {};
	uint32_t code = 0;
	for (uint32_t length = 1; length < 16; ++length)
	{
		code = (code + lengthCount[length - 1]) << 1;
		next[length] = code;
	}
	std::vector<uint32_t> codes(lengths.size(), 0);
	for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
		if (lengths[symbol] != 0)
			codes[symbol] = next[lengths[symbol]]++;
	return codes;
}

// A decoder accepts only complete codes (or a single one-bit code); two used
// symbols always make a complete code.
void UseAtLeastTwo(std::vector<uint32_t>& frequency)
{
	size_t used = static_cast<size_t>(std::count_if(frequency.begin(), frequency.end(), [](uint32_t f) { return f; }));
	for (size_t symbol = 0; used < 2 && symbol < frequency.size(); ++symbol)
		if (frequency[symbol] == 0)
		{
			frequency[symbol] = 1;
			++used;
		}
}

struct Code
{
	std::vector<uint8_t> lengths;
	std::vector<uint32_t> codes;
};

Code MakeCode(std::vector<uint32_t> frequency, uint32_t limit)
{
	Code code;
	code.lengths = BuildLengths(std::move(frequency), limit);
	code.codes = CanonicalCodes(code.lengths);
	return code;
}

const Code& FixedLiteralCode()
{
	static const Code code = []
	{
		Code fixed;
		fixed.lengths.resize(288);
		for (size_t symbol = 0; symbol < 288; ++symbol)
			fixed.lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
		fixed.codes = CanonicalCodes(fixed.lengths);
		return fixed;
	}();
	return code;
}

const Code& FixedDistanceCode()
{
	static const Code code = []
	{
		Code fixed;
		fixed.lengths.assign(30, 5);
		fixed.codes = CanonicalCodes(fixed.lengths);
		return fixed;
	}();
	return code;
}

// Run-length form of the code lengths of both alphabets: 0..15 as is, 16
// repeats the previous length, 17 and 18 give runs of zeros. Each entry is
// {symbol, extra bits value}.
std::vector<std::pair<uint8_t, uint8_t>> RunLengths(const std::vector<uint8_t>& lengths)
{
	std::vector<std::pair<uint8_t, uint8_t>> runs;
	size_t i = 0;
	while (i < lengths.size())
	{
		uint8_t value = lengths[i];
		size_t run = 1;
		while (i + run < lengths.size() && lengths[i + run] == value)
			++run;
		size_t left = run;
		if (value == 0)
		{
			while (left >= 11)
			{
				size_t take = std::min<size_t>(left, 138);
				runs.push_back({18, static_cast<uint8_t>(take - 11)});
				left -= take;
			}
			if (left >= 3)
			{
				runs.push_back({17, static_cast<uint8_t>(left - 3)});
				left = 0;
			}
		}
		else
		{
			runs.push_back({value, 0});
			--left;
			while (left >= 3)
			{
				size_t take = std::min<size_t>(left, 6);
				runs.push_back({16, static_cast<uint8_t>(take - 3)});
				left -= take;
			}
		}
		while (left-- > 0)
			runs.push_back({value, 0});
		i += run;
	}
	return runs;
}

class Matcher
{
public:
	Matcher(std::span<const uint8_t> data, int level) : m_data(data)
	{
		static constexpr uint32_t kChains[10] = {0, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
		// A match this long ends the search.
		static constexpr uint32_t kNiceLengths[10] = {0, 8, 16, 32, 64, 128, 128, 258, 258, 258};
		m_maxChain = kChains[std::clamp(level, 0, 9)];
		m_niceLength = kNiceLengths[std::clamp(level, 0, 9)];
		m_lazy = level >= 4;
		m_head.assign(size_t{1} << kHashBits, -1);
		m_previous.assign(kWindowSize, -1);
	}

	// Appends the symbols that cover [start, end) of the input.
	void Run(size_t start, size_t end, std::vector<Symbol>& symbols)
	{
		size_t position = start;
		while (position < end)
		{
			auto [length, distance] = FindMatch(position, end);
			if (length >= kMinMatch && m_lazy && position + 1 < end)
			{
				Insert(position);
				auto [nextLength, nextDistance] = FindMatch(position + 1, end);
				if (nextLength > length)
				{
					symbols.push_back({m_data[position], 0});
					++position;
					length = nextLength;
					distance = nextDistance;
				}
				else
				{
					symbols.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
					for (size_t i = 1; i < length; ++i)
						Insert(position + i);
					position += length;
					continue;
				}
			}
			if (length >= kMinMatch)
			{
				symbols.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
				for (size_t i = 0; i < length; ++i)
					Insert(position + i);
				position += length;
			}
			else
			{
				symbols.push_back({m_data[position], 0});
				Insert(position);
				++position;
			}
		}
	}

private:
	uint32_t Hash(size_t position) const
	{
		uint32_t value = static_cast<uint32_t>(m_data[position]) | static_cast<uint32_t>(m_data[position + 1]) << 8 |
		                 static_cast<uint32_t>(m_data[position + 2]) << 16;
		return (value * 2654435761u) >> (32 - kHashBits);
	}

	// Idempotent for a position already inserted: the lazy step inserts the
	// position it looked at before the greedy step would.
	void Insert(size_t position)
	{
		if (position + kMinMatch > m_data.size() || static_cast<int64_t>(position) <= m_lastInserted)
			return;
		uint32_t hash = Hash(position);
		m_previous[position % kWindowSize] = m_head[hash];
		m_head[hash] = static_cast<int64_t>(position);
		m_lastInserted = static_cast<int64_t>(position);
	}

	std::pair<size_t, size_t> FindMatch(size_t position, size_t end)
	{
		if (m_maxChain == 0 || position + kMinMatch > end)
			return {0, 0};
		const size_t limit = std::min<size_t>(kMaxMatch, end - position);
		const size_t nice = std::min<size_t>(m_niceLength, limit);
		const uint8_t* data = m_data.data();
		size_t bestLength = 0;
		size_t bestDistance = 0;
		int64_t candidate = m_head[Hash(position)];
		for (uint32_t chain = 0; chain < m_maxChain && candidate >= 0; ++chain)
		{
			size_t from = static_cast<size_t>(candidate);
			if (from >= position || position - from > kWindowSize)
				break;
			// Only a longer match matters: check the byte that would make it
			// longer before comparing from the start.
			if (bestLength == 0 || (bestLength < limit && data[from + bestLength] == data[position + bestLength]))
			{
				size_t length = 0;
				while (length < limit && data[from + length] == data[position + length])
					++length;
				if (length > bestLength)
				{
					bestLength = length;
					bestDistance = position - from;
					if (length >= nice)
						break;
				}
			}
			int64_t next = m_previous[from % kWindowSize];
			if (next >= candidate)
				break;
			candidate = next;
		}
		if (bestLength < kMinMatch)
			return {0, 0};
		return {bestLength, bestDistance};
	}

	std::span<const uint8_t> m_data;
	uint32_t m_maxChain = 0;
	uint32_t m_niceLength = 0;
	bool m_lazy = false;
	std::vector<int64_t> m_head;
	std::vector<int64_t> m_previous;
	int64_t m_lastInserted = -1;
};

struct BlockPlan
{
	std::vector<uint32_t> literalFrequency = std::vector<uint32_t>(286, 0);
	std::vector<uint32_t> distanceFrequency = std::vector<uint32_t>(30, 0);
	uint64_t extraBits = 0;
};

BlockPlan Plan(const std::vector<Symbol>& symbols)
{
	BlockPlan plan;
	for (const Symbol& symbol : symbols)
	{
		if (symbol.distance == 0)
		{
			++plan.literalFrequency[symbol.lengthOrLiteral];
			continue;
		}
		uint32_t lengthCode = LengthCode(symbol.lengthOrLiteral);
		uint32_t distanceCode = DistanceCode(symbol.distance);
		++plan.literalFrequency[257 + lengthCode];
		++plan.distanceFrequency[distanceCode];
		plan.extraBits += kLengthExtra[lengthCode] + kDistanceExtra[distanceCode];
	}
	++plan.literalFrequency[kEndOfBlock];
	return plan;
}

uint64_t CodedBits(const BlockPlan& plan, const Code& literals, const Code& distances)
{
	uint64_t bits = plan.extraBits;
	for (size_t symbol = 0; symbol < plan.literalFrequency.size(); ++symbol)
		bits += uint64_t{plan.literalFrequency[symbol]} * literals.lengths[symbol];
	for (size_t symbol = 0; symbol < plan.distanceFrequency.size(); ++symbol)
		bits += uint64_t{plan.distanceFrequency[symbol]} * distances.lengths[symbol];
	return bits;
}

struct DynamicHeader
{
	Code literals;
	Code distances;
	Code codeLengths;
	std::vector<std::pair<uint8_t, uint8_t>> runs;
	uint32_t literalCount;
	uint32_t distanceCount;
	uint32_t codeLengthCount;

	uint64_t Bits() const
	{
		uint64_t bits = 5 + 5 + 4 + 3 * uint64_t{codeLengthCount};
		for (auto [symbol, extra] : runs)
			bits += codeLengths.lengths[symbol] + (symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0);
		return bits;
	}
};

DynamicHeader MakeDynamicHeader(const BlockPlan& plan)
{
	DynamicHeader header;
	std::vector<uint32_t> literalFrequency = plan.literalFrequency;
	std::vector<uint32_t> distanceFrequency = plan.distanceFrequency;
	UseAtLeastTwo(literalFrequency);
	UseAtLeastTwo(distanceFrequency);
	header.literals = MakeCode(literalFrequency, 15);
	header.distances = MakeCode(distanceFrequency, 15);

	header.literalCount = 286;
	while (header.literalCount > 257 && header.literals.lengths[header.literalCount - 1] == 0)
		--header.literalCount;
	header.distanceCount = 30;
	while (header.distanceCount > 1 && header.distances.lengths[header.distanceCount - 1] == 0)
		--header.distanceCount;

	std::vector<uint8_t> all(header.literals.lengths.begin(), header.literals.lengths.begin() + header.literalCount);
	all.insert(all.end(), header.distances.lengths.begin(), header.distances.lengths.begin() + header.distanceCount);
	header.runs = RunLengths(all);

	std::vector<uint32_t> codeLengthFrequency(19, 0);
	for (auto [symbol, extra] : header.runs)
		++codeLengthFrequency[symbol];
	UseAtLeastTwo(codeLengthFrequency);
	header.codeLengths = MakeCode(codeLengthFrequency, 7);
	header.codeLengthCount = 19;
	while (header.codeLengthCount > 4 && header.codeLengths.lengths[kCodeLengthOrder[header.codeLengthCount - 1]] == 0)
		--header.codeLengthCount;
	return header;
}

void WriteSymbols(BitWriter& out, const std::vector<Symbol>& symbols, const Code& literals, const Code& distances)
{
	for (const Symbol& symbol : symbols)
	{
		if (symbol.distance == 0)
		{
			out.PutCode(literals.codes[symbol.lengthOrLiteral], literals.lengths[symbol.lengthOrLiteral]);
			continue;
		}
		uint32_t lengthCode = LengthCode(symbol.lengthOrLiteral);
		out.PutCode(literals.codes[257 + lengthCode], literals.lengths[257 + lengthCode]);
		out.Put(symbol.lengthOrLiteral - kLengthBase[lengthCode], kLengthExtra[lengthCode]);
		uint32_t distanceCode = DistanceCode(symbol.distance);
		out.PutCode(distances.codes[distanceCode], distances.lengths[distanceCode]);
		out.Put(symbol.distance - kDistanceBase[distanceCode], kDistanceExtra[distanceCode]);
	}
	out.PutCode(literals.codes[kEndOfBlock], literals.lengths[kEndOfBlock]);
}

void WriteStored(BitWriter& out, std::span<const uint8_t> bytes, bool last, std::vector<uint8_t>& stream)
{
	size_t offset = 0;
	do
	{
		size_t length = std::min(kMaxStoredLength, bytes.size() - offset);
		bool final = last && offset + length == bytes.size();
		out.Put(final ? 1 : 0, 1);
		out.Put(0, 2);
		out.AlignToByte();
		out.Put(static_cast<uint32_t>(length), 16);
		out.Put(static_cast<uint32_t>(length) ^ 0xFFFFu, 16);
		stream.insert(stream.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
		              bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
		offset += length;
	} while (offset < bytes.size());
}

void WriteDynamic(BitWriter& out, const DynamicHeader& header, const std::vector<Symbol>& symbols, bool last)
{
	out.Put(last ? 1 : 0, 1);
	out.Put(2, 2);
	out.Put(header.literalCount - 257, 5);
	out.Put(header.distanceCount - 1, 5);
	out.Put(header.codeLengthCount - 4, 4);
	for (uint32_t i = 0; i < header.codeLengthCount; ++i)
		out.Put(header.codeLengths.lengths[kCodeLengthOrder[i]], 3);
	for (auto [symbol, extra] : header.runs)
	{
		out.PutCode(header.codeLengths.codes[symbol], header.codeLengths.lengths[symbol]);
		if (symbol == 16)
			out.Put(extra, 2);
		else if (symbol == 17)
			out.Put(extra, 3);
		else if (symbol == 18)
			out.Put(extra, 7);
	}
	WriteSymbols(out, symbols, header.literals, header.distances);
}

} // namespace

std::vector<uint8_t> Encode(std::span<const uint8_t> data, const EncodeOptions& options)
{
	std::vector<uint8_t> stream;
	BitWriter out(stream);
	const size_t blockSize = std::max<size_t>(options.blockSize, 1);
	const int level = options.mode == BlockMode::Stored ? 0 : options.level;
	Matcher matcher(data, level);
	std::vector<Symbol> symbols;

	size_t start = 0;
	do
	{
		size_t end = std::min(data.size(), start + blockSize);
		bool last = end == data.size();
		std::span<const uint8_t> bytes = data.subspan(start, end - start);

		BlockMode mode = options.mode;
		if (mode == BlockMode::Auto && level == 0)
			mode = bytes.empty() ? BlockMode::Fixed : BlockMode::Stored;
		if (mode == BlockMode::Stored)
		{
			WriteStored(out, bytes, last, stream);
			start = end;
			continue;
		}

		symbols.clear();
		matcher.Run(start, end, symbols);
		BlockPlan plan = Plan(symbols);
		const Code& fixedLiterals = FixedLiteralCode();
		const Code& fixedDistances = FixedDistanceCode();
		if (mode == BlockMode::Auto)
		{
			DynamicHeader header = MakeDynamicHeader(plan);
			uint64_t fixedBits = 3 + CodedBits(plan, fixedLiterals, fixedDistances);
			uint64_t dynamicBits = 3 + header.Bits() + CodedBits(plan, header.literals, header.distances);
			uint64_t storedBits = (bytes.size() / kMaxStoredLength + 1) * (3 + 7 + 32) + bytes.size() * 8;
			if (storedBits < fixedBits && storedBits < dynamicBits)
			{
				WriteStored(out, bytes, last, stream);
			}
			else if (dynamicBits < fixedBits)
			{
				WriteDynamic(out, header, symbols, last);
			}
			else
			{
				out.Put(last ? 1 : 0, 1);
				out.Put(1, 2);
				WriteSymbols(out, symbols, fixedLiterals, fixedDistances);
			}
		}
		else if (mode == BlockMode::Fixed)
		{
			out.Put(last ? 1 : 0, 1);
			out.Put(1, 2);
			WriteSymbols(out, symbols, fixedLiterals, fixedDistances);
		}
		else
		{
			WriteDynamic(out, MakeDynamicHeader(plan), symbols, last);
		}
		start = end;
	} while (start < data.size());
	out.AlignToByte();
	return stream;
}

} // namespace Deflate
