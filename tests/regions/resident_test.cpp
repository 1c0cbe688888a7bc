// Residents: configuring them, their entries in the shapes they cover, the contacts between them, their registration
// with the manager and the limbo that holds them while their region is replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/regions/resident.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "region_grid.h"

namespace ResidentTests
{

// Exercises residents on small regions drawn as rows of text, where each dot is a cell one unit
// wide. A resident is built on a manager under a name, configured from a struct and then moved,
// and the move enters it in the shapes it covers. The tests look at that link from both ends: the
// resident's own shape list, and the resident list the region keeps for a shape. Contact queries,
// shape queries and limbo all depend on the two agreeing. Apart from the last test, residents are
// declared after their grid, so they go before the manager they refer to.
constexpr Mth::Quat kIdentity{0.0f, 0.0f, 0.0f, 1.0f};

uint32_t Name(const char* name) { return Crc::NameChecksum(name); }

// A resident named `name` with a circle of `radius` standing at (x, z).
std::unique_ptr<ss::CResident> Circle(ss::CRegionMgr& manager, const char* name, float x, float z, float radius)
{
	// Constructing the resident registers it with the manager under its name. Configure comes
	// before MoveTo because the move works out the covered shapes from the circle; without a shape
	// the resident would be entered nowhere.
	auto resident = std::make_unique<ss::CResident>(manager, Name(name));
	Script::CStruct params;
	params.AddChecksum(Name("shape"), Name("circle"));
	params.AddFloat(Name("radius"), radius);
	resident->Configure(params);
	resident->MoveTo({x, 0.0f, z, 1.0f}, kIdentity);
	return resident;
}

// The residents in the list of the grid cell at (x, z).
size_t ResidentsIn(const RegionTest::CGridRegion& grid, float x, float z)
{
	// The result is used without a null check, so (x, z) must lie on a cell of the grid.
	const ss::CShape* shape = grid.manager.FindShape({x, 0.0f, z, 1.0f});
	const ss::ResidentList* list = grid.manager.GetRegion(0)->GetShapeResidents(shape->index);
	// A shape with no list at all counts as holding nobody.
	return list != nullptr ? list->size() : 0;
}

TEST(Residents, ConfigurationReadsTheShapeParametersAndFlags)
{
	RegionTest::CGridRegion grid({"..."});
	ss::CResident fresh(grid.manager, Name("fresh"));
	EXPECT_FLOAT_EQ(fresh.GetParameter(), 0.5f);
	EXPECT_FLOAT_EQ(fresh.GetHeight(), 1.0f);
	EXPECT_EQ(fresh.GetCollisionFlags(), 0x11);
	EXPECT_EQ(fresh.GetTestShape(), nullptr);

	struct SRow
	{
		const char* what;
		float mass;
		float inverseMass;
	};
	// Configure does not keep the constructor's values for keys the struct leaves out: the
	// parameter goes from 0.5 to 0.1 and the height from 1 to 0. Mass 4 gives the inverse 1 / 4 =
	// 0.25, and mass 0 gives 0 in place of a division by zero.
	for (const SRow& row : {SRow{"mass 0: no division", 0.0f, 0.0f}, SRow{"mass 4", 4.0f, 0.25f}})
	{
		Script::CStruct params;
		params.AddFloat(Name("mass"), row.mass);
		fresh.Configure(params);
		EXPECT_FLOAT_EQ(fresh.GetInverseMass(), row.inverseMass) << row.what;
		EXPECT_FLOAT_EQ(fresh.GetParameter(), 0.1f) << row.what;
		EXPECT_FLOAT_EQ(fresh.GetHeight(), 0.0f) << row.what;
		ASSERT_NE(fresh.GetTestShape(), nullptr) << "an empty shape by default";
		ss::CTestShape::SResidentContact contact;
		// The default shape touches nothing, not even a circle of radius 5. It still is an object,
		// unlike the null left by a refused shape.
		EXPECT_FALSE(fresh.GetTestShape()->TestCircle(ss::CTestCircle(5.0f), contact)) << row.what;
	}

	Script::CStruct flags;
	// This key and the one on the next line both set flag 0, with opposite values, to show which
	// of them decides.
	flags.AddChecksum(Name("locked"), Name("false"));
	flags.AddChecksum(0xfacdbf38, Name("true"));
	flags.AddChecksum(0xdf12eae2, Name("false"));
	flags.AddChecksum(0x97be0de9, 0x12345678);
	flags.AddChecksum(Name("shape"), Name("capsule"));
	flags.AddFloat(Name("length"), 2.0f);
	flags.AddFloat(Name("radius"), 0.5f);
	flags.AddChecksum(0x81b7c69b, Name("false"));
	fresh.Configure(flags);
	EXPECT_TRUE(fresh.GetFlag(0)) << "the later key of flag 0 decides";
	EXPECT_FALSE(fresh.GetFlag(2));
	EXPECT_TRUE(fresh.GetFlag(3));
	EXPECT_EQ(fresh.GetMovableType(), 1u) << "not a movable type: the default";
	// A fresh resident has 0x11: here bit 0x01 is cleared and bit 0x10 is still set.
	EXPECT_EQ(fresh.GetCollisionFlags(), 0x10);
	ASSERT_NE(fresh.GetTestShape(), nullptr);
	// Half the length plus the radius: 2.0 / 2 + 0.5 = 1.5.
	EXPECT_FLOAT_EQ(fresh.GetTestShape()->GetBoundingRadius(), 1.5f);
}

TEST(Residents, AShapeWithoutItsSizeOrOfAnUnknownKindIsRefused)
{
	RegionTest::CGridRegion grid({"..."});
	ss::CResident resident(grid.manager, Name("refused"));
	struct SRow
	{
		const char* what;
		const char* shape;
		bool length;
		bool radius;
	};
	// Each row names a shape but lacks something it needs, or names a kind that does not exist.
	// That leaves no shape at all, whereas a struct without a shape key gives the empty one.
	const SRow rows[] = {
	    {"circle without radius", "circle", false, false},
	    {"capsule without length", "capsule", false, true},
	    {"capsule without radius", "capsule", true, false},
	    {"unknown kind", "cube", true, true},
	};
	for (const SRow& row : rows)
	{
		// A new capture for each row, so the message has to come from this row and not from an
		// earlier one.
		LogTest::CLogCapture log;
		Script::CStruct params;
		params.AddChecksum(Name("shape"), Name(row.shape));
		if (row.length)
			params.AddFloat(Name("length"), 1.0f);
		if (row.radius)
			params.AddFloat(Name("radius"), 1.0f);
		EXPECT_FALSE(resident.ReadShape(params)) << row.what;
		EXPECT_EQ(resident.GetTestShape(), nullptr) << row.what;
		EXPECT_TRUE(log.Contains("has no test shape")) << row.what;
		// Without a shape it still moves, and covers and touches nothing.
		EXPECT_TRUE(resident.MoveTo({1.5f, 0.0f, 0.5f, 1.0f}, kIdentity)) << row.what;
		EXPECT_TRUE(resident.GetShapes().empty()) << row.what;
		std::vector<ss::CTestShape::SResidentContact> contacts;
		EXPECT_FALSE(resident.GetResidentContacts(nullptr, contacts)) << row.what;
	}
}

// Cells meet at x = 1 and x = 2. At x = 1.1 a radius of 0.2 spans 0.9 to 1.3 and so covers two
// cells; at 2.5 it spans 2.3 to 2.7 and covers one. Every move must clear the old entries, or the
// emptied cells would go on listing the walker.
TEST(Residents, MovingTakesAResidentOutOfItsOldShapesAndIntoTheNewOnes)
{
	RegionTest::CGridRegion grid({"..."});
	ASSERT_TRUE(grid.loaded);
	auto walker = Circle(grid.manager, "walker", 0.5f, 0.5f, 0.2f);
	EXPECT_EQ(walker->GetShapes().size(), 1u);
	EXPECT_EQ(ResidentsIn(grid, 0.5f, 0.5f), 1u);

	// Over the edge between the first two cells: in both.
	walker->MoveTo({1.1f, 0.0f, 0.5f, 1.0f}, kIdentity);
	EXPECT_EQ(walker->GetShapes().size(), 2u);
	EXPECT_EQ(ResidentsIn(grid, 0.5f, 0.5f), 1u);
	EXPECT_EQ(ResidentsIn(grid, 1.5f, 0.5f), 1u);

	walker->MoveTo({2.5f, 0.0f, 0.5f, 1.0f}, kIdentity);
	EXPECT_EQ(ResidentsIn(grid, 0.5f, 0.5f), 0u);
	EXPECT_EQ(ResidentsIn(grid, 1.5f, 0.5f), 0u);
	EXPECT_EQ(ResidentsIn(grid, 2.5f, 0.5f), 1u);

	// A timed move keeps the velocity; a move out of the region stops at its wall.
	EXPECT_TRUE(walker->SetMotion({2.5f, 0.0f, 0.9f, 1.0f}, kIdentity, 2.0f));
	// From z = 0.5 to 0.9 in a time of 2 gives 0.4 / 2 = 0.2.
	EXPECT_FLOAT_EQ(walker->GetVelocity().z, 0.2f);
	EXPECT_FALSE(walker->SetMotion({2.5f, 0.0f, 3.0f, 1.0f}, kIdentity, 1.0f));
	// The row of cells ends at z = 1. It is the centre that stops there; the radius does not hold
	// it back from the wall.
	EXPECT_NEAR(walker->GetLocation().position.z, 1.0f, 1e-3f);

	// Collision off: out of every shape, and its query answers false without touching the store.
	Script::CStruct off;
	// The circle is given again because Configure starts afresh: leaving it out would swap in the
	// empty shape, and the later check with collision back on would find nobody.
	off.AddChecksum(Name("shape"), Name("circle"));
	off.AddFloat(Name("radius"), 0.2f);
	off.AddChecksum(0x4ed7019c, Name("false"));
	walker->Configure(off);
	walker->MoveTo({0.5f, 0.0f, 0.5f, 1.0f}, kIdentity);
	EXPECT_TRUE(walker->GetShapes().empty());
	EXPECT_EQ(ResidentsIn(grid, 0.5f, 0.5f), 0u);
	// Filled with three entries beforehand, so that a query which clears or writes the store would
	// show.
	std::vector<ss::CTestShape::SResidentContact> contacts(3);
	EXPECT_FALSE(walker->GetResidentContacts(nullptr, contacts));
	EXPECT_EQ(contacts.size(), 3u);
	walker->EnableCollision();
	// The move after EnableCollision enters the walker in the cell again, at the position it
	// already had.
	walker->MoveTo({0.5f, 0.0f, 0.5f, 1.0f}, kIdentity);
	EXPECT_EQ(ResidentsIn(grid, 0.5f, 0.5f), 1u);
}

// The circle reaches over the whole 8 by 6 grid: its furthest corner is 5 from the centre (4, 3),
// well within the radius of 10. That is 48 cells, more than a resident can be entered in, so the
// list stops at its capacity.
TEST(Residents, AResidentCoveringManyShapesIsEnteredInTheFirstThirty)
{
	RegionTest::CGridRegion grid({"........", "........", "........", "........", "........", "........"});
	ASSERT_TRUE(grid.loaded);
	auto big = Circle(grid.manager, "big", 4.0f, 3.0f, 10.0f);
	EXPECT_EQ(big->GetShapes().size(), ss::CResident::kShapeCapacity);
}

TEST(Residents, ContactsFindEachOverlappingResidentOnceAndNeverTheExcludedOne)
{
	RegionTest::CGridRegion grid({"...", "..."});
	ASSERT_TRUE(grid.loaded);
	auto self = Circle(grid.manager, "self", 1.0f, 1.0f, 0.3f);
	// Standing on the corner of four cells, in all four lists.
	auto corner = Circle(grid.manager, "corner", 1.1f, 1.0f, 0.3f);
	// Its centre is 0.4 from self and the radii add up to 0.5, so the two overlap by 0.1. "far" is
	// about 1.58 away with radii of 0.6 in total, so it must not be found.
	auto beside = Circle(grid.manager, "beside", 1.0f, 1.4f, 0.2f);
	auto far = Circle(grid.manager, "far", 2.5f, 1.5f, 0.3f);
	EXPECT_EQ(corner->GetShapes().size(), 4u);

	std::vector<ss::CTestShape::SResidentContact> contacts;
	const uint32_t own = Name("self");
	ASSERT_TRUE(self->GetResidentContacts(&own, contacts));
	std::vector<uint32_t> found;
	for (const auto& contact : contacts)
		found.push_back(contact.resident->GetId());
	// Sorted because the order of contacts is not part of the test. Comparing whole lists also
	// catches repeats: "corner" shares four cells with self and could otherwise turn up once for
	// each.
	std::sort(found.begin(), found.end());
	std::vector<uint32_t> expected{Name("corner"), Name("beside")};
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(found, expected);
	for (const auto& contact : contacts)
		if (contact.resident == corner.get())
		{
			// The normal points from the resident found toward the asking shape.
			EXPECT_NEAR(contact.depth, 0.5f, 1e-4f);
			EXPECT_NEAR(contact.normal.x, -1.0f, 1e-4f);
		}

	// Without the exclusion the query finds itself too; a full store ends it with true.
	EXPECT_TRUE(self->GetTestShape()->CollectResidentContacts(grid.manager, nullptr, nullptr, contacts));
	// Self, "corner" and "beside". The store still held two contacts from the query before, so 3
	// and not 5 shows that a query starts it over.
	EXPECT_EQ(contacts.size(), 3u);
	EXPECT_TRUE(self->GetTestShape()->CollectResidentContacts(grid.manager, &own, nullptr, contacts, 1));
	// The last argument caps the store: two residents overlap, but the query stops after one
	// contact.
	EXPECT_EQ(contacts.size(), 1u);
}

// Two residents may share a name. The newer one answers to it, and when that one is destroyed the
// older takes over both the name and the node in the map, so a departing resident must not simply
// erase the name.
TEST(Residents, RegistrationFollowsTheResidentByName)
{
	RegionTest::CGridRegion grid({"..."});
	ASSERT_TRUE(grid.loaded);
	auto first = Circle(grid.manager, "twin", 0.5f, 0.5f, 0.2f);
	{
		auto second = Circle(grid.manager, "twin", 2.5f, 0.5f, 0.2f);
		EXPECT_EQ(grid.manager.FindResident(Name("twin")), second.get());
		EXPECT_EQ(grid.manager.FindNode(Name("twin")), &second->GetNode());
		EXPECT_EQ(grid.manager.GetResidents().front(), second.get()) << "newest first";
	}
	// The second going leaves the first registered, with its node back in the map.
	EXPECT_EQ(grid.manager.FindResident(Name("twin")), first.get());
	EXPECT_EQ(grid.manager.FindNode(Name("twin")), &first->GetNode());
	EXPECT_EQ(ResidentsIn(grid, 2.5f, 0.5f), 0u);

	first->Remove();
	EXPECT_TRUE(first->IsRemoved());
	EXPECT_FALSE(first->IsActive());
	EXPECT_EQ(grid.manager.FindResident(Name("twin")), nullptr);
	EXPECT_EQ(grid.manager.FindNode(Name("twin")), nullptr);
	EXPECT_EQ(ResidentsIn(grid, 0.5f, 0.5f), 0u);
	// A second Remove changes nothing, so code that has removed a resident may still destroy it.
	first->Remove();
	EXPECT_TRUE(first->IsRemoved());
	// A removed resident is in no shape however it moves.
	first->MoveTo({1.5f, 0.0f, 0.5f, 1.0f}, kIdentity);
	EXPECT_EQ(ResidentsIn(grid, 1.5f, 0.5f), 0u);
	// Removing a name no resident has: null.
	EXPECT_EQ(grid.manager.RemoveResident(Name("nobody")), nullptr);
}

TEST(Residents, LimboHoldsResidentsWhileTheirRegionIsReplaced)
{
	RegionTest::CGridRegion grid({"..."});
	ASSERT_TRUE(grid.loaded);
	auto a = Circle(grid.manager, "a", 0.5f, 0.5f, 0.2f);
	auto b = Circle(grid.manager, "b", 2.5f, 0.5f, 0.2f);
	auto gone = Circle(grid.manager, "gone", 1.5f, 0.5f, 0.2f);
	const std::string path = ss::RegionFilePath("grid");
	// A copy of the bytes, because the step with the missing file empties the stored ones and the
	// last step needs them back.
	const std::vector<uint8_t> file = grid.files.files[path];

	struct SStep
	{
		const char* what;
		int action; // 0 reload, 1 reload a missing file, 2 load the file again, 3 destroy "gone", 4 size the slots
		bool waiting;
	};
	// The order matters, since each step starts from what the one before it left. Sizing the slots
	// sends the residents to limbo, the failed reload keeps them there, "gone" is destroyed in the
	// meantime, and the load at the end brings back the two that remain.
	const SStep steps[] = {
	    {"reloaded: back at once", 0, false},   {"the slots sized again: waiting", 4, true},
	    {"the file missing: waiting", 1, true}, {"a resident destroyed while waiting", 3, true},
	    {"the file back: restored", 2, false},
	};
	for (const SStep& step : steps)
	{
		switch (step.action)
		{
		case 0:
			ASSERT_NE(grid.manager.ReloadRegion("grid"), nullptr);
			break;
		case 1:
		{
			LogTest::CLogCapture log;
			// The entry stays in the map with no bytes in it, which is enough for the reload to
			// report that it cannot read the file.
			grid.files.files[path].clear();
			EXPECT_EQ(grid.manager.ReloadRegion("grid"), nullptr);
			EXPECT_TRUE(log.Contains("cannot read"));
			break;
		}
		case 2:
			grid.files.files[path] = file;
			ASSERT_NE(grid.manager.LoadRegion("grid"), nullptr);
			break;
		case 3:
			// Destroyed while in limbo, so it has to take itself off the limbo list; otherwise the
			// load in the next step would bring back a dead object.
			gone.reset();
			break;
		default:
			grid.manager.Init();
			break;
		}
		EXPECT_EQ(a->IsInLimbo(), step.waiting) << step.what;
		EXPECT_EQ(b->IsInLimbo(), step.waiting) << step.what;
		// Compares two truth values: the name has to lead to the resident when it is back and must
		// not while it waits. The next line asks the same of the node map.
		EXPECT_EQ(grid.manager.FindResident(Name("a")) == a.get(), !step.waiting) << step.what;
		EXPECT_EQ(grid.manager.FindNode(Name("b")) == &b->GetNode(), !step.waiting) << step.what;
		if (step.waiting)
		{
			EXPECT_EQ(grid.manager.GetResidents().size(), 0u) << step.what;
			EXPECT_EQ(a->GetShapes().size(), 0u) << step.what;
			continue;
		}
		// Back at their own places, in the shapes there.
		EXPECT_FLOAT_EQ(a->GetLocation().position.x, 0.5f) << step.what;
		EXPECT_FLOAT_EQ(b->GetLocation().position.x, 2.5f) << step.what;
		EXPECT_EQ(ResidentsIn(grid, 0.5f, 0.5f), 1u) << step.what;
		EXPECT_EQ(ResidentsIn(grid, 2.5f, 0.5f), 1u) << step.what;
		// "gone" is found in the first step, while the object exists, and not in the last, after
		// it was destroyed.
		EXPECT_EQ(grid.manager.FindResident(Name("gone")) != nullptr, gone != nullptr) << step.what;
	}
	EXPECT_TRUE(grid.manager.GetLimbo().GetResidents().empty());
}

TEST(Residents, ShapeQueriesCountAndNameTheResidentsInAShape)
{
	RegionTest::CGridRegion grid({"..."});
	ASSERT_TRUE(grid.loaded);
	// The query circle stands at x = 1.5 with radius 0.5. "nearer" is 0.3 away and "further" 0.4,
	// both within the 0.7 their radii allow; "away" is 1.3 away, beyond its 0.6.
	auto nearer = Circle(grid.manager, "nearer", 1.2f, 0.5f, 0.2f);
	auto further = Circle(grid.manager, "further", 1.9f, 0.5f, 0.2f);
	auto away = Circle(grid.manager, "away", 2.8f, 0.5f, 0.1f);
	ss::CNode* spot = grid.manager.CreateNode(Name("spot"));
	// The query takes its centre from a node given by name, so the node needs a place before the
	// first query.
	spot->location = grid.At(1.5f, 0.5f);

	struct SRow
	{
		const char* what;
		const char* type;
		std::vector<uint32_t> found;
	};
	const SRow rows[] = {
	    {"residents", "resident", {Name("nearer"), Name("further")}},
	    {"another kind finds none", "agent", {}},
	};
	for (const SRow& row : rows)
	{
		Script::CStruct params;
		params.AddChecksum(Name("shape"), Name("circle"));
		params.AddChecksum(Name("center"), Name("spot"));
		params.AddFloat(Name("radius"), 0.5f);
		params.AddChecksum(Name("type"), Name(row.type));
		Script::CStruct results;
		ASSERT_TRUE(grid.manager.CountResidentsInShape(params, results)) << row.what;
		// Starts at -1 so that a count which was never written cannot pass for zero.
		int32_t count = -1;
		EXPECT_TRUE(results.GetInteger(0x7f51e2c7, &count)) << row.what;
		EXPECT_EQ(count, static_cast<int32_t>(row.found.size())) << row.what;
		ASSERT_TRUE(grid.manager.GetResidentsInShape(params, results)) << row.what;
		Script::CArray* names = nullptr;
		// The array is there even when nobody was found; it is just empty. The closest name
		// differs: in that case its key is absent.
		ASSERT_TRUE(results.GetArray(Name("residents"), &names)) << row.what;
		std::vector<uint32_t> found;
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			found.push_back(names->GetChecksum(i).GetValue());
		std::sort(found.begin(), found.end());
		std::vector<uint32_t> expected = row.found;
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(found, expected) << row.what;
		ASSERT_TRUE(grid.manager.GetNearestResidentInShape(params, results)) << row.what;
		uint32_t closest = 0;
		EXPECT_EQ(results.GetChecksum(Name("closest"), &closest), !row.found.empty()) << row.what;
		if (!row.found.empty())
		{
			EXPECT_EQ(closest, Name("nearer")) << row.what;
		}
		EXPECT_FALSE(grid.manager.MatchResidentsInShape(params, results)) << row.what;
	}

	// A capsule along the corridor reaches the one further away too.
	Script::CStruct capsule;
	capsule.AddChecksum(Name("shape"), Name("capsule"));
	capsule.AddChecksum(Name("center"), Name("spot"));
	capsule.AddFloat(Name("radius"), 0.3f);
	capsule.AddFloat(Name("length"), 2.4f);
	capsule.AddChecksum(Name("type"), Name("resident"));
	const auto shape = grid.manager.BuildTestShape(capsule);
	ASSERT_NE(shape, nullptr);
	// Laid along x, the capsule's centre line runs from 1.5 - 1.2 = 0.3 to 2.7. "away" at 2.8 is
	// 0.1 from that end, within the combined radius of 0.4, so all three are touched.
	shape->SetAxis({1.0f, 0.0f, 0.0f, 0.0f});
	std::vector<ss::CTestShape::SResidentContact> contacts;
	EXPECT_TRUE(shape->CollectResidentContacts(grid.manager, nullptr, nullptr, contacts));
	EXPECT_EQ(contacts.size(), 3u);

	// A shape without its radius is refused.
	LogTest::CLogCapture log;
	Script::CStruct incomplete;
	incomplete.AddChecksum(Name("shape"), Name("circle"));
	incomplete.AddChecksum(Name("center"), Name("spot"));
	Script::CStruct results;
	EXPECT_FALSE(grid.manager.CountResidentsInShape(incomplete, results));
	EXPECT_TRUE(log.Contains("a shape query needs"));
	EXPECT_EQ(grid.manager.BuildTestShape(incomplete), nullptr);
}

TEST(Residents, TheResidentsDisplayDrawsTheirShapes)
{
	RegionTest::CGridRegion grid({"..."});
	ASSERT_TRUE(grid.loaded);
	auto circle = Circle(grid.manager, "round", 0.5f, 0.5f, 0.2f);
	auto capsule = std::make_unique<ss::CResident>(grid.manager, Name("long"));
	Script::CStruct params;
	params.AddChecksum(Name("shape"), Name("capsule"));
	params.AddFloat(Name("length"), 1.0f);
	params.AddFloat(Name("radius"), 0.2f);
	capsule->Configure(params);
	capsule->MoveTo({2.0f, 0.0f, 0.5f, 1.0f}, kIdentity);

	grid.manager.GetVisualizer().residents = true;
	// The display switch takes effect with a pass, so each change is followed by an Update before
	// the lines are counted. The capsule's share is 2 * 16 + 2 = 34, and 50 with the circle.
	grid.manager.Update();
	// A circle of 16 lines for the round one; two end circles and two sides for the long one.
	EXPECT_EQ(grid.manager.GetVisualizer().GetLineCount(), 16u + 34u);
	grid.manager.GetVisualizer().residents = false;
	grid.manager.Update();
	EXPECT_EQ(grid.manager.GetVisualizer().GetLineCount(), 0u);
}

TEST(Residents, AResidentOutlivingItsManagerIsDetached)
{
	// Held by pointer so that the manager can be destroyed first. It has to detach the resident as
	// it goes, because the move, the Remove and the resident's own destructor still run afterwards
	// and would otherwise use a manager that no longer exists.
	auto grid = std::make_unique<RegionTest::CGridRegion>(std::vector<std::string>{"..."});
	auto resident = Circle(grid->manager, "late", 0.5f, 0.5f, 0.2f);
	grid.reset();
	EXPECT_TRUE(resident->IsRemoved());
	EXPECT_FALSE(resident->MoveTo({1.0f, 0.0f, 1.0f, 1.0f}, kIdentity));
	resident->Remove();
}

} // namespace ResidentTests
