// A material scene: a scene file with no sectors whose material section holds named materials, made from a text
// description and the material library the materials draw with. Scripts make such a scene permanent (or add it to
// the material library scenes) so that sprites and meshes find the materials by name.
//
// The description, one statement a line ('#' starts a comment, words are separated by blanks):
//   material <name>                     a new material of that name
//   effect <effect> <technique>         the effect of the library and its technique the material draws with
//   texture <texture>                   the next pixel-texture slot holds the texture of that name
//   text <parameter> <characters>       the parameter's registers hold the characters, zero-padded
//   value <parameter> <x> [<y> <z> <w>] the first register of the parameter
// A material, texture or parameter name written "0x" and eight hex digits is its checksum as it stands. Each
// material needs an effect; its constant blocks cover every parameter of its technique, which start as the library's
// defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vyn
{
class CMaterialLibrary;
}

namespace SceneTool
{

struct SMaterialValue
{
	std::string parameter;
	std::string text;          // a text parameter's characters
	std::vector<float> floats; // else up to four floats
	bool isText = false;
};

struct SMaterialEntry
{
	std::string name;
	std::string effect;
	std::string technique;
	std::vector<std::string> textures;
	std::vector<SMaterialValue> values;
	int line = 0; // where it starts in the description, for messages
};

// The materials of a description; false, with `error` naming the line, for a statement that cannot be read.
bool ReadMaterialDescription(const std::string& text, std::vector<SMaterialEntry>& out, std::string& error);

// The scene file of the materials. False, with `error` naming the material, when an effect, technique or parameter
// is not in `library`, a parameter lies in neither constant block, or a value does not fit its registers.
bool BuildMaterialScene(const std::vector<SMaterialEntry>& materials, const Vyn::CMaterialLibrary& library,
                        std::vector<uint8_t>& out, std::string& error);

} // namespace SceneTool
