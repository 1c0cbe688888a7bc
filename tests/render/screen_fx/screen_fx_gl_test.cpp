// The screen-effect passes drawn on the OpenGL device with our material library: a small known picture is drawn into
// a render-target set, the effect is drawn over it and the result read back against values worked out here. Skip
// where no OpenGL context can be made.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/platform/builtin_shaders.h"
#include "render/screen_fx/screen_filters.h"
#include "render/screen_fx/screen_fx_state.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace ScreenFxGlTests
{

using namespace GlDeviceFixture;

constexpr uint32_t kSize = 16;

// The coloured 2D row "_2D_Col": position in pixels (x, y, z, rhw) and an A8R8G8B8 colour.
struct ColourVertex
{
	float x, y, z, rhw;
	uint32_t colour;
};

int Byte(float value) { return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

class ScreenFxOnGl : public GlDevice
{
protected:
	void TearDown() override
	{
		m_set.reset();
		m_rig.reset();
	}

	void MakeRig()
	{
		m_rig = TestSupport::MakeScreenRig(*m_device, kSize, kSize, true);
		m_set = std::make_unique<Vyn::CRenderTargetSet>(Vyn::SRenderTargetServices{
		    .device = *m_device, .engineTargets = m_rig->core.GetTargets(), .caps = m_rig->core.GetCaps()});
		m_set->Create(kSize, kSize, 0, 0);
		ASSERT_TRUE(m_set->GetTexture(Vyn::kBufferColor)) << Messages();
	}

	// A horizontal ramp from black on the left to `right` into the set's colour: pixel x holds (x + 0.5) / size of
	// the right colour.
	void DrawRamp(uint32_t right)
	{
		m_set->Bind();
		m_device->BeginScene();
		m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
		m_rig->core.SetRenderState(kRsZEnable, 0);
		m_rig->core.SetRenderState(kRsAlphaBlendEnable, 0);
		m_rig->builtins.SetBuiltinShader(0);
		const float edge = static_cast<float>(kSize) - 0.5f;
		const ColourVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFF000000},
		                              {edge, -0.5f, 0, 1, right},
		                              {-0.5f, edge, 0, 1, 0xFF000000},
		                              {edge, edge, 0, 1, right}};
		m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ColourVertex));
		m_device->EndScene();
	}

	// Draws the state over the set with the back buffer as the current target, as the effects are drawn: the
	// picture resolved first when the state reads it.
	std::vector<Rgba> DrawToBackBuffer(const Gfx::CScreenFXPropsState& state)
	{
		const SurfaceHandle back = m_device->GetBackBuffer();
		m_device->BeginScene();
		if (state.NeedsColourResolve())
			Gfx::ResolveSceneColour(*m_set, Draw());
		m_device->SetRenderTarget(0, back);
		m_device->Clear(kClearTarget, 0xFF00FF00, 1.0f, 0);
		state.Render(*m_set, Draw());
		m_device->EndScene();
		std::vector<Rgba> pixels = Read(back, kSize, kSize);
		m_device->Release(back);
		return pixels;
	}

	Gfx::SScreenFxDraw Draw()
	{
		return {.core = m_rig->core,
		        .passes = m_rig->passes,
		        .builtins = m_rig->builtins,
		        .random = m_random,
		        .noiseTexture = {}};
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<Vyn::CRenderTargetSet> m_set;
	Gfx::CScreenFxRandom m_random;
};

// A grey ramp through contrast and brightness, and a red ramp through saturation 0 (every channel its luminance).
TEST_F(ScreenFxOnGl, ColourTransformRecoloursTheRamp)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig();
	const struct
	{
		const char* what;
		uint32_t right;
		float brightness, contrast, saturation;
		Rgba (*expected)(float v);
	} cases[] = {
	    {"grey, contrast 2, brightness 0.5", 0xFFFFFFFF, 0.5f, 2.0f, 1.0f,
	     [](float v)
	     {
		     const int grey = Byte(((v - 0.5f) * 2.0f + 0.5f) * 0.5f);
		     return Rgba{grey, grey, grey, 255};
	     }},
	    {"red, saturation 0", 0xFFFF0000, 1.0f, 1.0f, 0.0f,
	     [](float v)
	     {
		     const int grey = Byte(0.3086f * v);
		     return Rgba{grey, grey, grey, 255};
	     }},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		DrawRamp(c.right);
		Gfx::CBrightSatFXPropsState state;
		state.on = true;
		state.brightness = c.brightness;
		state.contrast = c.contrast;
		state.saturation = c.saturation;
		const std::vector<Rgba> pixels = DrawToBackBuffer(state);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		ExpectImage(
		    pixels, kSize,
		    [&](uint32_t x, uint32_t)
		    { return c.expected((static_cast<float>(x) + 0.5f) / static_cast<float>(kSize)); },
		    c.what);
	}
}

