// Composite objects in C++: the component protocol, the finalization index, creation and its failures, state
// changes, full and per-frame updates, creation from descriptions, and the player object.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "composite_test_util.h"
#include "core/list.h"
#include "gel/scripting/values/array.h"
#include "log_capture.h"
#include "object_viewports.h"
#include "objects/components/component_registry.h"
#include "objects/composite/player.h"
#include "render/core/camera.h"

namespace CompositeObjectTests
{

using namespace CompositeTest;
using Obj::CBaseComponent;
using Obj::CCompositeObject;

// An array of component structures.
std::unique_ptr<Script::CArray> ComponentArray(const std::vector<Script::CStruct>& structures)
{
	auto array = std::make_unique<Script::CArray>();
	// The size and the element type have to be set before the elements are stored.
	array->SetSizeAndType(static_cast<uint32_t>(structures.size()), Script::ESymbolType::Structure);
	// Each element is a heap copy of its own, so the caller's structures are left as they were and
	// can be used again.
	for (uint32_t i = 0; i < structures.size(); ++i)
		array->SetStructure(i, new Script::CStruct(structures[i]));
	return array;
}

// The number given to each component is its answer to the probe call: 0 fails, 1 succeeds and 2
// means not handled. The object asks its components in creation order and stops at the first
// answer other than 2; if all answer 2, its own result is true.
TEST(CompositeObject, MemberCallsFollowTheComponentsAnswers)
{
	struct SCase
	{
		int first;
		int second;
		bool result;
		const char* asked;
	};
	const SCase cases[] = {
	    {2, 1, true, "probe:a probe:b"}, // the second handles it
	    {0, 1, false, "probe:a"},        // a failure asks no one else
	    {1, 0, true, "probe:a"},         // handled by the first
	    {2, 0, false, "probe:a probe:b"},
	    {2, 2, true, "probe:a probe:b"}, // no component claims it: the object's own answer
	};
	for (const SCase& c : cases)
	{
		CCompositeWorld world;
		const auto components = ComponentArray({Component(kAlpha, "a", c.first), Component(kBeta, "b", c.second)});
		CCompositeObject* object = world.manager.CreateCompositeObject(components.get(), nullptr, true);
		ASSERT_NE(object, nullptr);
		// Creation records events too, so they are dropped here to leave only the probe calls.
		Events().clear();
		EXPECT_EQ(object->CallMemberFunction(kProbe, nullptr, nullptr), c.result) << c.first << c.second;
		EXPECT_EQ(Joined(Events()), c.asked) << c.first << c.second;
	}
}

TEST(CompositeObject, GetComponentBeforeAndAfterFinalization)
{
	CCompositeWorld world;
	const auto components = ComponentArray({Component(kAlpha, "a1"), Component(kBeta, "b1"), Component(kAlpha, "a2")});
	// The last argument is false, so the object comes back with its components made but not
	// finalized, and the test can look at it in that state.
	CCompositeObject* object = world.manager.CreateCompositeObject(components.get(), nullptr, false);
	ASSERT_NE(object, nullptr);
	EXPECT_FALSE(object->IsFinalized());
	EXPECT_TRUE(object->ComponentIndex().empty());
	// With the index still empty the lookup goes by creation order and finds the first of the two
	// alphas.
	EXPECT_EQ(static_cast<CTestComponent*>(object->GetComponent(kAlpha))->label, "a1") << "creation order";
	EXPECT_EQ(object->GetComponent(kGhost), nullptr);

	Events().clear();
	object->Finalize();
	EXPECT_TRUE(object->IsFinalized());
	EXPECT_NE(object->GetState() & CCompositeObject::kStateFinalizeDone, 0u);
	// Finalization runs in two rounds: every component is finalized before the first one is told
	// of the teleport, so a teleport handler can count on finalized neighbours.
	EXPECT_EQ(Joined(Events()), "finalize:a1 finalize:b1 finalize:a2 teleport:a1 teleport:b1 teleport:a2");
	std::vector<uint32_t> types;
	for (const CCompositeObject::SIndexEntry& entry : object->ComponentIndex())
		types.push_back(entry.type);
	// The index is ordered by type, not by creation, and keeps an entry for each component, so the
	// two alphas stand next to each other.
	EXPECT_EQ(types, (std::vector<uint32_t>{kBeta, kAlpha, kAlpha})) << "sorted unsigned";
	EXPECT_EQ(static_cast<CTestComponent*>(object->GetComponent(kBeta))->label, "b1");
	// Only the type is checked, because two entries share the key kAlpha and the test does not fix
	// which of them the lookup returns.
	const CBaseComponent* alpha = object->GetComponent(kAlpha);
	ASSERT_NE(alpha, nullptr);
	EXPECT_EQ(alpha->GetType(), kAlpha);
	EXPECT_EQ(object->GetComponent(kGhost), nullptr);
	// A type that no component has must also end the search of the index with null.
	EXPECT_EQ(object->GetComponent(0x7FFFFFFF), nullptr);
	EXPECT_EQ(Labels(*object), "a1 b1 a2") << "the creation order stays";
}

// The structure that cannot be used stands between two good ones. The first component has been
// made by then and must be undone, while the third is never reached, which is why no event of "b"
// appears in the expected list.
TEST(CompositeObjectManager, ACreationThatCannotMakeAComponentLeavesNothing)
{
	// It has a label but no "component" key, so there is nothing to say which type to make.
	Script::CStruct noType;
	noType.AddString(Name("label"), "x");
	struct SCase
	{
		const char* title;
		Script::CStruct bad;
		const char* message;
	};
	const SCase cases[] = {
	    {"no type", noType, "has no \"component\" type"},
	    {"unregistered type", Component(0x55555555, "x"), "component type 55555555 is not registered"},
	    {"no create function", Component(kGhost, "x"), "Ghost (30000003) cannot be made"},
	};
	for (const SCase& c : cases)
	{
		CCompositeWorld world;
		LogTest::CLogCapture log;
		const auto components = ComponentArray({Component(kAlpha, "a"), c.bad, Component(kBeta, "b")});
		EXPECT_EQ(world.manager.CreateCompositeObject(components.get(), nullptr, true), nullptr) << c.title;
		EXPECT_TRUE(log.Contains(c.message)) << c.title << ": " << log.Text();
		EXPECT_TRUE(log.Contains("not created")) << c.title;
		EXPECT_EQ(Joined(Events()), "init:a killed:a destroyed:a") << c.title << ": the component made first goes too";
		EXPECT_TRUE(world.manager.GetObjectList().IsEmpty()) << c.title;
		// The failed object does not wait on the dead list for a flush: its component is already
		// destroyed when the creation call returns.
		EXPECT_TRUE(world.manager.DeadList().IsEmpty()) << c.title;
		EXPECT_TRUE(world.tracker.objects.empty()) << c.title;
		EXPECT_EQ(world.manager.GetFirstComponentOfType(kAlpha), nullptr) << c.title;
	}
}

TEST(CompositeObjectManager, WithoutThePassDefaultComponentsJoinNoGroupAndThatIsLoggedOnce)
{
	// The false makes a world without the default pass, so the objects made below find no group to
	// join. They must still be created whole, with both components.
	CCompositeWorld world(false);
	LogTest::CLogCapture log;
	const auto components = ComponentArray({Component(kAlpha, "a"), Component(kBeta, "b")});
	// Two creations meet the same lack of a pass, so a message logged per object would show up as
	// two lines.
	for (int i = 0; i < 2; ++i)
	{
		CCompositeObject* object = world.manager.CreateCompositeObject(components.get(), nullptr, true);
		ASSERT_NE(object, nullptr);
		EXPECT_TRUE(object->Groups().empty());
		EXPECT_NE(object->GetComponent(kBeta), nullptr);
	}
	int lines = 0;
	// Other messages may be logged as well, so only lines that name the pass are counted.
	for (const LogTest::SCapturedLine& line : log.Lines())
		lines += line.text.find("pass_default") != std::string::npos ? 1 : 0;
	EXPECT_EQ(lines, 1);
}

TEST(CompositeObjectManager, ExtraParamsReachTheComponentsOnlyForTheirInitialisation)
{
	CCompositeWorld world;
	Script::CStruct params;
	params.AddInteger(Name("answer"), 1);
	params.AddChecksum(Name("name"), Name("crate"));
	params.AddVector(Name("pos"), 1.0f, 2.0f, 3.0f);
	params.AddChecksum(0, Name("Permanent"));
	// The component structure is made with an answer and then loses it, so the answer of 1 read
	// back below can only have come from the extra parameters.
	Script::CStruct structure = Component(kAlpha, "a", 0);
	structure.RemoveComponent(Name("answer"));
	const auto components = ComponentArray({structure});
	CCompositeObject* object = world.manager.CreateCompositeObject(components.get(), &params, true);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(static_cast<CTestComponent*>(object->GetComponent(kAlpha))->answer, 1);
	EXPECT_EQ(components->GetStructure(0)->FindNamedComponent(Name("answer")), nullptr) << "the structure is unchanged";
	// The "name" parameter becomes the object's identifier, and the tracker finds the object under
	// it.
	EXPECT_EQ(object->GetId(), Name("crate"));
	EXPECT_EQ(world.tracker.GetObject(Name("crate")), object);
	EXPECT_EQ(object->GetPos().y, 2.0f);
	// The script vector has three components; the position gets its w of 1 when it is set.
	EXPECT_EQ(object->GetPos().w, 1.0f);
	EXPECT_NE(object->GetFlags() & Obj::CObject::kFlagPermanent, 0u);
	EXPECT_EQ(object->GetType(), Obj::kCompositeObjectType);
	EXPECT_NE(object->GetFlags() & Obj::CObject::kFlagComposite, 0u);
}

// Hide and Suspend reach the components only when the state really changes, so the repeated calls
// add no events. Pause changes whether the object is active but tells the components nothing.
TEST(CompositeObject, StateChangesTellTheComponentsOnce)
{
	CCompositeWorld world;
	const auto components = ComponentArray({Component(kAlpha, "a"), Component(kBeta, "b")});
	CCompositeObject* object = world.manager.CreateCompositeObject(components.get(), nullptr, true);
	ASSERT_NE(object, nullptr);
	Events().clear();
	// Hide returns the state before the call: false at first, then true twice, even though the
	// third call shows the object again.
	EXPECT_FALSE(object->Hide(true));
	EXPECT_TRUE(object->Hide(true)) << "the previous state";
	EXPECT_TRUE(object->Hide(false));
	object->Suspend(true);
	object->Suspend(true);
	object->Pause(true);
	EXPECT_FALSE(object->IsActive());
	object->Pause(false);
	EXPECT_TRUE(object->IsActive());
	EXPECT_EQ(Joined(Events()), "hide:a=1 hide:b=1 hide:a=0 hide:b=0 suspend:a=1 suspend:b=1");
	EXPECT_TRUE(object->GetComponent(kAlpha)->IsSuspended());

	Events().clear();
	// The second Kill finds the object dead already and must not tell the components again.
	object->Kill();
	object->Kill();
	EXPECT_EQ(Joined(Events()), "killed:a killed:b");
	// Killing takes the object out of the tracker at once, but the components live on until the
	// dead objects are flushed. Code that holds a component pointer can therefore still use it
	// between the two steps, not after the flush.
	EXPECT_TRUE(world.tracker.objects.empty());
	world.manager.FlushDeadObjects();
	EXPECT_EQ(Joined(Events()), "killed:a killed:b destroyed:a destroyed:b");
	EXPECT_EQ(world.manager.GetFirstComponentOfType(kAlpha), nullptr);
}

// Each case sets a state, calls the object's own Update and compares the recorded events and the
// moved bit. A paused object does nothing at all. An object killed by its first component stops
// there: the second is told of the kill but is not updated, and the closing bookkeeping is
// skipped.
TEST(CompositeObject, FullUpdate)
{
	struct SCase
	{
		const char* title;
		uint32_t state;
		bool firstKills;
		const char* events;
		bool clearsMoved; // the end-of-update bookkeeping ran
	};
	const SCase cases[] = {
	    {"plain", 0, false, "update:a update:b", true},
	    {"paused", CCompositeObject::kStatePaused, false, "", false},
	    {"suspended: no script, components still run", CCompositeObject::kStateSuspended, false, "update:a update:b",
	     true},
	    {"a component kills the object", 0, true, "update:a killed:a killed:b", false},
	};
	for (const SCase& c : cases)
	{
		CCompositeWorld world;
		Script::CStruct first = Component(kAlpha, "a");
		// The flag under key 0 makes the test component kill its object during its own update.
		if (c.firstKills)
			first.AddChecksum(0, Name("kills"));
		const auto components = ComponentArray({first, Component(kBeta, "b")});
		CCompositeObject* object = world.manager.CreateCompositeObject(components.get(), nullptr, true);
		ASSERT_NE(object, nullptr);
		// A state of 0 names no bits, so those cases keep the state that creation left.
		object->SetState(c.state, true);
		// Whatever the argument suggests, kStateMoved is set after this call: the paused case,
		// whose update does nothing, expects to find it set afterwards. A cleared bit below
		// therefore shows that the update reached its end.
		object->SetMoved(false);
		Events().clear();
		object->Update();
		EXPECT_EQ(Joined(Events()), c.events) << c.title;
		EXPECT_EQ((object->GetState() & CCompositeObject::kStateMoved) == 0, c.clearsMoved) << c.title;
	}
}

// Here the manager drives the components through their groups in the default pass, not through
// each object's Update. The pass leaves out components of paused objects and components that are
// suspended themselves.
TEST(CompositeObjectManager, TheUpdateTaskRunsComponentsThroughThePassDefault)
{
	CCompositeWorld world;
	const auto components = ComponentArray({Component(kAlpha, "a"), Component(kBeta, "b")});
	const auto others = ComponentArray({Component(kAlpha, "c"), Component(kBeta, "d")});
	CCompositeObject* first = world.manager.CreateCompositeObject(components.get(), nullptr, true);
	CCompositeObject* second = world.manager.CreateCompositeObject(others.get(), nullptr, true);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	// Both components of an object share one group, as they belong to the same pass.
	ASSERT_EQ(first->Groups().size(), 1u);
	EXPECT_EQ(first->Groups()[0]->GetComponentCount(), 2u);
	// Pausing the second object takes out c and d, and suspending one component of the first takes
	// out b, so a is the only one left to run.
	second->Pause(true);
	first->GetComponent(kBeta)->Suspend(true);
	Events().clear();
	world.manager.Update();
	EXPECT_EQ(Joined(Events()), "update:a");

	// Killed objects leave the pass; the flush destroys them.
	first->Kill();
	// With the pause lifted, c and d run, while a is silent although its object has not been
	// flushed yet: the kill alone removes it from the pass.
	second->Pause(false);
	Events().clear();
	world.manager.Update();
	EXPECT_EQ(Joined(Events()), "update:c update:d");
	world.manager.FlushDeadObjects();
	EXPECT_EQ(Joined(Events()), "update:c update:d destroyed:a destroyed:b");
}

// PauseAllObjects acts on the objects that exist, while SetPausedAtCreation decides how later ones
// start. The two are independent.
TEST(CompositeObjectManager, PauseAllAndPausedAtCreation)
{
	CCompositeWorld world;
	CCompositeObject* before = world.manager.CreateEmptyCompositeObject();
	world.manager.PauseAllObjects(true);
	EXPECT_TRUE(before->IsPaused());
	// The return value is the previous setting. It is still false here, so pausing all objects did
	// not change it.
	EXPECT_FALSE(world.manager.SetPausedAtCreation(true));
	EXPECT_TRUE(world.manager.CreateEmptyCompositeObject()->IsPaused());
	EXPECT_TRUE(world.manager.SetPausedAtCreation(false));
	// This object is made while the earlier ones are still paused, yet it starts running because
	// only the creation setting counts.
	EXPECT_FALSE(world.manager.CreateEmptyCompositeObject()->IsPaused());
	world.manager.PauseAllObjects(false);
	EXPECT_FALSE(before->IsPaused());
}

// The manager numbers its objects with a counter of three digits and takes the checksum of those
// digits as the identifier. The test follows the counter through a taken number, around its wrap
// from 999 to 000 and into the state where nothing is free.
TEST(CompositeObjectManager, UniqueIdentifiers)
{
	// The checksums of "000", "001", ... continued from the seed.
	constexpr uint32_t k000 = 0x9AAB4B06;
	constexpr uint32_t k001 = 0xEDAC7B90;
	constexpr uint32_t k002 = 0x74A52A2A;
	constexpr uint32_t k003 = 0x03A21ABC;
	constexpr uint32_t k999 = 0x3D647364;
	CCompositeWorld world;
	EXPECT_EQ(world.manager.GetUniqueCompositeObjectID(), k000);
	EXPECT_EQ(world.manager.GetUniqueCompositeObjectID(), k001);
	Script::CStruct taken;
	taken.AddChecksum(Name("name"), k002);
	// An empty component array is enough: the object exists only to occupy the identifier of
	// "002".
	const Script::CArray none;
	ASSERT_NE(world.manager.CreateCompositeObject(&none, &taken, true), nullptr);
	EXPECT_EQ(world.manager.GetUniqueCompositeObjectID(), k003) << "a taken identifier is passed over";
	// These 995 calls use up "004" to "998", which leaves "999" as the next number.
	for (int i = 4; i < 999; ++i)
		world.manager.GetUniqueCompositeObjectID();
	EXPECT_EQ(world.manager.GetUniqueCompositeObjectID(), k999);
	EXPECT_EQ(world.manager.GetUniqueCompositeObjectID(), k000) << "after 999 the counter wraps";

	// Every identifier taken: the search stops and says so.
	for (uint32_t i = 0; i < Obj::CCompositeObjectManager::kUniqueIdCount; ++i)
	{
		// Three digits and the terminating null fill the buffer exactly.
		char digits[4];
		std::snprintf(digits, sizeof digits, "%03u", i);
		// The entries are written straight into the tracker's map under the identifiers the
		// manager would produce, so that each of its candidates is taken.
		world.tracker.objects[Crc::ExtendChecksum(Obj::CCompositeObjectManager::kUniqueIdSeed, digits)] =
		    world.manager.CreateEmptyCompositeObject();
	}
	LogTest::CLogCapture log;
	// The search gives up after trying the candidates and returns kNoObjectId, so a caller has to
	// be ready for that value.
	EXPECT_EQ(world.manager.GetUniqueCompositeObjectID(), Obj::kNoObjectId);
	EXPECT_TRUE(log.Contains("no unique composite-object identifier is left"));
	// The planted pointers are dropped before the world and its objects end.
	world.tracker.objects.clear();
}

// The callback changes the very list that is being walked. The walk copes by starting over after
// each change, and by remembering the objects it has visited, so an object with two components of
// the type gets one call.
TEST(CompositeObjectManager, ForEachComponentOfTypeCallsEachObjectOnce)
{
	CCompositeWorld world;
	const auto twoAlphas = ComponentArray({Component(kAlpha, "a1"), Component(kAlpha, "a2")});
	const auto oneAlpha = ComponentArray({Component(kAlpha, "c")});
	world.manager.CreateCompositeObject(twoAlphas.get(), nullptr, true);
	world.manager.CreateCompositeObject(oneAlpha.get(), nullptr, true);
	// The callback captures nothing, so all it needs travels through the user pointer: the
	// manager, the array to create from and the labels seen so far.
	struct SWalk
	{
		Obj::CCompositeObjectManager* manager;
		const Script::CArray* spawn;
		std::vector<std::string> seen;
	} walk{&world.manager, oneAlpha.get(), {}};
	// Each call kills its object and makes a new one: the walk starts over and skips what it has seen.
	world.manager.ForEachComponentOfType(
	    kAlpha,
	    [](CCompositeObject* object, CBaseComponent* component, void* user)
	    {
		    auto* state = static_cast<SWalk*>(user);
		    state->seen.push_back(static_cast<CTestComponent*>(component)->label);
		    object->Kill();
		    // The label is recorded before this test, so the first call sees a size of 1 and
		    // creates an object, while the second sees 2 and does not. Without the limit each call
		    // would give the walk a new object to visit.
		    if (state->seen.size() < 2)
			    state->manager->CreateCompositeObject(state->spawn, nullptr, true);
	    },
	    &walk);
	// Newest first: "c" made by the first call, then the second object made first, then the first (once).
	EXPECT_EQ(Joined(walk.seen), "c c a2");

	int visited = 0;
	// The type is registered but no object has it: the walk reports true without calling the
	// callback.
	EXPECT_TRUE(world.manager.ForEachComponentOfType(
	    kGhost, [](CCompositeObject*, CBaseComponent*, void* user) { ++*static_cast<int*>(user); }, &visited));
	EXPECT_EQ(visited, 0);
}

// The object is built from a registered description: a list of passes, each with the components to
// make in it. A component entry can carry its own parameters; the beta here does and the alpha
// does not.
TEST(CompositeObject, CreationFromADescription)
{
	CCompositeWorld world;
	constexpr uint32_t kKind = 0xC0FFEE02;
	auto desc = world.scope.schedule.compositeObjects.CreateDesc();
	desc->name = kKind;
	desc->callback = Obj::kNoCallbackScript;
	// The lists inside a description are filled in place: an entry is taken at the current count,
	// which is then raised. An entry written without raising the count would not be part of the
	// list.
	auto* groups = static_cast<Obj::CComponentGroupDesc*>(desc->passes.field.storage);
	Obj::CComponentGroupDesc& group = groups[desc->passes.field.count++];
	group.pass = Obj::kPassDefault;
	auto* entries = static_cast<Obj::CComponentDesc*>(group.components.field.storage);
	Obj::CComponentDesc& own = entries[group.components.field.count++];
	own.name = kBeta;
	own.params.AddString(Name("label"), "own");
	entries[group.components.field.count++].name = kAlpha;
	// The description has to be registered under its key before an object can be initialised from
	// it.
	world.scope.schedule.compositeObjects.Register(&kKind, desc);

	auto* object = new CCompositeObject(&world.manager);
	Script::CStruct params;
	params.AddString(Name("label"), "params");
	ASSERT_TRUE(object->InitFromDescription(kKind, &params));
	EXPECT_EQ(object->GetDescriptionKey(), kKind);
	EXPECT_EQ(Labels(*object), "own params") << "an entry without a structure takes the params";
	// The object was made with new and not by the manager's creation call, so the test finalizes
	// it itself before the update.
	object->Finalize();
	Events().clear();
	world.manager.Update();
	EXPECT_EQ(Joined(Events()), "update:own update:params");

	LogTest::CLogCapture log;
	// An unknown key makes the initialisation return false and log the key, even when no
	// parameters are given.
	auto* missing = new CCompositeObject(&world.manager);
	EXPECT_FALSE(missing->InitFromDescription(0xBADBAD00, nullptr));
	EXPECT_TRUE(log.Contains("no composite-object description BADBAD00"));
}

// A player carries its own list node. Deleting a player unlinks that node, so the list never keeps
// a pointer to a player that is gone.
TEST(Player, KeepsItsIndexAndLeavesItsListWhenDestroyed)
{
	CCompositeWorld world;
	Lst::Head<Obj::CPlayer> players;
	auto* one = new Obj::CPlayer(0, &world.manager);
	auto* two = new Obj::CPlayer(1, &world.manager);
	// A new player is in no list; joining one is up to the caller.
	EXPECT_FALSE(one->GetListNode().InList());
	players.AddToTail(&one->GetListNode());
	players.AddToTail(&two->GetListNode());
	EXPECT_EQ(two->GetIndex(), 1);
	EXPECT_EQ(players.GetNext()->GetData(), one);
	delete one;
	EXPECT_EQ(players.CountItems(), 1);
	EXPECT_EQ(players.GetNext()->GetData(), two);
	delete two;
	EXPECT_TRUE(players.IsEmpty());
}

// A player's camera is the camera of the viewport whose id is the player's index: none without such a viewport or
// while that viewport has no camera, none for a player without a manager.
TEST(Player, TheCameraIsTheOneOfTheViewportNamedByItsIndex)
{
	TestSupport::SCameraObjects world;
	Obj::CCompositeObjectManager* manager = world.objects.CreateCompositeObjects();
	world.views.manager.CreateViewport(0, 0, 0, nullptr);
	world.views.manager.CreateViewport(1, 0, 1, nullptr);
	std::unique_ptr<Gfx::Camera> first = world.views.cameras.MakeCamera();
	std::unique_ptr<Gfx::Camera> second = world.views.cameras.MakeCamera();
	// Only viewport 0 gets a camera at first, so the four players cover the four outcomes: a
	// camera, a viewport without one, no viewport, and no manager.
	world.views.manager.FindViewport(0)->SetCamera(first.get());
	auto* one = new Obj::CPlayer(0, manager);
	auto* two = new Obj::CPlayer(1, manager);
	auto* three = new Obj::CPlayer(2, manager);
	auto* loose = new Obj::CPlayer(0);
	EXPECT_EQ(one->GetCamera(), first.get());
	EXPECT_EQ(two->GetCamera(), nullptr) << "its viewport has no camera yet";
	EXPECT_EQ(three->GetCamera(), nullptr) << "no viewport 2";
	EXPECT_EQ(loose->GetCamera(), nullptr) << "no manager";
	// The player looks the camera up on each call and stores nothing, so the change shows without
	// telling it.
	world.views.manager.FindViewport(1)->SetCamera(second.get());
	EXPECT_EQ(two->GetCamera(), second.get());
	// The cameras are declared after the world and are destroyed before it, so the viewports must
	// let go of them first or they would hold dangling pointers.
	world.views.manager.FindViewport(0)->SetCamera(nullptr);
	world.views.manager.FindViewport(1)->SetCamera(nullptr);
	for (Obj::CPlayer* player : {one, two, three, loose})
		delete player;
}

TEST(ComponentRegistry, TheTypesAreTheChecksumsOfTheirNamesInRegistryOrder)
{
	const std::span<const Obj::SComponentTypeName> types = Obj::ComponentTypeNames();
	// The fixed order's 38, then the facial-animation component.
	ASSERT_EQ(types.size(), 39u);
	EXPECT_STREQ(types.front().name, "ObjectProximity");
	// Index 37 is the last of the first 38 entries; new types belong after it if the fixed order
	// is to hold.
	EXPECT_STREQ(types[37].name, "PositionMorph");
	EXPECT_STREQ(types.back().name, "FAM");
	for (const Obj::SComponentTypeName& type : types)
	{
		// The one type whose checksum is not that of its name.
		if (std::string_view(type.name) == "OrbelanAd")
			EXPECT_EQ(type.type, 0x5AFE844Eu);
		else
			EXPECT_EQ(Crc::GenerateChecksumValue(type.name), type.type) << type.name;
	}

	Obj::CCompositeObjectManager owned;
	Obj::CCompositeObjectManager* manager = &owned;
	EXPECT_TRUE(Obj::RegisterAllComponents(*manager));
	// Equal sizes show that each name in the table led to one entry in the registry.
	ASSERT_EQ(manager->Registry().size(), types.size());
	// Every type of the registry is built.
	for (const Obj::SComponentTypeName& type : types)
	{
		// The component is made without an object to own it, so the test deletes it.
		Obj::CBaseComponent* component = manager->CreateComponent(type.type);
		EXPECT_NE(component, nullptr) << type.name;
		delete component;
	}
	LogTest::CLogCapture log;
	// A registered type without a class is refused with its name.
	const uint32_t unbuilt = Crc::GenerateChecksumValue("Unbuilt");
	// Registration accepts a type without a create function; the refusal comes only when a
	// component of it is asked for.
	ASSERT_TRUE(manager->RegisterComponent(unbuilt, nullptr, nullptr, "Unbuilt"));
	EXPECT_EQ(manager->CreateComponent(unbuilt), nullptr);
	char expected[64];
	std::snprintf(expected, sizeof expected, "Unbuilt (%08X) cannot be made", unbuilt);
	EXPECT_TRUE(log.Contains(expected)) << expected;
}

TEST(ComponentRegistry, IsFullAfterItsLastEntry)
{
	CCompositeWorld world;
	// The fill starts at the count the test world has registered already and adds distinct types
	// up to the limit.
	for (uint32_t i = static_cast<uint32_t>(world.manager.Registry().size());
	     i < Obj::CCompositeObjectManager::kMaxComponentTypes; ++i)
		EXPECT_TRUE(world.manager.RegisterComponent(0x70000000 + i, nullptr, nullptr));
	LogTest::CLogCapture log;
	// This type does have a create function, so the full registry is the only reason left for the
	// refusal. The lookup at the end confirms that nothing was stored.
	EXPECT_FALSE(world.manager.RegisterComponent(0x7FFFFFFF, MakeAlpha, nullptr));
	EXPECT_TRUE(log.Contains("the registry holds 128 types already"));
	EXPECT_EQ(world.manager.CreateComponent(0x7FFFFFFF), nullptr);
}

TEST(CompositeObject, DisplayMatrixTakesItsTranslationFromPositionAndOffset)
{
	CCompositeWorld world;
	CCompositeObject* object = world.manager.CreateEmptyCompositeObject();
	Mth::Matrix stored;
	// The axes describe a quarter turn, so a mix-up of rows or columns would show. The w values of
	// 7 and 5 and the translation of 100, 200, 300 are there to be replaced and must not appear in
	// the result.
	stored[Mth::RIGHT] = Mth::Vector(0.0f, 1.0f, 0.0f, 7.0f);
	stored[Mth::UP] = Mth::Vector(-1.0f, 0.0f, 0.0f, 7.0f);
	stored[Mth::AT] = Mth::Vector(0.0f, 0.0f, 1.0f, 7.0f);
	stored.GetPos() = Mth::Vector(100.0f, 200.0f, 300.0f, 5.0f);
	object->SetDisplayMatrix(stored);
	object->SetPos(Mth::Vector(1.0f, 2.0f, 3.0f, 1.0f));
	// The sum is (1 + 0.5, 2 + 0.25, 3 - 1) = (1.5, 2.25, 2). The w of 9 must stay out of it, as
	// the result needs a w of 1.
	object->SetDisplayOffset(Mth::Vector(0.5f, 0.25f, -1.0f, 9.0f));

	Mth::Matrix shown;
	object->GetDisplayMatrix(shown);
	for (int row = 0; row < 3; ++row)
	{
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(shown[row][i], stored[row][i]) << row << "," << i;
		EXPECT_EQ(shown[row].w, 0.0f) << row;
	}
	EXPECT_EQ(shown.GetPos().x, 1.5f);
	EXPECT_EQ(shown.GetPos().y, 2.25f);
	EXPECT_EQ(shown.GetPos().z, 2.0f);
	EXPECT_EQ(shown.GetPos().w, 1.0f);
	// The overload without an argument returns the stored matrix, not the combined one, so the two
	// cannot be used for each other.
	EXPECT_EQ(object->GetDisplayMatrix().GetPos().x, 100.0f) << "what was stored stays stored";

	// The velocity (4, 0, 3) has length sqrt(16 + 9) = 5.
	object->SetVelocity(Mth::Vector(4.0f, 0.0f, 3.0f, 0.0f));
	EXPECT_EQ(object->GetVel().Length(), 5.0f);
}

// A boolean is passed as the checksum of the word true or false. With any other word, or without
// the key, the function returns false and leaves the output alone, so a caller sets its default
// beforehand.
TEST(CompositeObject, BooleanParamsAreOnlyTrueOrFalse)
{
	struct SCase
	{
		const char* value; // null: key absent
		bool found;
		bool flag;
	};
	const SCase cases[] = {
	    {"true", true, true},
	    {"false", true, false},
	    {"yes", false, true}, // untouched: the out value starts true
	    {nullptr, false, true},
	};
	for (const SCase& c : cases)
	{
		Script::CStruct params;
		if (c.value != nullptr)
			params.AddChecksum(Name("loop"), Name(c.value));
		// Starting from true tells a value of false that was written apart from an output that was
		// never touched.
		bool flag = true;
		EXPECT_EQ(Obj::GetBooleanParam(&params, Name("loop"), &flag), c.found) << (c.value ? c.value : "absent");
		EXPECT_EQ(flag, c.flag) << (c.value ? c.value : "absent");
	}
}

// An object whose description has no components still has its update group in the default pass; destroying the
// object, or ending its manager with it alive, lets the group go.
TEST(CompositeObject, AnObjectWithoutComponentsReleasesItsGroup)
{
	for (const bool destroyFirst : {true, false})
	{
		// The counter is declared outside the inner block so that it outlives the world and can be
		// read after the manager has gone.
		SCountedGroups groups;
		{
			CCompositeWorld world;
			const auto none = ComponentArray({});
			Script::CStruct params;
			params.AddChecksum(Name("name"), Name("lamp"));
			CCompositeObject* object = world.manager.CreateCompositeObject(none.get(), &params, true);
			ASSERT_NE(object, nullptr);
			// The empty component array still leads to one group, which is held for as long as the
			// object lives.
			EXPECT_EQ(groups.Held(), 1);
			if (destroyFirst)
			{
				// Destroying the object must release the group at once, without waiting for the
				// manager to end.
				Obj::DestroyObject(object);
				EXPECT_EQ(groups.Held(), 0);
			}
		}
		EXPECT_EQ(groups.Held(), 0) << (destroyFirst ? "destroyed first" : "ended with its manager");
	}
}

} // namespace CompositeObjectTests
