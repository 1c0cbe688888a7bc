// Our highway (data/scripts/game/highway.q) as it is drawn: at every depth the gems of each fret ride the middle of
// their lane of the highway strip and reach their strike-line button at the note's time, right- and left-handed, and
// a sustain's bar leans as its lane does, so that its far end stays on the lane as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "../fake_gem_elements.h"
#include "../our_scripts.h"
#include "../song_fixture.h"
#include "core/crc.h"
#include "game/highway/gem_mover.h"
#include "game/rules/strike_buttons.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace HighwayLayoutTests
{

using ScriptTest::Name;

constexpr const char* kFrets[] = {"green", "red", "yellow", "blue", "orange"};
constexpr uint32_t kFretLayout = 0x9766DE59;
constexpr uint32_t kRightHandedButton = 0xE7B824CE;
constexpr uint32_t kLeftHandedButton = 0x82030150;
// The note reaches the strike line a scroll time (1 s) after its gem is made.
constexpr double kScrollSeconds = 1.0;
constexpr float kTolerance = 0.5f;

// The buttons' pieces are not looked at here: only their places in the fret layout.
class CNoButtons final : public Game::IButtonElements
{
public:
	bool Exists(uint32_t) override { return false; }
	void SetZPriority(uint32_t, float) override {}
	void SetPos(uint32_t, float, float) override {}
	void SetScale(uint32_t, float, float) override {}
	void SetMaterial(uint32_t, uint32_t) override {}
};

struct SPath
{
	float startX = 0.0f, startY = 0.0f, endX = 0.0f, endY = 0.0f;
	float angleDegrees = 0.0f;
};

class CLayoutWorld : public GameTest::CSongWorld
{
public:
	CLayoutWorld()
	{
		content.Add("highway");
		AddRows(Game::CGemMovers::Rows(), movers);
		AddRows(Game::CStrikeButtons::Rows(), buttons);
		SetGlobal("highway_status", "{highway_speed = 1.0}");
		EXPECT_TRUE(Call("SetGemConstants", "").result);
		Script::RunScript(Name("zub_highway_strike_line"), nullptr);
	}

	// A fret's gem path and bar angle in button_models.
	static SPath Path(int fret, bool leftHanded)
	{
		const Script::CStruct* models = Script::GetStructure(Name("button_models"));
		Script::CStruct* entry = nullptr;
		SPath path;
		if (models == nullptr || !models->GetStructure(Name(kFrets[fret]), &entry))
		{
			ADD_FAILURE() << kFrets[fret];
			return path;
		}
		entry->GetPair(Name(leftHanded ? "left_start_pos" : "start_pos"), &path.startX, &path.startY);
		entry->GetPair(Name(leftHanded ? "left_end_pos" : "end_pos"), &path.endX, &path.endY);
		entry->GetFloat(Name(leftHanded ? "left_angle" : "angle"), &path.angleDegrees);
		return path;
	}

	// The middle of lane `lane` (0 leftmost) of the strip at screen height y: the strip narrows evenly from its
	// near end's width at the bottom to its far width at its top, and its lanes share the width evenly.
	static float LaneX(int lane, float y)
	{
		const Script::CPair* pos = Script::GetPair(Name("zub_highway_pos"));
		const Script::CPair* dims = Script::GetPair(Name("zub_highway_dims"));
		const float far = Script::GetFloat(Name("zub_highway_far_width"));
		EXPECT_TRUE(pos != nullptr && dims != nullptr && far > 0.0f);
		if (pos == nullptr || dims == nullptr)
			return 0.0f;
		const float depth = (y - pos->y) / dims->y;
		const float width = far + (dims->x - far) * depth;
		return pos->x + (static_cast<float>(lane) - 2.0f) * width / 5.0f;
	}

	// The strike-line button of a fret, as zub_highway_strike_line placed it.
	static void Button(int fret, bool leftHanded, float* x, float* y)
	{
		const Script::CStruct* layout = Script::GetStructure(kFretLayout);
		Script::CStruct* entry = nullptr;
		ASSERT_TRUE(layout != nullptr && layout->GetStructure(Name(kFrets[fret]), &entry)) << kFrets[fret];
		ASSERT_TRUE(entry->GetPair(leftHanded ? kLeftHandedButton : kRightHandedButton, x, y)) << kFrets[fret];
	}

	GemTest::CFakeElements elements;
	GemTest::CFakeClock clock;
	CNoButtons noButtons;
	Game::CGemMovers movers{{.game = game, .elements = elements, .clock = clock}};
	Game::CStrikeButtons buttons{game, noButtons};
	GameTest::COurScripts content{table};
};

// A mover of the element along a fret's path, at one scale and the normal speed.
Game::SGemMoverSetup MoverAlong(const SPath& path, uint32_t element)
{
	return {.element = element,
	        .startX = path.startX,
	        .startY = path.startY,
	        .endX = path.endX,
	        .endY = path.endY,
	        .startScale = 1.0f,
	        .endScale = 1.0f,
	        .speed = 1.0f};
}

TEST(HighwayLayout, GemsRideTheMiddleOfTheirLanesAndMeetTheirButtonsOnTime)
{
	for (const bool leftHanded : {false, true})
	{
		CLayoutWorld world;
		for (int fret = 0; fret < 5; ++fret)
		{
			const SPath path = CLayoutWorld::Path(fret, leftHanded);
			world.elements.Add(static_cast<uint32_t>(fret + 1));
			world.movers.CreateGemMoverEntry(MoverAlong(path, static_cast<uint32_t>(fret + 1)));
		}
		// From just after the far end, through the strike line, to near the near end.
		for (const double seconds : {0.05, 0.3, 0.6, kScrollSeconds, 1.15})
		{
			world.clock.seconds = seconds;
			world.movers.Update();
			const float y = world.elements.elements[1].y;
			for (int fret = 0; fret < 5; ++fret)
			{
				const auto& gem = world.elements.elements[static_cast<uint32_t>(fret + 1)];
				const int lane = leftHanded ? 4 - fret : fret;
				EXPECT_NEAR(gem.y, y, kTolerance) << kFrets[fret] << " at " << seconds;
				EXPECT_NEAR(gem.x, CLayoutWorld::LaneX(lane, gem.y), kTolerance)
				    << kFrets[fret] << (leftHanded ? " left-handed" : "") << " at " << seconds;
				if (seconds == kScrollSeconds)
				{
					float buttonX = 0.0f, buttonY = 0.0f;
					CLayoutWorld::Button(fret, leftHanded, &buttonX, &buttonY);
					EXPECT_NEAR(gem.x, buttonX, kTolerance) << kFrets[fret];
					EXPECT_NEAR(gem.y, buttonY, kTolerance) << kFrets[fret];
				}
			}
		}
	}
}

// A bar hangs up from its head, turned by the fret's angle (screen y grows downwards: a positive angle leans its far
// end to the right), and is stretched to reach the tail's height; its far end must then lie on the lane too.
TEST(HighwayLayout, SustainBarsLeanAlongTheirLanes)
{
	constexpr float kBarHeight = 64.0f;
	constexpr float kTravels = 0.4f;
	for (const bool leftHanded : {false, true})
	{
		CLayoutWorld world;
		for (int fret = 0; fret < 5; ++fret)
		{
			const SPath path = CLayoutWorld::Path(fret, leftHanded);
			const uint32_t bar = static_cast<uint32_t>(fret + 1);
			auto& element = world.elements.Add(bar);
			element.height = kBarHeight;
			element.rotation = path.angleDegrees * std::numbers::pi_v<float> / 180.0f;
			world.elements.Add(bar + 100);
			Game::SGemMoverSetup setup = MoverAlong(path, bar);
			setup.hasTail = true;
			setup.container = bar + 100;
			setup.tailLength = kTravels;
			setup.type = Name("whammy");
			world.movers.CreateGemMoverEntry(setup);
		}
		for (const double seconds : {0.7, kScrollSeconds, 1.1})
		{
			world.clock.seconds = seconds;
			world.movers.Update();
			for (int fret = 0; fret < 5; ++fret)
			{
				const auto& bar = world.elements.elements[static_cast<uint32_t>(fret + 1)];
				const int lane = leftHanded ? 4 - fret : fret;
				const float length = bar.scaleY * kBarHeight;
				ASSERT_GT(length, 1.0f) << kFrets[fret] << " at " << seconds;
				const float farX = bar.x + std::sin(bar.rotation) * length;
				const float farY = bar.y - std::cos(bar.rotation) * length;
				EXPECT_NEAR(bar.x, CLayoutWorld::LaneX(lane, bar.y), kTolerance) << kFrets[fret] << " at " << seconds;
				EXPECT_NEAR(farX, CLayoutWorld::LaneX(lane, farY), kTolerance)
				    << kFrets[fret] << (leftHanded ? " left-handed" : "") << " at " << seconds;
			}
		}
	}
}

// The two-player screen: each player's highway (its strip from the far end down to the screen's bottom edge, and its
// strike-line buttons) drawn through the player's frame lies on the screen and in the player's own half of it,
// player 1 left and player 2 right, and both strike lines lie at one height. Each highway stays tall enough to read
// ahead: from its far end to the bottom edge it spans most of what the one-player highway does (drawn at half its
// size, it showed a third of the screen's height and a beat of notes).
TEST(HighwayLayout, TwoPlayerFramesKeepEachHighwayInItsOwnHalf)
{
	constexpr float kScreenWidth = 1280.0f;
	constexpr float kScreenHeight = 720.0f;
	CLayoutWorld world;
	const Script::CStruct* frames = Script::GetStructure(Name("zub_two_player_frames"));
	ASSERT_NE(frames, nullptr);
	const Script::CPair* pos = Script::GetPair(Name("zub_highway_pos"));
	const Script::CPair* dims = Script::GetPair(Name("zub_highway_dims"));
	ASSERT_TRUE(pos != nullptr && dims != nullptr);
	float strikeLines[2] = {};
	for (int player = 0; player < 2; ++player)
	{
		const std::string name = player == 0 ? "p1" : "p2";
		Script::CStruct* both = nullptr;
		ASSERT_TRUE(frames->GetStructure(Name(name.c_str()), &both)) << name;
		Script::CStruct* frame = nullptr;
		ASSERT_TRUE(both->GetStructure(Name("highway"), &frame)) << name;
		float x0 = 0.0f, y0 = 0.0f, scale = 0.0f;
		ASSERT_TRUE(frame->GetPair(Name("pos"), &x0, &y0)) << name;
		ASSERT_TRUE(frame->GetFloat(Name("scale"), &scale)) << name;
		const float left = player == 0 ? 0.0f : kScreenWidth / 2.0f;
		const float right = left + kScreenWidth / 2.0f;
		const auto onScreen = [&](float x, float y, const std::string& what)
		{
			const float sx = x0 + x * scale;
			const float sy = y0 + y * scale;
			EXPECT_GE(sx, left) << name << " " << what;
			EXPECT_LE(sx, right) << name << " " << what;
			EXPECT_GE(sy, 0.0f) << name << " " << what;
			EXPECT_LE(sy, kScreenHeight) << name << " " << what;
		};
		// The strip's far corners, and its edges where they leave the screen at the bottom.
		const float bottom = (kScreenHeight - y0) / scale;
		EXPECT_GE(kScreenHeight - (y0 + pos->y * scale), 0.8f * (kScreenHeight - pos->y))
		    << name << " highway's height";
		for (const float y : {pos->y, std::min(bottom, pos->y + dims->y)})
		{
			onScreen(CLayoutWorld::LaneX(0, y) - (CLayoutWorld::LaneX(1, y) - CLayoutWorld::LaneX(0, y)) / 2.0f, y,
			         "strip's left edge");
			onScreen(CLayoutWorld::LaneX(4, y) + (CLayoutWorld::LaneX(4, y) - CLayoutWorld::LaneX(3, y)) / 2.0f, y,
			         "strip's right edge");
		}
		for (int fret = 0; fret < 5; ++fret)
		{
			for (const bool leftHanded : {false, true})
			{
				float x = 0.0f, y = 0.0f;
				CLayoutWorld::Button(fret, leftHanded, &x, &y);
				onScreen(x, y, std::string(kFrets[fret]) + " button");
				strikeLines[player] = y0 + y * scale;
			}
		}
	}
	EXPECT_NEAR(strikeLines[0], strikeLines[1], kTolerance);
}

} // namespace HighwayLayoutTests
