// The motion component (type "Motion"): moves a composite object under script control without physics.
//
// Scripts drive it through its member functions (the Obj_ functions of the member table): it follows a path of
// linked nodes at a controlled speed (path_object.h), moves to a node, a position or along the object's forward axis
// at a speed or within a time, turns about the object's own axes or towards a point, orients to angles at once or
// over a time, keeps the object on the ground with vertical collision rays, and lets scripts wait until a move, a
// stop or a turn is over. Each update advances what is active, in this order: the axis turns, the timed orientation,
// the move to a target or else the path, then the velocity, the ground-height correction and the display matrix.
//
// Frame steps read the game frame's length from the frame timer of the object's services; while it is 0 (paused)
// nothing moves. Ground sticking asks the services' collision feelers for the first hit of a vertical ray; feelers
// without the world's ray queries say so once and the object is not moved to the ground.
//
// A move of time 0 (or without time or speed) places the object at once. A "linkNum" outside the node's links is
// ignored. An accelerating axis turn without a top speed is not limited.
//
// Obj_FollowRouteTo walks to a node on a route found by the object services' routes (object_routes.h): one straight
// leg at "speed" to each waypoint, facing along the leg, reporting each frame's position to the route; it ends at the
// node (whose arrival script runs) and counts as a move for Obj_WaitMove. Any other move or stop drops the route. No
// route found (or no node, or no speed) leaves the object where it is, with the reason logged.
//
// Main thread only; nothing is allocated per frame (the path object and the orientation blend are made on first use,
// waits when a script asks).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/crc.h"
#include "core/math.h"
#include "objects/components/morph_timer.h"
#include "objects/components/path_object.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_routes.h"

namespace Obj
{

inline constexpr uint32_t kMotionComponentType = "Motion"_crc; // 0x0a015e17

// The flag that turns vectors and turn axes given in the exported data's axes into the game's.
inline constexpr uint32_t kExportAxesFlag = 0x26AF9DC9;
// A ground hit without a name (and the state before the first hit).
inline constexpr uint32_t kNoGroundName = 0xB9C81736;

// A start and an end orientation blended by quaternion slerp; translation, scale and shear are not carried.
struct CMatrixMorph
{
	Mth::Matrix start;
	Mth::Matrix end;

	void Set(const Mth::Matrix& from, const Mth::Matrix& to)
	{
		start = from;
		end = to;
	}
	// The rotation at `t` (not clamped), zero translation and last row (0, 0, 0, 1).
	void Blend(Mth::Matrix& out, float t) const;
};

class CMotionComponent final : public TComponent<CMotionComponent, kMotionComponentType>
{
public:
	enum EWaitType : uint32_t
	{
		WAIT_MOVE = 0,
		WAIT_STOP = 1,
		WAIT_ROTATE = 2,
	};
	enum : uint32_t
	{
		// Mode flags.
		kModeGroundStick = 0x4,
		kModeStopping = 0x8,
		kModeNoPathHeading = 0x10,
		kModeEndlessX = 0x20, // << axis
		kModeConstantHeight = 0x100,
		// State flags.
		kStateTurnX = 0x1, // << axis
		kStateTurns = 0x7,
		kStateMoving = 0x8,
		kStatePath = 0x10,
		kStateTimedOrientation = 0x20,
		kStateLookAt = 0x40,
	};

	~CMotionComponent() override;

	static std::span<const Script::SMemberEntry> MemberTable();

	// "name" is the start and current node; "angles", "orientation" or "quat" the object's orientation.
	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;
	void Teleport() override;
	// GetCurrentTerrainType, Obj_MoveToPos, Obj_MoveToNode and Obj_FollowRouteTo.
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	// ---- Member functions
	bool IsMoving(Script::CStruct*) { return (m_state & (kStateMoving | kStatePath)) != 0; }
	bool IsRotating(Script::CStruct*) { return (m_state & (kStateTurns | kStateTimedOrientation)) != 0; }
	void StopMoving(Script::CStruct*) { m_state &= ~(kStateMoving | kStatePath); }
	void StopRotating(Script::CStruct*) { m_state &= ~(kStateTurns | kStateTimedOrientation | kStateLookAt); }
	void SetPathVelocity(Script::CStruct* params);
	void SetPathMinStopVel(Script::CStruct* params);
	void SetPathAcceleration(Script::CStruct* params);
	void SetPathDeceleration(Script::CStruct* params);
	void Rotate(Script::CStruct* params);
	void RotX(Script::CStruct* params) { RotAxis(params, 0); }
	void RotY(Script::CStruct* params) { RotAxis(params, 1); }
	void RotZ(Script::CStruct* params) { RotAxis(params, 2); }
	void PathHeading(Script::CStruct* params);
	void SetConstantHeight(Script::CStruct* params);
	void SetPathTurnDist(Script::CStruct* params);
	void FollowPath(Script::CStruct* params);
	void LookAtPos(Script::CStruct* params);
	void StopAlongPath(Script::CStruct* params);
	void StartAlongPath(Script::CStruct*) { m_mode &= ~kModeStopping; }
	void FollowPathLinked(Script::CStruct* params);
	void MoveForward(Script::CStruct* params);
	void MoveToRelPos(Script::CStruct* params);
	void MoveToLink(Script::CStruct* params);
	void MoveToPos(Script::CStruct* params);
	void MoveToNode(Script::CStruct* params);
	// "name" the node walked to, "speed" in units a second.
	void FollowRouteTo(Script::CStruct* params);
	bool StickToGroundMember(Script::CStruct* params);
	void WaitRotate(Script::CStruct*, Script::CScript* script) { Wait(script, WAIT_ROTATE); }
	void WaitMove(Script::CStruct*, Script::CScript* script) { Wait(script, WAIT_MOVE); }
	void WaitStop(Script::CStruct*, Script::CScript* script) { Wait(script, WAIT_STOP); }
	void SkipToRestart(Script::CStruct* params);
	void GetSpeed(Script::CStruct* params, Script::CScript* script);
	void SetDebugDraw(Script::CStruct* params);

