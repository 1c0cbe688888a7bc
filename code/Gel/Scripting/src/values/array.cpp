#include "gel/scripting/values/array.h"

#include <cstring>
#include <new>

#include "core/mem_alloc.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "values/values_internal.h"

namespace Script
{

namespace
{

CRotatingText<char, 50, 100> sArrayStringBuffers;

// A slot block is one header word, then the slots. The header counts the arrays holding the block (1 when made) in
// its low 32 bits; above them it keeps the block's size class plus one (0: a block of its own size).
constexpr uint64_t kHolderMask = 0xFFFFFFFFu;
constexpr int kSizeClassShift = 32;

// Blocks of up to 16 slots come in four sizes, 2, 4, 8 and 16 slots, and are kept when freed (up to
// kKeptPerSizeClass of each size, per thread) for the next blocks of that size: the arrays the scripts and the game
// make and drop every frame then take no allocation once warm. Past that, and for larger blocks, a freed block goes
// back to the allocation entry points. Kept blocks are few, so that a block used after its release still mostly
// meets the sanitizers.
constexpr int kSizeClasses = 4;
constexpr int kKeptPerSizeClass = 32;

uint32_t SlotsOfSizeClass(int sizeClass) { return 2u << sizeClass; }

// The size class of a block of `count` slots; -1 above the largest.
int SizeClassFor(uint32_t count)
{
	for (int sizeClass = 0; sizeClass < kSizeClasses; ++sizeClass)
	{
		if (count <= SlotsOfSizeClass(sizeClass))
			return sizeClass;
	}
	return -1;
}

// The calling thread's kept blocks: one list per size class, linked through the header words. Plain data, so that it
// can still be read while the thread's objects are destroyed (a block freed after the thread's end began goes back to
// the entry points).
struct SKeptSlotBlocks
{
	UValue* heads[kSizeClasses];
	int counts[kSizeClasses];
	bool ended;
};
thread_local SKeptSlotBlocks tKeptSlotBlocks{};

// Frees the thread's kept blocks when the thread ends (the main thread: at exit).
struct SKeptSlotBlocksEnd
{
	~SKeptSlotBlocksEnd()
	{
		tKeptSlotBlocks.ended = true;
		for (int sizeClass = 0; sizeClass < kSizeClasses; ++sizeClass)
		{
			while (UValue* block = tKeptSlotBlocks.heads[sizeClass])
			{
				tKeptSlotBlocks.heads[sizeClass] = block->elements;
				Mem::AlignedFree(block);
			}
			tKeptSlotBlocks.counts[sizeClass] = 0;
		}
	}
};
thread_local SKeptSlotBlocksEnd tKeptSlotBlocksEnd;

// A kept block of the size class, cleared; null when none is kept.
UValue* TakeKeptBlock(int sizeClass)
{
	UValue* block = tKeptSlotBlocks.heads[sizeClass];
	if (block == nullptr)
		return nullptr;
	tKeptSlotBlocks.heads[sizeClass] = block->elements;
	--tKeptSlotBlocks.counts[sizeClass];
	std::memset(block, 0, (static_cast<size_t>(SlotsOfSizeClass(sizeClass)) + 1) * sizeof(UValue));
	return block;
}

// Keeps the block; false when its size class keeps its most already or the thread is ending.
bool KeepBlock(UValue* block, int sizeClass)
{
	if (tKeptSlotBlocks.ended || tKeptSlotBlocks.counts[sizeClass] >= kKeptPerSizeClass)
		return false;
	// The first block kept on a thread sets up the release of its kept blocks at the thread's end.
	[[maybe_unused]] const SKeptSlotBlocksEnd* const end = &tKeptSlotBlocksEnd;
	block->elements = tKeptSlotBlocks.heads[sizeClass];
	tKeptSlotBlocks.heads[sizeClass] = block;
	++tKeptSlotBlocks.counts[sizeClass];
	return true;
}

// A block of at least `count` zeroed slots, held by one array; null when it cannot be had.
UValue* NewSlots(uint32_t count)
{
	const int sizeClass = SizeClassFor(count);
	UValue* block = sizeClass >= 0 ? TakeKeptBlock(sizeClass) : nullptr;
	if (block == nullptr)
	{
		const uint32_t slots = sizeClass >= 0 ? SlotsOfSizeClass(sizeClass) : count;
		block = static_cast<UValue*>(detail::TryCallocBottomUp(static_cast<size_t>(slots) + 1, sizeof(UValue)));
		if (block == nullptr)
			return nullptr;
	}
	block[0].raw = 1 | static_cast<uint64_t>(sizeClass + 1) << kSizeClassShift;
	return block + 1;
}

uint32_t HoldersOf(const UValue* slots) { return static_cast<uint32_t>(slots[-1].raw & kHolderMask); }

void AddHolder(UValue* slots) { ++slots[-1].raw; }

// Drops one holder of the block; the last one keeps the block for reuse or frees it.
void DropHolder(UValue* slots)
{
	UValue* block = slots - 1;
	if ((--block->raw & kHolderMask) != 0)
		return;
	const int sizeClass = static_cast<int>(block->raw >> kSizeClassShift) - 1;
	if (sizeClass < 0 || !KeepBlock(block, sizeClass))
		Mem::AlignedFree(block);
}

// The shift of the smallest power of two that holds `count` slots (count above 1), or 0 when that would not fit 32
// bits (the block then holds `count` exactly).
uint8_t RoomShiftFor(uint32_t count)
{
	uint8_t shift = 1;
	while (shift < 31 && (1u << shift) < count)
		++shift;
	return (1u << shift) < count ? 0 : shift;
}

// An integer as a float or a float as an integer when the target type asks for it; other values as they are.
UValue ConvertNumber(UValue value, ESymbolType from, ESymbolType to)
{
	if (from == ESymbolType::Integer && to == ESymbolType::Float)
		return UValue::FromFloat(static_cast<float>(value.integer));
	if (from == ESymbolType::Float && to == ESymbolType::Integer)
		return UValue::FromInteger(TruncateToInteger(value.number));
	return value;
}

} // namespace

// ---- Storage

void CArray::Clear()
{
	// Numbers and names own nothing: their storage goes at once, whatever the count (a block other arrays hold
	// too stays theirs). Only blocks of numbers and names are shared, so the slots freed here are this array's own.
	const ESymbolType type = GetType();
	const uint32_t owning = HoldingOf(type) == EValueHolding::Word ? 0 : m_count;
	UValue* data = owning != 0 ? Slots() : nullptr;
	for (uint32_t i = 0; i < owning; ++i)
	{
		FreeValue(type, data[i]);
		data[i].raw = 0;
	}
	FreeStorage();
}

void CArray::FreeStorage()
{
	if (m_count > 1 && m_value.elements != nullptr)
		ReleaseBlock(m_value.elements);
	m_value.raw = 0;
	m_count = 0;
	m_type = 0;
	m_roomShift = 0;
}

bool CArray::SetSizeAndType(uint32_t count, ESymbolType type) { return SetSizeTypeAndRoom(count, type, 0); }

bool CArray::SetSizeTypeAndRoom(uint32_t count, ESymbolType type, uint8_t roomShift)
{
	FreeStorage();
	if (count == 0)
		return true;
	if (count > 1)
	{
		const bool room = roomShift != 0 && (1u << roomShift) >= count;
		UValue* slots = NewSlots(room ? 1u << roomShift : count);
		if (slots == nullptr)
			return false;
		m_value.elements = slots;
		m_roomShift = room ? roomShift : 0;
	}
	m_count = count;
	m_type = static_cast<uint8_t>(type);
	return true;
}

void CArray::ReleaseBlock(UValue* slots)
{
	// The slots of an array written into a compact block lie in that block, which its owner frees.
	if (m_marker == 0)
		DropHolder(slots);
}

bool CArray::MakeUnique()
{
	if (!CountedBlock() || HoldersOf(m_value.elements) == 1)
		return true;
	UValue* slots = NewSlots(m_roomShift != 0 ? 1u << m_roomShift : m_count);
	if (slots == nullptr)
		return false;
	std::memcpy(slots, m_value.elements, m_count * sizeof(UValue));
	ReleaseBlock(m_value.elements);
	m_value.elements = slots;
	return true;
}

bool CArray::Resize(uint32_t count)
{
	const uint32_t old = m_count;
	if (count == old)
		return true;
	const uint8_t type = m_type;
	if (count == 0)
	{
		Clear();
		m_type = type;
		return true;
	}
	if (!MakeUnique())
		return false;
	if (count == 1)
	{
		if (old > 1)
		{
			UValue* slots = m_value.elements;
			for (uint32_t i = 1; i < old; ++i)
				FreeValue(GetType(), slots[i]);
			m_value = slots[0];
			ReleaseBlock(slots);
		}
		m_count = 1;
		m_roomShift = 0;
		return true;
	}
	if (count > old && old > 1 && m_roomShift != 0 && count <= (1u << m_roomShift))
	{
		for (uint32_t i = old; i < count; ++i)
			m_value.elements[i].raw = 0;
		m_count = count;
		return true;
	}
	const uint8_t roomShift = count > old ? RoomShiftFor(count) : 0;
	UValue* slots = NewSlots(roomShift != 0 ? 1u << roomShift : count);
	if (slots == nullptr)
		return false;
	UValue* data = Slots();
	const uint32_t kept = old < count ? old : count;
	for (uint32_t i = 0; i < kept; ++i)
		slots[i] = data[i];
	for (uint32_t i = kept; i < old; ++i)
		FreeValue(GetType(), data[i]);
	if (old > 1)
		ReleaseBlock(m_value.elements);
	m_value.elements = slots;
	m_count = count;
	m_roomShift = roomShift;
	return true;
}

bool CArray::RemoveElement(uint32_t index)
{
	if (index >= m_count || !MakeUnique())
		return false;
	if (m_count == 1)
	{
		m_value.raw = 0;
		m_count = 0;
		return true;
	}
	UValue* slots = m_value.elements;
	if (m_count == 2)
	{
		m_value = slots[1 - index];
		ReleaseBlock(slots);
		m_count = 1;
		m_roomShift = 0;
		return true;
	}
	// The block keeps its size; only the count shrinks.
	std::memmove(slots + index, slots + index + 1, (m_count - index - 1) * sizeof(UValue));
	slots[m_count - 1].raw = 0;
	--m_count;
	return true;
}

void CArray::FreeElement(uint32_t index)
{
	if (index >= m_count || !MakeUnique())
		return;
	UValue& slot = Slots()[index];
	FreeValue(GetType(), slot);
	slot.raw = 0;
}

void CArray::TakeStorage(CArray* other)
{
	m_type = other->m_type;
	m_count = other->m_count;
	m_value = other->m_value;
	m_roomShift = other->m_roomShift;
	other->m_type = 0;
	other->m_count = 0;
	other->m_value.raw = 0;
	other->m_roomShift = 0;
}

// ---- Element access

UValue* CArray::Slots()
{
	if (m_count == 0)
		return nullptr;
	return m_count == 1 ? &m_value : m_value.elements;
}

UValue* CArray::GetData()
{
	if (!MakeUnique())
		throw std::bad_alloc();
	return Slots();
}

const UValue* CArray::GetData() const { return const_cast<CArray*>(this)->Slots(); }

int32_t CArray::GetInteger(uint32_t index) const { return index < m_count ? GetData()[index].integer : 0; }

Crc::CChecksum CArray::GetChecksum(uint32_t index) const
{
	return Crc::CChecksum(index < m_count ? GetData()[index].checksum : 0);
}

float CArray::GetFloat(uint32_t index) const
{
	if (index >= m_count)
		return 0.0f;
	const UValue element = GetData()[index];
	return GetType() == ESymbolType::Float ? element.number : static_cast<float>(element.integer);
}

const char* CArray::GetString(uint32_t index) const
{
	if (index >= m_count)
		return nullptr;
	const UValue element = GetData()[index];
	if (GetType() == ESymbolType::String)
		return element.string;
	if (GetType() == ESymbolType::LocalString)
		return ConvertToUtf8(element.localString, sArrayStringBuffers.Next(), decltype(sArrayStringBuffers)::kLength);
	return nullptr;
}

const char16_t* CArray::GetLocalString(uint32_t index) const
{
	return index < m_count && GetType() == ESymbolType::LocalString ? GetData()[index].localString : nullptr;
}

CStruct* CArray::GetStructure(uint32_t index) const
{
	return index < m_count && GetType() == ESymbolType::Structure ? GetData()[index].structure : nullptr;
}

CArray* CArray::GetArray(uint32_t index) const
{
	return index < m_count && GetType() == ESymbolType::Array ? GetData()[index].array : nullptr;
}

CPair* CArray::GetPair(uint32_t index) const
{
	return index < m_count && GetType() == ESymbolType::Pair ? GetData()[index].pair : nullptr;
}

CVector* CArray::GetVector(uint32_t index) const
{
	return index < m_count && GetType() == ESymbolType::Vector ? GetData()[index].vector : nullptr;
}

bool CArray::SetSlot(uint32_t index, UValue value)
{
	if (index >= m_count || !MakeUnique())
		return false;
	GetData()[index] = value;
	return true;
}

bool CArray::SetInteger(uint32_t index, int32_t value) { return SetSlot(index, UValue::FromInteger(value)); }

bool CArray::SetFloat(uint32_t index, float value) { return SetSlot(index, UValue::FromFloat(value)); }

bool CArray::SetChecksum(uint32_t index, uint32_t value) { return SetSlot(index, UValue::FromChecksum(value)); }

bool CArray::SetGlobalReference(uint32_t index, uint32_t globalName)
{
	return SetSlot(index, UValue::FromChecksum(globalName));
}

bool CArray::SetString(uint32_t index, char* text) { return SetSlot(index, UValue::FromPointer(text)); }

bool CArray::SetLocalString(uint32_t index, char16_t* text) { return SetSlot(index, UValue::FromPointer(text)); }

bool CArray::SetPair(uint32_t index, CPair* pair) { return SetSlot(index, UValue::FromPointer(pair)); }

bool CArray::SetVector(uint32_t index, CVector* vector) { return SetSlot(index, UValue::FromPointer(vector)); }

bool CArray::SetStructure(uint32_t index, CStruct* structure) { return SetSlot(index, UValue::FromPointer(structure)); }

bool CArray::SetArray(uint32_t index, CArray* array) { return SetSlot(index, UValue::FromPointer(array)); }

// ---- Conversion and counting

void CArray::ConvertLocalStrings()
{
	// Only elements that own data change, and blocks of those are never shared.
	UValue* data = Slots();
	switch (GetType())
	{
	case ESymbolType::LocalString:
		for (uint32_t i = 0; i < m_count; ++i)
		{
			char16_t* wide = data[i].localString;
			data[i] = UValue::FromPointer(NarrowToNewString(wide != nullptr ? wide : u""));
			FreeLocalString(wide);
		}
		m_type = static_cast<uint8_t>(ESymbolType::String);
		break;
	case ESymbolType::Structure:
		for (uint32_t i = 0; i < m_count; ++i)
			Script::ConvertLocalStrings(data[i].structure);
		break;
	case ESymbolType::Array:
		for (uint32_t i = 0; i < m_count; ++i)
		{
			if (data[i].array != nullptr)
				data[i].array->ConvertLocalStrings();
		}
		break;
	default:
		break;
	}
}

int CArray::CountComponentsRecursive() const
{
	const UValue* data = GetData();
	int count = 0;
	for (uint32_t i = 0; i < m_count; ++i)
	{
		if (GetType() == ESymbolType::Structure && data[i].structure != nullptr)
			count += data[i].structure->CountComponentsRecursive();
		else if (GetType() == ESymbolType::Array && data[i].array != nullptr)
			count += data[i].array->CountComponentsRecursive();
	}
	return count;
}

// ---- Appending

bool CArray::AppendComponentValue(const CComponent* value)
{
	if (value == nullptr)
		return false;
	const ESymbolType type = value->GetType();
	switch (type)
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::Name:
	case ESymbolType::String:
	case ESymbolType::LocalString:
	{
		const ESymbolType target = m_count == 0 ? type : GetType();
		// Elements must keep the array's type, or clean-up would free a number as a pointer.
		if (target != type && !(IsNumberType(target) && IsNumberType(type)))
			return false;
		if (m_count == 0)
		{
			if (!SetSizeAndType(1, type))
				return false;
		}
		else if (!Resize(m_count + 1))
		{
			return false;
		}
		UValue element = ConvertNumber(value->value, type, target);
		if (type == ESymbolType::String)
			element = UValue::FromPointer(CopyString(value->value.string != nullptr ? value->value.string : ""));
		else if (type == ESymbolType::LocalString)
			element = UValue::FromPointer(
			    CopyLocalString(value->value.localString != nullptr ? value->value.localString : u""));
		GetData()[m_count - 1] = element;
		return true;
	}
	case ESymbolType::Array:
	case ESymbolType::BorrowedArray:
	{
		const CArray* other = value->value.array;
		if (other == nullptr)
			return false;
		if (m_count == 0)
			return CopyArray(this, other, false);
		return AppendElements(other);
	}
	default:
		return false;
	}
}

