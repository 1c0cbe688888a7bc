// Vector and matrix multiply and quaternion slerp throughput, each beside a
// plain scalar reference on bare float arrays timed in the same run (`ratio`:
// the reference's time over ours), so render and animation work can see what
// the engine's types cost over the simplest loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/math.h"
#include "ratio.h"

namespace
{

// Times three math operations over arrays of 1024 elements. Each benchmark builds its inputs from
// fixed seeds or angles, copies the same values into bare float arrays, and hands
// Bench::CompareRuns two closures, the engine's types first and the scalar reference second. Setup
// stays outside both closures, so only the loops and their optimisation barriers run inside them.
constexpr int kCount = 1024;

// Steps the caller's state by a linear congruence that wraps modulo 2^32. The top 24 bits fit a
// float exactly, so the result lies in [-1, 1): a shifted value of 8388608 gives 0.5 * 2 - 1 = 0.
float NextValue(uint32_t& state)
{
	state = state * 1664525u + 1013904223u;
	return static_cast<float>(state >> 8) / 16777216.0f * 2.0f - 1.0f;
}

std::vector<Mth::Vector> MakeVectors()
{
	uint32_t state = 7;
	std::vector<Mth::Vector> vectors(kCount);
	for (Mth::Vector& v : vectors)
		v = Mth::Vector(NextValue(state), NextValue(state), NextValue(state), 1.0f);
	return vectors;
}

Mth::Matrix MakeMatrix(float angle)
{
	Mth::Matrix m;
	m.SetAxisRotation(Mth::Vector(1, 2, 3), angle);
	m.GetPos() = Mth::Vector(4, 5, 6, 1);
	return m;
}

std::vector<Mth::Quat> MakeQuats()
{
	uint32_t state = 11;
	std::vector<Mth::Quat> quats(kCount);
	for (Mth::Quat& q : quats)
	{
		// Adding 2 keeps the third component in [1, 3), so the axis can't have zero length.
		Mth::Vector axis(NextValue(state), NextValue(state), NextValue(state) + 2.0f);
		Mth::Matrix rotation;
		rotation.SetAxisRotation(axis, NextValue(state) * 3.0f);
		q = Mth::Quat(rotation);
	}
	return quats;
}

struct PlainMatrix
{
	float m[4][4];
};

PlainMatrix ToPlain(const Mth::Matrix& source)
{
	PlainMatrix plain;
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			plain.m[r][c] = source[r][c];
	return plain;
}

// Treats `in` as a row vector: each output is the dot product of `in` with one column of m.
void PlainTransform(const float* in, const PlainMatrix& m, float* out)
{
	// Computed into locals first so that possible aliasing of out and in
	// does not force reloads.
	float result[4];
	for (int c = 0; c < 4; ++c)
		result[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
	for (int c = 0; c < 4; ++c)
		out[c] = result[c];
}

// Row r of the product is row r of a times b. `out` may be a, since each row is read before it is
// written, but not b, whose rows are needed again for later ones.
void PlainMultiply(const PlainMatrix& a, const PlainMatrix& b, PlainMatrix& out)
{
	for (int r = 0; r < 4; ++r)
		PlainTransform(a.m[r], b, out.m[r]);
}

// Expects unit quaternions. A negative dot product flips b's sign, taking the shorter arc.
void PlainSlerp(const float* a, const float* b, float t, float* out)
{
	float cosom = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
	float sign = cosom < 0.0f ? -1.0f : 1.0f;
	cosom *= sign;
	float s0 = 1.0f - t;
	float s1 = t;
	// Nearly parallel inputs keep the linear weights, as sinom would approach zero; this also
	// keeps a cosine rounded above 1 away from acos. With cosom 0 and t 0.3, omega is pi/2 and the
	// weights are about 0.891 and 0.454.
	if (1.0f - cosom > 1e-6f)
	{
		float omega = std::acos(cosom);
		float sinom = std::sin(omega);
		s0 = std::sin((1.0f - t) * omega) / sinom;
		s1 = std::sin(t * omega) / sinom;
	}
	for (int i = 0; i < 4; ++i)
		out[i] = s0 * a[i] + s1 * sign * b[i];
}

void BM_VectorTimesMatrix(benchmark::State& state)
{
	std::vector<Mth::Vector> in = MakeVectors();
	std::vector<Mth::Vector> out(kCount);
	const Mth::Matrix m = MakeMatrix(0.7f);
	std::vector<float> plainIn(kCount * 4);
	std::vector<float> plainOut(kCount * 4);
	for (int i = 0; i < kCount; ++i)
		for (int c = 0; c < 4; ++c)
			plainIn[i * 4 + c] = in[i][c];
	const PlainMatrix plain = ToPlain(m);
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    for (int i = 0; i < kCount; ++i)
			    out[i] = m.Transform(in[i]);
		    // The pointer escapes and memory counts as touched, so the compiler must really store
		    // the results.
		    benchmark::DoNotOptimize(out.data());
		    benchmark::ClobberMemory();
	    },
	    [&]
	    {
		    for (int i = 0; i < kCount; ++i)
			    PlainTransform(&plainIn[i * 4], plain, &plainOut[i * 4]);
		    benchmark::DoNotOptimize(plainOut.data());
		    benchmark::ClobberMemory();
	    });
	state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_MatrixTimesMatrix(benchmark::State& state)
{
	std::vector<Mth::Matrix> in(kCount);
	std::vector<PlainMatrix> plainIn(kCount);
	for (int i = 0; i < kCount; ++i)
	{
		// Angles run from 0 to 1.023, giving each element its own matrix.
		in[i] = MakeMatrix(0.001f * static_cast<float>(i));
		plainIn[i] = ToPlain(in[i]);
	}
	std::vector<Mth::Matrix> out(kCount);
	std::vector<PlainMatrix> plainOut(kCount);
	const Mth::Matrix m = MakeMatrix(0.7f);
	const PlainMatrix plain = ToPlain(m);
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    for (int i = 0; i < kCount; ++i)
			    out[i] = in[i] * m;
		    benchmark::DoNotOptimize(out.data());
		    benchmark::ClobberMemory();
	    },
	    [&]
	    {
		    for (int i = 0; i < kCount; ++i)
			    PlainMultiply(plainIn[i], plain, plainOut[i]);
		    benchmark::DoNotOptimize(plainOut.data());
		    benchmark::ClobberMemory();
	    });
	state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_QuatSlerp(benchmark::State& state)
{
	std::vector<Mth::Quat> quats = MakeQuats();
	std::vector<Mth::Quat> out(kCount);
	std::vector<float> plainIn(kCount * 4);
	std::vector<float> plainOut(kCount * 4);
	for (int i = 0; i < kCount; ++i)
		for (int c = 0; c < 4; ++c)
			plainIn[i * 4 + c] = quats[i][c];
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    // Neighbours are paired, and the modulo wraps the last, 1023, round to 0; the
		    // reference loop uses the same pairs.
		    for (int i = 0; i < kCount; ++i)
			    Mth::Slerp(out[i], quats[i], quats[(i + 1) % kCount], 0.3f);
		    benchmark::DoNotOptimize(out.data());
		    benchmark::ClobberMemory();
	    },
	    [&]
	    {
		    for (int i = 0; i < kCount; ++i)
			    PlainSlerp(&plainIn[i * 4], &plainIn[((i + 1) % kCount) * 4], 0.3f, &plainOut[i * 4]);
		    benchmark::DoNotOptimize(plainOut.data());
		    benchmark::ClobberMemory();
	    });
	state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_VectorTimesMatrix);
BENCHMARK(BM_MatrixTimesMatrix);
BENCHMARK(BM_QuatSlerp);

} // namespace
