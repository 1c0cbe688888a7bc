// Vyn::CViewport: the base viewport, its camera and the answers of a viewport
// without targets.
#include "render/core/viewport.h"

namespace Vyn
{

// Keeps a rectangle, a texture rectangle, flags and a camera pointer, and gives neutral answers to
// the target, fog and visibility calls. The occlusion, refraction and secondary-target calls go
// through GetTargets and turn its null into an empty result. Camera ownership is held in a flag
// beside the raw pointer: SetOwnedCamera sets it, SetCamera stores a camera without it, and
// DeletePendingCamera, which the destructor also runs, deletes the camera when OwnsCamera says so.
CViewport::CViewport(const SViewportRect& rect, Gfx::Camera* camera)
    : m_rect(rect), m_textureRect(rect), m_camera(camera)
{
}

CViewport::~CViewport() { DeletePendingCamera(); }

void CViewport::ApplyFlags(uint32_t) {}

void CViewport::CreateTargets(uint32_t, uint32_t, uint32_t, uint32_t, CViewport*, const STargetRect*) {}

void CViewport::ReleaseTargets() {}

uint32_t CViewport::GetTargetFlags() const { return 0; }

float CViewport::TransformToScreen(const Mth::Vector&, SScreenPoint&, bool) { return -1.0f; }

Host::TextureHandle CViewport::GetColourTexture() const { return {}; }

const CRenderTargetSet* CViewport::GetTargets() const { return nullptr; }

IOcclusionObject* CViewport::GetOcclusionObject() const
{
	const CRenderTargetSet* targets = GetTargets();
	return targets != nullptr ? targets->GetCompanion() : nullptr;
}

// The targets are the viewport's own: the copies change them through the viewport.
Host::TextureHandle CViewport::CopyRefraction()
{
	auto* targets = const_cast<CRenderTargetSet*>(GetTargets());
	return targets != nullptr ? targets->CopyColourForRefraction() : Host::TextureHandle{};
}

bool CViewport::BindSecondaryTargets()
{
	auto* targets = const_cast<CRenderTargetSet*>(GetTargets());
	return targets != nullptr && targets->BindSecondaryTargets();
}

void CViewport::GetListRect(float rect[4]) const
{
	rect[0] = m_rect.x;
	rect[1] = m_rect.y;
	rect[2] = m_rect.w;
	rect[3] = m_rect.h;
}

bool CViewport::IsSphereVisible(const Mth::Vector&, float) const { return true; }

void CViewport::SetFogEnabled(bool) {}

void CViewport::SetFogColour(const uint8_t*) {}

void CViewport::SetFogStart(float) {}

void CViewport::SetFogEnd(float) {}

void CViewport::SetCamera(Gfx::Camera* camera)
{
	// Setting the same camera again must stop here, or an owned camera would be deleted and its
	// dangling pointer stored. Its ownership stays as it was.
	if (camera == m_camera)
		return;
	DeletePendingCamera();
	m_camera = camera;
}

void CViewport::SetOwnedCamera(std::unique_ptr<Gfx::Camera> camera)
{
	// The viewport may already show this camera; it then just gains ownership, and deleting first
	// would free the object being handed over.
	if (camera.get() != m_camera)
		DeletePendingCamera();
	m_camera = camera.release();
	if (m_camera != nullptr)
		AddFlags(kViewportOwnsCamera);
}

void CViewport::DeletePendingCamera()
{
	if (!OwnsCamera())
		return;
	delete m_camera;
	m_camera = nullptr;
	ClearFlags(kViewportOwnsCamera);
}

SViewportView CViewport::MakeView() const
{
	SViewportView view;
	if (m_camera != nullptr)
		view.camera = m_camera->GetView();
	view.aspectRatio = GetAspectRatio();
	view.flags = m_flags;
	return view;
}

} // namespace Vyn
