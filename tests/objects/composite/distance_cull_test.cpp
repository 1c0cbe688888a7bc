// Distance culling around the camera and the axis sorter under it: the range's edge, height, two players, frames
// without a camera or without cameras at all, which objects are taken, and the sorter's order after inserts, moves
// and removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "composite_test_util.h"
#include "log_capture.h"
#include "objects/composite/distance_cull.h"
#include "objects/composite/null_services.h"
#include "objects/model/axis_sorter.h"
#include "objects/model/object_tracker.h"
#include "objects/model/view_services.h"
#include "objects/system/object_system.h"

namespace DistanceCullTests
{

using namespace CompositeTest;
using Obj::CCompositeObject;
using Obj::CProcessorSourceRelativeDistanceCull;

// Ties the set-up together: the processor's description, the pass's processor list and the lookup
// in Cull() must all use this same name.
constexpr uint32_t kCull = Name("cull");
// Not one of the level types, so an object of this type is taken only if its Suspend component
// allows it.
constexpr uint32_t kPlainType = Name("prop");

// One camera, steered by the tests through the public fields. Every position query ends in
// GetCurrentCameraPosition, so a test changes `camera` or `cameraPos` between frames and the next
// frame sees the change.
class CFakeView : public Obj::IViewServices
{
public:
	// Not available: answers as the null cameras do (which say so once).
	bool IsAvailable() const override { return available || unavailable.IsAvailable(); }
	bool GetCurrentCameraViewFactor(float* out) override
	{
		*out = 1.0f;
		return true;
	}
	bool GetCurrentCameraPosition(Mth::Vector* out) override
	{
		*out = cameraPos;
		// The position is written even when there is no current camera, so a caller has to go by
		// the result and not by the output.
		return camera;
	}
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector* out) override
	{
		return GetCurrentCameraPosition(out);
	}
	bool IsModelVisible(CCompositeObject&) override { return false; }
	int GetNumPlayers() override { return players; }

	bool available = true;
	// Asked only when `available` is false, because || stops at a true left side; that keeps its
	// log line out of the cases that have cameras.
	Obj::CNullViewServices unavailable;
	bool camera = true;
	// At the origin by default, so an object's x and z are also its offset from the camera.
	Mth::Vector cameraPos{0.0f, 0.0f, 0.0f, 1.0f};
	int players = 1;
};

// Reads "SuspendDistance", "lod_dist1" and the flag "NeverSuspend".
class CSuspendComponent : public CTestComponent, public Obj::ISuspendSettings
{
public:
	// Passes the real suspend type to the base, matching the type under which CCullWorld registers
	// MakeSuspend, while ISuspendSettings exposes the values read from the structure.
	CSuspendComponent() : CTestComponent(Obj::kSuspendComponentType) {}
	void InitFromStructure(Script::CStruct* params) override
	{
		CTestComponent::InitFromStructure(params);
		params->GetFloat(Name("SuspendDistance"), &m_distance);
		params->GetFloat(Name("lod_dist1"), &m_lod);
		m_never = params->ContainsFlag(Name("NeverSuspend"));
	}
	float GetSuspendDistance() const override { return m_distance; }
	float GetFirstLodDistance() const override { return m_lod; }
	bool IsNeverSuspend() const override { return m_never; }

private:
	float m_distance = 0.0f;
	float m_lod = 0.0f;
	bool m_never = false;
};

Obj::CBaseComponent* MakeSuspend() { return new CSuspendComponent; }

