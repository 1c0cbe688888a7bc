/*
 * Runs the visibility query as a job, in one of four modes chosen by a job parameter. The cell
 * mode walks the quad trees, leaves a list of visible cells in the scratch buffer and may place
 * occluder records after it. The sphere and box modes read both and write the objects that survive
 * the type, visibility, view and occluder tests, so they must run after the cell mode with the
 * same scratch buffer and occluder offset. The sub-view mode does its own walk and filtering in
 * one go, without occluders. Entries that find no room are counted in the query's statistics
 * instead of being written.
 */
#include "render/platform/bvs_query.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "render/platform/bvs_occlusion.h"

namespace Vyn
{
namespace BvsQueryDetail
{
namespace
{

// A job's node buffer: nodes by their 16-bit index; null for kBvsNone or an index past the buffer.
template <typename Node> struct SNodePool
{
	// A null base gives a count of 0, so At answers null for any index. A partial node at the end
	// of the buffer is not counted.
	SNodePool(void* base, uint32_t bytes)
	    : nodes(static_cast<Node*>(base)), count(base == nullptr ? 0 : static_cast<uint32_t>(bytes / sizeof(Node)))
	{
	}
	Node* At(uint16_t index) const { return index < count ? nodes + index : nullptr; }
	// Valid only for a node that came from this pool, as it subtracts pointers.
	int32_t IndexOf(const Node* node) const { return static_cast<int32_t>(node - nodes); }

	Node* nodes;
	uint32_t count;
};

// The walk's state: the copied trees (their stack links make the stack), the cell list being written and its
// bound.
struct STraversal
{
	const sBvsQuery& query;
	std::span<sBvsTree> trees;
	sBvsCellEntry* out = nullptr;
	uint32_t capacity = 0; // entries, the terminator not included
	uint32_t written = 0;
	uint32_t dropped = 0;
	uint16_t top = kBvsNone;
};

// The stack needs no memory of its own, as each tree links to the one below it. A tree has a
// single link, so it must not be pushed again while still on the stack: that would overwrite its
// link and lose or loop the entries beneath. Links to trees outside the span are ignored.
void PushTree(STraversal& walk, uint16_t tree, bool inside)
{
	if (tree >= walk.trees.size())
		return;
	walk.trees[tree].stackLink = walk.top;
	walk.trees[tree].inside = inside ? 1 : 0;
	walk.top = tree;
}

uint16_t PopTree(STraversal& walk)
{
	const uint16_t tree = walk.top;
	if (tree != kBvsNone)
	{
		walk.top = walk.trees[tree].stackLink;
		walk.trees[tree].stackLink = kBvsNone;
	}
	return tree;
}

void AppendCell(STraversal& walk, const sBvsCell& cell, uint16_t code)
{
	// The walk goes on after the list is full, so that the dropped count covers the whole walk.
	if (walk.written >= walk.capacity)
	{
		++walk.dropped;
		return;
	}
	walk.out[walk.written++] = {cell.sphereList, cell.boxList, cell.quadList, code};
}

// Visits a cell and its descendants depth first, listing a parent before its children. Three
// children are handled by recursion and the fourth by looping with a new index, which saves a
// stack frame along the last branch.
void VisitCell(STraversal& walk, const sBvsTree& tree, uint16_t index, bool inside)
{
	for (;;)
	{
		if (index >= tree.cellCount)
			return;
		const sBvsCell& cell = tree.cells[index];
		uint16_t code = kBvsCodeAncestorInside;
		if (!inside)
		{
			// Height is passed as 0, so cells are tested by their position in x and z and their
			// radius. A code below 4 drops the cell together with everything beneath it.
			code = CellTest(walk.query, BvsFromFixed(cell.x), 0.0f, BvsFromFixed(cell.z), BvsFromFixed(cell.radius));
			if (code < 4)
				return;
		}
		// Once a cell lies wholly inside the view, its descendants in this tree skip CellTest and
		// take the ancestor code.
		inside = (code & kBvsCodeInsideBit) != 0;
		if (cell.ownObjects != 0)
			AppendCell(walk, cell, code);
		if (cell.child == kBvsNone || cell.objectsBelow == 0)
			return;
		// With the link bit set, the other bits are a tree number and not a cell index. That tree
		// is only pushed here; TraverseCells visits it once the current walk returns.
		if ((cell.child & kBvsChildTreeLink) != 0)
		{
			PushTree(walk, static_cast<uint16_t>(cell.child & ~kBvsChildTreeLink), inside);
			return;
		}
		for (uint16_t i = 0; i < 3; ++i)
			VisitCell(walk, tree, static_cast<uint16_t>(cell.child + i), inside);
		// The four children are stored next to each other, so the last one is at child + 3.
		index = static_cast<uint16_t>(cell.child + 3);
	}
}

// The view planes as a job tests them: copied out of the query record (the job's writes cannot alias them),
// with their normals' absolute values for the box test. A node with the root-cell flag skips the far plane.
struct SViewPlanes
{
	explicit SViewPlanes(const sBvsQuery& query)
	{
		for (int i = 0; i < 6; ++i)
		{
			planes[i] = query.viewPlanes[i];
			absolute[i] = Mth::Vector(std::fabs(planes[i].x), std::fabs(planes[i].y), std::fabs(planes[i].z), 0.0f);
		}
	}

