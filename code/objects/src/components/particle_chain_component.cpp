// The particle chain component: its chains from the object's structure, their simulation every frame (integration,
// the pinned ends, relaxation and the collision plane), their ribbons and the member functions.
#include "objects/components/particle_chain_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/particle_component.h"
#include "objects/composite/composite_object_manager.h"
#include "render/core/prim.h"

namespace Obj
{

using namespace Crc::literals;

namespace ParticleChainDetail
{

constexpr uint32_t kLockPos = "Chain_LockPos"_crc;
constexpr uint32_t kSetCollision = 0x286ba49cu;
constexpr uint32_t kSetVisibility = "Chain_SetVisibility"_crc;
constexpr uint32_t kFirstCollisionBone = 0x0078395bu;
constexpr uint32_t kRate = 0x41e56e7bu;
constexpr uint32_t kDistance = 0x5f8314b3u;
constexpr uint32_t kLinkOn = 0x07ebde63u;
constexpr uint32_t kLinkOff = 0xb721ab4au;
constexpr uint32_t kKeepBehind = 0x4bfbdc28u;

// The zero entry ends the table. A name listed here also needs its case in CallMemberFunction, or
// the call falls through to the base component.
constexpr Script::SMemberEntry kMembers[] = {
    {kLockPos, kParticleChainComponentType, nullptr},
    {kSetCollision, kParticleChainComponentType, nullptr},
    {kSetVisibility, kParticleChainComponentType, nullptr},
    {0, 0, nullptr},
};

Mth::Vector Point(const Mth::Vector& v) { return {v.x, v.y, v.z, 1.0f}; }

// A bone's name, or 0 written as a number (the object's origin).
bool ReadBone(const Script::CStruct& entry, uint32_t key, uint32_t& bone)
{
	// The checksum form is tried first and the number second. When neither is there, `bone` is
	// left as it was, which lets ReadChain treat the start bone as optional.
	if (entry.GetChecksum(key, &bone))
		return true;
	int32_t number = 0;
	if (!entry.GetInteger(key, &number))
		return false;
	bone = static_cast<uint32_t>(number);
	return true;
}

// An object's transform applied to a point in its space: its display matrix's rotation, then its position.
Mth::Vector ToWorld(const CCompositeObject& object, const Mth::Vector& local)
{
	// The matrix rows are the object's axes in the world, so a local point (0, 2, 0) ends up two
	// units along m[1] from the position. The w of `local` plays no part.
	const Mth::Matrix& m = object.GetDisplayMatrix();
	const Mth::Vector& at = object.GetPos();
	return {at.x + local.x * m[0].x + local.y * m[1].x + local.z * m[2].x,
	        at.y + local.x * m[0].y + local.y * m[1].y + local.z * m[2].y,
	        at.z + local.x * m[0].z + local.y * m[1].z + local.z * m[2].z, 1.0f};
}

// The uniform cubic B-spline basis of four points at u in [0, 1].
Mth::Vector Basis(const Mth::Vector& a, const Mth::Vector& b, const Mth::Vector& c, const Mth::Vector& d, float u)
{
	// The four weights add up to 1 for any u, which keeps the result within the hull of its
	// points. At u = 0 they are 1/6, 4/6, 1/6 and 0, so the curve passes near an inner point
	// rather than through it.
	const float u2 = u * u;
	const float u3 = u2 * u;
	const float wa = (1.0f - 3.0f * u + 3.0f * u2 - u3) / 6.0f;
	const float wb = (4.0f - 6.0f * u2 + 3.0f * u3) / 6.0f;
	const float wc = (1.0f + 3.0f * u + 3.0f * u2 - 3.0f * u3) / 6.0f;
	const float wd = u3 / 6.0f;
	return {a.x * wa + b.x * wb + c.x * wc + d.x * wd, a.y * wa + b.y * wb + c.y * wc + d.y * wd,
	        a.z * wa + b.z * wb + c.z * wc + d.z * wd, 1.0f};
}

} // namespace ParticleChainDetail

// The repeated end points make the curve start and finish exactly on the chain's ends. At t = 0
// the three points with any weight are all the first one, and at t = 1 they are all the last.
Mth::Vector EvaluateChainSpline(const std::vector<SChainPoint>& points, float t)
{
	using namespace ParticleChainDetail;
	const int32_t n = static_cast<int32_t>(points.size());
	if (n == 0)
		return {0.0f, 0.0f, 0.0f, 1.0f};
	if (n == 1)
		return Point(points[0].pos);
	// The control points: the first and last three times each, n + 4 in all, n + 1 curve pieces.
	auto control = [&](int32_t i) -> const Mth::Vector& { return points[std::clamp(i - 2, 0, n - 1)].pos; };
	// Four points give 5 pieces. t = 0.5 then gives m = 2.5, which is piece 2 at u = 0.5, and its
	// controls 2 to 5 are the points 0 to 3.
	const int32_t pieces = n + 1;
	const float m = std::clamp(t, 0.0f, 1.0f) * static_cast<float>(pieces);
	// At t = 1, m equals the number of pieces; the limit keeps it on the last piece with u = 1
	// instead of starting one past the end.
	const int32_t piece = std::min(static_cast<int32_t>(m), pieces - 1);
	const float u = m - static_cast<float>(piece);
	return Basis(control(piece), control(piece + 1), control(piece + 2), control(piece + 3), u);
}

CParticleChainComponent::CParticleChainComponent() = default;

CParticleChainComponent::~CParticleChainComponent() = default;

bool CParticleChainComponent::RegisterMembers()
{
	return Script::RegisterMemberFunctions(kParticleChainComponentType, ParticleChainDetail::kMembers);
}

// Reads one chain entry, stopping at the first required key that is absent. Fields read before a
// failure stay written in `chain`, so the caller has to drop it when this returns false.
bool CParticleChainComponent::ReadChain(const Script::CStruct& entry, SParticleChain& chain)
{
	using namespace ParticleChainDetail;
	int32_t segments = 0;
	float length = 0.0f;
	const char* missing = nullptr;
	if (!entry.GetInteger("segments"_crc, &segments))
		missing = "segments";
	else if (!entry.GetFloat("LENGTH"_crc, &length))
		missing = "LENGTH";
	else if (!entry.GetChecksum("chainid"_crc, &chain.id))
		missing = "chainid";
	else if (!ReadBone(entry, "bone_end"_crc, chain.endBone))
		missing = "bone_end";
	else if (!entry.GetChecksum("obj_end"_crc, &chain.endObject))
		missing = "obj_end";
	else if (!entry.GetFloat("gravity_force"_crc, &chain.gravity))
		missing = "gravity_force";
	else if (!entry.GetFloat("damp_force"_crc, &chain.damping))
		missing = "damp_force";
	else if (!entry.GetInteger(kRate, &chain.rate))
		missing = "iteration rate";
	const uint32_t owner = GetObject() != nullptr ? GetObject()->GetId() : 0;
	if (missing != nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "particle chain of object %08X: the chain has no \"%s\" and is left out", owner, missing);
		return false;
	}
	// The negated comparison also turns away a NaN length, which would pass a plain "length <= 0"
	// test. One segment is the least that gives the two end points Relax relies on.
	if (segments < 1 || !(length > 0.0f) || !std::isfinite(length))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "particle chain %08X of object %08X: %d segments of total length %g make no chain", chain.id, owner,
		          segments, static_cast<double>(length));
		return false;
	}
	if (segments + 1 > kMaxChainPoints)
	{
		Core::LogOnce(Core::LogChannel::Object, "chain points cut", Core::LogLevel::Warning,
		              "a particle chain of %d segments keeps %d", segments, kMaxChainPoints - 1);
		segments = kMaxChainPoints - 1;
	}
	// The ribbon is optional: with no resolution, or a negative one, pieces is 0 and the chain is
	// simulated without being drawn.
	int32_t pieces = 0;
	entry.GetInteger("splineresolution"_crc, &pieces);
	if (pieces > kMaxChainPieces)
	{
		Core::LogOnce(Core::LogChannel::Object, "chain pieces cut", Core::LogLevel::Warning,
		              "a particle chain of %d ribbon pieces keeps %d", pieces, kMaxChainPieces);
		pieces = kMaxChainPieces;
	}
	chain.pieces = std::max(pieces, 0);
	chain.rate = std::clamp(chain.rate, 0, kMaxChainRate);
	chain.points.assign(static_cast<size_t>(segments) + 1, SChainPoint{});
	// This uses the segment count after the cut, so a shortened chain still has its full total
	// length. A length of 10 over 4 segments gives 5 points resting 2.5 apart.
	chain.restLength = length / static_cast<float>(segments);
	ReadBone(entry, "bone_start"_crc, chain.startBone);
	Mth::Vector offset;
	if (entry.GetVector("start_offset"_crc, &offset))
		chain.startOffset = Point(offset);
	if (entry.GetVector("end_offset"_crc, &offset))
		chain.endOffset = Point(offset);
	chain.localSpace = entry.ContainsFlag("local_space"_crc);
	entry.GetFloat(kDistance, &chain.collisionDistance);
	entry.GetInteger(kLinkOn, &chain.linkOn);
	entry.GetInteger(kLinkOff, &chain.linkOff);
	chain.keepBehind = entry.ContainsFlag(kKeepBehind);
	return true;
}

