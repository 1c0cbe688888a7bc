// Writes packages: a table of 32-byte big-endian entries {type, data offset, size, owner context, name, base name,
// dependency, flags} ending with the ".last" entry, and the entries' data.
//
// A package is written whole (table then data, one file) or split into a table file ("<name>.pak.xen") and a body
// file ("<name>.pab.xen"). In both forms each entry's data offset counts from that entry as if the data followed the
// table in one file, so the header size of a split package (the data offset of its first entry) is the size of its
// table file. Each entry's data starts on a 16-byte boundary of the body (of the file when whole).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"

namespace Pak
{

using Crc::literals::operator""_crc;

// Checksums of entry file extensions (the entry's type word).
inline constexpr uint32_t kTypeQb = ".qb"_crc;
inline constexpr uint32_t kTypeLast = ".last"_crc; // The end of the table
inline constexpr uint32_t kEntrySize = 32;
// The flags bit that the loader, reading the stored big-endian word in host order, sees as its "converted" bit
// 0x100: a stored entry must keep it clear.
inline constexpr uint32_t kConvertedMark = 0x00010000;
inline constexpr uint32_t kDataAlignment = 16;

struct SEntry
{
	uint32_t type = 0;
	uint32_t name = 0;         // the asset's name checksum
	uint32_t ownerContext = 0; // asset context the entry belongs to
	uint32_t baseName = 0;     // companion-symbol base (node arrays, structure scripts); 0 for other types
	uint32_t dependency = 0;   // another asset this one needs, 0 for none
	uint32_t flags = 0;        // kConvertedMark must stay clear: the loader reads it as "converted in memory"
	std::vector<uint8_t> data;
};

class CPakWriter
{
public:
	// Type = checksum of the extension with its dot, for example ".qb".
	static uint32_t TypeOfExtension(std::string_view extension);

	void Add(SEntry entry) { m_entries.push_back(std::move(entry)); }
	// A ".qb" entry named by the checksum of `logicalName` (for example "scripts\game\boot.qb").
	void AddScript(std::string_view logicalName, std::vector<uint8_t> image);

	std::span<const SEntry> GetEntries() const { return m_entries; }

	// False, with the entry's index and name in `error`, when an entry cannot be stored: flags with
	// kConvertedMark set, or a package whose offsets and sizes do not fit 32 bits.
	bool Check(std::string* error) const;

	// The table (entries and the end entry) and the body.
	void WriteSplit(std::vector<uint8_t>* table, std::vector<uint8_t>* body) const;
	// The table followed by the body in one file.
	std::vector<uint8_t> WriteWhole() const;

private:
	std::vector<SEntry> m_entries;
};

} // namespace Pak
