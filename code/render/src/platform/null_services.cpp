// The platform classes' stand-ins for what this version does not build: each says once what it cannot do and
// answers the failure value.
#include "core/log_once.h"
#include "render/platform/bvs_query.h"
#include "render/platform/prim_xenon.h"

namespace Vyn
{

bool CNullBvsOcclusion::QuadInView(const sBvsQuery&, const Mth::Vector&, float, const sBvsQuadNode&)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "BVS occluders", "nothing is hidden");
	return false;
}

uint32_t CNullBvsOcclusion::SelectOccluders(std::span<sBvsQuadNode* const>, sBvsQuery&, std::span<std::byte>, uint32_t)
{
	return 0;
}

sBvsQuadNode* CNullBvsOcclusion::FindHidingOccluder(const sBvsQuery&, const Mth::Vector&, float) { return nullptr; }

sBvsQuadNode* CNullBvsOcclusion::FindHidingBox(const sBvsQuery&, const Mth::Vector&, const Mth::Vector&)
{
	return nullptr;
}

VynXenon::sMaterial* CNoScenePrimMaterials::FindSceneMaterial(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "scenes", "prims keep their own material");
	return nullptr;
}

} // namespace Vyn
