// The 2D draw list on the recording device: items in priority order (the last inserted of equal priorities
// first), the frame's copy drawn in batches (one draw per run of sprites with one texture and one set of states),
// clip windows as scissor rectangles, hidden and transparent items skipped, and a full per-frame buffer that
// refuses clones instead of writing past its end. Each sprite's texture names it: the order of the texture
// bindings is the order of the draw.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "gel/scripting/vm/script_system.h"
#include "host/graphics_device.h"
#include "render/core/effect_pass_state.h"
#include "render/core/frame_controller.h"
#include "render/core/material_library.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"
#include "render/platform/texture_record.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace Draw2DTests
{

using Host::DeviceCall;
using TestSupport::NoFiles;
using namespace RenderTestSupport;
using namespace VynXenon;

// The render core over the recording device, the built-in shaders over our material library, node lists for the
// 2D buffer and the list; the screen is 640 x 480.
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
	~Rig()
	{
		sprites.clear();
		for (sTexture& texture : textures)
			made.device.Release(texture.texture);
	}

	// A texture record of a new 4 x 4 texture.
	const sTexture* Texture()
	{
		sTexture& record = textures.emplace_back();
		Host::TextureDesc desc;
		desc.width = desc.height = 4;
		record.texture = made.device.CreateTexture(desc);
		record.storedWidth = record.width = 4;
		record.storedHeight = record.height = 4;
		return &record;
	}

	// A shown sprite of that priority and texture.
	sSprite& Sprite(float priority, const sTexture* texture)
	{
		sSprite& sprite = *sprites.emplace_back(std::make_unique<sSprite>(list, priority));
		sprite.texture = texture;
		sprite.width = sprite.height = 4;
		sprite.x = sprite.y = 10.0f;
		sprite.SetHidden(false);
		return sprite;
	}

	void Frame()
	{
		list.BuildFrame();
		made.device.ClearEvents();
		made.device.BeginScene();
		list.DrawFrame();
		made.device.EndScene();
		// The device took every call.
		for (const std::string& line : made.messages.lines)
			ADD_FAILURE() << line;
		made.messages.lines.clear();
	}

	// The stage-0 textures bound while the frame was drawn, as indices into `textures` (-1 for none).
	std::vector<int> BoundTextures() const
	{
		std::vector<int> bound;
		for (const Host::DeviceEvent& event : made.device.GetEvents(DeviceCall::SetTexture))
		{
			if (event.words[0] != 0 || event.words[1] == 0)
				continue;
			for (size_t i = 0; i < textures.size(); ++i)
			{
				if (textures[i].texture.value == event.words[1])
					bound.push_back(static_cast<int>(i));
			}
		}
		return bound;
	}

	// Vertex count of each draw.
	std::vector<uint32_t> DrawnVertices() const
	{
		std::vector<uint32_t> counts;
		for (const Host::DeviceEvent& event : made.device.GetEvents(DeviceCall::DrawIndexedUP))
			counts.push_back(event.words[1]);
		return counts;
	}

	Vyn::CNodeListManager nodeLists;
	CDraw2DList list;
	std::deque<sTexture> textures;
	std::vector<std::unique_ptr<sSprite>> sprites;
};

std::vector<float> Priorities(const CDraw2DList& list)
{
	std::vector<float> priorities;
	for (const SDraw2D* item = list.GetHead(); item != nullptr; item = item->next)
		priorities.push_back(item->priority);
	return priorities;
}

