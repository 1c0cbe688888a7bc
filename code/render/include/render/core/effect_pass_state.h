// Applying an effect's passes to the device, `Vyn::CEffectPassState`: the
// pass variant chosen by the current shader pass type, constants from a
// material's two constant blocks and from the engine's constant blocks, render
// states (each pass first puts back what the previous pass changed), sampler
// states, the frame's colour and depth textures, and the variant's shaders
// from the shader caches. Every state, texture and shader goes through the
// render core's shadow and caches and is skipped when the device has it
// already; constants are not shadowed.
//
// A material's binding reaches it in one call (BindMaterialPass): the
// variant's pass type, the global parameters, the skip of the material bound
// last, the material's textures (asked of it through IPassTextures) and the
// pass; a technique drawn without a material is one call too (BindTechnique).
//
// It also keeps the engine's constant vectors that have no device register of
// their own (the pixel-constant redirect: wet effect, uniform scale, shadow
// intensity, resolution, back-buffer size, time, the forty light vectors, the
// two matrices), the render settings that feed them, and uploads the
// per-frame vertex constants (SetFrameConstants).
//
// The program makes one with the render core, after the core's defaults.
// Shaders are set through the render core, which knows what the device holds
// whoever set it last (the frame's end unbinds them there too).
// Records come from the material library (effect_pass.h) and stay valid while
// its library is loaded. Main thread only, in the draw half of a frame.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"
#include "render/core/effect_pass.h"
#include "render/core/frame_services.h"
#include "render/core/render_core.h"
#include "render/core/shader_cache.h"

namespace Vyn
{

class CRenderTargetSet;

// The viewport being drawn, for passes that sample the frame: its
// render-target set (null when none) and its resolved flag (0x80), which says
// the set was resolved during this draw of the viewport.
class IDrawnViewport
{
public:
	virtual ~IDrawnViewport() = default;
	virtual CRenderTargetSet* GetTargets() = 0;
	virtual bool IsResolved() = 0;
	virtual void SetResolved() = 0;
};

// What the per-frame time vector is made of, each in seconds.
class IShaderClock
{
public:
	virtual ~IShaderClock() = default;
	// Game time (stops while paused, slows with slow motion) plus the clock's
	// base.
	virtual float GameSeconds() = 0;
	// Real time since the timer started.
	virtual float RealSeconds() = 0;
	// The length of this frame as the frame timer keeps it (slow motion
	// applied).
	virtual float FrameSeconds() = 0;
	// The song timer's current time.
	virtual float SongSeconds() = 0;
};

struct SEffectPassServices
{
	CRenderCore& core;
	CShaderCaches& shaders;
	IDrawnViewport& viewport;
	IShaderClock& clock;
};

// The blend mode of a name checksum: "add" 1, "sub" and "subtract" 2, "blend"
// 3, "modulate" 4, "brighten" 5; "none" and every other value 0.
uint32_t GetBlendMode(uint32_t nameChecksum);

// The blend states a particle system or the rain draws with for a blend name: its mode (GetBlendMode) and the
// source, operation and destination (the same for colour and alpha).
struct SParticleBlend
{
	uint32_t code; // 0 opaque, 1 add, 2 subtract, 3 blend, 4 modulate, 5 brighten
	uint32_t source;
	uint32_t operation;
	uint32_t destination;
};
SParticleBlend ParticleBlend(uint32_t blendName);

// Register numbers of the pixel-constant redirect (the engine's numbers:
// those that name no device register keep their values here).
enum EngineConstant : uint32_t
{
	kConstWetEffect = 134,
	kConstUniformScale = 137,
	kConstShadowSetup = 140,
	kConstShadowIntensity = 142,
	kConstResolution = 143,
	kConstBackBuffer = 154,
	kConstTime = 155,
	kConstLightFirst = 176, // 176-215: one vector each
	kConstLightLast = 215,
	kConstExtra = 1024,
	kConstBoundsMatrix = 1025, // the draw copy's world-bounds matrix
	kConstShadowMatrix = 1026,
	kConstNone = 0xFFFFFFFF,
};
inline constexpr uint32_t kLightConstantCount = kConstLightLast - kConstLightFirst + 1;

// Which variant of a material's technique its binding applies (CEffectPassState::BindMaterialPass).
enum class EMaterialPass : uint8_t
{
	Current, // the current pass type's; binding the material bound last binds only the global parameters
	Depth,   // the depth variant's (type 1) the same way; the type current before is put back
	Shadow,  // the shadow-map variant's (type 2), always whole; the pass type is 0 afterwards
};
inline constexpr uint32_t kPassVariantDepth = 1;
inline constexpr uint32_t kPassVariantShadowMap = 2;

// What a material hands its pass binding: its identity (the material bound last skips a rebind), its technique
// (null for a material with none to draw) and its two constant blocks.
struct SMaterialPass
{
	const void* material = nullptr;
	const sTechnique* technique = nullptr;
	std::span<const float> vertexBlock;
	std::span<const float> pixelBlock;
};

// The textures of a material's pass: the binding asks for them once it binds a variant whole, before it applies the
// pass (whose sampler states then hold over the textures' address modes).
class IPassTextures
{
public:
	virtual ~IPassTextures() = default;
	// The variant's pixel textures, and its vertex textures too when `vertexTextures` (not in the shadow map).
	virtual void BindTextures(const sPassVariant& variant, bool vertexTextures) = 0;
};

// Vertex registers of the per-frame constants.
inline constexpr uint32_t kVertexWeatherDirection = 119;
inline constexpr uint32_t kVertexIdentity = 128; // 128-131
inline constexpr uint32_t kVertexStartEndRange = 136;
inline constexpr uint32_t kVertexTime = 155;
inline constexpr uint32_t kVertexBounds = 156; // 156-159

class CEffectPassState : public IFrameConstants
{
public:
	// Back-buffer vector from the core's device size; the settings at their
	// start values. The services outlive the state.
	explicit CEffectPassState(const SEffectPassServices& services);
	CEffectPassState(const CEffectPassState&) = delete;
	CEffectPassState& operator=(const CEffectPassState&) = delete;

