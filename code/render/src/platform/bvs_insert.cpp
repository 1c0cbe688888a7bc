// BVS insert, remove and update: bounds into fixed point, the cell search, linking into cells and the object counts
// along the parent chain.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "render/platform/bvs.h"

namespace Vyn
{
namespace BvsInsertDetail
{
namespace
{

// The range types 2, 3 and 4 are clamped to before conversion (16-bit fixed point holds +-1023.97).
constexpr float kCoordinateLimit = 1023.0f;
constexpr float kSizeLimit = 2047.0f;
// Share of the world's half extent in x that flag kBvsFlagRootCell raises the search radius to.
constexpr float kRootCellRadiusShare = 0.95f;

float Clamped(float value) { return std::clamp(value, -kCoordinateLimit, kCoordinateLimit); }

// A sphere as it will be stored: each component through fixed point and back.
Mth::Vector Quantised(float x, float y, float z, float radius)
{
	return {BvsFromFixed(BvsToFixed(x)), BvsFromFixed(BvsToFixed(y)), BvsFromFixed(BvsToFixed(z)),
	        BvsFromFixed(BvsToFixed(radius))};
}

Mth::Vector WorldSphere(const IBvsInstance& instance)
{
	const Mth::Vector sphere = instance.GetBoundingSphere();
	const Mth::Vector centre = instance.GetWorldMatrix().Transform(Mth::Vector(sphere.x, sphere.y, sphere.z, 1.0f));
	return {centre.x, centre.y, centre.z, sphere.w};
}

uint16_t TreeOf(int32_t id) { return static_cast<uint16_t>(static_cast<uint32_t>(id) >> 16); }

} // namespace
} // namespace BvsInsertDetail

void CBvs::SetNodeSphere(sBvsSphereNode* node, float x, float y, float z, float radius)
{
	node->x = BvsToFixed(x);
	node->y = BvsToFixed(y);
	node->z = BvsToFixed(z);
	node->radius = BvsToFixed(radius);
}

Mth::Vector CBvs::GetQuadHalfExtents(const sBvsQuadNode* node)
{
	Mth::Vector half;
	for (int axis = 0; axis < 3; ++axis)
	{
		const int first = std::abs(node->points[1][axis] - node->points[0][axis]);
		const int second = std::abs(node->points[2][axis] - node->points[1][axis]);
		half[axis] = BvsFromFixed(std::max(first, second)) * 0.5f;
	}
	half.w = 0.0f;
	return half;
}

Mth::Vector CBvs::GetNodeSphere(const sBvsNode* node)
{
	switch (node->Pool())
	{
	case kBvsPoolSphere:
	{
		const auto* sphere = static_cast<const sBvsSphereNode*>(node);
		return {BvsFromFixed(sphere->x), BvsFromFixed(sphere->y), BvsFromFixed(sphere->z),
		        BvsFromFixed(sphere->radius)};
	}
	case kBvsPoolBox:
	{
		const auto* box = static_cast<const sBvsBoxNode*>(node);
		const Mth::Vector half(BvsFromFixed(box->sizeX) * 0.5f, BvsFromFixed(box->sizeY) * 0.5f,
		                       BvsFromFixed(box->sizeZ) * 0.5f);
		return {BvsFromFixed(box->minX) + half.x, BvsFromFixed(box->minY) + half.y, BvsFromFixed(box->minZ) + half.z,
		        half.Length()};
	}
	case kBvsPoolQuad:
	{
		const auto* quad = static_cast<const sBvsQuadNode*>(node);
		Mth::Vector centre;
		for (int axis = 0; axis < 3; ++axis)
		{
			int sum = 0;
			for (const auto& point : quad->points)
				sum += point[axis];
			centre[axis] = BvsFromFixed(sum) * 0.25f;
		}
		centre.w = GetQuadHalfExtents(quad).Length();
		return centre;
	}
	default:
		return {0.0f, 0.0f, 0.0f, 1.0f};
	}
}

int32_t CBvs::FindCell(const Mth::Vector& sphere, uint16_t treeIndex) const
{
	if (treeIndex >= m_trees.size())
		return 0;
	const sBvsTree& tree = m_trees[treeIndex];
	const sBvsCell& root = tree.cells[0];
	float x = BvsFromFixed(root.x);
	float z = BvsFromFixed(root.z);
	const float rootRadius = BvsFromFixed(root.radius);
	float halfWidth = std::sqrt(rootRadius * rootRadius * 0.5f);
	if (std::fabs(x - sphere.x) + sphere.w > halfWidth || std::fabs(z - sphere.z) + sphere.w > halfWidth)
		return 0;

	// Descend while the sphere stays inside one quadrant; the quadrants taken form the in-level position.
	uint32_t level = 0;
	uint32_t position = 0;
	bool crossing = false;
	for (;;)
	{
		const float qx = sphere.x - x;
		const float qz = sphere.z - z;
		if (sphere.w > std::fabs(qx) || sphere.w > std::fabs(qz))
		{
			crossing = true;
			break;
		}
		const uint32_t quadrant = (qx > 0.0f ? 1u : 0u) | (qz > 0.0f ? 2u : 0u);
		if (level == tree.depth)
			break;
		halfWidth *= 0.5f;
		x += (quadrant & 1u) != 0 ? halfWidth : -halfWidth;
		z += (quadrant & 2u) != 0 ? halfWidth : -halfWidth;
		position = position * 4 + quadrant;
		++level;
	}
	const auto index = static_cast<uint16_t>(m_levelOffsets[level] + position);

	const sBvsCell& cell = tree.cells[index];
	if (!crossing && tree.hasChildTrees != 0 && cell.child != kBvsNone && (cell.child & kBvsChildTreeLink) != 0)
	{
		const auto childTree = static_cast<uint16_t>(cell.child & ~kBvsChildTreeLink);
		const int32_t inner = FindCell(sphere, childTree);
		if (inner != 0)
			return BvsInsertDetail::TreeOf(inner) != 0 ? inner
			                                           : static_cast<int32_t>((uint32_t{childTree} << 16) | inner);
	}
	return index;
}

bool CBvs::SphereFitsCell(const Mth::Vector& sphere, int32_t id) const
{
	const sBvsCell* cell = GetCell(id);
	if (cell == nullptr)
		return false;
	// The whole sphere inside the cell's circle: centre distance plus radius below the cell's radius.
	const float dx = BvsFromFixed(cell->x) - sphere.x;
	const float dz = BvsFromFixed(cell->z) - sphere.z;
	return std::sqrt(dx * dx + dz * dz) + sphere.w < BvsFromFixed(cell->radius);
}

void CBvs::AddToAncestors(const sBvsCell* cell, int delta)
{
	for (sBvsCell* parent = GetParentCell(cell); parent != nullptr; parent = GetParentCell(parent))
		if (parent->rootFlag == 0)
			parent->objectsBelow = static_cast<uint16_t>(parent->objectsBelow + delta);
}

int32_t CBvs::Insert(void* object, uint8_t type, uint8_t flags, uint16_t value)
{
	using namespace BvsInsertDetail;
	if (object == nullptr || type >= kBvsObjectTypeCount || m_trees.empty())
		return kBvsNoCell;

	sBvsNode* node = nullptr;
	switch (type)
	{
	case kBvsRenderInstance:
	{
		auto* instance = static_cast<IBvsInstance*>(object);
		sBvsSphereNode* sphereNode = AllocSphereNode();
		// A refused instance keeps no node: Update then answers kBvsNoCell instead of writing into a node that
		// is not its own.
		instance->SetBvsNode(sphereNode);
		if (sphereNode == nullptr)
			return kBvsNoCell;
		const Mth::Vector sphere = WorldSphere(*instance);
		SetNodeSphere(sphereNode, sphere.x, sphere.y, sphere.z, sphere.w);
		sphereNode->frameStamp = -1;
		node = sphereNode;
		break;
	}
	case kBvsOccluderQuad:
	{
		sBvsQuadNode* quadNode = AllocQuadNode();
		if (quadNode == nullptr)
			return kBvsNoCell;
		quadNode->hiddenCount = 0;
		quadNode->frameHiddenCount = 0;
		const std::span<const Mth::Vector, 4> corners = static_cast<IBvsQuad*>(object)->GetCorners();
		for (int i = 0; i < 4; ++i)
			for (int axis = 0; axis < 3; ++axis)
				quadNode->points[i][axis] = BvsToFixed(corners[i][axis]);
		node = quadNode;
		break;
	}
	case kBvsSceneGeom:
	{
		sBvsBoxNode* boxNode = AllocBoxNode();
		if (boxNode == nullptr)
			return kBvsNoCell;
		Mth::Vector minimum;
		Mth::Vector maximum;
		static_cast<IBvsBox*>(object)->GetBox(minimum, maximum);
		// The size is taken from the unclamped minimum, so a box reaching past the limit keeps its far side.
		boxNode->minX = BvsToFixed(Clamped(minimum.x));
		boxNode->minY = BvsToFixed(Clamped(minimum.y));
		boxNode->minZ = BvsToFixed(Clamped(minimum.z));
		boxNode->sizeX = BvsToFixedSize(std::min(maximum.x - minimum.x, kSizeLimit));
		boxNode->sizeY = BvsToFixedSize(std::min(maximum.y - minimum.y, kSizeLimit));
		boxNode->sizeZ = BvsToFixedSize(std::min(maximum.z - minimum.z, kSizeLimit));
		node = boxNode;
		break;
	}
	default:
	{
		sBvsSphereNode* sphereNode = AllocSphereNode();
		if (sphereNode == nullptr)
			return kBvsNoCell;
		const Mth::Vector sphere = static_cast<IBvsSphere*>(object)->GetBoundingSphere();
		SetNodeSphere(sphereNode, Clamped(sphere.x), Clamped(sphere.y), Clamped(sphere.z),
		              std::min(sphere.w, kCoordinateLimit));
		sphereNode->frameStamp = -1;
		node = sphereNode;
		break;
	}
	}

	// The pool bits stay the allocator's: a caller's bits there would send the node back to another pool.
	node->flags |= static_cast<uint8_t>(flags & ~kBvsPoolMask);
	node->object = object;
	node->type = type;
	node->value = value;

	// The cell is searched with the sphere as stored, so the node lies within the square of the cell it joins.
	Mth::Vector search = GetNodeSphere(node);
	if ((node->flags & kBvsFlagRootCell) != 0)
		search.w = std::max(search.w, kRootCellRadiusShare * m_halfExtents.x);
	const int32_t id = FindCell(search, 0);
	sBvsCell* cell = GetCell(id);
	PushToCell(cell, node);
	++cell->ownObjects;
	AddToAncestors(cell, 1);
	return id;
}

sBvsNode* CBvs::UnlinkFromCell(sBvsCell* cell, const void* object)
{
	const uint8_t pools[3] = {kBvsPoolSphere, kBvsPoolBox, kBvsPoolQuad};
	for (const uint8_t pool : pools)
	{
		uint16_t* link = ListHead(cell, pool);
		while (*link != kBvsNone)
		{
			sBvsNode* node = pool == kBvsPoolSphere ? static_cast<sBvsNode*>(GetSphereNode(*link))
			                 : pool == kBvsPoolBox  ? static_cast<sBvsNode*>(GetBoxNode(*link))
			                                        : static_cast<sBvsNode*>(GetQuadNode(*link));
			if (node == nullptr)
				break;
			if (node->object == object)
			{
				*link = node->next;
				node->next = kBvsNone;
				--cell->ownObjects;
				return node;
			}
			link = &node->next;
		}
	}
	return nullptr;
}

bool CBvs::Remove(void* object, int32_t id)
{
	bool found = true;
	sBvsCell* cell = GetCell(id);
	sBvsNode* node = cell != nullptr ? UnlinkFromCell(cell, object) : nullptr;
	if (node == nullptr)
	{
		found = false;
		cell = m_rootCells;
		node = cell != nullptr ? UnlinkFromCell(cell, object) : nullptr;
		if (node == nullptr)
			return false;
	}
	AddToAncestors(cell, -1);
	// An instance keeps no reference to a node it no longer owns: a later Update would write into (or re-insert
	// from) a node that another object may hold by then.
	if (node->type == kBvsRenderInstance && node->Pool() == kBvsPoolSphere)
		static_cast<IBvsInstance*>(node->object)->SetBvsNode(nullptr);
	// A node unlinked from the root after a stale id goes back to its pool as well: kept out of every list, it
	// would be lost to the pool for good.
	FreeNode(node);
	return found;
}

int32_t CBvs::Update(IBvsInstance* instance, int32_t id)
{
	sBvsSphereNode* node = instance != nullptr ? instance->GetBvsNode() : nullptr;
	if (node == nullptr)
		return kBvsNoCell;
	const Mth::Vector world = BvsInsertDetail::WorldSphere(*instance);
	const Mth::Vector stored = BvsInsertDetail::Quantised(world.x, world.y, world.z, world.w);
	if (SphereFitsCell(stored, id))
	{
		SetNodeSphere(node, world.x, world.y, world.z, world.w);
		return id;
	}
	const uint8_t type = node->type;
	const auto flags = static_cast<uint8_t>(node->flags & ~kBvsPoolMask);
	const uint16_t value = node->value;
	Remove(instance, id);
	return Insert(instance, type, flags, value);
}

void CBvs::SetNodeValue(int32_t /*id*/, uint16_t /*value*/, void* /*object*/) {}

} // namespace Vyn
