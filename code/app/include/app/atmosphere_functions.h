// UpdateAtmosphere (atmosphere_script_functions.cpp): the atmosphere node's sector, found in the loaded scenes, gets
// the given values as material parameters of its geometry (of one material, or of all). No such node, or a sector
// the loaded scenes do not hold, is refused (false, logged); an array that holds something other than numbers is left
// out (logged) while the other values are written.
#pragma once

#include <memory>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Script
{
class CScript;
class CStruct;
} // namespace Script

namespace Vyn
{
class CSceneManager;
} // namespace Vyn

namespace App
{

class CAtmosphereFunctions
{
public:
	explicit CAtmosphereFunctions(const std::unique_ptr<Vyn::CSceneManager>& scenes) : m_scenes(scenes) {}
	bool UpdateAtmosphere(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	const std::unique_ptr<Vyn::CSceneManager>& m_scenes;
};

} // namespace App
