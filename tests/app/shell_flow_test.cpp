// The game's screens in the running program, on our compiled scripts and data: the keyboard and a pad plugged into
// port 0 drive the title, the options and the results through the game task's menu events and the screen-element
// manager, and two songs are played one after the other in one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/device_settings.h"
#include "app/entry.h"
#include "app/game_task.h"
#include "app/song_session.h"
#include "close_to_quit.h"
#include "core/crc.h"
#include "file_device_fixture.h"
#include "files/async_file_sys.h"
#include "frontend/menu_element.h"
#include "frontend/text_element.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "host/input_devices.h"
#include "host/video_recording.h"
#include "input/input_manager.h"
#include "input/sio_manager.h"
#include "log_capture.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "packages/packages.h"
#include "recording_services.h"
#include "wyt/wyt.h"

namespace ShellFlowTest
{

using namespace Crc::literals;
namespace fs = std::filesystem;

// A pad on port 0 and the keyboard and mouse. Each frame the player looks at the screen (the test's `look`) and may
// press one pad button, or one key (Key(code)), for `hold` frames (one unless the test says otherwise, as a person's
// press of a few tenths of a second spans many frames); it is released for a frame before the next press.
class CPlayer final : public Host::IInputDevices
{
public:
	bool ReadPort(int port, Host::PadPort& out) override
	{
		out = Host::PadPort{};
		if (port != 0)
			return false;
		out.connected = true;
		out.buttons = m_press < kKey ? static_cast<uint16_t>(m_press) : 0;
		return true;
	}
	bool ReadKeyboard(Host::KeyboardState& out) override
	{
		out = {};
		if (m_press >= kKey)
			out[m_press - kKey] = 0x80;
		return true;
	}
	bool ReadMouse(Host::MouseState& out) override
	{
		out = {};
		return true;
	}
	void EnableControllers(bool) override {}
	void Unacquire() override {}
	void Advance() override
	{
		++frames;
		// The file thread's work, done here once a frame: loads the game queues (a cutscene's package) complete.
		if (device != nullptr)
			device->Update();
		if (m_press != 0)
		{
			if (--m_held > 0)
				return;
			m_press = 0;
			return;
		}
		if (look)
		{
			m_press = look();
			m_held = hold;
		}
	}

	static constexpr uint32_t kKey = 0x10000;
	// A key by its control code (the keyboard guitar's numbering).
	static uint32_t Key(int control) { return kKey + SIO::KeyCodeOfControl(control); }

	// The button or key to press now (0: none).
	std::function<uint32_t()> look;
	uint64_t frames = 0;
	// The entry's file device, which has no thread of its own here.
	File::CFileDevice* device = nullptr;
	// How many frames the next press lasts.
	int hold = 1;

private:
	uint32_t m_press = 0;
	int m_held = 0;
};

// The entry a test runs, for the look-ups of its frame callbacks; set for the entry's life.
const App::CEntry* gRunning = nullptr;

struct SRunning
{
	explicit SRunning(const App::CEntry& entry) { gRunning = &entry; }
	~SRunning() { gRunning = nullptr; }
	SRunning(const SRunning&) = delete;
	SRunning& operator=(const SRunning&) = delete;
};

// The object of that name in the running entry's tracker.
Obj::CObject* Find(const char* id)
{
	Obj::CObjectSystem* objects = gRunning != nullptr ? gRunning->GetObjects() : nullptr;
	Obj::CTracker* tracker = objects != nullptr ? objects->Tracker() : nullptr;
	return tracker != nullptr ? tracker->GetObject(Crc::NameChecksum(id)) : nullptr;
}

// The intro cutscene plays (the game task's movie "cutscene").
bool IntroPlaying()
{
	const Game::CGame* game = Game::CGame::Instance();
	return game != nullptr && const_cast<Game::CGame*>(game)->GetMovieManager(0).GetMovie("cutscene"_crc) != nullptr;
}

std::string TextOf(const char* id)
{
	const auto* text = dynamic_cast<const Front::CTextElement*>(Find(id));
	return text != nullptr ? std::string(text->GetText().begin(), text->GetText().end()) : "none";
}

// The identifier of the menu's selected item; 0 without the menu or a selection.
uint32_t Selected(const char* menu)
{
	const auto* element = dynamic_cast<const Front::CBaseMenu*>(Find(menu));
	return element != nullptr && element->GetSelectedIndex() >= 0 ? element->GetSelectedId() : 0;
}

class ShellFlow : public FileDeviceTest::DeviceFixture
{
protected:
	ShellFlow() : video(videoLog) {}

