// The platform engine settings: each key reaching its own setting, the wind taken by the weather alone, the order
// of the two volume-fog keys, the one-of-four selector, the sector edit and the particle operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "render/platform/engine_settings.h"

namespace EngineSettingsTests
{

using namespace Crc::literals;

// Answers true, as a weather that took the wind would, and ignores the structure; the tests look
// only at how often it was called.
class CFakeWeather final : public Vyn::IWeatherWind
{
public:
	bool SetGlobalWind(const Script::CStruct&) override
	{
		++calls;
		return true;
	}
	int calls = 0;
};

// Keeps every sector name but only the newest edit, so a test has to know that an edit arrived
// before it reads last.
class CFakeSectors final : public Vyn::IEngineSectors
{
public:
	bool EditSector(uint32_t sectorName, const Vyn::SSectorEdit& edit) override
	{
		names.push_back(sectorName);
		last = edit;
		return true;
	}
	std::vector<uint32_t> names;
	Vyn::SSectorEdit last;
};

class CFakeParticles final : public Vyn::IEngineParticles
{
public:
	void RefreshAll() override { ++refreshes; }
	void TickAll() override { ++ticks; }
	int refreshes = 0;
	int ticks = 0;
};

// The fakes come before settings because members are initialised in declaration order and settings
// is built from them. A new world for each case also puts the settings back to their starting
// values.
struct SWorld
{
	CFakeWeather weather;
	CFakeSectors sectors;
	CFakeParticles particles;
	Vyn::CPlatformEngineSettings settings{{weather, sectors, particles}};
};

TEST(PlatformEngineSettings, EachKeyReachesItsSetting)
{
	using Settings = Vyn::SPlatformEngineSettings;
	struct SCase
	{
		const char* title;
		std::function<void(Script::CStruct&)> fill;
		std::function<bool(const Settings&)> check;
	};
	// A value has to differ from what its setting starts with, or the case would prove nothing:
	// particleMeshJobs starts true and is switched off, renderFlagA starts false and is switched
	// on. The 7 shows that an integer other than 1 also counts as true.
	const SCase cases[] = {
	    {"particle mesh path switch off", [](Script::CStruct& p) { p.AddInteger(0x00839CC7u, 0); },
	     [](const Settings& s) { return !s.particleMeshJobs; }},
	    {"render flag A", [](Script::CStruct& p) { p.AddInteger(0xAEC917B1u, 7); },
	     [](const Settings& s) { return s.renderFlagA; }},
	    {"render value B", [](Script::CStruct& p) { p.AddFloat(0x8A49CC44u, 2.5f); },
	     [](const Settings& s) { return s.renderValueB == 2.5f; }},
	    {"render value C", [](Script::CStruct& p) { p.AddFloat(0xC2D59B86u, 0.25f); },
	     [](const Settings& s) { return s.renderValueC == 0.25f; }},
	    {"volume fog by checksum", [](Script::CStruct& p) { p.AddInteger(0x51404A70u, 1); },
	     [](const Settings& s) { return s.volumeFog; }},
	    {"volume fog by name", [](Script::CStruct& p) { p.AddInteger("VolumeFog"_crc, 1); },
	     [](const Settings& s) { return s.volumeFog; }},
	    {"the named volume-fog key is read second",
	     [](Script::CStruct& p)
	     {
		     // Both keys write the same flag. The named key, read later, turns the 1 into 0; read
		     // in the other order, the flag would end up true.
		     p.AddInteger(0x51404A70u, 1);
		     p.AddInteger("VolumeFog"_crc, 0);
	     },
	     [](const Settings& s) { return !s.volumeFog; }},
	    {"fog value D", [](Script::CStruct& p) { p.AddFloat(0x5A26F0C7u, 3.0f); },
	     [](const Settings& s) { return s.fogValueD == 3.0f; }},
	    {"fog value E", [](Script::CStruct& p) { p.AddFloat(0xA839CD6Eu, 4.0f); },
	     [](const Settings& s) { return s.fogValueE == 4.0f; }},
	    {"fog colour keeps its fourth value",
	     [](Script::CStruct& p) { p.AddVector("vFogColor"_crc, 0.1f, 0.2f, 0.3f); },
	     [](const Settings& s) {
		     // AddVector supplies three components, so the fourth stays at the 0 it started with.
		     return s.fogColor == std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.0f};
	     }},
	    {"GPU rain", [](Script::CStruct& p) { p.AddInteger("GPURain"_crc, 1); },
	     [](const Settings& s) { return s.gpuRain; }},
	    {"depth prepass", [](Script::CStruct& p) { p.AddInteger("ZPass"_crc, 1); },
	     [](const Settings& s) { return s.depthPrepass; }},
	    {"render flag F", [](Script::CStruct& p) { p.AddInteger(0x31DECDD9u, 1); },
	     [](const Settings& s) { return s.renderFlagF; }},
	    {"render flag G", [](Script::CStruct& p) { p.AddInteger(0x84CA3755u, 1); },
	     [](const Settings& s) { return s.renderFlagG; }},
	    {"render flag H", [](Script::CStruct& p) { p.AddInteger(0x13A8DE82u, 1); },
	     [](const Settings& s) { return s.renderFlagH; }},
	    {"selector 3 sets only the third flag", [](Script::CStruct& p) { p.AddInteger(0x0FB37DE7u, 3); },
	     [](const Settings& s) {
		     // The selector counts from 1, so value 3 sets index 2.
		     return s.selector == std::array<bool, 4>{false, false, true, false};
	     }},
	    {"an absent key changes nothing", [](Script::CStruct&) {},
	     [](const Settings& s) { return s.particleMeshJobs && !s.renderFlagA && s.renderValueC == 0.0f; }},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		SWorld world;
		Script::CStruct params;
		c.fill(params);
		EXPECT_TRUE(world.settings.Apply(&params));
		EXPECT_TRUE(c.check(world.settings.Settings()));
	}
}