// Priorities 1, 2, 2 inserted in that order draw as 1, the second 2, then the first 2; a priority change moves
// the item among the others; changing a hidden item's priority lists nothing, and showing it lists it where its
// priority puts it; an unchanged state or priority changes nothing.
TEST(Draw2DList, ItemsDrawByPriorityTheLastOfEqualsFirst)
{
	Rig rig;
	const sTexture* a = rig.Texture();
	const sTexture* b = rig.Texture();
	const sTexture* c = rig.Texture();
	sSprite& one = rig.Sprite(1.0f, a);
	sSprite& firstTwo = rig.Sprite(2.0f, b);
	rig.Sprite(2.0f, c);
	rig.Frame();
	EXPECT_EQ(rig.BoundTextures(), (std::vector<int>{0, 2, 1}));

	one.SetPriority(3.0f);
	rig.Frame();
	EXPECT_EQ(rig.BoundTextures(), (std::vector<int>{2, 1, 0}));

	firstTwo.SetHidden(true);
	firstTwo.SetHidden(true);
	firstTwo.SetPriority(0.5f);
	EXPECT_EQ(Priorities(rig.list), (std::vector<float>{2.0f, 3.0f}));
	EXPECT_EQ(rig.list.GetCount(), 2u);
	firstTwo.SetHidden(false);
	firstTwo.SetHidden(false);
	EXPECT_EQ(Priorities(rig.list), (std::vector<float>{0.5f, 2.0f, 3.0f}));
	EXPECT_EQ(rig.list.GetCount(), 3u);
	one.SetPriority(3.0f);
	rig.Frame();
	EXPECT_EQ(rig.BoundTextures(), (std::vector<int>{1, 2, 0}));

	// A destroyed item leaves the list.
	rig.sprites.erase(rig.sprites.begin() + 1);
	EXPECT_EQ(Priorities(rig.list), (std::vector<float>{2.0f, 3.0f}));
}

// Runs of sprites with one texture and states go to the device as one draw of two triangles per quad; a change
// of texture, blend mode, texture presence or depth ends the run.
TEST(Draw2DList, ConsecutiveSpritesWithOneTextureAndStateDrawOnce)
{
	struct Case
	{
		const char* name;
		std::vector<int> textures; // per sprite in draw order: index of the texture, -1 none
		std::vector<int> blends;   // per sprite (empty: all "blend")
		std::vector<float> depths; // per sprite (empty: all 0)
		std::vector<uint32_t> draws;
	};
	const Case cases[] = {
	    {"one texture", {0, 0, 0}, {}, {}, {12}},
	    {"a texture change splits", {0, 0, 1, 0}, {}, {}, {8, 4, 4}},
	    {"untextured runs", {-1, -1, 0}, {}, {}, {8, 4}},
	    {"a blend change splits", {0, 0, 0}, {3, 1, 1}, {}, {4, 8}},
	    {"a depth change splits", {0, 0, 0}, {}, {0.0f, 0.5f, 0.5f}, {4, 8}},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		Rig rig;
		const sTexture* textures[] = {rig.Texture(), rig.Texture()};
		for (size_t i = 0; i < test.textures.size(); ++i)
		{
			// Rising priorities: the draw order is the case's order.
			sSprite& sprite =
			    rig.Sprite(static_cast<float>(i), test.textures[i] < 0 ? nullptr : textures[test.textures[i]]);
			if (!test.blends.empty())
				sprite.blend = test.blends[i];
			if (!test.depths.empty())
				sprite.SetDepth(test.depths[i]);
		}
		rig.Frame();
		EXPECT_EQ(rig.DrawnVertices(), test.draws);
		EXPECT_EQ(rig.list.GetStats().drawCalls, test.draws.size());
		EXPECT_EQ(rig.list.GetStats().items, test.textures.size());
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents(DeviceCall::DrawIndexedUP))
		{
			EXPECT_EQ(event.words[0], static_cast<uint32_t>(Host::PrimitiveType::TriangleList));
			EXPECT_EQ(event.words[2], event.words[1] / 2);
			EXPECT_EQ(event.words[3], sizeof(SVertex2D));
		}
	}
}

// More quads than a batch holds are drawn in full batches and the rest.
TEST(Draw2DList, AFullBatchGoesToTheDeviceAndTheRestFollows)
{
	Rig rig;
	const sTexture* texture = rig.Texture();
	for (uint32_t i = 0; i < kBatchQuads + 3; ++i)
		rig.Sprite(1.0f, texture);
	rig.Frame();
	EXPECT_EQ(rig.DrawnVertices(), (std::vector<uint32_t>{kBatchQuads * 4, 12}));
}

