// The memory family of the script-function library: heap contexts, named heaps and the profiling calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem_manager.h"
#include "core/mem_report.h"
#include "gel/scripting/library/lib_memory.h"
#include "gel/scripting/vm/script_system.h"
#include "lib_fixture.h"

namespace LibMemoryTests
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

namespace fs = std::filesystem;

// A dump folder of the test's own under the build tree, emptied, and a report setup that names it, which the
// world's scripts use for the life of the object (through a script system of its own over the world's functions).
struct SDumpFolder
{
	SDumpFolder(const CLibWorld& world, const char* name)
	    : path(fs::path(ZUB_TEST_TMP_DIR) / name / "dumps"), system({.functions = world.registry, .reports = setup})
	{
		fs::remove_all(path.parent_path());
		fs::create_directories(path.parent_path());
		setup.dumpFolder = path.string();
	}
	std::vector<fs::path> Files() const
	{
		std::vector<fs::path> files;
		if (fs::exists(path))
			for (const fs::directory_entry& entry : fs::directory_iterator(path))
				files.push_back(entry.path());
		return files;
	}
	fs::path path;
	Mem::CReportSetup setup;
	Script::CScriptSystem system;
};

std::string ReadFile(const fs::path& path)
{
	std::ifstream stream(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(LibMemory, DumpHeapsWritesOneDumpOfTheChosenForm)
{
	CLibWorld world;
	struct Case
	{
		const char* arguments;
		const char* extension; // null: nothing is written
		const char* contains;
	} const cases[] = {
	    {"csv", ".csv", "Name,Used,Frag,Free,Min,Total,Blocks\n"},
	    {"", ".txt", "Name                    Used      Frag"},
	    {"pools", nullptr, nullptr},
	    {"pools csv", nullptr, nullptr},
	};
	for (const Case& c : cases)
	{
		SDumpFolder folder(world, "dump_heaps");
		EXPECT_TRUE(world.Call("DumpHeaps", c.arguments).result) << c.arguments;
		const std::vector<fs::path> files = folder.Files();
		if (c.extension == nullptr)
		{
			EXPECT_TRUE(files.empty()) << c.arguments;
			continue;
		}
		ASSERT_EQ(files.size(), 1u) << c.arguments;
		EXPECT_EQ(files[0].extension(), c.extension);
		EXPECT_EQ(files[0].filename().string().rfind("Zub_dump_00_", 0), 0u) << files[0];
		const std::string dump = ReadFile(files[0]);
		EXPECT_EQ(dump.rfind("Dumping from elf built on Oct 12 2007 at 15:14:52\n\n", 0), 0u) << c.arguments;
		EXPECT_NE(dump.find(c.contains), std::string::npos) << dump;
		EXPECT_NE(dump.find("Script pool usage"), std::string::npos) << c.arguments;
		EXPECT_NE(dump.find("ChecksumTableUsage"), std::string::npos) << c.arguments;
	}

	// A CSV heap dump: one line per heap, nine fields each (the seven named columns, then the region's start and end).
	SDumpFolder folder(world, "dump_heaps_csv");
	ASSERT_TRUE(world.Call("DumpHeaps", "csv").result);
	ASSERT_EQ(folder.Files().size(), 1u);
	std::istringstream dump(ReadFile(folder.Files()[0]));
	int heaps = 0;
	bool inTable = false;
	for (std::string line; std::getline(dump, line);)
	{
		if (inTable && line.empty())
			break;
		if (inTable)
		{
			++heaps;
			EXPECT_EQ(std::count(line.begin(), line.end(), ','), 8) << line;
		}
		inTable = inTable || line == "Name,Used,Frag,Free,Min,Total,Blocks";
	}
	EXPECT_EQ(heaps, Mem::Manager::Instance()->GetHeapCount());
	// The next dump takes the next counter and leaves the first alone.
	ASSERT_TRUE(world.Call("DumpHeaps", "csv").result);
	EXPECT_EQ(folder.Files().size(), 2u);
}

TEST(LibMemory, DumpMemStatisticsReplacesTheEarlierFileWhole)
{
	CLibWorld world;
	SDumpFolder folder(world, "mem_statistics");
	fs::create_directories(folder.path);
	const fs::path target = folder.path / "mem_stats_final.txt";
	std::ofstream(target) << "earlier statistics";
	ASSERT_TRUE(world.Call("DumpMemStatistics", "").result);
	const std::string statistics = ReadFile(target);
	EXPECT_NE(statistics.find("Heap 'BottomUp' (bottom-up) "), std::string::npos) << statistics;
	EXPECT_NE(statistics.find("Pool 'CStruct' "), std::string::npos) << statistics;
	EXPECT_NE(statistics.find("Main RAM: total unused memory: "), std::string::npos) << statistics;
	EXPECT_EQ(folder.Files().size(), 1u) << "no temporary file is left";

	// Without a dump folder nothing is opened, so nothing is truncated.
	std::ofstream(target) << "earlier statistics";
	folder.setup.dumpFolder.clear();
	EXPECT_TRUE(world.Call("DumpMemStatistics", "").result);
	EXPECT_EQ(ReadFile(target), "earlier statistics");
}

} // namespace LibMemoryTests
