// The instance-pool family of the script-function library, on the object system's instance manager
// (instance_manager.h), one CInstanceScriptFunctions with a reference to the system (its rows are all members):
//
//   InitCOIM size = <bytes> <0xB0847D54> = <block size> ...pool parameters
//       initialises the generic pool while it has no heap, else adds a pool; false (logged) when a size is missing
//       or the heap could not be made
//   IsCOIMInited                          false while no pool has a heap
//   ResizeCOIMHeap newsize = <bytes>      gives the first pool a new heap (its instances go); 0 only releases it
//   ReserveCOIMBlocksForPermObjects <n>   reserves n blocks of the first pool for permanent instances
//   DumpCOIMEntries                       logs the entries of the pool with key 0, when there is one
//   SetCOIMPriority priority = <n>        (default 0) sets the priority of the calling script's instance
//   GetCOIMPriority                       adds the integer 0x9F90AF91 = that priority
//   CreateCompositeObjectInstance heap = <pool> (generic) oldheap = <name> components = [...] params = {...}
//       priority = <n>
//       creates and finalizes an instance in the pool from a copy of "params" that gets the calling object's node
//       name when it lacks one; while the global 0x79C3B839 is 0, "oldheap" = "com" makes an ordinary composite
//       object instead; false when nothing was made
//
// Every function answers false, the manager said to be not started, while the system holds no instance manager;
// the priority functions answer false when the calling script runs on no instance. Main thread only.
#pragma once

#include <span>

#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

class CCompositeObjectInstanceManager;
class CObjectSystem;

class CInstanceScriptFunctions
{
public:
	explicit CInstanceScriptFunctions(CObjectSystem& objects) : m_objects(objects) {}

	bool InitCOIM(Script::CStruct* params, Script::CScript* script);
	bool IsCOIMInited(Script::CStruct* params, Script::CScript* script);
	bool ResizeCOIMHeap(Script::CStruct* params, Script::CScript* script);
	bool ReserveCOIMBlocksForPermObjects(Script::CStruct* params, Script::CScript* script);
	bool DumpCOIMEntries(Script::CStruct* params, Script::CScript* script);
	bool SetCOIMPriority(Script::CStruct* params, Script::CScript* script);
	bool GetCOIMPriority(Script::CStruct* params, Script::CScript* script);
	bool CreateCompositeObjectInstance(Script::CStruct* params, Script::CScript* script);

private:
	CCompositeObjectInstanceManager* Manager(const char* function) const;

	CObjectSystem& m_objects;
};

// The family's rows: register them with a CInstanceScriptFunctions as owner.
std::span<const Script::SFunctionRow> InstanceScriptFunctionRows();

// The member functions of pooled objects (CCompositeObjectInstance::kGetPriorityMember and the others), terminated by
// an entry whose name is 0; RegisterInstanceMemberFunctions (instance_manager.h) registers them.
std::span<const Script::SMemberEntry> InstanceMemberTable();

} // namespace Obj
