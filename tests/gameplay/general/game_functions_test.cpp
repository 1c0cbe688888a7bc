// The game's general script functions: their main paths and refusals as one table, the slow-motion factor against
// the frame timer, the cheat entry's scripts, and waypoints read back after a level's node array is parsed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/timer.h"
#include "game/general/game_functions.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "host/sys.h"
#include "interpreter_test_util.h"
#include "lib_run_fixture.h"
#include "log_capture.h"
#include "objects/model/base_manager.h"
#include "objects/model/object.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_array.h"
#include "objects/nodes/node_parser.h"
#include "script_compiler.h"

namespace GameFunctionsTests
{

using ScriptTest::Name;

// Runs the game's general script functions against fakes of the shell, objects and zones, with a
// real frame timer on a hand-moved counter. SWorld ties them together: a script call goes through
// CGameFunctions into a fake, which records it, and the test then checks the call's result, the
// parameters it added and the record. The later tests bring in real node arrays, a parser and
// compiled scripts to check waypoints and zone objects. Fakes hold plain pointers to test objects,
// so those must be detached or outlive their use.
class CFakeShell final : public Game::IGameShell
{
public:
	// As the front end's switch does, every spawned script is paused or resumed with the game.
	void SetGamePaused(bool p) override
	{
		paused = p;
		// Acts on the real spawned scripts, so a test can see which scripts stop and which go on.
		Script::PauseSpawnedScripts(p);
		log.push_back(p ? "pause" : "resume");
	}
	bool IsGamePaused() override { return paused; }
	void SetAllSoundsPaused(bool p) override { log.push_back(p ? "sounds.pause" : "sounds.resume"); }
	void SetProfileFrames(int frames) override { log.push_back("profile " + std::to_string(frames)); }
	bool IsCapsLockOn() override { return capsLock; }
	bool SetIdleParams(int count, float first, float second, float third) override
	{
		char line[64];
		// %g drops trailing zeros: a count of 4 with (0.5, 1.0, 2.0) is logged as "idle 4 0.5 1
		// 2", the text the table below compares.
		std::snprintf(line, sizeof line, "idle %d %g %g %g", count, first, second, third);
		log.push_back(line);
		// The shell accepts whatever it gets, so a false SetGSIdleProcParams in the table comes
		// from the function's own check of its arguments.
		return true;
	}

	bool paused = false;
	bool capsLock = false;
	// Sounds, pausing and the rest share one log, so tests can check the order between them.
	std::vector<std::string> log;
};

// Serves the objects a test puts in its map and records the other requests. It doesn't own those
// objects, and it runs the real kill check over them, so a test sees which ones die.
class CFakeObjects final : public Game::IGameObjects
{
public:
	Obj::CObject* GetObject(uint32_t id) override
	{
		auto found = objects.find(id);
		return found != objects.end() ? found->second : nullptr;
	}
	void KillOrphanObjects() override { ++orphanSweeps; }
	// As the program's manager walk does, each object is offered to the sweep.
	void KillNodeArrayObjects(std::span<const uint32_t> nodeArrays, uint32_t type) override
	{
		// Uses the node arrays the test supplied, through which an object's node is traced to its
		// array.
		Obj::SNodeArraySweep sweep{nodeArrays, type, nodes};
		for (const auto& [id, object] : objects)
			Obj::KillIfOfNodeArrays(object, &sweep);
	}
	void HideObjectsOfType(uint32_t type, bool hide) override { hidden.emplace_back(type, hide); }
	void DebounceInputComponents(uint32_t button, float seconds, bool clear) override
	{
		debounced.push_back({button, seconds, clear});
	}
	struct SDebounce
	{
		uint32_t button;
		float seconds;
		bool clear;
	};
	std::vector<SDebounce> debounced;
	NodeAr::CNodeArrayManager* NodeArrays() override { return nodes; }
	// Records the object asked for and answers `made`.
	Obj::CObject* CreateCompositeObject(const Script::CArray& components, Script::CStruct& params,
	                                    int32_t priority) override
	{
		// The parameters are copied because the test looks at them after the script call has
		// ended.
		created.push_back({components.GetSize(), std::make_unique<Script::CStruct>(params), priority});
		return &made;
	}
	struct SCreated
	{
		uint32_t components;
		std::unique_ptr<Script::CStruct> params;
		int32_t priority;
	};
	std::vector<SCreated> created;
	// One object answers every creation, so tests tell creations apart by the records, not by the
	// pointer.
	Obj::CObject made;
	// The node arrays of the test (none by default).
	NodeAr::CNodeArrayManager* nodes = nullptr;
	int orphanSweeps = 0;
	// Borrowed pointers by id; entries must go before the objects they point to.
	std::map<uint32_t, Obj::CObject*> objects;
	std::vector<std::pair<uint32_t, bool>> hidden;
};

class CFakeZones final : public Game::IGameZones
{
public:
	std::string CurrentZoneName() override { return current; }
	// One zone at a time can be ready.
	bool IsZoneLoadedAndParsed(uint32_t zone) override { return zone == ready; }
	std::string current;
	uint32_t ready = 0;
};

// The common world of these tests: the script functions are registered on top of the run world,
// with two objects to address, the player and a prop.
struct SWorld : LibTest::CRunWorld
{
	SWorld()
	{
		timer.InitFrameTimer();
		// Id 0 is the one ObjectIsPlayer accepts in the table below, where "prop" is refused.
		player.SetID(0);
		prop.SetID(Name("prop"));
		objects.objects = {{0, &player}, {Name("prop"), &prop}};
		AddRows(Game::CGameFunctions::Rows(), functions);
	}

