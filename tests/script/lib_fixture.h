// The script-function library's test fixture: a script world whose registry holds every library family, and one
// library call run on a fresh script, so that tests read as tables of {arguments, caller's parameters, expected
// result, expected caller's parameters afterwards}. Arguments, parameters and globals are written as script source
// and read the way the interpreter reads a call line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/arg_reader.h"
#include "gel/scripting/loading/script_binder.h"
#include "gel/scripting/tokens/prepare.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "interpreter_test_util.h"

namespace LibTest
{

using ScriptTest::Name;

// What one library call gave: its result and the caller's parameters afterwards.
struct SCallResult
{
	bool result = false;
	Script::CStruct locals;
};

// An order-independent text of a structure: one item per component, "name:value" with the name in hex, sorted;
// nested structures and arrays described the same way. Two structures with the same text hold the same values.
inline std::string Describe(const Script::CStruct* structure);

inline std::string DescribeValue(Script::ESymbolType type, const Script::UValue& value)
{
	using Script::ESymbolType;
	char text[96];
	switch (type)
	{
	case ESymbolType::Integer:
		std::snprintf(text, sizeof(text), "%d", value.integer);
		return text;
	case ESymbolType::Float:
		std::snprintf(text, sizeof(text), "%gf", value.number);
		return text;
	case ESymbolType::Name:
		std::snprintf(text, sizeof(text), "#%08X", value.checksum);
		return text;
	case ESymbolType::String:
		return std::string("'") + (value.string != nullptr ? value.string : "") + "'";
	case ESymbolType::LocalString:
	{
		std::string narrow = "\"";
		for (const char16_t* c = value.localString; c != nullptr && *c != 0; ++c)
			narrow += static_cast<char>(*c);
		return narrow + "\"";
	}
	case ESymbolType::Pair:
		std::snprintf(text, sizeof(text), "(%g,%g)", value.pair->x, value.pair->y);
		return text;
	case ESymbolType::Vector:
		std::snprintf(text, sizeof(text), "(%g,%g,%g)", value.vector->x, value.vector->y, value.vector->z);
		return text;
	case ESymbolType::Structure:
		return "{" + Describe(value.structure) + "}";
	case ESymbolType::Array:
	{
		std::string items = "[";
		const Script::CArray* array = value.array;
		for (uint32_t i = 0; array != nullptr && i < array->GetSize(); ++i)
			items += (i > 0 ? " " : "") + DescribeValue(array->GetType(), array->GetData()[i]);
		return items + "]";
	}
	default:
		std::snprintf(text, sizeof(text), "<type %d>", static_cast<int>(type));
		return text;
	}
}

inline std::string Describe(const Script::CStruct* structure)
{
	std::vector<std::string> items;
	for (const Script::CComponent* c = structure != nullptr ? structure->GetHead() : nullptr; c != nullptr; c = c->next)
	{
		char name[16];
		std::snprintf(name, sizeof(name), "%08X:", c->name);
		items.push_back(name + DescribeValue(c->GetType(), c->value));
	}
	std::sort(items.begin(), items.end());
	std::string text;
	for (const std::string& item : items)
		text += (text.empty() ? "" : " ") + item;
	return text;
}

class CLibWorld : public ScriptTest::CScriptWorld
{
public:
	// Every row of every family, except the names the world's test doubles hold ("Printf" keeps counting its calls,
	// so tests can see which scripts ran; the "CanPop" stand-in is left out for the array family's own).
	CLibWorld() : CScriptWorld(nullptr, false)
	{
		for (const Script::SLibraryFamily& family : Script::LibraryFamilies())
		{
			std::vector<Script::SFunctionRow> rows;
			for (const Script::SFunctionRow& row : family.rows())
			{
				if (!registry.Functions().FindIndex(Name(row.name)))
					rows.push_back(row);
			}
			EXPECT_TRUE(registry.AddScriptFunctions(rows)) << family.name;
		}
		registry.RegisterScriptFunctions(table);
	}

	// More rows (another subsystem's family), registered as symbols too.
	void AddRows(std::span<const Script::SFunctionRow> rows)
	{
		ASSERT_TRUE(registry.AddScriptFunctions(rows));
		AddSymbols(rows);
	}
	// A family whose rows are members of `owner`.
	template <typename TOwner> void AddRows(std::span<const Script::SFunctionRow> rows, TOwner& owner)
	{
		ASSERT_TRUE(registry.AddScriptFunctions(rows, owner));
		AddSymbols(rows);
	}
	void AddSymbols(std::span<const Script::SFunctionRow> rows)
	{
		for (const Script::SFunctionRow& row : rows)
			table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
	}

	// The arguments of a call line written as script source, read as the interpreter reads them; <x> reads from
	// `locals`.
	std::unique_ptr<Script::CStruct> Params(std::string_view source, Script::CStruct* locals = nullptr)
	{
		auto params = std::make_unique<Script::CStruct>();
		const std::vector<uint8_t> stream = CompileLine(source);
		const size_t start = ArgumentsStart(stream);
		const Script::SReadContext context{locals, nullptr, nullptr, &registry};
		const Script::SReadResult read =
		    Script::BuildParameters(params.get(), Script::TokenBytes(stream), start, context);
		EXPECT_FALSE(read.malformed) << source;
		return params;
	}

