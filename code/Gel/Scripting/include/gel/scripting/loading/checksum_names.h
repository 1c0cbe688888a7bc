// The checksum-name table: texts of name checksums for diagnostics, and the build text.
//
// Names are identified everywhere by their checksums; this table maps a checksum back to the text it was computed
// from, when the program had the text at hand (registered function names, asset extensions, a few gameplay names).
// It exists only with the extra memory of the start-up switches; without it every operation does nothing and every
// lookup misses. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Script
{

class CChecksumNameTable
{
public:
	static constexpr uint32_t kEntryCapacity = 135000;
	static constexpr uint32_t kBucketCount = 65536;
	static constexpr uint32_t kTextCapacity = 3686400;
	static constexpr int kUnknownBufferCount = 5;
	static constexpr size_t kUnknownBufferSize = 100;

	CChecksumNameTable();
	~CChecksumNameTable();
	CChecksumNameTable(const CChecksumNameTable&) = delete;
	CChecksumNameTable& operator=(const CChecksumNameTable&) = delete;

	// Makes the entry array, the buckets and the text store (about 5.5 MB, of which only the buckets are cleared:
	// the rest is written before it is read) when `extraMemory` is set;
	// otherwise leaves the table absent. A second call on a made table keeps what it holds.
	void Init(bool extraMemory);
	bool Exists() const { return m_entries != nullptr; }

	// Records `text` as the name of `checksum` and answers the recorded text: the first text recorded for a
	// checksum stays. Null without the table, for null text, and when the entries or the text store are full (which
	// sets the overflow flag).
	const char* Add(uint32_t checksum, const char* text);

	// The recorded text, or null.
	const char* FindOrNull(uint32_t checksum) const;

	// The recorded text, or "Unknown(0x%08x)" written into the next of five rotating buffers: a caller that keeps
	// the text copies it before five more misses.
	const char* Find(uint32_t checksum);

	// Writes the usage of the text store, the buckets and the entries, always terminated within `size` bytes.
	void ReportUsage(char* buffer, size_t size) const;

	bool Overflowed() const { return m_overflow; }
	uint32_t EntryCount() const { return m_entryCount; }
	uint32_t TextBytesUsed() const { return m_textUsed; }

private:
	// Texts are offsets into the store and links are entry numbers (index + 1, 0 for none), so an entry stays 12
	// bytes on a 64-bit build and zeroed buckets are an empty table.
	struct SEntry
	{
		uint32_t checksum;
		uint32_t textOffset;
		uint32_t next;
	};

	const SEntry* Lookup(uint32_t checksum) const;

	std::unique_ptr<SEntry[]> m_entries;
	std::unique_ptr<uint32_t[]> m_buckets;
	std::unique_ptr<char[]> m_text;
	uint32_t m_entryCount = 0;
	uint32_t m_textUsed = 0;
	bool m_overflow = false;
	int m_nextUnknown = 0;
	char m_unknown[kUnknownBufferCount][kUnknownBufferSize] = {};
};

// The process-wide table, absent until InitChecksumNameTable(true).
CChecksumNameTable& ChecksumNames();

// Called once at start-up after the start-up switches are read, with their extra-memory flag.
void InitChecksumNameTable(bool extraMemory);
const char* AddChecksumName(uint32_t checksum, const char* text);
const char* FindChecksumNameOrNull(uint32_t checksum);
const char* FindChecksumName(uint32_t checksum);
void ReportChecksumNameUsage(char* buffer, size_t size);

} // namespace Script