	// Runs at 6,000,000 ticks a second and moves only when a test advances it.
	Host::ManualCounter counter{6'000'000};
	Sys::CFrameTimer timer{counter};
	CFakeShell shell;
	CFakeObjects objects;
	Game::CNoNetworkSession network;
	CFakeZones zones;
	// Declared after the fakes and the timer it is given, so they are built before it and
	// destroyed after it.
	Game::CGameFunctions functions{
	    {.shell = shell, .timer = timer, .objects = objects, .network = network, .zones = zones}};
	Obj::CObject player;
	Obj::CObject prop;
};

TEST(GameFunctions, MainPathsAndRefusals)
{
	SWorld world;
	// Gives the table one waypoint that exists, against "nowhere", which doesn't.
	world.functions.Waypoints().Add(Name("wp"), Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f), 0.0f);
	struct Case
	{
		const char* function;
		const char* args;
		bool result;
		// A component the caller's parameters must hold afterwards ("" for none), and a line the shell must have
		// logged last ("" for none).
		const char* added;
		const char* shell;
	};
	// The rows share one world and run in order, so moving one can break others: GameIsPaused
	// answers true only between PauseGame and UnPauseGame, and the flag queries rely on the
	// SendFlag before them. Flag 35 finds the bit set as 3, since 35 - 32 = 3. With "links" the
	// query is true even after the flag was cleared.
	const Case cases[] = {
	    {"GameIsPaused", "", false, "", ""},
	    {"PauseGame", "", true, "", "pause"},
	    {"GameIsPaused", "", true, "paused", ""},
	    {"UnPauseGame", "", true, "", "resume"},
	    {"SetSlomo", "-1.0", false, "", ""},
	    {"ProfileTasks", "", true, "", "profile 1"},
	    {"ProfileTasks", "5", true, "", "profile 5"},
	    {"SetGSIdleProcParams", "#0x78F39ECC = 4 (0.5, 1.0, 2.0)", true, "", "idle 4 0.5 1 2"},
	    {"SetGSIdleProcParams", "#0x78F39ECC = 4 0.5", false, "", ""},
	    {"SetGSIdleProcParams", "(0.5, 1.0, 2.0)", false, "", ""},
	    {"DoesWaypointExist", "name = wp", true, "", ""},
	    {"DoesWaypointExist", "name = nowhere", false, "", ""},
	    {"GetWaypointPos", "name = nowhere", true, "pos", ""},
	    {"ObjectIsPlayer", "#0x00000000", true, "", ""},
	    {"ObjectIsPlayer", "prop", false, "", ""},
	    {"ObjectIsPlayer", "nobody", false, "", ""},
	    {"SendFlag", "3 name = nobody", false, "", ""},
	    {"SendFlag", "3 name = prop", true, "", ""},
	    {"QueryFlag", "35 name = prop", true, "", ""},
	    {"QueryFlag", "4 name = prop", false, "", ""},
	    {"ClearFlag", "3 name = prop", true, "", ""},
	    {"QueryFlag", "3 name = prop", false, "", ""},
	    {"QueryFlag", "3 name = prop links", true, "", ""},
	    {"SendFlag", "name = prop", false, "", ""},
	    {"GetEnterButtonAssignment", "", true, "enter", ""},
	    {"CasArtist", "", false, "", ""},
	    {"IsCapsLockOn", "", false, "", ""},
	    {"LaunchScriptDebugger", "", false, "", ""},
	    {"LaunchPanelMessage", "text = \"hi\"", true, "", ""},
	    {"IsObserving", "", false, "", ""},
	    // No network: no server starts or is joined, nothing is ready, preferences read as none.
	    {"StartServer", "", false, "", ""},
	    {"JoinServer", "objID = 3", false, "", ""},
	    {"SetNetworkPreference", "#0xA40ABAA7 = \"volume\" checksum = loud num = 3", false, "", ""},
	    {"SetNetworkPreference", "checksum = loud num = 3", false, "", ""},
	    {"SkatersAreReady", "", false, "", ""},
	    {"GetPreferenceValue", "some_preference", true, "value", ""},
	    {"CheckForSignIn", "", false, "", ""},
	    // A name and a flexible particle structure are required.
	    {"CreateParticleSystem", "", false, "", ""},
	    {"CreateParticleSystem_Fast", "name = sparks pos = (0.0, 1.0, 0.0)", false, "", ""},
	};
	// Components checked for presence alone; "paused" and "enter" have checks of their own below.
	const std::map<std::string, uint32_t> keys = {{"pos", Name("pos")}, {"value", Name("value")}};
	for (const Case& c : cases)
	{
		// Keeps a line logged by an earlier row from passing for this one's.
		world.shell.log.clear();
		const LibTest::SCallResult call = world.Call(c.function, c.args);
		EXPECT_EQ(call.result, c.result) << c.function << " " << c.args;
		// The paused mark is a flag without a value, so it is looked for as a flag and not as a
		// named component.
		if (std::string(c.added) == "paused")
		{
			EXPECT_TRUE(call.locals.ContainsFlag(Game::CGameFunctions::kPausedName)) << c.function;
		}
		else if (std::string(c.added) == "enter")
		{
			uint32_t value = 0;
			// Being present is not enough here: the value must be the checksum of "none".
			EXPECT_TRUE(call.locals.GetChecksum(0xCF3ABB45, &value) && value == Name("none")) << c.function;
		}
		else if (*c.added != 0)
		{
			// A row naming a component the map lacks makes at() throw, so a misspelt name fails
			// the test.
			EXPECT_TRUE(call.locals.HasComponentNamed(keys.at(c.added))) << c.function << " " << c.args;
		}
		if (*c.shell != 0)
		{
			// Has to stop the test, as back() on an empty log is undefined.
			ASSERT_FALSE(world.shell.log.empty()) << c.function;
			// Compares the last line alone, because PauseGame logs the sounds before the pause
			// itself.
			EXPECT_EQ(world.shell.log.back(), c.shell) << c.function << " " << c.args;
		}
	}
	// Also shows that the refused SendFlag rows left no bit behind.
	EXPECT_EQ(world.prop.GetScriptFlags(), 0u) << "bit 3 was set and cleared again";
}

