/*
 * Hands out HashItem nodes from optional fixed-size pools and falls back to the aligned heap when
 * the chosen pool is absent or yields no block. The pools live in one file-wide array, filled by
 * InitHashItemPool and cleared by ReleaseHashItemPool. A node does not record where it came from,
 * so FreeHashItem asks the pools whether they contain its address.
 */
#include <initializer_list>
#include <new>

#include "core/hash_table.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/mem_pool.h"

namespace Lst
{

namespace
{

Mem::CPool* sPools[kHashItemPoolCount] = {};

bool ValidIndex(int index) { return index >= 0 && index < kHashItemPoolCount; }

} // namespace

bool InitHashItemPool(int index, int count)
{
	if (!ValidIndex(index) || count < 1)
		return false;
	if (sPools[index] != nullptr)
	{
		Core::Log(Core::LogChannel::Lst, Core::LogLevel::Error, "hash-item pool %d already exists; not created again",
		          index);
		return false;
	}
	auto* pool = new (std::nothrow) Mem::CPool(static_cast<int>(sizeof(HashItem)), count, "HashItem", 0, nullptr);
	if (pool == nullptr)
		return false;
	// The constructor cannot return a failure, so a pool without blocks counts as one; only a pool
	// that has blocks reaches the array.
	if (pool->GetBlockCount() == 0)
	{
		delete pool;
		return false;
	}
	sPools[index] = pool;
	return true;
}

bool ReleaseHashItemPool(int index)
{
	if (!ValidIndex(index) || sPools[index] == nullptr)
		return false;
	// Items still in use point into the pool's memory, so deleting it now would leave them
	// dangling.
	if (sPools[index]->GetUsedCount() != 0)
	{
		Core::Log(Core::LogChannel::Lst, Core::LogLevel::Error,
		          "hash-item pool %d still has %d items in use; not released", index, sPools[index]->GetUsedCount());
		return false;
	}
	delete sPools[index];
	sPools[index] = nullptr;
	return true;
}

Mem::CPool* GetHashItemPool(int index) { return ValidIndex(index) ? sPools[index] : nullptr; }

HashItem* NewHashItem(int index)
{
	void* block = nullptr;
	if (ValidIndex(index) && sPools[index] != nullptr)
		block = sPools[index]->Alloc();
	if (block == nullptr)
		block = Mem::AlignedAlloc(sizeof(HashItem));
	if (block == nullptr)
		return nullptr;
	return new (block) HashItem{};
}

void FreeHashItem(int index, HashItem* item)
{
	if (item == nullptr)
		return;
	// The index is only a hint for which pool to ask first: 1 tries pool 1, then pool 0. An item
	// that neither pool contains came from the heap.
	const int first = ValidIndex(index) ? index : 0;
	for (int at : {first, 1 - first})
	{
		if (sPools[at] != nullptr && sPools[at]->Contains(item))
		{
			sPools[at]->Free(item);
			return;
		}
	}
	Mem::AlignedFree(item);
}

} // namespace Lst
