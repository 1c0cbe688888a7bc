// What the game's general script functions (game/general/game_functions.h) reach of the shell: the front end's pause
// switch, every sound through the shell's sound service, the task manager's profiling and the input devices' Caps Lock,
// each the instance at the time of the call (the input devices those the entry holds, the others the process-wide
// ones; a call while there is none changes nothing, and pausing says so once); and the objects scripts name, through
// the object system's tracker.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell_services.h"
#include "game/general/game_functions.h"

namespace NodeAr
{
class CNodeArrayManager;
} // namespace NodeAr

namespace Obj
{
class CObjectSystem;
}

namespace SIO
{
class Manager;
}

namespace Mdl
{
class FrontEnd;
}

namespace Tsk
{
class Manager;
}

namespace PakMan
{
class CZoneMaps;
}

namespace App
{

class CGameShell final : public Game::IGameShell
{
public:
	// Caps Lock is read from the PC input devices that `inputDevices` points at when asked (null: none); the pause
	// switch and idle values are the front end's that `frontEnd` points at, the profile frames the task manager's
	// that `tasks` points at (null: none). The holders outlive the shell.
	CGameShell(const Services& services, SIO::Manager* const& inputDevices, Mdl::FrontEnd* const& frontEnd,
	           Tsk::Manager* const& tasks)
	    : m_services(services), m_inputDevices(inputDevices), m_frontEnd(frontEnd), m_tasks(tasks)
	{
	}
	void SetGamePaused(bool paused) override;
	bool IsGamePaused() override;
	void SetAllSoundsPaused(bool paused) override;
	void SetProfileFrames(int frames) override;
	bool IsCapsLockOn() override;
	bool SetIdleParams(int count, float first, float second, float third) override;

private:
	const Services& m_services;
	SIO::Manager* const& m_inputDevices;
	Mdl::FrontEnd* const& m_frontEnd;
	Tsk::Manager* const& m_tasks;
};

// The zone maps' "zones" map, the packages owner's maps'.
class CZoneMapsGameZones final : public Game::IGameZones
{
public:
	explicit CZoneMapsGameZones(PakMan::CZoneMaps& maps) : m_maps(maps) {}
	std::string CurrentZoneName() override;
	bool IsZoneLoadedAndParsed(uint32_t zone) override;

private:
	PakMan::CZoneMaps& m_maps;
};

// The objects of the object system `objects` holds (the pass's; null between passes, when there is none to find or
// kill), which outlives this.
class CTrackerGameObjects final : public Game::IGameObjects
{
public:
	explicit CTrackerGameObjects(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	// Through the system's tracker.
	Obj::CObject* GetObject(uint32_t id) override;
	// Over the system's composite-object manager.
	void KillOrphanObjects() override;
	void KillNodeArrayObjects(std::span<const uint32_t> nodeArrays, uint32_t type) override;
	void HideObjectsOfType(uint32_t type, bool hide) override;
	void DebounceInputComponents(uint32_t button, float seconds, bool clear) override;
	// The system's node arrays.
	NodeAr::CNodeArrayManager* NodeArrays() override;
	// Through the system's composite-object manager; null (said once) without one.
	Obj::CObject* CreateCompositeObject(const Script::CArray& components, Script::CStruct& params,
	                                    int32_t priority) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

} // namespace App