// Starts the component over: old chains and their ribbons go, and the solver clock returns to
// zero. m_previousDt is seeded with the current frame time because the first Update divides by it
// to get velocities.
void CParticleChainComponent::InitFromStructure(Script::CStruct* params)
{
	using namespace ParticleChainDetail;
	m_chains.clear();
	m_collision = false;
	m_hidden = false;
	m_solverTime = 0.0f;
	m_performed = 0.0f;
	m_previousDt = ComponentFrameTime(*this);
	if (params == nullptr)
		return;
	// The presence of this structure alone switches collision on. Whether the bones exist is found
	// out each frame by CollisionPlane.
	Script::CStruct* collision = nullptr;
	if (params->GetStructure("collision_info"_crc, &collision) && collision != nullptr)
	{
		m_collision = true;
		collision->GetChecksum(kFirstCollisionBone, &m_collisionBones[0]);
		collision->GetChecksum("bone_right"_crc, &m_collisionBones[1]);
		collision->GetChecksum("bone_center"_crc, &m_collisionBones[2]);
	}
	Script::CArray* chains = nullptr;
	if (!params->GetArray("chains"_crc, &chains) || chains == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "particle chain of object %08X: no \"chains\"",
		          GetObject() != nullptr ? GetObject()->GetId() : 0);
		return;
	}
	if (chains->GetType() != Script::ESymbolType::Structure)
		return;
	// An object outside a manager has no drawing service; its chains are still built and
	// simulated, only without ribbons.
	const CCompositeObjectManager* manager = GetObject() != nullptr ? GetObject()->GetComponentManager() : nullptr;
	IObjectPrims* prims = manager != nullptr ? manager->Services().prims : nullptr;
	for (uint32_t i = 0; i < chains->GetSize(); ++i)
	{
		const Script::CStruct* entry = chains->GetStructure(i);
		// A bad entry is skipped by itself and the entries after it are still read.
		SParticleChain chain;
		if (entry == nullptr || !ReadChain(*entry, chain))
			continue;
		if (prims != nullptr && chain.pieces > 0)
			chain.prim = prims->MakePrim();
		if (chain.prim != nullptr)
		{
			// Four corners and two triangles a piece.
			chain.prim->SetWorldSpace();
			chain.prim->SetBlendMode("blend"_crc);
			// Ten pieces need 40 vertices and 60 indices. Colours and indices are written once
			// here; Draw later changes only the positions and the vertex count.
			chain.prim->Begin(Vyn::kPrimColour, Vyn::kPrimTriangleList, chain.pieces * 4, chain.pieces * 6);
			for (int32_t p = 0; p < chain.pieces; ++p)
			{
				for (int32_t c = 0; c < 4; ++c)
					chain.prim->SetColour(p * 4 + c, kChainColour);
				// The two triangles share the diagonal from corner 0 to corner 2. Draw has to
				// write its corners going round the quad in this same order.
				chain.prim->AddTriangleIndices(p * 4, p * 4 + 1, p * 4 + 2);
				chain.prim->AddTriangleIndices(p * 4, p * 4 + 2, p * 4 + 3);
			}
			chain.prim->End();
			// Seen from either side.
			chain.prim->SetCullMode(2);
			// The corners have no positions yet, so the ribbon stays empty until the first Draw.
			chain.prim->SetVertexCount(0);
		}
		m_chains.push_back(std::move(chain));
	}
}

