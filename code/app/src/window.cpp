/*
 * Turns the host window's events into Windows-style messages for the game and reads the program's
 * command line. PumpMessages drains the waiting events, each becomes a message in Drain, and
 * WindowProc offers key messages to the keyboard hook before the default procedure sees them. A
 * close request merely sends the close message; the pump reports an end when the host delivers its
 * quit event. The command line is handled separately: ParseHostSwitches sorts the arguments into
 * host switches and those passed on to the game, and stops at the first error.
 */
#include "app/window.h"

#include "app/shell_services.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/utf8.h"
#include "wyt/wyt.h"

namespace App
{

namespace
{

// The first code point of typed UTF-8 text (0 for none), as it was typed: only a sequence whose bytes do not fit
// together gives U+FFFD; an overlong form or a surrogate is passed on as its value.
uint32_t FirstCodePoint(std::string_view text)
{
	return text.empty() ? 0 : Text::Utf8::Decode(text, Text::Utf8::Check::Structure).codePoint;
}

bool IsKeyMessage(unsigned message)
{
	return message == kMessageKeyDown || message == kMessageKeyUp || message == kMessageChar ||
	       message == kMessageSysKeyDown || message == kMessageSysKeyUp;
}

// A switch's value: the argument after the switch at `i`, or "" when there is none.
const char* SwitchValue(int argc, const char* const* argv, int i)
{
	// The next argument is taken whatever it looks like, so "--replay --headless" names a
	// recording called "--headless".
	return i + 1 < argc && argv[i + 1] != nullptr ? argv[i + 1] : "";
}

// The decimal number `text` (digits only, at least one) when it lies in 1..`limit`; none otherwise, a number past
// 64 bits included.
std::optional<uint64_t> PositiveDecimal(std::string_view text, uint64_t limit)
{
	if (text.empty())
		return std::nullopt;
	uint64_t value = 0;
	for (const char digit : text)
	{
		// Tested before multiplying, so the sum cannot wrap: the largest value let through is
		// 1844674407370955160, and ten times that plus 9 still fits 64 bits.
		if (digit < '0' || digit > '9' || value > (UINT64_MAX - 9) / 10)
			return std::nullopt;
		value = value * 10 + static_cast<uint64_t>(digit - '0');
	}
	// Catches "0" and "000"; leading zeros are otherwise accepted, so "007" is 7.
	if (value == 0 || value > limit)
		return std::nullopt;
	return value;
}

// The switches that raise a flag.
struct FlagSwitch
{
	std::string_view name;
	// A pointer to member lets ParseHostSwitches set the right field from the table, so a new flag
	// needs a row here and a line in the usage text.
	bool HostSwitches::*flag;
};
constexpr FlagSwitch kFlagSwitches[] = {{"--help", &HostSwitches::help},
                                        {"-h", &HostSwitches::help},
                                        {"--headless", &HostSwitches::headless},
                                        {"--list-missing", &HostSwitches::listMissing}};

// The switches that take a text that may not be empty, and the reason given without one.
struct TextSwitch
{
	std::string_view name;
	std::string HostSwitches::*text;
	const char* missing;
};
const TextSwitch kTextSwitches[] = {{"--replay", &HostSwitches::replay, "--replay needs the file of a recording"},
                                    {"--viewer", &HostSwitches::viewer, "--viewer needs the name of a model or scene"}};

} // namespace

// Builds the message Windows would send for a key or for typed text, with the bits of lParam laid
// out as for WM_KEYDOWN and WM_CHAR.
KeyMessage MakeKeyMessage(const Host::WindowEvent& event)
{
	KeyMessage key;
	key.modifiers = event.modifiers;
	const bool alt = (event.modifiers & Host::kModifierAlt) != 0;
	if (event.type == Host::WindowEventType::Text)
	{
		key.message = kMessageChar;
		// Copies the full size of key.text, so the event's text must be at least as large; the
		// last byte is then forced to 0 in case the text filled it.
		std::memcpy(key.text, event.text, sizeof key.text);
		key.text[sizeof key.text - 1] = '\0';
		// One message carries the whole event: wParam has just the first code point, undivided
		// even above U+FFFF, while key.text keeps the rest.
		key.wParam = FirstCodePoint(key.text);
		key.lParam = 1 | (alt ? 1 << 29 : 0);
		return key;
	}
	const bool down = event.type == Host::WindowEventType::KeyDown;
	// Windows sends Alt combinations and F10 as system keys.
	const bool system = alt || event.virtualKey == kVirtualKeyF10;
	key.message = down ? (system ? kMessageSysKeyDown : kMessageKeyDown) : (system ? kMessageSysKeyUp : kMessageKeyUp);
	key.wParam = event.virtualKey;
	// The low word is the repeat count, 1, and bits 16 to 23 are the scan code. An 0xE0 prefix
	// becomes bit 24: scan code 0xE01D pressed gives 0x011D0001, and released 0xC11D0001.
	uint32_t bits = 1 | (event.scanCode & 0xFF) << 16;
	if ((event.scanCode & 0xFF00) == 0xE000)
		bits |= 1u << 24;
	if (alt)
		bits |= 1u << 29;
	// Bit 30 says the key was down before this message, which holds for a repeat and for any
	// release.
	if (!down || event.repeat)
		bits |= 1u << 30;
	if (!down)
		bits |= 1u << 31;
	// Going through int32_t extends the sign, so a release, with bit 31 set, has a negative lParam
	// on 64-bit builds too.
	key.lParam = static_cast<intptr_t>(static_cast<int32_t>(bits));
	return key;
}

CWindow::CWindow(Host::IVideoWindow& window, DefaultWindowProc defaultProc, const Services& services)
    : m_window(window), m_defaultProc(defaultProc), m_services(services)
{
}

intptr_t CWindow::WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam, const KeyMessage* key)
{
	IKeyboardHook* hook = m_services.keyboardHook;
	// A hook that returns true consumes the key: the default procedure never sees it and the
	// result is 0. Messages that did not come from a key event have no key record and skip the
	// hook.
	if (key != nullptr && IsKeyMessage(message) && hook != nullptr && hook->OnKeyMessage(*key))
		return 0;
	return m_defaultProc != nullptr ? m_defaultProc(&m_window, message, wParam, lParam) : 0;
}

