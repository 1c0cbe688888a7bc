// The package manager's zone maps over real zone packages on the test file system: slot changes load and unload
// zones through the package loader, the map scripts run around each zone's life, loads in flight are cancelled,
// and a package that outgrew its place fails its load instead of overrunning a neighbour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_fakes.h"
#include "async_file_fixture.h"
#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "packages/packages.h"
#include "pak_test_util.h"
#include "qb_writer.h"
#include "test_script_cache.h"

namespace ZoneManTests
{

using Bytes = std::vector<uint8_t>;
using Crc::NameChecksum;
using namespace Crc::literals;

constexpr std::string_view kGlobals = R"(
chain_links = {
	a = { name = "z_a" zones = [ z_b ] }
	b = { name = "z_b" zones = [ z_a z_c z_opt ] }
	c = { name = "z_c" zones = [ z_b z_d ] }
	d = { name = "z_d" zones = [ z_c ] }
	opt = { name = "z_opt" pak_optional }
}
script caller
endscript
script test_map_PakMan_DeInit
	Printf deinit pak_name = <pak_name>
endscript
script test_map_PakMan_PostDeInit
	Printf postdeinit pak_name = <pak_name>
endscript
)";

const char* const kZones[] = {"z_a", "z_b", "z_c", "z_d"};

std::vector<std::pair<uint32_t, uint32_t>> sNotes;

// Bound as "Printf": records the phase name and the zone.
bool Note(Script::CStruct* params, Script::CScript*)
{
	uint32_t phase = 0;
	uint32_t zone = 0;
	params->GetChecksum(0, &phase);
	params->GetChecksum("pak_name"_crc, &zone);
	sNotes.emplace_back(phase, zone);
	return true;
}

// A zone package: one script file that defines the global integer "<zone>_here" = 1.
Bytes ZonePackage(const std::string& zone, size_t padding = 0)
{
	const std::string file = zone + ".qb";
	Bytes script =
	    Qb::WriteImage(std::vector<Qb::SRecord>{{Crc::GenerateChecksumValue((zone + "_here").c_str()),
	                                             Crc::GenerateChecksumValue(file.c_str()), Qb::SValue::Integer(1)}});
	std::vector<Pak::SEntry> entries;
	entries.push_back(PakTest::Entry(".qb", file, std::move(script)));
	if (padding != 0)
		entries.push_back(PakTest::Entry(".pfx", zone + "_fill", Bytes(padding, 0)));
	return PakTest::Whole(std::move(entries));
}

class ZoneMaps : public AsyncFileTest::FileSystemFixture, protected AssetTest::SManagerRig
{
protected:
	void SetUp() override
	{
		FileSystemFixture::SetUp();
		sNotes.clear();
		m_loader.SetAssetManager(&Manager());
		const Script::SFunctionRow rows[] = {{"Printf", Note}};
		ASSERT_TRUE(m_registry.AddScriptFunctions(rows));
		ASSERT_TRUE(m_registry.AddScriptFunctions(PakMan::ZoneScriptFunctionRows(), m_maps));
		m_table.AddScriptFunction("Printf"_crc, *m_registry.Functions().FindIndex("Printf"_crc));
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(compiler.Compile(kGlobals, tokens, "zones.q"));
		ASSERT_TRUE(Script::LoadScriptTextFromMemory("zones.qb", tokens)) << Script::GetLastScriptTextError();
		m_caller = std::make_unique<Script::CScript>();
		ASSERT_TRUE(m_caller->SetScript("caller"_crc, nullptr, nullptr));
		for (const char* zone : kZones)
			WriteFile(GameData(std::string("zones/") + zone + ".pak.xen"), ZonePackage(zone));
		Script::CStruct create;
		create.AddChecksum("map"_crc, "test_map"_crc);
		create.AddChecksum("links"_crc, "chain_links"_crc);
		create.AddString("folder"_crc, "zones/");
		ASSERT_TRUE(Call("CreatePakManMap", &create));
	}

