// The BVS: the engine's one spatial structure for everything that can be drawn or can hide something (render
// instances, scene geometries, occluder quads, particle systems).
//
// Vyn::CBvs is a fixed quadtree over the world's XZ plane, stored as complete quadtrees of at most four levels
// (trees, sBvsTree) whose cells (sBvsCell, twelve 16-bit words) each hold three singly linked lists of 16-bit node
// indices, one per node pool: sphere nodes, box nodes and quad nodes. Bounds are 16-bit fixed point with 1/32 world
// unit resolution (BvsToFixed). Init makes the three pools (fixed capacities, each threaded into a free list); Build
// lays out the trees and their cells once. Insert links an object's node into the deepest cell whose square holds
// its bounding sphere without the sphere crossing that cell's centre lines and returns the cell id (tree index in
// the high 16 bits, cell index in the low 16; kBvsNoCell = not in the BVS); Remove and Update take that id back.
//
// Failures: Init refuses pools whose nodes together exceed what 16-bit indices and cell counts can hold, Build refuses
// level counts outside 1..8 (a ninth level would need child-tree numbers the 15-bit link cannot hold); a pool with no
// free node refuses the allocation (null, counted in GetPoolRefused) and Insert then answers kBvsNoCell without
// touching any cell. Fixed-point conversion saturates at the 16-bit limits instead of wrapping round.
//
// Thread: main thread only, except DeferInstance, which takes the BVS's lock. The object is not copyable or movable
// (tree records and the deferred list point into it).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/math.h"
#include "core/thread.h"

namespace Vyn
{

class CRenderInstance;

// ---- Fixed point ---------------------------------------------------------------------------------------------

inline constexpr float kBvsFixedScale = 32.0f;
inline constexpr float kBvsFixedStep = 0.03125f;

// value x 32 truncated toward zero, saturated to the signed 16-bit range (NaN gives 0).
int16_t BvsToFixed(float value);
// value x 32 truncated toward zero, saturated to the unsigned 16-bit range (negative and NaN give 0).
uint16_t BvsToFixedSize(float value);
inline constexpr float BvsFromFixed(int32_t fixed) { return static_cast<float>(fixed) * kBvsFixedStep; }

// ---- Records -------------------------------------------------------------------------------------------------

inline constexpr uint16_t kBvsNone = 0xFFFF;
inline constexpr uint16_t kBvsChildTreeLink = 0x8000;
inline constexpr int32_t kBvsNoCell = -1;

// The node pools; a node's flags byte carries its pool in bits 0-2.
enum BvsPool : uint8_t
{
	kBvsPoolSphere = 1,
	kBvsPoolBox = 2,
	kBvsPoolQuad = 4,
};
inline constexpr uint8_t kBvsPoolMask = 0x07;

// The flags callers pass to Insert (ORed into the node's flags byte above the pool bits).
inline constexpr uint8_t kBvsFlagReportFlagged = 0x08;  // also listed in the frame's flagged-node list
inline constexpr uint8_t kBvsFlagSecondaryViews = 0x10; // takes part in sub-viewport queries
inline constexpr uint8_t kBvsFlagRootCell = 0x20;       // searched with a world-sized radius; skips the far plane
inline constexpr uint8_t kBvsFlagCaller40 = 0x40;       // stored for the caller, no effect inside the BVS

// Object types (the node's type byte).
enum BvsObjectType : uint8_t
{
	kBvsRenderInstance = 0,
	kBvsOccluderQuad = 1,
	kBvsSceneGeom = 2,
	kBvsParticleSystem = 3,
	kBvsSplineParticleSystem = 4,
};
inline constexpr uint8_t kBvsObjectTypeCount = 5;

struct sBvsTree;

// One cell: twelve 16-bit words. A cell's height is not stored (queries treat it as a sphere at y = 0).
struct sBvsCell
{
	int16_t x = 0;           // centre x, fixed point
	int16_t radius = 0;      // half diagonal of the cell's square (length of the half-extent vector), fixed point
	int16_t z = 0;           // centre z, fixed point
	uint16_t child = 0;      // first of four children in this tree, kBvsChildTreeLink | child tree, or kBvsNone
	uint16_t sphereList = 0; // heads of the three node lists, kBvsNone when empty
	uint16_t boxList = 0;
	uint16_t quadList = 0;
	uint16_t parentTree = 0; // tree holding the parent cell
	uint16_t parentCell = 0; // parent cell in that tree; kBvsNone for the root of tree 0
	uint8_t level = 0;       // level inside its own tree
	uint8_t rootFlag = 0;    // 1 for the root of a child tree
	uint16_t objectsBelow = 0;
	uint16_t ownObjects = 0;
};
static_assert(sizeof(sBvsCell) == 24);

struct sBvsTree
{
	sBvsCell* cells = nullptr;
	uint32_t cellBytes = 0; // cellCount x sizeof(sBvsCell)
	uint8_t depth = 0;      // its cells span levels 0..depth
	uint8_t hasChildTrees = 0;
	uint16_t cellCount = 0;        // (4^(depth+1) - 1) / 3
	uint16_t stackLink = kBvsNone; // scratch of the query's tree stack
	uint8_t inside = 0;            // scratch of the query's tree stack
};

// The header every node starts with.
struct sBvsNode
{
	void* object = nullptr;   // the registered object (see Insert for what each type points at)
	uint16_t next = kBvsNone; // next node of its cell list or of the free list
	uint8_t state = 0;        // quad nodes: occluder selection state
	uint8_t occluderSlot = 0; // quad nodes: slot of the occluder that decided the state
	uint16_t value = 0;       // the caller's visibility-mask word
	uint8_t type = 0;         // BvsObjectType
	uint8_t flags = 0;        // pool in bits 0-2, caller flags above

