/*
 * Tests the path from host window events to application messages, and the parsing of the host's
 * command line switches. The fixture queues events on a recording host window, CWindow's
 * PumpMessages takes them out, and what reaches the keyboard hook or the default procedure lands
 * in one shared string log, so the tests check order as well as content. The default procedure is
 * a plain function, so it finds the log and the window through static pointers that are set only
 * while a fixture lives. The key conversion and switch tests need no window and run from tables of
 * cases.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/window.h"
#include "host/video_recording.h"
#include "host/video_sdl.h"
#include "recording_services.h"
#include "wyt/wyt.h"

namespace WindowTests
{

using Host::WindowEvent;
using Host::WindowEventType;

// The default window procedure of these tests: logs each message, and turns a
// close into a quit event as the platform library does.
struct DefaultProcLog
{
	// Static because the procedure is passed as a plain function pointer and has no object of its
	// own; both are null outside a fixture's life.
	static inline std::vector<std::string>* log = nullptr;
	static inline Host::IVideoWindow* window = nullptr;

	// The log is used without a null check, so messages may arrive only while a fixture is alive.
	// The lParam is not logged; the KeyMessages tests check it.
	static intptr_t Proc(void*, unsigned message, uintptr_t wParam, intptr_t)
	{
		log->push_back("default " + std::to_string(message) + " " + std::to_string(wParam));
		// The quit goes through the event queue instead of ending anything here, so the pump that
		// delivered the close has to find it on the same pass.
		if (message == Talvo::Win::WindowMessageClose && window != nullptr)
		{
			WindowEvent quit;
			quit.type = WindowEventType::Quit;
			window->PostEvent(quit);
		}
		return 0;
	}
};

// Writes to the same log as the default procedure, so a test can see which of the two got a
// message first and whether the second got it at all.
class RecordingHook final : public App::IKeyboardHook
{
public:
	explicit RecordingHook(std::vector<std::string>& log) : m_log(log) {}
	bool OnKeyMessage(const App::KeyMessage& message) override
	{
		m_log.push_back("hook " + std::to_string(message.message) + " " + std::to_string(message.wParam));
		// True claims the message and keeps it from the default procedure. The comparison is with
		// wParam, which is a key for key messages but a character code for text.
		return message.wParam == handled;
	}
	uintptr_t handled = 0;

private:
	std::vector<std::string>& m_log;
};

struct WindowFixture : ::testing::Test
{
	// The static pointers are set after the members are built, so a message sent to Proc during
	// their construction would meet a null log.
	WindowFixture() : hostWindow(log, Host::WindowDesc{}), window(hostWindow, &DefaultProcLog::Proc, rec.services)
	{
		DefaultProcLog::log = &log;
		DefaultProcLog::window = &hostWindow;
	}
	// The body runs before the members are destroyed, so the pointers are cleared while their
	// targets still exist.
	~WindowFixture() override
	{
		DefaultProcLog::log = nullptr;
		DefaultProcLog::window = nullptr;
	}
	// Only queues the event; nothing is delivered until PumpMessages. A text longer than the
	// event's buffer is cut and still terminated.
	void Post(WindowEventType type, uint32_t key = 0, uint32_t modifiers = 0, const char* text = "")
	{
		WindowEvent event;
		event.type = type;
		event.virtualKey = key;
		event.modifiers = modifiers;
		std::snprintf(event.text, sizeof event.text, "%s", text);
		hostWindow.PostEvent(event);
	}

	// Members are built in this order: the host window takes the log, and the window takes the
	// host window and the services, so those have to come first.
	std::vector<std::string> log;
	AppTest::Recorder rec;
	Host::RecordingVideoWindow hostWindow;
	App::CWindow window;
};

TEST_F(WindowFixture, WindowEventsBecomeThePlatformsMessages)
{
	// Focus changes become message 28 (WM_ACTIVATEAPP) with wParam 1 or 0, and the session end
	// becomes 22 (WM_ENDSESSION) with 1.
	Post(WindowEventType::FocusGained);
	Post(WindowEventType::FocusLost);
	Post(WindowEventType::SessionEnd);
	EXPECT_FALSE(window.PumpMessages());
	EXPECT_EQ(log, (std::vector<std::string>{"default 28 1", "default 28 0", "default 22 1"}));
	EXPECT_TRUE(hostWindow.events.empty());
}

TEST_F(WindowFixture, QuitAnswersTrueAfterTheRestIsTaken)
{
	// Quit is queued ahead of the focus event, so a pump that returned at once would leave the
	// second event behind. The quit itself shows only in the return value, and the next pump
	// answers false again.
	Post(WindowEventType::Quit);
	Post(WindowEventType::FocusLost);
	EXPECT_TRUE(window.PumpMessages());
	EXPECT_EQ(log, (std::vector<std::string>{"default 28 0"}));
	EXPECT_FALSE(window.PumpMessages());
}

TEST_F(WindowFixture, CloseGoesToThePlatformWhoseQuitEndsTheSamePump)
{
	// Message 16 is WM_CLOSE. The quit is posted while the pump is running, so the pump must keep
	// reading until the queue is empty, not just take the events present at its start.
	Post(WindowEventType::CloseRequest);
	EXPECT_TRUE(window.PumpMessages());
	EXPECT_EQ(log, (std::vector<std::string>{"default 16 0"}));
}

TEST_F(WindowFixture, KeysGoToTheHookFirst)
{
	Post(WindowEventType::KeyDown, 'A');
	EXPECT_FALSE(window.PumpMessages());
	EXPECT_EQ(log, (std::vector<std::string>{"default 256 65"})) << "no hook: the default procedure";

	log.clear();
	RecordingHook hook(log);
	// Set after the window was built, so the window has to look the hook up in the services when a
	// message comes.
	rec.services.keyboardHook = &hook;
	hook.handled = 0x09;
	Post(WindowEventType::KeyDown, 0x09);
	Post(WindowEventType::KeyUp, 'A');
	// These two bytes are UTF-8 for one character: 3 * 64 + 41 = 233, the wParam expected below.
	Post(WindowEventType::Text, 0, 0, "\xC3\xA9");
	Post(WindowEventType::FocusLost);
	EXPECT_FALSE(window.PumpMessages());
	// Key 9 has no default line because the hook claimed it; the focus message has no hook line
	// because only keyboard messages go there.
	EXPECT_EQ(log, (std::vector<std::string>{"hook 256 9", "hook 257 65", "default 257 65", "hook 258 233",
	                                         "default 258 233", "default 28 0"}));
}

TEST(KeyMessages, WindowsNumbering)
{
	// The expected lParam has the repeat count 1 in the low word, the scan code from bit 16, and
	// flags above: bit 24 extended, 29 Alt held, 30 key was down before, 31 key released. For A
	// released, 0x1E << 16 with bits 30, 31 and the count gives 0xC01E0001; for scan code 0xE048
	// the low byte and bit 24 give 0x01480001.
	struct Case
	{
		const char* what;
		WindowEventType type;
		uint32_t key;
		uint32_t scanCode;
		uint32_t modifiers;
		bool repeat;
		unsigned message;
		uint32_t lParam;
	};
	const Case cases[] = {
	    {"key down", WindowEventType::KeyDown, 'A', 0x1E, 0, false, App::kMessageKeyDown, 0x001E0001},
	    {"repeat", WindowEventType::KeyDown, 'A', 0x1E, 0, true, App::kMessageKeyDown, 0x401E0001},
	    {"key up", WindowEventType::KeyUp, 'A', 0x1E, 0, false, App::kMessageKeyUp, 0xC01E0001},
	    {"extended key", WindowEventType::KeyDown, 0x26, 0xE048, 0, false, App::kMessageKeyDown, 0x01480001},
	    {"Alt held: system key", WindowEventType::KeyDown, 'A', 0x1E, Host::kModifierAlt, false,
	     App::kMessageSysKeyDown, 0x201E0001},
	    {"F10 is a system key", WindowEventType::KeyUp, App::kVirtualKeyF10, 0x44, 0, false, App::kMessageSysKeyUp,
	     0xC0440001},
	    {"Ctrl keeps the plain message", WindowEventType::KeyDown, 'V', 0x2F, Host::kModifierControl, false,
	     App::kMessageKeyDown, 0x002F0001},
	};
	for (const Case& c : cases)
	{
		WindowEvent event;
		event.type = c.type;
		event.virtualKey = c.key;
		event.scanCode = c.scanCode;
		event.modifiers = c.modifiers;
		event.repeat = c.repeat;
		const App::KeyMessage message = App::MakeKeyMessage(event);
		EXPECT_EQ(message.message, c.message) << c.what;
		EXPECT_EQ(message.wParam, c.key) << c.what;
		EXPECT_EQ(static_cast<uint32_t>(message.lParam), c.lParam) << c.what;
		EXPECT_EQ(message.modifiers, c.modifiers) << c.what;
	}

	WindowEvent text;
	text.type = WindowEventType::Text;
	// The wParam carries only the first character, 0x2000 + 0x80 + 0x2C = 0x20AC, while the text
	// keeps the whole string.
	std::snprintf(text.text, sizeof text.text, "%s", "\xE2\x82\xAC!");
	const App::KeyMessage euro = App::MakeKeyMessage(text);
	EXPECT_EQ(euro.message, App::kMessageChar);
	EXPECT_EQ(euro.wParam, 0x20ACu);
	EXPECT_STREQ(euro.text, "\xE2\x82\xAC!");
	// 0xE2 opens a three-byte sequence but 0x28 cannot continue one, so the replacement character
	// U+FFFD comes out.
	std::snprintf(text.text, sizeof text.text, "%s", "\xE2\x28");
	EXPECT_EQ(App::MakeKeyMessage(text).wParam, 0xFFFDu) << "a broken sequence";
}

TEST(KeyMessages, SdlKeysInWindowsNumbering)
{
	// SDL's scancodes are the USB usage numbers; keycodes of character keys
	// are the characters, the others the scancode with bit 30 set.
	constexpr int32_t kNonCharacter = 1 << 30;
	// The virtual key of a letter follows the keycode, and so the layout, while the scan code
	// follows the key's physical place. Keys that share a virtual key, such as Return and keypad
	// Enter, differ only by the extended bit.
	struct Case
	{
		const char* what;
		int scancode;
		int32_t keycode;
		uint32_t virtualKey;
		uint32_t scanCode;
	};
	const Case cases[] = {
	    {"A on a QWERTY layout", 4, 'a', 'A', 0x1E},
	    {"the same key on an AZERTY layout is Q", 4, 'q', 'Q', 0x1E},
	    {"digit 1", 30, '1', '1', 0x02},
	    {"Return", 40, '\r', 0x0D, 0x1C},
	    {"Tab", 43, '\t', 0x09, 0x0F},
	    {"Backspace", 42, '\b', 0x08, 0x0E},
	    {"F10", 67, kNonCharacter | 67, 0x79, 0x44},
	    {"F11", 68, kNonCharacter | 68, 0x7A, 0x57},
	    {"Up is extended", 82, kNonCharacter | 82, 0x26, Host::kScanCodeExtended | 0x48},
	    {"Delete is extended", 76, 127, 0x2E, Host::kScanCodeExtended | 0x53},
	    {"keypad Enter is an extended Return", 88, kNonCharacter | 88, 0x0D, Host::kScanCodeExtended | 0x1C},
	    {"right Alt is an extended Alt", 230, kNonCharacter | 230, 0x12, Host::kScanCodeExtended | 0x38},
	    {"unknown key", 0, 0, 0, 0},
	};
	for (const Case& c : cases)
	{
		const Host::KeyCodes codes = Host::TranslateSdlKey(c.scancode, c.keycode);
		EXPECT_EQ(codes.virtualKey, c.virtualKey) << c.what;
		EXPECT_EQ(codes.scanCode, c.scanCode) << c.what;
	}
}

TEST_F(WindowFixture, PassLimitClosesTheWindowAtTheNthPump)
{
	// At the third pump the limit sends the same close message as a user's close, and the
	// resulting quit makes that pump answer true. The count includes that last pump.
	window.SetPassLimit(3);
	EXPECT_FALSE(window.PumpMessages());
	EXPECT_FALSE(window.PumpMessages());
	EXPECT_TRUE(window.PumpMessages());
	EXPECT_EQ(log, (std::vector<std::string>{"default 16 0"}));
	EXPECT_EQ(window.GetPumpCount(), 3u);
}

TEST(HostSwitches, AreTakenOutOfTheCommandLine)
{
	// Recognised switches vanish along with their values, and the remaining arguments are joined
	// by single spaces in their old order.
	struct Case
	{
		std::vector<const char*> argv;
		bool headless;
		uint64_t frames;
		const char* commandLine;
		bool help = false;
		bool listMissing = false;
	};
	const Case cases[] = {
	    {{"/opt/zub/Zub"}, false, 0, "/opt/zub/Zub"},
	    {{"/opt/zub/Zub", "--headless", "-nc"}, true, 0, "/opt/zub/Zub -nc"},
	    {{"Zub", "--frames", "120", "--headless"}, true, 120, "Zub"},
	    {{"Zub", "-n", "--frames", "1"}, false, 1, "Zub -n"},
	    {{"--headless"}, false, 0, "--headless"}, // the program's own path is never a switch
	    {{"Zub", "--list-missing", "-n"}, false, 0, "Zub -n", false, true},
	    {{"Zub", "--help"}, false, 0, "Zub", true},
	    {{"Zub", "-nc", "-h"}, false, 0, "Zub -nc", true},
	    // Single-dash arguments are the game's, whatever follows the dash.
	    {{"Zub", "-headless", "-x"}, false, 0, "Zub -headless -x"},
	};
	for (const Case& c : cases)
	{
		App::HostSwitches switches;
		std::string error;
		// The array has no null entry after the last argument, so the parser must stop at the
		// count.
		ASSERT_TRUE(App::ParseHostSwitches(static_cast<int>(c.argv.size()), c.argv.data(), switches, error))
		    << c.commandLine;
		EXPECT_EQ(switches.headless, c.headless) << c.commandLine;
		EXPECT_EQ(switches.frames, c.frames) << c.commandLine;
		EXPECT_EQ(switches.commandLine, c.commandLine);
		EXPECT_EQ(switches.help, c.help) << c.commandLine;
		EXPECT_EQ(switches.listMissing, c.listMissing) << c.commandLine;
	}
}

TEST(HostSwitches, AnUnknownDoubleDashSwitchIsRefusedByName)
{
	// The game's own arguments never begin with two minus signs, so none of
	// these can be meant for it.
	const std::vector<std::vector<const char*>> bad = {
	    {"Zub", "--bogus"}, {"Zub", "--headless", "--Headless"}, {"Zub", "--frames=3"}, {"Zub", "-n", "--nc"},
	    {"Zub", "--"},
	};
	for (const auto& argv : bad)
	{
		App::HostSwitches switches;
		std::string error;
		EXPECT_FALSE(App::ParseHostSwitches(static_cast<int>(argv.size()), argv.data(), switches, error))
		    << argv.back();
		// Position 0 means the message begins with this text, and the space after the name shows
		// it is quoted whole, as in "--frames=3". In each case the refused switch is the last
		// argument.
		EXPECT_EQ(error.find("unknown switch " + std::string(argv.back()) + " "), 0u) << error;
	}
}

TEST(HostSwitches, FramesNeedsACountOfAtLeastOne)
{
	// In turn: no value, zero, another argument in its place, trailing letters, and a number too
	// large for 64 bits. Zero is also what frames holds when the switch is absent.
	const std::vector<std::vector<const char*>> bad = {
	    {"Zub", "--frames"},
	    {"Zub", "--frames", "0"},
	    {"Zub", "--frames", "-n"},
	    {"Zub", "--frames", "12x"},
	    {"Zub", "--frames", "99999999999999999999999"},
	};
	for (const auto& argv : bad)
	{
		App::HostSwitches switches;
		std::string error;
		EXPECT_FALSE(App::ParseHostSwitches(static_cast<int>(argv.size()), argv.data(), switches, error))
		    << argv.back();
		EXPECT_NE(error.find("--frames"), std::string::npos);
	}
}

// One side of a match: a port of the loopback with a recording to play; a port out of range, a second side or a side
// without a recording is refused with a line that says what is wrong.
TEST(HostSwitches, AMatchSideNeedsAPortAndARecording)
{
	struct Good
	{
		std::vector<const char*> argv;
		uint8_t role;
		uint16_t port;
	};
	// The switches may come in either order. A replay alone leaves role and port at 0; --online
	// turns a host into an online host that keeps its port, and without --host it means joining,
	// with port 0.
	const Good good[] = {
	    {{"Zub", "--replay", "a.rec", "--host", "40000"}, App::kNetHost, 40000},
	    {{"Zub", "--join", "65535", "--replay", "a.rec"}, App::kNetJoin, 65535},
	    {{"Zub", "--replay", "a.rec"}, 0, 0},
	    {{"Zub", "--replay", "a.rec", "--host", "40000", "--online", "me123@127.0.0.1:3074"},
	     App::kNetHostOnline,
	     40000},
	    {{"Zub", "--online", "me123@127.0.0.1", "--replay", "a.rec"}, App::kNetJoinOnline, 0},
	};
	for (const Good& c : good)
	{
		App::HostSwitches switches;
		std::string error;
		ASSERT_TRUE(App::ParseHostSwitches(static_cast<int>(c.argv.size()), c.argv.data(), switches, error)) << error;
		EXPECT_EQ(switches.netRole, c.role) << c.argv[1];
		EXPECT_EQ(switches.netPort, c.port) << c.argv[1];
		EXPECT_EQ(switches.replay, "a.rec");
	}
	struct Bad
	{
		std::vector<const char*> argv;
		const char* says;
	};
	// Ports run from 1 to 65535, so 0 and 65536 are the nearest values refused. The later cases
	// have valid values but combinations that exclude each other, or lack the recording or the
	// user name.
	const Bad bad[] = {
	    {{"Zub", "--replay", "a.rec", "--host"}, "--host needs a port"},
	    {{"Zub", "--replay", "a.rec", "--join", "0"}, "--join needs a port"},
	    {{"Zub", "--replay", "a.rec", "--join", "65536"}, "--join needs a port"},
	    {{"Zub", "--replay", "a.rec", "--host", "99999999999999999999"}, "--host needs a port"},
	    {{"Zub", "--replay", "a.rec", "--host", "-1"}, "--host needs a port"},
	    {{"Zub", "--replay", "a.rec", "--host", "4000", "--join", "4000"}, "give one of them once"},
	    {{"Zub", "--host", "4000"}, "give --replay FILE too"},
	    {{"Zub", "--replay", "a.rec", "--online"}, "--online needs USER@ADDRESS:PORT"},
	    {{"Zub", "--replay", "a.rec", "--online", "127.0.0.1:3074"}, "--online needs USER@ADDRESS:PORT"},
	    {{"Zub", "--online", "me123@127.0.0.1"}, "give --replay FILE"},
	    {{"Zub", "--replay", "a.rec", "--join", "4000", "--online", "me123@127.0.0.1"}, "no --join"},
	};
	for (const Bad& c : bad)
	{
		App::HostSwitches switches;
		std::string error;
		EXPECT_FALSE(App::ParseHostSwitches(static_cast<int>(c.argv.size()), c.argv.data(), switches, error)) << c.says;
		// Matches anywhere in the message, so the wording around the fragment may change without
		// breaking the test.
		EXPECT_NE(error.find(c.says), std::string::npos) << error;
	}
}

} // namespace WindowTests
