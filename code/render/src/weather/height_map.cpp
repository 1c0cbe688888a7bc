// The precipitation height map: its size checks, its reuse test, the scenes' filtered draw and the top-down raster
// of their triangles.
#include "render/weather/height_map.h"

#include <algorithm>
#include <cmath>

#include "core/log_once.h"

namespace VynXenon
{

// Keeps a grid over a square of the x-z plane, each cell holding the greatest triangle height
// found at its centre. Render goes from Begin, which fixes the area and empties the cells, through
// a filtered draw of the scenes to End; AddTriangle raises the cells and HeightAt reads them back.
// Size and extent come before Begin, which allocates from them, and changing either makes the
// finished map invalid.
bool CHeightMap::SetSize(int32_t width, int32_t height)
{
	if (width <= 0 || height <= 0 || width > kMaxHeightMapCells || height > kMaxHeightMapCells)
	{
		Core::LogOnce(Core::LogChannel::Zub, "height map size", Core::LogLevel::Error,
		              "precipitation height map: a size of %d x %d cells is refused (1 to %d each); it stays %d x %d",
		              width, height, kMaxHeightMapCells, m_width, m_height);
		return false;
	}
	if (width != m_width || height != m_height)
	{
		m_width = width;
		m_height = height;
		// The old cells are laid out in rows of the old width. Emptied, they make AddTriangle do
		// nothing until Begin allocates the new size.
		m_cells.clear();
		m_valid = false;
	}
	return true;
}

bool CHeightMap::SetExtent(float extent)
{
	// Written as a negated range so that a NaN extent is refused too.
	if (!(extent > 0.0f && extent <= kMaxHeightMapExtent))
	{
		Core::LogOnce(Core::LogChannel::Zub, "height map extent", Core::LogLevel::Error,
		              "precipitation height map: an extent of %g units is refused (above 0, at most %g); it stays %g",
		              static_cast<double>(extent), static_cast<double>(kMaxHeightMapExtent),
		              static_cast<double>(m_extent));
		return false;
	}
	if (extent != m_extent)
	{
		m_extent = extent;
		m_valid = false;
	}
	return true;
}

// Only x and z are compared. With reuse off the answer is false for every box, so NeedsRender then
// asks for a new map each time.
bool CHeightMap::Contains(const Mth::Vector& boxMin, const Mth::Vector& boxMax) const
{
	return m_reuse && m_valid && m_min.x <= boxMin.x && m_min.z <= boxMin.z && boxMax.x <= m_max.x &&
	       boxMax.z <= m_max.z;
}

bool CHeightMap::NeedsRender(const Mth::Vector& camera) const
{
	const Mth::Vector reach{kHeightMapKeepReach, 1.0f, kHeightMapKeepReach, 0.0f};
	return !Contains(camera - reach, camera + reach);
}

void CHeightMap::Render(const Mth::Vector& centre, std::span<ISceneDrawScene* const> scenes, ISceneDrawTarget& target)
{
	// Begin comes first because the filter below measures from the m_centre it sets.
	Begin(centre);
	const auto nearMap = [this](const ISceneGeom& geom)
	{
		const Mth::Vector sphere = SceneGeomSphere(geom);
		return WantsGeometry(sphere, sphere.w);
	};
	DrawScenesFiltered(scenes, kHeightMapPassFlags, nearMap, target);
	End();
}

void CHeightMap::Begin(const Mth::Vector& centre)
{
	// Until the map is valid again, HeightAt answers kNoGround instead of half-drawn heights.
	m_valid = false;
	const float half = m_extent * 0.5f;
	m_centre = {centre.x, centre.y, centre.z, 1.0f};
	m_min = {centre.x - half, centre.y - 1.0f, centre.z - half, 1.0f};
	m_max = {centre.x + half, centre.y + 1.0f, centre.z + half, 1.0f};
	m_cells.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), kNoGround);
}

// Measured in the x-z plane alone, so a roof far above the centre still counts.
bool CHeightMap::WantsGeometry(const Mth::Vector& centre, float radius) const
{
	const float dx = centre.x - m_centre.x;
	const float dz = centre.z - m_centre.z;
	return std::sqrt(dx * dx + dz * dz) <= radius + kHeightMapFilterReach;
}

