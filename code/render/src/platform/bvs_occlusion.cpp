/*
 * Picks the quads that act as occluders for a view and answers whether spheres, boxes or quads lie
 * hidden behind them. SelectOccluders measures how large the candidates look from the eye, sorts
 * the larger ones first and turns those not covered by an earlier pick into a front plane plus
 * four side planes through the eye. The hiding tests walk the finished records and report the
 * first whose five planes wholly contain the volume. The class methods wrap this for callers
 * holding raw memory and a query record, so selection must run before a hiding test can find
 * anything.
 */
#include "render/platform/bvs_occlusion.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace Vyn
{
namespace BvsOcclusionDetail
{
namespace
{

constexpr float kMinimumMetric = 1.0f;
constexpr float kMetricScale = 100.0f;
constexpr float kNearOccluderFraction = 0.2f;

// Planes hold a normal in xyz and, in w, the dot product of that normal with a point on the plane.
// The result is positive on the side the normal points to, and is a true distance only when the
// normal has unit length.
float PlaneDistance(const Mth::Vector& plane, const Mth::Vector& point)
{
	return plane.x * point.x + plane.y * point.y + plane.z * point.z - plane.w;
}

Mth::Vector Unit(Mth::Vector v)
{
	// Points carry 1 in w and planes an offset, so w is cleared to keep it out of the direction.
	v.w = 0.0f;
	v.Normalize();
	return v;
}

// The plane through the eye and the edge (start, end), its normal turned toward `inside` (a point of the occluded
// volume). A degenerate edge gives a zero normal, which every point passes.
Mth::Vector SidePlane(const Mth::Vector& eye, const Mth::Vector& start, const Mth::Vector& end,
                      const Mth::Vector& inside)
{
	Mth::Vector normal = Unit(Mth::CrossProduct(start - eye, end - eye));
	// The cross product's sign depends on the order of the corners, so the normal is flipped where
	// needed to make positive mean inside.
	if (Mth::DotProduct(normal, inside - eye) < 0.0f)
		normal = -normal;
	normal.w = Mth::DotProduct(normal, eye);
	return normal;
}

void BuildOccluder(sOccluder& occluder, sBvsQuadNode& quad, const Mth::Vector& eye)
{
	Mth::Vector corners[4];
	Mth::Vector centre;
	for (int i = 0; i < 4; ++i)
	{
		corners[i] = QuadCorner(quad, i);
		centre += corners[i];
	}
	centre *= 0.25f;

	// Three corners define the front plane; the fourth is taken to lie in it. With the eye at the
	// origin and a quad at z = 10, the plane becomes normal (0, 0, 1) with w = 10, so a point at z
	// = 15 is 5 behind it.
	Mth::Vector front = Unit(Mth::CrossProduct(corners[1] - corners[0], corners[2] - corners[0]));
	// Away from the eye: the eye lies on the outside of the front plane.
	if (Mth::DotProduct(front, corners[0] - eye) < 0.0f)
		front = -front;
	front.w = Mth::DotProduct(front, corners[0]);
	occluder.frontPlane = front;

	// A point just behind the quad's centre is inside every side plane.
	const Mth::Vector inside = centre + (centre - eye);
	// The mask wraps the last edge from corner 3 back to corner 0.
	for (int edge = 0; edge < 4; ++edge)
		occluder.sidePlanes[edge] = SidePlane(eye, corners[edge], corners[(edge + 1) & 3], inside);
	occluder.node = &quad;
}

// Leaves the front plane out, so a point slightly in front of the occluder but within its outline
// still counts.
bool InsideSidePlanes(const Mth::Vector& point, const sOccluder& occluder)
{
	return PointInOccluder(point, occluder, false) != 0;
}

} // namespace
} // namespace BvsOcclusionDetail

Mth::Vector QuadCorner(const sBvsQuadNode& quad, int corner)
{
	const int16_t* point = quad.points[corner];
	return {BvsFromFixed(point[0]), BvsFromFixed(point[1]), BvsFromFixed(point[2]), 1.0f};
}

bool QuadInView(const sBvsQuery& query, const Mth::Vector& centre, float extent, const sBvsQuadNode& quad)
{
	using BvsOcclusionDetail::PlaneDistance;
	// The bounding sphere goes first because it can reject a quad with one distance per plane.
	for (int plane = 0; plane < 6; ++plane)
	{
		if (PlaneDistance(query.viewPlanes[plane], centre) < -extent)
			return false;
	}
	// The sphere is loose around a long thin quad, so the corners are tried as well. The quad is
	// rejected only if one single plane has all four outside; a quad beyond the view but split
	// between two planes still passes, which costs work but loses nothing visible.
	for (int plane = 0; plane < 6; ++plane)
	{
		bool allOutside = true;
		for (int corner = 0; corner < 4 && allOutside; ++corner)
			allOutside = PlaneDistance(query.viewPlanes[plane], QuadCorner(quad, corner)) < 0.0f;
		if (allOutside)
			return false;
	}
	return true;
}

// Projects three corners to unit depth along the line from the eye to the quad's centre and
// returns 100 times the area of the parallelogram they span. A 10 by 10 quad seen face on at
// distance 50 shrinks to 0.2 by 0.2 and scores 4; at distance 200 it scores 0.25, below
// kMinimumMetric.
float QuadScreenMetric(const sBvsQuadNode& quad, const sBvsQuery& query)
{
	using BvsOcclusionDetail::Unit;
	const Mth::Vector& eye = query.eye;
	Mth::Vector average;
	for (int i = 0; i < 4; ++i)
		average += QuadCorner(quad, i);
	average *= 0.25f;
	const Mth::Vector along = Unit(average - eye);
	const Mth::Vector across = Unit(query.farCorners[2] - query.farCorners[1]);
	const Mth::Vector up = Mth::CrossProduct(along, across);

	Mth::Vector projected[3];
	for (int i = 0; i < 3; ++i)
	{
		const Mth::Vector offset = QuadCorner(quad, i) - eye;
		float depth = Mth::DotProduct(along, offset);
		// A corner level with or behind the eye would divide by zero or flip its projection, so
		// its depth is replaced by 1.
		if (depth <= 0.0f)
			depth = 1.0f;
		projected[i] =
		    eye + up * (Mth::DotProduct(up, offset) / depth) + across * (Mth::DotProduct(across, offset) / depth);
	}
	const Mth::Vector area = Mth::CrossProduct(projected[0] - projected[1], projected[2] - projected[1]);
	return BvsOcclusionDetail::kMetricScale * area.Length();
}

int PointInOccluder(const Mth::Vector& point, const sOccluder& occluder, bool testFront)
{
	using BvsOcclusionDetail::PlaneDistance;
	if (testFront && PlaneDistance(occluder.frontPlane, point) < 0.0f)
		return 0;
	for (const Mth::Vector& plane : occluder.sidePlanes)
	{
		if (PlaneDistance(plane, point) < 0.0f)
			return 0;
	}
	return 1;
}

bool QuadInOccluder(const sOccluder& occluder, const sBvsQuadNode& quad)
{
	// The occluded volume is an intersection of half-spaces and so convex: with the four corners
	// inside, the rest of the quad is too.
	for (int corner = 0; corner < 4; ++corner)
	{
		if (PointInOccluder(QuadCorner(quad, corner), occluder, true) == 0)
			return false;
	}
	return true;
}

// A sphere is hidden only if it clears the five planes by its full radius. The first match wins,
// and since SelectOccluders writes records by falling metric, the occluder that looked largest
// gets the credit.
sBvsQuadNode* FindHidingOccluder(std::span<const sOccluder> occluders, const Mth::Vector& centre, float extent)
{
	using BvsOcclusionDetail::PlaneDistance;
	const auto sphereInside = [&](const Mth::Vector& plane) { return PlaneDistance(plane, centre) >= extent; };
	for (const sOccluder& occluder : occluders)
	{
		if (sphereInside(occluder.frontPlane) &&
		    std::all_of(std::begin(occluder.sidePlanes), std::end(occluder.sidePlanes), sphereInside))
			return occluder.node;
	}
	return nullptr;
}

sBvsQuadNode* FindHidingOccluderBox(std::span<const sOccluder> occluders, const Mth::Vector& centre,
                                    const Mth::Vector& halfSize)
{
	const auto boxInside = [&](const Mth::Vector& plane)
	{
		// The box's reach along the normal. Half sizes (1, 2, 3) against normal (0, 0.6, 0.8) give
		// 1.2 + 2.4 = 3.6.
		const float projected =
		    std::fabs(plane.x * halfSize.x) + std::fabs(plane.y * halfSize.y) + std::fabs(plane.z * halfSize.z);
		return BvsOcclusionDetail::PlaneDistance(plane, centre) >= projected;
	};
	for (const sOccluder& occluder : occluders)
	{
		if (boxInside(occluder.frontPlane) &&
		    std::all_of(std::begin(occluder.sidePlanes), std::end(occluder.sidePlanes), boxInside))
			return occluder.node;
	}
	return nullptr;
}

void AddHiddenWeight(sBvsQuadNode& quad, uint32_t weight)
{
	quad.hiddenCount += weight;
	quad.frameHiddenCount += weight;
}

// Distinct quads with equal metrics compare as -1 in both directions, so this is not a consistent
// ordering for a general sort. The insertion sort in SelectOccluders moves entries only on a
// positive result, which keeps ties in place.
int CompareMetric(const sBvsQuadNode* a, const sBvsQuadNode* b)
{
	if (a == b)
		return 0;
	return b->metric > a->metric ? 1 : -1;
}

bool SphereInFivePlanes(const Mth::Vector& sphere, const Mth::Vector* planes)
{
	for (int plane = 0; plane < 5; ++plane)
	{
		if (BvsOcclusionDetail::PlaneDistance(planes[plane], sphere) < sphere.w)
			return false;
	}
	return true;
}

bool SegmentPlaneHit(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& plane, Mth::Vector& out)
{
	const Mth::Vector delta = b - a;
	const float denominator = Mth::DotProduct(plane, delta);
	// For a plane at z = 5 and a segment from z = 0 to z = 20, t is 5 / 20 = 0.25. On a miss, out
	// is left untouched.
	const float t = (plane.w - Mth::DotProduct(plane, a)) / denominator;
	// A segment parallel to the plane gives an infinite or undefined t, which fails the range test.
	if (!(t >= 0.0f && t <= 1.0f))
		return false;
	out = a + delta * t;
	return true;
}

uint32_t SelectOccluders(std::span<sBvsQuadNode* const> candidates, const sBvsQuery& query, sOccluderHeader& header,
                         std::span<sOccluder> output, uint32_t maximum)
{
	using namespace BvsOcclusionDetail;
	sBvsQuadNode* retained[kBvsMaxRetainedCandidates];
	uint32_t retainedCount = 0;
	for (sBvsQuadNode* candidate : candidates)
	{
		// A null entry ends the list early. The limit counts retained quads, not examined ones,
		// and protects the fixed array; quads after the break keep their former state and metric.
		if (candidate == nullptr || retainedCount == kBvsMaxRetainedCandidates)
			break;
		candidate->state = kBvsQuadCandidate;
		const float metric = QuadScreenMetric(*candidate, query);
		if (metric > kMinimumMetric)
		{
			candidate->metric = metric;
			retained[retainedCount++] = candidate;
		}
		else
		{
			candidate->state = kBvsQuadTooSmall;
		}
	}
	// Descending metric; equal metrics keep their list order. An insertion sort over the few retained candidates:
	// stable like std::stable_sort without the buffer that one takes from the heap, since the frame's build half
	// allocates nothing.
	for (uint32_t i = 1; i < retainedCount; ++i)
	{
		// Metrics 3, 5, 5 become 5, 5, 3: the 3 shifts right twice, and the second 5 stops behind
		// the first.
		sBvsQuadNode* moving = retained[i];
		uint32_t at = i;
		for (; at > 0 && CompareMetric(retained[at - 1], moving) > 0; --at)
			retained[at] = retained[at - 1];
		retained[at] = moving;
	}

	const uint32_t limit = std::min<uint32_t>(maximum, static_cast<uint32_t>(output.size()));
	uint32_t made = 0;
	for (uint32_t i = 0; i < retainedCount && made < limit; ++i)
	{
		sBvsQuadNode& candidate = *retained[i];
		const Mth::Vector sphere = CBvs::GetNodeSphere(&candidate);
		bool skipped = false;
		for (uint32_t j = 0; j < made && !skipped; ++j)
		{
			const sOccluder& occluder = output[j];
			// Larger quads were placed first, so one that lies wholly behind an earlier pick could
			// hide nothing that pick does not.
			if (QuadInOccluder(occluder, candidate))
			{
				candidate.state = kBvsQuadInsideOccluder;
				candidate.occluderSlot = static_cast<uint8_t>(j);
				skipped = true;
				continue;
			}
			const Mth::Vector other = CBvs::GetNodeSphere(occluder.node);
			Mth::Vector between = sphere - other;
			between.w = 0.0f;
			// Also skips a near duplicate: its centre lies closer to the occluder's than a fifth
			// of its own radius, for example under 10 units for a radius of 50, and its centre and
			// at least one corner fall within the side planes.
			if (kNearOccluderFraction * sphere.w <= between.Length() || !InsideSidePlanes(sphere, occluder))
				continue;
			bool cornerInside = false;
			for (int corner = 0; corner < 4 && !cornerInside; ++corner)
				cornerInside = InsideSidePlanes(QuadCorner(candidate, corner), occluder);
			if (cornerInside)
			{
				candidate.state = kBvsQuadNearOccluder;
				candidate.occluderSlot = static_cast<uint8_t>(j);
				skipped = true;
			}
		}
		if (skipped)
			continue;
		candidate.state = kBvsQuadOccluder;
		candidate.occluderSlot = static_cast<uint8_t>(made);
		// The marker value must give way to 0 before hidden weights are added to this counter; a
		// count already begun is kept.
		if (candidate.frameHiddenCount == kBvsNoFrameHidden)
			candidate.frameHiddenCount = 0;
		BuildOccluder(output[made], candidate, query.eye);
		++made;
	}
	for (uint32_t& word : header.count)
		word = made;
	return made;
}

bool CBvsOcclusion::QuadInView(const sBvsQuery& query, const Mth::Vector& centre, float extent,
                               const sBvsQuadNode& quad)
{
	return Vyn::QuadInView(query, centre, extent, quad);
}

uint32_t CBvsOcclusion::SelectOccluders(std::span<sBvsQuadNode* const> candidates, sBvsQuery& query,
                                        std::span<std::byte> area, uint32_t maximum)
{
	// Cleared first, so that a return for lack of room leaves no stale count. The query's
	// occluders pointer is not set here; the caller does that.
	query.occluderCount = 0;
	if (area.size() < sizeof(sOccluderHeader))
		return 0;
	auto* header = new (area.data()) sOccluderHeader{};
	// The records start at the first 16-byte boundary after the header.
	void* records = area.data() + sizeof(sOccluderHeader);
	size_t room = area.size() - sizeof(sOccluderHeader);
	// std::align moves records forward and shrinks room to match, or returns null when not even
	// one record fits.
	if (std::align(alignof(sOccluder), sizeof(sOccluder), records, room) == nullptr)
		return 0;
	const size_t capacity = room / sizeof(sOccluder);
	auto* first = static_cast<sOccluder*>(records);
	// Records are constructed up to the smaller of capacity and maximum, the same bound the
	// selection keeps when it writes them.
	for (size_t i = 0; i < capacity && i < maximum; ++i)
		new (first + i) sOccluder{};
	const uint32_t made =
	    Vyn::SelectOccluders(candidates, query, *header, std::span<sOccluder>(first, capacity), maximum);
	query.occluderCount = made;
	return made;
}

sBvsQuadNode* CBvsOcclusion::FindHidingOccluder(const sBvsQuery& query, const Mth::Vector& centre, float extent)
{
	if (query.occluders == nullptr)
		return nullptr;
	return Vyn::FindHidingOccluder({query.occluders, query.occluderCount}, centre, extent);
}

sBvsQuadNode* CBvsOcclusion::FindHidingBox(const sBvsQuery& query, const Mth::Vector& centre,
                                           const Mth::Vector& halfSize)
{
	if (query.occluders == nullptr)
		return nullptr;
	return FindHidingOccluderBox({query.occluders, query.occluderCount}, centre, halfSize);
}

} // namespace Vyn
