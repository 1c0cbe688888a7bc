#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gel/scripting/values/array.h"
#include "objects/composite/null_services.h"
#include "objects/cutscenes/cutscene_details.h"
#include "objects/cutscenes/cutscene_functions.h"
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

class CFakeWorld final : public Obj::ICutsceneWorld
{
public:
	float FrameSeconds() override { return frameSeconds; }
	bool HasObject(uint32_t id) override { return id == Name("guitarist") || id == Name("drummer"); }
	bool HasModel(uint32_t model) override { return model == Name("amp_model"); }
	void BindObject(uint32_t id) override { held[id] = "bound"; }
	void RestoreObject(uint32_t id) override { held.erase(id); }
	void CreateObject(uint32_t id, const Script::CStruct& params) override
	{
		held[id] = "created";
		created[id].CopyFrom(&params);
	}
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
	bool PreloadMusic(uint32_t stream) override
	{
		preloaded = canPreload ? stream : 0;
		return canPreload;
	}
	bool IsMusicPreloaded() override { return musicReady; }
	void StartMusic(uint32_t stream) override { music = stream; }
	void StopMusic() override
	{
		music = 0;
		preloaded = 0;
	}
	void PauseMusic(bool paused) override { musicPaused = paused; }
	void RunScript(uint32_t script, const Script::CStruct* params) override
	{
		// The scripts run as details are made and as they go are kept apart.
		if (script == kMadeScript || script == kGoneScript)
		{
			lifeScripts.push_back(script);
			return;
		}
		const char* text = nullptr;
		if (params != nullptr && params->GetString(Name("text"), &text))
			scripts.push_back(std::string("subtitle ") + text);
		else if (script == Obj::CCutsceneData::kStallScript)
			scripts.push_back(params != nullptr && params->ContainsComponentNamed(Name("stalled")) ? "stalled"
			                                                                                       : "resumed");
		else
			scripts.push_back(std::to_string(script));
		if (params != nullptr)
			scriptParams[script].CopyFrom(params);
	}
	bool SkipPressed() override { return skip; }
	bool SkipOff() override { return skipOff; }
	void DebounceSkip(float seconds) override { debounced = seconds; }
	uint32_t TimeMs() override { return nowMs; }
	float FadeSeconds() override { return fadeSeconds; }
	void SetFadeAlpha(float alpha) override { fade = alpha; }
	bool AddAlias(uint32_t alias, uint32_t object) override
	{
		if (!HasObject(object))
			return false;
		aliases[alias] = object;
		return true;
	}
	void RemoveAlias(uint32_t alias) override { aliases.erase(alias); }
	void MarkObject(uint32_t id, bool paused) override { marked[id] = paused; }
	bool GetObjectPlacement(uint32_t id, std::array<float, 3>& position, std::array<float, 4>& rotation) override
	{
		const auto found = placements.find(id);
		if (found == placements.end())
			return false;
		position = found->second.position;
		rotation = found->second.rotation;
		return true;
	}
	const Script::CArray* GlobalArray(uint32_t name) override
	{
		const auto found = arrays.find(name);
		return found != arrays.end() ? &found->second : nullptr;
	}
	const Script::CStruct* GlobalStructure(uint32_t name) override
	{
		const auto found = structures.find(name);
		return found != structures.end() ? &found->second : nullptr;
	}
	int32_t GlobalInteger(uint32_t name) override { return integers.count(name) != 0 ? integers[name] : 0; }
	// A light structure's node name is the structure's own name with "_node" added; "broken" makes none.
	uint32_t CreateLight(uint32_t node) override
	{
		if (node == Name("broken"))
			return 0;
		const uint32_t light = Crc::ExtendChecksum(node, "_node");
		lights.insert(light);
		return light;
	}
	void DestroyLight(uint32_t name) override { lights.erase(name); }
	bool CaptureFrame(const std::string& name) override
	{
		captures.push_back(name);
		return true;
	}
	void MarkCaptureComplete(const std::string& name) override { captures.push_back("marker " + name); }
	// An image's length is its animation's length in seconds; an image starting with 0xBA is refused.
	class CFakeAnim final : public Obj::ICutsceneAnim
	{
	public:
		explicit CFakeAnim(float duration) : m_duration(duration) {}
		float Duration() const override { return m_duration; }

	private:
		float m_duration;
	};
	std::unique_ptr<Obj::ICutsceneAnim> LoadAnimation(std::span<const uint8_t> image, std::string& error) override
	{
		if (!image.empty() && image[0] == 0xBA)
		{
			error = "bad image";
			return nullptr;
		}
		return std::make_unique<CFakeAnim>(static_cast<float>(image.size()));
	}
	// The last pose of each skeleton: the animation's length (-1: the bind pose) and the time.
	bool PoseSkeleton(uint32_t id, const Obj::ICutsceneAnim* anim, float seconds) override
	{
		if (held.count(id) == 0)
			return false;
		skeletons[id] = {anim != nullptr ? anim->Duration() : -1.0f, seconds};
		return true;
	}

	// Objects that run an animation tree; the last pose handed to each one's tree, as for the skeletons.
	bool PoseThroughTree(uint32_t id, const Obj::ICutsceneAnim* anim, float seconds) override
	{
		if (trees.count(id) == 0)
			return false;
		treePoses[id] = {anim != nullptr ? anim->Duration() : -1.0f, seconds};
		return true;
	}

	// Whether the game looks as it did before the cutscene.
	bool Untouched() const
	{
		return held.empty() && !cameraTaken && music == 0 && preloaded == 0 && !musicPaused && aliases.empty() &&
		       lights.empty();
	}

	static constexpr uint32_t kMadeScript = 0xA9C275DD;
	static constexpr uint32_t kGoneScript = 0x7C63F89E;
	float frameSeconds = 1.0f / 60.0f;
	std::map<uint32_t, std::string> held;
	// The creation parameters of each object the cutscene made.
	std::map<uint32_t, Script::CStruct> created;
	std::vector<uint32_t> lifeScripts;
	std::set<uint32_t> trees;
	std::map<uint32_t, std::pair<float, float>> treePoses;
	std::map<uint32_t, std::array<float, 3>> placed;
	bool cameraTaken = false;
	std::array<float, 3> camera{};
	float fov = 0.0f;
	uint32_t music = 0;
	uint32_t preloaded = 0;
	bool canPreload = true;
	bool musicReady = true;
	bool musicPaused = false;
	std::vector<std::string> scripts;
	// The parameters each script was last run with.
	std::map<uint32_t, Script::CStruct> scriptParams;
	bool skip = false;
	bool skipOff = false;
	float debounced = 0.0f;
	uint32_t nowMs = 0;
	float fadeSeconds = 0.0f;
	float fade = 0.0f;
	std::map<uint32_t, uint32_t> aliases;
	std::map<uint32_t, bool> marked;
	std::map<uint32_t, Obj::SCutscenePose> placements;
	std::map<uint32_t, Script::CArray> arrays;
	std::map<uint32_t, Script::CStruct> structures;
	std::map<uint32_t, int32_t> integers;
	std::set<uint32_t> lights;
	std::vector<std::string> captures;
	std::map<uint32_t, std::pair<float, float>> skeletons;
};

// Loads from a map of files; a load completes at the first poll after `ready` is set.
class CFakeLoader final : public Obj::ICutsceneLoader
{
public:
	class CLoad final : public Obj::ICutsceneLoad
	{
	public:
		CLoad(const CFakeLoader& loader, std::string path) : m_loader(loader), m_path(std::move(path)) {}
		EState Poll() override
		{
			if (!m_loader.ready || m_loader.late.count(m_path) != 0)
				return EState::Pending;
			return m_loader.files.count(m_path) != 0 ? EState::Loaded : EState::Failed;
		}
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
	// Loads of these paths stay pending.
	std::set<std::string> late;
};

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
		if (type != Obj::kCutsceneMovieType)
			return nullptr;
		return std::make_unique<Obj::CCutsceneDetails>(m_services, Obj::NullObjectCameras(), name);
	}

private:
	Obj::SCutsceneServices m_services;
};

class Cutscene : public testing::Test, public Obj::ICutsceneMovies, public Obj::IMovieManagers
{
protected:
	Cutscene() { loader.files["cutscenes/intro.cut"] = Obj::WriteCutscenePackage(SamplePackage()); }

	bool Play(const char* name, int32_t skippable = -1)
	{
		Script::CStruct params;
		params.AddString(Name("name"), name);
		if (skippable >= 0)
			params.AddInteger(Name("skippable"), skippable);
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
	std::unique_ptr<Obj::CObjectSystem> noObjects;
	Obj::CMovieScriptFunctions movieFunctions{*this, noObjects};
};

TEST(CutscenePackage, WritesAndReadsBackEveryPart)
{
	const SCutscenePackage package = SamplePackage();
	SCutscenePackage read;
	std::string error;
	ASSERT_TRUE(Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(package), read, error)) << error;
	EXPECT_EQ(read, package);
}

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