	// The shader pass type 0-4 (which variant of a technique is applied).
	// Ignored for 5 or more and for the current type; otherwise the last
	// bound material is forgotten, so the next material bind is complete.
	void SetShaderPassType(uint32_t type);
	uint32_t GetShaderPassType() const { return m_passType; }
	// The material the material binding bound last (it skips a rebind).
	const void* GetLastBoundMaterial() const { return m_lastMaterial; }
	void SetLastBoundMaterial(const void* material) { m_lastMaterial = material; }

	// Applies pass `pass` of `technique` with the variant of the current pass
	// type: the material's constants through the variant's maps (an empty
	// block is skipped; a map entry reaching outside its block is skipped),
	// the render states of the previous pass put back, this pass's render
	// states, the variant's sampler states, the pass's constants and engine
	// textures, then the variant's shaders. A pass index outside the
	// technique does nothing.
	void ApplyPass(const sTechnique& technique, uint32_t pass, std::span<const float> vertexBlock = {},
	               std::span<const float> pixelBlock = {});
	// A material's pass binding, all of it in one call: the variant's pass type (EMaterialPass), the technique's
	// global parameters; then, unless the material is the one bound last (never so for the shadow map), the
	// material becomes the one bound last, its textures are bound (`textures`) and the pass is applied with its
	// constant blocks; then the pass type after the binding. A material without a technique takes part in the
	// bookkeeping only. False when the material was the one bound last (only the global parameters went out).
	bool BindMaterialPass(EMaterialPass which, const SMaterialPass& pass, IPassTextures& textures);
	// The global parameters of pass `pass`, then the pass (ApplyPass without constant blocks): a technique drawn
	// without a material.
	void BindTechnique(const sTechnique& technique, uint32_t pass);
	// The global parameters of the technique BindTechnique bound last, again (after the world transform changed
	// under it); nothing once a material was bound, the shaders were reset or ForgetBoundTechnique ran since. The
	// technique is the library's: whoever binds one forgets it before the library may change.
	void RebindTechniqueGlobals();
	void ForgetBoundTechnique() { m_boundTechnique = nullptr; }
	// Uploads the engine blocks the pass's global parameters name (by name
	// checksum; unknown names are skipped) to their first register: vertex
	// constants when the entry's shader flags are 1, pixel constants
	// otherwise, straight to the device.
	void BindGlobalParameters(const sTechnique& technique, uint32_t pass);

