// The flexible particle mesh job: billboards, crossed and V quads, billboards with fading trails, and ribbons.
#include "render/particles/particle_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/particles/particle_flexible.h"
#include "render/particles/particle_math.h"

namespace Vyn
{

namespace ParticleMeshDetail
{

// Turns the live particles of a system into triangle-list vertices in buffers the caller has
// already reserved. UpdateMesh picks a builder by systemType; the builder visits the particles
// through ForEachParticle, takes size, centre, texture rectangle and colour from Common, and
// writes quads through SWriter. Nothing checks the space left while writing, so MainVertexBytes
// and TrailVertexBytes must cover the most a builder can write. The quad counts go back into the
// snapshot, whether UpdateMesh is called directly or through the job.
constexpr float kPi = 3.1415927f;

struct SRect
{
	float uMin, vMin, uMax, vMax;
};

constexpr SRect kFull{0.0f, 0.0f, 1.0f, 1.0f};
constexpr SRect kTopBottom[2] = {{0.0f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 1.0f, 1.0f}};
constexpr SRect kLeftRight[2] = {{0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 1.0f, 1.0f}};
// The index runs along u first, then v: entry 1 is the right half of the first row, entry 2 the
// left half of the second.
constexpr SRect kAtlas[4] = {
    {0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}};

SRect ParticleRect(uint32_t uvMode, int32_t framesPerSecond, const sFlexParticle& particle)
{
	// The birth value sets the first frame and age moves it on: birth 3 at 10 frames per second
	// and age 0.25 gives 3 + 2 = 5, which is half 1 or atlas cell 1. With a rate of 0 the particle
	// keeps one rectangle for life.
	uint32_t index = particle.birth;
	if (framesPerSecond > 0)
		index += static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(framesPerSecond) * particle.age));
	switch (uvMode)
	{
	case kUvHalvesTopBottom:
		return kTopBottom[index & 1u];
	case kUvHalvesLeftRight:
		return kLeftRight[index & 1u];
	case kUvAtlas:
		return kAtlas[index & 3u];
	default:
		return kFull;
	}
}

// The view matrix holds the camera's axes in its columns, while the builders work with rows.
Mth::Vector Column(const Mth::Matrix& m, int c) { return {m[0][c], m[1][c], m[2][c], 0.0f}; }

Mth::Vector Normalised(const Mth::Vector& v)
{
	const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	// A zero vector yields a default Vector instead of a division by zero.
	return length > 0.0f ? Mth::Vector(v.x / length, v.y / length, v.z / length, 0.0f) : Mth::Vector();
}

