// Proximity volumes: the records built from a sector's collision shapes, their bounds, and the point tests that
// volume mode runs every frame.
#include <algorithm>
#include <cmath>

#include "objects/proximity/proxim.h"

namespace Obj
{

namespace
{

Mth::Vector Point(float x, float y, float z) { return {x, y, z, 1.0f}; }

// Rows of `m` are its three axes and its position.
Mth::Vector TransformPoint(const Mth::Matrix& m, const Mth::Vector& p)
{
	// Each coordinate of `p` scales its axis row, and row 3 adds the position. The next line
	// rebuilds the result, so that w is 1 whatever the rows hold in theirs.
	const Mth::Vector v = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
	return Point(v.x, v.y, v.z);
}

// Grows `bounds` by the cube around a sphere. With `first` set, the old contents are dropped and
// the box starts at the low corner, because growing from unset values would keep them in the
// result.
void EncloseSphere(SBounds& bounds, const Mth::Vector& centre, float radius, bool first)
{
	const Mth::Vector low = Point(centre.x - radius, centre.y - radius, centre.z - radius);
	const Mth::Vector high = Point(centre.x + radius, centre.y + radius, centre.z + radius);
	if (first)
		bounds.min = bounds.max = low;
	bounds.Enclose(low);
	bounds.Enclose(high);
}

} // namespace

bool SBounds::Contains(const Mth::Vector& point) const
{
	// The comparisons are strict, so a point on a face is outside, and a box with no extent along
	// one axis contains no point.
	return point.x > min.x && point.x < max.x && point.y > min.y && point.y < max.y && point.z > min.z &&
	       point.z < max.z;
}

void SBounds::Enclose(const Mth::Vector& point)
{
	// This can only widen the box, so `min` and `max` must already hold a real point before the
	// first call.
	min = Point(std::min(min.x, point.x), std::min(min.y, point.y), std::min(min.z, point.z));
	max = Point(std::max(max.x, point.x), std::max(max.y, point.y), std::max(max.z, point.z));
}

void SBounds::Enclose(const SBounds& other)
{
	Enclose(other.min);
	Enclose(other.max);
}

// Squared horizontal diagonal, with height left out: a box 3 wide in x and 4 deep in z gives 25,
// whatever its y range.
float SBounds::DiagonalXZSqr() const
{
	const float dx = max.x - min.x;
	const float dz = max.z - min.z;
	return dx * dx + dz * dz;
}

SProximVolume MakeProximVolume(const SProximShape& shape)
{
	SProximVolume volume;
	switch (shape.kind)
	{
	case EProximShape::Box:
	{
		volume.kind = EVolumeKind::Box;
		const Mth::Vector& h = shape.halfExtents;
		// A box is stored from its corner at the negative half extents, not from its centre, so
		// that `Contains` can compare each projection with the range 0 to length.
		volume.origin = TransformPoint(shape.transform, Point(-h.x, -h.y, -h.z));
		const float half[3] = {h.x, h.y, h.z};
		for (int i = 0; i < 3; ++i)
		{
			// The full edge is twice the half extent: a half extent of 2 on a unit row gives
			// length 4. Scale in the row ends up in the length, since the axis is normalised next.
			Mth::Vector axis = shape.transform[i] * (2.0f * half[i]);
			axis.w = 0.0f;
			volume.lengths[i] = axis.Length();
			// A flat box has an edge of length 0. Its axis stays zero, which avoids dividing by
			// zero.
			if (volume.lengths[i] > 0.0f)
				axis = axis / volume.lengths[i];
			volume.axes[i] = axis;
		}
		volume.bounds.min = volume.bounds.max = volume.origin;
		// Bits 0 to 2 of `corner` choose which edges to add: 5 is binary 101 and adds edges 0 and
		// 2. Corner 0 is the origin, which already seeded the bounds.
		for (int corner = 1; corner < 8; ++corner)
		{
			Mth::Vector p = volume.origin;
			for (int i = 0; i < 3; ++i)
				if ((corner & (1 << i)) != 0)
					p = p + volume.axes[i] * volume.lengths[i];
			volume.bounds.Enclose(p);
		}
		break;
	}
	case EProximShape::Sphere:
		volume.kind = EVolumeKind::Sphere;
		volume.origin = TransformPoint(shape.transform, Point(0.0f, 0.0f, 0.0f));
		volume.radius = shape.radius;
		EncloseSphere(volume.bounds, volume.origin, volume.radius, true);
		break;
	case EProximShape::Capsule:
	{
		volume.kind = EVolumeKind::Cylinder;
		volume.origin = TransformPoint(shape.transform, shape.a);
		const Mth::Vector top = TransformPoint(shape.transform, shape.b);
		// The volume runs from `a` to `b` and ends flat at both. The bounds enclose a whole sphere
		// at each end, so they reach further than the cylinder test does.
		Mth::Vector axis = top - volume.origin;
		axis.w = 0.0f;
		volume.lengths[0] = axis.Length();
		volume.axes[0] = volume.lengths[0] > 0.0f ? axis / volume.lengths[0] : axis;
		volume.radius = shape.radius;
		EncloseSphere(volume.bounds, volume.origin, volume.radius, true);
		EncloseSphere(volume.bounds, top, volume.radius, false);
		break;
	}
	}
	return volume;
}

bool SProximVolume::Contains(const Mth::Vector& point) const
{
	if (!bounds.Contains(point))
		return false;
	const Mth::Vector d = point - origin;
	switch (kind)
	{
	case EVolumeKind::Box:
		for (int i = 0; i < 3; ++i)
		{
			const float t = Mth::DotProduct(d, axes[i]);
			if (t < 0.0f || t > lengths[i])
				return false;
		}
		return true;
	case EVolumeKind::Sphere:
		return Mth::DotProduct(d, d) <= radius * radius;
	case EVolumeKind::Cylinder:
	{
		const float t = Mth::DotProduct(d, axes[0]);
		if (t < 0.0f || t > lengths[0])
			return false;
		// Removing the part along the axis leaves the distance from it, and comparing squares
		// saves a square root.
		const Mth::Vector radial = d - axes[0] * t;
		return Mth::DotProduct(radial, radial) <= radius * radius;
	}
	}
	return false;
}

Mth::Vector SProximVolume::ClosestPoint(const Mth::Vector& point) const
{
	Mth::Vector d = point - origin;
	d.w = 0.0f;
	Mth::Vector result = origin;
	switch (kind)
	{
	case EVolumeKind::Box:
		for (int i = 0; i < 3; ++i)
			result = result + axes[i] * std::clamp(Mth::DotProduct(d, axes[i]), 0.0f, lengths[i]);
		break;
	case EVolumeKind::Sphere:
	{
		const float distance = d.Length();
		// The distance is tested before dividing, so a point at the exact centre is returned as it
		// is and never divides by zero.
		result = distance <= radius ? point : origin + d * (radius / distance);
		break;
	}
	case EVolumeKind::Cylinder:
	{
		const float t = Mth::DotProduct(d, axes[0]);
		const float along = std::clamp(t, 0.0f, lengths[0]);
		// The radial part uses the unclamped `t`. With `along`, a point beyond an end would keep
		// some axial distance in `radial` and be pulled to the wrong place.
		Mth::Vector radial = d - axes[0] * t;
		const float distance = radial.Length();
		if (distance > radius)
			radial = radial * (radius / distance);
		result = origin + axes[0] * along + radial;
		break;
	}
	}
	result.w = 1.0f;
	return result;
}

} // namespace Obj
