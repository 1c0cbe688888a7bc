// The window and the device, the engine-globals copies and the lost-device
// recovery.

#include "app/device.h"
#include "core/log.h"
#include "core/log_once.h"
#include "render/core/gamma.h"
#include "render/core/light_volume_table.h"
#include "render/weather/weather_rain.h"
#include "render/weather/weather_renderer.h"

namespace Sys
{

void CEngineGlobalsExchange::Reset(const EngineGlobals& block)
{
	std::lock_guard<std::mutex> hold(m_lock);
	m_live = block;
	m_build = block;
	m_handOver = block;
	m_ready = false;
}

void CEngineGlobalsExchange::HandOver()
{
	std::lock_guard<std::mutex> hold(m_lock);
	m_handOver = m_build;
	m_ready = true;
}

bool CEngineGlobalsExchange::TakeHandOver()
{
	std::lock_guard<std::mutex> hold(m_lock);
	if (!m_ready)
		return false;
	m_ready = false;
	m_live = m_handOver;
	m_live.last = 0;
	return true;
}

void CEngineGlobalsExchange::BeginBuild()
{
	std::lock_guard<std::mutex> hold(m_lock);
	m_build = m_live;
	m_build.last = 0;
}

void CEngineGlobalsExchange::LiveFromBuild()
{
	std::lock_guard<std::mutex> hold(m_lock);
	m_live = m_build;
}

void CEngineGlobalsExchange::BuildFromLiveAndHandOver()
{
	std::lock_guard<std::mutex> hold(m_lock);
	m_build = m_live;
	m_handOver = m_build;
	m_ready = true;
}

bool CEngineGlobalsExchange::IsReady()
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_ready;
}

EngineGlobals CEngineGlobalsExchange::GetHandOver()
{
	std::lock_guard<std::mutex> hold(m_lock);
	return m_handOver;
}

void CEngineGlobalsExchange::SetFrameResetTargets(Vyn::CWeatherRain* weatherRenderer,
                                                  Vyn::CLightVolumeTable* lightVolumes)
{
	std::lock_guard<std::mutex> hold(m_lock);
	for (EngineGlobals* block : {&m_live, &m_build, &m_handOver})
	{
		block->weatherRenderer = weatherRenderer;
		block->lightVolumes = lightVolumes;
	}
}

void ResetEngineGlobalsForFrame(EngineGlobals& block)
{
	if (block.weatherRenderer != nullptr)
		block.weatherRenderer->BeginFrame();
	if (block.lightVolumes != nullptr)
		block.lightVolumes->Reset(Vyn::CLightVolumeTable::kDrawGroup);
	block.renderPass = 1;
}

CPlatform::CPlatform(const App::Services& services, const Host::ICounter& counter, GraphicsOptions& options)
    : m_services(services), m_counter(counter), m_options(options)
{
	m_mark = m_counter.Now();
}

// The window procedure's owner goes before the window, and the back buffer
// before its device.
CPlatform::~CPlatform()
{
	m_window.reset();
	m_weatherRenderer.reset();
	ReleaseBackBuffer();
	m_device.reset();
	m_hostWindow.reset();
}

void CPlatform::FailDevice(App::IConfigStore& config, std::string& error, const std::string& reason)
{
	// The stored size may be what the display cannot do: the next start
	// uses the default size.
	config.SetNumber(kKeyVideoWidth, m_options.defaultWidth);
	config.SetNumber(kKeyVideoHeight, m_options.defaultHeight);
	ReleaseBackBuffer();
	m_device.reset();
	m_window.reset();
	m_hostWindow.reset();
	error = reason + " (the video size is set back to " + std::to_string(m_options.defaultWidth) + " x " +
	        std::to_string(m_options.defaultHeight) + " for the next start)";
}

void CPlatform::ReleaseBackBuffer()
{
	if (m_device != nullptr && m_backBuffer)
		m_device->Release(m_backBuffer);
	m_backBuffer = {};
}

