// The career: dependency tests (atoms, goals, all goals, a script's answer against all, a count or a percentage),
// atom updates (monitors, script atoms, disables, the release check), the group walk, our own career's unlocking
// order, the global tags, and the career carried through the progression save across a restart, with corrupt saved
// states refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/task.h"
#include "files/file_device.h"
#include "game/career/career.h"
#include "game/career/career_progression.h"
#include "game/career/global_tags.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "host/files.h"
#include "lib_run_fixture.h"
#include "log_capture.h"
#include "saves/save_file.h"
#include "saves/save_manager.h"
#include "saves/save_system.h"

namespace CareerTests
{

using Obj::Progression::CAtomGroup;
using Obj::Progression::EAtomState;
using ScriptTest::Name;

class CFakeRelease final : public Game::IReleaseConfig
{
public:
	bool IsCdBuild() override { return cd; }
	bool cd = true;
};

class CFakeCutscenes final : public Game::ICutscenes
{
public:
	bool IsCutsceneRunning() override { return running; }
	bool running = false;
};

// One program's career: its tags, its owner and the save's view of both, with the two families bound.
struct SCareerParts
{
	explicit SCareerParts(LibTest::CRunWorld& world) : m_world(world)
	{
		world.AddRows(Game::CGlobalTags::Rows(), tags);
		world.AddRows(Game::CCareer::Rows(), career);
	}
	~SCareerParts()
	{
		m_world.registry.RemoveOwner(&career);
		m_world.registry.RemoveOwner(&tags);
	}

	CFakeRelease release;
	CFakeCutscenes cutscenes;
	Game::CGlobalTags tags;
	Game::CCareer career{{.release = release, .cutscenes = cutscenes, .tags = tags}};
	Game::CProgressionData progression{tags, career};

private:
	LibTest::CRunWorld& m_world;
};

class CCareerWorld : public ::testing::Test, public LibTest::CRunWorld
{
public:
	CCareerWorld() { parts = std::make_unique<SCareerParts>(*this); }

	// A group named "g" from the atoms written as script source.
	CAtomGroup& Register(const std::string& atoms)
	{
		EXPECT_TRUE(Call("InitAtoms", "").result);
		EXPECT_TRUE(Call("RegisterAtoms", "name = g [ " + atoms + " ]").result) << atoms;
		CAtomGroup* group = parts->career.FindGroup(Name("g"));
		EXPECT_NE(group, nullptr);
		return *group;
	}

	void Update(const char* group = "g") { EXPECT_TRUE(Call("UpdateAtoms", std::string("name = ") + group).result); }

	// Each atom's state, in order, as "l a c d".
	static std::string States(const CAtomGroup& group)
	{
		std::string text;
		for (const auto& atom : group.Atoms())
		{
			static constexpr char kLetters[] = {'l', 'a', 'c', 'd'};
			text += (text.empty() ? "" : " ") + std::string(1, kLetters[static_cast<int>(atom->GetState())]);
		}
		return text;
	}

	// Atom states set as a load would set them ("c l a").
	void SetStates(CAtomGroup& group, const std::string& states)
	{
		std::string source = "#0x4152B77B = [ ";
		std::istringstream words(states);
		for (std::string word; words >> word;)
			source += std::string("{ state = ") +
			          (word == "c"   ? "complete"
			           : word == "a" ? "active"
			           : word == "d" ? "disabled"
			                         : "locked") +
			          " } ";
		std::string error;
		EXPECT_TRUE(group.LoadState(*Params(source + "]"), error)) << error;
	}

	void SetDifficulty(int32_t difficulty) { runSystem.LibraryRecords().currentDifficulty = difficulty; }

	std::unique_ptr<SCareerParts> parts;
};

using CareerDependencies = CCareerWorld;

// A dependency of atom "x" against atoms a, b and c, goals g1-g3 and the scripts below.
struct SDependencyCase
{
	const char* what;
	const char* dependency;
	const char* states; // of a b c (x stays locked)
	const char* won;    // goal names
	const char* unlocked;
	int32_t difficulty;
	bool met;
};

constexpr const char* kAnswerScripts = R"(
script answer_yes
	return true
endscript
script answer_no
endscript
script answer_two_of_three
	return count = 2 total = 3
endscript
)";

