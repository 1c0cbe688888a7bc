// Structures: life cycle, adders, removal, copying, iteration and rearranging. Lookups are in struct_lookup.cpp,
// component operations and comparisons in component.cpp.
#include "gel/scripting/values/struct.h"

#include <cstring>

#include "core/hash_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "values/values_internal.h"

namespace Script
{

namespace
{

CComponent* NewComponent(uint32_t name, ESymbolType type, UValue value)
{
	CComponent* component = new CComponent;
	component->name = name;
	component->SetType(type);
	component->value = value;
	return component;
}

bool IsInclude(const CComponent* component)
{
	return component->name == 0 && component->GetType() == ESymbolType::GlobalReference;
}

// The global structure an include stands for, or null.
CStruct* IncludedStructure(const CComponent* component)
{
	if (!IsInclude(component))
		return nullptr;
	const CSymbolTableEntry* global = ResolveSymbol(component->value.checksum);
	return global != nullptr && global->GetType() == ESymbolType::Structure ? global->value.structure : nullptr;
}

// One walk of a list for AddValue's common case: in a list of named components (`plain`), the link to the one
// component named `name` (null when there is none) and the link that ends the list. Not plain when the list holds an
// unnamed component (an include, a flag, a lookup index) or that name twice.
struct SNamedLinks
{
	CComponent** match = nullptr;
	CComponent** end = nullptr;
	bool plain = false;
};

SNamedLinks FindNamedLinks(CComponent** head, uint32_t name)
{
	SNamedLinks links;
	CComponent** link = head;
	for (CComponent* component = *link; component != nullptr; component = *link)
	{
		if (component->name == name)
		{
			if (links.match != nullptr)
				return links;
			links.match = link;
		}
		else if (component->name == 0)
		{
			return links;
		}
		link = &component->next;
	}
	links.end = link;
	links.plain = true;
	return links;
}

// Whether an existing component `existing` of the same name goes when `added` is added.
bool Replaces(const CComponent* existing, const CComponent* added, EAddMode mode)
{
	if (mode == EAddMode::AnyType && added->name != 0)
		return true;
	const ESymbolType existingType = existing->GetType();
	const ESymbolType addedType = added->GetType();
	if (IsNumberType(existingType) && IsNumberType(addedType))
		return true;
	if (existingType != addedType)
		return false;
	// Distinct flags and distinct includes live side by side.
	if (added->name == 0 && (addedType == ESymbolType::Name || addedType == ESymbolType::GlobalReference))
		return existing->value.checksum == added->value.checksum;
	return true;
}

void FreeComponent(CComponent* component)
{
	component->ClearValue();
	delete component;
}

void FreeList(CComponent* component)
{
	while (component != nullptr)
	{
		CComponent* next = component->next;
		FreeComponent(component);
		component = next;
	}
}

// Copies of `source`'s components as a detached list, in order.
CComponent* CopyList(const CStruct* source)
{
	CComponent* head = nullptr;
	CComponent** tail = &head;
	for (const CComponent* component = source->GetHead(); component != nullptr; component = component->next)
	{
		CComponent* copy = new CComponent;
		CopyComponent(copy, component, false, false);
		*tail = copy;
		tail = &copy->next;
	}
	return head;
}

// Copies of `source`'s components with includes of global structures replaced by their expanded components,
// appended to the list ending at `*tail`.
void CollectExpanded(const CStruct* source, CComponent**& tail, int depth)
{
	for (const CComponent* component = source->GetHead(); component != nullptr; component = component->next)
	{
		if (const CStruct* included = IncludedStructure(component))
		{
			if (depth < kMaxIncludeDepth)
				CollectExpanded(included, tail, depth + 1);
			continue;
		}
		CComponent* copy = new CComponent;
		CopyComponent(copy, component, false, false);
		*tail = copy;
		tail = &copy->next;
	}
}

// Fills a component that an add puts last in its list (a new record, or the record of one it replaces).
[[gnu::always_inline]] inline void SetLastComponent(CComponent& component, uint32_t name, uint8_t typeByte,
                                                    UValue value, uint16_t size)
{
	component.unused0 = 0;
	component.typeByte = typeByte;
	component.size = size;
	component.name = name;
	component.value = value;
	component.next = nullptr;
}

// AddValue's walk of any list: every component of the name that the value replaces goes (the first one's record
// takes the value), the value is added last. True when a lookup index of the list must be refreshed.
[[gnu::always_inline]] inline bool AddValueWalk(CComponent*& head, uint8_t& namesUnique, uint32_t name,
                                                uint8_t typeByte, UValue value, uint16_t size)
{
	// Stands for the component to add while the list is searched; it owns nothing and is never cleared.
	CComponent probe;
	probe.name = name;
	probe.typeByte = typeByte;
	probe.value = value;
	if (IsInclude(&probe))
		namesUnique = 0;
	CComponent* reused = nullptr;
	bool indexed = probe.GetType() == ESymbolType::LookupIndex; // as in AddComponent
	CComponent** link = &head;
	while (*link != nullptr)
	{
		CComponent* existing = *link;
		// Lookup indexes are unnamed (BuildLookupIndex names none): only those components need the type looked at.
		if (existing->name == 0)
			indexed = indexed || existing->GetType() == ESymbolType::LookupIndex;
		if (existing->name == name)
		{
			if (Replaces(existing, &probe, EAddMode::SameKind))
			{
				*link = existing->next;
				if (reused == nullptr)
				{
					// Every field is written below; only a value that owns data needs freeing (most replaced values
					// are numbers and names, which own none).
					if (!IsWordType(existing->GetType()))
						existing->ClearValue();
					reused = existing;
				}
				else
				{
					FreeComponent(existing);
				}
				continue;
			}
			namesUnique = 0;
		}
		link = &existing->next;
	}
	CComponent* component = reused != nullptr ? reused : new CComponent;
	SetLastComponent(*component, name, typeByte, value, size);
	*link = component;
	return reused != nullptr && indexed;
}

// The same walk out of line, for the numbers and names that AddValue's one-walk case does not take: that case then
// keeps few registers.
[[gnu::noinline]] bool AddWordWalk(CComponent*& head, uint8_t& namesUnique, uint32_t name, uint8_t typeByte,
                                   UValue value, uint16_t size)
{
	return AddValueWalk(head, namesUnique, name, typeByte, value, size);
}

bool StructureMovesAsCopy(const CStruct* structure, int depth);

// Whether moving the component itself gives what copying it would: a value whose copy is the same value, owned
// the same way (a view's copy is the same view). Arrays are not (their copies lose the source's flag bytes), nor
// are pairs and vectors (their copies lose the record's marker byte), nor the kinds whose copies carry the type
// alone; a structure is when its copy would be the same structure (StructureMovesAsCopy).
bool MovesAsCopy(const CComponent* component, int depth = 0)
{
	switch (component->GetType())
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::Name:
	case ESymbolType::GlobalReference:
	case ESymbolType::String:
	case ESymbolType::LocalString:
	case ESymbolType::BorrowedStructure:
	case ESymbolType::BorrowedArray:
		return true;
	case ESymbolType::Structure:
		return StructureMovesAsCopy(component->value.structure, depth);
	default:
		return false;
	}
}

// Whether a copy of `structure` would equal it: a copy has no flags, and its components are copies in turn, which
// carry no marker and no size. Such a structure (a literal built by a statement, or the copy of an argument) moves
// where the walker copies it, without the copy's allocations. Structures nested deeper than a few levels are copied.
bool StructureMovesAsCopy(const CStruct* structure, int depth)
{
	constexpr int kMaxMovedDepth = 4;
	if (structure == nullptr || depth >= kMaxMovedDepth || structure->IsEmbedded() || structure->GetNamesUnique())
		return false;
	for (const CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		if ((component->typeByte & 1u) != 0 || component->unused0 != 0 || component->size != 0 ||
		    !MovesAsCopy(component, depth + 1))
			return false;
	}
	return true;
}

// CopyList of the list at `list` that takes the components that move as copies out of it instead of copying them.
// The list is emptied; the components that were copied are freed once every copy is made.
CComponent* TakeList(CComponent*& list)
{
	CComponent* head = nullptr;
	CComponent** tail = &head;
	CComponent* copied = nullptr;
	CComponent* component = list;
	list = nullptr;
	while (component != nullptr)
	{
		CComponent* next = component->next;
		CComponent* taken = component;
		if (MovesAsCopy(component))
		{
			// As a copy would be: no marker, no size.
			taken->typeByte = static_cast<uint8_t>(taken->typeByte & ~1u);
			taken->unused0 = 0;
			taken->size = 0;
		}
		else
		{
			taken = new CComponent;
			CopyComponent(taken, component, false, false);
			component->next = copied;
			copied = component;
		}
		*tail = taken;
		tail = &taken->next;
		component = next;
	}
	*tail = nullptr;
	FreeList(copied);
	return head;
}

struct SNamedCallback
{
	CStruct::ComponentCallback callback;
	void* user;
};

void CallNamed(CComponent* component, void* user, void*)
{
	const auto* named = static_cast<const SNamedCallback*>(user);
	named->callback(component, named->user);
}

} // namespace

