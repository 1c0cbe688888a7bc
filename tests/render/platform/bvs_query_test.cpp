// The BVS query job and the per-frame queries: box and frustum queries against brute-force lists while objects are
// inserted, removed and moved; the bounds of the cell list and the result lists and their counts; the box jobs'
// split and size cull; occluders hiding objects; the cell planes; result lists from the frame memory, the skinned
// list's once-per-frame rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "render/core/frame_services.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/viewport_lists.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_frame.h"
#include "render/platform/bvs_occlusion.h"
#include "render/platform/bvs_query.h"

namespace BvsQueryTests
{

// A sphere in world space, centre in xyz and radius in w, which the tests insert as a particle
// system. The scans read the same field as the index does, so a test that changes it has to put
// the object into the index again before comparing.
struct FakeSphere final : Vyn::IBvsSphere
{
	Mth::Vector sphere;
	Mth::Vector GetBoundingSphere() const override { return sphere; }
};

// Corner pair in world space, inserted as scene geometry. The minimum has to stay at or below the
// maximum on each axis, because BoxInPlanes halves their difference to get the extents.
struct FakeBox final : Vyn::IBvsBox
{
	Mth::Vector minimum, maximum;
	void GetBox(Mth::Vector& low, Mth::Vector& high) const override
	{
		low = minimum;
		high = maximum;
	}
};

// An instance whose place comes from its world matrix and whose size comes from the local sphere.
// The tests leave the sphere centred on the origin, so the matrix position alone is the world
// centre; an off-centre sphere would make the brute-force scan in the box query test wrong.
struct FakeInstance final : Vyn::IBvsInstance
{
	Mth::Vector sphere{0, 0, 0, 1};
	Mth::Matrix world;
	// Stored and returned unchanged through SetBvsNode and GetBvsNode; the fake itself never
	// follows the pointer.
	Vyn::sBvsSphereNode* node = nullptr;
	// The weight a hidden instance adds to its occluder: with 3 meshes hidden, the occluder's
	// counts are expected to grow by 3, whereas a hidden box adds 1.
	uint32_t meshes = 1;
	Mth::Vector GetBoundingSphere() const override { return sphere; }
	const Mth::Matrix& GetWorldMatrix() const override { return world; }
	Vyn::sBvsSphereNode* GetBvsNode() const override { return node; }
	void SetBvsNode(Vyn::sBvsSphereNode* n) override { node = n; }
	void UpdateSkinning() override {}
	uint32_t GetMeshCount() const override { return meshes; }
	// Changes the matrix position and nothing in the index, so an instance that is already
	// inserted needs an Update afterwards. The rest of the matrix is left alone.
	void MoveTo(float x, float y, float z) { world.GetPos() = Mth::Vector(x, y, z, 1.0f); }
};

// An occluder given by four corners in order around its outline, each with w = 1.
struct FakeQuad final : Vyn::IBvsQuad
{
	Mth::Vector corners[4];
	std::span<const Mth::Vector, 4> GetCorners() const override { return std::span<const Mth::Vector, 4>(corners); }
};

// Script integers set by the test, with a log of the integer reads. The log is what lets a test
// count how often a switch was read.
struct Globals final : Vyn::IScriptGlobals
{
	std::map<uint32_t, int32_t> integers;
	std::vector<uint32_t> reads;
	int32_t GetInteger(uint32_t name) override
	{
		// Logged before the lookup, so a read of a key that is not set still counts, although it
		// returns 0.
		reads.push_back(name);
		const auto found = integers.find(name);
		return found == integers.end() ? 0 : found->second;
	}
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return {}; }
};

// Frame memory of a fixed size; Reset starts the next frame.
struct Arena final : Vyn::IBvsFrameMemory
{
	// The size is rounded up to whole 16-byte vectors: 100 bytes become 7 elements and a capacity
	// of 112. The capacity is computed from the store, so the store must stay declared before it,
	// as members are initialized in declaration order.
	explicit Arena(uint32_t bytes) : store((bytes + 15) / 16), capacity(static_cast<uint32_t>(store.size() * 16)) {}
	void* Alloc(uint32_t bytes) override
	{
		// Requests are rounded up to 16 bytes, so 20 takes 32 and each block starts at a multiple
		// of 16 from the start of the store.
		const uint32_t rounded = (bytes + 15) & ~15u;
		// Compared with what is left, which cannot wrap because the used count never passes the
		// capacity. A refused request leaves the count alone, so a smaller one may still succeed.
		if (rounded > capacity - used)
			return nullptr;
		void* block = reinterpret_cast<std::byte*>(store.data()) + used;
		used += rounded;
		return block;
	}
	// Just rewinds the offset; the old contents stay until they are overwritten. Result lists of
	// the previous frame must have been read before this, since the next frame hands out the same
	// bytes.
	void Reset() { used = 0; }
	std::vector<Mth::Vector> store;
	uint32_t capacity;
	// Bytes handed out since the last Reset, rounding included. The last test reads it to learn
	// what one frame needs.
	uint32_t used = 0;
};

// Occlusion that hides everything whose centre lies past x = 100 behind the first candidate.
struct FakeOcclusion final : Vyn::IBvsOcclusion
{
	// Shows whether selection ran at all: expected to be 1 with the occluder flag set in the query
	// and 0 without it.
	uint32_t selections = 0;
	size_t lastCandidates = 0;
	// Null until SelectOccluders has run. The tests read the hidden counts through it afterwards.
	Vyn::sBvsQuadNode* occluder = nullptr;
	// Accepting each quad lets the number of candidates depend on the quads inserted and the limit
	// alone, not on the occlusion geometry.
	bool QuadInView(const Vyn::sBvsQuery&, const Mth::Vector&, float, const Vyn::sBvsQuadNode&) override
	{
		return true;
	}
	// Needs at least one candidate, because it takes the first. The query and the output area are
	// left untouched, so the occluder count expected in the query has to come from the returned 1.
	uint32_t SelectOccluders(std::span<Vyn::sBvsQuadNode* const> candidates, Vyn::sBvsQuery&, std::span<std::byte>,
	                         uint32_t) override
	{
		++selections;
		lastCandidates = candidates.size();
		occluder = candidates.front();
		return 1;
	}
	// Decides by the centre's x alone and ignores the radius: an object at x = 150 is hidden, one
	// at x = 50 is not. With an occluder count of zero nothing is hidden, even if an earlier view
	// made a selection.
	Vyn::sBvsQuadNode* FindHidingOccluder(const Vyn::sBvsQuery& query, const Mth::Vector& centre, float) override
	{
		return query.occluderCount != 0 && centre.x > 100.0f ? occluder : nullptr;
	}
	Vyn::sBvsQuadNode* FindHidingBox(const Vyn::sBvsQuery& query, const Mth::Vector& centre,
	                                 const Mth::Vector&) override
	{
		return query.occluderCount != 0 && centre.x > 100.0f ? occluder : nullptr;
	}
};

// The head is just a link: its own object is not read, and a null next means an empty list. Order
// and duplicates are kept for the tests that check them. The entries live in frame memory, so call
// this before the next frame starts.
std::vector<void*> ListObjects(const Vyn::sBvsListEntry& head)
{
	std::vector<void*> objects;
	for (const Vyn::sBvsListEntry* entry = head.next; entry != nullptr; entry = entry->next)
		objects.push_back(entry->object);
	return objects;
}

