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

constexpr uint32_t MemberName(const char* text) { return Crc::NameChecksum(text); }

CObject& ObjectSelf(void* target) { return *static_cast<CObject*>(target); }

// Where a member function writes its results: the calling script's parameters (none without a script).
Script::CStruct* MemberResults(Script::CScript* script) { return script != nullptr ? script->GetParams() : nullptr; }

bool GetTagsMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	Script::CStruct* out = MemberResults(script);
	if (out == nullptr)
		return false;
	// With a structure parameter the tags are nested under that name; without it they are merged
	// straight into the calling script's parameters.
	uint32_t structureName = 0;
	if (params != nullptr && params->GetChecksum(MemberName("structure"), &structureName))
	{
		Script::CStruct copy;
		ObjectSelf(target).GetTags(&copy);
		out->AddStructure(structureName, &copy);
	}
	else
		ObjectSelf(target).GetTags(out);
	return true;
}

// Copies the tag component named `name` into `out`; false when there is none.
bool CopyTag(const CObject& object, uint32_t name, Script::CStruct* out)
{
	const Script::CStruct* tags = object.Tags();
	if (tags == nullptr || out == nullptr)
		return false;
	// Zero is the name that unnamed components and flags carry, so it cannot select a single tag.
	if (name == 0 || tags->FindNamedComponent(name) == nullptr)
		return false;
	// A copy of the tags cut down to the components of that name.
	Script::CStruct single(*tags);
	// The names are collected first because removing a component would disturb the list being
	// walked.
	std::vector<uint32_t> others;
	for (const Script::CComponent* c = single.GetHead(); c != nullptr; c = c->next)
	{
		// An unnamed component is treated as a flag, which its checksum value identifies.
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

// The tag name is the call's unnamed checksum. The call fails when that is missing, when the
// object has no such tag, or when there is no calling script to receive the copy.
bool GetSingleTagMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	uint32_t name = 0;
	return params != nullptr && params->GetChecksum(0, &name) &&
	       CopyTag(ObjectSelf(target), name, MemberResults(script));
}

bool GetTagListMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	Script::CArray* names = nullptr;
	if (params == nullptr || !params->GetArray(0, &names))
		return false;
	// Names the object lacks are skipped and the call still succeeds; it fails only when no array
	// was passed.
	for (uint32_t i = 0; i < names->GetSize(); ++i)
		CopyTag(ObjectSelf(target), static_cast<uint32_t>(names->GetChecksum(i)), MemberResults(script));
	return true;
}

// The call's whole parameter structure is appended to the tags; a call without parameters changes
// nothing.
bool SetTagsMember(void* target, Script::CStruct* params, Script::CScript*)
{
	ObjectSelf(target).AppendTags(params);
	return true;
}

bool RemoveTagsMember(void* target, Script::CStruct* params, Script::CScript*)
{
	if (params == nullptr)
		return false;
	uint32_t name = 0;
	// A single unnamed checksum takes precedence over an array, which may be named tags or be
	// unnamed. The result is whether a tag was really removed.
	if (params->GetChecksum(0, &name))
		return ObjectSelf(target).RemoveTag(name);
	Script::CArray* names = nullptr;
	if (params->GetArray(MemberName("tags"), &names) || params->GetArray(0, &names))
		return ObjectSelf(target).RemoveTags(names);
	return false;
}

bool RemoveAllTagsMember(void* target, Script::CStruct*, Script::CScript*)
{
	ObjectSelf(target).RemoveAllTags();
	return true;
}

bool DropReferencesMember(void* target, Script::CStruct*, Script::CScript* script)
{
	if (script != nullptr)
		script->RemoveReferencesToObject(&ObjectSelf(target));
	return true;
}

// Obj_GetID and Obj_GetAssetContext: the object's checksum `Get` under `Key` in the script's parameters.
template <uint32_t Key, uint32_t (CObject::*Get)() const>
bool GetChecksumMember(void* target, Script::CStruct*, Script::CScript* script)
{
	Script::CStruct* out = MemberResults(script);
	if (out == nullptr)
		return false;
	// Key and Get are template arguments, so each use in the table becomes a separate function
	// with the plain handler signature.
	out->AddChecksum(Key, (ObjectSelf(target).*Get)());
	return true;
}