// Without a game-network manager the network exists but does not run: the session says it is not started, not that
// the network is missing from this version.
TEST(GameFunctions, WithoutAGameNetworkManagerTheNetworkIsNotStarted)
{
	SWorld world;
	// Must exist before the call whose message it captures.
	LogTest::CLogCapture log;
	EXPECT_FALSE(world.Call("StartServer", "").result);
	EXPECT_TRUE(log.Contains("game network: not started")) << log.Text();
	EXPECT_FALSE(log.Contains("not built")) << log.Text();
}

TEST(GameFunctions, DebounceReachesTheInputComponents)
{
	SWorld world;
	// The button comes unnamed; the time is in seconds.
	EXPECT_TRUE(world.Call("Debounce", "x time = 0.5 clear = 1").result);
	EXPECT_TRUE(world.Call("Debounce", "square").result);
	EXPECT_TRUE(world.Call("Debounce", "").result) << "no button: nothing to do";
	// Three calls, two records: the one without a button never reaches the objects.
	ASSERT_EQ(world.objects.debounced.size(), 2u);
	EXPECT_EQ(world.objects.debounced[0].button, Name("x"));
	EXPECT_EQ(world.objects.debounced[0].seconds, 0.5f);
	EXPECT_TRUE(world.objects.debounced[0].clear);
	EXPECT_EQ(world.objects.debounced[1].button, Name("square"));
	EXPECT_EQ(world.objects.debounced[1].seconds, 1.0f) << "a second by default";
	EXPECT_FALSE(world.objects.debounced[1].clear);
}

TEST(GameFunctions, ZonesAnswerFromTheZonePackages)
{
	SWorld world;
	// Asks for the saved zone name. "(none added)" differs from the real answer "none", so a
	// missing string can't pass for an empty zone. The text is returned as a copy, since the
	// call's parameters end with the lambda.
	const auto saved = [&world]
	{
		const char* name = nullptr;
		const LibTest::SCallResult call = world.Call("GetSaveZoneName", "");
		EXPECT_TRUE(call.result);
		return call.locals.GetString(Game::CGameFunctions::kSaveZoneKey, &name) ? std::string(name) : "(none added)";
	};
	EXPECT_EQ(saved(), "none");
	world.zones.current = "z_club";
	ASSERT_TRUE(world.Call("SetSaveZoneNameToCurrent", "").result);
	// The current zone moves on without a new save, so the next answer shows whether the name was
	// stored or is looked up each time.
	world.zones.current = "z_other";
	EXPECT_EQ(saved(), "z_club") << "kept until set again";
	world.zones.current.clear();
	ASSERT_TRUE(world.Call("SetSaveZoneNameToCurrent", "").result);
	EXPECT_EQ(saved(), "none") << "no current zone";

	// From here the fake reports z_club alone as ready.
	world.zones.ready = Name("z_club");
	EXPECT_TRUE(world.Call("ZoneLoadedAndParsed", "z_club").result);
	EXPECT_FALSE(world.Call("ZoneLoadedAndParsed", "z_other").result);
	EXPECT_FALSE(world.Call("ZoneLoadedAndParsed", "").result) << "a zone name is required";

	EXPECT_TRUE(world.Call("CleanupOrphanEntities", "").result);
	EXPECT_EQ(world.objects.orphanSweeps, 1);

	EXPECT_TRUE(world.Call("HideObjectByType", "type = amp").result);
	EXPECT_TRUE(world.Call("HideObjectByType", "type = amp Unhide").result);
	EXPECT_TRUE(world.Call("HideObjectByType", "").result);
	// Two entries for three calls: the one without a type hides nothing. "Unhide" turns the same
	// request into showing.
	const std::vector<std::pair<uint32_t, bool>> hidden{{Name("amp"), true}, {Name("amp"), false}};
	EXPECT_EQ(world.objects.hidden, hidden) << "hidden, then shown; nothing without a type";
}

