/*
 * Breaks triangles into smaller ones and moves the resulting pieces until their life runs out.
 * Triangles wait on a CVertexStack: each Subdivide call pops one and either pushes four parts or
 * writes it to the output, and the caller repeats until the call returns false. SetShatterParams
 * fills the parameters that CShatterInstances::Create copies into a new instance. Update then
 * ages, turns, moves and fades every instance and frees the expired ones.
 */
#include "render/platform/shatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"

namespace VynXenon
{
namespace ShatterDetail
{
namespace
{

// The three corners and three cut points of one step (a vertex slot each).
struct SSlots
{
	uint8_t corner[3][CVertexStack::kMaxStride];
	uint8_t cut[3][CVertexStack::kMaxStride];
};

// The position is the first twelve bytes of a vertex, whatever the stride. It is copied out
// because a byte buffer need not be aligned for floats.
Mth::Vector PositionOf(const uint8_t* vertex)
{
	float xyz[3];
	std::memcpy(xyz, vertex, sizeof xyz);
	return {xyz[0], xyz[1], xyz[2], 1.0f};
}

void WritePosition(uint8_t* vertex, const Mth::Vector& position)
{
	const float xyz[3] = {position.x, position.y, position.z};
	std::memcpy(vertex, xyz, sizeof xyz);
}

// Takes one triangle off the stack: corner 2, then 1, then 0. False on a stack holding fewer than three vertices.
bool PopTriangle(CVertexStack& stack, SSlots& slots)
{
	if (stack.GetStride() == 0 || stack.GetTop() < 3 * stack.GetStride())
	{
		// Fewer than three vertices make no triangle: they are dropped, the stride stays.
		while (stack.Pop(slots.corner[0]))
			;
		return false;
	}
	// Popping in reverse restores the order of pushing, and with it the triangle's winding.
	stack.Pop(slots.corner[2]);
	stack.Pop(slots.corner[1]);
	stack.Pop(slots.corner[0]);
	return true;
}

// The triangle is written only if it fits both the remaining count and the area, but the count
// drops either way. At stride 32 a triangle takes 96 bytes: 100 remaining becomes 4, and the next
// triangle is left out and makes it -92, which shows the shortfall.
void Emit(const SSlots& slots, uint32_t stride, SShatterOutput& out)
{
	const size_t bytes = size_t{3} * stride;
	if (out.remaining >= static_cast<int64_t>(bytes) && out.cursor + bytes <= out.area.size())
	{
		for (int corner = 0; corner < 3; ++corner)
			std::memcpy(out.area.data() + out.cursor + size_t(corner) * stride, slots.corner[corner], stride);
		out.cursor += bytes;
	}
	out.remaining -= static_cast<int64_t>(bytes);
}

// Cut point `edge` (0: corner 0 to 1, 1: 1 to 2, 2: 2 to 0) at fraction f, a copy of the edge's first corner. With
// `halves` the colour bytes are a + (b - a) / 2 in integers, else a + truncate((b - a) f).
void MakeCut(SSlots& slots, int edge, float f, bool halves, uint32_t stride, const SShatterLayout& layout)
{
	const uint8_t* a = slots.corner[edge];
	const uint8_t* b = slots.corner[(edge + 1) % 3];
	uint8_t* cut = slots.cut[edge];
	// Whatever is not interpolated below keeps the first corner's value.
	std::memcpy(cut, a, stride);
	const Mth::Vector pa = PositionOf(a);
	WritePosition(cut, pa + (PositionOf(b) - pa) * f);
	// Offset 0 is where the position lies, so it stands for no colour; the second test keeps the
	// four bytes inside the vertex.
	if (layout.colourOffset != 0 && layout.colourOffset + 4 <= stride)
	{
		for (uint32_t i = 0; i < 4; ++i)
		{
			const int from = a[layout.colourOffset + i];
			const int to = b[layout.colourOffset + i];
			// Integer division rounds towards the first corner: from 10 to 13 gives 11, from 13 to
			// 10 gives 12.
			const int value =
			    halves ? from + (to - from) / 2 : from + static_cast<int>(static_cast<float>(to - from) * f);
			cut[layout.colourOffset + i] = static_cast<uint8_t>(value);
		}
	}
	if (layout.uvOffset != 0 && layout.uvOffset + 8 <= stride)
	{
		float uvA[2];
		float uvB[2];
		std::memcpy(uvA, a + layout.uvOffset, sizeof uvA);
		std::memcpy(uvB, b + layout.uvOffset, sizeof uvB);
		const float uv[2] = {uvA[0] + (uvB[0] - uvA[0]) * f, uvA[1] + (uvB[1] - uvA[1]) * f};
		std::memcpy(cut + layout.uvOffset, uv, sizeof uv);
	}
}

// Pushes the four parts: (c0, m01, m20), (m01, c1, m12), (m01, m12, m20), (m20, m12, c2). False, with nothing
// pushed, when the stack has no room for them.
bool PushParts(CVertexStack& stack, const SSlots& slots)
{
	if (!stack.HasRoom(12))
		return false;
	const uint8_t* c0 = slots.corner[0];
	const uint8_t* c1 = slots.corner[1];
	const uint8_t* c2 = slots.corner[2];
	const uint8_t* m01 = slots.cut[0];
	const uint8_t* m12 = slots.cut[1];
	const uint8_t* m20 = slots.cut[2];
	// All four parts keep the winding of the original. The last one pushed is popped next, so a
	// part is worked down fully before its neighbours and the stack stays shallow.
	for (const uint8_t* vertex : {c0, m01, m20, m01, c1, m12, m01, m12, m20, m20, m12, c2})
		stack.Push(vertex);
	return true;
}

// Cuts the popped triangle at fraction f of every edge; writes it whole when the stack has no room for the parts.
void Cut(CVertexStack& stack, SSlots& slots, float f, bool halves, SShatterOutput& out, const SShatterLayout& layout)
{
	const uint32_t stride = stack.GetStride();
	// At f = 0.5 the parts each have a quarter of the area, so their ShatterTriangleSize is a
	// sixteenth of the original's.
	for (int edge = 0; edge < 3; ++edge)
		MakeCut(slots, edge, f, halves, stride, layout);
	if (!PushParts(stack, slots))
		Emit(slots, stride, out);
}

float SizeOf(const SSlots& slots)
{
	return ShatterTriangleSize(PositionOf(slots.corner[0]), PositionOf(slots.corner[1]), PositionOf(slots.corner[2]));
}

// Tests whether low..high meets -1..1. A range ending exactly at -1 does not count, one starting
// exactly at 1 does.
bool RangeTouches(float low, float high) { return (low <= -1.0f && high > -1.0f) || (low > -1.0f && low <= 1.0f); }

} // namespace
} // namespace ShatterDetail

void CVertexStack::Init()
{
	Clear();
	std::memset(m_data, 3, sizeof m_data);
}

// A refused stride leaves the old one in place. The upper limit matters because the slots that Pop
// fills are kMaxStride bytes each.
bool CVertexStack::SetStride(uint32_t stride)
{
	if (stride == 0 || stride > kMaxStride)
		return false;
	m_stride = stride;
	return true;
}

// On false the stack is unchanged. m_top counts bytes, not vertices.
bool CVertexStack::Push(const uint8_t* vertex)
{
	if (m_stride == 0 || !HasRoom(1))
		return false;
	std::memcpy(m_data + m_top, vertex, m_stride);
	m_top += m_stride;
	return true;
}

bool CVertexStack::Pop(uint8_t* vertex)
{
	if (m_stride == 0 || m_top < m_stride)
		return false;
	m_top -= m_stride;
	std::memcpy(vertex, m_data + m_top, m_stride);
	return true;
}

// The squared length of the cross product is four times the squared area, which saves a square
// root. Legs of 3 and 4 give 12 * 12 = 144, so thresholds must be in these units.
float ShatterTriangleSize(const Mth::Vector& p0, const Mth::Vector& p1, const Mth::Vector& p2)
{
	return Mth::CrossProduct(p1 - p0, p2 - p0).LengthSqr();
}

// Performs one step; false means that no triangle was left, not that a cut failed.
bool SubdivideHalves(CVertexStack& stack, SShatterOutput& out, const SShatterLayout& layout, float threshold)
{
	using namespace ShatterDetail;
	SSlots slots;
	if (!PopTriangle(stack, slots))
		return false;
	// Cut only while above the threshold: a NaN size is written whole rather than cut for ever.
	if (SizeOf(slots) > threshold)
		Cut(stack, slots, 0.5f, true, out, layout);
	else
		Emit(slots, stack.GetStride(), out);
	return true;
}

// Large triangles are always cut; smaller ones are cut further only near the impact point and
// while the budget lasts.
bool SubdivideRandom(CVertexStack& stack, float threshold, SShatterOutput& out, const SShatterLayout& layout,
                     SShatterImpact& impact, const std::function<int()>& random)
{
	using namespace ShatterDetail;
	SSlots slots;
	if (!PopTriangle(stack, slots))
		return false;
	// For random values of 0 to 32767 the fraction runs from 0.2 to 0.8, which keeps cuts away
	// from the corners; 16384 gives about 0.5. The number is drawn before the size is known, so
	// each popped triangle uses up exactly one.
	const float f = static_cast<float>(random()) * (1.0f / 32767.0f) * 0.6f + 0.2f;
	const float size = SizeOf(slots);
	if (size > threshold)
	{
		Cut(stack, slots, f, false, out, layout);
		return true;
	}
	bool near = false;
	for (const auto& corner : slots.corner)
		near = near || (PositionOf(corner) - impact.point).LengthSqr() < impact.radiusSquared;
	// The lower size limit stops the finer cutting from going on for ever, and the limit on the
	// stack, in bytes, leaves room for the ordinary cuts.
	if (size >= 1000.0f && near && stack.GetTop() <= 512)
	{
		Cut(stack, slots, f, false, out, layout);
		// The last cut the budget allows also ends the finer cutting.
		if (impact.budget == 4)
			impact.radiusSquared = -1.0f;
		// Each finer cut costs four: from a budget of 8, the first leaves 4 and the second sets
		// the radius to -1. No squared distance is below that, so near stays false from then on.
		impact.budget -= 4;
		return true;
	}
	Emit(slots, stack.GetStride(), out);
	return true;
}

// Compares the bounding box, not the triangle itself, so it can say true for a near miss: (0.9,
// 3), (3, 0.9), (3, 3) passes although its long edge runs clear of the corner (1, 1).
bool TriangleTouchesUnitSquare(const float p0[2], const float p1[2], const float p2[2])
{
	using ShatterDetail::RangeTouches;
	const float minX = std::min({p0[0], p1[0], p2[0]});
	const float maxX = std::max({p0[0], p1[0], p2[0]});
	const float minY = std::min({p0[1], p1[1], p2[1]});
	const float maxY = std::max({p0[1], p1[1], p2[1]});
	return RangeTouches(minX, maxX) && RangeTouches(minY, maxY);
}

} // namespace VynXenon

