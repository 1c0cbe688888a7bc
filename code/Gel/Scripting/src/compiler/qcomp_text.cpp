// Source encodings of the script compiler: byte-order marks, UTF-16 to UTF-8, and UTF-8 to UTF-16 for wide strings.
#include <cstdint>
#include <initializer_list>

#include "compiler/qcomp_internal.h"
#include "core/utf8.h"

namespace Script
{

namespace
{

// Turns raw script bytes into the text the compiler reads, and string text into big-endian 16-bit
// units. PrepareSourceText picks the encoding from the leading bytes alone, drops the mark and
// sets the utf8 flag when it found one. UTF-16 input passes through ConvertUtf16, which reports
// damage but still yields text. AppendWideCharacters goes the other way, and its caller must pass
// the utf8 flag that fits the text.
constexpr uint32_t kReplacement = Text::Utf8::kReplacement;

void AppendUtf8(uint32_t cp, std::string& out)
{
	char bytes[Text::Utf8::kMaxSequenceLength];
	out.append(bytes, Text::Utf8::Encode(cp, bytes));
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
		auto hi = static_cast<uint8_t>(raw[bigEndian ? i : i + 1]);
		auto lo = static_cast<uint8_t>(raw[bigEndian ? i + 1 : i]);
		return static_cast<uint32_t>(hi << 8 | lo);
	};
	int line = 1;
	bool reported = false;
	auto bad = [&](const char* message)
	{
		// Only the first bad surrogate is reported, so a file full of them gives one message with
		// the line of the first.
		if (!reported)
			diagnostics.Add(line, message);
		reported = true;
	};
	size_t i = 0;
	for (; i + 1 < raw.size(); i += 2)
	{
		uint32_t unit = unitAt(i);
		uint32_t cp = unit;
		if (unit >= 0xD800 && unit <= 0xDBFF)
		{
			// With fewer than two bytes left after this unit, low is 0, which fails the range test
			// and makes the unit unpaired.
			uint32_t low = i + 3 < raw.size() ? unitAt(i + 2) : 0;
			if (low >= 0xDC00 && low <= 0xDFFF)
			{
				// For the pair D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired
				// unit skips only itself, so the one after it is still read.
				cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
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

} // namespace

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
		out.text.reserve(raw.size());
		ConvertUtf16(raw.substr(2), static_cast<uint8_t>(raw[0]) == 0xFE, out, diagnostics);
		out.utf8 = true;
	}
	else
		out.text.assign(raw);
	return out;
}

bool AppendWideCharacters(std::string_view text, bool utf8, std::string& out)
{
	if (!utf8)
	{
		// The cast to uint8_t stops sign extension: byte 0xE9 becomes 00 E9, not FF E9.
		for (char c : text)
			AppendUnitBigEndian(static_cast<uint8_t>(c), out);
		return true;
	}
	// A bad sequence becomes U+FFFD, one byte at a time, and makes the answer false.
	bool ok = true;
	for (size_t i = 0; i < text.size();)
	{
		const Text::Utf8::Decoded decoded = Text::Utf8::Decode(text.substr(i));
		ok = ok && decoded.valid;
		i += decoded.length;
		uint32_t cp = decoded.codePoint;
		if (cp >= 0x10000)
		{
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
