// The entry's steps of the render core's screen size, the window and the device with the render core over it
// (made by the first pass and kept) and the CPU-skinning ring buffers that each pass makes anew.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "app/device.h"
#include "app/entry.h"
#include "app/shell_services.h"
#include "app/sys_config.h"
#include "core/crc.h"
#include "core/linear_buffer_ring.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "files/file_api.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace App
{

namespace EntryStepsRenderDetail
{
namespace
{

// Wider than this is a wide screen.
constexpr float kWideAspect = 1.3667f;

// The shader caches over the device and the material library the start-up chose, read as shipped (swapped). A
// library that is missing or refused at start-up fails the step: there is no earlier library to keep, and without
// one nothing would be drawn (the log line before says why it was refused).
bool LoadMaterialLibrary(EntryContext& context, Host::IGraphicsDevice& device, const std::string& fileName)
{
	// The library's records point into these caches, so the caches are made and handed to the
	// shader entries before Load runs. The allocation does not throw: it gives null, which becomes
	// a failed step with a message.
	context.render.shaderCaches.reset(new (std::nothrow) Vyn::CShaderCaches(device));
	if (context.render.shaderCaches == nullptr)
		return FailStep(context, "no memory for the shader caches");
	context.render.shaderEntries.SetCaches(context.render.shaderCaches.get());
	context.render.effects.AddHolder(context.render.renderValues);
	// This setting stays on the library object until ReloadShaderBinFile turns it off for the
	// reload it requests.
	context.render.effects.SetByteSwap(true);
	if (context.render.effects.Load(fileName))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info, "material library \"%s\": %u effects loaded",
		          fileName.c_str(), context.render.effects.GetLoaded()->GetEffectCount());
	else if (context.render.effects.GetLoaded() == nullptr)
		return FailStep(context, "the material library \"" + fileName +
		                             "\" cannot be loaded (see the line before), so nothing could be drawn");
	return true;
}

// The loading screen over the render core: its images from the game's data, drawn through the built-in shaders.
bool MakeLoadingScreen(EntryContext& context, Host::IGraphicsDevice& device)
{
	// The screen is built over references to the images and the painter, so both come first. If
	// either allocation fails the screen is not attempted, and the one null test on loadingScreen
	// below then covers all three.
	context.loading.loadingScreenImages.reset(new (std::nothrow)
	                                              Vyn::CLoadingScreenImages(device, context.render.textureFiles));
	context.loading.loadingScreenPainter.reset(
	    new (std::nothrow) Vyn::CLoadingScreenPainter(*context.render.renderCore, *context.render.builtinShaders));
	if (context.loading.loadingScreenImages != nullptr && context.loading.loadingScreenPainter != nullptr)
		context.loading.loadingScreen.reset(
		    new (std::nothrow) Vyn::CLoadingScreen({.core = *context.render.renderCore,
		                                            .values = context.render.renderValues,
		                                            .frames = context.loading.loadingScreenFrames,
		                                            .textures = *context.loading.loadingScreenImages,
		                                            .painter = *context.loading.loadingScreenPainter,
		                                            .movie = context.movies.loadingScreenMovie,
		                                            .clock = context.loading.loadingScreenClock,
		                                            .language = context.loading.loadingScreenLanguage}));
	if (context.loading.loadingScreen == nullptr)
		return FailStep(context, "no memory for the loading screen");
	return true;
}

// The render core over the device the platform made: the device's capabilities, the screen size and 2D scale, the
// engine targets, the render globals' start values (then copied into the build copy) and the device defaults; then
// the frame controller (its owner thread recorded) that draws the frames from the render core's start on.
bool MakeRenderCore(EntryContext& context, Sys::CPlatform& platform)
{
	// Without a device the step succeeds and makes nothing, so renderCore, renderFrames and the
	// rest stay null. Code that runs afterwards has to test for that, as StartRenderSingletons
	// does with renderFrames.
	Host::IGraphicsDevice* device = platform.GetDevice();
	if (device == nullptr)
		return true;
	const Sys::GraphicsOptions& options = platform.GetOptions();
	const Sys::VideoFlags& flags = platform.GetVideoFlags();
	Vyn::SDeviceCaps caps;
	caps.width = static_cast<uint32_t>(options.currentWidth);
	caps.height = static_cast<uint32_t>(options.currentHeight);
	caps.depthTextureFormat = flags.depthFormat;
	// The two shader-model fields have separate sources: this one follows the video flags, while
	// sm2Card follows the adapter's pixel shader version. One can therefore be set without the
	// other.
	caps.sm20Path = flags.reducedQuality;
	caps.sm2Card = platform.GetAdapter().pixelShaderVersion < Host::PixelShaderVersion(3, 0);
	// The height is tested first, so a height of zero counts as not wide instead of being divided
	// by. 1280 by 720 gives 1.778 and is wide; 1024 by 768 gives 1.333 and is not.
	caps.wideScreen =
	    caps.height != 0 && static_cast<float>(caps.width) / static_cast<float>(caps.height) > kWideAspect;

	Vyn::CRenderValues& values = context.render.renderValues;
	// SetScreenSize writes the same values from the engine parameter block, so whichever of the
	// two runs later decides the size. Here it is the size the device really has.
	values.SetScreenSize(static_cast<float>(caps.width), static_cast<float>(caps.height));
	const Sys::Layout2D& layout = platform.GetLayout2D();
	values.SetScreenScale(layout.scaleX, layout.scaleY, static_cast<float>(layout.offsetX), 0.0f);

	// The render core gets both copies of the globals: the build side, which the next frame's
	// values are written to, and the live side for drawing. They belong to the platform's
	// exchange, not to the core.
	Sys::CEngineGlobalsExchange& exchange = platform.GetExchange();
	context.render.renderCore.reset(new (std::nothrow) Vyn::CRenderCore(
	    {.device = *device, .build = exchange.Build().render, .draw = exchange.Live().render, .values = values}, caps));
	if (context.render.renderCore == nullptr)
		return FailStep(context, "no memory for the render core");
	Vyn::CRenderCore& core = *context.render.renderCore;
	core.CreateEngineTargets();
	// The far distance was stored by ReadRenderEngineParams, which therefore has to run before
	// this step. The start values must also be in place before BeginBuild below, since that call
	// carries them into the build copy.
	core.InitRenderGlobals(context.render.renderParams.startupFar);
	core.SetDeviceStateDefaults();
	exchange.BeginBuild();
	// LoadMaterialLibrary has already reported its failure through FailStep, so only the result is
	// passed on. The helper steps further down are treated in the same way.
	if (!LoadMaterialLibrary(context, *device, platform.GetMaterialLibrary()))
		return false;
	// The pass state keeps working on the shader caches, which is why it is made after
	// LoadMaterialLibrary has created them and is released before they are.
	context.render.effectPasses.reset(new (std::nothrow)
	                                      Vyn::CEffectPassState({.core = core,
	                                                             .shaders = *context.render.shaderCaches,
	                                                             .viewport = context.render.drawnViewport,
	                                                             .clock = context.render.shaderClock}));
	if (context.render.effectPasses == nullptr)
		return FailStep(context, "no memory for the effect passes");
	// The shader constants of the device's creation: the resolution pair (1024, 512) with its reciprocals, the
	// start-end range (20, 50) and a uniform scale of 1.
	context.render.effectPasses->SetResolutionConstants(1024.0f, 512.0f);
	context.render.effectPasses->SetStartEndRange(20.0f, 50.0f);
	context.render.effectPasses->SetUniformScale(1.0f);
	if (!MakeBuiltinShaders(context, *device))
		return false;
	context.render.debugOverride.reset(new (std::nothrow) Vyn::CDebugOverride({.passes = *context.render.effectPasses,
	                                                                           .values = context.render.renderValues,
	                                                                           .effects = context.render.effects}));
	if (context.render.debugOverride == nullptr)
		return FailStep(context, "no memory for the debug override shaders");
	// The binder works on this pool. When the pool cannot be allocated the binder stays null, so
	// the single test below catches either failure.
	context.render.materialTextureSets.reset(new (std::nothrow) VynXenon::CTextureSetPool());
	if (context.render.materialTextureSets != nullptr)
		context.render.materialBinder.reset(
		    new (std::nothrow) Vyn::CMaterialBinder(*context.render.effectPasses, *context.render.materialTextureSets));
	if (context.render.materialBinder == nullptr)
		return FailStep(context, "no memory for the material binder");
	context.render.shadowMapPass.reset(new (std::nothrow) Vyn::CShadowMapPass(
	    {.settings = context.shadows.shadowSettings, .binder = *context.render.materialBinder}));
	if (context.render.shadowMapPass == nullptr)
		return FailStep(context, "no memory for the shadow maps' pass");
	context.render.occlusionQueries.reset(new (std::nothrow) VynXenon::COcclusionQueries(*device));
	if (context.render.occlusionQueries == nullptr)
		return FailStep(context, "no memory for the occlusion-query slots");
	if (!MakeScenes(context, *device))
		return false;
	context.render.ripplePasses.reset(new (std::nothrow)
	                                      Vyn::CRippleMapPasses({.core = core,
	                                                             .passes = *context.render.effectPasses,
	                                                             .map = context.render.ripples,
	                                                             .materials = &context.engineParts.fxMaterialScenes,
	                                                             .meshes = context.render.meshDraw.get()}));
	if (context.render.ripplePasses == nullptr)
		return FailStep(context, "no memory for the ripple map's passes");
	// The effect is made before the node lists because they are given its plain pointer, as they
	// are that of the ripple passes. ReleaseRenderCore keeps the reverse order and destroys the
	// node lists before both.
	context.render.secondaryTargetEffect.reset(
	    new (std::nothrow) Vyn::CSecondaryTargetEffect(context.render.effects, *context.render.effectPasses));
	if (context.render.secondaryTargetEffect == nullptr)
		return FailStep(context, "no memory for the secondary-target pass's effect");
	// The library now refers to an object that this step owns. ReleaseRenderCore has to take it
	// off the holders again before it destroys the effect.
	context.render.effects.AddHolder(*context.render.secondaryTargetEffect);
	// The sizes were filled by ReadNodeListSizes, so the engine parameters have to be read before
	// this point. A later change to nodeListSizes is not applied by this step, because the manager
	// is made just once here.
	context.render.nodeLists.reset(new (std::nothrow) Vyn::CNodeListManager(
	    core, context.render.nodeListSizes, &context.render.outlineSteps, context.render.ripplePasses.get(), nullptr,
	    context.render.secondaryTargetEffect.get()));
	if (context.render.nodeLists == nullptr)
		return FailStep(context, "no memory for the node lists");
	// The disturbers of the ripple map sway on the program's clock.
	context.render.nodeLists->SetTimer(&context.core.frameTimer);
	// Dereferences sceneManager and nodeLists, so both must exist by now. The same instance list
	// object serves as the source of the instances and of their skinning.
	context.render.viewportLists.reset(
	    new (std::nothrow) Vyn::CViewportListBuild({.core = core,
	                                                .viewports = context.viewportParts.viewports,
	                                                .lists = *context.render.nodeLists,
	                                                .scenes = context.render.sceneManager->GetLists(),
	                                                .queries = &context.engineParts.engineContextQueries,
	                                                .instances = context.render.instanceLists.get(),
	                                                .skinning = context.render.instanceLists.get(),
	                                                .lighting = &context.render.lightBatches,
	                                                .shadows = &context.shadows.shadowSettings}));
	if (context.render.viewportLists == nullptr)
		return FailStep(context, "no memory for the viewports' node lists");
	context.render.particleWorld = &context.objectParts.particleWorld;
	context.render.particleManager.reset(new (std::nothrow) Vyn::CFlexibleParticleManager(
	    {.world = *context.render.particleWorld, .random = Mth::ProcessRandom(), .poolBytes = 0}));
	if (context.render.particleManager == nullptr)
		return FailStep(context, "no memory for the particle manager");
	// These four assignments lend plain pointers to the object parts, which do not own what they
	// point at. ReleaseRenderCore sets all four back to null; a pointer added here needs the same
	// treatment there.
	context.objectParts.objectParticles.manager = context.render.particleManager.get();
	context.objectParts.objectParticles.splineManager = &context.render.splineParticles;
	context.objectParts.frameWeather.rain = &context.render.rain;
	context.objectParts.frameWeather.ripples = &context.render.ripples;
	// The chain stops at the first helper that fails. All four have to succeed before the frame
	// renderer is made, because it dereferences the 2D list and the loading screen.
	if (!MakeDraw2DList(context) || !MakeSprites(context) || !MakeLoadingScreen(context, *device) ||
	    !MakeMovieScreen(context, *device))
		return false;
	// The particle renderer does not exist yet, so what is passed is the address of the pointer
	// that will own it, not the pointer's present value. The renderer made further down is then
	// visible through it. The entries passed with get(), such as the ripple passes, are fixed at
	// this moment and must already be set.
	context.render.renderFrames.reset(new (std::nothrow)
	                                      CRenderCoreFrames(platform, core,
	                                                        {.nodeLists = *context.render.nodeLists,
	                                                         .world = context.engineParts.engineWorld,
	                                                         .loadingScreen = *context.loading.loadingScreen,
	                                                         .worldBounds = context.engineParts.worldBounds,
	                                                         .textures = context.viewportParts.viewportFrameTextures,
	                                                         .effects = context.render.effects,
	                                                         .globals = context.render.scriptGlobals,
	                                                         .frameConstants = *context.render.effectPasses,
	                                                         .capture = context.display.displayFunctions,
	                                                         .targetSets = context.render.renderTargetSets,
	                                                         .overrides = context.render.frameTextures,
	                                                         .list2D = context.render.draw2D.get(),
	                                                         .viewports = &context.viewportParts.viewports,
	                                                         .highway = &context.render.draw2D->GetHighway(),
	                                                         .movies = context.movies.moviePlayer.get(),
	                                                         .skinning = context.render.skinningBuffer.get(),
	                                                         .particles = &context.render.particleRenderer,
	                                                         .ripples = context.render.ripplePasses.get()}));
	if (context.render.renderFrames == nullptr)
		return FailStep(context, "no memory for the render core's frame renderer");
	Vyn::CFrameController& frames = context.render.renderFrames->Controller();
	// Wraps the render service that is installed now, which is dereferenced and so must not be
	// null. The wrapper remembers it and gives it back through Previous() when the render core is
	// released.
	context.render.renderSteps.reset(new (std::nothrow) CRenderCoreSteps(
	    *context.shellParts.services.render, context.platformRenderUpdates, frames, context.fontParts.fonts));
	if (context.render.renderSteps == nullptr)
		return FailStep(context, "no memory for the render core's frame renderer");
	// From here on the shell's render calls go through the wrapper. It is installed only after the
	// null test, so a failed allocation leaves the former service in place.
	context.shellParts.services.render = context.render.renderSteps.get();
	context.render.effectFunctions.reset(new (std::nothrow) CEffectScriptFunctions(frames, context.render.effects));
	if (context.render.effectFunctions == nullptr)
		return FailStep(context, "no memory for the material library's script functions");
	// The rows are member functions, so they are bound to this one object, which is also their
	// owner in the registry. ReleaseRenderCore removes them by that owner.
	if (!AddUnboundRows(context, CEffectScriptFunctions::Rows(), *context.render.effectFunctions))
		return false;
	// The engine has to come before the outline pass, which reads the engine's display state, and
	// before the last lines, which hand the engine's frame renderer to the platform.
	if (!MakeEngine(context, *device))
		return false;
	context.render.particleRenderer.reset(
	    new (std::nothrow) Vyn::CParticleRenderer({.core = core,
	                                               .lists = *context.render.nodeLists,
	                                               .builtins = *context.render.builtinShaders,
	                                               .manager = *context.render.particleManager,
	                                               .assets = context.engineParts.engineAssets,
	                                               .passes = *context.render.effectPasses,
	                                               .quickMaterials = context.render.particleQuickMaterials,
	                                               .lightSets = context.render.meshLightSets,
	                                               .frames = &frames,
	                                               .sceneMaterials = &context.engineParts.fxMaterialScenes,
	                                               .binder = context.render.materialBinder.get(),
	                                               .splines = &context.render.splineParticles,
	                                               .rain = &context.render.rain,
	                                               .weatherRenderer = platform.GetWeatherRenderer(),
	                                               .ripples = &context.render.ripples}));
	if (context.render.particleRenderer == nullptr)
		return FailStep(context, "no memory for the particle renderer");
	// The library was loaded near the start of this step, so the quick materials can look up their
	// effects at once. They join the library's holders afterwards.
	context.render.particleQuickMaterials.ResolveEffects(context.render.effects);
	context.render.effects.AddHolder(context.render.particleQuickMaterials);
	context.render.particleRenderer->CreateDeviceObjects();
	context.render.lightVolumePass.reset(new (std::nothrow)
	                                         Vyn::CLightVolumePass({.core = core,
	                                                                .passes = *context.render.effectPasses,
	                                                                .lists = *context.render.nodeLists,
	                                                                .effects = context.render.effects,
	                                                                .frames = &frames,
	                                                                .materials = &context.engineParts.fxMaterialScenes,
	                                                                .globals = &context.render.scriptGlobals}));
	if (context.render.lightVolumePass == nullptr)
		return FailStep(context, "no memory for the light-volume pass");
	context.render.lightVolumePass->CreateDeviceObjects();
	context.render.effects.AddHolder(*context.render.lightVolumePass);
	context.render.arcPass.reset(new (std::nothrow)
	                                 Vyn::CArcPass({.core = core,
	                                                .passes = *context.render.effectPasses,
	                                                .lists = *context.render.nodeLists,
	                                                .binder = *context.render.materialBinder,
	                                                .frames = &frames,
	                                                .materials = &context.engineParts.fxMaterialScenes}));
	if (context.render.arcPass == nullptr)
		return FailStep(context, "no memory for the electric-arc pass");
	context.render.arcPass->CreateDeviceObjects();
	// The outline pass draws with these quads, so it is made only if they exist; its null test
	// then stands for both. Its values come from the engine, which is why ReleaseRenderCore drops
	// the pass before it releases the engine.
	context.render.screenQuads.reset(new (std::nothrow) Gfx::CScreenQuads(core));
	if (context.render.screenQuads != nullptr)
		context.render.outlinePass.reset(
		    new (std::nothrow) Gfx::COutlinePass({.core = core,
		                                          .binder = *context.render.materialBinder,
		                                          .builtins = *context.render.builtinShaders,
		                                          .quads = *context.render.screenQuads,
		                                          .values = context.engineParts.engine->sGetDisplayState()}));
	if (context.render.outlinePass == nullptr)
		return FailStep(context, "no memory for the toon outlines");
	// Reached only when every part above was made, as each failure has returned before. The
	// platform gets its frame renderer last, so it is not given a way to draw through a half-made
	// render core.
	frames.Init();
	platform.SetFrameRenderer(context.engineParts.engineFrameRenderer.get());
	return true;
}

// The node lists' sizes from the block's frame-list record; a negative size keeps its default (1, and 0 extra
// kilobytes).
void ReadNodeListSizes(EntryContext& context)
{
	const Vyn::SEngineListRecord& record = context.render.engineParams.GetListRecord();
	// The position in this table is the index in the record's values, so the order must match the
	// record. The null at index 3 marks a value that has no size field. For values 500, -1, 200,
	// 7, 64 the loop sets instanceEntries to 500, generalNodes to 200 and extraKilobytes to 64,
	// keeps the default of meshEntries and ignores the 7.
	uint32_t Vyn::SNodeListSizes::*const fields[] = {
	    &Vyn::SNodeListSizes::instanceEntries, &Vyn::SNodeListSizes::meshEntries, &Vyn::SNodeListSizes::generalNodes,
	    nullptr, &Vyn::SNodeListSizes::extraKilobytes};
	Vyn::SNodeListSizes& sizes = context.render.nodeListSizes;
	// Back to the defaults first, so that a negative value in this record does not leave a size
	// from an earlier read behind.
	sizes = {};
	for (size_t i = 0; i < std::size(fields); ++i)
	{
		// The null entry has to be tested before it is used as a member pointer. Zero is a valid
		// size here and replaces the default; only negative values are passed over.
		if (fields[i] != nullptr && record.values[i] >= 0)
			sizes.*fields[i] = static_cast<uint32_t>(record.values[i]);
	}
}

} // namespace
} // namespace EntryStepsRenderDetail

