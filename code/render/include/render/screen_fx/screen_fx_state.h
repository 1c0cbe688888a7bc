// The screen-effect property states: the parameters of one full-screen effect of a viewport (vignette, near blur,
// grid blur, colour transform, fog, volume fog, fish-eye, the two depths of field, film noise, bloom), how they move
// toward the parameters a script last gave, how they are read from and written to a script structure, and how each
// is drawn over a viewport's render targets.
//
// An effect instance owns two states of one class: the current one (what is drawn) and the target (what the script
// asked for). Every frame the build half calls current.BlendToward(now, target); the current state then moves along
// the straight line from its values at RestartTiming to the target's, arriving when the target's blend time has
// passed. Flags, modes and other switches are copied at once. The draw half clones the current state into the
// frame's node memory (clones are never destroyed, so every state class holds plain values only) and calls Render
// on the clone with the viewport's render targets and the draw services.
//
// Values from scripts are held to what the shaders can use: a number that is not finite (NaN, an infinity) is
// refused and the field keeps its value; radii, strengths, scales, limits and times that cannot be negative are
// clamped to 0; a divisor of 0 is refused. Every shader constant is made finite before it is sent (NaN becomes 0, an
// infinity the largest float of its sign), so a degenerate shape (equal radii, a focus on its limit) draws as a hard
// edge, never as NaN.
//
// Main thread only: BlendToward in the build half, Render in the draw half.
#pragma once

#include <array>
#include <cstdint>

#include "gel/scripting/values/script_fwd.h"
#include "host/graphics_device.h"
#include "render/platform/builtin_shaders.h"

namespace Vyn
{
class CRenderCore;
class CRenderTargetSet;
class CEffectPassState;
class CNodeListManager;
// `bytes` of the frame's node memory at a multiple of `alignment` (a power of two); null when the frame has no room.
void* AllocNodeAligned(CNodeListManager& lists, uint32_t bytes, uint32_t alignment);
} // namespace Vyn

namespace Gfx
{

class CScreenFilters;

// The built-in shaders the states draw with.
inline constexpr uint32_t kFxShaderColourTransform = 10;
inline constexpr uint32_t kFxShaderGridBlur = 15;
inline constexpr uint32_t kFxShaderFog = 43;
inline constexpr uint32_t kFxShaderDofComposite = 45;
inline constexpr uint32_t kFxShaderFishEye = 64;
inline constexpr uint32_t kFxShaderNearBlurComposite = 66;
inline constexpr uint32_t kFxShaderNoise = 69;
inline constexpr uint32_t kFxShaderVignette = 70;

// The C runtime's generator (0..32767), seeded as it is at start: the noise's grain and jitter. Its own object so
// that runs can be repeated.
class CScreenFxRandom
{
public:
	explicit CScreenFxRandom(uint32_t seed = 1) : m_state(seed) {}
	int32_t Next()
	{
		m_state = m_state * 214013u + 2531011u;
		return static_cast<int32_t>(m_state >> 16 & 0x7FFF);
	}

private:
	uint32_t m_state;
};

// What the draw half of the states draws with; all outlive the draws.
struct SScreenFxDraw
{
	Vyn::CRenderCore& core;
	Vyn::CEffectPassState& passes;
	VynXenon::CBuiltinShaders& builtins;
	CScreenFxRandom& random;
	// The film grain's texture, locked and refilled at every noise draw, and its size (null: the render core's
	// 32 x 32 A8R8G8B8 noise texture, made at the first noise draw).
	Host::TextureHandle noiseTexture;
	uint32_t noiseWidth = 32;
	uint32_t noiseHeight = 32;
	// The blur and down-sample passes (screen_filters.h); null: the effects that need them draw nothing.
	CScreenFilters* filters = nullptr;
	// The picture is letterboxed: the depth effects' composites leave the bars (the top and bottom eighths) alone.
	bool letterbox = false;
};

// The picture drawn so far, as the effects read it: the render core's scene colour texture. A set over the back
// buffer copies its picture into it at its colour resolve; a set drawing into a texture of its own has its picture
// copied into it here, so that no pass samples the texture it draws into. The set's colour is marked resolved.
void ResolveSceneColour(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw);
// The texture that holds the picture once ResolveSceneColour has run.
Host::TextureHandle SceneColourTexture(const SScreenFxDraw& draw);

// A finite float for a shader: NaN is 0, an infinity the largest float of its sign.
float FiniteForShader(float value);

class CScreenFXPropsState
{
public:
	// Blend time 0, start time `now`, nothing of the blend applied.
	explicit CScreenFXPropsState(uint32_t now = 0) : m_startTime(now) {}
	virtual ~CScreenFXPropsState() = default;

