// The script functions of the screen-element manager. Every identifier they read is outside input: one that names
// no element makes the function fail (false) rather than act on anything.
#include "core/crc.h"
#include "core/log_once.h"
#include "core/mem_manager.h"
#include "frontend/screen_element_manager.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/model/object_tracker.h"

namespace Front
{

namespace ScreenElementFunctionsDetail
{
namespace
{

using Crc::literals::operator""_crc;

constexpr uint32_t kKeyId = "id"_crc;
constexpr uint32_t kKeyType = "type"_crc;
constexpr uint32_t kKeyParams = "params"_crc;
constexpr uint32_t kKeyCallback = "callback"_crc;
constexpr uint32_t kKeyCallbackParams = "callback_params"_crc;
constexpr uint32_t kKeyResolvedId = "resolved_id"_crc;
constexpr uint32_t kKeyWidth = "width"_crc;
constexpr uint32_t kKeyHeight = "height"_crc;
constexpr uint32_t kKeyPosition = "ScreenElementPos"_crc;
constexpr uint32_t kKeyChildren = "children"_crc;
constexpr uint32_t kFlagDontRecurse = "dont_recurse"_crc;
constexpr uint32_t kFlagPreserveParent = "preserve_parent"_crc;
constexpr uint32_t kFlagOff = "off"_crc;
constexpr uint32_t kFlagAbsolute = "absolute"_crc;
constexpr uint32_t kFlagLocal = "local"_crc;
constexpr uint32_t kRootWindow = "root_window"_crc;
constexpr uint32_t kWindowElement = "WindowElement"_crc;

Mem::Heap* BottomUp()
{
	Mem::Manager* memory = Mem::Manager::Instance();
	return memory != nullptr ? memory->GetHeap(1) : nullptr;
}

} // namespace
} // namespace ScreenElementFunctionsDetail

namespace FnDetail = ScreenElementFunctionsDetail;

// Succeeds even when nothing was made: a script learns the outcome from the id it gets back, which
// is kNoElementId when CreateElement yields no screen element.
bool CScreenElementManager::ScriptCreateScreenElement(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t type = Script::Lib::ReadChecksum(params, FnDetail::kKeyType, 0);
	uint32_t id = Obj::kNoObjectId;
	// An id that is absent or does not resolve is no error here; the element is then created under
	// kNoObjectId, whatever ResolveID may have left in id.
	if (!ResolveID(params, FnDetail::kKeyId, &id))
		id = Obj::kNoObjectId;
	const Obj::CObjectPtr created = CreateElement(type, id, params);
	const CScreenElement* element = created.GetAs<CScreenElement>();
	Script::Lib::CResults(script).AddChecksum(FnDetail::kKeyId, element != nullptr ? element->GetId() : kNoElementId);
	return true;
}

// The flags turn into the two booleans of DestroyElement. With neither it gets (true, false), with
// dont_recurse (false, false), with preserve_parent (true, true).
bool CScreenElementManager::ScriptDestroyScreenElement(Script::CStruct* params, Script::CScript* script)
{
	CScreenElement* element = ElementOf(params, FnDetail::kKeyId);
	if (element == nullptr)
		return false;
	const bool dontRecurse = Script::Lib::HasFlag(params, FnDetail::kFlagDontRecurse);
	const bool preserveParent = Script::Lib::HasFlag(params, FnDetail::kFlagPreserveParent);
	// Both flags together leave nothing to destroy: one spares the children and the other the
	// element itself. The request still counts as done.
	if (dontRecurse && preserveParent)
		return true;
	DestroyElement(*element, !dontRecurse, preserveParent, script);
	return true;
}

// Runs a member function or a script by name on one element. A member function is called at once
// and its own result is returned; a script is spawned with the element as its object, and true
// then says nothing about how it fared. Only the spawned script gets the callback.
bool CScreenElementManager::ScriptRunScriptOnScreenElement(Script::CStruct* params, Script::CScript* script)
{
	CScreenElement* element = ElementOf(params, FnDetail::kKeyId);
	const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params);
	if (element == nullptr || !name)
		return false;
	Script::CStruct* callParams = Script::Lib::ReadStructure(params, FnDetail::kKeyParams);
	if (m_services.scripts.IsMemberFunction(*name))
		return element->CallMemberFunction(*name, callParams, script);
	// The callback is 0 when none was given. The script may change or destroy the element during
	// its first run, so the element must not be used after this call.
	m_services.scripts.SpawnOnObject(*name, callParams, Script::Lib::ReadChecksum(params, FnDetail::kKeyCallback, 0),
	                                 Script::Lib::ReadStructure(params, FnDetail::kKeyCallbackParams), *element);
	return true;
}

bool CScreenElementManager::ScriptSetScreenElementProps(Script::CStruct* params, Script::CScript*)
{
	CScreenElement* element = ElementOf(params, FnDetail::kKeyId);
	if (element == nullptr)
		return false;
	const Mem::ScopedContext bottomUp(FnDetail::BottomUp());
	element->SetProps(params);
	return true;
}

