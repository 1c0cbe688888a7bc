// Material binding on the recording device: the blend-mode table and its shadow, the render states of the flag
// word, textures with their address modes (pixel and vertex samplers, by dictionary), a repeated bind, the skip
// flag, the shadow-map binding and states, the distance pass variants with their fade block, and the node lists'
// material adapter.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "material_fakes.h"
#include "render/core/effect_pass_state.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/material_bind.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace MaterialBindTests
{

using Host::DeviceCall;
using namespace MaterialFakes;

// The recording device the binding fixture's rig is made over.
struct BindDevice
{
	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device{log, TestSupport::BackBuffer(64, 32), messages};
};

// A render core with its defaults over the recording device, the pass state and the binder.
struct BindFixture : BindDevice, TestSupport::EffectPassRig
{
	BindFixture() : EffectPassRig(device, TestSupport::Df24Caps(64, 32)), binder(passes, pool)
	{
		core.CreateEngineTargets();
		core.InitRenderGlobals(10000.0f);
		core.SetDeviceStateDefaults();
		device.ClearEvents();
	}

	size_t Count(DeviceCall call) const { return device.GetEvents(call).size(); }
	uint32_t State(uint32_t state) const { return device.GetRenderState(state); }

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
};

TEST(MaterialBlendModes, EachModeSetsItsSixStates)
{
	using namespace Host;
	struct Case
	{
		uint32_t mode;
		uint32_t src, op, dst, srcAlpha, opAlpha, dstAlpha;
	};
	const Case cases[] = {
	    {0, kBlendOne, kBlendOpAdd, kBlendZero, kBlendOne, kBlendOpAdd, kBlendZero},
	    {1, kBlendSrcAlpha, kBlendOpAdd, kBlendOne, kBlendSrcAlpha, kBlendOpAdd, kBlendOne},
	    {2, kBlendSrcAlpha, kBlendOpRevSubtract, kBlendOne, kBlendSrcAlpha, kBlendOpRevSubtract, kBlendOne},
	    {3, kBlendSrcAlpha, kBlendOpAdd, kBlendInvSrcAlpha, kBlendSrcAlpha, kBlendOpAdd, kBlendInvSrcAlpha},
	    {4, kBlendZero, kBlendOpAdd, kBlendSrcAlpha, kBlendZero, kBlendOpAdd, kBlendSrcAlpha},
	    {5, kBlendDestColor, kBlendOpAdd, kBlendOne, kBlendDestColor, kBlendOpAdd, kBlendOne},
	    {6, kBlendDestColor, kBlendOpAdd, kBlendZero, kBlendOne, kBlendOpAdd, kBlendZero},
	    {7, kBlendOne, kBlendOpAdd, kBlendOne, kBlendOne, kBlendOpAdd, kBlendOne},
	    {8, kBlendSrcAlpha, kBlendOpAdd, kBlendInvSrcAlpha, kBlendOne, kBlendOpAdd, kBlendZero},
	    {9, kBlendOne, kBlendOpAdd, kBlendInvSrcAlpha, kBlendOne, kBlendOpAdd, kBlendZero},
	    {10, kBlendDestColor, kBlendOpAdd, kBlendOne, kBlendOne, kBlendOpAdd, kBlendZero},
	    {11, kBlendInvDestColor, kBlendOpRevSubtract, kBlendOne, kBlendOne, kBlendOpAdd, kBlendZero},
	    {12, kBlendOne, kBlendOpRevSubtract, kBlendOne, kBlendOne, kBlendOpRevSubtract, kBlendOne},
	    {13, kBlendOne, kBlendOpAdd, kBlendZero, kBlendOne, kBlendOpAdd, kBlendZero},
	    {0xFFFFFFFF, kBlendOne, kBlendOpAdd, kBlendZero, kBlendOne, kBlendOpAdd, kBlendZero},
	};
	BindFixture f;
	// Start from a mode whose six states differ from every row's somewhere.
	for (const Case& c : cases)
	{
		SCOPED_TRACE("mode " + std::to_string(c.mode));
		f.binder.ApplyBlendMode(c.mode);
		EXPECT_EQ(f.binder.GetBlendWord(), Vyn::BlendModeWord(c.mode));
		EXPECT_EQ(f.State(kRsSrcBlend), c.src);
		EXPECT_EQ(f.State(kRsBlendOp), c.op);
		EXPECT_EQ(f.State(kRsDestBlend), c.dst);
		EXPECT_EQ(f.State(kRsSrcBlendAlpha), c.srcAlpha);
		EXPECT_EQ(f.State(kRsBlendOpAlpha), c.opAlpha);
		EXPECT_EQ(f.State(kRsDestBlendAlpha), c.dstAlpha);
	}
	EXPECT_EQ(Vyn::BlendModeWord(13), Vyn::BlendModeWord(0));
}

TEST(MaterialBlendModes, AnUnchangedWordSetsNothing)
{
	BindFixture f;
	f.binder.ApplyBlendMode(12);
	f.device.ClearEvents();
	f.binder.ApplyBlendMode(3);
	EXPECT_EQ(f.Count(DeviceCall::SetRenderState), 6u);
	f.device.ClearEvents();
	f.binder.ApplyBlendMode(3);
	EXPECT_EQ(f.Count(DeviceCall::SetRenderState), 0u);
	// Mode 8 shares its colour half and its alpha operation with mode 3: only the alpha blends go out.
	f.binder.ApplyBlendMode(8);
	EXPECT_EQ(f.Count(DeviceCall::SetRenderState), 2u);
	f.binder.ApplyBlendMode(0);
	f.device.ClearEvents();
	f.binder.ApplyBlendMode(13);
	EXPECT_EQ(f.Count(DeviceCall::SetRenderState), 0u);
}

TEST(MaterialRenderStates, FlagBitsChooseCullDepthAlphaAndStencil)
{
	using namespace Host;
	struct Case
	{
		uint32_t flags;
		uint32_t cull, zFunc, zWrite, alphaTest;
		bool stencil;
	};
	const Case cases[] = {
	    {0, kCullCw, kCmpLessEqual, 1, 1, true},
	    {VynXenon::kMaterialNoCull, kCullNone, kCmpLessEqual, 1, 1, true},
	    {VynXenon::kMaterialCullCcw, kCullCcw, kCmpLessEqual, 1, 1, true},
	    {VynXenon::kMaterialNoCull | VynXenon::kMaterialCullCcw, kCullNone, kCmpLessEqual, 1, 1, true},
	    {VynXenon::kMaterialDepthAlways, kCullCw, kCmpAlways, 1, 1, true},
	    {VynXenon::kMaterialNoDepthWrite, kCullCw, kCmpLessEqual, 0, 1, true},
	    {VynXenon::kMaterialNoAlphaTest, kCullCw, kCmpLessEqual, 1, 0, true},
	    {VynXenon::kMaterialNoStencil, kCullCw, kCmpLessEqual, 1, 1, false},
	    {0x1F8, kCullNone, kCmpAlways, 0, 0, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE("flags " + std::to_string(c.flags));
		BindFixture f;
		const uint32_t stencilBefore = f.State(kRsStencilEnable);
		VynXenon::sMaterial material;
		material.flags = c.flags;
		material.alphaRef = 0x40;
		material.stencilRef = 6;
		material.depthBias = 2.5f;
		f.core.SetRenderState(kRsDepthBias, std::bit_cast<uint32_t>(1.0f));
		f.binder.ApplyRenderStates(material, nullptr);
		EXPECT_EQ(f.State(kRsCullMode), c.cull);
		EXPECT_EQ(f.State(kRsZFunc), c.zFunc);
		EXPECT_EQ(f.State(kRsZWriteEnable), c.zWrite);
		EXPECT_EQ(f.State(kRsAlphaTestEnable), c.alphaTest);
		EXPECT_EQ(f.State(kRsAlphaRef), 0x40u);
		if (c.stencil)
		{
			EXPECT_EQ(f.State(kRsStencilEnable), 1u);
			EXPECT_EQ(f.State(kRsStencilWriteMask), 0xFFu);
			EXPECT_EQ(f.State(kRsStencilFunc), kCmpAlways);
			EXPECT_EQ(f.State(kRsStencilRef), 6u);
			EXPECT_EQ(f.State(kRsStencilPass), kStencilReplace);
		}
		else
		{
			EXPECT_EQ(f.State(kRsStencilEnable), stencilBefore);
		}
		EXPECT_EQ(material.depthBias, 0.0f);
		EXPECT_EQ(f.State(kRsDepthBias), 0u);
	}
}

// An effect whose technique samples pixel slot 1 on sampler 3 and extra slot 0 on the first vertex sampler, and
// pixel slot 2 on sampler 5 in the shadow-map variant; a material of it with textures of the base dictionary.
struct TexturedFixture : BindFixture
{
	TexturedFixture()
	{
		for (uint32_t& handle : tex)
			handle = device.CreateTexture({.width = 4, .height = 4}).value;
		base = Dictionary(1, {{0xB, tex[0]}, {0xC, tex[1]}, {0xE, tex[2]}});
		pixelMap.registerOrSampler = 3;
		pixelMap.offsetOrSlot = 1;
		vertexMap.registerOrSampler = Host::kVertexSampler0 - Vyn::kVertexTextureSamplerBase;
		vertexMap.offsetOrSlot = Vyn::kVertexTextureSlotBase;
		shadowMap.registerOrSampler = 5;
		shadowMap.offsetOrSlot = 2;
		Vyn::sPassVariant& normal = lit.technique.variants[0];
		normal.pixelTextureMapCount = 1;
		normal.pixelTextureMap = &pixelMap;
		normal.vertexTextureMapCount = 1;
		normal.vertexTextureMap = &vertexMap;
		Vyn::sPassVariant& shadow = lit.technique.variants[Vyn::kPassVariantShadowMap];
		shadow.pixelTextureMapCount = 1;
		shadow.pixelTextureMap = &shadowMap;
		lit.technique.flags = 0x3ff01;

		material.SetEffect(&lit.effect);
		material.technique = 0;
		material.pixelTextureCount = 3;
		material.pixelTextureNames = names;
		material.extraTextureCount = 1;
		material.extraTextureNames = extraNames;
		material.textures.pixel[1] = base->FindTexture(0xB);
		material.textures.pixel[2] = base->FindTexture(0xC);
		material.textures.extra[0] = base->FindTexture(0xE);
		material.textures.dictionary = base.get();
		material.addressFlags[1] = VynXenon::kAddressClampU | VynXenon::kAddressClampW;
		material.addressFlags[0] = VynXenon::kAddressClampV;
		material.blendMode = 3;
	}
	~TexturedFixture() { material.FreeTextureSets(pool); }

	FakeEffect lit{"Lit"};
	Vyn::sConstantMap pixelMap;
	Vyn::sConstantMap vertexMap;
	Vyn::sConstantMap shadowMap;
	const uint32_t names[3] = {0, 0xB, 0xC};
	const uint32_t extraNames[1] = {0xE};
	// Device textures: three for the base dictionary, three for another.
	uint32_t tex[6] = {};
	std::unique_ptr<Vyn::CTexDict> base;
	VynXenon::sMaterial material;
};

TEST(MaterialBinding, TexturesGoToTheirSamplersWithTheirAddressModes)
{
	TexturedFixture f;
	Vyn::BindMaterial(f.binder, f.material, nullptr, 0);
	EXPECT_EQ(f.device.GetTexture(3).value, f.tex[0]);
	EXPECT_EQ(f.device.GetSamplerState(3, Host::kSampAddressU), Host::kAddressClamp);
	EXPECT_EQ(f.device.GetSamplerState(3, Host::kSampAddressV), Host::kAddressWrap);
	EXPECT_EQ(f.device.GetSamplerState(3, Host::kSampAddressW), Host::kAddressClamp);
	EXPECT_EQ(f.device.GetTexture(Host::kVertexSampler0).value, f.tex[2]);
	EXPECT_EQ(f.device.GetSamplerState(Host::kVertexSampler0, Host::kSampAddressV), Host::kAddressClamp);
	EXPECT_EQ(f.device.GetSamplerState(Host::kVertexSampler0, Host::kSampAddressU), Host::kAddressWrap);
	EXPECT_EQ(f.State(Host::kRsDestBlend), Host::kBlendInvSrcAlpha);
	EXPECT_EQ(f.passes.GetLastBoundMaterial(), &f.material);

	// Drawn for another dictionary, the material's textures of that dictionary.
	auto other = Dictionary(2, {{0xB, f.tex[3]}, {0xC, f.tex[4]}, {0xE, f.tex[5]}});
	f.passes.SetLastBoundMaterial(nullptr);
	f.material.Bind(f.binder, other.get(), 0);
	EXPECT_EQ(f.device.GetTexture(3).value, f.tex[3]);
	EXPECT_EQ(f.device.GetTexture(Host::kVertexSampler0).value, f.tex[5]);

	// A slot without a texture leaves its sampler as it was.
	f.material.textures.next->pixel[1] = nullptr;
	f.passes.SetLastBoundMaterial(nullptr);
	f.material.Bind(f.binder, other.get(), 0);
	EXPECT_EQ(f.device.GetTexture(3).value, f.tex[3]);
}

TEST(MaterialBinding, ARepeatedBindOnlyBindsGlobalParameters)
{
	TexturedFixture f;
	f.material.Bind(f.binder, nullptr, 0);
	f.device.ClearEvents();
	f.material.textures.pixel[1] = f.base->FindTexture(0xC); // would go out if the textures were bound again
	f.material.flags = VynXenon::kMaterialNoCull;
	f.material.Bind(f.binder, nullptr, 0);
	EXPECT_EQ(f.Count(DeviceCall::SetTexture), 0u);
	EXPECT_EQ(f.Count(DeviceCall::SetRenderState), 0u);
	EXPECT_EQ(f.Count(DeviceCall::SetSamplerState), 0u);

	// The skip flag binds nothing at all, and the states-only form with it still forgets the material.
	VynXenon::sMaterial other;
	other.flags = VynXenon::kMaterialNoCull;
	f.binder.Bind(other, nullptr, Vyn::kDrawSkipMaterial);
	EXPECT_EQ(f.passes.GetLastBoundMaterial(), &f.material);
	EXPECT_TRUE(f.device.GetEvents().empty());
	f.binder.ApplyRenderStatesOnly(other, nullptr, Vyn::kDrawSkipMaterial);
	EXPECT_EQ(f.passes.GetLastBoundMaterial(), nullptr);
	EXPECT_TRUE(f.device.GetEvents().empty());

	f.material.Bind(f.binder, nullptr, 0);
	EXPECT_EQ(f.device.GetTexture(3).value, f.tex[1]);
	EXPECT_EQ(f.State(Host::kRsCullMode), Host::kCullNone);
}

TEST(MaterialBinding, ShadowMapPassUsesItsVariantAndBiases)
{
	TexturedFixture f;
	Vyn::SShadowState shadow;
	shadow.bias[0] = 4.0f;
	shadow.bias[1] = 1.5f;
	shadow.bias[2] = 8.0f;
	shadow.bias[3] = 2.5f;
	f.binder.SetShadowState(shadow);
	f.passes.SetShaderPassType(Vyn::kPassVariantFaded);
	f.material.BindShadowMapPass(f.binder, nullptr);
	EXPECT_EQ(f.device.GetTexture(5).value, f.tex[1]);
	EXPECT_FALSE(f.device.GetTexture(3)); // the normal variant's map is not used
	EXPECT_FALSE(f.device.GetTexture(Host::kVertexSampler0));
	EXPECT_EQ(f.passes.GetShaderPassType(), 0u);

	struct Case
	{
		uint32_t flags;
		uint32_t cull;
		float bias;
		float slope;
	};
	const Case cases[] = {
	    {0, Host::kCullCcw, 4.0f * 5.9604645e-08f, 1.5f},
	    {VynXenon::kMaterialNoCull | VynXenon::kMaterialNoAlphaTest, Host::kCullNone, 8.0f * 5.9604645e-08f, 2.5f},
	};
	for (const Case& c : cases)
	{
		f.material.flags = c.flags;
		f.core.SetRenderState(Host::kRsZWriteEnable, 0);
		f.material.ApplyShadowMapStates(f.binder);
		EXPECT_EQ(f.State(Host::kRsCullMode), c.cull);
		EXPECT_EQ(f.State(Host::kRsDepthBias), std::bit_cast<uint32_t>(c.bias));
		EXPECT_EQ(f.State(Host::kRsSlopeScaleDepthBias), std::bit_cast<uint32_t>(c.slope));
		EXPECT_EQ(f.State(Host::kRsAlphaTestEnable), (c.flags & VynXenon::kMaterialNoAlphaTest) ? 0u : 1u);
		EXPECT_EQ(f.State(Host::kRsZWriteEnable), 1u);
	}
}

// A mesh's binding by kind: the variant whose textures go out, the pass type and the material bound last after it,
// and whether binding it again at once binds its textures again (the variant's pixel slot 1 is on sampler 7 in the
// depth variant, 3 in the normal one and slot 2 on 5 in the shadow map's).
TEST(MaterialBinding, EachMeshBindingTakesItsVariantAndLeavesThePassType)
{
	struct Case
	{
		const char* what;
		uint32_t typeBefore;
		Vyn::EMeshBind kind;
		uint32_t sampler;
		uint32_t typeAfter;
		bool remembered; // the material is the one bound last, so a second binding sends no texture
	};
	const Case cases[] = {
	    {"pass", 0, Vyn::EMeshBind::Pass, 3, 0, true},
	    {"depth variant from type 0", 0, Vyn::EMeshBind::DepthVariant, 7, 0, false},
	    {"depth variant in type 1", 1, Vyn::EMeshBind::DepthVariant, 7, 1, true},
	    {"shadow map from type 3", 3, Vyn::EMeshBind::ShadowMap, 5, 0, false},
	    {"shadow map in type 2", 2, Vyn::EMeshBind::ShadowMap, 5, 0, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		TexturedFixture f;
		Vyn::sConstantMap depthMap;
		depthMap.registerOrSampler = 7;
		depthMap.offsetOrSlot = 1;
		f.lit.technique.variants[Vyn::kPassVariantDepth].pixelTextureMapCount = 1;
		f.lit.technique.variants[Vyn::kPassVariantDepth].pixelTextureMap = &depthMap;
		f.passes.SetShaderPassType(c.typeBefore);
		f.binder.BindForMesh(f.material, nullptr, c.kind);
		EXPECT_TRUE(f.device.GetTexture(c.sampler));
		EXPECT_FALSE(f.device.GetTexture(c.sampler == 7 ? 3 : 7));
		EXPECT_EQ(f.passes.GetShaderPassType(), c.typeAfter);
		EXPECT_EQ(f.passes.GetLastBoundMaterial(), c.remembered ? &f.material : nullptr);
		// The material's own states, or the shadow map's (cull CCW, depth writes).
		EXPECT_EQ(f.State(Host::kRsCullMode),
		          c.kind == Vyn::EMeshBind::ShadowMap ? Host::kCullCcw : static_cast<uint32_t>(Host::kCullCw));
		// Other textures in the slots: they go out only when the binding is whole again.
		f.material.textures.pixel[1] = f.base->FindTexture(0xE);
		f.material.textures.pixel[2] = f.base->FindTexture(0xE);
		f.device.ClearEvents();
		f.binder.BindForMesh(f.material, nullptr, c.kind);
		EXPECT_EQ(f.Count(DeviceCall::SetTexture), c.remembered ? 0u : 1u);
	}
}

TEST(MaterialBinding, DistanceChoosesThePassVariantAndFade)
{
	struct Case
	{
		float depth;
		bool receivesShadows;
		bool mayFade;
		uint32_t shadowFlags;
		uint32_t variant;
		float fade[4];
	};
	const float faded[4] = {0.0f, 40.0f, 30.0f, 0.1f};
	const Case cases[] = {
	    {40.0f, false, true, 0, 4, {faded[0], faded[1], faded[2], faded[3]}},
	    {39.9f, false, true, 0, 0, {faded[0], faded[1], faded[2], faded[3]}},
	    {50.0f, false, false, 0, 0, {1, 1, 1, 1}},
	    {19.9f, true, false, 0x4, 3, {1, 1, 1, 1}},
	    {19.9f, true, true, 0x8, 0, {faded[0], faded[1], faded[2], faded[3]}},
	    {20.0f, true, false, 0x1, 0, {1, 1, 1, 1}},
	    {10.0f, false, false, 0x1, 0, {1, 1, 1, 1}},
	    {45.0f, true, true, 0x1, 4, {faded[0], faded[1], faded[2], faded[3]}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE("depth " + std::to_string(c.depth) + " variant " + std::to_string(c.variant));
		BindFixture f;
		Vyn::SShadowState shadow;
		shadow.renderingFlags = c.shadowFlags;
		f.binder.SetShadowState(shadow);
		VynXenon::sMaterial material;
		f.passes.SetLastBoundMaterial(&material);
		EXPECT_EQ(f.binder.SelectDistancePassVariant(c.depth, c.receivesShadows, c.mayFade), c.mayFade);
		EXPECT_EQ(f.passes.GetShaderPassType(), c.variant);
		EXPECT_EQ(f.passes.GetLastBoundMaterial(), c.variant != 0 ? nullptr : &material);
		for (int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(f.binder.GetDistanceFade()[i], c.fade[i]) << i;
	}
}

TEST(MaterialBinding, TheNodeListsReadAndBindThroughTheAdapter)
{
	TexturedFixture f;
	f.lit.technique.variants[0].pixelShader.cost = 0x1234;
	f.material.sortLayer = 5;
	f.material.sortPriority = 6.0f;
	Vyn::CListMaterial listed(f.binder, f.material);
	EXPECT_EQ(listed.GetLayer(), 5.0f);
	EXPECT_EQ(listed.GetSortPriority(), 6);
	EXPECT_EQ(listed.GetSortByte(), 0x34);
	EXPECT_TRUE(listed.IsTranslucent());
	EXPECT_TRUE(listed.AcceptsPass(0));
	EXPECT_EQ(Vyn::GetMaterialSortFlags(f.material), 0x1ff00u);
	listed.Bind(0);
	EXPECT_EQ(f.device.GetTexture(3).value, f.tex[0]);

	struct Case
	{
		uint32_t blendMode;
		bool translucent;
	};
	for (const Case& c : {Case{0, false}, Case{13, false}, Case{1, true}, Case{12, true}})
	{
		f.material.blendMode = c.blendMode;
		EXPECT_EQ(listed.IsTranslucent(), c.translucent) << c.blendMode;
	}

	VynXenon::sMaterial bare;
	bare.sortPriority = -3.0f;
	Vyn::CListMaterial plain(f.binder, bare);
	EXPECT_FALSE(plain.AcceptsPass(0)); // nothing to draw with
	EXPECT_EQ(plain.GetSortByte(), 0);
	EXPECT_EQ(plain.GetSortPriority(), 0);
	EXPECT_EQ(Vyn::GetMaterialSortFlags(bare), 0u);
}

} // namespace MaterialBindTests
