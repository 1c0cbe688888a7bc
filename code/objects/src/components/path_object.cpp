/*
 * Walks a point along a chain of nodes, taking link 0 of each node, and keeps its position and
 * heading. Start checks the chain and sets up the first segment; Advance then moves the point by a
 * distance per call and returns true at the end. The states run from kBeginSegment to kStraight
 * and, where a corner is rounded, through kArc or kCutCorner back to kStraight, until kFinished.
 * NextNode shifts the segment's two ends, BeginSegment measures the segment and SetUpTurn shapes
 * the corner.
 */
#include "objects/components/path_object.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/log.h"
#include "objects/components/motion_component.h"
#include "objects/composite/composite_object.h"
#include "objects/nodes/node_access.h"

namespace Obj
{

namespace
{

// Length over x, y, z of a - b.
float Distance(const Mth::Vector& a, const Mth::Vector& b) { return (a - b).Length(); }

// a - b with x, y, z scaled to unit length (w keeps the difference).
Mth::Vector UnitDifference(const Mth::Vector& a, const Mth::Vector& b)
{
	Mth::Vector d = a - b;
	d.Normalize();
	return d;
}

} // namespace

CPathOb::CPathOb(CCompositeObject* owner) : m_owner(owner) {}

Mth::Vector CPathOb::NodePos(uint32_t node) const
{
	Mth::Vector pos;
	NodeAr::GetNodePosition(m_owner->GetNodeArrays(), node, &pos);
	return pos;
}

bool CPathOb::HasLinks(uint32_t node) const { return NodeAr::GetNumLinks(m_owner->GetNodeArrays(), node) > 0; }

uint32_t CPathOb::FirstLink(uint32_t node) const { return NodeAr::GetLink(m_owner->GetNodeArrays(), node, 0); }

// Follows the chain to its end before the walk begins, since NodePos looks a node up without a
// test of its own. A node that comes twice is refused too: for A to B to A, `passed` holds A and B
// when A turns up again.
bool CPathOb::ChainIsSound(uint32_t node) const
{
	NodeAr::CNodeArrayManager* nodes = m_owner->GetNodeArrays();
	if (!NodeAr::NodeExists(nodes, node))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "path refused: its first node %08X does not exist",
		          node);
		return false;
	}
	std::vector<uint32_t> passed{node};
	while (NodeAr::GetNumLinks(nodes, node) > 0)
	{
		const uint32_t next = NodeAr::GetLink(nodes, node, 0);
		if (!NodeAr::NodeExists(nodes, next))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "path refused: node %08X links to node %08X, which does not exist", node, next);
			return false;
		}
		if (std::find(passed.begin(), passed.end(), next) != passed.end())
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "path refused: node %08X comes again after node %08X", next, node);
			return false;
		}
		passed.push_back(next);
		node = next;
	}
	return true;
}

bool CPathOb::Start(uint32_t node, const Mth::Vector& start)
{
	if (!ChainIsSound(node))
	{
		m_state = kFinished;
		m_position = start;
		return false;
	}
	m_state = kBeginSegment;
	m_flags = 0;
	m_targetNode = node;
	m_prevNode = node;
	m_carry = 0.0f;
	m_along = 0.0f;
	m_segStart = start;
	m_position = start;
	m_segEnd = NodePos(node);
	if (!HasLinks(node))
		m_flags |= kFlagLastNode;
	// Nodes within a unit of the start are passed by without a report. The walk then begins where the object
	// stands: measured from a skipped node behind it, the first step would jump forward by twice its distance.
	bool skipped = false;
	while (Distance(m_position, m_segEnd) < 1.0f)
	{
		if (!NextNode())
			return true;
		skipped = true;
	}
	if (skipped)
		m_segStart = m_position;
	m_frame[Mth::AT] = UnitDifference(m_segEnd, m_position);
	return true;
}

// Makes the old target the start of the new segment. At the chain's end it returns false and
// changes nothing; after a true result m_prevNode is the corner just reached.
bool CPathOb::NextNode()
{
	if (!HasLinks(m_targetNode))
		return false;
	m_prevNode = m_targetNode;
	m_targetNode = FirstLink(m_targetNode);
	m_segStart = m_segEnd;
	m_segEnd = NodePos(m_targetNode);
	if (HasLinks(m_targetNode))
		m_flags &= ~kFlagLastNode;
	else
		m_flags |= kFlagLastNode;
	return true;
}

