/*
 * Makes composite objects, keeps the registry of component types that builds their components, and
 * threads the live components of one type on a linked list. Registering an object also enters it
 * in the schedule's passes under its id and a description key; unregistering and renaming mirror
 * that, so that base manager and passes stay in step. Walks over a type list carry on when a
 * callback changes the list. A frame runs the objects' own scripts first and the passes after
 * them.
 */
#include "objects/composite/composite_object_manager.h"

#include <cstdio>
#include <new>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Obj
{

// m_schedule is initialised from m_ownSchedule, so the class must declare m_ownSchedule first:
// members are initialised in declaration order, whatever order this list has. A schedule that is
// handed in stays the caller's.
CCompositeObjectManager::CCompositeObjectManager(const SObjectServices& services, ITracker* tracker,
                                                 CObjectSchedule* schedule, const SObjectManagers* managers)
    : CGeneralManager(tracker, managers), m_updateTask(&CCompositeObjectManager::Update, *this, kUpdateTaskPriority),
      m_services(services), m_ownSchedule(schedule == nullptr ? std::make_unique<CObjectSchedule>() : nullptr),
      m_schedule(schedule != nullptr ? schedule : m_ownSchedule.get())
{
}

CCompositeObjectManager::~CCompositeObjectManager()
{
	// The task goes first, so that no update meets objects that are being destroyed.
	m_updateTask.Remove();
	// The objects go now, while this part of the manager still keeps the schedule and the type lists.
	ForEachObject([](CObject* object, void*) { object->SetFlag(CObject::kFlagPermanent, false); }, nullptr);
	// The permanent flag was cleared just above, so this step takes the permanent objects too.
	ForEachObject(DestroyIfNotPermanent, nullptr);
	FlushDeadObjects();
}

// ---- Manager overrides

void CCompositeObjectManager::RegisterObject(CObject& object)
{
	// A composite object carries a description key of its own and goes through the overload that
	// takes one; other objects are entered under the default key.
	if (auto* composite = dynamic_cast<CCompositeObject*>(&object))
	{
		RegisterObject(*composite, composite->m_descriptionKey);
		return;
	}
	CGeneralManager::RegisterObject(object);
	// ChangeObjectID sets this while it calls the base class, and then renames the entry in the
	// passes itself.
	if (m_changingId)
		return;
	const uint32_t id = object.GetId();
	m_schedule->passes.RegisterObject(&id, &kDefaultDescriptionKey, &object);
}

void CCompositeObjectManager::RegisterObject(CCompositeObject& object, uint32_t descriptionKey)
{
	// The key is kept in the object because UnregisterObject and ChangeObjectID need the same key
	// to name its entry in the passes.
	object.m_descriptionKey = descriptionKey;
	CGeneralManager::RegisterObject(object);
	if (m_changingId)
		return;
	const uint32_t id = object.GetId();
	m_schedule->passes.RegisterObject(&id, &descriptionKey, &object);
}

void CCompositeObjectManager::UnregisterObject(CObject& object)
{
	// Read before the base class lets go of the object. One that is not registered here leaves the
	// passes untouched.
	const bool registered = object.GetManager() == this;
	CGeneralManager::UnregisterObject(object);
	if (m_changingId || !registered)
		return;
	auto* composite = dynamic_cast<CCompositeObject*>(&object);
	const uint32_t key = composite != nullptr ? composite->m_descriptionKey : kDefaultDescriptionKey;
	const uint32_t id = object.GetId();
	m_schedule->passes.RemoveControllers(&id, &key);
	m_schedule->passes.UnregisterObject(&id, &key);
}

void CCompositeObjectManager::ChangeObjectID(CObject& object, uint32_t id)
{
	// The old id is needed to find the entry in the passes, and it is gone once the base class has
	// changed it.
	const uint32_t oldId = object.GetId();
	// While this is set, RegisterObject and UnregisterObject skip the passes, so a rename carried
	// out as unregister plus register does not cost the object its controllers.
	m_changingId = true;
	CGeneralManager::ChangeObjectID(object, id);
	m_changingId = false;
	auto* composite = dynamic_cast<CCompositeObject*>(&object);
	const uint32_t key = composite != nullptr ? composite->m_descriptionKey : kDefaultDescriptionKey;
	m_schedule->passes.ChangeObjectID(&oldId, &id, &key, &object);
}

// ---- Registry

bool CCompositeObjectManager::RegisterComponent(uint32_t type, CreateFunction create,
                                                RegisterMembersFunction registerMembers, const char* name)
{
	// Types are not checked for duplicates. FindRegistration stops at the first match, so a type
	// entered twice keeps using its first create function.
	if (m_registryCount >= kMaxComponentTypes)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "component type %08X refused: the registry holds %u types already", type, kMaxComponentTypes);
		return false;
	}
	m_registry[m_registryCount++] = {type, create, name};
	if (registerMembers != nullptr)
		registerMembers();
	return true;
}

