// Memory reports: line formats, sections and their sources, the heap table's units and dump files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/debug_hooks.h"
#include "core/mem_manager.h"
#include "core/mem_report.h"
#include "host/dump_file.h"

namespace MemReportTests
{

namespace fs = std::filesystem;

// A report whose lines are collected.
struct SCapture
{
	std::string text;
	// The returned function keeps a pointer to this object, so the capture must stay in place and
	// outlive any report that writes to it.
	Mem::ReportOutput Output()
	{
		return [this](std::string_view line) { text.append(line); };
	}
};

// Newlines are dropped but empty lines are kept, which HeapRows needs to find the end of its
// table. A final newline does not add an empty last line.
std::vector<std::string> Lines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);)
		lines.push_back(line);
	return lines;
}

// Empty fields between separators are kept, but a separator at the very end adds none: "a,,b"
// gives three fields and "a,b," gives two.
std::vector<std::string> Fields(const std::string& line, char separator)
{
	std::vector<std::string> fields;
	std::istringstream stream(line);
	for (std::string field; std::getline(stream, field, separator);)
		fields.push_back(field);
	return fields;
}

// A folder of the test's own under the build tree, emptied first.
fs::path TestFolder(const char* name)
{
	// Each test passes a name of its own, because everything under that folder is removed first. A
	// folder that does not exist yet is not an error for remove_all.
	const fs::path folder = fs::path(ZUB_TEST_TMP_DIR) / name;
	fs::remove_all(folder);
	fs::create_directories(folder);
	return folder;
}

