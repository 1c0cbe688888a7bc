// The entry's frontend (entry_steps_frontend.cpp): the screen the screen elements are laid out on, the objects' view
// of them, the shell's world over them, and the screen-element manager's steps.
#pragma once

#include "app/shell_services.h"
#include "entry_step.h"
#include "entry_viewports.h"
#include "frontend/element_3d.h"
#include "frontend/element_kinds.h"
#include "frontend/frontend_services.h"
#include "frontend/null_services.h"
#include "frontend/screen_element_manager.h"
#include "frontend/text_element.h"
#include "frontend/viewport_projection.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_services.h"
#include "render/scene/font_registry.h"
#include <memory>
#include <optional>
#include <string_view>

namespace App
{

// Frontend (code/frontend): the screen the elements are laid out on (the render values'
// size, the 2D draw list while it exists); the objects' view of the screen elements, which the object system is made
// with before the manager exists and which answers through the manager while it lives; the shell's world with the
// screen elements' per-frame update and pause going to the manager, the rest to the world it stands in for.
class CFrontendScreen final : public Front::IFrontendScreen
{
public:
	explicit CFrontendScreen(EntryContext& context) : m_context(context) {}
	float ScreenWidth() override;
	float ScreenHeight() override;
	VynXenon::CDraw2DList* Draw2DList() override;

private:
	EntryContext& m_context;
};

class CScreenElementsRelay final : public Obj::IScreenElements
{
public:
	bool ResolveScreenElementId(const Script::CStruct& id, uint32_t* out) override
	{
		return target != nullptr ? target->ResolveScreenElementId(id, out) : m_none.ResolveScreenElementId(id, out);
	}

	Obj::IScreenElements* target = nullptr;

private:
	Obj::CNullScreenElements m_none;
};

class CFrontendWorld final : public IWorld
{
public:
	CFrontendWorld(IWorld& next, Front::CScreenElementManager& manager) : m_next(next), m_manager(manager) {}
	void PauseObjects(bool pause) override { m_next.PauseObjects(pause); }
	void UpdateScreenElements() override { m_manager.Update(); }
	void PauseScreenElements(bool pause) override { m_manager.PauseAll(pause); }
	IWorld& Next() const { return m_next; }

private:
	IWorld& m_next;
	Front::CScreenElementManager& m_manager;
};

// The screen-element manager and its script functions.
bool CreateScreenElementManager(EntryContext& context);
bool ReleaseScreenElementManager(EntryContext& context);

// Text elements: the fonts they reach, through the font registry; the debug strings fonts queue, relayed to the
// engine's text pool once it is made (with the extra debug memory).
class CTextElementFonts final : public Front::IElementFonts
{
public:
	explicit CTextElementFonts(Vyn::CFontRegistry& registry) : m_registry(registry) {}
	Vyn::CFont* GetFont(uint32_t name, bool load) override { return m_registry.GetFont(name, load); }
	char16_t MapButtonDigit(char16_t digit) override;

private:
	Vyn::CFontRegistry& m_registry;
};

class CDebugStringRelay final : public Vyn::IDebugStringQueue
{
public:
	explicit CDebugStringRelay(EntryContext& context) : m_context(context) {}
	bool QueueString(const Vyn::CFont& font, std::u16string_view text, float x, float y, float scaleX, float scaleY,
	                 float rotation, uint32_t colour) override;

private:
	EntryContext& m_context;
};

// 3D elements: their objects are composite objects of the pass's object system, made by the element's global
// scripts; they stand in front of the cameras of the entry's viewports.
class CEntryElement3dWorld final : public Front::IElement3dWorld
{
public:
	explicit CEntryElement3dWorld(EntryContext& context) : m_context(context) {}
	Obj::CCompositeObject* CreateObject(const Script::CStruct& params) override;
	void KillObject(Obj::CCompositeObject& object) override;
	Obj::CCompositeObject* FindObject(uint32_t id) override;
	bool GetNodePosition(uint32_t node, Mth::Vector* out) override;
	const Gfx::Camera* ViewportCamera(uint32_t viewport) override;
	float ScreenAspect() override;
	void MapToScreen(float* x, float* y) override;
	void SpawnOnElement(uint32_t name, Front::CScreenElement& element) override;

private:
	EntryContext& m_context;
};

// Frontend (code/frontend): the entry's part of the context.
struct SFrontendContext
{
	// `context` is the entry's, whose render values, 2D draw list and engine the screen and the debug strings reach.
	SFrontendContext(EntryContext& context, Vyn::CViewportManager& viewports, CViewportTextureOverrides& overrides,
	                 Vyn::CFontRegistry& fonts)
	    : frontendScreen(context), frontendProjection(viewports), viewportElementServices{viewports, overrides},
	      element3dWorld(context), textElementFonts(fonts), debugStringRelay(context)
	{
	}

	// Frontend (code/frontend, entry_steps_frontend.cpp): the screen-element manager of the running pass over the
	// process-wide tracker, the scripts, the frame timer's clocks, the screen and the first viewport's projection, with
	// the container, window, sprite and viewport kinds, made after the front-end module and dropped before the tracker;
	// its script functions are bound to it while it lives, the objects reach its identifier forms through the relay,
	// and the shell's world reaches its update and pause through the frontend world installed in the services
	// meanwhile.
	Front::CProcessFrontendScripts frontendScripts;
	Front::CProcessElementClock frontendClock;
	CFrontendScreen frontendScreen;
	Front::CViewportElementProjection frontendProjection;
	CScreenElementsRelay screenElementsRelay;
	// The element kinds' textures (from the pass's asset manager), and the viewports viewport elements show.
	std::unique_ptr<Front::CAssetSpriteSources> spriteSources;
	Front::CNullSpriteSources noSpriteSources;
	Front::SViewportElementServices viewportElementServices;
	// The objects and cameras 3D elements use.
	CEntryElement3dWorld element3dWorld;
	std::unique_ptr<Front::CScreenElementManager> screenElements;
	std::unique_ptr<CFrontendWorld> frontendWorld;
	// Text (text elements, entry_steps_frontend.cpp): the fonts text elements reach, through the font registry; the
	// debug strings fonts queue, relayed to the engine's text pool once it is made (with the extra debug memory); the
	// services text elements are made with, once the engine's text pool exists.
	CTextElementFonts textElementFonts;
	CDebugStringRelay debugStringRelay;
	std::optional<Front::STextElementServices> textElementServices;
};

} // namespace App
