/*
 * Keeps a process-wide table of heaps indexed by slot, with a parallel table of name checksums.
 * Slots 0 and 1 hold two heaps that are members of the manager and share its main region; other
 * slots are filled through CreateHeap, from table rows or from methods with fixed slots and sizes.
 * Lookups first turn an id or a checksum into a slot, then read the table. RemoveHeapById treats
 * the heaps on one region as a unit and can free that region with them. Instance returns null
 * before Create and again after Destroy.
 */
#include "core/mem_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/log.h"
#include "mem_internal.h"

namespace Mem
{

namespace
{

// Slots whose name nothing carries are still found by these names.
struct FallbackName
{
	uint32_t checksum;
	// Used to index m_slots with no range check, so it must stay within 0..kSlotCount - 1.
	int slot;
};

// These can differ from the checksum a heap is created with: InitNetMiscHeap names slot 4
// 0x18767E15, yet 0x96D29D93 also leads to slot 4 through this table.
constexpr FallbackName kFallbackNames[] = {
    {0x8FDB68AFu, 0},  // TopDownHeap
    {0x0C7800B0u, 1},  // BottomUpHeap
    {0x96D29D93u, 4},  // NetMiscHeap
    {0x0FA33D9Bu, 5},  // ScriptHeap
    {0x7ED56B49u, 6},  // CutsceneBottomUpHeap
    {0x25D71469u, 7},  // CutsceneTopDownHeap
    {0x90020867u, 8},  // InternetBottomUpHeap
    {0xFCD5166Bu, 9},  // InternetTopDownHeap
    {0x62F6A81Cu, 34}, //
    {0xE3551D2Eu, 45}, // NetworkHeap
    {0x62F3A0F3u, 58}, // FrontEndHeap
    {0x70CB0238u, 59}, // DebugHeap
};

constexpr size_t kSkaterHeapBytes = 260500;
// With kMaxSkaters at 8 the skater heaps take slots 18..25 and the geom heaps 26..33. A ninth
// skater would need slot 18 + 8 = 26, the first geom slot, so the count cannot grow without moving
// a block.
constexpr int kSkaterHeapSlot = 18;
constexpr int kSkaterGeomHeapSlot = 26;
constexpr int kMaxSkaters = 8;
constexpr size_t kDebugHeapBytes = 0x1400000;

// The process-wide manager lives in static storage so that creating it
// allocates nothing.
alignas(Manager) unsigned char sStorage[sizeof(Manager)];
Manager* sInstance = nullptr;
// Stays true after Destroy, so a later Create does nothing and Instance keeps returning null.
bool sCreated = false;

// Size of the process-wide main region (heaps 0 and 1). General allocation
// does not go through heaps, so it only serves code that asks heap 0 or 1
// for memory by name.
constexpr size_t kMainRegionBytes = size_t(16) << 20;

} // namespace

Manager::Manager(size_t mainRegionBytes)
    : m_mainRegion(mainRegionBytes), m_topDown(&m_mainRegion, Allocator::kTopDown, "Top Down"),
      m_bottomUp(&m_mainRegion, Allocator::kBottomUp, "BottomUp")
{
	// These two bypass CreateHeap because they are members, not heap allocations; the removal
	// methods compare against their addresses and refuse them.
	m_slots[0] = &m_topDown;
	m_slots[1] = &m_bottomUp;
	m_topDown.SetSlot(0);
	m_bottomUp.SetSlot(1);
	m_heapCount = 2;
}

Manager::~Manager()
{
	// Set by Destroy: the heaps in slots 2 and up, and their regions, are then left allocated.
	if (m_keepHeapsOnDestroy)
		return;
	for (int slot = 2; slot < kSlotCount; ++slot)
	{
		// Tested on each pass because removing one heap can also empty a later slot whose heap
		// shares its region.
		if (m_slots[slot] != nullptr)
			RemoveHeapById(static_cast<uint32_t>(slot), true);
	}
}

Manager* Manager::Instance() { return sInstance; }

void Manager::Create()
{
	if (sCreated)
		return;
	sCreated = true;
	std::memset(sStorage, 0, sizeof sStorage);
	sInstance = new (sStorage) Manager(kMainRegionBytes);
	detail::InitThreadLocal();
	detail::MarkMainThread();
}

void Manager::Destroy()
{
	Manager* manager = sInstance;
	if (manager == nullptr)
		return;
	PopContext();
	manager->m_mainRegion.Retire();
	manager->m_keepHeapsOnDestroy = true;
	// Cleared before the destructor runs, so code that calls Instance during teardown gets null,
	// not a half-destroyed manager.
	sInstance = nullptr;
	// Called explicitly because the object was built with placement new in static storage, which
	// must not be passed to delete.
	manager->~Manager();
}

// On success the slot table holds the heap. On failure the result is null and the region is not
// deleted here, so the caller still has to dispose of it.
Heap* Manager::CreateHeap(Region* region, int direction, const char* name, int slot, uint32_t nameChecksum)
{
	if (!ValidSlot(slot))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "heap \"%s\" refused: slot %d is outside 0..%d",
		          name != nullptr ? name : "", slot, kSlotCount - 1);
		return nullptr;
	}
	if (m_slots[slot] != nullptr)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "heap \"%s\" refused: slot %d already holds \"%s\"",
		          name != nullptr ? name : "", slot, m_slots[slot]->GetName());
		return nullptr;
	}
	auto* heap = new (std::nothrow) Heap(region, direction, name);
	if (heap == nullptr)
		return nullptr;
	// A heap that was given a region but reports none did not attach to it, so it is discarded
	// before it reaches the table.
	if (region != nullptr && heap->GetRegion() == nullptr)
	{
		delete heap;
		return nullptr;
	}
	heap->SetSlot(slot);
	m_slots[slot] = heap;
	m_names[slot] = nameChecksum;
	++m_heapCount;
	return heap;
}

