// `Vyn::CNewParticle`, the spline particle system, and its mesh job's generator.
//
// A spline system keeps no particles. Particles are born at a fixed rate (R per second) along a path of knots: each
// knot holds an in-handle, an on-curve point and an out-handle, an emitter volume (a sphere radius, or a box) and the
// particles' colour and size there. Each frame Update advances the system's clock and derives the live count from the
// emission window; the mesh job (UpdateMesh) then regenerates every live particle from the time and a per-particle
// seed: its place on the cubic Bezier segment through two knots (P = (1-g)^3 PT_k + 3g(1-g)^2 OUT_k + 3g^2(1-g) IN_k+1
// + g^3 PT_k+1), a random offset inside the knot's emitter volume, the colour and size interpolated along the
// segment, its orientation (a fixed basis, the camera's, or aligned to the path; spun when the spin speeds ask) and
// one or two quads (crossed or V shapes) of vertices. The same system, clock and seed give the same particles each
// frame, so a particle keeps its offset, colour blend and spin while it slides along the path with age.
//
// Counts (Update): elapsed grows by the frame; window = min(lifetime, elapsed); while emitting the phase grows and
// wraps at 1 / R, once a positive emission duration has passed the time since the stop is elapsed - duration;
// remaining = window - (time since stop, or the phase); live = int(R x remaining + 1) when remaining > 0, else 0.
// The quad capacity is the live count (twice it for the crossed and V shapes). A suspended system does not change.
// The live count never passes kMaxSplineLive, whatever rate and lifetime the data asks for.
//
// The particles' random stream (SplineRandom): three words s0, s1, s2 seeded from the system's creation time plus the
// particle's serial; unit values ((s0 & 0xffff) >> 2) / 2^14 in [0, 1), signed values in [-1, 1).
//
// The path needs at least two knots; more than kMaxSplineKnots are refused by Initialise. The vertex output is the
// caller's: UpdateMesh writes at most the quad capacity's quads and counts the particles beyond as drawn, unwritten.
// Main thread (the job runs at once).
#pragma once

#include <cstdint>

#include "core/math.h"
#include "render/particles/particle_flexible.h"
#include "render/particles/particle_mesh.h"

namespace Vyn
{

inline constexpr int32_t kMaxSplineKnots = 20;
inline constexpr int32_t kMaxSplineSegments = kMaxSplineKnots - 1;
// The most particles a spline system shows at once: a rate or lifetime from data that asks for more is capped.
inline constexpr int32_t kMaxSplineLive = 4096;

// The emitter volume "SPHERE" (any other shape is a box) and the mesh job's box checksum.
inline constexpr uint32_t kSplineShapeSphere = Crc::NameChecksum("SPHERE");
inline constexpr uint32_t kSplineEmitBox = 0xf756b7c5u;
// Rate-wave types (with the triangle and square waves of particle_flexible.h).
inline constexpr uint32_t kWaveSine = 0x483c6c55u;
inline constexpr uint32_t kWaveRampUp = 0xa742b412u;
inline constexpr uint32_t kWaveRampDown = 0xcee9fcb6u;
// UV modes.
inline constexpr uint32_t kUvLowerCells = 0x7b0a8bfdu;
inline constexpr uint32_t kUvFullAndLeftHalf = 0xe045641eu;

// A knot: in-handle, on-curve point, out-handle; box size; colour A and colour B minus A (0..255); sphere radius,
// width, height and depth, each with its growth over the segment that starts here.
struct sSplineKnot
{
	Mth::Vector in;
	Mth::Vector point;
	Mth::Vector out;
	Mth::Vector box;
	float colour[4] = {255.0f, 255.0f, 255.0f, 255.0f};
	float colourDelta[4] = {};
	float radius = 0.0f;
	float radiusGrowth = 0.0f;
	float width = 1.0f;
	float widthGrowth = 0.0f;
	float height = 1.0f;
	float heightGrowth = 0.0f;
	float depth = 1.0f;
	float depthGrowth = 0.0f;
	float spare = 0.0f;
};

struct sSplineSegment
{
	float duration = 1.0f;
	float endTime = 1.0f;
};

struct sSplineParticleParams
{
	uint32_t id = 0;
	uint32_t space = kShapeBillboards; // the mesh shape: billboards (one quad), crossed or V (two quads)
	uint32_t group = 0;
	Mth::Vector position;
	Mth::Matrix matrix; // places the knots in the world
	bool alignToPath = false;
	bool cameraFacing = false;
	bool randomAxis = false;
	float emitRate = 300.0f;
	float emissionDuration = 0.0f; // 0: endless
	float lifetime = 4.0f;
	// The time seed ("timeseed", SetTimeParam), a value under key 0x6afa7464 and the system's
	// option flag: kept with the parameters and copied with them; the generator below takes no input from them.
	float timeSeed = 0.0f;
	float meshValue = 0.0f;
	bool option = false;
	float stretch = 0.0f;
	float wavePeriod = 1.0f;
	uint32_t waveType = Crc::NameChecksum("Constant");
	uint32_t shape = kSplineShapeSphere;
	Mth::Vector colourMultiplier{1.0f, 1.0f, 1.0f, 1.0f};
	float startSpinMin = 0.0f, startSpinMax = 0.0f, endSpinMin = 0.0f, endSpinMax = 0.0f;
	Mth::Vector direction{0.0f, 0.0f, 1.0f, 0.0f};
	bool suspended = false;
	bool hidden = false;
	bool dying = false;
	uint32_t material = 0;
	sParticleMaterialDesc materialDesc = sParticleMaterialDesc::Defaults();
	int32_t knotCount = 0;
	sSplineKnot knots[kMaxSplineKnots];
	sSplineSegment segments[kMaxSplineSegments];
};

// The particles' random stream.
class CSplineRandom
{
public:
	explicit CSplineRandom(uint32_t seed) { Seed(seed); }
	void Seed(uint32_t n);
	void Next();
	float Unit() const { return static_cast<float>((m_s0 & 0xffffu) >> 2) * (1.0f / 16384.0f); }
	float Signed() const { return (static_cast<float>((m_s0 & 0xffffu) >> 1) - 16384.0f) * (1.0f / 16384.0f); }
	uint32_t Raw() const { return (m_s0 & 0xffffu) >> 2; }
	uint32_t State0() const { return m_s0; }

private:
	uint32_t m_s0 = 0, m_s1 = 0, m_s2 = 0;
};

// The cubic Bezier point and tangent of the segment from knot k to knot k + 1 at g (0..1), in the knots' own space.
Mth::Vector SplinePathPoint(const sSplineKnot& from, const sSplineKnot& to, float g);
Mth::Vector SplinePathTangent(const sSplineKnot& from, const sSplineKnot& to, float g);

class CNewParticle
{
public:
	CNewParticle() = default;
	CNewParticle(const CNewParticle&) = delete;
	CNewParticle& operator=(const CNewParticle&) = delete;
	// Clears the holder's pointer (SetHolder), so an owner never keeps a deleted system.
	~CNewParticle()
	{
		if (m_holder != nullptr)
			*m_holder = nullptr;
	}
	void SetHolder(CNewParticle** holder) { m_holder = holder; }