// Gathers what later steps need: SetScreenSize uses the screen size, and MakeRenderCore uses the
// far distance and the node list sizes. The parameter block is dereferenced without a test, so it
// must be there before the call. Width and height are judged separately: a block with width 1280
// and height 0, over render values of 640 by 480, gives 1280 by 480.
void ReadRenderEngineParams(EntryContext& context)
{
	SRenderEngineParams& params = context.render.renderParams;
	const Vyn::SEngineParams& block = *context.render.engineParams.GetEngineParams();
	// A size the block lacks (zero) keeps what the render values hold.
	params.screenWidth = block.screenWidth > 0.0f ? block.screenWidth : context.render.renderValues.GetScreenWidth();
	params.screenHeight =
	    block.screenHeight > 0.0f ? block.screenHeight : context.render.renderValues.GetScreenHeight();
	params.startupFar = context.render.engineParams.GetSpatialFar();
	EntryStepsRenderDetail::ReadNodeListSizes(context);
}

// Writes the size chosen by ReadRenderEngineParams into the render values. Where the block had no
// size this puts back the value that was read from them, so nothing changes.
bool SetScreenSize(EntryContext& context)
{
	context.render.renderValues.SetScreenSize(context.render.renderParams.screenWidth,
	                                          context.render.renderParams.screenHeight);
	return true;
}

