// Packed script files from data: the loader either links the image (then every global reads back and the image
// unloads without leaving anything behind) or refuses it whole with nothing linked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "fuzz_target.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace FuzzTarget_qb_loader
{

namespace
{

constexpr uint32_t kAddedName = 0x1234;

void Touch(Script::ESymbolType type, Script::UValue value, int depth);

void TouchStructure(const Script::CStruct* structure, int depth)
{
	for (const Script::CComponent* c = structure->GetHead(); c != nullptr; c = c->next)
		Touch(c->GetType(), c->value, depth + 1);
}

void TouchArray(const Script::CArray* array, int depth)
{
	const Script::UValue* data = array->GetData();
	for (uint32_t i = 0; i < array->GetSize(); ++i)
		Touch(array->GetType(), data[i], depth + 1);
}

// Reads every byte that a value reaches, so the sanitizers see any bad pointer.
void Touch(Script::ESymbolType type, Script::UValue value, int depth)
{
	if (depth > 200)
		std::abort();
	switch (type)
	{
	case Script::ESymbolType::String:
		(void)std::strlen(value.string);
		break;
	case Script::ESymbolType::Structure:
		TouchStructure(value.structure, depth);
		break;
	case Script::ESymbolType::Array:
		TouchArray(value.array, depth);
		break;
	default:
		break;
	}
}

} // namespace

ZUB_FUZZ_TARGET(qb_loader)
{
	// One table for the whole run: every input must leave it empty again.
	static Script::CSymbolTable table;
	static Script::CQbLoader loader(table);
	const std::span<const uint8_t> bytes(data, size);
	Script::CQbImage* image = loader.LoadFromBuffer(0x5EED, bytes, 0, "fuzz");
	if (image == nullptr)
	{
		if (table.CountEntries() != 0)
			std::abort();
		return 0;
	}
	for (Script::CSymbolTableEntry* record : image->GetRecords())
	{
		Touch(record->GetType(), record->value, 0);
		(void)Script::ResolveSymbolIn(table, record->name);
	}
	// A component added at run time to a linked structure goes with the image.
	for (Script::CSymbolTableEntry* record : image->GetRecords())
	{
		if (record->GetType() != Script::ESymbolType::Structure)
			continue;
		// Only a new name: replacing one of the image's own components is not allowed.
		Script::CStruct* structure = record->value.structure;
		bool named = false;
		for (const Script::CComponent* c = structure->GetHead(); c != nullptr; c = c->next)
			named = named || c->name == kAddedName;
		if (!named)
		{
			structure->AddString(kAddedName, "added");
			break;
		}
	}
	if (!loader.Unload(bytes.data()) || table.CountEntries() != 0)
		std::abort();
	return 0;
}

} // namespace FuzzTarget_qb_loader
