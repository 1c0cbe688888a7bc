// Electric arcs ("tesla effect objects"): named ribbons of lightning between two points that scripts create, change
// and delete by name. The table is fixed at 30 entries; an entry lives until it is deleted or its life (seconds, -1
// for none) runs out, counted down once per frame by Update.
//
// Drawing: each frame every active arc becomes a jagged line of kArcSegments segments from its start to its end.
// The interior points are pushed off the straight line, across it, by at most half the arc's width, and the arc
// flickers because the points are drawn anew each frame. The offsets come from a random source of the arcs' own,
// seeded from the arc's name and the frame number, so an arc looks the same in every run of the same frames (a
// replay) and never draws from the gameplay's random numbers.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/math.h"
#include "render/core/prim.h"

namespace Mth
{
class CRandom;
} // namespace Mth

namespace Script
{
class CStruct;
} // namespace Script

namespace Vyn
{

struct sTeslaEffectObject
{
	// Flag bits.
	static constexpr uint8_t kActive = 0x01;
	static constexpr uint8_t kInitialised = 0x02;

	uint8_t flags = kInitialised;
	float life = -1.0f;
	float speed = 0.5f;
	float scale = 1.0f;
	float width = 1.0f;
	float shaderA = 0.3f;
	float fadeOut = 0.8f;
	float shaderB = 0.5f;
	float shaderC = 0.3f;
	uint32_t name = 0;
	uint32_t blend = 0; // "add" once Reset has run
	Mth::Vector start{1.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector end{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector direction{-1.0f, 0.0f, 0.0f, 0.0f};
	float wDifference = 0.0f;
	Mth::Vector colour{1.0f, 1.0f, 1.0f, 1.0f};

	bool IsActive() const { return (flags & kActive) != 0; }
	// Inactive, with every default above.
	void Reset();
	// Reads the keys a script may give (each only when present), then the direction from the end points.
	void ReadParams(const Script::CStruct& params);
	// Why the parameters would be refused (a key present with a value of the wrong type, a width or life that is not
	// a finite number, a negative width), or null when they are fine.
	static const char* CheckParams(const Script::CStruct& params);
	void UpdateDirection(const Mth::Vector& from, const Mth::Vector& to);
};

// The constant second attribute of an arc's shaded strip: one (along, across, inner) triple per vertex of its
// eight-vertex strip, in strip order: the start pair, the pair at 0.2 of the way, the pair at 0.8, the end pair.
// Along runs from 0 at the start to 1 at the end; across from 0 on one edge to 1 on the other, the end pairs
// spanning half the width (0.25 to 0.75) and the inner pairs all of it; inner is 1 for the inner pairs.
inline constexpr int kArcStripVertices = 8;
struct SArcStripAttributes
{
	float vertex[kArcStripVertices][3] = {};
};
// Fills the block with the strip's constant attributes.
void ResetArcStripAttributes(SArcStripAttributes& strip);
// The share of the arc's width the strip spans at `along` (held to 0..1): each vertex pair's across span at its
// along value, linear between pairs. A pair whose along does not rise past the one before it is skipped, so a
// block of zeros gives 0 everywhere.
float ArcStripWidthShare(const SArcStripAttributes& strip, float along);

class CTeslaManager
{
public:
	static constexpr int kEntries = 30;
	// Segments of a drawn arc; its line has kArcSegments + 1 points.
	static constexpr int kArcSegments = 12;

	CTeslaManager();

	// The active entry of this name unchanged, else the first inactive entry made anew with the defaults; null when
	// all 30 are active.
	sTeslaEffectObject* FindOrCreate(uint32_t name);
	sTeslaEffectObject* Find(uint32_t name);
	bool Delete(uint32_t name);
	// Counts the lives down by dt seconds; an entry whose life falls below 0 goes out.
	void Update(float dt);
	void DeactivateAll();
	const sTeslaEffectObject& GetAt(int index) const { return m_entries[static_cast<size_t>(index)]; }

	// The points of one arc for one frame: `points` gets kArcSegments + 1 points, the first the start, the last the
	// end, each interior one off the straight line by at most width / 2, perpendicular to it.
	// With `strip`, an interior point is off the line by at most width / 2 times the strip's width share at its
	// place along the arc (so the arc flickers less near its ends, where the strip narrows).
	static void BuildArc(const sTeslaEffectObject& arc, Mth::CRandom& random,
	                     std::array<Mth::Vector, kArcSegments + 1>& points, const SArcStripAttributes* strip = nullptr);
	// The line-list vertices of every active arc for frame `frame` (appended to `out`), coloured by the arc's colour.
	// The points follow the manager's strip attributes (reset with the manager).
	void BuildLines(uint32_t frame, std::vector<SPrimVertex>& out) const;
	const SArcStripAttributes& StripAttributes() const { return m_strip; }

	// What the script functions CreateTeslaEffectObject, SetTeslaEffectObject and DeleteTeslaEffectObject do with
	// their parameters (null: none); each names its arc by "name" and answers false (saying why) when there is none
	// to act on. Vectors and numbers of the wrong type are refused as a whole before anything changes.
	bool ScriptCreate(const Script::CStruct* params);
	bool ScriptSet(const Script::CStruct* params);
	bool ScriptDelete(const Script::CStruct* params);

private:
	std::array<sTeslaEffectObject, kEntries> m_entries;
	SArcStripAttributes m_strip;
};

// Where the engine hands the arcs' lines each frame (the program draws them as one registered line prim). An empty
// span means there is nothing to draw.
class IArcLines
{
public:
	virtual ~IArcLines() = default;
	virtual void DrawArcLines(std::span<const SPrimVertex> vertices) = 0;
};

} // namespace Vyn
