// Any token stream as the body of a cached script: when preparation accepts it, the script runs once walking its
// tokens and once through its decoded form, and both runs must leave the same parameters, results, stops and
// messages (random branches draw from the same seed in both runs). Neither may crash or leak. So that no run can loop
// for ever (every other move through a stream goes forward, and calls stop at the frame limit), a stream with loop
// codes runs only when each of them is a token of the stream's own token sequence, there are at most three loops, and
// each repeat has a count from 1 to 4 alone on its line. The bytes after the first endscript token of the stream, when
// they prepare, are also the body of a second cached script, "sub", so that main's calls of it (run on main's level
// when it is a leaf script) are compared too. Call tokens reach the script functions of the arrays family. A
// difference is reported with the listing of main's decoded form. Before the runs, every instruction of both decoded
// forms is checked against the operand shape of its row in the instruction table (CheckDecoded).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/log_once.h"
#include "core/random.h"
#include "fuzz_target.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/prepare.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/decoded_script.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"

namespace FuzzTarget_decoded_script
{

namespace
{

constexpr size_t kMaxInput = 4096;

class CNoCallsBinder : public Script::IScriptBinder
{
public:
	Script::SCallBinding FindCall(uint32_t) const override { return {}; }
	bool PrepareInlineStructure(Script::MutableTokenBytes) const override { return true; }
};

class CTextSink final : public Core::ILogSink
{
public:
	void Write(const Core::LogLine& line) override { text.append(line.text); }
	std::string text;
};

void Describe(const Script::CStruct* structure, std::string& out, int depth);

void DescribeValue(Script::ESymbolType type, const Script::UValue& value, std::string& out, int depth)
{
	char text[48];
	switch (type)
	{
	case Script::ESymbolType::Integer:
	case Script::ESymbolType::Float:
	case Script::ESymbolType::Name:
	case Script::ESymbolType::GlobalReference:
		std::snprintf(text, sizeof(text), "%d:%08X", static_cast<int>(type), value.checksum);
		out += text;
		return;
	case Script::ESymbolType::String:
		out += value.string != nullptr ? value.string : "";
		return;
	case Script::ESymbolType::Structure:
	case Script::ESymbolType::BorrowedStructure:
		out += "{";
		Describe(value.structure, out, depth + 1);
		out += "}";
		return;
	case Script::ESymbolType::Array:
	case Script::ESymbolType::BorrowedArray:
		std::snprintf(text, sizeof(text), "[%u]", value.array != nullptr ? value.array->GetSize() : 0u);
		out += text;
		return;
	default:
		std::snprintf(text, sizeof(text), "<%d>", static_cast<int>(type));
		out += text;
		return;
	}
}

void Describe(const Script::CStruct* structure, std::string& out, int depth)
{
	if (structure == nullptr || depth > 8)
		return;
	for (const Script::CComponent* c = structure->GetHead(); c != nullptr; c = c->next)
	{
		char name[16];
		std::snprintf(name, sizeof(name), " %08X=", c->name);
		out += name;
		DescribeValue(c->GetType(), c->value, out, depth);
	}
}

// One run of "main" over `body`, with "sub" over `sub` when it is not empty: what it left, as text.
std::string Run(const std::vector<uint8_t>& body, const std::vector<uint8_t>& sub, bool decoded)
{
	// Both runs draw the same random branches: the same seed, and no branch state left by the run before. Both say
	// their said-once lines: the run before has not said them already.
	Mth::SetRandomSeed(1);
	Script::StoredRandoms().Clear();
	Core::ResetLogOnce();
	CTextSink sink;
	std::string outcome;
	{
		const Core::ScopedLogSink installed(sink);
		// The arrays family is bound, so that call tokens of its functions (AddArrayElement's pushes) run both ways.
		Script::CFunctionRegistry functions;
		functions.AddScriptFunctions(Script::ArrayFunctionRows());
		Script::CSymbolTable table;
		const Script::CSymbolTable::CScope tableScope(table);
		Script::CScriptCache cache;
		Script::CScriptCache* const cachePointer = &cache;
		Script::CScriptSystem system{{.functions = functions, .scriptCache = cachePointer}};
		system.SetDecodedExecution(decoded);
		const uint32_t main = Crc::GenerateChecksumValue("main");
		if (!sub.empty() &&
		    !Script::AddCompressedScript(Crc::GenerateChecksumValue("sub"), 2, Script::TokenBytes(sub), 0))
			outcome += "no sub ";
		if (Script::AddCompressedScript(main, 1, Script::TokenBytes(body), 0))
		{
			Script::CStruct params;
			params.AddInteger(Crc::GenerateChecksumValue("x"), 3);
			params.AddFloat(Crc::GenerateChecksumValue("y"), 0.5f);
			Script::CStruct inner;
			inner.AddInteger(Crc::GenerateChecksumValue("a"), 2);
			params.AddStructure(Crc::GenerateChecksumValue("p"), &inner);
			Script::CScript script;
			outcome += script.SetScript(main, &params, nullptr) ? "started" : "refused";
			for (int update = 0; update < 3 && script.IsRunning(); ++update)
				outcome += " " + std::to_string(static_cast<int>(script.Update()));
			outcome += " malformed " + std::to_string(script.WasStoppedMalformed()) + " flags " +
			           std::to_string(script.GetLevelFlags()) + " offset " + std::to_string(script.GetOffset()) +
			           " params";
			Describe(script.GetParams(), outcome, 0);
		}
	}
	return outcome + " log " + sink.text;
}

// Whether every run of the stream ends: every begin and repeat code in it is a token of its sequence (so no jump
// lands on one hidden in an operand), at most three loops, each repeat followed by a count from 1 to 4 and the end of
// its line.
bool LoopsEnd(const std::vector<uint8_t>& body)
{
	const uint8_t begin = Script::ToByte(Script::EToken::Begin);
	const uint8_t repeat = Script::ToByte(Script::EToken::Repeat);
	const auto codes =
	    static_cast<size_t>(std::count(body.begin(), body.end(), begin) + std::count(body.begin(), body.end(), repeat));
	if (codes == 0)
		return true;
	const Script::TokenBytes stream(body);
	size_t tokens = 0;
	size_t begins = 0;
	for (size_t pos = 0; Script::CanSkipToken(stream, pos); pos = Script::SkipToken(stream, pos))
	{
		const uint8_t code = Script::PeekCode(stream, pos);
		if (code == begin)
			++begins;
		if (code == repeat)
		{
			const size_t count = pos + 1;
			if (Script::PeekCode(stream, count) != Script::ToByte(Script::EToken::Integer) ||
			    !Script::CanSkipToken(stream, count))
				return false;
			const int32_t value = static_cast<int32_t>(Script::ReadWord(stream, count + 1).value_or(0));
			if (value < 1 || value > 4)
				return false;
			// The count is the last unnamed integer of the repeat's line, so the line must end after this one:
			// "repeat 4 0" counts from 0 and never ends.
			const size_t after = Script::SkipToken(stream, count);
			const uint8_t next = Script::PeekCode(stream, after);
			if (next != Script::ToByte(Script::EToken::EndOfLine) &&
			    next != Script::ToByte(Script::EToken::EndOfLineNumber))
				return false;
		}
		if (code == begin || code == repeat)
			++tokens;
	}
	return tokens == codes && begins <= 3;
}

// The bytes after the first endscript token of the stream's token sequence.
std::vector<uint8_t> AfterFirstEndScript(const std::vector<uint8_t>& body)
{
	const Script::TokenBytes stream(body);
	for (size_t pos = 0; Script::CanSkipToken(stream, pos); pos = Script::SkipToken(stream, pos))
	{
		if (Script::PeekCode(stream, pos) == Script::ToByte(Script::EToken::EndScript))
			return {body.begin() + static_cast<std::ptrdiff_t>(pos + 1), body.end()};
	}
	return {};
}

} // namespace

ZUB_FUZZ_TARGET(decoded_script)
{
	if (size == 0 || size > kMaxInput)
		return 0;
	std::vector<uint8_t> body(data, data + size);
	if (!LoopsEnd(body))
		return 0;
	std::vector<uint8_t> prepared = body;
	const CNoCallsBinder binder;
	if (Script::PrepareScript(Script::MutableTokenBytes(prepared), binder) != Script::EPrepareResult::Prepared)
		return 0;
	std::vector<uint8_t> sub = AfterFirstEndScript(body);
	prepared = sub;
	if (!sub.empty() &&
	    Script::PrepareScript(Script::MutableTokenBytes(prepared), binder) != Script::EPrepareResult::Prepared)
		sub.clear();
	// Every instruction decoded must have the operands its row of the instruction table gives it, before either run
	// reads them.
	const Script::CDecodedScript mainForm{Script::TokenBytes(body)};
	const Script::CDecodedScript subForm{Script::TokenBytes(sub)};
	// The listing of what was decoded says which instructions the decoded run used; it is made for every input, so
	// that the lister is fuzzed too.
	const std::string listing = Script::DisassembleDecoded(mainForm) + "sub:\n" + Script::DisassembleDecoded(subForm);
	for (const Script::CDecodedScript* form : {&mainForm, &subForm})
	{
		const std::string fault = Script::CheckDecoded(*form);
		if (!fault.empty())
		{
			std::fprintf(stderr, "decoded instruction out of shape: %s\ndecoded form of main:\n%s", fault.c_str(),
			             listing.c_str());
			std::abort();
		}
	}
	const std::string walked = Run(body, sub, false);
	const std::string decoded = Run(body, sub, true);
	if (walked != decoded)
	{
		std::fprintf(stderr, "walker:  %s\ndecoded: %s\ndecoded form of main:\n%s", walked.c_str(), decoded.c_str(),
		             listing.c_str());
		std::abort();
	}
	return 0;
}

} // namespace FuzzTarget_decoded_script
