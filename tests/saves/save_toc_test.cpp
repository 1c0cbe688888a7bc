// The save table and its records: layout, refusals, reserves, finding,
// record files and placeholders, summaries, and space counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/struct_encoding.h"
#include "saves/save_toc.h"

namespace SaveTocTests
{

using Bytes = std::vector<uint8_t>;

// The repeated bytes of the type keys read the same in either byte order, so the layout test takes
// its byte-order evidence from the size, checksum and stamp fields instead.
constexpr uint32_t kTypeA = 0xA0A0A0A0;
constexpr uint32_t kTypeB = 0xB0B0B0B0;
constexpr uint32_t kTypeV = 0x5A5A5A5A; // variable size

// The first number of a row is the size that limits and pads a record file, the second the version
// a record must carry to stay valid. The space counts at the end rely on kTypeA's 4096 lying below
// the table's 15,224 bytes and kTypeB's 20000 above them.
Mc::CFileTypeTable Types()
{
	Mc::CFileTypeTable types;
	types.Add(kTypeA, {4096, 2, false, false, 256});
	types.Add(kTypeB, {20000, 1, false, true, 0});
	types.Add(kTypeV, {8192, 7, false, false, 512});
	return types;
}

Mc::STable SampleTable()
{
	Mc::STable table;
	const Mc::SReserve reserves[] = {{kTypeA, 2}, {kTypeB, 1}};
	// InitToc has to come before the record is filled, because it resets the records. The reserves
	// take records 0 to 2, so record 5 is still free for the sample.
	Mc::InitToc(table, 0x12345678, reserves, 0x0102030405060708ull);
	Mc::SRecord& record = table.records[5];
	record.state = Mc::RecordState::Written;
	record.fileType = kTypeV;
	Mc::SetRecordName(record, "Career");
	record.version = 7;
	record.dataSize = 300;
	record.crc = 0xCAFEF00D;
	record.summary[0] = 0x01;
	// The values differ from one another, so two swapped time fields would show up in the byte
	// checks.
	record.time = {59, 2026, 30, 11, 31, 23};
	table.reserved = 0xDEADBEEF;
	return table;
}

TEST(SaveToc, LayoutAndRoundTrip)
{
	Mc::STable table = SampleTable();
	// WriteToc also stores the checksum it computes in table.crc; the checks here and in Refusals
	// read it from there after the write.
	const auto bytes = Mc::WriteToc(table);
	// 4 bytes of checksum, 181 records of 84 bytes and 16 closing bytes: 4 + 15204 + 16 = 15224.
	ASSERT_EQ(bytes.size(), 15224u);
	// The checksum covers what follows its own 4 bytes, so 15224 - 4 = 15220 bytes.
	EXPECT_EQ(table.crc, Crc::ChecksumBytes(bytes.data() + 4, 15220));
	EXPECT_EQ(bytes[0], static_cast<uint8_t>(table.crc));
	// Record 5 at 4 + 5 * 84.
	const uint8_t* record = bytes.data() + 4 + 5 * 84;
	EXPECT_EQ(record[0], 3);
	EXPECT_EQ(record[4], 0x5A);
	EXPECT_STREQ(reinterpret_cast<const char*>(record + 8), "Career");
	EXPECT_EQ(record[26], 7);
	// 300 is 0x012C, stored as 0x2C at offset 28 and 0x01 at offset 29.
	EXPECT_EQ(record[28] | record[29] << 8, 300);
	EXPECT_EQ(record[32], 0x0D);
	// The 40 summary bytes start at 36, after the record's checksum, which puts the time at 36 +
	// 40 = 76.
	EXPECT_EQ(record[76], 59);
	EXPECT_EQ(record[78] | record[79] << 8, 2026);
	EXPECT_EQ(record[80], 30);
	EXPECT_EQ(record[81], 11);
	EXPECT_EQ(record[82], 31);
	EXPECT_EQ(record[83], 23);
	// The records end at 4 + 181 * 84 = 15208. The folder description, the reserved word and the
	// 8-byte stamp follow.
	EXPECT_EQ(bytes[15208], 0x78);
	EXPECT_EQ(bytes[15212], 0xEF);
	EXPECT_EQ(bytes[15216], 0x08) << "creation stamp, low word first";
	EXPECT_EQ(bytes[15223], 0x01);

	Mc::STable back;
	ASSERT_EQ(Mc::ReadToc(bytes, back, 1 << 20), Mc::TocError::None);
	EXPECT_EQ(back.reserved, 0xDEADBEEFu) << "kept as read";
	EXPECT_EQ(back.creationStamp, 0x0102030405060708ull);
	EXPECT_STREQ(back.records[5].name, "Career");
	// Writing the table that was read must give identical bytes, which also covers the fields not
	// compared one by one.
	EXPECT_EQ(Mc::WriteToc(back), bytes);
}

TEST(SaveToc, Refusals)
{
	Mc::STable table = SampleTable();
	const auto good = Mc::WriteToc(table);
	// Recomputes the checksum after an edit. Without it the damaged records would be reported as
	// BadCrc and the record checks would not be reached.
	auto resealed = [](Bytes bytes)
	{
		const uint32_t crc = Crc::ChecksumBytes(bytes.data() + 4, 15220);
		std::memcpy(bytes.data(), &crc, 4);
		return bytes;
	};
	Bytes nameUnterminated(good.begin(), good.end());
	// Fills the whole 18-byte name field of record 5, leaving no zero byte to end the name.
	std::memset(nameUnterminated.data() + 4 + 5 * 84 + 8, 'x', 18);
	Bytes badState(good.begin(), good.end());
	badState[4 + 7 * 84] = 5;
	Bytes hugeSize(good.begin(), good.end());
	// Offset 31 is the high byte of the data size, so 300 becomes 0x7F00012C, far above the limit
	// of 1 << 20 passed to ReadToc.
	hugeSize[4 + 5 * 84 + 31] = 0x7F;
	const struct
	{
		const char* what;
		Bytes bytes;
		Mc::TocError error;
	} cases[] = {
	    {"15,223 bytes", Bytes(good.begin(), good.end() - 1), Mc::TocError::WrongSize},
	    {"15,225 bytes",
	     [&]
	     {
		     Bytes b(good.begin(), good.end());
		     b.push_back(0);
		     return b;
	     }(),
	     Mc::TocError::WrongSize},
	    {"empty", Bytes(), Mc::TocError::WrongSize},
	    {"a record byte changed",
	     [&]
	     {
		     Bytes b(good.begin(), good.end());
		     b[1000] ^= 1;
		     return b;
	     }(),
	     Mc::TocError::BadCrc},
	    {"the stored CRC changed",
	     [&]
	     {
		     Bytes b(good.begin(), good.end());
		     b[0] ^= 1;
		     return b;
	     }(),
	     Mc::TocError::BadCrc},
	    {"a name without terminator", resealed(nameUnterminated), Mc::TocError::BadRecord},
	    {"state 5", resealed(badState), Mc::TocError::BadRecord},
	    {"a data size past the limit", resealed(hugeSize), Mc::TocError::BadRecord},
	};
	for (const auto& c : cases)
	{
		Mc::STable out;
		// A marker that a refused read must leave alone; the sample bytes hold 0xDEADBEEF in this
		// field, so a partial copy would be noticed.
		out.reserved = 42;
		EXPECT_EQ(Mc::ReadToc(c.bytes, out, 1 << 20), c.error) << c.what;
		EXPECT_EQ(out.reserved, 42u) << c.what << ": nothing taken";
	}
	Mc::STable out;
	// The bytes are intact and their own checksum matches, but it differs from the one the caller
	// remembers. That gives InvalidToc rather than BadCrc.
	const uint32_t remembered = table.crc ^ 1;
	EXPECT_EQ(Mc::ReadToc(good, out, 1 << 20, &remembered), Mc::TocError::InvalidToc);
	EXPECT_EQ(Mc::ReadToc(good, out, 1 << 20, &table.crc), Mc::TocError::None);
}

TEST(SaveToc, ReserveLayout)
{
	const struct
	{
		const char* what;
		std::vector<Mc::SReserve> reserves;
		std::vector<uint32_t> types; // the first records' types; the rest free
	} cases[] = {
	    {"A twice, B once", {{kTypeA, 2}, {kTypeB, 1}}, {kTypeA, kTypeA, kTypeB}},
	    {"zero and negative counts add none", {{kTypeA, 0}, {kTypeB, -3}, {kTypeA, 1}}, {kTypeA}},
	    {"nothing", {}, {}},
	};
	for (const auto& c : cases)
	{
		Mc::STable table;
		// Left over from earlier use: InitToc must free it, since none of the cases reserves as
		// far as record 100.
		table.records[100].state = Mc::RecordState::Written;
		Mc::InitToc(table, 9, c.reserves, 77);
		EXPECT_EQ(table.folderDescription, 9u);
		EXPECT_EQ(table.creationStamp, 77u);
		for (size_t i = 0; i < Mc::kRecordCount; ++i)
		{
			const Mc::SRecord& record = table.records[i];
			if (i < c.types.size())
			{
				EXPECT_EQ(record.state, Mc::RecordState::Reserved) << c.what << " " << i;
				EXPECT_EQ(record.fileType, c.types[i]) << c.what << " " << i;
			}
			else
				EXPECT_EQ(record.state, Mc::RecordState::Free) << c.what << " " << i;
		}
	}
	Mc::STable table;
	// 150 + 100 exceeds the 181 records. kTypeA takes 0 to 149 and kTypeB gets the remaining 31,
	// 150 to 180.
	const Mc::SReserve tooMany[] = {{kTypeA, 150}, {kTypeB, 100}};
	Mc::InitToc(table, 1, tooMany, 0);
	EXPECT_EQ(table.records[149].fileType, kTypeA);
	EXPECT_EQ(table.records[180].fileType, kTypeB) << "reserving stops at the last record";
}

TEST(SaveToc, FindRecord)
{
	Mc::STable table;
	const Mc::SReserve reserves[] = {{kTypeA, 2}};
	Mc::InitToc(table, 1, reserves, 0);
	// Record 0 stays reserved, record 1 is a written reserve that keeps kTypeA, record 2 is a
	// placeholder and the rest are free.
	table.records[1].state = Mc::RecordState::WrittenReserved;
	Mc::SetRecordName(table.records[1], "Band1");
	table.records[2].state = Mc::RecordState::FreePlaceholder;
	const struct
	{
		const char* name;
		uint32_t type;
		int mode;
		int found;
	} cases[] = {
	    {"band1", kTypeA, 0, 1}, // a written record of that name, whatever the mode
	    {"BAND1", kTypeA, 1, 1},  {"Band1", kTypeB, 0, -1},
	    {"other", kTypeA, 0, -1}, {"other", kTypeA, 1, 2}, // free or placeholder
	    {"other", kTypeA, 3, 0},                           // reserved of the type
	    {"other", kTypeB, 3, -1}, {"other", kTypeA, 2, 0},
	    {"other", kTypeB, 2, 2},  {"other", kTypeA, 9, -1},
	};
	// Name and type must both match, with case ignored in the name. Failing that, mode 0 finds
	// nothing, mode 1 takes a free record, mode 3 a reserved one of the type, and mode 2 tries
	// reserved before free: 0 for kTypeA, but 2 for kTypeB.
	for (const auto& c : cases)
		EXPECT_EQ(Mc::FindRecord(table, c.name, c.type, c.mode), c.found) << c.name << " mode " << c.mode;
}

TEST(SaveToc, RecordFilesAndPlaceholders)
{
	const Mc::CFileTypeTable types = Types();
	const Mc::SFileTypeInfo& a = *types.Find(kTypeA);
	const Mc::STimeStamp time{1, 2027, 2, 3, 4, 5};
	const Bytes data(100, 0xAB);

	// A reserved slot written with 100 bytes: the full fixed size, zeros after.
	Mc::SRecord slot;
	slot.state = Mc::RecordState::Reserved;
	slot.fileType = kTypeA;
	slot.version = 2;
	Bytes file;
	ASSERT_TRUE(Mc::FinishRecordData(slot, a, data, time, file));
	EXPECT_EQ(slot.state, Mc::RecordState::WrittenReserved);
	ASSERT_EQ(file.size(), 4096u);
	EXPECT_TRUE(std::all_of(file.begin() + 100, file.end(), [](uint8_t b) { return b == 0; }));
	EXPECT_EQ(slot.dataSize, 100u);
	// The checksum covers the 100 data bytes without the zero padding.
	EXPECT_EQ(slot.crc, Crc::ChecksumBytes(data.data(), 100));
	EXPECT_EQ(slot.time.year, 2027);
	EXPECT_TRUE(Mc::CheckRecordData(slot, types, file));
	EXPECT_TRUE(Mc::FileMatchesRecord(slot, types, file));
	Bytes flipped = file;
	flipped[50] ^= 1;
	EXPECT_FALSE(Mc::CheckRecordData(slot, types, flipped));
	// One byte fewer than the record's dataSize of 100, so the data cannot be complete.
	EXPECT_FALSE(Mc::CheckRecordData(slot, types, Bytes(file.begin(), file.begin() + 99))) << "short file";

	// Too large for the slot: refused, record unchanged.
	Mc::SRecord before = slot;
	EXPECT_FALSE(Mc::FinishRecordData(slot, a, Bytes(4097, 1), time, file));
	EXPECT_EQ(slot.dataSize, before.dataSize);
	EXPECT_FALSE(Mc::FinishRecordData(slot, a, Bytes(), time, file));

	// A new version of the type makes the record invalid.
	Mc::CFileTypeTable newer = types;
	// Adding a type that is already in the table replaces its row, here raising the version from 2
	// to 3 while the record still carries 2.
	newer.Add(kTypeA, {4096, 3, false, false, 256});
	EXPECT_FALSE(Mc::IsRecordValid(slot, newer));
	EXPECT_FALSE(Mc::CheckRecordData(slot, newer, file));

	// A free record becomes written with its own size.
	Mc::SRecord loose;
	loose.fileType = kTypeV;
	ASSERT_TRUE(Mc::FinishRecordData(loose, *types.Find(kTypeV), data, time, file));
	EXPECT_EQ(loose.state, Mc::RecordState::Written);
	// Unlike the reserved slot, a loose record's file gets no padding: 100 bytes in, 100 bytes
	// out.
	EXPECT_EQ(file, data);

	// Placeholders: 3 becomes 1 with 1,024 zeros; 4 becomes 2 with the fixed size.
	ASSERT_TRUE(Mc::MakePlaceholder(loose, types.Find(kTypeV), file));
	EXPECT_EQ(loose.state, Mc::RecordState::FreePlaceholder);
	EXPECT_EQ(loose.fileType, 0u);
	EXPECT_EQ(file, Bytes(1024, 0));
	EXPECT_TRUE(Mc::FileMatchesRecord(loose, types, file));
	ASSERT_TRUE(Mc::MakePlaceholder(slot, &a, file));
	EXPECT_EQ(slot.state, Mc::RecordState::Reserved);
	EXPECT_EQ(file, Bytes(4096, 0));
	Mc::SRecord free;
	// A record that is already free has nothing to turn into a placeholder. The file still holds
	// 4096 zeros from the call before, so the next check shows that a refusal empties it.
	EXPECT_FALSE(Mc::MakePlaceholder(free, nullptr, file));
	EXPECT_TRUE(file.empty());
}

TEST(SaveToc, NamesAndSummaries)
{
	Mc::SRecord record;
	// 17 characters and the terminator fill the 18-byte field exactly; 18 characters would leave
	// no room for it.
	EXPECT_TRUE(Mc::SetRecordName(record, std::string(17, 'n').c_str()));
	EXPECT_FALSE(Mc::SetRecordName(record, std::string(18, 'm').c_str()));
	EXPECT_EQ(std::string(record.name), std::string(17, 'n')) << "unchanged by the refused name";

	// Six characters and the terminator need 7 bytes. The index is padded to three digits, enough
	// for the last record, 180.
	char name[8];
	Mc::GetRecordFileName(7, name);
	EXPECT_STREQ(name, "s007.d");
	Mc::GetRecordFileName(180, name);
	EXPECT_STREQ(name, "s180.d");

	// A string whose structure encodes to exactly 40 bytes is refused; one
	// byte less fits and decodes within the 40 bytes.
	const uint32_t key = Crc::NameChecksum("title");
	// The length is searched for rather than written down, so the test does not depend on how many
	// bytes the encoding adds to the text.
	int fortyAt = -1;
	for (int length = 1; length < 40 && fortyAt < 0; ++length)
	{
		Script::CStruct summary;
		summary.AddString(key, std::string(static_cast<size_t>(length), 't').c_str());
		if (Script::GetEncodedSize(&summary, 64) == 40)
			fortyAt = length;
	}
	// Above 1, so that the string one character shorter is not empty.
	ASSERT_GT(fortyAt, 1);
	Script::CStruct exact;
	exact.AddString(key, std::string(static_cast<size_t>(fortyAt), 't').c_str());
	EXPECT_FALSE(Mc::EncodeSummary(&exact, record));
	Script::CStruct fits;
	fits.AddString(key, std::string(static_cast<size_t>(fortyAt - 1), 't').c_str());
	ASSERT_TRUE(Mc::EncodeSummary(&fits, record));
	EXPECT_EQ(record.summary[39], 0);
	Script::CStruct back;
	ASSERT_TRUE(Mc::DecodeSummary(record, &back));
	const char* text = nullptr;
	ASSERT_TRUE(back.GetString(key, &text));
	EXPECT_EQ(std::string(text), std::string(static_cast<size_t>(fortyAt - 1), 't'));

	// A summary without its end within the 40 bytes is refused.
	std::memset(record.summary, 0x03, sizeof record.summary);
	EXPECT_FALSE(Mc::DecodeSummary(record, &back));
}

TEST(SaveToc, EncodedRecordDataAndSpace)
{
	const Mc::CFileTypeTable types = Types();
	Script::CStruct data;
	data.AddInteger(Crc::NameChecksum("score"), 123456);
	data.AddString(Crc::NameChecksum("band"), "The Testers");
	const Bytes encoded = Mc::EncodeRecordData(&data, *types.Find(kTypeA));
	ASSERT_FALSE(encoded.empty());
	Bytes oneShot(4096);
	// WriteStructure returns the number of bytes written, which trims the buffer to the encoding.
	oneShot.resize(Script::WriteStructure(&data, oneShot.data(), 4096));
	EXPECT_EQ(encoded, oneShot);
	// The fixed size is set to exactly the encoded length, and that is already refused.
	EXPECT_TRUE(Mc::EncodeRecordData(&data, {static_cast<uint32_t>(encoded.size()), 1, false, false, 4}).empty())
	    << "the size must stay below the fixed size";

	EXPECT_EQ(Mc::GetSpaceForNewFile(*types.Find(kTypeA)), 4096u + 15224u);
	const Mc::SReserve reserves[] = {{kTypeA, 2}, {kTypeB, 1}, {kTypeV, 0}};
	// Two of kTypeA and one of kTypeB are counted, kTypeV with count 0 is not. The second 20000 is
	// extra room for the largest file, as it exceeds the table's 15224.
	EXPECT_EQ(Mc::GetSpaceForNewFolder(reserves, types), 15224u + 2 * 4096u + 20000u + 20000u);
	const Mc::SReserve small[] = {{kTypeA, 1}};
	EXPECT_EQ(Mc::GetSpaceForNewFolder(small, types), 15224u + 4096u + 15224u) << "the table size when larger";
}

} // namespace SaveTocTests
