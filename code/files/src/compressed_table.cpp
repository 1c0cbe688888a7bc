// The compressed-file table: checking and taking a table image, the sorted
// entry array and its edits, and writing the image back.
#include "files/compressed_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "async_file_internal.h"
#include "codec/inflate.h"
#include "codec/lzss.h"
#include "core/byte_reader.h"
#include "core/crc.h"
#include "core/log.h"
#include "files/async_file_sys.h"
#include "files/file_api.h"
#include "files/file_writer.h"

namespace File
{

namespace
{

// Writes the lowest byte first whatever the byte order of the machine: 0x11223344 becomes 44 33 22
// 11. This matches ReadU32LE in Attach.
void WriteLe32(std::vector<uint8_t>& bytes, uint32_t value)
{
	for (int shift = 0; shift < 32; shift += 8)
		bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// Always returns false, so Attach can record the reason and leave in one statement. An entry of -1
// means that the fault lies in the header, not in an entry.
bool Fail(TocCheck* check, TocError error, int64_t entry, size_t offset)
{
	if (check != nullptr)
		*check = {error, entry, offset};
	return false;
}

} // namespace

const char* GetTocErrorName(TocError error)
{
	switch (error)
	{
	case TocError::None:
		return "none";
	case TocError::TooShort:
		return "shorter than its header";
	case TocError::BadMagic:
		return "not a compressed-file table (magic)";
	case TocError::BadEntryOffset:
		return "entry table offset outside the file";
	case TocError::EntriesPastEnd:
		return "entries past the end of the file";
	case TocError::NotSorted:
		return "entries not sorted by checksum";
	case TocError::BadEntrySizes:
		return "entry sizes do not fit its buffer";
	case TocError::TableFull:
		return "table full";
	case TocError::NoMemory:
		return "no memory";
	}
	return "?";
}

// Tells whether the stored data fits the sector-rounded buffer that the decoded file is read into.
// If sectors were 2048 bytes, a size of 3000 would give a 4096-byte buffer, so compressed data of
// up to 4096 bytes would pass. Uncompressed data must match the size exactly.
bool IsEntryPlaceable(const CompressedEntry& entry)
{
	const uint64_t whole = RoundToSectors(entry.size);
	// A size close to 4 GiB can round up past 32 bits, which is why the rounding is done in 64.
	if (whole > UINT32_MAX)
		return false;
	if (entry.kind == static_cast<int32_t>(CompressionKind::Stored))
		return entry.storedSize == entry.size;
	return entry.storedSize <= whole;
}

// Upper limit on what the stored bytes can decode to for their kind. An unknown kind yields 0, so
// CheckDecodedSize accepts it only with a declared size of 0.
uint64_t MaxDecodedSize(const CompressedEntry& entry)
{
	switch (static_cast<CompressionKind>(entry.kind))
	{
	case CompressionKind::Stored:
		return entry.storedSize;
	case CompressionKind::Lzss:
		return LzssMaxDecodedSize(entry.storedSize);
	case CompressionKind::Deflate:
		return InflateMaxDecodedSize(entry.storedSize);
	default:
		return 0;
	}
}

bool CheckDecodedSize(const CompressedEntry& entry, const char* name)
{
	const uint64_t allowed = MaxDecodedSize(entry);
	if (entry.size <= allowed)
		return true;
	Core::Log(Core::LogChannel::File, Core::LogLevel::Error,
	          "\"%s\" refused: its table entry declares %u bytes, but %u stored bytes of kind %d decode to at most "
	          "%llu",
	          name != nullptr ? name : "(null)", entry.size, entry.storedSize, entry.kind,
	          static_cast<unsigned long long>(allowed));
	return false;
}

// Takes an image only as a whole: the old table is freed first, entries are collected in a local
// vector, and m_entries is set once all of them have passed. A failure therefore leaves an empty
// table, with the reason in check if the caller gave one.
bool CCompressedToc::Attach(std::span<const uint8_t> image, TocCheck* check)
{
	Free();
	if (check != nullptr)
		*check = {};
	Core::CByteReader reader(image);
	if (!reader.Has(kCompressedTocHeaderSize))
		return Fail(check, TocError::TooShort, -1, 0);
	if (reader.ReadU32LE() != kCompressedTocMagic)
		return Fail(check, TocError::BadMagic, -1, 0);
	const uint32_t count = reader.ReadU32LE();
	const uint32_t entryOffset = reader.ReadU32LE();
	// This must come before the next test, whose subtraction would wrap if the offset lay past the
	// end. The 8 reported is the position of this field in the header.
	if (entryOffset < kCompressedTocHeaderSize || entryOffset > image.size())
		return Fail(check, TocError::BadEntryOffset, -1, 8);
	// The product is formed in 64 bits. With 16-byte entries a count of 0x10000001 needs
	// 0x100000010 bytes, which 32 bits would cut down to 16. Passing the test also bounds the
	// reservation below by the size of the image.
	if (uint64_t{count} * kCompressedTocEntrySize > image.size() - entryOffset)
		return Fail(check, TocError::EntriesPastEnd, -1, 4);

	std::vector<CompressedEntry> entries;
	entries.reserve(count);
	reader.Seek(entryOffset);
	for (uint32_t i = 0; i < count; ++i)
	{
		const size_t at = reader.Offset();
		CompressedEntry entry;
		entry.checksum = reader.ReadU32LE();
		entry.size = reader.ReadU32LE();
		entry.storedSize = reader.ReadU32LE();
		entry.kind = static_cast<int32_t>(reader.ReadU32LE());
		// The checksums must rise strictly, because Find searches by halving. Equal neighbours are
		// refused as well, so a checksum occurs at most once.
		if (i > 0 && entry.checksum <= entries.back().checksum)
			return Fail(check, TocError::NotSorted, i, at);
		// The reported offset skips the 4-byte checksum and points at the entry's size field.
		if (!IsEntryPlaceable(entry))
			return Fail(check, TocError::BadEntrySizes, i, at + 4);
		entries.push_back(entry);
	}
	m_entries = std::move(entries);
	// A loaded table is exactly full, so the next new entry depends on m_growStep or a call to
	// Grow.
	m_capacity = count;
	return true;
}

// Reads the table through the installed file system, so one must exist. The old table is gone even
// when the load fails.
bool CCompressedToc::Load(const char* name)
{
	Free();
	std::vector<uint8_t> image;
	CAsyncFileSys* system = InstalledFileSystem();
	if (system == nullptr || !system->ReadWhole(name, LocationArg::kGameData, image))
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
		          "compressed-file table \"%s\" could not be read; only plain files are used",
		          name != nullptr ? name : "(null)");
		return false;
	}
	TocCheck check;
	if (Attach(image, &check))
		return true;
	Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
	          "compressed-file table \"%s\" ignored: %s (entry %lld, byte offset %zu); only plain files are used", name,
	          GetTocErrorName(check.error), static_cast<long long>(check.entry), check.offset);
	return false;
}

