// Re-stripping index strips without their degenerate triangles, and hiding triangles of scene meshes: the new index
// buffer replaces the old one, which goes back to the device.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/scene.h"
#include "scene_test_image.h"

namespace SceneStripsTests
{

// Checks index strips at two levels: RestripIndices as a plain function over index lists, and
// HideTriangles on a mesh parsed from a built image. StripFixture writes a one-mesh image, patches
// the mesh's hiding reserve into the bytes and parses it; the tests then read the index buffer
// back through the recording device. Handles and buffer counts show whether the indices were
// replaced and the old buffer released. A scene holds device resources, so it has to be destroyed
// before the fixture that made it.
constexpr uint16_t R = VynXenon::kRestartIndex;

TEST(SceneStrips, RestripDropsDegenerateTrianglesAndKeepsWinding)
{
	struct SCase
	{
		const char* name;
		std::vector<uint16_t> in;
		std::vector<uint16_t> out;
	};
	// Position decides both winding and restarts. In the last case 1 2 3 starts at position 3; the
	// extra leading 1 in the output puts it at position 1, still odd, where starting at 0 would
	// flip it. A restart at position 3 of 7 leaves three indices for a new strip, but one at
	// position 4 leaves two, which are dropped.
	const SCase cases[] = {
	    {"a sound strip stays", {0, 1, 2, 3}, {0, 1, 2, 3}},
	    {"too short for a triangle", {0, 1}, {}},
	    {"only degenerate triangles", {0, 0, 1, 1, 2, 2}, {}},
	    {"bit 15 is ignored", {0x8000, 1, 2}, {0, 1, 2}},
	    {"a restart starts a new strip", {0, 1, 2, R, 3, 4, 5}, {0, 1, 2, R, 3, 4, 5}},
	    {"a restart in the last three positions ends the walk", {0, 1, 2, 3, R, 4, 5}, {0, 1, 2, 3}},
	    // 1 2 2, 2 2 2 and 2 2 3 are degenerate: the strip starts again at 2 3 4, an even triangle as before.
	    {"a tripled index splits the strip", {0, 1, 2, 2, 2, 3, 4}, {0, 1, 2, R, 2, 3, 4}},
	    // The first sound triangle 1 2 3 is odd: a repeated first index keeps its winding.
	    {"an odd first triangle", {0, 1, 1, 1, 2, 3, 4}, {1, 1, 2, 3, 4}},
	};
	for (const SCase& c : cases)
		EXPECT_EQ(VynXenon::RestripIndices(c.in), c.out) << c.name;
}

struct StripFixture
{
	// The device comes first because the formats, the queries and the services are built on it;
	// members are destroyed in reverse, so it also goes last.
	RenderTestSupport::RecordingDevice made;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};

	// Builds a scene of one sector with one mesh over six vertices, so indices must stay within 0
	// to 5. A failed parse is reported here but still returns null, so callers assert on the
	// result.
	std::unique_ptr<Vyn::CXboxScene> Parse(std::vector<uint16_t> indices, uint16_t reserve)
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({0x1234});
		SceneTestImage::SSectorImage sector;
		sector.name = 0x51;
		MeshTestImage::SMeshImage mesh;
		mesh.vertexWords = MeshTestImage::NumberedVertices(6);
		mesh.indices = std::move(indices);
		sector.meshes = {mesh};
		desc.sectors = {sector};
		SceneTestImage::SSceneLayout layout;
		std::vector<uint8_t> image = SceneTestImage::WriteSceneImage(desc, &layout);
		// The reserve is stored as a big-endian 16-bit word, so 8 becomes the bytes 0x00, 0x08. It
		// is patched in after writing, at the offset the layout reports for the first mesh record.
		image[layout.meshes + VynXenon::kStoredHidingWords] = static_cast<uint8_t>(reserve >> 8);
		image[layout.meshes + VynXenon::kStoredHidingWords + 1] = static_cast<uint8_t>(reserve);
		Core::SImageError error;
		auto scene = Vyn::CXboxScene::Parse(image, {}, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		return scene;
	}
	// If the lock fails the result is indexCount zeros, which shows as a mismatch in the caller;
	// the unlock is paired with a successful lock.
	std::vector<uint16_t> Indices(const VynXenon::sMesh& mesh)
	{
		const uint8_t* bytes = VynXenon::LockIndexBuffer(made.device, mesh.indexBuffer);
		std::vector<uint16_t> indices(mesh.indexCount);
		if (bytes != nullptr)
		{
			std::memcpy(indices.data(), bytes, indices.size() * 2);
			made.device.Unlock(mesh.indexBuffer);
		}
		return indices;
	}
	size_t LiveBuffers() const { return made.device.GetLiveResourceCount() - formats.GetFormatCount(); }
};

