// The window hook and the input-object names on the platform state.
#include <cstdio>

#include "platform.h"
#include "text.h"

namespace Wyt
{

std::intptr_t CPlatform::WindowProcedure(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
	using namespace Talvo::Win;
	IWindowHost* host = m_services.windowHost;
	if (!host)
		return 0;
	switch (message)
	{
	case WindowMessageClose:
		host->PostQuit();
		return 0;
	// A zero wParam means the session is not ending after all, so the message goes on to the
	// default procedure and nothing is cleaned up.
	case WindowMessageEndSession:
		if (wParam == 0)
			break;
		// The clean-up runs while the process still exists, releasing the instance lock and
		// removing temporary folders before the host ends it.
		UnInit();
		host->EndProcess(0);
		return 0;
	case WindowMessageActivateApp:
	{
		const bool active = wParam != 0;
		// The exchange hands back the previous state, so the host hears only of real changes.
		// CleanUp clears the same flag to lift a block still in force.
		if (m_active.exchange(active) != active)
			host->InhibitScreenSaver(active);
		break;
	}
	case WindowMessageSysCommand:
	{
		// The system keeps the low four bits for itself: 0xF142 must compare as 0xF140.
		const std::uintptr_t command = wParam & ~static_cast<std::uintptr_t>(0xF);
		if (command == SystemCommandScreenSave || command == SystemCommandMonitorPower)
			return 0;
		break;
	}
	default:
		break;
	}
	return host->DefaultProcedure(message, wParam, lParam);
}

namespace
{

struct DeviceClass
{
	const char* prefix;
	uint32_t cacheBase;
};

DeviceClass ClassOf(unsigned deviceType)
{
	// Only the low byte picks the class; higher bits are ignored.
	switch (deviceType & 0xFF)
	{
	case Talvo::Win::InputDeviceMouse:
		return {"DIM ", 1000000};
	case Talvo::Win::InputDeviceJoystick:
	case Talvo::Win::InputDeviceGamepad:
	case Talvo::Win::InputDeviceFlight:
		return {"DIJ ", 2000000};
	default:
		return {"DIK ", 0};
	}
}

} // namespace

std::string CPlatform::GetInputObjectName(const Talvo::Win::IInputDevice* device, uint32_t offset)
{
	static constexpr const char* kUnnamed = "???";
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	unsigned deviceType = 0;
	// A device that cannot say what it is has no class to cache its names
	// under.
	if (!device || !device->GetDeviceType(deviceType))
		return kUnnamed;
	const DeviceClass deviceClass = ClassOf(deviceType);
	// One map serves all classes, so the base keeps equal offsets apart: offset 4 is 1000004 for a
	// mouse and 2000004 for a joystick.
	const uint32_t cacheKey = offset + deviceClass.cacheBase;
	if (const auto cached = m_inputNames.find(cacheKey); cached != m_inputNames.end())
		return cached->second;

	// In the selected language only when the keyboard is of that language;
	// the lookup falls back to the root by itself.
	auto lookup = [this](const std::string& id, std::string& name)
	{ return GetString(id, name, m_keyboardMatchesLanguage); };

	char offsetId[32];
	// Mouse offset 12 gives "DIM x000C".
	std::snprintf(offsetId, sizeof offsetId, "%sx%04X", deviceClass.prefix, static_cast<unsigned>(offset));
	std::string name;
	if (!lookup(offsetId, name))
	{
		char objectName[Talvo::Win::kTextBufferLength] = {};
		if (device->GetObjectName(offset, objectName, sizeof objectName))
		{
			objectName[sizeof objectName - 1] = '\0';
			const std::string own = objectName;
			// A backslash is looked up under a caret, for a keyboard as "DIK ^".
			const std::string id = UpperCase(deviceClass.prefix + (own == "\\" ? std::string("^") : own));
			if (!lookup(id, name))
				name = own;
		}
	}
	// A store entry may be found yet hold no text.
	if (name.empty())
		name = kUnnamed;
	// The placeholder is cached too, and stays until Init clears the map.
	m_inputNames[cacheKey] = name;
	return name;
}

} // namespace Wyt
