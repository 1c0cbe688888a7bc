// The ScreenFX_ script functions (screen_fx_functions.h).
#include "render/screen_fx/screen_fx_functions.h"

#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "render/screen_fx/screen_fx_list.h"

namespace Vyn
{

// Binds script function names to member functions that edit and query the screen effects of one
// viewport. Each handler first has Find pick the viewport's list out of the shared m_lists, then
// hands the work to that list and returns a bool to the script. When no list matches, Find logs a
// warning with the handler's name and the handler returns false.
std::span<const Script::SFunctionRow> CScreenFxScriptFunctions::Rows()
{
	using F = CScreenFxScriptFunctions;
	static constexpr Script::SFunctionRow kRows[] = {
	    {"ScreenFX_AddFXInstance", Script::Member<&F::ScreenFX_AddFXInstance>()},
	    {"ScreenFX_UpdateFXInstanceParams", Script::Member<&F::ScreenFX_UpdateFXInstanceParams>()},
	    {"ScreenFX_RemoveFXInstance", Script::Member<&F::ScreenFX_RemoveFXInstance>()},
	    {"ScreenFX_ClearFXInstances", Script::Member<&F::ScreenFX_ClearFXInstances>()},
	    {"ScreenFX_FxInstanceExists", Script::Member<&F::ScreenFX_FxInstanceExists>()},
	    {"ScreenFX_GetActiveScreenFXInstances", Script::Member<&F::ScreenFX_GetActiveScreenFXInstances>()},
	};
	return kRows;
}

// With null params the id stays 0, so list 0 is looked up rather than the call being rejected. A
// non-null result therefore doesn't prove that params is non-null.
CScreenFXList* CScreenFxScriptFunctions::Find(const Script::CStruct* params, const char* function)
{
	uint32_t id = 0;
	if (params != nullptr && !params->GetChecksum(kScreenFxViewportKey, &id))
	{
		// The viewport may be given as a checksum or as a plain integer, with the checksum tried
		// first. The cast keeps the bit pattern, so -1 looks up 0xffffffff.
		int32_t number = 0;
		params->GetInteger(kScreenFxViewportKey, &number);
		id = static_cast<uint32_t>(number);
	}
	CScreenFXList* list = m_lists.FindList(id);
	if (list == nullptr)
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "%s: no viewport 0x%08x carries screen effects",
		          function, id);
	return list;
}

bool CScreenFxScriptFunctions::ScreenFX_AddFXInstance(Script::CStruct* params, Script::CScript*)
{
	CScreenFXList* list = Find(params, "ScreenFX_AddFXInstance");
	// params needs its own test before the dereference, because Find can return a list for null
	// params.
	return list != nullptr && params != nullptr && list->AddInstance(*params, m_lists.NowMs());
}

bool CScreenFxScriptFunctions::ScreenFX_UpdateFXInstanceParams(Script::CStruct* params, Script::CScript*)
{
	CScreenFXList* list = Find(params, "ScreenFX_UpdateFXInstanceParams");
	return list != nullptr && params != nullptr && list->UpdateInstanceParams(*params, m_lists.NowMs());
}

bool CScreenFxScriptFunctions::ScreenFX_RemoveFXInstance(Script::CStruct* params, Script::CScript*)
{
	CScreenFXList* list = Find(params, "ScreenFX_RemoveFXInstance");
	return list != nullptr && params != nullptr && list->RemoveInstance(*params);
}

bool CScreenFxScriptFunctions::ScreenFX_ClearFXInstances(Script::CStruct* params, Script::CScript*)
{
	CScreenFXList* list = Find(params, "ScreenFX_ClearFXInstances");
	// Clear takes the pointer itself, so null params is passed on instead of failing here.
	return list != nullptr && list->Clear(params);
}

bool CScreenFxScriptFunctions::ScreenFX_FxInstanceExists(Script::CStruct* params, Script::CScript*)
{
	CScreenFXList* list = Find(params, "ScreenFX_FxInstanceExists");
	return list != nullptr && params != nullptr && list->InstanceExists(*params);
}

bool CScreenFxScriptFunctions::ScreenFX_GetActiveScreenFXInstances(Script::CStruct* params, Script::CScript* script)
{
	CScreenFXList* list = Find(params, "ScreenFX_GetActiveScreenFXInstances");
	// The result is written to the script's own params, not to the params argument, so both script
	// and its struct must exist before any work is done.
	if (list == nullptr || script == nullptr || script->GetParams() == nullptr)
		return false;
	Script::CArray array;
	const uint32_t count = list->GetCount();
	// With no instances the array is left unsized, yet it is still added below and the call
	// returns true.
	if (count != 0)
		array.SetSizeAndType(count, Script::ESymbolType::Structure);
	// The second bound keeps writes inside the array should it hold fewer than count entries.
	for (uint32_t n = 0; n < count && n < array.GetSize(); ++n)
	{
		auto* entry = new Script::CStruct;
		CScreenFXList::WriteInstance(*list->GetInstance(n), *entry);
		array.SetStructure(n, entry);
	}
	script->GetParams()->AddArray(kScreenFxInstancesKey, &array);
	return true;
}

} // namespace Vyn
