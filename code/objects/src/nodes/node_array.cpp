/*
 * Keeps a fixed set of slots for node arrays, which are global script arrays of structures, and
 * finds a node by its name checksum across those slots. Registration makes the array modifiable,
 * takes or builds a name list sorted for binary search, fills a bit filter from it, and then
 * rewrites positions and links inside the nodes. GetNode tries a small cache first, then the
 * filter and sorted list of one slot after another. Removal must clear the cache, the parser's
 * hold on the array, the iteration cursor and the prefix tables together, because they refer to
 * the array by pointer, slot or name.
 */
#include "objects/nodes/node_array.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/crc.h"
#include "core/log.h"
#include "core/math.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "objects/nodes/node_parser.h"

namespace NodeAr
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kArrayNodeName = "name"_crc;
constexpr uint32_t kPosition = "position"_crc;
constexpr uint32_t kArrayNodePos = "pos"_crc;
constexpr uint32_t kArrayNodeLinks = "links"_crc;

void Warn(const char* format, uint32_t a, uint32_t b = 0)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning, format, a, b);
}

// Gives 0 for a null node and for a node without a name, so such nodes sort to the front of the
// name list.
uint32_t NodeName(const Script::CStruct* node)
{
	uint32_t name = 0;
	if (node != nullptr)
		node->GetChecksum(kArrayNodeName, &name);
	return name;
}

// The filter is 256 words of 32 bits, indexed by the low 13 bits of the name. For 0x12345678 the
// bit is 0x1678, or 5752, which is bit 24 of word 179. A clear bit proves the name absent; a set
// bit may come from another name with the same low bits.
bool FilterHas(const std::array<uint32_t, 256>& filter, uint32_t name)
{
	const uint32_t bit = name & 0x1FFF;
	return (filter[bit >> 5] & (1u << (bit & 31))) != 0;
}

// The array of structures registered under `name`, made modifiable first when it lies in a loaded script file.
Script::CArray* TakeArray(uint32_t name, bool* ownsCopy)
{
	*ownsCopy = false;
	const Script::CSymbolTableEntry* entry = Script::FindSymbol(name);
	if (entry != nullptr && entry->GetType() == Script::ESymbolType::Array &&
	    (entry->flags & Script::CSymbolTableEntry::kFlagInImage) != 0)
	{
		Script::MakeGlobalModifiable(name);
		// The symbol is looked up again because the entry found before the call may no longer
		// describe the global. The copy counts as owned if the fresh entry has lost the in-image
		// flag.
		const Script::CSymbolTableEntry* copy = Script::FindSymbol(name);
		*ownsCopy = copy != nullptr && (copy->flags & Script::CSymbolTableEntry::kFlagInImage) == 0;
	}
	return Script::GetArray(name);
}

} // namespace

CNodeArrayManager::CNodeArrayManager() = default;

// Removal calls into the parser and the removal listener, so those that are set must still be
// alive when the manager goes.
CNodeArrayManager::~CNodeArrayManager()
{
	// The copies registration made belong to the symbol table, which may outlive this manager: they go with it.
	for (SSlot& slot : m_slots)
	{
		if (slot.array != nullptr)
			RemoveNodeArray(slot.name);
	}
}

// A slot is in use exactly when its array pointer is set; the name alone proves nothing, since an
// empty slot has one too. Gives -1 when no slot matches.
int CNodeArrayManager::FindSlot(uint32_t name, bool mainOnly) const
{
	for (int i = 0; i < kMaxNodeArrays; ++i)
	{
		const SSlot& slot = m_slots[i];
		if (slot.array != nullptr && slot.name == name && (!mainOnly || slot.isMain))
			return i;
	}
	return -1;
}

