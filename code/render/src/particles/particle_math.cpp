// The particle code's small routines.
#include "render/particles/particle_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/crc.h"
#include "render/particles/particle_flexible.h"

namespace Vyn
{

namespace ParticleMathDetail
{

// Supplies the small maths that particle meshes and materials are built from: colour conversion,
// bases that follow a direction, vector helpers, age and depth comparison, and packed colours.
// Spin angles are looked up in a table of 256 sine and cosine rows, which GetRotationRows reads
// and the spun basis builder uses. The basis builders handle directions along a coordinate axis by
// hand and pass the rest to RotateOntoDirection. Apart from that table, filled on first use, the
// functions share no state.
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;
constexpr int kRotationEntries = 256;

struct SRotationEntry
{
	Mth::Vector row0;
	Mth::Vector row1;
};

const std::array<SRotationEntry, kRotationEntries>& RotationTable()
{
	// The first call fills the table; C++ runs a local static's initialiser once even when several
	// threads arrive together.
	static const std::array<SRotationEntry, kRotationEntries> table = []
	{
		std::array<SRotationEntry, kRotationEntries> rows{};
		for (int k = 0; k < kRotationEntries; ++k)
		{
			// The step is a full turn divided by 256, so entry 64 is a quarter turn: row0 is about
			// (0, 1) and row1 about (-1, 0).
			const float a = static_cast<float>(k) * 0.024543693f;
			rows[static_cast<size_t>(k)] = {{std::cos(a), std::sin(a), 0.0f, 0.0f},
			                                {-std::sin(a), std::cos(a), 0.0f, 0.0f}};
		}
		return rows;
	}();
	return table;
}

// The rows of an axis rotation about (-y, x, 0) by acos(z), multiplied onto `start`.
void RotateOntoDirection(const Mth::Vector& d, const Mth::Matrix& start, Mth::Vector rows[3])
{
	Mth::Matrix rotation;
	// The axis is z cross d, which is zero when d lies on z, so callers deal with that case first.
	// d must have unit length for acos(z) to be the angle; the clamp covers rounding, since a z of
	// 1.0000001 would give NaN.
	rotation.SetAxisRotation(Mth::Vector(-d.y, d.x, 0.0f, 0.0f), std::acos(std::clamp(d.z, -1.0f, 1.0f)));
	const Mth::Matrix result = start * rotation;
	for (int k = 0; k < 3; ++k)
		rows[k] = Mth::Vector(result[k].x, result[k].y, result[k].z, 0.0f);
}

} // namespace ParticleMathDetail

// Hue comes out in degrees from 0 to 360, saturation from 0 to 1 for non-negative input, and value
// on the scale of the input. Black gets saturation 0 and hue -1.
void RgbToHsv(float r, float g, float b, float* hue, float* saturation, float* value)
{
	const float max = std::max({r, g, b});
	const float min = std::min({r, g, b});
	*value = max;
	if (max == 0.0f)
	{
		*saturation = 0.0f;
		*hue = -1.0f;
		return;
	}
	const float delta = max - min;
	*saturation = delta / max;
	// A grey has no hue: *hue keeps whatever the caller had in it.
	if (delta == 0.0f)
		return;
	float h = 0.0f;
	if (r == max)
		h = (g - b) / delta;
	else if (g != max)
		h = (r - g) / delta + 4.0f;
	else
		h = (b - r) / delta + 2.0f;
	h *= 60.0f;
	// Only the red case goes negative: (1, 0, 0.5) gives -0.5, then -30, and ends as 330.
	if (h < 0.0f)
		h += 360.0f;
	*hue = h;
}

void HsvToRgb(float* r, float* g, float* b, float hue, float saturation, float value)
{
	// Grey returns before hue is read, so the -1 that RgbToHsv gives for black does no harm here.
	if (saturation == 0.0f)
	{
		*r = *g = *b = value;
		return;
	}
	const float h = hue * 0.016666668f;
	const float whole = std::floor(h);
	const float f = h - whole;
	// A hue far outside 0..360 (or NaN) still picks one of the six cases.
	int i = std::isfinite(whole) ? static_cast<int>(std::fmod(whole, 6.0f)) : 0;
	// fmod keeps the sign: hue -30 gives h -0.5, whole -1 and f 0.5, and -1 becomes sixth 5, the
	// same as hue 330.
	if (i < 0)
		i += 6;
	const float p = (1.0f - saturation) * value;
	const float q = (1.0f - f * saturation) * value;
	const float t = (1.0f - (1.0f - f) * saturation) * value;
	// One row per sixth of the circle. Hue 90 with saturation and value 1 gives sixth 1, f 0.5 and
	// q 0.5, so the colour is (0.5, 1, 0).
	const float out[6][3] = {{value, t, p}, {q, value, p}, {p, value, t}, {p, q, value}, {t, p, value}, {value, p, q}};
	*r = out[i][0];
	*g = out[i][1];
	*b = out[i][2];
}

// Hashes only what follows the last slash of either kind, so "fx/smoke.tex" and "smoke.tex" give
// the same checksum. A null path counts as an empty name.
uint32_t ChecksumFileName(const char* path)
{
	if (path == nullptr)
		return Crc::NameChecksum("");
	const std::string_view text(path);
	const size_t cut = text.find_last_of("/\\");
	return Crc::NameChecksum(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

// Row 2 points along d and, on the axes, row0 cross row1 equals row2 for both signs. The tests are
// exact, and a zero d falls into the first branch as +z. Every path returns true.
bool BuildBasisFromDirection(const Mth::Vector& d, Mth::Vector* row0, Mth::Vector* row1, Mth::Vector* row2)
{
	if (d.x == 0.0f && d.y == 0.0f)
	{
		const float s = d.z < 0.0f ? -1.0f : 1.0f;
		*row0 = {s, 0.0f, 0.0f, 0.0f};
		*row1 = {0.0f, 1.0f, 0.0f, 0.0f};
		*row2 = {0.0f, 0.0f, s, 0.0f};
		return true;
	}
	if (d.y == 0.0f && d.z == 0.0f)
	{
		const float s = d.x < 0.0f ? -1.0f : 1.0f;
		*row0 = {0.0f, 0.0f, -s, 0.0f};
		*row1 = {0.0f, 1.0f, 0.0f, 0.0f};
		*row2 = {s, 0.0f, 0.0f, 0.0f};
		return true;
	}
	if (d.x == 0.0f && d.z == 0.0f)
	{
		const float s = d.y < 0.0f ? -1.0f : 1.0f;
		*row0 = {1.0f, 0.0f, 0.0f, 0.0f};
		*row1 = {0.0f, 0.0f, -s, 0.0f};
		*row2 = {0.0f, s, 0.0f, 0.0f};
		return true;
	}
	Mth::Vector rows[3];
	ParticleMathDetail::RotateOntoDirection(d, Mth::Matrix(), rows);
	*row0 = rows[0];
	*row1 = rows[1];
	*row2 = rows[2];
	return true;
}

// Unlike BuildBasisFromDirection, the axis branches ignore the sign of d: (-1, 0, 0) and (1, 0, 0)
// give the same rows. A zero d is taken as x.
bool MeshBasisFromDirection(const Mth::Vector& d, Mth::Vector rows[3])
{
	if (d.y == 0.0f && d.z == 0.0f)
	{
		rows[0] = {0.0f, 0.0f, -1.0f, 0.0f};
		rows[1] = {0.0f, 1.0f, 0.0f, 0.0f};
		rows[2] = {1.0f, 0.0f, 0.0f, 0.0f};
		return true;
	}
	if (d.x == 0.0f && d.z == 0.0f)
	{
		rows[0] = {1.0f, 0.0f, 0.0f, 0.0f};
		rows[1] = {0.0f, 0.0f, -1.0f, 0.0f};
		rows[2] = {0.0f, 1.0f, 0.0f, 0.0f};
		return true;
	}
	if (d.x == 0.0f && d.y == 0.0f)
	{
		rows[0] = {1.0f, 0.0f, 0.0f, 0.0f};
		rows[1] = {0.0f, 1.0f, 0.0f, 0.0f};
		rows[2] = {0.0f, 0.0f, 1.0f, 0.0f};
		return true;
	}
	ParticleMathDetail::RotateOntoDirection(d, Mth::Matrix(), rows);
	return true;
}

bool MeshBasisFromDirectionSpun(const Mth::Vector& d, Mth::Vector rows[3], float angle)
{
	Mth::Vector t0;
	Mth::Vector t1;
	GetRotationRows(angle, &t0, &t1);
	// At angle 0, t0 is (1, 0, 0) and t1 is (0, 1, 0), which makes each axis branch match
	// MeshBasisFromDirection.
	if (d.y == 0.0f && d.z == 0.0f)
	{
		rows[0] = {0.0f, 0.0f, -1.0f, 0.0f};
		rows[1] = t1;
		rows[2] = t0;
		return true;
	}
	if (d.x == 0.0f && d.z == 0.0f)
	{
		rows[0] = t0;
		rows[1] = {0.0f, 0.0f, -1.0f, 0.0f};
		rows[2] = t1;
		return true;
	}
	if (d.x == 0.0f && d.y == 0.0f)
	{
		rows[0] = t0;
		rows[1] = t1;
		rows[2] = {0.0f, 0.0f, 1.0f, 0.0f};
		return true;
	}
	Mth::Matrix start;
	// The spin goes into the starting rows, so it happens about z before the rotation carries z
	// onto d.
	start[0] = t0;
	start[1] = t1;
	ParticleMathDetail::RotateOntoDirection(d, start, rows);
	return true;
}

Mth::Matrix& RotateMatrix(Mth::Matrix& matrix, const Mth::Vector& axis, float angle)
{
	Mth::Matrix rotation;
	rotation.SetAxisRotation(axis, angle);
	matrix = matrix * rotation;
	return matrix;
}

void VectorMin(const Mth::Vector& a, const Mth::Vector& b, Mth::Vector* out)
{
	*out = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w)};
}

void VectorMax(const Mth::Vector& a, const Mth::Vector& b, Mth::Vector* out)
{
	*out = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w)};
}

