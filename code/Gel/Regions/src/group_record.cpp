// Group records as boxes, and the shape under a point within one group.
#include <algorithm>
#include <cmath>

#include "gel/regions/region.h"

namespace ss
{
namespace GroupRecordDetail
{
namespace
{

// Treats a group record as an axis-aligned box and picks the shape of a group that lies under or
// nearest to a point. ComputeGroupBounds makes the box from the group's cells and nodes, and the
// containment, closest point and distance methods read it. FindShapeInGroup does not use the box:
// it tests the group's shapes one by one, and its distance and over arguments carry the best
// result so far in and out, so that several groups can be tried in turn.
constexpr float kNoDistance = 3.4e38f;
// A shape over the point whose plane lies nearer than this counts as the ground under it.
constexpr float kOverHeight = 9.0f;

float Axis(const Mth::Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

void SetAxis(Mth::Vector& v, int axis, float value) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value; }

// The distance from p to the plane through the shape's first three vertices (to its first vertex's height when it
// has fewer).
float PlaneDistance(const CRegion& region, const CShape& shape, const Mth::Vector& p)
{
	if (shape.vertexCount == 0)
		return 0.0f;
	const Mth::Vector p0 = region.GetShapeVertex(shape, 0);
	if (shape.vertexCount < 3)
		return std::fabs(p.y - p0.y);
	const Mth::Vector p1 = region.GetShapeVertex(shape, 1);
	const Mth::Vector p2 = region.GetShapeVertex(shape, 2);
	const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
	const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
	float nx = ay * bz - az * by;
	float ny = az * bx - ax * bz;
	float nz = ax * by - ay * bx;
	const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
	// When the first three vertices lie in one line the normal is zero; it is then left undivided
	// and the distance comes out as 0.
	if (length > 0.0f)
	{
		nx /= length;
		ny /= length;
		nz /= length;
	}
	return std::fabs(nx * (p.x - p0.x) + ny * (p.y - p0.y) + nz * (p.z - p0.z));
}

} // namespace
} // namespace GroupRecordDetail

bool CRegion::GroupContains(const SGroupRecord& group, const Mth::Vector& p)
{
	for (int axis = 0; axis < 3; ++axis)
	{
		const float low = GroupRecordDetail::Axis(group.minimum, axis);
		const float high = GroupRecordDetail::Axis(group.maximum, axis);
		const float at = GroupRecordDetail::Axis(p, axis);
		// An axis on which the box has no thickness is ignored: with minimum and maximum y both 0,
		// a point at y 50 can still be contained. Points on a face count as inside.
		if (low != high && (at < low || at > high))
			return false;
	}
	return true;
}

int CRegion::CountContainedAxes(const SGroupRecord& group, const Mth::Vector& p, int& mask)
{
	mask = 0;
	int count = 0;
	for (int axis = 0; axis < 3; ++axis)
	{
		const float at = GroupRecordDetail::Axis(p, axis);
		// Here a flat axis counts only when the point matches it exactly. Bit 0 is x, bit 1 y and
		// bit 2 z: inside on x and z gives mask 5 and count 2.
		if (at >= GroupRecordDetail::Axis(group.minimum, axis) && at <= GroupRecordDetail::Axis(group.maximum, axis))
		{
			mask |= 1 << axis;
			++count;
		}
	}
	return count;
}

Mth::Vector CRegion::GroupClosestPoint(const SGroupRecord& group, const Mth::Vector& p)
{
	int mask = 0;
	Mth::Vector out = p;
	if (CountContainedAxes(group, p, mask) == 3)
	{
		// A point inside is moved out to the nearest face: in a box from 0 to 10 on each axis, (2,
		// 5, 9) is 1 from the high z face and becomes (2, 5, 10). Halfway between two faces, the
		// high one is taken.
		int nearestAxis = 0;
		float nearest = GroupRecordDetail::kNoDistance;
		float face = 0.0f;
		for (int axis = 0; axis < 3; ++axis)
		{
			const float low = GroupRecordDetail::Axis(group.minimum, axis);
			const float high = GroupRecordDetail::Axis(group.maximum, axis);
			const float at = GroupRecordDetail::Axis(p, axis);
			const float toLow = at - low;
			const float toHigh = high - at;
			const float distance = std::min(toLow, toHigh);
			if (distance < nearest)
			{
				nearest = distance;
				nearestAxis = axis;
				face = toHigh > toLow ? low : high;
			}
		}
		GroupRecordDetail::SetAxis(out, nearestAxis, face);
		return out;
	}
	out.w = 1.0f;
	// std::clamp needs each minimum to be no greater than its maximum, which ComputeGroupBounds
	// ensures.
	for (int axis = 0; axis < 3; ++axis)
		GroupRecordDetail::SetAxis(out, axis,
		                           std::clamp(GroupRecordDetail::Axis(p, axis),
		                                      GroupRecordDetail::Axis(group.minimum, axis),
		                                      GroupRecordDetail::Axis(group.maximum, axis)));
	return out;
}

float CRegion::GroupDistance(const SGroupRecord& group, const Mth::Vector& p)
{
	// A point inside also has a positive distance, to the nearest face, so 0 means on the surface
	// and not merely inside.
	const Mth::Vector q = GroupClosestPoint(group, p);
	const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
	return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CRegion::ComputeGroupBounds(SGroupRecord& group) const
{
	// Both corners start at the origin, so the box takes in the origin as well as the members.
	Mth::Vector low{0.0f, 0.0f, 0.0f, 0.0f};
	Mth::Vector high{0.0f, 0.0f, 0.0f, 0.0f};
	const auto widen = [&](const Mth::Vector& v)
	{
		low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z), low.w};
		high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z), high.w};
	};
	for (uint32_t i = 0; i < group.cellCount && group.firstCell + i < areaCells.size(); ++i)
	{
		const CShape& shape = shapes[cells[areaCells[group.firstCell + i]].shape];
		for (int v = 0; v < shape.vertexCount; ++v)
			widen(GetShapeVertex(shape, v));
	}
	const std::vector<uint16_t>& members = group.kind == kNamedGroupKind ? groupNodes : areaNodes;
	for (uint32_t i = 0; i < group.nodeCount; ++i)
	{
		// Records of other kinds have no list of their own: the first area member stands for each.
		const size_t at = group.kind == kAreaKind || group.kind == kNamedGroupKind ? group.firstNode + i : 0;
		if (at < members.size() && members[at] < nodes.size())
			widen(nodes[members[at]].location.position);
	}
	group.minimum = low;
	group.maximum = high;
	group.centre = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f, (low.w + high.w) * 0.5f};
}

