// What objects and their managers need of the object tracker: identifiers handed out automatically, and the
// lookup of objects by identifier that the tracker keeps for every registered object.
//
// The tracker itself (aliases, events, listeners) is one object installed here at start-up; tests install a small
// double. With none installed, registered objects keep the identifier they have and lookups find nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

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
};

void SetTracker(ITracker* tracker);
ITracker* GetTracker();

// The tracker's object for an identifier or alias; null when none (or no tracker).
CObject* GetObjectByID(uint32_t id);
CObject* ResolveToObject(uint32_t id);

} // namespace Obj
