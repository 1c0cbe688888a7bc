/*
 * Reads nodes out of their script structures (positions, rotations, profile values, links) and
 * finds nodes by name, by name prefix or by class. Many functions come in pairs: one takes the
 * node itself, the other takes the manager and a name, looks the node up through GetNode and
 * forwards. A null manager, a null node or a missing field gives a neutral result such as 0, null,
 * the origin or an empty span, so calls can be chained without tests in between. Structures and
 * arrays returned are not copies and must not be freed by the caller.
 */
#include "objects/nodes/node_access.h"

#include <string>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_array.h"

namespace NodeAr
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kPos = "pos"_crc;
constexpr uint32_t kAngles = "angles"_crc;
constexpr uint32_t kOrientation = "orientation"_crc;
constexpr uint32_t kQuat = "quat"_crc;
constexpr uint32_t kProfile = "Profile"_crc;
constexpr uint32_t kIgnoredLights = "IgnoredLights"_crc;
constexpr uint32_t kLinks = "links"_crc;
constexpr uint32_t kClass = "class"_crc;
constexpr uint32_t kType = "type"_crc;

// Null for a missing node and for a node without links. The element type is not tested here;
// GetLink does that.
const Script::CArray* LinksOf(const Script::CStruct* node)
{
	Script::CArray* links = nullptr;
	if (node == nullptr || !node->GetArray(kLinks, &links))
		return nullptr;
	return links;
}

// The squared distance is enough for finding the nearest node and saves a square root. The w parts
// are ignored.
float DistanceSquared(const Mth::Vector& a, const Mth::Vector& b)
{
	const float dx = a.x - b.x;
	const float dy = a.y - b.y;
	const float dz = a.z - b.z;
	return dx * dx + dy * dy + dz * dz;
}

// The node's vector under `key` with w = 1; the origin point (and false) for no node or no such vector.
bool ReadPoint(const Script::CStruct* node, uint32_t key, Mth::Vector* out)
{
	*out = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	if (node == nullptr || !node->GetVector(key, out))
		return false;
	// Set again after the read, which may have written w as well; a point needs w = 1 to be moved
	// by a matrix.
	out->w = 1.0f;
	return true;
}

} // namespace

// The lookups by name go through here, so this one test covers a null manager for them.
Script::CStruct* GetNode(CNodeArrayManager* nodes, uint32_t name)
{
	return nodes != nullptr ? nodes->GetNode(name) : nullptr;
}

bool NodeExists(CNodeArrayManager* nodes, uint32_t name) { return GetNode(nodes, name) != nullptr; }

uint32_t GetNodeName(const Script::CStruct* node)
{
	uint32_t name = 0;
	if (node != nullptr)
		node->GetChecksum(kName, &name);
	return name;
}

uint32_t GetNodePackage(const CNodeArrayManager* nodes, uint32_t name)
{
	return nodes != nullptr ? nodes->GetNodePackage(name) : 0;
}

// Name 0 is answered here without asking the manager.
uint32_t GetNodeArrayNameOfNode(const CNodeArrayManager* nodes, uint32_t name)
{
	return nodes != nullptr && name != 0 ? nodes->GetNodeArrayNameOfNode(name) : 0;
}

bool GetPositionFromNode(const Script::CStruct* node, Mth::Vector* out) { return ReadPoint(node, kPos, out); }

bool GetNodePosition(CNodeArrayManager* nodes, uint32_t name, Mth::Vector* out)
{
	return GetPositionFromNode(GetNode(nodes, name), out);
}

bool GetAnglesFromNode(const Script::CStruct* node, Mth::Vector* out) { return ReadPoint(node, kAngles, out); }

bool GetNodeAngles(CNodeArrayManager* nodes, uint32_t name, Mth::Vector* out)
{
	return GetAnglesFromNode(GetNode(nodes, name), out);
}

