// The frame renderer of the platform (Sys::IFrameRenderer) over the render
// core: the halves of every frame are the frame controller's
// (render/core/frame_controller.h), which this object owns and hands the
// platform's side of a frame (the render-globals hand-over of the
// engine-globals exchange and the platform's frame count); the device's
// resets go to the render core: its engine targets are released before the
// reset and made again, with the device defaults, after it; the render-target
// sets are released before the engine targets and made again after them, and
// then the texture overrides are applied again with the new targets. The
// entry makes one with the render core and hands it to the platform.
//
// Also here: the shell's render service (App::IRender) once the render core runs: the platform render classes'
// per-frame updates, the render frame counter of the frame controller and debug text with the font registry's debug
// font. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "app/device.h"
#include "app/shell_services.h"
#include "core/timer.h"
#include "render/core/frame_controller.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/particles/particle_render.h"
#include "render/platform/ripple_map_passes.h"
#include "render/scene/draw_2d_highway.h"
#include "render/scene/font_registry.h"
#include "render/scene/skinning.h"
#include "render/scene/texture_system.h"

namespace Movie
{
class CMoviePlayer;
}

namespace App
{

class CFrameTextures;

// What a frame calls that the render core's owner does not hold.
struct SFrameParts
{
	Vyn::INodeLists& nodeLists;
	Vyn::IWorldBuild& world;
	Vyn::ILoadingScreen& loadingScreen;
	Vyn::IWorldBounds& worldBounds;
	Vyn::IFrameTextures& textures;
	Vyn::IEffectLibrary& effects;
	Vyn::IScriptGlobals& globals;
	// The effect passes' per-frame constants.
	Vyn::IFrameConstants& frameConstants;
	// Writes the screenshot a drawn frame ends with.
	Vyn::IScreenCapture& capture;
	// Released before a reset and made again after it.
	Vyn::CRenderTargetSets& targetSets;
	// Applied again after a reset, once the targets are made again.
	CFrameTextures& overrides;
	// Built and drawn every frame; none draws no 2D. Its highway buffer is released before a reset and made again
	// after it.
	Vyn::IFrame2D* list2D = nullptr;
	// The active viewports, whose first one's camera tiles the 2D list in tiled captures; none: never tiled.
	const Vyn::IEngineViewports* viewports = nullptr;
	VynXenon::CHighway* highway = nullptr;
	// Pumped in the draw half of every frame; none pumps no movie (said once).
	Movie::CMoviePlayer* movies = nullptr;
	// The skinning buffer, released before a reset and made again after it; none: nothing to release.
	Vyn::CSkinningBuffer* skinning = nullptr;
	// The particle renderer, made after the frame renderer: its vertex buffer is released before a reset and made
	// again after it once it exists.
	const std::unique_ptr<Vyn::CParticleRenderer>* particles = nullptr;
	// The ripple map's passes: their targets are released before a reset; the next step makes them again.
	Vyn::CRippleMapPasses* ripples = nullptr;
};

// The texture overrides of the texture owner, stepped at a frame's begin; while
// the owner is not made (no device, or before the UI textures load) there are
// no overrides to step.
class CFrameTextures final : public Vyn::IFrameTextures
{
public:
	explicit CFrameTextures(std::unique_ptr<Vyn::CTextureSystem>& textures) : m_textures(textures) {}
	void RefreshAtFrameBegin() override
	{
		if (m_textures != nullptr)
			m_textures->GetOverrides().Update();
	}
	// After a reset: the overrides show the viewports' new targets.
	void ReapplyOverrides()
	{
		if (m_textures != nullptr)
			m_textures->GetOverrides().Reapply();
	}

private:
	std::unique_ptr<Vyn::CTextureSystem>& m_textures;
};

// The platform's side of a frame for the frame controller.
class CFramePlatform final : public Vyn::IFramePlatform
{
public:
	explicit CFramePlatform(Sys::CPlatform& platform) : m_platform(platform) {}
	// The live block takes the hand-over, its per-draw record cleared.
	bool TakeRenderGlobals() override { return m_platform.GetExchange().TakeHandOver(); }
	void IncrementFrameCount() override { m_platform.IncrementFrameCount(); }

private:
	Sys::CPlatform& m_platform;
};

// The frame controller's clock: the frame timer's microseconds.
class CTimerFrameClock final : public Vyn::IFrameClock
{
public:
	uint64_t NowMicroseconds() override { return Sys::GetTimeUs(); }
};

class CRenderCoreFrames final : public Sys::IFrameRenderer
{
public:
	CRenderCoreFrames(Sys::CPlatform& platform, Vyn::CRenderCore& core, const SFrameParts& parts);

