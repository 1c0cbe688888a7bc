/*
 * Turns environment variables and string-store text into the values that start-up decisions rest
 * on: the game's language, whether the keyboard fits it, and how many free bytes to require.
 * Locale text is cut to its lower-case language part and matched against kSystemLanguages, giving
 * a language code on one path and a numeric id on the other. Numbers share one tolerant parser
 * that reports no failure: text without digits counts as 0, and the 32-bit wrappers clamp values
 * that are too large.
 */
#include "system_checks.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>

namespace Wyt
{
namespace
{

// The order of names is their precedence. A variable that is set but empty is passed over like an
// unset one.
std::string FirstSetVariable(std::initializer_list<const char*> names)
{
	for (const char* name : names)
	{
		const char* value = std::getenv(name);
		if (value && value[0])
			return value;
	}
	return {};
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int DigitValue(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'Z')
		return c - 'A' + 10;
	// Larger than any base in use, so such a character ends the number.
	return 99;
}

// The magnitude of the number in text, the sign, and whether any digit was
// read; the magnitude saturates at the largest 64-bit value.
struct ParsedNumber
{
	uint64_t magnitude = 0;
	bool negative = false;
	// Callers test this before the magnitude, which stops following the text once a digit did not
	// fit.
	bool overflow = false;
};

ParsedNumber ParseMagnitude(std::string_view text)
{
	ParsedNumber number;
	std::size_t at = 0;
	while (at < text.size() && IsBlank(text[at]))
		++at;
	if (at < text.size() && (text[at] == '+' || text[at] == '-'))
		number.negative = text[at++] == '-';
	int base = 10;
	if (at < text.size() && text[at] == '0')
	{
		// The zero itself is then read as an octal digit: "010" gives 8, while "08" gives 0
		// because 8 ends the number.
		base = 8;
		// "0x" counts as a prefix only when a hexadecimal digit follows.
		if (at + 2 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') && DigitValue(text[at + 2]) < 16)
		{
			base = 16;
			at += 2;
		}
	}
	for (; at < text.size(); ++at)
	{
		const int digit = DigitValue(text[at]);
		if (digit >= base)
			break;
		// Dividing the limit, instead of multiplying first, keeps the test itself from wrapping.
		if (number.magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit)) / base)
			number.overflow = true;
		else
			number.magnitude = number.magnitude * base + static_cast<uint64_t>(digit);
	}
	return number;
}

} // namespace

std::string LocaleLanguage(std::string_view locale)
{
	// "pt_BR.UTF-8" becomes "pt"; without a separator the whole text is kept.
	const std::size_t end = locale.find_first_of("_.@");
	std::string language(locale.substr(0, end));
	for (char& c : language)
	{
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	return language;
}

std::string MessagesLocale() { return FirstSetVariable({"LC_ALL", "LC_MESSAGES", "LANG"}); }

std::string InputLocale() { return FirstSetVariable({"LC_ALL", "LC_CTYPE", "LANG"}); }

std::string MapSystemLanguage(std::string_view code)
{
	for (const LanguageEntry& entry : kSystemLanguages)
	{
		if (code == entry.code)
			return entry.code;
	}
	return "en";
}

std::vector<std::string> SplitWords(std::string_view text)
{
	std::vector<std::string> words;
	std::size_t start = 0;
	while (start <= text.size())
	{
		std::size_t end = text.find(' ', start);
		if (end == std::string_view::npos)
			end = text.size();
		// Neighbouring spaces leave an empty stretch, which adds no word.
		if (end > start)
			words.emplace_back(text.substr(start, end - start));
		start = end + 1;
	}
	return words;
}

std::string SelectLanguage(const std::optional<std::string>& userChoice,
                           const std::optional<std::string>& installChoice, std::string_view systemLocale,
                           std::string_view listedLanguages)
{
	std::string language;
	if (userChoice)
		language = *userChoice;
	else if (installChoice)
		language = *installChoice;
	else
		language = MapSystemLanguage(LocaleLanguage(systemLocale));

	// The list overrules even the user's choice: "en" against "fr de" becomes "fr". The comparison
	// is exact, including case.
	const std::vector<std::string> listed = SplitWords(listedLanguages);
	// With nothing listed there is nothing to reduce to; the choice stands.
	if (!listed.empty() && std::find(listed.begin(), listed.end(), language) == listed.end())
		language = listed.front();
	return language;
}

uint32_t ParseUnsigned32(std::string_view text)
{
	const ParsedNumber number = ParseMagnitude(text);
	if (number.overflow || number.magnitude > std::numeric_limits<uint32_t>::max())
		return std::numeric_limits<uint32_t>::max();
	const auto value = static_cast<uint32_t>(number.magnitude);
	// A minus sign wraps modulo 2^32, so "-1" gives 4294967295.
	return number.negative ? static_cast<uint32_t>(0u - value) : value;
}

int32_t ParseSigned32(std::string_view text)
{
	const ParsedNumber number = ParseMagnitude(text);
	constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
	if (number.negative)
	{
		// The negative range reaches one further, to 2147483648; negating in 64 bits lets that
		// value through without overflow.
		if (number.overflow || number.magnitude > kMaxPositive + 1)
			return std::numeric_limits<int32_t>::min();
		return static_cast<int32_t>(-static_cast<int64_t>(number.magnitude));
	}
	if (number.overflow || number.magnitude > kMaxPositive)
		return std::numeric_limits<int32_t>::max();
	return static_cast<int32_t>(number.magnitude);
}

bool KeyboardMatchesLanguage(std::string_view langIdText, uint16_t layoutLanguageId)
{
	const uint32_t langId = ParseUnsigned32(langIdText);
	// The low ten bits hold the primary language, so 0x0409 and 0x0809 match although their
	// regions differ.
	return langId == layoutLanguageId || (langId & 0x3FF) == (layoutLanguageId & 0x3FFu);
}

std::optional<uint16_t> InputLanguageId()
{
	const std::string language = LocaleLanguage(InputLocale());
	for (const LanguageEntry& entry : kSystemLanguages)
	{
		if (language == entry.code)
			return entry.primaryId;
	}
	return std::nullopt;
}

uint64_t RequiredFreeBytes(std::string_view megabytesText)
{
	// Widening comes before the multiplication: 5000 MB is 5242880000 bytes, more than 32 bits
	// hold.
	return static_cast<uint64_t>(ParseUnsigned32(megabytesText)) * 1048576u;
}

} // namespace Wyt
