// Small stateless routines of the particle code: RGB and HSV conversion, the file-name checksum, the rotation
// bases the particle systems and their mesh jobs build from a direction, lane-wise vector routines, the rotation
// table of 256 two-row entries, the two sort comparators, and the two interpolations every flexible particle takes
// each step: its packed colour from the system's colour keys and its half size from its life fraction.
// Pure functions over their arguments (the rotation table is built once, on first use). Any thread.
#pragma once

#include <cstdint>

#include "core/math.h"

namespace Vyn
{

struct sFlexParticle;

// value = max(r, g, b); value 0 gives saturation 0 and hue -1. With no spread between the largest and smallest
// channel the hue is left as the caller had it. Hue in degrees, 0..360.
void RgbToHsv(float r, float g, float b, float* hue, float* saturation, float* value);
void HsvToRgb(float* r, float* g, float* b, float hue, float saturation, float value);

// The name checksum of the text after the last '/' or '\' (the whole text without one; the empty text when the
// path ends in a separator).
uint32_t ChecksumFileName(const char* path);

// Three rows (w 0) of a rotation taking z onto the direction: fixed rows for directions along an axis, else the
// rotation by acos(z) about (-y, x, 0). Always true.
bool BuildBasisFromDirection(const Mth::Vector& direction, Mth::Vector* row0, Mth::Vector* row1, Mth::Vector* row2);
// The mesh jobs' basis from a unit direction: fixed rows for directions along an axis (whatever their sign), else the
// axis rotation about (-y, x, 0) by acos(z). The spun form starts from the rotation-table rows of `angle`.
bool MeshBasisFromDirection(const Mth::Vector& direction, Mth::Vector rows[3]);
bool MeshBasisFromDirectionSpun(const Mth::Vector& direction, Mth::Vector rows[3], float angle);

// matrix = matrix x (rotation about `axis` by `angle`).
Mth::Matrix& RotateMatrix(Mth::Matrix& matrix, const Mth::Vector& axis, float angle);

void VectorMin(const Mth::Vector& a, const Mth::Vector& b, Mth::Vector* out);
void VectorMax(const Mth::Vector& a, const Mth::Vector& b, Mth::Vector* out);
// False when any lane is NaN.
bool IsValidVector(const Mth::Vector& v);

// -1, 0, 1 by age, ascending.
int CompareParticleAge(const sFlexParticle& a, const sFlexParticle& b);
// Entries point at records whose first word is a float sort value: 0 equal, 1 when the first is greater, else -1.
int CompareSplineSystemDepth(const float* const* a, const float* const* b);

// The rotation table: entry k holds rows 0 and 1 (cos a, sin a, 0, 0) and (-sin a, cos a, 0, 0) of the rotation about
// z by a = k x 2 pi / 256. GetRotationRows picks entry int(angle / 2 pi x 256) & 0xff.
void GetRotationRows(float angle, Mth::Vector* row0, Mth::Vector* row1);

// A colour key pair of the system in 0..255 units: colour A, colour B and B - A.
struct sFlexColourKey
{
	Mth::Vector a;
	Mth::Vector b;
	Mth::Vector bMinusA;
};
// The per-key differences to the previous key: dA, dB and dB - dA.
struct sFlexColourDelta
{
	Mth::Vector dA;
	Mth::Vector dB;
	Mth::Vector dBMinusDA;
};

// The packed colour (alpha << 24 | red << 16 | green << 8 | blue) of a particle in segment `key` with colour variation
// v and progress p: per channel A_k + v (B_k - A_k) + p (dA_k+1 + v (dB_k+1 - dA_k+1)), clamped below at 0 and kept
// to 8 bits. `next` is the delta of key k + 1 (null past the last key: no progress term).
uint32_t ParticleColour(const sFlexColourKey& key, const sFlexColourDelta* next, float variation, float progress);

// The half size of one lane at life fraction f: half start + (end - start) x 0.5 x f.
inline float ParticleHalfSize(float halfStart, float start, float end, float f)
{
	return halfStart + (end - start) * 0.5f * f;
}

} // namespace Vyn