// The properties go into the parameters of the calling script. Without such a structure there is
// nowhere to put them, and the call still succeeds because the element was found.
bool CScreenElementManager::ScriptGetScreenElementProps(Script::CStruct* params, Script::CScript* script)
{
	CScreenElement* element = ElementOf(params, FnDetail::kKeyId);
	if (element == nullptr)
		return false;
	if (Script::CStruct* results = Script::Lib::CallerParams(script))
		element->GetProperties(results);
	return true;
}

bool CScreenElementManager::ScriptDoScreenElementMorph(Script::CStruct* params, Script::CScript*)
{
	CScreenElement* element = ElementOf(params, FnDetail::kKeyId);
	if (element == nullptr)
		return false;
	element->SetMorph(params);
	return true;
}

// Locking is the default: a call with the id alone ends in SetLock(true), one that adds the off
// flag in SetLock(false).
bool CScreenElementManager::ScriptSetScreenElementLock(Script::CStruct* params, Script::CScript*)
{
	CScreenElement* element = ElementOf(params, FnDetail::kKeyId);
	if (element == nullptr)
		return false;
	element->SetLock(!Script::Lib::HasFlag(params, FnDetail::kFlagOff));
	return true;
}

// No tracker lookup is made here, so success does not promise that an object of that id exists;
// ScriptScreenElementExists makes that test.
bool CScreenElementManager::ScriptResolveScreenElementID(Script::CStruct* params, Script::CScript* script)
{
	uint32_t id = 0;
	if (!ResolveID(params, FnDetail::kKeyId, &id))
		return false;
	Script::Lib::CResults(script).AddChecksum(FnDetail::kKeyResolvedId, id);
	return true;
}

// Makes the root window once and leaves it alone on later calls. It reports success on every path,
// also when there is no factory or the factory returns null, so the result does not tell whether a
// root exists.
bool CScreenElementManager::ScriptScreenElementSystemInit(Script::CStruct*, Script::CScript*)
{
	SKindRow* window = FindKind(FnDetail::kWindowElement);
	if (window == nullptr || window->factory == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "window elements", Core::LogLevel::Warning,
		              "window elements: no factory is registered; no root window is created");
		return true;
	}
	// Made once: a second window of that identifier would take the name from the first, which keeps its elements.
	if (AsElement(m_services.tracker.GetObject(FnDetail::kRootWindow)) != nullptr)
		return true;
	const Mem::ScopedContext bottomUp(FnDetail::BottomUp());
	if (CScreenElement* root = window->factory(*this))
	{
		// The id is set before registration so that the window is registered under root_window,
		// the name by which the test above finds it on a second call.
		root->SetID(FnDetail::kRootWindow);
		RegisterObject(*root);
	}
	return true;
}

bool CScreenElementManager::ScriptDumpScreenElements(Script::CStruct*, Script::CScript*) { return true; }

bool CScreenElementManager::ScriptIsScreenElementInFocus(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	return ResolveID(params, FnDetail::kKeyId, &id) && IsInFocus(id, -1);
}

// Moves focus list 0 aside and leaves it empty; the entries change hands and are not copied. There
// is room for one saved list: saving A, focusing B and saving again frees A and keeps B.
bool CScreenElementManager::ScriptSaveAndClearFocus(Script::CStruct*, Script::CScript*)
{
	// A list saved earlier and not restored goes back to the pool.
	FreeChain(m_savedFocus);
	m_savedFocus = m_focusHead[0];
	m_focusHead[0] = nullptr;
	m_focusChanged[0] = 1;
	return true;
}

// The counterpart of ScriptSaveAndClearFocus. A saved list that was empty looks the same as no
// save, so entries focused afterwards stay in place.
bool CScreenElementManager::ScriptRestoreFocus(Script::CStruct*, Script::CScript*)
{
	// Nothing saved: the list stays. Otherwise the entries focused since the save go back to the pool, and the
	// saved list is handed over (not shared), so that a second restore cannot link entries twice.
	if (m_savedFocus == nullptr)
		return true;
	// Freed while the head still points to these entries; the next line overwrites it.
	FreeChain(m_focusHead[0]);
	m_focusHead[0] = m_savedFocus;
	m_savedFocus = nullptr;
	m_focusChanged[0] = 1;
	return true;
}

bool CScreenElementManager::ScriptGetScreenElementDims(Script::CStruct* params, Script::CScript* script)
{
	const CScreenElement* element = ElementOf(params, FnDetail::kKeyId);
	if (element == nullptr)
		return false;
	const SPair scale = element->Current().scale;
	Script::Lib::CResults results(script);
	// An element 100 wide with a scale of 1.5 reports 150. The float product goes through
	// SaturatedInteger because a plain conversion of a value outside the int32 range is undefined.
	results.AddInteger(FnDetail::kKeyWidth, SaturatedInteger<int32_t>(element->GetWidth() * scale.x));
	results.AddInteger(FnDetail::kKeyHeight, SaturatedInteger<int32_t>(element->GetHeight() * scale.y));
	return true;
}

