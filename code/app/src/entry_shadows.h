// The entry's shadows (entry_steps_shadows.cpp): the band's points the shadow focus follows, UpdateMaterialProperty's
// node index and game clock, and the shadow script functions' step.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "app/atmosphere_functions.h"
#include "entry_step.h"
#include "game/show/debug_transform.h"
#include "game/show/shadow_focus.h"
#include "objects/system/object_system.h"
#include "render/core/shadow_settings.h"
#include "render/core/viewport_manager.h"
#include "render/scene/material_property_updates.h"

namespace App
{

// Shadow focus (entry_steps_shadows.cpp): the band's points. The objects a script lists in the global array
// 0xab02fc69 give their positions as they are; without that list each band member's and scene person's pelvis bone
// (through its skeleton component, when it has a model) gives a point leaned toward the light.
class CShadowFocusPoints final : public Game::IShadowFocusPoints
{
public:
	// `objects` is the pass's object system (null between passes).
	explicit CShadowFocusPoints(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	size_t Gather(std::span<Mth::Vector, Game::kShadowFocusPoints> out, const Mth::Vector& light) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

// UpdateMaterialProperty's node index (the names listed under a prefix) and game clock (entry_steps_shadows.cpp).
// The node index is the node arrays' of the object system the slot holds (none between passes).
class CNodeIndexSectorNames final : public Vyn::ISectorNameIndex
{
public:
	explicit CNodeIndexSectorNames(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	std::span<const uint32_t> GetIndexedNodes(uint32_t prefix) override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};
class CFrameTimerGameTime final : public Vyn::IGameTimeSource
{
public:
	uint32_t GetGameTimeNowMs() const override;
};

// The shadow script functions, UpdateRaduraFuncs and UpdateAtmosphere, bound to their
// owners.
bool AddShadowScriptFunctions(EntryContext& context);

// Shadows (code/render, code/game): the entry's part of the context.
struct SShadowContext
{
	// The render values and the scene manager belong to the render part (made before this one).
	SShadowContext(Vyn::CViewportManager& viewports, const std::unique_ptr<Obj::CObjectSystem>& objects,
	               const Vyn::CRenderValues& renderValues, const std::unique_ptr<Vyn::CSceneManager>& scenes)
	    : shadowFocusPoints{objects}, shadowFocus{shadowSettings, viewports, shadowFocusPoints},
	      debugTransform{viewports, renderValues}, atmosphereFunctions{scenes, objects}, materialSectors{scenes},
	      materialSectorNames{objects}
	{
	}

	// Shadows (code/render): the shadow-rendering flags, biases, fade range, shadow direction and the shadow maps'
	// projection parameters; the shadow script functions are its members.
	Vyn::CShadowSettings shadowSettings;
	// The shadow's focus on the band (code/game): UpdateRaduraFuncs over the shadow settings, the viewports and the
	// band's points (entry_steps_shadows.cpp).
	CShadowFocusPoints shadowFocusPoints;
	Game::CShadowFocus shadowFocus;
	// DebugTransform (code/game): a height in front of the player's camera projected through "bg_viewport".
	Game::CDebugTransform debugTransform;
	// UpdateAtmosphere over the loaded scenes.
	CAtmosphereFunctions atmosphereFunctions;
	// Timed material-parameter changes (code/render) on the loaded scenes' sectors: processed once per frame on task
	// stack 1, emptied when the scenes go.
	Vyn::CSceneSectorGeometry materialSectors;
	CNodeIndexSectorNames materialSectorNames;
	CFrameTimerGameTime materialGameTime;
	Vyn::CMaterialPropertyUpdates materialPropertyUpdates{
	    {.sectors = materialSectors, .names = materialSectorNames, .clock = materialGameTime}};
};

} // namespace App
