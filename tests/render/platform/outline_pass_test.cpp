// The toon outlines and the screen quads on the recording device with our material library: the states and constants
// of each outline step, the colour slots a drawn mesh takes, the blend the selector chooses, the outline fill, the
// node lists' outline steps around an outlined mesh, and the quads' depth states and cells.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prim_rig.h"
#include "render/core/camera.h"
#include "render/core/engine_display.h"
#include "render/core/node_list.h"
#include "render/platform/outline_pass.h"
#include "render/platform/screen_quads.h"

namespace OutlinePassTests
{

using Host::DeviceCall;

struct Rig : PrimRig::Rig
{
	Rig()
	    : quads(core),
	      outlines({.core = core, .binder = binder, .builtins = builtins, .quads = quads, .values = values})
	{
		made.device.BeginScene();
	}
	uint32_t State(uint32_t state) const { return core.GetShadow().renderStates[state]; }
	std::vector<float> VertexConstant(uint32_t shader, const char* name)
	{
		const VynXenon::BuiltinParamHandle handle = builtins.SetBuiltinShaderParam(shader, name);
		EXPECT_NE(handle[1], 0) << name;
		std::vector<float> value(4);
		made.device.GetVertexShaderConstantF(handle[0], value);
		return value;
	}
	std::vector<float> OverrideColour()
	{
		const VynXenon::BuiltinParamHandle handle =
		    builtins.SetBuiltinShaderParam(Gfx::kOutlineShaderShellColour, "m_overrideColor");
		EXPECT_NE(handle[1], 0);
		std::vector<float> value(4);
		made.device.GetPixelShaderConstantF(handle[0], value);
		return value;
	}

