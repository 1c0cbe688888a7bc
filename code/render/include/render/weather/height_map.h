// `VynXenon::CHeightMap`: the precipitation height map, a top-down picture of the highest geometry around the camera.
//
// The map covers a square of `extent` units (100) centred where it was last made, in width x height cells (416 x
// 416); each cell holds the height of the highest triangle over the cell's centre (kNoGround where nothing covers it).
// It is made again when the camera's neighbourhood (30 units either way in x and z) no longer fits inside it, or
// every frame while the reuse switch (EngineConfiguration's key 0xcb1f1e15, on by default) is off; vertical motion
// alone never makes it again. A point at or below a cell's height lies under covered geometry (IsCovered): the rain's
// update pass reads the cells as a texture (the weather renderer uploads them each time the map is made again), and a
// drop that reaches a covered point never falls on through.
//
// Making the map (Render): Begin(centre), then the scenes drawn through VynXenon::DrawScenesFiltered with the pass
// flags kHeightMapPassFlags and the filter WantsGeometry (a geometry's bounding sphere centre within its radius + 70.71
// of the map's centre in the x-z plane; sky scenes, kSceneKeepInBvs, are left out by the draw), the draw target giving
// each drawn geometry's world-space triangles to AddTriangle (those of the meshes the pass draws: a mesh whose effect
// is left out of kPassSkipsEffectFlag passes gives none), then End. Triangles are rasterised from above on the
// CPU (a vertical triangle covers no cell).
//
// Sizes and extents come from data: a size of zero, a negative one or one above kMaxHeightMapCells, and an extent that
// is not a positive number no larger than kMaxHeightMapExtent, are refused (said once, the map unchanged). Main thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/math.h"
#include "render/platform/scene_draw.h"

namespace VynXenon
{

inline constexpr int32_t kDefaultHeightMapCells = 416;
inline constexpr int32_t kMaxHeightMapCells = 2048;
inline constexpr float kDefaultHeightMapExtent = 100.0f;
inline constexpr float kMaxHeightMapExtent = 10000.0f;
// The camera's neighbourhood that must fit inside the map, and the reach of the geometry filter, in units.
inline constexpr float kHeightMapKeepReach = 30.0f;
inline constexpr float kHeightMapFilterReach = 70.71f;
// The pass flags the map draws the scenes with: without kScenePassIgnoreFilter, so the map's filter decides.
inline constexpr uint32_t kHeightMapPassFlags = 0x80800;
// The height of a cell nothing covers.
inline constexpr float kNoGround = -1.0e30f;

class CHeightMap
{
public:
	CHeightMap() = default;

	// False (the map unchanged, said once) for a size or extent the map refuses; a new size or extent leaves the map
	// to be made again.
	bool SetSize(int32_t width, int32_t height);
	bool SetExtent(float extent);
	int32_t GetWidth() const { return m_width; }
	int32_t GetHeight() const { return m_height; }
	float GetExtent() const { return m_extent; }

	// The reuse switch: while it is off the map never contains the camera's neighbourhood.
	void SetReuse(bool on) { m_reuse = on; }
	bool GetReuse() const { return m_reuse; }

	// Whether the map holds the box's x-z footprint (and the reuse switch is on).
	bool Contains(const Mth::Vector& boxMin, const Mth::Vector& boxMax) const;
	// Whether the map must be made again for a camera at `camera`.
	bool NeedsRender(const Mth::Vector& camera) const;

	// Makes the map around `centre` from the scenes: Begin, the filtered draw of the scenes through `target` (which
	// hands each drawn geometry's triangles to AddTriangle), End.
	void Render(const Mth::Vector& centre, std::span<ISceneDrawScene* const> scenes, ISceneDrawTarget& target);

	void Begin(const Mth::Vector& centre);
	bool WantsGeometry(const Mth::Vector& centre, float radius) const;
	void AddTriangle(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c);
	void End() { m_valid = true; }
	// Forgets the map (after the scenes change): the next check makes it again.
	void Reset() { m_valid = false; }

	bool IsValid() const { return m_valid; }
	const Mth::Vector& GetCentre() const { return m_centre; }
	const Mth::Vector& GetMin() const { return m_min; }
	const Mth::Vector& GetMax() const { return m_max; }
	// The height of the cell under (x, z); kNoGround outside the map or before it is made.
	float HeightAt(float x, float z) const;
	bool IsCovered(const Mth::Vector& p) const { return p.y <= HeightAt(p.x, p.z); }

private:
	int32_t m_width = kDefaultHeightMapCells;
	int32_t m_height = kDefaultHeightMapCells;
	float m_extent = kDefaultHeightMapExtent;
	bool m_reuse = true;
	bool m_valid = false;
	Mth::Vector m_centre;
	Mth::Vector m_min;
	Mth::Vector m_max;
	std::vector<float> m_cells; // row z, column x
};

} // namespace VynXenon
