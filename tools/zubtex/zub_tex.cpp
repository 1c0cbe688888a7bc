// zub-tex: packs PNG sources into a texture dictionary of ours.
//
//   zub-tex <manifest> <output>
//   zub-tex --image <png> <format> <mips> <output>
//
// The manifest names one texture a line, "<name> <png> <format> <mips>", '#' starting a comment: the texture is
// found under the checksum of <name>, or under <name> itself when it is written as a checksum ("0x" and eight hex
// digits, for the textures that code names by a bare checksum); <png> is read (libpng) relative to the manifest's
// folder; <format> is argb, dxt1, dxt3 or dxt5 (DXT blocks compressed by libsquish, so the sides must be multiples
// of 4); <mips> is a level count or "all" (the chain down to 1 x 1, each level the 2 x 2 box average of the one
// above). The dictionary is written whole through a temporary file and a rename (tool_files.h). Exit status 0, or 1
// with a message naming the line. With --image one PNG becomes a single image file (the layout textures load one
// image from), its texture named by the output's base name up to its first '.'.
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/crc.h"
#include "host/dxt_blocks.h"
#include "host/graphics_device.h"
#include "render/platform/dds_image.h"
#include "render/platform/texture_pixels.h"
#include "render/platform/texture_record.h"
#include "tex_dict_writer.h"
#include "tool_files.h"

namespace
{

struct SImage
{
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> rgba;
};

bool ReadPng(const std::string& path, SImage& image, std::string& error)
{
	png_image png{};
	png.version = PNG_IMAGE_VERSION;
	if (png_image_begin_read_from_file(&png, path.c_str()) == 0)
	{
		error = png.message;
		return false;
	}
	png.format = PNG_FORMAT_RGBA;
	image.width = png.width;
	image.height = png.height;
	image.rgba.resize(PNG_IMAGE_SIZE(png));
	if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0)
	{
		error = png.message;
		png_image_free(&png);
		return false;
	}
	return true;
}

