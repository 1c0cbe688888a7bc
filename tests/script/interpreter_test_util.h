// A script world for interpreter and cache tests: an installed symbol table and script cache, test script
// functions, and source text compiled into script symbols the way the text loader makes them.
#pragma once

#include <gtest/gtest.h>
#include <span>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"
#include "test_script_cache.h"

namespace ScriptTest
{

inline uint32_t Name(const char* text) { return Crc::GenerateChecksumValue(text); }

// What the test script functions saw.
struct SCallLog
{
	int printfCalls = 0;
	int deepestFrames = 0;
	bool sawHeapFrames = false;
};

inline SCallLog& CallLog()
{
	static SCallLog log;
	return log;
}

// "Printf": counts its calls and the call depth of the script that made them; always true.
inline bool CountingFunction(Script::CStruct*, Script::CScript* script)
{
	SCallLog& log = CallLog();
	++log.printfCalls;
	if (script != nullptr)
	{
		log.deepestFrames = std::max(log.deepestFrames, script->GetFrameCount());
		log.sawHeapFrames = log.sawHeapFrames || script->UsesHeapFrames();
	}
	return true;
}

// "CanPop": the truth of its integer argument v.
inline bool TruthFunction(Script::CStruct* params, Script::CScript*)
{
	int32_t value = 0;
	params->GetInteger(Name("v"), &value);
	return value != 0;
}

class CScriptWorld
{
public:
	// `canPopStandIn`: register the "CanPop" stand-in above; the library's tests leave it out, since the array
	// family binds that name. "Printf" is always the counting stand-in.
	explicit CScriptWorld(Script::IScriptCacheHeaps* heaps = nullptr, bool canPopStandIn = true)
	    : processCache(heaps), cache(processCache.Get())
	{
		CallLog() = SCallLog{};
		const Script::SFunctionRow rows[] = {{"Printf", CountingFunction}, {"CanPop", TruthFunction}};
		const std::span<const Script::SFunctionRow> used(rows, canPopStandIn ? 2 : 1);
		EXPECT_TRUE(registry.AddScriptFunctions(used));
		for (const Script::SFunctionRow& row : used)
			table.AddScriptFunction(Name(row.name), *registry.Functions().FindIndex(Name(row.name)));
	}

	// Compiles `source` and makes each of its scripts a script symbol.
	void Load(std::string_view source)
	{
		Script::CQComp compiler;
		std::vector<uint8_t> bytes;
		ASSERT_TRUE(compiler.Compile(source, bytes, "test.q")) << source;
		const Script::TokenBytes stream(bytes);
		const uint8_t scriptCode = Script::ToByte(Script::EToken::Script);
		const uint8_t nameCode = Script::ToByte(Script::EToken::Name);
		size_t pos = 0;
		while (Script::CanSkipToken(stream, pos))
		{
			if (Script::PeekCode(stream, pos) == scriptCode && Script::PeekCode(stream, pos + 1) == nameCode)
			{
				const uint32_t name = *Script::ReadWord(stream, pos + 2);
				const size_t start = pos + 6;
				const size_t end = Script::SkipToEndOfScript(stream, start);
				ASSERT_TRUE(Script::AddCompressedScript(name, 1, stream.subspan(start, end - start), 0));
				pos = end;
				continue;
			}
			pos = Script::SkipToken(stream, pos);
		}
	}

	Script::CSymbolTable table;
	Script::CSymbolTable::CScope tableScope{table};
	// The cache scripts run from, made over the world's heaps.
	CTestScriptCache processCache;
	Script::CScriptCache& cache;
	Script::CFunctionRegistry registry;
	// Scripts call the functions of registry and run from the world's cache.
	Script::CScriptSystem system{{.functions = registry, .scriptCache = processCache.Pointer()}};
};

} // namespace ScriptTest
