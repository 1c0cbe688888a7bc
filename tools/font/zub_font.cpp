// zub-font: rasterises a TrueType font (through FreeType) into a font image of ours: one A8R8G8B8 atlas holding
// every glyph, the character map, the symbol table, the colour table and the metrics, as the game's fonts load them
// (render/scene/font.h).
//
//   zub-font [--compressed] <description> <output> [--fonts <folder>]
//
// With --compressed the output is a compressed font (a compressed font asset's data): the image's size as a
// little-endian 32-bit word, then the image as an LZSS stream (the codec library's).
//
// The description is a small text file, one setting a line, '#' starting a comment:
//   ttf <file>                the font file, relative to --fonts (default /usr/share/fonts/truetype/dejavu)
//   size <pixels>             the pixel size the glyphs are rendered at
//   ranges <a>-<b> <c> ...    the character codes taken, ranges or single codes (decimal or 0x hex); codes the
//                             font lacks stay unmapped
//   spacing <before> <after>  the font's spacing before and after every glyph (default 0 0)
//   colour <1-16> <r> <g> <b> <a>  a colour table entry (the others white)
//   buttons <pixels>          the 33 symbols are our button pictures (button_pictures.h) at that size
// Glyph 0, drawn for every unmapped character, is a hollow box. Every glyph cell is as wide as its advance and as
// tall as the line, the baseline at the font's ascender; the font's vertical offset is its descender, so glyphs
// are placed from the line's top. The image is written whole through a temporary file and a rename. Exit status 0,
// or 1 with a message naming the description's line.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "button_pictures.h"
#include "codec/lzss.h"
#include "host/graphics_device.h"
#include "render/platform/dds_image.h"
#include "render/scene/font.h"
#include "tool_files.h"

namespace
{

struct SRange
{
	uint32_t first = 0;
	uint32_t last = 0;
};

struct SDescription
{
	std::string ttf;
	int size = 0;
	std::vector<SRange> ranges;
	int spacingBefore = 0;
	int spacingAfter = 0;
	std::array<uint32_t, Vyn::kFontColourCount> colours{};
	int buttons = 0;
};

// A glyph's pixels before packing (0xAARRGGBB) and where packing put them.
struct SCell
{
	int width = 0;
	int height = 0;
	std::vector<uint32_t> pixels;
	int x = 0;
	int y = 0;
};

bool ParseNumber(const std::string& text, long& out)
{
	try
	{
		size_t used = 0;
		out = std::stol(text, &used, 0);
		return used == text.size();
	}
	catch (...)
	{
		return false;
	}
}

bool ReadDescription(const std::string& path, SDescription& out, std::string& error)
{
	std::ifstream file(path);
	if (!file)
	{
		error = "cannot read " + path;
		return false;
	}
	out.colours.fill(Vyn::PackFontColour(255, 255, 255, 255));
	std::string line;
	int number = 0;
	while (std::getline(file, line))
	{
		++number;
		line = line.substr(0, line.find('#'));
		std::istringstream words(line);
		std::string key;
		if (!(words >> key))
			continue;
		std::vector<std::string> values;
		for (std::string value; words >> value;)
			values.push_back(value);
		std::vector<long> numbers;
		for (const std::string& value : values)
		{
			long parsed = 0;
			if (ParseNumber(value, parsed))
				numbers.push_back(parsed);
		}
		const auto fail = [&](const std::string& why)
		{
			error = path + ":" + std::to_string(number) + ": " + why;
			return false;
		};
		if (key == "ttf" && values.size() == 1)
			out.ttf = values[0];
		else if (key == "size" && numbers.size() == 1 && numbers[0] >= 4 && numbers[0] <= 256)
			out.size = static_cast<int>(numbers[0]);
		else if (key == "spacing" && numbers.size() == 2)
		{
			out.spacingBefore = static_cast<int>(numbers[0]);
			out.spacingAfter = static_cast<int>(numbers[1]);
		}
		else if (key == "colour" && numbers.size() == 5 && numbers[0] >= 1 && numbers[0] <= 16)
		{
			const auto byte = [&](size_t i) { return static_cast<uint8_t>(std::clamp<long>(numbers[i], 0, 255)); };
			out.colours[static_cast<size_t>(numbers[0] - 1)] = Vyn::PackFontColour(byte(1), byte(2), byte(3), byte(4));
		}
		else if (key == "buttons" && numbers.size() == 1 && numbers[0] >= 4 && numbers[0] <= 256)
			out.buttons = static_cast<int>(numbers[0]);
		else if (key == "ranges" && !values.empty())
		{
			for (const std::string& value : values)
			{
				// "<a>-<b>", or one code alone.
				const size_t dash = value.find('-');
				long first = 0;
				long last = 0;
				const bool parsed = dash == std::string::npos ? ParseNumber(value, first) && ParseNumber(value, last)
				                                              : ParseNumber(value.substr(0, dash), first) &&
				                                                    ParseNumber(value.substr(dash + 1), last);
				if (!parsed || first < 0 || last < first || last > 0xFFFF)
					return fail("bad range \"" + value + "\"");
				out.ranges.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last)});
			}
		}
		else
			return fail("unknown or malformed setting \"" + key + "\"");
	}
	if (out.ttf.empty() || out.size == 0 || out.ranges.empty())
	{
		error = path + ": needs ttf, size and ranges";
		return false;
	}
	return true;
}

