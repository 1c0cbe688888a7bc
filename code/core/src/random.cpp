/*
 * Provides two pseudo-random integer streams and a table-based sine and cosine, which UnitVector
 * combines into random directions. The free functions work on one process-wide generator, so
 * callers share its sequence. Saving and restoring all six state words replays the numbers
 * exactly.
 */
#include "core/random.h"

#include <cmath>

namespace Mth
{

namespace
{

SinCosTable BuildSinCosTable()
{
	SinCosTable table{};
	for (int i = 0; i < kSinCosTableSize; ++i)
	{
		float angle = static_cast<float>(i) * 0.013311834f;
		table[i].sine = std::sin(angle);
		table[i].cosine = std::cos(angle);
	}
	for (int i = 0; i < kSinCosTableSize; ++i)
	{
		const SinCosEntry& next = table[(i + 1) % kSinCosTableSize];
		table[i].sineStep = next.sine - table[i].sine;
		table[i].cosineStep = next.cosine - table[i].cosine;
	}
	return table;
}

} // namespace

void CRandomStream::Seed(int32_t seed)
{
	s0 = seed;
	s1 = 0x12B9B0A1;
	s2 = 0x0AA2FB3F;
}

// Steps the state and scales the low 16 bits of the new word to 0 to n - 1: with n = 10 and low
// bits 32768 the result is 5. The state moves on even when n is zero or negative and the result is
// 0.
int CRandomStream::Next(int n)
{
	// Wrapping 32-bit arithmetic, done unsigned to stay defined; the shifts
	// are arithmetic on the signed value.
	int32_t x = static_cast<int32_t>(static_cast<uint32_t>(s2) + static_cast<uint32_t>(s1) * static_cast<uint32_t>(s0));
	s0 = x;
	s1 = static_cast<int32_t>(static_cast<uint32_t>(s1 ^ x) + static_cast<uint32_t>(x >> 4));
	s2 = static_cast<int32_t>(static_cast<uint32_t>(s2) + static_cast<uint32_t>(x >> 3) - 0x10101010u);
	// The product is taken in 64 bits: a 32-bit product overflows for
	// n >= 32768. Below that the result is the same bit for bit.
	return n > 0 ? static_cast<int>((static_cast<int64_t>(n) * (x & 0xFFFF)) >> 16) : 0;
}

void CRandom::Seed(int32_t seed)
{
	// Both streams get the same seed and so start out with the same sequence.
	m_stream1.Seed(seed);
	m_stream2.Seed(seed);
}

void CRandom::GetState(int32_t* a0, int32_t* a1, int32_t* a2, int32_t* b0, int32_t* b1, int32_t* b2) const
{
	if (a0 != nullptr)
		*a0 = m_stream1.s0;
	if (a1 != nullptr)
		*a1 = m_stream1.s1;
	if (a2 != nullptr)
		*a2 = m_stream1.s2;
	if (b0 != nullptr)
		*b0 = m_stream2.s0;
	if (b1 != nullptr)
		*b1 = m_stream2.s1;
	if (b2 != nullptr)
		*b2 = m_stream2.s2;
}

void CRandom::SetState(int32_t a0, int32_t a1, int32_t a2, int32_t b0, int32_t b1, int32_t b2)
{
	m_stream1.s0 = a0;
	m_stream1.s1 = a1;
	m_stream1.s2 = a2;
	m_stream2.s0 = b0;
	m_stream2.s1 = b1;
	m_stream2.s2 = b2;
}

CRandom& ProcessRandom()
{
	static CRandom random;
	return random;
}

void SetRandomSeed(int32_t seed) { ProcessRandom().Seed(seed); }

int Rnd(int n) { return ProcessRandom().Rnd(n); }

int Rnd2(int n) { return ProcessRandom().Rnd2(n); }

void GetRandomState(int32_t* a0, int32_t* a1, int32_t* a2, int32_t* b0, int32_t* b1, int32_t* b2)
{
	ProcessRandom().GetState(a0, a1, a2, b0, b1, b2);
}

void SetRandomState(int32_t a0, int32_t a1, int32_t a2, int32_t b0, int32_t b1, int32_t b2)
{
	ProcessRandom().SetState(a0, a1, a2, b0, b1, b2);
}

const SinCosTable& GetSinCosTable()
{
	static const SinCosTable table = BuildSinCosTable();
	return table;
}

void InitSinCosTable() { GetSinCosTable(); }

void TableSinCos(float angle, float& sine, float& cosine)
{
	// Converting a NaN or an infinity to int below would be undefined, so these yield the values
	// for angle zero.
	if (!std::isfinite(angle))
	{
		sine = 0.0f;
		cosine = 1.0f;
		return;
	}
	float sign = 1.0f;
	if (angle < 0.0f)
	{
		angle = -angle;
		sign = -1.0f;
	}
	// Beyond 2^24 a float no longer resolves a radian; reduce it so the
	// quadrant count stays in range.
	if (angle >= 16777216.0f)
		angle = std::fmod(angle, 2.0f * kPi);

	const SinCosTable& table = GetSinCosTable();
	int quadrant = static_cast<int>(angle * 0.63661975f);
	// The position counts table steps into the quadrant, 118 to a quarter turn. Angle 2.0 gives
	// quadrant 1 and position about 32.24, so entry 32 is blended 24 percent towards the next;
	// case 1 then yields sine 0.909 and cosine -0.416.
	float position = (angle - static_cast<float>(quadrant) * 1.5707964f) * 75.12113f;
	// Rounding near a quadrant's edge can push the position slightly below zero.
	if (position < 0.0f)
		position = 0.0f;
	int i = static_cast<int>(position);
	if (i >= kSinCosTableSize)
		i = kSinCosTableSize - 1;
	float f = position - static_cast<float>(i);
	float s = table[i].sine + f * table[i].sineStep;
	float c = table[i].cosine + f * table[i].cosineStep;
	switch (quadrant & 3)
	{
	case 0:
		sine = s;
		cosine = c;
		break;
	case 1:
		sine = c;
		cosine = -s;
		break;
	case 2:
		sine = -s;
		cosine = -c;
		break;
	default:
		sine = -c;
		cosine = s;
		break;
	}
	// Sine is odd and cosine even, so only the sine takes back the sign of a negative angle.
	sine *= sign;
}

Vector CRandom::UnitVector()
{
	float angle = static_cast<float>(Rnd(10000)) * 0.0006283185f;
	// Ranges from -1 to 0.9998. The x and y parts have length |d| and z supplies the rest: d = 0.6
	// gives z = 0.8. The angle is drawn first, and swapping the draws would change the vectors a
	// seed produces.
	float d = static_cast<float>(Rnd(10000) - 5000) * 0.0002f;
	float s;
	float c;
	TableSinCos(angle, s, c);
	float z = std::sqrt(1.0f - d * d);
	return {d * c, d * s, d < 0.0f ? -z : z, 1.0f};
}

Vector RandomUnitVector() { return ProcessRandom().UnitVector(); }

} // namespace Mth
