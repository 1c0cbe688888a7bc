/*
 * Ties a player to its index, which also numbers the viewport whose camera it uses, and unlinks
 * its list node on destruction.
 */
#include "objects/composite/player.h"

#include "objects/composite/composite_object_manager.h"
#include "render/core/viewport_manager.h"

namespace Obj
{

CPlayer::CPlayer(int index, CCompositeObjectManager* manager) : CCompositeObject(manager), m_index(index) {}

CPlayer::~CPlayer() { m_listNode.Remove(); }

Gfx::Camera* CPlayer::GetCamera() const
{
	const CCompositeObjectManager* manager = GetComponentManager();
	// Without a manager or a viewport manager there is no camera: null.
	Vyn::CViewportManager* viewports = manager != nullptr ? manager->Services().cameras.Viewports() : nullptr;
	return viewports != nullptr ? viewports->GetViewportCamera(static_cast<uint32_t>(m_index)) : nullptr;
}

} // namespace Obj
