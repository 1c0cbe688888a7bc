// The mesh record fuzz target's seeds are these images (ZUB_WRITE_SEEDS=1 writes them anew): a strip with a restart
// index, a fan over two streams and a quad list.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mesh_test_image.h"
#include "seed_files.h"

namespace MeshFuzzSeedTests
{

using MeshTestImage::NumberedVertices;
using MeshTestImage::SMeshImage;
using VynXenon::EStoredPrimitive;

SMeshImage Seed(EStoredPrimitive primitive, uint8_t streams, std::vector<uint16_t> indices)
{
	SMeshImage image;
	image.primitive = static_cast<uint32_t>(primitive);
	image.streamCount = streams;
	image.vertexWords = NumberedVertices(7);
	image.indices = std::move(indices);
	return image;
}

TEST(MeshFuzzSeeds, SeedsAreOurRecords)
{
	const uint16_t r = VynXenon::kRestartIndex;
	const std::pair<const char*, SMeshImage> seeds[] = {
	    {"strip_restart", Seed(EStoredPrimitive::TriangleStrip, 1, {0, 1, 2, 3, r, 4, 5, 6})},
	    {"fan_two_streams", Seed(EStoredPrimitive::TriangleFan, 2, {0, 1, 2, 3, r, 4, 5, 6})},
	    {"quads", Seed(EStoredPrimitive::QuadList, 1, {0, 1, 2, 3, 3, 4, 5, 6})},
	};
	for (const auto& [name, seed] : seeds)
		TestSupport::ExpectSeedFile(ZUB_MESH_SEEDS, name, MeshTestImage::WriteMeshImage(seed));
}

} // namespace MeshFuzzSeedTests
