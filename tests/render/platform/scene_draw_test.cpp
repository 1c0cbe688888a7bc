// The scene drawing helpers: scene geometry entering and leaving the BVS by the scene's state, the view's instance
// drawing and scene-instance submission, the filtered geometry draw, and the small geometric helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/job_queue.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_query.h"
#include "render/platform/scene_draw.h"

namespace SceneDrawTests
{

using namespace VynXenon;

class CFakeGeom final : public ISceneGeom
{
public:
	CFakeGeom(std::string name, uint32_t meshes, uint8_t flags, bool inPass = true)
	    : m_name(std::move(name)), m_meshes(meshes), m_flags(flags), m_inPass(inPass)
	{
	}
	void GetBox(Mth::Vector& minimum, Mth::Vector& maximum) const override
	{
		minimum = Mth::Vector(10, 0, 10);
		maximum = Mth::Vector(12, 2, 12);
	}
	uint32_t GetMeshCount() const override { return m_meshes; }
	uint8_t GetFlags() const override { return m_flags; }
	bool IsDrawnInPass(uint32_t) const override { return m_inPass; }
	const std::string& Name() const { return m_name; }

private:
	std::string m_name;
	uint32_t m_meshes;
	uint8_t m_flags;
	bool m_inPass;
};

// The flag byte decides whether a scene's instance is submitted; the name identifies it in the
// recorded calls.
class CFakeInstance final : public ISceneInstance
{
public:
	CFakeInstance(std::string name, uint8_t flags) : m_name(std::move(name)), m_flags(flags) {}
	uint8_t GetFlags() const override { return m_flags; }
	const std::string& Name() const { return m_name; }

private:
	std::string m_name;
	uint8_t m_flags;
};

// Records every call as one line.
class CRecordingTarget final : public ISceneDrawTarget
{
public:
	// The object arrives untyped, so this cast holds only for lists whose entries point to
	// CFakeInstance objects, as viewList does below.
	void DrawInstance(void* object, uint32_t flags) override
	{
		calls.push_back("draw " + static_cast<CFakeInstance*>(object)->Name() + " " + std::to_string(flags));
	}
	void SubmitInstance(ISceneInstance& instance, uint32_t flags) override
	{
		calls.push_back("submit " + static_cast<CFakeInstance&>(instance).Name() + " " + std::to_string(flags));
	}
	void DrawGeom(ISceneGeom& geom, uint32_t flags) override
	{
		calls.push_back("geom " + static_cast<CFakeGeom&>(geom).Name() + " " + std::to_string(flags));
	}
	std::vector<std::string> calls;
};

// Builds a BVS with the engine's pool sizes and levels; the caller owns it and must keep it alive
// while a scene points to it. The checks are EXPECT because gtest's ASSERT macros need a void
// function, so a failed Init or Build is reported but the tree is still returned.
std::unique_ptr<Vyn::CBvs> EngineBvs()
{
	auto bvs = std::make_unique<Vyn::CBvs>();
	EXPECT_TRUE(bvs->Init(Vyn::CBvs::kEngineSphereNodes, Vyn::CBvs::kEngineBoxNodes, Vyn::CBvs::kEngineQuadNodes));
	EXPECT_TRUE(bvs->Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), Vyn::CBvs::kEngineLevels));
	return bvs;
}

// A scene with two geometries with meshes (the second one's companion record is flagged) and one without.
struct SSceneFixture
{
	CFakeGeom a{"a", 2, kSceneGeomDrawn};
	CFakeGeom b{"b", 1, kSceneGeomDrawn};
	CFakeGeom empty{"empty", 0, kSceneGeomDrawn};
	sSceneGeomEntry entries[3] = {{&a, 0}, {&b, kSceneRecordSkip}, {&empty, 0}};
	// The record refers to the entries, the scene to the record and the list to the scene. The
	// declaration order therefore matters, and a copied fixture would still point into the
	// original. The BVS pointer is left for each test to set.
	sScenePlatformRecord record{0, entries, {}};
	sSceneDrawScene scene{0, kSceneBvsNone, &record};
	ISceneDrawScene* list[1] = {&scene};
};

