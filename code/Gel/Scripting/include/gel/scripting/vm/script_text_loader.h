// Defining the symbols of a compiled script text file (the token stream of CQComp::Compile).
//
// The top level of a compiled file is a list of definitions:
//  - `name = value`: a constant. The value is a structure or array literal, a parenthesised expression, or one name,
//    number, string, wide string, pair, vector or global reference; any other token leaves the symbol without a
//    value. Constants of this file and of files loaded before are visible to the literals and expressions.
//  - `script name ... endscript`: a script; its body becomes a payload (AddCompressedScript) whose content id is the
//    body's contents checksum. A script whose content id matches the existing script of that name stays unchanged.
//  - `useheap ScriptHeap` / `useheap DebugHeap`: starts a section; the definitions of a DebugHeap section are skipped
//    when the program runs without its extra debug memory.
// A name defined before is replaced, or an error in strict mode. The first error ends the load with false; the
// definitions made before it stay.
//
// Wide strings of constants are read from the stored big-endian order; script bodies keep that order, which the
// script cache's preparation converts when it decodes them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gel/scripting/tokens/tokens.h"

namespace Script
{

enum class EScriptTextDebugHeap : uint8_t
{
	Auto,    // skip DebugHeap sections unless the memory manager has its debug heap
	Present, // load them
	Absent,  // skip them
};

struct SScriptTextOptions
{
	bool strict = false;    // a name defined before is an error instead of being replaced
	bool skipNames = false; // do not record the file's checksum-name tokens in the checksum-name table
	EScriptTextDebugHeap debugHeap = EScriptTextDebugHeap::Auto;
};

// One definition made by a load, in file order.
struct SScriptTextDefinition
{
	uint32_t name = 0;
	int line = 0;
	bool script = false;
};

struct SScriptTextResult
{
	bool ok = false;
	std::string message; // the loader's error text (empty on success)
	int line = 0;        // source line of the error, 0 when unknown
	// "File <loader source>, line <loader line>:\n<message>\n", the form the loader keeps as its last error.
	std::string report;
	std::vector<SScriptTextDefinition> definitions;
};

// Defines the symbols of the compiled file `tokens` under the file checksum `fileName` (the source of every symbol
// it makes). True on success.
bool LoadScriptText(uint32_t fileName, TokenBytes tokens, bool strict, bool skipNames);
bool LoadScriptText(uint32_t fileName, TokenBytes tokens, const SScriptTextOptions& options,
                    SScriptTextResult* result = nullptr);

// Checksums `fileName`, records it in the checksum-name table and loads as above; error texts name the file by this
// text.
bool LoadScriptTextFromMemory(const char* fileName, TokenBytes tokens, bool strict = false, bool skipNames = false);
bool LoadScriptTextFromMemory(const char* fileName, TokenBytes tokens, const SScriptTextOptions& options,
                              SScriptTextResult* result = nullptr);

// The report of the last failed load ("" when the last load succeeded). It is not shown anywhere by the loader.
const char* GetLastScriptTextError();

// The checksum of the text file being loaded, 0 outside a load.
uint32_t GetLoadingScriptTextFile();

// While a text file is being loaded, that file's name; otherwise the name of the cached script that holds
// `position` (CScriptCache::GetScriptNameOf), or "Unknown".
const char* GetSourceScriptName(const uint8_t* position);

} // namespace Script
