#include "render/core/null_services.h"

#include "core/log_once.h"

namespace Vyn
{

namespace CoreNullServicesDetail
{
namespace
{

void NotBuilt(const char* what, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, what, reason);
}

} // namespace
} // namespace CoreNullServicesDetail

CEffect* CNullEffectLibrary::FindEffect(std::string_view)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "material library", "no effect is found");
	return nullptr;
}

int CNullEffectLibrary::FindTechnique(CEffect&, std::string_view)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "material library", "no effect is found");
	return 0;
}

} // namespace Vyn

namespace Vyn
{

bool CNullEffectLibrary::Load(std::string_view)
{
	CoreNullServicesDetail::NotBuilt("material library", "no effect library is loaded");
	return false;
}

void CNullNodeLists::BeginBuild() { CoreNullServicesDetail::NotBuilt("node lists", "nothing is drawn"); }

void CNullNodeLists::Submit() { CoreNullServicesDetail::NotBuilt("node lists", "nothing is drawn"); }

bool CNullNodeLists::TakeSubmitted()
{
	CoreNullServicesDetail::NotBuilt("node lists", "nothing is drawn");
	return false;
}

void CNullNodeLists::Render() { CoreNullServicesDetail::NotBuilt("node lists", "nothing is drawn"); }

void CNullNodeLists::ClearSubmitted() { CoreNullServicesDetail::NotBuilt("node lists", "nothing is drawn"); }

void CNullWorldBuild::BuildViewports(const SFrameSwitches&)
{
	CoreNullServicesDetail::NotBuilt("world build", "no scenes, instances or particles");
}

void CNullViewportScenes::ListMeshes(CNodeListManager&, const SRenderContext&)
{
	CoreNullServicesDetail::NotBuilt("scenes", "no mesh is listed");
}

void CNullLoadingScreen::Show(const char*, uint32_t)
{
	CoreNullServicesDetail::NotBuilt("loading screen", "its frames stay black");
}

void CNullLoadingScreen::Repaint() { CoreNullServicesDetail::NotBuilt("loading screen", "its frames stay black"); }

bool CNullWorldBounds::Find(Host::TextureHandle&)
{
	CoreNullServicesDetail::NotBuilt("world-bounds object", "the world's bounds have no texture");
	return false;
}

CRenderTargetSet* CNullDrawnViewport::GetTargets()
{
	CoreNullServicesDetail::NotBuilt("viewports", "passes do not sample the frame");
	return nullptr;
}

} // namespace Vyn