// Read in binary so that line ends compare exactly. A file that cannot be opened reads as an empty
// string, so callers notice it only by comparing contents.
std::string ReadFile(const fs::path& path)
{
	std::ifstream stream(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class CFakeScriptSource final : public Mem::IScriptReportSource
{
public:
	bool GetPoolUsage(int index, Mem::SPoolUsage& out) const override
	{
		// Index 3 plays a pool the source does not know; its row must come out as zeros. The other
		// values follow from the index, so index 4 gives 4, 104 and 14, and a row taken from the
		// wrong pool stands out.
		if (index == 3)
			return false;
		out = {index, 100 + index, 10 + index};
		return true;
	}
	bool GetPermanentStrings(int& used, int& total) const override
	{
		used = 12;
		total = 10000;
		return true;
	}
	void GetChecksumTableUsage(char* buffer, size_t size) const override
	{
		std::snprintf(buffer, size, "names 7 of 9");
	}
};

class CFakeZoneMap final : public Mem::IZoneMapSource
{
public:
	std::string GetZoneMapText() const override { return text; }
	// Empty by default, which the report treats like a missing zone map; the sections test fills
	// it in later to see the text passed through.
	std::string text;
};

// A report setup of the test's own with these sources.
Mem::CReportSetup Sources(const Mem::IScriptReportSource* script, const Mem::IZoneMapSource* zones)
{
	// The setup holds plain pointers to the sources, so they must outlive both it and the reports
	// made from it. Null stands for a source that is not installed.
	Mem::CReportSetup setup;
	setup.scriptSource = script;
	setup.zoneMapSource = zones;
	return setup;
}

TEST(MemReport, LineFormats)
{
	struct Case
	{
		bool csv;
		const char* name;
		int used, total, max;
		const char* expected;
	} const cases[] = {
	    {true, "CStruct", 3, 40, 7, "CStruct,3,40,7\n"},
	    // The name and its colon, then spaces up to column 26.
	    {false, "CStruct", 3, 40, 7, "CStruct:                       3 of     40, max      7\n"},
	    {false, "Obj::CEventReceiverList", 1, 2, 3, "Obj::CEventReceiverList:       1 of      2, max      3\n"},
	};
	for (const Case& c : cases)
	{
		SCapture capture;
		Mem::CReport report(0, capture.Output(), c.csv);
		report.PoolLine(c.name, c.used, c.total, c.max);
		EXPECT_EQ(capture.text, c.expected) << c.name;
		if (!c.csv)
		{
			// The used number is right-aligned in six columns just before " of ", so stepping back
			// six from there gives the start of that field. It must be 26 for short and long names
			// alike.
			EXPECT_EQ(capture.text.find(" of ") - 6, 26u) << c.name;
		}
	}
	SCapture heading;
	Mem::CReport(0, heading.Output(), false).Heading("Heap Table");
	// The underline is as long as the title: ten dashes for the ten characters of "Heap Table".
	EXPECT_EQ(heading.text, "\nHeap Table\n----------\n\n");
}

TEST(MemReport, SectionsFollowTheirFlagsAndSources)
{
	CFakeScriptSource script;
	CFakeZoneMap zones;
	struct Case
	{
		uint32_t flags;
		bool csv;
		bool withSources;
		std::vector<const char*> expected; // in this order
		std::vector<const char*> absent;
	} const cases[] = {
	    {Mem::CReport::kCurrentHeap, true, true, {"Current Heap,"}, {"Heap Table"}},
	    {Mem::CReport::kCurrentHeap, false, true, {"Current Heap: "}, {}},
	    {Mem::CReport::kPermanentStrings,
	     true,
	     true,
	     {"Permanent Strings Used,12\nPermanent Strings Total,10000\n\n"},
	     {}},
	    {Mem::CReport::kPermanentStrings, false, false, {"Permanent Strings:     0 of     0\n\n"}, {}},
	    {Mem::CReport::kScriptPools,
	     true,
	     true,
	     {"Script pool usage", "Pool,Used,Total,Max\n", "CStruct,0,100,10\n", "CPair,4,104,14\n",
	      "Obj::CEventReceiverList,11,111,21\n\n\n"},
	     {"HashItems"}},
	    // A pool the source does not know reports zeros.
	    {Mem::CReport::kScriptPools, true, true, {"CVector,0,0,0\n"}, {}},
	    {Mem::CReport::kScriptPools,
	     false,
	     false,
	     {"CStruct:", "\n(HashItems are init in main, others are in init)\n\n"},
	     {}},
	    {Mem::CReport::kZoneMap, false, false, {"Zone map not allocated\n"}, {}},
	    {Mem::CReport::kChecksumTable, false, true, {"\nChecksumTableUsage\n", "names 7 of 9\n"}, {}},
	    {Mem::CReport::kTotals, true, true, {"Total Heap Used,", "Total Heap Free,", "Total UnClaimed,"}, {}},
	    {Mem::CReport::kPhysicalMemory,
	     false,
	     true,
	     {"k total of physical memory.\n", "k free of physical memory.\n\n"},
	     {}},
	    {Mem::CReport::kSummary | Mem::CReport::kDetails, false, true, {"\nSummary\n", "\nDetails\n"}, {}},
	    {Mem::CReport::kBottomUpHeap | Mem::CReport::kTopDownHeap,
	     true,
	     true,
	     {"BottomUpHeap", "BottomUp,", "TopDownHeap", "Top Down,"},
	     {}},
	    // Every section in table order.
	    {Mem::CReport::kDefault | Mem::CReport::kZoneMap,
	     true,
	     true,
	     {"Current Heap,", "Heap Table", "Total Heap Used,", "Physical memory Total,", "Permanent Strings Used,",
	      "Script pool usage", "Zone map not allocated", "ChecksumTableUsage"},
	     {"\nSummary\n", "\nDetails\n"}},
	    {0, true, true, {}, {"Heap", "Pool", "Zone"}},
	};
	for (const Case& c : cases)
	{
		const Mem::CReportSetup sources = Sources(c.withSources ? &script : nullptr, c.withSources ? &zones : nullptr);
		SCapture capture;
		Mem::CReport(c.flags, capture.Output(), c.csv, sources).Run();
		size_t at = 0;
		for (const char* text : c.expected)
		{
			// Searching from the previous match enforces the order of the expected texts, and a
			// text that appears only earlier counts as missing.
			const size_t found = capture.text.find(text, at);
			ASSERT_NE(found, std::string::npos) << "flags " << std::hex << c.flags << ": \"" << text << "\" in\n"
			                                    << capture.text;
			// Continues from the start of the match, not its end, so neighbouring texts may share
			// a character, such as the newline between two headings.
			at = found;
		}
		for (const char* text : c.absent)
			EXPECT_EQ(capture.text.find(text), std::string::npos) << text;
	}
	// The pools in report order.
	const Mem::CReportSetup sources = Sources(&script, nullptr);
	SCapture pools;
	Mem::CReport(Mem::CReport::kScriptPools, pools.Output(), true, sources).Run();
	std::vector<std::string> names;
	for (const std::string& line : Lines(pools.text))
	{
		// Pool rows are the lines with a comma, apart from the column header; the section title
		// and the blank lines have none.
		if (line.find(',') != std::string::npos && line != "Pool,Used,Total,Max")
			names.push_back(Fields(line, ',')[0]);
	}
	EXPECT_EQ(names, std::vector<std::string>(Mem::GetReportPoolNames().begin(), Mem::GetReportPoolNames().end()));
	EXPECT_EQ(names.size(), 12u);
	// This name carries a colon of its own, which the CSV rows keep as part of the name.
	EXPECT_EQ(names[8], "CAnimCachePredictor:");

	zones.text = "zone 1\n";
	const Mem::CReportSetup withMap = Sources(nullptr, &zones);
	SCapture map;
	Mem::CReport(Mem::CReport::kZoneMap, map.Output(), false, withMap).Run();
	// The comparison is exact: when there is a map, its text is the whole section, with no heading
	// or extra newline added.
	EXPECT_EQ(map.text, "zone 1\n");
}

// The rows of the heap table: the lines between its header and the blank line that ends it.
std::vector<std::string> HeapRows(const std::string& text, const char* header)
{
	std::vector<std::string> rows;
	bool inTable = false;
	for (const std::string& line : Lines(text))
	{
		if (inTable && line.empty())
			break;
		// The underline below the header in the text form is skipped. This check stands before the
		// one that recognizes the header, so the header line itself never counts as a row.
		if (inTable && line.find("-----") != 0)
			rows.push_back(line);
		// Searching backwards from position 0 can match only at the start of the line, so this is
		// a prefix test. If no line matches, the result is empty.
		if (line.rfind(header, 0) == 0)
			inTable = true;
	}
	return rows;
}

TEST(MemReport, HeapTableHasOneRowPerHeapInEveryUnit)
{
	Mem::Manager* manager = Mem::Manager::Instance();
	ASSERT_NE(manager, nullptr);
	constexpr uint32_t kSlot = 97;
	const uint32_t name = Crc::GenerateChecksumValue("report_heap");
	// The slot must be free beforehand, since the test creates its own heap there and removes it
	// again at the end.
	ASSERT_EQ(manager->GetHeap(kSlot), nullptr);
	// The slot's reserved name, given back at the end for the tests that look it up.
	const uint32_t reservedName = manager->GetSlotName(static_cast<int>(kSlot));
	ASSERT_TRUE(manager->SetHeapName(kSlot, name));
	ASSERT_TRUE(manager->CreateHeapFromRow({kSlot, name, "report_heap", 64 * 1024, 0}));
	Mem::Heap* heap = manager->GetHeap(kSlot);
	ASSERT_NE(heap, nullptr);
	void* blocks[3] = {heap->Allocate(3000, false), heap->Allocate(5000, false), heap->Allocate(9000, false)};
	// Freeing the middle block leaves a hole between two live ones, so the heap has two blocks and
	// its free space is split when the report is made.
	heap->Free(blocks[1]);

	SCapture csv;
	Mem::CReport(Mem::CReport::kHeapTable, csv.Output(), true).Run();
	const std::vector<std::string> rows = HeapRows(csv.text, "Name,Used,Frag,Free,Min,Total,Blocks");
	// One row for each heap the manager counts, including the one just created, so a heap left out
	// or listed twice is noticed.
	EXPECT_EQ(static_cast<int>(rows.size()), manager->GetHeapCount());
	std::vector<std::string> ours;
	for (const std::string& row : rows)
	{
		const std::vector<std::string> fields = Fields(row, ',');
		EXPECT_EQ(fields.size(), 9u) << row;
		if (fields[0] == "report_heap")
			ours = fields;
	}
	ASSERT_EQ(ours.size(), 9u);
	// The positions follow the header: field 1 is the used size, field 5 the total, here 64 * 1024
	// = 65536, and field 6 the number of live blocks.
	EXPECT_EQ(ours[1], std::to_string(heap->GetAllocatedBytes()));
	EXPECT_EQ(ours[5], "65536");
	EXPECT_EQ(ours[6], "2");

	// The kilobyte table divides every size by 1024 but not the block count; the byte table keeps them whole.
	SCapture bytes;
	SCapture kilobytes;
	Mem::CReport(Mem::CReport::kHeapTable | Mem::CReport::kBytes, bytes.Output(), false).Run();
	Mem::CReport(Mem::CReport::kHeapTable, kilobytes.Output(), false).Run();
	auto rowOf = [](const std::string& text)
	{
		// The header prefix "Name " ends in a space and so fits only the text form; the CSV header
		// goes on with a comma.
		for (const std::string& row : HeapRows(text, "Name "))
		{
			if (row.find("report_heap:") != std::string::npos)
				return row;
		}
		// If the row is missing, the empty string makes substr(24) below throw std::out_of_range,
		// so the test fails instead of comparing nothing.
		return std::string();
	};
	// The first 24 characters belong to the name column; after them only numbers follow, which the
	// stream can read one by one.
	std::istringstream byteRow(rowOf(bytes.text).substr(24));
	std::istringstream kiloRow(rowOf(kilobytes.text).substr(24));
	for (int column = 0; column < 6; ++column)
	{
		long long whole = 0;
		std::string kilo;
		byteRow >> whole;
		kiloRow >> kilo;
		// The first five columns are sizes and end in K; the sixth is the block count. Division
		// drops the remainder, so 65536 shows as 64K and anything under 1024 as 0K. std::stoll
		// stops reading at the K.
		if (column < 5)
		{
			ASSERT_EQ(kilo.back(), 'K') << column;
			EXPECT_EQ(std::stoll(kilo), whole / 1024) << column;
		}
		else
			EXPECT_EQ(std::stoll(kilo), whole) << "the block count";
	}

	// The remaining blocks are freed before the heap is removed, since its memory goes away with
	// it.
	heap->Free(blocks[0]);
	heap->Free(blocks[2]);
	EXPECT_TRUE(manager->RemoveHeapById(kSlot, true));
	manager->SetHeapName(kSlot, reservedName);
}

TEST(MemReport, DumpNamesArePlainBaseNames)
{
	// The accepted names are made of letters, digits, underscores, dashes and dots. Refused are
	// the empty name, a leading dot, two dots in a row, slashes of either kind, colons and white
	// space. The last two cases mark the length limit: 64 characters pass and 65 do not.
	struct Case
	{
		const char* name;
		bool plain;
	} const cases[] = {
	    {"mem_stats_final.txt", true},
	    {"Zub_dump_00_1024.csv", true},
	    {"heaps-1", true},
	    {"", false},
	    {"..", false},
	    {"../escape.txt", false},
	    {"a..b", false},
	    {".hidden", false},
	    {"dumps/x.txt", false},
	    {"dumps\\x.txt", false},
	    {"/etc/passwd", false},
	    {"c:x.txt", false},
	    {"tab\tname", false},
	    {"space name", false},
	    {"0123456789012345678901234567890123456789012345678901234567890123", true},
	    {"01234567890123456789012345678901234567890123456789012345678901234", false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Mem::IsDumpBaseName(c.name), c.plain) << '"' << c.name << '"';

	// A refused configured name leaves the one before it; a dump with a refused name opens nothing.
	const fs::path folder = TestFolder("names");
	Mem::CReportSetup setup;
	setup.dumpFolder = folder.string();
	EXPECT_TRUE(setup.SetDumpName("configured.txt"));
	EXPECT_FALSE(setup.SetDumpName("../configured.txt"));
	{
		Mem::CReport report(0, nullptr, false, setup);
		ASSERT_TRUE(report.OpenDumpFile());
		EXPECT_EQ(report.GetDumpPath(), (folder / "configured.txt").string());
		// A name passed to OpenDumpFile directly goes through the same check as a configured one,
		// so it cannot lead out of the dump folder either.
		EXPECT_FALSE(report.OpenDumpFile("../outside.txt"));
	}
	EXPECT_TRUE(fs::exists(folder / "configured.txt"));
	// The parent folder is where "../outside.txt" would have landed had the name been joined to
	// the dump folder unchecked.
	EXPECT_FALSE(fs::exists(folder.parent_path() / "outside.txt"));
	// SetDumpName accepts the empty name although IsDumpBaseName refuses it, so a setup can go
	// back to having no configured name.
	EXPECT_TRUE(setup.SetDumpName(""));
	setup.dumpFolder.clear();
	EXPECT_FALSE(Mem::CReport(0, nullptr, false, setup).OpenDumpFile("plain.txt")) << "no dump folder installed";
}

TEST(MemReport, DumpFilesTakeTheNextFreeCounter)
{
	const fs::path folder = TestFolder("counter") / "dumps";
	Mem::CReportSetup setup;
	setup.dumpFolder = folder.string();
	// TestFolder made only the parent; the dump folder itself is created here and must exist
	// before the file below can be opened in it.
	ASSERT_TRUE(Host::MakeFolder(folder.string().c_str()));
	// The name carries heap 1's free gap, which only allocations through the memory manager move: the name is
	// made and the file created without one.
	const long long gap = static_cast<long long>(Mem::Manager::Instance()->GetHeap(1)->GetRegion()->MemAvailable());
	char first[512];
	std::snprintf(first, sizeof first, "%s/Zub_dump_00_%lld.csv", folder.string().c_str(), gap);
	// Occupies the name with counter 00, so the report, which has no configured name, must step on
	// to 01 for the same gap.
	std::FILE* file = std::fopen(first, "wb");
	ASSERT_NE(file, nullptr);
	std::fputs("earlier", file);
	std::fclose(file);
	Mem::CReport report(Mem::CReport::kCurrentHeap, nullptr, true, setup);
	ASSERT_TRUE(report.OpenDumpFile());
	char second[512];
	std::snprintf(second, sizeof second, "%s/Zub_dump_01_%lld.csv", folder.string().c_str(), gap);
	EXPECT_EQ(report.GetDumpPath(), second);
	report.Run();
	EXPECT_TRUE(report.CloseDumpFile());
	// The earlier file still holds its own text, which shows that the taken name was passed over
	// and not opened for writing.
	EXPECT_EQ(ReadFile(first), "earlier");
	const std::string dump = ReadFile(second);
	EXPECT_EQ(dump.rfind("Dumping from elf built on Oct 12 2007 at 15:14:52\n\nCurrent Heap,", 0), 0u) << dump;
	EXPECT_FALSE(report.CloseDumpFile()) << "nothing is open any more";
}

TEST(MemReport, ReplacingAFileIsWholeOrNothing)
{
	const fs::path folder = TestFolder("replace");
	const fs::path target = folder / "dump.txt";
	ASSERT_TRUE(Host::ReplaceFile(target.string().c_str(), "first"));
	// The first call creates the target and this one replaces an existing file, so both situations
	// are covered before the failing ones.
	ASSERT_TRUE(Host::ReplaceFile(target.string().c_str(), "second, longer"));
	EXPECT_EQ(ReadFile(target), "second, longer");
	// A target that cannot be replaced (a folder) and a folder that does not exist fail and leave nothing behind.
	fs::create_directory(folder / "taken");
	EXPECT_FALSE(Host::ReplaceFile((folder / "taken").string().c_str(), "x"));
	EXPECT_FALSE(Host::ReplaceFile((folder / "missing" / "dump.txt").string().c_str(), "x"));
	// Exactly two entries may remain, dump.txt and the folder "taken". A temporary file left by a
	// failed replacement would make it three.
	EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
	EXPECT_EQ(ReadFile(target), "second, longer");
}

TEST(MemReport, StatisticsNameEveryHeapAndTheTotals)
{
	SCapture capture;
	// The flags are 0 here, and the statistics still list everything: RunStatistics does not go by
	// the section flags that Run follows.
	Mem::CReport(0, capture.Output(), false).RunStatistics();
	EXPECT_NE(capture.text.find("_code_start 0x"), std::string::npos);
	EXPECT_NE(capture.text.find("Heap 'BottomUp' (bottom-up) "), std::string::npos);
	EXPECT_NE(capture.text.find("Heap 'Top Down' (top-down) "), std::string::npos);
	EXPECT_NE(capture.text.find("Pool 'CHashItem' "), std::string::npos);
	EXPECT_NE(capture.text.find("Main RAM: total unused memory: "), std::string::npos);
}

TEST(MemDebugHooks, Values)
{
	uint32_t frames[4] = {1, 2, 3, 4};
	// No frames are reported and the array passed in is left as it was, so callers must go by the
	// returned count and not by the contents.
	EXPECT_EQ(Vyn::GetCallStack(4, frames), 0);
	EXPECT_EQ(frames[0], 1u);
	EXPECT_STREQ(Vyn::GetCallStackFrameName(0), "NULL");
	const uint8_t zeros[120] = {};
	EXPECT_EQ(Sys::CallStackChecksum(), Crc::ChecksumBytes(zeros, 120));
	uint8_t buffer[4] = {};
	// The most significant byte goes first, so the buffer becomes 0x12, 0x34, 0x56, 0x78 whatever
	// the byte order of the machine.
	Sys::WriteU32BigEndian(buffer, 0x12345678u);
	EXPECT_EQ(buffer[0], 0x12);
	EXPECT_EQ(buffer[3], 0x78);
	const bool view = Mem::IsMemViewOn();
	Mem::ToggleMemView();
	EXPECT_NE(Mem::IsMemViewOn(), view);
	// The second toggle puts the shared setting back as it was found, so the test works from
	// either starting state and leaves no trace for others.
	Mem::ToggleMemView();
	EXPECT_EQ(Mem::GetTopDownHeapForDebug(), Mem::Manager::Instance()->GetHeap(0));
	EXPECT_EQ(Mem::GetBottomUpHeapForDebug(), Mem::Manager::Instance()->GetHeap(1));
}

} // namespace MemReportTests
