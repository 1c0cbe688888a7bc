// The note highway's row tables and the strips drawn through its vertex-buffer ring.
#include "render/scene/draw_2d_highway.h"

#include <algorithm>

#include "core/log_once.h"
#include "render/core/render_core.h"

namespace VynXenon
{
namespace Draw2DHighwayDetail
{
namespace
{

// A row less tall than this (in pixels) is not drawn; its width still counts.
constexpr float kMinimumRowHeight = 2.0f;

// The offsets follow the order BuildStrip fills a vertex in: x and y, then the colour at byte 8,
// then u and v at byte 12. A change to SHighwayVertex must be matched here.
constexpr Host::VertexElement kHighwayElements[] = {
    {0, 0, Host::kDeclFloat2, 0, Host::kUsagePosition, 0},
    {0, 8, Host::kDeclColor, 0, Host::kUsageColor, 0},
    {0, 12, Host::kDeclFloat2, 0, Host::kUsageTexCoord, 0},
    Host::kDeclEnd,
};

} // namespace
} // namespace Draw2DHighwayDetail

CHighway::CHighway(Vyn::CRenderCore& core) : m_core(core) {}

CHighway::~CHighway()
{
	// Both releases go through the core's device, so the core must outlive this object.
	ReleaseHighwayBuffer();
	if (m_declaration)
		m_core.GetDevice().Release(m_declaration);
}

// Both checks come before any member is written, so a refused source leaves the earlier tables in
// use. The positions are stored in pixels for the given screen height and need rebuilding when it
// changes.
bool CHighway::BuildRowHeightTables(const SHighwayRowSource& source, float screenHeight, std::string& error)
{
	using namespace Draw2DHighwayDetail;
	if (source.rowCount < 1)
	{
		error = "the highway has no rows (row count " + std::to_string(source.rowCount) + ")";
		return false;
	}
	const auto rows = static_cast<size_t>(source.rowCount);
	// Row i spans positions i to i + 1, so the last row needs one more entry for its bottom edge.
	if (source.widths.size() < rows + 1 || source.positions.size() < rows + 1)
	{
		error = "the highway's " + std::to_string(rows) + " rows need " + std::to_string(rows + 1) +
		        " widths and positions, not " + std::to_string(source.widths.size()) + " and " +
		        std::to_string(source.positions.size());
		return false;
	}
	const float scale = screenHeight * kPerLine720;
	m_rowCount = static_cast<uint32_t>(rows);
	m_widths.assign(source.widths.begin(), source.widths.begin() + static_cast<std::ptrdiff_t>(rows + 1));
	m_positions.resize(rows + 1);
	m_coarseWidths.resize(rows + 1);
	m_coarsePositions.resize(rows + 1);
	for (size_t i = 0; i <= rows; ++i)
	{
		m_positions[i] = source.positions[i] * scale;
		float sum = 0.0f;
		// The index stops at the last entry, which is then summed repeatedly. With 10 rows and
		// groups of 4, entry 2 would add widths 8, 9, 10 and 10.
		for (size_t k = 0; k < kHighwayCoarseRows; ++k)
			sum += m_widths[std::min(i * kHighwayCoarseRows + k, rows)];
		m_coarseWidths[i] = sum;
		m_coarsePositions[i] =
		    (source.positions[std::min(i * kHighwayCoarseRows, rows)] - (source.top - source.topOffset)) * scale;
	}
	m_divisor = static_cast<float>(source.divisor);
	return true;
}

void CHighway::CreateHighwayBuffer()
{
	ReleaseHighwayBuffer();
	m_buffer = m_core.GetDevice().CreateVertexBuffer(kHighwayBufferBytes, Host::kUsageDynamic | Host::kUsageWriteOnly,
	                                                 Host::Pool::Default);
	m_cursor = 0;
	m_lastLock = 0;
}

void CHighway::ReleaseHighwayBuffer()
{
	if (m_buffer)
		m_core.GetDevice().Release(m_buffer);
	m_buffer = {};
	m_cursor = 0;
	m_lastLock = 0;
}

uint32_t CHighway::BuildStrip(const SHighwayStrip& strip, float screenHeight, std::span<SHighwayVertex> out)
{
	using namespace Draw2DHighwayDetail;
	const float centre = (strip.left + strip.right) * 0.5f;
	const float rectangleWidth = strip.right - strip.left;
	const float vStep = m_divisor != 0.0f ? strip.vStep / m_divisor : 0.0f;
	constexpr uint32_t kRowVertices = kHighwayColumns * 4;

	uint32_t written = 0;
	float sum = 0.0f;
	float v = 0.0f;
	bool drawnAny = false;
	float lastBottom = 0.0f;
	// Stopping at the first row that starts below the screen relies on positions that increase
	// down the table.
	for (uint32_t row = 0; row < m_rowCount && m_positions[row] <= screenHeight; ++row)
	{
		const float position = m_positions[row];
		// A skipped row leaves no gap, because the next drawn row starts at the last drawn bottom.
		// With edges at 100, 101 and 105 after a drawn row, the one-pixel row is dropped and the
		// next runs from 100 to 105. The texture's v does not advance for it.
		if (m_positions[row + 1] - position < kMinimumRowHeight)
		{
			sum += m_widths[row];
			continue;
		}
		// Room is checked for a whole row, so a row is never written in part.
		if (written + kRowVertices > out.size())
		{
			// The rest of the rows on screen do not fit in the lock: they are left out, counted.
			for (; row < m_rowCount && m_positions[row] <= screenHeight; ++row)
				++m_refusedRows;
			break;
		}
		const float topY = (drawnAny ? lastBottom : position) + strip.top - 1.0f;
		const float bottomY = m_positions[row + 1] + strip.top - 1.0f;
		// The width grows with the sum of the rows above: a sum of 10 and a factor of 0.01 give
		// 1.1 times the rectangle's width. Adding this row's width before the bottom edge makes
		// that edge as wide as the next row's top.
		const float topWidth = (sum * strip.widthFactor + 1.0f) * rectangleWidth;
		sum += m_widths[row];
		const float bottomWidth = (sum * strip.widthFactor + 1.0f) * rectangleWidth;
		const float topLeft = centre - topWidth * 0.5f;
		const float bottomLeft = centre - bottomWidth * 0.5f;
		for (uint32_t column = 0; column < kHighwayColumns; ++column)
		{
			const float u0 = static_cast<float>(column) / kHighwayColumns;
			const float u1 = static_cast<float>(column + 1) / kHighwayColumns;
			out[written++] = {topLeft + u0 * topWidth, topY, strip.colour, u0, v};
			out[written++] = {topLeft + u1 * topWidth, topY, strip.colour, u1, v};
			out[written++] = {bottomLeft + u0 * bottomWidth, bottomY, strip.colour, u0, v + vStep};
			out[written++] = {bottomLeft + u1 * bottomWidth, bottomY, strip.colour, u1, v + vStep};
		}
		v += vStep;
		lastBottom = m_positions[row + 1];
		drawnAny = true;
	}
	return written;
}

uint32_t CHighway::DrawStrip(const SHighwayStrip& strip, float screenHeight)
{
	using namespace Draw2DHighwayDetail;
	Host::IGraphicsDevice& device = m_core.GetDevice();
	if (m_rowCount == 0 || !m_buffer)
	{
		Core::LogOnce(Core::LogChannel::Zub, "highway strip unready", Core::LogLevel::Warning,
		              "highway strip: %s, the strip is not drawn",
		              m_rowCount == 0 ? "no row tables (SetRowHeightTables)" : "no vertex buffer");
		return 0;
	}
	if (!m_declaration)
		m_declaration = device.CreateVertexDeclaration(kHighwayElements);

	// The cursor moves by the whole previous lock, however few vertices it held, and stays put
	// until the next call because SetStreamSource needs it as the strip's offset.
	m_cursor += m_lastLock;
	uint32_t flags = Host::kLockNoOverwrite;
	// A no-overwrite lock promises to leave alone the ranges the GPU may still be reading. When a
	// full lock no longer fits, the discard lets writing restart at 0 without waiting for them.
	if (m_cursor + kHighwayLockBytes > kHighwayBufferBytes)
	{
		m_cursor = 0;
		flags = Host::kLockDiscard;
	}
	m_lastLock = kHighwayLockBytes;
	uint8_t* locked = device.Lock(m_buffer, m_cursor, kHighwayLockBytes, flags);
	if (locked == nullptr)
		return 0;
	const uint32_t count =
	    BuildStrip(strip, screenHeight,
	               std::span(reinterpret_cast<SHighwayVertex*>(locked), kHighwayLockBytes / sizeof(SHighwayVertex)));
	device.Unlock(m_buffer);
	// Fewer than three vertices form no triangle, and the 0 returned keeps the caller from
	// counting a draw call.
	if (count < 3)
		return 0;
	m_core.SetVertexDeclaration(m_declaration);
	device.SetStreamSource(0, m_buffer, m_cursor, sizeof(SHighwayVertex));
	// The vertices carry only x and y, so the depth for the whole strip goes to the shader in a
	// constant.
	const float depth[4] = {strip.depth, 0.0f, 0.0f, 0.0f};
	device.SetVertexShaderConstantF(16, depth);
	device.DrawPrimitive(Host::PrimitiveType::TriangleStrip, 0, count - 2);
	return count;
}

} // namespace VynXenon
