// A mesh drawing itself on the recording device: the path its pass flags and material choose, the colour overlay
// over the material's passes, the streams of a bound skinning output, the depth test lifted for a pass that asks,
// the flare whose visibility follows last frame's occlusion counts and its depth, and the light set a lit mesh
// uploads before its material.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "material_fakes.h"
#include "render/platform/light_batches.h"
#include "render/platform/light_sets.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"

namespace MeshDrawTests
{

using VynXenon::sMesh;

constexpr uint32_t kPositionOnly = 0x1; // a vertex of one position

struct DrawFixture : RenderTestSupport::RecordingBuiltinRig
{
	DrawFixture()
	    : binder(passes, pool), effect("Glow", "Default",
	                                   {Param(VynXenon::kFlareVisibilityParam, 0), Param(VynXenon::kFlareQueryParam, 1),
	                                    Param(VynXenon::kFlareSwitchParam, 2)})
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		made.device.BeginScene();
		// Every pass variant of the effect draws with real shaders, so the device carries out each draw.
		const uint8_t blob[] = {1, 2, 3, 4};
		for (Vyn::sPassVariant& variant : effect.technique.variants)
		{
			variant.vertexShader.cacheEntry = shaders.GetVertexShaderEntry(blob);
			variant.pixelShader.cacheEntry = shaders.GetPixelShaderEntry(blob);
		}
		made.device.SetVertexShader(made.device.CreateVertexShader(blob));
		made.device.SetPixelShader(made.device.CreatePixelShader(blob));
		material.effect = &effect.effect;
		material.technique = 0;
		material.constants1 = constants;
		material.constantRegisters1 = 3;

		mesh.built = true;
		mesh.material = &material;
		mesh.indexCount = 4;
		mesh.vertexCount = 4;
		mesh.primitiveType = Host::PrimitiveType::TriangleStrip;
		const VynXenon::VertexFormat& format = formats.GetVertexFormat(kPositionOnly);
		mesh.stride = static_cast<uint8_t>(format.strides[0]);
		mesh.declaration = format.declaration;
		mesh.vertexBuffers[0] = VynXenon::CreateVertexBuffer(made.device, 4 * mesh.stride);
		mesh.indexBuffer = VynXenon::CreateIndexBuffer(made.device, 8);
		uint8_t* indices = VynXenon::LockIndexBuffer(made.device, mesh.indexBuffer);
		const uint16_t strip[] = {0, 1, 2, 3};
		std::memcpy(indices, strip, sizeof(strip));
		made.device.Unlock(mesh.indexBuffer);
		made.device.ClearEvents();
	}
	~DrawFixture()
	{
		mesh.ReleaseQueries(queries);
		made.device.EndScene();
	}
	static Vyn::sShaderParam Param(uint32_t checksum, uint32_t firstRegister)
	{
		Vyn::sShaderParam param = MaterialFakes::Param("p", 1, firstRegister, 1);
		param.nameChecksum = checksum;
		return param;
	}
	size_t Drawn()
	{
		const size_t count = made.device.GetEvents(Host::DeviceCall::DrawIndexed).size();
		made.device.ClearEvents();
		return count;
	}
	// The next frame: query answers come in after a present.
	void NextFrame()
	{
		made.device.EndScene();
		made.device.Present();
		made.device.BeginScene();
		made.device.ClearEvents();
	}
	uint32_t State(uint32_t state) const { return made.device.GetRenderState(state); }
	float Visibility() const
	{
		float value[4] = {};
		material.GetParam(VynXenon::kFlareVisibilityParam, value);
		return value[0];
	}

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffect effect;
	float constants[12] = {};
	VynXenon::sMaterial material;
	sMesh mesh;
};