// The level of detail ToggleLOD switches: what it was asked, in order.
class CFakeLevelOfDetail final : public Game::ILevelOfDetail
{
public:
	int ShowSceneLevelOfDetail(bool variant) override
	{
		// True asks for the low-detail variant, false for the detailed level.
		shown.push_back(variant);
		return 2;
	}
	bool IsModelLevelOfDetailOn() override { return modelLod; }
	void SetModelLevelOfDetail(bool on) override { modelLod = on; }
	std::vector<bool> shown;
	// On at first, so the first toggle has something to switch off.
	bool modelLod = true;
};

// ToggleLOD shows the scenes' low-detail variants, then the detailed level again, and switches the models' distance
// level of detail with them; without level scenes it fails; new scenes start from their detailed level.
TEST(GameFunctions, ToggleLODSwitchesTheLevelsVariantsAndTheModelsDetail)
{
	SWorld world;
	// No level of detail has been handed over yet, so there is nothing to switch.
	EXPECT_FALSE(world.Call("ToggleLOD", "").result) << "no level scenes yet";
	CFakeLevelOfDetail level;
	world.functions.UseLevelOfDetail(&level);
	EXPECT_TRUE(world.Call("ToggleLOD", "").result);
	EXPECT_EQ(level.shown, std::vector<bool>{true});
	EXPECT_FALSE(level.modelLod);
	EXPECT_TRUE(world.Call("ToggleLOD", "").result);
	EXPECT_EQ(level.shown, (std::vector<bool>{true, false}));
	EXPECT_TRUE(level.modelLod);
	// The third toggle leaves the first level on its low-detail variant. If that state carried
	// over, the new level's first toggle would ask for false instead of true.
	EXPECT_TRUE(world.Call("ToggleLOD", "").result);
	CFakeLevelOfDetail next;
	world.functions.UseLevelOfDetail(&next);
	EXPECT_TRUE(world.Call("ToggleLOD", "").result);
	EXPECT_EQ(next.shown, std::vector<bool>{true}) << "new scenes show their detailed level at first";
	// Takes the pointer back while `next` still exists; both levels are destroyed before `world`,
	// which was declared first.
	world.functions.UseLevelOfDetail(nullptr);
	EXPECT_FALSE(world.Call("ToggleLOD", "").result);
}

// Builds objects from nodes of several arrays, destroys two zones in turn and checks after each
// call who is dead. An object goes when it has the zone type, is not permanent and its node lies
// in the zone's own array or one of its companions.
TEST(GameFunctions, DestroyZoneEntitiesKillsTheZonesObjectsOfItsType)
{
	SWorld world;
	NodeAr::CNodeArrayManager nodeArrays;
	NodeAr::CNodeArrayManager* manager = &nodeArrays;
	// Lets the fake's sweep look up which array a node belongs to.
	world.objects.nodes = manager;
	// One node in each node array; an array's node is named after the array.
	const char* const arrays[] = {"z_a",     "z_a_sfx", "z_a_gfx", "z_a_lfx", "z_a_mfx",
	                              "z_a_xfx", "z_ab",    "z_b",     "z_b_sfx"};
	for (const char* array : arrays)
	{
		// For example, "z_a_sfx" gives the array z_a_sfx_nodearray with the single node
		// node_z_a_sfx.
		const std::string name = std::string(array) + "_nodearray";
		world.SetGlobal(name.c_str(), "[{name = node_" + std::string(array) + "}]");
		ASSERT_TRUE(manager->AddNodeArray(Name(name.c_str()), false, 0, 0, false)) << name;
	}
	const uint32_t zoneType = Game::CGameFunctions::kZoneEntityType;
	struct Case
	{
		const char* node; // "" for an object made for no node
		uint32_t type;
		bool permanent;
		// Both columns are cumulative: what zone z_a took away stays dead in the z_b column.
		bool goneAfterA; // after DestroyZoneEntities zone_name = z_a
		bool goneAfterB; // after the zone z_b named by its text
	};
	// The _sfx, _gfx, _lfx and _mfx companions go with their zone, _xfx doesn't. z_ab guards
	// against matching by prefix. The remaining survivors differ from a killed row in one thing:
	// another type, the permanent flag or no node.
	const Case cases[] = {
	    {"node_z_a", zoneType, false, true, true},     {"node_z_a_sfx", zoneType, false, true, true},
	    {"node_z_a_gfx", zoneType, false, true, true}, {"node_z_a_lfx", zoneType, false, true, true},
	    {"node_z_a_mfx", zoneType, false, true, true}, {"node_z_a_xfx", zoneType, false, false, false},
	    {"node_z_ab", zoneType, false, false, false},  {"node_z_a", Name("LevelObject"), false, false, false},
	    {"node_z_a", zoneType, true, false, false},    {"", zoneType, false, false, false},
	    {"node_z_b", zoneType, false, false, true},    {"node_z_b_sfx", zoneType, false, false, true},
	};
	// Held by pointer so that the addresses stored in the fake's map stay good while the vector
	// grows.
	std::vector<std::unique_ptr<Obj::CObject>> made;
	for (const Case& c : cases)
	{
		made.push_back(std::make_unique<Obj::CObject>());
		Obj::CObject& object = *made.back();
		// The growing size, 1 to 12, gives each object its own id; with equal ids one would
		// replace another in the map and miss the sweep.
		object.SetID(Name("zone object") + static_cast<uint32_t>(made.size()));
		object.SetType(c.type);
		object.SetFlag(Obj::CObject::kFlagPermanent, c.permanent);
		if (*c.node != 0)
		{
			// The arrays must already be added, since the node is looked up through the manager.
			object.SetNodeName(Name(c.node), manager);
			ASSERT_EQ(object.GetNodeName(), Name(c.node)) << c.node;
		}
		// Puts the object where the sweep will find it.
		world.objects.objects[object.GetId()] = &object;
	}
	// The pointer to member chooses which expected column to compare, so one check serves all
	// steps.
	const auto check = [&](bool Case::*gone, const char* step)
	{
		for (size_t i = 0; i < std::size(cases); ++i)
			EXPECT_EQ(made[i]->IsDead(), cases[i].*gone)
			    << step << ": case " << i << " (" << cases[i].node << ", permanent " << cases[i].permanent << ")";
	};
	EXPECT_TRUE(world.Call("DestroyZoneEntities", "zone_name = z_a").result);
	check(&Case::goneAfterA, "zone z_a");
	// The same request with the zone given as text instead of a name.
	EXPECT_TRUE(world.Call("DestroyZoneEntities", "#0xB69DFDF1 = \"z_b\"").result);
	check(&Case::goneAfterB, "zone z_b by its text");
	EXPECT_TRUE(world.Call("DestroyZoneEntities", "").result) << "nothing to destroy without a zone";
	// The expected column is unchanged, so a call without a zone must kill nothing more.
	check(&Case::goneAfterB, "no zone");
	// The player was made for no node and sits in the same map, so it was offered to each sweep
	// too.
	EXPECT_FALSE(world.player.IsDead());
	// The map outlives `made` and the node arrays, which were declared later, so its pointers are
	// dropped before those are destroyed.
	world.objects.objects.clear();
	world.objects.nodes = nullptr;
}

