// The table locations of a skeleton file's header (`Gfx::CSkeletonData::RelocateOffsets`, render/scene/skeleton.h).
//
// A skeleton image starts with a 48-byte big-endian header: a u16 version (1), a u16 header size (48), twelve bytes
// the skeleton loader reads itself, then eight u32 table offsets at bytes 16, 20, ... 44. Each offset counts from a
// base (the header's own first byte unless the caller names another position of the image); 0xFFFFFFFF means the
// table is absent. RelocateOffsets reads the eight words through the core's bounds-checked reader and gives the
// image positions they name in a native record; the image is never changed. A header cut short, a version or size
// that is not 1 and 48, a base outside the image, or an offset that points past the image end is refused with the
// fault in the error (which names the word at fault) and gives no table at all. Any thread; no state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Gfx
{

inline constexpr size_t kSkeletonHeaderBytes = 48;
inline constexpr size_t kSkeletonTableCount = 8;
inline constexpr size_t kSkeletonTablesAt = 16;
inline constexpr uint16_t kSkeletonVersion = 1;

// The image position of each table; -1 when the header names none.
struct SSkeletonTables
{
	std::array<int64_t, kSkeletonTableCount> at{-1, -1, -1, -1, -1, -1, -1, -1};
};

} // namespace Gfx
