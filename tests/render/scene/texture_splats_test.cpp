// Texture splats over a scene sector's mesh: where a splat lands on a known surface (its pieces clipped to the
// square the size gives, the texture square over them), trails, the life's fade and end, growth, recycling of a
// nearly full group, the facing limit, kills and the scorch-dark lighting.
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../platform/prim_rig.h"
#include "../render_test_device.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/vertex_format.h"
#include "render/scene/geom.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"
#include "render/scene/texture_script_functions.h"
#include "render/scene/texture_splats.h"
#include "scene_test_image.h"

namespace TextureSplatsTests
{

constexpr uint32_t kMaterial = 0x1234;
constexpr uint32_t kFloor = 0x7A11;

struct SPoint
{
	float x, y, z;
};

// Vertices of the test images' format: position (four floats), colour at 16, texture coordinates at 20.
std::vector<uint32_t> Words(const std::vector<SPoint>& points)
{
	std::vector<uint32_t> words;
	for (const SPoint& p : points)
	{
		for (float f : {p.x, p.y, p.z, 1.0f})
			words.push_back(std::bit_cast<uint32_t>(f));
		words.push_back(0xFF808080u);
		words.push_back(0);
		words.push_back(0);
	}
	return words;
}

// A 4 x 4 wall in the plane z = 0 around the origin, as one strip of two triangles.
const std::vector<SPoint> kWall = {{-2, -2, 0}, {2, -2, 0}, {-2, 2, 0}, {2, 2, 0}};

struct SFeelers final : Vyn::ISplatFeelers
{
	bool world = true;
	std::vector<uint32_t> touched{kFloor};
	int checks = 0;
	int finished = 0;
	bool CheckBox(int, const Mth::Vector& c, const Mth::Vector& h) override
	{
		++checks;
		centre = c;
		halfExtents = h;
		return world;
	}
	bool Stepped(int) override { return stepped; }
	bool stepped = true;
	void TouchedSectors(int, std::vector<uint32_t>& out) override
	{
		out.insert(out.end(), touched.begin(), touched.end());
	}
	void Finish(int) override { ++finished; }
	Mth::Vector centre;
	Mth::Vector halfExtents;
};

struct SFixture : Vyn::ISplatScene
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
	SFeelers feelers;
	uint32_t now = 10000;
	float fraction = 0.5f;
	Vyn::CTextureSplats splats{feelers, *this};

	explicit SFixture(const std::vector<SPoint>& points = kWall, const std::vector<uint16_t>& indices = {0, 1, 2, 3})
	{
		MeshTestImage::SMeshImage mesh;
		mesh.primitive = static_cast<uint32_t>(VynXenon::EStoredPrimitive::TriangleStrip);
		mesh.material = kMaterial;
		mesh.vertexWords = Words(points);
		mesh.indices = indices;
		mesh.queryBytes[2] = 20;
		mesh.queryBytes[3] = 16;
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({kMaterial});
		SceneTestImage::SSectorImage sector;
		sector.name = kFloor;
		sector.meshes = {mesh};
		desc.sectors = {sector};
		Vyn::SSceneParse parse;
		Core::SImageError error;
		scene = Vyn::CXboxScene::Parse(SceneTestImage::WriteSceneImage(desc), parse, services, error);
		EXPECT_NE(scene, nullptr) << error.Describe();
	}

	const Vyn::CGeom* FindSectorGeometry(uint32_t name) override
	{
		Vyn::CSector* sector = scene != nullptr ? scene->GetSector(name) : nullptr;
		return sector != nullptr ? sector->GetGeometry() : nullptr;
	}
	std::unique_ptr<Vyn::__CPrim> MakeGroupPrim() override { return rig.Prim(Vyn::kPrimRegistered, &registry); }
	Vyn::CTexture* FindTexture(uint32_t) override { return nullptr; }
	float RecycleFraction() override { return fraction; }
	uint32_t NowMs() override { return now; }
	Host::IGraphicsDevice& Device() override { return made.device; }

