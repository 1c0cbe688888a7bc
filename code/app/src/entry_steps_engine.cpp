// The entry's engine owner: made with the render core's frame renderer over the device, the frame controller, the
// render values, the sprites and the textured polygons' list, and dropped before them. Its script functions are
// bound to it while it lives; water ripples go to the render part's ripple map. The engine is started in every pass
// once the device exists (with the render core, the viewports' world build and no loading-screen thread) and shut
// down at the pass's end; the frames build the world through it. Its queries reach the asset manager, the texture
// owner and the viewports, and it keeps the targets the platform viewports release until the frame's end.
#include <new>
#include <thread>
#include <utility>

#include "app/task_manager.h"
#include "assets/ass_man.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "objects/components/model_component.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_access.h"
#include "objects/system/object_system.h"
#include "render/core/render_values.h"
#include "render/scene/render_tracking.h"
#include "render/scene/sector.h"

namespace App
{

// The shaders that the boot excludes from every shader override.
constexpr uint32_t kShaderOverrideExclusions[] = {0xF9D98B10, 0x5D34245C};

void CEngineFrames::SetRenderingEnabled(bool enabled) { m_frames.SetRenderingEnabled(enabled); }

bool CEngineFrames::IsRenderingEnabled() { return m_frames.IsRenderingEnabled(); }

uint32_t CEngineFrames::GetFrameCount() { return m_frames.GetFrameCount(); }

Vyn::CEngine* RunningEngine(EntryContext& context) { return context.engineParts.engine.get(); }

uint32_t CLightFrameCount::GetLightFrameCount() const
{
	return m_engine != nullptr ? static_cast<uint32_t>(m_engine->sGetFrameCount()) : 0;
}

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

float CEngineRenderCore::GetFrameScale()
{
	return m_timer.GetFrameLength() * static_cast<float>(m_timer.GetFrameRateSetting());
}

float CEngineRenderCore::GetFrameSeconds() { return m_timer.GetFrameLength(); }

Vyn::EngineGlobals& CEngineRenderCore::BuildGlobals() { return m_core.Build(); }

void CEngineFrameRenderer::EndFrame()
{
	m_frames.EndFrame();
	m_engine.sPostRender();
}

bool CEngineLevelNodes::NodeExists(uint32_t name)
{
	return m_objects != nullptr && NodeAr::NodeExists(m_objects->NodeArrays(), name);
}

bool CWorldBoundsAsset::Find(Host::TextureHandle& texture)
{
	if (m_assets == nullptr)
		return false;
	const Vyn::CTexture* found = m_lookup.FindImageTexture(kWorldBoundsAsset);
	if (found == nullptr)
		return false;
	texture = found->GetDeviceTexture();
	return static_cast<bool>(texture);
}

namespace
{

// The asset of that name, or an empty handle (said once) before the asset manager is made.
Ass::CAssetHandle FindAsset(Ass::CAssMan* assets, uint32_t name)
{
	if (assets == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "asset manager",
		                     "no asset resource is found");
		return {};
	}
	return assets->GetAsset(name);
}

} // namespace

bool CEngineAssets::AreAssetsLocked() { return m_assets != nullptr && m_assets->AreAssetsLocked(); }

void CEngineAssets::SetAssetsLocked(bool locked)
{
	if (m_assets != nullptr)
		m_assets->SetAssetsLocked(locked);
}

void* CEngineAssets::FindAssetData(uint32_t name)
{
	// The handle goes at once: the asset stays the manager's, its data with it.
	return FindAsset(m_assets, name).GetData();
}

Vyn::CTexture* CEngineAssets::FindImageTexture(uint32_t name)
{
	// Only an image asset's data is a texture; another kind under the same name is not taken for one.
	const Ass::CAssetHandle handle = FindAsset(m_assets, name);
	const Ass::CAsset* asset = handle.GetAsset();
	if (asset == nullptr || asset->GetType() != Ass::AssetType::kImage)
		return nullptr;
	return static_cast<Vyn::CTexture*>(handle.GetData());
}

void CEngineTargetRelease::Release(std::unique_ptr<Vyn::CRenderTargetSet> set)
{
	if (m_engine != nullptr)
		m_engine->sDeferTargetSetRelease(std::move(set));
}

