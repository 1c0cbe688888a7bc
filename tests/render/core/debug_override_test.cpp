// The debug override on the recording device: the colours in c4 of both
// shaders, the override's constants and pass, and the vertex-format queries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "render/core/debug_override.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace DebugOverrideTests
{

// A library of one effect: "BaseOverrideShaders" with the techniques "Flat"
// and "Lit"; the names asked for are kept.
class OverrideLibrary final : public Vyn::IEffectLibrary
{
public:
	// Answers with the one effect whatever name is asked for, so a wrong name shows up only in the
	// kept list, not as a failed lookup. Clearing the flag makes each lookup return null.
	Vyn::CEffect* FindEffect(std::string_view name) override
	{
		asked.emplace_back(name);
		return present ? &effect : nullptr;
	}
	int FindTechnique(Vyn::CEffect& found, std::string_view name) override { return found.FindTechnique(name); }
	bool Load(std::string_view) override { return false; }

	Vyn::CEffect effect;
	bool present = true;
	std::vector<std::string> asked;
};

constexpr uint32_t kSize = 64;

Host::PresentParameters Parameters() { return TestSupport::BackBuffer(kSize, kSize); }

// The recording device and the one-effect library the override fixture's rig is made over.
struct OverrideDevice
{
	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	// Takes the log and the messages, so both have to be declared above it: members are
	// constructed in declaration order.
	Host::RecordingGraphicsDevice device{log, Parameters(), messages};
	OverrideLibrary library;
};

// The order of the bases matters. The device and the library must exist before the rig is
// constructed over them, and the override then takes the rig's pass state and render values.
struct OverrideFixture : OverrideDevice, TestSupport::EffectPassRig
{
	OverrideFixture()
	    : EffectPassRig(device, Caps(), library), debug({.passes = passes, .values = values, .effects = library})
	{
		core.SetDeviceStateDefaults();
		techniques[0].name = "Flat";
		techniques[1].name = "Lit";
		for (Vyn::sTechnique& technique : techniques)
		{
			// Both techniques start with the same pass, which names no states. A test that must
			// tell them apart gives one of them a pass of its own.
			technique.passCount = 1;
			technique.passes = &pass;
		}
		library.effect.name = "BaseOverrideShaders";
		library.effect.techniqueCount = 2;
		library.effect.techniques = techniques;
		// Drops the calls made while setting up, so the event list starts empty for each test.
		device.ClearEvents();
	}

	// Static because the constructor calls it to initialise a base, before this object's own
	// members exist.
	static Vyn::SDeviceCaps Caps() { return TestSupport::ScreenCaps(kSize, kSize); }

	std::vector<float> Vertex(uint32_t first, uint32_t count) const
	{
		// A register is four floats, and the vector's length tells the device how many to read: a
		// count of 1 reads 4 floats.
		std::vector<float> values(count * 4);
		// EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
		// value. After a failed read the test still goes on with the vector.
		EXPECT_TRUE(device.GetVertexShaderConstantF(first, values));
		return values;
	}
	std::vector<float> Pixel(uint32_t first, uint32_t count) const
	{
		std::vector<float> values(count * 4);
		EXPECT_TRUE(device.GetPixelShaderConstantF(first, values));
		return values;
	}

	Vyn::CDebugOverride debug;
	Vyn::sPass pass;
	// The library's effect points into this array, so a fixture must stay where it was made. It
	// also means that a test can change a technique here and the effect sees it.
	Vyn::sTechnique techniques[2];
};

TEST(DebugOverride, ColoursGoToC4OfBothShaders)
{
	struct Case
	{
		const char* name;
		void (*set)(Vyn::CDebugOverride&);
		std::vector<float> colour;
	};
	// Each colour differs from the one before it, so a setter that wrote nothing would fail on the
	// previous case's colour. The channel cases expect 255 in the fourth float where the index and
	// count cases expect 1. A channel value of 0 still shows at half strength.
	const Case cases[] = {
	    {"grey", [](Vyn::CDebugOverride& d) { d.SetDebugGrey(0.25f); }, {0.25f, 0.25f, 0.25f, 1}},
	    {"rgba",
	     [](Vyn::CDebugOverride& d) { d.SetDebugColourRGBA(0.1f, 0.2f, 0.3f, 0.4f); },
	     {0.1f, 0.2f, 0.3f, 0.4f}},
	    {"channel 1 of 255", [](Vyn::CDebugOverride& d) { d.SetDebugChannel(255, 1); }, {0, 1, 0, 255}},
	    {"channel 0 of 0", [](Vyn::CDebugOverride& d) { d.SetDebugChannel(0, 0); }, {0.5f, 0, 0, 255}},
	    {"channel 3 of 255", [](Vyn::CDebugOverride& d) { d.SetDebugChannel(255, 3); }, {1, 1, 1, 255}},
	    {"channel 7", [](Vyn::CDebugOverride& d) { d.SetDebugChannel(255, 7); }, {255, 0, 255, 255}},
	    {"index 6", [](Vyn::CDebugOverride& d) { d.SetDebugIndexColour(6); }, {0, 1, 1, 1}},
	    {"index 3", [](Vyn::CDebugOverride& d) { d.SetDebugIndexColour(3); }, {1, 0, 0, 1}},
	    {"index 7", [](Vyn::CDebugOverride& d) { d.SetDebugIndexColour(7); }, {0, 0, 0, 1}},
	    {"count 1", [](Vyn::CDebugOverride& d) { d.SetDebugCountColour(1); }, {0.5f, 0, 0, 1}},
	    {"count 4", [](Vyn::CDebugOverride& d) { d.SetDebugCountColour(4); }, {0, 1, 0, 1}},
	    {"count 5", [](Vyn::CDebugOverride& d) { d.SetDebugCountColour(5); }, {0, 0, 0.5f, 1}},
	    {"count 8", [](Vyn::CDebugOverride& d) { d.SetDebugCountColour(8); }, {1, 1, 0, 1}},
	    {"count 9", [](Vyn::CDebugOverride& d) { d.SetDebugCountColour(9); }, {1, 0, 1, 1}},
	};
	OverrideFixture f;
	for (const Case& c : cases)
	{
		c.set(f.debug);
		EXPECT_EQ(f.Vertex(4, 1), c.colour) << c.name;
		EXPECT_EQ(f.Pixel(4, 1), c.colour) << c.name;
	}

	// Indexed by pass type, 0 to 4.
	const std::vector<float> passTypeColours[] = {{0, 1, 0, 1}, {1, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
	for (uint32_t type = 0; type < 5; ++type)
	{
		f.passes.SetShaderPassType(type);
		f.debug.SetDebugPassTypeColour();
		EXPECT_EQ(f.Pixel(4, 1), passTypeColours[type]) << "pass type " << type;
	}
}

// The override's constants, then pass 0 of the technique the render values
// chose, of the effect looked up again at every call.
TEST(DebugOverride, ApplyBindsTheOverrideEffect)
{
	OverrideFixture f;
	const Vyn::sRenderStateEntry states[] = {{Host::kRsFillMode, Host::kFillWireframe}};
	f.techniques[1].passes = nullptr;
	// Only "Lit" gets the wireframe state, so finding wireframe on the device shows that this
	// technique was applied and not "Flat".
	Vyn::sPass litPass;
	litPass.renderStateCount = 1;
	litPass.renderStates = states;
	f.techniques[1].passes = &litPass;
	f.values.SelectOverrideTechnique("BaseOverrideShaders", "Lit");
	// The value comes first here and the slot second, the reverse of the second group's setter
	// below.
	f.values.SetBindingValue(0xFFFFFFFF, 0);
	f.values.SetBindingValue(7, 3);
	f.debug.SetSecondGroupValue(0, 1);
	f.debug.SetSecondGroupValue(1, 2);
	f.debug.SetSecondGroupValue(2, 3);
	f.debug.SetSecondGroupValue(3, 4);
	// The group has slots 0 to 3, so slot 4 is refused.
	EXPECT_FALSE(f.debug.SetSecondGroupValue(4, 5));
	f.values.SetTextureSizeRecord(15, 256, 128, 1);
	// Forgets names asked for during the set-up, so the list checked below holds just the lookups
	// of one apply.
	f.library.asked.clear();

	f.debug.ApplyOverrideShader();
	// Slot 0 arrives in x and slot 3 in w. As a float 0xFFFFFFFF rounds to 4294967296, and the
	// literal rounds the same way, so the exact comparison holds.
	EXPECT_EQ(f.Vertex(0, 1), (std::vector<float>{4294967295.0f, 0, 0, 7}));
	// The 2 put in slot 1 does not show: y is expected to be 0, while slots 0, 2 and 3 arrive as
	// 1, 3 and 4.
	EXPECT_EQ(f.Pixel(0, 1), (std::vector<float>{1, 0, 3, 4}));
	EXPECT_EQ(f.Pixel(35, 1), (std::vector<float>{256, 128, 0, 1}));
	EXPECT_EQ(f.library.asked, std::vector<std::string>{"BaseOverrideShaders"});
	EXPECT_EQ(f.device.GetRenderState(Host::kRsFillMode), static_cast<uint32_t>(Host::kFillWireframe));

	// Without the effect the constants still go, and no pass is applied.
	f.library.present = false;
	// Leaves wireframe first, so that the check after the second apply would notice the pass being
	// applied again.
	f.core.SetRenderState(Host::kRsFillMode, Host::kFillSolid);
	f.debug.ApplyOverrideShader();
	EXPECT_EQ(f.device.GetRenderState(Host::kRsFillMode), static_cast<uint32_t>(Host::kFillSolid));
}

TEST(DebugOverride, VertexUsageQueries)
{
	Vyn::SVertexFormatDescription description;
	const uint8_t usages[] = {Host::kUsagePosition, Host::kUsageTexCoord, Host::kUsageColor, Host::kUsageTexCoord};
	const uint8_t indexes[] = {0, 3, 0, 1};
	for (uint32_t i = 0; i < 4; ++i)
	{
		description.usages[i] = usages[i];
		description.usageIndexes[i] = indexes[i];
	}
	description.elementCount = 4;
	struct Case
	{
		uint8_t usage;
		uint32_t n;
		int index;
	};
	// n counts the matches in element order, not by usage index. The texture coordinates are
	// elements 1 and 3 with indexes 3 and 1, so n = 0 gives 3 and n = 1 gives 1. With no such
	// match the answer is -1.
	const Case cases[] = {
	    {Host::kUsageTexCoord, 0, 3},
	    {Host::kUsageTexCoord, 1, 1},
	    {Host::kUsageTexCoord, 2, -1},
	    {Host::kUsageNormal, 0, -1},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Vyn::GetVertexUsageIndex(description, c.usage, c.n), c.index) << int(c.usage) << " " << c.n;
	EXPECT_EQ(Vyn::CountVertexUsage(description, Host::kUsageTexCoord), 2u);
	EXPECT_EQ(Vyn::CountVertexUsage(description, Host::kUsageNormal), 0u);

	// A count beyond the sixteen elements reads only those.
	description.elementCount = 200;
	// Element 0 was set to position, and the twelve elements from 4 to 15 that were never filled
	// in count as position too: 1 + 12 = 13.
	EXPECT_EQ(Vyn::CountVertexUsage(description, Host::kUsagePosition), 13u);
}

} // namespace DebugOverrideTests
