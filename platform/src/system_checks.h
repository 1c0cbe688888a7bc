// The pure parts of Init's system checks: language selection, the keyboard
// test, the free-space rule and the number readings the string store's
// values use. Init (platform.cpp) feeds them from the environment and the
// file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Wyt
{

// The environment variable a user sets to choose the language, and the file
// in the install folder that holds the install's choice.
inline constexpr std::string_view kLanguageVariable = "TALVO_LANGUAGE";
inline constexpr std::string_view kInstallLanguageFile = "Language";

// The languages the game maps a system language to, with their Windows
// primary language ids (the string store's "LangId"). Any other system
// language counts as "en".
struct LanguageEntry
{
	const char* code;
	uint16_t primaryId;
};
inline constexpr LanguageEntry kSystemLanguages[] = {
    {"en", 0x09}, {"cs", 0x05}, {"de", 0x07}, {"es", 0x0A}, {"fr", 0x0C}, {"it", 0x10}, {"pl", 0x15}, {"ru", 0x19},
};

// The language part of a POSIX locale name ("fr_FR.UTF-8@euro" -> "fr"),
// lower-cased; empty for an empty name.
std::string LocaleLanguage(std::string_view locale);

// The locale that names the user's message language: the first non-empty of
// LC_ALL, LC_MESSAGES and LANG.
std::string MessagesLocale();
// The locale of the user's character input: LC_ALL, LC_CTYPE, LANG.
std::string InputLocale();

// A system language code mapped as the game maps a Windows interface
// language: one of kSystemLanguages, anything else "en".
std::string MapSystemLanguage(std::string_view code);

// The words of a space-separated list, empty pieces dropped.
std::vector<std::string> SplitWords(std::string_view text);

// Language selection: the user's override, else the install's setting, else
// the system language (mapped); then, when the result is not one of the
// listed languages, the first listed one. An absent choice is nullopt; a
// present one is used as it is (and then reduced), so "pt" becomes the first
// listed language rather than falling through to the system language.
std::string SelectLanguage(const std::optional<std::string>& userChoice,
                           const std::optional<std::string>& installChoice, std::string_view systemLocale,
                           std::string_view listedLanguages);

// Numbers as the C library's strtoul/strtol read them for a 32-bit long:
// leading blanks, an optional sign, the base from the prefix ("0x"
// hexadecimal, a leading "0" octal, else decimal). Text that holds no number
// reads as 0; an unsigned value out of range reads as 0xFFFFFFFF and a
// negative one wraps; a signed value saturates.
uint32_t ParseUnsigned32(std::string_view text);
int32_t ParseSigned32(std::string_view text);

// The keyboard test: the keyboard layout's language id matches the store's
// "LangId" text when the two are equal or their primary languages (low 10
// bits) are.
bool KeyboardMatchesLanguage(std::string_view langIdText, uint16_t layoutLanguageId);
// The language id of the user's keyboard. The keyboard layout belongs to the
// window system, which the library does not reach; the character-input
// locale stands in for it. nullopt when that language is not one of
// kSystemLanguages.
std::optional<uint16_t> InputLanguageId();

// Drive free space: the required byte count for a "DriveFreeSpaceMB" text.
uint64_t RequiredFreeBytes(std::string_view megabytesText);

} // namespace Wyt
