// Allocation and release of mixed small sizes: the allocation entry points
// and a heap of the memory manager, each against the system malloc and free
// over the same sequence of requests (the reference, timed in the same run).
// The heap also runs beside the bare form of its choice rule, which shows
// how near malloc any heap that keeps the rule can come.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bare_best_fit.h"
#include "core/mem_alloc.h"
#include "core/mem_heap.h"
#include "core/mem_region.h"
#include "ratio.h"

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

// One pass of the churn over `slots`, releasing what a slot held before.
template <typename Alloc, typename Free> struct Churn
{
	const std::vector<Request>* requests;
	std::vector<void*> slots;
	Alloc alloc;
	Free release;

	void operator()()
	{
		for (const Request& r : *requests)
		{
			release(slots[r.slot]);
			slots[r.slot] = alloc(r.size);
			benchmark::DoNotOptimize(slots[r.slot]);
		}
	}
	~Churn()
	{
		for (void* block : slots)
			release(block);
	}
};

template <typename Alloc, typename Free>
Churn<Alloc, Free> MakeChurn(const std::vector<Request>& requests, int live, Alloc alloc, Free release)
{
	return {&requests, std::vector<void*>(static_cast<size_t>(live), nullptr), alloc, release};
}

// `ours` against malloc and free (with a clearing memset when `zero`).
template <typename Alloc, typename Free> void RunChurn(benchmark::State& state, bool zero, Alloc alloc, Free release)
{
	const int live = static_cast<int>(state.range(0));
	const std::vector<Request> requests = MakeRequests(live, kRequests);
	auto ours = MakeChurn(requests, live, alloc, release);
	auto reference = MakeChurn(
	    requests, live,
	    [zero](size_t size)
	    {
		    void* block = std::malloc(size);
		    if (zero && block != nullptr)
			    std::memset(block, 0, size);
		    return block;
	    },
	    [](void* block) { std::free(block); });
	Bench::CompareRuns(state, ours, reference);
	state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_EntryPointChurn(benchmark::State& state)
{
	RunChurn(
	    state, false, [](size_t size) { return Mem::AlignedAlloc(size); },
	    [](void* block) { Mem::AlignedFree(block); });
}

// operator new clears every block; its reference is malloc and memset.
void BM_OperatorNewChurn(benchmark::State& state)
{
	RunChurn(
	    state, true, [](size_t size) { return ::operator new(size); }, [](void* block) { ::operator delete(block); });
}

void BM_HeapChurn(benchmark::State& state)
{
	Mem::AllocRegion region(size_t(64) << 20);
	Mem::Heap heap(&region, Mem::Allocator::kBottomUp, "bench");
	RunChurn(
	    state, false, [&heap](size_t size) { return heap.AllocateAligned(size, 16, false); },
	    [&heap](void* block)
	    {
		    if (block != nullptr)
			    heap.Free(block);
	    });

	// bare_ratio: malloc's time over the bare rule's, the ratio the rule
	// itself reaches here.
	const int live = static_cast<int>(state.range(0));
	const std::vector<Request> requests = MakeRequests(live, kRequests);
	Bench::BareBestFit bare(size_t(64) << 20);
	auto churn = MakeChurn(
	    requests, live, [&bare](size_t size) { return bare.Allocate(size); },
	    [&bare](void* block)
	    {
		    if (block != nullptr)
			    bare.Free(block);
	    });
	const double bareSeconds = Bench::SecondsPerRun(churn, state.iterations());
	state.counters["bare_ns"] = bareSeconds * 1e9;
	state.counters["bare_ratio"] = bareSeconds > 0 ? state.counters["ref_ns"].value * 1e-9 / bareSeconds : 0;
}

BENCHMARK(BM_EntryPointChurn)->Arg(64)->Arg(1024);
BENCHMARK(BM_OperatorNewChurn)->Arg(64)->Arg(1024);
BENCHMARK(BM_HeapChurn)->Arg(64)->Arg(1024);

} // namespace
