/*
 * Gives a composite object's position by id; any other id returns false and leaves the output
 * unwritten.
 */
#include "objects/composite/composite_positions.h"

#include "objects/composite/composite_object.h"

namespace Obj
{

bool CCompositeObjectPositions::GetObjectPosition(uint32_t id, Mth::Vector* out)
{
	const auto* object = dynamic_cast<const CCompositeObject*>(GetObjectByID(id));
	if (object == nullptr)
		return false;
	*out = object->GetPos();
	return true;
}

} // namespace Obj