	// Takes the parameters; false (the system cannot be made) with fewer than two or more than kMaxSplineKnots knots.
	bool Initialise(const sSplineParticleParams& params, uint32_t creationMs);
	// One frame of `seconds`. False when a dying system has run out: the caller destroys it.
	bool Update(float seconds);
	void Destroy(bool deferred);
	bool IsAlive() const;
	void ComputeBounds();

	// The wave's phase at t (0..1) and whether a particle with random value r shows there.
	float WavePhase(float t) const;
	bool WaveAllows(float t, float r) const;

	// Builds the mesh into `vertices` (room for the quad capacity's quads of 6 vertices, lit or unlit by `lit`);
	// `view`'s columns 0-2 are the camera's right, up and forward axes. Nothing without vertices.
	void UpdateMesh(uint8_t* vertices, const Mth::Matrix& view);

	void SetEmitRate(float rate) { params.emitRate = rate; }
	void SetLifetime(float seconds) { params.lifetime = seconds; }
	void SetTimeParam(float seconds) { params.timeSeed = seconds; }
	void SetOption(bool on) { params.option = on; }
	void SetColour(const uint8_t rgba[4]);
	void SetMatrix(const Mth::Matrix& matrix) { params.matrix = matrix; }
	void SetPosition(const Mth::Vector& position) { params.position = position; }

	sSplineParticleParams params;
	Mth::Vector boxMin{1e7f, 1e7f, 1e7f, 1.0f};
	Mth::Vector boxMax{-1e7f, -1e7f, -1e7f, 1.0f};
	Mth::Vector sphere; // local centre and radius
	int32_t quadsWritten = 0;
	int32_t particlesDrawn = 0;
	int32_t live = 0;
	int32_t quadCapacity = 0;
	bool lit = false;
	float elapsed = 0.0f;
	float sinceStop = 0.0f; // the time since emission stopped, or the emission phase while emitting
	float window = 0.0f;
	float remaining = 0.0f;
	float phase = 0.0f;
	uint32_t creationMs = 0;

private:
	CNewParticle** m_holder = nullptr;
};

// One system's share of the spline mesh job: the system, where its vertices go and the view its quads face.
struct SSplineMeshWork
{
	CNewParticle* system = nullptr;
	uint8_t* vertices = nullptr;
	const Mth::Matrix* view = nullptr;
};

// The job "SplineParticleUpdateMesh": UpdateMesh for each entry of the array, in array order.
extern const jqJobDescriptor kSplineParticleUpdateMesh;
// Submits one such job over `count` entries (the queue runs it before returning).
void SubmitSplineMeshJob(SSplineMeshWork* work, uint32_t count);

} // namespace Vyn