void CPathOb::BeginSegment()
{
	m_along = Distance(m_position, m_segStart) + m_carry;
	m_carry = 0.0f;
	m_segLength = Distance(m_segEnd, m_segStart);
	m_frame[Mth::AT] = UnitDifference(m_segEnd, m_segStart);
	if (m_turnDist != 0.0f && HasLinks(m_targetNode))
	{
		// A next segment shorter than the turn distance gets a smaller, cut corner. With a turn
		// distance of 10, a next segment of 6 and 20 still to go, the corner starts min(3, 20) = 3
		// before the node.
		const float next = Distance(NodePos(FirstLink(m_targetNode)), m_segEnd);
		if (m_turnDist > next)
		{
			m_cornerTurnDist = std::min(next * 0.5f, Distance(m_segEnd, m_position));
			m_flags |= kFlagCut;
		}
		else
		{
			m_flags &= ~kFlagCut;
			m_cornerTurnDist = m_turnDist;
		}
	}
	else
	{
		m_flags &= ~kFlagCut;
		m_cornerTurnDist = 0.0f;
	}
}

void CPathOb::SetSegmentPosition()
{
	if (m_segLength > 0.0001f)
		m_position = m_segStart + (m_segEnd - m_segStart) * (m_along / m_segLength);
	else
		m_position = m_segEnd;
}

void CPathOb::Report(uint32_t node)
{
	if (auto* motion = dynamic_cast<CMotionComponent*>(m_owner->GetComponent(kMotionComponentType)))
		motion->OnNodeReached(node);
}

// Takes over where no arc can be shaped. The node is reported at once, and BeginSegment places the
// point as far past the corner as it stood before it; on a full reversal that is the same spot.
void CPathOb::DegenerateTurn()
{
	Report(m_prevNode);
	m_flags &= ~kFlagReportDue;
	BeginSegment();
	SetSegmentPosition();
	m_state = kStraight;
}

void CPathOb::CutCorner(const Mth::Vector& p, const Mth::Vector& corner)
{
	// In this state m_centre holds the point where the corner begins, and m_segLength covers only
	// the leg up to the corner.
	m_centre = p;
	m_along = m_carry;
	m_segLength = Distance(p, corner);
	m_state = kCutCorner;
}

// NextNode has run, so m_segStart is the corner and m_segEnd the node after it. The arc touches
// both legs at distance m from the corner. For a right angle with m = 10, w and h are both 7.07,
// which gives radius 10, a centre 14.14 from the corner and an arc length of 15.7.
void CPathOb::SetUpTurn()
{
	const Mth::Vector k = m_segStart;
	const Mth::Vector p = m_position;
	const Mth::Vector next = m_segEnd;
	const float m = Distance(p, k);
	const float nextLength = Distance(next, k);
	if (nextLength <= 0.0f)
	{
		DegenerateTurn();
		return;
	}
	m_exit = k + (next - k) * (m / nextLength);
	if ((m_flags & kFlagCut) != 0)
	{
		CutCorner(p, k);
		return;
	}
	if (m == 0.0f)
	{
		DegenerateTurn();
		return;
	}
	const Mth::Vector q = (p + m_exit) * 0.5f;
	const Mth::Vector a = q - k;
	const float w = a.Length();
	const float h = Distance(m_exit, p) * 0.5f;
	// h / w is the radius per unit of m. Above 6 the path bends by less than about 19 degrees, and
	// a straight-on path has w = 0; both take the corner in two straight legs.
	if (w == 0.0f || h > 6.0f * w)
	{
		CutCorner(p, k);
		return;
	}
	m_arcRadius = h / w * m;
	if (m_arcRadius == 0.0f)
	{
		DegenerateTurn();
		return;
	}
	m_centre = k + a * (m * m / (w * w));
	Mth::Vector radial = m_centre - p;
	Mth::Vector radial2 = m_centre - m_exit;
	if (radial.Normalize() == 0.0f || radial2.Normalize() == 0.0f)
	{
		DegenerateTurn();
		return;
	}
	m_arcAngle = std::acos(std::clamp(Mth::DotProduct(radial, radial2), -1.0f, 1.0f));
	m_arcLength = m_arcAngle * m_arcRadius;
	Mth::Vector axis = Mth::CrossProduct(radial, radial2);
	if (axis.Normalize() == 0.0f)
	{
		DegenerateTurn();
		return;
	}
	Mth::Vector heading = Mth::CrossProduct(radial, axis);
	if (heading.Normalize() == 0.0f)
	{
		DegenerateTurn();
		return;
	}
	radial.w = 0.0f;
	m_frame[Mth::RIGHT] = radial;
	m_frame[Mth::UP] = axis;
	m_frame[Mth::AT] = heading;
	m_along = m_carry;
	m_carry = 0.0f;
	m_state = kArc;
}