void CHeightMap::AddTriangle(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c)
{
	if (m_cells.empty())
		return;
	for (const Mth::Vector* p : {&a, &b, &c})
		if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z))
			return;
	// The triangle's x-z area (twice, signed); a vertical or degenerate one covers no cell.
	const float area = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
	if (!(std::fabs(area) > 1e-12f))
		return;
	const float cellX = m_extent / static_cast<float>(m_width);
	const float cellZ = m_extent / static_cast<float>(m_height);
	// Gives a cell centre its whole index. With 10 cells over 100 units from -50, x = -45 is
	// column 0, and a triangle from -38 to -12 spans 0.7 to 3.3, so columns 1 to 3.
	const auto column = [&](float x) { return (x - m_min.x) / cellX - 0.5f; };
	const auto row = [&](float z) { return (z - m_min.z) / cellZ - 0.5f; };
	const float lowX = std::min({a.x, b.x, c.x}), highX = std::max({a.x, b.x, c.x});
	const float lowZ = std::min({a.z, b.z, c.z}), highZ = std::max({a.z, b.z, c.z});
	// The cells whose centres may lie inside, clamped to the map (a non-finite corner gives no cell).
	const float firstColumn = std::ceil(std::max(column(lowX), 0.0f));
	const float lastColumn = std::floor(std::min(column(highX), static_cast<float>(m_width - 1)));
	const float firstRow = std::ceil(std::max(row(lowZ), 0.0f));
	const float lastRow = std::floor(std::min(row(highZ), static_cast<float>(m_height - 1)));
	// Also ends a triangle that falls between two centres, and keeps NaN away from the integer
	// casts below.
	if (!(firstColumn <= lastColumn && firstRow <= lastRow))
		return;
	// Dividing by the signed area cancels its sign, so both windings cover the same cells.
	const float inverse = 1.0f / area;
	for (auto r = static_cast<int32_t>(firstRow); r <= static_cast<int32_t>(lastRow); ++r)
	{
		const float z = m_min.z + (static_cast<float>(r) + 0.5f) * cellZ;
		for (auto k = static_cast<int32_t>(firstColumn); k <= static_cast<int32_t>(lastColumn); ++k)
		{
			const float x = m_min.x + (static_cast<float>(k) + 0.5f) * cellX;
			// Barycentric weights of the cell's centre; a centre on an edge counts as inside.
			const float wb = ((x - a.x) * (c.z - a.z) - (c.x - a.x) * (z - a.z)) * inverse;
			const float wc = ((b.x - a.x) * (z - a.z) - (x - a.x) * (b.z - a.z)) * inverse;
			const float wa = 1.0f - wb - wc;
			// The small tolerance keeps rounding from dropping a centre on the edge two triangles
			// share.
			constexpr float kEdge = -1e-5f;
			if (wa < kEdge || wb < kEdge || wc < kEdge)
				continue;
			const float y = wa * a.y + wb * b.y + wc * c.y;
			float& cell = m_cells[static_cast<size_t>(r) * static_cast<size_t>(m_width) + static_cast<size_t>(k)];
			cell = std::max(cell, y);
		}
	}
}

float CHeightMap::HeightAt(float x, float z) const
{
	if (!m_valid || m_cells.empty() || !(x >= m_min.x && x < m_max.x && z >= m_min.z && z < m_max.z))
		return kNoGround;
	// Rounding just below the far edge could give m_width itself, so the index is held to the last
	// cell.
	const auto k = std::min(static_cast<int32_t>((x - m_min.x) / m_extent * static_cast<float>(m_width)), m_width - 1);
	const auto r =
	    std::min(static_cast<int32_t>((z - m_min.z) / m_extent * static_cast<float>(m_height)), m_height - 1);
	return m_cells[static_cast<size_t>(r) * static_cast<size_t>(m_width) + static_cast<size_t>(k)];
}

} // namespace VynXenon
