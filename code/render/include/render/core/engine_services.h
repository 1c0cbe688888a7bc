// What the engine owner (`Vyn::CEngine`) calls that other parts of the render
// library fill: the platform engine settings a script hands to
// EngineConfiguration, and the FX material updates a script asks for through
// EngineUpdateFXMaterial. Each takes the script's parameter structure and
// answers whether it was applied; a part that is not built answers false
// through its null object, which says so once. Also what the engine start,
// the world render and the loading-screen hand-over reach outside the
// engine (the render core, the world build, the prim nodes, the loading screen's thread).
// Also what the engine's queries reach (the asset manager, the texture owner, the active viewports). Main thread
// only, except the hand-over, which is called off it.
#pragma once

#include <array>
#include <cstdint>

namespace Script
{
class CStruct;
}

namespace Vyn
{
class CEngineParams;
class CTexture;
class CTextureSystem;
class CViewport;
class CPrimRegistry;
class IWorldBuild;
struct EngineGlobals;
} // namespace Vyn

namespace Vyn
{

// The platform's engine settings (a script's EngineConfiguration parameters).
class IPlatformEngineSettings
{
public:
	virtual ~IPlatformEngineSettings() = default;
	// Applies the settings named in `params` (null: nothing to apply); true
	// when they were taken.
	virtual bool Apply(Script::CStruct* params) = 0;
	// The rain keys of a structure with the flag "rain"; the answer is the script's.
	virtual bool SetRainParams(const Script::CStruct& params) = 0;
};

// Script-driven updates of an FX material's values.
class IFxMaterialUpdates
{
public:
	virtual ~IFxMaterialUpdates() = default;
	// Updates the material named in `params`; false when the parameters name
	// no material that can be updated.
	virtual bool Update(Script::CStruct* params) = 0;
};

// ---- The engine start, the world render and the loading-screen hand-over (engine_start.cpp)

// What the engine start, the world render and the hand-over reach in the render core the program made.
class IEngineRenderCore
{
public:
	virtual ~IEngineRenderCore() = default;
	// The render core's start: the frame controller becomes ready, rendering is enabled and the loading screen is
	// shown. A second call changes nothing.
	virtual void PlatformStart() = 0;
	// True on the thread that owns the frames (the main thread).
	virtual bool IsFrameOwnerThread() = 0;
	// The last frame's length over the nominal frame length (1 at the nominal rate), which the world render hands
	// to the scripts.
	virtual float GetFrameScale() = 0;
	// The last frame's length in seconds, by which the electric arcs' lives count down.
	virtual float GetFrameSeconds() = 0;
	// The build copy of the render globals, which the world render writes the frame's world fog into.
	virtual EngineGlobals& BuildGlobals() = 0;
};

// The loading screen's side of the device hand-over: a loading screen drawn by a thread of its own lets go of
// the device when the game wants it back.
class ILoadingScreenHandOver
{
public:
	virtual ~ILoadingScreenHandOver() = default;
	// Asks the loading screen's drawing to stop and waits until it has let go of the device; false when no
	// loading screen was drawing (nothing to wait for).
	virtual bool StopDrawing() = 0;
};

// No loading screen of its own thread in this version: nothing to stop, said once.
class CNullLoadingScreenHandOver final : public ILoadingScreenHandOver
{
public:
	bool StopDrawing() override;
};

// Where the world render hands the registered prims: for each viewport the frame being built has begun, the
// registry's RenderAll(pass flags, the prim nodes of that viewport's lists).
class IFramePrims
{
public:
	virtual ~IFramePrims() = default;
	virtual void SubmitPrims(CPrimRegistry& registry, uint32_t passFlags) = 0;
};

// No node lists to draw prims through: nothing is submitted, said once ("prim nodes").
class CNullFramePrims final : public IFramePrims
{
public:
	void SubmitPrims(CPrimRegistry& registry, uint32_t passFlags) override;
};

// Where the world render hands the particle systems: once per frame, after the viewports are built, each system's
// snapshot and mesh go into the lists of every viewport the frame being built has begun.
class IFrameParticles
{
public:
	virtual ~IFrameParticles() = default;
	virtual void SubmitParticles() = 0;
};

// No flexible particle manager: no particle system runs or is drawn, said once.
class CNullFrameParticles final : public IFrameParticles
{
public:
	void SubmitParticles() override;
	// What the engine start says when it is given no particle systems.
	static void SayAtStart();
};

// Where the world render advances the weather (its wind and wind sources): once per frame, after the frame's lists
// are built, with the last frame's length.
class IFrameWeather
{
public:
	virtual ~IFrameWeather() = default;
	virtual void UpdateWeather() = 0;
};

// No weather: the wind stands still, said once.
class CNullFrameWeather final : public IFrameWeather
{
public:
	void UpdateWeather() override;
};

// Where the world render hands the light-volume table: once per frame, after its edit group was copied over its
// draw group, the beams go into the lists of every viewport the frame being built has begun.
class CLightVolumeTable;
class IFrameLightVolumes
{
public:
	virtual ~IFrameLightVolumes() = default;
	virtual void SubmitLightVolumes(const CLightVolumeTable& table) = 0;
};

// No light-volume pass: no beam is drawn, said once.
class CNullFrameLightVolumes final : public IFrameLightVolumes
{
public:
	void SubmitLightVolumes(const CLightVolumeTable& table) override;
};

// Where the world render hands the electric-arc table: once per frame, after the viewports are built and the arcs'
// lives were counted down, the active arcs go into the lists of every viewport the frame being built has begun.
class CTeslaManager;
class IFrameArcs
{
public:
	virtual ~IFrameArcs() = default;
	virtual void SubmitArcs(const CTeslaManager& arcs) = 0;
};

// No electric-arc pass: a frame with live arcs draws none, said once.
class CNullFrameArcs final : public IFrameArcs
{
public:
	void SubmitArcs(const CTeslaManager& arcs) override;
};

// The animation system's part of the engine start: its table of animation lookups, made once.
class IEngineAnimation
{
public:
	virtual ~IEngineAnimation() = default;
	virtual void InitAnimLookupTable() = 0;
};

// No animation system: no animation is looked up, said once.
class CNullEngineAnimation final : public IEngineAnimation
{
public:
	void InitAnimLookupTable() override;
};

// What the engine start is given; everything outlives the engine's started state (until sShutdown).
struct SEngineStartServices
{
	const CEngineParams& params;
	IEngineRenderCore& renderCore;
	// The frame's world build (the viewports' node lists, then the reaping of destroyed viewports).
	IWorldBuild& world;
	ILoadingScreenHandOver& loadingScreen;
	// Where the registered prims go each frame; null as CNullFramePrims.
	IFramePrims* prims = nullptr;
	// Where the particle systems go each frame; null as CNullFrameParticles.
	IFrameParticles* particles = nullptr;
	// Where the light volumes go each frame; null as CNullFrameLightVolumes.
	IFrameLightVolumes* lightVolumes = nullptr;
	// Where the electric arcs go each frame; null as CNullFrameArcs.
	IFrameArcs* arcs = nullptr;
	// The weather advanced each frame; null as CNullFrameWeather.
	IFrameWeather* weather = nullptr;
	// Text: the extra debug memory is there, so the text pool makes the debug strings.
	bool debugStrings = false;
	// The animation system; null as CNullEngineAnimation.
	IEngineAnimation* animation = nullptr;
};

// ---- What the engine's queries reach (engine_queries.cpp): the asset manager, the texture owner and the viewports.
// A program that gives none has the null ones: no asset or texture owner (said once, not started) and no viewport.

// The asset manager as the engine asks it for an asset's resource.
class IEngineAssets
{
public:
	virtual ~IEngineAssets() = default;
	// The manager's asset-loading lock (the byte the scripts' AllowAssetLoading sets).
	virtual bool AreAssetsLocked() = 0;
	virtual void SetAssetsLocked(bool locked) = 0;
	// The data of the asset named `name` (an image asset's texture, a dictionary asset's dictionary), looked up as
	// the manager's GetAsset does; the handle taken for it is released again. Null when there is no such asset.
	virtual void* FindAssetData(uint32_t name) = 0;
	// The texture of the image asset named `name`, looked up the same way; null when there is no such asset or the
	// asset of that name is of another kind (a dictionary, a scene). The texture stays the asset's.
	virtual CTexture* FindImageTexture(uint32_t name) = 0;
};

// The texture owner the engine walks; made after the engine, so asked for when needed.
class IEngineTextures
{
public:
	virtual ~IEngineTextures() = default;
	// Null while there is none.
	virtual const CTextureSystem* GetTextureSystem() = 0;
};

// The active viewports, in the viewport list's order.
class IEngineViewports
{
public:
	virtual ~IEngineViewports() = default;
	virtual uint32_t GetNumActiveViewports() const = 0;
	virtual CViewport* GetActiveViewport(uint32_t index) const = 0;
};

// The loaded node arrays as the level-instance purge asks them whether a node still exists.
class IEngineLevelNodes
{
public:
	virtual ~IEngineLevelNodes() = default;
	virtual bool NodeExists(uint32_t name) = 0;
};

IEngineAssets& NullEngineAssets();
IEngineTextures& NullEngineTextures();
IEngineViewports& NullEngineViewports();
// No node array is loaded: no node exists.
IEngineLevelNodes& NullEngineLevelNodes();

struct SEngineQueryServices
{
	IEngineAssets& assets = NullEngineAssets();
	IEngineTextures& textures = NullEngineTextures();
	IEngineViewports& viewports = NullEngineViewports();
	IEngineLevelNodes& levelNodes = NullEngineLevelNodes();
};

// ---- The engine-wide values a script's EngineConfiguration sets (engine_queries_configuration.cpp), each at its
// default until a call gives its key. The engine owns them; their readers are handed the engine's copy (or, for the
// ripple map, RippleSettings after every call). The values that nothing reads are kept as the scripts set them
// (docs/render.md lists them).
struct SEngineConfiguration
{
	float rippleRange = 30.0f;
	float rippleRangeSquared = 900.0f;
	int32_t lightVolumeMode = 1;
	bool feedbackFlag = false;  // 0x6e1ae04f: the node lists' feedback flag (node_list.h)
	bool rainRender = true;     // 0x0fa33fc8: the rain's streaks are drawn (weather_rain.h), the ripple map's drops
	bool particleLod = false;   // the particle components' level of detail
	bool particleJobs = false;  // 0x84af9c54: flexible particle steps run as jobs (particle_manager.h)
	bool particleSystem = true; // the particle components keep their systems
	bool heightMapReuse = true; // 0xcb1f1e15: the precipitation height map is reused (weather_rain.h)
	std::array<float, 3> smokeVelocity{0.04f, -0.01f, 0.04f};
	std::array<float, 3> smokeSpread{0.2f, 0.2f, 0.2f}; // 0x0524c61a
	void* smokeTexture = nullptr;                       // the "smoketexture" asset's resource
	int32_t rippleMap = 1;                              // 0x3455ab78: the ripple map is on (not 0)
	float waterRippleSpeed = 3.0f;
	float platformScale = 1.0f; // 0xcadb7420
	float spareScale = 1.0f;    // 0xf1c7cd05
	// The disturber passes' values (node_list.h, SDisturberValues): "waterflowforce" the factor of an instance's
	// value, 0x26f5cba5 list 9's sway amplitude, 0xba138b25 the largest strength, 0x718b6529 the sway's frequency.
	float disturberFactor = 0.4f;
	float swayAmplitude = 0.02f;   // 0x26f5cba5
	float disturberMaximum = 0.8f; // 0xba138b25
	int32_t waterForceMap = 1;
	std::array<float, 3> waterFlow{}; // y always 0
	float waterFlowLength = 0.0f;     // the length of the flow's x-z part, also the disturbers' sway strength
	float rainRipples = 0.0f;
	float rainRippleScale = 1.0f; // 0x842c1b0e
	float rippleForce = 0.3f;     // 0x0fc625db, also EngineCreateWaterRipple's default force
	float swayFrequency = 0.3f;   // 0x718b6529
	float waterFlowLimit = 2.0f;  // 0x2ed24b1a
	std::array<float, 4> waterArea{100.0f, 100.0f, 50.0f, 50.0f}; // 0x72177fc2: a, b, a/2, b/2
	std::array<float, 6> waterGrid{60.0f, 1.0f,  60.0f,
	                               30.0f, 30.0f, 84.8587f};  // 0x172039ee: a, y, b, a/2, b/2, |(a,y,b)|
	std::array<float, 4> spareQuad{0.2f, 0.2f, 0.2f, 0.2f};  // 0x197b5f60
	std::array<float, 3> rippleExtent{20.0f, 400.0f, 20.0f}; // 0x64ceee8a: b, b x a, a
};

} // namespace Vyn
