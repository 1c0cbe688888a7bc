// Wide text: zero-terminated UTF-16 code units (char16_t), and the
// conversions between UTF-8 and UTF-16.
//
// Data packages store wide text big-endian; SwapWideBytes turns it native
// and WideCompareBigEndian compares it as stored. Routines that take a
// buffer size cut what does not fit and always terminate (a size of 0 writes
// nothing); WideCopy, AsciiToWide and WideToAscii trust the caller's buffer
// to hold the whole source. Null text reads as empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text.h"

namespace Text
{

int WideLength(const char16_t* text);

// Copies with the terminator; `dst` must hold all of `src`.
char16_t* WideCopy(char16_t* dst, const char16_t* src);
// Copies into a buffer of `size` units, cutting what does not fit.
char16_t* WideCopySized(char16_t* dst, size_t size, const char16_t* src);
// Copies at most `count` units, padding with zeros after the source's
// terminator; no terminator when the source fills `count`.
char16_t* WideCopyCount(char16_t* dst, const char16_t* src, size_t count);
// Appends into a buffer of `size` units, cutting what does not fit.
char16_t* WideAppend(char16_t* dst, size_t size, const char16_t* src);

// First occurrence of `pattern` (the text itself for an empty pattern), or null.
const char16_t* WideFind(const char16_t* text, const char16_t* pattern);

// 'A'-'Z' to lower case, in place.
void WideLowerCase(char16_t* text);
// 'a'-'z' to upper case, in place.
void WideUpperCaseAscii(char16_t* text);
// In place: with French as the current language UpperStripAccents of each
// unit, otherwise UpperLatin1.
void WideUpperCase(char16_t* text);
// Upper case of 'a'-'z' and the accented Latin-1 letters (and 0x9C to 0x8C).
char16_t UpperLatin1(char16_t unit);
// Upper case that also drops the accents of a, e, i, n, o and u.
char16_t UpperStripAccents(char16_t unit);

// Swaps the two bytes of every unit up to the terminator.
void SwapWideBytes(char16_t* text);
// -1, 0 or 1: two texts stored big-endian compared unit by unit as unsigned
// 16-bit values; a prefix compares lower.
int WideCompareBigEndian(const char16_t* a, const char16_t* b);

// Prints wide text into `buffer` (cut to `size` units); returns the length.
// The conversions are printf's; in a wide format %s, %ls and %c take wide
// text and a wide unit, %hs, %S, %hc and %C narrow ones. %n writes nothing.
int WideFormat(char16_t* buffer, size_t size, const char16_t* format, ...);
// The same with a narrow format, widened byte by byte (at most 255 units).
int WideFormatNarrow(char16_t* buffer, size_t size, const char* format, ...);
// Narrows the wide format to UTF-8 (at most 255 bytes) and prints it like
// FormatShared into this thread's shared print buffer; returns the length.
int FormatWideFormat(const char16_t* format, ...);

// FormatThousands into a wide buffer; returns the buffer.
char16_t* WideFormatThousands(int value, char16_t* buffer, size_t size);

// HexDigitValue of the unit (only ASCII units can be digits).
int WideHexDigitValue(char16_t unit, bool acceptInvalid = false);

// -1, 0 or 1: the UTF-8 forms compared ignoring ASCII case.
int WideCompareNoCase(const char16_t* a, const char16_t* b);

// The name checksum of the text's UTF-8 form; 0 for null. An unpaired
// surrogate counts as U+FFFD.
uint32_t WideChecksum(const char16_t* text);

// Each byte becomes one unit (Latin-1 to UTF-16), terminator included.
char16_t* AsciiToWide(const char* text, char16_t* out);
// Each unit's low byte, terminator included.
char* WideToAscii(const char16_t* text, char* out);

// NextWord for wide text; backslash-n and backslash-N both end the line.
WordEnd NextWideWord(char16_t* out, size_t outSize, const char16_t*& cursor);

enum class UtfResult : int
{
	Ok = 0,
	SourceExhausted = 1, // the source ended inside a sequence
	TargetExhausted = 2, // the output buffer is full
	SourceIllegal = 3,   // an ill-formed sequence or an unpaired surrogate
};

// Convert the whole text including its terminator; capacities count units
// and bytes. On a failure the output holds the complete code points
// converted before it, terminated when the capacity allows.
UtfResult Utf8ToWide(const char* utf8, char16_t* out, size_t capacity);
UtfResult WideToUtf8(const char16_t* wide, char* out, size_t capacity);

// Whether one sequence of 1 to 4 bytes is well-formed UTF-8 (its length
// matching its lead byte, no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool IsLegalUtf8(const uint8_t* sequence, int length);

} // namespace Text

namespace Crc
{

// The name checksum of wide text (Text::WideChecksum).
uint32_t GenerateWideChecksum(const char16_t* text);

} // namespace Crc
