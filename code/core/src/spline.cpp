/*
 * Interpolates quaternion keys by fitting circular arcs through three neighbouring keys, treated
 * as points in four dimensions. Inner segments blend the two arcs that overlap there; where no arc
 * can be fitted, Slerp between the keys takes over. Keys should be sign-aligned first, since the
 * arc fit works on raw components.
 */
#include "core/spline.h"

#include <cmath>

namespace Mth
{

namespace
{

Vector ToVector(const Quat& q) { return {q.x, q.y, q.z, q.w}; }

Quat ToQuat(const Vector& v) { return {v.x, v.y, v.z, v.w}; }

float Clamp01(float t)
{
	if (t < 0.0f)
		return 0.0f;
	if (t > 1.0f)
		return 1.0f;
	return t;
}

} // namespace

// Projects b onto a; a zero a gives the zero vector.
Vector ProjectOnto4(const Vector& a, const Vector& b)
{
	float aa = DotProduct4(a, a);
	if (aa == 0.0f)
		return {};
	return a * (DotProduct4(a, b) / aa);
}

bool HasNearZeroComponent(const Vector& v)
{
	return std::fabs(v.x) < 1e-6f || std::fabs(v.y) < 1e-6f || std::fabs(v.z) < 1e-6f || std::fabs(v.w) < 1e-6f;
}

bool ClosestPointsOfLines(const Line& a, const Line& b, LineClosestPoints& out)
{
	Vector da = a.end - a.start;
	Vector db = b.end - b.start;
	if (HasNearZeroComponent(da) || HasNearZeroComponent(db))
		return false;
	// Minimise |a.start + da s - b.start - db t|^2: the normal equations
	// [da.da  -da.db] [s]   [r.da]
	// [da.db  -db.db] [t] = [r.db]   with r = b.start - a.start.
	Vector r = b.start - a.start;
	float aa = DotProduct4(da, da);
	float ab = DotProduct4(da, db);
	float bb = DotProduct4(db, db);
	float ra = DotProduct4(r, da);
	float rb = DotProduct4(r, db);
	float det = ab * ab - aa * bb;
	// The determinant vanishes for parallel lines, which have no single closest pair.
	if (std::fabs(det) < 1e-12f)
		return false;
	float s = (ab * rb - bb * ra) / det;
	float t = (aa * rb - ab * ra) / det;
	out.paramA = s;
	out.paramB = t;
	out.pointA = a.start + da * s;
	out.pointB = b.start + db * t;
	return true;
}

// Finds the centre where the perpendicular bisectors of the two chords meet, then measures angles
// from a, which lies at angle 0.
bool ArcThroughPoints(const Vector& a, const Vector& b, const Vector& c, ArcFit& out)
{
	if (a == b || b == c)
		return false;
	Vector chordAB = b - a;
	Vector chordBC = c - b;
	Vector midAB = (a + b) * 0.5f;
	Vector midBC = (b + c) * 0.5f;
	// Each chord's perpendicular bisector, within the plane of the keys.
	Vector bisectAB = chordBC - ProjectOnto4(chordAB, chordBC);
	Vector bisectBC = chordAB - ProjectOnto4(chordBC, chordAB);
	LineClosestPoints meet;
	if (!ClosestPointsOfLines(Line{midAB, midAB + bisectAB}, Line{midBC, midBC + bisectBC}, meet))
		return false;
	Vector centre = meet.pointA;
	Vector u = a - centre;
	float radiusSqr = DotProduct4(u, u);
	if (radiusSqr <= 0.0f)
		return false;
	Vector v = (c - centre) - ProjectOnto4(u, c - centre);
	if (HasNearZeroComponent(v))
	{
		// When c lies on the line through a and the centre it gives no second axis, so b is tried.
		v = (b - centre) - ProjectOnto4(u, b - centre);
		if (HasNearZeroComponent(v))
			return false;
	}
	// Gives v the length of u, so that centre + u cos + v sin stays on the circle.
	v *= std::sqrt(radiusSqr / DotProduct4(v, v));

	auto angleOf = [&](const Vector& p)
	{
		Vector d = p - centre;
		return std::atan2(DotProduct4(d, v) / radiusSqr, DotProduct4(d, u) / radiusSqr);
	};
	out.centre = centre;
	out.u = u;
	out.v = v;
	out.angleB = angleOf(b);
	out.angleC = angleOf(c);
	return true;
}

// Passes k0 at t = 0, k1 at 0.5 and k2 at 1. In the Slerp case t = 0.75 gives s = 1.5, halfway
// from k1 to k2.
Quat EvaluateArc(const Quat& k0, const Quat& k1, const Quat& k2, float t)
{
	ArcFit fit;
	if (ArcThroughPoints(ToVector(k0), ToVector(k1), ToVector(k2), fit))
	{
		// The quadratic through (0, 0), (0.5, angle of k1) and (1, angle of k2).
		float angle = 2.0f * fit.angleC * t * (t - 0.5f) - 4.0f * fit.angleB * t * (t - 1.0f);
		return ToQuat(fit.centre + fit.u * std::cos(angle) + fit.v * std::sin(angle));
	}
	Quat out;
	float s = 2.0f * t;
	if (s < 1.0f)
		return Slerp(out, k0, k1, s);
	return Slerp(out, k1, k2, s - 1.0f);
}

Quat EvaluateSplineSegment(std::span<const Quat> keys, float index)
{
	size_t m = keys.size();
	if (m == 0)
		return Quat();
	if (m == 1)
		return keys[0];
	if (!std::isfinite(index))
		index = 0.0f;
	if (m == 2)
	{
		Quat out;
		return Slerp(out, keys[0], keys[1], Clamp01(index));
	}
	float last = static_cast<float>(m - 2);
	// The first and last segments have a single arc each and use half of it.
	if (index < 1.0f)
		return EvaluateArc(keys[0], keys[1], keys[2], 0.5f * Clamp01(index));
	if (index >= last)
		return EvaluateArc(keys[m - 3], keys[m - 2], keys[m - 1], 0.5f + 0.5f * Clamp01(index - last));
	// Index 2.25 gives e = 2 and c = 0.25: keys 1 to 3 at 0.625, keys 2 to 4 at 0.125, blended
	// with weight 0.156. The end cases above keep e - 1 and e + 2 in range.
	size_t e = static_cast<size_t>(std::floor(index));
	float c = Clamp01(index - static_cast<float>(e));
	Quat behind = EvaluateArc(keys[e - 1], keys[e], keys[e + 1], 0.5f + 0.5f * c);
	Quat ahead = EvaluateArc(keys[e], keys[e + 1], keys[e + 2], 0.5f * c);
	Quat out;
	return Slerp(out, behind, ahead, c * c * (3.0f - 2.0f * c));
}

void AlignQuatSequence(std::span<Quat> quats)
{
	// q and -q are the same rotation. Going forward compares each key with a neighbour already
	// aligned; the first keeps its sign.
	for (size_t i = 1; i < quats.size(); ++i)
		if (DotProduct(quats[i - 1], quats[i]) < 0.0f)
			quats[i] = Quat(-quats[i].x, -quats[i].y, -quats[i].z, -quats[i].w);
}

} // namespace Mth
