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
	context.meshDraw.reset(new (std::nothrow) VynXenon::CMeshDraw({.core = *context.renderCore,
	                                                               .binder = *context.materialBinder,
	                                                               .builtins = *context.builtinShaders,
	                                                               .queries = *context.occlusionQueries,
	                                                               .lightSets = &context.meshLightSets}));
	if (context.meshDraw == nullptr)
		return FailStep(context, "no memory for the mesh drawing");
	context.sceneManager.reset(new (std::nothrow) Vyn::CSceneManager(
	    {.mesh = {.device = device, .queries = *context.occlusionQueries, .lightSets = context.meshLightSets},
	     .formats = *context.vertexFormats,
	     .effects = context.sceneMaterialEffects,
	     .frameDuration = &context.sceneFrameDuration},
	    {.core = *context.renderCore,
	     .binder = *context.materialBinder,
	     .draw = *context.meshDraw,
	     .lighting = &context.lightBatches},
	    0, &context.sceneBvs));
	// Skinned instances are skinned into this buffer, made at the first frame that skins.
	context.skinningBuffer.reset(new (std::nothrow) Vyn::CSkinningBuffer(device));
	if (context.skinningBuffer == nullptr)
		return FailStep(context, "no memory for the skinning buffer");
	context.instanceLists.reset(new (std::nothrow) Vyn::CInstanceLists({.core = *context.renderCore,
	                                                                    .binder = *context.materialBinder,
	                                                                    .draw = *context.meshDraw,
	                                                                    .lighting = &context.lightBatches},
	                                                                   context.skinningBuffer.get()));
	if (context.instanceLists == nullptr)
		return FailStep(context, "no memory for the render instances' lists");
	if (context.physicsParts.physics == nullptr)
		return FailStep(context, "no physics manager for the scenes' collision");
	context.sceneCollisionAssets.reset(
	    new (std::nothrow) Phys::CSceneCollisionAssets(*context.physicsParts.physics, Ass::NullRenderAssets()));
	if (context.sceneCollisionAssets != nullptr)
		context.textureAssets.reset(
		    new (std::nothrow) Vyn::CTextureAssets(MakeTextureSystem(context, device), *context.sceneCollisionAssets));
	if (context.sceneManager != nullptr && context.textureAssets != nullptr)
		context.sceneAssets.reset(new (std::nothrow) Vyn::CSceneAssets(*context.sceneManager, *context.textureAssets));
	if (context.sceneAssets == nullptr)
		return FailStep(context, "no memory for the scenes");
	context.zoneScenes.reset(new (std::nothrow) CZoneScenes(*context.sceneManager));
	if (context.zoneScenes == nullptr)
		return FailStep(context, "no memory for the scenes");
	context.renderAssetsRelay.target = context.sceneAssets.get();
	context.levelScenes.scenes = context.sceneManager.get();
	context.levelScenes.lights = &context.lights;
	PakMan::GetZoneMaps().SetVisibility(context.zoneScenes.get());
	return true;
}

void ReleaseScenes(EntryContext& context)
{
	if (context.renderAssetsRelay.target == context.sceneAssets.get())
		context.renderAssetsRelay.target = nullptr;
	context.levelScenes.scenes = nullptr;
	context.levelScenes.lights = nullptr;
	PakMan::GetZoneMaps().SetVisibility(nullptr);
	context.zoneScenes.reset();
	context.sceneAssets.reset();
	context.sceneCollisionAssets.reset();
	context.materialPropertyUpdates.Clear();
	context.sceneManager.reset();
	context.instanceLists.reset();
	context.skinningBuffer.reset();
	// The scenes looked at the dictionaries; they are gone now.
	context.textureAssets.reset();
	context.meshDraw.reset();
}

} // namespace App