	// Pixel constants by the engine's register numbers: the redirected
	// numbers (EngineConstant) are kept here (one vector for a single-vector
	// number and four for the matrices, each at most the count given; the
	// light vectors from the first number on, never past the last),
	// 0xFFFFFFFF is nothing, any other number goes to the device.
	void SetPixelShaderConstants(uint32_t registerNumber, const float* data, uint32_t registerCount);
	// The vector or matrix kept for a redirected number; null for another.
	const float* GetEngineConstant(uint32_t registerNumber) const;

	// Null vertex and pixel shaders on the device; the last applied entries
	// forgotten.
	void ResetShaders();

	// The render settings; nothing reaches the device until SetFrameConstants.
	void SetStartEndRange(float start, float end);
	void SetWeatherDirection(const float direction[4]);
	// Stores (a, b, c, c) when d is 0, else (a, b, c, the larger of c and d).
	void SetWetEffectParams(float a, float b, float c, float d);
	void SetDynamicShadowIntensity(float intensity);
	void SetResolutionConstants(float a, float b);
	void SetUniformScale(float scale);
	// The bounds matrix that maps the box into the unit box.
	void SetTopdownShadowmapExtents(float xMin, float xMax, float yMin, float yMax, float zMin, float zMax) override;
	const Mth::Matrix& GetBoundsMatrix() const { return m_bounds; }
	// The per-frame upload: time vector, settings into the redirect, the
	// vertex constants c119, c128-c131, c136, c155, c156-c159.
	void SetFrameConstants() override;
	void GetTimeConstants(float out[4]) const;

	CRenderCore& GetCore() { return m_core; }

	// The restore stack: render states the last pass changed with the values
	// they replaced, oldest first.
	std::span<const sRenderStateEntry> GetRestoreStack() const { return {m_restore, m_restoreCount}; }
	// Puts back what the last pass changed, newest first, and forgets it: a viewport whose passes ran over states
	// it set itself (a shadow map's colour writes off) ends with them, so no later pass puts them back over the
	// next viewport's own.
	void PopRestoreStack();

private:
	// Where a redirected number's vector (or 1026's matrix) is kept; null for
	// 1025 (the draw copy's) and for numbers that are not redirected.
	float* RedirectSlot(uint32_t registerNumber);
	void ApplyShaders(const sPassVariant& variant);
	void ApplyEngineTextures(const sPass& pass);

	CRenderCore& m_core;
	CShaderCaches& m_shaders;
	IDrawnViewport& m_viewport;
	IShaderClock& m_clock;

	uint32_t m_passType = 0;
	const void* m_lastMaterial = nullptr;
	const sTechnique* m_boundTechnique = nullptr;
	uint32_t m_boundPass = 0;
	sRenderStateEntry m_restore[kRenderStateRestoreCapacity] = {};
	uint32_t m_restoreCount = 0;

	// The redirect's vectors (1025 is the draw copy's world-bounds matrix).
	float m_wetEffect[4] = {};
	float m_uniformScale[4] = {};
	float m_shadowSetup[4] = {};
	float m_shadowIntensity[4] = {};
	float m_resolution[4] = {};
	float m_backBuffer[4] = {};
	float m_time[4] = {};
	float m_lights[kLightConstantCount][4] = {};
	float m_extra[4] = {};
	float m_shadowMatrix[16] = {};

	// The render settings.
	float m_startEndRange[4] = {20.0f, 50.0f, 0.0f, 0.0f};
	float m_weatherDirection[4] = {};
	float m_wetSetting[4] = {0.0f, 0.0f, 0.99f, 0.0f};
	float m_shadowSetting[4] = {0.2f, 0.8f, 0.3f, 0.7f};
	float m_resolutionSetting[4] = {1024.0f, 512.0f, 1.0f / 1024.0f, 1.0f / 512.0f};
	float m_uniformSetting[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	float m_extents[6] = {};
	Mth::Matrix m_bounds;
};

} // namespace Vyn
