// The 2D particle systems of the playing screen: a dense table of at most 80 systems, each an emitter placed under
// a screen element with a copy of one particle-parameter record. The note effects (whammy_bars.h) add systems when a
// note is hit or held and stop them when the hold ends; a full table refuses new systems (the effect then keeps
// its sprite and has no particles).
//
// The table holds the systems only: the particles they emit are drawn by the particle sprite pool, which this
// version does not build, so a system here emits nothing. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Script
{
class CStruct;
}

namespace Game
{

inline constexpr int kMax2DParticleSystems = 80;

// One particle-parameter record, as read from a structure such as `hit_particle_params`.
struct SParticleParams
{
	float zPriority = 0.0f;
	uint32_t material = 0;
	// R, G, B, A.
	std::array<uint8_t, 4> startColour{}, endColour{};
	float startScale[2] = {}, endScale[2] = {};
	float startAngleSpread = 0.0f;
	float minRotation = 0.0f, maxRotation = 0.0f;
	float emitStartRadius = 0.0f, emitRadius = 0.0f;
	float emitRate = 0.0f;
	float emitDir = 0.0f, emitSpread = 0.0f;
	float velocity = 0.0f;
	float friction[2] = {};
	float time = 0.0f;
};

// Reads a record from its structure; a missing key reads 0 (a missing structure gives an all-zero record).
SParticleParams ReadParticleParams(const Script::CStruct* source);

struct SParticleSystem2D
{
	uint32_t id = 0;
	float x = 0.0f, y = 0.0f;
	uint32_t parent = 0;
	SParticleParams params;
	float age = 0.0f;
	float lastEmission = 0.0f;
	bool stopping = false;
	int32_t particleCount = 0;
};

class C2DParticleSystems
{
public:
	// Appends a system with cleared run-time fields; false (nothing added) when the table is full.
	bool Add(uint32_t id, float x, float y, uint32_t parent, const SParticleParams& params);
	// The systems with `id` (every system when `all`): with `stop` they stop emitting and go once their last
	// particle is gone (at once when they have none), without it they go at once. Only the first match is handled
	// unless `all`. False when no system matched.
	bool Destroy(uint32_t id, bool all, bool stop);

	int Count() const { return m_count; }
	std::span<const SParticleSystem2D> Systems() const { return {m_systems.data(), static_cast<size_t>(m_count)}; }

private:
	void RemoveAt(int slot);

	std::array<SParticleSystem2D, kMax2DParticleSystems> m_systems{};
	int m_count = 0;
};

} // namespace Game
