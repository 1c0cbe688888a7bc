// Scrolling menus: a frame ("VScrollingMenu", Front::CVScrollingMenu, or "HScrollingMenu", Front::CHScrollingMenu)
// that shows a window onto a longer menu. It holds one menu of its axis (its last "VMenu" or "HMenu" child, the
// inner menu), passes focus to it, hears the focus move between that menu's items, slides the menu back along the
// axis so that the focused item stays inside the window, and shows (alpha 1) only the items wholly inside the window,
// hiding the others (alpha 0). Before any item has had focus the first item is held in view.
//
// The window is num_items_to_show items long when the inner menu uses a regular spacing, else the scrolling menu's
// own length along the axis. With a window counted in items, the focused item is kept away from the window's edges
// (half a window before it and after it, where the menu has items there). Each update moves the offset by at most
// scroll_speed (10000 by default: every scroll is a jump); flag 0xed889e1f goes back to the start, flag 0xc3a894f6 to
// the end, reset_window only repositions.
//
// Where items are measured by their laid-out positions (no regular spacing), the scrolling menu waits for the inner
// menu to lay its items out after they change before it measures them, so that a new or changed menu is neither
// shifted nor shown by its items' old places.
//
// Both kinds carry the type "VScrollingMenu". A scrolling menu is an event listener of the tracker from its making to
// its deletion. Main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"
#include "frontend/element_kinds.h"
#include "frontend/menu_element.h"
#include "frontend/screen_element.h"
#include "objects/model/event.h"

namespace Obj
{
class CTracker;
}

namespace Front
{

class CBaseScrollingMenu : public CScreenElement, public Obj::CEventListener
{
public:
	static constexpr uint32_t kScrollToStartFlag = 0xed889e1fu;
	static constexpr uint32_t kScrollToEndFlag = 0xc3a894f6u;
	static constexpr float kDefaultScrollSpeed = 10000.0f;

	CBaseScrollingMenu(IElementOwner& owner, IElementPriorities& priorities, Obj::CTracker& tracker, bool vertical);

	// scroll_speed, num_items_to_show and the window flags, then the element's keys.
	bool SetProps(Script::CStruct* props) override;
	// The priority refusal, the element's own handlers, then its lock event (find the inner menu and scroll at
	// once), `focus` (passed to the inner menu with the event's data) and `unfocus`. False when handling the event
	// destroyed the scrolling menu.
	bool PassEvent(const Script::SScriptEvent& event) override;
	// The scrolling update, every frame.
	void Draw() override;
	// As a listener: the inner menu's lock event scrolls at once; a `focus` to an item of the inner menu makes it
	// the item held in view.
	void OnEvent(Obj::CEvent& event) override;

	// Looks the inner menu up (the last child of the matching menu type) and measures the window.
	void FindInnerMenu();
	// Moves the offset toward the item held in view and, when it changed, repositions the inner menu and shows or
	// hides its items.
	void ScrollUpdate();

	CBaseMenu* GetInnerMenu() const;
	float GetScrollOffset() const { return m_scrollOffset; }
	float GetWindowLength() const { return m_windowLength; }
	uint32_t GetKeepVisibleId() const { return m_keepVisibleId; }
	bool HasFocus() const { return m_hasFocus != 0; }

private:
	struct SExtent
	{
		float start = 0.0f;
		float length = 0.0f;
	};

	// The inner menu, looked up again when it is missing (or no longer a child).
	CBaseMenu* InnerMenu();
	// Where the k-th item of the inner menu lies along the axis.
	SExtent ItemExtent(const CBaseMenu& menu, const CScreenElement& item, int index) const;
	float Along(SPair pair) const { return m_vertical != 0 ? pair.y : pair.x; }
	bool Launch(uint32_t type, uint32_t target, Script::CStruct* data);

	IElementPriorities& m_priorities;
	Obj::CObjectPtr m_innerMenu;
	uint32_t m_keepVisibleId = 0;
	uint8_t m_hasFocus = 0;
	uint8_t m_dirty = 0;
	float m_scrollOffset = 0.0f;
	float m_scrollSpeed = kDefaultScrollSpeed;
	int32_t m_numItemsToShow = -1;
	float m_windowLength = 0.0f;
	float m_itemSpacing = -1.0f;
	uint8_t m_vertical;
};

class CVScrollingMenu final : public CBaseScrollingMenu
{
public:
	CVScrollingMenu(IElementOwner& owner, IElementPriorities& priorities, Obj::CTracker& tracker)
	    : CBaseScrollingMenu(owner, priorities, tracker, true)
	{
	}
};

class CHScrollingMenu final : public CBaseScrollingMenu
{
public:
	CHScrollingMenu(IElementOwner& owner, IElementPriorities& priorities, Obj::CTracker& tracker)
	    : CBaseScrollingMenu(owner, priorities, tracker, false)
	{
	}
};

} // namespace Front
