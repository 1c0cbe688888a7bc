// Raw DEFLATE decoding. While the destination has room, output is written
// straight into it and matches copy from it; near its end, and for stored
// blocks, decoding continues in a 64 KB ring window that is flushed to the
// destination in 32 KB pieces. Back-references reach at most 32 KB back, so
// the other half of the ring is free room: the match copier may write up to
// 15 bytes past a match without touching live history. In the direct mode a
// fast loop (inflate_fast_loop.cpp) decodes whole runs of symbols while the
// input and the output both have ample room; the exact loop here takes the
// symbols near either end.
#include "codec/inflate.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "codec/deflate_tables.h"
#include "inflate_context.h"
#include "inflate_fast_loop.h"
#include "inflate_huffman.h"

namespace File
{

namespace
{

using DeflateTables::kCodeLengthOrder;

constexpr uint32_t kLiteralRootBits = 11;
constexpr uint32_t kDistanceRootBits = 8;
constexpr uint32_t kCodeLengthRootBits = 7;
constexpr size_t kCopyChunk = 16;

bool RangesOverlap(const void* a, size_t aSize, const void* b, size_t bSize)
{
	auto aStart = reinterpret_cast<uintptr_t>(a);
	auto bStart = reinterpret_cast<uintptr_t>(b);
	return aSize != 0 && bSize != 0 && aStart < bStart + bSize && bStart < aStart + aSize;
}

InflateStatus ToStatus(HuffmanBuild build)
{
	switch (build)
	{
	case HuffmanBuild::Ok:
		return InflateStatus::Ok;
	case HuffmanBuild::OverSubscribed:
		return InflateStatus::InvalidBlock;
	case HuffmanBuild::Incomplete:
	case HuffmanBuild::NoRoom:
		break;
	}
	return InflateStatus::InvalidData;
}

// Moves the unread input out of the way of output about to be written to
// [target, target + count). The remainder goes to the save area, or to a heap
// copy when it is larger than the save area.
InflateStatus SaveUnreadInput(CInflateContext& c, const uint8_t* target, size_t count)
{
	BitReader& bits = c.bits;
	const uint8_t* unread = bits.input + bits.position;
	size_t remaining = bits.size - bits.position;
	if (!RangesOverlap(unread, remaining, target, count))
		return InflateStatus::Ok;
	uint8_t* copy = c.saveArea;
	if (remaining > kInflateSaveAreaSize)
	{
		copy = new (std::nothrow) uint8_t[remaining];
		if (copy == nullptr)
			return InflateStatus::OutOfMemory;
		c.inputCopy = copy;
	}
	std::memcpy(copy, unread, remaining);
	bits.input = copy;
	bits.position = 0;
	bits.size = remaining;
	c.overlap = false;
	return InflateStatus::Ok;
}

// Copies `count` window bytes (starting at the flushed boundary) to the
// destination. The output never grows past the destination's size.
InflateStatus FlushWindow(CInflateContext& c, size_t count)
{
	if (count == 0)
		return InflateStatus::Ok;
	if (count > c.destinationSize - c.outputCount)
		return InflateStatus::OutputTooLarge;
	uint8_t* target = c.destination + c.outputCount;
	if (c.overlap)
	{
		InflateStatus saved = SaveUnreadInput(c, target, count);
		if (saved != InflateStatus::Ok)
			return saved;
	}
	std::memcpy(target, c.window + (c.outputCount & kInflateWindowMask), count);
	c.outputCount += count;
	return InflateStatus::Ok;
}

InflateStatus FlushFullPieces(CInflateContext& c)
{
	while (c.produced - c.outputCount >= kInflateFlushSize)
	{
		InflateStatus status = FlushWindow(c, kInflateFlushSize);
		if (status != InflateStatus::Ok)
			return status;
	}
	return InflateStatus::Ok;
}

// Copies `length` bytes forward from `in` to `out`, where `in` holds bytes written `distance` before `out` (or, in
// the window's ring, lies past it) and kCopyChunk bytes past `out + length` are free to write: the copy works in
// whole pieces and may write past the end.
inline void CopyForward(uint8_t* out, const uint8_t* in, size_t distance, size_t length)
{
	uint8_t* const end = out + length;
	if (distance >= kCopyChunk)
	{
		// Each chunk reads bytes written before it: distance >= chunk.
		do
		{
			std::memcpy(out, in, kCopyChunk);
			out += kCopyChunk;
			in += kCopyChunk;
		} while (out < end);
	}
	else if (distance >= 8)
	{
		do
		{
			std::memcpy(out, in, 8);
			out += 8;
			in += 8;
		} while (out < end);
	}
	else if (distance == 1)
	{
		// A run of one byte, stored eight at a time.
		const uint64_t run = uint64_t{0x0101010101010101} * *in;
		do
		{
			std::memcpy(out, &run, 8);
			out += 8;
		} while (out < end);
	}
	else
	{
		// Short periods repeat byte by byte.
		do
			*out++ = *in++;
		while (out < end);
	}
}

// Copies a match of `length` bytes from `distance` back; distance is at most
// the output produced so far.
inline void CopyMatch(uint8_t* window, size_t produced, size_t distance, size_t length)
{
	size_t to = produced & kInflateWindowMask;
	size_t from = (produced - distance) & kInflateWindowMask;
	if (to + length + kCopyChunk <= kInflateWindowSize && from + length + kCopyChunk <= kInflateWindowSize)
	{
		CopyForward(window + to, window + from, distance, length);
		return;
	}
	for (size_t i = 0; i < length; ++i)
		window[(to + i) & kInflateWindowMask] = window[(from + i) & kInflateWindowMask];
}

InflateStatus InflateCodes(CInflateContext& c, const HuffmanTable& literals, const HuffmanTable& distances)
{
	BitReader bits = c.bits;
	size_t produced = c.produced;
	uint8_t* const window = c.window;
	const HuffmanEntry* const literalRoot = literals.root;
	const HuffmanEntry* const distanceRoot = distances.root;
	const uint32_t literalBits = literals.rootBits;
	const uint32_t distanceBits = distances.rootBits;
	// Kept in a local: window stores may alias the context as far as the
	// compiler knows.
	size_t flushAt = c.outputCount + kInflateFlushSize;
	InflateStatus status = InflateStatus::Ok;

	for (;;)
	{
		bits.Refill();
		HuffmanEntry entry = literalRoot[bits.Peek(literalBits)];
		if (IsLink(entry))
		{
			bits.Drop(entry.bits);
			entry = literalRoot[entry.value + bits.Peek(EntryCount(entry))];
		}

		if (IsLiteral(entry))
		{
			bits.Drop(entry.bits);
			window[produced & kInflateWindowMask] = static_cast<uint8_t>(entry.value);
			++produced;
			if (IsLiteralPair(entry))
			{
				window[produced & kInflateWindowMask] = static_cast<uint8_t>(entry.value >> 8);
				++produced;
			}
			else if (bits.count >= literalBits)
			{
				// Literals come in runs; a refill leaves room for a second
				// root-level code.
				entry = literalRoot[bits.Peek(literalBits)];
				if (IsLiteral(entry))
				{
					bits.Drop(EntryCount(entry));
					window[produced & kInflateWindowMask] = static_cast<uint8_t>(entry.value);
					++produced;
				}
			}
		}
		else if (IsBase(entry))
		{
			uint32_t length = bits.TakeBase(entry);
			entry = distanceRoot[bits.Peek(distanceBits)];
			if (IsLink(entry))
			{
				bits.Drop(entry.bits);
				entry = distanceRoot[entry.value + bits.Peek(EntryCount(entry))];
			}
			if (!IsBase(entry))
			{
				status = InflateStatus::InvalidData;
				break;
			}
			size_t distance = bits.TakeBase(entry);
			if (distance > produced)
			{
				// Reaching before the start of the output would expose stale
				// window bytes of an earlier inflation.
				status = InflateStatus::InvalidData;
				break;
			}
			CopyMatch(window, produced, distance, length);
			produced += length;
		}
		else if (IsEndOfBlock(entry))
		{
			bits.Drop(entry.bits);
			break;
		}
		else
		{
			status = InflateStatus::InvalidData;
			break;
		}

		if (produced >= flushAt)
		{
			if (bits.Overran())
			{
				status = InflateStatus::Truncated;
				break;
			}
			c.bits = bits;
			c.produced = produced;
			status = FlushFullPieces(c);
			if (status != InflateStatus::Ok)
				return status;
			bits = c.bits;
			flushAt = c.outputCount + kInflateFlushSize;
		}
	}

	c.bits = bits;
	c.produced = produced;
	if (status == InflateStatus::Ok && bits.Overran())
		status = InflateStatus::Truncated;
	return status;
}

// Room a direct match copy may need past the output position: the longest
// match plus the chunk the copier may write past its end.
constexpr size_t kDirectMargin = 258 + 2 * kCopyChunk;
static_assert(kFastLoopOutput <= kDirectMargin);

// The end of the destination room the decoder may write into directly: the
// destination's end, or the first unread input byte when the unread input
// lies ahead in the destination (bytes at and after the reader's position
// are read again by the next refill). Equal to `out` when unread input
// straddles it.
uint8_t* DirectLimit(const CInflateContext& c, uint8_t* out)
{
	uint8_t* const end = c.destination + c.destinationSize;
	if (!c.overlap)
		return end;
	const auto at = reinterpret_cast<uintptr_t>(out);
	const auto unread = reinterpret_cast<uintptr_t>(c.bits.input + c.bits.position);
	const auto unreadEnd = reinterpret_cast<uintptr_t>(c.bits.input + c.bits.size);
	if (unreadEnd <= at || unread == unreadEnd)
		return end;
	if (unread < at)
		return out;
	if (unread >= reinterpret_cast<uintptr_t>(end))
		return end;
	return out + (unread - at);
}

// Hands decoding over to the window: the history the window path needs (the
// last 32 KB, and everything not yet counted as flushed) is copied into the
// ring at its usual place.
void LeaveDirectMode(CInflateContext& c)
{
	if (!c.direct)
		return;
	c.direct = false;
	size_t from = c.produced > kInflateFlushSize ? c.produced - kInflateFlushSize : 0;
	if (c.outputCount < from)
		from = c.outputCount;
	// At most 64 KB: the ring takes it in at most two pieces.
	while (from < c.produced)
	{
		const size_t at = from & kInflateWindowMask;
		size_t piece = c.produced - from;
		if (piece > kInflateWindowSize - at)
			piece = kInflateWindowSize - at;
		std::memcpy(c.window + at, c.destination + from, piece);
		from += piece;
	}
}

// Copies a match straight in the destination: `distance` is at most the
// output so far, and kDirectMargin bytes from `out` are free to write.
inline void CopyMatchDirect(uint8_t* out, size_t distance, size_t length)
{
	CopyForward(out, out - distance, distance, length);
}

// InflateCodes writing straight into the destination while kDirectMargin
// bytes of room remain; the window path finishes the block past that. Every
// status and `outputCount` follow the window path's exactly.
InflateStatus InflateCodesDirect(CInflateContext& c, const HuffmanTable& literals, const HuffmanTable& distances)
{
	BitReader bits = c.bits;
	uint8_t* const begin = c.destination;
	uint8_t* out = begin + c.produced;
	uint8_t* safeEnd = out;
	// The nearer of safeEnd and the next point where the window path would
	// flush: one compare per symbol covers both.
	uint8_t* checkAt = out;
	const HuffmanEntry* const literalRoot = literals.root;
	const HuffmanEntry* const distanceRoot = distances.root;
	const uint32_t literalBits = literals.rootBits;
	const uint32_t distanceBits = distances.rootBits;
	size_t outputCount = c.outputCount;
	size_t flushAt = outputCount + kInflateFlushSize;
	InflateStatus status = InflateStatus::Ok;

	// Where the window path would flush its full pieces, after a symbol;
	// false when the stream ran out before that.
	auto passFlushPoint = [&]
	{
		const auto produced = static_cast<size_t>(out - begin);
		if (produced < flushAt)
			return true;
		if (bits.Overran())
			return false;
		outputCount = produced / kInflateFlushSize * kInflateFlushSize;
		flushAt = outputCount + kInflateFlushSize;
		return true;
	};

	// The next literal/length entry is looked up ahead, before the refill
	// where enough bits are left, so that the lookup does not wait for the
	// refill's load. At the loop's top at least 56 bits are buffered.
	bits.Refill();
	HuffmanEntry entry = literalRoot[bits.Peek(literalBits)];
	for (;;)
	{
		if (out >= checkAt) [[unlikely]]
		{
			if (!passFlushPoint())
			{
				status = InflateStatus::Truncated;
				break;
			}
			if (out >= safeEnd)
			{
				c.bits = bits;
				uint8_t* limit = DirectLimit(c, out);
				if (static_cast<size_t>(limit - out) < kDirectMargin && c.overlap)
				{
					uint8_t* const end = begin + c.destinationSize;
					status = SaveUnreadInput(c, out, static_cast<size_t>(end - out));
					if (status != InflateStatus::Ok)
						break;
					bits = c.bits;
					limit = DirectLimit(c, out);
				}
				if (static_cast<size_t>(limit - out) < kDirectMargin)
				{
					c.produced = static_cast<size_t>(out - begin);
					c.outputCount = outputCount;
					LeaveDirectMode(c);
					return InflateCodes(c, literals, distances);
				}
				safeEnd = limit - kDirectMargin;
			}
			checkAt = safeEnd;
			if (flushAt < static_cast<size_t>(safeEnd - begin))
				checkAt = begin + flushAt;
		}

		if (bits.size - bits.position >= kFastLoopInput)
		{
			// The fast loop never consumes bits past the input's end, so
			// the window path's checks at its flush points cannot fail on
			// its way: its flushes are caught up with at the loop's top.
			FastLoopState state{bits.buffer, bits.count, bits.input + bits.position, out};
			const FastLoopLimits fastLimits{literalRoot,  distanceRoot, literalBits,
			                                distanceBits, begin,        bits.input + (bits.size - kFastLoopInput + 1),
			                                safeEnd};
			const FastLoopStop stop = RunFastLoop(state, fastLimits);
			bits.buffer = state.buffer;
			bits.count = state.count;
			bits.position = static_cast<size_t>(state.input - bits.input);
			out = state.out;
			if (stop != FastLoopStop::Limit)
			{
				passFlushPoint();
				if (stop == FastLoopStop::InvalidData)
					status = InflateStatus::InvalidData;
				break;
			}
			entry = literalRoot[bits.Peek(literalBits)];
			checkAt = out;
			continue;
		}

		if (IsLink(entry)) [[unlikely]]
		{
			bits.Drop(entry.bits);
			entry = literalRoot[entry.value + bits.Peek(EntryCount(entry))];
		}

		if (IsLiteral(entry))
		{
			bits.Drop(entry.bits);
			// Both bytes are stored either way: the margin has room, and a
			// single literal's spare byte is overwritten by what follows.
			out[0] = static_cast<uint8_t>(entry.value);
			out[1] = static_cast<uint8_t>(entry.value >> 8);
			if (IsLiteralPair(entry))
			{
				out += 2;
			}
			else
			{
				++out;
				// The same grouping as the window path: a single literal
				// may be followed by one root-level literal.
				entry = literalRoot[bits.Peek(literalBits)];
				if (IsLiteral(entry) && bits.count >= literalBits)
				{
					bits.Drop(EntryCount(entry));
					*out++ = static_cast<uint8_t>(entry.value);
				}
			}
			// At least 56 - 15 - 11 bits remain: a root lookup needs 11.
			entry = literalRoot[bits.Peek(literalBits)];
			bits.Refill();
		}
		else if (IsBase(entry))
		{
			uint32_t length = bits.TakeBase(entry);
			entry = distanceRoot[bits.Peek(distanceBits)];
			if (IsLink(entry)) [[unlikely]]
			{
				bits.Drop(entry.bits);
				entry = distanceRoot[entry.value + bits.Peek(EntryCount(entry))];
			}
			if (!IsBase(entry)) [[unlikely]]
			{
				status = InflateStatus::InvalidData;
				break;
			}
			size_t distance = bits.TakeBase(entry);
			if (distance > static_cast<size_t>(out - begin)) [[unlikely]]
			{
				status = InflateStatus::InvalidData;
				break;
			}
			CopyMatchDirect(out, distance, length);
			out += length;
			bits.Refill();
			entry = literalRoot[bits.Peek(literalBits)];
		}
		else if (IsEndOfBlock(entry))
		{
			// The window path's check after the previous symbol, which came
			// before this code was read.
			if (!passFlushPoint())
				status = InflateStatus::Truncated;
			bits.Drop(entry.bits);
			break;
		}
		else
		{
			status = InflateStatus::InvalidData;
			break;
		}
	}

	c.bits = bits;
	c.produced = static_cast<size_t>(out - begin);
	c.outputCount = outputCount;
	if (status == InflateStatus::Ok && bits.Overran())
		status = InflateStatus::Truncated;
	return status;
}

InflateStatus InflateStored(CInflateContext& c)
{
	LeaveDirectMode(c);
	BitReader& bits = c.bits;
	bits.Drop(bits.count & 7);
	bits.Refill();
	uint32_t length = bits.Take(16);
	uint32_t lengthComplement = bits.Take(16);
	if (bits.Overran())
		return InflateStatus::Truncated;
	if ((length ^ 0xFFFFu) != lengthComplement)
		return InflateStatus::InvalidData;

	// Whole bytes still buffered come first; padding past the input's end
	// sits above them.
	size_t buffered = bits.count / 8 - bits.overrun;
	while (length > 0 && buffered > 0)
	{
		c.window[c.produced & kInflateWindowMask] = static_cast<uint8_t>(bits.Take(8));
		++c.produced;
		--length;
		--buffered;
	}
	if (length == 0)
		return FlushFullPieces(c);
	if (bits.overrun != 0)
		return InflateStatus::Truncated;
	// The buffer is drained; bits above the count only mirror the next input
	// byte, which is now read directly.
	bits.buffer = 0;
	bits.count = 0;

	while (length > 0)
	{
		InflateStatus status = FlushFullPieces(c);
		if (status != InflateStatus::Ok)
			return status;
		if (bits.size - bits.position < length)
			return InflateStatus::Truncated;
		size_t room = kInflateFlushSize - (c.produced - c.outputCount);
		size_t chunk = length < room ? length : room;
		std::memcpy(c.window + (c.produced & kInflateWindowMask), bits.input + bits.position, chunk);
		bits.position += chunk;
		c.produced += chunk;
		length -= static_cast<uint32_t>(chunk);
	}
	return FlushFullPieces(c);
}

InflateStatus InflateFixed(CInflateContext& c)
{
	const FixedHuffmanTables& fixed = GetFixedHuffmanTables();
	if (c.direct)
		return InflateCodesDirect(c, fixed.literals, fixed.distances);
	return InflateCodes(c, fixed.literals, fixed.distances);
}

InflateStatus InflateDynamic(CInflateContext& c)
{
	BitReader& bits = c.bits;
	bits.Refill();
	uint32_t literalCount = bits.Take(5) + 257;
	uint32_t distanceCount = bits.Take(5) + 1;
	uint32_t codeLengthCount = bits.Take(4) + 4;
	if (literalCount > 286 || distanceCount > 30)
		return InflateStatus::InvalidData;

	uint8_t lengths[286 + 30] = {};
	for (uint32_t i = 0; i < codeLengthCount; ++i)
	{
		bits.Refill();
		lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits.Take(3));
	}
	if (bits.Overran())
		return InflateStatus::Truncated;

