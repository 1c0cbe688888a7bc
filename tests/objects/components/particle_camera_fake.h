// A camera for the particle tests: one at a given place answers for the current and the closest camera, or none.
#pragma once

#include "core/math.h"
#include "objects/model/view_services.h"

namespace ParticleTest
{

class CCameraAt final : public Obj::IViewServices
{
public:
	bool IsAvailable() const override { return true; }
	bool GetCurrentCameraPosition(Mth::Vector* out) override
	{
		*out = position;
		return present;
	}
	bool GetCurrentCameraViewFactor(float* out) override
	{
		*out = 1.0f;
		return present;
	}
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector* out) override
	{
		return GetCurrentCameraPosition(out);
	}
	bool IsModelVisible(Obj::CCompositeObject&) override { return true; }
	int GetNumPlayers() override { return 1; }

	bool present = false;
	Mth::Vector position;
};

} // namespace ParticleTest
