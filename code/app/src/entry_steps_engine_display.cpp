// The engine's display settings, its settings script functions and its sprite texture dictionary, set up once per
// pass after the engine and the texture owner are made: the engine is told the display size and wide-screen flag the
// device was made with, the script functions of its fog, outline, render-mode and scene settings are bound to it
// (they go with its other rows when it is dropped), and it makes the texture dictionary named "sprite" in the texture
// owner. Without a device there is no engine and nothing to set up.
#include "core/log_once.h"
#include "entry_internal.h"

namespace App
{

bool SetUpEngineDisplay(EntryContext& context)
{
	if (context.engineParts.engine == nullptr)
		return true;
	Vyn::CEngine& engine = *context.engineParts.engine;
	if (context.render.renderCore != nullptr)
	{
		const Vyn::SDeviceCaps& caps = context.render.renderCore->GetCaps();
		engine.sSetDisplaySettings(caps.width, caps.height, caps.wideScreen);
	}
	if (!AddUnboundRows(context, Vyn::CEngine::DisplayRows(), engine))
		return false;
	if (context.render.textures == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "texture owner",
		                     "no sprite texture dictionary is made");
		return true;
	}
	if (!engine.sCreateSpriteTexDict(*context.render.textures))
		return FailStep(context, "no memory for the sprite texture dictionary");
	return true;
}

} // namespace App
