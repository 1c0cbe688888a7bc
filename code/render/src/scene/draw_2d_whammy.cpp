// The whammy strip's vertex pairs and its two passes.
#include "render/scene/draw_2d_whammy.h"

#include <algorithm>
#include <cmath>

#include "render/core/render_core.h"
#include "render/scene/draw_2d.h"
#include "render/scene/draw_2d_highway.h"

namespace VynXenon
{
namespace Draw2DWhammyDetail
{
namespace
{

constexpr uint32_t kWhite = 0xFFFFFFFFu;
// The last pairs spread v over this many steps (the bar's end).
constexpr uint32_t kEndSteps = 4;

constexpr Host::VertexElement kWhammyElements[] = {
    {0, 0, Host::kDeclFloat2, 0, Host::kUsagePosition, 0},
    {0, 8, Host::kDeclColor, 0, Host::kUsageColor, 0},
    {0, 12, Host::kDeclFloat2, 0, Host::kUsageTexCoord, 0},
    {0, 20, Host::kDeclFloat1, 0, Host::kUsageBlendIndices, 0},
    Host::kDeclEnd,
};

// The coarse rows the tables hold: every 8th row from the top, down to the last row.
size_t CoarseRows(const CHighway& highway)
{
	const uint32_t rows = highway.GetRowCount();
	return rows == 0 ? 0 : std::min<size_t>(rows / kHighwayCoarseRows + 1, highway.GetCoarsePositions().size());
}

} // namespace
} // namespace Draw2DWhammyDetail

void BuildWhammyStrip(const SWhammyShape& shape, const CHighway& highway, std::vector<SWhammyVertex>& out)
{
	using namespace Draw2DWhammyDetail;
	out.clear();
	const float height = shape.bottomY - shape.topY;
	if (!(height >= 1.0f))
		return;
	const std::span<const float> positions = highway.GetCoarsePositions();
	const std::span<const float> widths = highway.GetCoarseWidths();
	const size_t coarseRows = CoarseRows(highway);
	// Room for every cut and the two ends, taken once for the tables' size.
	out.reserve((coarseRows + 2) * 2);

	// The coarse widths summed from the highway's top down to the first cut below the strip's top.
	size_t row = 0;
	float sum = 0.0f;
	while (row < coarseRows && positions[row] <= shape.topY)
		sum += widths[row++];

	const auto pair = [&](float y, float accumulated)
	{
		const float along = (y - shape.topY) / height;
		const float axisX = shape.topX + (shape.bottomX - shape.topX) * along;
		const float half = (accumulated * shape.widthFactor + 1.0f) * shape.width * 0.5f;
		const float index = static_cast<float>(kWhammyFirstIndex) - static_cast<float>(out.size() / 2);
		out.push_back({axisX - half, y, kWhite, 0.0f, 0.0f, index});
		out.push_back({axisX + half, y, kWhite, 1.0f, 0.0f, index});
	};
	pair(shape.topY, sum);
	for (; row < coarseRows && positions[row] < shape.bottomY; ++row)
	{
		pair(positions[row], sum);
		sum += widths[row];
	}
	pair(shape.bottomY, sum);

	// The bar's end: the last pairs' v from 0 to 1 over (at most) kEndSteps steps.
	const size_t pairs = out.size() / 2;
	const size_t steps = std::min<size_t>(kEndSteps, pairs - 1);
	for (size_t k = 1; k <= steps; ++k)
	{
		const float v = static_cast<float>(k) / static_cast<float>(steps);
		const size_t at = (pairs - 1 - steps + k) * 2;
		out[at].v = v;
		out[at + 1].v = v;
	}
}

void StretchWhammyGlow(std::span<SWhammyVertex> vertices)
{
	if (vertices.size() <= kWhammyGlowAnchor)
		return;
	const float anchor = vertices[kWhammyGlowAnchor].y;
	for (uint32_t i = 0; i < kWhammyGlowAnchor; ++i)
		vertices[i].y = anchor - (anchor - vertices[i].y) * kWhammyGlowStretch;
}

CWhammyStrip::~CWhammyStrip()
{
	if (m_declaration)
		m_core.GetDevice().Release(m_declaration);
}

bool CWhammyStrip::Prepare(const SWhammyShape& shape, const CHighway& highway, SWhammyRegisters& registers)
{
	using namespace Draw2DWhammyDetail;
	BuildWhammyStrip(shape, highway, m_vertices);
	if (m_vertices.size() < 4)
		return false;
	Host::IGraphicsDevice& device = m_core.GetDevice();
	if (!m_declaration)
		m_declaration = device.CreateVertexDeclaration(kWhammyElements);
	m_core.SetVertexDeclaration(m_declaration);
	// The axis, and the blend index of the bottom pair, whose sample is the wave's newest.
	registers.head[2][0] = shape.topX;
	registers.head[2][1] = shape.topY;
	registers.head[2][2] = shape.bottomX;
	registers.head[2][3] = shape.bottomY;
	registers.head[1][2] = 1.0f;
	registers.head[3][0] = m_vertices.back().blendIndex;
	registers.head[3][1] = shape.width;
	device.SetVertexShaderConstantF(0, std::span<const float>(&registers.head[0][0], 16));
	device.SetVertexShaderConstantF(kWhammyWaveRegister, registers.wave);
	return true;
}

void CWhammyStrip::DrawPass()
{
	m_core.GetDevice().DrawPrimitiveUP(Host::PrimitiveType::TriangleStrip, static_cast<uint32_t>(m_vertices.size() - 2),
	                                   m_vertices.data(), sizeof(SWhammyVertex));
}

void CWhammyStrip::DrawGlowPass(SWhammyRegisters& registers)
{
	Host::IGraphicsDevice& device = m_core.GetDevice();
	m_core.SetVertexDeclaration(m_declaration);
	m_core.SetBlendMode(0, Blend2DCode(kBlend2DAdd));
	StretchWhammyGlow(m_vertices);
	// Selecting the glow's shader may have set registers of its own: the strip's go in again.
	registers.head[1][2] = kWhammyGlowWidth;
	device.SetVertexShaderConstantF(0, std::span<const float>(&registers.head[0][0], 16));
	device.SetVertexShaderConstantF(kWhammyWaveRegister, registers.wave);
	device.SetPixelShaderConstantF(1, kWhammyGlowPixel);
	DrawPass();
}

} // namespace VynXenon
