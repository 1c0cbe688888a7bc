// Deterministic random streams and the quarter-turn sine table.
//
// Two streams are seeded together: stream 1 (Rnd) serves gameplay and
// scripts, stream 2 (Rnd2) the script interpreter's own random choices.
// Replays and networked songs depend on the exact sequences, so the step
// must never change. A CRandom holds both streams; code that draws numbers
// takes one by reference, so a test or a replay gives it its own seeded
// source. The engine has one process-wide source (ProcessRandom), which the
// free functions below use; it belongs to the main thread.
#pragma once

#include <array>
#include <cstdint>

#include "core/math.h"

namespace Mth
{

// One stream: three 32-bit words, s0 being the last output.
class CRandomStream
{
public:
	void Seed(int32_t seed);
	// The next value in 0..n-1; 0 for n <= 0 (the stream still steps).
	int Next(int n);

	int32_t s0 = 0;
	int32_t s1 = 0;
	int32_t s2 = 0;
};

// A random source: the two streams, seeded together. A new source has every
// word 0 until it is seeded.
class CRandom
{
public:
	// Both streams: s0 = seed, s1 = 0x12B9B0A1, s2 = 0x0AA2FB3F.
	void Seed(int32_t seed);
	int Rnd(int n) { return m_stream1.Next(n); }
	int Rnd2(int n) { return m_stream2.Next(n); }

	// Writes s0, s1, s2 of stream 1 and then of stream 2; null outputs are
	// skipped.
	void GetState(int32_t* a0, int32_t* a1, int32_t* a2, int32_t* b0, int32_t* b1, int32_t* b2) const;
	void SetState(int32_t a0, int32_t a1, int32_t a2, int32_t b0, int32_t b1, int32_t b2);

	// A random unit vector (w = 1) from two draws of stream 1, with the sine
	// and cosine taken from the table.
	Vector UnitVector();

private:
	CRandomStream m_stream1;
	CRandomStream m_stream2;
};

// The engine's process-wide source, seeded by the entry at start-up.
CRandom& ProcessRandom();

// The process-wide source's operations, for code that is given no source.
void SetRandomSeed(int32_t seed);
int Rnd(int n);
int Rnd2(int n);
void GetRandomState(int32_t* a0, int32_t* a1, int32_t* a2, int32_t* b0, int32_t* b1, int32_t* b2);
void SetRandomState(int32_t a0, int32_t a1, int32_t a2, int32_t b0, int32_t b1, int32_t b2);

// The sine table: sine and cosine of i x 0.013311834 for i = 0..118 (118
// steps make a quarter turn) with the step to the next entry (the last
// entry steps back to entry 0). Built in single precision on first use;
// InitSinCosTable builds it at start-up.
struct SinCosEntry
{
	float sine;
	float cosine;
	float sineStep;
	float cosineStep;
};

inline constexpr int kSinCosTableSize = 119;
using SinCosTable = std::array<SinCosEntry, kSinCosTableSize>;

const SinCosTable& GetSinCosTable();
void InitSinCosTable();

// Sine and cosine of an angle interpolated from the table. Negative angles
// use the symmetry of sine and cosine; a non-finite angle gives (0, 1).
void TableSinCos(float angle, float& sine, float& cosine);

// ProcessRandom().UnitVector().
Vector RandomUnitVector();

} // namespace Mth