// A clip window becomes the scissor rectangle in pixels (through the screen scale): none for no window or a window
// that is the whole screen, one pixel for a window that starts beyond the screen. Sprites clipped alike share a
// draw; scissor testing is off after the list.
TEST(Draw2DList, ClipWindowsBecomeScissorRectangles)
{
	struct Case
	{
		const char* name;
		bool hasWindow;
		Vyn::CWindow2D window;
		bool scissor;
		Host::Rect rect;
	};
	const Case cases[] = {
	    {"no window", false, {}, false, {}},
	    {"the whole screen", true, {0, 0, 640, 480}, false, {}},
	    {"beyond the screen's width", true, {641, 0, 10, 10}, true, {0, 0, 1, 1}},
	    {"beyond the screen's height", true, {0, 481, 10, 10}, true, {0, 0, 1, 1}},
	    {"inside, scaled", true, {10, 20, 100, 50}, true, {25, 20, 225, 70}},
	    {"reaching past the integer range",
	     true,
	     {600, 400, INT32_MAX, INT32_MAX},
	     true,
	     {1205, 400, INT32_MAX, INT32_MAX}},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		Rig rig;
		rig.values.SetScreenScale(2.0f, 1.0f, 5.0f, 0.0f);
		const sTexture* texture = rig.Texture();
		for (int i = 0; i < 2; ++i)
			rig.Sprite(1.0f, texture).window = test.hasWindow ? &test.window : nullptr;
		rig.Frame();
		EXPECT_EQ(rig.DrawnVertices(), std::vector<uint32_t>{8});
		bool enabled = false;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents(DeviceCall::SetRenderState))
		{
			if (event.words[0] == Host::kRsScissorTestEnable && event.words[1] == 1)
				enabled = true;
		}
		EXPECT_EQ(enabled, test.scissor);
		if (test.scissor)
		{
			const Host::Rect got = rig.made.device.GetScissorRect();
			EXPECT_EQ(got.left, test.rect.left);
			EXPECT_EQ(got.top, test.rect.top);
			EXPECT_EQ(got.right, test.rect.right);
			EXPECT_EQ(got.bottom, test.rect.bottom);
		}
		EXPECT_EQ(rig.made.device.GetRenderState(Host::kRsScissorTestEnable), 0u);
	}
}

// Two windows in a row: each sprite is drawn under its own rectangle, so they do not share a draw.
TEST(Draw2DList, DifferentWindowsDrawApart)
{
	Rig rig;
	const sTexture* texture = rig.Texture();
	const Vyn::CWindow2D left{0, 0, 100, 100};
	const Vyn::CWindow2D right{100, 0, 100, 100};
	rig.Sprite(1.0f, texture).window = &left;
	rig.Sprite(2.0f, texture).window = &right;
	rig.Frame();
	EXPECT_EQ(rig.DrawnVertices(), (std::vector<uint32_t>{4, 4}));
	const std::vector<Host::DeviceEvent> rects = rig.made.device.GetEvents(DeviceCall::SetScissorRect);
	ASSERT_EQ(rects.size(), 2u);
	EXPECT_EQ(rects[0].words[2], 100u);
	EXPECT_EQ(rects[1].words[0], 100u);
}

// A transparent sprite (alpha 0 under a blend) is not copied but keeps its place in the list; a hidden one is not
// listed at all; a frame without a build draws nothing.
TEST(Draw2DList, HiddenAndTransparentItemsAreSkipped)
{
	Rig rig;
	const sTexture* a = rig.Texture();
	const sTexture* b = rig.Texture();
	const sTexture* c = rig.Texture();
	rig.Sprite(1.0f, a).transparent = 1;
	rig.Sprite(2.0f, b);
	rig.Sprite(3.0f, c).SetHidden(true);
	rig.Frame();
	EXPECT_EQ(rig.BoundTextures(), std::vector<int>{1});
	EXPECT_EQ(rig.list.GetStats().items, 1u);
	EXPECT_EQ(Priorities(rig.list), (std::vector<float>{1.0f, 2.0f}));

	rig.made.device.ClearEvents();
	rig.list.DrawFrame();
	EXPECT_TRUE(rig.made.device.GetEvents(DeviceCall::DrawIndexedUP).empty());
}

// The scripts' 2D drawing switch off: the frame's copy goes undrawn; back on, the next frame draws.
TEST(Draw2DList, TheTwoDimensionalSwitchOffDrawsNothing)
{
	Rig rig;
	rig.Sprite(1.0f, rig.Texture());
	bool& draw2d = Script::CScriptSystem::Current().LibraryRecords().diagnostics.draw2d;
	draw2d = false;
	rig.Frame();
	draw2d = true;
	EXPECT_TRUE(rig.made.device.GetEvents(DeviceCall::DrawIndexedUP).empty());
	EXPECT_EQ(rig.list.GetStats().items, 0u);
	rig.Frame();
	EXPECT_EQ(rig.made.device.GetEvents(DeviceCall::DrawIndexedUP).size(), 1u);
}

