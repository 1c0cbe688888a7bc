/*
 * Script commands that create composite objects, hand out ids, pause, flush and run scripts on
 * objects. A command reads its arguments by name checksum from the structure of the call and
 * reaches the manager through its single instance. The bool it returns is the command's result in
 * the script. The table at the end pairs script-side names with functions for registration.
 */
#include "objects/composite/composite_script_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object_manager.h"

namespace Obj
{

namespace
{

using Script::CScript;
using Script::CStruct;

constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

// Logs under the command's own name when there is no manager, so callers need only return false on
// null.
CCompositeObjectManager* Manager(const char* function)
{
	CCompositeObjectManager* manager = CCompositeObjectManager::Instance();
	if (manager == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the composite-object manager",
		                     function);
	return manager;
}

// Returns false so that a command can log and fail in a single return statement.
bool Missing(const char* function, const char* what)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "%s: %s is required", function, what);
	return false;
}

bool IsCompositeObjectManagerEnabled(CStruct*, CScript*)
{
	// Asks for the instance directly: here a missing manager is an ordinary "no" and not worth a
	// log entry.
	const CCompositeObjectManager* manager = CCompositeObjectManager::Instance();
	return manager != nullptr && manager->IsEnabled();
}

bool CreateCompositeObject(CStruct* params, CScript* script)
{
	CCompositeObjectManager* manager = Manager("CreateCompositeObject");
	if (manager == nullptr)
		return false;
	Script::CArray* components = nullptr;
	if (params == nullptr || !params->GetArray(Name("components"), &components))
		return Missing("CreateCompositeObject", "the array \"components\"");
	// A copy: the structure named by the call may be shared (a global one) and must not keep the node name.
	CStruct objectParams;
	CStruct* given = nullptr;
	if (params->GetStructure(Name("params"), &given))
		objectParams.AppendStructure(given);
	// The new object takes over the node name of the object whose script made the call, unless the
	// given parameters hold one already.
	if (script != nullptr && !objectParams.HasComponentNamed(kNodeNameParam))
	{
		if (const auto* caller = dynamic_cast<const CObject*>(script->GetObject()))
			objectParams.AddChecksum(kNodeNameParam, caller->GetNodeName());
	}
	CCompositeObject* object = manager->CreateCompositeObject(components, &objectParams, true);
	if (object == nullptr)
		return false;
	uint32_t trigger = 0;
	// The trigger script starts only once the object is complete. Its parameters are optional and
	// stay null when the call has none.
	if (params->GetChecksum(Name("triggerscript"), &trigger))
	{
		CStruct* triggerParams = nullptr;
		params->GetStructure(Name("triggerscriptparams"), &triggerParams);
		object->SwitchScript(trigger, triggerParams);
	}
	return true;
}

bool GetUniqueCompositeObjectID(CStruct* params, CScript* script)
{
	CCompositeObjectManager* manager = Manager("GetUniqueCompositeObjectID");
	if (manager == nullptr || script == nullptr)
		return false;
	uint32_t id = 0;
	// A preferred id is used when it is not zero and no object answers to it; otherwise the
	// manager picks one. Nothing is reserved here: the id counts as taken once an object carries
	// it.
	if (params == nullptr || !params->GetChecksum(Name("preferredid"), &id) || id == 0 ||
	    ResolveToObject(id) != nullptr)
		id = manager->GetUniqueCompositeObjectID();
	if (id == kNoObjectId)
		return false;
	// The result goes into the calling script's own parameters, which is why a null script fails
	// above.
	script->GetParams()->AddChecksum(Name("uniqueid"), id);
	return true;
}