// ---- Life cycle

CStruct::CStruct(const CStruct& other) : Mem::CPoolable<CStruct>() { CopyFrom(&other); }

CStruct::~CStruct() { Clear(); }

void CStruct::Clear()
{
	CComponent* list = m_head;
	m_head = nullptr;
	FreeList(list);
}

// ---- Adders

// Numbers are added as AddValue adds them: the list AddComponent would leave, with the record of a number it replaces
// used again (a script function's numeric results replace the last call's).
void CStruct::AddInteger(uint32_t name, int32_t value)
{
	CComponent type;
	type.SetType(ESymbolType::Integer);
	AddValue(name, type.typeByte, UValue::FromInteger(value), 0);
}

void CStruct::AddFloat(uint32_t name, float value)
{
	CComponent type;
	type.SetType(ESymbolType::Float);
	AddValue(name, type.typeByte, UValue::FromFloat(value), 0);
}

void CStruct::AddString(uint32_t name, const char* text)
{
	AddComponent(NewComponent(name, ESymbolType::String, UValue::FromPointer(CopyString(text != nullptr ? text : ""))));
}

void CStruct::AddLocalString(uint32_t name, const char16_t* text)
{
	char16_t* copy = CopyLocalString(text != nullptr ? text : u"");
	AddComponent(NewComponent(name, ESymbolType::LocalString, UValue::FromPointer(copy)));
}

