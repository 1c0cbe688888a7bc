// The node commands of level geometry that scripts run on nodes by name: SetLightGroup gives the sector of a
// "LevelGeometry" node a light group, so its meshes gather the lights of that group.
//
// Node selection: with the flag `links` (or 0xBCEB479A) the call does nothing and answers true. With a prefix
// string (key 0x6C4E7971) every node of that prefix group of the node-array prefix index is taken (one trailing '_'
// of the text is dropped unless the flag 0x80804991 is present) and the answer is true. Otherwise the node `name`
// is taken and the command's own answer is returned.
//
// The command: only a "LevelGeometry" node whose sector one of the loaded scenes holds is changed (its light group
// becomes the required name 0x9655CFF7); an unknown node, another class, a missing sector or a missing group answer
// false. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "objects/level/level_scene.h"

namespace Obj
{

inline constexpr uint32_t kNodeLightGroupKey = 0x9655CFF7;

class CLevelNodeFunctions
{
public:
	explicit CLevelNodeFunctions(ILevelScenes& scenes) : m_scenes(scenes) {}

	static std::span<const Script::SFunctionRow> Rows();

	bool SetLightGroup(Script::CStruct* params, Script::CScript* script);

private:
	// Command 7 on one node: the sector's light group.
	bool SetNodeLightGroup(uint32_t node, uint32_t group);

	ILevelScenes& m_scenes;
};

} // namespace Obj
