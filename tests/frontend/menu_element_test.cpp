// Menus and scrolling menus over the real manager and tracker: navigation with pad events routed to the focus
// lists, layout, grids, items destroyed while selected, and the window of a scrolling menu.
#include "frontend/menu_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "frontend/null_services.h"
#include "frontend/screen_element_manager.h"
#include "frontend/scrolling_menu_element.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"

namespace MenuElementTest
{
namespace
{

using Front::CBaseMenu;
using Front::CBaseScrollingMenu;
using Front::CScreenElement;
using Front::CScreenElementManager;

// An element's identifier, a parameter's name and an event's type are all the checksum of a text,
// so tests write the text and hash it here.
constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

constexpr uint32_t kPadUp = Name("pad_up");
constexpr uint32_t kPadDown = Name("pad_down");
constexpr uint32_t kPadLeft = Name("pad_left");
constexpr uint32_t kPadRight = Name("pad_right");
constexpr uint32_t kContainer = Name("ContainerElement");

// Both clocks stand at 0, so no time passes between two updates and no result depends on how fast
// a test runs.
class CStillClock final : public Front::IElementClock
{
public:
	uint32_t RealTimeMs() override { return 0; }
	uint32_t GameTimeMs() override { return 0; }
};

// Stands in for the script side: no script exists and nothing can be spawned, so whatever a menu
// does in these tests comes from its own code and the events it gets.
class CPadScripts final : public Front::IFrontendScripts
{
public:
	bool ScriptExists(uint32_t) override { return false; }
	void RunScript(uint32_t) override {}
	// The return value is the number of entries written to `out`: five for pad_event_types, 0 with
	// `out` untouched for every other name.
	int GetGlobalChecksums(uint32_t name, std::span<uint32_t> out) override
	{
		if (name != Name("pad_event_types"))
			return 0;
		const uint32_t types[] = {kPadUp, kPadDown, kPadLeft, kPadRight, Name("pad_choose")};
		int count = 0;
		for (const uint32_t type : types)
			out[count++] = type;
		return count;
	}
	bool IsMemberFunction(uint32_t) override { return false; }
	bool SpawnOnObject(uint32_t, const Script::CStruct*, uint32_t, const Script::CStruct*, Obj::CObject&) override
	{
		return false;
	}
};

// Writes "focus <name>" / "unfocus <name>" for every focus event launched to an element the world named.
class CFocusLog final : public Obj::CEventListener
{
public:
	// Keeps a reference to the name table, not a copy, so elements named after the log is built
	// are recognised too. The table has to outlive the log.
	CFocusLog(Obj::CTracker& tracker, const std::map<uint32_t, std::string>& names)
	    : Obj::CEventListener(kTargetedEvents), m_names(names)
	{
		Register(&tracker, nullptr);
	}
	// An event to a target without a name in the table is dropped, as are named targets' events of
	// other types, so the expected lists hold focus changes only.
	void OnEvent(Obj::CEvent& event) override
	{
		const auto name = m_names.find(event.GetTarget());
		if (name == m_names.end())
			return;
		if (event.GetType() == Name("focus"))
			lines.push_back("focus " + name->second);
		else if (event.GetType() == Name("unfocus"))
			lines.push_back("unfocus " + name->second);
	}
	// Hands over the lines and leaves the log empty, so each expectation sees just what was
	// launched since the last call.
	std::vector<std::string> Take() { return std::exchange(lines, {}); }
	std::vector<std::string> lines;

private:
	const std::map<uint32_t, std::string>& m_names;
};

using Extra = std::function<void(Script::CStruct&)>;

// One complete front end for a test: a tracker, a manager with the container and the four menu
// kinds registered, and a log of focus events. Each test or table case builds its own, so
// identifiers such as "menu" can be reused without meeting elements of an earlier case.
class CWorld
{
public:
	CWorld()
	{
		manager.RegisterElementKind(kContainer,
		                            [](CScreenElementManager& owner) -> CScreenElement*
		                            { return new Front::CContainerElement(owner, owner.KindPriorities()); });
		for (const uint32_t type :
		     {Front::kVMenuType, Front::kHMenuType, Front::kVScrollingMenuType, Front::kHScrollingMenuType})
		{
			manager.RegisterElementKind(type,
			                            [type](CScreenElementManager& owner) -> CScreenElement* {
				                            // The factory has to return a raw pointer, so
				                            // release() gives up the unique_ptr's ownership;
				                            // without it the element would be deleted before the
				                            // pointer is returned.
				                            return Front::CreateMenuElement(type, owner, owner.KindPriorities(),
				                                                            owner.Services().tracker)
				                                .release();
			                            });
		}
		// The calling script consists of the end token alone: an object to pass where the manager
		// asks for a caller, with nothing to run. The bytes are static so that they stay valid
		// after the constructor returns.
		static constexpr uint8_t kTokens[] = {static_cast<uint8_t>(Script::EToken::EndOfFile)};
		caller.SetScript(Name("caller"), Script::TokenBytes(kTokens), nullptr, nullptr);
	}

