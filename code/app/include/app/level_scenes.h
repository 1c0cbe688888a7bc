// The loaded scenes as the level's node interfaces see them (Obj::ILevelScenes): the scenes of the scene manager in
// load order, each sector a level sector that is shown, hidden, given collision, a light group, a look (blend mode
// and colour), a terrain value, its four options, a rotation, a scale and a position, and cloned into its scene
// under a new name; occluders and level meshes by name go to the engine's occluder quads. A rotation turns an
// instanced geometry through its world matrix and a scene sector's own meshes vertex by vertex about the scene
// origin, as a scale does; a position moves an instanced geometry's matrix, a scene sector's meshes by the step
// from the last position, and the sector's collision body.
//
// A sector made an occluder becomes the engine's occluder quad under its name: the middle plane of its box across
// the box's thinnest axis. A clone's collision is made from its master's, turned and scaled as the clone was, and
// added to the physics world at the clone's position (it is made again when the clone is turned or scaled once
// more, and only moved otherwise). The collision-piece tables are each scene's own (filled with its collision).
//
// The entry keeps one for the whole run and points it at the scene manager, the engine and the physics manager
// while they exist; without them it holds no scene, makes no occluder and no clone collision (said once). Main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "objects/level/level_scene.h"

namespace Phys
{
class Manager;
} // namespace Phys

namespace Vyn
{
class CEngine;
class CGeom;
class CLightManager;
class CScene;
class CSceneManager;
class CSector;
} // namespace Vyn

namespace App
{

// The shatter effect that sectors hand their geometry to: the settings of a Shatter call, then the pieces of one
// geometry (the number of instances made).
class ISectorShatter
{
public:
	virtual ~ISectorShatter() = default;
	virtual void SetShatterParams(const Script::CStruct& params) = 0;
	virtual int ShatterGeometry(const Vyn::CGeom& geometry) = 0;
};

class CLevelScenes final : public Obj::ILevelScenes
{
public:
	CLevelScenes();
	~CLevelScenes() override;

	int SceneCount() const override;
	Obj::ILevelScene* GetScene(int index) override;
	void SetMeshActive(uint32_t name, bool active) override;
	bool AddOccluder(const Script::CStruct* node) override;
	// The light manager's default model light group (0 without a manager).
	uint32_t DefaultLightGroup() const override;
	bool CreateLevelLight(const Script::CStruct& node, uint32_t name, bool createdAtStart,
	                      const Mth::Vector& position) override;
	bool KillLevelLight(uint32_t name) override;

	void SetShatterParams(const Script::CStruct& params) override;

	// Set by the entry while they exist.
	Vyn::CSceneManager* scenes = nullptr;
	// The shatter effect (null: shattering is not started, said once).
	ISectorShatter* shatter = nullptr;
	Vyn::CEngine* engine = nullptr;
	// The physics manager whose world clones' collision goes into (set by the entry).
	Phys::Manager* physics = nullptr;
	// The light manager the level's lights are made in (set by the entry; its lights exist between the scripts'
	// InitLightManager and UninitLightManager).
	Vyn::CLightManager* lights = nullptr;

	class CLevelSector;
	class CLevelScene;
	// The level sector over `sector` (made on first ask, kept while this object lives).
	CLevelSector& Wrap(Vyn::CSector& sector);

private:
	std::map<Vyn::CSector*, std::unique_ptr<CLevelSector>> m_sectors;
	std::map<Vyn::CScene*, std::unique_ptr<CLevelScene>> m_scenes;
};

} // namespace App
