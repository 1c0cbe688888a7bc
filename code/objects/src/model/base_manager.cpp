/*
 * Keeps a manager's objects in a list, mirrors them in a tracker that finds them by ID, and walks
 * the list with callbacks that may change it. Visit bits in the objects and changed bits in the
 * manager, one bit per nested walk, let a walk start over without calling back twice for an
 * object. Dead objects wait in a second list until FlushDeadObjects deletes them, from its task or
 * from the destructor.
 */
#include "objects/model/base_manager.h"

#include "core/assert.h"
#include "core/log.h"
#include "objects/model/object.h"
#include "objects/model/tracker.h"
#include "objects/nodes/node_access.h"

namespace Obj
{

const SObjectManagers& NoObjectManagers()
{
	static const SObjectManagers none;
	return none;
}

namespace
{

constexpr uint32_t kAllBits = 0xFFFFFFFF;

} // namespace

// ---- CBaseManager

CBaseManager::~CBaseManager() = default;

void CBaseManager::RegisterObject(CObject& object)
{
	object.m_manager = this;
	m_objects.AddNode(&object.m_node);
	// Sets the bit of each possible walk, so all nested walks in progress notice the change, not
	// just the innermost.
	m_changedBits = kAllBits;
	// The ID has to be settled before the tracker is given the object below.
	if (object.m_id == kNoObjectId && m_tracker != nullptr)
		object.SetID(m_tracker->NewAutoID());
	if (m_tracker != nullptr)
		m_tracker->AddObject(object);
}

void CBaseManager::UnregisterObject(CObject& object)
{
	if (m_tracker != nullptr)
		m_tracker->RemoveObject(object, m_pendingId, m_changingId);
	if (object.m_node.InList())
	{
		object.m_node.Remove();
		object.m_manager = nullptr;
		m_changedBits = kAllBits;
	}
}

// Takes the object out under its old ID and puts it back under the new one. The pending ID and the
// flag let the tracker tell this from a real removal. Walks in progress see it as a change.
void CBaseManager::ChangeObjectID(CObject& object, uint32_t id)
{
	m_pendingId = id;
	m_changingId = true;
	UnregisterObject(object);
	object.m_id = id;
	RegisterObject(object);
	m_changingId = false;
}

void CBaseManager::ChangeObjectPriority(CObject& object, int priority)
{
	object.m_node.SetPri(priority);
	// Passing the object's own ID just registers it again, so that it is added to the list anew
	// with the new priority.
	ChangeObjectID(object, object.m_id);
}

CObject* CBaseManager::GetObjectByID(uint32_t id) const
{
	return m_tracker != nullptr ? m_tracker->GetObject(id) : nullptr;
}

// Takes the lowest free bit: with bits 0 and 2 busy (binary 101) it returns 1 and leaves 111.
// Returns -1 when all are taken.
int CBaseManager::BeginWalk()
{
	for (int bit = 0; bit < kMaxNestedWalks; ++bit)
	{
		if ((m_busyBits & (1u << bit)) == 0)
		{
			m_busyBits |= 1u << bit;
			return bit;
		}
	}
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
	          "object walk refused: %d walks of one manager are already in progress", kMaxNestedWalks);
	return -1;
}

bool CBaseManager::ForEachObject(ObjectCallback callback, void* user)
{
	const int bit = BeginWalk();
	if (bit < 0)
		return false;
	const uint32_t mask = 1u << bit;
	// An earlier walk that used the same bit has left it set in the objects it visited.
	for (Lst::Node<CObject>* node = m_objects.GetNext(); !node->IsHead(); node = node->GetNext())
		node->GetData()->m_visitBits &= ~mask;
	bool restart = true;
	while (restart)
	{
		restart = false;
		RestartWalk(bit);
		Lst::Node<CObject>* node = m_objects.GetNext();
		while (!node->IsHead())
		{
			Lst::Node<CObject>* next = node->GetNext();
			CObject* object = node->GetData();
			if ((object->m_visitBits & mask) == 0)
			{
				object->m_visitBits |= mask;
				callback(object, user);
				// The callback may have removed the object that `next` points to, so the walk goes
				// back to the head. If B's callback removes C from A, B, C, the second round skips
				// A and B by their visit bits and ends.
				if (ChangedDuringWalk(bit))
				{
					restart = true;
					break;
				}
			}
			node = next;
		}
	}
	EndWalk(bit);
	return true;
}

// ---- CGeneralManager

CGeneralManager::CGeneralManager(ITracker* tracker, const SObjectManagers* managers)
    : CBaseManager(tracker, managers), m_flushTask(&CGeneralManager::FlushDeadObjects, *this, kFlushTaskPriority)
{
}

CGeneralManager::~CGeneralManager()
{
	m_flushTask.Remove();
	// Permanent flags are cleared first, because DestroyIfNotPermanent would otherwise spare those
	// objects. The flush then deletes what the kills have put on the dead list.
	ForEachObject([](CObject* object, void*) { object->SetFlag(CObject::kFlagPermanent, false); }, nullptr);
	ForEachObject(DestroyIfNotPermanent, nullptr);
	FlushDeadObjects();
	m_objects.RemoveAllNodes();
	m_dead.RemoveAllNodes();
}

// An object has a single list node for both the live and the dead list, so it must have left the
// first before it enters the second.
void CGeneralManager::AddToDeadList(CObject& object)
{
	ZUB_ASSERT(!object.ListNode().InList());
	m_dead.AddToHead(&object.ListNode());
}

void CGeneralManager::FlushDeadObjects()
{
	Lst::Node<CObject>* node = m_dead.GetNext();
	while (!node->IsHead())
	{
		// Read before the object is destroyed, since the node is part of the object.
		Lst::Node<CObject>* next = node->GetNext();
		node->Remove();
		DestroyObject(node->GetData());
		node = next;
	}
}

// ---- Destruction

void DestroyObject(CObject* object)
{
	if (object == nullptr)
		return;
	object->Kill();
	delete object;
}

void DestroyIfNotPermanent(CObject* object, void*)
{
	if ((object->GetFlags() & CObject::kFlagPermanent) == 0)
		object->Kill();
}

void DestroyIfNotPermanentAtNode(CObject* object, void* user)
{
	const uint32_t node = user != nullptr ? *static_cast<const uint32_t*>(user) : 0;
	if (object->GetNodeName() == node)
		DestroyIfNotPermanent(object, nullptr);
}

void KillIfOrphan(CObject* object, void* user)
{
	const uint32_t node = object->GetNodeName();
	if (node != 0 && !object->IsDead() && (object->GetFlags() & CObject::kFlagPermanent) == 0 &&
	    !NodeAr::NodeExists(static_cast<NodeAr::CNodeArrayManager*>(user), node))
		object->Kill();
}

void KillIfOfNodeArrays(CObject* object, void* user)
{
	const auto* sweep = static_cast<const SNodeArraySweep*>(user);
	if (sweep == nullptr || object->IsDead() || (object->GetFlags() & CObject::kFlagPermanent) != 0 ||
	    object->GetType() != sweep->type)
		return;
	const uint32_t nodeArray = NodeAr::GetNodeArrayNameOfNode(sweep->nodes, object->GetNodeName());
	// Leaving here keeps a 0 in the sweep's list from matching a node that belongs to no array.
	if (nodeArray == 0)
		return;
	for (const uint32_t name : sweep->nodeArrays)
		if (name == nodeArray)
		{
			object->Kill();
			return;
		}
}

} // namespace Obj
