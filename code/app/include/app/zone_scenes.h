// The zone maps' visibility over the program's scenes (PakMan::IZoneVisibility): a zone's main scene is switched on
// or off through the scene manager (a scene that is not one of its loaded ones is left alone), and the composite
// objects its node array places are hidden or shown with it. The entry gives one to its packages owner's zone maps
// while its scene manager exists and takes it back before the manager goes.
//
// It also switches a scene's level of detail. A sector "<name>" has a level-of-detail variant when the scene
// "<name>_lod.scn" is loaded; the variant's sectors stand in for it at a distance, and the composite objects placed by
// the node array "<name>_lod_NodeArray" belong to the variant. Showing the detailed level hides every sector of each
// variant (its collision goes off with it) and hides the variant's objects; showing the variant shows them again. The
// detailed sectors themselves are left as they are. As the game functions' level of detail (ToggleLOD) it switches
// every loaded scene so, and the models' distance level of detail of the pass's composite objects. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/general/game_functions.h"
#include "packages/zones/zone_man.h"

namespace Obj
{
class CObjectSystem;
}

namespace Vyn
{
class CScene;
class CSceneManager;
} // namespace Vyn

namespace App
{

// The name of the level-of-detail variant scene of the sector `sector`: "<sector>_lod.scn".
uint32_t LodSceneName(uint32_t sector);

class CZoneScenes final : public PakMan::IZoneVisibility, public Game::ILevelOfDetail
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

	// Shows the level-of-detail variants of the sectors of `scene` (`variant`) or its detailed level; the number of
	// its sectors that have a variant.
	int ShowLevelOfDetail(Vyn::CScene& scene, bool variant);

	// ---- Game::ILevelOfDetail
	// ShowLevelOfDetail over every loaded scene of the manager.
	int ShowSceneLevelOfDetail(bool variant) override;
	// The composite-object manager's switch (off, and nothing changed, without one).
	bool IsModelLevelOfDetailOn() override;
	void SetModelLevelOfDetail(bool on) override;

private:
	// Hides or shows the composite objects placed by the node array `arrayName`.
	void SetNodeArrayObjectsHidden(uint32_t arrayName, bool hidden);

	Vyn::CSceneManager& m_scenes;
	const std::unique_ptr<Obj::CObjectSystem>* m_objects;
};

} // namespace App