TEST(GameFunctions, PauseKeepsTheSoundsAndTheCallingScriptInStep)
{
	SWorld world;
	world.Load("script pause_menu\n Printf\n endscript\n");
	// Two runs of one script: `menu` pauses the game, `other` is a bystander.
	Script::CScript* menu = world.Spawn("pause_menu");
	Script::CScript* other = world.Spawn("pause_menu");
	ASSERT_TRUE(world.CallOn(menu, "PauseGame", ""));
	EXPECT_EQ(world.shell.log, (std::vector<std::string>{"sounds.pause", "pause"}));
	EXPECT_TRUE(other->IsPaused()) << "the game's spawned scripts stop";
	// The fake pauses the spawned scripts as a group, so PauseGame itself has to keep its caller
	// running; a pause menu that stopped here could never resume the game.
	EXPECT_FALSE(menu->IsPaused()) << "the script that paused the game goes on";
	world.shell.log.clear();
	EXPECT_TRUE(world.CallOn(menu, "UnPauseGame", ""));
	EXPECT_EQ(world.shell.log, (std::vector<std::string>{"sounds.resume", "resume"}));
	EXPECT_FALSE(other->IsPaused());
}

// Follows a factor from the script call to the timer, which takes it over when the frame's timing
// ends.
TEST(GameFunctions, SlowMotionTakesEffectAtTheEndOfTheFrame)
{
	SWorld world;
	// Reads the factor in force, not the one asked for.
	const auto slomo = [&world]
	{
		float factor = 0.0f;
		EXPECT_TRUE(world.Call("GetSlomo", "").locals.GetFloat(Game::CGameFunctions::kSlomoKey, &factor));
		return factor;
	};
	EXPECT_FLOAT_EQ(slomo(), 1.0f);
	ASSERT_TRUE(world.Call("SetSlomo", "0.25").result);
	EXPECT_FLOAT_EQ(slomo(), 1.0f) << "not before the frame ends";
	// 100,000 ticks at 6,000,000 a second, one sixtieth of a second.
	world.counter.Advance(6'000'000 / 60);
	world.timer.MeasureFrame();
	// This is the step that puts the new factor in force.
	world.timer.EndFrameTiming();
	EXPECT_FLOAT_EQ(slomo(), 0.25f);
	// The sixtieth was measured under the old factor, yet the game's frame length already follows
	// the new one: 0.25 / 60 is about 0.00417 s.
	EXPECT_NEAR(world.timer.GetGameFrameLength(), 0.25f / 60.0f, 1e-6f);
	ASSERT_TRUE(world.Call("SetSlomo", "").result) << "no factor is 1";
	// No frame is measured this time; ending the frame is enough to change the factor.
	world.timer.EndFrameTiming();
	EXPECT_FLOAT_EQ(slomo(), 1.0f);
}

// A run-time global under a checksum no text of the test names.
void SetGlobalByChecksum(SWorld& world, uint32_t name, const char* source)
{
	// The source text is first parsed under an ordinary name, then the value is moved to an entry
	// made for the bare checksum.
	Script::CSymbolTableEntry* standIn = world.SetGlobal("global_stand_in", source);
	Script::CSymbolTableEntry* entry = world.table.NewSymbol(name);
	entry->type = standIn->type;
	entry->value = standIn->value;
	// Both entries hold the same value at this point. Emptying the first leaves it with one
	// holder, so an array isn't reached through two names.
	standIn->value.raw = 0;
	standIn->type = 0;
}

