// Name checksums: the 32-bit identifier of every name in the engine.
//
// A name checksum is CRC-32 with the reflected polynomial 0xEDB88320, seeded
// with 0xFFFFFFFF and not inverted at the end, over the name with 'A'-'Z'
// folded to lower case and '/' hashed as '\'. Data files store these values,
// so the definition must never change. The plain CRC uses the same table
// with no folding (save files are guarded with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Crc
{

namespace detail
{

constexpr uint32_t MakeEntry(uint32_t index)
{
	uint32_t value = index;
	for (int bit = 0; bit < 8; ++bit)
		value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : (value >> 1);
	return value;
}

struct Table
{
	uint32_t entries[256];
	constexpr Table() : entries{}
	{
		for (uint32_t i = 0; i < 256; ++i)
			entries[i] = MakeEntry(i);
	}
};

inline constexpr Table kTable{};

constexpr uint8_t FoldNameByte(uint8_t c)
{
	if (c >= 'A' && c <= 'Z')
		c = static_cast<uint8_t>(c + 0x20);
	return c == '/' ? static_cast<uint8_t>('\\') : c;
}

constexpr uint32_t Step(uint32_t h, uint8_t c) { return (h >> 8) ^ kTable.entries[(h ^ c) & 0xFFu]; }

// The ways the checksums below are computed: the table alone, carry-less
// multiplication on 128-bit registers, or on 512-bit ones (AVX-512). Each
// gives the same values; the checksums take the fastest this processor has.
enum class Path
{
	Table,
	Clmul,
	WideClmul
};

bool HasPath(Path path);

// Continues a checksum (a name checksum when `fold`) over `count` bytes by the
// given path; 0 when this processor lacks it. For tests of each path.
uint32_t UpdateBytesBy(Path path, uint32_t running, const void* data, size_t count, bool fold);

} // namespace detail

class CChecksum
{
public:
	constexpr CChecksum() = default;
	constexpr explicit CChecksum(uint32_t value) : m_value(value) {}

	constexpr uint32_t GetValue() const { return m_value; }
	constexpr void SetValue(uint32_t value) { m_value = value; }
	constexpr explicit operator uint32_t() const { return m_value; }

	// Parses hexadecimal text: every character that is not a hex digit is
	// skipped (so "0x" prefixes and separators are harmless); digits beyond
	// eight shift the oldest ones out. Null text gives 0.
	uint32_t SetFromHex(const char* text);

	friend constexpr bool operator==(CChecksum, CChecksum) = default;
	friend constexpr auto operator<=>(CChecksum, CChecksum) = default;

private:
	uint32_t m_value = 0;
};

// Name checksum of a text known at compile time (keys the program compares
// against without carrying the string).
constexpr uint32_t NameChecksum(std::string_view name)
{
	uint32_t h = 0xFFFFFFFFu;
	for (char c : name)
		h = detail::Step(h, detail::FoldNameByte(static_cast<uint8_t>(c)));
	return h;
}

// Name checksum of zero-terminated text; null gives 0, empty gives 0xFFFFFFFF.
uint32_t GenerateChecksumValue(const char* text);
CChecksum& GenerateChecksum(CChecksum& out, const char* text);

// Name checksum of exactly `count` bytes; null data or count <= 0 gives 0.
uint32_t ChecksumNameBytes(const void* data, int count);
CChecksum& ChecksumNameBytes(CChecksum& out, const void* data, int count);

// Continues a name checksum from `seed`; null text gives the seed.
uint32_t ExtendChecksum(uint32_t seed, const char* text);
CChecksum& ExtendChecksum(CChecksum& out, uint32_t seed, const char* text);

// Continues a name checksum over bytes; null data or count <= 0 gives 0.
uint32_t ExtendChecksumBytes(uint32_t seed, const void* data, int count);
CChecksum& ExtendChecksumBytes(CChecksum& out, uint32_t seed, const void* data, int count);

// Plain CRC of bytes (no folding); null data or count <= 0 gives 0.
uint32_t ChecksumBytes(const void* data, int count);
CChecksum& ChecksumBytes(CChecksum& out, const void* data, int count);

// Continues a plain CRC; count <= 0 gives `running` unchanged.
uint32_t UpdateBytes(const void* data, int count, uint32_t running);
CChecksum& UpdateBytes(CChecksum& out, const void* data, int count, uint32_t running);

uint32_t GetTableEntry(int index);

namespace literals
{
consteval uint32_t operator""_crc(const char* text, size_t length) { return NameChecksum({text, length}); }
} // namespace literals

} // namespace Crc