	// A splat of `size` shot straight at the wall from (x, y, 1), built at once.
	Vyn::SSplatParams Shot(float x, float y, float size = 1.0f)
	{
		Vyn::SSplatParams p;
		p.start = {x, y, 1.0f, 1.0f};
		p.end = {x, y, -1.0f, 1.0f};
		p.size = size;
		p.growthStartSize = size;
		p.life = 2.0f;
		return p;
	}
	Vyn::sSplatInstanceDetails* Group() { return splats.Groups().empty() ? nullptr : splats.Groups()[0].get(); }
	int LiveSlots()
	{
		int live = 0;
		if (Vyn::sSplatInstanceDetails* group = Group())
			for (const int32_t life : group->life)
				live += life != 0 ? 1 : 0;
		return live;
	}
};

float Area(const Vyn::__CPrim& prim, int first)
{
	const Mth::Vector a = prim.GetPosition(first);
	const Mth::Vector b = prim.GetPosition(first + 1);
	const Mth::Vector c = prim.GetPosition(first + 2);
	return 0.5f * Mth::CrossProduct(b - a, c - a).Length();
}

TEST(TextureSplats, ASplatCoversTheSquareOfItsSizeOnTheSurfaceWithTheTextureSquareOverIt)
{
	SFixture f;
	ASSERT_TRUE(f.splats.CreateTextureSplat(f.Shot(0.5f, -0.25f)));
	// The feeler's box holds the segment and the size around it.
	EXPECT_FLOAT_EQ(f.feelers.centre.z, 0.0f);
	EXPECT_FLOAT_EQ(f.feelers.halfExtents.x, 1.0f);
	EXPECT_FLOAT_EQ(f.feelers.halfExtents.z, 2.0f);
	// Until the world has stepped the feeler's contacts are not in: the request waits.
	f.feelers.stepped = false;
	f.splats.ProcessSplatRequests(0.0f);
	EXPECT_TRUE(f.splats.Request(0).pending);
	EXPECT_TRUE(f.splats.Groups().empty());
	f.feelers.stepped = true;
	f.splats.ProcessSplatRequests(0.0f);
	EXPECT_FALSE(f.splats.Request(0).pending);
	EXPECT_EQ(f.feelers.finished, 1);
	Vyn::sSplatInstanceDetails* group = f.Group();
	ASSERT_NE(group, nullptr);
	EXPECT_EQ(group->capacity, Vyn::kSplatDefaultSlots);
	EXPECT_EQ(group->recycleThreshold, 128);
	float area = 0.0f;
	for (int slot = 0; slot <= group->lastLive; ++slot)
	{
		ASSERT_NE(group->life[static_cast<size_t>(slot)], 0);
		EXPECT_EQ(group->life[static_cast<size_t>(slot)], 2000);
		area += Area(*group->prim, 3 * slot);
		for (int k = 0; k < 3; ++k)
		{
			const Mth::Vector p = group->prim->GetPosition(3 * slot + k);
			// The wall's x runs along u, its y along v; the square is [0, 1] x [-0.75, 0.25].
			EXPECT_NEAR(group->prim->GetU(3 * slot + k), p.x - 0.5f + 0.5f, 1e-5f);
			EXPECT_NEAR(group->prim->GetV(3 * slot + k), p.y + 0.25f + 0.5f, 1e-5f);
			EXPECT_GE(p.x, -1e-5f);
			EXPECT_LE(p.x, 1.0f + 1e-5f);
			EXPECT_GE(p.y, -0.75f - 1e-5f);
			EXPECT_LE(p.y, 0.25f + 1e-5f);
			// The piece stands off the wall towards the shot, so that it never fights the wall for the depth test.
			EXPECT_FLOAT_EQ(p.z, Vyn::kSplatLift);
		}
	}
	EXPECT_NEAR(area, 1.0f, 1e-4f);
	EXPECT_NE(f.registry.GetPending(), nullptr); // the group's prim is drawn with the registered prims
}

