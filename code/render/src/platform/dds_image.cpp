// DDS files of ours: the legacy header read through the core's cursor and checked against the byte count, and the
// writer of the same layout.
#include "render/platform/dds_image.h"

#include <algorithm>
#include <cstring>

#include "host/dxt_blocks.h"
#include "host/graphics_device.h"

namespace VynXenon
{

namespace DdsImageDetail
{
namespace
{

constexpr uint32_t kMagic = 0x20534444; // "DDS "
// The size leaves out the four magic bytes, so pixel data starts 128 bytes into the file. Offsets
// passed to Refuse and PutU32 count from the start of the file, magic included.
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;

constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagHeight = 0x2;
constexpr uint32_t kFlagWidth = 0x4;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagPixelFormat = 0x1000;
constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kFlagDepth = 0x800000;

constexpr uint32_t kPixelAlphaPixels = 0x1;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;

constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

// Read as a little-endian word, these masks put the bytes of a pixel in the order blue, green,
// red, alpha.
constexpr uint32_t kMaskRed = 0x00FF0000;
constexpr uint32_t kMaskGreen = 0x0000FF00;
constexpr uint32_t kMaskBlue = 0x000000FF;
constexpr uint32_t kMaskAlpha = 0xFF000000;

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
	// Writes the low byte first whatever the machine's own byte order; the buffer must already
	// reach at + 4.
	for (size_t i = 0; i < 4; ++i)
		out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool Refuse(Core::SImageError& error, const char* field, size_t at, uint64_t wanted, uint64_t found)
{
	return error.Set(Core::EImageFault::Refused, "dds", field, at, wanted, found);
}

} // namespace
} // namespace DdsImageDetail

bool IsDdsFormat(uint32_t format) { return format == Host::kFormatA8R8G8B8 || Host::IsDxtFormat(format); }

// Halves and rounds down but stays at 1 or more: a side of 5 gives 5, 2, 1, 1. Shifting a 32-bit
// value by 32 or more is undefined, hence the separate case.
uint32_t DdsLevelSide(uint32_t side, uint32_t level) { return level >= 32 ? 1u : std::max(1u, side >> level); }

size_t DdsLevelBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t depth)
{
	// Starting the product with a size_t keeps the whole multiplication from being done in 32
	// bits.
	if (format == Host::kFormatA8R8G8B8)
		return size_t{width} * height * depth * 4;
	// Each depth slice is compressed as an image of its own, so the slices simply add up.
	return Host::DxtImageBytes(format, width, height) * depth;
}

bool IsValidDdsLayout(const SDdsLayout& layout)
{
	const uint32_t maxSide = layout.kind == EDdsKind::Volume ? kDdsMaxVolumeSide : kDdsMaxSide;
	if (!IsDdsFormat(layout.format) || layout.width == 0 || layout.height == 0 || layout.depth == 0 ||
	    layout.width > maxSide || layout.height > maxSide || layout.depth > maxSide)
		return false;
	// Flat textures and cubes have to say depth 1; the six faces of a cube are not counted as
	// depth.
	if (layout.kind != EDdsKind::Volume && layout.depth != 1)
		return false;
	if (layout.kind == EDdsKind::Cube && layout.width != layout.height)
		return false;
	return layout.levels >= 1 && layout.levels <= Host::FullMipChain(layout.width, layout.height, layout.depth);
}

size_t DdsSurfaceOffset(const SDdsLayout& layout, uint32_t face, uint32_t level)
{
	// Surfaces lie face by face, each with its full run of levels. For a 4x4 A8R8G8B8 cube with 3
	// levels a face takes 64 + 16 + 4 = 84 bytes, so face 2, level 1 starts at 168 + 64 = 232.
	size_t faceBytes = 0;
	size_t before = 0;
	for (uint32_t i = 0; i < layout.levels; ++i)
	{
		// Only a volume loses depth from level to level.
		const size_t bytes = DdsLevelBytes(layout.format, DdsLevelSide(layout.width, i), DdsLevelSide(layout.height, i),
		                                   layout.kind == EDdsKind::Volume ? DdsLevelSide(layout.depth, i) : 1);
		if (i < level)
			before += bytes;
		faceBytes += bytes;
	}
	return faceBytes * face + before;
}

