/*
 * Compares script values by content and counts how a structure's components match a list of
 * required names. Structures and arrays call back into the value comparison for each component or
 * element, and a depth passed along grows with each container entered. The counting part works on
 * its own: a callback hands one component at a time to a record that adds up found and missing.
 */
#include "gel/scripting/values/value_compare.h"

#include "core/text.h"
#include "core/text_wide.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"

namespace Script
{

namespace
{

bool ValuesEqualAt(uint8_t type, const UValue* a, const UValue* b, int depth);

bool StructuresEqualAt(const CStruct* a, const CStruct* b, int depth)
{
	// Past the limit only the pointers are compared, which ends the recursion for structures that
	// contain themselves.
	if (depth > kMaxIncludeDepth)
		return a == b;
	const CComponent* other = b != nullptr ? b->GetHead() : nullptr;
	for (const CComponent* component = a != nullptr ? a->GetHead() : nullptr; component != nullptr;
	     component = component->next, other = other->next)
	{
		// Components are paired by position, so the same values in another order do not compare
		// equal.
		if (other == nullptr || other->GetType() != component->GetType())
			return false;
		if (!ValuesEqualAt(static_cast<uint8_t>(component->GetType()), &component->value, &other->value, depth))
			return false;
	}
	return true;
}

// A null array is treated as one of size 0 and type None. Two empty arrays of different types are
// unequal, as the type is compared along with the size.
bool ArraysEqualAt(const CArray* a, const CArray* b, int depth)
{
	if (depth > kMaxIncludeDepth)
		return a == b;
	const uint32_t count = a != nullptr ? a->GetSize() : 0;
	const uint32_t otherCount = b != nullptr ? b->GetSize() : 0;
	const ESymbolType type = a != nullptr ? a->GetType() : ESymbolType::None;
	const ESymbolType otherType = b != nullptr ? b->GetType() : ESymbolType::None;
	if (count != otherCount || type != otherType)
		return false;
	// Returning here also keeps a null array from being dereferenced below: an equal count above 0
	// means that both pointers are set.
	if (count == 0)
		return true;
	const UValue* slots = a->GetData();
	const UValue* otherSlots = b->GetData();
	for (uint32_t i = 0; i < count; ++i)
	{
		if (!ValuesEqualAt(static_cast<uint8_t>(type), &slots[i], &otherSlots[i], depth))
			return false;
	}
	return true;
}

// The type applies to both values, so callers must have checked that the two agree. The depth
// grows only where a structure or array is entered.
bool ValuesEqualAt(uint8_t type, const UValue* a, const UValue* b, int depth)
{
	switch (static_cast<ESymbolType>(type))
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::ScriptFunction:
	case ESymbolType::MemberFunction:
	case ESymbolType::Name:
	case ESymbolType::EncodedSignedByte:
	case ESymbolType::EncodedSigned16:
	case ESymbolType::EncodedUnsignedByte:
	case ESymbolType::EncodedUnsigned16:
	case ESymbolType::GlobalReference:
		// Bit for bit: 0.0 and -0.0 differ, a NaN equals the same NaN.
		return a->checksum == b->checksum;
	// Compares the whole value word, not just the 32 bits of a checksum, and does not look into
	// the script's contents.
	case ESymbolType::Script:
		return a->raw == b->raw;
	// A null string equals an empty one.
	case ESymbolType::String:
		return Text::Compare(a->string != nullptr ? a->string : "", b->string != nullptr ? b->string : "") == 0;
	case ESymbolType::LocalString:
		return Text::WideCompareBigEndian(a->localString != nullptr ? a->localString : u"",
		                                  b->localString != nullptr ? b->localString : u"") == 0;
	// Two null pointers are equal, one null is not. The parts are compared as floats, so here 0.0
	// equals -0.0 and a NaN differs even from itself, the reverse of the Float case.
	case ESymbolType::Pair:
		if (a->pair == nullptr || b->pair == nullptr)
			return a->pair == b->pair;
		return a->pair->x == b->pair->x && a->pair->y == b->pair->y;
	case ESymbolType::Vector:
		if (a->vector == nullptr || b->vector == nullptr)
			return a->vector == b->vector;
		return a->vector->x == b->vector->x && a->vector->y == b->vector->y && a->vector->z == b->vector->z;
	// Owned and borrowed containers are compared alike, by following the pointer.
	case ESymbolType::Structure:
	case ESymbolType::BorrowedStructure:
		return StructuresEqualAt(a->structure, b->structure, depth + 1);
	case ESymbolType::Array:
	case ESymbolType::BorrowedArray:
		return ArraysEqualAt(a->array, b->array, depth + 1);
	default:
		// 0, 11, 18, 19, 22 to 25 and codes above 26 have nothing to compare.
		return true;
	}
}

} // namespace

bool ValuesEqual(uint8_t type, const UValue* a, const UValue* b) { return ValuesEqualAt(type, a, b, 0); }

bool ArraysEqual(const CArray* a, const CArray* b) { return ArraysEqualAt(a, b, 0); }

bool StructuresEqual(const CStruct* a, const CStruct* b) { return StructuresEqualAt(a, b, 0); }

// Adds exactly one to either found or missing per call. A component counts if its own name is
// listed or, being unnamed, if its value is a listed name. With a null or empty list each
// component counts as missing.
void sRequiredNameCount::Count(const CComponent* component)
{
	const uint32_t count = names != nullptr ? names->GetSize() : 0;
	const UValue* slots = count != 0 ? names->GetData() : nullptr;
	for (uint32_t i = 0; i < count; ++i)
	{
		const uint32_t listed = slots[i].checksum;
		// The whole value word is compared, so the low half of a pointer value can never pass for a name.
		if (listed == component->name || (component->name == 0 && component->value.raw == listed))
		{
			++found;
			// Stopping at the first match keeps a name listed twice from being counted twice.
			return;
		}
	}
	++missing;
}

// The record is passed untyped and must be an sRequiredNameCount; a null component or record is
// ignored.
void CountRequiredName(CComponent* component, void* record)
{
	if (component != nullptr && record != nullptr)
		static_cast<sRequiredNameCount*>(record)->Count(component);
}

} // namespace Script
