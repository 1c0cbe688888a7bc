// The symmetric 3x3 eigen-solver: diagonal, repeated-eigenvalue and random symmetric matrices, each checked against
// a reference worked out here (A v = lambda v for every column, orthonormal columns, the eigenvalues against the
// closed-form roots of the characteristic polynomial).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "core/math_eigen.h"

namespace MathEigenTests
{

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The eigenvalues of a symmetric 3x3 matrix in closed form (the trigonometric solution of the cubic), descending.
std::array<double, 3> ReferenceEigenvalues(const Matrix3& a)
{
	// Zero exactly when the matrix is already diagonal. That case returns early because equal
	// diagonal entries would make p zero and the division below meaningless.
	const double p1 = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
	const double q = (a[0][0] + a[1][1] + a[2][2]) / 3.0;
	if (p1 == 0.0)
	{
		std::array<double, 3> values{a[0][0], a[1][1], a[2][2]};
		std::sort(values.begin(), values.end(), std::greater<>());
		return values;
	}
	// With p1 above zero this sum is positive, so p can divide. For the (3, 3, 6) matrix: q = 4,
	// p1 = 3, p2 = 6, p = 1, det = 2, phi = 0, which gives 6, then 4 - 1 = 3, and 12 - 6 - 3 = 3
	// for the middle one.
	const double p2 =
	    (a[0][0] - q) * (a[0][0] - q) + (a[1][1] - q) * (a[1][1] - q) + (a[2][2] - q) * (a[2][2] - q) + 2.0 * p1;
	const double p = std::sqrt(p2 / 6.0);
	Matrix3 b;
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			b[i][j] = (a[i][j] - (i == j ? q : 0.0)) / p;
	const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
	                   b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
	                   b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
	// Rounding can carry det / 2 just past 1 or -1, where acos would return NaN. phi ends up
	// between 0 and pi/3, so the first root is the largest and the third the smallest.
	const double phi = std::acos(std::clamp(det / 2.0, -1.0, 1.0)) / 3.0;
	const double first = q + 2.0 * p * std::cos(phi);
	const double third = q + 2.0 * p * std::cos(phi + 2.0 * M_PI / 3.0);
	// The eigenvalues add up to the trace, 3q, which leaves the middle one by subtraction.
	return {first, 3.0 * q - first - third, third};
}

// Expects a sorted result, since the reference is descending and is compared index by index. The
// original matrix comes in separately because the solver overwrites its input with the
// eigenvectors, one per column.
void ExpectDecomposition(const Matrix3& a, const Mth::SEigen3& out, double tolerance)
{
	const std::array<double, 3> reference = ReferenceEigenvalues(a);
	for (int j = 0; j < 3; ++j)
	{
		SCOPED_TRACE(j);
		EXPECT_NEAR(out.diagonal[j], reference[j], tolerance);
		// A v = lambda v and |v| = 1; columns orthogonal.
		for (int i = 0; i < 3; ++i)
		{
			double av = 0.0;
			for (int k = 0; k < 3; ++k)
				av += a[i][k] * out.m[k][j];
			EXPECT_NEAR(av, out.diagonal[j] * out.m[i][j], tolerance);
		}
		// Includes the column itself, so the same loop checks unit length (1) and orthogonality
		// (0). The tolerance is fixed because unit vectors do not grow with the matrix.
		for (int other = 0; other < 3; ++other)
		{
			double dot = 0.0;
			for (int k = 0; k < 3; ++k)
				dot += static_cast<double>(out.m[k][j]) * out.m[k][other];
			EXPECT_NEAR(dot, j == other ? 1.0 : 0.0, 1e-5);
		}
	}
}

// Fills only m; the solver supplies the diagonal. The entries narrow to float here, while the
// checks keep the double originals.
Mth::SEigen3 Block(const Matrix3& a)
{
	Mth::SEigen3 block;
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			block.m[i][j] = static_cast<float>(a[i][j]);
	return block;
}

TEST(SymmetricEigen3, MatchesTheReferenceOnDiagonalRepeatedAndRandomMatrices)
{
	struct SCase
	{
		const char* what;
		Matrix3 a;
	};
	std::vector<SCase> cases = {
	    {"diagonal", {{{2, 0, 0}, {0, 5, 0}, {0, 0, -1}}}},
	    {"repeated eigenvalue (3, 3, 6)", {{{4, 1, 1}, {1, 4, 1}, {1, 1, 4}}}},
	    {"all three equal", {{{7, 0, 0}, {0, 7, 0}, {0, 0, 7}}}},
	    {"zero", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
	    {"no corner term", {{{1, 2, 0}, {2, 1, 3}, {0, 3, 1}}}},
	    {"rank one", {{{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}}},
	};
	// The fixed seed gives the same engine sequence on every run, so a failing matrix can be met
	// again.
	std::mt19937 random(61);
	std::uniform_real_distribution<double> value(-10.0, 10.0);
	for (int n = 0; n < 20; ++n)
	{
		Matrix3 a;
		// Draws the upper triangle and mirrors it, which makes the matrix exactly symmetric, as
		// the solver and the reference both need.
		for (int i = 0; i < 3; ++i)
			for (int j = i; j < 3; ++j)
				a[i][j] = a[j][i] = value(random);
		cases.push_back({"random", a});
	}
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		Mth::SEigen3 block = Block(c.a);
		ASSERT_TRUE(Mth::SymmetricEigen3Sorted(block));
		EXPECT_GE(block.diagonal[0], block.diagonal[1]);
		EXPECT_GE(block.diagonal[1], block.diagonal[2]);
		// Entries up to 10 keep every eigenvalue within 30 in size, the largest possible row sum,
		// so this allows a relative error of 1e-4 at that size.
		ExpectDecomposition(c.a, block, 1e-4 * 30.0);
	}
}

TEST(SymmetricEigen3, ADiagonalMatrixKeepsItsAxesUntilSortedAndANaNDoesNotConverge)
{
	Mth::SEigen3 block = Block({{{2, 0, 0}, {0, 5, 0}, {0, 0, -1}}});
	// Without sorting, the values stay in axis order and the vectors stay the identity, compared
	// exactly. After the sort 5 comes first, so old column 1 becomes column 0 and its one sits at
	// m[1][0].
	ASSERT_TRUE(Mth::SymmetricEigen3(block));
	EXPECT_EQ(block.diagonal[0], 2.0f);
	EXPECT_EQ(block.diagonal[1], 5.0f);
	EXPECT_EQ(block.diagonal[2], -1.0f);
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			EXPECT_EQ(block.m[i][j], i == j ? 1.0f : 0.0f);
	Mth::SortEigenDescending(3, block.diagonal, block.m);
	EXPECT_EQ(block.diagonal[0], 5.0f);
	EXPECT_EQ(block.diagonal[1], 2.0f);
	EXPECT_EQ(block.m[1][0], 1.0f) << "the columns move with their values";
	EXPECT_EQ(block.m[0][1], 1.0f);
	EXPECT_EQ(block.m[2][2], 1.0f);

	Mth::SEigen3 bad = Block({{{1, 2, 0}, {2, 1, 0}, {0, 0, 1}}});
	bad.m[0][1] = bad.m[1][0] = std::numeric_limits<float>::quiet_NaN();
	EXPECT_FALSE(Mth::SymmetricEigen3(bad));
	// The arrays hold three entries, so an order of 4 has to be refused.
	float diagonal[3] = {};
	float off[3] = {};
	EXPECT_FALSE(Mth::SolveTridiagonalQL(4, diagonal, off, bad.m));
}

} // namespace MathEigenTests
