// Script payloads: the stored form of a script's token stream, kept as the value of its script symbol.
//
// A payload is {u32 content id, u32 raw length, u32 stored length, stored bytes}: LZSS-compressed when the stored
// length is below the raw length, else the raw bytes. Script files and script text both leave their scripts in this
// form; the script cache (script_cache.h) decodes payloads into prepared token streams when scripts run them.
//
// A cache that keeps decoded copies of payloads installs itself here, so that a replaced payload reaches it; with
// none installed nothing is cached, so there is nothing to refresh. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gel/scripting/tokens/tokens.h"

namespace Script
{

inline constexpr size_t kScriptPayloadHeaderSize = 12;

// What keeps decoded copies of script payloads: the script cache.
class IScriptCodeCache
{
public:
	virtual ~IScriptCodeCache() = default;
	// The payload of the script `name` was replaced: scripts still running the old copy stop, and the copy is
	// decoded again (keeping its usage count) when the script is cached.
	virtual void RefreshScript(uint32_t name) = 0;
	// Name text of the cached script holding the position, else "Unknown".
	virtual const char* GetScriptNameOf(const uint8_t* position) const = 0;
};

// The installed cache (the script cache's process-wide instance, or a test's), or null. Only the script cache sets
// it, whenever its instance changes.
void SetScriptCodeCache(IScriptCodeCache* cache);
IScriptCodeCache* GetScriptCodeCache();

// Makes `name` a script symbol whose payload holds `tokens` (LZSS-compressed when that is smaller), then refreshes
// the script in the installed cache and sets the symbol's source. False when there is no symbol table or no memory.
bool AddCompressedScript(uint32_t name, uint32_t contentId, TokenBytes tokens, uint32_t sourceChecksum);

} // namespace Script
