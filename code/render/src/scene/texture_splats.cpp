// Texture splats: requests, projection onto sector geometry, groups and their ageing.
#include "render/scene/texture_splats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/core/prim.h"
#include "render/platform/mesh.h"
#include "render/platform/shatter.h"
#include "render/platform/texture.h"
#include "render/scene/geom.h"
#include "render/scene/mesh_triangles.h"

namespace Vyn
{

namespace TextureSplatsDetail
{
namespace
{

uint8_t Alpha(uint32_t colour) { return static_cast<uint8_t>(colour >> 24); }
uint32_t WithAlpha(uint32_t colour, uint8_t alpha) { return (colour & 0x00ffffffu) | uint32_t{alpha} << 24; }
// The alpha stops at 0 instead of wrapping round: alpha 5 with step 8 gives 0, and alpha 200 gives
// 192. The colour bytes are kept.
uint32_t FadedBy(uint32_t colour, uint8_t step)
{
	const uint8_t alpha = Alpha(colour);
	return WithAlpha(colour, alpha > step ? static_cast<uint8_t>(alpha - step) : 0);
}

// A vertex of a projected triangle while it is clipped.
struct SClipVertex
{
	Mth::Vector position;
	float u = 0.0f;
	float v = 0.0f;
	uint32_t colour = kSplatVertexColour;
};

constexpr size_t kClipMost = 8; // three corners and one more for each of the four edges

// The first `count` entries are the corners in order round the outline. ClipEdge takes the last
// one as joined to the first.
struct SPolygon
{
	std::array<SClipVertex, kClipMost> vertex{};
	size_t count = 0;
};

// The distance inside the edge of a vertex for clip pass `edge`: u <= 1, v <= 1, u >= 0, v >= 0.
float Inside(const SClipVertex& v, int edge)
{
	// The result is negative outside the edge, and exactly 0 on it counts as inside. The
	// difference of two results also gives ClipEdge its crossing point.
	switch (edge)
	{
	case 0:
		return 1.0f - v.u;
	case 1:
		return 1.0f - v.v;
	case 2:
		return v.u;
	default:
		return v.v;
	}
}

// One pass: inside vertices kept, crossings added (position and coordinates interpolated; the colour of the edge's
// first vertex).
SPolygon ClipEdge(const SPolygon& in, int edge)
{
	SPolygon out;
	for (size_t i = 0; i < in.count; ++i)
	{
		const SClipVertex& a = in.vertex[i];
		const SClipVertex& b = in.vertex[(i + 1) % in.count];
		const float da = Inside(a, edge);
		const float db = Inside(b, edge);
		if (da >= 0.0f && out.count < kClipMost)
			out.vertex[out.count++] = a;
		if ((da >= 0.0f) != (db >= 0.0f) && out.count < kClipMost)
		{
			// The two distances lie on opposite sides of zero, so the divisor is not 0. For edge 0
			// with a.u = 0.5 and b.u = 1.5, da is 0.5 and db is -0.5, so t is 0.5 and the new
			// vertex gets u = 1.
			const float t = da / (da - db);
			SClipVertex c;
			c.position = a.position + (b.position - a.position) * t;
			c.position.w = 1.0f;
			c.u = a.u + (b.u - a.u) * t;
			c.v = a.v + (b.v - a.v) * t;
			c.colour = a.colour;
			out.vertex[out.count++] = c;
		}
	}
	return out;
}

// The projection of one request: a view from the start towards the end, orthographic across it.
struct SProjection
{
	Mth::Vector eye;
	Mth::Vector xAxis;
	Mth::Vector yAxis;
	Mth::Vector zAxis;
	float sx = 1.0f;
	float sy = 1.0f;
	float depthScale = 1.0f;