TEST_F(CareerDependencies, TableOfCases)
{
	static const SDependencyCase kCases[] = {
	    {"atoms, all, both complete", "type = atom atoms = [a b]", "c c l", "", "", 0, true},
	    {"atoms, all, one complete", "type = atom atoms = [a b]", "c l l", "", "", 0, false},
	    {"one atom by its name", "type = atom atom = c", "l l c", "", "", 0, true},
	    {"atoms in another state", "type = atom atoms = [a b] state = locked", "l l c", "", "", 0, true},
	    {"an atom not in the group never counts", "type = atom atoms = [a nowhere]", "c c c", "", "", 0, false},
	    {"count of 1, one of two", "type = atom atoms = [a b] depend_func = count count = 1", "c l l", "", "", 0, true},
	    {"count per difficulty, second entry", "type = atom atoms = [a b] depend_func = count count = [1 2]", "c l l",
	     "", "", 1, false},
	    {"count per difficulty, a difficulty past the table takes its last",
	     "type = atom atoms = [a b] depend_func = count count = [1 2]", "c c l", "", "", 7, true},
	    {"percent 50, one of two", "type = atom atoms = [a b] depend_func = percent percent = 50", "c l l", "", "", 0,
	     true},
	    {"percent 60, one of two", "type = atom atoms = [a b] depend_func = percent percent = 60", "c l l", "", "", 0,
	     false},
	    {"percent 100 is all", "type = atom atoms = [a b c] depend_func = percent percent = 100", "c c l", "", "", 0,
	     false},
	    {"percent of nothing", "type = atom atoms = [] depend_func = percent percent = 50", "l l l", "", "", 0, false},
	    {"goals won, all", "type = goal goals = [g1 g2]", "l l l", "g1 g2", "", 0, true},
	    {"goals won, one of two", "type = goal goals = [g1 g2]", "l l l", "g1", "", 0, false},
	    {"goals unlocked count as not locked", "type = goal goals = [g1 g2] goal_state = unlocked", "l l l", "g1", "g2",
	     0, true},
	    {"a goal not in the table is locked", "type = goal goal = g9 goal_state = unlocked", "l l l", "", "", 0, false},
	    {"all goals, two of three", "type = allgoals", "l l l", "g1 g2", "g3", 0, false},
	    {"all goals, percent 60 of three", "type = allgoals depend_func = percent percent = 60", "l l l", "g1 g2", "g3",
	     0, true},
	    {"a script that answers true", "type = scr scr = answer_yes", "l l l", "", "", 0, true},
	    {"a script that answers nothing", "type = scr scr = answer_no", "l l l", "", "", 0, false},
	    {"a script's count against a count", "type = scr scr = answer_two_of_three depend_func = count count = 2",
	     "l l l", "", "", 0, true},
	    {"a script's count against a percentage",
	     "type = scr scr = answer_two_of_three depend_func = percent percent = 70", "l l l", "", "", 0, false},
	    {"a mask that leaves the difficulty out", "type = atom atom = a required = [1 0]", "l l l", "", "", 1, true},
	    {"a mask that takes the difficulty in", "type = atom atom = a required = [1 0]", "l l l", "", "", 0, false},
	    {"an unknown type is skipped", "type = weather", "l l l", "", "", 0, true},
	};
	Load(kAnswerScripts);
	for (const SDependencyCase& c : kCases)
	{
		SCOPED_TRACE(c.what);
		// Each case's group starts afresh, not from the state the last one left in its tag.
		parts->tags.Clear();
		CAtomGroup& group =
		    Register(std::string("{ type = monitor name = a } { type = monitor name = b } { type = monitor name = c } "
		                         "{ type = monitor name = x depends_on = [ { ") +
		             c.dependency + " } ] }");
		SetStates(group, std::string(c.states) + " l");
		for (const char* goal : {"g1", "g2", "g3"})
			group.Goals().Add(Name(goal), 0);
		std::istringstream won(c.won);
		for (std::string goal; won >> goal;)
			group.Goals().SetWon(Name(goal.c_str()));
		std::istringstream unlocked(c.unlocked);
		for (std::string goal; unlocked >> goal;)
			group.Goals().Unlock(Name(goal.c_str()));
		SetDifficulty(c.difficulty);
		EXPECT_EQ(group.FindAtom(Name("x"))->DependenciesMet(), c.met);
	}
}

