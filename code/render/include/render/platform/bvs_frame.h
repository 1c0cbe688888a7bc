// The BVS's per-frame queries, `Vyn::CBvsFrameQueries`: once per frame build, every view that will be drawn gets a
// query (sBvsQuery, bvs_query.h). The render core fills each record's frustum, eye, mask, flags and kind
// (FillViewQuery does it from a view's frustum corners) and hands two null-terminated arrays of records to
// RunFrameQueries (main and prepass views; sub-viewports). Each record is completed (the vertical cell planes
// around the frustum's ground outline and the circle around it), its jobs run (one combined job for a
// sub-viewport; for a main view the cell-and-occluder job, the sphere job and two box jobs over the cell list the
// first left), and each result becomes per-type object lists in the record (node types 0, 2, 3, 4; list 1 stays
// empty), plus one frame-wide list of the flagged (skinned) instances, each instance listed once however many views
// see it (the sphere node's frame stamp).
//
// All buffers, list entries included, come from the frame memory (the node-list manager's frame buffer), live for
// one frame and are never freed one by one. A buffer the frame memory refuses leaves that view unqueried (empty
// lists); a list's entries are taken in one block, and a block refused leaves that list (or that part of the box
// list) out; both are counted, as are the cells and objects the jobs'
// bounded buffers dropped (GetStats: the last frame's totals).
//
// Engine switches read from the script globals: the BVS debug-draw flags (kept for the debug drawing, read when the
// frame counter changes), a switch that marks the sphere and box jobs' mode words, and a word every job record
// carries.
//
// Main thread, during the frame build.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_query.h"

namespace Vyn
{

class IScriptGlobals;
class CNodeListManager;
class CBvsDebugDraw;
struct SRenderContext;

inline constexpr uint32_t kBvsDebugFlagsKey = 0xb15b59b0u;
inline constexpr uint32_t kBvsDebugOtherKey = 0x0a5c4e4fu; // read with the debug flags, its value dropped
inline constexpr uint32_t kBvsModeSwitchKey = 0xe1cb8a95u; // not 0: the sphere and box jobs' mode words get 0x40
inline constexpr uint32_t kBvsJobSwitchKey = 0xfc45fc6eu;  // carried in every job record

// The corner heights past which the cell planes' outline is cut.
inline constexpr float kBvsOutlineLowest = -1020.0f;
inline constexpr float kBvsOutlineHighest = 1060.0f;

// Frame memory for the queries: 16-byte aligned blocks, null when full.
class IBvsFrameMemory
{
public:
	virtual ~IBvsFrameMemory() = default;
	virtual void* Alloc(uint32_t bytes) = 0;
};

// The node-list manager's main frame buffer as the queries' frame memory.
class CNodeListFrameMemory final : public IBvsFrameMemory
{
public:
	explicit CNodeListFrameMemory(CNodeListManager& lists) : m_lists(lists) {}
	void* Alloc(uint32_t bytes) override;

private:
	CNodeListManager& m_lists;
};

struct SBvsFrameServices
{
	CBvs& bvs;
	IBvsOcclusion& occlusion;
	IBvsFrameMemory& memory;
	IScriptGlobals& globals;
	// The BVS debug drawing, whose per-frame text offset each frame's queries clear; none: nothing to clear.
	CBvsDebugDraw* debugDraw = nullptr;
};

// The totals of one frame's queries.
struct SBvsFrameStats
{
	uint32_t views = 0;
	uint32_t cellEntriesDropped = 0;
	uint32_t candidatesDropped = 0;
	uint32_t objectsDropped = 0;
	uint32_t listEntriesRefused = 0;
	uint32_t buffersRefused = 0;
};

// Fills a query's frustum from a view's eight corners (near (-1,-1) (1,-1) (1,1) (-1,1), then far, far corner i
// behind near corner i): corners, the six view planes (near, far, then the sides) facing into the frustum, eye,
// mask, flags and kind. The rest of the record is cleared.
void FillViewQuery(sBvsQuery& query, std::span<const Mth::Vector, 8> corners, const Mth::Vector& eye,
                   uint32_t visibilityMask, uint32_t flags, uint32_t viewportKind);

// A query for a render context of the viewport list build: its camera's frustum and position; the context's
// visibility bits are the query flags, its kind the viewport kind; every node value passes the mask.
void FillContextQuery(sBvsQuery& query, const SRenderContext& context);

class CBvsFrameQueries
{
public:
	// `boxSizeFactor`: the box jobs' size cull (an engine start-up parameter; 0 keeps every box).
	CBvsFrameQueries(const SBvsFrameServices& services, float boxSizeFactor);

	// The frame's entry: either array may be null. Resets the skinned-instance list, queries every sub-viewport then
	// every main view, and makes the lists of every main view then every sub-viewport.
	void RunFrameQueries(sBvsQuery* const* mainViews, sBvsQuery* const* subViews, uint32_t frameCounter);

	// Completes one record and runs its jobs; the record's result is the output (null when refused).
	void QueryView(sBvsQuery& query);
	// The cell planes, their count and the view circle.
	static void BuildCellPlanes(sBvsQuery& query);
	// A circle around the points in XZ (heights ignored): centre x, z and radius in w.
	static Mth::Vector FitCircle(std::span<const Mth::Vector> points);
	sBvsResultHeader* RunSubViewportJob(sBvsQuery& query);
	sBvsResultHeader* RunMainViewJobs(sBvsQuery& query);
	void ResultsToLists(sBvsQuery& query);

	// The frame's queries for the render contexts of the viewport list build, all of them main views: one record
	// each from the frame memory, filled by FillContextQuery and run. Answers the records made, in the contexts'
	// order; a context whose record the frame memory refused has none (counted with the refused buffers).
	std::span<sBvsQuery* const> RunContextQueries(std::span<const SRenderContext* const> contexts,
	                                              uint32_t frameCounter);

	// The frame-wide list of flagged instances (its head; next is the first entry).
	const sBvsListEntry& GetSkinnedList() const { return m_skinnedHead; }
	void ResetSkinnedList();
	uint32_t GetDebugDrawFlags() const { return m_debugFlags; }
	const SBvsFrameStats& GetStats() const { return m_stats; }

private:
	void QueryViews(sBvsQuery* const* mainViews, sBvsQuery* const* subViews);
	void ResultsToListsAll(sBvsQuery* const* mainViews, sBvsQuery* const* subViews);
	// Appends an object to a list whose last entry is `tail` (the skinned list); false (counted) when the frame
	// memory is full.
	bool Append(sBvsListEntry*& tail, void* object, sBvsQuery& query);
	// The common part of a job record: descriptor, frame, trees, query, cell scratch, services.
	void InitJob(jqJob& job, sBvsQuery& query, sBvsTree* trees);
	sBvsTree* CopyTrees();

	SBvsFrameServices m_services;
	float m_boxSizeFactor = 0.0f;
	sBvsJobServices m_jobServices;
	uint32_t m_frameCounter = 0;
	uint32_t m_lastFrameSeen = 0xFFFFFFFFu;
	uint32_t m_debugFlags = 0;
	bool m_modeSwitch = false;
	uint32_t m_switchWord = 0;
	sBvsListEntry m_skinnedHead;
	sBvsListEntry* m_skinnedTail = &m_skinnedHead;
	SBvsFrameStats m_stats;
};

} // namespace Vyn
