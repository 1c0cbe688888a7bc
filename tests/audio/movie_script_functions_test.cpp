// The movie script functions: their argument errors, scripts waiting on movies through the player, and our logo
// movie's script over the loading screen the engine's start puts up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/movie_player.h"
#include "audio/movie_script_functions.h"
#include "host/video_recording.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/platform/loading_screen.h"
#include "render/platform/texture.h"
#include "render_device_fixture.h"
#include "spawn_test_util.h"

namespace MovieScriptFunctionsTests
{

using Movie::CMovieScriptFunctions;
using Script::EUpdateResult;
using ScriptTest::Name;

// A movie of `frames` frames, one due at every pump.
class CFakeMovie final : public Movie::IMovie
{
public:
	explicit CFakeMovie(uint32_t frames)
	{
		// The chroma planes are half the picture's size in each direction. No test here looks at
		// the pixels, so the planes themselves stay empty.
		m_info.width = 4;
		m_info.height = 4;
		m_info.chromaWidth = 2;
		m_info.chromaHeight = 2;
		m_info.framesPerSecond = 30.0;
		m_info.frameCount = frames;
	}
	const Host::SMovieInfo& GetInfo() const override { return m_info; }
	uint32_t GetFrameCount() const override { return m_info.frameCount; }
	uint32_t GetCurrentFrame() const override { return m_frame; }
	// Answering that there is nothing to wait for makes a frame due at each pump, so these tests
	// count pumps instead of milliseconds.
	bool Wait() override { return false; }
	bool DoFrame() override { return true; }
	// Frames count from 1 and wrap after the last: a movie of five goes 1, 2, 3, 4, 5, 1.
	void NextFrame() override { m_frame = m_frame >= m_info.frameCount ? 1 : m_frame + 1; }
	bool GoTo(uint32_t frame) override
	{
		m_frame = frame;
		return true;
	}
	void Pause(bool) override {}
	const Host::SMoviePlanes& GetPlanes() const override { return m_planes; }
	const std::vector<float>& GetAudio() const override { return m_audio; }
	const std::string& GetErrorText() const override { return m_error; }

private:
	Host::SMovieInfo m_info;
	uint32_t m_frame = 1;
	Host::SMoviePlanes m_planes;
	std::vector<float> m_audio;
	std::string m_error;
};

class CFakeOpener final : public Movie::IMovieOpener
{
public:
	std::unique_ptr<Movie::IMovie> Open(const Movie::SMovieSource&, Movie::IMovieClock&, std::string&) override
	{
		// Any source opens, whatever its path or bytes. The frame count is read at this moment, so
		// a test that wants another length must set frames before the movie is opened.
		return std::make_unique<CFakeMovie>(frames);
	}
	uint32_t frames = 5;
};

class CFakeClock final : public Movie::IMovieClock
{
public:
	uint64_t GetTimeMs() override { return timeMs; }
	// Only the logo test moves this. Elsewhere it stays at 0, which does no harm because the fake
	// movie never waits for the clock.
	uint64_t timeMs = 0;
};

// Movie files by path, for movie buffers.
class CFakeFiles final : public Movie::IMovieFiles, public Movie::IMovieFileSizes
{
public:
	bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) override
	{
		const auto found = files.find(path);
		if (found == files.end())
			return false;
		bytes = found->second;
		return true;
	}
	void SetFileCachePaused(bool) override {}
	std::string GetInstallPath() override { return ""; }
	// Answers from the same map as ReadWholeFile, so a buffer sized from this number fits the
	// bytes that are loaded into it later.
	std::optional<uint32_t> GetFileSize(const std::string& path) override
	{
		const auto found = files.find(path);
		if (found == files.end())
			return std::nullopt;
		return static_cast<uint32_t>(found->second.size());
	}
	std::map<std::string, std::vector<uint8_t>> files;
};

class MovieScriptFunctions : public testing::Test
{
protected:
	MovieScriptFunctions()
	{
		// Registered with the family as owner, so that RemoveOwner can withdraw the whole set at
		// once. The loop after it enters each name in the script table under the index the
		// registry gave it, which lets script text call the functions.
		EXPECT_TRUE(world.registry.AddScriptFunctions(CMovieScriptFunctions::Rows(), *family));
		for (const Script::SFunctionRow& row : CMovieScriptFunctions::Rows())
			world.table.AddScriptFunction(Name(row.name), *world.registry.Functions().FindIndex(Name(row.name)));
	}
	// Runs before the members are destroyed, so the functions are withdrawn while the family they
	// belong to still exists.
	~MovieScriptFunctions() override { world.registry.RemoveOwner(family.get()); }

