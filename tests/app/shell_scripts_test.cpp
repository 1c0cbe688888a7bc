// The shell's script seam over the interpreter: a global script runs to its end; a name that is no script runs
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/shell_scripts.h"
#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "test_script_cache.h"

namespace ShellScriptsTests
{

uint32_t Name(const char* text) { return Crc::GenerateChecksumValue(text); }

int sPrintfCalls = 0;

bool CountingPrintf(Script::CStruct*, Script::CScript*)
{
	++sPrintfCalls;
	return true;
}

// A script world of the test's own: symbol table, a registry with "Printf", script cache.
class ShellScripts : public ::testing::Test
{
protected:
	void SetUp() override
	{
		sPrintfCalls = 0;
		const Script::SFunctionRow rows[] = {{"Printf", CountingPrintf}};
		ASSERT_TRUE(m_registry.AddScriptFunctions(rows));
		m_table.AddScriptFunction(Name("Printf"), *m_registry.Functions().FindIndex(Name("Printf")));
	}

	static void Load(std::string_view source)
	{
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(compiler.Compile(source, tokens, "test.q")) << source;
		ASSERT_TRUE(Script::LoadScriptTextFromMemory("test.qb", tokens)) << Script::GetLastScriptTextError();
	}

	Script::CSymbolTable m_table;
	Script::CFunctionRegistry m_registry;
	// Scripts call the functions of m_registry and run from m_cache.
	ScriptTest::CTestScriptCache m_cache;
	Script::CScriptSystem m_system{{.functions = m_registry, .scriptCache = m_cache.Pointer()}};
	// Declared last: the table is current from SetUp on and stops being so before the other members go.
	Script::CSymbolTable::CScope m_tableScope{m_table};
};

TEST_F(ShellScripts, RunGlobalScriptsToTheirEnd)
{
	Load("script tick\n Printf\nendscript\n");
	Script::CShellScripts shell;
	EXPECT_TRUE(shell.RunScript(Name("tick"), nullptr));
	EXPECT_FALSE(shell.RunScript(Name("missing"), nullptr));
	EXPECT_EQ(sPrintfCalls, 1);
}

} // namespace ShellScriptsTests
