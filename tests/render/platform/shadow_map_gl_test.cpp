// The sun's shadow on the OpenGL device with our material library: a box floating over a plane under a light
// falling steeply, its depth drawn into both shadow maps from the light's fits (orthographic around the origin, or
// the default warped fit of the camera's view) with the depth-only shader, then the plane drawn lit in the
// receivers' pass variant with the maps on samplers 14 and 15. Where the
// box's shadow falls the plane keeps only its ambient light; elsewhere, and everywhere when the plane is drawn in
// the plain variant, it is lit. Skip where no OpenGL context can be made.
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "render/core/effect_pass_state.h"
#include "render/core/render_core.h"
#include "render/core/shadow_projection.h"
#include "render/core/shadow_settings.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace ShadowMapGlTests
{

using namespace GlDeviceFixture;

// Position, normal, colour, one texture coordinate.
constexpr uint32_t kLitRow = 22;
constexpr uint32_t kSize = 64;
constexpr uint32_t kMapSize = 256;

struct LitVertex
{
	float x, y, z;
	float nx, ny, nz;
	uint32_t colour; // A8R8G8B8
	float u, v;
};

struct Point
{
	float x, y, z;
};

class ShadowMapOnGl : public GlDevice
{
protected:
	void TearDown() override
	{
		if (m_device != nullptr)
		{
			for (TextureHandle texture : {m_white, m_depth[0], m_depth[1]})
				if (texture)
					m_device->Release(texture);
			for (SurfaceHandle surface : {m_mapSurface[0], m_mapSurface[1], m_mapColour})
				if (surface)
					m_device->Release(surface);
		}
		m_rig.reset();
	}

	void MakeRig()
	{
		m_rig = TestSupport::MakeScreenRig(*m_device, kSize, kSize);
		m_white = MakeWhiteTexture(1);

		TextureDesc depth;
		depth.width = kMapSize;
		depth.height = kMapSize;
		depth.format = kFormatDF24;
		depth.usage = kUsageDepthStencil;
		depth.pool = Pool::Default;
		for (int map = 0; map < 2; ++map)
		{
			m_depth[map] = m_device->CreateTexture(depth);
			ASSERT_TRUE(m_depth[map]) << Messages();
			m_mapSurface[map] = m_device->GetSurfaceLevel(m_depth[map], 0);
		}
		SurfaceDesc colour;
		colour.width = kMapSize;
		colour.height = kMapSize;
		colour.format = kFormatR5G6B5;
		colour.usage = kUsageRenderTarget;
		m_mapColour = m_device->CreateRenderTarget(colour);
		ASSERT_TRUE(m_mapColour) << Messages();
	}

	// The camera above and in front of the origin, looking down at it.
	Vyn::CRenderCore::SCameraSetup Camera()
	{
		Vyn::CRenderCore::SCameraSetup setup;
		setup.orientation[0] = {1.0f, 0.0f, 0.0f, 0.0f};
		setup.orientation[1] = {0.0f, 0.8f, -0.6f, 0.0f};
		setup.orientation[2] = {0.0f, 0.6f, 0.8f, 0.0f};
		setup.position = {0.0f, 6.0f, 8.0f, 1.0f};
		setup.fieldOfView = 60.0f;
		setup.aspect = 1.0f;
		setup.camera = &m_camera;
		return setup;
	}

	// Where a world point lands in the frame (pixel column and row, rows top first).
	std::pair<uint32_t, uint32_t> OnScreen(const Point& p)
	{
		const Mth::Vector clip = m_rig->core.Draw().viewProjection.Transform(Mth::Vector(p.x, p.y, p.z, 1.0f));
		const float x = (clip.x / clip.w + 1.0f) * 0.5f * kSize;
		const float y = (1.0f - clip.y / clip.w) * 0.5f * kSize;
		return {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
	}

	static void Face(std::vector<LitVertex>& out, const Point (&q)[4], Point normal)
	{
		const auto at = [&](const Point& p)
		{ return LitVertex{p.x, p.y, p.z, normal.x, normal.y, normal.z, 0xFFFFFFFF, 0, 0}; };
		for (int i : {0, 1, 2, 0, 2, 3})
			out.push_back(at(q[i]));
	}

	// The plane y = 0, 8 units a side around the origin, facing up.
	static std::vector<LitVertex> Plane()
	{
		std::vector<LitVertex> plane;
		Face(plane, {{-4, 0, -4}, {4, 0, -4}, {4, 0, 4}, {-4, 0, 4}}, {0, 1, 0});
		return plane;
	}

	// The six faces of the box from lo to hi.
	static std::vector<LitVertex> Box(const Point& lo, const Point& hi)
	{
		std::vector<LitVertex> out;
		const Point c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
		                    {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
		Face(out, {c[0], c[1], c[2], c[3]}, {0, 0, -1});
		Face(out, {c[4], c[5], c[6], c[7]}, {0, 0, 1});
		Face(out, {c[0], c[1], c[5], c[4]}, {0, -1, 0});
		Face(out, {c[3], c[2], c[6], c[7]}, {0, 1, 0});
		Face(out, {c[0], c[3], c[7], c[4]}, {-1, 0, 0});
		Face(out, {c[1], c[2], c[6], c[5]}, {1, 0, 0});
		return out;
	}

	// Ambient 0.2 and the primary light (shadow intensity 1) of 0.8 travelling along `d`.
	void SetLights(const Mth::Vector& d)
	{
		float constants[16][4] = {};
		constants[0][0] = constants[0][1] = constants[0][2] = 0.2f;
		constants[1][0] = d.x;
		constants[1][1] = d.y;
		constants[1][2] = d.z;
		constants[2][0] = constants[2][1] = constants[2][2] = 0.8f;
		constants[2][3] = 1.0f;
		m_device->SetPixelShaderConstantF(176, {&constants[0][0], 64});
	}

	// The box's depth into the map (with the plane's too when `planeCasts`, pushed back by the caster biases the
	// game gives one-sided casters), then the plane lit in pass variant `variant`; the frame's pixels.
	std::vector<Rgba> Draw(Vyn::CShadowSettings& settings, uint32_t variant, bool planeCasts = false)
	{
		Vyn::CRenderCore& core = m_rig->core;
		core.SetDrawCameraTransforms(Camera());
		const Mth::Matrix cameraView = core.Draw().view;
		const Mth::Matrix cameraProjection = core.Draw().projection;
		// The frame's own targets (the device keeps their references).
		const SurfaceHandle back = m_device->GetRenderTarget(0);
		const SurfaceHandle depth = m_device->GetDepthStencilSurface();

		m_device->BeginScene();
		// The maps: depth only, from the light, map 1 first (its upload leaves map 0's constants alone).
		const std::vector<LitVertex> box = Box({-0.5f, 1.0f, -0.5f}, {0.5f, 2.0f, 0.5f});
		std::vector<Point> positions;
		for (const LitVertex& v : box)
			positions.push_back({v.x, v.y, v.z});
		if (planeCasts)
			for (const LitVertex& v : Plane())
				positions.push_back({v.x, v.y, v.z});
		// The game's caster biases (a constant of 64 depth steps and 3 times the depth slope), as the shadow-map
		// states put them on the device.
		const float constantBias = planeCasts ? 64.0f * 5.9604645e-08f : 0.0f;
		const float slopeBias = planeCasts ? 3.0f : 0.0f;
		for (uint32_t map : {1u, 0u})
		{
			const Vyn::SShadowInstall install =
			    Vyn::SetupShadowMapTransforms(settings, cameraView, cameraProjection, true, map, 0);
			m_device->SetRenderTarget(0, m_mapColour);
			m_device->SetDepthStencilSurface(m_mapSurface[map]);
			core.SetDrawViewport(0, 0, kMapSize, kMapSize, 0, 1);
			m_device->Clear(kClearZBuffer, 0, 1.0f, 0);
			Vyn::UploadShadowMapConstants(m_rig->passes, install, map);
			m_rig->builtins.SetBuiltinShader(VynXenon::kBuiltinDepthOnly);
			core.SetRenderState(kRsCullMode, kCullNone);
			core.SetRenderState(kRsAlphaTestEnable, 0);
			core.SetRenderState(kRsDepthBias, std::bit_cast<uint32_t>(constantBias));
			core.SetRenderState(kRsSlopeScaleDepthBias, std::bit_cast<uint32_t>(slopeBias));
			m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, static_cast<uint32_t>(positions.size() / 3),
			                          positions.data(), sizeof(Point));
		}

		core.SetRenderState(kRsDepthBias, 0);
		core.SetRenderState(kRsSlopeScaleDepthBias, 0);

		// The plane, seen from the camera, with the maps on samplers 14 and 15.
		m_device->SetRenderTarget(0, back);
		m_device->SetDepthStencilSurface(depth);
		core.SetDrawCameraTransforms(Camera());
		core.SetDrawViewport(0, 0, kSize, kSize, 0, 1);
		m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
		core.SetRenderState(kRsColorWriteEnable, 15);
		for (uint32_t map = 0; map < 2; ++map)
		{
			core.SetSamplerState(14 + map, kSampMinFilter, kFilterPoint);
			core.SetSamplerState(14 + map, kSampMagFilter, kFilterPoint);
			core.SetTexture(14 + map, m_depth[map]);
		}
		m_rig->core.Draw().fog.on = 0;
		m_rig->passes.SetShaderPassType(variant);
		m_rig->builtins.SetBuiltinShader(kLitRow);
		m_rig->builtins.SetTexture(0, m_white);
		SetLights(settings.GetShadowDirection());
		const std::vector<LitVertex> plane = Plane();
		m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, plane.data(), sizeof(LitVertex));
		m_device->EndScene();
		m_rig->passes.SetShaderPassType(0);
		m_rig->builtins.SetTexture(0, {});
		core.SetTexture(14, {});
		core.SetTexture(15, {});
		const SurfaceHandle frame = m_device->GetBackBuffer();
		std::vector<Rgba> pixels = Read(frame, kSize, kSize);
		m_device->Release(frame);
		return pixels;
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	Vyn::SCameraView m_camera;
	TextureHandle m_white;
	TextureHandle m_depth[2];
	SurfaceHandle m_mapSurface[2];
	SurfaceHandle m_mapColour;
};

TEST_F(ShadowMapOnGl, TheBoxDarkensThePlaneOnlyWhereItsShadowFalls)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig();
	// The light falls steeply, a little towards +x; its fourth component 1 (as the settings' start direction has) is
	// no coordinate: the fits take the direction alone.
	const Mth::Vector d(0.3f, -0.95f, 0.0f, 1.0f);
	// The box's centre (0, 1.5, 0) along the light onto the plane, and a point of the plane well away from it.
	const float t = -1.5f / d.y;
	const Point shadowed{d.x * t, 0.0f, 0.0f};
	const Point open{-2.5f, 0.0f, 2.0f};
	// Ambient 0.2 in the shadow; out of it the primary light too, by the plane's normal against the light.
	const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
	const auto level = static_cast<uint8_t>(std::lround(255.0f * (0.2f + 0.8f * -d.y / length)));
	const Rgba lit{level, level, level, 255};
	const Rgba dark{51, 51, 51, 255};
	const struct
	{
		const char* what;
		bool warpedFollowingTheCamera; // else orthographic around the origin
		uint32_t variant;
		Rgba inShadow;
	} cases[] = {
	    {"orthographic, receivers' variant", false, Vyn::kPassVariantNearShadow, dark},
	    {"orthographic, plain variant", false, 0, lit},
	    {"warped, receivers' variant", true, Vyn::kPassVariantNearShadow, dark},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		Vyn::CShadowSettings settings;
		settings.SetShadowDirection(d);
		if (!c.warpedFollowingTheCamera)
		{
			settings.SetShadowMapSwitch(Vyn::EShadowSwitch::Follow, false);
			settings.SetShadowMapSwitch(Vyn::EShadowSwitch::Warp, false);
			settings.SetShadowMapScalar(Vyn::EShadowScalar::Radius, 4.0f);
			settings.SetShadowMapVector(Vyn::EShadowVector::Target, {0.0f, 0.0f, 0.0f, 1.0f});
		}
		const std::vector<Rgba> pixels = Draw(settings, c.variant);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		const auto [sx, sy] = OnScreen(shadowed);
		const auto [ox, oy] = OnScreen(open);
		ASSERT_LT(sx, kSize);
		ASSERT_LT(sy, kSize);
		ASSERT_LT(ox, kSize);
		ASSERT_LT(oy, kSize);
		EXPECT_TRUE(Near(pixels[sy * kSize + sx], c.inShadow, 8)) << "in the shadow: " << Show(pixels[sy * kSize + sx]);
		EXPECT_TRUE(Near(pixels[oy * kSize + ox], lit, 8)) << "away from it: " << Show(pixels[oy * kSize + ox]);
	}
}

// A floor that casts into the maps too (as the stage does) must not shadow itself where nothing stands between it
// and the light: every point of the plane away from the box's shadow keeps its full light, in both fits and under a
// light falling steeply or grazing; the box's shadow still falls. Without the casters' biases, the receivers'
// normal offset and filter, the plane stripes and pocks itself with its own shadow.
TEST_F(ShadowMapOnGl, AFloorThatCastsKeepsItsLightAwayFromTheShadow)
{
	MAKE_DEVICE({}, true, kSize, kSize);
	MakeRig();
	const Rgba dark{51, 51, 51, 255};
	const struct
	{
		const char* what;
		Mth::Vector d;
		bool warpedFollowingTheCamera;
	} cases[] = {
	    {"steep light, warped fit", {0.3f, -0.95f, 0.0f, 1.0f}, true},
	    {"steep light, orthographic fit", {0.3f, -0.95f, 0.0f, 1.0f}, false},
	    {"grazing light, warped fit", {0.8f, -0.5f, 0.33f, 1.0f}, true},
	    {"grazing light, orthographic fit", {0.8f, -0.5f, 0.33f, 1.0f}, false},
	    {"low light, warped fit", {0.9f, -0.3f, 0.3f, 1.0f}, true},
	    {"low light, orthographic fit", {0.9f, -0.3f, 0.3f, 1.0f}, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		Vyn::CShadowSettings settings;
		settings.SetShadowDirection(c.d);
		if (!c.warpedFollowingTheCamera)
		{
			settings.SetShadowMapSwitch(Vyn::EShadowSwitch::Follow, false);
			settings.SetShadowMapSwitch(Vyn::EShadowSwitch::Warp, false);
			settings.SetShadowMapScalar(Vyn::EShadowScalar::Radius, 4.0f);
			settings.SetShadowMapVector(Vyn::EShadowVector::Target, {0.0f, 0.0f, 0.0f, 1.0f});
		}
		const std::vector<Rgba> pixels = Draw(settings, Vyn::kPassVariantNearShadow, true);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		const float length = std::sqrt(c.d.x * c.d.x + c.d.y * c.d.y + c.d.z * c.d.z);
		const auto level = static_cast<uint8_t>(std::lround(255.0f * (0.2f + 0.8f * -c.d.y / length)));
		const Rgba lit{level, level, level, 255};
		// The box's shadow on the plane: its footprint (x and z within 0.5) moved along the light from the box's
		// heights 1 to 2. Points farther than a filter's reach from it are open.
		const auto shadowReach = [&](float x, float z, float margin)
		{
			for (float h = 1.0f; h <= 2.0f; h += 0.125f)
			{
				const float t = -h / c.d.y;
				if (std::fabs(x - c.d.x * t) <= 0.5f + margin && std::fabs(z - c.d.z * t) <= 0.5f + margin)
					return true;
			}
			return false;
		};
		uint32_t open = 0;
		uint32_t darkened = 0;
		std::string first;
		for (float x = -3.5f; x <= 3.5f; x += 0.25f)
			for (float z = -3.5f; z <= 3.5f; z += 0.25f)
			{
				if (shadowReach(x, z, 0.6f))
					continue;
				const auto [px, py] = OnScreen({x, 0.0f, z});
				if (px >= kSize || py >= kSize)
					continue;
				++open;
				const Rgba& p = pixels[py * kSize + px];
				if (!Near(p, lit, 8))
				{
					if (darkened++ == 0)
						first = "(" + std::to_string(x) + ", " + std::to_string(z) + "): " + Show(p);
				}
			}
		EXPECT_GT(open, 100u);
		EXPECT_EQ(darkened, 0u) << "open points of the plane darkened, the first at " << first;
		// Where the box's middle throws its shadow, when that lies on the plane.
		const float t = -1.5f / c.d.y;
		if (std::fabs(c.d.x * t) < 3.5f && std::fabs(c.d.z * t) < 3.5f)
		{
			const auto [sx, sy] = OnScreen({c.d.x * t, 0.0f, c.d.z * t});
			ASSERT_LT(sx, kSize);
			ASSERT_LT(sy, kSize);
			EXPECT_TRUE(Near(pixels[sy * kSize + sx], dark, 8)) << "in the shadow: " << Show(pixels[sy * kSize + sx]);
		}
	}
}

} // namespace ShadowMapGlTests