	Vyn::SEngineDisplayState values;
	Gfx::CScreenQuads quads;
	Gfx::COutlinePass outlines;
};

TEST(OutlinePass, EachStepSetsItsStatesAndConstants)
{
	struct SCase
	{
		uint32_t mode;
		uint32_t stencilEnable;
		uint32_t stencilFunc;
		uint32_t stencilRef;
		uint32_t depthWrite;
		uint32_t depthBias;
		uint32_t colourWrites; // 99: left as it was
	};
	const uint32_t bias = Gfx::kOutlineDepthBiasBits;
	const SCase cases[] = {
	    {0, 1, Host::kCmpAlways, 255, 0, 0, 0},    {1, 1, Host::kCmpAlways, 128, 0, bias, 0},
	    {3, 1, Host::kCmpAlways, 240, 0, bias, 0}, {4, 1, Host::kCmpNotEqual, 240, 0, 0, 15},
	    {2, 0, Host::kCmpNotEqual, 0, 1, 0, 99},
	};
	Rig rig;
	rig.values.outlineParams = {0.5f, 1.5f, 2.0f, 0.25f, 30.0f, 1.0f};
	for (const SCase& c : cases)
	{
		// Every step starts from states it must change.
		rig.core.SetRenderState(Host::kRsColorWriteEnable, 7u);
		rig.core.SetRenderState(Host::kRsStencilFunc, Host::kCmpNotEqual);
		rig.core.SetRenderState(Host::kRsDepthBias, 0u);
		rig.outlines.SetOutlineMode(c.mode);
		EXPECT_EQ(rig.outlines.GetOutlineMode(), c.mode);
		EXPECT_EQ(rig.State(Host::kRsStencilEnable), c.stencilEnable) << c.mode;
		EXPECT_EQ(rig.State(Host::kRsStencilFunc), c.stencilFunc) << c.mode;
		EXPECT_EQ(rig.State(Host::kRsStencilRef), c.stencilRef) << c.mode;
		EXPECT_EQ(rig.State(Host::kRsZWriteEnable), c.depthWrite) << c.mode;
		EXPECT_EQ(rig.State(Host::kRsDepthBias), c.depthBias) << c.mode;
		EXPECT_EQ(rig.State(Host::kRsColorWriteEnable), c.colourWrites == 99 ? 7u : c.colourWrites) << c.mode;
		const uint32_t pass = c.stencilEnable != 0 ? uint32_t(Host::kStencilReplace) : uint32_t(Host::kStencilKeep);
		EXPECT_EQ(rig.State(Host::kRsStencilPass), pass) << c.mode;
	}
	// The restoring step opens the masks again.
	EXPECT_EQ(rig.State(Host::kRsStencilMask), 0xFFFFFFFFu);
	EXPECT_EQ(rig.State(Host::kRsStencilWriteMask), 0xFFFFFFFFu);

	const std::vector<float> shell = {0.5f, 1.5f, 2.0f, 0.25f};
	const std::vector<float> inner = {30.0f, 1.0f, 0.0f, 0.0f};
	rig.outlines.SetOutlineMode(0);
	EXPECT_EQ(rig.VertexConstant(Gfx::kOutlineShaderShell, "m_outlineConstants"), shell);
	rig.outlines.SetOutlineMode(3);
	EXPECT_EQ(rig.VertexConstant(Gfx::kOutlineShaderInline, "m_inlineConstants"), inner);
	rig.values.outlineParams[0] = 0.75f;
	rig.outlines.SetOutlineMode(4);
	EXPECT_EQ(rig.VertexConstant(Gfx::kOutlineShaderShellColour, "m_outlineConstants"),
	          (std::vector<float>{0.75f, 1.5f, 2.0f, 0.25f}));
}

// Exactly 1 alpha-blends; anything else adds, in the outline step and the fill alike.
TEST(OutlinePass, TheBlendSelectorChoosesAlphaOrAdded)
{
	struct SCase
	{
		float selector;
		uint32_t destination;
	};
	const SCase cases[] = {{1.0f, Host::kBlendInvSrcAlpha}, {0.99f, Host::kBlendOne}, {0.0f, Host::kBlendOne}};
	for (const SCase& c : cases)
	{
		Rig rig;
		rig.values.outlineParams[5] = c.selector;
		rig.outlines.SetOutlineMode(4);
		EXPECT_EQ(rig.State(Host::kRsSrcBlend), uint32_t(Host::kBlendSrcAlpha)) << c.selector;
		EXPECT_EQ(rig.State(Host::kRsDestBlend), c.destination) << c.selector;
		rig.outlines.SetOutlineMode(2);
		rig.core.SetRenderState(Host::kRsDestBlend, Host::kBlendZero);
		rig.outlines.FillOutlineStencil();
		EXPECT_EQ(rig.State(Host::kRsDestBlend), c.destination) << c.selector;
	}
}

// A drawn mesh's colour slot chooses its stencil bit in every step and its colour in the outline step; a slot past
// the four changes nothing.
TEST(OutlinePass, AMeshsSlotChoosesItsStencilBitAndColour)
{
	Rig rig;
	rig.outlines.SetOutlineMode(4);
	for (uint32_t slot = 0; slot < Vyn::kOutlineSlotCount; ++slot)
	{
		rig.outlines.SetOutlineColourIndex(slot);
		EXPECT_EQ(rig.State(Host::kRsStencilMask), 16u << slot);
		EXPECT_EQ(rig.State(Host::kRsStencilWriteMask), 16u << slot);
		const Vyn::OutlineColour& colour = rig.values.outlineSlots[slot];
		EXPECT_EQ(rig.OverrideColour(), std::vector<float>(colour.begin(), colour.end())) << slot;
	}
	rig.made.device.ClearEvents();
	rig.outlines.SetOutlineColourIndex(Vyn::kOutlineSlotCount);
	EXPECT_TRUE(rig.made.device.GetEvents().empty());

	// In the marking step the slot sets the masks only: the colour stays the last one sent.
	rig.outlines.SetOutlineMode(3);
	rig.values.outlineSlots[1] = {0.5f, 0.5f, 0.5f, 0.5f};
	rig.outlines.SetOutlineColourIndex(1);
	EXPECT_EQ(rig.State(Host::kRsStencilWriteMask), 32u);
	const Vyn::OutlineColour& last = rig.values.outlineSlots[3];
	EXPECT_EQ(rig.OverrideColour(), std::vector<float>(last.begin(), last.end()));
}

TEST(OutlinePass, TheFillDrawsWhereTheStencilIs255AndPutsTheStatesBack)
{
	Rig rig;
	rig.made.device.ClearEvents();
	rig.outlines.FillOutlineStencil();
	const std::vector<Host::DeviceEvent> draws = rig.made.device.GetEvents(DeviceCall::DrawUP);
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0].words[0], uint32_t(Host::PrimitiveType::TriangleStrip));
	EXPECT_EQ(draws[0].words[1], 2u);
	EXPECT_EQ(draws[0].words[2], 20u);
	bool equal255 = false;
	for (const Host::DeviceEvent& event : rig.made.device.GetEvents(DeviceCall::SetRenderState))
		equal255 |= event.words[0] == Host::kRsStencilFunc && event.words[1] == Host::kCmpEqual;
	EXPECT_TRUE(equal255);
	EXPECT_EQ(rig.State(Host::kRsStencilRef), 255u);
	EXPECT_EQ(rig.State(Host::kRsStencilEnable), 0u);
	EXPECT_EQ(rig.State(Host::kRsZFunc), uint32_t(Host::kCmpLessEqual));
	EXPECT_EQ(rig.State(Host::kRsCullMode), uint32_t(Host::kCullCw));
}

struct Material final : Vyn::IListMaterial
{
	float GetLayer() const override { return 0.0f; }
	uint8_t GetSortPriority() const override { return 0; }
	uint8_t GetSortByte() const override { return 0; }
	uint32_t GetFlags() const override { return 0; }
	bool IsTranslucent() const override { return false; }
	bool AcceptsPass(uint32_t) const override { return true; }
};

struct Mesh final : Vyn::IListMesh
{
	uint32_t GetFlags() const override { return 0; }
	Mth::Vector GetCentre() const override { return {0.0f, 0.0f, -10.0f, 1.0f}; }
	uint8_t GetOutlineColour() const override { return outline; }
	void Draw(Vyn::IListMaterial&, uint32_t) override { ++draws; }
	uint8_t outline = Vyn::kNoOutline;
	int draws = 0;
};

