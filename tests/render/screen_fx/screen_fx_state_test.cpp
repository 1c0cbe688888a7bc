// The screen-effect states without drawing: blends over time against hand-computed values, script structures read
// and written, the values scripts cannot break (NaN, negative radii, zero divisors), the grid blur's mesh, the colour
// matrix and the noise's modes and jitter.
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/screen_fx/screen_filters.h"
#include "render/screen_fx/screen_fx_state.h"
#include "screen_rig.h"

namespace ScreenFxStateTests
{

using namespace Crc::literals;
using Gfx::CScreenFXPropsState;

// The names the states read are the keys scripts use.
static_assert("on"_crc == 0xf649d637 && "alpha"_crc == 0x2f1fc695 && "amount"_crc == 0x715e8fbd);
static_assert("angles"_crc == 0x9d2d0915 && "brightness"_crc == 0x2689291c && "saturation"_crc == 0xd5d55277);
static_assert("intensity"_crc == 0x164d476d && "scale"_crc == 0x13b9da7b && "mode"_crc == 0x6835b854);
static_assert("blend"_crc == 0x54628ed7 && "add"_crc == 0x02e58c18 && "subtract"_crc == 0xdea7e576);
static_assert("order"_crc == 0x0ad66c67 && "half"_crc == 0x04a5bede);

void AddInts(Script::CStruct& s, uint32_t key, std::initializer_list<int32_t> values)
{
	Script::CArray array;
	array.SetSizeAndType(static_cast<uint32_t>(values.size()), Script::ESymbolType::Integer);
	uint32_t i = 0;
	for (int32_t v : values)
		array.SetInteger(i++, v);
	s.AddArray(key, &array);
}

void AddFloats(Script::CStruct& s, uint32_t key, std::initializer_list<float> values)
{
	Script::CArray array;
	array.SetSizeAndType(static_cast<uint32_t>(values.size()), Script::ESymbolType::Float);
	uint32_t i = 0;
	for (float v : values)
		array.SetFloat(i++, v);
	s.AddArray(key, &array);
}

// One blended parameter of one class: the key that sets it, the value given, and how to read it back.
struct BlendCase
{
	const char* what;
	std::function<std::unique_ptr<CScreenFXPropsState>()> make;
	std::function<void(Script::CStruct&)> give;
	std::function<float(const CScreenFXPropsState&)> get;
	float start, target;
};

template <class T> std::function<std::unique_ptr<CScreenFXPropsState>()> Make()
{
	return [] { return std::make_unique<T>(); };
}

template <class T, class F> std::function<float(const CScreenFXPropsState&)> Get(F f)
{
	return [f](const CScreenFXPropsState& s) { return f(static_cast<const T&>(s)); };
}

std::function<void(Script::CStruct&)> Float(uint32_t key, float value)
{
	return [key, value](Script::CStruct& s) { s.AddFloat(key, value); };
}

// Every class's blend over "time" 2.0: restarted at 1000 ms, halfway at 2000 ms, at the target at 3000 ms, then no
// more movement.
TEST(ScreenFxBlend, EveryStateMovesOnAStraightLineOverItsTime)
{
	using namespace Gfx;
	const BlendCase cases[] = {
	    {"vignette inner", Make<CVignetteFXPropsState>(), Float(0x5bffe255, 0.5f),
	     Get<CVignetteFXPropsState>([](auto& s) { return s.innerRadius; }), 0.9f, 0.5f},
	    {"vignette alpha", Make<CVignetteFXPropsState>(), Float("alpha"_crc, 0.5f),
	     Get<CVignetteFXPropsState>([](auto& s) { return s.alpha; }), 1.0f, 0.5f},
	    {"grid blur amount", Make<CBlurFXPropsState>(), Float("amount"_crc, 0.8f),
	     Get<CBlurFXPropsState>([](auto& s) { return s.amount; }), 0.0f, 0.8f},
	    {"grid blur inner alpha", Make<CBlurFXPropsState>(), Float(0xec8893d3, 255.0f),
	     Get<CBlurFXPropsState>([](auto& s) { return s.innerColour[3]; }), 0.0f, 1.0f},
	    {"brightness", Make<CBrightSatFXPropsState>(), Float("brightness"_crc, 2.0f),
	     Get<CBrightSatFXPropsState>([](auto& s) { return s.brightness; }), 1.0f, 2.0f},
	    {"colour mix row", Make<CBrightSatFXPropsState>(),
	     [](Script::CStruct& s) {
		     AddFloats(s, 0x146fc080, {0.0f, 0.0f, 1.0f});
	     },
	     Get<CBrightSatFXPropsState>([](auto& s) { return s.mix[0][2]; }), 0.0f, 1.0f},
	    {"fog strength", Make<CFogFXPropsState>(), Float("strength"_crc, 0.6f),
	     Get<CFogFXPropsState>([](auto& s) { return s.fog.strength; }), 0.0f, 0.6f},
	    {"volume fog colour", Make<CVolumeFogFXPropsState>(),
	     [](Script::CStruct& s) {
		     AddInts(s, "color"_crc, {255, 0, 0, 255});
	     },
	     Get<CVolumeFogFXPropsState>([](auto& s) { return s.fog.colour[0]; }), 0.0f, 1.0f},
	    {"fish-eye lens", Make<CFishEyeFXPropsState>(), Float(0x7c59adee, 3.0f),
	     Get<CFishEyeFXPropsState>([](auto& s) { return s.lensX; }), 1.0f, 3.0f},
	    {"Poisson focus", Make<CDofPoissonFXPropsState>(), Float(0xba48be48, 0.1f),
	     Get<CDofPoissonFXPropsState>([](auto& s) { return s.focus; }), 0.0f, 0.1f},
	    {"depth of field value D", Make<CDofFXPropsState>(), Float(0x66c9a07b, 2.0f),
	     Get<CDofFXPropsState>([](auto& s) { return s.valueD; }), 6.0f, 2.0f},
	    {"noise intensity", Make<CNoiseFXPropsState>(), Float("intensity"_crc, 0.4f),
	     Get<CNoiseFXPropsState>([](auto& s) { return s.intensity; }), 0.0f, 0.4f},
	    {"bloom level B2", Make<CBloomFXPropsState>(), Float(0x560356f0, 3.0f),
	     Get<CBloomFXPropsState>([](auto& s) { return s.levelB2; }), 1.0f, 3.0f},
	};
	for (const BlendCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		auto current = c.make();
		auto target = c.make();
		Script::CStruct params;
		params.AddInteger("on"_crc, 1);
		params.AddFloat("time"_crc, 2.0f);
		c.give(params);
		target->ReadFromStruct(params);
		EXPECT_EQ(target->GetBlendTime(), 2000u);
		current->RestartTiming(1000);
		EXPECT_FLOAT_EQ(c.get(*current), c.start);
		EXPECT_TRUE(current->BlendToward(1500, *target));
		EXPECT_NEAR(c.get(*current), c.start + (c.target - c.start) * 0.25f, 1e-5f);
		EXPECT_TRUE(current->BlendToward(2000, *target));
		EXPECT_NEAR(c.get(*current), (c.start + c.target) * 0.5f, 1e-5f);
		EXPECT_TRUE(current->BlendToward(3000, *target));
		EXPECT_NEAR(c.get(*current), c.target, 1e-5f);
		EXPECT_FALSE(current->BlendToward(3500, *target));
		EXPECT_NEAR(c.get(*current), c.target, 1e-5f);
	}
}

TEST(ScreenFxBlend, TimingEdges)
{
	Gfx::CVignetteFXPropsState current, target;
	// No "time": the first step lands on the target and turns the effect on; the next changes nothing.
	Script::CStruct params;
	params.AddInteger("on"_crc, 1);
	params.AddFloat(0x5bffe255, 0.3f);
	target.ReadFromStruct(params);
	current.RestartTiming(50);
	EXPECT_TRUE(current.BlendToward(50, target));
	EXPECT_TRUE(current.on);
	EXPECT_FLOAT_EQ(current.innerRadius, 0.3f);
	EXPECT_FALSE(current.BlendToward(60, target));

	// A change halfway through a blend carries on from the halfway value toward the new target.
	Script::CStruct first;
	first.AddFloat(0x5bffe255, 0.5f);
	first.AddFloat("time"_crc, 1.0f);
	target.ReadFromStruct(first);
	current.RestartTiming(1000);
	current.BlendToward(1500, target);
	EXPECT_NEAR(current.innerRadius, 0.4f, 1e-6f);
	Script::CStruct second;
	second.AddFloat(0x5bffe255, 0.8f);
	second.AddFloat("time"_crc, 1.0f);
	target.ReadFromStruct(second);
	current.RestartTiming(1500);
	current.BlendToward(2000, target);
	EXPECT_NEAR(current.innerRadius, 0.6f, 1e-6f);
	// Turning off is copied at the first step, not at the end of the blend.
	Script::CStruct off;
	off.AddInteger("on"_crc, 0);
	off.AddFloat("time"_crc, 10.0f);
	target.ReadFromStruct(off);
	current.RestartTiming(2000);
	current.BlendToward(2001, target);
	EXPECT_FALSE(current.IsActive());
	// The timer wraps round safely.
	current.RestartTiming(0xFFFFFF00u);
	EXPECT_TRUE(current.BlendToward(0x00000100u, target));
	EXPECT_NEAR(current.GetLastFraction(), 512.0f / 10000.0f, 1e-6f);
}

TEST(ScreenFxBlend, HueGoesTheShortWayRound)
{
	const struct
	{
		float from, to, factor, want;
	} cases[] = {{0.9f, 0.1f, 0.5f, 0.0f},
	             {0.9f, 0.1f, 0.25f, 0.95f},
	             {0.1f, 0.9f, 0.25f, 0.05f},
	             {0.2f, 0.4f, 0.5f, 0.3f},
	             {0.9f, 0.1f, 1.0f, 0.1f}};
	for (const auto& c : cases)
	{
		const float got = Gfx::CBrightSatFXPropsState::BlendHue(c.from, c.to, c.factor);
		EXPECT_NEAR(std::fmod(got + 1.0f, 1.0f), c.want, 1e-5f) << c.from << " to " << c.to << " by " << c.factor;
		EXPECT_GE(got, 0.0f);
		EXPECT_LE(got, 1.0f);
	}
}

// What scripts cannot break: values that are not finite are refused, lengths that cannot be negative are clamped,
// a zero divisor is refused, and every shader constant of a degenerate shape is finite.
TEST(ScreenFxValues, OutOfRangeValuesAreClampedOrRefused)
{
	Gfx::CVignetteFXPropsState vignette;
	Script::CStruct bad;
	bad.AddFloat(0x5bffe255, -2.0f);
	bad.AddFloat(0x0999151b, NAN);
	bad.AddFloat("alpha"_crc, INFINITY);
	bad.AddFloat("time"_crc, -3.0f);
	vignette.ReadFromStruct(bad);
	EXPECT_EQ(vignette.innerRadius, 0.0f) << "a negative radius is clamped";
	EXPECT_EQ(vignette.outerRadius, 1.5f) << "NaN is refused";
	EXPECT_EQ(vignette.alpha, 1.0f) << "an infinity is refused";
	EXPECT_EQ(vignette.GetBlendTime(), 0u) << "a negative time is no blend, not weeks";

	Gfx::CNoiseFXPropsState noise;
	Script::CStruct zero;
	zero.AddFloat(0x3d4cca31, 0.0f);
	zero.AddFloat("scale"_crc, -4.0f);
	zero.AddFloat("intensity"_crc, NAN);
	noise.ReadFromStruct(zero);
	EXPECT_EQ(noise.windowDivisor, 1.0f);
	EXPECT_EQ(noise.scale, 0.0f);
	EXPECT_EQ(noise.intensity, 0.0f);

	Gfx::CBrightSatFXPropsState colour;
	Script::CStruct hue;
	hue.AddFloat(0x29eaa411, 1.25f);
	AddFloats(hue, 0x51b4cb31, {0.0f, NAN, 1.0f});
	colour.ReadFromStruct(hue);
	EXPECT_NEAR(colour.hue, 0.25f, 1e-6f) << "a hue is kept within one turn";
	EXPECT_EQ(colour.mix[1][1], 1.0f) << "a row with NaN is refused whole";

	const auto finite = [](const auto& values)
	{
		for (float v : values)
			if (!std::isfinite(v))
				return false;
		return true;
	};
	Gfx::CVignetteFXPropsState equalRadii;
	equalRadii.innerRadius = equalRadii.outerRadius = 1.0f;
	EXPECT_TRUE(finite(equalRadii.Params()));
	EXPECT_EQ(equalRadii.Params()[1], FLT_MAX);
	Gfx::CFishEyeFXPropsState lens;
	lens.lensX = 0.0f;
	for (const auto& row : lens.Constants(64.0f, 0.0f))
		EXPECT_TRUE(finite(row));
	Gfx::CDofPoissonFXPropsState focus;
	focus.focus = focus.nearLimit = 0.1f;
	EXPECT_TRUE(finite(focus.Params(1000.0f)));
	Gfx::CNearBlurFXPropsState nearBlur;
	nearBlur.blurStart = nearBlur.fullBlur = 0.02f;
	EXPECT_TRUE(finite(nearBlur.Params(100.0f)));
	Gfx::CFogFXPropsState fog;
	EXPECT_EQ(fog.Params(400.0f)[0], FLT_MAX);
	fog.fog.stopAtFarPlane = true;
	fog.fog.distanceA = 0.5f;
	fog.fog.distanceB = 0.25f;
	const auto fogParams = fog.Params(400.0f);
	EXPECT_FLOAT_EQ(fogParams[0], 400.0f);
	EXPECT_FLOAT_EQ(fogParams[2], 199.75f);
	EXPECT_FLOAT_EQ(fogParams[3], 100.0f);
}

TEST(ScreenFxStructures, ReadAndWrittenBack)
{
	// The bloom's A pair: naming one stores both, the other as -1; naming neither keeps both.
	Gfx::CBloomFXPropsState bloom;
	Script::CStruct a1;
	a1.AddInteger("on"_crc, 1);
	a1.AddFloat(0xf68014d9, 0.5f);
	AddInts(a1, "color"_crc, {255, 128, 0});
	bloom.ReadFromStruct(a1);
	EXPECT_EQ(bloom.levelA1, 0.5f);
	EXPECT_EQ(bloom.levelA2, -1.0f);
	EXPECT_TRUE(bloom.IsActive());
	EXPECT_TRUE(bloom.NeedsColourResolve());
	Script::CStruct neither;
	neither.AddFloat(0x9d534de4, 2.0f);
	bloom.ReadFromStruct(neither);
	EXPECT_EQ(bloom.levelA1, 0.5f);
	Script::CStruct written;
	bloom.WriteToStruct(written);
	Script::CArray* colour = nullptr;
	ASSERT_TRUE(written.GetArray("color"_crc, &colour));
	ASSERT_EQ(colour->GetSize(), 3u);
	EXPECT_EQ(colour->GetInteger(0), 255);
	EXPECT_EQ(colour->GetInteger(1), 128);
	EXPECT_EQ(colour->GetInteger(2), 0);

	// The fish-eye's both-warps key is read last and wins.
	Gfx::CFishEyeFXPropsState fishEye;
	Script::CStruct warp;
	warp.AddFloat(0xca8c3d7a, 2.0f);
	warp.AddFloat(0x0a72850a, 3.0f);
	fishEye.ReadFromStruct(warp);
	EXPECT_EQ(fishEye.warpX, 2.0f);
	EXPECT_EQ(fishEye.warpY, 2.0f);
	const auto defaults = Gfx::CFishEyeFXPropsState().Constants(64.0f, 32.0f);
	EXPECT_NEAR(defaults[0][0], 0.70710678f, 1e-6f);
	EXPECT_NEAR(defaults[1][2], 0.9801f, 1e-6f);
	EXPECT_FLOAT_EQ(defaults[2][0], 2.0f);

	// The plain depth of field's mode: "half" written back as its checksum; an unknown mode keeps the last.
	Gfx::CDofFXPropsState dof;
	Script::CStruct half;
	half.AddChecksum(0xd340d433, "half"_crc);
	dof.ReadFromStruct(half);
	Script::CStruct unknown;
	unknown.AddChecksum(0xd340d433, 0x12345678);
	dof.ReadFromStruct(unknown);
	EXPECT_EQ(dof.resolutionMode, 0u);
	Script::CStruct dofOut;
	dof.WriteToStruct(dofOut);
	uint32_t mode = 0;
	EXPECT_TRUE(dofOut.GetChecksum(0xd340d433, &mode));
	EXPECT_EQ(mode, "half"_crc);

	// The near blur takes no time and writes none; the grid blur's angles are read in degrees.
	Gfx::CNearBlurFXPropsState nearBlur;
	Script::CStruct start;
	start.AddFloat(0xba48be48, 0.05f);
	nearBlur.ReadFromStruct(start);
	EXPECT_EQ(nearBlur.fullBlur, 0.01f);
	Script::CStruct nearOut;
	nearBlur.WriteToStruct(nearOut);
	float time = 0.0f;
	EXPECT_FALSE(nearOut.GetFloat("time"_crc, &time));
	Gfx::CBlurFXPropsState grid;
	Script::CStruct angles;
	AddInts(angles, "angles"_crc, {90, 0});
	grid.ReadFromStruct(angles);
	Script::CStruct gridOut;
	grid.WriteToStruct(gridOut);
	Script::CArray* anglesOut = nullptr;
	ASSERT_TRUE(gridOut.GetArray("angles"_crc, &anglesOut));
	EXPECT_NEAR(anglesOut->GetFloat(0), 1.5708f, 1e-4f);

	// A one-element colour gives every component; a volume fog draws nothing and asks for no resolve.
	Gfx::CVolumeFogFXPropsState volume;
	Script::CStruct grey;
	grey.AddInteger("on"_crc, 1);
	grey.AddFloat("strength"_crc, 1.0f);
	AddInts(grey, "color"_crc, {128});
	volume.ReadFromStruct(grey);
	for (float component : volume.fog.colour)
		EXPECT_NEAR(component, 128.0f / 255.0f, 1e-6f);
	EXPECT_TRUE(volume.IsActive());
	EXPECT_FALSE(volume.NeedsColourResolve());
	EXPECT_FALSE(volume.NeedsDepthResolve());
}

TEST(ScreenFxGridBlur, StripAndMesh)
{
	// The strip walks the column pairs: down the first, then up and down by turns.
	const struct
	{
		uint32_t index, column, row;
	} cells[] = {{0, 0, 0},   {1, 1, 0},  {29, 1, 14}, {30, 2, 14}, {31, 1, 13},
	             {32, 2, 13}, {58, 2, 0}, {59, 3, 0},  {60, 2, 1},  {551, 19, 14}};
	for (const auto& c : cells)
	{
		uint32_t column = 99, row = 99;
		Gfx::CBlurFXPropsState::StripCell(c.index, column, row);
		EXPECT_EQ(column, c.column) << c.index;
		EXPECT_EQ(row, c.row) << c.index;
	}
	auto grid = std::make_unique<Gfx::CBlurFXPropsState>();
	grid->InitGridPositions(1280.0f, 720.0f);
	float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
	for (const auto& vertex : grid->vertices)
	{
		minX = std::min(minX, vertex.x), maxX = std::max(maxX, vertex.x);
		minY = std::min(minY, vertex.y), maxY = std::max(maxY, vertex.y);
	}
	EXPECT_FLOAT_EQ(minX, -0.5f);
	EXPECT_NEAR(maxX, 1279.5f, 0.01f);
	EXPECT_FLOAT_EQ(minY, -0.5f);
	EXPECT_NEAR(maxY, 719.5f, 0.01f);
	// Scales 1 and angles 0: every point samples its own place, whatever the centre.
	grid->scales[0] = grid->scales[1] = 1.0f;
	grid->centre[0] = 0.3f;
	grid->UpdateGridMesh(1280.0f, 720.0f, false);
	for (uint32_t i = 0; i < Gfx::kGridStripVertices; ++i)
	{
		uint32_t column = 0, row = 0;
		Gfx::CBlurFXPropsState::StripCell(i, column, row);
		ASSERT_NEAR(grid->vertices[i].u, static_cast<float>(column) / 19.0f, 1e-4f) << i;
		ASSERT_NEAR(grid->vertices[i].v, static_cast<float>(row) / 14.0f, 1e-4f) << i;
	}
	// A grid point on the centre takes the inner values instead of NaN.
	grid->centre[0] = 0.0f;
	grid->centre[1] = 0.0f;
	grid->innerColour = {1.0f, 0.0f, 0.0f, 1.0f};
	grid->UpdateGridMesh(1280.0f, 720.0f, false);
	EXPECT_EQ(grid->grid[0].red, 255);
	EXPECT_TRUE(std::isfinite(grid->grid[0].u));
	// Default parameters (inner alpha 0): never active.
	EXPECT_FALSE(Gfx::CBlurFXPropsState().IsActive());
}

TEST(ScreenFxColourTransform, MatrixAndActivity)
{
	Gfx::CBrightSatFXPropsState state;
	state.on = true;
	EXPECT_FALSE(state.IsActive()) << "the defaults change nothing";
	const auto identity = state.ColourMatrix();
	for (uint32_t r = 0; r < 4; ++r)
		for (uint32_t c = 0; c < 4; ++c)
			EXPECT_NEAR(identity[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
	// Saturation 0: every output channel is the luminance of the input.
	state.saturation = 0.0f;
	EXPECT_TRUE(state.IsActive());
	const auto grey = state.ColourMatrix();
	const float weights[3] = {0.3086f, 0.6094f, 0.0820f};
	for (uint32_t input = 0; input < 3; ++input)
		for (uint32_t output = 0; output < 3; ++output)
			EXPECT_NEAR(grey[input][output], weights[input], 1e-6f);
	// Contrast 2 and brightness 0.5 on a grey v: ((v - 0.5) x 2 + 0.5) x 0.5, a translation in row 3.
	state.saturation = 1.0f;
	state.contrast = 2.0f;
	state.brightness = 0.5f;
	const auto m = state.ColourMatrix();
	EXPECT_NEAR(m[0][0], 1.0f, 1e-6f);
	EXPECT_NEAR(m[3][0], -0.25f, 1e-6f);
	// A third of a turn of hue sends red to green.
	state.contrast = state.brightness = 1.0f;
	state.hue = 1.0f / 3.0f;
	const auto h = state.ColourMatrix();
	EXPECT_NEAR(h[0][1], 1.0f, 1e-5f);
	EXPECT_NEAR(h[0][0], 0.0f, 1e-5f);
}

TEST(ScreenFxNoise, ModesAndJitter)
{
	const struct
	{
		uint32_t checksum, mode;
	} modes[] = {{"add"_crc, 1},   {"subtract"_crc, 2}, {0x7ad5a0ae, 10},
	             {0xaea7b231, 11}, {"blend"_crc, 3},    {0x1234, 3}};
	for (const auto& m : modes)
	{
		Gfx::CNoiseFXPropsState noise;
		Script::CStruct params;
		params.AddChecksum("mode"_crc, m.checksum);
		noise.ReadFromStruct(params);
		EXPECT_EQ(noise.mode, m.mode);
		Script::CStruct out;
		noise.WriteToStruct(out);
		uint32_t written = 0;
		EXPECT_TRUE(out.GetChecksum("mode"_crc, &written));
		EXPECT_EQ(written, m.checksum);
	}
	// Once the blend is done the jitter wanders within its range; the intensity drawn stays within 0..1.
	Gfx::CScreenFxRandom random(7);
	Gfx::CNoiseFXPropsState current(0, &random), target;
	Script::CStruct params;
	params.AddInteger("on"_crc, 1);
	params.AddFloat("intensity"_crc, 0.3f);
	params.AddFloat(0xe3a41c43, 0.5f);
	params.AddFloat(0x3fce92fe, 1.0f);
	target.ReadFromStruct(params);
	current.RestartTiming(0);
	EXPECT_TRUE(current.BlendToward(0, target));
	float lowest = 1.0f, highest = 0.0f;
	for (uint32_t frame = 1; frame < 400; ++frame)
	{
		EXPECT_FALSE(current.BlendToward(frame, target));
		ASSERT_LE(std::fabs(current.jitter), 0.5f);
		lowest = std::min(lowest, current.DrawnIntensity());
		highest = std::max(highest, current.DrawnIntensity());
	}
	EXPECT_GE(lowest, 0.0f);
	EXPECT_LE(highest, 0.8f + 1e-6f);
	EXPECT_LT(lowest, highest) << "the jitter moves";
	// A read of the intensity alone keeps the jitter; a read of the range restarts it.
	const float jitter = current.jitter;
	Script::CStruct intensity;
	intensity.AddFloat("intensity"_crc, 0.2f);
	current.ReadFromStruct(intensity);
	EXPECT_EQ(current.jitter, jitter);
}

// Clones are whole copies in the frame's node memory.
TEST(ScreenFxClone, CopiesTheWholeStateIntoFrameMemory)
{
	RenderTestSupport::RecordingPassRig rig;
	Vyn::CNodeListManager lists(rig.core, {.extraKilobytes = 64});
	Gfx::CBlurFXPropsState grid;
	grid.InitGridPositions(64.0f, 48.0f);
	grid.amount = 0.25f;
	grid.RestartTiming(123);
	CScreenFXPropsState* clone = grid.Clone(lists);
	ASSERT_NE(clone, nullptr);
	const auto& copy = static_cast<const Gfx::CBlurFXPropsState&>(*clone);
	EXPECT_EQ(copy.amount, 0.25f);
	EXPECT_EQ(copy.GetStartTime(), 123u);
	EXPECT_EQ(copy.vertexCount, Gfx::kGridStripVertices);
	EXPECT_EQ(copy.vertices[551].x, grid.vertices[551].x);
}

} // namespace ScreenFxStateTests

namespace ScreenFxStateTests
{

// The passes on the recording device with our material library: what each state draws, with which stride and
// primitive count, and the states that draw nothing.
struct RecordedFx : testing::Test
{
	RecordedFx() : rig(TestSupport::MakeScreenRig(made.device, 64, 48, true))
	{
		set.Create(64, 48, 0, 0);
		Core::ResetLogOnce();
	}

	std::vector<Host::DeviceEvent> Draw(const CScreenFXPropsState& state, Host::TextureHandle noise = {})
	{
		made.device.ClearEvents();
		made.device.BeginScene();
		state.Render(set, {.core = rig->core,
		                   .passes = rig->passes,
		                   .builtins = rig->builtins,
		                   .random = random,
		                   .noiseTexture = noise,
		                   .noiseWidth = 32,
		                   .noiseHeight = 32,
		                   .filters = &filters});
		made.device.EndScene();
		return made.device.GetEvents(Host::DeviceCall::DrawUP);
	}

	RenderTestSupport::RecordingDevice made;
	std::unique_ptr<TestSupport::BuiltinShaderRig> rig;
	Vyn::CRenderTargetSet set{
	    {.device = made.device, .engineTargets = rig->core.GetTargets(), .caps = rig->core.GetCaps()}};
	Gfx::CScreenFxRandom random;
	Gfx::CScreenFilters filters;
};

TEST_F(RecordedFx, EachStateDrawsItsPasses)
{
	using namespace Gfx;
	CVignetteFXPropsState vignette;
	CBrightSatFXPropsState colour;
	colour.saturation = 0.5f;
	CFogFXPropsState fog;
	fog.fog.strength = 1.0f;
	CFishEyeFXPropsState fishEye;
	CVolumeFogFXPropsState volume;
	volume.fog.strength = 1.0f;
	CBloomFXPropsState bloom;
	bloom.levelA1 = 1.0f;
	CDofFXPropsState dof;
	dof.strength = 1.0f;
	const uint32_t strip = static_cast<uint32_t>(Host::PrimitiveType::TriangleStrip);
	const struct
	{
		const char* what;
		CScreenFXPropsState* state;
		std::function<void(bool)> turnOn;
		size_t draws;
		uint32_t stride;
	} cases[] = {
	    {"vignette", &vignette, [&](bool on) { vignette.on = on; }, 1, 24},
	    {"colour transform", &colour, [&](bool on) { colour.on = on; }, 1, 24},
	    {"fog", &fog, [&](bool on) { fog.fog.on = on; }, 1, 24},
	    {"fish-eye", &fishEye, [&](bool on) { fishEye.on = on; }, 1, 24},
	    {"volume fog", &volume, [&](bool on) { volume.fog.on = on; }, 0, 0},
	    {"bloom", &bloom, [&](bool on) { bloom.on = on; }, 0, 0},
	    {"plain depth of field", &dof, [&](bool on) { dof.on = on; }, 0, 0},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		c.turnOn(false);
		EXPECT_TRUE(Draw(*c.state).empty()) << "off draws nothing";
		c.turnOn(true);
		EXPECT_TRUE(c.state->IsActive());
		const std::vector<Host::DeviceEvent> draws = Draw(*c.state);
		ASSERT_EQ(draws.size(), c.draws);
		for (const Host::DeviceEvent& draw : draws)
			EXPECT_EQ(draw, (Host::DeviceEvent{Host::DeviceCall::DrawUP, {strip, 2, c.stride, 0}}));
		EXPECT_TRUE(made.messages.lines.empty()) << made.messages.lines.front();
	}
}

// The frame copy of a fog or a volume fog is of the same kind with every value: the fog's copy draws its pass, the
// volume fog's copy draws nothing and asks for no resolve.
TEST_F(RecordedFx, FogClonesKeepTheirKindAndEveryValue)
{
	using namespace Gfx;
	Vyn::CNodeListManager lists(rig->core, {.extraKilobytes = 64});
	Script::CStruct params;
	params.AddInteger("on"_crc, 1);
	params.AddInteger(0x5f0e82f7, 1);
	params.AddFloat(0xe568f442, 0.25f);
	params.AddFloat(0x3b909e50, 0.5f);
	params.AddFloat("strength"_crc, 0.75f);
	AddInts(params, "color"_crc, {51, 102, 153, 204});
	params.AddFloat("time"_crc, 2.0f);
	CFogFXPropsState fog;
	CVolumeFogFXPropsState volume;
	const struct
	{
		const char* what;
		CFogFXPropsState* state;
		size_t draws;
		bool resolves;
	} cases[] = {
	    {"fog", &fog, 1, true},
	    {"volume fog", &volume, 0, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		ASSERT_TRUE(c.state->ReadFromStruct(params));
		c.state->RestartTiming(500);
		CScreenFXPropsState* clone = c.state->Clone(lists);
		ASSERT_NE(clone, nullptr);
		ASSERT_EQ(typeid(*clone), typeid(*c.state));
		const SFogFxParams& copy = static_cast<const CFogFXPropsState&>(*clone).fog;
		EXPECT_TRUE(copy.on);
		EXPECT_TRUE(copy.stopAtFarPlane);
		EXPECT_EQ(copy.distanceA, 0.25f);
		EXPECT_EQ(copy.distanceB, 0.5f);
		EXPECT_EQ(copy.strength, 0.75f);
		EXPECT_EQ(copy.colour, c.state->fog.colour);
		EXPECT_NEAR(copy.colour[3], 0.8f, 1e-6f);
		EXPECT_EQ(clone->GetBlendTime(), 2000u);
		EXPECT_EQ(clone->GetStartTime(), 500u);
		EXPECT_EQ(clone->NeedsDepthResolve(), c.resolves);
		EXPECT_EQ(Draw(*clone).size(), c.draws);
	}
}

TEST_F(RecordedFx, GridBlurDrawsFromItsSecondStep)
{
	Gfx::CBlurFXPropsState current, target;
	Script::CStruct params;
	params.AddInteger("on"_crc, 1);
	AddFloats(params, 0x0ec831e8, {1.0f, 1.5f});
	params.AddFloat(0xec8893d3, 255.0f);
	target.ReadFromStruct(params);
	current.SetRenderTargetSet(&set);
	current.RestartTiming(0);
	EXPECT_TRUE(current.BlendToward(0, target));
	EXPECT_TRUE(Draw(current).empty()) << "the first step only fills the copy";
	EXPECT_FALSE(current.BlendToward(16, target));
	const std::vector<Host::DeviceEvent> draws = Draw(current);
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0], (Host::DeviceEvent{Host::DeviceCall::DrawUP,
	                                       {static_cast<uint32_t>(Host::PrimitiveType::TriangleStrip), 550, 28, 0}}));
	EXPECT_TRUE(made.messages.lines.empty()) << made.messages.lines.front();
}

TEST_F(RecordedFx, NoiseRefillsItsTextureAndBlendsByMode)
{
	Host::TextureDesc desc;
	desc.width = desc.height = 32;
	const Host::TextureHandle texture = made.device.CreateTexture(desc);
	ASSERT_TRUE(texture);
	Gfx::CNoiseFXPropsState noise;
	noise.on = true;
	noise.intensity = 0.5f;
	noise.SetMode("subtract"_crc);
	const std::vector<Host::DeviceEvent> draws = Draw(noise, texture);
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0].words[2], 36u);
	EXPECT_EQ(made.device.GetEvents(Host::DeviceCall::LockTexture).size(), 1u);
	EXPECT_EQ(made.device.GetRenderState(Host::kRsBlendOp), static_cast<uint32_t>(Host::kBlendOpRevSubtract));
	EXPECT_EQ(made.device.GetRenderState(Host::kRsDestBlend), static_cast<uint32_t>(Host::kBlendOne));
	made.device.Release(texture);
	// Without a texture of its own the grain refills the render core's, made at its first draw.
	EXPECT_FALSE(rig->core.GetTargets().noise);
	EXPECT_EQ(Draw(noise).size(), 1u);
	ASSERT_TRUE(rig->core.GetTargets().noise);
	EXPECT_EQ(made.device.GetTextureDesc(rig->core.GetTargets().noise).width, 32u);
	EXPECT_EQ(made.device.GetEvents(Host::DeviceCall::LockTexture).size(), 1u);
	EXPECT_TRUE(made.messages.lines.empty()) << made.messages.lines.front();
}