// Packs a record as two indices per word: Hide(0x1, 0, 1, 2, 3) gives the words 0x00000001 for
// mesh 0 and index 1, and 0x00020003 for indices 2 and 3.
VynXenon::SHiddenTriangle Hide(uint32_t flags, uint16_t mesh, uint16_t a, uint16_t b, uint16_t c, uint32_t start = 0)
{
	return {flags, uint32_t{mesh} << 16 | a, uint32_t{b} << 16 | c, start};
}

TEST(SceneStrips, HidingATriangleReplacesTheIndexBufferAndReleasesTheOldOne)
{
	StripFixture fixture;
	auto scene = fixture.Parse({0, 1, 2, 3, 4, 5}, 8);
	ASSERT_NE(scene, nullptr);
	VynXenon::sMesh& mesh = *scene->GetMeshes()[0];
	const Host::IndexBufferHandle old = mesh.indexBuffer;
	const size_t live = fixture.LiveBuffers();

	// Only records sharing a bit with the mask count; triangle 1 2 3 goes, its neighbours stay.
	const VynXenon::SHiddenTriangle records[] = {Hide(0x2, 0, 0, 1, 2), Hide(0x1, 0, 1, 2, 3)};
	EXPECT_EQ(VynXenon::HideTriangles(0x1, records, scene->GetMeshList(), fixture.made.device), 1u);
	EXPECT_NE(mesh.indexBuffer, old);
	EXPECT_EQ(fixture.LiveBuffers(), live); // the old buffer went back
	EXPECT_NE(mesh.flags & VynXenon::kMeshOwnsIndices, 0u);
	// Triangles 0 1 2, 2 3 4 and 3 4 5 (drawn 4 3 5) are left: two strips, drawn as a list.
	EXPECT_EQ(mesh.primitiveType, Host::PrimitiveType::TriangleList);
	EXPECT_EQ(fixture.Indices(mesh), (std::vector<uint16_t>{0, 1, 2, 2, 3, 4, 4, 3, 5}));
	EXPECT_EQ(mesh.hidingWordB, 3);

	// The replacement buffer belongs to the mesh, so it goes with the scene and nothing is left
	// live.
	scene.reset();
	EXPECT_EQ(fixture.LiveBuffers(), 0u);
}

TEST(SceneStrips, AMeshWithoutRoomKeepsItsIndices)
{
	StripFixture fixture;
	auto scene = fixture.Parse({0, 1, 2, 3, 4, 5}, 0);
	ASSERT_NE(scene, nullptr);
	VynXenon::sMesh& mesh = *scene->GetMeshes()[0];
	const Host::IndexBufferHandle old = mesh.indexBuffer;
	// The record names a triangle the strip does have, so the reserve of 0 is what stops it, not a
	// failed match.
	const VynXenon::SHiddenTriangle records[] = {Hide(0x1, 0, 1, 2, 3)};
	EXPECT_EQ(VynXenon::HideTriangles(0x1, records, scene->GetMeshList(), fixture.made.device), 0u);
	EXPECT_EQ(mesh.indexBuffer, old);
	EXPECT_EQ(fixture.Indices(mesh), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

TEST(SceneStrips, RecordsThatMatchNothingChangeNothing)
{
	StripFixture fixture;
	auto scene = fixture.Parse({0, 1, 2, 3, 4, 5}, 8);
	ASSERT_NE(scene, nullptr);
	// Three ways to miss: 5 4 3 is the triangle 3 4 5 in reverse order, mesh 7 does not exist in a
	// one-mesh scene, and 0 1 2 sits at strip position 0, before the start of 1.
	const VynXenon::SHiddenTriangle records[] = {Hide(0x1, 0, 5, 4, 3), Hide(0x1, 7, 0, 1, 2),
	                                             Hide(0x1, 0, 0, 1, 2, 1)};
	EXPECT_EQ(VynXenon::HideTriangles(0x1, records, scene->GetMeshList(), fixture.made.device), 0u);
	EXPECT_EQ(fixture.Indices(*scene->GetMeshes()[0]), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

} // namespace SceneStripsTests