// Handles events until the queue is empty, including those added while a message is being handled.
// A quit event is noted but does not cut the loop short.
bool CWindow::Drain()
{
	bool quit = false;
	Host::WindowEvent event;
	while (m_window.PollEvent(event))
	{
		switch (event.type)
		{
		case Host::WindowEventType::Quit:
			quit = true;
			break;
		case Host::WindowEventType::CloseRequest:
			WindowProc(Talvo::Win::WindowMessageClose, 0, 0);
			break;
		case Host::WindowEventType::FocusGained:
			// wParam says whether the application is becoming active: 1 here, 0 when the focus is
			// lost.
			WindowProc(Talvo::Win::WindowMessageActivateApp, 1, 0);
			break;
		case Host::WindowEventType::FocusLost:
			WindowProc(Talvo::Win::WindowMessageActivateApp, 0, 0);
			break;
		case Host::WindowEventType::SessionEnd:
			// wParam 1 says the session really is ending.
			WindowProc(Talvo::Win::WindowMessageEndSession, 1, 0);
			break;
		case Host::WindowEventType::KeyDown:
		case Host::WindowEventType::KeyUp:
		case Host::WindowEventType::Text:
		{
			const KeyMessage key = MakeKeyMessage(event);
			WindowProc(key.message, key.wParam, key.lParam, &key);
			break;
		}
		}
	}
	return quit;
}

bool CWindow::PumpMessages()
{
	++m_pumps;
	bool quit = Drain();
	// A limit of 0 means none. Testing for equality sends the close message once, on the pass that
	// reaches the limit, and not again on later passes.
	if (m_passLimit != 0 && m_pumps == m_passLimit)
	{
		WindowProc(Talvo::Win::WindowMessageClose, 0, 0);
		// Handling the close message may have queued a quit event, which is picked up in this same
		// pass. Drain stands first because || would skip it if quit were already true.
		quit = Drain() || quit;
	}
	return quit;
}

const char* HostSwitchUsage()
{
	return "usage: Zub [--headless] [--frames N] [--replay FILE [--host PORT | --join PORT] [--online "
	       "USER@ADDRESS:PORT]] "
	       "[--viewer NAME] "
	       "[--list-missing] [game arguments]\n"
	       "  --headless      run without a display (SDL's offscreen driver), with the settings of\n"
	       "                  data/config/headless.xml beside Zub in a configuration folder of its own;\n"
	       "                  the player's configuration is never read or written\n"
	       "  --frames N      close the window after N frames through the normal exit (status 0)\n"
	       "  --replay FILE   play the song from the recording FILE on player 1's pad, print\n"
	       "                  \"song result: score S, notes hit H of N, best streak B, star power P, crowd C\"\n"
	       "                  when it ends, and exit (status 0)\n"
	       "  --host PORT     with --replay: host a two-player match on the loopback at PORT, wait for the\n"
	       "                  other player and play the recording once both launch together\n"
	       "  --join PORT     with --replay: find the match hosted on the loopback at PORT, join it and play\n"
	       "                  the recording once both launch together\n"
	       "  --online USER@ADDRESS:PORT  with --replay: through our online service at ADDRESS:PORT, signed\n"
	       "                  in as USER with the password in ZUB_ONLINE_PASSWORD (the account is made when\n"
	       "                  it does not exist): with --host PORT advertise the match there, alone find a\n"
	       "                  match there by matchmaking and join it\n"
	       "  --viewer NAME   show the model or scene NAME of the game's packages (\"models\\z_club\\guitarist.mdl\")\n"
	       "                  in the model viewer, turned by the pad's shoulder buttons, the camera moved by its\n"
	       "                  sticks and direction buttons; a name that is no model or scene ends the run (status 2)\n"
	       "  --list-missing  list the skipped start-up steps and the unbound script functions on\n"
	       "                  stderr and in TalvoLog.txt\n"
	       "  -h, --help      print this and exit\n"
	       "Arguments with a single minus sign (\"-n\", \"-nc\") go to the game.\n";
}

