// The frame renderer of the platform (Sys::IFrameRenderer) while the render
// core has no frame controller: the frames are the stand-in's (each cleared
// to black), and the device's resets go to the render core: its engine
// targets are released before the reset and made again, with the device
// defaults, after it; the render-target sets are released before the engine
// targets and made again after them. The entry makes one with the render core
// and the list of sets and hands it to the platform. Main thread only.
#pragma once

#include "app/device.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"

namespace App
{

class CRenderCoreFrames final : public Sys::IFrameRenderer
{
public:
	CRenderCoreFrames(Sys::CPlatform& platform, Vyn::CRenderCore& core, Vyn::CRenderTargetSets& targetSets)
	    : m_frames(platform), m_core(core), m_targetSets(targetSets)
	{
	}
	void BeginFrame() override { m_frames.BeginFrame(); }
	void RenderFrame() override { m_frames.RenderFrame(); }
	void EndFrame() override { m_frames.EndFrame(); }
	void UpdateMovies() override { m_frames.UpdateMovies(); }
	bool PresentRequested() override { return m_frames.PresentRequested(); }
	void BuildWorld() override { m_frames.BuildWorld(); }
	void UpdateScene() override { m_frames.UpdateScene(); }
	void SubmitNodeLists() override { m_frames.SubmitNodeLists(); }
	void ReleaseDeviceObjects() override { m_targetSets.ReleaseForReset(); }
	void ReleaseSurfaces() override { m_core.ReleaseEngineTargets(); }
	void RestoreSurfaces() override
	{
		m_core.CreateEngineTargets();
		m_core.SetDeviceStateDefaults();
	}
	void RecreateDeviceObjects() override { m_targetSets.RecreateAfterReset(); }

private:
	Sys::CStandInFrameRenderer m_frames;
	Vyn::CRenderCore& m_core;
	Vyn::CRenderTargetSets& m_targetSets;
};

} // namespace App
