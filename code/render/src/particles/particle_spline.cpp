// The spline particle system: its clock and counts, bounds, rate wave and the mesh generator.
#include "render/particles/particle_spline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Vyn
{

namespace ParticleSplineDetail
{

struct SUvRect
{
	float uMin, vMin, uMax, vMax;
};

constexpr SUvRect kFull{0.0f, 0.0f, 1.0f, 1.0f};
constexpr SUvRect kLeftHalf{0.0f, 0.0f, 0.5f, 1.0f};
constexpr SUvRect kLowerCells[2] = {{0.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}};
// Cells run row by row: bit 0 of the index picks the column and bit 1 the row, so index 2 is the
// rectangle from (0, 0.5) to (0.5, 1). UpdateMesh masks its index with 3 to stay inside the table.
constexpr SUvRect kAtlas[4] = {
    {0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}};

// A knot's curve points placed by the system's matrix (rows x, y, z, translation).
Mth::Vector Place(const Mth::Matrix& m, const Mth::Vector& p)
{
	// The translation row is added in full whatever p.w holds; w itself passes through unchanged.
	return {m[0].x * p.x + m[1].x * p.y + m[2].x * p.z + m[3].x, m[0].y * p.x + m[1].y * p.y + m[2].y * p.z + m[3].y,
	        m[0].z * p.x + m[1].z * p.y + m[2].z * p.z + m[3].z, p.w};
}

// The integer part of a value as 32 bits (two's complement for negative values); values beyond 32 bits and NaN give
// 0, so data can never ask for a conversion the language leaves undefined.
uint32_t Whole(float value)
{
	// The range test is negated because comparisons with NaN are false, so NaN also takes the
	// early return.
	if (!(value > -2147483648.0f && value < 4294967296.0f))
		return 0;
	// Negative values go through int32_t first, as converting a negative float straight to
	// unsigned is undefined: -1.5 becomes -1, then 0xFFFFFFFF.
	return value < 0.0f ? static_cast<uint32_t>(static_cast<int32_t>(value)) : static_cast<uint32_t>(value);
}

Mth::Vector Unit3(const Mth::Vector& v)
{
	const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	// A zero vector comes back as it is, which avoids a division by zero.
	return length > 0.0f ? Mth::Vector(v.x / length, v.y / length, v.z / length, v.w) : v;
}

// Writes the vertices of one quad: six corners with their texture coordinates, and for lit layouts the block.
struct SQuadWriter
{
	uint8_t* out;
	bool lit;
	uint32_t colour;
	// Must be set before Corner runs with lit true. UpdateMesh points it at a local array and
	// refills that array before each quad.
	const Mth::Vector* block = nullptr; // three vectors for lit layouts

	void Corner(const Mth::Vector& p, float w, float u, float v)
	{
		const float position[4] = {p.x, p.y, p.z, w};
		// Position and w take bytes 0 to 15, the colour 16 to 19, the texture coordinates 20 to
		// 27. The copies go through memcpy, so out needs no particular alignment.
		std::memcpy(out, position, 16);
		std::memcpy(out + 16, &colour, 4);
		const float uv[2] = {u, v};
		std::memcpy(out + 20, uv, 8);
		out += kParticleVertexBytes;
		if (lit)
		{
			// The same three vectors are repeated in each corner of the quad, straight after the
			// unlit part of the vertex.
			for (int k = 0; k < 3; ++k)
			{
				const float values[4] = {block[k].x, block[k].y, block[k].z, block[k].w};
				std::memcpy(out + 16 * k, values, 16);
			}
			out += kParticleLitVertexBytes - kParticleVertexBytes;
		}
	}
	// Six corners: a, b, c, c, b, d with their rectangle's (uMax, vMin), (uMin, vMin), (uMax, vMax), (uMin, vMax).
	void Quad(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c, const Mth::Vector& d, float w,
	          const SUvRect& r)
	{
		// The triangles a, b, c and c, b, d share the edge between b and c.
		Corner(a, w, r.uMax, r.vMin);
		Corner(b, w, r.uMin, r.vMin);
		Corner(c, w, r.uMax, r.vMax);
		Corner(c, w, r.uMax, r.vMax);
		Corner(b, w, r.uMin, r.vMin);
		Corner(d, w, r.uMin, r.vMax);
	}
};

// The lighting block of a two-quad shape's quad: (d, n = (side) normalised, d x n).
void TwoQuadBlock(const Mth::Vector& d, const Mth::Vector& side, Mth::Vector block[3])
{
	block[0] = d;
	block[1] = Unit3(side);
	block[2] = Mth::CrossProduct(block[0], block[1]);
}

} // namespace ParticleSplineDetail

// The whole state follows from n, with wrapping unsigned arithmetic, so the same n gives the same
// draws again. UpdateMesh relies on this to rebuild a particle each frame without storing it.
void CSplineRandom::Seed(uint32_t n)
{
	m_s0 = n * 0x12B9B0A1u + 0x0AA2FB3Fu;
	m_s1 = (m_s0 ^ 0x12B9B0A1u) + (m_s0 >> 4);
	m_s2 = (m_s0 >> 3) - 0x056D14D1u;
}

void CSplineRandom::Next()
{
	// The order matters: the next two lines use the new m_s0, while this one uses the old m_s1 and
	// m_s2.
	m_s0 = m_s0 * m_s1 + m_s2;
	m_s1 = (m_s0 ^ m_s1) + (m_s0 >> 4);
	m_s2 = m_s2 + (m_s0 >> 3) - 0x10101010u;
}

// Cubic Bezier between two knots, leaving through from.out and arriving through to.in. The weights
// sum to 1: g = 0 gives from.point, g = 1 gives to.point, and g = 0.5 weighs the four points
// 0.125, 0.375, 0.375, 0.125.
Mth::Vector SplinePathPoint(const sSplineKnot& from, const sSplineKnot& to, float g)
{
	const float h = 1.0f - g;
	const Mth::Vector p =
	    from.point * (h * h * h) + from.out * (3.0f * g * h * h) + to.in * (3.0f * g * g * h) + to.point * (g * g * g);
	return {p.x, p.y, p.z, 0.0f};
}

// Derivative of SplinePathPoint with respect to g, not normalised. Its length depends on the
// spacing of the control points, and it is zero at g = 0 when from.out coincides with from.point.
Mth::Vector SplinePathTangent(const sSplineKnot& from, const sSplineKnot& to, float g)
{
	const float h = 1.0f - g;
	const Mth::Vector t = (from.out - from.point) * (3.0f * h * h) + (to.in - from.out) * (6.0f * g * h) +
	                      (to.point - to.in) * (3.0f * g * g);
	return {t.x, t.y, t.z, 0.0f};
}

bool CNewParticle::Initialise(const sSplineParticleParams& given, uint32_t createdMs)
{
	// A path needs two knots for one segment, and the upper limit matches the fixed array in
	// UpdateMesh. On rejection nothing has been changed yet.
	if (given.knotCount < 2 || given.knotCount > kMaxSplineKnots)
		return false;
	params = given;
	creationMs = createdMs;
	ComputeBounds();
	return true;
}

bool CNewParticle::Update(float seconds)
{
	// This reads remaining as the previous call left it, so the end is reported one update after
	// the last particle has gone.
	if (params.dying && params.emissionDuration != 0.0f && remaining <= 0.0f)
		return false;
	// The clock and the counts keep their last values while suspended.
	if (params.suspended)
		return true;
	elapsed += seconds;
	// The window is the greatest age a particle can have now: the lifetime, or less while the
	// system is younger than that.
	window = std::min(params.lifetime, elapsed);
	// Once emission has stopped, the youngest particle keeps ageing. With lifetime 2, emission 5
	// and elapsed 6, window is 2, sinceStop 1 and remaining 1.
	if (params.emissionDuration > 0.0f && elapsed > params.emissionDuration)
		sinceStop = elapsed - params.emissionDuration;
	else
	{
		// A rate of 0 never wraps: the phase grows with the time and no particle lives.
		phase += seconds;
		const float period = 1.0f / params.emitRate;
		// The phase is the age of the newest particle. fmod copes with a frame that spans several
		// periods: at rate 10, a phase of 0.25 becomes 0.05.
		if (phase > period)
			phase = std::fmod(phase, period);
		sinceStop = phase;
	}
	remaining = window - sinceStop;
	// The extra 1 counts the youngest particle itself. At rate 10 with ages from 0.05 up to a
	// window of 2, remaining is 1.95 and the count 20.5, so 20 particles.
	const float count = params.emitRate * remaining + 1.0f;
	// The limit is tested in float before the cast, so a huge count never reaches the integer
	// conversion.
	live = remaining > 0.0f
	           ? (count < static_cast<float>(kMaxSplineLive) ? static_cast<int32_t>(count) : kMaxSplineLive)
	           : 0;
	quadsWritten = 0;
	particlesDrawn = 0;
	// UpdateMesh stops writing at this number of quads, so the vertex buffer must hold six
	// vertices for each of them.
	quadCapacity = params.space == kShapeBillboards ? live : 2 * live;
	return true;
}

void CNewParticle::Destroy(bool deferred)
{
	// The system is only marked here; with a non-zero emissionDuration, Update returns false once
	// no particle age is left in the window.
	if (deferred)
		params.dying = true;
}

bool CNewParticle::IsAlive() const { return !(params.emissionDuration != 0.0f && remaining <= 0.0f); }

// Boxes the three control points of each knot without sampling the curve, because a Bezier curve
// stays inside the hull of its control points. The points are used before params.matrix is
// applied, so the bounds are in the system's own space.
void CNewParticle::ComputeBounds()
{
	Mth::Vector low{1e10f, 1e10f, 1e10f, 1e10f};
	Mth::Vector high{-1e10f, -1e10f, -1e10f, -1e10f};
	for (int32_t k = 0; k < params.knotCount; ++k)
	{
		const sSplineKnot& knot = params.knots[k];
		const Mth::Vector extent = params.shape == kSplineShapeSphere
		                               ? Mth::Vector(knot.radius, knot.radius, knot.radius, 1.0f)
		                               : Mth::Vector(knot.box.x * 0.5f, knot.box.y * 0.5f, knot.box.z * 0.5f, 1.0f);
		// Added on each axis alike, so the box does not depend on how a quad is turned.
		const float growth = knot.width + knot.height;
		for (const Mth::Vector* p : {&knot.in, &knot.point, &knot.out})
		{
			const Mth::Vector lo{p->x - extent.x - growth, p->y - extent.y - growth, p->z - extent.z - growth,
			                     p->w - extent.w - 1.0f};
			const Mth::Vector hi{p->x + extent.x + growth, p->y + extent.y + growth, p->z + extent.z + growth,
			                     p->w + extent.w + 1.0f};
			VectorMin(low, lo, &low);
			VectorMax(high, hi, &high);
		}
	}
	boxMin = low;
	boxMax = high;
	const Mth::Vector half = (high - low) * 0.5f;
	const Mth::Vector centre = (high + low) * 0.5f;
	// The sphere goes round the box, with its radius in w: half sizes of 1, 2 and 2 give a radius
	// of 3.
	sphere = {centre.x, centre.y, centre.z, std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z)};
}

