// Memory reports: the state of every heap, the process's physical memory, the
// script pools and a few other tables, as a text table or as comma-separated
// values, handed line by line to an output function or collected into a dump
// file.
//
// The sections that belong to higher layers (script pools, permanent strings,
// the checksum-name table, the package layer's zone map) are read through
// small sources those layers give a report setup (CReportSetup); a section
// whose source is missing says so or reports zeros. Dump files live only in
// the setup's dump folder (the program's is the user's data folder's
// "dumps"): a name given from outside must be a plain base name, and a dump is written whole through a
// temporary file and a rename, so an earlier dump is never truncated by one
// that fails. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace Mem
{

class Heap;

struct SPoolUsage
{
	int used = 0;
	int total = 0;
	int max = 0;
};

// The pools of the script pool section, in report order.
inline constexpr int kReportPoolCount = 12;
std::span<const char* const> GetReportPoolNames();

// Filled by the script system (the entry puts it in the setup).
class IScriptReportSource
{
public:
	virtual ~IScriptReportSource() = default;
	// The current pool of report pool `index`; false when there is none.
	virtual bool GetPoolUsage(int index, SPoolUsage& out) const = 0;
	virtual bool GetPermanentStrings(int& used, int& total) const = 0;
	// The checksum-name table's usage text, terminated within `size` bytes.
	virtual void GetChecksumTableUsage(char* buffer, size_t size) const = 0;
};

// Filled by the package layer's zone maps (the entry puts them in the setup).
class IZoneMapSource
{
public:
	virtual ~IZoneMapSource() = default;
	// The map's text; empty while no map is allocated.
	virtual std::string GetZoneMapText() const = 0;
};

// A plain file name: 1 to 64 characters of letters, digits, '_', '-' and
// '.', not starting with '.', holding no "..".
bool IsDumpBaseName(std::string_view name);

// What a report reads besides the heaps: the higher layers' sources (null:
// none; a source must outlive its place here), the folder dump files go to
// (made when a dump is opened; empty: dumps are refused) and the configured
// dump name. The program has one (ReportSetup), which the layers fill as
// they start; a test makes its own and hands it to its reports.
class CReportSetup
{
public:
	const IScriptReportSource* scriptSource = nullptr;
	const IZoneMapSource* zoneMapSource = nullptr;
	std::string dumpFolder;

	// Refused (false, logged, the old name kept) unless IsDumpBaseName. An
	// empty name clears it.
	bool SetDumpName(std::string_view name);
	const std::string& GetDumpName() const { return m_dumpName; }

private:
	std::string m_dumpName;
};

// The program's setup.
CReportSetup& ReportSetup();

// The program's setup's members, for the layers that fill it.
void SetDumpFolder(std::string_view folder);
const std::string& GetDumpFolder();
bool SetDumpName(std::string_view name);

using ReportOutput = std::function<void(std::string_view text)>;

class CReport
{
public:
	enum : uint32_t
	{
		kHook = 0x1,
		kCurrentHeap = 0x2,
		kHeapTable = 0x4,
		kBytes = 0x8, // the heap table in bytes instead of kilobytes
		kTotals = 0x10,
		kPhysicalMemory = 0x80,
		kPermanentStrings = 0x200,
		kScriptPools = 0x400,
		kSummary = 0x800,
		kDetails = 0x1000,
		kBottomUpHeap = 0x2000,
		kTopDownHeap = 0x4000,
		kScriptHeap = 0x8000,
		kZoneMap = 0x10000,
		kChecksumTable = 0x20000,
		kDefault = 0x207F7,
	};

	// A null output drops every line (until a dump file is opened). The setup
	// outlives the report.
	CReport(uint32_t flags, ReportOutput output, bool csv, const CReportSetup& setup = ReportSetup());
	// Writes an open dump file.
	~CReport();
	CReport(const CReport&) = delete;
	CReport& operator=(const CReport&) = delete;

	void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
	void Heading(const char* title);
	void PoolLine(const char* name, int used, int total, int max);

	// Opens a dump in the dump folder: the configured dump name, else
	// "<program>_dump_<NN>_<free>.<csv|txt>" with the first counter NN whose
	// file does not exist. The dump collects every later line and starts with
	// the build line. False (logged) when there is no dump folder, it cannot
	// be made, or every counter is taken.
	bool OpenDumpFile();
	// The same with the given name, refused unless IsDumpBaseName.
	bool OpenDumpFile(std::string_view baseName);
	// Writes the open dump (whole, or not at all) and closes it; false when
	// none is open or it could not be written.
	bool CloseDumpFile();
	bool IsDumpOpen() const { return m_dumpOpen; }
	// The path of the last dump opened.
	const std::string& GetDumpPath() const { return m_dumpPath; }

	// The sections of the set flags, in flag order.
	void Run();
	// The memory statistics: program bounds, regions and heaps with their
	// parts, the report pools, and the totals for main and virtual memory.
	void RunStatistics();

private:
	void HeapTable();
	void HeapLine(const Heap& heap);
	void HeapListing(uint32_t slot, const char* title);
	void Totals();
	void PhysicalMemory();
	void PermanentStrings();
	void ScriptPools();
	void ZoneMap();
	void ChecksumTable();
	bool StartDump(std::string path);

	uint32_t m_flags;
	ReportOutput m_output;
	bool m_csv;
	const CReportSetup& m_setup;
	bool m_dumpOpen = false;
	std::string m_dump;
	std::string m_dumpPath;
};

// The build line every dump starts with.
inline constexpr const char* kDumpBuildDate = "Oct 12 2007";
inline constexpr const char* kDumpBuildTime = "15:14:52";

// Debug utilities.
void ToggleMemView();
bool IsMemViewOn();
Heap* GetTopDownHeapForDebug();
Heap* GetBottomUpHeapForDebug();

} // namespace Mem
