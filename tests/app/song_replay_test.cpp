// The demo song played from its two recordings, headless, through the program as a player would start it: the
// results line is checked against what the chart gives when worked out by hand. And the recordings that the program
// refuses, before anything starts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc.h"
#include "host/online_client.h"
#include "loopback_match.h"
#include "needs_machine.h"
#include "zub_home.h"

namespace SongReplayTests
{

namespace fs = std::filesystem;

using LoopbackMatch::FreeLoopbackPort;
using ZubHome::CanMakeGlContext;
using ZubHome::ChildRun;

// Zub's stderr kept apart from the results line on stdout.
class SongReplay : public ZubHome::CZubHome
{
protected:
	ChildRun RunZub(const std::string& arguments) const { return CZubHome::RunZub(arguments, {}, true); }
};

const fs::path kSong = fs::path(ZUB_SOURCE_DATA_DIR) / "songs/zubdemo";

// The exit line's counts (stderr of a run that exited with status 0): the frames presented and the passes the
// per-frame script counted. Every pass of the main loop presents a frame, which is what paces it (a window's vertical
// sync); a pass that presented nothing would run again at once, so the two differ only when some waits spun.
testing::AssertionResult EveryPassPresented(const std::string& err, unsigned minimum)
{
	const size_t exit = err.find("exit 0 after ");
	if (exit == std::string::npos)
		return testing::AssertionFailure() << "no exit line";
	unsigned presented = 0;
	unsigned counted = 0;
	if (std::sscanf(err.c_str() + exit, "exit 0 after %u presented frames; the per-frame script counted %u", &presented,
	                &counted) != 2)
		return testing::AssertionFailure() << err.substr(exit);
	if (presented != counted || presented < minimum)
		return testing::AssertionFailure() << presented << " frames presented, " << counted
		                                   << " passes counted (at least " << minimum << " expected)";
	return testing::AssertionSuccess();
}

// The results of data/scripts/songs/zubdemo.q (expert, 55 notes: 49 single frets and 6 two-fret chords, 61 frets;
// sustains at notes 8, 16 and 42 of 1000 ms, 30 of 1500 ms and 54 of 2000 ms, every other note 100 ms) with the
// tuning of data/scripts/game/score.q: 50 points a fret, 12 hold ticks a beat of 500 ms, the streak multiplier 1
// below 10, 2 below 20, 3 below 30 and 4 from 30; the crowd from 50, +4 a hit and a finished hold, -4 a miss,
// those doubled below 33 and halved at 66 or more, capped at 100; through the song's opening (7 s) misses stop
// lowering a crowd at 30 or less.
//
// Hold ticks of a sustain: 12 x its beats, rounded: 1000 ms 24, 1500 ms 36, 2000 ms 48; a hold kept to its end pays
// all of them at the multiplier of its note.
//
// perfect.rec: every note hit, the streak 55. Notes 0-8 at x1: 9 frets = 450; notes 9-18 at x2: 12 frets (chords
// 10 and 13) = 1,200; notes 19-28 at x3: 10 frets = 1,500; notes 29-54 at x4: 30 frets (chords 30, 36, 52, 53) =
// 6,000; 9,150 for the notes. Ticks: 24 x1 (note 8) + 24 x2 (16) + 36 x4 (30) + 24 x4 (42) + 48 x4 (54) = 24 + 48 +
// 144 + 96 + 192 = 504. Score 9,150 + 504 = 9,654. Crowd: 50 + 4 hits x 4 = 66, then +2 for each of the other hits and
// holds: past 100, so 100. Star power: the chart's three star phrases (notes 10-15, 31-37 and 44-51) are
// each played whole, 25 apiece (data/scripts/game/highway.q): 75. Star power is never deployed, so it changes no
// score.
//
// sloppy.rec: notes 5, 11, 17, 23, 29, 35, 41, 47 and 53 (every sixth) are never played, so 46 of 55 are hit;
// over-strums after notes 3, 13, 33 and 43. The streak runs 4 (notes 0-3), 1, 5 (6-10), 2, 3, 5 (18-22),
// 5 (24-28), 4, 1, 5 (36-40), 2, 3, 5 (48-52), 1: best 5, every multiplier x1. Frets hit: 61 less the 10 of the
// missed notes (53 is a chord) = 51, 2,550 points; every sustain is hit and held, 24 + 24 + 36 + 24 + 48 = 156
// ticks. Score 2,550 + 156 = 2,706. Crowd: a hit raises it by 4 (2 at 66 or more), a miss lowers it by 4 (2 at 66
// or more); a sustained note's hit raises nothing, its hold raises it once as it ends: hits 54 58 62 66 68, miss 66,
// and from there 41 raises of 2 against 8 misses of 2 take it past 100: 100, and 100 again after the last miss (98)
// as the last hold ends. Every star phrase has a missed note (11, 35, 47)
// and an over-strum (after 13 and 33): no star power.
//
// late_start.rec: a newcomer who misses the opening phrase (notes 0-8, up to 7 s) and then plays the rest as
// perfect.rec does. The first five misses take the crowd from 50 to 30 (4 each); the next four, inside the song's
// opening, leave it at 30, the floor there; the first hit then brings it back to 38 (8 below 33), 7 more raises of 4
// take it to 66 and the last 38 (of the 46 raises: the 42 hits that are not sustains' and the 4 holds) of 2 to 100:
// the song is played to its end. The streak runs from note 9 to the end, 46; its notes score 7,000 (12 frets at x1, 10
// at x2, 12 at x3, 18 at x4) and its four holds 570. Its three star phrases are played whole: 75.
//
// every_other.rec: a newcomer who misses the opening phrase as late_start.rec does, and then one note in two, the
// first of them missed: notes 10, 12, ... 54 hit (23, chords 10, 30, 36 and 52), 9, 11, ... 53 missed. The crowd
// leaves the opening at 30 and swings between 22 and 30 below 33 (a miss -8, a hit or a hold +8; a sustain's hit
// raises nothing until its hold ends, so the miss after one takes it to 14): never empty, the song is played to its
// end at 30. Every hit is a streak of 1 at x1: 27 frets, 1,350, and the holds of 16, 30, 42 and 54 132 ticks:
// 1,482. Each star phrase has missed notes: no star power. (With a hit's +2 of before, the crowd emptied at note 21,
// 14.75 s into the song.) A player who hits nothing still fails (AShortRecordingEndsTheSongOnItsFrameClock).
TEST_F(SongReplay, TheKeptRecordingsScoreWhatTheChartGivesByHand)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	struct Case
	{
		const char* recording;
		const char* line;
	};
	// Under the sanitizers one whole song is enough to take the program's code through them (the picture suite's
	// outdoor run plays the first half of perfect.rec there as well): the sloppy one, whose hits and misses go through
	// both kinds of judging.
	const Case cases[] = {
#if !defined(ZUB_SANITIZE)
		{"perfect.rec", "song result: score 9654, notes hit 55 of 55, best streak 55, star power 75, crowd 100\n"},
		{"late_start.rec", "song result: score 7570, notes hit 46 of 55, best streak 46, star power 75, crowd 100\n"},
		{"every_other.rec", "song result: score 1482, notes hit 23 of 55, best streak 1, star power 0, crowd 30\n"},
#endif
		{"sloppy.rec", "song result: score 2706, notes hit 46 of 55, best streak 5, star power 0, crowd 100\n"},
	};
	// The career is saved after each song, in the headless run's own folder (never the player's data folder), and
	// the next run loads it at its start.
	const fs::path saveFolder = fs::path(m_home) / "cache/Zub/headless/Talvo/Tonalux III/Save/Zub}{Zub";
	bool first = true;
	for (const Case& c : cases)
	{
		const ChildRun run = RunZub("--headless --replay '" + (kSong / c.recording).string() + "'");
		ASSERT_TRUE(WIFEXITED(run.status)) << c.recording << ": " << run.err;
		EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.recording << ": " << run.err;
		EXPECT_EQ(run.out, c.line) << c.recording << ": " << run.err;
		EXPECT_NE(run.err.find(first ? "save folder \"Zub\" made" : "save folder \"Zub\": \"career\" loaded"),
		          std::string::npos)
		    << c.recording << ": " << run.err;
		EXPECT_NE(run.err.find("save folder \"Zub\": \"career\" saved"), std::string::npos)
		    << c.recording << ": " << run.err;
		// The saved career holds the song's win (the tag's name checksum, as the structure bytes hold it).
		std::ifstream saved(saveFolder / "s000.d", std::ios::binary);
		const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
		const uint32_t win = Crc::NameChecksum("zubdemo_expert");
		EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(&win), sizeof win)), std::string::npos)
		    << c.recording;
		EXPECT_TRUE(fs::exists(saveFolder / "toc.dat")) << c.recording;
		EXPECT_FALSE(fs::exists(fs::path(m_home) / "data/Talvo/Tonalux III/Save")) << c.recording;
		first = false;
		// The song plays in our venue: its package loads whole (a missing file or a refused entry names it).
		EXPECT_EQ(run.err.find("z_club"), std::string::npos) << c.recording << ": " << run.err;
		// A hook script the content leaves out (the crowd's zone, mood and warning scripts, a hold's end) is no
		// news to the player: the run names none.
		EXPECT_EQ(run.err.find("no script"), std::string::npos) << c.recording << ": " << run.err;
		// The intro's cinematic camera is made and flies its path (a refused object or path says so).
		EXPECT_EQ(run.err.find("not created"), std::string::npos) << c.recording << ": " << run.err;
		EXPECT_EQ(run.err.find("CCam_"), std::string::npos) << c.recording << ": " << run.err;
		// Every frame of the song is presented, seen through the game's camera: as many as the per-frame script
		// counted, not only the loading screen's.
		EXPECT_TRUE(EveryPassPresented(run.err, 2001)) << c.recording;
	}
}

