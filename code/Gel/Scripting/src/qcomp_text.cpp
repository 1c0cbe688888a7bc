// Source encodings of the script compiler: byte-order marks, UTF-16 to UTF-8, and UTF-8 to UTF-16 for wide strings.
#include <cstdint>
#include <initializer_list>

#include "qcomp_internal.h"

namespace Script
{

namespace
{

constexpr uint32_t kReplacement = 0xFFFD;

// Picks the shortest form, one to four bytes, and checks nothing: callers replace surrogates
// beforehand. For example 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(uint32_t cp, std::string& out)
{
	if (cp < 0x80)
		out += static_cast<char>(cp);
	else if (cp < 0x800)
	{
		out += static_cast<char>(0xC0 | (cp >> 6));
		out += static_cast<char>(0x80 | (cp & 0x3F));
	}
	else if (cp < 0x10000)
	{
		out += static_cast<char>(0xE0 | (cp >> 12));
		out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (cp & 0x3F));
	}
	else
	{
		out += static_cast<char>(0xF0 | (cp >> 18));
		out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
		out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (cp & 0x3F));
	}
}

void AppendUnitBigEndian(uint32_t unit, std::string& out)
{
	out += static_cast<char>(unit >> 8);
	out += static_cast<char>(unit & 0xFF);
}

void ConvertUtf16(std::string_view raw, bool bigEndian, SSourceText& out, CDiagnostics& diagnostics)
{
	auto unitAt = [&](size_t i)
	{
		// The high byte comes first in big-endian text and second otherwise, so the little-endian
		// bytes 41 00 give 0x0041.
		auto hi = static_cast<uint8_t>(raw[bigEndian ? i : i + 1]);
		auto lo = static_cast<uint8_t>(raw[bigEndian ? i + 1 : i]);
		return static_cast<uint32_t>(hi << 8 | lo);
	};
	int line = 1;
	// Only the first unpaired surrogate is reported; later ones are still replaced, without a
	// message.
	bool reported = false;
	auto bad = [&](const char* message)
	{
		if (!reported)
			diagnostics.Add(line, message);
		reported = true;
	};
	size_t i = 0;
	// The test needs two whole bytes, so a single byte left at the end stays unread and is
	// reported after the loop.
	for (; i + 1 < raw.size(); i += 2)
	{
		uint32_t unit = unitAt(i);
		uint32_t cp = unit;
		if (unit >= 0xD800 && unit <= 0xDBFF)
		{
			// A high surrogate at the end of the text gets 0 as its partner, which is outside the
			// low range and so counts as unpaired.
			uint32_t low = i + 3 < raw.size() ? unitAt(i + 2) : 0;
			if (low >= 0xDC00 && low <= 0xDFFF)
			{
				// Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
				cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
				// Skips the low half; the loop then steps over the high one. An unpaired high
				// surrogate does not skip, so the unit after it is decoded on its own.
				i += 2;
			}
			else
			{
				bad("Invalid UTF-16 text: unpaired surrogate");
				cp = kReplacement;
			}
		}
		else if (unit >= 0xDC00 && unit <= 0xDFFF)
		{
			bad("Invalid UTF-16 text: unpaired surrogate");
			cp = kReplacement;
		}
		if (cp == '\n')
			++line;
		AppendUtf8(cp, out.text);
	}
	if (i < raw.size())
		diagnostics.Add(line, "Invalid UTF-16 text: odd number of bytes");
}

// Decodes one UTF-8 sequence at `i`; on a bad sequence returns U+FFFD and consumes one byte.
uint32_t DecodeUtf8(std::string_view text, size_t& i, bool& ok)
{
	auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
	// The caller must pass an `i` inside the text, as the lead byte is read without a check.
	uint8_t lead = byte(i);
	if (lead < 0x80)
	{
		++i;
		return lead;
	}
	int extra = 0;
	uint32_t cp = 0;
	// The smallest code point that needs this many bytes. It rejects overlong forms: C0 80 decodes
	// to 0, which is below 0x80.
	uint32_t minimum = 0;
	if ((lead & 0xE0) == 0xC0)
	{
		extra = 1;
		cp = lead & 0x1F;
		minimum = 0x80;
	}
	else if ((lead & 0xF0) == 0xE0)
	{
		extra = 2;
		cp = lead & 0x0F;
		minimum = 0x800;
	}
	else if ((lead & 0xF8) == 0xF0)
	{
		extra = 3;
		cp = lead & 0x07;
		minimum = 0x10000;
	}
	else
	{
		ok = false;
		++i;
		return kReplacement;
	}
	if (text.size() - i <= static_cast<size_t>(extra))
	{
		ok = false;
		++i;
		return kReplacement;
	}
	for (int k = 1; k <= extra; ++k)
	{
		uint8_t next = byte(i + k);
		if ((next & 0xC0) != 0x80)
		{
			ok = false;
			// Only the lead byte is consumed, so the byte that broke the sequence is tried again
			// as a lead: E2 41 gives U+FFFD and then 'A'.
			++i;
			return kReplacement;
		}
		cp = cp << 6 | (next & 0x3F);
	}
	if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
	{
		ok = false;
		++i;
		return kReplacement;
	}
	i += static_cast<size_t>(extra) + 1;
	return cp;
}

} // namespace

// The mark decides the encoding and is dropped from the text. Without a mark the bytes are copied
// unchanged and `utf8` is not set here.
SSourceText PrepareSourceText(std::string_view raw, CDiagnostics& diagnostics)
{
	SSourceText out;
	auto startsWith = [&](std::initializer_list<uint8_t> mark)
	{
		if (raw.size() < mark.size())
			return false;
		size_t i = 0;
		for (uint8_t b : mark)
			if (static_cast<uint8_t>(raw[i++]) != b)
				return false;
		return true;
	};
	if (startsWith({0xEF, 0xBB, 0xBF}))
	{
		out.text.assign(raw.substr(3));
		out.utf8 = true;
	}
	else if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF}))
	{
		// Only a first estimate: a two-byte unit can grow to three bytes of UTF-8, and the string
		// then grows by itself.
		out.text.reserve(raw.size());
		ConvertUtf16(raw.substr(2), static_cast<uint8_t>(raw[0]) == 0xFE, out, diagnostics);
		out.utf8 = true;
	}
	else
		out.text.assign(raw);
	return out;
}

// Output units are big-endian whatever the source was. A bad sequence makes the result false, but
// the whole text is still converted.
bool AppendWideCharacters(std::string_view text, bool utf8, std::string& out)
{
	if (!utf8)
	{
		// Each byte becomes one unit of the same value. The unsigned cast prevents sign extension,
		// so E9 is written as 00 E9.
		for (char c : text)
			AppendUnitBigEndian(static_cast<uint8_t>(c), out);
		return true;
	}
	bool ok = true;
	// The loop has no step of its own because DecodeUtf8 moves `i` by at least one byte, even on
	// bad input.
	for (size_t i = 0; i < text.size();)
	{
		uint32_t cp = DecodeUtf8(text, i, ok);
		if (cp >= 0x10000)
		{
			// The reverse of the surrogate arithmetic above: 0x1F600 leaves 0xF600, which splits
			// into D83D and DE00.
			cp -= 0x10000;
			AppendUnitBigEndian(0xD800 + (cp >> 10), out);
			AppendUnitBigEndian(0xDC00 + (cp & 0x3FF), out);
		}
		else
			AppendUnitBigEndian(cp, out);
	}
	return ok;
}

} // namespace Script