// The index returned here also selects the type's list in m_typeLists, so registry entries must
// not change places.
int CCompositeObjectManager::FindRegistration(uint32_t type) const
{
	for (uint32_t i = 0; i < m_registryCount; ++i)
	{
		if (m_registry[i].type == type)
			return static_cast<int>(i);
	}
	return -1;
}

// Returns null, with an error logged, in three cases: the type is unknown, its entry has no create
// function, or that function returned null.
CBaseComponent* CCompositeObjectManager::CreateComponent(uint32_t type) const
{
	const int index = FindRegistration(type);
	if (index < 0)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "component type %08X is not registered", type);
		return nullptr;
	}
	const SRegistration& entry = m_registry[index];
	if (entry.create == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "component type %s (%08X) cannot be made: it was registered without a create function",
		          entry.name != nullptr ? entry.name : "?", type);
		return nullptr;
	}
	CBaseComponent* component = entry.create();
	if (component == nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "component type %08X: the component was not made",
		          type);
	return component;
}

// ---- Per-type lists

void CCompositeObjectManager::AddComponentToTypeList(CBaseComponent* component)
{
	const int index = FindRegistration(component->GetType());
	if (index < 0)
		return;
	// Inserted at the head, so a walk meets the newest component first. Components of an
	// unregistered type are on no list.
	component->m_nextOfSameType = m_typeLists[index];
	m_typeLists[index] = component;
	++m_typeListChanges;
}

void CCompositeObjectManager::RemoveComponentFromTypeList(CBaseComponent* component)
{
	const int index = FindRegistration(component->GetType());
	if (index < 0)
		return;
	// The link points at the pointer that leads to the current component, be it the list head or
	// the previous component's m_nextOfSameType, so removing the first one needs no case of its
	// own.
	for (CBaseComponent** link = &m_typeLists[index]; *link != nullptr; link = &(*link)->m_nextOfSameType)
	{
		if (*link == component)
		{
			*link = component->m_nextOfSameType;
			component->m_nextOfSameType = nullptr;
			++m_typeListChanges;
			return;
		}
	}
}

CBaseComponent* CCompositeObjectManager::GetFirstComponentOfType(uint32_t type) const
{
	const int index = FindRegistration(type);
	return index >= 0 ? m_typeLists[index] : nullptr;
}

// Lets the callback add or remove components. Returns false when BeginWalk gives no bit; an
// unregistered type counts as an empty list and returns true.
bool CCompositeObjectManager::ForEachComponentOfType(uint32_t type, ComponentCallback callback, void* user)
{
	const int index = FindRegistration(type);
	if (index < 0)
		return true;
	const int bit = BeginWalk();
	if (bit < 0)
		return false;
	const uint32_t mask = 1u << bit;
	// An earlier walk may have left this bit set, so it is cleared before the first pass over the
	// list.
	for (CBaseComponent* component = m_typeLists[index]; component != nullptr; component = component->m_nextOfSameType)
		component->GetObject()->VisitBits() &= ~mask;
	bool restart = true;
	while (restart)
	{
		restart = false;
		RestartWalk(bit);
		const uint32_t changes = m_typeListChanges;
		for (CBaseComponent* component = m_typeLists[index]; component != nullptr;)
		{
			// Saved now because the callback may destroy the component. With a list A, B, C where
			// the callback for A removes B, the change count differs, the walk starts over, skips
			// A by its bit and goes on to C.
			CBaseComponent* next = component->m_nextOfSameType;
			CCompositeObject* object = component->GetObject();
			if ((object->VisitBits() & mask) == 0)
			{
				// Set before the callback, since the object may be gone after it; nothing below
				// touches the object again.
				object->VisitBits() |= mask;
				callback(object, component, user);
				// A list that changed may have lost `next`: start over, skipping what was visited.
				if (ChangedDuringWalk(bit) || changes != m_typeListChanges)
				{
					restart = true;
					break;
				}
			}
			component = next;
		}
	}
	EndWalk(bit);
	return true;
}