	// ---- For other code
	// The node becomes the current node and its arrival script runs (spawned, or switched to).
	void OnNodeReached(uint32_t node);
	// The wait test of a script waiting on this component.
	bool CheckWait(uint32_t type);
	// The ground test: casts the ray when the object moved; `mask` bit 1 allows moving up, bit 2 down. True on a hit.
	bool StickToGround(bool apply, uint32_t mask);

	uint32_t GetState() const { return m_state; }
	uint32_t GetMode() const { return m_mode; }
	float GetCurrentPathSpeed() const { return m_currentPathSpeed; }
	float GetMoveSpeed() const { return m_moveSpeed; }
	const Mth::Vector& GetGroundNormal() const { return m_groundNormal; }
	int32_t GetTerrainType() const { return m_terrainType; }
	float GetPendingHeight() const { return m_pendingHeight; }
	uint32_t GetCurrentNode() const { return m_currentNode; }
	uint32_t GetStartNode() const { return m_startNode; }
	const CPathOb* GetPath() const { return m_path.get(); }
	// The route being walked and the waypoint of its current leg, or null.
	const CObjectRoute* GetRoute() const { return m_route.get(); }
	size_t GetRouteLeg() const { return m_routeLeg; }
	int WaitCount() const { return m_waits.Count(); }

private:
	float FrameDelta() const;
	CPathOb& Path();
	void RotAxis(Script::CStruct* params, int axis);
	void FollowSigns(int axis);
	bool StepAxis(int axis);
	void StepTimedOrientation();
	bool StepMove();
	void StepPath();
	void StepPathSpeed();
	void StepGroundCorrection();
	// Starts a move to `target`; `node` (0: none) runs its arrival script when the move ends.
	void StartMove(const Mth::Vector& target, uint32_t node, Script::CStruct* params, bool orientToNode);
	void Wait(Script::CScript* script, EWaitType type);
	bool GroundIsValid() const;
	// Starts the move along the route's leg to waypoint `leg`, facing along it; false when there is none.
	bool StartRouteLeg(size_t leg);

	uint32_t m_mode = 0;
	float m_pathAcceleration = 0.0f;
	float m_pathDeceleration = 0.0f;
	float m_pathSpeed = 0.0f;
	float m_currentPathSpeed = 0.0f;
	float m_stopDistance = 0.0f;
	uint32_t m_state = 0;
	float m_distAbove = 0.0f;
	float m_distBelow = 0.0f;
	Mth::Vector m_groundNormal{0.0f, 0.0f, 0.0f, 0.0f};
	int32_t m_terrainType = 0;
	bool m_applyHeightAtOnce = false;
	Mth::Vector m_moveTarget{0.0f, 0.0f, 0.0f, 1.0f};
	float m_moveDistance = 0.0f;
	float m_moveTravelled = 0.0f;
	float m_moveSpeed = 0.0f;
	float m_moveTopSpeed = 0.0f;
	float m_moveAcceleration = 0.0f;
	uint32_t m_arrivalNode = 0;
	// Per axis (x, y, z): target angle, angle turned, top speed, speed, acceleration, deceleration.
	Mth::Vector m_turnTarget{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_turned{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_turnTopSpeed{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_turnSpeed{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_turnAcceleration{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_turnDeceleration{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_moveStart{0.0f, 0.0f, 0.0f, 1.0f};
	float m_verticalSpeed = 0.0f;
	float m_pendingHeight = 0.0f;
	float m_stopTravelled = 0.0f;
	float m_speedAtStop = 0.0f;
	float m_minStopSpeed = 0.0f;
	float m_orientationTime = 0.0f;
	float m_orientationElapsed = 0.0f;
	std::unique_ptr<CMatrixMorph> m_orientation;
	float m_frameTime = 0.0f;
	bool m_debugDraw = false;
	uint32_t m_startNode = 0;
	uint32_t m_currentNode = 0;
	std::unique_ptr<CPathOb> m_path;
	Mth::Vector m_lastGroundTestPos{0.0f, 0.0f, 0.0f, 0.0f};
	uint32_t m_lastGroundName = kNoGroundName;
	CTransientWaitList m_waits;
	std::unique_ptr<CObjectRoute> m_route;
	size_t m_routeLeg = 0;
	float m_routeSpeed = 0.0f;
	uint32_t m_routeNode = 0;
};

} // namespace Obj
