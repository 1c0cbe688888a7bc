/*
 * Copies, frees and converts narrow and 16-bit strings, and manages one zero-filled string area.
 * Copies come from detail::AllocBottomUp and go back through FreeString or FreeLocalString,
 * according to their width. FreeString ignores pointers into the area, so a caller need not know
 * which kind it holds.
 */
#include "gel/scripting/values/script_strings.h"

#include <cstring>

#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "core/text.h"
#include "core/text_wide.h"
#include "values/values_internal.h"

namespace Script
{

namespace
{

// The area and its entry index; kept for the life of the process.
char* sStringArea = nullptr;
uint32_t* sStringAreaIndex = nullptr;

} // namespace

char* CopyString(const char* text)
{
	if (text == nullptr)
		return nullptr;
	const size_t bytes = std::strlen(text) + 1;
	char* copy = static_cast<char*>(detail::AllocBottomUp(bytes));
	std::memcpy(copy, text, bytes);
	return copy;
}

void FreeString(const char* text)
{
	if (text == nullptr || IsInStringArea(text))
		return;
	Mem::AlignedFree(const_cast<char*>(text));
}

char16_t* CopyLocalString(const char16_t* text)
{
	if (text == nullptr)
		return nullptr;
	// The length counts units, not bytes: three units take (3 + 1) * 2 = 8 bytes.
	const size_t bytes = (static_cast<size_t>(Text::WideLength(text)) + 1) * sizeof(char16_t);
	char16_t* copy = static_cast<char16_t*>(detail::AllocBottomUp(bytes));
	std::memcpy(copy, text, bytes);
	return copy;
}

void FreeLocalString(const char16_t* text)
{
	if (text != nullptr)
		Mem::AlignedFree(const_cast<char16_t*>(text));
}

bool ReserveStringArea()
{
	if (sStringArea != nullptr)
		return true;
	{
		const Mem::ScopedContext bottomUp;
		sStringArea = static_cast<char*>(Mem::AlignedCalloc(1, kStringAreaSize));
		sStringAreaIndex = static_cast<uint32_t*>(Mem::AlignedCalloc(kStringAreaEntries, sizeof(uint32_t)));
	}
	// Both blocks or neither: a half-made pair is released and cleared, so a later call tries
	// again instead of returning true early.
	if (sStringArea == nullptr || sStringAreaIndex == nullptr)
	{
		Mem::AlignedFree(sStringArea);
		Mem::AlignedFree(sStringAreaIndex);
		sStringArea = nullptr;
		sStringAreaIndex = nullptr;
		return false;
	}
	return true;
}

int GetStringAreaUsed() { return 0; }

int GetStringAreaSize() { return kStringAreaSize; }

const char* GetStringAreaStart() { return sStringArea; }

bool IsInStringArea(const void* text)
{
	if (sStringArea == nullptr || text == nullptr)
		return false;
	// Compared as integers, because ordering pointers into different blocks has no specified
	// result.
	const auto address = reinterpret_cast<uintptr_t>(text);
	const auto start = reinterpret_cast<uintptr_t>(sStringArea);
	return address >= start && address < start + kStringAreaSize;
}

char* ConvertToUtf8(const char16_t* text, char* buffer, size_t size)
{
	if (size == 0)
		return buffer;
	Text::WideToUtf8(text, buffer, size);
	return buffer;
}

char16_t* WidenString(const char* text, char16_t* buffer, size_t size)
{
	if (size == 0)
		return buffer;
	size_t count = 0;
	if (text != nullptr)
	{
		// Bytes are widened one by one, without UTF-8 decoding. The uint8_t cast keeps 0xE9 as
		// 0x00E9 where char is signed. A size of 4 takes three characters and the terminator; the
		// rest is cut.
		for (; text[count] != '\0' && count + 1 < size; ++count)
			buffer[count] = static_cast<char16_t>(static_cast<uint8_t>(text[count]));
	}
	buffer[count] = 0;
	return buffer;
}

char* NarrowToNewString(const char16_t* text)
{
	if (text == nullptr)
		return nullptr;
	const size_t length = static_cast<size_t>(Text::WideLength(text));
	char* copy = static_cast<char*>(detail::AllocBottomUp(length + 1));
	// Only the low byte of each unit survives, so 0x0141 becomes 0x41.
	for (size_t i = 0; i < length; ++i)
		copy[i] = static_cast<char>(text[i] & 0xFF);
	copy[length] = '\0';
	return copy;
}

} // namespace Script