namespace Vyn
{
namespace ShatterDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kBlend = "blend"_crc;
constexpr uint32_t kTexture = 0xb3de2cacu;
constexpr uint32_t kPieceScale = 0x72fc4d95u;
constexpr uint32_t kBounce = 0xf01bfa01u;
constexpr uint32_t kInstanceValue = 0x33df5e27u;

// A stored 0 counts as absent, so a life of 0 becomes the fallback of 4.
float FloatOr(const Script::CStruct& structure, uint32_t key, float fallback)
{
	float value = 0.0f;
	return structure.GetFloat(key, &value) && value != 0.0f ? value : fallback;
}

// Unlike FloatOr, this accepts a stored zero vector as a real value.
Mth::Vector VectorOr(const Script::CStruct& structure, uint32_t key, const Mth::Vector& fallback)
{
	Mth::Vector value;
	return structure.GetVector(key, &value) ? value : fallback;
}

uint32_t ChecksumOr(const Script::CStruct& structure, uint32_t key, uint32_t fallback)
{
	uint32_t value = 0;
	return structure.GetChecksum(key, &value) && value != 0 ? value : fallback;
}

} // namespace
} // namespace ShatterDetail

void SetShatterParams(SShatterParams& params, const Script::CStruct& structure)
{
	using namespace ShatterDetail;
	params.gravity = VectorOr(structure, "gravity"_crc, {0.0f, -3.81f, 0.0f, 1.0f});
	params.force = VectorOr(structure, "force"_crc, {0.0f, 0.0f, 0.0f, 1.0f});
	const float area = FloatOr(structure, "area"_crc, 0.0f);
	// The fallback is already a square; only a given area is multiplied by itself.
	params.areaSquared = area != 0.0f ? area * area : 54.04014f;
	params.variance = FloatOr(structure, "variance"_crc, 0.0f);
	params.spread = FloatOr(structure, "spread"_crc, 1.0f);
	params.life = FloatOr(structure, "life"_crc, 4.0f);
	params.floorHeight = FloatOr(structure, "bounce_floor"_crc, -254.0f);
	// A negative bounce would push a piece further below the floor in UpdatePiece.
	params.bounce = std::max(0.0f, FloatOr(structure, kBounce, 0.0f));
	const float friction = FloatOr(structure, "bounce_friction"_crc, 0.0f);
	params.friction = friction > 0.0f ? friction : 0.85f;
	params.texture = ChecksumOr(structure, kTexture, 0);
	params.blendName = ChecksumOr(structure, "blend_mode"_crc, kBlend);
	params.material = ChecksumOr(structure, "material"_crc, 0);
	float scale = 1.0f;
	structure.GetFloat(kPieceScale, &scale); // 0 stays 0
	params.pieceScale = scale;
	params.origin = VectorOr(structure, "origin"_crc, {0.0f, 0.0f, 0.0f, 1.0f});
	const float radius = FloatOr(structure, "radius"_crc, 0.0f);
	params.radiusSquared = radius * radius;
	int32_t value = 0;
	structure.GetInteger(kInstanceValue, &value);
	params.instanceValue = value;
}