// The checks come before any change, so a refused array leaves the slots and the global as they
// were. A name can hold one slot only, which lets removal by name work on a single slot.
bool CNodeArrayManager::AddNodeArray(uint32_t name, bool isMain, uint32_t package, uint32_t owner, bool sortAtRunTime)
{
	if (FindSlot(name, false) >= 0)
	{
		Warn("node array 0x%08x is registered already", name);
		return false;
	}
	const auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const SSlot& s) { return s.array == nullptr; });
	if (free == m_slots.end())
	{
		Warn("node array 0x%08x refused: all %u node-array slots are taken", name, kMaxNodeArrays);
		return false;
	}
	const Script::CSymbolTableEntry* entry = Script::FindSymbol(name);
	if (entry == nullptr || entry->GetType() != Script::ESymbolType::Array)
	{
		Warn("node array 0x%08x refused: no global array of that name", name);
		return false;
	}
	const Script::CArray* found = entry->value.array;
	// An empty array is accepted whatever its element type, as it has no elements that could be of
	// the wrong kind.
	if (found == nullptr || (found->GetSize() > 0 && found->GetType() != Script::ESymbolType::Structure))
	{
		Warn("node array 0x%08x refused: its elements are not structures (type %u)", name,
		     found != nullptr ? static_cast<uint32_t>(found->GetType()) : 0u);
		return false;
	}
	SSlot& slot = *free;
	slot.array = TakeArray(name, &slot.ownsCopy);
	slot.name = name;
	slot.isMain = isMain;
	slot.package = package;
	slot.owner = owner;
	// Ready-made sorted lists are used when they pass the checks; otherwise the names are sorted
	// here. Both ways fill sortedNames and sortedIndices to the length of the array.
	if (sortAtRunTime || !TakeSortedCompanions(slot))
		SortAtRunTime(slot);
	// The bit must be computed just as FilterHas does it. A name left out here could not be found,
	// since the filter is asked before the sorted list.
	slot.filter.fill(0);
	for (uint32_t node : slot.sortedNames)
		slot.filter[(node & 0x1FFF) >> 5] |= 1u << (node & 31);
	// The array registered last becomes the current one.
	m_currentSlot = static_cast<int>(free - m_slots.begin());
	NormaliseNodes(slot);
	return true;
}

// Looks for two globals named after the array with the suffixes _SortedNames and _SortedIndices.
// They may be longer than the array, in which case the surplus is ignored. On false the slot's
// lists may be partly filled, which does no harm because SortAtRunTime rewrites them completely.
bool CNodeArrayManager::TakeSortedCompanions(SSlot& slot) const
{
	const Script::CArray* names = Script::GetArray(Crc::ExtendChecksum(slot.name, "_SortedNames"));
	const Script::CArray* indices = Script::GetArray(Crc::ExtendChecksum(slot.name, "_SortedIndices"));
	if (names == nullptr || indices == nullptr)
		return false;
	const uint32_t count = slot.array->GetSize();
	auto wordArray = [](const Script::CArray* a)
	{
		return a->GetSize() == 0 || a->GetType() == Script::ESymbolType::Name ||
		       a->GetType() == Script::ESymbolType::Integer;
	};
	if (names->GetSize() < count || indices->GetSize() < count || !wordArray(names) || !wordArray(indices))
	{
		Warn("node array 0x%08x: its sorted companions do not match the array; sorting it here", slot.name);
		return false;
	}
	slot.sortedNames.resize(count);
	slot.sortedIndices.resize(count);
	for (uint32_t i = 0; i < count; ++i)
	{
		slot.sortedNames[i] = names->GetData()[i].checksum;
		slot.sortedIndices[i] = indices->GetData()[i].checksum;
	}
	// A companion that is out of order, or points at another node, would make look-ups miss or answer the wrong
	// node: the array is then sorted here instead.
	for (uint32_t i = 0; i < count; ++i)
	{
		const bool ordered = i == 0 || slot.sortedNames[i - 1] <= slot.sortedNames[i];
		const uint32_t index = slot.sortedIndices[i];
		// Equal neighbours pass, since two nodes may share a name. The index is tested before it
		// is used to fetch the structure. With names {0x10, 0x20} and indices {1, 0}, element 1
		// must be named 0x10 and element 0 must be named 0x20.
		if (!ordered || index >= count || NodeName(slot.array->GetStructure(index)) != slot.sortedNames[i])
		{
			Warn("node array 0x%08x: its sorted companions disagree with the array at %u; sorting it here", slot.name,
			     i);
			return false;
		}
	}
	return true;
}