// An axis-aligned box as a view: near face at the low z, far face at the high z, eye in front of it.
Vyn::sBvsQuery BoxView(const Mth::Vector& low, const Mth::Vector& high, uint32_t flags = Vyn::kBvsQueryMainView,
                       uint32_t kind = Vyn::kBvsViewMain)
{
	// Near face first, then the far face, both in the same order around the outline, so that
	// corner i + 4 lies straight behind corner i.
	const Mth::Vector corners[8] = {
	    {low.x, low.y, low.z, 1},  {high.x, low.y, low.z, 1},  {high.x, high.y, low.z, 1},  {low.x, high.y, low.z, 1},
	    {low.x, low.y, high.z, 1}, {high.x, low.y, high.z, 1}, {high.x, high.y, high.z, 1}, {low.x, high.y, high.z, 1},
	};
	Vyn::sBvsQuery query;
	// The eye sits one unit before the near face, centred in x and y: a box from z = -30 gets its
	// eye at z = -31. The mask 0xFFFF shares a bit with any object value other than zero.
	Vyn::FillViewQuery(query, corners, Mth::Vector((low.x + high.x) / 2, (low.y + high.y) / 2, low.z - 1, 1), 0xFFFFu,
	                   flags, kind);
	return query;
}

// A perspective view looking straight down from `eye`: near square of half size `nearHalf` at nearY, far square of
// half size `farHalf` at farY.
Vyn::sBvsQuery DownView(const Mth::Vector& eye, float nearY, float nearHalf, float farY, float farHalf)
{
	// The corners go around the square, and near and far use the same order, so each near corner
	// pairs with the far corner on the same side edge.
	const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
	Mth::Vector corners[8];
	for (int i = 0; i < 4; ++i)
	{
		corners[i] = Mth::Vector(eye.x + signs[i][0] * nearHalf, nearY, eye.z + signs[i][1] * nearHalf, 1);
		corners[i + 4] = Mth::Vector(eye.x + signs[i][0] * farHalf, farY, eye.z + signs[i][1] * farHalf, 1);
	}
	Vyn::sBvsQuery query;
	Vyn::FillViewQuery(query, corners, eye, 0xFFFFu, Vyn::kBvsQueryMainView, Vyn::kBvsViewMain);
	return query;
}

// The plane normals point into the view, so the dot product less w is the distance inside. A
// sphere is rejected once it lies wholly outside one plane: for the plane x = 10 facing +x, a
// centre at x = 8 gives -2, which rejects radius 1 and accepts radius 3. Touching counts as
// inside. Near an edge of the view a sphere may pass each plane without truly reaching it.
bool SphereInPlanes(const Vyn::sBvsQuery& query, const Mth::Vector& sphere)
{
	for (const Mth::Vector& plane : query.viewPlanes)
		if (Mth::DotProduct(plane, sphere) - plane.w < -sphere.w)
			return false;
	return true;
}

bool BoxInPlanes(const Vyn::sBvsQuery& query, const Mth::Vector& low, const Mth::Vector& high)
{
	const Mth::Vector centre = (low + high) * 0.5f;
	const Mth::Vector half = (high - low) * 0.5f;
	for (const Mth::Vector& p : query.viewPlanes)
	{
		// The box's reach along the plane normal: half sizes (2, 1, 3) against the normal (0.6, 0,
		// 0.8) give 1.2 + 0 + 2.4 = 3.6. This takes the role the radius has in SphereInPlanes.
		const float extent = std::fabs(p.x * half.x) + std::fabs(p.y * half.y) + std::fabs(p.z * half.z);
		if (Mth::DotProduct(p, centre) - p.w < -extent)
			return false;
	}
	return true;
}

// A pseudo-random stream; values come out on a 1/4 grid so that fixed point holds them exactly.
struct Stream
{
	// A fixed start value, so each run draws the same sequence and a failure can be repeated.
	uint32_t state = 12345;
	// Both ends can come out: Quarter(0.5, 4) has 14 steps and so 15 values, from 0.5 to 4. The
	// lower bound must itself be on the quarter grid for the results to stay on it, and the upper
	// bound must not be below the lower.
	float Quarter(float low, float high)
	{
		state = state * 1664525u + 1013904223u;
		const uint32_t steps = static_cast<uint32_t>((high - low) * 4);
		// The low 8 bits are dropped because, in a generator that wraps at a power of two, they
		// repeat after short cycles.
		return low + static_cast<float>((state >> 8) % (steps + 1)) * 0.25f;
	}
};

// A complete index and query setup over a world from -640 to 640 in x and z. The default arguments
// suit the scattered World; tests that need exact pool sizes, the size cull or little memory pass
// their own. The default box size factor of 0 makes the cull threshold zero, so no box is dropped
// for being small.
struct Rig
{
	explicit Rig(uint32_t spheres = 1200, uint32_t boxes = 600, uint32_t quads = 200, uint32_t arenaBytes = 4u << 20,
	             float boxSizeFactor = 0.0f)
	    : memory(arenaBytes), queries({bvs, *occlusion, memory, globals}, boxSizeFactor)
	{
		// EXPECT is used because the fatal ASSERT macros return from the function and cannot be
		// used in a constructor. A failed setup is reported, but the test goes on.
		EXPECT_TRUE(bvs.Init(spheres, boxes, quads));
		EXPECT_TRUE(bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), Vyn::CBvs::kEngineLevels));
	}

	// Runs one frame with these main views (and sub-viewports).
	void Run(std::vector<Vyn::sBvsQuery*> mainViews, std::vector<Vyn::sBvsQuery*> subViews = {})
	{
		// One arena serves all views of a frame, so it is rewound once here, before they run. This
		// also ends the life of the lists from the previous Run.
		memory.Reset();
		// The view arrays end at a null pointer. The vectors are taken by value, so the added
		// terminator does not reach the caller's copy.
		mainViews.push_back(nullptr);
		subViews.push_back(nullptr);
		// A new number for each call, so work done once per frame happens again. Tests that need
		// the same frame twice call RunFrameQueries themselves.
		queries.RunFrameQueries(mainViews.data(), subViews.data(), ++frame);
	}

	Vyn::CBvs bvs;
	std::unique_ptr<Vyn::IBvsOcclusion> occlusion = std::make_unique<Vyn::CNullBvsOcclusion>();
	Arena memory;
	Globals globals;
	// Holds on to the members above it, so it must stay declared last of them: they are then built
	// before it and destroyed after it.
	Vyn::CBvsFrameQueries queries;
	uint32_t frame = 0;
};