// The vignette darkens a white set from nothing inside the inner radius to the full alpha at the outer one.
TEST_F(ScreenFxOnGl, VignetteDarkensTheEdges)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig();
	m_set->Bind();
	m_device->BeginScene();
	m_device->Clear(kClearTarget, 0xFFFFFFFF, 1.0f, 0);
	Gfx::CVignetteFXPropsState state;
	state.on = true;
	state.innerRadius = 0.5f;
	state.outerRadius = 1.0f;
	state.alpha = 0.8f;
	state.Render(*m_set, Draw());
	m_device->EndScene();
	const std::vector<Rgba> pixels = Read(m_set->GetSurface(Vyn::kBufferColor), kSize, kSize);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
	ExpectImage(
	    pixels, kSize,
	    [](uint32_t x, uint32_t y)
	    {
		    const float u = (static_cast<float>(x) + 0.5f) / kSize * 2.0f - 1.0f;
		    const float v = (static_cast<float>(y) + 0.5f) / kSize * 2.0f - 1.0f;
		    const float ramp = std::clamp((u * u + v * v - 0.25f) / 0.75f, 0.0f, 1.0f) * 0.8f;
		    const int level = Byte(1.0f - ramp);
		    // The set's colour has no alpha channel: it reads as opaque.
		    return Rgba{level, level, level, 255};
	    },
	    "vignette");
}

} // namespace ScreenFxGlTests

namespace ScreenFxGlTests
{

// Fog over a set whose depth is cleared to one value: the distance that depth stands for (through the inverse
// projection) is fogged by the ramp from A x far - B over B x far, times the strength and the colour's alpha.
TEST_F(ScreenFxOnGl, FogMixesByTheDepthsDistance)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig();
	ASSERT_TRUE(m_set->GetTexture(Vyn::kBufferDepth)) << Messages();
	Vyn::SCameraView camera;
	camera.nearClip = 1.0f;
	camera.farClip = 400.0f;
	Vyn::CRenderCore::SCameraSetup setup;
	setup.fieldOfView = 90.0f;
	setup.camera = &camera;
	m_rig->core.SetDrawCameraTransforms(setup);
	const Mth::Vector column = m_rig->core.Draw().inverseProjectionColumn;
	const float far = m_rig->core.Draw().farPlane;
	ASSERT_GT(far, 0.0f);

	Gfx::CFogFXPropsState state;
	state.fog.on = true;
	state.fog.strength = 0.75f;
	state.fog.distanceA = 0.1f;
	state.fog.distanceB = 0.1f;
	state.fog.colour = {0.0f, 0.0f, 1.0f, 1.0f};
	const float start = 0.1f * far - 0.1f, range = 0.1f * far;
	for (const float depth : {0.5f, 0.98f, 0.985f, 0.99f, 0.999f})
	{
		SCOPED_TRACE(depth);
		m_set->Bind();
		m_device->BeginScene();
		m_device->Clear(kClearTarget | kClearZBuffer, 0xFFFF0000, depth, 0);
		m_device->EndScene();
		m_set->Resolve(true, true);
		const std::vector<Rgba> pixels = DrawToBackBuffer(state);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		const float distance = 1.0f / (depth * column[2] + column[3]);
		const float amount = std::clamp((distance - start) / range, 0.0f, 1.0f) * 0.75f;
		const Rgba want{Byte(1.0f - amount), 0, Byte(amount), 255};
		EXPECT_TRUE(Near(pixels[kSize * kSize / 2 + kSize / 2], want, 3))
		    << "distance " << distance << ": " << Show(pixels[kSize * kSize / 2 + kSize / 2]) << ", not " << Show(want);
	}
}

} // namespace ScreenFxGlTests

