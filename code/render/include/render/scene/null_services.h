// The texture owner's services that this version does not build: the sources of texture overrides (the viewports
// of the render core and the asset lookups of the override script functions). Each call says once that it is not
// built (Core::LogUnavailable) and answers the failure value, so an override is never made.
#pragma once

#include "render/scene/tex_override.h"

namespace Vyn
{

class CNullOverrideSources final : public IOverrideSources
{
public:
	CTexture* FindOverrideTexture(uint32_t assetName, uint32_t textureName) override;
	CViewport* FindViewport(uint32_t viewportId) override;
	Host::TextureHandle GetViewportTexture(CViewport& viewport) override;
};

} // namespace Vyn
