// The byte stream region data is read and written through (the records' Write operations write to it, region.h),
// and the small file helpers that go with region files.
//
// ss::CByteStream is a cursor over a buffer its caller owns: base, capacity, size (the highest position written, or
// the number of bytes a file read brought), cursor and position. Bytes are copied as they are, in this machine's
// order, which is the little-endian order of region files. Nothing moves the position outside [0, capacity]: a
// read, write, seek, skip or alignment that would is refused (false) and changes nothing. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ss
{

class IRegionFiles;

class CByteStream
{
public:
	// The runtime library's open modes WriteFile takes: text and binary, written anew or appended.
	enum EWriteMode : int
	{
		kWriteText = 0,   // "wt"
		kAppendText = 1,  // "at"
		kWriteBinary = 2, // "wb"
		kAppendBinary = 3 // "ab"
	};

	// Over `capacity` bytes at `buffer`; size and position 0.
	void Init(uint8_t* buffer, uint32_t capacity);
	// Copies `n` bytes to the cursor; the position moves on and the size becomes the highest position written.
	// n = 0 does nothing (true).
	bool Write(const void* source, uint32_t n);
	// One value (a number, or an array of bytes) as it lies in memory.
	template <typename T> bool WriteValue(const T& value) { return Write(&value, sizeof value); }
	// Copies `n` bytes from the cursor; the position moves on, the size stays.
	bool Read(void* destination, uint32_t n);
	// Size and position 0.
	void Reset();
	bool Seek(uint32_t position);
	bool Skip(uint32_t n);
	// Up to the next multiple of `alignment` (unchanged on one); alignment 0 is refused.
	bool Align(uint32_t alignment);
	uint32_t GetPosition() const { return m_position; }
	uint32_t GetSize() const { return m_size; }
	uint32_t GetCapacity() const { return m_capacity; }
	const uint8_t* GetBase() const { return m_base; }

	// Reads the whole file at `path` through the region file layer to the base: size := the file's size, which is
	// returned. A file that is missing, empty or larger than the capacity is not read: the old size is returned.
	uint32_t ReadFile(IRegionFiles& files, const std::string& path);
	// Writes [base, base + size) to the file at `path` in one write, opened in `mode` (EWriteMode). False for another
	// mode (nothing opened) or when the file cannot be opened or written.
	bool WriteFile(const std::string& path, int mode) const;

private:
	bool Fits(uint64_t end) const { return end <= m_capacity; }
	bool Seek64(uint64_t position);

	uint8_t* m_base = nullptr;
	uint32_t m_capacity = 0;
	uint32_t m_size = 0;
	uint8_t* m_cursor = nullptr;
	uint32_t m_position = 0;
};

// The 36 words of a region file header (region_file.h).
bool WriteHeaderWords(const std::array<uint32_t, 36>& header, CByteStream& stream);
// True when the file at `path` opens for reading.
bool FileExists(const std::string& path);
// Removes the file at `path` when it opens for reading; true either way (nothing there is what was asked for).
bool DeleteFile(const char* path);
bool DeleteFileString(const std::string& path);
// The path without its last extension: its drive, folders and file name ("a.b/c.d.e" → "a.b/c.d"). Either slash
// and the drive's colon end a folder.
std::string StripExtension(const std::string& path);

} // namespace ss
