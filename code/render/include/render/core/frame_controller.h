// The frame controller, `Vyn::CFrameController`: the two halves of a frame.
// A frame is built on one main-loop pass and drawn on the next. The build
// half (BeginBuild, RenderWorld, Submit) reads the frame switches from the
// script globals, walks the world into node lists and leaves them submitted;
// the platform then hands the build copy of the render globals over as a
// snapshot. The draw half (BeginFrame, RenderFrame, EndFrame) takes the
// snapshot into the draw copy and the submitted lists, draws them and asks
// for a present only when lists were drawn or the loading screen is up.
//
// Both halves run on the main thread (the owner thread recorded by Init),
// one after the other; they share only the snapshot and the submitted lists.
// The controller's lock guards its state and the rendering flags (rendering
// enabled, yield, frame done and the reload and clear requests), which other
// threads may change; no lock is held across a device call.
//
// The program makes one over the render core when the device is made, calls
// Init, then PlatformStart once the device defaults are set.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/math.h"
#include "render/core/frame_services.h"

namespace Vyn
{

class CViewport;

// The frame switches, read from script integer globals at the start of every
// build (a missing global reads as 0).
struct SFrameSwitches
{
	bool instances = false;        // the visible instances are listed
	bool sceneMeshes = false;      // the visible scene meshes are listed
	bool prepassPrims = false;     // prims of prepass and child viewports
	bool mainPrims = false;        // prims of main viewports
	bool tiled2D = false;          // the tiled 2D layer is drawn
	bool particles = false;        // particles are updated and listed
	bool clearBeforeTiles = false; // the target is cleared before each tile
	// Written by the end of every drawn frame (the global's value 1).
	bool endOfFrameFlag = false;
	// Passed on to the end of each viewport's draw and to the text renderer.
	int32_t viewportEnd = 0;
	float textScale = 0.0f;
	// Not a global: set by the controller when no frame will draw this build (SetMeshesSkipped). The viewports are
	// still listed, which the frame's present needs, but without their meshes, queries, skinning, shadow maps and
	// lighting.
	bool meshesSkipped = false;
};

// The checksums of the switches' globals.
inline constexpr uint32_t kSwitchInstances = 0x1ed88ce0u;
inline constexpr uint32_t kSwitchSceneMeshes = 0x27a244f7u;
inline constexpr uint32_t kSwitchWorldLists = 0x6ba059a2u; // 0 turns the two above off
inline constexpr uint32_t kSwitchPrepassPrims = 0x3c211cf1u;
inline constexpr uint32_t kSwitchMainPrims = 0xa71270e3u;
inline constexpr uint32_t kSwitchTiled2D = 0x0f4820a1u;
inline constexpr uint32_t kSwitchParticles = 0xa8aab5f3u;
inline constexpr uint32_t kSwitchQuiet = 0x13a98ccbu; // non-zero turns most of the drawing off
inline constexpr uint32_t kSwitchClearBeforeTiles = 0x5ba3fb6du;
inline constexpr uint32_t kSwitchEndOfFrame = 0xcdc883a8u;
inline constexpr uint32_t kSwitchViewportEnd = 0x521da69eu;
inline constexpr uint32_t kSwitchTextScale = 0xd691258du;
// The script string global naming the material library to reload.
inline constexpr uint32_t kMaterialLibraryGlobal = 0x5c1c2a9du;

SFrameSwitches ReadFrameSwitches(IScriptGlobals& globals);

// The world-bounds box. Its y runs from 455.5 down to -455.5 (the box is
// given with y inverted), so the matrix's y scale is negative.
inline constexpr float kWorldBoundsMin[3] = {-373.5f, 455.5f, -13.0f};
inline constexpr float kWorldBoundsMax[3] = {537.5f, -455.5f, 45.0f};
// Vertex-shader constants c156-c159 hold the world-bounds matrix.
inline constexpr uint32_t kWorldBoundsConstant = 156;
inline constexpr uint32_t kWorldBoundsStage = 13;

// The matrix that maps a world point p (row vector) to
// ((p - min) / (max - min)) per axis of the world-bounds box.
Mth::Matrix MakeWorldBoundsMatrix();

// The material library's file: the script's name when it gave one, else the
// shader-model-2 library on that path, else the Nvidia library on a device
// whose depth-texture format is D24S8 and the Ati one otherwise.
std::string MaterialLibraryFileName(std::string_view scriptName, uint32_t depthTextureFormat, bool sm20Path);

// The layout a build's 2D list is drawn with. The 2D list is tiled when the tiled-2D switch is on and the first
// active viewport (`first`, null when none is active) has a camera of its own (kViewportOwnCamera) whose tile count
// n is above 1: tile i shows column i / n and row i mod n counted from the bottom of an n x n grid (as the camera's
// projection does), so the list is magnified n times and offset by (i / n) / n of the 2D screen's width and
// (n - i mod n - 1) / n of its height. True for a tiled layout; any other build draws the list at zoom 1 without
// offsets (false).
bool Tiled2DLayout(const SFrameSwitches& switches, const CViewport* first, float screenWidth, float screenHeight,
                   SFrame2DLayout& layout);

// Whether the frame being built will be drawn; what is built only to be drawn (particle meshes) is skipped when not.
class IFrameDrawSwitch
{
public:
	virtual ~IFrameDrawSwitch() = default;
	virtual bool IsDrawSkipped() const = 0;
};

class CFrameController final : public IFrameDuration, public IFrameDrawSwitch
{
public:
	enum class EState : int32_t
	{
		NotStarted = 0,
		Ready = -1,
		Drawing = 2,
	};

