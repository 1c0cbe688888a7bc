// The fast loop reads table entries as words and keeps the bit count in the
// low byte of a word that entries are subtracted from whole (the bits above
// that byte are junk). Each step decodes up to three literal entries (six
// literals) or up to two literal entries and a match, then refills with one
// unaligned 8-byte load. Bit budget of a step, from the 56 bits a refill
// leaves: three root literal entries (33 bits) and the next lookup (11); or
// two literal entries (22) and a length code with its extra bits (20), then
// a refill, which costs less than a branch on the bits left would, then a
// distance code with its extra bits (28) and the next lookup (11).
#include "inflate_fast_loop.h"

#include <bit>
#include <cstring>

namespace File
{

namespace
{

static_assert(kFastLoopInput >= 8 + 7);

inline uint64_t LoadWord(const uint8_t* from)
{
	uint64_t word;
	std::memcpy(&word, from, sizeof word);
	if constexpr (std::endian::native == std::endian::big)
		word = __builtin_bswap64(word);
	return word;
}

inline uint64_t LowBits(uint64_t value, uint32_t count) { return value & ~(~uint64_t{0} << count); }

struct FastDecoder
{
	uint64_t buffer;
	// Only the low byte counts: entries are subtracted whole.
	uint32_t count;
	const uint8_t* input;
	uint8_t* out;

	[[gnu::always_inline]] void Refill()
	{
		// Bits above the count already hold the bytes at `input`; OR-ing the
		// same bytes into the same place leaves them unchanged.
		buffer |= LoadWord(input) << (count & 63);
		input += 7 - ((count >> 3) & 7);
		count |= 56;
	}

	// Drops an entry's bits. Every entry consumes fewer than 64 bits, so the
	// shift count's mask is the one the shift instruction applies anyway.
	[[gnu::always_inline]] void Consume(uint32_t entry)
	{
		buffer >>= entry & 63;
		count -= entry;
	}

	[[gnu::always_inline]] uint32_t Lookup(const HuffmanEntry* table, uint32_t bits) const
	{
		return EntryWord(table + LowBits(buffer, bits));
	}

	// The sub-table entry a link entry (already consumed) points to.
	[[gnu::always_inline]] uint32_t FollowLink(const HuffmanEntry* root, uint32_t link) const
	{
		return EntryWord(root + (link >> 16) + LowBits(buffer, (link >> 8) & kCountMask));
	}

