/*
 * Turns the memory manager's live figures into a text or CSV report. Report text passes through
 * Print, which appends it to an in-memory dump while one is open and otherwise hands it to the
 * output callback. Opening a dump settles the path and starts the text, and the file is written
 * only when the dump is closed, by hand or by the destructor. A dump must therefore be opened
 * before Run or RunStatistics for their text to land in it. A missing manager or data source
 * yields zeros or a short notice rather than a failure.
 */
#include "core/mem_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/log.h"
#include "core/mem_manager.h"
#include "host/dump_file.h"

// The program's own bounds, set by the linker.
extern "C" const char __executable_start[];
// These symbols mark places in the image, so only their addresses mean something; RunStatistics
// takes &etext and does not read the char.
extern "C" char etext;
extern "C" char edata;
extern "C" char end;

namespace Mem
{

namespace
{

// The position is the index passed to GetPoolUsage, so reordering the names would print figures
// under the wrong pool.
constexpr const char* kPoolNames[kReportPoolCount] = {
    "CStruct",
    "CComponent",
    "CSymbolTableEntry",
    "CVector",
    "CPair",
    "CArray",
    "CScript",
    "CHashItem",
    "CAnimCachePredictor:",
    "CAnimLookup",
    "sSpawnedPolyDetails",
    "Obj::CEventReceiverList",
};

constexpr const char* kProgramName = "Zub";
// Counters run from 0 to 99, which is what the two digits in the dump file name hold.
constexpr int kDumpCounters = 100;
constexpr size_t kLineBytes = 1024;
constexpr size_t kChecksumUsageBytes = 512;

bool sMemView = false;

// The name is a view that need not end in a null, so its length is passed as the precision of
// %.*s.
void LogRefusal(const char* what, std::string_view name)
{
	Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "%s \"%.*s\" refused: not a plain file name", what,
	          static_cast<int>(name.size()), name.data());
}

// Gives sizes the type %lld expects and lets differences such as the one in Totals go below zero
// instead of wrapping.
long long Signed(size_t value) { return static_cast<long long>(value); }

unsigned long long Address(const void* address) { return reinterpret_cast<uintptr_t>(address); }

} // namespace

std::span<const char* const> GetReportPoolNames() { return kPoolNames; }

// Built on the first call, so static constructors in other files can use it whatever the order
// they run in.
CReportSetup& ReportSetup()
{
	static CReportSetup setup;
	return setup;
}

void SetDumpFolder(std::string_view folder) { ReportSetup().dumpFolder = folder; }

const std::string& GetDumpFolder() { return ReportSetup().dumpFolder; }

bool SetDumpName(std::string_view name) { return ReportSetup().SetDumpName(name); }

// Accepts 1 to 64 letters, digits, '_', '-' and '.', with no leading dot and no "..". For example
// "run_01.txt" passes, while "a/b" fails on the slash. The name is later joined to the dump
// folder, so without a separator it can only name an entry directly inside it.
bool IsDumpBaseName(std::string_view name)
{
	if (name.empty() || name.size() > 64 || name.front() == '.' || name.find("..") != std::string_view::npos)
		return false;
	for (const char c : name)
	{
		// Explicit ranges keep the test independent of the locale, and bytes outside ASCII match
		// none of them.
		const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
		                   c == '-' || c == '.';
		if (!plain)
			return false;
	}
	return true;
}

// An empty name is accepted and returns OpenDumpFile to numbered names. A refused name leaves the
// earlier one in force.
bool CReportSetup::SetDumpName(std::string_view name)
{
	if (!name.empty() && !IsDumpBaseName(name))
	{
		LogRefusal("dump name", name);
		return false;
	}
	m_dumpName = name;
	return true;
}

CReport::CReport(uint32_t flags, ReportOutput output, bool csv, const CReportSetup& setup)
    : m_flags(flags), m_output(std::move(output)), m_csv(csv), m_setup(setup)
{
}

// A dump left open is still written here, but a failed write shows only in the log because the
// result is dropped.
CReport::~CReport()
{
	if (m_dumpOpen)
		CloseDumpFile();
}

void CReport::Print(const char* format, ...)
{
	char line[kLineBytes];
	va_list arguments;
	va_start(arguments, format);
	const int length = std::vsnprintf(line, sizeof line, format, arguments);
	va_end(arguments);
	// A negative length is a formatting error, and the contents of the buffer are then not to be
	// relied on.
	if (length < 0)
		return;
	// vsnprintf returns the length the full text would have had. For 1500 bytes of text the buffer
	// holds 1023 and a null, so the view is cut to 1023 and the rest is lost.
	const std::string_view text(line, std::min(static_cast<size_t>(length), sizeof line - 1));
	// An open dump takes the text alone and the callback sees none of it. With neither a dump nor
	// a callback the text is dropped.
	if (m_dumpOpen)
		m_dump.append(text);
	else if (m_output)
		m_output(text);
}

