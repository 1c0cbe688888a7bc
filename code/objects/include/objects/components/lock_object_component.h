// The lock-object component (type "LockObj"): glues its object to a target object every update.
//
// The locked object takes the target's orientation (or keeps its own), is placed at the target's position plus an
// offset in the target's frame, or at a bone of the target's skeleton facing from the bone towards its parent, copies
// the target's velocity, and may follow with a lag that closes a fraction of the distance each update (the fraction
// oscillating between the two ends of "lagRange" at the two "lagWobble" frequencies). A relative matrix (from the
// vector 0xc0aedf05, or captured with 0x6d3f947f) and an angles matrix turn the result.
//
// The target is looked up at Finalize and by Obj_LockToObject, by "id" and else by "objectName", and held by a
// reference that its death clears; the next update then kills the locked object, unless "IgnoreLockDie" was given
// or no identifier was. A bone the target's skeleton does not have stops the update for that frame. Locking puts the
// target's update ahead of the locked object's in "pass_default".
//
// Member functions: Obj_LockToObject, Obj_LockOffset and 0xd40cd91d (adds "parent", the target's identifier).
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "core/math.h"
#include "objects/composite/composite_object.h"
#include "objects/model/ref_counted.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kLockObjComponentType = "LockObj"_crc; // 0x5cb5cb7e

class CLockObjComponent final : public TComponent<CLockObjComponent, kLockObjComponentType>
{
public:
	enum : uint8_t
	{
		kFlagLag = 0x01,
		kFlagAngles = 0x02,
		kFlagRelative = 0x04,
		kFlagTargetOrientation = 0x08,
		kFlagIgnoreDie = 0x10,
		kFlagOwnDisplay = 0x20,
		kFlagTargetDisplay = 0x40,
		kFlagLocked = 0x80,
	};
	static constexpr uint32_t kNoId = 0xFFFFFFFF;

	static std::span<const Script::SMemberEntry> MemberTable();

	void InitFromStructure(Script::CStruct* params) override;
	void Finalize() override { FindTarget(); }
	void Update() override;
	void Suspend(bool) override {}

	// Member functions.
	void LockToObject(Script::CStruct* params);
	void LockOffset(Script::CStruct* params);
	bool GetParent(Script::CStruct* params, Script::CScript* script);

	bool IsLocked() const { return (m_flags & kFlagLocked) != 0; }
	uint8_t GetFlags() const { return m_flags; }
	float GetLagFactor() const { return m_lagFactor; }
	// Where the object stood before the last lock step.
	const Mth::Vector& GetPreviousPosition() const { return m_previousPos; }
	CCompositeObject* GetTarget() const;

private:
	CCompositeObject* FindTarget();
	void ComputeLagFactor();
	bool BoneMatrix(CCompositeObject& target, uint32_t bone, Mth::Matrix* out) const;
	uint32_t RealNow() const;

	uint32_t m_targetName = 0;
	uint32_t m_targetId = 0;
	CObjectPtr m_target;
	uint32_t m_bone = 0;
	uint32_t m_nodeName = 0;
	Mth::Vector m_offset{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Matrix m_angles;
	Mth::Matrix m_relative;
	float m_lagFactor = 1.0f;
	float m_lagMin = 1.0f;
	float m_lagMax = 1.0f;
	float m_wobbleX = 0.0f;
	float m_wobbleY = 0.0f;
	int32_t m_wobblePhase = 0;
	uint8_t m_flags = 0;
	Mth::Vector m_previousPos{0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace Obj
