// What the object framework needs of the loaded scenes to bring a level's geometry up and down: sectors that can be
// shown, hidden, given collision, settings and clones, level meshes that can be switched off, occluders, and the
// collision-piece tables of each scene (pieces of level collision named after sectors; bit kCollisionPieceInUse of
// an entry's flags marks the piece as in use).
//
// The scenes belong to the render side, which hands its implementation to the level-geometry and occluder
// interfaces when it makes them; tests hand them fakes. Made without scenes, those interfaces answer that the scenes
// are not started (false, said once per operation) and change nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"
#include "render/scene/sector_collision_tables.h"

namespace Obj
{

inline constexpr uint32_t kCollisionPieceInUse = Vyn::kCollisionPieceInUse;

// The scenes' collision-piece records: an entry's flag word, the sector it belongs to and one word the physics side
// keeps; a record's flags and its entries.
using SCollisionPieceEntry = Vyn::SCollisionPieceEntry;
using SCollisionPieceRecord = Vyn::SCollisionPieceRecord;

// The look that the terrain value "sector settings" selects on a geometry node.
struct SSectorLook
{
	float first = 0.0f; // key 0x88E4D286
	uint8_t color[4] = {0, 0, 0, 255};
	uint32_t blendMode = 0; // default "blend"
	float last = 0.0f;      // key 0x1DF32087
};

class ILevelSector
{
public:
	virtual ~ILevelSector() = default;
	// Shown (drawn) or hidden.
	virtual void SetActive(bool active) = 0;
	virtual bool IsActive() const = 0;
	virtual void SetHasCollision(bool on) = 0;
	virtual void SetOccluder(bool on) = 0;
	virtual void SetTerrain(uint32_t terrain) = 0;
	virtual void SetLook(const SSectorLook& look) = 0;
	virtual void SetLightGroup(uint32_t group) = 0;
	// Bit 0 of the visibility mask: drawn in the viewports, or in none.
	virtual void SetVisible(bool visible) = 0;
	// The colour of the geometry's meshes (-1: all), as 0xAABBGGRR.
	virtual void SetColor(uint32_t colour, int mesh) = 0;
	// Rotation by the angles about x, then y, then z.
	virtual void SetRotation(const Mth::Vector& angles) = 0;
	virtual void SetScale(const Mth::Vector& scale) = 0;
	virtual void SetPosition(const Mth::Vector& pos) = 0;
	// Option `index` (0 to 3) on or off.
	virtual void SetOption(int index, bool on) = 0;
	// Brings the collision in line with the sector's placement.
	virtual void RefreshCollision() = 0;
	// Breaks the sector's geometry into flying pieces with the last shatter settings; false when nothing shattered.
	virtual bool Shatter() = 0;
};

class ILevelScene
{
public:
	virtual ~ILevelScene() = default;
	virtual ILevelSector* GetSector(uint32_t name) = 0;
	// A copy of `master` under `name` in this scene, or null when the scene refuses.
	virtual ILevelSector* CloneSector(ILevelSector& master, uint32_t name) = 0;
	// Collision-piece table 0 or 1.
	virtual std::span<SCollisionPieceRecord> CollisionPieces(int table) = 0;
};

class ILevelScenes
{
public:
	virtual ~ILevelScenes() = default;
	virtual int SceneCount() const = 0;
	virtual ILevelScene* GetScene(int index) = 0;
	// Switches the level mesh of that name on or off.
	virtual void SetMeshActive(uint32_t name, bool active) = 0;
	// Builds the node's occluder and adds it to the scene; false when the node describes none.
	virtual bool AddOccluder(const Script::CStruct* node) = 0;
	// The light group of sectors whose node names none.
	virtual uint32_t DefaultLightGroup() const = 0;
	// Makes the render core's light of a "LevelLight" node from its light keys, under the node's name, enabled when
	// the node is created at start, at `position`; false when none is made.
	virtual bool CreateLevelLight(const Script::CStruct& node, uint32_t name, bool createdAtStart,
	                              const Mth::Vector& position) = 0;
	// Kills the light of that node; false when there is none.
	virtual bool KillLevelLight(uint32_t name) = 0;
	// The settings the next shatters use (a Shatter call's structure).
	virtual void SetShatterParams(const Script::CStruct& params) = 0;

	// The first sector of that name across the scenes, and its scene when asked.
	ILevelSector* GetSector(uint32_t name, ILevelScene** scene = nullptr);
};

} // namespace Obj