	// One frame of the program: the pump, then the service step.
	void Frame()
	{
		player.Update();
		player.Service();
	}
	// A script running `body`, updated once.
	std::unique_ptr<Script::CScript> Run(const std::string& body)
	{
		// The body is followed by a line that prints the tag "done", so that line appears only
		// once the script has got past whatever the body waits for.
		world.Load("script main\n " + body + "\n PrintStruct tag=done\nendscript\n");
		auto script = std::make_unique<Script::CScript>();
		EXPECT_TRUE(script->SetScript(Name("main"), nullptr, nullptr));
		// A single update: a body that does not wait has finished when Run returns, and one that
		// waits is left suspended for the test to update again.
		script->Update();
		return script;
	}
	// Expects exactly one printed line. It therefore suits bodies that print nothing themselves,
	// and a test that runs a second script has to clear the lines in between.
	static bool Done() { return SpawnTest::CSpawnWorld::Lines().size() == 1; }
	// Starts a movie in slot 0 without waiting and runs it to its first frame.
	void StartMovie(const char* flags = "")
	{
		Script::CStruct params;
		params.AddInteger(Name("textureslot"), 0);
		params.AddString(Name("movie"), "logo");
		// The flags are looked up as parts of one string, so "no_looping no_hold" sets both and
		// the empty default sets neither.
		for (const char* flag : {"no_looping", "no_hold"})
			if (std::string(flags).find(flag) != std::string::npos)
				params.AddChecksum(0, Name(flag));
		ASSERT_TRUE(player.PlayMovie(params));
		// The first Frame opens the movie and makes it Playing; the second decodes frame 1, which
		// leaves the frame number at 2.
		Frame();
		Frame();
		ASSERT_TRUE(player.IsMoviePlaying(0));
	}

	// The order of the members is the order of use: the player is handed the opener, clock and
	// files, and the family is handed the player. Destruction runs the other way, so nothing loses
	// a service it still holds.
	SpawnTest::CSpawnWorld world;
	CFakeOpener opener;
	CFakeClock clock;
	CFakeFiles files;
	Movie::CMoviePlayer player{{.clock = clock, .opener = opener, .files = files}};
	std::unique_ptr<CMovieScriptFunctions> family = std::make_unique<CMovieScriptFunctions>(
	    Movie::SMovieScriptServices{.player = player, .sizes = files, .installPath = ""});
};

using Member = bool (CMovieScriptFunctions::*)(Script::CStruct*, Script::CScript*);

struct SArgumentCase
{
	const char* title;
	// The functions are called directly as members, without script text, so that their own return
	// value and the wait they set can be checked.
	Member function;
	std::function<void(Script::CStruct&)> fill;
};

void Slot(Script::CStruct& params, int slot) { params.AddInteger(Name("textureslot"), slot); }

