#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../song_fixture.h"
#include "game/rules/data_buffers.h"
#include "game/rules/pad_record.h"
#include "game/rules/player_input_script_functions.h"
#include "game/rules/replay_seeds.h"
#include "gel/scripting/loading/symbol_table.h"
#include "input/input_manager.h"
#include "seed_files.h"

namespace PadRecordTests
{

class CTwoPads final : public Game::IPlayerPads
{
public:
	Inp::CPadData* PlayerPad(int player) override
	{
		return player >= 0 && player < players ? &pads[static_cast<size_t>(player)] : nullptr;
	}
	Inp::CPadData* ControllerPad(int controller) override
	{
		return controller >= 0 && controller < 2 ? &pads[static_cast<size_t>(controller)] : nullptr;
	}

	std::array<Inp::CPadData, 2> pads;
	int players = 2;
};

// A pad state whose analogue bytes and pressed mask follow from `seed`.
void FillPad(Inp::PadState& state, uint32_t seed)
{
	for (size_t i = 0; i < state.analogue.size(); ++i)
		state.analogue[i] = static_cast<uint8_t>(seed * 7 + i * 13);
	state.pressed = seed * 0x01010101u;
}

TEST(PadOverride, PatternAndStrum)
{
	Inp::PadState state;
	FillPad(state, 3);
	Game::SetPadPattern(state, 0x10101, 1);
	// Every analogue byte but the frets and bytes 14 and 15 is 0, the sticks too.
	std::array<uint8_t, Inp::kAnalogueCount> expected{};
	expected[10] = 255; // green
	expected[8] = 255;  // yellow
	expected[12] = 255; // orange
	expected[14] = 64;
	expected[15] = 64;
	EXPECT_EQ(state.analogue, expected);
	EXPECT_EQ(state.pressed, 0x1000u);

	Game::SetPadPattern(state, 0x01010, 0);
	EXPECT_EQ(state.analogue[9], 255);  // red
	EXPECT_EQ(state.analogue[11], 255); // blue
	EXPECT_EQ(state.analogue[10], 0);
	EXPECT_EQ(state.pressed, 0u);

	// The no-input pad at rest differs only in its sticks, which stand at their centres.
	Inp::PadState rest;
	FillPad(rest, 4);
	Game::SetPadAtRest(rest);
	std::array<uint8_t, Inp::kAnalogueCount> restBytes{};
	restBytes[14] = 64;
	restBytes[15] = 64;
	for (int stick = 0; stick < 4; ++stick)
	{
		restBytes[stick] = Inp::kStickCentre;
		restBytes[Inp::kRawSticks + stick] = Inp::kStickCentre;
	}
	EXPECT_EQ(rest.analogue, restBytes);
	EXPECT_EQ(rest.pressed, 0u);
}

TEST(PadWords, ByteOrderOfTheWords)
{
	Inp::PadState state;
	for (size_t i = 0; i < state.analogue.size(); ++i)
		state.analogue[i] = static_cast<uint8_t>(i);
	state.pressed = 0xDEADBEEF;
	const std::array<uint32_t, Game::kPadWordCount> words = Game::PadWords(state);
	EXPECT_EQ(words[0], 0x0B08090Au); // a[10], a[9], a[8], a[11]
	EXPECT_EQ(words[1], 0x0F0D0E0Cu); // a[12], a[14], a[13], a[15]
	EXPECT_EQ(words[2], 0x04050706u); // a[6], a[7], a[5], a[4]
	EXPECT_EQ(words[3], 0x03020100u);
	EXPECT_EQ(words[8], 0x23222120u);
	EXPECT_EQ(words[9], 0xDEADBEEFu);
	Inp::PadState back;
	Game::SetPadWords(back, words);
	EXPECT_EQ(back.analogue, state.analogue);
	EXPECT_EQ(back.pressed, state.pressed);
}

TEST(PadRecorder, RecordThenReplayReproducesEveryFrame)
{
	struct SFrame
	{
		float seconds;
		uint32_t seed0;
		uint32_t seed1;
	};
	const SFrame frames[] = {{0.016f, 1, 2}, {0.033f, 3, 4}, {0.017f, 5, 6}, {0.5f, 7, 8}};
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(Game::kReplayBufferName, 1);
	CTwoPads recorded;
	Game::CPadRecorder recorder(table, recorded);
	for (const SFrame& frame : frames)
	{
		FillPad(recorded.pads[0].GetState(), frame.seed0);
		FillPad(recorded.pads[1].GetState(), frame.seed1);
		recorder.RecordFrame(frame.seconds);
	}
	EXPECT_EQ(buffer->GetCursor(), 4u * (1 + 2 * Game::kPadWordCount) * 4);

	// What a script does before a replay: load the saved bytes. The last word of a loaded file is never read, so
	// the second player's pad keeps its state through the last frame.
	buffer->Load(std::vector<uint8_t>(buffer->Written().begin(), buffer->Written().end()));
	CTwoPads replayed;
	Game::CPadRecorder player(table, replayed);
	for (size_t i = 0; i < std::size(frames); ++i)
	{
		const SFrame& frame = frames[i];
		SCOPED_TRACE(frame.seed0);
		player.ReplayFrame();
		const bool last = i + 1 == std::size(frames);
		Inp::PadState expected0;
		Inp::PadState expected1;
		FillPad(expected0, frame.seed0);
		FillPad(expected1, last ? frames[i - 1].seed1 : frame.seed1);
		EXPECT_EQ(Game::PadWords(replayed.pads[0].GetState()), Game::PadWords(expected0));
		EXPECT_EQ(Game::PadWords(replayed.pads[1].GetState()), Game::PadWords(expected1));
		EXPECT_EQ(player.TakeReplayedFrameSeconds(), frame.seconds);
		EXPECT_EQ(player.TakeReplayedFrameSeconds(), std::nullopt); // handed out once
	}
	EXPECT_EQ(buffer->GetCursor(), buffer->GetLength() - 4);
	// The recording is over: the pads keep their last state.
	player.ReplayFrame();
	EXPECT_EQ(player.TakeReplayedFrameSeconds(), std::nullopt);
	Inp::PadState last;
	FillPad(last, 7);
	EXPECT_EQ(Game::PadWords(replayed.pads[0].GetState()), Game::PadWords(last));
}

TEST(PadRecorder, AFullBufferTruncatesTheFrame)
{
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(Game::kReplayBufferName, 1);
	CTwoPads pads;
	// 1024 bytes: 12 whole frames of 84 bytes (1008), then the time and 2 words of the 13th; a word never goes
	// into the last 4 bytes.
	for (int frame = 0; frame < 12; ++frame)
		ASSERT_TRUE(Game::RecordPadFrame(*buffer, pads, 0.1f));
	EXPECT_FALSE(Game::RecordPadFrame(*buffer, pads, 0.1f));
	EXPECT_EQ(buffer->GetCursor(), 1020u);
	EXPECT_FALSE(Game::RecordPadFrame(*buffer, pads, 0.1f));

	// Replaying the cut frame leaves both pads alone.
	buffer->Load(std::vector<uint8_t>(buffer->Written().begin(), buffer->Written().end()));
	for (int frame = 0; frame < 12; ++frame)
	{
		float seconds = 0.0f;
		ASSERT_TRUE(buffer->GetFloat(seconds));
		ASSERT_TRUE(Game::ReplayPadFrame(*buffer, pads));
	}
	FillPad(pads.pads[0].GetState(), 9);
	float seconds = 0.0f;
	ASSERT_TRUE(buffer->GetFloat(seconds));
	EXPECT_FALSE(Game::ReplayPadFrame(*buffer, pads));
	Inp::PadState untouched;
	FillPad(untouched, 9);
	EXPECT_EQ(Game::PadWords(pads.pads[0].GetState()), Game::PadWords(untouched));
}

TEST(PadRecorder, PlayersWithoutAPadAreSkipped)
{
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(1, 1);
	CTwoPads pads;
	pads.players = 1;
	ASSERT_TRUE(Game::RecordPadWords(*buffer, pads));
	EXPECT_EQ(buffer->GetCursor(), 4u * Game::kPadWordCount);
}

// The program's replay runs on once its recording is used up: no input on the players' pads, and the last recorded
// frame time again for the clock, every frame, so the song reaches its end the same way each run.
TEST(PadRecorder, AUsedUpRecordingRunsOnWithNoInputWhenAsked)
{
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(Game::kReplayBufferName, 1);
	CTwoPads pads;
	Game::CPadRecorder recorder(table, pads);
	FillPad(pads.pads[0].GetState(), 5);
	FillPad(pads.pads[1].GetState(), 6);
	recorder.RecordFrame(0.02f);
	buffer->Load(std::vector<uint8_t>(buffer->Written().begin(), buffer->Written().end()));

	Game::CPadRecorder player(table, pads);
	player.SetRunOnAfterEnd(true);
	player.ReplayFrame();
	EXPECT_EQ(player.TakeReplayedFrameSeconds(), 0.02f);
	Inp::PadState none;
	Game::SetPadAtRest(none);
	for (int frame = 0; frame < 3; ++frame)
	{
		FillPad(pads.pads[0].GetState(), 9); // whatever live input there was
		player.ReplayFrame();
		EXPECT_EQ(player.TakeReplayedFrameSeconds(), 0.02f) << frame;
		EXPECT_EQ(Game::PadWords(pads.pads[0].GetState()), Game::PadWords(none)) << frame;
		EXPECT_EQ(Game::PadWords(pads.pads[1].GetState()), Game::PadWords(none)) << frame;
	}
}

// The song frame replays the recorded frame times: the song clock advances as it did while recording, whatever
// the frame length now.
TEST(PadRecorder, ReplayedFramesDriveTheSongClock)
{
	GameTest::CSongWorld world;
	world.stream.playing = false;
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(Game::kReplayBufferName, 1);
	CTwoPads pads;
	Game::CPadRecorder recorder(table, pads);
	world.padInput.target = &recorder;
	world.SetGlobal("input_mode", "record");
	const float recordedLengths[] = {0.25f, 0.125f, 0.0625f};
	std::vector<float> recordedTimes;
	for (float length : recordedLengths)
	{
		world.clock.gameFrameLength = length;
		world.Frame();
		recordedTimes.push_back(Script::GetFloat("current_time"));
	}
	EXPECT_EQ(buffer->GetCursor(), 3u * (1 + 2 * Game::kPadWordCount) * 4);

	buffer->Load(std::vector<uint8_t>(buffer->Written().begin(), buffer->Written().end()));
	CFuncs::ResetSongTimer(0.0);
	world.SetGlobal("input_mode", "play");
	world.clock.gameFrameLength = 1.0f;
	for (size_t i = 0; i < recordedTimes.size(); ++i)
	{
		world.Frame();
		EXPECT_FLOAT_EQ(Script::GetFloat("current_time"), recordedTimes[i]) << i;
	}
}

TEST(PadScript, SetInputAndHeldPatterns)
{
	GameTest::CSongWorld world;
	world.AddRows(Game::PlayerInputScriptFunctionRows());
	Inp::Manager* manager = &world.padManager;
	ASSERT_NE(manager, nullptr);
	world.input = manager;
	EXPECT_TRUE(world.Call("SetInput", "pattern = 0x10101 strum = 1").result); // no controller: nothing
	EXPECT_TRUE(world.Call("SetInput", "controller = 1 pattern = 0x01010 strum = 1").result);
	EXPECT_EQ(manager->GetPad(1)->GetState().pressed, 0x1000u);
	EXPECT_EQ(manager->GetPad(1)->GetState().analogue[9], 255);

	// A pad without a guitar reads its frets from other bytes than a guitar: controller 4 and up is a guitar.
	EXPECT_EQ(Game::HeldFretPattern(*manager->GetPad(1), 4), 0x01010);
	// A pad: green is byte 14 and blue byte 15, both 64 under an override.
	EXPECT_EQ(Game::HeldFretPattern(*manager->GetPad(1), 1), 0x10010);

	world.SetGlobal("gp_status", "{broken_string_mask = 0x10000}");
	int32_t held = 0;
	EXPECT_TRUE(world.Call("GetHeldPattern", "controller = 1 player_status = gp_status")
	                .locals.GetInteger(ScriptTest::Name("hold_pattern"), &held));
	EXPECT_EQ(held, 0x00010);
	EXPECT_FALSE(world.Call("GetHeldPattern", "player_status = gp_status").result);
	EXPECT_FALSE(world.Call("GetHeldPattern", "controller = 9").result);

	world.SetGlobal("gp_notes", "[[100 0 5 0 0 7] [200 1 1 1 1 1]]");
	int32_t strum = -1;
	EXPECT_TRUE(world.Call("GetStrumPattern", "song = gp_notes entry = 0")
	                .locals.GetInteger(ScriptTest::Name("strum"), &strum));
	EXPECT_EQ(strum, 0x01001);
	EXPECT_FALSE(world.Call("GetStrumPattern", "song = gp_notes").result);
}

// The seed corpus of the replay fuzz target is what the recorder writes (ZUB_WRITE_SEEDS=1 writes it anew), and
// each seed replays its whole frames.
// The bot controllers 4 and 5 (the boss plays on 5) have pads that the overrides write and the judging reads as a
// guitar's; a player on one has no player pad, so a recording of player 1 replays the same beside the boss.
TEST(PadRecorder, BotControllersHavePadsOutsideTheRecording)
{
	GameTest::CSongWorld world;
	world.AddRows(Game::PlayerInputScriptFunctionRows());
	world.input = &world.padManager;
	ASSERT_NE(world.input, nullptr);
	for (const int controller : {4, 5})
	{
		Inp::CPadData* pad = world.pads.ControllerPad(controller);
		ASSERT_NE(pad, nullptr) << controller;
		EXPECT_TRUE(
		    world.Call("SetInput", "controller = " + std::to_string(controller) + " pattern = 0x00110 strum = 1")
		        .result);
		EXPECT_EQ(Game::HeldFretPattern(*pad, controller), 0x00110) << controller;
		EXPECT_EQ(pad->GetState().pressed, Game::kStrumMask) << controller;
	}
	EXPECT_EQ(world.pads.ControllerPad(6), nullptr);

	world.SetGlobal("player1_status", "{controller = 0}");
	world.SetGlobal("player2_status", "{controller = 5}");
	EXPECT_EQ(world.pads.PlayerPad(1), nullptr);
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(1, 1);
	ASSERT_TRUE(Game::RecordPadWords(*buffer, world.pads));
	EXPECT_EQ(buffer->GetCursor(), 4u * Game::kPadWordCount) << "player 1's words alone";
}

TEST(PadRecorder, ReplaySeedsAreOurRecordings)
{
	for (const auto& [name, bytes] : Game::MakeReplaySeeds())
	{
		SCOPED_TRACE(name);
		TestSupport::ExpectSeedFile(ZUB_REPLAY_SEEDS, name, bytes);

		Game::CDataBufferTable table;
		Game::CDataBuffer* buffer = table.Allocate(Game::kReplayBufferName, 1);
		buffer->Load(bytes);
		CTwoPads pads;
		Game::CPadRecorder player(table, pads);
		int whole = 0;
		for (;;)
		{
			const uint32_t before = buffer->GetCursor();
			player.ReplayFrame();
			if (buffer->GetCursor() - before != 4u * (1 + 2 * Game::kPadWordCount))
				break;
			++whole;
		}
		EXPECT_GT(whole, 0);
	}
}

} // namespace PadRecordTests
