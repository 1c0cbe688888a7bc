// Level geometry: the node interfaces of the classes "LevelGeometry" and "Occluder", which bring the scene sectors
// that a level's nodes name up and down.
//
// A "LevelGeometry" node names a sector (by its own name, or a master sector by "MasterName"):
//
// - Parse sets the sector up: shown with its collision when the node is created at start, else hidden; an occluder
//   with "Occluder" (its mesh switched off while the node is not created at start); its terrain (key 0xAF1E0CF4,
//   except the values 0xDE7A971B and "Stage"; the value 0x51404A70 also applies the sector look); its light group.
//   With "GeometryObject" an object is made from the global component array 0xE00C6D3D for the node. A node with
//   a master has no sector of its own yet: when it is created at start, Parse creates it.
// - Create shows the sector; with a master, a clone of the master under the node's name is made in every scene
//   that holds the master (once: later calls only show it), the master is hidden, and the clone takes the node's
//   light group, placement ("angles", "scale" when new, "pos") and options (bits 0 to 3 of key 0xAB4464F4).
// - Destroy hides every sector of the name and switches its level mesh off.
//
// A node whose sector does not exist falls back on the collision pieces of that name (collision_helpers.h): Create
// marks them in use, Destroy clears the mark, Parse sets it to the node's created-at-start state; without pieces
// nothing happens.
//
// The scenes come from the ILevelScenes given at construction, else the installed ones at each call; with none the
// operations answer "not available" (false, logged) and change nothing. Main thread only.
#pragma once

#include <cstdint>

#include "objects/level/level_scene.h"
#include "objects/nodes/node_parser.h"

namespace Obj
{

class CCompositeObjectManager;

// The global component array of the objects that "GeometryObject" nodes get.
inline constexpr uint32_t kGeometryObjectComponents = 0xE00C6D3D;
inline constexpr uint32_t kSectorTerrainKey = 0xAF1E0CF4;
inline constexpr uint32_t kSectorOptionsKey = 0xAB4464F4;

class CLevelGeometryNodeInterface final : public NodeAr::CNodeInterface
{
public:
	// Null scenes: the installed ones, looked up at each call; null objects: no geometry objects are made.
	explicit CLevelGeometryNodeInterface(ILevelScenes* scenes = nullptr, CCompositeObjectManager* objects = nullptr)
	    : m_scenes(scenes), m_objects(objects)
	{
	}

	void Parse(Script::CStruct* node, const NodeAr::CNodeInfo& info, uint32_t zone) override;
	bool Create(Script::CStruct* node, const NodeAr::CNodeInfo& info) override;
	bool Destroy(Script::CStruct* node, uint32_t name, uint32_t argument) override;

private:
	ILevelScenes* Scenes(const char* operation) const;
	void SetUp(ILevelScenes& scenes, ILevelSector& sector, Script::CStruct* node, const NodeAr::CNodeInfo& info);
	void MakeGeometryObject(uint32_t name) const;

	ILevelScenes* m_scenes;
	CCompositeObjectManager* m_objects;
};

// "Occluder": Create adds the node's occluder to the scene, Destroy switches the level mesh of its name off.
class COccluderNodeInterface final : public NodeAr::CNodeInterface
{
public:
	explicit COccluderNodeInterface(ILevelScenes* scenes = nullptr) : m_scenes(scenes) {}

	bool Create(Script::CStruct* node, const NodeAr::CNodeInfo& info) override;
	bool Destroy(Script::CStruct* node, uint32_t name, uint32_t argument) override;

private:
	ILevelScenes* m_scenes;
};

} // namespace Obj
