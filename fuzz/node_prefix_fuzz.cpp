// The node prefix-table reader (".pfx" package entries). Checks, for any input: nothing is read out of bounds (the
// sanitizers watch); an accepted table has ascending prefixes and every entry's nodes inside its list, and writes
// back to the bytes it was read from; queries of every prefix against a small node array stay within the array and
// the result bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/crc.h"
#include "fuzz_target.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_prefix.h"

namespace FuzzTarget_node_prefix
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kNodes = "fuzz_nodearray"_crc;
constexpr uint32_t kNodeCount = 5;

// A global array of five nodes the queries read.
void MakeNodes()
{
	static Script::CSymbolTable table;
	static const Script::CSymbolTable::CScope installed(table);
	auto* array = new Script::CArray;
	array->SetSizeAndType(kNodeCount, Script::ESymbolType::Structure);
	for (uint32_t i = 0; i < kNodeCount; ++i)
	{
		auto* node = new Script::CStruct;
		node->AddChecksum("name"_crc, 100 + i);
		array->SetStructure(i, node);
	}
	Script::CSymbolTableEntry* entry = table.NewSymbol(kNodes);
	entry->SetType(Script::ESymbolType::Array);
	entry->value.array = array;
}

} // namespace

ZUB_FUZZ_TARGET(node_prefix)
{
	static const bool ready = (MakeNodes(), true);
	(void)ready;
	const std::span<const uint8_t> bytes(data, size);
	std::optional<NodeAr::SNodePrefixTable> table = NodeAr::ReadNodePrefixTable(bytes, nullptr);
	if (!table)
		return 0;
	const size_t listBytes = table->list.size() * 2;
	for (size_t i = 0; i < table->entries.size(); ++i)
	{
		const NodeAr::SPrefixEntry& entry = table->entries[i];
		if ((i > 0 && entry.prefix <= table->entries[i - 1].prefix) || entry.listOffset > listBytes ||
		    entry.nodeCount > (listBytes - entry.listOffset) / 2)
			std::abort();
	}
	const std::vector<uint8_t> written = NodeAr::WriteNodePrefixTable(*table);
	if (written.size() > size || !std::equal(written.begin(), written.end(), data))
		std::abort();

	table->arrayName = kNodes;
	NodeAr::CNodePrefixIndex index;
	const std::vector<NodeAr::SPrefixEntry> entries = table->entries;
	if (!index.AddTable(std::move(*table)))
		std::abort();
	for (const NodeAr::SPrefixEntry& entry : entries)
	{
		const std::span<const uint32_t> names = index.GetIndexedNodes(entry.prefix);
		if (names.size() > entry.nodeCount || names.size() > NodeAr::kMaxIndexedNodes)
			std::abort();
		for (uint32_t name : names)
		{
			if (name < 100 || name >= 100 + kNodeCount)
				std::abort();
		}
	}
	return 0;
}

} // namespace FuzzTarget_node_prefix
