// The player object: the composite object that stands for one local player.
//
// The guitar module makes one per player and keeps them in its player list through each player's list node;
// components and scripts treat a player as any composite object. The index given at construction names the
// player and its viewport.
//
// Main thread only.
#pragma once

#include "core/list.h"
#include "objects/composite/composite_object.h"

namespace Gfx
{
class Camera;
}

namespace Obj
{

class CPlayer : public CCompositeObject
{
public:
	explicit CPlayer(int index, CCompositeObjectManager* manager = nullptr);
	// Leaves the player list (the node is left self-linked) before the object goes.
	~CPlayer() override;

	int GetIndex() const { return m_index; }
	// The camera of the viewport whose id is the player's index (the viewports of the manager's cameras); null when
	// that viewport has none, there is no such viewport or the player has no manager.
	Gfx::Camera* GetCamera() const;
	// The node through which the player list walks its players; unlinked until a list takes it.
	Lst::Node<CPlayer>& GetListNode() { return m_listNode; }

private:
	int m_index;
	Lst::Node<CPlayer> m_listNode{this};
};

} // namespace Obj
