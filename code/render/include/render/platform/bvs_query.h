// The BVS query job, `JobQBVS`: answers one view's visibility question against the BVS (bvs.h). It walks the cells
// the view can see into a cell list and turns the nodes found there into lists of visible objects. Everything it
// reads arrives through its job record (a copy of the tree array, the view's query record, one node pool, a scratch
// area) and everything it writes goes to the record's output buffer, the scratch area, the copied trees' stack
// fields, the quad nodes' occluder fields and the occluders' hidden counts. The job queue runs it at once on the
// submitting (main) thread.
//
// One record selects one mode (the mode word's low four bits):
//   8 sub-viewport query: walk the cells, list the sphere nodes that take part in secondary views;
//   4 main-view preparation: walk the cells, leave the cell list in the scratch area, build the view's occluders;
//   2 main-view sphere query over mode 4's cell list, with occlusion;
//   1 main-view box query over the same cell list, with occlusion; two jobs share each box list by position.
// Any other mode does nothing beyond the common start.
//
// Every buffer is bounded: the cell list holds at most kBvsMainCellEntries entries below the occluder area (the
// scratch area's size decides in mode 8), the quad candidates kBvsCandidateLimit, and each result list its
// capacity less the terminator. A walk or a list that would pass its bound stops adding (the terminator is always
// written) and the query record's statistics count what was dropped.
//
// The occluders themselves (choosing them, their volumes, what they hide) are reached through IBvsOcclusion, which
// the occluder code fills; CNullBvsOcclusion, for a program without it, hides nothing and says so once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/job_queue.h"
#include "core/math.h"
#include "render/platform/bvs.h"

