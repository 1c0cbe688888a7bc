// Built-in shaders on the recording device: rows resolved against the material library (the fallback effect with
// technique 0 for an effect the library lacks), again after a reload, selections filtered through the render
// core's declaration cache, and parameter handles found by name.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "host/graphics_device.h"
#include "material_library_writer.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/vertex_format.h"
#include "render_rig.h"

namespace BuiltinShadersTests
{

using TestSupport::NoFiles;
using namespace RenderTestSupport;
using namespace VynXenon;

Tools::SMatTechnique Technique(const std::string& name, std::vector<Tools::SMatPass> passes = {Tools::SMatPass{}})
{
	Tools::SMatTechnique technique;
	technique.name = name;
	technique.passes = std::move(passes);
	return technique;
}

Tools::SMatEffect Effect(const std::string& name, std::vector<Tools::SMatTechnique> techniques)
{
	Tools::SMatEffect effect;
	effect.name = name;
	effect.techniques = std::move(techniques);
	return effect;
}

Tools::SMatShaderParam Param(const std::string& name, uint32_t flags, uint32_t firstRegister, uint32_t count)
{
	Tools::SMatShaderParam param;
	param.name = name;
	param.flags = flags;
	param.firstRegister = firstRegister;
	param.registerCount = count;
	return param;
}

// The first library: no movie effect; the fallback has a technique of the movie rows' name, which a fallback must
// not be searched for; the constant-colour technique sets a depth test of its own and has parameters in two passes;
// the whammy-bar effect has no technique at all.
std::vector<uint8_t> FirstLibrary()
{
	Tools::SMatPass constantPass;
	constantPass.renderStates = {{Host::kRsZFunc, Host::kCmpEqual}};
	constantPass.shaderParams = {Param("g_Colour", 2, 5, 2), Param("g_Scale", 1, 9, 1)};
	Tools::SMatPass secondPass;
	secondPass.shaderParams = {Param("g_Extra", 1, 7, 3)};
	return Tools::WriteMaterialLibrary({
	    Effect("Invalid", {Technique("Default"), Technique("_YCrCbAToRGBA")}),
	    Effect("ImmediateMode", {Technique("_2D_Col"), Technique("Other"), Technique("_2D_Col_Tex")}),
	    Effect("RuntimeOverrides",
	           {Technique("_ToonInline"), Technique("_3D_ConstantColor", {constantPass, secondPass})}),
	    Effect("WhammyBar_UI", {}),
	});
}

// The second library: the 2D techniques in the other order, and the movie effect.
std::vector<uint8_t> SecondLibrary()
{
	return Tools::WriteMaterialLibrary({
	    Effect("Invalid", {Technique("Default")}),
	    Effect("ImmediateMode", {Technique("_2D_Col_Tex"), Technique("_2D_Col")}),
	    Effect("Bink", {Technique("_YCrCbToRGBNoPixelAlpha"), Technique("_YCrCbAToRGBA")}),
	});
}

// The render core with its defaults, the pass state, the library (first image loaded), the vertex formats and
// the built-in shaders, resolved and registered with the library.
struct BuiltinFixture : RenderTestSupport::RecordingBuiltinRig
{
	BuiltinFixture()
	{
		core.SetDeviceStateDefaults();
		std::string error;
		EXPECT_TRUE(library.LoadImage(FirstLibrary(), error)) << error;
		formats.InitVertexFormats();
		builtins.InitBuiltinShaders();
		library.AddHolder(builtins);
		made.device.ClearEvents();
	}
	~BuiltinFixture() { library.RemoveHolder(builtins); }