TEST(TextureSplats, NothingIsMadeWithoutASectorTheWorldOrFacing)
{
	struct SCase
	{
		const char* title;
		bool world;
		std::vector<uint32_t> touched;
		std::vector<SPoint> points;
		float maxAngle;
		bool made;
	};
	// A wall seen edge on: the plane x = 0, the shot along -z.
	const std::vector<SPoint> edgeOn = {{0, -2, -2}, {0, 2, -2}, {0, -2, 2}, {0, 2, 2}};
	const SCase cases[] = {
	    {"a sector in view", true, {kFloor}, kWall, 3.1415927f, true},
	    {"no world to check the box in", false, {kFloor}, kWall, 3.1415927f, false},
	    {"no sector touched", true, {}, kWall, 3.1415927f, false},
	    {"an unknown sector", true, {0xBAD}, kWall, 3.1415927f, false},
	    {"edge on, within a right angle", true, {kFloor}, edgeOn, 1.5707964f, true},
	    {"edge on, beyond a smaller limit", true, {kFloor}, edgeOn, 1.5f, false},
	};
	for (const SCase& c : cases)
	{
		SFixture f(c.points);
		f.feelers.world = c.world;
		f.feelers.touched = c.touched;
		Vyn::SSplatParams shot = f.Shot(0.0f, 0.0f);
		shot.maxAngle = c.maxAngle;
		EXPECT_TRUE(f.splats.CreateTextureSplat(shot)) << c.title;
		f.splats.ProcessSplatRequests(0.0f);
		EXPECT_EQ(f.LiveSlots() > 0, c.made) << c.title;
	}
}

TEST(TextureSplats, ATrailsFirstPointOnlyRecordsAndANearLaterPointIsProjectedFromIt)
{
	SFixture f;
	Vyn::SSplatParams p = f.Shot(0.0f, 0.0f);
	p.key = 77;
	f.splats.CreateTextureSplat(p);
	EXPECT_EQ(f.feelers.checks, 0);
	ASSERT_EQ(f.splats.Trails().size(), 1u);

	f.now += 400;
	p.start.y = 1.0f;
	p.end.y = 1.0f;
	f.splats.CreateTextureSplat(p);
	ASSERT_EQ(f.feelers.checks, 1);
	EXPECT_TRUE(f.splats.Request(0).trail);
	EXPECT_FLOAT_EQ(f.splats.Request(0).trailOrigin.y, 0.0f);
	EXPECT_FLOAT_EQ(f.splats.Trails()[0].position.y, 1.0f);
	f.splats.ProcessSplatRequests(0.0f);
	// The image is as long as the step from the last point, across the direction of the trail.
	Vyn::sSplatInstanceDetails* group = f.Group();
	ASSERT_NE(group, nullptr);
	float area = 0.0f;
	for (int slot = 0; slot <= group->lastLive; ++slot)
		area += Area(*group->prim, 3 * slot);
	EXPECT_NEAR(area, 1.0f, 1e-4f);

	// 600 ms later the trail has gone stale: a new one starts.
	f.now += 600;
	f.splats.CreateTextureSplat(p);
	EXPECT_EQ(f.feelers.checks, 1);
	EXPECT_EQ(f.splats.Trails().size(), 1u);
	EXPECT_EQ(f.splats.Trails()[0].time, f.now);
}

TEST(TextureSplats, ALifeFadesOverItsLastHalfSecondThenItsTrianglesCollapse)
{
	SFixture f;
	f.splats.CreateTextureSplat(f.Shot(0.0f, 0.0f));
	f.splats.ProcessSplatRequests(0.0f);
	Vyn::sSplatInstanceDetails* group = f.Group();
	ASSERT_NE(group, nullptr);
	const auto alpha = [group] { return group->colours[0] >> 24; };
	f.splats.ProcessSplatRequests(1.4f);
	EXPECT_EQ(alpha(), 0xFFu);
	f.splats.ProcessSplatRequests(0.1f); // 500 ms left: the fade starts
	EXPECT_EQ(alpha(), 0xFFu - 8);
	f.splats.ProcessSplatRequests(0.1f);
	EXPECT_EQ(alpha(), 0xFFu - 16);
	f.splats.ProcessSplatRequests(0.4f);
	EXPECT_EQ(f.LiveSlots(), 0);
	EXPECT_EQ(group->lastLive, -1);
	EXPECT_EQ(Area(*group->prim, 0), 0.0f);
}

