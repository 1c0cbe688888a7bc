// Render tracking of models and scene sectors.
#include "render/scene/render_tracking.h"

#include <algorithm>
#include <array>

#include "render/scene/geom.h"
#include "render/scene/model.h"

namespace Vyn
{

// A nonzero material is looked up among the geometry's material names and its position there
// becomes the index; material 0 leaves the index at -1. An unlisted material returns false with
// count untouched.
bool TrackGeom(CGeom& geom, uint32_t material, ERenderTrackingOp op, int& count)
{
	int index = -1;
	if (material != 0)
	{
		std::array<uint32_t, kTrackedMaterialNames> names{};
		// The clamp keeps the search inside the array even if the reported number exceeds its
		// size.
		const uint32_t listed = std::min<uint32_t>(geom.GetMaterialList(names), kTrackedMaterialNames);
		const auto found = std::find(names.begin(), names.begin() + listed, material);
		if (found == names.begin() + listed)
			return false;
		index = static_cast<int>(found - names.begin());
	}
	switch (op)
	{
	case ERenderTrackingOp::Enable:
		geom.EnableVisibilityQuery(true, index);
		break;
	case ERenderTrackingOp::Disable:
		geom.EnableVisibilityQuery(false, index);
		break;
	case ERenderTrackingOp::Count:
		count += geom.GetVisiblePixels(index);
		break;
	}
	return true;
}

bool TrackModel(const CModel& model, uint32_t material, ERenderTrackingOp op, int& count)
{
	bool matched = false;
	// TrackGeom stands before the || so that it runs for each geometry; the other way round, the
	// first match would skip the rest.
	for (int i = 0; i < model.GetNumGeoms(); ++i)
		if (CGeom* geom = model.GetGeomByIndex(i); geom != nullptr)
			matched = TrackGeom(*geom, material, op, count) || matched;
	return matched;
}

} // namespace Vyn
