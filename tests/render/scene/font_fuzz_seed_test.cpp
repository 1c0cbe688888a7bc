// The font fuzz target's seeds are these inputs (ZUB_WRITE_SEEDS=1 writes them anew): the length of an escape
// text, the text (16-bit little-endian characters) and a font image of the small test font.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "font_test_image.h"
#include "seed_files.h"

namespace
{

std::vector<uint8_t> Seed(std::u16string_view text, const std::vector<uint8_t>& image)
{
	std::vector<uint8_t> seed = {static_cast<uint8_t>(text.size())};
	for (const char16_t character : text)
	{
		seed.push_back(static_cast<uint8_t>(character));
		seed.push_back(static_cast<uint8_t>(character >> 8));
	}
	seed.insert(seed.end(), image.begin(), image.end());
	return seed;
}

TEST(FontFuzzSeeds, SeedsAreOurFonts)
{
	const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
	    {"escapes", Seed(u"A\\\\B\\b3\\c2q\\m0 \\s1x\\chZ", FontTestSupport::SmallFontImage())},
	    {"button_font", Seed(u"\\B4\\bw\\M3", FontTestSupport::SmallFontImage(true))},
	};
	for (const auto& [name, bytes] : seeds)
		TestSupport::ExpectSeedFile(ZUB_FONT_SEEDS, name, bytes);
}

} // namespace
