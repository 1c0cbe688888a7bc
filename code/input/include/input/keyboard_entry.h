// Kbd: text typed on the PC keyboard into text fields.
//
// A KeyboardStringHandler owns a list of text fields (not their memory) and,
// while it exists, is the active handler of its keyboard entry
// (CKeyboardEntry, one per set of PC input devices: SIO::Manager owns the
// program's): the window's key hook (CKeyboardEntry::KeyHook) hands it every
// key message first. It edits the focused field, moves the
// focus with Tab, Shift+Tab and the Up and Down arrows (on the key's
// release), and reports Return (1), Escape (0), F10 (2) and F11 (3) to its
// subclass through OnFinished. While the active handler has fields, text
// entry is active and the keyboard-and-mouse device does not read the
// keyboard as a guitar.
//
// A field ignores (but takes) every key message in the first 250 ms after it
// is made, so the key that opened a form does not type into it. Characters
// come from the key's virtual key, Shift and Caps Lock as on a US layout.
//
// Main thread only (the key hook runs inside the window's message pump).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/controller_state.h"

namespace Kbd
{

// Key messages, numbered as on Windows.
inline constexpr unsigned kKeyDown = 0x0100;
inline constexpr unsigned kKeyUp = 0x0101;
inline constexpr unsigned kSysKeyDown = 0x0104;
inline constexpr unsigned kSysKeyUp = 0x0105;

// Modifier bits of a key message.
enum Modifier : uint32_t
{
	kShift = 1u << 0,
	kControl = 1u << 1,
	kAlt = 1u << 2,
	kCapsLock = 1u << 3,
};

// Windows virtual keys the handler knows.
enum VirtualKey : uint32_t
{
	kVkBack = 0x08,
	kVkTab = 0x09,
	kVkReturn = 0x0D,
	kVkEscape = 0x1B,
	kVkLeft = 0x25,
	kVkUp = 0x26,
	kVkRight = 0x27,
	kVkDown = 0x28,
	kVkDelete = 0x2E,
	kVkF10 = 0x79,
	kVkF11 = 0x7A,
};

struct KeyMessage
{
	unsigned message = 0;
	uint32_t virtualKey = 0;
	uint32_t modifiers = 0;
};

// The one character a key types (as Windows' ToAscii on a US layout); 0 for
// a key that types none.
int CharacterOfKey(uint32_t virtualKey, uint32_t modifiers);

// Accepts or rejects a typed character.
using CharFilter = bool (*)(int character);

// Printable ASCII (32-126).
bool PrintableFilter(int character);

class TextField
{
public:
	static constexpr uint64_t kGuardMs = 250;

	// At most maxLength characters of `initial`; the cursor at the end.
	TextField(CharFilter filter, const char* initial, int maxLength, bool upperCase,
	          Inp::IInputClock& clock = Inp::SystemInputClock());

	void Clear();
	// True when the field takes the message.
	bool HandleKey(const KeyMessage& key);

	const char* GetText() const { return m_text.data(); }
	int GetLength() const { return m_length; }
	int GetCursor() const { return m_cursor; }
	int GetMaxLength() const { return m_maxLength; }

private:
	CharFilter m_filter;
	// maxLength + 1 bytes, NUL-terminated.
	std::vector<char> m_text;
	int m_maxLength;
	int m_length = 0;
	int m_cursor = 0;
	bool m_upperCase;
	uint64_t m_created;
	Inp::IInputClock& m_clock;
};

class KeyboardStringHandler;

// Which handler has the keyboard, whether text entry is active, and Caps
// Lock's state as the last key message said.
class CKeyboardEntry
{
public:
	CKeyboardEntry() = default;
	CKeyboardEntry(const CKeyboardEntry&) = delete;
	CKeyboardEntry& operator=(const CKeyboardEntry&) = delete;

	// The active handler (the last made that still exists), or null.
	KeyboardStringHandler* GetActiveHandler() const { return m_active; }
	// Text entry is active: the active handler has fields.
	bool IsTextEntryActive() const { return m_textEntryActive; }
	// The window's key hook: true when the active handler handled the
	// message. Ctrl and Alt combinations are never handled.
	bool KeyHook(const KeyMessage& key);
	bool IsCapsLockOn() const { return m_capsLock; }

private:
	friend class KeyboardStringHandler;

	KeyboardStringHandler* m_active = nullptr;
	bool m_textEntryActive = false;
	bool m_capsLock = false;
};

class KeyboardStringHandler
{
public:
	// Becomes the entry's active handler; the entry must outlive it.
	explicit KeyboardStringHandler(CKeyboardEntry& entry);
	// Stops being the active handler (when it is) and ends text entry.
	virtual ~KeyboardStringHandler();
	KeyboardStringHandler(const KeyboardStringHandler&) = delete;
	KeyboardStringHandler& operator=(const KeyboardStringHandler&) = delete;

	// Lists the field at the end (once) and focuses the only field, else the
	// first empty one, else the first.
	void AddField(TextField* field);
	// Moves a focus on the field to the next and removes it from the list.
	void RemoveField(TextField* field);
	// Null when no field has the focus.
	TextField* GetFocusedField() const;

	// The key hook's work; true when the message is handled.
	bool HandleKey(const KeyMessage& key);

	virtual void OnFieldChanged(TextField*) {}
	// 1 Return, 0 Escape, 2 F10, 3 F11.
	virtual void OnFinished(int code) = 0;

private:
	void MoveFocus(bool backwards);

	CKeyboardEntry& m_entry;
	std::vector<TextField*> m_fields;
	// An index into m_fields; m_fields.size() when none.
	size_t m_focus = 0;
};

// The typed-key buffer of the console game task: nothing fills it here.
int ReadKeyBuffer();
void FlushKeyBuffer();

} // namespace Kbd
