// The render core's stand-ins for what this version does not build, all in
// src/core/null_services.cpp. Each says once through Core::LogUnavailable what
// it cannot do and answers the failure value. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "render/core/effect_library.h"
#include "render/core/effect_pass_state.h"
#include "render/core/frame_services.h"
#include "render/core/viewport_lists.h"

namespace Vyn
{

// Says once, through Core::LogUnavailable, that `what` is not built in this version, or is built but was not handed
// over (not started), and what follows (`reason`).
void SayNotBuilt(const char* what, const char* reason);
void SayNotStarted(const char* what, const char* reason);

// No material library: no effect is found, said once ("material library: not
// built in this version").
class CNullEffectLibrary final : public IEffectLibrary
{
public:
	CEffect* FindEffect(std::string_view name) override;
	int FindTechnique(CEffect& effect, std::string_view name) override;
	// No library is loaded ("material library: not built in this version").
	bool Load(std::string_view fileName) override;
};

// No node-list manager: nothing is built into lists, nothing is submitted,
// so no frame draws lists ("node lists: not built in this version").
class CNullNodeLists final : public INodeLists
{
public:
	void BeginBuild() override;
	void Submit() override;
	bool TakeSubmitted() override;
	void Render() override;
	void ClearSubmitted() override;
};

// No world build: the viewports are there, but no scene, instance or
// particle is walked into their lists ("world build: not built in this
// version").
class CNullWorldBuild final : public IWorldBuild
{
public:
	void BuildViewports(const SFrameSwitches& switches) override;
};

// No scenes: the viewports' lists are begun and drawn, but no mesh is listed
// into them ("scenes: not built in this version").
class CNullViewportScenes final : public IViewportScenes
{
public:
	void ListMeshes(CNodeListManager& lists, const SRenderContext& context) override;
};

// No loading screen: while it is up the frames are only cleared to black
// ("loading screen: not built in this version").
class CNullLoadingScreen final : public ILoadingScreen
{
public:
	void Show(const char* name, uint32_t flags) override;
	void Repaint() override;
};

// No world-bounds object: stage 13 is left as it is ("world-bounds object:
// not built in this version").
class CNullWorldBounds final : public IWorldBounds
{
public:
	bool Find(Host::TextureHandle& texture) override;
};

} // namespace Vyn
