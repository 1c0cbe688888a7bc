// Pictures of the game as a player sees it, checked against references: the program starts headless, plays the
// demo song from its recordings (perfect.rec, and star_power.rec, which deploys star power), hosts a match over the
// loopback, and writes the presented image of chosen frames (ZUB_CAPTURE_FRAMES, with the
// frames that lead to no picture left undrawn, so the run costs the drawing of a few frames only); each is compared
// with its reference in tests/app/pictures/.
//
// Pictures from other Mesa versions or machines differ a little (rounding, the rasteriser's edges): a pixel counts
// as different only when a channel differs by more than kChannelTolerance, and a picture fails only when more than
// kDifferentShare of its pixels do, or more than kDifferentTileShare of one 32 x 32 tile (so that a gem or a number
// drawn otherwise, a few hundred pixels in one place, is not lost among the whole picture's). A failure writes the
// picture taken and a difference image (the differing pixels red over the reference, darkened) into a folder of its
// own run under the build folder's "pictures" folder ("run-" and the test process's id, so that runs side by side
// keep their own) and names them; a comparison that passes leaves nothing there.
//
// After a change that is meant to change what is drawn, the references are made again with one command,
// `bash scripts/update_pictures.sh` (this test run with ZUB_UPDATE_PICTURES=1, which writes the pictures taken as
// the references instead of comparing).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/png_image.h"
#include "loopback_match.h"
#include "needs_machine.h"
#include "zub_home.h"

namespace PicturesTests
{

namespace fs = std::filesystem;

// The pictures: the name of the reference, the run that takes it (the perfect replay, or the program started as a
// player starts it, without a recording) and when (a frame number from the start, or "s" and a song time in
// seconds). A run's frame numbers are the same every time (each frame is 1/60 s long): the title shows from frame
// 214, after the logo movie's 180 frames and the venue's load; the stage lamps come up over the next 90 frames. Each
// run takes all of its pictures at once. A new picture is one more row (and its reference, made by the update command).
//
// A capture run's clock runs on its frames (the timer's fixed frame length), so the lamps' fades and every other
// timed change stand at the same point on the same frame whatever the machine's speed.
constexpr int kChannelTolerance = 24;
constexpr double kDifferentTileShare = 0.25;
// The runs pictures come from.
enum class ShotRun
{
	// The program started as a player starts it, without a recording.
	Plain,
	// The perfect replay (perfect.rec).
	Replay,
	// The star-power recording (star_power.rec): the perfect replay with Select pressed at 23.75 s, as soon as the
	// second star phrase has filled half the bar, so star power is deployed from there to about 31.75 s.
	StarPowerReplay,
	// The perfect replay in the venue's outdoor variant (ZUB_OUTDOOR_VENUE=1): rain, wind and mist.
	OutdoorReplay,
	// The program started as a player starts it, its title choosing Play by itself (ZUB_PLAY_FROM_TITLE=1): the
	// intro cutscene, then the song, which fails with no one playing it, its results going on by themselves, then
	// the title again with the roadie crossing the stage.
	PlayFromTitle,
	// The model viewer started on our guitarist.
	Viewer,
	// The host of a two-player match over the loopback, playing perfect.rec against a side that joins it.
	MatchHost,
};
struct Shot
{
	const char* name;
	ShotRun run;
	const char* when;
	int tolerance = kChannelTolerance;
	// The share of one tile that may differ: smaller for a shot whose subject is small (a pose of the guitarist far
	// away changes about 140 pixels of one tile).
	double tileShare = kDifferentTileShare;
};
const Shot kShots[] = {
    {"logo_movie", ShotRun::Plain, "120"},         // our logo movie mid-way, alone on the screen
    {"title", ShotRun::Plain, "218"},              // the title menu over the venue, a few frames after it shows
    {"song_pyro", ShotRun::Replay, "s0.5"},        // the pyro jets and their smoke that open the song
    {"song_first_gems", ShotRun::Replay, "s2.6"},  // the first notes at the strike line
    {"song_sustain", ShotRun::Replay, "s6.5"},     // a sustain held, its tail lit; the spots' beams and gobos
    {"song_star_chord", ShotRun::Replay, "s10.2"}, // a star phrase's chord on the highway
    // The score and multiplier while the pyro's particles are drawn, and every streak lamp lit at a streak of 54
    // with the counter's digits: thin strokes with open 0s and 8s (text drawn with another pass's blend fills them,
    // about a hundred pixels of a tile).
    {"song_hud_digits", ShotRun::Replay, "s12", kChannelTolerance, 0.06},
    {"song_streak_lit", ShotRun::Replay, "s32", kChannelTolerance, 0.06},
    {"results", ShotRun::Replay, "2230"}, // the results screen, the song having ended at frame 2194
    // The guitarist mid-strum on the chord at 18 s, his fret hand shaped (a missing strum or shape fails it).
    {"guitarist_strum", ShotRun::Replay, "s18.1", kChannelTolerance, 0.08},
    // The outdoor variant mid-song: rain falling over the stage, the mist's stream blown from stage left, the rope
    // sagging from its pole to the hanging lamp's mount.
    {"song_rain", ShotRun::OutdoorReplay, "s14"},
    {"viewer", ShotRun::Viewer, "150"}, // the model viewer on our guitarist, standing in the lit club
    // Our intro cutscene mid-way: its camera sweeping the stage as the guitarist walks on to his place, mid-stride
    // (his walk animation), under the first subtitle.
    {"intro_cutscene", ShotRun::PlayFromTitle, "270"},
    // Back at the title after that song (unplayed, it fails about 9 s in): the roadie walking across the front of the
    // stage with the spare guitar in his hand, stage left of the menu, seen through the title's own camera, under the
    // warm beam of the spotlight rig hovering over the middle of the stage.
    {"roadie", ShotRun::PlayFromTitle, "1300"},
    // Star power just deployed: the arc crackling across the stage between the amps, the first pyro jet, the x8
    // tube, "STAR POWER" over the highway and its gems in their star-power look, the picture bloomed and blued. (The
    // arc is a line a pixel wide, about 32 pixels of a tile: losing it alone stays within the tolerance, so its own
    // checks are the render library's tests of the arcs.)
    {"song_star_power_on", ShotRun::StarPowerReplay, "s24.2"},
    // A second later, from the camera between the amps: the arc from one amp's top to the other's, both jets, a
    // star-power gem struck.
    {"song_star_power", ShotRun::StarPowerReplay, "s25.1"},
    // The star-power replay's results screen, its score doubled from 24 s on.
    {"results_star_power", ShotRun::StarPowerReplay, "2230"},
    // The host's screen 3 s into a match's song: its first two notes hit, the third, yellow, at the strike line.
    {"match_host", ShotRun::MatchHost, "s3"},
};
const fs::path kSong = fs::path(ZUB_SOURCE_DATA_DIR) / "songs/zubdemo";
// Frames drawn before each picture, so that what a frame keeps of the one before it is there.
constexpr int kDrawAhead = 3;
constexpr double kDifferentShare = 0.03;

struct Image
{
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> rgba;
};

bool ReadImage(const fs::path& path, Image& image, std::string& error)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
	{
		error = path.string() + ": no such file";
		return false;
	}
	const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	return Host::DecodePng(bytes, image.width, image.height, image.rgba, error);
}