void CEngineWorld::BuildViewports(const Vyn::SFrameSwitches& switches)
{
	m_modelLights.UpdateFades(static_cast<float>(m_duration.GetLastFrameMicroseconds()) * 1e-6f);
	if (m_engine != nullptr)
		m_engine->sRenderWorld(switches);
	else
		m_viewports.BuildViewports(switches);
}

void CEngineContextQueries::QueryContexts(std::span<const Vyn::SRenderContext* const> contexts)
{
	if (m_engine != nullptr)
		m_engine->sBvsQueryContexts(contexts);
}

void CEngineSceneBvs::AddGeom(VynXenon::ISceneGeom& geom, uint32_t sectorFlags, int32_t& id)
{
	if (m_engine != nullptr)
		m_engine->sBvsAddSceneGeom(geom, sectorFlags, id);
}

void CEngineSceneBvs::RemoveGeom(VynXenon::ISceneGeom& geom, int32_t& id)
{
	if (m_engine != nullptr)
		m_engine->sBvsRemoveSceneGeom(geom, id);
	id = Vyn::kBvsNoCell;
}

void CEngineInstanceBvs::AddInstance(Vyn::IBvsInstance& instance, uint32_t instanceFlags, bool marked, uint16_t group,
                                     int32_t& id)
{
	if (m_engine != nullptr)
		m_engine->sBvsAddInstance(instance, instanceFlags, marked, group, id);
}

void CEngineInstanceBvs::UpdateInstance(Vyn::IBvsInstance& instance, uint32_t instanceFlags, bool marked,
                                        uint16_t group, int32_t& id)
{
	if (m_engine != nullptr)
		m_engine->sBvsUpdateInstance(instance, instanceFlags, marked, group, id);
}

void CEngineInstanceBvs::RemoveInstance(Vyn::IBvsInstance& instance, int32_t& id)
{
	if (m_engine != nullptr)
		m_engine->sBvsRemoveInstance(instance, id);
	id = Vyn::kBvsNoCell;
}

bool CRenderTrackingTargets::Track(uint32_t objid, uint32_t material, Vyn::ERenderTrackingOp op, int& count)
{
	Obj::CCompositeObjectManager* composites = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr;
	auto* object =
	    composites != nullptr ? dynamic_cast<Obj::CCompositeObject*>(composites->GetObjectByID(objid)) : nullptr;
	if (object != nullptr)
	{
		auto* component = static_cast<Obj::CModelComponent*>(object->GetComponent(Obj::kModelComponentType));
		const Vyn::CModel* model = component != nullptr ? component->GetModel() : nullptr;
		return model != nullptr && Vyn::TrackModel(*model, material, op, count);
	}
	Vyn::CSector* sector = m_scenes != nullptr ? m_scenes->GetSector(objid) : nullptr;
	Vyn::CGeom* geom = sector != nullptr ? sector->GetGeometry() : nullptr;
	return geom != nullptr && Vyn::TrackGeom(*geom, material, op, count);
}

float CRenderTrackingTargets::GetViewportPixels(uint32_t viewportId)
{
	const Vyn::CViewport* viewport = m_viewports.FindViewport(viewportId);
	if (viewport == nullptr)
		return 0.0f;
	const Vyn::SViewportRect& rect = viewport->GetRect();
	return rect.w * m_values.GetScreenWidth() * rect.h * m_values.GetScreenHeight();
}

void CRenderMetricsElement::DestroyElement(uint32_t id)
{
	if (m_elements != nullptr)
		m_elements->DestroyElementById(id, true, false, nullptr);
}

Vyn::COccluderQuads* CEngineOccluderSwitches::Quads() const
{
	return m_engine != nullptr ? m_engine->sGetOccluders() : nullptr;
}

int CEngineOccluderSwitches::GetOcclusionEnabled() const
{
	Vyn::COccluderQuads* quads = Quads();
	return quads != nullptr ? quads->GetOcclusionEnabled() : m_none.GetOcclusionEnabled();
}

void CEngineOccluderSwitches::SetOcclusionEnabled(int on)
{
	if (Vyn::COccluderQuads* quads = Quads(); quads != nullptr)
		quads->SetOcclusionEnabled(on);
	else
		m_none.SetOcclusionEnabled(on);
}

