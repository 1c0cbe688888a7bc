// `Vyn::CEngine`: the door through which the game, its scripts and its
// assets reach the graphics engine. The program makes one with the render
// core's parts (SEngineServices) and drops it with them. It holds who
// stopped rendering, the render mode, the debug-render ignore values and the
// letterbox state; it passes the rendering switch, the frame count and
// screenshot requests to the frame controller (IEngineFrames), the gamma to
// the device, and the metrics mode and 2D switch to the script system's
// diagnostic switches; it makes the 2D objects (sprites, textured polygons)
// and answers the local time from its clock. The idle wait of a blocking
// load is the frame driver's. Once per pass of the program's restart loop it
// is started (2D window pool, imposter manager, colour-fade table, the render
// core's start) and shut down; it renders the world for the build half and
// frees the render-target sets released during a frame at the frame's end.
//
// It answers an asset's resource, a texture across the dictionaries and the
// largest screen share of a sphere (SEngineQueryServices), and keeps a
// render-state copy to go back to.
//
// It owns the BVS, the occluder quads over it and the frame's BVS queries
// (engine_bvs.cpp). Water ripples go to the render core's ripple map
// (ripple_map.h), which EngineConfiguration's ripple values configure; without
// one they answer false and say so once. The script functions bound to the
// engine are Rows() and StartRows(). Main thread only, except
// sDeferTargetSetRelease and sFinishRendering.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <string_view>

#include "core/hash_table.h"
#include "core/random.h"
#include "gel/scripting/loading/script_functions.h"
#include "host/graphics_device.h"
#include "render/core/engine_display.h"
#include "render/core/engine_factories.h"
#include "render/core/engine_globals.h"
#include "render/core/engine_services.h"
#include "render/core/light_volume_table.h"
#include "render/core/prim.h"
#include "render/core/render_target.h"
#include "render/core/ripple_map.h"
#include "render/core/tesla_effects.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_frame.h"
#include "render/platform/bvs_occlusion.h"
#include "render/platform/imposter.h"
#include "render/platform/occluder_quad.h"
#include "render/platform/scene_draw.h"
#include "render/scene/level_instances.h"
#include "render/scene/text.h"
#include "render/scene/window_2d.h"

namespace Script
{
class CScript;
}

