/*
 * Finds what each view of a frame can see by running jobs over the BVS, then turns their output
 * into linked lists of objects. RunContextQueries builds one query per render context and hands
 * them to RunFrameQueries, which first queries every view and then converts every result. For each
 * query, the frustum is flattened to an outline on the ground, its planes are stored in the query,
 * and the jobs run on a copy of the trees. Queries, scratch, output and list entries come from the
 * frame's memory, and a refused allocation is counted in the stats while the remaining views carry
 * on. The skinned list is shared by all views of a run, and frame stamps on the nodes keep out
 * duplicates.
 */
#include "render/platform/bvs_frame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/assert.h"
#include "render/core/frame_services.h"
#include "render/core/node_list.h"
#include "render/core/viewport_lists.h"
#include "render/platform/bvs_debug.h"

namespace Vyn
{
namespace BvsFrameDetail
{
namespace
{

// The frustum's twelve edges as corner pairs (0-3 near, 4-7 far).
constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Entries of a main view's output: the sphere job's lists, then each box job's pointer list.
constexpr uint32_t kMainOutputEntries = kBvsMainEntries + 2 * kBvsBoxEntries;
constexpr uint32_t kMainOutputBytes =
    static_cast<uint32_t>(sizeof(sBvsResultHeader) + kMainOutputEntries * sizeof(sBvsResultEntry));
constexpr uint32_t kSubOutputBytes =
    static_cast<uint32_t>(sizeof(sBvsResultHeader) + kBvsSubEntries * sizeof(sBvsResultEntry));

// The length test avoids a division by zero, so collinear points in PlaneFacing give a zero
// normal.
Mth::Vector UnitOrZero(const Mth::Vector& v)
{
	const float length = std::sqrt(Mth::DotProduct(v, v));
	return length > 0.0f ? Mth::Vector(v.x / length, v.y / length, v.z / length, 0.0f) : Mth::Vector();
}

// The plane through a, b and c (normal, d in w) turned so that `inside` is on its non-negative side.
Mth::Vector PlaneFacing(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c, const Mth::Vector& inside)
{
	Mth::Vector normal = UnitOrZero(Mth::CrossProduct(b - a, c - a));
	// For a plane at x = 5 with normal (1, 0, 0) and an inside point at x = 0, the difference is 0
	// - 5 = -5, so the normal turns to (-1, 0, 0). The winding order of the three points therefore
	// does not matter.
	if (Mth::DotProduct(normal, inside) - Mth::DotProduct(normal, a) < 0.0f)
		normal = Mth::Vector(-normal.x, -normal.y, -normal.z, 0.0f);
	// Taken after the turn so that the sign of d matches the final normal. The signed distance of
	// a point p is then dot(normal, p) - w.
	normal.w = Mth::DotProduct(normal, a);
	return normal;
}

// Moves `moved` along the segment towards `other` to the height `height`, when that point lies on the segment.
void CutAtHeight(Mth::Vector& moved, const Mth::Vector& other, float height)
{
	// A level segment has no single crossing point and would divide by zero.
	const float span = other.y - moved.y;
	if (span == 0.0f)
		return;
	// With moved.y = -30, other.y = 10 and height = -10, t is 20 / 40 = 0.5 and the corner moves
	// halfway. If both ends are past the height, t falls outside 0 to 1 and the corner stays where
	// it is.
	const float t = (height - moved.y) / span;
	if (t < 0.0f || t > 1.0f)
		return;
	moved = moved + (other - moved) * t;
	// Pins the height exactly, because rounding in the interpolation could leave the corner
	// slightly past the limit.
	moved.y = height;
}

// Cuts the four side edges where a corner lies below `height` (`below`) or above it; answers whether one did.
bool CutSideEdges(Mth::Vector (&corners)[8], float height, bool below)
{
	const auto past = [&](const Mth::Vector& corner) { return below ? corner.y < height : corner.y > height; };
	bool any = false;
	for (int i = 0; i < 4; ++i)
	{
		Mth::Vector& nearCorner = corners[i];
		Mth::Vector& farCorner = corners[i + 4];
		if (past(farCorner))
		{
			// Set even when CutAtHeight leaves the corner in place, so true means that a corner
			// lay past the height, not that one was moved.
			any = true;
			CutAtHeight(farCorner, nearCorner, height);
		}
		if (past(nearCorner))
		{
			any = true;
			CutAtHeight(nearCorner, farCorner, height);
		}
	}
	return any;
}

} // namespace
} // namespace BvsFrameDetail

void* CNodeListFrameMemory::Alloc(uint32_t bytes)
{
	// The main buffer hands out blocks without an alignment promise: ask for room to align.
	void* block = m_lists.AllocNode(bytes + 15);
	if (block == nullptr)
		return nullptr;
	const auto address = reinterpret_cast<uintptr_t>(block);
	// Rounds up to the next multiple of 16: a block at 0x1004 gives 0x1013, masked to 0x1010. The
	// 15 extra bytes cover the largest possible shift. The result may differ from the block's own
	// address, so it must not be used to hand the block back.
	return reinterpret_cast<void*>((address + 15) & ~static_cast<uintptr_t>(15));
}

// Corners 0-3 must be the near face and 4-7 the far face, in matching order. The centre of all
// eight serves as the inside point, so all six planes face inwards: near, far, then the four
// sides.
void FillViewQuery(sBvsQuery& query, std::span<const Mth::Vector, 8> corners, const Mth::Vector& eye,
                   uint32_t visibilityMask, uint32_t flags, uint32_t viewportKind)
{
	query = sBvsQuery();
	Mth::Vector centre;
	for (int i = 0; i < 4; ++i)
	{
		query.nearCorners[i] = corners[i];
		query.farCorners[i] = corners[i + 4];
	}
	for (const Mth::Vector& corner : corners)
		centre += corner;
	centre *= 0.125f;
	const auto& c = corners;
	query.viewPlanes[0] = BvsFrameDetail::PlaneFacing(c[0], c[1], c[2], centre);
	query.viewPlanes[1] = BvsFrameDetail::PlaneFacing(c[4], c[5], c[6], centre);
	// Each side plane takes two neighbouring near corners and the far corner behind the first; the
	// last side wraps round to corners 3, 0 and 7.
	for (int i = 0; i < 4; ++i)
		query.viewPlanes[2 + i] = BvsFrameDetail::PlaneFacing(c[i], c[(i + 1) % 4], c[i + 4], centre);
	query.eye = eye;
	query.visibilityMask = visibilityMask;
	query.flags = flags;
	query.viewportKind = viewportKind;
}

void FillContextQuery(sBvsQuery& query, const SRenderContext& context)
{
	// The context's visibilityMask goes into the query's flags, while the query's own visibility
	// mask has every bit set.
	FillViewQuery(query, std::span<const Mth::Vector, 8>(context.frustum.corners), context.frustum.cameraPosition,
	              0xFFFFFFFFu, context.visibilityMask, context.kind);
}

CBvsFrameQueries::CBvsFrameQueries(const SBvsFrameServices& services, float boxSizeFactor)
    : m_services(services), m_boxSizeFactor(boxSizeFactor)
{
	m_jobServices.occlusion = &m_services.occlusion;
}

void CBvsFrameQueries::ResetSkinnedList()
{
	// The head is a sentinel that holds no object. With the tail pointing at it, the first Append
	// needs no special case.
	m_skinnedHead.next = nullptr;
	m_skinnedTail = &m_skinnedHead;
}

// Both arrays end with a null pointer, and either array may itself be null.
void CBvsFrameQueries::RunFrameQueries(sBvsQuery* const* mainViews, sBvsQuery* const* subViews, uint32_t frameCounter)
{
	m_frameCounter = frameCounter;
	// The debug flags are read again only when the frame counter changes, whereas the two switches
	// below are read on every call.
	if (frameCounter != m_lastFrameSeen)
	{
		m_lastFrameSeen = frameCounter;
		m_debugFlags = static_cast<uint32_t>(m_services.globals.GetInteger(kBvsDebugFlagsKey));
		m_services.globals.GetInteger(kBvsDebugOtherKey);
	}
	m_modeSwitch = m_services.globals.GetInteger(kBvsModeSwitchKey) != 0;
	m_switchWord = static_cast<uint32_t>(m_services.globals.GetInteger(kBvsJobSwitchKey));
	if (m_services.debugDraw != nullptr)
		m_services.debugDraw->ClearTextOffset();
	ResetSkinnedList();
	m_stats = SBvsFrameStats();
	QueryViews(mainViews, subViews);
	ResultsToListsAll(mainViews, subViews);

	// Summed last because both passes add to the per-view stats: QueryView counts refused buffers
	// and ResultsToLists counts refused list entries.
	for (sBvsQuery* const* views : {mainViews, subViews})
	{
		for (; views != nullptr && *views != nullptr; ++views)
		{
			const sBvsQueryStats& stats = (*views)->stats;
			++m_stats.views;
			m_stats.cellEntriesDropped += stats.cellEntriesDropped;
			m_stats.candidatesDropped += stats.candidatesDropped;
			for (uint32_t dropped : stats.objectsDropped)
				m_stats.objectsDropped += dropped;
			m_stats.listEntriesRefused += stats.listEntriesRefused;
			m_stats.buffersRefused += stats.buffersRefused;
		}
	}
}

// The returned span holds only the queries that were made, packed together. Contexts A, null, C
// give two queries, for A and C, so an index into the span need not match an index into contexts.
std::span<sBvsQuery* const> CBvsFrameQueries::RunContextQueries(std::span<const SRenderContext* const> contexts,
                                                                uint32_t frameCounter)
{
	const auto count = static_cast<uint32_t>(contexts.size());
	// The null-ended list of queries, then the context of each query, in one block of the frame's memory.
	void* block = m_services.memory.Alloc((count + 1) * sizeof(sBvsQuery*) + count * sizeof(const SRenderContext*));
	if (block == nullptr)
	{
		m_stats = SBvsFrameStats();
		m_stats.buffersRefused = count;
		return {};
	}
	auto* views = static_cast<sBvsQuery**>(block);
	// For three contexts the block holds four query pointers, the last for the closing null,
	// followed by three context pointers.
	auto* queried = static_cast<const SRenderContext**>(static_cast<void*>(views + count + 1));
	uint32_t made = 0;
	uint32_t refused = 0;
	for (const SRenderContext* context : contexts)
	{
		if (context != nullptr)
		{
			// Cleared before the query record is requested, so a context whose record is refused
			// does not keep pointers from an earlier run.
			context->sceneGeoms = nullptr;
			context->sceneGeomsCulled = false;
			context->renderInstances = nullptr;
		}
		void* record = context != nullptr ? m_services.memory.Alloc(sizeof(sBvsQuery)) : nullptr;
		if (record == nullptr)
		{
			// A null context counts as refused too.
			++refused;
			continue;
		}
		auto* query = new (record) sBvsQuery();
		FillContextQuery(*query, *context);
		ZUB_ASSERT(made < count);
		queried[made] = context;
		views[made++] = query;
	}
	views[made] = nullptr;
	RunFrameQueries(views, nullptr, frameCounter);
	// Each context culls its scene geometry by what its query found, unless the query lost some of it.
	for (uint32_t i = 0; i < made; ++i)
	{
		const sBvsQuery& query = *views[i];
		// Handed over even when entries were lost, unlike the scene geometry below.
		if (query.result != nullptr)
			queried[i]->renderInstances = query.lists[kBvsRenderInstance].next;
		// An incomplete list would cull geometry that is visible. The context then keeps
		// sceneGeomsCulled false, which differs from true with a null list, meaning that nothing
		// was found.
		if (query.result == nullptr || query.stats.listEntriesRefused != 0 ||
		    query.stats.objectsDropped[kBvsSceneGeom] != 0)
			continue;
		queried[i]->sceneGeoms = query.lists[kBvsSceneGeom].next;
		queried[i]->sceneGeomsCulled = true;
	}
	// Added only now because RunFrameQueries starts m_stats afresh.
	m_stats.buffersRefused += refused;
	return {views, made};
}

void CBvsFrameQueries::QueryViews(sBvsQuery* const* mainViews, sBvsQuery* const* subViews)
{
	for (sBvsQuery* const* views : {subViews, mainViews})
		for (; views != nullptr && *views != nullptr; ++views)
			QueryView(**views);
}

void CBvsFrameQueries::ResultsToListsAll(sBvsQuery* const* mainViews, sBvsQuery* const* subViews)
{
	for (sBvsQuery* const* views : {mainViews, subViews})
		for (; views != nullptr && *views != nullptr; ++views)
			ResultsToLists(**views);
}

void CBvsFrameQueries::QueryView(sBvsQuery& query)
{
	// Reset first, since the job functions below already count refused buffers here.
	query.stats = sBvsQueryStats();
	BuildCellPlanes(query);
	const bool subView = query.viewportKind == kBvsViewSub1 || query.viewportKind == kBvsViewSub2;
	query.result = subView ? RunSubViewportJob(query) : RunMainViewJobs(query);
	query.secondResult = nullptr;
}

// Reduces the frustum to vertical planes around its ground outline. An edge belongs to the outline
// when all eight flattened corners lie on one side of the vertical plane through it.
void CBvsFrameQueries::BuildCellPlanes(sBvsQuery& query)
{
	Mth::Vector corners[8];
	for (int i = 0; i < 4; ++i)
	{
		corners[i] = query.nearCorners[i];
		corners[i + 4] = query.farCorners[i];
	}
	// The upper cut is tried only when no corner lies below the lower limit. Both must come before
	// the flattening, which discards the heights.
	if (!BvsFrameDetail::CutSideEdges(corners, kBvsOutlineLowest, true))
		BvsFrameDetail::CutSideEdges(corners, kBvsOutlineHighest, false);

	Mth::Vector centre;
	for (Mth::Vector& corner : corners)
	{
		corner.y = 0.0f;
		corner.w = -1.0f;
		centre += corner;
	}
	centre *= 0.125f;

	Mth::Vector outline[8];
	bool inOutline[8] = {};
	uint32_t outlineCount = 0;
	query.cellPlaneCount = 0;
	for (const auto& edge : BvsFrameDetail::kEdges)
	{
		const Mth::Vector& a = corners[edge[0]];
		const Mth::Vector& b = corners[edge[1]];
		// Any point straight above b makes the plane vertical, as a and b both lie at y = 0.
		const Mth::Vector above(b.x, b.y + 20.0f, b.z, b.w);
		const Mth::Vector plane = BvsFrameDetail::PlaneFacing(a, b, above, centre);
		bool allBelow = true;
		bool allAbove = true;
		for (const Mth::Vector& corner : corners)
		{
			const float distance = Mth::DotProduct(plane, corner) - plane.w;
			// The tolerance keeps rounding from rejecting an edge whose own end points lie on the
			// plane.
			allBelow = allBelow && distance <= 0.001f;
			allAbove = allAbove && distance >= -0.001f;
		}
		// An edge shrunk to a point has a zero normal and passes as well. A box-shaped frustum
		// looking straight down keeps all twelve edges: eight on the square and four shrunk sides.
		if (!allBelow && !allAbove)
			continue;
		query.cellPlanes[query.cellPlaneCount++] = plane;
		for (int end : edge)
		{
			// Neighbouring edges share corners, so each corner is entered once and eight slots are
			// enough.
			if (!inOutline[end])
			{
				inOutline[end] = true;
				outline[outlineCount++] = corners[end];
			}
		}
	}
	query.viewSphere = FitCircle(std::span<const Mth::Vector>(outline, outlineCount));
}

// Starts from the two extreme points along the wider axis as a diameter, then grows once over all
// points. The circle encloses them but need not be the smallest. The result holds the centre in x
// and z and the radius in w.
Mth::Vector CBvsFrameQueries::FitCircle(std::span<const Mth::Vector> points)
{
	if (points.empty())
		return Mth::Vector();
	float minX = points[0].x, maxX = points[0].x, minZ = points[0].z, maxZ = points[0].z;
	for (const Mth::Vector& p : points)
	{
		minX = std::min(minX, p.x);
		maxX = std::max(maxX, p.x);
		minZ = std::min(minZ, p.z);
		maxZ = std::max(maxZ, p.z);
	}
	const bool alongZ = !(maxX - minX > maxZ - minZ);
	size_t low = 0, high = 0;
	for (size_t i = 0; i < points.size(); ++i)
	{
		const float value = alongZ ? points[i].z : points[i].x;
		if (value <= (alongZ ? points[low].z : points[low].x))
			low = i;
		if (value >= (alongZ ? points[high].z : points[high].x))
			high = i;
	}
	float cx = (points[low].x + points[high].x) * 0.5f;
	float cz = (points[low].z + points[high].z) * 0.5f;
	const float dx = points[high].x - points[low].x;
	const float dz = points[high].z - points[low].z;
	float radius = std::sqrt(dx * dx + dz * dz) * 0.5f;
	for (const Mth::Vector& p : points)
	{
		const float px = p.x - cx;
		const float pz = p.z - cz;
		const float squared = px * px + pz * pz;
		if (squared <= radius * radius)
			continue;
		const float distance = std::sqrt(squared);
		// The new circle spans the old one and the point, so points already covered stay covered.
		// With centre (5, 0), radius 5 and the point (5, 8), the distance is 8, the radius becomes
		// 6.5 and the centre moves 1.5 towards the point.
		const float grown = (distance + radius) * 0.5f;
		// The distance exceeds a radius of at least zero here, so the division is well defined.
		const float move = (distance - grown) / distance;
		cx += px * move;
		cz += pz * move;
		radius = grown;
	}
	return Mth::Vector(cx, 0.0f, cz, radius);
}

// Null means either that there are no trees or that memory was refused; the callers count both as
// a refused buffer.
sBvsTree* CBvsFrameQueries::CopyTrees()
{
	const std::span<const sBvsTree> trees = std::as_const(m_services.bvs).GetTrees();
	if (trees.empty())
		return nullptr;
	void* copy = m_services.memory.Alloc(static_cast<uint32_t>(trees.size_bytes()));
	if (copy == nullptr)
		return nullptr;
	auto* records = static_cast<sBvsTree*>(copy);
	std::uninitialized_copy(trees.begin(), trees.end(), records);
	return records;
}

void CBvsFrameQueries::InitJob(jqJob& job, sBvsQuery& query, sBvsTree* trees)
{
	std::memset(&job, 0, sizeof(job));
	jqJob::Init(job);
	job.descriptor = &kJobQBVS;
	job.params[kBvsParamFrame] = m_frameCounter;
	// The size comes from the live trees, so their number must not change between CopyTrees and
	// this call.
	job.buffers[kBvsBufferTrees].Set(1, static_cast<uint32_t>(m_services.bvs.GetTrees().size() * sizeof(sBvsTree)),
	                                 trees);
	job.buffers[kBvsBufferQuery].Set(1, sizeof(sBvsQuery), &query);
	job.buffers[kBvsBufferJob].Set(1, sizeof(sBvsJobServices), &m_jobServices);
}

sBvsResultHeader* CBvsFrameQueries::RunSubViewportJob(sBvsQuery& query)
{
	void* scratch = m_services.memory.Alloc(kBvsScratchBytes);
	void* output = m_services.memory.Alloc(BvsFrameDetail::kSubOutputBytes);
	sBvsTree* trees = CopyTrees();
	// Counts one refusal however many of the three are missing, and the null result later gives
	// the view empty lists.
	if (scratch == nullptr || output == nullptr || trees == nullptr)
	{
		++query.stats.buffersRefused;
		return nullptr;
	}
	jqJob job;
	InitJob(job, query, trees);
	job.params[kBvsParamMode] = kBvsModeSubView;
	job.buffers[kBvsBufferScratch].Set(4, kBvsScratchBytes, scratch);
	const std::span<sBvsSphereNode> spheres = m_services.bvs.GetSpherePool();
	job.buffers[kBvsBufferNodes].Set(2, static_cast<uint32_t>(spheres.size_bytes()), spheres.data());
	job.buffers[kBvsBufferOutput].Set(2, BvsFrameDetail::kSubOutputBytes, output);
	RunQueryJob(job);
	return static_cast<sBvsResultHeader*>(output);
}

// Sets up four jobs over one scratch block and one output block. The output holds the header,
// kBvsMainEntries entries for the sphere job, then kBvsBoxEntries for each of the two box jobs.
sBvsResultHeader* CBvsFrameQueries::RunMainViewJobs(sBvsQuery& query)
{
	void* scratch = m_services.memory.Alloc(kBvsScratchBytes);
	void* output = m_services.memory.Alloc(BvsFrameDetail::kMainOutputBytes);
	sBvsTree* trees = CopyTrees();
	if (scratch == nullptr || output == nullptr || trees == nullptr)
	{
		++query.stats.buffersRefused;
		return nullptr;
	}
	auto* header = static_cast<sBvsResultHeader*>(output);
	auto* entries = reinterpret_cast<sBvsResultEntry*>(header + 1);
	const uint32_t modeBit = m_modeSwitch ? kBvsModeSwitchBit : 0;

	jqJob cells;
	InitJob(cells, query, trees);
	cells.params[kBvsParamMode] = kBvsModeCells;
	cells.params[kBvsParamSwitch] = m_switchWord;
	cells.params[kBvsParamOccluderOffset] = kBvsOccluderOffset;
	cells.params[kBvsParamLimit] = kBvsMaxOccluders;
	cells.buffers[kBvsBufferScratch].Set(4, kBvsScratchBytes, scratch);
	const std::span<sBvsQuadNode> quads = m_services.bvs.GetQuadPool();
	cells.buffers[kBvsBufferNodes].Set(2, static_cast<uint32_t>(quads.size_bytes()), quads.data());

	// Copying carries over the trees, the query and the switch parameters, so a change to the
	// cells job also reaches the later jobs unless they override it.
	jqJob spheres = cells;
	spheres.params[kBvsParamMode] = kBvsModeSpheres | modeBit;
	spheres.params[kBvsParamLimit] = 0;
	spheres.buffers[kBvsBufferScratch].Set(1, kBvsScratchBytes, scratch);
	const std::span<sBvsSphereNode> spherePool = m_services.bvs.GetSpherePool();
	spheres.buffers[kBvsBufferNodes].Set(2, static_cast<uint32_t>(spherePool.size_bytes()), spherePool.data());
	// The size stops at the end of the sphere job's own entries, because the box lists follow
	// directly.
	spheres.buffers[kBvsBufferOutput].Set(
	    2, static_cast<uint32_t>(sizeof(sBvsResultHeader) + kBvsMainEntries * sizeof(sBvsResultEntry)), output);

	jqJob boxes = spheres;
	boxes.params[kBvsParamMode] = kBvsModeBoxes | modeBit;
	// Passes the float's bits, not its value: 0.5 travels as 0x3F000000, where a numeric
	// conversion would give 0.
	boxes.params[kBvsParamLimit] = std::bit_cast<uint32_t>(m_boxSizeFactor);
	boxes.params[kBvsParamSecond] = 0;
	const std::span<sBvsBoxNode> boxPool = m_services.bvs.GetBoxPool();
	boxes.buffers[kBvsBufferNodes].Set(2, static_cast<uint32_t>(boxPool.size_bytes()), boxPool.data());
	constexpr uint32_t kBoxBytes = kBvsBoxEntries * sizeof(sBvsResultEntry);
	boxes.buffers[kBvsBufferOutput].Set(2, kBoxBytes, entries + kBvsMainEntries);
	jqJob secondBoxes = boxes;
	secondBoxes.params[kBvsParamSecond] = 1;
	secondBoxes.buffers[kBvsBufferOutput].Set(2, kBoxBytes, entries + kBvsMainEntries + kBvsBoxEntries);

	RunQueryJob(cells);
	RunQueryJob(spheres);
	RunQueryJob(boxes);
	RunQueryJob(secondBoxes);

	// The sphere job's output buffer covers this header, so these fields are written after the
	// jobs have been run. The count of 2 is the number of box lists, not of objects.
	header->entries = entries;
	header->offsets[kBvsSceneGeom] = kBvsMainEntries;
	header->counts[kBvsSceneGeom] = 2;
	return header;
}

bool CBvsFrameQueries::Append(sBvsListEntry*& tail, void* object, sBvsQuery& query)
{
	void* block = m_services.memory.Alloc(sizeof(sBvsListEntry));
	// On refusal neither the tail nor the list is touched, so the list stays usable.
	if (block == nullptr)
	{
		++query.stats.listEntriesRefused;
		return false;
	}
	auto* entry = new (block) sBvsListEntry{object, nullptr};
	tail->next = entry;
	tail = entry;
	return true;
}

// Each list head is a sentinel whose first object is at next. Without a result, every list stays
// empty.
void CBvsFrameQueries::ResultsToLists(sBvsQuery& query)
{
	for (sBvsListEntry& head : query.lists)
		head = sBvsListEntry();
	sBvsResultHeader* result = query.result;
	if (result == nullptr)
	{
		query.resultHeader = sBvsResultHeader();
		return;
	}
	const bool subView = query.viewportKind == kBvsViewSub1 || query.viewportKind == kBvsViewSub2;
	// A sub view runs no box jobs, so its zero count skips the scene geometry below.
	result->offsets[kBvsSceneGeom] = subView ? 0 : kBvsMainEntries;
	result->counts[kBvsSceneGeom] = subView ? 0 : 2;
	result->entries = reinterpret_cast<sBvsResultEntry*>(result + 1);

	// Appends the objects of a list up to its null, never past `capacity` entries, in one block of entries.
	const auto appendList = [&](sBvsListEntry*& tail, const sBvsResultEntry* list, uint32_t capacity)
	{
		uint32_t count = 0;
		while (count < capacity && list[count].object != nullptr)
			++count;
		if (count == 0)
			return true;
		void* block = m_services.memory.Alloc(count * static_cast<uint32_t>(sizeof(sBvsListEntry)));
		// The whole list shares one block, so a refusal loses all of its entries, and all of them
		// are counted.
		if (block == nullptr)
		{
			query.stats.listEntriesRefused += count;
			return false;
		}
		auto* entries = static_cast<sBvsListEntry*>(block);
		for (uint32_t i = 0; i < count; ++i)
		{
			tail->next = new (entries + i) sBvsListEntry{list[i].object, nullptr};
			tail = tail->next;
		}
		return true;
	};
	for (uint8_t type : {kBvsRenderInstance, kBvsSceneGeom, kBvsParticleSystem, kBvsSplineParticleSystem})
	{
		sBvsListEntry* tail = &query.lists[type];
		if (type == kBvsSceneGeom)
		{
			if (result->counts[kBvsSceneGeom] != 0)
			{
				const sBvsResultEntry* first = result->entries + result->offsets[kBvsSceneGeom];
				// The second list starts at a fixed distance, however short the first one is. If
				// the first is refused, the tail has not moved and the second is still linked
				// correctly.
				appendList(tail, first, kBvsBoxEntries);
				appendList(tail, first + kBvsBoxEntries, kBvsBoxEntries);
			}
		}
		else if (result->counts[type] != 0)
		{
			appendList(tail, result->entries + result->offsets[type], result->counts[type]);
		}
		tail->next = nullptr;
	}

	if (result->counts[kBvsFlaggedList] != 0)
	{
		const sBvsResultEntry* flagged = result->entries + result->offsets[kBvsFlaggedList];
		for (uint32_t i = 0; i < result->counts[kBvsFlaggedList] && flagged[i].index != -1; ++i)
		{
			sBvsSphereNode* node = m_services.bvs.GetSphereNode(static_cast<uint16_t>(flagged[i].index));
			// The same node can be flagged by several views, and the stamp lets it in once per
			// frame counter value. Insert sets the stamp to -1 for new nodes.
			if (node == nullptr || node->frameStamp == static_cast<int32_t>(m_frameCounter))
				continue;
			if (!Append(m_skinnedTail, node->object, query))
				break;
			// Stamped only after Append succeeded, so a node refused here can still be added by a
			// later view.
			node->frameStamp = static_cast<int32_t>(m_frameCounter);
		}
		m_skinnedTail->next = nullptr;
	}
	// Copied last so that the query's header includes the offsets, counts and entries pointer set
	// above; the entries themselves stay in the output block.
	query.resultHeader = *result;
}

} // namespace Vyn