// Takes down what MakeRenderCore built, with users going before the things they use and the render
// core last. It may follow a start that stopped part way, so pointers that are dereferenced here
// are tested first, and resetting an empty one does nothing. A part added to MakeRenderCore needs
// its place in this order.
void ReleaseRenderCore(EntryContext& context)
{
	// The platform must stop drawing before anything else goes, because its frame renderer belongs
	// to the engine parts released below.
	if (context.render.platform != nullptr)
		context.render.platform->SetFrameRenderer(nullptr);
	// The former service returns only if the wrapper is still the one installed; a service that
	// someone else has set since is left alone. This has to happen before the reset, since
	// Previous() is read from the wrapper.
	if (context.render.renderSteps != nullptr && context.shellParts.services.render == context.render.renderSteps.get())
		context.shellParts.services.render = &context.render.renderSteps->Previous();
	context.render.renderSteps.reset();
	// The registry drops the rows while their owner still exists. After the reset they would call
	// member functions on a destroyed object.
	if (context.render.effectFunctions != nullptr)
		Script::FunctionRegistry().RemoveOwner(context.render.effectFunctions.get());
	context.render.effectFunctions.reset();
	// The outline steps read the engine's values: they go first.
	context.render.outlinePass.reset();
	context.render.screenQuads.reset();
	ReleaseEngine(context);
	ReleaseScenes(context);
	// The frame renderer was given references to the loading screen, the 2D list and the node
	// lists, so it goes before them.
	context.render.renderFrames.reset();
	context.loading.loadingScreen.reset();
	context.loading.loadingScreenPainter.reset();
	context.loading.loadingScreenImages.reset();
	ReleaseMovieScreen(context);
	ReleaseSprites(context);
	ReleaseDraw2DList(context);
	// The debug override, the shadow pass and the binder were built over the effect passes or over
	// each other. They are undone in reverse: the shadow pass before its binder, the binder before
	// its texture sets, and the effect passes after all of them.
	context.render.debugOverride.reset();
	context.render.shadowMapPass.reset();
	context.render.materialBinder.reset();
	context.render.materialTextureSets.reset();
	ReleaseBuiltinShaders(context);
	context.render.effectPasses.reset();
	// The library's records point into the caches, which release their shaders on the device: both go first.
	context.render.effects.Unload();
	// The entries let go of the caches before the caches are destroyed, so they are not left with
	// a pointer to freed memory.
	context.render.shaderEntries.SetCaches(nullptr);
	context.render.shaderCaches.reset();
	// The quick materials live in the context and are there even after an incomplete start, so
	// they need no test. The two holders below are separate objects that may not have been made,
	// and they have to leave the list before they are destroyed further down.
	context.render.effects.RemoveHolder(context.render.particleQuickMaterials);
	if (context.render.lightVolumePass != nullptr)
		context.render.effects.RemoveHolder(*context.render.lightVolumePass);
	if (context.render.secondaryTargetEffect != nullptr)
		context.render.effects.RemoveHolder(*context.render.secondaryTargetEffect);
	context.render.lightVolumePass.reset();
	context.render.arcPass.reset();
	context.render.particleRenderer.reset();
	// Clears the lent pointers while the managers still exist, so the object parts cannot reach
	// the particle manager once it is gone.
	context.objectParts.objectParticles.manager = nullptr;
	context.objectParts.objectParticles.splineManager = nullptr;
	// Spline systems keep nothing on the device, but their owners go with the pass: none outlives it (their
	// components' pointers are cleared).
	context.render.splineParticles.DestroyAll();
	context.objectParts.frameWeather.rain = nullptr;
	context.objectParts.frameWeather.ripples = nullptr;
	// The systems stay their components' (they are told the manager has gone).
	context.render.particleManager.reset();
	// Goes before the node lists and the occlusion queries because it was built over the node
	// lists. The node lists in turn go before the secondary-target effect and the ripple passes,
	// whose plain pointers they were given.
	context.render.viewportLists.reset();
	context.render.nodeLists.reset();
	context.render.secondaryTargetEffect.reset();
	context.render.ripplePasses.reset();
	// Every query object the meshes' slots made goes back to the device here.
	context.render.occlusionQueries.reset();
	// Last, because the passes, the lists and the loading screen above were all made with a
	// reference to this core.
	context.render.renderCore.reset();
}