// A world of scattered spheres (particle systems), boxes (scene geometries) and instances, some outside the world
// square (they live in the root cell).
struct World
{
	explicit World(Rig& rig) : rig(rig)
	{
		Stream random;
		// Each vector gets its final size before anything is inserted. The index keeps the
		// objects' addresses, so a later reallocation would leave it pointing at freed memory.
		spheres.resize(150); // the particle-system list holds 191
		for (SphereObject& s : spheres)
		{
			// The draws are arguments of one call, whose order of evaluation C++ leaves open, so
			// the exact world may differ between compilers. The tests still hold, because they
			// scan the objects that were really made.
			s.object.sphere = Mth::Vector(random.Quarter(-700, 700), random.Quarter(-20, 20), random.Quarter(-700, 700),
			                              random.Quarter(0.25f, 8));
			s.id = rig.bvs.Insert(&s.object, Vyn::kBvsParticleSystem, 0, 0xFFFF);
		}
		boxes.resize(300);
		for (BoxObject& b : boxes)
		{
			// The minimum may lie past the world edge at 640 and the size is added to it, so some
			// boxes straddle the edge and others lie wholly outside.
			b.object.minimum =
			    Mth::Vector(random.Quarter(-700, 690), random.Quarter(-20, 10), random.Quarter(-700, 690));
			b.object.maximum = b.object.minimum + Mth::Vector(random.Quarter(0.5f, 30), random.Quarter(0.5f, 10),
			                                                  random.Quarter(0.5f, 30));
			b.id = rig.bvs.Insert(&b.object, Vyn::kBvsSceneGeom, 0, 0xFFFF);
		}
		instances.resize(300);
		for (InstanceObject& i : instances)
		{
			i.object.sphere = Mth::Vector(0, 0, 0, random.Quarter(0.5f, 4));
			// Positions stay within 600, and the radius is at most 4, so the instances all start
			// inside the world square.
			i.object.MoveTo(random.Quarter(-600, 600), random.Quarter(-10, 10), random.Quarter(-600, 600));
			// Cast to the interface before it is passed on, and cast the same way wherever a list
			// entry is compared, so that both sides hold the same address.
			i.id = rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&i.object), Vyn::kBvsRenderInstance, 0, 0xFFFF);
		}
	}

	struct SphereObject
	{
		FakeSphere object;
		// What Insert returned, needed again for Remove. kBvsNoCell marks an object that is not in
		// the index, and the scans skip it.
		int32_t id = Vyn::kBvsNoCell;
	};
	struct BoxObject
	{
		FakeBox object;
		int32_t id = Vyn::kBvsNoCell;
	};
	struct InstanceObject
	{
		FakeInstance object;
		int32_t id = Vyn::kBvsNoCell;
	};

	Rig& rig;
	std::vector<SphereObject> spheres;
	std::vector<BoxObject> boxes;
	std::vector<InstanceObject> instances;
};

// Compares lists without regard to order, while an object listed twice still makes a difference,
// which a plain set would hide.
std::multiset<void*> Sorted(const std::vector<void*>& objects) { return {objects.begin(), objects.end()}; }

// Compares both ways: an object missed, one listed wrongly and one listed twice each fail. The
// same views run after inserting, removing and moving, so a stale link or an object left in its
// old cell shows up in a later phase.
TEST(BvsQuery, BoxQueriesFindWhatABruteForceScanFindsAsObjectsComeGoAndMove)
{
	struct SCase
	{
		const char* name;
		Mth::Vector low, high;
	};
	const SCase cases[] = {
	    {"one quadrant", {10, -50, 10}, {200, 50, 300}},
	    {"across the centre lines", {-40, -50, -60}, {35, 50, 45}},
	    {"the world and beyond", {-1000, -100, -1000}, {1000, 100, 1000}},
	    {"outside the world square", {650, -50, 650}, {900, 50, 900}},
	    {"a thin slab", {-600, -50, -2}, {600, 50, 2}},
	    {"a world corner", {-640, -50, -640}, {-500, 50, -500}},
	    {"above every object", {-100, 60, -100}, {100, 80, 100}},
	    {"far away", {5000, -50, 5000}, {5100, 50, 5100}},
	};
	Rig rig;
	World world(rig);
	const auto check = [&](const char* phase)
	{
		for (const SCase& c : cases)
		{
			SCOPED_TRACE(std::string(phase) + ": " + c.name);
			Vyn::sBvsQuery query = BoxView(c.low, c.high);
			rig.Run({&query});
			std::vector<void*> spheres, boxes, instances;
			// Removed objects have to be skipped here, since they stay in the vector with a sphere
			// that may still lie in view.
			for (const auto& s : world.spheres)
				if (s.id != Vyn::kBvsNoCell && SphereInPlanes(query, s.object.sphere))
					spheres.push_back(const_cast<FakeSphere*>(&s.object));
			for (const auto& b : world.boxes)
				if (b.id != Vyn::kBvsNoCell && BoxInPlanes(query, b.object.minimum, b.object.maximum))
					boxes.push_back(const_cast<FakeBox*>(&b.object));
			for (const auto& i : world.instances)
			{
				// The world centre is the matrix position, as the local sphere is centred on the
				// origin. No instance is removed in this test, so no id is checked.
				const Mth::Vector centre = i.object.world.GetPos();
				if (SphereInPlanes(query, Mth::Vector(centre.x, centre.y, centre.z, i.object.sphere.w)))
					instances.push_back(static_cast<Vyn::IBvsInstance*>(const_cast<FakeInstance*>(&i.object)));
			}
			EXPECT_EQ(Sorted(ListObjects(query.lists[Vyn::kBvsParticleSystem])), Sorted(spheres));
			EXPECT_EQ(Sorted(ListObjects(query.lists[Vyn::kBvsSceneGeom])), Sorted(boxes));
			EXPECT_EQ(Sorted(ListObjects(query.lists[Vyn::kBvsRenderInstance])), Sorted(instances));
			EXPECT_TRUE(ListObjects(query.lists[Vyn::kBvsOccluderQuad]).empty());
			// Each count holds its terminator: 1 for an empty list.
			EXPECT_EQ(query.resultHeader.counts[Vyn::kBvsRenderInstance], instances.size() + 1);
			EXPECT_EQ(query.resultHeader.counts[Vyn::kBvsParticleSystem], spheres.size() + 1);
			// The comparison means something only if no bound was hit: a full list would lose
			// objects without any error in the walk.
			EXPECT_EQ(rig.queries.GetStats().cellEntriesDropped + rig.queries.GetStats().objectsDropped, 0u);
		}
	};
	check("inserted");

	// Takes out every third sphere, 50 of the 150, and below every fourth box, 75 of the 300, so
	// that entries go from different places in the cell lists.
	for (size_t i = 0; i < world.spheres.size(); i += 3)
	{
		ASSERT_TRUE(rig.bvs.Remove(&world.spheres[i].object, world.spheres[i].id));
		world.spheres[i].id = Vyn::kBvsNoCell;
	}
	for (size_t i = 0; i < world.boxes.size(); i += 4)
	{
		ASSERT_TRUE(rig.bvs.Remove(&world.boxes[i].object, world.boxes[i].id));
		world.boxes[i].id = Vyn::kBvsNoCell;
	}
	check("removed");

	Stream random{777};
	for (auto& s : world.spheres)
	{
		if (s.id == Vyn::kBvsNoCell)
			continue;
		// Removed with the id from its insertion, before the sphere changes, and inserted again
		// afterwards. Insert may choose another cell, so the id is replaced.
		ASSERT_TRUE(rig.bvs.Remove(&s.object, s.id));
		s.object.sphere.x = std::clamp(s.object.sphere.x + random.Quarter(-40, 40), -1000.0f, 1000.0f);
		s.object.sphere.z = std::clamp(s.object.sphere.z + random.Quarter(-40, 40), -1000.0f, 1000.0f);
		s.id = rig.bvs.Insert(&s.object, Vyn::kBvsParticleSystem, 0, 0xFFFF);
	}
	for (auto& i : world.instances)
	{
		const Mth::Vector at = i.object.world.GetPos();
		// Small moves keep most instances in their cells, large ones move them.
		const float step = (&i - world.instances.data()) % 2 == 0 ? 0.25f : 120.0f;
		// Even instances shift by a quarter unit and odd ones by 120: from (100, -50) in x and z
		// to (220, -170). One that started near x = 600 can end past 640, outside the world
		// square.
		i.object.MoveTo(at.x + step, at.y, at.z - step);
		// Update may place the instance in another cell, so the returned id has to replace the old
		// one.
		i.id = rig.bvs.Update(&i.object, i.id);
	}
	check("moved");
}