// A recording shorter than the song: once it is used up the song goes on with no input on the recording's frame
// clock, so the run reaches the results in a fixed number of frames and always with the same line: no note is
// played, the crowd holds at its floor through the song's opening, and the fourth miss after it (the thirteenth)
// empties the crowd, which fails the song there (well inside the 2600 frames allowed).
TEST_F(SongReplay, AShortRecordingEndsTheSongOnItsFrameClock)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	std::ifstream perfect(kSong / "perfect.rec", std::ios::binary);
	std::vector<char> frame(44);
	ASSERT_TRUE(perfect.read(frame.data(), static_cast<std::streamsize>(frame.size())));
	const std::string path = m_home + "/one.rec";
	std::ofstream(path, std::ios::binary).write(frame.data(), static_cast<std::streamsize>(frame.size()));

	const ChildRun run = RunZub("--headless --frames 2600 --replay " + path);
	ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
	EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
	EXPECT_EQ(run.out, "song result: score 0, notes hit 0 of 13, best streak 0, star power 0, crowd 0\n") << run.err;
	// The crowd falls through its zones to empty: the hooks of the falling crowd are left out silently too. Each is
	// named in the log file instead, once however often the song looks it up (every change of the crowd, every
	// hold's end).
	EXPECT_EQ(run.err.find("no script"), std::string::npos) << run.err;
	std::ifstream logFile(fs::path(m_home) / "cache/Zub/headless/Talvo/Tonalux III/TalvoLog.txt");
	std::vector<std::string> hooks;
	for (std::string line; std::getline(logFile, line);)
	{
		if (line.find("no script") != std::string::npos)
			hooks.push_back(line);
	}
	EXPECT_FALSE(hooks.empty());
	std::vector<std::string> once = hooks;
	std::sort(once.begin(), once.end());
	once.erase(std::unique(once.begin(), once.end()), once.end());
	EXPECT_EQ(once.size(), hooks.size()) << testing::PrintToString(hooks);
}