// Which path each pass takes, seen by its draws: the depth-only pass leaves out a material with alpha test, the
// depth variant draws it with its own variant, the material path draws once per pass plus the colour overlay.
TEST(MeshDraw, PassFlagsAndMaterialChooseThePath)
{
	struct SCase
	{
		const char* what;
		uint32_t passFlags;
		uint8_t alphaRef;
		uint8_t colourAlpha;
		uint16_t indexCount;
		size_t draws;
	};
	const SCase cases[] = {
	    {"depth only", VynXenon::kPassDepthOnly, 0, 0, 4, 1},
	    {"depth only, alpha tested", VynXenon::kPassDepthOnly, 0x80, 0, 4, 0},
	    {"depth only wins over current", VynXenon::kPassDepthOnly | VynXenon::kPassCurrent, 0x80, 0, 4, 0},
	    {"depth variant, alpha tested", VynXenon::kPassDepthVariant, 0x80, 0, 4, 1},
	    {"shadow", VynXenon::kPassShadow, 0, 0, 4, 1},
	    {"current bindings", VynXenon::kPassCurrent, 0, 0x80, 4, 1},
	    {"material", 0, 0, 0, 4, 1},
	    {"material with a colour", 0, 0, 0x80, 4, 2},
	    {"no indices", 0, 0, 0x80, 0, 0},
	    {"no indices, depth", VynXenon::kPassDepthOnly, 0, 0, 0, 0},
	};
	for (const SCase& c : cases)
	{
		DrawFixture f;
		f.material.alphaRef = c.alphaRef;
		f.mesh.colourAlpha = c.colourAlpha;
		f.mesh.colourModeA = 3;
		f.mesh.colourModeB = 58;
		f.mesh.indexCount = c.indexCount;
		f.draw.Draw(f.mesh, c.passFlags, nullptr);
		EXPECT_EQ(f.Drawn(), c.draws) << c.what;
		EXPECT_TRUE(f.made.messages.lines.empty()) << c.what << ": " << f.made.messages.lines.front();
	}
}

TEST(MeshDraw, APassLeavesOutMaterialsWhoseEffectAsks)
{
	DrawFixture f;
	f.effect.effect.flags = VynXenon::kEffectSkippedInPass;
	EXPECT_FALSE(VynXenon::CMeshDraw::IsDrawnInPass(f.mesh, VynXenon::kPassSkipsEffectFlag));
	EXPECT_TRUE(VynXenon::CMeshDraw::IsDrawnInPass(f.mesh, VynXenon::kPassSkipsEffectFlag | 0x80000000u));
	EXPECT_TRUE(VynXenon::CMeshDraw::IsDrawnInPass(f.mesh, 0));
	f.effect.effect.flags = 0;
	EXPECT_TRUE(VynXenon::CMeshDraw::IsDrawnInPass(f.mesh, VynXenon::kPassSkipsEffectFlag));
}

// A coloured mesh is drawn with its material, then again with the constant-colour shader blended over it where
// the depth is equal; a mesh without colour changes neither.
TEST(MeshDraw, TheColourOverlayBlendsOverTheMaterialAtEqualDepth)
{
	DrawFixture f;
	f.mesh.colourModeA = 3;
	f.mesh.colourModeB = 58;
	f.mesh.colourAlpha = 0x80;
	f.mesh.colour[0] = 0.25f;
	f.mesh.colour[1] = 0.5f;
	f.mesh.colour[2] = 1.0f;
	f.draw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Drawn(), 2u);
	EXPECT_EQ(f.State(Host::kRsZFunc), static_cast<uint32_t>(Host::kCmpEqual));
	EXPECT_EQ(f.State(Host::kRsSrcBlend), 5u);  // SRCALPHA
	EXPECT_EQ(f.State(Host::kRsBlendOp), 1u);   // ADD
	EXPECT_EQ(f.State(Host::kRsDestBlend), 6u); // INVSRCALPHA
	float c0[4] = {};
	ASSERT_TRUE(f.made.device.GetPixelShaderConstantF(0, c0));
	EXPECT_FLOAT_EQ(c0[0], 0.25f);
	EXPECT_FLOAT_EQ(c0[2], 1.0f);
	EXPECT_FLOAT_EQ(c0[3], 128.0f / 255.0f);

	DrawFixture plain;
	const uint32_t depthTest = plain.State(Host::kRsZFunc);
	plain.draw.Draw(plain.mesh, 0, nullptr);
	EXPECT_EQ(plain.Drawn(), 1u);
	EXPECT_EQ(plain.State(Host::kRsZFunc), depthTest);
}