	bool HasSphere(const Mth::Vector& centre, float extent, bool skipFar) const
	{
		for (int plane = 0; plane < 6; ++plane)
		{
			if (plane == 1 && skipFar)
				continue;
			// A sphere that touches or crosses a plane passes: with its centre 3 outside and an
			// extent of 5 it is kept, with its centre 6 outside it is not.
			if (Mth::DotProduct(planes[plane], centre) - planes[plane].w < -extent)
				return false;
		}
		return true;
	}

	// Per plane the box's half size projected on the normal is its extent.
	bool HasBox(const Mth::Vector& centre, const Mth::Vector& half, bool skipFar) const
	{
		for (int plane = 0; plane < 6; ++plane)
		{
			if (plane == 1 && skipFar)
				continue;
			// The absolute normal makes the sum the farthest reach of the box towards the plane.
			// Half sizes (4, 1, 1) reach 4 along x but only 1 along y, tighter than one radius for
			// both.
			if (Mth::DotProduct(planes[plane], centre) - planes[plane].w < -Mth::DotProduct(absolute[plane], half))
				return false;
		}
		return true;
	}

	Mth::Vector planes[6];
	Mth::Vector absolute[6];
};

// One result list being written: at most capacity - 1 entries, then the terminator; what does not fit is counted.
struct SListWriter
{
	sBvsResultEntry* base = nullptr;
	uint32_t capacity = 0; // terminator included
	uint32_t count = 0;
	uint32_t* dropped = nullptr;

	// Keeps the last slot free for the terminator. With a capacity of 4, three entries fit, the
	// next is counted as dropped, and EndObjects writes slot 3 and returns 4. With a capacity of 0
	// nothing is written at all. The dropped pointer must be set before anything is added.
	void AddObject(void* object)
	{
		if (count + 1 >= capacity)
		{
			++*dropped;
			return;
		}
		base[count++].object = object;
	}
	void AddIndex(int32_t index)
	{
		if (count + 1 >= capacity)
		{
			++*dropped;
			return;
		}
		base[count++].index = index;
	}
	// The terminator; answers the count with it (0 when the list has no room at all).
	uint32_t EndObjects()
	{
		if (capacity == 0)
			return 0;
		base[count].object = nullptr;
		return count + 1;
	}
	uint32_t EndIndices()
	{
		if (capacity == 0)
			return 0;
		// Index 0 is a valid node, so index lists end in -1 where object lists end in null.
		base[count].index = -1;
		return count + 1;
	}
};

// The output of modes 8 and 2: a header, then the entries.
struct SResultArea
{
	sBvsResultHeader* header = nullptr;
	sBvsResultEntry* entries = nullptr;
	uint32_t entryCount = 0;