// A schedule whose single pass "pass_default" runs the distance-cull processor, and a composite-object manager whose
// cameras are the test's.
class CCullWorld
{
public:
	CCullWorld()
	{
		auto processors = scope.schedule.processorGroups.CreateDesc();
		auto* storage = static_cast<Obj::CProcessorDesc*>(processors->processors.field.storage);
		// Takes the slot at the old count and raises the count in one step; an entry written
		// without raising it would not be counted as part of the description.
		Obj::CProcessorDesc& desc = storage[processors->processors.field.count++];
		desc.name = kCull;
		desc.task.name = Obj::kProcessorSourceRelativeDistanceCull;
		// Has to come before Init receives a description that names this type, since a processor
		// manager refuses to create a processor of a type it has not been given.
		scope.schedule.processors.AddProcessorType(Obj::kProcessorSourceRelativeDistanceCull,
		                                           CProcessorSourceRelativeDistanceCull::Maker(view));
		scope.schedule.processors.Init(processors);
		auto group = scope.schedule.passGroups.CreateDesc();
		auto* passes = static_cast<Obj::CPassDesc*>(group->passes.field.storage);
		Obj::CPassDesc& pass = passes[group->passes.field.count++];
		pass.name = Obj::kPassDefault;
		static_cast<uint32_t*>(pass.processors.field.storage)[pass.processors.field.count++] = kCull;
		scope.schedule.passes.Init(group);
		manager.RegisterComponent(Obj::kSuspendComponentType, MakeSuspend, nullptr, "Suspend");
	}

	// A finalized object of the type at (x, y, z), optionally with a "Suspend" component from `suspend`.
	CCompositeObject* Make(const char* id, float x, float y, float z,
	                       uint32_t type = CProcessorSourceRelativeDistanceCull::kLevelLightType,
	                       const Script::CStruct* suspend = nullptr)
	{
		// Identifier, type, position and the optional component are all in place before Finalize,
		// so the object is complete by then. A test that changes one of them afterwards does so on
		// purpose.
		CCompositeObject* object = manager.CreateEmptyCompositeObject();
		object->SetID(Name(id));
		object->SetType(type);
		object->SetPos(Mth::Vector(x, y, z, 1.0f));
		if (suspend != nullptr)
		{
			// Works on a copy, because the caller's structure is const and lacks the "component"
			// entry that selects what to create.
			Script::CStruct structure(*suspend);
			structure.AddChecksum(Name("component"), Obj::kSuspendComponentType);
			// EXPECT and not ASSERT, as gtest's ASSERT macros return without a value and do not
			// compile in a function that returns a pointer. A failure is recorded and the object
			// is still finalized.
			EXPECT_NE(object->CreateComponent(&structure, nullptr), nullptr);
		}
		object->Finalize();
		return object;
	}

	CProcessorSourceRelativeDistanceCull& Cull()
	{
		// The downcast holds because the constructor describes a single processor under kCull,
		// with the distance-cull type. The reference is to the live processor, so tests see its
		// state change from frame to frame.
		return *static_cast<CProcessorSourceRelativeDistanceCull*>(
		    scope.schedule.processors.FindProcessor(&kCull).Get());
	}
	Obj::CPass& Pass() { return *scope.schedule.passes.FindPass(&Obj::kPassDefault); }
	// "a" active, "p" parked, "-" in neither list, one letter per object.
	std::string States(const std::vector<CCompositeObject*>& objects)
	{
		std::string states;
		for (const CCompositeObject* object : objects)
		{
			// Read afresh on each call, so an object renamed after Make is looked up under its
			// present identifier.
			const uint32_t id = object->GetId();
			states += Pass().IsActive(&id) ? 'a' : Pass().IsParked(&id) ? 'p' : '-';
		}
		return states;
	}
	void Frame() { scope.schedule.passes.Update(); }

	// Declaration order matters: the manager is built from the schedule, the tracker, the view and
	// the null services, so it must stay last. It is then also destroyed first, while they still
	// exist.
	ScheduleTest::CScheduleScope scope;
	ObjTest::CMapTracker tracker;
	Obj::SNullObjectServices nulls;
	CFakeView view;
	Obj::CCompositeObjectManager manager{
	    Obj::SObjectServices{view, nulls.physics, nulls.feelers, nulls.lights, nulls.screenElements, nulls.skeletons},
	    &tracker, &scope.schedule};
};

