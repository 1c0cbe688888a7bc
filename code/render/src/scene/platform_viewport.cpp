// Vyn::CXenonViewport: targets, fog, the begin and end of a viewport's
// drawing, the screen projection and the sphere test.
#include "render/scene/platform_viewport.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log_once.h"
#include "render/core/render_values.h"
#include "render/core/transforms.h"
#include "render/core/viewport_lists.h"
#include "render/platform/shadow_map_pass.h"

namespace Vyn
{

namespace PlatformViewportDetail
{
namespace
{

// Flags as the drawing reads them.
constexpr uint32_t kShadowViewport = 0x40;
constexpr uint32_t kShadowSampler14 = 0x100;
constexpr uint32_t kShadowSampler15 = 0x200;
constexpr uint32_t kPrepassOrChild = 0x800 | 0x1000;
constexpr uint32_t kExtraTargetFlags = kTargetExtraTexture | kTargetCompanion;

constexpr float kSquareAspectTolerance = 0.001f;
constexpr float kSmallW = 1e-6f;

void BindShadowSampler(CRenderCore& core, uint32_t sampler, Host::TextureHandle texture)
{
	core.SetSamplerState(sampler, Host::kSampAddressU, Host::kAddressBorder);
	core.SetSamplerState(sampler, Host::kSampAddressV, Host::kAddressBorder);
	core.SetSamplerState(sampler, Host::kSampMinFilter, Host::kFilterLinear);
	core.SetSamplerState(sampler, Host::kSampMagFilter, Host::kFilterLinear);
	core.SetSamplerState(sampler, Host::kSampMipFilter, Host::kFilterNone);
	core.SetTexture(sampler, texture);
}

} // namespace
} // namespace PlatformViewportDetail

CXenonViewport::CXenonViewport(const SPlatformViewportServices& services, const SViewportRect& rect,
                               Gfx::Camera* camera)
    : CViewport(rect, camera), m_services(services)
{
}

CXenonViewport::~CXenonViewport() = default;

void CXenonViewport::ApplyFlags(uint32_t flags)
{
	if (m_targets != nullptr && (flags & PlatformViewportDetail::kExtraTargetFlags) != 0)
		m_targets->CreateExtraTargets(flags & PlatformViewportDetail::kExtraTargetFlags);
}

void CXenonViewport::CreateTargets(uint32_t width, uint32_t height, uint32_t format, uint32_t flags, CViewport* share,
                                   const STargetRect* rect)
{
	CRenderCore& core = m_services.core;
	// The set made before goes as a released one: the frame being drawn may still use it.
	if (m_targets != nullptr && m_services.release != nullptr)
		m_services.release->Release(std::move(m_targets));
	m_targets = std::make_unique<CRenderTargetSet>(
	    SRenderTargetServices{core.GetDevice(), core.GetTargets(), core.GetCaps(), m_services.companions});
	m_services.targetSets.Register(*m_targets);
	CRenderTargetSet* source = nullptr;
	if (share != nullptr && share != this)
		source = const_cast<CRenderTargetSet*>(share->GetTargets());
	m_targets->Create(width, height, format, flags, source, rect);
}

void CXenonViewport::ReleaseTargets()
{
	m_screenFx.Clear(nullptr);
	if (m_targets != nullptr && m_services.release != nullptr)
		m_services.release->Release(std::move(m_targets));
	m_targets.reset();
}

uint32_t CXenonViewport::GetTargetFlags() const { return m_targets != nullptr ? m_targets->GetFlags() : 0; }

Host::TextureHandle CXenonViewport::GetColourTexture() const
{
	return m_targets != nullptr ? m_targets->GetTexture(kBufferColor) : Host::TextureHandle{};
}

void CXenonViewport::SetFogColour(const uint8_t rgba[4]) { std::copy(rgba, rgba + 4, m_fogColour); }

void CXenonViewport::BeginRender()
{
	using namespace PlatformViewportDetail;
	CRenderCore& core = m_services.core;
	if (m_targets != nullptr)
		m_targets->Bind();

	const SViewportRect& rect = GetRect();
	const uint32_t flags = GetFlags();
	const float screenAspect = m_services.viewports.GetScreenAspect();
	float aspect = std::fabs(screenAspect - 1.0f) <= kSquareAspectTolerance ? screenAspect : rect.w / rect.h;
	// A shadow map is fitted to its parent's view, whose rectangle the frame gave it as its texture rectangle.
	const SViewportRect& parentRect = GetTextureRect();
	const bool shadowMap = (flags & kShadowViewport) != 0 && m_services.shadows != nullptr;
	if (shadowMap && parentRect.w > 0.0f && parentRect.h > 0.0f)
		aspect = parentRect.w / parentRect.h;
	Gfx::Camera* camera = m_renderCamera != nullptr ? m_renderCamera : GetCamera();
	if (camera != nullptr)
	{
		// A shadow map keeps the field of view its parent's camera had when the frame was built, as the build
		// fitted the map with.
		if (!shadowMap)
			camera->SetAspect(aspect);
		Mth::Matrix view;
		Mth::Matrix projection;
		ComputeCameraMatrices(view, projection, camera->GetView(), aspect);
		core.SetTransform(kTransformView, view);
		core.SetTransform(kTransformProjection, projection);
		if (shadowMap)
			m_services.shadows->BeginShadowMap(view, projection, (flags & kShadowSampler15) != 0 ? 1u : 0u,
			                                   ShadowMapSlot(*this));
	}
	core.SetRenderState(Host::kRsZEnable, 1);
	if ((flags & kShadowViewport) != 0)
	{
		core.SetRenderState(Host::kRsZWriteEnable, 1);
		core.SetRenderState(Host::kRsColorWriteEnable, 0);
	}
	else
	{
		core.SetRenderState(Host::kRsDepthBias, 0);
		core.SetRenderState(Host::kRsSlopeScaleDepthBias, 0);
		core.SetRenderState(Host::kRsColorWriteEnable, 15);
	}
	core.SetDrawViewport(rect.x, rect.y, rect.w, rect.h, 0.0f, 1.0f);

	if ((flags & kPrepassOrChild) == 0 && m_targets != nullptr)
	{
		uint32_t clear = 0;
		if (m_targets->GetSurface(kBufferColor) && (flags & kViewportNoColourClear) == 0)
			clear |= Host::kClearTarget;
		const Host::SurfaceHandle depth = m_targets->GetSurface(kBufferDepth);
		if (depth && (flags & kViewportNoDepthClear) == 0)
		{
			// Depth textures have no stencil, and the device refuses to clear
			// what is not there.
			clear |= Host::kClearZBuffer;
			if (core.GetDevice().GetSurfaceDesc(depth).format == Host::kFormatD24S8)
				clear |= Host::kClearStencil;
		}
		if (clear != 0)
			core.GetDevice().Clear(clear, 0, 1.0f, 0);
	}

	// A viewport with its own fog draws with it; the others with the world's
	// fog of the frame (off unless the scripts switched it on).
	EngineGlobals& draw = core.Draw();
	SFogConstants& fog = draw.fog;
	if (m_fogEnabled)
	{
		fog.on = 1u;
		fog.colour = {m_fogColour[0] / 255.0f, m_fogColour[1] / 255.0f, m_fogColour[2] / 255.0f,
		              std::clamp(m_fogColour[3] / 128.0f, 0.0f, 1.0f)};
		fog.terms = {-m_fogStart, -m_fogEnd, -1.0f / (m_fogEnd - m_fogStart), 0.0f};
	}
	else
	{
		fog = draw.worldFog;
	}
	// The scripts' wireframe mode shows the world's meshes as their edges; prepass, child and shadow-map viewports
	// stay solid, as their pictures feed other passes. EndRender makes the fill solid again for what follows.
	const bool wireframe = draw.wireframeMode != 0 && (flags & (kPrepassOrChild | kShadowViewport)) == 0;
	core.SetRenderState(Host::kRsFillMode, wireframe ? Host::kFillWireframe : Host::kFillSolid);
	if ((flags & kViewportHasChildren) != 0 && m_services.shadows != nullptr)
		m_services.shadows->BeginReceivers();
	if (m_targets != nullptr)
		m_targets->ClearState();
}

void CXenonViewport::BeginDraw(Gfx::Camera& frameCamera)
{
	// The copy lives in the frame's buffers: it is only borrowed for the
	// begin.
	Gfx::Camera* own = m_renderCamera;
	m_renderCamera = &frameCamera;
	BeginRender();
	m_renderCamera = own;
}

void CXenonViewport::BeginDepthPass()
{
	if (m_targets == nullptr)
		return;
	m_targets->Resolve(true, true);
	if (m_targets->GetSurface(kBufferColor))
		m_services.core.GetDevice().Clear(Host::kClearTarget, 0, 1.0f, 0);
}

void CXenonViewport::RebindTargets()
{
	if (m_targets != nullptr)
		m_targets->Bind();
}

void CXenonViewport::EndRender()
{
	using namespace PlatformViewportDetail;
	m_services.core.SetRenderState(Host::kRsFillMode, Host::kFillSolid);
	const uint32_t flags = GetFlags();
	// Prepass and child viewports have no screen effects to draw here.
	if ((flags & kPrepassOrChild) != 0)
		return;
	CRenderCore& core = m_services.core;
	core.SetRenderState(Host::kRsStencilEnable, 0);
	if ((flags & kViewportHasChildren) != 0 && m_services.shadows != nullptr)
		m_services.shadows->EndReceivers();
	if ((flags & kShadowViewport) != 0 && m_services.shadows != nullptr)
		m_services.shadows->EndShadowMap();
	if (m_targets == nullptr)
		return;
	if ((flags & kViewportPrepassDepth) == 0 || (flags & kShadowViewport) != 0)
		m_targets->Resolve(false, true);
	if ((flags & kShadowViewport) != 0)
	{
		const Host::TextureHandle depth = m_targets->GetTexture(kBufferDepthTexture);
		if ((flags & kShadowSampler14) != 0)
			BindShadowSampler(core, 14, depth);
		if ((flags & kShadowSampler15) != 0)
			BindShadowSampler(core, 15, depth);
		return;
	}
	// A back-buffer set's colour is copied only when its screen effects read it.
	if ((flags & kViewportPrepass) == 0 && (m_targets->GetFlags() & kTargetBackBuffer) == 0)
		m_targets->Resolve(true, false);
}

const SScreenFXRenderCopy* CXenonViewport::CopyFrameEffects(CNodeListManager& lists)
{
	if (m_services.screenFx == nullptr || m_screenFx.GetCount() == 0)
		return nullptr;
	m_screenFx.BlendAll(m_targets.get(), m_services.screenFx->NowMs());
	return m_screenFx.MakeRenderCopy(lists);
}

void CXenonViewport::DrawFrameEffects(const SScreenFXRenderCopy* effects)
{
	using namespace PlatformViewportDetail;
	if (GetRenderCount(effects) == 0 || (GetFlags() & (kPrepassOrChild | kShadowViewport)) != 0 ||
	    m_targets == nullptr || m_services.screenFx == nullptr)
		return;
	const Gfx::SScreenFxDraw* draw = m_services.screenFx->GetScreenFxDraw();
	// The set's colour target: the back buffer for a set over it, the viewport's own texture for the others.
	const Host::SurfaceHandle target = m_targets->GetSurface(kBufferColor);
	if (draw == nullptr || !target)
		return;
	if (effects->AnyNeedsDepth())
		m_targets->Resolve(false, true);
	if (!m_services.core.GetScreenEffectsOn())
		return;
	// A set sharing the engine's scene colour would have its effects sample the texture they draw into.
	if (target == m_services.core.GetTargets().mainColor.surface)
	{
		Core::LogOnce(Core::LogChannel::Zub, "screen effects over the scene colour", Core::LogLevel::Warning,
		              "screen effects: a viewport drawing into the engine's scene colour draws none");
		return;
	}
	// The depth texture is read, never written, while the effects draw.
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	device.SetRenderTarget(0, target);
	device.SetDepthStencilSurface({});
	effects->RenderAll(*m_targets, *draw);
	m_targets->Bind();
}

float CXenonViewport::TransformToScreen(const Mth::Vector& point, SScreenPoint& out, bool world)
{
	CRenderCore& core = m_services.core;
	const CViewportManager& viewports = m_services.viewports;
	if (Gfx::Camera* camera = viewports.GetViewportCamera(0))
	{
		const CViewport* first = viewports.GetActiveViewport(0);
		Mth::Matrix view;
		Mth::Matrix projection;
		ComputeCameraMatrices(view, projection, camera->GetView(), first != nullptr ? first->GetAspectRatio() : 1.0f);
		core.SetBuildTransform(kTransformView, view);
		core.SetBuildTransform(kTransformProjection, projection);
	}
	const EngineGlobals& globals = core.Build();
	const Mth::Vector position = world ? Mth::Vector(point.x, point.y, point.z, 1.0f) : point;
	// The eye-space depth the scale of 2D items follows.
	const float eyeDepth = world ? globals.view.Transform(position).z : point.z;
	Mth::Vector clip = globals.viewProjection.Transform(position);
	if (std::fabs(clip.w) > PlatformViewportDetail::kSmallW)
	{
		clip.x /= clip.w;
		clip.y /= clip.w;
		clip.z /= clip.w;
	}
	const float width = m_services.values.GetScreenWidth();
	const float height = m_services.values.GetScreenHeight();
	out.x = width * (clip.x + 1.0f) * 0.5f;
	out.y = height * (1.0f - clip.y) * 0.5f;
	out.depth = clip.z;
	if (!(clip.z > 0.0f && clip.z < 1.0f))
		return -1.0f;
	const S2DIn3DParams& params = viewports.Get2DIn3DParams();
	const float e = std::fabs(eyeDepth);
	const float scale = e <= PlatformViewportDetail::kSmallW ? params.maxScale : params.distanceScale / e;
	// The script sets both bounds: a minimum above the maximum gives the maximum.
	return std::min(std::max(scale, params.minScale), params.maxScale);
}

bool CXenonViewport::IsSphereVisible(const Mth::Vector& centre, float radius) const
{
	if (m_viewRecord == nullptr)
		return true;
	for (const Mth::Vector& plane : m_viewRecord->planes)
	{
		const float distance = plane.x * centre.x + plane.y * centre.y + plane.z * centre.z - plane.w;
		if (distance < -radius)
			return false;
	}
	return true;
}

std::unique_ptr<CViewport> CXenonViewportFactory::Create(const SViewportRect& rect)
{
	return std::make_unique<CXenonViewport>(m_services, rect);
}

CRenderTargetSet* CListDrawnViewport::GetTargets()
{
	const SViewportFrame* frame = m_lists != nullptr ? m_lists->GetDrawnFrame() : nullptr;
	auto* viewport = frame != nullptr ? dynamic_cast<CXenonViewport*>(frame->viewport) : nullptr;
	return viewport != nullptr ? viewport->GetTargetSet() : nullptr;
}

bool CListDrawnViewport::IsResolved()
{
	const SViewportFrame* frame = m_lists != nullptr ? m_lists->GetDrawnFrame() : nullptr;
	return frame != nullptr && (frame->flags & kViewportDepthPassMark) != 0;
}

void CListDrawnViewport::SetResolved()
{
	if (SViewportFrame* frame = m_lists != nullptr ? m_lists->GetDrawnFrame() : nullptr)
		frame->flags |= kViewportDepthPassMark;
}

} // namespace Vyn
