/*
 * Vector lengths, projections, angles, change counting and segment distance. Lengths and
 * normalising use x, y and z and leave w alone. The angle functions share AngleBetweenRadians,
 * except SignedAngleAboutAxis, which needs a sign and uses atan2. GetAngleBetween returns degrees,
 * the other angle functions radians.
 */
#include <cmath>

#include "core/math.h"

namespace Mth
{

float Vector::LengthSqr() const { return x * x + y * y + z * z; }

float Vector::Length() const { return std::sqrt(LengthSqr()); }

// Returns the length from before the call; a zero vector stays unchanged and returns 0.
float Vector::Normalize()
{
	float length = Length();
	if (length > 0.0f)
	{
		float inv = 1.0f / length;
		x *= inv;
		y *= inv;
		z *= inv;
	}
	return length;
}

bool Vector::IsBad() const { return IsBadFloat(x) || IsBadFloat(y) || IsBadFloat(z) || IsBadFloat(w); }

// Compares magnitudes but returns the signed value. Ties keep the earlier axis: (-5, 5, 1) gives
// -5 and index X.
float Vector::LargestComponent(int* index) const
{
	int best = X;
	if (std::fabs(y) > std::fabs((*this)[best]))
		best = Y;
	if (std::fabs(z) > std::fabs((*this)[best]))
		best = Z;
	if (index != nullptr)
		*index = best;
	return (*this)[best];
}

// n must have unit length, since the dot product is not divided by n's squared length.
Vector& Vector::RemoveComponent(const Vector& n)
{
	*this -= n * DotProduct4(*this, n);
	return *this;
}

Vector& Vector::RemoveComponentNormalised(const Vector& n)
{
	RemoveComponent(n);
	Normalize();
	return *this;
}

Vector& Vector::Project(const Vector& n)
{
	*this = n * DotProduct4(*this, n);
	return *this;
}

// A negative d reverses the direction; a zero vector has none and stays as it is.
Vector& Vector::ScaleTo(float d)
{
	float length = Length();
	if (length > 0.0f)
	{
		float s = d / length;
		x *= s;
		y *= s;
		z *= s;
	}
	return *this;
}

namespace
{

float ClampedAcos(float c)
{
	// Rounding can carry the cosine of parallel vectors just past 1, where acos returns NaN.
	if (c > 1.0f)
		c = 1.0f;
	if (c < -1.0f)
		c = -1.0f;
	return std::acos(c);
}

// Radians between two vectors over x, y, z; 0 when either has no length.
float AngleBetweenRadians(Vector a, Vector b)
{
	if (a.Normalize() <= 0.0f || b.Normalize() <= 0.0f)
		return 0.0f;
	return ClampedAcos(DotProduct(a, b));
}

} // namespace

float GetAngleBetween(const Vector& a, const Vector& b) { return AngleBetweenRadians(a, b) * kRadiansToDegrees; }

float SignedAngleAboutAxis(const Matrix& basis, const Vector& v, int axis, int referenceAxis)
{
	if (axis < 0 || axis > 2 || referenceAxis < 0 || referenceAxis > 2)
		return 0.0f;
	Vector n = basis[axis];
	n.w = 0.0f;
	n.Normalize();
	Vector p(v.x, v.y, v.z);
	p -= n * DotProduct(p, n);
	// A vector almost along the axis leaves no usable direction in the plane.
	if (p.Length() < 0.0001f)
		return 0.0f;
	Vector ref(basis[referenceAxis].x, basis[referenceAxis].y, basis[referenceAxis].z);
	// Sine and cosine parts carry the same length factor, which atan2 cancels, so p and ref need
	// no normalising. ref is expected to be perpendicular to n.
	return std::atan2(DotProduct(CrossProduct(ref, p), n), DotProduct(ref, p));
}

float AngleInPlane(const Vector& a, const Vector& b, const Vector& axis)
{
	Vector n(axis.x, axis.y, axis.z);
	n.Normalize();
	Vector pa(a.x, a.y, a.z);
	Vector pb(b.x, b.y, b.z);
	pa -= n * DotProduct(pa, n);
	pb -= n * DotProduct(pb, n);
	return AngleBetweenRadians(pa, pb);
}

float AngleXZPlane(const Vector& a, const Vector& b)
{
	return AngleBetweenRadians(Vector(a.x, 0.0f, a.z), Vector(b.x, 0.0f, b.z));
}

bool WithinCone(const Vector& a, const Vector& b, float degrees)
{
	// A zero vector would report an angle of 0 and pass as inside the cone, so short vectors are
	// turned away first.
	if (a.Length() < 0.5f || b.Length() < 0.5f)
		return false;
	return GetAngleBetween(a, b) <= degrees;
}

namespace
{

int CountChanged(const float* before, const float* after, int count)
{
	// Keeps the sign of the entry with the greatest magnitude. With a largest entry of 600, a
	// change in an entry of 0.5 is dropped: 599.5 / 0.5 = 1199, above 1000.
	float largest = 0.0f;
	for (int i = 0; i < count; ++i)
		if (std::fabs(before[i]) > std::fabs(largest))
			largest = before[i];
	int changed = 0;
	for (int i = 0; i < count; ++i)
	{
		if (!IsSignificantChange(before[i], after[i]))
			continue;
		// A tiny component next to a large one is noise, not a change.
		if (std::fabs(before[i]) < 1.0f && RelativeDifference(before[i], largest) > 1000.0f)
			continue;
		++changed;
	}
	return changed;
}

} // namespace

int CountChangedComponents(const Vector& before, const Vector& after, int components)
{
	if (components < 0)
		components = 0;
	if (components > 4)
		components = 4;
	// Reads x, y, z, w as four consecutive floats, hence the cap at 4.
	return CountChanged(&before.x, &after.x, components);
}

int CountChangedComponents(const Matrix& before, const Matrix& after)
{
	// Flattened so that the largest entry is sought over the whole matrix, not row by row.
	float a[16];
	float b[16];
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
		{
			a[r * 4 + c] = before[r][c];
			b[r * 4 + c] = after[r][c];
		}
	return CountChanged(a, b, 16);
}

Vector RotatePlane(float angle, float ratio, const Vector& a, const Vector& b)
{
	Vector result = a * std::cos(angle) + b * (ratio * std::sin(angle));
	const float w = result.w;
	result.Normalize();
	result.w = w;
	return result;
}

float Line::SquaredDistance(const Vector& point, Vector* delta) const
{
	Vector d = end - start;
	float lengthSqr = DotProduct(d, d);
	float t = 0.0f;
	if (lengthSqr > 0.0f)
	{
		// Position along the segment, held to its ends. From (0, 0, 0) to (10, 0, 0), the point
		// (12, 3, 0) gives 1.2, cut to 1, an offset of (2, 3, 0) and the result 13.
		t = DotProduct(point - start, d) / lengthSqr;
		if (t < 0.0f)
			t = 0.0f;
		if (t > 1.0f)
			t = 1.0f;
	}
	Vector offset = point - (start + d * t);
	if (delta != nullptr)
		*delta = offset;
	return DotProduct(offset, offset);
}

} // namespace Mth