// Without a frame renderer the call does nothing, and the state is not remembered for one that is
// set later.
void CLoadingScreenFrames::SetLoadingScreenUp(bool up)
{
	if (m_frames != nullptr)
		m_frames->Controller().SetLoadingScreenUp(up);
}

// Gives 0 as long as no frame renderer is set, so a caller that divides by the duration has to
// expect zero.
uint32_t CFrameDurationRelay::GetLastFrameMicroseconds() const
{
	return m_frames != nullptr ? m_frames->Controller().GetLastFrameMicroseconds() : 0;
}

// Does nothing until an engine is set, so the loading screen can ask for it at any stage of the
// start.
void CLoadingScreenFrames::FinishRendering()
{
	if (m_engine != nullptr)
		m_engine->sFinishRendering();
}

// The clock's milliseconds cut to 32 bits: the screen measures its interval across the wrap.
uint32_t CLoadingScreenClock::GetTickCount() { return static_cast<uint32_t>(Sys::GetTimeMs()); }

std::string CLoadingScreenLanguage::GetLanguageSuffix() { return Sys::GetLanguageSuffix(); }

// Tests only whether there is a screen. Whether it is being shown is left to RepaintIfShown, so
// scripts can be loaded with or without one.
void CLoadingScriptHost::RenderLoadingScreenIfActive()
{
	if (m_screen != nullptr)
		m_screen->RepaintIfShown();
}

