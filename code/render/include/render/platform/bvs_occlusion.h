// Occluder selection and occlusion tests of the BVS.
//
// Occluder quads are type-1 nodes of the BVS (sBvsQuadNode). For each main view the cell-walk job (bvs_query.h)
// gathers the quads of the visible cells into a candidate list (a quad in a cell entirely inside the view, or one
// that QuadInView accepts), and SelectOccluders turns the largest of them on screen into occlusion volumes
// (sOccluder: the quad's own plane facing away from the eye and the four planes through the eye and its edges). The
// later sphere and box jobs of the view drop every object whose test volume lies wholly inside one of them
// (FindHidingOccluder, FindHidingOccluderBox) and credit the hiding quad with the object's weight
// (AddHiddenWeight). CBvsOcclusion is the job's IBvsOcclusion over these functions.
//
// A plane is a normal (x, y, z) and a distance (w); a point p is on its inside when normal . p - distance >= 0.
//
// Each quad node keeps the outcome of the last selection that saw it (state, occluder slot, metric) and its hidden
// counts; the debug drawing (bvs_debug.h) shows them. SelectOccluders writes at most min(maximum, room) occluders:
// an output area too small for the records the maximum asks for makes fewer occluders, never a write past it.
//
// Thread: main thread, inside the view's jobs. Nothing here allocates.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_query.h"

namespace Vyn
{

// Selection states of a quad node (sBvsNode::state).
enum BvsQuadState : uint8_t
{
	kBvsQuadCandidate = 0,      // being considered this frame (or not reached: past the occluder maximum)
	kBvsQuadTooSmall = 1,       // its screen metric is not above 1.0
	kBvsQuadInsideOccluder = 2, // wholly inside the occluder in the slot byte
	kBvsQuadOccluder = 4,       // made into the occluder in the slot byte
	kBvsQuadNearOccluder = 5,   // close to the occluder in the slot byte and partly inside it
};

inline constexpr uint32_t kBvsMaxRetainedCandidates = 120;
// A frame hidden count of this value: the debug drawing has shown the quad since it last hid something.
inline constexpr uint32_t kBvsNoFrameHidden = 0xFFFFFFFFu;

// One occlusion volume.
struct sOccluder
{
	Mth::Vector frontPlane;    // the quad's plane, normal pointing away from the eye
	Mth::Vector unusedPlane;   // kept for the record's layout; neither written nor read
	Mth::Vector sidePlanes[4]; // through the eye and edges 0-1, 1-2, 2-3, 3-0, normals into the occluded volume
	sBvsQuadNode* node = nullptr;

	sOccluder& operator=(const sOccluder& other) = default;
};

// The count of occluders made, stored four times, in front of the records.
struct sOccluderHeader
{
	uint32_t count[4] = {};
};

// Corner i of a quad node in world units (w = 1).
Mth::Vector QuadCorner(const sBvsQuadNode& quad, int corner);

// True when the quad's sphere (centre, extent) reaches into all six view planes and no view plane has all four
// corners strictly outside it.
bool QuadInView(const sBvsQuery& query, const Mth::Vector& centre, float extent, const sBvsQuadNode& quad);
// 100 x the area of the parallelogram spanned by the first three corners projected onto the plane one unit in
// front of the eye.
float QuadScreenMetric(const sBvsQuadNode& quad, const sBvsQuery& query);
// 1 when the point is inside the four side planes (and the front plane when `testFront`), else 0.
int PointInOccluder(const Mth::Vector& point, const sOccluder& occluder, bool testFront);
// True when all four corners of the quad are inside the occluder, front plane included.
bool QuadInOccluder(const sOccluder& occluder, const sBvsQuadNode& quad);
// The node of the first occluder whose front and side planes each have normal . centre - distance >= extent, or
// null.
sBvsQuadNode* FindHidingOccluder(std::span<const sOccluder> occluders, const Mth::Vector& centre, float extent);
// As FindHidingOccluder for a box: the extent per plane is the box's half size projected on the plane's normal.
sBvsQuadNode* FindHidingOccluderBox(std::span<const sOccluder> occluders, const Mth::Vector& centre,
                                    const Mth::Vector& halfSize);
// An occluder hid an object of this weight: both hidden counts of its quad grow by it.
void AddHiddenWeight(sBvsQuadNode& quad, uint32_t weight);
// The order of the retained candidates: 0 for the same node, 1 when b's metric is greater than a's, else -1.
int CompareMetric(const sBvsQuadNode* a, const sBvsQuadNode* b);
// True when the sphere (centre x, y, z, radius w) has normal . centre - distance >= radius for five planes in a
// row.
bool SphereInFivePlanes(const Mth::Vector& sphere, const Mth::Vector* planes);
// t = (distance - normal . a) / (normal . (b - a)); for 0 <= t <= 1 writes a + t (b - a) and answers true.
bool SegmentPlaneHit(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& plane, Mth::Vector& out);

// Picks the occluders among the candidates (see the contract above): every candidate up to the 120th retained one
// gets state 0 or 1, the retained ones are taken in descending metric while fewer than the maximum are made, each
// becomes an occluder (state 4) or is refused as inside (2) or near (5) an earlier one. Writes the header and the
// records and answers the number made. Candidates past the 120th retained one keep their state.
uint32_t SelectOccluders(std::span<sBvsQuadNode* const> candidates, const sBvsQuery& query, sOccluderHeader& header,
                         std::span<sOccluder> output, uint32_t maximum);

// The occluders as the query job reaches them. Records go into the area after a sOccluderHeader, 16-byte aligned.
class CBvsOcclusion final : public IBvsOcclusion
{
public:
	bool QuadInView(const sBvsQuery& query, const Mth::Vector& centre, float extent, const sBvsQuadNode& quad) override;
	// Also sets the query's occluder count; its occluder pointer is the sphere job's to set.
	uint32_t SelectOccluders(std::span<sBvsQuadNode* const> candidates, sBvsQuery& query, std::span<std::byte> area,
	                         uint32_t maximum) override;
	sBvsQuadNode* FindHidingOccluder(const sBvsQuery& query, const Mth::Vector& centre, float extent) override;
	sBvsQuadNode* FindHidingBox(const sBvsQuery& query, const Mth::Vector& centre,
	                            const Mth::Vector& halfSize) override;
};

} // namespace Vyn
