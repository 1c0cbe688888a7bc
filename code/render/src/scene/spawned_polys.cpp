// Spawned polys: the pool of live quads, their shape over their life and their prims.
#include "render/scene/spawned_polys.h"

#include <algorithm>
#include <cmath>

#include "render/core/prim.h"

namespace Vyn
{

static_assert(sizeof(sSpawnedPolyDetails) <= Script::kSpawnedPolyDetailsBlock,
              "a poly's record fits a block of its pool");

namespace SpawnedPolysDetail
{
namespace
{

// w is cleared first so that it takes no part in the length. A zero vector comes back as zero,
// which Corners tests for.
Mth::Vector Normalised(Mth::Vector v)
{
	v.w = 0.0f;
	const float length = v.Length();
	return length > 0.0f ? v / length : v;
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// In the corner order of Corners: top left, top right, bottom right, bottom left.
constexpr float kUv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

} // namespace
} // namespace SpawnedPolysDetail

// Builds the quad at point t of its life, facing along align. With a zero align vector the axes
// are all zero and the four corners fall on one point.
std::array<Mth::Vector, 4> CSpawnedPolys::Corners(const sSpawnedPolyDetails& details, float t)
{
	using namespace SpawnedPolysDetail;
	const Mth::Vector normal = Normalised(details.align);
	Mth::Vector right = Normalised(Mth::CrossProduct(details.up, normal));
	if (right.LengthSqr() == 0.0f) // the up vector along the align vector: any side will do
		right = Normalised(Mth::CrossProduct(std::fabs(normal.y) < 0.9f ? Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f)
		                                                                : Mth::Vector(1.0f, 0.0f, 0.0f, 0.0f),
		                                     normal));
	// Normal and right are perpendicular unit vectors, so their product needs no normalising.
	const Mth::Vector up = Mth::CrossProduct(normal, right);
	const float width = Lerp(details.startDims[0], details.endDims[0], t);
	const float height = Lerp(details.startDims[1], details.endDims[1], t);
	Mth::Vector position = details.startPos + (details.endPos - details.startPos) * t;
	position.w = 0.0f;
	// A justification of 1 in hJust moves the centre half a width to the left, putting the right
	// edge on the position; -1 puts the left edge there. A vJust of 1 rests the bottom edge on it.
	const Mth::Vector centre = position - right * (details.hJust * 0.5f * width) + up * (details.vJust * 0.5f * height);
	const Mth::Vector halfRight = right * (0.5f * width);
	const Mth::Vector halfUp = up * (0.5f * height);
	std::array<Mth::Vector, 4> corners = {centre - halfRight + halfUp, centre + halfRight + halfUp,
	                                      centre + halfRight - halfUp, centre - halfRight - halfUp};
	for (Mth::Vector& corner : corners)
		corner.w = 1.0f;
	return corners;
}

// Blends each byte on its own and rounds to nearest: halfway from 0 to 255 is 127.5, which becomes
// 128.
uint32_t CSpawnedPolys::BlendColour(uint32_t from, uint32_t to, float t)
{
	using namespace SpawnedPolysDetail;
	uint32_t out = 0;
	for (int shift = 0; shift < 32; shift += 8)
	{
		const float a = static_cast<float>(from >> shift & 0xffu);
		const float b = static_cast<float>(to >> shift & 0xffu);
		const float value = std::clamp(Lerp(a, b, t), 0.0f, 255.0f);
		out |= static_cast<uint32_t>(value + 0.5f) << shift;
	}
	return out;
}

bool CSpawnedPolys::Spawn(const sSpawnedPolyDetails& details)
{
	// A finite lifetime above zero is required because Draw divides by it and Update compares the
	// age with it to end the poly.
	if (m_live.size() >= kSpawnedPolyRecords || !std::isfinite(details.lifetime) || details.lifetime <= 0.0f)
		return false;
	std::unique_ptr<__CPrim> prim = m_prims.MakePolyPrim();
	if (prim == nullptr)
		return false;
	prim->SetBlendMode(details.blendName != 0 ? details.blendName : kSpawnedPolyBlend);
	if (details.texture != nullptr)
		prim->SetTexture(details.texture);
	// The indices are written once here, as two triangles sharing the diagonal from corner 0 to
	// corner 2; Draw later rewrites only the vertices.
	prim->Begin(kPrimColour | kPrimTexCoords, kPrimTriangleList, 4, 6);
	for (const int index : {0, 1, 2, 0, 2, 3})
		prim->AddIndex(index);
	prim->End();
	// The record is copied, so the caller's may change or go afterwards.
	m_live.push_back({std::make_unique<sSpawnedPolyDetails>(details), 0.0f, std::move(prim)});
	Draw(m_live.back());
	return true;
}

void CSpawnedPolys::Draw(SLive& live)
{
	using namespace SpawnedPolysDetail;
	const float t = std::clamp(live.age / live.details->lifetime, 0.0f, 1.0f);
	const std::array<Mth::Vector, 4> corners = Corners(*live.details, t);
	for (int k = 0; k < 4; ++k)
	{
		const auto c = static_cast<size_t>(k);
		live.prim->SetPosition(k, corners[c].x, corners[c].y, corners[c].z);
		live.prim->SetColour(k, BlendColour(live.details->startColours[c], live.details->endColours[c], t));
		live.prim->SetUV(k, kUv[k][0], kUv[k][1]);
	}
}

void CSpawnedPolys::Update(float seconds)
{
	// A negative, infinite or NaN step counts as zero, so that it can't spoil the ages.
	const float step = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
	// Expired polys go before the redraw. With a lifetime of 2 and steps of 0.5, a poly is drawn
	// at t 0.25, 0.5 and 0.75 and is removed by the fourth step.
	std::erase_if(m_live,
	              [step](SLive& live)
	              {
		              live.age += step;
		              return live.age >= live.details->lifetime;
	              });
	for (SLive& live : m_live)
		Draw(live);
}

} // namespace Vyn
