// The object-proximity component ("ObjectProximity"): five radii, each stored squared, and the events an object
// receives as the distance it compares crosses them.
//
// No other object is searched: the distance compared is the constant kObjectProximityDistanceSqr (130000
// squared), so only radii at least that large ever count as "in". Each frame the owner launches to itself
// "ObjectInRadius" and "AnyObjectInRadius" (inner radius reached), "ObjectOutOfRadius" (outer radius not
// reached), "ObjectInAvoidRadius", "ObjectOutOfAvoidRadius" and "ObjectInAttentionRadius" or
// "ObjectOutOfAttentionRadius", each only while its radius is not 0 and the owner is alive.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "gel/scripting/loading/member_functions.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kObjectProximityType = "ObjectProximity"_crc;
inline constexpr float kObjectProximityDistanceSqr = 1.69e10f;

class CObjectProximityComponent final : public TComponent<CObjectProximityComponent, kObjectProximityType>
{
public:
	// The "ObjectProximity" member table, terminated by an entry whose name is 0.
	static std::span<const Script::SMemberEntry> MemberTable();

	void InitFromStructure(Script::CStruct*) override {}
	void RefreshFromStructure(Script::CStruct*) override {}
	void Update() override;

	float innerRadius = 0.0f;
	float outerRadius = 0.0f;
	float innerAvoidRadius = 0.0f;
	float outerAvoidRadius = 0.0f;
	float attentionRadius = 0.0f;
};

} // namespace Obj
