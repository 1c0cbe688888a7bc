// The motion component: its member table, the move to a target, path following and the speed control, the waits
// and node arrival. The turns and the ground sticking are in motion_component_turns.cpp.
#include "objects/components/motion_component.h"

#include <cmath>
#include <new>

#include "core/random.h"
#include "core/timer.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/lock_object_component.h"
#include "objects/components/model_component.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_access.h"
#include "render/scene/model.h"

namespace Obj
{

namespace MotionComponentDetail
{
namespace
{

using C = CMotionComponent;

// The handlers whose answer is a condition (Obj_IsMoving, Obj_IsRotating, Obj_StickToGround).
template <bool (CMotionComponent::*Test)(Script::CStruct*)>
bool AnswerMember(void* target, Script::CStruct* params, Script::CScript*)
{
	// A target that MemberTarget turns into null answers false, so a script's condition simply
	// fails instead of calling through a null pointer.
	CMotionComponent* self = MemberTarget<CMotionComponent>(target);
	return self != nullptr && (self->*Test)(params);
}

// Obj_MoveToPos and Obj_MoveToNode have no entry here; CallMemberFunction answers them by name.
// The last entry is all zeros with a null handler, and MemberTable hands out a span over the whole
// array, so a reader of that span meets this entry too.
constexpr Script::SMemberEntry kMotionMembers[] = {
    {"Obj_IsMoving"_crc, kMotionComponentType, AnswerMember<&C::IsMoving>},
    {"Obj_IsRotating"_crc, kMotionComponentType, AnswerMember<&C::IsRotating>},
    {"Obj_StopMoving"_crc, kMotionComponentType, RunMember<&C::StopMoving>},
    {"Obj_StopRotating"_crc, kMotionComponentType, RunMember<&C::StopRotating>},
    {"Obj_SetPathVelocity"_crc, kMotionComponentType, RunMember<&C::SetPathVelocity>},
    {"Obj_SetPathMinStopVel"_crc, kMotionComponentType, RunMember<&C::SetPathMinStopVel>},
    {"Obj_SetPathAcceleration"_crc, kMotionComponentType, RunMember<&C::SetPathAcceleration>},
    {"Obj_SetPathDeceleration"_crc, kMotionComponentType, RunMember<&C::SetPathDeceleration>},
    {"Obj_Rotate"_crc, kMotionComponentType, RunMember<&C::Rotate>},
    {"Obj_RotX"_crc, kMotionComponentType, RunMember<&C::RotX>},
    {"Obj_RotY"_crc, kMotionComponentType, RunMember<&C::RotY>},
    {"Obj_RotZ"_crc, kMotionComponentType, RunMember<&C::RotZ>},
    {"Obj_PathHeading"_crc, kMotionComponentType, RunMember<&C::PathHeading>},
    {"Obj_SetConstantHeight"_crc, kMotionComponentType, RunMember<&C::SetConstantHeight>},
    {"Obj_SetPathTurnDist"_crc, kMotionComponentType, RunMember<&C::SetPathTurnDist>},
    {"Obj_FollowPath"_crc, kMotionComponentType, RunMember<&C::FollowPath>},
    {"Obj_LookAtPos"_crc, kMotionComponentType, RunMember<&C::LookAtPos>},
    {"Obj_StopAlongPath"_crc, kMotionComponentType, RunMember<&C::StopAlongPath>},
    {"Obj_StartAlongPath"_crc, kMotionComponentType, RunMember<&C::StartAlongPath>},
    {"Obj_FollowPathLinked"_crc, kMotionComponentType, RunMember<&C::FollowPathLinked>},
    // Not among the engine's own member names: registered here, or a script's call of it would find no handler.
    {"Obj_FollowRouteTo"_crc, kMotionComponentType, RunMember<&C::FollowRouteTo>},
    {"Obj_MoveForward"_crc, kMotionComponentType, RunMember<&C::MoveForward>},
    {"Obj_MoveToRelPos"_crc, kMotionComponentType, RunMember<&C::MoveToRelPos>},
    {"Obj_MoveToLink"_crc, kMotionComponentType, RunMember<&C::MoveToLink>},
    {"Obj_StickToGround"_crc, kMotionComponentType, AnswerMember<&C::StickToGroundMember>},
    {"Obj_WaitRotate"_crc, kMotionComponentType, RunMember<&C::WaitRotate>},
    {"Obj_WaitMove"_crc, kMotionComponentType, RunMember<&C::WaitMove>},
    {"Obj_WaitStop"_crc, kMotionComponentType, RunMember<&C::WaitStop>},
    {"Obj_SkipToRestart"_crc, kMotionComponentType, RunMember<&C::SkipToRestart>},
    {"Obj_GetSpeed"_crc, kMotionComponentType, RunMember<&C::GetSpeed>},
    {0x847C8483, kMotionComponentType, RunMember<&C::SetDebugDraw>},
    {0, 0, nullptr},
};

// A vector of the call: the exported data's axes turned into the game's when the flag is given.
Mth::Vector GameAxes(const Script::CStruct* params, const Mth::Vector& v)
{
	// Without params, or without the flag, the vector comes back unchanged, so callers can pass
	// whatever the script gave them.
	return params != nullptr && params->ContainsFlag(kExportAxesFlag) ? Vyn::SwapExportAxes(v) : v;
}

// The call's unnamed float into `out`; `out` is left as it is when there is none.
void ReadUnnamedFloat(const Script::CStruct* params, float* out)
{
	if (params != nullptr)
		params->GetFloat(0, out);
}

} // namespace
} // namespace MotionComponentDetail

// Both ends are turned into quaternions and interpolated on the sphere, so t = 0 gives the start
// and t = 1 the end without the shear that mixing matrix rows would bring. Quaternions carry no
// translation, which is why the position row is reset to the origin here and StepTimedOrientation
// must put the object's own position back.
void CMatrixMorph::Blend(Mth::Matrix& out, float t) const
{
	const Mth::Quat a(start);
	const Mth::Quat b(end);
	Mth::Quat q;
	Mth::Slerp(q, a, b, t);
	q.GetMatrix(out);
	out[Mth::POS] = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
}

// The waiting scripts resume at their next poll.
CMotionComponent::~CMotionComponent() { m_waits.DetachAll(); }

std::span<const Script::SMemberEntry> CMotionComponent::MemberTable() { return MotionComponentDetail::kMotionMembers; }

// The timer comes from the object's manager when there is one, otherwise from the global frame
// timer, so a component without an object or a manager still gets a delta.
float CMotionComponent::FrameDelta() const
{
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	return (manager != nullptr ? manager->Services().frameTimer : Sys::FrameTimer()).GetFrameDelta();
}

// The path object is made on first use and kept for later calls, so an object that never follows a
// path doesn't carry one. Calling this has that side effect, which is why SetPathTurnDist asks for
// it only after it has read a distance.
CPathOb& CMotionComponent::Path()
{
	if (!m_path)
		m_path = std::make_unique<CPathOb>(GetObject());
	return *m_path;
}

// The node's name becomes both the start node and the current one. They part later: OnNodeReached
// moves only m_currentNode, while m_startNode stays for the "OriginalNode" flag of
// FollowPathLinked.
void CMotionComponent::InitFromStructure(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (params == nullptr || object == nullptr)
		return;
	uint32_t name = 0;
	if (params->GetChecksum("name"_crc, &name))
	{
		m_startNode = name;
		m_currentNode = name;
	}
	Mth::Matrix orientation;
	NodeAr::GetOrientationFromNode(params, &orientation);
	object->SetMatrix(orientation);
	object->SetDisplayMatrix(orientation);
}

// Height still owed to the ground belongs to the old place. If it were kept, StepGroundCorrection
// would go on raising or lowering the object at the new one.
void CMotionComponent::Teleport()
{
	m_verticalSpeed = 0.0f;
	m_pendingHeight = 0.0f;
}

// Names handled here return 1 whether or not the move could start, so a script can't tell a
// refused move from this answer. Names not listed go on to the base class.
int CMotionComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	switch (name)
	{
	case "GetCurrentTerrainType"_crc:
		// The answer goes into the calling script's own params, and the value is that of the last
		// ground hit in StickToGround; a later miss doesn't clear it.
		if (script != nullptr && script->GetParams() != nullptr)
			script->GetParams()->AddInteger("TerrainType"_crc, m_terrainType);
		return 1;
	case "Obj_MoveToPos"_crc:
		MoveToPos(params);
		return 1;
	case "Obj_MoveToNode"_crc:
		MoveToNode(params);
		return 1;
	case "Obj_FollowRouteTo"_crc:
		FollowRouteTo(params);
		return 1;
	default:
		return CBaseComponent::CallMemberFunction(name, params, script);
	}
}