int CEngineOccluderSwitches::EnableOccluder(uint32_t name, bool on)
{
	Vyn::COccluderQuads* quads = Quads();
	return quads != nullptr ? quads->EnableOccluder(name, on) : m_none.EnableOccluder(name, on);
}

namespace EntryStepsEngineDetail
{
namespace
{

// The render parts that read the engine's configuration (null: their defaults).
void SetEngineConfigurationReaders(EntryContext& context, const Vyn::SEngineConfiguration* configuration)
{
	if (context.render.nodeLists != nullptr)
		context.render.nodeLists->SetConfiguration(configuration);
	if (context.render.particleManager != nullptr)
		context.render.particleManager->SetConfiguration(configuration);
	context.render.rain.SetConfiguration(configuration);
}

} // namespace
} // namespace EntryStepsEngineDetail

bool MakeEngine(EntryContext& context, Host::IGraphicsDevice& device)
{
	context.engineParts.engineFrames.reset(new (std::nothrow) CEngineFrames(context.render.renderFrames->Controller()));
	if (context.engineParts.engineFrames == nullptr)
		return FailStep(context, "no memory for the engine");
	context.engineParts.engine.reset(new (std::nothrow)
	                                     Vyn::CEngine({.device = device,
	                                                   .frames = *context.engineParts.engineFrames,
	                                                   .values = context.render.renderValues,
	                                                   .sprites = *context.render.sprites,
	                                                   .polys = context.engineParts.texturedPolys,
	                                                   .clock = context.engineParts.engineClock,
	                                                   .settings = context.render.engineSettings,
	                                                   .fxMaterials = context.engineParts.fxMaterialUpdates,
	                                                   .queries = {.assets = context.engineParts.engineAssets,
	                                                               .textures = context.engineParts.engineTextures,
	                                                               .viewports = context.viewportParts.viewports,
	                                                               .levelNodes = context.engineParts.engineLevelNodes},
	                                                   .scenes = context.render.sceneManager.get(),
	                                                   .sceneFiles = &context.render.textureFiles,
	                                                   .models = &context.engineParts.modelServices,
	                                                   .ripples = &context.render.ripples}));
	if (context.engineParts.engine == nullptr)
		return FailStep(context, "no memory for the engine");
	context.render.levelScenes.engine = context.engineParts.engine.get();
	// The particle components obey the engine's particle switches; the node lists' feedback, the rain and its height
	// map, and the flexible particle steps read theirs.
	const Vyn::SEngineConfiguration& configuration = context.engineParts.engine->sGetConfiguration();
	context.objectParts.objectParticles.configuration = &configuration;
	EntryStepsEngineDetail::SetEngineConfigurationReaders(context, &configuration);
	// Two shaders no override ever replaces.
	for (uint32_t shader : kShaderOverrideExclusions)
		context.engineParts.engine->sAddShaderOverride(false, shader);
	// The BVS is made with the engine (its pools and cells live as long as the engine).
	// The frame's BVS queries take their buffers from the node lists' frame memory. The box size cull is off (0).
	context.bvs.bvsFrameMemory.reset(new (std::nothrow) Vyn::CNodeListFrameMemory(*context.render.nodeLists));
	if (!context.engineParts.engine->sBvsInit() || context.bvs.bvsFrameMemory == nullptr ||
	    !context.engineParts.engine->sBvsInitQueries(*context.bvs.bvsFrameMemory, context.render.scriptGlobals, 0.0f))
		return FailStep(context, "no memory for the BVS");
	context.engineParts.engineRenderCore.reset(new (std::nothrow) CEngineRenderCore(
	    context.render.renderFrames->Controller(), *context.render.renderCore, context.core.frameTimer));
	context.engineParts.engineFrameRenderer.reset(
	    new (std::nothrow) CEngineFrameRenderer(*context.render.renderFrames, *context.engineParts.engine));
	if (context.engineParts.engineRenderCore == nullptr || context.engineParts.engineFrameRenderer == nullptr)
		return FailStep(context, "no memory for the engine");
	// The BVS script functions reach the engine's occluder quads and, for render tracking, the objects' models and
	// the scenes' sectors. The screen effects' functions reach the viewports' effect lists.
	return AddUnboundRows(context, Vyn::CBvsScriptFunctions::Rows(), context.bvs.bvsFunctions) &&
	       AddUnboundRows(context, Vyn::CScreenFxScriptFunctions::Rows(), context.viewportParts.screenFxFunctions) &&
	       AddUnboundRows(context, Vyn::CEngine::Rows(), *context.engineParts.engine) &&
	       AddUnboundRows(context, Vyn::CEngine::StartRows(), *context.engineParts.engine) &&
	       AddUnboundRows(context, Vyn::CWeather::Rows(), context.render.weather) &&
	       AddUnboundRows(context, Vyn::CWeatherRain::Rows(), context.render.rain);
}