float CNewParticle::WavePhase(float t) const
{
	// fmod keeps the sign of t, and UpdateMesh passes negative times, hence the correction below:
	// -0.25 with a period of 1 gives 0.75. The period must not be zero; WaveAllows returns without
	// calling this when no wave is set.
	float f = std::fmod(t, params.wavePeriod);
	if (f < 0.0f)
		f += params.wavePeriod;
	return f / params.wavePeriod;
}

bool CNewParticle::WaveAllows(float t, float r) const
{
	float w = 0.0f;
	switch (params.waveType)
	{
	case kWaveTriangle:
	{
		const float f = WavePhase(t);
		w = f > 0.5f ? 2.0f - 2.0f * f : 2.0f * f;
		break;
	}
	case kWaveSquare:
		w = WavePhase(t) > 0.5f ? 1.0f : 0.0f;
		break;
	case kWaveSine:
		w = (std::sin(2.0f * std::numbers::pi_v<float> * WavePhase(t)) + 1.0f) * 0.5f;
		break;
	case kWaveRampUp:
		w = WavePhase(t);
		break;
	case kWaveRampDown:
		w = 1.0f - WavePhase(t);
		break;
	default:
		return true;
	}
	// w acts as the share of particles let through: a triangle wave at phase 0.25 gives 0.5, so
	// draws below 0.5 pass.
	return r < w;
}