TEST(DistanceCull, ObjectsWithin65UnitsInTheHorizontalPlaneStayActive)
{
	struct SCase
	{
		const char* what;
		float x, y, z;
		char state;
	};
	// The diagonal case lies exactly on the edge: 39 squared plus 52 squared is 1521 + 2704 =
	// 4225, which is 65 squared, and the edge counts as inside. The two cases with height show
	// that y is left out: 500 units below at x 64 still stays active.
	const SCase cases[] = {
	    {"65.0 along x", 65.0f, 0.0f, 0.0f, 'a'},        {"65.01 along x", 65.01f, 0.0f, 0.0f, 'p'},
	    {"65.0 behind", -65.0f, 0.0f, 0.0f, 'a'},        {"65.01 behind", -65.01f, 0.0f, 0.0f, 'p'},
	    {"65.0 diagonally", 39.0f, 0.0f, 52.0f, 'a'},    {"65.01 along z", 0.0f, 0.0f, -65.01f, 'p'},
	    {"100 straight above", 0.0f, 100.0f, 0.0f, 'a'}, {"far above and beside", 64.0f, -500.0f, 0.0f, 'a'},
	};
	CCullWorld world;
	std::vector<CCompositeObject*> objects;
	std::string expected;
	for (const SCase& test : cases)
	{
		// The description doubles as the object's name, and its checksum is the identifier, so
		// each case needs a text of its own.
		objects.push_back(world.Make(test.what, test.x, test.y, test.z));
		expected += test.state;
	}
	EXPECT_EQ(world.States(objects), std::string(objects.size(), 'a')) << "in range until the first frame";
	world.Frame();
	EXPECT_EQ(world.States(objects), expected);
	world.Frame();
	EXPECT_EQ(world.States(objects), expected) << "a second frame changes nothing";
}

TEST(DistanceCull, CulledObjectsAreResumedWhenTheCameraComesBack)
{
	CCullWorld world;
	std::vector<CCompositeObject*> objects = {world.Make("near", 10.0f, 0.0f, 0.0f),
	                                          world.Make("far", 150.0f, 0.0f, 0.0f)};
	world.Frame();
	EXPECT_EQ(world.States(objects), "ap");
	// Swaps the two: "far" at 150 is now 10 units from the camera and "near" at 10 is 130 units
	// away.
	world.view.cameraPos = Mth::Vector(140.0f, 0.0f, 0.0f, 1.0f);
	world.Frame();
	EXPECT_EQ(world.States(objects), "pa");
	// A culled object keeps its last position in the sorter: moving it into range does not bring it back.
	objects[0]->SetPos(Mth::Vector(141.0f, 0.0f, 0.0f, 1.0f));
	world.Frame();
	EXPECT_EQ(world.States(objects), "pa");
	// "near" really stands at 141 by now, yet it is resumed, because the range is measured from
	// the x of 10 that the sorter still holds for it.
	world.view.cameraPos = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	world.Frame();
	EXPECT_EQ(world.States(objects), "ap");
	// The list holds the objects in range, not the culled ones: here just "near".
	EXPECT_EQ(world.Cull().CullingList().size(), 1u);
}

// Objects culled all at once leave the culling list empty; the camera is still asked every frame, so they come back
// when it does.
TEST(DistanceCull, ObjectsCulledAllAtOnceAreResumedWhenTheCameraComesBack)
{
	struct SCase
	{
		const char* what;
		bool camera;
		Mth::Vector away;
	};
	// Without a current camera the fake still writes the origin, from which both objects would be
	// in range at 10 and about 20.6 units. That they are parked all the same shows that the
	// missing camera decides, not the position.
	const SCase cases[] = {
	    {"a camera cut far away", true, Mth::Vector(1000.0f, 0.0f, 1000.0f, 1.0f)},
	    {"a frame without a current camera", false, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f)},
	};
	for (const SCase& test : cases)
	{
		CCullWorld world;
		std::vector<CCompositeObject*> objects = {world.Make("near", 10.0f, 0.0f, 0.0f),
		                                          world.Make("beside", -20.0f, 0.0f, 5.0f)};
		world.Frame();
		ASSERT_EQ(world.States(objects), "aa") << test.what;
		world.view.camera = test.camera;
		world.view.cameraPos = test.away;
		world.Frame();
		EXPECT_EQ(world.States(objects), "pp") << test.what;
		EXPECT_TRUE(world.Cull().CullingList().empty()) << test.what;
		// Starts with the culling list already empty and the camera still away, so the return
		// below is tested from a settled state and not straight after the cull.
		world.Frame();
		world.view.camera = true;
		world.view.cameraPos = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
		world.Frame();
		EXPECT_EQ(world.States(objects), "aa") << test.what;
		EXPECT_EQ(world.Cull().CullingList().size(), 2u) << test.what;
	}
}

