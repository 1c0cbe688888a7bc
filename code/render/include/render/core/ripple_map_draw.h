// `Vyn::CRippleMapDraw`: the ripple map (ripple_map.h) as the scene's shaders read it. Before the lists of a viewport
// that asks for ripples (its flag kViewportRippleMap) are drawn, the node lists call Bind: the map's texels (normal
// x and z in red and blue, its y in green, the height in alpha, kRippleMapTexels square) go into a texture of their
// own, rewritten only when the map has stepped since, which is bound to texture stage kRippleMapStage; the area
// constants go to the vertex and pixel shaders alike: c132 = (origin x, origin z, width, depth) of the cells the
// texture covers, c133 = the offsets of the camera's area from that origin (min x, min z, max x, max z). A water
// surface's shader finds its texel at (world x - c132.x) / c132.z, (world z - c132.y) / c132.w; row 0 of the texture
// is the row at the origin's z.
//
// A map that has not stepped yet (no viewport asked for ripples) binds nothing and leaves stage 12 as it was.
// The texture is made on the first bind and kept (managed, so it outlives a device reset); a device that refuses
// it is said once and the stage is unbound, so no shader reads a stale map. Made after the render core, dropped
// before it; main thread only.
#pragma once

#include <cstdint>

#include "host/graphics_device.h"

namespace Vyn
{

class CRenderCore;
class CRippleMap;

inline constexpr uint32_t kRippleMapStage = 12;
inline constexpr uint32_t kRippleAreaConstant = 132;
inline constexpr uint32_t kRippleOffsetConstant = 133;

class CRippleMapDraw
{
public:
	CRippleMapDraw(CRenderCore& core, const CRippleMap& map) : m_core(core), m_map(map) {}
	~CRippleMapDraw();
	CRippleMapDraw(const CRippleMapDraw&) = delete;
	CRippleMapDraw& operator=(const CRippleMapDraw&) = delete;

	// The map to stage 12 and its constants to c132 and c133; false when the map has not stepped yet or its texture
	// could not be made or written.
	bool Bind();
	Host::TextureHandle GetTexture() const { return m_texture; }
	const CRippleMap& GetMap() const { return m_map; }

private:
	bool Write();

	CRenderCore& m_core;
	const CRippleMap& m_map;
	Host::TextureHandle m_texture;
	// The map's step count the texture holds; none written yet while m_written is false.
	uint32_t m_writtenStep = 0;
	bool m_written = false;
};

} // namespace Vyn
