// Node prefix tables made from a compiled node array: for each prefix text, the nodes of the array whose name text
// begins with it (letters compared without case), listed in array order. The table is keyed by the checksum of the
// prefix with one trailing '_' taken off, the form the game looks prefixes up by.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/nodes/node_prefix.h"
#include "script_compiler.h"

namespace Pfx
{

// `file` holds the array named `arrayName`; `names` is the compiler's name table (checksum, text). False with a
// message in `error` when the array is missing or not an array of structures, or a prefix lists no node.
bool BuildPrefixTable(const Qbc::SCompiledFile& file, std::span<const std::pair<uint32_t, std::string>> names,
                      std::string_view arrayName, std::span<const std::string> prefixes, NodeAr::SNodePrefixTable* out,
                      std::string* error);

} // namespace Pfx