	// The global scripts the platform start runs to set the game up for the screen's shape: one for a wide
	// screen (aspect above 1.3667), the other for a narrower one.
	static constexpr uint32_t kWideScreenScript = 0x724b374du;
	static constexpr uint32_t kNarrowScreenScript = 0x25cb2eccu;
	// The loading screen the platform start shows, and its flags.
	static constexpr const char* kLoadingScreenName = "loadscrn";
	static constexpr uint32_t kLoadingScreenFlags = 6;

	explicit CFrameController(const SFrameServices& services);
	CFrameController(const CFrameController&) = delete;
	CFrameController& operator=(const CFrameController&) = delete;

	// The calling thread becomes the owner; state NotStarted.
	void Init();
	// NotStarted becomes Ready (other states are kept).
	void SetReady();
	void SetDrawing();
	// The render core's start, once the device defaults are set: the screen
	// shape's script runs at once, then Ready, rendering enabled and the
	// loading screen shown, which owns the device from then on until the game
	// hides it.
	void PlatformStart();

	// Draw half. BeginFrame takes the snapshot and the submitted lists,
	// RenderFrame draws them, EndFrame ends the scene and asks for the
	// present; with rendering disabled only BeginFrame's state change runs.
	void BeginFrame();
	void RenderFrame();
	void EndFrame();
	// Whether the last EndFrame asked for a present; the reading clears it.
	bool TakePresentRequest();

	// Build half: the node lists' start, the build of the world, the
	// submission of the built lists.
	void BeginBuild();
	void RenderWorld();
	void Submit();

	// The world-bounds matrix into c156-c159 and the draw copy, and the
	// world-bounds texture onto stage 13 when the object is known; the first
	// time it is known the effect passes' bounds matrix is set from the box.
	void SetWorldBoundsConstants();

	// Screenshots travel with a frame. A request is the build's (the last
	// of a build wins); Submit moves it on, BeginFrame makes it the drawing
	// request, the end of a drawn frame (lists drawn or the loading screen
	// up) keeps it for that frame's present, and FramePresented hands it to
	// the capture once, so that the capture reads the image of the frame
	// that asked, not the one presented before it. A name longer than 127
	// characters is refused (false, logged; the build's request stays as it
	// was): cut, it would name another file than the one asked for.
	bool RequestScreenShot(std::string_view name, uint8_t mode, Host::TextureHandle texture);
	void SubmitScreenShot();
	void TakeScreenShot();
	// The frame the last EndFrame asked to present is shown: its screenshot is written.
	void FramePresented();

