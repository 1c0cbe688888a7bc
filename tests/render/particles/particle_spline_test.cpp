// The spline particle system: its counts over the emission window, the path's Bezier points and tangents against
// hand-computed values, the random stream's first value, the rate wave, and the mesh of a known two-knot system.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "render/particles/particle_spline.h"
#include "render/particles/particle_spline_manager.h"

namespace ParticleSplineTests
{

// Two knots: from (0, 0, 0) leaving towards (1, 0, 0), to (3, 1, 0) arriving from (2, 1, 0); one segment of 1 s.
Vyn::sSplineParticleParams TwoKnots()
{
	Vyn::sSplineParticleParams params;
	params.knotCount = 2;
	params.knots[0].point = {0, 0, 0, 1};
	params.knots[0].out = {1, 0, 0, 1};
	params.knots[1].in = {2, 1, 0, 1};
	params.knots[1].point = {3, 1, 0, 1};
	params.segments[0] = {1.0f, 1.0f};
	return params;
}

TEST(ParticleSpline, CountsFollowTheEmissionWindow)
{
	struct SCase
	{
		const char* what;
		float rate, duration, lifetime;
		std::vector<float> frames;
		uint32_t space;
		int32_t live, capacity;
		float sinceStop, window;
	};
	const SCase cases[] = {
	    {"stopped a second after its start, at 3 s",
	     10.0f,
	     1.0f,
	     4.0f,
	     {1.5f, 1.5f},
	     Vyn::kShapeBillboards,
	     11,
	     11,
	     2.0f,
	     3.0f},
	    {"run out at 5 s", 10.0f, 1.0f, 4.0f, {1.5f, 1.5f, 2.0f}, Vyn::kShapeBillboards, 0, 0, 4.0f, 4.0f},
	    {"endless, the phase wraps", 4.0f, 0.0f, 4.0f, {2.375f}, Vyn::kShapeBillboards, 10, 10, 0.125f, 2.375f},
	    {"crossed quads need two a particle", 4.0f, 0.0f, 4.0f, {2.375f}, Vyn::kShapeCrossed, 10, 20, 0.125f, 2.375f},
	    {"no rate, no particle", 0.0f, 0.0f, 4.0f, {0.5f, 0.5f}, Vyn::kShapeBillboards, 0, 0, 1.0f, 1.0f},
	    {"a rate from data beyond the cap",
	     1048576.0f,
	     0.0f,
	     4.0f,
	     {1.0f},
	     Vyn::kShapeBillboards,
	     Vyn::kMaxSplineLive,
	     Vyn::kMaxSplineLive,
	     0.0f,
	     1.0f},
	};
	for (const SCase& c : cases)
	{
		Vyn::sSplineParticleParams params = TwoKnots();
		params.emitRate = c.rate;
		params.emissionDuration = c.duration;
		params.lifetime = c.lifetime;
		params.space = c.space;
		Vyn::CNewParticle system;
		ASSERT_TRUE(system.Initialise(params, 0)) << c.what;
		for (float frame : c.frames)
			EXPECT_TRUE(system.Update(frame)) << c.what;
		EXPECT_EQ(system.live, c.live) << c.what;
		EXPECT_EQ(system.quadCapacity, c.capacity) << c.what;
		EXPECT_FLOAT_EQ(system.sinceStop, c.sinceStop) << c.what;
		EXPECT_FLOAT_EQ(system.window, c.window) << c.what;
	}

	// A dying system is destroyed at its next update once its window has run out; a suspended one keeps its counts.
	Vyn::sSplineParticleParams params = TwoKnots();
	params.emitRate = 10.0f;
	params.emissionDuration = 1.0f;
	Vyn::CNewParticle system;
	ASSERT_TRUE(system.Initialise(params, 0));
	system.Update(0.5f);
	system.params.suspended = true;
	const int32_t live = system.live;
	EXPECT_TRUE(system.Update(10.0f));
	EXPECT_EQ(system.live, live);
	system.params.suspended = false;
	system.Update(10.0f);
	EXPECT_FALSE(system.IsAlive());
	system.Destroy(true);
	EXPECT_FALSE(system.Update(0.1f)) << "the caller destroys it";

	Vyn::sSplineParticleParams oneKnot = TwoKnots();
	oneKnot.knotCount = 1;
	EXPECT_FALSE(Vyn::CNewParticle().Initialise(oneKnot, 0)) << "a path needs two knots";
	oneKnot.knotCount = Vyn::kMaxSplineKnots + 1;
	EXPECT_FALSE(Vyn::CNewParticle().Initialise(oneKnot, 0));
}

TEST(ParticleSpline, PathPointsAndTangents)
{
	const Vyn::sSplineParticleParams params = TwoKnots();
	struct SCase
	{
		float g;
		Mth::Vector point, tangent;
	};
	const SCase cases[] = {
	    {0.0f, {0, 0, 0, 0}, {3, 0, 0, 0}},
	    {0.25f, {0.75f, 0.15625f, 0, 0}, {3.0f, 1.125f, 0, 0}},
	    {0.5f, {1.5f, 0.5f, 0, 0}, {3.0f, 1.5f, 0, 0}},
	    {1.0f, {3, 1, 0, 0}, {3, 0, 0, 0}},
	};
	for (const SCase& c : cases)
	{
		const Mth::Vector p = Vyn::SplinePathPoint(params.knots[0], params.knots[1], c.g);
		const Mth::Vector t = Vyn::SplinePathTangent(params.knots[0], params.knots[1], c.g);
		EXPECT_FLOAT_EQ(p.x, c.point.x) << c.g;
		EXPECT_FLOAT_EQ(p.y, c.point.y) << c.g;
		EXPECT_FLOAT_EQ(t.x, c.tangent.x) << c.g;
		EXPECT_FLOAT_EQ(t.y, c.tangent.y) << c.g;
	}
}

TEST(ParticleSpline, RandomStreamAndRateWave)
{
	Vyn::CSplineRandom random(0);
	EXPECT_EQ(random.State0(), 0x0AA2FB3Fu);
	EXPECT_NEAR(random.Unit(), 0.9814f, 1e-4f);

	struct SCase
	{
		uint32_t wave;
		float t, r;
		bool shown;
	};
	const SCase cases[] = {
	    {Vyn::kWaveTriangle, 0.25f, 0.4f, true}, {Vyn::kWaveTriangle, 0.25f, 0.6f, false},
	    {Vyn::kWaveTriangle, 0.75f, 0.4f, true}, {Vyn::kWaveSquare, 0.25f, 0.0f, false},
	    {Vyn::kWaveSquare, 0.75f, 0.99f, true},  {Vyn::kWaveRampUp, 0.25f, 0.3f, false},
	    {Vyn::kWaveRampDown, 0.25f, 0.7f, true}, {Vyn::kWaveSine, 0.25f, 0.99f, true},
	    {Vyn::kWaveRampUp, -0.25f, 0.7f, true},  {Crc::NameChecksum("Constant"), 0.25f, 0.99f, true},
	};
	Vyn::CNewParticle system;
	system.params.wavePeriod = 1.0f;
	for (const SCase& c : cases)
	{
		system.params.waveType = c.wave;
		EXPECT_EQ(system.WaveAllows(c.t, c.r), c.shown) << std::hex << c.wave << " " << c.t << " " << c.r;
	}
}

struct SVertex
{
	float x, y, z, w;
	uint32_t colour;
	float u, v;
};

// Rate 2 over one segment, 1.25 s in: particles at ages 0.25 and 0.75 (g 0.25 and 0.75), no emitter volume, width 2
// and height 4 on the fixed basis of direction z.
TEST(ParticleSpline, MeshOfAKnownSystem)
{
	Vyn::sSplineParticleParams params = TwoKnots();
	params.emitRate = 2.0f;
	params.knots[0].width = 2.0f;
	params.knots[0].height = 4.0f;
	const float from[4] = {100, 0, 0, 200};
	const float to[4] = {200, 40, 0, 200};
	std::memcpy(params.knots[0].colour, from, sizeof from);
	std::memcpy(params.knots[1].colour, to, sizeof to);
	Vyn::CNewParticle system;
	ASSERT_TRUE(system.Initialise(params, 1234));
	system.Update(1.25f);
	ASSERT_EQ(system.live, 3);
	std::vector<SVertex> vertices(6 * 3);
	system.UpdateMesh(reinterpret_cast<uint8_t*>(vertices.data()), Mth::Matrix());
	EXPECT_EQ(system.particlesDrawn, 2) << "the third would be as old as the window";
	ASSERT_EQ(system.quadsWritten, 2);
	struct SCorner
	{
		int vertex;
		float x, y, u, v;
		uint32_t colour;
	};
	const SCorner corners[] = {
	    {0, 1.75f, 2.15625f, 1, 0, 0xC87D0A00u},   // m + W + H of the youngest
	    {5, -0.25f, -1.84375f, 0, 1, 0xC87D0A00u}, // m - W - H
	    {6, 3.25f, 2.84375f, 1, 0, 0xC8AF1E00u},   // the next one, further along
	    {11, 1.25f, -1.15625f, 0, 1, 0xC8AF1E00u},
	};
	for (const SCorner& c : corners)
	{
		const SVertex& v = vertices[c.vertex];
		EXPECT_FLOAT_EQ(v.x, c.x) << c.vertex;
		EXPECT_FLOAT_EQ(v.y, c.y) << c.vertex;
		EXPECT_FLOAT_EQ(v.z, 0.0f) << c.vertex;
		EXPECT_FLOAT_EQ(v.w, 2.0f) << c.vertex << ": the full width";
		EXPECT_FLOAT_EQ(v.u, c.u) << c.vertex;
		EXPECT_FLOAT_EQ(v.v, c.v) << c.vertex;
		EXPECT_EQ(v.colour, c.colour) << c.vertex;
	}

	// An output with room for one quad writes one; the other particle still counts as drawn.
	system.quadCapacity = 1;
	std::vector<SVertex> small(6 * 3);
	system.UpdateMesh(reinterpret_cast<uint8_t*>(small.data()), Mth::Matrix());
	EXPECT_EQ(system.quadsWritten, 1);
	EXPECT_EQ(system.particlesDrawn, 2);
	EXPECT_EQ(small[6].colour, 0u) << "nothing past the room";
}

// The manager: a refused path makes nothing; Destroy removes exactly the system given (two share an id), the group
// its group's; a holder's pointer is cleared as its system goes; the colour reaches every system and later ones;
// systems made one after the other draw different particle streams.
TEST(ParticleSplineManager, MakesAndDestroysItsSystems)
{
	Vyn::CNewParticleManager manager;
	Vyn::sSplineParticleParams oneKnot = TwoKnots();
	oneKnot.knotCount = 1;
	EXPECT_EQ(manager.CreateSystem(oneKnot), nullptr);
	EXPECT_TRUE(manager.Systems().empty());

	Vyn::sSplineParticleParams params = TwoKnots();
	params.id = 7;
	Vyn::CNewParticle* first = manager.CreateSystem(params);
	Vyn::CNewParticle* second = manager.CreateSystem(params);
	params.group = 3;
	Vyn::CNewParticle* grouped = manager.CreateSystem(params);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	ASSERT_NE(grouped, nullptr);
	EXPECT_NE(first->creationMs, second->creationMs) << "each system seeds its own particles";
	Vyn::CNewParticle* held = second;
	second->SetHolder(&held);

	manager.Destroy(first);
	EXPECT_EQ(manager.Systems(), (std::vector<Vyn::CNewParticle*>{second, grouped}));
	manager.Destroy(first); // no longer held: nothing happens
	EXPECT_EQ(manager.Systems().size(), 2u);

	const Mth::Vector dim{0.5f, 0.5f, 0.5f, 1.0f};
	manager.SetColour(dim);
	EXPECT_FLOAT_EQ(second->params.colourMultiplier.x, 0.5f);
	Vyn::CNewParticle* later = manager.CreateSystem(TwoKnots());
	ASSERT_NE(later, nullptr);
	EXPECT_FLOAT_EQ(later->params.colourMultiplier.y, 0.5f);

	manager.DestroyByGroup(3);
	EXPECT_EQ(manager.Systems(), (std::vector<Vyn::CNewParticle*>{second, later}));
	manager.DestroyAll();
	EXPECT_TRUE(manager.Systems().empty());
	EXPECT_EQ(held, nullptr) << "the holder does not keep a deleted system";
}

// A dying system with an emission duration runs out and its Update answers false; an endless one lives on.
TEST(ParticleSplineManager, DyingSystemsRunOut)
{
	Vyn::CNewParticleManager manager;
	Vyn::sSplineParticleParams params = TwoKnots();
	params.emitRate = 10.0f;
	params.emissionDuration = 1.0f;
	params.lifetime = 4.0f;
	Vyn::CNewParticle* timed = manager.CreateSystem(params);
	params.emissionDuration = 0.0f;
	Vyn::CNewParticle* endless = manager.CreateSystem(params);
	ASSERT_NE(timed, nullptr);
	ASSERT_NE(endless, nullptr);
	EXPECT_TRUE(timed->Update(3.0f));
	EXPECT_TRUE(endless->Update(3.0f));
	timed->Destroy(true);
	endless->Destroy(true);
	EXPECT_GT(timed->live, 0) << "particles are still in flight";
	EXPECT_TRUE(timed->Update(2.0f));
	EXPECT_EQ(timed->live, 0);
	EXPECT_FALSE(timed->Update(0.1f)) << "run out: its owner hands it back";
	EXPECT_TRUE(endless->Update(10.0f));
	EXPECT_GT(endless->live, 0);
}

} // namespace ParticleSplineTests