bool CPlatform::InitializeDevice(const DeviceSetup& setup, std::string& error)
{
	if (setup.video == nullptr || setup.config == nullptr)
	{
		error = "no video system or configuration store to make the device with";
		return false;
	}
	if (m_device != nullptr)
	{
		error = "the device exists already";
		return false;
	}
	Host::IVideoSystem& video = *setup.video;
	App::IConfigStore& config = *setup.config;

	m_adapter = ReadAdapter(video);
	ChooseDefaultGraphicsOptions(m_adapter, m_options, m_flags);
	ReadGraphicsOptions(config, m_adapter, m_options, m_flags);
	const MultiSample multiSample = ReadMultiSample(config);
	const auto width = static_cast<uint32_t>(m_options.currentWidth);
	const auto height = static_cast<uint32_t>(m_options.currentHeight);
	const bool fullScreen = m_options.currentFullScreen != 0;
	m_screenWidth = static_cast<float>(width);
	m_screenHeight = static_cast<float>(height);

	Host::WindowDesc desc;
	desc.title = setup.title.c_str();
	desc.width = width;
	desc.height = height;
	desc.fullScreen = fullScreen;
	desc.fullScreenRefreshRate = fullScreen ? 60 : 0;
	desc.multiSampleType = multiSample.type;
	m_hostWindow = video.OpenWindow(desc);
	if (m_hostWindow == nullptr)
	{
		FailDevice(config, error, std::string("the game window cannot be opened: ") + video.GetLastError());
		return false;
	}

	Host::PresentParameters parameters;
	parameters.backBufferWidth = width;
	parameters.backBufferHeight = height;
	parameters.backBufferFormat = Host::kFormatX8R8G8B8;
	parameters.backBufferCount = 1;
	parameters.multiSampleType = multiSample.type;
	parameters.multiSampleQuality = multiSample.quality;
	parameters.swapEffect = Host::kSwapEffectDiscard;
	parameters.window = m_hostWindow.get();
	parameters.windowed = !fullScreen;
	parameters.enableAutoDepthStencil = false;
	parameters.fullScreenRefreshRate = fullScreen ? 60 : 0;
	parameters.presentationInterval = Host::kPresentIntervalOne;
	m_device = video.CreateDevice(parameters, m_deviceMessages);
	if (m_device == nullptr)
	{
		FailDevice(config, error, std::string("the graphics device cannot be created: ") + video.GetLastError());
		return false;
	}
	m_backBuffer = m_device->GetBackBuffer();

	EngineGlobals block;
	block.window = m_hostWindow.get();
	block.video = &video;
	block.presentParameters = parameters;
	block.depthFormat = m_flags.depthFormat;
	block.reducedQuality = m_flags.reducedQuality ? 1 : 0;
	block.shaderModel2 = m_flags.shaderModel2 ? 1 : 0;
	block.device = m_device.get();
	block.backBuffer = m_backBuffer;
	m_exchange.Reset(block);

	m_hostWindow->SetRawEventSink(setup.rawEventSink);
	m_hostWindow->Show();
	m_hostWindow->Focus();
	const float screen[4] = {static_cast<float>(width), static_cast<float>(height), 2.0f / static_cast<float>(width),
	                         2.0f / static_cast<float>(height)};
	m_device->SetVertexShaderConstantF(kScreenConstant, screen);
	// The render core's own constants of the device's creation (the resolution pair, the start-end range, the
	// uniform scale) are set where the effect passes that keep them are made with the render core.
	m_layout = ComputeLayout2D(width, height);
	m_window = std::make_unique<App::CWindow>(*m_hostWindow, setup.defaultWindowProc, m_services);
	return true;
}

bool CPlatform::InitializeEngine(const DeviceSetup& setup, std::string& error)
{
	if (!InitializeDevice(setup, error))
		return false;
	// The GPU particles: the rain's weather renderer over the device, with its drop state, buffers and noise; its
	// materials are found at its first draw, once the material scenes are loaded. A device that refuses its objects
	// leaves the rain undrawn (said once by the renderer).
	m_weatherRenderer = std::make_unique<Vyn::CWeatherRenderer>(*m_device);
	m_weatherRenderer->CreateDeviceObjects();
	// The set-up's gamma is the ramp's own reference: the device shows every frame as drawn until a script moves a
	// channel.
	VynXenon::SetGamma(*m_device, VynXenon::kSetUpGamma[0], VynXenon::kSetUpGamma[1], VynXenon::kSetUpGamma[2]);
	// The resident font is the font registry's, made from the game data once the file layer is there
	// (entry_steps_fonts.cpp).
	m_materialLibrary =
	    ChooseMaterialLibrary(GetMaterialLibraryScriptChoice(), m_flags.depthFormat, m_flags.reducedQuality);
	// The particle vertex declaration is the particle renderer's, made with its vertex buffer; the primitives' buffers
	// are the prim renderer's, made with the render core; the shader-override exclusions are the engine's, made with
	// it (entry_steps_engine.cpp).
	return true;
}

App::IFrameDevice::Status CPlatform::TestDevice()
{
	if (m_device == nullptr)
		return Status::Ok;
	return m_device->TestCooperativeLevel() == Host::DeviceResult::Ok ? Status::Ok : Status::Lost;
}

void CPlatform::RecoverLostDevice()
{
	if (m_device == nullptr)
		return;
	if (m_device->TestCooperativeLevel() != Host::DeviceResult::NotReset)
	{
		m_services.clock->Sleep(kLostSleepMs);
		return;
	}

	IFrameRenderer& renderer = Renderer();
	EngineGlobals& live = m_exchange.Live();
	renderer.ReleaseDeviceObjects();
	if (m_weatherRenderer != nullptr)
		m_weatherRenderer->ReleaseDeviceObjects();
	ReleaseBackBuffer();
	live.backBuffer = {};
	renderer.ReleaseSurfaces();

	const Host::PresentParameters parameters = live.presentParameters;
	if (m_device->Reset(parameters) != Host::DeviceResult::Ok)
	{
		// Lost again, or the reset was refused: everything stays released
		// and the next pass tries again.
		m_services.clock->Sleep(kLostSleepMs);
		return;
	}
	m_exchange.LiveFromBuild();
	m_backBuffer = m_device->GetBackBuffer();
	live.backBuffer = m_backBuffer;
	renderer.RestoreSurfaces();
	m_exchange.BuildFromLiveAndHandOver();
	renderer.RecreateDeviceObjects();
	if (m_weatherRenderer != nullptr)
		m_weatherRenderer->CreateDeviceObjects();
	m_skipDraw = true;
}

bool CPlatform::TakeSkipDraw()
{
	const bool skip = m_skipDraw;
	m_skipDraw = false;
	return skip;
}

App::IFrameDevice::Status CPlatform::Present()
{
	if (m_device == nullptr)
		return Status::Ok;
	const Host::DeviceResult result = m_device->Present();
	if (result == Host::DeviceResult::Ok)
		Renderer().FramePresented();
	return result == Host::DeviceResult::Lost ? Status::Lost : Status::Ok;
}

bool CPlatform::PumpMessages() { return m_window != nullptr && m_window->PumpMessages(); }

void CPlatform::IncrementFrameCount()
{
	std::lock_guard<std::mutex> hold(m_frameLock);
	++m_frameCount;
}

uint32_t CPlatform::GetFrameCount()
{
	std::lock_guard<std::mutex> hold(m_frameLock);
	return m_frameCount;
}

} // namespace Sys
