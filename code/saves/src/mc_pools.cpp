// The save system's temporary script pools and their owner keys.
#include "saves/mc_pools.h"

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/vm/script_pools.h"

namespace Mc
{

namespace
{

// Creates the alternate script pools for components, structures and vectors when the first owner
// key is pushed and destroys them when the last one is popped. The key list m_owners decides both
// moments. The counts are read only by the Push that creates the pools, so SetCounts has to come
// before it. Destroying can be refused by a pool, and Pop passes that answer on.
bool DestroyPools()
{
	// Script values must stop coming from the alternate pools before those are torn down.
	Script::SwitchToRegularPools();
	// The destroy call stands left of the && below, so one refusal does not keep the later pools
	// from being tried.
	bool destroyed = true;
	for (Script::EScriptPool pool :
	     {Script::EScriptPool::Component, Script::EScriptPool::Struct, Script::EScriptPool::Vector})
		if (Script::GetAlternatePool(pool) != nullptr)
			destroyed = Script::DestroyAlternatePool(pool) && destroyed;
	if (!destroyed)
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
		          "the temporary save pools are still in use; they stay");
	return destroyed;
}

} // namespace

CTemporaryPools::~CTemporaryPools()
{
	if (!m_owners.empty())
		DestroyPools();
}

void CTemporaryPools::SetCounts(int components, int structures, int vectors)
{
	m_components = components;
	m_structures = structures;
	m_vectors = vectors;
}

void CTemporaryPools::Push(uint32_t heapName, uint32_t key)
{
	// A key counts once: pushing 0 twice needs a single Pop(0).
	if (std::find(m_owners.begin(), m_owners.end(), key) != m_owners.end())
		return;
	m_owners.push_back(key);
	if (m_owners.size() > 1)
		return;
	Mem::Manager* manager = Mem::Manager::Instance();
	Mem::Heap* heap = nullptr;
	if (manager != nullptr)
		heap = heapName != 0 ? manager->GetHeapByName(heapName) : manager->GetHeap(0);
	Mem::ScopedContext context(heap);
	Script::CreateAlternatePool(Script::EScriptPool::Component, m_components, "Memcard CComponent");
	Script::CreateAlternatePool(Script::EScriptPool::Struct, m_structures, "Memcard CStruct");
	Script::CreateAlternatePool(Script::EScriptPool::Vector, m_vectors, "Memcard CVector");
}

bool CTemporaryPools::Pop(uint32_t key)
{
	// A key that holds nothing is no failure, and the pools are left alone.
	if (std::find(m_owners.begin(), m_owners.end(), key) == m_owners.end())
		return true;
	std::erase(m_owners, key);
	if (!m_owners.empty())
		return true;
	return DestroyPools();
}

bool SwitchToTempPoolsIfTheyExist() { return Script::SwitchToAlternatePools(); }

bool SwitchToRegularPools()
{
	Script::SwitchToRegularPools();
	return true;
}

bool TemporaryPoolsExist()
{
	return Script::GetAlternatePool(Script::EScriptPool::Component) != nullptr &&
	       Script::GetAlternatePool(Script::EScriptPool::Struct) != nullptr &&
	       Script::GetAlternatePool(Script::EScriptPool::Vector) != nullptr;
}

} // namespace Mc