TEST(PlatformEngineSettings, SelectorOutsideOneToFourClearsAll)
{
	// 0 and 5 lie just outside the range. Taken as value - 1 they would index -1 and 4 in an array
	// of four, so neither may reach the array.
	for (int32_t value : {0, 5})
	{
		SCOPED_TRACE(value);
		SWorld world;
		Script::CStruct first;
		// One flag is set beforehand; otherwise leaving the array untouched could pass for
		// clearing it.
		first.AddInteger(0x0FB37DE7u, 2);
		world.settings.Apply(&first);
		Script::CStruct second;
		second.AddInteger(0x0FB37DE7u, value);
		world.settings.Apply(&second);
		EXPECT_EQ(world.settings.Settings().selector, (std::array<bool, 4>{}));
	}
}

TEST(PlatformEngineSettings, WindGoesToTheWeatherAlone)
{
	SWorld world;
	Script::CStruct params;
	params.AddVector("Wind"_crc, 1.0f, 0.0f, 0.0f);
	// The render flag and the tick flag work when sent on their own. Here they must be ignored,
	// because a wind key ends the handling of the whole structure.
	params.AddInteger(0xAEC917B1u, 1);
	params.AddChecksum(0, 0x113F2E9Au);
	EXPECT_TRUE(world.settings.Apply(&params));
	EXPECT_EQ(world.weather.calls, 1);
	EXPECT_FALSE(world.settings.Settings().renderFlagA);
	EXPECT_EQ(world.particles.ticks, 0);

	// Without a weather the wind is not set, said once, and the answer says so.
	LogTest::CLogCapture log;
	Vyn::CNullWeatherWind noWeather;
	Vyn::CNullEngineSectors noScenes;
	Vyn::CNullEngineParticles noParticles;
	Vyn::CPlatformEngineSettings settings{{noWeather, noScenes, noParticles}};
	// The same structure now fails on each call, while the log line is written only once for the
	// two.
	EXPECT_FALSE(settings.Apply(&params));
	EXPECT_FALSE(settings.Apply(&params));
	EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
	EXPECT_TRUE(log.Contains("weather: not started")) << log.Text();
}

TEST(PlatformEngineSettings, SectorEdit)
{
	SWorld world;
	Script::CStruct params;
	params.AddString("sector"_crc, "stage_floor");
	params.AddVector("Color"_crc, 255.0f, 128.0f, 0.0f);
	params.AddFloat("density"_crc, 0.5f);
	params.AddInteger(0x2987457Du, 0x1FF);
	params.AddChecksum(0xDD6BB3D5u, "add"_crc);
	EXPECT_TRUE(world.settings.Apply(&params));
	// The script gives the sector as text and it arrives as the checksum of that text. The test
	// stops here if no edit came, as last would then hold nothing but its defaults.
	ASSERT_EQ(world.sectors.names, std::vector<uint32_t>{"stage_floor"_crc});
	const Vyn::SSectorEdit& edit = world.sectors.last;
	// The expected bytes equal each component's whole part, negated, modulo 256: 255 gives 1, 128
	// gives 128 and 0 gives 0.
	EXPECT_EQ(edit.colour, (std::array<uint8_t, 3>{1, 128, 0}));
	EXPECT_EQ(edit.density, 0.5f);
	// 0x1FF does not fit a byte and arrives as 0xFF.
	EXPECT_EQ(edit.alpha, 0xFF);
	EXPECT_EQ(edit.blendMode, "add"_crc);

	// Components far outside a byte (or outside any integer) still give a byte.
	Script::CStruct wide;
	wide.AddString("sector"_crc, "stage_floor");
	wide.AddVector("Color"_crc, -1.9f, 3.0e12f, 257.5f);
	world.settings.Apply(&wide);
	// -1.9 truncates to -1 and gives 1; 257.5 truncates to 257, and -257 modulo 256 is 255;
	// 3.0e12f is a multiple of 256 and gives 0.
	EXPECT_EQ(world.sectors.last.colour, (std::array<uint8_t, 3>{1, 0, 255}));
	// The 0.5 of the first edit does not carry over: an absent key leaves the density empty.
	EXPECT_FALSE(world.sectors.last.density.has_value());
}

TEST(PlatformEngineSettings, ParticleOperations)
{
	struct SCase
	{
		const char* title;
		std::vector<uint32_t> flags;
		int refreshes;
		int ticks;
	};
	const SCase cases[] = {
	    {"first refresh flag", {0xDE025A0Bu}, 1, 0},
	    {"second refresh flag", {0xC1F3C810u}, 1, 0},
	    {"both refresh flags", {0xDE025A0Bu, 0xC1F3C810u}, 2, 0},
	    {"tick flag", {0x113F2E9Au}, 0, 1},
	    {"flag without effect", {0x25941339u}, 0, 0},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		SWorld world;
		Script::CStruct params;
		// Flags go in as checksums under the name 0, so several can share one structure. Two
		// refresh flags in it run the refresh twice, not once for the pair.
		for (uint32_t flag : c.flags)
			params.AddChecksum(0, flag);
		world.settings.Apply(&params);
		EXPECT_EQ(world.particles.refreshes, c.refreshes);
		EXPECT_EQ(world.particles.ticks, c.ticks);
	}
}

} // namespace EngineSettingsTests
