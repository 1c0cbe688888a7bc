// The memory family of the script-function library: heap contexts, named heaps and the profiling calls.
#include <gtest/gtest.h>

#include "core/crc.h"
#include "core/mem_manager.h"
#include "gel/scripting/lib_memory.h"
#include "lib_fixture.h"

namespace
{

using LibTest::CLibWorld;
using LibTest::Name;

TEST(LibMemory, ContextsPushedByScriptsAreBalanced)
{
	CLibWorld world;
	ASSERT_NE(Mem::Manager::Instance(), nullptr);
	const int depth = Mem::Manager::GetContextCount();
	Mem::Heap* current = Mem::Manager::GetCurrentHeap();

	EXPECT_TRUE(world.Call("MemPushContext", "0").result);
	EXPECT_EQ(Mem::Manager::GetContextCount(), depth + 1);
	EXPECT_EQ(Mem::Manager::GetCurrentHeap(), Mem::Manager::Instance()->GetHeap(1));
	EXPECT_TRUE(world.Call("MemPopContext", "").result);
	EXPECT_EQ(Mem::Manager::GetContextCount(), depth);

	EXPECT_TRUE(world.Call("MemPushContext", "topdownheap").result);
	EXPECT_EQ(Mem::Manager::GetCurrentHeap(), Mem::Manager::Instance()->GetHeap(0));
	EXPECT_TRUE(world.Call("MemPopContext", "").result);

	// A number other than 0 and an unknown name push nothing; the pop that follows is refused instead of popping
	// the caller's own context.
	EXPECT_FALSE(world.Call("MemPushContext", "3").result);
	EXPECT_FALSE(world.Call("MemPushContext", "no_such_heap").result);
	EXPECT_FALSE(world.Call("MemPopContext", "").result);
	EXPECT_EQ(Mem::Manager::GetContextCount(), depth);
	EXPECT_EQ(Mem::Manager::GetCurrentHeap(), current);
	EXPECT_EQ(Script::ScriptPushedContexts(), 0);
}

TEST(LibMemory, NamedHeaps)
{
	CLibWorld world;
	Mem::Manager* manager = Mem::Manager::Instance();
	ASSERT_NE(manager, nullptr);
	constexpr int kSlot = 97;
	ASSERT_EQ(manager->GetHeap(kSlot), nullptr);
	ASSERT_TRUE(manager->SetHeapName(kSlot, Name("libtestheap")));
	const int heaps = manager->GetHeapCount();

	const LibTest::SCase cases[] = {
	    {"MemHeapExists", "name = 'libtestheap'", "", false, nullptr},
	    // Bad names and sizes are refused and change nothing.
	    {"MemInitHeap", "name = 'unreserved_heap' size = 4096", "", false, nullptr},
	    {"MemInitHeap", "name = 'libtestheap' size = 0", "", false, nullptr},
	    {"MemInitHeap", "name = 'libtestheap' size = -5", "", false, nullptr},
	    {"MemInitHeap", "size = 4096", "", false, nullptr},
	    {"MemInitHeap", "name = 'libtestheap' size = 4096", "", true, nullptr},
	    // The slot is taken now.
	    {"MemInitHeap", "name = 'libtestheap' size = 4096", "", false, nullptr},
	    // A string name and the same name as a checksum agree.
	    {"MemHeapExists", "name = 'libtestheap'", "", true, nullptr},
	    {"MemHeapExists", "name = libtestheap", "", true, nullptr},
	    {"MemDeleteHeap", "name = libtestheap", "", true, nullptr},
	    {"MemDeleteHeap", "name = 'libtestheap'", "", false, nullptr},
	    {"MemHeapExists", "name = libtestheap", "", false, nullptr},
	    {"MemDeleteHeap", "name = bottomupheap", "", false, nullptr},
	};
	LibTest::RunCases(world, cases);
	EXPECT_EQ(manager->GetHeapCount(), heaps);
	manager->SetHeapName(kSlot, 0);
}

TEST(LibMemory, StatusAndProfilingCalls)
{
	CLibWorld world;
	const LibTest::SCallResult structs = world.Call("GetNumUsedStructs", "");
	EXPECT_TRUE(structs.result);
	for (const char* key : {"used", "total", "max"})
	{
		int32_t value = -1;
		EXPECT_TRUE(structs.locals.GetInteger(Name(key), &value)) << key;
		EXPECT_GE(value, 0) << key;
	}
	const bool view = Script::IsMemViewOn();
	EXPECT_TRUE(world.Call("MemViewToggle", "").result);
	EXPECT_NE(Script::IsMemViewOn(), view);
	EXPECT_TRUE(world.Call("MemViewToggle", "").result);
	for (const char* function : {"SetMemThreadSafe", "PushMemProfile", "PopMemProfile", "AnalyzeHeap", "PrintMemInfo",
	                             "DisplayFreeMem", "GetMemProfileSize", "DumpFragments", "ToggleMemMetrics"})
		EXPECT_TRUE(world.Call(function, "").result) << function;
}

} // namespace
