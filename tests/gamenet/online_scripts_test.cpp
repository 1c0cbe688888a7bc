// The online menus' own scripts (data/scripts/game/menus.q and online.q) over a stand-in of the session manager's
// NetSessionFunc, on fake clocks: a leaderboard read that fails is told as a failure, and the online search gives up
// after its seconds on the clock whatever the frame rate and however long each search takes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "lib_run_fixture.h"
#include "qcomp_test_util.h"

namespace online_scripts_test
{

using namespace Crc::literals;

// The session manager's script function as the menus meet it: the statistics object's reads answered on a later
// frame (as its frame task does), searches that end when the test says, and the texts the screens show.
class CSessionStandIn
{
public:
	enum class EAnswer
	{
		Rows,
		Failed,
	};

	bool NetSessionFunc(Script::CStruct* params, Script::CScript*)
	{
		const uint32_t obj = Script::Lib::ReadChecksum(params, "obj"_crc, 0);
		const uint32_t func = Script::Lib::ReadChecksum(params, "func"_crc, 0);
		if (obj == "stats"_crc && func == "get_stats"_crc)
		{
			Script::CStruct* request = nullptr;
			params->GetStructure("params"_crc, &request);
			uint32_t callback = 0;
			if (request != nullptr)
				request->GetChecksum("callback"_crc, &callback);
			pendingCallback = callback;
			++reads;
		}
		else if (obj == "match"_crc && func == "start_server_list"_crc)
			++searches;
		else if (obj == "match"_crc && func == "stop_server_list"_crc)
			++stops;
		return true;
	}
	bool True(Script::CStruct*, Script::CScript*) { return true; }
	bool SetProps(Script::CStruct* params, Script::CScript*)
	{
		uint32_t id = 0;
		const char* text = nullptr;
		if (params->GetChecksum("id"_crc, &id) && params->GetString("text"_crc, &text))
			texts[id] = text;
		return true;
	}

	// The statistics object's frame: a pending read is answered.
	void Frame()
	{
		if (pendingCallback == 0)
			return;
		Script::CStruct result;
		Script::CArray rows;
		rows.SetSizeAndType(0, Script::ESymbolType::Structure);
		result.AddArray("leaderboard_data"_crc, &rows);
		result.AddInteger("offset"_crc, 0);
		if (answer == EAnswer::Failed)
			result.AddInteger("failed"_crc, 1);
		const uint32_t callback = pendingCallback;
		pendingCallback = 0;
		Script::RunScript(callback, &result);
	}

	static std::span<const Script::SFunctionRow> Rows()
	{
		static constexpr Script::SFunctionRow kRows[] = {
		    {"NetSessionFunc", Script::Member<&CSessionStandIn::NetSessionFunc>()},
		    {"CheckForSignIn", Script::Member<&CSessionStandIn::True>()},
		    {"SetNetworkMode", Script::Member<&CSessionStandIn::True>()},
		    {"SetScreenElementProps", Script::Member<&CSessionStandIn::SetProps>()}};
		return kRows;
	}

	EAnswer answer = EAnswer::Rows;
	uint32_t pendingCallback = 0;
	int reads = 0;
	int searches = 0;
	int stops = 0;
	std::map<uint32_t, std::string> texts;
};

class OnlineScripts : public ::testing::Test, public LibTest::CRunWorld
{
protected:
	void SetUp() override
	{
		AddRows(CSessionStandIn::Rows(), session);
		for (const char* file : {"menus", "online"})
			LoadFile(file);
	}
	void TearDown() override { registry.RemoveOwner(&session); }

	// Compiles data/scripts/game/<file>.q and defines its scripts and globals as its package entry would.
	static void LoadFile(const std::string& file)
	{
		ScriptTest::LoadGameScriptFile(std::string(ZUB_SOURCE_DATA_DIR) + "/scripts/game", file);
	}
	static void LoadText(const std::string& file, const std::string& text)
	{
		ScriptTest::LoadGameScriptText(file, text);
	}

