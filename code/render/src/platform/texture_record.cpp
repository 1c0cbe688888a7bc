// Texture records: decoding, creation of their device textures from DDS files, release, copies and read-backs.
#include "render/platform/texture_record.h"

#include <algorithm>
#include <cstring>

#include "core/swap_map.h"
#include "host/dxt_blocks.h"
#include "render/platform/dds_image.h"
#include "render/platform/texture_pixels.h"

namespace VynXenon
{

namespace TextureRecordDetail
{
namespace
{

// The record as stored, with its two offsets checked.
struct SStoredRecord
{
	uint8_t bytes[4] = {};
	uint32_t name = 0;
	uint16_t sizes[6] = {};
	uint8_t levelBytes[4] = {};
	uint32_t overrideWord = 0;
	Core::SImageOffset data;
	uint32_t dataSize = 0;
	Core::SImageOffset second;
};

constexpr Core::SOffsetRule kRecordOffset{Core::EOffsetNone::AllOnes, 1};

// The fields tile the record without gaps, the last word ending at byte 40. EncodeTextureRecord
// writes to the same positions by hand, so a change here needs the same change there.
constexpr Core::SSwapField<SStoredRecord> kRecordFields[] = {
    Core::Field<&SStoredRecord::bytes>(0),         Core::Field<&SStoredRecord::name>(4),
    Core::Field<&SStoredRecord::sizes>(8),         Core::Field<&SStoredRecord::levelBytes>(20),
    Core::Field<&SStoredRecord::overrideWord>(24), Core::Field<&SStoredRecord::data>(28, kRecordOffset, "data"),
    Core::Field<&SStoredRecord::dataSize>(32),     Core::Field<&SStoredRecord::second>(36, kRecordOffset, "second"),
};
constexpr Core::CSwapMap<SStoredRecord> kRecordMap("texture record", kTextureRecordBytes, kRecordFields);

// The rows of a level (rows of blocks for block formats) and the bytes of one row.
void LevelRows(uint32_t format, uint32_t width, uint32_t height, size_t& rows, size_t& rowBytes)
{
	// A block covers four pixel rows, so the height is rounded up: 10 gives 3 rows of blocks, and
	// 1 or 2 still gives one. The max keeps the divisor on the next line above zero for block
	// formats.
	rows = Host::IsDxtFormat(format) ? std::max(1u, (height + 3) / 4) : height;
	rowBytes = DdsLevelBytes(format, width, height) / rows;
}

// The kinds that are not 2D, as a record, a DDS file and the device name them; anything else is 2D.
struct SKindRow
{
	uint8_t record;
	EDdsKind dds;
	Host::TextureKind device;
};
constexpr SKindRow kKindRows[] = {
    {kRecordKindCube, EDdsKind::Cube, Host::TextureKind::Cube},
    {kRecordKindVolume, EDdsKind::Volume, Host::TextureKind::Volume},
};

// Key picks the column to compare, so one table serves the translations in every direction. Null
// means that no row matches, which the callers turn into the 2D kind.
template <auto Key, typename T> const SKindRow* FindKind(T value)
{
	for (const SKindRow& row : kKindRows)
	{
		if (row.*Key == value)
			return &row;
	}
	return nullptr;
}

Host::TextureKind DeviceKind(EDdsKind kind)
{
	const SKindRow* row = FindKind<&SKindRow::dds>(kind);
	return row != nullptr ? row->device : Host::TextureKind::Texture2D;
}

EDdsKind DdsKindOfRecord(uint8_t kind)
{
	const SKindRow* row = FindKind<&SKindRow::record>(kind);
	return row != nullptr ? row->dds : EDdsKind::Texture2D;
}

EDdsKind DdsKindOfDevice(Host::TextureKind kind)
{
	const SKindRow* row = FindKind<&SKindRow::device>(kind);
	return row != nullptr ? row->dds : EDdsKind::Texture2D;
}

// Copies a level between packed bytes and a locked level, row by row, slice by slice.
bool CopyLevel(Host::IGraphicsDevice& device, Host::TextureHandle texture, uint32_t face, uint32_t level,
               uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint8_t* packed, bool toDevice)
{
	// Reading locks with the read-only flag, writing with no flags. A null bits pointer means that
	// nothing was locked, so that exit skips the unlock.
	const Host::LockedRect locked = device.LockRect(texture, level, static_cast<Host::CubeFace>(face), nullptr,
	                                                toDevice ? 0u : Host::kLockReadOnly);
	if (locked.bits == nullptr)
		return false;
	size_t rows = 0;
	size_t rowBytes = 0;
	LevelRows(format, width, height, rows, rowBytes);
	for (uint32_t slice = 0; slice < depth; ++slice)
	{
		for (size_t row = 0; row < rows; ++row)
		{
			// The device may pad its rows and slices, so its side steps by the two pitches while
			// the packed side steps by rowBytes alone. With 4 rows of 32 bytes, slice 1 row 2 lies
			// at packed offset (4 + 2) * 32 = 192.
			uint8_t* onDevice = locked.bits + size_t{slice} * locked.slicePitch + row * locked.pitch;
			uint8_t* inPacked = packed + (size_t{slice} * rows + row) * rowBytes;
			if (toDevice)
				std::memcpy(onDevice, inPacked, rowBytes);
			else
				std::memcpy(inPacked, onDevice, rowBytes);
		}
	}
	device.UnlockRect(texture, level, static_cast<Host::CubeFace>(face));
	return true;
}

// One level of the file in the target format: the file's bytes, or each slice decoded and encoded again.
bool ConvertLevel(uint32_t from, uint32_t to, std::span<const uint8_t> level, uint32_t width, uint32_t height,
                  uint32_t depth, std::vector<uint8_t>& out)
{
	// Equal formats skip the decode and encode, which would cost quality for block formats. The
	// span already covers all slices.
	if (from == to)
	{
		out.assign(level.begin(), level.end());
		return true;
	}
	// The caller reuses one buffer for successive levels and the loop below appends, so old bytes
	// must go first.
	out.clear();
	const size_t sliceBytes = DdsLevelBytes(from, width, height);
	std::vector<uint32_t> pixels;
	std::vector<uint8_t> encoded;
	for (uint32_t slice = 0; slice < depth; ++slice)
	{
		if (!DecodeLevelToPixels(from, level.subspan(slice * sliceBytes, sliceBytes), width, height, pixels) ||
		    !EncodePixelsToLevel(to, pixels, width, height, encoded))
			return false;
		out.insert(out.end(), encoded.begin(), encoded.end());
	}
	return true;
}

// Writes the low width bytes of value, highest first: 0x1234 with width 2 gives 12 34. Bits above
// the width are dropped, and the caller must leave room for at + width bytes.
void PutBE(std::span<uint8_t> out, size_t at, uint32_t value, size_t width)
{
	for (size_t i = 0; i < width; ++i)
		out[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

} // namespace
} // namespace TextureRecordDetail

// Not one to one: codes 5 and 6 share DXT5, and every code outside 1 to 6, zero included, means
// A8R8G8B8.
uint32_t FormatFromCode(uint8_t formatCode)
{
	switch (formatCode)
	{
	case 1:
		return Host::kFormatDXT1;
	case 2:
		return Host::kFormatDXT2;
	case 3:
		return Host::kFormatDXT3;
	case 4:
		return Host::kFormatDXT4;
	case 5:
	case 6:
		return Host::kFormatDXT5;
	default:
		return Host::kFormatA8R8G8B8;
	}
}

// Inverts FormatFromCode by trying its codes in order. DXT5 therefore comes back as 5, never 6,
// and a format without a code gives 0, which FormatFromCode reads as A8R8G8B8.
uint8_t CodeFromFormat(uint32_t format)
{
	for (uint8_t code = 1; code <= 5; ++code)
	{
		if (FormatFromCode(code) == format)
			return code;
	}
	return 0;
}

const char* DescribeTextureResult(ETextureResult result)
{
	switch (result)
	{
	case ETextureResult::Ok:
		return "created";
	case ETextureResult::NoImage:
		return "no image data";
	case ETextureResult::BadImage:
		return "the image data is not a DDS file of ours";
	case ETextureResult::KindMismatch:
		return "the image is not of the record's kind";
	case ETextureResult::DeviceRefused:
		return "the device refused the texture";
	case ETextureResult::OverBudget:
		return "the texture would take more bytes than its dictionary may create";
	}
	// Reached only by a value outside the listed results.
	return "?";
}

// Forgets the handles without releasing them on the device, so an owned texture needs Release
// first. The flags and sizes stay as they are.
void sTexture::Init()
{
	texture = {};
	overrideTexture = {};
	imageData = {};
	cpuCopy.clear();
	kind = 0;
}

// Does nothing for a record that borrows its texture: the handle and the bytes stay. Clearing the
// handle lets an owning record be released twice without a second device release.
void sTexture::Release(Host::IGraphicsDevice& device)
{
	if ((flags & kRecordOwnsTexture) == 0)
		return;
	if (texture)
		device.Release(texture);
	texture = {};
	imageData = {};
	cpuCopy.clear();
	cpuCopy.shrink_to_fit();
}

// On refusal only lastResult changes. On success the old handle is overwritten, not released, so
// an owned texture must be released beforehand.
bool sTexture::CreateEmpty(Host::IGraphicsDevice& device, uint32_t newWidth, uint32_t newHeight, uint32_t levels,
                           uint32_t format)
{
	Host::TextureDesc desc;
	desc.width = newWidth;
	desc.height = newHeight;
	desc.levels = levels;
	desc.format = format;
	const Host::TextureHandle created = device.CreateTexture(desc);
	if (!created)
	{
		lastResult = ETextureResult::DeviceRefused;
		return false;
	}
	// The sizes are read back from the device, so the record holds what was made rather than what
	// was asked for.
	const Host::TextureDesc made = device.GetTextureDesc(created);
	texture = created;
	flags = static_cast<uint8_t>(flags | kRecordOwnsTexture);
	storedWidth = width = static_cast<uint16_t>(made.width);
	storedHeight = height = static_cast<uint16_t>(made.height);
	lastResult = ETextureResult::Ok;
	return true;
}

// Checks the image, then the budget, then builds the texture, and stores the handle only once
// every level is in place; a failure leaves the old handle. The ownership flag is not set here:
// CopyFrom sets it afterwards.
ETextureResult sTexture::CreateFromFileData(Host::IGraphicsDevice& device, size_t* budget)
{
	using namespace TextureRecordDetail;
	// The view is taken out before any check, so even a failed call uses it up and a repeat gives
	// NoImage until imageData is set again. The bytes behind it must live through this call.
	const std::span<const uint8_t> file = imageData;
	imageData = {};
	overrideWord = 0;
	if (file.empty())
		return lastResult = ETextureResult::NoImage;
	SDdsImage image;
	Core::SImageError error;
	if (!ReadDds(file, image, error))
		return lastResult = ETextureResult::BadImage;
	if (image.layout.kind != DdsKindOfRecord(kind))
		return lastResult = ETextureResult::KindMismatch;

	const SDdsLayout& layout = image.layout;
	Host::TextureDesc desc;
	desc.kind = DeviceKind(layout.kind);
	desc.width = layout.width;
	desc.height = layout.height;
	desc.depth = layout.depth;
	// A record count of zero takes all the file's levels; otherwise the smaller count wins, so a
	// record asking for 10 from a file of 7 gets 7.
	desc.levels = mipLevels == 0 ? layout.levels : std::min<uint32_t>(mipLevels, layout.levels);
	// Cube maps keep the file's format; the other kinds are converted to the one the record's code
	// names.
	desc.format = layout.kind == EDdsKind::Cube ? layout.format : FormatFromCode(formatCode);
	desc.pool = Host::Pool::Managed;
	// The budget is measured on the texture to be made, not on the file. A 256 by 256 DXT1 level
	// takes 32768 bytes, but 262144 if the record asks for A8R8G8B8.
	SDdsLayout made = layout;
	made.levels = desc.levels;
	made.format = desc.format;
	const size_t bytes = DdsDataBytes(made);
	// A null budget means no limit, and an exact fit passes. Checking before creation leaves
	// nothing to release on this exit.
	if (budget != nullptr && bytes > *budget)
		return lastResult = ETextureResult::OverBudget;
	const Host::TextureHandle created = device.CreateTexture(desc);
	if (!created)
		return lastResult = ETextureResult::DeviceRefused;

	std::vector<uint8_t> level;
	for (uint32_t face = 0; face < layout.FaceCount(); ++face)
	{
		for (uint32_t index = 0; index < desc.levels; ++index)
		{
			const uint32_t w = DdsLevelSide(layout.width, index);
			const uint32_t h = DdsLevelSide(layout.height, index);
			const uint32_t d = layout.kind == EDdsKind::Volume ? DdsLevelSide(layout.depth, index) : 1;
			// Offsets follow the file's own layout, not the made one: the file may hold more
			// levels per face, and those left out must still be stepped over to reach the next
			// face.
			const std::span<const uint8_t> source =
			    image.data.subspan(DdsSurfaceOffset(layout, face, index), DdsLevelBytes(layout.format, w, h, d));
			if (!ConvertLevel(layout.format, desc.format, source, w, h, d, level) ||
			    !CopyLevel(device, created, face, index, desc.format, w, h, d, level.data(), true))
			{
				// The record does not hold the handle yet, so this is the last chance to release
				// it. A failed conversion is reported as DeviceRefused too.
				device.Release(created);
				return lastResult = ETextureResult::DeviceRefused;
			}
		}
	}
	texture = created;
	// Charged only on success, so a failed texture uses up none of the budget.
	if (budget != nullptr)
		*budget -= bytes;
	return lastResult = ETextureResult::Ok;
}

// Copies by way of a DDS file in memory: SaveToDds reads the source's texture back and
// CreateFromFileData makes a new one from it.
bool sTexture::CopyFrom(Host::IGraphicsDevice& device, const sTexture& source)
{
	std::vector<uint8_t> file = SaveToDds(device, source.texture);
	if (file.empty())
		return false;
	// Parsed here just for the level count and format; CreateFromFileData parses the bytes again
	// itself.
	SDdsImage image;
	Core::SImageError error;
	if (!ReadDds(file, image, error))
		return false;
	// Built aside so that each early return leaves this record as it was. Fields not set below
	// keep their defaults, so overrideTexture and cpuCopy are not carried over.
	sTexture copy;
	copy.version = source.version;
	copy.recordSize = source.recordSize;
	copy.kind = source.kind;
	copy.name = source.name;
	copy.storedWidth = source.storedWidth;
	copy.storedHeight = source.storedHeight;
	copy.word12 = source.word12;
	copy.width = source.width;
	copy.height = source.height;
	copy.word18 = source.word18;
	// The level count and format code come from the real texture, not the source record, so that
	// the new one is made with the levels and format just read. A source with code 6 thus ends up
	// with 5.
	copy.mipLevels = static_cast<uint8_t>(image.layout.levels);
	copy.bitDepth = source.bitDepth;
	copy.formatCode = CodeFromFormat(image.layout.format);
	copy.byte23 = source.byte23;
	copy.dataSize = source.dataSize;
	// A view of the local file, which must not outlive it; CreateFromFileData clears the view
	// before returning.
	copy.imageData = file;
	if (copy.CreateFromFileData(device) != ETextureResult::Ok)
		return false;
	// The copy has a texture of its own even when the source only borrows one, so the flag is
	// forced on for a later Release to free it.
	copy.flags = static_cast<uint8_t>(source.flags | kRecordOwnsTexture);
	// The texture this record owned (none when it borrows one) goes; the copy is already made, so copying a
	// record onto itself keeps the pixels.
	Release(device);
	*this = std::move(copy);
	return true;
}

// Writes out only after both the fields and the image range have passed. The second offset is
// decoded but not kept, which is why EncodeTextureRecord takes it as a parameter.
bool DecodeTextureRecord(Core::CByteReader& reader, sTexture& out, Core::SImageError& error)
{
	using namespace TextureRecordDetail;
	SStoredRecord stored;
	if (!reader.Decode(kRecordMap, stored, error))
		return false;
	// With no data offset the stored size is ignored and an empty range is asked for.
	const Core::CByteReader data =
	    reader.Resolve(stored.data, stored.data.IsNone() ? 0 : stored.dataSize, error, "texture record.data");
	if (data.Failed())
		return reader.Fail();
	out = sTexture{};
	out.version = stored.bytes[0];
	out.recordSize = stored.bytes[1];
	out.flags = stored.bytes[2];
	out.kind = stored.bytes[3];
	out.name = stored.name;
	out.storedWidth = stored.sizes[0];
	out.storedHeight = stored.sizes[1];
	out.word12 = stored.sizes[2];
	out.width = stored.sizes[3];
	out.height = stored.sizes[4];
	out.word18 = stored.sizes[5];
	out.mipLevels = stored.levelBytes[0];
	out.bitDepth = stored.levelBytes[1];
	out.formatCode = stored.levelBytes[2];
	out.byte23 = stored.levelBytes[3];
	out.overrideWord = stored.overrideWord;
	out.dataSize = stored.dataSize;
	// A view into the reader's bytes, which must stay alive until CreateFromFileData has used
	// them.
	out.imageData = data.RemainingBytes();
	return true;
}

void EncodeTextureRecord(const sTexture& record, uint32_t dataOffset, uint32_t secondOffset,
                         std::span<uint8_t, kTextureRecordBytes> out)
{
	using TextureRecordDetail::PutBE;
	// Bytes 24 to 27, the override word, are not written below, so this fill is what makes them
	// zero.
	std::fill(out.begin(), out.end(), uint8_t{0});
	out[0] = record.version;
	out[1] = record.recordSize;
	out[2] = record.flags;
	out[3] = record.kind;
	PutBE(out, 4, record.name, 4);
	PutBE(out, 8, record.storedWidth, 2);
	PutBE(out, 10, record.storedHeight, 2);
	PutBE(out, 12, record.word12, 2);
	PutBE(out, 14, record.width, 2);
	PutBE(out, 16, record.height, 2);
	PutBE(out, 18, record.word18, 2);
	out[20] = record.mipLevels;
	out[21] = record.bitDepth;
	out[22] = record.formatCode;
	out[23] = record.byte23;
	PutBE(out, 28, dataOffset, 4);
	PutBE(out, 32, record.dataSize, 4);
	PutBE(out, 36, secondOffset, 4);
}

// Gives an empty vector on a null handle, a layout the DDS code rejects or a failed lock; a partly
// read texture is never returned.
std::vector<uint8_t> SaveToDds(Host::IGraphicsDevice& device, Host::TextureHandle texture)
{
	using namespace TextureRecordDetail;
	if (!texture)
		return {};
	const Host::TextureDesc desc = device.GetTextureDesc(texture);
	SDdsLayout layout;
	layout.kind = DdsKindOfDevice(desc.kind);
	layout.width = desc.width;
	layout.height = desc.height;
	layout.depth = layout.kind == EDdsKind::Volume ? desc.depth : 1;
	layout.levels = desc.levels;
	layout.format = desc.format;
	if (!IsValidDdsLayout(layout))
		return {};
	std::vector<uint8_t> data(DdsDataBytes(layout));
	for (uint32_t face = 0; face < layout.FaceCount(); ++face)
	{
		for (uint32_t level = 0; level < layout.levels; ++level)
		{
			const uint32_t d = layout.kind == EDdsKind::Volume ? DdsLevelSide(layout.depth, level) : 1;
			if (!CopyLevel(device, texture, face, level, layout.format, DdsLevelSide(layout.width, level),
			               DdsLevelSide(layout.height, level), d, data.data() + DdsSurfaceOffset(layout, face, level),
			               false))
				return {};
		}
	}
	return WriteDds(layout, data);
}

bool ReadTopLevelPixels(Host::IGraphicsDevice& device, Host::TextureHandle texture, std::vector<uint32_t>& pixels)
{
	using namespace TextureRecordDetail;
	if (!texture)
		return false;
	const Host::TextureDesc desc = device.GetTextureDesc(texture);
	// The zero check must precede CopyLevel, which finds the row size by dividing by the row
	// count.
	if (desc.kind != Host::TextureKind::Texture2D || !IsDdsFormat(desc.format) || desc.width == 0 || desc.height == 0)
		return false;
	std::vector<uint8_t> level(DdsLevelBytes(desc.format, desc.width, desc.height));
	return CopyLevel(device, texture, 0, 0, desc.format, desc.width, desc.height, 1, level.data(), false) &&
	       DecodeLevelToPixels(desc.format, level, desc.width, desc.height, pixels);
}

bool WriteTopLevelPixels(Host::IGraphicsDevice& device, Host::TextureHandle texture, std::span<const uint32_t> pixels)
{
	using namespace TextureRecordDetail;
	if (!texture)
		return false;
	const Host::TextureDesc desc = device.GetTextureDesc(texture);
	std::vector<uint8_t> level;
	// The order matters: encoding checks the format and pixel count before anything is locked, so
	// bad input leaves the texture untouched. Only level 0 is written; smaller levels keep their
	// old pixels.
	return desc.kind == Host::TextureKind::Texture2D &&
	       EncodePixelsToLevel(desc.format, pixels, desc.width, desc.height, level) &&
	       CopyLevel(device, texture, 0, 0, desc.format, desc.width, desc.height, 1, level.data(), true);
}

} // namespace VynXenon