// More sprites than the per-frame 2D buffer holds: the clones that do not fit are refused and counted, the rest
// are drawn, and the next frame starts again.
TEST(Draw2DList, AFullFrameBufferRefusesFurtherItemsAndCountsThem)
{
	Rig rig;
	const sTexture* texture = rig.Texture();
	constexpr uint32_t kSprites = 6000;
	for (uint32_t i = 0; i < kSprites; ++i)
		rig.Sprite(1.0f, texture);
	rig.Frame();
	const SDraw2DStats stats = rig.list.GetStats();
	EXPECT_GT(stats.refusedClones, 0u);
	EXPECT_EQ(stats.items + stats.refusedClones, kSprites);
	uint32_t drawn = 0;
	for (const uint32_t vertices : rig.DrawnVertices())
		drawn += vertices / 4;
	EXPECT_EQ(drawn, stats.items);
}

// A masked sprite after a mask source draws with both textures and a second pair of coordinates; without a mask
// source it draws as a plain textured sprite.
TEST(Draw2DList, MaskedSpritesDrawAgainstTheCurrentMask)
{
	for (const bool withSource : {true, false})
	{
		SCOPED_TRACE(withSource ? "after a mask source" : "no mask source");
		Rig rig;
		const sTexture* maskTexture = rig.Texture();
		const sTexture* own = rig.Texture();
		if (withSource)
			rig.Sprite(1.0f, maskTexture).SetMaskMode(0);
		rig.Sprite(2.0f, own).SetMaskMode(1);
		rig.Frame();
		const std::vector<Host::DeviceEvent> draws = rig.made.device.GetEvents(DeviceCall::DrawIndexedUP);
		ASSERT_FALSE(draws.empty());
		EXPECT_EQ(draws.back().words[3], withSource ? sizeof(SVertex2DMasked) : sizeof(SVertex2D));
		EXPECT_EQ(rig.made.device.GetVertexDeclaration(), rig.builtins.GetBuiltinDeclaration(withSource ? 2 : 1));
	}
}

// The blend modes' codes: the named modes, an alpha-only variant and a value outside the table (mode 0's code).
TEST(Draw2DList, BlendModesPackTheirFactors)
{
	using namespace Host;
	using Vyn::PackBlendHalf;
	using Vyn::PackBlendMode;
	struct Case
	{
		int32_t mode;
		uint32_t colour;
		uint32_t alpha;
	};
	const uint32_t oneZero = PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendZero);
	const Case cases[] = {
	    {0, oneZero, oneZero},
	    {3, PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha),
	     PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha)},
	    {2, PackBlendHalf(kBlendOpRevSubtract, kBlendSrcAlpha, kBlendOne),
	     PackBlendHalf(kBlendOpRevSubtract, kBlendSrcAlpha, kBlendOne)},
	    {9, PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendInvSrcAlpha), oneZero},
	    {11, PackBlendHalf(kBlendOpRevSubtract, kBlendInvDestColor, kBlendOne), oneZero},
	    {13, oneZero, oneZero},
	    {-1, oneZero, oneZero},
	};
	for (const Case& test : cases)
		EXPECT_EQ(Blend2DCode(test.mode), PackBlendMode(test.colour, test.alpha)) << test.mode;
}

// The 2D list and the material binding pack the thirteen blend modes each in their own form: both name the same
// operation and factors, colour and alpha, for every mode.
TEST(Draw2DList, BlendModesAgreeWithTheMaterialBinding)
{
	struct SHalf
	{
		uint32_t operation, source, destination;
		bool operator==(const SHalf&) const = default;
	};
	for (uint32_t mode = 0; mode < Vyn::kBlendModeCount; ++mode)
	{
		SCOPED_TRACE(mode);
		const uint32_t code = Blend2DCode(static_cast<int32_t>(mode));
		const auto packed = [](uint32_t half) { return SHalf{half >> 8 & 0xF, half >> 4 & 0xF, half & 0xF}; };
		const uint32_t word = Vyn::BlendModeWord(mode);
		const auto binding = [](uint32_t half) { return SHalf{half >> 5 & 0x7, half & 0x1F, half >> 8 & 0xFF}; };
		EXPECT_TRUE(packed(code >> 16) == binding(word & 0xFFFF)) << "colour";
		EXPECT_TRUE(packed(code & 0xFFFF) == binding(word >> 16)) << "alpha";
	}
}

