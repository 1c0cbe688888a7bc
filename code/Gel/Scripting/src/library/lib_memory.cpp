// The memory family of the script-function library: the heap later allocations use, named heaps made, removed and
// tested, the memory reports, and the memory-profiling calls (which this engine does not profile: they do nothing).
//
// What the memory manager refuses (a name it does not know, a slot that is taken, a size it will not reserve) the
// function passes on as false with a message; the manager's table is never changed by a refused call. A pop that
// no script push matches is refused, so a script cannot pop a context its caller pushed.
//
// The reports go to dump files in the dump folder the program installs (core/mem_report.h): a dump is written
// whole or not at all, so a failed one never truncates an earlier one.
#include <cstdint>

#include "core/crc.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "core/mem_pool.h"
#include "core/mem_report.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/library/lib_memory.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/mem_report_source.h"
#include "gel/scripting/vm/script_system.h"

namespace Script
{

namespace
{

using namespace Lib;

// Contexts pushed by MemPushContext and not popped yet (main thread only, like every script).
int sScriptContexts = 0;

// The file DumpMemStatistics writes in the dump folder.
constexpr const char* kMemStatisticsDump = "mem_stats_final.txt";

// The current script system's report setup with the script system's own source, so that the library's dumps always
// have the script sections.
Mem::CReportSetup ReportSetup()
{
	Mem::CReportSetup setup = CScriptSystem::Current().Services().reports;
	setup.scriptSource = &ScriptReportSource();
	return setup;
}

void Report(const char* function, const char* why, uint32_t name)
{
	Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "%s refused: %s (name 0x%08X)", function, why, name);
}

// "name" as a string (its checksum), else as a checksum; 0 when missing.
uint32_t HeapNameArgument(const CStruct* params)
{
	const char* text = nullptr;
	if (params != nullptr && params->GetString(LibKey::kName, &text) && text != nullptr)
		return Crc::GenerateChecksumValue(text);
	return ReadChecksum(params, LibKey::kName, 0, ENeed::Required);
}

bool MemPushContext(CStruct* params, CScript*)
{
	Mem::Manager* manager = Mem::Manager::Instance();
	if (manager == nullptr)
	{
		Report("MemPushContext", "there is no memory manager", 0);
		return false;
	}
	if (const std::optional<int32_t> number = UnnamedInteger(params))
	{
		// 0 names the bottom-up heap; other numbers name nothing.
		if (*number != 0)
		{
			Report("MemPushContext", "only the number 0 (the bottom-up heap) names a heap", 0);
			return false;
		}
		if (!Mem::Manager::PushContextHeap(manager->GetHeap(1)))
			return false;
		++sScriptContexts;
		return true;
	}
	const uint32_t name = UnnamedChecksum(params, ENeed::Required).value_or(0);
	Mem::Heap* heap = manager->GetHeapByName(name, true);
	if (heap == nullptr)
	{
		Report("MemPushContext", "no heap of that name", name);
		return false;
	}
	if (!Mem::Manager::PushContextHeap(heap))
		return false;
	++sScriptContexts;
	return true;
}

bool MemPopContext(CStruct*, CScript*)
{
	if (sScriptContexts <= 0)
	{
		Report("MemPopContext", "no context pushed by MemPushContext is left to pop", 0);
		return false;
	}
	if (!Mem::Manager::PopContext())
		return false;
	--sScriptContexts;
	return true;
}

bool MemInitHeap(CStruct* params, CScript*)
{
	const char* name = ReadString(params, LibKey::kName, nullptr, ENeed::Required);
	const int32_t size = ReadInteger(params, LibKey::kSize, 0, ENeed::Required);
	Mem::Manager* manager = Mem::Manager::Instance();
	if (manager == nullptr || name == nullptr || *name == '\0')
	{
		Report("MemInitHeap", manager == nullptr ? "there is no memory manager" : "no heap name", 0);
		return false;
	}
	const uint32_t checksum = Crc::GenerateChecksumValue(name);
	const int slot = manager->FindHeapIndex(checksum);
	if (slot < 0)
	{
		Report("MemInitHeap", "the heap table has no slot of that name", checksum);
		return false;
	}
	if (size <= 0)
	{
		Report("MemInitHeap", "the size is not positive", checksum);
		return false;
	}
	const Mem::HeapTableEntry row{static_cast<uint32_t>(slot), checksum, name, size, 0};
	return manager->CreateHeapFromRow(row);
}

bool MemDeleteHeap(CStruct* params, CScript*)
{
	const uint32_t name = HeapNameArgument(params);
	Mem::Manager* manager = Mem::Manager::Instance();
	if (manager == nullptr || !manager->RemoveHeapByName(name, true))
	{
		Report("MemDeleteHeap", "no heap of that name was removed", name);
		return false;
	}
	return true;
}

bool MemHeapExists(CStruct* params, CScript*)
{
	const uint32_t name = HeapNameArgument(params);
	const Mem::Manager* manager = Mem::Manager::Instance();
	return manager != nullptr && manager->GetHeapByName(name, false) != nullptr;
}

bool InitNetMiscHeap(CStruct*, CScript*)
{
	if (Mem::Manager* manager = Mem::Manager::Instance())
		manager->InitNetMiscHeap();
	return true;
}

bool MemViewToggle(CStruct*, CScript*)
{
	Mem::ToggleMemView();
	return true;
}

// Writes the heap report into a new dump file. "pools" clears the report's sections; the bytes flag may still ask
// for the heap table's unit, which leaves the report with its build line alone. Nothing is written when no section
// is left or the dump cannot be opened (the report says why).
bool DumpHeaps(CStruct* params, CScript*)
{
	uint32_t mask = Mem::CReport::kDefault;
	if (HasFlag(params, LibKey::kPools))
		mask = 0;
	if (HasFlag(params, LibKey::kDumpInBytes))
		mask |= Mem::CReport::kBytes;
	const bool csv = HasFlag(params, LibKey::kCsv);
	if ((mask & 0xFF) != 0)
	{
		const Mem::CReportSetup setup = ReportSetup();
		Mem::CReport report(mask, nullptr, csv, setup);
		if (report.OpenDumpFile())
		{
			report.Run();
			report.CloseDumpFile();
		}
	}
	return true;
}

// Writes the memory statistics to "mem_stats_final.txt" in the dump folder, replacing an earlier file only once the
// whole text is written.
bool DumpMemStatistics(CStruct*, CScript*)
{
	const Mem::CReportSetup setup = ReportSetup();
	Mem::CReport report(0, nullptr, false, setup);
	if (report.OpenDumpFile(kMemStatisticsDump))
	{
		report.RunStatistics();
		report.CloseDumpFile();
	}
	return true;
}

bool GetNumUsedStructs(CStruct*, CScript* script)
{
	const Mem::CPool* pool = CStruct::GetPool(CStruct::GetCurrentPool());
	CResults results(script);
	results.AddInteger(LibKey::kUsed, pool != nullptr ? pool->GetUsedCount() : 0);
	results.AddInteger(LibKey::kTotal, pool != nullptr ? pool->GetBlockCount() : 0);
	results.AddInteger(LibKey::kMax, pool != nullptr ? pool->GetPeakUsedCount() : 0);
	return true;
}

// Memory profiling, heap analysis and the memory displays: this engine keeps no profile and has no display for
// them, so they take their arguments and do nothing.
bool NoProfiling(CStruct*, CScript*) { return true; }

constexpr SFunctionRow kMemoryRows[] = {
    {"MemPushContext", MemPushContext},
    {"MemPopContext", MemPopContext},
    {"MemInitHeap", MemInitHeap},
    {"MemDeleteHeap", MemDeleteHeap},
    {"MemHeapExists", MemHeapExists},
    {"InitNetMiscHeap", InitNetMiscHeap},
    {"SetMemThreadSafe", NoProfiling},
    {"PushMemProfile", NoProfiling},
    {"PopMemProfile", NoProfiling},
    {"AnalyzeHeap", NoProfiling},
    {"PrintMemInfo", NoProfiling},
    {"MemViewToggle", MemViewToggle},
    {"GetNumUsedStructs", GetNumUsedStructs},
    {"DumpHeaps", DumpHeaps},
    {"DumpMemStatistics", DumpMemStatistics},
    {"DisplayFreeMem", NoProfiling},
    {"GetMemProfileSize", NoProfiling},
    {"EnableCompactPoolProfile", NoProfiling},
    {"DisableCompactPoolProfile", NoProfiling},
    {"DumpCompactPoolProfile", NoProfiling},
    {"ClearCompactPoolProfile", NoProfiling},
    {"DumpFragments", NoProfiling},
    {"ToggleMemMetrics", NoProfiling},
};

} // namespace

bool IsMemViewOn() { return Mem::IsMemViewOn(); }

int ScriptPushedContexts() { return sScriptContexts; }

std::span<const SFunctionRow> MemoryFunctionRows() { return kMemoryRows; }

} // namespace Script