	const size_t mark = c.arena.used;
	HuffmanTable codeLengths;
	HuffmanBuild build =
	    BuildHuffmanTable(c.arena, lengths, 19, kCodeLengthSymbols, kCodeLengthRootBits, false, false, codeLengths);
	if (build != HuffmanBuild::Ok)
		return ToStatus(build);

	// The code lengths of both alphabets form one sequence: a repeat may run
	// from the literal lengths into the distance lengths.
	const uint32_t total = literalCount + distanceCount;
	uint32_t index = 0;
	while (index < total)
	{
		bits.Refill();
		if (bits.Overran())
			return InflateStatus::Truncated;
		const HuffmanEntry& entry = codeLengths.root[bits.Peek(codeLengths.rootBits)];
		if (!IsLiteral(entry))
			return InflateStatus::InvalidData;
		bits.Drop(entry.bits);
		uint32_t symbol = entry.value;
		if (symbol < 16)
		{
			lengths[index++] = static_cast<uint8_t>(symbol);
			continue;
		}
		uint8_t value = 0;
		uint32_t repeat = 0;
		if (symbol == 16)
		{
			if (index == 0)
				return InflateStatus::InvalidData;
			value = lengths[index - 1];
			repeat = 3 + bits.Take(2);
		}
		else if (symbol == 17)
		{
			repeat = 3 + bits.Take(3);
		}
		else
		{
			repeat = 11 + bits.Take(7);
		}
		if (repeat > total - index)
			return InflateStatus::InvalidData;
		while (repeat-- > 0)
			lengths[index++] = value;
	}
	if (bits.Overran())
		return InflateStatus::Truncated;
	FreeHuffmanTables(c.arena, mark);

