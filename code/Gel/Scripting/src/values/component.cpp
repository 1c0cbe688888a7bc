// Component operations: clearing and freeing values, copying, resolution through globals, typed component reads,
// raw-pointer type switches and comparisons.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/hash_table.h"
#include "core/mem_alloc.h"
#include "core/text_wide.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "values/values_internal.h"

namespace Script
{

// ---- Values

void FreeValue(ESymbolType type, UValue value)
{
	// Ownership is decided by the type alone: borrowed pointers and plain words reach the default
	// case and nothing is freed. Embedded structures are skipped because their memory belongs to
	// the compact block around them. The caller's copy of the pointer is not reset.
	switch (type)
	{
	case ESymbolType::String:
		FreeString(value.string);
		break;
	case ESymbolType::LocalString:
		FreeLocalString(value.localString);
		break;
	case ESymbolType::Pair:
		delete value.pair;
		break;
	case ESymbolType::Vector:
		delete value.vector;
		break;
	case ESymbolType::Script:
	case ESymbolType::CompactStructure:
		if (value.pointer != nullptr)
			Mem::AlignedFree(value.pointer);
		break;
	case ESymbolType::Structure:
		if (value.structure != nullptr && !value.structure->IsEmbedded())
			delete value.structure;
		break;
	case ESymbolType::Array:
		delete value.array;
		break;
	case ESymbolType::LookupIndex:
		delete value.lookupIndex;
		break;
	default:
		break;
	}
}

// Drops the fraction, so 3.9 gives 3 and -3.9 gives -3. The limits are tested first because
// converting an out-of-range float is undefined in C++. The upper test uses 2^31 since a float
// cannot hold INT32_MAX exactly.
int32_t TruncateToInteger(float value)
{
	if (std::isnan(value))
		return 0;
	if (value >= 2147483648.0f)
		return INT32_MAX;
	if (value <= -2147483648.0f)
		return INT32_MIN;
	return static_cast<int32_t>(value);
}

// ---- The component record

void CComponent::ClearValue()
{
	// The type must still be set here, as it tells FreeValue what to release. The name and the
	// list link are kept.
	FreeValue(GetType(), value);
	value.raw = 0;
	size = 0;
	SetType(ESymbolType::None);
}

bool CComponent::IsRawPointer() const { return IsBorrowedPointerType(GetType()); }

// Changes only the type, not the pointer. From then on ClearValue leaves the object alone, so
// somebody else has to own it.
void CComponent::ToRawPointerType()
{
	if (GetType() == ESymbolType::Structure)
		SetType(ESymbolType::BorrowedStructure);
	else if (GetType() == ESymbolType::Array)
		SetType(ESymbolType::BorrowedArray);
}

// The reverse step hands ownership back: ClearValue will delete the object again, unless it is an
// embedded structure.
void CComponent::FromRawPointerType()
{
	if (GetType() == ESymbolType::BorrowedStructure)
		SetType(ESymbolType::Structure);
	else if (GetType() == ESymbolType::BorrowedArray)
		SetType(ESymbolType::Array);
}

// ---- Copying

void CopyComponent(CComponent* destination, const CComponent* source, bool keepPointers, bool resolveReferences)
{
	if (destination == nullptr || source == nullptr || destination == source)
		return;
	// Read before the destination is cleared: the source may be held by a value the destination owns.
	const uint32_t name = source->name;
	const uint16_t size = source->size;
	ESymbolType type = source->GetType();
	UValue value = source->value;
	// Only explicit references are replaced here, not plain names. A reference to a global script
	// stays a reference, as does one that cannot be resolved.
	if (resolveReferences && type == ESymbolType::GlobalReference)
	{
		const CSymbolTableEntry* global = ResolveSymbol(value.checksum);
		if (global != nullptr && global->GetType() != ESymbolType::Script)
		{
			type = global->GetType();
			value = global->value;
		}
	}

	UValue copy{};
	uint16_t copySize = 0;
	// When CopyLeafValue returns true, the switch is sent to the empty None case because `copy`
	// needs no further work. `type` itself keeps the real type, which is stored in the destination
	// below.
	switch (detail::CopyLeafValue(type, value, copy) ? ESymbolType::None : type)
	{
	case ESymbolType::None:
		break;
	case ESymbolType::BorrowedStructure:
	case ESymbolType::BorrowedArray:
		copy = value;
		break;
	case ESymbolType::Script:
		// At least one byte is requested, so that an empty script does not ask for a zero-sized
		// block.
		copy.script = static_cast<uint8_t*>(detail::AllocBottomUp(size != 0 ? size : 1));
		if (size != 0 && value.script != nullptr)
			std::memcpy(copy.script, value.script, size);
		copySize = size;
		break;
	case ESymbolType::Structure:
		// With keepPointers the destination shares the source's object under a borrowed type and
		// never frees it, so the object must outlive the copy. Only structures and arrays are
		// treated this way.
		if (keepPointers)
		{
			type = ESymbolType::BorrowedStructure;
			copy = value;
			break;
		}
		copy.structure = new CStruct;
		if (resolveReferences)
			AppendStructureExpanded(copy.structure, value.structure);
		else
			copy.structure->CopyFrom(value.structure);
		break;
	case ESymbolType::Array:
		if (keepPointers)
		{
			type = ESymbolType::BorrowedArray;
			copy = value;
			break;
		}
		copy.array = new CArray;
		if (value.array != nullptr)
			CopyArray(copy.array, value.array, resolveReferences);
		break;
	default:
		// Functions, member entries, lookup indexes and compact blocks: the type only.
		break;
	}

	// The old value is freed only after the copy is complete, as it may contain the source. The
	// destination's list link is not touched, so it keeps its place in a structure.
	destination->ClearValue();
	destination->name = name;
	destination->SetType(type);
	destination->value = copy;
	destination->size = copySize;
}

// ---- Resolution and typed reads

void ResolveComponentValue(const CComponent* component, UValue* value, ESymbolType* type)
{
	*value = component->value;
	*type = component->GetType();
	// The result is a shallow view: pointers still belong to the component or to the global, and
	// the caller must not free them. A name without a global stays a Name with its own checksum.
	if (*type != ESymbolType::Name && *type != ESymbolType::GlobalReference)
		return;
	if (const CSymbolTableEntry* global = ResolveSymbol(component->value.checksum))
	{
		*value = global->value;
		*type = global->GetType();
	}
}

void ResolveGlobalReference(CComponent* component)
{
	const ESymbolType type = component->GetType();
	if (type != ESymbolType::Name && type != ESymbolType::GlobalReference)
		return;
	const CSymbolTableEntry* global = ResolveSymbol(component->value.checksum);
	if (global == nullptr)
		return;
	switch (global->GetType())
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::String:
	case ESymbolType::LocalString:
	case ESymbolType::Pair:
	case ESymbolType::Vector:
	case ESymbolType::Structure:
	case ESymbolType::Array:
	case ESymbolType::Name:
		// The value is taken over without a deep copy, so for pointer types the component now
		// refers to the global's own object. Globals of types not listed leave the component
		// unchanged.
		component->SetType(global->GetType());
		component->value = global->value;
		break;
	default:
		break;
	}
}

