// The image files that texture records carry: DDS with the legacy 128-byte header ("DDS ", a 124-byte header with
// its 32-byte pixel format), little-endian. Ours holds a 2D texture, a cube (all six faces) or a volume, each with a
// mip chain, in A8R8G8B8 (32-bit, masks 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000) or in 4 x 4 blocks of DXT1
// (8 bytes), DXT2 to DXT5 (16 bytes). The data follows the header: for each face (one face for 2D and volume
// textures) every level from the largest down; a volume level holds its slices one after another.
//
// ReadDds checks everything before it hands out a view: the magic and both header sizes, the pixel format (one of
// the formats above), the kind (a cube has six faces and square sides; a volume has a depth), the sizes (sides at
// most 8192, a volume's at most 2048, no more levels than the chain down to 1 x 1) and that the data bytes after
// the header are exactly what those give. A refusal is an SImageError ("dds.<field>") and nothing else: no throw,
// no read past the bytes. WriteDds writes the same layout, so what it writes ReadDds reads back unchanged.
//
// Pure functions on caller memory; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_reader.h"

namespace VynXenon
{

inline constexpr size_t kDdsHeaderBytes = 128;
inline constexpr uint32_t kDdsMaxSide = 8192;
inline constexpr uint32_t kDdsMaxVolumeSide = 2048;

enum class EDdsKind : uint8_t
{
	Texture2D,
	Cube,
	Volume,
};

// What a DDS file holds: the kind, the top level's size (depth 1 unless a volume), the number of levels and the
// format (Host::kFormatA8R8G8B8 or a Host::kFormatDXTn).
struct SDdsLayout
{
	EDdsKind kind = EDdsKind::Texture2D;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t depth = 1;
	uint32_t levels = 1;
	uint32_t format = 0;

	uint32_t FaceCount() const { return kind == EDdsKind::Cube ? 6u : 1u; }
	friend bool operator==(const SDdsLayout&, const SDdsLayout&) = default;
};

// A read file: its layout and its data bytes (a view into the file).
struct SDdsImage
{
	SDdsLayout layout;
	std::span<const uint8_t> data;
};

// Whether the format is one a DDS file of ours holds (A8R8G8B8 or one of Host::IsDxtFormat's).
bool IsDdsFormat(uint32_t format);
// Bytes of one level of `width` x `height` (x `depth` slices) in the format; 0 for a format not held.
size_t DdsLevelBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t depth = 1);
// The side of level `level` of a side of `side` texels (at least 1).
uint32_t DdsLevelSide(uint32_t side, uint32_t level);
// Where the surface (face, level) starts in the data, and the bytes of all data.
size_t DdsSurfaceOffset(const SDdsLayout& layout, uint32_t face, uint32_t level);
size_t DdsDataBytes(const SDdsLayout& layout);
// Whether a layout is one ReadDds accepts (kind, sizes, levels, format).
bool IsValidDdsLayout(const SDdsLayout& layout);

// Reads and checks a whole file (see the contract above).
bool ReadDds(std::span<const uint8_t> file, SDdsImage& out, Core::SImageError& error);
// The file of a layout and its data; empty when the layout is not valid or the data is not DdsDataBytes long.
std::vector<uint8_t> WriteDds(const SDdsLayout& layout, std::span<const uint8_t> data);

} // namespace VynXenon
