// The global-flag cache: game code that tests an integer global by name every frame (a switch such as a
// vibration-off flag) reads it through this cache, a hash table from name checksum to a cached holder of the
// global (symbol_ref.h), instead of searching the symbol table each time. A holder follows its global: script-file
// loads and unloads and a script's change of the global invalidate it, and the next read attaches it again.
//
// Start-up makes the process-wide cache once (InitGlobalFlagCache); before that, or after its release, the readers
// search the symbol table directly and answer the same. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "gel/scripting/values/symbol_ref.h"

namespace Script
{

class CGlobalFlagCache
{
public:
	// The value of the newest global of that name: an integer as it is, a float truncated; 0 for a missing global
	// or one of another type.
	int32_t GetInteger(uint32_t name);
	// Whether that value is non-zero.
	bool IsSet(uint32_t name) { return GetInteger(name) != 0; }
	size_t CachedCount() const { return m_holders.size(); }

private:
	std::unordered_map<uint32_t, std::unique_ptr<CSymbolRef>> m_holders;
};

// Makes the process-wide cache when there is none; later calls keep the one made.
void InitGlobalFlagCache();
void ReleaseGlobalFlagCache();
// The process-wide cache, or null.
CGlobalFlagCache* GetGlobalFlagCache();

// The readers: through the process-wide cache when it exists.
int32_t GetGlobalFlag(uint32_t name);
int32_t GetGlobalFlag(const char* name);
bool IsGlobalFlagSet(uint32_t name);

} // namespace Script
