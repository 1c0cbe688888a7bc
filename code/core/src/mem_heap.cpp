#include "core/mem_heap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/mem_align.h"
#include "core/mem_region.h"

namespace Mem
{

namespace
{

// Header fields are read and written through memcpy: blocks start on 4-byte
// boundaries, so the 8-byte link is not always naturally aligned.
constexpr size_t kLinkOffset = 0;
constexpr size_t kSizeOffset = 8;
constexpr size_t kPadOffset = 12;
static_assert(kBlockHeaderSize == 16);

// Written into the link of a header that a merge swallowed, so a stale
// pointer into it is never taken for an allocated block.
uint8_t* const kDeadLink = reinterpret_cast<uint8_t*>(uintptr_t(0xDEADDEADu));

// The largest pad any alignment can need; anything beyond is a corrupt or
// foreign pointer.
constexpr uint32_t kMaxPad = 4096;

void* LoadLink(const uint8_t* header)
{
	void* value;
	std::memcpy(&value, header + kLinkOffset, sizeof value);
	return value;
}

void StoreLink(uint8_t* header, const void* value) { std::memcpy(header + kLinkOffset, &value, sizeof value); }

uint8_t* NextFree(const uint8_t* header) { return static_cast<uint8_t*>(LoadLink(header)); }

uint32_t LoadU32(const uint8_t* at)
{
	uint32_t value;
	std::memcpy(&value, at, sizeof value);
	return value;
}

void StoreU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

uint32_t SizeOf(const uint8_t* header) { return LoadU32(header + kSizeOffset); }
void SetSize(uint8_t* header, uint32_t size) { StoreU32(header + kSizeOffset, size); }
uint32_t PadOf(const uint8_t* header) { return LoadU32(header + kPadOffset); }
void SetPad(uint8_t* header, uint32_t pad) { StoreU32(header + kPadOffset, pad); }

uintptr_t AlignUp(uintptr_t value, size_t alignment) { return (value + alignment - 1) & ~uintptr_t(alignment - 1); }
uintptr_t AlignDown(uintptr_t value, size_t alignment) { return value & ~uintptr_t(alignment - 1); }

uint32_t RoundUp4(size_t size) { return static_cast<uint32_t>((size + 3) & ~size_t(3)); }

// The first heap of the process raises the alignment stack to 32 bytes once.
std::atomic<bool> sFirstHeapPending{true};

using Guard = Sys::CScopedLock<Sys::CCriticalSection>;

} // namespace

// ---- Allocator ----

Allocator::Allocator(Region* region, int direction, const char* name)
    : m_region(region), m_direction(direction == kTopDown ? kTopDown : kBottomUp), m_top(nullptr),
      m_context(&m_firstContext), m_name{}
{
	if (name != nullptr)
	{
		std::strncpy(m_name, name, sizeof m_name - 1);
		m_name[sizeof m_name - 1] = '\0';
	}
	if (m_region == nullptr)
		return;
	Guard guard(m_region->Lock());
	Allocator*& seat = m_region->m_allocators[m_direction == kBottomUp ? 0 : 1];
	if (seat != nullptr)
	{
		std::fprintf(stderr, "Mem: heap \"%s\" refused: its region already has a %s heap (\"%s\")\n", m_name,
		             m_direction == kBottomUp ? "bottom-up" : "top-down", seat->m_name);
		m_region = nullptr;
		return;
	}
	seat = this;
	m_top = m_direction == kBottomUp ? m_region->m_start : m_region->m_end;
}

Allocator::~Allocator()
{
	if (m_region != nullptr)
	{
		Guard guard(m_region->Lock());
		Allocator*& seat = m_region->m_allocators[m_direction == kBottomUp ? 0 : 1];
		if (seat == this)
			seat = nullptr;
	}
	while (m_context != &m_firstContext)
	{
		Context* below = m_context->below;
		delete m_context;
		m_context = below;
	}
}

bool Allocator::BeginContext()
{
	auto* context = new (std::nothrow) Context;
	if (context == nullptr)
		return false;
	if (m_region == nullptr)
	{
		context->below = m_context;
		m_context = context;
		return true;
	}
	Guard guard(m_region->Lock());
	context->below = m_context;
	m_context = context;
	return true;
}

bool Allocator::EndContext()
{
	if (m_context == &m_firstContext)
	{
		std::fprintf(stderr, "Mem: heap \"%s\": context end without a matching begin refused\n", m_name);
		return false;
	}
	Context* popped = m_context;
	m_context = popped->below;
	delete popped;
	return true;
}

int Allocator::GetContextDepth() const
{
	int depth = 0;
	for (const Context* c = m_context; c != nullptr; c = c->below)
		++depth;
	return depth;
}

void Allocator::AddAllocated(size_t bytes)
{
	m_allocatedBytes += bytes;
	m_peakAllocatedBytes = std::max(m_peakAllocatedBytes, m_allocatedBytes);
}

void Allocator::AddFree(size_t bytes)
{
	m_freeBytes += bytes;
	m_peakFreeBytes = std::max(m_peakFreeBytes, m_freeBytes);
}

void Allocator::CountBlock()
{
	++m_blockCount;
	m_peakBlockCount = std::max(m_peakBlockCount, m_blockCount);
}

void Allocator::CountFreeBlock()
{
	++m_freeBlockCount;
	m_peakFreeBlockCount = std::max(m_peakFreeBlockCount, m_freeBlockCount);
}

// ---- Heap ----

Heap::Heap(Region* region, int direction, const char* name) : Allocator(region, direction, name)
{
	if (sFirstHeapPending.exchange(false))
		PushAlignment(this, 32);
}

Heap::~Heap() = default;

uint8_t* Heap::HeaderOf(const void* payload) const
{
	if (m_region == nullptr || !m_region->Contains(payload))
		return nullptr;
	auto* p = static_cast<const uint8_t*>(payload);
	uint8_t* start = m_region->GetStart();
	if (static_cast<size_t>(p - start) < kBlockHeaderSize)
		return nullptr;
	uint32_t pad = LoadU32(p - 4);
	if (pad > kMaxPad || (pad & 3u) != 0 || static_cast<size_t>(p - start) < kBlockHeaderSize + pad)
		return nullptr;
	auto* header = const_cast<uint8_t*>(p) - pad - kBlockHeaderSize;
	if (LoadLink(header) != static_cast<const Allocator*>(this) || PadOf(header) != pad)
		return nullptr;
	if (static_cast<size_t>(m_region->GetEnd() - p) < SizeOf(header))
		return nullptr;
	return header;
}

void* Heap::Allocate(size_t size, bool report) { return AllocateAligned(size, size_t(1) << GetAlignment(), report); }

void* Heap::AllocateAligned(size_t size, size_t alignment, bool report)
{
	if (alignment < 4 || (alignment & (alignment - 1)) != 0 || alignment > kMaxPad)
	{
		std::fprintf(stderr, "Mem: heap \"%s\": alignment %zu refused\n", m_name, alignment);
		return nullptr;
	}
	if (m_region == nullptr)
		return nullptr;
	Guard guard(m_region->Lock());
	return AllocateLocked(size, alignment, report);
}

void* Heap::AllocateLocked(size_t size, size_t alignment, bool report)
{
	if (size > kMaxBlockBytes)
	{
		if (report)
			PrintState("cannot describe a block that large");
		return nullptr;
	}
	const uint32_t n = RoundUp4(size);

	// Best fit over the current context's free list (ascending addresses):
	// the smallest block that holds the aligned payload, the lowest address
	// among equals. A block of exactly n bytes cannot be beaten.
	uint8_t* best = nullptr;
	uint8_t* bestPrev = nullptr;
	uint32_t bestSize = 0;
	uint8_t* prev = nullptr;
	for (uint8_t* b = m_context->freeHead; b != nullptr; prev = b, b = NextFree(b))
	{
		uint32_t blockSize = SizeOf(b);
		if (best != nullptr && blockSize >= bestSize)
			continue;
		auto payload = reinterpret_cast<uintptr_t>(b) + kBlockHeaderSize;
		uint64_t pad = AlignUp(payload, alignment) - payload;
		if (blockSize < pad + n)
			continue;
		best = b;
		bestPrev = prev;
		bestSize = blockSize;
		if (blockSize == n)
			break;
	}

	if (best != nullptr)
	{
		if (bestPrev != nullptr)
			StoreLink(bestPrev, NextFree(best));
		else
			m_context->freeHead = NextFree(best);
		auto payload = reinterpret_cast<uintptr_t>(best) + kBlockHeaderSize;
		auto pad = static_cast<uint32_t>(AlignUp(payload, alignment) - payload);
		StoreLink(best, static_cast<Allocator*>(this));
		--m_freeBlockCount;
		CountBlock();
		m_freeBytes -= bestSize;
		AddAllocated(bestSize);
		int64_t rest = int64_t(bestSize) - int64_t(kBlockHeaderSize) - pad - n;
		SetPad(best, pad);
		if (rest <= 0)
		{
			SetSize(best, bestSize - pad);
		}
		else
		{
			SetSize(best, n);
			uint8_t* tail = best + kBlockHeaderSize + pad + n;
			StoreLink(tail, static_cast<Allocator*>(this));
			SetSize(tail, static_cast<uint32_t>(rest));
			SetPad(tail, 0);
			CountBlock();
			FreeLocked(tail);
		}
		uint8_t* result = best + kBlockHeaderSize + pad;
		StoreU32(result - 4, pad);
		return result;
	}

	// Fresh memory from the region, aligned by padding after the header
	// (bottom-up) or by moving the block start down (top-down).
	uint8_t* block;
	uint32_t pad = 0;
	uint32_t payloadSize = n;
	if (m_direction == kBottomUp)
	{
		auto payload = reinterpret_cast<uintptr_t>(m_top) + kBlockHeaderSize;
		pad = static_cast<uint32_t>(AlignUp(payload, alignment) - payload);
		block = m_region->Grab(*this, kBlockHeaderSize + pad + n);
	}
	else
	{
		auto top = reinterpret_cast<uintptr_t>(m_top);
		auto start = reinterpret_cast<uintptr_t>(m_region->GetStart());
		block = nullptr;
		if (top - start >= kBlockHeaderSize + n)
		{
			uintptr_t payload = top - n;
			uint32_t drop = static_cast<uint32_t>(payload - AlignDown(payload, alignment));
			payloadSize = n + drop;
			block = m_region->Grab(*this, kBlockHeaderSize + payloadSize);
		}
	}
	if (block == nullptr)
	{
		if (report)
			PrintState("out of memory");
		return nullptr;
	}
	StoreLink(block, static_cast<Allocator*>(this));
	SetSize(block, payloadSize);
	SetPad(block, pad);
	CountBlock();
	AddAllocated(kBlockHeaderSize + pad + payloadSize);
	uint8_t* result = block + kBlockHeaderSize + pad;
	StoreU32(result - 4, pad);
	return result;
}

void Heap::FreeLocked(uint8_t* header)
{
	uint32_t size = SizeOf(header) + PadOf(header);
	SetSize(header, size);
	SetPad(header, 0);
	CountFreeBlock();
	AddFree(size);
	--m_blockCount;
	m_allocatedBytes -= size;
	InsertFree(header);
}

// Links a block that is already counted as free into the current list,
// merging it with free neighbours and handing it back to the region when
// it sits at the heap's growing edge.
void Heap::InsertFree(uint8_t* header)
{
	uint8_t* prevPrev = nullptr;
	uint8_t* prev = nullptr;
	uint8_t* next = m_context->freeHead;
	while (next != nullptr && next < header)
	{
		prevPrev = prev;
		prev = next;
		next = NextFree(next);
	}

	uint32_t size = SizeOf(header);
	if (next != nullptr && next == header + kBlockHeaderSize + size)
	{
		size += SizeOf(next) + kBlockHeaderSize;
		uint8_t* after = NextFree(next);
		StoreLink(next, kDeadLink);
		next = after;
		--m_freeBlockCount;
		m_allocatedBytes -= kBlockHeaderSize;
		AddFree(kBlockHeaderSize);
		SetSize(header, size);
	}

	uint8_t* merged = header;
	uint8_t* mergedPrev = prev;
	if (prev != nullptr && prev + kBlockHeaderSize + SizeOf(prev) == header)
	{
		SetSize(prev, SizeOf(prev) + size + kBlockHeaderSize);
		StoreLink(prev, next);
		StoreLink(header, kDeadLink);
		--m_freeBlockCount;
		m_allocatedBytes -= kBlockHeaderSize;
		AddFree(kBlockHeaderSize);
		merged = prev;
		mergedPrev = prevPrev;
	}
	else
	{
		StoreLink(header, next);
		if (prev != nullptr)
			StoreLink(prev, header);
		else
			m_context->freeHead = header;
	}

	const uint32_t mergedSize = SizeOf(merged);
	bool atEdge = m_direction == kBottomUp ? (next == nullptr && merged + kBlockHeaderSize + mergedSize == m_top)
	                                       : (mergedPrev == nullptr && merged == m_top);
	if (!atEdge)
		return;
	if (mergedPrev != nullptr)
		StoreLink(mergedPrev, next);
	else
		m_context->freeHead = next;
	StoreLink(merged, kDeadLink);
	if (m_direction == kBottomUp)
		m_top = merged;
	else
		m_top = merged + kBlockHeaderSize + mergedSize;
	--m_freeBlockCount;
	m_freeBytes -= mergedSize;
	m_allocatedBytes -= kBlockHeaderSize;
}

bool Heap::EndContext()
{
	if (m_region == nullptr)
		return Allocator::EndContext();
	Context* popped;
	{
		Guard guard(m_region->Lock());
		if (m_context == &m_firstContext)
		{
			std::fprintf(stderr, "Mem: heap \"%s\": context end without a matching begin refused\n", m_name);
			return false;
		}
		popped = m_context;
		m_context = popped->below;
		// The closed context's free blocks rejoin the list below instead of
		// being lost to the heap for good.
		for (uint8_t* b = popped->freeHead; b != nullptr;)
		{
			uint8_t* next = NextFree(b);
			InsertFree(b);
			b = next;
		}
	}
	delete popped;
	return true;
}

bool Heap::Free(void* payload)
{
	if (payload == nullptr)
		return true;
	if (m_region == nullptr)
		return false;
	Guard guard(m_region->Lock());
	uint8_t* header = HeaderOf(payload);
	if (header == nullptr)
	{
		std::fprintf(stderr, "Mem: heap \"%s\": release of %p refused: not an allocated block of this heap\n", m_name,
		             payload);
		return false;
	}
	FreeLocked(header);
	return true;
}

bool Heap::Owns(const void* payload)
{
	if (m_region == nullptr)
		return false;
	Guard guard(m_region->Lock());
	return HeaderOf(payload) != nullptr;
}

size_t Heap::PayloadSize(const void* payload)
{
	if (m_region == nullptr)
		return 0;
	Guard guard(m_region->Lock());
	uint8_t* header = HeaderOf(payload);
	return header != nullptr ? SizeOf(header) : 0;
}

size_t Heap::LargestFree()
{
	if (m_region == nullptr)
		return 0;
	Guard guard(m_region->Lock());
	size_t largest = m_region->MemAvailable();
	for (uint8_t* b = m_context->freeHead; b != nullptr; b = NextFree(b))
		largest = std::max<size_t>(largest, SizeOf(b));
	return largest;
}

size_t Heap::TotalFreeBytes()
{
	if (m_region == nullptr)
		return 0;
	Guard guard(m_region->Lock());
	size_t total = m_region->MemAvailable();
	for (uint8_t* b = m_context->freeHead; b != nullptr; b = NextFree(b))
		total += SizeOf(b) + kBlockHeaderSize;
	return total;
}

void* Heap::GrowInPlace(size_t newSize, void* payload)
{
	if (m_region == nullptr || newSize > kMaxBlockBytes)
		return nullptr;
	Guard guard(m_region->Lock());
	uint8_t* header = HeaderOf(payload);
	if (header == nullptr)
		return nullptr;
	const uint32_t wanted = RoundUp4(newSize);
	const uint32_t size = SizeOf(header);
	if (size >= wanted)
		return payload;
	void* extra = AllocateLocked(wanted - size, 4, false);
	if (extra == nullptr)
		return nullptr;
	uint8_t* extraHeader = HeaderOf(extra);
	if (extraHeader == static_cast<uint8_t*>(payload) + size)
	{
		// The whole extent of the new block joins this one, its pad included.
		SetSize(header, size + kBlockHeaderSize + PadOf(extraHeader) + SizeOf(extraHeader));
		--m_blockCount;
		return payload;
	}
	FreeLocked(extraHeader);
	return nullptr;
}

void* Heap::ShrinkInPlace(size_t newSize, void* payload)
{
	if (m_region == nullptr)
		return nullptr;
	Guard guard(m_region->Lock());
	uint8_t* header = HeaderOf(payload);
	if (header == nullptr)
		return nullptr;
	const uint32_t size = SizeOf(header);
	if (newSize >= size)
		return payload;
	auto cut = static_cast<uint32_t>((size - newSize) & ~size_t(3));
	if (cut <= kBlockHeaderSize)
		return payload;
	uint8_t* tail = static_cast<uint8_t*>(payload) + size - cut;
	StoreLink(tail, static_cast<Allocator*>(this));
	SetSize(tail, cut - static_cast<uint32_t>(kBlockHeaderSize));
	SetPad(tail, 0);
	SetSize(header, size - cut);
	CountBlock();
	FreeLocked(tail);
	return payload;
}

void* Heap::GrowAtFront(size_t newSize, void* payload)
{
	if (m_region == nullptr || newSize > kMaxBlockBytes)
		return nullptr;
	Guard guard(m_region->Lock());
	uint8_t* header = HeaderOf(payload);
	if (header == nullptr)
		return nullptr;
	const uint32_t wanted = RoundUp4(newSize);
	const uint32_t size = SizeOf(header);
	if (size >= wanted)
		return payload;
	void* front = AllocateLocked(wanted - size, 4, false);
	if (front == nullptr)
		return nullptr;
	uint8_t* frontHeader = HeaderOf(front);
	// Only a block that ends exactly where this one starts can take it over.
	if (static_cast<uint8_t*>(front) + SizeOf(frontHeader) != header)
	{
		FreeLocked(frontHeader);
		return nullptr;
	}
	uint8_t* end = static_cast<uint8_t*>(payload) + size;
	SetSize(frontHeader, static_cast<uint32_t>(end - static_cast<uint8_t*>(front)));
	--m_blockCount;
	return front;
}

void Heap::PrintState(const char* why)
{
	size_t total = m_region != nullptr ? m_region->TotalSize() : 0;
	size_t gap = m_region != nullptr ? m_region->MemAvailable() : 0;
	size_t lowWater = m_region != nullptr ? m_region->MinMemAvailable() : 0;
	std::fprintf(stderr,
	             "Mem: heap \"%s\" (slot %d) %s: region %zu bytes, gap %zu (low-water %zu), allocated %zu bytes in %u "
	             "blocks, free list %zu bytes in %u blocks\n",
	             m_name, m_slot, why, total, gap, lowWater, m_allocatedBytes, m_blockCount, m_freeBytes,
	             m_freeBlockCount);
}

Allocator* FindOwner(const void* payload)
{
	Region* region = Region::FindOwning(payload);
	if (region == nullptr)
		return nullptr;
	for (int i = 0; i < 2; ++i)
	{
		Allocator* allocator = region->GetAllocator(i);
		if (allocator != nullptr && allocator->Owns(payload))
			return allocator;
	}
	return nullptr;
}

} // namespace Mem
