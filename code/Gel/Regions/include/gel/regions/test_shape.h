// Test shapes: the light collision volumes of the spatial regions. A point, a circle, a capsule or an empty shape
// stands at a location in the horizontal plane; a resident (resident.h) owns one. A test shape answers whether it
// overlaps another shape (pairwise contact tests giving a normal and a depth), which residents overlap it, when a
// moving centre first touches it (sweeps), which region edges a circle moving in a direction runs into, and which
// region shapes it covers. All of these work in x and z; only HasMoved and the nearest-resident query measure in 3D.
//
// The pairwise tests dispatch twice: TestAgainst(other) asks the other shape to test this one by its kind. A normal
// points from the shape whose test runs toward the shape given as argument; the reversed tests (a point testing a
// circle, ...) run the other shape's test and negate the normal. The region-facing operations take the region
// manager that holds the shapes and their resident lists. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math.h"
#include "gel/regions/region.h"

namespace ss
{

class CRegionMgr;
class CVisualizer;
class CTestPoint;
class CTestCircle;
class CTestCapsule;

// The movable type every test shape made by the regions uses.
inline constexpr uint32_t kTestShapeMovableType = 1;

class CTestShape
{
public:
	// A contact between two shapes: the resident found (the resident query fills it; pairwise tests leave it), the
	// normal from the testing shape toward the tested one and the overlap (0 for shapes that just touch).
	struct SResidentContact
	{
		CResident* resident = nullptr;
		Mth::Vector normal{0.0f, 0.0f, 0.0f, 0.0f};
		float depth = 0.0f;
	};
	// A region edge a moving circle runs into: where (x and z, the circle's y, w 1), the edge's unit normal into its
	// shape, and how far the circle travels before it touches.
	struct SShapeContact
	{
		Mth::Vector point{0.0f, 0.0f, 0.0f, 1.0f};
		Mth::Vector normal{0.0f, 0.0f, 0.0f, 0.0f};
		float distance = 0.0f;
	};

	// The capacities of the working stores: resident contacts, covered shapes and boundary contacts by default,
	// and the coverage and boundary searches' pending and visited shapes.
	static constexpr size_t kResidentContactCapacity = 200;
	static constexpr size_t kShapeCapacity = 400;
	static constexpr size_t kShapeContactCapacity = 400;
	static constexpr size_t kSearchCapacity = 200;

	explicit CTestShape(uint32_t movableType = kTestShapeMovableType) : m_movableType(movableType) {}
	virtual ~CTestShape() = default;
	CTestShape(const CTestShape&) = default;
	CTestShape& operator=(const CTestShape&) = delete;

	// True when the location's position differs from the shape's by more than 0.1 on an axis (a capsule also when
	// the orientation differs at all).
	virtual bool HasMoved(const SLocation& location) const;
	virtual std::unique_ptr<CTestShape> Clone() const = 0;
	// The radius of the circle around the shape's centre that holds it.
	virtual float GetBoundingRadius() const { return 0.0f; }
	virtual float GetRadius() const { return 0.0f; }
	// Draws the shape through the visualizer (a point: a circle of 0.3) for one draw pass.
	virtual void Draw(CVisualizer& visualizer, uint32_t colour, float scale) const = 0;
	// A capsule takes the direction as its axis; other shapes ignore it.
	virtual void SetAxis(const Mth::Vector&) {}

	// The pairwise tests of this shape against a shape of each kind.
	virtual bool TestPoint(const CTestPoint& point, SResidentContact& contact) const = 0;
	virtual bool TestCircle(const CTestCircle& circle, SResidentContact& contact) const = 0;
	virtual bool TestCapsule(const CTestCapsule& capsule, SResidentContact& contact) const = 0;
	// The earliest t >= 0 at which `moving`'s centre, moved by t × displacement (x and z), touches this shape.
	virtual bool Sweep(const CTestShape& moving, const Mth::Vector& displacement, float& t) const = 0;
	// The walls a circle moving `distance` along `direction` runs into, crossing into neighbours its movable type may
	// enter; only the circle has any. True when a contact was stored; at most `capacity` are.
	virtual bool CollectBoundaryContacts(const CRegionMgr&, const Mth::Vector&, float, std::vector<SShapeContact>& out,
	                                     size_t = kShapeContactCapacity) const
	{
		out.clear();
		return false;
	}
	// The region shapes this shape covers (at most `capacity`): a point's own shape, or the shapes a circle's or a
	// capsule's outline reaches from its own shape across links.
	virtual void CollectShapes(const CRegionMgr& regions, std::vector<const CShape*>& out,
	                           size_t capacity = kShapeCapacity) const = 0;
	// `other` tests this shape by this shape's kind.
	virtual bool TestAgainst(const CTestShape& other, SResidentContact& contact) const = 0;

	// When this shape's centre, moving by t × displacement, first touches `other` (other's Sweep of this shape).
	bool SweepAgainst(const CTestShape& other, const Mth::Vector& displacement, float& t) const
	{
		return other.Sweep(*this, displacement, t);
	}

	// Takes the location; the forward direction of its orientation (flattened, (1, 0, 0) when vertical) becomes the
	// axis.
	void SetLocation(const SLocation& location);
	const SLocation& GetLocation() const { return m_location; }
	const Mth::Vector& GetPosition() const { return m_location.position; }
	uint32_t GetMovableType() const { return m_movableType; }

