/*
 * Looks up composite objects' positions by id, leaving the output untouched when the id finds no
 * composite object.
 */
#include "objects/system/composite_positions.h"

#include "objects/composite/composite_object.h"
#include "objects/system/object_system.h"

namespace Obj
{

bool CCompositeObjectPositions::GetObjectPosition(uint32_t id, Mth::Vector* out)
{
	const auto* object = dynamic_cast<const CCompositeObject*>(m_objects.FindObject(id));
	if (object == nullptr)
		return false;
	*out = object->GetPos();
	return true;
}

} // namespace Obj
