// Core::CByteReader: the one bounds-checked cursor through which file and wire bytes are read (packed script
// files, packages, the compressed-file table, asset data, structure encodings, network messages).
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
// Everything is inline; a read is a bounds check, a few byte loads and an addition, fit for hot loops.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace Core
{

class CByteReader
{
public:
	CByteReader() = default;
	explicit CByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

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

private:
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

	std::span<const uint8_t> m_bytes;
	size_t m_offset = 0;
	size_t m_failureOffset = 0;
	bool m_failed = false;
};

} // namespace Core
