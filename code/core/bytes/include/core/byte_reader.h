// Core::CByteReader: the one bounds-checked cursor through which file and wire bytes are read (packed script
// files, packages, the compressed-file table, asset data, structure encodings, network messages), and the reader of
// images: big-endian blocks whose 32-bit fields hold offsets to other parts of the same block (render, texture,
// scene and font images).
//
// A reader looks at bytes it does not own and never writes or allocates; it is a value that any thread may use,
// one thread at a time. It keeps an offset into the bytes, and every read takes its bytes at that offset and
// moves past them, with the byte order named in the call. A read, skip or seek that would pass the end takes
// nothing: the reader fails, records the offset it stood at (FailureOffset) and stays there, and from then on
// every operation fails too: numbers read as 0, views are empty, copies are zero-filled. So a run of reads can be
// checked once at its end, and the first failure's offset is the one reported. A caller that refuses a value it
// has read (an index out of range, a count beyond the input) stops the reader the same way with Fail. Failing is
// never an assert: bad input is the caller's error to return.
//
// Images. A reader made over a block of bytes takes the block as its image; the readers it hands out (SubReader,
// Resolve, ResolveArray) read a window of the same image, and offsets read through any of them count from the
// same base: the image start, or the first byte of the reader that Rebased made. An offset is never turned into a
// pointer and never trusted: ReadOffsetBE (or a swap map's offset field, core/swap_map.h) checks it when it is
// read (inside the image, aligned as its rule asks, or the rule's "none") and the Resolve functions check the
// bytes it is asked for. Image functions report into an SImageError, which keeps the first fault with what was
// being read, the image position of the word at fault and what was expected against what was found; the
// functions that move a cursor also stop their reader. Positions in errors and ImagePosition count from the start
// of the image, whatever window a reader looks at.
//
// Everything is inline and links nothing (the header is its own target, core_bytes, which the layers below core
// use too); a read is a bounds check, a few byte loads and an addition, fit for hot loops.
#pragma once

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace Core
{

template <typename Record> class CSwapMap;

// What was wrong with an image.
enum class EImageFault : uint8_t
{
	None,
	Truncated,     // a word or record read at the cursor runs past the end of its reader: bytes needed, bytes there
	OffsetPastEnd, // an offset points past the image end: the image size, the position it points at
	DataPastEnd,   // the bytes asked at an offset run past the image end: bytes there, bytes asked
	ArrayPastEnd,  // count records of a stride do not fit before the image end: records that fit, the count
	Misaligned,    // an offset's position is off the alignment its rule asks for: the alignment, the position
	Unterminated,  // no NUL between a string's offset and the image end: bytes searched, 0
	MissingData,   // data was asked of a "none" offset: 0, bytes or records asked
	Refused,       // a value the loader refuses (a magic word, a version): the value wanted, the value found
};

// The first fault found in an image. `what` names the record or data being read and `field` the field of a swap
// map (null otherwise); both are static strings. `at` is the image position of the word at fault: the offset
// word for a bad offset or the data it was asked for, the cursor for a read cut short.
struct SImageError
{
	EImageFault fault = EImageFault::None;
	const char* what = "";
	const char* field = nullptr;
	size_t at = 0;
	uint64_t expected = 0;
	uint64_t got = 0;

	bool Failed() const { return fault != EImageFault::None; }
	// Records a fault unless one is recorded already (the first one stays). False, so that `return error.Set(...)`
	// refuses.
	bool Set(EImageFault newFault, const char* newWhat, const char* newField, size_t position, uint64_t wanted,
	         uint64_t found)
	{
		if (fault == EImageFault::None)
		{
			fault = newFault;
			what = newWhat != nullptr ? newWhat : "";
			field = newField;
			at = position;
			expected = wanted;
			got = found;
		}
		return false;
	}
	// One line for a log: "<what>[.<field>]: <fault> at byte <at>: expected <...>, got <...>".
	std::string Describe() const;
};

namespace ByteReaderDetail
{

inline const char* FaultText(EImageFault fault)
{
	switch (fault)
	{
	case EImageFault::None:
		return "no fault";
	case EImageFault::Truncated:
		return "cut short";
	case EImageFault::OffsetPastEnd:
		return "offset past the image end";
	case EImageFault::DataPastEnd:
		return "data past the image end";
	case EImageFault::ArrayPastEnd:
		return "array past the image end";
	case EImageFault::Misaligned:
		return "misaligned offset";
	case EImageFault::Unterminated:
		return "string without its NUL";
	case EImageFault::MissingData:
		return "data asked of a none offset";
	case EImageFault::Refused:
		return "refused value";
	}
	return "unknown fault";
}

} // namespace ByteReaderDetail

inline std::string SImageError::Describe() const
{
	char line[384];
	const int head = std::snprintf(line, sizeof(line), "%s%s%s: %s at byte %zu: ", what, field != nullptr ? "." : "",
	                               field != nullptr ? field : "", ByteReaderDetail::FaultText(fault), at);
	if (head < 0 || static_cast<size_t>(head) >= sizeof(line))
		return line;
	char* tail = line + head;
	const size_t room = sizeof(line) - static_cast<size_t>(head);
	switch (fault)
	{
	case EImageFault::None:
		tail[-2] = '\0';
		break;
	case EImageFault::Truncated:
		std::snprintf(tail, room, "expected %" PRIu64 " bytes, got %" PRIu64, expected, got);
		break;
	case EImageFault::OffsetPastEnd:
		std::snprintf(tail, room, "expected a position up to %" PRIu64 ", got %" PRIu64, expected, got);
		break;
	case EImageFault::DataPastEnd:
		std::snprintf(tail, room, "expected at most %" PRIu64 " bytes, got %" PRIu64, expected, got);
		break;
	case EImageFault::ArrayPastEnd:
		std::snprintf(tail, room, "expected at most %" PRIu64 " records, got %" PRIu64, expected, got);
		break;
	case EImageFault::Misaligned:
		std::snprintf(tail, room, "expected a multiple of %" PRIu64 ", got position %" PRIu64, expected, got);
		break;
	case EImageFault::Unterminated:
		std::snprintf(tail, room, "expected a NUL in the %" PRIu64 " bytes to the image end, got none", expected);
		break;
	case EImageFault::MissingData:
		std::snprintf(tail, room, "expected 0 asked, got %" PRIu64 " asked", got);
		break;
	case EImageFault::Refused:
		std::snprintf(tail, room, "expected 0x%" PRIx64 ", got 0x%" PRIx64, expected, got);
		break;
	}
	return line;
}

// Which stored value of an offset field means "none".
enum class EOffsetNone : uint8_t
{
	Never,   // every value is an offset
	Zero,    // 0
	AllOnes, // 0xFFFFFFFF
};

// How an offset field is checked: its "none" value and the alignment (a power of two, 1 for any) that the image
// position it points at must have.
struct SOffsetRule
{
	EOffsetNone none = EOffsetNone::Never;
	uint32_t align = 1;
};

// An offset as read from an image and checked: the image position it points at (base + stored value, at most the
// image size), or none. `storedAt` is the image position of the word that held it, named by later errors.
struct SImageOffset
{
	size_t target = 0;
	size_t storedAt = 0;
	bool none = true;

	bool IsNone() const { return none; }
};

class CByteReader
{
public:
	CByteReader() = default;
	explicit CByteReader(std::span<const uint8_t> bytes) : m_image(bytes), m_bytes(bytes) {}

	size_t Size() const { return m_bytes.size(); }
	size_t Offset() const { return m_offset; }
	// Bytes after the offset (also after a failure, when the offset no longer moves).
	size_t Remaining() const { return m_bytes.size() - m_offset; }
	// True when `count` more bytes can be read: not failed and at least `count` bytes remain.
	bool Has(size_t count) const { return !m_failed && count <= Remaining(); }

	bool Failed() const { return m_failed; }
	// Where the reader stood when it failed; 0 while it has not failed.
	size_t FailureOffset() const { return m_failureOffset; }
	// Stops the reader at its offset, as a failed read does: for a value the caller refuses. False, so that
	// `return reader.Fail();` refuses. A reader that has failed already keeps its first offset.
	bool Fail()
	{
		if (!m_failed)
		{
			m_failed = true;
			m_failureOffset = m_offset;
		}
		return false;
	}

	// Moves to `offset` (the end included); false, failing, when it lies past the end.
	bool Seek(size_t offset)
	{
		if (m_failed || offset > m_bytes.size())
			return Fail();
		m_offset = offset;
		return true;
	}
	// Moves `count` bytes on; false, failing, when fewer remain.
	bool Skip(size_t count) { return Take(count); }

	uint8_t ReadU8() { return Read<uint8_t, std::endian::little>(); }
	uint16_t ReadU16LE() { return Read<uint16_t, std::endian::little>(); }
	uint16_t ReadU16BE() { return Read<uint16_t, std::endian::big>(); }
	uint32_t ReadU32LE() { return Read<uint32_t, std::endian::little>(); }
	uint32_t ReadU32BE() { return Read<uint32_t, std::endian::big>(); }
	uint64_t ReadU64LE() { return Read<uint64_t, std::endian::little>(); }
	uint64_t ReadU64BE() { return Read<uint64_t, std::endian::big>(); }
	// In the machine's own order: for records that this program wrote to memory itself.
	uint32_t ReadU32Native() { return Read<uint32_t, std::endian::native>(); }

	// Copies the next `out.size()` bytes into `out`; false, with `out` zero-filled, when fewer remain.
	bool ReadBytes(std::span<uint8_t> out)
	{
		if (!Take(out.size()))
		{
			std::fill(out.begin(), out.end(), uint8_t{0});
			return false;
		}
		if (!out.empty())
			std::memcpy(out.data(), m_bytes.data() + m_offset - out.size(), out.size());
		return true;
	}
	// The next `count` bytes, in place, and moves past them; empty when fewer remain.
	std::span<const uint8_t> ViewBytes(size_t count)
	{
		if (!Take(count))
			return {};
		return m_bytes.subspan(m_offset - count, count);
	}
	// Every byte after the offset, without moving; empty once failed.
	std::span<const uint8_t> RemainingBytes() const
	{
		return m_failed ? std::span<const uint8_t>() : m_bytes.subspan(m_offset);
	}

	// Image functions.

	// The image position of the cursor.
	size_t ImagePosition() const { return WindowStart() + m_offset; }
	size_t ImageSize() const { return m_image.size(); }
	// A copy whose offsets, and those of the readers it hands out, count from its own first byte: for formats
	// whose offsets are taken from a header or from the record that holds them.
	CByteReader Rebased() const
	{
		CByteReader copy = *this;
		copy.m_base = WindowStart();
		return copy;
	}
	// The next `count` bytes as a reader of their own (same image and base), and moves past them; a failed,
	// empty reader at the cursor when fewer remain (this one fails too).
	CByteReader SubReader(size_t count)
	{
		const size_t start = ImagePosition();
		if (!Take(count))
			return Refused(start);
		return CByteReader(m_image, start, count, m_base);
	}

	// Reads a big-endian offset word and checks it by `rule`: a target inside the image (the image end included)
	// and aligned, or none. A word cut short is Truncated, a bad offset OffsetPastEnd or Misaligned; either stops
	// the reader and gives a none offset (with `storedAt` set).
	SImageOffset ReadOffsetBE(SOffsetRule rule, SImageError& error, const char* what)
	{
		const size_t storedAt = ImagePosition();
		const size_t remaining = m_failed ? 0 : Remaining();
		const uint32_t stored = ReadU32BE();
		if (m_failed)
		{
			error.Set(EImageFault::Truncated, what, nullptr, storedAt, sizeof(uint32_t), remaining);
			return {0, storedAt, true};
		}
		SImageOffset offset = CheckOffset(stored, storedAt, rule, error, what, nullptr);
		if (offset.none && !IsNoneValue(stored, rule))
			Fail();
		return offset;
	}

	// The `size` bytes at an offset as a reader (same image and base, cursor at the start). A none offset gives an
	// empty reader when `size` is 0 and MissingData otherwise; bytes past the image end give DataPastEnd. A refused
	// resolve gives a failed, empty reader. Neither this reader's cursor nor its failure matters.
	CByteReader Resolve(const SImageOffset& offset, size_t size, SImageError& error, const char* what) const
	{
		size_t available = 0;
		if (!CheckTarget(offset, size, error, what, available))
			return Refused();
		if (offset.none)
			return CByteReader(m_image, 0, 0, m_base);
		if (size > available)
		{
			error.Set(EImageFault::DataPastEnd, what, nullptr, offset.storedAt, available, size);
			return Refused();
		}
		return CByteReader(m_image, offset.target, size, m_base);
	}
	// `count` records of `stride` bytes at an offset, as one reader (read them with SubReader or a swap map's
	// Decode). The byte count is never formed before it is known to fit, so no count overflows: too many records
	// give ArrayPastEnd. A none offset is MissingData unless `count` is 0.
	CByteReader ResolveArray(const SImageOffset& offset, size_t count, size_t stride, SImageError& error,
	                         const char* what) const
	{
		size_t available = 0;
		if (!CheckTarget(offset, count, error, what, available))
			return Refused();
		if (offset.none)
			return CByteReader(m_image, 0, 0, m_base);
		if (stride != 0 && count > available / stride)
		{
			error.Set(EImageFault::ArrayPastEnd, what, nullptr, offset.storedAt, available / stride, count);
			return Refused();
		}
		return CByteReader(m_image, offset.target, count * stride, m_base);
	}
	// The NUL-terminated string at an offset, without its NUL; empty for a none offset. Unterminated when no NUL
	// comes before the image end.
	std::string_view ResolveString(const SImageOffset& offset, SImageError& error, const char* what) const
	{
		size_t available = 0;
		if (!CheckTarget(offset, 0, error, what, available) || offset.none)
			return {};
		const char* start = reinterpret_cast<const char*>(m_image.data() + offset.target);
		const void* end = available != 0 ? std::memchr(start, 0, available) : nullptr;
		if (end == nullptr)
		{
			error.Set(EImageFault::Unterminated, what, nullptr, offset.storedAt, available, 0);
			return {};
		}
		return std::string_view(start, static_cast<size_t>(static_cast<const char*>(end) - start));
	}

	// Decodes the record at the cursor into `out` as `map` describes it and moves past it (core/swap_map.h).
	template <typename Record> bool Decode(const CSwapMap<Record>& map, Record& out, SImageError& error);

private:
	CByteReader(std::span<const uint8_t> image, size_t position, size_t size, size_t base)
	    : m_image(image), m_bytes(image.subspan(position, size)), m_base(base)
	{
	}

	size_t WindowStart() const { return static_cast<size_t>(m_bytes.data() - m_image.data()); }

	// An empty, failed reader over the same image, at `position` (where a refused run began, or the image start).
	CByteReader Refused(size_t position = 0) const
	{
		CByteReader refused(m_image, position, 0, m_base);
		refused.Fail();
		return refused;
	}

	static bool IsNoneValue(uint32_t stored, SOffsetRule rule)
	{
		return (rule.none == EOffsetNone::Zero && stored == 0) ||
		       (rule.none == EOffsetNone::AllOnes && stored == 0xFFFFFFFFu);
	}

	// The stored value checked by `rule` against this reader's image and base.
	SImageOffset CheckOffset(uint32_t stored, size_t storedAt, SOffsetRule rule, SImageError& error, const char* what,
	                         const char* field) const
	{
		if (IsNoneValue(stored, rule))
			return {0, storedAt, true};
		if (stored > m_image.size() - m_base)
		{
			error.Set(EImageFault::OffsetPastEnd, what, field, storedAt, m_image.size(), uint64_t{m_base} + stored);
			return {0, storedAt, true};
		}
		const size_t target = m_base + stored;
		if (rule.align > 1 && target % rule.align != 0)
		{
			error.Set(EImageFault::Misaligned, what, field, storedAt, rule.align, target);
			return {0, storedAt, true};
		}
		return {target, storedAt, false};
	}

	// Checks that an offset handed in lies in this image (it may come from another) and that a none offset is
	// asked for nothing; gives the bytes from the target to the image end.
	bool CheckTarget(const SImageOffset& offset, size_t asked, SImageError& error, const char* what,
	                 size_t& available) const
	{
		if (offset.none)
			return asked == 0 || error.Set(EImageFault::MissingData, what, nullptr, offset.storedAt, 0, asked);
		if (offset.target > m_image.size())
			return error.Set(EImageFault::OffsetPastEnd, what, nullptr, offset.storedAt, m_image.size(), offset.target);
		available = m_image.size() - offset.target;
		return true;
	}

	// Moves past `count` bytes when they are there; otherwise fails where the reader stands.
	bool Take(size_t count)
	{
		if (m_failed || count > m_bytes.size() - m_offset)
			return Fail();
		m_offset += count;
		return true;
	}

	template <typename Value, std::endian Order> Value Read()
	{
		if (!Take(sizeof(Value)))
			return 0;
		const uint8_t* at = m_bytes.data() + m_offset - sizeof(Value);
		Value value = 0;
		for (size_t i = 0; i < sizeof(Value); ++i)
		{
			const size_t shift = 8 * (Order == std::endian::little ? i : sizeof(Value) - 1 - i);
			value = static_cast<Value>(value | static_cast<Value>(at[i]) << shift);
		}
		return value;
	}

	std::span<const uint8_t> m_image; // everything an offset may reach
	std::span<const uint8_t> m_bytes; // the window the cursor reads, inside the image
	size_t m_base = 0;                // the image position offsets count from
	size_t m_offset = 0;
	size_t m_failureOffset = 0;
	bool m_failed = false;
};

} // namespace Core
