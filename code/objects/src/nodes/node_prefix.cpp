/*
 * Reads, writes and queries tables that map a name prefix to the nodes of one node array. A table
 * is big-endian: the array name and entry count, then entries of prefix, list offset and node
 * count, then a list of 16-bit node indices. Reading checks order and bounds up front, so that
 * GetIndexedNodes can use binary search and index the list directly. Node indices are checked only
 * at query time, against the script array found under the table's array name.
 */
#include "objects/nodes/node_prefix.h"

#include <algorithm>
#include <utility>

#include "core/byte_reader.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace NodeAr
{

using namespace Crc::literals;

namespace
{

constexpr size_t kHeaderBytes = 8;
constexpr size_t kEntryBytes = 12;
constexpr uint32_t kPrefixNodeName = "name"_crc;

// Filling in the error is optional; the empty result alone tells the caller that the table was
// refused.
std::optional<SNodePrefixTable> Refuse(SPrefixTableError* error, size_t offset, const char* reason)
{
	if (error != nullptr)
	{
		error->offset = offset;
		error->reason = reason;
	}
	return std::nullopt;
}

} // namespace

std::optional<SNodePrefixTable> ReadNodePrefixTable(std::span<const uint8_t> bytes, SPrefixTableError* error)
{
	Core::CByteReader reader(bytes);
	SNodePrefixTable table;
	table.arrayName = reader.ReadU32BE();
	const uint32_t entryCount = reader.ReadU32BE();
	if (reader.Failed())
		return Refuse(error, reader.FailureOffset(), "the header is cut short");
	// Dividing the space left avoids an overflow that multiplying a huge count could cause. The
	// subtraction cannot wrap, as the header has been read by now. A table of 32 bytes has room
	// for (32 - 8) / 12 = 2 entries.
	if (entryCount > (bytes.size() - kHeaderBytes) / kEntryBytes)
		return Refuse(error, 4, "the entry count runs past the end of the table");
	table.entries.resize(entryCount);
	for (uint32_t i = 0; i < entryCount; ++i)
	{
		SPrefixEntry& entry = table.entries[i];
		entry.prefix = reader.ReadU32BE();
		entry.listOffset = reader.ReadU32BE();
		entry.nodeCount = reader.ReadU32BE();
		// The order must be strictly ascending: the query uses binary search and looks at one
		// entry per prefix, so a repeated prefix would hide nodes.
		if (i > 0 && entry.prefix <= table.entries[i - 1].prefix)
			return Refuse(error, kHeaderBytes + i * kEntryBytes, "the prefixes are not in ascending order");
	}
	const size_t listStart = kHeaderBytes + entryCount * kEntryBytes;
	const size_t listBytes = bytes.size() - listStart;
	for (uint32_t i = 0; i < entryCount; ++i)
	{
		const SPrefixEntry& entry = table.entries[i];
		// Points errors at the entry's list offset, which follows its 4-byte prefix; for entry 1
		// that is byte 8 + 12 + 4 = 24.
		const size_t at = kHeaderBytes + i * kEntryBytes + 4;
		if ((entry.listOffset & 1u) != 0)
			return Refuse(error, at, "a list offset is not on a node index");
		// The offset is tested first so that the subtraction cannot wrap. With 10 list bytes and
		// an offset of 4, an entry may hold up to 3 nodes.
		if (entry.listOffset > listBytes || entry.nodeCount > (listBytes - entry.listOffset) / 2)
			return Refuse(error, at, "an entry's nodes run past the end of the list");
	}
	// The reader now stands at the start of the list, having consumed the header and the entries.
	// An odd byte at the end is ignored: 7 bytes give 3 indices.
	table.list.resize(listBytes / 2);
	for (uint16_t& index : table.list)
		index = reader.ReadU16BE();
	return table;
}

// Produces the layout that ReadNodePrefixTable takes, but checks nothing: order, offsets and
// counts must already be right in the table.
std::vector<uint8_t> WriteNodePrefixTable(const SNodePrefixTable& table)
{
	std::vector<uint8_t> out;
	auto put32 = [&out](uint32_t v)
	{
		// Writes the highest byte first, so 0x01020304 becomes 01 02 03 04.
		for (int shift = 24; shift >= 0; shift -= 8)
			out.push_back(static_cast<uint8_t>(v >> shift));
	};
	put32(table.arrayName);
	put32(static_cast<uint32_t>(table.entries.size()));
	for (const SPrefixEntry& entry : table.entries)
	{
		put32(entry.prefix);
		put32(entry.listOffset);
		put32(entry.nodeCount);
	}
	for (uint16_t index : table.list)
	{
		out.push_back(static_cast<uint8_t>(index >> 8));
		out.push_back(static_cast<uint8_t>(index));
	}
	return out;
}

// The entry name serves only the log message; the table is filed under the array name read from
// its own header.
bool CNodePrefixIndex::AddTable(uint32_t entryName, std::span<const uint8_t> bytes)
{
	SPrefixTableError error;
	std::optional<SNodePrefixTable> table = ReadNodePrefixTable(bytes, &error);
	if (!table)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "node prefix table 0x%08x refused: %s at byte %zu",
		          entryName, error.reason.c_str(), error.offset);
		return false;
	}
	return AddTable(std::move(*table));
}

