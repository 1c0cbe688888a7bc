// A script cache and the pointer that a script system's services refer to (SScriptServices::scriptCache): declare it
// before the system that runs scripts from it.
#pragma once

#include "gel/scripting/vm/script_cache.h"

namespace ScriptTest
{

class CTestScriptCache
{
public:
	// Null heaps: the process allocator.
	explicit CTestScriptCache(Script::IScriptCacheHeaps* heaps = nullptr) : m_cache(heaps) {}
	CTestScriptCache(const CTestScriptCache&) = delete;
	CTestScriptCache& operator=(const CTestScriptCache&) = delete;

	Script::CScriptCache& Get() { return m_cache; }
	Script::CScriptCache* const& Pointer() const { return m_pointer; }

private:
	Script::CScriptCache m_cache;
	Script::CScriptCache* const m_pointer = &m_cache;
};

} // namespace ScriptTest
