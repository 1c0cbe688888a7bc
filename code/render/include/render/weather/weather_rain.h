// `Vyn::CWeatherRain`: the precipitation's parameters, its count transitions and its box; the drops themselves live on
// the GPU (weather_renderer.h).
//
// Up to kRainCapacity drops fall through a box of space that follows the camera: range (20, 10, 20) units, pushed ahead
// of the camera by up to half its size along the view (ComputeVolume). The box lies over a world grid of cells of its
// range: the grid origin is the box minimum snapped down to whole ranges, the wrap fraction the box minimum's place in
// its cell, so the renderer keeps each drop put in the world as the box moves. Each frame every drop moves by
// M = ((wind x, y, z, speed) x wind factor + velocity) x frame time, in box units (divided by the range, held to
// [-1, 1]); a drop that leaves the box sideways comes back in on the other side, and one that falls out of its bottom,
// or reaches geometry the precipitation height map (height_map.h) covers, is born again at a random place at the top
// of the box. So rain never falls through a roof: under covered geometry no drop is drawn.
//
// Counts: "number" asks for a drop count (whole rows of 64, at most the capacity) reached over "time" seconds. While
// the count grows, the drawn count and the spawn limit rise together; while it shrinks, the drawn count stays and only
// the spawn limit falls (starting two fall times into the decline), so drops already in the air keep falling, and the
// drawn count drops to the target once the phase time passes time + fall time; at 0 the rain ends and its switch goes
// off. A drop above the spawn limit is not born again once it has fallen out.
//
// Each viewport that rains: MakeView takes the box for its camera and fills the constants of the renderer's two passes
// (SRainView); the particle renderer lists it and the draw half runs the passes. Only a viewport flagged for the
// weather (viewport flag 0x200000, which the viewport property 0xb65eebb2 sets with the occlusion flag 0x400000) moves
// the drops and makes the height map again when needed (with the occlusion flag), and the counts advance only in a
// frame built with such a viewport while the rain is on (AskToAdvance, UpdateFrame); elsewhere the drops are only
// drawn. While the engine's rain render switch is off the update pass still moves the drops but no streak is drawn.
// The blend name and "Texture" keys take effect once the renderer has drawn (its draw material exists).
//
// Script access: `GPURain` (bound to this owner) and EngineConfiguration's flag "rain" (through the platform engine
// settings) read the rain keys (SetRainParams). Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "core/math.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"
#include "render/core/engine_services.h"
#include "render/platform/engine_settings.h"
#include "render/weather/height_map.h"
#include "render/weather/weather_renderer.h"

namespace Vyn
{

inline constexpr int32_t kRainStateWidth = 64;
inline constexpr int32_t kRainStateHeight = 128;
inline constexpr int32_t kRainCapacity = kRainStateWidth * kRainStateHeight;
inline constexpr float kRainRangeLimit = 100.0f;

struct SRainParams
{
	bool enabled = false;
	float width = 0.05f;
	float length = 0.2f;
	float time = 10.0f;
	float fallTime = 1.0f; // range.y / |velocity.y|
	float windFactor = 1.0f;
	Mth::Vector range{20.0f, 10.0f, 20.0f, 1.0f};
	Mth::Vector halfRange{10.0f, 5.0f, 10.0f, 1.0f};
	Mth::Vector velocity{0.0f, -10.0f, 0.0f, 0.0f};
	Mth::Vector colour{1.0f, 1.0f, 1.0f, 1.0f};
	Mth::Vector spawn{0.1f, 0.1f, 0.1f, 0.1f};
};

// The scenes the height map is made from (the entry's, over the loaded scenes and the device).
class IRainGeometry
{
public:
	virtual ~IRainGeometry() = default;
	virtual void RenderHeightMap(VynXenon::CHeightMap& map, const Mth::Vector& centre) = 0;
};

class CWeatherRain final : public IWeatherRain
{
public:
	// `geometry` may be null: the map then covers nothing. `renderer` is the slot of the renderer the device set-up
	// made (null slot or null renderer: the blend and texture keys change nothing).
	explicit CWeatherRain(IRainGeometry* geometry = nullptr, CWeatherRenderer* const* renderer = nullptr,
	                      uint32_t seed = 0x5eed);