TEST(CutscenePackage, RefusesMalformedParts)
{
	struct SCase
	{
		const char* what;
		void (*spoil)(SCutscenePackage&);
		const char* expected;
	};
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
	const std::vector<uint8_t> good = bytes;
	SCutscenePackage read;
	std::string error;
	bytes.push_back(0);
	EXPECT_FALSE(Obj::ParseCutscenePackage(bytes, read, error));
	EXPECT_NE(error.find("bytes after"), std::string::npos) << error;
	bytes = good;
	bytes[0] = 'X';
	EXPECT_FALSE(Obj::ParseCutscenePackage(bytes, read, error));
	EXPECT_NE(error.find("not a cutscene package"), std::string::npos) << error;
	bytes = good;
	bytes[4] = 4;
	EXPECT_FALSE(Obj::ParseCutscenePackage(bytes, read, error));
	EXPECT_NE(error.find("version 4"), std::string::npos) << error;
	// An object count far beyond the bytes is refused without reserving room for it.
	bytes = good;
	bytes[20] = 0xff;
	bytes[21] = 0xff;
	EXPECT_FALSE(Obj::ParseCutscenePackage(bytes, read, error));
}

TEST(CutscenePackage, PathIsTheLowerCaseBaseName)
{
	EXPECT_EQ(Obj::CutscenePackagePath("cutscenes\\Intro\\Intro.pak.xen"), "cutscenes/intro.cut");
	EXPECT_EQ(Obj::CutscenePackagePath("stage_walk_on"), "cutscenes/stage_walk_on.cut");
	EXPECT_EQ(Obj::CutscenePackagePath("a/b/"), "");
	EXPECT_EQ(Obj::CutscenePackagePath(std::string(256, 'x')), "");
}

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
	EXPECT_EQ(world.scripts[2], "subtitle Hello");
	EXPECT_EQ(world.scripts[3], "subtitle there");
	EXPECT_FLOAT_EQ(world.fov, 40.0f);
	EXPECT_NEAR(world.placed[Name("guitarist")][0], 2.0f + 1.0f / 120.0f, 1e-3f);

	Frame(2.5f); // past the end: finished (its end script, none, over at once), the world given back
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_TRUE(world.Untouched());
	EXPECT_EQ(world.scripts.back(), std::to_string(Crc::ExtendChecksum(Name("intro"), "_end")));
}

TEST_F(Cutscene, SkipMidWayGivesTheWorldBack)
{
	ASSERT_TRUE(Play("intro"));
	Frame();
	world.skip = true;
	Frame(0.5f);
	EXPECT_FALSE(manager.IsFinished(Name("cutscene"))) << "skip is not read in the first second";
	Frame(1.0f);
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_TRUE(world.Untouched());

	// Not skippable: the button does nothing.
	ASSERT_TRUE(Play("intro", 0));
	Frame();
	Frame(2.0f);
	EXPECT_FALSE(manager.IsFinished(Name("cutscene")));
	EXPECT_FALSE(world.Untouched());
	// Killed mid-way (a new PlayCutscene aborts every movie), it gives the world back too.
	manager.AbortAll();
	EXPECT_TRUE(world.Untouched());
}

TEST_F(Cutscene, SkipIsReadOnlyWhileTheGameHasNotTurnedItOff)
{
	struct SCase
	{
		bool skipOff;
		bool pressed;
		bool ends;
	};
	for (const SCase& c : {SCase{false, true, true}, SCase{true, true, false}, SCase{true, false, false}})
	{
		ASSERT_TRUE(Play("intro"));
		Frame();
		Frame(1.5f);
		world.skipOff = c.skipOff;
		world.skip = c.pressed;
		Frame(0.1f);
		EXPECT_EQ(manager.IsFinished(Name("cutscene")), c.ends) << c.skipOff << c.pressed;
		// Turned back on, the held button skips at the next frame.
		world.skipOff = false;
		world.skip = true;
		Frame(0.1f);
		EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
		EXPECT_TRUE(world.Untouched());
		world.skip = false;
	}
}

TEST_F(Cutscene, PauseHoldsTheClockAndTheMusicUntilOff)
{
	const auto call = [this](const char* function, Script::CStruct* with = nullptr)
	{ return manager.CallMovieMemberFunction(Name("cutscene"), Name(function), with, nullptr); };
	Script::CStruct off;
	off.AddChecksum(0, Name("Off"));
	struct SStep
	{
		const char* call; // null: no call this frame
		Script::CStruct* with;
		float frame;
		float time;
		bool musicPaused;
	};
	ASSERT_TRUE(Play("intro"));
	// Paused before it starts: its music waits with the clock from the first frame.
	ASSERT_TRUE(call("Cut_GEL_Pause"));
	const SStep steps[] = {
	    {nullptr, nullptr, 0.0f, 0.0f, true},
	    {nullptr, nullptr, 0.5f, 0.0f, true},
	    // Its first played frame shows the start.
	    {"Cut_GEL_Pause", &off, 0.5f, 0.0f, false},
	    {nullptr, nullptr, 0.5f, 0.5f, false},
	    {"Cut_GEL_Pause", nullptr, 1.0f, 0.5f, true},
	    {"Cut_GEL_Pause", nullptr, 1.0f, 0.5f, true},
	    {"Cut_GEL_Pause", &off, 0.25f, 0.75f, false},
	};
	for (const SStep& step : steps)
	{
		if (step.call != nullptr)
		{
			EXPECT_TRUE(call(step.call, step.with));
		}
		Frame(step.frame);
		ASSERT_NE(Details(), nullptr);
		EXPECT_FLOAT_EQ(Details()->GetData()->GetTime(), step.time) << step.frame;
		EXPECT_EQ(world.music, Name("intro_music"));
		EXPECT_EQ(world.musicPaused, step.musicPaused) << step.frame;
	}
	// Ended while paused, it gives the world back with its music neither held nor playing.
	EXPECT_TRUE(call("Cut_GEL_Pause"));
	manager.AbortAll();
	EXPECT_TRUE(world.Untouched());
}

TEST_F(Cutscene, AnAnchorPlacesTheObjectsAndTheRelativeCamera)
{
	// The guitarist starts at the origin facing along the cutscene's axes; the drummer is placed at (100, 0, 50)
	// turned a quarter turn about y.
	const float h = std::sqrt(0.5f);
	world.placements[Name("drummer")] = {{100.0f, 0.0f, 50.0f}, {0.0f, h, 0.0f, h}, 60.0f};
	struct SCase
	{
		const char* cutobj;
		const char* gameobj;
		bool anchored;
		bool relativeCamera;
		// The anchor object is gone by the time the cutscene is placed.
		bool gone = false;
	};
	const SCase cases[] = {
	    {"guitarist", "drummer", true, true},
	    {"guitarist", "drummer", true, false},
	    {"amp", "drummer", false, true},         // the amp is made for the cutscene, not bound
	    {"guitarist", "bassist", false, true},   // no such live object
	    {"keyboardist", "drummer", false, true}, // not one of the cutscene's objects
	    {"guitarist", "drummer", false, true, true},
	};
	for (const SCase& c : cases)
	{
		Script::CArray refs;
		refs.SetSizeAndType(1, Script::ESymbolType::Structure);
		auto* ref = new Script::CStruct;
		ref->AddChecksum(Name("cutobj"), Name(c.cutobj));
		ref->AddChecksum(Name("gameobj"), Name(c.gameobj));
		ref->AddChecksum(0, 0xF91AB868);
		refs.SetStructure(0, ref);
		Script::CStruct params;
		params.AddString(Name("name"), "intro");
		params.AddArray(0xAE9E22EF, &refs);
		ASSERT_TRUE(
		    manager.AddMovie(Name("cutscene"), &params, Obj::kCutsceneMovieType, CMovieManager::EPosition::Back, 0));
		const auto call = [this](uint32_t function, Script::CStruct* with = nullptr)
		{ return manager.CallMovieMemberFunction(Name("cutscene"), function, with, nullptr); };
		Frame();
		EXPECT_TRUE(call(Name("Cut_GEL_ProcessRefObjects")));
		Script::CStruct enable;
		enable.AddInteger(Name("Enable"), c.relativeCamera ? 1 : 0);
		EXPECT_TRUE(call(Name("Cut_GEL_EnableRelativeCamera"), &enable));
		const Obj::SCutscenePose drummer = world.placements[Name("drummer")];
		if (c.gone)
			world.placements.clear();
		EXPECT_TRUE(call(0xB7A554F1));
		world.placements[Name("drummer")] = drummer;
		// The bound objects' start and end, placed as the cutscene puts them, for the calling script.
		SpawnTest::CSpawnWorld scripts;
		scripts.Load("script main\nendscript\n");
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		EXPECT_TRUE(manager.CallMovieMemberFunction(Name("cutscene"), 0xDFF707D5, nullptr, &script));
		Script::CArray* info = nullptr;
		ASSERT_TRUE(script.GetParams()->GetArray(0x8090CB8F, &info));
		ASSERT_EQ(info->GetSize(), 1u) << "the guitarist is the one bound object";
		Mth::Vector start;
		Mth::Vector end;
		uint32_t cutObject = 0;
		ASSERT_TRUE(info->GetStructure(0)->GetVector(Name("startpos"), &start));
		ASSERT_TRUE(info->GetStructure(0)->GetVector(Name("endpos"), &end));
		EXPECT_TRUE(info->GetStructure(0)->GetChecksum(Name("cutobj"), &cutObject) && cutObject == Name("guitarist"));
		EXPECT_NEAR(start[0], c.anchored ? 100.0f : 0.0f, 1e-3f);
		EXPECT_NEAR(end[2], c.anchored ? 50.0f - 4.0f : 0.0f, 1e-3f);
		// The camera's start, placed with it: (s, 0, 10) in the cutscene, sampled 1/120 s ahead.
		const float s0 = 20.0f * (1.0f / 120.0f) / 2.0f;
		EXPECT_TRUE(manager.CallMovieMemberFunction(Name("cutscene"), Name("Cut_GEL_GetCameraInfo"), nullptr, &script));
		Mth::Vector cameraStart;
		ASSERT_TRUE(script.GetParams()->GetVector(Name("Pos"), &cameraStart));
		EXPECT_NEAR(cameraStart[0], c.anchored && c.relativeCamera ? 110.0f : s0, 1e-3f);
		EXPECT_NEAR(cameraStart[2], c.anchored && c.relativeCamera ? 50.0f - s0 : 10.0f, 1e-3f);
		Frame(1.0f);

		// One second in, the guitarist walked 1 along the cutscene's x; the camera is at (10 + 10, 0, 10).
		const std::array<float, 3> guitarist = world.placed[Name("guitarist")];
		const std::array<float, 3> expectWalk =
		    c.anchored ? std::array<float, 3>{100.0f, 0.0f, 50.0f - 1.0f} : std::array<float, 3>{1.0f, 0.0f, 0.0f};
		const bool cameraMoved = c.anchored && c.relativeCamera;
		const float camX = 20.0f * (1.0f + 1.0f / 120.0f) / 2.0f;
		const std::array<float, 3> expectCamera = cameraMoved ? std::array<float, 3>{100.0f + 10.0f, 0.0f, 50.0f - camX}
		                                                      : std::array<float, 3>{camX, 0.0f, 10.0f};
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_NEAR(guitarist[i], expectWalk[i], 0.05f) << c.cutobj << " " << c.gameobj << " axis " << i;
			EXPECT_NEAR(world.camera[i], expectCamera[i], 1e-3f)
			    << c.cutobj << " " << c.relativeCamera << " axis " << i;
		}
		manager.AbortAll();
		EXPECT_TRUE(world.Untouched());
	}
}

