// The model viewer's switch: "--viewer NAME" names a model or a scene of the game's packages, checked before the
// program starts (FindViewerAsset) and handed to the scripts that show it (app/viewer.h).
#pragma once

#include <cstdint>
#include <string>

namespace App
{

// What "--viewer NAME" shows: a model or a scene of the game's packages, by the name the package gives it
// ("models\z_club\guitarist.mdl", "levels\z_club\z_club.scn"; '/' may stand for '\').
struct SViewerSwitch
{
	std::string name;      // as given
	std::string package;   // the package that holds it ("pak/z_club.pak")
	std::string model;     // a model: its name below "models\"; empty for a scene
	uint32_t skeleton = 0; // a model's skeleton of the same name (".ske") in the same package; 0 for none
	uint32_t context = 0;  // the asset context its package loads it into
	bool scene = false;
};

// Finds `name` among the tables of the packages in `packageFolder` (its "*.pak.xen" files); false with the reason
// when no package holds it or it is neither a model nor a scene.
bool FindViewerAsset(const std::string& packageFolder, const std::string& name, SViewerSwitch& out, std::string& error);

} // namespace App
