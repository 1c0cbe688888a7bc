/*
 * Keeps the scripts' diagnostic functions and binds names to them in one table, many to a stub
 * that just answers true. The working ones either flip fields of the shared DiagnosticSwitches,
 * which other code reads, or write text to one fixed buffer. Dump, ScriptAssert and SoftAssert
 * overwrite that buffer, and LastDebugText hands it out, so it holds just the latest message.
 * Values for the calling script do not go through the buffer: GetMetricsMode puts its answer in
 * the caller's parameters.
 */
#include "gel/scripting/library/lib_debug.h"

#include <optional>
#include <string>

#include "core/crc.h"
#include "core/text.h"
#include "core/text_wide.h"
#include "gel/scripting/library/format_text.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"

namespace Script
{

using namespace Crc::literals;

namespace
{

using namespace Lib;

// Starts empty and is replaced as a whole by each write; nothing is appended across calls.
char sDebugText[kDebugTextSize] = {};

// The buffer is sized for the worst case and cut back afterwards: one unit such as U+20AC gets 3 +
// 1 = 4 bytes and fills three, while a plain letter fills one.
std::string ToUtf8(const std::u16string& wide)
{
	// Three bytes per unit covers every code point (a surrogate pair's four bytes come from two units).
	std::string utf8(wide.size() * 3 + 1, '\0');
	Text::WideToUtf8(wide.c_str(), utf8.data(), utf8.size());
	// Without the cut the string would keep its zero padding and report a size larger than its
	// text.
	utf8.resize(Text::Length(utf8.c_str()));
	return utf8;
}

// Keeps the low byte of each unit, so U+00E9 becomes the byte E9 and U+0141 becomes 41. It fits
// text whose format was narrow to begin with; wide text goes through ToUtf8.
std::string Narrowed(const std::u16string& wide)
{
	std::string narrow;
	narrow.reserve(wide.size());
	for (char16_t unit : wide)
		narrow.push_back(static_cast<char>(unit & 0xFF));
	return narrow;
}

// The message of ScriptAssert and SoftAssert: a local-string or string format through the FormatText routine
// (empty when a placeholder names no parameter), else an unnamed integer, else an unnamed float.
void FormatMessage(const CStruct* params)
{
	// Cleared first, so a call with no usable argument leaves an empty message and not the one
	// before it.
	sDebugText[0] = '\0';
	if (UnnamedLocalString(params) != nullptr || UnnamedString(params) != nullptr)
	{
		const SFormattedText formatted = FormatParameters(params);
		const std::u16string text =
		    formatted.result == EFormatResult::MissingParameter ? std::u16string() : formatted.text;
		// The width of the format decides the conversion: a narrow format gets its single bytes
		// back, a local string becomes UTF-8.
		const std::string message = formatted.narrowFormat ? Narrowed(text) : ToUtf8(text);
		Text::Format(sDebugText, sizeof(sDebugText), "%s\n", message.c_str());
	}
	else if (const std::optional<int32_t> integer = UnnamedInteger(params))
		Text::Format(sDebugText, sizeof(sDebugText), "%d\n", *integer);
	else if (const std::optional<float> number = UnnamedFloat(params))
		Text::Format(sDebugText, sizeof(sDebugText), "%f\n", static_cast<double>(*number));
}

// Functions whose output this platform does not show, and the empty stubs the scripts still call.
bool Nothing(CStruct*, CScript*) { return true; }

bool EnableScriptPrintf(CStruct* params, CScript*)
{
	// No argument counts as 1 and switches printing on; an explicit 0 switches it off.
	DiagnosticSwitches().scriptPrintf = UnnamedInteger(params).value_or(1) != 0;
	return true;
}

bool SetGlobalPrintfEnabledStatus(CStruct* params, CScript*)
{
	// The absence of the flag is an answer too: a call without it switches printing off.
	DiagnosticSwitches().globalPrintf = HasFlag(params, LibKey::kTrue);
	return true;
}

// Builds "name=value" from the caller's component of the name, or "name=[!! DOES NOT EXIST !!]".
bool Dump(CStruct* params, CScript* script)
{
	// A missing name is reported as a failed requirement, and the buffer keeps its earlier text.
	const std::optional<uint32_t> name = UnnamedChecksum(params, ENeed::Required);
	if (!name)
		return true;
	const std::string label = FindChecksumName(*name);
	// The value is looked up in the calling script's parameters; the call's own parameters just
	// carry the name.
	const CStruct* locals = CallerParams(script);
	const CComponent* component = locals != nullptr ? locals->FindNamedComponent(*name) : nullptr;
	if (component == nullptr)
	{
		Text::Format(sDebugText, sizeof(sDebugText), "%s=[!! DOES NOT EXIST !!]", label.c_str());
		return true;
	}
	CStruct value;
	value.AddString(0, "%a");
	auto* copy = new CComponent;
	CopyComponent(copy, component, false, false);
	// Renamed after the copy, because CopyComponent may bring the original name along and the
	// placeholder looks for "a".
	copy->name = "a"_crc;
	// The structure takes the component over, so it is not deleted here.
	value.AddComponent(copy);
	const SFormattedText formatted = FormatParameters(&value);
	Text::Format(sDebugText, sizeof(sDebugText), "%s=%s", label.c_str(), Narrowed(formatted.text).c_str());
	return true;
}

bool ScriptAssert(CStruct* params, CScript*)
{
	// The report carries just the fixed word; the script's own message goes to the buffer.
	AssertFailed("ScriptAssert");
	FormatMessage(params);
	return true;
}

bool SoftAssert(CStruct* params, CScript*)
{
	// Differs from ScriptAssert in that no failure is reported; the message is all that is left
	// behind.
	FormatMessage(params);
	return true;
}

// Any other level word leaves the level as it is.
bool SetScriptWarningLevel(CStruct* params, CScript*)
{
	EScriptWarningLevel& level = DiagnosticSwitches().warningLevel;
	// A missing level reads as the none word, so a call without one sets the level to None.
	switch (ReadChecksum(params, LibKey::kLevel, LibKey::kNone))
	{
	case LibKey::kAssert:
		level = EScriptWarningLevel::Assert;
		break;
	case LibKey::kNone:
		level = EScriptWarningLevel::None;
		break;
	case LibKey::kWarn:
		level = EScriptWarningLevel::Warn;
		break;
	default:
		break;
	}
	return true;
}

bool EnableLookUpSymbolNotInMainThreadTest(CStruct*, CScript*)
{
	// One-way: no argument is read, so this function cannot switch the test off.
	DiagnosticSwitches().lookUpNotInMainThreadTest = true;
	return true;
}

// "off" silences the warning and keeps a replaced symbol behind its replacement.
bool EnableDuplicateSymbolWarning(CStruct* params, CScript*)
{
	// One flag drives two settings in opposite directions: with it the warning is off and replaced
	// symbols are kept, without it the warning is on and they are not.
	const bool off = HasFlag(params, LibKey::kOff);
	DiagnosticSwitches().duplicateSymbolWarning = !off;
	if (CSymbolTable* table = GetCurrentSymbolTable())
		table->SetKeepReplacedSymbols(off);
	return true;
}

// Answers false and adds no result, so a script sees that there is no call stack to read.
bool GetCCallstack(CStruct*, CScript*) { return false; }

// Answers the state before the call: false when 2D drawing was off.
bool Toggle2d(CStruct* params, CScript*)
{
	bool& draw2d = DiagnosticSwitches().draw2d;
	// Copied before the change, since draw2d is a reference to the shared switch itself. The on
	// flag wins if both flags are given; with neither, the state flips.
	const bool before = draw2d;
	if (HasFlag(params, LibKey::kOn))
		draw2d = true;
	else if (HasFlag(params, LibKey::kOff))
		draw2d = false;
	else
		draw2d = !draw2d;
	return before;
}

bool ToggleMetrics(CStruct* params, CScript*)
{
	// A given mode is stored as it is, with no range check. Without one the mode steps 0, 1, 0; a
	// stored 5 also goes to 0, as 5 + 1 is above 1.
	int32_t& mode = DiagnosticSwitches().metricsMode;
	int32_t given = 0;
	if (params != nullptr && params->GetInteger(LibKey::kMode, &given))
		mode = given;
	else
		mode = mode + 1 > 1 ? 0 : mode + 1;
	return true;
}

bool GetMetricsMode(CStruct*, CScript* script)
{
	// Without a calling script the value is dropped, and the answer is still true.
	CResults(script).AddInteger(LibKey::kMode, DiagnosticSwitches().metricsMode);
	return true;
}

// The stub rows matter: a name bound to Nothing has a function in the registry, so it is not
// listed among the unbound names.
constexpr SFunctionRow kDebugRows[] = {
    {"EnableScriptPrintf", EnableScriptPrintf},
    {"SetGlobalPrintfEnabledStatus", SetGlobalPrintfEnabledStatus},
    {"Printf", Nothing},
    {"PrintStruct", Nothing},
    {"PrintStructToFile", Nothing},
    {"PrintScriptInfo", Nothing},
    {"ScriptUsageSoftAssert", Nothing},
    {"IfDebugOn", Nothing},
    {"IfDebugOff", Nothing},
    {"Dump", Dump},
    {"ScriptAssert", ScriptAssert},
    {"SoftAssert", SoftAssert},
    {"SetScriptWarningLevel", SetScriptWarningLevel},
    {"DumpScripts", Nothing},
    {"DumpProxims", Nothing},
    {"DumpProximTriggers", Nothing},
    {"PrintChecksumTableUsage", Nothing},
    {"EnableLookUpSymbolNotInMainThreadTest", EnableLookUpSymbolNotInMainThreadTest},
    {"EnableDuplicateSymbolWarning", EnableDuplicateSymbolWarning},
    {"EnableStrictStringQuotes", Nothing},
    {"Test", Nothing},
    {"AnalyzeGlobalComponentUsage", Nothing},
    {"DumpCompositeObjects", Nothing},
    {"StartProfiler", Nothing},
    {"StopProfiler", Nothing},
    {"ProfileTime", Nothing},
    {"PrintObjectProfiler", Nothing},
    {"ResetObjectProfiler", Nothing},
    {"StartObjectProfiler", Nothing},
    {"StopObjectProfiler", Nothing},
    {"ProfileHavok", Nothing},
    {"GetCurrentFeelerStats", Nothing},
    {"PrintPrefixedNodes", Nothing},
    {"OnReload", Nothing},
    {"LoadDBG", Nothing},
    {"GetCCallstack", GetCCallstack},
    {"Toggle2d", Toggle2d},
    {"ToggleMetrics", ToggleMetrics},
    {"GetMetricsMode", GetMetricsMode},
};

} // namespace

// Points into the shared buffer, so a caller that needs the text beyond the next Dump or assert
// must copy it.
const char* LastDebugText() { return sDebugText; }

std::span<const SFunctionRow> DiagnosticFunctionRows() { return kDebugRows; }

} // namespace Script
