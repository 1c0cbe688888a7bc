// Pieces shared by the narrow and wide text routines.
#pragma once

#include <cstddef>
#include <cstdint>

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
