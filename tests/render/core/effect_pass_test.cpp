// Effect passes on the recording device: the loader's sampler rule, the
// restore of render states between passes, material constants through the
// variant maps and the pixel-constant redirect, shaders through the caches
// (colliding blobs kept apart), global parameters, the frame's textures, the
// render settings and the per-frame constants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crc.h"
#include "host/graphics_device.h"
#include "host/shader_blob.h"
#include "host/video_recording.h"
#include "render/core/effect_pass.h"
#include "render/core/effect_pass_state.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render_device_fixture.h"

namespace EffectPassTests
{

using Host::DeviceCall;

class FixedClock final : public Vyn::IShaderClock
{
public:
	float GameSeconds() override { return 12.5f; }
	float RealSeconds() override { return 30.0f; }
	float FrameSeconds() override { return 0.016f; }
	float SongSeconds() override { return 4.0f; }
};

// The viewport being drawn: a set sharing the engine's targets, and its
// resolved flag.
class FakeViewport final : public Vyn::IDrawnViewport
{
public:
	Vyn::CRenderTargetSet* GetTargets() override { return targets; }
	bool IsResolved() override { return resolved; }
	void SetResolved() override
	{
		resolved = true;
		++resolves;
	}
	Vyn::CRenderTargetSet* targets = nullptr;
	bool resolved = false;
	int resolves = 0;
};

// A small back buffer keeps the engine targets' CPU copies small.
constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 64;

Host::PresentParameters Parameters() { return TestSupport::BackBuffer(kWidth, kHeight); }

Vyn::SDeviceCaps Caps() { return TestSupport::Df24Caps(kWidth, kHeight); }

std::vector<uint8_t> Blob(Host::ShaderStage stage, const char* source) { return Host::BuildShaderBlob(stage, source); }

// A render core over the recording device with its defaults set, the shader
// caches and the pass state.
struct PassFixture
{
	PassFixture()
	    : device(log, Parameters(), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, Caps()), shaders(device),
	      passes({.core = core, .shaders = shaders, .viewport = viewport, .clock = clock})
	{
		core.CreateEngineTargets();
		core.InitRenderGlobals(10000.0f);
		core.SetDeviceStateDefaults();
		device.ClearEvents();
	}

