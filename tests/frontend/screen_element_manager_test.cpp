/*
 * Tests the screen element manager through the entrances that scripts and the tracker use, with
 * fake scripts, a stopped clock and a null screen behind it. Each test builds a CWorld, makes
 * named elements with Make, and then calls script functions, launches focus and pad events through
 * the tracker, or calls the manager directly. Results come back in return values, in the
 * parameters of the world's calling script, and in the log that elements write when a pad event
 * reaches them. Some changes take effect only at the next Update, so several tests call it before
 * they look again.
 */
#include "frontend/screen_element_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/crc.h"
#include "frontend/null_services.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "objects/model/object_tracker.h"

namespace ScreenElementManagerTest
{
namespace
{

using Front::CScreenElement;
using Front::CScreenElementManager;

// Being constexpr, it lets the names below be compile-time constants.
constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

constexpr uint32_t kPadUp = Name("pad_up");
constexpr uint32_t kPadChoose = Name("pad_choose");
constexpr uint32_t kContainer = Name("ContainerElement");

// Both times stay at zero, so no result in these tests can depend on time passing.
class CFakeClock final : public Front::IElementClock
{
public:
	uint32_t RealTimeMs() override { return 0; }
	uint32_t GameTimeMs() override { return 0; }
};

// Stands in for the script system without running anything: no script exists, SetProps alone
// counts as a member function, and a spawn is written down for the test to compare.
class CFakeScripts final : public Front::IFrontendScripts
{
public:
	bool ScriptExists(uint32_t) override { return false; }
	void RunScript(uint32_t) override {}
	int GetGlobalChecksums(uint32_t name, std::span<uint32_t> out) override
	{
		// Only the list of pad event types is known here. Any other name answers 0 entries, and
		// `out` is left as it was.
		if (name != Name("pad_event_types"))
			return 0;
		int count = 0;
		for (const uint32_t type : padEventTypes)
			out[count++] = type;
		return count;
	}
	bool IsMemberFunction(uint32_t name) override { return name == Name("SetProps"); }
	bool SpawnOnObject(uint32_t name, const Script::CStruct* params, uint32_t callback,
	                   const Script::CStruct* callbackParams, Obj::CObject& object) override
	{
		int32_t value = 0;
		// The fourth field is true only when the parameters arrived with an integer `v` inside, so
		// an empty structure counts as no parameters. For the callback parameters it is enough
		// that the pointer is not null.
		spawned.push_back({name, callback, object.GetId(), params != nullptr && params->GetInteger(Name("v"), &value),
		                   callbackParams != nullptr});
		return true;
	}
	struct SSpawn
	{
		uint32_t name;
		uint32_t callback;
		uint32_t object;
		bool hasParams;
		bool hasCallbackParams;
		bool operator==(const SSpawn&) const = default;
	};
	std::vector<uint32_t> padEventTypes{kPadUp, kPadChoose};
	std::vector<SSpawn> spawned;
};

// An element that writes "<id>:<event>" into its world's log for every pad event it is handed, and may handle it or
// run a reaction (which may destroy it).
class CLogElement final : public CScreenElement
{
public:
	CLogElement(CScreenElementManager& manager, std::vector<std::string>& log) : CScreenElement(manager), m_log(log) {}
	bool PassEvent(const Script::SScriptEvent& event) override
	{
		// Focus and unfocus events end here without a log line, so the log holds pad events and
		// nothing else.
		if (event.type != kPadUp && event.type != kPadChoose)
			return true;
		// Taken before the reaction runs, since the reaction may destroy this element. After it no
		// member may be touched, so the answer comes from this reference: false tells the caller
		// that the element is gone.
		const Obj::CObjectPtr alive(this);
		m_log.push_back(std::to_string(GetId()) + (event.type == kPadUp ? ":up" : ":choose"));
		// Set before the reaction, so the event counts as handled even when the reaction then
		// destroys the element.
		if (handles)
			event.flags |= Script::kEventHandledFlag;
		if (reaction)
			reaction(*this);
		return alive.Get() != nullptr;
	}
	bool handles = false;
	std::function<void(CLogElement&)> reaction;

private:
	// Belongs to the world and must outlive the element.
	std::vector<std::string>& m_log;
};

// A tracker, the manager over it with containers made as log elements, and a calling script whose parameters take
// the script functions' results.
class CWorld
{
public:
	CWorld()
	{
		// The element factories capture nothing and find the log through Current(), so this must
		// be set before the first element is made. It holds a single world: with two alive at
		// once, elements of the first would write into the log of the second.
		Current() = this;
		manager.RegisterElementKind(kContainer,
		                            [](CScreenElementManager& owner) -> CScreenElement*
		                            { return new CLogElement(owner, Current()->log); });
		// One end token is script enough, because `caller` is never run here. It is needed for the
		// parameter structure in which the manager's functions leave their results.
		static constexpr uint8_t kTokens[] = {static_cast<uint8_t>(Script::EToken::EndOfFile)};
		caller.SetScript(Name("caller"), Script::TokenBytes(kTokens), nullptr, nullptr);
	}
	~CWorld() { Current() = nullptr; }

