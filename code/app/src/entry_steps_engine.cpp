// The entry's engine owner: made with the render core's frame renderer over the device, the frame controller, the
// render values, the sprites and the textured polygons' list, and dropped before them. Its script functions are
// bound to it while it lives; the scenes (which FX material updates search) and water ripples it reaches are not
// built, so their functions are listed as missing.
#include <new>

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
	Script::CFunctionRegistry& registry = Script::FunctionRegistry();
	registry.MarkServiceMissing("water ripples");
	registry.MarkServiceMissing("scenes");
	return AddUnboundRows(context, Vyn::CEngine::Rows(), *context.engine);
}

void ReleaseEngine(EntryContext& context)
{
	if (context.engine != nullptr)
		Script::FunctionRegistry().RemoveOwner(context.engine.get());
	context.engine.reset();
	context.engineFrames.reset();
}

} // namespace App
