// The checking reader of packed script data, shared by the script-file loader and the binder.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gel/scripting/loading/qb_file.h"
#include "gel/scripting/values/value_types.h"

namespace Script
{

class CArray;
class CComponent;
class CQbImage;
class CStruct;

// Reads packed data through bounds checks. Run once without an image, it only checks the data and measures the
// block its native records need; run again with an image whose block has that size, it builds the records there.
// Both runs take the same path, so a build never meets data that the check has not accepted.
class CQbBuilder
{
public:
	// `bytes` ends where reading must stop (an image's end offset).
	CQbBuilder(std::span<const uint8_t> bytes, std::endian order, CQbImage* image);

	// The records from the header's end to the end of `bytes`.
	SQbError ReadRecords();
	SQbError ReadStructureAt(uint32_t offset);

	size_t BlockBytes() const { return m_used; }

private:
	bool Fits(uint64_t offset, uint64_t length) const
	{
		return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
	}
	uint8_t U8(uint64_t offset) const { return m_bytes[offset]; }
	uint16_t U16(uint64_t offset) const;
	uint32_t U32(uint64_t offset) const;
	ESymbolType TypeOfByte(uint8_t stored, bool* marker) const;

	// Space in the block (null while measuring).
	void* Allocate(size_t size, size_t alignment);
	template <typename T> T* Make();

	bool Fail(EQbError code, uint64_t offset, uint32_t detail = 0);
	bool Expect(uint32_t found, uint64_t expected, uint64_t offset);

	// The value of `type` whose data starts at `data` (checked against the value word `word` by the caller);
	// `padText`: a text's end is padded to 4 (not inside arrays, whose texts are padded once together).
	bool ReadData(ESymbolType type, uint64_t data, int depth, bool padText, UValue* value, uint64_t* end);
	bool ReadText(uint64_t data, bool padText, UValue* value, uint64_t* end);
	bool ReadLocalText(uint64_t data, bool padText, UValue* value, uint64_t* end);
	bool ReadScriptPayload(uint64_t data, UValue* value, uint64_t* end);
	bool ReadStructure(uint64_t offset, int depth, CStruct** out, uint64_t* end);
	bool ReadComponent(uint64_t offset, int depth, CComponent** out, uint64_t* end, uint32_t* next);
	bool ReadArray(uint64_t offset, int depth, CArray** out, uint64_t* end);

	std::span<const uint8_t> m_bytes;
	bool m_bigEndian;
	CQbImage* m_image;
	size_t m_used = 0;
	SQbError m_error;
};

} // namespace Script