// A sprite with an effect material draws on its own (a fan of two triangles from memory, the material's effect
// bound, culling off) between the batches of the sprites around it; without a binder it is not drawn and the
// sprites around it still are.
TEST(Draw2DList, ASpriteWithAMaterialDrawsOnItsOwn)
{
	for (const bool withBinder : {true, false})
	{
		SCOPED_TRACE(withBinder ? "with a binder" : "without a binder");
		Rig rig;
		CTextureSetPool textureSets;
		Vyn::CMaterialBinder binder(rig.passes, textureSets);
		CDraw2DList list({.core = rig.core,
		                  .values = rig.values,
		                  .builtins = rig.builtins,
		                  .nodeLists = rig.nodeLists,
		                  .binder = withBinder ? &binder : nullptr});
		Vyn::CLibraryEffects effects(rig.library);
		std::minstd_rand keys;
		sMaterial material;
		material.InitBuilt(effects, keys);
		const sTexture* texture = rig.Texture();
		std::vector<std::unique_ptr<sSprite>> sprites;
		for (int i = 0; i < 3; ++i)
		{
			auto& sprite = *sprites.emplace_back(std::make_unique<sSprite>(list, static_cast<float>(i)));
			sprite.texture = texture;
			sprite.width = sprite.height = 4;
			sprite.material = i == 1 ? &material : nullptr;
			sprite.SetHidden(false);
		}
		list.BuildFrame();
		rig.made.device.ClearEvents();
		rig.made.device.BeginScene();
		list.DrawFrame();
		rig.made.device.EndScene();
		std::vector<std::string> draws;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents())
		{
			if (event.call == DeviceCall::DrawIndexedUP || event.call == DeviceCall::DrawUP)
				draws.push_back(Host::DescribeEvent(event));
		}
		const std::string batch = "DrawIndexedUP 4 4 2 28";
		EXPECT_EQ(draws, withBinder ? (std::vector<std::string>{batch, "DrawUP 6 2 28", batch})
		                            : (std::vector<std::string>{batch, batch}));
		EXPECT_TRUE(rig.made.messages.lines.empty());
		EXPECT_EQ(rig.made.device.GetRenderState(Host::kRsScissorTestEnable), 0u);
		sprites.clear();
	}
}

// Two sprites of one material in a row: the first one's draw puts alpha reference and addressing back behind the
// binder, so the second binds the material whole again (its alpha reference is set for each).
TEST(Draw2DList, ConsecutiveSpritesOfOneMaterialEachBindIt)
{
	Rig rig;
	CTextureSetPool textureSets;
	Vyn::CMaterialBinder binder(rig.passes, textureSets);
	CDraw2DList list({.core = rig.core,
	                  .values = rig.values,
	                  .builtins = rig.builtins,
	                  .nodeLists = rig.nodeLists,
	                  .binder = &binder});
	Vyn::CLibraryEffects effects(rig.library);
	std::minstd_rand keys;
	sMaterial material;
	material.InitBuilt(effects, keys);
	material.alphaRef = 77;
	std::vector<std::unique_ptr<sSprite>> sprites;
	for (int i = 0; i < 2; ++i)
	{
		auto& sprite = *sprites.emplace_back(std::make_unique<sSprite>(list, static_cast<float>(i)));
		sprite.width = sprite.height = 4;
		sprite.material = &material;
		sprite.SetHidden(false);
	}
	list.BuildFrame();
	rig.made.device.ClearEvents();
	rig.made.device.BeginScene();
	list.DrawFrame();
	rig.made.device.EndScene();
	int alphaRefs = 0;
	for (const Host::DeviceEvent& event : rig.made.device.GetEvents(DeviceCall::SetRenderState))
	{
		if (event.words[0] == Host::kRsAlphaRef && event.words[1] == 77)
			++alphaRefs;
	}
	EXPECT_EQ(alphaRefs, 2);
	sprites.clear();
}

