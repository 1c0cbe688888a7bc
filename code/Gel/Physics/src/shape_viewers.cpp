/*
 * Turns the physics world's bodies into coloured line lists for the shape viewers that are
 * switched on. For each body, Draw has the display builder collect the outline into pieces through
 * CCollector, which receives the world's line and triangle callbacks. ShapeViewerColour then picks
 * a colour for a piece under one viewer, and the line ends of all bodies go to the canvas in one
 * call. The pieces are rebuilt whenever Draw has something to show, while m_drewLast carries over
 * whether the canvas still has lines to clear.
 */
#include "gel/physics/shape_viewers.h"

#include <algorithm>
#include <limits>

#include "core/log.h"
#include "core/log_once.h"
#include "gel/physics/child_info.h"
#include "gel/physics/physics_manager.h"

namespace Phys
{
namespace ShapeViewersDetail
{
namespace
{

constexpr uint32_t kAlpha = 0xFF000000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kSurfaceBit = 0x4;

// Collects what the world draws of one body into geometries.
class CCollector final : public Host::IPhysicsShapeDrawer
{
public:
	CCollector(const Host::PhysicsShape* shape, bool tagChildren, std::vector<SDisplayGeometry>& out)
	    : m_shape(shape), m_tagChildren(tagChildren), m_out(out)
	{
	}

	void Line(const Host::PhysicsVector& from, const Host::PhysicsVector& to, bool hasChild,
	          const Host::PhysicsChildKey& child) override
	{
		SDisplayGeometry& geometry = Piece(hasChild, child);
		geometry.lines.push_back(from);
		geometry.lines.push_back(to);
	}

	void Triangle(const Host::PhysicsVector& a, const Host::PhysicsVector& b, const Host::PhysicsVector& c,
	              const Host::PhysicsChildKey& child) override
	{
		SDisplayGeometry& geometry = Piece(true, child);
		for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
		{
			geometry.lines.push_back(from);
			geometry.lines.push_back(to);
		}
		// Each triangle is a piece of its own, even when two share a key.
		m_lastValid = false;
	}

private:
	// The geometry the next lines go to: a new one for each child (or one for everything, untagged).
	SDisplayGeometry& Piece(bool hasChild, const Host::PhysicsChildKey& child)
	{
		// Untagged, all lines of the body share one piece: its tag keeps the default, and
		// fromChild stays true once a child has contributed.
		if (!m_tagChildren)
		{
			if (m_out.empty())
				m_out.emplace_back();
			m_out.back().fromChild = m_out.back().fromChild || hasChild;
			return m_out.back();
		}
		// Compares with the previous call alone, so lines with keys A, A, B, A give three pieces,
		// not two. The first call finds m_lastValid false and adds a piece, so back() below has
		// something to return.
		if (!m_lastValid || m_lastHasChild != hasChild || !(m_lastChild == child))
		{
			SDisplayGeometry geometry;
			geometry.fromChild = hasChild;
			geometry.tag = hasChild ? GetChildInfo(m_shape, child) : 0;
			m_out.push_back(std::move(geometry));
			m_lastValid = true;
			m_lastHasChild = hasChild;
			m_lastChild = child;
		}
		return m_out.back();
	}

	const Host::PhysicsShape* m_shape;
	bool m_tagChildren;
	std::vector<SDisplayGeometry>& m_out;
	bool m_lastValid = false;
	bool m_lastHasChild = false;
	Host::PhysicsChildKey m_lastChild;
};

uint32_t LowAddress(const Host::PhysicsBody& body) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&body)); }

uint32_t DisplayIdOf(const Host::PhysicsBody& body)
{
	// A zero word falls back to the address, because a zero id would make the product colours
	// black whatever the body.
	const uint32_t word = static_cast<uint32_t>(body.userData);
	return word != 0 ? word : LowAddress(body);
}

bool PerPiece(EShapeViewer viewer)
{
	return viewer == EShapeViewer::SurfaceFlags || viewer == EShapeViewer::TerrainAssignments;
}

} // namespace
} // namespace ShapeViewersDetail

void hkVynShapeDisplayBuilder::MakeDisplayGeometries(const Host::PhysicsWorld& world, const Host::PhysicsBody& body,
                                                     std::vector<SDisplayGeometry>& out) const
{
	// Draw passes the same vector for body after body; pieces left in it would be drawn again as
	// part of the next body.
	out.clear();
	ShapeViewersDetail::CCollector collector(body.GetShape(), m_tagChildren, out);
	world.DrawBody(body, collector);
}