void CNewParticle::SetColour(const uint8_t rgba[4])
{
	params.colourMultiplier = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
}

// Rebuilds the particles from the youngest to the oldest, one emission period apart in age, using
// the clock and counts that Update left. Update must therefore have run first.
void CNewParticle::UpdateMesh(uint8_t* vertices, const Mth::Matrix& view)
{
	using namespace ParticleSplineDetail;
	if (vertices == nullptr)
		return;
	quadsWritten = 0;
	particlesDrawn = 0;
	const int32_t knotCount = params.knotCount;
	// The rate is a divisor below, and the negated test also turns away NaN.
	if (knotCount < 2 || knotCount > kMaxSplineKnots || !(params.emitRate > 0.0f))
		return;
	// Only the curve points are moved by the matrix; box, radius and sizes keep their values and
	// are applied afterwards.
	sSplineKnot knots[kMaxSplineKnots];
	for (int32_t k = 0; k < knotCount; ++k)
	{
		knots[k] = params.knots[k];
		knots[k].in = Place(params.matrix, knots[k].in);
		knots[k].point = Place(params.matrix, knots[k].point);
		knots[k].out = Place(params.matrix, knots[k].out);
	}
	Mth::Vector basis[3];
	if (params.cameraFacing)
		for (int axis = 0; axis < 3; ++axis)
			basis[axis] = {view[0][axis], view[1][axis], view[2][axis], 0.0f};
	else
		MeshBasisFromDirection(params.direction, basis);

	const float step = 1.0f / params.emitRate;
	const int32_t lastSegment = knotCount - 2;
	float t = sinceStop;
	int32_t k = 0;
	// Finds the segment that holds the youngest particle's age. Stopping at lastSegment keeps
	// knots[k + 1] valid.
	while (k < lastSegment && params.segments[k].endTime < t)
		++k;
	const auto segmentStart = [&](int32_t segment)
	{ return segment > 0 ? params.segments[segment - 1].endTime : 0.0f; };
	// g is the fraction of the segment covered and dg its change from one particle to the next.
	// For a segment from 1 to 3 at rate 10, age 1.5 gives g = 0.25 and dg = 0.05.
	float g = (t - segmentStart(k)) / params.segments[k].duration;
	float dg = step / params.segments[k].duration;
	// The serial numbers particles by birth, so one keeps its number between frames. At rate 10,
	// elapsed 1.05 and age 0.05 give 10; at elapsed 1.15 the youngest is 11 and the next, aged
	// 0.15, is 10 again.
	uint32_t serial =
	    ParticleSplineDetail::Whole(t < step ? elapsed * params.emitRate : (elapsed - t) * params.emitRate);

	const bool twoQuads = params.space == kShapeCrossed || params.space == kShapeVee;
	const int32_t quadsNeeded = twoQuads ? 2 : 1;
	const bool spin = params.startSpinMin != 0.0f || params.startSpinMax != 0.0f || params.endSpinMin != 0.0f ||
	                  params.endSpinMax != 0.0f;
	const uint32_t uvMode = params.materialDesc.uvMode;
	const uint32_t stride = lit ? kParticleLitVertexBytes : kParticleVertexBytes;
	CSplineRandom random(0);

	for (int32_t iteration = 0; iteration < live && particlesDrawn < live && t < window; ++iteration)
	{
		// Same seed, same draws: a particle keeps its look from frame to frame. The order of draws
		// below is part of this, as an added or removed draw changes those after it.
		random.Seed(creationMs + serial);
		--serial;
		const float r0 = random.Unit();
		// t - elapsed is minus the birth time, which stays the same as the particle ages, so the
		// wave's verdict does not flicker.
		if (WaveAllows(t - elapsed, r0))
		{
			++particlesDrawn;
			const sSplineKnot& a = knots[k];
			const sSplineKnot& b = knots[k + 1];
			SUvRect first = kFull;
			SUvRect second = kFull;
			SUvRect single = kFull;
			if (uvMode == kUvLowerCells)
			{
				first = kLowerCells[0];
				second = kLowerCells[1];
			}
			else if (uvMode == kUvFullAndLeftHalf)
				second = kLeftHalf;
			else if (uvMode == kUvAtlas)
			{
				uint32_t index = 0;
				// With a frame rate the cell advances with age: at 4 frames per second, age 0.6
				// adds 2 to the serial. Otherwise a random cell is kept for life.
				if (params.materialDesc.uvFramesPerSecond > 0)
					index = ParticleSplineDetail::Whole(static_cast<float>(params.materialDesc.uvFramesPerSecond) * t) +
					        serial;
				else
				{
					random.Next();
					index = random.Raw();
				}
				first = second = single = kAtlas[index & 3];
			}
			random.Next();
			// One draw serves the four channels at both knots, so a particle's colour variation
			// moves together.
			const float h = random.Unit();
			uint32_t channels[4];
			const float multiplier[4] = {params.colourMultiplier.x, params.colourMultiplier.y,
			                             params.colourMultiplier.z, params.colourMultiplier.w};
			for (int ch = 0; ch < 4; ++ch)
			{
				const float from = a.colour[ch] + h * a.colourDelta[ch];
				const float to = b.colour[ch] + h * b.colourDelta[ch];
				// Only the low byte is kept, so a value above 255 wraps: 300 gives 44.
				channels[ch] = ParticleSplineDetail::Whole(multiplier[ch] * (from + (to - from) * g)) & 0xffu;
			}
			// Channel 3 goes in the top byte, then 0, 1 and 2: the values 255, 128, 64, 32 pack to
			// 0x20FF8040.
			const uint32_t colour = channels[3] << 24 | channels[0] << 16 | channels[1] << 8 | channels[2];
			const float hw = (a.width + a.widthGrowth * g) * 0.5f;
			const float hh = (a.height + a.heightGrowth * g) * 0.5f;
			const float hd = (a.depth + a.depthGrowth * g) * 0.5f;
			Mth::Vector offset;
			if (params.shape == kSplineEmitBox)
			{
				float u[3];
				for (float& value : u)
				{
					random.Next();
					value = random.Unit();
				}
				// Centred on the path: with a box 4 wide, a draw of 0.75 gives an offset of 1.
				offset = {(u[0] - 0.5f) * (a.box.x + (b.box.x - a.box.x) * g),
				          (u[1] - 0.5f) * (a.box.y + (b.box.y - a.box.y) * g),
				          (u[2] - 0.5f) * (a.box.z + (b.box.z - a.box.z) * g), 0.0f};
			}
			else
			{
				random.Next();
				const float r = random.Unit();
				float v[3];
				for (float& value : v)
				{
					random.Next();
					value = random.Signed();
				}
				// Normalising leaves the distance to r and the radius alone; the three draws only
				// set the direction.
				const Mth::Vector direction = Unit3({v[0], v[1], v[2], 0.0f});
				offset = direction * (r * (a.radius + a.radiusGrowth * g));
				offset.w = 0.0f;
			}
			const Mth::Vector path = SplinePathPoint(a, b, g);
			const Mth::Vector m{path.x + offset.x, path.y + offset.y, path.z + offset.z, 2.0f * hw};
			const auto spinAngle = [&]
			{
				float r[3];
				for (float& value : r)
				{
					random.Next();
					value = random.Unit();
				}
				const float w0 = params.startSpinMin + r[0] * (params.startSpinMax - params.startSpinMin);
				const float w1 = params.endSpinMin + r[1] * (params.endSpinMax - params.endSpinMin);
				// A random starting angle plus the integral of a speed going evenly from w0 to w1
				// over the lifetime. For speeds 2 and 4 and lifetime 2, age 2 adds 4 + 2 = 6.
				return 2.0f * std::numbers::pi_v<float> * r[2] + t * w0 + (w1 - w0) * t * t / (2.0f * params.lifetime);
			};
			Mth::Vector wAxis, hAxis, dAxis; // scaled axes
			Mth::Vector wDir, hDir, dDir;    // their directions, for the lighting block
			if (params.alignToPath)
			{
				const Mth::Vector tangent = SplinePathTangent(a, b, g);
				const Mth::Vector tn = Unit3(tangent);
				if (params.space == kShapeBillboards)
				{
					hDir = tn;
					// Stretching uses the unnormalised tangent, so length follows speed along the
					// curve and the knot's height is ignored.
					hAxis = params.stretch > 0.0f ? tangent * params.stretch : tn * hh;
					// The cross product is not normalised, so the quad narrows as the path turns
					// towards basis[2].
					wDir = Mth::CrossProduct(tn, basis[2]);
					wAxis = wDir * hw;
					dDir = basis[2];
					dAxis = basis[2] * hd;
				}
				else
				{
					Mth::Vector rows[3];
					if (spin)
						MeshBasisFromDirectionSpun(tn, rows, spinAngle());
					else
						MeshBasisFromDirection(tn, rows);
					wDir = rows[0];
					hDir = rows[1];
					dDir = rows[2];
					wAxis = rows[0] * hw;
					hAxis = rows[1] * hw;
					dAxis = rows[2] * hd;
				}
			}
			else if (spin)
			{
				const float angle = spinAngle();
				Mth::Vector r0v, r1v;
				if (params.randomAxis)
				{
					random.Next();
					const float ra = random.Unit();
					random.Next();
					const float rb = random.Unit();
					Mth::Matrix mx, my;
					Mth::CreateRotateXMatrix(mx, ra);
					Mth::CreateRotateYMatrix(my, rb * std::numbers::pi_v<float>);
					const Mth::Matrix m2 = mx * my;
					Mth::Matrix axisRotation;
					// The axis comes from the particle's own draws, so it stays fixed while the
					// angle changes with age.
					axisRotation.SetAxisRotation(m2[2], angle);
					r0v = axisRotation[0];
					r1v = axisRotation[1];
				}
				else
				{
					Mth::Vector t0, t1;
					GetRotationRows(angle, &t0, &t1);
					// Without a random axis the rotation rows are expressed in the basis, so the
					// spin is relative to the camera or the set direction.
					r0v = basis[0] * t0.x + basis[1] * t0.y + basis[2] * t0.z;
					r1v = basis[0] * t1.x + basis[1] * t1.y + basis[2] * t1.z;
				}
				r0v.w = r1v.w = 0.0f;
				wDir = r0v;
				hDir = r1v;
				dDir = basis[2];
				wAxis = r0v * hw;
				hAxis = r1v * hh;
				dAxis = basis[2] * hd;
			}
			else
			{
				wDir = basis[0];
				hDir = basis[1];
				dDir = basis[2];
				wAxis = basis[0] * hw;
				hAxis = basis[1] * hh;
				dAxis = basis[2] * hd;
			}
			wAxis.w = hAxis.w = dAxis.w = 0.0f;
			// A particle that does not fit is left out whole, never with one quad of two.
			if (quadsWritten + quadsNeeded <= quadCapacity)
			{
				SQuadWriter writer{vertices + static_cast<size_t>(quadsWritten) * 6u * stride, lit, colour};
				Mth::Vector block[3];
				writer.block = block;
				const Mth::Vector& W = wAxis;
				const Mth::Vector& H = hAxis;
				const Mth::Vector& D = dAxis;
				if (params.space == kShapeCrossed)
				{
					TwoQuadBlock(dDir, hDir - wDir, block);
					// The quads run along the two diagonals of the W and H rectangle and are
					// extended by D, making an X when seen along D.
					writer.Quad(m - W + H + D, m - W + H - D, m + W - H + D, m + W - H - D, m.w, first);
					TwoQuadBlock(-dDir, hDir + wDir, block);
					writer.Quad(m + W + H - D, m + W + H + D, m - W - H - D, m - W - H + D, m.w, second);
				}
				else if (params.space == kShapeVee)
				{
					TwoQuadBlock(dDir, hDir * 2.0f - wDir, block);
					// Both quads meet at the edge m - H and open towards m - W + H and m + W + H.
					// The vector from the shared edge to the first top is 2H - W, which is why the
					// block uses that side.
					writer.Quad(m - W + H + D, m - W + H - D, m - H + D, m - H - D, m.w, first);
					TwoQuadBlock(-dDir, hDir * 2.0f + wDir, block);
					writer.Quad(m + W + H - D, m + W + H + D, m - H - D, m - H + D, m.w, second);
				}
				else
				{
					block[0] = wDir;
					block[1] = hDir;
					block[2] = dDir;
					writer.Quad(m + W + H, m - W + H, m + W - H, m - W - H, m.w, single);
				}
				quadsWritten += quadsNeeded;
			}
		}
		// Age and progress advance even for particles the wave rejected, keeping them in step with
		// the serial.
		t += step;
		g += dg;
		if (g > 1.0f)
		{
			// Past the last knot there is no path left, and the particles still to come are older.
			if (k == lastSegment)
				break;
			++k;
			// Progress is worked out again from the age because segments can differ in duration:
			// after an end time of 1, age 1.1 in a segment of 0.5 gives 0.2.
			g = (t - segmentStart(k)) / params.segments[k].duration;
			dg = step / params.segments[k].duration;
		}
	}
}

