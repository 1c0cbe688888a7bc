// Test shapes: placement, the pairwise contact tests, the sweeps, drawing and the resident contact query.
#include "gel/regions/test_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/random.h"
#include "gel/regions/region_manager.h"
#include "gel/regions/resident.h"
#include "gel/regions/visualizer.h"

namespace ss
{
namespace TestShapeDetail
{
namespace
{

// Tests contact between points, circles and capsules in the x/z plane, sweeps a moving position
// against each shape, and gathers the residents a shape touches. TestAgainst passes its own shape
// to the other's TestPoint, TestCircle or TestCapsule, so two calls pick the routine for a pair.
// Mirrored pairs share one routine and flip its normal. SetLocation refreshes position and axis
// together, and the capsule code relies on both.
constexpr float kNear = 0.00001f;
// Serves two measures: displacement components up to this size count as no movement, and x and z
// arrival times may differ by this much.
constexpr float kSweepTolerance = 0.0001f;
constexpr float kNoTime = 3.4e38f;

struct SDelta
{
	float x;
	float z;
	float squared;
};

SDelta Delta(const Mth::Vector& from, const Mth::Vector& to)
{
	const float x = to.x - from.x;
	const float z = to.z - from.z;
	return {x, z, x * x + z * z};
}

// The contact of a circle (centre c, radius r) with a point p, or with a circle whose radius is already in r.
bool CircleContact(const Mth::Vector& c, float r, const Mth::Vector& p, CTestShape::SResidentContact& contact)
{
	const SDelta d = Delta(c, p);
	// Equality passes, so shapes that just touch are in contact with depth 0.
	if (d.squared > r * r)
		return false;
	// kNear is held against a squared distance, so centres less than about 0.003 apart land here.
	// Their direction is unreliable, so the normal is fixed at +x.
	if (d.squared < kNear)
	{
		contact.normal = {1.0f, 0.0f, 0.0f, 1.0f};
		contact.depth = r;
		return true;
	}
	const float length = std::sqrt(d.squared);
	// With c at (0, 0), p at (3, 4) and r 6, length is 5, the normal (0.6, 0.8) points from c to
	// p, and the depth is 1.
	contact.normal = {d.x / length, 0.0f, d.z / length, (p.w - c.w) / length};
	contact.depth = r - length;
	return true;
}

// The contact of a capsule's axis segment (radius r, the other radius already added) with a point p.
bool CapsuleContact(const Mth::Line& segment, float r, const Mth::Vector& point, bool nearOnZeroDelta,
                    CTestShape::SResidentContact& contact)
{
	// GetSegment puts both ends at y 0, so the point is flattened too; otherwise its height would
	// add to the distance.
	const Mth::Vector p{point.x, 0.0f, point.z, point.w};
	Mth::Vector delta;
	const float squared = segment.SquaredDistance(p, &delta);
	if (squared > r * r)
		return false;
	const float length = std::sqrt(delta.x * delta.x + delta.z * delta.z);
	// Circles ask for the second condition, points do not. It catches a zero horizontal delta even
	// when squared is not below kNear.
	if (squared < kNear || (nearOnZeroDelta && length == 0.0f))
	{
		contact.normal = {1.0f, 0.0f, 0.0f, 1.0f};
		contact.depth = r;
		return true;
	}
	const float d = std::sqrt(squared);
	contact.normal = length > 0.0f ? Mth::Vector{delta.x / length, 0.0f, delta.z / length, segment.start.w}
	                               : Mth::Vector{1.0f, 0.0f, 0.0f, segment.start.w};
	contact.depth = r - d;
	return true;
}

// Lets one routine serve both orders of a pair. The contact is passed by reference, so the nested
// test has filled it before this body runs; on a miss it is left alone.
bool Reversed(bool hit, CTestShape::SResidentContact& contact)
{
	if (hit)
		contact.normal = {-contact.normal.x, -contact.normal.y, -contact.normal.z, -contact.normal.w};
	return hit;
}

// The box test of a start s moving along d against [minimum, maximum] in x and z.
bool SweepBox(const Mth::Vector& s, const Mth::Vector& d, const Mth::Vector& minimum, const Mth::Vector& maximum,
              float& t)
{
	constexpr float kEpsilon = 0.00001f;
	// Latest entry time so far. Starting at 0 discards crossings behind the start, and a final 0
	// means no edge lies ahead.
	float enter = 0.0f;
	bool xOutside = false;
	bool zDecides = false;
	if (s.x < minimum.x || s.x > maximum.x)
	{
		xOutside = true;
		if (std::fabs(d.x) > kEpsilon)
		{
			const float bound = s.x < minimum.x ? minimum.x : maximum.x;
			const float te = (bound - s.x) / d.x;
			if (te > 0.0f)
				enter = te;
		}
	}
	if (s.z < minimum.z || s.z > maximum.z)
	{
		if (std::fabs(d.z) > kEpsilon)
		{
			const float bound = s.z < minimum.z ? minimum.z : maximum.z;
			const float te = (bound - s.z) / d.z;
			// Being inside needs both ranges at once, so the later of the two entry times is the
			// one that counts.
			if (enter < te)
			{
				enter = te;
				zDecides = true;
			}
		}
	}
	else if (!xOutside)
	{
		t = 0.0f;
		return true;
	}
	if (enter == 0.0f)
		return false;
	if (zDecides)
	{
		const float x = s.x + d.x * enter;
		if (x < minimum.x || x > maximum.x)
			return false;
	}
	else
	{
		// The x edge decided, so z must be in range at that time. For a box from -1 to 1, start
		// (-3, 0) and motion (4, 0), enter is 0.5 and z is 0: a hit.
		const float z = s.z + d.z * enter;
		if (z < minimum.z || z > maximum.z)
			return false;
	}
	t = enter;
	return true;
}

} // namespace
} // namespace TestShapeDetail

// Solves for the time at which m + displacement * t is at distance r from k. t is a fraction of
// the displacement and is not capped at 1, so a hit beyond the end of the move still returns true;
// on false t is not written.
bool SweepCircle(const Mth::Vector& m, const Mth::Vector& displacement, const Mth::Vector& k, float r, float& t)
{
	const float fx = m.x - k.x;
	const float fz = m.z - k.z;
	const float a = fx * fx + fz * fz;
	if (r * r >= a)
	{
		t = 0.0f;
		return true;
	}
	const float b = displacement.x * fx + displacement.z * fz;
	// Not moving toward k. A zero displacement also leaves here, before the divisions by e.
	if (b >= 0.0f)
		return false;
	const float e = displacement.x * displacement.x + displacement.z * displacement.z;
	const float disc = 4.0f * b * b - 4.0f * e * (a - r * r);
	if (disc < 0.0f)
		return false;
	if (disc < 0.00001f)
	{
		t = -2.0f * b / (2.0f * e);
		return true;
	}
	const float root = std::sqrt(disc);
	// The smaller root is the entry. With m (0, 0), k (5, 0), r 1 and displacement (10, 0), disc
	// is 400, the roots are 0.6 and 0.4, and 0.4 puts m at x 4, on the rim.
	t = std::min((root - 2.0f * b) / (2.0f * e), (-2.0f * b - root) / (2.0f * e));
	return true;
}

// Each axis is compared on its own, so a move of 0.09 on all three does not count. Orientation is
// ignored here; the capsule's version adds it.
bool CTestShape::HasMoved(const SLocation& location) const
{
	const Mth::Vector& a = m_location.position;
	const Mth::Vector& b = location.position;
	return std::fabs(a.x - b.x) > 0.1f || std::fabs(a.y - b.y) > 0.1f || std::fabs(a.z - b.z) > 0.1f;
}

void CTestShape::SetLocation(const SLocation& location)
{
	m_location = location;
	Mth::Matrix rotation;
	location.orientation.GetMatrix(rotation);
	const Mth::Vector& forward = rotation[Mth::AT];
	const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
	// The flattened forward is scaled back to length 1 so that a tilt does not shorten a capsule.
	// A vertical forward has no heading, so +x is used.
	SetAxis(length == 0.0f ? Mth::Vector{1.0f, 0.0f, 0.0f, 0.0f}
	                       : Mth::Vector{forward.x / length, 0.0f, forward.z / length, 0.0f});
}

bool CTestShape::CollectResidentContacts(const CRegionMgr& regions, const uint32_t* exclude,
                                         const std::vector<const CShape*>* shapes,
                                         std::vector<SResidentContact>& contacts, size_t capacity) const
{
	contacts.clear();
	// Declared outside the block below because shapes may point at it throughout the loop.
	std::vector<const CShape*> covered;
	if (shapes == nullptr)
	{
		CollectShapes(regions, covered);
		shapes = &covered;
	}
	for (const CShape* shape : *shapes)
	{
		const CRegion* region = regions.GetRegion(shape->region);
		const ResidentList* residents = region != nullptr ? region->GetShapeResidents(shape->index) : nullptr;
		if (residents == nullptr)
			continue;
		for (CResident* resident : *residents)
		{
			if (exclude != nullptr && resident->GetId() == *exclude)
				continue;
			// A resident can be listed on several shapes; one already recorded is not added twice.
			const bool known = std::any_of(contacts.begin(), contacts.end(),
			                               [resident](const SResidentContact& c) { return c.resident == resident; });
			const CTestShape* other = resident->GetTestShape();
			SResidentContact contact;
			if (known || other == nullptr || !TestAgainst(*other, contact))
				continue;
			// Checked only after a hit, so true means contact even when the list is full. With
			// capacity 0 the first hit returns true and leaves contacts empty.
			if (contacts.size() >= capacity)
				return true;
			contact.resident = resident;
			contacts.push_back(contact);
		}
	}
	return !contacts.empty();
}

// Points.

void CTestPoint::Draw(CVisualizer& visualizer, uint32_t colour, float) const
{
	visualizer.DrawCircle(m_location.position, 0.3f, colour, 1);
}

bool CTestPoint::TestPoint(const CTestPoint& point, SResidentContact& contact) const
{
	const Mth::Vector& a = GetPosition();
	const Mth::Vector& b = point.GetPosition();
	if (a.x != b.x || a.z != b.z)
		return false;
	contact.normal = {1.0f, 0.0f, 0.0f, 1.0f};
	contact.depth = 0.0f;
	return true;
}

bool CTestPoint::TestCircle(const CTestCircle& circle, SResidentContact& contact) const
{
	return TestShapeDetail::Reversed(circle.TestPoint(*this, contact), contact);
}

bool CTestPoint::TestCapsule(const CTestCapsule& capsule, SResidentContact& contact) const
{
	return TestShapeDetail::Reversed(capsule.TestPoint(*this, contact), contact);
}

// Treats the moving shape as a bare point. The axis that moves gives a time, and the other axis
// must agree with it.
bool CTestPoint::Sweep(const CTestShape& moving, const Mth::Vector& displacement, float& t) const
{
	using TestShapeDetail::kSweepTolerance;
	const Mth::Vector& m = moving.GetPosition();
	const Mth::Vector& p = GetPosition();
	const float dx = p.x - m.x;
	const float dz = p.z - m.z;
	const Mth::Vector& d = displacement;
	if (std::fabs(d.x) > kSweepTolerance)
	{
		const float at = dx / d.x;
		// Written as a negation so that NaN is rejected along with negative times.
		if (!(at >= 0.0f))
			return false;
		// If z hardly moves, its offset must already be near 0; otherwise both axes must arrive
		// together. Offset (2, 1) with displacement (4, 2) gives 0.5 on both and hits.
		if (std::fabs(d.z) <= kSweepTolerance ? std::fabs(dz) > kSweepTolerance
		                                      : std::fabs(at - dz / d.z) > kSweepTolerance)
			return false;
		t = at;
		return true;
	}
	if (std::fabs(dx) > kSweepTolerance)
		return false;
	if (std::fabs(d.z) > kSweepTolerance)
	{
		const float at = dz / d.z;
		if (!(at >= 0.0f))
			return false;
		t = at;
		return true;
	}
	if (std::fabs(dz) > kSweepTolerance)
		return false;
	t = 0.0f;
	return true;
}

bool CTestPoint::TestAgainst(const CTestShape& other, SResidentContact& contact) const
{
	return other.TestPoint(*this, contact);
}

// Circles.

void CTestCircle::Draw(CVisualizer& visualizer, uint32_t colour, float scale) const
{
	const Mth::Vector& p = GetPosition();
	visualizer.DrawCircle({p.x, p.y + 0.9f, p.z, p.w + 1.0f}, m_radius * scale, colour, 1);
}

bool CTestCircle::TestPoint(const CTestPoint& point, SResidentContact& contact) const
{
	return TestShapeDetail::CircleContact(GetPosition(), m_radius, point.GetPosition(), contact);
}

bool CTestCircle::TestCircle(const CTestCircle& circle, SResidentContact& contact) const
{
	// Adding both radii reduces the pair to a point against one larger circle.
	const float reach = m_radius + circle.GetRadius();
	const TestShapeDetail::SDelta d = TestShapeDetail::Delta(GetPosition(), circle.GetPosition());
	if (d.squared > reach * reach)
		return false;
	// Caught before CircleContact, whose own branch for coincident centres would give a fixed +x
	// normal.
	if (d.squared < TestShapeDetail::kNear)
	{
		// Coincident centres: a random horizontal direction.
		const int a = Mth::Rnd(10000);
		const int b = Mth::Rnd(10000);
		float x = static_cast<float>(b) * 0.0001f;
		float z = static_cast<float>(a) * 0.0001f;
		const float length = std::sqrt(x * x + z * z);
		if (length > 0.0f)
		{
			x /= length;
			z /= length;
		}
		contact.normal = {x, 0.0f, z, 1.0f};
		contact.depth = reach;
		return true;
	}
	return TestShapeDetail::CircleContact(GetPosition(), reach, circle.GetPosition(), contact);
}

bool CTestCircle::TestCapsule(const CTestCapsule& capsule, SResidentContact& contact) const
{
	return TestShapeDetail::Reversed(capsule.TestCircle(*this, contact), contact);
}

bool CTestCircle::Sweep(const CTestShape& moving, const Mth::Vector& displacement, float& t) const
{
	return SweepCircle(moving.GetPosition(), displacement, GetPosition(), m_radius, t);
}

bool CTestCircle::TestAgainst(const CTestShape& other, SResidentContact& contact) const
{
	return other.TestCircle(*this, contact);
}

// Capsules.

bool CTestCapsule::HasMoved(const SLocation& location) const
{
	const Mth::Quat& a = m_location.orientation;
	const Mth::Quat& b = location.orientation;
	// A turn moves the capsule's ends without moving its centre, so any difference in orientation
	// counts, with no tolerance.
	return CTestShape::HasMoved(location) || a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
}

// The axis without its round ends, so the whole capsule reaches one radius further each way.
// Centre x 5, axis +x and length 4 give a start at x 7 and an end at x 3.
Mth::Line CTestCapsule::GetSegment() const
{
	const Mth::Vector& c = GetPosition();
	const float hx = m_axis.x * m_length * 0.5f;
	const float hz = m_axis.z * m_length * 0.5f;
	const float hw = m_axis.w * m_length * 0.5f;
	return {{c.x + hx, 0.0f, c.z + hz, c.w + hw}, {c.x - hx, 0.0f, c.z - hz, c.w - hw}};
}

void CTestCapsule::Draw(CVisualizer& visualizer, uint32_t colour, float scale) const
{
	const Mth::Vector& c = GetPosition();
	const float hx = m_axis.x * m_length * 0.5f;
	const float hz = m_axis.z * m_length * 0.5f;
	const Mth::Vector first{c.x + hx, c.y + 0.9f, c.z + hz, c.w + 1.0f};
	const Mth::Vector second{c.x - hx, c.y + 0.9f, c.z - hz, c.w + 1.0f};
	visualizer.DrawCircle(first, m_radius * scale, colour, 1);
	visualizer.DrawCircle(second, m_radius * scale, colour, 1);
	const float sx = m_axis.z * m_radius;
	const float sz = -m_axis.x * m_radius;
	visualizer.DrawBand({first.x + sx, first.y, first.z + sz, 1.0f}, {second.x + sx, second.y, second.z + sz, 1.0f},
	                    colour, 1);
	visualizer.DrawBand({first.x - sx, first.y, first.z - sz, 1.0f}, {second.x - sx, second.y, second.z - sz, 1.0f},
	                    colour, 1);
}

bool CTestCapsule::TestPoint(const CTestPoint& point, SResidentContact& contact) const
{
	return TestShapeDetail::CapsuleContact(GetSegment(), m_radius, point.GetPosition(), false, contact);
}

bool CTestCapsule::TestCircle(const CTestCircle& circle, SResidentContact& contact) const
{
	return TestShapeDetail::CapsuleContact(GetSegment(), m_radius + circle.GetRadius(), circle.GetPosition(), true,
	                                       contact);
}

bool CTestCapsule::TestCapsule(const CTestCapsule& capsule, SResidentContact& contact) const
{
	const Mth::Line own = GetSegment();
	const Mth::Line other = capsule.GetSegment();
	float s = 0.0f;
	float t = 0.0f;
	const float squared = own.SquaredDistanceToLine(other, &s, &t);
	const float reach = m_radius + capsule.GetRadius();
	if (squared > reach * reach)
		return false;
	Mth::Vector p1;
	Mth::Vector p2;
	own.GetPoint(&p1, s);
	other.GetPoint(&p2, t);
	const float dx = p2.x - p1.x;
	const float dy = p2.y - p1.y;
	const float dz = p2.z - p1.z;
	const float between = dx * dx + dy * dy + dz * dz;
	// The bound is on a squared distance, about 0.03 in length; below it the offset is too short
	// to give a dependable normal.
	if (between < 0.001f)
	{
		// The axes cross: the normal is across this capsule's axis, on the side the other axis turns to.
		const Mth::Vector& a = m_axis;
		const Mth::Vector& b = capsule.GetAxis();
		// The sign of this cross product picks one of the two perpendiculars. With a (1, 0) and b
		// (0, 1), k is 1 and the normal is (0, 0, -1).
		const float k = a.x * b.z - a.z * b.x;
		contact.normal = k > 0.0f ? Mth::Vector{a.z, 0.0f, -a.x, 1.0f} : Mth::Vector{-a.z, 0.0f, a.x, -1.0f};
		contact.depth = reach;
		return true;
	}
	const float length = std::sqrt(between);
	// Points from this capsule toward the other. The w difference is not divided by the length.
	contact.normal = {dx / length, dy / length, dz / length, p2.w - p1.w};
	contact.depth = reach - std::sqrt(squared);
	return true;
}

// Treats the capsule as a rectangle with a circle at each end and takes the earliest hit. The box
// is swept in the capsule's own frame and the circles in world coordinates; turning keeps lengths,
// so the times can be compared.
bool CTestCapsule::Sweep(const CTestShape& moving, const Mth::Vector& displacement, float& t) const
{
	const Mth::Vector& m = moving.GetPosition();
	const Mth::Vector& k = GetPosition();
	const Mth::Vector& u = m_axis;
	const float half = m_length * 0.5f;
	// The first component runs along the axis, the third across it. For axis (0, 1) the offset (3,
	// 4) becomes (4, -3).
	const Mth::Vector start{u.x * (m.x - k.x) + u.z * (m.z - k.z), 0.0f, u.x * (m.z - k.z) - u.z * (m.x - k.x), 1.0f};
	const Mth::Vector& d = displacement;
	const Mth::Vector direction{u.x * d.x + u.z * d.z, 0.0f, u.x * d.z - u.z * d.x, 0.0f};
	float tb = 0.0f;
	const bool box =
	    TestShapeDetail::SweepBox(start, direction, {-half, 0.0f, -m_radius, 1.0f}, {half, 0.0f, m_radius, 1.0f}, tb);
	float t1 = TestShapeDetail::kNoTime;
	float t2 = TestShapeDetail::kNoTime;
	const bool hit1 = SweepCircle(m, d, {k.x - u.x * half, 0.0f, k.z - u.z * half, 1.0f}, m_radius, t1);
	const bool hit2 = SweepCircle(m, d, {k.x + u.x * half, 0.0f, k.z + u.z * half, 1.0f}, m_radius, t2);
	if (!hit1)
		t1 = TestShapeDetail::kNoTime;
	if (!hit2)
		t2 = TestShapeDetail::kNoTime;
	// The box wins only if it is hit strictly before both circles; on a tie a circle's time is
	// used.
	if (!box || (hit1 && t1 <= tb) || (hit2 && t2 <= tb))
	{
		if (hit2 && (!hit1 || t2 < t1))
			t = t2;
		else if (hit1)
			t = t1;
		else
			return false;
		return true;
	}
	t = tb;
	return true;
}

bool CTestCapsule::TestAgainst(const CTestShape& other, SResidentContact& contact) const
{
	return other.TestCapsule(*this, contact);
}

} // namespace ss
