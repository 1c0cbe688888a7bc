// The byte stream, the record writers and the region file helpers.
#include "gel/regions/byte_stream.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gel/regions/region.h"
#include "gel/regions/region_services.h"

namespace ss
{

// Region files are little-endian and the stream copies values as they are.
static_assert(std::endian::native == std::endian::little);

namespace ByteStreamDetail
{
namespace
{

// x, y and z, then 0.0 in place of w.
bool PutPoint(CByteStream& stream, const Mth::Vector& v)
{
	return stream.WriteValue(v.x) && stream.WriteValue(v.y) && stream.WriteValue(v.z) && stream.WriteValue(0.0f);
}

} // namespace
} // namespace ByteStreamDetail

void CByteStream::Init(uint8_t* buffer, uint32_t capacity)
{
	// The stream uses the caller's buffer without copying it, so the buffer must outlive that use.
	// A null buffer gets capacity 0 whatever was passed.
	m_base = buffer;
	m_cursor = buffer;
	m_capacity = buffer != nullptr ? capacity : 0;
	m_size = 0;
	m_position = 0;
}

bool CByteStream::Write(const void* source, uint32_t n)
{
	if (n == 0)
		return true;
	// The sum is made in 64 bits: in 32, position 4294967290 plus 10 would wrap to 4 and seem to
	// fit. A refused write changes nothing.
	if (source == nullptr || !Fits(uint64_t{m_position} + n))
		return false;
	std::memcpy(m_cursor, source, n);
	m_cursor += n;
	m_position += n;
	// The size is the furthest point written: with 100 bytes in, writing 8 at position 20 leaves
	// it at 100.
	m_size = std::max(m_size, m_position);
	return true;
}

bool CByteStream::Read(void* destination, uint32_t n)
{
	if (n == 0)
		return true;
	if (destination == nullptr || !Fits(uint64_t{m_position} + n))
		return false;
	std::memcpy(destination, m_cursor, n);
	m_cursor += n;
	m_position += n;
	return true;
}

void CByteStream::Reset()
{
	m_size = 0;
	m_cursor = m_base;
	m_position = 0;
}

bool CByteStream::Seek(uint32_t position)
{
	if (!Fits(position))
		return false;
	// Position and cursor must move together. The size stays as it is, even when the new position
	// lies past it, until a write there raises it.
	m_position = position;
	m_cursor = m_base + position;
	return true;
}

bool CByteStream::Skip(uint32_t n) { return Seek64(uint64_t{m_position} + n); }

bool CByteStream::Align(uint32_t alignment)
{
	if (alignment == 0)
		return false;
	// At position 13 with alignment 4, over is 1 and the stream moves 3 on to 16. The bytes passed
	// over are not written.
	const uint32_t over = m_position % alignment;
	return over == 0 || Seek64(uint64_t{m_position} + (alignment - over));
}

// The range is checked before narrowing, or 4294967301 would turn into position 5.
bool CByteStream::Seek64(uint64_t position) { return Fits(position) && Seek(static_cast<uint32_t>(position)); }

uint32_t CByteStream::ReadFile(IRegionFiles& files, const std::string& path)
{
	std::vector<uint8_t> bytes;
	// A failed, empty or oversized read leaves the buffer alone and returns the size held before.
	// The position does not move, even on success.
	if (m_base == nullptr || !files.ReadRegionBytes(path, m_capacity, bytes) || bytes.empty() ||
	    bytes.size() > m_capacity)
		return m_size;
	std::memcpy(m_base, bytes.data(), bytes.size());
	m_size = static_cast<uint32_t>(bytes.size());
	return m_size;
}

bool CByteStream::WriteFile(const std::string& path, int mode) const
{
	static constexpr const char* kModes[] = {"wt", "at", "wb", "ab"};
	// The mode is the index into the table above, so the mode constants must follow its order.
	if (mode < kWriteText || mode > kAppendBinary)
		return false;
	std::FILE* file = std::fopen(path.c_str(), kModes[mode]);
	if (file == nullptr)
		return false;
	const bool written = m_size == 0 || std::fwrite(m_base, 1, m_size, file) == m_size;
	// fclose comes first in the test so that the file is closed even after a short write; its own
	// failure counts too, as buffered bytes may be lost there.
	return std::fclose(file) == 0 && written;
}

bool WriteHeaderWords(const std::array<uint32_t, 36>& header, CByteStream& stream)
{
	for (const uint32_t word : header)
		if (!stream.WriteValue(word))
			return false;
	return true;
}

bool SLocation::Write(CByteStream& stream) const
{
	// The order of the calls is the layout of the record. The position's w is replaced by 0, while
	// all four parts of the orientation are kept.
	return ByteStreamDetail::PutPoint(stream, position) && stream.WriteValue(orientation.x) &&
	       stream.WriteValue(orientation.y) && stream.WriteValue(orientation.z) && stream.WriteValue(orientation.w) &&
	       stream.WriteValue(id) && stream.WriteValue(cell) && stream.WriteValue(region) && stream.WriteValue(rest);
}

bool CNode::Write(CByteStream& stream) const
{
	// The spare fields are written too, so that the fields after them keep their places in the
	// record.
	return location.Write(stream) && stream.WriteValue(spare48) && stream.WriteValue(type) &&
	       stream.WriteValue(group) && stream.WriteValue(spare54) && stream.WriteValue(linkCount) &&
	       stream.WriteValue(spare56) && stream.WriteValue(firstLink) && stream.WriteValue(spare60) &&
	       stream.WriteValue(excluded) && stream.WriteValue(spare63);
}

bool CCell::Write(CByteStream& stream) const
{
	// The closing 16-bit zero comes from no member; it fills out the record.
	return stream.WriteValue(index) && stream.WriteValue(shape) && stream.WriteValue(area) &&
	       stream.WriteValue(firstLink) && stream.WriteValue(linkCount) && stream.WriteValue(region) &&
	       stream.WriteValue(uint16_t{0});
}

bool CShape::Write(CByteStream& stream) const
{
	return stream.WriteValue(index) && stream.WriteValue(region) && stream.WriteValue(vertexCount) &&
	       stream.WriteValue(cell) && stream.WriteValue(firstVertex);
}

bool SGroupRecord::Write(CByteStream& stream) const
{
	return ByteStreamDetail::PutPoint(stream, minimum) && ByteStreamDetail::PutPoint(stream, maximum) &&
	       ByteStreamDetail::PutPoint(stream, centre) && stream.WriteValue(name) && stream.WriteValue(index) &&
	       stream.WriteValue(region) && stream.WriteValue(kind) && stream.WriteValue(firstCell) &&
	       stream.WriteValue(cellCount) && stream.WriteValue(firstNode) && stream.WriteValue(nodeCount) &&
	       stream.WriteValue(firstNeighbour) && stream.WriteValue(neighbourCount) && stream.WriteValue(rest);
}

bool FileExists(const std::string& path)
{
	// A file that cannot be opened for reading counts as missing.
	std::FILE* file = std::fopen(path.c_str(), "rb");
	if (file == nullptr)
		return false;
	std::fclose(file);
	return true;
}

bool DeleteFile(const char* path)
{
	if (path != nullptr && FileExists(path))
		std::remove(path);
	return true;
}

bool DeleteFileString(const std::string& path) { return DeleteFile(path.c_str()); }

std::string StripExtension(const std::string& path)
{
	const size_t folder = path.find_last_of("/\\:");
	const size_t dot = path.find_last_of('.');
	// A dot in a folder name is no extension: "data.v2/level" stays whole, while "maps/a.b.rgn"
	// becomes "maps/a.b".
	if (dot == std::string::npos || (folder != std::string::npos && dot < folder))
		return path;
	return path.substr(0, dot);
}

} // namespace ss
