// `Vyn::CRippleMap`: the top-down ripple map of water and wet surfaces. A square grid of kRippleMapTexels x
// kRippleMapTexels cells lies over the ground around the camera (width x depth world units, pushed ahead of the
// camera along its view); splashes are stamped into it and a wave simulation runs on it once a frame, and the
// result, a height and a surface normal per cell, is what water surfaces are drawn with.
//
// Splashes: AddSplash (the engine's sCreateWaterRipple, the script's EngineCreateWaterRipple) stores a request of a
// position, a motion and a size (held to the configured limit) when its position lies in the map's current area and
// fewer than kMaxRippleSplashes are stored; the next Update consumes them, and EndFrame clears the count. Rain adds
// drops of its own in Update: truncate(frame time x area x density) of them at random places over the area, each of
// the drop size and intensity, until the frame's quads reach kMaxRippleSplashes.
//
// Update, once a frame for the viewport that asks for it (its flag kViewportRippleMap, SetView and StepFrame):
// 1. The area: width x depth around the camera, shifted along the view direction by clamp(forward x 1.4144272,
//    -1, 1) x half the extent per horizontal axis.
// 2. Texel snapping: while the new corner lies in the same whole cell as the stored origin the origin stays;
//    otherwise the corner becomes the origin, and the content scrolls by the whole cells the origin moved (when
//    scrolling is on; otherwise it is cleared), so ripples stay put in the world as the camera moves.
// 3. The splashes and drops push the water down under them (a disc of their size, by their strength).
// 4. The wave step: every cell moves toward the mean of its eight neighbours (edges weight 1, diagonals 0.707),
//    keeping its speed, which the damping takes down a little each step.
// 5. The normal step: each cell's normal from the slope of its neighbours.
// The frame time x speed being 0 leaves everything as it is. The simulation is the CPU's: 4,096 cells are a few
// thousand operations a frame.
//
// Instance ripples: after the map is bound for a viewport, QueueInstanceRipples walks that viewport's list 8 and,
// for every instance mesh whose ripple record is set and stamped with the render frame number being drawn, appends
// a feedback record (kFeedbackRippleQuery: the mesh's ripple argument, the record's value, the instance position) to
// the node lists' feedback set, which the next build reads back.
//
// The draw side (ripple_map_draw.h) writes the map into the texture the scene's shaders read on stage 12.
//
// Main thread only: requests collect during the frame's build, the update runs in the world render.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/math.h"
#include "core/random.h"

namespace Vyn
{

class CNodeList;
class CNodeListManager;

inline constexpr int32_t kRippleMapTexels = 64;
inline constexpr int32_t kMaxRippleSplashes = 256;
// The offset of the area ahead of the camera: forward x this, held to [-1, 1], times half the extent.
inline constexpr float kRippleLookAhead = 1.4144272f;
// The list whose instance meshes are asked for their ripples.
inline constexpr int kRippleQueryList = 8;

// The wave step's kernel as its full-screen pass takes it in pixel constants c1-c20 (kRippleWaveFirstConstant on),
// for a target of `width` x `height` texels: c1 = (1 / width, 1 / height, width, height); c2 = (0.01, 0.01, 0.01,
// 1 / 256); c3-c11 the texel offsets (in texture coordinates) of the centre and of its eight neighbours, each with
// its weight in w (the centre 0, the edge neighbours 1, the diagonals 0.707); c12-c20 the matching unit directions in
// the map plane (zero for the centre, +-0.707 components for the diagonals). The CPU's wave step walks the same
// neighbours with the same weights, so both simulations spread a ripple alike.
inline constexpr uint32_t kRippleWaveFirstConstant = 1;
inline constexpr size_t kRippleWaveConstantCount = 20;
inline constexpr size_t kRippleWaveTaps = 9;
inline constexpr size_t kRippleWaveTapsAt = 2;        // c3, counted from c1
inline constexpr size_t kRippleWaveDirectionsAt = 11; // c12, counted from c1
std::array<Mth::Vector, kRippleWaveConstantCount> RippleWaveConstants(float width, float height);

// The configuration values the map reads (the engine's EngineConfiguration keeps them).
struct SRippleSettings
{
	bool enabled = true;
	float width = 20.0f;
	float depth = 20.0f;
	float density = 0.0f;   // rain drops per unit area and second
	bool rain = true;       // rain drops are made
	float dropSize = 0.3f;  // a drop's diameter
	float intensity = 1.0f; // a drop's strength
	float sizeLimit = 2.0f; // the largest splash size
	bool scrolling = true;
	float speed = 1.0f;                       // the simulation's speed (frame time x speed is the step)
	Mth::Vector wind{0.0f, 0.0f, 0.0f, 0.0f}; // x, z and its length in w
};

struct SRippleSplash
{
	Mth::Vector position;
	Mth::Vector motion;
	float size = 0.2f;
	int32_t kind = 3;
};

class CRippleMap
{
public:
	explicit CRippleMap(int32_t seed = 0x7199);