// One row can make two heaps, each on its own region. For example, id 5 with both sizes above zero
// fills slot 5 and, for video memory, slot 105. A size of zero skips that heap, and the row still
// succeeds.
bool Manager::CreateHeapFromRow(const HeapTableEntry& row)
{
	const char* name = row.name != nullptr ? row.name : "";
	int slot = HeapSlotFromId(row.id);
	if (slot < 0 || row.size > kMaxHeapBytes || row.vramSize > kMaxHeapBytes)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "heap row \"%s\" refused: id 0x%X, size %d, video size %d", name, row.id, row.size, row.vramSize);
		return false;
	}
	int vramSlot = -1;
	if (row.vramSize > 0)
	{
		uint32_t base = row.id & 0x7FFFFFFFu;
		vramSlot = base < 100 ? static_cast<int>(base) + 100 : -1;
		if (vramSlot < 0)
		{
			Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
			          "heap row \"%s\" refused: id 0x%X has no video-memory slot", name, row.id);
			return false;
		}
	}
	// Tested before anything is allocated, so a clash in either slot leaves no half-built row. The
	// main slot counts only when the row wants a main heap, so a row with only a video size may
	// name an occupied one.
	if ((row.size > 0 && m_slots[slot] != nullptr) || (vramSlot >= 0 && m_slots[vramSlot] != nullptr))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "heap row \"%s\" refused: its slot already holds a heap", name);
		return false;
	}

	if (row.size > 0)
	{
		auto* region = new (std::nothrow) AllocRegion(static_cast<size_t>(row.size));
		if (region == nullptr || CreateHeap(region, Allocator::kBottomUp, name, slot, row.nameChecksum) == nullptr)
		{
			// CreateHeap leaves a refused region to its caller; if the region itself could not be
			// allocated, deleting null does nothing.
			delete region;
			return false;
		}
	}
	if (row.vramSize > 0)
	{
		char vramName[32];
		// Names over 26 characters lose part of the suffix in this 32-byte buffer. Lookup by
		// checksum is unaffected, as that is derived from the row's checksum and not from this
		// text.
		std::snprintf(vramName, sizeof vramName, "%s_VRAM", name);
		uint32_t checksum = Crc::ExtendChecksum(row.nameChecksum, "_vram");
		auto* region = new (std::nothrow) AllocRegion(static_cast<size_t>(row.vramSize));
		if (region == nullptr || CreateHeap(region, Allocator::kBottomUp, vramName, vramSlot, checksum) == nullptr)
		{
			delete region;
			return false;
		}
	}
	return true;
}

void Manager::CreateHeapsFromTable(const HeapTableEntry* rows, size_t byteLength)
{
	if (rows == nullptr)
		return;
	const ScopedContext bottomUp;
	// The length is in bytes, so a trailing partial row is dropped by the division. A refused row
	// does not stop the ones after it.
	for (size_t i = 0; i < byteLength / sizeof(HeapTableEntry); ++i)
		CreateHeapFromRow(rows[i]);
}

// Works on an empty slot too; the name then resolves to that slot, and GetHeapByName gives null
// until a heap is placed there.
bool Manager::SetHeapName(uint32_t id, uint32_t nameChecksum)
{
	int slot = HeapSlotFromId(id);
	if (slot < 0)
		return false;
	m_names[slot] = nameChecksum;
	return true;
}