TEST(DistanceCull, NothingIsCulledWithTwoPlayersOrWithoutCameras)
{
	struct SCase
	{
		const char* what;
		bool available;
		bool camera;
		int players;
		std::string states; // near, far, and one whose identifier is 0
		bool stampAdvances;
	};
	// With no current camera even the near object is parked, while with two players or no cameras
	// at all culling is skipped: everything stays active and the frame stamp stands still.
	const SCase cases[] = {
	    {"one player", true, true, 1, "apa", true},
	    {"two players", true, true, 2, "aaa", false},
	    {"no current camera", true, false, 1, "ppa", true},
	    {"cameras not available", false, true, 1, "aaa", false},
	};
	for (const SCase& test : cases)
	{
		CCullWorld world;
		world.view.available = test.available;
		world.view.camera = test.camera;
		world.view.players = test.players;
		std::vector<CCompositeObject*> objects = {world.Make("near", 1.0f, 0.0f, 1.0f),
		                                          world.Make("far", 500.0f, 0.0f, 0.0f),
		                                          world.Make("zero", 900.0f, 0.0f, 0.0f)};
		// Cleared only after Make has finalized the object. At 900 units it is farther off than
		// "far", yet it stays active in each case, so an identifier of 0 exempts it from culling.
		objects[2]->SetID(0);
		const uint32_t stamp = world.Cull().GetFrameStamp();
		// Capturing starts after the set-up, and two frames follow, so a message repeated per
		// frame would be counted twice and fail the check for one.
		LogTest::CLogCapture log;
		world.Frame();
		world.Frame();
		EXPECT_EQ(world.States(objects), test.states) << test.what;
		EXPECT_EQ(world.Cull().GetFrameStamp() != stamp, test.stampAdvances) << test.what;
		const auto lines = log.Lines();
		const auto noted = std::count_if(lines.begin(), lines.end(),
		                                 [](const LogTest::SCapturedLine& line)
		                                 { return line.text.find("nothing is culled") != std::string::npos; });
		EXPECT_EQ(noted, test.available ? 0 : 1) << test.what << ": logged once";
	}
}

TEST(DistanceCull, TakesLevelTypesAndObjectsThatMaySuspendWithin60AndAHalf)
{
	struct SCase
	{
		const char* what;
		uint32_t type;
		const char* suspend; // the Suspend component's fields, or null for none
		bool taken;
	};
	// A plain object is taken if both its suspend distance and its first lod distance are at most
	// 60.5 and it may suspend. Each refused case with a component breaks just one of these: 61 and
	// 10, 10 and 61, or the flag.
	const SCase cases[] = {
	    {"a level light", CProcessorSourceRelativeDistanceCull::kLevelLightType, nullptr, true},
	    {"the first level type", 0x2B711E44, nullptr, true},
	    {"the second level type", 0x369CF5FA, nullptr, true},
	    {"a prop", kPlainType, nullptr, false},
	    {"suspend within 60.5", kPlainType, "60.5 60.5 0", true},
	    {"suspend at 61", kPlainType, "61 10 0", false},
	    {"first lod at 61", kPlainType, "10 61 0", false},
	    {"never suspend", kPlainType, "10 10 1", false},
	};
	for (const SCase& test : cases)
	{
		CCullWorld world;
		Script::CStruct suspend;
		if (test.suspend != nullptr)
		{
			float distance = 0.0f;
			float lod = 0.0f;
			int never = 0;
			// The fields are suspend distance, first lod distance and the never flag: "61 10 0"
			// gives 61, 10 and no flag. Fewer than three parsed values end the test.
			ASSERT_EQ(std::sscanf(test.suspend, "%f %f %d", &distance, &lod, &never), 3);
			suspend.AddFloat(Name("SuspendDistance"), distance);
			suspend.AddFloat(Name("lod_dist1"), lod);
			if (never != 0)
				suspend.AddChecksum(0, Name("NeverSuspend"));
		}
		CCompositeObject* object =
		    world.Make("object", 500.0f, 0.0f, 0.0f, test.type, test.suspend != nullptr ? &suspend : nullptr);
		// At 500 units, an object that was taken must be parked by this frame, and one that was
		// not taken stays active however far off it is.
		world.Frame();
		const uint32_t id = object->GetId();
		EXPECT_EQ(static_cast<bool>(world.Cull().FindController(&id)), test.taken) << test.what;
		EXPECT_EQ(world.States({object}), test.taken ? "p" : "a") << test.what;
	}
}

