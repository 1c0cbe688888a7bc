// Crossings of segments with spheres and capsules: where a segment enters and leaves the surface, with the
// surface normal there. Pure functions, single precision, any thread. Parameters count in fractions of the
// segment from its start; they are not limited to 0..1 where a caller asks about the whole line.
#pragma once

#include "core/math.h"

namespace Mth
{

struct Sphere
{
	Vector centre;
	float radius = 0.0f;

	// Whether `segment` crosses the sphere; `first` (required) and `second` (when given and available) receive
	// the crossing parameters. `first` is unspecified after false.
	bool IntersectLine(const Line& segment, float* first, float* second) const;
};

// A segment from p0 to p1 with a radius: a cylinder with two half-sphere ends.
struct Capsule
{
	Vector p0;
	Vector p1;
	float radius = 0.0f;
};

// Where `segment` crosses the surface of `capsule`: true when at least one crossing is reported. `tIn` is
// required; a point is written only with its parameter requested and a normal only with its point. Wall normals
// are the part of (point - p1) across the axis and are not unit length; end normals point from the nearer end.
// A segment parallel to the axis is answered for its whole line. Outputs not reported keep their contents.
bool CapsuleSegmentContact(const Capsule& capsule, const Line& segment, float* tIn, float* tOut, Vector* pIn,
                           Vector* pOut, Vector* nIn, Vector* nOut);

} // namespace Mth