namespace Vyn
{

struct sOccluder; // an occluder's volume, written by the occluder code into the scratch area

// ---- Codes, flags, modes --------------------------------------------------------------------------------------

// Visibility codes of a cell; codes below 4 are culled, bit 0x08 marks a cell entirely inside.
inline constexpr uint16_t kBvsCodeOutsideSphere = 0;
inline constexpr uint16_t kBvsCodeOutsidePlane = 1;
inline constexpr uint16_t kBvsCodeCrossing = 5;
inline constexpr uint16_t kBvsCodeInside = 13;
inline constexpr uint16_t kBvsCodeAncestorInside = 8;
inline constexpr uint16_t kBvsCodeInsideBit = 0x08;
inline constexpr uint16_t kBvsCodeEnd = 0xFF; // ends a cell list

// Query flags: bit n (n = 0..4) admits nodes of type n; 0x20 enables occluders.
inline constexpr uint32_t kBvsQueryOccluders = 0x20;
inline constexpr uint32_t kBvsQueryMainView = 0x3D; // types 0, 2, 3, 4 and occluders
inline constexpr uint32_t kBvsQueryPrepass = 0x05;  // types 0 and 2
inline constexpr uint32_t kBvsQuerySubView = 0x11;  // types 0 and 4

// Viewport kinds of a query.
inline constexpr uint32_t kBvsViewMain = 3; // main or prepass view
inline constexpr uint32_t kBvsViewSub1 = 1;
inline constexpr uint32_t kBvsViewSub2 = 2;

enum BvsJobMode : uint32_t
{
	kBvsModeBoxes = 1,
	kBvsModeSpheres = 2,
	kBvsModeCells = 4,
	kBvsModeSubView = 8,
};
inline constexpr uint32_t kBvsModeSwitchBit = 0x40; // set by the set-up from an engine switch; no effect in the job

// The job record's parameter words (jqJob::params).
inline constexpr int kBvsParamOccluderOffset = 1; // byte offset of the occluder area inside the scratch area
inline constexpr int kBvsParamSecond = 2;         // mode 1: 1 starts each box list at its second node
inline constexpr int kBvsParamMode = 3;
inline constexpr int kBvsParamFrame = 4;  // the frame counter
inline constexpr int kBvsParamSwitch = 5; // an engine switch's value, carried for the record's readers
inline constexpr int kBvsParamLimit = 6;  // mode 4: maximum occluders; mode 1: the box size factor (float bits)

// The job record's buffers (jqJob::buffers).
inline constexpr int kBvsBufferScratch = 0; // cell list, occluder area at the occluder offset
inline constexpr int kBvsBufferTrees = 1;   // copy of the tree array (its stack fields are the walk's scratch)
inline constexpr int kBvsBufferQuery = 2;   // the view's sBvsQuery
inline constexpr int kBvsBufferNodes = 3;   // sphere pool (modes 8, 2), box pool (mode 1), quad pool (mode 4)
inline constexpr int kBvsBufferOutput = 4;  // sBvsResultHeader and its entries (modes 8, 2), pointers (mode 1)
inline constexpr int kBvsBufferCells = 5;   // scratch the size of tree 0's cells (not read here)
inline constexpr int kBvsBufferJob = 6;     // sBvsJobServices

// ---- Sizes ---------------------------------------------------------------------------------------------------

inline constexpr uint32_t kBvsScratchBytes = 0x4000;
inline constexpr uint32_t kBvsOccluderOffset = 0x3000;
inline constexpr uint32_t kBvsOccluderHeaderBytes = 16; // the number of occluders made, stored four times
inline constexpr uint32_t kBvsMainCellEntries = 1535;   // below the occluder area, plus the terminator
inline constexpr uint32_t kBvsCandidateLimit = 129;     // quad candidates gathered by mode 4
inline constexpr uint32_t kBvsMaxOccluders = 16;

// Result lists: 0..4 objects of node types 0..4 (null-terminated), 5 sphere-node indices of flagged nodes
// (terminated by -1), 6 the end of the area. Offsets and capacities (terminator included) in entries.
inline constexpr int kBvsResultListCount = 7;
inline constexpr int kBvsFlaggedList = 5;
inline constexpr int kBvsEndList = 6;
inline constexpr uint32_t kBvsMainListOffsets[kBvsResultListCount] = {0, 0, 0, 0x500, 0x5C0, 0x600, 0x680};
inline constexpr uint32_t kBvsMainEntries = 0x680;
inline constexpr uint32_t kBvsSubListOffsets[kBvsResultListCount] = {0, 0, 0, 0, 0, 0x400, 0x471};
inline constexpr uint32_t kBvsSubEntries = 0x471; // 1,023 objects and 112 indices, with their terminators
inline constexpr uint32_t kBvsBoxEntries = 640;   // each box job's pointer list, terminator included

// ---- Records -------------------------------------------------------------------------------------------------

// One cell the walk reached with objects in it: its three list heads and its visibility code.
struct sBvsCellEntry
{
	uint16_t sphereList = kBvsNone;
	uint16_t boxList = kBvsNone;
	uint16_t quadList = kBvsNone;
	uint16_t code = kBvsCodeEnd;
};
static_assert(sizeof(sBvsCellEntry) == 8);

// A result entry: an object pointer (lists 0..4, mode 1's list) or a sphere-node index (list 5).
union sBvsResultEntry
{
	void* object;
	int32_t index;
};

// The output of modes 8 and 2: this header, then the entries. Counts include the terminator.
struct sBvsResultHeader
{
	sBvsResultEntry* entries = nullptr;
	uint32_t offsets[kBvsResultListCount] = {};
	uint32_t counts[kBvsResultListCount] = {};
};

// A result list's entry, from the frame memory; a list's head is shaped alike (its next is the first entry).
struct sBvsListEntry
{
	void* object = nullptr;
	sBvsListEntry* next = nullptr;
};

// What a query dropped because a buffer was full, and what it could not get.
struct sBvsQueryStats
{
	uint32_t cellEntriesDropped = 0;                   // cells with objects the cell list had no room for
	uint32_t candidatesDropped = 0;                    // quads in view past the candidate list's capacity
	uint32_t objectsDropped[kBvsResultListCount] = {}; // by result list; list 2 counts mode 1's lists
	uint32_t listEntriesRefused = 0;                   // result-list entries the frame memory refused
	uint32_t buffersRefused = 0;                       // a job buffer the frame memory refused (view not queried)
};

// One view's query for one frame. The render core fills the frustum, eye, mask, flags and kind; the per-frame
// queries (bvs_frame.h) the rest. A point p is inside a plane (normal, d in w) when normal . p - d >= 0.
struct sBvsQuery
{
	Mth::Vector nearCorners[4];
	Mth::Vector farCorners[4]; // far corner i lies behind near corner i
	Mth::Vector viewPlanes[6]; // near, far, then the four sides
	Mth::Vector cellPlanes[12];
	Mth::Vector viewSphere; // circle around the frustum's ground outline: x, z and radius in w
	Mth::Vector eye;
	uint32_t cellPlaneCount = 0;
	uint32_t occluderCount = 0;
	const sOccluder* occluders = nullptr;
	uint32_t visibilityMask = 0xFFFFFFFFu; // ANDed with a node's value
	uint32_t flags = 0;
	sBvsListEntry lists[kBvsObjectTypeCount]; // per node type; list 1 stays empty
	sBvsResultHeader resultHeader;            // copy of the result's header
	sBvsResultHeader* result = nullptr;
	void* secondResult = nullptr; // always null
	uint32_t viewportKind = kBvsViewMain;
	sBvsQueryStats stats;
};

// ---- The occluders, as the job reaches them -------------------------------------------------------------------

class IBvsOcclusion
{
public:
	virtual ~IBvsOcclusion() = default;
	// Mode 4's candidate test: the quad (test volume centre and extent) reaches into the view.
	virtual bool QuadInView(const sBvsQuery& query, const Mth::Vector& centre, float extent,
	                        const sBvsQuadNode& quad) = 0;
	// Chooses at most `maximum` occluders among the candidates and writes them into `area` (a header of
	// kBvsOccluderHeaderBytes, then the sOccluder records); answers the number made.
	virtual uint32_t SelectOccluders(std::span<sBvsQuadNode* const> candidates, sBvsQuery& query,
	                                 std::span<std::byte> area, uint32_t maximum) = 0;
	// The quad node of the first of the query's occluders that hides a sphere (extent = radius), or null.
	virtual sBvsQuadNode* FindHidingOccluder(const sBvsQuery& query, const Mth::Vector& centre, float extent) = 0;
	// The same for a box (centre and half size per axis; the extent per plane is the box's projected half size).
	virtual sBvsQuadNode* FindHidingBox(const sBvsQuery& query, const Mth::Vector& centre,
	                                    const Mth::Vector& halfSize) = 0;
};

// No occluders: no quad is in view, nothing is hidden; says once that occluders are not built.
class CNullBvsOcclusion final : public IBvsOcclusion
{
public:
	bool QuadInView(const sBvsQuery& query, const Mth::Vector& centre, float extent, const sBvsQuadNode& quad) override;
	uint32_t SelectOccluders(std::span<sBvsQuadNode* const> candidates, sBvsQuery& query, std::span<std::byte> area,
	                         uint32_t maximum) override;
	sBvsQuadNode* FindHidingOccluder(const sBvsQuery& query, const Mth::Vector& centre, float extent) override;
	sBvsQuadNode* FindHidingBox(const sBvsQuery& query, const Mth::Vector& centre,
	                            const Mth::Vector& halfSize) override;
};

// What the job reaches beyond its buffers (buffer 6 of its record).
struct sBvsJobServices
{
	IBvsOcclusion* occlusion = nullptr; // null: no occlusion
};

// ---- The job -------------------------------------------------------------------------------------------------

void JobQBVS(jqJob* job);
extern const jqJobDescriptor kJobQBVS; // "JobQBVS_module"

// Runs a record through the job queue (at once).
void RunQueryJob(const jqJob& job);

// The cell test: a cell as a sphere at height 0 (x, z, radius) against the view circle and the cell planes.
uint16_t CellTest(const sBvsQuery& query, float x, float y, float z, float radius);

// A node's test volume: centre (w = -1) and extents, by its pool (sphere: the radius; box: |size| / 2; quad: the
// length of its half extents).
void GetTestVolume(const sBvsNode* node, Mth::Vector& centre, float& extent);

// The walk: the cells of the copied trees the view sees, with objects in them, into `out` (at most its size less
// one entry, then the terminator). Answers the entries written; `dropped` counts cells left out.
uint32_t TraverseCells(const sBvsQuery& query, std::span<sBvsTree> trees, std::span<sBvsCellEntry> out,
                       uint32_t& dropped);

} // namespace Vyn
