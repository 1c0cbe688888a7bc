// The precipitation height map: the map of a scene of a floor and a box on it (the box's top over its footprint, the
// floor around it, nothing beyond the floor), the scenes' filtered draw that makes it (sky scenes, switched-off
// geometry and meshes the map's pass leaves out cover nothing, geometry kept by its x-z distance from the map's
// centre, the map's pass flags), when the map is made again as the camera moves, and the sizes and extents it
// refuses.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/scene_draw.h"
#include "render/platform/vertex_format.h"
#include "render/scene/geom.h"
#include "render/scene/height_map_scenes.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"
#include "render/weather/height_map.h"
#include "scene_test_image.h"

namespace HeightMapTests
{

constexpr uint32_t kMaterial = 0x1234;
// A material the tests give an effect that the map's pass leaves out.
constexpr uint32_t kLeftOutMaterial = 0x5678;

// Vertices of the test images' format: position (four floats), colour, texture coordinates.
std::vector<uint32_t> Words(const std::vector<Mth::Vector>& points)
{
	std::vector<uint32_t> words;
	for (const Mth::Vector& p : points)
	{
		for (float f : {p.x, p.y, p.z, 1.0f})
			words.push_back(std::bit_cast<uint32_t>(f));
		words.push_back(0xFFFFFFFFu);
		words.push_back(0u);
		words.push_back(0u);
	}
	return words;
}

// A scene of two sectors: a floor 20 x 20 at height 0 around the origin, and a box from (-1, 0, -1) to (1, 2, 1)
// with all six faces (its walls are vertical: they cover no cell).
struct SBoxScene
{
	RenderTestSupport::RecordingDevice made;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects, nullptr};
	std::unique_ptr<Vyn::CXboxScene> scene;

	static MeshTestImage::SMeshImage Mesh(const std::vector<Mth::Vector>& points, const std::vector<uint16_t>& indices,
	                                      uint32_t material = kMaterial)
	{
		MeshTestImage::SMeshImage mesh;
		mesh.primitive = static_cast<uint32_t>(VynXenon::EStoredPrimitive::TriangleList);
		mesh.material = material;
		mesh.vertexWords = Words(points);
		mesh.indices = indices;
		return mesh;
	}

	std::unique_ptr<Vyn::CXboxScene> Parse(std::vector<SceneTestImage::SSectorImage> sectors, bool sky)
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({kMaterial, kLeftOutMaterial});
		desc.sectors = std::move(sectors);
		Vyn::SSceneParse parse;
		parse.sky = sky;
		Core::SImageError error;
		auto parsed = Vyn::CXboxScene::Parse(SceneTestImage::WriteSceneImage(desc), parse, services, error);
		EXPECT_NE(parsed, nullptr) << error.Describe();
		return parsed;
	}

	SBoxScene()
	{
		SceneTestImage::SSectorImage floor;
		floor.name = 0xF100u;
		floor.meshes = {Mesh({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}}, {0, 1, 2, 0, 2, 3})};
		SceneTestImage::SSectorImage box;
		box.name = 0xB0Bu;
		// Corners: bit 0 x, bit 1 y, bit 2 z.
		std::vector<Mth::Vector> corners;
		for (int i = 0; i < 8; ++i)
			corners.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? 1.0f : -1.0f});
		box.meshes = {Mesh(corners, {0, 1, 5, 0, 5, 4, 2, 3, 7, 2, 7, 6, 0, 1, 3, 0, 3, 2,
		                             4, 5, 7, 4, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5})};
		scene = Parse({floor, box}, false);
	}
};

