// The precipitation height map made from the loaded scenes: every active sector geometry whose meshes' bounding
// spheres pass the map's filter gives its triangles to the map (render/weather/height_map.h). Main thread.
#pragma once

#include <span>

#include "core/math.h"

namespace Host
{
class IGraphicsDevice;
} // namespace Host

namespace VynXenon
{
class CHeightMap;
} // namespace VynXenon

namespace Vyn
{

class CScene;

// Makes the map around `centre` from the scenes' sectors (Begin, their triangles, End).
void RenderHeightMap(VynXenon::CHeightMap& map, std::span<CScene* const> scenes, Host::IGraphicsDevice& device,
                     const Mth::Vector& centre);

} // namespace Vyn
