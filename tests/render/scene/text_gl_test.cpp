// One line of text drawn on the OpenGL device through the 2D list: each glyph of the tiny font (an all-white atlas)
// lands on the pixels its advance and the font's height give, in the text's colour, a space leaves a gap, and the
// rest of the frame stays black; a glyph above 0x2100 is drawn at the list's Asian font scale (size and descent
// scaled, the next glyph after its scaled right edge). Pixels within one of a glyph's edge are not judged
// (sub-pixel placement). Skip where no OpenGL context can be made.
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "font_fakes.h"
#include "render/core/node_list.h"
#include "render/scene/asian_font_scale.h"
#include "render/scene/draw_2d.h"
#include "render/scene/text.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace TextGlTests
{

using namespace GlDeviceFixture;

constexpr uint32_t kFrameWidth = 320;
constexpr uint32_t kFrameHeight = 240;

class TextOnGl : public GlDevice
{
protected:
	void TearDown() override
	{
		// Everything that holds device resources goes before the device.
		m_text.reset();
		m_font.reset();
		m_list.reset();
		m_nodeLists.reset();
		m_rig.reset();
	}

	// The screen rig and a 2D list with that Asian font scale source (null: the list's default).
	void MakeList(const VynXenon::IAsianFontScale* asianFontScale = nullptr)
	{
		m_list.reset();
		m_nodeLists.reset();
		m_rig = TestSupport::MakeScreenRig(*m_device, kFrameWidth, kFrameHeight);
		m_nodeLists = std::make_unique<Vyn::CNodeListManager>(m_rig->core, Vyn::SNodeListSizes{});
		m_list = std::make_unique<VynXenon::CDraw2DList>(VynXenon::SDraw2DServices{.core = m_rig->core,
		                                                                           .values = m_rig->values,
		                                                                           .builtins = m_rig->builtins,
		                                                                           .nodeLists = *m_nodeLists,
		                                                                           .asianFontScale = asianFontScale});
	}

	// Builds and draws the list's frame on a black back buffer; its pixels.
	std::vector<Rgba> DrawFrame()
	{
		m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
		m_list->BuildFrame();
		m_device->BeginScene();
		m_list->DrawFrame();
		m_device->EndScene();
		const SurfaceHandle back = m_device->GetBackBuffer();
		std::vector<Rgba> pixels = Read(back, kFrameWidth, kFrameHeight);
		m_device->Release(back);
		return pixels;
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<Vyn::CNodeListManager> m_nodeLists;
	std::unique_ptr<VynXenon::CDraw2DList> m_list;
	std::unique_ptr<TestSupport::STinyFont> m_font;
	std::unique_ptr<Vyn::CXboxText> m_text;
};

// A glyph's pixel columns and rows (the half-open rectangle it covers).
struct SBox
{
	float left, top, right, bottom;
};

// Pixels inside the boxes are `colour`, the others black; pixels within one of an edge are not judged. The count
// of judged pixels inside the boxes.
int ExpectBoxes(const std::vector<Rgba>& pixels, std::span<const SBox> glyphs, const Rgba& colour)
{
	int misses = 0;
	int judgedInside = 0;
	for (uint32_t y = 0; y < kFrameHeight && misses < 4; ++y)
	{
		for (uint32_t x = 0; x < kFrameWidth && misses < 4; ++x)
		{
			const float cx = static_cast<float>(x) + 0.5f;
			const float cy = static_cast<float>(y) + 0.5f;
			bool inside = false;
			bool nearEdge = false;
			for (const SBox& box : glyphs)
			{
				inside = inside || (cx >= box.left && cx < box.right && cy >= box.top && cy < box.bottom);
				nearEdge = nearEdge || (cx > box.left - 1.0f && cx < box.right + 1.0f && cy > box.top - 1.0f &&
				                        cy < box.bottom + 1.0f &&
				                        (std::fabs(cx - box.left) < 1.0f || std::fabs(cx - box.right) < 1.0f ||
				                         std::fabs(cy - box.top) < 1.0f || std::fabs(cy - box.bottom) < 1.0f));
			}
			if (nearEdge)
				continue;
			judgedInside += inside ? 1 : 0;
			const Rgba want = inside ? colour : kBlack;
			const Rgba& got = pixels[size_t{y} * kFrameWidth + x];
			if (!Near(got, want))
			{
				ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Show(got) << ", not " << Show(want);
				++misses;
			}
		}
	}
	return judgedInside;
}

TEST_F(TextOnGl, OneLineLandsOnItsGlyphsPixels)
{
	if (!Make({}, true, kFrameWidth, kFrameHeight))
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
	MakeList();
	m_font = std::make_unique<TestSupport::STinyFont>(m_device.get());
	ASSERT_TRUE(m_font->loaded);
	ASSERT_TRUE(m_font->font.Image()->texture.texture);

	// "aW a" at (40, 100): a, W, a space's gap, a. Every glyph is the font's height, its top at the text y
	// offset below the position.
	m_text = std::make_unique<Vyn::CXboxText>(*m_list);
	m_text->SetFont(&m_font->font);
	m_text->SetString(u"aW a");
	m_text->SetPos(40.0f, 100.0f);
	m_text->SetColour(Vyn::TextColour(255, 0, 0, 255), false);
	m_text->SetHidden(false);

	const std::vector<Rgba> pixels = DrawFrame();
	EXPECT_EQ(m_list->GetStats().drawCalls, 1u);

	const float top = 100.0f + VynXenon::kDefaultTextYOffset;
	const float bottom = top + TestSupport::kTinyHeight;
	const float a = TestSupport::kTinyLetterWidth;
	const float w = TestSupport::kTinyWideWidth;
	const float space = TestSupport::kTinySpaceWidth;
	const SBox glyphs[] = {{40.0f, top, 40.0f + a, bottom},
	                       {40.0f + a, top, 40.0f + a + w, bottom},
	                       {40.0f + a + w + space, top, 40.0f + a + w + space + a, bottom}};
	const int judgedInside = ExpectBoxes(pixels, glyphs, kRed);
	EXPECT_GT(judgedInside, 500);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// The tiny font with one ideograph more: the letters' glyph with a descent of 4.
constexpr char16_t kIdeograph = 0x4E00;
constexpr float kIdeographDescent = 4.0f;

struct SAsianFont
{
	explicit SAsianFont(Host::IGraphicsDevice* device) : context(device)
	{
		Vyn::SFontImageSource source = TestSupport::TinyFontSource();
		Vyn::SGlyph glyph = source.glyphs[source.characterMap[u'a']];
		glyph.descent = kIdeographDescent;
		source.characterMap[kIdeograph] = static_cast<uint16_t>(source.glyphs.size());
		source.glyphs.push_back(glyph);
		loaded = font.Load(Vyn::EncodeFontImage(source));
	}

	Vyn::CFontContext context;
	Vyn::CXboxFont font{context};
	bool loaded = false;
};

struct SFixedScale final : VynXenon::IAsianFontScale
{
	float scale = 1.0f;
	float GetAsianFontScale() const override { return scale; }
};

// An ideograph then a letter at (40, 100): the ideograph's width, height and descent are scaled (its top rises by
// the scaled height less the scaled descent), the letter starts at the ideograph's scaled right edge and keeps its
// own size.
TEST_F(TextOnGl, IdeographsAreDrawnAtTheAsianFontScale)
{
	if (!Make({}, true, kFrameWidth, kFrameHeight))
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
	struct Case
	{
		const char* name;
		bool withSource;
		float scale;
	};
	const Case cases[] = {
	    {"no source: the default scale", false, VynXenon::kDefaultAsianFontScale},
	    {"the source's scale", true, 1.5f},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		SFixedScale source;
		source.scale = test.scale;
		m_text.reset();
		MakeList(test.withSource ? &source : nullptr);
		SAsianFont font(m_device.get());
		ASSERT_TRUE(font.loaded);
		m_text = std::make_unique<Vyn::CXboxText>(*m_list);
		m_text->SetFont(&font.font);
		m_text->SetString(std::u16string{kIdeograph, u'a'});
		m_text->SetPos(40.0f, 100.0f);
		m_text->SetColour(Vyn::TextColour(255, 0, 0, 255), false);
		m_text->SetHidden(false);
		const std::vector<Rgba> pixels = DrawFrame();

		const float base = 100.0f + VynXenon::kDefaultTextYOffset;
		const float a = TestSupport::kTinyLetterWidth;
		const float height = TestSupport::kTinyHeight;
		const float ideographTop = base + height - (height - kIdeographDescent) * test.scale;
		const float ideographRight = 40.0f + a * test.scale;
		const SBox glyphs[] = {{40.0f, ideographTop, ideographRight, ideographTop + height * test.scale},
		                       {ideographRight, base, ideographRight + a, base + height}};
		EXPECT_GT(ExpectBoxes(pixels, glyphs, kRed), 300);
		m_text.reset();
	}
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

} // namespace TextGlTests