	// A copy of the whole state in the frame's node memory; null when the frame has no room.
	virtual CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const = 0;
	// Moves the parameters toward `target` (a state of the same class) for the time `now`; true when they moved.
	virtual bool BlendToward(uint32_t now, const CScreenFXPropsState& target) = 0;
	// The blend starts again at `now` from the values held.
	virtual bool RestartTiming(uint32_t now);
	virtual bool IsActive() const = 0;
	// Reads the keys present (a partial read changes only what it names); always true.
	virtual bool ReadFromStruct(const Script::CStruct& params) = 0;
	virtual void WriteToStruct(Script::CStruct& out) const = 0;
	virtual void Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const = 0;
	virtual bool NeedsColourResolve() const { return false; }
	virtual bool NeedsDepthResolve() const { return false; }
	// Only the noise has modes.
	virtual void SetMode(uint32_t) {}

	// The incremental factor of this step: applying p += (t - p) x factor moves p on the straight line to t; -1 once
	// the blend is complete (also clears this state's blend time at the step that completes it).
	float GetBlendFactor(uint32_t now, const CScreenFXPropsState& target);

	uint32_t GetBlendTime() const { return m_blendTime; }
	uint32_t GetStartTime() const { return m_startTime; }
	float GetLastFraction() const { return m_lastFraction; }
	void SetRenderTargetSet(Vyn::CRenderTargetSet* set) { m_set = set; }
	Vyn::CRenderTargetSet* GetRenderTargetSet() const { return m_set; }

protected:
	CScreenFXPropsState(const CScreenFXPropsState&) = default;
	CScreenFXPropsState& operator=(const CScreenFXPropsState&) = default;
	// "time" in seconds to milliseconds (absent: 0; negative or not finite: 0).
	void ReadBlendTime(const Script::CStruct& params);
	void WriteBlendTime(Script::CStruct& out) const;
	template <class T> CScreenFXPropsState* CloneAs(Vyn::CNodeListManager& lists) const;

	uint32_t m_blendTime = 0;
	uint32_t m_startTime = 0;
	float m_lastFraction = 0.0f;
	Vyn::CRenderTargetSet* m_set = nullptr;
};

// r, g, b, a in 0..1.
using FxColour = std::array<float, 4>;

class CVignetteFXPropsState final : public CScreenFXPropsState
{
public:
	using CScreenFXPropsState::CScreenFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override { return on; }
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	void Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const override;
	// (inner², 1 / (outer² - inner²), alpha, 0), made finite.
	std::array<float, 4> Params() const;

	float innerRadius = 0.9f;
	float outerRadius = 1.5f;
	float alpha = 1.0f;
	bool on = false;
};

class CNearBlurFXPropsState final : public CScreenFXPropsState
{
public:
	using CScreenFXPropsState::CScreenFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	// Copies everything at once, whatever the time; always true.
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override { return on; }
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	void Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const override;
	// (start x range, 1 / ((start - full) x range), 0, 0), made finite.
	std::array<float, 4> Params(float depthRange) const;