	// False when the map is not valid yet, the position lies outside the current area (x and z), or the frame's
	// requests are full; else stores the request (size held to the limit, kind 3).
	bool AddSplash(const Mth::Vector& position, const Mth::Vector& motion, float size);
	// The configuration values from now on (the engine's, after every EngineConfiguration).
	void Configure(const SRippleSettings& settings) { m_settings = settings; }
	const SRippleSettings& Settings() const { return m_settings; }
	// The frame's step for a camera at `position` looking along `forward` (a unit vector).
	void Update(const Mth::Vector& position, const Mth::Vector& forward, float seconds);
	// The camera of the viewport that asks for ripples, recorded as the frame's viewports are built; the frame's
	// step (StepFrame) then runs Update with it, once, and nothing when no viewport asked this frame.
	void SetView(const Mth::Vector& position, const Mth::Vector& forward)
	{
		m_viewPosition = position;
		m_viewForward = forward;
		m_viewSet = true;
	}
	void StepFrame(float seconds)
	{
		if (m_viewSet)
			Update(m_viewPosition, m_viewForward, seconds);
		m_viewSet = false;
		EndFrame();
	}
	// After the frame's lists are drawn: the requests are consumed.
	void EndFrame() { m_requests.clear(); }

	// The ripple queries of the instance meshes in `list` stamped with `frameNumber`, appended to the feedback set
	// of `lists` (those past its 47 records are dropped); answers how many were appended.
	uint32_t QueueInstanceRipples(const CNodeList& list, CNodeListManager& lists, uint32_t frameNumber) const;

	bool IsValid() const { return m_valid; }
	// Counts the steps that ran (Update past its early returns), so the draw side rewrites its texture only after
	// the map has changed.
	uint32_t StepCount() const { return m_stepCount; }
	// The area's corner (x, z) and extent (width, depth) in world units: the scene's c132.
	std::array<float, 4> AreaConstant() const { return {m_origin[0], m_origin[1], m_width, m_depth}; }
	// The area's offsets from the origin (x, z, x, z of its corners): the scene's c133.
	std::array<float, 4> OffsetConstant() const { return m_offsets; }
	float BaseHeight() const { return m_baseHeight; }
	size_t RequestCount() const { return m_requests.size(); }
	int32_t LastQuadCount() const { return m_lastQuads; }
	// The water's height at cell (x, z), and at a world point (0 outside the area).
	float HeightAt(int32_t x, int32_t z) const;
	float HeightAtWorld(float x, float z) const;
	// The normal of cell (x, z) (unit length, y up).
	Mth::Vector NormalAt(int32_t x, int32_t z) const;
	// The map as kRippleMapTexels rows of A8R8G8B8 texels: the normal's x and z in red and blue (0.5 flat), its y in
	// green, the height (0.5 still, clamped to +-1) in alpha. For the texture stage water surfaces sample.
	void WriteTexels(uint32_t* out) const;

private:
	void Stamp(float x, float z, float radius, float strength);
	void Scroll(int32_t dx, int32_t dz);
	void WaveStep();

	Mth::CRandom m_random;
	SRippleSettings m_settings;
	std::vector<SRippleSplash> m_requests;
	std::vector<float> m_height;
	std::vector<float> m_velocity;
	std::vector<float> m_scratch;
	std::array<float, 2> m_origin{0.0f, 0.0f};
	std::array<float, 4> m_offsets{};
	std::array<float, 2> m_areaMin{0.0f, 0.0f};
	std::array<float, 2> m_areaMax{0.0f, 0.0f};
	int32_t m_cellX = 0;
	int32_t m_cellZ = 0;
	float m_width = 20.0f;
	float m_depth = 20.0f;
	float m_baseHeight = 0.0f;
	int32_t m_lastQuads = 0;
	uint32_t m_stepCount = 0;
	bool m_valid = false;
	Mth::Vector m_viewPosition;
	Mth::Vector m_viewForward;
	bool m_viewSet = false;
};

} // namespace Vyn