using CareerAtoms = CCareerWorld;

TEST_F(CareerAtoms, MonitorFallsBackToLockedWhenItsConditionFails)
{
	CAtomGroup& group = Register("{ type = monitor name = m depends_on = [ { type = atom atom = a state = locked } ] } "
	                             "{ type = monitor name = a }");
	Update();
	EXPECT_EQ(States(group), "a a");
	// a is active now, so m's condition (a locked) fails and m returns to locked.
	Update();
	EXPECT_EQ(States(group), "l a");
}

TEST_F(CareerAtoms, WalkStopsAtTheFirstAtomThatIsDone)
{
	Load(R"(
script long_step
	Wait 1 gameframe
endscript
script short_step
endscript
)");
	CAtomGroup& group = Register("{ type = scr name = s atom_script = long_step } "
	                             "{ type = scr name = t atom_script = short_step }");
	Update();
	// s waits a frame: active and done, so t was not reached.
	EXPECT_EQ(States(group), "a l");
	EXPECT_TRUE(group.LastUpdateCompleted());
	Script::UpdateSpawnedScripts();
	Update();
	EXPECT_EQ(States(group), "c c");
	EXPECT_FALSE(group.LastUpdateCompleted());
}

TEST_F(CareerAtoms, ActiveAtomsDisableTheirListAndCompleteOnesReenableIt)
{
	Load(R"(
script long_step
	Wait 1 gameframe
endscript
)");
	CAtomGroup& group = Register("{ type = scr name = s atom_script = long_step disables = [m nowhere] } "
	                             "{ type = monitor name = m }");
	Update();
	EXPECT_EQ(States(group), "a d");
	Script::UpdateSpawnedScripts();
	Update();
	// s completed: m was re-enabled and, its condition holding, activated at once.
	EXPECT_EQ(States(group), "c a");
}

TEST_F(CareerAtoms, ReleaseCheckCompletesAnAtomOfTheOtherConfigurationWithoutRunningIt)
{
	Load(R"(
script note_run
	SetGlobalTags ran params = { yes = 1 }
endscript
)");
	struct SCase
	{
		const char* flag;
		bool cd;
		bool runs;
	} const kCases[] = {
	    {"cd_only", false, false}, {"cd_only", true, true}, {"#0xC4648CE4", true, false}, {"#0xC4648CE4", false, true}};
	for (const SCase& c : kCases)
	{
		SCOPED_TRACE(std::string(c.flag) + (c.cd ? " on a CD build" : " off a CD build"));
		parts->tags.Clear();
		parts->release.cd = c.cd;
		CAtomGroup& group =
		    Register(std::string("{ type = scr name = s atom_script = note_run atom_params = { ") + c.flag + " } }");
		Update();
		EXPECT_EQ(States(group), "c");
		EXPECT_EQ(parts->tags.Find(Name("ran")) != nullptr, c.runs);
	}
}

TEST_F(CareerAtoms, CutsceneAtomWaitsForItsCutscene)
{
	Load(R"(
script #0x04C7C464
	SetGlobalTags played params = { cutscene = <name> }
endscript
)");
	parts->cutscenes.running = true;
	CAtomGroup& group = Register("{ type = cutscene name = c atom_cutscene = \"intro\" } "
	                             "{ type = cutscene name = broken }");
	ASSERT_EQ(group.Atoms().size(), 1u) << "a cutscene atom without its name is left out";
	Update();
	EXPECT_EQ(States(group), "a");
	const char* played = Script::Lib::ReadString(parts->tags.Find(Name("played")), Name("cutscene"), "");
	EXPECT_STREQ(played, "intro");
	parts->cutscenes.running = false;
	Update();
	EXPECT_EQ(States(group), "c");
}

using CareerScriptFunctions = CCareerWorld;