// A headless run that takes no picture builds, judges and presents its frames without drawing them, unless
// ZUB_DRAW_FRAMES asks for its first frames drawn: drawn or not, the frames decide the same. The first 200 frames of
// perfect.rec (3.3 s of song: its notes at 2, 2.5 and 3 s hit, 50 points each), then the song with no input until
// its misses empty the crowd and fail it (the twelfth), once with the loading's frames and the slice drawn (240
// passes) and once with nothing drawn: the same line. The slice is short, so the sanitizers go through the drawing of
// the venue, highway and HUD in seconds; their build runs the drawn slice alone (the run with nothing drawn is the
// optimised build's, and the other replays here go through the skipped frames under the sanitizers).
TEST_F(SongReplay, ADrawnSliceDecidesAsASkippedOne)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	constexpr size_t kFrameBytes = 44;
	constexpr size_t kSliceFrames = 200;
	std::ifstream perfect(kSong / "perfect.rec", std::ios::binary);
	std::vector<char> slice(kFrameBytes * kSliceFrames);
	ASSERT_TRUE(perfect.read(slice.data(), static_cast<std::streamsize>(slice.size())));
	const std::string path = m_home + "/slice.rec";
	std::ofstream(path, std::ios::binary).write(slice.data(), static_cast<std::streamsize>(slice.size()));

#if defined(ZUB_SANITIZE)
	const char* const drawnCounts[] = {"240"};
#else
	const char* const drawnCounts[] = {"240", "0"};
#endif
	for (const char* drawn : drawnCounts)
	{
		setenv("ZUB_DRAW_FRAMES", drawn, 1);
		const ChildRun run = RunZub("--headless --replay " + path);
		unsetenv("ZUB_DRAW_FRAMES");
		ASSERT_TRUE(WIFEXITED(run.status)) << drawn << ": " << run.err;
		EXPECT_EQ(WEXITSTATUS(run.status), 0) << drawn << ": " << run.err;
		EXPECT_EQ(run.out, "song result: score 150, notes hit 3 of 15, best streak 3, star power 0, crowd 0\n")
		    << "ZUB_DRAW_FRAMES=" << drawn << ": " << run.err;
	}
}

// Two processes play one match over the loopback: one hosts at a port the test takes from the system, the other
// searches there and joins; both wait for the synchronised launch and then play their own recording. Each prints its
// own player's line, the same as alone (the other machine's events only show on player 2): the host plays the first
// 200 frames of perfect.rec, the joining side a single frame of it. The program bounds every wait for the other
// machine itself; `timeout` is only the test's guard against a run that hangs anyway.
TEST_F(SongReplay, TwoProcessesPlayAMatchOverTheLoopback)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	constexpr size_t kFrameBytes = 44;
	std::ifstream perfect(kSong / "perfect.rec", std::ios::binary);
	std::vector<char> slice(kFrameBytes * 200);
	ASSERT_TRUE(perfect.read(slice.data(), static_cast<std::streamsize>(slice.size())));
	std::ofstream(m_home + "/slice.rec", std::ios::binary)
	    .write(slice.data(), static_cast<std::streamsize>(slice.size()));
	std::ofstream(m_home + "/one.rec", std::ios::binary).write(slice.data(), static_cast<std::streamsize>(kFrameBytes));

	const std::string port = FreeLoopbackPort();
	ASSERT_FALSE(port.empty());

	struct Side
	{
		const char* name;
		std::string arguments;
		const char* line;
		FILE* child = nullptr;
		ChildRun run;
	};
	Side sides[] = {
	    {"host",
	     "--replay '" + m_home + "/slice.rec' --host " + port,
	     "song result: score 150, notes hit 3 of 15, best streak 3, star power 0, crowd 0\n",
	     nullptr,
	     {}},
	    {"join",
	     "--replay '" + m_home + "/one.rec' --join " + port,
	     "song result: score 0, notes hit 0 of 13, best streak 0, star power 0, crowd 0\n",
	     nullptr,
	     {}},
	};
	for (Side& side : sides)
	{
		side.child = LoopbackMatch::StartSide(m_home + "/" + side.name, "", side.arguments);
		ASSERT_NE(side.child, nullptr) << side.name;
	}
	for (Side& side : sides)
		side.run = LoopbackMatch::FinishSide(side.child, m_home + "/" + side.name);
	for (const Side& side : sides)
	{
		ASSERT_TRUE(WIFEXITED(side.run.status)) << side.name << ": " << side.run.err;
		EXPECT_EQ(WEXITSTATUS(side.run.status), 0) << side.name << ": " << side.run.err;
		EXPECT_EQ(side.run.out, side.line) << side.name << ": " << side.run.err;
		// A normal match refuses none of the other machine's messages.
		EXPECT_EQ(side.run.err.find(" refused ("), std::string::npos) << side.name << ": " << side.run.err;
		// The wait for the other side (and for the service) presents the loading screen each pass, as the song's
		// frames are presented: it never spins through passes that show nothing.
		EXPECT_TRUE(EveryPassPresented(side.run.err, 200)) << side.name;
		// The venue's restart node, parsed in the connected game, finds our restart zones: nothing to say.
		EXPECT_EQ(side.run.err.find("restart node"), std::string::npos) << side.name << ": " << side.run.err;
	}
}