void GetArrayElementComponent(const CArray* array, uint32_t index, CComponent* out, bool borrow)
{
	if (out == nullptr)
		return;
	// A null array or an index past the end is treated as type None, which yields an empty
	// component.
	ESymbolType type = array != nullptr && index < array->GetSize() ? array->GetType() : ESymbolType::None;
	const UValue element = type != ESymbolType::None ? array->GetData()[index] : UValue{};
	UValue value{};
	switch (detail::CopyLeafValue(type, element, value) ? ESymbolType::None : type)
	{
	case ESymbolType::None:
		break;
	case ESymbolType::Structure:
		if (borrow)
		{
			type = ESymbolType::BorrowedStructure;
			value = element;
			break;
		}
		value.structure = new CStruct;
		value.structure->AppendStructureChecked(element.structure);
		break;
	case ESymbolType::Array:
		if (borrow)
		{
			type = ESymbolType::BorrowedArray;
			value = element;
			break;
		}
		value.array = new CArray;
		if (element.array != nullptr)
			CopyArray(value.array, element.array, false);
		break;
	default:
		type = ESymbolType::None;
		break;
	}
	// The previous value of `out` is overwritten, not freed, so `out` must not own anything on
	// entry. Its name is left as it was.
	out->SetType(type);
	out->value = value;
	out->size = 0;
}