TEST(SceneBvs, StatesMoveTheGeometryInAndOut)
{
	auto bvs = EngineBvs();
	SSceneFixture f;
	f.scene.bvs = bvs.get();
	f.scene.bvsState = kSceneBvsWaitingAdd;
	UpdateSceneBVS(f.list);
	EXPECT_EQ(f.scene.bvsState, kSceneBvsIn);
	EXPECT_NE(f.entries[0].bvsId, Vyn::kBvsNoCell);
	EXPECT_NE(f.entries[1].bvsId, Vyn::kBvsNoCell);
	EXPECT_EQ(f.entries[2].bvsId, Vyn::kBvsNoCell); // no meshes: not registered
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolBox), 2u);
	// The flagged companion record makes a root-cell node.
	const Vyn::sBvsCell* cell = bvs->GetCell(f.entries[1].bvsId);
	ASSERT_NE(cell, nullptr);
	const Vyn::sBvsBoxNode* node = bvs->GetBoxNode(cell->boxList);
	ASSERT_NE(node, nullptr);
	// Compared as an IBvsBox pointer, since a base class address need not equal the address of the
	// whole object.
	EXPECT_EQ(node->object, static_cast<Vyn::IBvsBox*>(&f.b));
	EXPECT_NE(node->flags & Vyn::kBvsFlagRootCell, 0);
	EXPECT_EQ(node->type, Vyn::kBvsSceneGeom);

	f.scene.bvsState = kSceneBvsWaitingRemove;
	UpdateSceneBVS(f.list);
	EXPECT_EQ(f.scene.bvsState, kSceneBvsRemoved);
	EXPECT_EQ(f.entries[0].bvsId, Vyn::kBvsNoCell);
	EXPECT_EQ(f.entries[1].bvsId, Vyn::kBvsNoCell);
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolBox), 0u);
}

TEST(SceneBvs, AKeptSceneIsRegisteredAgainAfterRemoval)
{
	auto bvs = EngineBvs();
	SSceneFixture f;
	f.scene.bvs = bvs.get();
	f.scene.flags = kSceneKeepInBvs;
	// No add is requested here: the keep flag alone takes the scene from removed back to in.
	// Without that flag, the test above ends its removal in the removed state.
	f.scene.bvsState = kSceneBvsRemoved;
	UpdateSceneBVS(f.list);
	EXPECT_EQ(f.scene.bvsState, kSceneBvsIn);
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolBox), 2u);
	// Once in, later frames add nothing twice.
	UpdateSceneBVS(f.list);
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolBox), 2u);
}

TEST(SceneBvs, AGeometryTheFullPoolRefusesStaysUnregistered)
{
	Vyn::CBvs bvs;
	// With a single box node, the order of the entries decides who is registered: a takes the
	// node, b is refused, and the scene can still be taken out and added again afterwards.
	ASSERT_TRUE(bvs.Init(1, 1, 1));
	ASSERT_TRUE(bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), 3));
	SSceneFixture f;
	f.scene.bvs = &bvs;
	f.scene.bvsState = kSceneBvsWaitingAdd;
	UpdateSceneBVS(f.list);
	EXPECT_NE(f.entries[0].bvsId, Vyn::kBvsNoCell);
	EXPECT_EQ(f.entries[1].bvsId, Vyn::kBvsNoCell); // the one box node is taken
	f.scene.bvsState = kSceneBvsWaitingRemove;
	// This removal meets one registered entry and one that never got a cell, and must cope with
	// both.
	UpdateSceneBVS(f.list);
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolBox), 0u);
	// Added again, the freed node goes to the first geometry as before.
	f.scene.bvsState = kSceneBvsWaitingAdd;
	UpdateSceneBVS(f.list);
	EXPECT_NE(f.entries[0].bvsId, Vyn::kBvsNoCell);
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolBox), 1u);
}

TEST(SceneBvs, EmptyListsAndNullScenesChangeNothing)
{
	auto bvs = EngineBvs();
	UpdateSceneBVS({});
	// The null scene stands first, so the update has to step over it to reach noRecord. That scene
	// has no geometry to add, yet its state still moves on to in.
	ISceneDrawScene* list[2] = {nullptr, nullptr};
	sSceneDrawScene noRecord{0, kSceneBvsWaitingAdd, nullptr, bvs.get()};
	list[1] = &noRecord;
	UpdateSceneBVS(list);
	EXPECT_EQ(noRecord.bvsState, kSceneBvsIn);
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolBox), 0u);
}

