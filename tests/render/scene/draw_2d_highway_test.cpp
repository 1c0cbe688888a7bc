// The note highway: its row tables from the scripts' arrays (scaled to the screen's height, coarse rows of 8, a
// refusal for arrays too short), the strip over a rectangle (rows too thin to draw still widen the next, rows past
// the screen's bottom left out, rows that do not fit in a lock refused and counted) and the ring of vertex buffer
// (no-overwrite locks, a discard lock when it is used up).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/scene/draw_2d_highway.h"

namespace Draw2DHighwayTests
{

using Host::DeviceCall;
using namespace RenderTestSupport;
using namespace VynXenon;

struct Rig
{
	Rig() : core({.device = made.device, .build = build, .draw = draw, .values = values}, TestSupport::Df24Caps(64, 48))
	{
		core.SetDeviceStateDefaults();
	}
	RecordingDevice made;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CRenderCore core;
	CHighway highway{core};
};

// 10 rows at 720 lines on a 360-line screen: positions halve; coarse widths sum 8 widths (the last clamped),
// coarse positions take every 8th position less the top offset.
TEST(Draw2DHighway, RowTablesScaleAndGroupTheScriptsRows)
{
	Rig rig;
	std::vector<float> widths;
	std::vector<float> positions;
	for (int i = 0; i <= 10; ++i)
	{
		widths.push_back(static_cast<float>(i));
		positions.push_back(static_cast<float>(i * 40));
	}
	std::string error;
	ASSERT_TRUE(rig.highway.BuildRowHeightTables(
	    {.rowCount = 10, .widths = widths, .positions = positions, .top = 30.0f, .topOffset = 10.0f, .divisor = 4},
	    360.0f, error))
	    << error;
	EXPECT_EQ(rig.highway.GetRowCount(), 10u);
	ASSERT_EQ(rig.highway.GetPositions().size(), 11u);
	EXPECT_FLOAT_EQ(rig.highway.GetPositions()[3], 60.0f);
	EXPECT_FLOAT_EQ(rig.highway.GetCoarseWidths()[0], 0 + 1 + 2 + 3 + 4 + 5 + 6 + 7);
	EXPECT_FLOAT_EQ(rig.highway.GetCoarseWidths()[1], 8 + 9 + 10 * 6);
	EXPECT_FLOAT_EQ(rig.highway.GetCoarseWidths()[2], 10 * 8);
	EXPECT_FLOAT_EQ(rig.highway.GetCoarsePositions()[0], (0.0f - 20.0f) * 0.5f);
	EXPECT_FLOAT_EQ(rig.highway.GetCoarsePositions()[1], (320.0f - 20.0f) * 0.5f);
	EXPECT_FLOAT_EQ(rig.highway.GetCoarsePositions()[2], (400.0f - 20.0f) * 0.5f);
	EXPECT_FLOAT_EQ(rig.highway.GetDivisor(), 4.0f);

	// Fewer rows later: the tables take the new count.
	ASSERT_TRUE(
	    rig.highway.BuildRowHeightTables({.rowCount = 2, .widths = widths, .positions = positions}, 720.0f, error));
	EXPECT_EQ(rig.highway.GetWidths().size(), 3u);
}

// Arrays shorter than the rows they describe, or no rows, are refused and the tables stay.
TEST(Draw2DHighway, ShortArraysAreRefusedAndTheTablesStay)
{
	struct Case
	{
		const char* name;
		int32_t rows;
		size_t widths;
		size_t positions;
	};
	const Case cases[] = {
	    {"no rows", 0, 5, 5},
	    {"negative rows", -3, 5, 5},
	    {"widths short", 4, 4, 5},
	    {"positions short", 4, 5, 2},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		Rig rig;
		const std::vector<float> kept(3, 1.0f);
		std::string error;
		ASSERT_TRUE(
		    rig.highway.BuildRowHeightTables({.rowCount = 2, .widths = kept, .positions = kept}, 720.0f, error));
		const std::vector<float> widths(test.widths, 2.0f);
		const std::vector<float> positions(test.positions, 2.0f);
		EXPECT_FALSE(rig.highway.BuildRowHeightTables({.rowCount = test.rows, .widths = widths, .positions = positions},
		                                              720.0f, error));
		EXPECT_FALSE(error.empty());
		EXPECT_EQ(rig.highway.GetRowCount(), 2u);
		EXPECT_FLOAT_EQ(rig.highway.GetWidths()[0], 1.0f);
	}
}

// Rows at 0, 10, 11, 130, 800 (screen 100 lines, rectangle from (0, 5) to (80, 25)): row 0 drawn, row 1 (one
// pixel) skipped but its width widens row 2, which starts at row 0's bottom; row 3 is past the screen.
TEST(Draw2DHighway, TheStripDrawsTheRowsOnScreen)
{
	Rig rig;
	const std::vector<float> widths = {1.0f, 2.0f, 4.0f, 8.0f, 0.0f};
	const std::vector<float> positions = {0.0f, 10.0f, 11.0f, 130.0f, 800.0f};
	std::string error;
	ASSERT_TRUE(rig.highway.BuildRowHeightTables(
	    {.rowCount = 4, .widths = widths, .positions = positions, .divisor = 2}, 720.0f, error));
	SHighwayStrip strip{.left = 0.0f, .top = 5.0f, .right = 80.0f, .bottom = 25.0f, .colour = 0x80FF0000u};
	strip.widthFactor = 0.5f;
	strip.vStep = 1.0f;
	std::vector<SHighwayVertex> vertices(200);
	const uint32_t count = rig.highway.BuildStrip(strip, 100.0f, vertices);
	ASSERT_EQ(count, 2u * kHighwayColumns * 4);
	// Row 0: top edge width 80 (sum 0), bottom edge (1 * 0.5 + 1) * 80 = 120, centred on 40.
	EXPECT_FLOAT_EQ(vertices[0].x, 0.0f);
	EXPECT_FLOAT_EQ(vertices[0].y, 4.0f);
	EXPECT_FLOAT_EQ(vertices[2].x, -20.0f);
	EXPECT_FLOAT_EQ(vertices[2].y, 14.0f);
	EXPECT_FLOAT_EQ(vertices[31].x, 100.0f);
	EXPECT_FLOAT_EQ(vertices[31].v, 0.5f);
	// Row 2 starts at row 0's bottom; its top edge counts rows 0 and 1 (sum 3), its bottom rows 0-2 (sum 7).
	const SHighwayVertex* second = &vertices[32];
	EXPECT_FLOAT_EQ(second[0].y, 14.0f);
	EXPECT_FLOAT_EQ(second[0].x, 40.0f - (3 * 0.5f + 1) * 80 / 2);
	EXPECT_FLOAT_EQ(second[2].y, 134.0f);
	EXPECT_FLOAT_EQ(second[2].x, 40.0f - (7 * 0.5f + 1) * 80 / 2);
	EXPECT_FLOAT_EQ(second[0].v, 0.5f);
	EXPECT_FLOAT_EQ(second[2].v, 1.0f);
	EXPECT_EQ(second[3].colour, 0x80FF0000u);
	EXPECT_EQ(rig.highway.GetRefusedRows(), 0u);

	// Room for one row only: the second drawn row is refused and counted.
	EXPECT_EQ(rig.highway.BuildStrip(strip, 100.0f, std::span(vertices).first(40)), kHighwayColumns * 4);
	EXPECT_EQ(rig.highway.GetRefusedRows(), 1u);
}

// Each strip locks the next part of the ring without overwriting; the fourth, which would pass the end, discards
// and starts again at 0; the strip is one triangle strip from the buffer. Without tables nothing is drawn.
TEST(Draw2DHighway, StripsWalkTheRingAndDiscardAtItsEnd)
{
	Rig rig;
	rig.highway.CreateHighwayBuffer();
	const SHighwayStrip strip{.left = 0.0f, .top = 0.0f, .right = 10.0f, .bottom = 10.0f};
	EXPECT_EQ(rig.highway.DrawStrip(strip, 720.0f), 0u);

	const std::vector<float> widths = {0.0f, 0.0f};
	const std::vector<float> positions = {0.0f, 10.0f};
	std::string error;
	ASSERT_TRUE(
	    rig.highway.BuildRowHeightTables({.rowCount = 1, .widths = widths, .positions = positions}, 720.0f, error));
	rig.made.device.ClearEvents();
	rig.made.device.BeginScene();
	for (int i = 0; i < 4; ++i)
		rig.highway.DrawStrip(strip, 720.0f);
	rig.made.device.EndScene();
	std::vector<std::pair<uint32_t, uint32_t>> locks;
	for (const Host::DeviceEvent& event : rig.made.device.GetEvents(DeviceCall::LockVertexBuffer))
		locks.emplace_back(event.words[1], event.words[3]);
	EXPECT_EQ(locks, (std::vector<std::pair<uint32_t, uint32_t>>{{0, Host::kLockNoOverwrite},
	                                                             {kHighwayLockBytes, Host::kLockNoOverwrite},
	                                                             {2 * kHighwayLockBytes, Host::kLockNoOverwrite},
	                                                             {0, Host::kLockDiscard}}));
	rig.highway.ReleaseHighwayBuffer();
}

} // namespace Draw2DHighwayTests