Heap* Manager::GetHeap(uint32_t id) const
{
	int slot = HeapSlotFromId(id);
	return slot >= 0 ? m_slots[slot] : nullptr;
}

Heap* Manager::GetHeapByName(uint32_t nameChecksum, bool withFallback) const
{
	int slot = FindHeapIndex(nameChecksum);
	// A match in m_names settles the search even if the slot is empty, in which case null is
	// returned without trying the fallback names.
	if (slot >= 0)
		return m_slots[slot];
	if (!withFallback)
		return nullptr;
	for (const FallbackName& fallback : kFallbackNames)
	{
		if (fallback.checksum == nameChecksum)
			return m_slots[fallback.slot];
	}
	return nullptr;
}

// With duplicate names the lowest slot wins. RemoveHeap does not clear m_names, so the slot
// returned may hold no heap.
int Manager::FindHeapIndex(uint32_t nameChecksum) const
{
	// 0 is the name of every unnamed slot, never a heap's.
	if (nameChecksum == 0)
		return -1;
	for (int slot = 0; slot < kSlotCount; ++slot)
	{
		if (m_names[slot] == nameChecksum)
			return slot;
	}
	return -1;
}

uint32_t Manager::GetSlotName(int slot) const { return ValidSlot(slot) ? m_names[slot] : 0; }

// Only takes the heap out of the table and optionally deletes it; the region is left alone, unlike
// in RemoveHeapById. Returns false for a heap the table does not hold.
bool Manager::RemoveHeap(Heap* heap, bool deleteHeap)
{
	if (heap == nullptr)
		return false;
	if (heap == &m_topDown || heap == &m_bottomUp)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "removal of the manager's own heap \"%s\" refused",
		          heap->GetName());
		return false;
	}
	for (int slot = 0; slot < kSlotCount; ++slot)
	{
		if (m_slots[slot] == heap)
		{
			m_slots[slot] = nullptr;
			--m_heapCount;
			if (deleteHeap)
				delete heap;
			return true;
		}
	}
	return false;
}

// Removes the heap together with the other heap on its region: removing slot 10 also empties slot
// 11 when InitEngineHeaps made the pair. With deleteHeaps false, neither the heaps nor the region
// are freed.
bool Manager::RemoveHeapById(uint32_t id, bool deleteHeaps)
{
	int slot = HeapSlotFromId(id);
	if (slot < 0 || m_slots[slot] == nullptr)
		return false;
	Heap* heap = m_slots[slot];
	if (heap == &m_topDown || heap == &m_bottomUp)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "removal of the manager's own heap \"%s\" refused",
		          heap->GetName());
		return false;
	}
	// Read now because the heap may be deleted below, while its region is still needed.
	Region* region = heap->GetRegion();
	if (region == nullptr)
		return RemoveHeap(heap, deleteHeaps);
	// Only heaps this manager holds are removed (and deleted); a heap that
	// shares the region but lives elsewhere is left alone.
	for (int index = 0; index < 2; ++index)
	{
		auto* allocator = static_cast<Heap*>(region->GetAllocator(index));
		if (allocator != nullptr)
			RemoveHeap(allocator, deleteHeaps);
	}
	if (deleteHeaps)
	{
		// Dropped before the region can be deleted, so IsInDebugRegion does not consult a freed
		// object.
		if (region == m_debugRegion)
			m_debugRegion = nullptr;
		// A heap the manager does not hold may still be attached, and it needs the region to stay
		// alive.
		if (region->GetAllocator(0) == nullptr && region->GetAllocator(1) == nullptr)
			delete region;
	}
	return true;
}

bool Manager::RemoveHeapByName(uint32_t nameChecksum, bool deleteHeaps)
{
	int slot = FindHeapIndex(nameChecksum);
	if (slot < 0)
		return false;
	return RemoveHeapById(static_cast<uint32_t>(slot), deleteHeaps);
}

Heap* Manager::FirstHeap() const
{
	for (Heap* heap : m_slots)
	{
		if (heap != nullptr)
			return heap;
	}
	return nullptr;
}