// The offset of the face after the last one is the size of all the data.
size_t DdsDataBytes(const SDdsLayout& layout) { return DdsSurfaceOffset(layout, layout.FaceCount(), 0); }

bool ReadDds(std::span<const uint8_t> file, SDdsImage& out, Core::SImageError& error)
{
	using namespace DdsImageDetail;
	// Fields are read in file order without a test after each one; a short file is caught by the
	// single Failed check before any value is used.
	Core::CByteReader reader(file);
	const uint32_t magic = reader.ReadU32LE();
	const uint32_t headerSize = reader.ReadU32LE();
	const uint32_t flags = reader.ReadU32LE();
	const uint32_t height = reader.ReadU32LE();
	const uint32_t width = reader.ReadU32LE();
	reader.Skip(4); // pitch or linear size: the reader works the sizes out itself
	const uint32_t depth = reader.ReadU32LE();
	const uint32_t mipCount = reader.ReadU32LE();
	// The eleven reserved words, which bring the cursor to offset 76.
	reader.Skip(44);
	const uint32_t pixelFormatSize = reader.ReadU32LE();
	const uint32_t pixelFlags = reader.ReadU32LE();
	const uint32_t fourCC = reader.ReadU32LE();
	const uint32_t bitCount = reader.ReadU32LE();
	uint32_t masks[4] = {};
	for (uint32_t& mask : masks)
		mask = reader.ReadU32LE();
	reader.Skip(4); // caps: which of them are set adds nothing to caps2 and the sizes
	const uint32_t caps2 = reader.ReadU32LE();
	reader.Skip(12);
	if (reader.Failed())
		return error.Set(Core::EImageFault::Truncated, "dds", "header", 0, kDdsHeaderBytes, file.size());
	if (magic != kMagic)
		return Refuse(error, "magic", 0, kMagic, magic);
	if (headerSize != kHeaderSize)
		return Refuse(error, "size", 4, kHeaderSize, headerSize);
	if ((flags & (kFlagHeight | kFlagWidth)) != (kFlagHeight | kFlagWidth))
		return Refuse(error, "flags", 8, kFlagHeight | kFlagWidth, flags);
	if (pixelFormatSize != kPixelFormatSize)
		return Refuse(error, "pixelFormat.size", 76, kPixelFormatSize, pixelFormatSize);

	SDdsLayout layout;
	// A fourCC takes precedence over the RGB flags, so the bit count and masks are ignored for
	// block formats. Uncompressed data is accepted in one arrangement only, 32 bits with exactly
	// these four masks.
	if ((pixelFlags & kPixelFourCC) != 0)
	{
		layout.format = fourCC;
		if (!Host::IsDxtFormat(fourCC))
			return Refuse(error, "pixelFormat.fourCC", 84, Host::kFormatDXT1, fourCC);
	}
	else if ((pixelFlags & (kPixelRgb | kPixelAlphaPixels)) == (kPixelRgb | kPixelAlphaPixels) && bitCount == 32 &&
	         masks[0] == kMaskRed && masks[1] == kMaskGreen && masks[2] == kMaskBlue && masks[3] == kMaskAlpha)
		layout.format = Host::kFormatA8R8G8B8;
	else
		return Refuse(error, "pixelFormat.flags", 80, kPixelRgb | kPixelAlphaPixels, pixelFlags);

	// The cube bit is looked at first, so a header with both bits is read as a cube. All six faces
	// must be present, as the offsets leave no room for a missing one.
	if ((caps2 & kCaps2Cube) != 0)
	{
		if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
			return Refuse(error, "caps2", 112, kCaps2Cube | kCaps2AllFaces, caps2);
		layout.kind = EDdsKind::Cube;
	}
	else if ((caps2 & kCaps2Volume) != 0)
	{
		if ((flags & kFlagDepth) == 0)
			return Refuse(error, "flags", 8, kFlagDepth, flags);
		layout.kind = EDdsKind::Volume;
		// Only a volume takes its depth from the header; for the other kinds that field is
		// ignored.
		layout.depth = depth;
	}
	layout.width = width;
	layout.height = height;
	// A missing flag or a count of 0 both mean just the top level.
	layout.levels = (flags & kFlagMipMapCount) != 0 && mipCount != 0 ? mipCount : 1;

	// The sides are bounded before the level chain and the data size are worked out from them, so
	// those sums only see values in range.
	const uint32_t maxSide = layout.kind == EDdsKind::Volume ? kDdsMaxVolumeSide : kDdsMaxSide;
	if (width == 0 || width > maxSide)
		return Refuse(error, "width", 16, maxSide, width);
	if (height == 0 || height > maxSide)
		return Refuse(error, "height", 12, maxSide, height);
	if (layout.depth == 0 || layout.depth > maxSide)
		return Refuse(error, "depth", 24, maxSide, layout.depth);
	if (layout.kind == EDdsKind::Cube && width != height)
		return Refuse(error, "height", 12, width, height);
	const uint32_t chain = Host::FullMipChain(layout.width, layout.height, layout.depth);
	if (layout.levels > chain)
		return Refuse(error, "mipMapCount", 28, chain, layout.levels);

	const size_t wanted = DdsDataBytes(layout);
	const size_t there = reader.Remaining();
	if (there < wanted)
		return error.Set(Core::EImageFault::DataPastEnd, "dds", "data", kDdsHeaderBytes, there, wanted);
	// Extra bytes are refused as well: the length has to match the header exactly.
	if (there > wanted)
		return Refuse(error, "data", kDdsHeaderBytes, wanted, there);
	// The output is written only here, so a refused file leaves it as the caller passed it.
	out.layout = layout;
	out.data = reader.ViewBytes(wanted);
	return true;
}