	bool on = false;
	float blurStart = 0.02f;
	float fullBlur = 0.01f;
};

// The grid blur's mesh: a strip over a 20 x 15 grid of points.
inline constexpr uint32_t kGridColumns = 20;
inline constexpr uint32_t kGridRows = 15;
inline constexpr uint32_t kGridStripVertices = 552;

struct SGridStripVertex
{
	float x, y, z, rhw; // screen pixels
	uint32_t colour;    // A8R8G8B8
	float u, v;
};
static_assert(sizeof(SGridStripVertex) == 28);

struct SGridPoint
{
	uint8_t red, green, blue, alpha;
	float u, v; // pixels
};

class CBlurFXPropsState final : public CScreenFXPropsState
{
public:
	using CScreenFXPropsState::CScreenFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override { return on && innerColour[3] > 0.0f; }
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	void Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const override;

	// The strip's positions for a set of that size (once per state).
	void InitGridPositions(float width, float height);
	// Colours and texture coordinates of every grid point and strip vertex; `multisampled` halves the coordinates.
	void UpdateGridMesh(float width, float height, bool multisampled);
	// The grid cell (column, row) of strip vertex i.
	static void StripCell(uint32_t i, uint32_t& column, uint32_t& row);

	float amount = 0.0f;
	float centre[2] = {0.5f, 0.5f};
	float scales[2] = {0.0f, 0.0f};
	float angles[2] = {0.0f, 0.0f}; // radians
	FxColour innerColour{};
	FxColour outerColour{};
	bool meshDirty = false;
	uint32_t vertexCount = 0;
	SGridStripVertex vertices[kGridStripVertices] = {};
	SGridPoint grid[kGridColumns * kGridRows] = {};
	uint8_t frameCounter = 0;
	bool on = false;
	bool gridPositionsSet = false;
};

class CBrightSatFXPropsState final : public CScreenFXPropsState
{
public:
	using CScreenFXPropsState::CScreenFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override;
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	void Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const override;
	bool NeedsColourResolve() const override { return true; }
	// Hue x Saturation x Contrast x Brightness x Mix (row vectors: a colour (r, g, b, 1) times the matrix).
	std::array<std::array<float, 4>, 4> ColourMatrix() const;
	// The circular blend of a hue in turns: the short way round, kept in 0..1.
	static float BlendHue(float current, float target, float factor);

	float brightness = 1.0f;
	float saturation = 1.0f;
	float contrast = 1.0f;
	float hue = 0.0f; // turns
	float mix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
	bool on = false;
};

// The fog's parameters, which the volume fog holds too.
struct SFogFxParams
{
	bool on = false;
	bool stopAtFarPlane = false;
	float distanceA = 0.0f;
	float distanceB = 0.0f; // a fraction of the far clip distance
	float strength = 0.0f;
	FxColour colour{};
};

class CFogFXPropsState : public CScreenFXPropsState
{
public:
	using CScreenFXPropsState::CScreenFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override { return fog.on && fog.strength > 0.0f; }
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	void Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const override;
	bool NeedsColourResolve() const override { return true; }
	bool NeedsDepthResolve() const override { return true; }
	// (far or the largest float, strength, A x far - B, B x far), made finite.
	std::array<float, 4> Params(float farClip) const;

	SFogFxParams fog;
};

// Holds the fog's values and draws nothing: the world's distance fog is what shows it.
class CVolumeFogFXPropsState final : public CFogFXPropsState
{
public:
	using CFogFXPropsState::CFogFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	void Render(Vyn::CRenderTargetSet&, const SScreenFxDraw&) const override {}
	bool NeedsColourResolve() const override { return false; }
	bool NeedsDepthResolve() const override { return false; }
};

class CFishEyeFXPropsState final : public CScreenFXPropsState
{
public:
	using CScreenFXPropsState::CScreenFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override { return on; }
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	void Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const override;
	bool NeedsColourResolve() const override { return true; }
	// "m_FishEyeParams", "m_FishEyeParams2", "m_FishEyeAspect", made finite.
	std::array<std::array<float, 4>, 3> Constants(float width, float height) const;