	void TearDown() override
	{
		if (m_packages.has_value())
			m_maps.DestroyAllMaps();
		m_caller.reset();
		for (Script::CScript* script = Script::GetNextScript(nullptr); script != nullptr;)
		{
			Script::CScript* next = Script::GetNextScript(script);
			if (script->IsSpawned())
				delete script;
			script = next;
		}
		FileSystemFixture::TearDown();
	}

	bool Call(const char* name, Script::CStruct* params)
	{
		const std::optional<uint32_t> index = m_registry.Functions().FindIndex(NameChecksum(name));
		EXPECT_TRUE(index.has_value()) << name;
		return index && m_registry.GetFunction(*index)(params, nullptr);
	}

	bool SetCurrent(const char* zone)
	{
		Script::CStruct params;
		params.AddChecksum("map"_crc, "test_map"_crc);
		params.AddChecksum("pak"_crc, NameChecksum(zone));
		return Call("SetPakManCurrent", &params);
	}

	// Frames of the file system and the zone update until the slot's change is done (bounded).
	void Settle()
	{
		for (int frame = 0; frame < 50 && m_maps.IsPending(PakMan::kAllMaps, -1); ++frame)
		{
			Frame();
			Manager().ProcessDeadAssets();
			m_loader.ProcessPendingUnloads();
			m_maps.Update();
		}
		m_maps.Update();
		ASSERT_FALSE(m_maps.IsPending(PakMan::kAllMaps, -1));
	}

	PakMan::SZoneSlot& Slot() { return *m_maps.FindSlot("test_map"_crc, 0); }
	Vyn::SZone& Zone(const char* name) { return *Slot().fit.FindZone(NameChecksum(name)); }

	// The zones whose package is linked, in table order.
	std::vector<std::string> Resident()
	{
		std::vector<std::string> resident;
		for (const char* zone : kZones)
		{
			const bool linked = Script::GetInteger((std::string(zone) + "_here").c_str()) == 1;
			EXPECT_EQ(linked, Zone(zone).loaded) << zone;
			if (linked)
				resident.emplace_back(zone);
		}
		return resident;
	}

	std::vector<uint32_t> Notes(const char* phase)
	{
		std::vector<uint32_t> zones;
		for (const auto& [notePhase, zone] : sNotes)
			if (notePhase == NameChecksum(phase))
				zones.push_back(zone);
		return zones;
	}

	// The library's owner, as the program has it (the maps over the null visibility); a test may end it early.
	std::optional<PakMan::CPackages> m_packages{std::in_place, PakMan::SPackageServices{}};
	PakMan::CPakLoader& m_loader = m_packages->Loader();
	PakMan::CZoneMaps& m_maps = m_packages->ZoneMaps();
	Script::CFunctionRegistry m_registry;
	// Scripts call the functions of m_registry and run from m_cache.
	ScriptTest::CTestScriptCache m_cache;
	Script::CScriptSystem m_system{{.functions = m_registry, .scriptCache = m_cache.Pointer()}};
	std::unique_ptr<Script::CScript> m_caller;
};

TEST_F(ZoneMaps, SlotChangesLoadTheTargetWithItsNeighbours)
{
	struct SStep
	{
		const char* target;
		std::vector<std::string> resident;
		std::vector<uint32_t> unloaded; // zones whose DeInit ran in this step
	};
	const SStep steps[] = {
	    {"z_b", {"z_a", "z_b", "z_c"}, {}},          {"z_b", {"z_a", "z_b", "z_c"}, {}},
	    {"z_c", {"z_b", "z_c", "z_d"}, {"z_a"_crc}}, {"z_a", {"z_a", "z_b"}, {"z_c"_crc, "z_d"_crc}},
	    {"NONE", {}, {"z_a"_crc, "z_b"_crc}},
	};
	for (const SStep& step : steps)
	{
		SCOPED_TRACE(step.target);
		sNotes.clear();
		ASSERT_TRUE(SetCurrent(step.target));
		Settle();
		EXPECT_EQ(Resident(), step.resident);
		EXPECT_EQ(Notes("deinit"), step.unloaded);
		EXPECT_EQ(Notes("postdeinit"), step.unloaded);
		Script::CStruct query;
		query.AddChecksum("map"_crc, "test_map"_crc);
		Script::CStruct& results = *m_caller->GetParams();
		results.Clear();
		ASSERT_TRUE(m_maps.GetPakManCurrent(&query, m_caller.get()));
		uint32_t current = 0;
		results.GetChecksum("pak"_crc, &current);
		EXPECT_EQ(current, NameChecksum(step.target));
		EXPECT_FALSE(Zone("z_opt").loaded) << "an optional zone without memory never loads";
	}
	EXPECT_EQ(Slot().current, nullptr);
}