TEST_F(CareerScriptFunctions, RefuseWhatWouldBreakTheTable)
{
	LogTest::CLogCapture log;
	EXPECT_FALSE(Call("RegisterAtoms", "name = g [ { type = monitor name = a } ]").result);
	EXPECT_TRUE(log.Contains("InitAtoms first"));
	EXPECT_TRUE(Call("UpdateAtoms", "name = nowhere").result);

	// An atom's script that tears the groups down while its group walks is refused; the walk goes on.
	Load(R"(
script tear_down
	DeRegisterAtoms
	DeinitAtoms
endscript
)");
	CAtomGroup& group = Register("{ type = scr name = s atom_script = tear_down } { type = monitor name = m }");
	Update();
	EXPECT_TRUE(log.Contains("refused while a career group is updating"));
	EXPECT_EQ(States(group), "c a");
	EXPECT_TRUE(Call("DeinitAtoms", "").result);
	EXPECT_EQ(parts->career.FindGroup(Name("g")), nullptr);
	EXPECT_FALSE(parts->career.HasTable());
}

using GlobalTags = CCareerWorld;

TEST_F(GlobalTags, SetGetPushAndPop)
{
	EXPECT_FALSE(Call("GlobalTagExists", "opts").result);
	EXPECT_TRUE(Call("SetGlobalTags", "opts params = { a = 1 b = 2 }").result);
	EXPECT_TRUE(Call("SetGlobalTags", "opts params = { b = 3 }").result);
	EXPECT_TRUE(Call("GlobalTagExists", "opts").result);
	EXPECT_FALSE(Call("SetGlobalTags", "opts").result);

	LibTest::SCallResult whole = Call("GetGlobalTags", "opts");
	EXPECT_TRUE(whole.result);
	EXPECT_EQ(LibTest::Describe(&whole.locals), LibTest::Describe(Params("a = 1 b = 3").get()));
	LibTest::SCallResult one = Call("GetGlobalTags", "opts param = b");
	EXPECT_EQ(LibTest::Describe(&one.locals), LibTest::Describe(Params("b = 3").get()));
	EXPECT_FALSE(Call("GetGlobalTags", "opts param = c").result);
	EXPECT_FALSE(Call("GetGlobalTags", "nothing").result);

	EXPECT_TRUE(Call("PushGlobalTags", "opts section = saved").result);
	EXPECT_TRUE(Call("SetGlobalTags", "opts params = { a = 9 }").result);
	EXPECT_TRUE(Call("PopGlobalTags", "section = saved").result);
	EXPECT_EQ(LibTest::Describe(parts->tags.Find(Name("opts"))), LibTest::Describe(Params("a = 1 b = 3").get()));
	EXPECT_TRUE(Call("PopGlobalTags", "section = nowhere").result);

	EXPECT_TRUE(Call("SetGlobalTags", "user_options params = { volume = 5 lefty_flip_p1 = 1 }").result);
	const Script::CComponent* first = parts->tags.Find(Name("user_options"))->GetHead();
	while (first != nullptr && first->name == 0)
		first = first->next;
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->name, Name("lefty_flip_p1"));

	EXPECT_TRUE(Call("ClearGlobalTags", "").result);
	EXPECT_EQ(parts->tags.Count(), 0u);
}

// Our own career, from the game's data.
class OurCareer : public CCareerWorld
{
public:
	OurCareer()
	{
		std::ifstream file(ZUB_SOURCE_DATA_DIR "/scripts/game/career.q");
		std::stringstream text;
		text << file.rdbuf();
		Load(text.str());
	}

	CAtomGroup& Start()
	{
		Script::RunScript(Name("zub_career_start"), nullptr);
		CAtomGroup* group = parts->career.FindGroup(Name("zub_career"));
		EXPECT_NE(group, nullptr);
		return *group;
	}

	// A song played through at `difficulty`.
	void Beat(const char* difficulty)
	{
		SetGlobal("current_difficulty", difficulty);
		Script::RunScript(Name("zub_career_song_done"), nullptr);
	}
};

