/*
 * Reads the big-endian header of a skeleton image and turns its stored table offsets into
 * positions in that image. Version and size have to match before the offsets are looked at, and
 * the caller receives the tables only when the whole loop has passed, so a failure leaves a
 * freshly reset output and a filled-in error.
 */
#include "render/scene/skeleton.h"

namespace Gfx
{

bool CSkeletonData::RelocateOffsets(std::span<const uint8_t> image, size_t headerAt, std::optional<size_t> base,
                                    SSkeletonTables& out, Core::SImageError& error)
{
	out = SSkeletonTables{};
	constexpr const char* kWhat = "skeleton header";
	// The first test keeps the subtraction from wrapping when the header would start past the end.
	if (headerAt > image.size() || image.size() - headerAt < kSkeletonHeaderBytes)
	{
		const size_t there = headerAt > image.size() ? 0 : image.size() - headerAt;
		return error.Set(Core::EImageFault::Truncated, kWhat, nullptr, headerAt, kSkeletonHeaderBytes, there);
	}
	const size_t from = base.value_or(headerAt);
	if (from > image.size())
		return error.Set(Core::EImageFault::OffsetPastEnd, kWhat, "base", headerAt, image.size(), from);

	Core::CByteReader header(image);
	header.Seek(headerAt);
	const uint16_t version = header.ReadU16BE();
	if (version != kSkeletonVersion)
		return error.Set(Core::EImageFault::Refused, kWhat, "version", headerAt, kSkeletonVersion, version);
	const uint16_t size = header.ReadU16BE();
	if (size != kSkeletonHeaderBytes)
		return error.Set(Core::EImageFault::Refused, kWhat, "size", headerAt + 2, kSkeletonHeaderBytes, size);

	// Every offset is checked against the image before it becomes a position: from + stored may not pass the end.
	header.Seek(headerAt + kSkeletonTablesAt);
	SSkeletonTables tables;
	for (size_t table = 0; table < kSkeletonTableCount; ++table)
	{
		const size_t storedAt = headerAt + kSkeletonTablesAt + table * sizeof(uint32_t);
		const uint32_t stored = header.ReadU32BE();
		// All ones marks an absent table, whose entry keeps its default.
		if (stored == 0xFFFFFFFFu)
			continue;
		// This subtraction can't wrap, since from was checked above. With 1000 bytes and from at
		// 200, a stored 800 passes and 801 is refused.
		if (stored > image.size() - from)
			return error.Set(Core::EImageFault::OffsetPastEnd, kWhat, "table offset", storedAt, image.size(),
			                 uint64_t{from} + stored);
		tables.at[table] = static_cast<int64_t>(from + stored);
	}
	out = tables;
	return true;
}

} // namespace Gfx
