// The value family of the script-function library: conversions of the caller's parameters, comparisons and type
// tests of the call's parameters.
#include "gel/scripting/library/lib_families.h"

#include "core/crc.h"
#include "core/text_wide.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/struct.h"

namespace Script
{

namespace
{

using namespace Lib;

// Folds decimal characters into a number with no sign and no digit check, as the scripts' data expects ("12a" is
// 169). Wraps like the 32-bit arithmetic it stands for.
int32_t FoldDigits(uint32_t value, char character)
{
	// The character is widened with its sign and may fall below '0', so the subtraction can give a
	// negative step that the unsigned sum wraps. "-" is 45, 45 - 48 = -3, and a following "5"
	// gives -30 + 5 = -25.
	return static_cast<int32_t>(value * 10u + static_cast<uint32_t>(static_cast<int32_t>(character) - '0'));
}

// Retypes the caller's parameter in place. An integer is tried first, then a checksum whose 32
// bits are reinterpreted. If neither is found the call fails and the parameter stays as it was.
bool CastToInteger(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	CStruct* locals = CallerParams(script);
	if (!name || locals == nullptr)
		return false;
	int32_t value = 0;
	if (!locals->GetInteger(*name, &value))
	{
		uint32_t checksum = 0;
		if (!locals->GetChecksum(*name, &checksum))
			return false;
		value = static_cast<int32_t>(checksum);
	}
	// The value already sits in a local, so the old component can go before one of the new type
	// takes its name.
	locals->RemoveComponent(*name);
	locals->AddInteger(*name, value);
	return true;
}

// Takes no account of a sign: a leading '-' is folded like a digit, so "-5" becomes -25. An empty
// text gives 0 and still succeeds.
bool StringToInteger(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	CStruct* locals = CallerParams(script);
	if (!name || locals == nullptr)
		return false;
	UValue text{};
	if (!locals->GetValue(*name, ESymbolType::String, &text) || text.string == nullptr)
		return false;
	int32_t value = 0;
	for (const char* c = text.string; *c != '\0'; ++c)
		value = FoldDigits(static_cast<uint32_t>(value), *c);
	// Only removed once the loop has finished reading, because text.string comes from this
	// component.
	locals->RemoveComponent(*name);
	locals->AddInteger(*name, value);
	return true;
}

// Unlike StringToInteger this honours one leading '-', so "-5" becomes -5.
bool WideStringToInteger(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	CStruct* locals = CallerParams(script);
	if (!name || locals == nullptr)
		return false;
	UValue text{};
	if (!locals->GetValue(*name, ESymbolType::LocalString, &text) || text.localString == nullptr)
		return false;
	// Each character counts by its low byte, as the narrow copy the text is read through.
	const char16_t* c = text.localString;
	const bool negative = static_cast<char>(*c & 0xFF) == '-';
	if (negative)
		++c;
	uint32_t value = 0;
	// The end test looks at the whole 16-bit unit. A unit such as 0x0100 therefore does not end
	// the text, although its low byte is 0 and counts as -48.
	for (; *c != u'\0'; ++c)
		value = static_cast<uint32_t>(FoldDigits(value, static_cast<char>(*c & 0xFF)));
	locals->RemoveComponent(*name);
	// Negating in unsigned arithmetic keeps 2147483648 with a minus sign defined: it wraps to the
	// lowest int32_t.
	locals->AddInteger(*name, static_cast<int32_t>(negative ? 0u - value : value));
	return true;
}

// Both sides fall back to 0, so a missing operand equals an explicit 0.
bool IntegerEquals(CStruct* params, CScript*)
{
	return ReadInteger(params, LibKey::kA, 0) == ReadInteger(params, LibKey::kB, 0);
}

bool ChecksumEquals(CStruct* params, CScript*)
{
	return ReadChecksum(params, LibKey::kA, 0) == ReadChecksum(params, LibKey::kB, 0);
}

// Compares the texts' name checksums, so case and '/' against '\' do not matter.
bool StringEquals(CStruct* params, CScript*)
{
	const char* a = ReadString(params, LibKey::kA, nullptr, ENeed::Required);
	const uint32_t first = Crc::GenerateChecksumValue(a);
	const char* b = ReadString(params, LibKey::kB, nullptr, ENeed::Required);
	return first == Crc::GenerateChecksumValue(b);
}

// The fallback is an empty text, so a missing side compares like an empty one.
bool LocalizedStringEquals(CStruct* params, CScript*)
{
	const char16_t* a = ReadLocalString(params, LibKey::kA, u"", ENeed::Required);
	const char16_t* b = ReadLocalString(params, LibKey::kB, u"", ENeed::Required);
	return Text::WideCompareNoCase(a, b) == 0;
}

bool IsArray(CStruct* params, CScript*) { return UnnamedArray(params) != nullptr; }

bool IsPair(CStruct* params, CScript*) { return UnnamedPair(params) != nullptr; }

// Looks up the caller's parameter by name, whereas IsArray and IsPair test the unnamed value of
// the call itself.
bool IsStructure(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	const CStruct* locals = CallerParams(script);
	CStruct* structure = nullptr;
	return name && locals != nullptr && locals->GetStructure(*name, &structure);
}

bool IsTrue(CStruct* params, CScript*) { return UnnamedInteger(params).value_or(0) != 0; }

bool GotParam(CStruct* params, CScript* script)
{
	// Without a name there is nothing to look for: name 0 would match any unnamed component.
	const std::optional<uint32_t> name = UnnamedChecksum(params, ENeed::Required);
	const CStruct* locals = CallerParams(script);
	return name && locals != nullptr && locals->ContainsComponentNamed(*name) != nullptr;
}

bool GetUnnamedChecksum(CStruct* params, CScript* script)
{
	if (params == nullptr || params->GetHead() == nullptr)
		return false;
	const std::optional<uint32_t> checksum = UnnamedChecksum(params);
	if (!checksum)
		return false;
	CResults(script).AddChecksum(LibKey::kChecksum, *checksum);
	return true;
}

// The functions above have internal linkage, so this table is their only way out. Its static
// storage keeps the returned span valid.
constexpr SFunctionRow kValueRows[] = {
    {"CastToInteger", CastToInteger},
    {"StringToInteger", StringToInteger},
    {"WideStringToInteger", WideStringToInteger},
    {"IntegerEquals", IntegerEquals},
    {"ChecksumEquals", ChecksumEquals},
    {"StringEquals", StringEquals},
    {"LocalizedStringEquals", LocalizedStringEquals},
    {"IsArray", IsArray},
    {"IsPair", IsPair},
    {"IsStructure", IsStructure},
    {"IsTrue", IsTrue},
    {"GotParam", GotParam},
    {"GetUnnamedChecksum", GetUnnamedChecksum},
};

} // namespace

std::span<const SFunctionRow> ValueFunctionRows() { return kValueRows; }

} // namespace Script
