#include "text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "core/utf8.h"

namespace Wyt
{
namespace
{

// Decodes one UTF-8 character at text[pos]; advances pos past it (one byte
// for an invalid sequence) and returns the code point or U+FFFD.
char32_t DecodeOne(std::string_view text, std::size_t& pos)
{
	const Text::Utf8::Decoded decoded = Text::Utf8::Decode(text.substr(pos));
	pos += decoded.length;
	return decoded.codePoint;
}

// Length of the UTF-8 character starting at text[pos], or 1 for a byte that
// does not start a valid character (it is copied as it stands).
std::size_t CharLength(std::string_view text, std::size_t pos) { return Text::Utf8::Decode(text.substr(pos)).length; }

// Invalid code points become U+FFFD.
void AppendUtf8(std::string& out, char32_t c)
{
	char bytes[Text::Utf8::kMaxSequenceLength];
	out.append(bytes, Text::Utf8::Encode(c, bytes));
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
