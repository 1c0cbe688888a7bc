// The control codes of the bindings and the keyboard guitar's key table.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>

#include "input/sio_manager.h"

namespace SIO
{

namespace
{

// The names are string literals, so pointers to them stay valid for the whole run.
struct KeyRow
{
	const char* name;
	uint8_t keyCode;
};

// Codes 200-343 in order: the DirectInput keyboard constants' names in
// character-code order, F1-F15 in numeric order, with each key's keyboard
// code. Order-dependent: a key's control code is 200 plus its row.
constexpr KeyRow kKeys[] = {
    {"0", 0x0B},          {"1", 0x02},           {"2", 0x03},           {"3", 0x04},           {"4", 0x05},
    {"5", 0x06},          {"6", 0x07},           {"7", 0x08},           {"8", 0x09},           {"9", 0x0A},
    {"A", 0x1E},          {"ABNT_C1", 0x73},     {"ABNT_C2", 0x7E},     {"ADD", 0x4E},         {"APOSTROPHE", 0x28},
    {"APPS", 0xDD},       {"AT", 0x91},          {"AX", 0x96},          {"B", 0x30},           {"BACK", 0x0E},
    {"BACKSLASH", 0x2B},  {"C", 0x2E},           {"CALCULATOR", 0xA1},  {"CAPITAL", 0x3A},     {"COLON", 0x92},
    {"COMMA", 0x33},      {"CONVERT", 0x79},     {"D", 0x20},           {"DECIMAL", 0x53},     {"DELETE", 0xD3},
    {"DIVIDE", 0xB5},     {"DOWN", 0xD0},        {"E", 0x12},           {"END", 0xCF},         {"EQUALS", 0x0D},
    {"ESCAPE", 0x01},     {"F", 0x21},           {"F1", 0x3B},          {"F2", 0x3C},          {"F3", 0x3D},
    {"F4", 0x3E},         {"F5", 0x3F},          {"F6", 0x40},          {"F7", 0x41},          {"F8", 0x42},
    {"F9", 0x43},         {"F10", 0x44},         {"F11", 0x57},         {"F12", 0x58},         {"F13", 0x64},
    {"F14", 0x65},        {"F15", 0x66},         {"G", 0x22},           {"GRAVE", 0x29},       {"H", 0x23},
    {"HOME", 0xC7},       {"I", 0x17},           {"INSERT", 0xD2},      {"J", 0x24},           {"K", 0x25},
    {"KANA", 0x70},       {"KANJI", 0x94},       {"L", 0x26},           {"LBRACKET", 0x1A},    {"LCONTROL", 0x1D},
    {"LEFT", 0xCB},       {"LMENU", 0x38},       {"LSHIFT", 0x2A},      {"LWIN", 0xDB},        {"M", 0x32},
    {"MAIL", 0xEC},       {"MEDIASELECT", 0xED}, {"MEDIASTOP", 0xA4},   {"MINUS", 0x0C},       {"MULTIPLY", 0x37},
    {"MUTE", 0xA0},       {"MYCOMPUTER", 0xEB},  {"N", 0x31},           {"NEXT", 0xD1},        {"NEXTTRACK", 0x99},
    {"NOCONVERT", 0x7B},  {"NUMLOCK", 0x45},     {"NUMPAD0", 0x52},     {"NUMPAD1", 0x4F},     {"NUMPAD2", 0x50},
    {"NUMPAD3", 0x51},    {"NUMPAD4", 0x4B},     {"NUMPAD5", 0x4C},     {"NUMPAD6", 0x4D},     {"NUMPAD7", 0x47},
    {"NUMPAD8", 0x48},    {"NUMPAD9", 0x49},     {"NUMPADCOMMA", 0xB3}, {"NUMPADENTER", 0x9C}, {"NUMPADEQUALS", 0x8D},
    {"O", 0x18},          {"OEM_102", 0x56},     {"P", 0x19},           {"PAUSE", 0xC5},       {"PERIOD", 0x34},
    {"PLAYPAUSE", 0xA2},  {"POWER", 0xDE},       {"PREVTRACK", 0x90},   {"PRIOR", 0xC9},       {"Q", 0x10},
    {"R", 0x13},          {"RBRACKET", 0x1B},    {"RCONTROL", 0x9D},    {"RETURN", 0x1C},      {"RIGHT", 0xCD},
    {"RMENU", 0xB8},      {"RSHIFT", 0x36},      {"RWIN", 0xDC},        {"S", 0x1F},           {"SCROLL", 0x46},
    {"SEMICOLON", 0x27},  {"SLASH", 0x35},       {"SLEEP", 0xDF},       {"SPACE", 0x39},       {"STOP", 0x95},
    {"SUBTRACT", 0x4A},   {"SYSRQ", 0xB7},       {"T", 0x14},           {"TAB", 0x0F},         {"U", 0x16},
    {"UNDERLINE", 0x93},  {"UNLABELED", 0x97},   {"UP", 0xC8},          {"V", 0x2F},           {"VOLUMEDOWN", 0xAE},
    {"VOLUMEUP", 0xB0},   {"W", 0x11},           {"WAKE", 0xE3},        {"WEBBACK", 0xEA},     {"WEBFAVORITES", 0xE6},
    {"WEBFORWARD", 0xE9}, {"WEBHOME", 0xB2},     {"WEBREFRESH", 0xE7},  {"WEBSEARCH", 0xE5},   {"WEBSTOP", 0xE8},
    {"X", 0x2D},          {"Y", 0x15},           {"YEN", 0x7D},         {"Z", 0x2C},
};

// 343 - 200 + 1 = 144 rows. This catches a missing or extra row but not two swapped ones, which
// would silently change what saved bindings mean.
static_assert(std::size(kKeys) == kLastKeyCode - kFirstKeyCode + 1);

// Tested on a key's or mouse button's state byte; the other bits are ignored.
constexpr uint8_t kDown = 0x80;

} // namespace

// Positions are actions 0-12. The two sets differ only at actions 5, 9 and 10: this one uses mouse
// buttons (402, 400, 401), the second uses the keys SPACE, SLASH and RSHIFT (318, 316, 311).
const BindingRow kDefaultBindings1 = {328, 221, 340, 343, 267, 402, 999, 219, 235, 400, 401, 999, 310};
const BindingRow kDefaultBindings2 = {328, 221, 340, 343, 267, 318, 999, 219, 235, 316, 311, 999, 310};

uint8_t KeyCodeOfControl(int code)
{
	// For example, 267 is row 67, LSHIFT, which gives 0x2A. The range test comes first because the
	// code is used directly as an array index.
	return code >= kFirstKeyCode && code <= kLastKeyCode ? kKeys[code - kFirstKeyCode].keyCode : 0;
}

const char* KeyNameOfControl(int code)
{
	// Callers must be ready for null, which mouse and pad codes give too.
	return code >= kFirstKeyCode && code <= kLastKeyCode ? kKeys[code - kFirstKeyCode].name : nullptr;
}

bool IsKeyboardBindingCode(int code)
{
	// Refuses the pad codes from 500 up and the not-set-up marker 998. Mouse codes 408-410 pass
	// although IsControlDown never reports them as down.
	return (code >= kFirstKeyCode && code <= kLastKeyCode) ||
	       (code >= kFirstMouseButtonCode && code <= kLastMouseCode) || code == kUnbound;
}

bool IsControlDown(int code, const std::array<uint8_t, 256>& keys, const std::array<uint8_t, 8>& mouseButtons)
{
	// The state array is indexed by keyboard code, not by control code: 221 is C, so the byte read
	// is keys[0x2E].
	if (code >= kFirstKeyCode && code <= kLastKeyCode)
		return (keys[KeyCodeOfControl(code)] & kDown) != 0;
	if (code >= kFirstMouseButtonCode && code <= kLastMouseButtonCode)
		return (mouseButtons[static_cast<size_t>(code - kFirstMouseButtonCode)] & kDown) != 0;
	// Mouse axes, the wheel, pad codes and the 998 and 999 markers all end here, so callers can
	// pass a row entry without checking it first.
	return false;
}

std::string FormatBindingRow(const BindingRow& row)
{
	std::string text;
	for (int32_t entry : row)
	{
		// The space follows the last entry as well, keeping the text in the saved format.
		text += std::to_string(entry);
		text += ' ';
	}
	return text;
}

int ReadBindingRow(std::string_view text, BindingRow& row)
{
	const char* cursor = text.data();
	const char* end = text.data() + text.size();
	int read = 0;
	// Entries are references, so each number lands in the caller's row at once. With "12 abc",
	// action 0 becomes 12, the other twelve stay as they were and the result is 1.
	for (int32_t& entry : row)
	{
		// std::from_chars skips no leading white space and accepts no plus sign, so both are
		// stepped over here; it handles a minus sign itself.
		while (cursor != end && std::isspace(static_cast<unsigned char>(*cursor)))
			++cursor;
		if (cursor != end && *cursor == '+')
			++cursor;
		int32_t value = 0;
		const std::from_chars_result number = std::from_chars(cursor, end, value);
		// Empty text, a non-number and a value too large for 32 bits all stop here, before the
		// entry is written.
		if (number.ec != std::errc())
			break;
		entry = value;
		// Parsing resumes right after the last digit, and text beyond the thirteenth number is
		// never looked at.
		cursor = number.ptr;
		++read;
	}
	return read;
}

int KeyboardModeNumber(bool focusPause, int32_t pauseAllSetting, bool frontEndPaused, int32_t pausedSetting)
{
	// This test wins over the front end's pause: with focus pause off and a pause-all setting of
	// 0, the result is 1 even if the game is paused and the paused setting is 1.
	if (!focusPause && pauseAllSetting != 1)
		return 1;
	if (frontEndPaused)
		return pausedSetting != 1 ? 1 : 0;
	return 2;
}

CBindingTable::CBindingTable() { Reset(); }

void CBindingTable::Reset()
{
	for (BindingRow& row : m_rows)
	{
		// Every entry gets the marker first, then the last is overwritten with 0, so a row that is
		// not set up must be recognised by one of its first twelve entries.
		row.fill(kRowNotSetUp);
		row[kActionCount - 1] = 0;
	}
}

BindingRow* CBindingTable::GetRow(int device)
{
	// The negative test must precede the cast, which would turn -1 into a huge index. The pointer
	// leads into the table itself, so writes through it change the live bindings and it is valid
	// only while the table exists.
	return device >= 0 && device < kDeviceCount ? &m_rows[static_cast<size_t>(device)] : nullptr;
}

const BindingRow* CBindingTable::GetRow(int device) const
{
	// Keeps the same range rule as the writable version, for callers that only read.
	return device >= 0 && device < kDeviceCount ? &m_rows[static_cast<size_t>(device)] : nullptr;
}

// The system keyboard's instance GUID {6F1D2B61-D5A0-11CF-BFC7-444553540000}
// as Data1, Data2, Data3 and the eight bytes of Data4.
const char* BindingsKey() { return "6f1d2b61d5a011cfbfc7444553540000"; }

} // namespace SIO