// A sprite of the highway mode (with its material) draws the highway's strip over its rectangle from the ring
// buffer: one triangle strip of 8 columns of 4 vertices per row, vertex constant c16 holding its depth.
TEST(Draw2DList, AHighwaySpriteDrawsTheStripOverItsRectangle)
{
	Rig rig;
	CTextureSetPool textureSets;
	Vyn::CMaterialBinder binder(rig.passes, textureSets);
	CDraw2DList list({.core = rig.core,
	                  .values = rig.values,
	                  .builtins = rig.builtins,
	                  .nodeLists = rig.nodeLists,
	                  .binder = &binder});
	const std::vector<float> widths = {0.0f, 0.0f, 0.0f};
	const std::vector<float> positions = {0.0f, 100.0f, 200.0f};
	std::string error;
	ASSERT_TRUE(list.GetHighway().BuildRowHeightTables({.rowCount = 2, .widths = widths, .positions = positions},
	                                                   rig.values.GetScreenHeight(), error));
	list.GetHighway().CreateHighwayBuffer();
	Vyn::CLibraryEffects effects(rig.library);
	std::minstd_rand keys;
	sMaterial material;
	material.InitBuilt(effects, keys);
	{
		sSprite sprite(list, 1.0f);
		sprite.material = &material;
		sprite.drawMode = kSpriteHighwayStrip;
		sprite.width = sprite.height = 64;
		sprite.SetDepth(0.25f);
		sprite.SetHidden(false);
		list.BuildFrame();
		rig.made.device.ClearEvents();
		rig.made.device.BeginScene();
		list.DrawFrame();
		rig.made.device.EndScene();
	}
	const std::vector<Host::DeviceEvent> draws = rig.made.device.GetEvents(DeviceCall::Draw);
	ASSERT_EQ(draws.size(), 1u) << (rig.made.messages.lines.empty() ? "" : rig.made.messages.lines[0]);
	EXPECT_EQ(draws[0].words[0], static_cast<uint32_t>(Host::PrimitiveType::TriangleStrip));
	EXPECT_EQ(draws[0].words[2], 2 * kHighwayColumns * 4 - 2);
	float constant[4] = {};
	rig.made.device.GetVertexShaderConstantF(16, constant);
	EXPECT_FLOAT_EQ(constant[0], 0.25f);
	EXPECT_EQ(list.GetStats().drawCalls, 1u);
}

// Script globals of fixed values: the highway's step and the two material widths.
struct StripGlobals final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t) override { return 0; }
	float GetFloat(uint32_t) override { return 2.0f; }
	std::string GetString(uint32_t) override { return ""; }
};

// A highway material whose step and width parameters span two registers each: the draw reads the step and writes
// the widths one register at a time, so the material refuses all three (nothing is read or written past the
// draw's one-register values, and the block keeps its values) and the strip still draws.
TEST(Draw2DList, AMaterialsWiderParametersAreRefusedByTheDraw)
{
	Rig rig;
	CTextureSetPool textureSets;
	Vyn::CMaterialBinder binder(rig.passes, textureSets);
	StripGlobals globals;
	CDraw2DList list({.core = rig.core,
	                  .values = rig.values,
	                  .builtins = rig.builtins,
	                  .nodeLists = rig.nodeLists,
	                  .binder = &binder,
	                  .globals = &globals});
	const std::vector<float> widths = {0.0f, 0.0f, 0.0f};
	const std::vector<float> positions = {0.0f, 100.0f, 200.0f};
	std::string error;
	ASSERT_TRUE(list.GetHighway().BuildRowHeightTables({.rowCount = 2, .widths = widths, .positions = positions},
	                                                   rig.values.GetScreenHeight(), error));
	list.GetHighway().CreateHighwayBuffer();
	// The two widths' checksums, as the 2D material draw names them.
	const uint32_t wideParams[] = {kHighwayVStepParam, 0xaa7bb7bb, 0xd40f8291};
	std::vector<Vyn::sShaderParam> params;
	for (uint32_t i = 0; i < 3; ++i)
	{
		Vyn::sShaderParam& param = params.emplace_back();
		param.nameChecksum = wideParams[i];
		param.shaderFlags = kParamConstantBlock1;
		param.firstRegister = 2 * i;
		param.registerCount = 2;
	}
	MaterialFakes::FakeEffect effect("Strip", "Default", params);
	std::vector<float> block(24, 7.0f);
	sMaterial material;
	material.SetEffect(&effect.effect);
	material.technique = 0;
	material.constants1 = block.data();
	material.constantRegisters1 = 6;
	{
		sSprite sprite(list, 1.0f);
		sprite.material = &material;
		sprite.drawMode = kSpriteHighwayStrip;
		sprite.width = sprite.height = 64;
		sprite.SetHidden(false);
		list.BuildFrame();
		rig.made.device.BeginScene();
		list.DrawFrame();
		rig.made.device.EndScene();
	}
	EXPECT_EQ(block, std::vector<float>(24, 7.0f));
	EXPECT_EQ(list.GetStats().drawCalls, 1u);
}