	// Creates a container through the script function; `extra` adds properties (parent, dims, ...).
	CLogElement* Make(const char* id, const std::function<void(Script::CStruct&)>& extra = {})
	{
		Script::CStruct params;
		params.AddChecksum(Name("type"), kContainer);
		params.AddChecksum(Name("id"), Name(id));
		if (extra)
			extra(params);
		// A true answer does not prove that an element was made: creation also answers true for an
		// unknown type. The lookup below decides, and it gives the newest element when the id was
		// already taken.
		EXPECT_TRUE(manager.ScriptCreateScreenElement(&params, &caller));
		return Find(id);
	}
	// Null both when the name is not registered and when the object behind it is not a
	// CLogElement.
	CLogElement* Find(const char* id) { return dynamic_cast<CLogElement*>(tracker.GetObject(Name(id))); }

	// Calls a script function with `id` = the name and flags.
	bool Call(bool (CScreenElementManager::*function)(Script::CStruct*, Script::CScript*), const char* id,
	          std::initializer_list<const char*> flags = {})
	{
		Script::CStruct params;
		// With a null `id` the component is left out altogether, for functions that name no
		// element, such as ScriptSaveAndClearFocus.
		if (id != nullptr)
			params.AddChecksum(Name("id"), Name(id));
		// A flag is a checksum stored under the name 0, that is, a component without a name.
		for (const char* flag : flags)
			params.AddChecksum(0, Name(flag));
		return (manager.*function)(&params, &caller);
	}

	// Focus is given by launching an event at the element, not by calling the manager.
	// CLogElement::PassEvent does nothing with that event, so the focus lists have to change
	// without the element's help.
	void Focus(CScreenElement& element, int controller)
	{
		Script::CStruct data;
		data.AddInteger(Name("controller"), controller);
		tracker.LaunchEvent(Name("focus"), element.GetId(), Obj::kSystemId, &data, false, -1.0f);
	}

	// The event is aimed at the system id and names no element. Whatever appears in the log was
	// therefore routed there by way of the focus lists.
	void Pad(uint32_t type, int controller = 0)
	{
		Script::CStruct data;
		data.AddInteger(Name("controller"), controller);
		tracker.LaunchEvent(type, Obj::kSystemId, Obj::kSystemId, &data, false, -1.0f);
	}

	std::vector<uint32_t> FocusIds(int controller)
	{
		// As large as the whole pool of entries, so even a list that uses every entry fits. The
		// ids come back in list order, which is the order the tests compare.
		std::array<uint32_t, CScreenElementManager::kFocusEntries> ids{};
		const int count = manager.GetFocusIds(controller, ids);
		return {ids.begin(), ids.begin() + count};
	}

	// Joins the children's ids in sibling order, so a single string comparison checks who the
	// children are and also their order.
	std::string Children(CScreenElement& element)
	{
		std::string names;
		for (CScreenElement* child = element.GetFirstChild(); child != nullptr; child = child->GetNextSibling())
			names += (names.empty() ? "" : " ") + std::to_string(child->GetId());
		return names;
	}

	static CWorld*& Current()
	{
		static CWorld* world = nullptr;
		return world;
	}

