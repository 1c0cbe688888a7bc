// The structure byte encoding: name forms, the component and element writers, the one-shot writers and sizes.
#include "gel/scripting/values/struct_encoding.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "values/struct_encoding_internal.h"

namespace Script
{

namespace encoding
{

namespace
{

// Room the writers ask for a tag and a name, whatever form the name then takes.
constexpr uint32_t kLongestTagAndName = 5;

// These limits are the number of elements an index of one or two bytes can reach: 0 to 255, and 0
// to 65535.
constexpr uint32_t kOneByteIndexLimit = 256;
constexpr uint32_t kTwoByteIndexLimit = 65536;

// A name as it will be written: the bits to merge into the tag, and the number that follows the
// tag. Zero bits mean that the full checksum follows.
struct SNameForm
{
	uint8_t tagBits = 0;
	uint32_t value = 0; // the index, or the checksum
};

// The global name table, or null when it is missing or holds no name words.
const CArray* NameTable(uint32_t global)
{
	const CSymbolTableEntry* entry = ResolveSymbol(global);
	if (entry == nullptr || entry->GetType() != ESymbolType::Array || entry->value.array == nullptr)
		return nullptr;
	// The search compares elements as checksums, so a table whose elements are not words is
	// treated like a missing one.
	const CArray* table = entry->value.array;
	return HoldingOf(table->GetType()) == EValueHolding::Word ? table : nullptr;
}

// The index of the name among the table's first `limit` elements, or -1.
int64_t FindInTable(uint32_t global, uint32_t name, uint32_t limit)
{
	const CArray* table = NameTable(global);
	if (table == nullptr)
		return -1;
	// The search stops at the limit because a later index would not fit the form; such a name
	// falls through to a longer form.
	const uint32_t count = table->GetSize() < limit ? table->GetSize() : limit;
	const UValue* words = table->GetData();
	for (uint32_t i = 0; i < count; ++i)
	{
		if (words[i].checksum == name)
			return i;
	}
	return -1;
}

// Tries the shortest form first. A name at index 7 of the one-byte table becomes the byte 07, one
// at index 300 of the two-byte table becomes 2C 01, and a name in neither keeps its four checksum
// bytes. The reader resolves an index through the same global tables, so the bytes only make sense
// while those tables keep their order.
SNameForm ChooseNameForm(uint32_t name)
{
	if (const int64_t index = FindInTable(kOneByteNameTable, name, kOneByteIndexLimit); index >= 0)
		return {kTagOneByteName, static_cast<uint32_t>(index)};
	if (const int64_t index = FindInTable(kTwoByteNameTable, name, kTwoByteIndexLimit); index >= 0)
		return {kTagTwoByteName, static_cast<uint32_t>(index)};
	return {0, name};
}

// Takes 2, 3 or 5 bytes and does not check the room itself; callers must have made sure of
// kLongestTagAndName bytes first.
void WriteTagAndName(EEncodingTag tag, uint32_t name, SOutput& output)
{
	const SNameForm form = ChooseNameForm(name);
	output.Byte(static_cast<uint8_t>(static_cast<uint8_t>(tag) | form.tagBits));
	if (form.tagBits == kTagOneByteName)
		output.Byte(static_cast<uint8_t>(form.value));
	else if (form.tagBits == kTagTwoByteName)
		output.U16(static_cast<uint16_t>(form.value));
	else
		output.U32(form.value);
}

uint64_t WideLength(const char16_t* text)
{
	uint64_t units = 0;
	while (text[units] != 0)
		++units;
	return units;
}

void WriteWide(const char16_t* text, uint64_t units, SOutput& output)
{
	// The loop runs up to and including `units` so that the terminator is written too: three
	// characters take four units, or 8 bytes.
	for (uint64_t i = 0; i <= units; ++i)
		output.U16(static_cast<uint16_t>(text[i]));
}

void WriteFloatBits(float value, SOutput& output)
{
	uint32_t bits = 0;
	std::memcpy(&bits, &value, sizeof(bits));
	output.U32(bits);
}

// The integer's short form and its payload size.
EEncodingTag IntegerForm(int32_t value, uint32_t* payload)
{
	// Picks the smallest payload that holds the value: 200 takes one unsigned byte, 300 two, -5
	// one signed byte, -200 two, and 70000 all four. Zero has a tag of its own and no payload.
	if (value == 0)
	{
		*payload = 0;
		return EEncodingTag::ZeroInteger;
	}
	if (value >= 1 && value <= 255)
	{
		*payload = 1;
		return EEncodingTag::UnsignedByte;
	}
	if (value >= 256 && value <= 65535)
	{
		*payload = 2;
		return EEncodingTag::Unsigned16;
	}
	if (value >= -128 && value <= -1)
	{
		*payload = 1;
		return EEncodingTag::SignedByte;
	}
	if (value >= -32768 && value <= -129)
	{
		*payload = 2;
		return EEncodingTag::Signed16;
	}
	*payload = 4;
	return EEncodingTag::Integer;
}

} // namespace

// Both the writer and the reader ask this to decide whether anything follows an array's header, so
// a change here alters the format on both sides at once.
bool HasElementBytes(ESymbolType type) { return IsWordType(type) || IsPlainDataType(type); }

bool WriteLeafComponent(const CComponent* component, SOutput& output)
{
	const UValue value = component->value;
	// The room is measured once, before anything is written, and each case compares it with the
	// longest name form. A zero integer with a one-byte name takes 2 bytes but is still refused
	// when fewer than 5 are left.
	const uint32_t left = output.Left();
	switch (component->GetType())
	{
	case ESymbolType::Integer:
	{
		uint32_t payload = 0;
		const EEncodingTag tag = IntegerForm(value.integer, &payload);
		if (kLongestTagAndName + payload > left)
			return false;
		WriteTagAndName(tag, component->name, output);
		// The casts keep the low bytes only: -5 is written as FB, and the SignedByte tag tells the
		// reader to extend the sign again.
		if (payload == 1)
			output.Byte(static_cast<uint8_t>(value.integer));
		else if (payload == 2)
			output.U16(static_cast<uint16_t>(value.integer));
		else if (payload == 4)
			output.U32(value.checksum);
		return true;
	}
	case ESymbolType::Float:
		// Values this close to zero lose their payload and read back as exactly 0.0, for instance
		// 0.00005. A NaN fails the comparison and keeps its bits.
		if (std::fabs(value.number) < 0.0001f)
		{
			if (left <= 4)
				return false;
			WriteTagAndName(EEncodingTag::ZeroFloat, component->name, output);
			return true;
		}
		if (left <= 8)
			return false;
		WriteTagAndName(EEncodingTag::Float, component->name, output);
		WriteFloatBits(value.number, output);
		return true;
	case ESymbolType::String:
	{
		// A null string is written as an empty one, so the difference between the two does not
		// survive a round trip.
		const char* text = value.string != nullptr ? value.string : "";
		const uint64_t length = std::strlen(text);
		// Five bytes for tag and name plus one for the terminator: "abc" needs 9. The sum is made
		// in 64 bits so that a huge length cannot wrap round.
		if (length + 6 > left)
			return false;
		WriteTagAndName(EEncodingTag::String, component->name, output);
		output.Bytes(text, static_cast<uint32_t>(length + 1));
		return true;
	}
	case ESymbolType::LocalString:
	{
		const char16_t* text = value.localString != nullptr ? value.localString : u"";
		const uint64_t units = WideLength(text);
		// Five bytes for tag and name plus two for each unit and for the terminator: two
		// characters need 11.
		if (2 * units + 7 > left)
			return false;
		WriteTagAndName(EEncodingTag::LocalString, component->name, output);
		WriteWide(text, units, output);
		return true;
	}
	case ESymbolType::Pair:
		// Two floats after the longest name make 13 bytes. A null pair has no encoded form, so it
		// fails the whole write.
		if (value.pair == nullptr || left < 13)
			return false;
		WriteTagAndName(EEncodingTag::Pair, component->name, output);
		WriteFloatBits(value.pair->x, output);
		WriteFloatBits(value.pair->y, output);
		return true;
	case ESymbolType::Vector:
		if (value.vector == nullptr || left < 17)
			return false;
		WriteTagAndName(EEncodingTag::Vector, component->name, output);
		WriteFloatBits(value.vector->x, output);
		WriteFloatBits(value.vector->y, output);
		WriteFloatBits(value.vector->z, output);
		return true;
	case ESymbolType::Script:
	case ESymbolType::Name:
	case ESymbolType::GlobalReference:
	{
		if (left < 9)
			return false;
		const bool reference = component->GetType() == ESymbolType::GlobalReference;
		WriteTagAndName(reference ? EEncodingTag::GlobalReference : EEncodingTag::Name, component->name, output);
		// The script itself is not encoded: its component goes out under the Name tag with a fixed
		// checksum, and therefore reads back as a name.
		output.U32(component->GetType() == ESymbolType::Script ? kEncodedScriptName : value.checksum);
		return true;
	}
	default:
		return false;
	}
}

bool WriteContainerTag(const CComponent* component, EEncodingTag tag, SOutput& output)
{
	if (output.Left() < kLongestTagAndName)
		return false;
	WriteTagAndName(tag, component->name, output);
	return true;
}

bool WriteArrayHeader(const CArray* array, SOutput& output)
{
	const uint32_t count = array != nullptr ? array->GetSize() : 0;
	if (count > kMaxEncodedElements || output.Left() < 3)
		return false;
	// A null array gets type code 0 and count 0, so the header is 3 bytes long in either case.
	output.Byte(array != nullptr ? static_cast<uint8_t>(array->GetType()) : 0);
	output.U16(static_cast<uint16_t>(count));
	return true;
}

// Elements carry no tag or name, as the array header gives their type once. Integers and floats
// are not shortened here: each takes four bytes, and small floats keep their exact bits.
bool WriteLeafElement(ESymbolType type, UValue value, SOutput& output)
{
	const uint32_t left = output.Left();
	switch (type)
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::Name:
	case ESymbolType::GlobalReference:
		if (left < 4)
			return false;
		output.U32(value.checksum);
		return true;
	case ESymbolType::String:
	{
		const char* text = value.string != nullptr ? value.string : "";
		const uint64_t length = std::strlen(text);
		if (length + 1 > left)
			return false;
		output.Bytes(text, static_cast<uint32_t>(length + 1));
		return true;
	}
	case ESymbolType::LocalString:
	{
		const char16_t* text = value.localString != nullptr ? value.localString : u"";
		const uint64_t units = WideLength(text);
		if (2 * units + 2 > left)
			return false;
		WriteWide(text, units, output);
		return true;
	}
	case ESymbolType::Pair:
		if (value.pair == nullptr || left < 8)
			return false;
		WriteFloatBits(value.pair->x, output);
		WriteFloatBits(value.pair->y, output);
		return true;
	case ESymbolType::Vector:
		if (value.vector == nullptr || left < 12)
			return false;
		WriteFloatBits(value.vector->x, output);
		WriteFloatBits(value.vector->y, output);
		WriteFloatBits(value.vector->z, output);
		return true;
	default:
		return false;
	}
}

} // namespace encoding

