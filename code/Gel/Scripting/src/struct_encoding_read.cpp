// The structure byte encoding: the bounded readers of structures and arrays.
#include <cstring>
#include <vector>

#include "core/mem_manager.h"
#include "gel/scripting/array.h"
#include "gel/scripting/pair_vector.h"
#include "gel/scripting/script_strings.h"
#include "gel/scripting/struct.h"
#include "gel/scripting/symbol_lookup.h"
#include "struct_encoding_internal.h"

namespace Script
{

namespace
{

// A bounds-checked cursor over the input; every read either succeeds whole or records why it failed.
class CInput
{
public:
	CInput(const uint8_t* start, const uint8_t* end, SEncodingError* error)
	    : m_start(start), m_position(start), m_end(end), m_error(error)
	{
	}

	const uint8_t* Position() const { return m_position; }
	size_t Remaining() const { return static_cast<size_t>(m_end - m_position); }

	// Keeps the first failure only, so an outer reader cannot overwrite the precise cause. For
	// that, `what` has to be null when reading starts. The result is always false, which lets
	// callers return it directly.
	bool Fail(const char* what)
	{
		if (m_error != nullptr && m_error->what == nullptr)
		{
			// A failed read leaves the cursor where it was, so the offset names the start of the
			// value that was cut short.
			m_error->offset = static_cast<size_t>(m_position - m_start);
			m_error->what = what;
		}
		return false;
	}

