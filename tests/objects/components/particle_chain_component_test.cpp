// The particle chain component: the spline its ribbon follows, the chains it reads (and refuses), their simulation
// between the two objects they hang from (relaxation passes a frame, rest lengths, the missing end object, the
// collision plane), the ribbon's prim switched off while hidden, and the member functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "../model/object_test_util.h"
#include "../model/schedule_test_util.h"
#include "camera_test_util.h"
#include "component_world.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "objects/components/component_registry.h"
#include "objects/components/particle_chain_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "render/core/prim.h"

namespace ParticleChainComponentTests
{

using namespace Crc::literals;
using Obj::CCompositeObject;
using Obj::CParticleChainComponent;
using Obj::SChainPoint;

// Used as a raw key because the source name is not spelled here. The tests treat its value as
// relaxation passes per second: 60 with a frame of 1/30 s must give two passes.
constexpr uint32_t kRate = 0x41e56e7bu;
constexpr uint32_t kSetCollision = 0x286ba49cu;
constexpr uint32_t kFirstCollisionBone = 0x0078395bu;

// A prim that keeps the positions written and the vertex count drawn.
class CRecordingPrim final : public Vyn::__CPrim
{
public:
	CRecordingPrim() : __CPrim(0, nullptr) {}
	void GetSortCentre(Mth::Vector*) override {}
	// Starting a primitive discards earlier positions and counts the full vertex capacity as
	// drawn, so a smaller `drawn` shows that SetVertexCount was called afterwards.
	void BeginOp(uint8_t, int type, int vertexCount, int indexCount) override
	{
		primitive = type;
		positions.assign(static_cast<size_t>(vertexCount), Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
		indexCapacity = indexCount;
		drawn = vertexCount;
	}
	// Changes the count alone. Positions already written stay readable, so a test must look at
	// `drawn`, not at `positions`, to tell whether anything is shown.
	void SetVertexCount(int count) override { drawn = count; }
	// Adds up over the prim's whole life, as BeginOp does not reset it. Filling the index buffer
	// exactly once therefore makes it equal to `indexCapacity`.
	void AddTriangleIndices(int, int, int) override { indices += 3; }
	void SetPosition(int index, float x, float y, float z) override
	{
		// The bounds-checked access throws when a vertex is written past the count given to
		// BeginOp, so an overrun fails the test instead of corrupting memory.
		positions.at(static_cast<size_t>(index)) = Mth::Vector(x, y, z, 1.0f);
	}

	int primitive = -1;
	int indexCapacity = 0;
	int drawn = 0;
	int indices = 0;
	std::vector<Mth::Vector> positions;
};

// Hands out prims and remembers them in order of creation. The caller owns the prim and `made`
// holds plain pointers, so an entry may be read only while the component that asked for it keeps
// it alive.
struct SPrims final : Obj::IObjectPrims
{
	std::unique_ptr<Vyn::__CPrim> MakePrim() override
	{
		auto prim = std::make_unique<CRecordingPrim>();
		// The pointer is noted before the return, which moves ownership out of `prim`.
		made.push_back(prim.get());
		return prim;
	}
	std::vector<CRecordingPrim*> made;
};

struct SModels final : Obj::IObjectModels
{
	Vyn::CModel* CreateModel() override { return nullptr; }
	void DestroyModel(Vyn::CModel*) override {}
	float FrameTime() override { return frame; }
	// Seconds a frame, open to change between updates. With the default rate of 60 in ChainEntry
	// this value makes two passes per Update.
	float frame = 1.0f / 30.0f;
};

// Everything one test needs to create objects with chains. The order of the members matters:
// `services` is built from the fakes above it, and `manager` from `services`, `tracker` and
// `scope`. Destruction runs backwards, so the manager goes first, while what it was given still
// exists.
struct SChainWorld
{
	Obj::SNullObjectServices nulls;
	ComponentWorld::CFakeBones bones;
	ComponentWorld::CFakeView view;
	SModels models;
	SPrims prims;
	Obj::SObjectServices services{.view = view,
	                              .physics = nulls.physics,
	                              .feelers = nulls.feelers,
	                              .lights = nulls.lights,
	                              .screenElements = nulls.screenElements,
	                              .skeletons = bones,
	                              .models = models,
	                              .prims = &prims};
	ScheduleTest::CScheduleScope scope;
	ObjTest::CMapTracker tracker;
	Obj::CCompositeObjectManager manager{services, &tracker, &scope.schedule};

