/*
 * Script functions for the pools that hold composite object instances: setting a pool up, resizing
 * it, reserving blocks in it, creating instances and handling their priority. There are two
 * groups. The plain functions find the instance manager through `CInstanceScriptFunctions` or act
 * on the object of the calling script, while the member functions receive their target directly.
 * `InitCOIM` has to come before the functions that work on the default pool, which fail as long as
 * there is none. Priorities travel as script integers but are stored in eight bits.
 */
#include "objects/system/instance_script_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/instance_manager.h"
#include "objects/system/object_system.h"

namespace Obj
{

namespace
{

using namespace Crc::literals;

using Script::CScript;
using Script::CStruct;

constexpr uint32_t InstanceName(const char* text) { return Crc::NameChecksum(text); }

// The key says align, but `InitCOIM` reads the value as the block size and passes it to `InitPool`
// as such.
constexpr uint32_t kBlockSizeParam = "blockAlign"_crc;
constexpr uint32_t kPriorityResult = 0x9F90AF91;
// While this global is 0, a creation that names the old heap "com" makes an ordinary composite object.
constexpr uint32_t kUsePoolsGlobal = 0x79C3B839;
constexpr uint32_t kOldHeapCom = InstanceName("com");

bool InstanceMissing(const char* function, const char* what)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "%s: %s is required", function, what);
	return false;
}

// The pool functions' arguments: the manager's default pool and the call's integer `key` (what the log calls it,
// `what`). Null when there is no pool, or (said) when the integer is missing.
CInstancePool* DefaultPoolWith(CCompositeObjectInstanceManager* manager, const char* function, const CStruct* params,
                               uint32_t key, const char* what, int32_t* value)
{
	// A null manager is accepted, so callers can pass on the result of `Manager` untested; a
	// missing manager has already been logged there.
	CInstancePool* pool = manager != nullptr ? manager->GetDefaultPool() : nullptr;
	if (pool == nullptr)
		return nullptr;
	if (params == nullptr || !params->GetInteger(key, value))
	{
		InstanceMissing(function, what);
		return nullptr;
	}
	return pool;
}

// The instance the script runs on; null (logged) when it runs on none.
CCompositeObjectInstance* CallerInstance(CScript* script, const char* function)
{
	// The cast also fails for an object that exists but is not pooled, so one message covers both
	// cases.
	auto* instance = script != nullptr ? dynamic_cast<CCompositeObjectInstance*>(script->GetObject()) : nullptr;
	if (instance == nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "%s: the calling script runs on no pooled composite object", function);
	return instance;
}

} // namespace

CCompositeObjectInstanceManager* CInstanceScriptFunctions::Manager(const char* function) const
{
	CCompositeObjectInstanceManager* manager = m_objects.Instances();
	if (manager == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted,
		                     "the composite-object instance manager", function);
	return manager;
}

bool CInstanceScriptFunctions::InitCOIM(CStruct* params, CScript*)
{
	CCompositeObjectInstanceManager* manager = Manager("InitCOIM");
	if (manager == nullptr)
		return false;
	int32_t size = 0;
	int32_t blockSize = 0;
	if (params == nullptr || !params->GetInteger(InstanceName("size"), &size))
		return InstanceMissing("InitCOIM", "\"size\"");
	// Both sizes are required. The whole parameter structure goes on to `InitPool`, which can read
	// further settings from it.
	if (!params->GetInteger(kBlockSizeParam, &blockSize))
		return InstanceMissing("InitCOIM", "the block size");
	return manager->InitPool(size, blockSize, params) != nullptr;
}

bool CInstanceScriptFunctions::IsCOIMInited(CStruct*, CScript*)
{
	// Asks without logging, since a script may well put this question before the manager exists.
	const CCompositeObjectInstanceManager* manager = m_objects.Instances();
	return manager != nullptr && manager->IsInitialised();
}

bool CInstanceScriptFunctions::ResizeCOIMHeap(CStruct* params, CScript*)
{
	CCompositeObjectInstanceManager* manager = Manager("ResizeCOIMHeap");
	int32_t size = 0;
	CInstancePool* pool =
	    DefaultPoolWith(manager, "ResizeCOIMHeap", params, InstanceName("newsize"), "\"newsize\"", &size);
	// A non-null pool implies a non-null manager, because `DefaultPoolWith` returns null without
	// one. The order of the test keeps the call valid.
	return pool != nullptr && manager->ResizeHeap(*pool, size, nullptr);
}

