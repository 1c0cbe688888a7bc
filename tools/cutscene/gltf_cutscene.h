// A cutscene package from a glTF 2.0 scene, in the game's space (the stage at the origin, the audience towards +z):
//
// - The default scene's extras give "duration" (seconds, required), and may give "music" (a stream name), "events"
//   ([{"time", "script"}]) and "subtitles" ([{"time", "duration", "text"}]).
// - Each node with a camera is a camera cut; its extras give "cut_start" (seconds; the first cut starts at 0). The
//   cut's keys come from the node's "translation" and "rotation" channels in the first animation (LINEAR, sampled at
//   every key time of either channel within the cut, and at the cut's start), or from the node's own place when it
//   has none; the field of view is the camera's vertical one, in degrees.
// - Each node whose extras hold "object" (the game object's name) is a cutscene object, keyed the same way over the
//   whole cutscene; "bound" (default true) binds the live game object of that name, else the object is made for the
//   cutscene from "model" (a name, optional); "ref_anims" ([{"cut", "anim"}]) gives it skeletal animations, each
//   played through one cut from the cut's start: the SKA file <anim>.ska of the animation folder (zub-anim makes
//   them), put whole into the package.
// A glTF camera looks down its own -z with +y up, as the game's camera does, so rotations are taken as they are.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objects/cutscenes/cutscene_package.h"

namespace CutsceneTool
{

// False, with `error` saying why, when the file cannot be read or its scene does not make a package that the game
// reads back (every built package is checked by the game's own reader before it is returned).
bool BuildCutscene(const std::string& gltfPath, Obj::SCutscenePackage& out, std::string& error,
                   const std::string& animFolder = {});

// One camera package's file: its name (the package's, without folder or extension) and bytes.
using CameraPackageFile = std::pair<std::string, std::vector<uint8_t>>;

// Streams `keyed`'s cuts from camera packages of `cutsPerPackage` cuts each (the last may hold fewer), named
// `baseName` + "_cam<k>": `main` becomes the main package that lists them, `files` the packages. False, with `error`
// set, when `cutsPerPackage` is 0 or the names would not be valid package names.
bool StreamCuts(const Obj::SCutscenePackage& keyed, const std::string& baseName, uint32_t cutsPerPackage,
                Obj::SCutscenePackage& main, std::vector<CameraPackageFile>& files, std::string& error);

} // namespace CutsceneTool