	// A constructor cannot use the fatal ASSERT form, which returns from the function, so a failed
	// registration is reported and the test runs on.
	SChainWorld() { EXPECT_TRUE(Obj::RegisterAllComponents(manager)); }

	// An object named `name` at `pos`, with a chain component when `chains` is given (its structure then gets the
	// chains and whatever `extra` adds).
	CCompositeObject* Make(const char* name, const Mth::Vector& pos, const Script::CArray* chains = nullptr,
	                       const std::function<void(Script::CStruct&)>& extra = {})
	{
		// Stays empty when no chains are given, which makes a plain object such as "anchor" that
		// serves just as a place to hang from.
		Script::CArray components;
		if (chains != nullptr)
			CameraTest::SetComponents(components, {Obj::kParticleChainComponentType});
		Script::CStruct params;
		params.AddChecksum("name"_crc, Crc::NameChecksum(name));
		if (chains != nullptr)
			params.AddArray("chains"_crc, chains);
		// Runs after the name and the chains are in, so it can replace them as well as add keys.
		if (extra)
			extra(params);
		CCompositeObject* object = manager.CreateCompositeObject(&components, &params, true);
		// The structure carries no position and the object is moved here, after creation. A chain
		// is thus read before its object stands at `pos`, and takes up its place in the updates
		// that follow.
		if (object != nullptr)
			object->SetPos(pos);
		return object;
	}