// Checks each side with a different strictness. A sphere that passes the six planes must be
// listed, while an extra one is tolerated if it lies near the ground outline, because a cell
// wholly inside the outline lists its objects untested.
TEST(BvsQuery, PerspectiveViewsMissNothingAndListOnlyWhatTheirOutlineReaches)
{
	struct SCase
	{
		const char* name;
		Mth::Vector eye;
		float nearY, nearHalf, farY, farHalf;
	};
	const SCase cases[] = {
	    {"low over the centre", {0, 60, 0, 1}, 59, 1, -30, 80},
	    {"high over a corner", {-500, 400, 450, 1}, 399, 1, -40, 300},
	    {"over the edge of the world", {630, 100, -630, 1}, 99, 0.5f, -20, 120},
	};
	Rig rig;
	World world(rig);
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		Vyn::sBvsQuery query = DownView(c.eye, c.nearY, c.nearHalf, c.farY, c.farHalf);
		rig.Run({&query});
		EXPECT_EQ(query.cellPlaneCount, 4u); // seen from above the outline is a quadrilateral
		const std::vector<void*> found = ListObjects(query.lists[Vyn::kBvsParticleSystem]);
		// A set drops duplicates, so a difference in size from the vector means that an object was
		// listed more than once.
		const std::set<void*> listed(found.begin(), found.end());
		EXPECT_EQ(listed.size(), found.size()) << "an object was listed twice";
		for (const auto& s : world.spheres)
		{
			void* object = const_cast<FakeSphere*>(&s.object);
			const Mth::Vector& sphere = s.object.sphere;
			if (SphereInPlanes(query, sphere))
			{
				EXPECT_TRUE(listed.contains(object)) << sphere.x << " " << sphere.z;
			}
			// Cells wholly inside list without the plane test, but never an object off the ground outline.
			const float dx = sphere.x - query.viewSphere.x;
			const float dz = sphere.z - query.viewSphere.z;
			// The circle around the ground outline, widened by the sphere's radius and 16 units of
			// slack for whole cells, bounds what may be listed. Spheres at 600 or beyond are left
			// out, because those outside the world square live in the root cell and may be listed
			// from far away.
			if (std::sqrt(dx * dx + dz * dz) > query.viewSphere.w + sphere.w + 16.0f && std::fabs(sphere.x) < 600 &&
			    std::fabs(sphere.z) < 600)
			{
				EXPECT_FALSE(listed.contains(object)) << sphere.x << " " << sphere.z;
			}
		}
	}
}

// One small instance in each of the first `count` 10-unit leaves of the world.
void FillLeaves(Rig& rig, std::vector<FakeInstance>& instances, uint8_t flags)
{
	// Fills rows of 128 leaves from the corner at -640. Instance 130 goes to column 2 of row 1, at
	// x = -615 and z = -625. Each stands at the middle of its leaf with radius 1, so no two share
	// a cell. The ASSERT below leaves just this helper, and the calling test goes on.
	for (size_t i = 0; i < instances.size(); ++i)
	{
		instances[i].sphere = Mth::Vector(0, 0, 0, 1);
		instances[i].MoveTo(-635.0f + 10.0f * static_cast<float>(i % 128), 0,
		                    -635.0f + 10.0f * static_cast<float>(i / 128));
		ASSERT_NE(
		    rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&instances[i]), Vyn::kBvsRenderInstance, flags, 0xFFFF),
		    Vyn::kBvsNoCell);
	}
}

// The numbers follow from one object per cell. In the main view 2,000 cells meet a bound of 1,535,
// so 465 are dropped; of the 1,535 objects reached, 1,279 are listed and 256 dropped. In the
// sub-viewport all cells fit, and 977 objects are dropped at the list.
TEST(BvsQuery, FullCellListsAndResultListsStopAtTheirBoundsAndCount)
{
	struct SCase
	{
		const char* name;
		uint32_t kind;
		uint32_t flags;
		uint32_t cellsDropped; // 2,000 cells with objects
		uint32_t listed;
		uint32_t objectsDropped;
	};
	const SCase cases[] = {
	    // A main view's cell list holds 1,535 cells; its instance list 1,279 objects.
	    {"main view", Vyn::kBvsViewMain, Vyn::kBvsQueryMainView, 2000 - 1535, 1279, 1535 - 1279},
	    // A sub-viewport walks into the whole scratch area (2,047 cells); its list holds 1,023 objects.
	    {"sub-viewport", Vyn::kBvsViewSub1, Vyn::kBvsQuerySubView, 0, 1023, 2000 - 1023},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The sphere pool must hold all 2,000 instances, or the inserts would fail before any list
		// bound is reached.
		Rig rig(2100, 16, 16);
		std::vector<FakeInstance> instances(2000);
		// The flag admits the instances to sub-viewports; without it the second case would list
		// none.
		FillLeaves(rig, instances, Vyn::kBvsFlagSecondaryViews);
		Vyn::sBvsQuery query = BoxView({-700, -50, -700}, {700, 50, 700}, c.flags, c.kind);
		// The view goes into the array that matches its kind, and the other array holds just its
		// terminator.
		if (c.kind == Vyn::kBvsViewMain)
			rig.Run({&query});
		else
			rig.Run({}, {&query});
		EXPECT_EQ(query.stats.cellEntriesDropped, c.cellsDropped);
		EXPECT_EQ(ListObjects(query.lists[Vyn::kBvsRenderInstance]).size(), c.listed);
		EXPECT_EQ(query.stats.objectsDropped[0], c.objectsDropped);
		EXPECT_EQ(query.resultHeader.counts[0], c.listed + 1); // the terminator is always written
		// The totals equal the view's own numbers because a single view ran in this frame.
		EXPECT_EQ(rig.queries.GetStats().cellEntriesDropped, c.cellsDropped);
		EXPECT_EQ(rig.queries.GetStats().objectsDropped, c.objectsDropped);
	}
}

// Calls the walk directly with areas of chosen sizes. One entry is reserved for the terminator:
// size 1 writes no cell and drops 300, size 100 writes 99, size 301 just holds all 300, and size
// 400 leaves room over.
TEST(BvsQuery, TheCellWalkWritesAtMostItsAreaLessTheTerminator)
{
	Rig rig(400, 16, 16);
	std::vector<FakeInstance> instances(300);
	FillLeaves(rig, instances, 0);
	Vyn::sBvsQuery query = BoxView({-700, -50, -700}, {700, 50, 700});
	// RunFrameQueries is bypassed here, so the planes the walk tests cells against have to be
	// built first.
	Vyn::CBvsFrameQueries::BuildCellPlanes(query);
	std::vector<Vyn::sBvsTree> trees(rig.bvs.GetTrees().begin(), rig.bvs.GetTrees().end());
	for (uint32_t size : {1u, 2u, 100u, 301u, 400u})
	{
		SCOPED_TRACE(size);
		// One entry more than the walk is given, each with code 4. If the last one still reads 4
		// afterwards, nothing was written past the area.
		std::vector<Vyn::sBvsCellEntry> cells(size + 1, Vyn::sBvsCellEntry{1, 2, 3, 4});
		uint32_t dropped = 0;
		const uint32_t written = Vyn::TraverseCells(query, trees, std::span(cells).first(size), dropped);
		EXPECT_EQ(written, std::min(size - 1, 300u));
		EXPECT_EQ(dropped, 300 - written);
		EXPECT_EQ(cells[written].code, Vyn::kBvsCodeEnd);
		EXPECT_EQ(cells[size].code, 4) << "written past the area";
	}
}

