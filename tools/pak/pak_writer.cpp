/*
 * Collects entries in memory and lays them out as a table and a body. The table's size follows
 * from the entry count, so offsets can be written while the body is still growing. Run Check
 * before writing: WriteSplit narrows sizes and offsets to 32 bits without testing them.
 */
#include "pak_writer.h"

#include <string>

#include "core/crc.h"

namespace Pak
{

namespace
{

// Highest byte first: 0x00010000 is stored as 00 01 00 00.
void PutWord(std::vector<uint8_t>& out, uint32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

uint32_t CPakWriter::TypeOfExtension(std::string_view extension) { return Crc::NameChecksum(extension); }

void CPakWriter::AddScript(std::string_view logicalName, std::vector<uint8_t> image)
{
	SEntry entry;
	entry.type = kTypeQb;
	entry.name = Crc::NameChecksum(logicalName);
	entry.data = std::move(image);
	Add(std::move(entry));
}

void CPakWriter::WriteSplit(std::vector<uint8_t>* table, std::vector<uint8_t>* body) const
{
	const auto tableSize = static_cast<uint32_t>((m_entries.size() + 1) * kEntrySize);
	table->clear();
	body->clear();
	for (size_t i = 0; i < m_entries.size(); ++i)
	{
		const SEntry& entry = m_entries[i];
		// Pads before an entry, so nothing follows the last entry's data.
		while (body->size() % kDataAlignment != 0)
			body->push_back(0);
		const auto entryOffset = static_cast<uint32_t>(i * kEntrySize);
		PutWord(*table, entry.type);
		// With two entries the table takes 96 bytes. If the first holds 5 bytes, its offset is 96,
		// and the second starts at body byte 16 with offset 96 + 16 - 32 = 80.
		PutWord(*table, tableSize + static_cast<uint32_t>(body->size()) - entryOffset);
		PutWord(*table, static_cast<uint32_t>(entry.data.size()));
		PutWord(*table, entry.ownerContext);
		PutWord(*table, entry.name);
		PutWord(*table, entry.baseName);
		PutWord(*table, entry.dependency);
		PutWord(*table, entry.flags);
		body->insert(body->end(), entry.data.begin(), entry.data.end());
	}
	// The end entry: its type, and a data offset that keeps the header-size rule for a table without entries.
	const auto endOffset = static_cast<uint32_t>(m_entries.size() * kEntrySize);
	PutWord(*table, kTypeLast);
	PutWord(*table, tableSize - endOffset);
	for (int i = 0; i < 6; ++i)
		PutWord(*table, 0);
}

bool CPakWriter::Check(std::string* error) const
{
	// Summed in 64 bits so that a total past 4 GB is seen instead of wrapping.
	uint64_t end = (m_entries.size() + 1) * uint64_t(kEntrySize);
	for (size_t i = 0; i < m_entries.size(); ++i)
	{
		const SEntry& entry = m_entries[i];
		if ((entry.flags & kConvertedMark) != 0)
		{
			if (error != nullptr)
				*error = "entry " + std::to_string(i) + " (name " + std::to_string(entry.name) +
				         "): flags bit 0x00010000 marks an entry already converted and cannot be stored";
			return false;
		}
		// Repeats WriteSplit's padding and must change with it: 96 + 5 = 101 rounds up to 112.
		end = (end + kDataAlignment - 1) / kDataAlignment * kDataAlignment + entry.data.size();
	}
	if (end > UINT32_MAX)
	{
		if (error != nullptr)
			*error = "the package is larger than 4 GB";
		return false;
	}
	return true;
}

std::vector<uint8_t> CPakWriter::WriteWhole() const
{
	std::vector<uint8_t> table;
	std::vector<uint8_t> body;
	WriteSplit(&table, &body);
	// The table is a multiple of 32 bytes long, so the body's 16-byte alignment holds in the
	// joined file.
	table.insert(table.end(), body.begin(), body.end());
	return table;
}

} // namespace Pak