// Only NaN is rejected; infinities pass.
bool IsValidVector(const Mth::Vector& v)
{
	return !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z) && !std::isnan(v.w);
}

int CompareParticleAge(const sFlexParticle& a, const sFlexParticle& b)
{
	return a.age < b.age ? -1 : (a.age > b.age ? 1 : 0);
}

int CompareSplineSystemDepth(const float* const* a, const float* const* b)
{
	// Two dereferences reach the float that is compared; the smaller value orders first.
	if (**a == **b)
		return 0;
	return **a > **b ? 1 : -1;
}

void GetRotationRows(float angle, Mth::Vector* row0, Mth::Vector* row1)
{
	using namespace ParticleMathDetail;
	// The cast below drops the fraction: 1.6 radians is 65.19 steps, entry 65. For -1.6 the mask
	// turns -65 into 191, the same angle counted from the other side.
	const float turns = angle * kInvTwoPi * 256.0f;
	// The index keeps its low 8 bits; an angle too large for an integer (or NaN) takes entry 0.
	const int index = std::isfinite(turns) && std::fabs(turns) < 2.0e9f ? static_cast<int>(turns) & 0xff : 0;
	*row0 = RotationTable()[static_cast<size_t>(index)].row0;
	*row1 = RotationTable()[static_cast<size_t>(index)].row1;
}

uint32_t ParticleColour(const sFlexColourKey& key, const sFlexColourDelta* next, float variation, float progress)
{
	uint32_t channel[4] = {};
	for (int lane = 0; lane < 4; ++lane)
	{
		// variation picks a point between the key's two colours, and progress adds the drift
		// towards the next key. With a 100, bMinusA 50, variation 0.5, dA 40, dBMinusDA 0 and
		// progress 0.25 the lane is 125 + 10 = 135.
		float value = key.a[lane] + variation * key.bMinusA[lane];
		if (next != nullptr)
			value += progress * (next->dA[lane] + variation * next->dBMinusDA[lane]);
		// Clamped at both ends: a value past 255 (a multiplier above 1) stays white instead of wrapping to dark.
		value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 255.0f);
		channel[lane] = static_cast<uint32_t>(value) & 0xffu;
	}
	// Lane 3 is alpha and goes in the top byte: lanes (255, 128, 0, 64) pack to 0x40ff8000.
	return channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
}

} // namespace Vyn