namespace Vyn
{

class CRenderValues;
struct SFrameSwitches;
class CSprite;
class CSprites;
class CTextured3dPoly;
class CTextured3dPolyList;
class CRenderInstance;
class CScene;
class CSceneManager;
class CSector;
class CFont;
class CFontContext;
class CXboxFont;
class CTexture;
class ITextureFiles;
class IDebugPrimitives;
class IModelAssets;
class IModelCollRefs;
class IModelGeometryInfo;
class IModelLightsTable;
class IModelTextureReplacer;
class IRenderInstanceBvs;

// The local clock as the operating system reads it: month 1-12, weekday
// 0 (Sunday) to 6.
struct SClockReading
{
	int32_t year = 0;
	int32_t month = 1;
	int32_t day = 1;
	int32_t weekday = 0;
	int32_t hour = 0;
	int32_t minute = 0;
	int32_t second = 0;
	int32_t milliseconds = 0;
};

class IEngineClock
{
public:
	virtual ~IEngineClock() = default;
	virtual SClockReading ReadLocal() = 0;
};

// The system's local time.
class CSystemLocalClock final : public IEngineClock
{
public:
	SClockReading ReadLocal() override;
};

// The date-time record of sGetLocalTime, its fields in this order; month
// 0-11.
struct SEngineLocalTime
{
	int32_t minute = 0;
	int32_t year = 0;
	int32_t second = 0;
	int32_t month = 0;
	int32_t weekday = 0;
	int32_t day = 0;
	int32_t hour = 0;
	int32_t milliseconds = 0;
};

// What the engine asks of the frame controller.
class IEngineFrames
{
public:
	virtual ~IEngineFrames() = default;
	virtual void SetRenderingEnabled(bool enabled) = 0;
	virtual bool IsRenderingEnabled() = 0;
	virtual uint32_t GetFrameCount() = 0;
	// Saves the back buffer (no texture) or the texture under `name` at the
	// end of the frame.
	virtual void RequestScreenShot(std::string_view name, uint8_t mode, Host::TextureHandle texture) = 0;
};

// A run without the platform engine settings or the FX material updates
// (tests): false, said once as not started.
class CNullPlatformEngineSettings final : public IPlatformEngineSettings
{
public:
	bool Apply(Script::CStruct* params) override;
	bool SetRainParams(const Script::CStruct& params) override;
};

class CNullFxMaterialUpdates final : public IFxMaterialUpdates
{
public:
	bool Update(Script::CStruct* params) override;
};

// What the engine's models use (sCreateModel): a model's services but its geom factory, which is the engine's own
// (their geoms are made by sCreateGeom and initialised from their model geometry), and the BVS the render instances of
// those geoms are registered in (null: not registered, so not drawn).
struct SEngineModelServices
{
	IModelAssets& assets;
	IModelGeometryInfo& geometry;
	IModelLightsTable& lights;
	IModelTextureReplacer& textures;
	IModelCollRefs& collision;
	IRenderInstanceBvs* bvs = nullptr;
	// The debug drawing of the models' render modes 1 and 5; null: they draw nothing.
	IDebugPrimitives* debug = nullptr;
};

// Everything outlives the engine.
struct SEngineServices
{
	Host::IGraphicsDevice& device;
	IEngineFrames& frames;
	CRenderValues& values;
	CSprites& sprites;
	CTextured3dPolyList& polys;
	IEngineClock& clock;
	IPlatformEngineSettings& settings;
	IFxMaterialUpdates& fxMaterials;
	// The asset manager, the texture owner and the viewports the queries reach (engine_queries.cpp).
	SEngineQueryServices queries{};
	// Scenes: the loaded scenes the scene functions reach; null when scenes are not built (they say so once).
	CSceneManager* scenes = nullptr;
	// The game's files scene files are read from by name (sLoadScene); null when none are read.
	ITextureFiles* sceneFiles = nullptr;
	// What the models the engine makes use (sCreateModel); null when models are not made.
	const SEngineModelServices* models = nullptr;
	// The random source the light-volume table's slots draw their per-beam values from; null: the engine's own,
	// seeded with kLightVolumeSeed. Never the process-wide source, whose other users would change the lighting.
	Mth::CRandom* lightVolumeRandom = nullptr;
	// The ripple map water ripples go to; null: none are made (said once).
	CRippleMap* ripples = nullptr;
};

// The sun-property change of a SetSunProps call and its mask: each given value with its bit; `enable` sets the
// enable byte to 1 and else `disable` to 0, either with bit 0x80.
uint32_t ReadSunProps(const Script::CStruct* params, SSunProps& props);

// The ripple map's settings from the configuration: its switch (0x3455ab78), its extent (0x64ceee8a), the rain drops'
// density ("rainripples"), switch (0x0fa33fc8), size (0x0fc625db) and strength (0x842c1b0e), the largest splash
// (0x2ed24b1a), scrolling ("waterforcemap") and the water's flow ("waterflow") as its wind.
SRippleSettings RippleSettings(const SEngineConfiguration& configuration);

class CEngine
{
public:
	// The seed of the engine's own light-volume random source.
	static constexpr int32_t kLightVolumeSeed = 0x4c564f4c;

	explicit CEngine(const SEngineServices& services) : m_services(services)
	{
		m_lightVolumeRandom.Seed(kLightVolumeSeed);
		if (m_services.ripples != nullptr)
			m_services.ripples->Configure(RippleSettings(m_configuration));
	}
	CEngine(const CEngine&) = delete;
	CEngine& operator=(const CEngine&) = delete;

	// Start-up and shutdown hooks with no work on this platform.
	void sPreStart() {}
	void sPostShutdown() {}
	void sMainLoopHook() {}