float CEngineShaderClock::GameSeconds()
{
	// The scaling is done in double and narrowed once at the end. A float holds whole numbers
	// exactly only up to 16777216, which as milliseconds is about 4.7 hours, so converting first
	// would lose steps of one millisecond after that. 1500 ms gives 1.5.
	return static_cast<float>(static_cast<double>(m_timer.GetGameTimeNow()) * 0.001);
}

// This clock counts microseconds, hence the other factor: 2500000 gives 2.5. As in GameSeconds,
// the product is formed in double before it is narrowed.
float CEngineShaderClock::RealSeconds() { return static_cast<float>(static_cast<double>(m_timer.GetTimeUs()) * 1e-6); }

float CEngineShaderClock::FrameSeconds() { return m_timer.GetGameFrameLength(); }

float CEngineShaderClock::SongSeconds() { return static_cast<float>(CFuncs::GetSongTimerSeconds()); }

bool CEffectScriptFunctions::ReloadShaderBinFile(Script::CStruct*, Script::CScript*)
{
	// The library loaded at the start was read with swapping on, while the one requested here is
	// read without it. The flag is set first so that it already holds when the request is carried
	// out. The script gets true in any case, as the outcome of the request is not looked at.
	m_effects.SetByteSwap(false);
	m_frames.RequestEffectLibraryReload();
	return true;
}

