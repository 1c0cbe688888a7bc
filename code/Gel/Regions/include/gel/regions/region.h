// The records of a region and the region itself.
//
// A region is a navigation mesh in the horizontal plane: convex polygons (shapes) each owning one cell, cell links
// across the shapes' edges carrying terrain properties, named nodes standing on the mesh, areas that split the region
// into a grid of rectangles, and named node groups. A region is held as seventeen arrays of records, numbered as the
// region file's header numbers them (region_file.h reads and writes them). Records refer to each other by u16
// indices; 0xffff means none (node links use 0xf000). All geometry is two-dimensional in x and z: y and w take no
// part in edge and containment tests.
//
// A region read from a file has had every index, count and link checked (region_file.h), so the operations here
// follow indices without checking them again; a region put together by the builder (region_builder.cpp) is checked
// by writing and reading it back. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math.h"
#include "gel/regions/node_group.h"

namespace Script
{
class CArray;
}

namespace ss
{

class CByteStream;
class CResident;
// The residents standing in one shape, in the order they were added.
using ResidentList = std::list<CResident*>;

inline constexpr uint16_t kNoIndex = 0xffff;
inline constexpr uint16_t kNoNodeLink = 0xf000;
inline constexpr uint8_t kNoRegion = 0xff;
// The name of a location without a name of its own.
inline constexpr uint32_t kUnnamedLocation = 0xd6c4d972;

// A convex polygon (array 7). Its vertices are vertices[shapeVertices[firstVertex + i]], i < vertexCount, in polygon
// order; edge i runs from vertex i to vertex (i + 1) mod n.
struct CShape
{
	uint16_t index = kNoIndex;
	uint8_t region = 0;
	uint8_t vertexCount = 0;
	uint16_t cell = kNoIndex;
	uint16_t firstVertex = 0;

	// The record in file order, field by field (byte_stream.cpp).
	bool Write(CByteStream& stream) const;
};

// The cell of a shape (array 6): link j (cellLinks[firstLink + j]) belongs to edge j of the shape.
struct CCell
{
	uint16_t index = kNoIndex;
	uint16_t shape = kNoIndex;
	uint16_t area = kNoIndex;
	uint16_t firstLink = 0;
	uint8_t linkCount = 0;
	uint8_t region = 0;
	uint16_t spare = 0; // not interpreted; written as 0

	bool Write(CByteStream& stream) const;
};

// A cell link (array 5): the neighbour across one edge of a cell, or a wall (neighbour 0xffff).
struct SCellLink
{
	uint16_t index = kNoIndex;
	uint8_t region = kNoRegion;
	uint8_t neighbourRegion = kNoRegion;
	uint16_t cell = kNoIndex;
	uint16_t neighbour = kNoIndex;
	uint16_t wallMark = kNoIndex; // 0xffff on a wall, else 0; not read
	uint16_t length = 0;          // the edge's length in hundredths of a unit
	uint32_t terrain = 0;         // terrain property word (below)

	bool IsWall() const { return neighbour == kNoIndex; }
};

// A point on the mesh with its orientation and the cell it stands in (the first 48 bytes of a node).
struct SLocation
{
	Mth::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Quat orientation{0.0f, 0.0f, 0.0f, 1.0f};
	uint32_t id = kUnnamedLocation;
	uint16_t cell = kNoIndex;
	uint8_t region = kNoRegion;
	std::array<uint8_t, 9> rest{};

	bool IsPlaced() const { return cell != kNoIndex && region != kNoRegion; }
	// At `point` in `shape`'s cell; the orientation given, or all four components 0 without one.
	void Init(const Mth::Vector& point, const CShape& shape, const Mth::Quat* rotation);
	// In `cell`: its own index and the region it names.
	void SetCell(const CCell& in);
	// The 48 bytes in file order, the position's w written as 0.0.
	bool Write(CByteStream& stream) const;
};

// A named node (array 2).
struct CNode
{
	SLocation location;
	uint16_t spare48 = kNoIndex;
	uint16_t type = kNoIndex;  // node type (array 4)
	uint16_t group = kNoIndex; // named group (array 14)
	uint8_t spare54 = 1;
	uint8_t linkCount = 0;
	uint16_t spare56 = kNoNodeLink;
	uint16_t firstLink = kNoIndex; // first linked node (array 1); none in a new node
	uint16_t spare60 = kNoIndex;
	uint8_t excluded = 0; // free-node queries in mode 3 skip nodes where it is not 0
	uint8_t spare63 = 0;