TEST_F(OurCareer, UnlocksInOrderAfterWins)
{
	CAtomGroup& career = Start();
	// tier1 t1_easy t1_medium tier2 t2_hard t2_expert finale
	EXPECT_EQ(States(career), "c l l l l l l");
	Beat("expert");
	EXPECT_EQ(States(career), "c l l l l l l") << "tier 2's song counts only once tier 2 is open";
	Beat("easy");
	EXPECT_EQ(States(career), "c c l c l c l") << "tier 2 opens with one tier-1 song; expert was beaten already";
	Beat("hard");
	EXPECT_EQ(States(career), "c c l c c c l");
	Beat("medium");
	EXPECT_EQ(States(career), "c c c c c c c");
	const Script::CStruct* news = parts->tags.Find(Name("zub_career_news"));
	EXPECT_EQ(Script::Lib::ReadChecksum(news, Name("last"), 0), Name("career_complete"));

	// The front end's view: each atom's name and state in the group's tag.
	LibTest::SCallResult info = Call("GetGlobalTags", "zub_career param = #0x524300F2");
	const Script::CArray* atoms = Script::Lib::ReadArray(&info.locals, Obj::Progression::kAtomInfoKey);
	ASSERT_NE(atoms, nullptr);
	ASSERT_EQ(atoms->GetSize(), 7u);
	EXPECT_EQ(Script::Lib::ReadChecksum(atoms->GetStructure(6), Name("name"), 0), Name("finale"));
	EXPECT_EQ(Script::Lib::ReadChecksum(atoms->GetStructure(6), Name("state"), 0), Name("complete"));
}

// The progression save's data after a save of `parts`.
std::unique_ptr<Mc::CProgressionSave> Saved(SCareerParts& parts)
{
	auto save = std::make_unique<Mc::CProgressionSave>(parts.progression);
	EXPECT_TRUE(save->Gather(nullptr));
	return save;
}

// The program as it restarts: its parts made anew, the scripts and the data as they were.
void Restart(CCareerWorld& world)
{
	world.parts.reset();
	world.parts = std::make_unique<SCareerParts>(world);
}

TEST_F(OurCareer, SaveRestartAndLoadGiveTheSameStates)
{
	CAtomGroup& before = Start();
	Beat("easy");
	Beat("expert");
	before.Goals().Add(Name("zubdemo_easy"), Name("tier1"));
	before.Goals().SetWon(Name("zubdemo_easy"));
	before.Goals().Add(Name("zubdemo_medium"), Name("tier1"));
	before.Goals().Unlock(Name("zubdemo_medium"));
	const std::string states = States(before);
	ASSERT_EQ(states, "c c l c l c l");
	std::unique_ptr<Mc::CProgressionSave> saved = Saved(*parts);

	Restart(*this);
	CAtomGroup& after = Start();
	EXPECT_EQ(States(after), "c l l l l l l");
	Mc::CProgressionSave load(parts->progression);
	load.GetData()->AppendStructure(saved->GetData());
	ASSERT_TRUE(load.Apply());
	EXPECT_EQ(States(after), states);
	EXPECT_TRUE(after.Goals().IsWon(Name("zubdemo_easy")));
	EXPECT_FALSE(after.Goals().IsLocked(Name("zubdemo_medium")));
	// The wins came back too: the next win goes on from there.
	Beat("hard");
	EXPECT_EQ(States(after), "c c l c c c l");

	// A save loaded before the career is registered: the registration takes the saved state from its tag.
	Restart(*this);
	Mc::CProgressionSave early(parts->progression);
	early.GetData()->AppendStructure(saved->GetData());
	EXPECT_TRUE(Call("SetGlobalTags", "#0x33FFBCC2 params = { #0x33FFBCC2 = zub_progress_1 }").result);
	ASSERT_TRUE(early.Apply());
	EXPECT_EQ(States(Start()), states);
}

using CorruptProgression = OurCareer;

