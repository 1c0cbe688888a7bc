/*
 * Keeps one selected item among a menu's children, lays the children out along one axis, and moves
 * the selection on pad events. The selection is held as an index and an id together: the id finds
 * the item again after children come or go, the index says where to continue. PassEvent routes
 * lock events to a reselect and layout, focus events to the selected item, and pad presses to
 * MoveSelection. Launched events can run handlers that destroy the menu, so the event methods and
 * Layout return false in that case, and a caller must then return without touching a member.
 */
#include "frontend/menu_element.h"

#include <algorithm>

#include "core/crc.h"
#include "frontend/scrolling_menu_element.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_event.h"
#include "objects/model/base_manager.h"
#include "objects/model/event.h"
#include "objects/model/ref_counted.h"
#include "objects/model/tracker.h"

namespace Front
{
namespace MenuElementDetail
{
namespace
{

using Crc::literals::operator""_crc;

constexpr uint32_t kPadUp = "pad_up"_crc;
constexpr uint32_t kPadDown = "pad_down"_crc;
constexpr uint32_t kPadLeft = "pad_left"_crc;
constexpr uint32_t kPadRight = "pad_right"_crc;
constexpr uint32_t kControllerKey = "controller"_crc;
constexpr uint32_t kGridIndexKey = "grid_index"_crc;
constexpr uint32_t kChildIdKey = "child_id"_crc;
constexpr uint32_t kSelectedIndexIs = "Menu_SelectedIndexIs"_crc;

// An item the selection steps over: tagged not focusable, or blocking events itself.
bool IsSkipped(const CScreenElement& item)
{
	return item.HasTagFlag(CScreenElement::kTagNotFocusable) ||
	       (item.GetFlags() & CScreenElement::kFlagBlockEvents) != 0;
}

int32_t GridXOf(const CScreenElement& item)
{
	// -1 stands for no column, both when the tag is absent and as the value OnFocus tests before
	// it compares columns.
	int32_t column = -1;
	if (!item.GetIntegerTag(CBaseMenu::kTagGridX, &column))
		return -1;
	return column;
}

} // namespace
} // namespace MenuElementDetail

namespace MenuDetail = MenuElementDetail;

CBaseMenu::CBaseMenu(IElementOwner& owner, IElementPriorities& priorities, bool vertical)
    : CScreenElement(owner), m_priorities(priorities), m_vertical(vertical ? 1 : 0)
{
	SetType(vertical ? kVMenuType : kHMenuType);
}

// ---- Properties

bool CBaseMenu::SetProps(Script::CStruct* props)
{
	using Crc::literals::operator""_crc;
	if (props != nullptr)
	{
		GetJustification(*props, "internal_just"_crc, &m_internalJust);
		// One integer serves both spacing keys; each read is used just when its key is present, so
		// a missing key keeps the old spacing.
		int32_t amount = 0;
		if (props->GetInteger("regular_space_amount"_crc, &amount))
			m_regularSpacing = static_cast<float>(amount);
		props->GetFloat("padding_scale"_crc, &m_paddingScale);
		if (props->GetInteger("spacing_between"_crc, &amount))
			m_spacingBetween = static_cast<float>(amount);
		// The enabling flag wins when a script passes both, and passing neither keeps the setting.
		// The wrap flags below follow the same rule.
		if (props->ContainsFlag("enable_pad_handling"_crc))
			m_padHandling = 1;
		else if (props->ContainsFlag("disable_pad_handling"_crc))
			m_padHandling = 0;
		if (props->ContainsFlag("allow_wrap"_crc))
			m_allowWrap = 1;
		else if (props->ContainsFlag("dont_allow_wrap"_crc))
			m_allowWrap = 0;
	}
	return CScreenElement::SetProps(props);
}

bool CBaseMenu::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	if (name == MenuDetail::kSelectedIndexIs)
		return SelectedIndexIs(params);
	return CScreenElement::CallMemberFunction(name, params, script);
}

bool CBaseMenu::SelectedIndexIs(const Script::CStruct* params) const
{
	using Crc::literals::operator""_crc;
	if (m_selectedIndex < 0 || params == nullptr)
		return false;
	int32_t index = 0;
	// An unnamed integer decides the answer by itself; the first and last flags are looked at only
	// without one. With four items, last matches index 3.
	if (params->GetInteger(0, &index))
		return m_selectedIndex == index;
	if (params->ContainsFlag("first"_crc))
		return m_selectedIndex == 0;
	if (params->ContainsFlag("last"_crc))
		return m_selectedIndex == GetChildCount() - 1;
	return false;
}

bool CBaseMenu::GetRegularSpacing(float* spacing) const
{
	*spacing = m_regularSpacing;
	// The spacing is written even when the result is false, so callers have to test the result
	// before they use it. Layout makes the same comparison.
	return m_regularSpacing > kMinRegularSpacing;
}

