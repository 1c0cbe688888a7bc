// The array family of the script-function library: reading elements of flat and nested arrays, iterating,
// searching, shuffling, building new arrays, and a per-script stack of values kept in the calling script's
// parameters.
//
// Every index that reaches an array is checked: an index out of range changes nothing and the call answers false.
// A value is never stored in an array of another element type (its word would be read as the wrong kind); the
// only conversion is an integer stored into a float array.
#include <cstring>
#include <strings.h>
#include <utility>

#include "core/random.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Script
{

namespace
{

using namespace Lib;

// Element types an element result may have, as a mask of 1 << type code.
constexpr uint32_t TypeBit(ESymbolType type) { return uint32_t(1) << static_cast<uint32_t>(type); }
// Storable, AddArrayElement and Push refuse a value whose type is not in this mask. The getters
// further down use narrower masks of their own, so an array type being listed here does not mean
// that all of them hand its elements out.
constexpr uint32_t kAllElementTypes =
    TypeBit(ESymbolType::Integer) | TypeBit(ESymbolType::Float) | TypeBit(ESymbolType::String) |
    TypeBit(ESymbolType::LocalString) | TypeBit(ESymbolType::Pair) | TypeBit(ESymbolType::Vector) |
    TypeBit(ESymbolType::Structure) | TypeBit(ESymbolType::Array) | TypeBit(ESymbolType::Name);

// Adds a copy of element `index` of `array` under `key` to `target` when its type is in `types`.
void AddElement(CStruct* target, uint32_t key, const CArray* array, uint32_t index, uint32_t types)
{
	// The type test looks at the array's element type, and a refusal is silent: nothing is added
	// and the caller is not told. GetElement on an array of strings therefore still answers true
	// but leaves no "element" behind.
	if (target == nullptr || array == nullptr || index >= array->GetSize() || (TypeBit(array->GetType()) & types) == 0)
		return;
	auto* component = new CComponent;
	GetArrayElementComponent(array, index, component, false);
	// A component that came back with no type was not filled, and since no structure holds it yet
	// it has to be freed here. Once AddComponent below has it, it belongs to `target`.
	if (component->GetType() == ESymbolType::None)
	{
		delete component;
		return;
	}
	component->name = key;
	target->AddComponent(component);
}

// The nested array element `index` of `array`; null when the index is out of range or the element is no array.
CArray* NestedArray(const CArray* array, int32_t index)
{
	// The sign is tested before the cast, so the unsigned comparison sees non-negative indices
	// only.
	if (array == nullptr || index < 0 || static_cast<uint32_t>(index) >= array->GetSize())
		return nullptr;
	return array->GetArray(static_cast<uint32_t>(index));
}

bool InRange(const CArray* array, int32_t index)
{
	return array != nullptr && index >= 0 && static_cast<uint32_t>(index) < array->GetSize();
}

// "arrayname": the calling script's array of that name, else the global array.
CArray* NamedArray(const CStruct* params, CScript* script)
{
	const uint32_t name = ReadChecksum(params, LibKey::kArrayName, 0, ENeed::Required);
	CArray* array = nullptr;
	// The caller's own array wins over a global of the same name. A missing name reads as 0, and 0
	// is not looked up among the globals.
	if (const CStruct* locals = CallerParams(script); locals != nullptr && locals->GetArray(name, &array))
		return array;
	return name != 0 ? GetArray(name) : nullptr;
}

// A global array that may be changed in place.
CArray* ModifiableGlobalArray(uint32_t name)
{
	const CSymbolTableEntry* global = ModifiableGlobal(name, ESymbolType::Array);
	return global != nullptr ? global->value.array : nullptr;
}

// The first component of `params` named `name`.
const CComponent* FirstNamed(const CStruct* params, uint32_t name)
{
	// Walks only the structure's own list, and the first match wins when a name occurs twice. Null
	// `params` gives null, which Push relies on when there is no calling script.
	for (const CComponent* c = params != nullptr ? params->GetHead() : nullptr; c != nullptr; c = c->next)
	{
		if (c->name == name)
			return c;
	}
	return nullptr;
}

// Whether a value of `valueType` may be stored in an array of `arrayType`.
bool Storable(ESymbolType arrayType, ESymbolType valueType)
{
	// The mask comes first so that two equal types outside it, such as None and None, are refused
	// as well.
	if ((TypeBit(valueType) & kAllElementTypes) == 0)
		return false;
	// The conversion goes one way: integer 3 may go into a float array, but 3.0 may not go into an
	// integer array.
	return arrayType == valueType || (arrayType == ESymbolType::Float && valueType == ESymbolType::Integer);
}

// Moves the value of `value` (a component the caller owns) into slot `index`, freeing the slot's old value. The
// component is left empty.
void MoveIntoSlot(CArray* array, uint32_t index, CComponent& value)
{
	// There is no range or type check here: callers must have done both. The slot must hold a
	// value of the array's type or be empty, because it is freed before the new word is written.
	array->FreeElement(index);
	UValue word = value.value;
	// Integer 3 has to become 3.0f here. Its unconverted bits, 0x00000003, would read back from
	// the float array as a tiny number close to zero.
	if (array->GetType() == ESymbolType::Float && value.GetType() == ESymbolType::Integer)
		word = UValue::FromFloat(static_cast<float>(value.value.integer));
	array->GetData()[index] = word;
	// A pointer in the word now belongs to the array. Emptying the component keeps a later
	// ClearValue from freeing it a second time.
	value.value.raw = 0;
	value.SetType(ESymbolType::None);
}

// With no array argument the call answers true but adds no "arraysize", so a true answer alone
// does not prove that a size was written.
bool GetArraySize(CStruct* params, CScript* script)
{
	const CArray* array = ArrayArgument(params, script);
	if (array == nullptr)
		return true;
	// Each index that is present goes one level deeper and a missing one is skipped. For
	// [[1,2,3],[4]], no index gives 2, index1 = 0 gives 3 and index1 = 1 gives 1. An index that
	// selects no nested array answers false.
	for (const uint32_t key : {LibKey::kIndex1, LibKey::kIndex2, LibKey::kIndex3})
	{
		int32_t index = 0;
		if (params == nullptr || !params->GetInteger(key, &index))
			continue;
		array = NestedArray(array, index);
		if (array == nullptr)
			return false;
	}
	CResults(script).AddInteger(LibKey::kArraySize, static_cast<int32_t>(array->GetSize()));
	return true;
}

// array[indices[0]]...[indices[n-1]] added as "val"; false when an index is out of range or selects no array.
bool AddNestedElement(const CArray* array, std::span<const int32_t> indices, CScript* script)
{
	if (array == nullptr || indices.empty())
		return false;
	// All indices but the last must select a nested array; the last one selects the element. With
	// indices {1, 2} the loop runs once, for index 1, and index 2 is then checked against that
	// inner array.
	for (size_t i = 0; i + 1 < indices.size(); ++i)
	{
		array = NestedArray(array, indices[i]);
		if (array == nullptr)
			return false;
	}
	if (!InRange(array, indices.back()))
		return false;
	AddElement(CallerParams(script), LibKey::kVal, array, static_cast<uint32_t>(indices.back()), kAllElementTypes);
	return true;
}

bool Get2DArrayData(CStruct* params, CScript* script)
{
	// A missing index reads as 0, so it selects the first element of its level instead of ending
	// the call.
	const int32_t indices[] = {ReadInteger(params, LibKey::kIndex1, 0, ENeed::Required),
	                           ReadInteger(params, LibKey::kIndex2, 0, ENeed::Required)};
	return AddNestedElement(NamedArray(params, script), indices, script);
}

bool Get3DArrayData(CStruct* params, CScript* script)
{
	const int32_t indices[] = {ReadInteger(params, LibKey::kIndex1, 0, ENeed::Required),
	                           ReadInteger(params, LibKey::kIndex2, 0, ENeed::Required),
	                           ReadInteger(params, LibKey::kIndex3, 0, ENeed::Required)};
	return AddNestedElement(NamedArray(params, script), indices, script);
}

bool GetNDArrayData(CStruct* params, CScript* script)
{
	const CArray* array = NamedArray(params, script);
	const CArray* indexArray = ReadArray(params, LibKey::kIndices, ENeed::Required);
	// The indices are read as integers below, so a list of another element type is refused. An
	// empty list passes this test but is turned away by AddNestedElement.
	if (indexArray == nullptr || indexArray->GetType() != ESymbolType::Integer)
		return false;
	std::vector<int32_t> indices(indexArray->GetSize());
	for (uint32_t i = 0; i < indexArray->GetSize(); ++i)
		indices[i] = indexArray->GetInteger(i);
	return AddNestedElement(array, indices, script);
}

// The position of the iteration lives in the caller's "index" parameter. For three elements the
// calls give index 0, 1 and 2, and the fourth answers false, which ends a script's loop. An
// unrelated "index" in the caller's parameters would be taken as the position.
bool GetNextArrayElement(CStruct* params, CScript* script)
{
	const CArray* array = ArrayArgument(params, script);
	if (array == nullptr || array->GetSize() == 0)
		return false;
	CStruct* locals = CallerParams(script);
	int32_t index = ReadInteger(locals, LibKey::kIndex, -1);
	if (locals != nullptr)
	{
		// Both are removed before the range test, so the call that runs off the end leaves neither
		// behind and the next one starts at element 0 again. The old index must be read first, as
		// it is above.
		locals->RemoveComponent(LibKey::kIndex);
		locals->RemoveComponent(LibKey::kElement);
	}
	// A missing index was read as -1, and any negative one starts at element 0; otherwise the next
	// element is taken.
	index = index < 0 ? 0 : index + 1;
	if (static_cast<uint32_t>(index) >= array->GetSize())
		return false;
	constexpr uint32_t kTypes = TypeBit(ESymbolType::Integer) | TypeBit(ESymbolType::Float) |
	                            TypeBit(ESymbolType::String) | TypeBit(ESymbolType::LocalString) |
	                            TypeBit(ESymbolType::Structure) | TypeBit(ESymbolType::Array) |
	                            TypeBit(ESymbolType::Name);
	// For an array of pairs or vectors the mask adds no "element", yet the index still advances
	// and the call answers true, so the iteration reaches its end.
	AddElement(locals, LibKey::kElement, array, static_cast<uint32_t>(index), kTypes);
	CResults(script).AddInteger(LibKey::kIndex, index);
	return true;
}

bool GetRandomArrayElement(CStruct* params, CScript* script)
{
	const CArray* array = ArrayArgument(params, script);
	if (array == nullptr || array->GetSize() == 0)
		return false;
	CStruct* locals = CallerParams(script);
	if (locals != nullptr)
	{
		// The mask below leaves out strings, so AddElement may add nothing. Without this removal
		// the script would then see the element of an earlier call beside the new index.
		locals->RemoveComponent(LibKey::kElement);
		locals->RemoveComponent(LibKey::kIndex);
	}
	const int index = Mth::Rnd(static_cast<int>(array->GetSize()));
	CResults(script).AddInteger(LibKey::kIndex, index);
	constexpr uint32_t kTypes = TypeBit(ESymbolType::Integer) | TypeBit(ESymbolType::Float) |
	                            TypeBit(ESymbolType::Structure) | TypeBit(ESymbolType::Array) |
	                            TypeBit(ESymbolType::Name);
	AddElement(locals, LibKey::kElement, array, static_cast<uint32_t>(index), kTypes);
	return true;
}

bool GetElement(CStruct* params, CScript* script)
{
	const CArray* array = ArrayArgument(params, script);
	if (array == nullptr)
		return true;
	const int32_t index = ReadInteger(params, LibKey::kIndex, 0);
	CStruct* locals = CallerParams(script);
	// Removed before the range check, so after a false answer the script does not find an older
	// element and take it for the result.
	if (locals != nullptr)
		locals->RemoveComponent(LibKey::kElement);
	if (!InRange(array, index))
		return false;
	constexpr uint32_t kTypes =
	    TypeBit(ESymbolType::Integer) | TypeBit(ESymbolType::Structure) | TypeBit(ESymbolType::Array);
	AddElement(locals, LibKey::kElement, array, static_cast<uint32_t>(index), kTypes);
	return true;
}

bool EqualFoldedWide(const char16_t* a, const char16_t* b)
{
	if (a == nullptr || b == nullptr)
		return a == b;
	// Only the letters A to Z are folded; accented and other non-ASCII letters must match exactly.
	auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
	for (; *a != 0 && *b != 0; ++a, ++b)
	{
		if (fold(*a) != fold(*b))
			return false;
	}
	// The loop stops when either text ends, so this tells whether both did. For "ab" and "ABC" it
	// compares the terminator with 'C' and answers false.
	return *a == *b;
}

// The array's element type decides how "contains" is read, and a value of a kind that the getter
// does not accept matches nothing. Texts are compared without regard to case, unlike in IsInArray.
// Floats, structures and the other types answer false at the first element.
bool ArrayContains(CStruct* params, CScript*)
{
	const CArray* array = ReadArray(params, LibKey::kArray, ENeed::Required);
	if (array == nullptr)
		return false;
	for (uint32_t i = 0; i < array->GetSize(); ++i)
	{
		switch (array->GetType())
		{
		case ESymbolType::Integer:
		{
			int32_t value = 0;
			if (params->GetInteger(LibKey::kContains, &value) && value == array->GetInteger(i))
				return true;
			break;
		}
		case ESymbolType::String:
		{
			const char* text = nullptr;
			const char* element = array->GetString(i);
			if (params->GetString(LibKey::kContains, &text) && element != nullptr && strcasecmp(text, element) == 0)
				return true;
			break;
		}
		case ESymbolType::LocalString:
		{
			const char16_t* text = nullptr;
			if (params->GetLocalString(LibKey::kContains, &text) && EqualFoldedWide(text, array->GetLocalString(i)))
				return true;
			break;
		}
		case ESymbolType::Name:
		{
			uint32_t value = 0;
			if (params->GetChecksum(LibKey::kContains, &value) && value == array->GetChecksum(i).GetValue())
				return true;
			break;
		}
		default:
			return false;
		}
	}
	return false;
}

bool IsInArray(CStruct* params, CScript*)
{
	const CArray* array = ReadArray(params, LibKey::kArray, ENeed::Required);
	const CComponent* element = params != nullptr ? params->FindNamedComponent(LibKey::kElement) : nullptr;
	if (array == nullptr || element == nullptr)
		return false;
	const UValue* slots = array->GetData();
	for (uint32_t i = 0; i < array->GetSize(); ++i)
	{
		if (element->GetType() == ESymbolType::Integer &&
		    static_cast<uint32_t>(slots[i].raw) == element->value.checksum)
			return true;
		// Both types must be String before the words are used as text pointers. The comparison is
		// exact, so "Ab" does not match "ab".
		if (element->GetType() == ESymbolType::String && array->GetType() == ESymbolType::String &&
		    slots[i].string != nullptr && element->value.string != nullptr &&
		    std::strcmp(slots[i].string, element->value.string) == 0)
			return true;
	}
	return false;
}

// The array is a global one, given by name. The search begins at "index", so a script can find
// further matches by passing the last result plus one: after a hit at 2, index 3 continues from
// there. Elements that are no structure or lack the key are passed over.
bool GetIndexOfItemContaining(CStruct* params, CScript* script)
{
	const CArray* array = GetArray(ReadChecksum(params, LibKey::kArray, 0, ENeed::Required));
	const uint32_t key = ReadChecksum(params, LibKey::kName, 0, ENeed::Required);
	const int32_t start = ReadInteger(params, LibKey::kIndex, 0);
	const uint32_t value = ReadChecksum(params, LibKey::kValue, 0, ENeed::Required);
	if (array == nullptr || start < 0)
		return false;
	for (uint32_t i = static_cast<uint32_t>(start); i < array->GetSize(); ++i)
	{
		const CStruct* item = array->GetStructure(i);
		uint32_t found = 0;
		if (item != nullptr && item->GetChecksum(key, &found) && found == value)
		{
			CResults(script).AddInteger(LibKey::kIndex, static_cast<int32_t>(i));
			return true;
		}
	}
	return false;
}

bool PermuteArray(CStruct* params, CScript* script)
{
	CArray* array = ReadArray(params, LibKey::kArray);
	if (array == nullptr)
		return false;
	const bool inPlace = HasFlag(params, LibKey::kPermuteInPlace);
	const uint32_t newName = inPlace ? 0 : ReadChecksum(params, LibKey::kNewArrayName, 0);
	// Without the in-place flag the shuffled copy needs a name to be stored under, so the call
	// gives up before anything is copied.
	if (!inPlace && newName == 0)
		return false;
	CArray* work = array;
	if (!inPlace)
	{
		work = new CArray;
		if (!CopyArray(work, array, false))
		{
			delete work;
			return false;
		}
	}
	const int count = static_cast<int>(work->GetSize());
	UValue* slots = work->GetData();
	if (count > 0)
	{
		// Taken before the shuffle, because the no-repeat test below compares the new first
		// element with the old last one. This keeps an item from coming up twice in a row when a
		// list is played through and shuffled again.
		const UValue last = slots[count - 1];
		// Ten swaps per element, so 50 for an array of five. Swapping whole words moves pointers
		// without copying or freeing what they point to, and drawing i equal to j does no harm.
		for (int n = 0; n < count * 10; ++n)
		{
			const int i = Mth::Rnd(count);
			const int j = Mth::Rnd(count);
			std::swap(slots[i], slots[j]);
		}
		// The first slot is swapped with one of the others: for four elements k is 0 to 2 and the
		// partner is slot 1 to 3. A single element has no other slot to swap with, hence the count
		// test.
		if (HasFlag(params, LibKey::kPermuteNoRepeat) && count > 1 && slots[0].raw == last.raw)
		{
			const int k = Mth::Rnd(count - 1);
			std::swap(slots[0], slots[k + 1]);
		}
	}
	if (!inPlace)
	{
		// The caller's parameters take the new array over; with no calling script nobody would own
		// it, so it is freed.
		if (CStruct* locals = CallerParams(script))
			locals->AddArrayPointer(newName, work);
		else
			delete work;
	}
	return true;
}

// A count of 4 gives [0, 1, 2, 3]. A missing, zero or negative count gives an empty array, and the
// call still answers true.
bool CreateIndexArray(CStruct* params, CScript* script)
{
	const int32_t count = UnnamedInteger(params).value_or(0);
	CArray indices;
	if (count > 0 && indices.SetSizeAndType(static_cast<uint32_t>(count), ESymbolType::Integer))
	{
		for (int32_t i = 0; i < count; ++i)
			indices.SetInteger(static_cast<uint32_t>(i), i);
	}
	CResults(script).AddArray(LibKey::kIndexArray, &indices);
	return true;
}

bool SetArrayElement(CStruct* params, CScript* script)
{
	const uint32_t name = ReadChecksum(params, LibKey::kArrayName, 0, ENeed::Required);
	const int32_t index = ReadInteger(params, LibKey::kIndex, 0, ENeed::Required);
	const bool resolve = ReadInteger(params, LibKey::kResolveGlobals, 1) != 0;
	const CComponent* newValue = params != nullptr ? params->FindNamedComponent(LibKey::kNewValue) : nullptr;
	// The flag chooses one place to look and there is no fallback: without it only the caller's
	// array is considered, unlike in NamedArray, which goes on to the globals.
	CArray* array = nullptr;
	if (HasFlag(params, LibKey::kGlobalArray))
		array = ModifiableGlobalArray(name);
	else if (const CStruct* locals = CallerParams(script))
		locals->GetArray(name, &array);
	if (array == nullptr || newValue == nullptr || !InRange(array, index))
		return false;
	// The value is copied before the array is touched, so a refused store leaves the old element
	// as it was. From here on each refusing path has to clear the copy.
	CComponent value;
	CopyComponent(&value, newValue, false, resolve);
	if (resolve && (value.GetType() == ESymbolType::Name || value.GetType() == ESymbolType::GlobalReference))
	{
		// A name of a global stands for the global's value.
		UValue resolved{};
		ESymbolType type = ESymbolType::None;
		ResolveComponentValue(&value, &resolved, &type);
		// The resolved word still belongs to the global. It is put in a second component only so
		// that CopyComponent can make a copy for the array; storing the word itself would leave
		// the array and the global sharing one value.
		CComponent borrowed;
		borrowed.SetType(type);
		borrowed.value = resolved;
		value.ClearValue();
		CopyComponent(&value, &borrowed, false, false);
		// Lets go of the global's value without freeing it; ClearValue here would destroy data
		// that the global still uses.
		borrowed.value.raw = 0;
	}
	// Checked after resolving, since that can change the type: the name of an integer global fits
	// an integer array, while with resolving turned off the same name fits only an array of names.
	if (!Storable(array->GetType(), value.GetType()))
	{
		value.ClearValue();
		return false;
	}
	MoveIntoSlot(array, static_cast<uint32_t>(index), value);
	return true;
}

bool AddArrayElement(CStruct* params, CScript* script)
{
	const CArray* array = ReadArray(params, LibKey::kArray, ENeed::Required);
	const CComponent* element = params != nullptr ? params->FindNamedComponent(LibKey::kElement) : nullptr;
	if (array == nullptr || element == nullptr)
		return false;
	CComponent value;
	CopyComponent(&value, element, false, false);
	// The types must be equal here, without the integer to float conversion of SetArrayElement:
	// adding 1 to a non-empty float array is refused.
	const ESymbolType type = value.GetType();
	// An empty array has no element type yet; a non-empty one keeps its own.
	if ((TypeBit(type) & kAllElementTypes) == 0 || (array->GetSize() != 0 && array->GetType() != type))
	{
		value.ClearValue();
		return false;
	}
	const uint32_t count = array->GetSize();
	CStruct* locals = CallerParams(script);
	// The result is a new array of count + 1. When the argument is an array of the script's own call arguments,
	// which nothing reads after the call, that array grows in place and becomes the result: no element is copied.
	CComponent* argument = script != nullptr && script->IsCallArguments(params) && locals != nullptr
	                           ? params->FindNamedComponent(LibKey::kArray)
	                           : nullptr;
	// The component must itself hold the very array that was read above. Otherwise the array
	// belongs to someone else, must not be changed, and the copying path below is taken.
	if (argument != nullptr && argument->GetType() == ESymbolType::Array && argument->value.array == array)
	{
		CArray* owned = argument->value.array;
		// The caller's `array`, which the result replaces, may hold the argument's block too (the argument was
		// copied from it): it lets the block go first, so the push need not copy it, and takes it back when the
		// push is refused.
		// Only a component of the caller's own is replaced; one found in a structure they include is not.
		CArray* previous = nullptr;
		for (const CComponent* own = locals->GetHead(); own != nullptr; own = own->next)
		{
			if (own->name == LibKey::kArray && own->GetType() == ESymbolType::Array && own->value.array != nullptr &&
			    own->value.array->SharesStorageWith(owned))
				previous = own->value.array;
		}
		if (previous != nullptr)
			previous->Clear();
		// An empty array gets its element type with its first slot, while Resize keeps the type
		// and the elements already there. Growing from 3 to 4 leaves slot 3 for the new value.
		if (!(count == 0 ? owned->SetSizeAndType(1, type) : owned->Resize(count + 1)))
		{
			if (previous != nullptr)
				CopyArray(previous, owned, false);
			value.ClearValue();
			return false;
		}
		MoveIntoSlot(owned, count, value);
		// The argument gives its array up: it is left as an empty array of its own.
		argument->value = UValue::FromPointer(new CArray);
		// The argument has to have given the array up by now; otherwise two components would own
		// the same one.
		locals->AddArrayPointer(LibKey::kArray, owned);
		return true;
	}
	auto* grown = new CArray;
	if (!grown->SetSizeAndType(count + 1, type))
	{
		value.ClearValue();
		delete grown;
		return false;
	}
	// Fills slots 0 to count - 1 with copies, so the source array keeps its own values. The last
	// slot stays empty for the move that follows.
	CopyArrayValues(grown->GetData(), array->GetData(), count, type, false);
	MoveIntoSlot(grown, count, value);
	if (locals != nullptr)
		locals->AddArrayPointer(LibKey::kArray, grown);
	else
		delete grown;
	return true;
}

// Whether slot `index` of `array` equals the value of `element` (integers and names by value, floats exactly,
// strings by exact text).
bool SlotEquals(const CArray* array, uint32_t index, const CComponent* element)
{
	// An array type not handled here, such as wide strings, pairs or structures, matches nothing,
	// so in such an array RemoveArrayElement can select by index only.
	switch (array->GetType())
	{
	case ESymbolType::Integer:
	// Integers and names are both compared as 32-bit words, so either kind of element can match
	// either kind of array.
	case ESymbolType::Name:
		return (element->GetType() == ESymbolType::Integer || element->GetType() == ESymbolType::Name) &&
		       static_cast<uint32_t>(array->GetData()[index].raw) == element->value.checksum;
	case ESymbolType::Float:
	{
		float value = 0.0f;
		return GetComponentFloat(element, &value) && value == array->GetData()[index].number;
	}
	case ESymbolType::String:
		return element->GetType() == ESymbolType::String && array->GetString(index) != nullptr &&
		       element->value.string != nullptr && std::strcmp(array->GetString(index), element->value.string) == 0;
	default:
		return false;
	}
}

// Builds a shorter copy and stores it as the caller's "array"; the argument itself is not changed.
// "index" and "element" may be given together. From [5, 6, 7, 6], element 6 removes only the first
// 6 and gives [5, 7, 6].
bool RemoveArrayElement(CStruct* params, CScript* script)
{
	const CArray* array = ReadArray(params, LibKey::kArray, ENeed::Required);
	if (array == nullptr || array->GetSize() == 0)
		return false;
	const int32_t index = ReadInteger(params, LibKey::kIndex, -1);
	const CComponent* element = params->FindNamedComponent(LibKey::kElement);
	auto* shrunk = new CArray;
	const uint32_t count = array->GetSize() - 1;
	// Removing the only element leaves count at 0, so the new array is not sized at all and the
	// result is an empty array.
	if (count > 0 && !shrunk->SetSizeAndType(count, array->GetType()))
	{
		delete shrunk;
		return false;
	}
	// With no "element" given the search counts as already done, so SlotEquals is not called with
	// a null component.
	bool elementSkipped = element == nullptr;
	uint32_t filled = 0;
	for (uint32_t i = 0; i < array->GetSize() && filled < count; ++i)
	{
		// The index is tested before the element, so a slot removed by index does not use up the
		// element match. From [6, 6], index 0 with element 6 removes both.
		if (static_cast<int32_t>(i) == index)
			continue;
		if (!elementSkipped && array->GetType() != ESymbolType::Structure && SlotEquals(array, i, element))
		{
			elementSkipped = true;
			continue;
		}
		CopyArrayValues(shrunk->GetData() + filled, array->GetData() + i, 1, array->GetType(), false);
		++filled;
	}
	// An index and an element that select different elements remove both: no empty slot is left at the end.
	if (filled < count)
		shrunk->Resize(filled);
	// The result replaces the caller's "array", which takes ownership of it.
	if (CStruct* locals = CallerParams(script))
		locals->AddArrayPointer(LibKey::kArray, shrunk);
	else
		delete shrunk;
	return true;
}

// "ab" becomes ["a", "b"], with elements of the same string kind as the input. An empty text gives
// an empty array and true; a missing or non-text "string" answers false.
bool StringToCharArray(CStruct* params, CScript* script)
{
	const CComponent* text = params != nullptr ? params->FindNamedComponent(LibKey::kString) : nullptr;
	CArray characters;
	if (text != nullptr && text->GetType() == ESymbolType::String && text->value.string != nullptr)
	{
		const char* string = text->value.string;
		const auto count = static_cast<uint32_t>(std::strlen(string));
		if (count > 0 && characters.SetSizeAndType(count, ESymbolType::String))
		{
			for (uint32_t i = 0; i < count; ++i)
			{
				// SetStringCopy needs a terminated text, so the character is paired with a zero.
				// The split goes by bytes: a character of several bytes would give several
				// elements.
				const char one[2] = {string[i], 0};
				SetStringCopy(characters, i, one);
			}
		}
	}
	else if (text != nullptr && text->GetType() == ESymbolType::LocalString && text->value.localString != nullptr)
	{
		const char16_t* string = text->value.localString;
		// Counts 16-bit units, so a character written as a surrogate pair becomes two elements.
		uint32_t count = 0;
		while (string[count] != 0)
			++count;
		if (count > 0 && characters.SetSizeAndType(count, ESymbolType::LocalString))
		{
			for (uint32_t i = 0; i < count; ++i)
			{
				const char16_t one[2] = {string[i], 0};
				SetLocalStringCopy(characters, i, one);
			}
		}
	}
	else
	{
		return false;
	}
	CResults(script).AddArray(LibKey::kCharArray, &characters);
	return true;
}

// Runs the script once per item, with the item's fields, the extra "params" and, on request, the
// index as its parameters. An unnamed array is used if there is one, else the first unnamed
// structure. With neither, nothing runs and the answer is still true.
bool ForEachIn(CStruct* params, CScript* script)
{
	const uint32_t scriptName = ReadChecksum(params, LibKey::kDo, 0);
	const CStruct* extra = ReadStructure(params, LibKey::kParams);
	const bool passIndex = HasFlag(params, LibKey::kPassIndex);
	IScriptObject* object = script != nullptr ? script->GetObject() : nullptr;
	CStruct each;
	if (const CArray* array = UnnamedArray(params))
	{
		for (uint32_t i = 0; i < array->GetSize(); ++i)
		{
			// One structure serves all the runs, so it is emptied first; fields of the previous
			// item would otherwise leak into this one.
			each.Clear();
			// An element that is no structure adds no fields, but the script still runs for it.
			if (const CStruct* element = array->GetStructure(i))
				each.AppendStructure(element);
			if (extra != nullptr)
				each.AppendStructure(extra);
			if (passIndex)
				each.AddInteger(LibKey::kForEachIndex, static_cast<int32_t>(i));
			RunScript(scriptName, &each, object);
		}
		return true;
	}
	const CStruct* structure = nullptr;
	for (const CComponent* c = params != nullptr ? params->GetHead() : nullptr; c != nullptr; c = c->next)
	{
		if (c->name == 0 && c->GetType() == ESymbolType::Structure)
		{
			structure = c->value.structure;
			break;
		}
	}
	int32_t index = 0;
	for (const CComponent* c = structure != nullptr ? structure->GetHead() : nullptr; c != nullptr; c = c->next)
	{
		// Components that are no structure are skipped and not counted: for an integer followed by
		// structures A and B, A gets index 0 and B index 1.
		if (c->GetType() != ESymbolType::Structure)
			continue;
		each.Clear();
		each.AppendStructure(c->value.structure);
		if (extra != nullptr)
			each.AppendStructure(extra);
		if (passIndex)
		{
			each.AddInteger(LibKey::kForEachIndex, index);
			each.AddChecksum(LibKey::kForEachName, c->name);
			++index;
		}
		RunScript(scriptName, &each, object);
	}
	return true;
}

// The stack is a structure in the caller's parameters holding one array per pushed name, with the
// top of the stack as the last element. Null until the first Push, or without a calling script.
CStruct* Stack(CScript* script)
{
	CStruct* stack = nullptr;
	const CStruct* locals = CallerParams(script);
	return locals != nullptr && locals->GetStructure(LibKey::kScriptStack, &stack) ? stack : nullptr;
}

// Saves a copy of the caller's parameter of the given name; the parameter stays as it is. With x =
// 1, a Push, x set to 2 and then a Pop, x is 1 again.
bool Push(CStruct* params, CScript* script)
{
	const uint32_t name = UnnamedChecksum(params, ENeed::Required).value_or(0);
	CStruct* locals = CallerParams(script);
	const CComponent* source = FirstNamed(locals, name);
	if (source == nullptr)
		return false;
	CComponent value;
	CopyComponent(&value, source, false, false);
	if ((TypeBit(value.GetType()) & kAllElementTypes) == 0)
	{
		value.ClearValue();
		return false;
	}
	CStruct* stack = Stack(script);
	if (stack == nullptr)
	{
		// `locals` cannot be null here, since `source` was found in it.
		locals->AddStructurePointer(LibKey::kScriptStack, new CStruct);
		stack = Stack(script);
	}
	CArray* values = nullptr;
	if (stack->GetArray(name, &values))
	{
		// The first push under a name fixes the element type. After an integer, a string pushed
		// under the same name is refused until the integers have been popped.
		if (values->GetType() != value.GetType() || !values->Resize(values->GetSize() + 1))
		{
			value.ClearValue();
			return false;
		}
	}
	else
	{
		values = new CArray;
		if (!values->SetSizeAndType(1, value.GetType()))
		{
			delete values;
			value.ClearValue();
			return false;
		}
		stack->AddArrayPointer(name, values);
	}
	// Both branches end with one empty slot at the end, the only slot when the array is new, and
	// the value goes there.
	MoveIntoSlot(values, values->GetSize() - 1, value);
	return true;
}

bool Pop(CStruct* params, CScript* script)
{
	const uint32_t name = UnnamedChecksum(params, ENeed::Required).value_or(0);
	CStruct* stack = Stack(script);
	CArray* values = nullptr;
	if (stack == nullptr || !stack->GetArray(name, &values) || values->GetSize() == 0)
		return false;
	const uint32_t last = values->GetSize() - 1;
	// A copy first: the result may replace a component of the caller that holds the stack.
	CComponent element;
	GetArrayElementComponent(values, last, &element, false);
	// The array is removed with its last value instead of being left empty, and the stack goes
	// with its last array. CanPop depends on this. `values`, and perhaps `stack`, must not be used
	// after it.
	if (last == 0)
	{
		stack->RemoveComponent(name);
		if (stack->GetHead() == nullptr)
			CallerParams(script)->RemoveComponent(LibKey::kScriptStack);
	}
	else
	{
		values->Resize(last);
	}
	constexpr uint32_t kTypes = TypeBit(ESymbolType::Integer) | TypeBit(ESymbolType::Float) |
	                            TypeBit(ESymbolType::String) | TypeBit(ESymbolType::Structure) |
	                            TypeBit(ESymbolType::Array) | TypeBit(ESymbolType::Name);
	// Wide strings, pairs and vectors can be pushed but are not handed back: the value has left
	// the stack, is freed here, and the call answers true.
	if ((TypeBit(element.GetType()) & kTypes) == 0)
	{
		element.ClearValue();
		return true;
	}
	auto* result = new CComponent;
	result->SetType(element.GetType());
	result->value = element.value;
	result->name = name;
	// The value was moved to `result` word by word, so `element` must let go of it; otherwise both
	// would refer to the same data.
	element.value.raw = 0;
	CallerParams(script)->AddComponent(result);
	return true;
}

// Finding the array is enough: Push creates it with one value and Pop removes it with the last
// one, so it is not left empty.
bool CanPop(CStruct* params, CScript* script)
{
	const uint32_t name = UnnamedChecksum(params, ENeed::Required).value_or(0);
	const CStruct* stack = Stack(script);
	CArray* values = nullptr;
	return stack != nullptr && stack->GetArray(name, &values);
}

// Pairs the name a script uses with its function. A new function needs a row here to be part of
// what ArrayFunctionRows returns; helpers such as EqualFoldedWide and Stack have none.
constexpr SFunctionRow kRows[] = {
    {"GetArraySize", GetArraySize},
    {"Get2DArrayData", Get2DArrayData},
    {"Get3DArrayData", Get3DArrayData},
    {"GetNDArrayData", GetNDArrayData},
    {"GetNextArrayElement", GetNextArrayElement},
    {"GetRandomArrayElement", GetRandomArrayElement},
    {"GetElement", GetElement},
    {"ArrayContains", ArrayContains},
    {"IsInArray", IsInArray},
    {"GetIndexOfItemContaining", GetIndexOfItemContaining},
    {"PermuteArray", PermuteArray},
    {"CreateIndexArray", CreateIndexArray},
    {"SetArrayElement", SetArrayElement},
    {"AddArrayElement", AddArrayElement},
    {"RemoveArrayElement", RemoveArrayElement},
    {"StringToCharArray", StringToCharArray},
    {"ForEachIn", ForEachIn},
    {"Push", Push},
    {"Pop", Pop},
    {"CanPop", CanPop},
};

} // namespace

// The span points into the constant table above, which lives as long as the program, so callers
// may keep it.
std::span<const SFunctionRow> ArrayFunctionRows() { return kRows; }

} // namespace Script
