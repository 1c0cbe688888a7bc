// Phys::CFeelerFunctions: the script function FeelerCheck, bound to this owner, which the entry makes beside the
// world manager.
//
// FeelerCheck casts a line feeler (feeler.h) from "start_pos" to "end_pos" on layer 12 with the exclude flags of
// integer key 0x7A284536 (default 16); on a hit it hands the calling script "hit_terrain" (the terrain type's name
// for the hit's terrain index, 0 when the table has none), "hit_pos" and "hit_norm" and answers true, else false.
// With a checksum "shape" ("plane" from "center", "normal" and half of "extents", "sphere" from "center" and
// "radius", "box" from "center" and half of "extents") it starts a shape feeler on layer 12 instead (shape_feeler.h)
// and answers false: nothing is handed back. The owner keeps the last kKeptShapeFeelers of these feelers (the oldest
// goes first, its body leaving the world) and the rest until it goes itself.
//
// The terrain names come from the objects' terrain-type table through IFeelerTerrain; scenes through the optional
// IFeelerScenes. Before the world exists every query hits nothing. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "gel/physics/feeler.h"
#include "gel/scripting/values/script_fwd.h"

namespace Vyn
{
class CShapeFeeler;
} // namespace Vyn

namespace Phys
{

class Manager;

// The shape feelers of FeelerCheck kept at once, and the filter information they are made with (layer 12).
inline constexpr size_t kKeptShapeFeelers = 16;
inline constexpr uint32_t kShapeFeelerFilterInfo = 12;

// The terrain-type table's names by index.
class IFeelerTerrain
{
public:
	virtual ~IFeelerTerrain() = default;
	// The name of terrain `index`; 0 when the table has none.
	virtual uint32_t LookupTerrainType(int index) = 0;
};

struct SFeelerServices
{
	Manager& physics;
	IFeelerTerrain& terrain;
	Vyn::IFeelerScenes* scenes = nullptr;
};

// The collision-filter key of FeelerCheck.
inline constexpr uint32_t kFeelerFilterKey = 0x7A284536;

class CFeelerFunctions
{
public:
	explicit CFeelerFunctions(const SFeelerServices& services);
	~CFeelerFunctions();
	CFeelerFunctions(const CFeelerFunctions&) = delete;
	CFeelerFunctions& operator=(const CFeelerFunctions&) = delete;

	bool FeelerCheck(Script::CStruct* params, Script::CScript* script);

	// The terrain type of a feeler's hit: the table's name of its terrain index.
	uint32_t GetTerrainType(const Vyn::CFeeler& feeler) const;

	size_t GetShapeFeelerCount() const { return m_shapeFeelers.size(); }
	const Vyn::CShapeFeeler& GetShapeFeeler(size_t index) const { return *m_shapeFeelers[index]; }

private:
	void CheckShape(Script::CStruct* params, uint16_t excludeFlags);

	SFeelerServices m_services;
	std::deque<std::unique_ptr<Vyn::CShapeFeeler>> m_shapeFeelers;
};

std::span<const Script::SFunctionRow> FeelerScriptFunctionRows();

} // namespace Phys
