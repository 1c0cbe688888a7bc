// The skeleton loader the asset manager hands ".ske" assets to (Ass::IAnimationAssets): it reads the image into a
// Gfx::CSkeletonData named after the asset, refusing a bad image with the reader's fault in the log. Animation frame
// data is not this loader's: those calls go to the owner given at construction (in the game, the animation system).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "assets/asset_services.h"

namespace Gfx
{

class CSkeletonAssets final : public Ass::IAnimationAssets
{
public:
	explicit CSkeletonAssets(Ass::IAnimationAssets& frames) : m_frames(frames) {}

	bool HasLoader(const char* typeName) override;
	void* CreateFrameData(void* data, uint32_t size, const Ass::SAnimHeader& header) override
	{
		return m_frames.CreateFrameData(data, size, header);
	}
	void DestroyFrameData(void* frameData) override { m_frames.DestroyFrameData(frameData); }
	// A new Gfx::CSkeletonData over a copy of the tables, or null (logged) when the image is refused.
	void* LoadSkeleton(void* data, uint32_t size, uint32_t name) override;
	void DeleteSkeleton(void* skeleton) override;

private:
	Ass::IAnimationAssets& m_frames;
};

} // namespace Gfx
