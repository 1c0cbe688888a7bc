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

struct SPoolCounts
{
	int components = 40000;
	int structures = 9000;
	int vectors = 3000;
};

SPoolCounts sCounts;
std::vector<uint32_t> sOwners;

bool DestroyPools()
{
	Script::SwitchToRegularPools();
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

void SetTemporaryPoolCounts(int components, int structures, int vectors)
{
	sCounts = {components, structures, vectors};
}

void PushTemporaryPools(uint32_t heapName, uint32_t key)
{
	if (std::find(sOwners.begin(), sOwners.end(), key) != sOwners.end())
		return;
	sOwners.push_back(key);
	if (sOwners.size() > 1)
		return;
	Mem::Manager* manager = Mem::Manager::Instance();
	Mem::Heap* heap = nullptr;
	if (manager != nullptr)
		heap = heapName != 0 ? manager->GetHeapByName(heapName) : manager->GetHeap(0);
	Mem::ScopedContext context(heap);
	Script::CreateAlternatePool(Script::EScriptPool::Component, sCounts.components, "Memcard CComponent");
	Script::CreateAlternatePool(Script::EScriptPool::Struct, sCounts.structures, "Memcard CStruct");
	Script::CreateAlternatePool(Script::EScriptPool::Vector, sCounts.vectors, "Memcard CVector");
}

bool PopTemporaryPools(uint32_t key)
{
	if (std::find(sOwners.begin(), sOwners.end(), key) == sOwners.end())
		return true;
	std::erase(sOwners, key);
	if (!sOwners.empty())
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