	// ---- Start and shutdown, the world render, the frame end and the loading-screen hand-over
	// (engine_start.cpp). sStart runs once per pass of the program's restart loop, in this order: the text pool
	// and the 2D window pool; the particle and electric-arc managers and the light-volume table; the lookup tables; the
	// platform start (imposter manager, colour-fade table, the render core's start, the occluder table) and the
	// level-instance table. The physics world and
	// the cameras and viewports, which the start goes on with, are the program's next start-up steps. False when
	// something could not be made (said); a second start without a shutdown changes nothing.
	bool sStart(const SEngineStartServices& start);
	// Undoes sStart in reverse order. The window pool stays while a window is out (its element still points
	// at it).
	void sShutdown();
	bool sIsStarted() const { return m_start.has_value(); }
	// The build half's world render: the scripts' frame-scale float, the world build over the viewports' node
	// lists, then the particle systems (without a particle step given at the start: not built, said once), the
	// weather, and the expiry of the BVS's deferred instances. Before the start:
	// nothing built, said once.
	void sRenderWorld(const SFrameSwitches& switches);
	// Frame end: the render-target sets released during the frame are freed (no lock taken when there are none).
	void sFrameEnd();
	// Keeps a released set until the next frame end, since the frame being drawn may still use it. Any thread.
	void sDeferTargetSetRelease(std::unique_ptr<CRenderTargetSet> set);
	// Called off the frames' thread, hands the device back from the loading screen's drawing; on the frames'
	// thread (or before the start) nothing is to be done.
	void sFinishRendering();
	uint32_t sGetHandOverCount() const { return m_handOvers.load(); }
	// Script function FinishRendering: sFinishRendering; true. Its row is in StartRows.
	bool FinishRendering(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> StartRows();
	// The 2D windows of window screen elements (made at engine start).
	CWindow2DPool& sGetWindowPool() { return m_windowPool; }
	// Text: the pool of text objects (made at engine start, with the number of texts the parameters ask for); null
	// before the first start.
	CTextPool* sGetTextPool() { return m_textPool.get(); }
	// Made at engine start; null before it.
	CImposterManager* sGetImposterManager() { return m_imposters.get(); }
	VynXenon::CColourFadeTable* sGetColourFades() { return m_colourFades.get(); }
	// The light-volume table (made at the first start and kept for the engine's life, since light-volume components
	// hold its slots by number); null before the first start. The world render copies its edit group over its draw
	// group once per frame.
	CLightVolumeTable* sGetLightVolumes() { return m_lightVolumes.get(); }
	// The electric arcs, made by the start; null before it.
	CTeslaManager* sGetTeslaManager() { return m_tesla.get(); }

	// While one requester holds rendering off, another changes nothing; the
	// holder is answered.
	const void* sSetRenderingEnabled(bool enable, const void* requester);
	bool sIsRenderingEnabled() const { return m_services.frames.IsRenderingEnabled(); }
	int sGetFrameCount() const { return static_cast<int>(m_services.frames.GetFrameCount()); }
	// A texture of 0 saves the back buffer.
	void sScreenShot(std::string_view name, uint8_t mode, Host::TextureHandle texture = {});

	// Factories. A destroy accepts null and answers true.
	std::unique_ptr<CSprite> sCreateSprite(const CWindow2D* window = nullptr);
	bool sDestroySprite(std::unique_ptr<CSprite> sprite);
	std::unique_ptr<CTextured3dPoly> sCreateTextured3dPoly();
	bool sDestroyTextured3dPoly(std::unique_ptr<CTextured3dPoly> poly);
	// A platform font on the fonts' context, loaded with the image (Vyn::NewPlatformFont).
	std::unique_ptr<CXboxFont> NewPlatformFont(CFontContext& context, std::span<const uint8_t> image);

	// Settings and queries.
	const char* sGetPlatformExtension() const { return "xen"; }
	int sGetScreenWidth() const;
	int sGetScreenHeight() const;
	SEngineLocalTime sGetLocalTime() const;
	// Steps 0 -> 1 -> 2 -> 3 -> 0; from 3 the answer is 4 and the mode 0.
	int sToggleRenderMode();
	int sGetRenderMode() const { return m_renderMode; }
	// The metrics mode and the 2D switch are the script system's diagnostic
	// switches, which the scripts' ToggleMetrics and Toggle2d change too.
	void sSetMetricsMode(int mode);
	int sGetMetricsMode() const;
	int sToggleMetrics();
	void sSetDebugRenderIgnore(int a, int b);
	int sGetDebugRenderIgnore(int index) const { return index == 0 || index == 1 ? m_debugIgnore[index] : 0; }
	void sSetRenderMode(int mode) { m_renderMode = mode; }
	void sSetWireframeMode(int mode) { m_wireframeMode = mode; }
	int sGetWireframeMode() const { return m_wireframeMode; }
	// The near and far clipping distances of the camera of every active viewport.
	void sSetClippingDistances(float nearClip, float farClip);
	// The shader override lists (include and exclude), 128 shader-name checksums each in insertion order: add
	// appends (false, logged, on a full list), remove drops the first occurrence, clear empties the list.
	bool sAddShaderOverride(bool include, uint32_t shader);
	void sRemoveShaderOverride(bool include, uint32_t shader);
	void sClearShaderOverrides(bool include);
	std::span<const uint32_t> sGetShaderOverrides(bool include) const;
	// The sun and its lens flare draw nothing on this platform: their set-up, property and flare operations take
	// the scripts' values and do no work.
	void sInitSun(const SSunSetup&) {}
	void sSetSunProps(const SSunProps&, uint32_t) {}
	void sUpdateLensFlare(Script::CStruct*, Script::CScript*) {}
	void sHideLensFlare(Script::CStruct*, Script::CScript*) {}
	void sUnhideLensFlare(Script::CStruct*, Script::CScript*) {}
	void sSet2dEnabled(bool enabled);
	bool sIs2dEnabled() const;
	// The device's gamma ramp (render/core/gamma.h): each value clamped to 0..1 and kept as 2 x value + 0.5; read
	// back as (kept - 0.5) x 0.5.
	void sSetGamma(float r, float g, float b);
	void sGetGamma(float& r, float& g, float& b) const;
	// Letterbox on moves the picture down by an eighth of the screen height
	// and scales it by 0.75; off undoes exactly that. Repeats change nothing.
	void sSetLetterbox(bool on);
	bool sIsLetterboxed() const { return m_letterbox; }
	float GetVerticalOffset() const { return m_verticalOffset; }
	float GetVerticalScale() const { return m_verticalScale; }
	// A splash of size `force` on the ripple map at `position`, moving along `velocity`; false when the map
	// refuses it (outside its area, the frame's splashes full) or there is no map (said once).
	bool sCreateWaterRipple(const float position[3], const float velocity[3], float force);

	// Display, fog, outline and shadow projection (engine_display.cpp; the values in engine_display.h).
	// The device's set-up gives the display size and the wide-screen flag (1 on a wide screen).
	void sSetDisplaySettings(uint32_t width, uint32_t height, bool wideScreen);
	uint32_t sGetDisplayWidth() const { return m_display.displayWidth; }
	uint32_t sGetDisplayHeight() const { return m_display.displayHeight; }
	uint8_t sGetDisplayFlag() const { return m_display.displayFlag; }
	// No work on this platform: the wide screen follows the display size.
	void sSetWideScreen(bool) {}
	// No work on this platform: bone levels of detail, colour-buffer clears and quick reloads (which never happen).
	void sAllowBoneLOD(bool) {}
	void sSetColorBufferClear(bool) {}
	bool sQuickReload() { return false; }
	// The switch is kept whole; fog is on when its low byte is not 0.
	void sSetFogEnabled(uint32_t value);
	bool sIsFogEnabled() const { return m_display.fogOn; }
	void sSetFogDistance(float distance) { m_display.fogDistance = distance; }
	void sSetFogExponent(float exponent) { m_display.fogExponent = exponent; }
	// Packed ARGB; fog of that kind is present when the alpha is above 0. The sky fog's colour is then marked set.
	void sSetFogColour(uint32_t argb);
	void sSetSkyFogColour(uint32_t argb);
	// The world's fog into a block of render globals (every build writes the
	// build copy): on when the switch is on and the colour has alpha, its
	// colour, and the distance terms: fog starts at the fog distance and is
	// full 180 further on (-d, -d - 180, -1 / 180). The sky fog's colour when
	// it was set, else none.
	void sWriteWorldFog(EngineGlobals& block) const;
	void sSetShadowProjectionTexture(Host::TextureHandle texture) { m_display.shadowProjection = texture; }
	// Slots 0-3 take the packed ARGB colour as four floats over 255; another slot changes nothing.
	void sSetOutlineShaderColor(uint32_t argb, uint32_t slot);
	// The base colour of the outline fill, also written to slot 0.
	void sSetOutlineColour(uint32_t argb);
	void sSetOutlineShaderParams(const std::array<float, kOutlineParamCount>& params);
	const SEngineDisplayState& sGetDisplayState() const { return m_display; }

	// Factories (engine_factories.cpp). A model is made over the model services (without them none is made, said
	// once as "models: not started") and kept until sDestroyModel, which refuses a model the engine did not make; its
	// geoms are made here (sCreateGeom) and given back here (sDestroyGeom).
	// Model meshes are the scene manager's (CSceneManager::LoadMesh over the image, kept until sDestroyMesh, which
	// refuses a mesh the manager did not load; without a scene manager none is loaded, said once as "model meshes:
	// not started"). sCreateGeom makes a platform geom for `geometry` (over the scene its meshes belong to, its render
	// instance to be registered in the models' BVS), not yet initialised: the caller initialises it from the geometry
	// (InitFromModelGeometry). Both values of the flag make the same geom. It is kept until sDestroyGeom, which
	// accepts null and refuses a geom the engine did not make. Null when the geometry has no scene.
	CModel* sCreateModel(bool flag);
	// Every render instance of the models made here (each geom's that has one), in the order the models were made.
	void sForEachModelInstance(const std::function<void(const CRenderInstance&)>& visit) const;
	bool sDestroyModel(CModel* model);
	CGeom* sCreateGeom(CModelGeometry& geometry, bool flag);
	bool sDestroyGeom(CGeom* geom);
	CModelGeometry* sLoadMesh(uint32_t id, std::span<const uint8_t> image);
	bool sUnloadMesh(CModelGeometry* mesh) { return sDestroyMesh(mesh); }
	bool sDestroyMesh(CModelGeometry* mesh);
	// A new empty dictionary of `textures` named `name`; null when it cannot be made.
	std::unique_ptr<CXboxTexDict> sCreateTexDict(CTextureSystem& textures, uint32_t name);
	// Makes the dictionary named "sprite" once (a second call keeps the first); false when it cannot be made.
	bool sCreateSpriteTexDict(CTextureSystem& textures);
	CXboxTexDict* sGetSpriteTexDict() const;

	// Script functions of the fog, the outline, the shadow projection, the particle-structure checks, the render
	// mode, bone levels of detail and the scene settings (engine_display_functions.cpp). SetShadowProjectionTexture
	// makes the image asset named by `texture` (loading allowed) the shadow projection; `none`, a name no image
	// asset has or no name at all leave no projection.
	bool EnableFog(Script::CStruct* params, Script::CScript* script);
	bool DisableFog(Script::CStruct* params, Script::CScript* script);
	bool SetFogDistance(Script::CStruct* params, Script::CScript* script);
	bool SetFogExponent(Script::CStruct* params, Script::CScript* script);
	bool SetOutlineShaderColor(Script::CStruct* params, Script::CScript* script);
	bool SetOutlineShaderParams(Script::CStruct* params, Script::CScript* script);
	bool SetShadowProjectionTexture(Script::CStruct* params, Script::CScript* script);
	static bool CheckFlexibleParticleStructure(Script::CStruct* params, Script::CScript* script);
	static bool CheckSplineParticleStructure(Script::CStruct* params, Script::CScript* script);
	bool SetFogColor(Script::CStruct* params, Script::CScript* script);
	bool SetSkyFogColor(Script::CStruct* params, Script::CScript* script);
	bool ToggleRenderMode(Script::CStruct* params, Script::CScript* script);
	bool SetRenderMode(Script::CStruct* params, Script::CScript* script);
	bool SetWireframeMode(Script::CStruct* params, Script::CScript* script);
	bool DebugRenderIgnore(Script::CStruct* params, Script::CScript* script);
	bool SetClippingDistances(Script::CStruct* params, Script::CScript* script);
	// SetShaderOverride has nothing to do; the Inc and Exc forms edit the include and exclude lists ("add",
	// "remove" or "clear" in `type`, case ignored; false when `type` or `shader` is missing).
	static bool SetShaderOverride(Script::CStruct* params, Script::CScript* script);
	bool SetShaderOverrideInc(Script::CStruct* params, Script::CScript* script);
	bool SetShaderOverrideExc(Script::CStruct* params, Script::CScript* script);
	bool InitSun(Script::CStruct* params, Script::CScript* script);
	bool SetSunProps(Script::CStruct* params, Script::CScript* script);
	bool UpdateLensFlare(Script::CStruct* params, Script::CScript* script);
	bool HideLensFlare(Script::CStruct* params, Script::CScript* script);
	bool UnhideLensFlare(Script::CStruct* params, Script::CScript* script);
	bool AllowBoneLOD(Script::CStruct* params, Script::CScript* script);
	// The scene functions answer what the engine answers; with no scene loaded the metrics hold empty sky-scene
	// and main-scene structures.
	bool SetScenePermanent(Script::CStruct* params, Script::CScript* script);
	bool AddToMaterialLibrary(Script::CStruct* params, Script::CScript* script);
	// With a `scene` name, hands it to the quick reload (which reloads nothing here); true either way.
	bool QuickReload(Script::CStruct* params, Script::CScript* script);
	bool GetMetrics(Script::CStruct* params, Script::CScript* script);
	// Into `out`: a structure "skyscene" with the metrics of the loaded sky scenes, one "mainscene" with those of the
	// others, and one "scene" holding the scene-metrics flag. False without `out`.
	bool sGetMetrics(Script::CStruct* out) const;
	static std::span<const Script::SFunctionRow> DisplayRows();

private:
	SEngineDisplayState m_display;
	SEngineFactoryState m_made;

public:
	// Scenes come from scene assets through the scene manager (SEngineServices::scenes): the look-ups and the
	// unload, empty scenes (sCreateEmptyScene: named by the checksum of the name), the permanent and material-library
	// lists and the add-scene toggle reach it; without a scene manager nothing is ever loaded (what would make or
	// change a scene says so once and refuses).
	// sLoadScene reads the level's scene file (sGetSceneFileName: a plain name only) through the scene files and
	// loads it named by the checksum of the whole file name; null, said, when the name is refused or the file is
	// missing or refused.
	CScene* sLoadScene(const char* name, bool sky, bool net);
	CScene* sCreateEmptyScene(const char* name);
	bool sUnloadScene(CScene* scene, bool freeImage);
	CScene* sFindScene(uint32_t name) const;
	CScene* sGetScene(const char* name) const;
	// The first loaded scene without / with the sky flag; null when there is none.
	CScene* sGetMainScene() const;
	CScene* sGetSkyScene() const;
	bool sSetScenePermanent(const char* name, bool permanent);
	bool sAddToMaterialLibrary(const char* name);
	void sToggleAddScenes();
	// A new sector name: the counter (from 1) moved past every name a loaded
	// sector has, then advanced by one.
	uint32_t sNewSectorChecksum();
	// Copies `src` into `dst` (at most `size` bytes with the end) cut at
	// ".skin" and at ".mdl"; true when ".skin" was found. A name that does
	// not fit is cut to the room there is.
	static bool sStripModelExtension(const char* src, char* dst, std::size_t size);
	// "levels\<name>\<name>[_net].scn.xen"; false when it does not fit or the
	// name is no plain file name (a separator or ".." would leave the levels).
	bool sGetSceneFileName(char* buffer, std::size_t size, const char* name, bool net) const;

	// ---- BVS registration (engine_bvs.cpp). The engine owns the BVS: sBvsInit makes it when the engine globals are
	// made (pools of 3000 sphere, 3200 box and 200 quad nodes; world centre 0, half extents (640, 0, 640), 7
	// levels); a second call keeps the first. Every registered object keeps its cell id, kBvsNoCell when not
	// registered: an add with an id already held changes nothing, a removal of kBvsNoCell does nothing and every
	// removal leaves kBvsNoCell. Before sBvsInit the operations register nothing and say "BVS: not started" once.
	// Scene geometries, occluder quads and particle systems are registered with value kBvsNone; a render instance
	// with its group number.
	bool sBvsInit();
	CBvs* sGetBvs() { return m_bvs.get(); }
	const CBvs* sGetBvs() const { return m_bvs.get(); }
	// The frame's queries over the engine's BVS and occluders (after sBvsInit; a second call keeps the first):
	// their buffers come from `memory`, their switches from `globals`. False before sBvsInit or without memory.
	bool sBvsInitQueries(IBvsFrameMemory& memory, IScriptGlobals& globals, float boxSizeFactor);
	CBvsFrameQueries* sGetBvsQueries() { return m_bvsQueries.get(); }
	// Empties the list of flagged instances the frame's queries return; sBvsGetResults is its first entry (null
	// when empty). sBvsQueryFrame runs the queries of the frame's views (null-terminated arrays, either may be
	// null). Before sBvsInitQueries: nothing, said once ("BVS frame queries: not started").
	void sBvsReset();
	const sBvsListEntry* sBvsGetResults() const;
	void sBvsQueryFrame(sBvsQuery* const* mainViews, sBvsQuery* const* subViews, uint32_t frameCounter);
	// The frame's queries of the viewports' render contexts, one main view each (before sBvsInitQueries: nothing).
	void sBvsQueryContexts(std::span<const SRenderContext* const> contexts);
	// A render instance with meshes and no id goes in as type 0 with BVS flags 0x60 for instance flag 0x800, 0x10
	// for instance flag 0x8, and 0x8 when `marked`. The update inserts (without 0x60) when there is no id yet and
	// moves the node otherwise.
	void sBvsAddInstance(IBvsInstance& instance, uint32_t instanceFlags, bool marked, uint16_t group, int32_t& id);
	void sBvsUpdateInstance(IBvsInstance& instance, uint32_t instanceFlags, bool marked, uint16_t group, int32_t& id);
	void sBvsRemoveInstance(IBvsInstance& instance, int32_t& id);
	void sBvsAddOccluder(IBvsQuad& quad, int32_t& id);
	void sBvsRemoveOccluder(IBvsQuad& quad, int32_t& id);
	// Every geometry of the scene's platform record that has meshes (VynXenon::AddSceneGeomsToBvs). False (nothing
	// registered) before sBvsInit or without a platform record.
	bool sBvsAddSceneGeoms(VynXenon::sSceneDrawScene& scene);
	// Removes them again when the scene is waiting to be removed or in the BVS, and marks it removed; false (nothing
	// changed) in another state or before sBvsInit.
	bool sBvsRemoveSceneGeoms(VynXenon::sSceneDrawScene& scene);
	// One scene geometry in and out (the loaded scenes' geometries, as they are switched on and off): a root-cell
	// node when the sector's flags hold VynXenon::kSceneRecordSkip.
	void sBvsAddSceneGeom(VynXenon::ISceneGeom& geom, uint32_t sectorFlags, int32_t& id);
	void sBvsRemoveSceneGeom(VynXenon::ISceneGeom& geom, int32_t& id);
	// The occluder quads over the engine's BVS (made with it; their table is made at each start, 256 quads, and
	// emptied at the shutdown). Null before sBvsInit.
	COccluderQuads* sGetOccluders() { return m_occluders.get(); }
	// Particle systems (type 3) and spline particle systems (type 4).
	void sBvsAddKind3(IBvsSphere& system, int32_t& id);
	void RemoveFromBVS(IBvsSphere& system, int32_t& id);
	void sBvsAddParticle(IBvsSphere& system, int32_t& id);
	void sBvsRemoveParticle(IBvsSphere& system, int32_t& id);

private:
	bool BvsStarted() const;
	bool BvsQueriesMade() const;
	void BvsInsert(void* object, uint8_t type, uint8_t flags, uint16_t value, int32_t& id);
	void BvsRemove(void* object, int32_t& id);
	// The start's and the shutdown's part: the occluder table.
	void StartOccluders();
	void ShutdownOccluders();

	std::unique_ptr<CBvs> m_bvs;
	std::unique_ptr<COccluderQuads> m_occluders; // after the BVS, which it removes its quads from
	std::unique_ptr<CBvsOcclusion> m_bvsOcclusion;
	std::unique_ptr<CBvsFrameQueries> m_bvsQueries;

public:
	// Script functions.
	bool EngineConfiguration(Script::CStruct* params, Script::CScript* script);
	bool EngineCreateWaterRipple(Script::CStruct* params, Script::CScript* script);
	bool EngineUpdateFXMaterial(Script::CStruct* params, Script::CScript* script);
	bool ToggleAddScenes(Script::CStruct* params, Script::CScript* script);
	// The electric arcs' script functions; false while the engine has not made its arc table.
	bool CreateTeslaEffectObject(Script::CStruct* params, Script::CScript* script);
	bool SetTeslaEffectObject(Script::CStruct* params, Script::CScript* script);
	bool DeleteTeslaEffectObject(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

	// ---- Queries, the render-state save and the entries with nothing to do or nothing built
	// (engine_queries.cpp).
	// The data of the asset named `name` (a texture asset's texture), found with asset loading allowed: the
	// manager's loading lock is cleared for the lookup and put back as it was. Null when there is no such asset.
	void* sGetAssetResource(uint32_t name);
	// The texture of the image asset named `name`, found the same way (loading allowed); null when there is no such
	// asset or it is no image.
	CTexture* sGetTextureAsset(uint32_t name);
	// The first texture of that name in the texture owner's dictionaries (the global one, then the loaded ones in
	// load order); null when none has it or there is no texture owner yet.
	CTexture* sFindTextureInAllDictionaries(uint32_t name);
	// The largest share of the screen a sphere covers in any active viewport with a camera:
	// pi (r / d)^2 x aspect / (2 tan(vertical FOV / 2))^2 x the viewport's width and height factors, d the
	// distance from the camera. Our cameras have no scale factor of their own, so it is 1. A camera inside the
	// sphere sees it fill the screen: the largest float. 0 with no such viewport.
	float sGetMaxScreenSize(const Mth::Vector& centre, float radius);
	// A copy of the render globals to go back to (the draw half's block before a change that must be undone).
	void sSaveRenderState(const EngineGlobals& globals);
	// Copies the saved block back into `globals`; false (said, `globals` untouched) when nothing was saved.
	bool sRestoreRenderState(EngineGlobals& globals) const;
	// The FX material update of a script's structure (EngineUpdateFXMaterial's work).
	bool sUpdateFXMaterial(Script::CStruct* params) { return m_services.fxMaterials.Update(params); }
	// At frame end: the platform's frame-end bookkeeping.
	void sPostRender() { sFrameEnd(); }
	// No work on this platform. sPostStart is the start's last step and sPostRenderWorld(0) follows the world
	// build; the static start-up and main-loop hooks are here for callers that want them (nothing calls them).
	static void sStaticInit() {}
	static void sPreInit() {}
	void sPostStart() {}
	void sMainLoopUpdate() {}
	void sPostRenderWorld(int) {}
	// Occlusion quads by name, forwarded to the engine's occluder quads (before sBvsInit: -1 / false, said once):
	// sSetMeshActive answers -1 when no quad has the name; sAddOccluder adds kind 4 (a quad of four corners) only.
	int sSetMeshActive(uint32_t name, bool active);
	bool sAddOccluder(int kind, const Mth::Vector corners[4], uint32_t name);
	bool sAddOccluderFromNode(const Script::CStruct* node);
	// The level-instance table, made by the start (null before it and after the shutdown: the state is 0 and
	// there is nothing to purge). A purge asks the query services' level nodes which nodes still exist.
	uint8_t sGetInstanceState(uint32_t name);
	void sPurgeInstances(bool onlyOrphans);
	CLevelInstanceTable* sGetInstances() { return m_instances.get(); }
	// With the scene manager: an image is parsed into a scene and listed, sectors are found across the loaded
	// scenes, and the scene lists (loaded, permanent, material library) are the manager's; listing a parsed scene
	// is part of the manager's load. Without a scene manager nothing is loaded (said once, "scenes: not started").
	CScene* sLoadSceneFromMemory(uint32_t name, std::span<const uint8_t> image, bool sky);
	CSector* sGetSector(uint32_t name, CScene** scene) const;
	// The first scene of the loaded list; null when it is empty.
	CScene* sGetFirstSceneNode() const;
	std::span<CScene* const> sGetSceneList() const;
	std::span<CScene* const> sGetPermanentSceneList() const;
	std::span<CScene* const> sGetLibrarySceneList() const;

	// EngineConfiguration's own keys (engine_queries_configuration.cpp), in their order; an absent key keeps its
	// value. "rain" hands the structure to the platform engine settings' rain (their answer is the script's) and
	// "ripplerange" sets the ripple range: each ends the call at once. Then the ripple map takes the ripple values
	// (RippleSettings), and the structure goes to the platform engine settings, which also act on the particle reset
	// flag 0xde025a0b (both particle managers are refreshed); their answer is the script's.
	bool sConfigure(Script::CStruct* params);
	const SEngineConfiguration& sGetConfiguration() const { return m_configuration; }

private:
	// Calls `each` with every active viewport that has a camera, in the viewports' order.
	void ForEachActiveCamera(const std::function<void(CViewport&, Gfx::Camera&)>& each);

	std::unique_ptr<EngineGlobals> m_savedGlobals;
	SEngineConfiguration m_configuration;

private:
	SEngineServices m_services;
	// Start, world render, frame end, hand-over (engine_start.cpp).
	std::optional<SEngineStartServices> m_start;
	CWindow2DPool m_windowPool;
	std::unique_ptr<CTextPool> m_textPool; // text
	std::unique_ptr<CImposterManager> m_imposters;
	std::unique_ptr<VynXenon::CColourFadeTable> m_colourFades;
	std::unique_ptr<CLightVolumeTable> m_lightVolumes;
	std::unique_ptr<CTeslaManager> m_tesla;
	std::unique_ptr<CLevelInstanceTable> m_instances;
	// The start's lookup tables (2^kLookupTableBits buckets each): the platform's and the render core's two.
	static constexpr int kLookupTableBits = 4;
	std::unique_ptr<Lst::HashTable> m_platformLookups;
	std::array<std::unique_ptr<Lst::HashTable>, 2> m_renderLookups;
	// The light-volume table's random source when the services give none.
	Mth::CRandom m_lightVolumeRandom;
	std::mutex m_deferredLock;
	std::vector<std::unique_ptr<CRenderTargetSet>> m_deferredSets;
	std::atomic<bool> m_deferredPending{false};
	std::atomic<uint32_t> m_handOvers{0};
	const void* m_renderingHolder = nullptr;
	int m_renderMode = 0;
	int m_debugIgnore[2] = {0, 0};
	int m_wireframeMode = 0;
	std::vector<uint32_t> m_shaderOverrides[2];
	uint32_t m_sectorChecksum = 1;
	bool m_letterbox = false;
	float m_verticalOffset = 0.0f;
	float m_verticalScale = 1.0f;

public:
	// Prims: the registry of those drawn every frame through the node lists. Owners destroy the prims they
	// registered on it before the engine goes.
	CPrimRegistry& sGetPrimRegistry() { return m_prims; }

private:
	CPrimRegistry m_prims;
};

} // namespace Vyn