namespace
{

using encoding::SOutput;

bool WriteArrayBody(const CArray* array, SOutput& output, int depth);

// Writes the components in list order, going down into nested values before moving on. The
// callback sees a component before its bytes are written, including those of directly nested
// structures, but not those of structures inside arrays. A null structure is written like an empty
// one.
bool WriteStructureBody(const CStruct* structure, SOutput& output, int depth, EncodeCallback callback, void* user)
{
	if (depth > kMaxEncodedDepth)
		return false;
	for (const CComponent* component = structure != nullptr ? structure->GetHead() : nullptr; component != nullptr;
	     component = component->next)
	{
		if (callback != nullptr)
			callback(component, user);
		switch (component->GetType())
		{
		case ESymbolType::Structure:
			if (!encoding::WriteContainerTag(component, EEncodingTag::Structure, output) ||
			    !WriteStructureBody(component->value.structure, output, depth + 1, callback, user))
				return false;
			break;
		case ESymbolType::Array:
			if (!encoding::WriteContainerTag(component, EEncodingTag::Array, output) ||
			    !WriteArrayBody(component->value.array, output, depth + 1))
				return false;
			break;
		default:
			if (!encoding::WriteLeafComponent(component, output))
				return false;
			break;
		}
	}
	if (output.Left() < 1)
		return false;
	// A zero byte where the next tag would be ends the structure, so an empty structure takes
	// exactly one byte.
	output.Byte(0);
	return true;
}

bool WriteArrayBody(const CArray* array, SOutput& output, int depth)
{
	if (depth > kMaxEncodedDepth || !encoding::WriteArrayHeader(array, output))
		return false;
	const uint32_t count = array != nullptr ? array->GetSize() : 0;
	const ESymbolType type = array != nullptr ? array->GetType() : ESymbolType::None;
	// For element types without bytes the header is the whole encoding; the count is still kept
	// there.
	if (count == 0 || !encoding::HasElementBytes(type))
		return true;
	const UValue* slots = array->GetData();
	for (uint32_t i = 0; i < count; ++i)
	{
		bool written = false;
		if (type == ESymbolType::Structure)
			written = WriteStructureBody(slots[i].structure, output, depth + 1, nullptr, nullptr);
		else if (type == ESymbolType::Array)
			written = WriteArrayBody(slots[i].array, output, depth + 1);
		else
			written = encoding::WriteLeafElement(type, slots[i], output);
		if (!written)
			return false;
	}
	return true;
}

} // namespace

