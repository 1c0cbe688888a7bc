// The entry's steps of the frontend: the screen-element manager over the process-wide tracker, made after the
// front-end module whose per-frame task updates it, with its element kinds and script functions; taken down before
// the tracker.
#include <new>

#include "frontend/element_kinds.h"
#include "frontend/menu_element.h"
#include "frontend/text_element.h"

#include "entry_internal.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/object_tracker.h"
#include "objects/nodes/node_access.h"
#include "objects/system/object_system.h"
#include "render/core/viewport_manager.h"

namespace App
{

// Links the screen-element manager to the rest of the entry: screen size, draw list, text, 3D
// objects, viewports and cameras are fetched from the context when asked for, since several of
// them are made later than the manager. CreateScreenElementManager needs the object tracker; it
// makes the manager, registers a factory for each element kind, points the relay at the manager
// and lays a frontend world over the shell's current one. ReleaseScreenElementManager undoes this,
// dropping what refers to the manager before the manager itself.
float CFrontendScreen::ScreenWidth() { return m_context.render.renderValues.GetScreenWidth(); }

float CFrontendScreen::ScreenHeight() { return m_context.render.renderValues.GetScreenHeight(); }

VynXenon::CDraw2DList* CFrontendScreen::Draw2DList() { return m_context.render.draw2D.get(); }

// Text: the button map through the registry, debug strings to the engine's text pool.
char16_t CTextElementFonts::MapButtonDigit(char16_t digit)
{
	// The registry takes a string view, so the single digit is passed as a view of length 1 over
	// the parameter; the view is valid just for this call.
	return static_cast<char16_t>(m_registry.MapButtonDigit(std::u16string_view(&digit, 1)));
}

bool CDebugStringRelay::QueueString(const Vyn::CFont& font, std::u16string_view text, float x, float y, float scaleX,
                                    float scaleY, float rotation, uint32_t colour)
{
	// The pool is looked up for every string because the engine may not exist yet. With no engine,
	// pool or debug strings the text is dropped and the caller gets false.
	Vyn::CTextPool* pool =
	    m_context.engineParts.engine != nullptr ? m_context.engineParts.engine->sGetTextPool() : nullptr;
	Vyn::CDebugStrings* strings = pool != nullptr ? pool->GetDebugStrings() : nullptr;
	return strings != nullptr && strings->QueueString(font, text, x, y, scaleX, scaleY, rotation, colour);
}

// 3D elements: objects of the pass's composite-object manager, made by the scripts the data gives for them.
Obj::CCompositeObject* CEntryElement3dWorld::CreateObject(const Script::CStruct& params)
{
	// The global scripts that give a 3D element's object its components, and that set it up once finalized.
	constexpr uint32_t kAddComponents = 0xDF835908;
	constexpr uint32_t kSetUp = 0xFA03586F;
	Obj::CObjectSystem* system = m_context.objectParts.objects.get();
	Obj::CCompositeObjectManager* manager = system != nullptr ? system->CompositeObjects() : nullptr;
	Obj::CCompositeObject* object = manager != nullptr ? manager->CreateEmptyCompositeObject() : nullptr;
	if (object == nullptr)
		return nullptr;
	// The order matters: the parameters are applied and the first script adds the components
	// before Finalize, and the second script then works on the finalized object. Both scripts
	// receive the same parameters and run with the object as their own.
	object->ApplyParams(&params);
	Script::RunScript(kAddComponents, &params, object);
	object->Finalize();
	Script::RunScript(kSetUp, &params, object);
	return object;
}

void CEntryElement3dWorld::KillObject(Obj::CCompositeObject& object) { object.Kill(); }

Obj::CCompositeObject* CEntryElement3dWorld::FindObject(uint32_t id)
{
	Obj::CObjectSystem* system = m_context.objectParts.objects.get();
	Obj::CCompositeObjectManager* manager = system != nullptr ? system->CompositeObjects() : nullptr;
	// The cast is checked at run time, so an id that belongs to an object of another class gives
	// null, just as an unknown id or a missing manager does.
	return manager != nullptr ? dynamic_cast<Obj::CCompositeObject*>(manager->GetObjectByID(id)) : nullptr;
}

bool CEntryElement3dWorld::GetNodePosition(uint32_t node, Mth::Vector* out)
{
	Obj::CObjectSystem* system = m_context.objectParts.objects.get();
	return system != nullptr && NodeAr::GetNodePosition(system->NodeArrays(), node, out);
}

// The value does double duty: 15 is taken as an index, while 16 and above are looked up as names.
const Gfx::Camera* CEntryElement3dWorld::ViewportCamera(uint32_t viewport)
{
	const Vyn::CViewportManager& viewports = m_context.viewportParts.viewports;
	// Small numbers are active viewports by index, anything else a viewport's name.
	return viewport < 16 ? viewports.GetActiveViewportCamera(viewport) : viewports.GetViewportCamera(viewport);
}

float CEntryElement3dWorld::ScreenAspect()
{
	// A viewport aspect of zero or less counts as not set, and the ratio is then worked out from
	// the screen size: 1280 by 720 gives about 1.78. A height of zero gives 1.0 instead of a
	// division by zero.
	const float aspect = m_context.viewportParts.viewports.GetScreenAspect();
	if (aspect > 0.0f)
		return aspect;
	const float height = m_context.render.renderValues.GetScreenHeight();
	return height > 0.0f ? m_context.render.renderValues.GetScreenWidth() / height : 1.0f;
}

// Both coordinates are changed in place, so neither pointer may be null and the caller's unscaled
// values are lost.
void CEntryElement3dWorld::MapToScreen(float* x, float* y)
{
	*x = m_context.render.renderValues.ScaleScreenX(*x);
	*y = m_context.render.renderValues.ScaleScreenY(*y);
}

void CEntryElement3dWorld::SpawnOnElement(uint32_t name, Front::CScreenElement& element)
{
	m_context.frontend.frontendScripts.SpawnOnObject(name, nullptr, 0, nullptr, element);
}

namespace EntryStepsFrontend
{
namespace
{

// Text: the services text elements are made with, once the engine's text pool is made (null before).
const Front::STextElementServices* TextElementServices(EntryContext& context)
{
	// A missing pool is not remembered: null is returned and the next text element tries again.
	// Once made, the services are kept with their reference to the pool until
	// ReleaseScreenElementManager resets them.
	if (!context.frontend.textElementServices.has_value())
	{
		Vyn::CTextPool* pool =
		    context.engineParts.engine != nullptr ? context.engineParts.engine->sGetTextPool() : nullptr;
		if (pool == nullptr)
			return nullptr;
		context.frontend.textElementServices.emplace(
		    Front::STextElementServices{*pool, context.frontend.textElementFonts});
	}
	return &*context.frontend.textElementServices;
}

// The element kinds the program builds. Each element is made with what exists at that moment: the sprites and the
// engine's window pool come with the engine's start, after the manager.
void RegisterElementKinds(EntryContext& context)
{
	for (const uint32_t type : {Front::kContainerElementType, Front::kWindowElementType, Front::kSpriteElementType,
	                            Front::kViewportElementType, Front::kTextElementType, Front::kTextBlockElementType})
	{
		// The factory runs long after this loop, so it copies the type but holds the context by
		// reference; the context must outlive the manager.
		context.frontend.screenElements->RegisterElementKind(
		    type,
		    [&context, type](Front::CScreenElementManager& manager) -> Front::CScreenElement*
		    {
			    // The cast gives both arms of the choice the same interface type, so the result
			    // binds as a reference to the existing object. The fallback serves when no asset
			    // manager existed as the screen-element manager was made.
			    Front::ISpriteSources& sources =
			        context.frontend.spriteSources != nullptr
			            ? static_cast<Front::ISpriteSources&>(*context.frontend.spriteSources)
			            : context.frontend.noSpriteSources;
			    const Front::SElementKindServices services{
			        .priorities = manager.KindPriorities(),
			        .sprites = context.render.sprites.get(),
			        .sources = sources,
			        .windows =
			            context.engineParts.engine != nullptr ? &context.engineParts.engine->sGetWindowPool() : nullptr,
			        .viewports = &context.frontend.viewportElementServices,
			        .text = TextElementServices(context)};
			    // The raw pointer hands ownership to whoever called the factory.
			    return Front::CreateKindElement(type, manager, services, manager.SpriteElementPool()).release();
		    });
	}
	context.frontend.screenElements->RegisterElementKind(
	    Front::kElement3dType,
	    [&context](Front::CScreenElementManager& manager) -> Front::CScreenElement*
	    { return new (std::nothrow) Front::CElement3d(manager, context.frontend.element3dWorld); });
	// Menus and scrolling menus need only the manager: its priorities and, for the scrolling ones, its tracker.
	for (const uint32_t type :
	     {Front::kVMenuType, Front::kHMenuType, Front::kVScrollingMenuType, Front::kHScrollingMenuType})
	{
		context.frontend.screenElements->RegisterElementKind(
		    type,
		    [type](Front::CScreenElementManager& manager) -> Front::CScreenElement* {
			    return Front::CreateMenuElement(type, manager, manager.KindPriorities(), manager.Services().tracker)
			        .release();
		    });
	}
}

} // namespace
} // namespace EntryStepsFrontend

// Must run once the object system has its tracker, and with a shell world already in place, as
// that pointer is dereferenced without a check. The element kinds are registered before the relay
// makes the manager reachable through it.
bool CreateScreenElementManager(EntryContext& context)
{
	Obj::CTracker* tracker = context.objectParts.objects != nullptr ? context.objectParts.objects->Tracker() : nullptr;
	if (tracker == nullptr)
		return FailStep(context, "there is no object tracker");
	context.frontend.screenElements.reset(
	    new (std::nothrow) Front::CScreenElementManager({.tracker = *tracker,
	                                                     .scripts = context.frontend.frontendScripts,
	                                                     .clock = context.frontend.frontendClock,
	                                                     .screen = context.frontend.frontendScreen,
	                                                     .projection = context.frontend.frontendProjection}));
	if (context.frontend.screenElements == nullptr)
		return FailStep(context, "no memory for the screen-element manager");
	if (context.files.assets != nullptr)
		context.frontend.spriteSources =
		    std::make_unique<Front::CAssetSpriteSources>(*context.files.assets, context.render.sceneManager);
	EntryStepsFrontend::RegisterElementKinds(context);
	context.frontend.screenElementsRelay.target = context.frontend.screenElements.get();
	// The new world wraps the current one, so it has to be built before the services' pointer is
	// switched to it; the other way round it would wrap itself and the former world would be lost.
	context.frontend.frontendWorld =
	    std::make_unique<CFrontendWorld>(*context.shellParts.services.world, *context.frontend.screenElements);
	context.shellParts.services.world = context.frontend.frontendWorld.get();
	return AddUnboundRows(context, Front::CScreenElementManager::Rows(), *context.frontend.screenElements);
}

bool ReleaseScreenElementManager(EntryContext& context)
{
	if (context.frontend.screenElements == nullptr)
		return FailStep(context, "there was no screen-element manager");
	// The former world is put back if ours is still the one in use. Next() has to be read before
	// the reset below, which destroys the object that remembers it.
	if (context.frontend.frontendWorld != nullptr &&
	    context.shellParts.services.world == context.frontend.frontendWorld.get())
		context.shellParts.services.world = &context.frontend.frontendWorld->Next();
	context.frontend.frontendWorld.reset();
	context.frontend.screenElementsRelay.target = nullptr;
	// The script functions are bound to the manager's address, so they are removed while it still
	// exists; afterwards a script call could reach a deleted object.
	Script::FunctionRegistry().RemoveOwner(context.frontend.screenElements.get());
	// The manager goes before the sprite sources and text services, because its factories hand
	// these to elements by reference or pointer.
	context.frontend.screenElements.reset();
	context.frontend.spriteSources.reset();
	// Emptying this makes the next pass build the services anew over its own engine's text pool.
	context.frontend.textElementServices.reset();
	return true;
}

} // namespace App
