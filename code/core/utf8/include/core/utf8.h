// The UTF-8 codec: one code point decoded from the front of a text, or encoded into at most four bytes.
//
// Header-only (constexpr, no allocation, no state, any thread), in a folder of its own that the target `core_utf8`
// puts on the include path with nothing else: the platform library (which must not link core and its memory
// manager), core's text routines, the script compiler and the window's text input all use it without linking
// anything.
//
// Malformed input: Decode never reads past the end of the view it is given. What does not decode (a continuation
// byte where a sequence should start, a lead byte no sequence has, a sequence cut by the end of the text or by a byte
// that does not continue it, and under the strict check an overlong form, a surrogate or a value above U+10FFFF) comes
// back as not valid, U+FFFD, one byte long, so that reading resumes at the next byte. Each caller picks its policy from
// that: replace and go on (take the result as it stands) or refuse (stop at `valid` false). Encode writes a value that
// is no Unicode scalar value (a surrogate, anything above U+10FFFF) as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Text::Utf8
{

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr size_t kMaxSequenceLength = 4;

constexpr bool IsScalarValue(char32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

constexpr bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Bytes a sequence takes by its lead byte, before the sequence is judged: 1 for ASCII and for a continuation byte,
// 5 and 6 for the leads of the old five- and six-byte forms (which no character has), so that a reader can tell a text
// cut inside a sequence from a bad one.
constexpr int LeadLength(uint8_t lead)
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

enum class Check : uint8_t
{
	// Well-formed UTF-8 only (Unicode's table of well-formed byte sequences).
	Strict,
	// Lead and continuation bytes only: overlong forms, surrogates and values up to 0x1FFFFF decode as they stand.
	Structure,
};

struct Decoded
{
	char32_t codePoint; // kReplacement when not valid
	uint8_t length;     // bytes taken: 1 when not valid, 0 only for an empty text
	bool valid;
};

// The code point at the front of `text`.
constexpr Decoded Decode(std::string_view text, Check check = Check::Strict)
{
	constexpr Decoded kInvalid{kReplacement, 1, false};
	if (text.empty())
		return {kReplacement, 0, false};
	const auto lead = static_cast<uint8_t>(text[0]);
	if (lead < 0x80)
		return {lead, 1, true};
	const int length = LeadLength(lead);
	if (length == 1 || length > static_cast<int>(kMaxSequenceLength) || text.size() < static_cast<size_t>(length))
		return kInvalid;
	char32_t value = lead & (0x7F >> length);
	for (int i = 1; i < length; ++i)
	{
		const auto next = static_cast<uint8_t>(text[i]);
		if (!IsContinuation(next))
			return kInvalid;
		value = value << 6 | (next & 0x3F);
	}
	// The smallest value each length may carry; below it the form is overlong.
	constexpr char32_t kSmallest[kMaxSequenceLength + 1] = {0, 0, 0x80, 0x800, 0x10000};
	if (check == Check::Strict && (value < kSmallest[length] || !IsScalarValue(value)))
		return kInvalid;
	return {value, static_cast<uint8_t>(length), true};
}

// Writes the bytes of `codePoint` (U+FFFD for a value that is no scalar value) into `out`, which has room for
// kMaxSequenceLength bytes; returns the count.
constexpr size_t Encode(char32_t codePoint, char* out)
{
	if (!IsScalarValue(codePoint))
		codePoint = kReplacement;
	if (codePoint < 0x80)
	{
		out[0] = static_cast<char>(codePoint);
		return 1;
	}
	if (codePoint < 0x800)
	{
		out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
		out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
		return 2;
	}
	if (codePoint < 0x10000)
	{
		out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
		out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
		out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
		return 3;
	}
	out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
	out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
	out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
	out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
	return 4;
}

} // namespace Text::Utf8