// A pass that draws over everything lifts the depth test for a mesh flagged so, only during its draw.
TEST(MeshDraw, TheDepthTestIsLiftedForTheDrawAndPutBack)
{
	DrawFixture f;
	f.mesh.flags |= VynXenon::kMeshDrawFlag;
	const uint32_t depthTest = f.State(Host::kRsZFunc);
	f.draw.Draw(f.mesh, VynXenon::kPassCurrent | 0x100000, nullptr);
	std::vector<uint32_t> during;
	bool drawn = false;
	for (const Host::DeviceEvent& event : f.made.device.GetEvents())
	{
		if (event.call == Host::DeviceCall::DrawIndexed)
			drawn = true;
		else if (event.call == Host::DeviceCall::SetRenderState && event.words[0] == Host::kRsZFunc)
			during.push_back(event.words[1] | (drawn ? 0x100u : 0u));
	}
	ASSERT_TRUE(drawn);
	EXPECT_EQ(during, (std::vector<uint32_t>{Host::kCmpAlways, depthTest | 0x100u}));
	EXPECT_EQ(f.State(Host::kRsZFunc), depthTest);
}

// The current bindings with the own-material and depth-only bits bind the mesh's material and turn vertex boolean
// b0 off (the other booleans kept); without both bits the booleans are left as they are.
TEST(MeshDraw, TheCurrentBindingsWithTheOwnMaterialTurnBooleanB0Off)
{
	for (const uint32_t flags : {VynXenon::kPassBindOwnMaterial | VynXenon::kPassDepthOnly,
	                             static_cast<uint32_t>(VynXenon::kPassBindOwnMaterial)})
	{
		SCOPED_TRACE(flags);
		DrawFixture f;
		const float on[4] = {1.0f, 1.0f, 0.0f, 1.0f};
		f.made.device.SetVertexShaderConstantF(VynXenon::kVertexBooleanRegister, on);
		f.draw.DrawCurrent(f.mesh, flags);
		float booleans[4] = {};
		ASSERT_TRUE(f.made.device.GetVertexShaderConstantF(VynXenon::kVertexBooleanRegister, booleans));
		const bool both = (flags & VynXenon::kPassDepthOnly) != 0;
		EXPECT_EQ(booleans[0], both ? 0.0f : 1.0f);
		EXPECT_EQ(booleans[1], 1.0f);
		EXPECT_EQ(booleans[3], 1.0f);
		EXPECT_EQ(f.Drawn(), 1u);
	}
}

// A bound skinning output is stream 0 at its range's offset in every pass (each skinned mesh has its own range of
// the one buffer), the mesh's own vertices stream 1; without one, stream 1 is let go.
TEST(MeshDraw, SkinnedVerticesComeFromTheBoundOutput)
{
	DrawFixture f;
	VynXenon::SSkinningOutput output;
	output.stride = f.mesh.stride;
	output.buffer = VynXenon::CreateVertexBuffer(f.made.device, 8 * output.stride);
	output.byteOffset = 4 * output.stride;
	f.draw.BindSkinningOutput(&output);
	for (const uint32_t pass : {uint32_t{Vyn::kPassNone}, uint32_t{Vyn::kPassDepthVariant}})
	{
		f.draw.Draw(f.mesh, pass, nullptr);
		const Host::StreamBinding skinned = f.made.device.GetStreamSource(0);
		EXPECT_EQ(skinned.buffer, output.buffer) << pass;
		EXPECT_EQ(skinned.offset, output.byteOffset) << pass;
		EXPECT_EQ(skinned.stride, output.stride);
		EXPECT_EQ(f.made.device.GetStreamSource(1).buffer, f.mesh.vertexBuffers[0]) << pass;
	}
	f.draw.BindSkinningOutput(nullptr);
	f.draw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.made.device.GetStreamSource(0).buffer, f.mesh.vertexBuffers[0]);
	EXPECT_FALSE(f.made.device.GetStreamSource(1).buffer);
	f.made.device.Release(output.buffer);
}

