// The structure byte encoding: the bounded readers of structures and arrays.
#include <bit>
#include <cstring>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "values/struct_encoding_internal.h"

namespace Script
{

namespace
{

// The input of one top-level read: the byte cursor, and the error that its first refusal fills in.
struct SInput
{
	Core::CByteReader bytes;
	SEncodingError* error;

	// True while every read so far has succeeded; otherwise reports `what` at the offset where the reads stopped.
	bool Check(const char* what)
	{
		// One check can cover several reads in a row, because a failed read leaves the cursor
		// failed.
		if (!bytes.Failed())
			return true;
		Report(what);
		return false;
	}
	// Refuses, at the current offset, something that has been read whole.
	bool Refuse(const char* what)
	{
		// The cursor is failed before reporting, because Report takes its offset from the failure.
		bytes.Fail();
		Report(what);
		return false;
	}

private:
	void Report(const char* what)
	{
		// The first report wins, so outer levels cannot overwrite the innermost cause while the
		// recursion unwinds. It also means that `what` has to be null when a read starts, or the
		// earlier error stays in place.
		if (error != nullptr && error->what == nullptr)
		{
			error->offset = bytes.FailureOffset();
			error->what = what;
		}
	}
};

// Does not check the read; the caller must do so before it uses the value.
float ReadFloat(Core::CByteReader& bytes) { return std::bit_cast<float>(bytes.ReadU32LE()); }

// A zero-terminated text inside the input; the cursor moves past the terminator.
bool ReadText(SInput& input, const char** out)
{
	// The result points into the input and is not a copy, so it is valid only as long as the input
	// bytes are.
	const std::span<const uint8_t> rest = input.bytes.RemainingBytes();
	const void* terminator = std::memchr(rest.data(), 0, rest.size());
	if (terminator == nullptr)
		return input.Refuse("string without its terminator");
	*out = reinterpret_cast<const char*>(rest.data());
	// The distance to the terminator plus one: for "ab" the cursor moves 3 bytes.
	input.bytes.Skip(static_cast<size_t>(static_cast<const uint8_t*>(terminator) - rest.data()) + 1);
	return true;
}

// 16-bit characters up to and including the zero character.
bool ReadWideText(SInput& input, std::vector<char16_t>* out)
{
	// The caller's buffer is emptied but can be used again for the next string. On success it ends
	// with the zero character, so its data can be passed on as a terminated text.
	out->clear();
	for (;;)
	{
		const uint16_t unit = input.bytes.ReadU16LE();
		if (!input.Check("local string without its terminator"))
			return false;
		out->push_back(static_cast<char16_t>(unit));
		if (unit == 0)
			return true;
	}
}

// Element `index` of a global name table; a table of one element gives that element for any index.
bool NameFromTable(uint32_t global, uint32_t index, uint32_t* name)
{
	const CSymbolTableEntry* entry = ResolveSymbol(global);
	if (entry == nullptr || entry->GetType() != ESymbolType::Array || entry->value.array == nullptr)
		return false;
	const CArray* table = entry->value.array;
	if (HoldingOf(table->GetType()) != EValueHolding::Word)
		return false;
	const uint32_t count = table->GetSize();
	if (count == 1)
		index = 0;
	// An index past the end is refused, and an empty table refuses every index.
	if (index >= count)
		return false;
	*name = table->GetData()[index].checksum;
	return true;
}

// Mirrors the forms of WriteTagAndName. The one-byte bit is tested first and so wins if both bits
// are set, though the writer sets at most one of them.
bool ReadName(uint8_t tag, SInput& input, uint32_t* name)
{
	if ((tag & kTagOneByteName) != 0)
	{
		const uint8_t index = input.bytes.ReadU8();
		if (!input.Check("name index cut short"))
			return false;
		return NameFromTable(kOneByteNameTable, index, name) || input.Refuse("name index outside the one-byte table");
	}
	if ((tag & kTagTwoByteName) != 0)
	{
		const uint16_t index = input.bytes.ReadU16LE();
		if (!input.Check("name index cut short"))
			return false;
		return NameFromTable(kTwoByteNameTable, index, name) || input.Refuse("name index outside the two-byte table");
	}
	*name = input.bytes.ReadU32LE();
	return input.Check("name cut short");
}

bool ReadArrayBody(CArray* dst, SInput& input, int depth);

// Adds components to `dst` as they are read, up to the zero tag. A failure leaves `dst` partly
// filled; whoever owns it has to clear or delete it, as ReadTopLevel and the nested cases below
// do.
bool ReadStructureBody(CStruct* dst, SInput& input, int depth)
{
	if (depth > kMaxEncodedDepth)
		return input.Refuse("structures nested too deeply");
	// One buffer serves all local strings of this structure.
	std::vector<char16_t> wide;
	for (;;)
	{
		const uint8_t tag = input.bytes.ReadU8();
		if (!input.Check("structure without its end"))
			return false;
		// The end marker has no name after it, so it must be recognised before ReadName takes more
		// bytes.
		if (tag == 0)
			return true;
		uint32_t name = 0;
		if (!ReadName(tag, input, &name))
			return false;
		// The mask removes the name form bits, leaving the code that says which payload follows.
		switch (static_cast<EEncodingTag>(tag & kTagCodeMask))
		{
		case EEncodingTag::Integer:
		{
			const uint32_t value = input.bytes.ReadU32LE();
			if (!input.Check("integer cut short"))
				return false;
			dst->AddInteger(name, static_cast<int32_t>(value));
			break;
		}
		case EEncodingTag::SignedByte:
		case EEncodingTag::UnsignedByte:
		{
			const uint8_t value = input.bytes.ReadU8();
			if (!input.Check("integer cut short"))
				return false;
			// Both tags share the payload size and differ only in how it widens: the byte FB
			// becomes -5 when signed and 251 when unsigned.
			const bool isSigned = (tag & kTagCodeMask) == static_cast<uint8_t>(EEncodingTag::SignedByte);
			dst->AddInteger(name, isSigned ? static_cast<int8_t>(value) : value);
			break;
		}
		case EEncodingTag::Signed16:
		case EEncodingTag::Unsigned16:
		{
			const uint16_t value = input.bytes.ReadU16LE();
			if (!input.Check("integer cut short"))
				return false;
			const bool isSigned = (tag & kTagCodeMask) == static_cast<uint8_t>(EEncodingTag::Signed16);
			// The same choice for two bytes: FF38 becomes -200 when signed and 65336 when
			// unsigned.
			dst->AddInteger(name, isSigned ? static_cast<int16_t>(value) : value);
			break;
		}
		case EEncodingTag::ZeroInteger:
			dst->AddInteger(name, 0);
			break;
		case EEncodingTag::Float:
		{
			const float value = ReadFloat(input.bytes);
			if (!input.Check("float cut short"))
				return false;
			dst->AddFloat(name, value);
			break;
		}
		case EEncodingTag::ZeroFloat:
			dst->AddFloat(name, 0.0f);
			break;
		case EEncodingTag::String:
		{
			const char* text = nullptr;
			if (!ReadText(input, &text))
				return false;
			dst->AddString(name, text);
			break;
		}
		case EEncodingTag::LocalString:
			if (!ReadWideText(input, &wide))
				return false;
			dst->AddLocalString(name, wide.data());
			break;
		case EEncodingTag::Pair:
		{
			// Each float is read in a statement of its own because the order in which call
			// arguments are evaluated is not fixed, and x has to be read before y.
			const float x = ReadFloat(input.bytes);
			const float y = ReadFloat(input.bytes);
			if (!input.Check("pair cut short"))
				return false;
			dst->AddPair(name, x, y);
			break;
		}
		case EEncodingTag::Vector:
		{
			const float x = ReadFloat(input.bytes);
			const float y = ReadFloat(input.bytes);
			const float z = ReadFloat(input.bytes);
			if (!input.Check("vector cut short"))
				return false;
			dst->AddVector(name, x, y, z);
			break;
		}
		case EEncodingTag::Structure:
		{
			// The nested structure is read completely before it is attached. Until then it belongs
			// to this function, which must delete it when the read fails.
			auto* nested = new CStruct;
			if (!ReadStructureBody(nested, input, depth + 1))
			{
				delete nested;
				return false;
			}
			dst->AddStructurePointer(name, nested);
			break;
		}
		case EEncodingTag::Array:
		{
			// As with structures, the array is attached only once it is whole, and is deleted here
			// otherwise.
			auto* nested = new CArray;
			if (!ReadArrayBody(nested, input, depth + 1))
			{
				delete nested;
				return false;
			}
			dst->AddArrayPointer(name, nested);
			break;
		}
		case EEncodingTag::Name:
		case EEncodingTag::GlobalReference:
		{
			const uint32_t value = input.bytes.ReadU32LE();
			if (!input.Check("name cut short"))
				return false;
			if ((tag & kTagCodeMask) == static_cast<uint8_t>(EEncodingTag::Name))
				dst->AddChecksum(name, value);
			else
				dst->AddGlobalReference(name, value);
			break;
		}
		default:
			// A code without a payload: the component is skipped.
			break;
		}
	}
}

// Reads one element into an empty slot; the array owns what the slot receives.
bool ReadElement(ESymbolType type, UValue* slot, SInput& input, int depth, std::vector<char16_t>& wide)
{
	switch (type)
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::Name:
	case ESymbolType::GlobalReference:
	{
		// The four bytes are kept as they are for all these types; a float element needs no
		// conversion because the slot holds its bits.
		const uint32_t word = input.bytes.ReadU32LE();
		if (!input.Check("array element cut short"))
			return false;
		*slot = UValue::FromChecksum(word);
		return true;
	}
	case ESymbolType::String:
	{
		const char* text = nullptr;
		if (!ReadText(input, &text))
			return false;
		// The text still points into the input, so the slot gets its own copy.
		slot->string = CopyString(text);
		return true;
	}
	case ESymbolType::LocalString:
		if (!ReadWideText(input, &wide))
			return false;
		slot->localString = CopyLocalString(wide.data());
		return true;
	case ESymbolType::Pair:
	{
		const float x = ReadFloat(input.bytes);
		const float y = ReadFloat(input.bytes);
		if (!input.Check("pair cut short"))
			return false;
		slot->pair = new CPair(x, y);
		return true;
	}
	case ESymbolType::Vector:
	{
		const float x = ReadFloat(input.bytes);
		const float y = ReadFloat(input.bytes);
		const float z = ReadFloat(input.bytes);
		if (!input.Check("vector cut short"))
			return false;
		slot->vector = new CVector(x, y, z);
		return true;
	}
	case ESymbolType::Structure:
		// The slot takes the new structure before it is read. If the read fails, the array already
		// owns the partial value and frees it with its other elements, so there is no delete here,
		// unlike in ReadStructureBody.
		slot->structure = new CStruct;
		return ReadStructureBody(slot->structure, input, depth + 1);
	case ESymbolType::Array:
		slot->array = new CArray;
		return ReadArrayBody(slot->array, input, depth + 1);
	default:
		return true;
	}
}

bool ReadArrayBody(CArray* dst, SInput& input, int depth)
{
	dst->Clear();
	if (depth > kMaxEncodedDepth)
		return input.Refuse("arrays nested too deeply");
	// The header is one type byte and a count with its low byte first; a single check covers both
	// reads.
	const uint8_t typeCode = input.bytes.ReadU8();
	const uint16_t count = input.bytes.ReadU16LE();
	if (!input.Check("array header cut short"))
		return false;
	const auto type = static_cast<ESymbolType>(typeCode);
	// Elements without bytes of their own (and so without a value to free) stay zero.
	const bool hasBytes = encoding::HasElementBytes(type);
	// Every element with bytes takes at least one; a count the input cannot hold is refused before sizing.
	if (hasBytes && count > input.bytes.Remaining())
		return input.Refuse("array count beyond the input");
	// All slots exist before the first element is read, so after a failure halfway the remaining
	// ones are still empty and the array can be cleared as usual.
	if (!dst->SetSizeAndType(count, type))
		return input.Refuse("no memory for the array");
	if (!hasBytes)
		return true;
	std::vector<char16_t> wide;
	UValue* slots = dst->GetData();
	for (uint32_t i = 0; i < count; ++i)
	{
		if (!ReadElement(type, &slots[i], input, depth, wide))
			return false;
	}
	return true;
}

// Reads one top-level value with `readBody`, leaving `dst` empty on any failure.
template <typename Value, typename ReadBody>
const uint8_t* ReadTopLevel(Value* dst, const uint8_t* in, const uint8_t* end, SEncodingError* error, ReadBody readBody)
{
	if (dst == nullptr)
		return nullptr;
	const Mem::ScopedContext bottomUp;
	// Cleared before the input is examined, so `dst` is empty even when there is no input at all.
	dst->Clear();
	if (in == nullptr || end == nullptr || end < in)
	{
		if (error != nullptr)
			*error = {0, "no input"};
		return nullptr;
	}
	SInput input{Core::CByteReader({in, static_cast<size_t>(end - in)}), error};
	// The depth starts at 1, as in the writers, so both sides reach kMaxEncodedDepth at the same
	// nesting.
	if (!readBody(dst, input, 1))
	{
		dst->Clear();
		return nullptr;
	}
	// The result points just past the value that was read. Bytes left before `end` are no error,
	// so a caller can go on reading from there.
	return in + input.bytes.Offset();
}

} // namespace

const uint8_t* ReadStructure(CStruct* dst, const uint8_t* in, const uint8_t* end, SEncodingError* error)
{
	// ReadStructureBody is passed in as the body reader; a null result means failure, with `dst`
	// left empty unless it was null itself.
	return ReadTopLevel(dst, in, end, error, ReadStructureBody);
}

const uint8_t* ReadArray(CArray* dst, const uint8_t* in, const uint8_t* end, SEncodingError* error)
{
	return ReadTopLevel(dst, in, end, error, ReadArrayBody);
}

} // namespace Script