TEST(DistanceCull, RemovedAndRenamedObjectsLeaveTheSorter)
{
	CCullWorld world;
	CCompositeObject* kept = world.Make("kept", 5.0f, 0.0f, 0.0f);
	CCompositeObject* gone = world.Make("gone", 6.0f, 0.0f, 0.0f);
	EXPECT_EQ(world.Cull().GetSorter().GetCount(), 3u) << "two objects and the camera";
	// Renaming after finalization has to move the sorter entry to the new key; the checks below
	// want the old key gone and the new one leading to the same controller that the processor
	// finds.
	kept->SetID(Name("renamed"));
	const uint32_t oldId = Name("kept");
	const uint32_t newId = Name("renamed");
	EXPECT_EQ(world.Cull().GetSorter().Find(&oldId), nullptr);
	ASSERT_NE(world.Cull().GetSorter().Find(&newId), nullptr);
	EXPECT_EQ(world.Cull().GetSorter().Find(&newId)->value, world.Cull().FindController(&newId));
	gone->Kill();
	// Kill alone is not enough for the counts below; they are checked after the flush. `gone` is
	// not used again from here on.
	world.manager.FlushDeadObjects();
	EXPECT_EQ(world.Cull().GetSorter().GetCount(), 2u);
	// One less than the sorter's count, because the camera has an entry in the sorter but not in
	// this list.
	EXPECT_EQ(world.Cull().CullingList().size(), 1u);
	world.Frame();
	EXPECT_EQ(world.States({kept}), "a");
}

// The processor manager makes a distance cull only once the schedule's owner has added the type: the object system
// adds it to its schedule; a manager of its own refuses the type (logged) until it is added.
TEST(DistanceCull, TheSchedulesOwnerAddsTheProcessorType)
{
	Obj::CProcessorTaskDesc task;
	task.name = Obj::kProcessorSourceRelativeDistanceCull;
	const auto isCull = [](const Obj::CProcessorMgr::ProcessorHandle& made)
	{ return dynamic_cast<CProcessorSourceRelativeDistanceCull*>(made.Get()) != nullptr; };

	Obj::CProcessorMgr plain;
	{
		LogTest::CLogCapture log;
		EXPECT_FALSE(plain.CreateProcessor(kCull, task));
		EXPECT_TRUE(log.Contains("no processor of type 0FE0B464")) << log.Text();
	}
	Obj::CNullViewServices noCameras;
	plain.AddProcessorType(Obj::kProcessorSourceRelativeDistanceCull,
	                       CProcessorSourceRelativeDistanceCull::Maker(noCameras));
	EXPECT_TRUE(isCull(plain.CreateProcessor(kCull, task)));

	Obj::CTracker tracker;
	Obj::SNullObjectServices nulls;
	Obj::CObjectSystem objects{nulls.Services(), tracker};
	EXPECT_TRUE(isCull(objects.Schedule().processors.CreateProcessor(kCull, task)));
}

