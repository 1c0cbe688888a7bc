// The node script functions: node arrays and their parsing, node flags, node look-ups, placement and distances.
//
// The family is one object (CNodeScriptFunctions) with a reference to the object system; it keeps the file the last
// LoadNodeArray or NodeArrayManLoad named, for ReLoadNodeArray. The functions that place or measure objects
// (Orient, TransformLocalToWorld, and GetDistance/GetDistanceXZ with an object operand) find the objects in the
// system's composite-object manager: a composite object's position, orientation matrix and display matrix. They
// answer false (logged) for an identifier that names no composite object, or while there is no such manager.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/math.h"
#include "gel/scripting/loading/script_functions.h"

namespace Obj
{
class CObjectSystem;
}

namespace NodeAr
{

class CNodeScriptFunctions
{
public:
	explicit CNodeScriptFunctions(Obj::CObjectSystem& objects) : m_objects(objects) {}

	// ---- Node arrays
	bool IsInNodeArray(Script::CStruct* params, Script::CScript* script);
	bool NodeArrayBusy(Script::CStruct* params, Script::CScript* script);
	bool ParseNodeArray(Script::CStruct* params, Script::CScript* script);
	bool CreateFromStructure(Script::CStruct* params, Script::CScript* script);
	bool NodeArrayManLoad(Script::CStruct* params, Script::CScript* script);
	bool NodeArrayManUnload(Script::CStruct* params, Script::CScript* script);
	bool LoadNodeArray(Script::CStruct* params, Script::CScript* script);
	bool ReLoadNodeArray(Script::CStruct* params, Script::CScript* script);

	// ---- Node flags: the table of the system's node-array parser; false (said once) while there is no parser.
	bool CreateNodeFlag(Script::CStruct* params, Script::CScript* script);
	bool ChangeNodeFlag(Script::CStruct* params, Script::CScript* script);
	bool GetNodeFlag(Script::CStruct* params, Script::CScript* script);
	bool NodeFlagExists(Script::CStruct* params, Script::CScript* script);
	bool SetNodeFlagLock(Script::CStruct* params, Script::CScript* script);
	bool AreNodeFlagsLocked(Script::CStruct* params, Script::CScript* script);
	bool DumpNodeFlags(Script::CStruct* params, Script::CScript* script);

	// ---- Nodes ("GetNode", "GetNodeName")
	bool GetNodeFunction(Script::CStruct* params, Script::CScript* script);
	bool GetNodeProfileInfo(Script::CStruct* params, Script::CScript* script);
	bool GetNodeNameFunction(Script::CStruct* params, Script::CScript* script);
	bool GetTriggerNodeName(Script::CStruct* params, Script::CScript* script);

	// ---- Placement and distances

	// "posa", else the position of object "objecta"; "posb", else that of "objectb": the straight distance (and the
	// one in the x-z plane) under key 0xB1167AE4.
	bool GetDistance(Script::CStruct* params, Script::CScript* script);
	bool GetDistanceXZ(Script::CStruct* params, Script::CScript* script);
	// Places "object" at "offset" turned by "angles" (radians, or degrees with the flag "degrees": x, then y, then z)
	// in a base frame: that of object "relativeto" (at a bone of its skeleton with "bone"), else that of a node,
	// else the world's. The result is the object's position, orientation matrix and display matrix.
	bool Orient(Script::CStruct* params, Script::CScript* script);
	// "local_offset" (w = 1) times the display matrix of "object", its position row added, as "world_offset".
	bool TransformLocalToWorld(Script::CStruct* params, Script::CScript* script);
	// The world position of bone "bone" of object "id"'s skeleton component as floats x, y and z; whether the bone
	// was found. An object without that bone gives its own position, a missing object 0 each (false both).
	bool GetBonePosition(Script::CStruct* params, Script::CScript* script);

private:
	// Loads the script file, registers its node array as a main array and parses it at once.
	bool LoadAndParse(const char* function, const std::string& path);
	bool ReadPosition(const char* function, const Script::CStruct* params, uint32_t posKey, uint32_t objectKey,
	                  Mth::Vector* out);
	// GetDistance and GetDistanceXZ: the distance between the two positions, the y difference left out with `flat`.
	bool Distance(const char* function, bool flat, Script::CStruct* params, Script::CScript* script);

	Obj::CObjectSystem& m_objects;
	std::string m_currentFile;
};

// The family's rows, all members: register them with a CNodeScriptFunctions as owner.
std::span<const Script::SFunctionRow> NodeScriptFunctionRows();

} // namespace NodeAr
