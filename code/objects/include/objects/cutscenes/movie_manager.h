// The movie manager: the camera and object animations the game calls movies (in-game cameras, cutscenes; the
// details are movie_details.h) kept in a play list that it starts, updates, stops and deletes.
//
// Several movies may queue for one viewport: every Update rebuilds the mask of claimed viewports in list order, so
// the first movie that shows its camera on a viewport wins it (and hands the viewport its camera); later movies on
// the same viewport stay running without updating until the earlier ones are gone. A movie whose state becomes
// killed is removed in the same pass: its exit script, when it has one, is spawned and run once as it goes. When no
// movie holds a viewport any more, the viewport gets back the camera it showed before the first of them took it,
// unless a script has put another camera on it meanwhile.
//
// The kinds of movie details (cameras, cutscenes) come from the game through IMovieDetailsFactory; viewports,
// the pause state and script spawning are reached through the services below, so tests build the manager with
// fakes. Scripts may wait until no movie of a name is left (WaitMovie); destroying the manager aborts every movie
// and lets the waiting scripts go on. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/vm/wait_handlers.h"
#include "objects/cutscenes/movie_details.h"
#include "objects/model/object.h"

namespace Obj
{

// Makes the details of a movie kind (the game's in-game cameras and cutscenes) named `name`; null when it has no
// such kind.
class IMovieDetailsFactory
{
public:
	virtual ~IMovieDetailsFactory() = default;
	virtual std::unique_ptr<CMovieDetails> CreateMovieDetails(uint32_t type, uint32_t name) = 0;
};

// What the manager uses of the viewports, the game and the scripts.
class IMovieWorld
{
public:
	virtual ~IMovieWorld() = default;
	// The viewport's bit among the live viewports; 0 when there is no such viewport.
	virtual uint32_t ViewportBit(uint32_t viewportId) = 0;
	// The viewport draws through `camera` from now on.
	virtual void SetViewportCamera(uint32_t viewportId, Gfx::Camera* camera) = 0;
	// The object whose camera the viewport shows now (0: none), asked as a movie first takes the viewport over.
	virtual uint32_t ViewportCameraOwner(uint32_t viewportId) = 0;
	// No movie holds the viewport any more: when it still shows `movieCamera`, the camera of object `owner` goes
	// back on it (nothing when that object, or its camera, is gone).
	virtual void RestoreViewportCamera(uint32_t viewportId, uint32_t owner, const Gfx::Camera* movieCamera) = 0;
	virtual bool IsGamePaused() = 0;
	// Spawns the script with a copy of `params` and runs it once at once.
	virtual void RunEndScript(uint32_t name, const Script::CStruct* params) = 0;
};

struct SMovieManagerServices
{
	IMovieDetailsFactory& details;
	IMovieWorld& world;
};

class CMovieManager final : public CObject
{
public:
	// Where AddMovie places a new movie.
	enum class EPosition : int
	{
		Front = 0,
		Back = 1,
		Before = 2,
		After = 3,
	};

	explicit CMovieManager(const SMovieManagerServices& services);
	// Aborts every movie (without their exit scripts), then lets the scripts waiting on it go on.
	~CMovieManager() override;
	CMovieManager(const CMovieManager&) = delete;
	CMovieManager& operator=(const CMovieManager&) = delete;

	// Makes a movie `name` of `type` from `params` and places it: at the front, at the back, before or after the
	// first movie named `reference` (at the back when there is none); a movie that shows its camera takes its
	// viewport over at once when no earlier movie holds it. False, with nothing added, when the kind is unknown, the
	// parameters do not make a movie (its exit script then runs) or the position is none of the four.
	bool AddMovie(uint32_t name, Script::CStruct* params, uint32_t type, EPosition position, uint32_t reference);
	// Starts, updates, stops and removes the movies in list order; a viewport no movie holds any more gets back the
	// camera it showed before. True while any movie remains.
	bool Update();

	CMovieDetails* GetMovie(uint32_t name) const;
	bool IsFinished(uint32_t name) const { return GetMovie(name) == nullptr; }
	// Every movie of that name ends (with its exit script) at the next update; true.
	bool KillMovie(uint32_t name);
	// The first movie ends (with its exit script) at the next update; false when there is none.
	bool KillFirst();
	// Ends every movie without its exit script and updates until the list is empty.
	void AbortAll();
	// A movie holds the viewport (claimed it in the last update or since).
	bool UsesViewport(uint32_t viewportId) const;
	bool HasMovies() const { return !m_movies.empty(); }
	bool FirstMovieStarted() const;
	// Adds the movie's skippable and allow_pause (0 or 1) and its own parameters to `params`. Name 0 selects the
	// first movie. False when there is no such movie.
	bool GetParams(uint32_t name, Script::CStruct* params) const;
	// The movie's member function; false when there is no such movie or it has no such function.
	bool CallMovieMemberFunction(uint32_t name, uint32_t function, Script::CStruct* params, Script::CScript* script);
	// Logs one line per movie (name, state, viewport), each followed by the movie's own.
	void DumpMovies() const;
	// Makes `script` wait until no movie named `name` is left; no wait when there is none now.
	void WaitMovie(Script::CScript* script, uint32_t name);

	int MovieCount() const { return static_cast<int>(m_movies.size()); }

private:
	using MovieList = std::list<std::unique_ptr<CMovieDetails>>;

	// A viewport that movies hold: the object whose camera it showed before, and the camera a movie gave it last.
	struct SHeldViewport
	{
		uint32_t id;
		uint32_t owner;
		const Gfx::Camera* camera;
	};

	// Claims the movie's viewport for this update when it shows its camera and no earlier movie holds it.
	void ClaimViewport(CMovieDetails& movie);
	bool IsHeld(const CMovieDetails& movie);
	// Gives back the viewports that no movie claimed in this update.
	void ReleaseViewports();
	// The wait check of WaitMovie.
	bool IsFinishedCheck(uint32_t name) { return IsFinished(name); }

	SMovieManagerServices m_services;
	MovieList m_movies;
	uint32_t m_viewportMask = 0;
	std::vector<SHeldViewport> m_held;
	Script::CWaitHandlerList m_waitList;
};

} // namespace Obj