namespace ScreenFxGlTests
{

// The fish-eye without warp is the picture again; a scale of 2 on x shows the middle half of the ramp across the
// whole width, and an edge of 0.5 on y blacks out the rows beyond half the height.
TEST_F(ScreenFxOnGl, FishEyeScalesAndClipsAboutTheMiddle)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig();
	const struct
	{
		const char* what;
		float scaleX, edgeY;
	} cases[] = {{"no warp", 1.0f, 1.0f}, {"scale 2 on x", 2.0f, 1.0f}, {"edge 0.5 on y", 1.0f, 0.5f}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		DrawRamp(0xFFFF0000);
		Gfx::CFishEyeFXPropsState state;
		state.on = true;
		state.warpX = state.warpY = 0.0f;
		state.edgeX = 1.0f;
		state.edgeY = c.edgeY;
		state.scaleX = c.scaleX;
		const std::vector<Rgba> pixels = DrawToBackBuffer(state);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		ExpectImage(
		    pixels, kSize,
		    [&](uint32_t x, uint32_t y)
		    {
			    const float t = (static_cast<float>(y) + 0.5f) / kSize * 2.0f - 1.0f;
			    if (t * t > c.edgeY * c.edgeY)
				    return kBlack;
			    const float u = ((static_cast<float>(x) + 0.5f) / kSize - 0.5f) / c.scaleX + 0.5f;
			    return Rgba{Byte(u), 0, 0, 255};
		    },
		    c.what);
	}
}

} // namespace ScreenFxGlTests

namespace ScreenFxGlTests
{

// One white texel of the scene through the grid blur at scale 2: the grid samples the scene twice as far from the
// middle as it lies, so the point shows half as far from the middle, spread by the filtering between texels.
TEST_F(ScreenFxOnGl, GridBlurZoomsAPointAboutTheMiddle)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig();
	const Vyn::SRenderTarget& scene = m_rig->core.GetTargets().mainColor;
	ASSERT_TRUE(scene.surface && scene.texture) << Messages();
	constexpr uint32_t kPointX = 12, kPointY = 8;
	m_device->SetRenderTarget(0, scene.surface);
	m_device->BeginScene();
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_rig->core.SetRenderState(kRsZEnable, 0);
	m_rig->core.SetRenderState(kRsAlphaBlendEnable, 0);
	m_rig->builtins.SetBuiltinShader(0);
	const float l = kPointX - 0.5f, t = kPointY - 0.5f;
	const ColourVertex point[4] = {{l, t, 0, 1, 0xFFFFFFFF},
	                               {l + 1, t, 0, 1, 0xFFFFFFFF},
	                               {l, t + 1, 0, 1, 0xFFFFFFFF},
	                               {l + 1, t + 1, 0, 1, 0xFFFFFFFF}};
	m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, point, sizeof(ColourVertex));
	m_device->EndScene();

	Gfx::CBlurFXPropsState current, target;
	target.on = true;
	target.scales[0] = target.scales[1] = 2.0f;
	target.innerColour = target.outerColour = {1.0f, 1.0f, 1.0f, 1.0f};
	current.SetRenderTargetSet(m_set.get());
	current.RestartTiming(0);
	current.BlendToward(0, target);
	current.BlendToward(1, target);
	m_set->Bind();
	m_device->BeginScene();
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	current.Render(*m_set, Draw());
	m_device->EndScene();
	const std::vector<Rgba> pixels = Read(m_set->GetSurface(Vyn::kBufferColor), kSize, kSize);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
	// The weight of the point's texel at the place pixel p samples, along one axis.
	const auto weight = [](uint32_t p, uint32_t at)
	{
		const float u = 0.5f + 2.0f * ((static_cast<float>(p) + 0.5f) / kSize - 0.5f);
		return std::max(0.0f, 1.0f - std::fabs(u * kSize - (static_cast<float>(at) + 0.5f)));
	};
	ExpectImage(
	    pixels, kSize,
	    [&](uint32_t x, uint32_t y)
	    {
		    const int level = Byte(weight(x, kPointX) * weight(y, kPointY));
		    return Rgba{level, level, level, 255};
	    },
	    "grid blur");
}

} // namespace ScreenFxGlTests