// ---- Selection

CScreenElement* CBaseMenu::SelectedItem() const
{
	// The search goes by id, since the index can point at another item after a child was removed.
	if (m_selectedIndex < 0 || m_selectedId == 0)
		return nullptr;
	for (CScreenElement* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
		if (child->GetId() == m_selectedId)
			return child;
	return nullptr;
}

void CBaseMenu::SelectItem(const CScreenElement& item, int index)
{
	m_selectedIndex = index;
	m_selectedId = item.GetId();
}

void CBaseMenu::PublishTags()
{
	SetChecksumTag(kTagSelectedId, m_selectedId);
	SetIntegerTag(kTagSelectedIndex, m_selectedIndex);
	SetIntegerTag(kTagGridColumn, m_gridX);
}

// Walks from the current index in direction step until it meets an item that is not skipped, then
// stores and publishes it. With stayFirst the current item is tested before any move. With
// readGridX the menu's column follows the visited item; OnFocus passes false to keep the column it
// was given.
void CBaseMenu::Select(int step, bool stayFirst, bool readGridX)
{
	const int count = GetChildCount();
	if (m_selectedIndex < 0)
		m_selectedIndex = 0;
	// Two passes over the children are enough to run to one end, turn round and reach the other.
	// It also ends the loop when every item is skipped, and an empty menu gets no tries.
	int tries = 2 * count;
	bool move = !stayFirst;
	while (tries > 0)
	{
		if (move)
		{
			int index = m_selectedIndex + step;
			if (index >= count)
			{
				if (m_allowWrap != 0)
					index = 0;
				else
				{
					// Without wrapping the walk stops at the edge and turns back. With three
					// items, index 2 and step 1, the next index 3 becomes 2 again and step becomes
					// -1: item 2 is kept if it can be focused, otherwise item 1 is tried next.
					index = count - 1;
					step = -step;
				}
			}
			else if (index < 0)
			{
				if (m_allowWrap != 0)
					index = count - 1;
				else
				{
					index = 0;
					step = -step;
				}
			}
			m_selectedIndex = index;
		}
		move = true;
		const CScreenElement* item = GetChild(m_selectedIndex);
		if (item != nullptr)
		{
			m_selectedId = item->GetId();
			if (readGridX)
				m_gridX = MenuDetail::GridXOf(*item);
			if (!MenuDetail::IsSkipped(*item))
			{
				PublishTags();
				return;
			}
		}
		--tries;
	}
	// No item could take the selection. Callers recognise this state by the negative index and
	// send no focus event.
	m_selectedId = 0;
	m_selectedIndex = -1;
}

// Sends an event through the tracker and reports whether this menu still exists afterwards. With
// ownsData the data is handed over, so the path without a tracker has to delete it here.
bool CBaseMenu::Launch(uint32_t type, uint32_t target, Script::CStruct* data, bool ownsData)
{
	Obj::ITracker* tracker = GetManager() != nullptr ? GetManager()->Tracker() : nullptr;
	if (tracker == nullptr)
	{
		if (ownsData)
			delete data;
		return true;
	}
	// The item's handlers may destroy this menu: the guard reads null afterwards then.
	const Obj::CObjectPtr guard(this);
	tracker->LaunchEvent(type, target, Obj::kSystemId, data, false, -1.0f, ownsData);
	return guard.Get() != nullptr;
}

bool CBaseMenu::FocusSelection()
{
	auto* data = new Script::CStruct;
	data->AddInteger(MenuDetail::kControllerKey, m_controller);
	return Launch(kFocusEvent, m_selectedId, data, true);
}

// Unfocuses the old item, selects the next one and focuses it, in that order, so that the old
// item's handlers run before the selection changes.
bool CBaseMenu::MoveSelection(int step)
{
	int32_t column = -1;
	if (m_selectedIndex >= 0)
	{
		// The old item is told only while it is still one of the menu's items; the column a row menu had selected
		// goes on to the next row.
		if (const CScreenElement* item = SelectedItem())
		{
			if (!item->GetIntegerTag(kTagGridColumn, &column))
				column = -1;
			// The unfocus handlers may have destroyed the menu, and Select below would touch its
			// members.
			if (!Launch(kUnfocusEvent, item->GetId(), nullptr, false))
				return false;
		}
	}
	Select(step, false, true);
	if (m_selectedIndex < 0)
		return true;
	auto* data = new Script::CStruct;
	data->AddInteger(MenuDetail::kControllerKey, m_controller);
	// Without a column the key is left out, so the receiving menu's OnFocus skips its column
	// search.
	if (column != -1)
		data->AddInteger(MenuDetail::kGridIndexKey, column);
	return Launch(kFocusEvent, m_selectedId, data, true);
}

// ---- Layout

bool CBaseMenu::Layout()
{
	// Works in two passes: the first measures the items and settles the menu's size, the second
	// places them in the space that is left. The along and across helpers let one body serve both
	// directions: along is y for a vertical menu and x for a horizontal one.
	const bool vertical = m_vertical != 0;
	const auto along = [vertical](SPair pair) { return vertical ? pair.y : pair.x; };
	const auto across = [vertical](SPair pair) { return vertical ? pair.x : pair.y; };
	const auto itemSize = [](const CScreenElement& item) {
		return SPair{item.GetWidth() * item.Current().scale.x, item.GetHeight() * item.Current().scale.y};
	};
	const bool regular = m_regularSpacing > kMinRegularSpacing;

	int count = 0;
	float length = 0.0f;
	float thickness = 0.0f;
	for (const CScreenElement* item = GetFirstChild(); item != nullptr; item = item->GetNextSibling(), ++count)
	{
		const SPair size = itemSize(*item);
		if (regular)
			thickness = std::max(thickness, across(size));
		else
		{
			// Spacing goes between items, so the first adds none. Three items of length 20 with
			// padding scale 1 and spacing 5 give 20 + 25 + 25 = 70.
			length += m_paddingScale * along(size) + (count > 0 ? m_spacingBetween : 0.0f);
			thickness = std::max(thickness, m_paddingScale * across(size));
		}
	}
	if (regular)
		length = static_cast<float>(count) * m_regularSpacing;

	// Explicit dimensions are a minimum along the menu's axis: they grow when the items need more
	// and are not shrunk. Otherwise the menu takes the size of its items.
	if ((GetFlags() & kFlagExplicitDims) != 0)
	{
		if (vertical && length > GetHeight())
			SetDims(GetWidth(), length, true);
		else if (!vertical && length > GetWidth())
			SetDims(length, GetHeight(), true);
	}
	else if (vertical)
		SetDims(thickness, length, false);
	else
		SetDims(length, thickness, false);
	MarkChanged();

	const SPair dims{GetWidth(), GetHeight()};
	const float justAlong = along(m_internalJust);
	const float justAcross = across(m_internalJust);
	// Maps a justification of -1, 0 or 1 to the near edge, the middle or the far edge across the
	// menu.
	const float acrossPos = (justAcross + 1.0f) / 2.0f * across(dims);
	// Shares out the spare length by the justification. With length 70 in a height of 100 and
	// justification 0 the cursor starts at 15; a first item of length 20 is then centred at 25,
	// and the next starts at 25 + 10 + 5 = 40.
	float cursor = (along(dims) - length) * (justAlong + 1.0f) / 2.0f;
	int index = 0;
	for (CScreenElement* item = GetFirstChild(); item != nullptr; item = item->GetNextSibling(), ++index)
	{
		float centre = 0.0f;
		if (regular)
			centre = cursor + m_regularSpacing / 2.0f + static_cast<float>(index) * m_regularSpacing;
		else
		{
			const float half = m_paddingScale * along(itemSize(*item)) / 2.0f;
			centre = cursor + half;
			cursor = centre + half + m_spacingBetween;
		}
		if (vertical)
		{
			// Justification 0 along the axis makes the position mean the item's centre. It is set
			// before the position because SetJust shifts the position to keep the corner in place.
			item->SetJust(justAcross, 0.0f);
			item->SetPos(acrossPos, centre, true);
		}
		else
		{
			item->SetJust(0.0f, justAcross);
			item->SetPos(centre, acrossPos, true);
		}
		// An item in mid-morph is still changing size, so the menu is marked changed along with
		// it.
		if (item->IsMorphing())
			MarkChanged();
	}
	m_layoutPending = false;

	// A menu can gain focus before it has an item to select. Once items are there, the first that
	// can be focused is selected and told.
	if (m_selectedIndex < 0 && count > 0 && m_hasFocus != 0)
	{
		m_selectedIndex = 0;
		Select(1, true, true);
		if (m_selectedIndex >= 0)
			return FocusSelection();
	}
	return true;
}

// ---- Events

bool CBaseMenu::PassEvent(const Script::SScriptEvent& event)
{
	// A refused event still returns true, since false is kept for a destroyed menu.
	if (RefusesPadEvent(*this, m_priorities, event.type))
		return true;
	if (!CScreenElement::PassEvent(event))
		return false;
	const bool vertical = m_vertical != 0;
	switch (event.type)
	{
	case kUnlockEvent:
		m_layoutPending = true;
		return true;
	case kLockEvent:
		return OnLock(event);
	case kFocusEvent:
		return OnFocus(event);
	case kUnfocusEvent:
		return OnUnfocus(event);
	default:
		break;
	}
	if (m_hasFocus == 0 || m_padHandling == 0)
		return true;
	int step = 0;
	if (event.type == (vertical ? MenuDetail::kPadUp : MenuDetail::kPadLeft))
		step = -1;
	else if (event.type == (vertical ? MenuDetail::kPadDown : MenuDetail::kPadRight))
		step = 1;
	if (step == 0)
		return true;
	// Marked before the move, because handlers run by MoveSelection can destroy the menu.
	event.flags |= Script::kEventHandledFlag;
	return MoveSelection(step);
}

bool CBaseMenu::OnLock(const Script::SScriptEvent& event)
{
	event.flags |= Script::kEventHandledFlag;
	if (m_selectedId != 0)
	{
		// Items may have been added or removed while unlocked, so the index is looked up again by
		// id. If the item is still there, a layout is enough and no new focus event goes out.
		const int index = GetChildIndex(m_selectedId);
		if (index >= 0)
		{
			m_selectedIndex = index;
			PublishTags();
			return Layout();
		}
		// The selected item is gone: the item that took its place is the selection.
		if (const CScreenElement* item = GetChild(m_selectedIndex); m_selectedIndex >= 0 && item != nullptr)
		{
			SelectItem(*item, m_selectedIndex);
			PublishTags();
		}
		else
		{
			m_selectedIndex = -1;
			Select(1, true, true);
		}
	}
	else
		Select(1, true, true);
	if (m_hasFocus != 0)
	{
		// The item taken over by position was not tested yet, so this steps past it if it is
		// skipped before focus is sent.
		Select(1, true, true);
		if (m_selectedIndex >= 0 && !FocusSelection())
			return false;
	}
	return Layout();
}

bool CBaseMenu::OnFocus(const Script::SScriptEvent& event)
{
	if (m_hasFocus != 0)
		return true;
	event.flags |= Script::kEventHandledFlag;
	const Script::CStruct* data = event.data;
	m_controller = 0;
	if (data != nullptr)
	{
		data->GetInteger(MenuDetail::kControllerKey, &m_controller);
		int32_t column = 0;
		if (data->GetInteger(MenuDetail::kGridIndexKey, &column))
		{
			m_gridX = column;
			int index = 0;
			for (const CScreenElement* item = GetFirstChild(); item != nullptr; item = item->GetNextSibling(), ++index)
			{
				const int32_t itemColumn = MenuDetail::GridXOf(*item);
				// Later matches replace earlier ones, so with ascending columns the nearest at or
				// before the wanted one wins: for columns 0, 2, 4 and a wanted 3, the item in
				// column 2.
				if (itemColumn != -1 && itemColumn <= column)
					SelectItem(*item, index);
			}
		}
		uint32_t child = 0;
		// Read after the column so that a named child overrides the column match. An id that is
		// not a child changes nothing.
		if (data->GetChecksum(MenuDetail::kChildIdKey, &child))
		{
			if (const int index = GetChildIndex(child); index >= 0)
				SelectItem(*GetChild(index), index);
		}
	}
	m_hasFocus = 1;
	// Focus is recorded even without a selection; Layout selects and focuses an item later.
	if (m_selectedIndex < 0)
		return true;
	Select(1, true, false);
	if (m_selectedIndex < 0)
		return true;
	// The incoming data is passed on to the item but stays with its sender, hence no ownership
	// here.
	return Launch(kFocusEvent, m_selectedId, event.data, false);
}

bool CBaseMenu::OnUnfocus(const Script::SScriptEvent& event)
{
	if (m_hasFocus == 0)
		return true;
	event.flags |= Script::kEventHandledFlag;
	// The selection itself is kept, so the next focus returns to the same item.
	m_hasFocus = 0;
	if (m_selectedIndex < 0 || m_selectedId == 0)
		return true;
	return Launch(kUnfocusEvent, m_selectedId, nullptr, false);
}

// ---- Kinds

bool IsMenuElementType(uint32_t type)
{
	return type == kVMenuType || type == kHMenuType || type == kVScrollingMenuType || type == kHScrollingMenuType;
}

std::unique_ptr<CScreenElement> CreateMenuElement(uint32_t type, IElementOwner& owner, IElementPriorities& priorities,
                                                  Obj::CTracker& tracker)
{
	switch (type)
	{
	case kVMenuType:
		return std::make_unique<CVMenu>(owner, priorities);
	case kHMenuType:
		return std::make_unique<CHMenu>(owner, priorities);
	case kVScrollingMenuType:
		return std::make_unique<CVScrollingMenu>(owner, priorities, tracker);
	case kHScrollingMenuType:
		return std::make_unique<CHScrollingMenu>(owner, priorities, tracker);
	default:
		return nullptr;
	}
}

} // namespace Front
