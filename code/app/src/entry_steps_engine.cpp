// The entry's engine owner: made with the render core's frame renderer over the device, the frame controller, the
// render values, the sprites and the textured polygons' list, and dropped before them. Its script functions are
// bound to it while it lives; the scenes (which FX material updates search) and water ripples it reaches are not
// built, so their functions are listed as missing. The engine is started in every pass once the device exists
// (with the render core, the viewports' world build and no loading-screen thread) and shut down at the pass's end;
// the frames build the world through it.
#include <new>
#include <thread>

#include "core/timer.h"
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

void CEngineRenderCore::PlatformStart()
{
	if (m_frames.GetState() == Vyn::CFrameController::EState::NotStarted)
		m_frames.PlatformStart();
}

bool CEngineRenderCore::IsFrameOwnerThread() { return m_frames.GetOwnerThread() == std::this_thread::get_id(); }

float CEngineRenderCore::GetFrameScale() { return Sys::GetFrameLength() * static_cast<float>(Sys::sFrameRate); }

void CEngineFrameRenderer::EndFrame()
{
	m_frames.EndFrame();
	m_engine.sFrameEnd();
}

void CEngineWorld::BuildViewports(const Vyn::SFrameSwitches& switches)
{
	if (m_engine != nullptr)
		m_engine->sRenderWorld(switches);
	else
		m_viewports.BuildViewports(switches);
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
	context.engineRenderCore.reset(new (std::nothrow) CEngineRenderCore(context.renderFrames->Controller()));
	context.engineFrameRenderer.reset(new (std::nothrow) CEngineFrameRenderer(*context.renderFrames, *context.engine));
	if (context.engineRenderCore == nullptr || context.engineFrameRenderer == nullptr)
		return FailStep(context, "no memory for the engine");
	Script::CFunctionRegistry& registry = Script::FunctionRegistry();
	registry.MarkServiceMissing("water ripples");
	registry.MarkServiceMissing("scenes");
	return AddUnboundRows(context, Vyn::CEngine::Rows(), *context.engine) &&
	       AddUnboundRows(context, Vyn::CEngine::StartRows(), *context.engine);
}

// Without a device (a run with no video) there is no engine to start.
bool StartEngineParts(EntryContext& context)
{
	if (context.engine == nullptr || context.engineRenderCore == nullptr)
		return true;
	context.engine->sStart({.params = context.engineParams,
	                        .renderCore = *context.engineRenderCore,
	                        .world = context.viewportWorldBuild,
	                        .loadingScreen = context.noLoadingScreenHandOver,
	                        .prims = &context.viewportPrims});
	return true;
}

bool ShutdownEngine(EntryContext& context)
{
	if (context.engine != nullptr)
		context.engine->sShutdown();
	return true;
}

void ReleaseEngine(EntryContext& context)
{
	if (context.engine != nullptr)
	{
		context.engine->sShutdown();
		Script::FunctionRegistry().RemoveOwner(context.engine.get());
	}
	context.engineFrameRenderer.reset();
	context.engine.reset();
	context.engineRenderCore.reset();
	context.engineFrames.reset();
}

} // namespace App