TEST_F(Cutscene, IsRefusedBeforeItStartsWhenItsPackageOrObjectsAreMissing)
{
	SCutscenePackage noDrummer = SamplePackage();
	noDrummer.objects[0].id = Name("bassist");
	std::vector<uint8_t> cut = Obj::WriteCutscenePackage(SamplePackage());
	cut.resize(cut.size() - 3);
	loader.files["cutscenes/nobassist.cut"] = Obj::WriteCutscenePackage(noDrummer);
	loader.files["cutscenes/cut.cut"] = cut;

	loader.ready = false;
	for (const char* name : {"nobassist", "cut", "absent"})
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
		EXPECT_TRUE(world.scripts.empty()) << c.name << ": not even its begin script ran";
		EXPECT_EQ(world.lifeScripts, (std::vector<uint32_t>{CFakeWorld::kMadeScript, CFakeWorld::kGoneScript}))
		    << c.name << ": its details were made and went";
		world.lifeScripts.clear();
		loader.ready = false;
	}
}

// What the info entries' scripts did, in order: the note each gave and whether it ran on the cutscene's details with
// the cutscene's parameters.
std::vector<std::string>& Notes()
{
	static std::vector<std::string> notes;
	return notes;
}

bool CutNote(Script::CStruct* params, Script::CScript* script)
{
	uint32_t note = 0;
	uint32_t name = 0;
	params->GetChecksum(0, &note);
	const bool onDetails = dynamic_cast<Obj::CCutsceneDetails*>(script->GetObject()) != nullptr;
	const bool withParams = script->GetParams()->GetChecksum(Name("name_checksum"), &name) && name == Name("intro");
	Notes().push_back(std::to_string(note) + (onDetails && withParams ? "" : " elsewhere"));
	return true;
}

// The oldest info entry of the cutscene's id gives its begin script, which runs one step a frame before the cutscene
// begins, and its end script, which runs one step a frame once the cutscene finishes, before the world is given back.
TEST_F(Cutscene, TheInfoEntrysScriptsRunAStepAFrameAroundThePlay)
{
	ScriptTest::CScriptWorld scripts;
	// The scripts note through "PrintStruct".
	const Script::SFunctionRow rows[] = {{"PrintStruct", CutNote}, {"Wait", SpawnTest::TestWait}};
	ASSERT_TRUE(scripts.registry.AddScriptFunctions(rows));
	for (const Script::SFunctionRow& row : rows)
		scripts.table.AddScriptFunction(Name(row.name), *scripts.registry.Functions().FindIndex(Name(row.name)));
	scripts.Load("script first_begin\n\tPrintStruct begin_one\n\tWait 1 gameframe\n\tPrintStruct begin_two\nendscript\n"
	             "script first_end\n\tPrintStruct end_one\n\tWait 1 gameframe\n\tPrintStruct end_two\nendscript\n"
	             "script second_begin\n\tPrintStruct second\nendscript\n");
	Notes().clear();
	info.Add({Name("intro"), Name("first_begin"), Name("first_end")});
	info.Add({Name("intro"), Name("second_begin"), Name("second_end")});
	const std::string begin = std::to_string(Crc::ExtendChecksum(Name("intro"), "_begin"));
	const std::string end = std::to_string(Crc::ExtendChecksum(Name("intro"), "_end"));
	const auto state = [this] { return manager.GetMovie(Name("cutscene"))->GetState(); };
	using EState = Obj::CMovieDetails::EState;

	ASSERT_TRUE(Play("intro"));
	EXPECT_EQ(world.lifeScripts, std::vector<uint32_t>{CFakeWorld::kMadeScript});
	Frame(); // loaded: the begin script's first step
	EXPECT_EQ(Notes(), std::vector<std::string>{std::to_string(Name("begin_one"))});
	EXPECT_EQ(state(), EState::Idle);
	EXPECT_TRUE(world.held.empty()) << "the cutscene has not begun";
	EXPECT_TRUE(world.scripts.empty());
	Frame(); // the begin script has finished: <name>_begin, then the cutscene begins
	EXPECT_EQ(Notes().size(), 2u);
	ASSERT_EQ(state(), EState::Running);
	ASSERT_FALSE(world.scripts.empty());
	EXPECT_EQ(world.scripts[0], begin);
	EXPECT_EQ(world.held[Name("guitarist")], "bound");

	manager.KillMovie(Name("cutscene"));
	Frame(); // finishing: the end script's first step, the world still held
	EXPECT_EQ(Notes().size(), 3u);
	EXPECT_EQ(state(), EState::Finishing);
	EXPECT_FALSE(world.Untouched());
	Frame(); // the end script has finished: the world given back, then <name>_end
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_TRUE(world.Untouched());
	EXPECT_EQ(world.scripts.back(), end);
	const std::vector<std::string> expected = {std::to_string(Name("begin_one")), std::to_string(Name("begin_two")),
	                                           std::to_string(Name("end_one")), std::to_string(Name("end_two"))};
	EXPECT_EQ(Notes(), expected) << "the oldest entry's scripts, on the details with the cutscene's parameters";
	EXPECT_EQ(world.lifeScripts, (std::vector<uint32_t>{CFakeWorld::kMadeScript, CFakeWorld::kGoneScript}));

	// Killed before its begin script finished, it ends at once without its end scripts.
	Notes().clear();
	world.scripts.clear();
	ASSERT_TRUE(Play("intro"));
	Frame();
	manager.KillMovie(Name("cutscene"));
	Frame();
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_EQ(Notes(), std::vector<std::string>{std::to_string(Name("begin_one"))});
	EXPECT_TRUE(world.scripts.empty());
	EXPECT_TRUE(world.Untouched());

	// Played to its end, the end script's first step runs in the frame that reaches the end.
	Notes().clear();
	ASSERT_TRUE(Play("intro"));
	Frame();
	Frame();
	ASSERT_EQ(state(), EState::Running);
	Frame(5.0f);
	EXPECT_EQ(state(), EState::Finishing);
	EXPECT_EQ(Notes().size(), 3u);
	Frame();
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_EQ(Notes(), expected);
	EXPECT_TRUE(world.Untouched());
}