TEST_F(CorruptProgression, IsRefusedAndTheCareerKeepsItsState)
{
	struct SCase
	{
		const char* what;
		const char* career; // the saved zub_career tag's contents
		const char* error;
	} const kCases[] = {
	    {"another atom count", "#0x4152B77B = [ { state = complete } ]", "1 atom states for 7 atoms"},
	    {"an unknown state",
	     "#0x4152B77B = [ { state = complete } { state = won } { state = locked } { state = locked } "
	     "{ state = locked } { state = locked } { state = locked } ]",
	     "atom state 1 is not one of"},
	    {"a state that is not a structure", "#0x4152B77B = [ 1 2 3 4 5 6 7 ]", "atom state 0 is not one of"},
	    {"goal lists of numbers",
	     "#0x4152B77B = [ { state = complete } { state = complete } { state = complete } { state = complete } "
	     "{ state = complete } { state = complete } { state = complete } ] #0x05E64DE0 = { won = [ 1 2 ] }",
	     "holds something other than goal names"},
	    {"no atom states at all", "#0x4152B77B = 3", "holds no atom states"},
	};
	CAtomGroup& career = Start();
	Beat("easy");
	const std::string states = States(career);
	for (const SCase& c : kCases)
	{
		SCOPED_TRACE(c.what);
		LogTest::CLogCapture log;
		Mc::CProgressionSave load(parts->progression);
		load.GetData()->AppendStructure(
		    Params(std::string("globaltags = { #0x33FFBCC2 = { #0x33FFBCC2 = zub_progress_1 } zub_career = { ") +
		           c.career + " } }")
		        .get());
		load.Apply();
		EXPECT_EQ(States(career), states);
		EXPECT_TRUE(log.Contains(c.error)) << log.Text();
		// The group's tag shows the group as it stands again, so the next save writes no corrupt state.
		std::string error;
		EXPECT_TRUE(career.LoadState(*parts->tags.Find(Name("zub_career")), error)) << error;
	}

	// A saved set with a tag that is not a structure (alone, or beside a structure of its name) is refused whole:
	// every tag stays.
	EXPECT_TRUE(Call("SetGlobalTags", "kept params = { a = 1 }").result);
	for (const char* tag : {"zub_career_wins = 5", "zub_career_wins = 5 zub_career_wins = { zubdemo_easy = 1 }"})
	{
		SCOPED_TRACE(tag);
		LogTest::CLogCapture log;
		Mc::CProgressionSave load(parts->progression);
		load.GetData()->AppendStructure(
		    Params(std::string("globaltags = { #0x33FFBCC2 = { #0x33FFBCC2 = zub_progress_1 } ") + tag + " }").get());
		load.Apply();
		EXPECT_TRUE(log.Contains("saved global tag")) << log.Text();
		EXPECT_NE(parts->tags.Find(Name("kept")), nullptr);
		EXPECT_EQ(parts->tags.Find(Name("zub_career_wins")), nullptr);
		EXPECT_EQ(States(career), states);
	}
}

// A tag needs a name: a nameless SetGlobalTags or PushGlobalTags (or one without a section) is refused and makes
// no tag, and a tag 0 made through the table is left out of the save, so the save written after them loads whole.
TEST_F(OurCareer, NamelessTagsAreRefusedAndTheSaveStillLoads)
{
	CAtomGroup& before = Start();
	Beat("easy");
	const std::string states = States(before);
	{
		LogTest::CLogCapture log;
		EXPECT_FALSE(Call("SetGlobalTags", "params = { a = 1 }").result);
		EXPECT_FALSE(Call("PushGlobalTags", "section = pushed").result);
		EXPECT_FALSE(Call("PushGlobalTags", "zub_career_wins").result);
		EXPECT_TRUE(log.Contains("no tag name")) << log.Text();
		EXPECT_TRUE(log.Contains("no section name")) << log.Text();
	}
	EXPECT_EQ(parts->tags.Find(0), nullptr);
	EXPECT_EQ(parts->tags.Find(Name("pushed")), nullptr);
	parts->tags.Get(0).AppendStructure(Params("a = 1").get());
	std::unique_ptr<Mc::CProgressionSave> saved = Saved(*parts);

	Restart(*this);
	CAtomGroup& after = Start();
	LogTest::CLogCapture log;
	Mc::CProgressionSave load(parts->progression);
	load.GetData()->AppendStructure(saved->GetData());
	ASSERT_TRUE(load.Apply());
	EXPECT_FALSE(log.Contains("refused")) << log.Text();
	EXPECT_EQ(States(after), states);
}