// One side of a match started by the test itself, so that it can be killed: its stdout goes to a file, its stderr
// comes through a pipe the test reads as it is written. `exec` leaves the program as the child the test holds.
class CMatchSide
{
public:
	// `variables`: "NAME=value ..." set for the program.
	CMatchSide(const std::string& home, const std::string& arguments, const std::string& variables = "")
	    : m_out(home + "/stdout.txt")
	{
		fs::create_directories(home);
		int pipeEnds[2];
		if (pipe2(pipeEnds, O_CLOEXEC) != 0)
			return;
		const std::string command = "cd '" + home + "' && exec env HOME='" + home + "' XDG_CONFIG_HOME='" + home +
		                            "/config' XDG_DATA_HOME='" + home + "/data' XDG_CACHE_HOME='" + home +
		                            "/cache' XDG_RUNTIME_DIR='" + home + "' SDL_AUDIODRIVER=dummy " + variables + " '" +
		                            ZUB_PROGRAM + "' --headless " + arguments + " >'" + m_out + "'";
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
		const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
		if (posix_spawn(&m_pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
			m_pid = -1;
		posix_spawn_file_actions_destroy(&actions);
		close(pipeEnds[1]);
		m_err = pipeEnds[0];
	}
	~CMatchSide()
	{
		if (m_pid > 0)
		{
			kill(m_pid, SIGKILL);
			waitpid(m_pid, nullptr, 0);
		}
		if (m_err >= 0)
			close(m_err);
	}
	CMatchSide(const CMatchSide&) = delete;
	CMatchSide& operator=(const CMatchSide&) = delete;

	bool Started() const { return m_pid > 0 && m_err >= 0; }
	// Reads stderr until it holds `text` (at `from` or after) or ends, at most `seconds` long; true when it came.
	bool WaitFor(const std::string& text, double seconds, size_t from = 0)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		while (m_errText.find(text, from) == std::string::npos)
		{
			const auto left =
			    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
			if (left <= 0 || !ReadSome(static_cast<int>(left)))
				return false;
		}
		return true;
	}
	// Stops the program where it is (SIGSTOP) and lets it go on (SIGCONT): the test holds a side still while it
	// acts on the other, so that a loaded machine cannot let that side play on to its end in the meantime.
	void Hold() { kill(m_pid, SIGSTOP); }
	void Release() { kill(m_pid, SIGCONT); }
	// Kills the program at once (as a crash or a pulled plug would end it).
	void Kill()
	{
		kill(m_pid, SIGKILL);
		waitpid(m_pid, nullptr, 0);
		m_pid = -1;
	}
	// Reads stderr to its end and takes the program's status, killing it when it runs past `seconds`.
	ChildRun Finish(double seconds)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		for (;;)
		{
			const auto left =
			    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
			if (left <= 0 || !ReadSome(static_cast<int>(left)))
				break;
		}
		ChildRun run;
		if (m_pid > 0)
		{
			if (std::chrono::steady_clock::now() >= end)
				kill(m_pid, SIGKILL);
			waitpid(m_pid, &run.status, 0);
			m_pid = -1;
		}
		std::ifstream in(m_out, std::ios::binary);
		run.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		run.err = m_errText;
		return run;
	}
	const std::string& ErrText() const { return m_errText; }

private:
	// False at the end of the stream or when nothing came within `milliseconds`.
	bool ReadSome(int milliseconds)
	{
		pollfd wait{m_err, POLLIN, 0};
		if (poll(&wait, 1, milliseconds) <= 0)
			return false;
		char buffer[4096];
		const ssize_t got = read(m_err, buffer, sizeof buffer);
		if (got <= 0)
			return false;
		m_errText.append(buffer, static_cast<size_t>(got));
		return true;
	}

	std::string m_out;
	pid_t m_pid = -1;
	int m_err = -1;
	std::string m_errText;
};

constexpr const char* kSongStarted = "--replay: the match's song started";

// The network time (ms, the clock both sides share) of the first frame of the side's song, from its line; -1 when
// the line did not come whole within a minute.
long long SongStartTime(CMatchSide& side)
{
	const std::string line = std::string(kSongStarted) + " at network time ";
	if (!side.WaitFor(line, 60.0))
		return -1;
	const size_t at = side.ErrText().find(line) + line.size();
	if (!side.WaitFor(" ms", 10.0, at))
		return -1;
	return std::strtoll(side.ErrText().c_str() + at, nullptr, 10);
}