float LengthSquared(const Mth::Vector& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Writes vertices one after the other.
struct SWriter
{
	// Moves on by stride after each vertex, so a builder's calls land back to back.
	uint8_t* out;
	uint32_t stride;
	bool lit;

	void Put(const Mth::Vector& p, float w, uint32_t colour, float u, float v, const Mth::Vector* block)
	{
		// Layout: position and w in bytes 0 to 15, colour at 16, u at 20, v at 24, and for lit
		// systems three vectors from 28 to 75. The vertex declarations use the same offsets, so
		// both must change together.
		const float position[4] = {p.x, p.y, p.z, w};
		std::memcpy(out, position, sizeof position);
		std::memcpy(out + 16, &colour, 4);
		std::memcpy(out + 20, &u, 4);
		std::memcpy(out + 24, &v, 4);
		if (lit)
		{
			const Mth::Vector none[3];
			std::memcpy(out + 28, block != nullptr ? block : none, 48);
		}
		out += stride;
	}

	// One corner of a quad: position, the w written with it, colour and texture coordinates.
	struct SCorner
	{
		Mth::Vector p;
		float w;
		uint32_t colour;
		float u, v;
	};

	// A quad a, b, c, d as the two triangles (a, b, c) and (a, c, d).
	void PutQuad(const SCorner& a, const SCorner& b, const SCorner& c, const SCorner& d, const Mth::Vector* block)
	{
		// Six vertices per quad with no index buffer, which is the factor 6 in the size functions.
		// All six carry the same lighting block.
		for (const SCorner* corner : {&a, &b, &c, &a, &c, &d})
			Put(corner->p, corner->w, corner->colour, corner->u, corner->v, block);
	}
};

// A writer of the system's vertex layout: lit systems carry the basis of each quad as well.
SWriter WriterFor(const CParticle& system, uint8_t* output)
{
	return {output, system.litVertices ? kParticleLitVertexBytes : kParticleVertexBytes, system.litVertices};
}

// What every builder takes of a particle.
struct SCommon
{
	// Fraction of the lifetime used up, which drives the size changes.
	float f;
	float hw, hh, hd;
	Mth::Vector m; // w: the full width
	SRect rect;
	uint32_t colour;
};

SCommon Common(const CParticle& system, const sFlexParticle& particle)
{
	SCommon c{};
	// A particle without a positive lifetime counts as finished and takes its end size.
	c.f = particle.lifetime > 0.0f ? particle.age / particle.lifetime : 1.0f;
	c.hw = ParticleHalfSize(system.halfStartSize.x, system.startSize.x, system.endSize.x, c.f);
	c.hh = ParticleHalfSize(system.halfStartSize.y, system.startSize.y, system.endSize.y, c.f);
	c.hd = ParticleHalfSize(system.halfStartSize.z, system.startSize.z, system.endSize.z, c.f);
	// The full width travels in w and is written as the fourth position value of each vertex in
	// the quad builders.
	c.m = {particle.position.x + system.meshOffset.x, particle.position.y + system.meshOffset.y,
	       particle.position.z + system.meshOffset.z, 2.0f * c.hw};
	c.rect = ParticleRect(system.materialDesc.uvMode, system.materialDesc.uvFramesPerSecond, particle);
	c.colour = particle.colour;
	return c;
}

// Calls `each`(k, particle, what every builder takes of it) for the live particles in ring order.
template <typename Each> void ForEachParticle(const CParticle& system, Each each)
{
	for (int32_t k = 0; k < system.live; ++k)
	{
		const sFlexParticle& particle = system.GetParticle(k);
		each(k, particle, Common(system, particle));
	}
}

void BaseRows(const CParticle& system, const Mth::Matrix& view, Mth::Vector rows[3])
{
	// Velocity-aligned systems take the camera's axes even when an emit direction is set; the
	// system's own orientation counts only for the others.
	if (system.velocityAligned || !system.emitDirectionSet)
	{
		for (int k = 0; k < 3; ++k)
			rows[k] = Column(view, k);
		return;
	}
	for (int k = 0; k < 3; ++k)
		rows[k] = Mth::Vector(system.orientation[k].x, system.orientation[k].y, system.orientation[k].z, 0.0f);
}

// Derives a tumbling axis from values the particle already carries, so the axis need not be
// stored.
void ParticleAxisRotation(const sFlexParticle& particle, Mth::Vector rows[3])
{
	Mth::Matrix rx;
	Mth::Matrix ry;
	// 128 serials make a full turn: serial 32 tilts by a quarter turn, and serial 128 is back at
	// the start.
	Mth::CreateRotateXMatrix(rx, static_cast<float>(particle.serial) * 0.049087387f);
	Mth::CreateRotateYMatrix(ry, particle.colourVariation * kPi);
	const Mth::Matrix m = rx * ry;
	Mth::Matrix spin;
	// m only supplies the axis, its third row; the rows handed back are the spin alone, without
	// the tilt.
	spin.SetAxisRotation(m[2], particle.angle);
	for (int k = 0; k < 3; ++k)
		rows[k] = Mth::Vector(spin[k].x, spin[k].y, spin[k].z, 0.0f);
}

// The unscaled directions of W, H and D of a particle that is not velocity-aligned.
void SpunRows(const CParticle& system, const sFlexParticle& particle, const Mth::Vector base[3], Mth::Vector rows[3])
{
	if (!system.spinSet)
	{
		for (int k = 0; k < 3; ++k)
			rows[k] = base[k];
		return;
	}
	// A random axis ignores the base rows, so these particles do not keep facing the camera.
	if (system.randomAxis)
	{
		ParticleAxisRotation(particle, rows);
		return;
	}
	Mth::Vector t0;
	Mth::Vector t1;
	GetRotationRows(particle.angle, &t0, &t1);
	// t0 and t1 have z 0, so the first two rows turn within their own plane and base[2] stays the
	// facing direction.
	rows[0] = base[0] * t0.x + base[1] * t0.y + base[2] * t0.z;
	rows[1] = base[0] * t1.x + base[1] * t1.y + base[2] * t1.z;
	rows[2] = base[2];
}

// Writes one quad per particle and returns the number written, which is below the live count when
// particles are skipped.
int32_t BuildBillboards(CParticle& system, const Mth::Matrix& view, uint8_t* output)
{
	SWriter writer = WriterFor(system, output);
	Mth::Vector base[3];
	BaseRows(system, view, base);
	int32_t quads = 0;
	const auto each = [&](int32_t, const sFlexParticle& particle, const SCommon& c)
	{
		Mth::Vector W;
		Mth::Vector H;
		Mth::Vector block[3];
		if (system.velocityAligned)
		{
			if (system.trailWidth > 0.0f)
			{
				// The side is at right angles to both velocity and base[2]. It is zero when the
				// particle stands still or moves straight along base[2], and no quad can then be
				// formed.
				const Mth::Vector side = Mth::CrossProduct(particle.velocity, base[2]);
				if (LengthSquared(side) == 0.0f)
					return;
				// Here length comes from speed, not from the size's height: velocity 10 and
				// trailWidth 0.2 give a half length of 1, a streak 2 long.
				H = particle.velocity * (system.trailWidth / 2.0f);
				H.w = 0.0f;
				block[0] = Normalised(side);
				W = block[0] * c.hw;
			}
			else
			{
				if (LengthSquared(particle.velocity) == 0.0f)
					return;
				const Mth::Vector v = Normalised(particle.velocity);
				// This cross product is not normalised, so the quad narrows as the velocity turns
				// towards base[2].
				block[0] = Mth::CrossProduct(v, base[2]);
				W = block[0] * c.hw;
				H = v * c.hh;
			}
			block[1] = Normalised(particle.velocity);
			block[2] = base[2];
		}
		else
		{
			SpunRows(system, particle, base, block);
			W = block[0] * c.hw;
			H = block[1] * c.hh;
		}
		const Mth::Vector& m = c.m;
		const SRect& r = c.rect;
		// u runs from uMax on the -W side to uMin on the +W side, and v from vMax at -H to vMin at
		// +H.
		writer.PutQuad({m - W - H, m.w, c.colour, r.uMax, r.vMax}, {m + W - H, m.w, c.colour, r.uMin, r.vMax},
		               {m + W + H, m.w, c.colour, r.uMin, r.vMin}, {m - W + H, m.w, c.colour, r.uMax, r.vMin}, block);
		++quads;
	};
	ForEachParticle(system, each);
	return quads;
}

// Writes two quads per particle, both extended along D. Crossed quads run corner to corner and
// meet in the middle; with vee set both start from the shared lower edge at m - H.
int32_t BuildPairs(CParticle& system, const Mth::Matrix& view, uint8_t* output, bool vee)
{
	SWriter writer = WriterFor(system, output);
	Mth::Vector base[3];
	BaseRows(system, view, base);
	int32_t quads = 0;
	const auto each = [&](int32_t, const sFlexParticle& particle, const SCommon& c)
	{
		Mth::Vector rows[3];
		if (system.velocityAligned)
		{
			// Without a velocity there is no direction to build a basis from, so the particle is
			// left out.
			if (LengthSquared(particle.velocity) == 0.0f)
				return;
			const Mth::Vector v = Normalised(particle.velocity);
			if (system.spinSet)
				MeshBasisFromDirectionSpun(v, rows, particle.angle);
			else
				MeshBasisFromDirection(v, rows);
		}
		else
			SpunRows(system, particle, base, rows);
		const Mth::Vector W = rows[0] * c.hw;
		const Mth::Vector H = rows[1] * c.hh;
		const Mth::Vector D = rows[2] * c.hd;
		const Mth::Vector& m = c.m;
		const SRect& r = c.rect;
		// The block's second axis follows the quad from its lower edge to its upper one. For the V
		// that is from -H to H - W, which is 2H - W; for the cross it is in proportion to H - W.
		// The rows are unscaled, so the match is exact when half width and half height are equal.
		const float weight = vee ? 2.0f : 1.0f;
		Mth::Vector first[3] = {rows[2], Normalised(rows[1] * weight - rows[0]), {}};
		first[2] = Mth::CrossProduct(first[0], first[1]);
		// The second quad reverses the D axis, matching its corners, which start at -D where the
		// first quad's start at +D.
		Mth::Vector second[3] = {-rows[2], Normalised(rows[1] * weight + rows[0]), {}};
		second[1].w = 0.0f;
		second[0].w = 0.0f;
		second[2] = Mth::CrossProduct(second[0], second[1]);
		const Mth::Vector firstLow = vee ? m - H : m + W - H;
		const Mth::Vector secondLow = vee ? m - H : m - W - H;
		writer.PutQuad({m - W + H + D, m.w, c.colour, r.uMin, r.vMin}, {m - W + H - D, m.w, c.colour, r.uMax, r.vMin},
		               {firstLow - D, m.w, c.colour, r.uMax, r.vMax}, {firstLow + D, m.w, c.colour, r.uMin, r.vMax},
		               first);
		writer.PutQuad({m + W + H - D, m.w, c.colour, r.uMax, r.vMin}, {m + W + H + D, m.w, c.colour, r.uMin, r.vMin},
		               {secondLow + D, m.w, c.colour, r.uMin, r.vMax}, {secondLow - D, m.w, c.colour, r.uMax, r.vMax},
		               second);
		quads += 2;
	};
	ForEachParticle(system, each);
	return quads;
}

// The edges of one particle's trail; calls `segment`(j, front point, front side, back point, back side) for each
// segment of non-zero length.
template <typename Segment>
void WalkTrail(const CParticle& system, int32_t slot, const Mth::Vector& start, const Mth::Vector& sideAxis, float hw,
               Segment segment)
{
	const Mth::Vector* history = system.GetTrail(slot);
	const int32_t length = system.trailLength;
	if (history == nullptr || length <= 0)
		return;
	// The history is a ring: with length 4 and first 2 the entries are visited as 2, 3, 0, 1. The
	// clamp keeps the start index inside the array.
	const int32_t first = std::clamp(system.trailIndex1, 0, length - 1);
	Mth::Vector point = start;
	const Mth::Vector& entry0 = history[first];
	// The front edge has no segment before it, so it takes its side from the first entry's
	// direction.
	Mth::Vector side = Mth::CrossProduct(Mth::Vector(entry0.x, entry0.y, entry0.z, 0.0f), sideAxis) * hw;
	for (int32_t j = 0; j < length; ++j)
	{
		const Mth::Vector& entry = history[(first + j) % length];
		if (entry.w == 0.0f)
			continue; // nothing moves; the side stays
		const Mth::Vector direction(entry.x, entry.y, entry.z, 0.0f);
		const Mth::Vector backSide = Mth::CrossProduct(direction, sideAxis) * hw;
		// An entry holds a direction in xyz and a distance in w, and the walk goes backwards from
		// the particle: from x = 10 with direction (1, 0, 0) and w 2 the next point is x = 8.
		const Mth::Vector back = point - direction * entry.w;
		segment(j, point, side, back, backSide, direction, entry.w);
		// The back edge becomes the next segment's front edge, so neighbouring segments share the
		// same corners and leave no gap.
		point = back;
		side = backSide;
	}
}

uint32_t FadedColour(uint32_t colour, int32_t edge, int32_t length)
{
	if (edge == 0)
		return colour;
	// Alpha drops evenly along the trail: alpha 200 at edge 1 of 4 becomes 150, and at edge 4 it
	// is 0. The other three bytes stay as they are.
	const float fade = std::max(0.0f, 1.0f - static_cast<float>(edge) / static_cast<float>(length));
	const auto alpha = static_cast<uint32_t>(static_cast<float>(colour >> 24) * fade);
	return (colour & 0x00ffffffu) | (alpha & 0xffu) << 24;
}

int32_t BuildTrails(CParticle& system, const Mth::Matrix& view, uint8_t* output)
{
	// Trails use the short unlit vertex even in a lit system; TrailVertexBytes and the draw count
	// on the same stride.
	SWriter writer{output, kParticleVertexBytes, false};
	const Mth::Vector sideAxis =
	    system.emitDirectionSet && !system.velocityAligned
	        ? Mth::Vector(system.orientation[2].x, system.orientation[2].y, system.orientation[2].z, 0.0f)
	        : Column(view, 2);
	const int32_t length = system.trailLength;
	int32_t quads = 0;
	const auto each = [&](int32_t k, const sFlexParticle&, const SCommon& c)
	{
		// Full width, straight from start size to end size; the trail does not use the half sizes
		// in c.
		const float wl = system.startSize.x + (system.endSize.x - system.startSize.x) * c.f;
		const Mth::Vector p(c.m.x, c.m.y, c.m.z, 0.0f);
		// k counts from the oldest ring position, while the histories are stored by slot:
		// ringStart 6, capacity 8 and k 3 give slot 1.
		const int32_t slot = (system.ringStart + k) % system.capacity;
		WalkTrail(system, slot, p, sideAxis, wl / 2.0f,
		          [&](int32_t j, const Mth::Vector& front, const Mth::Vector& frontSide, const Mth::Vector& back,
		              const Mth::Vector& backSide, const Mth::Vector&, float)
		          {
			          // The fade doubles as v, so with length 4 the edges get 1, 0.75, 0.5, 0.25
			          // and 0. Entries of zero length still count in j and use up their share.
			          const float frontFade = std::max(0.0f, 1.0f - static_cast<float>(j) / static_cast<float>(length));
			          const float backFade =
			              std::max(0.0f, 1.0f - static_cast<float>(j + 1) / static_cast<float>(length));
			          const uint32_t frontColour = FadedColour(c.colour, j, length);
			          const uint32_t backColour = FadedColour(c.colour, j + 1, length);
			          writer.PutQuad({front + frontSide, wl, frontColour, 1.0f, frontFade},
			                         {front - frontSide, wl, frontColour, 0.0f, frontFade},
			                         {back - backSide, wl, backColour, 0.0f, backFade},
			                         {back + backSide, wl, backColour, 1.0f, backFade}, nullptr);
			          ++quads;
		          });
	};
	ForEachParticle(system, each);
	return quads;
}

int32_t BuildRibbons(CParticle& system, const Mth::Matrix& view, uint8_t* output)
{
	SWriter writer = WriterFor(system, output);
	Mth::Vector base[3];
	// Unlike BaseRows, an emit direction decides here even for velocity-aligned systems.
	if (system.emitDirectionSet)
		for (int k = 0; k < 3; ++k)
			base[k] = Mth::Vector(system.orientation[k].x, system.orientation[k].y, system.orientation[k].z, 0.0f);
	else
		for (int k = 0; k < 3; ++k)
			base[k] = Column(view, k);
	const int32_t length = system.trailLength;
	const uint32_t uvMode = system.materialDesc.uvMode;
	const float vStep = (uvMode == kUvHalvesLeftRight || uvMode == kUvAtlas ? 0.5f : 1.0f) / static_cast<float>(length);
	int32_t quads = 0;
	const auto each = [&](int32_t k, const sFlexParticle&, const SCommon& c)
	{
		const float wl = system.startSize.x + (system.endSize.x - system.startSize.x) * c.f;
		const Mth::Vector p(c.m.x, c.m.y, c.m.z, 0.0f);
		const int32_t slot = (system.ringStart + k) % system.capacity;
		float v = c.rect.vMin;
		WalkTrail(
		    system, slot, p, base[2], wl / 2.0f,
		    [&](int32_t, const Mth::Vector& front, const Mth::Vector& frontSide, const Mth::Vector& back,
		        const Mth::Vector& backSide, const Mth::Vector& direction, float segmentLength)
		    {
			    // The middle axis carries the segment's direction, with its length in w.
			    const Mth::Vector block[3] = {base[0], {direction.x, direction.y, direction.z, segmentLength}, base[2]};
			    const float vBack = v + vStep;
			    const SRect& r = c.rect;
			    writer.PutQuad({front + frontSide, wl, c.colour, r.uMax, v},
			                   {front - frontSide, wl, c.colour, r.uMin, v},
			                   {back - backSide, wl, c.colour, r.uMin, vBack},
			                   {back + backSide, wl, c.colour, r.uMax, vBack}, block);
			    // v moves on only after a drawn segment, so entries of zero length take no part of
			    // the texture. The ribbon keeps the particle's colour along its whole length.
			    v = vBack;
			    ++quads;
		    });
	};
	ForEachParticle(system, each);
	return quads;
}

void RunMeshJob(jqJob* job)
{
	// The array and its count are those SubmitMeshJob stored; null entries are passed over.
	auto** snapshots = static_cast<SFlexMeshSnapshot**>(job->buffers[0].address);
	const uint32_t count = job->params[0];
	for (uint32_t k = 0; k < count && snapshots != nullptr; ++k)
		if (snapshots[k] != nullptr)
			UpdateMesh(*snapshots[k]);
}

} // namespace ParticleMeshDetail

