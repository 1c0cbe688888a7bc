/*
 * Script functions that create composite objects, find them, run scripts on them, pause them and
 * destroy them. Most first get the composite manager through `Manager`, check their required
 * parameters, and then make one call on it or walk the components of one type. Results go back
 * either as the function's own true or false, or as values added to the calling script's
 * parameters. The usual way to create an object under a known id is to take one from
 * `GetUniqueCompositeObjectID` first, then read "uniqueid" from the script's parameters.
 */
#include "objects/system/composite_script_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/model_component.h"
#include "objects/components/particle_component.h"
#include "objects/components/particle_spline_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/system/object_system.h"
#include "render/scene/model.h"

namespace Obj
{

namespace
{

using Script::CScript;
using Script::CStruct;

constexpr uint32_t CompositeFunctionName(const char* text) { return Crc::NameChecksum(text); }

// A model's viewport-visibility mask with every viewport's bit.
constexpr uint32_t kAllViewportsVisible = 0xFFFF;

// Returns false so that a caller can log the missing parameter and fail in a single return
// statement.
bool Missing(const char* function, const char* what)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "%s: %s is required", function, what);
	return false;
}

// Carries one call's arguments through the untyped user pointer of `ForEachComponentOfType`. It
// lives on the caller's stack, so it is valid only while that walk runs.
struct SMemberCall
{
	uint32_t member;
	CStruct* params;
	CScript* script;
};

} // namespace

CCompositeObjectManager* CCompositeScriptFunctions::Manager(const char* function) const
{
	return m_objects.RequireCompositeObjects(function);
}

bool CCompositeScriptFunctions::IsCompositeObjectManagerEnabled(CStruct*, CScript*)
{
	// Uses the plain lookup and not `Manager`, because having no manager is a proper answer to
	// this question: false.
	const CCompositeObjectManager* manager = m_objects.CompositeObjects();
	return manager != nullptr && manager->IsEnabled();
}

bool CCompositeScriptFunctions::CreateCompositeObject(CStruct* params, CScript* script)
{
	CCompositeObjectManager* manager = Manager("CreateCompositeObject");
	if (manager == nullptr)
		return false;
	Script::CArray* components = nullptr;
	if (params == nullptr || !params->GetArray(CompositeFunctionName("components"), &components))
		return Missing("CreateCompositeObject", "the array \"components\"");
	// A copy: the structure named by the call may be shared (a global one) and must not keep the node name.
	CStruct objectParams;
	CStruct* given = nullptr;
	if (params->GetStructure(CompositeFunctionName("params"), &given))
		objectParams.AppendStructure(given);
	// A node name given in the parameters wins. Otherwise the new object takes that of the object
	// whose script made the call, if there is one.
	if (script != nullptr && !objectParams.HasComponentNamed(kNodeNameParam))
	{
		if (const auto* caller = dynamic_cast<const CObject*>(script->GetObject()))
			objectParams.AddChecksum(kNodeNameParam, caller->GetNodeName());
	}
	CCompositeObject* object = manager->CreateCompositeObject(components, &objectParams, true);
	if (object == nullptr)
		return false;
	// The trigger script is optional and starts only once the object exists. Its parameters stay
	// null when the call gives none.
	uint32_t trigger = 0;
	if (params->GetChecksum(CompositeFunctionName("triggerscript"), &trigger))
	{
		CStruct* triggerParams = nullptr;
		params->GetStructure(CompositeFunctionName("triggerscriptparams"), &triggerParams);
		object->SwitchScript(trigger, triggerParams);
	}
	return true;
}

bool CCompositeScriptFunctions::GetUniqueCompositeObjectID(CStruct* params, CScript* script)
{
	CCompositeObjectManager* manager = Manager("GetUniqueCompositeObjectID");
	if (manager == nullptr || script == nullptr)
		return false;
	uint32_t id = 0;
	// The preferred id is used only if it is given, is not 0 and belongs to no existing object; in
	// the other cases the manager supplies one. An id that is already taken is thus replaced
	// without an error.
	if (params == nullptr || !params->GetChecksum(CompositeFunctionName("preferredid"), &id) || id == 0 ||
	    m_objects.FindObject(id) != nullptr)
		id = manager->GetUniqueCompositeObjectID();
	if (id == kNoObjectId)
		return false;
	// The id is returned through the calling script's parameters. `RunScriptOnObject` removes it
	// again.
	script->GetParams()->AddChecksum(CompositeFunctionName("uniqueid"), id);
	return true;
}

