// The checksum-name table: first text kept, "Unknown" form in rotating buffers, limits, usage report, build text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/crc.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/vm/script_system.h"

namespace ChecksumNamesTests
{

using Script::CChecksumNameTable;

// Tests the table that leads from a checksum back to its text. Init decides whether the table has
// storage; without it adds and lookups miss. Add returns the stored text or null and raises the
// overflow flag when there is no room. FindOrNull reports a miss as null, while Find writes an
// "Unknown" text into one of five shared buffers. The last two tests cover the process-wide table
// and the build text kept by the script system.
struct SMadeTable
{
	CChecksumNameTable table;
	SMadeTable() { table.Init(true); }
};

TEST(ChecksumNames, FirstTextRecordedForAChecksumStays)
{
	SMadeTable made;
	CChecksumNameTable& table = made.table;
	const char* first = table.Add(0xABCD, "first");
	ASSERT_NE(first, nullptr);
	EXPECT_STREQ(first, "first");
	// Returns the pointer already stored and drops the new text, so pointers handed out earlier
	// stay good.
	EXPECT_EQ(table.Add(0xABCD, "second"), first);
	EXPECT_STREQ(table.Find(0xABCD), "first");
	EXPECT_EQ(table.EntryCount(), 1u);
	// Five letters and a terminator. The refused second text used no space.
	EXPECT_EQ(table.TextBytesUsed(), 6u);

	// Checksums sharing a bucket are told apart along the chain.
	ASSERT_NE(table.Add(0x1ABCD, "other"), nullptr);
	EXPECT_STREQ(table.FindOrNull(0xABCD), "first");
	EXPECT_STREQ(table.FindOrNull(0x1ABCD), "other");
	// Shares its low 16 bits with the two recorded checksums, so the search has to walk the chain
	// to its end before it misses.
	EXPECT_EQ(table.FindOrNull(0x2ABCD), nullptr);

	// A null text is refused without counting as overflow, so a null result alone does not mean
	// that the table is full.
	EXPECT_EQ(table.Add(0x55, nullptr), nullptr);
	EXPECT_FALSE(table.Overflowed());
}

TEST(ChecksumNames, UnrecordedNamesUseFiveRotatingBuffers)
{
	SMadeTable made;
	const char* texts[6];
	for (uint32_t i = 0; i < 6; ++i)
	{
		texts[i] = made.table.Find(0x1234 + i);
		// Compared at once, while the buffer still holds this text. The last digit runs from 4 to
		// 9, so no hex letter is needed.
		EXPECT_EQ(std::string(texts[i]), "Unknown(0x0000123" + std::to_string(4 + i) + ")");
	}
	// The sixth miss writes over the first buffer, and texts[0] now reads as the text for 0x1239.
	EXPECT_EQ(texts[5], texts[0]);
	for (int i = 1; i < 5; ++i)
		EXPECT_NE(texts[i], texts[0]);
	EXPECT_STREQ(made.table.Find(0xDEADBEEF), "Unknown(0xdeadbeef)");
}

TEST(ChecksumNames, WithoutExtraMemoryEverythingMisses)
{
	CChecksumNameTable table;
	table.Init(false);
	EXPECT_FALSE(table.Exists());
	EXPECT_EQ(table.Add(0x1234, "name"), nullptr);
	EXPECT_EQ(table.FindOrNull(0x1234), nullptr);
	EXPECT_STREQ(table.Find(0x1234), "Unknown(0x00001234)");
	// A table without storage is not a full one.
	EXPECT_FALSE(table.Overflowed());
	char report[256];
	table.ReportUsage(report, sizeof(report));
	EXPECT_STREQ(report, "total space used by checksum strings: 0/3686400 (0.000000)\n"
	                     "total buckets used: 0/65536 (0.000000)\n"
	                     "total entries used: 0/135000 (0.000000)\n");
}

TEST(ChecksumNames, FullEntryArrayDropsTheName)
{
	SMadeTable made;
	CChecksumNameTable& table = made.table;
	// Records the checksums 1 up to the capacity, all different, since a repeated one would take
	// no new entry.
	for (uint32_t i = 0; i < CChecksumNameTable::kEntryCapacity; ++i)
		ASSERT_NE(table.Add(i + 1, "n"), nullptr) << i;
	// Exactly full is not yet an overflow. The flag rises with the first add that is turned away.
	EXPECT_FALSE(table.Overflowed());
	EXPECT_EQ(table.Add(0xFFFFFFF0u, "late"), nullptr);
	EXPECT_TRUE(table.Overflowed());
	EXPECT_EQ(table.FindOrNull(0xFFFFFFF0u), nullptr);
	EXPECT_STREQ(table.Find(0xFFFFFFF0u), "Unknown(0xfffffff0)");
	// Names recorded before the overflow are still found, and re-adding one still answers its text.
	EXPECT_STREQ(table.Add(7, "x"), "n");
}

TEST(ChecksumNames, TextStoreLimit)
{
	struct SCase
	{
		size_t length;
		bool fits;
	};
	const SCase cases[] = {
	    {CChecksumNameTable::kTextCapacity - 1, true}, // with its terminator it fills the store exactly
	    {CChecksumNameTable::kTextCapacity, false},
	};
	for (const SCase& c : cases)
	{
		// Each case needs a new table, because the first one fills the store.
		SMadeTable made;
		std::string text(c.length, 'a');
		EXPECT_EQ(made.table.Add(1, text.c_str()) != nullptr, c.fits) << c.length;
		EXPECT_EQ(made.table.Overflowed(), !c.fits) << c.length;
		if (c.fits)
		{
			EXPECT_EQ(made.table.Add(2, ""), nullptr); // even an empty text needs its terminator
			EXPECT_TRUE(made.table.Overflowed());
		}
	}
}

TEST(ChecksumNames, UsageReport)
{
	SMadeTable made;
	made.table.Add(0x10001, "ab");
	made.table.Add(0x20001, "c"); // same bucket as the first
	made.table.Add(0x00002, "de");
	char report[256];
	made.table.ReportUsage(report, sizeof(report));
	// The texts take 3 + 2 + 3 = 8 bytes with their terminators. The low 16 bits are 1, 1 and 2,
	// which makes two buckets. The figures in brackets are fractions, not percentages: 2/65536 is
	// 0.000031.
	EXPECT_STREQ(report, "total space used by checksum strings: 8/3686400 (0.000002)\n"
	                     "total buckets used: 2/65536 (0.000031)\n"
	                     "total entries used: 3/135000 (0.000022)\n");

	// A short buffer gets a terminated prefix.
	char small[10];
	// The filler makes a missing terminator show up. Nine characters and the terminator fill the
	// ten bytes.
	std::memset(small, 'x', sizeof(small));
	made.table.ReportUsage(small, sizeof(small));
	EXPECT_STREQ(small, "total spa");
}

TEST(ChecksumNames, ProcessWideTableFollowsTheExtraMemoryFlag)
{
	const uint32_t checksum = Crc::GenerateChecksumValue("ChecksumNamesTestName");
	// The table belongs to the whole process and may exist already, so the state without storage
	// is checked only if it does not.
	if (!Script::ChecksumNames().Exists())
	{
		Script::InitChecksumNameTable(false);
		EXPECT_EQ(Script::AddChecksumName(checksum, "ChecksumNamesTestName"), nullptr);
	}
	Script::InitChecksumNameTable(true);
	EXPECT_STREQ(Script::AddChecksumName(checksum, "ChecksumNamesTestName"), "ChecksumNamesTestName");
	EXPECT_STREQ(Script::FindChecksumNameOrNull(checksum), "ChecksumNamesTestName");
	EXPECT_STREQ(Script::FindChecksumName(checksum), "ChecksumNamesTestName");
	char report[256];
	Script::ReportChecksumNameUsage(report, sizeof(report));
	// Compares just the 38 characters before the numbers, which depend on what else has been
	// recorded.
	EXPECT_EQ(std::strncmp(report, "total space used by checksum strings: ", 38), 0);
}

TEST(VersionString, DefaultsToNoVerAndKeepsACopy)
{
	Script::CScriptSystem system;
	EXPECT_STREQ(system.BuildVersion(), "NoVer");
	char build[] = "143038: Date = Oct 12 2007 Time 15:37:09\n";
	system.SetBuildVersion(build);
	// Changing the caller's buffer afterwards must not reach the stored text.
	build[0] = 'X';
	EXPECT_STREQ(system.BuildVersion(), "143038: Date = Oct 12 2007 Time 15:37:09\n");
	system.SetBuildVersion(nullptr);
	EXPECT_STREQ(system.BuildVersion(), "NoVer");
}

} // namespace ChecksumNamesTests