TEST(CutsceneClock, FixedStepsLoopBetweenStartAndLoopEnd)
{
	CFakeWorld world;
	CCutsceneData data(world, SamplePackage());
	data.SetStartTime(1.0f);
	data.SetLoop(1.49f);
	data.Begin(0);
	world.frameSeconds = 10.0f; // the frames' length does not matter with fixed steps
	data.Play();
	EXPECT_FLOAT_EQ(data.GetTime(), 1.0f);
	const size_t before = world.scripts.size();
	for (int frame = 0; frame < 14; ++frame)
		data.Play();
	EXPECT_NEAR(data.GetTime(), 1.0f + 14.0f / 30.0f, 1e-4f);
	data.Play();
	EXPECT_FLOAT_EQ(data.GetTime(), 1.0f) << "back to the loop start at the loop end";
	EXPECT_NE(std::find(world.scripts.begin() + static_cast<ptrdiff_t>(before), world.scripts.end(),
	                    std::to_string(Name("FlushCutsceneDestroyList"))),
	          world.scripts.end());
	data.End();
	EXPECT_TRUE(world.Untouched());
}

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
	EXPECT_TRUE(functions.CutsceneDestroyListActive(nullptr, nullptr));
	EXPECT_FALSE(movieFunctions.SkaterCamAnimFinished(&cutsceneMovie, nullptr));
	Frame();
	EXPECT_FALSE(world.Untouched());

	// Another PlayCutscene stops the one playing first (which gives the world back), unless told not to.
	Script::CStruct keep;
	keep.AppendStructure(&params);
	keep.AddChecksum(0, Name("noclearmovie"));
	EXPECT_TRUE(functions.PlayCutscene(&keep, nullptr));
	EXPECT_EQ(manager.MovieCount(), 2);
	EXPECT_TRUE(functions.PlayCutscene(&params, nullptr));
	EXPECT_EQ(manager.MovieCount(), 1);
	// An object animation is not a cutscene: nothing happens.
	Script::CStruct objectAnim;
	objectAnim.AddChecksum(0, Name("objectanim"));
	EXPECT_TRUE(functions.PlayCutscene(&objectAnim, nullptr));
	EXPECT_EQ(manager.MovieCount(), 1);

	Frame();
	EXPECT_FALSE(world.Untouched());
	EXPECT_TRUE(movieFunctions.KillSkaterCamAnim(&cutsceneMovie, nullptr));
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
	EXPECT_TRUE(functions.PlayCutscene(&params, nullptr));
	EXPECT_FALSE(functions.CutsceneDestroyListActive(nullptr, nullptr));
}

TEST_F(Cutscene, InitCutsceneInfoAddsWholeEntriesAndKeepsTheFirstOfAName)
{
	Obj::CCutsceneFunctions functions(*this, info);
	const auto infoCall = [&functions](std::vector<std::array<const char*, 3>> elements)
	{
		Script::CArray array;
		array.SetSizeAndType(static_cast<uint32_t>(elements.size()), Script::ESymbolType::Structure);
		for (uint32_t i = 0; i < elements.size(); ++i)
		{
			auto* element = new Script::CStruct;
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
	EXPECT_EQ(info.Find(Name("intro"))->beginScript, Name("intro_begin"));
	EXPECT_EQ(info.Find(Name("outro")), nullptr) << "an element without its end script is not added";
}

// The cutscene's parameters, which its begin script is given, take the first element of the info array named by
// InitCutsceneInfo whose "name" is the cutscene's; an element flagged 0x55D3AB11 is passed over.
TEST_F(Cutscene, ItsParametersTakeItsElementOfTheInfoArray)
{
	struct SCase
	{
		const char* name;
		uint32_t arrayName;
		bool flagFirst;
		uint32_t mood; // 0: none added
	};
	const SCase cases[] = {
	    {"its first element", Name("zub_cutscenes"), false, Name("first")},
	    {"a flagged element passed over", Name("zub_cutscenes"), true, Name("second")},
	    {"an array the scripts do not define", Name("no_such_array"), false, 0},
	    {"no array named", 0, false, 0},
	};
	const uint32_t begin = Crc::ExtendChecksum(Name("intro"), "_begin");
	for (const SCase& c : cases)
	{
		Script::CArray& elements = world.arrays[Name("zub_cutscenes")];
		elements.Clear(); // the last case's structures go
		elements.SetSizeAndType(3, Script::ESymbolType::Structure);
		const std::array<std::pair<const char*, const char*>, 3> rows = {
		    {{"outro", "other"}, {"intro", "first"}, {"intro", "second"}}};
		for (uint32_t i = 0; i < rows.size(); ++i)
		{
			auto* element = new Script::CStruct;
			element->AddChecksum(Name("name"), Name(rows[i].first));
			element->AddChecksum(Name("mood"), Name(rows[i].second));
			if (i == 1 && c.flagFirst)
				element->AddChecksum(0, 0x55D3AB11);
			elements.SetStructure(i, element);
		}
		info.SetArrayName(c.arrayName);
		world.scriptParams.clear();
		ASSERT_TRUE(Play("intro")) << c.name;
		Frame();
		ASSERT_EQ(world.scriptParams.count(begin), 1u) << c.name;
		uint32_t mood = 0;
		world.scriptParams[begin].GetChecksum(Name("mood"), &mood);
		EXPECT_EQ(mood, c.mood) << c.name;
		const char* text = nullptr;
		EXPECT_TRUE(world.scriptParams[begin].GetString(Name("name"), &text)) << c.name << ": the play name stays";
		manager.KillMovie(Name("cutscene"));
		Frame();
	}
}

// The sample cutscene with its three cuts streamed from camera packages of one cut each (cuts at 0, 2 and 3 s).
SCutscenePackage StreamedPackage(SCutscenePackage& keyed)
{
	keyed = SamplePackage();
	keyed.cuts.push_back({3.0f, {{3.0f, {9, 9, 9}, {0, 0, 0, 1}, 30.0f}}});
	SCutscenePackage main = keyed;
	for (Obj::SCutsceneCut& cut : main.cuts)
		cut.keys.clear();
	main.cameraPackages = {{"intro_cam0", 1}, {"intro_cam1", 1}, {"intro_cam2", 1}};
	return main;
}

TEST(CutscenePackage, CameraPackagesReadBackAndAreCheckedAgainstTheirCutscene)
{
	SCutscenePackage keyed;
	const SCutscenePackage main = StreamedPackage(keyed);
	SCutscenePackage read;
	std::string error;
	ASSERT_TRUE(Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(main), read, error)) << error;
	EXPECT_EQ(read, main);
	std::vector<Obj::SCutsceneCut> cuts;
	const std::vector<uint8_t> second = Obj::WriteCameraPackage(main, 1, keyed);
	ASSERT_TRUE(Obj::ParseCameraPackage(second, main, 1, cuts, error)) << error;
	ASSERT_EQ(cuts.size(), 1u);
	EXPECT_EQ(cuts[0], keyed.cuts[1]);
	EXPECT_EQ(Obj::CameraPackagePath("intro_cam1"), "cutscenes/intro_cam1.cam");

	// A camera package cut short anywhere, or read in another package's place, is refused whole.
	for (size_t size = 0; size < second.size(); ++size)
	{
		EXPECT_FALSE(Obj::ParseCameraPackage(std::span(second.data(), size), main, 1, cuts, error)) << size;
		EXPECT_TRUE(cuts.empty()) << size;
	}
	EXPECT_FALSE(Obj::ParseCameraPackage(second, main, 2, cuts, error));
	EXPECT_NE(error.find("expects 2 to 3"), std::string::npos) << error;
	SCutscenePackage lateKey = keyed;
	lateKey.cuts[1].keys[0].time = 9.0f;
	EXPECT_FALSE(Obj::ParseCameraPackage(Obj::WriteCameraPackage(main, 1, lateKey), main, 1, cuts, error));
	EXPECT_NE(error.find("outside 0 to 4"), std::string::npos) << error;
	std::vector<uint8_t> trailing = second;
	trailing.push_back(0);
	EXPECT_FALSE(Obj::ParseCameraPackage(trailing, main, 1, cuts, error));

	// The main file's list must account for its cuts.
	struct SCase
	{
		const char* what;
		void (*spoil)(SCutscenePackage&);
		const char* expected;
	};
	const SCase cases[] = {
	    {"too few cuts listed", [](SCutscenePackage& p) { p.cameraPackages.pop_back(); }, "hold 2 cuts"},
	    {"empty package", [](SCutscenePackage& p) { p.cameraPackages[0].cuts = 0; }, "holds no cut"},
	    {"name with a slash", [](SCutscenePackage& p) { p.cameraPackages[1].name = "../x"; }, "name"},
	    {"streamed cut with keys",
	     [](SCutscenePackage& p) {
		     p.cuts[1].keys = {{2.0f, {}, {0, 0, 0, 1}, 40.0f}};
	     },
	     "keys of its own"},
	    {"keyless cut not streamed", [](SCutscenePackage& p) { p.cameraPackages.clear(); }, "at least one key"},
	};
	for (const SCase& c : cases)
	{
		SCutscenePackage spoilt = main;
		c.spoil(spoilt);
		EXPECT_FALSE(Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(spoilt), read, error)) << c.what;
		EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
	}
}

// The stall script's calls among the scripts run.
size_t Count(const std::vector<std::string>& scripts, const char* what)
{
	return static_cast<size_t>(std::count(scripts.begin(), scripts.end(), what));
}

