// The text family of the script-function library: checksums built from checksums and texts, case changes, length,
// trimming, shortening and removal in texts, path pieces, the build text and FormatText.
//
// Working copies are growing strings, so no text is cut for length: player names and typed text reach these
// functions. Texts the caller handed in are never changed in place (they may be constants of a loaded file image).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "core/crc.h"
#include "core/text_wide.h"
#include "gel/scripting/library/format_text.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_system.h"

namespace Script
{

namespace
{

using namespace Lib;

// ---- Checksums

// A missing text extends by nothing (the seed comes back); without a result key nothing is added.
bool ExtendCrc(CStruct* params, CScript* script)
{
	const uint32_t seed = UnnamedChecksum(params).value_or(0);
	const char* text = UnnamedString(params);
	if (text == nullptr)
		AssertFailed("ExtendCrc: text missing");
	const uint32_t out = ReadChecksum(params, LibKey::kOut, 0, ENeed::Required);
	if (out != 0)
		CResults(script).AddChecksum(out, Crc::ExtendChecksum(seed, text));
	return true;
}

bool AppendSuffixToChecksum(CStruct* params, CScript* script)
{
	const uint32_t base = ReadChecksum(params, LibKey::kBase, 0, ENeed::Required);
	const char* suffix = ReadString(params, LibKey::kSuffixString, nullptr, ENeed::Required);
	CResults(script).AddChecksum(LibKey::kAppendedId, Crc::ExtendChecksum(base, suffix));
	return true;
}

// A checksum argument, else an integer's 32 bits.
uint32_t ChecksumOrInteger(const CStruct* params, uint32_t key)
{
	uint32_t checksum = 0;
	if (params != nullptr && params->GetChecksum(key, &checksum))
		return checksum;
	return static_cast<uint32_t>(ReadInteger(params, key, 0, ENeed::Required));
}

bool MangleChecksums(CStruct* params, CScript* script)
{
	const uint32_t a = ChecksumOrInteger(params, LibKey::kA);
	const uint32_t b = ChecksumOrInteger(params, LibKey::kB);
	const bool subtract = ReadInteger(params, LibKey::kSubtract, 0) != 0;
	CResults(script).AddChecksum(LibKey::kMangledId, subtract ? a - b : a + b);
	return true;
}

// ---- Texts

bool AppendSuffix(CStruct* params, CScript* script)
{
	std::string text = ReadString(params, LibKey::kText, "");
	const int maxChars = ReadInteger(params, LibKey::kMaxChars, 15);
	char suffix[16];
	const int suffixLength = std::snprintf(suffix, sizeof(suffix), " %d", ReadInteger(params, LibKey::kSuffix, 1));
	if (maxChars < static_cast<int>(text.size()) + suffixLength)
		text.resize(static_cast<size_t>(std::max(0, maxChars - suffixLength)));
	text += suffix;
	const uint32_t key = ReadChecksum(params, LibKey::kNewTextName, 0);
	if (key != 0)
		CResults(script).AddString(key, text.c_str());
	return true;
}

// Narrow texts change 'a'-'z' (or 'A'-'Z') only; local strings use the text utilities' wide case mapping.
template <bool Upper> bool ChangeCase(CStruct* params, CScript* script)
{
	const uint32_t key = Upper ? LibKey::kUpperCaseString : LibKey::kLowerCaseString;
	if (const char* narrow = UnnamedString(params))
	{
		std::string text = narrow;
		for (char& c : text)
		{
			if (Upper && c >= 'a' && c <= 'z')
				c = static_cast<char>(c - 'a' + 'A');
			else if (!Upper && c >= 'A' && c <= 'Z')
				c = static_cast<char>(c - 'A' + 'a');
		}
		CResults(script).AddString(key, text.c_str());
	}
	else if (const char16_t* wide = UnnamedLocalString(params))
	{
		std::u16string text = wide;
		if (Upper)
			Text::WideUpperCase(text.data());
		else
			Text::WideLowerCase(text.data());
		CResults(script).AddLocalString(key, text.c_str());
	}
	return true;
}

bool GenerateUtf16FromAscii(CStruct* params, CScript* script)
{
	const char* narrow = ReadString(params, LibKey::kString, "", ENeed::Required);
	std::u16string wide;
	for (const char* c = narrow; *c != '\0'; ++c)
		wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(*c)));
	CResults(script).AddLocalString(LibKey::kUtf16String, wide.c_str());
	return true;
}

bool StringLength(CStruct* params, CScript* script)
{
	int length = 0;
	UValue value{};
	if (params != nullptr && params->GetValue(LibKey::kString, ESymbolType::String, &value))
		length = Text::Length(value.string);
	else if (params != nullptr && params->GetValue(LibKey::kString, ESymbolType::LocalString, &value))
		length = Text::WideLength(value.localString);
	CResults(script).AddInteger(LibKey::kStrLen, length);
	return true;
}

// The maximum is held to 0 .. length, so a negative one leaves only the dots.
bool ShortenUIString(CStruct* params, CScript* script)
{
	const char16_t* original = ReadLocalString(params, LibKey::kUiString, nullptr);
	if (original == nullptr)
		return false;
	std::u16string text = original;
	const int length = static_cast<int>(text.size());
	const int maxLength = ReadInteger(params, LibKey::kMaxLen, 20);
	if (maxLength < length)
	{
		text.resize(static_cast<size_t>(std::max(0, maxLength)));
		if (!HasFlag(params, LibKey::kCutWithoutDots))
			text += u"...";
	}
	CResults(script).AddLocalString(LibKey::kShortUiString, text.c_str());
	return true;
}

