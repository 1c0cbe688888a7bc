// The 2D particle systems of the playing screen: a dense table of at most 80 systems, each an emitter placed under
// a screen element with a copy of one particle-parameter record, and the pool of 2,000 sprites their particles are
// drawn with. The note effects (whammy_bars.h) add systems when a note is hit or held and stop them when the hold
// ends; a full table refuses new systems (the effect then keeps its sprite and has no particles).
//
//   Init2DParticles parent            makes the pool: 2,000 sprite elements "particle2d_0000" ... "particle2d_1999",
//                                     justified (0, 0), hidden, detached and persistent (a destroyed parent only
//                                     detaches them); a second call while the pool stands makes nothing (a pool
//                                     whose elements went with their manager is made again)
//   Create2DParticleSystem id pos z_priority material parent start_color end_color start_scale end_scale
//                          min_rotation max_rotation start_angle_spread emit_start_radius emit_radius emit_rate
//                          emit_dir emit_spread velocity friction time
//                                     appends a system; false when 80 exist
//   Destroy2DParticleSystem id [0x27AB5063]   the systems `id` (`all`: every one): with the flag they stop emitting
//                                     and go with their last particle; without it their particles are freed and
//                                     they go at once; false when none matched
//   Update2DParticleSystems delta_time        one step of every system
//
// A step ages the system; while it is not stopping and its parent element exists it emits one particle per emit
// interval that has passed (strictly), each on a free pool sprite, at most 64 alive; a particle moves by its
// velocity once per step (not scaled by the step), its velocity grows by the acceleration times the step, its colour
// and scale run from the start to the end values over its life, and it turns by its rotation speed. A particle past
// its life frees its sprite (hidden and detached) in the same step. Directions and spreads draw from the first
// stream of the random source: R(x) = Rnd(64 x) / 64. Pool sprites are taken round-robin; a sprite is free while it
// is hidden (by its own flag or a parent's), so a missing one is never taken.
//
// The sprites and parents are screen elements reached through IParticleSprites (CScreenParticleSprites over the
// running pass's manager; between passes none exists). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Front
{
class CScreenElementManager;
}

namespace Mth
{
class CRandom;
}

namespace Game
{

inline constexpr int kMax2DParticleSystems = 80;
inline constexpr int kParticlesPerSystem = 64;
inline constexpr int kParticleSpritePool = 2000;

// The identifier of pool sprite `index`: "particle2d_" and the index in four digits.
uint32_t ParticleSpriteId(int index);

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
	// Seconds between emissions.
	float emitRate = 0.0f;
	// Degrees: 0 is up the screen, 90 right.
	float emitDir = 0.0f, emitSpread = 0.0f;
	// Units per step.
	float velocity = 0.0f;
	// The acceleration, units per step per second.
	float friction[2] = {};
	// A particle's life in seconds.
	float time = 0.0f;
};

// Reads a record from its structure; a missing key reads 0 (a missing structure gives an all-zero record).
SParticleParams ReadParticleParams(const Script::CStruct* source);

struct SParticle2D
{
	float x = 0.0f, y = 0.0f;
	float velocityX = 0.0f, velocityY = 0.0f;
	float scaleX = 0.0f, scaleY = 0.0f;
	std::array<uint8_t, 4> colour{};
	float rotationSpeed = 0.0f;
	float age = 0.0f;
	// The pool sprite's identifier.
	uint32_t sprite = 0;
};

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
	std::array<SParticle2D, kParticlesPerSystem> particles{};
};