	// (x, y, depth) of a point.
	Mth::Vector Apply(const Mth::Vector& p) const
	{
		Mth::Vector d = p - eye;
		d.w = 0.0f;
		const float vz = Mth::DotProduct(d, zAxis);
		// zAxis points from the end back to the start, so vz is 0 at the start and minus the
		// length at the end. With length 10 the depth is about -0.00025 at the start and 1 at the
		// end.
		return {Mth::DotProduct(d, xAxis) * sx, Mth::DotProduct(d, yAxis) * sy, (vz + 0.00254f) * depthScale, 1.0f};
	}
};

// A zero vector comes back as zero, so no division by zero happens here.
Mth::Vector Normalised(Mth::Vector v)
{
	v.w = 0.0f;
	const float length = v.Length();
	return length > 0.0f ? v / length : v;
}

// The world axis least aligned with the direction (ties go to z, then y).
Mth::Vector LeastAlignedAxis(const Mth::Vector& d)
{
	// For d = (0, 0, -1) the first test fails as 1 > 0, the second passes as 0 <= 0, and the y
	// axis is returned.
	const float ax = std::fabs(d.x);
	const float ay = std::fabs(d.y);
	const float az = std::fabs(d.z);
	if (az <= ax && az <= ay)
		return {0.0f, 0.0f, 1.0f, 0.0f};
	if (ay <= ax)
		return {0.0f, 1.0f, 0.0f, 0.0f};
	return {1.0f, 0.0f, 0.0f, 0.0f};
}

// Whether on two or more axes the three corners share their coordinate.
bool CollapsedOnAxes(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c)
{
	// Two shared coordinates put the corners on one line along the third axis, so the triangle has
	// no area. The comparison is exact, without a tolerance.
	int same = 0;
	for (int axis = 0; axis < 3; ++axis)
		if (a[axis] == b[axis] && b[axis] == c[axis])
			++same;
	return same >= 2;
}

// Points on the faces of the box count as inside, and w is not looked at.
bool InBox(const Mth::Vector& p, const Mth::Vector& minimum, const Mth::Vector& maximum)
{
	return p.x >= minimum.x && p.y >= minimum.y && p.z >= minimum.z && p.x <= maximum.x && p.y <= maximum.y &&
	       p.z <= maximum.z;
}

// Scales one colour byte and saturates it, because converting a float beyond 255 to uint8_t is
// undefined. Byte 128 gives 64 at light 0.5 and 255 at light 2.5. The negated comparison also
// turns a NaN into 0.
uint8_t Lit(uint32_t colour, int shift, float light)
{
	const float value = static_cast<float>(colour >> shift & 0xffu) * light;
	if (!(value > 0.0f))
		return 0;
	return value >= 255.0f ? uint8_t{255} : static_cast<uint8_t>(value);
}

} // namespace
} // namespace TextureSplatsDetail

// Each slot is one triangle: three colours, six texture coordinate floats and three vertices of
// the prim at the same slot index. The threshold is a number of slots rounded down, so 100 slots
// at a fraction of 0.25 give 25.
sSplatInstanceDetails::sSplatInstanceDetails(uint32_t groupMaterial, CTexture* groupTexture, uint32_t slots,
                                             float recycleFraction, std::unique_ptr<__CPrim> groupPrim)
    : life(slots, 0), initialLife(slots, 0), growthStart(slots, 0.0f), size(slots, 0.0f),
      colours(size_t{3} * slots, 0x80808080u), uvs(size_t{6} * slots, 0.0f), prim(std::move(groupPrim)),
      material(groupMaterial), texture(groupTexture), capacity(slots),
      recycleThreshold(static_cast<int32_t>(static_cast<float>(slots) * recycleFraction))
{
	// The material wins when both are given, which matches how GetSplatInstance keys its groups.
	if (groupMaterial != 0)
		prim->SetMaterial(groupMaterial);
	else if (groupTexture != nullptr)
		prim->SetTexture(groupTexture);
	prim->SetBlendMode(kPrimDefaultBlend);
	const int vertices = static_cast<int>(3 * slots);
	prim->Begin(kPrimColour | kPrimTexCoords, kPrimTriangleList, vertices, vertices);
	// All corners start at the origin, so an unused slot is a triangle without area. The indices
	// are fixed here; later changes only rewrite vertices.
	for (int i = 0; i < vertices; ++i)
	{
		prim->SetPosition(i, 0.0f, 0.0f, 0.0f);
		prim->SetColour(i, 0x80808080u);
		prim->SetUV(i, 0.0f, 0.0f);
		prim->AddIndex(i);
	}
	prim->End();
}

sSplatInstanceDetails::~sSplatInstanceDetails() = default;

// Does not fail: when no slot is free it gives the one that has lived longest, and the caller
// overwrites that splat. A slot counts as taken only once its life is nonzero.
uint32_t sSplatInstanceDetails::FindFreeSlot() const
{
	uint32_t oldest = 0;
	int64_t oldestAge = -1;
	for (uint32_t i = 0; i < capacity; ++i)
	{
		if (life[i] == 0)
			return i;
		// Age is the time already lived, not the time left, so short and long lives compare
		// fairly. Lives of 5000 with 1000 left and 9000 with 8000 left have ages 4000 and 1000,
		// and the first is reused.
		const int64_t age = int64_t{initialLife[i]} - life[i];
		if (age > oldestAge)
		{
			oldestAge = age;
			oldest = i;
		}
	}
	return oldest;
}

// Returns -1 when no slot is live. On equal ages the highest slot wins, unlike in FindFreeSlot;
// the caller then looks up all slots with the same life values, so it makes no difference which
// piece is found.
int sSplatInstanceDetails::FindOldestLive() const
{
	int oldest = -1;
	int64_t oldestAge = -1;
	for (uint32_t i = 0; i < capacity; ++i)
	{
		if (life[i] == 0 || initialLife[i] == 0)
			continue;
		const int64_t age = int64_t{initialLife[i]} - life[i];
		if (age >= oldestAge)
		{
			oldestAge = age;
			oldest = static_cast<int>(i);
		}
	}
	return oldest;
}

// Puts the unlit colours into the prim, replacing what AnimateSplats lit. The range ends at
// lastLive, which UpdateSplatInstance works out, so new slots are covered only after an update;
// with -1 nothing is written.
void sSplatInstanceDetails::WriteStoredColours()
{
	for (int32_t slot = 0; slot <= lastLive; ++slot)
		for (int k = 0; k < 3; ++k)
			prim->SetColour(3 * slot + k, colours[size_t{3} * static_cast<size_t>(slot) + static_cast<size_t>(k)]);
}

// Changes the prim only; the caller sets the life to 0. The position does the hiding, since
// AnimateSplats may still rewrite the coordinates and colours of a dead slot below lastLive but
// leaves positions alone.
void HideSlot(sSplatInstanceDetails& group, uint32_t slot)
{
	// The second corner takes the first's place, so the triangle has no area.
	const int first = static_cast<int>(3 * slot);
	const Mth::Vector p = group.prim->GetPosition(first);
	group.prim->SetPosition(first + 1, p.x, p.y, p.z);
	group.prim->SetUV(first + 1, group.prim->GetU(first), group.prim->GetV(first));
	group.prim->SetColour(first + 1, group.colours[size_t{3} * slot]);
}

// Ages the live slots first, then, if the group is nearly full, fades out its oldest splat to make
// room. The stored colours change here; they reach the prim through WriteStoredColours or
// AnimateSplats.
void UpdateSplatInstance(sSplatInstanceDetails& group, int32_t ms)
{
	using namespace TextureSplatsDetail;
	group.lastLive = -1;
	int32_t live = 0;
	for (uint32_t slot = 0; slot < group.capacity; ++slot)
	{
		if (group.life[slot] <= 0)
			continue;
		group.life[slot] -= ms;
		uint32_t* colour = &group.colours[size_t{3} * slot];
		if (group.life[slot] > 0)
		{
			// The step is taken once per update whatever ms is, so the speed of the fade follows
			// the number of updates.
			if (group.life[slot] <= kSplatFadeMs)
				for (int k = 0; k < 3; ++k)
					if (Alpha(colour[k]) != 0)
						colour[k] = FadedBy(colour[k], kSplatFadeStep);
			++live;
			group.lastLive = static_cast<int32_t>(slot);
			continue;
		}
		group.life[slot] = 0;
		// Different start and full sizes mark a splat that is still growing. Making them equal
		// ends the growth, so the next time this life runs out the slot is hidden.
		if (group.growthStart[slot] != group.size[slot])
		{
			// The growth has ended: the splat stays at full size for ever.
			group.growthStart[slot] = group.size[slot];
			// Both values restart together, which sets the age back to 0, so a fully grown splat
			// counts as new when the oldest is looked for.
			group.life[slot] = kSplatForever;
			group.initialLife[slot] = kSplatForever;
			++live;
			group.lastLive = static_cast<int32_t>(slot);
			continue;
		}
		HideSlot(group, slot);
	}
	// With 100 slots and a threshold of 25, recycling starts at 75 live slots. With a threshold of
	// 0 it starts only when all slots are live.
	if (live < static_cast<int32_t>(group.capacity) - group.recycleThreshold)
		return;
	const int oldest = group.FindOldestLive();
	if (oldest < 0)
		return;
	// Copied before the loop, because the loop may set the life of the found slot to 0 while later
	// slots still have to be compared with the old value.
	const int32_t oldestLife = group.life[static_cast<size_t>(oldest)];
	const int32_t oldestInitial = group.initialLife[static_cast<size_t>(oldest)];
	// The pieces of one splat get the same life when they are made and age together, so equal
	// values pick them all out. Other splats with the same two values fade along with them.
	for (uint32_t slot = 0; slot < group.capacity; ++slot)
	{
		if (group.life[slot] != oldestLife || group.initialLife[slot] != oldestInitial)
			continue;
		uint32_t* colour = &group.colours[size_t{3} * slot];
		bool storedClear = true;
		bool primClear = true;
		for (int k = 0; k < 3; ++k)
		{
			storedClear = storedClear && Alpha(colour[k]) == 0;
			primClear = primClear && Alpha(group.prim->GetColour(static_cast<int>(3 * slot) + k)) == 0;
		}
		// The slot is freed only when the prim shows alpha 0 as well. The stored alpha reaches 0
		// first, and the last visible step is replaced in the prim before the slot can be given
		// away.
		if (storedClear && primClear)
		{
			group.life[slot] = 0;
			continue;
		}
		for (int k = 0; k < 3; ++k)
			if (Alpha(colour[k]) != 0)
				colour[k] = FadedBy(colour[k], kSplatFadeStep);
	}
}

CTextureSplats::CTextureSplats(ISplatFeelers& feelers, ISplatScene& scene) : m_feelers(feelers), m_scene(scene) {}

CTextureSplats::~CTextureSplats() = default;

// Makes no geometry itself. It starts a box test on a feeler and stores the request, which
// ProcessSplatRequests turns into triangles once that test has stepped. It returns true even when
// no splat will come of the call.
bool CTextureSplats::CreateTextureSplat(const SSplatParams& params)
{
	const float fraction = m_scene.RecycleFraction();
	// std::clamp lets a NaN through, and the group constructor converts the product with this
	// value to an integer, so non-finite numbers become 0 first. Only groups made from now on take
	// the new value.
	m_recycleFraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;

	sSplatTrailRecord* record = nullptr;
	if (params.key != 0)
	{
		const uint32_t now = m_scene.NowMs();
		// A record with a time later than now counts as old; without the first test the unsigned
		// subtraction would wrap.
		const auto recent = [now](const sSplatTrailRecord& r)
		{ return now >= r.time && now - r.time <= kSplatTrailWindowMs; };
		// Old records are dropped on the way, up to the first match. After an erase the index
		// stays, as the next record has moved into that place.
		for (size_t i = 0; i < m_trails.size();)
		{
			sSplatTrailRecord& r = m_trails[i];
			if (!recent(r))
			{
				m_trails.erase(m_trails.begin() + static_cast<std::ptrdiff_t>(i));
				continue;
			}
			Mth::Vector apart = r.position - params.start;
			apart.w = 0.0f;
			if (r.key == params.key && apart.LengthSqr() < kSplatTrailReachSquared)
			{
				// The pointer into the vector stays good to the end of the call, because m_trails
				// is not changed again on this path.
				record = &r;
				break;
			}
			++i;
		}
		if (record == nullptr)
		{
			// The first point of a trail makes no splat.
			m_trails.push_back({params.start, params.key, now});
			return true;
		}
	}

	CTexture* texture = params.texture;
	if (texture == nullptr && params.material == 0 && params.textureName != 0)
		texture = m_scene.FindTexture(params.textureName);

	// The box holds the whole segment, widened by the size on each side. A start x of 0, an end x
	// of 10 and a size of 2 give -2..12, so centre 5 and half extent 7.
	Mth::Vector low(std::min(params.start.x, params.end.x), std::min(params.start.y, params.end.y),
	                std::min(params.start.z, params.end.z), 0.0f);
	Mth::Vector high(std::max(params.start.x, params.end.x), std::max(params.start.y, params.end.y),
	                 std::max(params.start.z, params.end.z), 0.0f);
	const float grow = std::fabs(params.size);
	low -= Mth::Vector(grow, grow, grow, 0.0f);
	high += Mth::Vector(grow, grow, grow, 0.0f);
	Mth::Vector centre = (low + high) * 0.5f;
	centre.w = 1.0f;
	const Mth::Vector halfExtents = (high - low) * 0.5f;

	// Feelers are used in turn. When the turn comes round to one whose request is still pending,
	// the new request replaces it.
	const int index = m_nextFeeler;
	m_nextFeeler = (m_nextFeeler + 1) % kSplatFeelers;
	sSplatRequest& request = m_requests[static_cast<size_t>(index)];
	// Cleared before the box test, so a refused test leaves nothing pending for this feeler.
	request = {};
	if (!m_feelers.CheckBox(index, centre, halfExtents))
		return true;
	request.pending = true;
	request.start = params.start;
	request.end = params.end;
	request.size = params.size;
	request.growthStartSize = params.growthStartSize;
	request.rotation = params.rotation;
	request.maxAngle = params.maxAngle;
	request.life = params.life;
	request.texture = texture;
	request.material = params.material;
	request.blendName = params.blendName;
	request.flags = params.flags;
	request.flagByte = params.flagByte;
	if (record != nullptr)
	{
		request.trail = true;
		// The old position is saved before the record moves on to this point, so the strip can
		// reach back to it. If the box test was refused the record has not moved, and the next
		// point is still measured from the old one.
		request.trailOrigin = record->position;
		record->position = params.start;
		record->time = m_scene.NowMs();
	}
	return true;
}

// Call once a frame. Requests whose feeler has stepped are built, the others wait for a later
// call, and then the groups age by the frame's time.
void CTextureSplats::ProcessSplatRequests(float frameSeconds)
{
	// The upper limit keeps the value inside int32_t, and a non-finite time counts as 0. Fractions
	// are dropped: 0.0167 s gives 16 ms.
	const float elapsed = std::isfinite(frameSeconds) ? std::clamp(frameSeconds * 1000.0f, 0.0f, 1.0e9f) : 0.0f;
	const auto ms = static_cast<int32_t>(elapsed);
	std::vector<uint32_t> names;
	std::vector<const CGeom*> sectors;
	for (int index = 0; index < kSplatFeelers; ++index)
	{
		sSplatRequest& request = m_requests[static_cast<size_t>(index)];
		if (!request.pending || !m_feelers.Stepped(index))
			continue;
		names.clear();
		m_feelers.TouchedSectors(index, names);
		if (!names.empty())
		{
			sectors.clear();
			// Names without geometry are passed over, and sectors beyond kSplatMaxSectors get no
			// part of the splat.
			for (const uint32_t name : names)
				if (const CGeom* geometry = m_scene.FindSectorGeometry(name);
				    geometry != nullptr && sectors.size() < kSplatMaxSectors)
					sectors.push_back(geometry);
			sSplatInstanceDetails* group = BuildTextureSplat(sectors, request);
			if (!request.trail && group != nullptr)
			{
				// The update has to come first, since it moves lastLive up to the new slots and
				// WriteStoredColours stops there.
				UpdateSplatInstance(*group, ms);
				group->WriteStoredColours();
			}
		}
		// Done even when nothing was touched or built, so a request gets a single try.
		m_feelers.Finish(index);
		request.pending = false;
	}
	for (const auto& group : m_groups)
		UpdateSplatInstance(*group, ms);
}

// Projects the triangles of the sectors along the request's line, clips them to the texture's
// square and stores the pieces as slots of one group. Returns that group, or null if no triangle
// got as far as needing one.
sSplatInstanceDetails* CTextureSplats::BuildTextureSplat(std::span<const CGeom* const> sectors,
                                                         const sSplatRequest& request)
{
	using namespace TextureSplatsDetail;
	Mth::Vector toEnd = request.end - request.start;
	toEnd.w = 0.0f;
	const float length = toEnd.Length();
	const Mth::Vector direction = Normalised(toEnd);

	SProjection projection;
	projection.eye = request.start;
	projection.zAxis = Normalised(request.start - request.end);
	Mth::Vector up = LeastAlignedAxis(direction);
	float rotation = request.rotation;
	// A point half the size away from the line lands on 1. A size of 0 makes this infinite and is
	// turned away by the finite test below.
	projection.sx = 2.0f / request.size;
	projection.sy = projection.sx;
	if (request.trail)
	{
		Mth::Vector along = request.start - request.trailOrigin;
		along.w = 0.0f;
		const float reach = along.Length();
		// Without a distance between the two trail points there is no direction to lay the strip
		// along, and the divisions below would be by zero.
		if (reach == 0.0f)
			return nullptr;
		up = along / reach;
		// The strip is as long as the distance between the points and is centred on the new one;
		// its width still comes from the size.
		projection.sy = 2.0f / reach;
		rotation = 0.0f;
	}
	// The cross product vanishes when up is parallel to zAxis, which is why up is the least
	// aligned axis for a splat that is not part of a trail.
	projection.xAxis = Normalised(Mth::CrossProduct(up, projection.zAxis));
	projection.yAxis = Mth::CrossProduct(projection.zAxis, projection.xAxis);
	projection.depthScale = 1.0f / (0.00254f - length);
	if (!std::isfinite(projection.sx) || !std::isfinite(projection.sy) || !std::isfinite(projection.depthScale))
		return nullptr;

	float cu = 1.0f;
	float cv = 1.0f;
	if (request.trail && request.texture != nullptr && request.texture->GetWidth() > 0 &&
	    request.texture->GetHeight() > 0)
	{
		// Shrinks the range of the trail's coordinates: for a 64 by 64 texture the far edges map
		// to about 0.967 and 0.936 instead of 1.
		cu = 1.0f - 2.1f / static_cast<float>(request.texture->GetWidth());
		cv = 1.0f - 4.1f / static_cast<float>(request.texture->GetHeight());
	}
	const float cosR = std::cos(rotation);
	const float sinR = std::sin(rotation);
	// A life of 2.5 gives 2500 ms. Zero or less means for ever, and the cap keeps long lives
	// within the integer.
	const int32_t lifeMs =
	    request.life > 0.0f ? static_cast<int32_t>(std::min(request.life * 1000.0f, static_cast<float>(kSplatForever)))
	                        : kSplatForever;

	// The group is fetched at the first triangle that passes the tests, so a splat that hits
	// nothing leaves no empty group behind. After one refusal it is not asked for again.
	sSplatInstanceDetails* group = nullptr;
	bool refused = false;
	for (const CGeom* geometry : sectors)
	{
		const CPlatGeom* plat = geometry != nullptr ? geometry->AsPlatGeom() : nullptr;
		if (plat == nullptr)
			continue;
		for (const VynXenon::sMesh* mesh : plat->GetMeshes())
		{
			// A stride below 12 bytes cannot hold three floats. The product is taken in 64 bits so
			// that a large mesh cannot wrap round and pass the size test.
			if (mesh == nullptr || mesh->indexCount < 3 || mesh->stride < 12 ||
			    uint64_t{mesh->vertexCount} * mesh->stride > mesh->vertexBufferSize)
				continue;
			const CMeshLocks locks(m_scene.Device(), *mesh);
			if (!locks.Held())
				continue;
			for (const SMeshTriangle& t :
			     MeshTriangles(locks.Indices(), mesh->indexCount, mesh->vertexCount, mesh->primitiveType))
			{
				Mth::Vector p[3];
				Mth::Vector q[3];
				for (int k = 0; k < 3; ++k)
				{
					p[k] = MeshVertexPosition(locks.Vertices() + size_t{t.index[k]} * mesh->stride);
					q[k] = projection.Apply(p[k]);
				}
				// Dropped only if all three corners are beyond the same end. There is no clipping
				// by depth, so a triangle that crosses an end is kept at full depth.
				if ((q[0].z < -1.0f && q[1].z < -1.0f && q[2].z < -1.0f) ||
				    (q[0].z > 1.0f && q[1].z > 1.0f && q[2].z > 1.0f))
					continue;
				const float xy[3][2] = {{q[0].x, q[0].y}, {q[1].x, q[1].y}, {q[2].x, q[2].y}};
				if (!VynXenon::TriangleTouchesUnitSquare(xy[0], xy[1], xy[2]))
					continue;
				const Mth::Vector normal = Normalised(Mth::CrossProduct(p[1] - p[0], p[2] - p[0]));
				// 1 means the surface faces the start squarely and -1 that it faces away. Rounding
				// can push the product just past 1, where acos gives NaN, hence the clamp.
				const float facing = std::clamp(-Mth::DotProduct(direction, normal), -1.0f, 1.0f);
				if (std::acos(facing) > request.maxAngle)
					continue;
				// The piece stands off the surface on the side the splat comes from.
				const Mth::Vector lift = normal * (facing >= 0.0f ? kSplatLift : -kSplatLift);
				if (CollapsedOnAxes(p[0], p[1], p[2]))
					continue;
				if (group == nullptr)
				{
					if (refused)
						continue;
					group = GetSplatInstance(request.material, kSplatDefaultSlots, request.texture);
					if (group == nullptr)
					{
						refused = true;
						continue;
					}
				}

				SPolygon polygon;
				for (int k = 0; k < 3; ++k)
				{
					SClipVertex& v = polygon.vertex[static_cast<size_t>(k)];
					// Positions stay in the mesh's own coordinates; the projection supplies only
					// the texture coordinates.
					v.position = p[k] + lift;
					// Maps -1..1 to 0..1, so a corner on the line itself gets 0.5 before any
					// shrinking for a trail.
					float u = (q[k].x * 0.5f + 0.5f) * cu;
					float w = (q[k].y * 0.5f + 0.5f) * cv;
					if (rotation != 0.0f)
					{
						// The turn is about the middle of the texture. It comes before the
						// clipping, so the square that is cut out turns with the picture.
						const float du = u - 0.5f;
						const float dv = w - 0.5f;
						u = du * cosR - dv * sinR + 0.5f;
						w = du * sinR + dv * cosR + 0.5f;
					}
					v.u = u;
					v.v = w;
				}
				polygon.count = 3;
				for (int edge = 0; edge < 4 && polygon.count >= 3; ++edge)
					polygon = ClipEdge(polygon, edge);
				if (polygon.count < 3)
					continue;

				// A fan round vertex 0: five corners give the triangles 0 1 2, 0 2 3 and 0 3 4,
				// each in its own slot.
				for (size_t k = 1; k + 1 < polygon.count; ++k)
				{
					const SClipVertex* corners[3] = {&polygon.vertex[0], &polygon.vertex[k], &polygon.vertex[k + 1]};
					const uint32_t slot = group->FindFreeSlot();
					// Set before the next FindFreeSlot call, which would otherwise see the slot as
					// free and hand it out again.
					group->life[slot] = lifeMs;
					group->initialLife[slot] = lifeMs;
					group->growthStart[slot] = request.growthStartSize;
					group->size[slot] = request.size;
					for (int c = 0; c < 3; ++c)
					{
						const int vertex = static_cast<int>(3 * slot) + c;
						const SClipVertex& v = *corners[c];
						group->prim->SetPosition(vertex, v.position.x, v.position.y, v.position.z);
						group->prim->SetUV(vertex, v.u, v.v);
						group->prim->SetColour(vertex, v.colour);
						// The stored copy stays unscaled. AnimateSplats works from it each time,
						// so the growth does not build up from frame to frame.
						group->uvs[size_t{6} * slot + size_t{2} * static_cast<size_t>(c)] = v.u;
						group->uvs[size_t{6} * slot + size_t{2} * static_cast<size_t>(c) + 1] = v.v;
						group->colours[size_t{3} * slot + static_cast<size_t>(c)] = v.colour;
					}
				}
			}
		}
	}
	return group;
}

sSplatInstanceDetails* CTextureSplats::GetSplatInstance(uint32_t material, uint32_t capacity, CTexture* texture)
{
	// A group with a material is found by the material alone, whatever texture the request
	// carries.
	if (material != 0)
		texture = nullptr;
	for (const auto& group : m_groups)
		if (group->material == material && group->texture == texture)
			return group.get();
	if (capacity == 0 || capacity > kSplatMaxSlots)
		return nullptr;
	std::unique_ptr<__CPrim> prim = m_scene.MakeGroupPrim();
	if (prim == nullptr)
		return nullptr;
	// Groups are held by pointer, so one handed out earlier stays valid while the vector grows.
	// The Kill methods that erase groups end it.
	m_groups.push_back(
	    std::make_unique<sSplatInstanceDetails>(material, texture, capacity, m_recycleFraction, std::move(prim)));
	return m_groups.back().get();
}

// Rewrites coordinates and colours from the stored values for slots up to lastLive, so it belongs
// after the frame's update.
void CTextureSplats::AnimateSplats()
{
	using namespace TextureSplatsDetail;
	for (const auto& group : m_groups)
	{
		for (int32_t slot = 0; slot <= group->lastLive; ++slot)
		{
			const auto s = static_cast<size_t>(slot);
			float scale = 1.0f;
			if (group->growthStart[s] != group->size[s] && group->size[s] != 0.0f && group->initialLife[s] != 0)
			{
				const float h = group->growthStart[s] / group->size[s];
				const float t = static_cast<float>(int64_t{group->initialLife[s]} - group->life[s]) /
				                static_cast<float>(group->initialLife[s]);
				// Growth from 10 to 40 gives h = 0.25, so the scale is 4 at the start, 1.6 halfway
				// and 1 at the end. Spreading the coordinates about the middle draws the picture
				// smaller on the same triangle.
				const float denominator = t * (1.0f - h) + h;
				scale = denominator != 0.0f ? 1.0f / denominator : 1.0f;
			}
			for (int c = 0; c < 3; ++c)
			{
				const int vertex = 3 * slot + c;
				const float u = group->uvs[6 * s + 2 * static_cast<size_t>(c)];
				const float v = group->uvs[6 * s + 2 * static_cast<size_t>(c) + 1];
				group->prim->SetUV(vertex, (u - 0.5f) * scale + 0.5f, (v - 0.5f) * scale + 0.5f);
				const uint32_t stored = group->colours[3 * s + static_cast<size_t>(c)];
				// The light scales the three colour bytes only; alpha is copied so that lighting
				// cannot disturb the fade.
				const uint32_t lit = uint32_t{Alpha(stored)} << 24 | uint32_t{Lit(stored, 16, m_lighting.x)} << 16 |
				                     uint32_t{Lit(stored, 8, m_lighting.y)} << 8 | Lit(stored, 0, m_lighting.z);
				group->prim->SetColour(vertex, lit);
			}
		}
	}
}

void CTextureSplats::RefreshSplatColours()
{
	for (const auto& group : m_groups)
		group->WriteStoredColours();
}

// Drops the groups with their prims and the trail records. Requests that are still pending stay
// and can make new groups.
void CTextureSplats::KillAllTextureSplats()
{
	m_trails.clear();
	m_groups.clear();
}

// A slot is judged by its first corner only, so the pieces of one splat can be killed separately.
// Trail records in the box go too, and the next point there starts a new trail.
void CTextureSplats::KillTextureSplatsInBox(const Mth::Vector& minimum, const Mth::Vector& maximum)
{
	using namespace TextureSplatsDetail;
	std::erase_if(m_trails, [&](const sSplatTrailRecord& record) { return InBox(record.position, minimum, maximum); });
	for (const auto& group : m_groups)
		for (uint32_t slot = 0; slot < group->capacity; ++slot)
			if (group->life[slot] != 0 && InBox(group->prim->GetPosition(static_cast<int>(3 * slot)), minimum, maximum))
			{
				// Freed and hidden at once, so a killed splat is not drawn until its slot is taken again.
				group->life[slot] = 0;
				HideSlot(*group, slot);
			}
}

void CTextureSplats::KillTextureSplatsByMaterial(uint32_t material)
{
	// Groups made from a texture alone have material 0, so the checksum is also looked up as a
	// texture to catch those. Passing 0 removes all groups without a material.
	CTexture* texture = material != 0 ? m_scene.FindTexture(material) : nullptr;
	std::erase_if(m_groups,
	              [&](const std::unique_ptr<sSplatInstanceDetails>& group) {
		              return group->material == material ||
		                     (group->material == 0 && texture != nullptr && group->texture == texture);
	              });
}

} // namespace Vyn
