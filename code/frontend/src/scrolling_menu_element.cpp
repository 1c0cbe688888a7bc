/*
 * Shows a window onto a longer vertical or horizontal menu by moving that menu and hiding the
 * items that do not fit whole. The inner menu is a child found by type, and it is searched for
 * again when the remembered one is gone. A focus event on one of its items records that item as
 * the one to keep visible, and each Draw then scrolls a step towards it through ScrollUpdate.
 * Scroll properties and lock events mark the layout dirty; ScrollUpdate places the menu and clears
 * the mark.
 */
#include "frontend/scrolling_menu_element.h"

#include <cmath>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_event.h"
#include "objects/model/base_manager.h"
#include "objects/model/object_tracker.h"
#include "objects/model/ref_counted.h"

namespace Front
{
namespace ScrollingMenuElementDetail
{
namespace
{

bool IsSkipped(const CScreenElement& item)
{
	return item.HasTagFlag(CScreenElement::kTagNotFocusable) ||
	       (item.GetFlags() & CScreenElement::kFlagBlockEvents) != 0;
}

} // namespace
} // namespace ScrollingMenuElementDetail

namespace ScrollDetail = ScrollingMenuElementDetail;

CBaseScrollingMenu::CBaseScrollingMenu(IElementOwner& owner, IElementPriorities& priorities, Obj::CTracker& tracker,
                                       bool vertical)
    : CScreenElement(owner), Obj::CEventListener(kTargetedEvents), m_priorities(priorities),
      m_vertical(vertical ? 1 : 0)
{
	SetType(kVScrollingMenuType);
	Register(&tracker, nullptr);
}

// ---- Properties

bool CBaseScrollingMenu::SetProps(Script::CStruct* props)
{
	using Crc::literals::operator""_crc;
	if (props != nullptr)
	{
		int32_t value = 0;
		if (props->GetInteger("scroll_speed"_crc, &value))
			m_scrollSpeed = static_cast<float>(value);
		props->GetInteger("num_items_to_show"_crc, &m_numItemsToShow);
		if (props->ContainsFlag(kScrollToStartFlag))
		{
			m_scrollOffset = 0.0f;
			m_dirty = 1;
		}
		else if (props->ContainsFlag(kScrollToEndFlag))
		{
			// Without an inner menu there is nothing to measure the end by.
			CBaseMenu* menu = InnerMenu();
			const int count = menu != nullptr ? menu->GetChildCount() : 0;
			if (count > 0)
			{
				// Lines the end of the last item up with the end of the window: start 450, length
				// 50 and a window of 200 give an offset of 300.
				const SExtent last = ItemExtent(*menu, *menu->GetChild(count - 1), count - 1);
				m_scrollOffset = last.start + last.length - m_windowLength;
				m_dirty = 1;
			}
		}
		else if (props->ContainsFlag("reset_window"_crc))
			m_dirty = 1;
	}
	return CScreenElement::SetProps(props);
}

// ---- The inner menu

void CBaseScrollingMenu::FindInnerMenu()
{
	const uint32_t type = m_vertical != 0 ? kVMenuType : kHMenuType;
	CBaseMenu* menu = nullptr;
	// The search does not stop at the first match, so the last child that fits is taken.
	for (CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
		if (child->GetType() == type)
			if (auto* candidate = dynamic_cast<CBaseMenu*>(child))
				menu = candidate;
	m_innerMenu.Assign(menu);
	float spacing = 0.0f;
	if (menu != nullptr && menu->GetRegularSpacing(&spacing) && m_numItemsToShow >= 0)
	{
		m_windowLength = static_cast<float>(m_numItemsToShow) * spacing;
		m_itemSpacing = spacing;
		return;
	}
	// A count of items given before the menu came stays for when it comes.
	if (menu != nullptr)
		m_numItemsToShow = -1;
	// A negative spacing marks a menu measured item by item; ItemExtent and ScrollUpdate test for
	// it.
	m_itemSpacing = -1.0f;
	m_windowLength = m_vertical != 0 ? GetHeight() : GetWidth();
}

// A remembered menu counts only while it is still a child of this element; one moved elsewhere is
// treated as none, which makes InnerMenu search again.
CBaseMenu* CBaseScrollingMenu::GetInnerMenu() const
{
	auto* menu = m_innerMenu.GetAs<CBaseMenu>();
	return menu != nullptr && menu->GetParent() == this ? menu : nullptr;
}

CBaseMenu* CBaseScrollingMenu::InnerMenu()
{
	if (CBaseMenu* menu = GetInnerMenu())
		return menu;
	FindInnerMenu();
	return GetInnerMenu();
}

CBaseScrollingMenu::SExtent CBaseScrollingMenu::ItemExtent(const CBaseMenu& menu, const CScreenElement& item,
                                                           int index) const
{
	if (m_itemSpacing >= 0.0f)
		return {static_cast<float>(index) * m_itemSpacing, m_itemSpacing};
	const float menuScale = Along(menu.Current().scale);
	const float dims = m_vertical != 0 ? item.GetHeight() : item.GetWidth();
	const float length = dims * menuScale * Along(item.Current().scale);
	// The justification picks the point of the item that its position refers to. At position 100,
	// length 40 and a menu scale of 1, a value of -1 starts the item at 100, 0 at 80 and 1 at 60.
	const float start = Along(item.GetPos()) * menuScale - (Along(item.GetJust()) + 1.0f) / 2.0f * length;
	return {start, length};
}

// ---- Scrolling

void CBaseScrollingMenu::ScrollUpdate()
{
	CBaseMenu* menu = InnerMenu();
	if (menu == nullptr)
		return;
	// Items measured by their places are measured once the menu has placed them.
	if (m_itemSpacing < 0.0f && menu->IsLayoutPending())
		return;
	int index = 0;
	CScreenElement* target = nullptr;
	if (m_keepVisibleId != 0)
	{
		index = menu->GetChildIndex(m_keepVisibleId);
		target = menu->GetChild(index);
	}
	// The item to keep visible may have left the menu since it was focused; the first item then
	// stands in for it.
	if (target == nullptr)
	{
		index = 0;
		target = menu->GetFirstChild();
	}
	if (target == nullptr)
		return;

	// Room kept before and after the target, so that it sits near the middle. With 5 shown of 10
	// at a spacing of 20, lead is 40 from index 2 on and trail is 40 up to index 7.
	float lead = 0.0f;
	float trail = 0.0f;
	if (m_itemSpacing >= 0.0f)
	{
		const int shown = m_numItemsToShow;
		const int count = menu->GetChildCount();
		if (index >= shown / 2)
			lead = static_cast<float>((shown - 1) / 2) * m_itemSpacing;
		if (index < count - shown / 2)
			trail = static_cast<float>(shown / 2) * m_itemSpacing;
	}

	menu->SetJust(-1.0f, -1.0f);
	const SPair menuPos = menu->GetPos();
	const SExtent extent = ItemExtent(*menu, *target, index);
	const CScreenElement* first = menu->GetFirstChild();
	// When the second item is the target and the first cannot take focus, the window opens one
	// item length further so that the first is seen too.
	const float skip = index == 1 && first != nullptr && ScrollDetail::IsSkipped(*first) ? extent.length : 0.0f;

	if (m_scrollOffset + lead > extent.start - skip)
	{
		// The item is before the window.
		m_scrollOffset -= m_scrollSpeed;
		if (extent.start > m_scrollOffset - skip)
			m_scrollOffset = extent.start - lead - skip;
		m_dirty = 1;
	}
	else if (extent.start + extent.length > m_windowLength + m_scrollOffset - trail)
	{
		// The item is past the window.
		m_scrollOffset += m_scrollSpeed;
		if (m_scrollOffset + m_windowLength > extent.start + extent.length)
		{
			// With a window of 100, length 20, start 80, trail 40 and no gap between items, the
			// offset becomes 80 - 20 * 4 + 40 = 40, and the next pass finds the item in place.
			const float pitch = menu->GetSpacingBetween() + extent.length;
			// Items of no length have no pitch to count the window in: the item ends the window.
			if (pitch > 0.0f)
				m_scrollOffset = extent.start - pitch * (std::trunc(m_windowLength / pitch) - 1.0f) + trail;
			else
				m_scrollOffset = extent.start + extent.length - m_windowLength + trail;
		}
		m_dirty = 1;
	}

	if (m_dirty == 0)
		return;
	if (m_vertical != 0)
		menu->SetPos(menuPos.x, -m_scrollOffset, true);
	else
		menu->SetPos(-m_scrollOffset, menuPos.y, true);
	int itemIndex = 0;
	for (CScreenElement* item = menu->GetFirstChild(); item != nullptr; item = item->GetNextSibling(), ++itemIndex)
	{
		const SExtent place = ItemExtent(*menu, *item, itemIndex);
		// An item must lie wholly inside: one cut by an edge is hidden, not clipped.
		const bool inside =
		    place.start >= m_scrollOffset && m_scrollOffset + m_windowLength >= place.start + place.length;
		item->SetAlpha(inside ? 1.0f : 0.0f, true);
	}
	m_dirty = 0;
}

void CBaseScrollingMenu::Draw() { ScrollUpdate(); }

// ---- Events

bool CBaseScrollingMenu::Launch(uint32_t type, uint32_t target, Script::CStruct* data)
{
	Obj::ITracker* tracker = GetManager() != nullptr ? GetManager()->Tracker() : nullptr;
	if (tracker == nullptr)
		return true;
	// A handler may delete this menu while the event runs. The guard then reads null and the
	// caller gets false, after which it must not touch a member.
	const Obj::CObjectPtr guard(this);
	tracker->LaunchEvent(type, target, Obj::kSystemId, data, false, -1.0f, false);
	return guard.Get() != nullptr;
}

bool CBaseScrollingMenu::PassEvent(const Script::SScriptEvent& event)
{
	if (RefusesPadEvent(*this, m_priorities, event.type))
		return true;
	if (!CScreenElement::PassEvent(event))
		return false;
	switch (event.type)
	{
	case kLockEvent:
		FindInnerMenu();
		m_dirty = 1;
		ScrollUpdate();
		event.flags |= Script::kEventHandledFlag;
		return true;
	case kFocusEvent:
	{
		CBaseMenu* menu = InnerMenu();
		event.flags |= Script::kEventHandledFlag;
		if (m_hasFocus != 0)
			return true;
		// Set before the launch because this menu may be gone when Launch returns; a focus event
		// that arrives meanwhile also stops at the test above.
		m_hasFocus = 1;
		return menu == nullptr || Launch(kFocusEvent, menu->GetId(), event.data);
	}
	case kUnfocusEvent:
	{
		if (m_hasFocus == 0)
			return true;
		FindInnerMenu();
		m_hasFocus = 0;
		event.flags |= Script::kEventHandledFlag;
		const CBaseMenu* menu = GetInnerMenu();
		return menu == nullptr || Launch(kUnfocusEvent, menu->GetId(), nullptr);
	}
	default:
		return true;
	}
}

void CBaseScrollingMenu::OnEvent(Obj::CEvent& event)
{
	// A scrolling menu already taken out of its manager waits for its deletion: it hears nothing.
	if (GetManager() == nullptr)
		return;
	if (RefusesPadEvent(*this, m_priorities, event.type))
		return;
	if (event.type == kLockEvent)
	{
		const CBaseMenu* menu = GetInnerMenu();
		if (menu == nullptr || event.GetTarget() != menu->GetId())
			return;
		m_dirty = 1;
		ScrollUpdate();
		event.MarkReceived(true);
		return;
	}
	if (event.type != kFocusEvent)
		return;
	const CBaseMenu* menu = InnerMenu();
	// Only a focus event aimed at an item of the inner menu counts; GetChildIndex is negative for
	// other targets.
	if (menu == nullptr || menu->GetChildIndex(event.GetTarget()) < 0)
		return;
	// The scrolling itself waits for the next ScrollUpdate.
	m_keepVisibleId = event.GetTarget();
	m_dirty = 1;
	event.MarkReceived(true);
}

} // namespace Front
