// The shell as the game's general script functions reach it.
#include "app/game_shell.h"

#include "app/front_end.h"
#include "app/task_manager.h"
#include "core/log_once.h"
#include "input/sio_manager.h"
#include "objects/components/input_components.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/base_manager.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "packages/zones/zone_man.h"

namespace App
{

// The front end may not exist yet. The request is then logged and dropped, not kept for later.
void CGameShell::SetGamePaused(bool paused)
{
	if (m_frontEnd != nullptr)
		m_frontEnd->SetPaused(paused);
	else
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "front-end module",
		                     "the game's pause switch does not change");
}

// Without a front end the game counts as running.
bool CGameShell::IsGamePaused() { return m_frontEnd != nullptr && m_frontEnd->GetServices().state->gamePaused; }

void CGameShell::SetAllSoundsPaused(bool paused)
{
	if (paused)
		m_services.sound->PauseAllSounds();
	else
		m_services.sound->ResumeAllSounds();
}

void CGameShell::SetProfileFrames(int frames)
{
	// Without a task manager the setting is dropped silently.
	if (m_tasks != nullptr)
		m_tasks->SetProfileFrames(frames);
}

bool CGameShell::IsCapsLockOn()
{
	SIO::Manager* devices = m_inputDevices;
	// With no input devices the answer is false, as if the key were off.
	return devices != nullptr && devices->GetKeyboardEntry().IsCapsLockOn();
}

// The result tells the caller whether the values were stored; they live in the front end, so
// without one there is nowhere to keep them.
bool CGameShell::SetIdleParams(int count, float first, float second, float third)
{
	Mdl::FrontEnd* frontEnd = m_frontEnd;
	if (frontEnd == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "front-end module",
		                     "the idle tuning values are not kept");
		return false;
	}
	frontEnd->SetIdleParams(count, first, second, third);
	return true;
}

void CTrackerGameObjects::KillOrphanObjects()
{
	// A manager found here also proves that the object system exists, so NodeArrays() can be
	// called on it without a second test.
	if (Obj::CCompositeObjectManager* manager = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr)
		manager->ForEachObject(Obj::KillIfOrphan, m_objects->NodeArrays());
}

void CTrackerGameObjects::KillNodeArrayObjects(std::span<const uint32_t> nodeArrays, uint32_t type)
{
	// The sweep lives on this stack frame and views the caller's ids without copying them, so both
	// are good just for the length of the walk.
	Obj::SNodeArraySweep sweep{nodeArrays, type, m_objects != nullptr ? m_objects->NodeArrays() : nullptr};
	if (Obj::CCompositeObjectManager* manager = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr)
		manager->ForEachObject(Obj::KillIfOfNodeArrays, &sweep);
}

NodeAr::CNodeArrayManager* CTrackerGameObjects::NodeArrays()
{
	return m_objects != nullptr ? m_objects->NodeArrays() : nullptr;
}

void CTrackerGameObjects::HideObjectsOfType(uint32_t type, bool hide)
{
	// Null stands for either a missing object system or a missing manager; in both cases there is
	// nothing to hide.
	Obj::CCompositeObjectManager* manager = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	if (manager == nullptr)
		return;
	Lst::Head<Obj::CObject>& objects = manager->GetObjectList();
	// The next object is searched for from the current one, so the loop body must leave the
	// current object in the list. It is hidden or shown, not removed.
	for (Obj::CObject* object = Obj::FindFirstObjectOfType(objects, type); object != nullptr;
	     object = Obj::FindNextObjectOfType(objects, object, type))
	{
		auto* composite = dynamic_cast<Obj::CCompositeObject*>(object);
		// Objects of the type that are not composites are passed over, and so are those already on
		// their way to destruction.
		if (composite != nullptr && (composite->GetState() & Obj::CCompositeObject::kStateBeingDestroyed) == 0)
			composite->Hide(hide);
	}
}

void CTrackerGameObjects::DebounceInputComponents(uint32_t button, float seconds, bool clear)
{
	Obj::CCompositeObjectManager* manager = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	if (manager == nullptr)
		return;
	// The callback is a lambda without captures that gets its data through a plain pointer, so the
	// three arguments travel in this local struct. The member order has to match the initializer
	// below.
	struct SDebounce
	{
		uint32_t button;
		float seconds;
		bool clear;
	} debounce{button, seconds, clear};
	manager->ForEachComponentOfType(
	    Obj::kInputComponentType,
	    [](Obj::CCompositeObject*, Obj::CBaseComponent* component, void* user)
	    {
		    const auto& request = *static_cast<const SDebounce*>(user);
		    // The component is checked by its real class before use; one that is not an input
		    // component is left alone.
		    if (auto* input = dynamic_cast<Obj::CInputComponent*>(component))
			    input->Debounce(request.button, request.seconds, request.clear);
	    },
	    &debounce);
}

// Creation and priority are two steps: the object is made first and then moved to the wanted
// priority. The caller gets null both when the manager is missing, which is logged, and when the
// creation itself fails, which is not logged here.
Obj::CObject* CTrackerGameObjects::CreateCompositeObject(const Script::CArray& components, Script::CStruct& params,
                                                         int32_t priority)
{
	Obj::CCompositeObjectManager* manager = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	if (manager == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "composite-object manager",
		                     "no particle object is made");
		return nullptr;
	}
	Obj::CCompositeObject* object = manager->CreateCompositeObject(&components, &params, true);
	if (object != nullptr)
		manager->ChangeObjectPriority(*object, priority);
	return object;
}

std::string CZoneMapsGameZones::CurrentZoneName() { return m_maps.CurrentZoneName(); }

bool CZoneMapsGameZones::IsZoneLoadedAndParsed(uint32_t zone) { return m_maps.IsZoneLoadedAndParsed(zone); }

Obj::CObject* CTrackerGameObjects::GetObject(uint32_t id)
{
	return m_objects != nullptr ? m_objects->FindObject(id) : nullptr;
}

} // namespace App