// A refused call must leave no trace: no wait on the script, no busy slot, no buffer. The loop at
// the end expects the request numbers in order from 0, which is stricter than asking for a free
// entry, since a request left behind by any row would shift them.
TEST_F(MovieScriptFunctions, ArgumentErrorsAnswerFalseAndQueueNothing)
{
	// Each row leaves out or spoils one argument and supplies the others it needs, so the refusal
	// can be traced to that argument. Slots 4 and -1 lie just outside the range of 0 to 3.
	const SArgumentCase cases[] = {
	    {"PlayMovie without textureslot", &CMovieScriptFunctions::PlayMovie,
	     [](Script::CStruct& p) { p.AddString(Name("movie"), "logo"); }},
	    {"PlayMovie without movie", &CMovieScriptFunctions::PlayMovie, [](Script::CStruct& p) { Slot(p, 0); }},
	    {"PlayMovie with slot 4", &CMovieScriptFunctions::PlayMovie,
	     [](Script::CStruct& p)
	     {
		     Slot(p, 4);
		     p.AddString(Name("movie"), "logo");
	     }},
	    {"KillMovie without textureslot", &CMovieScriptFunctions::KillMovie, [](Script::CStruct&) {}},
	    {"KillMovie with slot -1", &CMovieScriptFunctions::KillMovie, [](Script::CStruct& p) { Slot(p, -1); }},
	    {"SeekMovie without frame", &CMovieScriptFunctions::SeekMovie, [](Script::CStruct& p) { Slot(p, 0); }},
	    {"SeekMovie without textureslot", &CMovieScriptFunctions::SeekMovie,
	     [](Script::CStruct& p) { p.AddInteger(Name("frame"), 3); }},
	    {"StartPreLoadedMovie", &CMovieScriptFunctions::StartPreLoadedMovie, [](Script::CStruct&) {}},
	    {"IsMoviePreLoaded", &CMovieScriptFunctions::IsMoviePreLoaded, [](Script::CStruct&) {}},
	    {"PauseMovie", &CMovieScriptFunctions::PauseMovie, [](Script::CStruct&) {}},
	    {"ResumeMovie", &CMovieScriptFunctions::ResumeMovie, [](Script::CStruct&) {}},
	    {"StopLoopingAndFinishMovie", &CMovieScriptFunctions::StopLoopingAndFinishMovie, [](Script::CStruct&) {}},
	    {"IsMoviePlaying", &CMovieScriptFunctions::IsMoviePlaying, [](Script::CStruct&) {}},
	    {"GetMovieFrame", &CMovieScriptFunctions::GetMovieFrame, [](Script::CStruct&) {}},
	    {"WaitForMovieLoop", &CMovieScriptFunctions::WaitForMovieLoop, [](Script::CStruct&) {}},
	    {"AdjustTextureMovieSprite without width", &CMovieScriptFunctions::AdjustTextureMovieSprite,
	     [](Script::CStruct& p)
	     {
		     Slot(p, 0);
		     // These are the other keys the call needs; only width is left out, so the row fails
		     // for that reason alone.
		     for (const char* key : {"z_priority", "height", "base_x", "base_y"})
			     p.AddFloat(Name(key), 1.0f);
	     }},
	    {"AllocateMovieBuffer without buffer_slot", &CMovieScriptFunctions::AllocateMovieBuffer,
	     [](Script::CStruct& p) { p.AddInteger(Name("size"), 16); }},
	    {"AllocateMovieBuffer without movie or size", &CMovieScriptFunctions::AllocateMovieBuffer,
	     [](Script::CStruct& p) { p.AddInteger(Name("buffer_slot"), 0); }},
	    {"AllocateMovieBuffer for a movie with no file", &CMovieScriptFunctions::AllocateMovieBuffer,
	     [](Script::CStruct& p)
	     {
		     p.AddInteger(Name("buffer_slot"), 0);
		     // The fake files are empty in this test, so GetFileSize has no answer and there is no
		     // size to allocate.
		     p.AddString(Name("movie"), "missing");
	     }},
	    {"AllocateMovieBuffer with buffer 8", &CMovieScriptFunctions::AllocateMovieBuffer,
	     [](Script::CStruct& p)
	     {
		     p.AddInteger(Name("buffer_slot"), 8);
		     p.AddInteger(Name("size"), 16);
	     }},
	    {"FreeMovieBuffer", &CMovieScriptFunctions::FreeMovieBuffer, [](Script::CStruct&) {}},
	    {"HasMovieBuffer", &CMovieScriptFunctions::HasMovieBuffer, [](Script::CStruct&) {}},
	    {"LoadMovieIntoBuffer without movie", &CMovieScriptFunctions::LoadMovieIntoBuffer,
	     [](Script::CStruct& p) { p.AddInteger(Name("buffer_slot"), 0); }},
	    {"PlayMovieFromBuffer of a movie no buffer holds", &CMovieScriptFunctions::PlayMovieFromBuffer,
	     [](Script::CStruct& p)
	     {
		     Slot(p, 0);
		     p.AddString(Name("movie"), "logo");
	     }},
	    {"IsMovieInBuffer without movie", &CMovieScriptFunctions::IsMovieInBuffer, [](Script::CStruct&) {}},
	};
	for (const SArgumentCase& row : cases)
	{
		SCOPED_TRACE(row.title);
		Script::CStruct params;
		row.fill(params);
		Script::CScript script;
		EXPECT_FALSE(((*family).*row.function)(&params, &script));
		// A script that was refused and still made to wait would never wake, because nothing was
		// started that could signal it.
		EXPECT_EQ(script.GetWait().GetKind(), Script::EWaitKind::None);
		EXPECT_TRUE(player.AreAllMoviesIdle());
		EXPECT_FALSE(player.HasMovieBuffer(0));
	}
	// Nothing was queued: all eight requests are free.
	for (int request = 0; request < Movie::kRequestCount; ++request)
		EXPECT_EQ(player.QueueMovieRequest(Movie::RequestType::Started, 0), request);
}