// A flare draws its two queries and then its glow; a frame whose first query saw nothing hides the glow but
// queries again; the glow follows the share of pixels seen, and fades out near the depth limit.
TEST(MeshDraw, AFlareFollowsLastFramesQueriesAndItsDepth)
{
	DrawFixture f;
	f.effect.effect.flags = VynXenon::kEffectFlare;
	const float on[4] = {1, 1, 1, 1};
	f.material.SetParam(VynXenon::kFlareSwitchParam, on);
	// The bounding sphere's depth term: (0, 0, z, 1) under the identity is z.
	f.mesh.boundingSphere[2] = 0.95f;
	f.mesh.boundingSphere[3] = 1.0f;

	f.draw.Draw(f.mesh, 0, nullptr);
	const auto created = f.made.device.GetEvents(Host::DeviceCall::CreateQuery);
	EXPECT_EQ(f.made.device.GetEvents(Host::DeviceCall::BeginQuery).size(), 2u);
	EXPECT_EQ(f.Drawn(), 3u); // query A, query B, the glow
	EXPECT_FLOAT_EQ(f.Visibility(), 1.0f);
	EXPECT_EQ(f.State(Host::kRsColorWriteEnable), 15u);
	ASSERT_EQ(created.size(), 2u);

	// Nothing counted for query A: hidden, queried again.
	f.NextFrame();
	f.draw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.made.device.GetEvents(Host::DeviceCall::BeginQuery).size(), 2u);
	EXPECT_EQ(f.Drawn(), 2u);

	// 100 pixels of A, 50 of B: half visible.
	f.made.device.SetQueryResult({created[0].words[0]}, 100);
	f.made.device.SetQueryResult({created[1].words[0]}, 50);
	f.NextFrame();
	f.draw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Drawn(), 3u);
	EXPECT_FLOAT_EQ(f.Visibility(), 0.5f);
	f.NextFrame();

	// At depth 0.92 the glow is scaled by sqrt((0.92 - 0.91) x 50) = sqrt(0.5); at 0.9 and beyond 1 it is hidden.
	f.mesh.boundingSphere[2] = 0.92f;
	f.draw.Draw(f.mesh, 0, nullptr);
	EXPECT_NEAR(f.Visibility(), 0.5f * std::sqrt(0.5f), 1e-4f);
	EXPECT_EQ(f.Drawn(), 3u);
	for (const float depth : {0.9f, 1.1f})
	{
		f.mesh.boundingSphere[2] = depth;
		f.draw.Draw(f.mesh, 0, nullptr);
		EXPECT_EQ(f.Drawn(), 2u) << depth;
	}
	EXPECT_TRUE(f.made.messages.lines.empty()) << f.made.messages.lines.front();
}

// A tracked mesh (its query switched on) counts the pixels of its ordinary draw in one query slot, read a frame
// late; an untracked one draws with no query, and switching tracking off stops the counting.
TEST(MeshDraw, ATrackedMeshCountsThePixelsOfItsDraw)
{
	DrawFixture f;
	f.draw.Draw(f.mesh, 0, nullptr);
	EXPECT_TRUE(f.made.device.GetEvents(Host::DeviceCall::BeginQuery).empty()) << "untracked: no query";
	EXPECT_EQ(f.Drawn(), 1u);

	f.mesh.EnableQuery(true);
	f.draw.Draw(f.mesh, 0, nullptr);
	const auto created = f.made.device.GetEvents(Host::DeviceCall::CreateQuery);
	ASSERT_EQ(created.size(), 1u) << "one slot, not a flare's two";
	EXPECT_EQ(f.made.device.GetEvents(Host::DeviceCall::BeginQuery).size(), 1u);
	EXPECT_EQ(f.made.device.GetEvents(Host::DeviceCall::EndQuery).size(), 1u);
	EXPECT_EQ(f.Drawn(), 1u);
	EXPECT_EQ(f.mesh.GetQueryPixels(f.queries), 0.0f) << "nothing answered yet";

	f.made.device.SetQueryResult({created[0].words[0]}, 640);
	f.NextFrame();
	f.draw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.mesh.GetQueryPixels(f.queries), 640.0f);
	EXPECT_TRUE(f.made.device.GetEvents(Host::DeviceCall::CreateQuery).empty()) << "the slot is kept";

	f.mesh.EnableQuery(false);
	f.NextFrame();
	f.draw.Draw(f.mesh, 0, nullptr);
	EXPECT_TRUE(f.made.device.GetEvents(Host::DeviceCall::BeginQuery).empty());
	EXPECT_EQ(f.mesh.GetQueryPixels(f.queries), 0.0f);
	EXPECT_TRUE(f.made.messages.lines.empty()) << f.made.messages.lines.front();
}

