// The screen quads: one textured rectangle (or a grid of them) over the current device viewport, drawn from memory
// with whatever shader, textures and constants the caller has set. The screen effects, the filters and the outline
// fill draw their full-screen work through them.
//
// Positions are given in the viewport's pixels, in the device's convention that pixel centres lie on whole numbers:
// a full-screen quad runs from -0.5 to W - 0.5 (W and H the viewport's width and height), which puts every texel
// centre of a texture of the viewport's size on a pixel centre. Our device takes no pre-transformed vertices, so
// every vertex goes out in clip space (x, y, z, w = 1, u, v; 24 bytes), pixel p becoming p x 2 / W - 1 across and
// 1 - p x 2 / H down; the caller's shader passes the position through (the built-in "NoViewport" techniques).
//
// Depth: the full-screen, clip-space and grid quads, unless told to keep the depth states, draw with the depth test
// always passing and no depth writes, and put back the less-or-equal test and depth writes afterwards, in every case;
// the screen rectangles choose their test and writes and put back depth writes. Every helper sets cull NONE and
// leaves it. States go through the render core's shadows, so a state the device holds costs nothing. Main thread, in
// the draw half.
#pragma once

#include <cstdint>

namespace Vyn
{
class CRenderCore;
}

namespace Gfx
{

struct SScreenQuadVertex
{
	float x, y, z, w;
	float u, v;
};
static_assert(sizeof(SScreenQuadVertex) == 24);

// The states of a plain pass over a target of its own (a simulation step, say): no blending, alpha test, depth or
// stencil, no culling, all four colour channels written. Through the render core's shadows.
void SetPlainPassStates(Vyn::CRenderCore& core);

class CScreenQuads
{
public:
	explicit CScreenQuads(Vyn::CRenderCore& core) : m_core(core) {}
	CScreenQuads(const CScreenQuads&) = delete;
	CScreenQuads& operator=(const CScreenQuads&) = delete;

	// A strip of two triangles from (-0.5, -0.5) to (W - 0.5, H - 0.5), (uLeft, vTop) at the top left.
	void DrawFullScreenQuad(float uLeft, float vTop, float uRight, float vBottom, bool keepDepthState, float z);
	// The same from (0, 0) to (W, H), without the half-pixel offset; the depth states are left alone.
	void DrawViewportQuad(float uLeft, float vTop, float uRight, float vBottom, float z);
	// A fan of two triangles given in clip space, (-1, -1) at the bottom left to (1, 1), from the owner's one array of
	// four vertices, which each call rewrites.
	void DrawClipSpaceQuad(float uLeft, float vTop, float uRight, float vBottom, bool keepDepthState, float z);
	// The viewport cut into columns x rows cells, each its own strip of two with the texture coordinates of its
	// share of 0..1; row by row when `rowsOuter`, else column by column. Nothing for 0 columns or rows.
	void DrawGridQuads(uint32_t columns, uint32_t rows, bool rowsOuter, bool keepDepthState, float z);
	// A pixel rectangle (x0, y0) to (x1, y1) as a list of two triangles at depth 1: depth writes off unless
	// `keepDepthWrite`, the less-or-equal test when `depthTest` else always; depth writes on afterwards.
	void DrawScreenRect(float x0, float y0, float x1, float y1, float uLeft, float vTop, float uRight, float vBottom,
	                    bool keepDepthWrite, bool depthTest);
	// The rectangle with the test always passing and no depth writes; afterwards less-or-equal and depth writes.
	void DrawScreenRectNoDepth(float x0, float y0, float x1, float y1, float uLeft, float vTop, float uRight,
	                           float vBottom);

	// Pixel position to clip space in the current viewport (x across, y down).
	float ClipX(float pixel) const;
	float ClipY(float pixel) const;
	// The current viewport's width and height as floats.
	float ViewportWidth() const;
	float ViewportHeight() const;

private:
	void BeginDepth(bool keepDepthState);
	void EndDepth();

	Vyn::CRenderCore& m_core;
	SScreenQuadVertex m_clipQuad[4] = {};
};

} // namespace Gfx