// The pool sprites and the systems' parents, by identifier. An operation on an element that does not exist does
// nothing.
class IParticleSprites
{
public:
	virtual ~IParticleSprites() = default;
	virtual bool Exists(uint32_t id) = 0;
	// Makes a pool sprite under `parent`: justified (0, 0), hidden, detached from the parent and persistent. False
	// when nothing was made.
	virtual bool CreatePoolSprite(uint32_t id, uint32_t parent) = 0;
	// Hidden by its own flag or an ancestor's; false for a sprite that does not exist.
	virtual bool IsHidden(uint32_t id) = 0;
	// A new particle's sprite: the material and z priority, the rotation `degrees` (absolute, at once), justified
	// (0, 0), shown and put under `parent`.
	virtual void Launch(uint32_t id, uint32_t parent, uint32_t material, float z, float degrees) = 0;
	// One step of a particle: scale and position as targets (not at once), the colour at once and a turn by
	// `turnDegrees` at once.
	virtual void Move(uint32_t id, float x, float y, float scaleX, float scaleY, const std::array<uint8_t, 4>& colour,
	                  float turnDegrees) = 0;
	// Hides the sprite and detaches it from its parent: free again.
	virtual void Free(uint32_t id) = 0;
};

// The pool sprites as screen elements of the running pass's manager (none between passes).
class CScreenParticleSprites final : public IParticleSprites
{
public:
	explicit CScreenParticleSprites(const std::unique_ptr<Front::CScreenElementManager>& manager) : m_manager(manager)
	{
	}

	bool Exists(uint32_t id) override;
	bool CreatePoolSprite(uint32_t id, uint32_t parent) override;
	bool IsHidden(uint32_t id) override;
	void Launch(uint32_t id, uint32_t parent, uint32_t material, float z, float degrees) override;
	void Move(uint32_t id, float x, float y, float scaleX, float scaleY, const std::array<uint8_t, 4>& colour,
	          float turnDegrees) override;
	void Free(uint32_t id) override;

private:
	const std::unique_ptr<Front::CScreenElementManager>& m_manager;
};

class C2DParticleSystems
{
public:
	C2DParticleSystems(IParticleSprites& sprites, Mth::CRandom& random) : m_sprites(sprites), m_random(random) {}
	C2DParticleSystems(const C2DParticleSystems&) = delete;
	C2DParticleSystems& operator=(const C2DParticleSystems&) = delete;

	// Makes the pool under `parent`; false (nothing made) while the pool made before still stands.
	bool InitPool(uint32_t parent);
	// The next free pool sprite from the cursor on, round-robin; 0 when none is free.
	uint32_t GetFreeSprite();

	// Appends a system with cleared run-time fields; false (nothing added) when the table is full.
	bool Add(uint32_t id, float x, float y, uint32_t parent, const SParticleParams& params);
	// The systems with `id` (every system when `all`): with `stop` they stop emitting and go once their last
	// particle is gone (at once when they have none), without it their particles are freed and they go at once.
	// Only the first match is handled unless `all`. False when no system matched.
	bool Destroy(uint32_t id, bool all, bool stop);
	// One step of every system, `dt` seconds.
	void Update(float dt);

	int Count() const { return m_count; }
	std::span<const SParticleSystem2D> Systems() const { return {m_systems->data(), static_cast<size_t>(m_count)}; }

	// ---- Script functions (Rows binds them)
	bool ScriptInit2DParticles(Script::CStruct* params, Script::CScript* script);
	bool ScriptCreate2DParticleSystem(Script::CStruct* params, Script::CScript* script);
	bool ScriptDestroy2DParticleSystem(Script::CStruct* params, Script::CScript* script);
	bool ScriptUpdate2DParticleSystems(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	void RemoveAt(int slot);
	// One emission: a particle when a sprite is free and the system has room; false when the interval passes
	// without one.
	bool Emit(SParticleSystem2D& system);
	// R(x): a random multiple of 1/64 in [0, x).
	float Spread(float range);

	IParticleSprites& m_sprites;
	Mth::CRandom& m_random;
	// Some 300 KB: kept off the stack of whoever holds the owner.
	std::unique_ptr<std::array<SParticleSystem2D, kMax2DParticleSystems>> m_systems =
	    std::make_unique<std::array<SParticleSystem2D, kMax2DParticleSystems>>();
	int m_count = 0;
	bool m_poolMade = false;
	int m_cursor = 0;
};

} // namespace Game