	// A run-time global holding the value written in `source`.
	Script::CSymbolTableEntry* SetGlobal(const char* name, std::string_view source)
	{
		const std::vector<uint8_t> stream = CompileLine(source);
		Script::CComponent value;
		const Script::SReadContext context{nullptr, nullptr, nullptr, &registry};
		const Script::SReadResult read =
		    Script::ReadValue(Script::TokenBytes(stream), ArgumentsStart(stream), context, &value);
		EXPECT_FALSE(read.malformed) << source;
		Script::CSymbolTableEntry* global = table.NewSymbol(Name(name));
		global->type = static_cast<uint8_t>(value.GetType());
		global->value = value.value;
		value.value.raw = 0; // the global owns it now
		return global;
	}

	// Runs `function` with the arguments `args` on a fresh script whose parameters are `locals`.
	SCallResult Call(const char* function, std::string_view args, std::string_view locals = {})
	{
		return CallWith(function, nullptr, args, locals);
	}

	// The same with arguments built by the test (`args` is then not read).
	SCallResult CallWith(const char* function, const Script::CStruct* built, std::string_view args = {},
	                     std::string_view locals = {})
	{
		SCallResult call;
		const std::optional<uint32_t> index = registry.Functions().FindIndex(Name(function));
		EXPECT_TRUE(index.has_value()) << function << " is not bound";
		if (!index)
			return call;
		static constexpr uint8_t kEmptyScript[] = {Script::ToByte(Script::EToken::EndOfLine),
		                                           Script::ToByte(Script::EToken::EndScript),
		                                           Script::ToByte(Script::EToken::EndOfFile)};
		Script::CScript script;
		const std::unique_ptr<Script::CStruct> callerParams = Params(locals);
		EXPECT_TRUE(script.SetScript(Name("lib_fixture_caller"), Script::TokenBytes(kEmptyScript), callerParams.get(),
		                             nullptr));
		std::unique_ptr<Script::CStruct> params = Params(args, script.GetParams());
		if (built != nullptr)
			params->CopyFrom(built);
		call.result = registry.GetFunction(*index)(params.get(), &script);
		call.locals.CopyFrom(script.GetParams());
		return call;
	}

	// The same without a calling script (a call from native code).
	bool CallWithoutScript(const char* function, std::string_view args)
	{
		const std::optional<uint32_t> index = registry.Functions().FindIndex(Name(function));
		EXPECT_TRUE(index.has_value()) << function << " is not bound";
		const std::unique_ptr<Script::CStruct> params = Params(args);
		return index && registry.GetFunction(*index)(params.get(), nullptr);
	}

	// The description of the structure written in `source`.
	std::string Expect(std::string_view source) { return Describe(Params(source).get()); }

private:
	static constexpr const char* kCallName = "lib_fixture_call";

	static std::vector<uint8_t> CompileLine(std::string_view source)
	{
		std::string text = "script lib_fixture_args\n ";
		text += kCallName;
		text += " ";
		text += source;
		text += "\nendscript\n";
		Script::CQComp compiler;
		std::vector<uint8_t> stream;
		EXPECT_TRUE(compiler.Compile(text, stream, "lib_fixture.q")) << source;
		// Prepared as the script cache prepares a script (wide strings to machine order), from after the script's
		// name; the call stays a plain name since it is no registered function.
		constexpr size_t kBodyStart = 6;
		const Script::CScriptBinder binder;
		if (stream.size() > kBodyStart)
		{
			EXPECT_EQ(Script::PrepareScript(Script::MutableTokenBytes(stream).subspan(kBodyStart), binder),
			          Script::EPrepareResult::Prepared)
			    << source;
		}
		return stream;
	}

	static size_t ArgumentsStart(const std::vector<uint8_t>& bytes)
	{
		const Script::TokenBytes stream(bytes);
		const uint8_t nameCode = Script::ToByte(Script::EToken::Name);
		for (size_t pos = 0; Script::CanSkipToken(stream, pos); pos = Script::SkipToken(stream, pos))
		{
			if (Script::PeekCode(stream, pos) == nameCode && Script::ReadWord(stream, pos + 1) == Name(kCallName))
				return pos + 5;
		}
		ADD_FAILURE() << "no call in the compiled line";
		return bytes.size();
	}
};

// One library call per row: the function, its arguments and the caller's parameters as script source, the
// expected result and the caller's parameters afterwards.
struct SCase
{
	const char* function;
	const char* args;
	const char* locals;
	bool result;
	const char* localsAfter; // null: as before
};

inline void RunCases(CLibWorld& world, std::span<const SCase> cases)
{
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(std::string(c.function) + " " + c.args + " | locals: " + c.locals);
		const SCallResult call = world.Call(c.function, c.args, c.locals);
		EXPECT_EQ(call.result, c.result);
		EXPECT_EQ(Describe(&call.locals), world.Expect(c.localsAfter != nullptr ? c.localsAfter : c.locals));
	}
}

} // namespace LibTest
