// The "Object" member functions. Each takes the call's params and the calling script; results go into the calling
// script's parameter structure.
#include "objects/model/object_members.h"

#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/model/object.h"

namespace Obj
{

namespace
{

constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

CObject& Self(void* target) { return *static_cast<CObject*>(target); }

// Where a member function writes its results: the calling script's parameters (none without a script).
Script::CStruct* Results(Script::CScript* script) { return script != nullptr ? script->GetParams() : nullptr; }

bool GetTagsMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	Script::CStruct* out = Results(script);
	if (out == nullptr)
		return false;
	uint32_t structureName = 0;
	if (params != nullptr && params->GetChecksum(Name("structure"), &structureName))
	{
		Script::CStruct copy;
		Self(target).GetTags(&copy);
		out->AddStructure(structureName, &copy);
	}
	else
		Self(target).GetTags(out);
	return true;
}

// Copies the tag component named `name` into `out`; false when there is none.
bool CopyTag(const CObject& object, uint32_t name, Script::CStruct* out)
{
	const Script::CStruct* tags = object.Tags();
	if (tags == nullptr || out == nullptr)
		return false;
	if (name == 0 || tags->FindNamedComponent(name) == nullptr)
		return false;
	// A copy of the tags cut down to the components of that name.
	Script::CStruct single(*tags);
	std::vector<uint32_t> others;
	for (const Script::CComponent* c = single.GetHead(); c != nullptr; c = c->next)
	{
		if (c->name != name)
			others.push_back(c->name != 0 ? c->name : static_cast<uint32_t>(c->value.checksum));
	}
	for (const uint32_t other : others)
	{
		single.RemoveComponent(other);
		single.RemoveFlag(other);
	}
	out->AppendStructure(&single);
	return true;
}

bool GetSingleTagMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	uint32_t name = 0;
	return params != nullptr && params->GetChecksum(0, &name) && CopyTag(Self(target), name, Results(script));
}

bool GetTagListMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	Script::CArray* names = nullptr;
	if (params == nullptr || !params->GetArray(0, &names))
		return false;
	for (uint32_t i = 0; i < names->GetSize(); ++i)
		CopyTag(Self(target), static_cast<uint32_t>(names->GetChecksum(i)), Results(script));
	return true;
}

bool SetTagsMember(void* target, Script::CStruct* params, Script::CScript*)
{
	Self(target).AppendTags(params);
	return true;
}

bool RemoveTagsMember(void* target, Script::CStruct* params, Script::CScript*)
{
	if (params == nullptr)
		return false;
	uint32_t name = 0;
	if (params->GetChecksum(0, &name))
		return Self(target).RemoveTag(name);
	Script::CArray* names = nullptr;
	if (params->GetArray(Name("tags"), &names) || params->GetArray(0, &names))
		return Self(target).RemoveTags(names);
	return false;
}

bool RemoveAllTagsMember(void* target, Script::CStruct*, Script::CScript*)
{
	Self(target).RemoveAllTags();
	return true;
}

bool DropReferencesMember(void* target, Script::CStruct*, Script::CScript* script)
{
	if (script != nullptr)
		script->RemoveReferencesToObject(&Self(target));
	return true;
}

bool GetIdMember(void* target, Script::CStruct*, Script::CScript* script)
{
	Script::CStruct* out = Results(script);
	if (out == nullptr)
		return false;
	out->AddChecksum(Name("objID"), Self(target).GetId());
	return true;
}

// The flag bits a call names: an unnamed integer (a bit index) or an unnamed array of global integer names.
// Zero when the call names none.
uint32_t FlagMask(const Script::CStruct* params)
{
	if (params == nullptr)
		return 0;
	int32_t index = 0;
	if (params->GetInteger(0, &index))
		return index >= 0 && index < 32 ? 1u << index : 0;
	Script::CArray* names = nullptr;
	if (!params->GetArray(0, &names))
		return 0;
	uint32_t mask = 0;
	for (uint32_t i = 0; i < names->GetSize(); ++i)
	{
		const int32_t bit = Script::GetInteger(static_cast<uint32_t>(names->GetChecksum(i)));
		if (bit >= 0 && bit < 32)
			mask |= 1u << bit;
	}
	return mask;
}

bool FlagSetMember(void* target, Script::CStruct* params, Script::CScript*)
{
	const uint32_t mask = FlagMask(params);
	if (mask == 0)
		return false;
	CObject& object = Self(target);
	const bool set = (object.GetScriptFlags() & mask) != 0;
	if (params->ContainsFlag(Name("clear")))
		object.SetScriptFlags(object.GetScriptFlags() & ~mask);
	return set;
}

bool FlagNotSetMember(void* target, Script::CStruct* params, Script::CScript*)
{
	const uint32_t mask = FlagMask(params);
	return mask != 0 && (Self(target).GetScriptFlags() & mask) == 0;
}

bool ClearFlagMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CObject& object = Self(target);
	if (params != nullptr && params->ContainsFlag(Name("all")))
	{
		object.SetScriptFlags(0);
		return true;
	}
	const uint32_t mask = FlagMask(params);
	object.SetScriptFlags(object.GetScriptFlags() & ~mask);
	return mask != 0;
}