// The near blur and the Poisson depth of field: the scene down-sampled into the half-size target, blurred there
// through its second target (a pass never draws into the texture it samples), then one composite.
TEST_F(RecordedFx, BlurChainEffectsDrawTheirChainThenTheComposite)
{
	Gfx::CNearBlurFXPropsState nearBlur;
	nearBlur.on = true;
	Gfx::CDofPoissonFXPropsState poisson;
	poisson.on = true;
	poisson.focus = 0.1f;
	const Vyn::SEngineTargets& targets = rig->core.GetTargets();
	const uint32_t half = targets.half.surface.value, work = targets.halfWork.surface.value;
	// The composite goes into the target current when the effect began.
	const uint32_t quarter = targets.quarter.surface.value, into = made.device.GetRenderTarget(0).value;
	ASSERT_NE(into, 0u);
	ASSERT_NE(half, 0u);
	ASSERT_NE(work, 0u);
	const struct
	{
		const char* what;
		const Gfx::CScreenFXPropsState* state;
		std::vector<uint32_t> targetsDrawnInto;
	} cases[] = {
	    {"near blur: down-sample, one blur pass each way, composite", &nearBlur, {half, work, half, into}},
	    {"depth of field: down-samples to half and quarter, two blurs, composite",
	     &poisson,
	     {half, quarter, work, half, work, half, into}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		const std::vector<Host::DeviceEvent> draws = Draw(*c.state);
		std::vector<uint32_t> drawnInto;
		uint32_t current = 0;
		for (const Host::DeviceEvent& event : made.device.GetEvents())
		{
			if (event.call == Host::DeviceCall::SetRenderTarget && event.words[0] == 0)
				current = event.words[1];
			else if (event.call == Host::DeviceCall::DrawUP)
				drawnInto.push_back(current);
		}
		EXPECT_EQ(drawnInto, c.targetsDrawnInto);
		EXPECT_EQ(draws.size(), c.targetsDrawnInto.size());
		EXPECT_TRUE(made.messages.lines.empty()) << made.messages.lines.front();
	}
	// Letterboxed, the composite (the last draw) leaves the top and bottom eighths of the 48 rows alone.
	made.device.ClearEvents();
	made.device.BeginScene();
	nearBlur.Render(set, {.core = rig->core,
	                      .passes = rig->passes,
	                      .builtins = rig->builtins,
	                      .random = random,
	                      .noiseTexture = {},
	                      .noiseWidth = 32,
	                      .noiseHeight = 32,
	                      .filters = &filters,
	                      .letterbox = true});
	made.device.EndScene();
	std::vector<std::string> scissor;
	for (const Host::DeviceEvent& event : made.device.GetEvents())
	{
		if (event.call == Host::DeviceCall::SetScissorRect || event.call == Host::DeviceCall::DrawUP ||
		    (event.call == Host::DeviceCall::SetRenderState && event.words[0] == Host::kRsScissorTestEnable))
			scissor.push_back(Host::DescribeEvent(event));
	}
	ASSERT_GE(scissor.size(), 5u);
	const Host::DeviceEvent quad{Host::DeviceCall::DrawUP,
	                             {static_cast<uint32_t>(Host::PrimitiveType::TriangleStrip), 2, 24, 0}};
	const std::vector<std::string> last(scissor.end() - 5, scissor.end());
	EXPECT_EQ(last,
	          (std::vector<std::string>{"SetScissorRect 0 6 64 42", "SetRenderState 174 1", Host::DescribeEvent(quad),
	                                    "SetScissorRect 0 0 64 48", "SetRenderState 174"}));

	// With the render core's targets gone (a lost device) nothing is drawn from them.
	rig->core.ReleaseEngineTargets();
	EXPECT_TRUE(Draw(nearBlur).empty());
	EXPECT_TRUE(Draw(poisson).empty());
}

} // namespace ScreenFxStateTests