// Each piece gets three vertices of its own, so that pieces can part from one another. Vertex i
// has index i, which lets Update find piece p at vertices 3p to 3p + 2. Positions start at zero
// and every colour byte at 0x80.
sShatterInstanceDetails::sShatterInstanceDetails(uint32_t pieces, const SShatterParams& params,
                                                 const SPrimServices& services, CPrimRegistry& registry)
    : positions(pieces), velocities(pieces), spins(pieces), remainingLife(params.life), totalLife(params.life),
      floorHeight(params.floorHeight), bounce(params.bounce), friction(params.friction), gravity(params.gravity),
      pieceCount(pieces), blendName(params.blendName), pieceColours(size_t{3} * pieces, 0x80808080u),
      prim(std::make_unique<CXenonPrim>(services, kPrimRegistered, &registry))
{
	for (Mth::Matrix& spin : spins)
		spin.Ident();
	uint8_t flags = kPrimColour;
	if (params.material != 0)
	{
		prim->SetMaterial(params.material);
		// The flags passed to Begin must agree with the SetUV calls below, which also depend on
		// the material.
		flags = kPrimColour | kPrimTexCoords;
	}
	prim->SetBlendMode(params.blendName != 0 ? params.blendName : kPrimDefaultBlend);
	const int vertices = static_cast<int>(3 * pieces);
	prim->Begin(flags, kPrimTriangleList, vertices, vertices);
	for (int i = 0; i < vertices; ++i)
	{
		prim->SetPosition(i, 0.0f, 0.0f, 0.0f);
		prim->SetColour(i, 0x80808080u);
		if (params.material != 0)
			prim->SetUV(i, 0.0f, 0.0f);
		prim->AddIndex(i);
	}
	prim->End();
}