TEST(SceneInstances, ViewDrawsItsListThenSubmitsFlaggedSceneInstances)
{
	CFakeInstance first("first", 0), second("second", 0);
	CFakeInstance flagged("flagged", kSceneInstanceSubmit), plain("plain", 0x01);
	Vyn::sBvsListEntry viewList[2];
	// The view's list is chained by pointer: first leads to second, whose null link ends the walk.
	// The recorded order must follow the links.
	viewList[0] = {&first, &viewList[1]};
	viewList[1] = {&second, nullptr};
	ISceneInstance* sceneInstances[] = {&plain, &flagged};
	sScenePlatformRecord record{0, {}, sceneInstances};
	sSceneDrawScene scene{0, kSceneBvsNone, &record};
	ISceneDrawScene* scenes[] = {&scene, nullptr};
	const sSceneDrawView view{viewList, scenes};

	struct SCase
	{
		sSceneDrawSwitches switches;
		std::vector<std::string> calls;
	};
	// The two switches work independently: the first gates the view's list, the second the scene
	// instances. With both on, the list comes first. The plain instance appears in no case because
	// its flag byte lacks the submit bit, and the null scene is skipped.
	const SCase cases[] = {
	    {{true, true}, {"draw first 0", "draw second 0", "submit flagged 0"}},
	    {{true, false}, {"draw first 0", "draw second 0"}},
	    {{false, true}, {"submit flagged 0"}},
	    {{false, false}, {}},
	};
	for (const SCase& c : cases)
	{
		CRecordingTarget target;
		DrawViewInstances(view, c.switches, target);
		EXPECT_EQ(target.calls, c.calls) << c.switches.instanceList << c.switches.sceneInstances;
	}

	CRecordingTarget direct;
	// The pass flags are handed through to the target, which records them in decimal, so 0x80
	// reads as 128.
	SubmitSceneInstances(scenes, 0x80, direct);
	EXPECT_EQ(direct.calls, std::vector<std::string>{"submit flagged 128"});

	// The list walk is the instance-list job's: submitted on its own, it draws the list with the request's flags.
	EXPECT_STREQ(kInstanceRenderListJob.name, "InstanceRenderListJobHandler_module");
	CRecordingTarget jobTarget;
	// The request is a local that the job reaches by pointer, and the calls are checked straight
	// after SubmitJob with no wait, so the test relies on the job having run by the time that call
	// returns.
	sInstanceListJob request{.list = viewList, .target = &jobTarget, .passFlags = 4};
	Vyn::jqJob job{};
	Vyn::jqJob::Init(job);
	job.descriptor = &kInstanceRenderListJob;
	job.buffers[0].Set(1, sizeof(request), &request);
	Vyn::jqManager::SubmitJob(job);
	EXPECT_EQ(jobTarget.calls, (std::vector<std::string>{"draw first 4", "draw second 4"}));
}

// A going scene leaves the BVS at once from the states "waiting to be removed" and "in the BVS" only.
TEST(SceneBvs, RemovalAtOnceAcceptsOnlyRegisteredOrLeavingScenes)
{
	auto bvs = EngineBvs();
	SSceneFixture f;
	f.scene.bvs = bvs.get();
	f.scene.bvsState = kSceneBvsWaitingAdd;
	UpdateSceneBVS(f.list);
	ASSERT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolBox), 2u);
	// The geometry really is registered throughout this loop; only the state is changed. A refusal
	// must therefore go by the state, and leave both the state and the two box nodes as they were.
	for (const int32_t state : {kSceneBvsWaitingAdd, kSceneBvsRemoved, kSceneBvsNone})
	{
		f.scene.bvsState = state;
		EXPECT_FALSE(RemoveSceneFromBvs(f.scene)) << state;
		EXPECT_EQ(f.scene.bvsState, state);
	}
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolBox), 2u);
	f.scene.bvsState = kSceneBvsIn;
	EXPECT_TRUE(RemoveSceneFromBvs(f.scene));
	EXPECT_EQ(f.scene.bvsState, kSceneBvsRemoved);
	EXPECT_EQ(bvs->GetPoolInUse(Vyn::kBvsPoolBox), 0u);
}

bool AcceptOnlyA(const ISceneGeom& geom) { return static_cast<const CFakeGeom&>(geom).Name() == "a"; }

