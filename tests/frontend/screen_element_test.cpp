/*
 * Checks how screen elements link into a tree, turn properties into state, work out their
 * placement, launch lock events and answer script calls. Each test builds a CFakeOwner that makes
 * and keeps the elements, then changes them with setters or by filling a CStruct for SetProps. An
 * element's own values can be read straight after that, while absolute positions and locks come
 * from an Update on the top element, which works down through its children. Event tests also put a
 * recording tracker behind a manager, to compare launched events in order or react to them while
 * the update is still running.
 */
#include "frontend/screen_element.h"

#include <gtest/gtest.h>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/base_manager.h"
#include "screen_element_fakes.h"

namespace ScreenElementTest
{
namespace
{

using Crc::literals::operator""_crc;
using Front::CScreenElement;
using FrontTest::CFakeOwner;
using FrontTest::CRecordingTracker;

// Nothing here deletes the returned array: callers hand it straight to AddArrayPointer, so make a
// fresh one for each property.
Script::CArray* IntArray(std::initializer_list<int32_t> values)
{
	auto* array = new Script::CArray;
	// Size and type are fixed up front because the loop then fills the entries by index.
	array->SetSizeAndType(static_cast<uint32_t>(values.size()), Script::ESymbolType::Integer);
	uint32_t i = 0;
	for (int32_t v : values)
		array->SetInteger(i++, v);
	return array;
}

// Builds the two-name form of a pair property: the first name gives x, the second y.
Script::CArray* NameArray(uint32_t a, uint32_t b)
{
	auto* array = new Script::CArray;
	array->SetSizeAndType(2, Script::ESymbolType::Name);
	array->SetChecksum(0, a);
	array->SetChecksum(1, b);
	return array;
}

// Covers the sibling links through append, move, refusal, destruction and detaching. Children keep
// the order in which they were attached, an index outside 0 to count - 1 gives null, and an
// unknown id gives -1.
TEST(ScreenElementTree, AppendReparentDestroy)
{
	CFakeOwner owner;
	CScreenElement* root = owner.Make("root"_crc);
	CScreenElement* a = owner.Make("a"_crc);
	CScreenElement* b = owner.Make("b"_crc);
	CScreenElement* c = owner.Make("c"_crc);
	a->SetParent(root);
	b->SetParent(root);
	c->SetParent(root);
	ASSERT_EQ(root->GetChildCount(), 3);
	EXPECT_EQ(root->GetChild(0), a);
	EXPECT_EQ(root->GetChild(1), b);
	EXPECT_EQ(root->GetChild(2), c);
	EXPECT_EQ(root->GetChild(3), nullptr);
	EXPECT_EQ(root->GetChild(-1), nullptr);
	EXPECT_EQ(root->GetChildIndex("c"_crc), 2);
	EXPECT_EQ(root->GetChildIndex("nobody"_crc), -1);

	// Re-parenting moves b out of root's chain and to the end of a's.
	b->SetParent(a);
	// Taking b from the middle has to join its two neighbours in both directions, so the next and
	// previous links are checked separately.
	EXPECT_EQ(root->GetChildCount(), 2);
	EXPECT_EQ(a->GetNextSibling(), c);
	EXPECT_EQ(c->GetPrevSibling(), a);
	EXPECT_EQ(a->GetFirstChild(), b);
	EXPECT_EQ(b->GetParent(), a);
	EXPECT_TRUE(b->IsDescendantOf(root));

	// A parent from inside the element's own subtree would make a loop: refused, the tree stays as it was.
	root->SetParent(b);
	// The shortest loop, an element as its own parent. The call before it is the longer one: b
	// sits two levels below root, so looking at direct children alone would miss it.
	a->SetParent(a);
	EXPECT_EQ(root->GetParent(), nullptr);
	EXPECT_EQ(a->GetParent(), root);

	// Destroying a leaves its child out of the tree but alive, and root's chain whole.
	owner.DestroyElement(*a, false, false, nullptr);
	// The first false passed to DestroyElement is what spares b; where other tests pass true, the
	// elements below go as well.
	EXPECT_EQ(root->GetChildCount(), 1);
	EXPECT_EQ(root->GetFirstChild(), c);
	EXPECT_EQ(c->GetPrevSibling(), nullptr);
	EXPECT_TRUE(owner.Owns(b));
	EXPECT_EQ(b->GetParent(), nullptr);

	// Detaching the last child leaves root empty.
	c->SetParent(nullptr);
	EXPECT_EQ(root->GetFirstChild(), nullptr);
}

// An element without a z of its own takes its parent's plus one, here 10, 11, 12. The lower levels
// are linked before child joins root, so attaching has to renumber the whole subtree and not just
// the element being moved.
TEST(ScreenElementTree, ZPriorityAndPriorityGroupPassDown)
{
	CFakeOwner owner;
	CScreenElement* root = owner.Make();
	CScreenElement* child = owner.Make();
	CScreenElement* grandchild = owner.Make();
	CScreenElement* explicitZ = owner.Make();
	grandchild->SetParent(child);
	explicitZ->SetParent(grandchild);
	// Setting z directly marks it as the element's own, so the later renumbering leaves 50 alone.
	// The priority group is separate and still reaches this element.
	explicitZ->SetZPriority(50.0f);
	root->SetZPriority(10.0f);
	Script::CStruct props;
	props.AddInteger("priority"_crc, 3);
	root->SetProps(&props);

	child->SetParent(root);
	EXPECT_FLOAT_EQ(child->GetZPriority(), 11.0f);
	EXPECT_FLOAT_EQ(grandchild->GetZPriority(), 12.0f);
	EXPECT_FLOAT_EQ(explicitZ->GetZPriority(), 50.0f); // its own z stays
	for (const CScreenElement* e : {child, grandchild, explicitZ})
	{
		EXPECT_TRUE((e->GetFlags() & CScreenElement::kFlagPriorityGroup) != 0);
		EXPECT_EQ(e->GetPriority(), 3u);
	}

	child->SetParent(nullptr);
	// With no parent to count from, child starts again at 0 and grandchild follows at 0 + 1.
	EXPECT_FLOAT_EQ(child->GetZPriority(), 0.0f);
	EXPECT_FLOAT_EQ(grandchild->GetZPriority(), 1.0f);
}

// The elements are made without ids, so the local id alone has to find the icon. GetWindow climbs
// from the parent upwards: icon passes box, which is no window, and stops at the element whose
// type is WindowElement.
TEST(ScreenElementTree, LookupsByLocalIdAndWindow)
{
	CFakeOwner owner;
	CScreenElement* window = owner.Make();
	window->SetType("WindowElement"_crc);
	CScreenElement* box = owner.Make();
	CScreenElement* icon = owner.Make();
	box->SetParent(window);
	icon->SetParent(box);
	Script::CStruct props;
	props.AddChecksum("local_id"_crc, "icon"_crc);
	icon->SetProps(&props);

	EXPECT_EQ(box->GetChildByLocalId("icon"_crc), icon);
	EXPECT_EQ(box->GetChildByLocalId("other"_crc), nullptr);
	EXPECT_EQ(icon->GetWindow(), window);
	EXPECT_EQ(window->GetWindow(), nullptr); // never itself
}

// Upper-left corners from the justification, position, dims and scale.
TEST(ScreenElementGeometry, UpperLeftFromJustification)
{
	struct SCase
	{
		float justX, justY;
		float expectX, expectY;
	};
	// The corner is pos - (just + 1) / 2 * dims * scale. The scaled size is 80 by 40, so just 0
	// takes off half, giving (100 - 40, 50 - 20) = (60, 30), and just 1 takes off all of it,
	// giving (20, 10). The last row mixes the two to show that the axes are independent.
	const SCase cases[] = {{-1, -1, 100, 50}, {0, 0, 60, 30}, {1, 1, 20, 10}, {-1, 1, 100, 10}};
	for (const SCase& c : cases)
	{
		CFakeOwner owner;
		CScreenElement* e = owner.Make();
		// The position is given last: a justification set later keeps the corner and moves the position.
		Script::CStruct shape;
		shape.AddPair("just"_crc, c.justX, c.justY);
		shape.AddPair("dims"_crc, 40, 20);
		shape.AddFloat("scale"_crc, 2);
		e->SetProps(&shape);
		Script::CStruct place;
		place.AddPair("pos"_crc, 100, 50);
		e->SetProps(&place);
		SCOPED_TRACE(testing::Message() << "just " << c.justX << "," << c.justY);
		EXPECT_FLOAT_EQ(e->GetUpperLeft().x, c.expectX);
		EXPECT_FLOAT_EQ(e->GetUpperLeft().y, c.expectY);
	}
}

// The reverse of the case above: the corner is held and the position gives way. Going from just -1
// to 1 moves the position by the full scaled size, 100 + 80 = 180 and 50 + 40 = 90.
TEST(ScreenElementGeometry, ChangingJustKeepsTheCorner)
{
	CFakeOwner owner;
	CScreenElement* e = owner.Make();
	e->SetDims(40, 20, true);
	e->SetScale(2, 2, false, true);
	e->SetJust(-1, -1);
	e->SetPos(100, 50, true);
	e->SetJust(1, 1);
	EXPECT_FLOAT_EQ(e->GetPos().x, 180.0f);
	EXPECT_FLOAT_EQ(e->GetPos().y, 90.0f);
	EXPECT_FLOAT_EQ(e->GetUpperLeft().x, 100.0f);
	EXPECT_FLOAT_EQ(e->GetUpperLeft().y, 50.0f);
}

// Ninety degrees is 1.5707963 radians, and setting it adds 0.001. Reading does not take that off
// again, so the angle returned is about 0.0573 degrees more than the one given.
TEST(ScreenElementGeometry, RotationCarriesItsBias)
{
	CFakeOwner owner;
	CScreenElement* e = owner.Make();
	Script::CStruct props;
	props.AddFloat("rot_angle"_crc, 90);
	e->SetProps(&props);
	EXPECT_NEAR(e->Target().rot, 1.5717963f, 1e-6f);
	Script::CStruct out;
	e->GetProperties(&out);
	float degrees = 0;
	ASSERT_TRUE(out.GetFloat("rot_angle"_crc, &degrees));
	EXPECT_NEAR(degrees, 90.0573f, 1e-3f);
}

// Children are placed in the parent's absolute frame: from its upper-left, at its child anchor, scaled and
// rotated by it.
TEST(ScreenElementGeometry, AbsolutePlacementUnderAParent)
{
	// The child's offset is scaled by 2 to (20, 10) and added to the anchor point. A centred
	// anchor lies half the scaled size of 400 by 200 from the corner, at (300, 200), which puts
	// the child at (320, 210).
	struct SCase
	{
		const char* name;
		float anchorX, anchorY;
		float parentRot; // degrees
		float expectX, expectY;
	};
	// Parent: upper-left (100, 100), dims (200, 100), scale 2. Child: pos (10, 5), just (-1, -1).
	const SCase cases[] = {
	    {"anchor top-left", -1, -1, 0, 120, 110},
	    {"anchor centre", 0, 0, 0, 320, 210},
	    // (20, 10) turned a quarter to the left: (-10, 20), plus the bias of 0.001 radians.
	    {"parent turned", -1, -1, 90, 100 - 10.02f, 100 + 19.99f},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		CFakeOwner owner;
		CScreenElement* parent = owner.Make();
		CScreenElement* child = owner.Make();
		parent->SetDims(200, 100, true);
		parent->SetJust(-1, -1);
		Script::CStruct parentProps;
		parentProps.AddPair("pos"_crc, 100, 100);
		parentProps.AddFloat("scale"_crc, 2);
		parentProps.AddPair("child_anchor"_crc, c.anchorX, c.anchorY);
		if (c.parentRot != 0)
			parentProps.AddFloat("rot_angle"_crc, c.parentRot);
		parent->SetProps(&parentProps);
		Script::CStruct childProps;
		childProps.AddPair("pos"_crc, 10, 5);
		childProps.AddPair("just"_crc, -1, -1);
		child->SetProps(&childProps);
		child->SetParent(parent);
		// Updating the parent is enough: the child's absolute place is worked out on the way down.
		parent->Update();
		EXPECT_NEAR(child->GetAbsoluteX(), c.expectX, 0.05f);
		EXPECT_NEAR(child->GetAbsoluteY(), c.expectY, 0.05f);
	}
}

// A settled element moved under another settled parent is drawn in its new parent's frame at the next update.
TEST(ScreenElementGeometry, ReparentedElementFollowsItsNewParent)
{
	CFakeOwner owner;
	CScreenElement* root = owner.Make();
	CScreenElement* left = owner.Make();
	CScreenElement* right = owner.Make();
	CScreenElement* child = owner.Make();
	left->SetParent(root);
	right->SetParent(root);
	child->SetParent(left);
	left->SetPos(10, 0, true);
	right->SetPos(300, 0, true);
	child->SetPos(5, 5, true);
	root->Update();
	root->Update();
	ASSERT_FLOAT_EQ(child->GetAbsoluteX(), 15);
	// None of the child's own values change here, only its parent, so the move itself must make
	// the next update place it again: 300 + 5 instead of 10 + 5.
	child->SetParent(right);
	root->Update();
	EXPECT_FLOAT_EQ(child->GetAbsoluteX(), 305);
}

// Pairs of opposites have no common rule for when both are given: hide and block_events win over
// their opposites, but unpause wins over pause. Keep this in mind before changing the order in
// which SetProps reads them.
TEST(ScreenElementProps, FlagsAndTheirOpposites)
{
	struct SCase
	{
		const char* name;
		std::initializer_list<uint32_t> setFirst; // flags given in a first SetProps
		std::initializer_list<uint32_t> thenGive; // flags given in a second one
		uint32_t bit;
		bool expectSet;
	};
	const SCase cases[] = {
	    {"hide", {}, {"hide"_crc}, CScreenElement::kFlagHidden, true},
	    {"hide wins over unhide", {}, {"hide"_crc, "unhide"_crc}, CScreenElement::kFlagHidden, true},
	    {"unhide", {"hide"_crc}, {"unhide"_crc}, CScreenElement::kFlagHidden, false},
	    {"block wins", {}, {"block_events"_crc, "unblock_events"_crc}, CScreenElement::kFlagBlockEvents, true},
	    {"unblock", {"block_events"_crc}, {"unblock_events"_crc}, CScreenElement::kFlagBlockEvents, false},
	    {"unpause is applied last", {}, {"pause"_crc, "unpause"_crc}, CScreenElement::kFlagPaused, false},
	    {"pause", {}, {"pause"_crc}, CScreenElement::kFlagPaused, true},
	    {"flip cleared when absent", {"flip_h"_crc}, {}, CScreenElement::kFlagFlipH, false},
	    {"flip kept with preserve_flip", {"flip_v"_crc}, {"preserve_flip"_crc}, CScreenElement::kFlagFlipV, true},
	    {"absolute rotation", {}, {0x1f2c6e1d}, CScreenElement::kFlagAbsoluteRot, true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		CFakeOwner owner;
		CScreenElement* e = owner.Make();
		Script::CStruct first;
		// Flags are entries with no name (0), so only their presence counts.
		for (uint32_t flag : c.setFirst)
			first.AddChecksum(0, flag);
		e->SetProps(&first);
		Script::CStruct then;
		for (uint32_t flag : c.thenGive)
			then.AddChecksum(0, flag);
		// This call is made even when its list is empty. The flip case depends on that: a SetProps
		// that mentions neither the flip nor preserve_flip clears it.
		e->SetProps(&then);
		EXPECT_EQ((e->GetFlags() & c.bit) != 0, c.expectSet);
	}
}

// The same properties accept several forms: names, numbers, arrays or single values. Names turn
// into -1, 0 or 1 by place in the pair, so "right" as a second entry simply gives y = 1.
TEST(ScreenElementProps, ValuesOfEachForm)
{
	CFakeOwner owner;
	CScreenElement* e = owner.Make();
	Script::CStruct props;
	props.AddArrayPointer("just"_crc, NameArray("left"_crc, "bottom"_crc));
	props.AddArrayPointer("child_anchor"_crc, NameArray("middle"_crc, "right"_crc));
	props.AddArrayPointer("exclusive_device"_crc, IntArray({0, 2, -1}));
	props.AddArrayPointer("rgba"_crc, IntArray({255, 0, 0}));
	props.AddPair("scale"_crc, 2, 3);
	props.AddChecksum(0, "not_focusable"_crc);
	props.AddChecksum(0, 0x22c205dd);
	e->SetProps(&props);

	EXPECT_EQ(e->GetJust(), (Front::SPair{-1, 1}));
	EXPECT_EQ(e->GetChildAnchor(), (Front::SPair{0, 1}));
	// The list becomes a set of devices, 0 and 2; the -1 in it does not let device 1 in.
	EXPECT_TRUE(e->AcceptsDevice(0));
	EXPECT_FALSE(e->AcceptsDevice(1));
	EXPECT_TRUE(e->AcceptsDevice(2));
	// Three colour entries set at once leave the alpha byte at 0: the element is fully transparent.
	EXPECT_EQ(e->Current().rgba, (Front::SRGBA{255, 0, 0, 0}));
	EXPECT_EQ(e->Current().scale, (Front::SPair{2, 3}));
	EXPECT_TRUE(e->HasTagFlag(CScreenElement::kTagNotFocusable));
	EXPECT_TRUE(e->IsPassThrough());

	Script::CStruct out;
	e->GetProperties(&out);
	float x = 0, y = 0;
	EXPECT_TRUE(out.GetPair("scale"_crc, &x, &y)); // unequal axes come back as a pair
	Script::CArray* rgba = nullptr;
	ASSERT_TRUE(out.GetArray("rgba"_crc, &rgba));
	// Three entries went in but four come back, because the alpha byte is written out too.
	EXPECT_EQ(rgba->GetSize(), 4u);
	EXPECT_EQ(rgba->GetInteger(0), 255);

	// A child anchor that is not given goes back to the top-left; focusable removes the tag flag; a single device.
	Script::CStruct again;
	again.AddChecksum(0, "focusable"_crc);
	again.AddInteger("exclusive_device"_crc, 1);
	// A new device value replaces the earlier set instead of adding to it, so device 0 is no
	// longer accepted.
	e->SetProps(&again);
	EXPECT_EQ(e->GetChildAnchor(), (Front::SPair{-1, -1}));
	EXPECT_FALSE(e->HasTagFlag(CScreenElement::kTagNotFocusable));
	EXPECT_TRUE(e->AcceptsDevice(1));
	EXPECT_FALSE(e->AcceptsDevice(0));
}

// Each bad value leaves the state as it was: a string for a pair, a name for a number, an id the
// owner does not know, and a colour of only two entries. The unknown parent must not detach the
// element from the one it has.
TEST(ScreenElementProps, WrongTypesAndUnknownParentsAreIgnored)
{
	CFakeOwner owner;
	CScreenElement* parent = owner.Make("parent"_crc);
	CScreenElement* e = owner.Make();
	e->SetParent(parent);
	Script::CStruct props;
	props.AddString("pos"_crc, "left");
	props.AddChecksum("alpha"_crc, "half"_crc);
	props.AddChecksum("parent"_crc, "nobody"_crc);
	props.AddArrayPointer("rgba"_crc, IntArray({1, 2}));
	e->SetProps(&props);
	EXPECT_EQ(e->GetParent(), parent);
	EXPECT_EQ(e->GetPos(), (Front::SPair{0, 0}));
	EXPECT_FLOAT_EQ(e->Current().alpha, 1.0f);
	EXPECT_EQ(e->Current().rgba, (Front::SRGBA{}));
}

TEST(ScreenElementProps, ParentKeyAttachesAndCopiesDevices)
{
	CFakeOwner owner;
	CScreenElement* parent = owner.Make("parent"_crc);
	CScreenElement* e = owner.Make();
	Script::CStruct parentProps;
	parentProps.AddInteger("exclusive_device"_crc, 3);
	parent->SetProps(&parentProps);
	Script::CStruct props;
	props.AddChecksum("parent"_crc, "parent"_crc);
	e->SetProps(&props);
	EXPECT_EQ(e->GetParent(), parent);
	// The element names no device itself, so bit 3 can only have come from its new parent.
	EXPECT_EQ(e->GetExclusiveDevices(), 1u << 3);
}

// Being hidden is derived from the ancestors and never written into the descendants' own flags.
// That is why grandchild shows again as soon as it leaves child, with no unhide and no update.
TEST(ScreenElementProps, HidingAParentHidesTheSubtreeOnly)
{
	CFakeOwner owner;
	CScreenElement* root = owner.Make();
	CScreenElement* child = owner.Make();
	CScreenElement* grandchild = owner.Make();
	child->SetParent(root);
	grandchild->SetParent(child);
	Script::CStruct hide;
	hide.AddChecksum(0, "hide"_crc);
	child->SetProps(&hide);
	EXPECT_FALSE(root->IsHidden());
	EXPECT_TRUE(grandchild->IsHidden());
	EXPECT_EQ(grandchild->GetFlags() & CScreenElement::kFlagHidden, 0u);
	grandchild->SetParent(root);
	EXPECT_FALSE(grandchild->IsHidden());
}

TEST(ScreenElementEvents, LockingAndUnlockingLaunchEvents)
{
	// Locals are destroyed in reverse order, so the owner goes first, while the manager and
	// tracker its elements were given still exist. Keep this order of declaration.
	CRecordingTracker tracker;
	Obj::CGeneralManager manager(&tracker);
	CFakeOwner owner;
	CScreenElement* root = owner.Make("root"_crc, &manager);
	CScreenElement* child = owner.Make("child"_crc, &manager);

	root->Update();
	root->Update();
	using Event = std::pair<uint32_t, uint32_t>;
	// Two updates but one event: a lock is announced when it is taken, not on each update that
	// finds it in place. The child is not attached yet and so does not appear.
	EXPECT_EQ(tracker.launched, (std::vector<Event>{{CScreenElement::kLockEvent, "root"_crc}}));

	// Attaching under a locked parent unlocks it; the next update locks both again.
	tracker.launched.clear();
	child->SetParent(root);
	EXPECT_FALSE(root->IsLocked());
	root->Update();
	// Order matters: the unlock comes from SetParent, then the update locks the parent before its
	// child. The child launches no unlock because it had never been locked.
	EXPECT_EQ(tracker.launched, (std::vector<Event>{{CScreenElement::kUnlockEvent, "root"_crc},
	                                                {CScreenElement::kLockEvent, "root"_crc},
	                                                {CScreenElement::kLockEvent, "child"_crc}}));
}

TEST(ScreenElementEvents, DestroyedInsideItsOwnLockEvent)
{
	CRecordingTracker tracker;
	Obj::CGeneralManager manager(&tracker);
	CFakeOwner owner;
	CScreenElement* root = owner.Make("root"_crc, &manager);
	CScreenElement* doomed = owner.Make("doomed"_crc, &manager);
	CScreenElement* sibling = owner.Make("sibling"_crc, &manager);
	CScreenElement* below = owner.Make("below"_crc, &manager);
	doomed->SetParent(root);
	sibling->SetParent(root);
	below->SetParent(doomed);
	// The reaction runs in the middle of root's update and removes doomed together with below. The
	// walk therefore cannot read doomed's links after the event to find sibling.
	tracker.reaction = [&](uint32_t type, uint32_t target)
	{
		if (type == CScreenElement::kLockEvent && target == "doomed"_crc)
			owner.DestroyElement(*doomed, true, false, nullptr);
	};
	root->Update();
	EXPECT_FALSE(owner.Owns(doomed));
	EXPECT_FALSE(owner.Owns(below));
	EXPECT_EQ(root->GetFirstChild(), sibling);
	EXPECT_TRUE(sibling->IsLocked()); // the walk went on past the destroyed element

	// The root itself destroyed in its own lock event: the update stops without touching it.
	root->SetLock(false);
	tracker.reaction = [&](uint32_t type, uint32_t target)
	{
		if (type == CScreenElement::kLockEvent && target == "root"_crc)
			owner.DestroyElement(*root, false, false, nullptr);
	};
	root->Update();
	EXPECT_FALSE(owner.Owns(root));
	// Destroyed without its subtree this time, so sibling lives on with no parent.
	EXPECT_EQ(sibling->GetParent(), nullptr);
}

// CallMemberFunction returns the answer a script would test, and values come back through the
// script's own params. That is why an empty script is started first and its params are checked for
// null.
TEST(ScreenElementMembers, ScriptCalls)
{
	CRecordingTracker tracker;
	Obj::CGeneralManager manager(&tracker);
	CFakeOwner owner;
	CScreenElement* parent = owner.Make("parent"_crc, &manager);
	CScreenElement* e = owner.Make("e"_crc, &manager);
	Script::CScript script;
	FrontTest::StartEmptyScript(script);
	ASSERT_NE(script.GetParams(), nullptr);

	// Without a parent the call answers false; once attached, it answers true and leaves the id in
	// parent_id.
	EXPECT_FALSE(e->CallMemberFunction("GetParentID"_crc, nullptr, &script));
	e->SetParent(parent);
	EXPECT_TRUE(e->CallMemberFunction("GetParentID"_crc, nullptr, &script));
	uint32_t parentId = 0;
	EXPECT_TRUE(script.GetParams()->GetChecksum("parent_id"_crc, &parentId));
	EXPECT_EQ(parentId, "parent"_crc);

	Script::CStruct props;
	props.AddFloat("alpha"_crc, 0.25f);
	EXPECT_TRUE(e->CallMemberFunction("SetProps"_crc, &props, &script));
	EXPECT_TRUE(e->CallMemberFunction("GetProps"_crc, nullptr, &script));
	float alpha = 0;
	EXPECT_TRUE(script.GetParams()->GetFloat("alpha"_crc, &alpha));
	EXPECT_FLOAT_EQ(alpha, 0.25f);

	// Die goes through the owner (the whole subtree), and the parent ends up locked again.
	parent->Update();
	ASSERT_TRUE(parent->IsLocked());
	// After this call e points to a destroyed element and must not be read.
	EXPECT_TRUE(e->CallMemberFunction("Die"_crc, nullptr, &script));
	EXPECT_EQ(owner.destroyed, std::vector<uint32_t>{"e"_crc});
	EXPECT_FALSE(owner.Owns(e));
	// No Update follows Die in this test, so the parent has to be locked by the time the call
	// returns.
	EXPECT_TRUE(parent->IsLocked());
	EXPECT_EQ(parent->GetFirstChild(), nullptr);
}

} // namespace
} // namespace ScreenElementTest
