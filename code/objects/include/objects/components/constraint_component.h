// The constraint component (type "Constraint"): one constraint of the physics world between the bodies of two objects
// (their rigid-body components), kept in the world while the component lives. An identifier whose object has no
// rigid body names the level's collision of that name instead (a level object's sector, through the physics
// service's collidables): the constraint hangs from that fixed body.
//
// The structure names the type (constraint_type), the two objects (0xe8b3adb0 and 0xe6916d23, either may be the
// component's own object) and, with use_world_space "true", the world-space pivot_pos, "axis", twist_axis and
// plane_axis; otherwise the first body's own-space first_body_pivot_pos, first_body_axis, first_body_twist_axis and
// first_body_plane_axis_perp, placed by where the first body is now (the second body's own-space values must describe
// the same point and axes, and are not read). Types:
//   ball_and_socket  the bodies held at the pivot
//   hinge            turning about the axis through the pivot
//   limited_hinge    the same within [-0x83be9558, -hinge_min_angular_limit] (the given range mirrored; -pi to pi
//                    when not given), with a friction torque of hinge_max_friction_torque
//   prismatic        sliding along the axis without turning, within [prismatic_min_linear_limit, 0xb0b5aba5]
//                    (+-1000 when not given), with a friction force of prismatic_max_friction_force
//   ragdoll          a limb's joint: a cone of 0xe8214018 about the twist axis, a twist of the larger of
//                    |ragdoll_min_twist_limit| and |ragdoll_max_twist_limit| (pi each when not given), the second
//                    body's twist axis kept within [ragdoll_min_plane_limit, ragdoll_max_plane_limit] out of the plane
//                    across the first body's plane axis (a side not given is open), with a friction torque of
//                    ragdoll_max_friction_torque
//   spring           a stiff spring keeping first_body_pivot_pos and second_body_pivot_pos apart: in world space
//                    both are world points and the rest length is their distance now; otherwise each is in its own
//                    body's space and spring_length (required) is the rest length
// With "breakable" "true" the constraint breaks once the impulse it applies in a step passes break_threshold (when
// given). With "malleable" "true" it is weakened to "strength" (0 to 1, one half when not given) of its pull: the
// solver applies that share of the impulse each of its rows would need. A friction (none when not given) is the
// joint's resistance to its free motion (Host::PhysicsConstraint::SetFriction): it holds a smaller load still and slows
// a larger one. The constraint priority has no counterpart in this physics world. A type outside the six, an object
// that gives no body, a body-space spring without its length, or a world that is not there makes no constraint (said in
// the log). Main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"
#include "host/physics.h"
#include "objects/composite/composite_object.h"

namespace Phys
{
class Manager;
} // namespace Phys

namespace Obj
{

inline constexpr uint32_t kConstraintComponentType = 0xC6B5710D; // "Constraint"

class CConstraintComponent final : public TComponent<CConstraintComponent, kConstraintComponentType>
{
public:
	~CConstraintComponent() override;

	void InitFromStructure(Script::CStruct* params) override;
	void Update() override {}

	// The constraint; null when none was made.
	Host::PhysicsConstraint* GetConstraint() const { return m_constraint.Get(); }

private:
	// The body of the rigid-body component of the object with that id (this object included), else the level
	// collision of that name (IObjectPhysics::GetCollidableOfObject); null when neither.
	Host::PhysicsBody* FindBody(uint32_t id) const;
	void Remove();

	Phys::Manager* m_physics = nullptr;
	Host::PhysicsRef<Host::PhysicsConstraint> m_constraint;
};

} // namespace Obj
