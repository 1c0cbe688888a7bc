// The height map's occlusion objects on the recording device: on only once the map is made and its texture uploaded,
// the map's box as their area, their query program made once and bound through the render core, and every device
// object they made let go with them.
#include <gtest/gtest.h>

#include <memory>

#include "../render_test_device.h"
#include "render/core/render_target.h"
#include "render/weather/height_map.h"
#include "render/weather/height_map_occlusion.h"
#include "render/weather/weather_renderer.h"

namespace HeightMapOcclusionTests
{

TEST(HeightMapOcclusion, AnswersFromTheMapAndItsTexture)
{
	RenderTestSupport::RecordingPassRig rig;
	Host::RecordingGraphicsDevice& device = rig.made.device;
	const size_t resources = device.GetLiveResourceCount();
	{
		VynXenon::CHeightMap map;
		Vyn::CWeatherRenderer renderer(device);
		Vyn::CWeatherRenderer* slot = nullptr;
		Vyn::CHeightMapOcclusionObjects objects(map, &slot);
		const std::unique_ptr<Vyn::IOcclusionObject> occlusion = objects.MakeOcclusionObject(device);
		ASSERT_NE(occlusion, nullptr);
		// Neither a map nor a renderer, then a map without its texture: off.
		EXPECT_FALSE(occlusion->IsEnabled());
		map.Begin({10.0f, 2.0f, -20.0f, 1.0f});
		map.End();
		EXPECT_FALSE(occlusion->IsEnabled());
		slot = &renderer;
		EXPECT_FALSE(occlusion->IsEnabled());
		renderer.UploadHeightMap(map, 1);
		ASSERT_TRUE(occlusion->IsEnabled());
		EXPECT_EQ(occlusion->GetTexture(), renderer.HeightTexture());
		const Mth::Vector origin = occlusion->GetOrigin();
		const Mth::Vector size = occlusion->GetSize();
		EXPECT_EQ((std::vector<float>{origin.x, origin.y, origin.z, origin.w}),
		          (std::vector<float>{-40.0f, 1.0f, -70.0f, 1.0f}));
		EXPECT_EQ((std::vector<float>{size.x, size.y, size.z, size.w}),
		          (std::vector<float>{100.0f, 2.0f, 100.0f, 0.0f}));
		const float shown[4] = {0.0f, 0.0f, 640.0f, 360.0f};
		const float empty[4] = {0.0f, 0.0f, 0.0f, 360.0f};
		EXPECT_TRUE(occlusion->AcceptsRect(shown));
		EXPECT_FALSE(occlusion->AcceptsRect(empty));
		map.Reset();
		EXPECT_FALSE(occlusion->IsEnabled());

		// The program: made at the first query, bound through the core each time.
		ASSERT_TRUE(occlusion->BindQueryDraw(rig.core));
		const Host::VertexShaderHandle vertex = device.GetVertexShader();
		const Host::PixelShaderHandle pixel = device.GetPixelShader();
		EXPECT_TRUE(vertex);
		EXPECT_TRUE(pixel);
		const std::vector<Host::VertexElement> elements = device.GetDeclarationElements(device.GetVertexDeclaration());
		ASSERT_EQ(elements.size(), 1u);
		EXPECT_EQ(elements[0].type, Host::kDeclFloat4);
		EXPECT_EQ(elements[0].usage, Host::kUsagePosition);
		device.ClearEvents();
		ASSERT_TRUE(occlusion->BindQueryDraw(rig.core));
		EXPECT_TRUE(device.GetEvents(Host::DeviceCall::CreateVertexShader).empty());
		EXPECT_EQ(device.GetVertexShader(), vertex);
		rig.core.SetVertexShader({});
		rig.core.SetPixelShader({});
		rig.core.SetVertexDeclaration({});
	}
	EXPECT_EQ(device.GetLiveResourceCount(), resources);
}

} // namespace HeightMapOcclusionTests
