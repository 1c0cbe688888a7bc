// Menus: a column ("VMenu", Front::CVMenu) or a row ("HMenu", Front::CHMenu) of screen elements that keeps one of
// its children selected, moves the selection with the pad and passes its focus on to the selected child. Its items
// are any elements attached to it; all the behaviour is in CBaseMenu, the two kinds only choose the axis.
//
// Selection: an item tagged tag_not_focusable, or one that blocks events itself, is stepped over. At the ends the
// selection wraps (allow_wrap, the default) or turns back (dont_allow_wrap: from the last item a further step down
// stays on it, which is then unfocused and focused again). When every item is stepped over the menu selects
// nothing. After every change the menu publishes the selection in its own tags tag_selected_id, tag_selected_index
// and the integer tag 0x8321dd71 (the grid column of the selection, from the item's tag_grid_x).
//
// Grids: a column of row menus. Moving up or down reads the column the old row had selected (its tag 0x8321dd71)
// and sends it as `grid_index` in the `focus` event to the new row, which selects its last item whose tag_grid_x is
// at most that column.
//
// Events: while the menu holds focus, pad_up/pad_down (column) or pad_left/pad_right (row) move the selection:
// `unfocus` to the old item, `focus` with {controller (and grid_index)} to the new one. `focus` to the menu (with
// optional grid_index or child_id) passes focus to the selection; `unfocus` takes it back. The menu lays its items
// out on its lock event, the one every element launches at its first update after its children changed: it finds
// the selection again (a destroyed selected item is replaced by the item that took its index, which gets `focus`
// when the menu holds it), then places the items along the axis by their size or at a regular spacing, justified by
// internal_just. A menu that has not yet laid out since its children changed says so (IsLayoutPending), for the
// scrolling menu that measures its items.
//
// With priority elements present, pad events reach a menu only in the top priority group, as for containers.
// The selected item is held by identifier and looked up each time it is used: a destroyed item is never touched.
//
// Main thread only. The events a menu launches are dispatched at once, so an item's handlers run inside the menu's
// own event handling and may destroy the menu: every launch checks that the menu is still there.
#pragma once

#include <cstdint>
#include <memory>

#include "core/crc.h"
#include "frontend/element_kinds.h"
#include "frontend/screen_element.h"

namespace Obj
{
class CTracker;
}

namespace Front
{

inline constexpr uint32_t kVMenuType = Crc::NameChecksum("VMenu");
inline constexpr uint32_t kHMenuType = Crc::NameChecksum("HMenu");
inline constexpr uint32_t kVScrollingMenuType = Crc::NameChecksum("VScrollingMenu");
inline constexpr uint32_t kHScrollingMenuType = Crc::NameChecksum("HScrollingMenu");

class CBaseMenu : public CScreenElement
{
public:
	static constexpr uint32_t kTagSelectedId = Crc::NameChecksum("tag_selected_id");
	static constexpr uint32_t kTagSelectedIndex = Crc::NameChecksum("tag_selected_index");
	// The grid column of the selection, kept on the menu (the scripts name it).
	static constexpr uint32_t kTagGridColumn = 0x8321dd71u;
	// An item's grid column.
	static constexpr uint32_t kTagGridX = Crc::NameChecksum("tag_grid_x");
	// Regular spacing is used when above this.
	static constexpr float kMinRegularSpacing = 0.0001f;

	CBaseMenu(IElementOwner& owner, IElementPriorities& priorities, bool vertical);

	// The menu keys (internal_just, regular_space_amount, padding_scale, spacing_between, the pad-handling and wrap
	// flags), then the element's.
	bool SetProps(Script::CStruct* props) override;
	// Menu_SelectedIndexIs, else the element's.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;
	// The priority refusal, the element's own handlers, then the lock, focus, unfocus and pad events (above). False
	// when handling the event destroyed the menu.
	bool PassEvent(const Script::SScriptEvent& event) override;

	// With an unnamed integer n: the selection is n; with `first`: 0; with `last`: the last child. False when
	// nothing is selected or no form is given.
	bool SelectedIndexIs(const Script::CStruct* params) const;
	// True when the menu uses a regular spacing (above kMinRegularSpacing), written to `spacing`.
	bool GetRegularSpacing(float* spacing) const;

	int GetSelectedIndex() const { return m_selectedIndex; }
	uint32_t GetSelectedId() const { return m_selectedId; }
	bool HasFocus() const { return m_hasFocus != 0; }
	int GetGridX() const { return m_gridX; }
	bool IsVertical() const { return m_vertical != 0; }
	float GetSpacingBetween() const { return m_spacingBetween; }
	// The children changed and the menu has not laid them out since.
	bool IsLayoutPending() const { return m_layoutPending; }

	// Moves the selection one step (+1 or -1) as the pad does: unfocus, select, focus. False when an item's
	// handlers destroyed the menu.
	bool MoveSelection(int step);
	// Measures the items, sizes the menu and places the items; then, holding focus with nothing selected, selects
	// and focuses the first focusable item. False when that focus destroyed the menu.
	bool Layout();

private:
	// Chooses a selection from `selectedIndex`, stepping by `step`; with `stayFirst` the first try does not move;
	// with `readGridX` the grid column follows the item. Gives up (nothing selected) after twice the item count.
	void Select(int step, bool stayFirst, bool readGridX);
	void PublishTags();
	// The selected child, or null when nothing is selected or it is no longer a child.
	CScreenElement* SelectedItem() const;
	void SelectItem(const CScreenElement& item, int index);
	bool OnLock(const Script::SScriptEvent& event);
	bool OnFocus(const Script::SScriptEvent& event);
	bool OnUnfocus(const Script::SScriptEvent& event);
	// Launches `type` from "system" to `target`; false when the menu did not survive it.
	bool Launch(uint32_t type, uint32_t target, Script::CStruct* data, bool ownsData);
	// Launches `focus` to the selection with {controller}.
	bool FocusSelection();

	IElementPriorities& m_priorities;
	int32_t m_selectedIndex = -1;
	uint32_t m_selectedId = 0;
	uint8_t m_hasFocus = 0;
	int32_t m_controller = 0;
	SPair m_internalJust{0.0f, 0.0f};
	float m_regularSpacing = 0.0f;
	float m_paddingScale = 1.0f;
	float m_spacingBetween = 0.0f;
	uint8_t m_padHandling = 1;
	uint8_t m_allowWrap = 1;
	int32_t m_gridX = -1;
	uint8_t m_vertical;
	bool m_layoutPending = true;
};

class CVMenu final : public CBaseMenu
{
public:
	CVMenu(IElementOwner& owner, IElementPriorities& priorities) : CBaseMenu(owner, priorities, true) {}
};

class CHMenu final : public CBaseMenu
{
public:
	CHMenu(IElementOwner& owner, IElementPriorities& priorities) : CBaseMenu(owner, priorities, false) {}
};

// A new menu or scrolling menu of `type` ("VMenu", "HMenu", "VScrollingMenu", "HScrollingMenu"); null for any other
// type. Scrolling menus listen to every event of `tracker`.
std::unique_ptr<CScreenElement> CreateMenuElement(uint32_t type, IElementOwner& owner, IElementPriorities& priorities,
                                                  Obj::CTracker& tracker);
bool IsMenuElementType(uint32_t type);

} // namespace Front