struct Viewport final : Vyn::IListViewport
{
	Viewport()
	{
		camera.SetNearClip(1.0f);
		camera.SetFarClip(100.0f);
	}
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return 0; }
	bool HasScene() const override { return true; }
	void BeginDraw(Gfx::Camera&) override {}
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override {}
	mutable Gfx::Camera camera{Gfx::SScreenAngles{}};
};

// The node lists with the outline pass: a frame with an outlined mesh sends the marking and outline steps (the
// stencil reference 240, the slot's bit) to the device, and one without sends no stencil state at all.
TEST(OutlinePass, TheListsSendTheStepsOnlyForOutlinedMeshes)
{
	for (const bool outlined : {true, false})
	{
		Rig rig;
		Vyn::CNodeListManager lists(rig.core, {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16},
		                            &rig.outlines);
		Viewport viewport;
		Material material;
		Mesh mesh;
		mesh.outline = outlined ? 1 : Vyn::kNoOutline;
		ASSERT_TRUE(lists.BeginViewport(viewport));
		lists.AddMesh(mesh, material);
		lists.Submit();
		rig.made.device.ClearEvents();
		ASSERT_TRUE(lists.TakeSubmitted());
		lists.Render();
		EXPECT_EQ(mesh.draws, outlined ? 3 : 1);
		std::vector<std::string> stencil;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents(DeviceCall::SetRenderState))
		{
			if (event.words[0] >= Host::kRsStencilEnable && event.words[0] <= Host::kRsStencilWriteMask)
				stencil.push_back(Host::DescribeEvent(event));
		}
		if (!outlined)
		{
			EXPECT_TRUE(stencil.empty());
			continue;
		}
		const auto sent = [&](uint32_t state, uint32_t value)
		{
			return std::find(stencil.begin(), stencil.end(),
			                 Host::DescribeEvent({DeviceCall::SetRenderState, {state, value}})) != stencil.end();
		};
		EXPECT_TRUE(sent(Host::kRsStencilRef, 240));
		EXPECT_TRUE(sent(Host::kRsStencilFunc, Host::kCmpNotEqual));
		EXPECT_TRUE(sent(Host::kRsStencilWriteMask, 32));
		// The frame ends with the stencil off again.
		EXPECT_EQ(rig.State(Host::kRsStencilEnable), 0u);
	}
}

TEST(ScreenQuads, DepthStatesAreAlwaysPutBack)
{
	for (const bool keep : {false, true})
	{
		Rig rig;
		rig.core.SetRenderState(Host::kRsZFunc, Host::kCmpGreater);
		rig.core.SetRenderState(Host::kRsZWriteEnable, 0u);
		rig.made.device.ClearEvents();
		rig.quads.DrawFullScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, keep, 0.5f);
		bool always = false;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents(DeviceCall::SetRenderState))
			always |= event.words[0] == Host::kRsZFunc && event.words[1] == Host::kCmpAlways;
		EXPECT_EQ(always, !keep);
		EXPECT_EQ(rig.State(Host::kRsZFunc), uint32_t(Host::kCmpLessEqual)) << keep;
		EXPECT_EQ(rig.State(Host::kRsZWriteEnable), 1u) << keep;
		EXPECT_EQ(rig.State(Host::kRsCullMode), uint32_t(Host::kCullNone)) << keep;
	}
}

// The viewport's pixel edges, half a pixel before the first centre, land on clip space's edges shifted by half a
// pixel; a grid draws one strip per cell and nothing without cells.
TEST(ScreenQuads, PixelsMapToClipSpaceAndGridsDrawEachCell)
{
	Rig rig;
	const Host::Viewport viewport = rig.made.device.GetViewport();
	ASSERT_GT(viewport.width, 0u);
	const float w = float(viewport.width), h = float(viewport.height);
	EXPECT_FLOAT_EQ(rig.quads.ClipX(0.0f), -1.0f);
	EXPECT_FLOAT_EQ(rig.quads.ClipX(w), 1.0f);
	EXPECT_FLOAT_EQ(rig.quads.ClipX(-0.5f), -1.0f - 1.0f / w);
	EXPECT_FLOAT_EQ(rig.quads.ClipY(0.0f), 1.0f);
	EXPECT_FLOAT_EQ(rig.quads.ClipY(h), -1.0f);

	struct SCase
	{
		uint32_t columns;
		uint32_t rows;
		size_t draws;
	};
	const SCase cases[] = {{3, 2, 6}, {1, 1, 1}, {0, 4, 0}, {4, 0, 0}};
	// The device carries out a draw only with shaders set.
	rig.builtins.SetBuiltinShader(Gfx::kOutlineShaderFill);
	for (const SCase& c : cases)
	{
		for (const bool rowsOuter : {false, true})
		{
			rig.made.device.ClearEvents();
			rig.quads.DrawGridQuads(c.columns, c.rows, rowsOuter, false, 1.0f);
			EXPECT_EQ(rig.made.device.GetEvents(DeviceCall::DrawUP).size(), c.draws) << c.columns << "x" << c.rows;
		}
	}
}

} // namespace OutlinePassTests
