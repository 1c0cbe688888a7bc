/*
 * Derives the names of node arrays by extending a zone's or sector's checksum with a suffix, and
 * hides or shows the objects that belong to one array's nodes. An object is found by using the
 * node's name as its ID.
 */
#include "objects/level/zone_objects.h"

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_array.h"

namespace Obj
{

uint32_t ZoneNodeArrayName(uint32_t zoneName) { return Crc::ExtendChecksum(zoneName, "_NodeArray"); }

uint32_t LodNodeArrayName(uint32_t sector) { return Crc::ExtendChecksum(sector, "_lod_NodeArray"); }

// Returns how many composite objects were found, whether or not their visibility changed; a
// missing array gives 0.
int HideNodeArrayObjects(const NodeAr::CNodeArrayManager& nodeArrays, const CCompositeObjectManager& objects,
                         uint32_t arrayName, bool hide)
{
	const Script::CArray* nodes = nodeArrays.GetNodeArray(arrayName);
	if (nodes == nullptr || nodes->GetType() != Script::ESymbolType::Structure)
		return 0;
	int found = 0;
	for (uint32_t i = 0; i < nodes->GetSize(); ++i)
	{
		const Script::CStruct* node = nodes->GetStructure(i);
		uint32_t name = 0;
		if (node == nullptr || !node->GetChecksum(Crc::NameChecksum("name"), &name))
			continue;
		// Null for a node without a live object too, so such nodes are passed over.
		if (auto* object = dynamic_cast<CCompositeObject*>(objects.GetObjectByID(name)))
		{
			object->Hide(hide);
			++found;
		}
	}
	return found;
}

} // namespace Obj
