// Script payloads: the stored form of a script's token stream, kept as the value of its script symbol.
//
// A payload is {u32 content id, u32 raw length, u32 stored length, stored bytes}: LZSS-compressed when the stored
// length is below the raw length, else the raw bytes. Script files and script text both leave their scripts in this
// form; the script cache (script_cache.h) decodes payloads into prepared token streams when scripts run them.
// AddCompressedScript (script_cache.h) makes them from token streams.
#pragma once

#include <cstddef>

namespace Script
{

inline constexpr size_t kScriptPayloadHeaderSize = 12;

} // namespace Script
