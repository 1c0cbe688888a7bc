// VynXenon::sTexture: the texture record of texture dictionaries and single image files, and the device texture it
// carries once created.
//
// In a file the record is 40 big-endian bytes: 0 version (10 in records made at run time), 1 record size (40), 2
// ownership flags (0x1, 0x2, 0x4 the record owns its device texture, 0x8 the record goes with its texture), 3 kind
// (4 cube, 5 volume, anything else 2D), 4 name checksum, 8 and 10 stored width and height, 12 kept, 14 and 16 the
// width and height the texture reports, 18 kept, 20 mip levels, 21 bit depth, 22 format code, 23 kept, 24 the
// override word (kept as stored, cleared once the texture exists), 28 offset of the image data (0xFFFFFFFF none),
// 32 its size in bytes, 36 offset of a second block (0xFFFFFFFF none). Offsets count from the dictionary's first
// byte, or from the record's own first byte in a single image file. DecodeTextureRecord reads one through the core's
// cursor (core/byte_reader.h): both offsets are checked and the image data is resolved with its size, so a record
// never points outside its image. In memory the record is this native struct: the image data is a view into the
// caller's image until the texture is created, then the device texture; the override texture is a device texture
// drawn instead while a texture override is applied.
//
// The image data is a complete DDS file of ours (render/platform/dds_image.h). CreateFromFileData reads it, checks
// that its kind is the record's, and creates the texture through the graphics device (managed pool, no usage): 2D
// and volume textures in the format of the record's format code (FormatFromCode: 1 DXT1, 2 DXT2, 3 DXT3, 4 DXT4, 5
// and 6 DXT5, any other A8R8G8B8; a file of another format is converted on the CPU), cube textures in the file's
// own format; the record's mip count (0: the file's) caps the levels taken from the file. Every failure (a file
// that does not read, a kind that differs, a device that refuses) leaves the record without a texture and says why
// in the result: nothing is created half. SaveToDds reads a texture back through the device into a DDS file.
//
// Main thread only (the device's rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "host/graphics_device.h"

namespace VynXenon
{

inline constexpr size_t kTextureRecordBytes = 40;
inline constexpr uint8_t kRecordVersion = 10;

// Ownership flags (byte 2).
inline constexpr uint8_t kRecordOwnerA = 0x1;
inline constexpr uint8_t kRecordOwnerB = 0x2;
inline constexpr uint8_t kRecordOwnsTexture = 0x4;
inline constexpr uint8_t kRecordFreedWithTexture = 0x8;

// Kinds (byte 3).
inline constexpr uint8_t kRecordKindCube = 4;
inline constexpr uint8_t kRecordKindVolume = 5;

// The device format of a format code.
uint32_t FormatFromCode(uint8_t formatCode);
// The format code of a device format (A8R8G8B8 and anything else: 0).
uint8_t CodeFromFormat(uint32_t format);

// How the last creation went.
enum class ETextureResult : uint8_t
{
	Ok,
	NoImage,       // the record carries no image data
	BadImage,      // the image data is not a DDS file of ours
	KindMismatch,  // the file is not of the record's kind
	DeviceRefused, // the device made no texture, or a level could not be locked
	OverBudget,    // the texture would take more bytes than the caller's budget has left
};
const char* DescribeTextureResult(ETextureResult result);

struct sTexture
{
	uint8_t version = 0;
	uint8_t recordSize = 0;
	uint8_t flags = 0;
	uint8_t kind = 0;
	uint32_t name = 0;
	uint16_t storedWidth = 0;
	uint16_t storedHeight = 0;
	uint16_t word12 = 0;
	uint16_t width = 0;
	uint16_t height = 0;
	uint16_t word18 = 0;
	uint8_t mipLevels = 0;
	uint8_t bitDepth = 0;
	uint8_t formatCode = 0;
	uint8_t byte23 = 0;
	uint32_t overrideWord = 0;
	uint32_t dataSize = 0;

	Host::TextureHandle texture;
	Host::TextureHandle overrideTexture;
	// The image data until the texture is created (a view into the caller's image, or into cpuCopy).
	std::span<const uint8_t> imageData;
	// A single image file's own bytes (the record's CPU copy), freed by Release.
	std::vector<uint8_t> cpuCopy;
	ETextureResult lastResult = ETextureResult::Ok;

	// No texture, no data, kind 0.
	void Init();
	// When the record owns its texture: releases it and the CPU copy. A record that does not own its texture is
	// left alone.
	void Release(Host::IGraphicsDevice& device);
	// A new empty managed texture of that size: stored, owned, both size pairs read back from the created level 0.
	bool CreateEmpty(Host::IGraphicsDevice& device, uint32_t newWidth, uint32_t newHeight, uint32_t levels,
	                 uint32_t format);
	// Creates the texture from the image data (see the contract above); the image view is dropped either way.
	// With a budget, a texture of more bytes (all faces and levels, in the device format) than it has left is not
	// created (OverBudget), and a created one takes its bytes from it.
	ETextureResult CreateFromFileData(Host::IGraphicsDevice& device, size_t* budget = nullptr);
	// A copy of another record with a texture of its own holding the other's level-0 pixels (the other's
	// size, levels and format); false (this record unchanged) when the other has none or the device refuses. The
	// texture this record owned before is released; one it only borrowed is left alone.
	bool CopyFrom(Host::IGraphicsDevice& device, const sTexture& source);
};

// Reads one 40-byte record at the cursor (offsets from the reader's base) and resolves its image data.
bool DecodeTextureRecord(Core::CByteReader& reader, sTexture& out, Core::SImageError& error);
// The 40 big-endian bytes of a record with the given data offset and second-block offset (0xFFFFFFFF none).
void EncodeTextureRecord(const sTexture& record, uint32_t dataOffset, uint32_t secondOffset,
                         std::span<uint8_t, kTextureRecordBytes> out);

// A texture's levels read back through the device as a DDS file of its kind, size, levels and format; empty when
// the texture is stale, of a format our files do not hold, or a level cannot be locked.
std::vector<uint8_t> SaveToDds(Host::IGraphicsDevice& device, Host::TextureHandle texture);
// Level 0 of a 2D texture as 32-bit pixels 0xAARRGGBB; false as SaveToDds fails.
bool ReadTopLevelPixels(Host::IGraphicsDevice& device, Host::TextureHandle texture, std::vector<uint32_t>& pixels);
// Writes 32-bit pixels into level 0 of a 2D texture (encoded in its format); false when the size differs or the
// level cannot be locked.
bool WriteTopLevelPixels(Host::IGraphicsDevice& device, Host::TextureHandle texture, std::span<const uint32_t> pixels);

} // namespace VynXenon
