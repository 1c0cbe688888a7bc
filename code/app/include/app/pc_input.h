// What the PC input devices get from the program: the frame count and clock,
// the keyboard mode from the focus and pause state, the configuration store
// (saved bindings) and the platform library's names of keys and mouse
// controls; and the window's key hook for keyboard text entry. Main thread
// only.
#pragma once

#include <string>
#include <vector>

#include "app/window.h"
#include "input/sio_manager.h"

namespace Mdl
{
class FrontEnd;
}

namespace Tsk
{
class Manager;
}

namespace App
{

// The script integers the keyboard mode reads.
inline constexpr uint32_t kKeyboardPauseAllSetting = 0x2668C071;
inline constexpr uint32_t kKeyboardPausedSetting = 0x267CE131;

// The configuration key listing controller GUIDs (SDL's text, separated by
// blanks) that play as guitars.
inline constexpr const char* kGuitarControllersKey = "Input.GuitarControllers";

class CPcInputServices final : public SIO::IDeviceServices
{
public:
	// The keyboard mode reads the focus pause of the task manager and the
	// game pause of the front end that `tasks` and `frontEnd` point at (null:
	// not paused); the holders outlive the services.
	CPcInputServices(Tsk::Manager* const& tasks, Mdl::FrontEnd* const& frontEnd) : m_tasks(tasks), m_frontEnd(frontEnd)
	{
	}
	// The presented-frame count stands in for the engine-globals frame
	// counter until the render engine advances that.
	uint32_t GetFrameCounter() override;
	uint64_t GetTimeMs() override;
	int GetKeyboardMode() override;
	std::string GetConfigString(const char* key, const char* fallback) override;
	void SetConfigString(const char* key, const char* value) override;
	std::u16string GetObjectName(bool mouse, uint32_t offset) override;

private:
	Tsk::Manager* const& m_tasks;
	Mdl::FrontEnd* const& m_frontEnd;
};

// The key hook of the window: key messages go to the active text-entry
// handler first, that of the PC input devices `devices` points at when a
// message comes (null: none, and the message goes on). The holder outlives
// the hook.
class CKeyboardEntryHook final : public IKeyboardHook
{
public:
	explicit CKeyboardEntryHook(SIO::Manager* const& devices) : m_devices(devices) {}
	bool OnKeyMessage(const KeyMessage& message) override;

private:
	SIO::Manager* const& m_devices;
};

// The controller GUIDs of the configuration's kGuitarControllersKey.
std::vector<std::string> ReadGuitarControllers();

// The DirectInput-style object name of a keyboard key (by keyboard code) or
// mouse control (by data offset); false when there is none.
bool GetInputObjectName(bool mouse, uint32_t offset, std::string& name);

} // namespace App