// ---- The update

void CMotionComponent::Update()
{
	// One frame runs in a fixed order: turns, timed orientation, then the move or the path, then
	// velocity, and last the ground correction. The later steps read the matrix and position the
	// earlier ones have set.
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	// A stop, or a path taking over, ends the route.
	if (m_route != nullptr && (m_state & kStateMoving) == 0)
		m_route.reset();
	// The delta is stored for the step methods, which all read m_frameTime. A frame of no length
	// ends here, because the velocity below divides by it.
	m_frameTime = FrameDelta();
	if (m_frameTime == 0.0f)
		return;
	if (m_state != 0)
	{
		// Kept from before the steps so that the velocity can be taken from the distance really
		// covered, including any steering by the route.
		const Mth::Vector before = object->GetPos();
		// Each axis has its own bit, X shifted by 0, Y by 1 and Z by 2. StepAxis returns true when
		// its turn is over, and only that axis's bit is cleared, so the others turn on.
		if ((m_state & kStateTurns) != 0)
			for (int axis = 0; axis < 3; ++axis)
				if ((m_state & (kStateTurnX << axis)) != 0 && StepAxis(axis))
					m_state &= ~(kStateTurnX << axis);
		if ((m_state & kStateTimedOrientation) != 0)
			StepTimedOrientation();
		if ((m_state & kStateMoving) != 0)
		{
			const bool arrived = StepMove();
			// On a route the walker stands where the route steers it, except at its end, the target itself.
			if (m_route != nullptr)
			{
				// With three waypoints, leg 2 is the last: 2 + 1 >= 3. There the steered position
				// is not applied, so the object stays on the exact target StepMove has set.
				const bool end = arrived && m_routeLeg + 1 >= m_route->waypoints.size();
				const Mth::Vector steered = m_route->MovedTo(object->GetPos());
				if (!end)
					object->SetPos(steered);
			}
			// A route's leg that ends starts the next, until the last.
			if (arrived && !StartRouteLeg(m_routeLeg + 1))
				m_state &= ~kStateMoving;
		}
		else if ((m_state & kStatePath) != 0)
			StepPath();
		// When the last activity ended in this frame the velocity is zeroed instead of measured,
		// so an object at rest doesn't keep the speed of its final step.
		if (m_state != 0)
			object->SetVel((object->GetPos() - before) / m_frameTime);
		else
			object->SetVel(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	}
	// Outside the state check on purpose of effect: an object with no move or turn running still
	// settles onto the ground that StickToGround found.
	StepGroundCorrection();
	if (object->GetId() > 15)
		object->SetDisplayMatrix(object->GetMatrix());
}

// ---- Moves to a target

void CMotionComponent::StartMove(const Mth::Vector& target, uint32_t node, Script::CStruct* params, bool orientToNode)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	// A move of its own drops the route being walked (a route's leg puts it back).
	m_route.reset();
	// The move is stored as start, target and length, and StepMove places the object by the share
	// of the length covered. The position is thus computed afresh each frame and rounding doesn't
	// add up along the way.
	m_moveTarget = target;
	m_moveDistance = (target - object->GetPos()).Length();
	m_moveAcceleration = 0.0f;
	m_moveStart = object->GetPos();
	// A move and a path exclude each other: this clears the path bit, and FollowPath and
	// FollowPathLinked clear the moving bit.
	m_state = (m_state & ~kStatePath) | kStateMoving;
	m_moveTravelled = 0.0f;
	// Cleared until a speed is settled. The branch that places the object at once calls
	// OnNodeReached itself and must leave no node behind for StepMove to report again.
	m_arrivalNode = 0;
	float time = 0.0f;
	float speed = 0.0f;
	// A time above 0 wins over a speed: 300 units in 2 seconds give a speed of 150. A time of 0 or
	// less falls through to "speed" if the call has one.
	if (params != nullptr && params->GetFloat("time"_crc, &time) && time > 0.0f)
		m_moveSpeed = m_moveDistance / time;
	else if (params != nullptr && params->GetFloat("speed"_crc, &speed))
	{
		// With an acceleration the move starts from rest and "speed" becomes the limit; without
		// one the object moves at "speed" from the first step.
		params->GetFloat("acceleration"_crc, &m_moveAcceleration);
		if (m_moveAcceleration != 0.0f)
		{
			m_moveSpeed = 0.0f;
			m_moveTopSpeed = speed;
		}
		else
			m_moveSpeed = speed;
	}
	else
	{
		// No time and no speed (or a time of 0): the object is there now.
		object->SetPos(target);
		m_state &= ~kStateMoving;
		// The "orient" flag takes effect only in this branch. A move that takes time reaches the
		// node without taking on its orientation.
		if (orientToNode && params != nullptr && params->ContainsFlag("orient"_crc))
		{
			Mth::Matrix orientation;
			NodeAr::GetNodeOrientation(object->GetNodeArrays(), node, &orientation);
			object->SetMatrix(orientation);
			object->SetDisplayMatrix(orientation);
		}
		if (node != 0)
			OnNodeReached(node);
		return;
	}
	m_arrivalNode = node;
}