// The owner's maps go before its loader: its teardown unloads the resident zones (their map scripts run) through a
// loader that is still there, which then frees what it held.
TEST_F(ZoneMaps, TheOwnersTeardownUnloadsItsZonesBeforeItsLoaderGoes)
{
	ASSERT_TRUE(SetCurrent("z_b"));
	Settle();
	ASSERT_EQ(Resident(), (std::vector<std::string>{"z_a", "z_b", "z_c"}));
	sNotes.clear();
	m_packages.reset();
	std::vector<uint32_t> unloaded = Notes("deinit");
	std::sort(unloaded.begin(), unloaded.end());
	std::vector<uint32_t> expected{"z_a"_crc, "z_b"_crc, "z_c"_crc};
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(unloaded, expected);
	for (const char* zone : kZones)
		EXPECT_NE(Script::GetInteger((std::string(zone) + "_here").c_str()), 1) << zone << " stayed linked";
}

TEST_F(ZoneMaps, ALoadInFlightThatIsNoLongerNeededIsCancelledThenUnloaded)
{
	ASSERT_TRUE(SetCurrent("z_a")); // starts the loads of z_a and z_b
	ASSERT_TRUE(Zone("z_a").loading);
	ASSERT_TRUE(Zone("z_b").loading);
	ASSERT_TRUE(SetCurrent("z_d")); // neither is needed any more: both loads are cancelled
	EXPECT_TRUE(Zone("z_a").cancel);
	Settle();
	EXPECT_EQ(Resident(), (std::vector<std::string>{"z_c", "z_d"}));
	// The cancelled zones went through the normal unload.
	EXPECT_EQ(Notes("deinit"), (std::vector<uint32_t>{"z_a"_crc, "z_b"_crc}));
	EXPECT_EQ(Notes("postdeinit"), (std::vector<uint32_t>{"z_a"_crc, "z_b"_crc}));
	EXPECT_FALSE(Zone("z_a").loading);
	EXPECT_FALSE(Zone("z_a").cancel);
	EXPECT_EQ(Slot().current, &Zone("z_d"));
	EXPECT_EQ(m_loader.CountContextsInUse(), 0);
}

TEST_F(ZoneMaps, APackageThatOutgrewItsPlaceFailsItsLoadAndSparesItsNeighbours)
{
	// z_b grows after the layout was made: its place holds the old size only.
	WriteFile(GameData("zones/z_b.pak.xen"), ZonePackage("z_b", 4096));
	const Vyn::SZone& a = Zone("z_a");
	const Vyn::SZone& c = Zone("z_c");
	std::memset(Slot().fit.GetRegion(), 0x5A, static_cast<size_t>(Slot().fit.GetRegionSize()));
	ASSERT_TRUE(SetCurrent("z_b"));
	Settle();
	EXPECT_FALSE(Zone("z_b").loaded);
	EXPECT_EQ(Slot().current, nullptr) << "a failed change does not make its target current";
	for (const Vyn::SZone* neighbour : {&a, &c})
	{
		if (neighbour->loaded)
			continue;
		for (int32_t i = 0; i < neighbour->reservedSize; ++i)
			ASSERT_EQ(neighbour->address[i], 0x5A) << neighbour->nameText << " was written at " << i;
	}
	// The failure is reported once.
	Script::CStruct query;
	query.AddChecksum("map"_crc, "test_map"_crc);
	m_caller->GetParams()->Clear();
	m_maps.PendingPakManLoads(&query, m_caller.get());
	int32_t failed = 0;
	EXPECT_TRUE(m_caller->GetParams()->GetInteger(0x8F316A87, &failed));
	EXPECT_EQ(failed, 1);
	m_caller->GetParams()->Clear();
	m_maps.PendingPakManLoads(&query, m_caller.get());
	EXPECT_FALSE(m_caller->GetParams()->GetInteger(0x8F316A87, &failed));
}