sShatterInstanceDetails::~sShatterInstanceDetails() = default;

// Works from the launch velocity and the time since launch: v is recomputed on each call and
// velocity itself changes only at the floor. With a launch y of 5 and gravity -3.81, v.y after 2
// seconds is 5 - 7.62 = -2.62.
void sShatterInstanceDetails::UpdatePiece(uint32_t piece, float dt, float frameRate)
{
	Mth::Vector& position = positions[piece];
	Mth::Vector& velocity = velocities[piece];
	const float elapsed = totalLife - remainingLife;
	Mth::Vector v = velocity + gravity * elapsed;
	// A piece already moving up is left alone, so one that is still below the floor is not pushed
	// again on its way out.
	if (floorHeight > position.y && v.y < 0.0f)
	{
		// The push grows with the depth below the floor: 2 units under with bounce 3 adds 6 to the
		// launch velocity, where it stays for all later steps.
		velocity.y += (floorHeight - position.y) * bounce;
		// At a steady rate frameRate * dt is about 1, so each bounce scales the sideways speed by
		// roughly the friction.
		velocity.x *= frameRate * friction * dt;
		velocity.z *= frameRate * friction * dt;
		v = velocity + gravity * elapsed;
		// The piece stops turning once it has hit the floor.
		spins[piece].Ident();
	}
	position.x += v.x * dt;
	position.y += v.y * dt;
	position.z += v.z * dt;
}

