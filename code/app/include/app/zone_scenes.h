// The zone maps' visibility over the program's scenes (PakMan::IZoneVisibility): a zone's main scene is switched on
// or off through the scene manager (a scene that is not one of its loaded ones is left alone), and the composite
// objects its node array places are hidden or shown with it. The entry gives one to the process-wide zone maps
// while its scene manager exists and takes it back before the manager goes. Main thread only.
#pragma once

#include <cstdint>

#include "packages/zones/zone_man.h"

namespace NodeAr
{
class CNodeArrayManager;
}

namespace Obj
{
class CCompositeObjectManager;
}

namespace Vyn
{
class CSceneManager;
}

namespace App
{

class CZoneScenes final : public PakMan::IZoneVisibility
{
public:
	// `nodeArrays` and `objects` null: the process-wide ones, looked up at each call (none: no object is changed).
	explicit CZoneScenes(Vyn::CSceneManager& scenes, NodeAr::CNodeArrayManager* nodeArrays = nullptr,
	                     Obj::CCompositeObjectManager* objects = nullptr)
	    : m_scenes(scenes), m_nodeArrays(nodeArrays), m_objects(objects)
	{
	}

	bool CanShowScenes() override { return true; }
	void SetSceneActive(void* scene, bool active) override;
	void SetZoneObjectsHidden(uint32_t zoneName, bool hidden) override;

private:
	Vyn::CSceneManager& m_scenes;
	NodeAr::CNodeArrayManager* m_nodeArrays;
	Obj::CCompositeObjectManager* m_objects;
};

} // namespace App