// Reads the slot from the heap itself, so the heap must still exist: a loop that deletes heaps has
// to fetch the next one first.
Heap* Manager::NextHeap(const Heap* heap) const
{
	if (heap == nullptr)
		return nullptr;
	int slot = heap->GetSlot();
	// The stored slot is only a shortcut. If the table disagrees, the whole table is searched, and
	// a heap not found there ends the walk.
	if (!ValidSlot(slot) || m_slots[slot] != heap)
	{
		slot = -1;
		for (int i = 0; i < kSlotCount && slot < 0; ++i)
		{
			if (m_slots[i] == heap)
				slot = i;
		}
		if (slot < 0)
			return nullptr;
	}
	for (int next = slot + 1; next < kSlotCount; ++next)
	{
		if (m_slots[next] != nullptr)
			return m_slots[next];
	}
	return nullptr;
}

// Ids with the top bit set address the video-memory slots 100..199: 0x80000005 gives 105, while
// 0x80000064 (base 100) gives -1. Other ids are the slot number itself.
int Manager::HeapSlotFromId(uint32_t id)
{
	if ((id & 0x80000000u) != 0)
	{
		uint32_t base = id & 0x7FFFFFFFu;
		return base < 100 ? static_cast<int>(base) + 100 : -1;
	}
	return id < static_cast<uint32_t>(kSlotCount) ? static_cast<int>(id) : -1;
}

Heap* Manager::GetSkaterHeap(int index) const
{
	return index >= 0 && index < kMaxSkaters ? m_slots[kSkaterHeapSlot + index] : nullptr;
}

Heap* Manager::GetSkaterGeomHeap(int index) const
{
	return index >= 0 && index < kMaxSkaters ? m_slots[kSkaterGeomHeapSlot + index] : nullptr;
}

bool Manager::IsInDebugRegion(const void* address) const
{
	return m_debugRegion != nullptr && m_debugRegion->Contains(address);
}

bool Manager::FindHeapNameForAddress(const void* address, uint32_t& outChecksum) const
{
	auto* p = static_cast<const uint8_t*>(address);
	bool found = false;
	for (Heap* heap = FirstHeap(); heap != nullptr; heap = NextHeap(heap))
	{
		Region* region = heap->GetRegion();
		if (region == nullptr || region->GetStart() == nullptr)
			continue;
		if (p >= region->GetStart() && p <= region->GetEnd())
		{
			// The loop does not stop at a match, so the highest slot wins when heaps share a
			// region. The checksum comes from the heap's text name, not m_names, and is left
			// unwritten when nothing matches.
			outChecksum = Crc::GenerateChecksumValue(heap->GetName());
			found = true;
		}
	}
	return found;
}

// All or nothing: if either heap is refused, the other is removed and the region deleted after it,
// so no heap is left pointing at a freed region.
bool Manager::CreatePair(size_t regionBytes, const char* bottomName, int bottomSlot, uint32_t bottomChecksum,
                         const char* topName, int topSlot, uint32_t topChecksum)
{
	auto* region = new (std::nothrow) AllocRegion(regionBytes);
	if (region == nullptr)
		return false;
	Heap* bottom = CreateHeap(region, Allocator::kBottomUp, bottomName, bottomSlot, bottomChecksum);
	Heap* top = CreateHeap(region, Allocator::kTopDown, topName, topSlot, topChecksum);
	if (bottom != nullptr && top != nullptr)
		return true;
	if (bottom != nullptr)
		RemoveHeap(bottom, true);
	if (top != nullptr)
		RemoveHeap(top, true);
	delete region;
	return false;
}

bool Manager::CreateDebugHeap()
{
	if (m_slots[59] != nullptr)
		return true;
	auto* region = new (std::nothrow) AllocRegion(kDebugHeapBytes);
	// The region object can exist without memory behind it, which shows as a null start.
	if (region == nullptr || region->GetStart() == nullptr)
	{
		delete region;
		return false;
	}
	if (CreateHeap(region, Allocator::kBottomUp, "debug", 59, 0x6FC76D70u) == nullptr)
	{
		delete region;
		return false;
	}
	region->SetMark(0);
	m_debugRegion = region;
	return true;
}

void Manager::InitEngineHeaps()
{
	if (m_slots[10] != nullptr || m_slots[11] != nullptr)
		return;
	CreatePair(0x540000, "Engine", 10, 0x221ED05Du, "Shader", 11, 0x354554F8u);
}

void Manager::InitCutsceneHeaps(int64_t size)
{
	if (m_slots[6] != nullptr || m_slots[7] != nullptr)
		return;
	// Checked while still signed, since a negative size would turn into a huge one when cast to
	// size_t.
	if (size <= 0 || size > kMaxHeapBytes)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "cutscene heaps of %lld bytes refused",
		          static_cast<long long>(size));
		return;
	}
	CreatePair(static_cast<size_t>(size), "CutsceneBottomUp", 6, 0x44451F20u, "CutsceneTopDown", 7, 0xDAED3880u);
}