TEST(TextureSplats, AGrowingImageStartsLargerAndStaysForEverAtItsSize)
{
	SFixture f;
	Vyn::SSplatParams p = f.Shot(0.0f, 0.0f);
	p.growthStartSize = 0.5f;
	p.life = 1.0f;
	f.splats.CreateTextureSplat(p);
	f.splats.ProcessSplatRequests(0.0f);
	Vyn::sSplatInstanceDetails* group = f.Group();
	ASSERT_NE(group, nullptr);
	f.splats.AnimateSplats();
	// At birth the texture square is scaled by 2 about its centre.
	const float stored = group->uvs[0];
	EXPECT_NEAR(group->prim->GetU(0), (stored - 0.5f) * 2.0f + 0.5f, 1e-5f);
	f.splats.ProcessSplatRequests(1.0f);
	EXPECT_EQ(group->life[0], Vyn::kSplatForever);
	EXPECT_FLOAT_EQ(group->growthStart[0], group->size[0]);
	f.splats.AnimateSplats();
	EXPECT_NEAR(group->prim->GetU(0), stored, 1e-5f);
	// Life 0 never runs out either.
	SFixture g;
	p.growthStartSize = p.size;
	p.life = 0.0f;
	g.splats.CreateTextureSplat(p);
	g.splats.ProcessSplatRequests(0.0f);
	ASSERT_NE(g.Group(), nullptr);
	EXPECT_EQ(g.Group()->life[0], Vyn::kSplatForever);
}

TEST(TextureSplats, ANearlyFullGroupFadesItsOldestSplatAndAFullOneReusesIt)
{
	SFixture f;
	Vyn::sSplatInstanceDetails* group = f.splats.GetSplatInstance(0, 8);
	ASSERT_NE(group, nullptr);
	EXPECT_EQ(group->recycleThreshold, 4);
	for (uint32_t slot = 0; slot < 4; ++slot)
	{
		group->life[slot] = 5000;
		group->initialLife[slot] = slot == 0 ? 6000 : 5000;
	}
	for (uint32_t slot = 0; slot < 3 * 4; ++slot)
		group->colours[slot] = Vyn::kSplatVertexColour;
	// 4 live of 8 with a threshold of 4: slot 0 (alive longest) fades.
	Vyn::UpdateSplatInstance(*group, 10);
	EXPECT_EQ(group->colours[0] >> 24, 0xFFu - 8);
	EXPECT_EQ(group->colours[3] >> 24, 0xFFu);
	group->life[1] = 0;
	Vyn::UpdateSplatInstance(*group, 10);
	EXPECT_EQ(group->colours[0] >> 24, 0xFFu - 8); // 3 live: below the threshold
	for (uint32_t slot = 4; slot < 8; ++slot)
		group->life[slot] = group->initialLife[slot] = 9000;
	group->life[1] = group->initialLife[1] = 9000;
	EXPECT_EQ(group->FindFreeSlot(), 0u);
	EXPECT_EQ(group->FindOldestLive(), 0);
	// The wrong capacities are refused.
	EXPECT_EQ(f.splats.GetSplatInstance(1, 0), nullptr);
	EXPECT_EQ(f.splats.GetSplatInstance(1, Vyn::kSplatMaxSlots + 1), nullptr);
}