	// The order of these members matters. The manager is built from the services above it, so they
	// must come first, and destruction runs the other way: the manager goes before its services,
	// and the log goes last because elements hold a reference to it.
	std::vector<std::string> log;
	Obj::CTracker tracker;
	CFakeScripts scripts;
	CFakeClock clock;
	Front::CNullFrontendScreen screen{640.0f, 480.0f};
	Front::CNullElementProjection projection;
	CScreenElementManager manager{{tracker, scripts, clock, screen, projection}};
	Script::CScript caller;
};

// Builds the same text that CLogElement::PassEvent writes, with the id as a decimal number. The
// two must change together.
std::string Tag(const char* id, const char* what) { return std::to_string(Name(id)) + ":" + what; }

void AddParent(Script::CStruct& params, const char* parent) { params.AddChecksum(Name("parent"), Name(parent)); }

TEST(ScreenElementManagerTree, CreateUnderParentAndReparent)
{
	CWorld world;
	CLogElement* top = world.Make("top");
	ASSERT_NE(top, nullptr);
	CLogElement* a = world.Make("a", [](Script::CStruct& p) { AddParent(p, "top"); });
	CLogElement* b = world.Make("b", [](Script::CStruct& p) { AddParent(p, "top"); });
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(a->GetParent(), top);
	EXPECT_EQ(world.Children(*top), std::to_string(Name("a")) + " " + std::to_string(Name("b")));
	// The first attach onto a tree makes its top the root.
	EXPECT_EQ(world.manager.GetRoot(), top);

	// Re-parenting moves the element to the end of its new parent's children and takes its focus away.
	world.Focus(*b, 0);
	EXPECT_EQ(world.FocusIds(0), std::vector<uint32_t>{Name("b")});
	world.manager.SetParent(*b, a);
	EXPECT_EQ(b->GetParent(), a);
	EXPECT_EQ(world.Children(*top), std::to_string(Name("a")));
	EXPECT_TRUE(world.FocusIds(0).empty());

	// An element under its own descendant would make a loop: refused, the tree stays, and the refusal is said.
	LogTest::CLogCapture log;
	// The tree is now a single line: top, then a, then b. Putting top under b would close a loop
	// through two levels, so looking at direct children alone would not catch it. The call after
	// it tries the shortest loop, an element under itself.
	world.manager.SetParent(*top, b);
	EXPECT_EQ(top->GetParent(), nullptr);
	world.manager.SetParent(*a, a);
	EXPECT_EQ(a->GetParent(), top);
	EXPECT_TRUE(log.Contains("is the element itself or inside it"));

	// A new element made with the id of its own parent takes the id over, so `parent` names the new element: it
	// stays outside the tree, and says so.
	LogTest::CLogCapture again;
	CLogElement* shadow = world.Make("top", [](Script::CStruct& p) { AddParent(p, "top"); });
	ASSERT_NE(shadow, nullptr);
	// `top` still points to the first element while the name now leads to the second, so the
	// pointers have to differ.
	EXPECT_NE(shadow, top);
	EXPECT_EQ(shadow->GetParent(), nullptr);
	EXPECT_TRUE(again.Contains("is the element itself or inside it"));
}

TEST(ScreenElementManagerTree, DestroyFlags)
{
	struct SCase
	{
		const char* title;
		std::vector<const char*> flags;
		bool middleLives;
		bool leafLives;
		bool middleAttached; // the middle element still under the top
	};
	// The flags are read against the chain top, middle, leaf, with middle as the element
	// destroyed. `dont_recurse` spares what is below it and `preserve_parent` spares the element
	// itself, so together they leave nothing to destroy.
	const SCase cases[] = {
	    {"neither flag: the subtree goes", {}, false, false, false},
	    {"preserve_parent: only the descendants go", {"preserve_parent"}, true, false, true},
	    {"dont_recurse: only the element goes", {"dont_recurse"}, false, true, false},
	    {"both flags change nothing", {"dont_recurse", "preserve_parent"}, true, true, true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CWorld world;
		world.Make("top");
		world.Make("middle", [](Script::CStruct& p) { AddParent(p, "top"); });
		CLogElement* leaf = world.Make("leaf", [](Script::CStruct& p) { AddParent(p, "middle"); });
		// Find shows only whether the name is still registered, while this reference shows whether
		// the object itself still exists. Both are checked, since one could go without the other.
		const Obj::CObjectPtr leafRef(leaf);
		Script::CStruct params;
		params.AddChecksum(Name("id"), Name("middle"));
		for (const char* flag : c.flags)
			params.AddChecksum(0, Name(flag));
		EXPECT_TRUE(world.manager.ScriptDestroyScreenElement(&params, &world.caller));
		CLogElement* middle = world.Find("middle");
		EXPECT_EQ(middle != nullptr, c.middleLives);
		EXPECT_EQ(world.Find("leaf") != nullptr, c.leafLives);
		EXPECT_EQ(leafRef.Get() != nullptr, c.leafLives);
		EXPECT_EQ(middle != nullptr && middle->GetParent() == world.Find("top"), c.middleAttached);
		// Only the dont_recurse case gets here. The leaf has outlived its parent and must end up
		// with no parent, not with a pointer to the destroyed one.
		if (c.leafLives && !c.middleLives)
		{
			EXPECT_EQ(world.Find("leaf")->GetParent(), nullptr);
		}
	}
}

TEST(ScreenElementManagerTree, DestroyingTheRootPicksTheFirstParentlessElement)
{
	CWorld world;
	// Made first and never attached, so it is the first element without a parent once top is gone.
	// The child cannot be chosen, because destroying top without flags takes the child along.
	world.Make("loose");
	world.Make("top");
	world.Make("child", [](Script::CStruct& p) { AddParent(p, "top"); });
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptSetRootScreenElement, "top"));
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptDestroyScreenElement, "top"));
	EXPECT_EQ(world.manager.GetRoot(), world.Find("loose"));
	EXPECT_FALSE(world.Call(&CScreenElementManager::ScriptSetRootScreenElement, "top"));
}