// Returns true in the frame the target is reached. Clearing the moving bit or starting the next
// route leg is left to Update.
bool CMotionComponent::StepMove()
{
	CCompositeObject* object = GetObject();
	if (m_moveAcceleration != 0.0f)
	{
		// The factor 60 makes the acceleration a gain per sixtieth of a second: 2 adds 2 to the
		// speed in a frame of 1/60 s, so 120 in a second. The path and turn accelerations have no
		// such factor and count per second.
		m_moveSpeed += m_frameTime * 60.0f * m_moveAcceleration;
		if (m_moveTopSpeed <= m_moveSpeed)
		{
			// Zeroing the acceleration marks the ramp as finished, so later steps run at the
			// constant top speed.
			m_moveSpeed = m_moveTopSpeed;
			m_moveAcceleration = 0.0f;
		}
	}
	m_moveTravelled += m_frameTime * m_moveSpeed;
	// A move of zero length at a speed of 0 or more arrives in its first step, before the division
	// by m_moveDistance below could be reached.
	if (m_moveTravelled >= m_moveDistance)
	{
		object->SetPos(m_moveTarget);
		if (m_arrivalNode != 0)
			OnNodeReached(m_arrivalNode);
		object->SetVel(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
		return true;
	}
	// With 2.5 of 10 units covered the factor is 0.25, so the object stands a quarter of the way
	// from start to target.
	object->SetPos(m_moveStart + (m_moveTarget - m_moveStart) * (m_moveTravelled / m_moveDistance));
	return false;
}

void CMotionComponent::MoveToPos(Script::CStruct* params)
{
	// A call without a vector moves to the world origin, since that is the value left in place.
	Mth::Vector target(0.0f, 0.0f, 0.0f, 1.0f);
	if (params != nullptr)
		params->GetVector(0, &target);
	StartMove(MotionComponentDetail::GameAxes(params, target), 0, params, false);
}

void CMotionComponent::MoveToRelPos(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	Mth::Vector offset(0.0f, 0.0f, 0.0f, 1.0f);
	if (params != nullptr)
		params->GetVector(0, &offset);
	offset = MotionComponentDetail::GameAxes(params, offset);
	// The offset's w is set to 0 so that the sum keeps the w of the position. The offset is in
	// world axes; it isn't turned by the object's own matrix.
	Mth::Vector target = object->GetPos() + Mth::Vector(offset.x, offset.y, offset.z, 0.0f);
	StartMove(target, 0, params, false);
}

void CMotionComponent::MoveForward(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	float distance = 0.0f;
	if (params != nullptr)
		params->GetFloat("dist"_crc, &distance);
	Mth::Vector forward = object->GetMatrix()[Mth::AT];
	// A direction must not add to the position's w, so it is cleared before the scaled vector is
	// added.
	forward.w = 0.0f;
	StartMove(object->GetPos() + forward * distance, 0, params, false);
}

void CMotionComponent::MoveToNode(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	uint32_t node = 0;
	if (object == nullptr || params == nullptr || !params->GetChecksum("name"_crc, &node))
		return;
	Mth::Vector target;
	NodeAr::GetNodePosition(object->GetNodeArrays(), node, &target);
	float raise = 0.0f;
	if (params->GetFloat("y_offset"_crc, &raise))
		target.y += raise;
	// Passing the node makes its arrival script run at the end and makes it the current node, from
	// which MoveToLink and FollowPathLinked go on.
	StartMove(target, node, params, true);
}

void CMotionComponent::MoveToLink(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	NodeAr::CNodeArrayManager* nodes = object->GetNodeArrays();
	// Links are those of the node last reached, not of the nearest one. An object whose current
	// node has no links stays where it is.
	const int links = NodeAr::GetNumLinks(nodes, m_currentNode);
	if (links <= 0)
		return;
	int index = 0;
	int32_t linkNum = 0;
	if (params != nullptr && params->GetInteger("linkNum"_crc, &linkNum))
	{
		// Scripts count links from 1, GetLink from 0. With three links, linkNum 3 becomes index 2,
		// while 0 or 4 is refused and no move starts. Without linkNum or the random flag, link 0
		// is taken.
		if (linkNum < 1 || linkNum > links)
			return;
		index = linkNum - 1;
	}
	else if (links > 1 && params != nullptr && params->ContainsFlag("RandomLink"_crc))
		index = Mth::Rnd(links);
	const uint32_t node = NodeAr::GetLink(nodes, m_currentNode, index);
	Mth::Vector target;
	NodeAr::GetNodePosition(nodes, node, &target);
	StartMove(target, node, params, false);
}

void CMotionComponent::SkipToRestart(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	uint32_t node = 0;
	if (object == nullptr || params == nullptr || !params->GetChecksum(0, &node))
		return;
	Mth::Vector pos;
	NodeAr::GetNodePosition(object->GetNodeArrays(), node, &pos);
	Mth::Matrix orientation;
	NodeAr::GetNodeOrientation(object->GetNodeArrays(), node, &orientation);
	object->SetPos(pos);
	object->SetMatrix(orientation);
	object->SetDisplayMatrix(orientation);
	// The model component is updated right away, after position and both matrices are set, instead
	// of waiting for its own next update.
	if (CBaseComponent* model = object->GetComponent(kModelComponentType))
		model->Update();
}

// ---- Paths

void CMotionComponent::SetPathVelocity(Script::CStruct* params)
{
	MotionComponentDetail::ReadUnnamedFloat(params, &m_pathSpeed);
}

void CMotionComponent::SetPathMinStopVel(Script::CStruct* params)
{
	MotionComponentDetail::ReadUnnamedFloat(params, &m_minStopSpeed);
}

void CMotionComponent::SetPathAcceleration(Script::CStruct* params)
{
	MotionComponentDetail::ReadUnnamedFloat(params, &m_pathAcceleration);
}

void CMotionComponent::SetPathDeceleration(Script::CStruct* params)
{
	MotionComponentDetail::ReadUnnamedFloat(params, &m_pathDeceleration);
}

void CMotionComponent::PathHeading(Script::CStruct* params)
{
	// Any call without "off" turns the heading on again; the bit stores the exception, so a
	// cleared mode means the object faces along its path.
	if (params != nullptr && params->ContainsFlag("off"_crc))
		m_mode |= kModeNoPathHeading;
	else
		m_mode &= ~kModeNoPathHeading;
}

void CMotionComponent::SetConstantHeight(Script::CStruct* params)
{
	CCompositeObject* object = GetObject();
	if (params != nullptr && params->ContainsFlag("off"_crc))
	{
		m_mode &= ~kModeConstantHeight;
		return;
	}
	// The height is applied once here, and StepPath then keeps the object's own y instead of the
	// path's. A call with no number puts the object at height 0.
	m_mode |= kModeConstantHeight;
	float height = 0.0f;
	MotionComponentDetail::ReadUnnamedFloat(params, &height);
	if (object != nullptr)
	{
		Mth::Vector pos = object->GetPos();
		pos.y = height;
		object->SetPos(pos);
	}
}

void CMotionComponent::SetPathTurnDist(Script::CStruct* params)
{
	float distance = 0.0f;
	if (params != nullptr && params->GetFloat(0, &distance))
		Path().SetTurnDist(distance);
}

void CMotionComponent::FollowPath(Script::CStruct* params)
{
	// The stop is cancelled before the checks, so even a call that names no node lets
	// StepPathSpeed bring the speed back to m_pathSpeed.
	m_mode &= ~kModeStopping;
	uint32_t node = 0;
	CCompositeObject* object = GetObject();
	if (object == nullptr || params == nullptr || !params->GetChecksum("name"_crc, &node))
		return;
	if (!Path().Start(node, object->GetPos()))
		return;
	// A route isn't dropped here. Update sees the moving bit gone and releases it on its next run.
	m_state = (m_state | kStatePath) & ~kStateMoving;
}

void CMotionComponent::FollowPathLinked(Script::CStruct* params)
{
	m_mode &= ~kModeStopping;
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	// Either way the path begins at the target of the first link, not at the chosen node itself.
	const uint32_t from = params != nullptr && params->ContainsFlag("OriginalNode"_crc) ? m_startNode : m_currentNode;
	NodeAr::CNodeArrayManager* nodes = object->GetNodeArrays();
	if (NodeAr::GetNumLinks(nodes, from) <= 0)
		return;
	if (!Path().Start(NodeAr::GetLink(nodes, from, 0), object->GetPos()))
		return;
	m_state = (m_state | kStatePath) & ~kStateMoving;
}

void CMotionComponent::StopAlongPath(Script::CStruct* params)
{
	// The slowdown must aim at a speed above 0. Speed falls with distance covered, so aiming at 0
	// would make the object ever slower and never quite finish the stop distance.
	if (m_minStopSpeed == 0.0f)
		m_minStopSpeed = 0.375f;
	m_stopDistance = 0.0f;
	MotionComponentDetail::ReadUnnamedFloat(params, &m_stopDistance);
	m_stopTravelled = 0.0f;
	// The speed at the moment of the call is the upper end of the ramp in StepPathSpeed. With no
	// stop distance there is no ramp, and the speed drops to 0 at once.
	m_speedAtStop = m_currentPathSpeed;
	if (m_stopDistance == 0.0f)
		m_currentPathSpeed = 0.0f;
	m_mode |= kModeStopping;
}

void CMotionComponent::StepPathSpeed()
{
	if ((m_mode & kModeStopping) != 0)
	{
		// Once the stop distance is covered the speed stays as it is until the stopping mode is
		// cleared.
		if (m_stopTravelled >= m_stopDistance)
			return;
		m_stopTravelled += m_frameTime * m_currentPathSpeed;
		if (m_stopDistance == 0.0f || m_stopTravelled >= m_stopDistance)
			m_currentPathSpeed = 0.0f;
		else
		{
			// Speed is blended by distance: stopping from 100 over 10 units with a minimum of
			// 0.375, halfway f = 0.5 and the speed is 50.1875. At the full distance it jumps to 0.
			const float f = m_stopTravelled / m_stopDistance;
			m_currentPathSpeed = (1.0f - f) * m_speedAtStop + m_minStopSpeed * f;
		}
		return;
	}
	// Speed approaches m_pathSpeed from either side and is clamped so it can't overshoot. A rate
	// of 0 means the change happens at once; a rate of 50 with a frame of 0.02 s changes it by 1.
	if (m_currentPathSpeed < m_pathSpeed)
	{
		if (m_pathAcceleration == 0.0f)
			m_currentPathSpeed = m_pathSpeed;
		else
			m_currentPathSpeed = std::min(m_pathSpeed, m_currentPathSpeed + m_frameTime * m_pathAcceleration);
	}
	else if (m_currentPathSpeed > m_pathSpeed)
	{
		if (m_pathDeceleration == 0.0f)
			m_currentPathSpeed = m_pathSpeed;
		else
			m_currentPathSpeed = std::max(m_pathSpeed, m_currentPathSpeed - m_frameTime * m_pathDeceleration);
	}
}

bool CMotionComponent::GroundIsValid() const
{
	const CCompositeObject* object = GetObject();
	return m_lastGroundName != kNoGroundName ||
	       (object != nullptr && NodeAr::NodeExists(object->GetNodeArrays(), m_lastGroundName));
}

void CMotionComponent::StepPath()
{
	CCompositeObject* object = GetObject();
	StepPathSpeed();
	// A halted object keeps its path bit, so it can go on from here when the speed returns. For
	// the same reason WAIT_MOVE still waits while WAIT_STOP is over.
	if (m_currentPathSpeed == 0.0f)
		return;
	CPathOb& path = Path();
	const bool heading = (m_mode & kModeNoPathHeading) == 0;
	Mth::Matrix matrix = object->GetMatrix();
	const Mth::Vector forward = matrix[Mth::AT];
	// Advance is given a distance, not a time, and returns true at the end of the path. The rest
	// of this step still runs then, so the object gets its final heading and position.
	if (path.Advance(m_frameTime * m_currentPathSpeed, heading ? &forward : nullptr))
	{
		m_state &= ~kStatePath;
		m_currentPathSpeed = 0.0f;
	}
	const bool grounded = (m_mode & kModeGroundStick) != 0 && GroundIsValid();
	if (heading)
	{
		const Mth::Vector h = path.GetHeading();
		// Only a heading of about unit length is used (squared length within 0.01 of 1). A zero or
		// unset one would give axes that can't be normalized, so the old facing stays.
		if (std::fabs(h.LengthSqr() - 1.0f) <= 0.01f)
		{
			Mth::Vector at(h.x, h.y, h.z, 0.0f);
			Mth::Vector up;
			Mth::Vector right;
			// Close to vertical, the heading is almost parallel to the world's up and their cross
			// product nearly vanishes. The object's current right axis is used as the reference
			// instead.
			if (at.y > 0.99f || at.y < -0.99f)
			{
				up = Mth::CrossProduct(at, matrix[Mth::RIGHT]);
				up.Normalize();
				right = Mth::CrossProduct(up, at);
				right.Normalize();
			}
			else
			{
				up = Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f);
				right = Mth::CrossProduct(up, at);
				right.Normalize();
				// Up is derived again from the heading and right, so on a slope it leans with the
				// path and stays square to both.
				up = Mth::CrossProduct(at, right);
				up.Normalize();
			}
			if (!grounded)
			{
				right = Mth::CrossProduct(up, at);
				right.Normalize();
				at = Mth::CrossProduct(right, up);
				at.Normalize();
			}
			matrix[Mth::RIGHT] = right;
			matrix[Mth::UP] = up;
			matrix[Mth::AT] = at;
			object->SetMatrix(matrix);
		}
	}
	Mth::Vector pos = path.GetPosition();
	if (grounded)
	{
		// On the ground the path decides only x and z. The old y is the start for the ground test,
		// which places the object at once or leaves the height to StepGroundCorrection later in
		// the same update. This takes precedence over the constant height mode.
		pos.y = object->GetPos().y;
		object->SetPos(pos);
		StickToGround(m_applyHeightAtOnce, 3);
		return;
	}
	if ((m_mode & kModeConstantHeight) != 0)
		pos.y = object->GetPos().y;
	object->SetPos(pos);
}

