// The engine's BVS registration over the recording device: each object type goes into the engine's BVS with the
// flags and value its wrapper gives, keeps its id, and leaves it again; nothing is registered before the BVS is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "../../support/log_capture.h"
#include "core/crc.h"
#include "engine_rig.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "render/core/frame_services.h"
#include "render/core/viewport_lists.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_frame.h"
#include "render/platform/bvs_query.h"
#include "render/platform/scene_draw.h"

namespace EngineBvsTests
{

// Stands in for a render instance. The bounding sphere is fixed at the origin, so a test places
// the instance only through its matrix, and the mesh count is chosen per test because an instance
// with no meshes is expected to stay out of the BVS.
class CFakeInstance final : public Vyn::IBvsInstance
{
public:
	explicit CFakeInstance(uint32_t meshes) : m_meshes(meshes) { m_matrix.Ident(); }
	Mth::Vector GetBoundingSphere() const override { return Mth::Vector(0, 0, 0, 1); }
	const Mth::Matrix& GetWorldMatrix() const override { return m_matrix; }
	Vyn::sBvsSphereNode* GetBvsNode() const override { return m_node; }
	void SetBvsNode(Vyn::sBvsSphereNode* node) override { m_node = node; }
	void UpdateSkinning() override {}
	uint32_t GetMeshCount() const override { return m_meshes; }
	// Writable access for moving the instance. Writing here tells the BVS nothing; the node keeps
	// its old place until sBvsUpdateInstance is called.
	Mth::Matrix& Matrix() { return m_matrix; }

private:
	Mth::Matrix m_matrix;
	// Only stored and handed back for the BVS; the fake neither reads nor frees it.
	Vyn::sBvsSphereNode* m_node = nullptr;
	uint32_t m_meshes;
};

// A square of side 4 in the plane z = 0, its corners listed in order round the edge. The span
// points into the member array, so it is valid only as long as the object lives.
class CFakeQuad final : public Vyn::IBvsQuad
{
public:
	std::span<const Mth::Vector, 4> GetCorners() const override { return std::span<const Mth::Vector, 4>(m_corners); }

private:
	std::array<Mth::Vector, 4> m_corners = {Mth::Vector(0, 0, 0, 1), Mth::Vector(4, 0, 0, 1), Mth::Vector(4, 4, 0, 1),
	                                        Mth::Vector(0, 4, 0, 1)};
};

// A fixed sphere, used for both particle kinds. They differ only in which engine wrapper registers
// them.
class CFakeSphere final : public Vyn::IBvsSphere
{
public:
	Mth::Vector GetBoundingSphere() const override { return Mth::Vector(100, 0, -50, 3); }
};

// A box from -30 to -20 in x and z. It lies wholly outside the views built further down, which
// cover 0 to 20 on both axes, so it also serves as the geometry a query must not find.
class CFakeGeom final : public VynXenon::ISceneGeom
{
public:
	void GetBox(Mth::Vector& minimum, Mth::Vector& maximum) const override
	{
		minimum = Mth::Vector(-30, 0, -30);
		maximum = Mth::Vector(-20, 5, -20);
	}
	uint32_t GetMeshCount() const override { return 1; }
	uint8_t GetFlags() const override { return 0; }
	bool IsDrawnInPass(uint32_t) const override { return true; }
};

// The node of `object` in the cell `id` names (walking the list of the node's pool), or null.
const Vyn::sBvsNode* FindNode(const Vyn::CBvs& bvs, int32_t id, const void* object)
{
	// A null return covers two cases: the id names no cell, or the cell holds no node for the
	// object. A caller that must tell them apart checks the id first.
	const Vyn::sBvsCell* cell = bvs.GetCell(id);
	if (cell == nullptr)
		return nullptr;
	// The lists are linked by 16-bit pool indices, not pointers, and kBvsNone ends each one. Each
	// list must be followed through the getter of its own pool. Objects are matched by address, so
	// callers pass the pointer cast to the interface the object was registered through; a pointer
	// to the whole class could differ.
	for (uint16_t i = cell->sphereList; i != Vyn::kBvsNone; i = bvs.GetSphereNode(i)->next)
		if (bvs.GetSphereNode(i)->object == object)
			return bvs.GetSphereNode(i);
	for (uint16_t i = cell->boxList; i != Vyn::kBvsNone; i = bvs.GetBoxNode(i)->next)
		if (bvs.GetBoxNode(i)->object == object)
			return bvs.GetBoxNode(i);
	for (uint16_t i = cell->quadList; i != Vyn::kBvsNone; i = bvs.GetQuadNode(i)->next)
		if (bvs.GetQuadNode(i)->object == object)
			return bvs.GetQuadNode(i);
	return nullptr;
}

// Tries an add before sBvsInit, which must leave the id untouched and log a message, then checks
// the sizes the BVS is made with and that a repeated init is harmless.
TEST(EngineBvs, NothingIsRegisteredBeforeInit)
{
	EngineRig::Rig rig;
	LogTest::CLogCapture log;
	CFakeQuad quad;
	int32_t id = Vyn::kBvsNoCell;
	rig.engine.sBvsAddOccluder(quad, id);
	EXPECT_EQ(id, Vyn::kBvsNoCell);
	EXPECT_EQ(rig.engine.sGetBvs(), nullptr);
	EXPECT_TRUE(log.Contains("BVS: not started (nothing is registered)"));

	ASSERT_TRUE(rig.engine.sBvsInit());
	const Vyn::CBvs* bvs = rig.engine.sGetBvs();
	ASSERT_NE(bvs, nullptr);
	EXPECT_EQ(bvs->GetPoolCapacity(Vyn::kBvsPoolSphere), 3000u);
	EXPECT_EQ(bvs->GetPoolCapacity(Vyn::kBvsPoolBox), 3200u);
	EXPECT_EQ(bvs->GetPoolCapacity(Vyn::kBvsPoolQuad), 200u);
	EXPECT_EQ(bvs->GetLevelCount(), 7u);
	EXPECT_FLOAT_EQ(bvs->GetWorldHalfExtents().x, 640.0f);
	// A second init keeps the first BVS.
	EXPECT_TRUE(rig.engine.sBvsInit());
	// Comparing pointers, not just the success result, proves that the BVS was not rebuilt, which
	// would have dropped every registered node and left the held ids stale.
	EXPECT_EQ(rig.engine.sGetBvs(), bvs);
}

// Runs one table of cases through the same steps: add, inspect the node, add again, remove, remove
// again. A new object type needs only a new row.
TEST(EngineBvs, EachTypeGoesInWithItsFlagsAndValueAndLeaves)
{
	EngineRig::Rig rig;
	ASSERT_TRUE(rig.engine.sBvsInit());
	const Vyn::CBvs& bvs = *rig.engine.sGetBvs();
	Vyn::CEngine& engine = rig.engine;

	CFakeInstance instance(2);
	CFakeQuad quad;
	CFakeSphere system, spline;

	// The object travels as void* so that wrappers with different parameter types fit one table.
	// Each lambda must cast back to exactly the interface the row's object pointer was cast from;
	// any other type would give a wrong address. The lambdas capture nothing, which is what lets
	// them convert to plain function pointers.
	struct SCase
	{
		const char* what;
		const void* object;
		void (*add)(Vyn::CEngine&, void*, int32_t&);
		void (*remove)(Vyn::CEngine&, void*, int32_t&);
		uint8_t type;
		uint8_t flags; // above the pool bits
		// kBvsNone for the types whose wrapper takes no value; only the instance row passes one,
		// 7.
		uint16_t value;
	};
	const SCase cases[] = {
	    {"instance", static_cast<Vyn::IBvsInstance*>(&instance),
	     [](Vyn::CEngine& e, void* o, int32_t& id)
	     { e.sBvsAddInstance(*static_cast<Vyn::IBvsInstance*>(o), 0x808, true, 7, id); },
	     [](Vyn::CEngine& e, void* o, int32_t& id) { e.sBvsRemoveInstance(*static_cast<Vyn::IBvsInstance*>(o), id); },
	     Vyn::kBvsRenderInstance, 0x78, 7},
	    {"quad", static_cast<Vyn::IBvsQuad*>(&quad),
	     [](Vyn::CEngine& e, void* o, int32_t& id) { e.sBvsAddOccluder(*static_cast<Vyn::IBvsQuad*>(o), id); },
	     [](Vyn::CEngine& e, void* o, int32_t& id) { e.sBvsRemoveOccluder(*static_cast<Vyn::IBvsQuad*>(o), id); },
	     Vyn::kBvsOccluderQuad, 0, Vyn::kBvsNone},
	    {"particles", static_cast<Vyn::IBvsSphere*>(&system),
	     [](Vyn::CEngine& e, void* o, int32_t& id) { e.sBvsAddKind3(*static_cast<Vyn::IBvsSphere*>(o), id); },
	     [](Vyn::CEngine& e, void* o, int32_t& id) { e.RemoveFromBVS(*static_cast<Vyn::IBvsSphere*>(o), id); },
	     Vyn::kBvsParticleSystem, 0, Vyn::kBvsNone},
	    {"spline particles", static_cast<Vyn::IBvsSphere*>(&spline),
	     [](Vyn::CEngine& e, void* o, int32_t& id) { e.sBvsAddParticle(*static_cast<Vyn::IBvsSphere*>(o), id); },
	     [](Vyn::CEngine& e, void* o, int32_t& id) { e.sBvsRemoveParticle(*static_cast<Vyn::IBvsSphere*>(o), id); },
	     Vyn::kBvsSplineParticleSystem, 0, Vyn::kBvsNone},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Dropping const is allowed here because the objects behind the pointers are non-const
		// locals of this test.
		void* object = const_cast<void*>(c.object);
		int32_t id = Vyn::kBvsNoCell;
		c.add(engine, object, id);
		ASSERT_NE(id, Vyn::kBvsNoCell);
		const Vyn::sBvsNode* node = FindNode(bvs, id, c.object);
		ASSERT_NE(node, nullptr);
		EXPECT_EQ(node->type, c.type);
		// The pool bits share the flags byte, so they are masked off before comparing. For the
		// instance row 0x78 must remain.
		EXPECT_EQ(node->flags & ~Vyn::kBvsPoolMask, c.flags);
		EXPECT_EQ(node->value, c.value);

		// A second add with the id held changes nothing.
		const int32_t held = id;
		c.add(engine, object, id);
		EXPECT_EQ(id, held);

		// One remove must undo both adds. Had the second add made another node, the object could
		// still be found in the held cell or the pool counts after the loop would not be zero.
		c.remove(engine, object, id);
		EXPECT_EQ(id, Vyn::kBvsNoCell);
		EXPECT_EQ(FindNode(bvs, held, c.object), nullptr);
		// Removing again with no id does nothing.
		c.remove(engine, object, id);
		EXPECT_EQ(id, Vyn::kBvsNoCell);
	}
	// Counts over whole pools also catch a node left behind in some cell other than the one that
	// was looked up.
	for (Vyn::BvsPool pool : {Vyn::kBvsPoolSphere, Vyn::kBvsPoolBox, Vyn::kBvsPoolQuad})
		EXPECT_EQ(bvs.GetPoolInUse(pool), 0u);
}

// Covers the two ways an update can meet an instance without an id: with no meshes it leaves the
// id at kBvsNoCell, otherwise it inserts the instance and fills the id in.
TEST(EngineBvs, InstancesWithoutMeshesStayOutAndUpdatesFollowTheMatrix)
{
	EngineRig::Rig rig;
	ASSERT_TRUE(rig.engine.sBvsInit());
	const Vyn::CBvs& bvs = *rig.engine.sGetBvs();

	CFakeInstance noMeshes(0);
	int32_t none = Vyn::kBvsNoCell;
	rig.engine.sBvsAddInstance(noMeshes, 0, false, 0, none);
	rig.engine.sBvsUpdateInstance(noMeshes, 0, false, 0, none);
	EXPECT_EQ(none, Vyn::kBvsNoCell);

	// The update inserts without the root-cell flags, then moves the node with the instance.
	CFakeInstance instance(1);
	int32_t id = Vyn::kBvsNoCell;
	rig.engine.sBvsUpdateInstance(instance, 0x808, false, 3, id);
	ASSERT_NE(id, Vyn::kBvsNoCell);
	const Vyn::sBvsNode* node = FindNode(bvs, id, static_cast<Vyn::IBvsInstance*>(&instance));
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->flags & ~Vyn::kBvsPoolMask, Vyn::kBvsFlagSecondaryViews);