bool CArray::AppendElements(const CArray* other)
{
	const uint32_t added = other->m_count;
	if (added == 0)
		return true;
	const ESymbolType target = GetType();
	const ESymbolType source = other->GetType();
	if (target != source && !(IsNumberType(target) && IsNumberType(source)))
		return false;
	const uint32_t old = m_count;
	if (added > UINT32_MAX - old || !Resize(old + added))
		return false;
	// Read the source only now: when it is this array, resizing has moved its elements.
	const UValue* from = other->GetData();
	UValue* to = GetData() + old;
	if (target == source)
	{
		CopyArrayValues(to, from, added, target, false);
		return true;
	}
	for (uint32_t i = 0; i < added; ++i)
		to[i] = ConvertNumber(from[i], source, target);
	return true;
}

// ---- Copying

void CleanUpArray(CArray* array)
{
	if (array != nullptr)
		array->Clear();
}

bool CopyArray(CArray* destination, const CArray* source, bool resolveReferences)
{
	if (destination == nullptr || source == nullptr)
		return false;
	if (destination == source)
		return true;
	// Numbers and names own nothing: the copy holds the source's block too, until either of them changes it.
	if (source->CountedBlock() && IsWordType(source->GetType()))
	{
		UValue* slots = source->m_value.elements;
		AddHolder(slots);
		destination->Clear();
		destination->m_type = source->m_type;
		destination->m_count = source->m_count;
		destination->m_roomShift = source->m_roomShift;
		destination->m_value.elements = slots;
		return true;
	}
	// Built aside first: `source` may be held inside `destination`, which is cleaned up only afterwards.
	// The copy keeps the source's room to grow: a copy of an array being pushed to is usually pushed to next.
	CArray copy;
	if (!copy.SetSizeTypeAndRoom(source->GetSize(), source->GetType(), source->m_roomShift))
	{
		destination->Clear();
		return false;
	}
	CopyArrayValues(copy.GetData(), source->GetData(), source->GetSize(), source->GetType(), resolveReferences);
	destination->Clear();
	destination->TakeStorage(&copy);
	return true;
}

