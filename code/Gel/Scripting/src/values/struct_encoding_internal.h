// The pieces of the structure byte encoding that the one-shot writer and the stream writer share, so that both
// make the same bytes and fail in the same cases.
#pragma once

#include <cstdint>
#include <cstring>

#include "gel/scripting/values/struct_encoding.h"
#include "gel/scripting/values/value_types.h"

namespace Script::encoding
{

// Where encoded bytes go: with `out` null the bytes are only counted (for measuring). Writers check the room with
// Left() before they write.
struct SOutput
{
	uint8_t* out = nullptr;
	uint32_t space = 0;
	uint32_t position = 0;

	uint32_t Left() const { return space - position; }
	void Byte(uint8_t value)
	{
		if (out != nullptr)
			out[position] = value;
		++position;
	}
	void U16(uint16_t value)
	{
		Byte(static_cast<uint8_t>(value));
		Byte(static_cast<uint8_t>(value >> 8));
	}
	void U32(uint32_t value)
	{
		for (int shift = 0; shift < 32; shift += 8)
			Byte(static_cast<uint8_t>(value >> shift));
	}
	void Bytes(const void* data, uint32_t size)
	{
		if (out != nullptr && size != 0)
			std::memcpy(out + position, data, size);
		position += size;
	}
};

// The most an array can hold in the encoding (its count is 16 bits).
inline constexpr uint32_t kMaxEncodedElements = 0xFFFF;

// Whether array elements of the type have bytes in the encoding.
bool HasElementBytes(ESymbolType type);

// A component that holds no structure or array: tag, name and payload. False when it does not fit (the room is
// checked for the longest name form) or the type has no encoded form.
bool WriteLeafComponent(const CComponent* component, SOutput& output);
// The tag and name of a structure or array component (5 bytes of room needed).
bool WriteContainerTag(const CComponent* component, EEncodingTag tag, SOutput& output);
// Element type and count (3 bytes of room needed); false for more than 65,535 elements. A null array is empty.
bool WriteArrayHeader(const CArray* array, SOutput& output);
// One element that is no structure or array; false when it does not fit or cannot be written.
bool WriteLeafElement(ESymbolType type, UValue value, SOutput& output);

} // namespace Script::encoding