	// Only the matrix changes here; the next update has to carry the new position into the BVS.
	instance.Matrix().GetPos() = Mth::Vector(300, 0, 300, 1);
	rig.engine.sBvsUpdateInstance(instance, 0x808, false, 3, id);
	// The id is passed by reference and may name another cell after the move, so the node is
	// looked up again through the new id instead of reusing the earlier pointer.
	EXPECT_NE(FindNode(bvs, id, static_cast<Vyn::IBvsInstance*>(&instance)), nullptr);
	EXPECT_TRUE(bvs.SphereFitsCell(Mth::Vector(300, 0, 300, 1), id));
}

TEST(EngineBvs, SceneGeometriesFollowTheSceneState)
{
	EngineRig::Rig rig;
	CFakeGeom geom;
	// The cell id is kept per entry, in bvsId, so each geometry can be removed on its own. The
	// kSceneRecordSkip flag given here is expected to come out as kBvsFlagRootCell on the node.
	VynXenon::sSceneGeomEntry entries[] = {{&geom, VynXenon::kSceneRecordSkip}};
	VynXenon::sScenePlatformRecord record{0, entries, {}};
	VynXenon::sSceneDrawScene scene{0, VynXenon::kSceneBvsIn, &record};
	EXPECT_FALSE(rig.engine.sBvsAddSceneGeoms(scene)); // no BVS yet
	ASSERT_TRUE(rig.engine.sBvsInit());
	const Vyn::CBvs& bvs = *rig.engine.sGetBvs();

	ASSERT_TRUE(rig.engine.sBvsAddSceneGeoms(scene));
	const int32_t id = entries[0].bvsId;
	const Vyn::sBvsNode* node = FindNode(bvs, id, static_cast<Vyn::IBvsBox*>(&geom));
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->flags & ~Vyn::kBvsPoolMask, Vyn::kBvsFlagRootCell);
	EXPECT_EQ(node->value, Vyn::kBvsNone);

	// Removal only from the states "waiting to be removed" and "in the BVS".
	scene.bvsState = VynXenon::kSceneBvsWaitingAdd;
	// A refused removal must leave the entry's id as it was, otherwise the node would still be in
	// the BVS with nothing left to remove it by.
	EXPECT_FALSE(rig.engine.sBvsRemoveSceneGeoms(scene));
	EXPECT_EQ(entries[0].bvsId, id);
	scene.bvsState = VynXenon::kSceneBvsWaitingRemove;
	EXPECT_TRUE(rig.engine.sBvsRemoveSceneGeoms(scene));
	EXPECT_EQ(scene.bvsState, VynXenon::kSceneBvsRemoved);
	EXPECT_EQ(entries[0].bvsId, Vyn::kBvsNoCell);
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolBox), 0u);
}