// A scene layer that shows and hides nothing (the test's zones hold no scenes).
class SceneLayer final : public PakMan::IZoneVisibility
{
public:
	bool CanShowScenes() override { return true; }
	void SetSceneActive(void*, bool) override {}
	void SetZoneObjectsHidden(uint32_t, bool) override {}
};

// The front end's idle work as the zone maps see it: counted calls and a pending switch. Its parsing step also
// runs `round`: the test's file system has no thread of its own.
class IdleWork final : public PakMan::IZoneIdleWork
{
public:
	void ProcessPendingNodeArrays() override
	{
		++parsingSteps;
		round();
	}
	bool IsIdleWorkPending() override { return pending; }
	void FlushIdleWork() override { ++flushes; }

	std::function<void()> round;
	bool pending = false;
	int parsingSteps = 0;
	int flushes = 0;
};

TEST_F(ZoneMaps, AWaitForZoneLoadsRunsTheIdleWorkWhichCountsAsPending)
{
	IdleWork idle;
	m_maps.SetIdleWork(&idle);
	constexpr uint32_t kWait = 0x58C29C3F;
	constexpr uint32_t kZonesOnly = 0x544FD9C3;
	struct Case
	{
		bool zonesOnly;
		int flushes;
	};
	for (const Case& check : {Case{false, 1}, Case{true, 0}})
	{
		SCOPED_TRACE(check.zonesOnly ? "zones only" : "with the idle work");
		idle = IdleWork();
		idle.round = [this] { Drain(); };
		Script::CStruct query;
		query.AddChecksum("map"_crc, "test_map"_crc);
		if (check.zonesOnly)
			query.AddInteger(kZonesOnly, 1);
		// Nothing loads: pending only while the idle work is, unless it is left out.
		EXPECT_FALSE(Call("PendingPakManLoads", &query));
		idle.pending = true;
		EXPECT_EQ(Call("PendingPakManLoads", &query), !check.zonesOnly);
		idle.pending = false;
		// A wait steps the node-array parsing with each round, then runs the rest of the idle work.
		ASSERT_TRUE(SetCurrent(check.zonesOnly ? "z_d" : "z_a"));
		Script::CStruct wait;
		wait.AppendStructure(&query);
		wait.AddInteger(kWait, 1);
		EXPECT_FALSE(Call("PendingPakManLoads", &wait));
		EXPECT_FALSE(m_maps.IsPending(PakMan::kAllMaps, -1));
		EXPECT_GT(idle.parsingSteps, 0);
		EXPECT_EQ(idle.flushes, check.flushes);
	}
	m_maps.SetIdleWork(nullptr);
}

