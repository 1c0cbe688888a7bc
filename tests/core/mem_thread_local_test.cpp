/*
 * Checks the memory blocks that belong to one thread: what the main thread already holds, what a
 * worker gains from ThreadLocalAttach(true) and loses with ThreadLocalAttach(false), and how
 * single blocks are replaced and freed. Cases that need a thread without blocks run in a
 * std::thread, because the main thread has its set from the start. Each worker is joined before
 * its test goes on, so the workers do not overlap.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "core/mem_thread_local.h"

namespace MemThreadLocalTests
{

TEST(MemThreadLocal, TheMainThreadHasFiveBlocksOfItsOwnAfterStartUp)
{
	// Equal pointers collapse in a set, so a size of 5 at the end proves that no two types share a
	// block.
	std::set<void*> blocks;
	for (int type = 0; type < Mem::kThreadLocalTypes; ++type)
	{
		void* block = Mem::GetThreadLocalBlock(type);
		ASSERT_NE(block, nullptr) << type;
		blocks.insert(block);
		EXPECT_EQ(Mem::GetThreadLocalIndex(type), type);
		if (Mem::EntryPointsUseHeaps())
		{
			EXPECT_EQ(Mem::FindOwner(block), Mem::Manager::Instance()->GetHeap(40)) << type;
		}
	}
	EXPECT_EQ(blocks.size(), 5u);
	auto* small = static_cast<const unsigned char*>(Mem::GetThreadLocalBlock(4));
	for (int i = 0; i < 132; ++i)
		ASSERT_EQ(small[i], 0) << i;
	for (int type : {-1, 5, 100})
	{
		EXPECT_EQ(Mem::GetThreadLocalBlock(type), nullptr);
		EXPECT_EQ(Mem::GetThreadLocalIndex(type), -1);
	}
}

TEST(MemThreadLocal, AThreadHasBlocksBetweenAttachAndDetach)
{
	std::thread worker(
	    []
	    {
		    EXPECT_EQ(Mem::GetThreadLocalBlock(0), nullptr);
		    Mem::ThreadLocalAttach(true);
		    for (int type = 0; type < Mem::kThreadLocalTypes; ++type)
			    EXPECT_NE(Mem::GetThreadLocalBlock(type), nullptr) << type;
		    EXPECT_NE(Mem::GetThreadLocalBlock(0), Mem::GetThreadLocalBlock(1));
		    EXPECT_EQ(Mem::Manager::GetContextCount(), 1);
		    EXPECT_EQ(Mem::Manager::GetCurrentHeap(), Mem::Manager::Instance()->GetHeap(1));

		    Mem::ThreadLocalAttach(false);
		    for (int type = 0; type < Mem::kThreadLocalTypes; ++type)
			    EXPECT_EQ(Mem::GetThreadLocalBlock(type), nullptr) << type;
		    EXPECT_EQ(Mem::Manager::GetContextCount(), 0) << "the record was given back";
	    });
	worker.join();
}

TEST(MemThreadLocal, ThreadsThatEndAttachedGiveTheirRecordsBack)
{
	// More threads than records, one after another, none detaching.
	int attached = 0;
	// One worker is alive at a time, so if ended threads kept their records, the second half of
	// the loop would find none left.
	for (int i = 0; i < Mem::Manager::kContextRecords * 2; ++i)
	{
		std::thread worker(
		    [&attached]
		    {
			    Mem::ThreadLocalAttach(true);
			    // The plain int needs no lock: join orders this write before the next worker
			    // starts and before the final check.
			    if (Mem::Manager::GetContextCount() == 1 && Mem::GetThreadLocalBlock(3) != nullptr)
				    ++attached;
		    });
		worker.join();
	}
	EXPECT_EQ(attached, Mem::Manager::kContextRecords * 2);
}

TEST(MemThreadLocal, BlocksCanBeReplacedAndFreedOneByOne)
{
	std::thread worker(
	    []
	    {
		    Mem::AllocThreadLocalBlock(2);
		    void* first = Mem::GetThreadLocalBlock(2);
		    ASSERT_NE(first, nullptr);
		    Mem::AllocThreadLocalBlock(2);
		    EXPECT_NE(Mem::GetThreadLocalBlock(2), nullptr);
		    Mem::FreeThreadLocalBlock(2);
		    EXPECT_EQ(Mem::GetThreadLocalBlock(2), nullptr);
		    // The block is already gone here, and 7 and -1 are no valid types. These calls return
		    // nothing to check; the test only requires that they come back.
		    Mem::FreeThreadLocalBlock(2);
		    Mem::AllocThreadLocalBlock(7);
		    Mem::FreeThreadLocalBlock(-1);
	    });
	worker.join();
}

} // namespace MemThreadLocalTests
