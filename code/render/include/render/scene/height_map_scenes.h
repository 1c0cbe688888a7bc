// The precipitation height map made from the loaded scenes: the map draws the scenes through the scene drawing
// helpers' filtered draw (render/weather/height_map.h), and each scene geometry that draw hands over gives the
// world-space triangles of its meshes that the map's pass draws (the mesh pass test) to the map. Main thread.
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
class ISceneDrawScene;
} // namespace VynXenon

namespace Vyn
{

// Makes the map around `centre` from the scenes (VynXenon::CHeightMap::Render), reading the drawn geometries' meshes
// through `device`.
void RenderHeightMap(VynXenon::CHeightMap& map, std::span<VynXenon::ISceneDrawScene* const> scenes,
                     Host::IGraphicsDevice& device, const Mth::Vector& centre);

} // namespace Vyn
