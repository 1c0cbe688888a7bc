// The argument reader and the expression evaluator over any token stream: script text that compiles is prepared
// and every line and parenthesised expression in it is read; the raw bytes are also read as a stream of their own.
// Neither may crash, hang or leak; a read must end inside the stream.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "fuzz_target.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/arg_reader.h"
#include "gel/scripting/loading/expression.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/tokens/prepare.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace FuzzTarget_expression
{

namespace
{

class CNoCallsBinder : public Script::IScriptBinder
{
public:
	Script::SCallBinding FindCall(uint32_t) const override { return {}; }
	bool PrepareInlineStructure(Script::MutableTokenBytes) const override { return true; }
};

bool AnswersItsFirstInteger(Script::CStruct* params, Script::CScript*)
{
	const Script::CComponent* first = params->GetNextComponent(nullptr);
	return first != nullptr && first->GetType() == Script::ESymbolType::Integer && first->value.integer != 0;
}

// Globals g (an integer) and s (a structure), and the script function IsTrue.
class CFuzzSymbols : public Script::ISymbolTable
{
public:
	CFuzzSymbols()
	{
		const Script::SFunctionRow row{"IsTrue", &AnswersItsFirstInteger};
		m_registry.AddScriptFunctions(std::span(&row, 1));
		Add(m_function, "IsTrue", Script::ESymbolType::ScriptFunction,
		    Script::UValue::FromChecksum(*m_registry.Functions().FindIndex(Crc::GenerateChecksumValue("IsTrue"))));
		Add(m_integer, "g", Script::ESymbolType::Integer, Script::UValue::FromInteger(21));
		m_structure.AddInteger(Crc::GenerateChecksumValue("a"), 1);
		Add(m_global, "s", Script::ESymbolType::Structure, Script::UValue::FromPointer(&m_structure));
	}

	Script::CSymbolTableEntry* Find(uint32_t name) const override
	{
		for (Script::CSymbolTableEntry* entry : {&m_function, &m_integer, &m_global})
		{
			if (entry->name == name)
				return entry;
		}
		return nullptr;
	}

	const Script::CFunctionRegistry& Registry() const { return m_registry; }

private:
	static void Add(Script::CSymbolTableEntry& entry, const char* name, Script::ESymbolType type, Script::UValue value)
	{
		entry.name = Crc::GenerateChecksumValue(name);
		entry.SetType(type);
		entry.value = value;
	}

	Script::CFunctionRegistry m_registry;
	Script::CStruct m_structure;
	mutable Script::CSymbolTableEntry m_function;
	mutable Script::CSymbolTableEntry m_integer;
	mutable Script::CSymbolTableEntry m_global;
};

void Check(const Script::SReadResult& read, Script::TokenBytes stream)
{
	if (read.position > stream.size())
		__builtin_trap();
}

void ReadEverywhere(Script::TokenBytes stream, const Script::SReadContext& context, bool everyToken)
{
	size_t pos = 0;
	bool lineStart = true;
	while (pos < stream.size())
	{
		const uint8_t code = Script::PeekCode(stream, pos);
		if (lineStart)
		{
			Script::CStruct arguments;
			std::span<const uint8_t> packed;
			Check(Script::BuildParameters(&arguments, stream, pos, context, &packed), stream);
			Script::CComponent value;
			Check(Script::ReadValue(stream, pos, context, &value), stream);
			value.ClearValue();
		}
		if (code == Script::ToByte(Script::EToken::OpenParenth))
		{
			Script::CComponent result;
			Check(Script::EvaluateExpression(stream, pos, context, &result), stream);
			result.ClearValue();
		}
		if (!everyToken || !Script::CanSkipToken(stream, pos))
			return;
		lineStart = Script::IsEndOfLine(stream, pos);
		pos = Script::SkipToken(stream, pos);
	}
}

} // namespace

ZUB_FUZZ_TARGET(expression)
{
	static CFuzzSymbols symbols;
	const Script::CSymbolLookupScope scope(symbols);

	Script::CStruct params;
	params.AddInteger(Crc::GenerateChecksumValue("x"), 4);
	params.AddChecksum(Crc::GenerateChecksumValue("n"), Crc::GenerateChecksumValue("g"));
	auto* inner = new Script::CStruct;
	inner->AddFloat(Crc::GenerateChecksumValue("y"), 0.5f);
	params.AddStructurePointer(Crc::GenerateChecksumValue("s"), inner);

	Script::CStoredRandomList randoms;
	Script::SReadContext context;
	context.params = &params;
	context.randoms = &randoms;
	context.functions = &symbols.Registry();

	// The raw bytes as a stream: only where it starts.
	ReadEverywhere(std::span(data, size), context, false);

	// Script text: compiled, prepared, and read at every line start and every open parenthesis.
	std::string_view text(reinterpret_cast<const char*>(data), size);
	Script::CQComp compiler;
	std::vector<uint8_t> compiled;
	if (compiler.Compile(text, compiled))
	{
		CNoCallsBinder binder;
		if (Script::PrepareScript(compiled, binder) == Script::EPrepareResult::Prepared)
			ReadEverywhere(compiled, context, true);
	}

	return 0;
}

} // namespace FuzzTarget_expression