TEST(SceneFilteredDraw, PassTestFlagByteAndFilterDecide)
{
	CFakeGeom a("a", 1, kSceneGeomDrawn), b("b", 1, kSceneGeomDrawn);
	CFakeGeom unflagged("unflagged", 1, 0), otherPass("otherPass", 1, kSceneGeomDrawn, false);
	// The last two entries fail for reasons no filter can override: one has no drawn flag, the
	// other answers no to the pass test. They are missing from all the expected lists below.
	sSceneGeomEntry entries[] = {{&a}, {&b}, {&unflagged}, {&otherPass}};
	sScenePlatformRecord record{0, entries, {}};
	sSceneDrawScene scene{0, kSceneBvsNone, &record};

	struct SCase
	{
		uint32_t flags;
		SceneGeomFilter filter;
		std::vector<std::string> calls;
	};
	// Pass flag 8 beats the filter: with it, b is drawn although AcceptOnlyA rejects it. Without
	// it the filter decides, so a is drawn and b is not.
	const SCase cases[] = {
	    {0, &AcceptOnlyA, {"geom a 0"}},
	    {kScenePassIgnoreFilter, &AcceptOnlyA, {"geom a 8", "geom b 8"}},
	    {kScenePassIgnoreFilter, nullptr, {"geom a 8", "geom b 8"}},
	    {0, nullptr, {}}, // no filter and no pass flag 8: nothing
	};
	for (const SCase& c : cases)
	{
		CRecordingTarget target;
		DrawSceneFiltered(&scene, c.flags, c.filter, target);
		EXPECT_EQ(target.calls, c.calls) << c.flags;
	}

	// A skipped record, a null record and a null scene draw nothing.
	CRecordingTarget target;
	// The scene points to this record, so the change takes effect without rebuilding the scene.
	// The calls below pass the ignore-filter flag, so the empty result cannot come from the
	// missing filter.
	record.flags = kSceneRecordSkip;
	DrawSceneFiltered(&scene, kScenePassIgnoreFilter, nullptr, target);
	sSceneDrawScene noRecord{};
	DrawSceneFiltered(&noRecord, kScenePassIgnoreFilter, nullptr, target);
	DrawSceneFiltered(nullptr, kScenePassIgnoreFilter, nullptr, target);
	EXPECT_TRUE(target.calls.empty());
}

TEST(SceneFilteredDraw, ScenesKeptInTheBvsAreLeftOut)
{
	CFakeGeom a("a", 1, kSceneGeomDrawn), b("b", 1, kSceneGeomDrawn);
	sSceneGeomEntry entriesA[] = {{&a}};
	sSceneGeomEntry entriesB[] = {{&b}};
	sScenePlatformRecord recordA{0, entriesA, {}}, recordB{0, entriesB, {}};
	sSceneDrawScene kept{kSceneKeepInBvs, kSceneBvsIn, &recordA};
	sSceneDrawScene other{0, kSceneBvsNone, &recordB};
	ISceneDrawScene* scenes[] = {&kept, &other};
	CRecordingTarget target;
	// Both geometries would pass the per-geometry tests under this flag, so a is absent because of
	// its scene, not because of the geometry.
	DrawScenesFiltered(scenes, kScenePassIgnoreFilter, nullptr, target);
	EXPECT_EQ(target.calls, std::vector<std::string>{"geom b 8"});
}

TEST(SceneHelpers, AlignRectTo8)
{
	struct SCase
	{
		sPixelRect in;
		sPixelRect out;
	};
	// A low edge goes to the multiple of 8 strictly below it, so 15 and 16 both become 8. A high
	// edge already on a multiple stays, so 16 remains 16 while 17 becomes 24. Low edges that would
	// fall below zero, such as -20, are limited to 0.
	const SCase cases[] = {
	    {{3, 3, 9, 9}, {0, 0, 16, 16}},
	    {{15, 16, 16, 17}, {8, 8, 16, 24}},
	    {{-20, 0, 630, 470}, {0, 0, 632, 472}},
	    {{0, 0, 638, 478}, {0, 0, 640, 480}}, // limited to the viewport
	};
	for (const SCase& c : cases)
	{
		const sPixelRect r = AlignRectTo8(c.in, 640, 480);
		EXPECT_EQ(r.x0, c.out.x0);
		EXPECT_EQ(r.y0, c.out.y0);
		EXPECT_EQ(r.x1, c.out.x1);
		EXPECT_EQ(r.y1, c.out.y1);
	}
}