const jqJobDescriptor kFlexibleParticleUpdateMesh = {&ParticleMeshDetail::RunMeshJob,
                                                     "FlexibleParticleUpdateMesh_module"};

// Gives the most the main builder can write, since skipped particles or segments leave the tail
// unused. A ribbon system with 10 live particles and trail length 4 needs 40 quads, which is 240
// vertices. An unknown shape gives 0, for which no space is reserved.
uint32_t MainVertexBytes(const CParticle& system)
{
	const uint32_t quad = 6u * (system.litVertices ? kParticleLitVertexBytes : kParticleVertexBytes);
	// Negative counts become 0 before the cast; unsigned they would turn into huge sizes.
	const auto live = static_cast<uint32_t>(std::max(system.live, 0));
	switch (system.systemType)
	{
	case kShapeBillboards:
	case kShapeBillboardsAndTrails:
		return live * quad;
	case kShapeRibbons:
		return static_cast<uint32_t>(std::max(system.trailLength, 0)) * live * quad;
	case kShapeCrossed:
	case kShapeVee:
		return live * 2u * quad;
	default:
		return 0;
	}
}

uint32_t TrailVertexBytes(const CParticle& system)
{
	if (system.systemType != kShapeBillboardsAndTrails)
		return 0;
	return static_cast<uint32_t>(std::max(system.trailLength, 0)) * static_cast<uint32_t>(std::max(system.live, 0)) *
	       6u * kParticleVertexBytes;
}

