// Effects drawn on the OpenGL device, read back from the pixels: a technique
// of two passes applied by the pass state (render states, the pass's own
// vertex constants, the material's colour through the variant's pixel map,
// shaders from the caches), and the 2D effect of our material library as the
// data build made it. Skip where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../host/gl_device_fixture.h"
#include "render/core/effect_pass.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace EffectPassGlTests
{

using namespace GlDeviceFixture;

// Screen pixels to clip space through c0, as the pass's own constant sets it.
constexpr const char* kEffectVertex = R"(
layout(location = ATTR_POSITION) in vec4 position;
void main()
{
	gl_Position = vec4(position.x * vc[0].x + vc[0].z, position.y * vc[0].y + vc[0].w, 0.0, 1.0);
}
)";

// The material's colour, in c1 through the variant's pixel map.
constexpr const char* kEffectPixel = R"(
void main()
{
	oC0 = pc[1];
}
)";

class EffectOnGl : public GlDevice
{
protected:
	// The render core, caches and pass state over the device Make made.
	void MakePasses()
	{
		const Vyn::SDeviceCaps caps = TestSupport::ScreenCaps(kWidth, kHeight);
		m_rig = std::make_unique<TestSupport::EffectPassRig>(*m_device, caps);
		m_rig->core.SetDeviceStateDefaults();
		m_declaration = m_device->CreateVertexDeclaration(kElements);
		m_device->SetVertexDeclaration(m_declaration);
	}

	void TearDown() override
	{
		// The shaders go before the device.
		m_rig.reset();
	}

	std::unique_ptr<TestSupport::EffectPassRig> m_rig;
};

// Pass 0 draws opaque, pass 1 adds; applying pass 0 after pass 1 turns the
// blending off again, so its quad replaces what is under it.
TEST_F(EffectOnGl, APassDrawsItsStatesConstantsAndShaders)
{
	MAKE_DEVICE();
	MakePasses();
	const std::vector<uint8_t> vertexBlob = BuildShaderBlob(ShaderStage::Vertex, kEffectVertex);
	const std::vector<uint8_t> pixelBlob = BuildShaderBlob(ShaderStage::Pixel, kEffectPixel);

	const float toClip[4] = {2.0f / kWidth, -2.0f / kHeight, -1.0f, 1.0f};
	const Vyn::sConstantValue vertexConstants[] = {{"toClip", 0, 0, 1, toClip}};
	const Vyn::sRenderStateEntry opaque[] = {
	    {kRsZEnable, 0}, {kRsCullMode, kCullNone}, {kRsAlphaTestEnable, 0}, {kRsAlphaBlendEnable, 0}};
	// A pass's states last until the next pass puts them back, so each pass
	// names every state it draws with.
	const Vyn::sRenderStateEntry additive[] = {
	    {kRsZEnable, 0},          {kRsCullMode, kCullNone},  {kRsAlphaTestEnable, 0},  {kRsAlphaBlendEnable, 1},
	    {kRsSrcBlend, kBlendOne}, {kRsDestBlend, kBlendOne}, {kRsBlendOp, kBlendOpAdd}};
	std::vector<Vyn::sPass> passes(2);
	passes[0].renderStateCount = 4;
	passes[0].renderStates = opaque;
	passes[0].vertexConstantCount = 1;
	passes[0].vertexConstants = vertexConstants;
	passes[1].renderStateCount = 7;
	passes[1].renderStates = additive;
	passes[1].vertexConstantCount = 1;
	passes[1].vertexConstants = vertexConstants;
	const Vyn::sConstantMap colourMap[] = {{1, 1, 0, 0}};
	Vyn::sTechnique technique;
	technique.passCount = 2;
	technique.passes = passes.data();
	Vyn::sPassVariant& variant = technique.variants[0];
	variant.vertexShader = {static_cast<uint32_t>(vertexBlob.size()), 0, vertexBlob.data(),
	                        m_rig->shaders.GetVertexShaderEntry(vertexBlob)};
	variant.pixelShader = {static_cast<uint32_t>(pixelBlob.size()), 0, pixelBlob.data(),
	                       m_rig->shaders.GetPixelShaderEntry(pixelBlob)};
	variant.pixelConstantMapCount = 1;
	variant.pixelConstantMap = colourMap;

	const float green[4] = {0, 1, 0, 1};
	const float red[4] = {1, 0, 0, 1};
	const float blue[4] = {0, 0, 1, 1};
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_rig->passes.ApplyPass(technique, 0, {}, green);
	DrawStrip(Quad(0, 0, 8, 8, 0xFFFFFFFF));
	m_rig->passes.ApplyPass(technique, 1, {}, red);
	DrawStrip(Quad(4, 0, 12, 8, 0xFFFFFFFF));
	m_rig->passes.ApplyPass(technique, 0, {}, blue);
	DrawStrip(Quad(10, 0, 16, 8, 0xFFFFFFFF));

	ExpectImage(
	    ReadBackBuffer(), kWidth,
	    [](uint32_t x, uint32_t)
	    {
		    if (x < 4)
			    return kGreen;
		    if (x < 8)
			    return Rgba{255, 255, 0, 255};
		    return x < 10 ? kRed : kBlue;
	    },
	    "two passes");
	EXPECT_EQ(m_device->GetRenderState(kRsAlphaBlendEnable), 0u);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// The library's "ImmediateMode" effect, technique "_2D_Col": its shaders
// come from the caches the loader filled, and a quad in screen pixels shows
// in its vertex colour.
TEST_F(EffectOnGl, TheLibrarysTwoDimensionalEffectDraws)
{
	MAKE_DEVICE();
	MakePasses();
	std::vector<uint8_t> file;
	ASSERT_TRUE(TestSupport::ReadLibrary(file)) << ZUB_MATERIAL_LIBRARY;
	Vyn::CShaderCacheEntries entries;
	entries.SetCaches(&m_rig->shaders);
	std::string error;
	const std::unique_ptr<Vyn::CMaterialLibrary> library = Vyn::CMaterialLibrary::Load(file, true, entries, error);
	ASSERT_NE(library, nullptr) << error;
	const Vyn::CEffect* effect = library->FindEffect("ImmediateMode");
	ASSERT_NE(effect, nullptr);
	const int technique = effect->FindTechnique("_2D_Col");
	ASSERT_GE(technique, 0);

	// The 2D shaders read the screen size from vertex c154.
	const float screen[4] = {kWidth, kHeight, 2.0f / kWidth, 2.0f / kHeight};
	m_device->SetVertexShaderConstantF(154, screen);
	m_rig->core.SetRenderState(kRsZEnable, 0);
	m_rig->core.SetRenderState(kRsCullMode, kCullNone);
	m_rig->core.SetRenderState(kRsAlphaTestEnable, 0);
	m_rig->core.SetRenderState(kRsAlphaBlendEnable, 0);
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	const Vyn::sTechnique& records = *effect->GetTechnique(static_cast<uint32_t>(technique));
	m_rig->passes.BindGlobalParameters(records, 0);
	m_rig->passes.ApplyPass(records, 0);
	DrawStrip(Quad(2, 1, 10, 5, 0xFF0000FF));

	ExpectImage(
	    ReadBackBuffer(), kWidth,
	    [](uint32_t x, uint32_t y) { return x >= 2 && x < 10 && y >= 1 && y < 5 ? kBlue : kBlack; },
	    "ImmediateMode _2D_Col");
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

} // namespace EffectPassGlTests