// Rotations do not commute, so the order X, Y, Z is part of the meaning of the angles. The
// default-constructed matrix must be the identity: it is the start of the product and the result
// for zero angles.
Mth::Matrix AnglesMatrix(const Mth::Vector& angles)
{
	Mth::Matrix m;
	if (angles.x == 0.0f && angles.y == 0.0f && angles.z == 0.0f)
		return m;
	// Scratch space used by all three steps; each product is finished before the next rotation
	// overwrites it.
	Mth::Matrix r;
	m = m * Mth::CreateRotateXMatrix(r, angles.x);
	m = m * Mth::CreateRotateYMatrix(r, angles.y);
	m = m * Mth::CreateRotateZMatrix(r, angles.z);
	return m;
}

// Angles win over a quaternion, and "orientation" wins over "quat". A node with none of them gets
// the identity set at the start.
void GetOrientationFromNode(const Script::CStruct* node, Mth::Matrix* out)
{
	out->Ident();
	if (node == nullptr)
		return;
	Mth::Vector angles;
	if (node->GetVector(kAngles, &angles))
	{
		*out = AnglesMatrix(angles);
		return;
	}
	Mth::Quat quat;
	if (node->GetQuaternion(kOrientation, &quat) || node->GetQuaternion(kQuat, &quat))
		quat.GetMatrix(*out);
}

void GetNodeOrientation(CNodeArrayManager* nodes, uint32_t name, Mth::Matrix* out)
{
	GetOrientationFromNode(GetNode(nodes, name), out);
}

// Null when the node has no such list, so the caller must test the result.
Script::CArray* GetIgnoredLights(const Script::CStruct* node)
{
	Script::CArray* lights = nullptr;
	if (node != nullptr)
		node->GetArray(kIgnoredLights, &lights);
	return lights;
}

Script::CArray* GetIgnoredLights(CNodeArrayManager* nodes, uint32_t name)
{
	return GetIgnoredLights(GetNode(nodes, name));
}

bool GetProfileStructure(const Script::CStruct* node, Script::CStruct** out)
{
	*out = nullptr;
	// `out` was cleared first, so a failed call leaves null and not a stale pointer. An entry that
	// holds a null structure counts as absent.
	return node != nullptr && node->GetStructure(kProfile, out) && *out != nullptr;
}

// The profile overrides the node: if both hold the key, the profile's value is returned. If there
// is no profile, or it lacks the key, the node's own value is used.
bool GetProfileChecksum(const Script::CStruct* node, uint32_t key, uint32_t* out)
{
	Script::CStruct* profile = nullptr;
	if (GetProfileStructure(node, &profile) && profile->GetChecksum(key, out))
		return true;
	return node != nullptr && node->GetChecksum(key, out);
}

// Same order as GetProfileChecksum: the profile first, then the node itself.
bool GetProfileStructureParam(const Script::CStruct* node, uint32_t key, Script::CStruct** out)
{
	Script::CStruct* profile = nullptr;
	if (GetProfileStructure(node, &profile) && profile->GetStructure(key, out))
		return true;
	return node != nullptr && node->GetStructure(key, out);
}

// Counts the elements whatever their type. For a list that does not hold names, GetLink returns 0
// at each index although the count is not 0.
int GetNumLinks(const Script::CStruct* node)
{
	const Script::CArray* links = LinksOf(node);
	return links != nullptr ? static_cast<int>(links->GetSize()) : 0;
}

int GetNumLinks(CNodeArrayManager* nodes, uint32_t name) { return GetNumLinks(GetNode(nodes, name)); }

uint32_t GetLink(const Script::CStruct* node, int index)
{
	const Script::CArray* links = LinksOf(node);
	// The negative test comes before the cast to unsigned. With two links the valid indices are 0
	// and 1; index 2 returns 0.
	if (links == nullptr || index < 0 || static_cast<uint32_t>(index) >= links->GetSize() ||
	    links->GetType() != Script::ESymbolType::Name)
		return 0;
	return links->GetChecksum(static_cast<uint32_t>(index)).GetValue();
}

uint32_t GetLink(CNodeArrayManager* nodes, uint32_t name, int index) { return GetLink(GetNode(nodes, name), index); }

// An index out of range becomes name 0, which is then looked up like any other name.
Script::CStruct* GetLinkedNode(CNodeArrayManager* nodes, const Script::CStruct* node, int index)
{
	return GetNode(nodes, GetLink(node, index));
}

Script::CStruct* GetLinkedNode(CNodeArrayManager* nodes, uint32_t name, int index)
{
	return GetLinkedNode(nodes, GetNode(nodes, name), index);
}

