// Writes texture dictionary images and single image files of ours (the layouts read by render/platform/tex_dict.h and
// render/platform/texture.h): the zub-tex packer, the render tests and the fuzz seeds build them with it.
//
// A dictionary image: the 28-byte header at 0, the records right after it, the room for the texture objects and
// for the lookup table (zero-filled, sized for the count and the table bits of Vyn::CTexDict::TableBits), then each
// texture's DDS file at a 16-byte boundary. A single image file: its record, then its DDS file at byte 40.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ZubTex
{

struct STextureEntry
{
	uint32_t name = 0;
	uint8_t flags = 0;
	uint8_t kind = 0; // 4 cube, 5 volume, else 2D
	uint16_t width = 0;
	uint16_t height = 0;
	uint8_t mipLevels = 1;
	uint8_t bitDepth = 32;
	uint8_t formatCode = 0;
	std::vector<uint8_t> dds; // the whole DDS file
};

std::vector<uint8_t> WriteTexDict(std::span<const STextureEntry> entries);
std::vector<uint8_t> WriteSingleImage(const STextureEntry& entry);

} // namespace ZubTex