	bool Byte(uint8_t* out, const char* what)
	{
		if (Remaining() < 1)
			return Fail(what);
		*out = *m_position++;
		return true;
	}
	// Low byte first: 34 12 gives 0x1234. Building the value from single bytes makes it
	// independent of the host's byte order and alignment.
	bool U16(uint16_t* out, const char* what)
	{
		if (Remaining() < 2)
			return Fail(what);
		*out = static_cast<uint16_t>(m_position[0] | (m_position[1] << 8));
		m_position += 2;
		return true;
	}
	bool U32(uint32_t* out, const char* what)
	{
		// Each byte is widened before its shift; a plain byte would become an int, and the top one
		// could be shifted into the sign bit.
		if (Remaining() < 4)
			return Fail(what);
		*out = static_cast<uint32_t>(m_position[0]) | (static_cast<uint32_t>(m_position[1]) << 8) |
		       (static_cast<uint32_t>(m_position[2]) << 16) | (static_cast<uint32_t>(m_position[3]) << 24);
		m_position += 4;
		return true;
	}
	bool Float(float* out, const char* what)
	{
		uint32_t bits = 0;
		if (!U32(&bits, what))
			return false;
		std::memcpy(out, &bits, sizeof(bits));
		return true;
	}
	// A zero-terminated text inside the input; the cursor moves past the terminator.
	bool Text(const char** out)
	{
		// The search stops at the end of the input. The result points into the input itself, so it
		// lives only as long as that buffer.
		const void* terminator = std::memchr(m_position, 0, Remaining());
		if (terminator == nullptr)
			return Fail("string without its terminator");
		*out = reinterpret_cast<const char*>(m_position);
		m_position = static_cast<const uint8_t*>(terminator) + 1;
		return true;
	}
	// 16-bit characters up to and including the zero character.
	bool WideText(std::vector<char16_t>* out)
	{
		// Callers reuse one vector for many strings, so whatever the last one left is dropped
		// here.
		out->clear();
		for (;;)
		{
			uint16_t unit = 0;
			if (!U16(&unit, "local string without its terminator"))
				return false;
			// The zero is stored before it is tested, so the vector's data is a terminated string.
			out->push_back(static_cast<char16_t>(unit));
			if (unit == 0)
				return true;
		}
	}

private:
	const uint8_t* m_start;
	const uint8_t* m_position;
	const uint8_t* m_end;
	SEncodingError* m_error;
};

// Element `index` of a global name table; a table of one element gives that element for any index.
bool NameFromTable(uint32_t global, uint32_t index, uint32_t* name)
{
	const CSymbolTableEntry* entry = ResolveSymbol(global);
	if (entry == nullptr || entry->GetType() != ESymbolType::Array || entry->value.array == nullptr)
		return false;
	const CArray* table = entry->value.array;
	// The elements are read as checksums below, which is only valid for types that hold a plain
	// word.
	if (HoldingOf(table->GetType()) != EValueHolding::Word)
		return false;
	const uint32_t count = table->GetSize();
	if (count == 1)
		index = 0;
	// Also catches an empty table, where no index is valid.
	if (index >= count)
		return false;
	*name = table->GetData()[index].checksum;
	return true;
}

// A name comes in one of three forms, chosen by flag bits in the tag: a one-byte or two-byte index
// into a global table, or the full four bytes. When an index is not found, the recorded offset
// lies just past it, as it has already been consumed.
bool ReadName(uint8_t tag, CInput& input, uint32_t* name)
{
	if ((tag & kTagOneByteName) != 0)
	{
		uint8_t index = 0;
		if (!input.Byte(&index, "name index cut short"))
			return false;
		return NameFromTable(kOneByteNameTable, index, name) || input.Fail("name index outside the one-byte table");
	}
	if ((tag & kTagTwoByteName) != 0)
	{
		uint16_t index = 0;
		if (!input.U16(&index, "name index cut short"))
			return false;
		return NameFromTable(kTwoByteNameTable, index, name) || input.Fail("name index outside the two-byte table");
	}
	return input.U32(name, "name cut short");
}

// Structures and arrays can contain each other, so the two readers call one another.
bool ReadArrayBody(CArray* dst, CInput& input, int depth);

// Reads tag, name and payload over and over until a zero tag. On failure `dst` keeps what was read
// so far; whoever owns it has to clear or delete it.
bool ReadStructureBody(CStruct* dst, CInput& input, int depth)
{
	// Bounds the recursion, whose depth is set by the input. The top level counts as 1, so a depth
	// equal to the limit is still accepted.
	if (depth > kMaxEncodedDepth)
		return input.Fail("structures nested too deeply");
	std::vector<char16_t> wide;
	for (;;)
	{
		uint8_t tag = 0;
		if (!input.Byte(&tag, "structure without its end"))
			return false;
		// The end mark is a whole zero byte and has no name, so it is tested before the name is
		// read.
		if (tag == 0)
			return true;
		uint32_t name = 0;
		if (!ReadName(tag, input, &name))
			return false;
		switch (static_cast<EEncodingTag>(tag & kTagCodeMask))
		{
		case EEncodingTag::Integer:
		{
			uint32_t value = 0;
			if (!input.U32(&value, "integer cut short"))
				return false;
			dst->AddInteger(name, static_cast<int32_t>(value));
			break;
		}
		case EEncodingTag::SignedByte:
		case EEncodingTag::UnsignedByte:
		{
			uint8_t value = 0;
			if (!input.Byte(&value, "integer cut short"))
				return false;
			const bool isSigned = (tag & kTagCodeMask) == static_cast<uint8_t>(EEncodingTag::SignedByte);
			// Both branches widen to int, so the byte FF becomes -1 when signed and 255 when
			// unsigned.
			dst->AddInteger(name, isSigned ? static_cast<int8_t>(value) : value);
			break;
		}
		case EEncodingTag::Signed16:
		case EEncodingTag::Unsigned16:
		{
			uint16_t value = 0;
			if (!input.U16(&value, "integer cut short"))
				return false;
			const bool isSigned = (tag & kTagCodeMask) == static_cast<uint8_t>(EEncodingTag::Signed16);
			// The same widening for two bytes: FFFE becomes -2 or 65534.
			dst->AddInteger(name, isSigned ? static_cast<int16_t>(value) : value);
			break;
		}
		// The tag alone carries the value, so no payload is consumed.
		case EEncodingTag::ZeroInteger:
			dst->AddInteger(name, 0);
			break;
		case EEncodingTag::Float:
		{
			float value = 0.0f;
			if (!input.Float(&value, "float cut short"))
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
			if (!input.Text(&text))
				return false;
			dst->AddString(name, text);
			break;
		}
		case EEncodingTag::LocalString:
			if (!input.WideText(&wide))
				return false;
			// The next local string overwrites `wide`, so this pointer is good only for the
			// duration of the call.
			dst->AddLocalString(name, wide.data());
			break;
		case EEncodingTag::Pair:
		{
			float x = 0.0f;
			float y = 0.0f;
			if (!input.Float(&x, "pair cut short") || !input.Float(&y, "pair cut short"))
				return false;
			dst->AddPair(name, x, y);
			break;
		}
		case EEncodingTag::Vector:
		{
			float x = 0.0f;
			float y = 0.0f;
			float z = 0.0f;
			if (!input.Float(&x, "vector cut short") || !input.Float(&y, "vector cut short") ||
			    !input.Float(&z, "vector cut short"))
				return false;
			dst->AddVector(name, x, y, z);
			break;
		}
		case EEncodingTag::Structure:
		{
			// The nested structure is attached only once it is complete. Until then nothing else
			// owns it, so a failure has to delete it here.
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
			// Same ownership rule as for a nested structure.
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
			uint32_t value = 0;
			if (!input.U32(&value, "name cut short"))
				return false;
			// Both codes have the same four-byte payload and differ only in how the value is
			// stored.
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
bool ReadElement(ESymbolType type, UValue* slot, CInput& input, int depth, std::vector<char16_t>& wide)
{
	switch (type)
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::Name:
	case ESymbolType::GlobalReference:
	{
		// These four types all take four bytes, stored as they are without conversion, so a float
		// arrives as its bit pattern.
		uint32_t word = 0;
		if (!input.U32(&word, "array element cut short"))
			return false;
		*slot = UValue::FromChecksum(word);
		return true;
	}
	case ESymbolType::String:
	{
		const char* text = nullptr;
		if (!input.Text(&text))
			return false;
		// The text points into the input, which the array may outlive, so the slot gets a copy of
		// its own.
		slot->string = CopyString(text);
		return true;
	}
	case ESymbolType::LocalString:
		if (!input.WideText(&wide))
			return false;
		slot->localString = CopyLocalString(wide.data());
		return true;
	case ESymbolType::Pair:
	{
		float x = 0.0f;
		float y = 0.0f;
		if (!input.Float(&x, "pair cut short") || !input.Float(&y, "pair cut short"))
			return false;
		slot->pair = new CPair(x, y);
		return true;
	}
	case ESymbolType::Vector:
	{
		float x = 0.0f;
		float y = 0.0f;
		float z = 0.0f;
		if (!input.Float(&x, "vector cut short") || !input.Float(&y, "vector cut short") ||
		    !input.Float(&z, "vector cut short"))
			return false;
		slot->vector = new CVector(x, y, z);
		return true;
	}
	case ESymbolType::Structure:
		// The slot receives the object before its contents are read, unlike in ReadStructureBody.
		// If reading fails, the array already owns the partial structure and nothing is deleted
		// here.
		slot->structure = new CStruct;
		return ReadStructureBody(slot->structure, input, depth + 1);
	case ESymbolType::Array:
		slot->array = new CArray;
		return ReadArrayBody(slot->array, input, depth + 1);
	default:
		return true;
	}
}

bool ReadArrayBody(CArray* dst, CInput& input, int depth)
{
	// Cleared ahead of the depth test, so even an early failure leaves the array empty.
	dst->Clear();
	if (depth > kMaxEncodedDepth)
		return input.Fail("arrays nested too deeply");
	// The header is one type byte and a two-byte count, low byte first. Count bytes 00 03 mean 768
	// elements, which is refused for a type with element bytes if only 10 bytes follow.
	uint8_t typeCode = 0;
	uint16_t count = 0;
	if (!input.Byte(&typeCode, "array header cut short") || !input.U16(&count, "array header cut short"))
		return false;
	const auto type = static_cast<ESymbolType>(typeCode);
	// Elements without bytes of their own (and so without a value to free) stay zero.
	const bool hasBytes = encoding::HasElementBytes(type);
	// Every element with bytes takes at least one; a count the input cannot hold is refused before sizing.
	if (hasBytes && count > input.Remaining())
		return input.Fail("array count beyond the input");
	if (!dst->SetSizeAndType(count, type))
		return input.Fail("no memory for the array");
	// Such an array keeps its count of zero elements, and the cursor stays right after the header.
	if (!hasBytes)
		return true;
	std::vector<char16_t> wide;
	UValue* slots = dst->GetData();
	for (uint32_t i = 0; i < count; ++i)
	{
		// On failure the elements before this one are filled and those after it untouched; the
		// caller's clear or delete disposes of them.
		if (!ReadElement(type, &slots[i], input, depth, wide))
			return false;
	}
	return true;
}

// The bottom-up heap context for as long as the object lives.
class CBottomUpContext
{
public:
	// Remembers whether the push took effect, so that the destructor pops only a context that this
	// object pushed.
	CBottomUpContext() : m_pushed(Mem::Manager::PushBottomUpContext()) {}
	~CBottomUpContext()
	{
		if (m_pushed)
			Mem::Manager::PopContext();
	}
	// A copy would pop the same context a second time.
	CBottomUpContext(const CBottomUpContext&) = delete;
	CBottomUpContext& operator=(const CBottomUpContext&) = delete;

private:
	bool m_pushed;
};

// Reads one top-level value with `readBody`, leaving `dst` empty on any failure.
template <typename Value, typename ReadBody>
const uint8_t* ReadTopLevel(Value* dst, const uint8_t* in, const uint8_t* end, SEncodingError* error, ReadBody readBody)
{
	// Without a destination nothing is reported: `error` stays as it was.
	if (dst == nullptr)
		return nullptr;
	// Declared before any work on `dst`, so the context covers the whole read and is popped on
	// every return below.
	CBottomUpContext context;
	dst->Clear();
	if (in == nullptr || end == nullptr || end < in)
	{
		// Written directly, as there is no cursor yet; unlike Fail, this replaces an earlier
		// message.
		if (error != nullptr)
			*error = {0, "no input"};
		return nullptr;
	}
	CInput input(in, end, error);
	if (!readBody(dst, input, 1))
	{
		// Frees whatever was read before the failure, nested values included, so the caller never
		// sees half a value.
		dst->Clear();
		return nullptr;
	}
	// The position just past the value. Bytes left over are not an error, so a caller can read the
	// next value from there.
	return input.Position();
}

} // namespace

// Returns null on failure, with the reason in `error` if the caller gave one.
const uint8_t* ReadStructure(CStruct* dst, const uint8_t* in, const uint8_t* end, SEncodingError* error)
{
	return ReadTopLevel(dst, in, end, error, ReadStructureBody);
}

const uint8_t* ReadArray(CArray* dst, const uint8_t* in, const uint8_t* end, SEncodingError* error)
{
	return ReadTopLevel(dst, in, end, error, ReadArrayBody);
}

} // namespace Script
