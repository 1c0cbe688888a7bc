// The entry's steps of the frontend: the screen-element manager over the process-wide tracker, made after the
// front-end module whose per-frame task updates it, with its element kinds and script functions; taken down before
// the tracker.
#include <new>

#include "frontend/element_kinds.h"

#include "entry_internal.h"
#include "gel/scripting/loading/function_registry.h"
#include "objects/model/object_tracker.h"

namespace App
{

float CFrontendScreen::ScreenWidth() { return m_context.renderValues.GetScreenWidth(); }

float CFrontendScreen::ScreenHeight() { return m_context.renderValues.GetScreenHeight(); }

VynXenon::CDraw2DList* CFrontendScreen::Draw2DList() { return m_context.draw2D.get(); }

namespace EntryStepsFrontend
{
namespace
{

// The element kinds the program builds. Each element is made with what exists at that moment: the sprites and the
// engine's window pool come with the engine's start, after the manager.
void RegisterElementKinds(EntryContext& context)
{
	for (const uint32_t type : {Front::kContainerElementType, Front::kWindowElementType, Front::kSpriteElementType,
	                            Front::kViewportElementType})
	{
		context.screenElements->RegisterElementKind(
		    type,
		    [&context, type](Front::CScreenElementManager& manager) -> Front::CScreenElement*
		    {
			    Front::ISpriteSources& sources = context.spriteSources != nullptr
			                                         ? static_cast<Front::ISpriteSources&>(*context.spriteSources)
			                                         : context.noSpriteSources;
			    const Front::SElementKindServices services{
			        .priorities = manager.KindPriorities(),
			        .sprites = context.sprites.get(),
			        .sources = sources,
			        .windows = context.engine != nullptr ? &context.engine->sGetWindowPool() : nullptr,
			        .viewports = &context.viewportElementServices};
			    return Front::CreateKindElement(type, manager, services, manager.SpriteElementPool()).release();
		    });
	}
}

} // namespace
} // namespace EntryStepsFrontend

bool CreateScreenElementManager(EntryContext& context)
{
	Obj::CTracker* tracker = context.objects != nullptr ? context.objects->Tracker() : nullptr;
	if (tracker == nullptr)
		return FailStep(context, "there is no object tracker");
	context.screenElements.reset(new (std::nothrow)
	                                 Front::CScreenElementManager({.tracker = *tracker,
	                                                               .scripts = context.frontendScripts,
	                                                               .clock = context.frontendClock,
	                                                               .screen = context.frontendScreen,
	                                                               .projection = context.frontendProjection}));
	if (context.screenElements == nullptr)
		return FailStep(context, "no memory for the screen-element manager");
	if (context.assets != nullptr)
		context.spriteSources = std::make_unique<Front::CAssetSpriteSources>(*context.assets);
	EntryStepsFrontend::RegisterElementKinds(context);
	context.screenElementsRelay.target = context.screenElements.get();
	context.frontendWorld = std::make_unique<CFrontendWorld>(*context.services.world, *context.screenElements);
	context.services.world = context.frontendWorld.get();
	return AddUnboundRows(context, Front::CScreenElementManager::Rows(), *context.screenElements);
}

bool ReleaseScreenElementManager(EntryContext& context)
{
	if (context.screenElements == nullptr)
		return FailStep(context, "there was no screen-element manager");
	if (context.frontendWorld != nullptr && context.services.world == context.frontendWorld.get())
		context.services.world = &context.frontendWorld->Next();
	context.frontendWorld.reset();
	context.screenElementsRelay.target = nullptr;
	Script::FunctionRegistry().RemoveOwner(context.screenElements.get());
	context.screenElements.reset();
	context.spriteSources.reset();
	return true;
}

} // namespace App
