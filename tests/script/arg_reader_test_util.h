// Fixtures for the argument reader, expression and random-branch tests: one line of script source compiled and
// prepared as the script cache would, a component that frees its value, and a script-function registry with a
// symbol table that knows its functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/loading/arg_reader.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/tokens/prepare.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/struct.h"
#include "qcomp_test_util.h"
#include "struct_test_util.h"

namespace ScriptTest
{

inline uint32_t Key(const char* text) { return Crc::GenerateChecksumValue(text); }

class CNoCallsBinder : public Script::IScriptBinder
{
public:
	Script::SCallBinding FindCall(uint32_t) const override { return {}; }
	bool PrepareInlineStructure(Script::MutableTokenBytes) const override { return true; }
};

// "script t", the line, "endscript", compiled and prepared; the line's first token is at Start().
class CScriptLine
{
public:
	explicit CScriptLine(const std::string& line)
	{
		SCompiled compiled = CompileText("script t\n" + line + "\nendscript\n");
		EXPECT_TRUE(compiled.ok) << line << "\n" << ErrorsText(compiled.errors);
		m_bytes = compiled.all;
		if (!m_bytes.empty())
		{
			CNoCallsBinder binder;
			EXPECT_EQ(Script::PrepareScript(m_bytes, binder), Script::EPrepareResult::Prepared);
		}
	}

	Script::TokenBytes Stream() const { return m_bytes; }
	// After "script", the name t and the line-number token.
	size_t Start() const { return 11; }
	// Position of the end-of-line token that ends the line, outside any brace, bracket or parenthesis. The compiler
	// ends every line with a line-number token of 5 bytes.
	size_t LineEnd() const { return Script::SkipToNextLine(Stream(), Start()) - 5; }
	// The first token of the line with that code.
	size_t Find(Script::EToken token) const
	{
		size_t pos = Start();
		while (Script::PeekCode(Stream(), pos) != Script::ToByte(token) && Script::CanSkipToken(Stream(), pos))
			pos = Script::SkipToken(Stream(), pos);
		return pos;
	}

private:
	std::vector<uint8_t> m_bytes;
};

// A component that frees its value when it goes.
struct CValue
{
	CValue() = default;
	~CValue() { component.ClearValue(); }
	CValue(const CValue&) = delete;
	CValue& operator=(const CValue&) = delete;

	Script::ESymbolType Type() const { return component.GetType(); }
	Script::CComponent* operator->() { return &component; }
	Script::CComponent* get() { return &component; }

	Script::CComponent component;
};

// A registry of test script functions and a symbol table that names them, installed for the fixture's life.
class CFunctionFixture
{
public:
	CFunctionFixture() : m_registry(std::make_unique<Script::CFunctionRegistry>()) {}

	// `name` must be one of the script-function table's names.
	void Add(const char* name, Script::CFunction function)
	{
		const Script::SFunctionRow row{name, function};
		EXPECT_TRUE(m_registry->AddScriptFunctions(std::span(&row, 1)));
		const std::optional<uint32_t> index = m_registry->Functions().FindIndex(Key(name));
		ASSERT_TRUE(index.has_value());
		symbols.Add(Key(name), Script::ESymbolType::ScriptFunction, Script::UValue::FromChecksum(*index));
	}

	const Script::CFunctionRegistry* Registry() const { return m_registry.get(); }

	CTestSymbols symbols;

private:
	std::unique_ptr<Script::CFunctionRegistry> m_registry;
};

} // namespace ScriptTest
