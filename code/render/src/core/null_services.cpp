#include "render/core/null_services.h"

#include "core/log_once.h"
#include "render/core/bvs_script_functions.h"
#include "render/core/engine_services.h"
#include "render/core/tesla_effects.h"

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

void NotStarted(const char* what, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, what, reason);
}

// The engine's queries before the asset manager, the texture owner and the viewports are handed to it.
class CNullAssets final : public IEngineAssets
{
public:
	bool AreAssetsLocked() override { return false; }
	void SetAssetsLocked(bool) override {}
	void* FindAssetData(uint32_t) override
	{
		NotStarted("asset manager", "no asset resource is found");
		return nullptr;
	}
	CTexture* FindImageTexture(uint32_t) override
	{
		NotStarted("asset manager", "no asset resource is found");
		return nullptr;
	}
};

class CNullTextures final : public IEngineTextures
{
public:
	const CTextureSystem* GetTextureSystem() override
	{
		NotStarted("texture owner", "no texture is found");
		return nullptr;
	}
};

class CNullViewports final : public IEngineViewports
{
public:
	uint32_t GetNumActiveViewports() const override { return 0; }
	CViewport* GetActiveViewport(uint32_t) const override { return nullptr; }
};

class CNullLevelNodes final : public IEngineLevelNodes
{
public:
	bool NodeExists(uint32_t) override { return false; }
};

} // namespace
} // namespace CoreNullServicesDetail

IEngineAssets& NullEngineAssets()
{
	static CoreNullServicesDetail::CNullAssets none;
	return none;
}

IEngineTextures& NullEngineTextures()
{
	static CoreNullServicesDetail::CNullTextures none;
	return none;
}

IEngineViewports& NullEngineViewports()
{
	static CoreNullServicesDetail::CNullViewports none;
	return none;
}

IEngineLevelNodes& NullEngineLevelNodes()
{
	static CoreNullServicesDetail::CNullLevelNodes none;
	return none;
}

bool CNullLoadingScreenHandOver::StopDrawing()
{
	CoreNullServicesDetail::NotBuilt("loading-screen thread", "the loading screen draws with the frames");
	return false;
}

void CNullFramePrims::SubmitPrims(CPrimRegistry&, uint32_t)
{
	CoreNullServicesDetail::NotBuilt("prim nodes", "registered prims are not drawn");
}

void CNullFrameParticles::SubmitParticles() { CoreNullServicesDetail::NotBuilt("particle systems", "none is drawn"); }

void CNullFrameParticles::SayAtStart()
{
	CoreNullServicesDetail::NotBuilt("flexible particle manager", "no particle system runs");
}

void CNullFrameWeather::UpdateWeather() { CoreNullServicesDetail::NotBuilt("weather", "the wind stands still"); }

void CNullFrameLightVolumes::SubmitLightVolumes(const CLightVolumeTable&)
{
	CoreNullServicesDetail::NotBuilt("light-volume pass", "no beam is drawn");
}

void CNullEngineAnimation::InitAnimLookupTable()
{
	CoreNullServicesDetail::NotBuilt("animation lookups", "no animation is looked up");
}

void CNullFrameArcs::SubmitArcs(const CTeslaManager& arcs)
{
	if (arcs.HasActive())
		CoreNullServicesDetail::NotBuilt("electric-arc drawing", "no arc is drawn");
}

int CNullOccluderSwitches::GetOcclusionEnabled() const
{
	CoreNullServicesDetail::NotBuilt("occluder quads", "nothing is occluded");
	return 0;
}

void CNullOccluderSwitches::SetOcclusionEnabled(int)
{
	CoreNullServicesDetail::NotBuilt("occluder quads", "nothing is occluded");
}

int CNullOccluderSwitches::EnableOccluder(uint32_t, bool)
{
	CoreNullServicesDetail::NotBuilt("occluder quads", "nothing is occluded");
	return -1;
}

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
