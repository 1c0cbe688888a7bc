// Skeleton assets: ".ske" images turned into skeleton data.
#include "render/scene/skeleton_assets.h"

#include <cstring>
#include <memory>
#include <span>

#include "core/log.h"
#include "render/scene/skeleton.h"

namespace Gfx
{

bool CSkeletonAssets::HasLoader(const char* typeName)
{
	if (typeName != nullptr && std::strcmp(typeName, "Skeleton") == 0)
		return true;
	// Every other type name, null included, is left to the frame loader to answer.
	return m_frames.HasLoader(typeName);
}

void* CSkeletonAssets::LoadSkeleton(void* data, uint32_t size, uint32_t name)
{
	if (data == nullptr)
		return nullptr;
	auto skeleton = std::make_unique<CSkeletonData>();
	Core::SImageError error;
	if (!skeleton->Load(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), true, error))
	{
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error, "skeleton 0x%08x refused: %s", name,
		          error.Describe().c_str());
		return nullptr;
	}
	// The name is set only after a successful load; on refusal the unique_ptr frees the half-made
	// object.
	skeleton->SetName(name);
	return skeleton.release();
}

// LoadSkeleton gives up ownership as a void pointer, so the cast back is needed for the destructor
// to run.
void CSkeletonAssets::DeleteSkeleton(void* skeleton) { delete static_cast<CSkeletonData*>(skeleton); }

} // namespace Gfx
