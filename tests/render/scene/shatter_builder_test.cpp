// The shatter piece builder over a scene sector's mesh: the indices read into triangles as the mesh is drawn (restart
// and repeated indices skipped), the piece counts of the area limit, the pieces' launch, colours and
// texture halves, and the finer cutting's extra room.
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../platform/prim_rig.h"
#include "../render_test_device.h"
#include "core/random.h"
#include "render/platform/shatter.h"
#include "render/platform/vertex_format.h"
#include "render/scene/geom.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"
#include "render/scene/shatter_builder.h"
#include "scene_test_image.h"

namespace ShatterBuilderTests
{

constexpr uint32_t kMaterial = 0x1234;
constexpr uint32_t kPane = 0x9A4E;

struct SPoint
{
	float x, y;
	uint32_t colour = 0xFF102030; // as stored: alpha, red, green, blue from the top byte
};

// Vertices of the test images' format: position (four floats), colour at 16, texture coordinates at 20.
std::vector<uint32_t> Words(const std::vector<SPoint>& points)
{
	std::vector<uint32_t> words;
	for (const SPoint& p : points)
	{
		for (float f : {p.x, p.y, 0.0f, 1.0f})
			words.push_back(std::bit_cast<uint32_t>(f));
		words.push_back(p.colour);
		words.push_back(std::bit_cast<uint32_t>(0.25f));
		words.push_back(std::bit_cast<uint32_t>(0.75f));
	}
	return words;
}

// A scene of one sector with one mesh, and the prims and instances the pieces go to.
struct SFixture
{
	RenderTestSupport::RecordingDevice made;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects, nullptr};
	std::unique_ptr<Vyn::CXboxScene> scene;
	PrimRig::Rig rig;
	Vyn::CPrimRegistry registry;
	Vyn::CShatterInstances instances{rig.services, registry};
	Mth::CRandom random;