bool CEffectScriptFunctions::ExecutePixCapture(Script::CStruct* params, Script::CScript*)
{
	// A script that gives no count asks for one capture. A count that is given goes on to the
	// frame controller unchanged, with no range check here.
	m_frames.SetCaptureCount(Script::Lib::ReadInteger(params, Crc::NameChecksum("count"), 1));
	return true;
}

std::span<const Script::SFunctionRow> CEffectScriptFunctions::Rows()
{
	// The table is static, so the returned span stays valid after the call. A new script function
	// needs a row here as well as its member; AddUnboundRows then binds it along with the others.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"ReloadShaderBinFile", Script::Member<&CEffectScriptFunctions::ReloadShaderBinFile>()},
	    {"ExecutePixCapture", Script::Member<&CEffectScriptFunctions::ExecutePixCapture>()},
	};
	return kRows;
}

// The window and the device are made by the first pass and kept.
bool StartEngine(EntryContext& context)
{
	const EntryEnvironment& environment = context.environment;
	// The render core is made in the same branch as the platform, so a pass that finds the
	// platform already there skips both and goes straight to the wiring below.
	if (context.render.platform == nullptr)
	{
		if (environment.video == nullptr || environment.config == nullptr)
			return FailStep(context, "no video system or configuration store");
		Sys::CPlatform* platform = Sys::CPlatform::Create(true, context.shellParts.services, Host::SystemCounter(),
		                                                  context.display.graphicsOptions);
		if (platform == nullptr)
			return FailStep(context, "no memory for the window and device");
		Sys::DeviceSetup setup;
		setup.video = environment.video;
		setup.config = environment.config;
		setup.title = environment.title;
		setup.defaultWindowProc = environment.defaultWindowProc;
		setup.rawEventSink = environment.rawEventSink;
		std::string error;
		// The platform is not yet stored in the context at this point, so after a failure the next
		// pass starts from the beginning with a new one. The error text is a local string and
		// outlives the Release.
		if (!platform->InitializeEngine(setup, error))
		{
			Sys::CPlatform::Release();
			return FailStep(context, error);
		}
		if (platform->GetWindow() != nullptr)
			platform->GetWindow()->SetPassLimit(environment.frameLimit);
		platform->CountBuildAllocations(environment.countAllocationsFirst, environment.countAllocationsCount);
		// Stored before the render core is made, so that ReleaseRenderCore can reach the platform
		// even if MakeRenderCore stops part way.
		context.render.platform = platform;
		context.render.weatherRenderer = platform->GetWeatherRenderer();
		if (!EntryStepsRenderDetail::MakeRenderCore(context, *platform))
			return false;
	}
	// From here on the work is done in each pass, not just the first: the idle callback and the
	// device service are set again, and the resident font and the engine parts follow.
	context.render.platform->SetIdleCallback(context.game.idleCallback);
	context.shellParts.services.device = context.render.platform;
	MakeResidentFont(context);
	return StartEngineParts(context);
}

