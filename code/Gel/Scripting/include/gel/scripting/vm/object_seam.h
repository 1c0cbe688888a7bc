// What scripts need of the objects they run on and of those objects' components.
//
// The object framework implements these interfaces; tests use small in-memory doubles. A script holds its object
// by plain pointer and tells the object when it starts and stops running on it (AddScript, RemoveScript); an object
// that dies must first call CScript::RemoveReferencesToObject on every script in its list, so that no script keeps
// a pointer to it.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"

namespace Script
{

using Crc::literals::operator""_crc;

class CScript;
class CStruct;
struct SMemberEntry;

// Class keys of member-function entries that go to the object itself rather than to a component.
inline constexpr uint32_t kObjectClassKey = "object"_crc;
inline constexpr uint32_t kCompositeObjectClassKey = "compositeobject"_crc;

class IScriptComponent
{
public:
	virtual ~IScriptComponent() = default;
	// Runs a member-function entry of this component: 0 failed, any other value handled.
	virtual int CallMemberFunctionEntry(const SMemberEntry& entry, CStruct* params, CScript* script) = 0;
};

class IScriptObject
{
public:
	virtual ~IScriptObject() = default;

	// The object's id, sent with network script messages.
	virtual uint32_t GetId() const = 0;
	// The asset context that is current while one of the object's member functions runs.
	virtual uint32_t GetAssetContext() const = 0;
	virtual uint32_t GetFlags() const = 0;
	virtual uint32_t GetType() const = 0;

	// Asked before a spawned script bound to the object's updates is updated; false skips that frame.
	virtual bool AllowScriptUpdate() = 0;

	// The object's list of attached scripts: a script is added once when its first level starts running on the
	// object and removed once when no level runs on it any more. RemoveScript may be called while the object walks
	// its list to tell the scripts it dies.
	virtual void AddScript(CScript* script) = 0;
	virtual void RemoveScript(CScript* script) = 0;

	// Runs an entry whose class key is "object" or "compositeobject".
	virtual bool CallMemberFunctionEntry(const SMemberEntry& entry, CStruct* params, CScript* script) = 0;
	// The default member operation, by name.
	virtual bool CallMemberFunction(uint32_t name, CStruct* params, CScript* script) = 0;
	// The component whose type checksum is `type`, or null.
	virtual IScriptComponent* GetComponent(uint32_t type) = 0;
};

} // namespace Script
