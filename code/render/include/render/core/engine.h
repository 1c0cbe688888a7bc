// `Vyn::CEngine`: the door through which the game, its scripts and its
// assets reach the graphics engine. The program makes one with the render
// core's parts (SEngineServices) and drops it with them. It holds who
// stopped rendering, the render mode, the debug-render ignore values and the
// letterbox state; it passes the rendering switch, the frame count and
// screenshot requests to the frame controller (IEngineFrames), the gamma to
// the device, and the metrics mode and 2D switch to the script system's
// diagnostic switches; it makes the 2D objects (sprites, textured polygons)
// and answers the local time from its clock. The idle wait of a blocking
// load is the frame driver's.
//
// Scenes, the BVS, fonts and water ripples are not built in this version:
// the operations that need them answer null or false and say so once
// ("scenes", "BVS", "fonts", "water ripples"). The script functions bound to
// the engine are Rows(). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <string_view>

#include "gel/scripting/loading/script_functions.h"
#include "host/graphics_device.h"
#include "render/core/engine_services.h"
#include "render/scene/window_2d.h"

namespace Script
{
class CScript;
}

namespace Vyn
{

class CRenderValues;
class CSprite;
class CSprites;
class CTextured3dPoly;
class CTextured3dPolyList;
class CScene;
class CFont;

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

// Until the platform engine settings and the FX material updates are built:
// false, said once.
class CNullPlatformEngineSettings final : public IPlatformEngineSettings
{
public:
	bool Apply(Script::CStruct* params) override;
};

class CNullFxMaterialUpdates final : public IFxMaterialUpdates
{
public:
	bool Update(Script::CStruct* params) override;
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
};

class CEngine
{
public:
	explicit CEngine(const SEngineServices& services) : m_services(services) {}
	CEngine(const CEngine&) = delete;
	CEngine& operator=(const CEngine&) = delete;

	// Start-up and shutdown hooks with no work on this platform.
	void sPreStart() {}
	void sPostShutdown() {}
	void sMainLoopHook() {}

	// The 2D windows of window screen elements (created at engine start).
	CWindow2DPool& sGetWindowPool() { return m_windowPool; }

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
	// Fonts are not built: null, said once.
	CFont* NewPlatformFont();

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
	void sSet2dEnabled(bool enabled);
	bool sIs2dEnabled() const;
	// The device's gamma: each value clamped to 0..1 and kept as
	// 2 x value + 0.5; read back as (kept - 0.5) x 0.5.
	void sSetGamma(float r, float g, float b);
	void sGetGamma(float& r, float& g, float& b) const;
	// Letterbox on moves the picture down by an eighth of the screen height
	// and scales it by 0.75; off undoes exactly that. Repeats change nothing.
	void sSetLetterbox(bool on);
	bool sIsLetterboxed() const { return m_letterbox; }
	float GetVerticalOffset() const { return m_verticalOffset; }
	float GetVerticalScale() const { return m_verticalScale; }
	// Water ripples are not built: false, said once.
	bool sCreateWaterRipple(const float position[3], const float velocity[3], float force);

	// Scenes are not built: nothing is ever loaded, the lists stay empty, and
	// what would load, move or change a scene says so once and refuses.
	CScene* sLoadScene(const char* name, bool sky, bool net);
	CScene* sCreateEmptyScene(const char* name);
	bool sUnloadScene(CScene* scene, bool freeImage);
	CScene* sFindScene(uint32_t name) const;
	CScene* sGetScene(const char* name) const;
	CScene* sGetMainScene() const { return nullptr; }
	CScene* sGetSkyScene() const { return nullptr; }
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
	// "levels\<name>\<name>[_net].scn.xen"; false when it does not fit.
	bool sGetSceneFileName(char* buffer, std::size_t size, const char* name, bool net) const;

	// The BVS is not built: every registration says so once and keeps no id.
	void sBvsInit();
	void sBvsReset();
	bool sBvsAddSceneGeoms(CScene* scene);

	// Script functions.
	bool EngineConfiguration(Script::CStruct* params, Script::CScript* script);
	bool EngineCreateWaterRipple(Script::CStruct* params, Script::CScript* script);
	bool EngineUpdateFXMaterial(Script::CStruct* params, Script::CScript* script);
	bool ToggleAddScenes(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	SEngineServices m_services;
	CWindow2DPool m_windowPool;
	const void* m_renderingHolder = nullptr;
	int m_renderMode = 0;
	int m_debugIgnore[2] = {0, 0};
	uint32_t m_sectorChecksum = 1;
	bool m_letterbox = false;
	float m_verticalOffset = 0.0f;
	float m_verticalScale = 1.0f;
};

} // namespace Vyn