bool CInstanceScriptFunctions::ReserveCOIMBlocksForPermObjects(CStruct* params, CScript*)
{
	CCompositeObjectInstanceManager* manager = Manager("ReserveCOIMBlocksForPermObjects");
	int32_t blocks = 0;
	CInstancePool* pool =
	    DefaultPoolWith(manager, "ReserveCOIMBlocksForPermObjects", params, 0, "the number of blocks", &blocks);
	if (pool == nullptr)
		return false;
	manager->ReservePermBlocks(*pool, blocks);
	return true;
}

bool CInstanceScriptFunctions::DumpCOIMEntries(CStruct*, CScript*)
{
	CCompositeObjectInstanceManager* manager = Manager("DumpCOIMEntries");
	if (manager == nullptr)
		return false;
	// Having no pool under key 0 is not an error: nothing is dumped and the call still succeeds.
	if (CInstancePool* pool = manager->FindPool(0))
		manager->DumpEntries(*pool);
	return true;
}

bool CInstanceScriptFunctions::SetCOIMPriority(CStruct* params, CScript* script)
{
	CCompositeObjectInstance* instance = CallerInstance(script, "SetCOIMPriority");
	if (instance == nullptr)
		return false;
	int32_t priority = 0;
	if (params != nullptr)
		params->GetInteger(InstanceName("priority"), &priority);
	// The priority is cut to its low eight bits, so 300 is stored as 44 and -1 as 255. Scripts
	// should stay within 0 to 255. A call without "priority" stores 0.
	instance->SetPriority(static_cast<uint8_t>(priority));
	return true;
}

bool CInstanceScriptFunctions::GetCOIMPriority(CStruct*, CScript* script)
{
	CCompositeObjectInstance* instance = CallerInstance(script, "GetCOIMPriority");
	// `CallerInstance` returns an instance only for a non-null script, so `script` can be used
	// here without a test of its own.
	if (instance == nullptr || script->GetParams() == nullptr)
		return false;
	script->GetParams()->AddInteger(kPriorityResult, instance->GetPriority());
	return true;
}

bool CInstanceScriptFunctions::CreateCompositeObjectInstance(CStruct* params, CScript* script)
{
	Script::CArray* components = nullptr;
	int32_t priority = 0;
	if (params == nullptr || !params->GetArray(InstanceName("components"), &components))
		return InstanceMissing("CreateCompositeObjectInstance", "the array \"components\"");
	// Required even when the object turns out to be an ordinary composite one, although that path
	// does not use it.
	if (!params->GetInteger(InstanceName("priority"), &priority))
		return InstanceMissing("CreateCompositeObjectInstance", "\"priority\"");
	// A copy: the structure named by the call may be shared (a global one) and must not keep the node name.
	CStruct objectParams;
	CStruct* given = nullptr;
	if (params->GetStructure(InstanceName("params"), &given))
		objectParams.AppendStructure(given);
	// The creating object's node name is the fallback; one given in "params" is kept.
	if (script != nullptr && !objectParams.HasComponentNamed(kNodeNameParam))
	{
		if (const auto* caller = dynamic_cast<const CObject*>(script->GetObject()))
			objectParams.AddChecksum(kNodeNameParam, caller->GetNodeName());
	}
	uint32_t oldHeap = 0;
	// Three things must hold for the ordinary path: the global is 0, the call gives "oldheap", and
	// its value is "com". With any other old heap the instance still goes to a pool.
	if (Script::GetInteger(kUsePoolsGlobal) == 0 && params->GetChecksum(InstanceName("oldheap"), &oldHeap) &&
	    oldHeap == kOldHeapCom)
	{
		CCompositeObjectManager* composites = m_objects.RequireCompositeObjects("CreateCompositeObjectInstance");
		if (composites == nullptr)
			return false;
		return composites->CreateCompositeObject(components, &objectParams, true) != nullptr;
	}
	// Fetched only after the ordinary path has been ruled out, so that path works even without an
	// instance manager.
	CCompositeObjectInstanceManager* manager = Manager("CreateCompositeObjectInstance");
	if (manager == nullptr)
		return false;
	// "heap" is optional and the generic pool is the default.
	uint32_t pool = kGenericPoolKey;
	params->GetChecksum(InstanceName("heap"), &pool);
	return manager->CreateInstance(components, &objectParams, priority, pool, true) != nullptr;
}

