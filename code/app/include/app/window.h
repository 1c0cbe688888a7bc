// The game window as the shell sees it: the window procedure, which gives key
// messages to the keyboard hook first and everything else to the platform
// library's default window procedure, and the message pump that the main loop
// runs once per pass. Also the host switches of the command line. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "host/video.h"

namespace App
{

struct Services;

// Key messages, numbered as on Windows.
inline constexpr unsigned kMessageKeyDown = 0x0100;
inline constexpr unsigned kMessageKeyUp = 0x0101;
inline constexpr unsigned kMessageChar = 0x0102;
inline constexpr unsigned kMessageSysKeyDown = 0x0104;
inline constexpr unsigned kMessageSysKeyUp = 0x0105;

inline constexpr uint32_t kVirtualKeyF10 = 0x79;

struct KeyMessage
{
	unsigned message = 0;
	// The virtual key; for kMessageChar the typed text's first code point.
	uintptr_t wParam = 0;
	// Repeat count 1 in bits 0-15, the scan code in bits 16-23, the extended
	// key in bit 24, Alt held in bit 29, the key already down in bit 30, a
	// release in bit 31.
	intptr_t lParam = 0;
	uint32_t modifiers = 0; // Host::KeyModifier bits
	char text[32] = {};     // kMessageChar: the typed text, UTF-8
};

// Turns a key or text event of the window into its message.
KeyMessage MakeKeyMessage(const Host::WindowEvent& event);

// The keyboard text entry's hook: it sees every key message first; true
// when it handled the message, which then goes no further.
class IKeyboardHook
{
public:
	virtual ~IKeyboardHook() = default;
	virtual bool OnKeyMessage(const KeyMessage& message) = 0;
};

// The platform library's default window procedure, or a test's.
using DefaultWindowProc = intptr_t (*)(void* window, unsigned message, uintptr_t wParam, intptr_t lParam);

class CWindow
{
public:
	// The keyboard hook is the services' (null: none), read at every key
	// message; the services outlive the window.
	CWindow(Host::IVideoWindow& window, DefaultWindowProc defaultProc, const Services& services);

	// Takes every pending event: a quit event answers true (after the rest
	// are taken); a close request, a focus change and the end of the session
	// go to the window procedure as the platform's messages, keys and text
	// as key messages. With a pass limit, the pump that reaches it closes the
	// window as the user would and takes the quit that follows.
	bool PumpMessages();

	// The window procedure: a key message goes to the keyboard hook first
	// (handled: 0); everything else to the default window procedure.
	intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam, const KeyMessage* key = nullptr);

	// The number of pumps after which the window closes itself; 0 never.
	void SetPassLimit(uint64_t passes) { m_passLimit = passes; }
	uint64_t GetPumpCount() const { return m_pumps; }

	Host::IVideoWindow& GetHostWindow() { return m_window; }

private:
	bool Drain();

	Host::IVideoWindow& m_window;
	DefaultWindowProc m_defaultProc;
	const Services& m_services;
	uint64_t m_passLimit = 0;
	uint64_t m_pumps = 0;
};

// Switches of the host program that the game itself never sees. The game's
// own arguments ("-n", "-nc") take a single minus sign, so every argument
// that begins with two is the program's: one it does not know is refused.
struct HostSwitches
{
	bool help = false;        // "--help" or "-h": the usage, and nothing runs
	bool headless = false;    // "--headless": no display, a configuration folder of its own
	uint64_t frames = 0;      // "--frames N": quit through the normal exit after N passes; 0 never
	bool listMissing = false; // "--list-missing": the boot report lists what is missing on stderr too
	std::string replay;       // "--replay FILE": the song plays from the recording FILE; empty: live play
	std::string viewer;       // "--viewer NAME": the model viewer shows the model or scene NAME; empty: the game
	// "--host PORT" or "--join PORT": the replay is one side of a two-player match over the loopback at that port;
	// 0 none.
	uint8_t netRole = 0; // kNetHost or kNetJoin
	uint16_t netPort = 0;
	// "--online USER@ADDRESS:PORT": the match goes through our online service at ADDRESS:PORT, signed in as USER
	// (the password from ZUB_ONLINE_PASSWORD): with --host the game is advertised there, without --host and --join
	// the replay finds a match there by matchmaking and joins it. Empty: none.
	std::string online;
	// The raw command line without them: the arguments, the program's path
	// first, joined by single spaces.
	std::string commandLine;
};

inline constexpr uint8_t kNetHost = 1;
inline constexpr uint8_t kNetJoin = 2;
// The sides of a match through the online service (zub_net_role in the scripts).
inline constexpr uint8_t kNetHostOnline = 3;
inline constexpr uint8_t kNetJoinOnline = 4;

// What "--help" prints.
const char* HostSwitchUsage();

// Takes the host switches out of the arguments; false with the reason for a
// "--frames" without a count of at least 1, a "--replay" without a file, a
// "--viewer" without a name or an unknown switch beginning with "--".
bool ParseHostSwitches(int argc, const char* const* argv, HostSwitches& switches, std::string& error);

} // namespace App
