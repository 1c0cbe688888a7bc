// Pieces shared by the narrow and wide text routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/text.h"

namespace Text::detail
{

// The thousands separator of the current language.
char ThousandsSeparator();

// Writes `value` with thousands separators into `out` (at least
// kThousandsBufferSize bytes) and returns the length.
size_t WriteThousands(int value, char* out);

char* SharedPrintData();

} // namespace Text::detail

namespace Text::detail
{

constexpr bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The next code point of zero-terminated wide text, advancing the cursor; an
// unpaired surrogate reads as U+FFFD. Returns 0 at the terminator (without
// advancing).
char32_t NextCodePoint(const char16_t*& cursor);

} // namespace Text::detail

namespace Text::detail
{

// Copies the next word of `cursor` into `out` (at most outSize units with the terminator) and advances the cursor
// past it. The escapes backslash-underscore (a space inside the word) and backslash-n (a line end) are read;
// `upperLineEscape` takes backslash-N as a line end too. Any other escape is copied as it stands.
template <class Char> WordEnd NextWordOf(Char* out, size_t outSize, const Char*& cursor, bool upperLineEscape)
{
	if (out == nullptr)
		outSize = 0;
	size_t length = 0;
	auto put = [&](Char c)
	{
		if (length + 1 < outSize)
			out[length++] = c;
	};
	WordEnd result = WordEnd::End;
	const Char* p = cursor;
	while (p != nullptr && *p != 0)
	{
		Char c = *p++;
		if (c == Char(' '))
		{
			put(Char(' '));
			result = WordEnd::Space;
			break;
		}
		if (c == Char('\n'))
		{
			result = WordEnd::Line;
			break;
		}
		if (c == Char('\\') && *p != 0)
		{
			Char escaped = *p++;
			if (escaped == Char('n') || (upperLineEscape && escaped == Char('N')))
			{
				result = WordEnd::Line;
				break;
			}
			if (escaped == Char('_'))
			{
				put(Char(' '));
				continue;
			}
			put(Char('\\'));
			put(escaped);
			continue;
		}
		put(c);
	}
	if (outSize > 0)
		out[length] = 0;
	if (p != nullptr)
		cursor = p;
	return result;
}

} // namespace Text::detail

namespace Text::detail
{

// The length of zero-terminated text, counting at most `limit` units.
template <class Char> size_t LengthBounded(const Char* text, size_t limit)
{
	if constexpr (sizeof(Char) == 1)
		return strnlen(text, limit);
	else
	{
		size_t length = 0;
		while (length < limit && text[length] != 0)
			++length;
		return length;
	}
}

// Copies what fits of `src` (null reads as empty) into `dst` of `size` units, always terminated.
template <class Char> Char* CopyBounded(Char* dst, size_t size, const Char* src)
{
	if (dst == nullptr || size == 0)
		return dst;
	const size_t length = src != nullptr ? LengthBounded(src, size - 1) : 0;
	if (length > 0)
		std::memcpy(dst, src, length * sizeof(Char));
	dst[length] = 0;
	return dst;
}

// Appends what fits of `src` to the text in `dst` of `size` units.
template <class Char> Char* AppendBounded(Char* dst, size_t size, const Char* src)
{
	if (dst == nullptr || size == 0)
		return dst;
	const size_t used = LengthBounded(dst, size);
	if (used >= size)
	{
		// The buffer held no terminator: give it one rather than run past it.
		dst[size - 1] = 0;
		return dst;
	}
	CopyBounded(dst + used, size - used, src);
	return dst;
}

} // namespace Text::detail
