// The eigen-decomposition of symmetric 3x3 matrices: the principal axes of a point set's spread.
//
// Tridiagonalize3 reduces the matrix by one Householder step (the matrix becomes the transformation);
// SolveTridiagonalQL finds the eigenvalues of the tridiagonal form by the QL algorithm with implicit shifts,
// accumulating its rotations into the matrix's columns, at most 32 iterations an eigenvalue; SortEigenDescending
// orders the eigenvalues from the largest and permutes the columns alike. After SymmetricEigen3 the diagonal holds
// the eigenvalues and the matrix's columns the orthonormal eigenvectors (column j belongs to diagonal[j]).
// Any thread; no state.
#pragma once

namespace Mth
{

struct SEigen3
{
	float m[3][3] = {}; // symmetric on input; the eigenvectors as columns on output
	float diagonal[3] = {};
	float offDiagonal[3] = {};
};

void Tridiagonalize3(float m[3][3], float diagonal[3], float offDiagonal[3]);
// False when an eigenvalue did not converge in 32 iterations (the arrays then hold the partial state), and for n
// outside 1..3. A matrix holding a NaN does not converge.
bool SolveTridiagonalQL(int n, float diagonal[], float offDiagonal[], float m[3][3]);
void SortEigenDescending(int n, float diagonal[], float m[3][3]);

// Tridiagonalize3, then SolveTridiagonalQL; false when it did not converge.
bool SymmetricEigen3(SEigen3& block);
// The same, then sorted descending (only when it converged).
bool SymmetricEigen3Sorted(SEigen3& block);

} // namespace Mth
