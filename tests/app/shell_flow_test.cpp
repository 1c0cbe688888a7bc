// The game's screens in the running program, on our compiled scripts and data: the keyboard and a pad plugged into
// port 0 drive the title, the options and the results through the game task's menu events and the screen-element
// manager, and two songs are played one after the other in one run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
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
#include "host/online_client.h"
#include "host/video_recording.h"
#include "input/input_manager.h"
#include "input/keyboard_entry.h"
#include "input/sio_manager.h"
#include "log_capture.h"
#include "loopback_match.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "packages/packages.h"
#include "recording_services.h"
#include "script_package.h"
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

std::string FileText(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
			// Past the options, the two match items and Online.
			if (Selected("zub_title_menu") == "zub_title_options"_crc ||
			    Selected("zub_title_menu") == "zub_title_host"_crc ||
			    Selected("zub_title_menu") == "zub_title_join"_crc ||
			    Selected("zub_title_menu") == "zub_title_online"_crc)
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
			// Past the options, the two match items and Online.
			if (Selected("zub_title_menu") == "zub_title_options"_crc ||
			    Selected("zub_title_menu") == "zub_title_host"_crc ||
			    Selected("zub_title_menu") == "zub_title_join"_crc ||
			    Selected("zub_title_menu") == "zub_title_online"_crc)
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

// A script the game's flow cannot run leaves the run on the loading screen for good unless it ends the run: with
// status 1 and a line naming the script, by name, and why. The title's script decodes but stops as it runs (its
// code replaced by a repeat without a begin before the flow reaches it): the line names the flow it was run from.
// The menus' script file is refused whole (its end offset past its bytes): the flow itself is missing, and the line
// names the file it was lost with.
TEST_F(ShellFlow, AFlowScriptThatCannotRunEndsTheRunWithAFailureStatus)
{
	struct SCase
	{
		const char* what;
		bool replaceTitle;
		bool damageMenus;
		std::vector<const char*> lines;
	};
	const SCase cases[] = {
	    {"the title's code stops as it runs",
	     true,
	     false,
	     {"the game data's script \"zub_title_screen\" (0x", "stopped as it ran, run from \"zub_shell_flow\" (0x"}},
	    {"the menus' file is refused whole",
	     false,
	     true,
	     {"bad script file scripts\\game\\menus.qb: ", "the game data's script \"zub_shell_flow\" (0x",
	      "is missing: its script file scripts\\game\\menus.qb was refused"}},
	};
	const fs::path body = GameData("pak/qb.pab.xen");
	const std::string shipped = FileText(body);
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::string scripts = shipped;
		if (c.damageMenus)
		{
			const auto [offset, size] =
			    ScriptPackage::FindScriptFile(FileText(GameData("pak/qb.pak.xen")), "scripts\\game\\menus.qb");
			ASSERT_GT(size, 28u) << "no menus.qb in the script package";
			scripts[offset + 4] = '\x7F';
		}
		std::ofstream(body, std::ios::binary | std::ios::trunc) << scripts;
		environment.frameLimit = 600;
		player.frames = 0;
		rec.log.clear();
		bool replaced = false;
		bool quitting = false;
		player.look = [&]() -> uint32_t
		{
			if (c.replaceTitle && !replaced && Script::ScriptExists("zub_title_screen"_crc))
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
		EXPECT_EQ(replaced, c.replaceTitle);
		EXPECT_TRUE(quitting) << "the run asked for no exit with status 1";
		EXPECT_LT(player.frames, environment.frameLimit);
		for (const char* line : c.lines)
			EXPECT_TRUE(log.Contains(line)) << line << "\n" << log.Text();
	}
	std::ofstream(body, std::ios::binary | std::ios::trunc) << shipped;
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

// ---- Online from the menus

// Our online service on the loopback for one test, over a store of its own in `folder`; stopped (and waited for)
// when the object goes. The service's own bound ends it should a test hang.
class COnlineService
{
public:
	explicit COnlineService(std::string folder) : m_folder(std::move(folder)) {}
	~COnlineService() { Stop(); }
	COnlineService(const COnlineService&) = delete;
	COnlineService& operator=(const COnlineService&) = delete;

	// Stores a message of the day (its text as UTF-16, as the game reads it) before the service starts.
	bool PutMotd(const std::string& text) const
	{
		std::string bytes;
		for (char c : text)
			bytes += std::string{c, '\0'};
		std::ofstream(m_folder + "/motd.txt", std::ios::binary) << bytes;
		const std::string command = "'" + std::string(ZUB_ONLINE_PROGRAM) + "' --store 'sqlite:" + m_folder +
		                            "/online.db' --put-file motd.txt '" + m_folder + "/motd.txt' >/dev/null 2>&1";
		return std::system(command.c_str()) == 0;
	}
	// Starts it at `port` ("0": the system's choice); the port it listens on, or empty when it did not start.
	std::string Start(const std::string& port = "0")
	{
		const std::string command = "echo $$; exec timeout -k 5 120 '" + std::string(ZUB_ONLINE_PROGRAM) +
		                            "' --store 'sqlite:" + m_folder + "/online.db' --port " + port +
		                            " --hash-rounds 1000 2>'" + m_folder + "/online_stderr.txt'";
		m_pipe = popen(command.c_str(), "r");
		if (m_pipe == nullptr)
			return {};
		char line[256] = {};
		m_pid = std::fgets(line, sizeof line, m_pipe) != nullptr ? std::atoi(line) : 0;
		const char* listening = m_pid > 0 ? std::fgets(line, sizeof line, m_pipe) : nullptr;
		const char* colon = listening != nullptr ? std::strrchr(line, ':') : nullptr;
		m_port = colon != nullptr ? std::to_string(std::atoi(colon + 1)) : "";
		return m_port == "0" ? std::string() : m_port;
	}
	// Makes an account as another machine would, through the service.
	bool CreateAccount(const std::string& name, const std::string& password) const
	{
		using namespace Host::Online;
		const COnlineClient client(0x7f000001, static_cast<uint16_t>(std::atoi(m_port.c_str())));
		SRequest request;
		request.op = Op::CreateAccount;
		request.name = name;
		request.password = password;
		std::string error;
		const std::optional<SResponse> answer = client.Call(request, error);
		return answer && answer->result == kResultOk;
	}
	void Stop()
	{
		if (m_pipe == nullptr)
			return;
		if (m_pid > 0)
			kill(m_pid, SIGTERM);
		pclose(m_pipe);
		m_pipe = nullptr;
	}

private:
	std::string m_folder;
	FILE* m_pipe = nullptr;
	pid_t m_pid = 0;
	std::string m_port;
};

class OnlineMenus : public ShellFlow
{
protected:
	void SetUp() override
	{
		ShellFlow::SetUp();
		m_online = (m_top / "online").string();
		fs::create_directories(m_online);
	}

	// A key pressed and let go in the game's window, as the window system delivers it.
	void Press(uint32_t virtualKey)
	{
		for (const Host::WindowEventType type : {Host::WindowEventType::KeyDown, Host::WindowEventType::KeyUp})
		{
			Host::WindowEvent event;
			event.type = type;
			event.virtualKey = virtualKey;
			video.window->PostEvent(event);
		}
	}

	// The sign-in as a player types it: the name, Tab, the password, Enter. A field shows its text with a bar at the
	// cursor while it has the focus. The next key waits until the screen shows the last one; a key the field did not
	// take (a field ignores the keyboard for a moment after it opens) is pressed again a few frames on.
	void TypeSignIn(const std::string& name, const std::string& password)
	{
		const std::string shown = TextOf("zub_online_name") + TextOf("zub_online_password");
		if (shown == m_lastShown && ++m_framesSinceKey < 4)
			return;
		m_lastShown = shown;
		m_framesSinceKey = 0;
		const auto focused = [](const char* id, const std::string& label) -> std::optional<std::string>
		{
			const std::string line = TextOf(id);
			if (line.rfind(label, 0) != 0 || line.back() != '|')
				return std::nullopt;
			return line.substr(label.size(), line.size() - label.size() - 1);
		};
		// Letters as their (upper-case) virtual keys type lower-case ones; digits as their own.
		const auto key = [](char c) { return static_cast<uint32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
		if (const std::optional<std::string> typed = focused("zub_online_name", "Name: "))
		{
			if (*typed == name)
				Press(Kbd::kVkTab);
			else if (typed->size() < name.size() && name.compare(0, typed->size(), *typed) == 0)
				Press(key(name[typed->size()]));
			else
				Press(Kbd::kVkBack);
		}
		else if (const std::optional<std::string> stars = focused("zub_online_password", "Password: "))
		{
			if (*stars != std::string(stars->size(), '*'))
				shownInClear = true;
			// Only stars show, so what the field holds is known only from what this attempt typed into it from
			// empty: stars shown before that (kept from the last attempt, or a frame of the last form's text) are
			// taken away first, and Return waits for this attempt's own.
			if (!m_passwordStarted && !stars->empty())
				Press(Kbd::kVkBack);
			else if (m_passwordStarted && stars->size() == password.size())
				Press(Kbd::kVkReturn);
			else
			{
				m_passwordStarted = true;
				Press(stars->size() < password.size() ? key(password[stars->size()]) : Kbd::kVkBack);
			}
		}
	}
	// The next sign-in form is a new attempt: its password is typed afresh.
	void NewSignInAttempt() { m_passwordStarted = false; }

	// Down through a menu to the item, then choose it (A): the caller moves on once A is pressed, and waits for the
	// next screen. Nothing while the menu is not shown.
	static uint32_t Choose(const char* menu, uint32_t item)
	{
		if (Selected(menu) == 0)
			return 0;
		return Selected(menu) == item ? Host::kPadA : Host::kPadDpadDown;
	}

	// Passes a press on, moving `step` to `next` when the press chooses (A).
	static uint32_t StepOnChoice(int& step, uint32_t press, int next)
	{
		if (press == Host::kPadA)
			step = next;
		return press;
	}

	std::string m_online;
	std::string m_lastShown;
	int m_framesSinceKey = 0;
	bool m_passwordStarted = false;
	// A password field showed something other than '*'.
	bool shownInClear = false;
};

// One game signs in from the title's Online (a new name makes its account), sees the message of the day and hosts
// a match, advertised on the service; a second game, a process of its own, signs in and finds it by matchmaking.
// Both play the match's song (fast-forwarded, so every note is missed) to their results and post their scores; the
// host's leaderboards then list its score, in the top rows and as its own row. Both go back to the title and quit.
TEST_F(OnlineMenus, HostAndFindAMatchThenTheLeaderboards)
{
	ZUB_OPTIMISED_BUILD_ONLY();
	COnlineService service(m_online);
	ASSERT_TRUE(service.PutMotd("Welcome to the Z Club"));
	const std::string port = service.Start();
	ASSERT_FALSE(port.empty()) << "zub-online did not start";
	const std::string matchPort = LoopbackMatch::FreeLoopbackPort();
	ASSERT_FALSE(matchPort.empty());
	config.texts["OnlineService"] = "127.0.0.1:" + port;
	config.values["Network.MatchPort"] = std::atoi(matchPort.c_str());
	environment.frameLimit = 60000;

	// One side's course through the screens: what it saw, and its song's printed line.
	struct SSide
	{
		std::vector<std::string> seen;
		std::string printed;
		uint64_t frames = 0;
	};
	auto play = [&](const std::string& name, bool host) -> SSide
	{
		SSide side;
		auto note = [&](const std::string& line)
		{
			if (side.seen.empty() || side.seen.back() != line)
				side.seen.push_back(line);
		};
		std::FILE* out = std::tmpfile();
		if (out == nullptr)
			return side;
		App::CSongSession session({}, out);
		environment.songSession = &session;
		int step = 0;
		player.look = [&]() -> uint32_t
		{
			// The next step once `press` chooses an item.
			const auto then = [&step](uint32_t press, int next) { return StepOnChoice(step, press, next); };
			switch (step)
			{
			case 0: // the title: Online
				return then(Choose("zub_title_menu", "zub_title_online"_crc), 1);
			case 1: // the sign-in, until the online menu shows
				if (Find("zub_online_home") == nullptr)
				{
					if (Find("zub_online") != nullptr)
						note("sign-in");
					TypeSignIn(name, "secret1");
					return 0;
				}
				note(TextOf("zub_online_home_player"));
				step = 2;
				return 0;
			case 2: // the message of the day, then host or find
				if (TextOf("zub_online_motd") == "Fetching the message of the day...")
					return 0;
				note(TextOf("zub_online_motd"));
				return then(Choose("zub_online_home_menu", host ? "zub_online_host"_crc : "zub_online_find"_crc), 3);
			case 3: // the wait, then the match's song, fast-forwarded, to its results
				// What it waits for is a line; the selection is on Back.
				if (Find("zub_net_wait") != nullptr)
					note(TextOf("zub_net_wait_text") +
					     (Selected("zub_net_wait_menu") == "zub_net_wait_back"_crc ? " (Back selected)" : ""));
				if (Script::GetChecksum("song_state"_crc) == "playing"_crc)
				{
					note("playing");
					CFuncs::AdvanceSongTimer(0.5f);
				}
				if (Find("zub_results_continue") == nullptr)
					return 0;
				note(TextOf("zub_results_score"));
				step = host ? 4 : 6;
				return Host::kPadA;
			case 4: // the host: its leaderboards
				if (Find("zub_results") != nullptr)
					return 0;
				return then(Choose("zub_online_home_menu", "zub_online_boards"_crc), 5);
			case 5: // the demo song's board once read, then back
				if (TextOf("zub_boards_own").empty() || TextOf("zub_boards_own") == "none")
					return 0;
				// Both sides score 0 and post at about the same time: either may rank first.
				note(TextOf("zub_boards_name"));
				for (const char* row : {"zub_boards_own", "zub_boards_row1", "zub_boards_row2"})
				{
					const std::string line = TextOf(row);
					const size_t dot = line.find(". ");
					if (dot != std::string::npos && line.substr(dot + 2) == name + "  0")
						note(std::string(row == std::string("zub_boards_own") ? "own" : "listed") + ": " +
						     line.substr(dot + 2));
				}
				step = 6;
				return Host::kPadB;
			case 6: // the online menu: back to the title
				if (Find("zub_results") != nullptr || Find("zub_boards") != nullptr)
					return 0;
				return then(Choose("zub_online_home_menu", "zub_online_leave"_crc), 7);
			case 7: // the title: quit
				return then(Choose("zub_title_menu", "zub_title_quit"_crc), 8);
			default:
				return 0;
			}
		};
		{
			App::CEntry entry(environment);
			const SRunning running(entry);
			EXPECT_TRUE(entry.RunPasses()) << entry.GetError();
		}
		side.frames = player.frames;
		std::rewind(out);
		for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
			side.printed.push_back(static_cast<char>(c));
		std::fclose(out);
		return side;
	};

	// The joining game: a process of its own (forked before any game starts here), with homes and a match port of
	// its own; it hands back what it saw, one line each, and its printed line last.
	int lines[2] = {-1, -1};
	ASSERT_EQ(pipe(lines), 0);
	const pid_t joiner = fork();
	ASSERT_GE(joiner, 0);
	if (joiner == 0)
	{
		close(lines[0]);
		const std::string home = m_online + "/joiner";
		fs::create_directories(home);
		for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
			setenv(variable, home.c_str(), 1);
		config.values["Network.MatchPort"] = std::atoi(LoopbackMatch::FreeLoopbackPort().c_str());
		const SSide side = play("guestplayer", false);
		std::string text;
		for (const std::string& line : side.seen)
			text += line + "\n";
		text += side.printed;
		const bool written = write(lines[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
		_exit(written && side.frames < environment.frameLimit ? 0 : 1);
	}
	close(lines[1]);
	const SSide host = play("hostplayer", true);
	std::string joined;
	char buffer[4096];
	for (ssize_t read; (read = ::read(lines[0], buffer, sizeof buffer)) > 0;)
		joined.append(buffer, static_cast<size_t>(read));
	close(lines[0]);
	int status = -1;
	waitpid(joiner, &status, 0);
	service.Stop();

	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the joining game's run: " << status;
	EXPECT_LT(host.frames, environment.frameLimit) << "the run ended by the frame limit";
	EXPECT_FALSE(shownInClear) << "a password field showed more than '*'";
	const std::string results = "song result: score 0, notes hit 0 of 13, best streak 0, star power 0, crowd 0\n";
	EXPECT_EQ(host.printed, results);
	EXPECT_EQ(host.seen,
	          (std::vector<std::string>{"sign-in", "Signed in as hostplayer", "Welcome to the Z Club",
	                                    "Waiting for a player to find this match online (Back selected)", "playing",
	                                    "Score 0", "< Zub Demo >", "own: hostplayer  0", "listed: hostplayer  0"}));
	EXPECT_EQ(joined, "sign-in\nSigned in as guestplayer\nWelcome to the Z Club\nSearching the online service for a "
	                  "match (Back selected)\nplaying\nScore 0\n" +
	                      results);
}

// A sign-in refused says why and offers to try again, with the name kept: first the service is not running yet
// ("did not answer"), then it runs and the password is wrong, then the right one signs in. The password shows only
// as '*', and neither password reaches the log.
TEST_F(OnlineMenus, RefusedSignInsSayWhyAndTryAgain)
{
	COnlineService service(m_online);
	const std::string port = LoopbackMatch::FreeLoopbackPort();
	ASSERT_FALSE(port.empty());
	config.texts["OnlineService"] = "127.0.0.1:" + port;
	environment.frameLimit = 30000;
	std::vector<std::string> seen;
	auto note = [&](const std::string& line)
	{
		if (seen.empty() || seen.back() != line)
			seen.push_back(line);
	};
	const char* passwords[] = {"wrong12", "wrong12", "secret1"};
	int attempt = 0;
	int step = 0;
	bool retried = false;
	player.look = [&]() -> uint32_t
	{
		const auto then = [&step](uint32_t press, int next) { return StepOnChoice(step, press, next); };
		switch (step)
		{
		case 0:
			return then(Choose("zub_title_menu", "zub_title_online"_crc), 1);
		case 1: // typing, until the sign-in is refused (then Try again) or the online menu shows
			if (Find("zub_online_home") != nullptr)
			{
				note(TextOf("zub_online_home_player"));
				step = 2;
				return 0;
			}
			if (Selected("zub_online_menu") != "zub_online_retry"_crc)
			{
				retried = false;
				TypeSignIn("hostplayer", passwords[attempt]);
				return 0;
			}
			if (retried)
				return 0;
			retried = true;
			NewSignInAttempt();
			note(TextOf("zub_online_status"));
			// The service comes up after the first refusal, with the account made elsewhere.
			if (attempt == 0 && (service.Start(port).empty() || !service.CreateAccount("hostplayer", "secret1")))
				note("the service did not start");
			++attempt;
			return Host::kPadA;
		case 2:
			return then(Choose("zub_online_home_menu", "zub_online_leave"_crc), 3);
		case 3:
			return then(Choose("zub_title_menu", "zub_title_quit"_crc), 4);
		default:
			return 0;
		}
	};
	LogTest::CLogCapture log;
	{
		App::CEntry entry(environment);
		const SRunning running(entry);
		ASSERT_TRUE(entry.RunPasses()) << entry.GetError();
	}
	EXPECT_EQ(seen,
	          (std::vector<std::string>{"The online service did not answer: it is not running, out of reach or full",
	                                    "Wrong password for that name", "Signed in as hostplayer"}));
	EXPECT_LT(player.frames, environment.frameLimit) << "the run ended by the frame limit";
	EXPECT_FALSE(shownInClear);
	EXPECT_FALSE(log.Contains("wrong12")) << log.Text();
	EXPECT_FALSE(log.Contains("secret1")) << log.Text();
	EXPECT_EQ(Script::CountSpawnedScripts(), 0);
}

} // namespace ShellFlowTest