uint32_t WriteStructure(const CStruct* structure, uint8_t* out, uint32_t space, int, EncodeCallback callback,
                        void* user)
{
	if (out == nullptr)
		return 0;
	SOutput output{out, space, 0};
	// A return of 0 can only mean failure, since even an empty structure takes a byte. The buffer
	// may hold a partial encoding by then.
	return WriteStructureBody(structure, output, 1, callback, user) ? output.position : 0;
}

uint32_t WriteArray(const CArray* array, uint8_t* out, uint32_t space, int)
{
	if (out == nullptr)
		return 0;
	SOutput output{out, space, 0};
	return WriteArrayBody(array, output, 1) ? output.position : 0;
}

uint32_t GetEncodedSize(const CStruct* structure, uint32_t limit)
{
	// Running the real writer without a buffer keeps the size in step with what WriteStructure
	// produces. The limit acts as the room, so a structure that does not fit gives 0.
	SOutput output{nullptr, limit, 0};
	return WriteStructureBody(structure, output, 1, nullptr, nullptr) ? output.position : 0;
}

uint32_t GetEncodedArraySize(const CArray* array)
{
	// Measured with all the room there is, which gives the bytes the elements take.
	SOutput output{nullptr, std::numeric_limits<uint32_t>::max(), 0};
	// An empty or null array measures 3 bytes, so 0 stands for failure here too.
	return WriteArrayBody(array, output, 1) ? output.position : 0;
}

} // namespace Script