TEST(SceneHelpers, SphereTestsAndCameraOrder)
{
	const Mth::Vector focus(0, 0, 0, 1);
	// A null focus accepts any sphere. With a focus, and w of 1 on both sides, a distance of
	// exactly 2 still counts as near and 2.1 does not.
	EXPECT_TRUE(SphereNearFocus(Mth::Vector(100, 0, 0, 1), nullptr));
	EXPECT_TRUE(SphereNearFocus(Mth::Vector(2, 0, 0, 1), &focus));
	EXPECT_FALSE(SphereNearFocus(Mth::Vector(2.1f, 0, 0, 1), &focus));

	EXPECT_TRUE(NearFocusXZ(Mth::Vector(21, 500, 0, 1), focus)); // height ignored
	EXPECT_FALSE(NearFocusXZ(Mth::Vector(21.5f, 0, 0, 1), focus));

	Mth::Matrix moved;
	moved.Ident();
	moved.GetPos() = Mth::Vector(10, 0, 0, 1);
	const sPlacedSphere reference{Mth::Vector(0, 0, 0, 1), nullptr};
	// The matrix moves the sphere's centre from 0 to 10, but a null reference accepts it wherever
	// it is. Against a real reference the moved centre is what counts.
	EXPECT_TRUE(SpheresOverlap({Mth::Vector(0, 0, 0, 1), &moved}, nullptr));
	EXPECT_TRUE(SpheresOverlap({Mth::Vector(1.5f, 0, 0, 1), nullptr}, &reference));
	EXPECT_FALSE(SpheresOverlap({Mth::Vector(0, 0, 0, 1), &moved}, &reference)); // placed 10 away

	const Mth::Vector camera(0, 0, 0);
	// The result is 1 when the first point is nearer, so a sort using it as its comparator puts
	// far points first. Equal distances give 0 whatever the direction: both points in the last
	// check are 3 away.
	EXPECT_EQ(CompareByCameraDistance(Mth::Vector(1, 0, 0), Mth::Vector(5, 0, 0), camera), 1);
	EXPECT_EQ(CompareByCameraDistance(Mth::Vector(5, 0, 0), Mth::Vector(1, 0, 0), camera), -1);
	EXPECT_EQ(CompareByCameraDistance(Mth::Vector(0, 3, 0), Mth::Vector(3, 0, 0), camera), 0);
}

TEST(SceneHelpers, SectorScreenRect)
{
	// A projection that keeps x and y and puts w = z: a box at z 1..2 lands by its x and y over z.
	Mth::Matrix proj;
	proj.Zero();
	proj.row[0].x = 1;
	proj.row[1].y = 1;
	proj.row[2].w = 1;
	// The near face at z 1 sets the extent, as x there is 0.5 but only 0.25 at z 2. The formulas
	// below give 24.5 and 75.5, and the fraction is dropped.
	const sPixelRect inFront =
	    GetSectorScreenRect(Mth::Vector(-0.5f, -0.5f, 1), Mth::Vector(0.5f, 0.5f, 2), proj, 100, 100);
	EXPECT_EQ(inFront.x0, 24); // (-0.5 + 1) x 100 x 0.5 - 0.5
	EXPECT_EQ(inFront.y0, 24);
	EXPECT_EQ(inFront.x1, 75); // ((0.5 + 1) x 100 + 1) x 0.5
	EXPECT_EQ(inFront.y1, 75);

	// All corners have negative w, so no part is in front and the rectangle is empty at zero.
	const sPixelRect behind = GetSectorScreenRect(Mth::Vector(-1, -1, -3), Mth::Vector(1, 1, -2), proj, 100, 100);
	EXPECT_EQ(behind.x0 + behind.y0 + behind.x1 + behind.y1, 0);

	// The box crosses w = 0, where dividing is meaningless. The corners at z 1 alone would give
	// about 44 to 55, but the answer must be the whole viewport.
	const sPixelRect straddling =
	    GetSectorScreenRect(Mth::Vector(-0.1f, -0.1f, -1), Mth::Vector(0.1f, 0.1f, 1), proj, 100, 100);
	EXPECT_EQ(straddling.x0, 0);
	EXPECT_EQ(straddling.y0, 0);
	EXPECT_EQ(straddling.x1, 100);
	EXPECT_EQ(straddling.y1, 100);
}

} // namespace SceneDrawTests