	uint8_t Pool() const { return flags & kBvsPoolMask; }
};

struct sBvsSphereNode : sBvsNode
{
	int32_t frameStamp = -1; // frame in which a query last reported the node; -1 after insertion
	int16_t x = 0, y = 0, z = 0, radius = 0;
};

struct sBvsBoxNode : sBvsNode
{
	int16_t minX = 0, minY = 0, minZ = 0;
	uint16_t sizeX = 0, sizeY = 0, sizeZ = 0;
};

struct sBvsQuadNode : sBvsNode
{
	int16_t points[4][3] = {}; // four corners x, y, z, fixed point
	float metric = 0.0f;       // occluder metric
	uint32_t hiddenCount = 0;
	uint32_t frameHiddenCount = 0;
};

// Byte sizes of the pools as the query set-up hands them to the job: the three pools as if laid out one after the
// other in one block (spheres, boxes, quads).
struct sBvsPoolSizes
{
	uint32_t total = 0; // all three, rounded up to a multiple of 128
	uint32_t sphereBytes = 0;
	uint32_t quadOffset = 0; // sphereBytes + boxBytes
	uint32_t boxBytes = 0;
	uint32_t quadBytes = 0;
};

// ---- The objects Insert reads bounds from ---------------------------------------------------------------------

// A render instance (type 0). The BVS keeps the instance's sphere node in it.
class IBvsInstance
{
public:
	virtual ~IBvsInstance() = default;
	// Centre in model space (x, y, z) and radius, already scaled (w).
	virtual Mth::Vector GetBoundingSphere() const = 0;
	// World matrix, rows with the translation in the fourth.
	virtual const Mth::Matrix& GetWorldMatrix() const = 0;
	virtual sBvsSphereNode* GetBvsNode() const = 0;
	virtual void SetBvsNode(sBvsSphereNode* node) = 0;
	// The skinning update DeferInstance runs at once when asked to.
	virtual void UpdateSkinning() = 0;
	// Meshes of the instance's geometry: the weight an occluder that hides the instance counts.
	virtual uint32_t GetMeshCount() const = 0;
	// The render instance this is (null for another kind of instance): what the instance lists draw.
	virtual CRenderInstance* AsRenderInstance() { return nullptr; }
};

// An occluder quad (type 1): four corner points (x, y, z; w ignored).
class IBvsQuad
{
public:
	virtual ~IBvsQuad() = default;
	virtual std::span<const Mth::Vector, 4> GetCorners() const = 0;
};

// A scene geometry (type 2): its box.
class IBvsBox
{
public:
	virtual ~IBvsBox() = default;
	virtual void GetBox(Mth::Vector& minimum, Mth::Vector& maximum) const = 0;
};

// A particle system (types 3 and 4): centre (x, y, z) and radius (w).
class IBvsSphere
{
public:
	virtual ~IBvsSphere() = default;
	virtual Mth::Vector GetBoundingSphere() const = 0;
};

// One entry of the deferred-instance list; the caller owns the entries.
struct sBvsDeferredEntry
{
	IBvsInstance* instance = nullptr;
	sBvsDeferredEntry* next = nullptr;
};

// ---- The BVS -------------------------------------------------------------------------------------------------

class CBvs
{
public:
	static constexpr uint32_t kMaxLevels = 8;
	static constexpr uint32_t kLevelOffsetCount = 11;
	static constexpr uint32_t kMaxPoolNodes = 0xFFFF; // all three pools; index 0xFFFF ends a list

