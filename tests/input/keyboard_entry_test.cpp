// Keyboard text entry: fields, focus, finish codes and the key hook.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/controller_state.h"
#include "input/keyboard_entry.h"

namespace KeyboardEntryTests
{

// Both times come from one counter, so a test can step past the guard time whichever of them a
// field reads.
class CManualClock final : public Inp::IInputClock
{
public:
	uint32_t GameTimeMs() override { return static_cast<uint32_t>(ms); }
	uint64_t RealTimeMs() override { return ms; }
	uint64_t ms = 5000;
};

// Logs the callbacks in the order they arrive. Constructing a form makes it the keyboard's active
// handler and destroying it ends that, so the keyboard entry must outlive it. Fields are added by
// address and stay the test's own.
class CForm final : public Kbd::KeyboardStringHandler
{
public:
	explicit CForm(Kbd::CKeyboardEntry& entry) : KeyboardStringHandler(entry) {}
	void OnFieldChanged(Kbd::TextField* field) override { changed.push_back(field); }
	void OnFinished(int code) override { finished.push_back(code); }

	std::vector<Kbd::TextField*> changed;
	std::vector<int> finished;
};

Kbd::KeyMessage Key(unsigned message, uint32_t virtualKey, uint32_t modifiers = 0)
{
	return Kbd::KeyMessage{message, virtualKey, modifiers};
}

// Down and up, as a key press sends them; true when both were handled.
bool Press(Kbd::CKeyboardEntry& keyboard, uint32_t virtualKey, uint32_t modifiers = 0)
{
	// Both results are stored before they are combined; joining the calls with && would skip the
	// release whenever the press was not handled.
	const bool down = keyboard.KeyHook(Key(Kbd::kKeyDown, virtualKey, modifiers));
	const bool up = keyboard.KeyHook(Key(Kbd::kKeyUp, virtualKey, modifiers));
	return down && up;
}

TEST(KeyboardEntry, TypingAndEditing)
{
	Kbd::CKeyboardEntry keyboard;
	CManualClock clock;
	CForm form(keyboard);
	Kbd::TextField field(&Kbd::PrintableFilter, "ab", 4, false, clock);
	form.AddField(&field);
	// Fields ignore keys for their first 250 ms, so the clock is moved past that before typing.
	clock.ms += Kbd::TextField::kGuardMs;

	struct Step
	{
		const char* what;
		uint32_t key;
		uint32_t modifiers;
		bool handled;
		const char* text;
		int cursor;
	};
	// The steps build on each other. From "abcD" with the cursor at 4, left moves it to 3,
	// backspace takes the c before it and delete takes the D after it, which leaves "ab" with the
	// cursor at 2.
	const Step steps[] = {
	    {"a letter", 'C', 0, true, "abc", 3},
	    {"Shift gives the capital", 'D', Kbd::kShift, true, "abcD", 4},
	    {"a full field drops it but takes the key", 'E', 0, true, "abcD", 4},
	    {"left", 0x25, 0, true, "abcD", 3},
	    {"backspace", 0x08, 0, true, "abD", 2},
	    {"delete", 0x2E, 0, true, "ab", 2},
	    {"Shift+1", '1', Kbd::kShift, true, "ab!", 3},
	    {"right at the end", 0x27, 0, true, "ab!", 3},
	    {"Caps Lock", 'Q', Kbd::kCapsLock, true, "ab!Q", 4},
	    {"Ctrl+V is never handled", 'V', Kbd::kControl, false, "ab!Q", 4},
	    {"Alt+key is never handled", 'X', Kbd::kAlt, false, "ab!Q", 4},
	    {"a key that types nothing", 0x70, 0, false, "ab!Q", 4},
	};
	for (const Step& step : steps)
	{
		EXPECT_EQ(Press(keyboard, step.key, step.modifiers), step.handled) << step.what;
		EXPECT_STREQ(field.GetText(), step.text) << step.what;
		EXPECT_EQ(field.GetCursor(), step.cursor) << step.what;
	}
	// The field is declared after the form and so is destroyed before it; it is taken out while
	// both still exist.
	form.RemoveField(&field);
}

TEST(KeyboardEntry, TheFirst250MsAreIgnored)
{
	Kbd::CKeyboardEntry keyboard;
	CManualClock clock;
	CForm form(keyboard);
	Kbd::TextField first(&Kbd::PrintableFilter, "", 8, false, clock);
	Kbd::TextField second(&Kbd::PrintableFilter, "", 8, false, clock);
	form.AddField(&first);
	form.AddField(&second);
	// One millisecond short of the guard: keys are reported as handled but neither type nor move
	// the focus. The next millisecond ends it.
	clock.ms += 249;
	EXPECT_TRUE(Press(keyboard, 'A')) << "taken";
	EXPECT_TRUE(Press(keyboard, 0x09)) << "Tab included";
	EXPECT_STREQ(first.GetText(), "");
	EXPECT_EQ(form.GetFocusedField(), &first);
	EXPECT_TRUE(form.finished.empty());
	clock.ms += 1;
	EXPECT_TRUE(Press(keyboard, 'A'));
	EXPECT_STREQ(first.GetText(), "a");
	form.RemoveField(&first);
	form.RemoveField(&second);
}

TEST(KeyboardEntry, FocusAndFinishCodes)
{
	Kbd::CKeyboardEntry keyboard;
	CManualClock clock;
	CForm form(keyboard);
	// The fourth argument makes a field type capitals, which is checked further down with an
	// unshifted Z. This field starts filled, so it loses the focus once an empty one joins.
	Kbd::TextField name(&Kbd::PrintableFilter, "player", 8, true, clock);
	Kbd::TextField password(&Kbd::PrintableFilter, "", 8, false, clock);
	Kbd::TextField code(&Kbd::PrintableFilter, "", 8, false, clock);
	form.AddField(&name);
	EXPECT_EQ(form.GetFocusedField(), &name) << "the only field";
	form.AddField(&password);
	form.AddField(&code);
	EXPECT_EQ(form.GetFocusedField(), &password) << "the first empty field";
	EXPECT_TRUE(keyboard.IsTextEntryActive());
	clock.ms += Kbd::TextField::kGuardMs;

	struct Step
	{
		const char* what;
		uint32_t key;
		uint32_t modifiers;
		Kbd::TextField* focus;
	};
	// The ring is name, password, code, and the walk starts at password. Tab and Down go forward,
	// Shift+Tab and Up go back.
	const Step steps[] = {
	    {"Tab", 0x09, 0, &code},
	    {"Tab on the last wraps", 0x09, 0, &name},
	    {"Shift+Tab on the first wraps", 0x09, Kbd::kShift, &code},
	    {"Up", 0x26, 0, &password},
	    {"Down", 0x28, 0, &code},
	};
	for (const Step& step : steps)
	{
		// The press is taken but must not move the focus, which is why the focus is compared
		// between the two messages.
		EXPECT_TRUE(keyboard.KeyHook(Key(Kbd::kKeyDown, step.key, step.modifiers)));
		EXPECT_NE(form.GetFocusedField(), step.focus) << step.what << ": moves on the release";
		EXPECT_TRUE(keyboard.KeyHook(Key(Kbd::kKeyUp, step.key, step.modifiers)));
		EXPECT_EQ(form.GetFocusedField(), step.focus) << step.what;
	}

	// Upper-case fields type capitals.
	form.RemoveField(&code);
	EXPECT_EQ(form.GetFocusedField(), nullptr) << "the focus moved past the last";
	form.AddField(&code);
	ASSERT_EQ(form.GetFocusedField(), &password) << "the first empty field again";
	// One step back from password reaches name, the field that types capitals.
	Press(keyboard, 0x09, Kbd::kShift);
	ASSERT_EQ(form.GetFocusedField(), &name);
	Kbd::TextField* const before = form.GetFocusedField();
	// Emptied first, so that the text afterwards is just the typed letter.
	name.Clear();
	Press(keyboard, 'Z');
	EXPECT_STREQ(name.GetText(), "Z");
	EXPECT_EQ(form.changed.back(), before);

	struct Finish
	{
		unsigned message;
		uint32_t key;
		std::vector<int> codes;
	};
	// A finish code is sent on the release: 1 for Enter, 0 for Escape, 2 for F10 and 3 for F11.
	// The presses are handled as well but send nothing. Windows reports F10 through the system key
	// messages, hence that kind in its row.
	const Finish finishes[] = {
	    {Kbd::kKeyUp, 0x0D, {1}},    {Kbd::kKeyDown, 0x0D, {}}, {Kbd::kKeyUp, 0x1B, {0}},
	    {Kbd::kSysKeyUp, 0x79, {2}}, {Kbd::kKeyUp, 0x7A, {3}},  {Kbd::kSysKeyDown, 0x7A, {}},
	};
	for (const Finish& finish : finishes)
	{
		form.finished.clear();
		EXPECT_TRUE(keyboard.KeyHook(Key(finish.message, finish.key))) << finish.key;
		EXPECT_EQ(form.finished, finish.codes) << finish.key;
	}
	EXPECT_FALSE(keyboard.KeyHook(Key(0x0102, 'a'))) << "typed-character messages are not key messages";

	form.RemoveField(&name);
	form.RemoveField(&password);
	form.RemoveField(&code);
	// The form is still the active handler here; without a field, text entry is off all the same.
	EXPECT_FALSE(keyboard.IsTextEntryActive());
	EXPECT_FALSE(Press(keyboard, 'A')) << "no focused field";
}

TEST(KeyboardEntry, OneFieldKeepsTheFocusAndTheHandlerEnds)
{
	Kbd::CKeyboardEntry keyboard;
	CManualClock clock;
	Kbd::TextField field(&Kbd::PrintableFilter, "abcdefghij", 4, false, clock);
	EXPECT_STREQ(field.GetText(), "abcd") << "the initial text is cut to the length";
	{
		// The inner scope ends the form while the keyboard and the field live on, so the checks
		// after it see a keyboard without a handler.
		CForm form(keyboard);
		EXPECT_EQ(keyboard.GetActiveHandler(), &form);
		form.AddField(&field);
		clock.ms += Kbd::TextField::kGuardMs;
		// With a single field, the next and the previous field are both the field itself.
		Press(keyboard, 0x09);
		EXPECT_EQ(form.GetFocusedField(), &field);
		Press(keyboard, 0x09, Kbd::kShift);
		EXPECT_EQ(form.GetFocusedField(), &field);
	}
	EXPECT_EQ(keyboard.GetActiveHandler(), nullptr);
	EXPECT_FALSE(keyboard.IsTextEntryActive());
	EXPECT_FALSE(Press(keyboard, 'A')) << "no handler";
	EXPECT_EQ(Kbd::ReadKeyBuffer(), 0);
}

TEST(KeyboardEntry, CharactersOfKeys)
{
	struct Case
	{
		uint32_t key;
		uint32_t modifiers;
		int character;
	};
	// Shift and Caps Lock cancel out on letters. Digits and punctuation follow the US layout, so
	// Shift+7 is '&'. 0x65 is the keypad's 5, and keys that type nothing, such as F1 or Shift
	// itself, give 0.
	const Case cases[] = {
	    {'A', 0, 'a'},
	    {'A', Kbd::kShift, 'A'},
	    {'A', Kbd::kShift | Kbd::kCapsLock, 'a'},
	    {'7', 0, '7'},
	    {'7', Kbd::kShift, '&'},
	    {0xBD, Kbd::kShift, '_'},
	    {0xDE, 0, '\''},
	    {0x20, 0, ' '},
	    {0x65, 0, '5'},
	    {0x09, 0, '\t'},
	    {0x70, 0, 0},
	    {0x10, Kbd::kShift, 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Kbd::CharacterOfKey(c.key, c.modifiers), c.character) << c.key << " " << c.modifiers;
}

} // namespace KeyboardEntryTests
