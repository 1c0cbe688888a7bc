// `Vyn::CRippleMap`: the top-down ripple map of water and wet surfaces. A square render target of kRippleMapTexels x
// kRippleMapTexels texels lies over the ground around the camera (width x depth world units, pushed ahead of the
// camera along its view); splashes are drawn into it and a wave simulation runs on it once a frame, and the result,
// a height and a surface normal per texel, is what water surfaces are drawn with. This class keeps what the
// processor decides: the requests, the area and its texel snapping, the splash quads and the passes' constants.
//
// Splashes: AddSplash (the engine's sCreateWaterRipple, the script's EngineCreateWaterRipple) stores a request of a
// position, a motion and a size (held to the configured limit) when its position lies in the map's current area and
// fewer than kMaxRippleSplashes are stored; the next Update consumes them, and EndFrame clears the count. Rain adds
// drops of its own in Update: truncate(frame time x area x density) of them at random places over the area, each of
// the drop size and intensity, until the frame's quads reach kMaxRippleSplashes.
//
// Update, once a frame for the viewport that asks for it (its flag kViewportRippleMap, SetView and StepFrame):
// 1. The area: width x depth around the camera, shifted along the view direction by clamp(forward x 1.4144272,
//    -1, 1) x half the extent per horizontal axis; its base height the camera's less one half, shifted by
//    clamp(forward y x 1.4144272, -1, 1) x one half.
// 2. Texel snapping: while the new corner lies in the same whole texel as the stored origin the origin stays;
//    otherwise the corner's texel becomes the origin. The draw side carries the content along by the whole texels
//    the origin moved since it last drew (when scrolling is on; otherwise it starts again), so ripples stay put in
//    the world as the camera moves.
// 3. The frame's splash quads: the stored requests, then (with rain on) truncate(frame time x area x density)
//    rain drops at random places over the area (two draws of 0 to 9999 scaled by 1e-4), each of half-size drop
//    size / 2 and strength intensity x 255, until kMaxRippleSplashes quads. Each quad is four 28-byte vertices.
//    They wait, with the count of steps, until the passes draw them (TakeQuads); a step whose frame is not drawn adds
//    its quads after the waiting ones while there is room.
// The frame time x speed being 0 leaves everything as it is (no step). The passes that run the simulation on the
// graphics card (the wave and normal steps, the surfaces and disturbers) are the draw side's (ripple_map_draw.h).
//
// Instance ripples: after the map is bound for a viewport, QueueInstanceRipples walks that viewport's list 8 and,
// for every instance mesh whose ripple record is set and stamped with the render frame number being drawn, appends
// a feedback record (kFeedbackRippleQuery: the mesh's ripple argument, the record's value, the instance position) to
// the node lists' feedback set, which the next build reads back.
//
// The draw side (ripple_map_draw.h) runs the map's passes on the graphics card and binds the result on stage 12.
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
// the map plane (zero for the centre, +-0.707 components for the diagonals).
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

// A corner of a splash quad as the splash pass draws it: the world position (y the area's base height, w 1), the
// strength in all four bytes of the colour (ARGB), and the corner's place on the quad (0 or 1 across and down).
struct SRippleVertex
{
	float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
	uint32_t colour = 0;
	float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(SRippleVertex) == 28);
inline constexpr size_t kRippleVerticesPerQuad = 4;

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
	// Counts the steps that ran (Update past its early returns), so the draw side runs the passes once a step.
	uint32_t StepCount() const { return m_stepCount; }
	// The area's corner (x, z) and extent (width, depth) in world units: the scene's c132.
	std::array<float, 4> AreaConstant() const { return {m_origin[0], m_origin[1], m_width, m_depth}; }
	// The area's offsets from the origin (x, z, x, z of its corners): the scene's c133.
	std::array<float, 4> OffsetConstant() const { return m_offsets; }
	// The origin's whole texel (x counted upward, z counted downward from the world's zero).
	std::array<int32_t, 2> OriginTexel() const { return {m_cellX, m_cellZ}; }
	float BaseHeight() const { return m_baseHeight; }
	size_t RequestCount() const { return m_requests.size(); }
	// The quads the last step added.
	int32_t LastQuadCount() const { return m_lastQuads; }
	// The splash quads of the steps since the passes last took them (at most kMaxRippleSplashes; four vertices
	// each), and how many steps those were: a frame the passes do not draw loses neither its splashes nor its time.
	const std::vector<SRippleVertex>& Quads() const { return m_quads; }
	uint32_t PendingSteps() const { return m_pendingSteps; }
	// The passes have drawn them.
	void TakeQuads()
	{
		m_quads.clear();
		m_pendingSteps = 0;
	}

private:
	void AddQuad(float x, float z, float halfSize, float strength);

	Mth::CRandom m_random;
	SRippleSettings m_settings;
	std::vector<SRippleSplash> m_requests;
	std::vector<SRippleVertex> m_quads;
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
	uint32_t m_pendingSteps = 0;
	bool m_valid = false;
	Mth::Vector m_viewPosition;
	Mth::Vector m_viewForward;
	bool m_viewSet = false;
};

} // namespace Vyn