// Takes the table without checking it, so a caller that built one itself must keep the order and
// bounds that ReadNodePrefixTable enforces. Several tables for the same array are accepted.
bool CNodePrefixIndex::AddTable(SNodePrefixTable table)
{
	if (m_tables.size() >= static_cast<size_t>(kMaxPrefixTables))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "node prefix table of node array 0x%08x refused: %d tables are registered already", table.arrayName,
		          kMaxPrefixTables);
		return false;
	}
	m_tables.push_back(std::move(table));
	return true;
}

// Removes the first table of that array and reports whether there was one, so a caller can repeat
// the call until it gives false.
bool CNodePrefixIndex::RemoveTable(uint32_t arrayName)
{
	const auto it = std::find_if(m_tables.begin(), m_tables.end(),
	                             [arrayName](const SNodePrefixTable& t) { return t.arrayName == arrayName; });
	if (it == m_tables.end())
		return false;
	m_tables.erase(it);
	return true;
}

// Collects the names of the listed nodes from all tables, in the order the tables were added. The
// result is a view of m_result and holds only until the next call.
std::span<const uint32_t> CNodePrefixIndex::GetIndexedNodes(uint32_t prefix)
{
	m_result.clear();
	bool cut = false;
	for (const SNodePrefixTable& table : m_tables)
	{
		const auto it = std::lower_bound(table.entries.begin(), table.entries.end(), prefix,
		                                 [](const SPrefixEntry& e, uint32_t p) { return e.prefix < p; });
		if (it == table.entries.end() || it->prefix != prefix)
			continue;
		const Script::CArray* nodes = Script::GetArray(table.arrayName);
		// An absent array, or one that holds no structures, gets a length of 0. The range test
		// then rejects all its indices before the array pointer is used.
		const uint32_t length =
		    nodes != nullptr && nodes->GetType() == Script::ESymbolType::Structure ? nodes->GetSize() : 0;
		// The stored offset counts bytes and the list holds 2-byte indices, so an offset of 6
		// starts at index 3.
		const size_t first = it->listOffset / 2;
		for (uint32_t k = 0; k < it->nodeCount; ++k)
		{
			const uint16_t index = table.list[first + k];
			if (index >= length)
			{
				Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
				          "node prefix 0x%08x lists node %u of node array 0x%08x, which has %u nodes", prefix, index,
				          table.arrayName, length);
				continue;
			}
			// This stops the current table only; the flag makes the warning appear once per query
			// however many tables are cut.
			if (m_result.size() >= kMaxIndexedNodes)
			{
				cut = true;
				break;
			}
			// A null or nameless node still takes a place in the result, as 0.
			uint32_t name = 0;
			if (const Script::CStruct* node = nodes->GetStructure(index))
				node->GetChecksum(kPrefixNodeName, &name);
			m_result.push_back(name);
		}
	}
	if (cut)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "node prefix 0x%08x lists more than %zu nodes; the rest are left out", prefix, kMaxIndexedNodes);
	return m_result;
}

} // namespace NodeAr
