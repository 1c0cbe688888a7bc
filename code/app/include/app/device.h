// The PC side of the graphics engine: the window and the graphics device made
// from the user's video settings, the engine-globals block that the build half
// of a frame writes and the draw half reads, the two frame halves the main
// loop calls with their timings, and the recovery of a lost device.
//
// Sys::CPlatform is the shell's frame device (App::IFrameDevice). The render
// core's side of a frame (the frame controller, the world build, the node
// lists and the device-dependent objects) comes through Sys::IFrameRenderer;
// until the render core provides one, a stand-in clears each frame to black
// and asks for its present.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/device_messages.h"
#include "app/device_settings.h"
#include "app/shell_services.h"
#include "app/window.h"
#include "core/singleton.h"
#include "host/sys.h"
#include "host/video.h"
#include "render/core/engine_globals.h"

namespace Vyn
{
class CLightVolumeTable;
class CWeatherRain;
class CWeatherRenderer;
} // namespace Vyn

namespace Sys
{

// The fields of the engine-globals block that the shell and the device use,
// and the render core's render globals (copied with the block, so the three
// copies below are also the render globals' build, hand-over and draw
// copies).
struct EngineGlobals
{
	Host::IVideoWindow* window = nullptr;
	Host::IVideoSystem* video = nullptr;
	Host::PresentParameters presentParameters;
	uint32_t depthFormat = Host::kFormatD24S8;
	int reducedQuality = 0;
	int shaderModel2 = 0;
	Host::IGraphicsDevice* device = nullptr;
	Host::SurfaceHandle backBuffer; // the platform's reference to the back buffer
	uint32_t frameCounter = 0;
	int renderPass = 0;
	// What the per-frame reset reaches: the weather renderer (the rain) and the light-volume table, none until the
	// render part and the engine stand (and none in the stand-in's frames).
	Vyn::CWeatherRain* weatherRenderer = nullptr;
	Vyn::CLightVolumeTable* lightVolumes = nullptr;
	Vyn::EngineGlobals render;
	uint32_t last = 0; // cleared after every copy into a block
};

// The three copies of the block: the live one that the draw half and the
// device use, the build copy that the build half writes, and the hand-over
// copy with its ready flag. Every copy is made whole under one lock, because
// the draw half may run on a render thread.
class CEngineGlobalsExchange
{
public:
	EngineGlobals& Live() { return m_live; }
	EngineGlobals& Build() { return m_build; }

	// All three copies := block; nothing is ready.
	void Reset(const EngineGlobals& block);
	// End of the build half: hand-over := build copy, ready.
	void HandOver();
	// Start of the draw half: when ready, live := hand-over (its last field
	// cleared) and no longer ready; true when that happened.
	bool TakeHandOver();
	// Start of building a frame: build copy := live, its last field cleared.
	void BeginBuild();
	// The lost-device recovery's copies: live := build copy, and build copy
	// := live followed by the hand-over.
	void LiveFromBuild();
	void BuildFromLiveAndHandOver();