namespace
{

using InstanceFamily = CInstanceScriptFunctions;

// The functions offered by plain name. Those called on an object are listed separately in
// `kInstanceMembers`.
constexpr Script::SFunctionRow kInstanceRows[] = {
    {"InitCOIM", Script::Member<&InstanceFamily::InitCOIM>()},
    {"IsCOIMInited", Script::Member<&InstanceFamily::IsCOIMInited>()},
    {"ResizeCOIMHeap", Script::Member<&InstanceFamily::ResizeCOIMHeap>()},
    {"ReserveCOIMBlocksForPermObjects", Script::Member<&InstanceFamily::ReserveCOIMBlocksForPermObjects>()},
    {"DumpCOIMEntries", Script::Member<&InstanceFamily::DumpCOIMEntries>()},
    {"SetCOIMPriority", Script::Member<&InstanceFamily::SetCOIMPriority>()},
    {"GetCOIMPriority", Script::Member<&InstanceFamily::GetCOIMPriority>()},
    {"CreateCompositeObjectInstance", Script::Member<&InstanceFamily::CreateCompositeObjectInstance>()},
};

// ---- Member functions of instances

CCompositeObjectInstance* InstanceSelf(void* target)
{
	// `target` must have been passed as a `CObject` pointer, since the static cast from void
	// cannot check it. The dynamic cast then tells pooled instances from other objects.
	auto* instance = dynamic_cast<CCompositeObjectInstance*>(static_cast<CObject*>(target));
	if (instance == nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "an instance-pool member function was called on an object that is not pooled");
	return instance;
}

bool GetPriorityMember(void* target, CStruct*, CScript* script)
{
	CCompositeObjectInstance* self = InstanceSelf(target);
	if (self == nullptr || script == nullptr || script->GetParams() == nullptr)
		return false;
	script->GetParams()->AddInteger(CCompositeObjectInstance::kPriorityResult, self->GetPriority());
	return true;
}

bool SetPriorityMember(void* target, CStruct* params, CScript*)
{
	CCompositeObjectInstance* self = InstanceSelf(target);
	int32_t priority = 0;
	// The value may come under key 0 or under the named key, in that order. With neither, the call
	// fails and the priority stays as it was, unlike `SetCOIMPriority`, which stores 0.
	if (self == nullptr || params == nullptr ||
	    (!params->GetInteger(0, &priority) &&
	     !params->GetInteger(CCompositeObjectInstance::kPriorityResult, &priority)))
		return false;
	self->SetPriority(static_cast<uint8_t>(priority));
	return true;
}

bool ProtectMember(void* target, CStruct*, CScript*)
{
	CCompositeObjectInstance* self = InstanceSelf(target);
	if (self == nullptr)
		return false;
	// Only ever switches protection on; no member in this table takes it off again.
	self->SetProtected(true);
	return true;
}

// The members are registered for the composite object class as a whole, so scripts can also call
// them on objects that are not pooled. This is why each one goes through `InstanceSelf` first.
constexpr uint32_t kInstanceComposite = Script::kCompositeObjectClassKey;

// The row of zeros closes the table, as in the other member tables, and is included in the
// returned span.
const Script::SMemberEntry kInstanceMembers[] = {
    {CCompositeObjectInstance::kGetPriorityMember, kInstanceComposite, GetPriorityMember},
    {CCompositeObjectInstance::kSetPriorityMember, kInstanceComposite, SetPriorityMember},
    {CCompositeObjectInstance::kProtectMember, kInstanceComposite, ProtectMember},
    {0, 0, nullptr},
};

} // namespace

std::span<const Script::SFunctionRow> InstanceScriptFunctionRows() { return kInstanceRows; }

std::span<const Script::SMemberEntry> InstanceMemberTable() { return kInstanceMembers; }

// Registers under the same class key that the rows carry; the two must stay equal, which the
// shared constant ensures.
bool RegisterInstanceMemberFunctions() { return Script::RegisterMemberFunctions(kInstanceComposite, kInstanceMembers); }

} // namespace Obj