TEST_F(Cutscene, CameraPackagesStreamThroughTwoSlotsAndALateOneStallsTheClock)
{
	SCutscenePackage keyed;
	const SCutscenePackage main = StreamedPackage(keyed);
	loader.files["cutscenes/intro.cut"] = Obj::WriteCutscenePackage(main);
	for (size_t i = 0; i < 3; ++i)
		loader.files[Obj::CameraPackagePath(main.cameraPackages[i].name)] = Obj::WriteCameraPackage(main, i, keyed);
	loader.late.insert("cutscenes/intro_cam2.cam");

	ASSERT_TRUE(Play("intro"));
	Frame();
	ASSERT_EQ(manager.GetMovie(Name("cutscene"))->GetState(), Obj::CMovieDetails::EState::Running);
	EXPECT_EQ(loader.requested,
	          (std::vector<std::string>{"cutscenes/intro.cut", "cutscenes/intro_cam0.cam", "cutscenes/intro_cam1.cam"}))
	    << "the first two packages load before the start";
	const Obj::CCutsceneData* data = Details()->GetData();
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(data->GetReadyCuts(), 1u) << "the first package's cut may be left: the second is in";

	struct SStep
	{
		float advance;
		float time;    // the clock after the frame
		int cut;       // the cut it shows
		bool stalled;  // waiting for the third package
		float cameraX; // where the camera stands
	};
	const SStep steps[] = {
	    {0.0f, 0.0f, 0, false, 20.0f * (1.0f / 120.0f) / 2.0f},
	    {1.0f, 1.0f, 0, false, 20.0f * (1.0f + 1.0f / 120.0f) / 2.0f},
	    {1.0f, 2.0f, 1, false, -5.0f}, // into the second package: the first is given up, the third asked for
	    {0.5f, 2.5f, 1, false, -5.0f},
	    {1.0f, 2.5f, 1, true, -5.0f}, // the third package is late: the clock stands
	    {1.0f, 2.5f, 1, true, -5.0f},
	};
	for (size_t i = 0; i < std::size(steps); ++i)
	{
		Frame(steps[i].advance);
		EXPECT_NEAR(data->GetTime(), steps[i].time, 1e-4f) << "step " << i;
		EXPECT_EQ(data->GetCut(), steps[i].cut) << "step " << i;
		EXPECT_EQ(data->IsStalled(), steps[i].stalled) << "step " << i;
		EXPECT_NEAR(world.camera[0], steps[i].cameraX, 1e-3f) << "step " << i;
	}
	EXPECT_FALSE(data->HasCutKeys(0)) << "the package left was given up";
	EXPECT_EQ(loader.requested.back(), "cutscenes/intro_cam2.cam");
	EXPECT_EQ(Count(world.scripts, "stalled"), 1u) << "once a stall";
	EXPECT_EQ(Count(world.scripts, "resumed"), 0u);
	EXPECT_TRUE(world.musicPaused);
	const size_t eventsBefore = world.scripts.size();

	// The package comes in: the clock goes on from where it stood, into the third cut.
	loader.late.clear();
	Frame(1.0f);
	EXPECT_NEAR(data->GetTime(), 3.5f, 1e-4f);
	EXPECT_EQ(data->GetCut(), 2);
	EXPECT_FALSE(data->IsStalled());
	EXPECT_FALSE(world.musicPaused);
	EXPECT_EQ(Count(world.scripts, "resumed"), 1u);
	EXPECT_FLOAT_EQ(world.camera[0], 9.0f);
	EXPECT_GT(world.scripts.size(), eventsBefore);
	Frame(0.25f);
	EXPECT_EQ(data->GetReadyCuts(), 3u) << "the last package needs none after it";
	Frame(1.0f); // past the end: the details and their data are gone
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_TRUE(world.Untouched());
}

// A camera package that cannot be read or is malformed: refused before the start, or, later, the cutscene ends as a
// skip would end it (its end scripts run, the world is given back).
TEST_F(Cutscene, ACameraPackageThatFailsRefusesOrEndsTheCutscene)
{
	SCutscenePackage keyed;
	const SCutscenePackage main = StreamedPackage(keyed);
	struct SCase
	{
		const char* what;
		size_t spoilt; // the package that fails
		bool missing;  // absent, else malformed
		bool started;  // the cutscene started before the failure
	};
	const SCase cases[] = {
	    {"second missing", 1, true, false},
	    {"first malformed", 0, false, false},
	    {"third missing", 2, true, true},
	    {"third malformed", 2, false, true},
	};
	for (const SCase& c : cases)
	{
		loader.files.clear();
		world.scripts.clear();
		loader.files["cutscenes/intro.cut"] = Obj::WriteCutscenePackage(main);
		for (size_t i = 0; i < 3; ++i)
			loader.files[Obj::CameraPackagePath(main.cameraPackages[i].name)] =
			    Obj::WriteCameraPackage(main, i == c.spoilt && !c.missing ? (i + 1) % 3 : i, keyed);
		if (c.missing)
			loader.files.erase(Obj::CameraPackagePath(main.cameraPackages[c.spoilt].name));
		ASSERT_TRUE(Play("intro")) << c.what;
		for (int frame = 0; frame < 6 && !manager.IsFinished(Name("cutscene")); ++frame)
			Frame(1.0f);
		EXPECT_TRUE(manager.IsFinished(Name("cutscene"))) << c.what;
		EXPECT_TRUE(world.Untouched()) << c.what;
		const bool ended = std::find(world.scripts.begin(), world.scripts.end(),
		                             std::to_string(Crc::ExtendChecksum(Name("intro"), "_end"))) != world.scripts.end();
		EXPECT_EQ(ended, c.started) << c.what;
		EXPECT_EQ(world.scripts.empty(), !c.started) << c.what << ": nothing ran before a refusal";
	}
}

// Unloading gives up the camera packages at once; destroying the data mid-way ends the cutscene with the world given
// back, and a load still under way is abandoned safely.
TEST_F(Cutscene, UnloadAndDestroyTheDataMidWay)
{
	SCutscenePackage keyed;
	const SCutscenePackage main = StreamedPackage(keyed);
	loader.files["cutscenes/intro.cut"] = Obj::WriteCutscenePackage(main);
	for (size_t i = 0; i < 3; ++i)
		loader.files[Obj::CameraPackagePath(main.cameraPackages[i].name)] = Obj::WriteCameraPackage(main, i, keyed);
	loader.late.insert("cutscenes/intro_cam2.cam");
	ASSERT_TRUE(Play("intro"));
	Frame();
	Frame(0.0f);
	Frame(2.0f);
	Frame(0.5f); // the third package is asked for
	const auto call = [this](const char* function)
	{ return manager.CallMovieMemberFunction(Name("cutscene"), Name(function), nullptr, nullptr); };
	const Obj::CCutsceneData* data = Details()->GetData();
	ASSERT_TRUE(data->HasCutKeys(1));
	const std::array<float, 3> camera = world.camera;
	EXPECT_TRUE(call("Cut_GEL_UnloadData"));
	EXPECT_TRUE(call("Cut_GEL_WaitUnloadFinished"));
	for (size_t cut = 0; cut < 3; ++cut)
		EXPECT_FALSE(data->HasCutKeys(cut)) << cut;
	loader.late.clear();
	Frame(0.1f);
	EXPECT_EQ(world.camera, camera) << "the camera holds";
	EXPECT_FALSE(data->HasCutKeys(2)) << "the abandoned load is not taken in";
	EXPECT_TRUE(call("Cut_GEL_DestroyData"));
	EXPECT_EQ(Details()->GetData(), nullptr);
	EXPECT_TRUE(world.Untouched());
	Frame();
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
}

TEST_F(Cutscene, MusicIsPreloadedBeforeTheStartForAtMostFourSeconds)
{
	struct SCase
	{
		const char* what;
		bool canPreload;
		int readyAfterMs; // -1: never
		uint32_t played;  // the music playing once the cutscene runs
		uint32_t startMs; // when it started
	};
	const uint32_t music = Name("intro_music");
	const SCase cases[] = {
	    {"ready at once", true, 0, music, 0},
	    {"ready after a second", true, 1000, music, 1000},
	    {"never ready", true, -1, 0, 4100},
	    {"cannot be played", false, -1, 0, 0},
	};
	for (const SCase& c : cases)
	{
		world.canPreload = c.canPreload;
		world.nowMs = 0;
		world.musicReady = c.readyAfterMs == 0;
		ASSERT_TRUE(Play("intro")) << c.what;
		while (manager.GetMovie(Name("cutscene"))->GetState() == Obj::CMovieDetails::EState::Idle &&
		       world.nowMs < 10000)
		{
			Frame();
			if (manager.GetMovie(Name("cutscene"))->GetState() != Obj::CMovieDetails::EState::Idle)
				break;
			EXPECT_EQ(world.preloaded, music) << c.what << ": preloaded while it waits";
			world.nowMs += 100;
			world.musicReady = c.readyAfterMs >= 0 && world.nowMs >= static_cast<uint32_t>(c.readyAfterMs);
		}
		EXPECT_EQ(world.nowMs, c.startMs) << c.what;
		EXPECT_EQ(world.music, c.played) << c.what;
		manager.AbortAll();
		EXPECT_TRUE(world.Untouched()) << c.what;
	}
}

