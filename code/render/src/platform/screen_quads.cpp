/*
 * Draws screen-sized quads and pixel rectangles by turning pixel positions into clip space on the
 * CPU and handing the vertices straight to DrawPrimitiveUP. ClipX and ClipY read the device's
 * viewport on each call, so the viewport must be set before a draw. The draws that touch depth
 * finish by writing fixed values, not the caller's earlier ones, and culling is left off. Shaders,
 * textures and blending are taken as the caller left them.
 */
#include "render/platform/screen_quads.h"

#include "host/graphics_device.h"
#include "render/core/render_core.h"

namespace Gfx
{

float CScreenQuads::ViewportWidth() const { return static_cast<float>(m_core.GetDevice().GetViewport().width); }

float CScreenQuads::ViewportHeight() const { return static_cast<float>(m_core.GetDevice().GetViewport().height); }

// Maps 0..width to -1..1: at width 1280, pixel 320 gives 320 * 2 / 1280 - 1 = -0.5. A zero width
// gives the left edge instead of a division by zero.
float CScreenQuads::ClipX(float pixel) const
{
	const float width = ViewportWidth();
	return width > 0.0f ? pixel * 2.0f / width - 1.0f : -1.0f;
}

// Pixel rows grow downwards and clip space upwards, hence the flipped sign: at height 720, row 180
// gives 1 - 0.5 = 0.5. A zero height gives the top edge.
float CScreenQuads::ClipY(float pixel) const
{
	const float height = ViewportHeight();
	return height > 0.0f ? 1.0f - pixel * 2.0f / height : 1.0f;
}

// Nothing is put back afterwards, so a draw that needs blending or depth must set them again
// itself.
void SetPlainPassStates(Vyn::CRenderCore& core)
{
	core.SetRenderState(Host::kRsAlphaBlendEnable, 0u);
	core.SetRenderState(Host::kRsAlphaTestEnable, 0u);
	core.SetRenderState(Host::kRsZEnable, 0u);
	core.SetRenderState(Host::kRsZWriteEnable, 0u);
	core.SetRenderState(Host::kRsStencilEnable, 0u);
	core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
	// All four channel bits: a narrower mask left by an earlier draw would drop channels.
	core.SetRenderState(Host::kRsColorWriteEnable, 0xFu);
}

// With keepDepthState the caller's own compare and write states decide; culling goes off either
// way.
void CScreenQuads::BeginDepth(bool keepDepthState)
{
	m_core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
	if (keepDepthState)
		return;
	// Passing every compare, with depth enable untouched, means EndDepth has just two states to
	// put back.
	m_core.SetRenderState(Host::kRsZFunc, Host::kCmpAlways);
	m_core.SetRenderState(Host::kRsZWriteEnable, 0u);
}

void CScreenQuads::EndDepth()
{
	// Put back whether or not the depth states were kept: the next draw expects the usual test and writes.
	m_core.SetRenderState(Host::kRsZFunc, Host::kCmpLessEqual);
	m_core.SetRenderState(Host::kRsZWriteEnable, 1u);
}

void CScreenQuads::DrawFullScreenQuad(float uLeft, float vTop, float uRight, float vBottom, bool keepDepthState,
                                      float z)
{
	BeginDepth(keepDepthState);
	// The whole quad moves half a pixel left and up, its size unchanged: at width 1280 it runs
	// from about -1.0008 to 0.9992.
	const float l = ClipX(-0.5f), r = ClipX(ViewportWidth() - 0.5f);
	const float t = ClipY(-0.5f), b = ClipY(ViewportHeight() - 0.5f);
	const SScreenQuadVertex quad[4] = {{l, t, z, 1.0f, uLeft, vTop},
	                                   {r, t, z, 1.0f, uRight, vTop},
	                                   {l, b, z, 1.0f, uLeft, vBottom},
	                                   {r, b, z, 1.0f, uRight, vBottom}};
	m_core.GetDevice().DrawPrimitiveUP(Host::PrimitiveType::TriangleStrip, 2, quad, sizeof(SScreenQuadVertex));
	EndDepth();
}

// Without the half-pixel shift the edges land exactly on -1 and 1. Depth states are neither set
// nor reset here.
void CScreenQuads::DrawViewportQuad(float uLeft, float vTop, float uRight, float vBottom, float z)
{
	m_core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
	const float l = ClipX(0.0f), r = ClipX(ViewportWidth());
	const float t = ClipY(0.0f), b = ClipY(ViewportHeight());
	const SScreenQuadVertex quad[4] = {{l, t, z, 1.0f, uLeft, vTop},
	                                   {r, t, z, 1.0f, uRight, vTop},
	                                   {l, b, z, 1.0f, uLeft, vBottom},
	                                   {r, b, z, 1.0f, uRight, vBottom}};
	m_core.GetDevice().DrawPrimitiveUP(Host::PrimitiveType::TriangleStrip, 2, quad, sizeof(SScreenQuadVertex));
}

void CScreenQuads::DrawClipSpaceQuad(float uLeft, float vTop, float uRight, float vBottom, bool keepDepthState, float z)
{
	BeginDepth(keepDepthState);
	// Fan order, round the edge from the bottom left; the strip order used elsewhere would fold
	// the quad.
	m_clipQuad[0] = {-1.0f, -1.0f, z, 1.0f, uLeft, vBottom};
	m_clipQuad[1] = {1.0f, -1.0f, z, 1.0f, uRight, vBottom};
	m_clipQuad[2] = {1.0f, 1.0f, z, 1.0f, uRight, vTop};
	m_clipQuad[3] = {-1.0f, 1.0f, z, 1.0f, uLeft, vTop};
	m_core.GetDevice().DrawPrimitiveUP(Host::PrimitiveType::TriangleFan, 2, m_clipQuad, sizeof(SScreenQuadVertex));
	EndDepth();
}

void CScreenQuads::DrawGridQuads(uint32_t columns, uint32_t rows, bool rowsOuter, bool keepDepthState, float z)
{
	// Leaves before any state is set; the cell arithmetic divides by both counts.
	if (columns == 0 || rows == 0)
		return;
	BeginDepth(keepDepthState);
	const float width = ViewportWidth();
	const float height = ViewportHeight();
	const auto cell = [&](uint32_t i, uint32_t j)
	{
		// One cell's right edge and the next one's left edge come from the same division, so
		// neighbours meet without a gap. With 4 columns, cell 1 spans u 0.25 to 0.5.
		const float u0 = float(i) / float(columns), u1 = float(i + 1) / float(columns);
		const float v0 = float(j) / float(rows), v1 = float(j + 1) / float(rows);
		const float l = ClipX(u0 * width - 0.5f), r = ClipX(u1 * width - 0.5f);
		const float t = ClipY(v0 * height - 0.5f), b = ClipY(v1 * height - 0.5f);
		const SScreenQuadVertex quad[4] = {
		    {l, t, z, 1.0f, u0, v0}, {r, t, z, 1.0f, u1, v0}, {l, b, z, 1.0f, u0, v1}, {r, b, z, 1.0f, u1, v1}};
		m_core.GetDevice().DrawPrimitiveUP(Host::PrimitiveType::TriangleStrip, 2, quad, sizeof(SScreenQuadVertex));
	};
	// With rowsOuter a row is finished before the next begins; otherwise a column is.
	const uint32_t outer = rowsOuter ? rows : columns;
	const uint32_t inner = rowsOuter ? columns : rows;
	for (uint32_t a = 0; a < outer; ++a)
	{
		for (uint32_t b = 0; b < inner; ++b)
		{
			if (rowsOuter)
				cell(b, a);
			else
				cell(a, b);
		}
	}
	EndDepth();
}

// The rectangle lies at depth 1, so with depthTest it passes only where the stored depth is no
// nearer than that.
void CScreenQuads::DrawScreenRect(float x0, float y0, float x1, float y1, float uLeft, float vTop, float uRight,
                                  float vBottom, bool keepDepthWrite, bool depthTest)
{
	m_core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
	if (!keepDepthWrite)
		m_core.SetRenderState(Host::kRsZWriteEnable, 0u);
	m_core.SetRenderState(Host::kRsZFunc, depthTest ? Host::kCmpLessEqual : Host::kCmpAlways);
	const float l = ClipX(x0 - 0.5f), r = ClipX(x1 - 0.5f);
	const float t = ClipY(y0 - 0.5f), b = ClipY(y1 - 0.5f);
	const SScreenQuadVertex list[6] = {{l, t, 1.0f, 1.0f, uLeft, vTop},     {r, t, 1.0f, 1.0f, uRight, vTop},
	                                   {l, b, 1.0f, 1.0f, uLeft, vBottom},  {r, t, 1.0f, 1.0f, uRight, vTop},
	                                   {r, b, 1.0f, 1.0f, uRight, vBottom}, {l, b, 1.0f, 1.0f, uLeft, vBottom}};
	m_core.GetDevice().DrawPrimitiveUP(Host::PrimitiveType::TriangleList, 2, list, sizeof(SScreenQuadVertex));
	// Writes come back on even if the caller had them off. The compare function stays as chosen
	// above.
	m_core.SetRenderState(Host::kRsZWriteEnable, 1u);
}

void CScreenQuads::DrawScreenRectNoDepth(float x0, float y0, float x1, float y1, float uLeft, float vTop, float uRight,
                                         float vBottom)
{
	DrawScreenRect(x0, y0, x1, y1, uLeft, vTop, uRight, vBottom, false, false);
	// DrawScreenRect leaves the compare at always, which would let later draws ignore depth.
	m_core.SetRenderState(Host::kRsZFunc, Host::kCmpLessEqual);
}

} // namespace Gfx