bool WriteImage(const fs::path& path, const Image& image)
{
	std::vector<uint8_t> png;
	std::string error;
	if (!Host::EncodePng(image.width, image.height, image.rgba, png, error))
		return false;
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
	return static_cast<bool>(out);
}

// How far `taken` is from `reference`: the pixels that differ by more than the tolerance in a colour channel
// (alpha is the window's, always opaque), in all and in the worst square tile of kTile pixels; `difference` shows
// them red over the reference at a third of its brightness.
constexpr uint32_t kTile = 32;
struct Differences
{
	size_t pixels = 0;
	size_t worstTile = 0; // of kTile x kTile
};
Differences CompareImages(const Image& reference, const Image& taken, int tolerance, Image& difference)
{
	difference = reference;
	Differences found;
	const uint32_t tilesAcross = (reference.width + kTile - 1) / kTile;
	std::vector<size_t> tiles(size_t(tilesAcross) * ((reference.height + kTile - 1) / kTile), 0);
	for (uint32_t y = 0; y < reference.height; ++y)
	{
		for (uint32_t x = 0; x < reference.width; ++x)
		{
			const size_t at = (size_t(y) * reference.width + x) * 4;
			bool differs = false;
			for (size_t channel = 0; channel < 3; ++channel)
				differs |= std::abs(int(reference.rgba[at + channel]) - int(taken.rgba[at + channel])) > tolerance;
			for (size_t channel = 0; channel < 3; ++channel)
				difference.rgba[at + channel] = differs ? (channel == 0 ? 255 : 0) : reference.rgba[at + channel] / 3;
			difference.rgba[at + 3] = 255;
			if (!differs)
				continue;
			++found.pixels;
			size_t& tile = tiles[size_t(y / kTile) * tilesAcross + x / kTile];
			found.worstTile = std::max(found.worstTile, ++tile);
		}
	}
	return found;
}