	// Runs frames of `frameMs` each until the global test_done is set; the frames run (none when it never was).
	std::optional<int> RunFrames(uint32_t frameMs, int limit)
	{
		for (int frame = 1; frame <= limit; ++frame)
		{
			clock.realMs += frameMs;
			waitClock.realFrame = static_cast<float>(frameMs) / 1000.0f;
			waitClock.gameFrame = waitClock.realFrame;
			Script::UpdateSpawnedScripts();
			session.Frame();
			if (Script::GetInteger("test_done") == 1)
				return frame;
		}
		return std::nullopt;
	}

	CSessionStandIn session;
};

TEST_F(OnlineScripts, AFailedBoardReadSaysSoAndAnEmptyBoardSaysItIsEmpty)
{
	LoadText("boards_test", "script test_show\n\tzub_boards_show index = 0\n\tChange test_done = 1\nendscript\n");
	const struct
	{
		CSessionStandIn::EAnswer answer;
		const char* row1;
		const char* own;
	} cases[] = {
	    {CSessionStandIn::EAnswer::Rows, "No scores on this board yet", "You: no score on this board yet"},
	    {CSessionStandIn::EAnswer::Failed, "The board could not be read from the online service", ""},
	};
	for (const auto& entry : cases)
	{
		SetGlobal("test_done", "0");
		session.answer = entry.answer;
		session.texts.clear();
		Spawn("test_show");
		ASSERT_TRUE(RunFrames(16, 100)) << entry.row1;
		EXPECT_EQ(session.texts["zub_boards_row1"_crc], entry.row1);
		EXPECT_EQ(session.texts["zub_boards_own"_crc], entry.own);
	}
}

TEST_F(OnlineScripts, TheOnlineSearchGivesUpAfterItsSecondsOnTheClock)
{
	// Whatever the frame rate, and whether each search ends at once or never, the search gives up within a frame of
	// zub_net_find_seconds, stopping the search under way.
	LoadText("find_test",
	         "script test_find\n\tzub_net_online_find\n\tChange test_found = <found>\n\tChange test_done = "
	         "1\nendscript\n"
	         "script test_search_ends\n\tChange zub_net_searched = 1\nendscript\n");
	const int seconds = Script::GetInteger("zub_net_find_seconds");
	ASSERT_GT(seconds, 0);
	const struct
	{
		uint32_t frameMs;
		bool searchesEnd;
	} cases[] = {{16, true}, {16, false}, {250, true}, {250, false}, {1000, true}};
	for (const auto& entry : cases)
	{
		SetGlobal("test_done", "0");
		SetGlobal("test_found", "-1");
		SetGlobal("song_replay", "0");
		SetGlobal("zub_net_listed", "0");
		SetGlobal("zub_shell_choice", "none");
		session.searches = 0;
		session.stops = 0;
		Spawn("test_find");
		const uint32_t start = clock.realMs;
		std::optional<int> frames;
		for (int frame = 0; frame < 100000 && !frames; ++frame)
		{
			// A search that ends does so on the frame after it was asked for.
			if (entry.searchesEnd && Script::GetInteger("zub_net_searched") == 0 && session.searches > 0)
				Script::RunScript("test_search_ends"_crc, nullptr);
			frames = RunFrames(entry.frameMs, 1);
			if (clock.realMs - start > static_cast<uint32_t>(seconds) * 1000 * 3)
				break;
		}
		const std::string what =
		    std::to_string(entry.frameMs) + " ms frames, searches " + (entry.searchesEnd ? "ending" : "never ending");
		ASSERT_TRUE(frames) << what;
		EXPECT_EQ(Script::GetInteger("test_found"), 0) << what;
		const uint32_t elapsed = clock.realMs - start;
		EXPECT_GT(elapsed, static_cast<uint32_t>(seconds) * 1000) << what;
		EXPECT_LE(elapsed, static_cast<uint32_t>(seconds) * 1000 + 2 * entry.frameMs) << what;
		EXPECT_GE(session.stops, 1) << what;
		if (entry.searchesEnd)
		{
			EXPECT_GT(session.searches, 1) << what << ": searches again while nothing is found";
		}
	}
}

} // namespace online_scripts_test