// ---- Objects

CCompositeObject* CCompositeObjectManager::CreateEmptyCompositeObject()
{
	auto* object = new CCompositeObject(this);
	RegisterObject(*object);
	return object;
}

// The object is registered before its components are built, so a failure has to undo that:
// DestroyObject runs after the log line has read the id, and the caller gets null.
CCompositeObject* CCompositeObjectManager::CreateCompositeObject(const Script::CArray* components,
                                                                 Script::CStruct* params, bool finalize)
{
	CCompositeObject* object = CreateEmptyCompositeObject();
	if (params != nullptr)
		object->ApplyParams(params);
	const bool made = object->BuildComponents(components, params, finalize);
	if (!made || object->IsRefused())
	{
		Core::Log(
		    Core::LogChannel::Object, Core::LogLevel::Error,
		    made ? "composite object %08X not created: a component lacks a component it requires or refused its values"
		         : "composite object %08X not created: one of its components could not be made",
		    object->GetId());
		DestroyObject(object);
		return nullptr;
	}
	return object;
}

// Appends three digits to a fixed seed checksum: a counter of 7 gives the text "007". The counter
// runs on between calls, so a freed id is not handed out again at once, and kNoObjectId comes back
// when every candidate is taken.
uint32_t CCompositeObjectManager::GetUniqueCompositeObjectID()
{
	for (uint32_t tries = 0; tries < kUniqueIdCount; ++tries)
	{
		// Room for three digits and the terminator. kUniqueIdCount must not exceed 1000, or
		// snprintf would cut the text and different counters would give the same id.
		char digits[4];
		std::snprintf(digits, sizeof digits, "%03u", m_uniqueCounter % kUniqueIdCount);
		const uint32_t id = Crc::ExtendChecksum(kUniqueIdSeed, digits);
		m_uniqueCounter = (m_uniqueCounter + 1) % kUniqueIdCount;
		if (GetObjectByID(id) == nullptr)
			return id;
	}
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
	          "no unique composite-object identifier is left: all %u are taken", kUniqueIdCount);
	return kNoObjectId;
}

void CCompositeObjectManager::PauseAllObjects(bool pause)
{
	ForEachObject(
	    [](CObject* object, void* user)
	    {
		    if (auto* composite = dynamic_cast<CCompositeObject*>(object))
			    composite->Pause(*static_cast<bool*>(user));
	    },
	    &pause);
}

// Returns the former setting so that a caller can put it back afterwards.
bool CCompositeObjectManager::SetPausedAtCreation(bool paused)
{
	const bool previous = m_pausedAtCreation;
	m_pausedAtCreation = paused;
	return previous;
}

void CCompositeObjectManager::NoteNoDefaultPass()
{
	if (m_notedNoDefaultPass)
		return;
	m_notedNoDefaultPass = true;
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
	          "there is no pass \"pass_default\": components made from structures join no update group");
}

void CCompositeObjectManager::UpdateScripts()
{
	// The passes count this update as their next frame.
	uint32_t frame = m_schedule->passes.GetFrame() + 1;
	ForEachObject(
	    [](CObject* object, void* user)
	    {
		    auto* composite = dynamic_cast<CCompositeObject*>(object);
		    // The script of a dead, suspended or paused object stays where it stands.
		    if (composite == nullptr || object->IsDead() ||
		        (composite->GetState() & (CCompositeObject::kStateSuspended | CCompositeObject::kStatePaused)) != 0)
			    return;
		    Script::CScript* script = object->GetOwnScriptIfAny();
		    if (script == nullptr)
			    return;
		    composite->SetScriptFrame(*static_cast<uint32_t*>(user));
		    script->Update();
	    },
	    &frame);
}

void CCompositeObjectManager::Update()
{
	// The scripts must come first: they are stamped with the passes' frame plus one, so 42 while
	// the passes stand at 41. After the passes' update that sum would be one too high.
	UpdateScripts();
	m_schedule->passes.Update();
}

} // namespace Obj