	SListWriter List(uint32_t offset, uint32_t capacity, uint32_t* dropped) const
	{
		// Cuts a list down to what the buffer really holds. With 100 entries, a list of 50 at
		// offset 80 gets 20; one that starts past the end gets capacity 0 and counts its entries
		// as dropped.
		const uint32_t room = offset < entryCount ? entryCount - offset : 0;
		return {entries + std::min(offset, entryCount), std::min(capacity, room), 0, dropped};
	}
};

bool MakeResultArea(const jqBufferEntry& buffer, SResultArea& area)
{
	if (buffer.address == nullptr || buffer.GetSize() < sizeof(sBvsResultHeader))
		return false;
	// The entries follow directly after the header, which also stores a pointer to them for the
	// reader.
	area.header = new (buffer.address) sBvsResultHeader();
	area.entries = reinterpret_cast<sBvsResultEntry*>(area.header + 1);
	area.entryCount = static_cast<uint32_t>((buffer.GetSize() - sizeof(sBvsResultHeader)) / sizeof(sBvsResultEntry));
	area.header->entries = area.entries;
	return true;
}

// The cell list a walk left in the scratch area (modes 2 and 1 read it up to its terminator, never past the area
// below the occluders).
std::span<sBvsCellEntry> CellArea(const jqJob& job, uint32_t limitBytes)
{
	const jqBufferEntry& scratch = job.buffers[kBvsBufferScratch];
	if (scratch.address == nullptr)
		return {};
	const uint32_t bytes = std::min(scratch.GetSize(), limitBytes);
	return {static_cast<sBvsCellEntry*>(scratch.address), bytes / sizeof(sBvsCellEntry)};
}

// The occluder area in the scratch area, when it fits there.
std::span<std::byte> OccluderArea(const jqJob& job)
{
	const jqBufferEntry& scratch = job.buffers[kBvsBufferScratch];
	const uint32_t offset = job.params[kBvsParamOccluderOffset];
	// The sum is made in 64 bits because a large offset could wrap in 32 and pass the size check.
	if (scratch.address == nullptr || offset % alignof(sOccluder) != 0 ||
	    static_cast<uint64_t>(offset) + kBvsOccluderHeaderBytes > scratch.GetSize())
		return {};
	return {static_cast<std::byte*>(scratch.address) + offset, scratch.GetSize() - offset};
}

uint32_t MaxOccludersIn(std::span<std::byte> area)
{
	// The size is unsigned, so an area smaller than the header must be caught before the
	// subtraction.
	return area.size() < kBvsOccluderHeaderBytes
	           ? 0
	           : static_cast<uint32_t>((area.size() - kBvsOccluderHeaderBytes) / sizeof(sOccluder));
}

// Modes 2 and 1: the query takes the occluders mode 4 left, when the query enables them.
void TakeOccluders(const jqJob& job, sBvsQuery& query, IBvsOcclusion* occlusion)
{
	// Cleared first, so that an early return means nothing gets hidden, whatever an earlier mode
	// left in the query.
	query.occluderCount = 0;
	query.occluders = nullptr;
	const std::span<std::byte> area = OccluderArea(job);
	if ((query.flags & kBvsQueryOccluders) == 0 || occlusion == nullptr || area.empty())
		return;
	const auto* header = reinterpret_cast<const sOccluderHeader*>(area.data());
	// The stored count is limited to the records the area can hold, so the hiding tests do not
	// read past it.
	query.occluderCount = std::min(header->count[0], MaxOccludersIn(area));
	query.occluders = reinterpret_cast<const sOccluder*>(area.data() + kBvsOccluderHeaderBytes);
}

// An occluder hid an object: its quad's hidden counts grow by the object's weight.
void AddHidden(sBvsQuadNode& quad, uint32_t weight)
{
	quad.hiddenCount += weight;
	quad.frameHiddenCount += weight;
}

// A render instance counts once per mesh, other nodes count as 1. The cast requires that the
// object of a render instance node really is an IBvsInstance.
uint32_t HiddenWeight(const sBvsNode& node)
{
	if (node.type == kBvsRenderInstance && node.object != nullptr)
		return static_cast<const IBvsInstance*>(node.object)->GetMeshCount();
	return 1;
}

// The low five bits of the query flags admit types 0 to 4; type 3, for instance, needs bit value
// 8. The range check keeps higher types from matching flag bits that have other uses.
bool TypeAdmitted(const sBvsQuery& query, uint8_t type) { return type < 5 && (query.flags & (1u << type)) != 0; }

bool IsSubView(const sBvsQuery& query)
{
	return query.viewportKind == kBvsViewSub1 || query.viewportKind == kBvsViewSub2;
}

void RunSubViewMode(jqJob& job, sBvsQuery& query, std::span<sBvsTree> trees)
{
	const jqBufferEntry& scratch = job.buffers[kBvsBufferScratch];
	if (scratch.address == nullptr)
		return;
	// No occluders are stored in this mode, so the whole scratch buffer can take cells.
	const std::span<sBvsCellEntry> cells{static_cast<sBvsCellEntry*>(scratch.address),
	                                     scratch.GetSize() / sizeof(sBvsCellEntry)};
	const uint32_t cellCount = TraverseCells(query, trees, cells, query.stats.cellEntriesDropped);

	SResultArea area;
	if (!MakeResultArea(job.buffers[kBvsBufferOutput], area))
		return;
	SListWriter objects =
	    area.List(kBvsSubListOffsets[0], kBvsSubListOffsets[kBvsFlaggedList], &query.stats.objectsDropped[0]);
	SListWriter flagged =
	    area.List(kBvsSubListOffsets[kBvsFlaggedList], kBvsSubEntries - kBvsSubListOffsets[kBvsFlaggedList],
	              &query.stats.objectsDropped[kBvsFlaggedList]);

	const SNodePool<sBvsSphereNode> pool(job.buffers[kBvsBufferNodes].address, job.buffers[kBvsBufferNodes].GetSize());
	const SViewPlanes view(query);
	for (uint32_t c = 0; c < cellCount; ++c)
	{
		const sBvsCellEntry& entry = cells[c];
		const bool inside = (entry.code & kBvsCodeInsideBit) != 0;
		for (sBvsSphereNode* node = pool.At(entry.sphereList); node != nullptr; node = pool.At(node->next))
		{
			if (!TypeAdmitted(query, node->type) || (node->flags & kBvsFlagSecondaryViews) == 0)
				continue;
			// In a cell wholly inside the view, neither the visibility mask nor the planes are
			// tested per node.
			if (!inside)
			{
				Mth::Vector centre;
				float extent = 0.0f;
				GetTestVolume(node, centre, extent);
				if ((node->value & query.visibilityMask) == 0 ||
				    !view.HasSphere(centre, extent, (node->flags & kBvsFlagRootCell) != 0))
					continue;
			}
			// A flagged node goes into both lists: its index here and its object below.
			if ((node->flags & kBvsFlagReportFlagged) != 0)
				flagged.AddIndex(pool.IndexOf(node));
			objects.AddObject(node->object);
		}
	}
	area.header->offsets[0] = kBvsSubListOffsets[0];
	area.header->offsets[kBvsFlaggedList] = kBvsSubListOffsets[kBvsFlaggedList];
	// The counts include the terminator, so an empty list that has room reports 1.
	area.header->counts[0] = objects.EndObjects();
	area.header->counts[kBvsFlaggedList] = flagged.EndIndices();
}

void RunCellMode(jqJob& job, sBvsQuery& query, std::span<sBvsTree> trees, IBvsOcclusion* occlusion)
{
	const std::span<std::byte> area = OccluderArea(job);
	// A fresh header is laid down before anything can return early, so the later modes do not pick
	// up a count from a previous run.
	if (!area.empty())
		new (area.data()) sOccluderHeader();
	const uint32_t offset = job.params[kBvsParamOccluderOffset];
	// The cell list may only grow up to the occluder offset; otherwise the walk would overwrite
	// the header just made.
	const std::span<sBvsCellEntry> cells = CellArea(job, offset);
	const uint32_t cellCount = TraverseCells(query, trees, cells, query.stats.cellEntriesDropped);

	query.occluderCount = 0;
	query.occluders = nullptr;
	if ((query.flags & kBvsQueryOccluders) == 0 || occlusion == nullptr || area.empty())
		return;

	const jqBufferEntry& nodes = job.buffers[kBvsBufferNodes];
	const uint32_t quadOffset = job.params[kBvsParamSecond];
	// Quad nodes share the node buffer and begin at quadOffset. Checking it here keeps the
	// unsigned subtraction below from wrapping.
	if (nodes.address == nullptr || quadOffset > nodes.GetSize())
		return;
	const SNodePool<sBvsQuadNode> pool(static_cast<std::byte*>(nodes.address) + quadOffset,
	                                   nodes.GetSize() - quadOffset);

	sBvsQuadNode* candidates[kBvsCandidateLimit];
	uint32_t candidateCount = 0;
	for (uint32_t c = 0; c < cellCount; ++c)
	{
		const sBvsCellEntry& entry = cells[c];
		for (sBvsQuadNode* quad = pool.At(entry.quadList); quad != nullptr; quad = pool.At(quad->next))
		{
			Mth::Vector centre;
			float extent = 0.0f;
			GetTestVolume(quad, centre, extent);
			// Quads in a cell wholly inside the view need no test of their own.
			if ((entry.code & kBvsCodeInsideBit) == 0 && !occlusion->QuadInView(query, centre, extent, *quad))
				continue;
			if (candidateCount == kBvsCandidateLimit)
			{
				// The loop continues instead of stopping, so the statistic counts all the quads
				// that did not fit.
				++query.stats.candidatesDropped;
				continue;
			}
			candidates[candidateCount++] = quad;
		}
	}
	if (candidateCount == 0)
		return;
	const uint32_t maximum = std::min(job.params[kBvsParamLimit], MaxOccludersIn(area));
	// The result comes from an interface, so it is limited again before being published as a
	// record count.
	const uint32_t made = std::min(
	    occlusion->SelectOccluders(std::span<sBvsQuadNode* const>(candidates, candidateCount), query, area, maximum),
	    maximum);
	auto* header = reinterpret_cast<sOccluderHeader*>(area.data());
	// Written after the selection so that the header matches the limited count, which the sphere
	// and box modes read.
	std::fill(std::begin(header->count), std::end(header->count), made);
	query.occluderCount = made;
	query.occluders = made != 0 ? reinterpret_cast<const sOccluder*>(area.data() + kBvsOccluderHeaderBytes) : nullptr;
}

void RunSphereMode(jqJob& job, sBvsQuery& query, IBvsOcclusion* occlusion)
{
	TakeOccluders(job, query, occlusion);
	const std::span<sBvsCellEntry> cells = CellArea(job, job.params[kBvsParamOccluderOffset]);

	SResultArea area;
	if (!MakeResultArea(job.buffers[kBvsBufferOutput], area))
		return;
	SListWriter lists[kBvsResultListCount];
	// Lists 1 and 2 are not opened and keep a null dropped pointer, so a node of type 1 or 2 must
	// not reach AddObject. List 0 takes the room up to the start of list 3.
	for (int list : {0, 3, 4, 5})
	{
		const uint32_t end = list == 0 ? kBvsMainListOffsets[3] : kBvsMainListOffsets[list + 1];
		lists[list] =
		    area.List(kBvsMainListOffsets[list], end - kBvsMainListOffsets[list], &query.stats.objectsDropped[list]);
	}

	const SNodePool<sBvsSphereNode> pool(job.buffers[kBvsBufferNodes].address, job.buffers[kBvsBufferNodes].GetSize());
	const bool subView = IsSubView(query);
	const SViewPlanes view(query);
	for (const sBvsCellEntry& entry : cells)
	{
		if (entry.code == kBvsCodeEnd)
			break;
		const bool inside = (entry.code & kBvsCodeInsideBit) != 0;
		for (sBvsSphereNode* node = pool.At(entry.sphereList); node != nullptr; node = pool.At(node->next))
		{
			if (!TypeAdmitted(query, node->type) || node->type == kBvsOccluderQuad || node->type == kBvsSceneGeom)
				continue;
			if (subView && (node->flags & kBvsFlagSecondaryViews) == 0)
				continue;
			const Mth::Vector centre(BvsFromFixed(node->x), BvsFromFixed(node->y), BvsFromFixed(node->z), -1.0f);
			const float extent = BvsFromFixed(node->radius);
			if (!inside && ((node->value & query.visibilityMask) == 0 ||
			                !view.HasSphere(centre, extent, (node->flags & kBvsFlagRootCell) != 0)))
				continue;
			// A nonzero count implies that occlusion is not null, since TakeOccluders leaves the
			// count at 0 without it. A hidden node is reported in no list and only adds its weight
			// to the quad that hid it.
			if (query.occluderCount != 0)
			{
				if (sBvsQuadNode* hider = occlusion->FindHidingOccluder(query, centre, extent))
				{
					AddHidden(*hider, HiddenWeight(*node));
					continue;
				}
			}
			if ((node->flags & kBvsFlagReportFlagged) != 0)
				lists[kBvsFlaggedList].AddIndex(pool.IndexOf(node));
			// The node type doubles as the list number.
			lists[node->type].AddObject(node->object);
		}
	}
	// The flagged list is closed separately because it holds indices and needs the other
	// terminator.
	for (int list : {0, 3, 4})
	{
		area.header->offsets[list] = kBvsMainListOffsets[list];
		area.header->counts[list] = lists[list].EndObjects();
	}
	area.header->offsets[kBvsFlaggedList] = kBvsMainListOffsets[kBvsFlaggedList];
	area.header->counts[kBvsFlaggedList] = lists[kBvsFlaggedList].EndIndices();
	area.header->offsets[kBvsEndList] = kBvsMainListOffsets[kBvsEndList];
}

void RunBoxMode(jqJob& job, sBvsQuery& query, IBvsOcclusion* occlusion)
{
	TakeOccluders(job, query, occlusion);
	const std::span<sBvsCellEntry> cells = CellArea(job, job.params[kBvsParamOccluderOffset]);

	const jqBufferEntry& output = job.buffers[kBvsBufferOutput];
	if (output.address == nullptr)
		return;
	// This mode writes no header: entries start at the beginning of the output, and the reader has
	// only the null terminator to find the end.
	SListWriter list{static_cast<sBvsResultEntry*>(output.address),
	                 static_cast<uint32_t>(output.GetSize() / sizeof(sBvsResultEntry)), 0,
	                 &query.stats.objectsDropped[kBvsSceneGeom]};

	// The limit parameter carries the bits of a float here, while the cell mode reads the same
	// slot as a maximum occluder count.
	const float sizeFactor = std::bit_cast<float>(job.params[kBvsParamLimit]);
	// Lets two jobs split the work by taking alternate nodes of each box list. For A, B, C, D, E
	// one job handles A, C, E and the one with the value 1 handles B, D. The next helper accepts
	// null, so stepping twice past the end of an odd list works.
	const bool second = job.params[kBvsParamSecond] == 1;
	const SNodePool<sBvsBoxNode> pool(job.buffers[kBvsBufferNodes].address, job.buffers[kBvsBufferNodes].GetSize());
	const auto next = [&](const sBvsBoxNode* node) { return node == nullptr ? nullptr : pool.At(node->next); };
	const SViewPlanes view(query);
	for (const sBvsCellEntry& entry : cells)
	{
		if (entry.code == kBvsCodeEnd)
			break;
		const bool inside = (entry.code & kBvsCodeInsideBit) != 0;
		sBvsBoxNode* node = pool.At(entry.boxList);
		if (second)
			node = next(node);
		for (; node != nullptr; node = next(next(node)))
		{
			const Mth::Vector half(BvsFromFixed(node->sizeX) * 0.5f, BvsFromFixed(node->sizeY) * 0.5f,
			                       BvsFromFixed(node->sizeZ) * 0.5f, 0.0f);
			const Mth::Vector centre(BvsFromFixed(node->minX) + half.x, BvsFromFixed(node->minY) + half.y,
			                         BvsFromFixed(node->minZ) + half.z, -1.0f);
			// The size cull: a box small for its distance is dropped (a factor of 0 keeps every box).
			if (sizeFactor != 0.0f)
			{
				// Both sides are squared, which avoids roots. Half sizes (3, 4, 0) give 25; with a
				// factor of 0.01, a box 40 away gives 16 and stays, one 60 away gives 36 and is
				// dropped. This applies even in cells wholly inside the view.
				const Mth::Vector toEye = centre - query.eye;
				if (sizeFactor * Mth::DotProduct(toEye, toEye) > Mth::DotProduct(half, half))
					continue;
			}
			if (!inside && ((node->value & query.visibilityMask) == 0 ||
			                !view.HasBox(centre, half, (node->flags & kBvsFlagRootCell) != 0)))
				continue;
			if (query.occluderCount != 0)
			{
				if (sBvsQuadNode* hider = occlusion->FindHidingBox(query, centre, half))
				{
					AddHidden(*hider, 1);
					continue;
				}
			}
			list.AddObject(node->object);
		}
	}
	list.EndObjects();
}

} // namespace
} // namespace BvsQueryDetail

const jqJobDescriptor kJobQBVS{&JobQBVS, "JobQBVS_module"};

void RunQueryJob(const jqJob& job) { jqManager::SubmitJob(job); }

uint16_t CellTest(const sBvsQuery& query, float x, float y, float z, float radius)
{
	const Mth::Vector& view = query.viewSphere;
	const float reach = view.w + radius;
	const float dx = view.x - x;
	const float dz = view.z - z;
	// Compares squared distances in x and z only; y plays no part, and circles that just touch
	// count as apart. With radii 100 and 20 and offsets 90 and 80, 14400 is not above 14500, so
	// the cell is outside.
	if (reach * reach <= dx * dx + dz * dz)
		return kBvsCodeOutsideSphere;
	const Mth::Vector point(x, y, z, 0.0f);
	uint32_t passed = 0;
	const uint32_t planes = std::min<uint32_t>(query.cellPlaneCount, 12);
	for (uint32_t i = 0; i < planes; ++i)
	{
		const Mth::Vector& plane = query.cellPlanes[i];
		// With a radius of 20, a distance of -25 rejects the cell, 5 leaves it crossing and 20
		// counts the plane as passed.
		const float m = Mth::DotProduct(plane, point) - plane.w;
		if (m < -radius)
			return kBvsCodeOutsidePlane;
		if (m >= radius)
			++passed;
	}
	// With no planes given, both numbers are 0 and a cell within reach counts as inside.
	return passed == planes ? kBvsCodeInside : kBvsCodeCrossing;
}

// Gives a bounding sphere for whichever kind of node is passed, so callers can test them alike. An
// unknown pool yields a point at the origin with no extent.
void GetTestVolume(const sBvsNode* node, Mth::Vector& centre, float& extent)
{
	switch (node->Pool())
	{
	case kBvsPoolSphere:
	{
		const auto* sphere = static_cast<const sBvsSphereNode*>(node);
		centre = Mth::Vector(BvsFromFixed(sphere->x), BvsFromFixed(sphere->y), BvsFromFixed(sphere->z), -1.0f);
		extent = BvsFromFixed(sphere->radius);
		return;
	}
	case kBvsPoolBox:
	{
		const auto* box = static_cast<const sBvsBoxNode*>(node);
		const Mth::Vector half(BvsFromFixed(box->sizeX) * 0.5f, BvsFromFixed(box->sizeY) * 0.5f,
		                       BvsFromFixed(box->sizeZ) * 0.5f, 0.0f);
		// Boxes store their lowest corner and full size: a minimum of 10 and a size of 6 give half
		// 3 and centre 13.
		centre = Mth::Vector(BvsFromFixed(box->minX) + half.x, BvsFromFixed(box->minY) + half.y,
		                     BvsFromFixed(box->minZ) + half.z, -1.0f);
		// Half the diagonal, so the sphere encloses the box: half sizes (3, 4, 12) give 13.
		extent = std::sqrt(Mth::DotProduct(half, half));
		return;
	}
	case kBvsPoolQuad:
	{
		const Mth::Vector sphere = CBvs::GetNodeSphere(node);
		const Mth::Vector half = CBvs::GetQuadHalfExtents(static_cast<const sBvsQuadNode*>(node));
		centre = Mth::Vector(sphere.x, sphere.y, sphere.z, -1.0f);
		extent = std::sqrt(Mth::DotProduct(half, half));
		return;
	}
	default:
		centre = Mth::Vector(0.0f, 0.0f, 0.0f, -1.0f);
		extent = 0.0f;
		return;
	}
}

uint32_t TraverseCells(const sBvsQuery& query, std::span<sBvsTree> trees, std::span<sBvsCellEntry> out,
                       uint32_t& dropped)
{
	if (out.empty())
		return 0;
	// One entry is held back for the terminator, so a list of one entry can only report an empty
	// walk.
	BvsQueryDetail::STraversal walk{query, trees, out.data(), static_cast<uint32_t>(out.size() - 1)};
	if (!trees.empty())
	{
		// The first tree is set up by hand, which also clears any link left from an earlier walk
		// over the same records.
		trees[0].inside = 0;
		trees[0].stackLink = kBvsNone;
		walk.top = 0;
		const uint16_t first = BvsQueryDetail::PopTree(walk);
		BvsQueryDetail::VisitCell(walk, trees[first], 0, false);
		// Visiting a tree may push further ones, so the loop runs until the stack is empty.
		for (uint16_t tree = BvsQueryDetail::PopTree(walk); tree != kBvsNone; tree = BvsQueryDetail::PopTree(walk))
		{
			const sBvsTree& record = trees[tree];
			if (record.cellCount == 0 || record.cells[0].child == kBvsNone ||
			    (record.cells[0].child & kBvsChildTreeLink) != 0)
				continue;
			// A linked tree starts at the four children of its cell 0; that cell itself is neither
			// tested nor listed here.
			for (uint16_t i = 0; i < 4; ++i)
				BvsQueryDetail::VisitCell(walk, record, static_cast<uint16_t>(record.cells[0].child + i), false);
		}
	}
	// The default entry closes the list. It is not part of the returned count, and readers without
	// that count stop at the end code.
	out[walk.written] = sBvsCellEntry{};
	dropped += walk.dropped;
	return walk.written;
}

// Entry point of the job. It does nothing without a complete query record, while the trees and the
// services are optional: no trees means an empty cell list, and no services means no occluders.
void JobQBVS(jqJob* job)
{
	if (job == nullptr)
		return;
	auto* query = static_cast<sBvsQuery*>(job->buffers[kBvsBufferQuery].address);
	auto* trees = static_cast<sBvsTree*>(job->buffers[kBvsBufferTrees].address);
	if (query == nullptr || job->buffers[kBvsBufferQuery].GetSize() < sizeof(sBvsQuery))
		return;
	const std::span<sBvsTree> treeSpan(
	    trees, trees == nullptr ? 0 : job->buffers[kBvsBufferTrees].GetSize() / sizeof(sBvsTree));
	const auto* services = static_cast<const sBvsJobServices*>(job->buffers[kBvsBufferJob].address);
	IBvsOcclusion* occlusion = services != nullptr ? services->occlusion : nullptr;
	// Only the low four bits select the mode, and an unknown mode leaves the buffers untouched.
	switch (job->params[kBvsParamMode] & 0xFu)
	{
	case kBvsModeSubView:
		BvsQueryDetail::RunSubViewMode(*job, *query, treeSpan);
		break;
	case kBvsModeCells:
		BvsQueryDetail::RunCellMode(*job, *query, treeSpan, occlusion);
		break;
	case kBvsModeSpheres:
		BvsQueryDetail::RunSphereMode(*job, *query, occlusion);
		break;
	case kBvsModeBoxes:
		BvsQueryDetail::RunBoxMode(*job, *query, occlusion);
		break;
	default:
		break;
	}
}

} // namespace Vyn
