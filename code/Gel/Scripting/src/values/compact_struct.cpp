/*
 * Packs a structure or an array into one block of memory and reads such blocks back. The layout
 * code runs twice, with a null target to measure and then with a real one to write, so both runs
 * must advance through the same positions. A structure block holds sorted flags, sorted entries
 * and their type bytes, then the items, which entries reach by offset. Lookups depend on that
 * sorting. Arrays and embedded structures hold absolute pointers instead, so the relocation
 * functions must run after a block's bytes are moved.
 */
#include "gel/scripting/values/compact_struct.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "values/values_internal.h"

namespace Script
{

namespace
{

// Nesting beyond this is refused rather than followed (structures in memory never come near it).
constexpr int kMaxCompactDepth = 64;

// These limits follow from the block format: the flag count is stored in one byte, the entry count
// in two, and offsets and returned sizes in 32 bits.
constexpr uint32_t kMaxFlags = 255;
constexpr uint32_t kMaxEntries = 65535;
constexpr uint64_t kMaxBlockSize = UINT32_MAX;

// An embedded structure, its type-22 component, then the nested block.
constexpr size_t kStructureItemHeader = sizeof(CStruct) + sizeof(CComponent);
// Keeps a nested block 8-aligned whenever its item is, so that structures and arrays inside it are
// aligned as well.
static_assert(kStructureItemHeader % 8 == 0);

// CArray offers no way to point at slots it does not own, so an array record in a block is written as this image
// of its fields; the asserts hold the image to the class.
struct SArrayImage
{
	uint8_t unused0;
	uint8_t marker;
	uint8_t type;
	uint8_t unused3;
	uint32_t count;
	UValue value;
};
static_assert(sizeof(SArrayImage) == sizeof(CArray) && alignof(SArrayImage) == alignof(CArray));
static_assert(std::is_standard_layout_v<CArray>);

uint64_t RoundUp(uint64_t value, uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// The words a compact structure entry holds in place; global references are kept in compact arrays only.
bool IsEntryWordType(ESymbolType type) { return IsWordType(type) && type != ESymbolType::GlobalReference; }

bool IsFlag(const CComponent* component) { return component->name == 0 && component->GetType() == ESymbolType::Name; }

// Structure and array items start with objects that hold pointers. The alignment is relative to
// the block, so the block itself has to start on an 8-byte boundary.
uint64_t ItemAlignment(ESymbolType type)
{
	return type == ESymbolType::Structure || type == ESymbolType::Array ? 8 : 4;
}

uint64_t LayoutStructure(const CStruct* structure, uint8_t* block, int depth);
uint64_t LayoutArray(const CArray* array, uint8_t* record, int depth);

// The structure is marked embedded so that FreeValue does not delete it, since it lives inside the
// block. Its one component points right behind the header; that address is derived from `at`, so
// calling this again after a move corrects it.
void PlaceStructureHeader(uint8_t* at)
{
	auto* header = ::new (at) CStruct;
	header->SetEmbedded(true);
	auto* component = ::new (at + sizeof(CStruct)) CComponent;
	component->SetType(ESymbolType::CompactStructureInBlock);
	component->value.pointer = at + kStructureItemHeader;
	header->AddComponent(component);
}

// Lays out (and with `at` set, writes) the item of a value; returns its size rounded up to 4, or 0 when it cannot.
uint64_t LayoutItem(ESymbolType type, UValue value, uint8_t* at, int depth)
{
	switch (type)
	{
	case ESymbolType::String:
	{
		// The terminator belongs to the item: "abc" takes 4 bytes, while "abcd" takes 5 and is
		// rounded up to 8.
		const uint64_t length = std::strlen(value.string) + 1;
		if (at != nullptr)
			std::memcpy(at, value.string, length);
		return RoundUp(length, 4);
	}
	case ESymbolType::LocalString:
	{
		uint64_t units = 0;
		while (value.localString[units] != 0)
			++units;
		const uint64_t bytes = (units + 1) * sizeof(char16_t);
		if (at != nullptr)
			std::memcpy(at, value.localString, bytes);
		return RoundUp(bytes, 4);
	}
	case ESymbolType::Pair:
		if (at != nullptr)
			(::new (at) CPair(*value.pair))->marker = 1;
		return sizeof(CPair);
	case ESymbolType::Vector:
		if (at != nullptr)
			(::new (at) CVector(*value.vector))->marker = 1;
		return sizeof(CVector);
	case ESymbolType::Structure:
	{
		// The nested block is laid out behind the room kept for its header, and its offsets count
		// from its own start. The growing depth is what stops a structure that contains itself.
		const uint64_t nested =
		    LayoutStructure(value.structure, at != nullptr ? at + kStructureItemHeader : nullptr, depth + 1);
		if (nested == 0)
			return 0;
		if (at != nullptr)
			PlaceStructureHeader(at);
		return kStructureItemHeader + nested;
	}
	case ESymbolType::Array:
		return LayoutArray(value.array, at, depth + 1);
	default:
		return 0;
	}
}

// Places the item of a non-null value at the next suitably aligned position; false when it cannot be laid out.
bool PlaceItem(ESymbolType type, UValue value, uint8_t* base, uint64_t* position, uint64_t* offset, int depth)
{
	*position = RoundUp(*position, ItemAlignment(type));
	const uint64_t size = LayoutItem(type, value, base != nullptr ? base + *position : nullptr, depth);
	if (size == 0)
		return false;
	*offset = *position;
	*position += size;
	return *position <= kMaxBlockSize;
}

uint64_t LayoutArray(const CArray* array, uint8_t* record, int depth)
{
	if (depth > kMaxCompactDepth)
		return 0;
	const uint32_t count = array != nullptr ? array->GetSize() : 0;
	const ESymbolType type = count != 0 ? array->GetType() : ESymbolType::None;
	const bool items = IsPlainDataType(type);
	if (count != 0 && !items && !IsWordType(type))
		return 0;

	uint64_t position = sizeof(CArray);
	uint8_t* table = nullptr;
	// A lone element sits in the record itself; two or more get a slot table behind it.
	if (count > 1)
	{
		table = record != nullptr ? record + position : nullptr;
		position += uint64_t{count} * sizeof(UValue);
	}
	UValue single{};
	const UValue* source = count != 0 ? array->GetData() : nullptr;
	for (uint32_t i = 0; i < count; ++i)
	{
		UValue slot = source[i];
		if (items && slot.pointer != nullptr)
		{
			uint64_t offset = 0;
			if (!PlaceItem(type, slot, record, &position, &offset, depth))
				return 0;
			// Slots hold absolute addresses, unlike structure entries, which is why
			// RelocateCompactArray has to shift them. Null slots stay null.
			slot.pointer = record != nullptr ? record + offset : nullptr;
		}
		if (record == nullptr)
			continue;
		if (table != nullptr)
			std::memcpy(table + i * sizeof(UValue), &slot, sizeof(UValue));
		else
			single = slot;
	}

	if (record != nullptr)
	{
		SArrayImage image{};
		image.marker = 1;
		image.type = static_cast<uint8_t>(type);
		image.count = count;
		image.value = table != nullptr ? UValue::FromPointer(table) : single;
		::new (record) CArray;
		std::memcpy(record, &image, sizeof(image));
	}
	return position;
}

struct SSortedEntry
{
	SCompactEntry entry;
	uint8_t type;
};

uint64_t LayoutStructure(const CStruct* structure, uint8_t* block, int depth)
{
	if (depth > kMaxCompactDepth)
		return 0;
	// Counting comes first because the table sizes decide where the first item goes. An
	// unsupported component type is also refused here, before this level writes anything.
	uint32_t flags = 0;
	uint32_t entries = 0;
	for (const CComponent* component = structure != nullptr ? structure->GetHead() : nullptr; component != nullptr;
	     component = component->next)
	{
		const ESymbolType type = component->GetType();
		if (IsFlag(component))
			++flags;
		else if (IsEntryWordType(type) || IsPlainDataType(type))
			++entries;
		else
			return 0;
	}
	if (flags > kMaxFlags || entries > kMaxEntries)
		return 0;

	// With 1 flag and 2 entries, the flags start at 4, the entries at 8 and the types at 8 + 2 * 8
	// = 24. The types end at 26, so items start at 28. SBlockView computes the same positions and
	// must change with this.
	const uint64_t flagsAt = 4;
	const uint64_t entriesAt = flagsAt + 4 * uint64_t{flags};
	const uint64_t typesAt = entriesAt + sizeof(SCompactEntry) * uint64_t{entries};
	uint64_t position = RoundUp(typesAt + entries, 4);

	std::vector<uint32_t> flagList;
	std::vector<SSortedEntry> entryList;
	if (block != nullptr)
	{
		flagList.reserve(flags);
		entryList.reserve(entries);
	}
	for (const CComponent* component = structure != nullptr ? structure->GetHead() : nullptr; component != nullptr;
	     component = component->next)
	{
		const ESymbolType type = component->GetType();
		if (IsFlag(component))
		{
			if (block != nullptr)
				flagList.push_back(component->value.checksum);
			continue;
		}
		uint32_t value = component->value.checksum;
		if (IsPlainDataType(type))
		{
			// Offset 0 stands for a null value; no real item can have it, since the counts occupy
			// the start of the block.
			uint64_t offset = 0;
			if (component->value.pointer != nullptr &&
			    !PlaceItem(type, component->value, block, &position, &offset, depth))
				return 0;
			value = static_cast<uint32_t>(offset);
		}
		// The key is name plus type, wrapping at 32 bits; FindCompactEntry must form it the same
		// way.
		if (block != nullptr)
			entryList.push_back({{component->name + static_cast<uint32_t>(type), value}, static_cast<uint8_t>(type)});
	}

	if (block != nullptr)
	{
		const auto entryCount = static_cast<uint16_t>(entries);
		std::memcpy(block, &entryCount, sizeof(entryCount));
		block[2] = static_cast<uint8_t>(flags);
		// Sorted stably, so entries of one key keep their component order.
		std::sort(flagList.begin(), flagList.end());
		// FindEntry takes the last of several matching entries, so the stable order decides which
		// duplicate wins.
		std::stable_sort(entryList.begin(), entryList.end(),
		                 [](const SSortedEntry& a, const SSortedEntry& b) { return a.entry.key < b.entry.key; });
		if (!flagList.empty())
			std::memcpy(block + flagsAt, flagList.data(), flagList.size() * sizeof(uint32_t));
		for (size_t i = 0; i < entryList.size(); ++i)
		{
			std::memcpy(block + entriesAt + i * sizeof(SCompactEntry), &entryList[i].entry, sizeof(SCompactEntry));
			block[typesAt + i] = entryList[i].type;
		}
	}
	// Even an empty structure gives 4, so 0 can only mean failure.
	return position <= kMaxBlockSize ? position : 0;
}

// ---- Reading a block

struct SBlockView
{
	explicit SBlockView(const void* start) : base(static_cast<const uint8_t*>(start))
	{
		std::memcpy(&entries, base, sizeof(entries));
		flags = base[2];
	}
	uint32_t Flag(uint32_t index) const
	{
		uint32_t value = 0;
		std::memcpy(&value, base + 4 + 4 * index, sizeof(value));
		return value;
	}
	const SCompactEntry* Entry(uint32_t index) const
	{
		return reinterpret_cast<const SCompactEntry*>(base + 4 + 4 * uint32_t{flags} + 8 * index);
	}
	ESymbolType Type(uint32_t index) const
	{
		return static_cast<ESymbolType>(base[4 + 4 * uint32_t{flags} + 8 * uint32_t{entries} + index]);
	}

	const uint8_t* base;
	uint16_t entries = 0;
	uint8_t flags = 0;
};

// The last entry of the key with that type, or -1.
int64_t FindEntry(const SBlockView& view, uint32_t key, ESymbolType type)
{
	uint32_t low = 0;
	uint32_t high = view.entries;
	while (low < high)
	{
		const uint32_t middle = low + (high - low) / 2;
		if (view.Entry(middle)->key < key)
			low = middle + 1;
		else
			high = middle;
	}
	// Keys are sums, so one key may stand for several names and types: the type tells them apart.
	int64_t match = -1;
	// For example, name 10 with type 3 and name 12 with type 1 both have key 13. The scan covers
	// the whole run of equal keys and keeps the last match.
	for (uint32_t i = low; i < view.entries && view.Entry(i)->key == key; ++i)
	{
		if (view.Type(i) == type)
			match = i;
	}
	return match;
}

// An item is returned as a pointer into the block, so it is valid only while the block stays in
// place. Word types are tested first because for them a stored 0 is a real value, not null.
UValue EntryValue(const SBlockView& view, uint32_t index)
{
	const SCompactEntry* entry = view.Entry(index);
	if (IsEntryWordType(view.Type(index)))
		return UValue::FromChecksum(entry->value);
	return UValue::FromPointer(entry->value != 0 ? const_cast<uint8_t*>(view.base) + entry->value : nullptr);
}

void RelocateStructureAt(uint8_t* block, ptrdiff_t delta);

void RelocateItem(ESymbolType type, uint8_t* item, ptrdiff_t delta)
{
	if (type == ESymbolType::Structure)
	{
		PlaceStructureHeader(item);
		RelocateStructureAt(item + kStructureItemHeader, delta);
	}
	else if (type == ESymbolType::Array)
	{
		RelocateCompactArray(std::launder(reinterpret_cast<CArray*>(item)), delta);
	}
}

void RelocateStructureAt(uint8_t* block, ptrdiff_t delta)
{
	const SBlockView view(block);
	for (uint32_t i = 0; i < view.entries; ++i)
	{
		// Offsets survive a move unchanged; only addresses inside structure and array items need
		// correcting.
		const uint32_t offset = view.Entry(i)->value;
		if (offset != 0)
			RelocateItem(view.Type(i), block + offset, delta);
	}
}

} // namespace

uint32_t GetCompactStructureSize(const CStruct* structure)
{
	return static_cast<uint32_t>(LayoutStructure(structure, nullptr, 0));
}

uint32_t BuildCompactStructure(const CStruct* structure, void* block)
{
	const uint32_t size = GetCompactStructureSize(structure);
	if (block == nullptr || size == 0)
		return 0;
	// Padding between items stays zero.
	std::memset(block, 0, size);
	return static_cast<uint32_t>(LayoutStructure(structure, static_cast<uint8_t*>(block), 0));
}

// Replaces all components with a single one that owns the block, which FreeValue later releases.
// If the structure cannot be laid out or the allocation fails, it is left as it was.
bool CompactStructure(CStruct* structure)
{
	if (structure == nullptr)
		return false;
	const uint32_t size = GetCompactStructureSize(structure);
	if (size == 0)
		return false;
	void* block = detail::TryCallocBottomUp(1, size);
	if (block == nullptr)
		return false;
	BuildCompactStructure(structure, block);
	// The components may go only now, because the block was built from their values.
	structure->Clear();
	auto* component = new CComponent;
	component->SetType(ESymbolType::CompactStructure);
	component->value.pointer = block;
	structure->AddComponent(component);
	return true;
}

bool FindCompactEntry(const void* block, uint32_t name, ESymbolType type, UValue* out)
{
	if (block == nullptr)
		return false;
	const SBlockView view(block);
	int64_t index = FindEntry(view, name + static_cast<uint32_t>(type), type);
	if (index >= 0)
	{
		*out = EntryValue(view, static_cast<uint32_t>(index));
		return true;
	}
	// A float request also accepts an integer entry, so a stored 3 comes back as 3.0f. The reverse
	// does not hold: an integer request ignores float entries.
	if (type != ESymbolType::Float)
		return false;
	index = FindEntry(view, name + static_cast<uint32_t>(ESymbolType::Integer), ESymbolType::Integer);
	if (index < 0)
		return false;
	*out = UValue::FromFloat(static_cast<float>(static_cast<int32_t>(view.Entry(static_cast<uint32_t>(index))->value)));
	return true;
}

bool CompactHasFlag(const void* block, uint32_t flag)
{
	if (block == nullptr)
		return false;
	const SBlockView view(block);
	uint32_t low = 0;
	uint32_t high = view.flags;
	while (low < high)
	{
		const uint32_t middle = low + (high - low) / 2;
		const uint32_t value = view.Flag(middle);
		if (value == flag)
			return true;
		if (value < flag)
			low = middle + 1;
		else
			high = middle;
	}
	return false;
}

// Walks entries in key order, not in component order. For item types the entry's value is an
// offset into the block, not a pointer.
bool GetCompactEntry(const void* block, uint32_t index, const SCompactEntry** entry, ESymbolType* type)
{
	if (block == nullptr)
		return false;
	const SBlockView view(block);
	if (index >= view.entries)
		return false;
	*entry = view.Entry(index);
	*type = view.Type(index);
	return true;
}

uint32_t GetCompactFlag(const void* block, uint32_t index)
{
	if (block == nullptr)
		return 0;
	const SBlockView view(block);
	return index < view.flags ? view.Flag(index) : 0;
}

uint32_t GetCompactEntryCount(const void* block) { return block != nullptr ? SBlockView(block).entries : 0; }

uint32_t GetCompactFlagCount(const void* block) { return block != nullptr ? SBlockView(block).flags : 0; }

// `block` is the new address, with the bytes already there; `delta` is the new address minus the
// old.
void RelocateCompactStructure(void* block, ptrdiff_t delta)
{
	if (block != nullptr)
		RelocateStructureAt(static_cast<uint8_t*>(block), delta);
}

uint32_t GetCompactArraySize(const CArray* array) { return static_cast<uint32_t>(LayoutArray(array, nullptr, 0)); }

uint32_t WriteCompactArray(const CArray* array, void* record)
{
	const uint32_t size = GetCompactArraySize(array);
	if (record == nullptr || size == 0)
		return 0;
	std::memset(record, 0, size);
	return static_cast<uint32_t>(LayoutArray(array, static_cast<uint8_t*>(record), 0));
}

// Call it once per move, as a second call would shift the pointers again. With a delta of 0x4000,
// a table pointer of 0x1010 becomes 0x5010; negative deltas work through unsigned wraparound.
void RelocateCompactArray(CArray* array, ptrdiff_t delta)
{
	if (array == nullptr)
		return;
	SArrayImage image{};
	std::memcpy(&image, array, sizeof(image));
	const auto type = static_cast<ESymbolType>(image.type);
	// The table pointer is corrected before the slots are fetched through it, or they would be
	// looked up at the old address. A lone element has no table and is shifted only in the loop.
	if (image.count > 1)
	{
		image.value.raw += static_cast<uint64_t>(delta);
		std::memcpy(static_cast<void*>(array), &image, sizeof(image));
	}
	if (!IsPlainDataType(type))
		return;
	UValue* slots = array->GetData();
	for (uint32_t i = 0; i < image.count; ++i)
	{
		if (slots[i].pointer == nullptr)
			continue;
		slots[i].raw += static_cast<uint64_t>(delta);
		RelocateItem(type, static_cast<uint8_t*>(slots[i].pointer), delta);
	}
}

} // namespace Script
