// Builds a region from rectangular floors and named nodes.
//
// The floors are axis-aligned rectangles in x and z, each at its own height with its own terrain word; where two
// overlap, the one listed first covers the ground. The builder cuts the ground along every floor's edges into a
// grid, so each covered grid rectangle becomes one convex four-sided shape with its cell, and cells side by side
// share whole edges: the links join cells whose shared edge has the same height on both sides (a step between
// floors of different heights is a wall). Each link carries its edge's length and the terrain word of its own
// cell's floor. Areas are a grid of `columns` × `rows` rectangles over the region's bounds. Every node must stand on
// a floor: it is placed in the cell under it; its type is found or added by key, its named group by name.
//
// The result is checked the way the game checks a region file (it is written and read back), so what the builder
// gives is what the game accepts; a refusal names the floor or node at fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gel/regions/region.h"

namespace RegionTool
{

struct SFloor
{
	std::string name;
	float minX = 0.0f;
	float minZ = 0.0f;
	float maxX = 0.0f;
	float maxZ = 0.0f;
	float y = 0.0f;
	uint32_t terrain = 0;
	// The footprint and height are given (a block standing on the ground), not taken from the scene's sector.
	bool given = false;
};

struct SNodeDescription
{
	std::string name;
	Mth::Vector position;
	uint16_t category = 0; // 0-9
	std::string type;      // the node type's key is its name's checksum
	std::string group;     // empty: in no named group
};

struct SRegionDescription
{
	std::vector<SFloor> floors;
	std::vector<SNodeDescription> nodes;
	int columns = 1;
	int rows = 1;
};

bool BuildRegion(const SRegionDescription& description, ss::CRegion& region, std::string& error);

// Reads a description: lines "grid <columns> <rows>", "floor <name> <terrain word>" (the footprint comes from the
// scene), "block <name> <min x> <min z> <max x> <max z> <top y> <terrain word>" (a rectangle of its own: something
// standing on the ground, whose top meets the ground around it at walls, so that no path crosses it) and "node <name>
// <x> <y> <z> <category 0-9> <type> [<group>]" (a node's position as the level's node array writes it: its z is
// negated into the game's space, where the scene's floors and the blocks are); '#' starts a comment. The floors keep
// only their names and terrain words here.
bool ParseRegionDescription(const std::string& text, SRegionDescription& description, std::string& error);

} // namespace RegionTool