void CStruct::AddPair(uint32_t name, float x, float y)
{
	AddComponent(NewComponent(name, ESymbolType::Pair, UValue::FromPointer(new CPair(x, y))));
}

void CStruct::AddVector(uint32_t name, float x, float y, float z)
{
	AddComponent(NewComponent(name, ESymbolType::Vector, UValue::FromPointer(new CVector(x, y, z))));
}

void CStruct::AddVector(uint32_t name, const Mth::Vector& vector) { AddVector(name, vector.x, vector.y, vector.z); }

void CStruct::AddQuaternion(uint32_t name, const Mth::Quat& quat)
{
	if (quat.w < 0.0f)
		AddVector(name, -quat.x, -quat.y, -quat.z);
	else
		AddVector(name, quat.x, quat.y, quat.z);
}

bool CStruct::AddScript(uint32_t name, const uint8_t* bytes, uint32_t length)
{
	if (length > UINT16_MAX || (bytes == nullptr && length != 0))
		return false;
	auto* copy = static_cast<uint8_t*>(detail::AllocBottomUp(length != 0 ? length : 1));
	if (length != 0)
		std::memcpy(copy, bytes, length);
	CComponent* component = NewComponent(name, ESymbolType::Script, UValue::FromPointer(copy));
	component->size = static_cast<uint16_t>(length);
	AddComponent(component);
	return true;
}

void CStruct::AddChecksum(uint32_t name, uint32_t checksum)
{
	AddComponent(NewComponent(name, ESymbolType::Name, UValue::FromChecksum(checksum)));
}

void CStruct::AddBoolean(uint32_t name, bool value) { AddChecksum(name, value ? kTrueChecksum : kFalseChecksum); }

void CStruct::AddGlobalReference(uint32_t name, uint32_t globalName)
{
	AddComponent(NewComponent(name, ESymbolType::GlobalReference, UValue::FromChecksum(globalName)));
}

void CStruct::AddStructure(uint32_t name, const CStruct* structure)
{
	CStruct* copy = new CStruct;
	if (structure != nullptr)
		copy->CopyFrom(structure);
	AddStructurePointer(name, copy);
}

void CStruct::AddStructurePointer(uint32_t name, CStruct* structure)
{
	if (structure == nullptr)
		structure = new CStruct;
	AddComponent(NewComponent(name, ESymbolType::Structure, UValue::FromPointer(structure)));
}