TEST(BvsQuery, TheTwoBoxJobsShareEachListByPositionAndTheSizeCullDropsFarSmallBoxes)
{
	// The factor 0.01 turns the size cull on. It compares the squared half diagonal with the
	// factor times the squared distance.
	Rig rig(16, 16, 16, 4u << 20, 0.01f);
	// Five boxes in one cell (pushed at the head: the list runs from the last inserted).
	std::vector<FakeBox> boxes(7);
	for (size_t i = 0; i < 5; ++i)
	{
		// The five boxes span x = 2 to 5 at most, within the leaf from 0 to 10, so they share one
		// list. Their squared half diagonal is 3 against a threshold of at most 0.26, so the size
		// cull keeps them.
		boxes[i].minimum = Mth::Vector(2.0f + static_cast<float>(i) * 0.25f, 0, 2);
		boxes[i].maximum = boxes[i].minimum + Mth::Vector(2, 2, 2);
	}
	// Half diagonal 1 at distance 20 (0.01 x 400 = 4 > 1: dropped) and at distance 5 (kept).
	boxes[5].minimum = Mth::Vector(-21, 0, 0);
	// Flat in y and z, so the half diagonal is simply half the length in x, which is 1. The box
	// below at distance 5 has the threshold 0.01 x 25 = 0.25 and stays.
	boxes[5].maximum = Mth::Vector(-19, 0, 0);
	boxes[6].minimum = Mth::Vector(-6, 0, 0);
	boxes[6].maximum = Mth::Vector(-4, 0, 0);
	for (FakeBox& box : boxes)
		ASSERT_NE(rig.bvs.Insert(&box, Vyn::kBvsSceneGeom, 0, 0xFFFF), Vyn::kBvsNoCell);

	Vyn::sBvsQuery query = BoxView({-30, -10, -30}, {30, 10, 30});
	// Moved to the origin after the planes were built, so that distances for the size cull can be
	// read off the coordinates. BoxView had put the eye at z = -31.
	query.eye = Mth::Vector(0, 0, 0, 1);
	rig.Run({&query});
	// Reads the raw result area and not the joined list, because the list no longer shows which
	// job found a box. The second job writes kBvsBoxEntries further on, and a null object ends
	// each part.
	const Vyn::sBvsResultEntry* first = query.result->entries + query.result->offsets[Vyn::kBvsSceneGeom];
	const Vyn::sBvsResultEntry* second = first + Vyn::kBvsBoxEntries;
	std::vector<void*> firstJob, secondJob;
	for (; first->object != nullptr; ++first)
		firstJob.push_back(first->object);
	for (; second->object != nullptr; ++second)
		secondJob.push_back(second->object);
	// Turns pointers into insertion indices and leaves out the two boxes meant for the size cull,
	// whose cells have lists of their own.
	const auto positions = [&](const std::vector<void*>& objects)
	{
		std::vector<size_t> out;
		for (void* object : objects)
			if (object != &boxes[5] && object != &boxes[6])
				out.push_back(static_cast<size_t>(static_cast<FakeBox*>(object) - boxes.data()));
		return out;
	};
	// The cell list runs 4, 3, 2, 1, 0. The first job takes positions 0, 2 and 4, the second
	// positions 1 and 3, so each box is handled exactly once.
	EXPECT_EQ(positions(firstJob), (std::vector<size_t>{4, 2, 0}));
	EXPECT_EQ(positions(secondJob), (std::vector<size_t>{3, 1}));
	const std::vector<void*> listed = ListObjects(query.lists[Vyn::kBvsSceneGeom]);
	EXPECT_EQ(listed.size(), 6u);
	EXPECT_EQ(std::count(listed.begin(), listed.end(), &boxes[5]), 0);
	EXPECT_EQ(std::count(listed.begin(), listed.end(), &boxes[6]), 1);
}

// An object in a cell that crosses the outline is tested against the mask and the planes, one in a
// cell wholly inside is listed without them. The root-cell flag removes the far plane from the
// test.
TEST(BvsQuery, MasksFarPlaneAndInsideCellsDecideWhatIsTested)
{
	struct SCase
	{
		const char* name;
		Mth::Vector at;
		uint8_t flags;
		uint16_t value;
		bool listed;
	};
	// The view looks down from y = 60 over the centre; its far plane is at y = -30.
	const SCase cases[] = {
	    {"in view", {3, 0, 3}, 0, 0xFFFF, true},
	    {"in view in a crossing cell", {70, -25, 70}, 0, 0xFFFF, true},
	    {"masked out in a crossing cell", {70, -25, 70}, 0, 0x0F00, false},
	    {"masked out in a cell wholly inside", {3, 0, 3}, 0, 0x0F00, true},
	    {"below the far plane", {70, -60, 70}, 0, 0xFFFF, false},
	    {"below the far plane, far plane skipped", {70, -60, 70}, Vyn::kBvsFlagRootCell, 0xFFFF, true},
	    {"off to the side", {300, 0, 0}, 0, 0xFFFF, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// A new index for each case, so the list holds either this one instance or nothing.
		Rig rig(16, 16, 16);
		FakeInstance instance;
		instance.sphere = Mth::Vector(0, 0, 0, 0.5f);
		instance.MoveTo(c.at.x, c.at.y, c.at.z);
		ASSERT_NE(rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&instance), Vyn::kBvsRenderInstance, c.flags, c.value),
		          Vyn::kBvsNoCell);
		// The view's half width grows from 1 at y = 59 to 80 at y = -30. It is about 75.6 at y =
		// -25, so x = 70 is in view there. At y = -60 the side planes would reach about 106, so
		// just the far plane rejects that instance. At y = 0 the half width is about 53, far short
		// of x = 300.
		Vyn::sBvsQuery query = DownView({0, 60, 0, 1}, 59, 1, -30, 80);
		// An object value of 0x0F00 shares no bit with this mask, while 0xFFFF does.
		query.visibilityMask = 0x00FF;
		rig.Run({&query});
		EXPECT_EQ(ListObjects(query.lists[Vyn::kBvsRenderInstance]).size(), c.listed ? 1u : 0u);
	}
}

