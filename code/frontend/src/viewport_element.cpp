/*
 * Ties a sprite element to a viewport. The first SetProps takes the viewport named in the props or
 * creates one under the element's own id, then registers an override that pairs the sprite's
 * texture with it. Whether the element created the viewport decides what the destructor has to
 * undo.
 */
#include <cstdint>
#include <memory>

#include "core/crc.h"
#include "frontend/element_kinds.h"
#include "gel/scripting/values/struct.h"
#include "render/core/camera.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"
#include "render/core/viewport_script_functions.h"

namespace Front
{
namespace ViewportElementDetail
{
namespace
{

constexpr uint32_t kClearCamera = Crc::NameChecksum("ClearCamera");
// The fog a viewport made by an element starts with: start, end, colour, then off.
constexpr float kFogStart = 50.0f;
constexpr float kFogEnd = 75.0f;
constexpr uint8_t kFogColour[4] = {128, 128, 188, 128};

} // namespace
} // namespace ViewportElementDetail

CViewportElement::CViewportElement(IElementOwner& owner, Vyn::CSprites& sprites, ISpriteSources& sources,
                                   const SViewportElementServices& viewports)
    : CSpriteElement(owner, sprites, sources), m_viewports(viewports)
{
	SetType(kViewportElementType);
}

CViewportElement::~CViewportElement()
{
	// Without a first SetProps there is no override or viewport to undo.
	if (m_isSetUp == 0)
		return;
	m_viewports.overrides.Remove(m_viewportId);
	if (m_ownsViewport != 0)
	{
		// The camera goes to the viewport, whose destruction deletes it and forgets it: a destroyed viewport stays
		// listed for a few more frames and must not point at a camera deleted with the element.
		Vyn::CViewport* viewport = m_viewports.viewports.FindViewport(m_viewportId);
		// The viewport may hold another camera or none by now, for instance after ClearCamera;
		// m_camera is then simply deleted with the element.
		if (viewport != nullptr && viewport->GetCamera() == m_camera.get())
			viewport->SetOwnedCamera(std::move(m_camera));
		m_viewports.viewports.DestroyViewport(m_viewportId);
	}
}

bool CViewportElement::SetProps(Script::CStruct* props)
{
	// Sprite props go first because SetUpViewport registers the texture the sprite has at that
	// moment.
	ApplySpriteProps(props);
	// Later calls change sprite props only; the viewport id, priority, style and camera settings
	// are read once.
	if (m_isSetUp == 0)
		SetUpViewport(props);
	return true;
}

void CViewportElement::SetUpViewport(Script::CStruct* props)
{
	using namespace ViewportElementDetail;
	// Set before the viewport exists, so a failed CreateViewport is not tried again by the next
	// SetProps.
	m_isSetUp = 1;
	Vyn::CViewportManager& viewports = m_viewports.viewports;
	// A copy, so the props applied below do not alter the camera currently in use.
	if (const Gfx::Camera* current = viewports.GetCurrentCamera())
		m_camera = std::make_unique<Gfx::Camera>(*current);
	else
		m_camera = viewports.MakeCamera();
	m_camera->InitFromStructure(props);

	uint32_t named = 0;
	if (Vyn::ReadViewportId(props, kViewportKey, named))
	{
		// A named viewport belongs to someone else: it gets neither this camera nor the fog
		// settings, and the destructor does not destroy it.
		m_ownsViewport = 0;
		m_viewportId = named;
	}
	else
	{
		m_ownsViewport = 1;
		m_viewportId = GetId();
		int32_t priority = kDefaultViewportPriority;
		uint32_t style = m_viewports.defaultStyle;
		if (props != nullptr)
		{
			props->GetInteger(kViewportPriorityKey, &priority);
			props->GetChecksum(kStyleKey, &style);
		}
		if (Vyn::CViewport* viewport = viewports.CreateViewport(m_viewportId, style, priority, props))
		{
			viewport->DeletePendingCamera();
			// Passes a bare pointer; m_camera keeps ownership until the destructor hands it over.
			viewport->SetCamera(m_camera.get());
			viewport->SetFogStart(kFogStart);
			viewport->SetFogEnd(kFogEnd);
			viewport->SetFogColour(kFogColour);
			viewport->SetFogEnabled(false);
		}
	}
	m_viewports.overrides.Add(m_viewportId, 0, GetTexture(), m_viewportId);
}

bool CViewportElement::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	if (name == ViewportElementDetail::kClearCamera)
		return ClearCamera();
	return CSpriteElement::CallMemberFunction(name, params, script);
}

bool CViewportElement::ClearCamera()
{
	if (Vyn::CViewport* viewport = m_viewports.viewports.FindViewport(GetId()))
	{
		viewport->DeletePendingCamera();
		// Only the viewport's pointer is cleared; the camera object stays alive in m_camera.
		viewport->SetCamera(nullptr);
	}
	return true;
}

} // namespace Front
