// A lit and fogged scene drawn on the OpenGL device with our material library's lit 3D shader: three squares
// facing the camera at growing depths, lit from the front, with the draw copy's distance fog on from 5 to 50 in
// front of the camera. The near square keeps its lit colour, the middle one is half way to the fog colour and
// the far one is the fog colour; with fog off the far square keeps its lit colour too. The technique with specular
// lighting adds the primary light's highlight in its specular colour. Skip where no OpenGL context can be made.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "render/core/render_core.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/vertex_format.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace LitFogGlTests
{

using namespace GlDeviceFixture;

// The lit, coloured and textured row: position, normal, colour, one texture coordinate.
constexpr uint32_t kLitRow = 22;

struct LitVertex
{
	float x, y, z;
	float nx, ny, nz;
	uint32_t colour; // A8R8G8B8
	float u, v;
};
static_assert(sizeof(LitVertex) == 36);

class LitFogOnGl : public GlDevice
{
protected:
	void TearDown() override
	{
		if (m_device != nullptr && m_white)
			m_device->Release(m_white);
		m_rig.reset();
	}

	// The rig over the device with our library, and a white texture on stage 0 so the vertex colour shows as it is.
	void MakeRig(uint32_t size)
	{
		m_rig = TestSupport::MakeScreenRig(*m_device, size, size);
		m_white = MakeWhiteTexture(1);
	}

	// A square facing the camera at view depth -depth, spanning x from left to right (as seen at depth 1) and the
	// middle third of the height, in a pure red vertex colour, its normal towards the camera (or away with -1).
	static std::vector<LitVertex> Square(float left, float right, float depth, float normalZ = 1.0f)
	{
		const float l = left * depth, r = right * depth, b = -0.2f * depth, t = 0.2f * depth;
		const auto at = [depth, normalZ](float x, float y)
		{ return LitVertex{x, y, -depth, 0, 0, normalZ, 0xFFFF0000, 0, 0}; };
		return {at(l, b), at(r, b), at(r, t), at(l, b), at(r, t), at(l, t)};
	}

	// The light constants of a light set: ambient, the primary light travelling along -z (towards the squares
	// that face the camera) with its diffuse colour, and the SH's constant and z coefficients, all grey levels.
	void SetLights(float ambient, float diffuse, float sh0, float sh3)
	{
		const float constants[16][4] = {{ambient, ambient, ambient, 0},
		                                {0, 0, -1, 0},
		                                {diffuse, diffuse, diffuse, 1},
		                                {},
		                                {},
		                                {},
		                                {},
		                                {},
		                                {},
		                                {},
		                                {},
		                                {},
		                                {sh0, sh0, sh0, 0},
		                                {},
		                                {},
		                                {sh3, sh3, sh3, 0}};
		m_device->SetPixelShaderConstantF(176, {&constants[0][0], 64});
	}

	void SetCamera(uint32_t size)
	{
		Vyn::SCameraView camera;
		camera.nearClip = 0.1f;
		camera.farClip = 400.0f;
		Vyn::CRenderCore::SCameraSetup setup;
		setup.fieldOfView = 90.0f;
		setup.camera = &camera;
		m_rig->core.SetDrawCameraTransforms(setup);
		m_rig->core.SetDrawViewport(0, 0, static_cast<float>(size), static_cast<float>(size), 0, 1);
	}

	std::vector<Rgba> ReadBack(uint32_t size)
	{
		const SurfaceHandle back = m_device->GetBackBuffer();
		std::vector<Rgba> pixels = Read(back, size, size);
		m_device->Release(back);
		return pixels;
	}

	std::vector<Rgba> DrawScene(uint32_t size, uint32_t fogOn)
	{
		Vyn::SCameraView camera;
		camera.nearClip = 0.1f;
		camera.farClip = 400.0f;
		Vyn::CRenderCore::SCameraSetup setup;
		setup.fieldOfView = 90.0f;
		setup.camera = &camera;
		m_rig->core.SetDrawCameraTransforms(setup);
		m_rig->core.SetDrawViewport(0, 0, static_cast<float>(size), static_cast<float>(size), 0, 1);
		Vyn::SFogConstants& fog = m_rig->core.Draw().fog;
		fog.on = fogOn;
		fog.colour = {0.0f, 0.0f, 1.0f, 1.0f};
		fog.terms = {-5.0f, -50.0f, -1.0f / 45.0f, 0.0f};

		m_device->BeginScene();
		m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
		m_rig->builtins.SetBuiltinShader(kLitRow);
		m_rig->builtins.SetTexture(0, m_white);
		m_rig->core.SetRenderState(kRsCullMode, kCullNone);
		SetLights(0.0f, 1.0f, 0.0f, 0.0f);
		// Near (depth 3), half fogged (27.5), far (100): left, middle and right thirds of the picture.
		for (const std::vector<LitVertex>& square :
		     {Square(-0.9f, -0.4f, 3.0f), Square(-0.2f, 0.2f, 27.5f), Square(0.4f, 0.9f, 100.0f)})
			m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, square.data(), sizeof(LitVertex));
		m_device->EndScene();
		m_rig->builtins.SetTexture(0, {});
		const SurfaceHandle back = m_device->GetBackBuffer();
		std::vector<Rgba> pixels = Read(back, size, size);
		m_device->Release(back);
		return pixels;
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	TextureHandle m_white;
};

TEST_F(LitFogOnGl, FarSquaresTakeTheFogColourNearOnesKeepTheirLitColour)
{
	constexpr uint32_t kSize = 32;
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig(kSize);

	const struct
	{
		uint32_t fogOn;
		Rgba nearSquare, middleSquare, farSquare;
	} cases[] = {
	    {1, kRed, {128, 0, 127, 255}, kBlue},
	    {0, kRed, kRed, kRed},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.fogOn);
		const std::vector<Rgba> pixels = DrawScene(kSize, c.fogOn);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		// Rows come top first; the squares fill the middle third of the height.
		const auto at = [&](uint32_t x) { return pixels[(kSize / 2) * kSize + x]; };
		EXPECT_TRUE(Near(at(5), c.nearSquare, 6)) << "near: " << Show(at(5));
		EXPECT_TRUE(Near(at(kSize / 2), c.middleSquare, 6)) << "middle: " << Show(at(kSize / 2));
		EXPECT_TRUE(Near(at(kSize - 6), c.farSquare, 6)) << "far: " << Show(at(kSize - 6));
		EXPECT_TRUE(Near(pixels[kSize + 16], kBlack)) << "the clear colour above the squares stays unfogged";
	}
}

