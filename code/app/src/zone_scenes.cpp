#include "app/zone_scenes.h"

#include "objects/composite/composite_object_manager.h"
#include "objects/level/zone_objects.h"
#include "objects/nodes/node_array.h"
#include "objects/system/object_system.h"
#include "render/scene/scene_manager.h"

namespace App
{

void CZoneScenes::SetSceneActive(void* scene, bool active)
{
	// The zones hand back what the scene assets handed out: a CScene. The manager refuses one it does not hold.
	m_scenes.SetSceneActive(static_cast<Vyn::CScene*>(scene), active);
}

void CZoneScenes::SetZoneObjectsHidden(uint32_t zoneName, bool hidden)
{
	const Obj::CObjectSystem* system = m_objects != nullptr ? m_objects->get() : nullptr;
	NodeAr::CNodeArrayManager* nodeArrays = system != nullptr ? system->NodeArrays() : nullptr;
	Obj::CCompositeObjectManager* objects = system != nullptr ? system->CompositeObjects() : nullptr;
	if (nodeArrays != nullptr && objects != nullptr)
		Obj::HideNodeArrayObjects(*nodeArrays, *objects, Obj::ZoneNodeArrayName(zoneName), hidden);
}

} // namespace App