TEST(HeightMap, TheMapOfABoxOnAFloor)
{
	SBoxScene fixture;
	ASSERT_NE(fixture.scene, nullptr);
	VynXenon::CHeightMap map;
	ASSERT_TRUE(map.SetSize(200, 200)); // half-unit cells over 100 units
	VynXenon::ISceneDrawScene* scenes[] = {fixture.scene.get()};
	Vyn::RenderHeightMap(map, scenes, fixture.made.device, {0.0f, 5.0f, 0.0f, 1.0f});
	ASSERT_TRUE(map.IsValid());
	struct SCase
	{
		float x, z, height;
	};
	const SCase cases[] = {
	    {0.0f, 0.0f, 2.0f},
	    {0.8f, -0.8f, 2.0f}, // the box's top
	    {1.6f, 0.0f, 0.0f},
	    {-5.0f, 7.0f, 0.0f},                // the floor beside it
	    {12.0f, 0.0f, VynXenon::kNoGround}, // beyond the floor, inside the map
	    {60.0f, 0.0f, VynXenon::kNoGround}, // outside the map
	};
	for (const SCase& c : cases)
		EXPECT_FLOAT_EQ(map.HeightAt(c.x, c.z), c.height) << c.x << ", " << c.z;
	// A drop over the box stops on its top; one beside it falls to the floor; nothing under it falls through.
	EXPECT_FALSE(map.IsCovered({0.0f, 2.1f, 0.0f, 1.0f}));
	EXPECT_TRUE(map.IsCovered({0.0f, 1.9f, 0.0f, 1.0f}));
	EXPECT_FALSE(map.IsCovered({3.0f, 1.9f, 0.0f, 1.0f}));
	EXPECT_TRUE(map.IsCovered({3.0f, -0.1f, 0.0f, 1.0f}));
}

// A sky scene's roof over the box is drawn by no pass of the map: rain falls on through the sky.
TEST(HeightMap, SkyScenesDoNotCoverTheMap)
{
	SBoxScene fixture;
	ASSERT_NE(fixture.scene, nullptr);
	SceneTestImage::SSectorImage roof;
	roof.name = 0x500Fu;
	roof.meshes = {SBoxScene::Mesh({{-5, 10, -5}, {5, 10, -5}, {5, 10, 5}, {-5, 10, 5}}, {0, 1, 2, 0, 2, 3})};
	std::unique_ptr<Vyn::CXboxScene> sky = fixture.Parse({roof}, true);
	ASSERT_NE(sky, nullptr);
	VynXenon::CHeightMap map;
	ASSERT_TRUE(map.SetSize(200, 200));
	VynXenon::ISceneDrawScene* scenes[] = {sky.get(), fixture.scene.get()};
	Vyn::RenderHeightMap(map, scenes, fixture.made.device, {0.0f, 5.0f, 0.0f, 1.0f});
	EXPECT_FLOAT_EQ(map.HeightAt(0.0f, 0.0f), 2.0f);
	EXPECT_FLOAT_EQ(map.HeightAt(3.0f, 3.0f), 0.0f);
}