// Uses the simple fake to check the bookkeeping around occlusion: whether selection runs, how many
// candidates it gets, and how the weight of hidden objects is counted.
TEST(BvsQuery, OccludersHideWhatTheyCoverAndCountItsWeight)
{
	struct SCase
	{
		const char* name;
		uint32_t flags;
		bool hidden;
	};
	const SCase cases[] = {
	    {"occluders on", Vyn::kBvsQueryMainView, true},
	    {"occluders off", Vyn::kBvsQueryMainView & ~Vyn::kBvsQueryOccluders, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		Rig rig(16, 16, 200);
		auto occlusion = std::make_unique<FakeOcclusion>();
		FakeOcclusion& fake = *occlusion;
		// A second query object over the same index, because the one in the rig is bound to an
		// occlusion that hides nothing.
		Vyn::CBvsFrameQueries queries({rig.bvs, fake, rig.memory, rig.globals}, 0.0f);
		// 140 quads in view: the candidate list keeps 129.
		std::vector<FakeQuad> quads(140);
		for (size_t i = 0; i < quads.size(); ++i)
		{
			// The quads run from x = -300 to 257, all inside the view from -400 to 400, so the
			// candidate limit is what drops some of them.
			const float x = -300.0f + 4.0f * static_cast<float>(i);
			quads[i].corners[0] = Mth::Vector(x, 0, 0, 1);
			quads[i].corners[1] = Mth::Vector(x + 1, 0, 0, 1);
			quads[i].corners[2] = Mth::Vector(x + 1, 1, 0, 1);
			quads[i].corners[3] = Mth::Vector(x, 1, 0, 1);
			ASSERT_NE(rig.bvs.Insert(&quads[i], Vyn::kBvsOccluderQuad, 0, 0xFFFF), Vyn::kBvsNoCell);
		}
		FakeInstance behind, beside;
		behind.meshes = 3;
		// Past x = 100, where the fake hides objects; the other instance at x = 50 stays visible.
		// The box below has its centre at x = 141 and is hidden too.
		behind.MoveTo(150, 0, 10);
		beside.MoveTo(50, 0, 10);
		FakeBox box;
		box.minimum = Mth::Vector(140, 0, 20);
		box.maximum = Mth::Vector(142, 2, 22);
		for (FakeInstance* instance : {&behind, &beside})
			ASSERT_NE(rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(instance), Vyn::kBvsRenderInstance, 0, 0xFFFF),
			          Vyn::kBvsNoCell);
		ASSERT_NE(rig.bvs.Insert(&box, Vyn::kBvsSceneGeom, 0, 0xFFFF), Vyn::kBvsNoCell);

		Vyn::sBvsQuery query = BoxView({-400, -10, -50}, {400, 10, 50}, c.flags);
		Vyn::sBvsQuery* views[] = {&query, nullptr};
		queries.RunFrameQueries(views, nullptr, 1);

		const std::vector<void*> instances = ListObjects(query.lists[Vyn::kBvsRenderInstance]);
		const std::vector<void*> boxes = ListObjects(query.lists[Vyn::kBvsSceneGeom]);
		EXPECT_EQ(std::count(instances.begin(), instances.end(), static_cast<Vyn::IBvsInstance*>(&beside)), 1);
		EXPECT_EQ(std::count(instances.begin(), instances.end(), static_cast<Vyn::IBvsInstance*>(&behind)),
		          c.hidden ? 0 : 1);
		EXPECT_EQ(boxes.size(), c.hidden ? 0u : 1u);
		EXPECT_EQ(fake.selections, c.hidden ? 1u : 0u);
		if (c.hidden)
		{
			EXPECT_EQ(fake.lastCandidates, Vyn::kBvsCandidateLimit);
			// 140 quads less the limit of 129 leaves 11 counted as dropped.
			EXPECT_EQ(query.stats.candidatesDropped, 140 - Vyn::kBvsCandidateLimit);
			EXPECT_EQ(query.occluderCount, 1u);
			EXPECT_EQ(fake.occluder->hiddenCount, 3u + 1u); // the instance's meshes and the box
			EXPECT_EQ(fake.occluder->frameHiddenCount, 3u + 1u);
		}
		else
		{
			EXPECT_EQ(query.occluderCount, 0u);
		}
	}
}

// Runs the real occlusion through the whole query, so selection, the object tests and the hidden
// count have to agree on one wall.
TEST(BvsQuery, AWallHidesWhatIsBehindItAndNotWhatIsBesideIt)
{
	Rig rig(16, 16, 16);
	Vyn::CBvsOcclusion occlusion;
	Vyn::CBvsFrameQueries queries({rig.bvs, occlusion, rig.memory, rig.globals}, 0.0f);
	FakeQuad wall;
	wall.corners[0] = Mth::Vector(-20, -5, 0, 1);
	wall.corners[1] = Mth::Vector(20, -5, 0, 1);
	wall.corners[2] = Mth::Vector(20, 15, 0, 1);
	wall.corners[3] = Mth::Vector(-20, 15, 0, 1);
	ASSERT_NE(rig.bvs.Insert(&wall, Vyn::kBvsOccluderQuad, 0, 0xFFFF), Vyn::kBvsNoCell);
	struct SCase
	{
		const char* name;
		Mth::Vector at;
		bool hidden;
	};
	// Seen from z = -30, the wall's shadow widens with (z + 30) / 30. At z = 70 its half width is
	// about 67 and covers x = -30. At z = 60 it is 60, so x = 75 lies outside it, yet inside the
	// view, whose half width there is 90.
	const SCase cases[] = {
	    {"behind the wall", {0, 5, 15}, true},
	    {"far behind the wall", {-30, 0, 70}, true},
	    {"beside the wall's shadow", {75, 5, 60}, false},
	    {"in front of the wall", {0, 5, -10}, false},
	};
	std::vector<FakeInstance> instances(std::size(cases));
	for (size_t i = 0; i < instances.size(); ++i)
	{
		instances[i].meshes = 2;
		instances[i].MoveTo(cases[i].at.x, cases[i].at.y, cases[i].at.z);
		ASSERT_NE(rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&instances[i]), Vyn::kBvsRenderInstance, 0, 0xFFFF),
		          Vyn::kBvsNoCell);
	}
	FakeBox box; // behind the wall
	box.minimum = Mth::Vector(-3, 3, 20);
	box.maximum = Mth::Vector(3, 7, 26);
	ASSERT_NE(rig.bvs.Insert(&box, Vyn::kBvsSceneGeom, 0, 0xFFFF), Vyn::kBvsNoCell);

	// The eye at (0, 5, -30) looks along +z with a 90-degree view, 1 to 130 units deep.
	const Mth::Vector eye(0, 5, -30, 1);
	const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
	Mth::Vector corners[8];
	for (int i = 0; i < 4; ++i)
	{
		// The near square has half size 1 at z = -29, and the far one half size 130 at z = 100.
		// Equal depth and half size give the 90-degree view.
		corners[i] = eye + Mth::Vector(signs[i][0], signs[i][1], 1, 0);
		corners[i + 4] = eye + Mth::Vector(130 * signs[i][0], 130 * signs[i][1], 130, 0);
	}
	Vyn::sBvsQuery query;
	Vyn::FillViewQuery(query, corners, eye, 0xFFFF, Vyn::kBvsQueryMainView, Vyn::kBvsViewMain);
	Vyn::sBvsQuery* views[] = {&query, nullptr};
	queries.RunFrameQueries(views, nullptr, 1);

	EXPECT_EQ(query.occluderCount, 1u);
	const std::vector<void*> listed = ListObjects(query.lists[Vyn::kBvsRenderInstance]);
	// Collects the meshes of the instances expected to be hidden: two of them with 2 meshes each
	// make 4. The hidden box adds 1, so the node should hold 5.
	uint32_t hiddenWeight = 0;
	for (size_t i = 0; i < instances.size(); ++i)
	{
		SCOPED_TRACE(cases[i].name);
		void* object = static_cast<Vyn::IBvsInstance*>(&instances[i]);
		EXPECT_EQ(std::count(listed.begin(), listed.end(), object), cases[i].hidden ? 0 : 1);
		hiddenWeight += cases[i].hidden ? instances[i].meshes : 0;
	}
	EXPECT_TRUE(ListObjects(query.lists[Vyn::kBvsSceneGeom]).empty()) << "the box behind the wall";
	// The first quad inserted takes the last node of the pool. The check on the node's object
	// confirms this before its count is trusted.
	const Vyn::sBvsQuadNode* node = rig.bvs.GetQuadPool().data() + (rig.bvs.GetQuadPool().size() - 1);
	EXPECT_EQ(node->object, &wall);
	EXPECT_EQ(node->hiddenCount, hiddenWeight + 1);
}

