/*
 * Walks packed script data through bounds checks and, when it is given an image, builds native
 * records in the image's block. ReadRecords takes the top-level records in file order and hands
 * values that lie outside the record to ReadData, which recurses through structures, components
 * and arrays. Stored offsets are compared with the running read position rather than followed, so
 * reading only moves forward. The first failure stays in m_error while false passes up the call
 * chain. Allocate advances the same counter with or without an image, so a measuring run yields
 * the block size that the building run needs.
 */
#include "loading/qb_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/byte_reader.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"

namespace Script
{

namespace
{

// Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16. The sum is 64-bit, so an offset
// near the 32-bit limit cannot wrap to a small one that would pass the bounds checks.
constexpr uint64_t AlignUp4(uint64_t offset) { return (offset + 3) & ~uint64_t(3); }

// Whether a record's value lies elsewhere in the file; 32-bit words are kept in the record.
bool HasData(ESymbolType type) { return !IsWordType(type); }

// Record flags: file bits 7, 6 and 5 are the entry's bits 0, 1 and 2.
uint8_t EntryFlags(uint8_t stored)
{
	// For a stored 0xA0, bits 7 and 5 are set, which gives 1 | 4 = 5. The lower five file bits are
	// dropped.
	return static_cast<uint8_t>(((stored >> 7) & 1u) | (((stored >> 6) & 1u) << 1) | (((stored >> 5) & 1u) << 2));
}

} // namespace

const char* DescribeQbError(EQbError error)
{
	switch (error)
	{
	case EQbError::None:
		return "no fault";
	case EQbError::TooShort:
		return "shorter than the 28-byte header";
	case EQbError::BadEndOffset:
		return "end offset before the first record or past the end of the file";
	case EQbError::Truncated:
		return "a record or value reaches past the end offset";
	case EQbError::UnknownType:
		return "a value type that script files do not hold";
	case EQbError::Misplaced:
		return "an offset that does not point where the value's data lies";
	case EQbError::Unterminated:
		return "a text without its terminator";
	case EQbError::TooDeep:
		return "structures and arrays nested too deeply";
	case EQbError::OutOfMemory:
		return "no memory for the file's records";
	case EQbError::AlreadyLinked:
		return "the buffer is linked already";
	case EQbError::NotAvailable:
		return "no file source for script files";
	case EQbError::NotFound:
		return "the file could not be read";
	}
	return "unknown fault";
}

uint64_t QbImageExtent(std::span<const uint8_t> header)
{
	Core::CByteReader reader(header);
	// A short header gives 0, the same result as a header that declares 0. Otherwise the declared
	// end offset is returned as it stands, without comparing it with a file size.
	if (!reader.Has(kQbHeaderSize))
		return 0;
	reader.Seek(kQbEndOffsetField);
	return reader.ReadU32BE();
}

std::string FormatQbError(const char* fileName, const SQbError& error)
{
	char text[320];
	int length = std::snprintf(text, sizeof(text), "bad script file %s: %s at offset 0x%x",
	                           fileName != nullptr ? fileName : "(unnamed)", DescribeQbError(error.code), error.offset);
	// snprintf returns the length the whole text would have had, so a long file name can give 320
	// or more. The suffix is then left out, because text + length would lie outside the buffer.
	if (length > 0 && static_cast<size_t>(length) < sizeof(text))
	{
		// The meaning of detail depends on the code: a type code, the offset that was expected, or
		// the size the header declares.
		if (error.code == EQbError::UnknownType)
			std::snprintf(text + length, sizeof(text) - length, " (type %u)", error.detail);
		else if (error.code == EQbError::Misplaced)
			std::snprintf(text + length, sizeof(text) - length, " (expected 0x%x)", error.detail);
		else if (error.code == EQbError::BadEndOffset)
			std::snprintf(text + length, sizeof(text) - length, " (the header declares %u bytes; the file holds %u)",
			              error.detail, error.imageSize);
	}
	return text;
}

SQbError CheckPackedStructure(std::span<const uint8_t> bytes, uint32_t offset, std::endian order)
{
	// The null image makes this a measuring run: nothing is built, and the error is the whole
	// result. The offset counts from the start of bytes.
	CQbBuilder reader(bytes, order, nullptr);
	return reader.ReadStructureAt(offset);
}

CQbBuilder::CQbBuilder(std::span<const uint8_t> bytes, std::endian order, CQbImage* image)
    : m_bytes(bytes), m_bigEndian(order == std::endian::big), m_image(image)
{
}

// Reads without a bounds check, so the caller must have passed Fits for both bytes. The bytes 12
// 34 give 0x1234 in big-endian data and 0x3412 in little-endian data.
uint16_t CQbBuilder::U16(uint64_t offset) const
{
	const uint16_t hi = m_bytes[offset];
	const uint16_t lo = m_bytes[offset + 1];
	return m_bigEndian ? static_cast<uint16_t>(hi << 8 | lo) : static_cast<uint16_t>(lo << 8 | hi);
}

uint32_t CQbBuilder::U32(uint64_t offset) const
{
	uint32_t word = 0;
	for (int i = 0; i < 4; ++i)
	{
		// The most significant byte has to be shifted in first, so little-endian data is read from
		// index 3 down to 0.
		const int index = m_bigEndian ? i : 3 - i;
		word = (word << 8) | m_bytes[offset + index];
	}
	return word;
}

ESymbolType CQbBuilder::TypeOfByte(uint8_t stored, bool* marker) const
{
	// The byte order also moves the marker bit: it is the top bit in big-endian data and the
	// lowest bit in little-endian data. Type 10 with its marker set is stored as 0x8A in the first
	// case and as 0x15 in the second.
	if (m_bigEndian)
	{
		*marker = (stored & 0x80u) != 0;
		return static_cast<ESymbolType>(stored & 0x7Fu);
	}
	*marker = (stored & 1u) != 0;
	return static_cast<ESymbolType>(stored >> 1);
}

void* CQbBuilder::Allocate(size_t size, size_t alignment)
{
	// The mask works only for an alignment that is a power of two. With 13 bytes used, a request
	// for 8 bytes aligned to 8 gets offset 16 and leaves m_used at 24. Only the offset is aligned,
	// so the block itself must start at a suitably aligned address.
	const size_t offset = (m_used + alignment - 1) & ~(alignment - 1);
	// The counter moves before the image is tested, because a measuring run has to count the same
	// bytes as the build.
	m_used = offset + size;
	if (m_image == nullptr)
		return nullptr;
	if (m_used > m_image->m_blockSize)
		return nullptr; // never reached: the block was measured on the same path
	return m_image->m_block + offset;
}

template <typename T> T* CQbBuilder::Make()
{
	void* place = Allocate(sizeof(T), alignof(T));
	// The global form: the pooled classes' own operator new hides placement new.
	return place != nullptr ? ::new (place) T() : nullptr;
}

bool CQbBuilder::Fail(EQbError code, uint64_t offset, uint32_t detail)
{
	// Only the first fault is kept, so a later one on the way out cannot hide where the data first
	// went wrong. The result is false so that callers can return the call directly.
	if (!m_error)
		m_error = {code, static_cast<uint32_t>(offset), detail};
	return false;
}

bool CQbBuilder::Expect(uint32_t found, uint64_t expected, uint64_t offset)
{
	// The comparison is made in 64 bits, so an expected offset beyond the 32-bit range cannot
	// match by losing its upper half.
	return found == expected || Fail(EQbError::Misplaced, offset, static_cast<uint32_t>(expected));
}

SQbError CQbBuilder::ReadRecords()
{
	uint64_t position = kQbHeaderSize;
	// Data that ends exactly after a record or its padded value ends the loop cleanly; a few bytes
	// left over are reported as a truncated record.
	while (position < m_bytes.size() && !m_error)
	{
		if (!Fits(position, kQbRecordSize))
		{
			Fail(EQbError::Truncated, position);
			break;
		}
		const uint8_t typeCode = U8(position + 2);
		if (!IsQbValueType(typeCode))
		{
			Fail(EQbError::UnknownType, position + 2, typeCode);
			break;
		}
		const auto type = static_cast<ESymbolType>(typeCode);
		const uint32_t word = U32(position + 12);
		const uint64_t data = position + kQbRecordSize;
		// For a word type this is already the final value. For the others ReadData replaces it
		// with a pointer into the block, but only while building.
		UValue value = UValue::FromChecksum(word);
		uint64_t end = data;
		if (HasData(type))
		{
			// The stored offset must name the byte right after the record. This keeps records from
			// sharing data or leading the reader backwards.
			if (!Expect(word, data, position + 12))
				break;
			if (!ReadData(type, data, 1, true, &value, &end))
				break;
		}
		// The entry is allocated after its value, and both runs must keep that order for the block
		// offsets to agree. While measuring, Make returns null, so m_image is not touched.
		if (CSymbolTableEntry* entry = Make<CSymbolTableEntry>())
		{
			// The entry and its value lie in the image whatever the file's flag says: destroying it must not
			// free them.
			entry->flags = EntryFlags(U8(position + 1)) | CSymbolTableEntry::kFlagInImage;
			entry->type = typeCode;
			entry->name = U32(position + 4);
			entry->source = U32(position + 8);
			entry->value = value;
			m_image->m_records.push_back(entry);
		}
		// A word record ends at its own header; with other types the next record starts after the
		// padded value.
		position = end;
	}
	return m_error;
}

SQbError CQbBuilder::ReadStructureAt(uint32_t offset)
{
	CStruct* structure = nullptr;
	uint64_t end = 0;
	ReadStructure(offset, 1, &structure, &end);
	return m_error;
}

bool CQbBuilder::ReadData(ESymbolType type, uint64_t data, int depth, bool padText, UValue* value, uint64_t* end)
{
	// On success *end is the first offset after the value. The value is set only while building,
	// and word types end in the default case because they have no data of their own.
	switch (type)
	{
	case ESymbolType::String:
		return ReadText(data, padText, value, end);
	case ESymbolType::LocalString:
		return ReadLocalText(data, padText, value, end);
	case ESymbolType::Pair:
	{
		if (!Fits(data, 12))
			return Fail(EQbError::Truncated, data);
		if (CPair* pair = Make<CPair>())
		{
			pair->marker = U8(data + 1);
			// The word is put into native order first and its bits are then taken as a float. A
			// numeric conversion would turn the bits 0x3F800000 into a huge number instead of 1.0.
			pair->x = std::bit_cast<float>(U32(data + 4));
			pair->y = std::bit_cast<float>(U32(data + 8));
			value->pair = pair;
		}
		*end = data + 12;
		return true;
	}
	case ESymbolType::Vector:
	{
		if (!Fits(data, 16))
			return Fail(EQbError::Truncated, data);
		if (CVector* vector = Make<CVector>())
		{
			vector->marker = U8(data + 1);
			vector->x = std::bit_cast<float>(U32(data + 4));
			vector->y = std::bit_cast<float>(U32(data + 8));
			vector->z = std::bit_cast<float>(U32(data + 12));
			value->vector = vector;
		}
		*end = data + 16;
		return true;
	}
	case ESymbolType::Script:
		return ReadScriptPayload(data, value, end);
	case ESymbolType::Structure:
	{
		CStruct* structure = nullptr;
		// The depth is passed on unchanged because ReadComponent and ReadArray have already added
		// one for the nested value.
		if (!ReadStructure(data, depth, &structure, end))
			return false;
		value->structure = structure;
		return true;
	}
	case ESymbolType::Array:
	{
		CArray* array = nullptr;
		if (!ReadArray(data, depth, &array, end))
			return false;
		value->array = array;
		return true;
	}
	default:
		return Fail(EQbError::UnknownType, data, static_cast<uint32_t>(type));
	}
}

bool CQbBuilder::ReadText(uint64_t data, bool padText, UValue* value, uint64_t* end)
{
	// This also proves that data is not past the end, so the subtraction in the search below
	// cannot wrap.
	if (!Fits(data, 1))
		return Fail(EQbError::Truncated, data);
	const void* terminator = std::memchr(m_bytes.data() + data, 0, m_bytes.size() - data);
	if (terminator == nullptr)
		return Fail(EQbError::Unterminated, data);
	// The length counts the terminator. The text "abcd" at offset 100 has length 5 and ends at
	// 105, or at 108 when padded; the padding must lie inside the data too, but it is not copied.
	const size_t length = static_cast<const uint8_t*>(terminator) - (m_bytes.data() + data) + 1;
	*end = padText ? AlignUp4(data + length) : data + length;
	if (*end > m_bytes.size())
		return Fail(EQbError::Truncated, data);
	if (auto* text = static_cast<char*>(Allocate(length, 1)))
	{
		std::memcpy(text, m_bytes.data() + data, length);
		value->string = text;
	}
	return true;
}

bool CQbBuilder::ReadLocalText(uint64_t data, bool padText, UValue* value, uint64_t* end)
{
	uint64_t units = 0;
	for (;; ++units)
	{
		// The text has no stored length, so each 16-bit unit is checked before it is read. Running
		// out of data means that the terminator is absent.
		if (!Fits(data + units * 2, 2))
			return Fail(EQbError::Unterminated, data);
		if (U16(data + units * 2) == 0)
			break;
	}
	// Counts the terminator, which is copied with the text.
	++units;
	*end = padText ? AlignUp4(data + units * 2) : data + units * 2;
	if (*end > m_bytes.size())
		return Fail(EQbError::Truncated, data);
	if (auto* text = static_cast<char16_t*>(Allocate(units * sizeof(char16_t), alignof(char16_t))))
	{
		// The units are copied one at a time because each may need its bytes swapped.
		for (uint64_t i = 0; i < units; ++i)
			text[i] = static_cast<char16_t>(U16(data + i * 2));
		value->localString = text;
	}
	return true;
}

bool CQbBuilder::ReadScriptPayload(uint64_t data, UValue* value, uint64_t* end)
{
	if (!Fits(data, 12))
		return Fail(EQbError::Truncated, data);
	// The third header word counts the bytes after the 12-byte header. With data at 100 and 5
	// stored bytes, the payload ends at 117 and the next item starts at 120.
	const uint32_t stored = U32(data + 8);
	if (!Fits(data + 12, stored) || AlignUp4(data + 12 + stored) > m_bytes.size())
		return Fail(EQbError::Truncated, data + 8);
	*end = AlignUp4(data + 12 + stored);
	if (auto* payload = static_cast<uint8_t*>(Allocate(12 + size_t(stored), 8)))
	{
		// The three header words are written in native order, while the bytes behind them are
		// copied as they are. The symbol table later reads the first word directly from this
		// payload.
		const uint32_t header[3] = {U32(data), U32(data + 4), stored};
		std::memcpy(payload, header, sizeof(header));
		std::memcpy(payload + 12, m_bytes.data() + data + 12, stored);
		value->script = payload;
	}
	return true;
}

bool CQbBuilder::ReadStructure(uint64_t offset, int depth, CStruct** out, uint64_t* end)
{
	// The limit bounds the recursion, so deeply nested data cannot exhaust the call stack.
	if (depth > kQbMaxDepth)
		return Fail(EQbError::TooDeep, offset);
	if (!Fits(offset, kQbStructureSize))
		return Fail(EQbError::Truncated, offset);
	CStruct* structure = Make<CStruct>();
	if (structure != nullptr)
	{
		structure->SetEmbedded(true);
		m_image->m_structures.push_back(structure);
	}
	const uint32_t first = U32(offset + 4);
	uint64_t position = offset + kQbStructureSize;
	// A zero offset means an empty structure; any other must point right behind the structure's
	// header.
	if (first != 0 && !Expect(first, position, offset + 4))
		return false;
	CComponent* head = nullptr;
	CComponent* last = nullptr;
	// Each component starts where the data of the one before ended, and its next offset must say
	// the same. The position grows with each step, so a chain cannot loop.
	for (uint32_t next = first; next != 0;)
	{
		CComponent* component = nullptr;
		const uint64_t at = position;
		if (!ReadComponent(at, depth, &component, &position, &next))
			return false;
		if (next != 0 && !Expect(next, position, at + 12))
			return false;
		if (component != nullptr)
		{
			if (last != nullptr)
				last->next = component;
			else
				head = component;
			last = component;
		}
	}
	if (structure != nullptr && head != nullptr)
	{
		// Adding the head to the empty structure cannot replace anything; the rest of the chain is put back.
		CComponent* second = head->next;
		structure->AddComponent(head);
		head->next = second;
	}
	*out = structure;
	*end = position;
	return true;
}

bool CQbBuilder::ReadComponent(uint64_t offset, int depth, CComponent** out, uint64_t* end, uint32_t* next)
{
	if (!Fits(offset, kQbComponentSize))
		return Fail(EQbError::Truncated, offset);
	bool marker = false;
	const ESymbolType type = TypeOfByte(U8(offset + 1), &marker);
	if (!IsQbValueType(static_cast<uint8_t>(type)))
		return Fail(EQbError::UnknownType, offset + 1, static_cast<uint32_t>(type));
	const uint16_t size = U16(offset + 2);
	const uint32_t word = U32(offset + 8);
	const uint64_t data = offset + kQbComponentSize;
	*next = U32(offset + 12);
	UValue value = UValue::FromChecksum(word);
	uint16_t scriptSize = 0;
	*end = data;
	// A script inside a structure has no 12-byte header: its length is the component's own size
	// field and its bytes are copied unchanged. That is why it does not go through ReadData.
	if (type == ESymbolType::Script)
	{
		if (!Expect(word, data, offset + 8))
			return false;
		if (!Fits(data, size) || AlignUp4(data + size) > m_bytes.size())
			return Fail(EQbError::Truncated, offset + 2);
		*end = AlignUp4(data + size);
		scriptSize = size;
		if (auto* tokens = static_cast<uint8_t*>(Allocate(size, 8)))
		{
			std::memcpy(tokens, m_bytes.data() + data, size);
			value.script = tokens;
		}
	}
	else if (HasData(type))
	{
		if (!Expect(word, data, offset + 8))
			return false;
		if (!ReadData(type, data, depth + 1, true, &value, end))
			return false;
	}
	CComponent* component = Make<CComponent>();
	if (component != nullptr)
	{
		// The native type byte keeps the marker in the lowest bit whatever the file's order, so a
		// big-endian 0x8A becomes 0x15.
		component->typeByte = static_cast<uint8_t>(static_cast<uint8_t>(type) << 1 | (marker ? 1u : 0u));
		// Stays zero for types other than scripts; the size stored in the file is not carried over
		// for them.
		component->size = scriptSize;
		component->name = U32(offset + 4);
		component->value = value;
	}
	*out = component;
	return true;
}

bool CQbBuilder::ReadArray(uint64_t offset, int depth, CArray** out, uint64_t* end)
{
	if (depth > kQbMaxDepth)
		return Fail(EQbError::TooDeep, offset);
	if (!Fits(offset, kQbArraySize))
		return Fail(EQbError::Truncated, offset);
	const uint8_t typeCode = U8(offset + 2);
	const uint32_t count = U32(offset + 4);
	const uint32_t word = U32(offset + 8);
	CArray* array = Make<CArray>();
	*out = array;
	*end = offset + kQbArraySize;
	// An empty array is accepted before its element type is looked at, and it keeps its freshly
	// constructed state.
	if (count == 0)
		return true;
	if (!IsQbElementType(typeCode))
		return Fail(EQbError::UnknownType, offset + 2, typeCode);
	const auto type = static_cast<ESymbolType>(typeCode);

	// With one element the header's value word is its slot; with more, the table after the header.
	uint64_t table = offset + 8;
	uint64_t data = offset + kQbArraySize;
	if (count > 1)
	{
		if (!Expect(word, data, offset + 8))
			return false;
		table = data;
		// The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32
		// bits and pass the check.
		if (!Fits(table, uint64_t(count) * 4))
			return Fail(EQbError::Truncated, offset + 4);
		// With 3 elements the table takes 12 bytes, so the first element's data starts 12 bytes
		// after the header.
		data = table + uint64_t(count) * 4;
	}
	if (array != nullptr)
	{
		// A measuring run has no array and skips this step, so running out of memory here can show
		// up only while building.
		if (!array->SetSizeAndType(count, type))
			return Fail(EQbError::OutOfMemory, offset);
		m_image->m_arrays.push_back(array);
	}
	const bool isText = type == ESymbolType::String || type == ESymbolType::LocalString;
	for (uint64_t index = 0; index < count; ++index)
	{
		const uint32_t slot = U32(table + index * 4);
		UValue value = UValue::FromChecksum(slot);
		if (HasData(type))
		{
			// Element data must follow in index order without gaps: each slot has to equal the end
			// of the element before it.
			if (!Expect(slot, data, table + index * 4))
				return false;
			// The variable data goes in as this element's start and comes back as its end, ready
			// for the next slot.
			if (!ReadData(type, data, depth + 1, false, &value, &data))
				return false;
		}
		if (array != nullptr)
			array->GetData()[index] = value;
	}
	*end = isText ? AlignUp4(data) : std::max(data, *end);
	// Texts in an array are padded once, after the last: "ab" and "c" from offset 200 end at 203
	// and 205, and the array ends at 208. That final rounding can pass the end of the data, so it
	// is checked here.
	if (*end > m_bytes.size())
		return Fail(EQbError::Truncated, offset);
	return true;
}

} // namespace Script