void CReport::Heading(const char* title) { Print("\n%s\n----------\n\n", title); }

// "CStruct" has 7 characters, so 18 spaces follow its colon and the numbers start after column 26.
// The floor of zero matters because a negative width would be read as left-justified padding. In
// CSV form the name is not quoted, so it must hold no comma.
void CReport::PoolLine(const char* name, int used, int total, int max)
{
	if (m_csv)
	{
		Print("%s,%d,%d,%d\n", name, used, total, max);
		return;
	}
	// The name and its colon, padded to column 26.
	Print("%s:%*s%6d of %6d, max %6d\n", name, std::max(0, 25 - static_cast<int>(std::strlen(name))), "", used, total,
	      max);
}

bool CReport::StartDump(std::string path)
{
	m_dumpPath = std::move(path);
	m_dump.clear();
	// Must be set before the Print below, or the header line would go to the callback instead of
	// the dump.
	m_dumpOpen = true;
	Print("Dumping from elf built on %s at %s\n\n", kDumpBuildDate, kDumpBuildTime);
	return true;
}

// Picks the path for a dump without a given name. A name set in the setup wins and skips the
// numbering, so its file is replaced each time; otherwise the first unused numbered name in the
// folder is taken.
bool CReport::OpenDumpFile()
{
	if (!m_setup.GetDumpName().empty())
		return OpenDumpFile(m_setup.GetDumpName());
	const std::string& folder = m_setup.dumpFolder;
	if (folder.empty() || !Host::MakeFolder(folder.c_str()))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "memory dump refused: %s",
		          folder.empty() ? "no dump folder is installed" : "the dump folder cannot be made");
		return false;
	}
	const Manager* manager = Manager::Instance();
	const Heap* bottomUp = manager != nullptr ? manager->GetHeap(1) : nullptr;
	const long long freeGap = bottomUp != nullptr ? Signed(bottomUp->GetRegion()->MemAvailable()) : 0;
	// The whole file name is tested, free gap and extension included. A file with counter 00 and
	// gap 4096 therefore does not stop a dump with gap 8192 from using 00 as well.
	for (int counter = 0; counter < kDumpCounters; ++counter)
	{
		// The longest name, with a 20-character number for the gap, is well under 96 bytes.
		char name[96];
		std::snprintf(name, sizeof name, "%s_dump_%02d_%lld.%s", kProgramName, counter, freeGap, m_csv ? "csv" : "txt");
		std::string path = folder + "/" + name;
		if (!Host::FileExists(path.c_str()))
			return StartDump(std::move(path));
	}
	Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "memory dump refused: every dump counter is taken");
	return false;
}

// The name is used as given, with no extension added even for CSV.
bool CReport::OpenDumpFile(std::string_view baseName)
{
	if (!IsDumpBaseName(baseName))
	{
		LogRefusal("memory dump", baseName);
		return false;
	}
	const std::string& folder = m_setup.dumpFolder;
	if (folder.empty() || !Host::MakeFolder(folder.c_str()))
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "memory dump refused: %s",
		          folder.empty() ? "no dump folder is installed" : "the dump folder cannot be made");
		return false;
	}
	return StartDump(folder + "/" + std::string(baseName));
}

// Returns false both when no dump was open and when the write failed; only the second case is
// logged.
bool CReport::CloseDumpFile()
{
	if (!m_dumpOpen)
		return false;
	// Cleared whatever the write gives, so the destructor does not try again. After a failed write
	// the text is gone.
	m_dumpOpen = false;
	const bool written = Host::ReplaceFile(m_dumpPath.c_str(), m_dump);
	if (!written)
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "memory dump \"%s\" could not be written",
		          m_dumpPath.c_str());
	m_dump.clear();
	return written;
}

// Sections come out in this fixed order whatever bits are set. The summary and details flags print
// only a heading; the heap listings beneath have flags of their own.
void CReport::Run()
{
	if (m_flags & kCurrentHeap)
		Print(m_csv ? "Current Heap,%s\n\n" : "Current Heap: %s\n\n", Manager::GetCurrentHeapName());
	if (m_flags & kHeapTable)
		HeapTable();
	if (m_flags & kTotals)
		Totals();
	if (m_flags & kPhysicalMemory)
		PhysicalMemory();
	if (m_flags & kPermanentStrings)
		PermanentStrings();
	if (m_flags & kScriptPools)
		ScriptPools();
	if (m_flags & kSummary)
		Heading("Summary");
	if (m_flags & kDetails)
		Heading("Details");
	if (m_flags & kBottomUpHeap)
		HeapListing(1, "BottomUpHeap");
	if (m_flags & kTopDownHeap)
		HeapListing(0, "TopDownHeap");
	if (m_flags & kScriptHeap)
		HeapListing(5, "ScriptHeap");
	if (m_flags & kZoneMap)
		ZoneMap();
	if (m_flags & kChecksumTable)
		ChecksumTable();
}

