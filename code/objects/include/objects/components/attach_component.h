// The attach component (type "Attach"): glues its object to another object, optionally to one bone of that
// object's skeleton, with a fixed offset matrix.
//
// Each update the object takes offset x bone matrix x the target's display matrix (at the target's position) as its
// position, orientation and display matrix, and the target's velocity as its own. The offset comes from "angles"
// (radians, X then Y then Z) and "offset", or, with "PreserveOrientation", from the present relative placement, so
// that the object stays where it is; Attach_Morph blends it to a new offset over a time on the game clock. Attaching
// puts the object's update after the target's in "pass_default".
//
// The target is held by a reference that its death clears: the object then stays where it was last put. A target
// that does not exist when the component is made kills the object (at its first update when it is still being
// made). A bone the target's skeleton does not have is forgotten and the target's own matrix is used.
//
// Script keys: Attach_Detach, Attach_Attach (the structure's keys), Attach_Morph ("duration", "angles", "offset").
// Main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "objects/components/motion_component.h"
#include "objects/composite/composite_object.h"
#include "objects/model/ref_counted.h"

namespace Obj
{

inline constexpr uint32_t kAttachComponentType = "Attach"_crc; // 0x2136837e

class CAttachComponent final : public TComponent<CAttachComponent, kAttachComponentType>
{
public:
	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;
	// Never suspended.
	void Suspend(bool) override {}
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	// Reads the target, bone and offset; false when no target is named or it does not exist.
	bool Attach(Script::CStruct* params);
	void Detach() { m_target.Release(); }
	void Morph(Script::CStruct* params);

	CCompositeObject* GetTarget() const;
	const Mth::Matrix& GetOffset() const { return m_offset; }
	uint32_t GetBone() const { return m_bone; }

private:
	// The target's bone matrix, scaled by its model; the identity (and the bone forgotten) for a missing bone.
	Mth::Matrix BoneMatrix(CCompositeObject& target);
	uint32_t Now() const;

	CObjectPtr m_target;
	Mth::Matrix m_offset;
	uint32_t m_bone = 0;
	bool m_scaledModel = false;
	uint32_t m_morphStart = 0;
	uint32_t m_morphEnd = 0;
	CMatrixMorph m_morph;
	bool m_killPending = false;
};

// The matrix of an object's orientation with its position as translation.
Mth::Matrix PlacementMatrix(const CCompositeObject& object);
// The rigid inverse of a rotation with translation: the transposed rotation and the negated rotated translation.
Mth::Matrix RigidInverse(const Mth::Matrix& m);
// The composite object behind a reference aimed at an object's alive anchor; null when it has died.
CCompositeObject* AliveTarget(const CObjectPtr& reference);
// Puts `object`'s update after `target`'s in "pass_default" (nothing when either has no entry there).
void UpdateAfter(CCompositeObject& object, const CCompositeObject& target);

} // namespace Obj
