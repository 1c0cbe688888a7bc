// The particle quick materials drawn on the OpenGL device with our material library: one particle quad as the mesh
// job writes it (six vertices, corners A B C and A C D), seen straight on; the soft edge fades it toward its rim.
// Skips where no OpenGL context can be made.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/particles/particle_flexible.h"
#include "render/particles/particle_quick_material.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace ParticleGlTests
{

using namespace GlDeviceFixture;

constexpr uint32_t kSize = 16;

// The unlit particle vertex: position, width, colour and texture coordinate.
struct ParticleVertex
{
	float x, y, z, w;
	uint32_t colour;
	float u, v;
};

constexpr VertexElement kParticleElements[] = {
    {0, 0, kDeclFloat3, 0, kUsagePosition, 0},
    {0, 16, kDeclColor, 0, kUsageColor, 0},
    {0, 20, kDeclFloat2, 0, kUsageTexCoord, 0},
    kDeclEnd,
};

class ParticleOnGl : public GlDevice
{
protected:
	// A white quad 8 wide, 10 in front of the camera, through the unlit quick material (soft edge `softness`, or
	// none), alpha-blended over black; the back buffer's pixels.
	std::vector<Rgba> DrawQuad(bool softEdge, float softness)
	{
		std::unique_ptr<TestSupport::BuiltinShaderRig> rig = TestSupport::MakeScreenRig(*m_device, kSize, kSize);
		Vyn::CParticleQuickMaterials tables;
		tables.ResolveEffects(rig->library);
		Vyn::sParticleMaterialDesc description = Vyn::sParticleMaterialDesc::Defaults();
		description.softEdge = softEdge;
		Vyn::CEffect* effect = tables.GetEffect(Vyn::ChooseQuickMaterial(description));
		EXPECT_NE(effect, nullptr);
		const Vyn::sTechnique* technique = effect != nullptr ? effect->GetTechnique(0) : nullptr;
		EXPECT_NE(technique, nullptr);
		const DeclarationHandle declaration = m_device->CreateVertexDeclaration(kParticleElements);
		if (technique == nullptr || !declaration)
			return {};

		Vyn::CRenderCore& core = rig->core;
		core.SetDrawCameraTransforms({});
		core.SetDrawViewport(0, 0, kSize, kSize, 0, 1);
		m_device->BeginScene();
		m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
		core.SetTransform(Vyn::kTransformWorld, Mth::Matrix());
		rig->passes.BindTechnique(*technique, 0);
		const float values[8] = {softness, softness, softness, softness, 0, 0, 0, 0};
		m_device->SetPixelShaderConstantF(1, values);
		core.SetRenderState(kRsCullMode, kCullNone);
		core.SetRenderState(kRsAlphaBlendEnable, 1);
		core.SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
		core.SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
		core.SetRenderState(kRsBlendOp, kBlendOpAdd);
		core.SetVertexDeclaration(declaration);
		const auto corner = [](float x, float y) { return ParticleVertex{x, y, -10.0f, 8.0f, 0xFFFFFFFFu, 0, 0}; };
		const ParticleVertex quad[6] = {corner(-4, -4), corner(4, -4), corner(4, 4),
		                                corner(-4, -4), corner(4, 4),  corner(-4, 4)};
		m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, quad, sizeof(ParticleVertex));
		m_device->EndScene();
		const SurfaceHandle back = m_device->GetBackBuffer();
		std::vector<Rgba> pixels = Read(back, kSize, kSize);
		m_device->Release(back);
		m_device->Release(declaration);
		return pixels;
	}
};

TEST_F(ParticleOnGl, SoftEdgeFadesTheQuadTowardItsRim)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	const std::vector<Rgba> hard = DrawQuad(false, 0.0f);
	const std::vector<Rgba> soft = DrawQuad(true, 1.0f);
	const std::vector<Rgba> narrow = DrawQuad(true, 0.25f);
	ASSERT_EQ(hard.size(), static_cast<size_t>(kSize * kSize)) << Messages();
	ASSERT_EQ(soft.size(), hard.size());
	ASSERT_EQ(narrow.size(), hard.size());
	const auto at = [](const std::vector<Rgba>& pixels, uint32_t x) { return pixels[(kSize / 2) * kSize + x].r; };
	// The quad covers the middle of the screen but not all of it.
	EXPECT_GE(at(hard, kSize / 2), 250) << "without a soft edge the quad is drawn whole";
	EXPECT_LE(hard[0].r, 5) << "the corner of the screen lies outside the quad";
	// Along the middle row, from the centre out to the quad's side, the soft quad fades while the hard one stays.
	uint32_t side = kSize / 2;
	while (side + 1 < kSize && at(hard, side + 1) >= 250)
		++side;
	ASSERT_LT(side + 1, kSize) << "the quad's side lies inside the screen";
	EXPECT_GE(at(soft, kSize / 2), 200) << "the soft quad's middle is nearly whole";
	EXPECT_LE(at(soft, side), 90) << "the soft quad's side has nearly faded";
	for (uint32_t x = kSize / 2; x < side; ++x)
		EXPECT_GE(at(soft, x) + 2, at(soft, x + 1)) << "fading outward at x " << x;
	// A narrower soft edge keeps more of the quad whole: halfway out it is still full.
	const uint32_t halfway = (kSize / 2 + side) / 2;
	EXPECT_GE(at(narrow, halfway), 250);
	EXPECT_LT(at(soft, halfway), at(narrow, halfway));
}

} // namespace ParticleGlTests