	// Creates an element through the manager's script entry point, with the parameters a script
	// would give. With a null `parent` the parameter is left out altogether. `extra` runs last and
	// adds what the test needs. The element is then looked up by identifier, so the result is null
	// if none is registered under it.
	CScreenElement* Make(const char* type, const std::string& id, const char* parent, const Extra& extra = {})
	{
		Script::CStruct params;
		params.AddChecksum(Name("type"), Name(type));
		params.AddChecksum(Name("id"), Name(id.c_str()));
		if (parent != nullptr)
			params.AddChecksum(Name("parent"), Name(parent));
		if (extra)
			extra(params);
		EXPECT_TRUE(manager.ScriptCreateScreenElement(&params, &caller));
		// Entered once the element exists: a focus event launched to it during its creation finds
		// no name and stays out of the log.
		names[Name(id.c_str())] = id;
		return Find(id);
	}
	// An item of `height` (a name starting with '!' is not focusable; the '!' is not part of its identifier).
	CScreenElement* Item(std::string name, const char* parent, float height = 20.0f)
	{
		// "!b" becomes an element "b" with the not_focusable flag. `name` is taken by value
		// because the mark is cut off in place.
		const bool notFocusable = !name.empty() && name[0] == '!';
		if (notFocusable)
			name.erase(0, 1);
		return Make("ContainerElement", name, parent,
		            [&](Script::CStruct& p)
		            {
			            p.AddPair(Name("dims"), 100.0f, height);
			            // A checksum under the name 0 is a nameless parameter, which is how a bare
			            // flag is passed throughout these tests.
			            if (notFocusable)
				            p.AddChecksum(0, Name("not_focusable"));
		            });
	}
	// Asks the tracker afresh on each call, so tests can check for null once an element is
	// destroyed instead of holding an old pointer. The cast also gives null for an object that is
	// no screen element.
	CScreenElement* Find(const std::string& id)
	{
		return dynamic_cast<CScreenElement*>(tracker.GetObject(Name(id.c_str())));
	}
	template <typename T> T* FindAs(const std::string& id) { return dynamic_cast<T*>(Find(id)); }

	// Sends an event to one element by name, with controller 0 in its data; `data` can add more,
	// such as the child_id a focus event carries.
	void Launch(uint32_t type, const std::string& target, const Extra& data = {})
	{
		Script::CStruct params;
		params.AddInteger(Name("controller"), 0);
		if (data)
			data(params);
		tracker.LaunchEvent(type, Name(target.c_str()), Obj::kSystemId, &params, false, -1.0f);
	}
	void Focus(const std::string& target, const Extra& data = {}) { Launch(Name("focus"), target, data); }
	// Unlike Launch, this names no element: the target is the system identifier, so focus alone
	// decides which menu reacts to the press.
	void Pad(uint32_t type)
	{
		Script::CStruct data;
		data.AddInteger(Name("controller"), 0);
		tracker.LaunchEvent(type, Obj::kSystemId, Obj::kSystemId, &data, false, -1.0f);
	}
	// The name of the menu's selection, "-" for none.
	std::string Selected(const std::string& menu)
	{
		// "-" stands both for a menu that isn't there and for a negative selected index, while "?"
		// marks a selected identifier that Make never recorded.
		const CBaseMenu* element = FindAs<CBaseMenu>(menu);
		if (element == nullptr || element->GetSelectedIndex() < 0)
			return "-";
		const auto name = names.find(element->GetSelectedId());
		return name != names.end() ? name->second : "?";
	}
	// The menu's items that hold focus, in child order.
	std::string FocusedItems(const std::string& menu)
	{
		// Reads the manager's focus state rather than the menu's own selection, so comparing this
		// with Selected shows whether the two agree. Several focused items are joined by spaces: a
		// stray second one gives "a b", which equals no single expected name. The menu has to
		// exist, and its children have to come from Make, since names.at throws on an unknown
		// identifier.
		std::string focused;
		for (const CScreenElement* item = Find(menu)->GetFirstChild(); item != nullptr; item = item->GetNextSibling())
			if (manager.IsInFocus(item->GetId(), 0))
				focused += (focused.empty() ? "" : " ") + names.at(item->GetId());
		return focused.empty() ? "-" : focused;
	}