// CSV rows are in bytes even without kBytes, which affects only the text form. The K form shifts
// right by 10 and so rounds down: 1535 bytes shows as 1K. The gap and low figures belong to the
// region, so heaps that share a region repeat them.
void CReport::HeapLine(const Heap& heap)
{
	const Region* region = heap.GetRegion();
	const long long used = Signed(heap.GetAllocatedBytes());
	const long long frag = Signed(heap.GetFreeListBytes());
	const long long gap = Signed(region->MemAvailable());
	const long long low = Signed(region->MinMemAvailable());
	const long long total = Signed(region->TotalSize());
	const int blocks = static_cast<int>(heap.GetBlockCount());
	const unsigned long long start = Address(region->GetStart());
	const unsigned long long finish = Address(region->GetEnd());
	if (m_csv)
		Print("%s,%lld,%lld,%lld,%lld,%lld,%d,%08llx,%08llx\n", heap.GetName(), used, frag, gap, low, total, blocks,
		      start, finish);
	else if (m_flags & kBytes)
		Print("%23s:%9lld %6lld %8lld %8lld %9lld %6d %08llx %08llx\n", heap.GetName(), used, frag, gap, low, total,
		      blocks, start, finish);
	else
		Print("%23s:%8lldK %5lldK %7lldK %7lldK %8lldK %6d %08llx %08llx\n", heap.GetName(), used >> 10, frag >> 10,
		      gap >> 10, low >> 10, total >> 10, blocks, start, finish);
}

void CReport::HeapTable()
{
	Heading("Heap Table");
	if (m_csv)
		Print("Name,Used,Frag,Free,Min,Total,Blocks\n");
	else
		Print("Name                    Used      Frag   Free     Min      Total     Blocks Start    End     \n"
		      "----------------------- --------- ------ -------- -------- --------- ------ -------- --------\n");
	if (const Manager* manager = Manager::Instance())
	{
		for (const Heap* heap = manager->FirstHeap(); heap != nullptr; heap = manager->NextHeap(heap))
			HeapLine(*heap);
	}
	Print("\n");
}

// Prints one table row for the heap in the given slot, or "no heap" when the manager or the heap
// is absent.
void CReport::HeapListing(uint32_t slot, const char* title)
{
	Heading(title);
	const Manager* manager = Manager::Instance();
	const Heap* heap = manager != nullptr ? manager->GetHeap(slot) : nullptr;
	if (heap == nullptr)
		Print("no heap\n\n");
	else
	{
		HeapLine(*heap);
		Print("\n");
	}
}

void CReport::Totals()
{
	long long used = 0;
	if (const Manager* manager = Manager::Instance())
	{
		for (const Heap* heap = manager->FirstHeap(); heap != nullptr; heap = manager->NextHeap(heap))
			used += Signed(heap->GetAllocatedBytes());
	}
	const Host::PhysicalMemory physical = Host::QueryPhysicalMemory();
	const long long unclaimed = static_cast<long long>(physical.availableBytes);
	// What is neither available nor in allocated heap blocks. With 1000 total, 600 available and
	// 300 used this gives 100; it can go negative if the heaps count more than the system reports
	// as taken.
	const long long heapFree = static_cast<long long>(physical.totalBytes) - unclaimed - used;
	if (m_csv)
		Print("Total Heap Used,%lld\nTotal Heap Free,%lld\nTotal UnClaimed,%lld\n\n", used, heapFree, unclaimed);
	else
		Print("Total Heap Used %lldK Total Heap Free %lldK Total UnClaimed %lldK\n\n", used >> 10, heapFree >> 10,
		      unclaimed >> 10);
}

void CReport::PhysicalMemory()
{
	const Host::PhysicalMemory physical = Host::QueryPhysicalMemory();
	const unsigned long long total = physical.totalBytes;
	const unsigned long long available = physical.availableBytes;
	if (m_csv)
		Print("Physical memory Total,%llu\nPhysical memory Free,%llu\n\n", total, available);
	else
		Print("%4lluk total of physical memory.\n%4lluk free of physical memory.\n\n", total >> 10, available >> 10);
}

void CReport::PermanentStrings()
{
	// These zeros are what gets printed when no script source is installed.
	int used = 0;
	int total = 0;
	if (m_setup.scriptSource != nullptr)
		m_setup.scriptSource->GetPermanentStrings(used, total);
	if (m_csv)
		Print("Permanent Strings Used,%d\nPermanent Strings Total,%d\n\n", used, total);
	else
		Print("Permanent Strings: %5d of %5d\n\n", used, total);
}

