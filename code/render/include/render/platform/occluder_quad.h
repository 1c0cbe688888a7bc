// Occluder quads: flat four-cornered shapes placed in a level (by its node arrays) behind which objects need not be
// drawn. A quad that is on is a type-1 node of the BVS; the BVS's view queries pick the visible, large ones each
// frame and make them into occlusion volumes (bvs_occlusion.h).
//
// Vyn::COccluderQuads owns the fixed pool of quad records (sOccluderQuad, blocks handed out from a pointer array;
// a block given back is the next one handed out), a table that finds a quad by its name checksum (kept in ascending
// order of the name) and the global occlusion switch (1 at start; scripts set it, the selection does not read it).
// It inserts into and removes from the BVS it was made with. The engine calls InitOccluders(256) at its start.
//
// Failures: a new quad when every block is handed out is refused (AddOccluderQuad answers false, counted in
// GetRefusedCount, said once) and nothing is written; enabling, querying or removing a name that no quad has
// changes nothing (EnableOccluder answers -1). A quad the BVS refuses (its quad pool full) stays in the table,
// disabled, with BVS id -1.
//
// Thread: main thread only (level loading, scripts and the frame build).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/math.h"
#include "render/core/bvs_script_functions.h"
#include "render/core/sorted_key_table.h"
#include "render/platform/bvs.h"

namespace Vyn
{

// One quad; the BVS node of an enabled quad points at it.
struct sOccluderQuad final : IBvsQuad
{
	Mth::Vector corners[4];  // in winding order around the outline
	Mth::Vector centre;      // average of the four corners (all four components)
	Mth::Vector halfExtents; // per component: half the larger of |corner 1 - corner 0| and |corner 2 - corner 1|
	Mth::Vector plane;       // unit normal of corners 0, 1, 2 (x, y, z) and its distance normal . corner 0 (w)
	uint32_t name = 0;       // the name of the node that defined the quad
	uint8_t enabled = 0;     // in the BVS
	int32_t bvsId = kBvsNoCell;

	std::span<const Mth::Vector, 4> GetCorners() const override { return std::span<const Mth::Vector, 4>(corners); }
};

// The kind of node AddOccluder handles (a quad node of a node array).
inline constexpr uint32_t kOccluderKindQuad = 4;
inline constexpr uint32_t kEngineOccluderQuads = 256;

// Answers whether a name is still a node of a loaded node array (the object library fills it).
class IOccluderNodeNames
{
public:
	virtual ~IOccluderNodeNames() = default;
	virtual bool NodeExists(uint32_t name) const = 0;
};

class COccluderPool
{
public:
	// `count` blocks; any previous blocks are freed first.
	void Init(uint32_t count);
	void Shutdown();
	// The next free block, or null when all are handed out.
	sOccluderQuad* Take();
	// Gives a block back; it is the next one handed out.
	void Give(sOccluderQuad* block);

	uint32_t GetCapacity() const { return m_capacity; }
	uint32_t GetHandedOut() const { return m_handedOut; }

private:
	std::unique_ptr<sOccluderQuad[]> m_blocks;
	std::unique_ptr<sOccluderQuad*[]> m_pointers;
	uint32_t m_capacity = 0;
	uint32_t m_handedOut = 0;
};

class COccluderQuads
{
public:
	explicit COccluderQuads(CBvs& bvs);
	~COccluderQuads();
	COccluderQuads(const COccluderQuads&) = delete;
	COccluderQuads& operator=(const COccluderQuads&) = delete;

	// Pool and table for `count` quads; any previous table is emptied first (its quads leave the BVS).
	void InitOccluders(uint32_t count);
	void ShutdownOccluders();
	bool IsCreated() const { return m_created; }

	// Only kind kOccluderKindQuad is handled: AddOccluderQuad with the four corners in order. False otherwise.
	bool AddOccluder(uint32_t kind, std::span<const Mth::Vector, 4> corners, uint32_t name);
	// Adds the quad (a, b, c, d around its outline as a, b, d, c), or replaces the corners of the quad of that name
	// in place (it keeps its BVS node). A new quad goes into the BVS enabled. False when the pool is full.
	bool AddOccluderQuad(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c, const Mth::Vector& d,
	                     uint32_t name);
	// Switches the named quad in or out of the BVS. -1 when no quad has the name; otherwise the BVS operation's
	// result (the id inserted, or 1/0 for a removal), or the table index when nothing changed.
	int EnableOccluder(uint32_t name, bool on);
	void SetOcclusionEnabled(int on) { m_occlusionEnabled = on; }
	int GetOcclusionEnabled() const { return m_occlusionEnabled; }
	// The enabled flag; 0 when no quad has the name.
	int IsOccluderEnabled(uint32_t name) const;
	// Removes the named quad from the table and the BVS and gives its block back; nothing for an unknown name.
	void RemoveOccluder(uint32_t name);
	// With `orphansOnly`, removes every quad whose name `nodes` no longer knows (last to first; without `nodes`
	// none is an orphan); otherwise every quad.
	void RemoveOccluders(bool orphansOnly, const IOccluderNodeNames* nodes);

	const sOccluderQuad* FindQuad(uint32_t name) const;
	int GetQuadCount() const { return m_table ? m_table->GetCount() : 0; }
	uint32_t GetRefusedCount() const { return m_refused; }
	const COccluderPool& GetPool() const { return m_pool; }

private:
	sOccluderQuad* QuadAt(int index) const;
	void RemoveAt(int index);
	void FreeTable();

	CBvs& m_bvs;
	COccluderPool m_pool;
	std::unique_ptr<CSortedKeyTable> m_table;
	bool m_created = false;
	int m_occlusionEnabled = 1;
	uint32_t m_refused = 0;
};

// The script functions' switches (bvs_script_functions.h) over a set of occluder quads.
class COccluderQuadSwitches final : public IOccluderSwitches
{
public:
	explicit COccluderQuadSwitches(COccluderQuads& quads) : m_quads(quads) {}
	int GetOcclusionEnabled() const override { return m_quads.GetOcclusionEnabled(); }
	void SetOcclusionEnabled(int on) override { m_quads.SetOcclusionEnabled(on); }
	int EnableOccluder(uint32_t name, bool on) override { return m_quads.EnableOccluder(name, on); }

private:
	COccluderQuads& m_quads;
};

} // namespace Vyn