namespace ScreenFxGlTests
{

// A viewport that draws into the back buffer: its set's colour resolve copies the back buffer into the engine's main
// colour, which the colour transform reads and draws back over the back buffer.
TEST_F(ScreenFxOnGl, TheBackBufferIsCopiedForTheEffectsThatReadIt)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig();
	m_set->Create(kSize, kSize, 0, Vyn::kTargetBackBuffer);
	DrawRamp(0xFFFFFFFF);
	Gfx::CBrightSatFXPropsState state;
	state.on = true;
	state.brightness = 0.5f;
	m_set->Resolve(true, false);
	m_set->Bind();
	m_device->SetDepthStencilSurface({});
	m_device->BeginScene();
	state.Render(*m_set, Draw());
	m_device->EndScene();
	const std::vector<Rgba> pixels = Read(m_set->GetSurface(Vyn::kBufferColor), kSize, kSize);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
	ExpectImage(
	    pixels, kSize,
	    [](uint32_t x, uint32_t)
	    {
		    const int grey = Byte((static_cast<float>(x) + 0.5f) / kSize * 0.5f);
		    return Rgba{grey, grey, grey, 255};
	    },
	    "half bright");
}

} // namespace ScreenFxGlTests

namespace ScreenFxGlTests
{

// One white texel through the near blur: where the depth lies nearer than the full-blur distance the texel is spread
// over its neighbours (the down-sample and the Gaussian keep its weight but for what the half-size grid loses at
// the edges), where it lies beyond the blur start the picture is drawn again unchanged.
TEST_F(ScreenFxOnGl, NearBlurSpreadsAPointOnlyWhereItIsNear)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig();
	ASSERT_TRUE(m_set->GetTexture(Vyn::kBufferDepth)) << Messages();
	Vyn::SCameraView camera;
	camera.nearClip = 1.0f;
	camera.farClip = 400.0f;
	Vyn::CRenderCore::SCameraSetup setup;
	setup.fieldOfView = 90.0f;
	setup.camera = &camera;
	m_rig->core.SetDrawCameraTransforms(setup);
	Gfx::CScreenFilters filters;
	Gfx::SScreenFxDraw draw = Draw();
	draw.filters = &filters;
	Gfx::CNearBlurFXPropsState state;
	state.on = true;
	state.blurStart = 0.5f;
	state.fullBlur = 0.25f;
	constexpr uint32_t kPointX = 8, kPointY = 6;
	for (const bool near : {true, false})
	{
		SCOPED_TRACE(near ? "near" : "far");
		m_set->Bind();
		m_device->BeginScene();
		m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, near ? 0.0f : 1.0f, 0);
		m_rig->core.SetRenderState(kRsZEnable, 0);
		m_rig->core.SetRenderState(kRsAlphaBlendEnable, 0);
		m_rig->builtins.SetBuiltinShader(0);
		const float l = kPointX - 0.5f, t = kPointY - 0.5f;
		const ColourVertex point[4] = {{l, t, 0, 1, 0xFFFFFFFF},
		                               {l + 1, t, 0, 1, 0xFFFFFFFF},
		                               {l, t + 1, 0, 1, 0xFFFFFFFF},
		                               {l + 1, t + 1, 0, 1, 0xFFFFFFFF}};
		m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, point, sizeof(ColourVertex));
		m_device->EndScene();
		const SurfaceHandle back = m_device->GetBackBuffer();
		m_device->SetRenderTarget(0, back);
		m_device->SetDepthStencilSurface({});
		m_device->BeginScene();
		m_device->Clear(kClearTarget, 0xFF00FF00, 1.0f, 0);
		state.Render(*m_set, draw);
		m_device->EndScene();
		const std::vector<Rgba> pixels = Read(back, kSize, kSize);
		m_device->Release(back);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		if (!near)
		{
			ExpectImage(
			    pixels, kSize,
			    [&](uint32_t x, uint32_t y) {
				    return x == kPointX && y == kPointY ? Rgba{255, 255, 255, 255} : kBlack;
			    },
			    "far: unchanged");
			continue;
		}
		// Near: a soft spot around the point, its total weight kept within the tolerance of the sampling.
		float total = 0.0f;
		uint32_t lit = 0;
		for (const Rgba& pixel : pixels)
		{
			EXPECT_EQ(pixel.r, pixel.g);
			EXPECT_EQ(pixel.g, pixel.b);
			total += static_cast<float>(pixel.r) / 255.0f;
			lit += pixel.r > 0 ? 1 : 0;
		}
		const Rgba centre = pixels[kPointY * kSize + kPointX];
		EXPECT_LT(centre.r, 128) << "the point is spread";
		EXPECT_GT(lit, 9u) << "over more than its neighbours";
		EXPECT_NEAR(total, 1.0f, 0.25f);
		EXPECT_EQ(pixels[0].r, 0) << "far corners stay dark";
	}
}

} // namespace ScreenFxGlTests