	const char* EffectName(uint32_t number) const
	{
		const Vyn::CEffect* effect = builtins.GetBuiltinEffect(number);
		return effect != nullptr ? effect->GetName() : "(none)";
	}
};

// Our data's library carries every row's effect and technique under its own name, each with a vertex and a pixel
// shader.
TEST(BuiltinShaders, OurLibraryCarriesEveryRow)
{
	std::vector<uint8_t> file;
	ASSERT_TRUE(TestSupport::ReadLibrary(file)) << ZUB_MATERIAL_LIBRARY;
	NoFiles files;
	Vyn::CShaderCacheEntries entries;
	Vyn::CEffectLibrary library(files, entries);
	std::string error;
	ASSERT_TRUE(library.LoadImage(file, error)) << error;
	for (uint32_t i = 0; i < kBuiltinShaderCount; ++i)
	{
		const SBuiltinShaderRow& row = kBuiltinShaderRows[i];
		SCOPED_TRACE(std::to_string(i) + " " + row.effect + " " + row.technique);
		const Vyn::CEffect* effect = library.FindEffect(row.effect);
		ASSERT_NE(effect, nullptr);
		EXPECT_STREQ(effect->GetName(), row.effect);
		const int technique = effect->FindTechnique(row.technique);
		ASSERT_GE(technique, 0);
		EXPECT_STREQ(effect->GetTechnique(static_cast<uint32_t>(technique))->name, row.technique);
		const Vyn::sPassVariant* variant = effect->GetVariant(static_cast<uint32_t>(technique), 0);
		ASSERT_NE(variant, nullptr);
		EXPECT_GT(variant->vertexShader.size, 0u);
		EXPECT_GT(variant->pixelShader.size, 0u);
	}
	// A shared program takes its switches from the technique's own constant: "_3D_Col_AlphaOut" writes depth as
	// alpha, untextured.
	const Vyn::CEffect* immediate = library.FindEffect("ImmediateMode");
	const Vyn::sPass& pass =
	    immediate->GetTechnique(static_cast<uint32_t>(immediate->FindTechnique("_3D_Col_AlphaOut")))->passes[0];
	ASSERT_EQ(pass.pixelConstantCount, 1u);
	EXPECT_EQ(pass.pixelConstants[0].firstRegister, 1u);
	ASSERT_EQ(pass.pixelConstants[0].registerCount, 1u);
	EXPECT_EQ(std::vector<float>(pass.pixelConstants[0].data, pass.pixelConstants[0].data + 4),
	          (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
}

TEST(BuiltinShaders, RowsResolveToTheirTechniquesOrTheFallback)
{
	BuiltinFixture fixture;
	struct Case
	{
		uint32_t number;
		const char* effect;
		uint32_t technique;
	};
	const Case cases[] = {
	    {0, "ImmediateMode", 0},     {1, "ImmediateMode", 2},
	    {58, "RuntimeOverrides", 1}, {53, "Invalid", 0}, // no movie effect: the fallback, technique 0 whatever it holds
	    {9, "Invalid", 0},                               // no "ImmediateModeAlt"
	    {75, "WhammyBar_UI", 0},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.number);
		EXPECT_STREQ(fixture.EffectName(test.number), test.effect);
		EXPECT_EQ(fixture.builtins.GetBuiltinTechnique(test.number), test.technique);
	}
	// Every row has its flag word's declaration.
	for (uint32_t i = 0; i < kBuiltinShaderCount; ++i)
	{
		EXPECT_EQ(fixture.builtins.GetBuiltinDeclaration(i),
		          fixture.formats.GetVertexDeclaration(kBuiltinShaderRows[i].flagWord))
		    << i;
	}
	EXPECT_EQ(fixture.builtins.GetBuiltinEffect(kBuiltinShaderCount), nullptr);
}

TEST(BuiltinShaders, AReloadResolvesEveryRowInTheNewLibrary)
{
	BuiltinFixture fixture;
	const Host::DeclarationHandle declaration = fixture.builtins.GetBuiltinDeclaration(1);
	std::string error;
	ASSERT_TRUE(fixture.library.LoadImage(SecondLibrary(), error)) << error;
	const Vyn::CMaterialLibrary* loaded = fixture.library.GetLoaded();
	for (uint32_t i = 0; i < kBuiltinShaderCount; ++i)
	{
		SCOPED_TRACE(i);
		// Every effect is one of the new library's records.
		const Vyn::CEffect* effect = fixture.builtins.GetBuiltinEffect(i);
		ASSERT_NE(effect, nullptr);
		bool inNewLibrary = false;
		for (uint32_t e = 0; e < loaded->GetEffectCount(); ++e)
			inNewLibrary = inNewLibrary || loaded->GetEffect(e) == effect;
		EXPECT_TRUE(inNewLibrary);
	}
	EXPECT_STREQ(fixture.EffectName(1), "ImmediateMode");
	EXPECT_EQ(fixture.builtins.GetBuiltinTechnique(0), 1u);
	EXPECT_EQ(fixture.builtins.GetBuiltinTechnique(1), 0u);
	EXPECT_STREQ(fixture.EffectName(53), "Bink");
	EXPECT_EQ(fixture.builtins.GetBuiltinTechnique(53), 1u);
	EXPECT_STREQ(fixture.EffectName(58), "Invalid");
	EXPECT_EQ(fixture.builtins.GetBuiltinTechnique(58), 0u);
	// The declarations stay as they were.
	EXPECT_EQ(fixture.builtins.GetBuiltinDeclaration(1), declaration);

	// Without a library no row keeps an effect.
	fixture.library.Unload();
	for (uint32_t i = 0; i < kBuiltinShaderCount; ++i)
		EXPECT_EQ(fixture.builtins.GetBuiltinEffect(i), nullptr) << i;
}

TEST(BuiltinShaders, ARepeatedSelectionSetsTheDeclarationOnce)
{
	BuiltinFixture fixture;
	int material = 0;
	fixture.passes.SetLastBoundMaterial(&material);
	fixture.builtins.SetBuiltinShader(58);
	fixture.builtins.SetBuiltinShader(58);
	// Row 27 uses the same flag word: still no new declaration.
	fixture.builtins.SetBuiltinShader(27);
	const std::vector<Host::DeviceEvent> set = fixture.made.device.GetEvents(Host::DeviceCall::SetVertexDeclaration);
	ASSERT_EQ(set.size(), 1u);
	EXPECT_EQ(set[0].words[0], fixture.formats.GetVertexDeclaration(0x0).value);
	EXPECT_EQ(fixture.made.device.GetVertexDeclaration(), fixture.formats.GetVertexDeclaration(0x0));
	// The selection forgot the bound material and applied the technique's pass 0.
	EXPECT_EQ(fixture.passes.GetLastBoundMaterial(), nullptr);
	fixture.builtins.SetBuiltinShader(58);
	EXPECT_EQ(fixture.made.device.GetRenderState(Host::kRsZFunc), Host::kCmpEqual);

	// A row whose effect has no technique sets its declaration and applies nothing; a number beyond the table
	// changes nothing.
	fixture.made.device.ClearEvents();
	fixture.builtins.SetBuiltinShader(75);
	EXPECT_EQ(fixture.made.device.GetVertexDeclaration(), fixture.formats.GetVertexDeclaration(0x20001));
	fixture.made.device.ClearEvents();
	fixture.builtins.SetBuiltinShader(kBuiltinShaderCount);
	EXPECT_TRUE(fixture.made.device.GetEvents().empty());
}

TEST(BuiltinShaders, ParameterHandlesAreFoundByNameInAnyCase)
{
	BuiltinFixture fixture;
	struct Case
	{
		const char* what;
		uint32_t number;
		const char* name;
		BuiltinParamHandle handle;
	};
	const Case cases[] = {
	    {"first register, count, flags, 0", 58, "g_Colour", {5, 2, 2, 0}},
	    {"any case", 58, "G_SCALE", {9, 1, 1, 0}},
	    {"a later pass", 58, "g_extra", {7, 3, 1, 0}},
	    {"absent", 58, "g_Missing", {0, 0, 0, 0}},
	    {"technique beyond the effect's count", 75, "g_Colour", {0, 0, 0, 0}},
	    {"number beyond the table", kBuiltinShaderCount, "g_Colour", {0, 0, 0, 0}},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.what);
		EXPECT_EQ(fixture.builtins.SetBuiltinShaderParam(test.number, test.name), test.handle);
	}
}

TEST(BuiltinShaders, TexturesGoThroughTheStageCache)
{
	BuiltinFixture fixture;
	Host::TextureDesc desc;
	desc.width = 1;
	desc.height = 1;
	const Host::TextureHandle texture = fixture.made.device.CreateTexture(desc);
	ASSERT_TRUE(texture);
	fixture.made.device.ClearEvents();
	fixture.builtins.SetTexture(2, texture);
	fixture.builtins.SetTexture(2, texture);
	EXPECT_EQ(fixture.made.device.GetEvents(Host::DeviceCall::SetTexture).size(), 1u);
	EXPECT_EQ(fixture.made.device.GetTexture(2), texture);
	fixture.builtins.SetTexture(2, {});
	fixture.made.device.Release(texture);
}

} // namespace BuiltinShadersTests
