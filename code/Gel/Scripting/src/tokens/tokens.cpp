/*
 * Writes little-endian values into a token stream and reverses the byte order of values already
 * there. Each function checks the range first and leaves the stream untouched when it does not
 * fit.
 */
#include "gel/scripting/tokens/tokens.h"

#include <bit>
#include <utility>

namespace Script
{

namespace
{

// Subtracting only after `pos <= size` avoids the wrap that `pos + count` could suffer.
bool Fits(size_t size, size_t pos, size_t count) { return pos <= size && count <= size - pos; }

} // namespace

std::optional<size_t> WriteWord(MutableTokenBytes stream, size_t pos, uint32_t value)
{
	if (!Fits(stream.size(), pos, 4))
		return std::nullopt;
	for (int i = 0; i < 4; ++i)
		stream[pos + i] = static_cast<uint8_t>(value >> (8 * i));
	return pos + 4;
}

std::optional<size_t> WriteHalfWord(MutableTokenBytes stream, size_t pos, uint16_t value)
{
	if (!Fits(stream.size(), pos, 2))
		return std::nullopt;
	stream[pos] = static_cast<uint8_t>(value);
	stream[pos + 1] = static_cast<uint8_t>(value >> 8);
	return pos + 2;
}

std::optional<size_t> WriteFloat(MutableTokenBytes stream, size_t pos, float value)
{
	return WriteWord(stream, pos, std::bit_cast<uint32_t>(value));
}

bool SwapWord(MutableTokenBytes stream, size_t pos)
{
	if (!Fits(stream.size(), pos, 4))
		return false;
	std::swap(stream[pos], stream[pos + 3]);
	std::swap(stream[pos + 1], stream[pos + 2]);
	return true;
}

bool SwapHalfWord(MutableTokenBytes stream, size_t pos)
{
	if (!Fits(stream.size(), pos, 2))
		return false;
	std::swap(stream[pos], stream[pos + 1]);
	return true;
}

bool SwapWordPair(MutableTokenBytes stream, size_t pos)
{
	// All eight bytes are checked up front, so a pair is never left with only its first word
	// swapped.
	if (!Fits(stream.size(), pos, 8))
		return false;
	SwapWord(stream, pos);
	SwapWord(stream, pos + 4);
	return true;
}

} // namespace Script
