#include "render/platform/state_targets.h"

namespace Gfx
{

bool CreateStateTargets(Host::IGraphicsDevice& device, uint32_t width, uint32_t height,
                        Host::TextureHandle (&textures)[2], Host::SurfaceHandle (&surfaces)[2])
{
	Host::TextureDesc state;
	state.width = width;
	state.height = height;
	state.usage = Host::kUsageRenderTarget;
	state.format = Host::kFormatA32B32G32R32F;
	state.pool = Host::Pool::Default;
	bool made = true;
	for (int i = 0; i < 2; ++i)
	{
		textures[i] = device.CreateTexture(state);
		surfaces[i] = textures[i] ? device.GetSurfaceLevel(textures[i], 0) : Host::SurfaceHandle{};
		made = made && surfaces[i];
	}
	return made;
}

} // namespace Gfx