TEST_F(ZoneMaps, MapQueriesAndRefusals)
{
	Script::CStruct map;
	map.AddChecksum("map"_crc, "test_map"_crc);
	Script::CStruct other;
	other.AddChecksum("map"_crc, "other_map"_crc);
	EXPECT_TRUE(Call("ExistsPakManMap", &map));
	EXPECT_FALSE(Call("ExistsPakManMap", &other));
	// A map of the same name again, links that do not exist, and missing required arguments are refused.
	Script::CStruct again;
	again.AddChecksum("map"_crc, "test_map"_crc);
	again.AddChecksum("links"_crc, "chain_links"_crc);
	again.AddString("folder"_crc, "zones/");
	EXPECT_FALSE(Call("CreatePakManMap", &again));
	Script::CStruct noLinks;
	noLinks.AddChecksum("map"_crc, "other_map"_crc);
	noLinks.AddChecksum("links"_crc, "no_links"_crc);
	noLinks.AddString("folder"_crc, "zones/");
	EXPECT_FALSE(Call("CreatePakManMap", &noLinks));
	EXPECT_FALSE(Call("CreatePakManMap", &other));
	EXPECT_EQ(m_maps.CountMaps(), 1);

	m_caller->GetParams()->Clear();
	EXPECT_TRUE(m_maps.GetPakManNumFreeSlots(&map, m_caller.get()));
	int32_t free = 0;
	m_caller->GetParams()->GetInteger(0xA0C8A652, &free);
	EXPECT_EQ(free, 1);
	EXPECT_FALSE(m_maps.GetPakManCurrentName(&map, m_caller.get()));
	ASSERT_TRUE(SetCurrent("z_d"));
	Settle();
	m_caller->GetParams()->Clear();
	EXPECT_FALSE(m_maps.GetPakManNumFreeSlots(&map, m_caller.get()));
	EXPECT_TRUE(m_maps.GetPakManCurrentName(&map, m_caller.get()));
	const char* name = nullptr;
	m_caller->GetParams()->GetString("pakname"_crc, &name);
	EXPECT_STREQ(name, "z_d");
	EXPECT_FALSE(Call("UpdatePakManVisibility", &map)) << "no scene layer is installed";
	// With a scene layer given the visibility step runs over the loaded zones; taking it back puts the null one back.
	SceneLayer scenes;
	m_maps.SetVisibility(&scenes);
	EXPECT_TRUE(Call("UpdatePakManVisibility", &map));
	m_maps.SetVisibility(nullptr);
	EXPECT_FALSE(Call("UpdatePakManVisibility", &map));

	// Destroying a map with zones loaded unloads them first.
	EXPECT_TRUE(Call("DestroyPakManMap", &map));
	EXPECT_EQ(Script::GetInteger("z_d_here"), 0);
	EXPECT_FALSE(Call("DestroyPakManMap", &map));
	EXPECT_FALSE(Call("ExistsPakManMap", &map));
}

// The level's map "zones": its current zone's name, and a zone counts as loaded and parsed only while it is loaded and
// the parser has marked it parsed; an unload forgets the mark.
TEST_F(ZoneMaps, TheLevelsZonesAreLoadedAndParsed)
{
	EXPECT_EQ(m_maps.CurrentZoneName(), "");
	EXPECT_FALSE(m_maps.IsZoneLoadedAndParsed("z_a"_crc)) << "no map zones";
	m_maps.SetZoneParsed("z_a"_crc, true); // nothing to mark
	Script::CStruct create;
	create.AddChecksum("map"_crc, PakMan::kZonesMap);
	create.AddChecksum("links"_crc, "chain_links"_crc);
	create.AddString("folder"_crc, "zones/");
	ASSERT_TRUE(Call("CreatePakManMap", &create));
	const auto setZone = [this](const char* zone)
	{
		Script::CStruct params;
		params.AddChecksum("map"_crc, PakMan::kZonesMap);
		params.AddChecksum("pak"_crc, NameChecksum(zone));
		ASSERT_TRUE(Call("SetPakManCurrent", &params));
		Settle();
	};
	EXPECT_FALSE(m_maps.IsZoneLoadedAndParsed("z_a"_crc)) << "no current zone";
	setZone("z_a");
	EXPECT_EQ(m_maps.CurrentZoneName(), "z_a");
	EXPECT_FALSE(m_maps.IsZoneLoadedAndParsed("z_a"_crc)) << "loaded, not parsed";
	m_maps.SetZoneParsed("z_a"_crc, true);
	m_maps.SetZoneParsed("z_c"_crc, true);
	EXPECT_TRUE(m_maps.IsZoneLoadedAndParsed("z_a"_crc));
	EXPECT_FALSE(m_maps.IsZoneLoadedAndParsed("z_c"_crc)) << "parsed but not loaded";
	EXPECT_FALSE(m_maps.IsZoneLoadedAndParsed("z_nowhere"_crc));
	m_maps.SetZoneParsed("z_a"_crc, false);
	EXPECT_FALSE(m_maps.IsZoneLoadedAndParsed("z_a"_crc)) << "queued again";
	m_maps.SetZoneParsed("z_a"_crc, true);
	setZone("z_d"); // z_a is unloaded, z_c loaded
	EXPECT_FALSE(m_maps.IsZoneLoadedAndParsed("z_c"_crc)) << "a zone's load starts it not parsed";
	setZone("z_a");
	EXPECT_FALSE(m_maps.IsZoneLoadedAndParsed("z_a"_crc)) << "an unload forgets the mark";
}

} // namespace ZoneManTests