TEST(ScreenElementManagerTree, ADestroyedElementIsNotFound)
{
	CWorld world;
	CLogElement* gone = world.Make("gone");
	world.Focus(*gone, 0);
	// Checked while the element still exists, so that the false answer to the same question below
	// can only come from its destruction.
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptIsScreenElementInFocus, "gone"));
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptDestroyScreenElement, "gone"));
	EXPECT_FALSE(world.Call(&CScreenElementManager::ScriptScreenElementExists, "gone"));
	EXPECT_FALSE(world.Call(&CScreenElementManager::ScriptIsScreenElementInFocus, "gone"));
	EXPECT_FALSE(world.Call(&CScreenElementManager::ScriptSetScreenElementProps, "gone"));
	EXPECT_FALSE(world.Call(&CScreenElementManager::ScriptGetScreenElementDims, "gone"));
	EXPECT_FALSE(world.Call(&CScreenElementManager::ScriptDestroyScreenElement, "gone"));
	EXPECT_FALSE(world.manager.GetElement(Name("gone")));
	// A pad event finds nobody to go to.
	world.Pad(kPadUp);
	EXPECT_TRUE(world.log.empty());
}

TEST(ScreenElementManagerTypes, UnknownTypesAndKindsWithoutFactoryCreateNothing)
{
	struct SCase
	{
		const char* type;
		const char* said; // the line said once, or null
	};
	const SCase cases[] = {
	    {"NoSuchElement", nullptr},
	    {"TextElement", "text elements: no factory is registered"},
	    {"VMenu", "menus: no factory is registered"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.type);
		CWorld world;
		LogTest::CLogCapture log;
		Script::CStruct params;
		params.AddChecksum(Name("type"), Name(c.type));
		params.AddChecksum(Name("id"), Name("x"));
		EXPECT_TRUE(world.manager.ScriptCreateScreenElement(&params, &world.caller));
		uint32_t id = 0;
		EXPECT_TRUE(world.caller.GetParams()->GetChecksum(Name("id"), &id));
		// The call answers true although nothing was made. A script learns of the failure from the
		// id left in its parameters, which is kNoElementId.
		EXPECT_EQ(id, CScreenElementManager::kNoElementId);
		EXPECT_EQ(world.tracker.GetObject(Name("x")), nullptr);
		// One check serves both kinds of case. With a line given, that line must be in the log;
		// with null, the words "no factory" must be absent, so an unknown type passes silently.
		EXPECT_EQ(log.Contains(c.said != nullptr ? c.said : "no factory"), c.said != nullptr);
	}
}

TEST(ScreenElementManagerIds, Forms)
{
	CWorld world;
	// The tree behind the cases: menu holds first at index 0 and second at index 1, second also
	// answers to the local id ok_button, and label is the only child of second.
	world.Make("menu");
	world.Make("first", [](Script::CStruct& p) { AddParent(p, "menu"); });
	world.Make("second",
	           [](Script::CStruct& p)
	           {
		           AddParent(p, "menu");
		           p.AddChecksum(Name("local_id"), Name("ok_button"));
	           });
	world.Make("label", [](Script::CStruct& p) { AddParent(p, "second"); });
	world.tracker.AddAlias(Name("current_menu"), *world.Find("menu"));

	struct SCase
	{
		const char* title;
		std::function<void(Script::CStruct&)> id; // adds the `id` component
		const char* resolved;                     // null: does not resolve
	};
	auto nested = [](std::function<void(Script::CStruct&)> fill)
	{
		// The returned function runs long after nested() has ended, so it keeps its own copy of
		// `fill`. It wraps what `fill` adds in a structure and passes that as the `id` component.
		return [fill](Script::CStruct& params)
		{
			Script::CStruct structure;
			fill(structure);
			params.AddStructure(Name("id"), &structure);
		};
	};
	const SCase cases[] = {
	    {"a checksum", [](Script::CStruct& p) { p.AddChecksum(Name("id"), Name("first")); }, "first"},
	    {"an alias", [](Script::CStruct& p) { p.AddChecksum(Name("id"), Name("current_menu")); }, "menu"},
	    {"a child by index",
	     nested([](Script::CStruct& s) { s.AddChecksum(0, Name("menu")), s.AddInteger(Name("child"), 1); }), "second"},
	    {"a child by local id",
	     nested([](Script::CStruct& s)
	            { s.AddChecksum(0, Name("menu")), s.AddChecksum(Name("child"), Name("ok_button")); }),
	     "second"},
	    {"nested one level deeper",
	     nested(
	         [](Script::CStruct& s)
	         {
		         s.AddChecksum(0, Name("current_menu"));
		         Script::CStruct inner;
		         inner.AddChecksum(0, Name("ok_button"));
		         inner.AddInteger(Name("child"), 0);
		         // Resolved from the outside in: the alias current_menu gives menu, ok_button is
		         // looked up among the children of menu and gives second, and index 0 below second
		         // gives label.
		         s.AddStructure(Name("child"), &inner);
	         }),
	     "label"},
	    {"a child index past the end",
	     nested([](Script::CStruct& s) { s.AddChecksum(0, Name("menu")), s.AddInteger(Name("child"), 2); }), nullptr},
	    {"an unknown local id",
	     nested([](Script::CStruct& s) { s.AddChecksum(0, Name("menu")), s.AddChecksum(Name("child"), Name("nope")); }),
	     nullptr},
	    {"an unknown top element",
	     nested([](Script::CStruct& s) { s.AddChecksum(0, Name("nope")), s.AddInteger(Name("child"), 0); }), nullptr},
	    {"an index at the top has no scope", nested([](Script::CStruct& s) { s.AddInteger(0, 0); }), nullptr},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		Script::CStruct params;
		c.id(params);
		// Cleared for every case, so that a resolved_id left by an earlier case cannot pass for
		// the result of this one.
		world.caller.GetParams()->Clear();
		const bool resolved = world.manager.ScriptResolveScreenElementID(&params, &world.caller);
		EXPECT_EQ(resolved, c.resolved != nullptr);
		uint32_t id = 0;
		if (c.resolved != nullptr)
		{
			EXPECT_TRUE(world.caller.GetParams()->GetChecksum(Name("resolved_id"), &id));
			EXPECT_EQ(id, Name(c.resolved));
		}
	}
	// The tracker's functions reach the structure form through the objects' service.
	Obj::IScreenElements& service = world.manager;
	// Here the structure is the id itself and is not wrapped in an `id` component as in the cases
	// above. Index 0 under menu is first.
	Script::CStruct byIndex;
	byIndex.AddChecksum(0, Name("menu"));
	byIndex.AddInteger(Name("child"), 0);
	uint32_t id = 0;
	EXPECT_TRUE(service.ResolveScreenElementId(byIndex, &id));
	EXPECT_EQ(id, Name("first"));
}