	uint32_t GetId() const { return location.id; }
	bool Write(CByteStream& stream) const;
};

inline void SLocation::Init(const Mth::Vector& point, const CShape& shape, const Mth::Quat* rotation)
{
	position = point;
	cell = shape.cell;
	region = shape.region;
	orientation = rotation != nullptr ? *rotation : Mth::Quat{0.0f, 0.0f, 0.0f, 0.0f};
}

inline void SLocation::SetCell(const CCell& in)
{
	cell = in.index;
	region = in.region;
}

// A 16-byte link record: a node's linked node (array 1, target 0xf000 = none) or an area's neighbour area (array 16,
// target 0xffff = none). Only the region byte (offset 2) and the target (offset 6) are read; the rest is carried.
struct SLinkRecord
{
	std::array<uint8_t, 16> bytes{};

	uint8_t GetRegion() const { return bytes[2]; }
	uint16_t GetTarget() const { return static_cast<uint16_t>(bytes[6] | (bytes[7] << 8)); }
	void SetRegion(uint8_t region) { bytes[2] = region; }
	void SetTarget(uint16_t target)
	{
		bytes[6] = static_cast<uint8_t>(target & 0xff);
		bytes[7] = static_cast<uint8_t>(target >> 8);
	}
};
using SNodeLink = SLinkRecord;
using SAreaLink = SLinkRecord;

// A node type (array 4).
struct SNodeType
{
	uint16_t spare0 = 0;
	uint16_t category = 0;          // 0-9: which list of a node group takes nodes of this type
	uint32_t key = 0;               // matched by free-node queries
	uint32_t capacity = 0xffffffff; // users at once; 0xffffffff = unlimited
	std::array<uint8_t, 12> rest{};
};

// An area (array 11, kind 0) or a named node group (array 14, kind 1). A record the builder has made but not yet
// turned into either has kind 2.
struct SGroupRecord
{
	Mth::Vector minimum{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector maximum{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector centre{0.0f, 0.0f, 0.0f, 1.0f};
	uint32_t name = 0xfb3b8e48;
	uint16_t index = kNoIndex;
	uint8_t region = kNoRegion;
	uint8_t kind = 2;
	uint16_t firstCell = 0; // areas: first entry of the cell list (array 12)
	uint16_t cellCount = 0;
	uint16_t firstNode = 0; // first entry of the member list (array 13 for areas, 15 for named groups)
	uint16_t nodeCount = 0;
	uint16_t firstNeighbour = 0; // areas: first neighbour (array 16)
	uint16_t neighbourCount = 0;
	std::array<uint8_t, 12> rest{};

	// The box's w components written as 0.0.
	bool Write(CByteStream& stream) const;
};

inline constexpr uint8_t kAreaKind = 0;
inline constexpr uint8_t kNamedGroupKind = 1;

// Terrain property word: bits 0-3 the terrain type, the bits above restrictions.
inline constexpr uint32_t kTerrainTypeMask = 0xf;
inline constexpr uint32_t kTerrainOnlyExclusive = 0x10;
inline constexpr uint32_t kTerrainNoPed = 0x20;
inline constexpr uint32_t kTerrainNoSkater = 0x40;
inline constexpr uint32_t kTerrainNoAnimal = 0x80;
inline constexpr uint32_t kTerrainNoVehicle = 0x200;
inline constexpr uint32_t kTerrainSteepIncline = 0x400;
inline constexpr uint32_t kTerrainSteepDecline = 0x800;
inline constexpr uint32_t kTerrainTempDanger = 0x1000;
inline constexpr uint32_t kTerrainTempBlocked = 0x2000;
inline constexpr uint32_t kTerrainBlocked = 0x4000;
inline constexpr float kImpassableCost = 65278.0f;

// The terrain costs: one row of 19 floats per movable type. Slots 0-15 price the terrain types, slot 16 is the floor
// of TEMP_BLOCKED links, slots 8 and 9 double as the floors of NO_PED and NO_SKATER links.
class CTerrainCosts
{
public:
	using Row = std::array<float, 19>;
	static constexpr size_t kRowCount = 13;
	// The slot of a row that holds its cheapest listed cost.
	static constexpr size_t kCheapestSlot = 18;

	void SetRows(std::vector<Row> rows) { m_rows = std::move(rows); }
	// Loads the 13 rows from the scripts' cost table: an array of structures, each naming a movable type ("id"), the
	// kind of its cost list (0xade193ca: 0x5e11e590 prices terrain names, 0xf0ce5422 gives one cost for all) and the
	// list (0x50e2a857: structures of a terrain "id" and a cost 0xe7d96b03, a float or the name "blocked"). The row
	// being filled carries over from one entry to the next, starting impassable, so a list prices only what it names
	// on top of the entry before; slot 18 becomes the cheapest of the first as many slots as the list has entries.
	// An entry without its list or with another kind is skipped, its reason logged. Without a table every row is
	// impassable.
	void Load(const Script::CArray* table);
	const Row* GetRow(uint32_t type) const { return type < m_rows.size() ? &m_rows[type] : nullptr; }
	size_t GetRowCount() const { return m_rows.size(); }
	// The cost of a link with terrain word `terrain` for movable type `type`; impassable for a type without a row.
	float GetCost(uint32_t type, uint32_t terrain) const;

private:
	std::vector<Row> m_rows;
};

// "properties:\n" and one indented line per name the word carries (a debugging aid).
std::string TerrainPropertiesToText(uint32_t terrain);

// The seventeen arrays in header order; RegionArray numbers them.
enum class RegionArray : uint8_t
{
	Vertices,
	NodeLinks,
	Nodes,
	Spare16,
	NodeTypes,
	CellLinks,
	Cells,
	Shapes,
	ShapeVertices,
	SpareBytes,
	Spare12,
	Areas,
	AreaCells,
	AreaNodes,
	NamedGroups,
	GroupNodes,
	AreaLinks,
};
inline constexpr int kRegionArrayCount = 17;

class CRegion
{
public:
	CRegion() = default;
	CRegion(const CRegion&) = delete;
	CRegion& operator=(const CRegion&) = delete;
	CRegion(CRegion&&) = default;
	CRegion& operator=(CRegion&&) = default;

	// Empties every array, the group objects and the group map; index := 255, not loaded, not displayed. The shape
	// resident lists stay: their residents hold positions in them and leave them themselves.
	void Clear();
	// The number of records of array `which`.
	uint32_t GetCount(RegionArray which) const;
	bool IsLoaded() const { return m_loaded; }
	void SetLoaded(bool loaded) { m_loaded = loaded; }

	// Builds the group objects of the areas and named groups and the map from group names to their records
	// (node_group.cpp). Needs checked member lists.
	void BuildGroups();
	// The record of a named group, or null.
	const SGroupRecord* FindGroupRecord(uint32_t name) const;
	// The group object of a record of this region: kind 0 → area group, kind 1 → named group; null for other kinds.
	CNodeGroup* GetGroup(const SGroupRecord& record);

	void SetDisplay() { m_displayed = true; }
	void ClearDisplay() { m_displayed = false; }
	bool IsDisplayed() const { return m_displayed; }

	// Geometry over the records (the region's own shapes only).
	Mth::Vector GetShapeVertex(const CShape& shape, int i) const
	{
		return vertices[shapeVertices[shape.firstVertex + i]];
	}
	// True when (x, z) lies in the shape, its edges and corners included (within `tolerance`).
	bool ShapeContains(const CShape& shape, float x, float z, float tolerance = 1e-4f) const;
	// The horizontal distance from (x, z) to the shape: 0 inside.
	float ShapeDistance(const CShape& shape, float x, float z) const;
	// The mean of the shape's vertices in x and z.
	Mth::Vector ShapeCentre(const CShape& shape) const;

	// Shape geometry (shape_geometry.cpp), in x and z. Shapes may wind either way round: the inner side of an edge
	// is the side the shape lies on. Tolerances: 0.001 for side tests, 1e-4 for parallel.
	// The mean of the vertices, all four components.
	Mth::Vector ShapeCenter(const CShape& shape) const;
	// The unit normal of edge i pointing into the shape (y and w 0).
	Mth::Vector EdgeNormal(const CShape& shape, int edge) const;
	// True when p lies on the inner side of edge i (within 0.001).
	bool OnInnerSide(const CShape& shape, int edge, const Mth::Vector& p) const;
	// How far a ray from p along the unit direction d travels before it leaves through edge i; 0 when the ray runs
	// parallel to the edge or inward across it, or p is outside the edge.
	float EdgeCrossing(const CShape& shape, int edge, const Mth::Vector& p, const Mth::Vector& d) const;
	// The signed distance from p to the boundary (positive inside, negative outside, to the nearest outside edge);
	// `kind` 0 when the nearest point lies inside edge `edge`, 1 at its start vertex, 2 at its end vertex. A shape
	// without vertices gives 3.4e38 with kind and edge 3.
	float NearestEdge(const CShape& shape, const Mth::Vector& p, int* kind = nullptr, int* edge = nullptr) const;
	// p moved into the shape (onto the nearest edge, or the nearest vertex with its y and w), at most five
	// corrections; p itself when it is inside.
	Mth::Vector ClampPoint(const CShape& shape, const Mth::Vector& p) const;
	// The midpoint of the first edge of `shape` whose link leads into `other`'s cell, clamped into `shape`; false
	// (`out` unchanged) when no edge leads there.
	bool GetPortalPoint(const CShape& shape, const CShape& other, Mth::Vector& out) const;
	// Where edge i meets the circle (centre, radius): 0 not at all, 1 the whole edge inside, 2 the edge starts
	// inside and leaves, 3 it enters and ends inside, 4 it passes through.
	int CircleEdgeTest(const CShape& shape, int edge, const Mth::Vector& centre, float radius) const;
	// 5 when the segment s0-s1 comes within `radius` of edge i (heights dropped), else 0.
	int CapsuleEdgeTest(const CShape& shape, int edge, const Mth::Vector& s0, const Mth::Vector& s1,
	                    float radius) const;
	// The part of the line s + t·d inside the shape (Cyrus-Beck): the enter and exit parameters that were set, and the
	// shape across the edge that last set one (null for a wall). False when the line misses the shape.
	struct SClip
	{
		bool hasEnter = false;
		bool hasExit = false;
		float enter = 0.0f;
		float exit = 0.0f;
		const CShape* shape = nullptr;
	};
	bool ClipLine(const CShape& shape, const Mth::Vector& s, const Mth::Vector& d, SClip& clip) const;
	// The shape across edge i of `shape` (links never leave their region), or null for a wall.
	const CShape* ShapeAcross(const CShape& shape, int edge) const;

	// A straight walk from p toward q through the shapes, starting in `from`, crossing a link only when its terrain
	// costs movable type `type` at most `limit`. Reached: `stop` is q. Blocked (a wall or a dear link): `stop` is
	// where the segment meets the blocking edge, clamped into the last shape. `shape` is the shape the walk ended in
	// and `exitEdge` the edge it was stopped at (0xffff when reached). A walk never visits more shapes than the
	// region has: one that would (a segment along an edge can pass to and fro) ends there, blocked.
	struct SWalk
	{
		const CShape* shape = nullptr;
		uint16_t exitEdge = kNoIndex;
		Mth::Vector stop{0.0f, 0.0f, 0.0f, 1.0f};
		bool reached = false;
	};
	bool Walk(const CShape& from, const Mth::Vector& p, const Mth::Vector& q, const CTerrainCosts& costs, int type,
	          float limit, SWalk& walk) const;

	// The resident lists of the shapes. A shape without residents has no list. Adding returns the resident's
	// position in its shape's list, which removing takes back; removing a position of a shape without a list does
	// nothing.
	ResidentList::iterator AddShapeResident(uint16_t shape, CResident* resident);
	void RemoveShapeResident(uint16_t shape, ResidentList::iterator position);
	const ResidentList* GetShapeResidents(uint16_t shape) const;

	// Run-time blocking of a cell: every link of a neighbour that leads back into the cell is marked TEMP_BLOCKED
	// (and loses ONLY_EXCLUSIVE); unblocking clears the mark and gives ONLY_EXCLUSIVE back to links without a
	// restriction bit (0x3e0). A cell index past the end does nothing.
	void BlockIncoming(uint16_t cell);
	void UnblockIncoming(uint16_t cell);
	// True when a neighbour of the cell has a link back into it that movable type `type` may cross (the default
	// type, 1, crosses every link).
	bool HasIncomingLink(uint16_t cell, const CTerrainCosts& costs, int type) const;

	// Group records as boxes (group_record.cpp): areas and named groups bound their cells and nodes, so that the
	// search for the shape under a point tests a few boxes before it tests polygons.
	// Inside the box on every axis; an axis where the box is flat passes any coordinate.
	static bool GroupContains(const SGroupRecord& group, const Mth::Vector& p);
	// The number of axes on which p lies within the box; `mask` bit 1 x, 2 y, 4 z.
	static int CountContainedAxes(const SGroupRecord& group, const Mth::Vector& p, int& mask);
	// The nearest point of the box's surface: for a point inside, its projection onto the nearest face (x before y
	// before z on a tie); for a point outside, p clamped into the box with w 1.
	static Mth::Vector GroupClosestPoint(const SGroupRecord& group, const Mth::Vector& p);
	static float GroupDistance(const SGroupRecord& group, const Mth::Vector& p);
	// The box around the group's cells' shapes and its nodes, and from the origin (it starts there); the centre
	// between its corners.
	void ComputeGroupBounds(SGroupRecord& group) const;
	// The shape of the group for p. A shape over p (p inside it in x and z) within 9 units of its plane wins, the
	// nearest plane first; until one is found, a shape beside p at the smallest horizontal distance is kept, and it
	// wins over shapes far (9 or more) below or above p when it is within 1 of p. `distance` and `over` carry the
	// search on from one group to the next: with `over` set, `distance` is the best plane distance so far,
	// otherwise the best beside distance.
	const CShape* FindShapeInGroup(const SGroupRecord& group, const Mth::Vector& p, float& distance, bool& over) const;

	// Builder operations (region_builder.cpp): they work on the arrays as they stand.
	// Merges vertices equal in all four components; the shapes' vertex indices follow.
	void MergeVertices();
	// The bounds of the vertices in x and z (y from 0).
	void ComputeBounds();
	// A grid of `columns` × `rows` areas over the bounds.
	void BuildAreaGrid(int columns, int rows);
	// The cells of each area (a cell joins every area its first three vertices' triangle overlaps; the last such
	// area becomes the cell's).
	void BuildAreaCellLists();
	// The member nodes of each area, through each node's cell.
	void BuildAreaNodeLists();
	// The member nodes of each named group, through each node's group index.
	void BuildGroupNodeLists();
	// The index of the named group `name`, added when there is none.
	uint16_t FindOrAddNamedGroup(uint32_t name);
	// The cell links of every cell: one per edge, to every other shape sharing the edge, or a wall. False (the links
	// left empty) when a vertex is used by more than 64 shapes.
	bool BuildLinks();
	// The cell links of triangles: one per edge, to the first other cell sharing the edge, or a wall.
	void BuildTriangleLinks();
	// Every array but the named groups and their node lists equal.
	bool Equals(const CRegion& other) const;

	// The arrays, numbered as RegionArray.
	std::vector<Mth::Vector> vertices;
	std::vector<SNodeLink> nodeLinks;
	std::vector<CNode> nodes;
	std::vector<std::array<uint8_t, 16>> spare16;
	std::vector<SNodeType> nodeTypes;
	std::vector<SCellLink> cellLinks;
	std::vector<CCell> cells;
	std::vector<CShape> shapes;
	std::vector<uint16_t> shapeVertices;
	std::vector<uint8_t> spareBytes;
	std::vector<std::array<uint8_t, 12>> spare12;
	std::vector<SGroupRecord> areas;
	std::vector<uint16_t> areaCells;
	std::vector<uint16_t> areaNodes;
	std::vector<SGroupRecord> namedGroups;
	std::vector<uint16_t> groupNodes;
	std::vector<SAreaLink> areaLinks;

	Mth::Vector boundsMin{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector boundsMax{0.0f, 0.0f, 0.0f, 1.0f};
	// The region's slot in the manager; 255 when cleared.
	uint8_t index = 0;
	// The file name without folder and extensions.
	std::string name;

private:
	std::vector<CNodeGroup> m_areaGroups;
	std::vector<CNodeGroup> m_namedGroups;
	// Named-group name → record index; the first record of a name wins.
	std::unordered_map<uint32_t, uint16_t> m_groupMap;
	std::unordered_map<uint16_t, ResidentList> m_shapeResidents;
	bool m_loaded = false;
	bool m_displayed = false;
};

// Node ids that all mean the player's node, id 0.
uint32_t NormaliseNodeId(uint32_t id);

} // namespace ss
