// The memory manager: a table of 200 named heap slots.
//
// Ids and slots: an id below 100 is its own slot; an id with the top bit set
// addresses slot (id & 0x7FFFFFFF) + 100, the video-memory companion of a
// table heap. Any other id is refused. A slot may carry a name checksum
// without a heap (a reserved name), so a heap created later under that name
// lands there.
//
// Heap creation and removal belong to the main thread; the per-thread heap
// contexts (PushContext and friends) may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mem_heap.h"
#include "core/mem_region.h"

namespace Mem
{

// One row of a heap table. `id` is the slot (below 100); `size` bytes make
// the heap's own region and `vramSize` bytes a companion heap in slot
// id + 100; 0 or less creates nothing. Rows are counted as a byte length
// divided by sizeof(HeapTableEntry).
struct HeapTableEntry
{
	uint32_t id;
	uint32_t nameChecksum;
	const char* name;
	int32_t size;
	int32_t vramSize;
};

class Manager
{
public:
	static constexpr int kSlotCount = 200;
	// Largest region a table row, a script or a caller may ask for.
	static constexpr int64_t kMaxHeapBytes = int64_t(1) << 30;
	// Fixed context-stack depth per thread and number of threads with one.
	static constexpr int kContextDepth = 16;
	static constexpr int kContextRecords = 32;

	// A manager whose heaps 0 ("Top Down") and 1 ("BottomUp") share a main
	// region of `mainRegionBytes` (0: an empty region).
	explicit Manager(size_t mainRegionBytes = 0);
	// Deletes every heap it still holds and their regions, unless the
	// manager is the process-wide one being torn down (those heaps' memory
	// stays with the process).
	~Manager();
	Manager(const Manager&) = delete;
	Manager& operator=(const Manager&) = delete;

	// The process-wide manager, or null before Create and after Destroy.
	static Manager* Instance();
	// Builds the process-wide manager in static storage, pushes heap 1 on
	// the calling thread's context stack and sets up the thread-local heap.
	// Does nothing when the manager exists or has been destroyed.
	static void Create();
	// Pops the calling thread's context and tears the manager down in
	// place. Blocks of heaps 0 and 1 stay valid; releasing them later does
	// nothing.
	static void Destroy();

	// Null (logged) when the slot is invalid or taken, or the region
	// already has a heap of that direction. The region must come from `new`:
	// removing the heap with delete deletes the region too.
	Heap* CreateHeap(Region* region, int direction, const char* name, int slot, uint32_t nameChecksum);
	// False when the row is refused (bad id, size above kMaxHeapBytes, slot
	// taken). A row with nothing to create answers true.
	bool CreateHeapFromRow(const HeapTableEntry& row);
	void CreateHeapsFromTable(const HeapTableEntry* rows, size_t byteLength);
	bool SetHeapName(uint32_t id, uint32_t nameChecksum);

	Heap* GetHeap(uint32_t id) const;
	// First slot whose name matches; its heap may be null (a reserved name).
	// Without a match, the fixed fallback names answer when `withFallback`.
	Heap* GetHeapByName(uint32_t nameChecksum, bool withFallback = true) const;
	int FindHeapIndex(uint32_t nameChecksum) const;
	uint32_t GetSlotName(int slot) const;

	// Clears the first slot holding the heap (its name stays) and, with
	// `deleteHeap`, deletes it. A heap no slot holds is left alone (false).
	bool RemoveHeap(Heap* heap, bool deleteHeap);
	// Removes both heaps of the slot's region (bottom-up first); with
	// `deleteHeaps` also deletes them and the region. An empty slot, an
	// invalid id and the manager's own heaps 0 and 1 are refused (false).
	bool RemoveHeapById(uint32_t id, bool deleteHeaps);
	bool RemoveHeapByName(uint32_t nameChecksum, bool deleteHeaps);

	// Iteration in slot order.
	Heap* FirstHeap() const;
	Heap* NextHeap(const Heap* heap) const;
	int GetHeapCount() const { return m_heapCount; }