// This process's folder for the pictures taken and their differences.
fs::path PictureOutputFolder()
{
	const fs::path output = fs::path(ZUB_PICTURE_OUTPUT_DIR) / ("run-" + std::to_string(getpid()));
	fs::create_directories(output);
	return output;
}

class Pictures : public ZubHome::CZubHome
{
protected:
	// Where the program writes its screenshots in the test's home: the platform library's user folder.
	fs::path FindShot(const std::string& name) const
	{
		for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_home))
		{
			if (entry.path().filename() == name + ".png")
				return entry.path();
		}
		return {};
	}

	// Compares the pictures of the shots whose run `inRun` says was made with their references (or, with
	// ZUB_UPDATE_PICTURES=1, makes them the references).
	template <typename InRun> void CompareWithReferences(InRun inRun)
	{
		const char* update = std::getenv("ZUB_UPDATE_PICTURES");
		const bool updating = update != nullptr && std::string(update) == "1";
		const fs::path output = PictureOutputFolder();
		for (const Shot& shot : kShots)
		{
			if (!inRun(shot.run))
				continue;
			SCOPED_TRACE(shot.name);
			const fs::path takenPath = FindShot(shot.name);
			ASSERT_FALSE(takenPath.empty()) << "no picture was written: " << m_errors;
			const fs::path referencePath = fs::path(ZUB_PICTURE_DIR) / (std::string(shot.name) + ".png");
			if (updating)
			{
				fs::copy_file(takenPath, referencePath, fs::copy_options::overwrite_existing);
				std::printf("reference written: %s\n", referencePath.c_str());
				continue;
			}
			Image picture;
			Image reference;
			std::string error;
			ASSERT_TRUE(ReadImage(takenPath, picture, error)) << error;
			const fs::path keptPath = output / (std::string(shot.name) + ".taken.png");
			fs::copy_file(takenPath, keptPath, fs::copy_options::overwrite_existing);
			ASSERT_TRUE(ReadImage(referencePath, reference, error))
			    << error << " (make the references with: bash scripts/update_pictures.sh); the picture taken is "
			    << keptPath;
			ASSERT_EQ(picture.width, reference.width) << keptPath;
			ASSERT_EQ(picture.height, reference.height) << keptPath;
			Image difference;
			const Differences found = CompareImages(reference, picture, shot.tolerance, difference);
			const size_t pixels = size_t(reference.width) * reference.height;
			// Scattered edge pixels are the rasteriser's; a tile that changed a good part is something drawn
			// otherwise (a gem missing or moved, a number changed).
			if (found.pixels > static_cast<size_t>(static_cast<double>(pixels) * kDifferentShare) ||
			    found.worstTile > static_cast<size_t>(kTile * kTile * shot.tileShare))
			{
				const fs::path differencePath = output / (std::string(shot.name) + ".difference.png");
				EXPECT_TRUE(WriteImage(differencePath, difference));
				ADD_FAILURE() << found.pixels << " of " << pixels << " pixels differ from " << referencePath << " ("
				              << found.worstTile << " of " << kTile * kTile
				              << " in the worst tile); the picture taken is " << keptPath << ", the differences (red) "
				              << differencePath;
			}
		}
		// Nothing to look at when every picture passed.
		if (!updating && !::testing::Test::HasFailure())
			fs::remove_all(output);
	}

	// The runs' stderr, for a picture that was not written.
	std::string m_errors;
};

