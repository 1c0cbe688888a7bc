// Our screen modes (data/scripts/engine/screen_modes.q) read through the
// script globals as the program reads them: the initial viewports of the
// default wide mode, the 4:3 picture in the middle of the screen and the two
// players side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "game/show/shadow_focus.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "render/core/camera.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/shadow_settings.h"
#include "render/core/viewport_manager.h"
#include "render_device_fixture.h"

namespace ScreenModesDataTests
{

namespace fs = std::filesystem;
using Crc::NameChecksum;

struct BaseFactory final : Vyn::IViewportFactory
{
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
	{
		return std::make_unique<Vyn::CViewport>(rect);
	}
};

// The band where the test puts it.
struct Band final : Game::IShadowFocusPoints
{
	std::vector<Mth::Vector> members;

	size_t Gather(std::span<Mth::Vector, Game::kShadowFocusPoints> out, const Mth::Vector&) override
	{
		const size_t count = std::min(members.size(), out.size());
		std::copy_n(members.begin(), count, out.begin());
		return count;
	}
};

class ScreenModesData : public ::testing::Test
{
protected:
	void SetUp() override
	{
		const fs::path file = fs::path(ZUB_SOURCE_DATA_DIR) / "scripts/engine/screen_modes.q";
		std::ifstream in(file, std::ios::binary);
		ASSERT_TRUE(in) << file;
		std::stringstream text;
		text << in.rdbuf();
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(compiler.Compile(text.str(), tokens, "screen_modes.q"))
		    << (compiler.GetErrors().empty() ? "" : Script::FormatCompileError(compiler.GetErrors()[0]));
		ASSERT_TRUE(Script::LoadScriptTextFromMemory("scripts\\engine\\screen_modes.qb", tokens))
		    << Script::GetLastScriptTextError();
	}

	Script::CSymbolTable m_table;
	Script::CSymbolTable::CScope m_tableScope{m_table};
	Vyn::CViewportScriptGlobals m_globals;
	BaseFactory m_factory;
	TestSupport::NoPresents m_presents;
	Vyn::CNullEffectLibrary m_effects;
	Vyn::CRenderValues m_values{m_effects}; // 1280 x 720
	Vyn::CViewportManager m_viewports{{m_globals, m_factory, m_presents, m_values}};
};

TEST_F(ScreenModesData, EveryModePlacesTheTwoViewports)
{
	m_viewports.InitViewports();
	ASSERT_EQ(m_viewports.GetEntryCount(), 2u);
	EXPECT_EQ(m_viewports.GetScreenMode(), NameChecksum("wide"));
	EXPECT_EQ(m_viewports.GetNumMainViews(), 2u);

	struct Case
	{
		const char* mode;
		uint32_t active;
		Vyn::SViewportRect first;
	};
	const Case cases[] = {
	    {"four_three", 1, {160.0f, 0.0f, 960.0f, 720.0f}},
	    {"split", 2, {0.0f, 0.0f, 640.0f, 720.0f}},
	    {"wide", 1, {0.0f, 0.0f, 1280.0f, 720.0f}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.mode);
		m_viewports.SetScreenMode(NameChecksum(c.mode));
		EXPECT_EQ(m_viewports.GetNumActiveViewports(), c.active);
		// The player's view is "bg_viewport", the id the band's shadow focus and the crowd cameras look up.
		const Vyn::CViewport* player = m_viewports.FindViewport(NameChecksum("bg_viewport"));
		ASSERT_NE(player, nullptr);
		const Vyn::SViewportRect& rect = player->GetRect();
		EXPECT_EQ(rect.x, c.first.x);
		EXPECT_EQ(rect.w, c.first.w);
		EXPECT_EQ(rect.h, c.first.h);
		EXPECT_NE(m_viewports.GetResolutionConstants()[0], 0.0f);
	}
}

// The band's shadow focus looks for the player's view by its id: with our modes it finds it, and the shadow
// settings' target follows the band from frame to frame, back to following the camera once the band is out of view.
TEST_F(ScreenModesData, TheShadowFocusFollowsTheBandOnThePlayersView)
{
	m_viewports.InitViewports();
	Vyn::CViewport* player = m_viewports.FindViewport(NameChecksum("bg_viewport"));
	ASSERT_NE(player, nullptr);
	// The game's camera in the audience, looking at the stage along -z.
	Gfx::Camera camera{m_viewports.GetScreenAngles()};
	camera.SetPos(Mth::Vector(0.0f, 3.0f, 20.0f, 1.0f));
	player->SetCamera(&camera);
	Vyn::CShadowSettings shadows;
	Band band;
	Game::CShadowFocus focus{shadows, m_viewports, band};

	struct Case
	{
		const char* frame;
		Mth::Vector member;
		bool follow;
	};
	const Case cases[] = {
	    {"the guitarist stage left", {-2.0f, 0.0f, -1.0f, 1.0f}, false},
	    {"walked to the riser", {1.0f, 0.0f, -2.0f, 1.0f}, false},
	    {"behind the audience's camera", {0.0f, 0.0f, 60.0f, 1.0f}, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.frame);
		band.members = {c.member};
		EXPECT_TRUE(focus.UpdateRaduraFuncs(nullptr, nullptr));
		const Vyn::SShadowMapParams& params = shadows.GetShadowMapParams();
		EXPECT_EQ(params.follow, c.follow);
		if (c.follow)
			continue;
		EXPECT_FLOAT_EQ(params.target.x, c.member.x);
		EXPECT_FLOAT_EQ(params.target.y, c.member.y);
		EXPECT_FLOAT_EQ(params.target.z, c.member.z);
		EXPECT_FLOAT_EQ(params.radius, 1.0f);
	}
	player->SetCamera(nullptr);
}

} // namespace ScreenModesDataTests