TEST_F(MovieScriptFunctions, PlayMovieWaitsUntilTheMovieStarted)
{
	const auto script = Run("PlayMovie textureslot=1 movie=\"logo\"");
	EXPECT_FALSE(Done());
	player.Update(); // opened
	// The movie is open but has no textures yet, so the start is not reported. That happens in
	// Service, and the script notices at its own next update.
	EXPECT_EQ(script->Update(), EUpdateResult::Waiting);
	player.Service(); // frame textures made: playing, and the start reported
	EXPECT_EQ(script->Update(), EUpdateResult::Finished);
	EXPECT_TRUE(Done());
	EXPECT_TRUE(player.IsMoviePlaying(1));
}

TEST_F(MovieScriptFunctions, PlayMovieWithNowaitGoesOnAtOnce)
{
	const auto script = Run("PlayMovie textureslot=1 movie=\"logo\" nowait");
	// Finished within the one update made by Run, before the player was pumped at all; the slot
	// has therefore got no further than OpenRequested.
	EXPECT_TRUE(Done());
	EXPECT_EQ(player.GetSlot(1).state, Movie::SlotState::OpenRequested);
}

TEST_F(MovieScriptFunctions, KillMovieReleasesItsScriptAtOnce)
{
	StartMovie();
	const auto script = Run("KillMovie textureslot=0");
	EXPECT_FALSE(Done());
	// No pump runs between the two updates. KillMovie signals its waiters itself, so the script
	// loses one update and does not wait for the slot to close.
	EXPECT_EQ(script->Update(), EUpdateResult::Finished);
	Frame();
	Frame();
	EXPECT_TRUE(player.AreAllMoviesIdle());
}

TEST_F(MovieScriptFunctions, WithEveryRequestTakenKillMovieKillsWithoutWaiting)
{
	StartMovie();
	// Fills the table with requests on slot 3, where no movie runs and nothing will signal them,
	// so the entries stay taken.
	for (int request = 0; request < Movie::kRequestCount; ++request)
		ASSERT_GE(player.QueueMovieRequest(Movie::RequestType::SeekDone, 3), 0);
	// Without a free entry there is nothing that could wake the script. It has to go on at once,
	// but the kill itself must still be carried out.
	const auto script = Run("KillMovie textureslot=0");
	EXPECT_TRUE(Done());
	EXPECT_EQ(player.GetSlot(0).state, Movie::SlotState::StopRequested);
}

// A script killed while it waits gives its request back: more killed waiters than the table has entries leave the
// next script waiting as the first did, and the table whole.
TEST_F(MovieScriptFunctions, AKilledWaiterGivesItsRequestBack)
{
	// Runs one time more than the table has entries. If a destroyed script kept its entry, the
	// last pass would find the table full and its script would not wait. No pump runs here, so the
	// requests are not freed by a movie that starts.
	for (int waiter = 0; waiter <= Movie::kRequestCount; ++waiter)
	{
		SCOPED_TRACE(waiter);
		auto script = Run("PlayMovie textureslot=1 movie=\"logo\"");
		// The kind shows that the script waits on a handler of the family, which is what lets its
		// destruction reach the request.
		EXPECT_EQ(script->GetWait().GetKind(), Script::EWaitKind::Handler);
		script.reset();
	}
	for (int request = 0; request < Movie::kRequestCount; ++request)
		EXPECT_GE(player.QueueMovieRequest(Movie::RequestType::SeekDone, 3), 0);
}

