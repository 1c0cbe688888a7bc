// Text and text-block elements in the screen-element manager, over the recording device's 2D list, a small text
// pool and the tiny test font: word wrapping at the box width, lines kept and shown, the texts an element takes
// from the pool (and gives back when it goes), the escape translation, the member functions and a morph setting
// the blur targets.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "element_kinds_fakes.h"
#include "font_fakes.h"
#include "frontend/element_kinds.h"
#include "frontend/frontend_services.h"
#include "frontend/motion_smoother.h"
#include "frontend/null_services.h"
#include "frontend/screen_element_manager.h"
#include "frontend/text_element.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "host/video_recording.h"
#include "objects/model/object_tracker.h"
#include "render/core/node_list.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/text.h"
#include "render/scene/window_2d.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace TextElementTests
{

using Crc::NameChecksum;
using ElementKindsFakes::CPriorities;
using ElementKindsFakes::CSources;
using ElementKindsFakes::CStillClock;

constexpr uint32_t kTinyFont = NameChecksum("tiny");
// Enough for one element with shadow and blur (34 texts) and one more.
constexpr int kPoolTexts = 35;

// The tiny font by name; the button map gives '4' for digit 2 and '0' for the rest.
class CFonts final : public Front::IElementFonts
{
public:
	Vyn::CFont* GetFont(uint32_t name, bool) override { return name == kTinyFont ? &tiny.font : nullptr; }
	char16_t MapButtonDigit(char16_t digit) override { return digit == u'2' ? u'4' : u'0'; }

	TestSupport::STinyFont tiny;
};

class CScreen final : public Front::IFrontendScreen
{
public:
	explicit CScreen(VynXenon::CDraw2DList& list) : m_list(list) {}
	float ScreenWidth() override { return 640.0f; }
	float ScreenHeight() override { return 480.0f; }
	VynXenon::CDraw2DList* Draw2DList() override { return &m_list; }

private:
	VynXenon::CDraw2DList& m_list;
};

class CNoScripts final : public Front::IFrontendScripts
{
public:
	bool ScriptExists(uint32_t) override { return false; }
	void RunScript(uint32_t) override {}
	int GetGlobalChecksums(uint32_t, std::span<uint32_t>) override { return 0; }
	bool IsMemberFunction(uint32_t) override { return false; }
	bool SpawnOnObject(uint32_t, const Script::CStruct*, uint32_t, const Script::CStruct*, Obj::CObject&) override
	{
		return false;
	}
};

struct SMessages final : Host::IDeviceMessages
{
	void DeviceMessage(const char*, const char*) override {}
};

struct SRig
{
	SRig()
	    : device(log, TestSupport::BackBuffer(64, 48), messages), effects(device, TestSupport::Df24Caps(64, 48)),
	      formats(device), builtins({.effects = effects.noEffects, .passes = effects.passes, .formats = formats}),
	      lists(effects.core, {.instanceEntries = 4, .meshEntries = 4, .generalNodes = 4, .extraKilobytes = 16}),
	      list({.core = effects.core, .values = effects.values, .builtins = builtins, .nodeLists = lists}), texts(list),
	      screen(list), manager({tracker, scripts, clock, screen, projection})
	{
		texts.CreatePool(kPoolTexts, false);
		windows.CreatePool(640, 480);
		for (const uint32_t type : {Front::kContainerElementType, Front::kWindowElementType, Front::kTextElementType,
		                            Front::kTextBlockElementType})
		{
			manager.RegisterElementKind(
			    type,
			    [this, type](Front::CScreenElementManager& owner) -> Front::CScreenElement*
			    {
				    const Front::SElementKindServices services{
				        .priorities = priorities, .sources = sources, .windows = &windows, .text = &textServices};
				    return Front::CreateKindElement(type, owner, services, owner.SpriteElementPool()).release();
			    });
		}
	}

	template <typename T> T* Make(uint32_t type, const char* id, Script::CStruct& props)
	{
		return manager.CreateElement(type, NameChecksum(id), &props).GetAs<T>();
	}

	Host::VideoLog log;
	SMessages messages;
	Host::RecordingGraphicsDevice device;
	TestSupport::EffectPassRig effects;
	VynXenon::CVertexFormats formats;
	VynXenon::CBuiltinShaders builtins;
	Vyn::CNodeListManager lists;
	VynXenon::CDraw2DList list;
	Vyn::CTextPool texts;
	Vyn::CWindow2DPool windows;
	CFonts fonts;
	Front::STextElementServices textServices{texts, fonts};
	CPriorities priorities;
	CSources sources;
	Obj::CTracker tracker;
	CNoScripts scripts;
	CStillClock clock;
	CScreen screen;
	Front::CNullElementProjection projection;
	// Declared last: its elements go before the pool, the fonts and the list they use.
	Front::CScreenElementManager manager;
};

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::vector<std::string> Narrow(const std::vector<std::u16string>& lines)
{
	std::vector<std::string> out;
	for (const std::u16string& line : lines)
		out.push_back(Narrow(line));
	return out;
}

// Letters are 10 wide and a space 5 in the tiny font; a line is 16 high.
TEST(TextBlockElement, WrapsWordsAtTheBoxWidth)
{
	struct Case
	{
		const char* name;
		float width, height;
		bool expand;
		const char* text;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
	    {"words", 50, 160, false, "aa bb cc", {"aa bb", "cc"}},
	    {"a word wider than the box is never split", 30, 160, false, "a bbbbb a", {"a", "bbbbb", "a"}},
	    {"explicit breaks", 200, 160, false, "ab\\ncd\nde", {"ab", "cd", "de"}},
	    {"backslash underscore is a space that never breaks", 25, 160, false, "a\\_b c", {"a b", "c"}},
	    {"a colour escape goes on with the next line", 30, 160, false, "a\\c2b cc", {"a\\c2b", "\\c2cc"}},
	    {"three lines fit: the last three are shown", 100, 48, false, "a\\nb\\nc\\nd\\ne", {"c", "d", "e"}},
	    {"expansion grows the box to every line", 100, 48, true, "a\\nb\\nc\\nd\\ne", {"a", "b", "c", "d", "e"}},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		SRig rig;
		Script::CStruct props;
		props.AddPair(NameChecksum("dims"), test.width, test.height);
		props.AddChecksum(NameChecksum("font"), kTinyFont);
		if (test.expand)
			props.AddChecksum(0, NameChecksum("allow_expansion"));
		props.AddString(NameChecksum("text"), test.text);
		auto* block = rig.Make<Front::CTextBlockElement>(Front::kTextBlockElementType, "block", props);
		ASSERT_NE(block, nullptr);
		EXPECT_EQ(Narrow(block->GetLines()), test.lines);
		EXPECT_EQ(block->GetTotalHeight(), TestSupport::kTinyHeight * static_cast<float>(test.lines.size()));
		if (test.expand)
		{
			EXPECT_EQ(block->GetHeight(), TestSupport::kTinyHeight * static_cast<float>(test.lines.size()));
		}
		// Every shown line holds one text of the pool.
		EXPECT_EQ(rig.texts.FreeCount(), kPoolTexts - test.lines.size());
	}
}

// A build holds 100 lines: of 121, the last 100 are shown, even in a box that would fit more; lines beyond the
// pool's texts are made without one.
TEST(TextBlockElement, KeepsTheLastHundredLines)
{
	SRig rig;
	std::string text;
	for (int i = 0; i < 120; ++i)
		text += "a\\n";
	text += "b";
	Script::CStruct props;
	props.AddPair(NameChecksum("dims"), 100.0f, 200.0f * TestSupport::kTinyHeight);
	props.AddChecksum(NameChecksum("font"), kTinyFont);
	props.AddString(NameChecksum("text"), text.c_str());
	auto* block = rig.Make<Front::CTextBlockElement>(Front::kTextBlockElementType, "block", props);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(block->GetMaxLines(), Front::CTextBlockElement::kMaxLines);
	const std::vector<std::string> lines = Narrow(block->GetLines());
	ASSERT_EQ(lines.size(), 100u);
	EXPECT_EQ(lines.front(), "a");
	EXPECT_EQ(lines.back(), "b");
	EXPECT_EQ(rig.texts.FreeCount(), 0u);
}

// A new text rebuilds the lines (the old ones give their texts back); the block lays them out down its box and
// its member functions work on the lines joined with spaces.
TEST(TextBlockElement, RebuildsItsLinesAndJoinsThemForScripts)
{
	SRig rig;
	Script::CStruct props;
	props.AddPair(NameChecksum("dims"), 50.0f, 160.0f);
	props.AddChecksum(NameChecksum("font"), kTinyFont);
	props.AddString(NameChecksum("text"), "aa bb cc dd");
	auto* block = rig.Make<Front::CTextBlockElement>(Front::kTextBlockElementType, "block", props);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(Narrow(block->GetLines()), (std::vector<std::string>{"aa bb", "cc dd"}));
	EXPECT_EQ(rig.texts.FreeCount(), kPoolTexts - 2u);

	Script::CStruct more;
	more.AddString(NameChecksum("text"), "a");
	EXPECT_TRUE(block->CallMemberFunction(NameChecksum("Text_Concatenate"), &more, nullptr));
	EXPECT_EQ(Narrow(block->GetJoined()), "aa bb cc dda");
	EXPECT_TRUE(block->CallMemberFunction(NameChecksum("Text_Backspace"), nullptr, nullptr));
	EXPECT_EQ(Narrow(block->GetJoined()), "aa bb cc dd");
	EXPECT_EQ(rig.texts.FreeCount(), kPoolTexts - 2u);
	// With enforce_max_width, a last word wider than the box changes nothing.
	Script::CStruct wide;
	wide.AddString(NameChecksum("text"), " eeeeee");
	wide.AddChecksum(0, NameChecksum("enforce_max_width"));
	EXPECT_FALSE(block->CallMemberFunction(NameChecksum("Text_Concatenate"), &wide, nullptr));
	EXPECT_EQ(Narrow(block->GetJoined()), "aa bb cc dd");

	// Lines start at the top of the box (internal justification -1) one line height apart.
	Script::CStruct rootProps;
	ASSERT_TRUE(rig.manager.CreateElement(Front::kContainerElementType, NameChecksum("root"), &rootProps));
	ASSERT_TRUE(rig.manager.SetRoot(NameChecksum("root")));
	Script::CStruct justProps;
	justProps.AddPair(NameChecksum("internal_just"), -1.0f, -1.0f);
	justProps.AddChecksum(NameChecksum("parent"), NameChecksum("root"));
	block->SetProps(&justProps);
	rig.manager.Update();
	std::vector<float> ys;
	for (Front::CScreenElement* line = block->GetFirstChild(); line != nullptr; line = line->GetNextSibling())
		ys.push_back(line->GetPos().y);
	EXPECT_EQ(ys, (std::vector<float>{0.0f, TestSupport::kTinyHeight}));

	// Destroying the block with its lines gives every text back.
	EXPECT_TRUE(rig.manager.DestroyElementById(NameChecksum("block"), true, false, nullptr));
	EXPECT_EQ(rig.texts.FreeCount(), static_cast<std::size_t>(kPoolTexts));
}

// With the blur effect a morph also sets the motion smoother's targets: its offset pair moves the ghost copies
// away from the text, while the text stays where the element is. Without the blur effect a morph is the screen
// element's alone.
TEST(TextElement, AMorphSetsTheBlurTargets)
{
	SRig rig;
	Script::CStruct rootProps;
	ASSERT_TRUE(rig.manager.CreateElement(Front::kContainerElementType, NameChecksum("root"), &rootProps));
	ASSERT_TRUE(rig.manager.SetRoot(NameChecksum("root")));
	Script::CStruct props;
	props.AddChecksum(NameChecksum("parent"), NameChecksum("root"));
	props.AddChecksum(NameChecksum("font"), kTinyFont);
	props.AddString(NameChecksum("text"), "ab");
	props.AddPair(NameChecksum("pos"), 100.0f, 50.0f);
	props.AddChecksum(0, NameChecksum("blur_effect"));
	auto* text = rig.Make<Front::CTextElement>(Front::kTextElementType, "text", props);
	ASSERT_NE(text, nullptr);
	ASSERT_EQ(text->GetTexts().size(), 17u);
	const auto lastCopyShift = [&]
	{
		rig.manager.Update();
		const Vyn::CText* shown = text->GetTexts().front();
		const Vyn::CText* last = text->GetTexts().back();
		return shown != nullptr && last != nullptr && !shown->IsHidden() ? shown->GetX() - last->GetX() : -1.0f;
	};
	EXPECT_EQ(lastCopyShift(), 0.0f);

	Script::CStruct morph;
	morph.AddPair(Front::CMotionSmoother::kOffsetPairKey, 12.0f, 0.0f);
	text->SetMorph(&morph);
	// The last copy takes 15/16 of the offset at once (the morph has no time).
	EXPECT_FLOAT_EQ(lastCopyShift(), 12.0f * 15.0f / 16.0f);
}

// With the blur effect on a block, a morph hands each line the smoother's targets with the offset moved by the
// line's vertical centre offset from the block's centre times the morph's scale: the copies of the top line trail
// upwards, those of the bottom line downwards, by the same amount.
TEST(TextBlockElement, AMorphHandsEachLineItsBlurPlacement)
{
	SRig rig;
	Script::CStruct rootProps;
	ASSERT_TRUE(rig.manager.CreateElement(Front::kContainerElementType, NameChecksum("root"), &rootProps));
	ASSERT_TRUE(rig.manager.SetRoot(NameChecksum("root")));
	Script::CStruct props;
	props.AddChecksum(NameChecksum("parent"), NameChecksum("root"));
	props.AddPair(NameChecksum("dims"), 50.0f, 2.0f * TestSupport::kTinyHeight);
	props.AddChecksum(NameChecksum("font"), kTinyFont);
	props.AddString(NameChecksum("text"), "aa bb cc dd");
	props.AddChecksum(0, NameChecksum("blur_effect"));
	auto* block = rig.Make<Front::CTextBlockElement>(Front::kTextBlockElementType, "block", props);
	ASSERT_NE(block, nullptr);
	rig.manager.Update();
	std::vector<Front::CTextElement*> lines;
	for (Front::CScreenElement* child = block->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
		lines.push_back(dynamic_cast<Front::CTextElement*>(child));
	ASSERT_EQ(lines.size(), 2u);
	ASSERT_EQ(lines[0]->GetTexts().size(), 17u);
	const auto lastCopyDrop = [&](const Front::CTextElement* line)
	{
		const Vyn::CText* last = line->GetTexts().back();
		return last != nullptr ? line->GetTexts().front()->GetY() - last->GetY() : 0.0f;
	};

	Script::CStruct morph;
	morph.AddFloat(NameChecksum("scale"), 2.0f);
	block->SetMorph(&morph);
	rig.manager.Update();
	// Each line's centre lies half a line from the block's centre; the last copy takes 15/16 of the offset at once,
	// in the line's own scale.
	const float drop = lastCopyDrop(lines[1]);
	EXPECT_GT(drop, 0.0f);
	EXPECT_FLOAT_EQ(lastCopyDrop(lines[0]), -drop);
}

// A text element holds one text, two with the shadow, 17 and 17 with the blur effect, and gives all back when it
// goes; an empty pool leaves texts missing.
TEST(TextElement, TakesItsTextsFromThePoolAndGivesThemBack)
{
	SRig rig;
	Script::CStruct props;
	props.AddChecksum(NameChecksum("font"), kTinyFont);
	props.AddString(NameChecksum("text"), "ab a");
	auto* text = rig.Make<Front::CTextElement>(Front::kTextElementType, "text", props);
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(rig.texts.FreeCount(), kPoolTexts - 1u);
	// The element takes the measured size.
	EXPECT_EQ(text->GetWidth(), 35.0f);
	EXPECT_EQ(text->GetHeight(), TestSupport::kTinyHeight);
	EXPECT_EQ(rig.fonts.tiny.font.RefCount(), 1);

	Script::CStruct shadow;
	shadow.AddChecksum(0, NameChecksum("shadow"));
	text->SetProps(&shadow);
	EXPECT_EQ(rig.texts.FreeCount(), kPoolTexts - 2u);
	Script::CStruct blur;
	blur.AddChecksum(0, NameChecksum("blur_effect"));
	text->SetProps(&blur);
	EXPECT_EQ(text->GetTexts().size(), 17u);
	EXPECT_EQ(rig.texts.FreeCount(), kPoolTexts - 34u);
	Script::CStruct noBlur;
	noBlur.AddChecksum(0, NameChecksum("no_blur_effect"));
	text->SetProps(&noBlur);
	EXPECT_EQ(rig.texts.FreeCount(), kPoolTexts - 2u);

	// One more element with shadow and blur wants 34 of the 33 left: the pool runs dry and one text is missing.
	Script::CStruct greedy;
	greedy.AddString(NameChecksum("text"), "a");
	greedy.AddChecksum(0, NameChecksum("shadow"));
	greedy.AddChecksum(0, NameChecksum("blur_effect"));
	auto* second = rig.Make<Front::CTextElement>(Front::kTextElementType, "greedy", greedy);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(rig.texts.FreeCount(), 0u);
	int missing = 0;
	for (const std::vector<Vyn::CText*>* texts : {&second->GetTexts(), &second->GetShadowTexts()})
		for (const Vyn::CText* each : *texts)
			missing += each == nullptr ? 1 : 0;
	EXPECT_EQ(missing, 1);
	rig.manager.Update(); // a missing text draws nothing

	EXPECT_TRUE(rig.manager.DestroyElementById(NameChecksum("greedy"), true, false, nullptr));
	EXPECT_TRUE(rig.manager.DestroyElementById(NameChecksum("text"), true, false, nullptr));
	EXPECT_EQ(rig.texts.FreeCount(), static_cast<std::size_t>(kPoolTexts));
	EXPECT_EQ(rig.fonts.tiny.font.RefCount(), 0);
}

// The text is kept translated; the member functions read and change it.
TEST(TextElement, TranslatesEscapesAndAnswersItsMemberFunctions)
{
	SRig rig;
	CFonts& fonts = rig.fonts;
	EXPECT_EQ(Narrow(Front::TranslateTextEscapes(u"a\\m2b\\_c\\\\d\\qe", fonts)), "a\\b4b c\\\\d\\qe");

	Script::CStruct props;
	props.AddChecksum(NameChecksum("font"), kTinyFont);
	props.AddString(NameChecksum("text"), "ab");
	auto* text = rig.Make<Front::CTextElement>(Front::kTextElementType, "text", props);
	ASSERT_NE(text, nullptr);

	Script::CStruct more;
	more.AddString(NameChecksum("text"), "\\\\");
	EXPECT_TRUE(text->CallMemberFunction(NameChecksum("Text_Concatenate"), &more, nullptr));
	EXPECT_EQ(Narrow(text->GetText()), "ab\\\\");
	// Two backslashes go at once.
	EXPECT_TRUE(text->CallMemberFunction(NameChecksum("Text_Backspace"), nullptr, nullptr));
	EXPECT_EQ(Narrow(text->GetText()), "ab");
	EXPECT_TRUE(text->Backspace());
	EXPECT_TRUE(text->Backspace());
	EXPECT_FALSE(text->Backspace());
	EXPECT_EQ(text->GetWidth(), 0.0f);

	// A text of 126 characters takes nothing more.
	const std::u16string full(126, u'a');
	text->SetText(full);
	Script::CStruct one;
	one.AddString(NameChecksum("text"), "b");
	EXPECT_FALSE(text->CallMemberFunction(NameChecksum("Text_Concatenate"), &one, nullptr));
	EXPECT_EQ(text->GetText(), full);

	// A call without "blend" puts the text's blend mode back to "blend".
	Script::CStruct add;
	add.AddChecksum(NameChecksum("blend"), NameChecksum("add"));
	text->SetProps(&add);
	EXPECT_EQ(text->GetTexts()[0]->GetBlend(), NameChecksum("add"));
	Script::CStruct none;
	text->SetProps(&none);
	EXPECT_EQ(text->GetTexts()[0]->GetBlend(), NameChecksum("blend"));
}

// Each frame the element hands its placement and look to its text: shown with its string at its position while
// the element is, hidden with it; its shadow follows offset, in the shadow colour, just under it.
TEST(TextElement, DrawsThroughItsTexts)
{
	SRig rig;
	Script::CStruct rootProps;
	ASSERT_TRUE(rig.manager.CreateElement(Front::kContainerElementType, NameChecksum("root"), &rootProps));
	ASSERT_TRUE(rig.manager.SetRoot(NameChecksum("root")));
	Script::CStruct props;
	props.AddChecksum(NameChecksum("parent"), NameChecksum("root"));
	props.AddChecksum(NameChecksum("font"), kTinyFont);
	props.AddString(NameChecksum("text"), "ab");
	props.AddPair(NameChecksum("pos"), 100.0f, 50.0f);
	props.AddPair(NameChecksum("just"), -1.0f, -1.0f);
	props.AddChecksum(0, NameChecksum("shadow"));
	props.AddPair(NameChecksum("shadow_offs"), 2.0f, 3.0f);
	auto* text = rig.Make<Front::CTextElement>(Front::kTextElementType, "text", props);
	ASSERT_NE(text, nullptr);
	rig.manager.Update();

	const auto& item = static_cast<const Vyn::CXboxText&>(*text->GetTexts()[0]).GetItem();
	const auto& shadowItem = static_cast<const Vyn::CXboxText&>(*text->GetShadowTexts()[0]).GetItem();
	EXPECT_EQ(item.hidden, 0);
	EXPECT_EQ(std::u16string(item.string), u"ab");
	EXPECT_EQ(item.font, &rig.fonts.tiny.font);
	EXPECT_EQ(item.x, 100.0f);
	EXPECT_EQ(item.y, 50.0f);
	EXPECT_EQ(shadowItem.x, 102.0f);
	EXPECT_EQ(shadowItem.y, 53.0f);
	EXPECT_EQ(shadowItem.colourLock, 1);
	EXPECT_EQ((std::vector<int>{shadowItem.colour[0], shadowItem.colour[1], shadowItem.colour[3]}),
	          (std::vector<int>{0, 0, 255}));
	EXPECT_LT(shadowItem.priority, item.priority);

	Script::CStruct hide;
	hide.AddChecksum(0, NameChecksum("hide"));
	text->SetProps(&hide);
	rig.manager.Update();
	EXPECT_EQ(item.hidden, 1);
	EXPECT_EQ(shadowItem.hidden, 1);
}

// A shown text emptied by a new text or by backspacing stops showing its last string, and shows again once it
// has one.
TEST(TextElement, AnEmptiedTextShowsNothing)
{
	const std::vector<std::pair<const char*, std::function<void(Front::CTextElement&)>>> cases = {
	    {"set to an empty text", [](Front::CTextElement& text) { text.SetText(u""); }},
	    {"backspaced away",
	     [](Front::CTextElement& text)
	     {
		     EXPECT_TRUE(text.Backspace());
		     EXPECT_TRUE(text.Backspace());
	     }},
	};
	for (const auto& [name, empty] : cases)
	{
		SCOPED_TRACE(name);
		SRig rig;
		Script::CStruct rootProps;
		ASSERT_TRUE(rig.manager.CreateElement(Front::kContainerElementType, NameChecksum("root"), &rootProps));
		ASSERT_TRUE(rig.manager.SetRoot(NameChecksum("root")));
		Script::CStruct props;
		props.AddChecksum(NameChecksum("parent"), NameChecksum("root"));
		props.AddChecksum(NameChecksum("font"), kTinyFont);
		props.AddString(NameChecksum("text"), "ab");
		props.AddChecksum(0, NameChecksum("shadow"));
		auto* text = rig.Make<Front::CTextElement>(Front::kTextElementType, "text", props);
		ASSERT_NE(text, nullptr);
		rig.manager.Update();
		const auto& item = static_cast<const Vyn::CXboxText&>(*text->GetTexts()[0]).GetItem();
		const auto& shadowItem = static_cast<const Vyn::CXboxText&>(*text->GetShadowTexts()[0]).GetItem();
		ASSERT_EQ(item.hidden, 0);

		empty(*text);
		rig.manager.Update();
		EXPECT_EQ(item.hidden, 1);
		EXPECT_EQ(shadowItem.hidden, 1);

		text->SetText(u"c");
		rig.manager.Update();
		EXPECT_EQ(item.hidden, 0);
		EXPECT_EQ(std::u16string(item.string), u"c");
	}
}

} // namespace TextElementTests