	// The order of these members matters. The manager is built from the five services above it and
	// the log from the tracker and the names, so those have to be constructed first. Destruction
	// runs in reverse, so the log and the manager go while the tracker and the names still exist.
	std::map<uint32_t, std::string> names;
	Obj::CTracker tracker;
	CPadScripts scripts;
	CStillClock clock;
	Front::CNullFrontendScreen screen{640.0f, 480.0f};
	Front::CNullElementProjection projection;
	CScreenElementManager manager{{tracker, scripts, clock, screen, projection}};
	CFocusLog log{tracker, names};
	Script::CScript caller;
};

// The lambda holds its own copy of the vector, so it may outlive the call. Only the pointers are
// copied, however, so the flag texts have to live on, as string literals do.
Extra Flags(std::vector<const char*> flags)
{
	return [flags](Script::CStruct& p)
	{
		for (const char* flag : flags)
			p.AddChecksum(0, Name(flag));
	};
}

// A focused menu of `type` with `items`, laid out by one update.
void MakeFocusedMenu(CWorld& world, const char* type, const std::vector<std::string>& items,
                     const std::vector<const char*>& flags = {})
{
	// The items are added before the focus event and the update, so the first layout sees them
	// all. The last call throws away the focus lines of this setup, and a test's log starts empty.
	world.Make(type, "menu", nullptr, Flags(flags));
	for (const std::string& item : items)
		world.Item(item, "menu");
	world.Focus("menu");
	world.manager.Update();
	world.log.Take();
}

TEST(Menu, NavigationSequences)
{
	// One press and the name that has to be selected after it, "-" for none.
	struct SStep
	{
		uint32_t pad;
		const char* selected;
	};
	struct SCase
	{
		const char* title;
		const char* type;
		std::vector<const char*> flags;
		std::vector<std::string> items;
		const char* first; // the selection once laid out
		std::vector<SStep> steps;
	};
	// In the first case the presses go a, b, c, back to b, to c, then down past the end to a and
	// up past the start to c. With dont_allow_wrap the same press at an end leaves the selection
	// where it is. Items marked "!" take up a place in the menu but are never expected as a
	// selection.
	const SCase cases[] = {
	    {"a column wraps at both ends",
	     "VMenu",
	     {},
	     {"a", "b", "c"},
	     "a",
	     {{kPadDown, "b"}, {kPadDown, "c"}, {kPadUp, "b"}, {kPadDown, "c"}, {kPadDown, "a"}, {kPadUp, "c"}}},
	    {"dont_allow_wrap stops at both ends",
	     "VMenu",
	     {"dont_allow_wrap"},
	     {"a", "b", "c"},
	     "a",
	     {{kPadUp, "a"}, {kPadDown, "b"}, {kPadDown, "c"}, {kPadDown, "c"}, {kPadUp, "b"}}},
	    {"a not focusable item is stepped over",
	     "VMenu",
	     {},
	     {"a", "!b", "c"},
	     "a",
	     {{kPadDown, "c"}, {kPadDown, "a"}, {kPadUp, "c"}}},
	    {"without wrap the last item stays selected past a not focusable one",
	     "VMenu",
	     {"dont_allow_wrap"},
	     {"a", "!b", "c"},
	     "a",
	     {{kPadDown, "c"}, {kPadDown, "c"}, {kPadUp, "a"}}},
	    {"a first item that is not focusable is not selected",
	     "VMenu",
	     {},
	     {"!a", "b", "c"},
	     "b",
	     {{kPadUp, "c"}, {kPadDown, "b"}}},
	    {"every item not focusable: nothing is selected", "VMenu", {}, {"!a", "!b"}, "-", {{kPadDown, "-"}}},
	    {"a row moves left and right, not up and down",
	     "HMenu",
	     {},
	     {"a", "b", "c"},
	     "a",
	     {{kPadRight, "b"}, {kPadDown, "b"}, {kPadLeft, "a"}, {kPadLeft, "c"}, {kPadUp, "c"}}},
	    {"disable_pad_handling keeps the selection",
	     "VMenu",
	     {"disable_pad_handling"},
	     {"a", "b"},
	     "a",
	     {{kPadDown, "a"}}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CWorld world;
		MakeFocusedMenu(world, c.type, c.items, c.flags);
		EXPECT_EQ(world.Selected("menu"), c.first);
		EXPECT_EQ(world.FocusedItems("menu"), c.first);
		for (size_t step = 0; step < c.steps.size(); ++step)
		{
			SCOPED_TRACE("step " + std::to_string(step));
			// No update follows the press: the selection and the focus have to be right as soon as
			// the event has been launched.
			world.Pad(c.steps[step].pad);
			EXPECT_EQ(world.Selected("menu"), c.steps[step].selected);
			// Exactly the selection holds focus, and the menu's tags tell where it is.
			EXPECT_EQ(world.FocusedItems("menu"), c.steps[step].selected);
			const CBaseMenu* menu = world.FindAs<CBaseMenu>("menu");
			// Starts at a value no selected index can have here, so a tag lookup that leaves it
			// untouched also fails the comparison below.
			int32_t index = -2;
			if (menu->GetSelectedIndex() >= 0)
			{
				EXPECT_TRUE(menu->GetIntegerTag(CBaseMenu::kTagSelectedIndex, &index));
				EXPECT_EQ(index, menu->GetSelectedIndex());
			}
		}
	}
}

TEST(Menu, StayingOnTheLastItemUnfocusesAndFocusesIt)
{
	CWorld world;
	MakeFocusedMenu(world, "VMenu", {"a", "!b", "c"}, {"dont_allow_wrap"});
	// From "a" the press skips "b", which can't take focus, and lands on "c".
	world.Pad(kPadDown);
	EXPECT_EQ(world.log.Take(), (std::vector<std::string>{"unfocus a", "focus c"}));
	// Nothing focusable follows "c" and wrapping is off, so "c" stays selected, yet it gets an
	// unfocus and then a focus event. The selection alone wouldn't show this, which is why the log
	// is compared.
	world.Pad(kPadDown);
	EXPECT_EQ(world.log.Take(), (std::vector<std::string>{"unfocus c", "focus c"}));
}

TEST(Menu, FocusAndUnfocusPassToTheSelection)
{
	CWorld world;
	world.Make("VMenu", "menu", nullptr);
	world.Item("a", "menu");
	world.Item("b", "menu");
	world.manager.Update();
	// Laid out without focus: the first item is selected but not focused.
	EXPECT_EQ(world.Selected("menu"), "a");
	EXPECT_EQ(world.FocusedItems("menu"), "-");

	// The child_id in the focus event overrides the selection the layout made, so "b" takes the
	// focus although "a" was selected.
	world.Focus("menu", [](Script::CStruct& p) { p.AddChecksum(Name("child_id"), Name("b")); });
	EXPECT_EQ(world.FocusedItems("menu"), "b");
	// A second focus changes nothing; pad events move the selection.
	world.log.Take();
	// The menu already has focus, so this child_id is ignored: the log shows the event to the menu
	// itself and none to an item.
	world.Focus("menu", [](Script::CStruct& p) { p.AddChecksum(Name("child_id"), Name("a")); });
	EXPECT_EQ(world.log.Take(), std::vector<std::string>{"focus menu"});
	EXPECT_EQ(world.Selected("menu"), "b");

	// The menu hands the event on to its selected item, so both appear, the menu first. "b" stays
	// selected without holding focus.
	world.Launch(Name("unfocus"), "menu");
	EXPECT_EQ(world.log.Take(), (std::vector<std::string>{"unfocus menu", "unfocus b"}));
	EXPECT_EQ(world.FocusedItems("menu"), "-");
	EXPECT_FALSE(world.FindAs<CBaseMenu>("menu")->HasFocus());
	// Without focus the pad does not reach the menu.
	world.Pad(kPadDown);
	EXPECT_EQ(world.Selected("menu"), "b");
}

TEST(Menu, Layout)
{
	struct SCase
	{
		const char* title;
		const char* type;
		Extra menuProps;
		std::vector<float> sizes; // along the axis
		float expectedLength;     // the menu's dims along the axis
		std::vector<float> centres;
	};
	// Expected positions are centres along the menu's axis, measured from the menu's start. The
	// items' size across the axis is always 100 and plays no part in the results.
	const SCase cases[] = {
	    {"regular spacing, items at the top of explicit dims",
	     "VMenu",
	     [](Script::CStruct& p)
	     {
		     // Each item gets a slot of 40 whatever its own size of 10, so the centres are 20, 60
		     // and 100. The three slots fill 120 of the 200, and the rest stays empty below them.
		     p.AddInteger(Name("regular_space_amount"), 40);
		     p.AddPair(Name("dims"), 100.0f, 200.0f);
		     p.AddPair(Name("internal_just"), 0.0f, -1.0f);
	     },
	     {10.0f, 10.0f, 10.0f},
	     200.0f,
	     {20.0f, 60.0f, 100.0f}},
	    {"regular spacing, items centred in explicit dims",
	     "VMenu",
	     [](Script::CStruct& p)
	     {
		     // The slots take 120 of 200, which leaves 80. Half of that, 40, goes above the first
		     // item, so every centre moves down by 40 compared with the case before.
		     p.AddInteger(Name("regular_space_amount"), 40);
		     p.AddPair(Name("dims"), 100.0f, 200.0f);
		     p.AddPair(Name("internal_just"), 0.0f, 0.0f);
	     },
	     {10.0f, 10.0f, 10.0f},
	     200.0f,
	     {60.0f, 100.0f, 140.0f}},
	    {"explicit dims shorter than the items grow",
	     "VMenu",
	     [](Script::CStruct& p)
	     {
		     // Three slots of 40 need 120, more than the 50 asked for, so the menu's length
		     // becomes 120 and the items start at its top.
		     p.AddInteger(Name("regular_space_amount"), 40);
		     p.AddPair(Name("dims"), 100.0f, 50.0f);
	     },
	     {10.0f, 10.0f, 10.0f},
	     120.0f,
	     {20.0f, 60.0f, 100.0f}},
	    {"sized items with a gap and padding",
	     "VMenu",
	     [](Script::CStruct& p)
	     {
		     // The padding scale applies to the items and not to the gap: 10 and 20 become 20 and
		     // 40, and with the gap of 5 the length is 65. The centres are 20 / 2 = 10 and 20 + 5
		     // + 40 / 2 = 45.
		     p.AddInteger(Name("spacing_between"), 5);
		     p.AddFloat(Name("padding_scale"), 2.0f);
	     },
	     {10.0f, 20.0f},
	     65.0f,
	     {10.0f, 45.0f}},
	    {"a row lays out along x",
	     "HMenu",
	     [](Script::CStruct& p) { p.AddInteger(Name("spacing_between"), 10); },
	     {30.0f, 50.0f},
	     90.0f,
	     {15.0f, 65.0f}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CWorld world;
		CScreenElement* menu = world.Make(c.type, "menu", nullptr, c.menuProps);
		// Picks the axis: height and y for a column, width and x for a row. In the row case 30 +
		// 10 + 50 gives 90, with centres at 15 and 40 + 25 = 65.
		const bool vertical = std::string(c.type) == "VMenu";
		std::vector<CScreenElement*> items;
		for (size_t i = 0; i < c.sizes.size(); ++i)
		{
			items.push_back(world.Make("ContainerElement", "item" + std::to_string(i), "menu",
			                           [&](Script::CStruct& p) {
				                           p.AddPair(Name("dims"), vertical ? 100.0f : c.sizes[i],
				                                     vertical ? c.sizes[i] : 100.0f);
			                           }));
		}
		world.manager.Update();
		EXPECT_FLOAT_EQ(vertical ? menu->GetHeight() : menu->GetWidth(), c.expectedLength);
		for (size_t i = 0; i < items.size(); ++i)
		{
			const Front::SPair pos = items[i]->GetPos();
			EXPECT_FLOAT_EQ(vertical ? pos.y : pos.x, c.centres[i]) << "item " << i;
		}
	}
}

TEST(Menu, GridColumnTravelsBetweenRows)
{
	CWorld world;
	world.Make("VMenu", "grid", nullptr);
	world.Make("HMenu", "row0", "grid");
	world.Make("HMenu", "row1", "grid");
	// A cell states its column in a tag of its own, which need not match its place among the row's
	// children.
	const auto cell = [&](const char* name, const char* row, int column)
	{
		world.Make("ContainerElement", name, row,
		           [column](Script::CStruct& p)
		           {
			           p.AddPair(Name("dims"), 20.0f, 20.0f);
			           Script::CStruct tags;
			           tags.AddInteger(CBaseMenu::kTagGridX, column);
			           p.AddStructure(Name("tags"), &tags);
		           });
	};
	for (int column = 0; column < 4; ++column)
		cell(("r0c" + std::to_string(column)).c_str(), "row0", column);
	// Row 1 has no column 1, so its children 0, 1 and 2 stand in columns 0, 2 and 3. This gap is
	// what tells a move by column from a move by child index.
	cell("r1c0", "row1", 0);
	cell("r1c2", "row1", 2);
	cell("r1c3", "row1", 3);
	world.Focus("grid");
	world.manager.Update();
	EXPECT_EQ(world.Selected("row0"), "r0c0");

	world.Pad(kPadRight);
	world.Pad(kPadRight);
	EXPECT_EQ(world.Selected("row0"), "r0c2");
	EXPECT_EQ(world.FindAs<CBaseMenu>("row0")->GetGridX(), 2);
	// Down: the next row takes the column and selects its last item at or before it.
	world.Pad(kPadDown);
	EXPECT_EQ(world.Selected("grid"), "row1");
	EXPECT_EQ(world.Selected("row1"), "r1c2");
	EXPECT_EQ(world.FocusedItems("row1"), "r1c2");
	EXPECT_EQ(world.FocusedItems("row0"), "-");
	// Right goes from r1c2 to r1c3, which is column 3 but child 2 of its row. Up then has to
	// select r0c3; carrying the child index instead would end on r0c2.
	world.Pad(kPadRight);
	world.Pad(kPadUp);
	EXPECT_EQ(world.Selected("row0"), "r0c3");
}

TEST(Menu, SelectedItemDestroyedMovesTheSelection)
{
	struct SCase
	{
		const char* title;
		const char* destroyed;
		std::function<void(CWorld&)> destroy;
		const char* selected;
	};
	// Builds a step that destroys the item through the script command and then runs an update, so
	// the menu is laid out again without it.
	const auto byScript = [](const char* id)
	{
		return [id](CWorld& world)
		{
			Script::CStruct params;
			params.AddChecksum(Name("id"), Name(id));
			world.manager.ScriptDestroyScreenElement(&params, &world.caller);
			world.manager.Update();
		};
	};
	// With "b" gone, "c" moves to index 1 and is selected. With "c" gone, index 2 lies past the
	// two items left, so the selection returns to "a". The Die case runs no update, so there the
	// new selection has to be in place when the call returns.
	const SCase cases[] = {
	    {"the item that takes its index is selected", "b", byScript("b"), "c"},
	    {"the last item gone: back to the first", "c", byScript("c"), "a"},
	    {"an item dying by its own Die", "b",
	     [](CWorld& world) { world.Find("b")->CallMemberFunction(Name("Die"), nullptr, &world.caller); }, "c"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CWorld world;
		MakeFocusedMenu(world, "VMenu", {"a", "b", "c"});
		// One press reaches "b" and two reach "c". The loop ends only because every destroyed item
		// is focusable and can be reached by going down.
		while (world.Selected("menu") != c.destroyed)
			world.Pad(kPadDown);
		world.log.Take();
		c.destroy(world);
		EXPECT_EQ(world.Find(c.destroyed), nullptr);
		EXPECT_EQ(world.Selected("menu"), c.selected);
		EXPECT_EQ(world.FocusedItems("menu"), c.selected);
		// The new selection gets a focus event, but there is no unfocus line for the destroyed
		// item.
		EXPECT_EQ(world.log.Take(), std::vector<std::string>{std::string("focus ") + c.selected});
		// The pad goes on from the new selection.
		world.Pad(kPadUp);
		EXPECT_NE(world.Selected("menu"), c.selected);
		EXPECT_EQ(world.FocusedItems("menu"), world.Selected("menu"));
	}
}

TEST(Menu, SelectedItemDestroyedWithoutRecursionLeavesNothingDangling)
{
	// Destroying only the item leaves the menu locked: no new layout, but the pad still moves soundly.
	CWorld world;
	MakeFocusedMenu(world, "VMenu", {"a", "b", "c"});
	world.Pad(kPadDown);
	Script::CStruct params;
	params.AddChecksum(Name("id"), Name("b"));
	// Limits the destruction to the item, and no update follows, so the menu has had no chance to
	// lay itself out before the next press.
	params.AddChecksum(0, Name("dont_recurse"));
	EXPECT_TRUE(world.manager.ScriptDestroyScreenElement(&params, &world.caller));
	world.log.Take();
	world.Pad(kPadUp);
	EXPECT_EQ(world.Selected("menu"), "a");
	// Only a focus line is expected: "b", the former selection, no longer exists to be unfocused.
	EXPECT_EQ(world.log.Take(), std::vector<std::string>{"focus a"});
	EXPECT_EQ(world.FocusedItems("menu"), "a");
}

TEST(Menu, SelectedIndexIs)
{
	CWorld world;
	MakeFocusedMenu(world, "VMenu", {"a", "b", "c", "d"});
	// Three presses from "a" select "d", index 3 and the last of four, so both the number 3 and
	// the flag "last" have to match.
	for (int i = 0; i < 3; ++i)
		world.Pad(kPadDown);
	struct SCase
	{
		const char* title;
		Extra params;
		bool expected;
	};
	const SCase cases[] = {
	    {"the index", [](Script::CStruct& p) { p.AddInteger(0, 3); }, true},
	    {"another index", [](Script::CStruct& p) { p.AddInteger(0, 2); }, false},
	    {"last", Flags({"last"}), true},
	    {"first", Flags({"first"}), false},
	    {"no form", {}, false},
	};
	CScreenElement* menu = world.Find("menu");
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		Script::CStruct params;
		// The "no form" case has an empty function, and calling one would throw.
		if (c.params)
			c.params(params);
		EXPECT_EQ(menu->CallMemberFunction(Name("Menu_SelectedIndexIs"), &params, &world.caller), c.expected);
	}
	// Nothing selected: false whatever is asked.
	CWorld empty;
	// This menu has no items and was never laid out, so even "first" has nothing to match.
	empty.Make("VMenu", "menu", nullptr);
	Script::CStruct first;
	first.AddChecksum(0, Name("first"));
	EXPECT_FALSE(empty.Find("menu")->CallMemberFunction(Name("Menu_SelectedIndexIs"), &first, &empty.caller));
}

// ---- Scrolling menus

// A vertical scrolling menu "scroll" over a column "list" of `count` items "i0".. with a regular spacing of 30 and a
// window of 4 items; `header` makes the first item not focusable.
CBaseScrollingMenu* MakeScrollingList(CWorld& world, int count, const Extra& scrollProps = {}, bool header = false)
{
	// The frame is made before its list because a child names its parent on creation. Four items
	// at a spacing of 30 give a window of 120. Nothing is focused or updated here; each test does
	// that itself, since some set the focus before the first layout. The world keeps the element,
	// and the returned pointer is just for looking at it.
	auto* scroll = dynamic_cast<CBaseScrollingMenu*>(world.Make("VScrollingMenu", "scroll", nullptr,
	                                                            [&](Script::CStruct& p)
	                                                            {
		                                                            p.AddInteger(Name("num_items_to_show"), 4);
		                                                            if (scrollProps)
			                                                            scrollProps(p);
	                                                            }));
	world.Make("VMenu", "list", "scroll", [](Script::CStruct& p) { p.AddInteger(Name("regular_space_amount"), 30); });
	// The mark is stripped by Item, so a header is still found as "i0".
	for (int i = 0; i < count; ++i)
		world.Item((header && i == 0 ? "!i" : "i") + std::to_string(i), "list", 30.0f);
	return scroll;
}

// The items shown (alpha 1), as a range "first-last" of indexes, or "none".
std::string Shown(CWorld& world, int count)
{
	// Needs the items "i0" to "i(count - 1)" to exist. An item is expected to be either fully
	// shown or fully hidden, so an alpha between 0 and 1 fails the test.
	std::vector<int> shown;
	for (int i = 0; i < count; ++i)
	{
		const float alpha = world.Find("i" + std::to_string(i))->Current().alpha;
		EXPECT_TRUE(alpha == 0.0f || alpha == 1.0f);
		if (alpha == 1.0f)
			shown.push_back(i);
	}
	if (shown.empty())
		return "none";
	// The text gives only the first and last index, so a gap between them would go unnoticed
	// without this check.
	for (size_t k = 1; k < shown.size(); ++k)
		EXPECT_EQ(shown[k], shown[0] + static_cast<int>(k)) << "shown items are not one run";
	return std::to_string(shown.front()) + "-" + std::to_string(shown.back());
}

TEST(ScrollingMenu, FocusedItemIsScrolledIntoTheWindow)
{
	CWorld world;
	CBaseScrollingMenu* scroll = MakeScrollingList(world, 10);
	// Focus comes before the first layout, so the first update has to both place the items and
	// scroll to i6.
	world.Focus("scroll", [](Script::CStruct& p) { p.AddChecksum(Name("child_id"), Name("i6")); });
	world.manager.Update();
	EXPECT_FLOAT_EQ(scroll->GetWindowLength(), 120.0f);
	// An offset of 150 is five items of 30. The window then covers 150 to 270, which is i5 to i8,
	// with i6 second in it. The list itself moves by the negative of the offset.
	EXPECT_FLOAT_EQ(scroll->GetScrollOffset(), 150.0f);
	EXPECT_EQ(Shown(world, 10), "5-8");
	EXPECT_FLOAT_EQ(world.Find("list")->GetPos().y, -150.0f);
}

TEST(ScrollingMenu, PadNavigationKeepsTheSelectionInView)
{
	CWorld world;
	MakeScrollingList(world, 10);
	world.Focus("scroll");
	world.manager.Update();
	EXPECT_EQ(world.Selected("list"), "i0");
	EXPECT_EQ(Shown(world, 10), "0-3");
	// Down through the whole list and back up past the top (wrapping), one update per press.
	std::vector<uint32_t> presses(12, kPadDown);
	// Nine presses down reach i9, the tenth wraps to i0 and the twelfth ends on i2. The four
	// presses up go through i1 and i0, wrap to i9 and end on i8, so the window has to jump both
	// ways.
	presses.insert(presses.end(), 4, kPadUp);
	for (const uint32_t pad : presses)
	{
		world.Pad(pad);
		world.manager.Update();
		const std::string selected = world.Selected("list");
		SCOPED_TRACE(selected);
		EXPECT_EQ(world.Find(selected)->Current().alpha, 1.0f);
		const std::string shown = Shown(world, 10);
		const int first = std::stoi(shown.substr(0, shown.find('-')));
		const int last = std::stoi(shown.substr(shown.find('-') + 1));
		// A window of four items always shows four, at the ends of the list and after a wrap as
		// well. Shown has already checked that they are adjacent.
		EXPECT_EQ(last - first, 3);
	}
}

TEST(ScrollingMenu, ScrollSpeedGlidesToTheGoal)
{
	CWorld world;
	CBaseScrollingMenu* scroll =
	    MakeScrollingList(world, 10, [](Script::CStruct& p) { p.AddInteger(Name("scroll_speed"), 100); });
	world.Focus("scroll");
	world.manager.Update();
	ASSERT_FLOAT_EQ(scroll->GetScrollOffset(), 0.0f);
	// To the last item: the goal is 180 (its end at the window's end).
	world.Focus("i9");
	std::vector<float> offsets;
	for (int i = 0; i < 3; ++i)
	{
		// Called directly and not through the manager's update, so that each pass is exactly one
		// scroll step.
		scroll->ScrollUpdate();
		offsets.push_back(scroll->GetScrollOffset());
	}
	// The ten items are 300 long and the window 120, hence the goal of 180. At 100 a step the
	// offset reaches 100, then covers the remaining 80 without overshooting, and stays there.
	EXPECT_EQ(offsets, (std::vector<float>{100.0f, 180.0f, 180.0f}));
	EXPECT_EQ(Shown(world, 10), "6-9");
	// And back to the first.
	world.Focus("i0");
	offsets.clear();
	for (int i = 0; i < 3; ++i)
	{
		scroll->ScrollUpdate();
		offsets.push_back(scroll->GetScrollOffset());
	}
	// The same rule on the way back: 180 - 100 = 80, then the last 80 down to 0, and no offset
	// below it.
	EXPECT_EQ(offsets, (std::vector<float>{80.0f, 0.0f, 0.0f}));
}

TEST(ScrollingMenu, HeaderStaysInViewWithTheFirstFocusableItem)
{
	for (const bool header : {true, false})
	{
		SCOPED_TRACE(header ? "a header first" : "a focusable first item");
		CWorld world;
		CBaseScrollingMenu* scroll = MakeScrollingList(world, 10, {}, header);
		// Starts from the far end, at offset 180, so that going to i1 is a scroll upwards.
		world.Focus("scroll", [](Script::CStruct& p) { p.AddChecksum(Name("child_id"), Name("i9")); });
		world.manager.Update();
		ASSERT_FLOAT_EQ(scroll->GetScrollOffset(), 180.0f);
		world.Focus("i1");
		world.manager.Update();
		// i1 begins at 30, so that offset puts it at the top of the window. If i0 is a header, no
		// press could ever select it and bring it into view, so the offset goes on to 0 and shows
		// it along with i1.
		EXPECT_FLOAT_EQ(scroll->GetScrollOffset(), header ? 0.0f : 30.0f);
		EXPECT_EQ(Shown(world, 10), header ? "0-3" : "1-4");
	}
}

TEST(ScrollingMenu, WindowFlagsJumpToTheEndsAndBack)
{
	CWorld world;
	CBaseScrollingMenu* scroll = MakeScrollingList(world, 10);
	world.manager.Update();
	Script::CStruct toEnd;
	toEnd.AddChecksum(Name("id"), Name("scroll"));
	toEnd.AddChecksum(0, CBaseScrollingMenu::kScrollToEndFlag);
	world.manager.ScriptSetScreenElementProps(&toEnd, &world.caller);
	// Checked straight after the call, with no update in between: the flag takes effect while the
	// properties are being set.
	EXPECT_FLOAT_EQ(scroll->GetScrollOffset(), 180.0f);
	Script::CStruct toStart;
	toStart.AddChecksum(Name("id"), Name("scroll"));
	toStart.AddChecksum(0, CBaseScrollingMenu::kScrollToStartFlag);
	world.manager.ScriptSetScreenElementProps(&toStart, &world.caller);
	world.manager.Update();
	EXPECT_FLOAT_EQ(scroll->GetScrollOffset(), 0.0f);
	EXPECT_EQ(Shown(world, 10), "0-3");
}

TEST(ScrollingMenu, WithoutAMenuOfItsAxisItDoesNothing)
{
	CWorld world;
	auto* scroll = dynamic_cast<CBaseScrollingMenu*>(world.Make("HScrollingMenu", "scroll", nullptr));
	ASSERT_NE(scroll, nullptr);
	// Both kinds carry the vertical type.
	EXPECT_EQ(scroll->GetType(), Front::kVScrollingMenuType);
	world.Make("VMenu", "list", "scroll");
	world.Item("i0", "list");
	world.Item("i1", "list");
	world.Focus("scroll");
	world.manager.Update();
	world.manager.Update();
	// A horizontal frame doesn't take a column as its menu. It therefore neither moves the list,
	// nor hides items, nor passes its focus on, and the checks below cover each of these.
	EXPECT_EQ(scroll->GetInnerMenu(), nullptr);
	EXPECT_FLOAT_EQ(world.Find("list")->GetPos().x, 0.0f);
	EXPECT_EQ(Shown(world, 2), "0-1");
	EXPECT_FALSE(world.FindAs<CBaseMenu>("list")->HasFocus());
}

TEST(ScrollingMenu, ItemsWithoutRegularSpacingAreMeasuredOnceLaidOut)
{
	// A window 60 long over four items 30 high: the menu must not be shifted by the items' places before the
	// layout, and the items shown are those the layout put inside the window.
	CWorld world;
	CBaseScrollingMenu* scroll = dynamic_cast<CBaseScrollingMenu*>(
	    world.Make("VScrollingMenu", "scroll", nullptr, [](Script::CStruct& p) { p.AddPair(Name("dims"), 100, 60); }));
	world.Make("VMenu", "list", "scroll");
	for (int i = 0; i < 4; ++i)
		world.Item("i" + std::to_string(i), "list", 30.0f);
	world.Focus("scroll");
	world.manager.Update();
	world.manager.Update();
	// The list is 120 long and the window 60, so two items fit. With i0 focused nothing may have
	// scrolled, even after a second update.
	EXPECT_FLOAT_EQ(scroll->GetScrollOffset(), 0.0f);
	EXPECT_FLOAT_EQ(world.Find("list")->GetPos().y, 0.0f);
	EXPECT_EQ(Shown(world, 4), "0-1");
	world.Focus("i3");
	world.manager.Update();
	// The end of i3 is at 120, and 120 - 60 puts it at the end of the window, showing i2 and i3.
	EXPECT_FLOAT_EQ(scroll->GetScrollOffset(), 60.0f);
	EXPECT_EQ(Shown(world, 4), "2-3");
}

TEST(ScrollingMenu, ItemsOverlappingToNoPitchLeaveTheOffsetANumber)
{
	// Items pulled onto each other by a negative gap have no pitch to count the window in; a frame without dims
	// has a window of nothing. Scrolling to the last item still gives a finite offset.
	CWorld world;
	CBaseScrollingMenu* scroll = dynamic_cast<CBaseScrollingMenu*>(world.Make("VScrollingMenu", "scroll", nullptr));
	// A height of 30 with a gap of -30 puts each item 0 after the one before, and dividing a
	// length by that distance would give infinity or a NaN.
	world.Make("VMenu", "list", "scroll", [](Script::CStruct& p) { p.AddInteger(Name("spacing_between"), -30); });
	for (int i = 0; i < 3; ++i)
		world.Item("i" + std::to_string(i), "list", 30.0f);
	world.Focus("scroll");
	world.manager.Update();
	world.Focus("i2");
	world.manager.Update();
	// Only finiteness is checked, since no particular offset is the right one here. The list's
	// position is checked too because it follows from the offset.
	EXPECT_TRUE(std::isfinite(scroll->GetScrollOffset()));
	EXPECT_TRUE(std::isfinite(world.Find("list")->GetPos().y));
}

TEST(ScrollingMenu, ItemCountGivenBeforeTheMenuIsKept)
{
	// The frame is laid out once before its menu comes: its window is still counted in items afterwards.
	CWorld world;
	auto* scroll = dynamic_cast<CBaseScrollingMenu*>(world.Make(
	    "VScrollingMenu", "scroll", nullptr, [](Script::CStruct& p) { p.AddInteger(Name("num_items_to_show"), 4); }));
	ASSERT_TRUE(world.manager.SetRoot(Name("scroll")));
	// Lays out the frame while it has no child, when there is no item spacing to turn the count of
	// 4 into a length.
	world.manager.Update();
	world.Make("VMenu", "list", "scroll", [](Script::CStruct& p) { p.AddInteger(Name("regular_space_amount"), 30); });
	for (int i = 0; i < 6; ++i)
		world.Item("i" + std::to_string(i), "list", 30.0f);
	world.manager.Update();
	// The spacing became known only with the list: 4 x 30 = 120, so the count must have survived
	// the earlier layout.
	EXPECT_FLOAT_EQ(scroll->GetWindowLength(), 120.0f);
	EXPECT_EQ(Shown(world, 6), "0-3");
}

TEST(ScrollingMenu, DeletedScrollingMenuLeavesTheTracker)
{
	CWorld world;
	MakeScrollingList(world, 6);
	world.Focus("scroll");
	world.manager.Update();
	Script::CStruct params;
	params.AddChecksum(Name("id"), Name("scroll"));
	// Keeps the list and its items alive while the frame around them goes.
	params.AddChecksum(0, Name("dont_recurse"));
	EXPECT_TRUE(world.manager.ScriptDestroyScreenElement(&params, &world.caller));
	EXPECT_EQ(world.Find("scroll"), nullptr);
	// Its former menu goes on by itself; focus moving in it reaches no deleted listener.
	world.Focus("i5");
	// A lock event to the list, sent after the focus event to i5, gives anything still listening
	// on behalf of the deleted frame a second occasion to be called.
	world.Launch(CScreenElement::kLockEvent, "list");
	EXPECT_NE(world.Find("i5"), nullptr);
}

} // namespace
} // namespace MenuElementTest
