// The node commands scripts run on level nodes by name: create and kill the node's thing, show and hide it, shatter
// it, colour it, give it a light group, ask whether it is alive, run a script for it; and IsCreated and MoveNode.
//
// Node selection (Create ... CallScriptOnNode): with the flag `links` (or 0xBCEB479A) the call does nothing and
// answers true. With a prefix string (key 0x6C4E7971) every node of that prefix group of the node-array prefix index
// is taken (one trailing '_' of the text is dropped unless the flag 0x80804991 is present): IsAlive answers whether
// one of them is alive, the others answer true. Otherwise the node `name` is taken and the command's own answer is
// returned; an unknown node answers false.
//
// The commands by the node's "class":
//   Create        (dead objects flushed first) the node-array parser creates the node's thing
//   Kill          the node-array parser destroys it
//   Visible, Invisible   "LevelObject", "LevelGeometry": bit 0 of the visibility of the sector of the node's name;
//                 the object classes (GameObject, Vehicle, Constraint, ParticleObject, Pedestrian, Ped, Skater): the
//                 invisible flag of the object of that name; other classes false
//   Shatter       the shatter settings (an area below 1.29 raised to it) go to the scenes first; then the sector
//                 is made visible and shattered (true when pieces were made)
//   IsAlive       "LevelGeometry": its sector is active; "LevelObject" and the object classes: the object exists
//   SetObjectColor   `color` (required, 0xRRGGBB, drawn at alpha 128) and 0x93C8FC47 (mesh, default -1):
//                 "LevelObject": the object's Model component colours its first geom; "LevelGeometry": the sector's
//                 meshes
//   SetLightGroup "LevelGeometry": the sector's light group becomes the required name 0x9655CFF7 (checked first)
//   CallScriptOnNode  spawns the required script 0x7580010D with a copy of `params` and `nodeName` = the node
//   IsCreated <name>  an object of that name exists, else a "LevelGeometry" node's sector is active; else false
//   MoveNode name pos (or 0xB9D31B0A)   the node's `pos` and the object of that name move there; true for the
//                 classes that place things (ProximNode, Ped, Vehicle, GameObject, Pedestrian, LevelObject,
//                 Constraint, LevelGeometry); false without a position in the call or in the node
//
// Sectors come from the scenes the owner is made with; objects, the node-array parser and the composite objects whose
// dead are flushed from the object system the owner is given a holder of, looked up at each call (none: no object is
// found, no node is created or destroyed). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "objects/level/level_scene.h"

namespace NodeAr
{
class CNodeArrayManager;
class CNodeArrayParser;
} // namespace NodeAr

namespace Obj
{

class CCompositeObjectManager;
class CObject;

inline constexpr uint32_t kNodeLightGroupKey = 0x9655CFF7;
inline constexpr uint32_t kNodeScriptKey = 0x7580010D;
inline constexpr uint32_t kNodeMeshKey = 0x93C8FC47;
inline constexpr uint32_t kNodeMovePosKey = 0xB9D31B0A;

// What the node commands reach of the objects: the tracker's objects, the node-array parser and the composite
// objects; each null when there is none (between passes). The object system's floor fills it
// (`CSystemLevelNodeObjects`, object_system.h).
class ILevelNodeObjects
{
public:
	virtual ~ILevelNodeObjects() = default;
	virtual CObject* FindObject(uint32_t id) const = 0;
	virtual NodeAr::CNodeArrayParser* NodeParser() const = 0;
	virtual CCompositeObjectManager* CompositeObjects() const = 0;
	virtual NodeAr::CNodeArrayManager* NodeArrays() const = 0;
};

class CLevelNodeFunctions
{
public:
	enum class ECommand
	{
		Create,
		Kill,
		Visible,
		Invisible,
		Shatter,
		IsAlive,
		SetColor,
		SetLightGroup,
		CallScript,
	};

	// `objects` outlives the owner.
	CLevelNodeFunctions(ILevelScenes& scenes, const ILevelNodeObjects& objects) : m_scenes(scenes), m_objects(objects)
	{
	}

	static std::span<const Script::SFunctionRow> Rows();

	bool Create(Script::CStruct* params, Script::CScript* script);
	bool Kill(Script::CStruct* params, Script::CScript* script);
	bool Visible(Script::CStruct* params, Script::CScript* script);
	bool Invisible(Script::CStruct* params, Script::CScript* script);
	bool Shatter(Script::CStruct* params, Script::CScript* script);
	bool IsAlive(Script::CStruct* params, Script::CScript* script);
	bool SetObjectColor(Script::CStruct* params, Script::CScript* script);
	bool SetLightGroup(Script::CStruct* params, Script::CScript* script);
	bool CallScriptOnNode(Script::CStruct* params, Script::CScript* script);
	bool IsCreated(Script::CStruct* params, Script::CScript* script);
	bool MoveNode(Script::CStruct* params, Script::CScript* script);

	// One command on one node (the node selection already made).
	bool DoNodeCommand(uint32_t node, ECommand command, Script::CStruct* params);

private:
	bool Select(ECommand command, Script::CStruct* params);
	bool SetVisible(uint32_t node, uint32_t nodeClass, bool visible);
	CObject* FindObject(uint32_t id) const;
	NodeAr::CNodeArrayParser* Parser() const;

	ILevelScenes& m_scenes;
	const ILevelNodeObjects& m_objects;
};

} // namespace Obj
