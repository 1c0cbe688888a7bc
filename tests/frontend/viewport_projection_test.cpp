// Screen elements anchored in 3D project their points through the first active viewport's camera: what the viewport
// answers reaches the element, and without a viewport or a camera nothing is projected.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frontend/viewport_projection.h"
#include "render/core/camera.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport_manager.h"

namespace ViewportProjectionTests
{

// A viewport that answers every point with the same screen point and keeps what it was asked.
class CProbeViewport final : public Vyn::CViewport
{
public:
	explicit CProbeViewport(const Vyn::SViewportRect& rect) : CViewport(rect) {}
	float TransformToScreen(const Mth::Vector& point, Vyn::SScreenPoint& out, bool world) override
	{
		asked.push_back({point, world});
		out = Vyn::SScreenPoint{.x = 120.0f, .y = 80.0f, .depth = 0.25f};
		return 0.5f;
	}
	struct SAsked
	{
		Mth::Vector point;
		bool world;
	};
	std::vector<SAsked> asked;
};

struct SViewportWorld final : Vyn::IViewportScript, Vyn::IViewportFactory, Vyn::IPresentCount
{
	const Script::CStruct* GetScreenData() override { return nullptr; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 0.0f; }
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
	{
		return std::make_unique<CProbeViewport>(rect);
	}
	uint64_t GetPresentCount() override { return 0; }
};

TEST(ViewportProjection, PointsGoThroughTheFirstViewportsCameraOrNowhere)
{
	SViewportWorld world;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::CViewportManager viewports{{world, world, world, values}};
	Front::CViewportElementProjection projection(viewports);
	Front::SProjectedPoint point;
	float depth = 0.0f;
	EXPECT_FALSE(projection.ProjectPoint(Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f), &point)) << "no viewport";

	auto* viewport = static_cast<CProbeViewport*>(viewports.CreateViewport(7, 0, 0, nullptr));
	ASSERT_NE(viewport, nullptr);
	ASSERT_EQ(viewports.GetActiveViewport(0), viewport);
	EXPECT_FALSE(projection.ProjectPoint(Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f), &point)) << "no camera";
	EXPECT_FALSE(projection.DepthInFront(4.0f, &depth));
	EXPECT_TRUE(viewport->asked.empty());

	Gfx::Camera camera(Gfx::SScreenAngles{});
	viewport->SetCamera(&camera);
	ASSERT_TRUE(projection.ProjectPoint(Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f), &point));
	EXPECT_FLOAT_EQ(point.x, 120.0f);
	EXPECT_FLOAT_EQ(point.y, 80.0f);
	EXPECT_FLOAT_EQ(point.depth, 0.25f);
	EXPECT_FLOAT_EQ(point.scale, 0.5f);
	ASSERT_EQ(viewport->asked.size(), 1u);
	EXPECT_TRUE(viewport->asked[0].world);
	EXPECT_FLOAT_EQ(viewport->asked[0].point.z, 3.0f);

	// A depth in front of the camera is that of an eye-space point down the camera's -z axis.
	ASSERT_TRUE(projection.DepthInFront(4.0f, &depth));
	EXPECT_FLOAT_EQ(depth, 0.25f);
	ASSERT_EQ(viewport->asked.size(), 2u);
	EXPECT_FALSE(viewport->asked[1].world);
	EXPECT_FLOAT_EQ(viewport->asked[1].point.z, -4.0f);
	viewport->SetCamera(nullptr);
}

} // namespace ViewportProjectionTests
