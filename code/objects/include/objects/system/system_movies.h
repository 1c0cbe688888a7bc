// The movie managers' world and kinds over the pass's object system (movie_manager.h): in-game cameras
// (igc_cam_details.h) and cutscenes (cutscene_details.h) are made with its objects and cameras, viewports are the
// ones its cameras are made for, and a viewport that movies let go gets back the camera of the object it showed before
// (found among the camera components).
//
// The game's pause comes from the shell through IMoviePause. Exit scripts are spawned and run once at once. Without an
// object system (between passes) no movie is made and no viewport is known.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "objects/cutscenes/cutscene_details.h"
#include "objects/cutscenes/movie_manager.h"

namespace Vyn
{
class CViewport;
}

namespace Obj
{

class CObjectSystem;

// Whether the game is paused (what GameIsPaused reports).
class IMoviePause
{
public:
	virtual ~IMoviePause() = default;
	virtual bool IsGamePaused() = 0;
};

class CSystemMovies final : public IMovieDetailsFactory, public IMovieWorld
{
public:
	// `objects` is the entry's slot of the pass's object system; cutscenes are made only with `cutscenes` (which
	// outlive the movies).
	CSystemMovies(const std::unique_ptr<CObjectSystem>& objects, IMoviePause& pause,
	              const SCutsceneServices* cutscenes = nullptr)
	    : m_objects(objects), m_pause(pause), m_cutscenes(cutscenes)
	{
	}

	// In-game cameras (kIgcCameraType) and cutscenes (kCutsceneMovieType); null for any other type, or without an
	// object system.
	std::unique_ptr<CMovieDetails> CreateMovieDetails(uint32_t type, uint32_t name) override;

	uint32_t ViewportBit(uint32_t viewportId) override;
	void SetViewportCamera(uint32_t viewportId, Gfx::Camera* camera) override;
	uint32_t ViewportCameraOwner(uint32_t viewportId) override;
	void RestoreViewportCamera(uint32_t viewportId, uint32_t owner, const Gfx::Camera* movieCamera) override;
	bool IsGamePaused() override { return m_pause.IsGamePaused(); }
	void RunEndScript(uint32_t name, const Script::CStruct* params) override;

private:
	Vyn::CViewport* FindViewport(uint32_t viewportId) const;

	const std::unique_ptr<CObjectSystem>& m_objects;
	IMoviePause& m_pause;
	const SCutsceneServices* m_cutscenes;
};

} // namespace Obj
