/*
 * Creates floating-point render target textures together with the surface of their top level.
 */
#include "render/platform/state_targets.h"

namespace Gfx
{

Host::TextureHandle CreateTargetTexture(Host::IGraphicsDevice& device, uint32_t width, uint32_t height, uint32_t format,
                                        Host::SurfaceHandle& surface)
{
	Host::TextureDesc desc;
	desc.width = width;
	desc.height = height;
	desc.usage = Host::kUsageRenderTarget;
	desc.format = format;
	desc.pool = Host::Pool::Default;
	const Host::TextureHandle texture = device.CreateTexture(desc);
	// An empty surface marks a failed texture, so callers can test the surface alone.
	surface = texture ? device.GetSurfaceLevel(texture, 0) : Host::SurfaceHandle{};
	return texture;
}

// The second target is tried even when the first fails, and nothing is released on failure:
// whatever was made stays in the arrays.
bool CreateStateTargets(Host::IGraphicsDevice& device, uint32_t width, uint32_t height,
                        Host::TextureHandle (&textures)[2], Host::SurfaceHandle (&surfaces)[2])
{
	bool made = true;
	for (int i = 0; i < 2; ++i)
	{
		textures[i] = CreateTargetTexture(device, width, height, Host::kFormatA32B32G32R32F, surfaces[i]);
		made = made && surfaces[i];
	}
	return made;
}

} // namespace Gfx
