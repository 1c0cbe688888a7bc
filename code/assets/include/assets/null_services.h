// The asset owners of a run that lacks them: the asset-manager tests run without rendering, animation, physics and
// fonts (the entry registers the real loaders), and the sound system and the node-array manager may not be started
// when an asset of theirs arrives. Each null object
// answers HasLoader with false after saying once, through Core::LogUnavailable, that assets of the type cannot
// load; its other methods do nothing and return the failure value. Stateless: any thread, any number of managers.
#pragma once

#include "assets/asset_services.h"

namespace Ass
{

IRenderAssets& NullRenderAssets();
IAnimationAssets& NullAnimationAssets();
IPhysicsAssets& NullPhysicsAssets();
IFontAssets& NullFontAssets();
ISoundAssets& NullSoundAssets();
INodeArrayAssets& NullNodeArrayAssets();

// Every owner a null object; the scripts are the script VM's.
SAssetServices NullAssetServices();

} // namespace Ass