// Two squares side by side, the left one facing the light, the right one facing away: the primary light and the
// SH brighten only the side facing the light, the ambient colour both.
TEST_F(LitFogOnGl, TheSideFacingTheLightIsBrighter)
{
	constexpr uint32_t kSize = 32;
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig(kSize);
	const struct
	{
		const char* what;
		float ambient, diffuse, sh0, sh3;
		uint8_t facing, away; // red levels
	} cases[] = {
	    {"primary light and ambient", 0.2f, 0.6f, 0.0f, 0.0f, 204, 51},
	    {"SH only", 0.0f, 0.0f, 0.3f, 0.3f, 153, 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		SetCamera(kSize);
		m_rig->core.Draw().fog.on = 0;
		m_device->BeginScene();
		m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
		m_rig->builtins.SetBuiltinShader(kLitRow);
		m_rig->builtins.SetTexture(0, m_white);
		m_rig->core.SetRenderState(kRsCullMode, kCullNone);
		SetLights(c.ambient, c.diffuse, c.sh0, c.sh3);
		for (const std::vector<LitVertex>& square : {Square(-0.9f, -0.1f, 3.0f), Square(0.1f, 0.9f, 3.0f, -1.0f)})
			m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, square.data(), sizeof(LitVertex));
		m_device->EndScene();
		m_rig->builtins.SetTexture(0, {});
		const std::vector<Rgba> pixels = ReadBack(kSize);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		const auto at = [&](uint32_t x) { return pixels[(kSize / 2) * kSize + x]; };
		EXPECT_TRUE(Near(at(8), Rgba{c.facing, 0, 0, 255}, 6)) << "facing: " << Show(at(8));
		EXPECT_TRUE(Near(at(kSize - 9), Rgba{c.away, 0, 0, 255}, 6)) << "away: " << Show(at(kSize - 9));
	}
}

