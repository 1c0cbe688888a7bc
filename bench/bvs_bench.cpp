// The BVS against a brute-force scan, in the same run: 10,000 objects (6,000 instances as spheres and 4,000 scene
// geometries as boxes) scattered over the world square. A box query runs the per-frame queries for one view
// (cell walk, sphere job, both box jobs, result lists from frame memory); the reference tests every object's
// sphere or box against the same six planes and lists the ones that pass. Both answer the same objects (checked
// once before timing). Reported: `ours_ns`, `ref_ns` per query and `ratio` (reference / ours; the target is 10 or
// more).
//
// Inserts and updates: inserting the 10,000 objects (and removing them again) and moving the instances (half by
// small steps that keep their cells, half far enough to change cell), as items per second; their reference
// appends the same records to the flat array a scan would walk, and rewrites its centres.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ratio.h"
#include "render/core/frame_services.h"
#include "render/platform/bvs.h"
#include "render/platform/bvs_frame.h"
#include "render/platform/bvs_query.h"

namespace
{

constexpr int kInstances = 6000;
constexpr int kBoxes = 4000;
constexpr int kQueries = 64;

struct CInstance final : Vyn::IBvsInstance
{
	Mth::Vector sphere{0, 0, 0, 1};
	Mth::Matrix world;
	Vyn::sBvsSphereNode* node = nullptr;
	int32_t id = Vyn::kBvsNoCell;
	Mth::Vector GetBoundingSphere() const override { return sphere; }
	const Mth::Matrix& GetWorldMatrix() const override { return world; }
	Vyn::sBvsSphereNode* GetBvsNode() const override { return node; }
	void SetBvsNode(Vyn::sBvsSphereNode* n) override { node = n; }
	void UpdateSkinning() override {}
	uint32_t GetMeshCount() const override { return 1; }
};

struct CBox final : Vyn::IBvsBox
{
	Mth::Vector minimum, maximum;
	int32_t id = Vyn::kBvsNoCell;
	void GetBox(Mth::Vector& low, Mth::Vector& high) const override
	{
		low = minimum;
		high = maximum;
	}
};

struct CGlobals final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t) override { return 0; }
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return {}; }
};

struct CArena final : Vyn::IBvsFrameMemory
{
	explicit CArena(uint32_t bytes) : store(bytes / 16) {}
	void* Alloc(uint32_t bytes) override
	{
		const uint32_t rounded = (bytes + 15) & ~15u;
		if (rounded > store.size() * 16 - used)
			return nullptr;
		void* block = reinterpret_cast<std::byte*>(store.data()) + used;
		used += rounded;
		return block;
	}
	std::vector<Mth::Vector> store;
	uint32_t used = 0;
};

// What the brute-force scan walks: one flat record per object.
struct SFlatObject
{
	Mth::Vector centre; // sphere: radius in w
	Mth::Vector half;   // box: half size; sphere: unused
	void* object;
	bool box;
};

struct SStream
{
	uint32_t state = 2026;
	float Quarter(float low, float high)
	{
		state = state * 1664525u + 1013904223u;
		const uint32_t steps = static_cast<uint32_t>((high - low) * 4);
		return low + static_cast<float>((state >> 8) % (steps + 1)) * 0.25f;
	}
};

class CWorld
{
public:
	CWorld() : m_memory(1u << 20), m_queries({m_bvs, m_occlusion, m_memory, m_globals}, 0.0f)
	{
		m_bvs.Init(kInstances + 16, kBoxes + 16, 16);
		m_bvs.Build(Mth::Vector(0, 0, 0, 0), Mth::Vector(640, 0, 640, 0), Vyn::CBvs::kEngineLevels);
		SStream random;
		m_instances.resize(kInstances);
		for (CInstance& instance : m_instances)
		{
			instance.sphere.w = random.Quarter(0.5f, 4);
			instance.world.GetPos() =
			    Mth::Vector(random.Quarter(-620, 620), random.Quarter(-10, 10), random.Quarter(-620, 620), 1);
		}
		m_boxes.resize(kBoxes);
		for (CBox& box : m_boxes)
		{
			box.minimum = Mth::Vector(random.Quarter(-620, 600), random.Quarter(-10, 5), random.Quarter(-620, 600));
			box.maximum =
			    box.minimum + Mth::Vector(random.Quarter(0.5f, 20), random.Quarter(0.5f, 5), random.Quarter(0.5f, 20));
		}
		for (int i = 0; i < kQueries; ++i)
		{
			const float x = random.Quarter(-600, 540);
			const float z = random.Quarter(-600, 540);
			m_views.push_back(BoxView(Mth::Vector(x, -50, z), Mth::Vector(x + 60, 50, z + 60)));
		}
	}

	void InsertAll()
	{
		for (CInstance& instance : m_instances)
			instance.id = m_bvs.Insert(static_cast<Vyn::IBvsInstance*>(&instance), Vyn::kBvsRenderInstance, 0, 0xFFFF);
		for (CBox& box : m_boxes)
			box.id = m_bvs.Insert(&box, Vyn::kBvsSceneGeom, 0, 0xFFFF);
	}

	void RemoveAll()
	{
		for (CInstance& instance : m_instances)
			m_bvs.Remove(static_cast<Vyn::IBvsInstance*>(&instance), instance.id);
		for (CBox& box : m_boxes)
			m_bvs.Remove(&box, box.id);
	}

