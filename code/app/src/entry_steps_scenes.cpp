// The entry's steps for scenes: the scene manager over the render core's parts, the texture assets (images and
// texture dictionaries) over the texture owner, and the scene assets the asset
// manager's render relay points at while they exist. A scene's collision file goes to the scene collision assets,
// which add its sectors' bodies to the physics world: the scenes are released before that world. The process-wide
// zone maps show and hide their zones through the scenes while these exist.
#include <new>

#include "entry_internal.h"

namespace App
{

bool MakeScenes(EntryContext& context, Host::IGraphicsDevice& device)
{
	context.render.meshDraw.reset(new (std::nothrow) VynXenon::CMeshDraw({.core = *context.render.renderCore,
	                                                                      .binder = *context.render.materialBinder,
	                                                                      .builtins = *context.render.builtinShaders,
	                                                                      .queries = *context.render.occlusionQueries,
	                                                                      .lightSets = &context.render.meshLightSets}));
	if (context.render.meshDraw == nullptr)
		return FailStep(context, "no memory for the mesh drawing");
	context.render.sceneManager.reset(new (std::nothrow)
	                                      Vyn::CSceneManager({.mesh = {.device = device,
	                                                                   .queries = *context.render.occlusionQueries,
	                                                                   .lightSets = context.render.meshLightSets},
	                                                          .formats = *context.render.vertexFormats,
	                                                          .effects = context.render.sceneMaterialEffects,
	                                                          .frameDuration = &context.render.sceneFrameDuration},
	                                                         {.core = *context.render.renderCore,
	                                                          .binder = *context.render.materialBinder,
	                                                          .draw = *context.render.meshDraw,
	                                                          .lighting = &context.render.lightBatches},
	                                                         0, &context.render.sceneBvs));
	// Skinned instances are skinned into this buffer, made at the first frame that skins.
	context.render.skinningBuffer.reset(new (std::nothrow) Vyn::CSkinningBuffer(device));
	if (context.render.skinningBuffer == nullptr)
		return FailStep(context, "no memory for the skinning buffer");
	context.render.instanceLists.reset(new (std::nothrow) Vyn::CInstanceLists(
	    {.core = *context.render.renderCore,
	     .binder = *context.render.materialBinder,
	     .draw = *context.render.meshDraw,
	     .lighting = &context.render.lightBatches,
	     .presents = &context.viewportParts.presentCount},
	    context.render.skinningBuffer.get(), &context.render.skinningFrames,
	    context.render.instanceBvs.GetUpdateQueue(), &context.render.sceneManager->GetLists()));
	if (context.render.instanceLists == nullptr)
		return FailStep(context, "no memory for the render instances' lists");
	if (context.physicsParts.physics == nullptr)
		return FailStep(context, "no physics manager for the scenes' collision");
	context.render.sceneCollisionAssets.reset(
	    new (std::nothrow) Phys::CSceneCollisionAssets(*context.physicsParts.physics, Ass::NullRenderAssets()));
	if (context.render.sceneCollisionAssets != nullptr)
		context.render.textureAssets.reset(new (std::nothrow) Vyn::CTextureAssets(
		    MakeTextureSystem(context, device), *context.render.sceneCollisionAssets));
	if (context.render.sceneManager != nullptr && context.render.textureAssets != nullptr)
		context.render.sceneAssets.reset(
		    new (std::nothrow) Vyn::CSceneAssets(*context.render.sceneManager, *context.render.textureAssets));
	if (context.render.sceneAssets == nullptr)
		return FailStep(context, "no memory for the scenes");
	context.render.zoneScenes.reset(new (std::nothrow)
	                                    CZoneScenes(*context.render.sceneManager, &context.objectParts.objects));
	if (context.render.zoneScenes == nullptr)
		return FailStep(context, "no memory for the scenes");
	context.render.renderAssetsRelay.target = context.render.sceneAssets.get();
	context.render.levelScenes.scenes = context.render.sceneManager.get();
	context.render.levelScenes.lights = &context.render.lights;
	context.render.levelScenes.physics = context.physicsParts.physics.get();
	context.files.packages.ZoneMaps().SetVisibility(context.render.zoneScenes.get());
	context.game.gameFunctions.UseLevelOfDetail(context.render.zoneScenes.get());
	return true;
}

void ReleaseScenes(EntryContext& context)
{
	if (context.render.renderAssetsRelay.target == context.render.sceneAssets.get())
		context.render.renderAssetsRelay.target = nullptr;
	context.render.levelScenes.scenes = nullptr;
	context.render.levelScenes.lights = nullptr;
	context.render.levelScenes.physics = nullptr;
	context.files.packages.ZoneMaps().SetVisibility(nullptr);
	context.game.gameFunctions.UseLevelOfDetail(nullptr);
	context.render.zoneScenes.reset();
	context.render.sceneAssets.reset();
	context.render.sceneCollisionAssets.reset();
	context.shadows.materialPropertyUpdates.Clear();
	context.render.sceneManager.reset();
	context.render.instanceLists.reset();
	context.render.skinningBuffer.reset();
	// The scenes looked at the dictionaries; they are gone now.
	context.render.textureAssets.reset();
	context.render.meshDraw.reset();
}

} // namespace App