namespace
{

const CSymbolTableEntry* ReferencedGlobal(const CComponent* component)
{
	// Unlike ResolveComponentValue, this does not follow plain names: for typed reads a Name is a
	// value in itself, which GetComponentChecksum returns.
	return component->GetType() == ESymbolType::GlobalReference ? ResolveSymbol(component->value.checksum) : nullptr;
}

// The value of a component of `type`, or of the global of that type that the component names; null otherwise.
const UValue* TypedValue(const CComponent* component, ESymbolType type)
{
	if (component->GetType() == type)
		return &component->value;
	const CSymbolTableEntry* global = ReferencedGlobal(component);
	return global != nullptr && global->GetType() == type ? &global->value : nullptr;
}

// The pointer a component holds as `owned` (or `borrowed`), or that of a referenced global of type `owned`.
void* HeldRecord(const CComponent* component, ESymbolType owned, ESymbolType borrowed)
{
	const ESymbolType type = component->GetType();
	// None as `borrowed` means that there is no borrowed form; without the extra test an empty
	// component would match it.
	if (type == owned || (borrowed != ESymbolType::None && type == borrowed))
		return component->value.pointer;
	const CSymbolTableEntry* global = ReferencedGlobal(component);
	return global != nullptr && global->GetType() == owned ? global->value.pointer : nullptr;
}

} // namespace

bool GetComponentFloat(const CComponent* component, float* out)
{
	// Integers are widened, so 3 reads as 3.0f, both directly and through a reference. On failure
	// `*out` is not written. GetComponentInteger has no such conversion and rejects floats.
	UValue value = component->value;
	ESymbolType type = component->GetType();
	if (const CSymbolTableEntry* global = ReferencedGlobal(component))
	{
		value = global->value;
		type = global->GetType();
	}
	else if (type == ESymbolType::GlobalReference)
	{
		return false;
	}
	if (type == ESymbolType::Float)
		*out = value.number;
	else if (type == ESymbolType::Integer)
		*out = static_cast<float>(value.integer);
	else
		return false;
	return true;
}

bool GetComponentInteger(const CComponent* component, int32_t* out)
{
	const UValue* value = TypedValue(component, ESymbolType::Integer);
	if (value == nullptr)
		return false;
	*out = value->integer;
	return true;
}

bool GetComponentChecksum(const CComponent* component, uint32_t* out)
{
	const UValue* value = TypedValue(component, ESymbolType::Name);
	if (value == nullptr)
		return false;
	*out = value->checksum;
	return true;
}

CPair* GetComponentPair(const CComponent* component)
{
	return static_cast<CPair*>(HeldRecord(component, ESymbolType::Pair, ESymbolType::None));
}

CVector* GetComponentVector(const CComponent* component)
{
	return static_cast<CVector*>(HeldRecord(component, ESymbolType::Vector, ESymbolType::None));
}

CArray* ResolveArrayComponent(const CComponent* component)
{
	return static_cast<CArray*>(HeldRecord(component, ESymbolType::Array, ESymbolType::BorrowedArray));
}

CStruct* ResolveStructureComponent(const CComponent* component)
{
	return static_cast<CStruct*>(HeldRecord(component, ESymbolType::Structure, ESymbolType::BorrowedStructure));
}

// ---- Comparison

