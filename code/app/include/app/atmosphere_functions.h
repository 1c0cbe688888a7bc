// UpdateAtmosphere (atmosphere_script_functions.cpp): the sector of the atmosphere node (one of the object system's
// node arrays), found in the loaded scenes, gets the given values as material parameters of its geometry (of one
// material, or of all). No such node, or a sector the loaded scenes do not hold, is refused (false, logged); an array
// that holds something other than numbers is left out (logged) while the other values are written.
#pragma once

#include <memory>
#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Vyn
{
class CSceneManager;
} // namespace Vyn

namespace Obj
{
class CObjectSystem;
} // namespace Obj

namespace App
{

class CAtmosphereFunctions
{
public:
	// Both slots outlive the functions; the node is looked up among the node arrays of the system `objects` holds.
	CAtmosphereFunctions(const std::unique_ptr<Vyn::CSceneManager>& scenes,
	                     const std::unique_ptr<Obj::CObjectSystem>& objects)
	    : m_scenes(scenes), m_objects(objects)
	{
	}
	bool UpdateAtmosphere(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	const std::unique_ptr<Vyn::CSceneManager>& m_scenes;
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

} // namespace App