// Builds an image that Attach accepts. The entries are sorted first, because Attach refuses an
// image whose checksums are out of order.
std::vector<uint8_t> CCompressedToc::Serialize()
{
	Sort();
	std::vector<uint8_t> image;
	image.reserve(kCompressedTocHeaderSize + m_entries.size() * kCompressedTocEntrySize);
	WriteLe32(image, kCompressedTocMagic);
	WriteLe32(image, GetCount());
	WriteLe32(image, static_cast<uint32_t>(kCompressedTocHeaderSize));
	// Pads the rest of the header with zeros, so that the first entry lands exactly at the offset
	// written just above.
	image.resize(kCompressedTocHeaderSize, 0);
	for (const CompressedEntry& entry : m_entries)
	{
		WriteLe32(image, entry.checksum);
		WriteLe32(image, entry.size);
		WriteLe32(image, entry.storedSize);
		WriteLe32(image, static_cast<uint32_t>(entry.kind));
	}
	return image;
}

bool CCompressedToc::Write(const char* name)
{
	const std::vector<uint8_t> image = Serialize();
	return WriteWholeFile(name, image.data(), 1, static_cast<uint32_t>(image.size()), false) ==
	       static_cast<int64_t>(image.size());
}

// Starts an empty table. The capacity is a limit that Add enforces itself; the vector's own
// reservation only saves reallocations.
void CCompressedToc::Create(uint32_t capacity)
{
	Free();
	m_capacity = capacity;
	m_entries.reserve(capacity);
}