// The instance stands behind the quad as seen from the eye, but the rig's null occlusion makes no
// occluders, so it must stay listed even with a quad in view.
TEST(BvsQuery, WithoutTheOccluderTestsNothingIsHidden)
{
	Rig rig(16, 16, 16);
	FakeQuad quad;
	quad.corners[0] = Mth::Vector(0, 0, 0, 1);
	quad.corners[1] = Mth::Vector(4, 0, 0, 1);
	quad.corners[2] = Mth::Vector(4, 4, 0, 1);
	quad.corners[3] = Mth::Vector(0, 4, 0, 1);
	ASSERT_NE(rig.bvs.Insert(&quad, Vyn::kBvsOccluderQuad, 0, 0xFFFF), Vyn::kBvsNoCell);
	FakeInstance instance;
	instance.MoveTo(2, 2, 10);
	ASSERT_NE(rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&instance), Vyn::kBvsRenderInstance, 0, 0xFFFF),
	          Vyn::kBvsNoCell);
	Vyn::sBvsQuery query = BoxView({-50, -50, -50}, {50, 50, 50});
	rig.Run({&query});
	EXPECT_EQ(query.occluderCount, 0u);
	EXPECT_EQ(ListObjects(query.lists[Vyn::kBvsRenderInstance]).size(), 1u);
}

TEST(BvsFrame, CellPlanesFollowTheGroundOutlineCutAtTheLowestHeight)
{
	// Looking straight down from high above with the far corners deep below -1020: the side edges are cut there,
	// so the outline is the square where they cross -1020, not the far square.
	Vyn::sBvsQuery query = DownView({0, 1100, 0, 1}, 1070, 1, -2000, 500);
	Vyn::CBvsFrameQueries::BuildCellPlanes(query);
	EXPECT_EQ(query.cellPlaneCount, 4u);
	// The side edge goes from half size 1 at y = 1070 to 500 at y = -2000. At -1020 it has covered
	// 2090 / 3070 of the way, which gives a half size of about 340.7. The circle runs through the
	// corners of that square, so its radius is about 481.8.
	const float cut = 1.0f + 499.0f * (1070.0f + 1020.0f) / (1070.0f + 2000.0f);
	EXPECT_NEAR(query.viewSphere.w, cut * std::sqrt(2.0f), 0.01f);
	EXPECT_NEAR(query.viewSphere.x, 0.0f, 0.01f);
	EXPECT_NEAR(query.viewSphere.z, 0.0f, 0.01f);
	EXPECT_EQ(query.farCorners[0].y, -2000.0f) << "the record's own frustum is left as it was";
}

// Checks that the points are enclosed, not that the circle is the smallest. The fit works on x and
// z with the radius in w; y takes no part, as the second point at y = 5 shows. The small margin
// allows for float rounding, and no points give radius 0.
TEST(BvsFrame, FitCircleHoldsEveryPoint)
{
	const std::vector<std::vector<Mth::Vector>> cases = {
	    {{0, 0, 0, 0}, {10, 5, 0, 0}},
	    {{-3, 0, -3, 0}, {3, 0, -3, 0}, {3, 0, 3, 0}, {-3, 0, 3, 0}},
	    {{0, 0, 0, 0}, {1, 0, 8, 0}, {9, 0, 1, 0}, {-7, 0, -2, 0}, {4, 0, -9, 0}},
	};
	for (const auto& points : cases)
	{
		const Mth::Vector circle = Vyn::CBvsFrameQueries::FitCircle(points);
		for (const Mth::Vector& p : points)
			EXPECT_LE(std::hypot(p.x - circle.x, p.z - circle.z), circle.w + 1e-4f);
	}
	EXPECT_EQ(Vyn::CBvsFrameQueries::FitCircle({}).w, 0.0f);
}

// All three views see the flagged instance, yet the skinned list must hold it once. The second
// pass runs as a new frame with the same query objects, so it also shows that the instance is
// reported again and that old results do not pile up.
TEST(BvsFrame, AFlaggedInstanceSeenByTwoViewsIsSkinnedOncePerFrame)
{
	Rig rig(16, 16, 16);
	FakeInstance skinned, plain;
	skinned.MoveTo(5, 0, 5);
	plain.MoveTo(-5, 0, -5);
	// The first flag puts the instance on the skinned list and the second admits it to
	// sub-viewports. The plain instance has neither, so the sub-viewport must leave it out.
	ASSERT_NE(rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&skinned), Vyn::kBvsRenderInstance,
	                         Vyn::kBvsFlagReportFlagged | Vyn::kBvsFlagSecondaryViews, 0xFFFF),
	          Vyn::kBvsNoCell);
	ASSERT_NE(rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&plain), Vyn::kBvsRenderInstance, 0, 0xFFFF),
	          Vyn::kBvsNoCell);
	Vyn::sBvsQuery first = BoxView({-50, -50, -50}, {50, 50, 50});
	Vyn::sBvsQuery second = BoxView({-20, -50, -20}, {20, 50, 20});
	Vyn::sBvsQuery sub = BoxView({-50, -50, -50}, {50, 50, 50}, Vyn::kBvsQuerySubView, Vyn::kBvsViewSub1);
	void* const skinnedObject = static_cast<Vyn::IBvsInstance*>(&skinned);
	for (int frame = 0; frame < 2; ++frame)
	{
		SCOPED_TRACE(frame);
		rig.Run({&first, &second}, {&sub});
		EXPECT_EQ(ListObjects(rig.queries.GetSkinnedList()), std::vector<void*>{skinnedObject});
		EXPECT_EQ(ListObjects(first.lists[Vyn::kBvsRenderInstance]).size(), 2u);
		EXPECT_EQ(ListObjects(sub.lists[Vyn::kBvsRenderInstance]), std::vector<void*>{skinnedObject});
		EXPECT_TRUE(ListObjects(sub.lists[Vyn::kBvsSceneGeom]).empty());
		// Zero, not the 1 of an empty list with its terminator: no box results are written for a
		// sub-viewport.
		EXPECT_EQ(sub.resultHeader.counts[Vyn::kBvsSceneGeom], 0u);
	}
}

TEST(BvsFrame, EngineSwitchesAreReadOncePerFrameOrEveryFrameAsTheyAsk)
{
	Rig rig(16, 16, 16);
	rig.globals.integers[Vyn::kBvsDebugFlagsKey] = 6;
	Vyn::sBvsQuery query = BoxView({-50, -50, -50}, {50, 50, 50});
	Vyn::sBvsQuery* views[] = {&query, nullptr};
	// Called directly with chosen frame numbers, as Rig::Run would advance the frame each time.
	rig.queries.RunFrameQueries(views, nullptr, 7);
	rig.globals.integers[Vyn::kBvsDebugFlagsKey] = 9;
	rig.queries.RunFrameQueries(views, nullptr, 7);
	EXPECT_EQ(rig.queries.GetDebugDrawFlags(), 6u) << "read again within the same frame";
	rig.queries.RunFrameQueries(views, nullptr, 8);
	EXPECT_EQ(rig.queries.GetDebugDrawFlags(), 9u);
	// Three runs over two frames: the debug flags are read once for frame 7 and once for frame 8,
	// the mode switch on each run.
	EXPECT_EQ(std::count(rig.globals.reads.begin(), rig.globals.reads.end(), Vyn::kBvsDebugFlagsKey), 2);
	EXPECT_EQ(std::count(rig.globals.reads.begin(), rig.globals.reads.end(), Vyn::kBvsModeSwitchKey), 3);
}

