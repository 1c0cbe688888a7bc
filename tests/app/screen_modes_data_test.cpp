// Our screen modes (data/scripts/engine/screen_modes.q) read through the
// script globals as the program reads them: the initial viewports of the
// default wide mode, the 4:3 picture in the middle of the screen and the two
// players side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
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
		const Vyn::SViewportRect& rect = m_viewports.FindViewport(0)->GetRect();
		EXPECT_EQ(rect.x, c.first.x);
		EXPECT_EQ(rect.w, c.first.w);
		EXPECT_EQ(rect.h, c.first.h);
		EXPECT_NE(m_viewports.GetResolutionConstants()[0], 0.0f);
	}
}

} // namespace ScreenModesDataTests
