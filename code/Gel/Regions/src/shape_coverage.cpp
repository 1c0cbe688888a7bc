// Test shapes against the region: the shapes they cover and the walls a moving circle runs into.
#include <algorithm>
#include <cmath>

#include "gel/regions/region_manager.h"
#include "gel/regions/test_shape.h"

namespace ss
{
namespace ShapeCoverageDetail
{
namespace
{

// A linear search by address. Two entries are the same shape only if they are the same CShape
// object, so the stores must point at the regions' own shapes and not at copies.
bool Holds(const std::vector<const CShape*>& store, const CShape* shape)
{
	return std::find(store.begin(), store.end(), shape) != store.end();
}

// The shape across edge i of `shape`, or null for a wall or an edge without a link.
const CShape* Neighbour(const CRegionMgr& regions, const CRegion& region, const CShape& shape, int edge,
                        const SCellLink** link = nullptr)
{
	// Link i of a cell belongs to edge i of its shape, so the edge number is the offset from
	// firstLink. The count check keeps an edge without a link from reading past this cell's links.
	const CCell& cell = region.cells[shape.cell];
	if (edge >= cell.linkCount)
		return nullptr;
	const SCellLink& across = region.cellLinks[cell.firstLink + edge];
	// Handed out before the wall test, so the caller can get the link even when the result is
	// null. A non-null result means the link was set.
	if (link != nullptr)
		*link = &across;
	if (across.IsWall())
		return nullptr;
	// The neighbour can lie in another region, so its cell index is resolved against that region's
	// cells. A region that is not found counts as no neighbour.
	const CRegion* other = regions.GetRegion(across.neighbourRegion);
	if (other == nullptr || across.neighbour >= other->cells.size())
		return nullptr;
	return &other->shapes[other->cells[across.neighbour].shape];
}

// The flood fill from the shape's own shape across the edges `touches` accepts. `stopWhenFull`: a circle's fill
// stops at a full store or stack; a capsule's skips what does not fit and goes on. Each shape is taken from the stack
// once, so a fill that drops shapes still ends.
template <typename Touches>
void FloodFill(const CRegionMgr& regions, const CShape* own, std::vector<const CShape*>& out, size_t capacity,
               bool stopWhenFull, Touches&& touches)
{
	out.clear();
	if (own == nullptr)
		return;
	std::vector<const CShape*> stack{own};
	// A shape is marked when it is pushed, not when it is popped, so two shapes with a common
	// neighbour cannot put it on the stack twice.
	std::vector<const CShape*> seen{own};
	while (!stack.empty())
	{
		// With a capacity of 3, a circle's fill ends once three shapes are stored, whatever is
		// left on the stack. A capsule's goes on popping and testing but stores no more.
		if (out.size() >= capacity && stopWhenFull)
			return;
		const CShape* shape = stack.back();
		stack.pop_back();
		if (out.size() < capacity)
			out.push_back(shape);
		const CRegion* region = regions.GetRegion(shape->region);
		if (region == nullptr)
			continue;
		for (int i = 0; i < shape->vertexCount; ++i)
		{
			const CShape* next = Neighbour(regions, *region, *shape, i);
			if (next == nullptr || !touches(*region, *shape, i) || Holds(seen, next))
				continue;
			if (stack.size() >= CTestShape::kSearchCapacity)
			{
				if (stopWhenFull)
					return;
				// The dropped shape is not marked as seen, so another edge can still bring it in
				// once the stack has room.
				continue;
			}
			stack.push_back(next);
			seen.push_back(next);
		}
	}
}

// The sweep of a circle (centre k, radius r) moving by D against the segment p0 → p1, from its inner side (the unit
// normal n points into the shape).
bool SweepEdge(const Mth::Vector& k, float r, const Mth::Vector& D, const Mth::Vector& p0, const Mth::Vector& p1,
               const Mth::Vector& n, float& qx, float& qz, float& fraction)
{
	const float nx = n.x;
	const float nz = n.z;
	// The signed distance of the centre from the edge's line, positive on the inner side. A centre
	// behind the line does not collide with this edge.
	const float a = nx * (k.x - p0.x) + nz * (k.z - p0.z);
	if (a < 0.0f)
		return false;
	if (a <= r)
	{
		// The circle already touches the line. The contact is the foot of the perpendicular, and
		// the fraction is the overlap as a share of the radius, from -1 with the centre on the
		// line to 0 when just touching. With r = 2 and a = 1.5 it is -0.25.
		// CollectBoundaryContacts tells overlap from travel by this sign.
		qx = k.x - nx * a;
		qz = k.z - nz * a;
		fraction = r != 0.0f ? (a - r) / r : 0.0f;
	}
	else
	{
		if (D.x * D.x + D.z * D.z == 0.0f)
			return false;
		// The point of the circle nearest the line, which is the one that meets it first.
		const float sx = k.x - nx * r;
		const float sz = k.z - nz * r;
		const float b = nx * (p0.x - sx) + nz * (p0.z - sz);
		if (b > 0.0015f)
			return false;
		const float dn = nx * D.x + nz * D.z;
		// Both values are measured along the inward normal, so an approach makes them negative.
		// With r = 1, a = 3 and a move of 4 straight at the edge, b is -2, dn is -4 and the
		// fraction is 0.5. A gap that the move only just closes, with b equal to dn, is not a hit.
		if (b <= dn)
			return false;
		fraction = std::max(b / dn, 0.0f);
		qx = sx + D.x * fraction;
		qz = sz + D.z * fraction;
	}
	// On the segment, or past one of its ends.
	const float ex = p1.x - p0.x;
	const float ez = p1.z - p0.z;
	const float lengthSquared = ex * ex + ez * ez;
	Mth::Vector end = p0;
	if (lengthSquared != 0.0f)
	{
		// The line was met, but perhaps beyond the segment. u is the position along it, 0 at p0
		// and 1 at p1. off is the distance from the line divided by the segment's length, so its
		// tolerance grows with the edge: 0.01 for an edge of length 10.
		const float off = ((p0.z - qz) * ex - ez * (p0.x - qx)) / lengthSquared;
		const float u = ((qx - p0.x) * ex + (qz - p0.z) * ez) / lengthSquared;
		if (std::fabs(off) <= 0.001f && u >= 0.0f && u <= 1.0f)
			return true;
		end = u <= 0.0f ? p0 : p1;
	}
	else if (qx == p0.x && qz == p0.z)
		return true;
	// The circle meets the end point.
	const float gx = end.x - k.x;
	const float gz = end.z - k.z;
	const float A = std::sqrt(gx * gx + gz * gz);
	fraction = r != 0.0f ? (A - r) / r : 0.0f;
	qx = end.x;
	qz = end.z;
	if (r >= A)
		return true;
	const float H = D.x * D.x + D.z * D.z;
	if (H <= 0.0f)
		return false;
	// Solves for the t at which the moving centre is exactly r from the end point, with t from 0
	// to 1 over the move. For a point 5 straight ahead, r = 1 and a move of 8, the roots are 0.5
	// and 0.75, so the first touch comes after 4 units.
	const float gd = gx * D.x + gz * D.z;
	const float disc = 4.0f * gd * gd - 4.0f * H * (A * A - r * r);
	if (disc < 0.0f)
		return false;
	const float root = std::sqrt(disc);
	const float t1 = (2.0f * gd - root) / (2.0f * H);
	const float t2 = (2.0f * gd + root) / (2.0f * H);
	// Two negative roots mean the circle is moving away from the point. Two roots above 1 mean it
	// would arrive after the move has ended.
	if ((t1 < 0.0f && t2 < 0.0f) || (t1 > 1.0f && t2 > 1.0f))
		return false;
	if (t1 >= 0.0f && t1 < t2)
		fraction = t1;
	return true;
}

} // namespace
} // namespace ShapeCoverageDetail

void CTestPoint::CollectShapes(const CRegionMgr& regions, std::vector<const CShape*>& out, size_t capacity) const
{
	out.clear();
	if (const CShape* own = regions.GetLocationShape(m_location); own != nullptr && capacity > 0)
		out.push_back(own);
}

// Spreads from the shape at the circle's location across the edges that the circle reaches.
// Without a shape at that location the result is empty, even if the circle overlaps one nearby.
void CTestCircle::CollectShapes(const CRegionMgr& regions, std::vector<const CShape*>& out, size_t capacity) const
{
	const Mth::Vector centre = GetPosition();
	ShapeCoverageDetail::FloodFill(regions, regions.GetLocationShape(m_location), out, capacity, true,
	                               [&](const CRegion& region, const CShape& shape, int edge)
	                               { return region.CircleEdgeTest(shape, edge, centre, m_radius) != 0; });
}

// The same fill as the circle's, with edges tested against the capsule's axis and radius instead
// of a centre.
void CTestCapsule::CollectShapes(const CRegionMgr& regions, std::vector<const CShape*>& out, size_t capacity) const
{
	const Mth::Line axis = GetSegment();
	ShapeCoverageDetail::FloodFill(regions, regions.GetLocationShape(m_location), out, capacity, false,
	                               [&](const CRegion& region, const CShape& shape, int edge) {
		                               return region.CapsuleEdgeTest(shape, edge, axis.start, axis.end, m_radius) != 0;
	                               });
}

// Moves the circle in x and z and records the blocking edges it would meet, returning true if
// there is at least one. The search enters another shape only through an edge that the sweep
// touches and the movable type can cross.
bool CTestCircle::CollectBoundaryContacts(const CRegionMgr& regions, const Mth::Vector& direction, float distance,
                                          std::vector<SShapeContact>& out, size_t capacity) const
{
	out.clear();
	float dx = direction.x;
	float dz = direction.z;
	const float length = std::sqrt(dx * dx + dz * dz);
	// A direction with almost no length in x and z is left as it is, which avoids a division by
	// zero.
	if (length > 0.0001f)
	{
		dx /= length;
		dz /= length;
	}
	const Mth::Vector D{dx * distance, 0.0f, dz * distance, 0.0f};
	const float travel = std::sqrt(D.x * D.x + D.z * D.z);
	const Mth::Vector& k = GetPosition();
	std::vector<const CShape*> stack;
	std::vector<const CShape*> visited;
	if (const CShape* own = regions.GetLocationShape(m_location))
		stack.push_back(own);
	while (!stack.empty())
	{
		const CShape* shape = stack.back();
		stack.pop_back();
		if (ShapeCoverageDetail::Holds(visited, shape))
			continue;
		if (visited.size() >= kSearchCapacity)
			break;
		visited.push_back(shape);
		const CRegion* region = regions.GetRegion(shape->region);
		if (region == nullptr)
			continue;
		for (int i = 0; i < shape->vertexCount; ++i)
		{
			const Mth::Vector p0 = region->GetShapeVertex(*shape, i);
			const Mth::Vector p1 = region->GetShapeVertex(*shape, (i + 1) % shape->vertexCount);
			const Mth::Vector n = region->EdgeNormal(*shape, i);
			float qx = 0.0f;
			float qz = 0.0f;
			float fraction = 0.0f;
			// An edge the sweep misses is neither a wall nor a way onward, which keeps the search
			// close to the circle's path.
			if (!ShapeCoverageDetail::SweepEdge(k, m_radius, D, p0, p1, n, qx, qz, fraction))
				continue;
			const SCellLink* link = nullptr;
			const CShape* next = ShapeCoverageDetail::Neighbour(regions, *region, *shape, i, &link);
			// The test shape's own movable type passes any edge with a neighbour, without a cost
			// lookup. For other types, impassable terrain makes the edge a wall. The link can be
			// read here because a non-null neighbour means it was set.
			if (next != nullptr && (m_movableType == kTestShapeMovableType ||
			                        regions.GetTerrainCosts().GetCost(m_movableType, link->terrain) != kImpassableCost))
			{
				if (!ShapeCoverageDetail::Holds(stack, next) && !ShapeCoverageDetail::Holds(visited, next) &&
				    stack.size() < kSearchCapacity)
					stack.push_back(next);
				continue;
			}
			// The normal points inward, so moving at a wall gives a negative product. An edge the
			// circle is leaving is dropped, but one it slides along, with a product of 0, is kept.
			// A full store drops the contact and lets the search go on.
			if (direction.x * n.x + direction.z * n.z >= 0.001f || out.size() >= capacity)
				continue;
			const float cx = qx - k.x;
			const float cz = qz - k.z;
			// For an overlap this is the negative depth: a contact 1.5 from the centre of a circle
			// of radius 2 gives -0.5. Otherwise it is the way travelled before touching, so a move
			// of 8 with fraction 0.5 gives 4.
			const float away = fraction < 0.0f ? std::sqrt(cx * cx + cz * cz) - m_radius : travel * fraction;
			out.push_back({{qx, k.y, qz, 1.0f}, {n.x, 0.0f, n.z, 0.0f}, away});
		}
	}
	return !out.empty();
}

} // namespace ss