	// Slot of an id, or -1 for an id that addresses no slot.
	static int HeapSlotFromId(uint32_t id);

	Heap* GetSkaterHeap(int index) const;
	Heap* GetSkaterGeomHeap(int index) const;

	bool IsInDebugRegion(const void* address) const;
	// Checksum of the name of a heap whose region spans the address.
	bool FindHeapNameForAddress(const void* address, uint32_t& outChecksum) const;

	// The special heaps. Each Init does nothing when its slots hold heaps;
	// each Remove does nothing when they are already gone.
	bool CreateDebugHeap();
	void InitEngineHeaps();
	void InitCutsceneHeaps(int64_t size);
	void InitNetMiscHeap();
	void InitInternetHeaps();
	void InitSkaterHeap();
	void CreateSkaterHeaps(int count);
	void RemoveEngineHeaps();
	void RemoveNetMiscHeap();
	void RemoveInternetHeaps();
	void RemoveCutsceneHeaps();
	void RemoveSkaterHeaps();

	// Hooks around heap set-up and release; they do nothing.
	static void StartupHook(Manager* manager, int value);
	static void ShutdownHook(Manager* manager, int value);

	// ---- Per-thread heap contexts (the calling thread's stack) ----

	// Pushes heap 1 whatever heap it is given. Refused (false, logged) when
	// the stack is full, no record is free or no manager exists.
	static bool PushContext(Allocator* heap);
	// Pushes the given heap.
	static bool PushContextHeap(Heap* heap);
	static bool PushBottomUpContext();
	// Refused (false, logged) on an empty stack.
	static bool PopContext();
	static bool PopContextHeap();
	// The heap on top of the stack; on an empty stack heap 1 is pushed and
	// left pushed. A thread that cannot get a record works in heap 1. Null
	// only when no manager exists.
	static Heap* GetCurrentHeap();
	static const char* GetCurrentHeapName();
	static int GetCurrentDirection();
	// Depth of the calling thread's stack (0 when it has no record).
	static int GetContextCount();
	// Gives the calling thread's record back (the thread-detach path).
	static void ReleaseContextRecord();

private:
	bool ValidSlot(int slot) const { return slot >= 0 && slot < kSlotCount; }
	// A region shared by a bottom-up and a top-down heap.
	bool CreatePair(size_t regionBytes, const char* bottomName, int bottomSlot, uint32_t bottomChecksum,
	                const char* topName, int topSlot, uint32_t topChecksum);

	Heap* m_slots[kSlotCount] = {};
	uint32_t m_names[kSlotCount] = {};
	int m_heapCount = 0;
	AllocRegion m_mainRegion;
	Heap m_topDown;
	Heap m_bottomUp;
	Region* m_debugRegion = nullptr;
	bool m_keepHeapsOnDestroy = false;
};

// A heap context for the life of the object, on the calling thread's stack.
// The constructor pushes; the destructor pops only when that push was taken.
// A refused push (stack full, no context record, no manager: the push logs
// why) leaves the caller's context current and pops nothing, so the guard
// never takes an entry of the caller's off the stack.
class ScopedContext
{
public:
	// Heap 1, as PushBottomUpContext pushes it.
	ScopedContext() : m_pushed(Manager::PushBottomUpContext()) {}
	// `heap`, as PushContextHeap pushes it. A null heap (one that may not
	// exist, such as a heap looked up by name) pushes nothing and logs
	// nothing: the caller's context stays current.
	explicit ScopedContext(Heap* heap) : m_pushed(heap != nullptr && Manager::PushContextHeap(heap)) {}
	~ScopedContext()
	{
		if (m_pushed)
			Manager::PopContext();
	}
	ScopedContext(const ScopedContext&) = delete;
	ScopedContext& operator=(const ScopedContext&) = delete;

	bool Pushed() const { return m_pushed; }

private:
	bool m_pushed;
};

// Adds the debug heap when the manager exists (the extra-memory start-up).
void InitExtraMemory();

} // namespace Mem
