// The viewport occlusion query against the precipitation height map on the OpenGL device: the node lists draw a
// flagged viewport's query point through the height map's occlusion object (its texture, area and program), and the
// query counts the point open to the sky and not under the roof. Skips where no OpenGL context can be made.
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/weather/height_map.h"
#include "render/weather/height_map_occlusion.h"
#include "render/weather/weather_renderer.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace HeightMapOcclusionGlTests
{

using namespace GlDeviceFixture;

// A viewport flagged for the occlusion query, with the height map's object and a query point.
struct QueryViewport final : Vyn::IListViewport
{
	QueryViewport() { camera.SetFarClip(100.0f); }
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return 0x400000; }
	bool HasScene() const override { return false; }
	void BeginDraw(Gfx::Camera&) override {}
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override {}
	Vyn::IOcclusionObject* GetOcclusionObject() const override { return occlusion; }
	Mth::Vector GetQueryPoint() const override { return point; }
	Gfx::SScreenAngles screen;
	mutable Gfx::Camera camera{screen};
	Vyn::IOcclusionObject* occlusion = nullptr;
	Mth::Vector point;
};

class HeightMapOcclusionOnGl : public GlDevice
{
};

TEST_F(HeightMapOcclusionOnGl, TheQueryCountsAPointOpenToTheSky)
{
	constexpr uint32_t kSize = 16;
	MAKE_DEVICE({}, true, kSize, kSize);
	std::unique_ptr<TestSupport::BuiltinShaderRig> rig = TestSupport::MakeScreenRig(*m_device, kSize, kSize, true);
	ASSERT_TRUE(rig->core.GetTargets().queryDepth) << Messages();
	Vyn::CWeatherRenderer renderer(*m_device);
	ASSERT_TRUE(renderer.CreateDeviceObjects()) << Messages();
	// A roof at height 3 over x and z in [-4, 4], in a map around the origin.
	VynXenon::CHeightMap map;
	map.Begin({0.0f, 0.0f, 0.0f, 1.0f});
	map.AddTriangle({-4, 3, -4, 1}, {4, 3, -4, 1}, {4, 3, 4, 1});
	map.AddTriangle({-4, 3, -4, 1}, {4, 3, 4, 1}, {-4, 3, 4, 1});
	map.End();
	renderer.UploadHeightMap(map, 1);
	Vyn::CWeatherRenderer* slot = &renderer;
	Vyn::CHeightMapOcclusionObjects objects(map, &slot);
	const std::unique_ptr<Vyn::IOcclusionObject> occlusion = objects.MakeOcclusionObject(*m_device);
	ASSERT_TRUE(occlusion->IsEnabled());

	Vyn::CNodeListManager lists(rig->core,
	                            {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 4});
	QueryViewport viewport;
	viewport.occlusion = occlusion.get();
	// The colour target the query keeps bound (colour writes off).
	m_device->SetRenderTarget(0, rig->core.GetTargets().mainColor.surface);
	struct SCase
	{
		const char* what;
		Mth::Vector point;
		uint32_t samples;
	};
	const SCase cases[] = {
	    {"under the roof", {1.0f, 2.0f, -1.0f, 1.0f}, 0},
	    {"above the roof", {1.0f, 3.5f, -1.0f, 1.0f}, 1},
	    {"beside the roof", {6.0f, 0.0f, 2.0f, 1.0f}, 1},
	    {"outside the map", {80.0f, 0.0f, 0.0f, 1.0f}, 1},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		viewport.point = c.point;
		ASSERT_TRUE(lists.BeginViewport(viewport));
		lists.Submit();
		ASSERT_TRUE(lists.TakeSubmitted());
		m_device->BeginScene();
		lists.Render();
		m_device->EndScene();
		const Vyn::SFeedbackSet* set = lists.GetFeedbackSet();
		ASSERT_NE(set, nullptr);
		ASSERT_EQ(set->count, 1u) << Messages();
		ASSERT_EQ(set->records[0].kind, Vyn::kFeedbackOcclusionQuery);
		const Host::QueryHandle query{set->records[0].argument};
		uint32_t samples = 0;
		bool answered = false;
		for (int frame = 0; frame < 100 && !answered; ++frame)
		{
			answered = m_device->GetQueryData(query, samples);
			if (!answered)
				m_device->Present();
		}
		ASSERT_TRUE(answered) << Messages();
		EXPECT_EQ(samples, c.samples) << Messages();
	}
}

} // namespace HeightMapOcclusionGlTests
