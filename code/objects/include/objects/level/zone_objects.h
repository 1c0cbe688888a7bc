// The objects of a zone: a streamed zone of the level places its objects with the node array registered under the
// zone's name extended with "_NodeArray". When the zone is shown or hidden, so are the composite objects of those
// nodes (each node's "name" is its object's identifier; a node with no object is passed over). The objects of a
// sector's level-of-detail variant are placed the same way by the node array "<sector>_lod_NodeArray" and are hidden
// and shown with the variant. Main thread only.
#pragma once

#include <cstdint>

namespace NodeAr
{
class CNodeArrayManager;
}

namespace Obj
{

class CCompositeObjectManager;

// The name of the node array of the zone `zoneName`.
uint32_t ZoneNodeArrayName(uint32_t zoneName);
// The name of the node array that places the objects of the level-of-detail variant of the sector `sector`.
uint32_t LodNodeArrayName(uint32_t sector);

// Hides (or shows) the composite object of every node of the array `arrayName`; the number of objects found. No
// such array: none.
int HideNodeArrayObjects(const NodeAr::CNodeArrayManager& nodeArrays, const CCompositeObjectManager& objects,
                         uint32_t arrayName, bool hide);

} // namespace Obj
