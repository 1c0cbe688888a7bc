// A window element with two sprite children drawn through the 2D list on the OpenGL device: each sprite lands on
// its pixels, and what lies outside the window is clipped away. Skips where no OpenGL context can be made.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../host/gl_device_fixture.h"
#include "core/crc.h"
#include "core/mem_pool.h"
#include "element_kinds_fakes.h"
#include "frontend/element_kinds.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/core/node_list.h"
#include "render/scene/draw_2d.h"
#include "render/scene/sprite.h"
#include "render/scene/window_2d.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "screen_rig.h"

namespace ElementPixelsTest
{

using Crc::NameChecksum;
using namespace GlDeviceFixture;
using namespace ElementKindsFakes;

constexpr uint32_t kScreenWidth = 320;
constexpr uint32_t kScreenHeight = 240;

// A rectangle in pixels, [left, right) x [top, bottom).
struct SBox
{
	int left, top, right, bottom;
	bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class ElementPixels : public GlDevice
{
protected:
	bool MakeScreen()
	{
		if (!GlDevice::Make({}, true, kScreenWidth, kScreenHeight))
			return false;
		m_rig = TestSupport::MakeScreenRig(*m_device, kScreenWidth, kScreenHeight);
		m_nodeLists = std::make_unique<Vyn::CNodeListManager>(m_rig->core, Vyn::SNodeListSizes{});
		m_list = std::make_unique<VynXenon::CDraw2DList>(VynXenon::SDraw2DServices{
		    .core = m_rig->core, .values = m_rig->values, .builtins = m_rig->builtins, .nodeLists = *m_nodeLists});
		m_sprites = std::make_unique<Vyn::CSprites>(*m_list);
		m_owner =
		    std::make_unique<COwner>(static_cast<float>(kScreenWidth), static_cast<float>(kScreenHeight), m_list.get());
		m_windows.CreatePool(kScreenWidth, kScreenHeight);
		return true;
	}

	// A white 4 x 4 texture served as the image asset "white": a sprite shows its colour.
	void MakeWhiteTexture()
	{
		CSizedTexture& white = m_sources.Add(NameChecksum("white"), 4, 4);
		white.record.texture = GlDevice::MakeWhiteTexture();
		ASSERT_TRUE(white.record.texture);
		m_texture = white.record.texture;
	}

	Front::CScreenElement& Make(uint32_t type, Script::CStruct& props)
	{
		const Front::SElementKindServices services{
		    .priorities = m_priorities, .sprites = m_sprites.get(), .sources = m_sources, .windows = &m_windows};
		m_elements.push_back(Front::CreateKindElement(type, *m_owner, services, m_spritePool));
		EXPECT_NE(m_elements.back(), nullptr);
		m_elements.back()->SetProps(&props);
		return *m_elements.back();
	}

	// A sprite of the white texture under `parent`, at (x, y) from the parent's upper-left corner, `w` x `h` on
	// screen, in `colour`.
	void MakeSprite(Front::CScreenElement& parent, float x, float y, float w, float h, const int32_t colour[4])
	{
		// Justified at the upper-left corner first (a justification keeps the corner where it is, so it comes
		// before the position).
		Script::CStruct corner;
		corner.AddPair(NameChecksum("just"), -1.0f, -1.0f);
		Front::CScreenElement& sprite = Make(Front::kSpriteElementType, corner);
		Script::CStruct props;
		props.AddPair(NameChecksum("pos"), x, y);
		props.AddPair(NameChecksum("dims"), w, h);
		Script::CArray rgba;
		rgba.SetSizeAndType(4, Script::ESymbolType::Integer);
		for (uint32_t i = 0; i < 4; ++i)
			rgba.SetInteger(i, colour[i]);
		props.AddArray(NameChecksum("rgba"), &rgba);
		sprite.SetProps(&props);
		m_owner->SetParent(sprite, &parent);
		// The texture once the sprite is in the window: its dims become a scale of the 4 x 4 image.
		Script::CStruct texture;
		texture.AddChecksum(NameChecksum("texture"), NameChecksum("white"));
		sprite.SetProps(&texture);
	}

	void TearDown() override
	{
		// Everything that holds device resources goes before the device.
		m_elements.clear();
		m_sprites.reset();
		m_list.reset();
		m_nodeLists.reset();
		if (m_device != nullptr && m_texture)
			m_device->Release(m_texture);
		m_rig.reset();
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
	std::unique_ptr<Vyn::CNodeListManager> m_nodeLists;
	std::unique_ptr<VynXenon::CDraw2DList> m_list;
	std::unique_ptr<Vyn::CSprites> m_sprites;
	std::unique_ptr<COwner> m_owner;
	CPriorities m_priorities;
	CSources m_sources;
	Vyn::CWindow2DPool m_windows;
	Mem::CPool m_spritePool{static_cast<int>(Front::kSpriteElementBlockBytes), 4, "CSpriteElement", 0, nullptr};
	TextureHandle m_texture;
	std::vector<std::unique_ptr<Front::CScreenElement>> m_elements;
};

TEST_F(ElementPixels, AWindowClipsItsTwoSprites)
{
	if (!MakeScreen())
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);
	MakeWhiteTexture();

	Script::CStruct windowProps;
	windowProps.AddPair(NameChecksum("pos"), 40.0f, 30.0f);
	windowProps.AddPair(NameChecksum("dims"), 160.0f, 100.0f);
	Front::CScreenElement& window = Make(Front::kWindowElementType, windowProps);
	// Wholly inside the window, and half outside its right and bottom edges.
	const int32_t red[4] = {255, 0, 0, 255};
	const int32_t green[4] = {0, 255, 0, 255};
	MakeSprite(window, 20.0f, 20.0f, 100.0f, 50.0f, red);
	MakeSprite(window, 120.0f, 60.0f, 100.0f, 80.0f, green);

	// Two updates: the first locks and places everything, the second finds nothing changed and pushes nothing.
	window.Update();
	window.Update();
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_list->BuildFrame();
	m_device->BeginScene();
	m_list->DrawFrame();
	m_device->EndScene();
	EXPECT_EQ(m_list->GetStats().items, 2u);

	const SurfaceHandle back = m_device->GetBackBuffer();
	const std::vector<Rgba> pixels = Read(back, kScreenWidth, kScreenHeight);
	m_device->Release(back);
	const SBox clip{40, 30, 200, 130};
	const SBox first{60, 50, 160, 100};
	const SBox second{160, 90, 260, 170};
	ExpectImage(
	    pixels, kScreenWidth,
	    [&](uint32_t x, uint32_t y)
	    {
		    const int px = static_cast<int>(x);
		    const int py = static_cast<int>(y);
		    if (!clip.Holds(px, py))
			    return kBlack;
		    if (first.Holds(px, py))
			    return kRed;
		    if (second.Holds(px, py))
			    return kGreen;
		    return kBlack;
	    },
	    "window with two sprites");
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

} // namespace ElementPixelsTest