// The frame's side: node lists whose draw of a submitted build's 3D lists is a clear.
struct PointLists final : Vyn::INodeLists
{
	explicit PointLists(Host::IGraphicsDevice& device) : device(device) {}
	void BeginBuild() override {}
	void Submit() override { submitted = true; }
	bool TakeSubmitted() override
	{
		const bool took = submitted;
		submitted = false;
		return took;
	}
	void Render() override { device.Clear(Host::kClearTarget, 0, 1.0f, 0); }
	void ClearSubmitted() override { submitted = false; }
	Host::IGraphicsDevice& device;
	bool submitted = false;
};

struct NoWorld final : Vyn::IWorldBuild
{
	void BuildViewports(const Vyn::SFrameSwitches&) override {}
};

struct NoGlobals final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t) override { return 0; }
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return ""; }
};

// Through the frame controller with the loading screen lowered: the build copies the list, the draw half draws it
// after the 3D lists and inside the scene; a draw half without a new build draws neither, and the copy of a build
// whose lists were not drawn is not drawn later.
TEST(Draw2DList, TheFrameDrawsTheListAfterTheThreeDimensionalLists)
{
	Rig rig;
	PointLists lists(rig.made.device);
	NoWorld world;
	TestSupport::NoFramePlatform platform;
	Vyn::CNullLoadingScreen loadingScreen;
	Vyn::CNullWorldBounds worldBounds;
	TestSupport::NoFrameTextures textures;
	NoGlobals globals;
	TestSupport::NoFrameConstants frameConstants;
	TestSupport::NoScreenCapture capture;
	Vyn::CFrameController frames({.core = rig.core,
	                              .platform = platform,
	                              .nodeLists = lists,
	                              .world = world,
	                              .loadingScreen = loadingScreen,
	                              .worldBounds = worldBounds,
	                              .textures = textures,
	                              .effects = rig.noEffects,
	                              .globals = globals,
	                              .frameConstants = frameConstants,
	                              .capture = capture,
	                              .list2D = &rig.list});
	frames.Init();
	frames.PlatformStart();
	frames.SetLoadingScreenUp(false);
	rig.Sprite(1.0f, rig.Texture());
	const auto build = [&]
	{
		frames.BeginBuild();
		frames.RenderWorld();
		frames.Submit();
	};
	// The draw calls of one draw half, in order.
	const auto draw = [&]
	{
		rig.made.device.ClearEvents();
		frames.BeginFrame();
		frames.RenderFrame();
		frames.EndFrame();
		std::vector<DeviceCall> calls;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents())
		{
			if (event.call == DeviceCall::Clear || event.call == DeviceCall::DrawIndexedUP ||
			    event.call == DeviceCall::BeginScene || event.call == DeviceCall::EndScene)
				calls.push_back(event.call);
		}
		return calls;
	};

	build();
	EXPECT_EQ(draw(), (std::vector<DeviceCall>{DeviceCall::BeginScene, DeviceCall::Clear, DeviceCall::DrawIndexedUP,
	                                           DeviceCall::EndScene}));
	EXPECT_TRUE(draw().empty());

	// Lists dropped between the build and the draw: the copy goes with them.
	build();
	lists.ClearSubmitted();
	EXPECT_TRUE(draw().empty());
	EXPECT_TRUE(draw().empty());
}

} // namespace Draw2DTests
