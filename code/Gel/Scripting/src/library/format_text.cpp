#include "gel/scripting/library/format_text.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "core/text.h"
#include "core/text_wide.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

namespace
{

// A parameter name is checksummed from at most this many UTF-8 bytes, terminator included.
constexpr size_t kNameBytes = 50;
// The checksum of the output covers at most this many UTF-8 bytes, terminator included.
constexpr size_t kChecksumBytes = 200;
// Widths and digit counts from script data are held to this, so a stray value cannot ask for gigabytes.
constexpr int kFieldLimit = 2000;

constexpr std::string_view kUnsupported = "(Unsupported type)(Hey, don't use GetTypeName on the CD!)";

void AppendNarrow(std::u16string& out, std::string_view text)
{
	for (char c : text)
		out.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
}

[[gnu::format(printf, 2, 3)]] void AppendPrinted(std::u16string& out, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	va_list copy;
	va_copy(copy, args);
	// Most numbers fit a small buffer: printed once; a longer text is printed again into one of its size.
	char small[64];
	const int length = std::vsnprintf(small, sizeof(small), format, copy);
	va_end(copy);
	if (length > 0 && static_cast<size_t>(length) < sizeof(small))
		AppendNarrow(out, std::string_view(small, static_cast<size_t>(length)));
	else if (length > 0)
	{
		std::string text(static_cast<size_t>(length) + 1, '\0');
		std::vsnprintf(text.data(), text.size(), format, args);
		text.resize(static_cast<size_t>(length));
		AppendNarrow(out, text);
	}
	va_end(args);
}

bool IsNameCharacter(char16_t c)
{
	return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

uint32_t NameOf(std::u16string_view name)
{
	// A short name of ASCII characters is its own UTF-8.
	if (name.size() < kNameBytes &&
	    std::all_of(name.begin(), name.end(), [](char16_t c) { return c != 0 && c < 0x80; }))
	{
		char ascii[kNameBytes];
		std::transform(name.begin(), name.end(), ascii, [](char16_t c) { return static_cast<char>(c); });
		ascii[name.size()] = '\0';
		return Crc::GenerateChecksumValue(ascii);
	}
	const std::u16string terminated(name);
	char utf8[kNameBytes];
	Text::WideToUtf8(terminated.c_str(), utf8, sizeof(utf8));
	return Crc::GenerateChecksumValue(utf8);
}

struct SOptions
{
	int decimalPlaces;
	int width;
	bool useCommas;
};

bool IsFunctionType(ESymbolType type)
{
	return type == ESymbolType::Script || type == ESymbolType::ScriptFunction || type == ESymbolType::MemberFunction;
}

// Appends one value; Checksum when it was written as a name's text.
EFormatResult AppendValue(std::u16string& out, ESymbolType type, const UValue& value, const SOptions& options,
                          int depth)
{
	switch (type)
	{
	case ESymbolType::Integer:
		if (options.useCommas)
		{
			char grouped[Text::kThousandsBufferSize];
			AppendNarrow(out, Text::FormatThousands(value.integer, grouped, sizeof(grouped)));
		}
		else if (options.width != 0)
			AppendPrinted(out, "%0*d", options.width, value.integer);
		else
		{
			// As "%d" prints it.
			char digits[16];
			const std::to_chars_result printed = std::to_chars(digits, digits + sizeof(digits), value.integer);
			AppendNarrow(out, std::string_view(digits, static_cast<size_t>(printed.ptr - digits)));
		}
		return EFormatResult::Text;
	case ESymbolType::Float:
		AppendPrinted(out, "%.*f", options.decimalPlaces, static_cast<double>(value.number));
		return EFormatResult::Text;
	case ESymbolType::String:
		AppendNarrow(out, value.string != nullptr ? value.string : "");
		return EFormatResult::Text;
	case ESymbolType::LocalString:
		if (value.localString != nullptr)
			out += value.localString;
		return EFormatResult::Text;
	case ESymbolType::Pair:
		if (value.pair == nullptr)
			break;
		AppendPrinted(out, "(%.3f,%.3f)", static_cast<double>(value.pair->x), static_cast<double>(value.pair->y));
		return EFormatResult::Text;
	case ESymbolType::Vector:
		if (value.vector == nullptr)
			break;
		AppendPrinted(out, "(%.3f,%.3f,%.3f)", static_cast<double>(value.vector->x),
		              static_cast<double>(value.vector->y), static_cast<double>(value.vector->z));
		return EFormatResult::Text;
	case ESymbolType::Name:
		AppendNarrow(out, FindChecksumName(value.checksum));
		return EFormatResult::Checksum;
	case ESymbolType::GlobalReference:
	{
		const CSymbolTableEntry* global = ResolveSymbol(value.checksum);
		// A reference to no global is written as the name it holds.
		if (global == nullptr)
		{
			AppendNarrow(out, FindChecksumName(value.checksum));
			return EFormatResult::Text;
		}
		if (IsFunctionType(global->GetType()))
		{
			AppendNarrow(out, "(Script)");
			AppendNarrow(out, FindChecksumName(global->name));
			return EFormatResult::Text;
		}
		// Resolution stops at a global of another type, so one more level is all a reference needs.
		if (depth == 0)
			return AppendValue(out, global->GetType(), global->value, options, depth + 1);
		break;
	}
	default:
		break;
	}
	AppendNarrow(out, kUnsupported);
	return EFormatResult::Text;
}

} // namespace

SFormattedText FormatParameters(const CStruct* params)
{
	SFormattedText formatted;
	std::u16string format;
	if (const char16_t* wide = Lib::UnnamedLocalString(params))
		format = wide;
	else if (const char* narrow = Lib::UnnamedString(params))
	{
		AppendNarrow(format, narrow);
		formatted.narrowFormat = true;
	}
	else
		return formatted;

	const SOptions options{
	    std::clamp(Lib::ReadInteger(params, LibKey::kDecimalPlaces, 3), -kFieldLimit, kFieldLimit),
	    std::clamp(Lib::ReadInteger(params, LibKey::kIntegerWidth, 0), -kFieldLimit, kFieldLimit),
	    Lib::HasFlag(params, LibKey::kUseCommas),
	};
	const bool resolve = !Lib::HasFlag(params, LibKey::kDoNotResolve);

	EFormatResult result = EFormatResult::Text;
	std::u16string& out = formatted.text;
	size_t at = 0;
	while (at < format.size())
	{
		const char16_t c = format[at];
		if (c == u'\\' && at + 1 < format.size() && format[at + 1] == u'%')
		{
			out.push_back(u'%');
			at += 2;
			continue;
		}
		if (c != u'%')
		{
			out.push_back(c);
			++at;
			continue;
		}
		// A placeholder. A '%' ending the format names nothing (the empty name), like "%%" before no name run.
		std::u16string_view name;
		if (at + 1 < format.size() && format[at + 1] == u'%')
		{
			const size_t start = at + 2;
			size_t end = start;
			while (end < format.size() && IsNameCharacter(format[end]))
				++end;
			name = std::u16string_view(format).substr(start, end - start);
			at = end;
		}
		else
		{
			name = std::u16string_view(format).substr(at + 1, at + 1 < format.size() ? 1 : 0);
			at = std::min(at + 2, format.size());
		}
		const CComponent* parameter = params->FindNamedComponent(NameOf(name));
		if (parameter == nullptr)
		{
			formatted.result = EFormatResult::MissingParameter;
			return formatted;
		}
		// The scratch component holds the parameter's words only, so resolving it never touches the parameter and
		// it owns nothing to free.
		CComponent scratch;
		scratch.SetType(parameter->GetType());
		scratch.value = parameter->value;
		if (resolve)
			ResolveGlobalReference(&scratch);
		const EFormatResult valueResult = AppendValue(out, scratch.GetType(), scratch.value, options, 0);
		if (result == EFormatResult::Text)
			result = valueResult;
	}
	formatted.result = result;
	return formatted;
}

EFormatResult RunFormatText(const CStruct* params, CStruct* results)
{
	const uint32_t textName = Lib::ReadChecksum(params, LibKey::kTextName, 0);
	const uint32_t checksumName = Lib::ReadChecksum(params, LibKey::kChecksumName, 0);
	const bool addToLookup = Lib::ReadChecksum(params, LibKey::kAddToStringLookup, 0) == LibKey::kTrue;
	const SFormattedText formatted = FormatParameters(params);
	if (formatted.result == EFormatResult::MissingParameter || results == nullptr)
		return formatted.result;
	if (textName != 0)
	{
		if (formatted.narrowFormat)
		{
			// The narrow format was widened byte by byte, so each unit's low byte gives the bytes back.
			std::string narrow(formatted.text.size(), '\0');
			std::transform(formatted.text.begin(), formatted.text.end(), narrow.begin(),
			               [](char16_t unit) { return static_cast<char>(unit & 0xFF); });
			results->AddString(textName, narrow.c_str());
		}
		else
			results->AddLocalString(textName, formatted.text.c_str());
	}
	if (checksumName != 0)
	{
		char utf8[kChecksumBytes];
		Text::WideToUtf8(formatted.text.c_str(), utf8, sizeof(utf8));
		const uint32_t checksum = Crc::GenerateChecksumValue(utf8);
		results->AddChecksum(checksumName, checksum);
		if (addToLookup)
			AddChecksumName(checksum, utf8);
	}
	return formatted.result;
}

} // namespace Script