// Sorts pairs of name and array index and leaves the array itself alone, since links refer to
// nodes by their place in it. Names {0x30, 0x10, 0x30} give sortedNames {0x10, 0x30, 0x30} and
// sortedIndices {1, 0, 2}, so a look-up of 0x30 answers element 0.
void CNodeArrayManager::SortAtRunTime(SSlot& slot) const
{
	const uint32_t count = slot.array->GetSize();
	std::vector<std::pair<uint32_t, uint32_t>> pairs(count);
	for (uint32_t i = 0; i < count; ++i)
		pairs[i] = {NodeName(slot.array->GetStructure(i)), i};
	// Equal names keep their array order.
	std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
	slot.sortedNames.resize(count);
	slot.sortedIndices.resize(count);
	for (uint32_t i = 0; i < count; ++i)
	{
		slot.sortedNames[i] = pairs[i].first;
		slot.sortedIndices[i] = pairs[i].second;
	}
}

// Rewrites the nodes in place, which is why registration first makes the array modifiable. A
// second run changes nothing: "position" has gone by then and the links are of type Name, not
// Integer.
void CNodeArrayManager::NormaliseNodes(SSlot& slot) const
{
	Script::CArray* array = slot.array;
	const uint32_t count = array->GetSize();
	for (uint32_t i = 0; i < count; ++i)
	{
		Script::CStruct* node = array->GetStructure(i);
		if (node == nullptr)
			continue;
		Mth::Vector position;
		if (node->GetVector(kPosition, &position))
		{
			// The loop clears repeated components of that name; one left behind would be converted
			// again by a later run.
			while (node->HasComponentNamed(kPosition))
				node->RemoveComponent(kPosition);
			// The z axis is mirrored: a position of (1, 2, 3) is stored as a "pos" of (1, 2, -3).
			node->AddVector(kArrayNodePos, position.x, position.y, -position.z);
		}
		Script::CArray* links = nullptr;
		if (!node->GetArray(kArrayNodeLinks, &links) || links == nullptr || links->GetSize() == 0 ||
		    links->GetType() != Script::ESymbolType::Integer)
			continue;
		// Links arrive as indices into this same array and leave as node names, which can be
		// looked up without knowing the array. If element 4 is named 0x30, a link of 4 becomes
		// 0x30.
		Script::CArray names;
		names.SetSizeAndType(links->GetSize(), Script::ESymbolType::Name);
		for (uint32_t k = 0; k < links->GetSize(); ++k)
		{
			const int32_t index = links->GetInteger(k);
			// A link outside the array leaves 0 at its place, so the list keeps its length and the
			// other links their positions.
			uint32_t linked = 0;
			if (index >= 0 && static_cast<uint32_t>(index) < count)
				linked = NodeName(array->GetStructure(static_cast<uint32_t>(index)));
			else
				Warn("node array 0x%08x: a link to node %u, beyond the array, is dropped", slot.name,
				     static_cast<uint32_t>(index));
			names.SetChecksum(k, linked);
		}
		// The old list is removed only after the loop has read its last index.
		node->RemoveComponent(kArrayNodeLinks);
		node->AddArray(kArrayNodeLinks, &names);
	}
}

