// The texture dictionary fuzz target's seeds are these images (ZUB_WRITE_SEEDS=1 writes them anew): a dictionary of
// two textures, a DDS file with a mip chain and a cube DDS file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "seed_files.h"

namespace TextureFuzzSeedTests
{

using namespace RenderTestSupport;

TEST(TextureFuzzSeeds, SeedsAreOurImages)
{
	std::vector<uint8_t> chain(VynXenon::DdsDataBytes({VynXenon::EDdsKind::Texture2D, 8, 4, 1, 2, Host::kFormatDXT5}),
	                           0x5A);
	std::vector<uint8_t> cube(VynXenon::DdsDataBytes({VynXenon::EDdsKind::Cube, 1, 1, 1, 1, Host::kFormatA8R8G8B8}),
	                          0xC3);
	const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
	    {"two_textures", ZubTex::WriteTexDict(std::vector<ZubTex::STextureEntry>{
	                         Entry(1, FlatDds(4, 4, 0xFF00FF00, Host::kFormatDXT1), 1),
	                         Entry(2, FlatDds(4, 4, 0x80FF0000, Host::kFormatA8R8G8B8), 0)})},
	    {"dxt5_chain", VynXenon::WriteDds({VynXenon::EDdsKind::Texture2D, 8, 4, 1, 2, Host::kFormatDXT5}, chain)},
	    {"cube", VynXenon::WriteDds({VynXenon::EDdsKind::Cube, 1, 1, 1, 1, Host::kFormatA8R8G8B8}, cube)},
	};
	for (const auto& [name, bytes] : seeds)
	{
		ASSERT_FALSE(bytes.empty()) << name;
		TestSupport::ExpectSeedFile(ZUB_TEXTURE_SEEDS, name, bytes);
	}
}

} // namespace TextureFuzzSeedTests