// The render core's start, once (the engine start ran it already when there is an engine): the frame controller
// becomes ready, rendering is enabled and the loading screen is shown. The weather is the render part's, made with
// it (the engine start says what else it lacks; the 2D list is made with the render core; the fonts are the
// context's registry).
bool StartRenderSingletons(EntryContext& context)
{
	// There is no frame renderer when the platform gave no device. That counts as success, with
	// nothing to start.
	if (context.render.renderFrames == nullptr)
		return true;
	Vyn::CFrameController& frames = context.render.renderFrames->Controller();
	// The state test keeps the start to a single run: once the controller has left NotStarted,
	// further passes fall through.
	if (frames.GetState() == Vyn::CFrameController::EState::NotStarted)
		frames.PlatformStart();
	return true;
}

// The sizes come from the engine parameter block; a size of zero (or a
// negative one) makes the buffers empty, and every allocation from them fails.
bool CreateSkinningBuffers(EntryContext& context)
{
	const Vyn::SEngineParams& block = *context.render.engineParams.GetEngineParams();
	// The clamp has to come before the cast, because -1 cast straight to unsigned would become
	// 4294967295 instead of 0.
	const uint32_t kilobytes = static_cast<uint32_t>(std::max(block.skinningMainKilobytes, 0));
	const uint32_t frames = static_cast<uint32_t>(std::max(block.skinningFrames, 0));
	std::unique_ptr<Mem::CFrameRingBuffer>& main = context.render.skinningMain;
	std::unique_ptr<Mem::CFrameRingBuffer>& header = context.render.skinningHeader;
	// The old buffers are freed before the new ones are allocated, so two sets are not held at
	// once. Memory handed out from them is invalid from here on, and if the size is refused below
	// both pointers stay null.
	main.reset();
	header.reset();
	// In 64 bits: a size the ring buffer cannot take is refused, never wrapped to a small one.
	const uint64_t mainBytes = uint64_t{kilobytes} * 1024;
	// 4194303 KB makes 4294966272 bytes and still fits. 4194304 KB makes 4294967296, one more than
	// the limit, and is refused; in 32 bits it would have wrapped to 0.
	if (mainBytes > std::numeric_limits<uint32_t>::max())
		return FailStep(context, "the CPU-skinning main buffer of " + std::to_string(kilobytes) +
		                             " KB is larger than a ring buffer takes");
	main.reset(new (std::nothrow) Mem::CFrameRingBuffer(static_cast<uint32_t>(mainBytes), frames, kSkinningMainTag,
	                                                    "CPU Skinning Main Buffer"));
	// The header buffer has a fixed size, so only the frame count can make it empty. It is
	// allocated even when the main buffer's size is 0.
	header.reset(new (std::nothrow)
	                 Mem::CFrameRingBuffer(kSkinningHeaderBytes, frames, 0, "CPU Skinning Header Buffer"));
	// A buffer of size or frame count 0 is meant to be empty; any other
	// buffer without storage ran out of memory.
	const bool wanted = frames != 0;
	// With 0 KB and 2 frames the main buffer may lack storage but the header buffer may not. With
	// 0 frames both may. The two objects themselves must exist in every case, and they are tested
	// before GetBuffer is called on them.
	if (main == nullptr || header == nullptr || (wanted && kilobytes != 0 && main->GetBuffer() == nullptr) ||
	    (wanted && header->GetBuffer() == nullptr))
		return FailStep(context, "no memory for the CPU-skinning ring buffers");
	return true;
}

void ReleaseSkinningBuffers(EntryContext& context)
{
	// Either pointer may already be null, after a refused size or an earlier release, and the
	// reset then does nothing. CreateSkinningBuffers can make both again afterwards.
	context.render.skinningMain.reset();
	context.render.skinningHeader.reset();
}

} // namespace App