// The flag bits a call names: an unnamed integer (a bit index) or an unnamed array of global integer names.
// Zero when the call names none.
uint32_t FlagMask(const Script::CStruct* params)
{
	if (params == nullptr)
		return 0;
	int32_t index = 0;
	// Index 5 gives 1u << 5, which is 32. An index outside 0 to 31 gives an empty mask, since a
	// shift by such an amount is undefined.
	if (params->GetInteger(0, &index))
		return index >= 0 && index < 32 ? 1u << index : 0;
	Script::CArray* names = nullptr;
	if (!params->GetArray(0, &names))
		return 0;
	uint32_t mask = 0;
	for (uint32_t i = 0; i < names->GetSize(); ++i)
	{
		// Each name is looked up as a script integer that holds a bit index: names for bits 1 and
		// 4 give 2 | 16, which is 18. Indexes out of range add nothing.
		const int32_t bit = Script::GetInteger(static_cast<uint32_t>(names->GetChecksum(i)));
		if (bit >= 0 && bit < 32)
			mask |= 1u << bit;
	}
	return mask;
}

// True when at least one of the named bits was set before the optional clear. With flags 18 and
// mask 2 the call returns true, and clear leaves 16. Past the first test the mask is non-zero,
// which also means that params is not null.
bool FlagSetMember(void* target, Script::CStruct* params, Script::CScript*)
{
	const uint32_t mask = FlagMask(params);
	if (mask == 0)
		return false;
	CObject& object = ObjectSelf(target);
	const bool set = (object.GetScriptFlags() & mask) != 0;
	if (params->ContainsFlag(MemberName("clear")))
		object.SetScriptFlags(object.GetScriptFlags() & ~mask);
	return set;
}

// Not the plain opposite of FlagSetMember: a call that names no valid bit is false in both.
bool FlagNotSetMember(void* target, Script::CStruct* params, Script::CScript*)
{
	const uint32_t mask = FlagMask(params);
	return mask != 0 && (ObjectSelf(target).GetScriptFlags() & mask) == 0;
}

bool ClearFlagMember(void* target, Script::CStruct* params, Script::CScript*)
{
	CObject& object = ObjectSelf(target);
	// The all flag wins over named bits. Further down, an empty mask leaves the flags as they are
	// and makes the call return false.
	if (params != nullptr && params->ContainsFlag(MemberName("all")))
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
	ObjectSelf(target).SetScriptFlags(ObjectSelf(target).GetScriptFlags() | mask);
	return mask != 0;
}

bool KillAllSpawnedScriptsMember(void* target, Script::CStruct*, Script::CScript*)
{
	Script::KillSpawnedScriptsOnObject(&ObjectSelf(target));
	return true;
}

// The id parameter is used only when there is no name. The call returns true whether or not a
// script was killed.
bool KillSpawnedScriptMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	uint32_t value = 0;
	if (params != nullptr && params->GetChecksum(MemberName("name"), &value))
		Script::KillObjectScriptsWithName(&ObjectSelf(target), value, script);
	else if (params != nullptr && params->GetChecksum(MemberName("id"), &value))
		Script::KillObjectScriptsWithId(&ObjectSelf(target), value, script);
	return true;
}

enum class ESpawnRun
{
	IfAsked, // Obj_SpawnScript: runs at once with the flag 0xee67888a
	Now,
	Later,
};

