// What the camera tests share: the objects a camera state sees, by identifier, with their bones.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "core/math.h"
#include "objects/components/camera_state.h"
#include "objects/object_clock.h"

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
