// Text objects on the recording device: every setter mirrored into the text's draw item, the pool (taken texts
// hidden, given back with their buffers freed, an empty pool and a foreign or double give refused with a log
// line), and the debug strings (1,000 a turn, the next refused with one line; each turn's strings go at the end of
// the build after the next).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "font_fakes.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "render/core/effect_pass_state.h"
#include "render/core/node_list.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/text.h"
#include "render/scene/window_2d.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace TextTests
{

using Crc::NameChecksum;

// The render core over the recording device, node lists for the 2D buffer and the list.
struct Rig : RenderTestSupport::RecordingBuiltinRig
{
	Rig() : nodeLists(core, {}), list({.core = core, .values = values, .builtins = builtins, .nodeLists = nodeLists})
	{
		core.SetDeviceStateDefaults();
		std::vector<uint8_t> file;
		TestSupport::ReadLibrary(file);
		std::string error;
		EXPECT_TRUE(library.LoadImage(file, error)) << ZUB_MATERIAL_LIBRARY << ": " << error;
		formats.InitVertexFormats();
		builtins.InitBuiltinShaders();
		values.SetScreenSize(640.0f, 480.0f);
	}

	// Builds and draws a frame; the vertex count of each draw call.
	std::vector<uint32_t> Frame()
	{
		list.BuildFrame();
		made.device.ClearEvents();
		made.device.BeginScene();
		list.DrawFrame();
		made.device.EndScene();
		std::vector<uint32_t> counts;
		for (const Host::DeviceEvent& event : made.device.GetEvents(Host::DeviceCall::DrawIndexedUP))
			counts.push_back(event.words[1]);
		return counts;
	}

	Vyn::CNodeListManager nodeLists;
	VynXenon::CDraw2DList list;
};

// The log lines that hold `part`.
int LinesWith(const LogTest::CLogCapture& log, std::string_view part)
{
	int count = 0;
	for (const LogTest::SCapturedLine& line : log.Lines())
		count += line.text.find(part) != std::string::npos ? 1 : 0;
	return count;
}

std::u16string StringOf(const VynXenon::SText& item) { return item.string != nullptr ? item.string : u""; }

// Each setter stores its value and pushes it to the item at once; the base class's values stay where the platform
// text keeps none.
TEST(Text, SettersAreMirroredIntoTheItem)
{
	Rig rig;
	Vyn::CXboxText text(rig.list);
	const VynXenon::SText& item = text.GetItem();
	EXPECT_EQ(item.hidden, 1);
	EXPECT_EQ(item.priority, 0.0f);
	EXPECT_EQ(item.string, nullptr);

	Vyn::CFont base; // the interface alone: only compared here
	Vyn::CFont* font = &base;
	const Vyn::CWindow2D window(1, 2, 30, 40);
	text.SetFont(font);
	text.SetString(u"Hello");
	text.SetPos(10.0f, 20.0f);
	text.SetPivot(3.0f, 4.0f);
	text.SetScale(2.0f, 0.5f);
	text.SetRotation(0.25f);
	text.SetColour(Vyn::TextColour(1, 2, 3, 4), true);
	text.SetBlend(NameChecksum("add"));
	text.SetKeepAlpha(true);
	text.SetSpacing(-1, 7);
	text.SetWindow(&window);
	text.SetPriority(5.0f, 0.5f);

	EXPECT_EQ(item.font, font);
	EXPECT_EQ(StringOf(item), u"Hello");
	EXPECT_EQ(item.x, 10.0f);
	EXPECT_EQ(item.y, 20.0f);
	EXPECT_EQ(item.pivotX, 3.0f);
	EXPECT_EQ(item.pivotY, 4.0f);
	EXPECT_EQ(item.scaleX, 2.0f);
	EXPECT_EQ(item.scaleY, 0.5f);
	EXPECT_EQ(item.rotation, 0.25f);
	EXPECT_EQ((std::vector<int>{item.colour[0], item.colour[1], item.colour[2], item.colour[3]}),
	          (std::vector<int>{1, 2, 3, 4}));
	EXPECT_EQ(item.colourLock, 1);
	EXPECT_EQ(item.keepAlpha, 1);
	EXPECT_EQ(item.blend, static_cast<int32_t>(Vyn::GetBlendMode(NameChecksum("add"))));
	EXPECT_EQ(item.spacing, -1);
	EXPECT_EQ(text.GetSecondSpacing(), 7);
	EXPECT_EQ(item.window, &window);
	EXPECT_EQ(item.priority, 5.0f);
	EXPECT_EQ(item.depth, 0.5f);
	EXPECT_EQ(item.charTable, nullptr);
	EXPECT_EQ(rig.list.GetCount(), 0u);
	text.SetHidden(false);
	EXPECT_EQ(rig.list.GetCount(), 1u);

	// The character table is made on first use; scales and rotations in units of 1/16384; an index outside the
	// table changes nothing.
	text.SetCharOffset(2, -3, 4);
	text.SetCharScale(2, 0.5f, 2.0f);
	text.SetCharRotation(2, -1.0f);
	text.SetCharOffset(128, 9, 9);
	text.SetCharOffset(-1, 9, 9);
	ASSERT_NE(item.charTable, nullptr);
	const VynXenon::SCharAdjust& adjust = (*item.charTable)[2];
	EXPECT_EQ((std::vector<int>{adjust.x, adjust.y, adjust.scaleX, adjust.scaleY, adjust.rotation}),
	          (std::vector<int>{-3, 4, 8192, 32767, -16384}));
	EXPECT_EQ((*item.charTable)[127].x, 0);
	EXPECT_EQ((*item.charTable)[0].scaleX, 16384);

	// A string is cut to 127 characters (and at a terminator); freeing the buffers leaves the item none.
	text.SetString(std::u16string(200, u'x'));
	EXPECT_EQ(StringOf(item).size(), 127u);
	text.SetString(std::u16string(u"ab\0cd", 5));
	EXPECT_EQ(StringOf(item), u"ab");
	text.FreeBuffers();
	EXPECT_EQ(item.string, nullptr);
	EXPECT_EQ(item.charTable, nullptr);
	EXPECT_TRUE(text.GetString().empty());
}

// A text object's defaults: the item's blend mode is "blend", colour 128 in every channel, fixed spacing 0.
TEST(Text, StartsWithTheDefaultLook)
{
	Rig rig;
	Vyn::CXboxText text(rig.list);
	text.ApplyAll();
	const VynXenon::SText& item = text.GetItem();
	EXPECT_EQ(item.blend, static_cast<int32_t>(Vyn::GetBlendMode(NameChecksum("blend"))));
	EXPECT_EQ(text.GetColour(), Vyn::TextColour(128, 128, 128, 128));
	EXPECT_EQ(item.spacing, 0);
	EXPECT_EQ(item.hidden, 1);
	EXPECT_EQ(item.font, nullptr);
}

TEST(TextPool, TakesAndGivesBackTextsAndRefusesWhatIsNotOut)
{
	Rig rig;
	LogTest::CLogCapture log;
	Vyn::CTextPool pool(rig.list);
	EXPECT_EQ(pool.Take(), nullptr); // not made yet
	ASSERT_TRUE(pool.CreatePool(2, false));
	EXPECT_FALSE(pool.CreatePool(5, false));
	EXPECT_EQ(pool.TextCount(), 2u);
	EXPECT_EQ(pool.GetDebugStrings(), nullptr);

	Vyn::CText* first = pool.Take();
	Vyn::CText* second = pool.Take();
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_NE(first, second);
	EXPECT_TRUE(first->IsHidden());

	// Every text out: the next take answers null, said once.
	EXPECT_EQ(pool.Take(), nullptr);
	EXPECT_EQ(pool.Take(), nullptr);
	EXPECT_EQ(LinesWith(log, "all 2 texts are in use"), 1);
	EXPECT_FALSE(pool.ReleasePool());
	EXPECT_TRUE(log.Contains("2 texts are still out"));

	// Given back: hidden, its buffers freed, and the next one taken.
	first->SetString(u"shown");
	first->SetCharOffset(0, 1, 1);
	first->SetHidden(false);
	EXPECT_EQ(rig.list.GetCount(), 1u);
	EXPECT_TRUE(pool.Give(first));
	EXPECT_TRUE(first->IsHidden());
	EXPECT_EQ(rig.list.GetCount(), 0u);
	EXPECT_TRUE(first->GetString().empty());
	EXPECT_EQ(first->GetCharTable(), nullptr);
	EXPECT_EQ(pool.FreeCount(), 1u);

	// A double give and a text of no pool are refused; null is nothing to give.
	Vyn::CXboxText stranger(rig.list);
	EXPECT_FALSE(pool.Give(first));
	EXPECT_FALSE(pool.Give(&stranger));
	EXPECT_TRUE(pool.Give(nullptr));
	EXPECT_EQ(pool.FreeCount(), 1u);
	EXPECT_EQ(LinesWith(log, "is not out of this pool"), 2);

	EXPECT_EQ(pool.Take(), first);
	EXPECT_TRUE(pool.Give(first));
	EXPECT_TRUE(pool.Give(second));
	EXPECT_TRUE(pool.ReleasePool());
	EXPECT_FALSE(pool.IsCreated());
	EXPECT_EQ(pool.TextCount(), 0u);
}

// 1,000 strings a turn; the next is refused and the turn's end says so in one line. Each string is in the list
// from its queueing until the end of the build after the next one.
TEST(DebugStrings, HoldAThousandATurnAndGoAfterTwoBuilds)
{
	Rig rig;
	LogTest::CLogCapture log;
	Vyn::CTextPool pool(rig.list);
	ASSERT_TRUE(pool.CreatePool(0, true));
	Vyn::CDebugStrings* strings = pool.GetDebugStrings();
	ASSERT_NE(strings, nullptr);
	EXPECT_EQ(rig.list.GetBuildEndListener(), strings);

	const Vyn::CFont base; // the interface alone: only stored here
	const Vyn::CFont* font = &base;
	const uint32_t colour = Vyn::TextColour(9, 8, 7, 6);
	const auto queue = [&](std::u16string_view text)
	{ return strings->QueueString(*font, text, 5.0f, 6.0f, 1.0f, 1.0f, 0.0f, colour); };
	for (std::size_t i = 0; i < Vyn::CDebugStrings::kDebugStringCount; ++i)
		ASSERT_TRUE(queue(u"line"));
	EXPECT_FALSE(queue(u"one too many"));
	EXPECT_FALSE(queue(u"two too many"));
	EXPECT_EQ(rig.list.GetCount(), 1000u);
	// Every item still reads its own copy, the first queued as the last.
	int intact = 0;
	for (const VynXenon::SDraw2D* each = rig.list.GetHead(); each != nullptr; each = each->next)
		intact += StringOf(*static_cast<const VynXenon::SText*>(each)) == u"line" ? 1 : 0;
	EXPECT_EQ(intact, 1000);
	const auto* item = static_cast<const VynXenon::SText*>(rig.list.GetHead());
	EXPECT_EQ(item->font, font);
	EXPECT_EQ(StringOf(*item), u"line");
	EXPECT_EQ(item->x, 5.0f);
	EXPECT_EQ(item->colour[0], 9);
	EXPECT_EQ(item->spacing, 1);
	EXPECT_EQ(LinesWith(log, "debug strings:"), 0);

	rig.list.BuildFrame();
	EXPECT_EQ(LinesWith(log, "debug strings: 1000 already queued this frame; 2 more refused"), 1);
	EXPECT_EQ(strings->QueuedCount(), 0u);
	EXPECT_EQ(strings->PreviousCount(), 1000u);
	EXPECT_EQ(rig.list.GetCount(), 1000u);
	EXPECT_TRUE(queue(u"next turn"));

	rig.list.BuildFrame();
	EXPECT_EQ(strings->PreviousCount(), 1u);
	EXPECT_EQ(rig.list.GetCount(), 1u);
	EXPECT_EQ(StringOf(*static_cast<const VynXenon::SText*>(rig.list.GetHead())), u"next turn");
	rig.list.BuildFrame();
	EXPECT_EQ(rig.list.GetCount(), 0u);
	EXPECT_EQ(LinesWith(log, "debug strings:"), 1);

	// The pool's release stops the turns.
	EXPECT_TRUE(pool.ReleasePool());
	EXPECT_EQ(rig.list.GetBuildEndListener(), nullptr);
}

// The glyphs of a text go to the device as one batch of quads; spaces and escapes add none; a font whose image is
// gone, or no string, draws nothing.
TEST(TextDraw, GlyphsAreQuadsOfOneBatch)
{
	struct Case
	{
		const char* name;
		std::u16string text;
		bool unload;
		std::vector<uint32_t> draws; // vertices of each draw call
	};
	const Case cases[] = {
	    {"three letters and a space", u"ab a", false, {12}},
	    {"a colour escape", u"a\\c1b", false, {8}},
	    {"an empty string", u"", false, {}},
	    {"an unloaded font", u"ab", true, {}},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		Rig rig;
		TestSupport::STinyFont tiny(&rig.made.device);
		ASSERT_TRUE(tiny.loaded);
		Vyn::CXboxText text(rig.list);
		text.SetFont(&tiny.font);
		text.SetString(test.text);
		text.SetHidden(false);
		if (test.unload)
			tiny.font.Unload();
		EXPECT_EQ(rig.Frame(), test.draws);
	}
}

} // namespace TextTests
