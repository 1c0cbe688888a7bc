/*
 * Checks how the platform answers window messages and how it names the objects of input devices. A
 * fake window host records what the platform passes on or asks for, and a fake device serves
 * object names from a map. The activation state and the name cache both start afresh with Init, so
 * several tests run UnInit and Init again to see them cleared.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform_fixture.h"

namespace WindowHookTests
{

using namespace WytTest;
using namespace Talvo::Win;

using HookFixture = PlatformFixture;

TEST_F(HookFixture, MessageTable)
{
	ASSERT_EQ(platform->Init(ModeGame), ErrorNone);
	// A value the platform would not return by itself: 77 shows that the result came from the
	// host's default handling, while 0 means the platform dealt with the message.
	windowHost.defaultResult = 77;
	struct Case
	{
		const char* what;
		unsigned message;
		std::uintptr_t wParam;
		bool passedOn;
		int quits;
	};
	// The low four bits of a system command are used by Windows itself, so they have to be masked
	// off before comparing. An end-session message with wParam 0 means the session is not ending,
	// so it is passed on like any other.
	const Case cases[] = {
	    {"close asks to quit", WindowMessageClose, 0, false, 1},
	    {"screen saver refused", WindowMessageSysCommand, SystemCommandScreenSave, false, 0},
	    {"screen saver, low bits ignored", WindowMessageSysCommand, SystemCommandScreenSave | 0x2, false, 0},
	    {"monitor power refused", WindowMessageSysCommand, SystemCommandMonitorPower, false, 0},
	    {"minimize passed on", WindowMessageSysCommand, SystemCommandMinimize, true, 0},
	    {"session goes on", WindowMessageEndSession, 0, true, 0},
	    {"activation passed on", WindowMessageActivateApp, 1, true, 0},
	    {"deactivation passed on", WindowMessageActivateApp, 0, true, 0},
	    {"anything else", 0x0200, 5, true, 0},
	};
	for (const Case& c : cases)
	{
		// The host gathers records over the whole test, so they are cleared to let each row count
		// only its own message.
		windowHost.passed.clear();
		windowHost.quits = 0;
		const std::intptr_t result = platform->WindowProcedure(c.message, c.wParam, 0);
		EXPECT_EQ(result, c.passedOn ? 77 : 0) << c.what;
		// An assertion, because the lines below index the first record.
		ASSERT_EQ(windowHost.passed.size(), c.passedOn ? 1u : 0u) << c.what;
		if (c.passedOn)
		{
			EXPECT_EQ(windowHost.passed[0].message, c.message) << c.what;
			EXPECT_EQ(windowHost.passed[0].wParam, c.wParam) << c.what;
		}
		EXPECT_EQ(windowHost.quits, c.quits) << c.what;
	}
	EXPECT_TRUE(windowHost.ended.empty());
	EXPECT_TRUE(platform->IsInitialised());
}

TEST_F(HookFixture, ActivationKeepsTheScreenSaverOffWhileActive)
{
	ASSERT_EQ(platform->Init(ModeGame), ErrorNone);
	EXPECT_FALSE(platform->IsActive()) << "cleared by Init";
	// The host records true when the screen saver is held off. Only a change of state reaches it,
	// so these five messages leave three entries: true, false, true.
	const std::uintptr_t states[] = {1, 1, 0, 0, 1};
	for (std::uintptr_t state : states)
		platform->WindowProcedure(WindowMessageActivateApp, state, 0);
	EXPECT_EQ(windowHost.screenSaver, (std::vector<bool>{true, false, true})) << "a repeated state changes nothing";
	EXPECT_TRUE(platform->IsActive());

	// The platform is still active here, so the clean-up itself has to release the screen saver.
	platform->UnInit();
	EXPECT_FALSE(platform->IsActive());
	EXPECT_EQ(windowHost.screenSaver.back(), false) << "the clean-up lets the screen saver run again";
	ASSERT_EQ(platform->Init(ModeGame), ErrorNone);
	EXPECT_FALSE(platform->IsActive());
}

TEST_F(HookFixture, SessionEndCleansUpAndEndsTheProcess)
{
	ASSERT_EQ(platform->Init(ModeGame), ErrorNone);
	// Makes sure the folder exists beforehand, so that its absence below proves the clean-up
	// removed it.
	ASSERT_TRUE(fs::exists(TempFolder()));
	// The fake host only records the request to end the process and returns, so the procedure
	// carries on and its result can be checked.
	EXPECT_EQ(platform->WindowProcedure(WindowMessageEndSession, 1, 0), 0);
	EXPECT_EQ(windowHost.ended, (std::vector<unsigned>{0}));
	EXPECT_FALSE(platform->IsInitialised());
	EXPECT_FALSE(fs::exists(TempFolder()));
	EXPECT_TRUE(windowHost.passed.empty());
}

// A device as the input layer describes it.
struct FakeDevice final : IInputDevice
{
	// When false, GetDeviceType still fills in the type but reports failure, so a caller has to go
	// by the return value.
	bool knowsType = true;
	unsigned type = InputDeviceKeyboard;
	std::map<std::uint32_t, std::string> objects;
	// Mutable because GetObjectName is const. Counting the queries lets a test see whether a name
	// came from the cache.
	mutable int objectQueries = 0;

	bool GetDeviceType(unsigned& out) const override
	{
		out = type;
		return knowsType;
	}
	bool GetObjectName(std::uint32_t offset, char* buffer, std::size_t length) const override
	{
		++objectQueries;
		const auto found = objects.find(offset);
		if (found == objects.end())
			return false;
		std::snprintf(buffer, length, "%s", found->second.c_str());
		return true;
	}
};

using NamesFixture = PlatformFixture;

TEST_F(NamesFixture, NamesFromOverridesAndObjects)
{
	setenv("TALVO_LANGUAGE", "en", 1);
	setenv("LC_CTYPE", "en_US.UTF-8", 1);
	ASSERT_EQ(platform->Init(ModeGame), ErrorNone);
	FakeDevice keyboard;
	keyboard.objects = {{0x2A, "SHIFT"}, {0x2B, "\\"}, {0x1E, "A"}, {0x27, ";"}, {0x36, "Right Shift"}};
	struct Case
	{
		std::uint32_t offset;
		const char* name;
	};
	const Case cases[] = {
	    {0x2A, "L Shift"}, {0x2B, "Backslash"}, {0x1E, "A"}, {0x27, "Semicolon"}, {0x36, "R Shift"}, {0x99, "???"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(platform->GetInputObjectName(&keyboard, c.offset), c.name) << c.offset;
}

TEST_F(NamesFixture, LanguageNamesOnlyForAKeyboardOfThatLanguage)
{
	struct Case
	{
		const char* keyboardLocale;
		std::uint32_t offset;
		const char* objectName;
		const char* name;
	};
	// The game language stays French in all rows. French names appear only when the keyboard
	// locale is French too, so the same offset 0x2A gives "Maj G" in one row and "L Shift" in
	// another.
	const Case cases[] = {
	    {"fr_FR.UTF-8", 0x2A, "MAJ", "Maj G"},     // by offset, French
	    {"fr_FR.UTF-8", 0x33, ",", "Virgule"},     // by name, French
	    {"fr_FR.UTF-8", 0x1A, "[", "L Bracket"},   // no French name: the root one
	    {"en_US.UTF-8", 0x2A, "SHIFT", "L Shift"}, // English keyboard: root names only
	    {"en_US.UTF-8", 0x33, ",", "Comma"},
	};
	setenv("TALVO_LANGUAGE", "fr", 1);
	for (const Case& c : cases)
	{
		// Set before the platform is made and initialised, so that each row runs under its own
		// keyboard locale.
		setenv("LC_CTYPE", c.keyboardLocale, 1);
		auto fresh = Make(Wyt::EmbeddedStrings());
		ASSERT_EQ(fresh->Init(ModeGame), ErrorNone);
		FakeDevice keyboard;
		keyboard.objects[c.offset] = c.objectName;
		EXPECT_EQ(fresh->GetInputObjectName(&keyboard, c.offset), c.name) << c.keyboardLocale << " " << c.offset;
	}
}

TEST_F(NamesFixture, NameIdsAreUpperCased)
{
	// The id is a prefix for the device class followed by the object name in upper case. Here DIK
	// serves the keyboard, DIJ the gamepad and DIM the mouse. "échap" has to become "ÉCHAP", so
	// upper-casing must reach beyond ASCII.
	const std::string strings = "<r><s id=\"Title\">T</s><s id=\"DIK ÉCHAP\">Escape</s><s id=\"DIJ X AXIS\">Stick X</s>"
	                            "<s id=\"DIM BUTTON 0\">Left click</s></r>";
	auto fresh = Make(Bytes(strings));
	FakeDevice keyboard;
	keyboard.objects[0x01] = "échap";
	EXPECT_EQ(fresh->GetInputObjectName(&keyboard, 0x01), "Escape");
	FakeDevice gamepad;
	gamepad.type = 0x0115; // the sub-type above the class byte does not matter
	gamepad.objects[0x00] = "X Axis";
	EXPECT_EQ(fresh->GetInputObjectName(&gamepad, 0x00), "Stick X");
	FakeDevice mouse;
	mouse.type = InputDeviceMouse;
	mouse.objects[0x0C] = "Button 0";
	EXPECT_EQ(fresh->GetInputObjectName(&mouse, 0x0C), "Left click");
}

TEST_F(NamesFixture, CachePerDeviceClassUntilTheNextInit)
{
	ASSERT_EQ(platform->Init(ModeGame), ErrorNone);
	// All three devices use offset 0x0C, so a cache keyed by offset alone would return "MINUS" for
	// the mouse and the joystick.
	FakeDevice keyboard;
	keyboard.objects[0x0C] = "MINUS";
	FakeDevice mouse;
	mouse.type = InputDeviceMouse;
	mouse.objects[0x0C] = "Button 0";
	FakeDevice joystick;
	joystick.type = InputDeviceFlight;
	joystick.objects[0x0C] = "Slider";
	EXPECT_EQ(platform->GetInputObjectName(&keyboard, 0x0C), "MINUS");
	EXPECT_EQ(platform->GetInputObjectName(&mouse, 0x0C), "Button 0") << "same offset, another class";
	EXPECT_EQ(platform->GetInputObjectName(&joystick, 0x0C), "Slider");

	keyboard.objects[0x0C] = "renamed";
	// The unchanged count shows that the device is not even asked again, beyond the old name being
	// returned.
	const int queries = keyboard.objectQueries;
	EXPECT_EQ(platform->GetInputObjectName(&keyboard, 0x0C), "MINUS") << "resolved once";
	EXPECT_EQ(keyboard.objectQueries, queries);
	// This device has no objects of its own, so "MINUS" can only come from the entry cached for
	// the keyboard.
	FakeDevice driving; // counts as a keyboard
	driving.type = InputDeviceDriving;
	EXPECT_EQ(platform->GetInputObjectName(&driving, 0x0C), "MINUS");

	platform->UnInit();
	ASSERT_EQ(platform->Init(ModeGame), ErrorNone);
	EXPECT_EQ(platform->GetInputObjectName(&keyboard, 0x0C), "renamed") << "Init empties the cache";
}

TEST_F(NamesFixture, DevicesThatCannotAnswer)
{
	ASSERT_EQ(platform->Init(ModeGame), ErrorNone);
	EXPECT_EQ(platform->GetInputObjectName(nullptr, 0x1E), "???");
	FakeDevice mute;
	mute.knowsType = false;
	mute.objects[0x1E] = "A";
	EXPECT_EQ(platform->GetInputObjectName(&mute, 0x1E), "???");
	mute.knowsType = true;
	EXPECT_EQ(platform->GetInputObjectName(&mute, 0x1E), "A") << "an unknown type was not cached";

	FakeDevice empty;
	// An empty name counts as no name, even though the device reports success.
	empty.objects[0x10] = "";
	EXPECT_EQ(platform->GetInputObjectName(&empty, 0x10), "???");
	EXPECT_EQ(platform->GetInputObjectName(&empty, 0x123456), "???") << "a large offset";
}

} // namespace WindowHookTests