const CShape* CRegion::FindShapeInGroup(const SGroupRecord& group, const Mth::Vector& p, float& distance,
                                        bool& over) const
{
	// The incoming distance belongs to the kind of result that over names; the other kind starts
	// with no distance. A null result means nothing here beat what the caller already had.
	float bestOver = over ? distance : GroupRecordDetail::kNoDistance;
	float bestBeside = over ? GroupRecordDetail::kNoDistance : distance;
	bool farOver = false;
	const CShape* resultOver = nullptr;
	const CShape* resultBeside = nullptr;
	for (uint32_t i = 0; i < group.cellCount; ++i)
	{
		const CShape& shape = shapes[cells[areaCells[group.firstCell + i]].shape];
		bool inside = true;
		for (int e = 0; e < shape.vertexCount && inside; ++e)
			inside = OnInnerSide(shape, e, p);
		const float height = GroupRecordDetail::PlaneDistance(*this, shape, p);
		if (!inside)
		{
			// A shape beside the point counts only if its plane is more than 8 nearer than the
			// best shape over the point: with that one at 20, a height of 11 passes and 12 does
			// not.
			if (!over && height < bestOver - 8.0f)
			{
				const float beside = std::fabs(NearestEdge(shape, p));
				if (beside < bestBeside)
				{
					bestBeside = beside;
					resultBeside = &shape;
				}
			}
			continue;
		}
		// The first near shape shuts out far ones and shapes beside the point from then on; being
		// under 9, it also beats any far shape kept earlier.
		if (height < GroupRecordDetail::kOverHeight)
			over = true;
		else if (!over)
			farOver = true;
		else
			continue;
		if (height < bestOver)
		{
			bestOver = height;
			resultOver = &shape;
		}
	}
	// With only a far shape over the point, say at 20, a shape 0.5 beside it wins; if the nearest
	// one beside is 3 away, the far shape is returned with over set and distance 20.
	if (!over && (!farOver || bestBeside <= 1.0f))
	{
		distance = bestBeside;
		return resultBeside;
	}
	over = true;
	distance = bestOver;
	return resultOver;
}

} // namespace ss
