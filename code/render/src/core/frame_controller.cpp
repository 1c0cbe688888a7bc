// The frame controller: its state and flags and the draw half of a frame.
#include "render/core/frame_controller.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "host/graphics_device.h"
#include "render/core/render_core.h"

namespace Vyn
{

CFrameController::CFrameController(const SFrameServices& services) : m_services(services) {}

void CFrameController::Init()
{
	m_owner = std::this_thread::get_id();
	SetState(EState::NotStarted);
}

void CFrameController::SetReady()
{
	std::lock_guard<std::mutex> lock(m_lock);
	if (m_state == EState::NotStarted)
		m_state = EState::Ready;
}

void CFrameController::SetDrawing() { SetState(EState::Drawing); }

void CFrameController::SetState(EState state)
{
	std::lock_guard<std::mutex> lock(m_lock);
	m_state = state;
}

CFrameController::EState CFrameController::GetState()
{
	std::lock_guard<std::mutex> lock(m_lock);
	return m_state;
}

void CFrameController::PlatformStart()
{
	m_services.globals.RunScript(m_services.core.GetCaps().wideScreen ? kWideScreenScript : kNarrowScreenScript);
	SetReady();
	SetRenderingEnabled(true);
	m_loadingScreenUp = true;
	m_services.loadingScreen.Show(kLoadingScreenName, kLoadingScreenFlags);
}

void CFrameController::SetRenderingEnabled(bool enabled)
{
	std::lock_guard<std::mutex> lock(m_lock);
	m_renderingEnabled = enabled;
}

bool CFrameController::IsRenderingEnabled()
{
	std::lock_guard<std::mutex> lock(m_lock);
	return m_renderingEnabled;
}

void CFrameController::SetYield(bool yield)
{
	std::lock_guard<std::mutex> lock(m_lock);
	m_yield = yield;
}

void CFrameController::RequestEffectLibraryReload()
{
	std::lock_guard<std::mutex> lock(m_lock);
	m_reloadRequested = true;
}

bool CFrameController::IsFrameDone()
{
	std::lock_guard<std::mutex> lock(m_lock);
	return m_frameDone;
}

bool CFrameController::TakePresentRequest()
{
	const bool requested = m_presentRequested;
	m_presentRequested = false;
	return requested;
}

void CFrameController::BeginFrame()
{
	if (m_services.clock != nullptr)
	{
		const uint64_t now = m_services.clock->NowMicroseconds();
		if (m_frameBegun)
		{
			const uint64_t length = now >= m_lastFrameBegin ? now - m_lastFrameBegin : 0;
			m_lastFrameMicroseconds = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
		}
		m_lastFrameBegin = now;
		m_frameBegun = true;
	}
	m_services.platform.TakeRenderGlobals();
	TakeScreenShot();

	bool yield = false;
	{
		std::lock_guard<std::mutex> lock(m_lock);
		if (!m_renderingEnabled)
		{
			m_listsDrawn = false;
			if (m_state == EState::Drawing)
				m_state = EState::Ready;
			return;
		}
		m_state = EState::Drawing;
		yield = m_yield;
	}
	if (!yield)
		m_services.platform.IncrementFrameCount();

	// The lists come with the snapshot of the build that submitted them:
	// when a build ran between the take above and this one, its snapshot is
	// taken too.
	m_listsDrawn = m_services.nodeLists.TakeSubmitted();
	if (m_listsDrawn)
		m_services.platform.TakeRenderGlobals();

	CRenderCore& core = m_services.core;
	if (m_loadingScreenUp)
	{
		// A clear that names a depth or stencil buffer the device lacks is
		// refused whole, target included: depth is cleared only when the
		// main depth exists, and stencil only when its format has one (DF24
		// and DF16 depth textures have none).
		const SDeviceCaps& caps = core.GetCaps();
		uint32_t flags = Host::kClearTarget;
		if (core.GetTargets().mainDepth.surface)
		{
			flags |= Host::kClearZBuffer;
			if (caps.sm20Path || caps.depthTextureFormat == Host::kFormatD24S8)
				flags |= Host::kClearStencil;
		}
		core.GetDevice().Clear(flags, 0x00000000u, 1.0f, 0);
	}
	core.UnbindTextures();
	m_services.textures.RefreshAtFrameBegin();
	core.SetRenderState(Host::kRsFillMode, Host::kFillSolid);
	if (m_listsDrawn && !m_loadingScreenUp)
		core.GetDevice().BeginScene();
}

void CFrameController::RenderFrame()
{
	if (!IsRenderingEnabled())
		return;
	SetState(EState::Drawing);
	CRenderCore& core = m_services.core;
	const bool draw = m_listsDrawn && !m_drawSkipped;
	if (draw)
	{
		SetWorldBoundsConstants();
		// The frame's time vector and the render settings reach the device
		// before any list is drawn.
		m_services.frameConstants.SetFrameConstants();
		m_services.nodeLists.Render();
	}
	if (m_services.list2D != nullptr)
	{
		if (draw)
		{
			if (m_clearBefore2D)
				core.GetDevice().Clear(Host::kClearTarget, 0x00000000u, 1.0f, 0);
			m_services.list2D->Draw2D();
		}
		else
		{
			m_services.list2D->Drop2D();
		}
	}
	m_clearBefore2D = false;
	if (m_loadingScreenUp)
		m_services.loadingScreen.Repaint();

	// Whatever the passes left, the next frame starts from clamped samplers
	// and the usual depth test.
	for (uint32_t sampler = 0; sampler < kShadowedSamplerCount; ++sampler)
	{
		core.SetSamplerState(sampler, Host::kSampAddressU, Host::kAddressClamp);
		core.SetSamplerState(sampler, Host::kSampAddressV, Host::kAddressClamp);
	}
	core.SetRenderState(Host::kRsZWriteEnable, 1);
	core.SetRenderState(Host::kRsZFunc, Host::kCmpLessEqual);
}

void CFrameController::EndFrame()
{
	if (!IsRenderingEnabled())
		return;
	SetState(EState::Drawing);
	CRenderCore& core = m_services.core;
	Host::IGraphicsDevice& device = core.GetDevice();
	// The scene began in BeginFrame exactly under this condition.
	if (m_listsDrawn && !m_loadingScreenUp)
		device.EndScene();
	// The screenshot of this frame waits for its present: the image read
	// back then is this frame's. It is lowered as it is handed on, so it is
	// written once.
	m_presentRequested = m_listsDrawn || m_loadingScreenUp;
	if (m_presentRequested && m_shotDrawing.raised)
	{
		m_shotPresenting = m_shotDrawing;
		m_shotDrawing.raised = false;
	}
	m_endOfFrameFlag = m_switches.endOfFrameFlag;

	device.SetStreamSource(0, {}, 0, 0);
	device.SetStreamSource(1, {}, 0, 0);
	device.SetIndices({});

	bool reload = false;
	{
		std::lock_guard<std::mutex> lock(m_lock);
		if (m_yield)
			return;
		reload = m_reloadAtEnd;
		m_reloadAtEnd = false;
	}
	core.UnbindTextures();
	core.SetVertexShader({});
	core.SetPixelShader({});
	if (reload)
	{
		const SDeviceCaps& caps = core.GetCaps();
		m_services.effects.Load(MaterialLibraryFileName(m_services.globals.GetString(kMaterialLibraryGlobal),
		                                                caps.depthTextureFormat, caps.sm20Path));
	}
	bool clear = false;
	{
		std::lock_guard<std::mutex> lock(m_lock);
		m_frameDone = true;
		clear = m_clearAtEnd;
		m_clearAtEnd = false;
	}
	m_services.platform.IncrementFrameCount();
	if (clear)
		m_services.nodeLists.ClearSubmitted();
	core.UnbindTextures();
}

bool CFrameController::RequestScreenShot(std::string_view name, uint8_t mode, Host::TextureHandle texture)
{
	if (name.size() >= SScreenShotRequest::kNameCapacity)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "screenshot \"%.*s...\" refused: the name is longer than %zu characters", 32, name.data(),
		          SScreenShotRequest::kNameCapacity - 1);
		return false;
	}
	std::memcpy(m_shotBuild.name, name.data(), name.size());
	m_shotBuild.name[name.size()] = '\0';
	m_shotBuild.mode = mode;
	m_shotBuild.texture = texture;
	m_shotBuild.raised = true;
	return true;
}

void CFrameController::FramePresented()
{
	if (!m_shotPresenting.raised)
		return;
	m_shotPresenting.raised = false;
	m_services.capture.Capture(m_shotPresenting);
}

void CFrameController::SubmitScreenShot()
{
	if (!m_shotBuild.raised)
		return;
	m_shotSubmitted = m_shotBuild;
	m_shotBuild.raised = false;
}

void CFrameController::TakeScreenShot()
{
	if (!m_shotSubmitted.raised)
		return;
	m_shotDrawing = m_shotSubmitted;
	m_shotSubmitted.raised = false;
}

} // namespace Vyn