// Returns false with a reason in error at the first bad argument. The switches read up to then
// stay filled in, so they are to be used only after true.
bool ParseHostSwitches(int argc, const char* const* argv, HostSwitches& switches, std::string& error)
{
	switches = HostSwitches{};
	for (int i = 0; i < argc; ++i)
	{
		const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
		// The program's own path is never a switch.
		if (i == 0)
		{
			// The game's command line begins with the program path, and game arguments are added
			// later, each after a space and without quotes.
			switches.commandLine += argument;
			continue;
		}
		if (const auto* flag = std::ranges::find(kFlagSwitches, argument, &FlagSwitch::name);
		    flag != std::end(kFlagSwitches))
		{
			switches.*(flag->flag) = true;
			continue;
		}
		if (const auto* text = std::ranges::find(kTextSwitches, argument, &TextSwitch::name);
		    text != std::end(kTextSwitches))
		{
			const char* value = SwitchValue(argc, argv, i);
			if (value[0] == '\0')
			{
				error = text->missing;
				return false;
			}
			switches.*(text->text) = value;
			// Steps over the value, so it is not read as an argument of its own.
			++i;
			continue;
		}
		if (argument == "--frames")
		{
			const char* count = SwitchValue(argc, argv, i);
			const std::optional<uint64_t> frames = PositiveDecimal(count, UINT64_MAX);
			if (!frames)
			{
				error = "--frames needs a count of passes of at least 1 (got \"" + std::string(count) + "\")";
				return false;
			}
			switches.frames = *frames;
			++i;
			continue;
		}
		if (argument == "--host" || argument == "--join")
		{
			const char* port = SwitchValue(argc, argv, i);
			const std::optional<uint64_t> number = PositiveDecimal(port, 65535);
			if (!number)
			{
				error = std::string(argument) + " needs a port from 1 to 65535 (got \"" + port + "\")";
				return false;
			}
			// The role is still 0 until one of the two is read, so this also refuses the same
			// switch given twice.
			if (switches.netRole != 0)
			{
				error = "--host and --join name one side of one match: give one of them once";
				return false;
			}
			switches.netRole = argument == "--host" ? kNetHost : kNetJoin;
			// The limit of 65535 above makes this narrowing lossless.
			switches.netPort = static_cast<uint16_t>(*number);
			++i;
			continue;
		}
		if (argument == "--online")
		{
			const char* account = SwitchValue(argc, argv, i);
			const std::string_view text(account);
			// Empty text has no '@', so the first test ends the condition before front and back,
			// which need at least one character. The address and port are not examined here.
			if (text.find('@') == std::string_view::npos || text.front() == '@' || text.back() == '@')
			{
				error = "--online needs USER@ADDRESS:PORT (got \"" + std::string(text) + "\")";
				return false;
			}
			switches.online = account;
			++i;
			continue;
		}
		// Known switches have been dealt with above, so a double minus here is a mistake, while
		// anything else, such as "-n", goes to the game.
		if (argument.starts_with("--"))
		{
			error = "unknown switch " + std::string(argument) + " (Zub --help lists the switches)";
			return false;
		}
		switches.commandLine += ' ';
		switches.commandLine += argument;
	}
	// Only a replay waits for the match: live play has no place for it yet.
	if (switches.netRole != 0 && switches.replay.empty())
	{
		error = "--host and --join play a recording: give --replay FILE too";
		return false;
	}
	// Checked after the loop because switches may come in any order, so --online can stand before
	// --host or --replay.
	if (!switches.online.empty())
	{
		if (switches.replay.empty() || switches.netRole == kNetJoin)
		{
			error = "--online plays a recording, hosted (--host PORT) or found by matchmaking: give --replay FILE "
			        "and no --join";
			return false;
		}
		// With --host the match is advertised online; with neither --host nor --join the role was
		// 0 and becomes joining by matchmaking.
		switches.netRole = switches.netRole == kNetHost ? kNetHostOnline : kNetJoinOnline;
	}
	return true;
}

} // namespace App