// Script globals that answer zero or an empty string for each name, so no query setting depends on
// a loaded script.
struct Globals final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t) override { return 0; }
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return {}; }
};

// Frame memory of a fixed size, 16-byte aligned.
struct Arena final : Vyn::IBvsFrameMemory
{
	// Hands out blocks one after another and never takes any back. Sizes are rounded up to a
	// multiple of 16: 1 becomes 16, 16 stays 16 and 17 becomes 32, so each block starts at a
	// multiple of 16 from the start of the store.
	void* Alloc(uint32_t bytes) override
	{
		const uint32_t rounded = (bytes + 15) & ~15u;
		// Compares with the room left, which cannot go below zero because used grows only after
		// this check. A refused request changes nothing, so a smaller one may still succeed.
		if (rounded > store.size() * sizeof(Mth::Vector) - used)
			return nullptr;
		void* block = reinterpret_cast<std::byte*>(store.data()) + used;
		used += rounded;
		return block;
	}
	// Elements of Mth::Vector rather than bytes give the storage that type's alignment. The vector
	// must not be resized once a block has been handed out, since that could move the memory under
	// it.
	std::vector<Mth::Vector> store = std::vector<Mth::Vector>(64 * 1024);
	uint32_t used = 0;
};

// The frame's queries run over the engine's BVS: a marked instance in view is in the results until the reset.
TEST(EngineBvs, FrameQueriesReturnTheMarkedInstancesInView)
{
	EngineRig::Rig rig;
	LogTest::CLogCapture log;
	Arena arena;
	Globals globals;
	rig.engine.sBvsReset();
	EXPECT_TRUE(log.Contains("BVS frame queries: not started (no view is queried)"));
	// The queries need an existing BVS, so sBvsInit has to come before sBvsInitQueries; in the
	// other order the call is refused.
	EXPECT_FALSE(rig.engine.sBvsInitQueries(arena, globals, 0.0f)); // no BVS yet
	ASSERT_TRUE(rig.engine.sBvsInit());
	ASSERT_TRUE(rig.engine.sBvsInitQueries(arena, globals, 0.0f));

	// Both instances stand inside the view, at 10 and 12 on x and z, so only the marking passed to
	// sBvsAddInstance can make the difference in the results.
	CFakeInstance marked(1), plain(1);
	marked.Matrix().GetPos() = Mth::Vector(10, 0, 10, 1);
	plain.Matrix().GetPos() = Mth::Vector(12, 0, 12, 1);
	int32_t markedId = Vyn::kBvsNoCell, plainId = Vyn::kBvsNoCell;
	rig.engine.sBvsAddInstance(marked, 0, true, 0xFFFF, markedId);
	rig.engine.sBvsAddInstance(plain, 0, false, 0xFFFF, plainId);

	// A box-shaped view from z 0 to 20 around both.
	const Mth::Vector low(0, -5, 0, 1), high(20, 5, 20, 1);
	// The first four corners go round the face at z = 0 and the last four go round the face at z =
	// 20 in the same order.
	const Mth::Vector corners[8] = {
	    {low.x, low.y, low.z, 1},  {high.x, low.y, low.z, 1},  {high.x, high.y, low.z, 1},  {low.x, high.y, low.z, 1},
	    {low.x, low.y, high.z, 1}, {high.x, low.y, high.z, 1}, {high.x, high.y, high.z, 1}, {low.x, high.y, high.z, 1},
	};
	Vyn::sBvsQuery view;
	// The camera sits one unit before the face at z = 0, halfway along x, looking at a box whose
	// sides are parallel and not a true perspective frustum.
	Vyn::FillViewQuery(view, corners, Mth::Vector(10, 0, -1, 1), 0xFFFFu, Vyn::kBvsQueryMainView, Vyn::kBvsViewMain);
	Vyn::sBvsQuery* views[] = {&view, nullptr};
	rig.engine.sBvsQueryFrame(views, nullptr, 1);

	const Vyn::sBvsListEntry* results = rig.engine.sBvsGetResults();
	ASSERT_NE(results, nullptr);
	EXPECT_EQ(results->object, static_cast<void*>(static_cast<Vyn::IBvsInstance*>(&marked)));
	// The end of the list after one entry shows that the unmarked instance was left out although
	// it is in view.
	EXPECT_EQ(results->next, nullptr);
	rig.engine.sBvsReset();
	EXPECT_EQ(rig.engine.sBvsGetResults(), nullptr);
}

} // namespace EngineBvsTests