TEST(ScreenElementManagerFocus, PadEventsGoToTheFocusedElements)
{
	struct SCase
	{
		const char* title;
		bool firstHandles;
		bool firstPassThrough;
		std::vector<std::string> log;
	};
	// In the third case the first element marks the event as handled and the second still receives
	// it, so pass-through outweighs the handled flag.
	const SCase cases[] = {
	    {"the first does not handle: both receive", false, false, {Tag("one", "up"), Tag("two", "up")}},
	    {"the first handles: only it receives", true, false, {Tag("one", "up")}},
	    {"the first is pass-through: both receive", true, true, {Tag("one", "up"), Tag("two", "up")}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CWorld world;
		CLogElement* one = world.Make("one",
		                              [&c](Script::CStruct& p)
		                              {
			                              if (c.firstPassThrough)
				                              p.AddChecksum(0, 0x22c205dd);
		                              });
		CLogElement* two = world.Make("two");
		CLogElement* other = world.Make("other");
		one->handles = c.firstHandles;
		world.Focus(*one, 0);
		world.Focus(*two, 0);
		// Focused for another controller. It is missing from every expected log, which shows that
		// an event stays with the list of its own controller.
		world.Focus(*other, 2);
		world.Pad(kPadUp);
		EXPECT_EQ(world.log, c.log);
		// An event type outside pad_event_types is not routed.
		world.log.clear();
		world.Pad(Name("pad_left"));
		EXPECT_TRUE(world.log.empty());
	}
}

TEST(ScreenElementManagerFocus, ListsPerController)
{
	CWorld world;
	CLogElement* a = world.Make("a");
	CLogElement* b = world.Make("b");
	world.Focus(*a, 0);
	world.Focus(*b, 2);
	world.Focus(*a, 2);
	// Focusing an element twice for the same controller must not add a second entry. The list
	// stays b, a, in the order in which the focus first came.
	world.Focus(*a, 2);
	EXPECT_EQ(world.FocusIds(0), std::vector<uint32_t>{Name("a")});
	EXPECT_EQ(world.FocusIds(2), (std::vector<uint32_t>{Name("b"), Name("a")}));
	world.Pad(kPadChoose, 2);
	EXPECT_EQ(world.log, (std::vector<std::string>{Tag("b", "choose"), Tag("a", "choose")}));
	// A controller outside the four lists reaches no one.
	world.log.clear();
	// The number comes from the event's data, so one without a list has to be ignored and not used
	// as an index.
	world.Pad(kPadChoose, 7);
	EXPECT_TRUE(world.log.empty());
	// Unfocus takes the element out of every list.
	world.tracker.LaunchEvent(Name("unfocus"), a->GetId(), Obj::kSystemId, nullptr, false, -1.0f);
	EXPECT_TRUE(world.FocusIds(0).empty());
	EXPECT_EQ(world.FocusIds(2), std::vector<uint32_t>{Name("b")});
}

TEST(ScreenElementManagerFocus, PriorityModeOffersOnlyTheTopGroup)
{
	CWorld world;
	CLogElement* low = world.Make("low", [](Script::CStruct& p) { p.AddInteger(Name("priority"), 1); });
	CLogElement* high = world.Make("high", [](Script::CStruct& p) { p.AddInteger(Name("priority"), 5); });
	CLogElement* plain = world.Make("plain");
	EXPECT_TRUE(world.manager.HasPriorityElements());
	EXPECT_TRUE(world.manager.IsTopPriority(Name("high")));
	EXPECT_FALSE(world.manager.IsTopPriority(Name("low")));
	// `high` is focused last and no element handles events, so without priorities all three would
	// log the event. Only `high` does, which shows that the group is chosen by priority and not by
	// focus order, and that an element with no priority is left out.
	world.Focus(*plain, 0);
	world.Focus(*low, 0);
	world.Focus(*high, 0);
	world.Pad(kPadUp);
	EXPECT_EQ(world.log, std::vector<std::string>{Tag("high", "up")});
	// The lower one was hidden when the higher one came.
	EXPECT_TRUE(low->IsHidden());
	EXPECT_FALSE(high->IsHidden());

	// Once the top one is gone, the next update refreshes the table and unhides the highest left.
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptDestroyScreenElement, "high"));
	// The table is brought up to date here, not at the moment of destruction. Only `low` is left
	// in it, hence the count of 1, and `low` becomes the top group and receives the next pad
	// event.
	world.manager.Update();
	EXPECT_EQ(world.manager.GetPriorityCount(), 1);
	EXPECT_FALSE(low->IsHidden());
	world.log.clear();
	world.Pad(kPadUp);
	EXPECT_EQ(world.log, std::vector<std::string>{Tag("low", "up")});
}

