/*
 * Checks Mem::Manager, which keeps heaps in numbered slots and finds them by id, by name checksum
 * or by an address inside their region. The MemStartup tests look at the process-wide manager as
 * start-up left it and just read from it, because the tests of the process share it. The
 * MemManager tests build managers of their own, create and remove heaps in them, and compare slots
 * and counts. Those counts start at 2, since a new manager already holds heaps in slots 0 and 1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/crc.h"
#include "core/mem_align.h"
#include "core/mem_manager.h"
#include "core/mem_static_init.h"

namespace MemManagerTests
{

using Crc::literals::operator""_crc;

// Walks the manager's own FirstHeap and NextHeap chain, so comparing the result checks both which
// slots are filled and the order of the walk.
std::vector<int> SlotsInIterationOrder(const Mem::Manager& manager)
{
	std::vector<int> slots;
	for (Mem::Heap* heap = manager.FirstHeap(); heap != nullptr; heap = manager.NextHeap(heap))
		slots.push_back(heap->GetSlot());
	return slots;
}

// Derives the checksum from the name, so the two cannot disagree in a test row. A vramSize above 0
// asks for a second, companion heap.
Mem::HeapTableEntry Row(uint32_t id, const char* name, int32_t size, int32_t vramSize = 0)
{
	return {id, Crc::GenerateChecksumValue(name), name, size, vramSize};
}

TEST(MemStartup, TheProcessManagerHoldsTheFixedHeapsInSlotOrder)
{
	Mem::Manager* manager = Mem::Manager::Instance();
	ASSERT_NE(manager, nullptr);
	const std::vector<int> expected = {0, 1, 2, 3, 5, 8, 9, 10, 11, 13, 36, 38, 39, 40, 42, 44, 45, 46, 53, 58, 61, 62};
	EXPECT_EQ(SlotsInIterationOrder(*manager), expected);
	EXPECT_EQ(manager->GetHeapCount(), 22);

	struct Case
	{
		int slot;
		const char* name;
		int direction;
	};
	// A direction of 1 grows upwards and -1 downwards. The name in slot 40 ends early because heap
	// names are cut to 23 characters.
	for (Case c : {Case{0, "Top Down", -1}, Case{1, "BottomUp", 1}, Case{8, "InternetBottomUp", 1},
	               Case{9, "InternetTopDown", -1}, Case{10, "Engine", 1}, Case{11, "Shader", -1},
	               Case{40, "heap_thread_local_stora", 1}, Case{46, "AsyncRenderer", 1}})
	{
		Mem::Heap* heap = manager->GetHeap(static_cast<uint32_t>(c.slot));
		ASSERT_NE(heap, nullptr) << c.slot;
		EXPECT_STREQ(heap->GetName(), c.name);
		EXPECT_EQ(heap->GetDirection(), c.direction);
	}
	// One heap grows up and the other down, so the two can share a single region.
	EXPECT_EQ(manager->GetHeap(10)->GetRegion(), manager->GetHeap(11)->GetRegion());
	EXPECT_EQ(manager->GetHeap(10)->GetRegion()->TotalSize(), 0x540000u);
	// 450000 is already a multiple of 16 (28125 * 16), so the rounding mask leaves it as it is.
	EXPECT_EQ(manager->GetHeap(8)->GetRegion()->TotalSize(), 450000u & ~15u);
	EXPECT_EQ(manager->GetHeap(53)->GetRegion()->TotalSize(), 0xA00000u);
}

TEST(MemStartup, ReservedNamesCarryNoHeapUntilOneIsCreatedUnderThem)
{
	Mem::Manager* manager = Mem::Manager::Instance();
	ASSERT_NE(manager, nullptr);
	struct Reserved
	{
		int slot;
		uint32_t checksum;
	};
	for (Reserved r : {Reserved{37, "heap_audio"_crc}, Reserved{50, 0xD3716EB6u}, Reserved{88, "heap_zones"_crc},
	                   Reserved{90, "heap_song"_crc}, Reserved{95, 0xB7776D3Cu}, Reserved{97, 0x7B2811E5u}})
	{
		// A slot can have a name without a heap. The index lookup then succeeds while both heap
		// lookups give null, so callers must not take a found index for an existing heap.
		EXPECT_EQ(manager->FindHeapIndex(r.checksum), r.slot);
		EXPECT_EQ(manager->GetHeap(static_cast<uint32_t>(r.slot)), nullptr);
		EXPECT_EQ(manager->GetHeapByName(r.checksum), nullptr);
	}
	EXPECT_EQ(manager->GetSlotName(91), 0u);
	EXPECT_EQ(manager->GetHeap(91), nullptr);
}

TEST(MemStartup, HeapsAreFoundByTheirNameChecksumsAndTheFallbackNames)
{
	Mem::Manager* manager = Mem::Manager::Instance();
	ASSERT_NE(manager, nullptr);
	struct Case
	{
		uint32_t checksum;
		int slot; // -1: no heap
	};
	// The table mixes checksums stored with a slot and fallback names, which GetHeapByName
	// resolves by another route. "DebugHeap" is a fallback name too, but gives null here because
	// no debug heap has been created.
	for (Case c : {Case{"heap_script"_crc, 5}, Case{"Script"_crc, -1}, Case{"heap_async"_crc, 46},
	               Case{"heap_engine"_crc, 10}, Case{0x87E1AA7Au, 36}, Case{"BottomUpHeap"_crc, 1},
	               Case{"TopDownHeap"_crc, 0}, Case{"InternetTopDownHeap"_crc, 9}, Case{"NetworkHeap"_crc, 45},
	               Case{"FrontEndHeap"_crc, 58}, Case{"ScriptHeap"_crc, 5}, Case{"NetMiscHeap"_crc, -1},
	               Case{"DebugHeap"_crc, -1}, Case{"nothing_of_that_name"_crc, -1}})
	{
		Mem::Heap* heap = manager->GetHeapByName(c.checksum);
		if (c.slot < 0)
			EXPECT_EQ(heap, nullptr) << std::hex << c.checksum;
		else
			EXPECT_EQ(heap, manager->GetHeap(static_cast<uint32_t>(c.slot))) << std::hex << c.checksum;
	}
	EXPECT_EQ(manager->FindHeapIndex("BottomUpHeap"_crc), -1) << "fallback names carry no slot";
	EXPECT_EQ(manager->FindHeapIndex("Script"_crc), -1);
	// Passing false turns the fallback names off, leaving the names stored with the slots.
	EXPECT_EQ(manager->GetHeapByName("BottomUpHeap"_crc, false), nullptr);
	// Unnamed slots report 0 as their name, as slot 91 does above, so a search for 0 must not
	// match one of them.
	EXPECT_EQ(manager->FindHeapIndex(0), -1) << "0 names no heap";
}

TEST(MemStartup, AfterStartUpTheAlignmentIs32Bytes)
{
	// The first heap of the process raised it; nothing pops it.
	EXPECT_GE(Mem::GetAlignmentDepth(), 1);
	// The value is an exponent of two: 1 << 5 = 32 bytes.
	EXPECT_EQ(Mem::GetAlignment(), 5);
}

TEST(MemManager, IdsMapToSlotsAndEveryOtherIdIsRefused)
{
	struct Case
	{
		uint32_t id;
		int slot;
	};
	// Ids below 200 are slots as they stand. With the top bit set, the rest is an offset from slot
	// 100 and must stay below 100: 0x80000063 is 100 + 99 = 199, while 0x80000064 would be 200 and
	// is refused.
	for (Case c : {Case{0, 0}, Case{99, 99}, Case{150, 150}, Case{199, 199}, Case{200, -1}, Case{0x7FFFFFFFu, -1},
	               Case{0x80000000u, 100}, Case{0x80000005u, 105}, Case{0x80000063u, 199}, Case{0x80000064u, -1},
	               Case{0xFFFFFFFFu, -1}})
		EXPECT_EQ(Mem::Manager::HeapSlotFromId(c.id), c.slot) << std::hex << c.id;

	Mem::Manager manager;
	Mem::AllocRegion region(0);
	EXPECT_EQ(manager.GetHeap(500), nullptr);
	EXPECT_FALSE(manager.SetHeapName(200, 1234));
	EXPECT_EQ(manager.CreateHeap(&region, 1, "x", 200, 1), nullptr);
	EXPECT_EQ(manager.CreateHeap(&region, 1, "x", -1, 1), nullptr);
	EXPECT_FALSE(manager.RemoveHeapById(0xFFFFFFFFu, true));
	// The refused calls must leave nothing behind, so only the two base heaps are counted.
	EXPECT_EQ(manager.GetHeapCount(), 2);
}

TEST(MemManager, ANewManagerHasOnlyItsTwoEmptyBaseHeaps)
{
	Mem::Manager manager;
	EXPECT_EQ(SlotsInIterationOrder(manager), (std::vector<int>{0, 1}));
	// Without a size the base heaps exist but have no memory, so even 4 bytes cannot be taken. The
	// manager built with 4096 bytes below serves both.
	EXPECT_EQ(manager.GetHeap(1)->AllocateAligned(4, 4, false), nullptr);
	EXPECT_FALSE(manager.RemoveHeapById(1, true)) << "the manager's own heaps stay";
	EXPECT_FALSE(manager.RemoveHeap(manager.GetHeap(0), true));
	EXPECT_EQ(manager.GetHeapCount(), 2);

	Mem::Manager withMemory(4096);
	EXPECT_NE(withMemory.GetHeap(1)->AllocateAligned(64, 16, false), nullptr);
	EXPECT_NE(withMemory.GetHeap(0)->AllocateAligned(64, 16, false), nullptr);
}

TEST(MemManager, TableRowsCreateHeapsAndCompanionsAndIgnoreAPartialRow)
{
	Mem::Manager manager;
	const Mem::HeapTableEntry rows[] = {
	    Row(2, "small", 1000),         Row(3, "nothing", 0), Row(4, "negative", -5),
	    Row(5, "with_vram", 512, 256), Row(6, "sixth", 512),
	};
	// Two whole rows and a few bytes of the third, which are ignored.
	manager.CreateHeapsFromTable(rows, sizeof rows[0] * 2 + 5);
	// Two base heaps and "small"; the row of size 0 creates nothing.
	EXPECT_EQ(manager.GetHeapCount(), 3);
	ASSERT_NE(manager.GetHeap(2), nullptr);
	EXPECT_EQ(manager.GetHeap(2)->GetRegion()->TotalSize(), 992u);
	EXPECT_EQ(manager.GetHeap(3), nullptr);

	// Starts at the third row, since creating "small" again would hit a filled slot.
	manager.CreateHeapsFromTable(rows + 2, sizeof rows[0] * 3);
	EXPECT_EQ(manager.GetHeap(4), nullptr);
	// The companion of id 5 is reached through the top bit, which maps to slot 100 + 5.
	Mem::Heap* vram = manager.GetHeap(0x80000005u);
	ASSERT_NE(vram, nullptr);
	EXPECT_EQ(vram, manager.GetHeap(105));
	EXPECT_STREQ(vram->GetName(), "with_vram_VRAM");
	// The display name ends in "_VRAM" but the checksum is built with "_vram". Extending the
	// finished checksum of "with_vram" gives the same value as hashing the joined name, as the
	// next check shows.
	EXPECT_EQ(manager.GetHeapByName(Crc::ExtendChecksum("with_vram"_crc, "_vram")), vram);
	EXPECT_EQ(manager.GetHeapByName("with_vram_vram"_crc), vram);
	EXPECT_NE(manager.GetHeap(6), nullptr);
	// 3 from before, 2 for "with_vram" and its companion, 1 for "sixth"; the negative size adds
	// none.
	EXPECT_EQ(manager.GetHeapCount(), 6);
}

TEST(MemManager, RowsWithBadIdsOrSizesAreRefused)
{
	Mem::Manager manager;
	struct Case
	{
		Mem::HeapTableEntry row;
		const char* why;
	};
	// For id 150 the companion would need slot 250, beyond the last one, 199. Where the
	// companion's size is the problem, the main heap must not be left behind either, which the
	// count afterwards confirms.
	for (const Case& c : {Case{Row(200, "a", 64), "id past the table"}, Case{Row(0xFFFFFFFFu, "b", 64), "id of -1"},
	                      Case{Row(150, "c", 64, 64), "no companion slot for an id of 100 or more"},
	                      Case{Row(7, "d", 0x7FFFFFFF), "size above the limit"},
	                      Case{Row(7, "e", 64, 0x7FFFFFFF), "companion size above the limit"},
	                      Case{Row(1, "f", 64), "slot already holds a heap"}})
		EXPECT_FALSE(manager.CreateHeapFromRow(c.row)) << c.why;
	EXPECT_EQ(manager.GetHeapCount(), 2);
	// A size that is not positive is a valid row with nothing to do, so it returns true, unlike
	// the refused rows above.
	EXPECT_TRUE(manager.CreateHeapFromRow(Row(7, "g", -100))) << "a negative size creates nothing";
	EXPECT_EQ(manager.GetHeapCount(), 2);
}

TEST(MemManager, RemovingByNameAndCreatingAgainReusesTheSlot)
{
	Mem::Manager manager;
	// Gives this manager the reserved names, among them "heap_audio" in slot 37, which has no heap
	// yet.
	Mem::InitStaticHeaps(manager);
	const uint32_t audio = "heap_audio"_crc;
	int slot = manager.FindHeapIndex(audio);
	ASSERT_EQ(slot, 37);
	ASSERT_TRUE(manager.CreateHeapFromRow({static_cast<uint32_t>(slot), audio, "heap_audio", 4096, 0}));
	EXPECT_EQ(manager.GetHeapByName(audio), manager.GetHeap(37));
	const int count = manager.GetHeapCount();

	EXPECT_TRUE(manager.RemoveHeapByName(audio, true));
	EXPECT_EQ(manager.GetHeap(37), nullptr);
	EXPECT_EQ(manager.GetHeapCount(), count - 1);
	// Removal takes the heap but not the name, so the slot can be looked up and filled again under
	// the same checksum.
	EXPECT_EQ(manager.FindHeapIndex(audio), 37) << "the slot keeps its name";
	EXPECT_FALSE(manager.RemoveHeapByName(audio, true)) << "a reserved name without a heap removes nothing";
	EXPECT_FALSE(manager.RemoveHeapByName("unknown"_crc, true));
	EXPECT_FALSE(manager.RemoveHeapById(91, true)) << "an empty slot";

	// Looks the slot up again instead of using the earlier result. Had the name been lost, -1
	// would turn into 0xFFFFFFFF, an id that is refused, and the assertion would fail.
	ASSERT_TRUE(
	    manager.CreateHeapFromRow({static_cast<uint32_t>(manager.FindHeapIndex(audio)), audio, "heap_audio", 4096, 0}));
	EXPECT_EQ(manager.GetHeap(37)->GetSlot(), 37);
	EXPECT_EQ(manager.GetHeapCount(), count);
}

TEST(MemManager, RemovingOneHeapOfAPairRemovesBoth)
{
	Mem::Manager manager;
	manager.InitInternetHeaps();
	ASSERT_NE(manager.GetHeap(8), nullptr);
	ASSERT_NE(manager.GetHeap(9), nullptr);
	EXPECT_EQ(manager.GetHeapCount(), 4);
	manager.InitInternetHeaps();
	EXPECT_EQ(manager.GetHeapCount(), 4) << "made once only";
	// Removing by id takes the partner in slot 9 along. RemoveHeap with a pointer takes a single
	// heap, which the release test below uses to leave half a pair.
	EXPECT_TRUE(manager.RemoveHeapById(8, true));
	EXPECT_EQ(manager.GetHeap(8), nullptr);
	EXPECT_EQ(manager.GetHeap(9), nullptr);
	EXPECT_EQ(manager.GetHeapCount(), 2);
}

TEST(MemManager, ReleaseAtExitRemovesTheListedHeapsAndSkipsThoseAlreadyGone)
{
	// 12 of the 21 static heaps stay, so the release removes 9.
	const std::vector<int> remaining = {0, 1, 5, 13, 38, 39, 42, 44, 46, 53, 61, 62};
	{
		Mem::Manager manager;
		Mem::InitStaticHeaps(manager);
		EXPECT_EQ(manager.GetHeapCount(), 21);
		Mem::ReleaseStaticHeaps(manager);
		EXPECT_EQ(SlotsInIterationOrder(manager), remaining);
	}
	{
		Mem::Manager manager;
		Mem::InitStaticHeaps(manager);
		manager.RemoveHeapById(45, true);
		// Slot 9 stays filled, and that is the one difference between the expected list here and
		// the first one.
		manager.RemoveHeap(manager.GetHeap(8), true); // half the internet pair
		manager.RemoveEngineHeaps();
		Mem::ReleaseStaticHeaps(manager);
		std::vector<int> expected = {0, 1, 5, 9, 13, 38, 39, 42, 44, 46, 53, 61, 62};
		EXPECT_EQ(SlotsInIterationOrder(manager), expected) << "the internet pair is skipped when half gone";
		Mem::ReleaseStaticHeaps(manager);
		EXPECT_EQ(SlotsInIterationOrder(manager), expected) << "a second release changes nothing";
	}
}

TEST(MemManager, SpecialHeapsAreMadeOnceAndRemovedWithTheirRegions)
{
	Mem::Manager manager;
	// The lambdas capture nothing, so they convert to plain function pointers and one loop can run
	// the same steps for each group.
	struct Special
	{
		std::vector<int> slots;
		void (*init)(Mem::Manager&);
		void (*remove)(Mem::Manager&);
	};
	const Special specials[] = {
	    {{10, 11}, [](Mem::Manager& m) { m.InitEngineHeaps(); }, [](Mem::Manager& m) { m.RemoveEngineHeaps(); }},
	    {{6, 7},
	     [](Mem::Manager& m) { m.InitCutsceneHeaps(100000); },
	     [](Mem::Manager& m) { m.RemoveCutsceneHeaps(); }},
	    {{4}, [](Mem::Manager& m) { m.InitNetMiscHeap(); }, [](Mem::Manager& m) { m.RemoveNetMiscHeap(); }},
	    {{8, 9}, [](Mem::Manager& m) { m.InitInternetHeaps(); }, [](Mem::Manager& m) { m.RemoveInternetHeaps(); }},
	};
	for (const Special& special : specials)
	{
		special.init(manager);
		// The second call must find the heaps present and add none; likewise the second remove
		// must cope with heaps already gone.
		special.init(manager);
		for (int slot : special.slots)
			EXPECT_NE(manager.GetHeap(static_cast<uint32_t>(slot)), nullptr) << slot;
		EXPECT_EQ(manager.GetHeapCount(), 2 + static_cast<int>(special.slots.size()));
		special.remove(manager);
		special.remove(manager);
		for (int slot : special.slots)
			EXPECT_EQ(manager.GetHeap(static_cast<uint32_t>(slot)), nullptr) << slot;
		// Back at the two base heaps, which the next group relies on because the manager is shared
		// by the whole loop.
		EXPECT_EQ(manager.GetHeapCount(), 2);
	}
	EXPECT_EQ(manager.GetHeapByName(0x44451F20u), nullptr);
	manager.InitCutsceneHeaps(-1);
	// The cast makes the shift 64 bits wide; shifting a 32-bit int by 40 would be undefined.
	manager.InitCutsceneHeaps(int64_t(1) << 40);
	EXPECT_EQ(manager.GetHeapCount(), 2) << "cutscene sizes out of range are refused";
}

TEST(MemManager, SkaterHeaps)
{
	Mem::Manager manager;
	manager.InitSkaterHeap();
	ASSERT_NE(manager.GetSkaterHeap(0), nullptr);
	EXPECT_STREQ(manager.GetSkaterHeap(0)->GetName(), "skaterheap0");
	EXPECT_EQ(manager.GetHeapByName("skaterheap0"_crc), manager.GetSkaterHeap(0));
	// The skater set-up also names slots in advance: these two lookups succeed before
	// CreateSkaterHeaps has run.
	EXPECT_EQ(manager.FindHeapIndex(0xA432DC41u), 54);
	EXPECT_EQ(manager.FindHeapIndex(0x164483D3u), 57);

	// Asking for 20 still ends at index 7, as the null for index 8 shows.
	manager.CreateSkaterHeaps(20);
	for (int i = 1; i < 8; ++i)
	{
		ASSERT_NE(manager.GetSkaterHeap(i), nullptr) << i;
		ASSERT_NE(manager.GetSkaterGeomHeap(i), nullptr) << i;
		// The geometry heaps exist but their regions are empty, so a non-null heap does not mean
		// there is memory in it.
		EXPECT_EQ(manager.GetSkaterGeomHeap(i)->GetRegion()->TotalSize(), 0u);
	}
	EXPECT_EQ(manager.GetSkaterHeap(8), nullptr);
	EXPECT_EQ(manager.GetSkaterHeap(-1), nullptr);
	// Two base heaps, skater heap 0, and a heap and a geometry heap for each index from 1 to 7.
	EXPECT_EQ(manager.GetHeapCount(), 2 + 1 + 14);
	manager.RemoveSkaterHeaps();
	EXPECT_EQ(manager.GetHeapCount(), 3);
	EXPECT_NE(manager.GetSkaterHeap(0), nullptr) << "heap 0 of the skaters stays";
}

TEST(MemManager, DebugHeapSpansItsRegionAndNamesAddresses)
{
	Mem::Manager manager;
	uint32_t checksum = 0;
	// A stack address lies in no heap's region, so the lookup must answer false.
	EXPECT_FALSE(manager.FindHeapNameForAddress(&checksum, checksum));
	ASSERT_TRUE(manager.CreateDebugHeap());
	Mem::Heap* debug = manager.GetHeap(59);
	ASSERT_NE(debug, nullptr);
	EXPECT_EQ(manager.GetHeapByName("heap_debug"_crc), debug);
	EXPECT_EQ(manager.GetHeapByName("DebugHeap"_crc), debug);
	// 0x1400000 is 20 MB.
	EXPECT_EQ(debug->GetRegion()->TotalSize(), 0x1400000u);
	void* block = debug->AllocateAligned(100, 16, false);
	ASSERT_NE(block, nullptr);
	EXPECT_TRUE(manager.IsInDebugRegion(block));
	EXPECT_FALSE(manager.IsInDebugRegion(&checksum));
	ASSERT_TRUE(manager.FindHeapNameForAddress(block, checksum));
	// The address lookup yields "debug", not the "heap_debug" under which the slot is found, so
	// the two names are not interchangeable.
	EXPECT_EQ(checksum, "debug"_crc);
	EXPECT_TRUE(manager.CreateDebugHeap()) << "a second call keeps the heap";
	EXPECT_EQ(manager.GetHeap(59), debug);

	EXPECT_TRUE(manager.RemoveHeapById(59, true));
	// The block's memory went with the heap. The pointer is merely compared as an address here and
	// must not be read through.
	EXPECT_FALSE(manager.IsInDebugRegion(block));
}

} // namespace MemManagerTests