	void SetUp() override
	{
		DeviceFixture::SetUp();
		// The entry's file system works on the test's device, without the file thread (the device's recording file
		// system is not thread-safe) or the compressed-file table.
		files.device = m_device.get();
		files.startThread = false;
		files.loadCompressedToc = false;
		environment.fileSystem = &files;
		// The whole of the game data the build made.
		const fs::path data = fs::path(ZUB_PROGRAM).parent_path() / "data";
		for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data))
		{
			if (!entry.is_regular_file())
				continue;
			const fs::path to = GameData(fs::relative(entry.path(), data).string());
			fs::create_directories(to.parent_path());
			fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
		}
		AppTest::gQuitVideo = &video;
		config.values = {{"Video.Width", 800}, {"Video.Height", 600}, {"Debugging.FullScreen", 0}};
		environment.video = &video;
		environment.config = &config;
		environment.title = "Zub Test";
		environment.defaultWindowProc = &AppTest::CloseToQuit;
		environment.services = &rec.services;
		environment.report = false;
		environment.inputDevices = &player;
		player.device = m_device.get();
	}

	void TearDown() override
	{
		AppTest::gQuitVideo = nullptr;
		DeviceFixture::TearDown();
	}

	AppTest::Recorder rec;
	Host::VideoLog videoLog;
	Host::RecordingVideoSystem video;
	App::MemoryConfigStore config;
	File::FileSystemSetup files;
	App::EntryEnvironment environment;
	CPlayer player;
};