bool CCompositeScriptFunctions::RunScriptOnObject(CStruct* params, CScript* script)
{
	// Clears the id left by `GetUniqueCompositeObjectID`. This comes before the checks, so it is
	// gone even when the call then fails.
	if (script != nullptr)
		script->GetParams()->RemoveComponent(CompositeFunctionName("uniqueid"));
	uint32_t id = 0;
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(CompositeFunctionName("id"), &id))
		return Missing("RunScriptOnObject", "\"id\"");
	if (!params->GetChecksum(0, &name))
		return Missing("RunScriptOnObject", "the script's name");
	CObject* object = m_objects.FindObject(id);
	if (object == nullptr)
		return false;
	CStruct* scriptParams = nullptr;
	params->GetStructure(CompositeFunctionName("params"), &scriptParams);
	// An object's own script may exist without being bound to an object. It is bound here before
	// the new script is run, while an existing binding is left alone.
	if (CScript* own = object->GetOwnScriptIfAny(); own != nullptr && own->GetObject() == nullptr)
		own->SetObject(object);
	object->RunScript(name, 0, scriptParams);
	return true;
}

bool CCompositeScriptFunctions::RunScriptOnComponentType(CStruct* params, CScript* script)
{
	CCompositeObjectManager* manager = Manager("RunScriptOnComponentType");
	if (manager == nullptr)
		return false;
	uint32_t type = 0;
	SMemberCall call{0, nullptr, script};
	if (params == nullptr || !params->GetChecksum(CompositeFunctionName("component"), &type))
		return Missing("RunScriptOnComponentType", "\"component\"");
	if (!params->GetChecksum(CompositeFunctionName("target"), &call.member))
		return Missing("RunScriptOnComponentType", "\"target\"");
	// Optional: without it the member function receives null parameters.
	params->GetStructure(CompositeFunctionName("params"), &call.params);
	manager->ForEachComponentOfType(
	    type,
	    [](CCompositeObject*, CBaseComponent* component, void* user)
	    {
		    const auto* member = static_cast<const SMemberCall*>(user);
		    // The result of each member call is dropped, so the script function returns true even
		    // if the components refuse the call or there are none of that type.
		    component->CallMemberFunction(member->member, member->params, member->script);
	    },
	    &call);
	return true;
}

bool CCompositeScriptFunctions::Pause(const char* function, bool pause)
{
	CCompositeObjectManager* manager = Manager(function);
	if (manager == nullptr)
		return false;
	manager->PauseAllObjects(pause);
	return true;
}

bool CCompositeScriptFunctions::PauseObjects(CStruct*, CScript*) { return Pause("PauseObjects", true); }

bool CCompositeScriptFunctions::UnPauseObjects(CStruct*, CScript*) { return Pause("UnPauseObjects", false); }

bool CCompositeScriptFunctions::FlushDeadObjects(CStruct*, CScript*)
{
	CCompositeObjectManager* manager = Manager("FlushDeadObjects");
	if (manager == nullptr)
		return false;
	manager->FlushDeadObjects();
	return true;
}

bool CCompositeScriptFunctions::CompositeObjectExists(CStruct* params, CScript*)
{
	uint32_t id = 0;
	// The id may come under "name" or under key 0, and "name" is tried first. Only when both are
	// absent is it logged as missing; an unknown id is simply false.
	if (params == nullptr || (!params->GetChecksum(CompositeFunctionName("name"), &id) && !params->GetChecksum(0, &id)))
		return Missing("CompositeObjectExists", "an object name");
	return m_objects.FindObject(id) != nullptr;
}

