// Node prefix tables: a level package's index of the nodes whose names share a prefix (package entries of type
// ".pfx").
//
// The stored form, big-endian:
//   u32 arrayName                   name checksum of the node array the table lists
//   u32 entryCount
//   entryCount x {u32 prefix, u32 listOffset, u32 nodeCount}   ascending by prefix (unsigned)
//   the list: u16 node indexes      an entry's indexes start listOffset bytes into the list, nodeCount of them
//
// ReadNodePrefixTable checks a whole table before anything is kept (every entry's indexes inside the list, prefixes
// strictly ascending) and makes an owned native copy; the package's bytes are only read. A node index is checked
// against the length of the array when a query reads it (the array may be loaded after the table): indexes beyond
// it are skipped and reported.
//
// The index holds at most 60 tables and answers a query with at most 1000 names in a buffer that the next query
// overwrites. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace NodeAr
{

inline constexpr int kMaxPrefixTables = 60;
inline constexpr size_t kMaxIndexedNodes = 1000;

struct SPrefixEntry
{
	uint32_t prefix = 0;
	uint32_t listOffset = 0; // bytes into the list
	uint32_t nodeCount = 0;
};

struct SNodePrefixTable
{
	uint32_t arrayName = 0;
	std::vector<SPrefixEntry> entries;
	std::vector<uint16_t> list;
};

// Why a table was refused: what was wrong and at which byte.
struct SPrefixTableError
{
	size_t offset = 0;
	std::string reason;
};

std::optional<SNodePrefixTable> ReadNodePrefixTable(std::span<const uint8_t> bytes, SPrefixTableError* error);

// The stored form of `table` (the reader's inverse), for our tools and tests.
std::vector<uint8_t> WriteNodePrefixTable(const SNodePrefixTable& table);

class CNodePrefixIndex
{
public:
	// Reads and appends a table; false (logged, naming `entryName`) when it is refused or 60 are registered.
	bool AddTable(uint32_t entryName, std::span<const uint8_t> bytes);
	bool AddTable(SNodePrefixTable table);
	// Removes the first table of that array; false when there is none.
	bool RemoveTable(uint32_t arrayName);
	int GetTableCount() const { return static_cast<int>(m_tables.size()); }

	// The names of the nodes listed under `prefix` in every table, the first table's first, read from the tables'
	// node arrays (global arrays); at most kMaxIndexedNodes. Valid until the next query.
	std::span<const uint32_t> GetIndexedNodes(uint32_t prefix);

private:
	std::vector<SNodePrefixTable> m_tables;
	std::vector<uint32_t> m_result;
};

} // namespace NodeAr