TEST(ScreenElementManagerFocus, SuspendedInsideAnUnlockedElement)
{
	CWorld world;
	CLogElement* menu = world.Make("menu");
	CLogElement* item = world.Make("item", [](Script::CStruct& p) { AddParent(p, "menu"); });
	menu->SetLock(true);
	world.Focus(*item, 0);
	// The lock is taken off the parent and not off the item: a focus is suspended when an element
	// above it is unlocked. The entry itself is kept, which is why no new focus event is needed
	// after the update.
	menu->SetLock(false);
	EXPECT_FALSE(world.Call(&CScreenElementManager::ScriptIsScreenElementInFocus, "item"));
	world.Pad(kPadUp);
	EXPECT_TRUE(world.log.empty());
	// The next update locks every element of the tree again, which resumes the focus.
	world.manager.Update();
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptIsScreenElementInFocus, "item"));
	world.Pad(kPadUp);
	EXPECT_EQ(world.log, std::vector<std::string>{Tag("item", "up")});
}

TEST(ScreenElementManagerFocus, DestroyingAnElementInItsOwnHandlerIsSafe)
{
	struct SCase
	{
		const char* title;
		bool handles;
		std::vector<std::string> log;
	};
	// Destruction does not change the routing rule. An unhandled event goes on to the second
	// element although the first has just gone, and a handled one stops, because the flag was set
	// before the reaction ran.
	const SCase cases[] = {
	    {"not handled: the next one still receives", false, {Tag("first", "up"), Tag("second", "up")}},
	    {"handled: routing stops", true, {Tag("first", "up")}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		CWorld world;
		CLogElement* first = world.Make("first");
		CLogElement* second = world.Make("second");
		first->handles = c.handles;
		first->reaction = [&world](CLogElement& self)
		{ world.manager.DestroyElement(self, true, false, self.GetOwnScriptIfAny()); };
		const Obj::CObjectPtr firstRef(first);
		world.Focus(*first, 0);
		world.Focus(*second, 0);
		world.Pad(kPadUp);
		EXPECT_EQ(world.log, c.log);
		// The name is gone as soon as routing ends, but the object is only required to be gone
		// after the update that follows. Code that runs between the two should go by the name.
		EXPECT_EQ(world.Find("first"), nullptr);
		world.manager.Update();
		EXPECT_FALSE(firstRef);
		EXPECT_EQ(world.FocusIds(0), std::vector<uint32_t>{Name("second")});
		// Its freed entry is reused without breaking the list.
		CLogElement* third = world.Make("third");
		world.Focus(*third, 0);
		EXPECT_EQ(world.FocusIds(0), (std::vector<uint32_t>{Name("second"), Name("third")}));
	}
}

TEST(ScreenElementManagerFocus, SaveAndRestoreFocus)
{
	CWorld world;
	std::vector<uint32_t> saved;
	for (const char* id : {"e0", "e1", "e2", "e3", "e4"})
	{
		// All five go to controller 0 one after another, so `saved` also records the order that
		// the restore has to bring back.
		world.Focus(*world.Make(id), 0);
		saved.push_back(Name(id));
	}
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptSaveAndClearFocus, nullptr));
	EXPECT_TRUE(world.FocusIds(0).empty());
	EXPECT_FALSE(world.Call(&CScreenElementManager::ScriptIsScreenElementInFocus, "e0"));
	CLogElement* dialog = world.Make("dialog");
	// Focus gained while the saved list is put away does not survive the restore: the list
	// afterwards equals `saved`, without the dialog.
	world.Focus(*dialog, 0);
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptRestoreFocus, nullptr));
	EXPECT_EQ(world.FocusIds(0), saved);
	// A second restore keeps the list, and the entries of the dialog went back to the pool: every one of the 48 can
	// still be used.
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptRestoreFocus, nullptr));
	EXPECT_EQ(world.FocusIds(0), saved);
	// Controller 1 takes all that controller 0 leaves: 48 - 5 = 43 entries from the one pool that
	// the controllers share. Had the dialog's entry not been given back, the last of these focuses
	// would be dropped and the list would hold 42.
	for (int index = 0; index < CScreenElementManager::kFocusEntries - 5; ++index)
		world.Focus(*world.Make(("f" + std::to_string(index)).c_str()), 1);
	EXPECT_EQ(world.FocusIds(1).size(), static_cast<size_t>(CScreenElementManager::kFocusEntries - 5));
	// The pool is full now: a new focus is dropped.
	world.Focus(*dialog, 3);
	EXPECT_TRUE(world.FocusIds(3).empty());
}

