// The entry's engine owner: made with the render core's frame renderer over the device, the frame controller, the
// render values, the sprites and the textured polygons' list, and dropped before them. It is told the display size
// the device was made with, and makes the sprite texture dictionary once the texture owner exists. Its script
// functions are bound to it while it lives; the scenes (which FX material updates search) and water ripples it
// reaches are not built, so their functions are listed as missing.
#include <new>

#include "core/log_once.h"
#include "entry_internal.h"

namespace App
{

void CEngineFrames::SetRenderingEnabled(bool enabled) { m_frames.SetRenderingEnabled(enabled); }

bool CEngineFrames::IsRenderingEnabled() { return m_frames.IsRenderingEnabled(); }

uint32_t CEngineFrames::GetFrameCount() { return m_frames.GetFrameCount(); }

void CEngineFrames::RequestScreenShot(std::string_view name, uint8_t mode, Host::TextureHandle texture)
{
	m_frames.RequestScreenShot(name, mode, texture);
}

bool MakeEngine(EntryContext& context, Host::IGraphicsDevice& device)
{
	context.engineFrames.reset(new (std::nothrow) CEngineFrames(context.renderFrames->Controller()));
	if (context.engineFrames == nullptr)
		return FailStep(context, "no memory for the engine");
	context.engine.reset(new (std::nothrow) Vyn::CEngine({.device = device,
	                                                      .frames = *context.engineFrames,
	                                                      .values = context.renderValues,
	                                                      .sprites = *context.sprites,
	                                                      .polys = context.texturedPolys,
	                                                      .clock = context.engineClock,
	                                                      .settings = context.engineSettings,
	                                                      .fxMaterials = context.fxMaterialUpdates}));
	if (context.engine == nullptr)
		return FailStep(context, "no memory for the engine");
	if (context.renderCore != nullptr)
	{
		const Vyn::SDeviceCaps& caps = context.renderCore->GetCaps();
		context.engine->sSetDisplaySettings(caps.width, caps.height, caps.wideScreen);
	}
	Script::CFunctionRegistry& registry = Script::FunctionRegistry();
	registry.MarkServiceMissing("water ripples");
	registry.MarkServiceMissing("scenes");
	return AddUnboundRows(context, Vyn::CEngine::Rows(), *context.engine) &&
	       AddUnboundRows(context, Vyn::CEngine::DisplayRows(), *context.engine);
}

bool CreateSpriteTexDict(EntryContext& context)
{
	if (context.engine == nullptr || context.textures == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "engine",
		                     "no sprite texture dictionary is made");
		return true;
	}
	if (!context.engine->sCreateSpriteTexDict(*context.textures))
		return FailStep(context, "no memory for the sprite texture dictionary");
	return true;
}

void ReleaseEngine(EntryContext& context)
{
	if (context.engine != nullptr)
		Script::FunctionRegistry().RemoveOwner(context.engine.get());
	context.engine.reset();
	context.engineFrames.reset();
}

} // namespace App
