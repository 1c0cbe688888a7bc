// Matrices compared entry by entry within a tolerance, each failing entry named by its row and column.
#pragma once

#include <gtest/gtest.h>

#include "core/math.h"

namespace TestSupport
{

inline void ExpectNear(const Mth::Matrix& actual, const Mth::Matrix& expected, float tolerance = 1e-5f)
{
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "[" << r << "][" << c << "]";
}

} // namespace TestSupport
