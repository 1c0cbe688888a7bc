/*
 * Tests how cutscenes are stored, loaded, played and stopped, with fakes for the game world, the
 * file loader and the viewports. A sample package is built in memory, written to bytes and put
 * into the fake loader, and a movie manager makes the cutscene through its factory. A test then
 * sets the length of a frame, updates the manager and reads what the fake world recorded: objects
 * held, camera, music and scripts run. The first update after the load is ready also checks the
 * package and begins the cutscene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gel/scripting/values/array.h"
#include "objects/composite/null_services.h"
#include "objects/movies/cutscene_details.h"
#include "objects/system/cutscene_functions.h"
#include "objects/system/movie_script_functions.h"
#include "spawn_test_util.h"

namespace CutsceneTests
{

using Obj::CCutsceneData;
using Obj::CMovieManager;
using Obj::SCutscenePackage;
using ScriptTest::Name;

// A cutscene of 4 s: a guitarist bound from the game, a created prop, two camera cuts (the second at 2 s), three
// events and two subtitles due at the same time.
SCutscenePackage SamplePackage()
{
	// The numbers make the clock easy to read from the outcome. guitarist goes from x 0 to 4 in 4
	// s, so its x equals the time, and the first cut's camera goes from x 0 to 20 in 2 s, so its x
	// is ten times the time. Tests that spoil the sample rely on the order of its entries:
	// guitarist is object 0 and amp object 1.
	SCutscenePackage package;
	package.duration = 4.0f;
	package.fov = 60.0f;
	package.music = Name("intro_music");
	package.objects.push_back(
	    {Name("guitarist"), 0, true, {{0.0f, {0, 0, 0}, {0, 0, 0, 1}}, {4.0f, {4, 0, 0}, {0, 0, 0, 1}}}});
	package.objects.push_back({Name("amp"), Name("amp_model"), false, {{0.0f, {1, 2, 3}, {0, 0, 0, 1}}}});
	package.cuts.push_back({0.0f, {{0.0f, {0, 0, 10}, {0, 0, 0, 1}, 50.0f}, {2.0f, {20, 0, 10}, {0, 0, 0, 1}, 70.0f}}});
	package.cuts.push_back({2.0f, {{2.0f, {-5, 5, 5}, {0, 0, 0, 1}, 40.0f}}});
	package.events = {{0.0f, Name("ev_start")}, {1.5f, Name("ev_mid")}, {2.0f, Name("ev_cut")}};
	package.subtitles = {{0.5f, 1.0f, "Hello"}, {0.5f, 1.0f, "there"}};
	return package;
}

// Records what a cutscene does to the game. held has an entry for each object the cutscene has
// bound or created, with which of the two it was. RestoreObject and KillObject both erase the
// entry, so an empty map means that no object is still in the cutscene's hands.
class CFakeWorld final : public Obj::ICutsceneWorld
{
public:
	float FrameSeconds() override { return frameSeconds; }
	// These two checks know the names that SamplePackage needs. The refusal test asks for bassist
	// and piano_model, which they deny.
	bool HasObject(uint32_t id) override { return id == Name("guitarist") || id == Name("drummer"); }
	bool HasModel(uint32_t model) override { return model == Name("amp_model"); }
	void BindObject(uint32_t id) override { held[id] = "bound"; }
	void RestoreObject(uint32_t id) override { held.erase(id); }
	void CreateObject(uint32_t id, uint32_t) override { held[id] = "created"; }
	void KillObject(uint32_t id) override { held.erase(id); }
	void PlaceObject(uint32_t id, const std::array<float, 3>& position, const std::array<float, 4>&) override
	{
		placed[id] = position;
	}
	void TakeCamera() override { cameraTaken = true; }
	void SetCamera(const std::array<float, 3>& position, const std::array<float, 4>&, float setFov) override
	{
		camera = position;
		fov = setFov;
	}
	void ReleaseCamera() override { cameraTaken = false; }
	void StartMusic(uint32_t stream) override { music = stream; }
	void StopMusic() override { music = 0; }
	void RunScript(uint32_t script, const Script::CStruct* params) override
	{
		// A script that gets a text parameter is logged as a subtitle with that text. Others are
		// logged as their checksum in decimal, which is why tests compare with std::to_string.
		const char* text = nullptr;
		if (params != nullptr && params->GetString(Name("text"), &text))
			scripts.push_back(std::string("subtitle ") + text);
		else
			scripts.push_back(std::to_string(script));
	}
	bool SkipPressed() override { return skip; }

	// Whether the game looks as it did before the cutscene.
	bool Untouched() const { return held.empty() && !cameraTaken && music == 0; }

	float frameSeconds = 1.0f / 60.0f;
	std::map<uint32_t, std::string> held;
	// The last place of each object. Nothing erases it, so an entry here does not mean that the
	// object is still held.
	std::map<uint32_t, std::array<float, 3>> placed;
	bool cameraTaken = false;
	std::array<float, 3> camera{};
	float fov = 0.0f;
	// 0 means that no music plays.
	uint32_t music = 0;
	std::vector<std::string> scripts;
	// Stays pressed until a test changes it, so it is seen in each frame that asks.
	bool skip = false;
};

// Loads from a map of files; a load completes at the first poll after `ready` is set.
class CFakeLoader final : public Obj::ICutsceneLoader
{
public:
	class CLoad final : public Obj::ICutsceneLoad
	{
	public:
		// Refers to the loader, which must therefore outlive the load. In the fixture the loader
		// is declared before the manager that keeps the movies, and so goes after it.
		CLoad(const CFakeLoader& loader, std::string path) : m_loader(loader), m_path(std::move(path)) {}
		EState Poll() override
		{
			// ready and files are read at each poll, not when the load is made. A test can
			// therefore keep a load pending over some frames and then let it complete.
			if (!m_loader.ready)
				return EState::Pending;
			return m_loader.files.count(m_path) != 0 ? EState::Loaded : EState::Failed;
		}
		// at throws for a path that is not in the map, so this may be called only once Poll has
		// answered Loaded. The span points into the map's own bytes and is good only while that
		// entry stays unchanged.
		std::span<const uint8_t> Bytes() const override { return m_loader.files.at(m_path); }

	private:
		const CFakeLoader& m_loader;
		std::string m_path;
	};

	std::unique_ptr<Obj::ICutsceneLoad> Load(const std::string& path) override
	{
		requested.push_back(path);
		return std::make_unique<CLoad>(*this, path);
	}

	std::map<std::string, std::vector<uint8_t>> files;
	std::vector<std::string> requested;
	bool ready = true;
};

// A movie manager needs something to ask about viewports and pausing. The tests look at cutscenes
// through CFakeWorld, so this class records nothing and reports a game that is never paused.
class CFakeViewports final : public Obj::IMovieWorld
{
public:
	uint32_t ViewportBit(uint32_t) override { return 0; }
	void SetViewportCamera(uint32_t, Gfx::Camera*) override {}
	uint32_t ViewportCameraOwner(uint32_t) override { return 0; }
	void RestoreViewportCamera(uint32_t, uint32_t, const Gfx::Camera*) override {}
	bool IsGamePaused() override { return false; }
	void RunEndScript(uint32_t, const Script::CStruct*) override {}
};

// The game's movie factory makes cutscenes the same way, with the pass's object cameras.
class CCutsceneKind final : public Obj::IMovieDetailsFactory
{
public:
	explicit CCutsceneKind(const Obj::SCutsceneServices& services) : m_services(services) {}
	std::unique_ptr<Obj::CMovieDetails> CreateMovieDetails(uint32_t type, uint32_t name) override
	{
		// This factory makes a single type of movie, and null is its answer for others.
		if (type != Obj::kCutsceneMovieType)
			return nullptr;
		return std::make_unique<Obj::CCutsceneDetails>(m_services, Obj::NullObjectCameras(), name);
	}

private:
	// Kept by value, since the fixture passes a temporary. The loader, world and table named in it
	// still have to outlive this object.
	Obj::SCutsceneServices m_services;
};

// The fixture is also the source of movie managers for the script functions, so they work on the
// same manager that Frame updates. Members are built in the order they are declared: kinds and
// viewports must stand before manager, which uses them, and go after it.
class Cutscene : public testing::Test, public Obj::ICutsceneMovies, public Obj::IMovieManagers
{
protected:
	// Stores the sample under the path that the name intro is turned into, so a test can play it
	// by that name with no further set-up.
	Cutscene() { loader.files["cutscenes/intro.cut"] = Obj::WriteCutscenePackage(SamplePackage()); }

	// name is the package's; the movie itself is always called cutscene. A negative skippable
	// leaves the parameter out, so that the default applies.
	bool Play(const char* name, int32_t skippable = -1)
	{
		Script::CStruct params;
		params.AddString(Name("name"), name);
		if (skippable >= 0)
			params.AddInteger(Name("skippable"), skippable);
		// The answer tells only that the movie was added. An absent package gives true here as
		// well, and shows up in a later update.
		return manager.AddMovie(Name("cutscene"), &params, Obj::kCutsceneMovieType, CMovieManager::EPosition::Back, 0);
	}
	// One frame `seconds` after the one before.
	void Frame(float seconds = 0.0f)
	{
		world.frameSeconds = seconds;
		manager.Update();
	}
	const Obj::CCutsceneDetails* Details() const
	{
		// The cast checks nothing at run time. It holds because CCutsceneKind makes
		// CCutsceneDetails and no other kind of movie.
		return static_cast<const Obj::CCutsceneDetails*>(manager.GetMovie(Name("cutscene")));
	}

	CFakeWorld world;
	CFakeLoader loader;
	Obj::CCutsceneInfoTable info;
	CCutsceneKind kinds{{loader, world, info}};
	CFakeViewports viewports;
	CMovieManager manager{{kinds, viewports}};
	CMovieManager* CutsceneMovies() override { return &manager; }
	// Cutscenes play among the camera movies, where CutsceneFinished and KillCutscene find them.
	CMovieManager* CameraMovies() override { return &manager; }
	CMovieManager* ObjectMovies() override { return nullptr; }
	// Stays empty, as the movie functions called in these tests work on movies and need no object
	// system.
	std::unique_ptr<Obj::CObjectSystem> noObjects;
	Obj::CMovieScriptFunctions movieFunctions{*this, noObjects};
};

// The sample has entries in each of its lists, so a part lost in writing or in reading makes the
// two packages differ.
TEST(CutscenePackage, WritesAndReadsBackEveryPart)
{
	const SCutscenePackage package = SamplePackage();
	SCutscenePackage read;
	std::string error;
	ASSERT_TRUE(Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(package), read, error)) << error;
	EXPECT_EQ(read, package);
}

// Tries each length from 0 up to one byte less than the whole, so the end falls inside each field
// in turn. The parser must refuse with a message and leave no cuts in the output.
TEST(CutscenePackage, RefusesEveryCutShortFile)
{
	const std::vector<uint8_t> bytes = Obj::WriteCutscenePackage(SamplePackage());
	for (size_t size = 0; size < bytes.size(); ++size)
	{
		SCutscenePackage read;
		std::string error;
		EXPECT_FALSE(Obj::ParseCutscenePackage(std::span(bytes.data(), size), read, error)) << size;
		EXPECT_FALSE(error.empty()) << size;
		EXPECT_TRUE(read.cuts.empty()) << "nothing half read is kept";
	}
}

// The writer takes a broken package as it is and turns it into bytes. It is the parser that has to
// refuse it, with a message that names the broken rule.
TEST(CutscenePackage, RefusesMalformedParts)
{
	struct SCase
	{
		const char* what;
		// Changes one thing in a good package, so that the refusal can be put down to that one
		// rule.
		void (*spoil)(SCutscenePackage&);
		const char* expected;
	};
	// Times must lie within the sample's 0 to 4 s, so a key at 9 is refused. The second cut moved
	// to 0 starts together with the first, which shows that equal starts are refused too. NaN
	// needs care in the parser, because it compares false with everything: a check of the form
	// "below 0 or above 4" would let it through.
	const SCase cases[] = {
	    {"no cut", [](SCutscenePackage& p) { p.cuts.clear(); }, "at least one camera cut"},
	    {"first cut late", [](SCutscenePackage& p) { p.cuts[0].start = 0.5f; }, "first cut starts at 0"},
	    {"cuts out of order", [](SCutscenePackage& p) { p.cuts[1].start = 0.0f; }, "after the one before"},
	    {"cut without keys", [](SCutscenePackage& p) { p.cuts[1].keys.clear(); }, "at least one key"},
	    {"key past the end", [](SCutscenePackage& p) { p.objects[0].keys[1].time = 9.0f; }, "outside 0 to 4"},
	    {"keys out of order", [](SCutscenePackage& p) { std::swap(p.cuts[0].keys[0], p.cuts[0].keys[1]); },
	     "before the one before"},
	    {"event not finite", [](SCutscenePackage& p) { p.events[1].time = std::nanf(""); }, "outside 0 to 4"},
	    {"camera not finite", [](SCutscenePackage& p) { p.cuts[0].keys[0].position[1] = INFINITY; }, "not finite"},
	    {"no field of view", [](SCutscenePackage& p) { p.cuts[1].keys[0].fov = 0.0f; }, "field of view"},
	    {"no duration", [](SCutscenePackage& p) { p.duration = 0.0f; }, "duration"},
	    {"too many objects", [](SCutscenePackage& p) { p.objects.resize(257, p.objects[1]); }, "over the limit"},
	};
	for (const SCase& c : cases)
	{
		SCutscenePackage package = SamplePackage();
		c.spoil(package);
		SCutscenePackage read;
		std::string error;
		EXPECT_FALSE(Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(package), read, error)) << c.what;
		EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
	}

	std::vector<uint8_t> bytes = Obj::WriteCutscenePackage(SamplePackage());
	// The whole file, to start from again before each new change.
	const std::vector<uint8_t> good = bytes;
	SCutscenePackage read;
	std::string error;
	// One byte too many is refused just as a byte too few is.
	bytes.push_back(0);
	EXPECT_FALSE(Obj::ParseCutscenePackage(bytes, read, error));
	EXPECT_NE(error.find("bytes after"), std::string::npos) << error;
	bytes = good;
	bytes[0] = 'X';
	EXPECT_FALSE(Obj::ParseCutscenePackage(bytes, read, error));
	EXPECT_NE(error.find("not a cutscene package"), std::string::npos) << error;
	bytes = good;
	// Byte 4 belongs to the version, and the message has to say which version was found.
	bytes[4] = 2;
	EXPECT_FALSE(Obj::ParseCutscenePackage(bytes, read, error));
	EXPECT_NE(error.find("version 2"), std::string::npos) << error;
	// An object count far beyond the bytes is refused without reserving room for it.
	bytes = good;
	bytes[20] = 0xff;
	bytes[21] = 0xff;
	EXPECT_FALSE(Obj::ParseCutscenePackage(bytes, read, error));
}

// Whatever form of name a script passes, the loader is asked for one form: folders and both
// extensions go, and letters become lower case, so Intro.pak.xen gives intro.cut. An empty path
// means there is no usable name, as after a closing slash or with a name of 256 letters.
TEST(CutscenePackage, PathIsTheLowerCaseBaseName)
{
	EXPECT_EQ(Obj::CutscenePackagePath("cutscenes\\Intro\\Intro.pak.xen"), "cutscenes/intro.cut");
	EXPECT_EQ(Obj::CutscenePackagePath("stage_walk_on"), "cutscenes/stage_walk_on.cut");
	EXPECT_EQ(Obj::CutscenePackagePath("a/b/"), "");
	EXPECT_EQ(Obj::CutscenePackagePath(std::string(256, 'x')), "");
}

// Plays the sample from its load to its end. After each frame it checks the current cut, the
// camera's place and how many scripts have run, so an event that comes early, late or twice shows
// in the step where it happens.
TEST_F(Cutscene, CameraCutsEventsAndSubtitlesFollowTheClock)
{
	ASSERT_TRUE(Play("intro"));
	EXPECT_EQ(loader.requested, std::vector<std::string>{"cutscenes/intro.cut"});
	Frame(); // loaded, checked, begun
	ASSERT_EQ(manager.GetMovie(Name("cutscene"))->GetState(), Obj::CMovieDetails::EState::Running);
	EXPECT_TRUE(world.cameraTaken);
	EXPECT_EQ(world.music, Name("intro_music"));
	EXPECT_EQ(world.held[Name("guitarist")], "bound");
	EXPECT_EQ(world.held[Name("amp")], "created");

	struct SStep
	{
		float advance;  // seconds since the frame before
		float cameraX;  // where the camera stands
		int cut;        // the cut the clock is in
		size_t scripts; // scripts run so far (events, subtitles and the begin script)
	};
	// At 1 s the first cut's camera is half-way (x 10, sampled 1/120 s ahead); just before 2 s it is still in the
	// first cut, at 2 s the second cut's camera stands at its own place at once.
	const SStep steps[] = {
	    {0.0f, 20.0f * (1.0f / 120.0f) / 2.0f, 0, 2}, // begin script, event at 0
	    {0.5f, 20.0f * (0.5f + 1.0f / 120.0f) / 2.0f, 0, 3},
	    {0.0f, 20.0f * (0.5f + 1.0f / 120.0f) / 2.0f, 0, 4}, // the second subtitle on the next frame
	    {1.0f, 20.0f * (1.5f + 1.0f / 120.0f) / 2.0f, 0, 5}, // the event at 1.5 s, on time
	    {29.0f / 60.0f, 20.0f * (1.5f + 29.0f / 60.0f + 1.0f / 120.0f) / 2.0f, 0, 5},
	    {1.0f / 60.0f, -5.0f, 1, 6},
	};
	for (size_t i = 0; i < std::size(steps); ++i)
	{
		Frame(steps[i].advance);
		const Obj::CCutsceneData* data = Details()->GetData();
		ASSERT_NE(data, nullptr);
		EXPECT_EQ(data->GetCut(), steps[i].cut) << "step " << i;
		EXPECT_NEAR(world.camera[0], steps[i].cameraX, 1e-3f) << "step " << i << " at " << data->GetTime();
		EXPECT_EQ(world.scripts.size(), steps[i].scripts) << "step " << i;
	}
	// Entries 0 and 1 are the begin script and the event at 0. The two subtitles are due together
	// and run in the package's order.
	EXPECT_EQ(world.scripts[2], "subtitle Hello");
	EXPECT_EQ(world.scripts[3], "subtitle there");
	EXPECT_FLOAT_EQ(world.fov, 40.0f);
	// guitarist moves 1 unit a second and is sampled with the same lead as the camera: 2 + 1/120
	// is about 2.00833.
	EXPECT_NEAR(world.placed[Name("guitarist")][0], 2.0f + 1.0f / 120.0f, 1e-3f);

	// The clock stood at 2 s, so this frame would take it to 4.5 s, past the duration of 4 s.
	Frame(2.5f); // past the end: finished, the world given back
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_TRUE(world.Untouched());
	// The info table has no entry for intro here, so the end script is the package's name with
	// _end added. Extending the checksum of intro gives the checksum of the joined name.
	EXPECT_EQ(world.scripts.back(), std::to_string(Crc::ExtendChecksum(Name("intro"), "_end")));
}

TEST_F(Cutscene, SkipMidWayGivesTheWorldBack)
{
	ASSERT_TRUE(Play("intro"));
	Frame();
	// Pressed before the first second is over and kept down. The first frame must ignore it and
	// the second act on it.
	world.skip = true;
	Frame(0.5f);
	EXPECT_FALSE(manager.IsFinished(Name("cutscene"))) << "skip is not read in the first second";
	Frame(1.0f);
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_TRUE(world.Untouched());

	// Not skippable: the button does nothing.
	ASSERT_TRUE(Play("intro", 0));
	// world.skip is still set, so only the skippable value of 0 keeps this run going.
	Frame();
	Frame(2.0f);
	EXPECT_FALSE(manager.IsFinished(Name("cutscene")));
	EXPECT_FALSE(world.Untouched());
	// Killed mid-way (a new PlayCutscene aborts every movie), it gives the world back too.
	manager.AbortAll();
	// AbortAll gives the world back at once, with no update in between.
	EXPECT_TRUE(world.Untouched());
}

// A package that is absent or cut short, or that names an object or model the game lacks, must end
// the movie in the frame that completes its load, before anything in the world is touched.
TEST_F(Cutscene, IsRefusedBeforeItStartsWhenItsPackageOrObjectsAreMissing)
{
	SCutscenePackage noDrummer = SamplePackage();
	noDrummer.objects[0].id = Name("bassist");
	SCutscenePackage noModel = SamplePackage();
	noModel.objects[1].model = Name("piano_model");
	std::vector<uint8_t> cut = Obj::WriteCutscenePackage(SamplePackage());
	cut.resize(cut.size() - 3);
	loader.files["cutscenes/nobassist.cut"] = Obj::WriteCutscenePackage(noDrummer);
	loader.files["cutscenes/nomodel.cut"] = Obj::WriteCutscenePackage(noModel);
	loader.files["cutscenes/cut.cut"] = cut;

	// Keeps each load pending for one frame, so the test can tell waiting from refusal: the first
	// Frame leaves the movie unfinished, and the second, with ready set, ends it.
	loader.ready = false;
	for (const char* name : {"nobassist", "nomodel", "cut", "absent"})
	{
		struct
		{
			const char* name;
		} c{name};
		ASSERT_TRUE(Play(c.name)) << c.name;
		Frame();
		EXPECT_FALSE(manager.IsFinished(Name("cutscene"))) << c.name << ": waits for its load";
		loader.ready = true;
		Frame();
		EXPECT_TRUE(manager.IsFinished(Name("cutscene"))) << c.name << ": goes on as if skipped";
		EXPECT_TRUE(world.Untouched()) << c.name;
		// The world is shared by all four names, so a script run for an earlier one would still
		// show here.
		EXPECT_TRUE(world.scripts.empty()) << c.name << ": not even its begin script ran";
		loader.ready = false;
	}
}

// Two entries may have the same identifier, and the one added first is used. Its begin script
// takes the place of the one made from the package's name.
TEST_F(Cutscene, InfoTableBeginAndEndScriptsAreTheOldestOfTheirId)
{
	info.Add({Name("intro"), Name("first_begin"), Name("first_end")});
	info.Add({Name("intro"), Name("second_begin"), Name("second_end")});
	ASSERT_TRUE(Play("intro"));
	Frame();
	ASSERT_FALSE(world.scripts.empty());
	// The begin script comes first, ahead of the package's own events.
	EXPECT_EQ(world.scripts[0], std::to_string(Name("first_begin")));
	manager.KillMovie(Name("cutscene"));
	Frame();
	EXPECT_TRUE(world.Untouched());
}

// With a start time and a loop set, the clock moves 1/30 s per Play however long the frame was,
// and goes back to the start time at the loop's end.
TEST(CutsceneClock, FixedStepsLoopBetweenStartAndLoopEnd)
{
	CFakeWorld world;
	CCutsceneData data(world, SamplePackage());
	data.SetStartTime(1.0f);
	data.SetLoop(1.49f);
	data.Begin();
	world.frameSeconds = 10.0f; // the frames' length does not matter with fixed steps
	data.Play();
	EXPECT_FLOAT_EQ(data.GetTime(), 1.0f);
	// Marks where the loop's scripts begin, so the search below ignores scripts that ran earlier.
	const size_t before = world.scripts.size();
	// The first Play stood at 1 s, and 14 steps bring the clock to 1 + 14/30, about 1.46667, still
	// under the loop end of 1.49. One more step would give 1.5, so the next Play goes back to 1
	// instead.
	for (int frame = 0; frame < 14; ++frame)
		data.Play();
	EXPECT_NEAR(data.GetTime(), 1.0f + 14.0f / 30.0f, 1e-4f);
	data.Play();
	EXPECT_FLOAT_EQ(data.GetTime(), 1.0f) << "back to the loop start at the loop end";
	EXPECT_NE(std::find(world.scripts.begin() + static_cast<ptrdiff_t>(before), world.scripts.end(),
	                    std::to_string(Name("FlushCutsceneDestroyList"))),
	          world.scripts.end());
	// No movie manager runs this cutscene, so the test has to end it itself to have the world
	// given back.
	data.End();
	EXPECT_TRUE(world.Untouched());
}

// PlayCutscene adds its movie to the fixture's manager under the name cutscene, and the movie
// functions find it there by that name. This is what lets two separate sets of functions work on
// one cutscene.
TEST_F(Cutscene, ScriptFunctionsPlayTestAndKillTheCutsceneMovie)
{
	Obj::CCutsceneFunctions functions(*this, info);
	Script::CStruct params;
	params.AddString(Name("name"), "intro");
	// CutsceneFinished and KillCutscene are the camera movies' SkaterCamAnimFinished and KillSkaterCamAnim.
	Script::CStruct cutsceneMovie;
	cutsceneMovie.AddChecksum(Name("name"), Name("cutscene"));
	EXPECT_FALSE(functions.CutsceneDestroyListActive(nullptr, nullptr));
	EXPECT_TRUE(functions.PlayCutscene(&params, nullptr));
	// Answers true as soon as the movie is added, though no update has yet loaded its package.
	EXPECT_TRUE(functions.CutsceneDestroyListActive(nullptr, nullptr));
	EXPECT_FALSE(movieFunctions.SkaterCamAnimFinished(&cutsceneMovie, nullptr));
	Frame();
	EXPECT_FALSE(world.Untouched());

	// Another PlayCutscene stops the one playing first (which gives the world back), unless told not to.
	Script::CStruct keep;
	keep.AppendStructure(&params);
	// An entry under name 0 has no name of its own, which is how a bare flag is passed in script
	// parameters.
	keep.AddChecksum(0, Name("noclearmovie"));
	EXPECT_TRUE(functions.PlayCutscene(&keep, nullptr));
	EXPECT_EQ(manager.MovieCount(), 2);
	EXPECT_TRUE(functions.PlayCutscene(&params, nullptr));
	// Both movies were stopped, the one kept before included, and the new one was added: 2 becomes
	// 1.
	EXPECT_EQ(manager.MovieCount(), 1);
	// An object animation is not a cutscene: nothing happens.
	Script::CStruct objectAnim;
	objectAnim.AddChecksum(0, Name("objectanim"));
	EXPECT_TRUE(functions.PlayCutscene(&objectAnim, nullptr));
	// The cutscene that was there stays as well: an object animation does not clear the movies
	// before it is turned away.
	EXPECT_EQ(manager.MovieCount(), 1);

	Frame();
	EXPECT_FALSE(world.Untouched());
	EXPECT_TRUE(movieFunctions.KillSkaterCamAnim(&cutsceneMovie, nullptr));
	// The movie is looked for only after one update has followed the kill.
	Frame();
	EXPECT_TRUE(movieFunctions.SkaterCamAnimFinished(&cutsceneMovie, nullptr));
	EXPECT_FALSE(functions.CutsceneDestroyListActive(nullptr, nullptr));
	EXPECT_TRUE(world.Untouched());
}

// Between the passes that make the game task there is no movie manager: the functions answer as if no cutscene runs.
TEST(CutsceneFunctions, WithoutAMovieManagerNoCutsceneRuns)
{
	struct SNoMovies final : Obj::ICutsceneMovies
	{
		CMovieManager* CutsceneMovies() override { return nullptr; }
	} noMovies;
	Obj::CCutsceneInfoTable info;
	Obj::CCutsceneFunctions functions(noMovies, info);
	Script::CStruct params;
	params.AddString(Name("name"), "intro");
	// The answer is true though nothing was started, so a script cannot learn from it whether a
	// cutscene plays.
	EXPECT_TRUE(functions.PlayCutscene(&params, nullptr));
	EXPECT_FALSE(functions.CutsceneDestroyListActive(nullptr, nullptr));
}

// An entry is added only if it has all three of its parts, and a name that is already in the table
// keeps its first entry.
TEST_F(Cutscene, InitCutsceneInfoAddsWholeEntriesAndKeepsTheFirstOfAName)
{
	Obj::CCutsceneFunctions functions(*this, info);
	// Builds what a script would pass: an array of structures with a name, a begin script and an
	// end script each. A null string leaves that field out, which makes an incomplete element.
	const auto infoCall = [&functions](std::vector<std::array<const char*, 3>> elements)
	{
		Script::CArray array;
		array.SetSizeAndType(static_cast<uint32_t>(elements.size()), Script::ESymbolType::Structure);
		for (uint32_t i = 0; i < elements.size(); ++i)
		{
			auto* element = new Script::CStruct;
			// In the same order as the strings of an element: name, begin script, end script.
			const uint32_t keys[] = {Name("name"), 0xEBAC6914, 0xCC1F240C};
			for (size_t k = 0; k < 3; ++k)
				if (elements[i][k] != nullptr)
					element->AddChecksum(keys[k], Name(elements[i][k]));
			array.SetStructure(i, element);
		}
		Script::CStruct params;
		params.AddChecksum(0x0D442312, Name("zub_cutscenes"));
		params.AddArray(0x6803F564, &array);
		return functions.InitCutsceneInfo(&params, nullptr);
	};
	EXPECT_TRUE(infoCall({{"intro", "intro_begin", "intro_end"}, {"outro", "outro_begin", nullptr}}));
	EXPECT_TRUE(infoCall({{"intro", "late_begin", "late_end"}}));
	EXPECT_EQ(functions.GetInfoArrayName(), Name("zub_cutscenes"));
	ASSERT_NE(info.Find(Name("intro")), nullptr);
	// The second call brought late_begin for the same name, and it must not replace the entry from
	// the first.
	EXPECT_EQ(info.Find(Name("intro"))->beginScript, Name("intro_begin"));
	EXPECT_EQ(info.Find(Name("outro")), nullptr) << "an element without its end script is not added";
}

} // namespace CutsceneTests
