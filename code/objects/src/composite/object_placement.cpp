/*
 * Lets code that holds only script objects read a position or kill one; a failed cast to the
 * engine's own class gives false.
 */
#include "objects/composite/object_placement.h"

#include "objects/composite/composite_object.h"
#include "objects/model/view_services.h"

namespace Obj
{

bool CObjectPlacement::GetObjectPosition(const Script::IScriptObject& object, Mth::Vector* position)
{
	const auto* composite = dynamic_cast<const CCompositeObject*>(&object);
	if (composite == nullptr)
		return false;
	*position = composite->GetPos();
	return true;
}

bool CObjectPlacement::GetClosestCameraPosition(const Mth::Vector& point, Mth::Vector* position)
{
	return m_view.GetClosestCameraPosition(point, position);
}

bool CObjectPlacement::KillObject(Script::IScriptObject& object)
{
	auto* own = dynamic_cast<CObject*>(&object);
	// A dead object answers false, so true means this call did the killing.
	if (own == nullptr || own->IsDead())
		return false;
	own->Kill();
	return true;
}

} // namespace Obj