TEST_F(Cutscene, FadeAndSkipWithTheFade)
{
	ASSERT_TRUE(Play("intro"));
	Script::CStruct on;
	on.AddChecksum(0, Script::kTrueChecksum);
	EXPECT_TRUE(manager.CallMovieMemberFunction(Name("cutscene"), 0x9925CD79, &on, nullptr));
	world.fadeSeconds = 0.5f;
	EXPECT_FLOAT_EQ(world.fade, 1.0f) << "black while it loads";
	Frame();
	const Obj::CCutsceneDetails* details = Details();
	struct SAt
	{
		float advance;
		float alpha;
	};
	// Out of black from 1/30 s over 0.5 s; back into black over the 0.5 s before the last 1/30 s of the 4 s.
	const SAt fades[] = {
	    {0.0f, 1.0f},
	    {1.0f / 30.0f + 0.25f, 0.5f},
	    {1.0f, 0.0f},
	    {2.0f, 0.0f},
	    {4.0f - 1.0f / 30.0f - 0.25f - (3.0f + 0.25f + 1.0f / 30.0f), 0.5f},
	};
	for (const SAt& at : fades)
	{
		Frame(at.advance);
		EXPECT_NEAR(details->ComputeFade(), at.alpha, 1e-3f) << details->GetData()->GetTime();
		EXPECT_FLOAT_EQ(world.fade, details->ComputeFade());
	}

	// A skip at 2 s fades to black over 0.5 - 1/30 s, then ends the cutscene and debounces the button. Before it,
	// without a fade length, the screen is black for the first frame only, not for the whole first half.
	manager.AbortAll();
	ASSERT_TRUE(Play("intro"));
	EXPECT_TRUE(manager.CallMovieMemberFunction(Name("cutscene"), 0x9925CD79, &on, nullptr));
	world.fadeSeconds = 0.0f;
	Frame();
	Frame(0.0f);
	EXPECT_FLOAT_EQ(world.fade, 1.0f);
	Frame(1.0f);
	EXPECT_FLOAT_EQ(world.fade, 0.0f);
	world.fadeSeconds = 0.5f;
	Frame(1.0f);
	world.skip = true;
	Frame(0.0f);
	world.skip = false;
	EXPECT_TRUE(Details()->IsSkipping());
	Frame(0.25f);
	EXPECT_FALSE(manager.IsFinished(Name("cutscene"))) << "the fade runs first";
	EXPECT_NEAR(world.fade, 0.25f / (0.5f - 1.0f / 30.0f), 1e-3f);
	EXPECT_EQ(world.debounced, 0.0f);
	Frame(0.3f);
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_FLOAT_EQ(world.debounced, 0.5f);
	EXPECT_FLOAT_EQ(world.fade, 0.0f) << "the screen is clear after the cutscene";
	EXPECT_TRUE(world.Untouched());
}

TEST_F(Cutscene, MemberFunctionsBlendsAliasesAndCameraInfo)
{
	// Aliases name live objects only, for as long as the cutscene lives.
	Script::CArray aliases;
	aliases.SetSizeAndType(2, Script::ESymbolType::Structure);
	const char* pairs[2][2] = {{"drummer", "cut_drummer"}, {"bassist", "cut_bassist"}};
	for (uint32_t i = 0; i < 2; ++i)
	{
		auto* alias = new Script::CStruct;
		alias->AddChecksum(Name("gameobj"), Name(pairs[i][0]));
		alias->AddChecksum(Name("cutobj"), Name(pairs[i][1]));
		aliases.SetStructure(i, alias);
	}
	Script::CStruct params;
	params.AddString(Name("name"), "intro");
	params.AddArray(Name("objectaliases"), &aliases);
	ASSERT_TRUE(
	    manager.AddMovie(Name("cutscene"), &params, Obj::kCutsceneMovieType, CMovieManager::EPosition::Back, 0));
	EXPECT_EQ(world.aliases, (std::map<uint32_t, uint32_t>{{Name("cut_drummer"), Name("drummer")}}));

	const auto call = [this](const char* function, Script::CStruct* with = nullptr, Script::CScript* script = nullptr)
	{ return manager.CallMovieMemberFunction(Name("cutscene"), Name(function), with, script); };
	Script::CStruct on;
	on.AddChecksum(0, Script::kTrueChecksum);
	EXPECT_TRUE(call("Cut_GEL_SetOverridesCamera", &on));
	EXPECT_TRUE(Details()->OverridesCamera());
	EXPECT_FALSE(call("Cut_GEL_NoSuchFunction"));
	Frame();
	Frame(0.0f);
	Frame(0.5f);

	// Blends: the weight of the cutscene's pose for its own objects only.
	const Obj::CCutsceneDetails* details = Details();
	EXPECT_FLOAT_EQ(details->GetBlendWeight(Name("guitarist")), 1.0f);
	EXPECT_FLOAT_EQ(details->GetBlendWeight(Name("bassist")), 0.0f);
	Script::CStruct second;
	second.AddFloat(Name("time"), 1.0f);
	world.nowMs = 1000;
	EXPECT_TRUE(call("Cut_GEL_BlendIn", &second));
	world.nowMs = 1250;
	EXPECT_FLOAT_EQ(details->GetBlendWeight(Name("guitarist")), 0.25f);
	EXPECT_TRUE(call("Cut_GEL_BlendOut", &second));
	world.nowMs = 2000;
	EXPECT_FLOAT_EQ(details->GetBlendWeight(Name("guitarist")), 0.25f);
	world.nowMs = 9000;
	EXPECT_FLOAT_EQ(details->GetBlendWeight(Name("guitarist")), 0.0f);
	EXPECT_FLOAT_EQ(details->GetBlendWeight(Name("amp")), 0.0f);
	EXPECT_TRUE(call("Cut_GEL_BlendOut"));
	EXPECT_FLOAT_EQ(details->GetBlendWeight(Name("guitarist")), 0.0f) << "a blend of no length is at its end";

	// Bound objects are marked paused and free again.
	Script::CStruct pause;
	pause.AddChecksum(0, Name("Pause"));
	EXPECT_TRUE(call("Cut_GEL_PauseRefObjects", &pause));
	EXPECT_EQ(world.marked, (std::map<uint32_t, bool>{{Name("guitarist"), true}}));
	EXPECT_TRUE(call("Cut_GEL_PauseRefObjects"));
	EXPECT_FALSE(world.marked[Name("guitarist")]);

	// The camera's place, at the start or now, into the calling script's parameters; Set also puts it there.
	SpawnTest::CSpawnWorld scripts;
	scripts.Load("script main\nendscript\n");
	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	EXPECT_TRUE(call("Cut_GEL_GetCameraInfo", nullptr, &script));
	Mth::Vector pos;
	float fov = 0.0f;
	ASSERT_TRUE(script.GetParams()->GetVector(Name("Pos"), &pos));
	ASSERT_TRUE(script.GetParams()->GetFloat(Name("FOV"), &fov));
	EXPECT_FLOAT_EQ(pos[2], 10.0f);
	EXPECT_NEAR(fov, 50.0f, 0.1f);
	EXPECT_TRUE(script.GetParams()->HasComponentNamed(Name("Quat")));
	Script::CStruct current;
	current.AddChecksum(0, Name("Current"));
	current.AddChecksum(0, Name("Set"));
	world.camera = {};
	EXPECT_TRUE(call("Cut_GEL_GetCameraInfo", &current, &script));
	ASSERT_TRUE(script.GetParams()->GetVector(Name("Pos"), &pos));
	EXPECT_NEAR(pos[0], 20.0f * (0.5f + 1.0f / 120.0f) / 2.0f, 1e-3f);
	EXPECT_FLOAT_EQ(world.camera[0], pos[0]);

	// Destroying the instances gives the world back and ends the cutscene; the aliases go with the details.
	EXPECT_TRUE(call("Cut_GEL_DestroyInstances"));
	Frame();
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_TRUE(world.Untouched());
}

TEST_F(Cutscene, AScriptWaitsForTheLoadAndTheMusic)
{
	SpawnTest::CSpawnWorld scripts;
	scripts.Load("script main\nendscript\n");
	loader.ready = false;
	world.musicReady = false;
	ASSERT_TRUE(Play("intro"));
	const auto wait = [this](const char* function, Script::CScript& script)
	{ return manager.CallMovieMemberFunction(Name("cutscene"), Name(function), nullptr, &script); };

	Script::CScript script;
	ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
	EXPECT_TRUE(wait("Cut_GEL_LoadData", script));
	EXPECT_TRUE(wait("Cut_GEL_WaitLoadFinished", script));
	EXPECT_EQ(script.Update(), Script::EUpdateResult::Waiting);
	loader.ready = true;
	EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished) << "the wait steps the load itself";

	Script::CScript music;
	ASSERT_TRUE(music.SetScript(Name("main"), nullptr, nullptr));
	EXPECT_TRUE(wait("Cut_GEL_PreloadAudioStream", music));
	EXPECT_EQ(world.preloaded, Name("intro_music"));
	EXPECT_TRUE(wait("Cut_GEL_WaitPreloadAudioStreamFinished", music));
	EXPECT_EQ(music.Update(), Script::EUpdateResult::Waiting);
	world.musicReady = true;
	EXPECT_EQ(music.Update(), Script::EUpdateResult::Finished);
	manager.AbortAll();
	EXPECT_TRUE(world.Untouched()) << "the music made ready is let go";

	// A script still waiting when the cutscene goes goes on.
	world.musicReady = false;
	Script::CScript late;
	ASSERT_TRUE(late.SetScript(Name("main"), nullptr, nullptr));
	ASSERT_TRUE(Play("intro"));
	EXPECT_TRUE(wait("Cut_GEL_LoadData", late));
	EXPECT_TRUE(wait("Cut_GEL_PreloadAudioStream", late));
	EXPECT_TRUE(wait("Cut_GEL_WaitPreloadAudioStreamFinished", late));
	EXPECT_EQ(late.Update(), Script::EUpdateResult::Waiting);
	manager.AbortAll();
	EXPECT_EQ(late.Update(), Script::EUpdateResult::Finished);
	EXPECT_TRUE(world.Untouched());
}

} // namespace CutsceneTests

