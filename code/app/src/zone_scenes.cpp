#include "app/zone_scenes.h"

#include <vector>

#include "core/crc.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/level/zone_objects.h"
#include "objects/nodes/node_array.h"
#include "objects/system/object_system.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sector.h"

namespace App
{

uint32_t LodSceneName(uint32_t sector) { return Crc::ExtendChecksum(sector, "_lod.scn"); }

void CZoneScenes::SetSceneActive(void* scene, bool active)
{
	// The zones hand back what the scene assets handed out: a CScene. The manager refuses one it does not hold.
	m_scenes.SetSceneActive(static_cast<Vyn::CScene*>(scene), active);
}

void CZoneScenes::SetZoneObjectsHidden(uint32_t zoneName, bool hidden)
{
	SetNodeArrayObjectsHidden(Obj::ZoneNodeArrayName(zoneName), hidden);
}

int CZoneScenes::ShowLevelOfDetail(Vyn::CScene& scene, bool variant)
{
	int switched = 0;
	for (const Vyn::CSector* sector : scene.GetSectors())
	{
		Vyn::CScene* lod = m_scenes.FindScene(LodSceneName(sector->GetName()));
		if (lod == nullptr || lod == &scene)
			continue;
		// Switching a sector on or off switches its collision with it.
		for (Vyn::CSector* stand : lod->GetSectors())
			stand->SetActive(variant);
		SetNodeArrayObjectsHidden(Obj::LodNodeArrayName(sector->GetName()), !variant);
		++switched;
	}
	return switched;
}

int CZoneScenes::ShowSceneLevelOfDetail(bool variant)
{
	// A copy of the list: showing a level changes sectors only, but the list is the manager's.
	const std::vector<Vyn::CScene*> scenes(m_scenes.GetScenes().begin(), m_scenes.GetScenes().end());
	int switched = 0;
	for (Vyn::CScene* scene : scenes)
		if (scene != nullptr)
			switched += ShowLevelOfDetail(*scene, variant);
	return switched;
}

bool CZoneScenes::IsModelLevelOfDetailOn()
{
	const Obj::CObjectSystem* system = m_objects != nullptr ? m_objects->get() : nullptr;
	const Obj::CCompositeObjectManager* objects = system != nullptr ? system->CompositeObjects() : nullptr;
	return objects != nullptr && objects->IsModelLodEnabled();
}

void CZoneScenes::SetModelLevelOfDetail(bool on)
{
	const Obj::CObjectSystem* system = m_objects != nullptr ? m_objects->get() : nullptr;
	if (Obj::CCompositeObjectManager* objects = system != nullptr ? system->CompositeObjects() : nullptr)
		objects->SetModelLodEnabled(on);
}

void CZoneScenes::SetNodeArrayObjectsHidden(uint32_t arrayName, bool hidden)
{
	const Obj::CObjectSystem* system = m_objects != nullptr ? m_objects->get() : nullptr;
	NodeAr::CNodeArrayManager* nodeArrays = system != nullptr ? system->NodeArrays() : nullptr;
	Obj::CCompositeObjectManager* objects = system != nullptr ? system->CompositeObjects() : nullptr;
	if (nodeArrays != nullptr && objects != nullptr)
		Obj::HideNodeArrayObjects(*nodeArrays, *objects, arrayName, hidden);
}

} // namespace App