	std::vector<std::string> Calls(DeviceCall call) const
	{
		std::vector<std::string> described;
		for (const Host::DeviceEvent& event : device.GetEvents(call))
			described.push_back(Host::DescribeEvent(event));
		return described;
	}

	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CRenderCore core;
	Vyn::CShaderCaches shaders;
	FakeViewport viewport;
	FixedClock clock;
	Vyn::CEffectPassState passes;
};

// A technique of the given passes, every variant empty.
Vyn::sTechnique Technique(const std::vector<Vyn::sPass>& passes)
{
	Vyn::sTechnique technique;
	technique.passCount = static_cast<uint32_t>(passes.size());
	technique.passes = passes.data();
	return technique;
}

TEST(EffectRecords, AnisotropicMagnificationLoadsAsLinear)
{
	struct Case
	{
		Vyn::sSamplerStateEntry read;
		uint32_t loaded;
	};
	const Case cases[] = {
	    {{0, Host::kSampMagFilter, Host::kFilterAnisotropic}, Host::kFilterLinear},
	    {{7, Host::kSampMagFilter, Host::kFilterAnisotropic}, Host::kFilterLinear},
	    {{0, Host::kSampMinFilter, Host::kFilterAnisotropic}, Host::kFilterAnisotropic},
	    {{0, Host::kSampMagFilter, Host::kFilterPoint}, Host::kFilterPoint},
	    {{0, Host::kSampMaxAnisotropy, Host::kFilterAnisotropic}, Host::kFilterAnisotropic},
	};
	for (const Case& c : cases)
	{
		const Vyn::sSamplerStateEntry loaded = Vyn::LoadedSamplerState(c.read);
		EXPECT_EQ(loaded.value, c.loaded) << "sampler " << c.read.sampler << " state " << c.read.state;
		EXPECT_EQ(loaded.sampler, c.read.sampler);
		EXPECT_EQ(loaded.state, c.read.state);
	}
}

TEST(EffectPass, GetBlendModeNamesTheFiveModes)
{
	struct Case
	{
		const char* name;
		uint32_t mode;
	};
	const Case cases[] = {
	    {"add", 1},      {"sub", 2},      {"subtract", 2}, {"Subtract", 2}, {"blend", 3}, {"modulate", 4},
	    {"brighten", 5}, {"BRIGHTEN", 5}, {"none", 0},     {"None", 0},     {"mix", 0},   {"", 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Vyn::GetBlendMode(Crc::GenerateChecksumValue(c.name)), c.mode) << c.name;
}

TEST(EffectPass, SettingsReachTheRedirectAtTheFrameConstants)
{
	struct Case
	{
		float d;
		float stored;
	};
	const Case cases[] = {{0.0f, 3.0f}, {5.0f, 5.0f}, {2.0f, 3.0f}};
	PassFixture f;
	for (const Case& c : cases)
	{
		f.passes.SetWetEffectParams(1.0f, 2.0f, 3.0f, c.d);
		f.passes.SetFrameConstants();
		const float* wet = f.passes.GetEngineConstant(Vyn::kConstWetEffect);
		ASSERT_NE(wet, nullptr);
		EXPECT_EQ(wet[0], 1.0f);
		EXPECT_EQ(wet[1], 2.0f);
		EXPECT_EQ(wet[2], 3.0f);
		EXPECT_EQ(wet[3], c.stored) << "d = " << c.d;
	}

	// Nothing but the frame constants moves a setting into the redirect.
	f.passes.SetDynamicShadowIntensity(0.25f);
	EXPECT_FLOAT_EQ(f.passes.GetEngineConstant(Vyn::kConstShadowIntensity)[2], 0.3f);
	f.passes.SetTopdownShadowmapExtents(-10.0f, 10.0f, 0.0f, 4.0f, 2.0f, 6.0f);
	f.passes.SetFrameConstants();
	const float* shadow = f.passes.GetEngineConstant(Vyn::kConstShadowIntensity);
	EXPECT_FLOAT_EQ(shadow[2], 0.25f);
	EXPECT_FLOAT_EQ(shadow[3], 0.75f);

	// The time vector and the bounds matrix reach their vertex registers; the
	// bounds matrix maps the box's corners to 0 and 1.
	float time[4];
	ASSERT_TRUE(f.device.GetVertexShaderConstantF(Vyn::kVertexTime, time));
	EXPECT_FLOAT_EQ(time[0], 12.5f);
	EXPECT_FLOAT_EQ(time[1], 30.0f);
	EXPECT_FLOAT_EQ(time[2], 0.016f);
	EXPECT_FLOAT_EQ(time[3], 4.0f);
	const Mth::Matrix& bounds = f.passes.GetBoundsMatrix();
	const auto map = [&](int axis, float value) { return value * bounds[axis][axis] + bounds[3][axis]; };
	EXPECT_FLOAT_EQ(map(0, -10.0f), 0.0f);
	EXPECT_FLOAT_EQ(map(0, 10.0f), 1.0f);
	EXPECT_FLOAT_EQ(map(2, 6.0f), 1.0f);
	float uploaded[16];
	ASSERT_TRUE(f.device.GetVertexShaderConstantF(Vyn::kVertexBounds, uploaded));
	EXPECT_FLOAT_EQ(uploaded[0], 0.05f);
	EXPECT_FLOAT_EQ(uploaded[12], 0.5f);
	EXPECT_EQ(f.draw.worldBounds, bounds);
}

// The second pass puts back the depth write the first one turned off, and
// only it: one call per state, nothing sent that the device already has.
TEST(EffectPass, ASecondPassRestoresWhatTheFirstChanged)
{
	PassFixture f;
	const uint32_t depthWrite = f.device.GetRenderState(Host::kRsZWriteEnable);
	ASSERT_EQ(depthWrite, 1u);
	const Vyn::sRenderStateEntry firstStates[] = {{Host::kRsZWriteEnable, 0}, {Host::kRsCullMode, Host::kCullNone}};
	const Vyn::sRenderStateEntry secondStates[] = {{Host::kRsCullMode, Host::kCullNone}, {Host::kRsStencilEnable, 1}};
	std::vector<Vyn::sPass> passes(2);
	passes[0].renderStateCount = 2;
	passes[0].renderStates = firstStates;
	passes[1].renderStateCount = 2;
	passes[1].renderStates = secondStates;
	const Vyn::sTechnique technique = Technique(passes);
	const uint32_t cull = f.device.GetRenderState(Host::kRsCullMode);

	f.passes.ApplyPass(technique, 0);
	EXPECT_EQ(f.device.GetRenderState(Host::kRsZWriteEnable), 0u);
	f.device.ClearEvents();
	f.passes.ApplyPass(technique, 1);
	EXPECT_EQ(f.device.GetRenderState(Host::kRsZWriteEnable), depthWrite);
	EXPECT_EQ(f.device.GetRenderState(Host::kRsCullMode), static_cast<uint32_t>(Host::kCullNone));
	EXPECT_EQ(f.device.GetRenderState(Host::kRsStencilEnable), 1u);
	// Cull mode went back to its old value and came again with the second pass.
	const std::vector<std::string> expected = {
	    "SetRenderState 22 " + std::to_string(cull),
	    "SetRenderState 14 1",
	    "SetRenderState 22 1",
	    "SetRenderState 52 1",
	};
	EXPECT_EQ(f.Calls(DeviceCall::SetRenderState), expected);

	// The stack holds what the second pass replaced, and a pass outside the
	// technique changes nothing.
	ASSERT_EQ(f.passes.GetRestoreStack().size(), 2u);
	EXPECT_EQ(f.passes.GetRestoreStack()[1].state, static_cast<uint32_t>(Host::kRsStencilEnable));
	f.device.ClearEvents();
	f.passes.ApplyPass(technique, 2);
	EXPECT_TRUE(f.device.GetEvents().empty());
}

// Material constants go through the variant's maps; vertex registers as they
// are, pixel registers through the redirect; an entry reaching outside its
// block is skipped. The variant's sampler states go through the shadow.
TEST(EffectPass, MaterialConstantsAndSamplerStatesFollowTheVariant)
{
	PassFixture f;
	float vertexBlock[12];
	float pixelBlock[20];
	for (int i = 0; i < 12; ++i)
		vertexBlock[i] = static_cast<float>(i);
	for (int i = 0; i < 20; ++i)
		pixelBlock[i] = 100.0f + static_cast<float>(i);
	const Vyn::sConstantMap vertexMap[] = {{10, 2, 0, 4}, {20, 1, 0, 12}};
	const Vyn::sConstantMap pixelMap[] = {{176, 3, 0, 0}, {154, 2, 0, 12}, {5, 1, 0, 16}, {6, 2, 0, 16}};
	const Vyn::sSamplerStateEntry samplers[] = {{3, Host::kSampMinFilter, Host::kFilterAnisotropic}};
	std::vector<Vyn::sPass> passes(1);
	Vyn::sTechnique technique = Technique(passes);
	Vyn::sPassVariant& variant = technique.variants[2];
	variant.vertexConstantMapCount = 2;
	variant.vertexConstantMap = vertexMap;
	variant.pixelConstantMapCount = 4;
	variant.pixelConstantMap = pixelMap;
	variant.samplerStateCount = 1;
	variant.samplerStates = samplers;

	// Pass type 0's variant is empty.
	f.passes.ApplyPass(technique, 0, vertexBlock, pixelBlock);
	EXPECT_TRUE(f.device.GetEvents(DeviceCall::SetVertexConstants).empty());
	f.passes.SetShaderPassType(2);
	f.passes.ApplyPass(technique, 0, vertexBlock, pixelBlock);

	float registers[8];
	ASSERT_TRUE(f.device.GetVertexShaderConstantF(10, registers));
	EXPECT_EQ(registers[0], 4.0f);
	EXPECT_EQ(registers[7], 11.0f);
	EXPECT_EQ(f.Calls(DeviceCall::SetVertexConstants), std::vector<std::string>{"SetVertexConstants 10 2"});
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(f.passes.GetEngineConstant(176 + i)[0], 100.0f + 4.0f * i);
	EXPECT_EQ(f.passes.GetEngineConstant(179)[0], 0.0f);
	const float* backBuffer = f.passes.GetEngineConstant(Vyn::kConstBackBuffer);
	EXPECT_EQ(backBuffer[0], 112.0f);
	EXPECT_EQ(backBuffer[3], 115.0f);
	EXPECT_EQ(f.Calls(DeviceCall::SetPixelConstants), std::vector<std::string>{"SetPixelConstants 5 1"});
	EXPECT_EQ(f.device.GetSamplerState(3, Host::kSampMinFilter), static_cast<uint32_t>(Host::kFilterAnisotropic));

	// Applied again, the sampler state is not sent again.
	f.device.ClearEvents();
	f.passes.ApplyPass(technique, 0, vertexBlock, pixelBlock);
	EXPECT_TRUE(f.device.GetEvents(DeviceCall::SetSamplerState).empty());
}

// The redirect keeps its numbers, each no larger than it is and no larger
// than the data given; other numbers reach the device.
TEST(EffectPass, TheRedirectKeepsItsNumbersAndNoMore)
{
	PassFixture f;
	std::vector<float> data(16);
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = static_cast<float>(i + 1);
	const std::vector<float> zero(4, 0.0f);
	const auto kept = [&](uint32_t number)
	{ return std::vector<float>(f.passes.GetEngineConstant(number), f.passes.GetEngineConstant(number) + 4); };

	f.passes.SetPixelShaderConstants(214, data.data(), 3);
	EXPECT_EQ(kept(214), std::vector<float>(data.begin(), data.begin() + 4));
	EXPECT_EQ(kept(215), std::vector<float>(data.begin() + 4, data.begin() + 8));
	EXPECT_EQ(f.passes.GetEngineConstant(216), nullptr);

	f.passes.SetPixelShaderConstants(Vyn::kConstShadowMatrix, data.data(), 1);
	EXPECT_EQ(kept(Vyn::kConstShadowMatrix), std::vector<float>(data.begin(), data.begin() + 4));
	EXPECT_EQ(std::vector<float>(f.passes.GetEngineConstant(Vyn::kConstShadowMatrix) + 4,
	                             f.passes.GetEngineConstant(Vyn::kConstShadowMatrix) + 8),
	          zero);
	f.passes.SetPixelShaderConstants(Vyn::kConstBoundsMatrix, data.data(), 4);
	EXPECT_EQ(f.draw.worldBounds[3][3], 16.0f);

	f.passes.SetPixelShaderConstants(Vyn::kConstExtra, data.data(), 0);
	EXPECT_EQ(kept(Vyn::kConstExtra), zero);
	f.passes.SetPixelShaderConstants(Vyn::kConstNone, data.data(), 4);
	f.passes.SetPixelShaderConstants(7, data.data(), 2);
	EXPECT_EQ(f.Calls(DeviceCall::SetPixelConstants), std::vector<std::string>{"SetPixelConstants 7 2"});
}

TEST(EffectPass, ThePassTypeChangesOnlyToAnotherValidType)
{
	PassFixture f;
	int material = 0;
	struct Case
	{
		uint32_t type;
		uint32_t after;
		bool forgets;
	};
	const Case cases[] = {{0, 0, false}, {5, 0, false}, {3, 3, true}, {3, 3, false}, {4, 4, true}};
	for (const Case& c : cases)
	{
		f.passes.SetLastBoundMaterial(&material);
		f.passes.SetShaderPassType(c.type);
		EXPECT_EQ(f.passes.GetShaderPassType(), c.after) << c.type;
		EXPECT_EQ(f.passes.GetLastBoundMaterial() == nullptr, c.forgets) << c.type;
	}
}

// Blobs of one length whose bytes differ by multiples of 24 hash alike: they
// still get an entry and a shader each; the same bytes share theirs.
TEST(ShaderCache, CollidingBlobsGetTwoShaders)
{
	const uint8_t first[] = {1, 2, 3, 4, 5};
	const uint8_t second[] = {25, 2, 51, 4, 5};
	ASSERT_EQ(Vyn::HashShaderCode(first), Vyn::HashShaderCode(second));
	EXPECT_NE(Vyn::HashShaderCode(first), Vyn::HashShaderCode(std::span(first, 4)));

	PassFixture f;
	Vyn::sShaderCacheEntry* a = f.shaders.GetPixelShaderEntry(first);
	Vyn::sShaderCacheEntry* b = f.shaders.GetPixelShaderEntry(second);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_NE(a, b);
	EXPECT_EQ(f.shaders.GetPixelShaderEntry(std::vector<uint8_t>(std::begin(second), std::end(second))), b);
	EXPECT_EQ(f.shaders.GetPixelEntryCount(), 2u);
	EXPECT_EQ(f.shaders.GetVertexEntryCount(), 0u);
	EXPECT_EQ(f.shaders.GetPixelShaderEntry({}), nullptr);

	const Host::PixelShaderHandle shaderA = f.shaders.GetPixelShader(a);
	const Host::PixelShaderHandle shaderB = f.shaders.GetPixelShader(b);
	EXPECT_TRUE(shaderA && shaderB);
	EXPECT_NE(shaderA, shaderB);
	EXPECT_EQ(f.device.GetShaderHash(shaderB), f.device.GetShaderHash(f.shaders.GetPixelShader(b)));
	EXPECT_EQ(f.device.GetEvents(DeviceCall::CreatePixelShader).size(), 2u);

	const size_t live = f.device.GetLiveResourceCount();
	f.shaders.ClearShaderCaches();
	EXPECT_EQ(f.shaders.GetPixelEntryCount(), 0u);
	EXPECT_EQ(f.device.GetLiveResourceCount(), live - 2);
}

// A pass sets its variant's shaders, made on first use and set again only
// when the variant's entry changes; after ResetShaders, or shaders unbound
// through the render core by anyone else (as the frame's end does), the next
// pass sets them again.
TEST(EffectPass, ShadersAreMadeOnceAndSetWhenTheyChange)
{
	PassFixture f;
	const std::vector<uint8_t> vertexBlob = Blob(Host::ShaderStage::Vertex, "void main() {}");
	const std::vector<uint8_t> pixelBlob = Blob(Host::ShaderStage::Pixel, "void main() { oC0 = pc[0]; }");
	std::vector<Vyn::sPass> passes(2);
	Vyn::sTechnique technique = Technique(passes);
	for (Vyn::sPassVariant& variant : technique.variants)
	{
		variant.vertexShader.cacheEntry = f.shaders.GetVertexShaderEntry(vertexBlob);
		variant.pixelShader.cacheEntry = f.shaders.GetPixelShaderEntry(pixelBlob);
	}
	technique.variants[1].pixelShader.cacheEntry = nullptr;

	f.passes.ApplyPass(technique, 0);
	f.passes.ApplyPass(technique, 1);
	EXPECT_EQ(f.device.GetEvents(DeviceCall::CreateVertexShader).size(), 1u);
	EXPECT_EQ(f.device.GetEvents(DeviceCall::SetVertexShader).size(), 1u);
	EXPECT_EQ(f.device.GetEvents(DeviceCall::SetPixelShader).size(), 1u);
	EXPECT_TRUE(f.device.GetPixelShader());

	f.passes.SetShaderPassType(1);
	f.passes.ApplyPass(technique, 0);
	EXPECT_FALSE(f.device.GetPixelShader());
	EXPECT_TRUE(f.device.GetVertexShader());

	f.passes.ResetShaders();
	EXPECT_FALSE(f.device.GetVertexShader());
	f.device.ClearEvents();
	f.passes.ApplyPass(technique, 0);
	EXPECT_TRUE(f.device.GetVertexShader());
	EXPECT_EQ(f.device.GetEvents(DeviceCall::CreateVertexShader).size(), 0u);

	f.core.SetVertexShader({});
	f.core.SetPixelShader({});
	f.passes.ApplyPass(technique, 0);
	EXPECT_TRUE(f.device.GetVertexShader()) << "a pass after the frame's end sets its shaders again";
}

TEST(EffectPass, GlobalParametersUploadEngineBlocks)
{
	PassFixture f;
	f.draw.world = Mth::Matrix(Mth::Vector(1, 2, 3, 4), Mth::Vector(5, 6, 7, 8), Mth::Vector(9, 10, 11, 12),
	                           Mth::Vector(13, 14, 15, 16));
	f.draw.inverseView = f.draw.world;
	f.passes.SetFrameConstants();
	const float light[4] = {7, 7, 7, 7};
	f.passes.SetPixelShaderConstants(189, light, 1);

	std::vector<Vyn::sShaderParam> globals(5);
	globals[0] = {.nameChecksum = Crc::NameChecksum("g_World"), .shaderFlags = 1, .firstRegister = 8};
	globals[1] = {.nameChecksum = Crc::NameChecksum("g_Time"), .shaderFlags = 2, .firstRegister = 3};
	globals[2] = {.nameChecksum = 0x36c3a715, .shaderFlags = 1, .firstRegister = 20};
	globals[3] = {.nameChecksum = 0x92a920d4, .shaderFlags = 3, .firstRegister = 21};
	globals[4] = {.nameChecksum = Crc::NameChecksum("g_Unknown"), .shaderFlags = 1, .firstRegister = 30};
	std::vector<Vyn::sPass> passes(1);
	passes[0].globalParamCount = 5;
	passes[0].globalParams = globals.data();
	const Vyn::sTechnique technique = Technique(passes);
	f.device.ClearEvents();
	f.passes.BindGlobalParameters(technique, 0);

	EXPECT_EQ(f.Calls(DeviceCall::SetVertexConstants),
	          (std::vector<std::string>{"SetVertexConstants 8 4", "SetVertexConstants 20 1"}));
	EXPECT_EQ(f.Calls(DeviceCall::SetPixelConstants),
	          (std::vector<std::string>{"SetPixelConstants 3 1", "SetPixelConstants 21 1"}));
	float values[4];
	ASSERT_TRUE(f.device.GetVertexShaderConstantF(11, values));
	EXPECT_EQ(values[0], 13.0f);
	ASSERT_TRUE(f.device.GetVertexShaderConstantF(20, values));
	EXPECT_EQ(values[0], 9.0f);
	ASSERT_TRUE(f.device.GetPixelShaderConstantF(3, values));
	EXPECT_FLOAT_EQ(values[0], 12.5f);
	ASSERT_TRUE(f.device.GetPixelShaderConstantF(21, values));
	EXPECT_EQ(values[0], 7.0f);
}

// The distance fog of the viewport being drawn reaches the passes that name it: its terms with the switch last
// (1 on, 0 off, whatever terms are kept), and its colour.
TEST(EffectPass, TheDistanceFogReachesThePassesThatNameIt)
{
	PassFixture f;
	std::vector<Vyn::sShaderParam> globals(2);
	globals[0] = {.nameChecksum = Crc::NameChecksum("g_DistanceFog"), .shaderFlags = 1, .firstRegister = 12};
	globals[1] = {.nameChecksum = Crc::NameChecksum("g_DistanceFogColour"), .shaderFlags = 2, .firstRegister = 32};
	std::vector<Vyn::sPass> passes(1);
	passes[0].globalParamCount = 2;
	passes[0].globalParams = globals.data();
	const Vyn::sTechnique technique = Technique(passes);
	for (const uint32_t on : {1u, 0u})
	{
		SCOPED_TRACE(on);
		f.draw.fog.on = on;
		f.draw.fog.colour = {0.25f, 0.5f, 0.75f, 1.0f};
		f.draw.fog.terms = {-18.0f, -198.0f, -1.0f / 180.0f, 0.0f};
		f.passes.BindGlobalParameters(technique, 0);
		float values[4];
		ASSERT_TRUE(f.device.GetVertexShaderConstantF(12, values));
		EXPECT_EQ(values[0], -18.0f);
		EXPECT_EQ(values[1], -198.0f);
		EXPECT_FLOAT_EQ(values[2], -1.0f / 180.0f);
		EXPECT_EQ(values[3], on != 0 ? 1.0f : 0.0f);
		ASSERT_TRUE(f.device.GetPixelShaderConstantF(32, values));
		EXPECT_EQ(values[1], 0.5f);
		EXPECT_EQ(values[3], 1.0f);
	}
}

// A pass with the frame's colour and depth resolves the viewport's set once
// and samples its textures; other names are skipped.
TEST(EffectPass, FrameTexturesResolveTheViewportOnce)
{
	PassFixture f;
	Vyn::CRenderTargetSet set({.device = f.device, .engineTargets = f.core.GetTargets(), .caps = f.core.GetCaps()});
	set.Create(256, 128, 0, 0);
	f.viewport.targets = &set;
	const Vyn::sEngineTexture textures[] = {
	    {0, 0, Vyn::kEngineTextureFrameBuffer, 4, 0},
	    {0, 0, Vyn::kEngineTextureDepthBuffer, 5, 0},
	    {0, 0, Crc::NameChecksum("Other"), 6, 0},
	};
	std::vector<Vyn::sPass> passes(1);
	passes[0].engineTextureCount = 3;
	passes[0].engineTextures = textures;
	f.passes.ApplyPass(Technique(passes), 0);

	EXPECT_EQ(f.viewport.resolves, 1);
	EXPECT_EQ(f.device.GetTexture(4), set.GetTexture(Vyn::kBufferColor));
	EXPECT_EQ(f.device.GetTexture(5), set.GetTexture(Vyn::kBufferDepth));
	EXPECT_FALSE(f.device.GetTexture(6));
}

// A blend name's states for the particles and the rain: the name in any case (and "Sub") picks the mode, and each
// mode its own source, operation and destination; an unknown name draws opaque.
TEST(EffectPass, ParticleBlendStatesFollowTheBlendName)
{
	struct Case
	{
		const char* name;
		Vyn::SParticleBlend expected;
	};
	const Case cases[] = {
	    {"ADD", {1, Host::kBlendSrcAlpha, Host::kBlendOpAdd, Host::kBlendOne}},
	    {"Sub", {2, Host::kBlendSrcAlpha, Host::kBlendOpRevSubtract, Host::kBlendOne}},
	    {"SUBTRACT", {2, Host::kBlendSrcAlpha, Host::kBlendOpRevSubtract, Host::kBlendOne}},
	    {"blend", {3, Host::kBlendSrcAlpha, Host::kBlendOpAdd, Host::kBlendInvSrcAlpha}},
	    {"MODULATE", {4, Host::kBlendZero, Host::kBlendOpAdd, Host::kBlendSrcAlpha}},
	    {"brighten", {5, Host::kBlendDestColor, Host::kBlendOpAdd, Host::kBlendOne}},
	    {"glow", {0, Host::kBlendOne, Host::kBlendOpAdd, Host::kBlendZero}},
	};
	for (const Case& c : cases)
	{
		const Vyn::SParticleBlend blend = Vyn::ParticleBlend(Crc::NameChecksum(c.name));
		EXPECT_EQ(blend.code, c.expected.code) << c.name;
		EXPECT_EQ(blend.source, c.expected.source) << c.name;
		EXPECT_EQ(blend.operation, c.expected.operation) << c.name;
		EXPECT_EQ(blend.destination, c.expected.destination) << c.name;
	}
}

} // namespace EffectPassTests
