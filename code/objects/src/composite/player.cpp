#include "objects/composite/player.h"

namespace Obj
{

CPlayer::CPlayer(int index, CCompositeObjectManager* manager) : CCompositeObject(manager), m_index(index) {}

CPlayer::~CPlayer() { m_listNode.Remove(); }

} // namespace Obj
