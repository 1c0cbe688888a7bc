// Base viewports over no screen data (ids made by CreateViewport, nothing presented), and the object cameras made
// for them: what the tests of camera components and camera scripts put under an object system; and such an object
// system.
#pragma once

#include <cstdint>
#include <memory>

#include "objects/components/camera_component.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"

namespace TestSupport
{

struct SObjectViewports
{
	struct SFactory final : Vyn::IViewportFactory
	{
		std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
		{
			return std::make_unique<Vyn::CViewport>(rect);
		}
	};
	struct SPresents final : Vyn::IPresentCount
	{
		uint64_t GetPresentCount() override { return 0; }
	};
	struct SNoScript final : Vyn::IViewportScript
	{
		const Script::CStruct* GetScreenData() override { return nullptr; }
		uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
		float GetFloatGlobal(uint32_t) override { return 0.0f; }
	};

	SNoScript script;
	SFactory factory;
	SPresents presents;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::CViewportManager manager{{script, factory, presents, values}};
	Obj::CViewportCameras cameras{manager};
};

// An object system of its own over `tracker`, its services null but for the cameras, which are made for `views`.
struct SCameraObjects
{
	SObjectViewports views;
	Obj::CTracker tracker;
	Obj::SNullObjectServices nulls;
	Obj::CObjectSystem objects{Obj::SObjectServices{nulls.view, nulls.physics, nulls.feelers, nulls.lights,
	                                                nulls.screenElements, nulls.skeletons, views.cameras},
	                           tracker};
};

} // namespace TestSupport
