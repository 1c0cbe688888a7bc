/*
 * Works on zero-terminated UTF-16 text: copying, searching, case changes, comparison, checksums
 * and conversion to and from single-byte text. Most routines walk code units one by one, while the
 * case-insensitive comparison and the checksum read whole code points, so surrogate pairs count as
 * one character there. Bounded copies, word splitting and number grouping use the same helpers as
 * the narrow routines.
 */
#include <cstring>
#include <string>

#include "core/crc.h"
#include "core/text_wide.h"
#include "core/utf8.h"
#include "text_internal.h"

namespace Text
{

namespace
{

const char16_t kEmptyWide[1] = {0};

// Turns null into a readable empty text so that the loops need no null test. The result must not
// be written through.
const char16_t* OrEmpty(const char16_t* text) { return text != nullptr ? text : kEmptyWide; }

char16_t ByteSwap(char16_t unit) { return static_cast<char16_t>((unit >> 8) | (unit << 8)); }

// The unit as stored big-endian, read as a number.
uint16_t BigEndianValue(const char16_t* unit)
{
	const auto* bytes = reinterpret_cast<const uint8_t*>(unit);
	return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

constexpr char32_t FoldLowerAscii(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }

} // namespace

int WideLength(const char16_t* text)
{
	// The limit keeps the count within int, so the cast cannot turn negative.
	return static_cast<int>(detail::LengthBounded(OrEmpty(text), static_cast<size_t>(INT32_MAX)));
}

// Nothing bounds this copy: `dst` must have room for all of `src` and its terminator.
char16_t* WideCopy(char16_t* dst, const char16_t* src)
{
	if (dst == nullptr)
		return dst;
	src = OrEmpty(src);
	size_t i = 0;
	do
		dst[i] = src[i];
	while (src[i++] != 0);
	return dst;
}

char16_t* WideCopySized(char16_t* dst, size_t size, const char16_t* src) { return detail::CopyBounded(dst, size, src); }

char16_t* WideCopyCount(char16_t* dst, const char16_t* src, size_t count)
{
	if (dst == nullptr)
		return dst;
	src = OrEmpty(src);
	size_t i = 0;
	for (; i < count && src[i] != 0; ++i)
		dst[i] = src[i];
	// The rest of the field is zeroed. When `src` has `count` units or more, nothing is left to
	// fill and `dst` gets no terminator.
	for (; i < count; ++i)
		dst[i] = 0;
	return dst;
}

char16_t* WideAppend(char16_t* dst, size_t size, const char16_t* src) { return detail::AppendBounded(dst, size, src); }

const char16_t* WideFind(const char16_t* text, const char16_t* pattern)
{
	if (text == nullptr)
		return nullptr;
	pattern = OrEmpty(pattern);
	for (const char16_t* start = text;; ++start)
	{
		size_t i = 0;
		while (pattern[i] != 0 && start[i] == pattern[i])
			++i;
		// Tested before the end of the text, so an empty pattern is found even in an empty text.
		if (pattern[i] == 0)
			return start;
		if (*start == 0)
			return nullptr;
	}
}

void WideLowerCase(char16_t* text)
{
	for (; text != nullptr && *text != 0; ++text)
		if (*text >= u'A' && *text <= u'Z')
			*text = static_cast<char16_t>(*text + 0x20);
}

void WideUpperCaseAscii(char16_t* text)
{
	for (; text != nullptr && *text != 0; ++text)
		if (*text >= u'a' && *text <= u'z')
			*text = static_cast<char16_t>(*text - 0x20);
}

void WideUpperCase(char16_t* text)
{
	bool french = GetCurrentLanguage() == kLanguageFrench;
	for (; text != nullptr && *text != 0; ++text)
		*text = french ? UpperStripAccents(*text) : UpperLatin1(*text);
}

char16_t UpperLatin1(char16_t u)
{
	// Latin-1 small letters lie 0x20 above their capitals, so 0xE9 becomes 0xC9. The division sign
	// 0xF7 sits among them and must stay as it is.
	if ((u >= u'a' && u <= u'z') || (u >= 0xE0 && u <= 0xEF) || (u >= 0xF1 && u <= 0xF6) || (u >= 0xF9 && u <= 0xFC))
		return static_cast<char16_t>(u - 0x20);
	if (u == 0x9C)
		return 0x8C;
	return u;
}

char16_t UpperStripAccents(char16_t u)
{
	if (u >= u'a' && u <= u'z')
		return static_cast<char16_t>(u - 0x20);
	if (u == 0x9C)
		return 0x8C;
	if (u >= 0xE0 && u <= 0xE5)
		return u'A';
	// These two keep their own capitals, 0xC6 and 0xC7, while the accented vowels around them fall
	// back to plain letters: 0xE9 gives E.
	if (u == 0xE6 || u == 0xE7)
		return static_cast<char16_t>(u - 0x20);
	if (u >= 0xE8 && u <= 0xEB)
		return u'E';
	if (u >= 0xEC && u <= 0xEF)
		return u'I';
	if (u == 0xF1)
		return u'N';
	if (u >= 0xF2 && u <= 0xF6)
		return u'O';
	if (u >= 0xF9 && u <= 0xFC)
		return u'U';
	return u;
}

void SwapWideBytes(char16_t* text)
{
	// A zero unit is the same in either byte order, so the end is found both before and after a
	// swap. Swapping twice restores the text.
	for (; text != nullptr && *text != 0; ++text)
		*text = ByteSwap(*text);
}

int WideCompareBigEndian(const char16_t* a, const char16_t* b)
{
	a = OrEmpty(a);
	b = OrEmpty(b);
	for (;; ++a, ++b)
	{
		// Read byte by byte, so the order does not depend on the host: bytes 00 41 count as 0x41
		// everywhere.
		uint16_t ua = BigEndianValue(a);
		uint16_t ub = BigEndianValue(b);
		if (ua != ub)
			return ua < ub ? -1 : 1;
		if (ua == 0)
			return 0;
	}
}

char16_t* WideFormatThousands(int value, char16_t* buffer, size_t size)
{
	char text[kThousandsBufferSize];
	detail::WriteThousands(value, text);
	char16_t wide[kThousandsBufferSize];
	AsciiToWide(text, wide);
	return WideCopySized(buffer, size, wide);
}

// A unit from 0x80 up is replaced by 0x80, which is no digit. Plain narrowing would turn U+0131
// into 0x31 and read it as the digit 1.
int WideHexDigitValue(char16_t unit, bool acceptInvalid)
{
	// Only a unit below 0x80 has a one-byte UTF-8 form that can be a digit.
	char text[2] = {unit < 0x80 ? static_cast<char>(unit) : '\x80', '\0'};
	return HexDigitValue(text, acceptInvalid);
}

int WideCompareNoCase(const char16_t* a, const char16_t* b)
{
	// Code point order equals the byte order of the UTF-8 forms.
	a = OrEmpty(a);
	b = OrEmpty(b);
	for (;;)
	{
		// Comparing raw units would put U+1F600, stored as 0xD83D 0xDE00, before U+FF01; whole
		// code points put it after. Unpaired surrogates all read as U+FFFD and so compare equal to
		// each other.
		char32_t ca = FoldLowerAscii(detail::NextCodePoint(a));
		char32_t cb = FoldLowerAscii(detail::NextCodePoint(b));
		if (ca != cb)
			return ca < cb ? -1 : 1;
		if (ca == 0)
			return 0;
	}
}

uint32_t WideChecksum(const char16_t* text)
{
	if (text == nullptr)
		return 0;
	// Empty text returns this start value, unlike null, which returns 0. No final inversion is
	// applied.
	uint32_t checksum = 0xFFFFFFFFu;
	char bytes[Utf8::kMaxSequenceLength];
	for (char32_t cp = detail::NextCodePoint(text); cp != 0; cp = detail::NextCodePoint(text))
	{
		const size_t count = Utf8::Encode(cp, bytes);
		checksum = Crc::ExtendChecksumBytes(checksum, bytes, static_cast<int>(count));
	}
	return checksum;
}

char16_t* AsciiToWide(const char* text, char16_t* out)
{
	if (out == nullptr)
		return out;
	// Read as unsigned, so byte 0xE9 becomes U+00E9 and not 0xFFE9 where char is signed.
	const auto* src = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
	size_t i = 0;
	do
		out[i] = src[i];
	while (src[i++] != 0);
	return out;
}

char* WideToAscii(const char16_t* text, char* out)
{
	if (out == nullptr)
		return out;
	text = OrEmpty(text);
	size_t i = 0;
	do
		out[i] = static_cast<char>(text[i] & 0xFF);
	while (text[i++] != 0);
	return out;
}

WordEnd NextWideWord(char16_t* out, size_t outSize, const char16_t*& cursor)
{
	return detail::NextWordOf(out, outSize, cursor, true);
}

} // namespace Text

namespace Crc
{

uint32_t GenerateWideChecksum(const char16_t* text) { return Text::WideChecksum(text); }

} // namespace Crc