	// Without a code for the end-of-block symbol the block could never end.
	if (lengths[256] == 0)
		return InflateStatus::InvalidData;

	HuffmanTable literals;
	HuffmanTable distances;
	build = BuildHuffmanTable(c.arena, lengths, literalCount, kLiteralLengthSymbols, kLiteralRootBits, true, true,
	                          literals);
	if (build == HuffmanBuild::Ok)
		build = BuildHuffmanTable(c.arena, lengths + literalCount, distanceCount, kDistanceSymbols, kDistanceRootBits,
		                          true, false, distances);
	InflateStatus status = ToStatus(build);
	if (status == InflateStatus::Ok)
		status = c.direct ? InflateCodesDirect(c, literals, distances) : InflateCodes(c, literals, distances);
	FreeHuffmanTables(c.arena, mark);
	return status;
}

InflateStatus InflateBlock(CInflateContext& c, bool& last)
{
	BitReader& bits = c.bits;
	bits.Refill();
	last = bits.Take(1) != 0;
	uint32_t type = bits.Take(2);
	if (bits.Overran())
		return InflateStatus::Truncated;
	switch (type)
	{
	case 0:
		return InflateStored(c);
	case 1:
		return InflateFixed(c);
	case 2:
		return InflateDynamic(c);
	default:
		return InflateStatus::InvalidBlock;
	}
}

InflateStatus InflateRun(CInflateContext& c)
{
	bool last = false;
	do
	{
		InflateStatus status = InflateBlock(c, last);
		if (status != InflateStatus::Ok)
			return status;
	} while (!last);
	if (c.bits.Overran())
		return InflateStatus::Truncated;
	if (c.direct)
	{
		// The output is in place already, within the destination.
		c.outputCount = c.produced;
		return InflateStatus::Ok;
	}
	return FlushWindow(c, c.produced - c.outputCount);
}

} // namespace

