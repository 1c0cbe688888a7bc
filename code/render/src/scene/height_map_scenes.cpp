// The precipitation height map from the loaded scenes' geometry.
#include "render/scene/height_map_scenes.h"

#include "render/platform/mesh_draw.h"
#include "render/platform/scene_draw.h"
#include "render/scene/geom.h"
#include "render/scene/shatter_builder.h"
#include "render/weather/height_map.h"

namespace Vyn
{

namespace HeightMapScenesDetail
{
namespace
{

// The map's draw target: a drawn scene geometry gives the map every triangle of each mesh the pass draws (the mesh
// pass test, as the device draw applies it: a mesh whose effect is left out of the map's pass covers nothing). The
// filtered draw hands it geometry only.
class CHeightMapTarget final : public VynXenon::ISceneDrawTarget
{
public:
	CHeightMapTarget(VynXenon::CHeightMap& map, Host::IGraphicsDevice& device) : m_map(map), m_device(device) {}

	void DrawInstance(void*, uint32_t) override {}
	void SubmitInstance(VynXenon::ISceneInstance&, uint32_t) override {}
	void DrawGeom(VynXenon::ISceneGeom& geom, uint32_t passFlags) override
	{
		const auto* geometry = dynamic_cast<const CPlatGeom*>(&geom);
		if (geometry == nullptr)
			return;
		VisitGeomTriangles(
		    *geometry, m_device,
		    [passFlags](const VynXenon::sMesh& mesh, const Mth::Vector&)
		    { return VynXenon::CMeshDraw::IsDrawnInPass(mesh, passFlags); },
		    [this](const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c) { m_map.AddTriangle(a, b, c); });
	}

private:
	VynXenon::CHeightMap& m_map;
	Host::IGraphicsDevice& m_device;
};

} // namespace
} // namespace HeightMapScenesDetail

void RenderHeightMap(VynXenon::CHeightMap& map, std::span<VynXenon::ISceneDrawScene* const> scenes,
                     Host::IGraphicsDevice& device, const Mth::Vector& centre)
{
	HeightMapScenesDetail::CHeightMapTarget target(map, device);
	map.Render(centre, scenes, target);
}

} // namespace Vyn
