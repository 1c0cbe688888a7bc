// Shattering: the two subdivision steps (counts, areas and cut points; degenerate and non-finite triangles written
// whole; the output and the stack never written past; the impact budget), the unit-square test, the settings a
// Shatter call's structure gives, and the pieces' life: falling, bouncing at the floor, fading and going.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "prim_rig.h"
#include "render/platform/shatter.h"

namespace ShatterTests
{

using namespace Crc::literals;

// Vertices of 24 bytes: position, 4 colour bytes at 12, texture coordinates at 16.
constexpr uint32_t kStride = 24;
constexpr VynXenon::SShatterLayout kLayout{16, 12};

struct SVertex
{
	float x, y, z;
	uint8_t colour[4];
	float u, v;
};
static_assert(sizeof(SVertex) == kStride);

SVertex Vertex(float x, float y, uint8_t grey = 0, float u = 0.0f)
{
	return {x, y, 0.0f, {grey, grey, grey, 255}, u, 0.0f};
}

struct SRun
{
	std::vector<SVertex> out;
	int64_t remaining = 0;
};

// Pushes one triangle and runs the halving step until the stack is empty.
SRun Halve(const SVertex (&corners)[3], float threshold, size_t room = 64 * 1024)
{
	VynXenon::CVertexStack stack;
	stack.Init();
	EXPECT_TRUE(stack.SetStride(kStride));
	for (const SVertex& corner : corners)
		stack.Push(reinterpret_cast<const uint8_t*>(&corner));
	std::vector<uint8_t> area(room);
	VynXenon::SShatterOutput out{.area = area, .cursor = 0, .remaining = static_cast<int64_t>(room)};
	while (VynXenon::SubdivideHalves(stack, out, kLayout, threshold))
		;
	SRun run;
	run.out.resize(out.cursor / kStride);
	std::memcpy(run.out.data(), area.data(), out.cursor);
	run.remaining = out.remaining;
	return run;
}

float Area(const SVertex& a, const SVertex& b, const SVertex& c)
{
	return 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

TEST(Shatter, HalvingCutsUntilEveryPieceIsSmallEnoughAndKeepsTheArea)
{
	// c = |(p1 - p0) x (p2 - p0)|^2: 16 for the right triangle with legs 2 and 2.
	const SVertex corners[3] = {Vertex(0, 0), Vertex(2, 0), Vertex(0, 2)};
	struct SCase
	{
		const char* title;
		float threshold;
		size_t pieces;
	};
	const SCase cases[] = {
	    {"at the threshold it stays whole", 16.0f, 1},
	    {"ten times the threshold: four", 1.6f, 4},
	    {"seventeen times: sixteen", 16.0f / 17.0f, 16},
	};
	for (const SCase& c : cases)
	{
		const SRun run = Halve(corners, c.threshold);
		ASSERT_EQ(run.out.size(), 3 * c.pieces) << c.title;
		float area = 0.0f;
		for (size_t i = 0; i < run.out.size(); i += 3)
			area += Area(run.out[i], run.out[i + 1], run.out[i + 2]);
		EXPECT_NEAR(area, 2.0f, 1e-5f) << c.title;
	}
	// The four halves: (c0, m01, m20), (m01, c1, m12), (m01, m12, m20), (m20, m12, c2), worked last first.
	const SRun four = Halve(corners, 1.6f);
	const float expected[12][2] = {{0, 1}, {1, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 1},
	                               {1, 0}, {2, 0}, {1, 1}, {0, 0}, {1, 0}, {0, 1}};
	for (int i = 0; i < 12; ++i)
	{
		EXPECT_FLOAT_EQ(four.out[i].x, expected[i][0]) << i;
		EXPECT_FLOAT_EQ(four.out[i].y, expected[i][1]) << i;
	}
}

TEST(Shatter, HalvingInterpolatesColoursInIntegersAndTextureCoordinates)
{
	const SVertex corners[3] = {Vertex(0, 0, 10, 0.0f), Vertex(2, 0, 25, 1.0f), Vertex(0, 2, 10, 0.0f)};
	const SRun run = Halve(corners, 1.6f);
	// The first piece written is (m20, m12, c2); m12 lies between corner 1 (25) and corner 2 (10).
	EXPECT_EQ(run.out[1].colour[0], 25 + (10 - 25) / 2);
	EXPECT_FLOAT_EQ(run.out[1].u, 0.5f);
}

TEST(Shatter, DegenerateAndBrokenTrianglesAreWrittenWholeAndNothingIsWrittenPastTheOutput)
{
	const float nan = std::nanf("");
	const SVertex degenerate[3] = {Vertex(0, 0), Vertex(1, 1), Vertex(2, 2)};
	const SVertex broken[3] = {Vertex(0, 0), Vertex(nan, 0), Vertex(0, 2)};
	EXPECT_EQ(Halve(degenerate, 0.0f).out.size(), 3u);
	EXPECT_EQ(Halve(broken, 0.0f).out.size(), 3u);

	// Room for one piece of four: the others are counted off but not written.
	const SVertex corners[3] = {Vertex(0, 0), Vertex(2, 0), Vertex(0, 2)};
	const SRun cramped = Halve(corners, 1.6f, 3 * kStride);
	EXPECT_EQ(cramped.out.size(), 3u);
	EXPECT_EQ(cramped.remaining, -3 * 3 * int64_t{kStride});
}

TEST(Shatter, AFullStackWritesTheTriangleWholeInsteadOfCuttingIt)
{
	VynXenon::CVertexStack stack;
	stack.Init();
	ASSERT_TRUE(stack.SetStride(VynXenon::CVertexStack::kMaxStride));
	EXPECT_FALSE(stack.SetStride(VynXenon::CVertexStack::kMaxStride + 1));
	uint8_t vertex[VynXenon::CVertexStack::kMaxStride] = {};
	while (stack.Push(vertex))
		;
	EXPECT_EQ(stack.GetTop(), VynXenon::CVertexStack::kBytes);
	// The top triangle is big, but its parts would not fit.
	const float big[3][3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
	for (int k = 0; k < 3; ++k)
	{
		uint8_t* slot = stack.At(stack.GetTop() / VynXenon::CVertexStack::kMaxStride - 3 + k);
		std::memcpy(slot, big[k], sizeof big[k]);
	}
	std::vector<uint8_t> area(3 * VynXenon::CVertexStack::kMaxStride);
	VynXenon::SShatterOutput out{.area = area, .cursor = 0, .remaining = static_cast<int64_t>(area.size())};
	EXPECT_TRUE(VynXenon::SubdivideHalves(stack, out, {}, 1.0f));
	EXPECT_EQ(out.cursor, area.size());
	EXPECT_EQ(stack.GetTop(), VynXenon::CVertexStack::kBytes - 3 * VynXenon::CVertexStack::kMaxStride);
}

TEST(Shatter, RandomCutsRefineNearTheImpactOnlyWhileTheBudgetLasts)
{
	// c = 10,000 for legs of 10: at most the threshold, so only the impact point cuts it.
	const SVertex corners[3] = {Vertex(0, 0), Vertex(10, 0), Vertex(0, 10)};
	struct SCase
	{
		const char* title;
		float pointX;
		float radiusSquared;
		int32_t budget;
		size_t pieces;
		float radiusAfter;
	};
	const SCase cases[] = {
	    {"far from the point: whole", 100.0f, 4.0f, 512, 1, 4.0f},
	    // One cut gives four parts of c ~ 625 (< 1000), so they are written whole.
	    {"near it: cut once", 0.0f, 4.0f, 512, 4, 4.0f},
	    {"a budget of four ends the refining", 0.0f, 4.0f, 4, 4, -1.0f},
	};
	for (const SCase& c : cases)
	{
		VynXenon::CVertexStack stack;
		stack.Init();
		stack.SetStride(kStride);
		for (const SVertex& corner : corners)
			stack.Push(reinterpret_cast<const uint8_t*>(&corner));
		std::vector<uint8_t> area(64 * kStride);
		VynXenon::SShatterOutput out{.area = area, .cursor = 0, .remaining = static_cast<int64_t>(area.size())};
		VynXenon::SShatterImpact impact{
		    .point = {c.pointX, 0, 0, 1}, .radiusSquared = c.radiusSquared, .budget = c.budget};
		while (VynXenon::SubdivideRandom(stack, 20000.0f, out, kLayout, impact, [] { return 16383; }))
			;
		EXPECT_EQ(out.cursor / (3 * kStride), c.pieces) << c.title;
		EXPECT_FLOAT_EQ(impact.radiusSquared, c.radiusAfter) << c.title;
	}
}

TEST(Shatter, TrianglesTouchTheUnitSquareByTheirBounds)
{
	struct SCase
	{
		float x[3];
		float y[3];
		bool touches;
	};
	const SCase cases[] = {
	    {{1, 2, 1.5f}, {0, 0, 0.5f}, true},        // x range exactly [1, 2]
	    {{-2, -1, -1.5f}, {0, 0, 0.5f}, false},    // x range [-2, -1]
	    {{-3, 3, 0}, {-3, -3, 3}, true},           // covers the square
	    {{0, 0.5f, 0.2f}, {1.5f, 2, 1.7f}, false}, // above it
	};
	for (const SCase& c : cases)
	{
		const float p0[2] = {c.x[0], c.y[0]};
		const float p1[2] = {c.x[1], c.y[1]};
		const float p2[2] = {c.x[2], c.y[2]};
		EXPECT_EQ(VynXenon::TriangleTouchesUnitSquare(p0, p1, p2), c.touches) << c.x[0] << "," << c.y[0];
	}
}

TEST(Shatter, SettingsTakeTheirDefaultsForAbsentOrZeroKeys)
{
	Vyn::SShatterParams params;
	EXPECT_FLOAT_EQ(params.radiusSquared, 9.144f);
	Script::CStruct call;
	call.AddFloat("life"_crc, 0.0f);
	call.AddFloat("area"_crc, 3.0f);
	call.AddFloat(0xf01bfa01u, -2.0f); // bounce
	call.AddFloat("bounce_friction"_crc, -1.0f);
	Vyn::SetShatterParams(params, call);
	EXPECT_FLOAT_EQ(params.life, 4.0f);
	EXPECT_FLOAT_EQ(params.areaSquared, 9.0f);
	EXPECT_FLOAT_EQ(params.bounce, 0.0f);
	EXPECT_FLOAT_EQ(params.friction, 0.85f);
	EXPECT_FLOAT_EQ(params.radiusSquared, 0.0f) << "an absent radius is 0, not the first value";
	EXPECT_FLOAT_EQ(params.spread, 1.0f);
	EXPECT_FLOAT_EQ(params.floorHeight, -254.0f);
	EXPECT_FLOAT_EQ(params.gravity.y, -3.81f);
	EXPECT_EQ(params.blendName, "blend"_crc);

	Script::CStruct empty;
	Vyn::SetShatterParams(params, empty);
	EXPECT_FLOAT_EQ(params.areaSquared, 54.04014f);
}

TEST(Shatter, PiecesFallBounceAtTheFloorFadeAndGo)
{
	PrimRig::Rig rig;
	Vyn::CPrimRegistry registry;
	Vyn::CShatterInstances instances(rig.services, registry);
	instances.Params().gravity = {0.0f, -10.0f, 0.0f, 1.0f};
	instances.Params().floorHeight = 0.0f;
	instances.Params().bounce = 1.0f;
	Vyn::sShatterInstanceDetails& instance = instances.Create(1);
	instance.positions[0] = {0.0f, -1.0f, 0.0f, 1.0f}; // below the floor
	instance.velocities[0] = {6.0f, -1.0f, 0.0f, 0.0f};
	instance.spins[0].SetAxisRotation({0.0f, 1.0f, 0.0f, 0.0f}, 0.1f);

	const float dt = 1.0f / 60.0f;
	instances.Update(dt, 60.0f);
	// Pushed up by its depth, the sideways speed times 60 x 0.85 x dt, and it stops turning.
	EXPECT_FLOAT_EQ(instance.velocities[0].y, 0.0f);
	EXPECT_FLOAT_EQ(instance.velocities[0].x, 6.0f * 0.85f);
	EXPECT_TRUE(instance.spins[0] == Mth::Matrix().Ident());
	EXPECT_EQ(instance.prim->GetColour(0) >> 24, 255u);

	// The default life of 4 s: fading from 3.6 s, gone at 4 s.
	int frames = 1;
	while (instance.remainingLife > 0.4f + 0.5f * dt)
	{
		instances.Update(dt, 60.0f);
		++frames;
	}
	EXPECT_GE(instance.prim->GetColour(0) >> 24, 254u);
	instances.Update(0.2f, 60.0f);
	EXPECT_NEAR(static_cast<double>(instance.prim->GetColour(0) >> 24), 255.0 * 0.5, 2.0);
	instances.Update(0.25f, 60.0f);
	EXPECT_EQ(instances.Count(), 0u);
	EXPECT_EQ(frames, 216);
	EXPECT_EQ(registry.GetPending(), nullptr) << "a deleted instance's prim left the registry";
}

} // namespace ShatterTests
