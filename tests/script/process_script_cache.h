// One reference to the process-wide script cache (the one scripts run from) for the life of the object: the cache is
// made over `heaps` (null: the process allocator) when there is none, and goes with its last reference.
#pragma once

#include "gel/scripting/vm/script_cache.h"

namespace ScriptTest
{

class CProcessScriptCache
{
public:
	explicit CProcessScriptCache(Script::IScriptCacheHeaps* heaps = nullptr)
	    : m_cache(*Script::CScriptCache::Create(true, heaps))
	{
	}
	~CProcessScriptCache() { Script::CScriptCache::Release(); }
	CProcessScriptCache(const CProcessScriptCache&) = delete;
	CProcessScriptCache& operator=(const CProcessScriptCache&) = delete;

	Script::CScriptCache& Get() const { return m_cache; }

private:
	Script::CScriptCache& m_cache;
};

} // namespace ScriptTest