	// The engine's configuration.
	static constexpr uint32_t kEngineSphereNodes = 3000;
	static constexpr uint32_t kEngineBoxNodes = 3200;
	static constexpr uint32_t kEngineQuadNodes = 200;
	static constexpr uint32_t kEngineLevels = 7;
	static constexpr float kEngineHalfExtent = 640.0f;

	CBvs();
	~CBvs();
	CBvs(const CBvs&) = delete;
	CBvs& operator=(const CBvs&) = delete;

	// Makes the three pools and threads each into its free list (the first allocation from a fresh pool of n
	// nodes returns node n-1). False, changing nothing, when the three counts add up to more than kMaxPoolNodes
	// (16-bit indices, and a cell's 16-bit object counts never wrap round).
	bool Init(uint32_t sphereCount, uint32_t boxCount, uint32_t quadCount);
	// Lays out the trees and builds every cell. False, changing nothing, for a level count outside 1..kMaxLevels.
	bool Build(const Mth::Vector& centre, const Mth::Vector& halfExtents, uint32_t levelCount);

	// ---- Pools
	sBvsSphereNode* AllocSphereNode();
	sBvsBoxNode* AllocBoxNode();
	sBvsQuadNode* AllocQuadNode();
	void FreeNode(sBvsNode* node);
	uint32_t GetPoolInUse(BvsPool pool) const;
	uint32_t GetPoolCapacity(BvsPool pool) const;
	// Allocations refused because the pool was empty.
	uint32_t GetPoolRefused(BvsPool pool) const;
	const sBvsPoolSizes& GetPoolSizes() const { return m_poolSizes; }
	std::span<sBvsSphereNode> GetSpherePool() { return m_spheres; }
	std::span<sBvsBoxNode> GetBoxPool() { return m_boxes; }
	std::span<sBvsQuadNode> GetQuadPool() { return m_quads; }
	std::span<const sBvsSphereNode> GetSpherePool() const { return m_spheres; }
	std::span<const sBvsBoxNode> GetBoxPool() const { return m_boxes; }
	std::span<const sBvsQuadNode> GetQuadPool() const { return m_quads; }

	// Nodes by 16-bit index (null for kBvsNone or an index outside the pool), and a node's index in its pool.
	sBvsSphereNode* GetSphereNode(uint16_t index);
	sBvsBoxNode* GetBoxNode(uint16_t index);
	sBvsQuadNode* GetQuadNode(uint16_t index);
	const sBvsSphereNode* GetSphereNode(uint16_t index) const;
	const sBvsBoxNode* GetBoxNode(uint16_t index) const;
	const sBvsQuadNode* GetQuadNode(uint16_t index) const;
	uint16_t GetNodeIndex(const sBvsNode* node) const;

	// ---- Trees and cells
	std::span<sBvsTree> GetTrees() { return m_trees; }
	std::span<const sBvsTree> GetTrees() const { return m_trees; }
	sBvsCell* GetRootCells() { return m_rootCells; }
	const sBvsCell* GetRootCells() const { return m_rootCells; }
	uint32_t GetRootCellCount() const { return m_rootCellCount; }
	uint32_t GetLevelCount() const { return m_levelCount; }
	uint32_t GetLevelOffset(uint32_t level) const { return level < kLevelOffsetCount ? m_levelOffsets[level] : 0; }
	const Mth::Vector& GetWorldCentre() const { return m_centre; }
	const Mth::Vector& GetWorldHalfExtents() const { return m_halfExtents; }

	// The cell an id names (null for kBvsNoCell or an id outside the trees).
	sBvsCell* GetCell(int32_t id);
	const sBvsCell* GetCell(int32_t id) const;
	// A cell of a tree by index; a child link has its kBvsChildTreeLink bit masked off first. Null for kBvsNone.
	sBvsCell* GetCell(uint16_t tree, uint16_t index);
	const sBvsCell* GetCell(uint16_t tree, uint16_t index) const;
	// The parent cell (null for the root of tree 0).
	sBvsCell* GetParentCell(const sBvsCell* cell);
	// Links a node at the head of the cell's list for the node's pool.
	void PushToCell(sBvsCell* cell, sBvsNode* node);
	// The cell's own objects plus, recursively, those of the cells below it (through child trees too).
	uint32_t CountObjects(int32_t id) const;
	// Follows each of the cell's three lists to its end; the last node of the last non-empty list, or null.
	const sBvsNode* WalkCellLists(const sBvsCell* cell) const;