// title -> options (the display switched to full screen for the next start, the crowd turned off, stored when leaving;
// player 1 on the pad) -> back -> play -> results -> title -> play -> results -> title -> quit.
// The songs are fast-forwarded (half a second of song a frame), so every note is missed: the crowd holds at its floor
// through the song's opening and the fourth miss after it (the thirteenth) empties the crowd, which fails the song
// there, on results that say so; the second song starts as the first did, and each prints its own results line. The
// test's files have no stream device, so the music cannot be opened: the song is not held on its loading screen for it.
TEST_F(ShellFlow, TitleOptionsPlayResultsTwiceThenQuit)
{
	std::FILE* out = std::tmpfile();
	ASSERT_NE(out, nullptr);
	App::CSongSession session({}, out);
	environment.songSession = &session;
	environment.frameLimit = 2000;
	std::vector<std::string> seen;
	auto note = [&](const std::string& line)
	{
		if (seen.empty() || seen.back() != line)
			seen.push_back(line);
	};
	auto state = [] { return Script::GetChecksum("song_state"_crc); };
	// The keyboard's control codes of the down arrow and Enter.
	constexpr int kDownArrow = 231;
	constexpr int kEnter = 308;
	int step = 0;
	int songs = 0;
	player.look = [&]() -> uint32_t
	{
		switch (step)
		{
		case 0: // the title, Play selected: down to Options, then choose it, on the keyboard's arrow and Enter
			if (Selected("zub_title_menu") == "zub_title_play"_crc)
			{
				note("title");
				return CPlayer::Key(kDownArrow);
			}
			if (Selected("zub_title_menu") == "zub_title_options"_crc)
			{
				step = 1;
				return CPlayer::Key(kEnter);
			}
			return 0;
		case 1: // the options: the display from a window to full screen, down to the crowd, which right turns off
			if (Selected("zub_options_menu") == "zub_options_display"_crc)
			{
				note(TextOf("zub_options_display"));
				return TextOf("zub_options_display") == "Display: Window" ? Host::kPadDpadRight : Host::kPadDpadDown;
			}
			if (Selected("zub_options_menu") == "zub_options_resolution"_crc ||
			    Selected("zub_options_menu") == "zub_options_quality"_crc)
				return Host::kPadDpadDown;
			if (Selected("zub_options_menu") == "zub_options_crowd"_crc)
			{
				note(TextOf("zub_options_crowd"));
				step = 2;
				return Host::kPadDpadRight;
			}
			return 0;
		case 2: // then down to player 1's controller, from the keyboard to the pad on port 0, and back
			if (Selected("zub_options_menu") == "zub_options_crowd"_crc && TextOf("zub_options_crowd") == "Crowd: Off")
			{
				note("Crowd: Off");
				return Host::kPadDpadDown;
			}
			if (Selected("zub_options_menu") == "zub_options_physics"_crc)
				return Host::kPadDpadDown;
			if (Selected("zub_options_menu") == "zub_options_controller"_crc)
			{
				note(TextOf("zub_options_controller"));
				if (TextOf("zub_options_controller") == "Player 1: Keyboard and mouse")
					return Host::kPadDpadRight;
				step = 3;
				return Host::kPadB;
			}
			return 0;
		case 3: // back on the title: play
			if (Find("zub_options") == nullptr && Selected("zub_title_menu") == "zub_title_play"_crc)
			{
				note(Find("zub_results_panel") == nullptr ? "title" : "title under the results panel");
				step = 4;
				return Host::kPadA;
			}
			return 0;
		case 4: // the intro cutscene (the guitarist walks on from the wings), the song, fast-forwarded to its
		        // results; a button leaves them
			if (const auto* guitarist = dynamic_cast<const Obj::CCompositeObject*>(Find("Z_Club_Guitarist"));
			    guitarist != nullptr && IntroPlaying())
			{
				if (guitarist->GetPos().x < -4.0f)
					note("intro: the guitarist walks on");
			}
			if (state() == "playing"_crc)
			{
				// The intro has put him back at his place.
				const auto* guitarist = dynamic_cast<const Obj::CCompositeObject*>(Find("Z_Club_Guitarist"));
				if (guitarist == nullptr || guitarist->GetPos().x != -2.0f || guitarist->GetPos().z != -1.0f)
					note("the guitarist is not at his place");
				const Script::CStruct* status = Script::GetStructure("player1_status"_crc);
				int32_t controller = -1;
				if (status != nullptr)
					status->GetInteger("controller"_crc, &controller);
				note("playing on controller " + std::to_string(controller));
				CFuncs::AdvanceSongTimer(0.5f);
			}
			if (Find("zub_results_continue") != nullptr)
			{
				note(TextOf("zub_results_heading"));
				note(TextOf("zub_results_score") + ", " + TextOf("zub_results_notes") + ", " +
				     TextOf("zub_results_streak") + ", " + TextOf("zub_results_star_power") + ", " +
				     TextOf("zub_results_crowd"));
				if (Find("zub_results_panel") != nullptr)
					note("results panel");
				step = ++songs < 2 ? 3 : 5;
				return Host::kPadA;
			}
			return 0;
		case 5: // the title once more: down to Quit, which ends the run through the normal exit
			if (Find("zub_results") != nullptr)
				return 0;
			if (Selected("zub_title_menu") == "zub_title_play"_crc)
			{
				// The results' backdrop goes with them: left behind, it would darken the title.
				note(Find("zub_results_panel") == nullptr ? "title" : "title under the results panel");
				return Host::kPadDpadDown;
			}
			// Past the options and the two match items.
			if (Selected("zub_title_menu") == "zub_title_options"_crc ||
			    Selected("zub_title_menu") == "zub_title_host"_crc ||
			    Selected("zub_title_menu") == "zub_title_join"_crc)
				return Host::kPadDpadDown;
			if (Selected("zub_title_menu") == "zub_title_quit"_crc)
			{
				step = 6;
				return Host::kPadA;
			}
			return 0;
		default:
			return 0;
		}
	};
	int slotsLeft = -1;
	{
		App::CEntry entry(environment);
		const SRunning running(entry);
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
		slotsLeft = entry.GetPackages().Loader().CountSlots();
	}
	const std::string results = "Score 0, Notes hit 0 of 13, Best streak 0, Star power 0, Crowd 0 of 100";
	EXPECT_EQ(seen, (std::vector<std::string>{"title",
	                                          "Display: Window",
	                                          "Display: Full screen (from the next start)",
	                                          "Crowd: On",
	                                          "Crowd: Off",
	                                          "Player 1: Keyboard and mouse",
	                                          "Player 1: Controller 1",
	                                          "title",
	                                          "intro: the guitarist walks on",
	                                          "playing on controller 0",
	                                          "Song Failed",
	                                          results,
	                                          "results panel",
	                                          "title",
	                                          "intro: the guitarist walks on",
	                                          "playing on controller 0",
	                                          "Song Failed",
	                                          results,
	                                          "results panel",
	                                          "title"}));
	EXPECT_EQ(config.values["Options.Crowd"], 0.0);
	EXPECT_EQ(config.values["Video.Width"], 800.0) << "the resolution is kept";
	EXPECT_EQ(config.values["Video.Height"], 600.0) << "the resolution is kept";
	EXPECT_LT(player.frames, environment.frameLimit) << "the run ended by the frame limit";
	// The run's spawned scripts and the packages its scripts loaded (fonts, UI art, materials, the venue) went with
	// the entry's teardown: a later run in the process starts afresh.
	EXPECT_EQ(Script::CountSpawnedScripts(), 0);
	EXPECT_EQ(slotsLeft, 0);

	std::rewind(out);
	std::string printed;
	for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
		printed.push_back(static_cast<char>(c));
	std::fclose(out);
	const std::string line = "song result: score 0, notes hit 0 of 13, best streak 0, star power 0, crowd 0\n";
	EXPECT_EQ(printed, line + line);
}

