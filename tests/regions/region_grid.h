// A region manager holding a small grid region made from a map, shared by the test-shape and resident tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "gel/regions/region_manager.h"
#include "region_fakes.h"

namespace RegionTest
{

// One unit-square cell per map character that is not ' ' (sidewalk terrain); row r of the map is z r, column c is x
// c. The region is loaded as "grid" into the manager.
class CGridRegion
{
public:
	explicit CGridRegion(const std::vector<std::string>& map)
	{
		RegionTool::SRegionDescription description;
		for (size_t r = 0; r < map.size(); ++r)
			for (size_t c = 0; c < map[r].size(); ++c)
				if (map[r][c] != ' ')
					description.floors.push_back({"f" + std::to_string(r) + "_" + std::to_string(c),
					                              static_cast<float>(c), static_cast<float>(r),
					                              static_cast<float>(c + 1), static_cast<float>(r + 1), 0.0f, 1});
		ss::CRegion region;
		std::string error;
		if (RegionTool::BuildRegion(description, region, error))
			files.files[ss::RegionFilePath("grid")] = ss::WriteRegionFile(region);
		manager.Init();
		loaded = manager.LoadRegion("grid") != nullptr;
	}

	// The location at (x, z).
	ss::SLocation At(float x, float z, const Mth::Quat& orientation = {0.0f, 0.0f, 0.0f, 1.0f}) const
	{
		ss::SLocation location;
		manager.Place(location, {x, 0.0f, z, 1.0f}, orientation);
		return location;
	}

	// The cells' lower corners (x, z) of the shapes, sorted.
	static std::vector<std::pair<int, int>> Corners(const ss::CRegionMgr& manager,
	                                                const std::vector<const ss::CShape*>& shapes)
	{
		std::vector<std::pair<int, int>> corners;
		for (const ss::CShape* shape : shapes)
		{
			const Mth::Vector centre = manager.GetRegion(shape->region)->ShapeCentre(*shape);
			corners.emplace_back(static_cast<int>(centre.x), static_cast<int>(centre.z));
		}
		std::sort(corners.begin(), corners.end());
		return corners;
	}

	CFakeFiles files;
	CFakeSettings settings;
	CRecordingPrims prims;
	ss::CRegionMgr manager{{files, settings, prims}};
	bool loaded = false;
};

} // namespace RegionTest