	// Stores one literal entry's literals. Two bytes are stored either way:
	// a single literal's spare byte is overwritten by what follows.
	[[gnu::always_inline]] void PutLiterals(uint32_t entry)
	{
		if constexpr (std::endian::native == std::endian::little)
		{
			const auto literals = static_cast<uint16_t>(entry >> 16);
			std::memcpy(out, &literals, 2);
		}
		else
		{
			out[0] = static_cast<uint8_t>(entry >> 16);
			out[1] = static_cast<uint8_t>(entry >> 24);
		}
		out += (entry >> 12) & 3;
	}
};

// A base entry's value plus its extra bits, read from the buffer as it was
// before the entry was consumed.
[[gnu::always_inline]] inline uint32_t BaseValue(uint64_t before, uint32_t entry)
{
	return (entry >> 16) + static_cast<uint32_t>(LowBits(before, entry & 0xFF) >> ((entry >> 8) & 63));
}

// The value, computed before this point in the program. Without it the
// compiler sinks a lookup used on one side of a branch into that side, where
// it starts only once the branch is resolved.
[[gnu::always_inline]] inline uint32_t LoadedHere(uint32_t value)
{
	asm volatile("" : "+r"(value));
	return value;
}

inline bool IsLinkWord(uint32_t entry) { return ((entry >> 8) & 0xF0) == kKindLink; }
inline bool IsEndOfBlockWord(uint32_t entry) { return ((entry >> 8) & 0xF0) == kKindEndOfBlock; }

// Copies [in, ...) to [out, end) in pieces of `kPiece` bytes: two at once,
// then one at a time until `end`. Each piece reads only bytes written
// before it, since out - in >= kPiece.
template <size_t kPiece> [[gnu::always_inline]] inline void CopyPieces(uint8_t* out, const uint8_t* in, uint8_t* end)
{
	std::memcpy(out, in, kPiece);
	std::memcpy(out + kPiece, in + kPiece, kPiece);
	out += 2 * kPiece;
	in += 2 * kPiece;
	while (out < end)
	{
		std::memcpy(out, in, kPiece);
		out += kPiece;
		in += kPiece;
	}
}

// Copies a match of `distance` (at most the output so far) to [out, end).
// Up to 15 bytes past `end` may be written.
[[gnu::always_inline]] inline void CopyMatch(uint8_t* out, uint8_t* end, size_t distance)
{
	const uint8_t* in = out - distance;
	if (distance >= 16)
		CopyPieces<16>(out, in, end);
	else if (distance >= 8)
		CopyPieces<8>(out, in, end);
	else if (distance == 1)
	{
		const uint64_t run = uint64_t{0x0101010101010101} * *in;
		std::memcpy(out, &run, 8);
		std::memcpy(out + 8, &run, 8);
		out += 16;
		while (out < end)
		{
			std::memcpy(out, &run, 8);
			out += 8;
		}
	}
	else
	{
		// A period of 2..7: each 8-byte store carries `distance` bytes
		// already final, and the next store starts right after them. Bytes
		// read past those are overwritten before they count.
		do
		{
			uint64_t word;
			std::memcpy(&word, in, 8);
			std::memcpy(out, &word, 8);
			out += distance;
			in += distance;
		} while (out < end);
	}
}

[[gnu::always_inline]] inline FastLoopStop FastLoop(FastLoopState& state, const FastLoopLimits& limits)
{
	FastDecoder d{state.buffer, state.count, state.input, state.out};
	const HuffmanEntry* const literalRoot = limits.literalRoot;
	const HuffmanEntry* const distanceRoot = limits.distanceRoot;
	const uint32_t literalBits = limits.literalBits;
	const uint32_t distanceBits = limits.distanceBits;
	// In locals: output stores may alias the limits as far as the compiler
	// knows, which would reload them on every step.
	const uint8_t* const begin = limits.begin;
	const uint8_t* const inputEnd = limits.inputEnd;
	const uint8_t* const outEnd = limits.outEnd;
	FastLoopStop stop = FastLoopStop::Limit;

	uint32_t entry = d.Lookup(literalRoot, literalBits);
	do
	{
		// Each entry is consumed as soon as it is read, whatever its kind: a
		// link entry's bits are the root index. The distance entry that would
		// follow a length is looked up before the branch on the entry's kind:
		// literals and lengths alternate at random in machine code, and when
		// that branch is mispredicted the lookup is already done by the time
		// decoding resumes on the length's side. At least 8 bits are left for
		// it after any entry below.
		uint64_t before = d.buffer;
		d.Consume(entry);
		uint32_t distanceEntry = LoadedHere(d.Lookup(distanceRoot, distanceBits));
		if (entry & kWordLiteral)
		{
			d.PutLiterals(entry);
			entry = d.Lookup(literalRoot, literalBits);
			before = d.buffer;
			d.Consume(entry);
			distanceEntry = LoadedHere(d.Lookup(distanceRoot, distanceBits));
			if (entry & kWordLiteral)
			{
				d.PutLiterals(entry);
				entry = d.Lookup(literalRoot, literalBits);
				before = d.buffer;
				d.Consume(entry);
				distanceEntry = LoadedHere(d.Lookup(distanceRoot, distanceBits));
				if (entry & kWordLiteral)
				{
					d.PutLiterals(entry);
					entry = d.Lookup(literalRoot, literalBits);
					d.Refill();
					continue;
				}
			}
		}

		if (entry & kWordExceptional) [[unlikely]]
		{
			if (!IsLinkWord(entry))
			{
				stop = IsEndOfBlockWord(entry) ? FastLoopStop::EndOfBlock : FastLoopStop::InvalidData;
				break;
			}
			entry = d.FollowLink(literalRoot, entry);
			before = d.buffer;
			d.Consume(entry);
			distanceEntry = d.Lookup(distanceRoot, distanceBits);
			if (entry & kWordLiteral)
			{
				d.PutLiterals(entry);
				entry = d.Lookup(literalRoot, literalBits);
				d.Refill();
				continue;
			}
			if (entry & kWordExceptional)
			{
				stop = IsEndOfBlockWord(entry) ? FastLoopStop::EndOfBlock : FastLoopStop::InvalidData;
				break;
			}
		}

		const uint32_t length = BaseValue(before, entry);
		entry = distanceEntry;
		d.Refill();
		if (entry & kWordExceptional) [[unlikely]]
		{
			if (IsLinkWord(entry))
			{
				d.Consume(entry);
				entry = d.FollowLink(distanceRoot, entry);
			}
			if (entry & kWordExceptional)
			{
				stop = FastLoopStop::InvalidData;
				break;
			}
		}
		before = d.buffer;
		d.Consume(entry);
		const size_t distance = BaseValue(before, entry);
		if (distance > static_cast<size_t>(d.out - begin)) [[unlikely]]
		{
			stop = FastLoopStop::InvalidData;
			break;
		}
		uint8_t* const at = d.out;
		d.out += length;
		entry = d.Lookup(literalRoot, literalBits);
		d.Refill();
		CopyMatch(at, d.out, distance);
	} while (d.input < inputEnd && d.out < outEnd);

	state = FastLoopState{d.buffer, d.count & 0xFF, d.input, d.out};
	return stop;
}

FastLoopStop RunGeneric(FastLoopState& state, const FastLoopLimits& limits) { return FastLoop(state, limits); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same loop where the machine has BMI2: its shifts and bit-field
// extraction take fewer instructions.
[[gnu::target("bmi2")]] FastLoopStop RunBmi2(FastLoopState& state, const FastLoopLimits& limits)
{
	return FastLoop(state, limits);
}

bool HasBmi2()
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("bmi2");
}
#endif

} // namespace

FastLoopStop RunFastLoop(FastLoopState& state, const FastLoopLimits& limits)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
	static const bool bmi2 = HasBmi2();
	if (bmi2)
		return RunBmi2(state, limits);
#endif
	return RunGeneric(state, limits);
}

} // namespace File