	bool IsReady();
	EngineGlobals GetHandOver();
	// The weather renderer and the light-volume table of all three copies (null: none).
	void SetFrameResetTargets(Vyn::CWeatherRain* weatherRenderer, Vyn::CLightVolumeTable* lightVolumes);

private:
	std::mutex m_lock;
	EngineGlobals m_live;
	EngineGlobals m_build;
	EngineGlobals m_handOver;
	bool m_ready = false;
};

// The per-frame render reset of a block, at the start of each draw half: the
// block's weather renderer (when it has one) starts a new frame of updates, so
// that the first update of the next build moves its counts again; the
// light-volume table's draw group, which the last build copied its beams
// from, is emptied until the next build copies the edit group over it; the
// block's render-pass counter becomes 1.
//
// Neither is reset whole: the rain's drops and counts and the edit group's
// slots belong to the running game (the components keep their slots for their
// lives), and clearing them every frame would stop the rain from ever falling
// and hand out the slots of the lamps that hold them. Their whole resets are
// the device reset's and the scene clean-up's.
void ResetEngineGlobalsForFrame(EngineGlobals& block);

// The engine's idle callback: one step of idle work, false when there was
// none.
using IdleCallback = bool (*)();

// Calls the callback until it reports no more work or the budget (in
// microseconds) has run out; the budget left (at least 0) is written back.
void RunIdleCallback(IdleCallback callback, int64_t* budgetUs, const Host::ICounter& counter);
void RunIdleCallback(IdleCallback callback, int64_t* budgetUs);

// The render core's side of the frame halves and of a device reset.
class IFrameRenderer
{
public:
	virtual ~IFrameRenderer() = default;
	// The frame controller's draw of the previous frame; the begin takes the
	// hand-over copy into the live block.
	virtual void BeginFrame() = 0;
	virtual void RenderFrame() = 0;
	virtual void EndFrame() = 0;
	// The movie player's per-frame pump, after the scene has ended.
	virtual void UpdateMovies() = 0;
	// Whether a frame is to be presented this pass; the reading clears it.
	virtual bool PresentRequested() = 0;
	// The frame asked for is presented (after a present that succeeded): a renderer that reads the shown image
	// back does it here. Nothing by default.
	virtual void FramePresented() {}
	// The build half's steps: the render-world build (which starts by taking
	// the live block into the build copy), the scene update, and the
	// node-list submission after the hand-over.
	virtual void BuildWorld() = 0;
	virtual void UpdateScene() = 0;
	virtual void SubmitNodeLists() = 0;
	// Around a reset: the device-dependent objects and render-target sets
	// released, the surfaces and textures released; after the reset the
	// surfaces, textures and render states made again, then the render-target
	// sets and other objects. A failed reset is followed by another round of
	// releases before the next reset.
	virtual void ReleaseDeviceObjects() = 0;
	virtual void ReleaseSurfaces() = 0;
	virtual void RestoreSurfaces() = 0;
	virtual void RecreateDeviceObjects() = 0;
};

class CPlatform;

// The frame renderer until the render core has one: the draw takes the
// hand-over and clears the back buffer to black, each drawn frame asks for a
// present, and the build takes the live block into the build copy. There are
// no device-dependent objects to release or re-create.
class CStandInFrameRenderer final : public IFrameRenderer
{
public:
	explicit CStandInFrameRenderer(CPlatform& platform) : m_platform(platform) {}
	void BeginFrame() override;
	void RenderFrame() override;
	void EndFrame() override;
	void UpdateMovies() override;
	bool PresentRequested() override;
	void BuildWorld() override;
	void UpdateScene() override;
	void SubmitNodeLists() override;
	void ReleaseDeviceObjects() override {}
	void ReleaseSurfaces() override {}
	void RestoreSurfaces() override {}
	void RecreateDeviceObjects() override {}

private:
	CPlatform& m_platform;
	bool m_presentRequested = false;
};

// What the window and device are made with.
struct DeviceSetup
{
	Host::IVideoSystem* video = nullptr;
	App::IConfigStore* config = nullptr;
	std::string title;
	App::DefaultWindowProc defaultWindowProc = nullptr;
	// Sees the window's raw events (the SDL2 input backend); null: none.
	Host::IRawEventSink* rawEventSink = nullptr;
};

class CPlatform final : public App::IFrameDevice, public Spt::Singleton<CPlatform>
{
public:
	// The vertex-shader constant that holds (width, height, 2 / width,
	// 2 / height).
	static constexpr uint32_t kScreenConstant = 154;
	static constexpr uint32_t kLostSleepMs = 200;
	static constexpr int64_t kIdleBudgetUs = 3000;
	static constexpr int kFrameRateRing = 60;
	// The window class name of the game window.
	static constexpr const char* kWindowClass = "TalvoZub";

	// The services are read at every call; they, the counter and the options
	// outlive the platform.
	CPlatform(const App::Services& services, const Host::ICounter& counter, GraphicsOptions& options);
	~CPlatform() override;
	CPlatform(const CPlatform&) = delete;
	CPlatform& operator=(const CPlatform&) = delete;

	// The window and the device: the defaults from the adapter, the user's
	// settings, the window, the present parameters, the device, its back
	// buffer and screen constant, the 2D layout. False with the reason when
	// no window or device can be made; the stored video size is then set back
	// to the default size, so the next start can succeed.
	bool InitializeDevice(const DeviceSetup& setup, std::string& error);
	// The engine-globals initialisation: the window and device, then the
	// weather renderer (the rain's GPU particles) made over the device with its
	// device objects, and the choice of the material library. The render
	// core's targets, render globals and device defaults are made over the
	// device, and the chosen material library loaded, by the entry
	// (entry_steps_render.cpp).
	bool InitializeEngine(const DeviceSetup& setup, std::string& error);

	// App::IFrameDevice.
	Status TestDevice() override;
	void RecoverLostDevice() override;
	bool TakeSkipDraw() override;
	// Draw half.
	void BeginFrame() override;
	// Build half.
	void EndFrame() override;
	bool PresentRequested() override;
	// The device's present only; the main loop runs the present hook.
	Status Present() override;
	bool PumpMessages() override;

	// Null: the stand-in.
	void SetFrameRenderer(IFrameRenderer* renderer);
	void SetIdleCallback(IdleCallback callback) { m_idleCallback = callback; }
	IdleCallback GetIdleCallback() const { return m_idleCallback; }