void CPathOb::ArcStep(float s)
{
	const float angle = m_arcLength > 0.0f ? s / m_arcLength * m_arcAngle : 0.0f;
	m_lastTurnAngle = angle;
	Mth::Matrix turn;
	Mth::CreateRotateYMatrix(turn, angle);
	const Mth::Vector translation = m_frame[Mth::POS];
	m_frame = turn * m_frame;
	m_frame[Mth::POS] = translation;
	if (m_frame[Mth::UP].y > 0.0f)
		m_lastTurnAngle = -m_lastTurnAngle;
	m_position = m_centre - m_frame[Mth::RIGHT] * m_arcRadius;
	m_position.w = m_centre.w;
}

bool CPathOb::Advance(float distance, const Mth::Vector* forward)
{
	if (m_state == kFinished)
		return true;
	if (forward != nullptr)
	{
		// Only the part of the step along the path counts: a unit `forward` 60 degrees off the
		// heading turns 4 into 2. At a right angle the product is 0, and a step of 1 takes its
		// place.
		const float g = Mth::DotProduct(GetHeading(), *forward);
		distance = g != 0.0f ? g * distance : 1.0f;
	}
	if (m_state == kBeginSegment)
	{
		BeginSegment();
		m_lastTurnAngle = 0.0f;
		m_state = kStraight;
	}
	switch (m_state)
	{
	case kStraight:
	{
		m_along += distance;
		if ((m_flags & kFlagLastNode) != 0)
		{
			if (m_along >= m_segLength)
			{
				m_prevNode = m_targetNode;
				m_segStart = m_segEnd;
				m_position = m_segEnd;
				m_state = kFinished;
				return true;
			}
			SetSegmentPosition();
			return false;
		}
		const float d = m_cornerTurnDist;
		if (m_along < m_segLength - d)
			SetSegmentPosition();
		else if (d != 0.0f)
		{
			SetSegmentPosition();
			NextNode();
			m_flags |= kFlagReportDue;
			SetUpTurn();
		}
		else
		{
			m_position = m_segEnd;
			Report(m_targetNode);
			NextNode();
			m_state = kBeginSegment;
		}
		return false;
	}
	case kArc:
		m_along += distance;
		if ((m_flags & kFlagReportDue) != 0 && m_along >= m_arcLength * 0.5f)
		{
			m_flags &= ~kFlagReportDue;
			Report(m_prevNode);
		}
		if (m_along > m_arcLength)
		{
			// Only the rest of the arc is turned: from 13 on an arc of 15, a step of 4 turns 2.
			// The point must stand at the arc's end before BeginSegment measures from it.
			ArcStep(distance - (m_along - m_arcLength));
			BeginSegment();
			SetSegmentPosition();
			m_lastTurnAngle = 0.0f;
			m_state = kStraight;
		}
		else
			ArcStep(distance);
		return false;
	case kCutCorner:
	{
		m_along += distance;
		// t runs from 0 to 2, one unit for each of the two equal legs. With legs of 5, m_along = 7
		// gives t = 1.4, which is 0.4 of the way out, and k = 0.7 of the whole corner.
		const float t = m_segLength > 0.0001f ? m_along / m_segLength : 1.0f;
		const Mth::Vector corner = m_segStart;
		if (m_along < m_segLength)
			m_position = m_centre + (corner - m_centre) * t;
		else
			m_position = corner + (m_exit - corner) * (t - 1.0f);
		float k = t * 0.5f;
		if (k >= 0.5f && (m_flags & kFlagReportDue) != 0)
		{
			m_flags &= ~kFlagReportDue;
			Report(m_prevNode);
		}
		if (k >= 1.0f)
		{
			m_carry = 0.0f;
			BeginSegment();
			m_state = kStraight;
			k = 1.0f;
		}
		Mth::Vector heading = (corner - m_centre) * (1.0f - k) + (m_exit - corner) * k;
		heading.Normalize();
		m_frame[Mth::AT] = heading;
		return false;
	}
	default:
		return m_state == kFinished;
	}
}

} // namespace Obj