// ---- Waits, nodes, speed

void CMotionComponent::Wait(Script::CScript* script, EWaitType type)
{
	// The wait type is handed back to CheckWait as its argument; the wait ends when that returns
	// true.
	m_waits.AddMembFuncWait(script, this, &CMotionComponent::CheckWait, type);
}

bool CMotionComponent::CheckWait(uint32_t type)
{
	switch (type)
	{
	case WAIT_MOVE:
		return (m_state & (kStateMoving | kStatePath)) == 0;
	case WAIT_STOP:
		return !(m_currentPathSpeed > 0.0f);
	case WAIT_ROTATE:
		return (m_state & (kStateTurns | kStateTimedOrientation)) == 0;
	default:
		// An unknown type counts as finished, so a script can't hang on it.
		return true;
	}
}

void CMotionComponent::OnNodeReached(uint32_t node)
{
	// Set before the scripts below are started, so a link move they ask for begins from this node.
	m_currentNode = node;
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	const Script::CStruct* structure = NodeAr::GetNode(object->GetNodeArrays(), node);
	if (structure == nullptr)
		return;
	Script::CStruct* scriptParams = nullptr;
	structure->GetStructure("params"_crc, &scriptParams);
	uint32_t script = 0;
	// A node that names both scripts gets only the spawned one. The params stay null when the node
	// has none.
	if (structure->GetChecksum("SpawnObjScript"_crc, &script))
		object->SpawnScript(script, scriptParams, 0, false);
	else if (structure->GetChecksum("SwitchObjScript"_crc, &script))
		object->SwitchScript(script, scriptParams);
}

void CMotionComponent::GetSpeed(Script::CStruct*, Script::CScript* script)
{
	CCompositeObject* object = GetObject();
	if (object == nullptr || script == nullptr || script->GetParams() == nullptr)
		return;
	float speed = 0.0f;
	// The cast gives null when the object has no lock component. A move's nominal speed comes
	// first; a locked object is measured by its displacement since the previous position, guarded
	// against a frame time of 0; the rest use the velocity Update has set.
	const auto* lock = dynamic_cast<const CLockObjComponent*>(object->GetComponent(kLockObjComponentType));
	if ((m_state & kStateMoving) != 0)
		speed = m_moveSpeed;
	else if (lock != nullptr && lock->IsLocked())
		speed = m_frameTime != 0.0f ? (object->GetPos() - lock->GetPreviousPosition()).Length() / m_frameTime : 0.0f;
	else
		speed = object->GetVel().Length();
	script->GetParams()->AddFloat("speed"_crc, speed);
}

void CMotionComponent::SetDebugDraw(Script::CStruct* params)
{
	m_debugDraw = !(params != nullptr && params->ContainsFlag("false"_crc));
}

} // namespace Obj
