// Spawned polys: textured, coloured quads that scripts put into the world for a while (SpawnPoly).
//
// A poly is a record of a fixed pool of kSpawnedPolyRecords. Over its lifetime it moves from its start to its end
// position, sizes from its start to its end dimensions (width, height) and shades each of its four corners from the
// start to the end colour; it faces along its align vector with its up vector up (a quad in the plane across the
// align vector), and its position is the point of the quad its justification names: horizontal -1 left edge, 0
// centre, 1 right edge; vertical -1 top edge, 0 centre, 1 bottom edge. The corners, in order: top left, top right,
// bottom right, bottom left; the texture square lies over them the same way ((0, 0) at the top left).
//
// Each live poly is drawn by a registered prim of its own (its blend mode, its texture). When its lifetime has run
// out, its prim goes and its record returns to the pool, so the pool is full only while all of its polys live.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math.h"
#include "gel/scripting/vm/script_pools.h"

namespace Vyn
{

class CTexture;
class __CPrim;

inline constexpr size_t kSpawnedPolyRecords = 75;
// The default blend name of a new record ("blend").
inline constexpr uint32_t kSpawnedPolyBlend = 0x54628ed7;
// The clip flag bit (kept with the record).
inline constexpr uint32_t kSpawnedPolyClip = 0x4;

// A live poly's record comes from the "sSpawnedPolyDetails" pool (script_pools.h) and goes back when the poly goes.
struct sSpawnedPolyDetails : public Script::CEnginePooled<Script::EScriptPool::SpawnedPolyDetails>
{
	Mth::Vector startPos{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector endPos{0.0f, 0.0f, 0.0f, 1.0f};
	float startDims[2] = {0.0f, 0.0f};
	float endDims[2] = {0.0f, 0.0f};
	std::array<uint32_t, 4> startColours{}; // 0xAARRGGBB
	std::array<uint32_t, 4> endColours{};
	float lifetime = 0.0f; // seconds
	uint32_t flags = 0;
	float hJust = 0.0f;
	float vJust = 0.0f;
	uint32_t blendName = kSpawnedPolyBlend;
	CTexture* texture = nullptr;
	Mth::Vector align{0.0f, 0.0f, 1.0f, 0.0f};
	Mth::Vector up{0.0f, 1.0f, 0.0f, 0.0f};
};

// Where the polys' prims come from.
class ISpawnedPolyPrims
{
public:
	virtual ~ISpawnedPolyPrims() = default;
	// A new registered prim, or null when prims cannot be made.
	virtual std::unique_ptr<__CPrim> MakePolyPrim() = 0;
};

class CSpawnedPolys
{
public:
	explicit CSpawnedPolys(ISpawnedPolyPrims& prims) : m_prims(prims) {}
	CSpawnedPolys(const CSpawnedPolys&) = delete;
	CSpawnedPolys& operator=(const CSpawnedPolys&) = delete;

	// Takes a record for the poly and starts drawing it; false when the pool has no free record, the lifetime is not
	// a positive finite time, or no prim can be made.
	bool Spawn(const sSpawnedPolyDetails& details);
	// Ages every poly by `seconds` and redraws it; polys whose lifetime has run out go.
	void Update(float seconds);
	void KillAll() { m_live.clear(); }
	size_t LiveCount() const { return m_live.size(); }

	// The four corners of a poly at fraction t (0 to 1) of its life.
	static std::array<Mth::Vector, 4> Corners(const sSpawnedPolyDetails& details, float t);
	// A colour between two at fraction t, channel by channel.
	static uint32_t BlendColour(uint32_t from, uint32_t to, float t);

	struct SLive
	{
		std::unique_ptr<sSpawnedPolyDetails> details; // the poly's record
		float age = 0.0f;
		std::unique_ptr<__CPrim> prim;
	};
	const std::vector<SLive>& Live() const { return m_live; }

private:
	void Draw(SLive& live);

	ISpawnedPolyPrims& m_prims;
	std::vector<SLive> m_live;
};

} // namespace Vyn