// The game's save script (save.q) over the save system, in a save root of the test's own: each "run" makes the
// career and the save system anew over the same folder, as the program does at each start.
class KeptCareer : public OurCareer
{
public:
	KeptCareer()
	{
		char folder[] = "/tmp/zub-kept-career-XXXXXX";
		EXPECT_NE(mkdtemp(folder), nullptr);
		m_top = folder;
		std::filesystem::create_directories(m_top / "visible");
		std::filesystem::create_directories(m_top / "hidden");
		m_visible = (m_top / "visible").string();
		m_hidden = (m_top / "hidden").string();
		File::DeviceFolders folders;
		folders.install = m_visible.c_str();
		folders.temp = m_visible.c_str();
		folders.userVisible = m_visible.c_str();
		folders.userNonVisible = m_hidden.c_str();
		m_device = std::make_unique<File::CFileDevice>(Host::SystemFileSystem(), folders);

		std::ifstream file(ZUB_SOURCE_DATA_DIR "/scripts/game/save.q");
		std::stringstream text;
		text << file.rdbuf();
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		EXPECT_TRUE(compiler.Compile(text.str(), tokens, "save.q"));
		EXPECT_TRUE(Script::LoadScriptTextFromMemory("save.qb", tokens)) << Script::GetLastScriptTextError();
	}
	~KeptCareer() override
	{
		EndRun();
		m_device.reset();
		std::error_code ignored;
		std::filesystem::remove_all(m_top, ignored);
	}

	// A program's start: the career registered, then the save script's start run to its end.
	CAtomGroup& Boot()
	{
		EndRun();
		Restart(*this);
		m_saves = std::make_unique<Mc::CSaveSystem>(Mc::SSaveServices{*m_device, parts->progression, m_tasks});
		AddRows(Mc::CSaveSystem::ScriptFunctionRows(), *m_saves);
		CAtomGroup& career = Start();
		SetGlobal("zub_save_booted", "0");
		SetGlobal("zub_save_ready", "0");
		RunToEnd("zub_save_boot");
		EXPECT_EQ(Script::GetInteger(Name("zub_save_booted")), 1);
		return career;
	}

	// A song won at `difficulty`, then saved as the song's end saves it.
	void WinAndSave(const char* difficulty)
	{
		Beat(difficulty);
		RunToEnd("zub_save_progress");
	}

	std::filesystem::path SaveFolder() const { return m_top / "visible" / "Save" / "Zub}{Zub"; }

	static void Damage(const std::filesystem::path& path, size_t at)
	{
		std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
		file.seekg(static_cast<std::streamoff>(at));
		const char byte = static_cast<char>(file.get() ^ 0x40);
		file.seekp(static_cast<std::streamoff>(at));
		file.put(byte);
	}

private:
	void RunToEnd(const char* name)
	{
		Spawn(name);
		for (int frame = 0; frame < 200 && Script::CountSpawnedScripts() > 0; ++frame)
		{
			Script::UpdateSpawnedScripts();
			m_saves->GetManager().Update();
		}
		EXPECT_EQ(Script::CountSpawnedScripts(), 0) << name << " did not end";
	}

	void EndRun()
	{
		if (m_saves != nullptr)
			registry.RemoveOwner(m_saves.get());
		m_saves.reset();
	}

	std::filesystem::path m_top;
	std::string m_visible;
	std::string m_hidden;
	std::unique_ptr<File::CFileDevice> m_device;
	Tsk::Stack m_tasks;
	std::unique_ptr<Mc::CSaveSystem> m_saves;
};

TEST_F(KeptCareer, ALaterStartLoadsIt)
{
	{
		LogTest::CLogCapture log;
		CAtomGroup& first = Boot();
		EXPECT_TRUE(log.Contains("save folder \"Zub\" made")) << log.Text();
		EXPECT_EQ(States(first), "c l l l l l l");
		WinAndSave("easy");
		EXPECT_TRUE(log.Contains("save folder \"Zub\": \"career\" saved")) << log.Text();
	}
	CAtomGroup& second = Boot();
	EXPECT_EQ(States(second), "c c l c l l l");
	// The loaded wins count for what opens later.
	Beat("hard");
	EXPECT_EQ(States(second), "c c l c c l l");
}

