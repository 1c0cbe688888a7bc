// Texts held by script values, the string area, and the rotating buffers that text conversions hand out.
//
// A string value owns a heap copy of its text made in the bottom-up heap context. The string area is a block
// reserved at start-up whose texts are never freed; nothing places texts in it, but a pointer into it is still
// recognised and left alone by FreeString.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Script
{

// A copy of the text (length + 1 bytes); null text gives null.
char* CopyString(const char* text);
// Nothing for null or a text inside the string area; otherwise the copy is freed.
void FreeString(const char* text);
// A copy of the 16-bit text with its terminator; null gives null.
char16_t* CopyLocalString(const char16_t* text);
void FreeLocalString(const char16_t* text);

inline constexpr int kStringAreaSize = 10000;
inline constexpr int kStringAreaEntries = 7000;

// Reserves the string area (once; later calls do nothing). False when its memory cannot be had.
bool ReserveStringArea();
int GetStringAreaUsed();
int GetStringAreaSize();
// The area's first byte, or null before it is reserved.
const char* GetStringAreaStart();
bool IsInStringArea(const void* text);

// Text conversions into a caller's buffer of `size` units; each cuts what does not fit and always terminates
// (a size of 0 writes nothing). Null text converts as empty.
//
// UTF-16 to UTF-8, cut at a character boundary; invalid units end the text.
char* ConvertToUtf8(const char16_t* text, char* buffer, size_t size);
// Each byte becomes one 16-bit unit.
char16_t* WidenString(const char* text, char16_t* buffer, size_t size);

// A new string holding each unit's low byte; null gives null.
char* NarrowToNewString(const char16_t* text);

// A set of `Count` buffers of `Length` units handed out in turn: the caller of a conversion gets the next one and
// must copy the text before the same set has been used `Count` more times. Main thread only.
template <typename Unit, int Count, int Length> class CRotatingText
{
public:
	static constexpr int kCount = Count;
	static constexpr int kLength = Length;

	Unit* Next()
	{
		Unit* buffer = m_buffers[m_next];
		m_next = (m_next + 1) % Count;
		return buffer;
	}

private:
	Unit m_buffers[Count][Length] = {};
	int m_next = 0;
};

} // namespace Script
