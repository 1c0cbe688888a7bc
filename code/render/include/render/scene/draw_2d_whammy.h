// The whammy strip: a sustained note's bar, drawn for sprites of the whammy draw mode as a strip of vertex pairs
// down the bar's axis (from the middle of the sprite's top edge to the middle of its bottom edge) through built-in
// shader 75, whose vertex shader bends each pair sideways by the sample of the player's whammy wave that the pair's
// blend index picks. A lit bar gets a second, additive pass through shader 76 (the glow), stretched at its far end.
//
// Cuts: one pair at the strip's top, one at each coarse row position of the highway's tables (draw_2d_highway.h)
// strictly between its top and bottom, one at its bottom. Each pair's half width is (accumulated coarse width *
// width factor + 1) * sprite width / 2, the coarse widths summed from the highway's top down to the cut, so the bar
// widens down the screen as the highway does; without row tables the bar keeps the sprite's width. Blend indices
// count down from 128 at the top pair; the last four pairs spread v from 0 to 1 (the bar's end), the others keep
// v 0; u runs 0 on the left to 1 on the right; every vertex is white.
//
// Registers (vertex shader): c0 (scroll, then three of the bar's heights, all from script floats), c1 (two more
// heights, the width scale about the axis: 1 for the bar, 3.5 for the glow, and one of the gem widths), c2 the
// axis (top x, y, bottom x, y), c3 (the bottom pair's blend index, the sideways reach of a wave sample of 2, the
// other gem width, 0), c4-c35 the wave's 128 samples. The glow's pixel shader gets c1 = (0.85, -0.3, 0, 0).
// Heights and widths from script floats are given at 720 lines and scaled to the screen. Main thread only, in the
// draw half.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/graphics_device.h"

namespace Vyn
{
class CRenderCore;
}

namespace VynXenon
{

class CHighway;

inline constexpr uint32_t kWhammyShader = 75;     // "WhammyBar"
inline constexpr uint32_t kWhammyGlowShader = 76; // "WhammyBar_Glow"
inline constexpr uint32_t kWhammyWaveSamples = 128;
inline constexpr uint32_t kWhammyWaveRegister = 4;
inline constexpr uint32_t kWhammyFirstIndex = 128;
// The glow pass: its first vertices are stretched away from this vertex by the factor.
inline constexpr uint32_t kWhammyGlowAnchor = 12;
inline constexpr float kWhammyGlowStretch = 1.4f;
inline constexpr float kWhammyGlowWidth = 3.5f;
inline constexpr float kWhammyGlowPixel[4] = {0.85f, -0.3f, 0.0f, 0.0f};

// The waves of players 1 and 2, and the material parameters that pick the wave and ask for the glow.
inline constexpr uint32_t kWhammyWavePlayer1 = 0xb955c5bf;
inline constexpr uint32_t kWhammyWavePlayer2 = 0xce52f529;
inline constexpr uint32_t kWhammyPlayerParam = 0xe37030e5;
inline constexpr uint32_t kWhammyGlowParam = 0xad551363;
// The script floats of registers c0, c1 and c3: the scroll (not scaled), then those scaled to the screen.
inline constexpr uint32_t kWhammyScrollGlobal = 0x60e0867d;
inline constexpr uint32_t kWhammyScaledGlobals[7] = {0x91f95be8, 0xd3fb6924, 0xc7750fba, 0x442724b7,
                                                     0x3ef19287, 0x716d6a56, 0x8011391a};

// A whammy-strip vertex: position in pixels, colour, texture coordinates, blend index.
struct SWhammyVertex
{
	float x, y;
	uint32_t colour;
	float u, v;
	float blendIndex;
};
static_assert(sizeof(SWhammyVertex) == 24);

// The sprite's quad as the strip reads it: the middles of its top and bottom edges, its width, the width factor.
struct SWhammyShape
{
	float topX = 0.0f;
	float topY = 0.0f;
	float bottomX = 0.0f;
	float bottomY = 0.0f;
	float width = 0.0f;
	float widthFactor = 0.0f;
};

// The strip's vertex pairs into `out` (resized, its storage kept from strip to strip); nothing for a strip less
// than 1 pixel tall.
void BuildWhammyStrip(const SWhammyShape& shape, const CHighway& highway, std::vector<SWhammyVertex>& out);
// The glow's stretch: the vertices before kWhammyGlowAnchor move away from its y by kWhammyGlowStretch. A strip
// without that vertex is left as it is.
void StretchWhammyGlow(std::span<SWhammyVertex> vertices);

// The registers of one strip, as Draw uploads them.
struct SWhammyRegisters
{
	float head[4][4] = {}; // c0-c3
	float wave[kWhammyWaveSamples] = {};
};

class CWhammyStrip
{
public:
	explicit CWhammyStrip(Vyn::CRenderCore& core) : m_core(core) {}
	~CWhammyStrip();
	CWhammyStrip(const CWhammyStrip&) = delete;
	CWhammyStrip& operator=(const CWhammyStrip&) = delete;

	// Draws the strip (built as BuildWhammyStrip) with the registers; the caller has selected shader 75. With
	// `glow` a second pass follows: `selectGlow` is called to select shader 76, then the blend becomes additive and
	// the stretched strip is drawn again with the glow's registers. The draw calls made.
	template <typename SelectGlow>
	uint32_t Draw(const SWhammyShape& shape, const CHighway& highway, SWhammyRegisters& registers, bool glow,
	              SelectGlow&& selectGlow)
	{
		if (!Prepare(shape, highway, registers))
			return 0;
		DrawPass();
		if (!glow)
			return 1;
		selectGlow();
		DrawGlowPass(registers);
		return 2;
	}

	std::span<const SWhammyVertex> GetVertices() const { return m_vertices; }

private:
	// Builds the strip and uploads the registers; false when there is nothing to draw.
	bool Prepare(const SWhammyShape& shape, const CHighway& highway, SWhammyRegisters& registers);
	void DrawPass();
	void DrawGlowPass(SWhammyRegisters& registers);

	Vyn::CRenderCore& m_core;
	Host::DeclarationHandle m_declaration;
	std::vector<SWhammyVertex> m_vertices;
};

} // namespace VynXenon