bool CNodeArrayManager::RemoveNodeArray(uint32_t name)
{
	// One array may have several prefix tables and RemoveTable takes away one at a time. This runs
	// even when the name holds no slot.
	while (m_prefixes.RemoveTable(name))
	{
	}
	const int index = FindSlot(name, false);
	// The cache holds plain node pointers and does not record their array, so it is emptied as a
	// whole.
	m_cache.fill(SCacheEntry{});
	if (index < 0)
		return false;
	SSlot& slot = m_slots[index];
	// The parser must not go on reading an array that is going.
	if (m_parser != nullptr)
		m_parser->Abort(slot.array);
	if (slot.ownsCopy)
	{
		Script::CSymbolTableEntry* entry = Script::FindSymbol(name);
		// The symbol is destroyed only if it still holds the array this slot took; a global that
		// has since been given another array is left alone.
		if (entry != nullptr && entry->GetType() == Script::ESymbolType::Array && entry->value.array == slot.array)
			Script::DestroySymbol(entry);
	}
	// Cleared after the parser and the symbol table are done with it, as both steps need the
	// slot's array pointer.
	slot = SSlot{};
	if (m_currentSlot == index)
		m_currentSlot = -1;
	// An iteration standing in the removed array goes on at the first node of the next used slot,
	// or ends if there is none.
	if (m_iterSlot == index)
	{
		m_iterSlot = NextUsedSlot(index);
		m_iterIndex = 0;
	}
	// The listener is told last, when the name can no longer be found among the slots.
	if (m_removals != nullptr)
		m_removals->NodeArrayRemoved(name);
	return true;
}

bool CNodeArrayManager::RemoveNodeArrayOfFile(const char* path)
{
	return RemoveNodeArray(GetNodeArrayNameOfFile(path != nullptr ? path : ""));
}

Script::CArray* CNodeArrayManager::GetNodeArray(uint32_t name) const
{
	const int index = FindSlot(name, false);
	return index >= 0 ? m_slots[index].array : nullptr;
}

Script::CArray* CNodeArrayManager::GetMainNodeArrayByName(uint32_t name) const
{
	const int index = FindSlot(name, true);
	return index >= 0 ? m_slots[index].array : nullptr;
}

// Asks the main asset instead of the slots, and gives null when no asset is set.
Script::CArray* CNodeArrayManager::GetMainNodeArray() const
{
	return m_mainAsset != nullptr ? m_mainAsset->GetMainArray() : nullptr;
}

Script::CArray* CNodeArrayManager::GetCurrentNodeArray() const
{
	return m_currentSlot >= 0 ? m_slots[m_currentSlot].array : nullptr;
}

uint32_t CNodeArrayManager::GetCurrentNodeArrayName() const
{
	return m_currentSlot >= 0 ? m_slots[m_currentSlot].name : 0;
}

// Slots are searched in order, so a name present in two arrays is answered from the lower slot.
// The out values are written only on success.
bool CNodeArrayManager::FindNodeIndex(uint32_t name, int* slotOut, int* indexOut) const
{
	for (int i = 0; i < kMaxNodeArrays; ++i)
	{
		const SSlot& slot = m_slots[i];
		if (slot.array == nullptr || slot.sortedNames.empty() || !FilterHas(slot.filter, name))
			continue;
		const auto it = std::lower_bound(slot.sortedNames.begin(), slot.sortedNames.end(), name);
		if (it == slot.sortedNames.end() || *it != name)
			continue;
		*slotOut = i;
		*indexOut = static_cast<int>(slot.sortedIndices[static_cast<size_t>(it - slot.sortedNames.begin())]);
		return true;
	}
	return false;
}

// Nameless nodes are listed under 0, so 0 is turned away before it could match one. Failed
// look-ups are not cached, which lets a node be found as soon as its array is registered.
Script::CStruct* CNodeArrayManager::GetNode(uint32_t name)
{
	if (name == 0)
		return nullptr;
	// The low byte picks the entry and the full name is compared. 0x1234 and 0x5634 share entry
	// 0x34, and the later look-up replaces the earlier one.
	SCacheEntry& cached = m_cache[name & 0xFF];
	if (cached.name == name)
		return cached.node;
	int slot = 0;
	int index = 0;
	if (!FindNodeIndex(name, &slot, &index))
		return nullptr;
	Script::CStruct* node = m_slots[slot].array->GetStructure(static_cast<uint32_t>(index));
	cached = {name, node};
	return node;
}

