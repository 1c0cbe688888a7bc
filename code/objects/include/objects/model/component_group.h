// Component groups: the components of one object that a pass updates together, in a fixed order.
//
// An object has one group in each pass it takes part in. The pass's list entry holds one counted handle to the
// group and the object's own list of its groups another; the group holds its object by weak reference and its
// components by plain pointer (the object owns them), so destroying a group only returns its list nodes.
//
// What a group needs of its object and components beyond Obj::CObject is two small interfaces, implemented by
// composite objects and their components: IGroupObject (the paused state and the end-of-update bookkeeping) and
// IGroupComponent (update and the suspended flag). An object without IGroupObject is never paused.
//
// All list nodes of all groups and of all passes' lists come from one shared node pool (SharedListPool); a group
// that cannot get a node refuses the component (logged).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/handle.h"
#include "core/mem_pool.h"
#include "gel/scripting/vm/script_pools.h"
#include "objects/model/node_pool.h"
#include "objects/model/ref_counted.h"

namespace Obj
{

class CObject;

// A component as a group runs it.
class IGroupComponent
{
public:
	virtual ~IGroupComponent() = default;
	virtual void Update() = 0;
	// A suspended component keeps its place in its groups and is skipped.
	virtual bool IsSuspended() const = 0;
};

// What a group and the script-running processor need of an object beyond Obj::CObject.
class IGroupObject
{
public:
	virtual ~IGroupObject() = default;
	// A paused object's components are not updated and its script is not run by passes.
	virtual bool IsPaused() const = 0;
	// After its components' updates: the position's w becomes 1 and the moved-this-frame flag is cleared.
	virtual void EndGroupUpdate() = 0;
	// True when the object's own script has already been run this frame (by its manager, before the passes).
	virtual bool ScriptRanThisFrame() const = 0;
};

// The nodes of the schedule's lists: every group's component list and every pass's active and parked lists. The
// pool lives to the end of the process.
inline constexpr uint32_t kSharedListNodeSize = 32;
Core::CNodePool& SharedListPool();

// Groups come from the "CComponentGroup" pool (script_pools.h), or from the heap when it has none left.
class CComponentGroup : public Script::CEnginePooled<Script::EScriptPool::ComponentGroup>
{
public:
	using Handle = Core::CHandle<Core::CRefCounter<CComponentGroup, Mem::CDeleteFunctor<CComponentGroup>>>;

	// A group with no components and priority 0 for `object`, allocated through the group pools (or the general
	// heap); its counter is made in heap context 1. Empty when memory ran out.
	static Handle Create(CObject* object);
	virtual ~CComponentGroup();
	CComponentGroup(const CComponentGroup&) = delete;
	CComponentGroup& operator=(const CComponentGroup&) = delete;

	// Appends the component to the update order; false (logged by the pool) when no list node is left.
	bool AddComponent(IGroupComponent* component);

	// Runs the group once, inside the object's asset context: nothing while the object is paused or gone; else each
	// component that is not suspended, in order, stopping when one has killed the object, and then the object's
	// end-of-update bookkeeping.
	void Update();

	// Null once the object has died.
	CObject* GetObject() const;
	// The object's paused state and bookkeeping, or null.
	IGroupObject* GetGroupObject() const { return m_object ? m_groupObject : nullptr; }
	int32_t GetPriority() const { return m_priority; }
	void SetPriority(int32_t priority) { m_priority = priority; }
	uint32_t GetComponentCount() const { return m_componentCount; }

private:
	explicit CComponentGroup(CObject* object);

	struct SComponentNode : SListLink
	{
		explicit SComponentNode(IGroupComponent* item) : component(item) {}
		IGroupComponent* component;
	};
	static_assert(sizeof(SComponentNode) <= kSharedListNodeSize);

	SListLink m_components;
	CObjectPtr m_object;
	IGroupObject* m_groupObject = nullptr;
	int32_t m_priority = 0;
	uint32_t m_componentCount = 0;
};

} // namespace Obj