bool SetFlagMember(void* target, Script::CStruct* params, Script::CScript*)
{
	const uint32_t mask = FlagMask(params);
	Self(target).SetScriptFlags(Self(target).GetScriptFlags() | mask);
	return mask != 0;
}

bool KillAllSpawnedScriptsMember(void* target, Script::CStruct*, Script::CScript*)
{
	Script::KillSpawnedScriptsOnObject(&Self(target));
	return true;
}

bool KillSpawnedScriptMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	uint32_t value = 0;
	if (params != nullptr && params->GetChecksum(Name("name"), &value))
		Script::KillObjectScriptsWithName(&Self(target), value, script);
	else if (params != nullptr && params->GetChecksum(Name("id"), &value))
		Script::KillObjectScriptsWithId(&Self(target), value, script);
	return true;
}

enum class ESpawnRun
{
	IfAsked, // Obj_SpawnScript: runs at once with the flag 0xee67888a
	Now,
	Later,
};

template <ESpawnRun Run> bool SpawnScriptMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(0, &name))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "Obj_SpawnScript: no script named");
		return false;
	}
	uint32_t spawnId = script != nullptr ? script->GetSpawnId() : 0;
	int32_t integerId = 0;
	if (!params->GetChecksum(Name("id"), &spawnId) && params->GetInteger(Name("id"), &integerId))
		spawnId = static_cast<uint32_t>(integerId);
	Script::CStruct* spawnParams = nullptr;
	params->GetStructure(Name("params"), &spawnParams);
	const bool pauseWithObject = params->ContainsFlag(Name("PauseWithObject"));
	Script::CScript* spawned = Self(target).SpawnScript(name, spawnParams, spawnId, pauseWithObject);
	if (spawned == nullptr)
		return true;
	if (script != nullptr)
		spawned->SetSourceChecksum(script->GetSourceChecksum());
	const bool runNow = Run == ESpawnRun::Now || (Run == ESpawnRun::IfAsked && params->ContainsFlag(0xEE67888A));
	if (runNow)
		spawned->Update();
	return true;
}

bool SwitchScriptMember(void* target, Script::CStruct* params, Script::CScript*)
{
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(0, &name))
		return false;
	Script::CStruct* scriptParams = nullptr;
	params->GetStructure(Name("params"), &scriptParams);
	Self(target).SwitchScript(name, scriptParams);
	return true;
}

bool VisibleMember(void* target, Script::CStruct*, Script::CScript*)
{
	Self(target).SetFlag(CObject::kFlagInvisible, false);
	return true;
}

bool InvisibleMember(void* target, Script::CStruct*, Script::CScript*)
{
	Self(target).SetFlag(CObject::kFlagInvisible, true);
	return true;
}

bool DumpDebugInfoMember(void* target, Script::CStruct*, Script::CScript*)
{
	Script::CStruct info;
	Self(target).GetDebugInfo(&info);
	return true;
}

bool GetAssetContextMember(void* target, Script::CStruct*, Script::CScript* script)
{
	Script::CStruct* out = Results(script);
	if (out == nullptr)
		return false;
	out->AddChecksum(Name("asset_context"), Self(target).GetAssetContext());
	return true;
}

constexpr uint32_t kObject = Script::kObjectClassKey;

const Script::SMemberEntry kObjectMembers[] = {
    {Name("GetTags"), kObject, GetTagsMember},
    {Name("GetSingleTag"), kObject, GetSingleTagMember},
    {0xEEEB7220, kObject, GetTagListMember},
    {Name("SetTags"), kObject, SetTagsMember},
    {Name("RemoveTags"), kObject, RemoveTagsMember},
    {Name("RemoveAllTags"), kObject, RemoveAllTagsMember},
    {0xB3C262EC, kObject, DropReferencesMember},
    {Name("Obj_GetID"), kObject, GetIdMember},
    {Name("Obj_FlagSet"), kObject, FlagSetMember},
    {Name("Obj_FlagNotSet"), kObject, FlagNotSetMember},
    {Name("Obj_ClearFlag"), kObject, ClearFlagMember},
    {Name("Obj_SetFlag"), kObject, SetFlagMember},
    {Name("Obj_KillAllSpawnedScripts"), kObject, KillAllSpawnedScriptsMember},
    {Name("Obj_KillSpawnedScript"), kObject, KillSpawnedScriptMember},
    {Name("Obj_SpawnScript"), kObject, SpawnScriptMember<ESpawnRun::IfAsked>},
    {Name("Obj_SpawnScriptNow"), kObject, SpawnScriptMember<ESpawnRun::Now>},
    {Name("Obj_SpawnScriptLater"), kObject, SpawnScriptMember<ESpawnRun::Later>},
    {Name("Obj_SwitchScript"), kObject, SwitchScriptMember},
    {Name("Obj_Visible"), kObject, VisibleMember},
    {Name("Obj_Invisible"), kObject, InvisibleMember},
    {Name("Obj_DumpDebugInfo"), kObject, DumpDebugInfoMember},
    {Name("Obj_GetAssetContext"), kObject, GetAssetContextMember},
    {0, 0, nullptr},
};

} // namespace

std::span<const Script::SMemberEntry> ObjectMemberTable() { return kObjectMembers; }

bool RegisterObjectMemberFunctions() { return Script::RegisterMemberFunctions(kObject, kObjectMembers); }

} // namespace Obj
