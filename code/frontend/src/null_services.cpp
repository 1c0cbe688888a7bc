#include "frontend/null_services.h"

#include "core/log_once.h"

namespace Front
{

bool CNullElementProjection::ProjectPoint(const Mth::Vector&, SProjectedPoint*)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "screen elements anchored in 3D",
	                     "no viewport projection");
	// The output point is left unwritten, so a caller must test the result before reading it.
	return false;
}

bool CNullElementProjection::DepthInFront(float, float*)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "screen elements anchored in 3D",
	                     "no viewport projection");
	// The caller's depth keeps its value, as nothing is written on failure.
	return false;
}

VynXenon::CDraw2DList* CNullFrontendScreen::Draw2DList()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "2D draw list",
	                     "screen elements are not drawn");
	return nullptr;
}

Ass::CAssetHandle CNullSpriteSources::FindTexture(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "asset manager",
	                     "sprite elements find no texture");
	return {};
}

VynXenon::sMaterial* CNullSpriteSources::FindMaterial(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "asset manager",
	                     "sprite elements find no material");
	return nullptr;
}

} // namespace Front
