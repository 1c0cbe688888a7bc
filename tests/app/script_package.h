// The script package the build makes (pak/qb.pak.xen, its table, and pak/qb.pab.xen, its body), read by tests that
// damage one of its script files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/crc.h"

namespace ScriptPackage
{

inline uint32_t BigWord(const std::string& bytes, size_t at)
{
	return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 | uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
	       uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

// The script file `file` in the package's body: its offset in the body and its size; size 0 when the table has no
// such entry. Table entries are 32 big-endian bytes {type, data offset from the entry, size, context, name, ...}; the
// body starts where the first entry's data does.
inline std::pair<size_t, size_t> FindScriptFile(const std::string& table, const char* file)
{
	const uint32_t name = Crc::NameChecksum(file);
	const size_t header = table.size() >= 32 ? BigWord(table, 4) : 0;
	for (size_t at = 0; at + 32 <= table.size() && at < header; at += 32)
		if (BigWord(table, at + 16) == name)
			return {at + BigWord(table, at + 4) - header, BigWord(table, at + 8)};
	return {0, 0};
}

} // namespace ScriptPackage