void UpdateMesh(SFlexMeshSnapshot& snapshot)
{
	using namespace ParticleMeshDetail;
	// The counts are cleared first, so an early return leaves nothing to draw.
	snapshot.quads = 0;
	snapshot.billboardQuads = 0;
	CParticle* system = snapshot.system;
	if (system == nullptr || system->live <= 0 || snapshot.main == nullptr)
	{
		if (system != nullptr)
			system->quadCount = 0;
		return;
	}
	// While this is set, the viewport's submit loop passes over the system.
	system->updateInProgress = true;
	switch (system->systemType)
	{
	case kShapeBillboards:
		snapshot.quads = BuildBillboards(*system, snapshot.view, snapshot.main);
		break;
	case kShapeBillboardsAndTrails:
		// With this shape the billboards are counted apart and quads means the trails; the draw
		// tells the two buffers apart the same way.
		snapshot.billboardQuads = BuildBillboards(*system, snapshot.view, snapshot.main);
		if (snapshot.trail != nullptr)
			snapshot.quads = BuildTrails(*system, snapshot.view, snapshot.trail);
		break;
	case kShapeRibbons:
		snapshot.quads = BuildRibbons(*system, snapshot.view, snapshot.main);
		break;
	case kShapeCrossed:
		snapshot.quads = BuildPairs(*system, snapshot.view, snapshot.main, false);
		break;
	case kShapeVee:
		snapshot.quads = BuildPairs(*system, snapshot.view, snapshot.main, true);
		break;
	default:
		break;
	}
	system->quadCount = snapshot.quads;
	system->updateInProgress = false;
}

// The job reaches the snapshots through this array's address, so the array and what it points to
// must last until the job has run.
void SubmitMeshJob(SFlexMeshSnapshot** snapshots, uint32_t count)
{
	jqJob job{};
	jqJob::Init(job);
	job.descriptor = &kFlexibleParticleUpdateMesh;
	job.params[0] = count;
	job.buffers[0].Set(1, 4u * count, snapshots);
	jqManager::SubmitJob(job);
}

} // namespace Vyn