TEST(GameFunctions, CreateParticleSystemMakesAnObjectOrRunsItsScript)
{
	SWorld world;
	// The two archetypes differ in length, so the count of components says which one was used.
	SetGlobalByChecksum(world, 0x75BF4923, "[ { component = FlexibleParticle } ]");
	// Two components, the count expected of the fast kind below; the normal kind has one.
	SetGlobalByChecksum(world, 0x13AE953B, "[ { component = FlexibleParticle } { component = Suspend } ]");
	SetGlobalByChecksum(world, 0xBBF2DDA6, "7");
	// The priority a system gets with the flag #0xD5928F25; without it the cases expect the 7
	// above.
	SetGlobalByChecksum(world, 0xE6FCFCCC, "9");
	// The scripts for a system without a position mark the object they were told to follow: bit 1 for the normal
	// kind, bit 2 for the fast kind (which gets the object id under its own key too).
	world.Load("script #0x47DD9E09\n SendFlag 1 name = <objID>\n endscript\n"
	           "script #0x357AD30B\n SendFlag 2 name = <#0x249A2FF7>\n endscript\n");
	const uint32_t sparks = Name("sparks");
	struct Case
	{
		std::string args;
		bool result;
		// Doubles as the mark of the kind: 1 for normal, 2 for fast.
		int32_t components;  // of the object made at a position; 0: none made
		int32_t priority;    // its priority
		uint32_t objectName; // its name
		uint32_t flags;      // the script flags of "prop" afterwards
	};
	// A structure with "emit_rate" counts as flexible. The next two add a particle type or a
	// class, and either is enough to make the system fast.
	const std::string flexible = "#0x96CE2EA5 = { emit_rate = 5.0 LightGroup = stage } ";
	const std::string fastType = "#0x96CE2EA5 = { emit_rate = 5.0 ParticleType = #0xEEA355B6 } ";
	const std::string fastClass = "#0x96CE2EA5 = { emit_rate = 5.0 class = ParticleObject } ";
	// With a position an object is made; without one a script runs and marks the prop. With an
	// objID the object's name is the sum of both checksums, wrapping at 32 bits, so one system
	// name can serve several owners.
	const Case cases[] = {
	    {"name = sparks #0x96CE2EA5 = { Max = 5 } pos = (1.0, 2.0, 3.0)", false, 0, 0, 0, 0},       // neither kind
	    {"name = prop #0x96CE2EA5 = { emit_rate = 5.0 } pos = (1.0, 2.0, 3.0)", false, 0, 0, 0, 0}, // name taken
	    {"name = sparks pos = (1.0, 2.0, 3.0)", false, 0, 0, 0, 0},
	    {"name = sparks pos = (1.0, 2.0, 3.0) " + flexible, true, 1, 7, sparks, 0},
	    {"name = sparks pos = (1.0, 2.0, 3.0) #0xD5928F25 " + flexible, true, 1, 9, sparks, 0},
	    {"name = sparks objID = owner pos = (1.0, 2.0, 3.0) " + fastType, true, 2, 7, sparks + Name("owner"), 0},
	    {"name = sparks pos = (1.0, 2.0, 3.0) " + fastClass, true, 2, 7, sparks, 0},
	    {"name = sparks objID = prop " + flexible, true, 0, 0, 0, 1u << 1},
	    // The fast kind without a position needs its two names.
	    {"name = sparks objID = prop " + fastType, false, 0, 0, 0, 0},
	    {"name = sparks objID = prop #0x31E6ECFB = a #0xA7F6519E = b " + fastType, true, 0, 0, 0, 1u << 2},
	};
	for (const Case& c : cases)
	{
		world.objects.created.clear();
		// A mark left by an earlier case would hide a script that didn't run.
		world.prop.SetScriptFlags(0);
		EXPECT_EQ(world.Call("CreateParticleSystem", c.args).result, c.result) << c.args;
		EXPECT_EQ(world.prop.GetScriptFlags(), c.flags) << c.args;
		// Zero or one object by case; it must stop on a mismatch because the first record is read
		// next.
		ASSERT_EQ(world.objects.created.size(), c.components != 0 ? 1u : 0u) << c.args;
		if (c.components == 0)
			continue;
		const CFakeObjects::SCreated& made = world.objects.created[0];
		EXPECT_EQ(made.components, static_cast<uint32_t>(c.components)) << c.args;
		EXPECT_EQ(made.priority, c.priority) << c.args;
		uint32_t value = 0;
		EXPECT_TRUE(made.params->GetChecksum(Name("name"), &value) && value == c.objectName) << c.args;
		EXPECT_TRUE(made.params->GetChecksum(Name("object_type"), &value) && value == Name("Particle")) << c.args;
		Mth::Vector pos;
		// y is 2 in the cases that give a position, so this shows the vector arrived in the
		// parameters.
		EXPECT_TRUE(made.params->GetVector(Name("pos"), &pos) && pos.y == 2.0f) << c.args;
		Script::CStruct* system = nullptr;
		float rate = 0.0f;
		EXPECT_TRUE(made.params->GetStructure(Name("scriptreference"), &system) && system != nullptr &&
		            system->GetFloat(Name("emit_rate"), &rate) && rate == 5.0f)
		    << "the components find the system's structure: " << c.args;
		// Compared both ways: the normal kind must have the light group and the fast kind must
		// not, even where its structure holds one.
		EXPECT_EQ(made.params->GetChecksum(Name("LightGroup"), &value), c.components == 1)
		    << "only the normal kind takes the light group: " << c.args;
	}

	// A spline structure makes the same particle object, its components finding the structure.
	world.objects.created.clear();
	// A spline's structure is told apart by its key, "emitrate" without the underscore.
	EXPECT_TRUE(
	    world.Call("CreateParticleSystem", "name = sparks #0x96CE2EA5 = { emitrate = 5.0 } pos = (1.0, 2.0, 3.0)")
	        .result);
	ASSERT_EQ(world.objects.created.size(), 1u);
	Script::CStruct* spline = nullptr;
	float splineRate = 0.0f;
	EXPECT_TRUE(world.objects.created[0].params->GetStructure(Name("scriptreference"), &spline) && spline != nullptr &&
	            spline->GetFloat(Name("emitrate"), &splineRate) && splineRate == 5.0f);
}