TEST(TextureSplats, KillsAndTheLighting)
{
	SFixture f;
	f.splats.CreateTextureSplat(f.Shot(0.0f, 0.0f));
	f.splats.ProcessSplatRequests(0.0f);
	Vyn::sSplatInstanceDetails* group = f.Group();
	ASSERT_NE(group, nullptr);
	// Dark until a lighting colour is set; the stored colours come back with UpdateFxLighting's refresh.
	f.splats.AnimateSplats();
	EXPECT_EQ(group->prim->GetColour(0), 0xFF000000u);
	f.splats.SetSplatLightingColour({1.0f, 0.5f, 2.0f, 0.0f});
	f.splats.AnimateSplats();
	EXPECT_EQ(group->prim->GetColour(0), 0xFFFF4080u); // the prim keeps red and blue swapped
	f.splats.RefreshSplatColours();
	EXPECT_EQ(group->prim->GetColour(0), Vyn::kSplatVertexColour);

	// A box away from the splat kills nothing; one round it frees and hides its triangles.
	f.splats.KillTextureSplatsInBox({5, 5, 5, 0}, {6, 6, 6, 0});
	EXPECT_GT(f.LiveSlots(), 0);
	f.splats.KillTextureSplatsInBox({-1, -1, -1, 0}, {1, 1, 1, 0});
	EXPECT_EQ(f.LiveSlots(), 0);
	EXPECT_EQ(Area(*group->prim, 0), 0.0f);

	f.splats.KillTextureSplatsByMaterial(kMaterial);
	EXPECT_EQ(f.splats.Groups().size(), 1u);
	f.splats.KillTextureSplatsByMaterial(0);
	EXPECT_TRUE(f.splats.Groups().empty());
	f.splats.GetSplatInstance(3, 4);
	f.splats.KillAllTextureSplats();
	EXPECT_TRUE(f.splats.Groups().empty());
}

// The script functions over the splats: PreAllocTextureSplat's range, KillTextureSplats' box in front of the origin,
// by material and all, and UpdateFxLighting's refresh.
TEST(TextureSplats, TheScriptFunctionsReserveRefreshAndKill)
{
	using F = Vyn::CTextureScriptFunctions;
	SFixture f;
	auto splats = std::make_unique<Vyn::CTextureSplats>(f.feelers, f);
	Ass::CAssMan* const noAssets = nullptr;
	F functions(noAssets, F::None<Vyn::CSceneManager>(), F::None<Vyn::CTextureSystem>(), splats);
	for (const int32_t count : {0, -3, static_cast<int32_t>(Vyn::kSplatMaxSlots) + 1})
	{
		Script::CStruct params;
		params.AddInteger(Crc::NameChecksum("max_polys"), count);
		EXPECT_FALSE(functions.PreAllocTextureSplat(&params, nullptr)) << count;
	}
	Script::CStruct reserve;
	reserve.AddInteger(Crc::NameChecksum("max_polys"), 16);
	reserve.AddChecksum(Crc::NameChecksum("material"), 0x77);
	ASSERT_TRUE(functions.PreAllocTextureSplat(&reserve, nullptr));
	ASSERT_EQ(splats->Groups().size(), 1u);
	EXPECT_EQ(splats->Groups()[0]->capacity, 16u);

	// A splat on the wall from y = 0 to 1, within the box from (-0.5, 0, 0) to (0.5, 1, 1).
	splats->CreateTextureSplat(f.Shot(0.0f, 0.5f));
	splats->ProcessSplatRequests(0.0f);
	ASSERT_EQ(splats->Groups().size(), 2u);
	Vyn::sSplatInstanceDetails& group = *splats->Groups()[1];
	splats->AnimateSplats();
	EXPECT_TRUE(functions.UpdateFxLighting(nullptr, nullptr));
	EXPECT_EQ(group.prim->GetColour(0), Vyn::kSplatVertexColour);
	Script::CStruct box;
	box.AddFloat(Crc::NameChecksum("width"), 1.0f);
	box.AddFloat(Crc::NameChecksum("height"), 1.0f);
	box.AddFloat(Crc::NameChecksum("dist"), 1.0f);
	Script::CStruct kill;
	kill.AddStructure(Crc::NameChecksum("box"), &box);
	EXPECT_TRUE(functions.KillTextureSplats(&kill, nullptr));
	for (uint32_t slot = 0; slot < group.capacity; ++slot)
		EXPECT_EQ(group.life[slot], 0) << slot;

	Script::CStruct byMaterial;
	byMaterial.AddChecksum(Crc::NameChecksum("texture"), 0x77);
	EXPECT_TRUE(functions.KillTextureSplats(&byMaterial, nullptr));
	EXPECT_EQ(splats->Groups().size(), 1u);
	Script::CStruct all;
	all.AddChecksum(0, Crc::NameChecksum("all"));
	EXPECT_TRUE(functions.KillTextureSplats(&all, nullptr));
	EXPECT_TRUE(splats->Groups().empty());
}

} // namespace TextureSplatsTests