bool detail::CopyLeafValue(ESymbolType type, const UValue& in, UValue& out)
{
	switch (type)
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::Name:
	case ESymbolType::GlobalReference:
		out = in;
		return true;
	case ESymbolType::String:
		out = UValue::FromPointer(CopyString(in.string));
		return true;
	case ESymbolType::LocalString:
		out = UValue::FromPointer(CopyLocalString(in.localString));
		return true;
	case ESymbolType::Pair:
		out = UValue::FromPointer(in.pair != nullptr ? new CPair(*in.pair) : nullptr);
		return true;
	case ESymbolType::Vector:
		out = UValue::FromPointer(in.vector != nullptr ? new CVector(*in.vector) : nullptr);
		return true;
	default:
		return false;
	}
}

void CopyArrayValues(UValue* destination, const UValue* source, uint32_t count, ESymbolType type,
                     bool resolveReferences)
{
	// Numbers and names are words owning nothing: one block copy.
	if (IsWordType(type))
	{
		if (count != 0)
			std::memcpy(destination, source, count * sizeof(UValue));
		return;
	}
	for (uint32_t i = 0; i < count; ++i)
	{
		const UValue element = source[i];
		if (detail::CopyLeafValue(type, element, destination[i]))
			continue;
		switch (type)
		{
		case ESymbolType::Structure:
		{
			CStruct* structure = new CStruct;
			if (resolveReferences)
				AppendStructureExpanded(structure, element.structure);
			else
				structure->CopyFrom(element.structure);
			destination[i] = UValue::FromPointer(structure);
			break;
		}
		case ESymbolType::Array:
		{
			CArray* array = new CArray;
			if (element.array != nullptr)
				CopyArray(array, element.array, resolveReferences);
			destination[i] = UValue::FromPointer(array);
			break;
		}
		default:
			break;
		}
	}
}

} // namespace Script