	Vyn::CFrameController& Controller() { return m_frames; }

	void BeginFrame() override;
	void RenderFrame() override { m_frames.RenderFrame(); }
	void EndFrame() override { m_frames.EndFrame(); }
	// The movie player's frame update; without one (none handed over) nothing is drawn, said once.
	void UpdateMovies() override;
	bool PresentRequested() override { return m_frames.TakePresentRequest(); }
	void FramePresented() override { m_frames.FramePresented(); }
	// The build starts from the live block: the build copy takes it.
	void BuildWorld() override;
	void UpdateScene() override {}
	void SubmitNodeLists() override { m_frames.Submit(); }
	void ReleaseDeviceObjects() override
	{
		m_targetSets.ReleaseForReset();
		if (m_highway != nullptr)
			m_highway->ReleaseHighwayBuffer();
		if (m_skinning != nullptr)
			m_skinning->Release();
		if (m_particles != nullptr && *m_particles != nullptr)
			(*m_particles)->ReleaseDeviceObjects();
		if (m_ripples != nullptr)
			m_ripples->ReleaseDeviceObjects();
	}
	void ReleaseSurfaces() override { m_core.ReleaseEngineTargets(); }
	void RestoreSurfaces() override
	{
		m_core.CreateEngineTargets();
		m_core.SetDeviceStateDefaults();
	}
	void RecreateDeviceObjects() override
	{
		m_targetSets.RecreateAfterReset();
		m_overrides.ReapplyOverrides();
		if (m_highway != nullptr)
			m_highway->CreateHighwayBuffer();
		if (m_skinning != nullptr)
			m_skinning->Create();
		if (m_particles != nullptr && *m_particles != nullptr)
			(*m_particles)->CreateDeviceObjects();
	}

private:
	Sys::CPlatform& m_platform;
	Vyn::CRenderCore& m_core;
	CFramePlatform m_handOver;
	CTimerFrameClock m_clock;
	Vyn::CFrameController m_frames;
	Vyn::CRenderTargetSets& m_targetSets;
	CFrameTextures& m_overrides;
	VynXenon::CHighway* m_highway;
	Movie::CMoviePlayer* m_movies;
	Vyn::CSkinningBuffer* m_skinning;
	const std::unique_ptr<Vyn::CParticleRenderer>* m_particles;
	Vyn::CRippleMapPasses* m_ripples;
};

// The platform render classes' per-frame updates that the main loop runs before task stack 1 (the shattered
// sectors' pieces and the texture splats on the sectors); the program fills it.
class IPlatformRenderUpdates
{
public:
	virtual ~IPlatformRenderUpdates() = default;
	virtual void Update() = 0;
};

// The shell's render service once the render core runs. It stands in for `previous` (the service the shell had, put
// back when the render core goes).
class CRenderCoreSteps final : public IRender
{
public:
	CRenderCoreSteps(IRender& previous, IPlatformRenderUpdates& updates, Vyn::CFrameController& frames,
	                 Vyn::CFontRegistry& fonts)
	    : m_previous(previous), m_updates(updates), m_frames(frames), m_fonts(fonts)
	{
	}
	void UpdatePlatformRender() override { m_updates.Update(); }
	void AdvanceFrameCounter() override { m_frames.IncrementFrameCount(); }
	// One frame of text with the registry's debug font at scale x scale, unrotated; without a debug font it is said
	// once and nothing is queued (nor when debug text is off, as the font's queue decides).
	void QueueDebugText(const char* text, float x, float y, float scale, const uint8_t color[4]) override;
	IRender& Previous() { return m_previous; }

private:
	IRender& m_previous;
	IPlatformRenderUpdates& m_updates;
	Vyn::CFrameController& m_frames;
	Vyn::CFontRegistry& m_fonts;
};

} // namespace App
