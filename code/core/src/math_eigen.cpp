/*
 * Finds eigenvalues and eigenvectors of a symmetric 3x3 matrix in place. Tridiagonalize3 must run
 * first: it replaces m with the reflection it used, and SolveTridiagonalQL turns that matrix into
 * the eigenvectors, one per column, matching diagonal by index. Sorting is a separate last step.
 */
#include "core/math_eigen.h"

#include <cmath>
#include <utility>

namespace Mth
{

// Reads only the upper triangle and removes m[0][2] by a reflection in the last two axes. With q =
// 4, p = 3, d = 1, r = 2 and e = 0: l = 5, f = 0.8, g = 0.6, k = 0.6, so the diagonal entries
// become 1.36 and 1.64 and still sum to 3.
void Tridiagonalize3(float m[3][3], float diagonal[3], float offDiagonal[3])
{
	const float p = m[0][2];
	const float r = m[2][2];
	const float q = m[0][1];
	const float d = m[1][1];
	const float e = m[1][2];
	diagonal[0] = m[0][0];
	offDiagonal[2] = 0.0f;
	if (p == 0.0f)
	{
		diagonal[1] = d;
		diagonal[2] = r;
		offDiagonal[0] = q;
		offDiagonal[1] = e;
		const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 3; ++j)
				m[i][j] = identity[i][j];
		return;
	}
	const float l = std::sqrt(p * p + q * q);
	const float g = p / l;
	const float f = q / l;
	const float k = (r - d) * g + 2.0f * e * f;
	diagonal[1] = d + k * g;
	diagonal[2] = r - k * g;
	offDiagonal[0] = l;
	offDiagonal[1] = e - k * f;
	const float rows[3][3] = {{1, 0, 0}, {0, f, g}, {0, g, -f}};
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			m[i][j] = rows[i][j];
}

// offDiagonal needs n entries, as the last is used for scratch. On failure by iteration limit the
// arrays are left partly transformed.
bool SolveTridiagonalQL(int n, float diagonal[], float offDiagonal[], float m[3][3])
{
	constexpr int kMaxIterations = 32;
	if (n < 1 || n > 3)
		return false;
	for (int l = 0; l < n; ++l)
	{
		int iterations = 0;
		for (;;)
		{
			// The first negligible off-diagonal element at or after l.
			int mm = l;
			for (; mm < n - 1; ++mm)
			{
				const float sum = std::fabs(diagonal[mm]) + std::fabs(diagonal[mm + 1]);
				// True when the element is too small to change the sum in float arithmetic.
				if (std::fabs(offDiagonal[mm]) + sum == sum)
					break;
			}
			if (mm == l)
				break;
			if (iterations++ == kMaxIterations)
				return false;
			float g = (diagonal[l + 1] - diagonal[l]) / (2.0f * offDiagonal[l]);
			float r = std::sqrt(g * g + 1.0f);
			// Subtracts a shift, the eigenvalue of the leading 2x2 block nearer diagonal[l], to
			// speed convergence. Giving the root the sign of g prevents cancellation. For diagonal
			// 2, 2 and off-diagonal 1, the shift is 1.
			g = diagonal[mm] - diagonal[l] + offDiagonal[l] / (g + (g >= 0.0f ? std::fabs(r) : -std::fabs(r)));
			float s = 1.0f;
			float c = 1.0f;
			float p = 0.0f;
			bool split = false;
			for (int i = mm - 1; i >= l; --i)
			{
				float f = s * offDiagonal[i];
				const float b = c * offDiagonal[i];
				r = std::hypot(f, g);
				offDiagonal[i + 1] = r;
				if (r == 0.0f)
				{
					// The matrix splits here: go on from the reduced problem.
					diagonal[i + 1] -= p;
					offDiagonal[mm] = 0.0f;
					split = true;
					break;
				}
				s = f / r;
				c = g / r;
				g = diagonal[i + 1] - p;
				r = (diagonal[i] - g) * s + 2.0f * c * b;
				p = s * r;
				diagonal[i + 1] = g + p;
				g = c * r - b;
				for (int k = 0; k < 3; ++k)
				{
					f = m[k][i + 1];
					m[k][i + 1] = s * m[k][i] + c * f;
					m[k][i] = c * m[k][i] - s * f;
				}
			}
			if (split)
				continue;
			diagonal[l] -= p;
			offDiagonal[l] = g;
			offDiagonal[mm] = 0.0f;
		}
	}
	return true;
}

// Columns move with their values; an odd number of swaps flips the handedness of m.
void SortEigenDescending(int n, float diagonal[], float m[3][3])
{
	if (n > 3)
		n = 3;
	for (int i = 0; i < n - 1; ++i)
	{
		int largest = i;
		for (int j = i + 1; j < n; ++j)
			if (diagonal[j] > diagonal[largest])
				largest = j;
		if (largest == i)
			continue;
		std::swap(diagonal[i], diagonal[largest]);
		for (int row = 0; row < 3; ++row)
			std::swap(m[row][i], m[row][largest]);
	}
}

bool SymmetricEigen3(SEigen3& block)
{
	Tridiagonalize3(block.m, block.diagonal, block.offDiagonal);
	return SolveTridiagonalQL(3, block.diagonal, block.offDiagonal, block.m);
}

bool SymmetricEigen3Sorted(SEigen3& block)
{
	if (!SymmetricEigen3(block))
		return false;
	SortEigenDescending(3, block.diagonal, block.m);
	return true;
}

} // namespace Mth
