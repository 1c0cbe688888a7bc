// The frame renderer over the render core's frame controller.
#include "app/render_core_frames.h"

#include "audio/movie_player.h"
#include "core/log_once.h"
#include "render/scene/text.h"

namespace App
{

// The frame controller does not get the platform itself but m_handOver, which is built over it,
// and it gets the address of m_clock. Both are members of this object, so it must stay at its
// place in memory and outlive any use the controller makes of them. The parts that this class uses
// itself are kept apart from those given to the controller.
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
                                                                          .viewports = parts.viewports,
                                                                          .clock = &m_clock}),
      m_targetSets(parts.targetSets), m_overrides(parts.overrides), m_highway(parts.highway), m_movies(parts.movies),
      m_skinning(parts.skinning), m_particles(parts.particles), m_ripples(parts.ripples)
{
}

void CRenderCoreFrames::BeginFrame()
{
	m_frames.BeginFrame();
	// Reset only after the controller has begun its frame, so code run by that call still sees the
	// globals from before the reset.
	Sys::ResetEngineGlobalsForFrame(m_platform.GetExchange().Live());
}

void CRenderCoreFrames::UpdateMovies()
{
	// The movie player is optional: without one the frame goes on and only the lack of it is
	// logged.
	if (m_movies != nullptr)
		m_movies->Update();
	else
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "movie player", "no movie is drawn");
}

void CRenderCoreFrames::BuildWorld()
{
	// The exchange enters its build before the controller does, and both have done so by the time
	// the world is rendered.
	m_platform.GetExchange().BeginBuild();
	m_frames.BeginBuild();
	m_frames.RenderWorld();
}

// The metrics page queues its lines through here: its third line (i = 2) comes in at x 48, y 16 +
// 48 * 2 = 112 and scale 0.5. The colour must point to four bytes, since it is read unchecked.
void CRenderCoreSteps::QueueDebugText(const char* text, float x, float y, float scale, const uint8_t color[4])
{
	// Looked up for each call rather than kept, so a font that becomes available later is picked
	// up.
	const Vyn::CFont* font = m_fonts.GetFont(m_fonts.GetDefaultFontChecksum(), false);
	if (font == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "debug font",
		                     "debug text is not drawn");
		return;
	}
	font->QueueString(text != nullptr ? text : "", x, y, scale, scale, 0.0f,
	                  Vyn::TextColour(color[0], color[1], color[2], color[3]));
}

} // namespace App