// A song played live pauses on Escape: the song's clock and its scripts stop under the pause menu until Resume;
// Escape held as a person presses it (a third of a second, many frames) resumes the song once and it stays resumed,
// as the press that resumed it is not read again as a new pause; Escape again and "Back to the title" leave the song
// without results (no results line is printed), and the title plays again from the start.
TEST_F(ShellFlow, EscapePausesTheSongAndTheMenuResumesOrLeavesIt)
{
	std::FILE* out = std::tmpfile();
	ASSERT_NE(out, nullptr);
	App::CSongSession session({}, out);
	environment.songSession = &session;
	environment.frameLimit = 1500;
	std::vector<std::string> seen;
	auto note = [&](const std::string& line)
	{
		if (seen.empty() || seen.back() != line)
			seen.push_back(line);
	};
	auto state = [] { return Script::GetChecksum("song_state"_crc); };
	constexpr int kDownArrow = 231;
	constexpr int kEnter = 308;
	constexpr int kEscape = 235;
	// A third of a second at 60 frames a second.
	constexpr int kHeldFrames = 20;
	int step = 0;
	int songFrames = 0;
	int pausedFrames = 0;
	int resumedFrames = 0;
	double pausedAt = 0.0;
	player.look = [&]() -> uint32_t
	{
		player.hold = 1;
		switch (step)
		{
		case 0: // the title: play
			if (Selected("zub_title_menu") == "zub_title_play"_crc)
			{
				note("title");
				step = 1;
				return CPlayer::Key(kEnter);
			}
			return 0;
		case 1: // the song plays a second, then Escape pauses it
		case 4:
		case 7:
			if (state() != "playing"_crc || Find("zub_pause") != nullptr)
				return 0;
			if (++songFrames < 60)
				return 0;
			songFrames = 0;
			note("playing");
			++step;
			return CPlayer::Key(kEscape);
		case 2: // paused: the song's time stands for half a second, then Resume (Enter on its first item)
			if (Selected("zub_pause_menu") != "zub_pause_resume"_crc)
				return 0;
			if (pausedFrames == 0)
			{
				note(TextOf("zub_pause_heading"));
				pausedAt = CFuncs::GetSongTimerMs();
			}
			if (++pausedFrames < 30)
				return 0;
			note(CFuncs::GetSongTimerMs() == pausedAt ? "the song's time stood" : "the song's time ran on");
			step = 3;
			return CPlayer::Key(kEnter);
		case 3: // resumed: the song's time runs again
			if (Find("zub_pause") != nullptr)
				return 0;
			if (CFuncs::GetSongTimerMs() > pausedAt)
			{
				note("resumed");
				step = 4;
			}
			return 0;
		case 5: // paused again: Escape, held for a third of a second, resumes
			if (Selected("zub_pause_menu") != "zub_pause_resume"_crc)
				return 0;
			note(TextOf("zub_pause_heading"));
			step = 6;
			player.hold = kHeldFrames;
			return CPlayer::Key(kEscape);
		case 6: // the song plays on for a second with no pause menu
			if (Find("zub_pause") != nullptr)
			{
				note("paused again by the same press");
				resumedFrames = 0;
				return 0;
			}
			if (++resumedFrames < 60)
				return 0;
			note("stayed resumed");
			step = 7;
			return 0;
		case 8: // paused again: down to "Back to the title" and choose it
			if (Selected("zub_pause_menu") == "zub_pause_resume"_crc)
				return CPlayer::Key(kDownArrow);
			if (Selected("zub_pause_menu") == "zub_pause_quit"_crc)
			{
				note(TextOf("zub_pause_quit"));
				step = 9;
				return CPlayer::Key(kEnter);
			}
			return 0;
		case 9: // the title again, without results: quit
			if (Find("zub_results") != nullptr)
				note("results");
			if (Find("zub_pause") != nullptr || Find("gem_containerp1") != nullptr)
				return 0;
			if (Selected("zub_title_menu") == "zub_title_play"_crc)
			{
				note("title, song " + std::string(state() == "idle"_crc ? "idle" : "not idle"));
				return CPlayer::Key(kDownArrow);
			}
			// Past the options and the two match items.
			if (Selected("zub_title_menu") == "zub_title_options"_crc ||
			    Selected("zub_title_menu") == "zub_title_host"_crc ||
			    Selected("zub_title_menu") == "zub_title_join"_crc)
				return CPlayer::Key(kDownArrow);
			if (Selected("zub_title_menu") == "zub_title_quit"_crc)
			{
				step = 10;
				return CPlayer::Key(kEnter);
			}
			return 0;
		default:
			return 0;
		}
	};
	{
		App::CEntry entry(environment);
		const SRunning running(entry);
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_EQ(seen, (std::vector<std::string>{"title", "playing", "Paused", "the song's time stood", "resumed",
	                                          "playing", "Paused", "stayed resumed", "playing", "Back to the title",
	                                          "title, song idle"}));
	EXPECT_EQ(step, 10);
	EXPECT_LT(player.frames, environment.frameLimit) << "the run ended by the frame limit";
	EXPECT_EQ(Script::CountSpawnedScripts(), 0);
	std::rewind(out);
	EXPECT_EQ(std::fgetc(out), EOF) << "a song left from the pause menu prints no results";
	std::fclose(out);
}

// A script of the game's flow that decodes but stops as it runs (the title's, its code replaced by a repeat without a
// begin before the flow reaches it) stops the flow with it, which would leave the run on the loading screen for good:
// the run ends with status 1 and a line naming the script, by name, and the flow it was run from.
TEST_F(ShellFlow, AFlowScriptThatStopsAsItRunsEndsTheRunWithAFailureStatus)
{
	environment.frameLimit = 600;
	bool replaced = false;
	bool quitting = false;
	player.look = [&]() -> uint32_t
	{
		if (!replaced && Script::ScriptExists("zub_title_screen"_crc))
		{
			const std::vector<uint8_t> stray = {1, Script::ToByte(Script::EToken::Repeat), 1,
			                                    Script::ToByte(Script::EToken::EndScript)};
			replaced = Script::AddCompressedScript("zub_title_screen"_crc, 2, Script::TokenBytes(stray), 0);
		}
		// The recorded platform does not end the process: once the run has asked to, the window is closed.
		if (!quitting && std::find(rec.log.begin(), rec.log.end(), "exit 1") != rec.log.end() &&
		    video.window != nullptr)
		{
			quitting = true;
			Host::WindowEvent quit;
			quit.type = Host::WindowEventType::Quit;
			video.window->PostEvent(quit);
		}
		return 0;
	};
	LogTest::CLogCapture log;
	{
		App::CEntry entry(environment);
		const SRunning running(entry);
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	ASSERT_TRUE(replaced);
	EXPECT_TRUE(quitting) << "the run asked for no exit with status 1";
	EXPECT_LT(player.frames, environment.frameLimit);
	EXPECT_TRUE(log.Contains("the game data's script \"zub_title_screen\" (0x")) << log.Text();
	EXPECT_TRUE(log.Contains("stopped as it ran, run from \"zub_shell_flow\" (0x")) << log.Text();
}

// A display that offers no resolutions: the options say so, and leaving them with the crowd changed does not store
// the 0 x 0 resolution that applying the options as a whole would (the crowd goes to the platform library's
// settings, which the program's configuration store is and this test's is not).
TEST_F(ShellFlow, WithoutResolutionsTheStoredOneIsKept)
{
	video.modes.clear();
	environment.frameLimit = 1000;
	std::string resolution;
	int step = 0;
	player.look = [&]() -> uint32_t
	{
		switch (step)
		{
		case 0:
			if (Selected("zub_title_menu") == "zub_title_play"_crc)
				return Host::kPadDpadDown;
			if (Selected("zub_title_menu") == "zub_title_options"_crc)
			{
				step = 1;
				return Host::kPadA;
			}
			return 0;
		case 1:
			if (Selected("zub_options_menu") == "zub_options_resolution"_crc)
			{
				resolution = TextOf("zub_options_resolution");
				step = 2;
				return Host::kPadDpadDown;
			}
			return 0;
		case 2:
			if (Selected("zub_options_menu") == "zub_options_display"_crc ||
			    Selected("zub_options_menu") == "zub_options_quality"_crc)
				return Host::kPadDpadDown;
			if (TextOf("zub_options_crowd") == "Crowd: On")
				return Host::kPadDpadRight;
			step = 3;
			return Host::kPadB;
		case 3: // back on the title: up (wrapping) to Quit
			if (Find("zub_options") != nullptr)
				return 0;
			if (Selected("zub_title_menu") == "zub_title_quit"_crc)
			{
				step = 4;
				return Host::kPadA;
			}
			return Selected("zub_title_menu") == "zub_title_play"_crc ? Host::kPadDpadUp : 0;
		default:
			return 0;
		}
	};
	{
		App::CEntry entry(environment);
		const SRunning running(entry);
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_EQ(resolution, "Resolution: as the window is");
	EXPECT_EQ(step, 4);
	EXPECT_LT(player.frames, environment.frameLimit) << "the run ended by the frame limit";
	EXPECT_EQ(config.values["Video.Width"], 800.0);
	EXPECT_EQ(config.values["Video.Height"], 600.0);
}

} // namespace ShellFlowTest
