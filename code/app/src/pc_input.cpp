/*
 * Connects the input code to the PC shell: it supplies the frame counter, clock, keyboard mode and
 * config strings, and turns control offsets into display names. A name request goes through a
 * small device adapter to the platform library, and the text that comes back is converted to
 * UTF-16. Key messages take a separate path: they are copied into the text-entry layout and handed
 * to the device manager's keyboard entry.
 */
#include "app/pc_input.h"

#include <cstring>

#include "app/front_end.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "core/timer.h"
#include "input/keyboard_entry.h"
#include "wyt/wyt.h"

namespace App
{

namespace
{

// Text entry reads the window's modifier bits as they are.
constexpr bool SameBit(Kbd::Modifier a, Host::KeyModifier b) { return uint32_t{a} == uint32_t{b}; }
// OnKeyMessage copies the modifier bits unchanged, so a difference between the two enums has to
// stop the build here.
static_assert(SameBit(Kbd::kShift, Host::kModifierShift) && SameBit(Kbd::kControl, Host::kModifierControl) &&
              SameBit(Kbd::kAlt, Host::kModifierAlt) && SameBit(Kbd::kCapsLock, Host::kModifierCapsLock));

// What the platform library's naming asks of a keyboard or mouse.
class CNamedDevice final : public Talvo::Win::IInputDevice
{
public:
	explicit CNamedDevice(bool mouse) : m_mouse(mouse) {}

	bool GetDeviceType(unsigned& type) const override
	{
		type = m_mouse ? Talvo::Win::InputDeviceMouse : Talvo::Win::InputDeviceKeyboard;
		return true;
	}

	bool GetObjectName(uint32_t offset, char* buffer, size_t length) const override
	{
		std::string name;
		// Length zero is refused first, because length - 1 below would wrap around to a huge
		// count.
		if (length == 0 || !GetInputObjectName(m_mouse, offset, name))
			return false;
		// One byte is kept for the terminator: with length 8, "Button 0" arrives as "Button ".
		const size_t count = std::min(name.size(), length - 1);
		std::memcpy(buffer, name.data(), count);
		buffer[count] = '\0';
		return true;
	}

private:
	bool m_mouse;
};

// A control name is at most this many characters long.
constexpr size_t kNameLimit = 100;

} // namespace

// Leaves name unchanged when it returns false.
bool GetInputObjectName(bool mouse, uint32_t offset, std::string& name)
{
	if (mouse)
	{
		static constexpr const char* kAxes[] = {"X Axis", "Y Axis", "Wheel"};
		// Axes sit at offsets 0, 4 and 8, and buttons take the single bytes 12 to 19: 8 gives
		// "Wheel", 14 gives "Button 2", 5 gives nothing.
		if (offset % 4 == 0 && offset / 4 < 3)
			name = kAxes[offset / 4];
		else if (offset >= 12 && offset < 20)
			name = "Button " + std::to_string(offset - 12);
		else
			return false;
		return true;
	}
	// Key codes are mapped to offsets and not the other way round, so they are tried in turn until
	// one matches.
	for (int code = SIO::kFirstKeyCode; code <= SIO::kLastKeyCode; ++code)
	{
		if (SIO::KeyCodeOfControl(code) == offset)
		{
			name = SIO::KeyNameOfControl(code);
			return true;
		}
	}
	return false;
}

std::vector<std::string> ReadGuitarControllers()
{
	char buffer[Talvo::Win::kTextBufferLength];
	const std::string text = Talvo::Win::GetConfigString(kGuitarControllersKey, buffer, "");
	std::vector<std::string> guids;
	size_t start = 0;
	while (start < text.size())
	{
		// With no separator left, npos is brought down to the text's end, so the last entry is
		// kept. "A, B" gives "A", then an empty piece that is skipped, then "B".
		const size_t end = std::min(text.find_first_of(" \t,", start), text.size());
		if (end > start)
			guids.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return guids;
}

uint32_t CPcInputServices::GetFrameCounter() { return static_cast<uint32_t>(Sys::GetPresentCount()); }

uint64_t CPcInputServices::GetTimeMs() { return Sys::GetTimeMs(); }

int CPcInputServices::GetKeyboardMode()
{
	// A missing task manager or front end counts as not paused.
	const bool focusPaused = m_tasks != nullptr && m_tasks->GetServices().state->focusPause;
	const bool gamePaused = m_frontEnd != nullptr && m_frontEnd->GetServices().state->gamePaused;
	return SIO::KeyboardModeNumber(focusPaused, GetScriptInteger(kKeyboardPauseAllSetting), gamePaused,
	                               GetScriptInteger(kKeyboardPausedSetting));
}

std::string CPcInputServices::GetConfigString(const char* key, const char* fallback)
{
	char buffer[Talvo::Win::kTextBufferLength];
	return Talvo::Win::GetConfigString(key, buffer, fallback);
}

void CPcInputServices::SetConfigString(const char* key, const char* value) { Talvo::Win::SetConfigString(key, value); }

std::u16string CPcInputServices::GetObjectName(bool mouse, uint32_t offset)
{
	const CNamedDevice device(mouse);
	wchar_t buffer[Talvo::Win::kTextBufferLength];
	Talvo::Win::GetDirectInputObjectName(&device, offset, buffer);
	std::u16string name;
	// The limit is tested before a character is added, so a surrogate pair is never cut in half.
	for (const wchar_t* c = buffer; *c != L'\0' && name.size() < kNameLimit; ++c)
	{
		const auto point = static_cast<uint32_t>(*c);
		// Script strings are UTF-16: a character beyond the first plane
		// takes a surrogate pair.
		if (point >= 0x10000)
		{
			// For example, U+1F600 leaves 0xF600 after the subtraction and becomes 0xD83D, 0xDE00.
			name += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
			name += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
		}
		else
			name += static_cast<char16_t>(point);
	}
	return name;
}

bool CKeyboardEntryHook::OnKeyMessage(const KeyMessage& message)
{
	Kbd::KeyMessage key;
	key.message = message.message;
	key.virtualKey = static_cast<uint32_t>(message.wParam);
	key.modifiers = message.modifiers;
	// Read once, so the null test and the call use the same manager.
	SIO::Manager* devices = m_devices;
	return devices != nullptr && devices->GetKeyboardEntry().KeyHook(key);
}

} // namespace App