namespace
{

bool TextsEqual(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }

bool WideTextsEqual(const char16_t* a, const char16_t* b)
{
	a = a != nullptr ? a : u"";
	b = b != nullptr ? b : u"";
	for (; *a != 0 && *a == *b; ++a, ++b)
	{
	}
	return *a == *b;
}

// A string against a local string converted to UTF-8. The conversion takes the whole text: a cut one could make
// a short string equal to a long text that starts like it.
bool StringEqualsConverted(const char* text, const char16_t* wide)
{
	// One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 for its two
	// units; the 1 is for the terminator. So 33 units need exactly 100 bytes and fit the stack
	// buffer, while 34 need 103 and use the vector.
	const size_t capacity = static_cast<size_t>(Text::WideLength(wide)) * 3 + 1;
	char shortBuffer[100];
	std::vector<char> longBuffer;
	char* buffer = shortBuffer;
	if (capacity > sizeof(shortBuffer))
	{
		longBuffer.resize(capacity);
		buffer = longBuffer.data();
	}
	ConvertToUtf8(wide, buffer, capacity);
	return TextsEqual(text, buffer);
}

// A local string against a string widened byte by byte.
bool WideEqualsWidened(const char16_t* wide, const char* text)
{
	wide = wide != nullptr ? wide : u"";
	text = text != nullptr ? text : "";
	// The cast through uint8_t prevents sign extension: byte 0xE9 must become 0x00E9, not 0xFFE9.
	for (; *wide != 0 && *wide == static_cast<char16_t>(static_cast<uint8_t>(*text)); ++wide, ++text)
	{
	}
	return *wide == static_cast<char16_t>(static_cast<uint8_t>(*text));
}

bool EqualAt(const CComponent* a, const CComponent* b, int depth);

bool SubsetAt(const CStruct* structure, const CStruct* other, int depth)
{
	// The search goes on after a candidate with the right name but another value, so repeated
	// names and unnamed flags are matched correctly whatever their order. Matches are not used up:
	// two equal members can match the same candidate. An empty structure is a subset of anything,
	// even of null.
	for (const CComponent* member = structure->GetHead(); member != nullptr; member = member->next)
	{
		bool matched = false;
		if (other != nullptr)
		{
			for (const CComponent* candidate = other->GetHead(); candidate != nullptr && !matched;
			     candidate = candidate->next)
				matched = candidate->name == member->name && EqualAt(member, candidate, depth);
		}
		if (!matched)
			return false;
	}
	return true;
}

bool BothNames(const CComponent* a, const CComponent* b)
{
	return a->GetType() == ESymbolType::Name && b->GetType() == ESymbolType::Name;
}

bool EqualAt(const CComponent* a, const CComponent* b, int depth)
{
	UValue va{};
	UValue vb{};
	ESymbolType ta = ESymbolType::None;
	ESymbolType tb = ESymbolType::None;
	ResolveComponentValue(a, &va, &ta);
	ResolveComponentValue(b, &vb, &tb);
	switch (ta)
	{
	case ESymbolType::Integer:
		if (tb == ESymbolType::Integer)
			return va.integer == vb.integer;
		return tb == ESymbolType::Float && static_cast<float>(va.integer) == vb.number;
	case ESymbolType::Float:
		if (tb == ESymbolType::Integer)
			return va.number == static_cast<float>(vb.integer);
		// The tolerance is absolute. From 1.0 upwards neighbouring floats are already further
		// apart than 1e-7, so there the test amounts to exact equality.
		return tb == ESymbolType::Float && std::fabs(va.number - vb.number) < 1e-7f;
	case ESymbolType::String:
		if (tb == ESymbolType::String)
			return TextsEqual(va.string, vb.string);
		return tb == ESymbolType::LocalString && StringEqualsConverted(va.string, vb.localString);
	case ESymbolType::LocalString:
		if (tb == ESymbolType::LocalString)
			return WideTextsEqual(va.localString, vb.localString);
		return tb == ESymbolType::String && WideEqualsWidened(va.localString, vb.string);
	case ESymbolType::Pair:
		return tb == ESymbolType::Pair && va.pair != nullptr && vb.pair != nullptr && va.pair->x == vb.pair->x &&
		       va.pair->y == vb.pair->y;
	case ESymbolType::Vector:
		return tb == ESymbolType::Vector && va.vector != nullptr && vb.vector != nullptr &&
		       va.vector->x == vb.vector->x && va.vector->y == vb.vector->y && va.vector->z == vb.vector->z;
	case ESymbolType::Script:
		return tb == ESymbolType::Script && va.script == vb.script;
	case ESymbolType::Structure:
		if (tb != ESymbolType::Structure)
			return false;
		if (va.structure == vb.structure)
			return true;
		// Two names are compared as names, so differently named globals differ even if their
		// contents match. A name against a structure held directly goes on to compare contents.
		if (BothNames(a, b))
			return a->value.checksum == b->value.checksum;
		// The depth limit ends the recursion for structures that refer to each other; beyond it
		// they count as unequal.
		if (depth >= kMaxIncludeDepth || va.structure == nullptr || vb.structure == nullptr)
			return false;
		// Both directions are needed: {a=1} is a subset of {a=1, b=2}, but not the other way
		// round. Member order does not matter.
		return SubsetAt(va.structure, vb.structure, depth + 1) && SubsetAt(vb.structure, va.structure, depth + 1);
	case ESymbolType::Array:
		if (tb != ESymbolType::Array)
			return false;
		if (va.array == vb.array)
			return true;
		// Elements are never compared: arrays are equal only if they are the same object or are
		// given by the same name.
		return BothNames(a, b) && a->value.checksum == b->value.checksum;
	case ESymbolType::Name:
		return tb == ESymbolType::Name && va.checksum == vb.checksum;
	default:
		return false;
	}
}

float AsFloat(ESymbolType type, UValue value)
{
	return type == ESymbolType::Integer ? static_cast<float>(value.integer) : value.number;
}

// Whether a is below b (with `greater`: above it).
bool LessThan(const CComponent* a, const CComponent* b, bool greater)
{
	UValue va{};
	UValue vb{};
	ESymbolType ta = ESymbolType::None;
	ESymbolType tb = ESymbolType::None;
	ResolveComponentValue(a, &va, &ta);
	ResolveComponentValue(b, &vb, &tb);
	if (greater)
	{
		std::swap(va, vb);
		std::swap(ta, tb);
	}
	if (IsNumberType(ta) && IsNumberType(tb))
	{
		// Integers are compared as integers because floats lose precision: 16777216 and 16777217
		// become the same float.
		if (ta == ESymbolType::Integer && tb == ESymbolType::Integer)
			return va.integer < vb.integer;
		return AsFloat(ta, va) < AsFloat(tb, vb);
	}
	// Strings are ordered by length, not alphabetically, so "zz" is below "abc". Null counts as
	// length 0.
	if (ta == ESymbolType::String && tb == ESymbolType::String)
		return std::strlen(va.string != nullptr ? va.string : "") < std::strlen(vb.string != nullptr ? vb.string : "");
	if (ta == ESymbolType::LocalString && tb == ESymbolType::LocalString)
		return Text::WideLength(va.localString) < Text::WideLength(vb.localString);
	// For structures "less" means subset, which includes equality: {a=1} is below {a=1, b=2} and
	// also below another {a=1}.
	if (IsStructureType(ta) && IsStructureType(tb) && va.structure != nullptr)
		return SubsetAt(va.structure, vb.structure, 1);
	return false;
}

} // namespace

bool ComponentsEqual(const CComponent* a, const CComponent* b) { return EqualAt(a, b, 0); }

bool ComponentNotEqual(const CComponent* a, const CComponent* b) { return !EqualAt(a, b, 0); }

bool ComponentLess(const CComponent* a, const CComponent* b) { return LessThan(a, b, false); }

bool ComponentGreater(const CComponent* a, const CComponent* b) { return LessThan(a, b, true); }

bool ComponentLessOrEqual(const CComponent* a, const CComponent* b)
{
	// This is not the negation of ComponentGreater. "abc" and "abd" have the same length but
	// different text, so neither is less, greater or equal, and both this and
	// ComponentGreaterOrEqual return false.
	return ComponentLess(a, b) || ComponentsEqual(a, b);
}

bool ComponentGreaterOrEqual(const CComponent* a, const CComponent* b)
{
	return ComponentGreater(a, b) || ComponentsEqual(a, b);
}

bool CStruct::IsSubsetOf(const CStruct* other) const { return SubsetAt(this, other, 0); }

} // namespace Script
