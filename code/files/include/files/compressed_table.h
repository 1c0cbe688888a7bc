// The compressed-file table "compress.toc.xen": which data files are
// shipped compressed, their sizes and how they were compressed. A listed
// file's stored bytes lie in "Compressed\" + its name; a read of it fetches
// them into the tail of the caller's buffer and decompresses them forward
// in place.
//
// File format (little-endian, every field an unsigned 32-bit value):
//   0   magic 0x544F4331 (the bytes "1COT")
//   4   entry count
//   8   offset of the entry table (32 when we write it)
//   12  ignored
//   16  16 zero bytes
//   then count entries of 16 bytes {name checksum, size, stored size,
//   kind}, sorted by checksum (ascending, unsigned, no duplicates).
//
// A table image is checked whole before it is used (magic, sizes, order and
// every entry's sizes against the placement rule); a table that fails is
// not used at all, so the file system works on plain files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace File
{

inline constexpr uint32_t kCompressedTocMagic = 0x544F4331;
inline constexpr size_t kCompressedTocHeaderSize = 32;
inline constexpr size_t kCompressedTocEntrySize = 16;
// Stored bytes of in-place reads land on this boundary.
inline constexpr uintptr_t kStoredDataAlignment = 128;
// The table's file, at the game-data location.
inline constexpr const char* kCompressedTocName = "\\Compressed\\compress.toc.xen";
// Listed files are opened under this folder.
inline constexpr const char* kCompressedFolder = "Compressed\\";

enum class CompressionKind : int32_t
{
	Fresh = -1, // an entry of a new table that was never filled
	Stored = 0,
	Lzss = 2,
	Deflate = 3,
};

struct CompressedEntry
{
	uint32_t checksum = 0;
	uint32_t size = 0;       // decompressed bytes
	uint32_t storedSize = 0; // bytes of the "Compressed\" file
	int32_t kind = static_cast<int32_t>(CompressionKind::Fresh);
};

// `size` rounded up to a multiple of 2048 (a whole number of sectors), in
// 64 bits so that no size overflows.
constexpr uint64_t RoundToSectors(uint64_t size) { return (size + 2047) / 2048 * 2048; }

enum class TocError : uint8_t
{
	None,
	TooShort,       // fewer bytes than the header
	BadMagic,       // not "1COT"
	BadEntryOffset, // the entry table starts inside the header or past the end
	EntriesPastEnd, // the count's entries do not fit the image
	NotSorted,      // checksums not strictly ascending
	BadEntrySizes,  // an entry's stored bytes would not fit its buffer
	TableFull,      // Add on a full table that may not grow
	NoMemory,
};

const char* GetTocErrorName(TocError error);

// What Attach found wrong: the error, the entry (-1 for the header) and the
// byte offset in the image.
struct TocCheck
{
	TocError error = TocError::None;
	int64_t entry = -1;
	size_t offset = 0;
};

// Whether an entry can be read in place: a stored entry holds exactly its
// size; a compressed one holds no more than its size's whole sectors (its
// stored bytes must fit the buffer). Sizes must round to sectors in 32 bits.
bool IsEntryPlaceable(const CompressedEntry& entry);

// The most bytes an entry's stored bytes can decode to by its kind: the
// stored size for kind 0, the codec's largest expansion of it for LZSS and
// DEFLATE, 0 for a kind this reader does not know.
uint64_t MaxDecodedSize(const CompressedEntry& entry);

// Whether the size the entry declares is one its stored bytes can decode
// to. When it is not, says so naming `name`, the declared and the allowed
// size: nothing is allocated for such a file, since its read could only
// fail.
bool CheckDecodedSize(const CompressedEntry& entry, const char* name);

class CCompressedToc
{
public:
	CCompressedToc() = default;

	// Checks a table image and takes its entries; on failure the table is
	// left empty and `check` tells what was wrong and where.
	bool Attach(std::span<const uint8_t> image, TocCheck* check = nullptr);
	// Loads the file with File::LoadFile (synchronous, game data) and
	// attaches it; false (empty table, message printed) when it cannot be
	// loaded or fails its checks.
	bool Load(const char* name);
	// The table's image as Write stores it: sorted, entry offset 32.
	std::vector<uint8_t> Serialize();
	// Writes the image through the file API (synchronous, game data).
	bool Write(const char* name);

	// An empty table with room for `capacity` entries.
	void Create(uint32_t capacity);
	// Room for `capacity` entries; never fewer than the count.
	bool Grow(uint32_t capacity);
	// Entries added when an Add finds the table full; 0 means never grow.
	void SetGrowStep(uint32_t step) { m_growStep = step; }
	// Nothing when the checksum is present; false when the table is full
	// and may not grow.
	bool Add(uint32_t checksum, uint32_t size, uint32_t storedSize, int32_t kind);
	bool AddByName(const char* name, uint32_t size, uint32_t storedSize, int32_t kind);
	bool Remove(uint32_t checksum);
	bool RemoveByName(const char* name);
	void Sort();
	void Free();

	// Binary search: the entry's index, or -1.
	int Find(uint32_t checksum) const;
	int FindByName(const char* name) const;
	const CompressedEntry* GetEntry(int index) const;
	const CompressedEntry* FindEntryByName(const char* name) const;
	uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
	uint32_t GetCapacity() const { return m_capacity; }

private:
	std::vector<CompressedEntry> m_entries;
	uint32_t m_capacity = 0;
	uint32_t m_growStep = 0;
};

// Where a read of `entry` into `buffer` puts the stored bytes: the buffer
// itself for kind 0, else (buffer + size in whole sectors - stored size)
// rounded down to 128 bytes, or unrounded when rounding would leave the
// buffer. Only for placeable entries.
uint8_t* GetStoredPlacement(const CompressedEntry& entry, uint8_t* buffer);

// Walks an LZSS stream as a decoder would, with its stored bytes lying
// `inputOffset` bytes after the start of the output, and gives the largest
// number of bytes by which an output write reaches into input not read yet
// (0 when in-place decoding is safe). `firstOffset` receives the first
// output offset at which that happened (SIZE_MAX when never).
size_t LzssMeasureOverlap(const void* stream, size_t storedSize, size_t inputOffset, size_t& firstOffset);

// Called when a decompression has finished: the data is in place when
// `succeeded` is set; on failure the buffer holds no usable data.
using DecompressCallback = void (*)(void* user, void* data, bool succeeded);

// Decompresses `storedSize` bytes at `source` into `size` bytes at
// `destination` by kind (0 copy, 2 LZSS, 3 DEFLATE); the source may lie
// inside the destination as the placement rule puts it. The data must
// decode to exactly `size` bytes. Runs at once on the calling thread
// (`inlineRun` calls the job directly instead of through the job queue,
// which also runs it at once) and calls the callback before returning.
void Decompress(bool inlineRun, int32_t kind, void* destination, uint32_t size, const void* source, uint32_t storedSize,
                DecompressCallback callback, void* user, void* data);

} // namespace File