// A side of a match killed once both songs play: the other side finds its connection refused at once, ends its song
// there with its results line, says why on stderr and ends with status 1; whichever side goes (the host: the joining
// side's server is gone; the joining side: the host drops its player). Both play the whole of perfect.rec, so both
// songs are still playing when one side goes. Before that, the two songs start together although one side's load is
// made 2 s slower (the side that is not killed; the test hook ZUB_LOAD_DELAY_MS): each side asks for the launch once
// its song has loaded, and both songs' first frames come at one time of the clock they share, within 0.1 s. They
// used to start as far apart as the loads took (the songs loaded after the launch).
TEST_F(SongReplay, AKilledSideOfAMatchEndsTheOthersSongCleanly)
{
	ZUB_OPTIMISED_BUILD_ONLY();
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	const std::string whole = "'" + (kSong / "perfect.rec").string() + "'";
	for (const bool killHost : {false, true})
	{
		SCOPED_TRACE(killHost ? "the host is killed" : "the joining side is killed");
		const std::string port = FreeLoopbackPort();
		ASSERT_FALSE(port.empty());
		const std::string home = m_home + (killHost ? "/host-killed" : "/join-killed");
		const std::string slow = "ZUB_LOAD_DELAY_MS=2000";
		CMatchSide host(home + "/host", "--replay " + whole + " --host " + port, killHost ? "" : slow);
		CMatchSide join(home + "/join", "--replay " + whole + " --join " + port, killHost ? slow : "");
		ASSERT_TRUE(host.Started());
		ASSERT_TRUE(join.Started());
		// Each side is held as soon as its song has started, so both are mid-song when one goes, however long the
		// test itself waits for a core.
		const long long hostStart = SongStartTime(host);
		ASSERT_GE(hostStart, 0) << host.ErrText();
		host.Hold();
		const long long joinStart = SongStartTime(join);
		ASSERT_GE(joinStart, 0) << join.ErrText();
		join.Hold();
		EXPECT_LE(std::llabs(hostStart - joinStart), 100)
		    << "host " << hostStart << " ms, joining side " << joinStart << " ms";
		CMatchSide& victim = killHost ? host : join;
		CMatchSide& survivor = killHost ? join : host;
		victim.Kill();
		survivor.Release();
		const ChildRun run = survivor.Finish(60.0);
		ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
		EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
		EXPECT_EQ(run.out.rfind("song result: score ", 0), 0u) << run.out << run.err;
		EXPECT_NE(run.err.find("the other machine of the match went mid-song"), std::string::npos) << run.err;
	}
}

// Two sides that join one host at once: the match has one place left, so one of them is refused by the host (the
// match is full) and ends with a line and status 1 at once, not at the end of its wait; the other plays the match
// with the host. The joining sides play the first 200 frames of perfect.rec and the host its first 500 (its song
// fails at note 31, 11 of them hit), so the joining side that plays ends its song (and leaves the match) while the
// host still plays.
TEST_F(SongReplay, ASecondJoinToAMatchIsRefusedWithALine)
{
	ZUB_OPTIMISED_BUILD_ONLY();
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	std::ifstream perfect(kSong / "perfect.rec", std::ios::binary);
	std::vector<char> longer(44 * 500);
	ASSERT_TRUE(perfect.read(longer.data(), static_cast<std::streamsize>(longer.size())));
	std::ofstream(m_home + "/longer.rec", std::ios::binary)
	    .write(longer.data(), static_cast<std::streamsize>(longer.size()));
	std::ofstream(m_home + "/slice.rec", std::ios::binary).write(longer.data(), static_cast<std::streamsize>(44 * 200));
	const std::string port = FreeLoopbackPort();
	ASSERT_FALSE(port.empty());
	const std::string part = "'" + m_home + "/slice.rec'";
	CMatchSide host(m_home + "/host", "--replay '" + m_home + "/longer.rec' --host " + port);
	CMatchSide first(m_home + "/first", "--replay " + part + " --join " + port);
	CMatchSide second(m_home + "/second", "--replay " + part + " --join " + port);
	int refused = 0;
	for (CMatchSide* side : {&first, &second, &host})
	{
		const ChildRun run = side->Finish(90.0);
		ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
		if (side != &host && WEXITSTATUS(run.status) == 1 &&
		    run.err.find("the match's host refused this side's join") != std::string::npos)
		{
			++refused;
			EXPECT_EQ(run.out, "") << run.err;
			continue;
		}
		EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
		EXPECT_EQ(run.out, side == &host ? "song result: score 774, notes hit 11 of 31, best streak 11, star power 0, "
		                                   "crowd 0\n"
		                                 : "song result: score 150, notes hit 3 of 15, best streak 3, star power 0, "
		                                   "crowd 0\n")
		    << run.err;
	}
	EXPECT_EQ(refused, 1);
}

// A capture run's replay waits at its results for the pictures still to take; a picture at a song time the song
// never reaches is given up when the song ends, so the run still ends there, with its line once and status 0.
TEST_F(SongReplay, ACaptureRunGivesUpASongTimePastTheSongsEnd)
{
	ZUB_OPTIMISED_BUILD_ONLY();
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	setenv("ZUB_CAPTURE_FRAMES", "past_end@s1000", 1);
	setenv("ZUB_CAPTURE_DRAW_AHEAD", "1", 1);
	const ChildRun run = RunZub("--headless --replay '" + (kSong / "perfect.rec").string() + "'");
	unsetenv("ZUB_CAPTURE_FRAMES");
	unsetenv("ZUB_CAPTURE_DRAW_AHEAD");
	ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
	EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
	EXPECT_EQ(run.out, "song result: score 9654, notes hit 55 of 55, best streak 55, star power 75, crowd 100\n")
	    << run.err;
	EXPECT_NE(run.err.find("frame capture: past_end not taken: the song ended at frame "), std::string::npos)
	    << run.err;
}