namespace CutsceneTests
{

// Makes `array` an array of structures built by `make`, one per index.
template <typename TMake> void FillStructArray(Script::CArray& array, uint32_t size, TMake make)
{
	array.SetSizeAndType(size, Script::ESymbolType::Structure);
	for (uint32_t i = 0; i < size; ++i)
	{
		auto* element = new Script::CStruct;
		make(i, *element);
		array.SetStructure(i, element);
	}
}

TEST(CutsceneSubtitles, TheScriptsListWithItsDurationsReplacesThePackagesOne)
{
	struct SCase
	{
		const char* what;
		// The scripts' list as (time, duration, text); time < 0: the element has no time.
		std::vector<std::tuple<float, float, const char*>> list;
		// The subtitles started on each of the first frames (t = 0, 0.5, then frames of no time).
		std::vector<std::string> started;
		float lastDuration;
	};
	const SCase cases[] = {
	    {"no list: the package's", {}, {"subtitle Hello", "subtitle there"}, 1.0f},
	    {"the list: two due together start on consecutive frames",
	     {{0.25f, 2.0f, "Lights"}, {0.25f, 3.0f, "up"}},
	     {"subtitle Lights", "subtitle up"},
	     3.0f},
	    {"an element without a time ends the list",
	     {{0.25f, 2.0f, "Lights"}, {-1.0f, 1.0f, "lost"}},
	     {"subtitle Lights"},
	     2.0f},
	};
	for (const SCase& c : cases)
	{
		CFakeWorld world;
		if (!c.list.empty())
			FillStructArray(world.arrays[Crc::ExtendChecksum(Name("intro"), "_subtitles")],
			                static_cast<uint32_t>(c.list.size()),
			                [&c](uint32_t i, Script::CStruct& element)
			                {
				                const auto& [time, duration, text] = c.list[i];
				                if (time >= 0.0f)
					                element.AddFloat(Name("time"), time);
				                element.AddFloat(Name("duration"), duration);
				                element.AddString(Name("text"), text);
			                });
		CCutsceneData data(world, SamplePackage(), "intro");
		CFakeLoader loader;
		data.StartLoading(loader);
		ASSERT_EQ(data.UpdateLoading(), CCutsceneData::ELoad::Loaded) << c.what;
		data.Begin(0);
		const float advances[] = {0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
		for (float advance : advances)
		{
			world.frameSeconds = advance;
			data.Play();
		}
		std::vector<std::string> started;
		for (const std::string& script : world.scripts)
			if (script.rfind("subtitle ", 0) == 0)
				started.push_back(script);
		EXPECT_EQ(started, c.started) << c.what;
		EXPECT_FLOAT_EQ(data.GetSubtitleDuration(), c.lastDuration) << c.what;
		data.End();
	}
}

TEST_F(Cutscene, TheObjectListChoosesTheObjectsThatTakePart)
{
	const uint32_t cif = Crc::ExtendChecksum(Name("intro"), "_cifstruct");
	SpawnTest::CSpawnWorld scripts;
	scripts.Load("script main\nendscript\n");
	struct SCase
	{
		const char* what;
		bool defineList;
		bool withVersion;
		// Whether the guitarist and the amp are in the game during the cutscene.
		bool guitarist;
		bool amp;
	};
	const SCase cases[] = {
	    {"the list: the guitarist in, the amp flagged out", true, true, true, false},
	    {"no list: all objects", false, true, true, true},
	    {"a list without a version: all objects", true, false, true, true},
	};
	for (const SCase& c : cases)
	{
		world.structures.erase(cif);
		if (c.defineList)
		{
			Script::CStruct list;
			if (c.withVersion)
				list.AddInteger(Name("version"), 1);
			Script::CArray objects;
			FillStructArray(objects, 3,
			                [](uint32_t i, Script::CStruct& element)
			                {
				                const char* names[] = {"guitarist", "amp", "keyboardist"};
				                element.AddChecksum(Name("ObjectName"), Name(names[i]));
				                if (i == 0)
					                element.AddInteger(Name("walk_speed"), 3);
				                if (i == 1)
					                element.AddChecksum(0, 0x723CDA8F);
			                });
			list.AddArray(Name("objects"), &objects);
			world.structures[cif].AppendStructure(&list);
		}
		ASSERT_TRUE(Play("intro"));
		// Read after the objects were taken: the ones it leaves out are given back at once.
		Frame();
		EXPECT_TRUE(
		    manager.CallMovieMemberFunction(Name("cutscene"), Name("Cut_GEL_InitObjectList"), nullptr, nullptr));
		EXPECT_EQ(world.held.count(Name("guitarist")) != 0, c.guitarist) << c.what;
		EXPECT_EQ(world.held.count(Name("amp")) != 0, c.amp) << c.what;
		world.placed.clear();
		Frame(1.0f);
		EXPECT_EQ(world.placed.count(Name("amp")) != 0, c.amp) << c.what << ": only objects taking part are placed";

		// The start structures carry the listed object's own parameters.
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		EXPECT_TRUE(manager.CallMovieMemberFunction(Name("cutscene"), 0xDFF707D5, nullptr, &script));
		Script::CArray* info = nullptr;
		ASSERT_TRUE(script.GetParams()->GetArray(0x8090CB8F, &info)) << c.what;
		ASSERT_EQ(info->GetSize(), 1u) << c.what;
		int32_t speed = 0;
		EXPECT_EQ(info->GetStructure(0)->GetInteger(Name("walk_speed"), &speed), c.defineList && c.withVersion)
		    << c.what;

		manager.AbortAll();
		EXPECT_TRUE(world.Untouched()) << c.what;
		world.placed.clear();
	}
	// A name the details do not carry answers false, as the first-frame set-up does (no cutscene work behind it).
	ASSERT_TRUE(Play("intro"));
	EXPECT_FALSE(
	    manager.CallMovieMemberFunction(Name("cutscene"), Name("Cut_GEL_PrepareFirstFrameInfo"), nullptr, nullptr));
	manager.AbortAll();
}

// The creation parameters of the cutscene's own objects, from their object-list elements: a model the game has loaded,
// a skinned one with its skeleton, else the element's profile, the reference-object defaults or a dummy.
TEST(CutsceneObjects, TheirCreationParametersComeFromTheirListElement)
{
	CFakeWorld world;
	Script::CStruct& defaults = world.structures[0xF34DF038];
	defaults.AddInteger(Name("refdefault"), 7);
	constexpr uint32_t kModelKey = 0x86BD5B8F;
	struct SCase
	{
		const char* element; // the object-list element's extra keys, as set below
		uint32_t packageModel;
		std::vector<std::pair<uint32_t, uint32_t>> names; // name components expected (0: unnamed)
		bool profile;
		bool refDefaults;
	};
	const SCase cases[] = {
	    {"none", Name("amp_model"), {{kModelKey, Name("amp_model")}}, false, false},
	    {"model name", Name("piano_model"), {{kModelKey, Name("amp_model")}}, false, false},
	    {"skinned",
	     0,
	     {{0, 0x0CBEC8AC}, {Name("skeletonname"), Name("amp_skeleton")}, {kModelKey, Name("amp_model")}},
	     false,
	     false},
	    {"none", Name("piano_model"), {{0, Name("cutscenedummy")}}, false, false},
	    {"profile", Name("piano_model"), {}, true, false},
	    {"isrefobject", 0, {}, false, true},
	};
	for (const SCase& c : cases)
	{
		SCutscenePackage package = SamplePackage();
		package.objects[1].model = c.packageModel;
		CCutsceneData data(world, package);
		Script::CStruct cif;
		cif.AddInteger(Name("version"), 1);
		Script::CArray list;
		list.SetSizeAndType(1, Script::ESymbolType::Structure);
		auto* element = new Script::CStruct;
		element->AddChecksum(Name("ObjectName"), Name("amp"));
		const std::string kind = c.element;
		if (kind == "model name")
			element->AddChecksum(0x62A74F0C, Name("amp_model"));
		else if (kind == "skinned")
		{
			element->AddString(0xAA044D79, "amp_model");
			element->AddChecksum(Name("skeletonname"), Name("amp_skeleton"));
		}
		else if (kind == "profile")
			element->AddChecksum(Name("Profile"), Name("amp_profile"));
		else if (kind == "isrefobject")
			element->AddChecksum(0, Name("isrefobject"));
		list.SetStructure(0, element);
		cif.AddArray(Name("objects"), &list);
		std::string error;
		ASSERT_TRUE(data.AddObjectsFromParams(&cif, error)) << error;
		data.Begin(0);
		ASSERT_EQ(world.held[Name("amp")], "created") << kind << ": made whether or not its model is loaded";
		const Script::CStruct& made = world.created[Name("amp")];
		for (const auto& [key, value] : c.names)
		{
			uint32_t got = 0;
			if (key == 0)
				EXPECT_TRUE(made.ContainsFlag(value)) << kind << " " << value;
			else
				EXPECT_TRUE(made.GetChecksum(key, &got) && got == value) << kind << " " << key;
		}
		int32_t skinnedInteger = -1;
		EXPECT_EQ(made.GetInteger(0xD3982061, &skinnedInteger) && skinnedInteger == 0, kind == "skinned") << kind;
		uint32_t profile = 0;
		EXPECT_EQ(made.GetChecksum(Name("Profile"), &profile) && profile == Name("amp_profile"), c.profile) << kind;
		EXPECT_EQ(made.HasComponentNamed(Name("refdefault")), c.refDefaults) << kind;
		EXPECT_EQ(made.HasComponentNamed(kModelKey), !c.names.empty() && c.names.back().first == kModelKey) << kind;
		data.End();
		EXPECT_EQ(world.held.count(Name("amp")), 0u) << kind << ": killed at the end";
		world.created.clear();
		data.End();
		cif.Clear();
	}
}

TEST_F(Cutscene, ItsLightsAreMadeAtTheStartAndDestroyedWhenItEnds)
{
	Script::CArray& names = world.arrays[CCutsceneData::kLightList];
	names.SetSizeAndType(2, Script::ESymbolType::Name);
	names.SetChecksum(0, Name("key_light"));
	names.SetChecksum(1, Name("broken"));
	for (bool skipped : {false, true})
	{
		ASSERT_TRUE(Play("intro"));
		EXPECT_TRUE(world.lights.empty()) << "not before the start";
		Frame();
		EXPECT_EQ(world.lights, std::set<uint32_t>{Crc::ExtendChecksum(Name("key_light"), "_node")})
		    << "a light that cannot be made is left out";
		if (skipped)
			manager.AbortAll();
		else
			Frame(5.0f);
		EXPECT_TRUE(world.Untouched()) << skipped;
	}
}

TEST(CutsceneCapture, EachFrameIsOneThirtiethOfASecondAndIsSaved)
{
	CFakeWorld world;
	world.integers[CCutsceneData::kCaptureMode] = 1;
	world.integers[CCutsceneData::kCaptureLines] = 1;
	world.frameSeconds = 0.25f; // the frames' length does not matter while capturing
	CCutsceneData data(world, SamplePackage(), "intro");
	data.Begin(0);
	for (int frame = 0; frame < 3; ++frame)
		data.Play();
	EXPECT_NEAR(data.GetTime(), 2.0f / 30.0f, 1e-6f);
	EXPECT_EQ(world.captures, (std::vector<std::string>{"intro0000", "intro0001"}))
	    << "from the second frame, the frame before";
	while (!data.IsFinished())
		data.Play();
	// 4 s at 30 frames a second: the frame that reaches the end is frame 120, the marker names the frame before.
	EXPECT_EQ(data.GetFrameCount(), 121u);
	EXPECT_EQ(world.captures.back(), "marker intro.complete.119");
	EXPECT_EQ(world.captures[world.captures.size() - 2], "intro0119");
	EXPECT_EQ(std::count(world.scripts.begin(), world.scripts.end(), std::to_string(CCutsceneData::kCaptureLineScript)),
	          121);
	data.End();
}

} // namespace CutsceneTests

namespace CutsceneTests
{

TEST(CutscenePackage, ReferenceAnimationsReadBackAndAreChecked)
{
	SCutscenePackage package = SamplePackage();
	package.refAnims = {{Name("guitarist"), 0, {1, 2, 3}}, {Name("amp"), 1, {4}}};
	SCutscenePackage read;
	std::string error;
	ASSERT_TRUE(Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(package), read, error)) << error;
	EXPECT_EQ(read, package);

