// The weather's wind: a source's force by kind and falloff against hand-computed values, the global wind's two-second
// blend, the source list's cap, replacement, expiry and lookups, and the EngineWind script function's keys.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "../platform/prim_rig.h"
#include "../render_test_device.h"
#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/weather/wind.h"

namespace WindTests
{

using namespace Crc::literals;

// Checks wind at two levels: the force of a single sWindSource from a table of hand-worked cases,
// then CWeather through sequences of sets, updates, lookups and script calls. CWeather holds a
// target wind, a blended current wind and a list of named sources, and Update moves both the blend
// and the source lifetimes, so the order and size of the time steps decide the expected values.
// ExpectVector compares x, y and z to 1e-4 and leaves w out, so a test that cares about w checks
// it separately.
void ExpectVector(const Mth::Vector& got, const Mth::Vector& want, const char* what)
{
	EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
	EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
	EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// Sources at the origin with range 10 and speed 2 (vertical velocity 0.5 for the twists).
TEST(Wind, SourceForcesFallOffWithDistance)
{
	struct SCase
	{
		const char* what;
		uint32_t kind, falloff;
		float twistBlend;
		Mth::Vector velocity, at, force;
	};
	// One over the square root of two. The half-pull row has a horizontal push of 2 * (1 - 5/10) =
	// 1, split equally between the pull towards the source (-x) and the turn around it (+z), so
	// both parts are h.
	constexpr float h = 0.70710678f;
	// Point rows use speed: at 5 of 10, 2 * 0.5 = 1 towards the source. Direction rows use the
	// velocity instead: at 7.5, 3 * 0.25 = 0.75, with speed 2 playing no part. Twists lift by
	// velocity.y times speed, 0.5 * 2 = 1, and the clockwise row sits at height 3 to show that
	// height adds no pull when the blend is 1.
	const SCase cases[] = {
	    {"point, no falloff", "point"_crc, "none"_crc, 1.0f, {}, {4, 0, 0, 0}, {-2, 0, 0, 0}},
	    {"point, half way", "point"_crc, "inv_distance"_crc, 1.0f, {}, {5, 0, 0, 0}, {-1, 0, 0, 0}},
	    {"point, at the range", "point"_crc, "inv_distance"_crc, 1.0f, {}, {0, 10, 0, 0}, {0, 0, 0, 0}},
	    {"point, beyond the range", "point"_crc, "none"_crc, 1.0f, {}, {10.5f, 0, 0, 0}, {0, 0, 0, 0}},
	    {"point, at the source", "point"_crc, "none"_crc, 1.0f, {}, {0, 0, 0, 0}, {0, 0, 0, 0}},
	    {"direction, a quarter in",
	     "direction"_crc,
	     "inv_distance"_crc,
	     1.0f,
	     {0, 0, 3, 0},
	     {0, 0, -7.5f, 0},
	     {0, 0, 0.75f, 0}},
	    {"unknown falloff pushes fully",
	     "directional"_crc,
	     0x1234u,
	     1.0f,
	     {0, 0, 3, 0},
	     {0, 0, -7.5f, 0},
	     {0, 0, 3, 0}},
	    {"twist clockwise", "twist_clockwise"_crc, "none"_crc, 1.0f, {0, 0.5f, 0, 0}, {5, 3, 0, 0}, {0, 1, -2, 0}},
	    {"twist, half pull", "twist"_crc, "inv_distance"_crc, 0.5f, {0, 0.5f, 0, 0}, {5, 0, 0, 0}, {-h, 0.5f, h, 0}},
	    {"counterclockwise twist",
	     "twist_counterclockwise"_crc,
	     "none"_crc,
	     1.0f,
	     {0, 0.5f, 0, 0},
	     {5, 0, 0, 0},
	     {0, 1, 2, 0}},
	};
	for (const SCase& c : cases)
	{
		Vyn::sWindSource source;
		source.kind = c.kind;
		source.falloff = c.falloff;
		source.range = 10.0f;
		source.speed = 2.0f;
		source.twistBlend = c.twistBlend;
		source.velocity = c.velocity;
		// The fields are written directly, so Refresh comes after the last of them and before
		// GetForce.
		source.Refresh();
		ExpectVector(source.GetForce(c.at), c.force, c.what);
	}
}

TEST(Wind, GlobalWindBlendsOverTwoSeconds)
{
	Vyn::CWeather weather;
	weather.SetWind({8, 0, 0, 0});
	weather.Update(0.5f);
	ExpectVector(weather.GetCurrentWind(), {0, 0, 0, 0}, "the first update keeps the old target");
	// An update shows the blend as it stood before its own step: 0.5 of 2 seconds has passed here,
	// giving 8 * 0.25 = 2.
	weather.Update(0.5f);
	ExpectVector(weather.GetCurrentWind(), {2, 0, 0, 0}, "a quarter of the way");
	EXPECT_FLOAT_EQ(weather.GetCurrentWind().w, 2.0f) << "w is the wind's speed";

	// A new set while blending starts from the old target: the wind jumps to 8.
	weather.SetWind({0, 0, 4, 0});
	weather.Update(0.75f);
	ExpectVector(weather.GetCurrentWind(), {8, 0, 0, 0}, "the jump");
	// With the update that jumped, 1.5 of 2 seconds count by the last step: x is 8 * 0.25 = 2 and
	// z is 4 * 0.75 = 3.
	for (int k = 0; k < 2; ++k)
		weather.Update(0.75f);
	ExpectVector(weather.GetCurrentWind(), {2, 0, 3, 0}, "0.75 of the way");
	EXPECT_TRUE(weather.IsBlending());
	weather.Update(0.75f);
	EXPECT_FALSE(weather.IsBlending()) << "the blend ends at two seconds";
	ExpectVector(weather.GetCurrentWind(), {2, 0, 3, 0}, "the wind keeps its last blended value");
	ExpectVector(weather.GetTargetWind(), {0, 0, 4, 0}, "particle systems read the target");

	// The current wind and its speed reach the shaders' weather direction with the frame's constants.
	PrimRig::Rig rig;
	// UploadWind hands the wind to the passes and SetFrameConstants sends it to the device, so
	// both must run before the constant is read back.
	weather.UploadWind(rig.passes);
	rig.passes.SetFrameConstants();
	float direction[4] = {};
	ASSERT_TRUE(rig.made.device.GetVertexShaderConstantF(Vyn::kVertexWeatherDirection, direction));
	EXPECT_FLOAT_EQ(direction[0], 2.0f);
	EXPECT_FLOAT_EQ(direction[2], 3.0f);
	// The length of (2, 0, 3), carried in the fourth component.
	EXPECT_FLOAT_EQ(direction[3], std::sqrt(13.0f));
}

TEST(Wind, SourcesAreCappedReplacedExpiredAndFoundInOrder)
{
	Vyn::CWeather weather;
	for (uint32_t k = 0; k < Vyn::kMaxWindSources; ++k)
	{
		Vyn::sWindSource source;
		// Names must differ here, since a repeated name would replace a record and the list would
		// never fill.
		source.name = 100 + k;
		source.velocity = {1, 0, 0, 0};
		source.position = {1000.0f + static_cast<float>(k) * 10.0f, 0, 0, 0};
		EXPECT_TRUE(weather.AddSource(source));
	}
	Vyn::sWindSource extra;
	extra.name = 7;
	EXPECT_FALSE(weather.AddSource(extra)) << "the list is full";
	// Added while the list is still full: replacing a listed name needs no free slot, so this
	// succeeds where the new name 7 was refused.
	Vyn::sWindSource again;
	again.name = 100;
	again.velocity = {0, 2, 0, 0};
	EXPECT_TRUE(weather.AddSource(again)) << "a listed name replaces its record";
	EXPECT_EQ(weather.GetSourceCount(), Vyn::kMaxWindSources);
	EXPECT_FLOAT_EQ(weather.FindSource(100)->speed, 2.0f) << "a direction's speed is its velocity's length";
	weather.RemoveAllSources();

	// Lookups: the first source covering the point with a positive speed; a still direction source is never found.
	Vyn::sWindSource still;
	// Its range of 100 covers the points looked up below and it is first in the list, so it would
	// win those lookups if its zero speed did not rule it out.
	still.name = 1;
	still.range = 100.0f;
	weather.AddSource(still);
	Vyn::sWindSource first;
	first.name = 2;
	first.kind = "point"_crc;
	first.range = 5.0f;
	first.time = 0.0f;
	weather.AddSource(first);
	// A copy with the same place and range, so only the order of adding separates it from the
	// first.
	Vyn::sWindSource second = first;
	second.name = 3;
	second.time = 1.0f;
	weather.AddSource(second);
	Vyn::sWindSource gone = first;
	gone.name = 4;
	gone.time = -1.0f;
	weather.AddSource(gone);
	// The point is about 4.24 from the origin, inside the range of 5.
	ASSERT_NE(weather.FindSourceAtPoint({3, 3, 0, 0}), nullptr);
	EXPECT_EQ(weather.FindSourceAtPoint({3, 3, 0, 0})->name, 2u) << "the first added wins";
	EXPECT_EQ(weather.FindSourceAtPoint({5, 0, 0, 0}), nullptr) << "the range is exclusive for the lookup";
	// The sphere's near edge is at 7 - 2.5 = 4.5, inside the range of 5; with radius 2 it only
	// touches 5, which does not count.
	ASSERT_NE(weather.FindSourceNearSphere({7, 0, 0, 0}, 2.5f), nullptr);
	EXPECT_EQ(weather.FindSourceNearSphere({7, 0, 0, 0}, 2.0f), nullptr);

	weather.Update(0.5f);
	EXPECT_EQ(weather.FindSource(4), nullptr) << "a negative time goes at the next update";
	// The two steps add up to 1.1 seconds, past the lifetime of 1.
	weather.Update(0.6f);
	EXPECT_EQ(weather.FindSource(3), nullptr) << "its second passed";
	weather.Update(100.0f);
	EXPECT_NE(weather.FindSource(2), nullptr) << "time 0 lives until removed";
	EXPECT_TRUE(weather.RemoveSource(2));
	EXPECT_FALSE(weather.RemoveSource(2));
}

TEST(Wind, EngineWindReadsItsKeysInOrder)
{
	Vyn::CWeather weather;
	Script::CStruct create;
	create.AddChecksum("name"_crc, "Gust"_crc);
	create.AddChecksum("type"_crc, "point"_crc);
	create.AddVector("Pos"_crc, 1.0f, 2.0f, 3.0f);
	create.AddFloat("range"_crc, 4.0f);
	create.AddFloat("speed"_crc, 6.0f);
	// This key fills the source's falloff, as the check on gust below shows.
	create.AddChecksum(0x00c4176bu, "inv_distance"_crc);
	Script::CStruct params;
	params.AddStructure("Create"_crc, &create);
	params.AddVector("Wind"_crc, 1.0f, 0.0f, 0.0f);
	EXPECT_TRUE(weather.EngineWind(&params, nullptr));
	EXPECT_EQ(weather.GetSourceCount(), 0u) << "\"Wind\" decides first";
	ExpectVector(weather.GetTargetWind(), {1, 0, 0, 0}, "the wind set");

	Script::CStruct createOnly;
	createOnly.AddStructure("Create"_crc, &create);
	EXPECT_TRUE(weather.EngineWind(&createOnly, nullptr));
	// The pointer is kept across the Modify call, which edits the record in place; it must not be
	// used once the source is removed.
	const Vyn::sWindSource* gust = weather.FindSource("Gust"_crc);
	ASSERT_NE(gust, nullptr);
	EXPECT_EQ(gust->kind, "point"_crc);
	EXPECT_EQ(gust->falloff, "inv_distance"_crc);
	EXPECT_FLOAT_EQ(gust->position.w, 1.0f);
	EXPECT_FLOAT_EQ(gust->rangeSquared, 16.0f);
	EXPECT_FLOAT_EQ(gust->speed, 6.0f) << "a point keeps its speed";

	Script::CStruct modify;
	modify.AddChecksum("name"_crc, "Gust"_crc);
	modify.AddFloat("range"_crc, 2.0f);
	Script::CStruct modifyParams;
	modifyParams.AddStructure("Modify"_crc, &modify);
	EXPECT_TRUE(weather.EngineWind(&modifyParams, nullptr));
	// The square follows the new range, 2 * 2 = 4, so Modify also brings derived values up to
	// date.
	EXPECT_FLOAT_EQ(gust->rangeSquared, 4.0f);
	EXPECT_FLOAT_EQ(gust->speed, 6.0f) << "an absent key leaves its field";

	Script::CStruct remove;
	// Unlike Create and Modify, this key carries the source's name itself rather than a structure.
	remove.AddChecksum("remove"_crc, "Gust"_crc);
	EXPECT_TRUE(weather.EngineWind(&remove, nullptr));
	EXPECT_EQ(weather.GetSourceCount(), 0u);
	Script::CStruct print;
	print.AddChecksum(0, "Print"_crc);
	EXPECT_TRUE(weather.EngineWind(&print, nullptr));
	Script::CStruct nothing;
	// "speed" has meaning only inside a Create or Modify structure; at the top level it names no
	// action, so the call reports false.
	nothing.AddFloat("speed"_crc, 1.0f);
	EXPECT_FALSE(weather.EngineWind(&nothing, nullptr));
	EXPECT_FALSE(weather.EngineWind(nullptr, nullptr));
}

} // namespace WindTests
