// Segment distance, sphere crossing and capsule contact.
#include "core/math_contact.h"

#include <cmath>

namespace Mth
{
namespace MathContactDetail
{
namespace
{

// Directions whose |a g - b b| falls below this are treated as parallel (absolute, not scaled by the lengths).
constexpr float kParallelDet = 1e-6f;
// Discriminants and lengths below this count as touching or empty.
constexpr float kTouch = 1e-5f;
// A segment direction this close to the capsule axis runs along it.
constexpr float kAlongAxis = 0.99999f;

// Sets w to zero so that the inputs' w does not travel into directions and differences.
Vector Xyz(const Vector& v) { return {v.x, v.y, v.z, 0.0f}; }

float Length3(const Vector& v) { return std::sqrt(DotProduct(v, v)); }

// A zero-length input comes back as the zero vector instead of being divided by zero.
Vector Normalised(const Vector& v)
{
	Vector out = Xyz(v);
	float length = Length3(out);
	if (length > 0.0f)
		out = out / length;
	out.w = 0.0f;
	return out;
}

// The normal at `p` from the capsule end `end`: the direction from the end, w carried as a difference.
Vector EndNormal(const Vector& p, const Vector& end)
{
	Vector n = Normalised(p - end);
	n.w = p.w - end.w;
	return n;
}

// Compares squared distances, which order the ends just as distances do; a tie goes to p1.
Vector NearestEndNormal(const Vector& p, const Capsule& capsule)
{
	Vector toP1 = Xyz(p - capsule.p1);
	Vector toP0 = Xyz(p - capsule.p0);
	return DotProduct(toP1, toP1) > DotProduct(toP0, toP0) ? EndNormal(p, capsule.p0) : EndNormal(p, capsule.p1);
}

// The part of the direction from p1 to `p` across the axis `w` (not rescaled).
Vector WallNormal(const Vector& p, const Capsule& capsule, const Vector& w)
{
	Vector u = Normalised(p - capsule.p1);
	// The double product removes the part of u along w, so the length is the sine of the angle
	// between them. A point 3 off the axis and 4 along it from p1 gives a normal of length 0.6.
	Vector n = CrossProduct(w, CrossProduct(u, w));
	n.w = 0.0f;
	return n;
}

// The closest-point parameter on the first segment for t = 1 when d + b < 0.
float SAtTEnd(float a, float d, float b) { return a <= -(d + b) ? 1.0f : -(d + b) / a; }
// The same for t = 0, with d < 0 required. Testing the clamp first also keeps a = 0 away from the
// division. With a = 4, d = -2 gives 0.5 and d = -6 gives 1.
float SAtTStart(float a, float d) { return a <= -d ? 1.0f : -d / a; }

} // namespace
} // namespace MathContactDetail

Vector* Line::GetPoint(Vector* out, float t) const
{
	*out = start + (end - start) * t;
	return out;
}

float Line::SquaredDistanceToLine(const Line& other, float* sOut, float* tOut) const
{
	using namespace MathContactDetail;
	Vector d1 = Xyz(end - start);
	Vector d2 = Xyz(other.end - other.start);
	Vector r = Xyz(start - other.start);
	float a = DotProduct(d1, d1);
	float b = -DotProduct(d1, d2);
	float g = DotProduct(d2, d2);
	float d = DotProduct(d1, r);
	float e = -DotProduct(d2, r);
	float f = DotProduct(r, r);
	float det = std::fabs(a * g - b * b);
	float s = 0.0f;
	float t = 0.0f;
	if (det >= kParallelDet)
	{
		// The free minimum is at sN / det and tN / det. Comparing the numerators with 0 and det
		// finds its place relative to the unit square without dividing.
		float sN = b * e - g * d;
		float tN = b * d - a * e;
		if (sN < 0.0f)
		{
			// Outside a corner the nearest point can lie on either adjoining edge; the slope in s
			// at that corner decides which one.
			if (tN > det && d + b < 0.0f)
			{
				t = 1.0f;
				s = SAtTEnd(a, d, b);
			}
			else if (tN < 0.0f && d < 0.0f)
			{
				t = 0.0f;
				s = SAtTStart(a, d);
			}
			else
			{
				s = 0.0f;
				t = e >= 0.0f ? 0.0f : (g <= -e ? 1.0f : -e / g);
			}
		}
		else if (sN <= det)
		{
			if (tN >= 0.0f && tN <= det)
			{
				float inv = 1.0f / det;
				s = sN * inv;
				t = tN * inv;
			}
			else if (tN > det)
			{
				t = 1.0f;
				s = d + b < 0.0f ? SAtTEnd(a, d, b) : 0.0f;
			}
			else
			{
				t = 0.0f;
				s = d >= 0.0f ? 0.0f : SAtTStart(a, d);
			}
		}
		else
		{
			if (tN > det && a >= -(d + b))
			{
				t = 1.0f;
				s = d + b >= 0.0f ? 0.0f : -(d + b) / a;
			}
			else if (tN < 0.0f && a > -d)
			{
				t = 0.0f;
				s = d >= 0.0f ? 0.0f : -d / a;
			}
			else
			{
				s = 1.0f;
				t = e + b >= 0.0f ? 0.0f : (g <= -(e + b) ? 1.0f : -(e + b) / g);
			}
		}
	}
	else if (b > 0.0f)
	{
		// b holds the negated dot product, so b > 0 means the segments run in opposite directions.
		if (d >= 0.0f)
		{
			s = 0.0f;
			t = 0.0f;
		}
		else if (a >= -d)
		{
			s = -d / a;
			t = 0.0f;
		}
		else
		{
			s = 1.0f;
			t = b <= -(d + a) ? 1.0f : -(d + a) / b;
		}
	}
	else
	{
		if (a <= -d)
		{
			s = 1.0f;
			t = 0.0f;
		}
		else if (d <= 0.0f)
		{
			s = -d / a;
			t = 0.0f;
		}
		else
		{
			s = 0.0f;
			t = d >= -b ? 1.0f : -d / b;
		}
	}
	if (sOut != nullptr)
		*sOut = s;
	if (tOut != nullptr)
		*tOut = t;
	float value = a * s * s + 2.0f * b * s * t + g * t * t + 2.0f * d * s + 2.0f * e * t + f;
	// Rounding can push a distance near zero slightly below it.
	return std::fabs(value);
}

// Solves for the distances -b - root and -b + root along the unit direction and returns them as
// fractions of the segment. From (-3,0,0) to (3,0,0) against a unit sphere at the origin, b = -3,
// k = 8 and disc = 1, giving 1/3 and 2/3. The second is written only when both crossings are found
// ahead of the start, so a caller must not read it otherwise.
bool Sphere::IntersectLine(const Line& segment, float* first, float* second) const
{
	using namespace MathContactDetail;
	Vector dir = Xyz(segment.end - segment.start);
	float length = Length3(dir);
	if (length > 0.0f)
		dir = dir / length;
	Vector m = Xyz(segment.start - centre);
	float b = DotProduct(dir, m);
	float k = DotProduct(m, m) - radius * radius;
	float disc = b * b - k;
	if (disc < 0.0f)
		return false;
	// The sphere function one length behind the start and at the end: the start is the middle of a segment
	// reaching one length to either side.
	float qBehind = length * length + k - 2.0f * b * length;
	float qAhead = length * length + k + 2.0f * b * length;
	// Opposite signs mean exactly one crossing within one length either side of the start, so the
	// first result can be negative here.
	if (qAhead * qBehind < 0.0f)
	{
		float root = std::sqrt(disc);
		*first = qBehind > 0.0f ? (-b - root) / length : (root - b) / length;
		return true;
	}
	// This also turns away a zero-length segment before any division by length.
	if (qBehind <= 0.0f || length <= std::fabs(b))
		return false;
	if (disc < kTouch)
	{
		*first = -b / length;
		return true;
	}
	float root = std::sqrt(disc);
	float inv = 1.0f / length;
	float t0 = (-b - root) * inv;
	if (t0 >= 0.0f)
	{
		*first = t0;
		if (second != nullptr)
			*second = (root - b) * inv;
		return true;
	}
	// The near crossing is behind the start, so the start is inside and the far crossing is the
	// one to report.
	if (root - b < 0.0f)
		return false;
	*first = (root - b) * inv;
	return true;
}

// Crosses the segment with the side wall first and then with the two end caps, working in a frame
// centred on the capsule with w along its axis. Distances along the segment are called lambda and
// are divided by its length n to give the results. The in and out crossings can come from
// different parts, so they are collected by record and put in order at the end.
bool CapsuleSegmentContact(const Capsule& capsule, const Line& segment, float* tIn, float* tOut, Vector* pIn,
                           Vector* pOut, Vector* nIn, Vector* nOut)
{
	using namespace MathContactDetail;
	Vector axis = Xyz(capsule.p1 - capsule.p0);
	float axisLength = Length3(axis);
	Vector w = axis;
	if (axisLength > 0.0f)
		w = axis / axisLength;
	float h = axisLength * 0.5f;

	// A normal is worked out from its point, so nIn needs pIn, and nOut needs both tOut and pOut.
	Vector* const pointIn = tIn != nullptr ? pIn : nullptr;
	Vector* const normalIn = pointIn != nullptr ? nIn : nullptr;
	Vector* const pointOut = tOut != nullptr ? pOut : nullptr;
	Vector* const normalOut = pointOut != nullptr ? nOut : nullptr;

	// With both ends in one place the capsule is a sphere; only the first crossing is asked for,
	// and the out results stay unwritten.
	if (h == 0.0f)
	{
		Sphere sphere{capsule.p0, capsule.radius};
		if (!sphere.IntersectLine(segment, tIn, nullptr))
			return false;
		if (pointIn != nullptr)
		{
			segment.GetPoint(pointIn, *tIn);
			if (normalIn != nullptr)
				*normalIn = EndNormal(*pointIn, capsule.p0);
		}
		return true;
	}

	// A frame across the axis.
	Vector u;
	Vector v;
	// Crossing with whichever of X and Y is not the larger part of w keeps the product away from
	// zero.
	if (std::fabs(w.x) > std::fabs(w.y))
	{
		u = Normalised(CrossProduct(Vector(0.0f, 1.0f, 0.0f), w));
		v = Normalised(CrossProduct(w, u));
	}
	else
	{
		v = Normalised(CrossProduct(w, Vector(1.0f, 0.0f, 0.0f)));
		u = Normalised(CrossProduct(v, w));
	}

	Vector middle = Xyz(capsule.p0 + (capsule.p1 - capsule.p0) * 0.5f);
	Vector delta = Xyz(segment.start) - middle;
	float pz = DotProduct(w, delta);
	float px = DotProduct(u, delta);
	float py = DotProduct(v, delta);
	Vector e = Xyz(segment.end - segment.start);
	float n = Length3(e);
	if (n <= kTouch)
		return false;
	Vector dir = e / n;
	float dz = DotProduct(w, dir);
	float r = capsule.radius;

	if (std::fabs(dz) >= kAlongAxis)
	{
		float q = r * r - px * px - py * py;
		if (q < 0.0f)
			return false;
		// Height above the middle at which a line parallel to the axis meets the cap.
		float z = std::sqrt(q) + h;
		const Vector& nearEnd = dz > 0.0f ? capsule.p0 : capsule.p1;
		const Vector& farEnd = dz > 0.0f ? capsule.p1 : capsule.p0;
		// With dz > 0, pz = -5, z = 2 and n = 10, enter is (5 - 2) / 10 = 0.3 and leave is (2 + 5)
		// / 10 = 0.7.
		float enter = dz > 0.0f ? (-pz - z) / n : (pz - z) / n;
		float leave = dz > 0.0f ? (z - pz) / n : (pz + z) / n;
		*tIn = enter;
		if (pointIn != nullptr)
		{
			segment.GetPoint(pointIn, enter);
			if (normalIn != nullptr)
				*normalIn = EndNormal(*pointIn, nearEnd);
		}
		if (tOut != nullptr)
		{
			*tOut = leave;
			if (pointOut != nullptr)
			{
				segment.GetPoint(pointOut, leave);
				if (normalOut != nullptr)
					*normalOut = EndNormal(*pointOut, farEnd);
			}
		}
		return true;
	}

	float a0 = px * px + py * py - r * r;
	float dx = DotProduct(u, dir);
	float dy = DotProduct(v, dir);
	float a1 = dx * px + dy * py;
	float a2 = dx * dx + dy * dy;
	float disc = a1 * a1 - a2 * a0;
	// The caps lie within the endless cylinder around the axis, so a line that misses the cylinder
	// misses them too.
	if (disc < 0.0f)
		return false;

	int recorded = 0;
	bool firstOnWall = false;
	float entry = 0.0f;
	float exit = 0.0f;
	// Wall crossings store their point and normal here; those of cap crossings wait until the
	// order is known.
	auto record = [&](float lambda, bool wall)
	{
		float t = lambda / n;
		if (recorded == 0)
		{
			entry = t;
			*tIn = t;
			firstOnWall = wall;
			if (wall && pointIn != nullptr)
			{
				segment.GetPoint(pointIn, t);
				if (normalIn != nullptr)
					*normalIn = WallNormal(*pointIn, capsule, w);
			}
		}
		else if (recorded == 1)
		{
			exit = t;
			if (tOut != nullptr)
				*tOut = t;
		}
		++recorded;
	};
	auto onWall = [&](float lambda) { return std::fabs(pz + lambda * dz) <= h && lambda >= 0.0f && lambda <= n; };

	if (disc > kTouch)
	{
		float root = std::sqrt(disc);
		// a2 is the squared part of the direction across the axis. It is above zero because
		// directions along the axis have already returned, so lambda1 is the smaller root.
		float lambda1 = (-a1 - root) * (1.0f / a2);
		float lambda2 = (root - a1) * (1.0f / a2);
		bool in1 = onWall(lambda1);
		bool in2 = onWall(lambda2);
		if (in1 && in2)
		{
			*tIn = lambda1 / n;
			if (pointIn != nullptr)
			{
				segment.GetPoint(pointIn, *tIn);
				if (normalIn != nullptr)
					*normalIn = WallNormal(*pointIn, capsule, w);
			}
			if (tOut != nullptr)
			{
				*tOut = lambda2 / n;
				if (pointOut != nullptr)
				{
					segment.GetPoint(pointOut, *tOut);
					if (normalOut != nullptr)
						*normalOut = WallNormal(*pointOut, capsule, w);
				}
			}
			return true;
		}
		if (in1)
			record(lambda1, true);
		if (in2)
			record(lambda2, true);
	}
	else
	{
		float lambda = a2 == 0.0f ? 0.0f : -a1 / a2;
		if (onWall(lambda))
		{
			*tIn = lambda / n;
			if (pointIn != nullptr)
			{
				segment.GetPoint(pointIn, *tIn);
				if (normalIn != nullptr)
					*normalIn = WallNormal(*pointIn, capsule, w);
			}
			return true;
		}
	}

	// The end caps, the end at p0 first: the second crossing recorded completes the answer at once.
	float b1 = (pz + h) * dz + a1;
	float b0 = (pz + h) * (pz + h) + a0;
	// The cap at p1 follows from the one at p0 by swapping pz + h for pz - h. With pz = 1 and h =
	// 2, the square 9 less 4 * 2 * 1 is 1, which is (1 - 2)^2.
	float c1 = b1 - 2.0f * h * dz;
	float c0 = b0 - 4.0f * h * pz;
	const float firstCoefficient[2] = {b1, c1};
	const float secondCoefficient[2] = {b0, c0};
	for (int end = 0; end < 2 && recorded < 2; ++end)
	{
		float k1 = firstCoefficient[end];
		float capDisc = k1 * k1 - secondCoefficient[end];
		float candidates[2];
		int count = 0;
		if (capDisc > kTouch)
		{
			float root = std::sqrt(capDisc);
			candidates[count++] = -k1 - root;
			candidates[count++] = root - k1;
		}
		else if (std::fabs(capDisc) <= kTouch)
			candidates[count++] = -k1;
		for (int i = 0; i < count && recorded < 2; ++i)
		{
			float lambda = candidates[i];
			float along = pz + lambda * dz;
			// Only the outer half of each end sphere is surface. Both this test and onWall include
			// the joint plane, so a crossing exactly there is not missed.
			bool beyond = end == 0 ? along <= -h : along >= h;
			if (beyond && lambda >= 0.0f && lambda <= n)
				record(lambda, false);
		}
	}

	if (recorded >= 2)
	{
		bool exchanged = false;
		// The caps are tried in a fixed order, not along the segment, so the second crossing may
		// come first: 0.8 and 0.3 become 0.3 and 0.8.
		if (tOut != nullptr && entry > exit)
		{
			std::swap(entry, exit);
			*tIn = entry;
			*tOut = exit;
			exchanged = true;
		}
		// An entry on the wall that kept its place already has its point and normal from record.
		if (!(firstOnWall && !exchanged) && pointIn != nullptr)
		{
			segment.GetPoint(pointIn, entry);
			if (normalIn != nullptr)
				*normalIn = NearestEndNormal(*pointIn, capsule);
		}
		if (pointOut != nullptr)
		{
			segment.GetPoint(pointOut, exit);
			if (normalOut != nullptr)
				*normalOut = NearestEndNormal(*pointOut, capsule);
		}
		return true;
	}
	// With a single crossing, as when one end of the segment is inside, tIn holds it whether the
	// segment goes in or out, and tOut stays unwritten.
	if (recorded == 1)
	{
		if (pointIn != nullptr)
		{
			segment.GetPoint(pointIn, entry);
			if (normalIn != nullptr)
				*normalIn = NearestEndNormal(*pointIn, capsule);
		}
		return true;
	}
	return false;
}

} // namespace Mth