// Packs the cells in rows into an atlas `width` wide, one pixel apart; the height is the multiple of 4 that holds
// them. False when a cell is wider than the atlas.
bool Pack(std::vector<SCell>& cells, int width, int& height)
{
	std::vector<size_t> order(cells.size());
	for (size_t i = 0; i < order.size(); ++i)
		order[i] = i;
	std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cells[a].height > cells[b].height; });
	int x = 1;
	int y = 1;
	int rowHeight = 0;
	for (const size_t index : order)
	{
		SCell& cell = cells[index];
		if (cell.width + 2 > width)
			return false;
		if (x + cell.width + 1 > width)
		{
			x = 1;
			y += rowHeight + 1;
			rowHeight = 0;
		}
		cell.x = x;
		cell.y = y;
		x += cell.width + 1;
		rowHeight = std::max(rowHeight, cell.height);
	}
	const int used = y + rowHeight + 1;
	height = (used + 3) / 4 * 4;
	return true;
}

int Run(int argc, char** argv)
{
	std::string fonts = "/usr/share/fonts/truetype/dejavu";
	std::vector<std::string> paths;
	bool compressed = false;
	for (int i = 1; i < argc; ++i)
	{
		const std::string argument = argv[i];
		if (argument == "--fonts" && i + 1 < argc)
			fonts = argv[++i];
		else if (argument == "--compressed")
			compressed = true;
		else
			paths.push_back(argument);
	}
	if (paths.size() != 2)
	{
		std::fprintf(stderr, "usage: zub-font [--compressed] <description> <output> [--fonts <folder>]\n");
		return 1;
	}
	SDescription description;
	std::string error;
	if (!ReadDescription(paths[0], description, error))
	{
		std::fprintf(stderr, "zub-font: %s\n", error.c_str());
		return 1;
	}

	FT_Library library = nullptr;
	FT_Face face = nullptr;
	const std::string ttf = description.ttf.front() == '/' ? description.ttf : fonts + "/" + description.ttf;
	if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, ttf.c_str(), 0, &face) != 0 ||
	    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(description.size)) != 0)
	{
		std::fprintf(stderr, "zub-font: cannot open %s at %d pixels\n", ttf.c_str(), description.size);
		if (library != nullptr)
			FT_Done_FreeType(library);
		return 1;
	}
	const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
	const int descender = static_cast<int>(-(face->size->metrics.descender >> 6));
	const int lineHeight = ascender + descender;

	Vyn::SFontImageSource source;
	source.spacingBefore = description.spacingBefore;
	source.spacingAfter = description.spacingAfter;
	source.height = static_cast<float>(lineHeight);
	source.verticalOffset = static_cast<uint32_t>(descender);
	source.colours = description.colours;
	std::vector<SCell> cells;
	// The glyph record of each cell (its texture rectangle is set once the cells are packed).
	std::vector<Vyn::SGlyph> placed;

	// Glyph 0: a hollow box.
	{
		SCell box;
		box.width = std::max(lineHeight / 2, 3);
		box.height = lineHeight;
		box.pixels.assign(static_cast<size_t>(box.width * box.height), 0);
		const int top = std::max(descender, 1);
		for (int y = top; y < ascender; ++y)
		{
			for (int x = 1; x < box.width - 1; ++x)
			{
				if (y == top || y == ascender - 1 || x == 1 || x == box.width - 2)
					box.pixels[static_cast<size_t>(y * box.width + x)] = 0xFFFFFFFFu;
			}
		}
		Vyn::SGlyph glyph;
		glyph.width = static_cast<float>(box.width);
		glyph.height = static_cast<float>(lineHeight);
		glyph.descent = static_cast<float>(descender);
		cells.push_back(std::move(box));
		placed.push_back(glyph);
	}

	FT_ULong spaceAdvance = 0;
	for (const SRange& range : description.ranges)
	{
		for (uint32_t code = range.first; code <= range.last; ++code)
		{
			if (FT_Get_Char_Index(face, code) == 0 || FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
				continue;
			const FT_GlyphSlot slot = face->glyph;
			const int advance = static_cast<int>(slot->advance.x >> 6);
			if (code == u' ')
			{
				spaceAdvance = static_cast<FT_ULong>(advance);
				continue;
			}
			if (source.characterMap[code] != 0)
				continue;
			SCell cell;
			cell.width = std::max(advance, 1);
			cell.height = lineHeight;
			cell.pixels.assign(static_cast<size_t>(cell.width * cell.height), 0);
			const FT_Bitmap& bitmap = slot->bitmap;
			for (unsigned row = 0; row < bitmap.rows; ++row)
			{
				for (unsigned column = 0; column < bitmap.width; ++column)
				{
					const int x = slot->bitmap_left + static_cast<int>(column);
					const int y = ascender - slot->bitmap_top + static_cast<int>(row);
					if (x < 0 || y < 0 || x >= cell.width || y >= cell.height)
						continue;
					const uint32_t coverage = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
					cell.pixels[static_cast<size_t>(y * cell.width + x)] = (coverage << 24) | 0x00FFFFFFu;
				}
			}
			Vyn::SGlyph glyph;
			glyph.width = static_cast<float>(cell.width);
			glyph.height = static_cast<float>(lineHeight);
			glyph.descent = static_cast<float>(descender);
			source.characterMap[code] = static_cast<uint16_t>(placed.size());
			cells.push_back(std::move(cell));
			placed.push_back(glyph);
		}
	}
	source.spaceWidth = static_cast<float>(spaceAdvance != 0 ? spaceAdvance : static_cast<FT_ULong>(lineHeight / 3));
	FT_Done_Face(face);
	FT_Done_FreeType(library);

	if (description.buttons != 0)
	{
		const int size = description.buttons;
		for (int index = 0; index < FontTool::kButtonPictureCount; ++index)
		{
			FontTool::SPicture picture = FontTool::DrawButtonPicture(index, size);
			SCell cell;
			cell.width = size;
			cell.height = size;
			cell.pixels = std::move(picture.pixels);
			Vyn::SGlyph glyph;
			glyph.width = static_cast<float>(size);
			glyph.height = static_cast<float>(size);
			// Centred on the line: its top at (line height - size) / 2 below the line's top.
			glyph.descent = static_cast<float>(size - lineHeight) / 2.0f + static_cast<float>(descender);
			source.symbols[static_cast<size_t>(index)] = static_cast<uint16_t>(placed.size());
			cells.push_back(std::move(cell));
			placed.push_back(glyph);
		}
	}
	if (placed.size() > 0xFFFF)
	{
		std::fprintf(stderr, "zub-font: %zu glyphs; a font holds at most 65535\n", placed.size());
		return 1;
	}

	int atlasWidth = 256;
	int atlasHeight = 0;
	while (!Pack(cells, atlasWidth, atlasHeight) || atlasHeight > atlasWidth * 2)
	{
		atlasWidth *= 2;
		if (atlasWidth > static_cast<int>(VynXenon::kDdsMaxSide))
		{
			std::fprintf(stderr, "zub-font: the glyphs do not fit an atlas of %u pixels\n", VynXenon::kDdsMaxSide);
			return 1;
		}
	}

	// The atlas as DDS A8R8G8B8 (bytes blue, green, red, alpha).
	std::vector<uint8_t> atlas(static_cast<size_t>(atlasWidth) * static_cast<size_t>(atlasHeight) * 4, 0);
	for (size_t index = 0; index < cells.size(); ++index)
	{
		const SCell& cell = cells[index];
		for (int y = 0; y < cell.height; ++y)
		{
			for (int x = 0; x < cell.width; ++x)
			{
				const uint32_t pixel = cell.pixels[static_cast<size_t>(y * cell.width + x)];
				const size_t at = (static_cast<size_t>(cell.y + y) * static_cast<size_t>(atlasWidth) +
				                   static_cast<size_t>(cell.x + x)) *
				                  4;
				atlas[at] = static_cast<uint8_t>(pixel);
				atlas[at + 1] = static_cast<uint8_t>(pixel >> 8);
				atlas[at + 2] = static_cast<uint8_t>(pixel >> 16);
				atlas[at + 3] = static_cast<uint8_t>(pixel >> 24);
			}
		}
		Vyn::SGlyph glyph = placed[index];
		glyph.uLeft = static_cast<float>(cell.x) / static_cast<float>(atlasWidth);
		glyph.vTop = static_cast<float>(cell.y) / static_cast<float>(atlasHeight);
		glyph.uRight = static_cast<float>(cell.x + cell.width) / static_cast<float>(atlasWidth);
		glyph.vBottom = static_cast<float>(cell.y + cell.height) / static_cast<float>(atlasHeight);
		source.glyphs.push_back(glyph);
	}
	VynXenon::SDdsLayout layout;
	layout.width = static_cast<uint32_t>(atlasWidth);
	layout.height = static_cast<uint32_t>(atlasHeight);
	layout.format = Host::kFormatA8R8G8B8;
	source.dds = VynXenon::WriteDds(layout, atlas);
	source.atlasWidth = static_cast<uint16_t>(atlasWidth);
	source.atlasHeight = static_cast<uint16_t>(atlasHeight);

	std::vector<uint8_t> image = Vyn::EncodeFontImage(source);
	if (compressed && !image.empty())
	{
		std::vector<uint8_t> packed(4 + File::LzssEncodeBound(image.size()));
		const File::LzssResult result =
		    File::LzssEncode(image.data(), image.size(), packed.data() + 4, packed.size() - 4);
		if (!result.Succeeded())
		{
			std::fprintf(stderr, "zub-font: the image does not compress\n");
			return 1;
		}
		const uint32_t size = static_cast<uint32_t>(image.size());
		for (size_t byte = 0; byte < 4; ++byte)
			packed[byte] = static_cast<uint8_t>(size >> (8 * byte));
		packed.resize(4 + result.bytesWritten);
		image = std::move(packed);
	}
	if (image.empty() || !Tools::WriteWholeFile(paths[1], image))
	{
		std::fprintf(stderr, "zub-font: cannot write %s\n", paths[1].c_str());
		return 1;
	}
	return 0;
}

} // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
