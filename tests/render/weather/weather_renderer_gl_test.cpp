// The rain's update pass on the OpenGL device with our material library: drops falling through a box around a camera
// under a square roof are never left drawn beneath it, while beside it they fall through the whole box. The drop
// state is read back as bytes (each 0..1 value to 1/255). Skips where no OpenGL context can be made.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/core/viewport.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"
#include "render/weather/weather_rain.h"
#include "render/weather/weather_renderer.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace WeatherRendererGlTests
{

using namespace GlDeviceFixture;
using namespace Crc::literals;

// A roof at height 3 over x and z in [-4, 4].
struct Roof final : Vyn::IRainGeometry
{
	void RenderHeightMap(VynXenon::CHeightMap& map, const Mth::Vector& centre) override
	{
		map.Begin(centre);
		map.AddTriangle({-4, 3, -4, 1}, {4, 3, -4, 1}, {4, 3, 4, 1});
		map.AddTriangle({-4, 3, -4, 1}, {4, 3, 4, 1}, {-4, 3, 4, 1});
		map.End();
	}
};

// The rain's two materials over our library's effects.
struct RainMaterials final : VynXenon::IFXMaterialScenes
{
	bool FindSceneMaterial(uint32_t, uint32_t, VynXenon::sMaterial**) override { return false; }
	VynXenon::sMaterial* FindMaterial(uint32_t name) override
	{
		return name == Vyn::kRainUpdateMaterial ? &update : name == Vyn::kRainDrawMaterial ? &draw : nullptr;
	}
	void FindAllMaterials(uint32_t, VynXenon::CFXMaterialMatches&) override {}
	Vyn::CTexture* FindTexture(uint32_t) override { return nullptr; }
	bool SetDynamicLookup(bool) override { return false; }
	VynXenon::sMaterial update;
	VynXenon::sMaterial draw;
};

class WeatherOnGl : public GlDevice
{
};

TEST_F(WeatherOnGl, DropsNeverStayUnderTheRoof)
{
	constexpr uint32_t kSize = 16;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::unique_ptr<TestSupport::BuiltinShaderRig> rig = TestSupport::MakeScreenRig(*m_device, kSize, kSize, true);
	RainMaterials materials;
	materials.update.effect = rig->library.FindEffect("RainUpdate");
	materials.draw.effect = rig->library.FindEffect("RainDraw");
	ASSERT_NE(materials.update.effect, nullptr);
	ASSERT_NE(materials.draw.effect, nullptr);
	Vyn::CWeatherRenderer renderer(*m_device);
	ASSERT_TRUE(renderer.CreateDeviceObjects()) << Messages();

	Roof roof;
	Vyn::CWeatherRain rain(&roof);
	Script::CStruct params;
	params.AddFloat("time"_crc, 0.01f);
	params.AddInteger("number"_crc, 8192);
	params.AddVector("range"_crc, 16.0f, 10.0f, 16.0f);
	rain.SetRainParams(params);
	// A camera at (0, 4, 0) looking down (its z axis up): the box runs from y -6 to 4, centred on it in x and z.
	Mth::Matrix camera;
	camera[1] = {0.0f, 0.0f, -1.0f, 0.0f};
	camera[2] = {0.0f, 1.0f, 0.0f, 0.0f};
	camera[3] = {0.0f, 4.0f, 0.0f, 1.0f};
	const Vyn::SWeatherDrawServices services{.core = rig->core, .passes = rig->passes, .materials = &materials};
	m_device->BeginScene();
	for (int frame = 0; frame < 40; ++frame)
	{
		rain.BeginFrame();
		rain.Update(1.0f / 30.0f, {2.0f, 0.0f, 1.0f, 0.0f});
		Vyn::SRainView view;
		rain.MakeView(camera, Vyn::kViewportWeather | Vyn::kViewportOcclusion, view);
		renderer.UploadHeightMap(rain.HeightMap(), rain.HeightMapGeneration());
		renderer.UpdateView(view, services); // the update pass alone
	}
	m_device->EndScene();
	ASSERT_EQ(renderer.UpdatePasses(), 40u) << Messages();

	const SurfaceHandle state = m_device->GetSurfaceLevel(renderer.StateTexture(), 0);
	std::vector<uint8_t> bytes(size_t{Vyn::kRainDropStateWidth} * Vyn::kRainDropStateHeight * 4);
	ASSERT_TRUE(m_device->ReadPixels(state, {0, 0, 64, 128}, bytes)) << Messages();
	m_device->Release(state);
	const Mth::Vector grid = rain.GetGridOrigin();
	const Mth::Vector wrap = rain.GetWrapFraction();
	const Mth::Vector range = rain.Params().range;
	uint32_t drawn = 0, under = 0, beside = 0;
	for (size_t drop = 0; drop < bytes.size() / 4; ++drop)
	{
		const uint8_t* texel = &bytes[drop * 4];
		if (texel[3] < 128)
			continue;
		++drawn;
		float world[3];
		// A value read back within a step of the wrap fraction may lie on either side of the box.
		bool ambiguous = false;
		for (int axis = 0; axis < 3; ++axis)
		{
			const float s = static_cast<float>(texel[axis]) / 255.0f;
			const float w = axis == 0 ? wrap.x : axis == 1 ? wrap.y : wrap.z;
			const float origin = axis == 0 ? grid.x : axis == 1 ? grid.y : grid.z;
			const float size = axis == 0 ? range.x : axis == 1 ? range.y : range.z;
			world[axis] = origin + (s + (s < w ? 1.0f : 0.0f)) * size;
			ambiguous = ambiguous || std::fabs(s - w) < 1.5f / 255.0f;
		}
		// Away from the roof's rim by more than the read-back's rounding.
		const bool roofed = std::fabs(world[0]) < 3.8f && std::fabs(world[2]) < 3.8f;
		const bool outside = std::fabs(world[0]) > 4.2f || std::fabs(world[2]) > 4.2f;
		under += roofed && world[1] < 2.9f && !ambiguous ? 1u : 0u;
		beside += outside && world[1] < 2.0f ? 1u : 0u;
	}
	EXPECT_GT(drawn, 4000u) << "the drops are born";
	EXPECT_EQ(under, 0u) << "no drop is left drawn under the roof";
	EXPECT_GT(beside, 1000u) << "beside it the rain falls lower";

	// The streaks of 64 drops seen by a camera away from the roof, looking along -z: white over the black screen.
	Vyn::CWeatherRain few;
	Script::CStruct wide;
	wide.AddFloat("time"_crc, 0.01f);
	wide.AddInteger("number"_crc, 64);
	wide.AddVector("range"_crc, 16.0f, 10.0f, 16.0f);
	wide.AddPair("size"_crc, 0.3f, 1.5f);
	few.SetRainParams(wide);
	Mth::Matrix away;
	away[3] = {0.0f, 4.0f, 20.0f, 1.0f};
	Vyn::CRenderCore& core = rig->core;
	Vyn::CRenderCore::SCameraSetup view;
	view.position = away[3];
	core.SetDrawCameraTransforms(view);
	core.SetDrawViewport(0, 0, kSize, kSize, 0, 1);
	m_device->BeginScene();
	m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
	for (int frame = 0; frame < 3; ++frame)
	{
		few.BeginFrame();
		few.Update(1.0f / 30.0f, {});
		Vyn::SRainView view;
		few.MakeView(away, Vyn::kViewportWeather, view);
		renderer.UpdateView(view, services);
		renderer.DrawView(view, services);
	}
	m_device->EndScene();
	const SurfaceHandle back = m_device->GetBackBuffer();
	const std::vector<Rgba> pixels = Read(back, kSize, kSize);
	m_device->Release(back);
	uint32_t lit = 0;
	for (const Rgba& pixel : pixels)
		lit += pixel.r > 40 ? 1u : 0u;
	EXPECT_GT(lit, 0u) << "streaks are drawn; " << Messages();
	EXPECT_LT(lit, kSize * kSize / 2) << "64 thin streaks leave most of the screen dark";
}

} // namespace WeatherRendererGlTests