// The package of scripts is sound but its song script file is refused: the game boots without it and the song
// could never start, so the replay ends at the first of its scripts the run asks for, with a line naming that script
// and the file, and status 1, instead of running on.
TEST_F(SongReplay, ASongThatCannotStartEndsTheReplay)
{
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	// An install of its own: the program, its library and a copy of the data.
	const fs::path built = fs::path(ZUB_PROGRAM).parent_path();
	const fs::path install = fs::path(m_home) / "install";
	fs::create_directories(install);
	fs::copy_file(ZUB_PROGRAM, install / "Zub");
	fs::copy_file(built / "libwyt.so", install / "libwyt.so");
	fs::copy(built / "data", install / "data", fs::copy_options::recursive);

	// Every language's copy of the split package: the song script's entry gets an end offset past its data, which
	// the script loader refuses; the package's table stays as it was.
	const uint32_t song = Crc::GenerateChecksumValue("scripts\\game\\song.qb");
	const auto word = [](const std::vector<char>& bytes, size_t at)
	{
		uint32_t value = 0;
		for (size_t i = 0; i < 4; ++i)
			value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
		return value;
	};
	int broken = 0;
	for (const fs::directory_entry& entry : fs::directory_iterator(install / "data/pak"))
	{
		const std::string name = entry.path().filename().string();
		if (name.rfind("qb", 0) != 0 || entry.path().extension() != ".xen" || name.find(".pak.") == std::string::npos)
			continue;
		std::ifstream tableFile(entry.path(), std::ios::binary);
		const std::vector<char> table((std::istreambuf_iterator<char>(tableFile)), std::istreambuf_iterator<char>());
		fs::path bodyPath = entry.path();
		bodyPath.replace_filename(name.substr(0, name.find(".pak.")) + ".pab.xen");
		std::fstream body(bodyPath, std::ios::binary | std::ios::in | std::ios::out);
		ASSERT_TRUE(body) << bodyPath;
		const uint32_t headerSize = word(table, 4); // the first entry's data offset
		for (size_t at = 0; at + 32 <= table.size() && word(table, at) != Crc::GenerateChecksumValue(".last"); at += 32)
		{
			if (word(table, at + 16) != song)
				continue;
			body.seekp(static_cast<std::streamoff>(at + word(table, at + 4) - headerSize + 4));
			body.write("\xff\xff\xff\xff", 4);
			++broken;
		}
	}
	ASSERT_GT(broken, 0) << "no package holds the song script";

	const ChildRun run = CZubHome::RunZub("--headless --replay '" + (kSong / "perfect.rec").string() + "'", {}, true,
	                                      (install / "Zub").string());
	ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
	EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
	EXPECT_NE(run.err.find("Zub: the game data's script \"zub_song_start\" (0x2FBF53B8) is missing: its script file "
	                       "scripts\\game\\song.qb was refused"),
	          std::string::npos)
	    << run.err;
	EXPECT_EQ(run.out, "");
}

// The stack lines the program logs after a count that met an allocation (" #N FILE 0xADDRESS"), each followed by the
// functions addr2line finds at the address: how a failing count names what allocated.
std::string NamedAllocationStack(const std::string& err)
{
	std::string named;
	size_t start = 0;
	for (size_t end = err.find('\n'); end != std::string::npos; start = end + 1, end = err.find('\n', start))
	{
		const std::string line = err.substr(start, end - start);
		const size_t at = line.find(" #");
		char file[4096] = {};
		unsigned long long address = 0;
		if (at == std::string::npos || std::sscanf(line.c_str() + at, " #%*u %4095s 0x%llx", file, &address) != 2)
			continue;
		named += line + "\n";
		char command[4200];
		std::snprintf(command, sizeof command, "addr2line -f -C -i -e '%s' 0x%llx 2>/dev/null", file, address);
		if (FILE* pipe = popen(command, "r"); pipe != nullptr)
		{
			char text[512];
			while (std::fgets(text, sizeof text, pipe) != nullptr)
				named += std::string("      ") + text;
			pclose(pipe);
		}
	}
	return named;
}

