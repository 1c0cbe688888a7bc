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

TEST_F(RippleMapOnGl, ASplashSpreadsIntoARingAndTheFarWaterStaysFlat)
{
	constexpr uint32_t kSize = 16;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::unique_ptr<TestSupport::BuiltinShaderRig> rig = TestSupport::MakeScreenRig(*m_device, kSize, kSize, true);
	Materials scenes;
	for (const auto& [name, effect] : MaterialFakes::kRippleEffects)
		scenes.materials[name].effect = rig->library.FindEffect(effect);

	// A pool at height 0 over the whole map (a square of 40 units), two triangles of four-component positions.
	VynXenon::sMesh pool;
	pool.built = true;
	pool.indexCount = 6;
	pool.vertexCount = 4;
	pool.primitiveType = Host::PrimitiveType::TriangleList;
	const VynXenon::VertexFormat& format = rig->formats.GetVertexFormat(kFourComponentPosition);
	pool.stride = static_cast<uint8_t>(format.strides[0]);
	ASSERT_EQ(pool.stride, 16u);
	pool.declaration = format.declaration;
	pool.vertexBuffers[0] = VynXenon::CreateVertexBuffer(*m_device, 4 * pool.stride);
	pool.indexBuffer = VynXenon::CreateIndexBuffer(*m_device, 12);
	const float corners[16] = {-20, 0, -20, 1, 20, 0, -20, 1, -20, 0, 20, 1, 20, 0, 20, 1};
	std::memcpy(VynXenon::LockVertexBuffer(*m_device, pool.vertexBuffers[0], nullptr), corners, sizeof(corners));
	m_device->Unlock(pool.vertexBuffers[0]);
	const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
	std::memcpy(VynXenon::LockIndexBuffer(*m_device, pool.indexBuffer), indices, sizeof(indices));
	m_device->Unlock(pool.indexBuffer);

	VynXenon::CTextureSetPool sets;
	Vyn::CMaterialBinder binder(rig->passes, sets);
	VynXenon::COcclusionQueries queries(*m_device);
	VynXenon::CMeshDraw draw({.core = rig->core, .binder = binder, .builtins = rig->builtins, .queries = queries});
	Vyn::CRippleMap map;
	Vyn::CRippleMapPasses ripples(
	    {.core = rig->core, .passes = rig->passes, .map = map, .materials = &scenes, .meshes = &draw});
	Vyn::CNodeListManager lists(rig->core,
	                            {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 4},
	                            nullptr, &ripples);
	ListFakes::DrawnMesh listed(draw, pool, kWaterSurfaceMeshFlag, {0.0f, 0.0f, 0.0f, 1.0f});
	// The scene's own passes leave the pool out: only the map's mask draws it.
	ListFakes::Material listMaterial(Vyn::kRippleSurfacePassFlags);
	ListFakes::Viewport viewport(Vyn::kViewportRippleMap);
	m_device->BeginScene();
	const auto frame = [&]
	{
		map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
		map.EndFrame();
		ASSERT_TRUE(lists.BeginViewport(viewport));
		lists.AddMesh(listed, listMaterial);
		lists.Submit();
		ASSERT_TRUE(lists.TakeSubmitted());
		lists.Render();
		lists.ClearSubmitted();
	};
	frame();
	// A splash 2 units across at the centre (the map is 20 units over 64 texels: 6.4 texels across).
	ASSERT_TRUE(map.AddSplash({0.0f, 0.0f, 0.0f, 1.0f}, {}, 2.0f));
	map.Update({0.0f, 2.0f, 0.0f, 1.0f}, kDown, kFrame);
	lists.BeginViewport(viewport);
	lists.AddMesh(listed, listMaterial);
	lists.Submit();
	ASSERT_TRUE(lists.TakeSubmitted());
	lists.Render();
	lists.ClearSubmitted();
	map.EndFrame();
	for (int step = 0; step < 12; ++step)
		frame();
	m_device->EndScene();
	ASSERT_EQ(ripples.StepsDrawn(), 14u) << Messages();

	const Host::SurfaceHandle surface = m_device->GetSurfaceLevel(ripples.GetTexture(), 0);
	std::vector<uint8_t> bytes(64 * 64 * 4);
	ASSERT_TRUE(m_device->ReadPixels(surface, {0, 0, 64, 64}, bytes)) << Messages();
	m_device->Release(surface);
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

} // namespace RippleMapPassesGlTests
