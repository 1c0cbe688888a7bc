// Object managers: a priority-ordered list of objects, their identifiers and tracker entries, and walks that
// survive callbacks which kill, create and re-prioritise objects.
//
// A manager is made with the tracker it enters its objects in (tracker.h); made without one, its objects keep the
// identifier they have and its lookups find nothing. It is also handed the object library's other managers that its
// objects reach (object_managers.h); made without them, its objects find none.
//
// CBaseManager keeps the list (highest priority first; an object goes ahead of those of equal priority). A walk
// takes one of 32 busy bits and marks each object it visits in the object's visit bits; when an object is
// registered or unregistered meanwhile the walk starts over and skips what it has visited, so every object is
// called back exactly once. A walk that would be the 33rd nested one is refused with a logged error.
//
// CGeneralManager adds the dead list: Kill parks an object there and FlushDeadObjects (run once per frame by the
// flush task, priority 1000) destroys it. Destroying the manager destroys every object it still holds.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/list.h"
#include "core/task.h"
#include "objects/model/object_managers.h"

namespace Obj
{

class CObject;
class ITracker;

class CBaseManager
{
public:
	using ObjectCallback = void (*)(CObject* object, void* user);

	static constexpr int kMaxNestedWalks = 32;

	// `managers`, when given, must outlive the manager.
	explicit CBaseManager(ITracker* tracker, const SObjectManagers* managers = nullptr)
	    : m_tracker(tracker), m_managers(managers != nullptr ? *managers : NoObjectManagers())
	{
	}
	CBaseManager(const CBaseManager&) = delete;
	CBaseManager& operator=(const CBaseManager&) = delete;
	virtual ~CBaseManager();

	// Inserts by priority, gives an object without identifier an automatic one, enters it in the tracker.
	virtual void RegisterObject(CObject& object);
	// Takes the object out of the tracker and out of the list.
	virtual void UnregisterObject(CObject& object);
	// Re-keys the object: it stays in the list and the tracker finds it under `id` only.
	virtual void ChangeObjectID(CObject& object, uint32_t id);
	// Stores the priority and re-inserts the object.
	virtual void ChangeObjectPriority(CObject& object, int priority);
	virtual void AddToDeadList(CObject& object) = 0;
	virtual Lst::Head<CObject>& GetObjectList() = 0;

	// The tracker's object for `id` (identifier or alias), or null.
	CObject* GetObjectByID(uint32_t id) const;
	// The tracker the manager enters its objects in; null when it was made without one.
	ITracker* Tracker() const { return m_tracker; }
	// The object library's other managers, as their owner has them now.
	const SObjectManagers& Managers() const { return m_managers; }

	// Calls `callback` once for every object of the list; false (nothing visited) when 32 walks are in progress.
	bool ForEachObject(ObjectCallback callback, void* user);

protected:
	// The lowest free walk bit, taken; -1 when every bit is busy.
	int BeginWalk();
	void EndWalk(int bit) { m_busyBits &= ~(1u << bit); }
	bool ChangedDuringWalk(int bit) const { return (m_changedBits & (1u << bit)) != 0; }
	void RestartWalk(int bit) { m_changedBits &= ~(1u << bit); }

	Lst::Head<CObject> m_objects;

private:
	ITracker* m_tracker;
	const SObjectManagers& m_managers;
	uint32_t m_busyBits = 0;
	uint32_t m_changedBits = 0;
	uint32_t m_pendingId = 0;
	bool m_changingId = false;
};

class CGeneralManager : public CBaseManager
{
public:
	static constexpr int kFlushTaskPriority = 1000;

	explicit CGeneralManager(ITracker* tracker, const SObjectManagers* managers = nullptr);
	~CGeneralManager() override;

	void AddToDeadList(CObject& object) override;
	Lst::Head<CObject>& GetObjectList() override { return m_objects; }

	// Destroys every object on the dead list.
	void FlushDeadObjects();
	// The per-frame task that flushes the dead list; its owner adds it to the task stack that runs first.
	Tsk::Task<CGeneralManager>& GetFlushTask() { return m_flushTask; }
	const Lst::Head<CObject>& DeadList() const { return m_dead; }

private:
	Lst::Head<CObject> m_dead;
	Tsk::Task<CGeneralManager> m_flushTask;
};

// Kills the object when it is not dead yet, then deletes it.
void DestroyObject(CObject* object);

// Bulk-deletion callbacks for ForEachObject: kill every object that is not permanent (at the node given as user
// data, a uint32_t*, for the second).
void DestroyIfNotPermanent(CObject* object, void* user);
void DestroyIfNotPermanentAtNode(CObject* object, void* user);
// Kills an object made for a node that the node arrays (user data, a NodeAr::CNodeArrayManager*; null: none) no
// longer hold (its level part is gone), unless it is permanent or dead already; objects made for no node are kept.
void KillIfOrphan(CObject* object, void* user);

// What KillIfOfNodeArrays kills: objects of this type made for a node of one of these node arrays.
struct SNodeArraySweep
{
	std::span<const uint32_t> nodeArrays;
	uint32_t type = 0;
	// The node arrays the nodes are looked up in (null: none, and nothing is killed).
	NodeAr::CNodeArrayManager* nodes = nullptr;
};
// Kills an object of the sweep's type (user data, a const SNodeArraySweep*) made for a node that one of the sweep's
// node arrays holds, unless it is permanent or dead already; objects made for no node are kept.
void KillIfOfNodeArrays(CObject* object, void* user);

} // namespace Obj