// Neither half of a frame allocates from the heap once the song plays: the update half (the tasks: scripts, the
// highway's gems and fretbars, the light show) and the build half (the world build, the scene update, the hand-over
// and the submit of the node lists). 100 frames in the middle of the perfect replay, counted on the main thread,
// which runs both, add up to no allocation in either (else the first allocation's stack is shown, its functions
// named). The replay is still scored as before.
//
// A replay plays the same however fast the machine runs it: its frames are 1/60 s each, so its song starts and its
// guitarist steps to his mic and back on the same frames on a busy machine as on an idle one. Its load is made 1 s
// slower here (the test hook ZUB_LOAD_DELAY_MS): 61 frames of the replay's clock, so the run is the unslowed one 61
// frames later. On the machine's clock that second took hundreds of fast headless frames (more on an idle machine than
// on a busy one), and the guitarist's step back, 0.8 s of the machine's time after his step up, fell on a frame
// between 950 and past the song's end: the counted frames then met its wait's allocation on a busy machine only.
TEST_F(SongReplay, BothHalvesOfASteadySongFrameAllocateNothing)
{
	ZUB_OPTIMISED_BUILD_ONLY();
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	// Frames 1261-1360 of the run: about 20 s into the song, which starts near frame 93 (32 unslowed) and ends at
	// frame 2253; the guitarist's step to his mic and back ends near frame 1083.
	setenv("ZUB_COUNT_BUILD_ALLOCATIONS", "1261,100", 1);
	setenv("ZUB_LOAD_DELAY_MS", "1000", 1);
	const ChildRun run = RunZub("--headless --replay '" + (kSong / "perfect.rec").string() + "'");
	unsetenv("ZUB_COUNT_BUILD_ALLOCATIONS");
	unsetenv("ZUB_LOAD_DELAY_MS");
	ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
	EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
	EXPECT_EQ(run.out, "song result: score 9654, notes hit 55 of 55, best streak 55, star power 75, crowd 100\n")
	    << run.err;
	EXPECT_NE(run.err.find("build-half heap allocations in frames 1261-1360: 0\n"), std::string::npos)
	    << run.err << NamedAllocationStack(run.err);
	EXPECT_NE(run.err.find("update-half heap allocations in frames 1261-1360: 0\n"), std::string::npos)
	    << run.err << NamedAllocationStack(run.err);
	// The run ends a few frames after the song (once the career is saved): 2261 frames, some more while a busy
	// machine writes the save, never the hundreds more of a load timed on the machine's clock.
	unsigned presented = 0;
	const size_t exit = run.err.find("exit 0 after ");
	ASSERT_NE(exit, std::string::npos) << run.err;
	ASSERT_EQ(std::sscanf(run.err.c_str() + exit, "exit 0 after %u presented frames", &presented), 1) << run.err;
	EXPECT_GE(presented, 2261u) << run.err;
	EXPECT_LT(presented, 2261u + 60u) << run.err;
}

TEST_F(SongReplay, ABadRecordingIsRefusedBeforeAnythingStarts)
{
	const auto write = [this](const char* name, const std::vector<uint8_t>& bytes)
	{
		const std::string path = m_home + "/" + name;
		std::ofstream(path, std::ios::binary)
		    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		return path;
	};
	// One frame of 44 bytes whose frame time is `seconds`.
	const auto frame = [](float seconds)
	{
		std::vector<uint8_t> bytes(44, 0);
		std::memcpy(bytes.data(), &seconds, sizeof(seconds));
		return bytes;
	};
	const std::string big = m_home + "/big.rec";
	std::filesystem::resize_file(write("big.rec", {}), (4u << 20) + 44);
	fs::create_directories(m_home + "/folder.rec");
	const std::string fifo = m_home + "/fifo.rec"; // nothing ever writes to it: opening it to read would wait
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	struct Case
	{
		std::string arguments;
		int status;
		const char* message;
	};
	const Case cases[] = {
	    {"--headless --replay", 2, "Zub: --replay needs the file of a recording"},
	    {"--headless --replay " + m_home + "/none.rec", 1, "no such recording file"},
	    {"--headless --replay " + m_home + "/folder.rec", 1, "folder.rec: is a directory, not a recording file"},
	    {"--headless --replay " + fifo, 1, "fifo.rec: is a FIFO, not a recording file"},
	    {"--headless --replay " + big, 1, "larger than a recording may be"},
	    {"--headless --replay " + write("empty.rec", {}), 1, "no whole number of 44-byte frames"},
	    {"--headless --replay " + write("short.rec", std::vector<uint8_t>(43, 0)), 1, "no whole number"},
	    {"--headless --replay " + write("zero.rec", frame(0.0f)), 1, "frame 0 of the recording lasts 0 seconds"},
	    {"--headless --replay " + write("nan.rec", frame(std::nanf(""))), 1, "frame 0 of the recording lasts nan"},
	    {"--headless --replay " + write("long.rec", frame(1.0f)), 1, "lasts 1 seconds"},
	};
	for (const Case& c : cases)
	{
		const ChildRun run = RunZub(c.arguments);
		ASSERT_TRUE(WIFEXITED(run.status)) << c.arguments << ": " << run.err;
		EXPECT_EQ(WEXITSTATUS(run.status), c.status) << c.arguments << ": " << run.err;
		EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
		EXPECT_EQ(run.out, "") << c.arguments;
		// Refused before the platform library started: no run was logged.
		EXPECT_FALSE(fs::exists(m_home + "/cache/Zub")) << c.arguments;
	}
}