SImage HalfSize(const SImage& image)
{
	SImage half;
	half.width = std::max(1u, image.width / 2);
	half.height = std::max(1u, image.height / 2);
	half.rgba.resize(size_t{half.width} * half.height * 4);
	for (uint32_t y = 0; y < half.height; ++y)
	{
		for (uint32_t x = 0; x < half.width; ++x)
		{
			for (uint32_t c = 0; c < 4; ++c)
			{
				uint32_t sum = 0;
				for (uint32_t dy = 0; dy < 2; ++dy)
				{
					for (uint32_t dx = 0; dx < 2; ++dx)
					{
						const uint32_t sx = std::min(x * 2 + dx, image.width - 1);
						const uint32_t sy = std::min(y * 2 + dy, image.height - 1);
						sum += image.rgba[(size_t{sy} * image.width + sx) * 4 + c];
					}
				}
				half.rgba[(size_t{y} * half.width + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
			}
		}
	}
	return half;
}

// One level in the format: A8R8G8B8 through the engine's own packing, or DXT blocks encoded with the best fit.
std::vector<uint8_t> EncodeLevel(const SImage& image, uint32_t format)
{
	if (format == Host::kFormatA8R8G8B8)
	{
		std::vector<uint32_t> pixels(size_t{image.width} * image.height);
		for (size_t i = 0; i < pixels.size(); ++i)
		{
			const uint8_t* rgba = &image.rgba[i * 4];
			pixels[i] = uint32_t{rgba[3]} << 24 | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
		}
		std::vector<uint8_t> level;
		VynXenon::EncodePixelsToLevel(format, pixels, image.width, image.height, level);
		return level;
	}
	std::vector<uint8_t> level(VynXenon::DdsLevelBytes(format, image.width, image.height));
	Host::EncodeDxtImage(format, image.width, image.height, image.rgba.data(), level.data(), Host::DxtQuality::Best);
	return level;
}

bool ParseFormat(const std::string& text, uint32_t& format, uint8_t& code)
{
	const struct
	{
		const char* name;
		uint32_t format;
	} formats[] = {{"argb", Host::kFormatA8R8G8B8},
	               {"dxt1", Host::kFormatDXT1},
	               {"dxt3", Host::kFormatDXT3},
	               {"dxt5", Host::kFormatDXT5}};
	for (const auto& entry : formats)
	{
		if (text == entry.name)
		{
			format = entry.format;
			code = VynXenon::CodeFromFormat(entry.format);
			return true;
		}
	}
	return false;
}

// The key a manifest name stands for: a name written as a checksum ("0x" and eight hex digits) as it stands, any
// other name's checksum. A name that starts like a checksum but is not one is refused, so that a mistyped key
// cannot quietly become the checksum of its text.
bool NameKey(const std::string& name, uint32_t& key, std::string& error)
{
	if (name.size() < 2 || name[0] != '0' || (name[1] != 'x' && name[1] != 'X'))
	{
		key = Crc::NameChecksum(name);
		return true;
	}
	const bool hex =
	    name.size() == 10 &&
	    std::all_of(name.begin() + 2, name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
	if (!hex)
	{
		error = "\"" + name + "\": a checksum name is \"0x\" and eight hex digits";
		return false;
	}
	key = static_cast<uint32_t>(std::stoul(name.substr(2), nullptr, 16));
	return true;
}

// One texture named `name` from the PNG at `path` in the format and with the levels given as text.
bool PackTexture(const std::string& name, const std::filesystem::path& path, const std::string& formatText,
                 const std::string& mipsText, ZubTex::STextureEntry& entry, std::string& error)
{
	const std::string png = path.filename().string();
	uint32_t key = 0;
	if (!NameKey(name, key, error))
		return false;
	uint32_t format = 0;
	if (!ParseFormat(formatText, format, entry.formatCode))
	{
		error = "unknown format \"" + formatText + "\" (argb, dxt1, dxt3, dxt5)";
		return false;
	}
	SImage image;
	if (!ReadPng(path.string(), image, error))
	{
		error = path.string() + ": " + error;
		return false;
	}
	const bool blocks = Host::IsDxtFormat(format);
	if (image.width > 4096 || image.height > 4096 || (blocks && (image.width % 4 != 0 || image.height % 4 != 0)))
	{
		error = png + ": sides must be at most 4096 and, for DXT, multiples of 4";
		return false;
	}
	const uint32_t chain = Host::FullMipChain(image.width, image.height);
	uint32_t levels = chain;
	if (mipsText != "all")
	{
		try
		{
			levels = static_cast<uint32_t>(std::stoul(mipsText));
		}
		catch (const std::exception&)
		{
			levels = 0;
		}
		if (levels == 0 || levels > chain)
		{
			error = "mips must be 1 to " + std::to_string(chain) + " or \"all\"";
			return false;
		}
	}
	std::vector<uint8_t> data;
	SImage level = image;
	for (uint32_t i = 0; i < levels; ++i)
	{
		const std::vector<uint8_t> encoded = EncodeLevel(level, format);
		data.insert(data.end(), encoded.begin(), encoded.end());
		if (i + 1 < levels)
			level = HalfSize(level);
	}
	entry.name = key;
	entry.width = static_cast<uint16_t>(image.width);
	entry.height = static_cast<uint16_t>(image.height);
	entry.mipLevels = static_cast<uint8_t>(levels);
	entry.bitDepth = 32;
	entry.dds = VynXenon::WriteDds({VynXenon::EDdsKind::Texture2D, image.width, image.height, 1, levels, format}, data);
	return !entry.dds.empty() || (error = "the DDS writer refused the texture", false);
}

bool PackLine(const std::filesystem::path& folder, const std::string& line, ZubTex::STextureEntry& entry,
              std::string& error)
{
	std::istringstream words(line);
	std::string name;
	std::string png;
	std::string formatText;
	std::string mipsText;
	std::string extra;
	if (!(words >> name >> png >> formatText >> mipsText) || (words >> extra))
	{
		error = "expected \"<name> <png> <format> <mips>\"";
		return false;
	}
	return PackTexture(name, folder / png, formatText, mipsText, entry, error);
}

// Writes `bytes` to `output`, making its folder first; 0, or 1 with a message.
int WriteOutput(const char* output, const std::vector<uint8_t>& bytes)
{
	std::error_code ignored;
	std::filesystem::create_directories(std::filesystem::path(output).parent_path(), ignored);
	if (!Tools::WriteWholeFile(output, bytes))
	{
		std::fprintf(stderr, "zub-tex: %s: cannot be written\n", output);
		return 1;
	}
	return 0;
}

// --image <png> <format> <mips> <output>: one texture as a single image file, named by its output's base name.
int PackImage(char** args)
{
	const char* output = args[3];
	std::string name = std::filesystem::path(output).filename().string();
	name = name.substr(0, name.find('.'));
	ZubTex::STextureEntry entry;
	std::string error;
	if (!PackTexture(name, args[0], args[1], args[2], entry, error))
	{
		std::fprintf(stderr, "zub-tex: %s\n", error.c_str());
		return 1;
	}
	return WriteOutput(output, ZubTex::WriteSingleImage(entry));
}

} // namespace

int main(int argc, char** argv)
{
	if (argc == 6 && std::string(argv[1]) == "--image")
		return PackImage(argv + 2);
	if (argc != 3)
	{
		std::fprintf(stderr,
		             "usage: zub-tex <manifest> <output>\n       zub-tex --image <png> <format> <mips> <output>\n");
		return 1;
	}
	const std::filesystem::path manifest = argv[1];
	std::ifstream in(manifest);
	if (!in)
	{
		std::fprintf(stderr, "zub-tex: %s: cannot be read\n", argv[1]);
		return 1;
	}
	std::vector<ZubTex::STextureEntry> entries;
	std::string line;
	for (int number = 1; std::getline(in, line); ++number)
	{
		const size_t hash = line.find('#');
		if (hash != std::string::npos)
			line.resize(hash);
		if (line.find_first_not_of(" \t\r") == std::string::npos)
			continue;
		ZubTex::STextureEntry entry;
		std::string error;
		if (!PackLine(manifest.parent_path(), line, entry, error))
		{
			std::fprintf(stderr, "zub-tex: %s:%d: %s\n", argv[1], number, error.c_str());
			return 1;
		}
		entries.push_back(std::move(entry));
	}
	if (entries.empty() || entries.size() > 0xFFFF)
	{
		std::fprintf(stderr, "zub-tex: %s: between 1 and 65535 textures, not %zu\n", argv[1], entries.size());
		return 1;
	}
	return WriteOutput(argv[2], ZubTex::WriteTexDict(entries));
}