bool CCompositeScriptFunctions::DestroyParticlesByGroupID(CStruct* params, CScript*)
{
	CCompositeObjectManager* manager = Manager("DestroyParticlesByGroupID");
	if (manager == nullptr)
		return false;
	// Passed by pointer to both walks below. The captureless lambdas can reach the values only
	// through it.
	struct SGroup
	{
		uint32_t group = 0;
		int32_t ifEmpty = 0;
	} group;
	if (params == nullptr || !params->GetChecksum(CompositeFunctionName("groupid"), &group.group))
		return Missing("DestroyParticlesByGroupID", "\"groupid\"");
	// Optional, with 0 as its default. It affects the flexible particles only; spline particles
	// are matched by group alone.
	params->GetInteger(0x0CF50F29u, &group.ifEmpty);
	manager->ForEachComponentOfType(
	    kFlexibleParticleComponentType,
	    [](CCompositeObject*, CBaseComponent* component, void* user)
	    {
		    const auto* wanted = static_cast<const SGroup*>(user);
		    // The static cast relies on the walk being limited to this component type, so the type
		    // key and the cast must be changed together.
		    static_cast<CFlexibleParticleComponent*>(component)->DestroyIfGroup(wanted->group, wanted->ifEmpty != 0);
	    },
	    &group);
	manager->ForEachComponentOfType(
	    kSplineParticleComponentType,
	    [](CCompositeObject*, CBaseComponent* component, void* user)
	    {
		    const auto* wanted = static_cast<const SGroup*>(user);
		    static_cast<CSplineParticleComponent*>(component)->DestroyIfGroup(wanted->group);
	    },
	    &group);
	return true;
}

bool CCompositeScriptFunctions::DestroyAllFastParticles(CStruct*, CScript*)
{
	CCompositeObjectManager* manager = Manager("DestroyAllFastParticles");
	if (manager == nullptr)
		return false;
	manager->ForEachComponentOfType(
	    kFlexibleParticleComponentType,
	    [](CCompositeObject* object, CBaseComponent*, void*)
	    {
		    // Kills the whole object that owns the particle component, with everything else on it,
		    // and passes over those already dead.
		    if (object != nullptr && !object->IsDead())
			    object->Kill();
	    },
	    nullptr);
	return true;
}

bool CCompositeScriptFunctions::MakeGemsVisibleOnAllViewports(CStruct*, CScript*)
{
	CCompositeObjectManager* manager = Manager("MakeGemsVisibleOnAllViewports");
	if (manager == nullptr)
		return false;
	manager->ForEachComponentOfType(
	    kModelComponentType,
	    [](CCompositeObject* object, CBaseComponent* component, void*)
	    {
		    const Script::CStruct* tags = object != nullptr ? object->Tags() : nullptr;
		    auto* model = static_cast<CModelComponent*>(component);
		    // Only objects tagged "gem" are changed, and the model may not be there yet. The new
		    // mask replaces the old one.
		    if (tags != nullptr && tags->HasComponentNamed(CompositeFunctionName("gem")) &&
		        model->GetModel() != nullptr)
			    model->GetModel()->SetVisibility(kAllViewportsVisible);
	    },
	    nullptr);
	return true;
}

namespace
{

using Family = CCompositeScriptFunctions;

// Pairs each script-visible name with its method. A new function needs a row here to be included
// in what `CompositeScriptFunctionRows` returns.
constexpr Script::SFunctionRow kRows[] = {
    {"IsCompositeObjectManagerEnabled", Script::Member<&Family::IsCompositeObjectManagerEnabled>()},
    {"CreateCompositeObject", Script::Member<&Family::CreateCompositeObject>()},
    {"GetUniqueCompositeObjectID", Script::Member<&Family::GetUniqueCompositeObjectID>()},
    {"RunScriptOnObject", Script::Member<&Family::RunScriptOnObject>()},
    {"RunScriptOnComponentType", Script::Member<&Family::RunScriptOnComponentType>()},
    {"PauseObjects", Script::Member<&Family::PauseObjects>()},
    {"UnPauseObjects", Script::Member<&Family::UnPauseObjects>()},
    {"FlushDeadObjects", Script::Member<&Family::FlushDeadObjects>()},
    {"CompositeObjectExists", Script::Member<&Family::CompositeObjectExists>()},
    {"DestroyParticlesByGroupID", Script::Member<&Family::DestroyParticlesByGroupID>()},
    {"DestroyAllFastParticles", Script::Member<&Family::DestroyAllFastParticles>()},
    {"MakeGemsVisibleOnAllViewports", Script::Member<&Family::MakeGemsVisibleOnAllViewports>()},
};

} // namespace

std::span<const Script::SFunctionRow> CompositeScriptFunctionRows() { return kRows; }

} // namespace Obj
