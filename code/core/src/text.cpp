/*
 * Searches, compares, cuts, copies and formats zero-terminated byte text, in place or in buffers
 * the caller gives. The current language comes from a chain of CLanguage objects: the newest
 * answers, m_previous leads to the older ones, and a process-wide object answers when the chain is
 * empty. Number grouping asks that language for its separator. Printing without a caller buffer
 * goes to per-thread buffers, so a returned pointer keeps its text only until the next such call
 * on the same thread.
 */
#include "core/text.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "text_internal.h"

namespace Text
{

namespace
{

// The newest CLanguage alive; null while there is none and the process's own answers.
std::atomic<CLanguage*> sNewestLanguage{nullptr};

thread_local char tPrintBuffer[kSharedPrintBufferSize];
thread_local char tNumberBuffer[kThousandsBufferSize];

int FormatInto(char* buffer, size_t size, const char* format, va_list args)
{
	if (buffer == nullptr || size == 0)
		return 0;
	if (format == nullptr)
	{
		buffer[0] = '\0';
		return 0;
	}
	int written = std::vsnprintf(buffer, size, format, args);
	if (written < 0)
	{
		buffer[0] = '\0';
		return 0;
	}
	// vsnprintf returns the length the full text would have had. After a cut only size - 1
	// characters are stored, so a 12-character result in a buffer of 8 is reported as 7.
	if (static_cast<size_t>(written) >= size)
		return static_cast<int>(size - 1);
	return written;
}

} // namespace

namespace detail
{

char ThousandsSeparator()
{
	uint32_t language = GetCurrentLanguage();
	if (language == kLanguageGerman || language == kLanguageItalian || language == kLanguageSpanish)
		return '.';
	if (language == kLanguageFrench)
		return ' ';
	return ',';
}

size_t WriteThousands(int value, char* out)
{
	// The magnitude in 64 bits, so INT_MIN has one.
	int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
	char separator = ThousandsSeparator();
	char digits[kThousandsBufferSize];
	size_t count = 0;
	do
	{
		// Digits are collected lowest first, and separators count as entries, so they fall at
		// indexes 3, 7 and 11. For 1234567 the array becomes 765,432,1 and is copied out backwards
		// as 1,234,567. INT_MIN needs the most room: 14 characters and the terminator.
		if (count > 0 && count % 4 == 3)
			digits[count++] = separator;
		digits[count++] = static_cast<char>('0' + magnitude % 10);
		magnitude /= 10;
	} while (magnitude != 0);
	size_t length = 0;
	if (value < 0)
		out[length++] = '-';
	while (count > 0)
		out[length++] = digits[--count];
	out[length] = '\0';
	return length;
}

char* SharedPrintData() { return tPrintBuffer; }

} // namespace detail

CLanguage::CLanguage(uint32_t languageChecksum)
    : m_language(languageChecksum), m_previous(sNewestLanguage.load(std::memory_order_relaxed))
{
	// The release pairs with the acquire in Current(), so a thread that sees this pointer also
	// sees the members set above.
	sNewestLanguage.store(this, std::memory_order_release);
}

CLanguage::~CLanguage()
{
	if (sNewestLanguage.load(std::memory_order_relaxed) == this)
	{
		sNewestLanguage.store(m_previous, std::memory_order_release);
		return;
	}
	// Dropped before one made after it: that one goes on, over the one made before this one.
	for (CLanguage* newer = sNewestLanguage.load(std::memory_order_relaxed); newer != nullptr;
	     newer = newer->m_previous)
	{
		// With A, B and C made in that order, dropping B makes C point to A. Otherwise C's
		// destructor would later put the dead B back as the newest.
		if (newer->m_previous == this)
		{
			newer->m_previous = m_previous;
			break;
		}
	}
}

CLanguage& CLanguage::Current()
{
	// Constant-initialised: usable before main and during static teardown.
	static constinit CLanguage processOwn{SProcessOwn{}};
	CLanguage* newest = sNewestLanguage.load(std::memory_order_acquire);
	return newest != nullptr ? *newest : processOwn;
}

void SetCurrentLanguage(uint32_t languageChecksum) { CLanguage::Current().Set(languageChecksum); }

uint32_t GetCurrentLanguage() { return CLanguage::Current().Get(); }

const char* FindNoCase(const char* text, const char* pattern)
{
	// An empty pattern is not found here, whereas WideFind reports it at the start of the text.
	if (text == nullptr || pattern == nullptr || pattern[0] == '\0')
		return nullptr;
	for (const char* start = text; *start != '\0'; ++start)
	{
		size_t i = 0;
		while (pattern[i] != '\0' && LowerAscii(start[i]) == LowerAscii(pattern[i]))
			++i;
		if (pattern[i] == '\0')
			return start;
	}
	return nullptr;
}

int CompareNoCase(const char* a, const char* b)
{
	if (a == nullptr)
		a = "";
	if (b == nullptr)
		b = "";
	for (;; ++a, ++b)
	{
		// Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
		auto ca = static_cast<unsigned char>(LowerAscii(*a));
		auto cb = static_cast<unsigned char>(LowerAscii(*b));
		if (ca != cb)
			return ca < cb ? -1 : 1;
		if (ca == 0)
			return 0;
	}
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
	if (text == nullptr || prefix == nullptr)
		return false;
	// Compared in place: no copy, so a prefix of any length is safe.
	for (; *prefix != '\0'; ++text, ++prefix)
	{
		if (*text == '\0' || LowerAscii(*text) != LowerAscii(*prefix))
			return false;
	}
	return true;
}

void LowerCase(char* text)
{
	for (; text != nullptr && *text != '\0'; ++text)
		*text = LowerAscii(*text);
}

void UpperCase(char* text)
{
	for (; text != nullptr && *text != '\0'; ++text)
		if (*text >= 'a' && *text <= 'z')
			*text = static_cast<char>(*text - 0x20);
}

bool IsBlank(const char* text) { return text != nullptr && (text[0] == ' ' || text[0] == '\t'); }

int HexDigitValue(const char* text, bool acceptInvalid)
{
	char c = text != nullptr ? text[0] : '\0';
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'w')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'W')
		return c - 'A' + 10;
	return acceptInvalid ? 0 : -1;
}

