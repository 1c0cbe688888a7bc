// What the fuzz targets over render images share: a check that stops the run at a broken promise, and quiet
// stand-ins for the device's messages, the material effects and the light sets. Included once, by a target's only
// source file.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "host/video_recording.h"
#include "render/platform/material.h"
#include "render/platform/mesh.h"

namespace FuzzRender
{

inline void Check(bool condition)
{
	if (!condition)
		std::abort();
}

struct Messages final : Host::IDeviceMessages
{
	void DeviceMessage(const char*, const char*) override {}
};

class NoEffects final : public VynXenon::IMaterialEffects
{
public:
	const Vyn::CEffect* FindEffectByChecksum(uint32_t) override { return nullptr; }
};

struct NoLightSets final : VynXenon::IMeshLightSets
{
	Vyn::SLightSet* AllocLightSet() override { return nullptr; }
	void FreeLightSet(Vyn::SLightSet*) override {}
};

} // namespace FuzzRender