bool RunScriptOnObject(CStruct* params, CScript* script)
{
	// Done before the arguments are checked, so the calling script loses its "uniqueid" even when
	// the command fails.
	if (script != nullptr)
		script->GetParams()->RemoveComponent(Name("uniqueid"));
	uint32_t id = 0;
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(Name("id"), &id))
		return Missing("RunScriptOnObject", "\"id\"");
	// The script's name is given without a parameter name and is therefore read under checksum 0.
	if (!params->GetChecksum(0, &name))
		return Missing("RunScriptOnObject", "the script's name");
	CObject* object = ResolveToObject(id);
	if (object == nullptr)
		return false;
	CStruct* scriptParams = nullptr;
	params->GetStructure(Name("params"), &scriptParams);
	// An existing script that is not bound to an object yet is bound to this one before RunScript
	// is called.
	if (CScript* own = object->GetOwnScriptIfAny(); own != nullptr && own->GetObject() == nullptr)
		own->SetObject(object);
	object->RunScript(name, 0, scriptParams);
	return true;
}

// Carries the arguments through the untyped user pointer of the component walk. It lives on the
// stack of RunScriptOnComponentType, which is long enough because the walk ends before that
// function returns.
struct SMemberCall
{
	uint32_t member;
	CStruct* params;
	CScript* script;
};

bool RunScriptOnComponentType(CStruct* params, CScript* script)
{
	CCompositeObjectManager* manager = Manager("RunScriptOnComponentType");
	if (manager == nullptr)
		return false;
	uint32_t type = 0;
	SMemberCall call{0, nullptr, script};
	if (params == nullptr || !params->GetChecksum(Name("component"), &type))
		return Missing("RunScriptOnComponentType", "\"component\"");
	if (!params->GetChecksum(Name("target"), &call.member))
		return Missing("RunScriptOnComponentType", "\"target\"");
	params->GetStructure(Name("params"), &call.params);
	// The results of the walk and of the member calls are not passed on: the command returns true
	// even when no component has this type.
	manager->ForEachComponentOfType(
	    type,
	    [](CCompositeObject*, CBaseComponent* component, void* user)
	    {
		    const auto* member = static_cast<const SMemberCall*>(user);
		    component->CallMemberFunction(member->member, member->params, member->script);
	    },
	    &call);
	return true;
}

// The choice is a template argument, so both commands are plain functions that fit the table
// below.
template <bool Pause> bool PauseObjects(CStruct*, CScript*)
{
	CCompositeObjectManager* manager = Manager(Pause ? "PauseObjects" : "UnPauseObjects");
	if (manager == nullptr)
		return false;
	manager->PauseAllObjects(Pause);
	return true;
}

bool FlushDeadObjects(CStruct*, CScript*)
{
	CCompositeObjectManager* manager = Manager("FlushDeadObjects");
	if (manager == nullptr)
		return false;
	manager->FlushDeadObjects();
	return true;
}

bool CompositeObjectExists(CStruct* params, CScript*)
{
	uint32_t id = 0;
	// The named parameter is tried first, then the unnamed one.
	if (params == nullptr || (!params->GetChecksum(Name("name"), &id) && !params->GetChecksum(0, &id)))
		return Missing("CompositeObjectExists", "an object name");
	return ResolveToObject(id) != nullptr;
}

constexpr Script::SFunctionRow kRows[] = {
    {"IsCompositeObjectManagerEnabled", IsCompositeObjectManagerEnabled},
    {"CreateCompositeObject", CreateCompositeObject},
    {"GetUniqueCompositeObjectID", GetUniqueCompositeObjectID},
    {"RunScriptOnObject", RunScriptOnObject},
    {"RunScriptOnComponentType", RunScriptOnComponentType},
    {"PauseObjects", PauseObjects<true>},
    {"UnPauseObjects", PauseObjects<false>},
    {"FlushDeadObjects", FlushDeadObjects},
    {"CompositeObjectExists", CompositeObjectExists},
};

} // namespace

// The span points at a table with static storage, so it stays valid as long as the program runs.
std::span<const Script::SFunctionRow> CompositeScriptFunctionRows() { return kRows; }

bool AddCompositeScriptFunctions() { return Script::AddScriptFunctions(kRows); }

} // namespace Obj
