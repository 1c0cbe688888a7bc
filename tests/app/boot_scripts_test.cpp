// The game's boot scripts (data/scripts/game) as the program runs them: the
// per-frame script counts frames, the settings the main loop reads are
// there, the start scripts exist and every file compiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/script_text_loader.h"

namespace BootScriptsTests
{

using namespace Crc::literals;

namespace fs = std::filesystem;

const fs::path kGameScripts = fs::path(ZUB_SOURCE_DATA_DIR) / "scripts/game";

class BootScripts : public ::testing::Test
{
protected:
	// A script world of the test's own: symbol table, registry with the
	// script library, script cache.
	void SetUp() override
	{
		ASSERT_TRUE(Script::AddLibraryScriptFunctions(m_registry));
		m_registry.RegisterScriptFunctions(m_table);
		for (const char* file : {"frame", "shell", "guitar"})
			Load(file);
	}

	// Compiles data/scripts/game/<file>.q and defines its symbols as the
	// package's "scripts\game\<file>.qb" entry would.
	static void Load(const std::string& file)
	{
		std::ifstream in(kGameScripts / (file + ".q"), std::ios::binary);
		ASSERT_TRUE(in) << file;
		std::stringstream text;
		text << in.rdbuf();
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(compiler.Compile(text.str(), tokens, file + ".q"))
		    << (compiler.GetErrors().empty() ? "" : Script::FormatCompileError(compiler.GetErrors()[0]));
		const std::string name = "scripts\\game\\" + file + ".qb";
		ASSERT_TRUE(Script::LoadScriptTextFromMemory(name.c_str(), tokens)) << Script::GetLastScriptTextError();
	}

	Script::CSymbolTable m_table;
	Script::CFunctionRegistry m_registry;
	// Scripts call the functions of m_registry.
	Script::CScriptSystem m_system{{.functions = m_registry}};
	Spt::SingletonPtr<Script::CScriptCache> m_cache{true};
	// Declared last: the table is current from SetUp on and stops being so before the other members go.
	Script::CSymbolTable::CScope m_tableScope{m_table};
};

TEST_F(BootScripts, ThePerFrameScriptCountsFrames)
{
	const uint32_t counter = "boot_frame_count"_crc;
	EXPECT_EQ(Script::GetInteger(counter), 0);
	for (int frame = 0; frame < 3; ++frame)
		Script::RunScript(Tsk::Manager::kFrameScript, nullptr);
	EXPECT_EQ(Script::GetInteger(counter), 3);
}

TEST_F(BootScripts, WhatTheShellReadsIsDefined)
{
	for (uint32_t setting : {Tsk::Manager::kFocusPauseSetting, Tsk::Manager::kFocusHoldA, Tsk::Manager::kFocusHoldB,
	                         Tsk::Manager::kFocusPauseAll})
	{
		const Script::CSymbolTableEntry* entry = Script::ResolveSymbol(setting);
		ASSERT_NE(entry, nullptr) << std::hex << setting;
		EXPECT_EQ(entry->GetType(), Script::ESymbolType::Integer);
		EXPECT_EQ(App::GetScriptInteger(setting, -1), 0);
	}
	for (uint32_t script : {Tsk::Manager::kFrameScript, App::kFirstStartScript, App::kSecondStartScript,
	                        uint32_t{0x2CF7F9CF}, uint32_t{0x8E1BF151}})
	{
		const Script::CSymbolTableEntry* entry = Script::ResolveSymbol(script);
		ASSERT_NE(entry, nullptr) << std::hex << script;
		EXPECT_EQ(entry->GetType(), Script::ESymbolType::Script) << std::hex << script;
	}
}

} // namespace BootScriptsTests
