// The save table of contents and its records.
#include "saves/save_toc.h"
#include "core/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/byte_reader.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/struct_encoding.h"

namespace Mc
{

using namespace Crc::literals;

namespace
{

bool IsWritten(RecordState state) { return state == RecordState::Written || state == RecordState::WrittenReserved; }

// These two states own a file of the type's full fixed size. WrittenReserved is also a written
// state, so both tests are true for it.
bool HoldsSlot(RecordState state) { return state == RecordState::Reserved || state == RecordState::WrittenReserved; }

// Sums everything after the first four bytes, which hold the checksum itself. The span must be
// kTocSize long; ReadToc tests that before calling.
uint32_t TableCrc(std::span<const uint8_t> bytes)
{
	return Crc::ChecksumBytes(bytes.data() + 4, static_cast<int>(kTocSize - 4));
}

// Stores the low byte first to match the reader: 0x1234 becomes 34 12.
void PutU16(uint8_t* at, uint16_t value)
{
	at[0] = static_cast<uint8_t>(value);
	at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

// Rebuilds the table from script data. Fields that an entry lacks keep their defaults, and a later
// entry with the same name replaces an earlier one.
void CFileTypeTable::Build(const Script::CArray* types)
{
	m_types.clear();
	if (types == nullptr || types->GetType() != Script::ESymbolType::Structure)
		return;
	for (uint32_t i = 0; i < types->GetSize(); ++i)
	{
		const Script::CStruct* element = types->GetStructure(i);
		if (element == nullptr)
			continue;
		SFileTypeInfo info;
		int32_t value = 0;
		// A negative size is taken as 0, since the cast to unsigned would make it enormous. A
		// fixed size of 0 later makes encoding fail.
		if (element->GetInteger("fixed_size"_crc, &value))
			info.fixedSize = static_cast<uint32_t>(std::max(value, 0));
		value = 0;
		if (element->GetInteger("version"_crc, &value))
			info.version = static_cast<uint32_t>(value);
		uint32_t flag = 0;
		info.useTempPools = element->GetChecksum("use_temp_pools"_crc, &flag) && flag == "true"_crc;
		flag = 0;
		info.raw = element->GetChecksum("is_binary_file"_crc, &flag) && flag == "true"_crc;
		value = 0;
		if (element->GetInteger(kWriterStepKey, &value))
			info.writerStep = static_cast<uint32_t>(std::max(value, 0));
		uint32_t name = 0;
		element->GetChecksum("name"_crc, &name);
		m_types[name] = info;
	}
}

// The pointer leads into the table and must not be kept across a call to Build.
const SFileTypeInfo* CFileTypeTable::Find(uint32_t type) const
{
	auto found = m_types.find(type);
	return found != m_types.end() ? &found->second : nullptr;
}

// Collects how many slots a kind of folder reserves for each file type, in the order in which
// InitToc hands out records. False means the description is missing or malformed.
bool ReadFolderDescription(const Script::CStruct* descriptions, uint32_t description, std::vector<SReserve>& out)
{
	out.clear();
	Script::CStruct* entry = nullptr;
	Script::CArray* types = nullptr;
	if (descriptions == nullptr || !descriptions->GetStructure(description, &entry) || entry == nullptr ||
	    !entry->GetArray("file_types"_crc, &types) || types == nullptr)
		return false;
	// An array of another type is accepted only when empty, which describes a folder that reserves
	// nothing.
	if (types->GetType() != Script::ESymbolType::Structure)
		return types->GetSize() == 0;
	for (uint32_t i = 0; i < types->GetSize(); ++i)
	{
		const Script::CStruct* element = types->GetStructure(i);
		if (element == nullptr)
			continue;
		SReserve reserve;
		element->GetChecksum("name"_crc, &reserve.fileType);
		element->GetInteger("slots_reserve"_crc, &reserve.slots);
		out.push_back(reserve);
	}
	return true;
}

const char* GetTocErrorName(TocError error)
{
	switch (error)
	{
	case TocError::None:
		return "none";
	case TocError::Missing:
		return "missing";
	case TocError::WrongSize:
		return "wrong size";
	case TocError::BadCrc:
		return "CRC mismatch";
	case TocError::BadRecord:
		return "bad record";
	case TocError::InvalidToc:
		return "invalidtoc";
	}
	return "?";
}

// Checks the size, then the checksum, then each record, and compares with the remembered checksum
// last. The caller's table is written only when all of this passes.
TocError ReadToc(std::span<const uint8_t> bytes, STable& out, uint32_t maxDataSize, const uint32_t* rememberedCrc)
{
	if (bytes.size() != kTocSize)
		return TocError::WrongSize;
	Core::CByteReader reader(bytes);
	STable table;
	table.crc = reader.ReadU32LE();
	if (table.crc != TableCrc(bytes))
		return TocError::BadCrc;
	for (SRecord& record : table.records)
	{
		const uint8_t state = reader.ReadU8();
		// The three bytes after the state are filler, which WriteToc leaves at zero.
		reader.Skip(3);
		record.fileType = reader.ReadU32LE();
		reader.ReadBytes(std::span(reinterpret_cast<uint8_t*>(record.name), kFileNameSize));
		record.version = reader.ReadU16LE();
		record.dataSize = reader.ReadU32LE();
		record.crc = reader.ReadU32LE();
		reader.ReadBytes(record.summary);
		record.time.minute = reader.ReadU8();
		reader.Skip(1);
		record.time.year = reader.ReadU16LE();
		record.time.second = reader.ReadU8();
		record.time.month = reader.ReadU8();
		record.time.day = reader.ReadU8();
		record.time.hour = reader.ReadU8();
		// The state is checked before it is cast to the enum. The name must contain a terminator
		// within its field because it is later used as a C string, and the size limit keeps a bad
		// record from asking for a huge read.
		if (state > static_cast<uint8_t>(RecordState::WrittenReserved) ||
		    std::memchr(record.name, '\0', kFileNameSize) == nullptr || record.dataSize > maxDataSize)
			return TocError::BadRecord;
		record.state = static_cast<RecordState>(state);
	}
	table.folderDescription = reader.ReadU32LE();
	table.reserved = reader.ReadU32LE();
	table.creationStamp = reader.ReadU64LE();
	if (reader.Failed() || reader.Remaining() != 0)
		return TocError::WrongSize;
	// At this point the table is sound in itself, so InvalidToc means that it is a different table
	// from the one remembered, not a damaged one.
	if (rememberedCrc != nullptr && *rememberedCrc != table.crc)
		return TocError::InvalidToc;
	out = table;
	return TocError::None;
}

// Lays out the records at the offsets that ReadToc consumes: the name starts at byte 8 of a
// record, the summary at 36 and the time at 76. A change to either function needs the same change
// in the other.
std::array<uint8_t, kTocSize> WriteToc(STable& table)
{
	std::array<uint8_t, kTocSize> bytes{};
	uint8_t* at = bytes.data() + 4;
	for (const SRecord& record : table.records)
	{
		at[0] = static_cast<uint8_t>(record.state);
		PutU32(at + 4, record.fileType);
		std::memcpy(at + 8, record.name, kFileNameSize);
		PutU16(at + 26, record.version);
		PutU32(at + 28, record.dataSize);
		PutU32(at + 32, record.crc);
		std::memcpy(at + 36, record.summary, kSummarySize);
		at[76] = record.time.minute;
		PutU16(at + 78, record.time.year);
		at[80] = record.time.second;
		at[81] = record.time.month;
		at[82] = record.time.day;
		at[83] = record.time.hour;
		at += kRecordSize;
	}
	PutU32(at, table.folderDescription);
	PutU32(at + 4, table.reserved);
	PutU32(at + 8, static_cast<uint32_t>(table.creationStamp));
	PutU32(at + 12, static_cast<uint32_t>(table.creationStamp >> 32));
	// Computed after all other bytes are in place, and also stored in the caller's table, so the
	// copy in memory carries the checksum that the file has.
	table.crc = TableCrc(bytes);
	PutU32(bytes.data(), table.crc);
	return bytes;
}

// Resets the table and hands out reserved records from index 0. Reserves of 1 slot for type A and
// 2 for type B make record 0 an A and records 1 and 2 B. Slots beyond kRecordCount are left out.
void InitToc(STable& table, uint32_t description, std::span<const SReserve> reserves, uint64_t creationStamp)
{
	table = STable{};
	table.creationStamp = creationStamp;
	table.folderDescription = description;
	int next = 0;
	for (const SReserve& reserve : reserves)
		for (int32_t i = 0; i < reserve.slots && next < kRecordCount; ++i, ++next)
		{
			table.records[static_cast<size_t>(next)].state = RecordState::Reserved;
			table.records[static_cast<size_t>(next)].fileType = reserve.fileType;
		}
}

// Searches twice, so an existing file with this name and type wins even when a free record stands
// before it. The second search picks a place for a new file, if the mode allows one.
int FindRecord(const STable& table, const char* name, uint32_t fileType, int mode)
{
	for (int i = 0; i < kRecordCount; ++i)
	{
		const SRecord& record = table.records[static_cast<size_t>(i)];
		if (IsWritten(record.state) && record.fileType == fileType && name != nullptr &&
		    Text::CompareNoCase(record.name, name) == 0)
			return i;
	}
	const bool takeFree = mode == 1 || mode == 2;
	const bool takeReserved = mode == 3 || mode == 2;
	// The lowest suitable index wins. In mode 2, with record 0 reserved for this type and record 1
	// free, the result is 0; in mode 1 it is 1.
	for (int i = 0; i < kRecordCount; ++i)
	{
		const SRecord& record = table.records[static_cast<size_t>(i)];
		if (takeFree && (record.state == RecordState::Free || record.state == RecordState::FreePlaceholder))
			return i;
		if (takeReserved && record.state == RecordState::Reserved && record.fileType == fileType)
			return i;
	}
	return -1;
}

// A record written under another version of its type is not valid, even if its data is intact.
bool IsRecordValid(const SRecord& record, const CFileTypeTable& types)
{
	const SFileTypeInfo* type = types.Find(record.fileType);
	return IsWritten(record.state) && type != nullptr && record.version == static_cast<uint16_t>(type->version);
}

// Record 7 gives "s007.d". The index is held to the table's range, which also keeps the name
// within the eight characters.
void GetRecordFileName(int index, char (&out)[8])
{
	std::snprintf(out, sizeof out, "s%03d.d", std::clamp(index, 0, kRecordCount - 1));
}

bool SetRecordName(SRecord& record, const char* name)
{
	if (name == nullptr || std::strlen(name) > kMaxFileNameLength)
		return false;
	// The whole field is cleared first, because all of it goes into the table file and its
	// checksum.
	std::memset(record.name, 0, sizeof record.name);
	std::memcpy(record.name, name, std::strlen(name));
	return true;
}

// Encodes into a local buffer first, so a summary that does not fit leaves the record unchanged.
// One that fills the buffer exactly is refused too.
bool EncodeSummary(const Script::CStruct* summary, SRecord& record)
{
	uint8_t bytes[kSummarySize] = {};
	const uint32_t size = Script::WriteStructure(summary, bytes, kSummarySize);
	if (size == 0 || size >= kSummarySize)
		return false;
	std::memset(record.summary, 0, sizeof record.summary);
	std::memcpy(record.summary, bytes, size);
	return true;
}

bool DecodeSummary(const SRecord& record, Script::CStruct* out)
{
	return out != nullptr && Script::ReadStructure(out, record.summary, record.summary + kSummarySize) != nullptr;
}

// Encodes a record in one call, with the same writer and limits that the save manager applies over
// several updates. An empty result means failure.
std::vector<uint8_t> EncodeRecordData(const Script::CStruct* data, const SFileTypeInfo& type)
{
	std::vector<uint8_t> buffer(type.fixedSize);
	if (buffer.empty())
		return {};
	Script::CStructStreamWriter writer;
	writer.InitForStructure(data, buffer.data(), type.fixedSize);
	const uint32_t step = type.writerStep != 0 ? type.writerStep : type.fixedSize;
	while (!writer.IsFinished())
		writer.Write(step);
	const uint32_t size = writer.GetBytesWritten();
	if (writer.IsFailed() || size == 0 || size >= type.fixedSize)
		return {};
	buffer.resize(size);
	return buffer;
}

// Turns encoded data into file contents and completes the record. With a fixed size of 1000 and
// 600 bytes of data, a reserved record gets a 1000-byte file ending in 400 zeros and a free one a
// 600-byte file; dataSize is 600 in both cases.
bool FinishRecordData(SRecord& record, const SFileTypeInfo& type, std::span<const uint8_t> data, const STimeStamp& time,
                      std::vector<uint8_t>& file)
{
	file.clear();
	if (data.empty() || data.size() > UINT32_MAX)
		return false;
	const bool slot = HoldsSlot(record.state);
	if (slot && data.size() > type.fixedSize)
		return false;
	file.assign(data.begin(), data.end());
	if (slot)
		file.resize(type.fixedSize, 0);
	record.state = slot ? RecordState::WrittenReserved : RecordState::Written;
	record.dataSize = static_cast<uint32_t>(data.size());
	// The checksum covers the data without its padding, which is how CheckRecordData and
	// FileMatchesRecord compute it.
	record.crc = Crc::ChecksumBytes(data.data(), static_cast<int>(data.size()));
	record.time = time;
	return true;
}

// Frees a record and makes the zeroed file that takes its place. A reserved slot goes back to
// Reserved and keeps its type and full size; an ordinary written record becomes a FreePlaceholder
// without a type. Other states are refused.
bool MakePlaceholder(SRecord& record, const SFileTypeInfo* type, std::vector<uint8_t>& file)
{
	file.clear();
	if (HoldsSlot(record.state))
	{
		if (type == nullptr)
			return false;
		record.state = RecordState::Reserved;
		file.assign(type->fixedSize, 0);
		return true;
	}
	if (record.state == RecordState::Written)
	{
		record.state = RecordState::FreePlaceholder;
		record.fileType = 0;
		file.assign(kPlaceholderSize, 0);
		return true;
	}
	return false;
}

// Gives the size a record's file must have, in agreement with what FinishRecordData and
// MakePlaceholder produce. A reserved record of unknown type gives 0.
uint32_t GetRecordFileSize(const SRecord& record, const SFileTypeInfo* type)
{
	switch (record.state)
	{
	case RecordState::Free:
		return 0;
	case RecordState::FreePlaceholder:
		return kPlaceholderSize;
	case RecordState::Written:
		return record.dataSize;
	case RecordState::Reserved:
	case RecordState::WrittenReserved:
		return type != nullptr ? type->fixedSize : 0;
	}
	return 0;
}

// Decides whether a file can be loaded. It may be longer than the data, since reserved slots are
// padded, but the record must be valid for the current version of its type.
bool CheckRecordData(const SRecord& record, const CFileTypeTable& types, std::span<const uint8_t> file)
{
	if (!IsRecordValid(record, types) || record.dataSize == 0 || file.size() < record.dataSize)
		return false;
	return Crc::ChecksumBytes(file.data(), static_cast<int>(record.dataSize)) == record.crc;
}

// Stricter on size than CheckRecordData, but it ignores the version: the length must be exact, and
// a file for an unwritten record must be all zeros. A Free record has no file and does not match.
bool FileMatchesRecord(const SRecord& record, const CFileTypeTable& types, std::span<const uint8_t> file)
{
	const SFileTypeInfo* type = types.Find(record.fileType);
	if (record.state == RecordState::Free || file.size() != GetRecordFileSize(record, type))
		return false;
	if (IsWritten(record.state))
		return record.dataSize > 0 && record.dataSize <= file.size() &&
		       Crc::ChecksumBytes(file.data(), static_cast<int>(record.dataSize)) == record.crc;
	return std::all_of(file.begin(), file.end(), [](uint8_t byte) { return byte == 0; });
}

uint64_t GetSpaceForNewFile(const SFileTypeInfo& type) { return uint64_t{type.fixedSize} + kTocSize; }

// Adds up the table, the reserved slots, and the larger of one table and the largest type named.
// Two slots of 1000 and none of a 5000 type need kTocSize + 2000 + the larger of 5000 and
// kTocSize.
uint64_t GetSpaceForNewFolder(std::span<const SReserve> reserves, const CFileTypeTable& types)
{
	uint64_t total = kTocSize;
	uint64_t largest = 0;
	for (const SReserve& reserve : reserves)
	{
		const SFileTypeInfo* type = types.Find(reserve.fileType);
		if (type == nullptr)
			continue;
		// The sign is tested because a negative count would become huge in the unsigned product.
		if (reserve.slots > 0)
			total += uint64_t(reserve.slots) * type->fixedSize;
		largest = std::max<uint64_t>(largest, type->fixedSize);
	}
	return total + std::max<uint64_t>(largest, kTocSize);
}

STimeStamp GetLocalTimeStamp()
{
	const std::time_t now = std::time(nullptr);
	std::tm local{};
	localtime_r(&now, &local);
	STimeStamp stamp;
	stamp.minute = static_cast<uint8_t>(local.tm_min);
	stamp.year = static_cast<uint16_t>(local.tm_year + 1900);
	stamp.second = static_cast<uint8_t>(local.tm_sec);
	// Stored as the C library counts it, from 0 for January, while the year above is stored in
	// full.
	stamp.month = static_cast<uint8_t>(local.tm_mon);
	stamp.day = static_cast<uint8_t>(local.tm_mday);
	stamp.hour = static_cast<uint8_t>(local.tm_hour);
	return stamp;
}

} // namespace Mc
