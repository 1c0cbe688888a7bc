// `Vyn::CHeightMapOcclusionObjects`: the occlusion objects of the viewports' render-target sets (their companion
// objects, render_target.h) over the precipitation height map: a viewport that asks for one (flag 0x400000, which the
// viewports' weather property sets with 0x200000) gets an object that answers from the rain's map and the map's texture
// the weather renderer uploads.
//
// The object is enabled once the map is made and uploaded; it takes a query from a viewport with a rectangle of some
// size. Its picture is the height texture (R32F, the highest geometry over each cell); its area the map's box: origin
// the map's minimum corner, size its extent in x and z (and 2 in y). The query's point is drawn with the object's own
// program: the vertex shader places the point in the middle of the 32 x 32 query surface and hands on its world place;
// the pixel shader passes it (one sample counted) unless it lies inside the area at or below the height of its cell,
// under cover. So the query answers 0 for a query point under a roof and 1 for one open to the sky. The program and
// its vertex declaration are made at the first query and go with the object; a device that refuses them leaves the
// object without a query (said once). Main thread only.
#pragma once

#include <memory>

#include "render/core/render_target.h"

namespace VynXenon
{
class CHeightMap;
}

namespace Vyn
{

class CWeatherRenderer;

// The program's sources, in the device's register convention (host/shader_blob.h).
extern const char* const kHeightMapQueryVertexSource;
extern const char* const kHeightMapQueryPixelSource;

class CHeightMapOcclusionObjects final : public IOcclusionObjects
{
public:
	// `map` and the renderer slot (null slot or null renderer: no texture, the objects are never enabled) outlive
	// the objects made.
	CHeightMapOcclusionObjects(const VynXenon::CHeightMap& map, CWeatherRenderer* const* renderer)
	    : m_map(map), m_renderer(renderer)
	{
	}
	std::unique_ptr<IOcclusionObject> MakeOcclusionObject(Host::IGraphicsDevice& device) override;

private:
	const VynXenon::CHeightMap& m_map;
	CWeatherRenderer* const* m_renderer;
};

} // namespace Vyn
