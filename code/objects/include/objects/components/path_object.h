// The walking point of a path of linked nodes, owned by a motion component (motion_component.h).
//
// A path runs from node to node through each node's first link, from a start position to the first node and on
// until a node without links. Segments are straight; at a node where the path goes on, the point may take the corner
// on a circular arc that begins and ends the turn distance before and after the node, or, where no proper arc fits
// (a next segment shorter than twice the turn distance, or a nearly straight corner), cut it with two straight legs.
// Every node passed is reported to the owner's motion component (on a sharp corner when the point reaches it, on an
// arc or a cut at the turn's halfway point); the last node is not reported.
//
// Start checks the whole chain first: a start node that does not exist, a link naming a node that does not exist,
// and a chain that comes back to a node it has passed are refused with a message naming the node, and nothing moves.
//
// Main thread only; nothing is allocated per frame.
#pragma once

#include <cstdint>

#include "core/math.h"

namespace Obj
{

class CCompositeObject;

class CPathOb
{
public:
	enum EState : uint32_t
	{
		kBeginSegment = 0,
		kStraight = 1,
		kArc = 2,
		kCutCorner = 3,
		kFinished = 4,
	};

	// Nodes are reported to `owner`'s motion component; the owner outlives the path.
	explicit CPathOb(CCompositeObject* owner);

	// Begins a path at `node` from `start`; false (logged, the path finished) when the chain is refused.
	bool Start(uint32_t node, const Mth::Vector& start);
	// Moves the point by `distance`; with `forward`, scaled by its cosine with the heading (a forward at right angles
	// moves it by 1). True when the path has ended: the point stays on the last node.
	bool Advance(float distance, const Mth::Vector* forward);

	const Mth::Vector& GetPosition() const { return m_position; }
	const Mth::Vector& GetHeading() const { return m_frame[Mth::AT]; }
	void SetTurnDist(float distance) { m_turnDist = distance; }
	float GetTurnDist() const { return m_turnDist; }
	EState GetState() const { return m_state; }
	uint32_t GetTargetNode() const { return m_targetNode; }

private:
	enum : uint32_t
	{
		kFlagCut = 0x1,
		kFlagLastNode = 0x2,
		kFlagReportDue = 0x4,
	};

	Mth::Vector NodePos(uint32_t node) const;
	bool HasLinks(uint32_t node) const;
	uint32_t FirstLink(uint32_t node) const;
	bool NextNode();
	void BeginSegment();
	void SetSegmentPosition();
	void SetUpTurn();
	void CutCorner(const Mth::Vector& p, const Mth::Vector& corner);
	void DegenerateTurn();
	void ArcStep(float s);
	void Report(uint32_t node);
	bool ChainIsSound(uint32_t node) const;

	CCompositeObject* m_owner;
	Mth::Vector m_position{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Matrix m_frame; // radial, turn axis, heading, translation
	uint32_t m_prevNode = 0;
	uint32_t m_targetNode = 0;
	Mth::Vector m_segStart{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_segEnd{0.0f, 0.0f, 0.0f, 1.0f};
	float m_turnDist = 0.0f;
	float m_cornerTurnDist = 0.0f;
	float m_segLength = 0.0f;
	float m_along = 0.0f;
	uint32_t m_flags = 0;
	float m_carry = 0.0f;
	Mth::Vector m_centre{0.0f, 0.0f, 0.0f, 1.0f}; // arc centre, or where a cut began
	Mth::Vector m_exit{0.0f, 0.0f, 0.0f, 1.0f};
	float m_arcAngle = 0.0f;
	float m_arcLength = 0.0f;
	float m_arcRadius = 0.0f;
	EState m_state = kBeginSegment;
	float m_lastTurnAngle = 0.0f;
};

} // namespace Obj