	// Gives null for a null object, for an object without the component and for one of another
	// type, so a single ASSERT_NE in the test covers all three.
	static CParticleChainComponent* Chain(CCompositeObject* object)
	{
		return object == nullptr
		           ? nullptr
		           : dynamic_cast<CParticleChainComponent*>(object->GetComponent(Obj::kParticleChainComponentType));
	}
};

// A chain structure of `segments` segments and total `length` to the object "anchor"; `edit` changes it.
Script::CStruct* ChainEntry(int32_t segments, float length, const std::function<void(Script::CStruct&)>& edit = {})
{
	// Allocated on the heap because the entry has to outlive this function: the caller passes the
	// pointer on to SetChains.
	auto* entry = new Script::CStruct;
	entry->AddChecksum("chainid"_crc, "cable"_crc);
	entry->AddInteger("segments"_crc, segments);
	entry->AddFloat("LENGTH"_crc, length);
	entry->AddChecksum("bone_end"_crc, 0);
	entry->AddChecksum("obj_end"_crc, "anchor"_crc);
	// With gravity and damping at zero, a chain moves just by the pull of its links and ends.
	// Tests that want it to fall set the force through `edit`.
	entry->AddFloat("gravity_force"_crc, 0.0f);
	entry->AddFloat("damp_force"_crc, 0.0f);
	entry->AddInteger(kRate, 60);
	// Eight pieces give the ribbon 8 x 4 = 32 corners and 8 x 6 = 48 indices, the counts the tests
	// below expect.
	entry->AddInteger("splineresolution"_crc, 8);
	// Comes last so that it can override or remove the defaults above, which the refusal cases
	// depend on.
	if (edit)
		edit(*entry);
	return entry;
}

void SetChains(Script::CArray& chains, std::initializer_list<Script::CStruct*> entries)
{
	// The size and type are fixed before the elements are stored, since the loop fills slots by
	// index and does not append.
	chains.SetSizeAndType(static_cast<uint32_t>(entries.size()), Script::ESymbolType::Structure);
	uint32_t i = 0;
	for (Script::CStruct* entry : entries)
		chains.SetStructure(i++, entry);
}

float Distance(const Mth::Vector& a, const Mth::Vector& b)
{
	return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(ChainSpline, PassesThroughItsEndsAndTheHandComputedPoints)
{
	std::vector<SChainPoint> points(3);
	points[0].pos = {0.0f, 0.0f, 0.0f, 1.0f};
	points[1].pos = {6.0f, 6.0f, 0.0f, 1.0f};
	points[2].pos = {12.0f, 0.0f, 0.0f, 1.0f};
	// Control points P0 P0 P0 P1 P2 P2 P2: four pieces. At t = 0.5 (the start of the third piece) the basis is
	// (P0 + 4 P1 + P2) / 6 = (6, 4, 0); at t = 0.25 it is (P0 + 4 P0 + P1) / 6 = (1, 1, 0).
	struct SCase
	{
		float t;
		Mth::Vector expected;
	};
	// The row at 0.75 follows the same rule: (P1 + 4 P2 + P2) / 6 = (66 / 6, 6 / 6) = (11, 1, 0).
	// At t = 1 the scaled value is 4, one past the last of the four pieces, and the curve must
	// still end exactly on P2.
	const SCase cases[] = {
	    {0.0f, {0.0f, 0.0f, 0.0f, 1.0f}},   {0.25f, {1.0f, 1.0f, 0.0f, 1.0f}}, {0.5f, {6.0f, 4.0f, 0.0f, 1.0f}},
	    {0.75f, {11.0f, 1.0f, 0.0f, 1.0f}}, {1.0f, {12.0f, 0.0f, 0.0f, 1.0f}},
	};
	for (const SCase& c : cases)
		ComponentWorld::ExpectAt(Obj::EvaluateChainSpline(points, c.t), c.expected, "spline point");
	// With no points there is nothing to blend and the answer is zero; with a single point the
	// answer is that point, whatever t is.
	EXPECT_EQ(Obj::EvaluateChainSpline({}, 0.5f).x, 0.0f);
	ComponentWorld::ExpectAt(Obj::EvaluateChainSpline({points[1]}, 0.3f), points[1].pos, "one point");
}

TEST(ParticleChain, ReadsItsChainsAndRefusesThoseThatCannotStand)
{
	SChainWorld world;
	Script::CArray chains;
	// Entries one, two and five are kept, and three (no segments) and four (no end object named)
	// are refused. Kept chains close up, so the fifth entry is found at index 2. Too large a value
	// is cut to its limit and does not cost the chain its place.
	SetChains(chains,
	          {
	              ChainEntry(4, 2.0f),
	              ChainEntry(40, 2.0f, [](Script::CStruct& e) { e.AddInteger("splineresolution"_crc, 500); }),
	              ChainEntry(0, 2.0f),
	              ChainEntry(4, 2.0f, [](Script::CStruct& e) { e.RemoveComponent("obj_end"_crc); }),
	              ChainEntry(4, 2.0f, [](Script::CStruct& e) { e.AddInteger(kRate, 1000000); }),
	          });
	// The capture starts before the object is made because the refusals are logged while the
	// component reads its structure.
	LogTest::CLogCapture log;
	CParticleChainComponent* component = SChainWorld::Chain(world.Make("rig", {0.0f, 0.0f, 0.0f, 1.0f}, &chains));
	ASSERT_NE(component, nullptr);
	ASSERT_EQ(component->Chains().size(), 3u);
	EXPECT_EQ(component->Chains()[0].points.size(), 5u);
	// The total length shared among the segments: 2.0 / 4 = 0.5. Four segments need five points,
	// one more than their number.
	EXPECT_FLOAT_EQ(component->Chains()[0].restLength, 0.5f);
	// Beyond the record: cut to 20 points and 100 pieces.
	EXPECT_EQ(component->Chains()[1].points.size(), static_cast<size_t>(Obj::kMaxChainPoints));
	// 40 segments would need 41 points, and 500 pieces were asked for; both come down to their
	// limits independently.
	EXPECT_EQ(component->Chains()[1].pieces, Obj::kMaxChainPieces);
	EXPECT_EQ(component->Chains()[2].rate, Obj::kMaxChainRate);
	EXPECT_TRUE(log.Contains("make no chain"));
	EXPECT_TRUE(log.Contains("has no \"obj_end\""));
	// One ribbon prim a chain: four corners and six indices a piece.
	ASSERT_EQ(world.prims.made.size(), 3u);
	EXPECT_EQ(world.prims.made[0]->primitive, Vyn::kPrimTriangleList);
	EXPECT_EQ(world.prims.made[0]->positions.size(), 32u);
	EXPECT_EQ(world.prims.made[0]->indexCapacity, 48);
	// The indices are complete once the component is created, before any Update, so a frame has
	// just positions and the vertex count left to write.
	EXPECT_EQ(world.prims.made[0]->indices, 48);
}

TEST(ParticleChain, RunsTheRelaxationPassesItsRateAsksFor)
{
	SChainWorld world;
	world.Make("anchor", {4.0f, 0.0f, 0.0f, 1.0f});
	Script::CArray chains;
	SetChains(chains, {ChainEntry(4, 4.0f)});
	CParticleChainComponent* component = SChainWorld::Chain(world.Make("rig", {0.0f, 0.0f, 0.0f, 1.0f}, &chains));
	ASSERT_NE(component, nullptr);
	struct SCase
	{
		float frame;
		int32_t rate;
		int32_t passes;
	};
	// A rate of 60 at 30 frames a second is two passes a frame; an hour-long frame is held to the cap.
	const SCase cases[] = {{1.0f / 30.0f, 60, 2}, {1.0f / 60.0f, 60, 1}, {0.1f, 30, 3}, {3600.0f, 1000, 64}};
	// The component is reused: reading a new structure replaces its chains. The frame time is set
	// before Update, and LastPasses then reports that latest call. For the third row 0.1 s x 30 =
	// 3 passes, while the last asks for 3,600,000 and gets 64.
	for (const SCase& c : cases)
	{
		Script::CArray one;
		SetChains(one, {ChainEntry(4, 4.0f, [&](Script::CStruct& e) { e.AddInteger(kRate, c.rate); })});
		Script::CStruct params;
		params.AddArray("chains"_crc, &one);
		world.models.frame = c.frame;
		component->InitFromStructure(&params);
		component->Update();
		EXPECT_EQ(component->LastPasses(), c.passes) << c.frame << " s at rate " << c.rate;
	}
}

TEST(ParticleChain, HangsBetweenItsEndsAtItsRestLengths)
{
	SChainWorld world;
	world.Make("anchor", {4.0f, 0.0f, 0.0f, 1.0f});
	Script::CArray chains;
	// Rate 600 at 1/30 s is 20 passes a frame, so the 30 frames below run 600 passes, enough to
	// settle. Four segments of length 1 exactly span the gap of 4, hence a straight line is
	// expected.
	SetChains(chains, {ChainEntry(4, 4.0f, [](Script::CStruct& e) { e.AddInteger(kRate, 600); })});
	CParticleChainComponent* component = SChainWorld::Chain(world.Make("rig", {0.0f, 0.0f, 0.0f, 1.0f}, &chains));
	ASSERT_NE(component, nullptr);
	for (int frame = 0; frame < 30; ++frame)
		component->Update();
	const std::vector<SChainPoint>& points = component->Chains()[0].points;
	ComponentWorld::ExpectAt(points.front().pos, {0.0f, 0.0f, 0.0f, 1.0f}, "start", 1e-3f);
	// The end gets a wider tolerance than the pinned start, as it is allowed to differ slightly
	// from the anchor after relaxation.
	ComponentWorld::ExpectAt(points.back().pos, {4.0f, 0.0f, 0.0f, 1.0f}, "end", 0.05f);
	for (size_t i = 0; i + 1 < points.size(); ++i)
		EXPECT_NEAR(Distance(points[i].pos, points[i + 1].pos), 1.0f, 0.05f) << "segment " << i;
	// The ribbon follows the points: its first corners straddle the start, its last the end, 0.4 apart.
	const CRecordingPrim& prim = *world.prims.made.at(0);
	EXPECT_EQ(prim.drawn, 32);
	// Corners 0 and 1 are the two edges of the ribbon at its start, so their distance is its
	// width. ChainEntry sets no width, which makes 0.4 the default.
	EXPECT_NEAR(Distance(prim.positions[0], prim.positions[1]), 0.4f, 1e-4f);
	EXPECT_NEAR(prim.positions[0].x + prim.positions[1].x, 0.0f, 1e-3f);
	// The eighth piece owns corners 28 to 31, and the last two close the ribbon. Their midpoint is
	// compared with the last point's actual position, not with the anchor, so slack in the
	// simulation does not affect the check.
	EXPECT_NEAR((prim.positions[30].x + prim.positions[31].x) * 0.5f, points.back().pos.x, 1e-3f);
}

TEST(ParticleChain, WithoutItsEndObjectHangsToTheOriginAndFallsWithGravity)
{
	SChainWorld world;
	Script::CArray chains;
	// No object called "anchor" is made in this world. The name is present in the structure, so
	// the chain is accepted, and the failed lookup is met during the updates.
	SetChains(chains, {ChainEntry(4, 8.0f, [](Script::CStruct& e) { e.AddFloat("gravity_force"_crc, 9.8f); })});
	CParticleChainComponent* component = SChainWorld::Chain(world.Make("rig", {0.0f, 3.0f, 0.0f, 1.0f}, &chains));
	ASSERT_NE(component, nullptr);
	// 60 frames of 1/30 s are two seconds of falling.
	for (int frame = 0; frame < 60; ++frame)
		component->Update();
	const std::vector<SChainPoint>& points = component->Chains()[0].points;
	ComponentWorld::ExpectAt(points.front().pos, {0.0f, 3.0f, 0.0f, 1.0f}, "start", 1e-3f);
	ComponentWorld::ExpectAt(points.back().pos, {0.0f, 0.0f, 0.0f, 1.0f}, "end at the origin", 1e-3f);
	// Longer than the drop (8 against 3): the slack hangs, so an inner point is pulled off the straight line below
	// nothing; with no sideways force it stays over the origin.
	EXPECT_NEAR(points[2].pos.x, 0.0f, 1e-3f);
}

TEST(ParticleChain, KeepsItsCollisionLinksOnTheFreeSideOfThePlane)
{
	// The collision bones: right minus first gives the normal +x; the plane passes through the centre bone at
	// x = 1. Links 1 to 3 may not go behind it (x < 1), or in front of it with the side flag.
	for (const bool keepBehind : {false, true})
	{
		// Each side of the plane gets its own world, so positions and bones from the first run
		// cannot leak into the second.
		SChainWorld world;
		world.Make("anchor", {4.0f, 0.0f, 0.0f, 1.0f});
		Script::CArray chains;
		SetChains(chains, {ChainEntry(4, 4.0f,
		                              [&](Script::CStruct& e)
		                              {
			                              e.AddInteger(0x07ebde63u, 1);
			                              e.AddInteger(0xb721ab4au, 3);
			                              // A flag is stored as a checksum without a name, under
			                              // key 0, so its presence alone turns the option on.
			                              if (keepBehind)
				                              e.AddChecksum(0, 0x4bfbdc28u);
		                              })});
		CCompositeObject* rig = world.Make("rig", {0.0f, 0.0f, 0.0f, 1.0f}, &chains,
		                                   [](Script::CStruct& params)
		                                   {
			                                   Script::CStruct collision;
			                                   collision.AddChecksum(kFirstCollisionBone, "b0"_crc);
			                                   collision.AddChecksum("bone_right"_crc, "b1"_crc);
			                                   collision.AddChecksum("bone_center"_crc, "b2"_crc);
			                                   params.AddStructure("collision_info"_crc, &collision);
		                                   });
		ASSERT_NE(rig, nullptr);
		Mth::Matrix at;
		// Bone matrices are keyed by object id and bone name, so they can be entered only once the
		// rig exists. The component must therefore cope with being created before its bones have a
		// place.
		world.bones.matrices[{rig->GetId(), "b0"_crc}] = at;
		at[3] = {1.0f, 0.0f, 0.0f, 1.0f};
		world.bones.matrices[{rig->GetId(), "b1"_crc}] = at;
		world.bones.matrices[{rig->GetId(), "b2"_crc}] = at;
		CParticleChainComponent* component = SChainWorld::Chain(rig);
		for (int frame = 0; frame < 10; ++frame)
			component->Update();
		const std::vector<SChainPoint>& points = component->Chains()[0].points;
		// Left alone, a chain of these lengths settles with links near x = 1, 2 and 3. With the
		// flag, links 2 and 3 therefore have to be held back to x = 1 against the pull of the
		// anchor at 4.
		for (size_t i = 1; i <= 3; ++i)
		{
			if (keepBehind)
				EXPECT_LE(points[i].pos.x, 1.0f + 1e-4f) << "link " << i;
			else
				EXPECT_GE(points[i].pos.x, 1.0f - 1e-4f) << "link " << i;
		}
		// Outside the range the first link stays pinned at the start.
		EXPECT_NEAR(points[0].pos.x, 0.0f, 1e-4f);
		// The distance moves the plane along its normal.
		Script::CStruct change;
		change.AddChecksum("chainid"_crc, "cable"_crc);
		change.AddFloat("dist"_crc, 0.5f);
		EXPECT_EQ(component->CallMemberFunction(kSetCollision, &change, nullptr), 1);
		// Read back with no Update in between: the call itself stores the distance, and the chain
		// id in the structure selects which chain receives it.
		EXPECT_FLOAT_EQ(component->Chains()[0].collisionDistance, 0.5f);
	}
}

TEST(ParticleChain, HiddenChainsDrawNothingButKeepMoving)
{
	SChainWorld world;
	world.Make("anchor", {4.0f, 0.0f, 0.0f, 1.0f});
	Script::CArray chains;
	// The rig and the anchor are both at height zero, so without gravity the middle link would
	// have no reason to change its y and the movement check below would prove nothing.
	SetChains(chains, {ChainEntry(4, 4.0f, [](Script::CStruct& e) { e.AddFloat("gravity_force"_crc, 9.8f); })});
	CParticleChainComponent* component = SChainWorld::Chain(world.Make("rig", {0.0f, 0.0f, 0.0f, 1.0f}, &chains));
	ASSERT_NE(component, nullptr);
	const CRecordingPrim& prim = *world.prims.made.at(0);
	Script::CStruct hide;
	hide.AddChecksum(0, "hide"_crc);
	EXPECT_EQ(component->CallMemberFunction("Chain_SetVisibility"_crc, &hide, nullptr), 1);
	// Copied as a number, because the next Update changes the point in place.
	const float before = component->Chains()[0].points[2].pos.y;
	component->Update();
	EXPECT_EQ(prim.drawn, 0);
	EXPECT_NE(component->Chains()[0].points[2].pos.y, before);
	// An empty structure means show: visibility depends on whether the "hide" flag is there. The
	// drawn count is checked after an Update each time, so the switch need not reach the prim
	// within the call.
	Script::CStruct show;
	EXPECT_EQ(component->CallMemberFunction("Chain_SetVisibility"_crc, &show, nullptr), 1);
	component->Update();
	EXPECT_EQ(prim.drawn, 32);
}

TEST(ParticleChain, LockPosMovesTheLinkItNames)
{
	SChainWorld world;
	Script::CArray chains;
	SetChains(chains, {ChainEntry(4, 4.0f)});
	CParticleChainComponent* component = SChainWorld::Chain(world.Make("rig", {0.0f, 0.0f, 0.0f, 1.0f}, &chains));
	ASSERT_NE(component, nullptr);
	struct SCase
	{
		std::function<void(Script::CStruct&)> link;
		// 99 lies beyond the five links, so no index matches it and the loop below expects every
		// link to stay at x = 0.
		size_t moved; // 99: none
		int answer;
	};
	// Naming no link locks the last one, index 4. An index out of range moves nothing yet still
	// answers 1; just the missing position answers 0.
	const SCase cases[] = {
	    {[](Script::CStruct& p) { p.AddInteger("link_index"_crc, 2); }, 2, 1},
	    {[](Script::CStruct& p) { p.AddChecksum(0, "first_link"_crc); }, 0, 1},
	    {[](Script::CStruct&) {}, 4, 1},
	    {[](Script::CStruct& p) { p.AddInteger("link_index"_crc, 9); }, 99, 1},
	    {[](Script::CStruct& p) { p.RemoveComponent("lock_pos"_crc); }, 99, 0},
	};
	for (const SCase& c : cases)
	{
		Script::CStruct init;
		init.AddArray("chains"_crc, &chains);
		// Reading the chains again puts the links back at x = 0, so a link locked in one case does
		// not show up in the next.
		component->InitFromStructure(&init);
		Script::CStruct params;
		params.AddChecksum("chainid"_crc, "cable"_crc);
		params.AddVector("lock_pos"_crc, 7.0f, 8.0f, 9.0f);
		// Applied after "lock_pos" is added, because the last case works by removing it.
		c.link(params);
		// Opened after the chains are read again, so that messages from that step are not mistaken
		// for the call's own.
		LogTest::CLogCapture log;
		EXPECT_EQ(component->CallMemberFunction("Chain_LockPos"_crc, &params, nullptr), c.answer);
		const std::vector<SChainPoint>& points = component->Chains()[0].points;
		// There is no Update after the call, so the positions are exactly what the call wrote and
		// can be compared without a tolerance.
		for (size_t i = 0; i < points.size(); ++i)
			EXPECT_EQ(points[i].pos.x, i == c.moved ? 7.0f : 0.0f) << "link " << i << " case " << c.moved;
		if (c.moved == 99)
		{
			// A call that moves nothing has to leave a message, including the out-of-range index,
			// whose answer of 1 gives the script no sign of it.
			EXPECT_FALSE(log.Lines().empty());
		}
	}
}

} // namespace ParticleChainComponentTests