	struct SCase
	{
		const char* what;
		Obj::SCutsceneRefAnim anim;
		const char* expected;
	};
	const SCase cases[] = {
	    {"an object the cutscene lacks", {Name("drummer"), 0, {1}}, "not one of the cutscene's"},
	    {"a cut past the last", {Name("guitarist"), 2, {1}}, "cut 2 of 2"},
	    {"no image", {Name("guitarist"), 0, {}}, "0 bytes"},
	};
	for (const SCase& c : cases)
	{
		SCutscenePackage spoiled = SamplePackage();
		spoiled.refAnims = {c.anim};
		EXPECT_FALSE(Obj::ParseCutscenePackage(Obj::WriteCutscenePackage(spoiled), read, error)) << c.what;
		EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
	}
	// An image size beyond the bytes left is refused without reading past them.
	std::vector<uint8_t> bytes = Obj::WriteCutscenePackage(package);
	bytes[bytes.size() - 5] = 0x7f;
	EXPECT_FALSE(Obj::ParseCutscenePackage(bytes, read, error));
	EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

TEST_F(Cutscene, ReferenceAnimationsPoseTheirObjectsThroughTheirCut)
{
	SCutscenePackage package = SamplePackage();
	// The guitarist walks through the first cut (an animation of 3 s); the amp has one in the second (1 s).
	package.refAnims = {{Name("guitarist"), 0, {1, 2, 3}}, {Name("amp"), 1, {4}}};
	loader.files["cutscenes/intro.cut"] = Obj::WriteCutscenePackage(package);
	ASSERT_TRUE(Play("intro"));
	Frame();
	struct SStep
	{
		float advance;
		// The guitarist's and the amp's last pose: animation length (-1 bind pose, 0 none yet) and time.
		std::pair<float, float> guitarist;
		std::pair<float, float> amp;
	};
	const float ahead = 1.0f / 120.0f;
	const SStep steps[] = {
	    {0.0f, {3.0f, ahead}, {0.0f, 0.0f}},
	    {1.5f, {3.0f, 1.5f + ahead}, {0.0f, 0.0f}},
	    // The second cut (from 2 s): the guitarist's cut gives him none, so he stands in his bind pose; the amp's
	    // animation plays from the cut's start and holds its end.
	    {1.0f, {-1.0f, 0.0f}, {1.0f, 0.5f + ahead}},
	    {1.0f, {-1.0f, 0.0f}, {1.0f, 1.0f}},
	};
	for (size_t i = 0; i < std::size(steps); ++i)
	{
		Frame(steps[i].advance);
		EXPECT_EQ(world.skeletons[Name("guitarist")].first, steps[i].guitarist.first) << i;
		EXPECT_NEAR(world.skeletons[Name("guitarist")].second, steps[i].guitarist.second, 1e-5f) << i;
		EXPECT_EQ(world.skeletons[Name("amp")].first, steps[i].amp.first) << i;
		EXPECT_NEAR(world.skeletons[Name("amp")].second, steps[i].amp.second, 1e-5f) << i;
	}
	world.skeletons.clear();
	manager.AbortAll();
	EXPECT_EQ(world.skeletons.size(), 1u) << "the posed amp gets its bind pose back as it goes";

	// A package whose animation the game cannot read is refused before it starts.
	package.refAnims[1].image = {0xBA};
	loader.files["cutscenes/intro.cut"] = Obj::WriteCutscenePackage(package);
	world.skeletons.clear();
	ASSERT_TRUE(Play("intro"));
	Frame();
	EXPECT_TRUE(manager.IsFinished(Name("cutscene")));
	EXPECT_TRUE(world.Untouched());
	EXPECT_TRUE(world.skeletons.empty());
}

// A bound object that runs a tree is posed through it (its cutscene overlay blends the pose in) and handed back to
// it at the end; a created one is posed directly whether or not it runs one.
TEST_F(Cutscene, ABoundObjectWithATreeIsPosedThroughItAndACreatedOneDirectly)
{
	SCutscenePackage package = SamplePackage();
	package.refAnims = {{Name("guitarist"), 0, {1, 2, 3}}, {Name("amp"), 0, {4}}};
	loader.files["cutscenes/intro.cut"] = Obj::WriteCutscenePackage(package);
	world.trees = {Name("guitarist"), Name("amp")};
	ASSERT_TRUE(Play("intro"));
	Frame();
	Frame(0.5f);
	EXPECT_EQ(world.treePoses[Name("guitarist")].first, 3.0f);
	EXPECT_NEAR(world.treePoses[Name("guitarist")].second, 0.5f + 1.0f / 120.0f, 1e-5f);
	EXPECT_EQ(world.skeletons.count(Name("guitarist")), 0u);
	EXPECT_EQ(world.skeletons[Name("amp")].first, 1.0f);
	EXPECT_EQ(world.treePoses.count(Name("amp")), 0u);
	manager.AbortAll();
	EXPECT_EQ(world.treePoses[Name("guitarist")].first, -1.0f) << "the guitarist is handed back to his tree";
	EXPECT_EQ(world.skeletons.count(Name("guitarist")), 0u);
}

} // namespace CutsceneTests
