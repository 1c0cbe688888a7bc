#include "text.h"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>

namespace Wyt
{
namespace
{

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Decodes one UTF-8 character at text[pos]; advances pos past it (one byte
// for an invalid sequence) and returns the code point or U+FFFD.
char32_t DecodeOne(std::string_view text, std::size_t& pos)
{
	const auto lead = static_cast<uint8_t>(text[pos]);
	std::size_t extra = 0;
	char32_t value = 0;
	if (lead < 0x80)
	{
		++pos;
		return lead;
	}
	if (lead >= 0xC2 && lead <= 0xDF)
	{
		extra = 1;
		value = lead & 0x1F;
	}
	else if (lead >= 0xE0 && lead <= 0xEF)
	{
		extra = 2;
		value = lead & 0x0F;
	}
	else if (lead >= 0xF0 && lead <= 0xF4)
	{
		extra = 3;
		value = lead & 0x07;
	}
	else
	{
		++pos;
		return kReplacement;
	}
	if (pos + extra >= text.size())
	{
		++pos;
		return kReplacement;
	}
	for (std::size_t i = 1; i <= extra; ++i)
	{
		const auto cont = static_cast<uint8_t>(text[pos + i]);
		if ((cont & 0xC0) != 0x80)
		{
			++pos;
			return kReplacement;
		}
		value = (value << 6) | (cont & 0x3F);
	}
	// Overlong forms and surrogates are not characters.
	static constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
	if (value < kMinimum[extra] || !IsScalarValue(value))
	{
		++pos;
		return kReplacement;
	}
	pos += extra + 1;
	return value;
}

// Length of the UTF-8 character starting at text[pos], or 1 for a byte that
// does not start a valid character (it is copied as it stands).
std::size_t CharLength(std::string_view text, std::size_t pos)
{
	std::size_t next = pos;
	DecodeOne(text, next);
	return next - pos;
}

void AppendUtf8(std::string& out, char32_t c)
{
	if (!IsScalarValue(c))
		c = kReplacement;
	if (c < 0x80)
		out += static_cast<char>(c);
	else if (c < 0x800)
	{
		out += static_cast<char>(0xC0 | (c >> 6));
		out += static_cast<char>(0x80 | (c & 0x3F));
	}
	else if (c < 0x10000)
	{
		out += static_cast<char>(0xE0 | (c >> 12));
		out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (c & 0x3F));
	}
	else
	{
		out += static_cast<char>(0xF0 | (c >> 18));
		out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
		out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (c & 0x3F));
	}
}

} // namespace

std::wstring Utf8ToWide(std::string_view text)
{
	std::wstring out;
	out.reserve(text.size());
	for (std::size_t pos = 0; pos < text.size();)
		out += static_cast<wchar_t>(DecodeOne(text, pos));
	return out;
}

std::string WideToUtf8(std::wstring_view text)
{
	std::string out;
	out.reserve(text.size());
	for (wchar_t c : text)
		AppendUtf8(out, static_cast<char32_t>(c));
	return out;
}

std::size_t CopyText(std::string_view utf8, char* buffer, std::size_t length)
{
	if (!buffer || length == 0)
		return 0;
	std::size_t used = 0;
	while (used < utf8.size())
	{
		const std::size_t next = CharLength(utf8, used);
		if (used + next > length - 1)
			break;
		used += next;
	}
	utf8.copy(buffer, used);
	buffer[used] = '\0';
	return used;
}

std::size_t CopyText(std::string_view utf8, wchar_t* buffer, std::size_t length)
{
	if (!buffer || length == 0)
		return 0;
	std::size_t used = 0;
	for (std::size_t pos = 0; pos < utf8.size() && used < length - 1;)
		buffer[used++] = static_cast<wchar_t>(DecodeOne(utf8, pos));
	buffer[used] = L'\0';
	return used;
}

std::string UpperCase(std::string_view utf8)
{
	// Made once and kept for the life of the process.
	static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
	std::wstring wide = Utf8ToWide(utf8);
	for (wchar_t& c : wide)
	{
		if (unicode)
			c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), unicode));
		else if (c >= L'a' && c <= L'z')
			c = static_cast<wchar_t>(c - L'a' + L'A');
	}
	return WideToUtf8(wide);
}

} // namespace Wyt
