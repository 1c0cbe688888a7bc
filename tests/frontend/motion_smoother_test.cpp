/*
 * Drives the motion smoother with a clock set by hand and checks the values it hands out. The
 * first two tests set targets, call Step and only then read the entries; the last checks the
 * wrapping arithmetic of Phase by itself.
 */
#include "frontend/motion_smoother.h"

#include <gtest/gtest.h>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "screen_element_fakes.h"

namespace MotionSmootherTest
{
namespace
{

using Front::CMotionSmoother;

TEST(MotionSmoother, ReachedTargetsRampTheEntries)
{
	FrontTest::CFakeClock clock;
	CMotionSmoother smoother(clock);
	smoother.Init();
	smoother.SetTargetsFrom({1, 0, 1, 1, -32, 0}, 0); // no duration: at once
	smoother.Step();
	EXPECT_EQ(smoother.GetEntry(0).pos, (Front::SPair{0, 0}));
	EXPECT_FLOAT_EQ(smoother.GetEntry(0).alpha, 1.0f / 16);
	// Entry 15 stands 15/16 of the way to the target: -32 * 15 / 16 = -30.
	EXPECT_EQ(smoother.GetEntry(15).pos, (Front::SPair{-30, 0}));
	EXPECT_FLOAT_EQ(smoother.GetEntry(15).alpha, 1.0f / 256);
	EXPECT_EQ(smoother.GetEntry(15).scale, (Front::SPair{1, 1}));
}

// The current values arrive linearly and on time whatever the steps in between.
TEST(MotionSmoother, ApproachesLinearlyInRealTime)
{
	FrontTest::CFakeClock clock;
	// Starting away from zero shows that time is counted from the SetTargets call.
	clock.real = 10000;
	CMotionSmoother smoother(clock);
	Script::CStruct params;
	params.AddPair(Crc::NameChecksum("blur_alpha_pair"), 1, 0);
	params.AddPair(CMotionSmoother::kOffsetPairKey, -32, 0);
	params.AddPair(CMotionSmoother::kScalePairKey, 3, 1);
	params.AddFloat(Crc::NameChecksum("time"), 1.0f);
	EXPECT_EQ(smoother.SetTargets(&params), 1000u);

	struct SAt
	{
		uint32_t ms;
		float offsetX;
		float scaleX;
	};
	// At 500 of 1000 ms the scale is halfway from 1 to 3, so 2. The sample at 1300 checks that
	// nothing overshoots.
	const SAt times[] = {{500, -16, 2}, {750, -24, 2.5f}, {1000, -32, 3}, {1300, -32, 3}};
	for (const SAt& at : times)
	{
		SCOPED_TRACE(at.ms);
		clock.real = 10000 + at.ms;
		smoother.Step();
		EXPECT_FLOAT_EQ(smoother.Current().offsetX, at.offsetX);
		EXPECT_FLOAT_EQ(smoother.Current().scaleX, at.scaleX);
		EXPECT_FLOAT_EQ(smoother.GetEntry(8).pos.x, at.offsetX / 2);
		EXPECT_FLOAT_EQ(smoother.GetEntry(8).scale.x, (at.scaleX - 1) / 2 + 1);
	}
}

TEST(MotionSmoother, Phase)
{
	struct SCase
	{
		float a, b, expect;
	};
	// In float, -1e-9 + 1 rounds to exactly 1, so the last case must fold to 0 to stay below 1.
	const SCase cases[] = {{-0.25f, 1, 0.75f}, {2.5f, 1, 0.5f}, {3, 1.5f, 0}, {1, 0, 0}, {-1e-9f, 1, 0}};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.a << " mod " << c.b);
		const float phase = CMotionSmoother::Phase(c.a, c.b);
		EXPECT_FLOAT_EQ(phase, c.expect);
		EXPECT_LT(phase, 1.0f);
	}
}

} // namespace
} // namespace MotionSmootherTest
