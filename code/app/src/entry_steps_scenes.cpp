// The entry's steps for scenes: the scene manager over the render core's parts, and the scene assets the asset
// manager's render relay points at while they exist.
#include <new>

#include "entry_internal.h"

namespace App
{

bool MakeScenes(EntryContext& context, Host::IGraphicsDevice& device)
{
	context.sceneManager.reset(new (std::nothrow) Vyn::CSceneManager(
	    {.mesh = {.device = device, .queries = *context.occlusionQueries, .lightSets = context.meshLightSets},
	     .formats = *context.vertexFormats,
	     .effects = context.sceneMaterialEffects},
	    {.core = *context.renderCore, .binder = *context.materialBinder}, 0));
	if (context.sceneManager != nullptr)
		context.sceneAssets.reset(new (std::nothrow) Vyn::CSceneAssets(*context.sceneManager, Ass::NullRenderAssets()));
	if (context.sceneAssets == nullptr)
		return FailStep(context, "no memory for the scenes");
	context.renderAssetsRelay.target = context.sceneAssets.get();
	context.levelScenes.scenes = context.sceneManager.get();
	return true;
}

void ReleaseScenes(EntryContext& context)
{
	if (context.renderAssetsRelay.target == context.sceneAssets.get())
		context.renderAssetsRelay.target = nullptr;
	context.levelScenes.scenes = nullptr;
	context.sceneAssets.reset();
	context.sceneManager.reset();
}

} // namespace App