namespace EngineBvsTests
{

// A level node's quad becomes an occlusion quad by name; created at start it is switched into the BVS at once,
// otherwise it waits to be switched on.
TEST(EngineBvs, OccludersFromNodesGoInByNameAndSwitch)
{
	using namespace Crc::literals;
	EngineRig::Rig rig;
	const Mth::Vector corners[4] = {Mth::Vector(0, 0, 0, 1), Mth::Vector(4, 0, 0, 1), Mth::Vector(4, 4, 0, 1),
	                                Mth::Vector(0, 4, 0, 1)};
	// -1 means that no quad has this name. A known name gives zero or more, whether it is being
	// switched on or off, so the return value does not tell the new state.
	EXPECT_EQ(rig.engine.sSetMeshActive("wall"_crc, true), -1);
	EXPECT_FALSE(rig.engine.sAddOccluder(4, corners, "wall"_crc));
	ASSERT_TRUE(rig.engine.sBvsInit());
	rig.engine.sGetOccluders()->InitOccluders(8);

	Script::CArray quad;
	ASSERT_TRUE(quad.SetSizeAndType(4, Script::ESymbolType::Vector));
	for (uint32_t i = 0; i < 4; ++i)
		ASSERT_TRUE(quad.SetVector(i, new Script::CVector(corners[i].x, corners[i].y, corners[i].z)));
	Script::CStruct node;
	node.AddChecksum("name"_crc, "wall"_crc);
	node.AddArray("quad"_crc, &quad);
	// A component with name 0 is a bare flag: only its value, CreatedAtStart, counts.
	node.AddChecksum(0, "CreatedAtStart"_crc);
	ASSERT_TRUE(rig.engine.sAddOccluderFromNode(&node));
	EXPECT_EQ(rig.engine.sGetOccluders()->IsOccluderEnabled("wall"_crc), 1);
	EXPECT_GE(rig.engine.sSetMeshActive("wall"_crc, false), 0);
	EXPECT_EQ(rig.engine.sGetOccluders()->IsOccluderEnabled("wall"_crc), 0);
	EXPECT_EQ(rig.engine.sSetMeshActive("door"_crc, true), -1);
	// Without the flag the quad is known by name but stays out of the BVS until it is switched on.
	Script::CStruct later;
	later.AddChecksum("name"_crc, "gate"_crc);
	later.AddArray("quad"_crc, &quad);
	// Success means only that the quad was recorded under its name. Whether it is in the BVS is a
	// separate question, asked through IsOccluderEnabled.
	ASSERT_TRUE(rig.engine.sAddOccluderFromNode(&later));
	EXPECT_NE(rig.engine.sGetOccluders()->FindQuad("gate"_crc), nullptr);
	EXPECT_EQ(rig.engine.sGetOccluders()->IsOccluderEnabled("gate"_crc), 0);
	// Zero also covers the first quad: switching "wall" off above must have given its node back to
	// the pool, not just marked it as disabled.
	EXPECT_EQ(rig.engine.sGetBvs()->GetPoolInUse(Vyn::kBvsPoolQuad), 0u);
	EXPECT_GE(rig.engine.sSetMeshActive("gate"_crc, true), 0);
	EXPECT_EQ(rig.engine.sGetOccluders()->IsOccluderEnabled("gate"_crc), 1);
	// Only kind 4 adds a quad; a node without four vectors adds nothing.
	EXPECT_FALSE(rig.engine.sAddOccluder(3, corners, "door"_crc));
	Script::CStruct empty;
	EXPECT_FALSE(rig.engine.sAddOccluderFromNode(&empty));
}

} // namespace EngineBvsTests