namespace ParticleSplineDetail
{
namespace
{

void RunMeshJob(jqJob* job)
{
	// The layout must match SubmitSplineMeshJob: the work array in buffer 0 and its entry count in
	// parameter 0. Entries without a system or view are skipped, and UpdateMesh itself returns on
	// null vertices.
	auto* work = static_cast<SSplineMeshWork*>(job->buffers[0].address);
	const uint32_t count = job->params[0];
	for (uint32_t k = 0; k < count && work != nullptr; ++k)
		if (work[k].system != nullptr && work[k].view != nullptr)
			work[k].system->UpdateMesh(work[k].vertices, *work[k].view);
}

} // namespace
} // namespace ParticleSplineDetail

const jqJobDescriptor kSplineParticleUpdateMesh = {&ParticleSplineDetail::RunMeshJob,
                                                   "SplineParticleUpdateMesh_module"};

void SubmitSplineMeshJob(SSplineMeshWork* work, uint32_t count)
{
	jqJob job{};
	jqJob::Init(job);
	job.descriptor = &kSplineParticleUpdateMesh;
	job.params[0] = count;
	// The size here is in bytes, while params[0] counts entries.
	job.buffers[0].Set(1, static_cast<uint32_t>(sizeof(SSplineMeshWork)) * count, work);
	jqManager::SubmitJob(job);
}

} // namespace Vyn