	// While set, a drawn frame takes its lists and ends as usual but draws
	// nothing of them (nor the 2D list, which is dropped): a run that only
	// needs a few frames' pictures skips the drawing of the others. What is
	// built, judged and presented is the same.
	void SetDrawSkipped(bool skipped) { m_drawSkipped = skipped; }
	bool IsDrawSkipped() const override { return m_drawSkipped; }
	// While set, the builds list their viewports but no meshes (SFrameSwitches::meshesSkipped): for a run whose
	// later frames are never drawn, such as a headless replay past its drawn frames. The game's own state does not
	// read the lists, so what is judged and presented is the same.
	void SetMeshesSkipped(bool skipped) { m_meshesSkipped = skipped; }

	// The frame-capture counter the scripts' ExecutePixCapture sets: how many frames a capture tool should record.
	// No capture tool runs on this platform; the counter is kept for one that would.
	void SetCaptureCount(int32_t count) { m_captureCount = count; }
	int32_t GetCaptureCount() const { return m_captureCount; }

	// The render frame counter, one more per main-loop pass.
	void IncrementFrameCount() { ++m_frameCount; }
	uint32_t GetFrameCount() const { return m_frameCount; }
	// Measured at every BeginFrame with the services' clock (a clock going back gives 0).
	uint32_t GetLastFrameMicroseconds() const override { return m_lastFrameMicroseconds; }

	// The rendering flags (any thread).
	void SetRenderingEnabled(bool enabled);
	bool IsRenderingEnabled();
	// Set while a thread other than the owner needs the device.
	void SetYield(bool yield);
	// Asks the next build to have the material library reloaded at the end
	// of the next drawn frame (with the submitted lists forgotten).
	void RequestEffectLibraryReload();
	// Set by the end of every drawn frame.
	bool IsFrameDone();

	// Set and cleared by the loading screen.
	void SetLoadingScreenUp(bool up) { m_loadingScreenUp = up; }
	bool IsLoadingScreenUp() const { return m_loadingScreenUp; }

	EState GetState();
	bool AreListsDrawn() const { return m_listsDrawn; }
	const SFrameSwitches& GetSwitches() const { return m_switches; }
	// The end-of-frame flag the last drawn frame wrote.
	bool GetEndOfFrameFlag() const { return m_endOfFrameFlag; }
	std::thread::id GetOwnerThread() const { return m_owner; }

private:
	void SetState(EState state);

	SFrameServices m_services;
	std::thread::id m_owner;
	SFrameSwitches m_switches;
	uint32_t m_frameCount = 0;
	uint64_t m_lastFrameBegin = 0;
	bool m_frameBegun = false;
	uint32_t m_lastFrameMicroseconds = 0;
	bool m_listsDrawn = false;
	bool m_loadingScreenUp = false;
	bool m_presentRequested = false;
	bool m_endOfFrameFlag = false;
	// The last build tiled its 2D list with the clear-before-tiles switch on: the draw of that copy clears the
	// target to black first, so the tile shows the 2D list alone.
	bool m_clearBefore2D = false;
	// The effect passes' bounds matrix was set from the world-bounds box.
	bool m_extentsSet = false;
	// The screenshot request of the build, the submitted one and the one
	// of the frame being drawn.
	SScreenShotRequest m_shotBuild;
	SScreenShotRequest m_shotSubmitted;
	SScreenShotRequest m_shotDrawing;
	SScreenShotRequest m_shotPresenting;
	bool m_drawSkipped = false;
	bool m_meshesSkipped = false;
	int32_t m_captureCount = 0;

	std::mutex m_lock;
	EState m_state = EState::NotStarted;
	bool m_renderingEnabled = false;
	bool m_yield = false;
	bool m_frameDone = false;
	bool m_reloadRequested = false;
	// Asked of the next EndFrame by a build that saw a reload request.
	bool m_reloadAtEnd = false;
	bool m_clearAtEnd = false;
};

} // namespace Vyn