// Without a device (a run with no video) there is no engine to start.
bool StartEngineParts(EntryContext& context)
{
	if (context.engineParts.engine == nullptr || context.engineParts.engineRenderCore == nullptr)
		return true;
	context.engineParts.engine->sStart(
	    {.params = context.render.engineParams,
	     .renderCore = *context.engineParts.engineRenderCore,
	     .world = context.viewportParts.viewportWorldBuild,
	     .loadingScreen = context.loading.loadingScreen != nullptr
	                          ? static_cast<Vyn::ILoadingScreenHandOver&>(*context.loading.loadingScreen)
	                          : context.engineParts.noLoadingScreenHandOver,
	     .prims = &context.viewportParts.viewportPrims,
	     .particles = context.render.particleRenderer.get(),
	     .lightVolumes = context.render.lightVolumePass.get(),
	     .arcs = context.render.arcPass.get(),
	     .weather = &context.objectParts.frameWeather,
	     .debugStrings = Sys::GetConfig().extraMemory,
	     .animation = &context.anim.animSystem});
	// The draw half's per-frame reset reaches the rain and the engine's light-volume table through the block.
	if (context.render.platform != nullptr)
		context.render.platform->GetExchange().SetFrameResetTargets(&context.render.rain,
		                                                            context.engineParts.engine->sGetLightVolumes());
	// The shatter pieces: their prims go on the engine's registry; they move once per frame with the render service's
	// platform update.
	CEntryShatter& shatter = context.render.shatter;
	if (shatter.Instances() == nullptr && context.render.renderCore != nullptr &&
	    context.render.vertexFormats != nullptr && context.render.builtinShaders != nullptr &&
	    context.render.materialBinder != nullptr)
		shatter.Make({*context.render.renderCore, *context.render.vertexFormats, *context.render.builtinShaders,
		              *context.render.materialBinder, context.render.sceneMaterialEffects},
		             context.engineParts.engine->sGetPrimRegistry());
	context.render.levelScenes.shatter = shatter.Instances() != nullptr ? &shatter : nullptr;
	// The texture splats: their group prims go on the engine's registry; requests are built and groups aged once per
	// frame with the render service's platform update.
	context.splats.Make();
	return true;
}

bool ShutdownEngine(EntryContext& context)
{
	if (context.engineParts.engine != nullptr)
		context.engineParts.engine->sShutdown();
	return true;
}

void ReleaseEngine(EntryContext& context)
{
	// The shape viewers' prims and the shatter pieces' prims are on the engine's registry and hold device buffers.
	context.physicsParts.viewerCanvas.Release();
	context.render.levelScenes.shatter = nullptr;
	context.render.shatter.Release();
	context.splats.Release();
	if (context.render.platform != nullptr)
		context.render.platform->GetExchange().SetFrameResetTargets(nullptr, nullptr);
	if (context.engineParts.engine != nullptr)
	{
		context.engineParts.engine->sShutdown();
		Script::FunctionRegistry().RemoveOwner(context.engineParts.engine.get());
	}
	context.engineParts.engineFrameRenderer.reset();
	context.render.levelScenes.engine = nullptr;
	context.objectParts.objectParticles.configuration = nullptr;
	EntryStepsEngineDetail::SetEngineConfigurationReaders(context, nullptr);
	context.engineParts.engine.reset();
	context.bvs.bvsFrameMemory.reset();
	context.engineParts.engineRenderCore.reset();
	context.engineParts.engineFrames.reset();
}

} // namespace App