// One body serves the three spawning members, with Run fixed at compile time. False is returned
// only when the call names no script; a spawn that fails still returns true.
template <ESpawnRun Run> bool SpawnScriptMember(void* target, Script::CStruct* params, Script::CScript* script)
{
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(0, &name))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "Obj_SpawnScript: no script named");
		return false;
	}
	// The new script inherits the caller's spawn id unless the call gives one, as a checksum or as
	// an integer. An integer is converted to unsigned, so -1 becomes 0xFFFFFFFF.
	uint32_t spawnId = script != nullptr ? script->GetSpawnId() : 0;
	int32_t integerId = 0;
	if (!params->GetChecksum(MemberName("id"), &spawnId) && params->GetInteger(MemberName("id"), &integerId))
		spawnId = static_cast<uint32_t>(integerId);
	Script::CStruct* spawnParams = nullptr;
	params->GetStructure(MemberName("params"), &spawnParams);
	const bool pauseWithObject = params->ContainsFlag(MemberName("PauseWithObject"));
	Script::CScript* spawned = ObjectSelf(target).SpawnScript(name, spawnParams, spawnId, pauseWithObject);
	if (spawned == nullptr)
		return true;
	if (script != nullptr)
		spawned->SetSourceChecksum(script->GetSourceChecksum());
	// Later does not update the script here, even with the flag that IfAsked honours.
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
	params->GetStructure(MemberName("params"), &scriptParams);
	// Replaces what the object's own script runs; that script is created first if the object had
	// none.
	ObjectSelf(target).SwitchScript(name, scriptParams);
	return true;
}

// Visibility is stored inverted: showing the object clears kFlagInvisible.
bool VisibleMember(void* target, Script::CStruct*, Script::CScript*)
{
	ObjectSelf(target).SetFlag(CObject::kFlagInvisible, false);
	return true;
}

bool InvisibleMember(void* target, Script::CStruct*, Script::CScript*)
{
	ObjectSelf(target).SetFlag(CObject::kFlagInvisible, true);
	return true;
}

bool DumpDebugInfoMember(void* target, Script::CStruct*, Script::CScript*)
{
	Script::CStruct info;
	ObjectSelf(target).GetDebugInfo(&info);
	return true;
}

constexpr uint32_t kObject = Script::kObjectClassKey;

// A row pairs a method checksum with the class key and the handler. Two rows give the checksum as
// a number instead of text. The zero row closes the table, so new rows belong above it.
const Script::SMemberEntry kObjectMembers[] = {
    {MemberName("GetTags"), kObject, GetTagsMember},
    {MemberName("GetSingleTag"), kObject, GetSingleTagMember},
    {0xEEEB7220, kObject, GetTagListMember},
    {MemberName("SetTags"), kObject, SetTagsMember},
    {MemberName("RemoveTags"), kObject, RemoveTagsMember},
    {MemberName("RemoveAllTags"), kObject, RemoveAllTagsMember},
    {0xB3C262EC, kObject, DropReferencesMember},
    {MemberName("Obj_GetID"), kObject, GetChecksumMember<MemberName("objID"), &CObject::GetId>},
    {MemberName("Obj_FlagSet"), kObject, FlagSetMember},
    {MemberName("Obj_FlagNotSet"), kObject, FlagNotSetMember},
    {MemberName("Obj_ClearFlag"), kObject, ClearFlagMember},
    {MemberName("Obj_SetFlag"), kObject, SetFlagMember},
    {MemberName("Obj_KillAllSpawnedScripts"), kObject, KillAllSpawnedScriptsMember},
    {MemberName("Obj_KillSpawnedScript"), kObject, KillSpawnedScriptMember},
    {MemberName("Obj_SpawnScript"), kObject, SpawnScriptMember<ESpawnRun::IfAsked>},
    {MemberName("Obj_SpawnScriptNow"), kObject, SpawnScriptMember<ESpawnRun::Now>},
    {MemberName("Obj_SpawnScriptLater"), kObject, SpawnScriptMember<ESpawnRun::Later>},
    {MemberName("Obj_SwitchScript"), kObject, SwitchScriptMember},
    {MemberName("Obj_Visible"), kObject, VisibleMember},
    {MemberName("Obj_Invisible"), kObject, InvisibleMember},
    {MemberName("Obj_DumpDebugInfo"), kObject, DumpDebugInfoMember},
    {MemberName("Obj_GetAssetContext"), kObject,
     GetChecksumMember<MemberName("asset_context"), &CObject::GetAssetContext>},
    {0, 0, nullptr},
};

} // namespace

// The span covers the whole array, closing zero row included.
std::span<const Script::SMemberEntry> ObjectMemberTable() { return kObjectMembers; }

bool RegisterObjectMemberFunctions() { return Script::RegisterMemberFunctions(kObject, kObjectMembers); }

} // namespace Obj
