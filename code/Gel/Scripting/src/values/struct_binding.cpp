/*
 * Copies script structures and arrays into native records whose layout is given by descriptor
 * tables. The two public functions start a recursion at depth 0: BindStructure walks the
 * descriptor's fields and looks each one up by name, BindArray fills storage that the native array
 * field already points to, and both pass plain values to StoreValue. The first value that does not
 * suit its field ends the whole copy with false, and whatever was written before it stays in the
 * record.
 */
#include "gel/scripting/values/struct_binding.h"

#include <cstddef>
#include <cstring>

#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Script
{

namespace
{

constexpr int kMaxBindingDepth = kMaxIncludeDepth;

// The order of the enum decides the answer: whatever is numbered from Integer to LastWord is
// stored as four bytes.
bool IsWordKind(ENativeKind kind)
{
	const auto code = static_cast<uint32_t>(kind);
	return code >= static_cast<uint32_t>(ENativeKind::Integer) && code <= static_cast<uint32_t>(ENativeKind::LastWord);
}

bool IsFloatKind(ENativeKind kind) { return kind == ENativeKind::Float || kind == ENativeKind::FloatOther; }

// Stores a word value or a string pointer in a field of the kind; false when the value does not suit it.
bool StoreValue(ESymbolType type, UValue value, ENativeKind kind, uint8_t* at)
{
	if (IsWordKind(kind))
	{
		if (HoldingOf(type) != EValueHolding::Word)
			return false;
		uint32_t word = value.checksum;
		// An integer bound for a float field is converted by value, so 3 is stored as 0x40400000.
		// Other word pairings are copied bit for bit.
		if (type == ESymbolType::Integer && IsFloatKind(kind))
		{
			const auto converted = static_cast<float>(value.integer);
			std::memcpy(&word, &converted, sizeof(word));
		}
		std::memcpy(at, &word, sizeof(word));
		return true;
	}
	if (kind == ENativeKind::Text && type == ESymbolType::String)
	{
		// Only the pointer is stored, so the record shares the text with the script value and must
		// not outlive it.
		const char* text = value.string;
		std::memcpy(at, &text, sizeof(text));
		return true;
	}
	return false;
}

bool BindArray(const CArray* array, const SNativeRecordDesc* elementDesc, uint8_t* arrayField, int depth);

bool BindStructure(const CStruct* structure, const SNativeRecordDesc* desc, uint8_t* record, int depth)
{
	if (structure == nullptr || desc == nullptr || record == nullptr || depth > kMaxBindingDepth)
		return false;
	for (uint32_t i = 0; i < desc->fieldCount; ++i)
	{
		const SNativeFieldDesc& field = desc->fields[i];
		const CComponent* component = structure->ContainsComponentNamed(field.name);
		if (component == nullptr)
		{
			// A missing optional field ends this structure with success; descriptor fields after
			// it are neither looked up nor written.
			if (field.optional != 0)
				return true;
			return false;
		}
		uint8_t* at = record + field.offset;
		const ESymbolType type = component->GetType();
		if (IsStructureType(type))
		{
			if (field.kind == ENativeKind::Structure)
			{
				if (component->value.structure == nullptr)
					return false;
				// The record must already hold a constructed CStruct at this offset, since
				// CopyFrom is called on it in place.
				reinterpret_cast<CStruct*>(at)->CopyFrom(component->value.structure);
			}
			else if (field.kind != ENativeKind::Record ||
			         !BindStructure(component->value.structure, field.sub, at, depth + 1))
			{
				return false;
			}
			continue;
		}
		if (IsArrayType(type))
		{
			if (field.kind == ENativeKind::ArrayPointer)
			{
				// The field receives the script's own array pointer, null included; no elements
				// are copied.
				const CArray* array = component->value.array;
				std::memcpy(at, &array, sizeof(array));
			}
			else if (field.kind != ENativeKind::NativeArray ||
			         !BindArray(component->value.array, field.sub, at, depth + 1))
			{
				return false;
			}
			continue;
		}
		if (!StoreValue(type, component->value, field.kind, at))
			return false;
	}
	return true;
}

bool BindArray(const CArray* array, const SNativeRecordDesc* elementDesc, uint8_t* arrayField, int depth)
{
	if (arrayField == nullptr || depth > kMaxBindingDepth)
		return false;
	SNativeArrayField field{};
	// The caller fills in storage and capacity beforehand; they are read here and only the count
	// is written back.
	std::memcpy(&field, arrayField, sizeof(field));
	const uint32_t count = array != nullptr ? array->GetSize() : 0;
	if (count > field.capacity || (count != 0 && field.storage == nullptr))
		return false;
	std::memcpy(arrayField + offsetof(SNativeArrayField, count), &count, sizeof(count));
	if (count == 0)
		return true;

	// The stride is the described size cut down to a multiple of four; without a descriptor,
	// elements are plain 4-byte words.
	const uint32_t stride = elementDesc != nullptr ? elementDesc->size & ~3u : 4;
	const bool hasFirstField = elementDesc != nullptr && elementDesc->fieldCount != 0;
	const uint32_t wordOffset = hasFirstField ? elementDesc->fields[0].offset : 0;
	const ENativeKind wordKind = hasFirstField ? elementDesc->fields[0].kind : ENativeKind::Word;
	const ESymbolType type = array->GetType();
	const UValue* slots = array->GetData();
	auto* storage = static_cast<uint8_t*>(field.storage);
	for (uint32_t i = 0; i < count; ++i)
	{
		// An element that is itself an array is treated as another SNativeArrayField with its own
		// storage and capacity, and the same descriptor serves each level.
		uint8_t* element = storage + static_cast<size_t>(i) * stride;
		bool bound = false;
		if (IsStructureType(type))
			bound = BindStructure(slots[i].structure, elementDesc, element, depth + 1);
		else if (IsArrayType(type))
			bound = BindArray(slots[i].array, elementDesc, element, depth + 1);
		else
			bound = StoreValue(type, slots[i], wordKind, element + wordOffset);
		if (!bound)
			return false;
	}
	return true;
}

} // namespace

bool CopyStructToNative(const CStruct* structure, const SNativeRecordDesc* desc, uint8_t* record)
{
	return BindStructure(structure, desc, record, 0);
}

bool CopyArrayToNative(const CArray* array, const SNativeRecordDesc* elementDesc, uint8_t* arrayField)
{
	return BindArray(array, elementDesc, arrayField, 0);
}

} // namespace Script