TEST(AxisSorter, KeepsEntriesSortedAlongXThroughInsertsMovesAndRemovals)
{
	struct SStep
	{
		char op; // 'i' insert, 'm' move, 'r' remove
		uint32_t key;
		float x;
		const char* order; // keys (as digits) in sorted order afterwards
	};
	// Moving 2 from 3 to 5 leaves it before the others at 5, as a move shifts an entry only past
	// smaller or larger ones. Removing the unknown key 9 changes nothing. Inserting 1 again adds a
	// second entry, and a remove takes out only one of the two, so the last move still finds a 1
	// to carry to the end.
	const SStep steps[] = {
	    {'i', 1, 5.0f, "1"},    {'i', 2, 3.0f, "21"},   {'i', 3, 5.0f, "213"}, // equal x: insertion order
	    {'i', 4, 5.0f, "2134"}, {'m', 2, 5.0f, "2134"}, {'m', 2, 6.0f, "1342"}, {'m', 4, -1.0f, "4132"},
	    {'m', 1, 5.0f, "4132"}, {'r', 3, 0.0f, "412"},  {'r', 9, 0.0f, "412"},  {'i', 1, 0.0f, "4112"},
	    {'r', 1, 0.0f, "412"},  {'m', 1, 9.0f, "421"},
	};
	ss::CAxisSorter<int, 8> sorter;
	for (const SStep& step : steps)
	{
		switch (step.op)
		{
		case 'i':
			ASSERT_NE(sorter.Insert(&step.key, static_cast<int>(step.key), step.x, 0.0f), nullptr);
			break;
		case 'm':
			sorter.Move(&step.key, step.x, 0.0f);
			break;
		default:
			sorter.Remove(&step.key);
		}
		std::string order;
		for (uint32_t i = 0; i < sorter.GetCount(); ++i)
		{
			// The value equals the key, and a key of one digit gives one character per entry.
			order += static_cast<char>('0' + sorter.At(i).value);
			// Each entry stores its own position, which has to be kept up to date for the
			// neighbours that shift as well as for the entry that moved.
			EXPECT_EQ(sorter.At(i).index, static_cast<int32_t>(i));
		}
		EXPECT_EQ(order, step.order) << step.op << step.key;
	}
}

TEST(AxisSorter, QueriesReportEntriesWithinTheRingAroundTheSourceOnly)
{
	ss::CAxisSorter<int, 8> sorter;
	// Outside the keys 0 to 5 given to the points, and its value 0 would show up in the result if
	// the query reported the source itself.
	const uint32_t source = 100;
	sorter.Insert(&source, 0, 0.0f, 0.0f);
	const struct
	{
		float x, z;
	} points[] = {{3.0f, 4.0f}, {-1.0f, 0.0f}, {0.0f, 10.0f}, {6.0f, 0.0f}, {-5.0f, 0.5f}, {20.0f, 0.0f}};
	for (uint32_t i = 0; i < std::size(points); ++i)
		sorter.Insert(&i, static_cast<int>(i) + 1, points[i].x, points[i].z);
	std::string found;
	// Point 1 is kept at a distance of exactly 5, so the outer edge is inclusive. The point at -5
	// passes along x alone, but 25 + 0.25 is more than 25, so z rules it out.
	sorter.Query(2.0f, 5.0f, &source, [&](auto& node) { found += static_cast<char>('0' + node.value); });
	// After the source along x first (3,4 at distance 5), then before it (-5,0.5 is beyond 5; -1 is inside 2).
	EXPECT_EQ(found, "1");
	ss::CAxisSorter<int, 2> full;
	EXPECT_NE(full.Insert(&source, 0, 0.0f, 0.0f), nullptr);
	EXPECT_NE(full.Insert(&source, 1, 0.0f, 0.0f), nullptr) << "a key entered twice gets a second entry";
	// Null here comes from the capacity of 2 and not from the repeated key, which the insert
	// before it accepted.
	EXPECT_EQ(full.Insert(&source, 2, 0.0f, 0.0f), nullptr) << "full";
}

} // namespace DistanceCullTests
