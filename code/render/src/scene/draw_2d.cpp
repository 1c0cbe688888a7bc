// The 2D draw list: the sorted list of items and its per-frame copy.
#include "render/scene/draw_2d.h"

#include <new>

#include "render/core/node_list.h"

namespace VynXenon
{

SDraw2D::SDraw2D(CDraw2DList& owner, float newPriority, bool hide) : list(owner), priority(newPriority)
{
	if (!hide)
		list.Insert(*this);
}

SDraw2D::SDraw2D(const SDraw2D& source, CDraw2DList& owner)
    : list(owner), transparent(source.transparent), hidden(source.hidden), priority(source.priority),
      depth(source.depth), blend(source.blend), material(source.material), drawCallback(source.drawCallback),
      window(source.window)
{
}

SDraw2D::~SDraw2D() { list.Remove(*this); }

void SDraw2D::SetPriority(float newPriority)
{
	if (newPriority == priority)
		return;
	priority = newPriority;
	if (!hidden)
		list.Reprioritise(*this);
}

void SDraw2D::SetHidden(bool hide)
{
	if (hide == (hidden != 0))
		return;
	if (hide)
		list.Remove(*this);
	else
		list.Insert(*this);
	hidden = hide ? 1 : 0;
}

sSprite::sSprite(CDraw2DList& owner, float newPriority) : SDraw2D(owner, newPriority, true) {}

sSprite::sSprite(const sSprite& source, CDraw2DList& owner)
    : SDraw2D(source, owner), texture(source.texture), x(source.x), y(source.y), width(source.width),
      height(source.height), scaleX(source.scaleX), scaleY(source.scaleY), shearX(source.shearX), shearY(source.shearY),
      hotSpotX(source.hotSpotX), hotSpotY(source.hotSpotY),
      rotation(source.rotation), colour{source.colour[0], source.colour[1], source.colour[2], source.colour[3]},
      flipV(source.flipV), flipU(source.flipU), maskSource(source.maskSource), masked(source.masked),
      drawMode(source.drawMode)
{
}

sSprite::~sSprite()
{
	if (list.m_maskSprite == this)
		list.m_maskSprite = nullptr;
}

void sSprite::SetMaskMode(int mode)
{
	switch (mode)
	{
	case -1:
		maskSource = 0;
		masked = 0;
		break;
	case 0:
		maskSource = 1;
		masked = 0;
		break;
	case 1:
		maskSource = 0;
		masked = 1;
		break;
	default:
		break;
	}
}

SDraw2D* sSprite::Clone() const
{
	void* memory = list.Alloc2DItem(sizeof(sSprite), alignof(sSprite));
	return memory == nullptr ? nullptr : new (memory) sSprite(*this, list);
}

CDraw2DList::CDraw2DList(const SDraw2DServices& services)
    : m_core(services.core), m_values(services.values), m_builtins(services.builtins), m_nodeLists(services.nodeLists)
{
}

CDraw2DList::~CDraw2DList()
{
	// Items outliving the list would unlink from a list that is gone: they are left unlisted.
	for (SDraw2D* item = m_head; item != nullptr;)
	{
		SDraw2D* following = item->next;
		item->next = nullptr;
		item->hidden = 1;
		item = following;
	}
}

void CDraw2DList::Insert(SDraw2D& item)
{
	SDraw2D** link = &m_head;
	while (*link != nullptr && (*link)->priority < item.priority)
		link = &(*link)->next;
	item.next = *link;
	*link = &item;
	item.hidden = 0;
	++m_count;
}

void CDraw2DList::Remove(SDraw2D& item)
{
	for (SDraw2D** link = &m_head; *link != nullptr; link = &(*link)->next)
	{
		if (*link == &item)
		{
			*link = item.next;
			item.next = nullptr;
			item.hidden = 1;
			--m_count;
			return;
		}
	}
}

void* CDraw2DList::Alloc2DItem(uint32_t bytes, uint32_t alignment)
{
	// The 2D buffer packs whatever it is asked for (text clones carry their strings), so a clone is placed at the
	// next aligned address of a block with room for the padding.
	auto* memory = static_cast<uint8_t*>(m_nodeLists.Alloc2D(bytes + alignment - 1));
	if (memory == nullptr)
		return nullptr;
	const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
	return memory + ((alignment - address % alignment) % alignment);
}

void CDraw2DList::BuildFrame(float zoom, float offsetX, float offsetY)
{
	SDraw2D* items = m_head;
	SDraw2D* copy = nullptr;
	SDraw2D** copyLink = &copy;
	for (SDraw2D* item = items; item != nullptr; item = item->next)
	{
		if (item->hidden != 0 || item->transparent != 0)
		{
			item->Discard();
			continue;
		}
		SDraw2D* clone = item->Clone();
		if (clone == nullptr)
		{
			++m_building.refusedClones;
			continue;
		}
		*copyLink = clone;
		copyLink = &clone->next;
	}
	*copyLink = nullptr;
	m_submitted = {copy, zoom, offsetX, offsetY};
	m_stats.refusedClones = m_building.refusedClones;
	m_building.refusedClones = 0;
}

void CDraw2DList::DrawFrame() {}

void sSprite::BeginDraw() {}
void sSprite::Draw() {}
void sSprite::EndDraw() {}

void CDraw2DList::Reprioritise(SDraw2D& item)
{
	Remove(item);
	Insert(item);
}

} // namespace VynXenon