	// ---- Insert, remove, update
	// Inserts `object` as a node of `type` and returns its cell id. What `object` points at, by type:
	// kBvsRenderInstance an IBvsInstance, kBvsOccluderQuad an IBvsQuad, kBvsSceneGeom an IBvsBox,
	// kBvsParticleSystem and kBvsSplineParticleSystem an IBvsSphere (pass that interface pointer, converted to
	// void*, here and to Remove); the node keeps it and queries hand it back. kBvsNoCell (nothing changed) for another
	// type, a null object or an empty pool.
	int32_t Insert(void* object, uint8_t type, uint8_t flags, uint16_t value);
	// Unlinks and frees the object's node from the cell `id` names; true when it was there. When it was not, the
	// root cell of tree 0 is searched once too (a node there is removed) and the answer is false.
	bool Remove(void* object, int32_t id);
	// Moves an instance after its matrix changed: the same id while its sphere still fits the cell, else remove
	// and insert again. kBvsNoCell when the instance has no node.
	int32_t Update(IBvsInstance* instance, int32_t id);
	// A changed visibility mask is not taken over: the node keeps the value given at insertion until the object
	// is inserted again.
	void SetNodeValue(int32_t id, uint16_t value, void* object);
	// The cell for a sphere (x, y, z, radius in w) searched from the root of `tree`: cell index, with the child
	// tree's index in the high 16 bits when the search went on into one. 0 for the root.
	int32_t FindCell(const Mth::Vector& sphere, uint16_t tree) const;
	bool SphereFitsCell(const Mth::Vector& sphere, int32_t id) const;
	// A node's bounding sphere (x, y, z, radius in w) by its pool.
	static Mth::Vector GetNodeSphere(const sBvsNode* node);
	// Per axis half the larger of |p1 - p0| and |p2 - p1|; w = 0.
	static Mth::Vector GetQuadHalfExtents(const sBvsQuadNode* node);
	static void SetNodeSphere(sBvsSphereNode* node, float x, float y, float z, float radius);

	// ---- Deferred instances
	// Links `slot` = {instance, null} at the tail of the deferred list and returns slot + 1; with `now` runs the
	// instance's skinning update instead and returns `slot`. Takes the BVS's lock.
	sBvsDeferredEntry* DeferInstance(IBvsInstance* instance, sBvsDeferredEntry* slot, bool now);
	sBvsDeferredEntry* GetDeferredInstances() const { return m_deferredHead; }
	// The world render's expiry of the deferred instances: the list is taken and emptied under the lock, then each
	// instance's skinning update runs once. Answers how many ran. The slots stay their callers'.
	uint32_t ExpireDeferredInstances();

private:
	struct SPool
	{
		uint16_t head = kBvsNone;
		uint32_t inUse = 0;
		uint32_t refused = 0;
	};

	// Build cursor: the cells of the tree being built, its level and per-level child counters.
	struct SBuildCursor
	{
		sBvsCell* cells = nullptr;
		uint32_t level = 0;
		std::array<uint32_t, kLevelOffsetCount> counters{};
		uint32_t lastTree = 0;
	};

	SPool* PoolOf(uint8_t pool);
	const SPool* PoolOf(uint8_t pool) const;
	uint16_t* ListHead(sBvsCell* cell, uint8_t pool) const;
	void BuildCell(SBuildCursor& cursor, uint16_t index, uint16_t parentCell, uint16_t parentTree,
	               const Mth::Vector& centre, const Mth::Vector& halfExtents, uint32_t treeDepth,
	               uint32_t remainingDepth, uint16_t tree);
	uint32_t CountObjects(uint16_t tree, uint16_t cell) const;
	void AddToAncestors(const sBvsCell* cell, int delta);
	sBvsNode* UnlinkFromCell(sBvsCell* cell, const void* object);

	Mth::Vector m_centre;
	Mth::Vector m_halfExtents;
	uint32_t m_levelCount = 0;
	std::array<uint32_t, kLevelOffsetCount> m_levelOffsets{};

	std::vector<sBvsTree> m_trees;
	std::vector<sBvsCell> m_cellStore; // every tree's cells, one slice per tree
	sBvsCell* m_rootCells = nullptr;
	uint32_t m_rootCellCount = 0;

	std::vector<sBvsSphereNode> m_spheres;
	std::vector<sBvsBoxNode> m_boxes;
	std::vector<sBvsQuadNode> m_quads;
	SPool m_spherePool;
	SPool m_boxPool;
	SPool m_quadPool;
	sBvsPoolSizes m_poolSizes;

	Sys::CCriticalSection m_deferLock;
	sBvsDeferredEntry* m_deferredHead = nullptr;
	sBvsDeferredEntry** m_deferredTail = &m_deferredHead;
};

} // namespace Vyn
