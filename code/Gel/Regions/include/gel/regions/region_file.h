// Region files: a 144-byte header and the seventeen record arrays, little-endian and packed.
//
// Header: u32 version (1); for each array i a u32 count at 4 + 8i and a u32 file offset at 8 + 8i (array 0 at 144);
// u32 total size at 140. The writer stores the arrays after the header without gaps in storage order (vertices,
// nodes, areas, named groups, node types, node links, spare 16-byte records, cell links, area links, cells, shapes,
// shape vertex indices, spare bytes, spare 12-byte records, area cell lists, area node lists, named-group node
// lists); the reader takes each array from its offset.
//
// A file is outside data: ReadRegionFile reads it through the bounds-checked byte reader and checks, before
// anything is used, the header, every array's place in the file, every index and link of every record (shapes and
// cells that name each other, links and members that name records that exist, counts that fit their lists) and
// that every shape is a convex polygon with finite vertices. Any fault refuses the whole file with a message that
// names the record and what was wrong; the region is then left empty.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gel/regions/region.h"

namespace ss
{

inline constexpr uint32_t kRegionFileVersion = 1;
inline constexpr uint32_t kRegionHeaderSize = 144;
// The folder and extensions of region files: "\regions\global\custom\<name>.rgn.xen".
inline constexpr const char* kRegionFolder = "\\regions\\global\\custom\\";

// The bytes of one record of each array, in header order.
inline constexpr std::array<uint32_t, kRegionArrayCount> kRegionRecordSizes = {16, 16, 64, 16, 24, 16, 12, 8, 2,
                                                                               1,  12, 80, 2,  2,  80, 2,  16};
// The order the writer stores the arrays in.
inline constexpr std::array<uint8_t, kRegionArrayCount> kRegionStorageOrder = {0, 2, 11, 14, 4,  1,  3,  5, 16,
                                                                               6, 7, 8,  9,  10, 12, 13, 15};

// The 36 header words of a region with these array counts: version 1, counts and offsets in storage order, total.
std::array<uint32_t, 36> BuildRegionHeader(const CRegion& region);

// Reads and checks a region file into `region` (emptied first). False with `error` set when the file is refused.
bool ReadRegionFile(std::span<const uint8_t> bytes, CRegion& region, std::string& error);
// The file of a region: the header and its arrays in storage order.
std::vector<uint8_t> WriteRegionFile(const CRegion& region);

// The file path of the region named `name`: the folder, the name, ".rgn.xen".
std::string RegionFilePath(const std::string& name);
// The file name part of a path (no folder, no last extension); either slash separates folders.
std::string GetFileName(const std::string& path);

} // namespace ss
