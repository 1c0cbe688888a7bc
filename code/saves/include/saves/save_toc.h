// Save folders in the memory-card model: a fixed table of contents,
// "toc.dat" (15,224 bytes, little-endian: the CRC of bytes 4 on, 181
// records of 84 bytes, the folder description, a reserved word and the
// creation stamp), and one data file per record, "s%03d.d". This file holds
// the table and record rules: layout, reading with its checks, building a
// new table, finding records, making record files and checking them. The
// file-type table ("memcard_file_types") and folder descriptions
// ("memcard_folder_desc") come from scripts.
//
// Every reader here takes bytes from disk as untrusted: a refused table or
// record is an error value, never an assert. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "gel/scripting/values/script_fwd.h"

namespace Mc
{

inline constexpr size_t kTocSize = 15224;
inline constexpr size_t kRecordSize = 84;
inline constexpr int kRecordCount = 181;
inline constexpr size_t kSummarySize = 40;
inline constexpr size_t kFileNameSize = 18;
inline constexpr size_t kMaxFileNameLength = kFileNameSize - 1;
inline constexpr size_t kMaxFolderNameLength = 17;
inline constexpr uint32_t kPlaceholderSize = 1024;
inline constexpr const char* kTocName = "toc.dat";
// The writer-step key of a file type.
inline constexpr uint32_t kWriterStepKey = 0x06C39567;

enum class RecordState : uint8_t
{
	Free = 0,
	FreePlaceholder = 1, // its file replaced by 1,024 zero bytes
	Reserved = 2,        // a reserved slot of a fixed-size type, not yet written
	Written = 3,         // written, variable size
	WrittenReserved = 4, // written into a reserved slot (fixed size)
};

struct STimeStamp
{
	uint8_t minute = 0;
	uint16_t year = 0;
	uint8_t second = 0;
	uint8_t month = 0; // from 0
	uint8_t day = 0;
	uint8_t hour = 0;
};

struct SRecord
{
	RecordState state = RecordState::Free;
	uint32_t fileType = 0;
	char name[kFileNameSize] = {};
	uint16_t version = 0;
	uint32_t dataSize = 0;
	uint32_t crc = 0;
	uint8_t summary[kSummarySize] = {};
	STimeStamp time;
};

struct STable
{
	uint32_t crc = 0;
	std::array<SRecord, kRecordCount> records{};
	uint32_t folderDescription = 0;
	uint32_t reserved = 0;
	uint64_t creationStamp = 0;
};

struct SFileTypeInfo
{
	uint32_t fixedSize = 0;
	uint32_t version = 0; // low 16 bits used
	bool useTempPools = false;
	bool raw = false;
	uint32_t writerStep = 0;
};

// The file types by name checksum.
class CFileTypeTable
{
public:
	// Rebuilds from the "memcard_file_types" array; elements that are not
	// structures are skipped. Absent integers count as 0.
	void Build(const Script::CArray* types);
	void Add(uint32_t type, const SFileTypeInfo& info) { m_types[type] = info; }
	const SFileTypeInfo* Find(uint32_t type) const;
	size_t GetCount() const { return m_types.size(); }

private:
	std::unordered_map<uint32_t, SFileTypeInfo> m_types;
};

// One "file_types" element of a folder description.
struct SReserve
{
	uint32_t fileType = 0;
	int32_t slots = 0;
};

// The "file_types" of description `description` in "memcard_folder_desc";
// false when the description or its array is missing.
bool ReadFolderDescription(const Script::CStruct* descriptions, uint32_t description, std::vector<SReserve>& out);

enum class TocError : uint8_t
{
	None,
	Missing,    // no "toc.dat" could be opened
	WrongSize,  // not exactly 15,224 bytes
	BadCrc,     // the stored CRC does not match the bytes
	BadRecord,  // a record breaks the layout (state, name, size)
	InvalidToc, // sound, but not the table remembered for the folder
};

const char* GetTocErrorName(TocError error);

// Reads a table. Beyond size and CRC every record must have a state of 0 to
// 4, a name terminated within its 18 bytes, and a data size no larger than
// `maxDataSize` (the largest file a record may have). With `rememberedCrc`
// the CRC must also equal it. `out` is written only when the table is
// taken.
TocError ReadToc(std::span<const uint8_t> bytes, STable& out, uint32_t maxDataSize,
                 const uint32_t* rememberedCrc = nullptr);
// Stores the CRC of bytes 4 on into the table and returns its bytes.
std::array<uint8_t, kTocSize> WriteToc(STable& table);

// A new table: the stamp and description set, every record free, then the
// reserves in order from record 0 (counts of 0 or less add none; reserving
// stops at the last record).
void InitToc(STable& table, uint32_t description, std::span<const SReserve> reserves, uint64_t creationStamp);

// The record for a name and type: a written one of that name (ASCII case
// ignored) first, else by mode 1 a free one, 3 a reserved one of the type,
// 2 either (the first in table order); -1 when none.
int FindRecord(const STable& table, const char* name, uint32_t fileType, int mode);

// Written (state 3 or 4) with the current version of its type.
bool IsRecordValid(const SRecord& record, const CFileTypeTable& types);

// The data file name of record `index`: "s%03d.d".
void GetRecordFileName(int index, char (&out)[8]);

// False (record unchanged) for a name longer than 17 characters.
bool SetRecordName(SRecord& record, const char* name);

// Encodes the summary into the record's 40 bytes; fails when it does not
// encode, or encodes to 40 bytes or more (the last byte stays zero).
bool EncodeSummary(const Script::CStruct* summary, SRecord& record);
// Decodes the summary, never reading past its 40 bytes.
bool DecodeSummary(const SRecord& record, Script::CStruct* out);

// Encodes a structure for a non-raw type into a buffer of the type's fixed
// size with the stream writer, `writerStep` bytes a step; the encoded size
// must be above 0 and below the fixed size. Empty when it fails.
std::vector<uint8_t> EncodeRecordData(const Script::CStruct* data, const SFileTypeInfo& type);

// Finishes a record write with `data` (the encoded or raw bytes): sets the
// data size, CRC, time and state (2 or 4 become 4, anything else 3) and
// makes the file's bytes (the fixed size with zeros after the data for
// state 4). False when the data are empty, or too large for a reserved
// slot; the record is then unchanged.
bool FinishRecordData(SRecord& record, const SFileTypeInfo& type, std::span<const uint8_t> data, const STimeStamp& time,
                      std::vector<uint8_t>& file);

// Turns the record into a placeholder and makes its file: 2 or 4 become 2
// with a zeroed file of the fixed size; 3 becomes 1 (type 0) with 1,024
// zero bytes. Other states are left alone (false, no file).
bool MakePlaceholder(SRecord& record, const SFileTypeInfo* type, std::vector<uint8_t>& file);

// The size the record's file must have: the fixed size for states 2 and 4,
// the data size for 3, 1,024 for 1, 0 for 0 (no file).
uint32_t GetRecordFileSize(const SRecord& record, const SFileTypeInfo* type);

// A record's file as read: long enough for the record, CRC of the data
// matching, and the record valid. The data are the first data-size bytes.
bool CheckRecordData(const SRecord& record, const CFileTypeTable& types, std::span<const uint8_t> file);

// Whether a file is exactly what the table expects for the record (used to
// finish or discard files of a save that was cut short).
bool FileMatchesRecord(const SRecord& record, const CFileTypeTable& types, std::span<const uint8_t> file);

// Space needed, in bytes: a new file of the type (its fixed size plus the
// table), and a new folder of the reserves (the table, every reserved
// slot, and once more the largest fixed size or the table size if larger).
uint64_t GetSpaceForNewFile(const SFileTypeInfo& type);
uint64_t GetSpaceForNewFolder(std::span<const SReserve> reserves, const CFileTypeTable& types);

// The local time as a record time stamp.
STimeStamp GetLocalTimeStamp();

} // namespace Mc