void CStruct::AddArray(uint32_t name, const CArray* array)
{
	CArray* copy = new CArray;
	if (array != nullptr)
		CopyArray(copy, array, false);
	AddArrayPointer(name, copy);
}

void CStruct::AddArrayPointer(uint32_t name, CArray* array)
{
	if (array == nullptr)
		array = new CArray;
	AddComponent(NewComponent(name, ESymbolType::Array, UValue::FromPointer(array)));
}

void CStruct::AddComponent(CComponent* component, EAddMode mode)
{
	if (component == nullptr)
		return;
	if (IsInclude(component))
		m_namesUnique = 0;
	bool replaced = false;
	// The walk below passes every component, so it sees whether there is an index to refresh.
	bool indexed = component->GetType() == ESymbolType::LookupIndex;
	CComponent** link = &m_head;
	while (*link != nullptr)
	{
		CComponent* existing = *link;
		indexed = indexed || existing->GetType() == ESymbolType::LookupIndex;
		if (existing->name == component->name)
		{
			if (Replaces(existing, component, mode))
			{
				*link = existing->next;
				FreeComponent(existing);
				replaced = true;
				continue;
			}
			m_namesUnique = 0;
		}
		link = &existing->next;
	}
	component->next = nullptr;
	*link = component;
	if (replaced && indexed)
		RefreshLookupIndexes();
}

void CStruct::AddValue(uint32_t name, uint8_t typeByte, UValue value, uint16_t size)
{
	// Most values added are numbers and names in a list of named components (a level's counters, a script
	// function's results, a structure literal's members): one replacing the one number or name of its name takes
	// that component's record and moves last, one of a new name is added last, in one walk, as the walk below would
	// leave the list. Any other list or value takes that walk.
	const ESymbolType addedType = static_cast<ESymbolType>(typeByte >> 1);
	if (name != 0 && IsWordType(addedType))
	{
		const SNamedLinks links = FindNamedLinks(&m_head, name);
		CComponent* const existing = links.match != nullptr ? *links.match : nullptr;
		const ESymbolType existingType = existing != nullptr ? existing->GetType() : ESymbolType::None;
		if (links.plain && (existing == nullptr ||
		                    (IsWordType(existingType) &&
		                     (existingType == addedType || (IsNumberType(existingType) && IsNumberType(addedType))))))
		{
			CComponent* component = existing != nullptr ? existing : new CComponent;
			if (existing != nullptr && existing->next != nullptr)
			{
				*links.match = existing->next;
				*links.end = existing;
			}
			else if (existing == nullptr)
			{
				*links.end = component;
			}
			SetLastComponent(*component, name, typeByte, value, size);
			return;
		}
		if (AddWordWalk(m_head, m_namesUnique, name, typeByte, value, size))
			RefreshLookupIndexes();
		return;
	}
	if (AddValueWalk(m_head, m_namesUnique, name, typeByte, value, size))
		RefreshLookupIndexes();
}

// ---- Removal

void CStruct::RemoveMatching(bool (*match)(const CComponent*, uint32_t, ESymbolType), uint32_t name, ESymbolType type)
{
	bool removed = false;
	CComponent** link = &m_head;
	while (*link != nullptr)
	{
		CComponent* component = *link;
		if (match(component, name, type))
		{
			*link = component->next;
			FreeComponent(component);
			removed = true;
			continue;
		}
		link = &component->next;
	}
	if (removed)
		RefreshLookupIndexes();
}

void CStruct::RemoveComponent(uint32_t name)
{
	RemoveMatching([](const CComponent* component, uint32_t wanted, ESymbolType) { return component->name == wanted; },
	               name, ESymbolType::None);
}

void CStruct::RemoveComponentOfType(uint32_t name, ESymbolType type)
{
	RemoveMatching([](const CComponent* component, uint32_t wanted, ESymbolType wantedType)
	               { return component->name == wanted && component->GetType() == wantedType; },
	               name, type);
}

void CStruct::RemoveFlag(uint32_t value)
{
	RemoveMatching([](const CComponent* component, uint32_t wanted, ESymbolType)
	               { return component->name == 0 && component->value.raw == wanted; },
	               value, ESymbolType::None);
}

