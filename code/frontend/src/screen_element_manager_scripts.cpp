// The process's script system and frame timer as the screen-element manager reaches them.
#include "core/crc.h"
#include "core/timer.h"
#include "frontend/frontend_services.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/model/object.h"

namespace Front
{

bool CProcessFrontendScripts::ScriptExists(uint32_t name) { return Script::ScriptExists(name); }

// A name without a script is passed over silently.
void CProcessFrontendScripts::RunScript(uint32_t name)
{
	if (Script::ScriptExists(name))
		Script::RunScript(name, nullptr);
}

// Copies the names of a global array into out and returns how many were written. A symbol that is
// missing, is no array, or holds another type than names gives 0; an array longer than out is cut,
// so five names into room for three give 3.
int CProcessFrontendScripts::GetGlobalChecksums(uint32_t name, std::span<uint32_t> out)
{
	const Script::CSymbolTableEntry* entry = Script::Lib::LookUpSymbolFollowing(name);
	if (entry == nullptr || entry->GetType() != Script::ESymbolType::Array || entry->value.array == nullptr)
		return 0;
	const Script::CArray& array = *entry->value.array;
	if (array.GetType() != Script::ESymbolType::Name)
		return 0;
	int count = 0;
	for (uint32_t index = 0; index < array.GetSize() && count < static_cast<int>(out.size()); ++index)
		out[count++] = array.GetChecksum(index).GetValue();
	return count;
}

bool CProcessFrontendScripts::IsMemberFunction(uint32_t name)
{
	const Script::CSymbolTableEntry* entry = Script::Lib::LookUpSymbolFollowing(name);
	return entry != nullptr && entry->GetType() == Script::ESymbolType::MemberFunction;
}

bool CProcessFrontendScripts::SpawnOnObject(uint32_t name, const Script::CStruct* params, uint32_t callback,
                                            const Script::CStruct* callbackParams, Obj::CObject& object)
{
	Script::CScript* script = Script::SpawnScript(
	    name, params, Script::SSpawnOptions{.callback = callback, .callbackParams = callbackParams});
	if (script == nullptr)
		return false;
	// The object is set before the first Update so that the script already runs on it from its
	// first instruction.
	script->SetObject(&object);
	// A script that ends in this first run is left to the spawned-script pass, which runs its callback.
	script->Update();
	return true;
}

// Cut to 32 bits, so it wraps after about 49.7 days. Users must compare times by unsigned
// difference, as CStandardMorphTimer does, which stays right across the wrap.
uint32_t CProcessElementClock::RealTimeMs() { return static_cast<uint32_t>(Sys::GetTimeMs()); }

uint32_t CProcessElementClock::GameTimeMs() { return Sys::GetGameTimeMs(); }

} // namespace Front
