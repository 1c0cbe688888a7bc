// Geometric helpers behind the camera splines: closest points of two lines,
// the circular arc through three 4-component keys, the smooth piecewise
// spline through a key sequence and quaternion sequence alignment.
//
// Keys are 4-component values (the spline object keeps quaternions); the arc
// is fitted in four dimensions, and where no arc fits, the keys are joined
// by spherical interpolation instead, so the path still passes every key.
#pragma once

#include <span>

#include "core/math.h"

namespace Mth
{

// a (a . b) / (a . a) over four components; zero when a is zero.
Vector ProjectOnto4(const Vector& a, const Vector& b);

// Any component within 1e-6 of 0.
bool HasNearZeroComponent(const Vector& v);

struct LineClosestPoints
{
	Vector pointA;
	Vector pointB;
	float paramA = 0.0f; // pointA = a.start + (a.end - a.start) paramA
	float paramB = 0.0f;
};

// False when any component of either line's direction is within 1e-6 of 0
// or when the lines are (nearly) parallel.
bool ClosestPointsOfLines(const Line& a, const Line& b, LineClosestPoints& out);

struct ArcFit
{
	Vector centre;
	Vector u; // centre to the first key; its length is the radius
	Vector v; // in the arc's plane, perpendicular to u, of the same length
	float angleB = 0.0f;
	float angleC = 0.0f;
};

// The circle through three keys (the first at angle 0). False when two
// neighbouring keys are equal or no circle fits.
bool ArcThroughPoints(const Vector& a, const Vector& b, const Vector& c, ArcFit& out);

// The arc through k0 (t = 0), k1 (t = 0.5) and k2 (t = 1); without an arc,
// spherical interpolation k0 -> k1 -> k2.
Quat EvaluateArc(const Quat& k0, const Quat& k1, const Quat& k2, float t);

// The spline value at a fractional key index (key i at index i). Each inner
// segment blends the arc behind with the arc ahead by a smooth step. With
// fewer than three keys: none gives the identity, one gives that key, two
// interpolate spherically.
Quat EvaluateSplineSegment(std::span<const Quat> keys, float index);

// Negates each quaternion whose dot product with its predecessor is
// negative, so consecutive rotations take the short way.
void AlignQuatSequence(std::span<Quat> quats);

} // namespace Mth