// Enters cheat strings against a table of one entry and tells by the number of prints which
// scripts ran.
TEST(GameFunctions, CheatEntryRunsTheMatchingEntryOrTheRejection)
{
	SWorld world;
	// Each script prints a different number of times, so the count says which ran: rejected 1, accepted 2, the
	// entry's own script 4.
	world.Load("script #0x323D63FF\n Printf\n endscript\n"
	           "script #0xB95B735C\n Printf\n Printf\n endscript\n"
	           "script cheat_gives_all\n Printf\n Printf\n Printf\n Printf\n endscript\n");
	// A code is a pair of values computed from the text; the second string differs in its last
	// letter.
	const auto [v1, v2] = Game::CheatCodeValues("ROCKANDROLL");
	const auto [w1, w2] = Game::CheatCodeValues("ROCKANDROLM");
	EXPECT_NE(v1, w1) << "one letter changes the code";
	EXPECT_NE(v2, w2);
	EXPECT_EQ(Game::CheatCodeValues("ROCKANDROLL"), std::make_pair(v1, v2)) << "the same text gives the same code";
	char table[160];
	// Script integers are signed 32-bit, so the values are written as signed: 0xFFFFFFFF has to
	// appear as -1 to be read back with the same bits.
	std::snprintf(table, sizeof table, "[{c1 = %d c2 = %d #0x20AF4CC1 = cheat_gives_all}]", static_cast<int32_t>(v1),
	              static_cast<int32_t>(v2));
	// The table goes under the checksum the cheat entry reads.
	Script::CSymbolTableEntry* source = world.SetGlobal("cheat_table_stand_in", table);
	// The entry under the checksum takes over the parsed table, and the first one is emptied so
	// that a single entry holds it.
	Script::CSymbolTableEntry* entry = world.table.NewSymbol(Game::CGameFunctions::kCheatTable);
	entry->type = source->type;
	entry->value = source->value;
	source->value.raw = 0;
	source->type = 0;

	struct Case
	{
		const char* args;
		int printed;
	};
	// An accepted code prints 2 + 4 = 6 times; each rejection, also of a missing string, prints
	// once.
	const Case cases[] = {
	    {"string = \"ROCK\"", 1},        // too short
	    {"string = \"ROCKANDROLM\"", 1}, // no entry matches
	    {"string = \"ROCKANDROLL\"", 6}, // accepted, then the entry's script
	    {"", 1},
	};
	for (const Case& c : cases)
	{
		// The counter is shared by the whole program, so each case starts it from zero.
		ScriptTest::CallLog().printfCalls = 0;
		// False even for an accepted code, so the result says nothing about the match and the
		// prints must.
		EXPECT_FALSE(world.Call("TryCheatString", c.args).result) << c.args;
		EXPECT_EQ(ScriptTest::CallLog().printfCalls, c.printed) << c.args;
	}
}