	static std::span<const Script::SFunctionRow> Rows();
	// The script function: SetRainParams, true.
	bool GPURain(Script::CStruct* params, Script::CScript* script);
	// Reads the rain keys in order: "enable" (integer), the flags "enable" and "disable", "time", "range" (x and z at
	// most 100), "velocity", "size", "Color", the alpha, the wind factor, the spawn parameters; then the renderer's:
	// the flag "reset", "number" (the drop count), the blend name and "Texture". Absent keys change nothing. True.
	bool SetRainParams(const Script::CStruct& params) override;

	void Reset();
	void SetDropCount(int32_t count);
	// The frame's step: the count transition (a second call in one frame moves no count) and the drops' motion by
	// the wind (x, y, z, speed) and the velocity.
	void Update(float seconds, const Mth::Vector& wind);
	// A new frame of updates begins (the next Update moves the counts).
	void BeginFrame() { m_updatedThisFrame = false; }
	// A frame was built with a viewport flagged for the weather (kViewportWeather) while the rain is on: the frame's
	// step (UpdateFrame) advances the rain.
	void AskToAdvance() { m_advanceAsked = true; }
	// The frame's step, once a frame after its build: Update when a viewport asked since the last step (AskToAdvance);
	// otherwise the counts and the drops' movement stay as they are.
	void UpdateFrame(float seconds, const Mth::Vector& wind);
	// The box for a camera at `position` looking along `forward` (its z axis), its grid origin and wrap fraction.
	void ComputeVolume(const Mth::Vector& position, const Mth::Vector& forward);
	// One viewport's passes: the box follows the camera (`camera`: rows x, y, z axes and the position) and the two
	// passes' constants are filled. By the viewport's flags: in a viewport flagged for the weather (kViewportWeather)
	// the drops move by the frame's movement, and, when it also has the occlusion flag (kViewportOcclusion), the
	// height map is made again when needed; any other viewport only draws the drops.
	void MakeView(const Mth::Matrix& camera, uint32_t viewportFlags, SRainView& view);

	bool IsRaining() const { return m_params.enabled && m_current > 0; }
	// The engine's configuration (not owned; it outlives the rain or is set back to null first), whose switches
	// MakeView reads: the rain render switch (0x0fa33fc8, on by default; off, the drops move but no streak is drawn
	// and the height map is not made again) and the height map's reuse switch (0xcb1f1e15, on by default). Null: the
	// defaults.
	void SetConfiguration(const SEngineConfiguration* configuration) { m_configuration = configuration; }
	const SRainParams& Params() const { return m_params; }
	int32_t GetCurrentCount() const { return m_current; }
	int32_t GetTargetCount() const { return m_target; }
	float GetDrawnCount() const { return m_drawn; }
	float GetSpawnLimit() const { return m_spawnLimit; }
	const Mth::Vector& GetBoxMin() const { return m_boxMin; }
	const Mth::Vector& GetBoxMax() const { return m_boxMax; }
	const Mth::Vector& GetGridOrigin() const { return m_gridOrigin; }
	const Mth::Vector& GetWrapFraction() const { return m_wrap; }
	const Mth::Vector& GetMovement() const { return m_movement; }
	uint32_t GetBlendName() const { return m_blend; }
	uint32_t GetTextureName() const { return m_texture; }
	VynXenon::CHeightMap& HeightMap() { return m_heightMap; }
	// One more every time the height map is made again.
	uint32_t HeightMapGeneration() const { return m_heightGeneration; }

private:
	float Random();
	CWeatherRenderer* Renderer() const { return m_renderer != nullptr ? *m_renderer : nullptr; }

	IRainGeometry* m_geometry;
	const SEngineConfiguration* m_configuration = nullptr;
	CWeatherRenderer* const* m_renderer;
	SRainParams m_params;
	VynXenon::CHeightMap m_heightMap;
	float m_phaseTime = 0.0f;
	float m_activeTime = 0.0f;
	int32_t m_current = 0;
	int32_t m_start = 0;
	int32_t m_target = 0;
	float m_drawn = 0.0f;
	float m_spawnLimit = 0.0f;
	bool m_updatedThisFrame = false;
	bool m_advanceAsked = false;
	uint32_t m_blend = Crc::NameChecksum("BLEND");
	uint32_t m_texture = 0;
	uint32_t m_random;
	Mth::Vector m_movement;
	Mth::Vector m_boxMin;
	Mth::Vector m_boxMax;
	Mth::Vector m_gridOrigin;
	Mth::Vector m_wrap;
	Mth::Vector m_lastMotion{0.0f, -1.0f, 0.0f, 0.0f}; // the last nonzero movement, the streaks' direction
	uint32_t m_heightGeneration = 0;
};

} // namespace Vyn
