#include "game_globals.h"

#include <cstdio>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "game/rules/run_script.h"
#include "game/rules/score.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/values/symbol_ref.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace Game
{

namespace
{

bool WriteGlobalWord(uint32_t name, Script::ESymbolType type, Script::UValue value, bool create)
{
	Script::CSymbolTableEntry* entry = Script::Lib::LookUpSymbol(name);
	if (entry == nullptr)
	{
		if (!create || (entry = Script::NewSymbol(name)) == nullptr)
			return false;
	}
	else if (!Script::IsNumberType(entry->GetType()))
	{
		return false;
	}
	entry->SetType(type);
	entry->value = value;
	Script::InvalidateSymbolRef(name);
	return true;
}

} // namespace

bool WriteGlobalFloat(uint32_t name, float value, bool create)
{
	Script::UValue word{};
	word.number = value;
	return WriteGlobalWord(name, Script::ESymbolType::Float, word, create);
}

bool WriteGlobalInteger(uint32_t name, int32_t value, bool create)
{
	Script::UValue word{};
	word.integer = value;
	return WriteGlobalWord(name, Script::ESymbolType::Integer, word, create);
}

bool RaiseFlagGlobal(uint32_t name)
{
	Script::CSymbolTableEntry* entry = Script::Lib::LookUpSymbol(name);
	if (entry == nullptr ||
	    (entry->GetType() != Script::ESymbolType::Integer && entry->GetType() != Script::ESymbolType::Name))
		return false;
	Script::UValue word{};
	word.integer = 1;
	entry->SetType(Script::ESymbolType::Integer);
	entry->value = word;
	Script::InvalidateSymbolRef(name);
	return true;
}

Script::CStruct* ModifiableStructure(uint32_t name)
{
	Script::CSymbolTableEntry* entry = Script::Lib::ModifiableGlobal(name, Script::ESymbolType::Structure);
	if (entry == nullptr)
		return nullptr;
	Script::InvalidateSymbolRef(name);
	return entry->value.structure;
}

Script::CArray* ModifiableFloatArray(uint32_t name)
{
	if (Script::GetArray(name) == nullptr)
		return nullptr;
	Script::CSymbolTableEntry* entry = Script::Lib::ModifiableGlobal(name, Script::ESymbolType::Array);
	Script::CArray* array = entry != nullptr ? entry->value.array : nullptr;
	if (array == nullptr || array->GetType() != Script::ESymbolType::Float)
		return nullptr;
	Script::InvalidateSymbolRef(name);
	return array;
}

Script::CFunction FindScriptFunction(uint32_t function)
{
	const Script::CFunctionRegistry& registry = Script::ScriptFunctionRegistry();
	const std::optional<uint32_t> index = registry.Functions().FindIndex(function);
	return index ? registry.GetFunction(*index) : nullptr;
}

bool CallScriptFunction(uint32_t function, Script::CStruct* params, Script::CScript* caller, const char* what)
{
	const Script::CFunction call = FindScriptFunction(function);
	if (call == nullptr)
	{
		// Every function the game calls here is registered by the program; a missing one is a fault of the run's
		// set-up, said once per caller.
		Core::LogOnce(Core::LogChannel::Game, what, Core::LogLevel::Error,
		              "%s: no script function %08X is registered; it is not called", what, function);
		return false;
	}
	return call(params, caller);
}

namespace
{

// True when the scripts define `name` as a script. These are hooks the content may leave out (the crowd's zone,
// mood and warning scripts, the end of a note hold...): the program does its own part of each without them, so a
// run without one is a normal run and the player's terminal hears nothing of it. A hook name misspelt in a script
// would be left out the same way, so each missing one is named once in the log file, by its text when the
// checksum-name table knows it; a per-frame caller adds nothing after the first line.
bool ScriptDefined(uint32_t name)
{
	const Script::CSymbolTableEntry* entry = Script::Lib::LookUpSymbol(name);
	if (entry != nullptr && entry->GetType() == Script::ESymbolType::Script)
		return true;
	char key[24];
	std::snprintf(key, sizeof(key), "no script %08X", name);
	if (const char* text = Script::FindChecksumNameOrNull(name))
		Core::LogOnce(Core::LogChannel::Game, key, Core::LogLevel::Detail,
		              "no script %s (%08X): a hook the content leaves out, skipped", text, name);
	else
		Core::LogOnce(Core::LogChannel::Game, key, Core::LogLevel::Detail,
		              "no script %08X: a hook the content leaves out, skipped", name);
	return false;
}

} // namespace

void RunScriptIfDefined(uint32_t name, const Script::CStruct* params)
{
	if (ScriptDefined(name))
		CFuncs::RunScriptNow(name, params);
}

void SpawnScriptIfDefined(uint32_t name, const Script::CStruct* params)
{
	if (ScriptDefined(name))
		Script::SpawnScript(name, params);
}

uint32_t PlayerEvent(const char* base, int player)
{
	// Continued rather than joined into a text: each hit broadcasts such an event, and this allocates nothing.
	return Crc::ExtendChecksum(Crc::GenerateChecksumValue(base), PlayerText(player));
}

} // namespace Game