// Links are one-way: a link from A to B makes this true for (A, B) and says nothing about (B, A).
// Names are compared, not structure pointers.
bool IsLinkedTo(const Script::CStruct* node, const Script::CStruct* other)
{
	const uint32_t otherName = GetNodeName(other);
	const int count = GetNumLinks(node);
	for (int i = 0; i < count; ++i)
	{
		if (GetLink(node, i) == otherName)
			return true;
	}
	return false;
}

bool IsLinkedTo(CNodeArrayManager* nodes, uint32_t name, uint32_t other)
{
	return IsLinkedTo(GetNode(nodes, name), GetNode(nodes, other));
}

bool AddNodePrefixTable(CNodeArrayManager* nodes, uint32_t entryName, std::span<const uint8_t> bytes)
{
	return nodes != nullptr && nodes->GetPrefixIndex().AddTable(entryName, bytes);
}

bool RemoveNodePrefixTable(CNodeArrayManager* nodes, uint32_t arrayName)
{
	return nodes != nullptr && nodes->GetPrefixIndex().RemoveTable(arrayName);
}

// A span owns nothing, so use it before prefix tables are added or removed.
std::span<const uint32_t> GetIndexedNodes(CNodeArrayManager* nodes, uint32_t prefix)
{
	if (nodes == nullptr)
		return {};
	return nodes->GetPrefixIndex().GetIndexedNodes(prefix);
}

std::span<const uint32_t> GetIndexedNodesOfText(CNodeArrayManager* nodes, const char* prefix)
{
	std::string text = prefix != nullptr ? prefix : "";
	// Drops one trailing underscore, so "Crate_" and "Crate" find the same nodes, while "Crate__"
	// becomes "Crate_". A null prefix is read as empty text.
	if (!text.empty() && text.back() == '_')
		text.pop_back();
	return GetIndexedNodes(nodes, Crc::GenerateChecksumValue(text.c_str()));
}

Script::CStruct* FindNearestIndexedNode(CNodeArrayManager* nodes, uint32_t prefix, const Mth::Vector& position)
{
	Script::CStruct* best = nullptr;
	// A squared distance, so nodes 1e10 units away or farther are not found.
	float bestDistance = 1e20f;
	for (uint32_t name : GetIndexedNodes(nodes, prefix))
	{
		Script::CStruct* node = GetNode(nodes, name);
		Mth::Vector pos;
		GetPositionFromNode(node, &pos);
		const float distance = DistanceSquared(position, pos);
		// A name in the index may have no node, and the position is then the origin, so the
		// pointer must be tested before the node can win. A node without a position is also
		// measured from the origin. On a tie the earlier one stays, as the comparison is strict.
		if (node != nullptr && distance < bestDistance)
		{
			best = node;
			bestDistance = distance;
		}
	}
	return best;
}

Script::CStruct* FindNearestNodeOfClass(CNodeArrayManager* nodes, uint32_t classId, uint32_t type,
                                        const Mth::Vector& position)
{
	CNodeArrayManager* manager = nodes;
	if (manager == nullptr)
		return nullptr;
	Script::CStruct* best = nullptr;
	float bestDistance = 1e20f;
	// The manager keeps the place of the iteration, so Begin and End must stay paired. Leave the
	// loop only by running out of nodes, because an early return would miss EndNodeIteration.
	manager->BeginNodeIteration(0);
	while (Script::CStruct* node = manager->GetNextNode())
	{
		uint32_t nodeClass = 0;
		if (!node->GetChecksum(kClass, &nodeClass) || nodeClass != classId)
			continue;
		uint32_t nodeType = 0;
		// Type 0 accepts any type. A node that has no type passes even when one is asked for; only
		// a different type rules it out.
		if (type != 0 && node->GetChecksum(kType, &nodeType) && nodeType != type)
			continue;
		Mth::Vector pos;
		GetPositionFromNode(node, &pos);
		const float distance = DistanceSquared(position, pos);
		if (distance < bestDistance)
		{
			best = node;
			bestDistance = distance;
		}
	}
	manager->EndNodeIteration();
	return best;
}

} // namespace NodeAr
