// Allocation and release of mixed small sizes: a heap of the memory manager
// and the allocation entry points against the system malloc and free, over
// the same sequence of requests.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/mem_alloc.h"
#include "core/mem_heap.h"
#include "core/mem_region.h"

namespace
{

struct Request
{
	uint32_t slot;
	uint32_t size;
};

// A fixed pseudo-random churn over `live` slots of 8 to 520 bytes.
std::vector<Request> MakeRequests(int live, int count)
{
	std::vector<Request> requests(static_cast<size_t>(count));
	uint32_t state = 0x2545F491u;
	for (Request& r : requests)
	{
		state = state * 1664525u + 1013904223u;
		r.slot = (state >> 8) % static_cast<uint32_t>(live);
		state = state * 1664525u + 1013904223u;
		r.size = 8 + (state >> 12) % 513;
	}
	return requests;
}

constexpr int kRequests = 4096;

template <typename Alloc, typename Free> void RunChurn(benchmark::State& state, Alloc alloc, Free release)
{
	const int live = static_cast<int>(state.range(0));
	const std::vector<Request> requests = MakeRequests(live, kRequests);
	std::vector<void*> slots(static_cast<size_t>(live), nullptr);
	for (auto _ : state)
	{
		for (const Request& r : requests)
		{
			release(slots[r.slot]);
			slots[r.slot] = alloc(r.size);
			benchmark::DoNotOptimize(slots[r.slot]);
		}
	}
	for (void*& block : slots)
	{
		release(block);
		block = nullptr;
	}
	state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_MallocChurn(benchmark::State& state)
{
	RunChurn(
	    state, [](size_t size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}

void BM_HeapChurn(benchmark::State& state)
{
	Mem::AllocRegion region(size_t(64) << 20);
	Mem::Heap heap(&region, Mem::Allocator::kBottomUp, "bench");
	RunChurn(
	    state, [&heap](size_t size) { return heap.AllocateAligned(size, 16, false); },
	    [&heap](void* block)
	    {
		    if (block != nullptr)
			    heap.Free(block);
	    });
}

void BM_EntryPointChurn(benchmark::State& state)
{
	RunChurn(
	    state, [](size_t size) { return Mem::AlignedAlloc(size); }, [](void* block) { Mem::AlignedFree(block); });
}

BENCHMARK(BM_MallocChurn)->Arg(64)->Arg(1024);
BENCHMARK(BM_HeapChurn)->Arg(64)->Arg(1024);
BENCHMARK(BM_EntryPointChurn)->Arg(64)->Arg(1024);

} // namespace