	// Moves every instance there and back: even ones by a quarter unit, odd ones by 50 units.
	void MoveInstances(float sign)
	{
		for (size_t i = 0; i < m_instances.size(); ++i)
		{
			CInstance& instance = m_instances[i];
			const float step = (i % 2 == 0 ? 0.25f : 50.0f) * sign;
			instance.world.GetPos().x += step;
			instance.id = m_bvs.Update(&instance, instance.id);
		}
	}

	void Flatten()
	{
		m_flat.clear();
		for (CInstance& instance : m_instances)
		{
			const Mth::Vector& at = instance.world.GetPos();
			m_flat.push_back({Mth::Vector(at.x, at.y, at.z, instance.sphere.w), Mth::Vector(),
			                  static_cast<Vyn::IBvsInstance*>(&instance), false});
		}
		for (CBox& box : m_boxes)
			m_flat.push_back({(box.minimum + box.maximum) * 0.5f, (box.maximum - box.minimum) * 0.5f, &box, true});
	}

	// One query through the BVS; answers the objects listed.
	size_t Query(int view)
	{
		m_memory.used = 0;
		Vyn::sBvsQuery* views[] = {&m_views[static_cast<size_t>(view)], nullptr};
		m_queries.RunFrameQueries(views, nullptr, ++m_frame);
		size_t found = 0;
		for (uint8_t type : {Vyn::kBvsRenderInstance, Vyn::kBvsSceneGeom})
			for (const Vyn::sBvsListEntry* entry = views[0]->lists[type].next; entry != nullptr; entry = entry->next)
				++found;
		return found;
	}

	// The same query as a scan over every object.
	size_t Scan(int view)
	{
		const Vyn::sBvsQuery& query = m_views[static_cast<size_t>(view)];
		m_scanned.clear();
		for (const SFlatObject& flat : m_flat)
		{
			bool inside = true;
			for (const Mth::Vector& p : query.viewPlanes)
			{
				const float extent = flat.box ? std::fabs(p.x * flat.half.x) + std::fabs(p.y * flat.half.y) +
				                                    std::fabs(p.z * flat.half.z)
				                              : flat.centre.w;
				if (Mth::DotProduct(p, flat.centre) - p.w < -extent)
				{
					inside = false;
					break;
				}
			}
			if (inside)
				m_scanned.push_back(flat.object);
		}
		return m_scanned.size();
	}

	std::vector<CInstance>& Instances() { return m_instances; }
	std::vector<SFlatObject>& Flat() { return m_flat; }

private:
	static Vyn::sBvsQuery BoxView(const Mth::Vector& low, const Mth::Vector& high)
	{
		const Mth::Vector corners[8] = {
		    {low.x, low.y, low.z, 1},    {high.x, low.y, low.z, 1},  {high.x, high.y, low.z, 1},
		    {low.x, high.y, low.z, 1},   {low.x, low.y, high.z, 1},  {high.x, low.y, high.z, 1},
		    {high.x, high.y, high.z, 1}, {low.x, high.y, high.z, 1},
		};
		Vyn::sBvsQuery query;
		Vyn::FillViewQuery(query, corners, Mth::Vector((low.x + high.x) / 2, 0, low.z - 1, 1), 0xFFFFu,
		                   Vyn::kBvsQueryMainView, Vyn::kBvsViewMain);
		return query;
	}

	Vyn::CBvs m_bvs;
	Vyn::CNullBvsOcclusion m_occlusion;
	CArena m_memory;
	CGlobals m_globals;
	Vyn::CBvsFrameQueries m_queries;
	std::vector<CInstance> m_instances;
	std::vector<CBox> m_boxes;
	std::vector<Vyn::sBvsQuery> m_views;
	std::vector<SFlatObject> m_flat;
	std::vector<void*> m_scanned;
	uint32_t m_frame = 0;
};

void BM_BvsBoxQueries(benchmark::State& state)
{
	CWorld world;
	world.InsertAll();
	world.Flatten();
	for (int view = 0; view < kQueries; ++view)
	{
		if (world.Query(view) != world.Scan(view))
		{
			state.SkipWithError("the BVS and the scan disagree");
			return;
		}
	}
	int ours = 0;
	int reference = 0;
	size_t sink = 0;
	Bench::CompareRuns(
	    state, [&] { sink += world.Query(ours++ % kQueries); }, [&] { sink += world.Scan(reference++ % kQueries); });
	benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_BvsBoxQueries)->Unit(benchmark::kMicrosecond);

void BM_BvsInsertRemove(benchmark::State& state)
{
	CWorld world;
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    world.InsertAll();
		    world.RemoveAll();
	    },
	    [&] { world.Flatten(); });
	state.SetItemsProcessed(state.iterations() * (kInstances + kBoxes));
}
BENCHMARK(BM_BvsInsertRemove)->Unit(benchmark::kMicrosecond);

void BM_BvsUpdate(benchmark::State& state)
{
	CWorld world;
	world.InsertAll();
	world.Flatten();
	float sign = 1.0f;
	Bench::CompareRuns(
	    state,
	    [&]
	    {
		    world.MoveInstances(sign);
		    sign = -sign;
	    },
	    [&]
	    {
		    std::vector<SFlatObject>& flat = world.Flat();
		    std::vector<CInstance>& instances = world.Instances();
		    for (size_t i = 0; i < instances.size(); ++i)
		    {
			    const Mth::Vector& at = instances[i].world.GetPos();
			    flat[i].centre = Mth::Vector(at.x, at.y, at.z, instances[i].sphere.w);
		    }
		    benchmark::ClobberMemory();
	    });
	state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_BvsUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