void RemoveTrailingSpaces(std::u16string& text)
{
	while (!text.empty() && text.back() == u' ')
		text.pop_back();
}

bool StringRemoveTrailingWhitespace(CStruct* params, CScript* script)
{
	if (const char16_t* given = ReadLocalString(params, LibKey::kString, nullptr))
	{
		std::u16string text = given;
		RemoveTrailingSpaces(text);
		CResults(script).AddLocalString(LibKey::kNewString, text.c_str());
		return true;
	}
	const uint32_t name = ReadChecksum(params, LibKey::kParam, 0, ENeed::Required);
	const CStruct* locals = CallerParams(script);
	const char16_t* local = nullptr;
	if (name == 0 || locals == nullptr || !locals->GetLocalString(name, &local))
		return false;
	std::u16string text = local;
	RemoveTrailingSpaces(text);
	CResults(script).AddLocalString(name, text.c_str());
	return true;
}

// Removes the first occurrence from the start until none is left, so a removal that joins two halves into a new
// occurrence removes that too ("aaa" less "aa" is "a"). The search restarts where a joined occurrence could begin.
// An empty text to remove leaves the text as it is.
bool StringRemove(CStruct* params, CScript* script)
{
	const char* given = ReadString(params, LibKey::kText, nullptr, ENeed::Required);
	const char* remove = ReadString(params, LibKey::kRemove, nullptr, ENeed::Required);
	const uint32_t key = ReadChecksum(params, LibKey::kNewString, 0, ENeed::Required);
	if (given == nullptr || remove == nullptr || key == 0)
		return false;
	std::string text = given;
	const std::string_view pattern = remove;
	if (!pattern.empty())
	{
		size_t from = 0;
		for (size_t at = text.find(pattern, from); at != std::string::npos; at = text.find(pattern, from))
		{
			text.erase(at, pattern.size());
			from = at >= pattern.size() - 1 ? at - (pattern.size() - 1) : 0;
		}
	}
	CResults(script).AddString(key, text.c_str());
	return true;
}

std::string LowerCaseCopy(const char* text)
{
	std::string copy = text != nullptr ? text : "";
	for (char& c : copy)
	{
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	return copy;
}

// Both texts are lower-cased as copies; the result comes from the lower-cased path.
bool GetRelativePath(CStruct* params, CScript* script)
{
	const std::string path = LowerCaseCopy(ReadString(params, LibKey::kPath, nullptr, ENeed::Required));
	const std::string dir = LowerCaseCopy(ReadString(params, LibKey::kDir, nullptr, ENeed::Required));
	if (path.size() < 2 || dir.size() < 2)
		return false;
	size_t start = path.find(dir);
	if (start == std::string::npos)
		return false;
	// Past the folder and its separator.
	if (!HasFlag(params, LibKey::kPreserveDir))
		start = std::min(path.size(), start + dir.size() + 1);
	std::string relative = path.substr(start);
	if (HasFlag(params, LibKey::kCutExtension))
		relative = relative.substr(0, relative.find('.'));
	CResults(script).AddString(LibKey::kRelativePath, relative.c_str());
	return true;
}

bool GetFileNameFromPath(CStruct* params, CScript* script)
{
	const std::string path = LowerCaseCopy(ReadString(params, LibKey::kPath, nullptr, ENeed::Required));
	size_t slash = path.rfind('\\');
	if (slash == std::string::npos)
		slash = path.rfind('/');
	const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
	CResults(script).AddString(LibKey::kFileName, name.c_str());
	return true;
}

bool GetBuildVersion(CStruct*, CScript* script)
{
	CResults(script).AddString(LibKey::kBuildVersionString, CScriptSystem::Current().BuildVersion());
	return true;
}

// Always true: a placeholder naming no parameter only means nothing is added.
bool FormatText(CStruct* params, CScript* script)
{
	RunFormatText(params, CallerParams(script));
	return true;
}

constexpr SFunctionRow kTextRows[] = {
    {"ExtendCrc", ExtendCrc},
    {"AppendSuffixToChecksum", AppendSuffixToChecksum},
    {"MangleChecksums", MangleChecksums},
    {"AppendSuffix", AppendSuffix},
    {"GetUpperCaseString", ChangeCase<true>},
    {"GetLowerCaseString", ChangeCase<false>},
    {"GenerateUTF16FromASCII", GenerateUtf16FromAscii},
    {"StringLength", StringLength},
    {"ShortenUIString", ShortenUIString},
    {"StringRemoveTrailingWhitespace", StringRemoveTrailingWhitespace},
    {"StringRemove", StringRemove},
    {"GetRelativePath", GetRelativePath},
    {"GetFileNameFromPath", GetFileNameFromPath},
    {"GetBuildVersion", GetBuildVersion},
    {"FormatText", FormatText},
};

} // namespace

std::span<const SFunctionRow> TextFunctionRows() { return kTextRows; }

} // namespace Script