void Manager::InitNetMiscHeap()
{
	if (m_slots[4] != nullptr)
		return;
	const ScopedContext bottomUp;
	auto* region = new (std::nothrow) AllocRegion(160000);
	if (region != nullptr && CreateHeap(region, Allocator::kBottomUp, "NetMisc", 4, 0x18767E15u) == nullptr)
		delete region;
}

void Manager::InitInternetHeaps()
{
	if (m_slots[9] != nullptr || m_slots[8] != nullptr)
		return;
	const ScopedContext bottomUp;
	CreatePair(450000, "InternetBottomUp", 8, 0xA7AB1443u, "InternetTopDown", 9, 0x57ED4908u);
}

void Manager::InitSkaterHeap()
{
	if (m_slots[kSkaterHeapSlot] == nullptr)
	{
		char name[32];
		std::snprintf(name, sizeof name, "skaterheap%d", 0);
		auto* region = new (std::nothrow) AllocRegion(kSkaterHeapBytes);
		if (region != nullptr && CreateHeap(region, Allocator::kBottomUp, name, kSkaterHeapSlot,
		                                    Crc::GenerateChecksumValue(name)) == nullptr)
			delete region;
	}
	// Names only: no heaps are created for these slots here, and the names are set even if the
	// skater heap already existed.
	SetHeapName(54, 0xA432DC41u);
	SetHeapName(56, 0x6F980DC3u);
	SetHeapName(57, 0x164483D3u);
}

void Manager::CreateSkaterHeaps(int count)
{
	// Starts at 1 because InitSkaterHeap handles index 0. A count of 3 fills slots 19 and 20 plus
	// geom slots 27 and 28; counts above 8 are capped.
	for (int i = 1; i < std::min(count, kMaxSkaters); ++i)
	{
		char name[32];
		if (m_slots[kSkaterHeapSlot + i] == nullptr)
		{
			std::snprintf(name, sizeof name, "skaterheap%d", i);
			auto* region = new (std::nothrow) AllocRegion(kSkaterHeapBytes);
			if (region != nullptr && CreateHeap(region, Allocator::kBottomUp, name, kSkaterHeapSlot + i,
			                                    Crc::GenerateChecksumValue(name)) == nullptr)
				delete region;
		}
		if (m_slots[kSkaterGeomHeapSlot + i] == nullptr)
		{
			std::snprintf(name, sizeof name, "skatergeomheap%d", i);
			auto* region = new (std::nothrow) AllocRegion(0);
			if (region != nullptr && CreateHeap(region, Allocator::kBottomUp, name, kSkaterGeomHeapSlot + i,
			                                    Crc::GenerateChecksumValue(name)) == nullptr)
				delete region;
		}
	}
}

void Manager::RemoveEngineHeaps()
{
	if (m_slots[10] != nullptr)
		RemoveHeapById(10, true);
}

void Manager::RemoveNetMiscHeap()
{
	if (m_slots[4] != nullptr)
		RemoveHeapById(4, true);
}

void Manager::RemoveInternetHeaps()
{
	if (m_slots[9] != nullptr && m_slots[8] != nullptr)
		RemoveHeapById(9, true);
}

void Manager::RemoveCutsceneHeaps()
{
	if (m_slots[6] != nullptr && m_slots[7] != nullptr)
		RemoveHeapById(6, true);
}

void Manager::RemoveSkaterHeaps()
{
	// Index 0 is skipped, so the heap made by InitSkaterHeap survives and CreateSkaterHeaps can
	// refill the rest.
	for (int i = 1; i < kMaxSkaters; ++i)
	{
		if (m_slots[kSkaterHeapSlot + i] != nullptr)
			RemoveHeapById(static_cast<uint32_t>(kSkaterHeapSlot + i), true);
		if (m_slots[kSkaterGeomHeapSlot + i] != nullptr)
			RemoveHeapById(static_cast<uint32_t>(kSkaterGeomHeapSlot + i), true);
	}
}

void Manager::StartupHook(Manager* /*manager*/, int /*value*/) {}

void Manager::ShutdownHook(Manager* /*manager*/, int /*value*/) {}

// Does nothing before Manager::Create, and repeated calls are harmless because CreateDebugHeap
// returns early once slot 59 is filled.
void InitExtraMemory()
{
	if (Manager* manager = Manager::Instance())
		manager->CreateDebugHeap();
}

} // namespace Mem
