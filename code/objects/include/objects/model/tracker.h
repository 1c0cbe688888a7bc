// What objects and their managers need of the object tracker: identifiers handed out automatically, and the
// lookup of objects by identifier that the tracker keeps for every registered object.
//
// Managers are made with the tracker they enter their objects in (base_manager.h); the engine's is the object
// tracker (object_tracker.h), tests give a small double. A manager made without one leaves registered objects the
// identifier they have, and its lookups find nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace Script
{
class CStruct;
}

namespace Obj
{

class CObject;

inline constexpr uint32_t kNoObjectId = 0xFFFFFFFF;

class ITracker
{
public:
	virtual ~ITracker() = default;
	// A fresh identifier for an object registered without one.
	virtual uint32_t NewAutoID() = 0;
	// Enters the object under its identifier.
	virtual void AddObject(CObject& object) = 0;
	// Takes the object out. While a manager changes an identifier, `changingId` is true and `pendingId` is the
	// identifier the object is about to take (aliases follow it instead of being dropped).
	virtual void RemoveObject(CObject& object, uint32_t pendingId, bool changingId) = 0;
	// The object with that identifier or alias, or null.
	virtual CObject* GetObject(uint32_t id) = 0;
	// Sends the event `type` from `source` to `target` (a broadcast within `radius` of the source, a negative radius
	// without limit); the data is freed afterwards when `ownsData`. True when some receiver handled it.
	virtual bool LaunchEvent(uint32_t type, uint32_t target, uint32_t source, Script::CStruct* data, bool broadcast,
	                         float radius, bool ownsData) = 0;
};

} // namespace Obj