uint32_t ShapeViewerColour(EShapeViewer viewer, const Host::PhysicsBody& body, uint32_t displayId,
                           const SDisplayGeometry& geometry, std::span<const SDisplayGeometry> geometries)
{
	using namespace ShapeViewersDetail;
	switch (viewer)
	{
	case EShapeViewer::UniqueShapeColors:
	case EShapeViewer::UniquePrimitives:
	{
		// The product wraps at 32 bits and merely spreads colours. Low address 0x1000 with id 3
		// gives 0x3000: 0xFF003000 for a fixed body, the complement 0xFFFFCFFF for others.
		const uint32_t p = LowAddress(body) * displayId;
		return body.GetMotion() == Host::PhysicsMotion::Fixed ? p | kAlpha : ~p | kAlpha;
	}
	case EShapeViewer::TerrainAssignments:
		// Draw passes the piece number as displayId here, so pieces of one body differ: at low
		// address 0x1000, piece 1 is 0xFF001000 and piece 2 is 0xFF002000.
		return LowAddress(body) * displayId | kAlpha;
	case EShapeViewer::SurfaceFlags:
		return (geometry.tag & kSurfaceBit) != 0 ? kBlue : kRed;
	case EShapeViewer::PrimitiveDensity:
	{
		if (body.GetShape() == nullptr || body.GetShape()->GetKind() != Host::PhysicsShapeKind::TriangleMesh)
			return kAlpha;
		float low[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
		                std::numeric_limits<float>::max()};
		// The bounds start inverted, so the first point replaces both ends on each axis.
		float high[3] = {-low[0], -low[1], -low[2]};
		size_t children = 0;
		for (const SDisplayGeometry& piece : geometries)
		{
			children += piece.fromChild ? 1 : 0;
			for (const Host::PhysicsVector& point : piece.lines)
			{
				const float xyz[3] = {point.x, point.y, point.z};
				for (int i = 0; i < 3; ++i)
				{
					low[i] = std::min(low[i], xyz[i]);
					high[i] = std::max(high[i], xyz[i]);
				}
			}
		}
		if (children == 0)
			return kAlpha;
		// Children per unit of bounding box volume, capped at 1: 50 children in a 10 by 10 by 1
		// box give 0.5, red 127 and the colour 0xFF7F0000.
		const float volume = (high[0] - low[0]) * (high[1] - low[1]) * (high[2] - low[2]);
		// A flat mesh has no volume: as dense as can be.
		const float density = volume > 0.0f ? std::clamp(static_cast<float>(children) / volume, 0.0f, 1.0f) : 1.0f;
		const auto red = static_cast<uint32_t>(density * 255.0f);
		return kAlpha | red << 16;
	}
	}
	return kAlpha;
}

// Swaps the red and blue bytes and keeps alpha and green: 0xFF0000FF becomes 0xFFFF0000.
uint32_t PrimColour(uint32_t argb) { return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16; }

bool CShapeViewers::SetViewerOn(std::string_view name, bool on)
{
	for (size_t i = 0; i < kShapeViewerCount; ++i)
	{
		if (kShapeViewerNames[i] == name)
		{
			m_on[i] = on;
			return true;
		}
	}
	return false;
}

bool CShapeViewers::AnyOn() const { return std::find(m_on.begin(), m_on.end(), true) != m_on.end(); }

void CShapeViewers::SetMask(uint32_t mask)
{
	// Bit i sets viewer i, so a clear bit switches its viewer off; bits past the viewer count are
	// ignored.
	for (size_t i = 0; i < kShapeViewerCount; ++i)
		m_on[i] = (mask >> i & 1u) != 0;
}

void CShapeViewers::Draw()
{
	using namespace ShapeViewersDetail;
	m_vertices.clear();
	const Host::PhysicsWorld* world = m_physics.GetWorld();
	if (world == nullptr || !AnyOn())
	{
		// The last frame's lines go once.
		if (m_drewLast)
			m_canvas.DrawLines({});
		m_drewLast = false;
		return;
	}
	// Tagging has to be on: SurfaceFlags reads the tags, and PrimitiveDensity counts children by
	// their separate pieces.
	const hkVynShapeDisplayBuilder builder(true);
	std::vector<SDisplayGeometry> geometries;
	bool full = false;
	for (const Host::PhysicsBody* body : world->GetBodies())
	{
		builder.MakeDisplayGeometries(*world, *body, geometries);
		for (size_t v = 0; v < kShapeViewerCount && !full; ++v)
		{
			if (!m_on[v])
				continue;
			const auto viewer = static_cast<EShapeViewer>(v);
			// Starts at 1 because the number is a factor in the colour. It restarts for each body
			// and viewer.
			uint32_t pieceId = 1;
			for (const SDisplayGeometry& geometry : geometries)
			{
				const uint32_t id = PerPiece(viewer) ? pieceId++ : DisplayIdOf(*body);
				const uint32_t colour = PrimColour(ShapeViewerColour(viewer, *body, id, geometry, geometries));
				// Tested for the whole piece before any of it is added, so a piece is never cut
				// off halfway.
				if (m_vertices.size() + geometry.lines.size() > kMaxViewerVertices)
				{
					full = true;
					Core::LogOnce(Core::LogChannel::Zub, "physics shape viewer lines", Core::LogLevel::Warning,
					              "physics: the shape viewers draw at most %zu line ends; the rest are left out",
					              kMaxViewerVertices);
					break;
				}
				for (const Host::PhysicsVector& point : geometry.lines)
					m_vertices.push_back({point.x, point.y, point.z, colour});
			}
		}
	}
	m_canvas.DrawLines(m_vertices);
	m_drewLast = true;
}

} // namespace Phys