bool CStruct::ZeroChecksum(uint32_t name)
{
	for (CComponent* component = m_head; component != nullptr; component = component->next)
	{
		if (component->name != name)
			continue;
		const ESymbolType type = component->GetType();
		if (type == ESymbolType::Name || type == ESymbolType::GlobalReference)
		{
			component->SetType(ESymbolType::Name);
			component->value = UValue::FromChecksum(0);
			return true;
		}
	}
	return false;
}

// ---- Copying

void CStruct::CopyFrom(const CStruct* source)
{
	if (source == this || source == nullptr)
		return;
	// The copies are made before the old list goes, so `source` may live inside this structure.
	CComponent* copies = CopyList(source);
	CComponent* old = m_head;
	m_head = copies;
	FreeList(old);
}

void CStruct::AppendStructure(const CStruct* source)
{
	if (source == nullptr)
		return;
	// Copied first, so that adding (which may free replaced components) cannot touch what is being read.
	CComponent* copy = CopyList(source);
	while (copy != nullptr)
	{
		CComponent* next = copy->next;
		AddComponent(copy, EAddMode::SameKind);
		copy = next;
	}
}

void CStruct::MoveFrom(CStruct* source)
{
	if (source == this || source == nullptr)
		return;
	CComponent* taken = TakeList(source->m_head);
	CComponent* old = m_head;
	m_head = taken;
	FreeList(old);
}

void CStruct::AppendStructureMoving(CStruct* source)
{
	if (source == this)
	{
		AppendStructure(source);
		return;
	}
	if (source == nullptr)
		return;
	CComponent* taken = TakeList(source->m_head);
	while (taken != nullptr)
	{
		CComponent* next = taken->next;
		AddComponent(taken, EAddMode::SameKind);
		taken = next;
	}
}

void CStruct::AppendStructureChecked(const CStruct* source) { AppendStructure(source); }

void CStruct::AppendStructureReplacing(const CStruct* source)
{
	if (source == nullptr)
		return;
	CComponent* copy = CopyList(source);
	while (copy != nullptr)
	{
		CComponent* next = copy->next;
		AddComponent(copy, EAddMode::AnyType);
		copy = next;
	}
}

void AppendStructureExpanded(CStruct* destination, const CStruct* source)
{
	if (destination == nullptr || source == nullptr)
		return;
	CComponent* copies = nullptr;
	CComponent** tail = &copies;
	CollectExpanded(source, tail, 0);
	while (copies != nullptr)
	{
		CComponent* next = copies->next;
		destination->AddComponent(copies, EAddMode::SameKind);
		copies = next;
	}
}

void CStruct::CopyExpandedInto(CStruct* destination) const { AppendStructureExpanded(destination, this); }

void ConvertLocalStrings(CStruct* structure)
{
	if (structure == nullptr)
		return;
	for (CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		switch (component->GetType())
		{
		case ESymbolType::LocalString:
		{
			char16_t* wide = component->value.localString;
			component->value = UValue::FromPointer(NarrowToNewString(wide != nullptr ? wide : u""));
			component->SetType(ESymbolType::String);
			FreeLocalString(wide);
			break;
		}
		case ESymbolType::Structure:
			ConvertLocalStrings(component->value.structure);
			break;
		case ESymbolType::Array:
			if (component->value.array != nullptr)
				component->value.array->ConvertLocalStrings();
			break;
		default:
			break;
		}
	}
}

// ---- Iteration and rearranging

void CStruct::ForEachComponentAt(ComponentCallback callback, void* user, int depth)
{
	for (CComponent* component = m_head; component != nullptr; component = component->next)
	{
		if (IsInclude(component))
		{
			CStruct* included = IncludedStructure(component);
			if (included != nullptr && depth < kMaxIncludeDepth)
				included->ForEachComponentAt(callback, user, depth + 1);
			continue;
		}
		callback(component, user);
	}
}

void CStruct::ForEachComponent(ComponentCallback callback, void* user)
{
	if (callback != nullptr)
		ForEachComponentAt(callback, user, 0);
}

void CStruct::ForEachNamedComponentAt(ComponentCallbackWithArg callback, void* user, void* arg, int expand, int depth)
{
	CComponent* next = nullptr;
	for (CComponent* component = m_head; component != nullptr; component = next)
	{
		next = component->next;
		if (component->name != 0 || component->GetType() == ESymbolType::Name)
		{
			callback(component, user, arg);
		}
		else if (expand == 1 && depth < kMaxIncludeDepth)
		{
			if (CStruct* included = IncludedStructure(component))
				included->ForEachNamedComponentAt(callback, user, arg, expand, depth + 1);
		}
	}
}

