/*
 * Checks how video capabilities are compared with a table of requirements, how they are derived
 * from OpenGL limits, and how the outcome decides the result of Init. Requirements reach
 * MeetsRequirements through a lookup by key, which is backed here by a map or by the embedded
 * strings. The fixture tests put a limits reader of their own into the platform services, so
 * OpenGL versions and a failing context can be simulated.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform_fixture.h"
#include "video_caps.h"

namespace VideoCapsTests
{

using namespace WytTest;

// Requirements from a table of keys, as the store would give them.
Wyt::RequirementLookup Requirements(std::map<std::string, std::string> values)
{
	// The lambda owns the map, so the lookup stays valid after the argument is gone. A missing key
	// returns false and leaves the value alone, which stands for "nothing required".
	return [values = std::move(values)](const std::string& key, std::string& value)
	{
		const auto found = values.find(key);
		if (found == values.end())
			return false;
		value = found->second;
		return true;
	};
}

Wyt::VideoCapabilities ShaderModel(uint32_t vertex, uint32_t pixel)
{
	// The low word holds the major version in its high byte and the minor in its low byte, so
	// 0x0104 is 1.4. The high words FFFE and FFFF mark vertex and pixel shader versions as
	// Direct3D 9 does. All other capabilities keep their defaults.
	Wyt::VideoCapabilities caps;
	caps.VertexShaderVersion = 0xFFFE0000u | vertex;
	caps.PixelShaderVersion = 0xFFFF0000u | pixel;
	return caps;
}

TEST(VideoRequirements, TableRowsAndKeys)
{
	const auto table = Wyt::RequirementTable();
	ASSERT_EQ(table.size(), 290u);
	EXPECT_EQ(Wyt::RequirementKey(table.front()), "D3D9Cap.Caps.D3DCAPS_READ_SCANLINE");
	EXPECT_EQ(Wyt::RequirementKey(table.back()), "D3D9Cap.MaxPixelShader30InstructionSlots");
	std::set<std::string> keys;
	std::map<std::string, std::size_t> position;
	for (std::size_t i = 0; i < table.size(); ++i)
	{
		const std::string key = Wyt::RequirementKey(table[i]);
		EXPECT_TRUE(keys.insert(key).second) << "duplicate " << key;
		position[key] = i;
		if (table[i].kind == Wyt::RequirementKind::Flag)
		{
			// A flag row with a zero mask could not tell a present flag from an absent one.
			EXPECT_NE(table[i].mask, 0u) << key;
		}
	}
	// The order the table promises: alpha compare after the blend rows,
	// vertex texture filters near the end.
	EXPECT_LT(position["D3D9Cap.DestBlendCaps.D3DPBLENDCAPS_BLENDFACTOR"],
	          position["D3D9Cap.AlphaCmpCaps.D3DPCMPCAPS_NEVER"]);
	EXPECT_LT(position["D3D9Cap.AlphaCmpCaps.D3DPCMPCAPS_ALWAYS"],
	          position["D3D9Cap.ShadeCaps.D3DPSHADECAPS_FOGGOURAUD"]);
	EXPECT_LT(position["D3D9Cap.StretchRectFilterCaps.D3DPTFILTERCAPS_MAGFLINEAR"],
	          position["D3D9Cap.VertexTextureFilterCaps.D3DPTFILTERCAPS_MINFPOINT"]);
	// Unlike operator[] above, count does not insert a missing key, so it can show that the row
	// exists.
	EXPECT_EQ(position.count("D3D9Cap.VertexShaderVersion"), 1u);
	EXPECT_EQ(position.count("D3D9Cap.FVFCaps.D3DFVFCAPS_TEXCOORDCOUNTMASK"), 1u);
}

TEST(VideoRequirements, RowRules)
{
	// One set of capabilities serves all rows below, so each row varies only what is required of
	// it.
	Wyt::VideoCapabilities caps = ShaderModel(0x0200, 0x0200);
	caps.Caps = 0x00020000; // reads the scan line
	caps.MaxTextureWidth = 2048;
	caps.MaxVertexW = 1.5f;
	caps.FVFCaps = 0x0008;
	struct Case
	{
		const char* what;
		std::map<std::string, std::string> requirements;
		bool meets;
	};
	// A flag requirement works both ways: a non-zero number demands the flag and 0 demands its
	// absence. Integers and reals are minimums, and hexadecimal is accepted, so 0x801 asks for
	// 2049 and fails against 2048. For the count mask a non-zero masked value is enough, so 8
	// meets a requirement of 1. A shader minor version matters only when the required major equals
	// the one present: 1.4 passes against 2.0, while 2.1 fails.
	const Case cases[] = {
	    {"nothing required", {}, true},
	    {"flag required and present", {{"D3D9Cap.Caps.D3DCAPS_READ_SCANLINE", "1"}}, true},
	    {"flag required absent", {{"D3D9Cap.Caps.D3DCAPS_READ_SCANLINE", "0"}}, false},
	    {"flag required, hexadecimal", {{"D3D9Cap.Caps.D3DCAPS_READ_SCANLINE", "0x10"}}, true},
	    {"not a number is 0: flag must be clear", {{"D3D9Cap.Caps.D3DCAPS_READ_SCANLINE", "yes"}}, false},
	    {"missing flag required", {{"D3D9Cap.Caps2.D3DCAPS2_DYNAMICTEXTURES", "1"}}, false},
	    {"missing flag required clear", {{"D3D9Cap.Caps2.D3DCAPS2_DYNAMICTEXTURES", "0"}}, true},
	    {"count mask", {{"D3D9Cap.FVFCaps.D3DFVFCAPS_TEXCOORDCOUNTMASK", "1"}}, true},
	    {"integer at least", {{"D3D9Cap.MaxTextureWidth", "2048"}}, true},
	    {"integer above", {{"D3D9Cap.MaxTextureWidth", "0x801"}}, false},
	    {"not a number is 0: integer passes", {{"D3D9Cap.MaxTextureWidth", "big"}}, true},
	    {"real at least", {{"D3D9Cap.MaxVertexW", "1.5"}}, true},
	    {"real above", {{"D3D9Cap.MaxVertexW", "1.75"}}, false},
	    {"shader major below", {{"D3D9Cap.VertexShaderVersion.Major", "3"}}, false},
	    {"shader major above, minor ignored",
	     {{"D3D9Cap.VertexShaderVersion.Major", "1"}, {"D3D9Cap.VertexShaderVersion.Minor", "4"}},
	     true},
	    {"shader minor below",
	     {{"D3D9Cap.PixelShaderVersion.Major", "2"}, {"D3D9Cap.PixelShaderVersion.Minor", "1"}},
	     false},
	    {"shader minor alone is not read", {{"D3D9Cap.PixelShaderVersion.Minor", "9"}}, true},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Wyt::MeetsRequirements(caps, Requirements(c.requirements)), c.meets) << c.what;
}

TEST(VideoRequirements, ShippedRequirements)
{
	auto store = Wyt::CStringStore::Open(Wyt::EmbeddedStrings());
	ASSERT_TRUE(store);
	// The lookup holds the store by reference, so the store has to outlive it.
	const Wyt::RequirementLookup shipped = [&](const std::string& key, std::string& value)
	{ return store->Lookup(key, value, ""); };
	struct Case
	{
		uint32_t vertex;
		uint32_t pixel;
		bool meets;
	};
	// Both shader versions have to reach 2.0: vertex 1.1 fails beside pixel 2.0, and pixel 1.4
	// fails beside vertex 2.0. The passing rows leave the other capabilities at their defaults, so
	// the embedded strings must not demand more than those.
	const Case cases[] = {
	    {0x0200, 0x0200, true},  {0x0300, 0x0300, true},  {0x0101, 0x0200, false},
	    {0x0200, 0x0104, false}, {0x0000, 0x0000, false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Wyt::MeetsRequirements(ShaderModel(c.vertex, c.pixel), shipped), c.meets)
		    << std::hex << c.vertex << " " << c.pixel;
}

TEST(VideoRequirements, CapabilitiesOfAnOpenGlContext)
{
	const Wyt::VideoCapabilities gl33 = Wyt::CapabilitiesFromGl(Gl33Limits());
	EXPECT_EQ(gl33.VertexShaderVersion, 0xFFFE0300u);
	EXPECT_EQ(gl33.PixelShaderVersion, 0xFFFF0300u);
	EXPECT_EQ(gl33.MaxTextureWidth, 16384u);
	EXPECT_EQ(gl33.MaxVolumeExtent, 2048u);
	EXPECT_EQ(gl33.MaxAnisotropy, 16u);
	EXPECT_EQ(gl33.MaxSimultaneousTextures, 8u) << "capped as the record allows";
	EXPECT_EQ(gl33.NumSimultaneousRTs, 4u);
	EXPECT_EQ(gl33.MaxVertexShaderConst, 1024u);
	EXPECT_NE(gl33.RasterCaps & 0x00020000u, 0u) << "anisotropy";
	EXPECT_NE(gl33.DevCaps & 0x00080000u, 0u) << "hardware rasterisation";
	EXPECT_EQ(gl33.Caps, 0u) << "no scan-line reading";
	EXPECT_EQ(gl33.DevCaps & 0x01000000u, 0u) << "no N-patches";
	EXPECT_TRUE(Wyt::MeetsDirect3D10Level(Gl33Limits()));

	// Starts from the same limits as above, so the bits that disappear can only be due to the two
	// fields changed here.
	Talvo::Win::VideoLimits software = Gl33Limits();
	software.hardwareAccelerated = false;
	software.maxAnisotropy = 1.0f;
	const Wyt::VideoCapabilities soft = Wyt::CapabilitiesFromGl(software);
	// Covers the hardware rasterisation bit 0x00080000 checked above and 0x00010000 as well; both
	// have to be clear.
	EXPECT_EQ(soft.DevCaps & 0x00090000u, 0u);
	EXPECT_EQ(soft.RasterCaps & 0x00020000u, 0u);
	EXPECT_EQ(soft.TextureFilterCaps & 0x04000400u, 0u);

	struct Case
	{
		int major;
		int minor;
		uint32_t pixelShader;
		bool level10;
	};
	// Only the version changes between rows. OpenGL 3.2 still gives shader model 3 but misses the
	// Direct3D 10 level, which the 3.3 limits above reach. For 1.5 the whole version word is 0,
	// without the FFFF mark.
	const Case cases[] = {
	    {4, 6, 0xFFFF0300u, true},
	    {3, 2, 0xFFFF0300u, false},
	    {2, 1, 0xFFFF0200u, false},
	    {1, 5, 0u, false},
	};
	for (const Case& c : cases)
	{
		Talvo::Win::VideoLimits limits = Gl33Limits();
		limits.glMajor = c.major;
		limits.glMinor = c.minor;
		EXPECT_EQ(Wyt::CapabilitiesFromGl(limits).PixelShaderVersion, c.pixelShader) << c.major << "." << c.minor;
		EXPECT_EQ(Wyt::MeetsDirect3D10Level(limits), c.level10) << c.major << "." << c.minor;
	}
}

using VideoFixture = PlatformFixture;

TEST_F(VideoFixture, InitChecksTheVideoInGameModeOnly)
{
	struct Case
	{
		const char* what;
		const char* d3d9;
		const char* d3d10;
		std::optional<std::pair<int, int>> gl; // none: no context can be made
		Talvo::Win::Error result;
	};
	// One accepted level that is met is enough. OpenGL 1.5 fails even with both accepted, because
	// it meets neither. The setting has to read exactly "True": the last row has "true" and fails
	// in spite of OpenGL 4.6.
	const Case cases[] = {
	    {"OpenGL 3.3", "True", "False", std::pair{3, 3}, Talvo::Win::ErrorNone},
	    {"OpenGL 2.1: shader model 2", "True", "False", std::pair{2, 1}, Talvo::Win::ErrorNone},
	    {"OpenGL 1.5: no shaders", "True", "False", std::pair{1, 5}, Talvo::Win::ErrorVideoHardware},
	    {"no context", "True", "True", std::nullopt, Talvo::Win::ErrorVideoHardware},
	    {"only the Direct3D 10 level, without it", "False", "True", std::pair{3, 2}, Talvo::Win::ErrorVideoHardware},
	    {"only the Direct3D 10 level, with it", "False", "True", std::pair{4, 1}, Talvo::Win::ErrorNone},
	    {"the Direct3D 10 level as a fallback", "True", "True", std::pair{1, 5}, Talvo::Win::ErrorVideoHardware},
	    {"neither accepted", "true", "False", std::pair{4, 6}, Talvo::Win::ErrorVideoHardware},
	};
	for (const Case& c : cases)
	{
		// The pixel shader major version is the only capability required here, so the Direct3D 9
		// check passes from OpenGL 2.1 on.
		const std::string strings = std::string("<r><s id=\"Title\">T</s><s id=\"D3D9\">") + c.d3d9 +
		                            "</s><s id=\"D3D10\">" + c.d3d10 +
		                            "</s><s id=\"D3D9Cap.PixelShaderVersion.Major\">2</s></r>";
		// Launcher mode has to succeed in every row, including those where game mode reports a
		// video error.
		for (Talvo::Win::Mode mode : {Talvo::Win::ModeGame, Talvo::Win::ModeLauncher})
		{
			setenv("TALVO_INSTALL_PATH", "/srv/zub", 1);
			Wyt::PlatformServices services = Services(Bytes(strings));
			// Declared before the platform, whose reader refers to it, so it is still alive when
			// the platform is destroyed.
			int reads = 0;
			services.videoLimits = [&](Talvo::Win::VideoLimits& limits)
			{
				++reads;
				if (!c.gl)
					return false;
				limits = Gl33Limits();
				limits.glMajor = c.gl->first;
				limits.glMinor = c.gl->second;
				return true;
			};
			Wyt::CPlatform fresh(std::move(services));
			const bool game = mode == Talvo::Win::ModeGame;
			EXPECT_EQ(fresh.Init(mode), game ? c.result : Talvo::Win::ErrorNone) << c.what;
			// Holds even where both levels are accepted and the first is not met: the second check
			// has to use the limits already read.
			EXPECT_LE(reads, 1) << c.what << ": the context is asked once";
			if (!game)
			{
				EXPECT_EQ(reads, 0) << c.what;
			}
		}
	}
}

TEST_F(VideoFixture, WithoutAReaderTheCheckDoesNotRun)
{
	Wyt::PlatformServices services = Services(Wyt::EmbeddedStrings());
	// Without a reader the result is NotRun, which Init does not treat as an error.
	services.videoLimits = nullptr;
	Wyt::CPlatform fresh(std::move(services));
	EXPECT_EQ(fresh.CheckVideoRequirements(), Wyt::VideoCheck::NotRun);
	EXPECT_EQ(fresh.Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	// A reader can also be set after Init. One that returns false gives Failed, which is kept
	// apart from NotRun.
	fresh.SetVideoLimitsReader([](Talvo::Win::VideoLimits&) { return false; });
	EXPECT_EQ(fresh.CheckVideoRequirements(), Wyt::VideoCheck::Failed);
}

} // namespace VideoCapsTests
