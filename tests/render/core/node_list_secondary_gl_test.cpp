// The node lists' secondary-target pass on the OpenGL device with our material library: a triangle listed in list 10
// covers the viewport, and its colour lands in the first secondary target, its normal and depth in the second. The
// targets are read back as bytes. Skips where no OpenGL context can be made.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "../list_fakes.h"
#include "render/core/node_list.h"
#include "render/core/render_target.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace NodeListSecondaryGlTests
{

using namespace GlDeviceFixture;

// Positions, normals and colours.
constexpr uint32_t kPositionNormalColour = VynXenon::kVertexNormal | VynXenon::kVertexColor;

struct SVertex
{
	float position[3];
	float normal[3];
	uint32_t colour;
};
static_assert(sizeof(SVertex) == 28);

class SecondaryTargetsOnGl : public GlDevice
{
};

TEST_F(SecondaryTargetsOnGl, ListTenWritesItsColourToOneTargetAndItsNormalAndDepthToTheOther)
{
	constexpr uint32_t kSize = 16;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::unique_ptr<TestSupport::BuiltinShaderRig> rig = TestSupport::MakeScreenRig(*m_device, kSize, kSize, true);
	// The draw copy's transforms are the identity: the triangle's positions are in clip space, at depth 0.5. Both
	// windings show.
	rig->core.SetRenderState(Host::kRsCullMode, Host::kCullNone);

	VynXenon::sMesh triangle;
	triangle.built = true;
	triangle.indexCount = 3;
	triangle.vertexCount = 3;
	triangle.primitiveType = Host::PrimitiveType::TriangleList;
	const VynXenon::VertexFormat& format = rig->formats.GetVertexFormat(kPositionNormalColour);
	ASSERT_EQ(format.strides[0], sizeof(SVertex));
	triangle.stride = static_cast<uint8_t>(format.strides[0]);
	triangle.declaration = format.declaration;
	triangle.vertexBuffers[0] = VynXenon::CreateVertexBuffer(*m_device, 3 * triangle.stride);
	triangle.indexBuffer = VynXenon::CreateIndexBuffer(*m_device, 6);
	constexpr uint32_t kColour = 0xFF40C020; // A R G B
	const SVertex vertices[3] = {{{-1.0f, -1.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, kColour},
	                             {{3.0f, -1.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, kColour},
	                             {{-1.0f, 3.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, kColour}};
	std::memcpy(VynXenon::LockVertexBuffer(*m_device, triangle.vertexBuffers[0], nullptr), vertices, sizeof(vertices));
	m_device->Unlock(triangle.vertexBuffers[0]);
	const uint16_t indices[3] = {0, 1, 2};
	std::memcpy(VynXenon::LockIndexBuffer(*m_device, triangle.indexBuffer), indices, sizeof(indices));
	m_device->Unlock(triangle.indexBuffer);

	VynXenon::CTextureSetPool sets;
	Vyn::CMaterialBinder binder(rig->passes, sets);
	VynXenon::COcclusionQueries queries(*m_device);
	VynXenon::CMeshDraw draw({.core = rig->core, .binder = binder, .builtins = rig->builtins, .queries = queries});
	Vyn::CSecondaryTargetEffect secondary(rig->library, rig->passes);
	Vyn::CNodeListManager lists(rig->core,
	                            {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 4},
	                            nullptr, nullptr, nullptr, &secondary);
	Vyn::CRenderTargetSet set({*m_device, rig->core.GetTargets(), rig->core.GetCaps()});
	set.Create(kSize, kSize, 0, 0);
	ListFakes::TargetsViewport viewport(set, static_cast<float>(kSize), static_cast<float>(kSize));
	ListFakes::DrawnMesh listed(draw, triangle, 0, {0.0f, 0.0f, -5.0f, 1.0f});
	ListFakes::Material listMaterial;

	m_device->BeginScene();
	ASSERT_TRUE(lists.BeginViewport(viewport));
	ASSERT_TRUE(lists.AddByPassBits(listed, listMaterial, 0x400));
	lists.Submit();
	ASSERT_TRUE(lists.TakeSubmitted());
	lists.Render();
	lists.ClearSubmitted();
	m_device->EndScene();
	ASSERT_NE(secondary.GetEffect(), nullptr);

	// Every texel of each target holds the expected bytes (r, g, b, a), give or take one.
	const auto expectEvery = [&](uint32_t index, const uint8_t(&expected)[4])
	{
		const Host::TextureHandle texture = set.GetSecondaryTexture(index);
		ASSERT_TRUE(texture);
		const Host::SurfaceHandle surface = m_device->GetSurfaceLevel(texture, 0);
		std::vector<uint8_t> bytes(kSize * kSize * 4);
		const bool read = m_device->ReadPixels(surface, {0, 0, kSize, kSize}, bytes);
		m_device->Release(surface);
		ASSERT_TRUE(read) << Messages();
		for (size_t texel = 0; texel < kSize * kSize; ++texel)
			for (size_t c = 0; c < 4; ++c)
				ASSERT_LE(std::abs(int{bytes[texel * 4 + c]} - int{expected[c]}), 1)
				    << "target " << index << " texel " << texel << " channel " << c << Messages();
	};
	expectEvery(0, {0x40, 0xC0, 0x20, 0xFF});
	// The normal (0, 0, 1) as (0.5, 0.5, 1) and the depth, 0.5.
	expectEvery(1, {128, 128, 255, 128});
}

} // namespace NodeListSecondaryGlTests
