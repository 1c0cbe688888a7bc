// Readers of the loaded nodes: look-up by name, positions, angles and orientations, profiles, links, the node
// prefix index and nearest-node queries. Those that find nodes by name go through the node-array manager they are
// given (node_array.h), which their caller has from the manager's owner; without one (null) every look-up finds
// nothing. A name of 0 finds nothing.
//
// Links: after registration a node's "links" holds node names. GetLink and GetLinkedNode answer 0 and null for an
// index outside the links.
//
// Main thread only. The prefix queries answer a buffer that the next query overwrites.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"

namespace NodeAr
{

class CNodeArrayManager;

Script::CStruct* GetNode(CNodeArrayManager* nodes, uint32_t name);
bool NodeExists(CNodeArrayManager* nodes, uint32_t name);
uint32_t GetNodeName(const Script::CStruct* node);
uint32_t GetNodePackage(const CNodeArrayManager* nodes, uint32_t name);
// The name of the loaded node array that holds the node; 0 when none does.
uint32_t GetNodeArrayNameOfNode(const CNodeArrayManager* nodes, uint32_t name);

// "pos" with w = 1, true; else (0, 0, 0, 1) and false.
bool GetPositionFromNode(const Script::CStruct* node, Mth::Vector* out);
bool GetNodePosition(CNodeArrayManager* nodes, uint32_t name, Mth::Vector* out);
// "angles", true; else (0, 0, 0, 1) and false.
bool GetAnglesFromNode(const Script::CStruct* node, Mth::Vector* out);
bool GetNodeAngles(CNodeArrayManager* nodes, uint32_t name, Mth::Vector* out);
// The rotation of "angles" (x, then y, then z, radians), else of the quaternion "orientation", else of "quat",
// else the identity.
void GetOrientationFromNode(const Script::CStruct* node, Mth::Matrix* out);
// The rotation of angles in radians about x, then y, then z: identity x RotX(x) x RotY(y) x RotZ(z) (row vectors),
// the identity when all three are 0.
Mth::Matrix AnglesMatrix(const Mth::Vector& angles);
void GetNodeOrientation(CNodeArrayManager* nodes, uint32_t name, Mth::Matrix* out);

Script::CArray* GetIgnoredLights(const Script::CStruct* node);
Script::CArray* GetIgnoredLights(CNodeArrayManager* nodes, uint32_t name);
bool GetProfileStructure(const Script::CStruct* node, Script::CStruct** out);
// The key from the node's "Profile" when present there, else from the node itself.
bool GetProfileChecksum(const Script::CStruct* node, uint32_t key, uint32_t* out);
bool GetProfileStructureParam(const Script::CStruct* node, uint32_t key, Script::CStruct** out);

int GetNumLinks(const Script::CStruct* node);
int GetNumLinks(CNodeArrayManager* nodes, uint32_t name);
uint32_t GetLink(const Script::CStruct* node, int index);
uint32_t GetLink(CNodeArrayManager* nodes, uint32_t name, int index);
Script::CStruct* GetLinkedNode(CNodeArrayManager* nodes, const Script::CStruct* node, int index);
Script::CStruct* GetLinkedNode(CNodeArrayManager* nodes, uint32_t name, int index);
bool IsLinkedTo(const Script::CStruct* node, const Script::CStruct* other);
bool IsLinkedTo(CNodeArrayManager* nodes, uint32_t name, uint32_t other);

// The node prefix index of the manager. AddNodePrefixTable reads a stored table (node_prefix.h); false
// when it is refused or there is no manager.
bool AddNodePrefixTable(CNodeArrayManager* nodes, uint32_t entryName, std::span<const uint8_t> bytes);
bool RemoveNodePrefixTable(CNodeArrayManager* nodes, uint32_t arrayName);
std::span<const uint32_t> GetIndexedNodes(CNodeArrayManager* nodes, uint32_t prefix);
// The same for the checksum of `prefix` with one trailing '_' taken off.
std::span<const uint32_t> GetIndexedNodesOfText(CNodeArrayManager* nodes, const char* prefix);
// The node of the prefix group whose "pos" is nearest to `position` (the first of equal distances); null for an
// empty group.
Script::CStruct* FindNearestIndexedNode(CNodeArrayManager* nodes, uint32_t prefix, const Mth::Vector& position);
// The nearest loaded node of that "class" and, when `type` is not 0 and the node has a "type", of that type.
Script::CStruct* FindNearestNodeOfClass(CNodeArrayManager* nodes, uint32_t classId, uint32_t type,
                                        const Mth::Vector& position);

} // namespace NodeAr
