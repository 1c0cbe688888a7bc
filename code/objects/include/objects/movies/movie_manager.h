// The movie manager: the camera and object animations the game calls movies (in-game cutscene cameras, cutscenes
// and the other kinds of movie details) kept in a play list that it starts, advances, finishes and deletes.
//
// Several movies may queue for one viewport: every Update rebuilds the mask of claimed viewports in list order, so
// the first movie that needs a viewport wins it (and hands the viewport its camera); later movies on the same
// viewport stay running without advancing until the earlier ones are gone. A movie whose state becomes killed is
// removed at the next Update: its end script, when it has one, is spawned and run once as it goes.
//
// The kinds of movie details (cameras, cutscenes) come from the game through IMovieDetailsFactory; viewports,
// the pause state and script spawning are reached through the services below, so tests build the manager with
// fakes. Scripts may wait until no movie of a name is left (WaitMovie); destroying the manager aborts every movie
// and lets the waiting scripts go on. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "core/crc.h"
#include "gel/scripting/vm/wait_handlers.h"
#include "objects/model/object.h"

namespace Gfx
{
class Camera;
}

namespace Script
{
class CScript;
class CStruct;
} // namespace Script

namespace Obj
{

// One movie: a camera or object animation. The kinds derive from it; the manager owns every details it keeps.
class CMovieDetails
{
public:
	enum class EState : uint8_t
	{
		Idle = 0,
		Running = 1,
		Finishing = 2,
		Killed = 3,
	};

	virtual ~CMovieDetails() = default;

	uint32_t GetName() const { return m_name; }
	EState GetState() const { return m_state; }
	uint32_t GetViewportId() const { return m_viewportId; }
	Gfx::Camera* GetCamera() const { return m_camera; }
	uint32_t GetEndScript() const { return m_endScript; }
	const Script::CStruct* GetEndScriptParams() const { return m_endScriptParams.get(); }
	bool IsSkippable() const { return m_skippable; }
	bool AllowsPause() const { return m_allowPause; }

	// Ends the movie: it is removed at the manager's next update. `finishFirst` lets a kind run its finishing step
	// before it reports itself killed; the base ends it at once either way.
	virtual void RequestKill(bool finishFirst);
	// A member function of the movie by name: 0 when the movie has none of that name.
	virtual int CallMemberFunction(uint32_t key, Script::CStruct* params, Script::CScript* script);
	virtual bool PausesWithGame() const { return m_allowPause; }
	virtual bool NeedsViewport() const = 0;
	// Reads the movie's parameters: `name`, `viewport`, `skippable`, `allow_pause`, `end_script` and
	// `end_script_params`, then the kind's own. False when the movie cannot be made from them.
	virtual bool InitFromStructure(Script::CStruct* params);
	// One frame of the running movie.
	virtual void Advance() = 0;
	virtual void Start() { m_state = EState::Running; }
	virtual void Finish() { m_state = EState::Killed; }
	// The kind's own parameters, added after the flags by CMovieManager::GetParams.
	virtual void AddParams(Script::CStruct*) const {}
	// Writes what the movie is to the log.
	virtual void Dump() const;

protected:
	void SetState(EState state) { m_state = state; }
	// For kinds whose "name" parameter is not the movie's name (a cutscene's is its package).
	void SetName(uint32_t name) { m_name = name; }
	void SetCamera(Gfx::Camera* camera) { m_camera = camera; }

private:
	uint32_t m_name = 0;
	EState m_state = EState::Idle;
	uint32_t m_viewportId = 0;
	Gfx::Camera* m_camera = nullptr;
	uint32_t m_endScript = 0;
	std::unique_ptr<Script::CStruct> m_endScriptParams;
	bool m_skippable = false;
	bool m_allowPause = false;
};

// Makes the details of a movie kind (the game's cameras and cutscenes); null when it has no such kind.
class IMovieDetailsFactory
{
public:
	virtual ~IMovieDetailsFactory() = default;
	virtual std::unique_ptr<CMovieDetails> CreateMovieDetails(uint32_t type, uint32_t id) = 0;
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
	enum class EPosition : int
	{
		Front = 0,
		Back = 1,
		Before = 2,
		After = 3,
	};

	explicit CMovieManager(const SMovieManagerServices& services);
	// Aborts every movie (their end scripts run), then lets the scripts waiting on it go on.
	~CMovieManager() override;
	CMovieManager(const CMovieManager&) = delete;
	CMovieManager& operator=(const CMovieManager&) = delete;

	// Makes a movie of `type` from `params` and places it: at the front, at the back, before or after the first
	// movie named `reference` (at the back when there is none). False, with nothing added, when the kind is unknown,
	// the parameters do not make a movie or the position is none of the four.
	bool AddMovie(uint32_t id, Script::CStruct* params, uint32_t type, EPosition position, uint32_t reference);
	// Starts, advances, finishes and removes the movies in list order; true while any movie remains.
	bool Update();

	CMovieDetails* GetMovie(uint32_t name) const;
	bool IsFinished(uint32_t name) const { return GetMovie(name) == nullptr; }
	// Every movie of that name ends at the next update.
	bool KillMovie(uint32_t name);
	// The first movie ends at the next update; false when there is none.
	bool KillFirst();
	// Ends every movie and updates until the list is empty.
	void AbortAll();
	// A movie claimed the viewport in the last update.
	bool UsesViewport(uint32_t viewportId) const;
	bool HasMovies() const { return !m_movies.empty(); }
	bool FirstMovieStarted() const;
	// Adds `skippable` and `allow_pause` (0 or 1) and the movie's own parameters to `params`. Name 0 selects the
	// first movie. False when there is no such movie.
	bool GetParams(uint32_t name, Script::CStruct* params) const;
	int CallMovieMemberFunction(uint32_t name, uint32_t key, Script::CStruct* params, Script::CScript* script);
	void DumpMovies() const;
	// Makes `script` wait until no movie named `name` is left; no wait when there is none now.
	void WaitMovie(Script::CScript* script, uint32_t name);

	int MovieCount() const { return static_cast<int>(m_movies.size()); }

private:
	using MovieList = std::list<std::unique_ptr<CMovieDetails>>;

	// Claims the movie's viewport for this update when it needs one and no earlier movie holds it.
	void ClaimViewport(CMovieDetails& movie);
	bool IsHeld(const CMovieDetails& movie);
	// The wait check of WaitMovie.
	bool IsFinishedCheck(uint32_t name) { return IsFinished(name); }

	SMovieManagerServices m_services;
	MovieList m_movies;
	uint32_t m_viewportMask = 0;
	Script::CWaitHandlerList m_waitList;
};

} // namespace Obj
