// The electric-arc pass on the recording device: each live arc is drawn as an eight-vertex strip facing the camera
// with the arc material, its constants and its blend; without the material, or in a frame that will not be drawn,
// nothing is.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "prim_rig.h"
#include "render/core/camera.h"
#include "render/core/effect_pass_state.h"
#include "render/core/frame_controller.h"
#include "render/core/node_list.h"
#include "render/core/tesla_effects.h"
#include "render/platform/arc_pass.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"

namespace ArcPassTests
{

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
	const Vyn::SScreenFXRenderCopy* CopyFrameEffects(Vyn::CNodeListManager&) override { return nullptr; }
	mutable Gfx::Camera camera{Gfx::SScreenAngles{}};
};

struct DrawSwitch final : Vyn::IFrameDrawSwitch
{
	bool IsDrawSkipped() const override { return skipped; }
	bool skipped = false;
};

// Scenes holding the arc material, or not.
struct ArcMaterials final : VynXenon::IFXMaterialScenes
{
	bool FindSceneMaterial(uint32_t, uint32_t, VynXenon::sMaterial**) override { return false; }
	VynXenon::sMaterial* FindMaterial(uint32_t name) override
	{
		return present && name == Vyn::kArcMaterial ? &material : nullptr;
	}
	void FindAllMaterials(uint32_t, VynXenon::CFXMaterialMatches&) override {}
	Vyn::CTexture* FindTexture(uint32_t) override { return nullptr; }
	bool SetDynamicLookup(bool) override { return false; }
	VynXenon::sMaterial material;
	bool present = true;
};

struct PassRig : PrimRig::Rig
{
	PassRig()
	    : lists(core, {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 16}),
	      pass({core, passes, lists, binder, &drawSwitch, &materials})
	{
		materials.material.name = Vyn::kArcMaterial;
		materials.material.effect = library.FindEffect("ElectricArc");
		materials.material.technique = 0;
		pass.CreateDeviceObjects();
	}
	// An arc named `name` from (-4, 1, -10) to (4, 1, -10), seen by the camera at the origin looking along -z.
	void AddArc(const char* name, const char* blend = "add")
	{
		Script::CStruct params;
		params.AddChecksum(Crc::NameChecksum("name"), Crc::NameChecksum(name));
		params.AddVector(Crc::NameChecksum("start"), -4.0f, 1.0f, -10.0f);
		params.AddVector(Crc::NameChecksum("end"), 4.0f, 1.0f, -10.0f);
		params.AddVector(Crc::NameChecksum("Color"), 1.0f, 0.5f, 0.25f);
		params.AddFloat(Crc::NameChecksum("width"), 2.0f);
		params.AddChecksum(0xdd6bb3d5u, Crc::NameChecksum(blend));
		ASSERT_TRUE(arcs.ScriptCreate(&params));
	}
	// The frame's draws.
	std::vector<Host::DeviceEvent> Frame()
	{
		lists.BeginViewport(viewport);
		pass.SubmitArcs(arcs);
		lists.Submit();
		made.device.ClearEvents();
		made.device.BeginScene();
		if (lists.TakeSubmitted())
			lists.Render();
		made.device.EndScene();
		std::vector<Host::DeviceEvent> draws;
		for (const Host::DeviceEvent& event : made.device.GetEvents())
			if (event.call == Host::DeviceCall::DrawUP || event.call == Host::DeviceCall::DrawIndexed ||
			    event.call == Host::DeviceCall::Draw)
				draws.push_back(event);
		return draws;
	}
	Vyn::CNodeListManager lists;
	DrawSwitch drawSwitch;
	ArcMaterials materials;
	Vyn::CTeslaManager arcs;
	Vyn::CArcPass pass;
	Viewport viewport;
};