WordEnd NextWord(char* out, size_t outSize, const char*& cursor)
{
	// The space that ends a word is stored with it: "ab cd" yields "ab " first, then "cd" with
	// WordEnd::End. A null `out` still moves the cursor, which skips the word.
	return detail::NextWordOf(out, outSize, cursor, false);
}

void Truncate(char* text, int length, bool fromFront)
{
	if (text == nullptr)
		return;
	if (length < 0)
		length = 0;
	size_t textLength = std::strlen(text);
	size_t keep = static_cast<size_t>(length);
	if (textLength <= keep)
		return;
	// Too short for a full ellipsis, so the result is no dot, one or two.
	if (keep < 3)
	{
		std::memset(text, '.', keep);
		text[keep] = '\0';
		return;
	}
	// Cutting "abcdefgh" to 5 gives "...gh" from the front and "ab..." from the back. The tail
	// must move before the dots are written, since they may overwrite part of it; memmove allows
	// the overlap.
	if (fromFront)
	{
		std::memmove(text + 3, text + textLength - (keep - 3), keep - 3);
		std::memcpy(text, "...", 3);
	}
	else
	{
		std::memcpy(text + keep - 3, "...", 3);
	}
	text[keep] = '\0';
}

int Length(const char* text) { return text != nullptr ? static_cast<int>(std::strlen(text)) : 0; }

char* Copy(char* dst, size_t size, const char* src) { return detail::CopyBounded(dst, size, src); }

char* Append(char* dst, size_t size, const char* src) { return detail::AppendBounded(dst, size, src); }

int Compare(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : ""); }

int FormatShared(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int length = FormatInto(tPrintBuffer, kSharedPrintBufferSize, format, args);
	va_end(args);
	return length;
}

const char* SharedPrintBuffer() { return tPrintBuffer; }

int Format(char* buffer, size_t size, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int length = FormatInto(buffer, size, format, args);
	va_end(args);
	return length;
}

const char* FormatThousands(int value) { return FormatThousands(value, tNumberBuffer, kThousandsBufferSize); }

const char* FormatThousands(int value, char* buffer, size_t size)
{
	// The one-argument overload passes its thread buffer, which is not null, so the two overloads
	// cannot call each other endlessly.
	if (buffer == nullptr)
		return FormatThousands(value);
	char text[kThousandsBufferSize];
	detail::WriteThousands(value, text);
	return Copy(buffer, size, text);
}

} // namespace Text
