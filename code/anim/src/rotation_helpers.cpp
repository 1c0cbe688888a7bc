// Rotation and box helpers.
#include "anim/rotation_helpers.h"

#include <algorithm>
#include <cmath>

namespace Anm
{

Mth::Vector& QuatToEuler(Mth::Vector& out, const Mth::Quat& q)
{
	const float x = q.x;
	const float y = q.y;
	const float z = q.z;
	const float w = q.w;
	const float ex = std::atan2(2.0f * (y * z + w * x), w * w - x * x - y * y + z * z);
	// Rounding can push this slightly past 1 in size, where asin would return NaN.
	const float s = std::clamp(2.0f * (x * z - w * y), -1.0f, 1.0f);
	const float ey = std::asin(-s);
	const float ez = std::atan2(2.0f * (x * y + w * z), w * w + x * x - y * y - z * z);
	out = Mth::Vector(ex, ey, ez, 1.0f);
	return out;
}

bool PointInBox(const Mth::Vector& point, const Mth::Vector& max, const Mth::Vector& min)
{
	for (int axis = 0; axis < 3; ++axis)
	{
		// Faces count as inside; the negated test also puts a NaN coordinate outside.
		if (!(min[axis] <= point[axis] && point[axis] <= max[axis]))
			return false;
	}
	return true;
}

bool SegmentHitsBox(const Mth::Vector& first, const Mth::Vector& second, const Mth::Vector& max, const Mth::Vector& min)
{
	if (PointInBox(first, max, min) || PointInBox(second, max, min))
		return true;
	// Both ends beyond the same face means the segment cannot reach the box.
	for (int axis = 0; axis < 3; ++axis)
	{
		if ((first[axis] > max[axis] && second[axis] > max[axis]) ||
		    (first[axis] < min[axis] && second[axis] < min[axis]))
			return false;
	}
	// The faces the segment enters through, max x, min x, max y, min y, max z, min z.
	auto faceCounts = [&](int axis, float k)
	{
		float d = second[axis] - first[axis];
		if (d == 0.0f)
			d = 1e-6f;
		// The fraction of the segment at which it meets the plane: from -1 to 2 with k = 0, t =
		// 1/3.
		const float t = (k - first[axis]) / d;
		for (int other = 0; other < 3; ++other)
		{
			if (other == axis)
				continue;
			const float p = first[other] + (second[other] - first[other]) * t;
			// Strict, unlike PointInBox: a crossing exactly on the face's edge does not count.
			if (!(min[other] < p && p < max[other]))
				return false;
		}
		return true;
	};
	// Both ends are outside by now, so a segment through the interior must enter by some face;
	// testing only planes crossed inwards is enough.
	for (int axis = 0; axis < 3; ++axis)
	{
		if (first[axis] > max[axis] && second[axis] < max[axis] && faceCounts(axis, max[axis]))
			return true;
		if (first[axis] < min[axis] && second[axis] > min[axis] && faceCounts(axis, min[axis]))
			return true;
	}
	return false;
}

} // namespace Anm
