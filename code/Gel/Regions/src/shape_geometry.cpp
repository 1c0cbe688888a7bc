// The geometry of one shape, in x and z, and the straight walk from shape to shape.
#include <algorithm>
#include <cmath>

#include "gel/regions/region.h"

namespace ss
{
namespace ShapeGeometryDetail
{
namespace
{

// Slack on the distance to an edge's line, so that a point on an edge shared by two shapes counts
// as inside both despite rounding.
constexpr float kSideTolerance = 0.001f;
// A direction whose part across an edge is this small counts as parallel, which keeps that part
// from being used as a divisor.
constexpr float kParallel = 1e-4f;
// Just below the largest finite float, so that a real distance replaces it in the searches for a
// minimum.
constexpr float kNoDistance = 3.4e38f;

float Dot2(const Mth::Vector& a, const Mth::Vector& b) { return a.x * b.x + a.z * b.z; }

Mth::Vector Flat(const Mth::Vector& a, const Mth::Vector& b) { return {a.x - b.x, 0.0f, a.z - b.z, 0.0f}; }

// +1 when the shape winds so that the left of each edge (looking down y) is inside, -1 otherwise.
float Winding(const CRegion& region, const CShape& shape)
{
	// The shoelace sum. The square (0, 0), (1, 0), (1, 1), (0, 1) in x and z gives 2 and so +1;
	// the reverse order gives -2 and so -1. A shape without area counts as +1.
	float twiceArea = 0.0f;
	for (int i = 0; i < shape.vertexCount; ++i)
	{
		const Mth::Vector a = region.GetShapeVertex(shape, i);
		const Mth::Vector b = region.GetShapeVertex(shape, (i + 1) % shape.vertexCount);
		twiceArea += a.x * b.z - b.x * a.z;
	}
	return twiceArea >= 0.0f ? 1.0f : -1.0f;
}

// t is not limited here. Callers pass 0.5 or a fraction already kept within 0 to 1.
Mth::Vector Lerp(const Mth::Vector& a, const Mth::Vector& b, float t)
{
	return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

} // namespace
} // namespace ShapeGeometryDetail

// The average of the vertices, not the centre of area, so closely spaced vertices pull it towards
// them. A shape without vertices gives the zero vector instead of a division by zero.
Mth::Vector CRegion::ShapeCenter(const CShape& shape) const
{
	Mth::Vector sum{0.0f, 0.0f, 0.0f, 0.0f};
	if (shape.vertexCount == 0)
		return sum;
	for (int i = 0; i < shape.vertexCount; ++i)
	{
		const Mth::Vector v = GetShapeVertex(shape, i);
		sum.x += v.x;
		sum.y += v.y;
		sum.z += v.z;
		sum.w += v.w;
	}
	const float n = static_cast<float>(shape.vertexCount);
	return {sum.x / n, sum.y / n, sum.z / n, sum.w / n};
}

// Gives the unit normal that points into the shape. Each call runs Winding over all the vertices,
// so a loop over the edges costs the square of the vertex count.
Mth::Vector CRegion::EdgeNormal(const CShape& shape, int edge) const
{
	const Mth::Vector a = GetShapeVertex(shape, edge);
	const Mth::Vector b = GetShapeVertex(shape, (edge + 1) % shape.vertexCount);
	const Mth::Vector e = ShapeGeometryDetail::Flat(b, a);
	// The left of the edge, turned to the inside for a shape that winds the other way.
	const float w = ShapeGeometryDetail::Winding(*this, shape);
	// With winding +1, an edge from (0, 0) to (1, 0) gives (0, 1), towards positive z.
	Mth::Vector n{-e.z * w, 0.0f, e.x * w, 0.0f};
	const float length = std::sqrt(ShapeGeometryDetail::Dot2(n, n));
	// An edge of no length keeps a zero normal, and OnInnerSide then accepts any point for it.
	if (length > 0.0f)
	{
		n.x /= length;
		n.z /= length;
	}
	return n;
}

// Measures against the edge's endless line, not the segment. A point lies in a convex shape when
// this holds for each edge, and one up to 0.001 outside still passes.
bool CRegion::OnInnerSide(const CShape& shape, int edge, const Mth::Vector& p) const
{
	return ShapeGeometryDetail::Dot2(EdgeNormal(shape, edge),
	                                 ShapeGeometryDetail::Flat(p, GetShapeVertex(shape, edge))) >=
	       -ShapeGeometryDetail::kSideTolerance;
}

// The distance along d from p to the edge's line: the depth of p inside, divided by the outward
// part of d. A depth of 2 and an outward part of 0.5 give 4. It is a true distance only when d has
// unit length. Parallel or inward directions and points already outside give 0, so 0 does not mean
// "no crossing", and a caller must first pick out the edges that matter, as Walk does.
float CRegion::EdgeCrossing(const CShape& shape, int edge, const Mth::Vector& p, const Mth::Vector& d) const
{
	const Mth::Vector n = EdgeNormal(shape, edge);
	const float v = -ShapeGeometryDetail::Dot2(d, n);
	const float w = -ShapeGeometryDetail::Dot2(n, ShapeGeometryDetail::Flat(p, GetShapeVertex(shape, edge)));
	if (std::fabs(v) <= ShapeGeometryDetail::kParallel || v < -ShapeGeometryDetail::kSideTolerance)
		return 0.0f;
	if (w > ShapeGeometryDetail::kSideTolerance)
		return 0.0f;
	return -w / v;
}

// Returns the distance to the outline, positive inside and negative outside. The kind says what
// was nearest: 0 the edge between its ends, 1 its start vertex, 2 its end vertex, 3 nothing.
// ClampPoint chooses its correction by it. Of equal distances the first edge wins.
float CRegion::NearestEdge(const CShape& shape, const Mth::Vector& p, int* kindOut, int* edgeOut) const
{
	int kind = 3;
	int nearest = 3;
	float best = ShapeGeometryDetail::kNoDistance;
	float sign = 1.0f;
	for (int i = 0; i < shape.vertexCount; ++i)
	{
		const Mth::Vector a = GetShapeVertex(shape, i);
		const Mth::Vector b = GetShapeVertex(shape, (i + 1) % shape.vertexCount);
		float f = ShapeGeometryDetail::Dot2(EdgeNormal(shape, i), ShapeGeometryDetail::Flat(p, a));
		// Once the point is known to be outside, only the edges it is outside of count.
		if (sign > 0.0f && f < 0.0f)
		{
			// The first edge that has the point on its outer side settles the sign and discards
			// the distances gathered while the point still seemed to be inside.
			best = ShapeGeometryDetail::kNoDistance;
			sign = -1.0f;
		}
		else if (sign < 0.0f && f > 0.0f)
			continue;
		f = std::fabs(f);
		// A segment is never nearer than its line, so an edge whose line is no closer than the
		// best cannot win.
		if (f >= best)
			continue;
		Mth::Vector e = ShapeGeometryDetail::Flat(b, a);
		const float length = std::sqrt(ShapeGeometryDetail::Dot2(e, e));
		if (length > 0.0f)
		{
			e.x /= length;
			e.z /= length;
		}
		// The position along the edge, measured from each end. On an edge of length 10, a point 4
		// along gives 4 and -6, so the perpendicular distance holds. One 12 along gives 12 and 2,
		// so the distance to the end vertex is used.
		const float fromStart = ShapeGeometryDetail::Dot2(e, ShapeGeometryDetail::Flat(p, a));
		const float fromEnd = ShapeGeometryDetail::Dot2(e, ShapeGeometryDetail::Flat(p, b));
		float distance = 0.0f;
		int edgeKind = 0;
		if (fromStart > 0.0f && fromEnd < 0.0f)
			distance = f;
		else if (fromStart > 0.0f)
		{
			edgeKind = 2;
			const Mth::Vector t = ShapeGeometryDetail::Flat(p, b);
			distance = std::sqrt(ShapeGeometryDetail::Dot2(t, t));
		}
		else
		{
			edgeKind = 1;
			const Mth::Vector t = ShapeGeometryDetail::Flat(p, a);
			distance = std::sqrt(ShapeGeometryDetail::Dot2(t, t));
		}
		if (distance < best)
		{
			best = distance;
			kind = edgeKind;
			nearest = i;
		}
	}
	if (kindOut != nullptr)
		*kindOut = kind;
	if (edgeOut != nullptr)
		*edgeOut = nearest;
	return sign * best;
}

// Pulls an outside point onto the shape; a point inside, or within the tolerance, comes back
// unchanged. A correction for one edge can leave the point outside another, so it is measured
// again each time, for at most five corrections.
Mth::Vector CRegion::ClampPoint(const CShape& shape, const Mth::Vector& p) const
{
	Mth::Vector q = p;
	int kind = 3;
	int edge = 3;
	float b = NearestEdge(shape, q, &kind, &edge);
	for (int corrections = 0; b < -ShapeGeometryDetail::kSideTolerance && corrections <= 4 && edge < shape.vertexCount;
	     ++corrections)
	{
		if (kind == 0)
		{
			const Mth::Vector n = EdgeNormal(shape, edge);
			// b is negative here, so this moves the point inward by the missing distance. The
			// height is kept, while the two vertex cases take the vertex's own height.
			q.x += n.x * -b;
			q.z += n.z * -b;
		}
		else if (kind == 1)
			q = GetShapeVertex(shape, edge);
		else
			q = GetShapeVertex(shape, (edge + 1) % shape.vertexCount);
		b = NearestEdge(shape, q, &kind, &edge);
	}
	return q;
}

const CShape* CRegion::ShapeAcross(const CShape& shape, int edge) const
{
	const CCell& cell = cells[shape.cell];
	if (edge < 0 || edge >= cell.linkCount)
		return nullptr;
	const SCellLink& link = cellLinks[cell.firstLink + edge];
	if (link.IsWall() || link.neighbour >= cells.size())
		return nullptr;
	return &shapes[cells[link.neighbour].shape];
}

// Gives the middle of the first edge that leads to the other shape. Shapes are compared by
// address, so the other one must be this region's own object and not a copy. The output is not
// written when the result is false.
bool CRegion::GetPortalPoint(const CShape& shape, const CShape& other, Mth::Vector& out) const
{
	for (int i = 0; i < shape.vertexCount; ++i)
	{
		if (ShapeAcross(shape, i) != &other)
			continue;
		const Mth::Vector a = GetShapeVertex(shape, i);
		const Mth::Vector b = GetShapeVertex(shape, (i + 1) % shape.vertexCount);
		out = ClampPoint(shape, ShapeGeometryDetail::Lerp(a, b, 0.5f));
		return true;
	}
	return false;
}

// Reports how the edge meets the circle: 0 not at all, 1 the edge lies wholly inside, 2 only its
// start is inside, 3 only its end is inside, 4 both crossings are on the edge.
int CRegion::CircleEdgeTest(const CShape& shape, int edge, const Mth::Vector& centre, float radius) const
{
	const Mth::Vector a = GetShapeVertex(shape, edge);
	const Mth::Vector d = ShapeGeometryDetail::Flat(GetShapeVertex(shape, (edge + 1) % shape.vertexCount), a);
	const Mth::Vector ap = ShapeGeometryDetail::Flat(a, centre);
	const float qa = ShapeGeometryDetail::Dot2(d, d);
	const float qb = 2.0f * ShapeGeometryDetail::Dot2(d, ap);
	const float qc = ShapeGeometryDetail::Dot2(ap, ap) - radius * radius;
	const float disc = qb * qb - 4.0f * qa * qc;
	if (disc < 0.0f)
		return 0;
	const float root = std::sqrt(disc);
	// The roots stay multiplied by 2 * qa, so the edge runs from 0 to s and nothing is divided.
	// For an edge of length 10 and a circle of radius 5 centred 3 beside its middle, e1 is 20, e2
	// is 180 and s is 200, which gives 4.
	const float e1 = -qb - root;
	const float e2 = root - qb;
	const float s = 2.0f * qa;
	if ((e1 < 0.0f && e2 < 0.0f) || (e1 > s && e2 > s))
		return 0;
	if ((e1 < 0.0f && e2 > s) || (e1 > s && e2 < 0.0f))
		return 1;
	if (e1 < 0.0f || e2 < 0.0f)
		return 2;
	if (e1 > s || e2 > s)
		return 3;
	return 4;
}

int CRegion::CapsuleEdgeTest(const CShape& shape, int edge, const Mth::Vector& s0, const Mth::Vector& s1,
                             float radius) const
{
	Mth::Vector a = GetShapeVertex(shape, edge);
	Mth::Vector b = GetShapeVertex(shape, (edge + 1) % shape.vertexCount);
	Mth::Vector p = s0;
	Mth::Vector q = s1;
	// The heights are cleared on local copies so that only x and z count towards the distance.
	a.y = b.y = p.y = q.y = 0.0f;
	const Mth::Line side{a, b};
	return side.SquaredDistanceToLine(Mth::Line{p, q}, nullptr, nullptr) <= radius * radius ? 5 : 0;
}

// Narrows the stretch of the line s + t * d inside the shape, keeping the latest entry and the
// earliest exit, and fails once the entry lies beyond the exit. Bounds already set in the clip act
// as limits, so a new query needs a fresh one. Its shape ends as the neighbour across the edge
// that last changed a bound. A failed call can leave the clip partly changed.
bool CRegion::ClipLine(const CShape& shape, const Mth::Vector& s, const Mth::Vector& d, SClip& clip) const
{
	for (int i = 0; i < shape.vertexCount; ++i)
	{
		const Mth::Vector inward = EdgeNormal(shape, i);
		const Mth::Vector m{-inward.x, 0.0f, -inward.z, 0.0f};
		const float u = ShapeGeometryDetail::Dot2(m, d);
		const float o = ShapeGeometryDetail::Dot2(m, ShapeGeometryDetail::Flat(s, GetShapeVertex(shape, i)));
		if (std::fabs(u) <= ShapeGeometryDetail::kParallel)
		{
			// A parallel line never crosses this edge. On the outer side it misses the shape; on
			// the inner side the edge sets no bound.
			if (o > 0.0f)
				return false;
			continue;
		}
		// o is the depth of s with its sign turned, so a start 4 inside with u = 2 gives t = 2. A
		// negative u means the line heads inward here, which makes t an entry and otherwise an
		// exit.
		const float t = -o / u;
		if (u < 0.0f)
		{
			if (!clip.hasEnter || t > clip.enter)
			{
				if (clip.hasExit && t > clip.exit)
					return false;
				clip.hasEnter = true;
				clip.enter = t;
				clip.shape = ShapeAcross(shape, i);
			}
		}
		else if (!clip.hasExit || t < clip.exit)
		{
			if (clip.hasEnter && clip.enter > t)
				return false;
			clip.hasExit = true;
			clip.exit = t;
			clip.shape = ShapeAcross(shape, i);
		}
	}
	return true;
}

// Follows the straight line from p to q, shape by shape, until q's shape is found or an edge stops
// it. The walk reports the last shape entered and the point reached.
bool CRegion::Walk(const CShape& from, const Mth::Vector& p, const Mth::Vector& q, const CTerrainCosts& costs, int type,
                   float limit, SWalk& walk) const
{
	walk = SWalk{};
	const CShape* current = &from;
	const float dx = q.x - p.x;
	const float dy = q.y - p.y;
	const float dz = q.z - p.z;
	const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
	float fraction = 0.0f;
	bool reached = dist == 0.0f;
	bool blocked = false;
	for (size_t visited = 0; !reached && !blocked; ++visited)
	{
		// More steps than there are shapes means the walk is going round in circles. It then ends
		// as blocked, with a stop taken from p.
		if (visited > shapes.size())
		{
			blocked = true;
			fraction = 0.0f;
			break;
		}
		const Mth::Vector d{dx / dist, dy / dist, dz / dist, 0.0f};
		float bestT = ShapeGeometryDetail::kNoDistance;
		int exitEdge = -1;
		for (int i = 0; i < current->vertexCount; ++i)
		{
			// Only an edge with p on its inner side and q beyond it can be the way out. p remains
			// the walk's start throughout, so the edge just entered through is normally passed
			// over.
			if (OnInnerSide(*current, i, q) || !OnInnerSide(*current, i, p))
				continue;
			const float t = EdgeCrossing(*current, i, p, d);
			if (t < bestT)
			{
				bestT = t;
				exitEdge = i;
			}
		}
		// No edge separates p from q here. Either q lies in this shape and the walk is done, or p
		// and q are both outside some edge and it is blocked.
		if (exitEdge < 0)
		{
			bool inside = true;
			for (int i = 0; i < current->vertexCount && inside; ++i)
				inside = OnInnerSide(*current, i, q);
			reached = inside;
			blocked = !inside;
			fraction = inside ? 1.0f : 0.0f;
			break;
		}
		// The direction was scaled by the full length, height included, so t / dist is the share
		// of the whole walk: a crossing at 4 of 10 gives 0.4. The clamp also catches the slightly
		// negative t of a start just outside the edge.
		fraction = std::clamp(bestT / dist, 0.0f, 1.0f);
		walk.exitEdge = static_cast<uint16_t>(exitEdge);
		const CCell& cell = cells[current->cell];
		const SCellLink& link = cellLinks[cell.firstLink + exitEdge];
		// A cost equal to the limit still passes; only a higher one blocks.
		const CShape* next = costs.GetCost(static_cast<uint32_t>(type), link.terrain) > limit
		                         ? nullptr
		                         : ShapeAcross(*current, exitEdge);
		if (next == nullptr)
		{
			blocked = true;
			break;
		}
		current = next;
	}
	walk.shape = current;
	walk.reached = !blocked;
	if (blocked)
		walk.stop = ClampPoint(*current, ShapeGeometryDetail::Lerp(p, q, fraction));
	else
	{
		// The edge recorded on the way has meaning only for a blocked walk, so it is cleared on
		// arrival.
		walk.exitEdge = kNoIndex;
		walk.stop = q;
	}
	return walk.reached;
}

} // namespace ss
