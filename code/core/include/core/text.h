// Narrow text utilities: zero-terminated 8-bit text (ASCII or Latin-1).
//
// Case folding here touches ASCII letters only. Every routine that writes
// into a caller's buffer takes the buffer's size and cuts what does not fit,
// always leaving the text terminated (a size of 0 writes nothing). Null text
// reads as empty.
//
// The shared print and number buffers are per thread: a text returned from
// them stays valid until the same thread formats into them again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/crc.h"

namespace Text
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kLanguageEnglish = "language_english"_crc;
inline constexpr uint32_t kLanguageFrench = "language_french"_crc;
inline constexpr uint32_t kLanguageGerman = "language_german"_crc;
inline constexpr uint32_t kLanguageItalian = "language_italian"_crc;
inline constexpr uint32_t kLanguageSpanish = "language_spanish"_crc;

// The current language, a name checksum that picks the thousands separator
// and the wide upper-casing. A CLanguage keeps it: the program's entry holds
// one for its life and sets it from the system configuration; a test makes
// its own. The text routines and the two calls below use the newest CLanguage
// alive, else the process's own (English until it is set). CLanguage objects
// are made and dropped on the main thread while no other thread formats text;
// any thread may read and set the language meanwhile.
class CLanguage
{
public:
	explicit CLanguage(uint32_t languageChecksum = kLanguageEnglish);
	~CLanguage();
	CLanguage(const CLanguage&) = delete;
	CLanguage& operator=(const CLanguage&) = delete;

	void Set(uint32_t languageChecksum) { m_language.store(languageChecksum, std::memory_order_relaxed); }
	uint32_t Get() const { return m_language.load(std::memory_order_relaxed); }

	// The newest one alive, else the process's own.
	static CLanguage& Current();

private:
	struct SProcessOwn
	{
	};
	constexpr explicit CLanguage(SProcessOwn) : m_language(kLanguageEnglish), m_previous(nullptr) {}

	std::atomic<uint32_t> m_language;
	CLanguage* m_previous;
};

// The current CLanguage's language, and a change of it.
void SetCurrentLanguage(uint32_t languageChecksum);
uint32_t GetCurrentLanguage();

// First occurrence of `pattern` in `text`, ASCII letters folded; null when
// absent, when either is null or when the pattern is empty.
const char* FindNoCase(const char* text, const char* pattern);

// An ASCII capital letter as its small letter; any other byte as it is.
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

// -1, 0 or 1, ASCII letters folded to lower case; a prefix compares lower.
int CompareNoCase(const char* a, const char* b);

// False when either is null or the text is shorter than the prefix;
// otherwise whether the text begins with the prefix, ignoring ASCII case.
bool StartsWithNoCase(const char* text, const char* prefix);

void LowerCase(char* text);
void UpperCase(char* text);

// The first character is a space or a tab.
bool IsBlank(const char* text);

// The first character as a base-33 digit: '0'-'9' give 0-9, 'a'-'w' and
// 'A'-'W' give 10-32. Anything else gives -1, or 0 with `acceptInvalid`.
int HexDigitValue(const char* text, bool acceptInvalid);

// How NextWord's word ended.
enum class WordEnd : int
{
	Space = 0, // a space, copied into the word
	Line = 1,  // a newline or the escape backslash-n, consumed and not copied
	End = 2,   // the end of the text
};

// Copies the next word from `cursor` into `out` and advances the cursor.
// Backslash-underscore gives a non-breaking space (a space that does not end
// the word); any other backslash pair is copied as it stands. A word longer
// than the buffer is cut, but the cursor still moves past all of it.
WordEnd NextWord(char* out, size_t outSize, const char*& cursor);

// When the text is longer than `length`: with `fromFront` the front becomes
// "..." followed by the last length - 3 characters; otherwise the text is
// cut to its first length - 3 characters and "...". Either way the result
// is `length` characters; below 3 it is that many dots.
void Truncate(char* text, int length, bool fromFront);

int Length(const char* text);

// Copies (appends) `src` into a buffer of `size` bytes, cutting what does not
// fit. Returns `dst`.
char* Copy(char* dst, size_t size, const char* src);
char* Append(char* dst, size_t size, const char* src);

template <size_t N> char* Copy(char (&dst)[N], const char* src) { return Copy(dst, N, src); }

// Byte-wise comparison: negative, 0 or positive.
int Compare(const char* a, const char* b);

inline constexpr size_t kSharedPrintBufferSize = 1024;

// Prints into this thread's shared print buffer (cut at 1023 characters);
// returns the length of the text there.
[[gnu::format(printf, 1, 2)]] int FormatShared(const char* format, ...);
const char* SharedPrintBuffer();

// Prints into the caller's buffer (cut to fit); returns the length written.
[[gnu::format(printf, 3, 4)]] int Format(char* buffer, size_t size, const char* format, ...);

// "-2,147,483,648" and its terminator.
inline constexpr size_t kThousandsBufferSize = 16;

// A minus sign for negative values, then the digits in groups of three
// separated by '.' (German, Italian, Spanish), ' ' (French) or ','. The first
// form, and the second with a null buffer, write into this thread's shared
// number buffer.
const char* FormatThousands(int value);
const char* FormatThousands(int value, char* buffer, size_t size);

} // namespace Text