// A save that cannot be taken leaves the career at its start with a line saying why; the next song's save writes
// the career anew, and the start after it loads that. A career file that is not there is no save yet (never said to
// be damaged); a folder in its place is the user's and stays, and the save goes beside it.
TEST_F(KeptCareer, ADamagedOrOtherVersionSaveStartsTheCareerAnew)
{
	struct SCase
	{
		const char* what;
		void (*spoil)(KeptCareer& test);
		const char* line;
		const char* saveLine = "\"career\" saved";
	} const kCases[] = {
	    {"the career's file removed", [](KeptCareer& test) { std::filesystem::remove(test.SaveFolder() / "s000.d"); },
	     "\"career\" not loaded: no save yet (there is no such file); nothing was applied"},
	    {"a folder in the career file's place",
	     [](KeptCareer& test)
	     {
		     std::filesystem::remove(test.SaveFolder() / "s000.d");
		     std::filesystem::create_directories(test.SaveFolder() / "s000.d" / "photos");
	     },
	     "\"career\" not loaded: a folder stands where its file belongs (it is left as it is)",
	     "save file \"s000.d\" is a folder, not a file: it is left as it is, and \"career\" is saved beside it as "
	     "\"s001.d\""},
	    {"a changed byte in the career's file", [](KeptCareer& test) { Damage(test.SaveFolder() / "s000.d", 20); },
	     "\"career\" not loaded: it is damaged, or of another version; nothing was applied"},
	    {"a changed byte in the folder's table", [](KeptCareer& test) { Damage(test.SaveFolder() / "toc.dat", 100); },
	     "its table was not read: it is damaged, or of another version"},
	    {"a career of another progression version",
	     [](KeptCareer& test)
	     {
		     test.Boot();
		     EXPECT_TRUE(test.Call("SetGlobalTags", "#0x33FFBCC2 params = { #0x33FFBCC2 = zub_progress_0 }").result);
		     test.WinAndSave("expert");
	     },
	     "progression save of another version"},
	};
	for (const SCase& c : kCases)
	{
		SCOPED_TRACE(c.what);
		std::filesystem::remove_all(SaveFolder().parent_path());
		Boot();
		WinAndSave("easy");
		c.spoil(*this);
		{
			LogTest::CLogCapture log;
			EXPECT_EQ(States(Boot()), "c l l l l l l");
			EXPECT_TRUE(log.Contains(c.line)) << log.Text();
			if (std::string(c.what).find("removed") != std::string::npos)
			{
				EXPECT_FALSE(log.Contains("corrupt") || log.Contains("damaged")) << log.Text();
			}
			WinAndSave("medium");
			EXPECT_TRUE(log.Contains(c.saveLine)) << log.Text();
		}
		EXPECT_EQ(States(Boot()), "c l c c l l l");
		if (std::string(c.what).find("folder in") != std::string::npos)
		{
			EXPECT_TRUE(std::filesystem::exists(SaveFolder() / "s000.d" / "photos")) << "the user's folder stays";
		}
	}
}

// A folder where the save folder's table belongs is the user's: it stays, the start says so, and nothing is saved
// while it stands; the career the game plays is kept in memory for the run.
TEST_F(KeptCareer, AFolderInTheTablesPlaceIsLeftAndNothingIsSaved)
{
	Boot();
	WinAndSave("easy");
	std::filesystem::remove(SaveFolder() / "toc.dat");
	std::filesystem::create_directories(SaveFolder() / "toc.dat");
	LogTest::CLogCapture log;
	CAtomGroup& career = Boot();
	EXPECT_EQ(States(career), "c l l l l l l");
	EXPECT_TRUE(log.Contains("its table \"toc.dat\" is a folder, not a file: it is left as it is")) << log.Text();
	WinAndSave("medium");
	EXPECT_EQ(States(career), "c l c c l l l") << "the win is kept for the run";
	EXPECT_FALSE(log.Contains("\"career\" saved")) << log.Text();
	EXPECT_TRUE(std::filesystem::is_directory(SaveFolder() / "toc.dat"));
}

} // namespace CareerTests