// The world position the first point is pinned to. With bone 0, or a bone whose matrix can't be
// had, the offset counts from the object's origin instead. The object must not be null, which
// Update checks beforehand.
Mth::Vector CParticleChainComponent::StartTarget(const SParticleChain& chain) const
{
	const CCompositeObject& object = *GetObject();
	Mth::Vector local = chain.startOffset;
	Mth::Matrix bone;
	const CCompositeObjectManager* manager = object.GetComponentManager();
	if (chain.startBone != 0 && manager != nullptr &&
	    manager->Services().skeletons.GetBoneMatrix(object, chain.startBone, &bone))
		local = bone.Transform(chain.startOffset);
	return ParticleChainDetail::ToWorld(object, local);
}

// The world position the last point is pinned to, found by looking the end object up by id on each
// call, so no pointer outlives that object. When it is missing or dead, the target is the world
// origin.
Mth::Vector CParticleChainComponent::EndTarget(const SParticleChain& chain, float solverTime) const
{
	const CCompositeObject& object = *GetObject();
	CBaseManager* objects = object.GetManager() != nullptr ? object.GetManager() : object.GetComponentManager();
	auto* end = objects != nullptr ? dynamic_cast<CCompositeObject*>(objects->GetObjectByID(chain.endObject)) : nullptr;
	if (end == nullptr || end->IsDead())
		return {0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector local = chain.endOffset;
	Mth::Matrix bone;
	const CCompositeObjectManager* manager = end->GetComponentManager();
	if (chain.endBone != 0 && manager != nullptr &&
	    manager->Services().skeletons.GetBoneMatrix(*end, chain.endBone, &bone))
		local = bone.Transform(chain.endOffset);
	Mth::Vector target = ParticleChainDetail::ToWorld(*end, local);
	// The target is moved along the end object's velocity by the solver time: at 4 units a second
	// and a solver time of 0.25 it lies 1 unit ahead.
	const Mth::Vector& vel = end->GetVel();
	return {target.x + vel.x * solverTime, target.y + vel.y * solverTime, target.z + vel.z * solverTime, 1.0f};
}

// The normal runs from the first bone to the second and the plane passes through the third. When
// this returns false the outputs may be unset; Update then passes collide as false and Relax
// doesn't read them.
bool CParticleChainComponent::CollisionPlane(Mth::Vector& normal, Mth::Vector& point) const
{
	const CCompositeObject& object = *GetObject();
	const CCompositeObjectManager* manager = object.GetComponentManager();
	if (manager == nullptr)
		return false;
	Mth::Vector at[3];
	for (int i = 0; i < 3; ++i)
	{
		Mth::Matrix bone;
		if (!manager->Services().skeletons.GetBoneMatrix(object, m_collisionBones[i], &bone))
			return false;
		// Row 3 of the bone matrix is its translation, here still in the object's space.
		at[i] = ParticleChainDetail::ToWorld(object, bone[3]);
	}
	normal = {at[1].x - at[0].x, at[1].y - at[0].y, at[1].z - at[0].z, 0.0f};
	// Two bones at one place give no direction, and normalising would divide by zero.
	if (!(normal.Length() > 0.0f))
		return false;
	normal.Normalize();
	point = at[2];
	return true;
}

// One pass walks the segments in order, each starting from where the one before left their shared
// point, so several passes are needed to settle. Only `pos` changes in the length step, so the
// correction shows up as velocity in the next Update.
void CParticleChainComponent::Relax(SParticleChain& chain, const Mth::Vector& start, const Mth::Vector& end,
                                    bool collide, const Mth::Vector& normal, const Mth::Vector& point)
{
	std::vector<SChainPoint>& p = chain.points;
	const size_t last = p.size() - 1;
	p[0].pos = start;
	p[last].pos = end;
	for (size_t i = 0; i < last; ++i)
	{
		Mth::Vector& a = p[i].pos;
		Mth::Vector& b = p[i + 1].pos;
		const Mth::Vector d{b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
		// With a rest length of 2 and a length of 3, k is 1/6 and both inner points move 0.5,
		// which restores 2. Next to a pinned end only one point moves, leaving 2.5 for later
		// passes to shorten.
		const float length = d.Length();
		// Coincident points have no direction to be pushed in, and the division below would fail.
		if (!(length > 0.0f))
			continue;
		// Half the error, along the segment.
		const float k = 0.5f * (length - chain.restLength) / length;
		// A segment at a pinned end moves only its inner point, so the chain keeps to its attachments.
		if (i + 1 != last)
			b = {b.x - d.x * k, b.y - d.y * k, b.z - d.z * k, 1.0f};
		if (i != 0)
			a = {a.x + d.x * k, a.y + d.y * k, a.z + d.z * k, 1.0f};
	}
	if (!collide)
		return;
	// The link numbers are point indices with both ends included. They come unchecked from
	// scripts, so they are held to the chain here; a range that comes out reversed simply collides
	// nothing.
	const int32_t from = std::max(chain.linkOn, 0);
	const int32_t to = std::min(chain.linkOff, static_cast<int32_t>(last));
	const Mth::Vector plane{point.x + normal.x * chain.collisionDistance, point.y + normal.y * chain.collisionDistance,
	                        point.z + normal.z * chain.collisionDistance, 1.0f};
	for (int32_t i = from; i <= to; ++i)
	{
		SChainPoint& q = p[static_cast<size_t>(i)];
		const float side =
		    (q.pos.x - plane.x) * normal.x + (q.pos.y - plane.y) * normal.y + (q.pos.z - plane.z) * normal.z;
		// `side` is the signed distance from the shifted plane, and keepBehind picks which side is
		// allowed. Without it, a point at side = -0.3 is moved 0.3 along the normal and lands on
		// the plane.
		if (chain.keepBehind ? side <= 0.0f : side >= 0.0f)
			continue;
		q.pos = {q.pos.x - normal.x * side, q.pos.y - normal.y * side, q.pos.z - normal.z * side, 1.0f};
		// The previous position moves by the same amount, so being pushed out adds no velocity and
		// the point doesn't bounce.
		q.previous = {q.previous.x - normal.x * side, q.previous.y - normal.y * side, q.previous.z - normal.z * side,
		              1.0f};
	}
}

// Rebuilds the ribbon's corners from the spline, one quad a piece. Each piece starts at the point
// where the last one ended, so with 4 pieces the curve is sampled at 0, 0.25, 0.5, 0.75 and 1.
void CParticleChainComponent::Draw(SParticleChain& chain, bool hidden)
{
	Vyn::__CPrim* prim = chain.prim.get();
	if (prim == nullptr)
		return;
	if (hidden)
	{
		prim->SetVertexCount(0);
		return;
	}
	const CCompositeObject& object = *GetObject();
	const CCompositeObjectManager* manager = object.GetComponentManager();
	Mth::Vector camera;
	const bool hasCamera = manager != nullptr && manager->Services().view.GetCurrentCameraPosition(&camera);
	const float n = static_cast<float>(chain.pieces);
	Mth::Vector from = EvaluateChainSpline(chain.points, 0.0f);
	for (int32_t i = 0; i < chain.pieces; ++i)
	{
		const Mth::Vector to = EvaluateChainSpline(chain.points, static_cast<float>(i + 1) / n);
		const Mth::Vector along{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
		// Across the ribbon: perpendicular to the curve and to the view of it (straight up without a camera).
		const Mth::Vector view = hasCamera ? Mth::Vector(from.x - camera.x, from.y - camera.y, from.z - camera.z, 0.0f)
		                                   : Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f);
		Mth::Vector side = Mth::CrossProduct(view, along);
		// When the view runs straight along the curve, `side` stays zero and the piece collapses
		// to no width instead of dividing by zero.
		if (side.Length() > 0.0f)
			side.Normalize();
		const float h = kChainRibbonHalfWidth;
		const int32_t v = i * 4;
		prim->SetPosition(v, from.x - side.x * h, from.y - side.y * h, from.z - side.z * h);
		prim->SetPosition(v + 1, from.x + side.x * h, from.y + side.y * h, from.z + side.z * h);
		prim->SetPosition(v + 2, to.x + side.x * h, to.y + side.y * h, to.z + side.z * h);
		prim->SetPosition(v + 3, to.x - side.x * h, to.y - side.y * h, to.z - side.z * h);
		from = to;
	}
	prim->SetVertexCount(chain.pieces * 4);
}

// Steps each chain in a fixed order: integrate, work out the passes, find the two targets, relax,
// draw. The frame time, the collision plane and the hidden state are worked out once and shared by
// the chains. Hidden chains keep simulating.
void CParticleChainComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	const float dt = ComponentFrameTime(*this);
	Mth::Vector normal, point;
	const bool collide = m_collision && CollisionPlane(normal, point);
	const Mth::Vector& vel = object->GetVel();
	const bool hidden = m_hidden || object->IsHidden();
	for (SParticleChain& chain : m_chains)
	{
		// Integration, last point to first.
		for (size_t i = chain.points.size(); i-- > 0;)
		{
			SChainPoint& q = chain.points[i];
			// Both positions shift together, so the chain is carried along by the object's motion
			// without that motion counting as velocity.
			if (chain.localSpace)
			{
				const Mth::Vector shift{vel.x * dt, vel.y * dt, vel.z * dt, 0.0f};
				q.pos = {q.pos.x + shift.x, q.pos.y + shift.y, q.pos.z + shift.z, 1.0f};
				q.previous = {q.previous.x + shift.x, q.previous.y + shift.y, q.previous.z + shift.z, 1.0f};
			}
			Mth::Vector v{0.0f, 0.0f, 0.0f, 0.0f};
			// The velocity isn't stored but follows from the last step, so it has to be divided by
			// that step's time and not by this one's. A previous time of zero gives a chain at
			// rest.
			if (m_previousDt > 0.0f)
				v = {(q.pos.x - q.previous.x) / m_previousDt, (q.pos.y - q.previous.y) / m_previousDt,
				     (q.pos.z - q.previous.z) / m_previousDt, 0.0f};
			const float keep = 1.0f - chain.damping * dt;
			// Gravity is positive downwards along y: from rest, with a force of 10 and dt = 0.1,
			// the point drops 0.1.
			Mth::Vector next{q.pos.x + v.x * keep * dt, q.pos.y + v.y * keep * dt - chain.gravity * dt * dt,
			                 q.pos.z + v.z * keep * dt, 1.0f};
			q.previous = q.pos;
			q.pos = next;
		}
		// Relaxation passes: the solver time and the passes performed are the component's, advanced by each chain.
		m_solverTime += dt;
		// The fraction carries over. At a rate of 10 and steps of 0.25, the first gives 2.5 and so
		// 2 passes, and the second gives 5 - 2 = 3.
		int32_t passes = static_cast<int32_t>(m_solverTime * static_cast<float>(chain.rate) - m_performed);
		passes = std::clamp(passes, 0, kMaxChainPassesPerFrame);
		m_performed += static_cast<float>(passes);
		if (m_solverTime >= 1.0f)
		{
			// Whole seconds are taken off both counters so they stay small: at a rate of 10, a
			// time of 1.25 with 12 passes becomes 0.25 with 2. The floor at 0 drops any passes
			// still owed because of the limit per frame.
			const float whole = std::floor(m_solverTime);
			m_solverTime -= whole;
			m_performed = std::max(m_performed - whole * static_cast<float>(chain.rate), 0.0f);
		}
		m_lastPasses = passes;
		const Mth::Vector start = StartTarget(chain);
		const Mth::Vector end = EndTarget(chain, m_solverTime);
		// With no pass due, neither the pinning of the ends nor the collision is applied this
		// frame.
		for (int32_t pass = 0; pass < passes; ++pass)
			Relax(chain, start, end, collide, normal, point);
		Draw(chain, hidden);
	}
	// Set only after the loop, since each chain still divides by the previous frame's time.
	m_previousDt = dt;
}

int CParticleChainComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	using namespace ParticleChainDetail;
	switch (name)
	{
	case kLockPos:
	{
		uint32_t id = 0;
		Mth::Vector at;
		if (params == nullptr || !params->GetChecksum("chainid"_crc, &id) || !params->GetVector("lock_pos"_crc, &at))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "Chain_LockPos needs \"chainid\" and \"lock_pos\"");
			return 0;
		}
		// "link_index" names the link, "first_link" the first; otherwise the last.
		int32_t link = -1;
		// `named` tells a given -1, which is reported as out of range, from the default -1, which
		// means the last link.
		const bool named = params->GetInteger("link_index"_crc, &link);
		if (!named)
			link = params->ContainsFlag("first_link"_crc) ? 0 : -1;
		// The search goes on after a match, so chains that share an id are all moved.
		for (SParticleChain& chain : m_chains)
		{
			if (chain.id != id)
				continue;
			const int32_t last = static_cast<int32_t>(chain.points.size()) - 1;
			if (named && (link < 0 || link > last))
			{
				Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
				          "Chain_LockPos: chain %08X has no link %d (0 to %d)", id, link, last);
				continue;
			}
			// `previous` is left alone, so the jump counts as velocity in the next Update. The
			// first and last points return to their targets at the next relaxation pass.
			chain.points[static_cast<size_t>(link < 0 ? last : link)].pos = Point(at);
		}
		return 1;
	}
	case kSetCollision:
	{
		uint32_t id = 0;
		if (params == nullptr || !params->GetChecksum("chainid"_crc, &id))
			return 0;
		for (SParticleChain& chain : m_chains)
		{
			if (chain.id != id)
				continue;
			// A key left out keeps the chain's present value. The link range isn't checked here
			// because Relax limits it.
			params->GetFloat("dist"_crc, &chain.collisionDistance);
			params->GetInteger("link_on"_crc, &chain.linkOn);
			params->GetInteger("link_off"_crc, &chain.linkOff);
		}
		return 1;
	}
	case kSetVisibility:
		// A call without the flag, or without parameters, shows the chains again.
		m_hidden = params != nullptr && params->ContainsFlag("hide"_crc);
		return 1;
	default:
		return CBaseComponent::CallMemberFunction(name, params, script);
	}
}

} // namespace Obj
