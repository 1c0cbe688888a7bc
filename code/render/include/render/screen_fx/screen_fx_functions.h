// The six ScreenFX_ script functions over the viewports' effect lists (screen_fx_list.h): each finds the viewport
// named by `viewport` (a name, else an integer, 0 when absent) through IScreenFxLists and calls its list.
// ScreenFX_AddFXInstance, _UpdateFXInstanceParams, _RemoveFXInstance and _FxInstanceExists answer the list's result;
// _ClearFXInstances true; _GetActiveScreenFXInstances adds `curscreenfx` (an array of one structure per instance,
// in list order: "name", "type" and the current parameters) to the caller's parameters and answers true. A viewport
// id that names no viewport with a list is refused (false, said). Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Vyn
{

class CScreenFXList;

// The program's side: a viewport's effect list and the clock the blends run on.
class IScreenFxLists
{
public:
	virtual ~IScreenFxLists() = default;
	// Null when no viewport has the id or the viewport carries no effects.
	virtual CScreenFXList* FindList(uint32_t viewportId) = 0;
	virtual uint32_t NowMs() = 0;
};

class CScreenFxScriptFunctions
{
public:
	explicit CScreenFxScriptFunctions(IScreenFxLists& lists) : m_lists(lists) {}

	static std::span<const Script::SFunctionRow> Rows();

	bool ScreenFX_AddFXInstance(Script::CStruct* params, Script::CScript* script);
	bool ScreenFX_UpdateFXInstanceParams(Script::CStruct* params, Script::CScript* script);
	bool ScreenFX_RemoveFXInstance(Script::CStruct* params, Script::CScript* script);
	bool ScreenFX_ClearFXInstances(Script::CStruct* params, Script::CScript* script);
	bool ScreenFX_FxInstanceExists(Script::CStruct* params, Script::CScript* script);
	bool ScreenFX_GetActiveScreenFXInstances(Script::CStruct* params, Script::CScript* script);

private:
	CScreenFXList* Find(const Script::CStruct* params, const char* function);

	IScreenFxLists& m_lists;
};

} // namespace Vyn
