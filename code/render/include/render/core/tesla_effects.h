// Electric arcs ("tesla effect objects"): named ribbons of lightning between two points that scripts create, change
// and delete by name. The table is fixed at 30 entries; an entry lives until it is deleted or its life (seconds, -1
// for none) runs out, counted down once per frame by Update.
//
// Drawing: the electric-arc pass (render/platform/arc_pass.h) draws every active arc each frame as a strip of eight
// vertices facing the camera whose look comes from the arc material's shaders and the arc's values; the table keeps
// the strip's constant attributes (SArcStripAttributes).
//
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"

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

class CTeslaManager
{
public:
	static constexpr int kEntries = 30;

	CTeslaManager();

	// The active entry of this name unchanged (wherever it stands), else the first inactive entry made anew with the
	// defaults; null when all 30 are active.
	sTeslaEffectObject* FindOrCreate(uint32_t name);
	sTeslaEffectObject* Find(uint32_t name);
	bool Delete(uint32_t name);
	// Counts the lives down by dt seconds; an entry whose life falls below 0 goes out.
	void Update(float dt);
	void DeactivateAll();
	const sTeslaEffectObject& GetAt(int index) const { return m_entries[static_cast<size_t>(index)]; }

	// Whether any entry is active.
	bool HasActive() const;
	// The strip's constant attributes (reset with the manager).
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

} // namespace Vyn