// Sets the limit to the given value, which may also be lower than before as long as the present
// entries still fit.
bool CCompressedToc::Grow(uint32_t capacity)
{
	if (capacity < GetCount())
		return false;
	m_capacity = capacity;
	m_entries.reserve(capacity);
	return true;
}

// A checksum already in the table counts as success, but its sizes and kind stay as they were; to
// change them, remove the entry first. With capacity 4, four entries and a grow step of 8, a new
// entry raises the capacity to 12. A step of 0 makes the capacity fixed.
bool CCompressedToc::Add(uint32_t checksum, uint32_t size, uint32_t storedSize, int32_t kind)
{
	if (Find(checksum) >= 0)
		return true;
	if (GetCount() >= m_capacity && (m_growStep == 0 || !Grow(m_capacity + m_growStep)))
		return false;
	m_entries.push_back({checksum, size, storedSize, kind});
	// Find relies on the order, so it is restored before anything else can look up an entry.
	Sort();
	return true;
}

// Only the checksum of the name is kept, so names with equal checksums share one entry.
bool CCompressedToc::AddByName(const char* name, uint32_t size, uint32_t storedSize, int32_t kind)
{
	return name != nullptr && Add(Crc::GenerateChecksumValue(name), size, storedSize, kind);
}

bool CCompressedToc::Remove(uint32_t checksum)
{
	const int index = Find(checksum);
	if (index < 0)
		return false;
	// Erasing keeps the others in order, so no new sort is needed. Indexes behind the removed
	// entry drop by one.
	m_entries.erase(m_entries.begin() + index);
	return true;
}

bool CCompressedToc::RemoveByName(const char* name)
{
	return name != nullptr && Remove(Crc::GenerateChecksumValue(name));
}

void CCompressedToc::Sort()
{
	std::sort(m_entries.begin(), m_entries.end(),
	          [](const CompressedEntry& a, const CompressedEntry& b) { return a.checksum < b.checksum; });
}

void CCompressedToc::Free()
{
	m_entries.clear();
	m_entries.shrink_to_fit();
	m_capacity = 0;
}

// Binary search for the first checksum not below the wanted one. The equality test is needed
// because for a missing checksum that is the next larger entry, or the end.
int CCompressedToc::Find(uint32_t checksum) const
{
	auto it = std::lower_bound(m_entries.begin(), m_entries.end(), checksum,
	                           [](const CompressedEntry& entry, uint32_t value) { return entry.checksum < value; });
	if (it == m_entries.end() || it->checksum != checksum)
		return -1;
	return static_cast<int>(it - m_entries.begin());
}

int CCompressedToc::FindByName(const char* name) const
{
	return name != nullptr ? Find(Crc::GenerateChecksumValue(name)) : -1;
}

// An index out of range gives null, including the -1 of a failed Find, so FindEntryByName can
// chain the two without a check. The pointer is good until the table is edited.
const CompressedEntry* CCompressedToc::GetEntry(int index) const
{
	return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? &m_entries[static_cast<size_t>(index)]
	                                                                   : nullptr;
}

const CompressedEntry* CCompressedToc::FindEntryByName(const char* name) const { return GetEntry(FindByName(name)); }

// Puts compressed data at the end of the destination buffer, so that decoding can write from the
// front of the same memory. Returns null for an entry that does not fit.
uint8_t* GetStoredPlacement(const CompressedEntry& entry, uint8_t* buffer)
{
	if (!IsEntryPlaceable(entry))
		return nullptr;
	if (entry.kind == static_cast<int32_t>(CompressionKind::Stored))
		return buffer;
	const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
	const uintptr_t slack = static_cast<uintptr_t>(RoundToSectors(entry.size) - entry.storedSize);
	// Rounding down moves the data towards the front, so it still ends inside the buffer. With a
	// buffer at 0x1000, a rounded size of 0x1000, 0x305 stored bytes and an alignment of 32, slack
	// is 0xCFB; 0x1CFB becomes 0x1CE0 and the data ends at 0x1FE5.
	const uintptr_t aligned = (start + slack) & ~(kStoredDataAlignment - 1);
	// For a misaligned buffer with little slack, rounding down could land before its start: 0x1008
	// plus 4 would become 0x1000. The unaligned position is used then.
	return buffer + (aligned >= start ? aligned - start : slack);
}

} // namespace File
