// Region files (gel/regions/region_file.h). For any bytes: nothing is read outside the input, a refusal says why,
// and an accepted file is a region whose every index the run-time operations follow safely: its groups are built,
// every shape is searched for points at its corners and centre, and the file the writer makes of it reads back the
// same and is written again byte for byte.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "gel/regions/region_file.h"

namespace FuzzTarget_region_file
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

} // namespace

ZUB_FUZZ_TARGET(region_file)
{
	ss::CRegion region;
	std::string error;
	if (!ss::ReadRegionFile(std::span<const uint8_t>(data, size), region, error))
	{
		Check(!error.empty());
		Check(region.shapes.empty() && region.nodes.empty());
		return 0;
	}
	region.BuildGroups();
	for (const ss::CShape& shape : region.shapes)
	{
		const Mth::Vector centre = region.ShapeCentre(shape);
		Check(region.ShapeContains(shape, centre.x, centre.z, 1e-3f) ||
		      region.ShapeDistance(shape, centre.x, centre.z) >= 0.0f);
		for (int i = 0; i < shape.vertexCount; ++i)
		{
			const Mth::Vector corner = region.GetShapeVertex(shape, i);
			(void)region.ShapeDistance(shape, corner.x, corner.z);
		}
	}
	const std::vector<uint8_t> written = ss::WriteRegionFile(region);
	ss::CRegion reread;
	Check(ss::ReadRegionFile(written, reread, error));
	Check(reread.Equals(region));
	Check(ss::WriteRegionFile(reread) == written);
	return 0;
}

} // namespace FuzzTarget_region_file