uint32_t CNodeArrayManager::GetNodePackage(uint32_t name) const
{
	int slot = 0;
	int index = 0;
	return FindNodeIndex(name, &slot, &index) ? m_slots[slot].package : 0;
}

uint32_t CNodeArrayManager::GetNodeOwner(uint32_t name) const
{
	int slot = 0;
	int index = 0;
	return FindNodeIndex(name, &slot, &index) ? m_slots[slot].owner : 0;
}

uint32_t CNodeArrayManager::GetNodeArrayNameOfNode(uint32_t name) const
{
	int slot = 0;
	int index = 0;
	return FindNodeIndex(name, &slot, &index) ? m_slots[slot].name : 0;
}

// Empty arrays are skipped too, so the iteration never starts on a slot without nodes.
int CNodeArrayManager::NextUsedSlot(int after) const
{
	for (int i = after + 1; i < kMaxNodeArrays; ++i)
	{
		if (m_slots[i].array != nullptr && m_slots[i].array->GetSize() > 0)
			return i;
	}
	return -1;
}

// Starts at the named node and runs to the end of the last slot without wrapping round. With 0 or
// an unknown name it starts at the first node of the first used slot.
void CNodeArrayManager::BeginNodeIteration(uint32_t name)
{
	m_iterIndex = 0;
	m_iterSlot = NextUsedSlot(-1);
	int slot = 0;
	int index = 0;
	if (name != 0 && FindNodeIndex(name, &slot, &index))
	{
		m_iterSlot = slot;
		m_iterIndex = index;
	}
}

Script::CStruct* CNodeArrayManager::GetNextNode()
{
	if (m_iterSlot < 0)
		return nullptr;
	const Script::CArray* array = m_slots[m_iterSlot].array;
	if (array == nullptr || static_cast<uint32_t>(m_iterIndex) >= array->GetSize())
	{
		m_iterSlot = -1;
		return nullptr;
	}
	Script::CStruct* node = array->GetStructure(static_cast<uint32_t>(m_iterIndex));
	// The cursor moves on before the node is returned. With two nodes in slot 0 and one in slot 3
	// it visits (0,0), (0,1) and (3,0), after which the slot is -1.
	if (static_cast<uint32_t>(++m_iterIndex) >= array->GetSize())
	{
		m_iterIndex = 0;
		m_iterSlot = NextUsedSlot(m_iterSlot);
	}
	return node;
}

// Takes the part after the last slash or backslash, cuts it at its first dot and adds the suffix:
// "levels/park.a.b" gives "park_nodearray". The result is terminated even when cut short, and
// false reports the cut.
bool MakeNodeArrayName(std::string_view path, char (&out)[kNodeArrayNameCapacity])
{
	const size_t separator = path.find_last_of("\\/");
	std::string_view base = separator == std::string_view::npos ? path : path.substr(separator + 1);
	base = base.substr(0, base.find('.'));
	constexpr std::string_view kSuffix = "_nodearray";
	const size_t wanted = base.size() + kSuffix.size();
	const size_t baseLength = std::min(base.size(), kNodeArrayNameCapacity - 1);
	std::memcpy(out, base.data(), baseLength);
	// The base name has first claim on the space, so the suffix is what gets shortened first; one
	// byte stays reserved for the terminator.
	const size_t suffixLength = std::min(kSuffix.size(), kNodeArrayNameCapacity - 1 - baseLength);
	std::memcpy(out + baseLength, kSuffix.data(), suffixLength);
	out[baseLength + suffixLength] = '\0';
	return wanted < kNodeArrayNameCapacity;
}

// Hashes the name as it fits the buffer, so an overlong file name is hashed in its shortened form.
uint32_t GetNodeArrayNameOfFile(std::string_view path)
{
	char name[kNodeArrayNameCapacity];
	MakeNodeArrayName(path, name);
	return Crc::GenerateChecksumValue(name);
}

} // namespace NodeAr
