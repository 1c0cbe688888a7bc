// The precipitation height map from the loaded scenes' sectors.
#include "render/scene/height_map_scenes.h"

#include "render/scene/geom.h"
#include "render/scene/scene.h"
#include "render/scene/sector.h"
#include "render/scene/shatter_builder.h"
#include "render/weather/height_map.h"

namespace Vyn
{

void RenderHeightMap(VynXenon::CHeightMap& map, std::span<CScene* const> scenes, Host::IGraphicsDevice& device,
                     const Mth::Vector& centre)
{
	map.Begin(centre);
	const auto wants = [&map](const Mth::Vector& sphere) { return map.WantsGeometry(sphere, sphere.w); };
	const auto add = [&map](const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c)
	{ map.AddTriangle(a, b, c); };
	for (CScene* scene : scenes)
	{
		if (scene == nullptr)
			continue;
		for (CSector* sector : scene->GetSectors())
		{
			const CGeom* geometry = sector != nullptr ? sector->GetGeometry() : nullptr;
			if (geometry != nullptr && geometry->IsActive())
				VisitGeomTriangles(*geometry, device, wants, add);
		}
	}
	map.End();
}

} // namespace Vyn