namespace ScreenFxStateTests
{

TEST(ScreenFilterWeights, GaussianAndPassCount)
{
	EXPECT_NEAR(Gfx::GaussianWeight(0.0f, 0.0f, 1.0f), 0.39894228f, 1e-6f);
	EXPECT_NEAR(Gfx::GaussianWeight(1.0f, 0.0f, 1.0f), 0.24197072f, 1e-6f);
	const struct
	{
		float sigma;
		uint32_t passes;
	} cases[] = {{0.1f, 1}, {-3.0f, 1}, {NAN, 1}, {6.0f, 1}, {6.01f, 2}, {12.0f, 2}, {12.5f, 3}, {INFINITY, 166667}};
	for (const auto& c : cases)
		EXPECT_EQ(Gfx::CScreenFilters::MultiPassCount(c.sigma), c.passes) << "sigma " << c.sigma;
}

// Directions through cube-map texels: each face's centre texel looks along its axis, a corner texel leans towards
// the face's edges; a 1 x 1 face looks along its axis; a face that does not exist or an empty face gives none.
TEST(ScreenFilterWeights, CubeFaceTexelDirections)
{
	const float r = 1.0f / std::sqrt(3.0f);
	const struct
	{
		uint32_t x, y, width, height, face;
		std::array<float, 4> expected;
	} cases[] = {
	    {1, 1, 3, 3, 0, {1, 0, 0, 0}},
	    {1, 1, 3, 3, 1, {-1, 0, 0, 0}},
	    {1, 1, 3, 3, 2, {0, 1, 0, 0}},
	    {1, 1, 3, 3, 3, {0, -1, 0, 0}},
	    {1, 1, 3, 3, 4, {0, 0, 1, 0}},
	    {1, 1, 3, 3, 5, {0, 0, -1, 0}},
	    // A corner of a 2 x 2 face: u = v = -0.5, m = 0.5.
	    {0, 0, 2, 2, 0, {r, r, r, 0}},
	    {0, 0, 2, 2, 4, {-r, r, r, 0}},
	    {0, 0, 1, 1, 3, {0, -1, 0, 0}},
	    {0, 0, 1, 1, 5, {0, 0, -1, 0}},
	    {0, 0, 4, 4, 6, {0, 0, 0, 0}},
	    {0, 0, 0, 4, 0, {0, 0, 0, 0}},
	};
	for (const auto& c : cases)
	{
		const std::array<float, 4> d = Gfx::CubeFaceTexelDirection(c.x, c.y, c.width, c.height, c.face);
		for (int i = 0; i < 4; ++i)
			EXPECT_NEAR(d[i], c.expected[i], 1e-6f)
			    << "face " << c.face << " texel " << c.x << "," << c.y << " of " << c.width << " [" << i << "]";
	}
	EXPECT_FLOAT_EQ(Gfx::ChannelSpread(10, 10, 10), 0.0f);
	EXPECT_FLOAT_EQ(Gfx::ChannelSpread(0, 255, 100), 1.0f);
	EXPECT_FLOAT_EQ(Gfx::ChannelSpread(200, 149, 170), 51.0f / 255.0f);
}

// The filter constants the passes leave, on the recording device over a 64 x 48 screen (half 32 x 24).
TEST_F(RecordedFx, FilterPassesWriteTheirTaps)
{
	const Vyn::SEngineTargets& targets = rig->core.GetTargets();
	const Gfx::SScreenFxDraw draw{.core = rig->core,
	                              .passes = rig->passes,
	                              .builtins = rig->builtins,
	                              .random = random,
	                              .noiseTexture = {},
	                              .noiseWidth = 32,
	                              .noiseHeight = 32,
	                              .filters = nullptr};
	const auto& offsets = filters.GetOffsets();
	const auto& weights = filters.GetWeights();
	made.device.BeginScene();

	filters.DownSample(draw, targets.quarter.surface, targets.half.texture, 4);
	EXPECT_FLOAT_EQ(offsets[0][0], -1.5f / 32.0f);
	EXPECT_FLOAT_EQ(offsets[0][1], -1.5f / 24.0f);
	EXPECT_FLOAT_EQ(offsets[15][0], 1.5f / 32.0f);
	EXPECT_FLOAT_EQ(offsets[9][1], 0.5f / 24.0f);

	filters.BlurSeparable7(draw, targets.half.texture, targets.half.texture, 2.0f);
	float sum = 0.0f;
	for (uint32_t i = 0; i < 7; ++i)
		sum += weights[i][0];
	EXPECT_NEAR(sum, 2.0f, 1e-5f);
	EXPECT_NEAR(weights[3][0] / weights[4][0], std::exp(0.5f), 1e-4f);
	EXPECT_FLOAT_EQ(offsets[0][1], -3.0f / 24.0f) << "the vertical pass steps in rows";

	// Sigma 13 gives three passes each way; the last one's outer pair starts 6 x 2 + 2 x 2 + 1 = 17 texels out.
	made.device.ClearEvents();
	filters.BlurMultiPass(draw, targets.half.texture, targets.half.texture, 13.0f);
	EXPECT_EQ(made.device.GetEvents(Host::DeviceCall::DrawUP).size(), 6u);
	const float s = std::sqrt(13.0f / 3.0f);
	const float a = Gfx::GaussianWeight(17.0f, 0.0f, s), b = Gfx::GaussianWeight(18.0f, 0.0f, s);
	EXPECT_NEAR(weights[6][0], a + b, 1e-9f);
	EXPECT_NEAR(offsets[6][1], (17.0f + b / (a + b)) / 24.0f, 1e-6f);
	EXPECT_NEAR(offsets[0][1], -offsets[6][1], 1e-9f);
	EXPECT_EQ(weights[3][0], 0.0f) << "further passes add no centre";

	// A work texture with no second target of its size is refused: nothing is drawn.
	made.device.ClearEvents();
	filters.BlurSeparable7(draw, targets.mainColor.texture, targets.half.texture, 1.0f);
	EXPECT_TRUE(made.device.GetEvents(Host::DeviceCall::DrawUP).empty());
	made.device.EndScene();
}

// The chain's targets for odd screen sizes: each halving rounds down, and a target of no size is absent, so the
// passes that need it are skipped.
TEST(ScreenFilterTargets, OddScreenSizes)
{
	const struct
	{
		uint32_t width, height;
		uint32_t halfWidth, halfHeight, quarterWidth, quarterHeight;
	} cases[] = {{17, 9, 8, 4, 4, 2}, {1281, 721, 640, 360, 320, 180}, {3, 3, 1, 1, 0, 0}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
		RenderTestSupport::RecordingDevice made;
		auto rig = TestSupport::MakeScreenRig(made.device, c.width, c.height, true);
		const Vyn::SEngineTargets& targets = rig->core.GetTargets();
		for (const Vyn::SRenderTarget* target : {&targets.half, &targets.halfWork})
		{
			ASSERT_TRUE(target->texture);
			const Host::TextureDesc desc = made.device.GetTextureDesc(target->texture);
			EXPECT_EQ(desc.width, c.halfWidth);
			EXPECT_EQ(desc.height, c.halfHeight);
		}
		for (const Vyn::SRenderTarget* target : {&targets.quarter, &targets.quarterWork})
		{
			EXPECT_EQ(static_cast<bool>(target->texture), c.quarterWidth != 0);
			if (target->texture)
			{
				const Host::TextureDesc desc = made.device.GetTextureDesc(target->texture);
				EXPECT_EQ(desc.width, c.quarterWidth);
				EXPECT_EQ(desc.height, c.quarterHeight);
			}
		}
		Vyn::CRenderTargetSet set{
		    {.device = made.device, .engineTargets = rig->core.GetTargets(), .caps = rig->core.GetCaps()}};
		set.Create(c.width, c.height, 0, 0);
		Gfx::CScreenFxRandom random;
		Gfx::CScreenFilters filters;
		Gfx::CDofPoissonFXPropsState poisson;
		poisson.on = true;
		poisson.focus = 0.1f;
		made.device.ClearEvents();
		made.device.BeginScene();
		poisson.Render(set, {.core = rig->core,
		                     .passes = rig->passes,
		                     .builtins = rig->builtins,
		                     .random = random,
		                     .noiseTexture = {},
		                     .noiseWidth = 32,
		                     .noiseHeight = 32,
		                     .filters = &filters});
		made.device.EndScene();
		// Without a quarter target its down-sample is skipped; the rest draws.
		EXPECT_EQ(made.device.GetEvents(Host::DeviceCall::DrawUP).size(), c.quarterWidth != 0 ? 7u : 6u);
	}
}

} // namespace ScreenFxStateTests
