// The frame renderer over the render core's frame controller.
#include "app/render_core_frames.h"

#include "audio/movie_player.h"
#include "core/log_once.h"

namespace App
{

CRenderCoreFrames::CRenderCoreFrames(Sys::CPlatform& platform, Vyn::CRenderCore& core, const SFrameParts& parts)
    : m_platform(platform), m_core(core), m_handOver(platform), m_frames({.core = core,
                                                                          .platform = m_handOver,
                                                                          .nodeLists = parts.nodeLists,
                                                                          .world = parts.world,
                                                                          .loadingScreen = parts.loadingScreen,
                                                                          .worldBounds = parts.worldBounds,
                                                                          .textures = parts.textures,
                                                                          .effects = parts.effects,
                                                                          .globals = parts.globals,
                                                                          .frameConstants = parts.frameConstants,
                                                                          .capture = parts.capture,
                                                                          .list2D = parts.list2D,
                                                                          .clock = &m_clock}),
      m_targetSets(parts.targetSets), m_overrides(parts.overrides), m_highway(parts.highway), m_movies(parts.movies),
      m_skinning(parts.skinning), m_particles(parts.particles)
{
}

void CRenderCoreFrames::BeginFrame()
{
	m_frames.BeginFrame();
	Sys::ResetEngineGlobalsForFrame(m_platform.GetExchange().Live());
}

void CRenderCoreFrames::UpdateMovies()
{
	if (m_movies != nullptr)
		m_movies->Update();
	else
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "movie player", "no movie is drawn");
}

void CRenderCoreFrames::BuildWorld()
{
	m_platform.GetExchange().BeginBuild();
	m_frames.BeginBuild();
	m_frames.RenderWorld();
}

} // namespace App
