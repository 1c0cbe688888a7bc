// Skeleton headers. For any bytes, read with the header at the start and offsets counted from it, and again with the
// header after the first byte and offsets from the image start: a refusal gives no table, an acceptance gives each
// table -1 or a position inside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "fuzz_target.h"
#include "render/scene/skeleton.h"

namespace FuzzTarget_skeleton_header
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

void Read(std::span<const uint8_t> image, size_t headerAt, std::optional<size_t> base)
{
	Gfx::SSkeletonTables tables;
	Core::SImageError error;
	const bool accepted = Gfx::CSkeletonData::RelocateOffsets(image, headerAt, base, tables, error);
	Check(accepted != error.Failed());
	for (int64_t table : tables.at)
	{
		if (!accepted)
			Check(table == -1);
		else
			Check(table == -1 || (table >= 0 && static_cast<size_t>(table) <= image.size()));
	}
}

} // namespace

ZUB_FUZZ_TARGET(skeleton_header)
{
	const std::span<const uint8_t> image(data, size);
	Read(image, 0, std::nullopt);
	Read(image, 1, 0);
	return 0;
}

} // namespace FuzzTarget_skeleton_header