TEST_F(MovieScriptFunctions, AScriptWaitingForAllMoviesGoesOnWhenTheSlotsAreIdle)
{
	// Set before StartMovie, because the opener reads the count when the movie is opened.
	opener.frames = 3;
	// Both flags are needed: a movie that loops or holds its last frame keeps its slot busy, and
	// the script would never be released.
	StartMovie("no_looping no_hold");
	const auto script = Run("WaitForAllMoviesToFinish");
	int frames = 0;
	// The limit of 20 only guards against a wait that never ends; the movie of three frames is
	// over well before that.
	while (script->Update() != EUpdateResult::Finished && frames < 20)
	{
		// The script may go on only once the slots are idle, so each turn spent waiting must still
		// find one busy.
		EXPECT_FALSE(player.AreAllMoviesIdle());
		Frame();
		++frames;
	}
	EXPECT_TRUE(Done());
	EXPECT_TRUE(player.AreAllMoviesIdle());
	EXPECT_GT(frames, 1);
}

TEST_F(MovieScriptFunctions, KillAllMoviesBlockingWaitsForIdleSlots)
{
	StartMovie();
	const auto script = Run("KillAllMovies blocking");
	// Unlike KillMovie, whose script is released by the signal, the blocking form waits for the
	// slots themselves and needs the pump and service step to close them.
	EXPECT_EQ(script->Update(), EUpdateResult::Waiting);
	Frame();
	Frame();
	EXPECT_EQ(script->Update(), EUpdateResult::Finished);
}

TEST_F(MovieScriptFunctions, WaitForMovieLoopEndsWhenTheFrameGoesBack)
{
	opener.frames = 4;
	StartMovie();
	const auto script = Run("WaitForMovieLoop textureslot=0");
	int frames = 0;
	// Taken before the loop so that the first turn already has a number to compare with.
	// StartMovie has decoded frame 1, so it begins at 2.
	uint32_t lastFrame = player.GetMovieFrame(0);
	bool looped = false;
	while (script->Update() != EUpdateResult::Finished && frames < 20)
	{
		Frame();
		++frames;
		// The result is latched, since the number falls only in the one frame where the movie
		// loops and rises again after it. lastFrame may be updated only after this comparison.
		looped = looped || player.GetMovieFrame(0) < lastFrame;
		lastFrame = player.GetMovieFrame(0);
	}
	EXPECT_TRUE(Done());
	EXPECT_TRUE(looped);
	EXPECT_TRUE(player.IsMoviePlaying(0)); // it loops on
}

TEST_F(MovieScriptFunctions, WaitForMovieLoopEndsWhenTheMovieIsKilled)
{
	StartMovie();
	const auto script = Run("WaitForMovieLoop textureslot=0");
	EXPECT_EQ(script->Update(), EUpdateResult::Waiting);
	// No pump follows, so the frame number cannot go back. The wait has to end because the movie
	// no longer counts as playing, or the script would wait for a loop that never comes.
	player.KillMovie(0);
	EXPECT_EQ(script->Update(), EUpdateResult::Finished);
}

TEST_F(MovieScriptFunctions, SeekMovieWaitsForTheSeekAndHonoursNoLooping)
{
	StartMovie();
	const auto script = Run("SeekMovie textureslot=0 frame=3 no_looping");
	EXPECT_EQ(script->Update(), EUpdateResult::Waiting);
	player.Update(); // the seek is carried out
	EXPECT_EQ(script->Update(), EUpdateResult::Finished);
	// The flag of the seek changes the movie that is already running, which was started with
	// looping on.
	EXPECT_FALSE(player.GetSlot(0).playLooping);
	// A seek of a slot with no open movie does nothing, so its script does not wait.
	SpawnTest::CSpawnWorld::Lines().clear();
	const auto idle = Run("SeekMovie textureslot=2 frame=3");
	EXPECT_TRUE(Done());
}

TEST_F(MovieScriptFunctions, GetMovieFrameAddsTheFrameToTheCaller)
{
	StartMovie();
	Script::CScript script;
	// Run is not used here because the final line has to print the frame as well. <frame> reads
	// the parameter that GetMovieFrame adds to the calling script.
	world.Load("script main\n GetMovieFrame textureslot=0\n PrintStruct tag=done v=<frame>\nendscript\n");
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	EXPECT_EQ(script.Update(), EUpdateResult::Finished);
	EXPECT_EQ(SpawnTest::CSpawnWorld::Lines(), std::vector<std::string>{SpawnTest::CSpawnWorld::Tag("done") + " v=" +
	                                                                    std::to_string(player.GetMovieFrame(0))});
}