struct LightFrames final : Vyn::ILightFrameCount
{
	uint32_t GetLightFrameCount() const override { return frame; }
	uint32_t frame = 1;
};

// A red point light at (2, 0, 0) and a blue one at (40, 0, 0), each reaching 10 units, in the mesh's light group.
struct LitFixture : DrawFixture
{
	LitFixture()
	{
		EXPECT_TRUE(lights.Init({.maxGroups = 4, .maxLights = 8, .lightSets = 2}));
		red = MakePoint(1, {2, 0, 0}, {1, 0, 0});
		blue = MakePoint(2, {40, 0, 0}, {0, 0, 1});
		mesh.lightSet = lights.AllocLightSet();
		mesh.boundingSphere[3] = 1.0f;
	}
	~LitFixture() { lights.FreeLightSet(mesh.lightSet); }
	Vyn::CLight* MakePoint(uint32_t id, const std::array<float, 3>& at, const std::array<float, 3>& colour)
	{
		Script::CStruct node;
		node.AddChecksum(Crc::NameChecksum("type"), Crc::NameChecksum("Point"));
		node.AddVector(0x75de1f8bu, colour[0], colour[1], colour[2]);
		node.AddFloat(Crc::NameChecksum("attenend"), 10.0f);
		return lights.CreateLight(node, {id, true, {at[0], at[1], at[2]}});
	}
	std::array<float, 4> Constant(uint32_t number) const
	{
		const float* value = passes.GetEngineConstant(number);
		return {value[0], value[1], value[2], value[3]};
	}

	LightFrames frames;
	Vyn::CLightManager lights{frames};
	// Queues the mesh's set at the sphere's world position and runs the batch, as a frame's listing does.
	void Relight(const std::array<float, 4>& at)
	{
		const float sphere[4] = {at[0], at[1], at[2], mesh.boundingSphere[3]};
		batches.QueueInstanceLighting(*mesh.lightSet, sphere, Vyn::kObjectDefaultLightGroup);
		batches.FlushLighting();
	}

	Vyn::CManagerLightSets sets{lights};
	Vyn::CLightBatches batches{lights};
	VynXenon::CMeshDraw litDraw{
	    {.core = core, .binder = binder, .builtins = builtins, .queries = queries, .lightSets = &sets}};
	Vyn::CLight* red = nullptr;
	Vyn::CLight* blue = nullptr;
};

// The mesh's set, brought up to date by the frame's batches at its sphere moved by the world matrix, reaches the light
// constants before the draw: the primary light's direction and diffuse colour; a change of the light is seen once the
// set is batched again, and a mesh moved next to another light takes that one.
TEST(MeshDraw, ALitMeshUploadsTheLightsOfItsBatchedSet)
{
	LitFixture f;
	ASSERT_NE(f.red, nullptr);
	ASSERT_NE(f.mesh.lightSet, nullptr);
	f.Relight({0, 0, 0, 1});
	f.litDraw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Drawn(), 1u);
	using Floats = std::array<float, 4>;
	// The direction the light travels, from the light to the sphere's centre; diffuse with the shadow intensity.
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain), (Floats{-1, 0, 0, 0}));
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain + 1), (Floats{1, 0, 0, 1}));
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterAmbient), (Floats{0, 0, 0, 0}));

	f.frames.frame = 6;
	const float green[4] = {0, 1, 0, 0};
	f.lights.SetColor(*f.red, green);
	f.Relight({0, 0, 0, 1});
	f.litDraw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain + 1), (Floats{0, 1, 0, 1}));

	// Moved to (38, 0, 0): the blue light, seen from its left.
	f.core.Draw().world[3][0] = 38.0f;
	f.Relight({38, 0, 0, 1});
	f.litDraw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain), (Floats{-1, 0, 0, 0}));
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain + 1), (Floats{0, 0, 1, 1}));
	f.core.Draw().world[3][0] = 0.0f;

	// A draw without a light-set owner leaves the constants alone.
	f.draw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain + 1), (Floats{0, 0, 1, 1}));
}

