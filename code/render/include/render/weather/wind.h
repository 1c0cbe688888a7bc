// The weather's wind, `Vyn::CWeather`: the global wind that scripts set and that blends towards its new value over
// two seconds, and the local wind sources, named records each with a position, a range, a kind and a falloff, which
// particle systems look up and whose force they evaluate at their particles.
//
// The global wind: SetWind keeps the old target as the blend's start and starts the timer; each Update first takes
// the fraction timer / 2 (so the first update after a set leaves the current wind at the old target), then advances
// the timer; a blend that reaches two seconds ends and the current wind keeps its last blended value. A new set while
// a blend runs starts from the old target, not from the blended value. Particle systems read the target, the rain
// the blended current wind and its length.
//
// Sources: at most 51 are listed (a new name is refused while more than 50 are); a source whose name is listed
// replaces that record whole (its lifetime starts again). The lookups walk the list in insertion order and answer the
// first source that covers the point (range squared > distance squared) or the sphere (range + radius > distance)
// and whose speed is positive; the kind does not matter for the lookup. Each Update ages every source and drops those
// whose lifetime (time > 0) has passed, and at once those with a negative time; time 0 lives until removed.
//
// The force at a point p, D = position - p, of a source that covers p (dist <= range), with g = 1 - dist / range for
// the falloff "inv_distance" (1 otherwise): "point" pulls along D with speed / dist x g (zero at the source's own
// position and for a zero range); "twist_clockwise" turns around the vertical axis through the source: H the
// horizontal part of D normalised, N = (1 - blend) H + blend (-H.z, 0, H.x) normalised, force (N.x, velocity.y, N.z, 0)
// x speed x g; "twist" and "twist_counterclockwise" the same with the tangent (H.z, 0, -H.x); every other kind pushes
// with velocity x g. "direction" and "directional" sources take the length of their velocity as their speed.
//
// Each frame, after its update, the current wind goes to the shaders' weather direction (UploadWind).
//
// Script access: `EngineWind` (CWeather::EngineWind, bound to this owner) and the "Wind" key of the engine
// configuration (SetEngineParams). Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <span>

#include "core/crc.h"
#include "core/math.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"
#include "render/platform/engine_settings.h"

namespace Vyn
{

class CEffectPassState;

inline constexpr uint32_t kMaxWindSources = 51;
inline constexpr float kWindBlendSeconds = 2.0f;

struct sWindSource
{
	Mth::Vector position;
	Mth::Vector velocity;
	float elapsed = 0.0f;
	float time = 1.0f; // seconds; 0 for ever, negative: removed at the next update
	float speed = 1.0f;
	float twistBlend = 1.0f; // 0 pulls towards the axis, 1 turns around it
	float range = 1.0f;
	float rangeSquared = 1.0f;
	uint32_t kind = Crc::NameChecksum("direction");
	uint32_t falloff = Crc::NameChecksum("none");
	uint32_t name = 0x8f11b0dfu;

	// range squared from the range; "direction" and "directional" sources take their velocity's length as speed.
	void Refresh();
	// The force of the source at p (zero outside its range).
	Mth::Vector GetForce(const Mth::Vector& p) const;
};

// The text of a known kind or falloff checksum, "uknown" for any other.
const char* GetWindSourceKindName(uint32_t checksum);

class CWeather final : public IWeatherWind
{
public:
	CWeather() = default;
	CWeather(const CWeather&) = delete;
	CWeather& operator=(const CWeather&) = delete;

	static std::span<const Script::SFunctionRow> Rows();
	// The script function: "Wind" sets the global wind, "Create" adds a source, "Modify" changes a listed one,
	// "remove" drops one, the flag "RemoveAll" all, the flag "Print" nothing; false when none of these is present.
	bool EngineWind(Script::CStruct* params, Script::CScript* script);
	// The engine configuration's "Wind" key: sets the wind and answers true; false (nothing changed) without it.
	bool SetEngineParams(const Script::CStruct& params);
	bool SetGlobalWind(const Script::CStruct& params) override { return SetEngineParams(params); }

	void SetWind(const Mth::Vector& wind);
	void Update(float seconds);
	// Hands the current wind (x, y, z, its speed) to the shaders' weather direction.
	void UploadWind(CEffectPassState& passes) const;

	// False when the list is full and the name is not listed; `source` is refreshed first.
	bool AddSource(sWindSource& source);
	bool RemoveSource(uint32_t name);
	void RemoveAllSources() { m_sources.clear(); }
	sWindSource* FindSource(uint32_t name);
	const sWindSource* FindSourceAtPoint(const Mth::Vector& p) const;
	const sWindSource* FindSourceNearSphere(const Mth::Vector& centre, float radius) const;
	size_t GetSourceCount() const { return m_sources.size(); }

	const Mth::Vector& GetTargetWind() const { return m_target; }
	// x, y, z the blended wind, w its length.
	const Mth::Vector& GetCurrentWind() const { return m_current; }
	bool IsBlending() const { return m_timer >= 0.0f; }

private:
	Mth::Vector m_target;
	Mth::Vector m_previous;
	Mth::Vector m_current;
	float m_timer = -1.0f;
	std::list<sWindSource> m_sources;
};

} // namespace Vyn