namespace EngineBvsTests
{

// A geometry whose box is chosen by the test. The corners are passed on unsorted, so the first
// must hold the smaller value on each axis.
class CPlacedGeom final : public VynXenon::ISceneGeom
{
public:
	CPlacedGeom(const Mth::Vector& low, const Mth::Vector& high) : m_low(low), m_high(high) {}
	void GetBox(Mth::Vector& minimum, Mth::Vector& maximum) const override
	{
		minimum = m_low;
		maximum = m_high;
	}
	uint32_t GetMeshCount() const override { return 1; }
	uint8_t GetFlags() const override { return 0; }
	bool IsDrawnInPass(uint32_t) const override { return true; }

private:
	Mth::Vector m_low, m_high;
};

// A loaded scene's geometries go in one by one; each viewport's context learns which of them its query found, so
// the scenes cull the rest.
TEST(EngineBvs, ContextQueriesTellEachViewportTheSceneGeometryInView)
{
	EngineRig::Rig rig;
	Arena arena;
	Globals globals;
	ASSERT_TRUE(rig.engine.sBvsInit());
	ASSERT_TRUE(rig.engine.sBvsInitQueries(arena, globals, 0.0f));
	const Vyn::CBvs& bvs = *rig.engine.sGetBvs();

	// From 5 to 8 on x and z, this box lies well inside the view of 0 to 20, while CFakeGeom's box
	// lies outside it.
	CPlacedGeom inView(Mth::Vector(5, 0, 5, 1), Mth::Vector(8, 2, 8, 1));
	CFakeGeom outOfView;
	int32_t inId = Vyn::kBvsNoCell, outId = Vyn::kBvsNoCell;
	rig.engine.sBvsAddSceneGeom(inView, 0, inId);
	rig.engine.sBvsAddSceneGeom(outOfView, VynXenon::kSceneRecordSkip, outId);
	ASSERT_NE(inId, Vyn::kBvsNoCell);
	const Vyn::sBvsNode* node = FindNode(bvs, outId, static_cast<Vyn::IBvsBox*>(&outOfView));
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->flags & ~Vyn::kBvsPoolMask, Vyn::kBvsFlagRootCell);
	// Both geometries are registered whether or not a view can see them; leaving one out is the
	// work of the query alone.
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolBox), 2u);
	// Render instances, one in view and one far outside it.
	CFakeInstance seen(1), unseen(1);
	seen.Matrix().GetPos() = Mth::Vector(10, 0, 10, 1);
	unseen.Matrix().GetPos() = Mth::Vector(300, 0, 300, 1);
	int32_t seenId = Vyn::kBvsNoCell, unseenId = Vyn::kBvsNoCell;
	rig.engine.sBvsAddInstance(seen, 0, false, 0xFFFF, seenId);
	rig.engine.sBvsAddInstance(unseen, 0, false, 0xFFFF, unseenId);

	const Mth::Vector low(0, -5, 0, 1), high(20, 5, 20, 1);
	Vyn::SRenderContext context;
	const Mth::Vector corners[8] = {
	    {low.x, low.y, low.z, 1},  {high.x, low.y, low.z, 1},  {high.x, high.y, low.z, 1},  {low.x, high.y, low.z, 1},
	    {low.x, low.y, high.z, 1}, {high.x, low.y, high.z, 1}, {high.x, high.y, high.z, 1}, {low.x, high.y, high.z, 1},
	};
	// The context carries its own frustum, so the corners and camera are set there directly
	// instead of through FillViewQuery.
	std::copy(std::begin(corners), std::end(corners), std::begin(context.frustum.corners));
	context.frustum.cameraPosition = Mth::Vector(10, 0, -1, 1);
	context.kind = Vyn::kContextKindViewport;
	context.visibilityMask = Vyn::kBvsQueryMainView;
	const Vyn::SRenderContext* contexts[] = {&context};
	// The contexts are passed as pointers to const, yet the query leaves its results in them: the
	// two lists and the culled flag are read from the same context below.
	rig.engine.sBvsQueryContexts(contexts);
	// Checked before the list is walked, because a null list alone could mean either that nothing
	// is in view or that no query filled it.
	ASSERT_TRUE(context.sceneGeomsCulled);
	std::vector<const void*> found;
	for (const Vyn::sBvsListEntry* entry = context.sceneGeoms; entry != nullptr; entry = entry->next)
		found.push_back(entry->object);
	// Comparing whole vectors checks the count as well as the object, so an extra or repeated
	// entry fails too.
	EXPECT_EQ(found, std::vector<const void*>{static_cast<Vyn::IBvsBox*>(&inView)});
	found.clear();
	for (const Vyn::sBvsListEntry* entry = context.renderInstances; entry != nullptr; entry = entry->next)
		found.push_back(entry->object);
	// Neither instance was marked when added, so this list, unlike the results of sBvsGetResults,
	// does not depend on the marking.
	EXPECT_EQ(found, std::vector<const void*>{static_cast<Vyn::IBvsInstance*>(&seen)});
	rig.engine.sBvsRemoveInstance(seen, seenId);
	rig.engine.sBvsRemoveInstance(unseen, unseenId);

	rig.engine.sBvsRemoveSceneGeom(inView, inId);
	rig.engine.sBvsRemoveSceneGeom(outOfView, outId);
	EXPECT_EQ(inId, Vyn::kBvsNoCell);
	EXPECT_EQ(bvs.GetPoolInUse(Vyn::kBvsPoolBox), 0u);
}

} // namespace EngineBvsTests