	float warpX = 1.0f, warpY = 1.0f;
	float lensX = 1.0f, lensY = 1.0f;
	float edgeX = 0.99f, edgeY = 1.0f;
	float scaleX = 1.0f, scaleY = 1.0f;
	bool on = false;
};

class CDofPoissonFXPropsState final : public CScreenFXPropsState
{
public:
	using CScreenFXPropsState::CScreenFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override { return on && (farLimit > 0.0f || nearLimit > 0.0f || focus > 0.0f); }
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	void Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const override;
	// "m_vDepthOfFieldParams": (focus x range, 1 / ((focus - near) x range), 1 / ((far - focus) x range), scale).
	std::array<float, 4> Params(float depthRange) const;

	bool on = false;
	float farLimit = 0.0f;
	float focus = 0.0f;
	float nearLimit = 0.0f;
	float blurScale = 1.0f;
};

class CDofFXPropsState final : public CScreenFXPropsState
{
public:
	using CScreenFXPropsState::CScreenFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override { return on && strength > 0.0f; }
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	void Render(Vyn::CRenderTargetSet&, const SScreenFxDraw&) const override {}
	bool NeedsColourResolve() const override { return true; }
	bool NeedsDepthResolve() const override { return true; }

	bool on = false;
	float valueA = 0.0f;
	float valueB = 0.0f;
	float strength = 0.0f;
	float valueC = 0.0f;
	FxColour colour1{};
	FxColour colour2{};
	uint32_t resolutionMode = 1;
	float valueD = 6.0f;
	int32_t integerA = 1;
	int32_t integerB = 1;
	int32_t order = 0;
};

class CNoiseFXPropsState final : public CScreenFXPropsState
{
public:
	explicit CNoiseFXPropsState(uint32_t now = 0, CScreenFxRandom* random = nullptr)
	    : CScreenFXPropsState(now), m_random(random)
	{
	}
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	// Once the blend is complete the jitter wanders (with the random source given at construction, if any).
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override { return on && intensity > 0.0f; }
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	void Render(Vyn::CRenderTargetSet& set, const SScreenFxDraw& draw) const override;
	void SetMode(uint32_t checksum) override;
	// The intensity drawn: jitter + intensity within 0..1.
	float DrawnIntensity() const;
	// The colour and alpha blend words of a mode number.
	static uint32_t BlendWord(uint32_t mode);

	bool on = false;
	bool flag = false;
	float intensity = 0.0f;
	FxColour colour{};
	float scale = 1.0f;
	uint32_t modeChecksum = 0x54628ed7; // "blend"
	uint32_t mode = 3;
	float jitterSpeed = 0.0f;
	float jitter = 0.0f;
	float jitterRange = 0.0f;
	float noiseParameter = 0.0f;
	float windowDivisor = 1.0f;
	float valueE = 0.0f;
	float valueF = 0.0f;
	mutable float randomOffsets[2] = {0.0f, 0.0f};

private:
	CScreenFxRandom* m_random;
};

class CBloomFXPropsState final : public CScreenFXPropsState
{
public:
	using CScreenFXPropsState::CScreenFXPropsState;
	CScreenFXPropsState* Clone(Vyn::CNodeListManager& lists) const override;
	bool BlendToward(uint32_t now, const CScreenFXPropsState& target) override;
	bool IsActive() const override
	{
		return on && (levelA1 > 0.0f || levelA2 > 0.0f) && (levelB1 > 0.0f || levelB2 > 0.0f);
	}
	bool ReadFromStruct(const Script::CStruct& params) override;
	void WriteToStruct(Script::CStruct& out) const override;
	// Draws nothing: an active bloom only asks for the colour to be resolved.
	void Render(Vyn::CRenderTargetSet&, const SScreenFxDraw&) const override {}
	bool NeedsColourResolve() const override { return true; }

	float levelA1 = 0.0f;
	float levelA2 = 0.0f;
	float levelB1 = 1.0f;
	float levelB2 = 1.0f;
	FxColour strength{};
	FxColour colour{};
	float levelC = 0.0f;
	bool on = false;
	bool switchA = false;
	bool switchB = false;
};

} // namespace Gfx