// The same match found through our online service: the test starts zub-online on a loopback port of the system's
// choice over a store of its own; the host signs in, hosts its game at a free port and advertises it; the other side
// signs in, finds it by matchmaking and joins it (each account is made at its first sign-in). Both print their own
// player's line; the test ends the service. The program bounds every wait for the other machine and the service
// itself; `timeout` only guards against a run that hangs anyway.
TEST_F(SongReplay, TwoProcessesFindEachOtherThroughTheOnlineService)
{
	ZUB_OPTIMISED_BUILD_ONLY();
	if (!CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	constexpr size_t kFrameBytes = 44;
	std::ifstream perfect(kSong / "perfect.rec", std::ios::binary);
	std::vector<char> slice(kFrameBytes * 200);
	ASSERT_TRUE(perfect.read(slice.data(), static_cast<std::streamsize>(slice.size())));
	std::ofstream(m_home + "/slice.rec", std::ios::binary)
	    .write(slice.data(), static_cast<std::streamsize>(slice.size()));
	std::ofstream(m_home + "/one.rec", std::ios::binary).write(slice.data(), static_cast<std::streamsize>(kFrameBytes));

	// The service: its shell's process id first (the shell becomes `timeout`, which passes a SIGTERM on), then the
	// line with the port it listens on.
	const std::string service = "echo $$; exec timeout -k 5 120 '" + std::string(ZUB_ONLINE_PROGRAM) +
	                            "' --store 'sqlite:" + m_home + "/online.db' --port 0 --hash-rounds 1000 2>'" + m_home +
	                            "/online_stderr.txt'";
	FILE* online = popen(service.c_str(), "r");
	ASSERT_NE(online, nullptr);
	char line[256] = {};
	const pid_t servicePid = std::fgets(line, sizeof line, online) != nullptr ? std::atoi(line) : 0;
	const char* listening = std::fgets(line, sizeof line, online);
	const char* colon = listening != nullptr ? std::strrchr(line, ':') : nullptr;
	const std::string onlinePort = colon != nullptr ? std::to_string(std::atoi(colon + 1)) : "";
	if (servicePid <= 0 || onlinePort.empty() || onlinePort == "0")
	{
		if (servicePid > 0)
			kill(servicePid, SIGTERM);
		pclose(online);
		FAIL() << "zub-online did not start: " << line;
	}

	const std::string gamePort = FreeLoopbackPort();
	ASSERT_FALSE(gamePort.empty());

	struct Side
	{
		const char* name;
		std::string arguments;
		const char* line;
		FILE* child = nullptr;
		ChildRun run;
	};
	Side sides[] = {
	    {"host",
	     "--replay '" + m_home + "/slice.rec' --host " + gamePort + " --online hostplayer@127.0.0.1:" + onlinePort,
	     "song result: score 150, notes hit 3 of 15, best streak 3, star power 0, crowd 0\n",
	     nullptr,
	     {}},
	    {"join",
	     "--replay '" + m_home + "/one.rec' --online guestplayer@127.0.0.1:" + onlinePort,
	     "song result: score 0, notes hit 0 of 13, best streak 0, star power 0, crowd 0\n",
	     nullptr,
	     {}},
	};
	for (Side& side : sides)
	{
		side.child = LoopbackMatch::StartSide(m_home + "/" + side.name, "ZUB_ONLINE_PASSWORD=secret1", side.arguments);
		ASSERT_NE(side.child, nullptr) << side.name;
	}
	for (Side& side : sides)
		side.run = LoopbackMatch::FinishSide(side.child, m_home + "/" + side.name);
	// Each side posted its score at the song's end: the demo song's leaderboard (the service's first board) holds
	// both, read back by the host's account.
	{
		using namespace Host::Online;
		const COnlineClient client(0x7f000001, static_cast<uint16_t>(std::atoi(onlinePort.c_str())));
		std::string error;
		SRequest login;
		login.op = Op::Login;
		login.name = "hostplayer";
		login.password = "secret1";
		const std::optional<SResponse> signedIn = client.Call(login, error);
		EXPECT_TRUE(signedIn && signedIn->result == kResultOk) << error;
		SRequest read;
		read.op = Op::ReadLeaderboard;
		read.ticket = signedIn ? signedIn->ticket : std::string();
		read.board = 1;
		read.count = kMaxBoardRows;
		const std::optional<SResponse> board = client.Call(read, error);
		std::vector<std::pair<std::string, int64_t>> rows;
		for (const SBoardRow& row : board ? board->rows : std::vector<SBoardRow>())
			rows.emplace_back(row.name, row.score);
		EXPECT_EQ(rows, (std::vector<std::pair<std::string, int64_t>>{{"hostplayer", 150}, {"guestplayer", 0}}))
		    << error;
		// The match ended, and its session with it: a search (its own player's, as the next run's) finds nothing.
		SRequest guestLogin = login;
		guestLogin.name = "guestplayer";
		const std::optional<SResponse> guest = client.Call(guestLogin, error);
		EXPECT_TRUE(guest && guest->result == kResultOk) << error;
		SRequest find;
		find.op = Op::FindSessions;
		find.ticket = guest ? guest->ticket : std::string();
		const std::optional<SResponse> found = client.Call(find, error);
		EXPECT_TRUE(found && found->result == kResultOk) << error;
		EXPECT_TRUE(found && found->sessions.empty()) << "a finished match is still offered";
	}
	kill(servicePid, SIGTERM);
	std::string serviceOut;
	for (size_t read; (read = std::fread(line, 1, sizeof line, online)) > 0;)
		serviceOut.append(line, read);
	pclose(online);
	EXPECT_EQ(serviceOut, "zub-online: stopped\n");
	for (const Side& side : sides)
	{
		ASSERT_TRUE(WIFEXITED(side.run.status)) << side.name << ": " << side.run.err;
		EXPECT_EQ(WEXITSTATUS(side.run.status), 0) << side.name << ": " << side.run.err;
		EXPECT_EQ(side.run.out, side.line) << side.name << ": " << side.run.err;
		// A normal match refuses none of the other machine's messages.
		EXPECT_EQ(side.run.err.find(" refused ("), std::string::npos) << side.name << ": " << side.run.err;
		// The wait for the other side (and for the service) presents the loading screen each pass, as the song's
		// frames are presented: it never spins through passes that show nothing.
		EXPECT_TRUE(EveryPassPresented(side.run.err, 200)) << side.name;
	}
}

} // namespace SongReplayTests