TEST_F(Pictures, TheReplaysFramesLookLikeTheirReferences)
{
	if (!ZubHome::CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
#if defined(ZUB_SANITIZE)
	// Under the sanitizers the two replays of the whole song are left out: the song's course runs there headless in
	// the song-replay suite, and its drawing in that suite's drawn slice and in the outdoor run; their pictures are
	// the optimised build's.
	const ShotRun kinds[] = {ShotRun::Plain, ShotRun::OutdoorReplay, ShotRun::Viewer, ShotRun::PlayFromTitle};
#else
	const ShotRun kinds[] = {ShotRun::Plain,           ShotRun::Replay, ShotRun::OutdoorReplay,
	                         ShotRun::StarPowerReplay, ShotRun::Viewer, ShotRun::PlayFromTitle};
#endif
	for (const ShotRun kind : kinds)
	{
		const bool replay =
		    kind == ShotRun::Replay || kind == ShotRun::OutdoorReplay || kind == ShotRun::StarPowerReplay;
		std::string list;
		for (const Shot& shot : kShots)
		{
			if (shot.run == kind)
				list += std::string(list.empty() ? "" : ",") + shot.name + "@" + shot.when;
		}
		if (list.empty())
			continue;
		setenv("ZUB_CAPTURE_FRAMES", list.c_str(), 1);
		setenv("ZUB_CAPTURE_DRAW_AHEAD", std::to_string(kDrawAhead).c_str(), 1);
		if (kind == ShotRun::OutdoorReplay)
			setenv("ZUB_OUTDOOR_VENUE", "1", 1);
		if (kind == ShotRun::PlayFromTitle)
			setenv("ZUB_PLAY_FROM_TITLE", "1", 1);
		const fs::path recording = kSong / (kind == ShotRun::StarPowerReplay ? "star_power.rec" : "perfect.rec");
		const ZubHome::ChildRun run =
		    RunZub(replay                    ? "--headless --replay '" + recording.string() + "'"
		           : kind == ShotRun::Viewer ? std::string("--headless --viewer 'models/z_club/guitarist.mdl'")
		                                     : std::string("--headless"),
		           {}, true);
		unsetenv("ZUB_CAPTURE_FRAMES");
		unsetenv("ZUB_CAPTURE_DRAW_AHEAD");
		unsetenv("ZUB_OUTDOOR_VENUE");
		unsetenv("ZUB_PLAY_FROM_TITLE");
		ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
		ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.err;
		// A replay's end waits for its results picture; its line is printed once all the same. The outdoor run
		// ends at its last picture, mid-song, before any result.
		//
		// The star-power replay scores perfect.rec's 9,654 and what the doubled multiplier adds: star power is
		// deployed at 23.75 s with half a bar, which drains in 8 s, so notes 38-53 (24 to 31 s: 16 notes, the
		// chords 52 and 53, 18 frets) and the 24 hold ticks of the sustain at 26 s are paid at x8 instead of x4:
		// 18 x 50 x 4 + 24 x 4 = 3,696 more, 13,350. The third phrase (28-29.75 s) is played while star power is
		// deployed and earns nothing, and the bar ends empty.
		if (kind == ShotRun::Replay)
		{
			EXPECT_EQ(run.out,
			          "song result: score 9654, notes hit 55 of 55, best streak 55, star power 75, crowd 100\n");
		}
		if (kind == ShotRun::StarPowerReplay)
		{
			EXPECT_EQ(run.out,
			          "song result: score 13350, notes hit 55 of 55, best streak 55, star power 0, crowd 100\n");
		}
		m_errors += run.err;
	}

	CompareWithReferences([&kinds](ShotRun run)
	                      { return std::find(std::begin(kinds), std::end(kinds), run) != std::end(kinds); });
}

// A two-player match over the loopback as its host's player sees it mid-song: the host plays perfect.rec and takes
// its picture, which ends its run there; the joining side plays the first frame of it alone, so its song goes on
// with no input and fails at its thirteenth miss. Our HUD shows player 1's part alone, so the other machine's player
// shows nowhere on the host's screen: the picture checks that a match's song is drawn as a lone one is. Both sides
// start at once and the test waits for both; the program bounds its waits for the other machine itself, and
// `timeout` only guards against a run that hangs anyway.
TEST_F(Pictures, TheHostOfAMatchLooksLikeItsReference)
{
	ZUB_OPTIMISED_BUILD_ONLY();
	if (!ZubHome::CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	std::string list;
	for (const Shot& shot : kShots)
	{
		if (shot.run == ShotRun::MatchHost)
			list += std::string(list.empty() ? "" : ",") + shot.name + "@" + shot.when;
	}
	std::ifstream perfect(kSong / "perfect.rec", std::ios::binary);
	std::vector<char> frame(44);
	ASSERT_TRUE(perfect.read(frame.data(), static_cast<std::streamsize>(frame.size())));
	std::ofstream(m_home + "/one.rec", std::ios::binary)
	    .write(frame.data(), static_cast<std::streamsize>(frame.size()));
	const std::string port = LoopbackMatch::FreeLoopbackPort();
	ASSERT_FALSE(port.empty());

	struct Side
	{
		const char* name;
		std::string variables;
		std::string arguments;
		FILE* child = nullptr;
		ZubHome::ChildRun run;
	};
	Side sides[] = {
	    {"host",
	     "ZUB_CAPTURE_FRAMES=" + list + " ZUB_CAPTURE_DRAW_AHEAD=" + std::to_string(kDrawAhead),
	     "--replay '" + (kSong / "perfect.rec").string() + "' --host " + port,
	     nullptr,
	     {}},
	    {"join", "", "--replay '" + m_home + "/one.rec' --join " + port, nullptr, {}},
	};
	for (Side& side : sides)
	{
		side.child = LoopbackMatch::StartSide(m_home + "/" + side.name, side.variables, side.arguments);
		ASSERT_NE(side.child, nullptr) << side.name;
	}
	for (Side& side : sides)
	{
		side.run = LoopbackMatch::FinishSide(side.child, m_home + "/" + side.name);
		m_errors += side.run.err;
	}
	for (const Side& side : sides)
		ASSERT_TRUE(WIFEXITED(side.run.status)) << side.name << ": " << side.run.err;
	// The host ends at its picture, before any result.
	const Side& host = sides[0];
	EXPECT_NE(host.run.err.find("--replay: the match's song started"), std::string::npos) << host.run.err;
	EXPECT_EQ(WEXITSTATUS(host.run.status), 0) << host.run.err;
	EXPECT_EQ(host.run.out, "") << host.run.err;
	// The joining side's song fails by itself, unless the host has gone before (the two run at their own speeds,
	// and the host's frames, each counted as 1/60 s, reach its picture in a fraction of a second): then it ends its
	// song there, or never starts it, and says so.
	const Side& join = sides[1];
	if (WEXITSTATUS(join.run.status) == 0)
	{
		EXPECT_EQ(join.run.out, "song result: score 0, notes hit 0 of 13, best streak 0, star power 0, crowd 0\n")
		    << join.run.err;
	}
	else
	{
		EXPECT_EQ(WEXITSTATUS(join.run.status), 1) << join.run.err;
		EXPECT_TRUE(join.run.err.find("the other machine of the match went mid-song") != std::string::npos ||
		            join.run.err.find("the other machine of the match went before the song started") !=
		                std::string::npos)
		    << join.run.err;
	}

	CompareWithReferences([](ShotRun run) { return run == ShotRun::MatchHost; });
}

// A picture depends only on its frame, not on which frames before it were drawn: the stage lamps half-way up their
// fade look the same whether every frame before was drawn or only the last few. Anything timed on the drawing
// (a clock read on the machine's counter, a fade or a light stepped only on drawn frames) makes the two differ.
TEST_F(Pictures, AFramesPictureDoesNotDependOnWhichFramesBeforeItWereDrawn)
{
	if (!ZubHome::CanMakeGlContext())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	struct Run
	{
		const char* name;
		int drawAhead; // 0: every frame is drawn
	};
	const Run runs[] = {{"lamps_every_frame", 0}, {"lamps_last_frames", kDrawAhead}};
	Image pictures[2];
	for (int i = 0; i < 2; ++i)
	{
		SCOPED_TRACE(runs[i].name);
		setenv("ZUB_CAPTURE_FRAMES", (std::string(runs[i].name) + "@250").c_str(), 1);
		setenv("ZUB_CAPTURE_DRAW_AHEAD", std::to_string(runs[i].drawAhead).c_str(), 1);
		const ZubHome::ChildRun run = RunZub("--headless", {}, true);
		unsetenv("ZUB_CAPTURE_FRAMES");
		unsetenv("ZUB_CAPTURE_DRAW_AHEAD");
		ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
		ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.err;
		const fs::path taken = FindShot(runs[i].name);
		ASSERT_FALSE(taken.empty()) << "no picture was written: " << run.err;
		std::string error;
		ASSERT_TRUE(ReadImage(taken, pictures[i], error)) << error;
	}
	ASSERT_EQ(pictures[0].width, pictures[1].width);
	ASSERT_EQ(pictures[0].height, pictures[1].height);
	// The same machine draws both: beyond a rounding's worth, no pixel may differ.
	Image difference;
	const Differences found = CompareImages(pictures[0], pictures[1], kChannelTolerance, difference);
	const size_t pixels = size_t(pictures[0].width) * pictures[0].height;
	if (found.pixels > pixels / 1000)
	{
		const fs::path output = PictureOutputFolder();
		EXPECT_TRUE(WriteImage(output / "lamps.difference.png", difference));
		ADD_FAILURE() << found.pixels << " of " << pixels << " pixels differ between the run that drew every frame "
		              << "and the one that drew the last " << kDrawAhead << "; the differences (red) are in "
		              << (output / "lamps.difference.png");
	}
}

} // namespace PicturesTests
