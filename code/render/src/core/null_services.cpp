/*
 * Implements the engine's service interfaces with neutral answers: null, false, zero or no action.
 * Most calls also report through SayNotBuilt or SayNotStarted what is lacking and what the user
 * will notice, while a few plain queries stay silent. The asset, texture, viewport and level-node
 * services are reached through accessors that hand out one shared object each; the others are
 * classes whose methods are defined here. None of them keeps any state, so calls may come in any
 * order and an earlier call never changes a later answer.
 */
#include "render/core/null_services.h"

#include "core/log_once.h"
#include "render/core/bvs_script_functions.h"
#include "render/core/engine_services.h"
#include "render/core/tesla_effects.h"

namespace Vyn
{

// For a feature that this build lacks; `reason` tells the visible consequence, not the cause.
void SayNotBuilt(const char* what, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, what, reason);
}

// For a service that exists but has not been handed over yet. It differs from SayNotBuilt only in
// the kind of unavailability logged.
void SayNotStarted(const char* what, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, what, reason);
}

namespace CoreNullServicesDetail
{
namespace
{

// The engine's queries before the asset manager, the texture owner and the viewports are handed to it.
class CNullAssets final : public IEngineAssets
{
public:
	bool AreAssetsLocked() override { return false; }
	// The value is dropped: AreAssetsLocked still answers false after a call with true.
	void SetAssetsLocked(bool) override {}
	void* FindAssetData(uint32_t) override
	{
		SayNotStarted("asset manager", "no asset resource is found");
		return nullptr;
	}
	CTexture* FindImageTexture(uint32_t) override
	{
		SayNotStarted("asset manager", "no asset resource is found");
		return nullptr;
	}
};

class CNullTextures final : public IEngineTextures
{
public:
	const CTextureSystem* GetTextureSystem() override
	{
		SayNotStarted("texture owner", "no texture is found");
		return nullptr;
	}
};

// The count of 0 keeps a loop over the active viewports from asking for one. A direct request gets
// null for any index, so its result must be checked.
class CNullViewports final : public IEngineViewports
{
public:
	uint32_t GetNumActiveViewports() const override { return 0; }
	CViewport* GetActiveViewport(uint32_t) const override { return nullptr; }
};

class CNullLevelNodes final : public IEngineLevelNodes
{
public:
	// Silent, unlike the asset queries: every node simply counts as absent.
	bool NodeExists(uint32_t) override { return false; }
};

} // namespace
} // namespace CoreNullServicesDetail

// The object is made on the first call and lives until the program ends, so the reference may be
// kept. The three accessors below work the same way.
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
	SayNotBuilt("loading-screen thread", "the loading screen draws with the frames");
	// False tells the caller that no drawing was stopped.
	return false;
}

void CNullFramePrims::SubmitPrims(CPrimRegistry&, uint32_t)
{
	SayNotBuilt("prim nodes", "registered prims are not drawn");
}

void CNullFrameParticles::SubmitParticles() { SayNotBuilt("particle systems", "none is drawn"); }

void CNullFrameParticles::SayAtStart() { SayNotBuilt("flexible particle manager", "no particle system runs"); }

void CNullFrameWeather::UpdateWeather() { SayNotBuilt("weather", "the wind stands still"); }

void CNullFrameLightVolumes::SubmitLightVolumes(const CLightVolumeTable&)
{
	SayNotBuilt("light-volume pass", "no beam is drawn");
}

void CNullEngineAnimation::InitAnimLookupTable() { SayNotBuilt("animation lookups", "no animation is looked up"); }

void CNullFrameArcs::SubmitArcs(const CTeslaManager& arcs)
{
	// Reports only when an active arc is really lost; a frame without arcs logs nothing.
	if (arcs.HasActive())
		SayNotBuilt("electric-arc drawing", "no arc is drawn");
}

// Answers 0 even after SetOcclusionEnabled was given another value, since that call stores
// nothing.
int CNullOccluderSwitches::GetOcclusionEnabled() const
{
	SayNotBuilt("occluder quads", "nothing is occluded");
	return 0;
}

void CNullOccluderSwitches::SetOcclusionEnabled(int) { SayNotBuilt("occluder quads", "nothing is occluded"); }

int CNullOccluderSwitches::EnableOccluder(uint32_t, bool)
{
	SayNotBuilt("occluder quads", "nothing is occluded");
	// The same -1 for every occluder, whether it was to be switched on or off.
	return -1;
}

CEffect* CNullEffectLibrary::FindEffect(std::string_view)
{
	SayNotBuilt("material library", "no effect is found");
	return nullptr;
}

// Answers 0 for every name without looking at the effect, so the result does not show that a
// technique exists. FindEffect above yields no effect to ask about either.
int CNullEffectLibrary::FindTechnique(CEffect&, std::string_view)
{
	SayNotBuilt("material library", "no effect is found");
	return 0;
}

} // namespace Vyn

namespace Vyn
{

bool CNullEffectLibrary::Load(std::string_view)
{
	SayNotBuilt("material library", "no effect library is loaded");
	// False reports the failed load to the caller, beside the log entry.
	return false;
}

void CNullNodeLists::BeginBuild() { SayNotBuilt("node lists", "nothing is drawn"); }

void CNullNodeLists::Submit() { SayNotBuilt("node lists", "nothing is drawn"); }

bool CNullNodeLists::TakeSubmitted()
{
	SayNotBuilt("node lists", "nothing is drawn");
	// BeginBuild and Submit record nothing, so there is never a submitted list to take.
	return false;
}

void CNullNodeLists::Render() { SayNotBuilt("node lists", "nothing is drawn"); }

void CNullNodeLists::ClearSubmitted() { SayNotBuilt("node lists", "nothing is drawn"); }

void CNullWorldBuild::BuildViewports(const SFrameSwitches&)
{
	SayNotBuilt("world build", "no scenes, instances or particles");
}

// The node-list manager is left as it was: no node is added for the viewport.
void CNullViewportScenes::ListMeshes(CNodeListManager&, const SRenderContext&)
{
	SayNotBuilt("scenes", "no mesh is listed");
}

void CNullLoadingScreen::Show(const char*, uint32_t) { SayNotBuilt("loading screen", "its frames stay black"); }

void CNullLoadingScreen::Repaint() { SayNotBuilt("loading screen", "its frames stay black"); }

bool CNullWorldBounds::Find(Host::TextureHandle&)
{
	SayNotBuilt("world-bounds object", "the world's bounds have no texture");
	// The handle passed in is not written, so a caller must check the result before using it.
	return false;
}

} // namespace Vyn
