#include <cstring>
#include <string_view>

#include "core/text_wide.h"
#include "core/utf8.h"
#include "text_internal.h"

namespace Text
{

namespace
{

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
		while (written > 0 && Utf8::IsContinuation(static_cast<uint8_t>(out[written])))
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

} // namespace detail

bool IsLegalUtf8(const uint8_t* sequence, int length)
{
	if (sequence == nullptr || length < 1 || length > static_cast<int>(Utf8::kMaxSequenceLength))
		return false;
	const Utf8::Decoded decoded =
	    Utf8::Decode(std::string_view(reinterpret_cast<const char*>(sequence), static_cast<size_t>(length)));
	return decoded.valid && decoded.length == length;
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
		// The lead byte alone tells a text cut inside a sequence from a bad
		// sequence (old five- and six-byte leads are measured too).
		const int length = Utf8::LeadLength(*src);
		if (length > end - src)
		{
			result = UtfResult::SourceExhausted;
			break;
		}
		const Utf8::Decoded decoded =
		    Utf8::Decode(std::string_view(reinterpret_cast<const char*>(src), static_cast<size_t>(end - src)));
		if (!decoded.valid)
		{
			result = UtfResult::SourceIllegal;
			break;
		}
		const char32_t cp = decoded.codePoint;
		// The strict check has ruled out surrogates and code points above U+10FFFF.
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
		src += decoded.length;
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
		char bytes[Utf8::kMaxSequenceLength];
		const size_t count = Utf8::Encode(cp, bytes);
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