	// The residents overlapping this shape, found through the resident lists of `shapes` (this shape's own coverage
	// when null), each once, never the one named `*exclude` (when given). `contacts` is emptied first; a full store
	// (`capacity`) ends the search at once with true. True when any contact was found.
	bool CollectResidentContacts(const CRegionMgr& regions, const uint32_t* exclude,
	                             const std::vector<const CShape*>* shapes, std::vector<SResidentContact>& contacts,
	                             size_t capacity = kResidentContactCapacity) const;

protected:
	SLocation m_location;
	uint32_t m_movableType;
};

class CTestPoint : public CTestShape
{
public:
	using CTestShape::CTestShape;

	std::unique_ptr<CTestShape> Clone() const override { return std::make_unique<CTestPoint>(*this); }
	void Draw(CVisualizer& visualizer, uint32_t colour, float scale) const override;
	bool TestPoint(const CTestPoint& point, SResidentContact& contact) const override;
	bool TestCircle(const CTestCircle& circle, SResidentContact& contact) const override;
	bool TestCapsule(const CTestCapsule& capsule, SResidentContact& contact) const override;
	bool Sweep(const CTestShape& moving, const Mth::Vector& displacement, float& t) const override;
	void CollectShapes(const CRegionMgr& regions, std::vector<const CShape*>& out,
	                   size_t capacity = kShapeCapacity) const override;
	bool TestAgainst(const CTestShape& other, SResidentContact& contact) const override;
};

class CTestCircle : public CTestShape
{
public:
	explicit CTestCircle(float radius, uint32_t movableType = kTestShapeMovableType)
	    : CTestShape(movableType), m_radius(radius)
	{
	}

	std::unique_ptr<CTestShape> Clone() const override { return std::make_unique<CTestCircle>(*this); }
	float GetBoundingRadius() const override { return m_radius; }
	float GetRadius() const override { return m_radius; }
	void Draw(CVisualizer& visualizer, uint32_t colour, float scale) const override;
	bool TestPoint(const CTestPoint& point, SResidentContact& contact) const override;
	bool TestCircle(const CTestCircle& circle, SResidentContact& contact) const override;
	bool TestCapsule(const CTestCapsule& capsule, SResidentContact& contact) const override;
	bool Sweep(const CTestShape& moving, const Mth::Vector& displacement, float& t) const override;
	bool CollectBoundaryContacts(const CRegionMgr& regions, const Mth::Vector& direction, float distance,
	                             std::vector<SShapeContact>& out,
	                             size_t capacity = kShapeContactCapacity) const override;
	void CollectShapes(const CRegionMgr& regions, std::vector<const CShape*>& out,
	                   size_t capacity = kShapeCapacity) const override;
	bool TestAgainst(const CTestShape& other, SResidentContact& contact) const override;

private:
	float m_radius;
};

// Two end circles of `radius` joined by their tangents; the end centres are centre ± axis × length / 2.
class CTestCapsule : public CTestShape
{
public:
	CTestCapsule(float radius, float length, uint32_t movableType = kTestShapeMovableType)
	    : CTestShape(movableType), m_radius(radius), m_length(length)
	{
	}

	bool HasMoved(const SLocation& location) const override;
	std::unique_ptr<CTestShape> Clone() const override { return std::make_unique<CTestCapsule>(*this); }
	float GetBoundingRadius() const override { return m_radius + m_length * 0.5f; }
	float GetRadius() const override { return m_radius; }
	void Draw(CVisualizer& visualizer, uint32_t colour, float scale) const override;
	void SetAxis(const Mth::Vector& direction) override { m_axis = direction; }
	bool TestPoint(const CTestPoint& point, SResidentContact& contact) const override;
	bool TestCircle(const CTestCircle& circle, SResidentContact& contact) const override;
	bool TestCapsule(const CTestCapsule& capsule, SResidentContact& contact) const override;
	bool Sweep(const CTestShape& moving, const Mth::Vector& displacement, float& t) const override;
	void CollectShapes(const CRegionMgr& regions, std::vector<const CShape*>& out,
	                   size_t capacity = kShapeCapacity) const override;
	bool TestAgainst(const CTestShape& other, SResidentContact& contact) const override;

	const Mth::Vector& GetAxis() const { return m_axis; }
	float GetLength() const { return m_length; }
	// The end centres (centre + axis × L/2 first), y cleared.
	Mth::Line GetSegment() const;

private:
	Mth::Vector m_axis{1.0f, 0.0f, 0.0f, 1.0f};
	float m_radius;
	float m_length;
};

// A shape that touches nothing: it stands and covers its shape like a point, but its tests and sweeps miss.
class CTestShapeEmpty final : public CTestPoint
{
public:
	using CTestPoint::CTestPoint;

	std::unique_ptr<CTestShape> Clone() const override { return std::make_unique<CTestShapeEmpty>(*this); }
	bool TestPoint(const CTestPoint&, SResidentContact&) const override { return false; }
	bool TestCircle(const CTestCircle&, SResidentContact&) const override { return false; }
	bool TestCapsule(const CTestCapsule&, SResidentContact&) const override { return false; }
	bool Sweep(const CTestShape&, const Mth::Vector&, float&) const override { return false; }
};

// The sweep of a moving centre m along D against a circle (centre k, radius r): t = 0 when m is inside.
bool SweepCircle(const Mth::Vector& m, const Mth::Vector& displacement, const Mth::Vector& k, float r, float& t);

} // namespace ss