TEST_F(MovieScriptFunctions, MovieBuffersAreMadeLoadedAndFound)
{
	// The content does not matter because the fake opener accepts anything. The size does:
	// AllocateMovieBuffer is given a movie and no size, so it makes a block of these 40 bytes.
	files.files["data/movies/bik/logo.bik.xen"] = std::vector<uint8_t>(40, 7);
	const auto script = Run("AllocateMovieBuffer buffer_slot=2 movie=\"logo\"\n"
	                        " LoadMovieIntoBuffer buffer_slot=2 movie=\"logo\"\n"
	                        " IsMovieInBuffer movie=\"logo\"\n"
	                        " PrintStruct tag=found v=<buffer_slot>\n"
	                        " PlayMovieFromBuffer movie=\"logo\" textureslot=3");
	// This body prints a line of its own before any "done", so the test looks at the first line
	// and does not use Done. The 2 comes from IsMovieInBuffer, which hands the number of the
	// buffer to the script.
	EXPECT_EQ(SpawnTest::CSpawnWorld::Lines().front(), SpawnTest::CSpawnWorld::Tag("found") + " v=2");
	EXPECT_TRUE(player.HasMovieBuffer(2));
	EXPECT_EQ(player.GetSlot(3).state, Movie::SlotState::OpenRequested);
}

TEST_F(MovieScriptFunctions, ScriptsWaitingOnTheFamilyGoOnWhenItGoes)
{
	StartMovie();
	const auto script = Run("WaitForMovieLoop textureslot=0");
	EXPECT_EQ(script->Update(), EUpdateResult::Waiting);
	// The same order as in the fixture's destructor: the functions are withdrawn first, then the
	// object goes.
	world.registry.RemoveOwner(family.get());
	family.reset();
	// The movie still plays and has not looped, so only the end of the family can have released
	// the script. Left waiting, it would call a handler of an object that is gone.
	EXPECT_EQ(script->Update(), EUpdateResult::Finished);
}

// The loading screen as the engine's start shows it (black), over the recording device, on a millisecond clock of
// the test's own; quads it draws are only counted.
class CBootLoadingScreen final : public Vyn::ILoadingScreenFrames,
                                 public Vyn::ILoadingScreenTextures,
                                 public Vyn::ILoadingScreenPainter,
                                 public Vyn::ILoadingScreenClock,
                                 public Vyn::ILoadingScreenLanguage
{
public:
	// The device uses log and messages, and core uses the device, so these members must stay
	// declared in this order. The object itself serves as the frames, textures, painter, clock and
	// language of the screen.
	CBootLoadingScreen()
	    : device(log, TestSupport::BackBuffer(64, 64), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, TestSupport::ScreenCaps(64, 64))
	{
		values.SetScreenSize(64.0f, 64.0f);
	}

	void SetLoadingScreenUp(bool value) override { up = value; }
	void FinishRendering() override {}
	// No picture is found, so the screen has nothing but black to show.
	std::unique_ptr<Vyn::CTexture> Load(const std::string&) override { return nullptr; }
	void DrawQuad(const Vyn::SLoadingQuad&) override {}
	uint32_t GetTickCount() override { return nowMs; }
	std::string GetLanguageSuffix() override { return ""; }

	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CNullEffectLibrary noEffects;
	Vyn::CRenderValues values{noEffects};
	Vyn::CRenderCore core;
	Vyn::CNullLoadingScreenMovie noMovie;
	// Follows what the loading screen reports through SetLoadingScreenUp. The test's main loop
	// reads it to decide whether a repaint is due.
	bool up = false;
	uint32_t nowMs = 0;
	Vyn::CLoadingScreen screen{{.core = core,
	                            .values = values,
	                            .frames = *this,
	                            .textures = *this,
	                            .painter = *this,
	                            .movie = noMovie,
	                            .clock = *this,
	                            .language = *this}};
};

// The script functions our logo's script calls besides the movie family's and the wait, bound to the test's loading
// screen: no screen elements and no buttons.
CBootLoadingScreen* sBootScreen = nullptr;

