/*
 * Drives a movie manager with made-up movies and a made-up world, and checks what it does from the
 * order of the log entries they leave. The world object is also the factory for the movies, and it
 * hands each one a reference to its own log, so calls on movies, cameras and exit scripts land in
 * a single sequence. A test adds movies, updates, kills or aborts them through the manager, then
 * takes the log and compares it. Taking the log empties it, so each comparison covers only what
 * happened since the last one.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objects/composite/null_services.h"
#include "objects/cutscenes/movie_manager.h"
#include "spawn_test_util.h"

namespace MovieManagerTests
{

using Obj::CMovieDetails;
using Obj::CMovieManager;
using ScriptTest::Name;
using Position = Obj::CMovieManager::EPosition;

// The one type the fake factory accepts; a test passes another name to make creation fail.
constexpr uint32_t kFakeType = Crc::NameChecksum("fake_movie");

// A movie that logs what the manager does with it and finishes after `frames` updates.
class CFakeDetails final : public CMovieDetails
{
public:
	// The log is kept by reference and written to by the destructor as well, so it must outlive
	// the movie.
	CFakeDetails(uint32_t name, std::vector<std::string>& log)
	    : CMovieDetails(name, Obj::NullObjectCameras()), m_log(log)
	{
	}

	// The id is read before the "broken" flag decides the result, so a refused movie still logs
	// its own number when it is deleted. Null parameters are accepted and leave the fields at
	// their initial values.
	bool InitFromStruct(Script::CStruct* params) override
	{
		if (params != nullptr)
		{
			// Read through a signed local because the struct stores integers as int32_t while the
			// movie's id is unsigned.
			int32_t id = 0;
			params->GetInteger(Name("id"), &id);
			m_id = static_cast<uint32_t>(id);
			params->GetInteger(Name("frames"), &m_frames);
			int32_t needsViewport = 0;
			params->GetInteger(Name("needs_viewport"), &needsViewport);
			m_needsViewport = needsViewport != 0;
			m_stubborn = params->ContainsFlag(Name("stubborn"));
			m_pausable = params->ContainsFlag(Name("pausable"));
		}
		ReadMovieParams(params);
		// A made-up camera, never used but as a value the fake world logs.
		ShowCamera(reinterpret_cast<Gfx::Camera*>(static_cast<uintptr_t>(m_id)));
		return params == nullptr || !params->ContainsFlag(Name("broken"));
	}
	bool OverridesCamera() const override { return m_needsViewport; }
	bool IsPausable() const override { return m_pausable; }
	void Update() override
	{
		m_log.push_back("advance " + std::to_string(m_id));
		// Counts down before testing: with 2 frames the first update leaves 1 and the second
		// leaves 0 and finishes. A count of zero or less finishes on the first update.
		if (--m_frames <= 0)
			Finish();
	}
	// A stubborn movie does not end when asked.
	void Stop() override
	{
		// Logged before the stubborn check, so the log shows the request even when the movie
		// ignores it.
		m_log.push_back("finish " + std::to_string(m_id));
		if (!m_stubborn)
			CMovieDetails::Stop();
	}
	// Gives the updates still left, not the number the movie was made with.
	void AddInfo(Script::CStruct* params) const override { params->AddInteger(Name("frames"), m_frames); }
	bool CallMemberFunction(uint32_t key, Script::CStruct*, Script::CScript*) override { return key == Name("ping"); }
	// The made-up camera value is cleared here because this body runs before the base destructor,
	// which then finds no such pointer left behind.
	~CFakeDetails() override
	{
		ShowCamera(nullptr);
		m_log.push_back("delete " + std::to_string(m_id));
	}

private:
	uint32_t m_id = 0;
	std::vector<std::string>& m_log;
	int32_t m_frames = 1000;
	bool m_needsViewport = false;
	bool m_stubborn = false;
	bool m_pausable = false;
};

// One object plays both roles, so movie entries and world entries share one log and their relative
// order can be tested.
class CFakeMovies final : public Obj::IMovieDetailsFactory, public Obj::IMovieWorld
{
public:
	std::unique_ptr<CMovieDetails> CreateMovieDetails(uint32_t type, uint32_t name) override
	{
		// Returning null is how an unknown type is reported.
		if (type != kFakeType)
			return nullptr;
		return std::make_unique<CFakeDetails>(name, log);
	}
	// A viewport id missing from the map gives 0, meaning no bit; ids 1 and 2 give 0x1 and 0x2.
	uint32_t ViewportBit(uint32_t viewportId) override
	{
		const auto found = viewports.find(viewportId);
		return found != viewports.end() ? found->second : 0;
	}
	void SetViewportCamera(uint32_t viewportId, Gfx::Camera* camera) override
	{
		// The pointer is only turned back into the movie's id and must not be dereferenced: the
		// movie with id 3 shows as "camera 2 3" on viewport 2.
		log.push_back("camera " + std::to_string(viewportId) + " " +
		              std::to_string(reinterpret_cast<uintptr_t>(camera)));
	}
	// The offset keeps owners distinct from viewport and movie numbers in the log: viewport 1
	// belongs to 101, so its return reads "restore 1 to 101".
	uint32_t ViewportCameraOwner(uint32_t viewportId) override { return 100 + viewportId; }
	void RestoreViewportCamera(uint32_t viewportId, uint32_t owner, const Gfx::Camera* movieCamera) override
	{
		// By the time this runs the movie may already be deleted, as "delete 2" before "restore 1
		// to 101 from 2" shows, so the camera serves as a number alone.
		log.push_back("restore " + std::to_string(viewportId) + " to " + std::to_string(owner) + " from " +
		              std::to_string(reinterpret_cast<uintptr_t>(movieCamera)));
	}
	bool IsGamePaused() override { return paused; }
	void RunEndScript(uint32_t name, const Script::CStruct* params) override
	{
		// Stays 0 when there are no exit parameters, which is why a script run without them logs
		// "v=0".
		int32_t value = 0;
		if (params != nullptr)
			params->GetInteger(Name("v"), &value);
		log.push_back("end script " + std::to_string(name) + " v=" + std::to_string(value));
	}

	std::vector<std::string> log;
	std::map<uint32_t, uint32_t> viewports{{1, 0x1}, {2, 0x2}};
	bool paused = false;
};

// Filled by position, so the field order matters: {1, "a", 2, 1, true} is id 1, name "a", two
// updates, viewport 1, and a camera of its own to show there.
struct SMovieSetup
{
	uint32_t id;
	const char* name;
	int frames = 1000;
	uint32_t viewport = 0;
	bool needsViewport = false;
};

// The test framework builds a new fixture for each test, so every test begins with an empty
// manager and log.
class MovieManager : public testing::Test
{
protected:
	bool Add(const SMovieSetup& setup, Position position = Position::Back, uint32_t reference = 0,
	         uint32_t type = kFakeType)
	{
		Script::CStruct params;
		params.AddInteger(Name("id"), static_cast<int32_t>(setup.id));
		params.AddInteger(Name("frames"), setup.frames);
		params.AddInteger(Name("needs_viewport"), setup.needsViewport ? 1 : 0);
		// Zero leaves the key out altogether instead of passing a viewport of 0.
		if (setup.viewport != 0)
			params.AddChecksum(Name("viewport"), setup.viewport);
		return manager->AddMovie(Name(setup.name), &params, type, position, reference);
	}
	// The movies' names in play order: the first movie is killed and removed, one update at a time.
	std::vector<std::string> DrainFrontFirst()
	{
		std::vector<std::string> order;
		// KillFirst returns false once the list is empty, which ends the loop.
		while (manager->KillFirst())
		{
			// The names present are noted after the kill and before the update, because a killed
			// movie stays in the list until the next update. The name missing afterwards is the
			// one that was first: from d, a, b, c the first round records "d". This needs unique
			// names, since a second movie of the same name would hide the removal.
			std::vector<std::string> before;
			// Only these four names are looked for; a movie called anything else would be drained
			// without appearing in the result.
			for (const char* name : {"a", "b", "c", "d"})
				if (manager->GetMovie(Name(name)) != nullptr)
					before.push_back(name);
			manager->Update();
			for (const std::string& name : before)
				if (manager->GetMovie(Name(name.c_str())) == nullptr)
					order.push_back(name);
		}
		return order;
	}
	std::vector<std::string> TakeLog() { return std::exchange(movies.log, {}); }

	CFakeMovies movies;
	// Declared after the fake world so that it is destroyed before it: movies still in the manager
	// write to the world's log as they go.
	std::unique_ptr<CMovieManager> manager =
	    std::make_unique<CMovieManager>(Obj::SMovieManagerServices{.details = movies, .world = movies});
};

// One way of adding "d" to a list that already holds a, b and c.
struct SPlaceCase
{
	const char* title;
	Position position;
	const char* reference;
	bool added;
	std::vector<const char*> order; // names in play order afterwards
};

TEST_F(MovieManager, PlacesANewMovieByPosition)
{
	const SPlaceCase cases[] = {
	    {"front", Position::Front, "", true, {"d", "a", "b", "c"}},
	    {"back", Position::Back, "", true, {"a", "b", "c", "d"}},
	    {"before a named movie", Position::Before, "b", true, {"a", "d", "b", "c"}},
	    {"after a named movie", Position::After, "b", true, {"a", "b", "d", "c"}},
	    {"after a name no movie has: at the back", Position::After, "x", true, {"a", "b", "c", "d"}},
	    {"before a name no movie has: at the back", Position::Before, "x", true, {"a", "b", "c", "d"}},
	    {"an unknown position is refused", static_cast<Position>(7), "", false, {"a", "b", "c"}},
	};
	for (const SPlaceCase& row : cases)
	{
		SCOPED_TRACE(row.title);
		// Each row gets a new manager, so no movie carries over from the row before.
		manager = std::make_unique<CMovieManager>(Obj::SMovieManagerServices{.details = movies, .world = movies});
		ASSERT_TRUE(Add({1, "a"}));
		ASSERT_TRUE(Add({2, "b"}));
		ASSERT_TRUE(Add({3, "c"}));
		// A refused add must also leave the list alone, so that row expects a, b, c without "d".
		EXPECT_EQ(Add({4, "d"}, row.position, Name(row.reference)), row.added);
		std::vector<std::string> expected(row.order.begin(), row.order.end());
		const std::vector<std::string> seen = DrainFrontFirst();
		EXPECT_EQ(seen, expected);
		// Draining logs stops and deletions that do not matter here; they are dropped before the
		// next row.
		TakeLog();
	}
}

TEST_F(MovieManager, RefusesMoviesThatCannotBeMade)
{
	// The factory returns null for this type, so no movie object exists and nothing is logged for
	// it.
	EXPECT_FALSE(Add({1, "a"}, Position::Back, 0, Name("no_such_kind")));
	Script::CStruct broken;
	broken.AddInteger(Name("id"), 2);
	// A checksum stored under name 0 is a flag, the form that ContainsFlag finds.
	broken.AddChecksum(0, Name("broken"));
	broken.AddChecksum(Name("exitscript"), 77);
	EXPECT_FALSE(manager->AddMovie(Name("b"), &broken, kFakeType, Position::Back, 0));
	EXPECT_FALSE(manager->HasMovies());
	// The details that failed to initialise are deleted at once, and their exit script runs.
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"delete 2", "end script 77 v=0"}));
	// Update returns whether movies remain, so it is false for an empty manager.
	EXPECT_FALSE(manager->Update());
}

TEST_F(MovieManager, RunsAMovieFromStartToRemoval)
{
	ASSERT_TRUE(Add({1, "a", 2}));
	EXPECT_FALSE(manager->FirstMovieStarted());
	EXPECT_TRUE(manager->Update()); // starts and advances it
	EXPECT_TRUE(manager->FirstMovieStarted());
	EXPECT_TRUE(manager->Update()); // last frame: finishing
	EXPECT_FALSE(manager->IsFinished(Name("a")));
	EXPECT_FALSE(manager->Update()); // finished, killed and removed
	EXPECT_TRUE(manager->IsFinished(Name("a")));
	// The "finish" entry comes from Stop, so the manager stops a movie before deleting it even
	// when the movie ended by itself.
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"advance 1", "advance 1", "finish 1", "delete 1"}));
}

TEST_F(MovieManager, TheFirstMovieOnAViewportHoldsItUntilItIsGone)
{
	// "a" and "b" both want viewport 1, while "c" has viewport 2 to itself and outlasts them.
	ASSERT_TRUE(Add({1, "a", 2, 1, true}));
	ASSERT_TRUE(Add({2, "b", 2, 1, true}));
	ASSERT_TRUE(Add({3, "c", 1000, 2, true}));
	EXPECT_TRUE(manager->UsesViewport(1));
	EXPECT_FALSE(manager->UsesViewport(5)); // no such viewport
	TakeLog();

	manager->Update();
	// "advance 2" is absent: the second movie on a viewport does not advance while the first is
	// there, so it loses none of its two updates. Each camera is set after its movie has advanced.
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"advance 1", "camera 1 1", "advance 3", "camera 2 3"}));
	manager->Update();
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"advance 1", "camera 1 1", "advance 3", "camera 2 3"}));
	// The first is removed; the second, later in the list, advances and claims the viewport in the same pass.
	manager->Update();
	EXPECT_EQ(TakeLog(),
	          (std::vector<std::string>{"finish 1", "delete 1", "advance 2", "camera 1 2", "advance 3", "camera 2 3"}));
	// Once no movie holds a viewport, it gets back the camera of the object it showed before the first movie came,
	// in the pass that let it go; a viewport still held keeps its movie's camera.
	manager->Update();
	// "b" had its first update in the pass that removed "a". The first of these two updates is its
	// last, and the second removes it; the viewport is restored at the end of that pass, after "c"
	// has advanced.
	manager->Update();
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"advance 2", "camera 1 2", "advance 3", "camera 2 3", "finish 2",
	                                               "delete 2", "advance 3", "camera 2 3", "restore 1 to 101 from 2"}));
	EXPECT_FALSE(manager->UsesViewport(1));
	EXPECT_TRUE(manager->UsesViewport(2));
	manager->AbortAll();
	// Aborting gives the viewport back at once, without waiting for an update.
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"finish 3", "delete 3", "restore 2 to 102 from 3"}));
}

TEST_F(MovieManager, AMoviePausedWithTheGameDoesNotAdvance)
{
	Script::CStruct params;
	params.AddInteger(Name("id"), 1);
	params.AddChecksum(0, Name("pausable"));
	ASSERT_TRUE(manager->AddMovie(Name("a"), &params, kFakeType, Position::Back, 0));
	ASSERT_TRUE(Add({2, "b"}));
	movies.paused = true;
	manager->Update();
	// The pause holds back only the movie that says it is pausable; "b" goes on.
	EXPECT_EQ(TakeLog(), std::vector<std::string>{"advance 2"});
	movies.paused = false;
	manager->Update();
	EXPECT_EQ(TakeLog(), (std::vector<std::string>{"advance 1", "advance 2"}));
}

TEST_F(MovieManager, KillMovieEndsEveryMovieOfTheName)
{
	ASSERT_TRUE(Add({1, "a"}));
	ASSERT_TRUE(Add({2, "b"}));
	ASSERT_TRUE(Add({3, "a"}));
	EXPECT_TRUE(manager->KillMovie(Name("a")));
	// Still true because "b" remains after both movies named "a" are removed.
	EXPECT_TRUE(manager->Update());
	EXPECT_TRUE(manager->IsFinished(Name("a")));
	EXPECT_EQ(manager->MovieCount(), 1);
	EXPECT_TRUE(manager->KillFirst());
	EXPECT_FALSE(manager->Update());
	EXPECT_FALSE(manager->KillFirst());
}

// A movie that ends by itself or is killed by name runs its exit script once, with a copy of its parameters; one
// that is aborted does not.
TEST_F(MovieManager, ExitScriptsRunUnlessTheMovieIsAborted)
{
	struct SCase
	{
		const char* title;
		// A plain function pointer is enough, since the lambdas below capture nothing and get the
		// manager as an argument.
		void (*end)(CMovieManager&);
		std::vector<std::string> log;
	};
	const SCase cases[] = {
	    {"ends by itself",
	     [](CMovieManager& m)
	     {
		     // With one frame, the first update advances and finishes the movie and the second
		     // removes it.
		     m.Update();
		     m.Update();
	     },
	     {"advance 1", "finish 1", "delete 1", "end script 77 v=5"}},
	    {"killed by name",
	     [](CMovieManager& m)
	     {
		     m.KillMovie(Name("a"));
		     // No "advance" is expected: a killed movie is removed in this update without being
		     // advanced again.
		     m.Update();
	     },
	     {"finish 1", "delete 1", "end script 77 v=5"}},
	    {"aborted", [](CMovieManager& m) { m.AbortAll(); }, {"finish 1", "delete 1"}},
	};
	for (const SCase& row : cases)
	{
		SCOPED_TRACE(row.title);
		Script::CStruct params;
		params.AddInteger(Name("id"), 1);
		params.AddInteger(Name("frames"), 1);
		// Just a number for the fake world to log; no script has to exist under it.
		params.AddChecksum(Name("exitscript"), 77);
		Script::CStruct exitParams;
		exitParams.AddInteger(Name("v"), 5);
		params.AddStructure(Name("exitparams"), &exitParams);
		ASSERT_TRUE(manager->AddMovie(Name("a"), &params, kFakeType, Position::Back, 0));
		row.end(*manager);
		EXPECT_FALSE(manager->HasMovies());
		EXPECT_EQ(TakeLog(), row.log);
	}
}

TEST_F(MovieManager, AbortAllEndsEvenAMovieThatDoesNotStop)
{
	Script::CStruct params;
	params.AddInteger(Name("id"), 1);
	params.AddChecksum(0, Name("stubborn"));
	// Large enough that the movie cannot end by counting down, so only the abort can remove it.
	params.AddInteger(Name("frames"), 1000000);
	ASSERT_TRUE(manager->AddMovie(Name("a"), &params, kFakeType, Position::Back, 0));
	manager->AbortAll();
	EXPECT_FALSE(manager->HasMovies());
	// Only the last entry is compared, so the test does not fix how often a stubborn movie is
	// asked to stop.
	EXPECT_EQ(TakeLog().back(), "delete 1");
}

TEST_F(MovieManager, GetParamsDescribesTheNamedOrFirstMovie)
{
	Script::CStruct none;
	EXPECT_FALSE(manager->GetParams(0, &none));
	Script::CStruct params;
	params.AddInteger(Name("id"), 1);
	params.AddInteger(Name("skippable"), 1);
	params.AddInteger(Name("frames"), 9);
	ASSERT_TRUE(manager->AddMovie(Name("a"), &params, kFakeType, Position::Back, 0));
	// Name 0 asks for the first movie; with one movie in the list both lookups must describe the
	// same one.
	for (const uint32_t name : {0u, Name("a")})
	{
		Script::CStruct out;
		ASSERT_TRUE(manager->GetParams(name, &out));
		// Starts at -1, as the next one does, because neither expected value is -1: a key that was
		// not written would show.
		int32_t skippable = -1;
		int32_t allowPause = -1;
		int32_t frames = 0;
		EXPECT_TRUE(out.GetInteger(Name("skippable"), &skippable));
		EXPECT_TRUE(out.GetInteger(Name("allow_pause"), &allowPause));
		EXPECT_TRUE(out.GetInteger(Name("frames"), &frames));
		EXPECT_EQ(skippable, 1);
		EXPECT_EQ(allowPause, 0);
		// No update has run, so the movie's count is still the 9 it was given.
		EXPECT_EQ(frames, 9);
	}
	Script::CStruct out;
	EXPECT_FALSE(manager->GetParams(Name("b"), &out));
	EXPECT_FALSE(manager->CallMovieMemberFunction(Name("b"), Name("ping"), nullptr, nullptr));
	EXPECT_TRUE(manager->CallMovieMemberFunction(Name("a"), Name("ping"), nullptr, nullptr));
	EXPECT_FALSE(manager->CallMovieMemberFunction(Name("a"), Name("pong"), nullptr, nullptr));
}

// "WaitMovie": the calling script waits on the test's manager.
class CWaitOwner
{
public:
	// Refers to the caller's pointer variable itself, so that variable must outlive this object.
	explicit CWaitOwner(CMovieManager*& manager) : m_manager(manager) {}
	bool WaitMovie(Script::CStruct* params, Script::CScript* script)
	{
		uint32_t name = 0;
		params->GetChecksum(Name("name"), &name);
		// The manager puts the script into its wait; the return value is true whether or not there
		// is anything to wait for.
		m_manager->WaitMovie(script, name);
		return true;
	}

private:
	CMovieManager*& m_manager;
};

TEST_F(MovieManager, AScriptWaitsUntilNoMovieOfTheNameIsLeft)
{
	SpawnTest::CSpawnWorld world;
	CMovieManager* current = manager.get();
	CWaitOwner owner(current);
	const Script::SFunctionRow rows[] = {{"WaitMovie", Script::Member<&CWaitOwner::WaitMovie>()}};
	ASSERT_TRUE(world.registry.AddScriptFunctions(rows, owner));
	// The script table takes the function's index in the registry, so the function has to be
	// registered first.
	world.table.AddScriptFunction(Name("WaitMovie"), *world.registry.Functions().FindIndex(Name("WaitMovie")));
	world.Load("script main\n WaitMovie name=a\n PrintStruct tag=done\nendscript\n");

	// No movie of the name: no wait.
	{
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
		// The script prints one line after its wait, so a single line shows that it got past it.
		EXPECT_EQ(SpawnTest::CSpawnWorld::Lines().size(), 1u);
	}
	// The lines are shared by all the scripts here; clearing them lets the next part expect
	// exactly one again.
	SpawnTest::CSpawnWorld::Lines().clear();
	ASSERT_TRUE(Add({1, "a", 1}));
	{
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Waiting);
		manager->Update(); // advances: finishing
		// The movie has finished but is in the list until the next update, so the script must
		// still wait.
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Waiting);
		manager->Update(); // finished and removed
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
		EXPECT_EQ(SpawnTest::CSpawnWorld::Lines().size(), 1u);
	}
	// A manager that goes lets its waiting scripts go on.
	ASSERT_TRUE(Add({2, "a"}));
	{
		Script::CScript script;
		ASSERT_TRUE(script.SetScript(Name("main"), nullptr, nullptr));
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Waiting);
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Waiting);
		// No update removes the movie here; destroying the manager is what releases the script.
		manager.reset();
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
	}
	// The registry refers to the owner, which is destroyed before the world that holds the
	// registry, so its functions are taken out first.
	world.registry.RemoveOwner(&owner);
}

} // namespace MovieManagerTests
