// Text conversion between the library's inner form (UTF-8 std::string) and
// the export forms (UTF-8 char, UTF-32 wchar_t), and copying into
// caller-owned buffers of a known length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Wyt
{

// Invalid sequences and code points become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// Copies as much of the text as fits in `length` elements with a terminator,
// never splitting a character. Returns the number of elements written before
// the terminator. Nothing is written when the buffer is null or length is 0.
std::size_t CopyText(std::string_view utf8, char* buffer, std::size_t length);
std::size_t CopyText(std::string_view utf8, wchar_t* buffer, std::size_t length);

// Upper case of every letter that Unicode gives one (the C.UTF-8 locale's
// case map; ASCII letters only when that locale is missing).
std::string UpperCase(std::string_view utf8);

// A C string argument that may be null.
inline std::string_view ArgText(const char* text) { return text ? std::string_view(text) : std::string_view(); }
inline std::wstring_view ArgText(const wchar_t* text) { return text ? std::wstring_view(text) : std::wstring_view(); }

} // namespace Wyt
