// DebugTransform: the height goes through "bg_viewport" as the eye-space point (0, height, -99.975) and comes back as
// the screen y in 720 lines; the height is required and a missing viewport is refused rather than read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/show/debug_transform.h"
#include "lib_run_fixture.h"
#include "object_viewports.h"
#include "render/core/viewport.h"

namespace DebugTransformTests
{

using ScriptTest::Name;

// A viewport that keeps the point it was asked about and answers the screen point set by the test.
class CProbeViewport final : public Vyn::CViewport
{
public:
	explicit CProbeViewport(const Vyn::SViewportRect& rect) : Vyn::CViewport(rect) {}
	float TransformToScreen(const Mth::Vector& point, Vyn::SScreenPoint& out, bool world) override
	{
		asked = point;
		askedWorld = world;
		out = answer;
		return 1.0f;
	}
	Mth::Vector asked{};
	bool askedWorld = true;
	Vyn::SScreenPoint answer{};
};

struct SWorld : LibTest::CRunWorld
{
	struct SProbeFactory final : Vyn::IViewportFactory
	{
		std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
		{
			auto viewport = std::make_unique<CProbeViewport>(rect);
			last = viewport.get();
			return viewport;
		}
		CProbeViewport* last = nullptr;
	};

	SWorld() { AddRows(Game::CDebugTransform::Rows(), debug); }

	TestSupport::SObjectViewports views;
	SProbeFactory factory;
	Vyn::CViewportManager manager{{views.script, factory, views.presents, views.values}};
	Game::CDebugTransform debug{manager, views.values};
};

TEST(DebugTransform, ProjectsTheHeightThroughThePlayersViewport)
{
	struct Case
	{
		const char* name;
		uint32_t viewport; // 0: none made
		const char* args;
		bool result;
		float screenY; // the added value when the call succeeds
	};
	const Case cases[] = {
	    {"a height", Name("bg_viewport"), "#0x9D2D8850 = 2.5", true, 360.0f},
	    {"an integer height", Name("bg_viewport"), "#0x9D2D8850 = 2", true, 360.0f},
	    {"no height", Name("bg_viewport"), "", false, 0.0f},
	    {"another viewport only", Name("other_viewport"), "#0x9D2D8850 = 2.5", false, 0.0f},
	    {"no viewport", 0, "#0x9D2D8850 = 2.5", false, 0.0f},
	};
	for (const Case& c : cases)
	{
		SWorld world;
		world.views.values.SetScreenSize(800.0f, 600.0f);
		if (c.viewport != 0)
		{
			world.manager.CreateViewport(c.viewport, 0, 0, nullptr);
			ASSERT_NE(world.factory.last, nullptr) << c.name;
			world.factory.last->answer = {100.0f, 300.0f, 0.5f};
		}
		const LibTest::SCallResult call = world.Call("DebugTransform", c.args);
		EXPECT_EQ(call.result, c.result) << c.name;
		float y = 0.0f;
		EXPECT_EQ(call.locals.GetFloat(Game::CDebugTransform::kScreenYKey, &y), c.result) << c.name;
		if (!c.result)
			continue;
		EXPECT_FLOAT_EQ(y, c.screenY) << c.name;
		const CProbeViewport& probe = *world.factory.last;
		EXPECT_FALSE(probe.askedWorld) << c.name << ": the point is in eye space";
		EXPECT_FLOAT_EQ(probe.asked.x, 0.0f) << c.name;
		EXPECT_FLOAT_EQ(probe.asked.z, Game::CDebugTransform::kDepth) << c.name;
		EXPECT_NEAR(probe.asked.y, std::string(c.args).find("2.5") != std::string::npos ? 2.5f : 2.0f, 1e-6f) << c.name;
	}
}

} // namespace DebugTransformTests
