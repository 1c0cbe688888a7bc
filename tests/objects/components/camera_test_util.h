// What the component tests share: a clock the test sets, the components of an object to be made, and for the camera
// tests the objects a camera state sees, by identifier, with their bones.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>

#include "core/crc.h"
#include "core/math.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/camera_state.h"
#include "objects/model/object_clock.h"

namespace CameraTest
{

// A clock that stands where the test puts it; the real and game clocks read the same.
class CTestClock final : public Obj::IObjectClock
{
public:
	uint32_t RealTimeMs() const override { return nowMs; }
	uint32_t GameTimeMs() const override { return nowMs; }

	uint32_t nowMs = 1000;
};

// `components` := one structure per type, naming that component type, in the order given.
inline void SetComponents(Script::CArray& components, std::initializer_list<uint32_t> types)
{
	components.SetSizeAndType(static_cast<uint32_t>(types.size()), Script::ESymbolType::Structure);
	uint32_t i = 0;
	for (const uint32_t type : types)
	{
		auto* structure = new Script::CStruct;
		structure->AddChecksum(Crc::NameChecksum("component"), type);
		components.SetStructure(i++, structure);
	}
}

class CFakeTargets final : public Obj::ICameraTargets
{
public:
	bool FindTarget(uint32_t id, Obj::SCameraTarget* out) override
	{
		auto found = objects.find(id);
		if (found == objects.end())
			return false;
		*out = found->second;
		return true;
	}
	bool GetBoneMatrix(uint32_t id, uint32_t bone, Mth::Matrix* out) override
	{
		auto found = bones.find({id, bone});
		if (found == bones.end())
			return false;
		*out = found->second;
		return true;
	}
	float GetScreenAspect() override { return aspect; }

	std::map<uint32_t, Obj::SCameraTarget> objects;
	std::map<std::pair<uint32_t, uint32_t>, Mth::Matrix> bones;
	float aspect = 2.0f;
};

inline Mth::Matrix RotY(float angle)
{
	Mth::Matrix m;
	Mth::CreateRotateYMatrix(m, angle);
	return m;
}

inline Mth::Matrix RotX(float angle)
{
	Mth::Matrix m;
	Mth::CreateRotateXMatrix(m, angle);
	return m;
}

} // namespace CameraTest
