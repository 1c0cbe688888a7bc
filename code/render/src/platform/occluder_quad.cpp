/*
 * Keeps a set of named quads that the BVS can use as occluders. A fixed pool supplies the blocks,
 * a sorted table keyed by name holds the pointer to each block in use, and the BVS is given that
 * same pointer. InitOccluders has to run first, because without the table adding, enabling and
 * finding all fail. Removal goes through one path that takes the quad out of the table and the BVS
 * before its block returns to the pool.
 */
#include "render/platform/occluder_quad.h"

#include <cmath>
#include <utility>

#include "core/log_once.h"

namespace Vyn
{
namespace OccluderQuadDetail
{
namespace
{

constexpr uint16_t kQuadValue = 0xFFFF; // objects other than render instances pass every visibility mask

Mth::Vector UnitOrZero(Mth::Vector v)
{
	v.w = 0.0f;
	v.Normalize();
	return v;
}

// The cast to the interface comes before the one to void, so the BVS gets the address of the
// IBvsQuad part. Insert and Remove must both be given this same address.
void* BvsObject(sOccluderQuad* quad) { return static_cast<IBvsQuad*>(quad); }

} // namespace
} // namespace OccluderQuadDetail

void COccluderPool::Init(uint32_t count)
{
	Shutdown();
	m_blocks = std::make_unique<sOccluderQuad[]>(count);
	m_pointers = std::make_unique<sOccluderQuad*[]>(count);
	for (uint32_t i = 0; i < count; ++i)
		m_pointers[i] = &m_blocks[i];
	m_capacity = count;
	m_handedOut = 0;
}

void COccluderPool::Shutdown()
{
	m_blocks.reset();
	m_pointers.reset();
	m_capacity = 0;
	m_handedOut = 0;
}

// Entries from m_handedOut upwards are the free blocks. The block is reset here, so nothing of its
// previous use survives; null means the pool is exhausted.
sOccluderQuad* COccluderPool::Take()
{
	if (m_handedOut == m_capacity)
		return nullptr;
	sOccluderQuad* block = m_pointers[m_handedOut++];
	*block = sOccluderQuad{};
	return block;
}

// Blocks may come back in any order: the returned one overwrites the entry just below the free
// range. Giving the same block twice is not detected.
void COccluderPool::Give(sOccluderQuad* block)
{
	if (block == nullptr || m_handedOut == 0)
		return;
	m_pointers[--m_handedOut] = block;
}

COccluderQuads::COccluderQuads(CBvs& bvs) : m_bvs(bvs) {}

COccluderQuads::~COccluderQuads() { ShutdownOccluders(); }

void COccluderQuads::InitOccluders(uint32_t count)
{
	// The old quads must leave the BVS while their blocks still exist, and the pool's Init frees
	// those blocks.
	FreeTable();
	m_pool.Init(count);
	m_table = std::make_unique<CSortedKeyTable>(static_cast<int>(count), false);
	m_created = true;
}

void COccluderQuads::ShutdownOccluders()
{
	FreeTable();
	m_pool.Shutdown();
	m_created = false;
}

void COccluderQuads::FreeTable()
{
	if (m_table)
		RemoveOccluders(false, nullptr);
	m_table.reset();
}

bool COccluderQuads::AddOccluder(uint32_t kind, std::span<const Mth::Vector, 4> corners, uint32_t name)
{
	if (kind != kOccluderKindQuad)
		return false;
	return AddOccluderQuad(corners[0], corners[1], corners[2], corners[3], name);
}

bool COccluderQuads::AddOccluderQuad(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c,
                                     const Mth::Vector& d, uint32_t name)
{
	using OccluderQuadDetail::UnitOrZero;
	if (!m_table)
		return false;
	sOccluderQuad* quad = QuadAt(m_table->Find(name));
	const bool isNew = quad == nullptr;
	if (isNew)
	{
		quad = m_pool.Take();
		if (quad == nullptr)
		{
			++m_refused;
			Core::LogOnce(Core::LogChannel::Zub, "occluder quads full", Core::LogLevel::Warning,
			              "occluder quads: all %u blocks are in use; quad 0x%08x refused", m_pool.GetCapacity(), name);
			return false;
		}
	}

	// The last two corners are stored exchanged, which turns row order into an outline. Corners
	// (0,0), (1,0), (0,1), (1,1) become (0,0), (1,0), (1,1), (0,1) and stay so; input already in
	// outline order gets crossed here and is swapped back below.
	Mth::Vector* corners = quad->corners;
	corners[0] = a;
	corners[1] = b;
	corners[2] = d;
	corners[3] = c;
	// The two halves of the outline must turn the same way; when they do not, corners 2 and 3 were crossed.
	const Mth::Vector first = UnitOrZero(Mth::CrossProduct(corners[0] - corners[1], corners[2] - corners[1]));
	const Mth::Vector second = UnitOrZero(Mth::CrossProduct(corners[1] - corners[2], corners[3] - corners[2]));
	if (Mth::DotProduct(first, second) < 0.0f)
		std::swap(corners[2], corners[3]);

	quad->enabled = 1;
	quad->centre = (a + b + c + d) * 0.25f;
	for (int i = 0; i < 4; ++i)
	{
		// Per axis, half the longer of two adjacent edges: a unit square in x and y gives 0.5,
		// 0.5, 0.
		const float edge1 = std::fabs(corners[1][i] - corners[0][i]);
		const float edge2 = std::fabs(corners[2][i] - corners[1][i]);
		quad->halfExtents[i] = 0.5f * (edge1 > edge2 ? edge1 : edge2);
	}
	Mth::Vector normal = UnitOrZero(Mth::CrossProduct(corners[1] - corners[0], corners[2] - corners[0]));
	// A point p on the plane satisfies dot(normal, p) = w.
	normal.w = Mth::DotProduct(normal, corners[0]);
	quad->plane = normal;
	quad->name = name;

	if (isNew)
	{
		quad->bvsId =
		    m_bvs.Insert(OccluderQuadDetail::BvsObject(quad), kBvsOccluderQuad, 0, OccluderQuadDetail::kQuadValue);
		// A quad the BVS refuses keeps its block and name but is off, so EnableOccluder can try
		// again later.
		if (quad->bvsId == kBvsNoCell)
			quad->enabled = 0;
		m_table->Insert(reinterpret_cast<uintptr_t>(quad), name);
	}
	return true;
}

// The result depends on the path: -1 for an unknown name, 1 or 0 from the BVS removal when
// switching off, the new BVS id when switching on, and the table index when nothing changes.
int COccluderQuads::EnableOccluder(uint32_t name, bool on)
{
	if (!m_table)
		return -1;
	const int index = m_table->Find(name);
	sOccluderQuad* quad = QuadAt(index);
	if (quad == nullptr)
		return -1;
	int result = index;
	if (quad->enabled != 0 && !on)
	{
		result = m_bvs.Remove(OccluderQuadDetail::BvsObject(quad), quad->bvsId) ? 1 : 0;
		quad->bvsId = kBvsNoCell;
	}
	else if (quad->enabled == 0 && on)
	{
		quad->bvsId =
		    m_bvs.Insert(OccluderQuadDetail::BvsObject(quad), kBvsOccluderQuad, 0, OccluderQuadDetail::kQuadValue);
		result = quad->bvsId;
		if (quad->bvsId == kBvsNoCell)
			return result; // the BVS refused it: the quad stays off
	}
	quad->enabled = on ? 1 : 0;
	return result;
}

int COccluderQuads::IsOccluderEnabled(uint32_t name) const
{
	const sOccluderQuad* quad = FindQuad(name);
	return quad != nullptr ? quad->enabled : 0;
}

void COccluderQuads::RemoveOccluder(uint32_t name)
{
	if (!m_table)
		return;
	const int index = m_table->Find(name);
	if (index >= 0)
		RemoveAt(index);
}

void COccluderQuads::RemoveOccluders(bool orphansOnly, const IOccluderNodeNames* nodes)
{
	if (!m_table)
		return;
	// Runs from the end, so a removal does not shift the entries still to be visited.
	for (int index = m_table->GetCount() - 1; index >= 0; --index)
	{
		// With orphansOnly set and no node lookup given, nothing is removed.
		if (orphansOnly && (nodes == nullptr || nodes->NodeExists((*m_table)[index].key)))
			continue;
		RemoveAt(index);
	}
}

const sOccluderQuad* COccluderQuads::FindQuad(uint32_t name) const
{
	return m_table ? QuadAt(m_table->Find(name)) : nullptr;
}

sOccluderQuad* COccluderQuads::QuadAt(int index) const
{
	if (!m_table || index < 0 || index >= m_table->GetCount())
		return nullptr;
	return reinterpret_cast<sOccluderQuad*>((*m_table)[index].value);
}

void COccluderQuads::RemoveAt(int index)
{
	// The pointer is read first, since removing the entry loses it.
	sOccluderQuad* quad = QuadAt(index);
	m_table->RemoveAt(index);
	if (quad->bvsId != kBvsNoCell)
		m_bvs.Remove(OccluderQuadDetail::BvsObject(quad), quad->bvsId);
	quad->bvsId = kBvsNoCell;
	quad->enabled = 0;
	m_pool.Give(quad);
}

} // namespace Vyn