void CStruct::ForEachNamedComponent(ComponentCallback callback, void* user, int expand)
{
	if (callback == nullptr)
		return;
	SNamedCallback named{callback, user};
	ForEachNamedComponentAt(CallNamed, &named, nullptr, expand, 0);
}

void CStruct::ForEachNamedComponent(ComponentCallbackWithArg callback, void* user, void* arg, int expand)
{
	if (callback != nullptr)
		ForEachNamedComponentAt(callback, user, arg, expand, 0);
}

CComponent* CStruct::MoveComponentToFront(uint32_t name)
{
	CComponent** link = &m_head;
	while (*link != nullptr && (*link)->name != name)
		link = &(*link)->next;
	CComponent* component = *link;
	if (component == nullptr)
		return nullptr;
	*link = component->next;
	component->next = m_head;
	m_head = component;
	return component;
}

void CStruct::TakeComponents(CStruct* other)
{
	if (other == nullptr || other == this)
		return;
	CComponent** link = &m_head;
	while (*link != nullptr)
		link = &(*link)->next;
	*link = other->m_head;
	other->m_head = nullptr;
}

bool CStruct::SplitAt(CComponent* first, CStruct* out)
{
	if (first == nullptr || out == nullptr || out == this)
		return false;
	CComponent** link = &m_head;
	while (*link != nullptr && *link != first)
		link = &(*link)->next;
	if (*link == nullptr)
		return false;
	*link = nullptr;
	out->Clear();
	out->m_head = first;
	RefreshLookupIndexes();
	out->RefreshLookupIndexes();
	return true;
}

CComponent* CStruct::BuildLookupIndex()
{
	Lst::HashTable* table = nullptr;
	{
		const Mem::ScopedContext bottomUp;
		table = new Lst::HashTable(8);
	}
	for (CComponent* component = m_head; component != nullptr; component = component->next)
		table->PutItem(component->name, component);
	CComponent* index = NewComponent(0, ESymbolType::LookupIndex, UValue::FromPointer(table));
	index->next = m_head;
	m_head = index;
	return index;
}

// An index is a snapshot of the list, but one that points at a freed component would be read after the free:
// whenever components leave the list, every index in it is taken anew from the current list.
void CStruct::RefreshLookupIndexes()
{
	for (CComponent* index = m_head; index != nullptr; index = index->next)
	{
		if (index->GetType() != ESymbolType::LookupIndex || index->value.lookupIndex == nullptr)
			continue;
		Lst::HashTable* table = index->value.lookupIndex;
		table->FlushAllItems();
		for (CComponent* component = m_head; component != nullptr; component = component->next)
			table->PutItem(component->name, component);
	}
}

// ---- Counting

CComponent* CStruct::GetNextComponent(const CComponent* previous) const
{
	return previous == nullptr ? m_head : previous->next;
}

int CStruct::CountComponents() const
{
	int count = 0;
	for (const CComponent* component = m_head; component != nullptr; component = component->next)
		++count;
	return count;
}

int CStruct::CountFlags() const
{
	int count = 0;
	for (const CComponent* component = m_head; component != nullptr; component = component->next)
	{
		if (component->name == 0 && component->GetType() == ESymbolType::Name)
			++count;
	}
	return count;
}

int CStruct::CountComponentsRecursive() const
{
	int count = 0;
	for (const CComponent* component = m_head; component != nullptr; component = component->next)
	{
		++count;
		if (component->GetType() == ESymbolType::Structure && component->value.structure != nullptr)
			count += component->value.structure->CountComponentsRecursive();
		else if (component->GetType() == ESymbolType::Array && component->value.array != nullptr)
			count += component->value.array->CountComponentsRecursive();
	}
	return count;
}

bool CStruct::CheckNamesUnique()
{
	m_namesUnique = 0;
	for (const CComponent* component = m_head; component != nullptr; component = component->next)
	{
		if (IsInclude(component))
			return false;
		for (const CComponent* later = component->next; later != nullptr; later = later->next)
		{
			if (later->name == component->name)
				return false;
		}
	}
	return true;
}

} // namespace Script
