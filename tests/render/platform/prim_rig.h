// Prims over the recording device: the render core, our material library's built-in shaders, a material binder and
// the prim services over them, for the prim suites.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "render/core/prim.h"
#include "render/platform/material_bind.h"
#include "render/platform/prim_xenon.h"
#include "render_rig.h"

namespace PrimRig
{

// The render core, our material library's built-in shaders and a material binder over the recording device.
struct Rig : RenderTestSupport::RecordingBuiltinRig
{
	Rig()
	    : binder(passes, textureSets), effects(library), services{.core = core,
	                                                              .formats = formats,
	                                                              .builtins = builtins,
	                                                              .binder = binder,
	                                                              .effects = effects,
	                                                              .materials = materials,
	                                                              .keys = keys}
	{
		core.SetDeviceStateDefaults();
		std::vector<uint8_t> file;
		TestSupport::ReadLibrary(file);
		std::string error;
		EXPECT_TRUE(library.LoadImage(file, error)) << error;
		formats.InitVertexFormats();
		builtins.InitBuiltinShaders();
	}

	std::unique_ptr<Vyn::CXenonPrim> Prim(int kind, Vyn::CPrimRegistry* registry = nullptr)
	{
		return std::make_unique<Vyn::CXenonPrim>(services, kind, registry);
	}

	// The draw calls of one Draw in a pass (the device draws only inside a scene).
	std::vector<Host::DeviceEvent> Draws(Vyn::CXenonPrim& prim, uint32_t passFlags)
	{
		made.device.ClearEvents();
		made.device.BeginScene();
		prim.Draw(passFlags);
		made.device.EndScene();
		std::vector<Host::DeviceEvent> draws;
		for (const Host::DeviceEvent& event : made.device.GetEvents())
			if (event.call == Host::DeviceCall::DrawIndexed || event.call == Host::DeviceCall::DrawUP)
				draws.push_back(event);
		return draws;
	}

	VynXenon::CTextureSetPool textureSets;
	Vyn::CMaterialBinder binder;
	Vyn::CLibraryEffects effects;
	Vyn::CNoScenePrimMaterials materials;
	std::minstd_rand keys;
	Vyn::SPrimServices services;
};

} // namespace PrimRig
