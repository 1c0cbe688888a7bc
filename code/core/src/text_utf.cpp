#include <cstring>

#include "core/text_wide.h"
#include "text_internal.h"

namespace Text
{

namespace
{

// Bytes a sequence takes, by its lead byte: continuation bytes and the old
// five- and six-byte leads are counted so that a cut source is reported as
// such before the sequence is judged.
int SequenceLength(uint8_t lead)
{
	if (lead < 0xC0)
		return 1;
	if (lead < 0xE0)
		return 2;
	if (lead < 0xF0)
		return 3;
	if (lead < 0xF8)
		return 4;
	if (lead < 0xFC)
		return 5;
	return 6;
}

void TerminateWide(char16_t* out, size_t capacity, size_t written)
{
	if (capacity == 0)
		return;
	if (written >= capacity)
	{
		written = capacity - 1;
		// Do not leave the high half of a pair whose low half is cut.
		if (written > 0 && detail::IsLowSurrogate(out[written]))
			--written;
	}
	out[written] = 0;
}

void TerminateUtf8(char* out, size_t capacity, size_t written)
{
	if (capacity == 0)
		return;
	if (written >= capacity)
	{
		written = capacity - 1;
		// Back up to the lead byte of the sequence that would be cut.
		while (written > 0 && (static_cast<uint8_t>(out[written]) & 0xC0) == 0x80)
			--written;
	}
	out[written] = '\0';
}

} // namespace

namespace detail
{

char32_t NextCodePoint(const char16_t*& cursor)
{
	char32_t unit = *cursor;
	if (unit == 0)
		return 0;
	++cursor;
	if (IsHighSurrogate(unit))
	{
		if (IsLowSurrogate(*cursor))
		{
			char32_t low = *cursor++;
			return ((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
		}
		return 0xFFFD;
	}
	if (IsLowSurrogate(unit))
		return 0xFFFD;
	return unit;
}

size_t EncodeUtf8(char32_t cp, char* out)
{
	if (cp < 0x80)
	{
		out[0] = static_cast<char>(cp);
		return 1;
	}
	if (cp < 0x800)
	{
		out[0] = static_cast<char>(0xC0 | (cp >> 6));
		out[1] = static_cast<char>(0x80 | (cp & 0x3F));
		return 2;
	}
	if (cp < 0x10000)
	{
		out[0] = static_cast<char>(0xE0 | (cp >> 12));
		out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
		out[2] = static_cast<char>(0x80 | (cp & 0x3F));
		return 3;
	}
	out[0] = static_cast<char>(0xF0 | (cp >> 18));
	out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
	out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
	out[3] = static_cast<char>(0x80 | (cp & 0x3F));
	return 4;
}

} // namespace detail

bool IsLegalUtf8(const uint8_t* sequence, int length)
{
	if (sequence == nullptr || length < 1 || length > 4)
		return false;
	uint8_t lead = sequence[0];
	if (SequenceLength(lead) != length || lead > 0xF4 || (lead >= 0x80 && lead < 0xC2))
		return false;
	for (int i = 2; i < length; ++i)
		if (sequence[i] < 0x80 || sequence[i] > 0xBF)
			return false;
	if (length >= 2)
	{
		// The second byte also rules out overlong forms, surrogates and
		// code points above U+10FFFF.
		uint8_t second = sequence[1];
		uint8_t low = 0x80;
		uint8_t high = 0xBF;
		if (lead == 0xE0)
			low = 0xA0;
		else if (lead == 0xED)
			high = 0x9F;
		else if (lead == 0xF0)
			low = 0x90;
		else if (lead == 0xF4)
			high = 0x8F;
		if (second < low || second > high)
			return false;
	}
	return true;
}

UtfResult Utf8ToWide(const char* utf8, char16_t* out, size_t capacity)
{
	if (out == nullptr)
		capacity = 0;
	const char* text = utf8 != nullptr ? utf8 : "";
	const auto* src = reinterpret_cast<const uint8_t*>(text);
	const uint8_t* end = src + std::strlen(text) + 1;
	size_t written = 0;
	UtfResult result = UtfResult::Ok;
	while (src < end)
	{
		int length = SequenceLength(*src);
		if (length > end - src)
		{
			result = UtfResult::SourceExhausted;
			break;
		}
		if (!IsLegalUtf8(src, length))
		{
			result = UtfResult::SourceIllegal;
			break;
		}
		char32_t cp = length == 1 ? src[0] : src[0] & (0x7F >> length);
		for (int i = 1; i < length; ++i)
			cp = (cp << 6) | (src[i] & 0x3F);
		// IsLegalUtf8 has ruled out surrogates and code points above U+10FFFF.
		size_t units = cp > 0xFFFF ? 2 : 1;
		if (written + units > capacity)
		{
			result = UtfResult::TargetExhausted;
			break;
		}
		if (units == 2)
		{
			out[written++] = static_cast<char16_t>((cp >> 10) + 0xD7C0);
			out[written++] = static_cast<char16_t>((cp & 0x3FF) | 0xDC00);
		}
		else
		{
			out[written++] = static_cast<char16_t>(cp);
		}
		src += length;
	}
	if (result != UtfResult::Ok)
		TerminateWide(out, capacity, written);
	return result;
}

UtfResult WideToUtf8(const char16_t* wide, char* out, size_t capacity)
{
	if (out == nullptr)
		capacity = 0;
	static const char16_t kEmpty[1] = {0};
	const char16_t* src = wide != nullptr ? wide : kEmpty;
	size_t written = 0;
	UtfResult result = UtfResult::Ok;
	for (;;)
	{
		char32_t cp = *src;
		size_t units = 1;
		if (detail::IsHighSurrogate(cp))
		{
			// The terminator follows every unit, so the next unit can be read.
			if (!detail::IsLowSurrogate(src[1]))
			{
				result = UtfResult::SourceIllegal;
				break;
			}
			cp = ((cp - 0xD800) << 10) + (src[1] - 0xDC00) + 0x10000;
			units = 2;
		}
		else if (detail::IsLowSurrogate(cp))
		{
			result = UtfResult::SourceIllegal;
			break;
		}
		char bytes[4];
		size_t count = detail::EncodeUtf8(cp, bytes);
		if (written + count > capacity)
		{
			result = UtfResult::TargetExhausted;
			break;
		}
		std::memcpy(out + written, bytes, count);
		written += count;
		if (cp == 0)
			break;
		src += units;
	}
	if (result != UtfResult::Ok)
		TerminateUtf8(out, capacity, written);
	return result;
}

} // namespace Text
