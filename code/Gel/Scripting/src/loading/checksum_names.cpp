#include "gel/scripting/loading/checksum_names.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem_manager.h"

namespace Script
{

CChecksumNameTable::CChecksumNameTable() = default;
CChecksumNameTable::~CChecksumNameTable() = default;

void CChecksumNameTable::Init(bool extraMemory)
{
	if (!extraMemory || Exists())
		return;
	// The blocks live as long as the table; taking them from the bottom-up heap keeps them out of whatever
	// context the caller happens to have pushed.
	{
		const Mem::ScopedContext bottomUp;
		// Entries and texts are read only where Add wrote them: left uncleared, their pages cost nothing until a
		// name lands there. The buckets are the table's emptiness and start at zero.
		m_entries = std::make_unique_for_overwrite<SEntry[]>(kEntryCapacity);
		m_buckets = std::make_unique<uint32_t[]>(kBucketCount);
		m_text = std::make_unique_for_overwrite<char[]>(kTextCapacity);
	}
	m_entryCount = 0;
	m_textUsed = 0;
	m_overflow = false;
}

const CChecksumNameTable::SEntry* CChecksumNameTable::Lookup(uint32_t checksum) const
{
	for (uint32_t link = m_buckets[checksum & (kBucketCount - 1)]; link != 0;)
	{
		const SEntry& entry = m_entries[link - 1];
		if (entry.checksum == checksum)
			return &entry;
		link = entry.next;
	}
	return nullptr;
}

const char* CChecksumNameTable::Add(uint32_t checksum, const char* text)
{
	if (!Exists() || text == nullptr)
		return nullptr;
	if (const SEntry* existing = Lookup(checksum))
		return &m_text[existing->textOffset];
	if (m_entryCount == kEntryCapacity)
	{
		m_overflow = true;
		return nullptr;
	}
	size_t length = std::strlen(text);
	if (length + 1 > kTextCapacity - m_textUsed)
	{
		m_overflow = true;
		return nullptr;
	}
	SEntry& entry = m_entries[m_entryCount];
	uint32_t& head = m_buckets[checksum & (kBucketCount - 1)];
	entry.checksum = checksum;
	entry.textOffset = m_textUsed;
	entry.next = head;
	head = ++m_entryCount;
	char* stored = &m_text[m_textUsed];
	std::memcpy(stored, text, length + 1);
	m_textUsed += static_cast<uint32_t>(length + 1);
	return stored;
}

const char* CChecksumNameTable::FindOrNull(uint32_t checksum) const
{
	if (!Exists())
		return nullptr;
	const SEntry* entry = Lookup(checksum);
	return entry != nullptr ? &m_text[entry->textOffset] : nullptr;
}

const char* CChecksumNameTable::Find(uint32_t checksum)
{
	if (const char* text = FindOrNull(checksum))
		return text;
	char* buffer = m_unknown[m_nextUnknown];
	m_nextUnknown = (m_nextUnknown + 1) % kUnknownBufferCount;
	std::snprintf(buffer, kUnknownBufferSize, "Unknown(0x%08x)", checksum);
	return buffer;
}

void CChecksumNameTable::ReportUsage(char* buffer, size_t size) const
{
	if (buffer == nullptr || size == 0)
		return;
	uint32_t bucketsUsed = 0;
	if (Exists())
	{
		for (uint32_t i = 0; i < kBucketCount; ++i)
			bucketsUsed += m_buckets[i] != 0 ? 1 : 0;
	}
	// Every entry holds a text, so the entries with a text are the entries in use.
	std::snprintf(buffer, size,
	              "total space used by checksum strings: %d/%d (%f)\ntotal buckets used: %d/%d (%f)\ntotal entries "
	              "used: %d/%d (%f)\n",
	              static_cast<int>(m_textUsed), static_cast<int>(kTextCapacity), double(m_textUsed) / kTextCapacity,
	              static_cast<int>(bucketsUsed), static_cast<int>(kBucketCount), double(bucketsUsed) / kBucketCount,
	              static_cast<int>(m_entryCount), static_cast<int>(kEntryCapacity),
	              double(m_entryCount) / kEntryCapacity);
}

CChecksumNameTable& ChecksumNames()
{
	static CChecksumNameTable table;
	return table;
}

void InitChecksumNameTable(bool extraMemory) { ChecksumNames().Init(extraMemory); }

const char* AddChecksumName(uint32_t checksum, const char* text) { return ChecksumNames().Add(checksum, text); }

const char* FindChecksumNameOrNull(uint32_t checksum) { return ChecksumNames().FindOrNull(checksum); }

const char* FindChecksumName(uint32_t checksum) { return ChecksumNames().Find(checksum); }

void ReportChecksumNameUsage(char* buffer, size_t size) { ChecksumNames().ReportUsage(buffer, size); }

} // namespace Script
