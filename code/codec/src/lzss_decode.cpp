// LZSS decoding straight into the destination. The ring is never built:
// ring position p at output offset o holds the output byte `distance` back,
// distance = (4078 + o - p) mod 4096 taken in 1..4096, or a space while that
// byte would lie before the start of the output.
#include "codec/lzss.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace File
{

namespace
{

constexpr size_t kRingMask = kLzssRingSize - 1;
constexpr size_t kFirstWritePosition = kLzssRingSize - kLzssMaxMatch;
constexpr uint8_t kRingFill = 0x20;
// A full group: a flag byte and 8 pairs in, 8 longest matches out.
constexpr size_t kGroupMaxInput = 1 + 8 * 2;
constexpr size_t kGroupMaxOutput = 8 * kLzssMaxMatch;

struct DecodeState
{
	const uint8_t* input;
	size_t inputSize;
	size_t inputPosition;
	// Source bytes consumed before the unread rest was copied aside.
	size_t inputBase;
	uint8_t* output;
	size_t outputSize;
	size_t outputPosition;
	// The source lies (partly) inside the destination and has not been
	// copied aside yet.
	bool overlap;
	uint8_t* inputCopy;
};

bool LzssRangesOverlap(const void* a, size_t aSize, const void* b, size_t bSize)
{
	auto aStart = reinterpret_cast<uintptr_t>(a);
	auto bStart = reinterpret_cast<uintptr_t>(b);
	return aSize != 0 && bSize != 0 && aStart < bStart + bSize && bStart < aStart + aSize;
}

// True when writing `count` bytes at the output position cannot touch input
// not read yet. Once the output has passed the end of the input it never can
// again, and the check is switched off.
bool OutputClearOfInput(DecodeState& s, size_t count)
{
	auto write = reinterpret_cast<uintptr_t>(s.output + s.outputPosition);
	auto unread = reinterpret_cast<uintptr_t>(s.input + s.inputPosition);
	auto end = reinterpret_cast<uintptr_t>(s.input + s.inputSize);
	if (write >= end)
	{
		s.overlap = false;
		return true;
	}
	return write + count <= unread;
}

// Copies the unread input to a block of its own so that output may go over
// the place it was read from.
bool MoveInputAside(DecodeState& s)
{
	const size_t remaining = s.inputSize - s.inputPosition;
	s.overlap = false;
	if (remaining == 0)
		return true;
	auto* copy = new (std::nothrow) uint8_t[remaining];
	if (copy == nullptr)
		return false;
	std::memcpy(copy, s.input + s.inputPosition, remaining);
	s.inputBase += s.inputPosition;
	s.input = copy;
	s.inputSize = remaining;
	s.inputPosition = 0;
	s.inputCopy = copy;
	return true;
}

inline size_t PairDistance(size_t outputPosition, uint32_t ringPosition)
{
	size_t distance = (kFirstWritePosition + outputPosition - ringPosition) & kRingMask;
	return distance == 0 ? kLzssRingSize : distance;
}

// Writes `length` bytes of a pair at output offset `at`; the caller has
// checked the room.
inline void CopyPair(uint8_t* output, size_t at, size_t distance, size_t length)
{
	if (distance > at)
	{
		// Part of the match lies in the ring's initial spaces.
		for (size_t i = 0; i < length; ++i)
			output[at + i] = at + i >= distance ? output[at + i - distance] : kRingFill;
		return;
	}
	uint8_t* to = output + at;
	const uint8_t* from = to - distance;
	if (distance >= length)
		std::memcpy(to, from, length);
	else if (distance == 1)
		std::memset(to, *from, length);
	else
		// The match repeats its own output with a short period.
		for (size_t i = 0; i < length; ++i)
			to[i] = from[i];
}

inline uint64_t Load8(const uint8_t* p)
{
	uint64_t v;
	std::memcpy(&v, p, 8);
	return v;
}

inline void Store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

inline uint32_t Load4(const uint8_t* p)
{
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}

inline void Store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// CopyPair for a match whose history lies wholly in the output, by words:
// every store ends inside the match, so no byte past it is written.
inline void CopyPairWords(uint8_t* to, size_t distance, size_t length)
{
	const uint8_t* from = to - distance;
	if (distance >= 8)
	{
		if (length >= 8)
		{
			// Each word's source lies at least 8 bytes back, so it is complete
			// before it is read; the last word may overlap the one before it
			// and writes the same bytes again.
			size_t i = 0;
			for (; i + 8 <= length; i += 8)
				Store8(to + i, Load8(from + i));
			if (i != length)
				Store8(to + length - 8, Load8(from + length - 8));
		}
		else if (length >= 4)
		{
			const uint32_t head = Load4(from);
			const uint32_t tail = Load4(from + length - 4);
			Store4(to, head);
			Store4(to + length - 4, tail);
		}
		else
		{
			to[0] = from[0];
			to[1] = from[1];
			to[2] = from[2];
		}
		return;
	}
	if (distance == 1 && length >= 8)
	{
		const uint64_t splat = from[0] * 0x0101010101010101ull;
		size_t i = 0;
		for (; i + 8 <= length; i += 8)
			Store8(to + i, splat);
		if (i != length)
			Store8(to + length - 8, splat);
		return;
	}
	// A short period repeats the match's own output.
	for (size_t i = 0; i < length; ++i)
		to[i] = from[i];
}

// Copies a run of 1 to 8 literals; no byte past the run is written.
inline void CopyLiterals(uint8_t* to, const uint8_t* from, unsigned count)
{
	if (count >= 4)
	{
		const uint32_t head = Load4(from);
		const uint32_t tail = Load4(from + count - 4);
		Store4(to, head);
		Store4(to + count - 4, tail);
		return;
	}
	to[0] = from[0];
	if (count > 1)
		to[1] = from[1];
	if (count > 2)
		to[2] = from[2];
}

// Stores at most this many bytes past an item in DecodeGroup<true>.
constexpr size_t kWideSlack = 8;
static_assert(kWideSlack <= 8, "the next group writes at least one byte per item over the slack");

// A match whose history lies wholly in the output, by whole words: up to
// kWideSlack - 1 bytes past the match are written too.
inline void CopyPairWide(uint8_t* to, size_t distance, size_t length)
{
	const uint8_t* from = to - distance;
	if (distance >= 8)
	{
		// Each word's source lies at least 8 bytes back, so it is complete
		// before it is read.
		Store8(to, Load8(from));
		if (length > 8)
		{
			Store8(to + 8, Load8(from + 8));
			if (length > 16)
				Store8(to + 16, Load8(from + 16));
		}
		return;
	}
	if (distance == 1)
	{
		const uint64_t splat = from[0] * 0x0101010101010101ull;
		Store8(to, splat);
		if (length > 8)
		{
			Store8(to + 8, splat);
			if (length > 16)
				Store8(to + 16, splat);
		}
		return;
	}
	// A period of 2 to 7 bytes: the first word byte by byte from the match's
	// own output, then words from a whole number of periods back (at least 8
	// and less than 8 + distance bytes, so every byte read is already the
	// pattern's).
	for (size_t i = 0; i < 8; ++i)
		to[i] = from[i];
	const size_t stride = (8 + distance - 1) / distance * distance;
	for (size_t i = 8; i < length; i += 8)
		Store8(to + i, Load8(to + i - stride));
}

// One whole group where input and output room are known to be enough, so
// items need no bounds checks. kWide is for the bulk of a stream: literal
// runs and matches are stored by whole words, up to kWideSlack bytes past an
// item. With kWide the caller makes sure that another whole group follows
// with room and input to spare, so the next group writes over every byte of
// slack (it writes at least one byte for each of its eight items) and nothing
// past the output is left touched.
template <bool kWide> void DecodeGroup(DecodeState& s)
{
	const uint8_t* in = s.input + s.inputPosition;
	uint8_t* const output = s.output;
	size_t at = s.outputPosition;
	// The flag bits of the items still to come; above them only zeros, so a
	// run of literals never reaches past the group.
	uint32_t flags = *in++;
	unsigned left = 8;
	while (left != 0)
	{
		if (flags & 1)
		{
			const unsigned run = static_cast<unsigned>(__builtin_ctz(~flags));
			const unsigned count = run < left ? run : left;
			if constexpr (kWide)
				Store8(output + at, Load8(in));
			else
				CopyLiterals(output + at, in, count);
			in += count;
			at += count;
			flags >>= count;
			left -= count;
			continue;
		}
		const uint32_t ringPosition = in[0] | (uint32_t(in[1] & 0xF0) << 4);
		const size_t length = (in[1] & 0x0F) + kLzssMinMatch;
		in += 2;
		const size_t distance = PairDistance(at, ringPosition);
		if (distance <= at)
		{
			if constexpr (kWide)
				CopyPairWide(output + at, distance, length);
			else
				CopyPairWords(output + at, distance, length);
		}
		else
			CopyPair(output, at, distance, length);
		at += length;
		flags >>= 1;
		--left;
	}
	s.inputPosition = static_cast<size_t>(in - s.input);
	s.outputPosition = at;
}

enum class GroupEnd : uint8_t
{
	More,
	StreamEnd,
};

// One group with every item checked against the input's end, the output's
// room and, when decoding in place, the unread input.
LzssStatus DecodeGroupChecked(DecodeState& s, GroupEnd& end)
{
	end = GroupEnd::StreamEnd;
	if (s.inputPosition == s.inputSize)
		return LzssStatus::Ok;
	uint32_t flags = s.input[s.inputPosition++];
	for (int item = 0; item < 8; ++item, flags >>= 1)
	{
		if (s.inputPosition == s.inputSize)
			return LzssStatus::Ok;
		if (flags & 1)
		{
			if (s.outputPosition == s.outputSize)
				return LzssStatus::OutputOverflow;
			const uint8_t literal = s.input[s.inputPosition++];
			if (s.overlap && !OutputClearOfInput(s, 1) && !MoveInputAside(s))
				return LzssStatus::OutOfMemory;
			s.output[s.outputPosition++] = literal;
			continue;
		}
		if (s.inputSize - s.inputPosition < 2)
			return LzssStatus::Truncated;
		const uint8_t first = s.input[s.inputPosition];
		const uint8_t second = s.input[s.inputPosition + 1];
		const size_t length = (second & 0x0F) + kLzssMinMatch;
		if (s.outputSize - s.outputPosition < length)
			return LzssStatus::OutputOverflow;
		s.inputPosition += 2;
		if (s.overlap && !OutputClearOfInput(s, length) && !MoveInputAside(s))
			return LzssStatus::OutOfMemory;
		const uint32_t ringPosition = first | (uint32_t(second & 0xF0) << 4);
		CopyPair(s.output, s.outputPosition, PairDistance(s.outputPosition, ringPosition), length);
		s.outputPosition += length;
	}
	end = GroupEnd::More;
	return LzssStatus::Ok;
}

LzssStatus DecodeRun(DecodeState& s)
{
	for (;;)
	{
		// Wide groups while a whole further group is sure to follow (its
		// input is there, and neither the destination's end nor unread input
		// is within reach); exact ones near the edges.
		if (s.inputSize - s.inputPosition >= 2 * kGroupMaxInput &&
		    s.outputSize - s.outputPosition >= 2 * kGroupMaxOutput &&
		    (!s.overlap || OutputClearOfInput(s, 2 * kGroupMaxOutput)))
		{
			DecodeGroup<true>(s);
			continue;
		}
		if (s.inputSize - s.inputPosition >= kGroupMaxInput && s.outputSize - s.outputPosition >= kGroupMaxOutput &&
		    (!s.overlap || OutputClearOfInput(s, kGroupMaxOutput)))
		{
			DecodeGroup<false>(s);
			continue;
		}
		GroupEnd end = GroupEnd::More;
		LzssStatus status = DecodeGroupChecked(s, end);
		if (status != LzssStatus::Ok || end == GroupEnd::StreamEnd)
			return status;
	}
}

} // namespace

LzssResult LzssDecode(const void* source, size_t storedSize, void* destination, size_t destinationSize)
{
	LzssResult result;
	if ((source == nullptr && storedSize != 0) || (destination == nullptr && destinationSize != 0))
		return result;

	DecodeState s{static_cast<const uint8_t*>(source),
	              storedSize,
	              0,
	              0,
	              static_cast<uint8_t*>(destination),
	              destinationSize,
	              0,
	              LzssRangesOverlap(source, storedSize, destination, destinationSize),
	              nullptr};
	result.status = DecodeRun(s);
	result.bytesWritten = s.outputPosition;
	result.bytesRead = s.inputBase + s.inputPosition;
	delete[] s.inputCopy;
	return result;
}

LzssResult LzssDecodeExact(const void* source, size_t storedSize, void* destination, size_t rawSize)
{
	LzssResult result = LzssDecode(source, storedSize, destination, rawSize);
	if (result.status == LzssStatus::Ok && result.bytesWritten != rawSize)
		result.status = LzssStatus::ShortOutput;
	return result;
}

const char* GetLzssStatusName(LzssStatus status)
{
	switch (status)
	{
	case LzssStatus::Ok:
		return "ok";
	case LzssStatus::Truncated:
		return "stream cut inside a pair";
	case LzssStatus::OutputOverflow:
		return "output larger than the destination";
	case LzssStatus::ShortOutput:
		return "output shorter than expected";
	case LzssStatus::OutOfMemory:
		return "out of memory";
	case LzssStatus::InvalidArguments:
		return "invalid arguments";
	}
	return "unknown";
}

} // namespace File