std::vector<uint8_t> WriteDds(const SDdsLayout& layout, std::span<const uint8_t> data)
{
	using namespace DdsImageDetail;
	// An empty vector is the only sign of failure. The data must already be laid out in the order
	// DdsSurfaceOffset describes.
	if (!IsValidDdsLayout(layout) || data.size() != DdsDataBytes(layout))
		return {};
	// The zero fill supplies the reserved words and each field not written below.
	std::vector<uint8_t> out(kDdsHeaderBytes + data.size(), 0);
	const bool blocks = Host::IsDxtFormat(layout.format);
	uint32_t flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat | (blocks ? kFlagLinearSize : kFlagPitch);
	uint32_t caps = kCapsTexture;
	uint32_t caps2 = 0;
	if (layout.levels > 1)
	{
		// ReadDds takes the level count only when this flag is set, so without it the lower levels
		// would be refused as surplus data.
		flags |= kFlagMipMapCount;
		caps |= kCapsComplex | kCapsMipMap;
	}
	if (layout.kind == EDdsKind::Cube)
	{
		caps |= kCapsComplex;
		caps2 = kCaps2Cube | kCaps2AllFaces;
	}
	else if (layout.kind == EDdsKind::Volume)
	{
		flags |= kFlagDepth;
		caps |= kCapsComplex;
		caps2 = kCaps2Volume;
	}
	PutU32(out, 0, kMagic);
	PutU32(out, 4, kHeaderSize);
	PutU32(out, 8, flags);
	PutU32(out, 12, layout.height);
	PutU32(out, 16, layout.width);
	// Block formats store the byte size of the whole top level here, A8R8G8B8 the bytes of one
	// row: a width of 256 gives 1024.
	PutU32(out, 20,
	       static_cast<uint32_t>(blocks ? DdsLevelBytes(layout.format, layout.width, layout.height)
	                                    : size_t{layout.width} * 4));
	PutU32(out, 24, layout.kind == EDdsKind::Volume ? layout.depth : 0);
	// Written even for a single level, where the flag is not set; ReadDds arrives at 1 either way.
	PutU32(out, 28, layout.levels);
	PutU32(out, 76, kPixelFormatSize);
	if (blocks)
	{
		PutU32(out, 80, kPixelFourCC);
		// The format value of a block format is its fourCC, so it goes in unchanged and ReadDds
		// takes it back the same way.
		PutU32(out, 84, layout.format);
	}
	else
	{
		PutU32(out, 80, kPixelRgb | kPixelAlphaPixels);
		PutU32(out, 88, 32);
		PutU32(out, 92, kMaskRed);
		PutU32(out, 96, kMaskGreen);
		PutU32(out, 100, kMaskBlue);
		PutU32(out, 104, kMaskAlpha);
	}
	PutU32(out, 108, caps);
	PutU32(out, 112, caps2);
	if (!data.empty())
		std::memcpy(out.data() + kDdsHeaderBytes, data.data(), data.size());
	return out;
}

} // namespace VynXenon