// Answers with the upper left corner unless a flag asks otherwise. The absolute flag is tested
// first, so it wins when local is given as well.
bool CScreenElementManager::ScriptGetScreenElementPosition(Script::CStruct* params, Script::CScript* script)
{
	const CScreenElement* element = ElementOf(params, FnDetail::kKeyId);
	if (element == nullptr)
		return false;
	SPair position = element->GetUpperLeft();
	if (Script::Lib::HasFlag(params, FnDetail::kFlagAbsolute))
		position = {element->GetAbsoluteX(), element->GetAbsoluteY()};
	else if (Script::Lib::HasFlag(params, FnDetail::kFlagLocal))
		position = element->GetPos();
	if (Script::CStruct* results = Script::Lib::CallerParams(script))
		results->AddPair(FnDetail::kKeyPosition, position.x, position.y);
	return true;
}

// False has three causes: an unknown element, one without children, or an array that could not be
// sized. In each case no children are added to the results.
bool CScreenElementManager::ScriptGetScreenElementChildren(Script::CStruct* params, Script::CScript* script)
{
	const CScreenElement* element = ElementOf(params, FnDetail::kKeyId);
	if (element == nullptr)
		return false;
	const int count = element->GetChildCount();
	if (count == 0)
		return false;
	Script::CArray children;
	if (!children.SetSizeAndType(static_cast<uint32_t>(count), Script::ESymbolType::Name))
		return false;
	// GetChildCount sized the array and the sibling chain fills it, so the two must agree. Three
	// children fill places 0 to 2 in sibling order.
	uint32_t index = 0;
	for (const CScreenElement* child = element->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
		children.SetChecksum(index++, child->GetId());
	Script::Lib::CResults(script).AddArray(FnDetail::kKeyChildren, &children);
	children.Clear();
	return true;
}

bool CScreenElementManager::ScriptScreenElementExists(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	return ResolveID(params, FnDetail::kKeyId, &id) && m_services.tracker.GetObject(id) != nullptr;
}

bool CScreenElementManager::ScriptSetRootScreenElement(Script::CStruct* params, Script::CScript*)
{
	uint32_t id = 0;
	return ResolveID(params, FnDetail::kKeyId, &id) && SetRoot(id);
}

// Binds the name a script calls to the member that serves it; a new function needs a row here to
// be reachable through this table. The array is static, so the returned span stays valid after the
// call.
std::span<const Script::SFunctionRow> CScreenElementManager::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"CreateScreenElement", Script::Member<&CScreenElementManager::ScriptCreateScreenElement>()},
	    {"DestroyScreenElement", Script::Member<&CScreenElementManager::ScriptDestroyScreenElement>()},
	    {"RunScriptOnScreenElement", Script::Member<&CScreenElementManager::ScriptRunScriptOnScreenElement>()},
	    {"SetScreenElementProps", Script::Member<&CScreenElementManager::ScriptSetScreenElementProps>()},
	    {"GetScreenElementProps", Script::Member<&CScreenElementManager::ScriptGetScreenElementProps>()},
	    {"DoScreenElementMorph", Script::Member<&CScreenElementManager::ScriptDoScreenElementMorph>()},
	    {"SetScreenElementLock", Script::Member<&CScreenElementManager::ScriptSetScreenElementLock>()},
	    {"ResolveScreenElementID", Script::Member<&CScreenElementManager::ScriptResolveScreenElementID>()},
	    {"ScreenElementSystemInit", Script::Member<&CScreenElementManager::ScriptScreenElementSystemInit>()},
	    {"DumpScreenElements", Script::Member<&CScreenElementManager::ScriptDumpScreenElements>()},
	    {"IsScreenElementInFocus", Script::Member<&CScreenElementManager::ScriptIsScreenElementInFocus>()},
	    {"SaveAndClearFocus", Script::Member<&CScreenElementManager::ScriptSaveAndClearFocus>()},
	    {"RestoreFocus", Script::Member<&CScreenElementManager::ScriptRestoreFocus>()},
	    {"GetScreenElementDims", Script::Member<&CScreenElementManager::ScriptGetScreenElementDims>()},
	    {"GetScreenElementPosition", Script::Member<&CScreenElementManager::ScriptGetScreenElementPosition>()},
	    {"GetScreenElementChildren", Script::Member<&CScreenElementManager::ScriptGetScreenElementChildren>()},
	    {"ScreenElementExists", Script::Member<&CScreenElementManager::ScriptScreenElementExists>()},
	    {"SetRootScreenElement", Script::Member<&CScreenElementManager::ScriptSetRootScreenElement>()},
	};
	return kRows;
}

} // namespace Front
