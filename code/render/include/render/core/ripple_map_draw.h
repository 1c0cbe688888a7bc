// The ripple map's draw side as the node lists reach it: `Vyn::IRippleMapPasses`. Before the lists of a viewport that
// asks for ripples (its flag kViewportRippleMap) are drawn, and only when its list of water surfaces
// (kRippleSurfaceList) has nodes, the node lists call Update: the map's passes run on the graphics card (the water
// surfaces into the stencil, the splashes and the disturbers, the wave and normal steps) and their result is bound
// to texture stage kRippleMapStage; the area constants go to the vertex and pixel shaders alike: c132 = (origin x,
// origin z, width, depth) of the texels the texture covers, c133 = the offsets of the camera's area from that origin
// (min x, min z, max x, max z). A water surface's shader finds its texel at (world x - c132.x) / c132.z, (world z -
// c132.y) / c132.w; row 0 of the texture is the row at the origin's z. The texel: the surface normal's x and z in red
// and blue (0.5 for 0), its y in green, the height (0.5 still) in alpha.
//
// The platform's renderer fills it (render/platform/ripple_map_passes.h). Main thread only, in the draw half.
#pragma once

#include <cstdint>

namespace Vyn
{

class CNodeListManager;
class CRippleMap;

inline constexpr uint32_t kRippleMapStage = 12;
inline constexpr uint32_t kRippleAreaConstant = 132;
inline constexpr uint32_t kRippleOffsetConstant = 133;
// The lists the passes draw: the water surfaces (pass bit 0x80) into the stencil, and the disturbers (0x100,
// 0x200) into the map; with these pass flags.
inline constexpr int kRippleSurfaceList = 7;
inline constexpr int kRippleDisturberLists[2] = {8, 9};
inline constexpr uint32_t kRippleSurfacePassFlags = 0x440c00u;
inline constexpr uint32_t kRippleDisturberPassFlags = 0xc00u;

class IRippleMapPasses
{
public:
	virtual ~IRippleMapPasses() = default;
	// The map's passes for the viewport `lists` is drawing, then the result on stage 12 with c132 and c133; the
	// viewport's targets, device viewport and camera transforms are as they were afterwards. False when nothing was
	// bound (the map has not stepped yet, or its targets or materials are missing).
	virtual bool Update(CNodeListManager& lists) = 0;
	virtual const CRippleMap& GetMap() const = 0;
};

} // namespace Vyn
