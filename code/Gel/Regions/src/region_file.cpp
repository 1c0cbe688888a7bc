// Reading, checking and writing region files.
#include "gel/regions/region_file.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/byte_reader.h"
#include "gel/regions/byte_stream.h"

namespace ss
{
namespace RegionFileDetail
{
namespace
{

// Reassembles the word from little-endian bytes, then copies its bits into the float. Going
// through memcpy keeps the bit pattern exactly, NaN payloads and negative zero included, without
// reading an integer object as a float.
float ReadF32(Core::CByteReader& reader)
{
	const uint32_t bits = reader.ReadU32LE();
	float value = 0.0f;
	std::memcpy(&value, &bits, sizeof(value));
	return value;
}

// Four floats, 16 bytes, in the order in which WriteRecords writes a vertex.
Mth::Vector ReadVec(Core::CByteReader& reader)
{
	Mth::Vector v;
	v.x = ReadF32(reader);
	v.y = ReadF32(reader);
	v.z = ReadF32(reader);
	v.w = ReadF32(reader);
	return v;
}

// The braces zero the array first, so it never holds indeterminate bytes, even if the reader runs
// out.
template <size_t N> std::array<uint8_t, N> ReadArray(Core::CByteReader& reader)
{
	std::array<uint8_t, N> bytes{};
	reader.ReadBytes(bytes);
	return bytes;
}

// Areas and named groups share this 80-byte layout: three vectors make 48 bytes, name 4, index,
// region and kind 4, the six range fields 12 and the rest 12. The order of the reads is the file
// format. SGroupRecord::Write has to put the same fields in the same order, or a file written here
// will not read back.
SGroupRecord ReadGroup(Core::CByteReader& r)
{
	SGroupRecord g;
	g.minimum = ReadVec(r);
	g.maximum = ReadVec(r);
	g.centre = ReadVec(r);
	g.name = r.ReadU32LE();
	g.index = r.ReadU16LE();
	g.region = r.ReadU8();
	g.kind = r.ReadU8();
	g.firstCell = r.ReadU16LE();
	g.cellCount = r.ReadU16LE();
	g.firstNode = r.ReadU16LE();
	g.nodeCount = r.ReadU16LE();
	g.firstNeighbour = r.ReadU16LE();
	g.neighbourCount = r.ReadU16LE();
	g.rest = ReadArray<12>(r);
	return g;
}

// The records of array `which` to `stream`, which has room for them.
void WriteRecords(CByteStream& stream, const CRegion& region, int which)
{
	// There is no default case, so a number that names no array writes nothing. The fields of each
	// record go out one by one in file order, which keeps padding in the structs out of the file.
	// Each case must mirror its partner in ReadRecords.
	switch (static_cast<RegionArray>(which))
	{
	case RegionArray::Vertices:
		for (const Mth::Vector& v : region.vertices)
			for (const float f : {v.x, v.y, v.z, v.w})
				stream.WriteValue(f);
		break;
	case RegionArray::NodeLinks:
		for (const SNodeLink& link : region.nodeLinks)
			stream.WriteValue(link.bytes);
		break;
	case RegionArray::Nodes:
		for (const CNode& n : region.nodes)
			n.Write(stream);
		break;
	case RegionArray::Spare16:
		for (const auto& record : region.spare16)
			stream.WriteValue(record);
		break;
	case RegionArray::NodeTypes:
		// A record takes 24 bytes: 2 + 2 + 4 + 4 and the 12 bytes of rest.
		for (const SNodeType& t : region.nodeTypes)
		{
			stream.WriteValue(t.spare0);
			stream.WriteValue(t.category);
			stream.WriteValue(t.key);
			stream.WriteValue(t.capacity);
			stream.WriteValue(t.rest);
		}
		break;
	case RegionArray::CellLinks:
		// A record takes 16 bytes: 2 + 1 + 1, then four 16-bit fields, then the 32-bit terrain.
		for (const SCellLink& l : region.cellLinks)
		{
			stream.WriteValue(l.index);
			stream.WriteValue(l.region);
			stream.WriteValue(l.neighbourRegion);
			stream.WriteValue(l.cell);
			stream.WriteValue(l.neighbour);
			stream.WriteValue(l.wallMark);
			stream.WriteValue(l.length);
			stream.WriteValue(l.terrain);
		}
		break;
	case RegionArray::Cells:
		for (const CCell& c : region.cells)
			c.Write(stream);
		break;
	case RegionArray::Shapes:
		for (const CShape& shape : region.shapes)
			shape.Write(stream);
		break;
	case RegionArray::ShapeVertices:
		for (const uint16_t v : region.shapeVertices)
			stream.WriteValue(v);
		break;
	case RegionArray::SpareBytes:
		stream.Write(region.spareBytes.data(), static_cast<uint32_t>(region.spareBytes.size()));
		break;
	case RegionArray::Spare12:
		for (const auto& record : region.spare12)
			stream.WriteValue(record);
		break;
	case RegionArray::Areas:
		for (const SGroupRecord& g : region.areas)
			g.Write(stream);
		break;
	case RegionArray::AreaCells:
		for (const uint16_t v : region.areaCells)
			stream.WriteValue(v);
		break;
	case RegionArray::AreaNodes:
		for (const uint16_t v : region.areaNodes)
			stream.WriteValue(v);
		break;
	case RegionArray::NamedGroups:
		for (const SGroupRecord& g : region.namedGroups)
			g.Write(stream);
		break;
	case RegionArray::GroupNodes:
		for (const uint16_t v : region.groupNodes)
			stream.WriteValue(v);
		break;
	case RegionArray::AreaLinks:
		for (const SAreaLink& link : region.areaLinks)
			stream.WriteValue(link.bytes);
		break;
	}
}

// The bytes of array `which`.
std::vector<uint8_t> ArrayBytes(const CRegion& region, int which)
{
	// The count is widened to size_t before it is multiplied. The buffer is sized from the same
	// table that BuildRegionHeader uses, so a record whose written fields change size needs its
	// entry in kRegionRecordSizes changed too.
	std::vector<uint8_t> out(size_t{region.GetCount(static_cast<RegionArray>(which))} * kRegionRecordSizes[which]);
	CByteStream stream;
	stream.Init(out.data(), static_cast<uint32_t>(out.size()));
	WriteRecords(stream, region, which);
	return out;
}

// Reads `count` records of array `which` from `r`, which holds exactly their bytes.
void ReadRecords(Core::CByteReader& r, uint32_t count, CRegion& region, int which)
{
	// Records are appended, so the arrays of the region must be empty on entry; ReadRegionFile
	// passes a fresh one. Nothing here tests for a failed read: the caller looks at the reader
	// once the whole array is done. The count has been held against the file's size by then, which
	// bounds these loops.
	switch (static_cast<RegionArray>(which))
	{
	case RegionArray::Vertices:
		for (uint32_t i = 0; i < count; ++i)
			region.vertices.push_back(ReadVec(r));
		break;
	case RegionArray::NodeLinks:
		for (uint32_t i = 0; i < count; ++i)
			region.nodeLinks.push_back(SNodeLink{ReadArray<16>(r)});
		break;
	case RegionArray::Nodes:
		for (uint32_t i = 0; i < count; ++i)
		{
			// A node takes 64 bytes, 48 of them its location: position 16, orientation 16, id 4,
			// cell 2, region 1, rest 9. The numbers in the spare names are byte offsets in the
			// record: after spare48 come type at 50, group at 52, spare54, linkCount at 55,
			// spare56, firstLink at 58, spare60, excluded at 62 and spare63.
			CNode n;
			n.location.position = ReadVec(r);
			n.location.orientation.x = ReadF32(r);
			n.location.orientation.y = ReadF32(r);
			n.location.orientation.z = ReadF32(r);
			n.location.orientation.w = ReadF32(r);
			n.location.id = r.ReadU32LE();
			n.location.cell = r.ReadU16LE();
			n.location.region = r.ReadU8();
			n.location.rest = ReadArray<9>(r);
			n.spare48 = r.ReadU16LE();
			n.type = r.ReadU16LE();
			n.group = r.ReadU16LE();
			n.spare54 = r.ReadU8();
			n.linkCount = r.ReadU8();
			n.spare56 = r.ReadU16LE();
			n.firstLink = r.ReadU16LE();
			n.spare60 = r.ReadU16LE();
			n.excluded = r.ReadU8();
			n.spare63 = r.ReadU8();
			region.nodes.push_back(n);
		}
		break;
	case RegionArray::Spare16:
		for (uint32_t i = 0; i < count; ++i)
			region.spare16.push_back(ReadArray<16>(r));
		break;
	case RegionArray::NodeTypes:
		for (uint32_t i = 0; i < count; ++i)
		{
			SNodeType t;
			t.spare0 = r.ReadU16LE();
			t.category = r.ReadU16LE();
			t.key = r.ReadU32LE();
			t.capacity = r.ReadU32LE();
			t.rest = ReadArray<12>(r);
			region.nodeTypes.push_back(t);
		}
		break;
	case RegionArray::CellLinks:
		for (uint32_t i = 0; i < count; ++i)
		{
			SCellLink l;
			l.index = r.ReadU16LE();
			l.region = r.ReadU8();
			l.neighbourRegion = r.ReadU8();
			l.cell = r.ReadU16LE();
			l.neighbour = r.ReadU16LE();
			l.wallMark = r.ReadU16LE();
			l.length = r.ReadU16LE();
			l.terrain = r.ReadU32LE();
			region.cellLinks.push_back(l);
		}
		break;
	case RegionArray::Cells:
		for (uint32_t i = 0; i < count; ++i)
		{
			// A cell takes 12 bytes: four 16-bit fields, two single bytes and a last 16-bit field.
			CCell c;
			c.index = r.ReadU16LE();
			c.shape = r.ReadU16LE();
			c.area = r.ReadU16LE();
			c.firstLink = r.ReadU16LE();
			c.linkCount = r.ReadU8();
			c.region = r.ReadU8();
			c.spare = r.ReadU16LE();
			region.cells.push_back(c);
		}
		break;
	case RegionArray::Shapes:
		for (uint32_t i = 0; i < count; ++i)
		{
			// A shape takes 8 bytes. Its vertex count is a single byte, so a polygon has at most
			// 255 corners.
			CShape s;
			s.index = r.ReadU16LE();
			s.region = r.ReadU8();
			s.vertexCount = r.ReadU8();
			s.cell = r.ReadU16LE();
			s.firstVertex = r.ReadU16LE();
			region.shapes.push_back(s);
		}
		break;
	case RegionArray::ShapeVertices:
		for (uint32_t i = 0; i < count; ++i)
			region.shapeVertices.push_back(r.ReadU16LE());
		break;
	case RegionArray::SpareBytes:
		for (uint32_t i = 0; i < count; ++i)
			region.spareBytes.push_back(r.ReadU8());
		break;
	case RegionArray::Spare12:
		for (uint32_t i = 0; i < count; ++i)
			region.spare12.push_back(ReadArray<12>(r));
		break;
	case RegionArray::Areas:
		for (uint32_t i = 0; i < count; ++i)
			region.areas.push_back(ReadGroup(r));
		break;
	case RegionArray::AreaCells:
		for (uint32_t i = 0; i < count; ++i)
			region.areaCells.push_back(r.ReadU16LE());
		break;
	case RegionArray::AreaNodes:
		for (uint32_t i = 0; i < count; ++i)
			region.areaNodes.push_back(r.ReadU16LE());
		break;
	case RegionArray::NamedGroups:
		for (uint32_t i = 0; i < count; ++i)
			region.namedGroups.push_back(ReadGroup(r));
		break;
	case RegionArray::GroupNodes:
		for (uint32_t i = 0; i < count; ++i)
			region.groupNodes.push_back(r.ReadU16LE());
		break;
	case RegionArray::AreaLinks:
		for (uint32_t i = 0; i < count; ++i)
			region.areaLinks.push_back(SAreaLink{ReadArray<16>(r)});
		break;
	}
}

// Declared apart from its definition because GCC does not take the attribute after the parameter
// list of a definition. With it the compiler checks each call's arguments against the format
// string: the format is parameter 2 and its values begin at 3.
bool Refuse(std::string& error, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Returns false every time, so that a check can set the message and fail in one return statement.
// Text beyond 255 characters is cut off by vsnprintf, which still ends it with a null.
bool Refuse(std::string& error, const char* format, ...)
{
	char text[256];
	va_list args;
	va_start(args, format);
	std::vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	error = text;
	return false;
}

// A list [first, first + count) inside a list of `size` entries. An empty list fits whatever its first index: a
// record with nothing listed may carry any value there (a new node's first link is 0xffff).
bool RangeFits(uint32_t first, uint32_t count, size_t size) { return count == 0 || uint64_t{first} + count <= size; }

// All four components count, w included. CheckRegion runs this over the vertices before any shape
// is measured, because a NaN makes every ordered comparison false and would give the convexity
// test a meaningless sign.
bool IsFinite(const Mth::Vector& v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Convex in x and z, turning one way only, with an area.
bool IsConvex(const CRegion& region, const CShape& shape)
{
	// CheckRegion has already refused counts below three and vertex ranges that leave the list.
	// The modulo below closes the ring, so with four corners the last step uses corners 3, 0 and
	// 1.
	const int count = shape.vertexCount;
	double twiceArea = 0.0;
	int sign = 0;
	for (int i = 0; i < count; ++i)
	{
		const Mth::Vector a = region.GetShapeVertex(shape, i);
		const Mth::Vector b = region.GetShapeVertex(shape, (i + 1) % count);
		const Mth::Vector c = region.GetShapeVertex(shape, (i + 2) % count);
		// The shoelace sum. For the corners (0,0), (2,0), (2,2), (0,2) in x and z it adds 0 + 4 +
		// 4 + 0 = 8, twice the area of 4. Going round the other way gives -8. The floats are
		// widened first, so each product is exact in double.
		twiceArea += double{a.x} * b.z - double{b.x} * a.z;
		// The cross product of the edges a to b and b to c, whose sign tells which way the outline
		// bends at b. In the same square the first corner gives 2 * 2 - 0 * 0 = 4, and the other
		// three are positive as well.
		const double turn = (double{b.x} - a.x) * (double{c.z} - b.z) - (double{b.z} - a.z) * (double{c.x} - b.x);
		// A corner on a straight run has no direction, so it neither sets the sign nor breaks it.
		// Polygons with such extra vertices along an edge are accepted.
		if (turn == 0.0)
			continue;
		const int turnSign = turn > 0.0 ? 1 : -1;
		if (sign != 0 && turnSign != sign)
			return false;
		sign = turnSign;
	}
	// A convex polygon goes round once: its turns add up to one full turn, so the polygon's area carries the
	// sign of every turn. A star (turning twice round) has turns of one sign too; its vertex angles tell it apart.
	if (sign == 0 || twiceArea == 0.0 || (twiceArea > 0.0 ? 1 : -1) != sign)
		return false;
	// Adds up the signed turn at each corner. A square gives four quarter turns, 2 pi in all. A
	// five-pointed star drawn in one stroke turns 144 degrees five times, which is 720 degrees or
	// 4 pi, and fails the comparison at the end.
	double angle = 0.0;
	for (int i = 0; i < count; ++i)
	{
		const Mth::Vector a = region.GetShapeVertex(shape, i);
		const Mth::Vector b = region.GetShapeVertex(shape, (i + 1) % count);
		const Mth::Vector c = region.GetShapeVertex(shape, (i + 2) % count);
		const double ux = double{b.x} - a.x, uz = double{b.z} - a.z;
		const double vx = double{c.x} - b.x, vz = double{c.z} - b.z;
		angle += std::atan2(ux * vz - uz * vx, ux * vx + uz * vz);
	}
	// The inner fabs accepts either winding; the tolerance absorbs the rounding of up to 255 added
	// angles.
	return std::fabs(std::fabs(angle) - 2.0 * M_PI) < 1e-3;
}

// Serves both group arrays. The caller chooses the kind every record must carry, the node list its
// ranges refer to and the label used in messages. The error string is written only on failure.
bool CheckGroups(const CRegion& region, const std::vector<SGroupRecord>& records, uint8_t kind,
                 const std::vector<uint16_t>& members, const char* what, std::string& error)
{
	for (size_t i = 0; i < records.size(); ++i)
	{
		const SGroupRecord& g = records[i];
		if (g.index != i)
			return Refuse(error, "%s %zu: own index %u", what, i, g.index);
		if (g.kind != kind)
			return Refuse(error, "%s %zu: kind %u, expected %u", what, i, g.kind, kind);
		if (!RangeFits(g.firstNode, g.nodeCount, members.size()))
			return Refuse(error, "%s %zu: members %u+%u past the list of %zu", what, i, g.firstNode, g.nodeCount,
			              members.size());
		// A named group ends its checks here. Its cell range, neighbour range and bounds are not
		// examined, so code that uses those fields must first know that the record is an area.
		if (kind != kAreaKind)
			continue;
		if (!RangeFits(g.firstCell, g.cellCount, region.areaCells.size()))
			return Refuse(error, "%s %zu: cells %u+%u past the list of %zu", what, i, g.firstCell, g.cellCount,
			              region.areaCells.size());
		if (!RangeFits(g.firstNeighbour, g.neighbourCount, region.areaLinks.size()))
			return Refuse(error, "%s %zu: neighbours %u+%u past the list of %zu", what, i, g.firstNeighbour,
			              g.neighbourCount, region.areaLinks.size());
		if (!IsFinite(g.minimum) || !IsFinite(g.maximum))
			return Refuse(error, "%s %zu: bounds not finite", what, i);
	}
	// The whole list is walked, not just the ranges that records name, so a stray entry no group
	// lists is refused as well.
	for (size_t i = 0; i < members.size(); ++i)
		if (members[i] >= region.nodes.size())
			return Refuse(error, "%s member %zu: node %u of %zu", what, i, members[i], region.nodes.size());
	return true;
}

// Every index and link of a region read from a file.
bool CheckRegion(const CRegion& region, std::string& error)
{
	const size_t vertexCount = region.vertices.size();
	for (size_t i = 0; i < vertexCount; ++i)
		if (!IsFinite(region.vertices[i]))
			return Refuse(error, "vertex %zu: not finite", i);
	// Shapes and cells pair off one to one. Equal counts come first; the two loops below then ask
	// each side to name the other.
	if (region.shapes.size() != region.cells.size())
		return Refuse(error, "%zu shapes but %zu cells", region.shapes.size(), region.cells.size());
	// Has to precede the loop over the shapes, since IsConvex fetches vertices through these
	// entries.
	for (size_t i = 0; i < region.shapeVertices.size(); ++i)
		if (region.shapeVertices[i] >= vertexCount)
			return Refuse(error, "shape vertex entry %zu: vertex %u of %zu", i, region.shapeVertices[i], vertexCount);
	for (size_t i = 0; i < region.shapes.size(); ++i)
	{
		const CShape& s = region.shapes[i];
		if (s.index != i)
			return Refuse(error, "shape %zu: own index %u", i, s.index);
		if (s.vertexCount < 3)
			return Refuse(error, "shape %zu: %u vertices", i, s.vertexCount);
		if (!RangeFits(s.firstVertex, s.vertexCount, region.shapeVertices.size()))
			return Refuse(error, "shape %zu: vertices %u+%u past the list of %zu", i, s.firstVertex, s.vertexCount,
			              region.shapeVertices.size());
		// The bound is tested before the cell is looked up. If shape 5 names cell 7, then cell 7
		// must name shape 5; two shapes claiming one cell cannot both pass.
		if (s.cell >= region.cells.size() || region.cells[s.cell].shape != i)
			return Refuse(error, "shape %zu: cell %u does not name it back", i, s.cell);
		if (!IsConvex(region, s))
			return Refuse(error, "shape %zu: not a convex polygon", i);
		// The shapes, cells and links of a region name the slot it is loaded into: links never leave their region.
		if (s.region != region.index)
			return Refuse(error, "shape %zu: region %u, loaded as %u", i, s.region, region.index);
	}
	for (size_t i = 0; i < region.cells.size(); ++i)
	{
		const CCell& c = region.cells[i];
		if (c.index != i)
			return Refuse(error, "cell %zu: own index %u", i, c.index);
		if (c.shape >= region.shapes.size() || region.shapes[c.shape].cell != i)
			return Refuse(error, "cell %zu: shape %u does not name it back", i, c.shape);
		// One link stands for each edge, so a cell with a four-cornered shape needs exactly four.
		// The test above has already bounded c.shape, which makes the lookup here valid.
		if (c.linkCount != region.shapes[c.shape].vertexCount)
			return Refuse(error, "cell %zu: %u links for %u edges", i, c.linkCount, region.shapes[c.shape].vertexCount);
		if (!RangeFits(c.firstLink, c.linkCount, region.cellLinks.size()))
			return Refuse(error, "cell %zu: links %u+%u past the list of %zu", i, c.firstLink, c.linkCount,
			              region.cellLinks.size());
		// kNoIndex marks a cell that belongs to no area; any other value must name an existing
		// one.
		if (c.area != kNoIndex && c.area >= region.areas.size())
			return Refuse(error, "cell %zu: area %u of %zu", i, c.area, region.areas.size());
		if (c.region != region.index)
			return Refuse(error, "cell %zu: region %u, loaded as %u", i, c.region, region.index);
		// The range test above bounds these lookups. A link that is not a wall must name the cell
		// that lists it, so two cells cannot share a passable link. Wall links are exempt.
		for (uint32_t j = 0; j < c.linkCount; ++j)
		{
			const SCellLink& link = region.cellLinks[c.firstLink + j];
			if (!link.IsWall() && link.cell != i)
				return Refuse(error, "cell %zu: link %u belongs to cell %u", i, c.firstLink + j, link.cell);
		}
	}
	// Goes over the full list, so links that no cell lists are held to the same bounds.
	for (size_t i = 0; i < region.cellLinks.size(); ++i)
	{
		const SCellLink& link = region.cellLinks[i];
		if (!link.IsWall() && link.neighbour >= region.cells.size())
			return Refuse(error, "cell link %zu: neighbour cell %u of %zu", i, link.neighbour, region.cells.size());
		if (!link.IsWall() && link.cell >= region.cells.size())
			return Refuse(error, "cell link %zu: own cell %u of %zu", i, link.cell, region.cells.size());
		if (!link.IsWall() && link.region != region.index)
			return Refuse(error, "cell link %zu: region %u, loaded as %u", i, link.region, region.index);
	}
	for (size_t i = 0; i < region.nodeTypes.size(); ++i)
		if (region.nodeTypes[i].category >= kNodeCategoryCount)
			return Refuse(error, "node type %zu: category %u", i, region.nodeTypes[i].category);
	// Type, group and cell may each be kNoIndex, for none; otherwise they must be in range.
	// CRegionMgr depends on this: EnableNode indexes types, cells and groups by these fields, and
	// LinkedNodes walks the link range, with no bounds test of their own.
	for (size_t i = 0; i < region.nodes.size(); ++i)
	{
		const CNode& n = region.nodes[i];
		if (n.type != kNoIndex && n.type >= region.nodeTypes.size())
			return Refuse(error, "node %zu: type %u of %zu", i, n.type, region.nodeTypes.size());
		if (n.group != kNoIndex && n.group >= region.namedGroups.size())
			return Refuse(error, "node %zu: group %u of %zu", i, n.group, region.namedGroups.size());
		if (n.location.cell != kNoIndex && n.location.cell >= region.cells.size())
			return Refuse(error, "node %zu: cell %u of %zu", i, n.location.cell, region.cells.size());
		if (!RangeFits(n.firstLink, n.linkCount, region.nodeLinks.size()))
			return Refuse(error, "node %zu: links %u+%u past the list of %zu", i, n.firstLink, n.linkCount,
			              region.nodeLinks.size());
		if (!IsFinite(n.location.position))
			return Refuse(error, "node %zu: position not finite", i);
	}
	for (size_t i = 0; i < region.nodeLinks.size(); ++i)
	{
		// An unused node link holds kNoNodeLink; area links use kNoIndex for the same purpose.
		const uint16_t target = region.nodeLinks[i].GetTarget();
		if (target != kNoNodeLink && target >= region.nodes.size())
			return Refuse(error, "node link %zu: node %u of %zu", i, target, region.nodes.size());
	}
	for (size_t i = 0; i < region.areaLinks.size(); ++i)
	{
		const uint16_t target = region.areaLinks[i].GetTarget();
		if (target != kNoIndex && target >= region.areas.size())
			return Refuse(error, "area link %zu: area %u of %zu", i, target, region.areas.size());
	}
	for (size_t i = 0; i < region.areaCells.size(); ++i)
		if (region.areaCells[i] >= region.cells.size())
			return Refuse(error, "area cell entry %zu: cell %u of %zu", i, region.areaCells[i], region.cells.size());
	// The second call runs only when the first has passed, so the message always belongs to the
	// first failure found.
	return CheckGroups(region, region.areas, kAreaKind, region.areaNodes, "area", error) &&
	       CheckGroups(region, region.namedGroups, kNamedGroupKind, region.groupNodes, "named group", error);
}

} // namespace
} // namespace RegionFileDetail

// Lays the file out without writing it. Word 0 is the version, word 35 the total size, and between
// them each of the 17 arrays has a pair: its count at 1 + 2 * which and its byte offset at 2 + 2 *
// which. Array 3, for instance, owns words 7 and 8. The pairs are placed by array number, but the
// offsets grow in storage order.
std::array<uint32_t, 36> BuildRegionHeader(const CRegion& region)
{
	std::array<uint32_t, 36> header{};
	header[0] = kRegionFileVersion;
	uint32_t offset = kRegionHeaderSize;
	for (const uint8_t which : kRegionStorageOrder)
	{
		const uint32_t count = region.GetCount(static_cast<RegionArray>(which));
		header[1 + 2 * which] = count;
		header[2 + 2 * which] = offset;
		// An empty array adds nothing, so it shares its offset with the array stored after it.
		offset += count * kRegionRecordSizes[which];
	}
	header[35] = offset;
	return header;
}

// The header is built first because its last word gives the size of the buffer. The records must
// then go out in the same kRegionStorageOrder that the header was computed with: the stream simply
// moves forward, and another order would leave the offsets pointing at the wrong records.
std::vector<uint8_t> WriteRegionFile(const CRegion& region)
{
	const std::array<uint32_t, 36> header = BuildRegionHeader(region);
	std::vector<uint8_t> out(header[35]);
	CByteStream stream;
	stream.Init(out.data(), static_cast<uint32_t>(out.size()));
	WriteHeaderWords(header, stream);
	for (const uint8_t which : kRegionStorageOrder)
		RegionFileDetail::WriteRecords(stream, region, which);
	return out;
}

// On failure the region is left empty and the error says why; on success it holds the complete,
// checked contents. The arrays are parsed into a separate object, so a half-read region never
// reaches the caller. The name, the loaded mark and the groups are left to
// CRegionMgr::ReloadRegion.
bool ReadRegionFile(std::span<const uint8_t> bytes, CRegion& region, std::string& error)
{
	using RegionFileDetail::Refuse;
	region.Clear();
	region.index = 0;
	Core::CByteReader reader(bytes);
	if (bytes.size() < kRegionHeaderSize)
		return Refuse(error, "%zu bytes, shorter than the %u-byte header", bytes.size(), kRegionHeaderSize);
	std::array<uint32_t, 36> header{};
	for (uint32_t& word : header)
		word = reader.ReadU32LE();
	if (header[0] != kRegionFileVersion)
		return Refuse(error, "version %u, expected %u", header[0], kRegionFileVersion);
	if (header[2] != kRegionHeaderSize)
		return Refuse(error, "vertices at byte %u, expected %u", header[2], kRegionHeaderSize);
	// Refuses a file cut short and one with extra bytes at its end.
	if (header[35] != bytes.size())
		return Refuse(error, "header says %u bytes, the file has %zu", header[35], bytes.size());
	CRegion read;
	for (int which = 0; which < kRegionArrayCount; ++which)
	{
		const uint32_t count = header[1 + 2 * which];
		const uint32_t offset = header[2 + 2 * which];
		// Multiplied in 64 bits: 0x10000000 records of 16 bytes make 2 to the power 32, which
		// would wrap to zero in 32 bits and pass the test below.
		const uint64_t size = uint64_t{count} * kRegionRecordSizes[which];
		// The order matters: once the offset is known to be within the file, the subtraction
		// cannot wrap below zero.
		if (offset < kRegionHeaderSize || offset > bytes.size() || size > bytes.size() - offset)
			return Refuse(error, "array %d: %u records at byte %u pass the file's %zu bytes", which, count, offset,
			              bytes.size());
		// u16 indices name every record but the list entries: more records than they can name is refused.
		if (count > 0xffff && kRegionRecordSizes[which] != 2 && kRegionRecordSizes[which] != 1)
			return Refuse(error, "array %d: %u records, more than an index reaches", which, count);
		// The reader sees only this array's bytes, so records that are misread cannot run on into
		// the next array. Leftover bytes are refused too, which also catches a ReadRecords case
		// that disagrees with kRegionRecordSizes.
		Core::CByteReader records(bytes.subspan(offset, static_cast<size_t>(size)));
		RegionFileDetail::ReadRecords(records, count, read, which);
		if (records.Failed() || records.Remaining() != 0)
			return Refuse(error, "array %d: records cut short at byte %zu", which, offset + records.FailureOffset());
	}
	if (!RegionFileDetail::CheckRegion(read, error))
		return false;
	region = std::move(read);
	// The move replaced the index along with everything else, so it is set again.
	region.index = 0;
	return true;
}

// The name "park" becomes the region folder followed by "park.rgn.xen". The two extensions are why
// ReloadRegion calls GetFileName twice to get the bare name back.
std::string RegionFilePath(const std::string& name) { return std::string(kRegionFolder) + name + ".rgn.xen"; }

// Drops the folder and the last extension only: "a/park.rgn.xen" gives "park.rgn", and a second
// pass gives "park". The dot is looked for after the folder is gone, so a dot in a folder name
// cuts nothing.
std::string GetFileName(const std::string& path)
{
	const size_t slash = path.find_last_of("/\\:");
	std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
	const size_t dot = file.find_last_of('.');
	if (dot != std::string::npos)
		file.erase(dot);
	return file;
}

} // namespace ss

namespace ss
{

// Compares serialised bytes instead of fields. The headers go first, as they are cheap and settle
// every count. After that floats must match bit for bit, so 0.0 and -0.0 differ, and the spare
// fields count as well. The region's name takes no part.
bool CRegion::Equals(const CRegion& other) const
{
	if (BuildRegionHeader(*this) != BuildRegionHeader(other))
		return false;
	for (int which = 0; which < kRegionArrayCount; ++which)
	{
		// What the named groups and their node lists hold may differ. Their counts may not,
		// because those are part of the headers compared above.
		if (which == static_cast<int>(RegionArray::NamedGroups) || which == static_cast<int>(RegionArray::GroupNodes))
			continue;
		if (RegionFileDetail::ArrayBytes(*this, which) != RegionFileDetail::ArrayBytes(other, which))
			return false;
	}
	return true;
}

} // namespace ss