	// The frame count the render thread increments and the node-list
	// submission copies.
	void IncrementFrameCount();
	uint32_t GetFrameCount();

	CEngineGlobalsExchange& GetExchange() { return m_exchange; }
	Host::IGraphicsDevice* GetDevice() { return m_device.get(); }
	// The rain's GPU side, made by InitializeEngine; null before it (or when it failed).
	Vyn::CWeatherRenderer* GetWeatherRenderer() { return m_weatherRenderer.get(); }
	App::CWindow* GetWindow() { return m_window.get(); }
	const AdapterInfo& GetAdapter() const { return m_adapter; }
	const VideoFlags& GetVideoFlags() const { return m_flags; }
	const GraphicsOptions& GetOptions() const { return m_options; }
	const Layout2D& GetLayout2D() const { return m_layout; }
	float GetScreenWidth() const { return m_screenWidth; }
	float GetScreenHeight() const { return m_screenHeight; }
	const std::string& GetMaterialLibrary() const { return m_materialLibrary; }

	// Timings in 1/60 s: the draw half, the tasks between the halves, the
	// build half; frames per second over the last 60 draw halves.
	float GetDrawTime() const { return m_drawTime; }
	float GetTaskTime() const { return m_taskTime; }
	float GetBuildTime() const { return m_buildTime; }
	float GetFramesPerSecond() const { return m_framesPerSecond; }

	// The heap allocations the main thread made in the last build half and in the update half before it (the
	// tasks between the draw half and the build half; Mem::ThreadAllocationCount).
	uint64_t GetBuildAllocations() const { return m_buildAllocations; }
	uint64_t GetUpdateAllocations() const { return m_updateAllocations; }
	// Adds up the build halves' allocations, and the update halves' before them, over `count` frames from the
	// `first` (counted from 1 since the platform was made) and logs the two sums once the last of them has run: the
	// allocation test's measure of a steady frame. A count of 0 counts nothing. When they are not 0, the stack of the
	// first allocation counted is logged after them, one line a frame with the file and the call's address in it.
	void CountBuildAllocations(uint64_t first, uint64_t count);

private:
	IFrameRenderer& Renderer();
	float SinceMark(uint64_t now) const;
	void FailDevice(App::IConfigStore& config, std::string& error, const std::string& reason);
	void ReleaseBackBuffer();
	void LogAllocationTrace();

	const App::Services& m_services;
	const Host::ICounter& m_counter;
	GraphicsOptions& m_options;

	AdapterInfo m_adapter;
	VideoFlags m_flags;
	Layout2D m_layout;
	float m_screenWidth = 1280.0f;
	float m_screenHeight = 720.0f;
	std::string m_materialLibrary;

	std::unique_ptr<Host::IVideoWindow> m_hostWindow;
	std::unique_ptr<App::CWindow> m_window;
	CDeviceMessageLog m_deviceMessages; // outlives the device
	std::unique_ptr<Host::IGraphicsDevice> m_device;
	// Made over the device and released before it; its default-pool objects go around a device reset.
	std::unique_ptr<Vyn::CWeatherRenderer> m_weatherRenderer;
	Host::SurfaceHandle m_backBuffer;
	CEngineGlobalsExchange m_exchange;

	CStandInFrameRenderer m_standIn{*this};
	IFrameRenderer* m_renderer = nullptr;
	IdleCallback m_idleCallback = nullptr;
	bool m_skipDraw = false;

	std::mutex m_frameLock;
	uint32_t m_frameCount = 0;

	uint64_t m_mark = 0;
	bool m_haveBegin = false;
	uint64_t m_lastBegin = 0;
	double m_intervals[kFrameRateRing] = {};
	int m_intervalCount = 0;
	int m_intervalNext = 0;
	float m_drawTime = 0.0f;
	float m_taskTime = 0.0f;
	float m_buildTime = 0.0f;
	float m_framesPerSecond = 0.0f;
	uint64_t m_buildAllocations = 0;
	uint64_t m_buildHalves = 0;
	uint64_t m_countFirst = 0;
	uint64_t m_countLast = 0; // 0: nothing counted
	uint64_t m_countedAllocations = 0;
	// The main thread's allocation count when the last draw half ended (0: no draw half yet), and what the update
	// half after it allocated.
	uint64_t m_updateStart = 0;
	uint64_t m_updateAllocations = 0;
	uint64_t m_countedUpdateAllocations = 0;
	// The counted frame and half that made the first counted allocation (0: none yet), whose stack the main thread's
	// allocation trace holds (Mem::AllocationTrace).
	uint64_t m_tracedFrame = 0;
	const char* m_tracedHalf = "";
};

} // namespace Sys
