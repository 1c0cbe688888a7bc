// The render core's small values: screen size and 2D scale, the override
// technique through the material library, binding values, the sampler mask
// and the texture-size records.
#include <gtest/gtest.h>

#include <string_view>

#include "log_capture.h"
#include "render/core/effect_library.h"
#include "render/core/material_library.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"

namespace RenderValuesTests
{

// Two effects known by name; anything else finds "Invalid". The effects are
// empty records: the values keep them by address only.
class FakeEffectLibrary final : public Vyn::IEffectLibrary
{
public:
	Vyn::CEffect* FindEffect(std::string_view name) override
	{
		// An unknown name gets the address of a real record rather than null, so the result can
		// still be passed by reference to FindTechnique.
		return name == "BaseOverrideShaders" ? Override() : Invalid();
	}
	int FindTechnique(Vyn::CEffect& effect, std::string_view name) override
	{
		// Effects are told apart by address. The one known pair answers 1, which keeps a found
		// technique distinct from the fallback 0.
		if (&effect == Override() && name == "_OverrideVertexColor")
			return 1;
		return 0;
	}
	bool Load(std::string_view) override { return false; }

	Vyn::CEffect* Invalid() { return &m_invalid; }
	Vyn::CEffect* Override() { return &m_override; }

private:
	Vyn::CEffect m_invalid;
	Vyn::CEffect m_override;
};

TEST(RenderValues, ScreenSizeAndTheTwoDimensionalScale)
{
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values(effects);
	// Read before any SetScreenSize call, so these are the starting values.
	EXPECT_FLOAT_EQ(values.GetScreenWidth(), 1280.0f);
	EXPECT_FLOAT_EQ(values.GetScreenHeight(), 720.0f);
	// Scale 1 and offset 0: the argument itself.
	EXPECT_FLOAT_EQ(values.ScaleScreenY(123.5f), 123.5f);
	values.SetScreenSize(1024.0f, 768.0f);
	EXPECT_FLOAT_EQ(values.GetScreenWidth(), 1024.0f);
	EXPECT_FLOAT_EQ(values.GetScreenHeight(), 768.0f);
	// 1280 x 1024: the used width 1536, scale 1.2 and an offset of -128.
	values.SetScreenScale(1.2f, 1024.0f / 720.0f, -128.0f, 0.0f);
	// 640 x 1.2 - 128 = 640: the middle of a 1280-wide layout stays in the middle.
	EXPECT_FLOAT_EQ(values.ScaleScreenX(640.0f), 640.0f);
	// The left edge lands at the bare offset, outside the screen.
	EXPECT_FLOAT_EQ(values.ScaleScreenX(0.0f), -128.0f);
	// 720 x (1024 / 720) + 0 = 1024: y has its own scale and offset, independent of x.
	EXPECT_FLOAT_EQ(values.ScaleScreenY(720.0f), 1024.0f);
}

TEST(RenderValues, OverrideTechniqueByNameWithTheInvalidFallback)
{
	// Declared before the values that are built on it, so it is destroyed after them.
	FakeEffectLibrary effects;
	Vyn::CRenderValues values(effects);
	values.SelectOverrideTechnique("BaseOverrideShaders", "_OverrideVertexColor");
	EXPECT_EQ(values.GetOverrideEffect(), effects.Override());
	EXPECT_EQ(values.GetOverrideTechnique(), 1);
	// The technique name is still a known one, but the effect is not, so the technique falls back
	// to 0 too. Nothing of the first selection remains.
	values.SelectOverrideTechnique("NoSuchEffect", "_OverrideVertexColor");
	EXPECT_EQ(values.GetOverrideEffect(), effects.Invalid());
	EXPECT_EQ(values.GetOverrideTechnique(), 0);
	EXPECT_EQ(values.GetOverrideShaderName(), nullptr);
}

TEST(RenderValues, WithoutAMaterialLibraryThereIsNoOverrideAndItIsSaidOnce)
{
	LogTest::CLogCapture capture;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values(effects);
	values.SelectOverrideTechnique("BaseOverrideShaders", "_OverrideVertexColor");
	// The same request again: it must add no second line to the log, which is why exactly one is
	// expected below.
	values.SelectOverrideTechnique("BaseOverrideShaders", "_OverrideVertexColor");
	EXPECT_EQ(values.GetOverrideEffect(), nullptr);
	EXPECT_EQ(values.GetOverrideTechnique(), 0);
	ASSERT_EQ(capture.Lines().size(), 1u);
	EXPECT_TRUE(capture.Contains("material library: not built in this version"));
}

TEST(RenderValues, BindingValuesAndTextureSizeRecordsRefuseIndexesPastTheirEnd)
{
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values(effects);
	EXPECT_TRUE(values.SetBindingValue(0xDEADBEEF, 3));
	EXPECT_EQ(values.GetBindingValue(3), 0xDEADBEEFu);
	// Index 3 was the last one taken; 4 is refused, and reading it gives 0, not the 7 offered
	// here.
	EXPECT_FALSE(values.SetBindingValue(7, 4));
	EXPECT_EQ(values.GetBindingValue(4), 0u);

	// 15 is the last record. Two values have the top bit set, so a signed conversion would turn
	// them negative.
	EXPECT_TRUE(values.SetTextureSizeRecord(15, 0xFFFFFFFFu, 256, 0x80000000u));
	const Vyn::STextureSizeRecord& record = values.GetTextureSizeRecord(15);
	// Unsigned: 4294967295 (as a float), not -1.
	EXPECT_FLOAT_EQ(record.a, 4294967295.0f);
	EXPECT_GT(record.a, 0.0f);
	EXPECT_FLOAT_EQ(record.b, 256.0f);
	EXPECT_FLOAT_EQ(record.c, 2147483648.0f);
	// The three arguments fill a, b and c; this fourth field is not touched by them.
	EXPECT_FLOAT_EQ(record.kept, 0.0f);
	EXPECT_FALSE(values.SetTextureSizeRecord(16, 1, 2, 3));
}

TEST(RenderValues, SamplerMaskFromThePassesSamplerEntries)
{
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values(effects);
	// Only sampler entries with an index from 0 to 7 count. The entry of kind 4 leaves element 3
	// at 0, and 8 and 12 are dropped, not wrapped: 12 wrapped to 4 would show as a 1 there.
	const Vyn::SPassEntry first[] = {{Vyn::kPassEntrySampler, 0},
	                                 {Vyn::kPassEntrySampler, 7},
	                                 {4, 3},
	                                 {Vyn::kPassEntrySampler, 8},
	                                 {Vyn::kPassEntrySampler, 12}};
	values.SetSamplerMask(first);
	const float expected[8] = {1, 0, 0, 0, 0, 0, 0, 1};
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(values.GetSamplerMask()[i], expected[i]) << "entry " << i;
	// Every call starts from an empty mask.
	const Vyn::SPassEntry second[] = {{Vyn::kPassEntrySampler, 2}};
	// Elements 0 and 7, set by the first call, must read 0 again.
	values.SetSamplerMask(second);
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(values.GetSamplerMask()[i], i == 2 ? 1.0f : 0.0f) << "entry " << i;
}

} // namespace RenderValuesTests