TEST(ScreenElementManagerFunctions, DimsAndPosition)
{
	CWorld world;
	CLogElement* box = world.Make("box",
	                              [](Script::CStruct& p)
	                              {
		                              p.AddPair(Name("dims"), 100.0f, 50.0f);
		                              p.AddPair(Name("pos"), 30.0f, 40.0f);
		                              p.AddPair(Name("scale"), 1.5f, 0.5f);
		                              Script::CArray just;
		                              just.SetSizeAndType(2, Script::ESymbolType::Name);
		                              just.SetChecksum(0, Name("left"));
		                              just.SetChecksum(1, Name("top"));
		                              p.AddArray(Name("just"), &just);
		                              just.Clear();
	                              });
	ASSERT_NE(box, nullptr);
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptGetScreenElementDims, "box"));
	int32_t width = 0;
	int32_t height = 0;
	EXPECT_TRUE(world.caller.GetParams()->GetInteger(Name("width"), &width));
	EXPECT_TRUE(world.caller.GetParams()->GetInteger(Name("height"), &height));
	// The size is answered with the scale applied: 100 * 1.5 = 150 wide and 50 * 0.5 = 25 high.
	// The local position below is the plain `pos` again, since the box is justified to its left
	// top corner.
	EXPECT_EQ(width, 150);
	EXPECT_EQ(height, 25);
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptGetScreenElementPosition, "box", {"local"}));
	float x = 0.0f;
	float y = 0.0f;
	EXPECT_TRUE(world.caller.GetParams()->GetPair(Name("ScreenElementPos"), &x, &y));
	EXPECT_FLOAT_EQ(x, 30.0f);
	EXPECT_FLOAT_EQ(y, 40.0f);

	// Dims past the integer range answer the range's ends.
	world.Make("huge", [](Script::CStruct& p) { p.AddPair(Name("dims"), 1.0e10f, -1.0e10f); });
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptGetScreenElementDims, "huge"));
	EXPECT_TRUE(world.caller.GetParams()->GetInteger(Name("width"), &width));
	EXPECT_TRUE(world.caller.GetParams()->GetInteger(Name("height"), &height));
	// The largest int32_t is 2147483647, far below 1.0e10. Converting such a float directly is
	// undefined in C++, so the value has to be limited before the conversion.
	EXPECT_EQ(width, std::numeric_limits<int32_t>::max());
	EXPECT_EQ(height, std::numeric_limits<int32_t>::min());
}

