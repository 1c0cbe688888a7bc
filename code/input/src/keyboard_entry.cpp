/*
 * Edits text fields from key messages and moves the focus between them. KeyHook passes a message
 * to the active handler, which offers it to the focused field first; what the field refuses can
 * still move the focus or finish the form. A handler registers itself with the entry when built
 * and signs off when destroyed. Fields are held by bare pointer, so one must be removed before it
 * is destroyed.
 */
#include "input/keyboard_entry.h"

#include <algorithm>
#include <cstring>

namespace Kbd
{

namespace
{

bool IsKeyMessage(unsigned message)
{
	return message == kKeyDown || message == kKeyUp || message == kSysKeyDown || message == kSysKeyUp;
}

struct ShiftedPair
{
	uint32_t virtualKey;
	char plain;
	char shifted;
};

// The US layout's punctuation keys.
constexpr ShiftedPair kPunctuation[] = {
    {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'},  {0xBD, '-', '_'}, {0xBE, '.', '>'},  {0xBF, '/', '?'},
    {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'},
};

// Indexed by the digit: shift and 2 give '@'.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

} // namespace

// Returns 0 for a key with no character. Tab, Return and Escape do come back as control
// characters, and it is up to the field's filter to refuse them.
int CharacterOfKey(uint32_t virtualKey, uint32_t modifiers)
{
	const bool shift = (modifiers & kShift) != 0;
	if (virtualKey >= 'A' && virtualKey <= 'Z')
	{
		// Shift and caps lock cancel out, so both together give lower case. Caps lock has no
		// effect on the other keys.
		const bool upper = shift != ((modifiers & kCapsLock) != 0);
		return static_cast<int>(upper ? virtualKey : virtualKey - 'A' + 'a');
	}
	if (virtualKey >= '0' && virtualKey <= '9')
		return shift ? kShiftedDigits[virtualKey - '0'] : static_cast<int>(virtualKey);
	if (virtualKey >= 0x60 && virtualKey <= 0x69)
		return static_cast<int>(virtualKey - 0x60 + '0');
	switch (virtualKey)
	{
	case 0x20:
		return ' ';
	case kVkBack:
		return 0x08;
	case kVkTab:
		return '\t';
	case kVkReturn:
		return '\r';
	case kVkEscape:
		return 0x1B;
	case 0x6A:
		return '*';
	case 0x6B:
		return '+';
	case 0x6D:
		return '-';
	case 0x6E:
		return '.';
	case 0x6F:
		return '/';
	default:
		break;
	}
	for (const ShiftedPair& pair : kPunctuation)
	{
		if (pair.virtualKey == virtualKey)
			return shift ? pair.shifted : pair.plain;
	}
	return 0;
}

// Refuses Tab, Return and Escape, which leaves them to the handler for moving the focus and
// finishing.
bool PrintableFilter(int character) { return character >= 32 && character <= 126; }

// The extra byte keeps room for the terminator, and a negative maxLength counts as 0. A longer
// initial text is cut, and the cursor starts at its end.
TextField::TextField(CharFilter filter, const char* initial, int maxLength, bool upperCase, Inp::IInputClock& clock)
    : m_filter(filter), m_text(static_cast<size_t>(std::max(maxLength, 0)) + 1, '\0'),
      m_maxLength(std::max(maxLength, 0)), m_upperCase(upperCase), m_created(clock.RealTimeMs()), m_clock(clock)
{
	if (initial != nullptr)
	{
		const size_t length = strnlen(initial, static_cast<size_t>(m_maxLength));
		std::memcpy(m_text.data(), initial, length);
		m_length = static_cast<int>(length);
		m_cursor = m_length;
	}
}

void TextField::Clear()
{
	std::fill(m_text.begin(), m_text.end(), '\0');
	m_length = 0;
	m_cursor = 0;
}

// Returns true when the message is taken, which also keeps it from the handler's own keys. Only a
// plain key-down changes anything; the matching key-up is taken without effect.
bool TextField::HandleKey(const KeyMessage& key)
{
	if (!IsKeyMessage(key.message))
		return false;
	// The key that opened the form must not type into it.
	if (m_clock.RealTimeMs() - m_created < kGuardMs)
		return true;
	const bool down = key.message == kKeyDown;
	char* text = m_text.data();
	switch (key.virtualKey)
	{
	case kVkBack:
		if (down && m_cursor > 0)
		{
			// The count includes the terminator: with "abc" and the cursor at 2, two bytes move
			// down and leave "ac".
			std::memmove(text + m_cursor - 1, text + m_cursor, static_cast<size_t>(m_length - m_cursor + 1));
			--m_cursor;
			--m_length;
		}
		return true;
	case kVkDelete:
		if (down && m_cursor < m_length)
		{
			std::memmove(text + m_cursor, text + m_cursor + 1, static_cast<size_t>(m_length - m_cursor));
			--m_length;
		}
		return true;
	case kVkLeft:
		if (down && m_cursor > 0)
			--m_cursor;
		return true;
	case kVkRight:
		if (down && m_cursor < m_length)
			++m_cursor;
		return true;
	default:
		break;
	}
	int character = CharacterOfKey(key.virtualKey, key.modifiers);
	if (character == 0)
		return false;
	// Upper-casing comes first, so the filter judges the character that would be stored.
	if (m_upperCase && character >= 'a' && character <= 'z')
		character = character - 'a' + 'A';
	if (m_filter != nullptr && !m_filter(character))
		return false;
	// A full field drops the character; the message still counts as taken.
	if (down && m_length < m_maxLength)
	{
		std::memmove(text + m_cursor + 1, text + m_cursor, static_cast<size_t>(m_length - m_cursor + 1));
		text[m_cursor] = static_cast<char>(character);
		++m_cursor;
		++m_length;
	}
	return true;
}

KeyboardStringHandler::KeyboardStringHandler(CKeyboardEntry& entry) : m_entry(entry) { m_entry.m_active = this; }

KeyboardStringHandler::~KeyboardStringHandler()
{
	// A handler that a newer one has replaced must not switch the newer one off.
	if (m_entry.m_active == this)
	{
		m_entry.m_active = nullptr;
		m_entry.m_textEntryActive = false;
	}
}

void KeyboardStringHandler::AddField(TextField* field)
{
	if (field == nullptr)
		return;
	// Adding a field again moves it to the end instead of listing it twice. With several fields
	// the first empty one gets the focus, and failing that the first.
	m_fields.erase(std::remove(m_fields.begin(), m_fields.end(), field), m_fields.end());
	m_fields.push_back(field);
	m_focus = 0;
	if (m_fields.size() > 1)
	{
		const auto empty =
		    std::find_if(m_fields.begin(), m_fields.end(), [](const TextField* f) { return f->GetLength() == 0; });
		if (empty != m_fields.end())
			m_focus = static_cast<size_t>(empty - m_fields.begin());
	}
	if (m_entry.m_active == this)
		m_entry.m_textEntryActive = true;
}

void KeyboardStringHandler::RemoveField(TextField* field)
{
	// The field after the removed one inherits the focus, remembered by pointer because erasing
	// shifts the indices. Removing the last field in the list while it has the focus leaves none
	// focused, with m_focus equal to the size.
	TextField* focused = GetFocusedField();
	if (focused == field)
		focused = m_focus + 1 < m_fields.size() ? m_fields[m_focus + 1] : nullptr;
	m_fields.erase(std::remove(m_fields.begin(), m_fields.end(), field), m_fields.end());
	const auto at = std::find(m_fields.begin(), m_fields.end(), focused);
	m_focus = focused != nullptr && at != m_fields.end() ? static_cast<size_t>(at - m_fields.begin()) : m_fields.size();
	if (m_fields.empty() && m_entry.m_active == this)
		m_entry.m_textEntryActive = false;
}

TextField* KeyboardStringHandler::GetFocusedField() const
{
	return m_focus < m_fields.size() ? m_fields[m_focus] : nullptr;
}

void KeyboardStringHandler::MoveFocus(bool backwards)
{
	const size_t count = m_fields.size();
	if (count == 0)
		return;
	m_focus = backwards ? (m_focus == 0 ? count - 1 : m_focus - 1) : (m_focus + 1 >= count ? 0 : m_focus + 1);
}

bool KeyboardStringHandler::HandleKey(const KeyMessage& key)
{
	TextField* field = GetFocusedField();
	if (field == nullptr)
		return false;
	if (field->HandleKey(key))
	{
		OnFieldChanged(field);
		return true;
	}
	if (!IsKeyMessage(key.message))
		return false;
	// Moving the focus and finishing wait for the key's release, but its key-down is taken as
	// well.
	const bool up = key.message == kKeyUp;
	const bool anyUp = up || key.message == kSysKeyUp;
	switch (key.virtualKey)
	{
	case kVkTab:
	case kVkUp:
	case kVkDown:
		if (up)
		{
			const bool backwards =
			    key.virtualKey == kVkUp || (key.virtualKey == kVkTab && (key.modifiers & kShift) != 0);
			MoveFocus(backwards);
			// Reports the field that had the focus before the move.
			OnFieldChanged(field);
		}
		return true;
	case kVkReturn:
		if (up)
			OnFinished(1);
		return true;
	case kVkEscape:
		if (up)
			OnFinished(0);
		return true;
	case kVkF10:
		// Windows sends F10 as a system key, so both kinds of release count.
		if (anyUp)
			OnFinished(2);
		return true;
	case kVkF11:
		if (anyUp)
			OnFinished(3);
		return true;
	default:
		return false;
	}
}

bool CKeyboardEntry::KeyHook(const KeyMessage& key)
{
	// Caps lock is noted even when no handler is active or the message is passed over because of
	// Control or Alt.
	m_capsLock = (key.modifiers & kCapsLock) != 0;
	if (m_active == nullptr || (key.modifiers & (kControl | kAlt)) != 0)
		return false;
	return m_active->HandleKey(key);
}

int ReadKeyBuffer() { return 0; }

void FlushKeyBuffer() {}

} // namespace Kbd
