// The build of the viewports' node lists, `Vyn::CViewportListBuild`: the
// world build the frame controller runs every frame. It walks the active
// viewports from the last to the first (so the one of highest priority is
// begun, and drawn, first): a viewport without a camera is skipped; one
// with a camera of its own (kViewportCameraKinds) only begins its lists;
// any other begins the lists of its active prepass viewports, then, unless
// it is a child viewport, its own. Each viewport begun gets the build
// copy's camera transforms and, with the scene-mesh switch on, the scenes
// list their visible meshes into it. The draw half then draws each begun
// viewport between its begin and end render, pass by pass.
//
// Instances, particles, prims, the tiled 2D layer and the shadow-map child
// viewports belong to parts of the renderer this version does not build:
// nothing of theirs is listed. Main thread only.
#pragma once

#include "render/core/frame_services.h"

namespace Vyn
{

class CNodeListManager;
class CRenderCore;
class CViewport;
class CViewportManager;

// What the world lists into the lists of the viewport just begun: the
// visible meshes of the loaded scenes with their materials
// (CNodeListManager::AddMesh). The scenes fill it.
class IViewportScenes
{
public:
	virtual ~IViewportScenes() = default;
	virtual void ListMeshes(CNodeListManager& lists, CViewport& viewport) = 0;
};

struct SViewportListServices
{
	CRenderCore& core;
	CViewportManager& viewports;
	CNodeListManager& lists;
	IViewportScenes& scenes;
};

class CViewportListBuild final : public IWorldBuild
{
public:
	explicit CViewportListBuild(const SViewportListServices& services) : m_services(services) {}

	void BuildViewports(const SFrameSwitches& switches) override;

private:
	// Begins the viewport's lists; when it was begun, its camera transforms
	// are set and its meshes listed.
	void ListViewport(CViewport& viewport, const SFrameSwitches& switches);

	SViewportListServices m_services;
};

} // namespace Vyn