// A flat square at height y over x0..x1, z0..z1.
MeshTestImage::SMeshImage Square(float x0, float x1, float z0, float z1, float y, uint32_t material = kMaterial)
{
	return SBoxScene::Mesh({{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {0, 1, 2, 0, 2, 3}, material);
}

// A switched-off sector or scene is drawn by no pass of the map: its geometry covers nothing.
TEST(HeightMap, SwitchedOffGeometryCoversNothing)
{
	struct SCase
	{
		const char* off;
		void (*switchOff)(Vyn::CXboxScene& scene);
		float overBox, besideBox;
	};
	const SCase cases[] = {
	    {"nothing", [](Vyn::CXboxScene&) {}, 2.0f, 0.0f},
	    {"box sector", [](Vyn::CXboxScene& scene) { scene.GetSector(0xB0Bu)->SetActive(false); }, 0.0f, 0.0f},
	    {"scene", [](Vyn::CXboxScene& scene) { scene.SetActive(false); }, VynXenon::kNoGround, VynXenon::kNoGround},
	};
	for (const SCase& c : cases)
	{
		SBoxScene fixture;
		ASSERT_NE(fixture.scene, nullptr);
		c.switchOff(*fixture.scene);
		VynXenon::CHeightMap map;
		ASSERT_TRUE(map.SetSize(200, 200));
		VynXenon::ISceneDrawScene* scenes[] = {fixture.scene.get()};
		Vyn::RenderHeightMap(map, scenes, fixture.made.device, {0.0f, 5.0f, 0.0f, 1.0f});
		EXPECT_FLOAT_EQ(map.HeightAt(0.0f, 0.0f), c.overBox) << c.off << " off";
		EXPECT_FLOAT_EQ(map.HeightAt(5.0f, 5.0f), c.besideBox) << c.off << " off";
	}
}

// Records the drawn geometries.
class CGeomRecorder final : public VynXenon::ISceneDrawTarget
{
public:
	void DrawInstance(void*, uint32_t) override {}
	void SubmitInstance(VynXenon::ISceneInstance&, uint32_t) override {}
	void DrawGeom(VynXenon::ISceneGeom& geom, uint32_t) override { drawn.push_back(&geom); }
	std::vector<const VynXenon::ISceneGeom*> drawn;
};

// The map's pass (kPassSkipsEffectFlag) leaves out each mesh whose effect asks for it: such a mesh covers nothing,
// while the other meshes of its geometry still do; a geometry with no other mesh is not drawn at all, unless the
// pass is forced.
TEST(HeightMap, MeshesLeftOutOfThePassCoverNothing)
{
	SBoxScene fixture;
	MaterialFakes::FakeEffect leftOut("LeftOutOfHeights");
	leftOut.effect.flags = VynXenon::kEffectSkippedInPass;
	SceneTestImage::SSectorImage canopies;
	canopies.name = 0xCA40u;
	canopies.meshes = {Square(-6, -2, -2, 2, 3, kLeftOutMaterial), Square(2, 6, -2, 2, 4)};
	SceneTestImage::SSectorImage awning;
	awning.name = 0xA3Au;
	awning.meshes = {Square(-2, 2, 4, 8, 5, kLeftOutMaterial)};
	std::unique_ptr<Vyn::CXboxScene> roofs = fixture.Parse({canopies, awning}, false);
	ASSERT_NE(roofs, nullptr);
	roofs->GetMaterials().FindMaterial(kLeftOutMaterial)->effect = &leftOut.effect;

	VynXenon::CHeightMap map;
	ASSERT_TRUE(map.SetSize(200, 200));
	VynXenon::ISceneDrawScene* scenes[] = {roofs.get(), fixture.scene.get()};
	Vyn::RenderHeightMap(map, scenes, fixture.made.device, {0.0f, 5.0f, 0.0f, 1.0f});
	EXPECT_FLOAT_EQ(map.HeightAt(-4.0f, 0.0f), 0.0f) << "the left-out canopy";
	EXPECT_FLOAT_EQ(map.HeightAt(4.0f, 0.0f), 4.0f) << "the other canopy of its geometry";
	EXPECT_FLOAT_EQ(map.HeightAt(0.0f, 6.0f), 0.0f) << "the left-out awning";
	EXPECT_FLOAT_EQ(map.HeightAt(0.0f, 0.0f), 2.0f) << "the box";

	const VynXenon::ISceneGeom* canopiesGeom = roofs->GetSector(0xCA40u)->GetGeometry()->AsPlatGeom();
	const VynXenon::ISceneGeom* awningGeom = roofs->GetSector(0xA3Au)->GetGeometry()->AsPlatGeom();
	VynXenon::ISceneDrawScene* roofScene[] = {roofs.get()};
	for (const uint32_t passFlags : {VynXenon::kHeightMapPassFlags, VynXenon::kHeightMapPassFlags | Vyn::kPassForced})
	{
		CGeomRecorder recorder;
		VynXenon::DrawScenesFiltered(roofScene, passFlags | VynXenon::kScenePassIgnoreFilter, nullptr, recorder);
		const bool forced = (passFlags & Vyn::kPassForced) != 0;
		EXPECT_EQ(std::count(recorder.drawn.begin(), recorder.drawn.end(), canopiesGeom), 1) << forced;
		EXPECT_EQ(std::count(recorder.drawn.begin(), recorder.drawn.end(), awningGeom), forced ? 1 : 0) << forced;
	}
}

// A scene geometry whose box is centre +/- half.
class CBoxGeom final : public VynXenon::ISceneGeom
{
public:
	CBoxGeom(std::string name, const Mth::Vector& centre, const Mth::Vector& half)
	    : m_name(std::move(name)), m_centre(centre), m_half(half)
	{
	}
	void GetBox(Mth::Vector& minimum, Mth::Vector& maximum) const override
	{
		minimum = {m_centre.x - m_half.x, m_centre.y - m_half.y, m_centre.z - m_half.z, 1.0f};
		maximum = {m_centre.x + m_half.x, m_centre.y + m_half.y, m_centre.z + m_half.z, 1.0f};
	}
	uint32_t GetMeshCount() const override { return 1; }
	uint8_t GetFlags() const override { return VynXenon::kSceneGeomDrawn; }
	bool IsDrawnInPass(uint32_t) const override { return true; }
	const std::string& Name() const { return m_name; }

private:
	std::string m_name;
	Mth::Vector m_centre, m_half;
};

// Records each drawn geometry as "name flags".
class CRecordingTarget final : public VynXenon::ISceneDrawTarget
{
public:
	void DrawInstance(void*, uint32_t) override { calls.push_back("instance"); }
	void SubmitInstance(VynXenon::ISceneInstance&, uint32_t) override { calls.push_back("submit"); }
	void DrawGeom(VynXenon::ISceneGeom& geom, uint32_t flags) override
	{
		calls.push_back(static_cast<CBoxGeom&>(geom).Name() + " " + std::to_string(flags));
	}
	std::vector<std::string> calls;
};

// The map draws the scenes through the filtered draw with pass flags 0x80800: a geometry is drawn when its bounding
// sphere's centre lies within its radius + 70.71 of the map's centre in the x-z plane (height plays no part), and
// a sky scene's geometry never.
TEST(HeightMap, DrawsTheGeometryNearItsCentreWithItsPassFlags)
{
	const Mth::Vector centre{64.0f, 7.0f, -32.0f, 1.0f};
	const Mth::Vector small{3.0f, 12.0f, 4.0f, 0.0f};    // a sphere of radius 13
	const Mth::Vector large{30.0f, 120.0f, 40.0f, 0.0f}; // radius 130
	struct SCase
	{
		const char* name;
		float dx, dy, dz;
		Mth::Vector half;
		bool drawn;
	};
	const SCase cases[] = {
	    {"centre", 0.0f, 0.0f, 0.0f, small, true},
	    {"x inside", 70.0f + 13.0f, 0.0f, 0.0f, small, true},
	    {"-z at the edge", 0.0f, 0.0f, -(70.70f + 13.0f), small, true},
	    {"x beyond", 70.72f + 13.0f, 0.0f, 0.0f, small, false},
	    {"-x beyond", -(70.72f + 13.0f), 0.0f, 0.0f, small, false},
	    {"diagonal beyond", 60.0f, 0.0f, 60.0f, small, false}, // 84.9 away; each axis alone within reach
	    {"high above", 70.0f + 13.0f, 500.0f, 0.0f, small, true},
	    {"far below", 0.0f, -1000.0f, 0.0f, small, true},
	    {"large far", 0.0f, 0.0f, 200.0f, large, true},
	    {"large beyond", 0.0f, 0.0f, 201.0f, large, false},
	};
	std::vector<std::unique_ptr<CBoxGeom>> geoms;
	std::vector<VynXenon::sSceneGeomEntry> entries;
	std::vector<std::string> expected;
	for (const SCase& c : cases)
	{
		geoms.push_back(std::make_unique<CBoxGeom>(
		    c.name, Mth::Vector{centre.x + c.dx, centre.y + c.dy, centre.z + c.dz, 1.0f}, c.half));
		entries.push_back({geoms.back().get()});
		if (c.drawn)
			expected.push_back(std::string(c.name) + " " + std::to_string(0x80800));
	}
	CBoxGeom overhead("sky", centre, small);
	VynXenon::sSceneGeomEntry skyEntries[] = {{&overhead}};
	VynXenon::sScenePlatformRecord record{0, entries, {}}, skyRecord{0, skyEntries, {}};
	VynXenon::sSceneDrawScene scene{0, VynXenon::kSceneBvsIn, &record};
	VynXenon::sSceneDrawScene sky{VynXenon::kSceneKeepInBvs, VynXenon::kSceneBvsIn, &skyRecord};
	VynXenon::ISceneDrawScene* scenes[] = {&sky, &scene};

	VynXenon::CHeightMap map;
	CRecordingTarget target;
	map.Render(centre, scenes, target);
	EXPECT_EQ(target.calls, expected);
	EXPECT_TRUE(map.IsValid());
	EXPECT_FLOAT_EQ(map.GetCentre().x, centre.x);
	EXPECT_FLOAT_EQ(map.GetCentre().z, centre.z);
}

TEST(HeightMap, IsMadeAgainWhenTheCameraLeavesItsNeighbourhood)
{
	VynXenon::CHeightMap map;
	EXPECT_TRUE(map.NeedsRender({0.0f, 0.0f, 0.0f, 1.0f})) << "never made";
	map.Begin({0.0f, 0.0f, 0.0f, 1.0f});
	map.End();
	struct SCase
	{
		Mth::Vector camera;
		bool again;
	};
	const SCase cases[] = {
	    {{19.0f, 0.0f, 0.0f, 1.0f}, false},
	    {{21.0f, 0.0f, 0.0f, 1.0f}, true},
	    {{0.0f, 0.0f, -21.0f, 1.0f}, true},
	    {{0.0f, 500.0f, 0.0f, 1.0f}, false}, // vertical motion alone
	};
	for (const SCase& c : cases)
		EXPECT_EQ(map.NeedsRender(c.camera), c.again) << c.camera.x << ", " << c.camera.y << ", " << c.camera.z;
	map.SetReuse(false);
	EXPECT_TRUE(map.NeedsRender({0.0f, 0.0f, 0.0f, 1.0f})) << "without reuse, every frame";
}

TEST(HeightMap, RefusesSizesAndExtentsOutOfRange)
{
	VynXenon::CHeightMap map;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float infinity = std::numeric_limits<float>::infinity();
	struct SSize
	{
		int32_t width, height;
		bool taken;
	};
	for (const SSize& c : {SSize{0, 416, false}, SSize{416, -1, false}, SSize{1 << 20, 4, false},
	                       SSize{VynXenon::kMaxHeightMapCells + 1, 4, false}, SSize{64, 32, true}})
		EXPECT_EQ(map.SetSize(c.width, c.height), c.taken) << c.width << " x " << c.height;
	EXPECT_EQ(map.GetWidth(), 64);
	EXPECT_EQ(map.GetHeight(), 32);
	for (float refused : {0.0f, -100.0f, 1.0e9f, nan, infinity})
		EXPECT_FALSE(map.SetExtent(refused)) << refused;
	EXPECT_FLOAT_EQ(map.GetExtent(), VynXenon::kDefaultHeightMapExtent);
	EXPECT_TRUE(map.SetExtent(40.0f));

	// Triangles with corners beyond any number cover nothing and do not stop the map.
	map.Begin({0.0f, 0.0f, 0.0f, 1.0f});
	map.AddTriangle({nan, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f});
	map.AddTriangle({-infinity, 0.0f, -infinity, 1.0f}, {infinity, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, infinity, 1.0f});
	map.End();
	EXPECT_FLOAT_EQ(map.HeightAt(0.1f, 0.1f), VynXenon::kNoGround);
}

} // namespace HeightMapTests
