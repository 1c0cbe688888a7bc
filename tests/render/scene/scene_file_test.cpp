// Scene images read into native records: the sector table's size, the magic, and the counts, offsets and mesh
// indices that a refused image gets wrong.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "render/scene/scene_file.h"
#include "scene_test_image.h"

namespace SceneFileTests
{

using SceneTestImage::SSceneImageDesc;
using SceneTestImage::SSectorImage;

TEST(SceneFile, SectorTableBitsGrowWithTheSectorsUpToTwelve)
{
	struct SCase
	{
		uint32_t sectors;
		uint32_t bits;
	};
	const SCase cases[] = {{0, 1}, {1, 1},     {2, 2},     {3, 3},     {4, 3},
	                       {5, 4}, {1024, 11}, {2048, 12}, {5000, 12}, {0xFFFFFFFFu, 12}};
	for (const SCase& c : cases)
		EXPECT_EQ(VynXenon::SceneTableBits(c.sectors), c.bits) << c.sectors << " sectors";
}

bool Read(const std::vector<uint8_t>& image, VynXenon::SSceneImage& out, Core::SImageError& error)
{
	MaterialFakes::FakeEffects effects;
	VynXenon::CMaterialSection materials;
	return VynXenon::ReadSceneImage(image, {}, effects, materials, out, error);
}

TEST(SceneFile, BadMagicIsRefused)
{
	SSceneImageDesc desc;
	desc.magic = 0xBABEFACF;
	VynXenon::SSceneImage out;
	Core::SImageError error;
	EXPECT_FALSE(Read(SceneTestImage::WriteSceneImage(desc), out, error));
	EXPECT_EQ(error.fault, Core::EImageFault::Refused);
	EXPECT_STREQ(error.what, "scene magic");
	EXPECT_EQ(error.got, 0xBABEFACFu);
}

} // namespace SceneFileTests
