// The note highway's perspective strip, drawn for sprites of the highway draw mode: the row tables the scripts
// describe (rows from the top of the screen down, each with a width factor and a screen position) and the ring of
// vertex buffer the strips are written into.
//
// BuildRowHeightTables turns the scripts' arrays into four tables of row count + 1 entries: the row widths, the
// row positions scaled to the screen's height (the scripts give them at 720 lines), the coarse widths (each the
// sum of 8 consecutive row widths, indices past the last entry taking the last) and the coarse positions (every
// 8th row position less the highway's top offset, scaled). Arrays shorter than the tables, or a row count below
// 1, are refused with a message and the tables are left as they were; a new row count resizes the tables.
//
// The buffer (720,000 bytes, dynamic and write-only) is made after the device is made or reset and released before
// a reset. Each strip locks the next 210,000 bytes with no-overwrite, or the first 210,000 with discard when the
// ring is used up; a strip with more vertices than a lock holds draws the rows that fit and counts the rest as
// refused. Main thread only, in the draw half.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/graphics_device.h"

namespace Vyn
{
class CRenderCore;
}

namespace VynXenon
{

// The scripts give 2D sizes at 720 lines: times the screen's height and this, they become pixels.
inline constexpr float kPerLine720 = 1.0f / 720.0f;

inline constexpr uint32_t kHighwayBufferBytes = 720000;
inline constexpr uint32_t kHighwayLockBytes = 210000;
inline constexpr uint32_t kHighwayColumns = 8;
inline constexpr uint32_t kHighwayCoarseRows = 8; // rows per coarse row

// The script globals the tables and the strip read.
inline constexpr uint32_t kHighwayRowCountGlobal = 0x2fd77b80;
inline constexpr uint32_t kHighwayWidthsGlobal = 0xbe63a768;
inline constexpr uint32_t kHighwayPositionsGlobal = 0xa328181c;
inline constexpr uint32_t kHighwayTopGlobal = 0x91f95be8;
inline constexpr uint32_t kHighwayTopOffsetGlobal = 0xd3fb6924;
inline constexpr uint32_t kHighwayDivisorGlobal = 0xed32397c;
inline constexpr uint32_t kHighwayWidthFactorGlobal = 0xd2db19af;
inline constexpr uint32_t kHighwayVStepGlobal = 0x763cf0a8;
// The material parameter that gives the v step instead of the script float.
inline constexpr uint32_t kHighwayVStepParam = 0x1e615c8f;

// What the tables are built from.
struct SHighwayRowSource
{
	int32_t rowCount = 0;
	std::span<const float> widths;    // row count + 1 entries at least
	std::span<const float> positions; // row count + 1 entries at least, at 720 lines
	float top = 0.0f;                 // the coarse positions are taken less (top - topOffset)
	float topOffset = 0.0f;
	int32_t divisor = 0;
};

// A highway vertex: position in pixels, colour, texture coordinates.
struct SHighwayVertex
{
	float x, y;
	uint32_t colour;
	float u, v;
};
static_assert(sizeof(SHighwayVertex) == 20);

// A strip's rectangle and look: the sprite's screen rectangle, its first vertex's colour, its depth, the width
// factor and the v step per row.
struct SHighwayStrip
{
	float left = 0.0f;
	float top = 0.0f;
	float right = 0.0f;
	float bottom = 0.0f;
	uint32_t colour = 0;
	float depth = 0.0f;
	float widthFactor = 0.0f;
	float vStep = 0.0f;
};

class CHighway
{
public:
	explicit CHighway(Vyn::CRenderCore& core);
	~CHighway();
	CHighway(const CHighway&) = delete;
	CHighway& operator=(const CHighway&) = delete;

	bool BuildRowHeightTables(const SHighwayRowSource& source, float screenHeight, std::string& error);

	void CreateHighwayBuffer();
	void ReleaseHighwayBuffer();

	// Writes the strip's vertices into the ring and draws them as one triangle strip, with vertex constant c16
	// holding (depth, 0, 0, 0); the shaders are the caller's. Nothing is drawn without tables or a buffer.
	// Answers the vertices drawn.
	uint32_t DrawStrip(const SHighwayStrip& strip, float screenHeight);
	// The strip's vertices, as DrawStrip writes them, into `out` (at most out.size()); answers the count written
	// and counts the rows that did not fit.
	uint32_t BuildStrip(const SHighwayStrip& strip, float screenHeight, std::span<SHighwayVertex> out);

	uint32_t GetRowCount() const { return m_rowCount; }
	std::span<const float> GetWidths() const { return m_widths; }
	std::span<const float> GetPositions() const { return m_positions; }
	std::span<const float> GetCoarseWidths() const { return m_coarseWidths; }
	std::span<const float> GetCoarsePositions() const { return m_coarsePositions; }
	float GetDivisor() const { return m_divisor; }
	uint32_t GetCursor() const { return m_cursor; }
	// Rows left out of strips because a lock was full, since the start.
	uint32_t GetRefusedRows() const { return m_refusedRows; }

private:
	Vyn::CRenderCore& m_core;
	uint32_t m_rowCount = 0;
	std::vector<float> m_widths;
	std::vector<float> m_positions;
	std::vector<float> m_coarseWidths;
	std::vector<float> m_coarsePositions;
	float m_divisor = 1.0f;

	Host::VertexBufferHandle m_buffer;
	Host::DeclarationHandle m_declaration;
	uint32_t m_cursor = 0;
	uint32_t m_lastLock = 0;
	uint32_t m_refusedRows = 0;
};

} // namespace VynXenon
