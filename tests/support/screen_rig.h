// The built-in shader rig over a real device, ready to draw: for the suites that draw through our built-in shaders
// on the OpenGL device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render_device_fixture.h"
#include "render_rig.h"

namespace TestSupport
{

// The built-in shader rig over a real device of that size, ready to draw: the device's state defaults (after the
// engine targets when `engineTargets`), our material library loaded (a library that cannot be read or loaded is a
// test failure) with its built-in shaders, and the screen size in the render values.
inline std::unique_ptr<BuiltinShaderRig> MakeScreenRig(Host::IGraphicsDevice& device, uint32_t width, uint32_t height,
                                                       bool engineTargets = false)
{
	auto rig = std::make_unique<BuiltinShaderRig>(device, ScreenCaps(width, height));
	if (engineTargets)
		rig->core.CreateEngineTargets();
	rig->core.SetDeviceStateDefaults();
	std::vector<uint8_t> file;
	EXPECT_TRUE(ReadLibrary(file)) << "cannot read " << ZUB_MATERIAL_LIBRARY;
	std::string error;
	EXPECT_TRUE(rig->library.LoadImage(file, error)) << error;
	rig->builtins.InitBuiltinShaders();
	rig->values.SetScreenSize(static_cast<float>(width), static_cast<float>(height));
	return rig;
}

} // namespace TestSupport