	SFixture(const std::vector<SPoint>& points, const std::vector<uint16_t>& indices, bool coloured = true,
	         VynXenon::EStoredPrimitive primitive = VynXenon::EStoredPrimitive::TriangleStrip)
	{
		MeshTestImage::SMeshImage mesh;
		mesh.primitive = static_cast<uint32_t>(primitive);
		mesh.material = kMaterial;
		mesh.vertexWords = Words(points);
		mesh.indices = indices;
		mesh.queryBytes[2] = coloured ? 20 : 0; // texture coordinates
		mesh.queryBytes[3] = coloured ? 16 : 0; // colour
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({kMaterial});
		SceneTestImage::SSectorImage sector;
		sector.name = kPane;
		sector.meshes = {mesh};
		desc.sectors = {sector};
		Vyn::SSceneParse parse;
		Core::SImageError error;
		scene = Vyn::CXboxScene::Parse(SceneTestImage::WriteSceneImage(desc), parse, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		random.Seed(7);
	}

	int Build()
	{
		return Vyn::BuildShatterPieces(*scene->GetSector(kPane)->GetGeometry(), instances, made.device,
		                               [this] { return random.Rnd(32768); });
	}
	Vyn::sShatterInstanceDetails* First()
	{
		Vyn::sShatterInstanceDetails* first = nullptr;
		instances.ForEach([&first](Vyn::sShatterInstanceDetails& instance) { first = first ? first : &instance; });
		return first;
	}
};

// Small triangles (c = 1, below the default limit) one after another. The index lists are of even length (the test
// images keep what follows them aligned); a closing repeated or restart index adds no triangle.
const std::vector<SPoint> kSmall = {{0, 0}, {1, 0}, {0, 1}, {5, 0}, {6, 0}, {5, 1}};

TEST(ShatterBuilder, TheStripIsReadIntoTrianglesAndEachCountsItsPieces)
{
	struct SCase
	{
		const char* title;
		std::vector<SPoint> points;
		std::vector<uint16_t> indices;
		VynXenon::EStoredPrimitive primitive;
		float area; // the limit is its square
		int instances;
		uint32_t pieces;
	};
	const std::vector<SPoint> big = {{0, 0}, {2, 0}, {0, 2}}; // c = 16
	using VynXenon::EStoredPrimitive;
	constexpr EStoredPrimitive kStrip = EStoredPrimitive::TriangleStrip;
	const SCase cases[] = {
	    {"a restart index splits the strip", kSmall, {0, 1, 2, 0x7FFF, 3, 4, 5, 0x7FFF}, kStrip, 0.0f, 1, 2},
	    {"a repeated index makes no triangle", kSmall, {0, 1, 1, 2}, kStrip, 0.0f, 0, 0},
	    {"a strip skips the repeated triples", kSmall, {0, 1, 2, 2, 1, 3}, kStrip, 0.0f, 1, 2},
	    {"a list is read by threes, not as a strip",
	     kSmall,
	     {0, 1, 2, 3, 4, 5},
	     EStoredPrimitive::TriangleList,
	     0.0f,
	     1,
	     2},
	    {"at the limit one piece", big, {0, 1, 2, 2}, kStrip, 4.0f, 1, 1},
	    {"ten times the limit: four", big, {0, 1, 2, 2}, kStrip, 1.2649111f, 1, 4},
	    {"seventeen times: sixteen", big, {0, 1, 2, 2}, kStrip, 0.9701425f, 1, 16},
	};
	for (const SCase& c : cases)
	{
		SFixture fixture(c.points, c.indices, true, c.primitive);
		ASSERT_NE(fixture.scene, nullptr) << c.title;
		fixture.instances.Params().areaSquared = c.area == 0.0f ? 54.04014f : c.area * c.area;
		EXPECT_EQ(fixture.Build(), c.instances) << c.title;
		Vyn::sShatterInstanceDetails* instance = fixture.First();
		EXPECT_EQ(instance != nullptr ? instance->pieceCount : 0u, c.pieces) << c.title;
		if (instance != nullptr)
		{
			EXPECT_EQ(instance->positions.size(), c.pieces) << c.title << ": counted as made";
			EXPECT_EQ(instance->prim->GetIndexCount(), static_cast<int>(3 * c.pieces)) << c.title;
		}
	}
}

TEST(ShatterBuilder, PiecesFlyFromTheBlastPointWithTheirColoursAndHalfTheTexture)
{
	SFixture fixture(kSmall, {0, 1, 2, 0x7FFF, 3, 4, 5, 0x7FFF});
	ASSERT_NE(fixture.scene, nullptr);
	Vyn::SShatterParams& params = fixture.instances.Params();
	params.force = {0.0f, 0.0f, 2.0f, 1.0f}; // the blast point: the mesh's centre (0, 0, 0) less (0, 0, 2)
	ASSERT_EQ(fixture.Build(), 1);
	Vyn::sShatterInstanceDetails& instance = *fixture.First();
	ASSERT_EQ(instance.pieceCount, 2u);
	// Worked last first: piece 0 is the triangle (3, 4, 5), its centre (16/3, 1/3, 0).
	EXPECT_NEAR(instance.positions[0].x, 16.0f / 3.0f, 1e-5f);
	EXPECT_NEAR(instance.velocities[0].Length(), 2.0f, 1e-4f);
	EXPECT_GT(instance.velocities[0].z, 0.0f) << "away from the blast point behind the mesh";
	EXPECT_EQ(instance.pieceColours[0], 0xFF102030u);
	// Handed to the prim with red in the lowest byte, kept there in the device's order as the mesh had it.
	EXPECT_EQ(instance.prim->GetColour(0), 0xFF102030u);
	EXPECT_NEAR(instance.prim->GetPosition(1).x, 6.0f, 1e-6f) << "vertices where the corners lie";

	// No force: no speed.
	SFixture still(kSmall, {0, 1, 2, 2});
	still.Build();
	EXPECT_EQ(still.First()->velocities[0].Length(), 0.0f);

	// Without colours the pieces are the neutral grey.
	SFixture plain(kSmall, {0, 1, 2, 2}, false);
	plain.Build();
	EXPECT_EQ(plain.First()->prim->GetColour(0), 0x80808080u);
}

TEST(ShatterBuilder, FinerCuttingNearTheOriginMakesRoomForItsExtraPieces)
{
	struct SCase
	{
		Mth::Vector origin;
		size_t room;
	};
	const SCase cases[] = {
	    {{0.05f, 0.05f, 0.0f, 1.0f}, 1},     // 0.005 from (0, 0, 0): off
	    {{0.0f, 0.2f, 0.0f, 1.0f}, 1 + 512}, // on
	};
	for (const SCase& c : cases)
	{
		SFixture fixture(kSmall, {0, 1, 2, 2});
		fixture.instances.Params().origin = c.origin;
		fixture.instances.Params().radiusSquared = 0.0f;
		ASSERT_EQ(fixture.Build(), 1);
		EXPECT_EQ(fixture.First()->positions.size(), c.room);
		EXPECT_EQ(fixture.First()->pieceCount, 1u);
	}
}

// A piece's spin axis takes the draws in the order x, y, z whichever compiler built it (a replay must draw the
// same debris from every build). One piece with texture coordinates: its last five draws are the speed, the axis's
// x, y and z, the angle, and then the texture half.
TEST(ShatterBuilder, APiecesSpinAxisTakesItsDrawsInOrder)
{
	SFixture fixture(kSmall, {0, 1, 2, 2});
	ASSERT_NE(fixture.scene, nullptr);
	std::vector<int> draws;
	ASSERT_EQ(Vyn::BuildShatterPieces(*fixture.scene->GetSector(kPane)->GetGeometry(), fixture.instances,
	                                  fixture.made.device,
	                                  [&draws]
	                                  {
		                                  // Far apart, so that any other order gives another axis.
		                                  static constexpr int kValues[] = {3000, 32000, 100, 20000, 9000, 27000};
		                                  draws.push_back(kValues[draws.size() % 6]);
		                                  return draws.back();
	                                  }),
	          1);
	ASSERT_GE(draws.size(), 6u);
	const size_t x = draws.size() - 5;
	auto unit = [](int value) { return 2.0f * static_cast<float>(value) / 32767.0f - 1.0f; };
	Mth::Vector expected(unit(draws[x]), unit(draws[x + 1]), unit(draws[x + 2]), 0.0f);
	expected.Normalize();
	Mth::Vector axis;
	float angle = 0.0f;
	fixture.First()->spins[0].GetRotationAxisAndAngle(&axis, &angle);
	if (angle < 0.0f)
	{
		axis = -axis;
		angle = -angle;
	}
	EXPECT_NEAR(axis.x, expected.x, 1e-3f);
	EXPECT_NEAR(axis.y, expected.y, 1e-3f);
	EXPECT_NEAR(axis.z, expected.z, 1e-3f);
	EXPECT_NEAR(angle, static_cast<float>(draws[x + 3]) / 32767.0f * 0.1f, 1e-4f);
}

} // namespace ShatterBuilderTests