TEST(ScreenElementManagerFunctions, ChildrenLockAndPause)
{
	CWorld world;
	CLogElement* menu = world.Make("menu");
	world.Make("a", [](Script::CStruct& p) { AddParent(p, "menu"); });
	world.Make("b", [](Script::CStruct& p) { AddParent(p, "menu"); });
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptGetScreenElementChildren, "menu"));
	Script::CArray* children = nullptr;
	ASSERT_TRUE(world.caller.GetParams()->GetArray(Name("children"), &children));
	// An ASSERT and not an EXPECT, because the lines below index the array and must not run when
	// it is shorter.
	ASSERT_EQ(children->GetSize(), 2u);
	EXPECT_EQ(children->GetChecksum(0).GetValue(), Name("a"));
	EXPECT_EQ(children->GetChecksum(1).GetValue(), Name("b"));
	// An element without children answers false, so a script can use the call itself as the
	// question.
	EXPECT_FALSE(world.Call(&CScreenElementManager::ScriptGetScreenElementChildren, "a"));

	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptSetScreenElementLock, "menu"));
	EXPECT_TRUE(menu->IsLocked());
	// Without a flag the function locks; `off` turns the same call into an unlock.
	EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptSetScreenElementLock, "menu", {"off"}));
	EXPECT_FALSE(menu->IsLocked());

	world.manager.PauseAll(true);
	EXPECT_TRUE(menu->IsPaused());
	EXPECT_TRUE(world.Find("b")->IsPaused());
	world.manager.PauseAll(false);
	EXPECT_FALSE(world.Find("b")->IsPaused());
}

TEST(ScreenElementManagerFunctions, RunScriptOnScreenElement)
{
	CWorld world;
	world.Make("box");
	Script::CStruct inner;
	inner.AddInteger(Name("v"), 1);

	// A member function runs on the element with the call's params.
	Script::CStruct member;
	member.AddChecksum(Name("id"), Name("box"));
	member.AddChecksum(0, Name("SetProps"));
	Script::CStruct hide;
	hide.AddChecksum(0, Name("hide"));
	member.AddStructure(Name("params"), &hide);
	EXPECT_TRUE(world.manager.ScriptRunScriptOnScreenElement(&member, &world.caller));
	EXPECT_TRUE(world.Find("box")->IsHidden());
	// SetProps was called directly. Had it been taken for a script name, it would show up among
	// the recorded spawns.
	EXPECT_TRUE(world.scripts.spawned.empty());

	// Any other name is spawned on the element with its callback.
	Script::CStruct spawn;
	spawn.AddChecksum(Name("id"), Name("box"));
	spawn.AddChecksum(0, Name("blink"));
	spawn.AddStructure(Name("params"), &inner);
	spawn.AddChecksum(Name("callback"), Name("done"));
	spawn.AddStructure(Name("callback_params"), &inner);
	EXPECT_TRUE(world.manager.ScriptRunScriptOnScreenElement(&spawn, &world.caller));
	EXPECT_EQ(world.scripts.spawned,
	          (std::vector<CFakeScripts::SSpawn>{{Name("blink"), Name("done"), Name("box"), true, true}}));

	// No element: nothing runs.
	spawn.AddChecksum(Name("id"), Name("nothing"));
	EXPECT_FALSE(world.manager.ScriptRunScriptOnScreenElement(&spawn, &world.caller));
	EXPECT_EQ(world.scripts.spawned.size(), 1u);
}

TEST(ScreenElementManagerFunctions, SystemInitMakesTheRootWindow)
{
	for (const bool windows : {true, false})
	{
		SCOPED_TRACE(windows ? "with window elements" : "without window elements");
		CWorld world;
		// Listens from before the first call, so the message about the missing factory is caught
		// whichever of the two calls logs it.
		LogTest::CLogCapture log;
		if (windows)
		{
			world.manager.RegisterElementKind(Name("WindowElement"),
			                                  [](CScreenElementManager& owner) -> CScreenElement*
			                                  { return new CLogElement(owner, CWorld::Current()->log); });
		}
		EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptScreenElementSystemInit, nullptr));
		EXPECT_EQ(world.Find("root_window") != nullptr, windows);
		// A second call keeps the window made by the first: no other element takes its name.
		const CScreenElement* first = world.Find("root_window");
		// The pointer comparison alone would miss an extra window made under another name or none,
		// so the number of elements is compared as well. Without a window factory both lookups
		// give null and the count must still not change.
		const int elements = world.manager.GetObjectList().CountItems();
		EXPECT_TRUE(world.Call(&CScreenElementManager::ScriptScreenElementSystemInit, nullptr));
		EXPECT_EQ(world.Find("root_window"), first);
		EXPECT_EQ(world.manager.GetObjectList().CountItems(), elements);
		EXPECT_EQ(log.Contains("window elements: no factory is registered"), !windows);
		// The root stays empty until a script names it or an element is attached under the window.
		EXPECT_EQ(world.manager.GetRoot(), nullptr);
		if (windows)
		{
			// Attaching the first element below the window makes the window the root, by the same
			// rule as for any other tree.
			world.Make("hud", [](Script::CStruct& p) { AddParent(p, "root_window"); });
			EXPECT_EQ(world.manager.GetRoot(), world.Find("root_window"));
		}
	}
}

} // namespace
} // namespace ScreenElementManagerTest