void CReport::ScriptPools()
{
	Heading("Script pool usage");
	if (m_csv)
		Print("Pool,Used,Total,Max\n");
	for (int index = 0; index < kReportPoolCount; ++index)
	{
		// A pool whose usage cannot be had is reset and still printed, so the number of rows stays
		// the same from report to report.
		SPoolUsage usage;
		if (m_setup.scriptSource == nullptr || !m_setup.scriptSource->GetPoolUsage(index, usage))
			usage = {};
		PoolLine(kPoolNames[index], usage.used, usage.total, usage.max);
	}
	Print(m_csv ? "\n\n" : "\n(HashItems are init in main, others are in init)\n\n");
}

void CReport::ZoneMap()
{
	// No source and an empty text both end in the "not allocated" notice. Other text goes through
	// "%s" so that a percent sign in it is not taken as a format.
	const std::string text = m_setup.zoneMapSource != nullptr ? m_setup.zoneMapSource->GetZoneMapText() : std::string();
	if (text.empty())
		Print("Zone map not allocated\n");
	else
		Print("%s", text.c_str());
}

void CReport::ChecksumTable()
{
	Heading("ChecksumTableUsage");
	char usage[kChecksumUsageBytes] = {};
	if (m_setup.scriptSource != nullptr)
		m_setup.scriptSource->GetChecksumTableUsage(usage, sizeof usage);
	// Ends the string inside the buffer even if the source filled all 512 bytes.
	usage[sizeof usage - 1] = '\0';
	Print("%s\n", usage[0] != '\0' ? usage : "no checksum-name table");
}

// Prints its own fixed set of figures and ignores both the section flags and the CSV setting.
void CReport::RunStatistics()
{
	Print("Memory statistics\n\n");
	Print("_code_start 0x%llx\n_code_end 0x%llx\n_data_end 0x%llx\n_mem_start 0x%llx\n\n", Address(__executable_start),
	      Address(&etext), Address(&edata), Address(&end));
	const Manager* manager = Manager::Instance();
	// A set, so the gap of a region shared by two heaps counts once. With a gap of 1000 and free
	// lists of 50 and 30, the unused total is 1080 and not 2080.
	std::set<const Region*> regions;
	long long freeListBytes = 0;
	if (manager != nullptr)
	{
		for (const Heap* heap = manager->FirstHeap(); heap != nullptr; heap = manager->NextHeap(heap))
		{
			const Region* region = heap->GetRegion();
			regions.insert(region);
			freeListBytes += Signed(heap->GetFreeListBytes());
			const char* part = heap->GetDirection() == Allocator::kBottomUp ? "bottom-up" : "top-down";
			Print("Heap '%s' (%s) %lld bytes (0x%llx - 0x%llx)\n", heap->GetName(), part, Signed(region->TotalSize()),
			      Address(region->GetStart()), Address(region->GetEnd()));
			Print("    used %lld bytes in %u blocks, free list %lld bytes in %u fragments\n",
			      Signed(heap->GetAllocatedBytes()), heap->GetBlockCount(), Signed(heap->GetFreeListBytes()),
			      heap->GetFreeBlockCount());
		}
	}
	long long gapBytes = 0;
	for (const Region* region : regions)
		gapBytes += Signed(region->MemAvailable());
	Print("\n");
	for (int index = 0; index < kReportPoolCount; ++index)
	{
		SPoolUsage usage;
		if (m_setup.scriptSource == nullptr || !m_setup.scriptSource->GetPoolUsage(index, usage))
			usage = {};
		Print("Pool '%s' %d of %d used, max %d\n", kPoolNames[index], usage.used, usage.total, usage.max);
	}
	const Host::PhysicalMemory physical = Host::QueryPhysicalMemory();
	Print("\nMain RAM: total unused memory: %lld\n\n", gapBytes + freeListBytes);
	Print("Virtual memory: %llu total, %llu free\n", static_cast<unsigned long long>(physical.totalBytes),
	      static_cast<unsigned long long>(physical.availableBytes));
}

void ToggleMemView() { sMemView = !sMemView; }

bool IsMemViewOn() { return sMemView; }

// Slot 0 is the same slot Run lists as the top-down heap, and slot 1 below is the bottom-up one.
// Both give null while there is no manager.
Heap* GetTopDownHeapForDebug()
{
	const Manager* manager = Manager::Instance();
	return manager != nullptr ? manager->GetHeap(0) : nullptr;
}

Heap* GetBottomUpHeapForDebug()
{
	const Manager* manager = Manager::Instance();
	return manager != nullptr ? manager->GetHeap(1) : nullptr;
}

} // namespace Mem