// The primary light falling head on onto a square facing the camera: the technique with specular lighting
// (built-in row 25, _3D_SpecLit_Col_Tex) adds the light's specular colour (c179) over the lit colour where the
// highlight points at the camera; the plain lit technique (row 22) does not, and neither does a light falling on the
// square's back.
TEST_F(LitFogOnGl, SpecularLightingAddsThePrimaryLightsHighlight)
{
	constexpr uint32_t kSize = 32;
	constexpr uint32_t kSpecLitRow = 25;
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig(kSize);
	// The square's six vertices in the specular row's layout (it carries a binormal too, left zero).
	const VynXenon::SVertexLayout layout = VynXenon::BuildVertexLayout(0x20418);
	const uint32_t stride = layout.strides[0];
	std::vector<uint8_t> bytes(6 * stride);
	const std::vector<LitVertex> square = Square(-0.5f, 0.5f, 3.0f);
	for (size_t v = 0; v < square.size(); ++v)
	{
		for (const Host::VertexElement& element : layout.Elements())
		{
			uint8_t* at = bytes.data() + v * stride + element.offset;
			if (element.stream != 0 || element.type == Host::kDeclUnused)
				continue;
			if (element.usage == Host::kUsagePosition)
				std::memcpy(at, &square[v].x, 12);
			else if (element.usage == Host::kUsageNormal)
				std::memcpy(at, &square[v].nx, 12);
			else if (element.usage == Host::kUsageColor)
				std::memcpy(at, &square[v].colour, 4);
			else if (element.usage == Host::kUsageTexCoord)
				std::memcpy(at, &square[v].u, 8);
		}
	}
	const struct
	{
		const char* what;
		uint32_t row;
		float lightZ; // the way the primary light travels along z
		uint8_t grey;
	} cases[] = {
	    {"specular lighting", kSpecLitRow, -1.0f, 128},
	    {"plain lighting", kLitRow, -1.0f, 0},
	    {"light on the back", kSpecLitRow, 1.0f, 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		SetCamera(kSize);
		m_rig->core.Draw().fog.on = 0;
		m_device->BeginScene();
		m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
		m_rig->builtins.SetBuiltinShader(c.row);
		m_rig->builtins.SetTexture(0, m_white);
		m_rig->core.SetRenderState(kRsCullMode, kCullNone);
		// No ambient, diffuse or SH light: only the highlight shows. Specular colour 0.5 grey.
		SetLights(0.0f, 0.0f, 0.0f, 0.0f);
		const float light[4] = {0.0f, 0.0f, c.lightZ, 0.0f};
		const float specular[4] = {0.5f, 0.5f, 0.5f, 0.0f};
		m_device->SetPixelShaderConstantF(177, light);
		m_device->SetPixelShaderConstantF(179, specular);
		if (c.row == kLitRow)
			m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, square.data(), sizeof(LitVertex));
		else
			m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, bytes.data(), stride);
		m_device->EndScene();
		m_rig->builtins.SetTexture(0, {});
		const std::vector<Rgba> pixels = ReadBack(kSize);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		const Rgba middle = pixels[(kSize / 2) * kSize + kSize / 2];
		EXPECT_TRUE(Near(middle, Rgba{c.grey, c.grey, c.grey, 255}, 6)) << Show(middle);
	}
}

} // namespace LitFogGlTests
