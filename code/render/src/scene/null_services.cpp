// The unbuilt services of the texture owner.
#include "render/scene/null_services.h"

#include "core/log.h"
#include "core/log_once.h"

namespace Vyn
{

CTexture* CNullOverrideSources::FindOverrideTexture(uint32_t, uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotBuilt, "texture overrides", "viewports");
	return nullptr;
}

CViewport* CNullOverrideSources::FindViewport(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotBuilt, "texture overrides", "viewports");
	return nullptr;
}

Host::TextureHandle CNullOverrideSources::GetViewportTexture(CViewport&)
{
	Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotBuilt, "texture overrides", "viewports");
	return {};
}

} // namespace Vyn
