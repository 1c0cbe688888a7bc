// The ripple map's passes on the OpenGL device with our material library: a splash on a pool that covers the map
// spreads into a ring of leaning normals around it, while the water far from it stays flat. The normal target is read
// back as bytes. Skips where no OpenGL context can be made.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "../list_fakes.h"
#include "material_fakes.h"
#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/core/ripple_map.h"
#include "render/core/viewport.h"
#include "render/platform/fx_material.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/ripple_map_passes.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace RippleMapPassesGlTests
{

using namespace GlDeviceFixture;

const Mth::Vector kDown{0.0f, -1.0f, 0.0f, 0.0f};
constexpr float kFrame = 1.0f / 60.0f;
constexpr uint32_t kWaterSurfaceMeshFlag = 0x2000000;
constexpr uint32_t kFourComponentPosition = 0x1;

// The ripple map's materials over our library's effects.
using Materials = MaterialFakes::MaterialsByName;

class RippleMapOnGl : public GlDevice
{
};

// A mesh of four-component positions: two triangles over the square of half-size `half` around the origin, at height
// 0.
void MakeSquare(Host::IGraphicsDevice& device, TestSupport::BuiltinShaderRig& rig, VynXenon::sMesh& mesh, float half)
{
	mesh.built = true;
	mesh.indexCount = 6;
	mesh.vertexCount = 4;
	mesh.primitiveType = Host::PrimitiveType::TriangleList;
	const VynXenon::VertexFormat& format = rig.formats.GetVertexFormat(kFourComponentPosition);
	mesh.stride = static_cast<uint8_t>(format.strides[0]);
	EXPECT_EQ(mesh.stride, 16u);
	mesh.declaration = format.declaration;
	mesh.vertexBuffers[0] = VynXenon::CreateVertexBuffer(device, 4 * mesh.stride);
	mesh.indexBuffer = VynXenon::CreateIndexBuffer(device, 12);
	const float corners[16] = {-half, 0, -half, 1, half, 0, -half, 1, -half, 0, half, 1, half, 0, half, 1};
	std::memcpy(VynXenon::LockVertexBuffer(device, mesh.vertexBuffers[0], nullptr), corners, sizeof(corners));
	device.Unlock(mesh.vertexBuffers[0]);
	const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
	std::memcpy(VynXenon::LockIndexBuffer(device, mesh.indexBuffer), indices, sizeof(indices));
	device.Unlock(mesh.indexBuffer);
}

// Our library's ripple map over a pool at height 0 that covers the map (a square of 40 units), drawn for a viewport
// that asks for ripples, with the meshes' draw and the node lists.
struct MapRig
{
	MapRig(Host::IGraphicsDevice& device, uint32_t size)
	    : device(device), rig(TestSupport::MakeScreenRig(device, size, size, true))
	{
		for (const auto& [name, effect] : MaterialFakes::kRippleEffects)
			scenes.materials[name].effect = rig->library.FindEffect(effect);
		MakeSquare(device, *rig, pool, 20.0f);
	}

	// One frame: the map's step, then the viewport's lists (the pool and what `more` lists) built and drawn.
	template <class More> void Frame(More&& more)
	{
		map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
		map.EndFrame();
		ASSERT_TRUE(lists.BeginViewport(viewport));
		lists.AddMesh(listed, listMaterial);
		more(lists);
		lists.Submit();
		ASSERT_TRUE(lists.TakeSubmitted());
		lists.Render();
		lists.ClearSubmitted();
	}
	void Frame()
	{
		Frame([](Vyn::CNodeListManager&) {});
	}

	// The normal target's bytes, 64 x 64 texels of four.
	std::vector<uint8_t> ReadNormals()
	{
		const Host::SurfaceHandle surface = device.GetSurfaceLevel(ripples.GetTexture(), 0);
		std::vector<uint8_t> bytes(64 * 64 * 4);
		EXPECT_TRUE(device.ReadPixels(surface, {0, 0, 64, 64}, bytes));
		device.Release(surface);
		return bytes;
	}

	Host::IGraphicsDevice& device;
	std::unique_ptr<TestSupport::BuiltinShaderRig> rig;
	Materials scenes;
	VynXenon::sMesh pool;
	VynXenon::CTextureSetPool sets;
	Vyn::CMaterialBinder binder{rig->passes, sets};
	VynXenon::COcclusionQueries queries{device};
	VynXenon::CMeshDraw draw{{.core = rig->core, .binder = binder, .builtins = rig->builtins, .queries = queries}};
	Vyn::CRippleMap map;
	Vyn::CRippleMapPasses ripples{
	    {.core = rig->core, .passes = rig->passes, .map = map, .materials = &scenes, .meshes = &draw}};
	Vyn::CNodeListManager lists{rig->core,
	                            {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 4},
	                            nullptr,
	                            &ripples};
	ListFakes::DrawnMesh listed{draw, pool, kWaterSurfaceMeshFlag, {0.0f, 0.0f, 0.0f, 1.0f}};
	// The scene's own passes leave the pool out: only the map's mask draws it.
	ListFakes::Material listMaterial{Vyn::kRippleSurfacePassFlags};
	ListFakes::Viewport viewport{Vyn::kViewportRippleMap};
};

TEST_F(RippleMapOnGl, ASplashSpreadsIntoARingAndTheFarWaterStaysFlat)
{
	constexpr uint32_t kSize = 16;
	MAKE_DEVICE({}, true, kSize, kSize);
	MapRig map(*m_device, kSize);
	m_device->BeginScene();
	map.Frame();
	// A splash 2 units across at the centre (the map is 20 units over 64 texels: 6.4 texels across).
	ASSERT_TRUE(map.map.AddSplash({0.0f, 0.0f, 0.0f, 1.0f}, {}, 2.0f));
	for (int step = 0; step < 13; ++step)
		map.Frame();
	m_device->EndScene();
	ASSERT_EQ(map.ripples.StepsDrawn(), 14u) << Messages();

	const std::vector<uint8_t> bytes = map.ReadNormals();
	// Each texel's lean: how far its normal's x and z are from flat (0.5 as a byte, 127 or 128).
	const auto lean = [&bytes](int x, int z)
	{
		const uint8_t* texel = &bytes[(static_cast<size_t>(z) * 64 + static_cast<size_t>(x)) * 4];
		return std::abs(static_cast<int>(texel[0]) - 128) + std::abs(static_cast<int>(texel[2]) - 128);
	};
	// The mean lean in rings around the splash (the area's origin is the map's corner at (-10, -10), so the splash
	// lies at texel 32), four texels wide each, and the most of any texel far beyond the waves.
	constexpr int kRings = 6;
	float ring[kRings] = {};
	int count[kRings] = {};
	int farLean = 0;
	for (int z = 0; z < 64; ++z)
		for (int x = 0; x < 64; ++x)
		{
			const float d = std::hypot(static_cast<float>(x) + 0.5f - 32.0f, static_cast<float>(z) + 0.5f - 32.0f);
			if (d >= 28.0f)
				farLean = std::max(farLean, lean(x, z));
			else if (const int r = static_cast<int>(d / 4.0f); r < kRings)
			{
				ring[r] += static_cast<float>(lean(x, z));
				++count[r];
			}
		}
	for (int r = 0; r < kRings; ++r)
		ring[r] /= static_cast<float>(std::max(count[r], 1));
	// The splash was 3.2 texels across its middle: the waves have gone out beyond it, weaker as they go, and have not
	// reached the far water yet.
	EXPECT_GT(ring[1], 8.0f) << "the waves just outside the splash";
	EXPECT_GT(ring[2], 1.0f) << "further out";
	EXPECT_LT(ring[2], ring[1]);
	EXPECT_LE(ring[5], 1.0f);
	EXPECT_LE(farLean, 1) << "the water far from the splash is still";
	// Still water's texel: the normal straight up, the height at rest.
	const uint8_t* corner = &bytes[0];
	EXPECT_NEAR(corner[1], 255, 1);
	EXPECT_NEAR(corner[3], 128, 1);
}

// An object that stirs the water pushes it down as strongly as it moves (its model's speed, the value the lists turn
// into its strength): one standing still leaves the water still, one twice as fast pushes it further.
TEST_F(RippleMapOnGl, AFasterObjectStirsTheWaterFurther)
{
	constexpr uint32_t kSize = 16;
	MAKE_DEVICE({}, true, kSize, kSize);
	// The water's displacement over the map after twelve steps with an object of each speed in the middle: the sum
	// of every texel's height from rest (0.5 as a byte).
	const auto stirred = [this](float speed)
	{
		MapRig map(*m_device, kSize);
		VynXenon::sMesh stone;
		MakeSquare(*m_device, *map.rig, stone, 1.0f);
		ListFakes::DrawnMesh stirrer{map.draw, stone, VynXenon::kMeshKindA, {0.0f, 0.0f, 0.0f, 1.0f}};
		ListFakes::Material stirrerMaterial{Vyn::kRippleDisturberPassFlags};
		Vyn::SRippleRecord record;
		const Vyn::SEntryRipple ripple{&record, 0, {}, speed};
		m_device->BeginScene();
		for (int step = 0; step < 12; ++step)
			map.Frame([&](Vyn::CNodeListManager& lists) { lists.AddMesh(stirrer, stirrerMaterial, true, &ripple); });
		m_device->EndScene();
		EXPECT_EQ(map.ripples.StepsDrawn(), 12u) << Messages();
		const std::vector<uint8_t> bytes = map.ReadNormals();
		int displaced = 0;
		for (size_t texel = 0; texel < 64 * 64; ++texel)
			displaced += std::abs(static_cast<int>(bytes[texel * 4 + 3]) - 128);
		return displaced;
	};
	const int still = stirred(0.0f);
	const int slow = stirred(1.0f); // strength 0.4
	const int fast = stirred(2.0f); // strength 0.8, the maximum
	EXPECT_LE(still, 64 * 64 / 8) << "rounding only";
	EXPECT_GT(slow, still + 100);
	// Not quite twice: the texels the waves barely reach count one byte either way.
	EXPECT_GT(fast, slow + slow / 4);
	EXPECT_LT(fast, slow * 5 / 2);
}

} // namespace RippleMapPassesGlTests