TEST(GameFunctions, WaypointsAreReadBackAfterTheLevelIsParsed)
{
	SWorld world;
	// The parser outlives the manager, which aborts its arrays' parses through it when it goes.
	NodeAr::CNodeArrayParser parser;
	NodeAr::CNodeArrayManager nodeArrays;
	NodeAr::CNodeArrayManager* manager = &nodeArrays;
	// Both directions are linked before an array is added: the parser finds arrays through the
	// manager, and the manager reaches its parser to abort parses.
	parser.UseNodeArrays(manager);
	manager->UseParser(&parser);
	Game::CWaypointNodes nodes(world.functions.Waypoints(), world.network);
	// Comes before the array is queued, so that the parser knows what to do with waypoint nodes
	// when it meets them.
	nodes.Register(parser);
	// Three nodes: a complete waypoint turned a quarter turn about y, a waypoint without a name
	// and a node of another class. One waypoint should result.
	world.SetGlobal("level_nodes", "[{name = wp_stage pos = (1.0, 0.0, 2.0) angles = (0.0, 1.5707964, 0.0) "
	                               "class = Waypoint} {class = Waypoint} {name = start class = Restart}]");
	ASSERT_TRUE(manager->AddNodeArray(Name("level_nodes"), true, 0, 0, false));
	ASSERT_TRUE(parser.QueueArray(manager->GetNodeArray(Name("level_nodes")), 0, 0));
	// Parsing is done in pieces; true means nothing is left pending.
	while (!parser.ProcessPending())
	{
	}
	EXPECT_EQ(world.functions.Waypoints().Count(), 1u) << "the waypoint without a name is skipped";

	// Both answers are taken while the waypoint exists; it is reset further down.
	const LibTest::SCallResult pos = world.Call("GetWaypointPos", "name = wp_stage");
	const LibTest::SCallResult dir = world.Call("GetWaypointDir", "name = wp_stage");
	Mth::Vector p;
	Mth::Vector d;
	ASSERT_TRUE(pos.locals.GetVector(Name("pos"), &p));
	ASSERT_TRUE(dir.locals.GetVector(Game::CGameFunctions::kDirectionKey, &d));
	Mth::Vector expected;
	// The expected place comes from the node itself, so the waypoint is checked against what the
	// node code reports and not against the numbers in the text.
	ASSERT_TRUE(NodeAr::GetNodePosition(manager, Name("wp_stage"), &expected));
	EXPECT_FLOAT_EQ(p[0], expected[0]);
	EXPECT_FLOAT_EQ(p[2], expected[2]);
	// The direction is (sin, 0, cos) of the heading: at 90 degrees that is x = 1, z = 0.
	EXPECT_NEAR(d[0], 1.0f, 1e-6f) << "a heading of a quarter turn points along x";
	EXPECT_NEAR(d[2], 0.0f, 1e-6f);
	EXPECT_TRUE(world.Call("DoesWaypointExist", "name = wp_stage").result);
	EXPECT_TRUE(world.Call("ResetWaypoints", "").result);
	EXPECT_FALSE(world.Call("DoesWaypointExist", "name = wp_stage").result);
	const LibTest::SCallResult gone = world.Call("GetWaypointDir", "name = wp_stage");
	// A direction is still added for a missing waypoint, so scripts get a usable vector; the
	// function's result is no sign that it exists.
	ASSERT_TRUE(gone.locals.GetVector(Game::CGameFunctions::kDirectionKey, &d));
	EXPECT_FLOAT_EQ(d[2], 1.0f) << "an absent waypoint faces z";
}

// Compiles the venue's own script source, loads the image and parses its node array, so a waypoint
// renamed or turned in the level data shows up here.
TEST(GameFunctions, OurVenuesWaypointsArePlacedWithItsNodes)
{
	SWorld world;
	std::ifstream in(ZUB_SOURCE_DATA_DIR "/levels/z_club/z_club.q");
	std::stringstream text;
	text << in.rdbuf();
	// A file that can't be opened reads as empty text, and this stops the test with a clear cause.
	ASSERT_FALSE(text.str().empty());
	Qbc::CScriptCompiler compiler;
	ASSERT_TRUE(compiler.AddFile("z_club.q", "levels\\z_club\\z_club.qb", text.str()))
	    << (compiler.GetErrors().empty() ? std::string() : compiler.GetErrors()[0]);
	// Must live until the unload at the end, which names the loaded file by this buffer's address.
	const std::vector<uint8_t> image = Qbc::WriteImage(compiler.GetFiles().at(0));
	Script::CQbLoader loader(world.table);
	// Makes this loader the one the free load and unload functions work with while the scope
	// lasts.
	Script::CQbLoader::CScope scope(loader);
	ASSERT_TRUE(Script::LoadQBFromBuffer(Name("levels\\z_club\\z_club.qb"), image, 0));

	// The parser outlives the manager, which aborts its arrays' parses through it when it goes.
	NodeAr::CNodeArrayParser parser;
	NodeAr::CNodeArrayManager nodeArrays;
	NodeAr::CNodeArrayManager* manager = &nodeArrays;
	parser.UseNodeArrays(manager);
	manager->UseParser(&parser);
	Game::CWaypointNodes nodes(world.functions.Waypoints(), world.network);
	// As in the test above, before the venue's array is queued.
	nodes.Register(parser);
	ASSERT_TRUE(manager->AddNodeArray(Name("z_club_NodeArray"), true, 0, 0, false));
	ASSERT_TRUE(parser.QueueArray(manager->GetNodeArray(Name("z_club_NodeArray")), 0, 0));
	while (!parser.ProcessPending())
	{
	}
	EXPECT_TRUE(world.Call("DoesWaypointExist", "name = Z_Club_WP_Guitarist").result);
	const LibTest::SCallResult dir = world.Call("GetWaypointDir", "name = Z_Club_WP_Stage_Front");
	Mth::Vector d;
	ASSERT_TRUE(dir.locals.GetVector(Game::CGameFunctions::kDirectionKey, &d));
	// Half a turn gives sin = 0 and cos = -1, so the direction is straight along negative z.
	EXPECT_NEAR(d[0], 0.0f, 1e-6f) << "the stage front faces the crowd, half a turn round";
	EXPECT_NEAR(d[2], -1.0f, 1e-6f);
	uint32_t restartClass = 0;
	// Checked first because the next line reads through the same pointer.
	ASSERT_NE(NodeAr::GetNode(manager, Name("TRG_Z_Club_Start")), nullptr);
	NodeAr::GetNode(manager, Name("TRG_Z_Club_Start"))->GetChecksum(Name("class"), &restartClass);
	EXPECT_EQ(restartClass, Name("Restart")) << "no network game: the restart stays";
	// Runs while the loader's scope and the image both still exist.
	Script::UnloadQB(image.data());
}

} // namespace GameFunctionsTests
