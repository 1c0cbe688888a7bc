// Screen data for the viewport manager built in memory: arrays of floats and structures, viewport styles, screen
// modes and the initial viewports. Every array and structure is made with new and handed to the structure it is
// added to as a pointer (which then owns it). Also what frames through the node lists need beside it: the switches
// that list scene meshes into the world lists, the viewport frames that make the lists forget a viewport freed, and
// the frame controller's other services, which draw nothing of their own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/core/frame_controller.h"
#include "render/core/frame_services.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/viewport_manager.h"
#include "render_device_fixture.h"

namespace TestSupport
{

inline Script::CArray* Floats(std::initializer_list<float> values)
{
	auto* array = new Script::CArray;
	array->SetSizeAndType(static_cast<uint32_t>(values.size()), Script::ESymbolType::Float);
	uint32_t i = 0;
	for (const float value : values)
		array->SetFloat(i++, value);
	return array;
}

inline Script::CArray* Structures(std::initializer_list<Script::CStruct*> structures)
{
	auto* array = new Script::CArray;
	array->SetSizeAndType(static_cast<uint32_t>(structures.size()), Script::ESymbolType::Structure);
	uint32_t i = 0;
	for (Script::CStruct* structure : structures)
		array->SetStructure(i++, structure);
	return array;
}

// A viewport style placing its viewport at `rect` (x, y, width, height as parts of the screen).
inline Script::CStruct* Style(std::initializer_list<float> rect)
{
	auto* style = new Script::CStruct;
	style->AddArrayPointer(Crc::NameChecksum("rect"), Floats(rect));
	return style;
}

// A screen mode's entry for viewport `id`: its style and whether the mode shows it.
inline Script::CStruct* ModeViewport(uint32_t id, const char* style, bool active)
{
	auto* viewport = new Script::CStruct;
	viewport->AddInteger(Crc::NameChecksum("id"), static_cast<int32_t>(id));
	viewport->AddChecksum(Crc::NameChecksum("style"), Crc::NameChecksum(style));
	viewport->AddChecksum(Crc::NameChecksum("active"), Crc::NameChecksum(active ? "true" : "false"));
	return viewport;
}

// The screen mode `id` with those viewport entries.
inline Script::CStruct* Mode(const char* id, std::initializer_list<Script::CStruct*> viewports)
{
	auto* mode = new Script::CStruct;
	mode->AddChecksum(Crc::NameChecksum("id"), Crc::NameChecksum(id));
	mode->AddArrayPointer(Crc::NameChecksum("viewports"), Structures(viewports));
	return mode;
}

// An initial viewport `id` of that priority.
inline Script::CStruct* Initial(uint32_t id, int32_t priority)
{
	auto* viewport = new Script::CStruct;
	viewport->AddInteger(Crc::NameChecksum("id"), static_cast<int32_t>(id));
	viewport->AddInteger(Vyn::kViewportPriorityKey, priority);
	return viewport;
}

// The scene-mesh and world-list switches on, everything else off.
struct WorldListSwitches final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t name) override
	{
		return name == Vyn::kSwitchSceneMeshes || name == Vyn::kSwitchWorldLists ? 1 : 0;
	}
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return ""; }
};

// A viewport freed is forgotten by the node lists.
struct ListFrames final : Vyn::IViewportFrames
{
	explicit ListFrames(Vyn::CNodeListManager& lists) : lists(lists) {}
	void ForgetViewport(const Vyn::CViewport& viewport) override { lists.ForgetViewport(viewport); }
	Vyn::CNodeListManager& lists;
};

// The frame controller's services for frames of the world lists alone: no loading screen, world bounds, frame
// textures, frame constants or capture, and the world-list switches.
struct WorldListFrameServices
{
	Vyn::SFrameServices For(Vyn::CRenderCore& core, Vyn::INodeLists& lists, Vyn::IWorldBuild& world,
	                        Vyn::IEffectLibrary& effects)
	{
		return {.core = core,
		        .platform = platform,
		        .nodeLists = lists,
		        .world = world,
		        .loadingScreen = loadingScreen,
		        .worldBounds = worldBounds,
		        .textures = textures,
		        .effects = effects,
		        .globals = switches,
		        .frameConstants = frameConstants,
		        .capture = capture};
	}

	NoFramePlatform platform;
	Vyn::CNullLoadingScreen loadingScreen;
	Vyn::CNullWorldBounds worldBounds;
	NoFrameTextures textures;
	WorldListSwitches switches;
	NoFrameConstants frameConstants;
	NoScreenCapture capture;
};

} // namespace TestSupport