TEST(BvsFrame, RenderContextsQueryWithTheirFrustumAndAdmitTheTypesTheirBitsName)
{
	Rig rig(16, 16, 16);
	FakeInstance instance;
	instance.MoveTo(5, 0, 5);
	FakeSphere particles;
	particles.sphere = Mth::Vector(-5, 0, -5, 1);
	FakeSphere elsewhere;
	// Inside the world but outside the frustum. If the context's corners were not used, this
	// sphere would turn up in the first list.
	elsewhere.sphere = Mth::Vector(300, 0, 300, 1);
	ASSERT_NE(rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&instance), Vyn::kBvsRenderInstance, 0, 0xFFFF),
	          Vyn::kBvsNoCell);
	for (FakeSphere* sphere : {&particles, &elsewhere})
		ASSERT_NE(rig.bvs.Insert(sphere, Vyn::kBvsParticleSystem, 0, 0xFFFF), Vyn::kBvsNoCell);

	const Vyn::sBvsQuery box = BoxView({-50, -50, -50}, {50, 50, 50});
	Vyn::SRenderContext main, prepass;
	for (Vyn::SRenderContext* context : {&main, &prepass})
	{
		for (int i = 0; i < 4; ++i)
		{
			// The context keeps its eight corners in one array, the near four first and the far
			// four after them, matching the order BoxView uses.
			context->frustum.corners[i] = box.nearCorners[i];
			context->frustum.corners[i + 4] = box.farCorners[i];
		}
		context->kind = Vyn::kContextKindViewport;
	}
	// Both contexts have the same frustum and kind, so a difference between their results can come
	// just from these mask bits.
	main.visibilityMask = Vyn::kContextMaskFirstMainView;
	prepass.visibilityMask = Vyn::kContextMaskPrepass;
	const Vyn::SRenderContext* contexts[] = {&main, &prepass};
	// The results come back in the order of the contexts, which the checks below rely on.
	const auto queries = rig.queries.RunContextQueries(contexts, 1);
	ASSERT_EQ(queries.size(), 2u);
	void* const instanceObject = static_cast<Vyn::IBvsInstance*>(&instance);
	EXPECT_EQ(ListObjects(queries[0]->lists[Vyn::kBvsRenderInstance]), std::vector<void*>{instanceObject});
	EXPECT_EQ(ListObjects(queries[0]->lists[Vyn::kBvsParticleSystem]), std::vector<void*>{&particles});
	EXPECT_EQ(ListObjects(queries[1]->lists[Vyn::kBvsRenderInstance]), std::vector<void*>{instanceObject});
	EXPECT_TRUE(ListObjects(queries[1]->lists[Vyn::kBvsParticleSystem]).empty()) << "a prepass lists no particles";
}

struct NoMessages final : Host::IDeviceMessages
{
	void DeviceMessage(const char*, const char*) override {}
};

// Replaces the test arena with the frame memory behind the node lists. When it has no room, the
// view must end with empty lists, a null result and one counted refusal.
TEST(BvsFrame, ResultListsComeFromTheNodeListsFrameBufferAndARefusalIsCounted)
{
	struct SCase
	{
		const char* name;
		uint32_t extraKilobytes;
		bool queried;
	};
	const SCase cases[] = {
	    {"room for everything", 256, true},
	    {"no room", 0, false},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Each object here is handed to a later one, from the device through the core and the node
		// lists to the frame memory. The order of declaration therefore matters, both for building
		// them and for destroying them in reverse.
		Host::VideoLog log;
		NoMessages messages;
		Host::PresentParameters parameters;
		parameters.backBufferWidth = 64;
		parameters.backBufferHeight = 64;
		Host::RecordingGraphicsDevice device(log, parameters, messages);
		Vyn::EngineGlobals build, draw;
		Vyn::CNullEffectLibrary effects;
		Vyn::CRenderValues values{effects};
		Vyn::CRenderCore core({.device = device, .build = build, .draw = draw, .values = values}, Vyn::SDeviceCaps{});
		Vyn::CNodeListManager lists(
		    core, {.instanceEntries = 1, .meshEntries = 1, .generalNodes = 1, .extraKilobytes = c.extraKilobytes});
		Vyn::CNodeListFrameMemory memory(lists);

		Rig rig(16, 16, 16);
		Vyn::CBvsFrameQueries queries({rig.bvs, *rig.occlusion, memory, rig.globals}, 0.0f);
		std::vector<FakeInstance> instances(5);
		for (size_t i = 0; i < instances.size(); ++i)
		{
			instances[i].MoveTo(static_cast<float>(i) * 3.0f, 0, 0);
			ASSERT_NE(
			    rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&instances[i]), Vyn::kBvsRenderInstance, 0, 0xFFFF),
			    Vyn::kBvsNoCell);
		}
		Vyn::sBvsQuery query = BoxView({-50, -50, -50}, {50, 50, 50});
		Vyn::sBvsQuery* views[] = {&query, nullptr};
		queries.RunFrameQueries(views, nullptr, 1);
		EXPECT_EQ(ListObjects(query.lists[Vyn::kBvsRenderInstance]).size(), c.queried ? 5u : 0u);
		EXPECT_EQ(queries.GetStats().buffersRefused, c.queried ? 0u : 1u);
		// The result pointer must be null in exactly the refused case, so the two conditions are
		// compared with each other.
		EXPECT_EQ(query.result == nullptr, !c.queried);
	}
}

TEST(BvsFrame, AListTheFrameMemoryCannotHoldStaysEmptyAndItsEntriesAreCounted)
{
	Rig rig(16, 16, 16);
	std::vector<FakeInstance> instances(5);
	for (size_t i = 0; i < instances.size(); ++i)
	{
		instances[i].MoveTo(static_cast<float>(i) * 3.0f, 0, 0);
		ASSERT_NE(rig.bvs.Insert(static_cast<Vyn::IBvsInstance*>(&instances[i]), Vyn::kBvsRenderInstance, 0, 0xFFFF),
		          Vyn::kBvsNoCell);
	}
	Vyn::sBvsQuery query = BoxView({-50, -50, -50}, {50, 50, 50});
	rig.Run({&query});
	// Run rewinds the arena first, so this is the cost of one frame. Taking away 3 x 16 bytes
	// leaves 32 of the 80 that the five list entries need.
	const uint32_t needed = rig.memory.used;
	// Room for the buffers and two of the five entries, which come in one block.
	Arena tight(needed - 3 * 16);
	Vyn::CBvsFrameQueries queries({rig.bvs, *rig.occlusion, tight, rig.globals}, 0.0f);
	Vyn::sBvsQuery* views[] = {&query, nullptr};
	// The query still carries five entries from the first run, so the empty list below also shows
	// that the heads are reset.
	queries.RunFrameQueries(views, nullptr, 2);
	EXPECT_TRUE(ListObjects(query.lists[Vyn::kBvsRenderInstance]).empty());
	// The entries are asked for as one block, so the refusal loses all five and not just the three
	// that would not fit.
	EXPECT_EQ(query.stats.listEntriesRefused, 5u);
	EXPECT_EQ(queries.GetStats().listEntriesRefused, 5u);
}

} // namespace BvsQueryTests
