// The zone maps' visibility over the program's scenes (PakMan::IZoneVisibility): a zone's main scene is switched on
// or off through the scene manager (a scene that is not one of its loaded ones is left alone), and the composite
// objects its node array places are hidden or shown with it. The entry gives one to its packages owner's zone maps
// while its scene manager exists and takes it back before the manager goes. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "packages/zones/zone_man.h"

namespace Obj
{
class CObjectSystem;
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
	// The node arrays and composite objects are those of the object system `objects` holds, looked up at each call
	// (null, or a system without them: no object is changed); it outlives the visibility.
	explicit CZoneScenes(Vyn::CSceneManager& scenes, const std::unique_ptr<Obj::CObjectSystem>* objects = nullptr)
	    : m_scenes(scenes), m_objects(objects)
	{
	}

	bool CanShowScenes() override { return true; }
	void SetSceneActive(void* scene, bool active) override;
	void SetZoneObjectsHidden(uint32_t zoneName, bool hidden) override;

private:
	Vyn::CSceneManager& m_scenes;
	const std::unique_ptr<Obj::CObjectSystem>* m_objects;
};

} // namespace App