BitReader BitReader::RefilledSlowly(BitReader bits)
{
	while (bits.count < 56)
	{
		uint64_t byte = 0;
		if (bits.position < bits.size)
			byte = bits.input[bits.position++];
		else
			++bits.overrun;
		bits.buffer |= byte << bits.count;
		bits.count += 8;
	}
	return bits;
}

InflateResult Inflate(const void* source, size_t storedSize, void* destination, size_t destinationSize)
{
	InflateResult result;
	if ((source == nullptr && storedSize != 0) || (destination == nullptr && destinationSize != 0))
		return result;

	CInflateContext* c = TakeInflateContext();
	if (c == nullptr)
	{
		result.status = InflateStatus::OutOfMemory;
		return result;
	}
	c->bits = BitReader{0, 0, static_cast<const uint8_t*>(source), 0, storedSize, 0};
	c->produced = 0;
	c->outputCount = 0;
	c->destination = static_cast<uint8_t*>(destination);
	c->destinationSize = destinationSize;
	c->overlap = RangesOverlap(source, storedSize, destination, destinationSize);
	c->inputCopy = nullptr;
	c->direct = true;
	c->arena = HuffmanArena{c->arenaStorage, kInflateArenaEntries, 0};

	result.status = InflateRun(*c);
	result.bytesWritten = c->outputCount;

	delete[] c->inputCopy;
	c->inputCopy = nullptr;
	GiveInflateContext(c);
	return result;
}

const char* GetInflateStatusName(InflateStatus status)
{
	// In the order of InflateStatus.
	static constexpr const char* kNames[] = {
	    "ok",
	    "invalid data",
	    "invalid block type or over-subscribed code",
	    "stream truncated",
	    "output larger than the destination",
	    "out of memory",
	    "invalid arguments",
	};
	static_assert(std::size(kNames) == static_cast<size_t>(InflateStatus::InvalidArguments) + 1);
	const auto index = static_cast<size_t>(status);
	return index < std::size(kNames) ? kNames[index] : "unknown";
}

} // namespace File