// Each live arc is one strip of six triangles from memory, 28 bytes a vertex, drawn with the arc material's effect
// (its flags and blend marked) and the arc's constants and blend.
TEST(ArcPass, EachLiveArcIsAStripDrawnWithTheArcMaterial)
{
	PassRig rig;
	ASSERT_NE(rig.materials.material.effect, nullptr) << "our library has the arc effect";
	EXPECT_TRUE(rig.Frame().empty()) << "no live arc";
	rig.AddArc("amps");
	rig.AddArc("volts", "subtract");
	const std::vector<Host::DeviceEvent> draws = rig.Frame();
	EXPECT_EQ(rig.pass.LastArcCount(), 2u);
	ASSERT_EQ(draws.size(), 2u);
	for (const Host::DeviceEvent& draw : draws)
	{
		EXPECT_EQ(draw.call, Host::DeviceCall::DrawUP);
		EXPECT_EQ(draw.words[0], static_cast<uint32_t>(Host::PrimitiveType::TriangleStrip));
		EXPECT_EQ(draw.words[1], 6u);
		EXPECT_EQ(draw.words[2], 28u);
	}
	EXPECT_EQ(rig.materials.material.flags & Vyn::kArcMaterialFlags, Vyn::kArcMaterialFlags);
	EXPECT_EQ(rig.materials.material.blendMode, Vyn::kArcBlendMode);
	// The last arc's constants: c1 from its shader values (defaults 0.3, 0.8, 0.3), pixel c2 its colour; its blend.
	float vertex[8] = {};
	rig.made.device.GetVertexShaderConstantF(0, vertex);
	EXPECT_FLOAT_EQ(vertex[2], 1.0f) << "c0.z: the scale";
	EXPECT_FLOAT_EQ(vertex[4], 0.35f);
	EXPECT_FLOAT_EQ(vertex[5], 0.3f);
	EXPECT_FLOAT_EQ(vertex[6], 0.8f);
	EXPECT_FLOAT_EQ(vertex[7], 0.3f);
	float pixel[12] = {};
	rig.made.device.GetPixelShaderConstantF(0, pixel);
	EXPECT_FLOAT_EQ(pixel[8], 1.0f);
	EXPECT_FLOAT_EQ(pixel[9], 0.5f);
	EXPECT_FLOAT_EQ(pixel[10], 0.25f);
	EXPECT_EQ(rig.binder.GetBlendWord(), Vyn::BlendModeWord(Vyn::GetBlendMode(Crc::NameChecksum("subtract"))));

	// Without the arc material nothing is drawn; nor in a frame that will not be drawn.
	rig.materials.present = false;
	EXPECT_TRUE(rig.Frame().empty());
	rig.materials.present = true;
	rig.drawSwitch.skipped = true;
	EXPECT_TRUE(rig.Frame().empty());
	EXPECT_EQ(rig.pass.LastArcCount(), 0u);
}

// The strip: its end pairs at the arc's ends spread by half the offset, its inner pairs at 0.2 and 0.8 of the way by
// all of it, the offset (f x D) x w / 2 across the arc and the line of sight; each vertex with w = 1 and its constant
// attribute. Its time constants: c0 = (s / 11, fraction of s, scale, 1) with s = speed x seconds.
TEST(ArcPass, TheStripFacesTheCamera)
{
	Vyn::sTeslaEffectObject arc;
	arc.Reset();
	arc.width = 2.0f;
	arc.UpdateDirection({-4.0f, 1.0f, -10.0f, 1.0f}, {6.0f, 1.0f, -10.0f, 1.0f});
	Vyn::SArcStripAttributes attributes;
	Vyn::ResetArcStripAttributes(attributes);
	Vyn::SArcVertex strip[Vyn::kArcStripVertices];
	// Seen along -z, the offset is (0, 0, -1) x (1, 0, 0) x 1 = (0, -1, 0).
	Vyn::BuildArcStrip(Vyn::ArcDrawOf(arc), {0.0f, 0.0f, -1.0f, 0.0f}, attributes, strip);
	const float expected[Vyn::kArcStripVertices][2] = {{-4.0f, 1.5f}, {-4.0f, 0.5f}, {-2.0f, 2.0f}, {-2.0f, 0.0f},
	                                                   {4.0f, 2.0f},  {4.0f, 0.0f},  {6.0f, 1.5f},  {6.0f, 0.5f}};
	for (int i = 0; i < Vyn::kArcStripVertices; ++i)
	{
		EXPECT_NEAR(strip[i].position[0], expected[i][0], 1e-5f) << i;
		EXPECT_NEAR(strip[i].position[1], expected[i][1], 1e-5f) << i;
		EXPECT_FLOAT_EQ(strip[i].position[2], -10.0f) << i;
		EXPECT_FLOAT_EQ(strip[i].position[3], 1.0f) << i;
		for (int k = 0; k < 3; ++k)
			EXPECT_FLOAT_EQ(strip[i].attribute[k], attributes.vertex[i][k]) << i;
	}

	arc.speed = 2.0f;
	arc.scale = 3.0f;
	float constants[3][4];
	Vyn::ArcConstants(Vyn::ArcDrawOf(arc), 2.75f, constants);
	EXPECT_FLOAT_EQ(constants[0][0], 5.5f / 11.0f);
	EXPECT_FLOAT_EQ(constants[0][1], 0.5f);
	EXPECT_FLOAT_EQ(constants[0][2], 3.0f);
	EXPECT_FLOAT_EQ(constants[0][3], 1.0f);
}

} // namespace ArcPassTests