// With a light snapshot the draw uploads the lights as the last build left them: a light the next update half
// changes reaches the draw only once the next build's batches flush and take the snapshot again.
TEST(MeshDraw, ALitDrawReadsTheLightsTheLastBuildLeft)
{
	LitFixture f;
	Vyn::CLightSnapshot snapshot;
	Vyn::CManagerLightSets sets{f.lights, &snapshot};
	Vyn::CLightBatches batches{f.lights, &snapshot};
	VynXenon::CMeshDraw draw{
	    {.core = f.core, .binder = f.binder, .builtins = f.builtins, .queries = f.queries, .lightSets = &sets}};
	const float sphere[4] = {0, 0, 0, 1};
	batches.QueueInstanceLighting(*f.mesh.lightSet, sphere, Vyn::kObjectDefaultLightGroup);
	batches.FlushLighting();
	EXPECT_EQ(snapshot.GetLightCount(), 2);

	f.frames.frame = 6;
	const float green[4] = {0, 1, 0, 0};
	f.lights.SetColor(*f.red, green);
	using Floats = std::array<float, 4>;
	draw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain + 1), (Floats{1, 0, 0, 1})) << "the live change is not drawn yet";

	batches.QueueInstanceLighting(*f.mesh.lightSet, sphere, Vyn::kObjectDefaultLightGroup);
	batches.FlushLighting();
	draw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain + 1), (Floats{0, 1, 0, 1}));
}

// A mesh drawn without being listed (its set never computed) is gathered at its first draw, so it never draws with
// empty lights; later draws leave its set as it is.
TEST(MeshDraw, ASetNeverComputedIsGatheredAtItsFirstDraw)
{
	LitFixture f;
	using Floats = std::array<float, 4>;
	f.litDraw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain + 1), (Floats{1, 0, 0, 1}));
	// Drawn next to the blue light, the set still holds the red one: only the batches gather again.
	f.core.Draw().world[3][0] = 38.0f;
	f.litDraw.Draw(f.mesh, 0, nullptr);
	EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain + 1), (Floats{1, 0, 0, 1}));
	f.core.Draw().world[3][0] = 0.0f;
}

// A mesh with nothing to light it from draws in the neutral light (white ambient, no main light, no SH), not in the
// lights the mesh drawn before it left in the constants: one that holds no set (it loaded before the lights were
// started), and one whose set has no lights to gather from (the lights were stopped).
TEST(MeshDraw, AMeshWithNothingToLightItDrawsInTheNeutralLight)
{
	using Floats = std::array<float, 4>;
	struct Case
	{
		const char* name;
		bool holdsSet;
		bool lightsStarted;
	};
	const Case cases[] = {
	    {"no light set", false, true},
	    {"lights stopped", true, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		LitFixture f;
		f.litDraw.Draw(f.mesh, 0, nullptr);
		ASSERT_EQ(f.Constant(Vyn::kLightRegisterMain + 1), (Floats{1, 0, 0, 1})) << "the red light first";
		Vyn::SLightSet* const set = f.mesh.lightSet;
		if (!c.holdsSet)
			f.mesh.lightSet = nullptr;
		if (!c.lightsStarted)
			f.lights.Uninit();
		f.litDraw.Draw(f.mesh, 0, nullptr);
		f.mesh.lightSet = set;
		EXPECT_EQ(f.Drawn(), 2u);
		EXPECT_EQ(f.Constant(Vyn::kLightRegisterAmbient), (Floats{1, 1, 1, 1}));
		for (uint32_t r = 0; r < 9; ++r)
			EXPECT_EQ(f.Constant(Vyn::kLightRegisterMain + r), (Floats{0, 0, 0, 0})) << r;
		for (uint32_t r = 0; r < 4; ++r)
			EXPECT_EQ(f.Constant(Vyn::kLightRegisterSH + r), (Floats{0, 0, 0, 0})) << r;
	}
}

} // namespace MeshDrawTests