bool LogoHideLoadingScreen(Script::CStruct*, Script::CScript*)
{
	// A row of the function table holds a plain function, which cannot carry the test's object, so
	// the screen is reached through sBootScreen. The test must set that pointer before the script
	// runs.
	sBootScreen->screen.Hide();
	return true;
}
bool LogoNothing(Script::CStruct*, Script::CScript*) { return false; }

// Our logo movie (menus.q) plays over the black loading screen the engine's start put up. That screen repaints and
// presents itself on the wall clock (every 30 ms) while it is shown, whatever the frames draw; on a machine whose
// frames come slower than that, every frame of the movie was covered by black. The logo's script takes the screen
// down before the movie starts: each frame then presents the movie's frame, the last one held once the movie has
// reached its end, and never the loading screen's black.
TEST_F(MovieScriptFunctions, OurLogoMovieIsNeverCoveredByTheBootLoadingScreen)
{
	CBootLoadingScreen boot;
	sBootScreen = &boot;
	boot.screen.Show("loadscrn", 6);
	ASSERT_TRUE(boot.screen.IsShown());
	const Script::SFunctionRow rows[] = {{"HideLoadingScreen", LogoHideLoadingScreen},
	                                     {"ScreenElementExists", LogoNothing},
	                                     {"ControllerMake", LogoNothing}};
	ASSERT_TRUE(world.registry.AddScriptFunctions(rows));
	for (const Script::SFunctionRow& row : rows)
		world.table.AddScriptFunction(Name(row.name), *world.registry.Functions().FindIndex(Name(row.name)));
	// Reads the game's own script and not a copy, so a change to the logo's script is tested as it
	// stands.
	std::ifstream in(std::filesystem::path(ZUB_SOURCE_DATA_DIR) / "scripts/game/menus.q", std::ios::binary);
	ASSERT_TRUE(in);
	std::stringstream text;
	text << in.rdbuf();
	world.Load(text.str());

	Script::CScript logo;
	ASSERT_TRUE(logo.SetScript(Name("zub_logo_movie"), nullptr, nullptr));
	int movieFrames = 0;
	int blackFrames = 0;
	// At 40 ms a turn the limit is 16 seconds on the test's clocks. A script that never ends then
	// fails the last check instead of hanging.
	for (int frame = 0; frame < 400; ++frame)
	{
		// A frame as the main loop runs it on a loaded machine: the player pumped, the scripts run, then the frame
		// controller's repaint of the loading screen while it is up, 40 ms after the last.
		Frame();
		clock.timeMs += 40;
		// Longer than the 30 ms between the screen's repaints, so a screen that is still up
		// presents in each turn and cannot slip through between two of them.
		boot.nowMs += 40;
		const bool running = logo.Update() != Script::EUpdateResult::Finished;
		// Counted before and after the repaint. Only the loading screen presents on this device,
		// so a higher count afterwards means that this turn showed black.
		const size_t presents = boot.device.GetEvents(Host::DeviceCall::Present).size();
		if (boot.up)
			boot.screen.Repaint();
		const bool black = boot.device.GetEvents(Host::DeviceCall::Present).size() > presents;
		if (player.IsMoviePlaying(0))
		{
			// Counts each black frame but reports only the first, so a failure gives the frame
			// where it began and not hundreds of lines. The count is raised only when black is
			// true.
			if (black && blackFrames++ == 0)
				ADD_FAILURE() << "frame " << frame << ": the loading screen presented black over the movie";
			// frameReady stays set while the last frame is held, so held turns count too. The fake
			// movie has five frames, and the check for more than 5 below therefore needs turns
			// beyond a single pass.
			movieFrames += player.GetSlot(0).frameReady ? 1 : 0;
		}
		if (!running)
			break;
	}
	// Cleared before boot goes out of scope, so that the pointer never refers to a destroyed
	// screen.
	sBootScreen = nullptr;
	EXPECT_FALSE(boot.screen.IsShown());
	EXPECT_EQ(blackFrames, 0);
	EXPECT_GT(movieFrames, 5) << "the movie's frames, its last held after its end, were shown";
	EXPECT_FALSE(player.IsMoviePlaying(0)) << "the script ends the movie";
}

} // namespace MovieScriptFunctionsTests