// The clamp to 21845 pieces keeps the vertex count at 65535, within 16-bit indices. The returned
// reference survives later Create calls but ends when Update removes the instance.
sShatterInstanceDetails& CShatterInstances::Create(uint32_t pieces)
{
	constexpr uint32_t kMostPieces = 65535 / 3;
	m_instances.push_back(
	    std::make_unique<sShatterInstanceDetails>(std::min(pieces, kMostPieces), m_params, m_services, m_registry));
	return *m_instances.back();
}

void CShatterInstances::Update(float dt, float frameRate)
{
	// The life is lowered inside the test, which runs once per instance; expired ones go before
	// any piece is moved.
	std::erase_if(m_instances, [dt](const std::unique_ptr<sShatterInstanceDetails>& instance)
	              { return (instance->remainingLife -= dt) <= 0.0f; });
	for (const std::unique_ptr<sShatterInstanceDetails>& instance : m_instances)
	{
		CXenonPrim& prim = *instance->prim;
		const float fadeFrom = 0.1f * instance->totalLife;
		// Fades over the last tenth of the life: with 4 seconds in all, 0.1 left gives 1 - 0.3 /
		// 0.4 = 0.25 and alpha 63. Survivors have life left, so fadeFrom is above zero whenever it
		// divides.
		const float fade =
		    instance->remainingLife <= fadeFrom ? 1.0f - (fadeFrom - instance->remainingLife) / fadeFrom : 1.0f;
		const auto alpha = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, fade * 255.0f)));
		for (uint32_t piece = 0; piece < instance->pieceCount; ++piece)
		{
			const Mth::Matrix& spin = instance->spins[piece];
			Mth::Vector offsets[3];
			for (int k = 0; k < 3; ++k)
			{
				// The offsets must be taken before UpdatePiece moves the centre. They come from
				// vertices already turned in earlier updates, so spin is the turn of one update
				// and adds up over time.
				const Mth::Vector d = prim.GetPosition(static_cast<int>(3 * piece) + k) - instance->positions[piece];
				offsets[k] = {d.x * spin[0][0] + d.y * spin[1][0] + d.z * spin[2][0],
				              d.x * spin[0][1] + d.y * spin[1][1] + d.z * spin[2][1],
				              d.x * spin[0][2] + d.y * spin[1][2] + d.z * spin[2][2], 1.0f};
			}
			instance->UpdatePiece(piece, dt, frameRate);
			const Mth::Vector& centre = instance->positions[piece];
			for (int k = 0; k < 3; ++k)
			{
				const int vertex = static_cast<int>(3 * piece) + k;
				prim.SetPosition(vertex, centre.x + offsets[k].x, centre.y + offsets[k].y, centre.z + offsets[k].z);
				prim.SetAlpha(vertex, alpha);
			}
		}
	}
}

// The visitor must not call Create or Update: both change the list being walked.
void CShatterInstances::ForEach(const std::function<void(sShatterInstanceDetails&)>& visit)
{
	for (const std::unique_ptr<sShatterInstanceDetails>& instance : m_instances)
		visit(*instance);
}

} // namespace Vyn
